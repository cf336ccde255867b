// Vorpex against an independent interior-point solver (Debian's Ipopt, through its C interface)
// on the same problems, coded once with exact derivatives (tests/test_support/nlp_problems.h).
//
// Every solve runs in a forked child process of its own: each side's peak resident memory is
// then its own (ru_maxrss from wait4), a crash or a hang (killed after twice the time limit)
// costs one row instead of the run, and no solver's state carries over to the next solve. The
// child measures wall and CPU time (all threads of the process) around the solve alone. Before
// the first child, the parent solves a small problem once with each side (untimed, one thread;
// warmUp below), so that both sides' libraries are loaded and bound before any timer starts:
// Vorpex loads its math library at run time, the reference's libraries are linked at start.
//
// Both sides get the same tolerance (--tol, 1e-8 by default: Vorpex opttol and feastol, the
// reference's tol) and run on one thread (the reference's BLAS too: the benchmark re-executes
// itself with OMP_NUM_THREADS=1 and OPENBLAS_NUM_THREADS=1 before any library loads). The
// reference runs twice, with its defaults ("ref") and with mu_strategy adaptive ("adapt").
//
// No time is printed for an answer that fails its check: return code (Vorpex 0, the reference
// 0), the objective against the known optimum or, where none is known, the reference's (1e-6
// relative, 1e-9 absolute near 0), and the KKT error measured here on the application problem
// (at most --kkt-tol, 1e-6). A failed check shows as "rc", "obj" or "kkt" in place of the time.
//
// Tables:
//  1. per problem and algorithm: both sides with iterations, wall and CPU seconds (median of
//     alternating repeats, with min-max), peak memory, KKT error; ratios Vorpex / ref and
//     Vorpex / adapt (wall and CPU) and of peak memory; medians of the ratios at n >= 10^4;
//  2. thread scaling of Vorpex (--threads 1,2,4,8 with --scale-linsolvers) on the scalable
//     problems, wall time per thread count and its ratio to one thread;
//  3. quasi-Newton (--qn): Vorpex with hessopt bfgs (2), sr1 (3) and lbfgs (6) against the
//     reference with hessian_approximation limited-memory, one run, sides alternating.
//
//   bench_nlp_compare [--min-n N] [--max-n N] [--reps R] [--linsolver NAME] [--tol T]
//                     [--algorithm NAME[,NAME...]] [--no-small] [--skip SUBSTRING]...
//                     [--time-limit S] [--kkt-tol T] [--tables main,threads,qn]
//                     [--threads 1,2,4,8] [--scale-linsolvers ma57,mklpardiso]
//                     [--qn-dense-max-n N] [--qn-time-limit S]
// --min-n and --max-n bound the sizes of the scalable problems (10^3, 10^4, 10^5); --no-small
// leaves out the small fixed-size problems; every --skip leaves out the problems whose name
// contains its text. --tables chooses the tables (all three by default).
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench_child.h"
#include "ipopt_problem.h"
#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

// What a child process reports back (plain data through a pipe).
struct Outcome {
  int ran = 0;       // the child reported (0: it crashed or was killed)
  int status = 0;    // solver return code
  int iters = 0;
  long long fevals = 0;
  double wall = NAN, cpu = NAN;  // seconds of the solve
  double obj = NAN;
  double kkt = NAN;
  double peakMb = NAN;  // filled by the parent from wait4
  int signal = 0;       // the signal that ended the child, if any
};

struct Settings {
  double tol = 1e-8;
  double kktTol = 1e-6;
  double timeLimit = 600;
};
Settings S;

// Counts the objective evaluations of both solvers the same way.
using Counted = refnlp::Counted;

double kktError(const nlp::Problem &p, const double *x, const double *lambda) {
  nlp::Kkt k = nlp::kktResiduals(p, x, lambda);
  if (k.evalRc) return INFINITY;
  return std::max({k.feas, k.stat / k.gradScale, k.compl_ / k.gradScale, k.sign / k.gradScale});
}

double wallNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double cpuNow() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Runs f() in a forked child and returns its outcome, with the child's peak memory. The child
// is killed when it outlives twice the time limit (plus a minute).
template <class F>
Outcome inChild(F &&f) {
  rusage ru{};
  Outcome o = benchInChild<Outcome>(std::min(2.0 * S.timeLimit + 60.0, 1e6), [] {}, f, &ru);
  if (o.ran || o.signal != 0) o.peakMb = (double)ru.ru_maxrss / 1024.0;  // a child ran
  return o;
}

