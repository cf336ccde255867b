// The LP layer of the active-set method against Clp alone, at 10^3 and 10^4 rows.
//
// (a) Warm start against full reload: a sequence of elastic LP subproblems as consecutive
//     active-set iterations produce them (accepted steps move the point, the sides and the
//     Jacobian values: update mode 3; rejected steps shrink the box: mode 1; steering re-solves
//     raise the penalty: mode 2) is solved through LPinitialize/LPsolve/clpdriver twice: once
//     on a context that keeps its Clp model (modes 1-3 as the dispatch chooses them) and once
//     on a context that reloads every LP (mode 0). Per update mode: the summed time of its LPs.
// (b) clpdriver (mode 0) against Clp alone through its C interface (Clp_loadProblem, the same
//     limits and tolerances, Clp_initialDualSolve as clpdriver uses for a load) on the same LP
//     data: generated sparse transportation-like and random feasible bounded LPs, and MPS files
//     dumped by the layer during (a) read back with Clp_readMps. The difference is the layer's
//     overhead (cleaning of tiny entries, start conversion, settings, read-back of solution and
//     basis); the target is at most 20 % of Clp's own time at 10^4 rows.
//
// Every figure is printed only after both sides' objectives agree to 1e-9 relative with equal
// status. The sides alternate which goes first; each figure is the median over repetitions with
// [min-max].
#include <Clp_C_Interface.h>
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "activeset/activeset.h"
#include "context/context.h"
#include "context/runtime.h"
#include "lp/clp_backend.h"
#include "lp/lp_data.h"
#include "lp/lp_layer.h"
#include "lp/lp_solve.h"
#include "vorpex.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool agree(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

struct Stat {
  double med, lo, hi;
};
Stat stat(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}
void printStat(const Stat &s) { printf("%9.4f [%7.4f-%7.4f]", s.med, s.lo, s.hi); }

template <class T>
void put(VPR_context *ctx, T **slot, const std::vector<T> &v, size_t len) {
  vpr_malloc_typed(ctx, slot, std::max<size_t>(len, 1));
  std::fill(*slot, *slot + std::max<size_t>(len, 1), T());
  std::copy(v.begin(), v.end(), *slot);
}

// ---------------------------------------------------------------------------------------------
// (a) A row form of n variables and `rows` rows (the first numEq equalities), a sparse Jacobian
// with a fixed pattern, and the changes of consecutive iterations.

struct RowForm {
  int n, rows, numEq;
  std::vector<int> jacRow, jacCol;  // 1-based, by columns
  std::vector<int> colCount;
  std::vector<double> jac, x, c, grad, lo, up;
};

RowForm makeRowForm(int rows, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  RowForm f;
  f.rows = rows;
  f.n = rows;
  f.numEq = rows / 4;
  const int perCol = 3;
  for (int j = 0; j < f.n; j++) {
    std::vector<int> r{j % rows};
    while (static_cast<int>(r.size()) < perCol) {
      const int i = static_cast<int>(rng() % rows);
      if (std::find(r.begin(), r.end(), i) == r.end()) r.push_back(i);
    }
    std::sort(r.begin(), r.end());
    for (int i : r) {
      f.jacRow.push_back(i + 1);
      f.jacCol.push_back(j + 1);
      f.jac.push_back(u(rng));
    }
    f.colCount.push_back(perCol);
  }
  for (int j = 0; j < f.n; j++) {
    f.x.push_back(0.5 * u(rng));
    f.grad.push_back(u(rng));
    f.lo.push_back(-5.0);
    f.up.push_back(5.0);
  }
  for (int i = 0; i < rows; i++) f.c.push_back(u(rng));
  return f;
}

