// The Hock-Schittkowski test problems (the classic collection of small constrained nonlinear
// programs) solved by each method of Vorpex and, where it is built in, by Ipopt as a reference:
// one solve per problem and configuration, with the return code, the final objective, the
// iteration count and a verdict against the published optimal objective.
//
// Each problem is written once, as a C++ template over the scalar type (hs_problems.h): the
// double instance gives the values, and a hyper-dual instance gives exact first and second
// derivatives, so no derivative is coded by hand. The functions are those of the collection:
// minimize f subject to g_j(x) >= 0 and h_j(x) = 0, with bounds, from the standard start point.
//
// Every solver runs with its default tolerances and one thread; only the method, the Hessian
// option and a time limit are set.
//
// Verdicts (the objective is recomputed here at the returned point; tol = max(1e-5 |f*|, 1e-6)):
//   ok           code 0, and f within tol of the published f*, or f <= f* + tol at a point whose
//                KKT error (measured here on the problem as written, with the solver's
//                multipliers) is at most --kkt-tol;
//   code0-worse  code 0 with f > f* + tol (a point that is not the optimum: not a KKT point, or a
//                saddle or local maximum, or another local minimum; the details list shows its
//                KKT error);
//   code0-nokkt  code 0 with f < f* - tol at a point that fails the KKT check (infeasible);
//   fail         a nonzero return code, a crash or the time limit.
//
//   bench_hs_suite [--algorithm direct,active,sqp] [--hessopt exact,bfgs,lbfgs]
//                  [--problems 33,36,41] [--jobs N] [--time-limit S] [--kkt-tol T]
//                  [--no-ipopt]
// Without --algorithm and --hessopt the configurations are active and sqp with bfgs and lbfgs,
// direct with exact Hessians, and Ipopt with its limited-memory and with exact Hessians. With
// either flag, every algorithm listed is run with every Hessian option listed (Ipopt stays
// unless --no-ipopt). Every solve runs in a forked child with an alarm, --jobs of them at a time.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef VPR_HS_IPOPT
#include "ipopt_problem.h"
#endif

#include "bench_child.h"
#include "hs_problems.h"
#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

// ---- A problem of the collection as an nlp::Problem with exact derivatives ------------------

// Dense Jacobian and dense upper-triangle Hessian patterns: the problems have at most a few
// dozen entries, and a dense pattern leaves no structural zero to get wrong.
std::unique_ptr<nlp::Problem> toProblem(const hs::Def &d) {
  auto p = std::make_unique<nlp::Problem>();
  const int n = d.n, m = d.m();
  p->name = "hs" + std::to_string(d.id);
  p->n = n, p->m = m;
  p->x0 = d.x0;
  p->xLo = d.lo.empty() ? std::vector<double>(n, -nlp::kInf) : d.lo;
  p->xUp = d.up.empty() ? std::vector<double>(n, nlp::kInf) : d.up;
  if (p->xLo.size() == 1) p->xLo.assign(n, p->xLo[0]);
  if (p->xUp.size() == 1) p->xUp.assign(n, p->xUp[0]);
  if (p->x0.size() == 1) p->x0.assign(n, p->x0[0]);
  for (int i = 0; i < m; i++) {
    p->cLo.push_back(0.0);
    p->cUp.push_back(d.kinds[i] == 'e' ? 0.0 : nlp::kInf);
    p->cType.push_back(VPR_CONTYPE_GENERAL);
    for (int j = 0; j < n; j++) p->jacCons.push_back(i), p->jacVars.push_back(j);
  }
  for (int i = 0; i < n; i++)
    for (int j = i; j < n; j++) p->hessRows.push_back(i), p->hessCols.push_back(j);
  p->fOpt = d.fopt;
  const hs::Def *dp = &d;
  auto finite = [](const double *v, int k) {
    for (int i = 0; i < k; i++)
      if (!std::isfinite(v[i])) return false;
    return true;
  };
  p->fc = [dp, m, finite](const double *x, double *f, double *c) {
    std::vector<double> r((size_t)m + 1);
    dp->fd(x, r.data());
    *f = r[0];
    for (int i = 0; i < m; i++) c[i] = r[(size_t)i + 1];
    return finite(r.data(), m + 1) ? 0 : nlp::kEvalError;
  };
  p->ga = [dp, n, m, finite](const double *x, double *g, double *J) {
    std::vector<hs::HD> xh(x, x + n), r((size_t)m + 1);
    for (int j = 0; j < n; j++) {
      xh[j].a = 1;
      dp->fh(xh.data(), r.data());
      xh[j].a = 0;
      g[j] = r[0].a;
      for (int i = 0; i < m; i++) J[(size_t)i * n + j] = r[(size_t)i + 1].a;
    }
    if (!finite(g, n) || !finite(J, n * m)) return nlp::kEvalError;
    return 0;
  };
  p->h = [dp, n, m, finite](const double *x, double sigma, const double *lambda, double *H) {
    std::vector<hs::HD> xh(x, x + n), r((size_t)m + 1);
    int k = 0;
    for (int i = 0; i < n; i++)
      for (int j = i; j < n; j++) {
        xh[i].a = 1;
        xh[j].b = 1;
        dp->fh(xh.data(), r.data());
        xh[i].a = 0;
        xh[j].b = 0;
        double v = sigma * r[0].ab;
        for (int c = 0; c < m; c++) v += lambda[c] * r[(size_t)c + 1].ab;
        H[k++] = v;
      }
    return finite(H, k) ? 0 : nlp::kEvalError;
  };
  return p;
}

