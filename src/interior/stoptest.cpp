// Stop test of the barrier methods (see stoptest.h).
#include "interior/stoptest.h"
#include "interior/stoptest_progress.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "report/debug_files.h"
#include "interior/mpec.h"
#include "interior/barrier.h"
#include "interior/cone/cone_ops.h"
#include "interior/multipliers.h"
#include "linalg/qr.h"
#include "transform/complementarity.h"
#include "transform/error_measures.h"
#include "transform/transform_maps.h"

namespace {

constexpr double kMaxDouble = std::numeric_limits<double>::max();
constexpr double kEps52 = 2.220446049250313e-16;  // 2^-52
constexpr int kMonotoneRule = 1;

// Slack row k: its barrier row and the position of its slack in the primal vector.
void slackRow(const BarrierData &b, int k, int *row, int *pos) {
  *row = barrierSlackRow(b, k);
  *pos = b.numX + barrierSlackPos(b, k);
}

bool monotoneBehaviour(const VPR_context *ctx) {
  const BarrierData &b = ctx->ps.bar;
  return ctx->barMuruleInUse == kMonotoneRule || (b.muMonotoneFallback && b.muFallbackIters > 1);
}

void ensureVectors(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierStopState &st = b.stop;
  const uint64_t nr = (uint64_t)b.barNumRows + 1, np = (uint64_t)b.numPrimal + 1;
  const uint64_t ni = (uint64_t)ctx->tr.nInternal + 1;
  // Internal multipliers, then the cone multipliers that the optimality error reads.
  const uint64_t nm = (uint64_t)ctx->tr.nInternal + (uint64_t)ctx->tr.mInternal +
                      (uint64_t)b.coneDimTotal + 1;
  if (!st.lambdaLsqStop) vpr_malloc_double(ctx, &st.lambdaLsqStop, nr);
  if (!st.lambdaStopPrev) vpr_malloc_double(ctx, &st.lambdaStopPrev, nr);
  if (!st.rowWork) vpr_malloc_double(ctx, &st.rowWork, nr);
  if (!st.dualRes) vpr_malloc_double(ctx, &st.dualRes, np);
  if (!st.lambdaWork) vpr_malloc_double(ctx, &st.lambdaWork, nm);
  if (!st.lambdaBest) vpr_malloc_double(ctx, &st.lambdaBest, nm);
  if (!st.lagWork) vpr_malloc_double(ctx, &st.lagWork, ni);
  if (!st.lambdaCand) vpr_malloc_double(ctx, &st.lambdaCand, nr);
  if (!st.lambdaStart) vpr_malloc_double(ctx, &st.lambdaStart, nm);
  if (!st.gradStop) vpr_malloc_double(ctx, &st.gradStop, ni);
}

// r := gradPhi - J^T L over the primal vector (1-based barrier Jacobian).
void dualResidual(VPR_context *ctx, const double *L, double *r) {
  const BarrierData &b = ctx->ps.bar;
  for (int j = 0; j < b.numPrimal; j++) r[j] = b.gradPhi[j];
  for (long long k = 0; k < b.jacNnz; k++)
    r[b.jacCol[k] - 1] -= b.jacBar[k] * L[b.jacRow[k] - 1];
}

double maxAbs(int from, int to, const double *v) {
  double m = 0.0;
  for (int j = from; j < to; j++) m = std::max(m, std::fabs(v[j]));
  return m;
}

// Largest |r| at the inequality-slack and bound-slack positions.
double slackResidual(const BarrierData &b, const double *r) {
  double m = 0.0;
  for (int k = 0; k < b.numSlacks; k++) {
    int row = 0, pos = 0;
    slackRow(b, k, &row, &pos);
    m = std::max(m, std::fabs(r[pos]));
  }
  return m;
}

// Optimality error of the internal problem with the internal multipliers lam (m + n entries):
// dual and complementarity parts to *d and *k; returns max(d, k).
double internalOptErrorOf(VPR_context *ctx, double *lam, double *d, double *k) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  *d = *k = 0.0;
  const double *grad = barrierStopGradient(ctx);
  getOpterr(ctx, 0, t.nInternal, t.mInternal, t.nnzJInternal, lam, t.jacInternal,
            t.jacIndexVarsInternal, t.jacIndexConsInternal, grad, t.cBndTypeInternal,
            t.cLoInternal, t.cUpInternal, t.xBndTypeInternal, t.xLoInternal, t.xUpInternal,
            b.xBar, t.cInternal, b.stop.lagWork, d, k);
  // The Lagrangian gradient cannot be measured more finely than the rounding of its terms.
  *d = std::max(*d, lagGradRoundingFloor(t.nInternal, t.mInternal, t.nnzJInternal, lam,
                                         t.jacInternal, t.jacIndexVarsInternal,
                                         t.jacIndexConsInternal, t.cBndTypeInternal, grad,
                                         b.stop.lagWork));
  return std::max(*d, *k);
}