// A context holding the row form, with the LP arrays of the elastic layout of mode 1.
struct Scene {
  VPR_context *ctx = VPR_new();
  ActiveSetData &as = ctx->ps.as;
  explicit Scene(const RowForm &f) {
    ctx->opt.outlev = 0;
    ctx->opt.act_lpsolver = 1;
    TransformData &t = ctx->tr;
    t.nInternal = f.n;
    t.numEqCons = f.numEq;
    const int n = f.n, rows = f.rows;
    put(ctx, &t.xLoInternal, f.lo, n);
    put(ctx, &t.xUpInternal, f.up, n);
    put(ctx, &t.xBndTypeInternal, std::vector<int>(n, 3), n);
    put(ctx, &t.cTypeInternal, std::vector<int>(rows, 0), rows);
    put(ctx, &t.objGradInternal, f.grad, n);
    as.slqpNumRows = as.lpNumRows = rows;
    std::vector<int> map(rows);
    for (int i = 0; i < rows; i++) map[i] = i;
    put(ctx, &as.rowConMap, map, rows);
    put(ctx, &as.slqpX, f.x, n);
    put(ctx, &as.slqpC, f.c, rows);
    put(ctx, &as.slqpGrad, f.grad, n);
    as.slqpNnzJ = static_cast<long long>(f.jac.size());
    put(ctx, &as.slqpJacRow, f.jacRow, f.jac.size());
    put(ctx, &as.slqpJacCol, f.jacCol, f.jac.size());
    put(ctx, &as.slqpJac, f.jac, f.jac.size());
    put(ctx, &as.jacColCount, f.colCount, n);
    const size_t maxCols = n + 2 * rows + 1, maxNnz = f.jac.size() + 2 * rows;
    put<double>(ctx, &as.lpObj, {}, maxCols);
    put<double>(ctx, &as.lpColLower, {}, maxCols);
    put<double>(ctx, &as.lpColUpper, {}, maxCols);
    put<int32_t>(ctx, &as.lpIndexWork3, {}, maxCols);
    put<long long>(ctx, &as.lpColStart, {}, maxCols + 1);
    put<long long>(ctx, &as.lpColEnd, {}, maxCols);
    put<int32_t>(ctx, &as.lpRowIndex, {}, maxNnz);
    put<int32_t>(ctx, &as.lpIndexWork2, {}, maxNnz);
    put<double>(ctx, &as.lpValues, {}, maxNnz);
    put<double>(ctx, &as.lpRhs, {}, rows);
    put<double>(ctx, &as.lpRowUpper, {}, rows);
    put<int32_t>(ctx, &as.lpBasisStatus, {}, maxCols + rows);
    put<double>(ctx, &as.dLP, {}, maxCols + rows + 1);
    put<double>(ctx, &as.lpRowDuals, {}, rows + 1);
    put<double>(ctx, &as.lpReducedCosts, {}, maxCols + rows + 1);
    put<double>(ctx, &as.cLin, {}, rows + 1);
    ctx->penaltyParam = 10.0;
    LPsetJacStructure(ctx, 1);
    as.clpModel = lpClpNewModel();
    as.lpReloadNeeded = 1;
  }
  ~Scene() {
    lpReleaseModels(ctx);
    VPR_free(&ctx);
  }
};

// One event of the iteration sequence.
enum Event { kAccept, kReject, kSteer };

// Applies the event's data change (the same on every context) and solves the LP. Returns the
// seconds of the solve (LPinitialize and LPsolve); the update mode used is in lp.lpUpdateMode.
double runEvent(Scene &s, Event e, unsigned step, bool reload, double scale) {
  ActiveSetData &as = s.as;
  std::mt19937 rng(1000 + step);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = s.ctx->tr.nInternal;
  const double t0 = now();
  if (e == kAccept || e == kReject) {
    if (e == kAccept) {
      // The point moves: new sides, gradient and Jacobian values; the box grows again.
      for (int j = 0; j < n; j++) as.slqpX[j] += scale * 0.05 * u(rng);
      for (int i = 0; i < as.slqpNumRows; i++)
        as.slqpC[i] = (1.0 - 0.1 * scale) * as.slqpC[i] + 0.1 * scale * u(rng);
      for (int j = 0; j < n; j++) as.slqpGrad[j] += scale * 0.1 * u(rng);
      for (long long k = 0; k < as.slqpNnzJ; k++) as.slqpJac[k] *= 1.0 + scale * 0.05 * u(rng);
      as.deltaLP = 1.0;
      as.stepAccepted = 1;
    } else {
      as.deltaLP *= 0.5;
      as.stepAccepted = 0;
    }
    LPinitialize(s.ctx);
    as.lpSteerSolves = 1;
  } else {
    // Steering re-solve of the same iteration with a larger penalty: objective only.
    s.ctx->penaltyParam *= 4.0;
    as.lpSteerSolves = 2;
  }
  if (reload) as.lpReloadNeeded = 1;
  const int rc = vpr_guard(s.ctx, [&] { return LPsolve(s.ctx); });
  const double t = now() - t0;
  if (rc != 0) {
    fprintf(stderr, "LPsolve failed (%d)\n", rc);
    exit(1);
  }
  return t;
}

