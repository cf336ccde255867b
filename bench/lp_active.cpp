// Linear programs solved by the active-set algorithm (VPR_solve with algorithm active, through
// the classic interface) against Clp alone (Clp_loadProblem + Clp_initialDualSolve) on the same
// LPs: generated transportation problems, sparse random feasible bounded LPs, and the LP
// subproblems the active-set method dumps as MPS files during a solve (read back with
// Clp_readMps and handed to both sides).
//
// Both sides run on one thread (the benchmark re-executes itself with OMP_NUM_THREADS,
// OPENBLAS_NUM_THREADS and MKL_NUM_THREADS 1). Vorpex's time is VPR_solve alone (the problem
// is defined before; the solve includes the presolve, the evaluations, the LP layer's load into
// Clp, the stop test and the report of the solution); Clp's is load plus solve, with the
// tolerances, iteration limit and time limit that the LP layer sets on its Clp model (so both
// sides ask Clp for the same accuracy and pay for the same time checks).
//
// Every repetition of every side runs in a forked child of its own: one untimed solve of that
// side first (Vorpex binds its math library at run time on first use; the first solve also
// touches the heap and grows it), then the timed solve. A solve's cost depends on what the
// process did before it: memory the allocator took from the system and kept, or gave back and
// must fault in again. Timed in one process, each side would run on the heap the other side
// had just left, and a ratio would partly measure which side ran before. In the children each
// side meets only its own history. Sides still alternate which goes first. Each figure is the
// median over repetitions with [min-max]; "flt" is the median number of minor page faults of
// the timed solve: where the allocator gave the untimed solve's memory back to the system at
// its end, the timed solve faults it in again, and this column shows it. A row is printed
// only when both sides report an optimum and their objectives agree to 1e-7 relative in every
// repetition; the last line gives the geometric mean of the time ratios Vorpex / Clp.
//
// With --in-process the earlier method is used instead: both sides in this one process, one
// untimed solve of each first, then the repetitions alternating.
//
// --only TEXT runs only the LPs whose name contains TEXT (e.g. "60x120" for a profile).
//
//   bench_lp_active [--in-process] [--only TEXT] [reps]
#include <Clp_C_Interface.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_child.h"
#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// An LP in column form: min obj.x (+ objConst) s.t. rowLo <= A x <= rowUp, colLo <= x <= colUp.
struct Lp {
  std::string name;
  int rows = 0, cols = 0;
  std::vector<int> start, index;  // column starts (cols + 1), row indices
  std::vector<double> value, colLo, colUp, obj, rowLo, rowUp;
};

double bound(double v) { return std::fabs(v) >= 1e20 ? (v > 0 ? nlp::kInf : -nlp::kInf) : v; }

// The LP as a problem of the classic interface (linear objective and constraints, start 0
// projected onto the variable bounds).
nlp::Problem asProblem(const Lp &lp) {
  nlp::Problem p;
  p.name = lp.name;
  p.n = lp.cols, p.m = lp.rows, p.objType = VPR_OBJTYPE_LINEAR;
  for (int j = 0; j < lp.cols; j++) {
    p.xLo.push_back(bound(lp.colLo[j]));
    p.xUp.push_back(bound(lp.colUp[j]));
    double x0 = 0.0;
    if (p.xLo[j] > -nlp::kInf) x0 = std::max(x0, p.xLo[j]);
    if (p.xUp[j] < nlp::kInf) x0 = std::min(x0, p.xUp[j]);
    p.x0.push_back(x0);
  }
  for (int i = 0; i < lp.rows; i++) {
    p.cLo.push_back(bound(lp.rowLo[i]));
    p.cUp.push_back(bound(lp.rowUp[i]));
    p.cType.push_back(VPR_CONTYPE_LINEAR);
  }
  // Jacobian pattern by constraints (the classic interface takes any order).
  for (int j = 0; j < lp.cols; j++)
    for (int k = lp.start[j]; k < lp.start[j + 1]; k++) {
      p.jacCons.push_back(lp.index[k]);
      p.jacVars.push_back(j);
    }
  const Lp copy = lp;
  p.fc = [copy](const double *x, double *f, double *c) {
    double s = 0;
    for (int j = 0; j < copy.cols; j++) s += copy.obj[j] * x[j];
    *f = s;
    std::fill(c, c + copy.rows, 0.0);
    for (int j = 0; j < copy.cols; j++)
      for (int k = copy.start[j]; k < copy.start[j + 1]; k++)
        c[copy.index[k]] += copy.value[k] * x[j];
    return 0;
  };
  p.ga = [copy](const double *, double *g, double *J) {
    std::copy(copy.obj.begin(), copy.obj.end(), g);
    std::copy(copy.value.begin(), copy.value.end(), J);
    return 0;
  };
  p.h = [](const double *, double, const double *, double *) { return 0; };
  return p;
}