// Optimality error of the internal problem with the barrier multipliers L: the internal
// multipliers go to out; dual and complementarity parts to *d and *k; returns max(d, k).
double internalOptError(VPR_context *ctx, const double *L, double *out, double *d, double *k) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  barrierLambdaTransformToPre(ctx, t.nInternal, t.mInternal, b.numPrimal, b.barNumRows,
                              b.numSlacks, b.numFixedRows, b.numBndRows, L, out, b.rowSide,
                              b.xBarLo, b.xBarUp, b.conToRow, b.stop.rowWork, t.xBndTypeInternal);
  // Outside the feasibility phase the multipliers belong to omega f and are scaled back to f; in
  // it the objective is not the problem's and they stay as they are.
  if (b.penaltyBarrierMode && !b.inFeasibilityMode && b.objScalePen > 0.0)
    for (int i = 0; i < t.nInternal + t.mInternal; i++) out[i] /= b.objScalePen;
  for (int q = 0; q < b.coneDimTotal; q++)
    out[t.nInternal + t.mInternal + q] = L[b.numEqRows + b.numIneqRows + q];
  double err = internalOptErrorOf(ctx, out, d, k);
  // Cone constraints: the complementarity s_c . z_c of each cone.
  if (b.numCones > 0) {
    updateSOConeCompErr(ctx, L, k);
    err = std::max(err, *k);
  }
  return err;
}

// Dual infeasibility and barrier complementarity of the multipliers L from r = gradPhi - J^T L.
void dualAndCompErrors(VPR_context *ctx, const double *L, const double *r) {
  BarrierData &b = ctx->ps.bar;
  BarrierStopState &st = b.stop;
  b.muSt.dualInfeas = maxAbs(0, b.numX, r);
  st.barCompErr = 0.0;
  if (b.numSlacks + b.coneDimTotal > 0) {
    st.barCompErr = slackResidual(b, r);
    if (b.barMu <= 1e-3)
      st.barCompErr = std::min(st.barCompErr, getBarCompErr(ctx, b.xBar, L, b.barMu));
    updateSOConeCompErrBarr(ctx, L, b.xBar, &st.barCompErr, b.barMu);
  }
}

// Bound-multiplier correction of the stop test: upper-side bound rows first, then lower-side
// ones; a multiplier below its candidate c (read off the dual residual r) rises to c when c is
// below the primal estimate mu / s, else to (c + mu) / (s + 1) when that is larger. r follows.
void correctBoundMultipliers(VPR_context *ctx, double *L, double *r) {
  BarrierData &b = ctx->ps.bar;
  const double mu = b.barMu;
  const int firstBnd = b.numConRows + b.numFixedRows;
  const double *slack = b.xBar + b.numX + b.numIneqRows + b.coneDimTotal;
  for (int side = 1; side >= 0; side--) {
    for (int j = 0; j < b.numBndRows; j++) {
      const int row = firstBnd + j;
      if (b.rowSide[row] != side) continue;
      const int v = b.bndRowVar[j] - 1;
      const double s = slack[j], p = mu / s;
      const double rv = side == 1 ? r[v] - L[row] : r[v] + L[row];
      const double c = side == 1 ? -rv : rv;
      if (!(c > L[row])) continue;
      double target = L[row];
      if (c < p) {
        target = c;
      } else {
        const double blended = (c + mu) / (s + 1.0);
        if (blended > L[row]) target = blended;
      }
      L[row] = target;
      r[v] = side == 1 ? rv + target : rv - target;
    }
  }
}

// Candidate C at the first major iteration: the internal multipliers given for the start, signs
// made admissible at the current point. Returns its error; its multipliers go to out.
double startCandidate(VPR_context *ctx, double *out, double *d, double *k) {
  BarrierStopState &st = ctx->ps.bar.stop;
  TransformData &t = ctx->tr;
  const int nm = t.nInternal + t.mInternal;
  std::copy(st.lambdaStart, st.lambdaStart + nm, out);
  checkLambdaSign(ctx, t.mInternal, t.cBndTypeInternal, t.cLoInternal, t.cUpInternal,
                  t.cInternal, t.nInternal, t.xBndTypeInternal, t.xLoInternal, t.xUpInternal,
                  ctx->ps.bar.xBar, out);
  return internalOptErrorOf(ctx, out, d, k);
}