const std::vector<Event> kSequence = {kAccept, kSteer, kReject, kReject, kAccept, kSteer,
                                      kAccept, kReject, kSteer,  kAccept, kReject, kAccept};

// scale: size of the changes of an accepted step (1: early iterations; 0.1: the point, sides,
// gradient and Jacobian move ten times less, as late iterations near a solution do).
void warmAgainstReload(int rows, int reps, double scale, const char *dumpDir) {
  const RowForm f = makeRowForm(rows, 7u + rows);
  // A first pass on a warm context that dumps every LP it solves (for part b).
  if (dumpDir) {
    Scene d(f);
    vpr_strdup(d.ctx, &d.ctx->opt.outdir, dumpDir);
    d.ctx->opt.act_lpdumpmps = 1;
    for (size_t k = 0; k < kSequence.size(); k++) runEvent(d, kSequence[k], k, false, scale);
  }
  const size_t L = kSequence.size();
  std::vector<std::vector<double>> tw(L), tc(L);
  std::vector<int> modes(L);
  std::vector<double> objW(L), objC(L);
  long long itW = 0, itC = 0;
  std::vector<int> itersW(L), itersC(L);
  for (int r = 0; r < reps; r++) {
    Scene warm(f), cold(f);
    for (size_t k = 0; k < L; k++) {
      // Alternate the side that goes first, per LP and per repetition.
      const bool warmFirst = ((k + r) % 2) == 0;
      for (int side = 0; side < 2; side++) {
        const bool isWarm = (side == 0) == warmFirst;
        Scene &s = isWarm ? warm : cold;
        const long long it0 = s.ctx->ps.lp.numLPIters;
        const double t = runEvent(s, kSequence[k], static_cast<unsigned>(k), !isWarm, scale);
        const int its = static_cast<int>(s.ctx->ps.lp.numLPIters - it0);
        (isWarm ? tw : tc)[k].push_back(t);
        if (isWarm) {
          modes[k] = s.ctx->ps.lp.lpUpdateMode;
          if (k > 0 && modes[k] == 0) {
            fprintf(stderr, "warm side reloaded at LP %zu\n", k);
            exit(1);
          }
          if (r == 0) itW += its, itersW[k] = its;
        } else {
          if (s.ctx->ps.lp.lpUpdateMode != 0) {
            fprintf(stderr, "cold side did not reload at LP %zu\n", k);
            exit(1);
          }
          if (r == 0) itC += its, itersC[k] = its;
        }
        (isWarm ? objW : objC)[k] = s.ctx->ps.lp.lpObjValue;
        if (s.as.lpStatusAS != 0) {
          fprintf(stderr, "LP %zu not optimal (status %d)\n", k, s.as.lpStatusAS);
          exit(1);
        }
      }
      if (!agree(objW[k], objC[k])) {
        fprintf(stderr, "LP %zu: warm objective %.17g, reload %.17g\n", k, objW[k], objC[k]);
        exit(1);
      }
    }
  }
  printf("rows %5d  cols %5d  step changes x%g  (%zu LPs: modes", rows,
         f.n + 2 * f.numEq + (rows - f.numEq), scale, L);
  for (int m : modes) printf(" %d", m);
  printf(")  simplex iterations of one pass: warm %lld, reload %lld\n", itW, itC);
  static const char *const kEventName[] = {"accepted step", "rejected step", "steering"};
  for (size_t k = 0; k < L; k++) {
    const Stat a = stat(tw[k]), b = stat(tc[k]);
    printf("  LP %2zu %-13s mode %d  warm ", k + 1, kEventName[kSequence[k]], modes[k]);
    printStat(a);
    printf(" %6d it  reload ", itersW[k]);
    printStat(b);
    printf(" %6d it  reload/warm %6.2f\n", itersC[k], b.med / a.med);
  }
  for (int mode = 0; mode <= 3; mode++) {
    std::vector<double> sw(reps, 0.0), sc(reps, 0.0);
    int count = 0;
    for (size_t k = 0; k < L; k++) {
      if (modes[k] != mode) continue;
      count++;
      for (int r = 0; r < reps; r++) sw[r] += tw[k][r], sc[r] += tc[k][r];
    }
    if (!count) continue;
    const Stat a = stat(sw), b = stat(sc);
    printf("  mode %d (%2d LPs)  warm ", mode, count);
    printStat(a);
    printf("  reload ");
    printStat(b);
    printf("  reload/warm %6.2f\n", b.med / a.med);
  }
  std::vector<double> sw(reps, 0.0), sc(reps, 0.0);
  for (size_t k = 0; k < L; k++)
    for (int r = 0; r < reps; r++) sw[r] += tw[k][r], sc[r] += tc[k][r];
  const Stat a = stat(sw), b = stat(sc);
  printf("  all   (%2zu LPs)  warm ", L);
  printStat(a);
  printf("  reload ");
  printStat(b);
  printf("  reload/warm %6.2f\n", b.med / a.med);
}