// Pins the reference's BLAS to one thread in this process as well (the environment does it at
// load time; this catches a library that ignores it).
void pinReferenceBlas() {
  using SetThreads = void (*)(int);
  if (auto f = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) f(1);
  if (auto f = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "goto_set_num_threads"))) f(1);
}
int referenceBlasThreads() {
  using GetThreads = int (*)();
  if (auto f = reinterpret_cast<GetThreads>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads")))
    return f();
  return -1;
}

// ---- Vorpex ---------------------------------------------------------------------------------

int vpxFc(const int, const int, const int, const int, const int, const double *const x,
          const double *const, double *const obj, double *const c, double *const, double *const,
          double *const, double *const, void *up) {
  Counted *cc = static_cast<Counted *>(up);
  cc->fevals++;
  return cc->p->fc(x, obj, c);
}
int vpxGa(const int, const int, const int, const int, const int, const double *const x,
          const double *const, double *const, double *const, double *const g, double *const jac,
          double *const, double *const, void *up) {
  return static_cast<Counted *>(up)->p->ga(x, g, jac);
}
int vpxH(const int req, const int, const int, const int, const int, const double *const x,
         const double *const lambda, double *const, double *const, double *const, double *const,
         double *const hess, double *const, void *up) {
  return static_cast<Counted *>(up)->p->h(x, req == VPR_EVALH_NO_F ? 0.0 : 1.0, lambda, hess);
}
int quiet(const char *, void *) { return 0; }

struct VpxRun {
  std::string algorithm = "direct", linsolver;
  int threads = 1;
  int hessopt = 1;
  double timeLimit = 600;
};

Outcome solveVorpex(const std::string &name, const VpxRun &run) {
  auto pp = nlp::byName(name);
  nlp::Problem &p = *pp;
  Outcome o;
  Counted cc;
  cc.p = &p;
  VPR_context *ctx = VPR_new_puts(quiet, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, run.threads);
  VPR_set_char_param_by_name(ctx, "algorithm", run.algorithm.c_str());
  if (!run.linsolver.empty()) VPR_set_char_param_by_name(ctx, "linsolver", run.linsolver.c_str());
  VPR_set_double_param_by_name(ctx, "opttol", S.tol);
  VPR_set_double_param_by_name(ctx, "feastol", S.tol);
  VPR_set_double_param_by_name(ctx, "maxtime_real", run.timeLimit);
  VPR_set_int_param_by_name(ctx, "hessopt", run.hessopt);
  VPR_init_problem64(ctx, p.n, p.objGoal, p.objType, p.xLo.data(), p.xUp.data(), p.m,
                     p.cType.data(), p.cLo.data(), p.cUp.data(), p.nnzJ(), p.jacVars.data(),
                     p.jacCons.data(), run.hessopt == 1 ? p.nnzH() : 0,
                     run.hessopt == 1 ? p.hessRows.data() : nullptr,
                     run.hessopt == 1 ? p.hessCols.data() : nullptr, p.x0.data(), nullptr);
  VPR_set_func_callback(ctx, vpxFc);
  VPR_set_grad_callback(ctx, vpxGa);
  if (run.hessopt == 1) VPR_set_hess_callback(ctx, vpxH);
  std::vector<double> x(p.n), lambda(p.m + p.n);
  double obj = NAN;
  double w0 = wallNow(), c0 = cpuNow();
  o.status = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &cc);
  o.cpu = cpuNow() - c0;
  o.wall = wallNow() - w0;
  o.iters = VPR_get_number_iters(ctx);
  o.fevals = cc.fevals;
  o.obj = obj;
  if (o.status > -500) o.kkt = kktError(p, x.data(), lambda.data());
  VPR_free(&ctx);
  return o;
}

// ---- Reference solver -----------------------------------------------------------------------

enum RefMode { REF_DEFAULT = 0, REF_ADAPTIVE = 1, REF_LIMITED_MEMORY = 2 };