// ---- Configurations and outcomes ------------------------------------------------------------

enum Solver { VORPEX = 0, IPOPT = 1 };

struct Config {
  Solver solver = VORPEX;
  std::string algorithm;  // Vorpex: direct, active, sqp, ...
  std::string hessopt;    // exact, bfgs, lbfgs (Ipopt: exact or lbfgs, its limited-memory one)
  std::string label() const {
    return (solver == IPOPT ? std::string("ipopt") : algorithm) + "/" + hessopt;
  }
};

// What a child reports back through the pipe (plain data).
struct Outcome {
  int ran = 0;
  int signal = 0;
  int status = 0;
  int iters = 0;
  double obj = NAN;  // recomputed at the returned point
  double kkt = NAN;  // KKT error measured here
  double feas = NAN;
};

struct Settings {
  double timeLimit = 30;
  double kktTol = 1e-5;
};
Settings S;

int hessoptCode(const std::string &h) {
  if (h == "exact") return VPR_HESSOPT_EXACT;
  if (h == "bfgs") return VPR_HESSOPT_BFGS;
  if (h == "sr1") return VPR_HESSOPT_SR1;
  if (h == "lbfgs") return VPR_HESSOPT_LBFGS;
  return -1;
}

// Objective, largest violation and KKT error (relative to max(1, |grad f|)) at x.
void measure(const nlp::Problem &p, const double *x, const double *lambda, Outcome &o) {
  nlp::Kkt k = nlp::kktResiduals(p, x, lambda);
  if (k.evalRc) {
    o.obj = o.kkt = o.feas = INFINITY;
    return;
  }
  o.obj = k.obj;
  o.feas = k.feas;
  o.kkt = std::max({k.feas, k.stat / k.gradScale, k.compl_ / k.gradScale, k.sign / k.gradScale});
}

int vpxFc(const int, const int, const int, const int, const int, const double *const x,
          const double *const, double *const obj, double *const c, double *const, double *const,
          double *const, double *const, void *up) {
  return static_cast<nlp::Problem *>(up)->fc(x, obj, c);
}
int vpxGa(const int, const int, const int, const int, const int, const double *const x,
          const double *const, double *const, double *const, double *const g, double *const jac,
          double *const, double *const, void *up) {
  return static_cast<nlp::Problem *>(up)->ga(x, g, jac);
}
int vpxH(const int req, const int, const int, const int, const int, const double *const x,
         const double *const lambda, double *const, double *const, double *const, double *const,
         double *const hess, double *const, void *up) {
  return static_cast<nlp::Problem *>(up)->h(x, req == VPR_EVALH_NO_F ? 0.0 : 1.0, lambda, hess);
}
int quiet(const char *, void *) { return 0; }