// ---------------------------------------------------------------------------------------------
// (b) One LP in the layer's form: column-major, 0-based, row sides rowLo <= A x <= rowUp.

struct Lp {
  std::string name;
  int cols = 0, rows = 0;
  std::vector<double> obj, colLo, colUp, rowLo, rowUp, values;
  std::vector<long long> start;
  std::vector<int32_t> index;
};

// Sparse transportation-like LP: s supplies, d demands (rows = s + d), each supply ships to k
// demands; demand rows are equalities met by a known flow, supply rows cap it with 20 % spare.
Lp transport(int rows, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int d = rows / 2, s = rows - d, k = 5;
  Lp lp;
  lp.name = "transport " + std::to_string(rows);
  lp.rows = rows;
  std::vector<double> demand(d, 0.0), supply(s, 0.0);
  lp.start.push_back(0);
  for (int i = 0; i < s; i++) {
    std::vector<int> to{i % d};
    while (static_cast<int>(to.size()) < k) {
      const int j = static_cast<int>(rng() % d);
      if (std::find(to.begin(), to.end(), j) == to.end()) to.push_back(j);
    }
    for (int j : to) {
      const double flow = 10.0 * u(rng);
      demand[j] += flow;
      supply[i] += flow;
      // Column x_ij: demand row j (+1), supply row d + i (-1, as a >= row).
      lp.index.push_back(j);
      lp.values.push_back(1.0);
      lp.index.push_back(d + i);
      lp.values.push_back(-1.0);
      lp.start.push_back(static_cast<long long>(lp.index.size()));
      lp.obj.push_back(1.0 + 9.0 * u(rng));
      lp.colLo.push_back(0.0);
      lp.colUp.push_back(DBL_MAX);
    }
  }
  lp.cols = static_cast<int>(lp.obj.size());
  for (int j = 0; j < d; j++) lp.rowLo.push_back(demand[j]), lp.rowUp.push_back(demand[j]);
  for (int i = 0; i < s; i++) lp.rowLo.push_back(-1.2 * supply[i]), lp.rowUp.push_back(DBL_MAX);
  return lp;
}

// Sparse random LP, feasible by construction (sides around A x0 for x0 inside the box) and
// bounded by the box [0, 1]: 2 * rows columns with 4 entries each, a quarter of rows equalities.
Lp randomLp(int rows, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Lp lp;
  lp.name = "random " + std::to_string(rows);
  lp.rows = rows;
  lp.cols = 2 * rows;
  std::vector<double> x0(lp.cols), ax(rows, 0.0);
  lp.start.push_back(0);
  for (int j = 0; j < lp.cols; j++) {
    x0[j] = 0.5 + 0.5 * u(rng);
    std::vector<int> r{j % rows};
    while (r.size() < 4) {
      const int i = static_cast<int>(rng() % rows);
      if (std::find(r.begin(), r.end(), i) == r.end()) r.push_back(i);
    }
    std::sort(r.begin(), r.end());
    for (int i : r) {
      const double a = u(rng);
      lp.index.push_back(i);
      lp.values.push_back(a);
      ax[i] += a * x0[j];
    }
    lp.start.push_back(static_cast<long long>(lp.index.size()));
    lp.obj.push_back(u(rng));
    lp.colLo.push_back(0.0);
    lp.colUp.push_back(1.0);
  }
  const int eq = rows / 4;
  for (int i = 0; i < rows; i++) {
    if (i < eq) {
      lp.rowLo.push_back(ax[i]);
      lp.rowUp.push_back(ax[i]);
    } else {
      lp.rowLo.push_back(ax[i] - 0.5 * (1.0 + u(rng)));
      lp.rowUp.push_back(DBL_MAX);
    }
  }
  return lp;
}