// Transportation: S sources with supplies, D sinks with demands, unit costs; sum of supplies
// exceeds the demands.
Lp transport(int S, int D, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> cost(1.0, 20.0), amount(10.0, 30.0);
  Lp lp;
  lp.name = "transport " + std::to_string(S) + "x" + std::to_string(D);
  lp.rows = S + D, lp.cols = S * D;
  std::vector<double> demand(D);
  double total = 0;
  for (double &d : demand) total += (d = amount(rng));
  lp.start.push_back(0);
  for (int s = 0; s < S; s++)
    for (int d = 0; d < D; d++) {
      lp.index.push_back(s), lp.value.push_back(1.0);
      lp.index.push_back(S + d), lp.value.push_back(1.0);
      lp.start.push_back((int)lp.index.size());
      lp.colLo.push_back(0.0), lp.colUp.push_back(1e30), lp.obj.push_back(cost(rng));
    }
  for (int s = 0; s < S; s++) lp.rowLo.push_back(-1e30), lp.rowUp.push_back(1.2 * total / S);
  for (int d = 0; d < D; d++) lp.rowLo.push_back(demand[d]), lp.rowUp.push_back(1e30);
  return lp;
}

// Sparse random LP, feasible (x = 1 satisfies every row) and bounded (0 <= x <= 10).
Lp randomLp(int rows, int cols, int perCol, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Lp lp;
  lp.name = "random " + std::to_string(rows) + "x" + std::to_string(cols);
  lp.rows = rows, lp.cols = cols;
  std::vector<double> ax(rows, 0.0);
  lp.start.push_back(0);
  for (int j = 0; j < cols; j++) {
    std::vector<int> r;
    while ((int)r.size() < perCol) {
      const int i = (int)(rng() % rows);
      if (std::find(r.begin(), r.end(), i) == r.end()) r.push_back(i);
    }
    std::sort(r.begin(), r.end());
    for (int i : r) {
      const double v = u(rng);
      lp.index.push_back(i), lp.value.push_back(v);
      ax[i] += v;
    }
    lp.start.push_back((int)lp.index.size());
    lp.colLo.push_back(0.0), lp.colUp.push_back(10.0), lp.obj.push_back(u(rng));
  }
  for (int i = 0; i < rows; i++) {
    const double kind = u(rng);
    lp.rowLo.push_back(kind < 0.3 ? ax[i] - 1.0 : -1e30);
    lp.rowUp.push_back(kind > -0.3 ? ax[i] + 1.0 : 1e30);
  }
  return lp;
}

bool readMps(const std::string &path, Lp &lp) {
  Clp_Simplex *m = Clp_newModel();
  Clp_setLogLevel(m, 0);
  if (Clp_readMps(m, path.c_str(), 1, 0) != 0) {
    Clp_deleteModel(m);
    return false;
  }
  lp.rows = Clp_numberRows(m), lp.cols = Clp_numberColumns(m);
  const CoinBigIndex *st = Clp_getVectorStarts(m);
  const int *len = Clp_getVectorLengths(m);
  const int *idx = Clp_getIndices(m);
  const double *val = Clp_getElements(m);
  lp.start.assign(1, 0);
  for (int j = 0; j < lp.cols; j++) {
    for (CoinBigIndex k = st[j]; k < st[j] + len[j]; k++)
      lp.index.push_back(idx[k]), lp.value.push_back(val[k]);
    lp.start.push_back((int)lp.index.size());
  }
  lp.colLo.assign(Clp_getColLower(m), Clp_getColLower(m) + lp.cols);
  lp.colUp.assign(Clp_getColUpper(m), Clp_getColUpper(m) + lp.cols);
  lp.obj.assign(Clp_getObjCoefficients(m), Clp_getObjCoefficients(m) + lp.cols);
  lp.rowLo.assign(Clp_getRowLower(m), Clp_getRowLower(m) + lp.rows);
  lp.rowUp.assign(Clp_getRowUpper(m), Clp_getRowUpper(m) + lp.rows);
  Clp_deleteModel(m);
  return true;
}