Outcome solveVorpex(nlp::Problem &p, const Config &cfg) {
  Outcome o;
  const int hessopt = hessoptCode(cfg.hessopt);
  const bool exact = hessopt == VPR_HESSOPT_EXACT;
  VPR_context *ctx = VPR_new_puts(quiet, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_char_param_by_name(ctx, "algorithm", cfg.algorithm.c_str());
  VPR_set_int_param_by_name(ctx, "hessopt", hessopt);
  VPR_set_double_param_by_name(ctx, "maxtime_real", S.timeLimit);
  VPR_init_problem64(ctx, p.n, p.objGoal, p.objType, p.xLo.data(), p.xUp.data(), p.m,
                     p.cType.data(), p.cLo.data(), p.cUp.data(), p.nnzJ(), p.jacVars.data(),
                     p.jacCons.data(), exact ? p.nnzH() : 0, exact ? p.hessRows.data() : nullptr,
                     exact ? p.hessCols.data() : nullptr, p.x0.data(), nullptr);
  VPR_set_func_callback(ctx, vpxFc);
  VPR_set_grad_callback(ctx, vpxGa);
  if (exact) VPR_set_hess_callback(ctx, vpxH);
  std::vector<double> x(p.n), lambda((size_t)p.m + p.n);
  double obj = NAN;
  o.status = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &p);
  o.iters = VPR_get_number_iters(ctx);
  measure(p, x.data(), lambda.data(), o);
  VPR_free(&ctx);
  return o;
}

#ifdef VPR_HS_IPOPT
Outcome solveIpopt(nlp::Problem &p, const Config &cfg) {
  Outcome o;
  refnlp::Counted d;
  IpoptProblem ip = refnlp::createProblem(p, d);
  AddIpoptIntOption(ip, (char *)"print_level", 0);
  AddIpoptStrOption(ip, (char *)"sb", (char *)"yes");
  AddIpoptNumOption(ip, (char *)"max_cpu_time", S.timeLimit);
  if (cfg.hessopt != "exact")
    AddIpoptStrOption(ip, (char *)"hessian_approximation", (char *)"limited-memory");
  std::vector<double> x = p.x0, g(std::max(p.m, 1)), mg(std::max(p.m, 1)), zL(p.n), zU(p.n);
  double obj = NAN;
  o.status = IpoptSolve(ip, x.data(), g.data(), &obj, mg.data(), zL.data(), zU.data(), &d);
  o.iters = d.iters;
  // Its bound multipliers z_L, z_U >= 0 enter as - z_L + z_U; it takes fixed variables out of
  // the problem (none of the collection's problems has one).
  std::vector<double> lambda((size_t)p.m + p.n);
  for (int i = 0; i < p.m; i++) lambda[i] = mg[i];
  for (int j = 0; j < p.n; j++) lambda[(size_t)p.m + j] = zU[j] - zL[j];
  measure(p, x.data(), lambda.data(), o);
  FreeIpoptProblem(ip);
  return o;
}
#endif

Outcome solveOne(const hs::Def &d, const Config &cfg) {
  auto p = toProblem(d);
#ifdef VPR_HS_IPOPT
  if (cfg.solver == IPOPT) return solveIpopt(*p, cfg);
#endif
  return solveVorpex(*p, cfg);
}

// ---- Verdicts --------------------------------------------------------------------------------

double objTol(double fopt) { return std::max(1e-5 * std::fabs(fopt), 1e-6); }

const char *verdict(const Outcome &o, double fopt) {
  if (!o.ran) return o.signal == SIGALRM ? "timeout" : "crash";
  if (o.status != 0) return "fail";
  const double tol = objTol(fopt);
  if (std::fabs(o.obj - fopt) <= tol) return "ok";
  if (o.obj > fopt + tol) return "code0-worse";
  return o.kkt <= S.kktTol ? "ok" : "code0-nokkt";
}

bool isFail(const char *v) { return !strcmp(v, "fail") || !strcmp(v, "timeout") || !strcmp(v, "crash"); }

// ---- Running the solves, --jobs at a time ---------------------------------------------------