// Error measures of an iterate with rows.
void measureWithRows(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierStopState &st = b.stop;
  TransformData &t = ctx->tr;
  const int nm = t.nInternal + t.mInternal;
  // 4. The current multipliers, or the projected least-squares estimate when one is made.
  const bool lsqWanted = (b.numSlacks > 0 && b.stepKind == BAR_STEP_CG) || b.lsqMultPending;
  const bool factored = ctx->linsolverInUse == LINSOLVER_QR ? b.jacDense != nullptr
                                                            : b.augFactored != 0;
  st.lsqMade = lsqWanted && factored;
  const double *L0 = st.lsqMade && b.mult.lambdaLsq ? b.mult.lambdaLsq : b.lambdaBar;
  double *L = st.lambdaCand;
  std::copy(L0, L0 + b.barNumRows, L);
  if (st.lsqMade) {
    barrierStopLsqMultipliers(ctx);
  } else {
    std::copy(b.lambdaBar, b.lambdaBar + b.barNumRows, st.lambdaLsqStop);
  }
  double *r = st.dualRes;
  // 5. Feasibility-mode measures of the least-squares estimate.
  if (b.inFeasibilityMode) {
    dualResidual(ctx, st.lambdaLsqStop, r);
    st.feasModeDualErr = maxAbs(0, b.numX, r);
    st.feasModeCompErr = b.numSlacks > 0 ? slackResidual(b, r) : 0.0;
    st.feasModeKktErr = std::max(st.feasModeDualErr, st.feasModeCompErr);
    st.feasModeConViol = b.maxConViol;
  }
  // 6. Dual infeasibility and complementarity of the barrier subproblem.
  dualResidual(ctx, L, r);
  dualAndCompErrors(ctx, L, r);
  // 7. Bound multipliers raised toward the dual residual (not for the direct step of an LP or
  //    QP, whose multipliers come from the exact KKT solve).
  const bool directLinQuad = b.lastStepKind == BAR_STEP_DIRECT && (t.isLP || t.isQP);
  if (b.numBndRows > 0 && b.numCones == 0 && !directLinQuad) {
    correctBoundMultipliers(ctx, L, r);
    dualResidual(ctx, L, r);  // the slack positions follow the raised multipliers too
    dualAndCompErrors(ctx, L, r);
  }
  // 8. Optimality error of the internal problem.
  double d = 0.0, k = 0.0;
  if (b.inFeasibilityMode) {
    ctx->ps.absOptError = internalOptError(ctx, st.lambdaLsqStop, st.lambdaBest, &d, &k);
    st.dualErrBest = st.feasModeDualErr;
    b.muSt.compErrBest = st.feasModeCompErr;
    st.multCandWinner = 0;
    std::copy(st.lambdaLsqStop, st.lambdaLsqStop + b.barNumRows, st.lambdaStopPrev);
    st.havePrev = 1;
  } else {
    // Candidate A, the current multipliers.
    double errBest = internalOptError(ctx, L, st.lambdaBest, &d, &k);
    double dBest = d, kBest = k;
    int winner = 2;
    // Candidate B, the least-squares estimate (not after a direct step, whose multipliers
    // solve the KKT system).
    if (b.numSlacks > 0 && b.lastStepKind != BAR_STEP_DIRECT) {
      const double errB = internalOptError(ctx, st.lambdaLsqStop, st.lambdaWork, &d, &k);
      if (errB <= errBest) {
        errBest = errB, dBest = d, kBest = k, winner = 0;
        std::copy(st.lambdaWork, st.lambdaWork + nm, st.lambdaBest);
      }
    }
    // Candidate C, the previous winner, or at the first major iteration the multipliers
    // given for the start.
    double errC = kMaxDouble;
    if (ctx->counters[SC_numMajorIters] == 0 && st.haveStart)
      errC = startCandidate(ctx, st.lambdaWork, &d, &k);
    else if (st.havePrev)
      errC = internalOptError(ctx, st.lambdaStopPrev, st.lambdaWork, &d, &k);
    if (errC < errBest) {
      errBest = errC, dBest = d, kBest = k, winner = 1;
      std::copy(st.lambdaWork, st.lambdaWork + nm, st.lambdaBest);
    }
    ctx->ps.absOptError = errBest;
    st.dualErrBest = dBest;
    b.muSt.compErrBest = kBest;
    st.multCandWinner = winner;
    if (winner != 1) {
      const double *won = winner == 0 ? st.lambdaLsqStop : L;
      std::copy(won, won + b.barNumRows, st.lambdaStopPrev);
      st.havePrev = 1;
    }
  }
  if (t.lambdaInternalKept) std::copy(st.lambdaBest, st.lambdaBest + nm, t.lambdaInternalKept);
}

void measureErrors(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierStopState &st = b.stop;
  ProblemData &p = ctx->prob;
  st.multCandWinner = 2;
  st.feasModeDualErr = st.feasModeCompErr = st.feasModeKktErr = st.feasModeConViol = kMaxDouble;
  st.absFeasErrorPrev = ctx->ps.absFeasError;
  st.muSubproblemSolved = 0;
  // Feasibility of the application problem.
  if (b.barNumRows == 0) {
    b.maxConViol = 0.0;
    ctx->ps.absFeasError = 0.0;
  } else {
    b.maxConViol = maxAbs(0, b.barNumRows, b.cBar);
    ctx->ps.absFeasError = getFeaserr(ctx, p.n, p.m, p.x, p.xLoBnds, p.xUpBnds, p.c, p.cLoBnds,
                                      p.cUpBnds, nullptr, nullptr);
  }
  // Complementarity pairs: their violation counts as infeasibility; the error without them is
  // kept for the penalty update.
  if (ctx->tr.numCompConsInternal > 0) {
    b.feasErrorNoComp = ctx->ps.absFeasError;
    b.mpecFeasErrorCur = mpecFeasError(ctx, b.xBar);
    ctx->ps.absFeasError = std::max(ctx->ps.absFeasError, b.mpecFeasErrorCur);
  }
  if (b.barNumRows == 0) {
    const double g = maxAbs(0, ctx->tr.nInternal, b.gradPhi);
    b.muSt.dualInfeas = st.dualErrBest = st.subKktErr = ctx->ps.absOptError = g;
    b.muSt.compErrBest = st.barCompErr = 0.0;
    return;
  }
  measureWithRows(ctx);
  st.subKktErr = std::max(b.muSt.dualInfeas, st.barCompErr);
}

