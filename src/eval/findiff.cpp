// The gradient entry and the finite-difference gradients (see findiff.h).
//
// One OpenMP region per run splits the variables into contiguous blocks. Worker threads only
// evaluate and store: they never print, never take the error exit and never write the solve
// state. Their per-thread arrays are allocated by the calling thread before the region; the first
// failure is recorded atomically and the calling thread acts on it after the region with the
// texts and codes the dispatch would have produced.
#include "eval/findiff.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "eval/evaluation.h"
#include "eval/subcontext.h"
#include "linalg/sparse.h"
#include "model/model.h"
#include "platform/platform.h"
#include "transform/error_measures.h"

namespace {

constexpr double kForwardRelStep = 1.4901161193847656e-08;  // 2^-26
constexpr double kEps = 2.220446049250313e-16;               // 2^-52
constexpr double kEqualBoundTol = 4.440892098500626e-16;     // 2^-51

double centralRelStep() {
  static const double step = std::pow(kEps, 0.333333);
  return step;
}

// Every step-halving loop stops after this many halvings: a finite step of at most DBL_MAX
// reaches 0 in fewer than 1100 halvings, so the bound only cuts loops that would never end.
constexpr int kMaxHalvings = 1100;

// ---------------------------------------------------------------------------------------------
// Step rule.
// ---------------------------------------------------------------------------------------------
double loBound(const VPR_context *ctx, int j) {
  const double *lo = ctx->prob.findiffLoBnds ? ctx->prob.findiffLoBnds : ctx->prob.xLoBnds;
  return lo ? lo[j] : -ctx->opt.bndrange;
}

double upBound(const VPR_context *ctx, int j) {
  const double *up = ctx->prob.findiffUpBnds ? ctx->prob.findiffUpBnds : ctx->prob.xUpBnds;
  return up ? up[j] : ctx->opt.bndrange;
}

int boundKind(const VPR_context *ctx, int j, double lo, double up) {
  if (ctx->prob.xBndType) return ctx->prob.xBndType[j];
  const double big = ctx->opt.bndrange;
  const bool hasLo = lo > -big, hasUp = up < big;
  if (hasLo && hasUp) return equalFloats(lo, up, kEqualBoundTol) ? 4 : 3;
  return hasLo ? 1 : hasUp ? 2 : 0;
}

// The forward step h > 0 moved or shrunk so that x_j + h stays within [lo, up] when either the
// forward or the backward step of the shrunken length fits. May come out 0 for equal or crossed
// bounds; the caller replaces that.
double boundedForwardStep(int kind, double xj, double lo, double up, double h) {
  const bool upperSide = kind == 2 || kind == 3 || kind == 4;
  if (upperSide && h > 0 && xj + h > up) {
    if (kind == 2) {
      h = -h;
    } else if (xj - h >= lo) {
      h = -h;
    } else {
      bool ended = false;
      if (up - lo <= h) {
        h = up - lo;
        ended = h <= 0;
      }
      for (int k = 0; !ended && k < kMaxHalvings; k++) {
        if (xj + h <= up) break;
        if (xj - h >= lo) {
          h = -h;
          break;
        }
        h = h / 2;
        if (h <= 0) break;
      }
    }
  }
  const bool lowerSide = kind == 1 || kind == 3 || kind == 4;
  if (lowerSide && h < 0 && xj + h < lo) {
    if (kind == 1) return -h;
    if (xj - h <= up) return -h;
    if (h <= lo - up) {
      h = lo - up;
      if (h >= 0) return h;
      if (xj - h <= up) return -h;
    }
    for (int k = 0; k < kMaxHalvings; k++) {
      if (xj + h >= lo) return h;
      h = h / 2;
      if (h >= 0) return h;
      if (xj - h <= up) return -h;
    }
    return 0.0;  // no step fits: the caller keeps the plain step
  }
  return h;
}

// ---------------------------------------------------------------------------------------------
// Variable-to-entries maps.
// ---------------------------------------------------------------------------------------------
// Builds the map into *slot, which owns every part as soon as it exists (an allocation failure
// part-way leaves a partial map there for the context's release).
template <class VarOf, class PosOf, class RowOf>
FinDiffMap *buildMap(VPR_context *ctx, FinDiffMap **slot, int64_t nVars, int64_t nnz,
                     const void *key, VarOf var, PosOf pos, RowOf row) {
  vpr_malloc_typed(ctx, slot, 1);
  FinDiffMap *map = *slot;
  map->key = nullptr;  // not usable until complete
  vpr_malloc_long(ctx, &map->start, (uint64_t)nVars + 1);
  memset(map->start, 0, sizeof(int64_t) * (size_t)(nVars + 1));
  if (nnz > 0) {
    vpr_malloc_long(ctx, &map->pos, (uint64_t)nnz);
    vpr_malloc_int(ctx, &map->row, (uint64_t)nnz);
  }
  for (int64_t k = 0; k < nnz; k++) {
    int64_t v = var(k);
    if (v >= 0 && v < nVars) map->start[v + 1]++;
  }
  for (int64_t v = 0; v < nVars; v++) map->start[v + 1] += map->start[v];
  std::vector<int64_t> fill(map->start, map->start + nVars);
  for (int64_t k = 0; k < nnz; k++) {  // increasing k keeps the pattern order within a variable
    int64_t v = var(k);
    if (v < 0 || v >= nVars) continue;
    int64_t e = fill[(size_t)v]++;
    map->pos[e] = pos(k);
    map->row[e] = (int32_t)row(k);
  }
  map->nVars = nVars;
  map->nnz = nnz;
  map->key = key;
  return map;
}

bool mapMatches(const FinDiffMap *map, int64_t nVars, int64_t nnz, const void *key) {
  return map && map->nVars == nVars && map->nnz == nnz && map->key == key;
}

const FinDiffMap *classicMap(VPR_context *ctx, bool lsq, int V, int64_t nnz) {
  const ProblemData &p = ctx->prob;
  const void *key = lsq ? (const void *)p.rsdJacIndexVars : (const void *)p.jacIndexVars;
  if (mapMatches(ctx->ev.fdMap, V, nnz, key)) return ctx->ev.fdMap;
  finDiffMapFree(&ctx->ev.fdMap);
  if (lsq) {
    buildMap(ctx, &ctx->ev.fdMap, V, nnz, key, [&](int64_t k) { return (int64_t)p.rsdJacIndexVars[k]; },
                             [](int64_t k) { return k; },
                             [&](int64_t k) { return (int64_t)p.rsdJacIndexRsds[k]; });
  } else {
    buildMap(ctx, &ctx->ev.fdMap, V, nnz, key, [&](int64_t k) { return (int64_t)p.jacIndexVars[k]; },
                             [](int64_t k) { return k; },
                             [&](int64_t k) { return (int64_t)p.jacIndexCons[k]; });
  }
  return ctx->ev.fdMap;
}

const FinDiffMap *structureMap(VPR_context *ctx, VXCB *cb, bool lsq, int V) {
  const ProblemData &p = ctx->prob;
  const int64_t count = lsq ? cb->nnzRsdJac : cb->nnzJac;
  const int64_t *positions = lsq ? cb->rsdJacPositions : cb->jacPositions;
  if (mapMatches(cb->fdMap, V, count, positions) && cb->fdMap->objCount) return cb->fdMap;
  finDiffMapFree(&cb->fdMap);
  if (lsq) {
    buildMap(ctx, &cb->fdMap, V, count, positions,
                         [&](int64_t k) { return (int64_t)p.rsdJacIndexVars[positions[k]]; },
                         [&](int64_t k) { return positions[k]; },
                         [&](int64_t k) { return (int64_t)p.rsdJacIndexRsds[positions[k]]; });
  } else {
    buildMap(ctx, &cb->fdMap, V, count, positions,
                         [&](int64_t k) { return (int64_t)p.jacIndexVars[positions[k]]; },
                         [&](int64_t k) { return positions[k]; },
                         [&](int64_t k) { return (int64_t)p.jacIndexCons[positions[k]]; });
  }
  vpr_malloc_int(ctx, &cb->fdMap->objCount, (uint64_t)std::max(V, 1));
  memset(cb->fdMap->objCount, 0, sizeof(int32_t) * (size_t)std::max(V, 1));
  for (int64_t k = 0; k < cb->nnzObjGrad; k++) {
    int v = cb->objGradIndexVars[k];
    if (v >= 0 && v < V) cb->fdMap->objCount[v]++;
  }
  return cb->fdMap;
}

// ---------------------------------------------------------------------------------------------
// One finite-difference run.
// ---------------------------------------------------------------------------------------------

// Arrays allocated by the calling thread for the run; released when the run ends on any path.
struct RunArrays {
  double *xCopies = nullptr, *rowsA = nullptr, *rowsB = nullptr, *candC = nullptr;
  double *objCells = nullptr, *compacts = nullptr, *baseRows = nullptr;
  ~RunArrays() {
    vpr_free_double(&xCopies);
    vpr_free_double(&rowsA);
    vpr_free_double(&rowsB);
    vpr_free_double(&candC);
    vpr_free_double(&objCells);
    vpr_free_double(&compacts);
    vpr_free_double(&baseRows);
  }
};

struct FdRun {
  VPR_context *ctx;
  VXCB *cb;  // NULL for a classic run
  const double *x;
  double *objGrad;
  double *jacOut;
  double *fdBestX, *fdBestObj, *fdBestC;
  void *userParams;
  int V, R, m;
  bool model, lsq, best, serialize, forward, integerSteps;
  double baseObj;
  const double *baseRows;
  const FinDiffMap *map;
  RunArrays arr;
  int64_t compactSize;
  int threadsAllocated;
  // Shared flags and the first failure; written atomically by any thread.
  std::atomic<int> stop{0};
  std::atomic<int> evalErr{0};
  std::atomic<int> failClaimed{0};
  std::atomic<int> failCode{0};
  std::atomic<int> evalErrEvents{0};
  std::atomic<int> threadCount{1};
  double lastFeasError = 0.0;