// Every task is one (problem, configuration) pair. Worker processes take tasks from a shared
// counter and run each in a child of their own (benchInChild: an alarm ends a hang, a crash
// costs one entry); the outcomes go into a shared array the parent prints from.
void runAll(const std::vector<const hs::Def *> &defs, const std::vector<Config> &cfgs, int jobs,
            std::vector<Outcome> &out) {
  const size_t nTasks = defs.size() * cfgs.size();
  const size_t bytes = sizeof(std::atomic<int>) + nTasks * sizeof(Outcome);
  void *mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    std::perror("mmap");
    std::exit(1);
  }
  auto *next = new (mem) std::atomic<int>(0);
  auto *res = reinterpret_cast<Outcome *>(static_cast<char *>(mem) + sizeof(std::atomic<int>));
  for (size_t t = 0; t < nTasks; t++) new (&res[t]) Outcome();
  std::fflush(stdout);
  std::vector<pid_t> workers;
  for (int w = 0; w < jobs; w++) {
    pid_t pid = fork();
    if (pid == 0) {
      for (;;) {
        const size_t t = (size_t)next->fetch_add(1);
        if (t >= nTasks) break;
        const hs::Def &d = *defs[t / cfgs.size()];
        const Config &cfg = cfgs[t % cfgs.size()];
        res[t] = benchInChild<Outcome>(2 * S.timeLimit + 10, [] {}, [&] { return solveOne(d, cfg); },
                                       nullptr);
      }
      _exit(0);
    }
    if (pid > 0) workers.push_back(pid);
  }
  for (pid_t pid : workers) waitpid(pid, nullptr, 0);
  out.assign(res, res + nTasks);
  munmap(mem, bytes);
}

// ---- Start-point check -----------------------------------------------------------------------

// Values, gradients and Hessians at the start point must be finite: a NaN there is a coding
// fault of the problem (every problem kept here is defined at its start point). The derivatives
// are also compared with central differences there and near it (of the values for the gradient
// and the Jacobian, of the gradients for the Hessian of f + sum c), which checks the hyper-dual
// arithmetic independently of the problems' coding.
int checkStartPoints(const std::vector<const hs::Def *> &defs, int *badDerivatives) {
  int bad = 0;
  *badDerivatives = 0;
  for (const hs::Def *d : defs) {
    auto p = toProblem(*d);
    const int n = p->n, m = p->m;
    const size_t nJ = p->jacCons.size();
    std::vector<double> c(m + 1), g(n), J(nJ + 1), H(p->hessRows.size());
    std::vector<double> ones(m + 1, 1.0);
    double f;
    int rc = p->fc(p->x0.data(), &f, c.data());
    if (!rc) rc = p->ga(p->x0.data(), g.data(), J.data());
    if (!rc) rc = p->h(p->x0.data(), 1.0, ones.data(), H.data());
    if (rc || (int)p->x0.size() != n || (int)p->xLo.size() != n || (int)p->xUp.size() != n) {
      std::printf("start point check: hs%d does not evaluate to finite numbers\n", d->id);
      bad++;
      continue;
    }
    // Central differences with step 1e-6 max(1, |x_j|), compared relative to max(1, |value|), at
    // the start point and at a point shifted from it by 1-3 % (a start point at 0 or on a
    // symmetry line can hide a wrong second derivative: sin'' = -sin vanishes at 0).
    double errG = 0, errH = 0;
    // A difference of values v at step h carries rounding errors of about eps |v| / h, so the
    // comparison is relative to that scale as well.
    auto rel = [](double a, double b, double v, double h) {
      return std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b), 1e-6 * std::fabs(v) / h});
    };
    std::vector<double> x0 = p->x0;
    for (int shifted = 0; shifted < 2; shifted++) {
      if (shifted) {
        for (int j = 0; j < n; j++) x0[j] = p->x0[j] + 0.01 * (1 + j % 3) * std::max(1.0, std::fabs(p->x0[j]));
        if (p->fc(x0.data(), &f, c.data()) || p->ga(x0.data(), g.data(), J.data()) ||
            p->h(x0.data(), 1.0, ones.data(), H.data()))
          break;  // outside the functions' domain: the start point alone
      }
      std::vector<double> xp = x0, xm = x0, cp(m + 1), cm(m + 1), gp(n), gm(n), Jp(nJ + 1), Jm(nJ + 1);
      for (int j = 0; j < n; j++) {
        const double h = 1e-6 * std::max(1.0, std::fabs(x0[j]));
        xp[j] = x0[j] + h, xm[j] = x0[j] - h;
        double fp, fm;
        p->fc(xp.data(), &fp, cp.data());
        p->fc(xm.data(), &fm, cm.data());
        p->ga(xp.data(), gp.data(), Jp.data());
        p->ga(xm.data(), gm.data(), Jm.data());
        xp[j] = xm[j] = x0[j];
        errG = std::max(errG, rel(g[j], (fp - fm) / (2 * h), fp, h));
        for (int i = 0; i < m; i++)
          errG = std::max(errG, rel(J[(size_t)i * n + j], (cp[i] - cm[i]) / (2 * h), cp[i], h));
        // Column j of the Hessian of f + sum c: the difference of the gradients of f + sum c.
        for (size_t e = 0; e < H.size(); e++) {
          const int r = p->hessRows[e], col = p->hessCols[e];
          if (col != j) continue;
          double dp = gp[r], dm = gm[r], size = std::fabs(gp[r]);
          for (int i = 0; i < m; i++) {
            dp += Jp[(size_t)i * n + r], dm += Jm[(size_t)i * n + r];
            size += std::fabs(Jp[(size_t)i * n + r]);
          }
          errH = std::max(errH, rel(H[e], (dp - dm) / (2 * h), size, h));
        }
      }
    }
    if (errG > 1e-5 || errH > 1e-5) {
      std::printf("start point check: hs%d derivatives differ from central differences by %.1e "
                  "(first) and %.1e (second), relative\n",
                  d->id, errG, errH);
      (*badDerivatives)++;
    }
  }
  return bad;
}

}  // namespace

