// Trust-region update and stop test of the active-set method.
#include "activeset/slqp_stoptest.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "activeset/activeset.h"
#include "activeset/later_steps.h"
#include "activeset/slqp_multipliers.h"
#include "context/runtime.h"
#include "transform/complementarity.h"
#include "transform/error_measures.h"
#include "transform/presolve.h"
#include "transform/transform_maps.h"

namespace {

constexpr int kHistoryLen = 100;
constexpr double kEps = 2.220446049250313e-16;  // 2^-52

ActiveSetData &AS(VPR_context *ctx) { return ctx->ps.as; }

bool minimizing(const VPR_context *ctx) { return ctx->prob.objGoal == 0; }

// Optimality error of the internal problem at slqpX with the internal multipliers lam, whose
// bound entries the measure adjusts in place (the multipliers measured are the ones kept); dual
// and complementarity parts to *d and *k, with the complementarity pairs measured at slqpX with
// the row multipliers.
double optErrorWith(VPR_context *ctx, double *lam, double *d, double *k) {
  ActiveSetData &as = AS(ctx);
  TransformData &t = ctx->tr;
  const int n = t.nInternal, m = t.mInternal;
  const double *c = t.cInternalKept ? t.cInternalKept : t.cInternal;
  *d = *k = 0.0;
  double err = getOpterr(ctx, 0, n, m, t.nnzJInternal, lam, t.jacInternal,
                         t.jacIndexVarsInternal, t.jacIndexConsInternal, t.objGradInternal,
                         t.cBndTypeInternal, t.cLoInternal, t.cUpInternal, t.xBndTypeInternal,
                         t.xLoInternal, t.xUpInternal, as.slqpX, c, as.eqpWork2, d, k);
  if (t.numCompConsInternal > 0) {
    const int rows = as.slqpNumRows;
    std::copy(as.slqpLambda, as.slqpLambda + rows, as.slqpWorkR2);
    *d = mpecDualFeas(ctx, rows, as.slqpX, as.slqpWorkR2, as.eqpWork2);
    *k = std::max(*k, mpecCompError(ctx, rows, as.slqpX, as.slqpWorkR2));
    err = std::max(*d, *k);
  }
  return err;
}

// Step 3: the best of the three multiplier estimates.
void bestMultipliers(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  SolveTail &ps = ctx->ps;
  TransformData &t = ctx->tr;
  const int len = t.mInternal + t.nInternal;
  double d = 0, k = 0;
  ps.absOptError = optErrorWith(ctx, t.lambdaInternal, &d, &k);
  as.dualFeasAS = d;
  as.compErrAS = k;
  as.lambdaChoice = 0;
  if (ctx->counters[SC_numMinorIters] > 0) {
    double e = optErrorWith(ctx, as.lambdaAlt, &d, &k);
    if (e < ps.absOptError) {
      ps.absOptError = e, as.dualFeasAS = d, as.compErrAS = k;
      std::copy(as.lambdaAlt, as.lambdaAlt + len, t.lambdaInternal);
      as.lambdaChoice = 3;
    }
    slqpLambdaTransformToPre(ctx, ctx->penaltyParam, as.slqpX, as.lambdaEqp, as.lambdaWork,
                             as.lambdaAltPre, as.lambdaAlt);
    e = optErrorWith(ctx, as.lambdaAltPre, &d, &k);
    if (e < ps.absOptError) {
      ps.absOptError = e, as.dualFeasAS = d, as.compErrAS = k;
      std::copy(as.lambdaAltPre, as.lambdaAltPre + len, t.lambdaInternal);
      as.lambdaChoice = 4;
    }
  }
  if (t.lambdaInternalKept)
    std::copy(t.lambdaInternal, t.lambdaInternal + len, t.lambdaInternalKept);
}

// Step 7: the iterate is an infeasible stationary point of the violation.
bool infeasibleStationary(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  SolveTail &ps = ctx->ps;
  if (ctx->isFeasibleNow || ctx->tr.isUnconstrained || ctx->counters[SC_numMinorIters] <= 0)
    return false;
  const int rows = as.slqpNumRows;
  bool ind = !as.lpLinFeasible && as.feasErr1AtLP >= std::max(1, rows) * 1e-8 &&
             as.lpFeasImprove <
                 std::min(0.01, as.deltaLP * ctx->opt.infeastol * std::max(1.0, as.feasErr1AtLP)) &&
             as.lpStatusAS == 0;
  if (as.normStep < (1.0 + as.normX) * 1e-10 && as.lpSkip == 0) {
    if (ctx->penaltyParam < as.penaltyMax) {
      as.penaltyRaiseRequest = 1;
    } else if (as.lpStatusAS == 0 &&
               as.normStep < (1.0 + as.normX) * ctx->opt.infeastol * 0.01 &&
               ps.absFeasError >= 1e-4) {
      ind = true;
    }
  }
  if (as.lpNoInfeasReduction) ind = true;
  return ind;
}

void refineStall(VPR_context *ctx, double tolOpt) {
  SolveTail &ps = ctx->ps;
  if ((ps.returnCode == -101 || ps.returnCode == -102) && ps.absOptError < 100.0 * tolOpt)
    ps.returnCode = -100;
}

// A negative verdict: the code alone; the final check ends the solve on it.
void finishWith(VPR_context *ctx, int code) { ctx->ps.returnCode = code; }

// Optimal or fstopval: the solve terminates.
void terminateWith(VPR_context *ctx, int code) {
  ctx->ps.returnCode = code;
  ctx->ps.barrierTerminate = 1;
}

bool timeUp(VPR_context *ctx) {
  if (!ctx->timers) return false;
  return getElapsedTimeCPU(ctx->timers, CPU_TIMER_SOLVE) >= ctx->opt.maxtimecpu ||
         getElapsedTime(ctx->timers, TIMER_SOLVE) >= ctx->opt.maxtime_real;
}

// Limits shared by both decision tables; true when one ended the solve.
bool iterationLimit(VPR_context *ctx) {
  const bool feas = ctx->isFeasibleNow;
  const bool cross =
      ctx->ps.crossoverMode && AS(ctx).crossoverMajorIters >= ctx->opt.bar_maxcrossit;
  if (ctx->counters[SC_numMajorIters] >= ctx->maxitInUse || cross) {
    finishWith(ctx, feas ? -400 : -410);
    return true;
  }
  return false;
}
bool evaluationLimit(VPR_context *ctx) {
  const int maxf = ctx->opt.maxfevals;
  if (maxf >= 1 && ctx->counters[SC_numFCevals] >= maxf) {
    finishWith(ctx, ctx->isFeasibleNow ? -402 : -412);
    return true;
  }
  return false;
}
bool timeLimit(VPR_context *ctx) {
  if (timeUp(ctx)) {
    finishWith(ctx, ctx->isFeasibleNow ? -401 : -411);
    return true;
  }
  return false;
}

// An objective that reaches objrange counts: a variable without a bound stops at the value that
// stands for infinity (1e20 by default, the default objrange too), so that -x on such a
// variable ends at -objrange exactly and never passes it.
bool unbounded(VPR_context *ctx, double fApp) {
  const double r = ctx->opt.objrange;
  return ctx->isFeasibleNow && (minimizing(ctx) ? fApp <= -r : fApp >= r);
}

// Mixed-integer SQP on a linear problem: the accepted step d is integral in the integer
// variables (the iterates are), so when no bound and no row side stops the ray x + k d and the
// objective falls along it, every x + k d (k = 1, 2, ...) is a feasible integer point and the
// objective has no lower bound. The step of the regularised QP is finite, which is why this is
// tested here: the step alone never reaches objrange.
bool misqpUnboundedRay(VPR_context *ctx) {
  const ActiveSetData &as = AS(ctx);
  const TransformData &t = ctx->tr;
  if (!as.misqpMode || !t.isLP || !as.stepAccepted || !ctx->isFeasibleNow) return false;
  if (t.numCompConsInternal > 0) return false;
  const int n = t.nInternal, m = t.mInternal;
  const double *d = as.slqpStep;
  double slope = 0.0, normD = 0.0;
  for (int j = 0; j < n; j++) {
    if (!std::isfinite(d[j])) return false;
    normD = std::max(normD, std::fabs(d[j]));
    slope += t.objGradInternal[j] * d[j];
    const int kind = t.xBndTypeInternal[j];
    if (d[j] > 0.0 && kind != BND_FREE && kind != BND_LOWER) return false;
    if (d[j] < 0.0 && kind != BND_FREE && kind != BND_UPPER) return false;
  }
  if (normD == 0.0 || !(slope < 0.0)) return false;
  std::vector<double> ad((size_t)std::max(m, 0), 0.0), scale((size_t)std::max(m, 0), 0.0);
  for (long long k = 0; k < t.nnzJInternal; k++) {
    const int i = t.jacIndexConsInternal[k], j = t.jacIndexVarsInternal[k];
    ad[i] += t.jacInternal[k] * d[j];
    scale[i] += std::fabs(t.jacInternal[k] * d[j]);
  }
  for (int i = 0; i < m; i++) {
    const int kind = t.cBndTypeInternal[i];
    if (kind == BND_CONE) return false;
    const double tol = 1e-12 * scale[i];
    if (ad[i] > tol && kind != BND_FREE && kind != BND_LOWER) return false;
    if (ad[i] < -tol && kind != BND_FREE && kind != BND_UPPER) return false;
  }
  return true;
}

// Optimal or fstopval: common head of both tables.
bool optimalOrFstop(VPR_context *ctx, double tolOpt, bool fstop) {
  SolveTail &ps = ctx->ps;
  ActiveSetData &as = AS(ctx);
  if (ctx->isFeasibleNow && ps.absOptError < tolOpt) {
    terminateWith(ctx, 0);
    if (!as.stepAccepted) {
      ProblemData &p = ctx->prob;
      p.obj = presolveObjPreToApp(ctx, as.objValue);
      presolveXPreToApp(ctx, as.slqpX, p.x);
      const TransformData &t = ctx->tr;
      presolveCPreToApp(ctx, t.cInternalKept ? t.cInternalKept : t.cInternal, p.c);
    }
    return true;
  }
  if (fstop) {
    ctx->fstopReached = 1;
    terminateWith(ctx, 0);
    return true;
  }
  return false;
}

void generalDecision(VPR_context *ctx, double fApp, double tolOpt, bool fstop, bool ind) {
  SolveTail &ps = ctx->ps;
  ActiveSetData &as = AS(ctx);
  if (optimalOrFstop(ctx, tolOpt, fstop)) return;
  const bool iterated = ctx->counters[SC_numMinorIters] > 0;
  const bool feas = ctx->isFeasibleNow;
  if (ind && iterated) return finishWith(ctx, -200);
  if (as.stepAccepted && unbounded(ctx, fApp)) return finishWith(ctx, -300);
  if (iterationLimit(ctx) || evaluationLimit(ctx)) return;
  if (iterated && ps.stopXtolIters >= ctx->opt.xtol_iters && as.penaltyRaiseRequest == 0 &&
      as.lpSkip == 0) {
    finishWith(ctx, feas ? -101 : -201);
    return refineStall(ctx, tolOpt);
  }
  if (as.stepAccepted && ps.stopFtolIters >= ctx->opt.ftol_iters) return finishWith(ctx, -103);
  if (iterated && (as.slqpTrustRadius < kEps || as.normStep < kEps) &&
      as.penaltyRaiseRequest == 0) {
    finishWith(ctx, feas ? -102 : -202);
    return refineStall(ctx, tolOpt);
  }
  if (ctx->isMipNodeSub && ps.stopFeasibleIters > 99 && 0.9999 * as.objHistoryMax < as.objValue) {
    finishWith(ctx, -102);
    return refineStall(ctx, tolOpt);
  }
  if (timeLimit(ctx)) return;
  refineStall(ctx, tolOpt);
}

void lpDecision(VPR_context *ctx, double fApp, double tolOpt, bool fstop) {
  SolveTail &ps = ctx->ps;
  ActiveSetData &as = AS(ctx);
  if (optimalOrFstop(ctx, tolOpt, fstop)) return;
  if (ctx->isMipNodeSub && as.lpStatusAS == 2)
    return finishWith(ctx, ctx->isFeasibleNow ? -400 : -410);
  if (ctx->isMipNodeSub && as.lpStatusAS == 3) return finishWith(ctx, -501);
  if (unbounded(ctx, fApp) || misqpUnboundedRay(ctx)) return finishWith(ctx, -300);
  const int st = as.lpStatusAS;
  if (st == 5) return finishWith(ctx, -300);
  // An optimal LP whose step ends neither optimal nor feasible was not the exact LP of the
  // problem: its row sides were cut to the finite range, or, at a far-out point, the constraint
  // values and the sum x + d were rounded at the scale of that point and lost the digits that
  // feasibility needs. Another LP from the new point sees them. After a cut the step must have
  // moved x; an infeasible landing goes on when it follows a feasible point or at least halves
  // the l1 infeasibility.
  const bool moved = as.normStep > kEps * (1.0 + as.normX);
  const bool inexact =
      st == 0 && ((as.lpSidesCut && moved) ||
                  (!ctx->isFeasibleNow &&
                   (as.prevFeasible || as.feasErr1 < 0.5 * as.feasErr1AtLP)));
  if (inexact) {
    if (iterationLimit(ctx) || evaluationLimit(ctx)) return;
    timeLimit(ctx);
    return;
  }
  if (!ctx->isFeasibleNow) return finishWith(ctx, (st == 1 || st == 4) ? -200 : -202);
  if (st == 1 && (ps.absFeasError < 1e-6 || as.lpUnboundedLP)) return finishWith(ctx, -300);
  finishWith(ctx, -102);
  refineStall(ctx, tolOpt);
}

}  // namespace

