// Vorpex's interior point against Clp on public LP test problems (fixed-format MPS files with
// their published optima, ../shared/lp/ beside the repository; see its README).
//
// Each file is read once with Clp's MPS reader; the same data (columns, rows, bounds, costs) go
// to Vorpex through the classic interface (linear objective and constraints, exact first
// derivatives, default options) and to Clp (Clp_loadProblem, then Clp_initialSolve). Printed per
// problem: return code, objective and its relative difference to the published optimum for
// both, iterations for both, wall time of the solve call alone (median of alternating repeats
// with min-max) and the ratio Vorpex / Clp.
//
//   bench_lp_interior [--dir DIR] [--reps R] [--maxtime S] [--opt NAME=VALUE]... [--x0 zero]
//                     [PROBLEM...]
// --dir: folder of the .mps.gz files (default ../shared/lp beside the source tree);
// --reps: repeats per side for problems whose first Vorpex solve takes under 2 s (default 5;
// slower problems get 3, those over 30 s one); --maxtime: Vorpex's wall-time limit per solve
// (maxtime_real, default 600 s); --opt: a Vorpex option by name (repeatable), e.g.
// --opt bar_murule=monotone; --x0 zero: Vorpex starts from x = 0 instead of computing its own
// start point. PROBLEM names (e.g. scrs8) pick problems; default all six.
//
// After the table line of each problem a second line gives Vorpex's own final feasibility and
// optimality errors and, measured here on the LP as read, the returned point's dual residual
// max |c + A^T y + z|, its largest complementarity product |s * multiplier| (s the distance to
// the nearer finite bound), the sum of those products (the duality gap that separates the
// objective from the optimum), the three-way measure min(|s*l|, s, |l|) of the stop test and
// the largest cost.
#include <Clp_C_Interface.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorpex.h"

#ifndef VPR_SOURCE_DIR
#define VPR_SOURCE_DIR "."
#endif