// Progress watch of the monotone fallback: true when the current (f, h) improves on the list.
bool progressImproved(VPR_context *ctx, double f, double h) {
  BarrierData &b = ctx->ps.bar;
  BarrierStopState &st = b.stop;
  SolveTail &ps = ctx->ps;
  if (!st.progObj) {
    st.progCapacity = ctx->barMuruleInUse == kMonotoneRule
                          ? 1
                          : std::min(std::max(ctx->maxitInUse, 0) + 10, 100000);
    vpr_malloc_double(ctx, &st.progObj, (uint64_t)st.progCapacity);
    vpr_malloc_double(ctx, &st.progFeas, (uint64_t)st.progCapacity);
  }
  const double tol =
      1e-5 * std::min(1.0, std::max(ps.absFeasError / ps.feasScale, ps.absOptError / ps.optScale));
  if (st.progCount == 0) {
    st.progObj[0] = f, st.progFeas[0] = h, st.progCount = 1;
    return true;
  }
  bool improved = true, dominated = false;
  int kept = 0;
  for (int k = 0; k < st.progCount; k++) {
    const double fk = st.progObj[k], hk = st.progFeas[k];
    if (!(f <= fk - tol || h <= hk - tol)) improved = false;
    if (f >= fk && h >= hk) dominated = true;
    if (f < fk && h < hk) continue;  // beaten in both values: removed
    st.progObj[kept] = fk, st.progFeas[kept] = hk, kept++;
  }
  st.progCount = kept;
  if (!dominated) {
    if (st.progCount >= st.progCapacity) st.progCount = 0;
    st.progObj[st.progCount] = f, st.progFeas[st.progCount] = h, st.progCount++;
  }
  return improved;
}

}  // namespace

void barrierStopProgressWatch(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierStopState &st = b.stop;
  if (ctx->barMuruleInUse == kMonotoneRule || b.numSlacks + b.coneDimTotal == 0 ||
      b.watchdogState != 0)
    return;
  const int limit = ctx->convexInUse == 1 && ctx->algorithmInUse == 1 ? 20 : 5;
  const bool improved = progressImproved(ctx, st.fApp, ctx->ps.absFeasError);
  st.stallCount = improved ? 0 : st.stallCount + 1;
  if (!b.muMonotoneFallback) {
    if (st.stallCount > limit) {
      b.muMonotoneFallback = 1;
      b.muFallbackIters += 1;
      if (b.numCones > 0) ctx->barMuruleInUse = kMonotoneRule;
    } else {
      b.muFallbackIters = 0;
    }
  } else if (improved) {
    b.muMonotoneFallback = 0;
    b.muFallbackIters = 0;
  } else {
    b.muFallbackIters += 1;
  }
}

namespace {

void subproblemSolved(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierStopState &st = b.stop;
  const double epsF = ctx->ps.feasScale * b.muTol;
  const double epsO = std::max(ctx->ps.optScale, maxAbs(0, b.numX, b.gradPhi)) * b.muTol;
  const bool waived = b.inFeasibilityMode && b.numSlacks > 0 && b.maxConViol <= epsF &&
                      b.subAcceptCount >= 100 && b.barMu > 1e-8;
  if (waived && b.barMu <= b.muLowerBound) b.muLowerBound = 0.1 * b.barMu;
  if (st.factorFailed || b.watchdogState == 1) return;
  if (b.proxOn && b.maxConViol > epsF && b.numRestorationIters >= 100) {
    b.proxOn = 0;
    st.muSubproblemSolved = 1;
    return;
  }
  if (monotoneBehaviour(ctx) && b.maxConViol <= epsF && (st.subKktErr <= epsO || waived) &&
      b.barMu > b.muLowerBound)
    st.muSubproblemSolved = 1;
}

void endSolve(VPR_context *ctx, int code) {
  ctx->ps.returnCode = code;
  ctx->ps.barrierTerminate = 1;
}

// 1e-15 (or xtol) relative size of every entry of the last primal step over the x part.
bool stepBelow(const BarrierData &b, double rel) {
  for (int j = 0; j < b.numX; j++)
    if (!(std::fabs(b.stepX[j]) < rel * (1.0 + std::fabs(b.xBar[j])))) return false;
  return true;
}

void measureStationarity(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierStopState &st = b.stop;
  double *jtc = st.dualRes;
  for (int j = 0; j < b.numPrimal; j++) jtc[j] = 0.0;
  for (long long k = 0; k < b.jacNnz; k++)
    jtc[b.jacCol[k] - 1] += b.jacBar[k] * b.cBar[b.jacRow[k] - 1];
  double s = 0.0;
  for (int j = 0; j < b.numPrimal; j++) s += jtc[j] * jtc[j];
  st.jtcNorm = std::sqrt(s);
  st.rowScaledViol = 0.0;
  for (int i = 0; i < b.barNumRows; i++) {
    const double norm = b.jacRowNorms ? b.jacRowNorms[i] : 0.0;
    st.rowScaledViol = std::max(st.rowScaledViol, (1.0 + norm) * std::fabs(b.cBar[i]));
  }
}

void timeTest(VPR_context *ctx) {
  if (ctx->ps.barrierTerminate || !ctx->timers) return;
  const bool overCpu = cpuTimeReached(ctx->timers, CPU_TIMER_SOLVE, ctx->opt.maxtimecpu);
  const bool overWall = getElapsedTime(ctx->timers, TIMER_SOLVE) >= ctx->opt.maxtime_real;
  if (overCpu || overWall) endSolve(ctx, ctx->isFeasibleNow ? -401 : -411);
}

// Tiny step or vanishing full step: the end at the mu floor, or mu forced down.
void tinyStepRule(VPR_context *ctx, bool accepted) {
  BarrierData &b = ctx->ps.bar;
  BarrierStopState &st = b.stop;
  SolveTail &ps = ctx->ps;
  const bool feasible = ctx->isFeasibleNow;
  if (b.penaltyBarrierMode && feasible && !b.inFeasibilityMode) {
    double threshold = b.elasticPenaltyMax;
    if (ctx->isMipNodeSub)
      threshold = std::min(1e20, std::max(b.elasticPenaltyMaxNode, 1e10 * b.barMu));
    if (!(b.elasticPenalty >= threshold && b.objScalePen <= kEps52)) {
      b.piResetPending = 1;
      return;
    }
  }
  const int xtolIters = ctx->opt.xtol_iters;
  if (b.numSlacks + b.coneDimTotal == 0 || b.barMu <= b.muLowerBound) {
    if (b.lastStepKind == BAR_STEP_DIRECT) {
      // One more test with least-squares multipliers before giving up on optimality.
      b.lastStepKind = 5;
      b.stepResult = 5;
      ps.returnCode = 0;
      b.lsqMultPending = 1;
    } else if (!feasible) {
      endSolve(ctx, ps.stopXtolIters >= xtolIters ? -201 : -202);
    } else if (ps.absOptError > 100.0 * st.optTol) {
      endSolve(ctx, ps.stopXtolIters >= xtolIters ? -101 : -102);
    } else {
      endSolve(ctx, -100);
    }
    return;
  }
  // mu is forced down and the monotone rule takes over.
  ps.returnCode = 0;
  b.muSt.muFloorCount += 1;
  ctx->barMuruleInUse = kMonotoneRule;
  const double mu = std::max(3e-16, std::min({b.barMu, 1e-8, 0.1 * b.muSt.muPrev}));
  b.barMu = b.muSt.muPrev = mu;
  if (!accepted) {
    ctx->counters[SC_numMajorIters] += 1;
    if (ctx->counters[SC_numMajorIters] >= ctx->maxitInUse) {
      endSolve(ctx, feasible ? -400 : -410);
      return;
    }
  }
  b.stepResult = b.prevStepResult = STEP_AFTER_MU_UPDATE;
  b.ls.stepNorm = 0.0;
  b.muUpdatePending = 1;
  st.muSubproblemSolved = 1;
}

}  // namespace