Outcome solveReference(const std::string &name, int mode, double timeLimit) {
  pinReferenceBlas();
  auto pp = nlp::byName(name);
  nlp::Problem &p = *pp;
  Outcome o;
  refnlp::Counted cc;
  IpoptProblem ip = refnlp::createProblem(p, cc);
  AddIpoptIntOption(ip, (char *)"print_level", 0);
  AddIpoptStrOption(ip, (char *)"sb", (char *)"yes");
  AddIpoptNumOption(ip, (char *)"tol", S.tol);
  AddIpoptNumOption(ip, (char *)"max_cpu_time", timeLimit);
  if (mode == REF_ADAPTIVE) AddIpoptStrOption(ip, (char *)"mu_strategy", (char *)"adaptive");
  if (mode == REF_LIMITED_MEMORY)
    AddIpoptStrOption(ip, (char *)"hessian_approximation", (char *)"limited-memory");
  std::vector<double> x = p.x0, g(std::max(p.m, 1)), mg(std::max(p.m, 1)), zL(p.n), zU(p.n);
  double obj = NAN;
  double w0 = wallNow(), c0 = cpuNow();
  o.status = IpoptSolve(ip, x.data(), g.data(), &obj, mg.data(), zL.data(), zU.data(), &cc);
  o.cpu = cpuNow() - c0;
  o.wall = wallNow() - w0;
  o.iters = cc.iters;
  o.fevals = cc.fevals;
  o.obj = obj;
  // Its bound multipliers z_L, z_U >= 0 enter as - z_L + z_U.
  std::vector<double> lambda(p.m + p.n);
  for (int i = 0; i < p.m; i++) lambda[i] = mg[i];
  for (int j = 0; j < p.n; j++) lambda[p.m + j] = zU[j] - zL[j];
  // It takes fixed variables out of the problem and reports no multiplier for their bounds;
  // such a multiplier has no sign condition, so the one that makes stationarity hold is its.
  bool anyFixed = false;
  for (int j = 0; j < p.n; j++) anyFixed = anyFixed || p.xLo[j] == p.xUp[j];
  if (anyFixed && p.ga(x.data(), cc.g.data(), cc.J.data()) == 0) {
    std::vector<double> r(cc.g.begin(), cc.g.begin() + p.n);
    for (size_t e = 0; e < p.jacCons.size(); e++)
      r[(size_t)p.jacVars[e]] += cc.J[e] * lambda[(size_t)p.jacCons[e]];
    for (int j = 0; j < p.n; j++)
      if (p.xLo[j] == p.xUp[j]) lambda[p.m + j] = -r[(size_t)j];
  }
  o.kkt = kktError(p, x.data(), lambda.data());
  FreeIpoptProblem(ip);
  return o;
}

// Peak memory of a child that only builds the problem: the part both sides share.
Outcome dataOnly(const std::string &name) {
  return inChild([&] {
    Outcome o;
    auto p = nlp::byName(name);
    o.obj = p->n;
    return o;
  });
}

// One untimed solve of a small problem by each side in this process, before any child is
// forked. Vorpex loads its private math library at run time, and that library binds its
// processor-specific kernels and the sparse solver's code on first use; the reference's
// libraries are linked at process start and have their own first-call set-up. Without this,
// every child would pay those one-time costs inside its timed solve (a few milliseconds, as much
// as a whole small solve). The warm-up runs on one thread, so no OpenMP thread pool exists in
// the parent that a child could inherit in a broken state; the children set their own thread
// counts. It also means that every child's peak memory includes both sides' libraries (the
// dataMB column shows that shared base).
void warmUp(const std::vector<std::string> &algorithms, const std::vector<std::string> &linsolvers) {
  for (const std::string &algorithm : algorithms)
    for (const std::string &linsolver : linsolvers) {
      VpxRun run;
      run.algorithm = algorithm;
      run.linsolver = linsolver;
      run.threads = 1;
      solveVorpex("hs071", run);
    }
  solveReference("hs071", REF_DEFAULT, S.timeLimit);
}

// ---- Checks and statistics ------------------------------------------------------------------

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  size_t k = v.size();
  return k % 2 ? v[k / 2] : 0.5 * (v[k / 2 - 1] + v[k / 2]);
}
double minOf(const std::vector<double> &v) {
  return v.empty() ? NAN : *std::min_element(v.begin(), v.end());
}
double maxOf(const std::vector<double> &v) {
  return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
}