void updatedelta(VPR_context *ctx, int n, int stepAccepted, double *deltaLP, double *Delta,
                 int lpSkip, double ratio, double normD, double normDInf, double normDC,
                 double alphaLP, double normDInt, double *intTrustRadius) {
  (void)n;
  ActiveSetData &as = AS(ctx);
  const bool misqp = as.misqpMode != 0;
  // A step with a non-finite entry was rejected unevaluated: its norms are not lengths, and
  // the radii shrink as after a step as long as the radius.
  if (!std::isfinite(normD)) normD = *Delta;
  if (!std::isfinite(normDInf)) normDInf = misqp ? *Delta : *deltaLP;
  const double s = misqp ? normDInf : normD;
  if (!stepAccepted) {
    *Delta = 0.5 * std::min(s, *Delta);
    if (misqp) *intTrustRadius = std::floor(0.5 * std::min(normDInt, *intTrustRadius));
    *deltaLP = std::max(0.1 * *deltaLP, std::min(*deltaLP, 0.5 * normDInf));
    return;
  }
  if (as.useQPStep && !misqp) {
    *Delta = 2.0 * s;
  } else if (ratio >= 0.9) {
    *Delta = std::max(*Delta, 7.0 * s);
    if (misqp) *intTrustRadius = std::max(*intTrustRadius, 7.0 * normDInt);
  } else if (ratio >= 0.3) {
    *Delta = std::max(*Delta, 2.0 * s);
    if (misqp) *intTrustRadius = std::max(*intTrustRadius, 2.0 * normDInt);
  }
  *Delta = std::min(*Delta, DBL_MAX);
  if (misqp) *intTrustRadius = std::min(std::max(1.0, std::floor(*intTrustRadius)), DBL_MAX);
  const double t = std::max(0.1 * *deltaLP, 1.2 * std::max(normDInf, normDC));
  if (alphaLP < 1.0 && lpSkip == 0)
    *deltaLP = std::min(t, *deltaLP);
  else
    *deltaLP = std::min(t, 7.0 * *deltaLP);
}