double lagGradRoundingFloor(int n, int m, long long nnzJ, const double *lambda, const double *jac,
                            const int32_t *jacIndexVars, const int32_t *jacIndexCons,
                            const int32_t *cBndType, const double *grad, double *work) {
  for (int j = 0; j < n; j++) work[j] = std::fabs(grad[j]) + std::fabs(lambda[m + j]);
  for (long long k = 0; k < nnzJ; k++) {
    const int r = jacIndexCons[k];
    if (cBndType[r] == 5) continue;
    work[jacIndexVars[k]] += std::fabs(jac[k] * lambda[r]);
  }
  double largest = 0.0;
  for (int j = 0; j < n; j++) largest = std::max(largest, work[j]);
  return kEps52 * largest;
}

const double *barrierStopGradient(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  if (t.numCompConsInternal <= 0 || !b.stop.gradStop) return t.objGradInternal;
  double *g = b.stop.gradStop;
  std::copy(t.objGradInternal, t.objGradInternal + t.nInternal, g);
  // The complementarity penalty's gradient terms, as the barrier evaluation formed them.
  if (b.mpecGrad)
    for (int i = 0; i < t.nInternal; i++) g[i] += b.mpecGrad[i];
  return g;
}

void barrierStopLsqMultipliers(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierStopState &st = b.stop;
  const int np = b.numPrimal, rows = b.barNumRows;
  double *y = st.lambdaLsqStop;
  std::vector<double> rhs(np, 0.0);
  std::copy(b.gradPhi, b.gradPhi + b.numX, rhs.begin());
  if (ctx->linsolverInUse == LINSOLVER_QR) {
    QRFactorSet &q = b.qr;
    QRleastSquaresSolve(ctx, np, rows, b.qrRank, b.jacDense, np, q.qrJpvt, q.qrTau, q.qrWork,
                        q.qrLwork, rhs.data(), y);
  } else {
    std::vector<double> u(np), zero(rows, 0.0), w1(np + rows), w2(np + rows), w3(np + rows),
        w4(np + rows);
    barrierAUGsolve(ctx, u.data(), y, rhs.data(), zero.data(), w1.data(), w2.data(), w3.data(),
                    w4.data(), 5);
  }
  const double viol = barLambdaMaxViol(ctx, y);
  if (viol >= 1e-5 || std::isnan(viol)) {
    // Clearly negative entries: move the primal estimates mu / s toward y as far as they stay
    // admissible.
    std::vector<double> blended(rows);
    barLambdaPrimalToLS(ctx, b.numConRows, rows, b.numSlacks, b.numEqRows, b.numFixedRows,
                        b.barMu, b.tauBoundary, b.numBndRows, b.xBar + b.numX, y,
                        blended.data());
    std::copy(blended.begin(), blended.end(), y);
  } else {
    int numBnd = b.numBndRows;
    replaceNegByZero(ctx, rows, b.numSlacks, b.numEqRows, b.numFixedRows, numBnd, y,
                     st.rowWork);
  }
}