int main(int argc, char **argv) {
  benchPinOneThread(argv);
  std::string algorithms, hessopts, problems;
  int jobs = 3;
  bool ipopt = true;
  for (int a = 1; a < argc; a++) {
    if (!strcmp(argv[a], "--no-ipopt")) {
      ipopt = false;
      continue;
    }
    if (a + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value\n", argv[a]);
      return 2;
    }
    if (!strcmp(argv[a], "--algorithm")) algorithms = argv[++a];
    else if (!strcmp(argv[a], "--hessopt")) hessopts = argv[++a];
    else if (!strcmp(argv[a], "--problems")) problems = argv[++a];
    else if (!strcmp(argv[a], "--jobs")) jobs = std::max(1, std::atoi(argv[++a]));
    else if (!strcmp(argv[a], "--time-limit")) S.timeLimit = std::atof(argv[++a]);
    else if (!strcmp(argv[a], "--kkt-tol")) S.kktTol = std::atof(argv[++a]);
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[a]);
      return 2;
    }
  }
  std::vector<Config> cfgs;
  if (algorithms.empty() && hessopts.empty()) {
    for (const char *alg : {"active", "sqp"})
      for (const char *h : {"bfgs", "lbfgs"}) cfgs.push_back({VORPEX, alg, h});
    cfgs.push_back({VORPEX, "direct", "exact"});
  } else {
    if (algorithms.empty()) algorithms = "active,sqp";
    if (hessopts.empty()) hessopts = "bfgs,lbfgs";
    for (const std::string &alg : benchSplitList(algorithms))
      for (const std::string &h : benchSplitList(hessopts)) {
        if (hessoptCode(h) < 0) {
          std::fprintf(stderr, "unknown hessopt %s\n", h.c_str());
          return 2;
        }
        cfgs.push_back({VORPEX, alg, h});
      }
  }
#ifdef VPR_HS_IPOPT
  if (ipopt) {
    cfgs.push_back({IPOPT, "", "lbfgs"});
    cfgs.push_back({IPOPT, "", "exact"});
  }
#else
  (void)ipopt;