bool objectivesAgree(double f, double ref) {
  if (!std::isfinite(f) || !std::isfinite(ref)) return false;
  return std::fabs(f - ref) <= 1e-6 * std::max(std::fabs(f), std::fabs(ref)) + 1e-9;
}

// "" when the answer passes, else the failed check: rc (return code), obj, kkt, crash.
// Both solvers report a solution at the tolerance with code 0 (the reference's 1, "solved to an
// acceptable level", is a looser stop and fails the check).
const char *verdict(const Outcome &o, double fRef) {
  if (!o.ran) return "crash";
  if (o.status != 0) return "rc";
  if (std::isfinite(fRef) && !objectivesAgree(o.obj, fRef)) return "obj";
  if (!(o.kkt <= S.kktTol)) return "kkt";
  return "";
}

// A known optimum that is the global one may be missed by every local solver alike (the
// chained Rosenbrock function from its standard start ends at a local minimum near 3.99). Such
// an answer passes when it is a KKT point and agrees with the reference's answer that passed
// the same checks; the row is marked "local".
const char *verdictLocal(const Outcome &o, const nlp::Problem &p, const Outcome &ref,
                         bool *local) {
  const char *v = verdict(o, p.fOpt);
  if (strcmp(v, "obj") != 0 || !std::isfinite(p.fOpt)) return v;
  if (!*verdict(ref, NAN) && objectivesAgree(o.obj, ref.obj) && !*verdict(o, NAN)) {
    *local = true;
    return "";
  }
  return v;
}

// The objective an answer is checked against where no optimum is known: the reference's,
// solved once more (untimed) at tolerance 1e-12, so that the check does not favour whichever
// side stops closer to the reference's own stopping point at the tolerance of the timed runs.
// Without such a run, its default run's if that passed its own checks, else its adaptive run's.
double referenceObjective(const std::string &name, const nlp::Problem &p,
                          const std::vector<const Outcome *> &refs) {
  if (std::isfinite(p.fOpt)) return p.fOpt;
  static std::string cachedName;
  static double cached = NAN;
  if (cachedName != name) {
    cachedName = name;
    const Settings saved = S;
    S.tol = 1e-12;
    Outcome precise = inChild([&] { return solveReference(name, REF_ADAPTIVE, saved.timeLimit); });
    if (!precise.ran || precise.status != 0)
      precise = inChild([&] { return solveReference(name, REF_DEFAULT, saved.timeLimit); });
    S = saved;
    cached = precise.ran && precise.status == 0 && precise.kkt <= S.kktTol ? precise.obj : NAN;
  }
  if (std::isfinite(cached)) return cached;
  for (const Outcome *r : refs)
    if (r->ran && r->status == 0 && r->kkt <= S.kktTol) return r->obj;
  return NAN;
}

struct Samples {
  Outcome last;
  std::vector<double> wall, cpu;
  double peak = 0;
  void add(const Outcome &o) {
    last = o;
    if (o.ran) {
      wall.push_back(o.wall);
      cpu.push_back(o.cpu);
    }
    if (std::isfinite(o.peakMb)) peak = std::max(peak, o.peakMb);
  }
};

// "  12.3456" or the failed check in its place.
std::string timeOrCheck(const char *check, double t) {
  char buf[32];
  if (*check) std::snprintf(buf, sizeof buf, "%9s", check);
  else std::snprintf(buf, sizeof buf, "%9.4f", t);
  return buf;
}

bool scalable(const std::string &name) { return name.find_last_of('_') != std::string::npos &&
                                                std::isdigit((unsigned char)name.back()); }

// ---- Table 1: Vorpex against the reference --------------------------------------------------