double getBarCompErr(VPR_context *ctx, const double *x, const double *lambda, double mu) {
  const BarrierData &b = ctx->ps.bar;
  double err = 0.0;
  for (int k = 0; k < b.numSlacks; k++) {
    int row = 0, pos = 0;
    slackRow(b, k, &row, &pos);
    const double s = x[pos], l = lambda[row];
    err = std::max(err, std::min({s * l, l, s}) - mu);
  }
  return std::max(err, 0.0);
}

// The objective factor sigma of the internal problem (1 without scaling).
static double objectiveScale(const VPR_context *ctx) {
  const TransformData &t = ctx->tr;
  if (ctx->opt.scale == 0 || t.scaleFactors == nullptr) return 1.0;
  const double sigma = t.scaleFactors[t.mInternal];
  return sigma > 0.0 ? sigma : 1.0;
}

void barrierStopScales(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierStopState &st = b.stop;
  SolveTail &ps = ctx->ps;
  st.fApp = presolveObjPreToApp(ctx, ctx->tr.objInternal);
  ps.feasScale = std::max(1.0, b.feasErrInitial);
  const double inner = b.barNumRows > 0
                           ? b.gradObjMax
                           : std::min(std::fabs(ctx->tr.objInternal), st.gradObjMax0);
  ps.optScale = std::max(1.0, inner);
  ps.feasTolInUse = std::min(ps.feasScale * ctx->opt.feastol, ctx->opt.feastolabs);
  // The optimality error is measured on the internal problem, whose objective is sigma * f:
  // its gradient, multipliers and complementarity products are sigma times those of the
  // application problem. The tolerances belong to the application problem, so the test is
  // made there: error / sigma <= min(unit * max(1, inner / sigma) * opttol, opttolabs). Without
  // that, a problem whose objective is scaled down (sigma = 100 / max |gradient|) met the
  // absolute tolerance sigma times too early and ended with code 0 at an application error
  // far above opttolabs.
  //
  // max(1, .) alone makes opttol an absolute tolerance for an objective whose gradient never
  // reaches 1 (a control problem discretised on a grid of width h carries a factor h^2): there
  // 1e-6 accepts a dual residual of a few per cent of the gradient, even at the start point.
  // So the largest application gradient entry seen in the solve, when below 1, is the
  // objective's unit of the tolerance (not below 1e-8, so that a start at a stationary point
  // with a gradient of rounding size still counts as optimal); a gradient that has always been
  // zero leaves it at 1. With sigma 1 and gradients of 1 or more this is the plain
  // min(optScale * opttol, opttolabs).
  const double sigma = objectiveScale(ctx);
  st.gradObjMaxSeen = std::max(st.gradObjMaxSeen, b.gradObjMax);
  const double seenApp = st.gradObjMaxSeen / sigma;
  const double objUnit = seenApp > 0.0 ? std::min(1.0, std::max(seenApp, 1e-8)) : 1.0;
  st.optScaleApp = std::max(1.0, inner / sigma);
  st.optTol = sigma * std::min(objUnit * st.optScaleApp * ctx->opt.opttol, ctx->opt.opttolabs);
}

void barrierStopHistories(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierStopState &st = b.stop;
  SolveTail &ps = ctx->ps;
  ProblemData &p = ctx->prob;
  // 1. Objective history, most recent first.
  if (ctx->counters[SC_numMajorIters] > kObjHistoryLen) {
    st.objHistoryMax = 0.0;
    for (int k = 0; k < st.objHistoryCount; k++)
      st.objHistoryMax = std::max(st.objHistoryMax, std::fabs(st.objHistory[k]));
  } else {
    st.objHistoryMax = -kMaxDouble;
  }
  std::copy_backward(st.objHistory, st.objHistory + kObjHistoryLen - 1,
                     st.objHistory + kObjHistoryLen);
  st.objHistory[0] = st.fApp;
  st.objHistoryCount = std::min(st.objHistoryCount + 1, kObjHistoryLen);
  // 2. Feasibility flags.
  st.wasFeasible = ctx->isFeasibleNow;
  ctx->isFeasibleNow = isFeasible(ctx, p.n, p.m, p.x, p.xLoBnds, p.xUpBnds, ps.absFeasError,
                                  ps.feasTolInUse, p.c, p.cLoBnds, p.cUpBnds);
  if (ctx->isFeasibleNow) {
    st.everFeasible = 1;
    ps.stopFeasibleIters += 1;
  } else {
    ps.stopFeasibleIters = 0;
  }
  // 3. Slack floor: tiny slacks are allowed once the subproblem stalls at an infeasible point.
  if (b.muTol >= 1e-8) {
    b.slackFloor = 5e-16;
  } else {
    const double epsF = ps.feasScale * b.muTol;
    const double epsO = std::max(ps.optScale, maxAbs(0, b.numX, b.gradPhi)) * b.muTol;
    if (b.maxConViol <= epsF && st.subKktErr <= epsO && !ctx->isFeasibleNow &&
        b.slackFloor >= 5e-16 && b.numSlacks > 0 && getMinSlackVal(ctx, b.xBar) <= 5e-16)
      b.slackFloor = 1e-20;
  }
  // 4. KKT errors.
  if (ctx->counters[SC_numMajorIters] >= 1) b.muSt.kktErrAbsPrev = b.muSt.kktErrAbs;
  b.muSt.kktErrAbs = std::max(ps.absFeasError, ps.absOptError);
}