// One side's timed solve (ran and signal: the child's record, see benchInChild).
struct Side {
  int ran = 0, signal = 0;
  int ok = 0;
  double obj = 0, secs = 0;
  int iters = 0;
  long faults = 0;  // minor page faults during the timed solve
};

long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

Side clpAlone(const Lp &lp) {
  Side s;
  const long f0 = minorFaults();
  const double t0 = now();
  Clp_Simplex *m = Clp_newModel();
  Clp_setLogLevel(m, 0);
  // The settings the LP layer gives Clp for the active-set LPs (default options): tolerances
  // act_lpfeastol and 1e-8, the iteration limit max(1000, 10 cols), a time limit (maxtime 1e8;
  // with a limit set, Clp reads the process CPU time as it iterates).
  Clp_setPrimalTolerance(m, 1e-8);
  Clp_setDualTolerance(m, 1e-8);
  Clp_setMaximumIterations(m, std::max(1000, 10 * lp.cols));
  Clp_setMaximumSeconds(m, 1e8);
  Clp_loadProblem(m, lp.cols, lp.rows, lp.start.data(), lp.index.data(), lp.value.data(),
                  lp.colLo.data(), lp.colUp.data(), lp.obj.data(), lp.rowLo.data(),
                  lp.rowUp.data());
  Clp_initialDualSolve(m);
  s.secs = now() - t0;
  s.faults = minorFaults() - f0;
  s.ok = Clp_status(m) == 0;
  s.obj = Clp_objectiveValue(m);
  s.iters = Clp_getIterationCount(m);
  Clp_deleteModel(m);
  return s;
}

int quiet(const char *, void *) { return 0; }

Side vorpex(nlp::Problem &p, const char *dumpDir = nullptr) {
  Side s;
  VPR_context *ctx = VPR_new_puts(quiet, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, VPR_ALGORITHM_ACTIVE);
  if (dumpDir) {
    VPR_set_char_param_by_name(ctx, "act_lpdumpmps", "1");
    VPR_set_char_param_by_name(ctx, "outdir", dumpDir);
  }
  nlp::defineClassic(ctx, p);
  std::vector<double> x(p.n), lambda(p.n + p.m);
  double obj = 0;
  const long f0 = minorFaults();
  const double t0 = now();
  const int rc = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr,
                           nullptr, nullptr, &p);
  s.secs = now() - t0;
  s.faults = minorFaults() - f0;
  s.ok = rc == 0;
  s.obj = obj;
  s.iters = VPR_get_number_major_iters(ctx);
  VPR_free(&ctx);
  return s;
}


std::vector<double> ratios;
bool inProcess = false;
std::string only;  // run only the LPs whose name contains this

// One side in a child of its own: an untimed solve, then the timed one.
template <class F>
Side forked(F &&solve) {
  return benchInChild<Side>(
      600.0, [] {},
      [&] {
        solve();
        return solve();
      },
      nullptr);
}

bool same(const Side &v, const Side &c) {
  return v.ok && c.ok && std::fabs(v.obj - c.obj) <= 1e-7 * std::max(1.0, std::fabs(c.obj));
}

void compare(const Lp &lp, int reps) {
  if (lp.name.find(only) == std::string::npos) return;
  nlp::Problem p = asProblem(lp);
  std::vector<double> tv, tc, fv, fc;
  auto runV = [&] { return inProcess ? vorpex(p) : forked([&] { return vorpex(p); }); };
  auto runC = [&] { return inProcess ? clpAlone(lp) : forked([&] { return clpAlone(lp); }); };
  // In one process: one untimed solve of each side first, so that neither side's timed solves
  // carry the math library's one-time load.
  Side v, c;
  if (inProcess) v = vorpex(p), c = clpAlone(lp);
  bool agree = true;
  for (int r = 0; r < reps; r++) {
    if (r % 2 == 0) {
      v = runV();
      c = runC();
    } else {
      c = runC();
      v = runV();
    }
    agree = agree && same(v, c);
    tv.push_back(v.secs), tc.push_back(c.secs);
    fv.push_back((double)v.faults), fc.push_back((double)c.faults);
  }
  printf("%-26s %6d %6d |", lp.name.c_str(), lp.rows, lp.cols);
  if (!agree) {
    printf(" check failed: vorpex ok %d obj %.10g, clp ok %d obj %.10g\n", v.ok, v.obj, c.ok,
           c.obj);
    return;
  }
  const BenchSpread a = benchSpread(tv), b = benchSpread(tc);
  printf(" %9.4f [%7.4f-%7.4f] %5d %5.0f | %9.4f [%7.4f-%7.4f] %6d %5.0f | %6.2f | %.10g\n",
         a.median, a.lo, a.hi, v.iters, benchSpread(fv).median, b.median, b.lo, b.hi, c.iters,
         benchSpread(fc).median, a.median / b.median, c.obj);
  ratios.push_back(a.median / b.median);
}