// An MPS file read by Clp, in the layer's form.
bool readMps(const std::string &path, Lp &lp) {
  Clp_Simplex *m = Clp_newModel();
  Clp_setLogLevel(m, 0);
  if (Clp_readMps(m, path.c_str(), 0, 0) != 0) {
    Clp_deleteModel(m);
    return false;
  }
  lp.cols = Clp_numberColumns(m);
  lp.rows = Clp_numberRows(m);
  const double sense = Clp_getObjSense(m);
  const double *obj = Clp_getObjCoefficients(m);
  for (int j = 0; j < lp.cols; j++) lp.obj.push_back(sense * obj[j]);
  const double *cl = Clp_getColLower(m), *cu = Clp_getColUpper(m);
  const double *rl = Clp_getRowLower(m), *ru = Clp_getRowUpper(m);
  // The reader's infinity; the layer hands Clp the largest double.
  auto inf = [](double v) { return v >= 1e30 ? DBL_MAX : v <= -1e30 ? -DBL_MAX : v; };
  for (int j = 0; j < lp.cols; j++) lp.colLo.push_back(inf(cl[j])), lp.colUp.push_back(inf(cu[j]));
  for (int i = 0; i < lp.rows; i++) lp.rowLo.push_back(inf(rl[i])), lp.rowUp.push_back(inf(ru[i]));
  const CoinBigIndex *st = Clp_getVectorStarts(m);
  const int *len = Clp_getVectorLengths(m);
  const int *idx = Clp_getIndices(m);
  const double *el = Clp_getElements(m);
  lp.start.push_back(0);
  for (int j = 0; j < lp.cols; j++) {
    for (CoinBigIndex e = st[j]; e < st[j] + len[j]; e++) {
      lp.index.push_back(idx[e]);
      lp.values.push_back(el[e]);
    }
    lp.start.push_back(static_cast<long long>(lp.index.size()));
  }
  Clp_deleteModel(m);
  return true;
}

struct Outcome {
  int status;  // Clp's status (0 optimal, 1 infeasible, 2 unbounded, 3 limit)
  double objective;
  int iterations;
};

// The layer's status coding back to Clp's.
int layerToClpStatus(int s) {
  switch (s) {
    case 0: return 0;
    case 4: return 1;
    case 1: return 2;
    case 2: return 3;
    default: return 4;
  }
}

void clpAgainstLayer(Lp &lp, int reps) {
  VPR_context *ctx = VPR_new();
  ctx->opt.outlev = 0;
  ctx->opt.act_lpsolver = 1;
  ctx->ps.as.clpModel = lpClpNewModel();
  ctx->ps.as.slqpNumRows = lp.rows;
  std::vector<double> x(lp.cols + lp.rows + 1), duals(lp.rows + 1), reduced(lp.cols + lp.rows + 1);
  std::vector<int32_t> basis(lp.cols + lp.rows);
  auto layer = [&]() {
    Outcome o{};
    int32_t status = -1, iters = 0;
    double objective = NAN;
    const int rc = vpr_guard(ctx, [&] {
      clpdriver(ctx, lp.cols, lp.rows, &status, &objective, x.data(), duals.data(),
                reduced.data(), 0, lp.rowLo.data(), lp.obj.data(), lp.start.data(),
                lp.index.data(), lp.values.data(), lp.colLo.data(), lp.colUp.data(),
                lp.rowUp.data(), static_cast<long long>(lp.values.size()), basis.data(),
                &iters);
      return 0;
    });
    if (rc != 0) {
      fprintf(stderr, "clpdriver failed (%d)\n", rc);
      exit(1);
    }
    o.status = layerToClpStatus(status);
    o.objective = objective;
    o.iterations = iters;
    return o;
  };
  // Clp alone: its own model, the same data with 32-bit starts made once (an application
  // calling Clp has them), the same limits and tolerances as clpdriver sets.
  std::vector<CoinBigIndex> starts(lp.start.begin(), lp.start.end());
  Clp_Simplex *ref = Clp_newModel();
  const int maxIt = lpSimplexIterationLimit(ctx->opt.simplex_maxit, lp.cols);
  const double primalTol = ctx->opt.act_lpfeastol, seconds = lpClpTimeLimit(ctx);
  auto clp = [&]() {
    Clp_setLogLevel(ref, 0);
    Clp_setMaximumIterations(ref, maxIt);
    Clp_setMaximumSeconds(ref, seconds);
    Clp_setPrimalTolerance(ref, primalTol);
    Clp_setDualTolerance(ref, 1e-8);
    Clp_loadProblem(ref, lp.cols, lp.rows, starts.data(), lp.index.data(), lp.values.data(),
                    lp.colLo.data(), lp.colUp.data(), lp.obj.data(), lp.rowLo.data(),
                    lp.rowUp.data());
    Clp_initialDualSolve(ref);
    return Outcome{Clp_status(ref), Clp_objectiveValue(ref), Clp_getIterationCount(ref)};
  };
  std::vector<double> ta, tb;
  Outcome oa{}, ob{};
  for (int r = 0; r < reps; r++) {
    for (int side = 0; side < 2; side++) {
      const bool layerSide = (side == 0) == (r % 2 == 0);
      const double t0 = now();
      const Outcome o = layerSide ? layer() : clp();
      const double t = now() - t0;
      (layerSide ? ta : tb).push_back(t);
      (layerSide ? oa : ob) = o;
    }
    if (oa.status != ob.status || !agree(oa.objective, ob.objective)) {
      fprintf(stderr, "%s: layer status %d objective %.17g, Clp status %d objective %.17g\n",
              lp.name.c_str(), oa.status, oa.objective, ob.status, ob.objective);
      exit(1);
    }
  }
  Clp_deleteModel(ref);
  lpReleaseModels(ctx);
  VPR_free(&ctx);
  const Stat a = stat(ta), b = stat(tb);
  printf("%-28s %6d %6d %6d  clpdriver ", lp.name.c_str(), lp.rows, lp.cols, oa.iterations);
  printStat(a);
  printf("  Clp ");
  printStat(b);
  printf("  overhead %+6.1f %%\n", 100.0 * (a.med - b.med) / b.med);
}