namespace {

// Ends a refinement that failed: the kept application solution becomes the current iterate of
// the internal problem (x, constraint values, multipliers, objective) and the solve ends.
void restoreKeptSolution(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  SolveTail &ps = ctx->ps;
  ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  if (ctx->opt.debug == 1 && !ctx->isQpSub) vpr_printf(ctx, "Restore Solution...\n");
  restoreBestSolution(ctx, &ps.absFeasError, &ps.absOptError, &p.obj, p.x, p.lambda, p.c,
                      p.objGrad, p.jac);
  presolveTransform(ctx);
  b.appHoldsTrial = 0;
  std::copy(t.xInternal, t.xInternal + t.nInternal, b.xBar);
  if (t.cInternalKept) std::copy(t.cInternal, t.cInternal + t.mInternal, t.cInternalKept);
  if (t.lambdaInternalKept)
    std::copy(t.lambdaInternal, t.lambdaInternal + t.mInternal + t.nInternal,
              t.lambdaInternalKept);
  b.stop.fApp = presolveObjPreToApp(ctx, t.objInternal);
  b.ls.stepNorm = 0.0;
  ctx->isFeasibleNow = isFeasible(ctx, p.n, p.m, p.x, p.xLoBnds, p.xUpBnds, ps.absFeasError,
                                  ps.feasTolInUse, p.c, p.cLoBnds, p.cUpBnds);
  b.muSt.kktErrAbs = std::max(ps.absFeasError, ps.absOptError);
  b.stop.muSubproblemSolved = 1;
  b.muUpdatePending = 0;
  b.lsqMultPending = 0;
  endSolve(ctx, 0);
}

}  // namespace

void barrierStopOptimality(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierStopState &st = b.stop;
  SolveTail &ps = ctx->ps;
  ProblemData &p = ctx->prob;
  // 1. Optimality, or the objective target; both only at a feasible point outside the
  //    feasibility phase (a target reached at an infeasible point is no solution).
  bool ended = false;
  if (!b.inFeasibilityMode && ctx->isFeasibleNow) {
    if (ps.absOptError <= st.optTol) {
      ended = true;
    } else if (std::fabs(ctx->opt.fstopval) < ctx->opt.objrange) {
      const bool reached = p.objGoal == 1 ? st.fApp >= ctx->opt.fstopval
                                          : st.fApp <= ctx->opt.fstopval;
      if (reached) {
        ctx->fstopReached = 1;
        ended = true;
      }
    }
  }
  // 2. During a refinement of the barrier solution every iterate must be optimal with a KKT
  //    error that does not grow; otherwise the solution kept before it is restored.
  if (b.refineCount > 0 && (!ended || b.muSt.kktErrAbs > b.muSt.kktErrAbsPrev)) {
    restoreKeptSolution(ctx);
    return;
  }
  // 3. The current application solution is kept. After a rejected trial the application arrays
  //    hold the trial's x, objective and c while the iterate did not move: the solution kept
  //    at the test before is the iterate's, and it stays.
  if (!b.appHoldsTrial)
    storeBestSolution(ctx, p.x, p.lambda, p.c, p.objGrad, p.jac, ps.absFeasError,
                      ps.absOptError, p.obj);
  if (ended) {
    st.muSubproblemSolved = 1;
    b.muUpdatePending = 1;
    endSolve(ctx, 0);
    return;
  }
  // 5. Whether mu is updated after this iteration.
  b.muUpdatePending = !(st.factorFailed || b.subIterCount == 0 || b.numSlacks == 0 ||
                        b.watchdogState != 0 || (monotoneBehaviour(ctx) && !st.muSubproblemSolved));
  if (b.initialMuPending) {
    if (ctx->counters[SC_numMajorIters] <= 1 || b.restartRequested) {
      if (st.muSubproblemSolved) {
        b.initialMuPending = 0;
      } else {
        b.muUpdatePending = 0;
      }
    } else {
      b.muUpdatePending = 1;
    }
  }
  b.lsqMultPending = 0;
}