void mainTable(const std::vector<std::string> &names, const std::string &algorithm,
               const std::string &linsolver, int reps) {
  std::printf("\n== Vorpex (algorithm %s, linsolver %s) against the reference: 1 thread each, tol "
              "%.0e, %d repeats, sides alternating ==\n",
              algorithm.c_str(), linsolver.empty() ? "auto" : linsolver.c_str(), S.tol, reps);
  std::printf("times: median wall s (a failed check shows instead: rc/obj/kkt/crash); cpu: median "
              "CPU s; MB: peak resident memory of the solve's own process (data: the problem "
              "alone)\n");
  std::printf("%-24s %6s %6s | %5s %4s %9s %8s %6s %8s | %5s %4s %9s %8s %6s %8s | %5s %4s %9s "
              "%8s %6s %8s | %6s %6s %6s %6s %5s %5s | %16s %16s %16s\n",
              "problem", "n", "dataMB", "vpx", "it", "wall", "cpu", "MB", "kkt", "ref", "it",
              "wall", "cpu", "MB", "kkt", "adapt", "it", "wall", "cpu", "MB", "kkt", "wall/r",
              "wall/a", "cpu/r", "cpu/a", "MB/r", "MB/a", "f vpx", "f ref", "f adapt");
  std::vector<double> rwD, rwA, rcD, rcA, rmD, rmA;
  int refSolved = 0, adaptSolved = 0, vpxSolved = 0;
  VpxRun run;
  run.algorithm = algorithm;
  run.linsolver = linsolver;
  run.timeLimit = S.timeLimit;
  for (const std::string &name : names) {
    auto p = nlp::byName(name);
    const int n = p->n;
    Outcome data = dataOnly(name);
    Samples sv, sd, sa;
    for (int r = 0; r < reps; r++) {
      // Rotate the order of the three runs so that each sees the same machine load.
      for (int k = 0; k < 3; k++) {
        switch ((r + k) % 3) {
          case 0: sv.add(inChild([&] { return solveVorpex(name, run); })); break;
          case 1: sd.add(inChild([&] { return solveReference(name, REF_DEFAULT, S.timeLimit); })); break;
          default: sa.add(inChild([&] { return solveReference(name, REF_ADAPTIVE, S.timeLimit); })); break;
        }
      }
      // Large cases: one sample is all we take.
      if (minOf(sv.wall) > 20 && minOf(sd.wall) > 20 && minOf(sa.wall) > 20) break;
    }
    const double fRef = referenceObjective(name, *p, {&sd.last, &sa.last});
    bool local = false;
    const char *cv = verdictLocal(sv.last, *p, sd.last, &local);
    const char *cd = verdictLocal(sd.last, *p, sv.last, &local);
    const char *ca = verdictLocal(sa.last, *p, sd.last, &local);
    if (!std::isfinite(p->fOpt))
      cv = verdict(sv.last, fRef), cd = verdict(sd.last, fRef), ca = verdict(sa.last, fRef);
    const bool okV = !*cv, okD = !*cd, okA = !*ca;
    vpxSolved += okV, refSolved += okD, adaptSolved += okA;
    const double wv = median(sv.wall), wd = median(sd.wall), wa = median(sa.wall);
    // A failed check hides the CPU time as well (NaN).
    const double cvv = okV ? median(sv.cpu) : NAN, cdd = okD ? median(sd.cpu) : NAN,
                 caa = okA ? median(sa.cpu) : NAN;
    const double xwD = okV && okD ? wv / wd : NAN, xwA = okV && okA ? wv / wa : NAN;
    const double xcD = okV && okD ? cvv / cdd : NAN, xcA = okV && okA ? cvv / caa : NAN;
    const double xmD = sv.peak / sd.peak, xmA = sv.peak / sa.peak;
    if (n >= 10000) {
      if (okV && okD) rwD.push_back(xwD), rcD.push_back(xcD), rmD.push_back(xmD);
      if (okV && okA) rwA.push_back(xwA), rcA.push_back(xcA), rmA.push_back(xmA);
    }
    std::printf("%-24s %6d %6.1f | %5d %4d %9s %8.3f %6.1f %8.1e | %5d %4d %9s %8.3f %6.1f %8.1e |"
                " %5d %4d %9s %8.3f %6.1f %8.1e | %6.2f %6.2f %6.2f %6.2f %5.2f %5.2f | %16.10g "
                "%16.10g %16.10g  checked against %.10g%s  wall ranges %.3f-%.3f / %.3f-%.3f / %.3f-%.3f\n",
                name.c_str(), n, data.peakMb, sv.last.status, sv.last.iters,
                timeOrCheck(cv, wv).c_str(), cvv, sv.peak, sv.last.kkt, sd.last.status,
                sd.last.iters, timeOrCheck(cd, wd).c_str(), cdd, sd.peak, sd.last.kkt,
                sa.last.status, sa.last.iters, timeOrCheck(ca, wa).c_str(), caa, sa.peak,
                sa.last.kkt, xwD, xwA, xcD, xcA, xmD, xmA, sv.last.obj, sd.last.obj, sa.last.obj,
                std::isfinite(p->fOpt) ? p->fOpt : fRef,
                local ? " (local optimum: both agree)" : (std::isfinite(p->fOpt) ? "" : " (ref at 1e-12)"),
                okV ? minOf(sv.wall) : NAN, okV ? maxOf(sv.wall) : NAN, okD ? minOf(sd.wall) : NAN,
                okD ? maxOf(sd.wall) : NAN, okA ? minOf(sa.wall) : NAN, okA ? maxOf(sa.wall) : NAN);
    std::fflush(stdout);
  }
  std::printf("answers that passed their checks: Vorpex %d, ref %d, adapt %d of %zu\n", vpxSolved,
              refSolved, adaptSolved, names.size());
  std::printf("medians at n >= 10^4 (problems both sides solved): wall Vorpex/ref %.2f (%zu), "
              "Vorpex/adapt %.2f (%zu); CPU Vorpex/ref %.2f, Vorpex/adapt %.2f; peak memory "
              "Vorpex/ref %.2f, Vorpex/adapt %.2f\n",
              median(rwD), rwD.size(), median(rwA), rwA.size(), median(rcD), median(rcA),
              median(rmD), median(rmA));
}