void slqpTestStop(VPR_context *ctx, int k) {
  ActiveSetData &as = AS(ctx);
  SolveTail &ps = ctx->ps;
  TransformData &t = ctx->tr;
  ProblemData &p = ctx->prob;
  const int n = t.nInternal;
  const bool accepted = as.stepAccepted != 0;
  as.penaltyRaiseRequest = 0;
  // 2. Scales and errors.
  const double fApp = presolveObjPreToApp(ctx, as.objValue);
  // The internal objective is sigma times the caller's: the scale and the tolerance are taken in
  // the caller's units, as the caller reads the relative error and sets opttolabs in them.
  const double sigma = presolveObjScale(ctx);
  if (!t.isUnconstrained) {
    if (accepted) {
      ps.optScale = std::max(1.0, as.normGradInf);
      as.optScaleApp = std::max(1.0, as.normGradInf / sigma);
      presolveXPreToApp(ctx, as.slqpX, p.x);
      presolveCPreToApp(ctx, t.cInternalKept ? t.cInternalKept : t.cInternal, p.c);
      ps.absFeasError = getFeaserr(ctx, p.n, p.m, p.x, p.xLoBnds, p.xUpBnds, p.c, p.cLoBnds,
                                   p.cUpBnds, nullptr, nullptr);
      if (t.numCompConsInternal > 0)
        ps.absFeasError = std::max(ps.absFeasError, mpecFeasError(ctx, as.slqpX));
    }
    bestMultipliers(ctx);
  } else {
    const double scale = std::min(std::fabs(as.slqpObj), as.normGradInf0);
    ps.optScale = std::max(1.0, scale);
    as.optScaleApp = std::max(1.0, scale / sigma);
    if (accepted) {
      ps.absFeasError = 0.0;
      double g = 0;
      for (int j = 0; j < n; j++) g = std::max(g, std::fabs(as.slqpGrad[j]));
      ps.absOptError = g;
    }
  }
  if (as.optScaleApp < 1.0) as.optScaleApp = std::max(1.0, ps.optScale / sigma);
  const double tolOpt =
      sigma * std::min(as.optScaleApp * ctx->opt.opttol, ctx->opt.opttolabs);
  // 4. History (once per iterate).
  if (accepted && k == 1) {
    if (ctx->counters[SC_numMajorIters] > kHistoryLen) {
      as.objHistoryMax = 0.0;
      for (int i = 0; i < kHistoryLen; i++)
        as.objHistoryMax = std::max(as.objHistoryMax, std::fabs(as.objHistory[i]));
    } else {
      as.objHistoryMax = -DBL_MAX;
    }
    std::copy_backward(as.objHistory, as.objHistory + kHistoryLen - 1, as.objHistory + kHistoryLen);
    as.objHistory[0] = fApp;
  }
  // 5. Feasibility.
  as.prevFeasible = ctx->isFeasibleNow;
  if (accepted) {
    ps.feasTolInUse = std::min(ps.feasScale * ctx->opt.feastol, ctx->opt.feastolabs);
    ctx->isFeasibleNow = isFeasible(ctx, p.n, p.m, p.x, p.xLoBnds, p.xUpBnds, ps.absFeasError,
                                    ps.feasTolInUse, p.c, p.cLoBnds, p.cUpBnds);
  }
  if (ctx->isMipNodeSub && t.isLP && as.lpStatusAS == 0 && ps.absFeasError < 1e-4)
    ctx->isFeasibleNow = 1;
  ps.stopFeasibleIters = ctx->isFeasibleNow ? ps.stopFeasibleIters + 1 : 0;
  // 6. Mixed-integer restart candidate.
  bool restartCandidate = false;
  if (as.misqpMode) {
    if (as.restartFlag) {
      storeBestSolution(ctx, p.x, p.lambda, p.c, p.objGrad, p.jac, ps.absFeasError,
                        ps.absOptError, p.obj);
      as.restartFlag = 0;
    }
    const double best = as.misqpBestObj, tol = (std::fabs(fApp) + 1.0) * 1e-4;
    const double worse = minimizing(ctx) ? fApp - best : best - fApp;
    restartCandidate = worse > tol || (!ctx->isFeasibleNow && std::fabs(best) < DBL_MAX);
  }
  // 7. Infeasible stationarity.
  const bool ind = infeasibleStationary(ctx);
  // 8. Step-change counters.
  if (accepted && ctx->counters[SC_numMajorIters] > 0) {
    if (k == 1) {
      bool small = true;
      for (int j = 0; j < n && small; j++)
        small = std::fabs(as.slqpStep[j]) < (std::fabs(as.slqpX[j]) + 1.0) * ctx->opt.xtol;
      ps.stopXtolIters = small ? ps.stopXtolIters + 1 : 0;
    }
    const double fPrev = as.objHistory[1];
    const bool still = std::fabs(fApp - fPrev) <= (std::fabs(fApp) + 1.0) * ctx->opt.ftol &&
                       ctx->isFeasibleNow && as.prevFeasible;
    ps.stopFtolIters = still ? ps.stopFtolIters + 1 : 0;
  }
  // 9. fstopval.
  const double fs = ctx->opt.fstopval;
  const bool fstop = ctx->isFeasibleNow && std::fabs(fs) < ctx->opt.objrange &&
                     (minimizing(ctx) ? fApp <= fs : fApp >= fs);
  // 10-11. Decision.
  if (t.isLP && ctx->counters[SC_numMinorIters] > 0)
    lpDecision(ctx, fApp, tolOpt, fstop);
  else
    generalDecision(ctx, fApp, tolOpt, fstop, ind);
  // 12. Mixed-integer SQP: restarts instead of an end.
  if (!as.misqpMode) return;
  const int rc = ps.returnCode;
  if (!((rc >= -300 && rc <= -1) || ps.barrierTerminate)) return;
  // A feasible point from which the objective falls without bound ends the run: neither a
  // restart nor a relaxed round can bound it.
  if (rc == VPR_RC_UNBOUNDED_OBJECTIVE && ctx->isFeasibleNow) return;
  if (restartCandidate && as.restartCount < 5) {
    ps.returnCode = 0;
    ps.barrierTerminate = 0;
    ps.solveState = 1;
    as.restartFlag = 1;
    as.restartCount++;
    return;
  }
  if (ps.quasiNewtonInUse && as.misqpRescaleCount < 1) {
    as.misqpRescaled = 0;
    if (slqpLaterStep(ctx, STEP_misqpRescaleB) != 0) return;
    if (as.misqpRescaled) {
      ps.returnCode = 0;
      ps.barrierTerminate = 0;
      as.rescaleHessFlag = 1;
      as.misqpRescaleCount++;
      return;
    }
  }
  if (rc < 0 && as.misqpRelaxCount < 5) {
    const double tol = (std::fabs(fApp) + 1.0) * 0.01;
    const double gain = minimizing(ctx) ? as.misqpIncumbentObj - fApp : fApp - as.misqpIncumbentObj;
    // Without any integer-feasible point an infeasible end gets every relaxed round too: each
    // one starts from the rounded relaxed step, a new chance to reach a feasible assignment.
    if (as.misqpRelaxCount == 0 || (ctx->isFeasibleNow && gain > tol) ||
        (!ctx->isFeasibleNow && !p.mipHasIncumbent)) {
      if (p.mipHasIncumbent) as.misqpIncumbentObj = ctx->mip.incumbentObj;
      if (slqpLaterStep(ctx, STEP_misqpRescaleB) != 0) return;
      ps.returnCode = 0;
      ps.barrierTerminate = 0;
      as.relaxRoundFlag = 1;
      as.misqpRelaxCount++;
      slqpLaterStep(ctx, STEP_misqpRestart);
      return;
    }
  }
  // An infeasibility verdict before any integer-feasible point is only as good as the trust
  // region the step was confined to: moving an integer variable may need a far larger move of
  // the continuous ones (a site that opens must carry its whole flow) than the region allows,
  // so the linearisation sees no reduction of the violation. The region is widened tenfold, up
  // to three times, before the verdict stands.
  if (rc <= -200 && rc >= -202 && !p.mipHasIncumbent && as.misqpWidenCount < 3) {
    as.misqpWidenCount++;
    const double r = std::sqrt((double)std::max(n, 1));
    const double factor = std::pow(10.0, (double)as.misqpWidenCount);
    as.slqpTrustRadius = std::max(as.slqpTrustRadius, r * ctx->opt.delta) * factor;
    as.intTrustRadius = std::max(as.intTrustRadius, std::floor(as.slqpTrustRadius));
    as.deltaLP = std::max(as.deltaLP, as.deltaLPRatio * as.slqpTrustRadius / r);
    ps.returnCode = 0;
    ps.barrierTerminate = 0;
    ps.solveState = 1;
    return;
  }
  if (ps.returnCode < -300 && p.mipHasIncumbent) {
    const double tol = (std::fabs(fApp) + 1.0) * 1e-4;
    const double inc = ctx->mip.incumbentObj;  // the published incumbent
    const double worse = minimizing(ctx) ? fApp - inc : inc - fApp;
    if (!(ctx->isFeasibleNow && worse <= tol)) {
      vpr_printf(ctx, "MISQP restoring best incumbent point.\n");
      restoreBestSolution(ctx, &ps.absFeasError, &ps.absOptError, &p.obj, p.x, p.lambda, p.c,
                          p.objGrad, p.jac);
      presolveTransform(ctx);
      std::copy(t.xInternal, t.xInternal + n, as.slqpX);
      as.objValue = t.objInternal;
      ctx->isFeasibleNow = 1;
      if (ps.returnCode == -410) ps.returnCode = -400;
      if (ps.returnCode == -412) ps.returnCode = -402;
      if (ps.returnCode == -411) ps.returnCode = -401;
    }
  }
}