#endif

  std::vector<const hs::Def *> defs;
  if (problems.empty()) {
    for (const hs::Def &d : hs::all()) defs.push_back(&d);
    std::sort(defs.begin(), defs.end(), [](const hs::Def *a, const hs::Def *b) { return a->id < b->id; });
  } else {
    for (const std::string &s : benchSplitList(problems)) {
      const int id = std::atoi(s.c_str() + (s.rfind("hs", 0) == 0 ? 2 : 0));
      const hs::Def *found = nullptr;
      for (const hs::Def &d : hs::all())
        if (d.id == id) found = &d;
      if (!found) {
        std::fprintf(stderr, "hs%s is not in the suite\n", s.c_str());
        return 2;
      }
      defs.push_back(found);
    }
  }
  std::printf("Hock-Schittkowski problems: %zu of the %zu coded; %zu configurations, %d jobs, time "
              "limit %.0f s per solve; ok: |f - f*| <= max(1e-5 |f*|, 1e-6), or KKT error <= %.0e "
              "and f not above f* by more\n",
              defs.size(), hs::all().size(), cfgs.size(), jobs, S.timeLimit, S.kktTol);
  std::printf("left out of the collection's 1-119: %s\n", hs::leftOut());
  int badDerivatives = 0;
  const int badStarts = checkStartPoints(defs, &badDerivatives);
  std::printf("start point check: %d of %zu problems do not evaluate to finite values there, %d "
              "have derivatives that differ from central differences by more than 1e-5\n",
              badStarts, defs.size(), badDerivatives);

  std::vector<Outcome> out;
  runAll(defs, cfgs, jobs, out);

  // One line per problem: code/iterations/verdict per configuration.
  const int w = 24;
  std::printf("\n%-6s %3s %3s %16s", "prob", "n", "m", "f*");
  for (const Config &c : cfgs) std::printf(" | %-*s", w, c.label().c_str());
  std::printf("\n");
  for (size_t i = 0; i < defs.size(); i++) {
    std::printf("hs%-4d %3d %3d %16.9g", defs[i]->id, defs[i]->n, defs[i]->m(), defs[i]->fopt);
    for (size_t k = 0; k < cfgs.size(); k++) {
      const Outcome &o = out[i * cfgs.size() + k];
      char cell[64];
      if (o.ran) std::snprintf(cell, sizeof cell, "%d/%d/%s", o.status, o.iters, verdict(o, defs[i]->fopt));
      else std::snprintf(cell, sizeof cell, "sig%d/-/%s", o.signal, verdict(o, defs[i]->fopt));
      std::printf(" | %-*s", w, cell);
    }
    std::printf("\n");
  }

  // The entries that are not ok, with the objective and the KKT error.
  std::printf("\nentries not ok (objective recomputed at the returned point, KKT error measured "
              "here):\n");
  for (size_t i = 0; i < defs.size(); i++)
    for (size_t k = 0; k < cfgs.size(); k++) {
      const Outcome &o = out[i * cfgs.size() + k];
      const char *v = verdict(o, defs[i]->fopt);
      if (!strcmp(v, "ok")) continue;
      const double fLoc = hs::knownLocalMin(defs[i]->id);
      const bool atLocal = std::isfinite(fLoc) && std::fabs(o.obj - fLoc) <= 1e-5 * std::fabs(fLoc);
      std::printf("  hs%-4d %-14s %-11s code %5d  it %5d  f %17.10g (f* %.10g)  kkt %.1e  "
                  "infeas %.1e%s\n",
                  defs[i]->id, cfgs[k].label().c_str(), v, o.ran ? o.status : -o.signal, o.iters,
                  o.obj, defs[i]->fopt, o.kkt, o.feas, atLocal ? "  (a known local minimum)" : "");
    }

  std::printf("\nsummary over %zu problems:\n", defs.size());
  for (size_t k = 0; k < cfgs.size(); k++) {
    int code0 = 0, ok = 0, worse = 0, nokkt = 0;
    std::string fails, worseList;
    for (size_t i = 0; i < defs.size(); i++) {
      const Outcome &o = out[i * cfgs.size() + k];
      const char *v = verdict(o, defs[i]->fopt);
      code0 += o.ran && o.status == 0;
      ok += !strcmp(v, "ok");
      nokkt += !strcmp(v, "code0-nokkt");
      if (!strcmp(v, "code0-worse")) {
        worse++;
        worseList += " " + std::to_string(defs[i]->id);
      }
      if (isFail(v))
        fails += " " + std::to_string(defs[i]->id) + "(" +
                 (o.ran ? std::to_string(o.status) : std::string(v)) + ")";
    }
    std::printf("  %-14s code 0: %3d  ok: %3d  code0-worse: %3d  code0-nokkt: %2d  failures: %2d\n",
                cfgs[k].label().c_str(), code0, ok, worse, nokkt,
                (int)defs.size() - code0);
    std::printf("  %-14s   code0-worse:%s\n", "", worseList.empty() ? " none" : worseList.c_str());
    std::printf("  %-14s   failures:%s\n", "", fails.empty() ? " none" : fails.c_str());
  }
  return 0;
}