// ---- Table 2: thread scaling ----------------------------------------------------------------

void threadTable(const std::vector<std::string> &names, const std::string &linsolver,
                 const std::vector<int> &threads, int reps) {
  std::printf("\n== Vorpex thread scaling (algorithm direct, linsolver %s, tol %.0e, %d repeats, "
              "thread counts rotating; median wall s, and its ratio to 1 thread) ==\n",
              linsolver.c_str(), S.tol, reps);
  std::printf("%-24s %6s", "problem", "n");
  for (int t : threads) std::printf(" | %2d thr: %4s %9s %6s", t, "it", "wall", "x1");
  std::printf("\n");
  VpxRun run;
  run.linsolver = linsolver;
  run.timeLimit = S.timeLimit;
  for (const std::string &name : names) {
    if (!scalable(name)) continue;
    auto p = nlp::byName(name);
    std::vector<Samples> s(threads.size());
    for (int r = 0; r < reps; r++) {
      for (size_t k = 0; k < threads.size(); k++) {
        size_t i = (k + (size_t)r) % threads.size();
        run.threads = threads[i];
        s[i].add(inChild([&] { return solveVorpex(name, run); }));
      }
      bool slow = true;
      for (const Samples &x : s) slow = slow && minOf(x.wall) > 20;
      if (slow) break;
    }
    const double fRef = std::isfinite(p->fOpt) ? p->fOpt : s[0].last.obj;
    const double w1 = median(s[0].wall);
    std::printf("%-24s %6d", name.c_str(), p->n);
    for (size_t i = 0; i < threads.size(); i++) {
      bool local = false;
      const char *c = std::isfinite(p->fOpt) ? verdictLocal(s[i].last, *p, s[0].last, &local)
                                             : verdict(s[i].last, fRef);
      const double w = median(s[i].wall);
      std::printf(" | %2d thr: %4d %9s %6.2f", threads[i], s[i].last.iters,
                  timeOrCheck(c, w).c_str(), *c ? NAN : w / w1);
    }
    std::printf("   ranges");
    for (const Samples &x : s) std::printf(" %.3f-%.3f", minOf(x.wall), maxOf(x.wall));
    std::printf("\n");
    std::fflush(stdout);
  }
}

// ---- Table 3: quasi-Newton ------------------------------------------------------------------