void barrierStopTerminationTests(VPR_context *ctx, int accepted) {
  BarrierData &b = ctx->ps.bar;
  BarrierStopState &st = b.stop;
  SolveTail &ps = ctx->ps;
  if (ps.barrierTerminate) return;
  ensureVectors(ctx);
  const int majors = ctx->counters[SC_numMajorIters];
  const int minors = ctx->counters[SC_numMinorIters];
  const bool feasible = ctx->isFeasibleNow;
  if (st.factorFailed || minors < 1) {
    timeTest(ctx);
    return;
  }
  // 1. Stationarity measures of the rows.
  if (accepted || minors == 1) measureStationarity(ctx);
  // 2. Step-size and objective-change counters.
  const bool tiny = stepBelow(b, 1e-15);
  const bool laterAccepted = accepted && majors > 1;
  if (laterAccepted) {
    ps.stopXtolIters = stepBelow(b, ctx->opt.xtol) ? ps.stopXtolIters + 1 : 0;
    const double fPrev = st.objHistoryCount >= 2 ? st.objHistory[1] : st.fApp;
    const bool bothFeasible = feasible && st.wasFeasible;
    ps.stopFtolIters = bothFeasible && std::fabs(st.fApp - fPrev) <=
                                           ctx->opt.ftol * (1.0 + std::fabs(st.fApp))
                           ? ps.stopFtolIters + 1
                           : 0;
  }
  // 3. Infeasible stationary points.
  if (!feasible) {
    if (b.inFeasibilityMode && ps.absFeasError > 1e-4 && ctx->opt.infeastol > st.feasModeKktErr &&
        ctx->opt.infeastol > st.feasModeConViol) {
      endSolve(ctx, -200);
      return;
    }
    if (st.jtcNorm < 1e-6 * st.rowScaledViol && b.cNorm > 1e-6 &&
        b.ls.stepNorm < 1e-6 * (1.0 + b.xNorm)) {
      st.infeasStatCount += 1;
      if (st.infeasStatCount >= 2) {
        endSolve(ctx, -200);
      } else {
        timeTest(ctx);
      }
      return;
    }
  }
  // 4. Unbounded objective.
  if (accepted && feasible) {
    const double range = ctx->opt.objrange;
    const bool beyond = ctx->prob.objGoal == 1 ? st.fApp > range : st.fApp < -range;
    if (beyond) {
      endSolve(ctx, -300);
      return;
    }
  }
  // 5-6. Iteration and evaluation limits.
  if (majors >= ctx->maxitInUse) {
    endSolve(ctx, feasible ? -400 : -410);
    return;
  }
  if (ctx->opt.maxfevals >= 1 && ctx->counters[SC_numFCevals] >= ctx->opt.maxfevals) {
    endSolve(ctx, feasible ? -402 : -412);
    return;
  }
  // 7-8. Tiny steps, then the xtol and ftol counters.
  if (tiny || b.ls.stepNormFull < kEps52) {
    tinyStepRule(ctx, accepted != 0);
    if (ps.barrierTerminate || b.lsqMultPending) return;
  } else if (laterAccepted) {
    if (ps.stopXtolIters >= ctx->opt.xtol_iters) {
      endSolve(ctx, feasible ? -101 : -201);
      return;
    }
    if (ps.stopFtolIters >= ctx->opt.ftol_iters) {
      endSolve(ctx, -103);
      return;
    }
  }
  // 9. A stalled node subproblem of the mixed-integer solver.
  if (ctx->isMipNodeSub && ps.stopFeasibleIters >= 100 && st.fApp > 0.9999 * st.objHistoryMax) {
    endSolve(ctx, -102);
    return;
  }
  // 10. Time.
  timeTest(ctx);
}

void barrierStopTest(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierStopState &st = b.stop;
  ensureVectors(ctx);
  st.factorFailed = b.stepResult == STEP_FACTOR_FAILED;
  const bool accepted = b.stepResult == STEP_ACCEPTED;
  if (ctx->counters[SC_numMajorIters] == 0 && st.objHistoryCount == 0)
    st.gradObjMax0 = b.gradObjMax;
  // The objective's unit is the run's own (a re-run after a restart keeps the rest).
  if (ctx->counters[SC_numMajorIters] == 0 && ctx->counters[SC_numMinorIters] == 0)
    st.gradObjMaxSeen = 0.0;
  // The internal multipliers given for the start (set-up copies them into lambdaInternalKept;
  // the first test replaces them).
  if (ctx->counters[SC_numMajorIters] == 0 && !st.haveStart && ctx->tr.lambdaInternalKept) {
    const int nm = ctx->tr.nInternal + ctx->tr.mInternal;
    std::copy(ctx->tr.lambdaInternalKept, ctx->tr.lambdaInternalKept + nm, st.lambdaStart);
    st.haveStart = 1;
  }
  barrierStopScales(ctx);
  // A rejected step in a later iteration leaves the measures and the mu decision alone.
  const bool measure = accepted || ctx->counters[SC_numMajorIters] == 0 || b.lsqMultPending;
  if (measure) {
    measureErrors(ctx);
    barrierStopProgressWatch(ctx);
    subproblemSolved(ctx);
    barrierStopHistories(ctx);
    barrierStopOptimality(ctx);
  } else {
    b.muUpdatePending = 0;
    st.muSubproblemSolved = 0;
  }
  barrierStopTerminationTests(ctx, accepted);
}

void barrierStopResetForSolve(VPR_context *ctx) {
  BarrierStopState &st = ctx->ps.bar.stop;
  std::fill(st.objHistory, st.objHistory + kObjHistoryLen, 0.0);
  st.objHistoryCount = 0;
  st.objHistoryMax = -kMaxDouble;
  st.wasFeasible = st.everFeasible = st.infeasStatCount = 0;
  st.gradObjMax0 = st.gradObjMaxSeen = 0.0;
  st.progCount = st.stallCount = 0;
  st.havePrev = st.haveStart = 0;
  st.optScaleApp = 1.0;
}

void barrierStopTestFree(VPR_context *ctx) {
  BarrierStopState &st = ctx->ps.bar.stop;
  double **slots[] = {&st.lambdaLsqStop, &st.lambdaStopPrev, &st.lambdaWork, &st.lambdaBest,
                      &st.lagWork,       &st.rowWork,        &st.dualRes,    &st.progObj,
                      &st.progFeas,      &st.lambdaCand,     &st.lambdaStart, &st.gradStop};
  for (double **s : slots) vpr_free_double(s);
  st.progCount = 0;
  st.havePrev = 0;
  st.haveStart = 0;
}