  double *xc(int t) { return arr.xCopies + (size_t)t * (size_t)V; }
  double *ra(int t) { return arr.rowsA + (size_t)t * (size_t)R; }
  double *rb(int t) { return arr.rowsB + (size_t)t * (size_t)R; }
};

// The absolute feasibility error of a point over the n variable bounds and m constraints.
double feasibilityError(VPR_context *ctx, const double *x, const double *c) {
  const ProblemData &p = ctx->prob;
  return getFeaserr(ctx, p.n, p.m, x, p.xLoBnds, p.xUpBnds, c, p.cLoBnds, p.cUpBnds, nullptr, nullptr);
}

// A perturbed point of an integer variable offered as the best point of the search. The
// gradient and Jacobian at the candidate are not known during the run (the output arrays are
// half written by other threads), so only x, the values and the measures are stored.
void offerCandidate(FdRun &run, int tid, const double *p, double fp, const double *rows,
                    bool storeDerivs) {
  VPR_context *ctx = run.ctx;
  double *cp = run.arr.candC + (size_t)tid * (size_t)std::max(run.m, 1);
  if (run.m > 0 && rows && rows != cp) memcpy(cp, rows, sizeof(double) * (size_t)run.m);
  if (run.model) addFCstructures(ctx, p, &fp, cp);
#pragma omp critical(best)
  {
    const double fe = feasibilityError(ctx, p, cp);
    run.lastFeasError = fe;
    if (fe <= ctx->opt.feastol) {
      const bool better = ctx->prob.objGoal == 1 ? fp > *run.fdBestObj : fp < *run.fdBestObj;
      if (better) {
        *run.fdBestObj = fp;
        memcpy(run.fdBestX, p, sizeof(double) * (size_t)run.V);
        if (run.fdBestC && run.m > 0) memcpy(run.fdBestC, cp, sizeof(double) * (size_t)run.m);
        storeBestSolution(ctx, p, ctx->prob.lambda, cp, storeDerivs ? ctx->prob.objGrad : nullptr,
                          storeDerivs ? ctx->prob.jac : nullptr, fe, ctx->ps.absOptError, fp);
      }
    }
  }
}

int evalAt(FdRun &run, int tid, const double *xc, double *f, double *rows) {
  FcScratch scratch{run.arr.objCells ? run.arr.objCells + tid : nullptr,
                    run.arr.compacts ? run.arr.compacts + (size_t)tid * (size_t)run.compactSize : nullptr};
  return inEvalsSection(run.serialize, [&] {
    return evalValuesQuiet(run.ctx, run.model ? run.cb : nullptr, xc, f, rows, &scratch, run.userParams);
  });
}

// Records a failure that ends the run: -502 sets the evaluation-error flag, any other code is kept
// when it is the first.
void noteFailure(FdRun &run, int code) {
  if (code == VPR_RC_EVALUATION_FAILURE) {
    run.evalErr.store(1);
  } else {
    int expected = 0;
    if (run.failClaimed.compare_exchange_strong(expected, 1)) run.failCode.store(code);
  }
  run.stop.store(1);
}

// Stores the derivative of variable j: (fB - fA) / d and the row quotients.
void storeDerivative(FdRun &run, int j, double fA, const double *A, double fB, const double *B,
                     double d) {
  const double g = (fB - fA) / d;
  const FinDiffMap *map = run.map;
  if (run.model) {
    for (int32_t k = 0; k < map->objCount[j]; k++) run.objGrad[j] += g;
    for (int64_t e = map->start[j]; e < map->start[j + 1]; e++)
      run.jacOut[map->pos[e]] += (B[map->row[e]] - A[map->row[e]]) / d;
  } else {
    run.objGrad[j] = g;
    for (int64_t e = map->start[j]; e < map->start[j + 1]; e++)
      run.jacOut[map->pos[e]] = (B[map->row[e]] - A[map->row[e]]) / d;
  }
}

void storeZeroDerivative(FdRun &run, int j) {
  if (run.model) return;
  run.objGrad[j] = 0.0;
  for (int64_t e = run.map->start[j]; e < run.map->start[j + 1]; e++) run.jacOut[run.map->pos[e]] = 0.0;
}

void forwardDifference(FdRun &run, int tid, int j, double h, bool isInteger) {
  double *xc = run.xc(tid), *rows = run.ra(tid);
  const double xj = run.x[j];
  double f = 0.0;
  for (int halvings = 0;; halvings++) {
    xc[j] = xj + h;
    int code = evalAt(run, tid, xc, &f, rows);
    if (code == VPR_RC_EVALUATION_FAILURE) run.evalErrEvents.fetch_add(1);
    if (code == VPR_RC_EVALUATION_FAILURE && !isInteger && std::fabs(h) > kEps &&
        halvings < kMaxHalvings) {
      xc[j] = xj;
      h = h / 2;
      continue;
    }
    if (code < 0) {
      xc[j] = xj;
      noteFailure(run, code);
      return;
    }
    if (isInteger && run.best) offerCandidate(run, tid, xc, f, rows, false);
    xc[j] = xj;
    break;
  }
  storeDerivative(run, j, run.baseObj, run.baseRows, f, rows, h);
}

void centralDifference(FdRun &run, int tid, int j, double hPlus, double hMinus, bool isInteger) {
  double *xc = run.xc(tid), *rowsP = run.ra(tid), *rowsM = run.rb(tid);
  const double xj = run.x[j];
  double fp = 0.0, fm = 0.0;
  xc[j] = xj + hPlus;
  const double xPlus = xc[j];
  int code = evalAt(run, tid, xc, &fp, rowsP);
  if (code >= 0 && isInteger && run.best) offerCandidate(run, tid, xc, fp, rowsP, false);
  if (code >= 0) {
    xc[j] = xj + hMinus;
    const double xMinus = xc[j];
    code = evalAt(run, tid, xc, &fm, rowsM);
    xc[j] = xj;
    if (code >= 0) {
      storeDerivative(run, j, fp, rowsP, fm, rowsM, xMinus - xPlus);
      return;
    }
  }
  xc[j] = xj;
  if (code == VPR_RC_EVALUATION_FAILURE) run.evalErrEvents.fetch_add(1);
  if (code == VPR_RC_EVALUATION_FAILURE && !isInteger) {
    forwardDifference(run, tid, j, getFinDiffDelta(run.ctx, run.cb, j, run.x, 1, 1), false);
    return;
  }
  noteFailure(run, code);
}

void differenceVariable(FdRun &run, int tid, int j) {
  VPR_context *ctx = run.ctx;
  const bool isInteger = run.integerSteps && (ctx->prob.xTypes[j] == 1 || ctx->prob.xTypes[j] == 2);
  if (isInteger) {
    const double xj = run.x[j], lo = loBound(ctx, j), up = upBound(ctx, j);
    const bool plusFits = xj + 1 <= up, minusFits = xj - 1 >= lo;
    if (plusFits && minusFits) {
      centralDifference(run, tid, j, 1.0, -1.0, true);
    } else if (plusFits) {
      forwardDifference(run, tid, j, 1.0, true);
    } else if (minusFits) {
      forwardDifference(run, tid, j, -1.0, true);
    } else {
      storeZeroDerivative(run, j);  // no unit step fits: the variable is fixed for the search
    }
    return;
  }
  if (run.forward) {
    forwardDifference(run, tid, j, getFinDiffDelta(ctx, run.cb, j, run.x, 1, 1), false);
  } else {
    centralDifference(run, tid, j, getFinDiffDelta(ctx, run.cb, j, run.x, 1, 0),
                      getFinDiffDelta(ctx, run.cb, j, run.x, 2, 0), false);
  }
}

void parallelRegion(FdRun &run) {
  const int nt = run.threadsAllocated;
#pragma omp parallel num_threads(nt)
  {
    const int tid = platformOmpThreadNum();
    const int team = platformOmpNumThreads();
    if (tid == 0) run.threadCount.store(team);
    double *xc = run.xc(tid);
    if (run.V > 0) memcpy(xc, run.x, sizeof(double) * (size_t)run.V);
    const int chunk = run.V / team + (run.V % team ? 1 : 0);
    const int first = tid * chunk, last = std::min((tid + 1) * chunk, run.V);
    for (int j = first; j < last; j++) {
      if (run.stop.load()) continue;
      if (run.model && run.cb->varMask && run.cb->varMask[j] == 0) continue;
      differenceVariable(run, tid, j);
    }
#pragma omp barrier
  }
}

void allocateThreadArrays(FdRun &run) {
  VPR_context *ctx = run.ctx;
  const uint64_t T = (uint64_t)run.threadsAllocated;
  vpr_malloc_double(ctx, &run.arr.xCopies, T * (uint64_t)std::max(run.V, 1));
  vpr_malloc_double(ctx, &run.arr.rowsA, T * (uint64_t)std::max(run.R, 1));
  vpr_malloc_double(ctx, &run.arr.rowsB, T * (uint64_t)std::max(run.R, 1));
  if (run.best) vpr_malloc_double(ctx, &run.arr.candC, T * (uint64_t)std::max(run.m, 1));
  if (run.model) {
    vpr_malloc_double(ctx, &run.arr.objCells, T);
    vpr_malloc_double(ctx, &run.arr.compacts, T * (uint64_t)run.compactSize);
  }
}

// Base values of the run; false when their evaluation failed (state already set).
bool baseValues(FdRun &run) {
  VPR_context *ctx = run.ctx;
  ProblemData &p = ctx->prob;
  double *ctxRows = run.lsq ? p.rsd : p.c;
  if (run.model) {
    vpr_malloc_double(ctx, &run.arr.baseRows, (uint64_t)std::max(run.R, 1));
    int code = inEvalsSection(run.serialize, [&] {
      return callbackForFinDiffFC(ctx, run.cb, 0, run.x, nullptr, &run.baseObj, run.arr.baseRows,
                                  nullptr, nullptr, nullptr, nullptr, run.userParams);
    });
    run.baseRows = run.arr.baseRows;
    if (code != 0) {
      if (code == VPR_RC_EVALUATION_FAILURE) ctx->ps.returnCode = VPR_RC_EVALUATION_FAILURE;
      ctx->ps.solveState = SOLVE_STATE_FINISHED;
      return false;
    }
    return true;
  }
  if (validateClassicFC(ctx, ctxRows)) return false;
  if (run.forward && ctx->tr.numPresolveSingletons >= 1) {
    int code = callbackForFC(ctx, EVALFC, run.x, nullptr, &p.obj, ctxRows, run.objGrad, run.jacOut,
                             nullptr, nullptr, run.userParams);
    if (code != 0) {
      if (code == VPR_RC_EVALUATION_FAILURE) ctx->ps.returnCode = VPR_RC_EVALUATION_FAILURE;
      ctx->ps.solveState = SOLVE_STATE_FINISHED;
      return false;
    }
  }
  run.baseObj = p.obj;
  run.baseRows = ctxRows;
  return true;
}

// The base point as a candidate: model values are completed into the context's obj and c first.
void offerBasePoint(FdRun &run) {
  VPR_context *ctx = run.ctx;
  ProblemData &p = ctx->prob;
  double f = run.baseObj;
  if (run.model) {
    if (p.m > 0) memcpy(p.c, run.baseRows, sizeof(double) * (size_t)p.m);
    p.obj = run.baseObj;
    addFCstructures(ctx, run.x, &p.obj, p.c);
    f = p.obj;
  }
  double *cp = run.arr.candC;
  if (p.m > 0) memcpy(cp, run.model ? p.c : run.baseRows, sizeof(double) * (size_t)p.m);
  const double fe = feasibilityError(ctx, run.x, cp);
  run.lastFeasError = fe;
  if (fe <= ctx->opt.feastol) {
    const bool better = p.objGoal == 1 ? f > *run.fdBestObj : f < *run.fdBestObj;
    if (better) {
      *run.fdBestObj = f;
      memcpy(run.fdBestX, run.x, sizeof(double) * (size_t)run.V);
      if (run.fdBestC && p.m > 0) memcpy(run.fdBestC, cp, sizeof(double) * (size_t)p.m);
      storeBestSolution(ctx, run.x, p.lambda, cp, p.objGrad, p.jac, fe, ctx->ps.absOptError, f);
    }
  }
}

// After the region, on the calling thread: the thread line, the evaluation-error warnings the
// workers could not print, and the effects of the first failure.
int finishRun(FdRun &run) {
  VPR_context *ctx = run.ctx;
  if (!ctx->ev.fdMessagePrinted) {
    ctx->ev.fdMessagePrinted = 1;
    const int t = run.threadCount.load();
    if (t == 1)
      vpr_printf(ctx, "Vorpex performing finite-difference gradient computation with 1 thread.\n");
    else
      vpr_printf(ctx, "Vorpex performing finite-difference gradient computation in parallel with %i threads.\n", t);
  }
  const char *name = run.model ? "funcCallback" : "func_callback";
  if (ctx->opt.debug == 1) {
    for (int i = 0; i < run.evalErrEvents.load(); i++)
      vpr_printf(ctx, "WARNING: Evaluation error occurred in user routine for %s.\n", name);
  }
  ctx->ps.evalOk = run.evalErr.load() ? 0 : 1;
  if (run.stop.load()) {
    if (run.failClaimed.load()) applyFCOutcome(ctx, run.failCode.load(), run.model, !run.model);
    if (run.evalErr.load()) ctx->ps.returnCode = VPR_RC_EVALUATION_FAILURE;
    ctx->ps.solveState = SOLVE_STATE_FINISHED;
    return 0;
  }
  if (!run.model && run.lsq) computeGradLSQ(ctx, run.objGrad);
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public operations.
// ---------------------------------------------------------------------------------------------
void finDiffMapFree(FinDiffMap **map) {
  if (!map || !*map) return;
  vpr_free_long(&(*map)->start);
  vpr_free_long(&(*map)->pos);
  vpr_free_int(&(*map)->row);
  vpr_free_int(&(*map)->objCount);
  vpr_free_typed(map);
}

const FinDiffMap *finDiffJacobianMap(VPR_context *ctx) {
  return classicMap(ctx, false, ctx->prob.n, ctx->prob.nnzJ);
}

void finDiffMapsInvalidate(VPR_context *ctx) {
  finDiffMapFree(&ctx->ev.fdMap);
  if (ctx->modelRecord) {
    for (int i = 0; i < ctx->modelRecord->numCallbacks; i++) finDiffMapFree(&ctx->modelRecord->cbList[i]->fdMap);
  }
}

double getFinDiffDelta(VPR_context *ctx, VXCB *cb, int j, const double *x, int direction,
                       int forward) {
  const double *user = ctx->isModelApi ? (cb ? cb->relStepSizes : nullptr) : ctx->prob.findiffRelStep;
  const double standard = forward ? kForwardRelStep : centralRelStep();
  double r = standard;
  // A caller's step of 0, NaN or an infinity means the standard step (a negative step is a
  // backward difference).
  if (user && user[j] != 0.0 && std::isfinite(user[j])) r = user[j];
  const double xj = x[j];
  double h = std::fabs(xj) > 1 ? r * std::fabs(xj) : r;
  if (!std::isfinite(h)) h = std::fabs(xj) > 1 ? standard * std::fabs(xj) : standard;
  if (!forward) return direction == 2 ? -h : h;
  const int honor = ctx->prob.honorBnds ? ctx->prob.honorBnds[j] : ctx->opt.honorbnds;
  if (honor != 1) return h;
  const double lo = loBound(ctx, j), up = upBound(ctx, j);
  const int kind = boundKind(ctx, j, lo, up);
  if (kind == 0 || (kind == 4 && equalFloats(lo, up, kEqualBoundTol))) return h;
  const double bounded = boundedForwardStep(kind, xj, lo, up, h);
  // Equal or crossed bounds leave no room inside them: the bound rule would return a zero step,
  // which gives no quotient. Such a variable is treated like a fixed one and keeps the plain step.
  if (bounded == 0.0 || !std::isfinite(bounded)) return h;
  return bounded;
}

void setxpv(VPR_context *ctx, int n, const double *x, const double *v, double *xp, double *delta) {
  (void)ctx;
  double s = 0.0;
  for (int i = 0; i < n; i++) s += x[i] * x[i];
  const double d = (std::sqrt(s) + 1.0) * 1e-7;
  for (int i = 0; i < n; i++) xp[i] = x[i] + d * v[i];
  *delta = d;
}

int computeFinDiffGACallback(VPR_context *ctx, VXCB *cb, const double *x, double *objGrad,
                             double *jac, double *fdBestX, double *fdBestObj, double *fdBestC,
                             void *userParams) {
  ProblemData &p = ctx->prob;
  FdRun run;
  run.ctx = ctx;
  run.model = ctx->isModelApi != 0;
  run.cb = run.model ? cb : nullptr;
  run.x = x;
  run.objGrad = objGrad;
  run.userParams = userParams;
  run.lsq = ctx->isLsq && p.lsqNumRes >= 1;
  run.V = run.lsq ? p.lsqN : p.n;
  run.R = run.lsq ? p.lsqNumRes : p.m;
  run.m = p.m;
  run.jacOut = run.lsq ? p.rsdJac : jac;
  run.fdBestX = fdBestX;
  run.fdBestObj = fdBestObj;
  run.fdBestC = fdBestC;
  run.serialize = ctx->opt.par_concurrent_evals == 0;
  run.forward = (run.model ? (cb ? cb->gradopt : 0) : ctx->opt.gradopt) == 2;
  run.integerSteps = ctx->opt.mip_relaxable == 0 && p.xTypes != nullptr;
  const int structures = run.model && ctx->modelRecord ? ctx->modelRecord->numCallbacks : 1;
  run.best = ctx->isMip && ctx->opt.mip_relaxable == 0 && (!run.model || structures <= 1) &&
             fdBestX != nullptr && fdBestObj != nullptr;
  if (run.model && cb) run.compactSize = std::max<int64_t>(1, run.lsq ? cb->nR : cb->nC);

  if (!baseValues(run)) return 0;
  run.map = run.model ? structureMap(ctx, cb, run.lsq, run.V)
                      : classicMap(ctx, run.lsq, run.V, run.lsq ? p.lsqNnzJ : p.nnzJ);
  run.threadsAllocated = std::max(1, platformOmpMaxThreads());
  allocateThreadArrays(run);
  if (run.best) offerBasePoint(run);
  parallelRegion(run);
  return finishRun(run);
}

int evaluateGA(VPR_context *ctx, const double *x, double *lambda, double *obj, double *c,
               double *objGrad, double *jac, double *hess, double *hessVector, double *fdBestX,
               double *fdBestObj, double *fdBestC, void *userParams) {
  (void)lambda;
  (void)hess;
  (void)hessVector;
  if (!ctx->isModelApi && (ctx->opt.gradopt == 2 || ctx->opt.gradopt == 3)) {
    return computeFinDiffGACallback(ctx, nullptr, x, objGrad, jac, fdBestX, fdBestObj, fdBestC,
                                    userParams)
               ? 0
               : -1;
  }
  if (!callbackForGA(ctx, x, nullptr, obj, c, objGrad, jac, nullptr, nullptr, userParams)) return -1;
  VXMOD *model = ctx->isModelApi ? ctx->modelRecord : nullptr;
  if (model && model->fdKinds != 0) {
    const int noted = ctx->counters[SC_numFCevals];
    for (int s = 0; s < model->numCallbacks; s++) {
      VXCB *cb = model->cbList[s];
      if (cb->gradopt != 2 && cb->gradopt != 3) continue;
      if (!computeFinDiffGACallback(ctx, cb, x, objGrad, jac, fdBestX, fdBestObj, fdBestC, userParams))
        return -1;
    }
    if (model->numCallbacks > 1)
      ctx->counters[SC_numFCevals] = noted + (ctx->counters[SC_numFCevals] - noted) / model->numCallbacks;
    // A node sub-problem that minimises the sum of its slacks (NLP-F, feasibility pump) keeps
    // that objective's gradient: the differences of the user's objective must not replace it.
    const EvalWrapper *w = static_cast<const EvalWrapper *>(ctx->userParams);
    if (ctx->isMipNodeSub && w && (w->isNLPF == 1 || w->isFeasPump == 1)) {
      for (int i = 0; i < w->n && i < ctx->prob.n; i++) objGrad[i] = 0.0;
      for (int i = w->n; i < w->subN && i < ctx->prob.n; i++) objGrad[i] = 1.0;
    }
  }
  if (model && ctx->isLsq) {
    const ProblemData &p = ctx->prob;
    multiplyATv64(ctx, 0, p.n, p.lsqNumRes, p.lsqNnzJ, jac, p.rsdJacIndexRsds, p.rsdJacIndexVars,
                  c, objGrad);
  }
  return 0;
}

int callbackEvalFCGAatX0(VPR_context *ctx, int32_t *state, int evalValues) {
  ProblemData &p = ctx->prob;
  const bool lsq = ctx->isLsq && p.lsqNumRes >= 1;
  double *rows = lsq ? p.rsd : p.c;
  double *jacArr = lsq ? p.rsdJac : p.jac;
  if (evalValues) {
    int r = callbackForFC(ctx, EVALFC, p.x, nullptr, &p.obj, rows, p.objGrad, jacArr, nullptr,
                          nullptr, ctx->userParams);
    if (r == VPR_RC_EVALUATION_FAILURE) return -2;
    if (r < 0) return -1;
  }
  if (evaluateGA(ctx, p.x, nullptr, &p.obj, rows, p.objGrad, jacArr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, ctx->userParams) != 0)
    return -1;
  *state = EVALGA;
  return 0;
}