void quasiNewtonTable(const std::vector<std::string> &names, const std::string &linsolver,
                      int denseMaxN, double timeLimit) {
  std::printf("\n== Quasi-Newton: Vorpex (algorithm direct, linsolver %s) with hessopt bfgs, sr1, "
              "lbfgs against the reference with its limited-memory Hessian; tol %.0e, one run, "
              "sides alternating, time limit %.0f s; dense bfgs/sr1 only up to n = %d ==\n",
              linsolver.empty() ? "auto" : linsolver.c_str(), S.tol, timeLimit, denseMaxN);
  std::printf("%-24s %6s | %5s %5s %9s | %5s %5s %9s | %5s %5s %9s | %5s %5s %9s | %6s %6s %6s "
              "%6s\n",
              "problem", "n", "ref", "it", "wall", "bfgs", "it", "wall", "sr1", "it", "wall",
              "lbfgs", "it", "wall", "itB/r", "itS/r", "itL/r", "wallL/r");
  const int hessopts[3] = {2, 3, 6};
  std::vector<double> itRatio[3], bigWallL;
  int solved[4] = {0, 0, 0, 0}, refAndQn[3] = {0, 0, 0};
  Settings saved = S;
  S.timeLimit = timeLimit;
  int row = 0;
  for (const std::string &name : names) {
    auto p = nlp::byName(name);
    Outcome ref, q[3];
    bool ranQ[3] = {false, false, false};
    auto runRef = [&] { ref = inChild([&] { return solveReference(name, REF_LIMITED_MEMORY, timeLimit); }); };
    auto runQ = [&] {
      for (int h = 0; h < 3; h++) {
        if (hessopts[h] != 6 && p->n > denseMaxN) continue;
        VpxRun run;
        run.linsolver = linsolver;
        run.hessopt = hessopts[h];
        run.timeLimit = timeLimit;
        q[h] = inChild([&] { return solveVorpex(name, run); });
        ranQ[h] = true;
      }
    };
    if (row++ % 2 == 0) runRef(), runQ();
    else runQ(), runRef();
    const double fRef = referenceObjective(name, *p, {&ref});
    bool local = false;
    const char *cr = std::isfinite(p->fOpt) ? verdict(ref, p->fOpt) : verdict(ref, fRef);
    for (int h = 0; h < 3 && !strcmp(cr, "obj") && std::isfinite(p->fOpt); h++)
      if (ranQ[h]) cr = verdictLocal(ref, *p, q[h], &local);
    const bool okR = !*cr;
    solved[3] += okR;
    std::printf("%-24s %6d | %5d %5d %9s", name.c_str(), p->n, ref.status, ref.iters,
                timeOrCheck(cr, ref.wall).c_str());
    double ratios[3] = {NAN, NAN, NAN}, wallRatioL = NAN;
    for (int h = 0; h < 3; h++) {
      if (!ranQ[h]) {
        std::printf(" | %5s %5s %9s", "-", "-", "skipped");
        continue;
      }
      const char *c = std::isfinite(p->fOpt) ? verdictLocal(q[h], *p, ref, &local)
                                             : verdict(q[h], fRef);
      const bool ok = !*c;
      solved[h] += ok;
      if (ok && okR) {
        refAndQn[h]++;
        ratios[h] = ref.iters > 0 ? (double)q[h].iters / ref.iters : NAN;
        if (std::isfinite(ratios[h])) itRatio[h].push_back(ratios[h]);
        if (h == 2) {
          wallRatioL = q[h].wall / ref.wall;
          if (p->n >= 10000) bigWallL.push_back(wallRatioL);
        }
      }
      std::printf(" | %5d %5d %9s", q[h].ran ? q[h].status : -q[h].signal, q[h].iters,
                  timeOrCheck(c, q[h].wall).c_str());
    }
    std::printf(" | %6.2f %6.2f %6.2f %6.2f %s\n", ratios[0], ratios[1], ratios[2], wallRatioL,
                local ? "local" : "");
    std::fflush(stdout);
  }
  S = saved;
  std::printf("passed their checks: ref %d, bfgs %d, sr1 %d, lbfgs %d of %zu (of those the ref "
              "solved: bfgs %d, sr1 %d, lbfgs %d)\n",
              solved[3], solved[0], solved[1], solved[2], names.size(), refAndQn[0], refAndQn[1],
              refAndQn[2]);
  std::printf("median iteration ratio to the ref: bfgs %.2f, sr1 %.2f, lbfgs %.2f; median wall "
              "ratio lbfgs/ref at n >= 10^4: %.2f (%zu)\n",
              median(itRatio[0]), median(itRatio[1]), median(itRatio[2]), median(bigWallL),
              bigWallL.size());
  std::printf("(a crashed child shows its signal as a negative code)\n");
}

}  // namespace