namespace {

struct LpProblem {
  std::string name;
  double optimum = 0;
  int n = 0, m = 0;
  std::vector<double> cost, xLo, xUp, cLo, cUp;
  // Column-wise matrix and the same entries as (row, column) triplets.
  std::vector<int> colStart, rowIndex;
  std::vector<double> value;
  std::vector<int> jacCons, jacVars;
};

struct Known {
  const char *name;
  double optimum;
};
const Known kProblems[] = {
    {"dfl001", 1.1266396047e+07},  {"greenbea", -7.2555248130e+07},
    {"pilotnov", -4.4972761882e+03}, {"fffff800", 5.5567956482e+05},
    {"modszk1", 3.2061972906e+02}, {"scrs8", 9.0429695380e+02},
};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double clampInf(double v) {
  if (v >= VPR_INFBOUND) return VPR_INFBOUND;
  if (v <= -VPR_INFBOUND) return -VPR_INFBOUND;
  return v;
}

// Reads the file with Clp's reader (gzip is read by the library itself).
bool readLp(const std::string &path, LpProblem &p) {
  Clp_Simplex *model = Clp_newModel();
  Clp_setLogLevel(model, 0);
  if (Clp_readMps(model, path.c_str(), 0, 0) != 0) {
    Clp_deleteModel(model);
    return false;
  }
  p.n = Clp_numberColumns(model);
  p.m = Clp_numberRows(model);
  const double sense = Clp_getObjSense(model);  // 1 minimize
  const double *obj = Clp_getObjCoefficients(model);
  p.cost.assign(obj, obj + p.n);
  for (double &c : p.cost) c *= sense;
  const double *cl = Clp_getColLower(model), *cu = Clp_getColUpper(model);
  const double *rl = Clp_getRowLower(model), *ru = Clp_getRowUpper(model);
  for (int j = 0; j < p.n; j++) {
    p.xLo.push_back(clampInf(cl[j]));
    p.xUp.push_back(clampInf(cu[j]));
  }
  for (int i = 0; i < p.m; i++) {
    p.cLo.push_back(clampInf(rl[i]));
    p.cUp.push_back(clampInf(ru[i]));
  }
  const CoinBigIndex *start = Clp_getVectorStarts(model);
  const int *len = Clp_getVectorLengths(model);
  const int *idx = Clp_getIndices(model);
  const double *el = Clp_getElements(model);
  p.colStart.push_back(0);
  for (int j = 0; j < p.n; j++) {
    for (CoinBigIndex k = start[j]; k < start[j] + len[j]; k++) {
      if (el[k] == 0.0) continue;
      p.rowIndex.push_back(idx[k]);
      p.value.push_back(el[k]);
      p.jacCons.push_back(idx[k]);
      p.jacVars.push_back(j);
    }
    p.colStart.push_back((int)p.rowIndex.size());
  }
  Clp_deleteModel(model);
  return true;
}

// ---- Vorpex ---------------------------------------------------------------------------------

int lpFc(const int, const int n, const int m, const int, const int, const double *const x,
         const double *const, double *const obj, double *const c, double *const, double *const,
         double *const, double *const, void *up) {
  const LpProblem &p = *static_cast<const LpProblem *>(up);
  double f = 0;
  for (int i = 0; i < m; i++) c[i] = 0;
  for (int j = 0; j < n; j++) {
    f += p.cost[j] * x[j];
    for (int k = p.colStart[j]; k < p.colStart[j + 1]; k++) c[p.rowIndex[k]] += p.value[k] * x[j];
  }
  *obj = f;
  return 0;
}

int lpGa(const int, const int n, const int, const int, const int, const double *const,
         const double *const, double *const, double *const, double *const objGrad,
         double *const jac, double *const, double *const, void *up) {
  const LpProblem &p = *static_cast<const LpProblem *>(up);
  for (int j = 0; j < n; j++) objGrad[j] = p.cost[j];
  std::copy(p.value.begin(), p.value.end(), jac);  // same order as the pattern
  return 0;
}

// The Hessian of an LP is empty (nnzH 0); the routine is registered so that the default exact
// Hessian needs no approximation.
int lpH(const int, const int, const int, const int, const int, const double *const,
        const double *const, double *const, double *const, double *const, double *const,
        double *const, double *const, void *) {
  return 0;
}

struct Outcome {
  int rc = 0;
  double obj = NAN;
  int iters = 0;
  double seconds = 0;
  double absFeas = NAN, absOpt = NAN;
  double dualRes = NAN, compMax = NAN, gap = NAN;  // measured here on the returned point
  double compMin3 = NAN, gradMax = NAN;
};

// KKT measures of the returned point on the LP itself: largest |c + A^T y + z| (y the row, z
// the bound multipliers), largest complementarity product |slack * multiplier| over rows and
// bounds (slack to the nearer finite bound) and the sum of those products (the duality gap of
// an LP when the point is feasible and the residual vanishes).
void kktMeasures(const LpProblem &p, const std::vector<double> &x, const std::vector<double> &lam,
                 Outcome &o) {
  std::vector<double> r(p.cost), ax((size_t)p.m, 0.0);
  for (int j = 0; j < p.n; j++)
    for (int k = p.colStart[j]; k < p.colStart[j + 1]; k++) {
      r[j] += p.value[k] * lam[p.rowIndex[k]];
      ax[p.rowIndex[k]] += p.value[k] * x[j];
    }
  o.dualRes = o.compMax = o.gap = o.compMin3 = o.gradMax = 0;
  for (double c : p.cost) o.gradMax = std::max(o.gradMax, std::fabs(c));
  auto comp = [&](double v, double lo, double up, double l) {
    if (lo == up) return;
    double s = INFINITY;
    if (lo > -VPR_INFBOUND) s = std::min(s, std::fabs(v - lo));
    if (up < VPR_INFBOUND) s = std::min(s, std::fabs(up - v));
    if (!std::isfinite(s)) s = 1.0;  // free: the multiplier itself must vanish
    o.compMax = std::max(o.compMax, std::fabs(s * l));
    o.compMin3 = std::max(o.compMin3, std::min({std::fabs(s * l), s, std::fabs(l)}));
    o.gap += std::fabs(s * l);
  };
  for (int i = 0; i < p.m; i++) comp(ax[i], p.cLo[i], p.cUp[i], lam[i]);
  for (int j = 0; j < p.n; j++) {
    r[j] += lam[p.m + j];
    o.dualRes = std::max(o.dualRes, std::fabs(r[j]));
    comp(x[j], p.xLo[j], p.xUp[j], lam[p.m + j]);
  }
}

bool gZeroStart = false;  // --x0 zero: start from x = 0 instead of the solver's own start

Outcome solveVorpex(const LpProblem &p, double maxTime, const std::vector<std::string> &opts) {
  Outcome o;
  VPR_context *ctx = VPR_new();
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_double_param(ctx, VPR_PARAM_MAXTIME_REAL, maxTime);
  for (const std::string &s : opts) {
    const size_t eq = s.find('=');
    if (eq == std::string::npos ||
        VPR_set_char_param_by_name(ctx, s.substr(0, eq).c_str(), s.substr(eq + 1).c_str()) != 0)
      fprintf(stderr, "option %s not set\n", s.c_str());
  }
  std::vector<int> cType((size_t)p.m, VPR_CONTYPE_LINEAR);
  std::vector<double> x0((size_t)p.n, 0.0);
  int rc = VPR_init_problem(ctx, p.n, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_LINEAR, p.xLo.data(),
                            p.xUp.data(), p.m, cType.data(), p.cLo.data(), p.cUp.data(),
                            (int)p.jacCons.size(), p.jacVars.data(), p.jacCons.data(), 0, nullptr,
                            nullptr, gZeroStart ? x0.data() : nullptr, nullptr);
  rc = rc ? rc : VPR_set_func_callback(ctx, lpFc);
  rc = rc ? rc : VPR_set_grad_callback(ctx, lpGa);
  rc = rc ? rc : VPR_set_hess_callback(ctx, lpH);
  if (rc) {
    fprintf(stderr, "problem definition refused: %d\n", rc);
    o.rc = rc;
    VPR_free(&ctx);
    return o;
  }
  std::vector<double> x((size_t)p.n), lambda((size_t)(p.n + p.m));
  double obj = 0;
  const double t0 = now();
  o.rc = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                   nullptr, const_cast<LpProblem *>(&p));
  o.seconds = now() - t0;
  int status = 0;
  VPR_get_solution(ctx, &status, &o.obj, nullptr, nullptr);
  o.iters = VPR_get_number_iters(ctx);
  o.absFeas = VPR_get_abs_feas_error(ctx);
  o.absOpt = VPR_get_abs_opt_error(ctx);
  if (status == 0 || o.rc == 0 || o.rc <= -100) {
    VPR_get_solution(ctx, &status, &o.obj, x.data(), lambda.data());
    kktMeasures(p, x, lambda, o);
  }
  VPR_free(&ctx);
  return o;
}