std::vector<std::string> listMps(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 4 && n.substr(n.size() - 4) == ".mps") out.push_back(dir + "/" + n);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  // One thread for every OpenMP runtime and BLAS (Clp runs on one): the environment must be in
  // place before the libraries start their threads, so re-execute.
  if (!getenv("VPR_BENCH_PINNED")) {
    setenv("OMP_NUM_THREADS", "1", 1);
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    setenv("MKL_NUM_THREADS", "1", 1);
    setenv("VPR_BENCH_PINNED", "1", 1);
    execv("/proc/self/exe", argv);
    perror("re-executing with one thread");
  }
  int reps = 5;
  for (int a = 1; a < argc; a++) {
    if (std::strcmp(argv[a], "--in-process") == 0)
      inProcess = true;
    else if (std::strcmp(argv[a], "--only") == 0 && a + 1 < argc)
      only = argv[++a];
    else
      reps = std::max(1, atoi(argv[a]));
  }
  printf("LPs: the active-set algorithm (VPR_solve) against Clp alone (load + initial dual "
         "solve);\nseconds, median [min-max] of %d repetitions, sides alternating, %s;\n"
         "iterations: Vorpex's major iterations, Clp's simplex iterations; flt: minor page "
         "faults of\nthe timed solve; optimum checked on both sides (1e-7 relative)\n\n",
         reps,
         inProcess ? "both sides in one process after one untimed solve of each"
                   : "each solve in a child of its own after an untimed solve there");
  printf("%-26s %6s %6s | %-27s %5s %5s | %-27s %6s %5s | %6s | %s\n", "LP", "rows", "cols",
         "vorpex active", "it", "flt", "clp", "it", "flt", "ratio", "objective");
  std::vector<Lp> lps;
  for (int k : {10, 30, 60}) lps.push_back(transport(k, 2 * k, 7u + k));
  for (int rows : {300, 1000, 3000}) lps.push_back(randomLp(rows, 2 * rows, 4, 11u + rows));
  for (const Lp &lp : lps) compare(lp, reps);
  // LP subproblems dumped by the active-set method while it solves a nonlinear problem.
  char tmpl[] = "/tmp/vpr_lpactive_XXXXXX";
  const bool dumps = only.empty() || only.compare(0, 4, "dump") == 0;
  if (const char *dir = dumps ? mkdtemp(tmpl) : nullptr) {
    // In a child, so that this solve leaves no history in the process the sides fork from.
    benchInChild<Side>(
        600.0, [] {},
        [&] {
          nlp::Problem src = nlp::sparseQp(1000);
          return vorpex(src, dir);
        },
        nullptr);
    const std::vector<std::string> files = listMps(dir);
    for (size_t k : {size_t(0), files.size() / 2, files.size() - 1}) {
      if (files.empty() || k >= files.size()) continue;
      Lp lp;
      if (!readMps(files[k], lp)) continue;
      lp.name = "dump sparse_qp " + std::to_string(k + 1) + "/" + std::to_string(files.size());
      compare(lp, reps);
    }
    for (const std::string &f : files) unlink(f.c_str());
    rmdir(dir);
  }
  double lg = 0;
  for (double r : ratios) lg += std::log(r);
  printf("\ngeometric mean of the time ratios Vorpex / Clp over %zu LPs: %.2f\n", ratios.size(),
         ratios.empty() ? NAN : std::exp(lg / ratios.size()));
  return 0;
}