int main(int argc, char **argv) {
  benchPinOneThread(argv);
  int minN = 1000, maxN = 100000, reps = 3, qnDenseMaxN = 2000;
  double qnTimeLimit = 120;
  bool small = true;
  std::vector<std::string> skips;
  std::string linsolver = "mklpardiso", algorithmList = "direct,cg,active,sqp", tables = "main,threads,qn";
  std::string threadList = "1,2,4,8", scaleLinsolvers = "ma57,mklpardiso";
  for (int a = 1; a < argc; a++) {
    if (!strcmp(argv[a], "--no-small")) {
      small = false;
      continue;
    }
    if (a + 1 >= argc) break;
    if (!strcmp(argv[a], "--skip")) skips.push_back(argv[++a]);
    else if (!strcmp(argv[a], "--min-n")) minN = std::max(1000, std::atoi(argv[++a]));
    else if (!strcmp(argv[a], "--max-n")) maxN = std::atoi(argv[++a]);
    else if (!strcmp(argv[a], "--reps")) reps = std::max(1, std::atoi(argv[++a]));
    else if (!strcmp(argv[a], "--linsolver")) linsolver = argv[++a];
    else if (!strcmp(argv[a], "--algorithm")) algorithmList = argv[++a];
    else if (!strcmp(argv[a], "--tol")) S.tol = std::atof(argv[++a]);
    else if (!strcmp(argv[a], "--kkt-tol")) S.kktTol = std::atof(argv[++a]);
    else if (!strcmp(argv[a], "--time-limit")) S.timeLimit = std::atof(argv[++a]);
    else if (!strcmp(argv[a], "--tables")) tables = argv[++a];
    else if (!strcmp(argv[a], "--threads")) threadList = argv[++a];
    else if (!strcmp(argv[a], "--scale-linsolvers")) scaleLinsolvers = argv[++a];
    else if (!strcmp(argv[a], "--qn-dense-max-n")) qnDenseMaxN = std::atoi(argv[++a]);
    else if (!strcmp(argv[a], "--qn-time-limit")) qnTimeLimit = std::atof(argv[++a]);
  }
  std::vector<std::string> names = {"hs071",       "rosenbrock",      "hs035",
                                    "transport_lp", "convex_qp",      "range_fixed",
                                    "sqrt_region", "twin_equalities", "saddle"};
  if (!small) names.clear();
  for (int n = 1000; n <= maxN; n *= 10) {
    if (n < minN) continue;
    names.push_back("chained_rosenbrock_" + std::to_string(n));
    names.push_back("elliptic_control_" + std::to_string(n));
    names.push_back("sparse_qp_" + std::to_string(n));
    names.push_back("transport_lp_" + std::to_string(n));
  }
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&](const std::string &nm) {
                               for (const std::string &k : skips)
                                 if (nm.find(k) != std::string::npos) return true;
                               return false;
                             }),
              names.end());
  pinReferenceBlas();
  std::printf("environment: OMP_NUM_THREADS=%s OPENBLAS_NUM_THREADS=%s, reference BLAS threads "
              "%d; checks: objective 1e-6 relative, KKT error <= %.0e\n",
              getenv("OMP_NUM_THREADS"), getenv("OPENBLAS_NUM_THREADS"), referenceBlasThreads(),
              S.kktTol);
  const std::vector<std::string> want = benchSplitList(tables);
  auto wanted = [&](const char *t) { return std::find(want.begin(), want.end(), t) != want.end(); };
  std::vector<std::string> warmAlgorithms = benchSplitList(algorithmList), warmLinsolvers = {linsolver};
  if (wanted("threads"))
    for (const std::string &ls : benchSplitList(scaleLinsolvers)) warmLinsolvers.push_back(ls);
  warmUp(warmAlgorithms, warmLinsolvers);
  if (wanted("main"))
    for (const std::string &algorithm : benchSplitList(algorithmList))
      mainTable(names, algorithm, linsolver, reps);
  if (wanted("threads")) {
    std::vector<int> threads;
    for (const std::string &t : benchSplitList(threadList)) threads.push_back(std::max(1, std::atoi(t.c_str())));
    if (threads.empty() || threads[0] != 1) threads.insert(threads.begin(), 1);
    for (const std::string &ls : benchSplitList(scaleLinsolvers)) threadTable(names, ls, threads, reps);
  }
  if (wanted("qn")) quasiNewtonTable(names, linsolver, qnDenseMaxN, qnTimeLimit);
  return 0;
}