// ---- Clp ------------------------------------------------------------------------------------

Outcome solveClp(const LpProblem &p) {
  Outcome o;
  Clp_Simplex *model = Clp_newModel();
  Clp_setLogLevel(model, 0);
  std::vector<CoinBigIndex> start(p.colStart.begin(), p.colStart.end());
  Clp_loadProblem(model, p.n, p.m, start.data(), p.rowIndex.data(), p.value.data(), p.xLo.data(),
                  p.xUp.data(), p.cost.data(), p.cLo.data(), p.cUp.data());
  const double t0 = now();
  Clp_initialSolve(model);
  o.seconds = now() - t0;
  o.rc = Clp_status(model);
  o.obj = Clp_objectiveValue(model);
  o.iters = Clp_getIterationCount(model);
  Clp_deleteModel(model);
  return o;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double relErr(double v, double opt) { return std::fabs(v - opt) / std::max(1.0, std::fabs(opt)); }

}  // namespace

int main(int argc, char **argv) {
  std::string dir = std::string(VPR_SOURCE_DIR) + "/../shared/lp";
  int reps = 5;
  double maxTime = 600;
  std::vector<std::string> opts, pick;
  for (int a = 1; a < argc; a++) {
    if (!strcmp(argv[a], "--dir") && a + 1 < argc) dir = argv[++a];
    else if (!strcmp(argv[a], "--reps") && a + 1 < argc) reps = std::max(1, atoi(argv[++a]));
    else if (!strcmp(argv[a], "--maxtime") && a + 1 < argc) maxTime = atof(argv[++a]);
    else if (!strcmp(argv[a], "--opt") && a + 1 < argc) opts.push_back(argv[++a]);
    else if (!strcmp(argv[a], "--x0") && a + 1 < argc) gZeroStart = !strcmp(argv[++a], "zero");
    else pick.push_back(argv[a]);
  }
  printf("%-9s %5s %6s | %4s %16s %9s %6s | %3s %16s %9s %6s | %-22s %-22s %7s\n", "problem",
         "rows", "cols", "rc", "Vorpex obj", "rel.err", "iters", "st", "Clp obj", "rel.err",
         "iters", "Vorpex s med [min-max]", "Clp s med [min-max]", "ratio");
  int bad = 0;
  for (const Known &k : kProblems) {
    if (!pick.empty() && std::find(pick.begin(), pick.end(), k.name) == pick.end()) continue;
    LpProblem p;
    p.name = k.name;
    p.optimum = k.optimum;
    if (!readLp(dir + "/" + k.name + ".mps.gz", p)) {
      printf("%-9s cannot read %s/%s.mps.gz\n", k.name, dir.c_str(), k.name);
      bad++;
      continue;
    }
    // First pair decides how many repeats this problem gets; sides alternate which goes first.
    std::vector<double> tv, tc;
    Outcome ov = solveVorpex(p, maxTime, opts), oc = solveClp(p);
    tv.push_back(ov.seconds);
    tc.push_back(oc.seconds);
    const int r = ov.seconds > 30 ? 1 : ov.seconds > 2 ? std::min(reps, 3) : reps;
    for (int s = 1; s < r; s++) {
      Outcome a, b;
      if (s % 2) {
        b = solveClp(p);
        a = solveVorpex(p, maxTime, opts);
      } else {
        a = solveVorpex(p, maxTime, opts);
        b = solveClp(p);
      }
      // Every repeat must give the same answer as the first.
      if (a.rc != ov.rc || a.iters != ov.iters || b.rc != oc.rc) {
        printf("%-9s repeat differs: Vorpex rc %d iters %d, Clp status %d\n", k.name, a.rc,
               a.iters, b.rc);
        bad++;
      }
      tv.push_back(a.seconds);
      tc.push_back(b.seconds);
    }
    char sv[64], sc[64];
    snprintf(sv, sizeof sv, "%.3g [%.3g-%.3g]", median(tv), *std::min_element(tv.begin(), tv.end()),
             *std::max_element(tv.begin(), tv.end()));
    snprintf(sc, sizeof sc, "%.3g [%.3g-%.3g]", median(tc), *std::min_element(tc.begin(), tc.end()),
             *std::max_element(tc.begin(), tc.end()));
    printf("%-9s %5d %6d | %4d %16.9e %9.2e %6d | %3d %16.9e %9.2e %6d | %-22s %-22s %7.1f\n",
           k.name, p.m, p.n, ov.rc, ov.obj, relErr(ov.obj, k.optimum), ov.iters, oc.rc, oc.obj,
           relErr(oc.obj, k.optimum), oc.iters, sv, sc, median(tv) / median(tc));
    printf("%-9s Vorpex: feas.err %.2e, opt.err %.2e; measured here: dual res. %.2e, "
           "largest |s*lambda| %.2e, sum %.2e, min(|s*l|,s,|l|) %.2e, max|cost| %.2e (%d repeats)\n",
           "", ov.absFeas, ov.absOpt, ov.dualRes, ov.compMax, ov.gap, ov.compMin3, ov.gradMax, r);
    fflush(stdout);
    if (oc.rc != 0 || relErr(oc.obj, k.optimum) > 1e-6) bad++;
  }
  return bad ? 1 : 0;
}