std::vector<std::string> listMps(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string s = e->d_name;
      if (s.size() > 4 && s.compare(s.size() - 4, 4, ".mps") == 0) names.push_back(s);
    }
    closedir(d);
  }
  // In the order of writing: by the dump number that ends the name ("..._<pid>-<number>.mps").
  auto number = [](const std::string &s) { return atol(s.c_str() + s.rfind('-') + 1); };
  std::sort(names.begin(), names.end(),
            [&](const std::string &a, const std::string &b) { return number(a) < number(b); });
  return names;
}

}  // namespace

int main(int argc, char **argv) {
  const int reps = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  const int sizes[] = {1000, 10000};
  std::vector<std::string> dumpDirs;
  printf("LP layer benchmark: seconds, median [min-max] of %d repetitions, sides alternated;\n"
         "objectives agree to 1e-9 relative with equal status before any figure.\n\n",
         reps);
  printf("(a) warm start (update modes 1-3) against full reload (mode 0), elastic LPs of a\n"
         "    simulated active-set run, through LPinitialize + LPsolve + clpdriver;\n"
         "    time summed over the LPs of each update mode\n");
  for (int rows : sizes) {
    char tmpl[] = "/tmp/vpr_lpbench_XXXXXX";
    const char *dir = mkdtemp(tmpl);
    if (!dir) {
      perror("mkdtemp");
      return 1;
    }
    dumpDirs.push_back(std::string(dir) + "/");
    warmAgainstReload(rows, reps, 1.0, dumpDirs.back().c_str());
    warmAgainstReload(rows, reps, 0.1, nullptr);
  }
  printf("\n(b) clpdriver (mode 0) against Clp alone (Clp_loadProblem + Clp_initialDualSolve)\n");
  printf("%-28s %6s %6s %6s\n", "LP", "rows", "cols", "iters");
  for (int rows : sizes) {
    Lp t = transport(rows, 11u + rows);
    clpAgainstLayer(t, reps);
    Lp r = randomLp(rows, 13u + rows);
    clpAgainstLayer(r, reps);
  }
  for (const std::string &dir : dumpDirs) {
    const std::vector<std::string> files = listMps(dir);
    // The first LP (a full load) and the last of the run, as the layer dumped them.
    for (size_t k : {size_t(0), files.size() - 1}) {
      if (k >= files.size()) continue;
      Lp lp;
      if (!readMps(dir + files[k], lp)) {
        fprintf(stderr, "cannot read %s\n", (dir + files[k]).c_str());
        return 1;
      }
      lp.name = "dump " + std::to_string(lp.rows) + (k == 0 ? " first" : " last");
      clpAgainstLayer(lp, reps);
    }
    for (const std::string &f : files) unlink((dir + f).c_str());
    rmdir(dir.c_str());
  }
  return 0;
}
