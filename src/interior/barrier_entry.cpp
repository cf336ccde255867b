// The interior-point main loop: a stage machine over barStage that calls the step, line-search,
// multiplier, barrier-parameter and stop-test routines, with the end of a run
// (barrierFinished), the start of a barrier subproblem (barrierInitializeSub) and the restart
// heuristic (barrierRestartCheck). The same loop runs the direct and the CG algorithm (the CG
// step's stages), second-order cones, complementarity constraints and the feasibility
// restoration phase.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "report/debug_files.h"
#include "report/report.h"
#include "eval/evaluation.h"
#include "interior/barrier.h"
#include "interior/barrier_main.h"
#include "interior/barrier_steps.h"
#include "interior/cone/cone_identify.h"
#include "interior/cone/cone_ops.h"
#include "interior/mpec.h"
#include "interior/multipliers.h"
#include "interior/murule.h"
#include "interior/penalty.h"
#include "interior/linesearch.h"
#include "interior/stoptest.h"
#include "linalg/blas.h"
#include "transform/error_measures.h"
#include "transform/transform_maps.h"

namespace {

// Each stage function does its share of an iteration on the shared state in ctx->ps.bar, names its
// successor in barStage and returns Continue, or returns Finish to leave the loop in barrierMain.
// A direct iteration runs new iteration, direct step, line-search set-up, line search, record,
// accepted, stop test, new-point report and end of iteration. An accepted CG step passes through
// the augmented factorization and the least-squares multipliers before the stop test, while a
// rejected step reaches the end of iteration and is retried there as a CG step. Finish carries no
// reason: that is left in flags such as returnCode, barrierRestart and leaveRestorationPending.
// Functions and gradients must match the iterate, the penalties and barMu, so stages that change
// one of these recompute the dependent values before going on.
enum class Next { Continue, Finish };

int minorIters(VPR_context *ctx) { return ctx->counters[SC_numMinorIters]; }
int majorIters(VPR_context *ctx) { return ctx->counters[SC_numMajorIters]; }

bool hasSlacksOrCones(const BarrierData &b) { return b.numSlacks + b.coneDimTotal > 0; }
// While this holds, the direct step serves to build a starting point: stageDirect sends it to the
// convex shift instead of the line search. Setting barInitptInUse to 2 makes it false at once,
// which is how stageDirect gives up on such a start.
bool convexStartPending(const VPR_context *ctx) {
  return ctx->ps.bar.initialMuPending && ctx->barInitptInUse == 1;
}

// A stage number that no stage handles: ends the solve as an internal failure (no run gets
// here; every stage the loop sets is handled below).
Next unknownStage(VPR_context *ctx) {
  vpr_printf(ctx, "ERROR: Internal error: unknown barrier stage %d.\n", (int)ctx->ps.bar.barStage);
  ctx->ps.returnCode = VPR_RC_INTERNAL_FAILURE;
  return Next::Finish;
}

// An empty vector has norm 0 and its pointer is not used, so callers need no check of their own
// for problems without rows or slacks.
double norm2(VPR_context *ctx, int n, const double *v) { return n > 0 ? cdnrm2(ctx, n, v, 1) : 0.0; }

// The Hessian of the current iterate (request 3, or 8 in feasibility mode without the objective).
bool evaluateHessian(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  const int request = b.inFeasibilityMode && ctx->opt.hessian_no_f ? EVALH_NO_F : EVALH;
  ctx->ps.solveState = request;
  // The evaluation reports success as 0; this turns it into true for the caller.
  return barrierComputeH(ctx, request, b.xBar, b.lambdaBar, b.slackDiag) == 0;
}

// W times the step (the curvature term of the predicted reduction).
void formHessStep(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  // The product vector is allocated on first use and reused by later steps. The test looks at the
  // pointer alone, so numPrimal must not grow while the vector is held.
  if (!b.mer.hessStep) vpr_malloc_double(ctx, &b.mer.hessStep, (uint64_t)std::max(b.numPrimal, 1));
  TransformData &t = ctx->tr;
  barrierComputeHv(ctx, 0, t.nInternal, b.numSlacks, t.nnzHInternal, t.hessInternal,
                   t.hessIndexRowsInternal, t.hessRowPtrInternal, t.hessIndexColsInternal,
                   b.slackDiag, b.xBar, b.lambdaBar, b.stepX, b.mer.hessStep);
}

// The values of this iteration that the debug tables show and the barrier holds directly.
void fillDebugValues(VPR_context *ctx) {
  const BarrierData &b = ctx->ps.bar;
  BarrierDebugValues &v = ctx->ps.barDbg;
  // The CG vectors are measured only if the last recorded step was a CG step. For a direct step
  // their norms are shown as 0 rather than as whatever the arrays still hold.
  const bool cg = b.stepKind == BAR_STEP_CG;
  v.stepResult = b.stepResult;
  v.stepKind = b.stepKind;
  v.cgItersThisIter = cg ? b.cgItersThisIter : 0;
  v.restorationMode = b.barrierMode == BAR_MODE_RESTORATION;
  v.watchdogState = b.watchdogState;
  v.numBacktracks = b.lsTrialCount;
  v.normalStepType = b.cg.normalStepCode;
  v.tangCgStatus = b.cg.cgExitCode;
  v.barMu = b.barMu;
  v.trRadius = b.trRadius;
  v.stepNorm = b.loop.stepNormScaled;
  v.normV = cg && b.normalStep ? norm2(ctx, b.numPrimal, b.normalStep) : 0.0;
  v.normZu = cg && b.tangStep ? norm2(ctx, b.numPrimal, b.tangStep) : 0.0;
  // socComputed is read from the debug record itself, so it has to be set before this call. When
  // set, its step length takes precedence over that of either step kind.
  v.stepLen = v.socComputed ? b.ls.socStepLen : (cg ? b.cg.stepLen : b.dir.stepLen);
  v.lsAlpha = b.lsAlpha;
  v.hessPert = b.hessPert;
  v.barObjCurrent = b.barObjCurrent;
  v.maxConViol = b.maxConViol;
  v.linConNorm = b.cg.linConNorm;
  // Optimality measures the stop test kept for the iterate.
  v.dualFeasErr = b.stop.dualErrBest;
  v.complErr = b.muSt.compErrBest;
  v.dualInfeas = b.muSt.dualInfeas;
  v.barComplErr = b.stop.barCompErr;
  // Complementarity products, multipliers and slacks of the trial point.
  const double *xT = b.xBarTrial ? b.xBarTrial : b.xBar;
  const double *lT = b.lambdaBarTrial ? b.lambdaBarTrial : b.lambdaBar;
  if (xT && lT) {
    getDualityGap(ctx, xT, lT, 1, &v.minComp, &v.maxComp, &v.aveComp);
    v.maxLmbda = getMaxLambdaVal(ctx, lT);
    v.minLmbG = getMinIneqLambdaVal(ctx, lT);
  } else {
    v.minComp = v.maxComp = v.aveComp = v.maxLmbda = v.minLmbG = 0.0;
  }
  // Slacks and cone entries follow the numX variables in the primal vector, hence the offset xT +
  // numX. Without such entries there is no minimum or maximum to take, and 0 is shown.
  const bool slacks = xT && b.numSlacks + b.coneDimTotal > 0;
  v.minSlack = slacks ? getMinSlackVal(ctx, xT + b.numX) : 0.0;
  v.maxSlack = slacks ? getMaxSlackVal(ctx, xT + b.numX) : 0.0;
  // Merit function, penalties and reductions.
  v.objScalePen = b.objScalePen;
  v.conPenalty = ctx->tr.isMPEC ? b.mpecPenalty : b.elasticPenalty;
  v.meritPenaltyLow = b.meritPenaltyLow;
  v.actualRed = b.mer.actualRed;
  v.actualRedFeas = b.mer.actualRedFeas;
  v.barPredRed = b.mer.barPredRed;
  v.predRedFeas = b.mer.feasPred;
  v.conViolNorm = b.cNorm;
  if (b.numElastic > 0 && xT)
    v.penErr = penaltyErrorOneNorm(ctx, xT, 1);
  else if (ctx->tr.isMPEC)
    v.penErr = b.mpecCompSum;
  else
    v.penErr = 0.0;
  // Parts of the CG normal step: its Cauchy and Newton steps and its slack part.
  v.normVC = cg && b.cg.normalCauchyStep ? norm2(ctx, b.numPrimal, b.cg.normalCauchyStep) : 0.0;
  v.normVN = cg && b.cg.normalNewtonStep ? norm2(ctx, b.numPrimal, b.cg.normalNewtonStep) : 0.0;
  // The slack part is the tail of the vector: with numX = 8 and numPrimal = 12 it is the four
  // entries from index 8.
  v.normVI = cg && b.normalStep && b.numPrimal > b.numX
                 ? norm2(ctx, b.numPrimal - b.numX, b.normalStep + b.numX)
                 : 0.0;
}

// A recorded trial gives at most one line: stageRecord sets printPending and printing clears it.
// At level 2 only major iterations divisible by 10 are printed, so 20 is shown and 23 is not. A
// skipped line leaves printPending set, which lets barrierMain print it if the run ends there.
void printIterationLine(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  if (minorIters(ctx) == 0 || !b.printPending) return;
  const int outlev = ctx->opt.outlev;
  bool print = outlev >= 3;
  if (outlev == 2) print = equalFloats(std::fmod((double)majorIters(ctx), 10.0), 0.0, 1e-15);
  if (!print) return;
  printIter(ctx, outlev, ctx->counters, b.stepResult, ctx->tr.objInternal,
            ctx->ps.absFeasError, ctx->ps.absOptError, b.ls.stepNorm);
  // The debug tables come after the print filter, so they get a row only for iterations whose line
  // is printed.
  if (ctx->opt.debug == 1 && ctx->ps.barDebugFiles) {
    fillDebugValues(ctx);
    printDebugIterBar(ctx, ctx->ps.barDebugFiles);
  }
  b.printPending = 0;
}

// ---- Stages -------------------------------------------------------------------------------

Next stageFactorAug(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  barrierAUGformAndFactor(ctx);
  // A failed factorization does not leave the loop here. The run still passes the stop test and
  // the new-point stage, and the negative return code ends it in stageEndIteration.
  if (ctx->ps.returnCode < 0) {
    b.stepResult = STEP_FACTOR_FAILED;
    b.barStage = BAR_STAGE_STOP_TEST;
  } else {
    b.augFactored = 1;
    b.barStage = BAR_STAGE_LSQ_MULT;
  }
  return Next::Continue;
}

// Gives the iterate multipliers when the step did not supply them, as after a CG step or at the
// start. computeLambdaBar works with lambdaBarTrial, which is then copied to lambdaBar. The cone
// scaling point comes last because the multipliers have just changed. Without rows there is
// nothing to estimate, and the stage goes straight on.
Next stageLsqMultipliers(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  if (b.barNumRows > 0) {
    computeLambdaBar(ctx);
    std::copy(b.lambdaBarTrial, b.lambdaBarTrial + b.barNumRows, b.lambdaBar);
    if (b.numCones > 0) SOConeScalingPoint(ctx);
  }
  if (ctx->ps.returnCode < 0) b.stepResult = STEP_FACTOR_FAILED;
  b.barStage = BAR_STAGE_STOP_TEST;
  return Next::Continue;
}

Next stageStopTest(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  barrierStopTest(ctx);
  // Stopping before any step was accepted means that only first-order conditions were checked.
  // These do not rule out a maximum or a saddle point in general; for a linear program they are
  // sufficient, so no warning is given.
  if (majorIters(ctx) == 0 && ctx->ps.barrierTerminate && !ctx->tr.isLP) {
    vpr_printf(ctx, "\nWARNING: The initial point is a stationary point and only the first order\n");
    vpr_printf(ctx, "         optimality conditions have been verified.\n");
  }
  // Refinement of the barrier solution.
  if (ctx->ps.barrierTerminate && b.refineCount == 0 && hasSlacksOrCones(b) &&
      b.muSt.kktErrAbs > 1e-14 && b.muSt.kktErrAbs < 1e-4 && b.lastStepKind == BAR_STEP_DIRECT &&
      ctx->opt.bar_refinement == 1) {
    ProblemData &p = ctx->prob;
    // After a rejected trial the kept solution already is the iterate (see the stop test).
    if (!b.appHoldsTrial)
      storeBestSolution(ctx, p.x, p.lambda, p.c, p.objGrad, p.jac, ctx->ps.absFeasError,
                        ctx->ps.absOptError, p.obj);
    // Termination is withdrawn and a barrier update is requested under rule 1, so the loop goes on
    // with a new barMu. A positive refineCount blocks a second refinement here and tells
    // stageRejected that a rejected step may end the run successfully.
    b.refineCount += 1;
    ctx->ps.barrierTerminate = 0;
    b.muUpdatePending = 1;
    ctx->barMuruleInUse = 1;
  }
  if (!ctx->ps.barrierTerminate && ctx->ps.returnCode >= 0 && b.watchdogState == 0 &&
      (b.stepResult == STEP_ACCEPTED || b.stepResult == STEP_AFTER_MU_UPDATE ||
       b.piResetPending)) {
    // The penalties are revised only at a settled iterate: after an accepted step, a barrier
    // update or a requested reset, and not while a watchdog trial is open.
    if (ctx->tr.numCompConsInternal > 0 && !b.inFeasibilityMode) mpecUpdatePi(ctx, b.xBar);
    if (b.penaltyBarrierMode && b.stepResult != STEP_AFTER_MU_UPDATE)
      penaltyBarUpdatePi(ctx, b.xBar, &b.elasticPenalty, &b.objScalePen);
    double objPart, phi;
    // The penalties may just have changed, so the barrier objective and its gradient are
    // recomputed at the same point. Otherwise the next line search would compare a trial with a
    // value formed under the old weights.
    barrierUpdateFG(ctx, b.numX, b.numPrimal, b.barNumRows, b.numIneqRows, b.barMu,
                    ctx->tr.objInternal, &objPart, &phi, b.gradPhi, b.xBar);
    b.barObjCurrent = phi;
    b.barObjNoBarrier = objPart;
    if (b.switchEnabled && b.inFeasibilityMode && b.stepResult == STEP_ACCEPTED) {
      // The check runs before the rows in sw.cBarOrig are refreshed for the new iterate. A
      // positive answer is only noted here; stageEndIteration acts on it after the iteration has
      // been printed and reported.
      if (switchToMainModeCheck(ctx)) b.leaveRestorationPending = 1;
      switchComputeCbarOrig(ctx, b.cBar, b.xBar, b.sw.cBarOrig);
    }
  }
  printIterationLine(ctx);
  b.barStage = BAR_STAGE_NEWPOINT;
  return Next::Continue;
}

// No usable direct step (or a rejected step): a CG step from the same point, unless cones are
// present, which a CG step cannot handle: the run is then restarted without them.
Next cgFallback(VPR_context *ctx) {
  if (SOConeRestartForCG(ctx)) return Next::Finish;
  ctx->ps.bar.barStage = BAR_STAGE_CG_NORMAL;
  return Next::Continue;
}

// Takes the computed step and picks one of four ways on: the convex shift, the line search, a
// return to the watchdog's saved point, or a CG step. The checks for non-finite entries come first
// because they can change the flags that decide this.
Next stageDirect(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  computeDirectStep(ctx);
  const int np = b.numPrimal, rows = b.barNumRows;
  // The condition is tested once, so both loops run to their end even after the step has been
  // declared unusable, and no NaN or infinity is left in either vector.
  if (convexStartPending(ctx) || b.isDirectStep) {
    for (int k = 0; k < np; k++) {
      if (std::isfinite(b.stepX[k])) continue;
      if (ctx->opt.debug == 1) vpr_printf(ctx, "WARNING: d[%d] undefined\n", k);
      b.stepX[k] = 0.0;
      // One non-finite primal entry disqualifies the direct step and the convex start alike. With
      // both flags off, the choice below falls to the watchdog or to CG.
      b.isDirectStep = 0;
      if (convexStartPending(ctx)) ctx->barInitptInUse = 2;
    }
    // A non-finite multiplier step is replaced by 0, which leaves that multiplier unchanged, and
    // does not by itself disqualify the step.
    for (int i = 0; i < rows; i++) {
      if (std::isfinite(b.stepLambda[i])) continue;
      if (ctx->opt.debug == 1) vpr_printf(ctx, "WARNING: dlambda[%d] undefined\n", i);
      b.stepLambda[i] = 0.0;
    }
  }
  if (convexStartPending(ctx)) {
    b.barStage = BAR_STAGE_CONVEX_SHIFT;
  } else if (b.isDirectStep) {
    b.barStage = BAR_STAGE_LS_SETUP;
  } else if (b.watchdogState == 2) {
    // The step from the watchdog's trial point is unusable, so the run goes back to the saved
    // point. isDirectStep is set again for the line search, which skips the set-up stage.
    // zeroStepTrial lets the last trial stand if its functions can be evaluated.
    barrierWatchdogRestore(ctx);
    b.isDirectStep = 1;
    b.watchdogState = 0;
    b.zeroStepTrial = 1;
    b.barStage = BAR_STAGE_LINE_SEARCH;
  } else {
    return cgFallback(ctx);
  }
  return Next::Continue;
}

Next stageConvexShift(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  // The extra element keeps the work array non-empty even with no variables and no rows.
  std::vector<double> work((size_t)b.numPrimal + b.barNumRows + 1);
  computeshift(ctx, b.numX, b.numConRows, b.numPrimal, b.barNumRows, b.numSlacks, b.numEqRows,
               b.numFixedRows, b.numBndRows, b.xBarTrial, b.stepX, b.stepLambda, work.data(),
               b.lambdaBarTrial, b.xBar);
  if (ctx->opt.debug == 1 && ctx->opt.outlev > 0 && ctx->ps.barDebugFiles &&
      ctx->ps.barDebugFiles->summary)
    std::fprintf(ctx->ps.barDebugFiles->summary, "Vorpex barrier algorithm shifted slacks.\n");
  ctx->ps.solveState = EVALFC;
  // The shifted start is recorded as an accepted step without a line search, so it passes through
  // stageAccepted like any other new iterate. The functions must therefore be evaluated at
  // xBarTrial first; if that fails, the run ends.
  b.stepResult = STEP_ACCEPTED;
  if (barrierComputeFC(ctx, b.xBarTrial, &b.barObjTrial, b.cBarTrial) != 0) return Next::Finish;
  b.barStage = BAR_STAGE_RECORD;
  return Next::Continue;
}

// Line-search set-up: per-search state and W times the step.
Next stageLineSearchSetup(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  b.lsAlpha = 1.0;
  b.lsTrialCount = 0;
  b.lsBacktrackOn = 1;
  b.socTried = 0;
  b.socTaken = 0;
  if (b.isDirectStep) b.mer.alphaPrimal = 1.0;  // stepX already holds the primal length
  // The product is formed once, for stepX at its full length. Shortening is kept apart in lsAlpha
  // and does not require another product.
  formHessStep(ctx);
  b.barStage = BAR_STAGE_LINE_SEARCH;
  return Next::Continue;
}

Next stageLineSearch(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  if (barrierLineSearch(ctx) < 0) return Next::Finish;
  // On success the line search has set the next stage and the result itself. Whatever falls
  // through below is a failed search.
  if (b.barStage == BAR_STAGE_RECORD && b.stepResult == STEP_ACCEPTED) return Next::Continue;
  // A failed search with the watchdog active goes back to the saved point and searches once more.
  // Clearing watchdogState keeps a second failure from coming through this branch again.
  if (b.watchdogState != 0) {
    barrierWatchdogRestore(ctx);
    b.watchdogState = 0;
    b.zeroStepTrial = 1;
    b.barStage = BAR_STAGE_LINE_SEARCH;
    return Next::Continue;
  }
  // After a watchdog restore the last trial is taken as it is, unless its functions could not
  // be evaluated: a point with an evaluation error never becomes the iterate.
  b.stepResult = b.zeroStepTrial && ctx->ps.evalOk == 1 ? STEP_ACCEPTED : STEP_REJECTED;
  b.barStage = BAR_STAGE_RECORD;
  return Next::Continue;
}

Next stageRecord(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  // The recorded result is kept apart because stepResult can be overwritten later by a failed
  // factorization or a barrier update. The new-point stage and the Hessian evaluation rely on this
  // copy.
  b.prevStepResult = b.stepResult;
  b.stepKind = b.isDirectStep ? BAR_STEP_DIRECT : BAR_STEP_CG;
  int cgIters = b.isDirectStep ? 0 : b.cgItersThisIter;
  // Three tallies with different lifetimes: the first is overwritten by each recorded step, the
  // second adds up until stageNewIteration clears it, and the third adds up over the run. A direct
  // step contributes 0.
  ctx->counters[SC_cgItersLastIter] = cgIters;
  ctx->counters[SC_numCGitersIter] += cgIters;
  ctx->counters[SC_numCGiters] += cgIters;
  // A zero-step trial that ends with a non-positive length is stored as length 1 with both step
  // vectors reversed, so the norms below and the quasi-Newton step work with a positive lsAlpha.
  if (b.zeroStepTrial && b.lsAlpha <= 0.0) {
    b.lsAlpha = 1.0;
    for (int k = 0; k < b.numPrimal; k++) b.stepX[k] = -b.stepX[k];
    for (int i = 0; i < b.barNumRows; i++) b.stepLambda[i] = -b.stepLambda[i];
  }
  b.ls.stepNormFull = norm2(ctx, b.numPrimal, b.stepX);
  // With lsAlpha = 0.25 and a full norm of 8 the scaled norm is 2. The value in ls.stepNorm leaves
  // out slacks and cone entries, and it is the one shown in the iteration line.
  b.loop.stepNormScaled = b.lsAlpha * b.ls.stepNormFull;
  b.ls.stepNorm = b.lsAlpha * norm2(ctx, b.numX, b.stepX);
  // The switch is tested before the iteration counters below are raised, so a trial that triggers
  // restoration is not counted there. The test is skipped during a watchdog trial or a zero-step
  // trial.
  if (b.switchEnabled && b.watchdogState == 0 && !b.zeroStepTrial &&
      switchToRestorationCheck(ctx)) {
    switchRestorationInit(ctx);
    return Next::Finish;
  }
  if (b.stepResult == STEP_ACCEPTED) {
    ctx->counters[SC_numMajorIters] += 1;
    b.loop.itersSinceRestart += 1;
    b.subAcceptCount += 1;
    if (b.barrierMode == BAR_MODE_RESTORATION) b.numRestorationIters += 1;
    else if (b.barrierMode == BAR_MODE_MAIN) b.numMainModeIters += 1;
    if (b.muMonotoneFallback) b.loop.fallbackAccepts += 1;
  }
  // Rejected trials count as minor iterations too, so the minor count is raised at least as often
  // as the major one.
  ctx->counters[SC_numMinorIters] += 1;
  // Iterations with the barrier parameter held fixed (monotone rule or its fallback).
  if (ctx->barMuruleInUse == 1 || b.muMonotoneFallback) {
    ctx->ps.barDbg.minorFixedMu += 1;
    if (b.stepResult == STEP_ACCEPTED) ctx->ps.barDbg.majorFixedMu += 1;
  }
  b.subIterCount += 1;
  if (b.muMonotoneFallback) b.loop.fallbackIters += 1;
  // stageRejected needs the radius as it stood for this trial, so it is saved before either update
  // can change it.
  b.trRadiusBefore = b.trRadius;
  b.printPending = 1;
  b.newPointReported = 0;
  // Results other than accepted or rejected go straight to the stop test, with neither the iterate
  // nor the trust radius touched.
  b.barStage = b.stepResult == STEP_ACCEPTED   ? BAR_STAGE_ACCEPTED
               : b.stepResult == STEP_REJECTED ? BAR_STAGE_REJECTED
                                               : BAR_STAGE_STOP_TEST;
  return Next::Continue;
}

Next stageRejected(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  // Refinement starts from a point that has already passed the stop test, so a rejected step there
  // is no failure: the return code is cleared and the run ends.
  if (b.refineCount > 0) {
    ctx->ps.barrierTerminate = 1;
    ctx->ps.returnCode = 0;
    return Next::Finish;
  }
  b.stepRejected = 1;
  // Counts CG rejections in a row; stageAccepted sets it back to 0. The radius update receives
  // this run length together with the radius and the full step norm of the failed trial.
  if (!b.isDirectStep) b.cgRejectRun += 1;
  barrierUpdateTRreject(ctx, &b.trRadius, &b.trRadiusKept, b.stepKind, b.cgRejectRun,
                        b.trRadiusBefore, b.ls.stepNormFull);
  b.isDirectStep = 0;
  b.barStage = BAR_STAGE_STOP_TEST;
  return Next::Continue;
}

Next stageAccepted(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  // 1. Stay-feasible entry.
  if (b.stayFeasRequested && !b.stayFeasOn && b.watchdogState != 1) {
    // Once the trial point meets bounds and constraints within bar_feasmodetol, the stay-feasible
    // mode is switched on and the bounds of all internal variables are honoured from then on.
    int32_t feasible = 0, inside = 0;
    checkFeasibility(ctx, b.xBarTrial, t.xLoInternal, t.xUpInternal, t.cInternal, t.cLoInternal,
                     ctx->opt.bar_feasmodetol, ctx->opt.bar_feasmodetol, t.cUpInternal, 0,
                     &feasible, &inside);
    if (feasible) {
      b.stayFeasOn = 1;
      ctx->honorbndsInUse = 1;
      if (t.honorBndsInternal)
        for (int j = 0; j < t.nInternal; j++) t.honorBndsInternal[j] = 1;
      b.useFreeNormalStep = 0;
      if (!b.feasModeAnnounced && ctx->opt.outlev > 1) {
        vpr_printf(ctx, "Starting feasible mode...\n");
        b.feasModeAnnounced = 1;
      }
      // The slacks of the trial point are reset to suit the new mode, and the barrier objective
      // follows through phi. This has to precede step 4, which copies the trial point and its
      // objective to the iterate.
      double phi = b.barObjTrial;
      resetSlacks(ctx, b.numPrimal, b.barNumRows, b.xBarTrial, &phi, b.cBarTrial, b.barMu,
                  b.rowBndDist, b.rowLo, b.rowUp, b.numFixedRows, b.numEqRows, b.numBndRows,
                  b.bndRowSide, b.numX, b.numConRows, b.bndRowVal, b.bndRowVar,
                  b.stayFeasRequested, b.stayFeasOn, 0);
      b.barObjTrial = phi;
    }
  }
  // 2. Progress of the linearised original rows in restoration.
  if (b.inFeasibilityMode && b.switchEnabled) switchComputeLinCbarOrig(ctx, b.stepX);
  // 3. The quasi-Newton step.
  if (ctx->ps.quasiNewtonInUse && b.qnStep)
    for (int k = 0; k < b.numX; k++) b.qnStep[k] = b.lsAlpha * b.stepX[k];
  // 4. Accept the trial point (the application arrays now describe the iterate again).
  b.appHoldsTrial = 0;
  std::copy(b.xBarTrial, b.xBarTrial + b.numPrimal, b.xBar);
  std::copy(b.xBar, b.xBar + t.nInternal, t.xInternal);
  std::copy(b.cBarTrial, b.cBarTrial + b.barNumRows, b.cBar);
  std::copy(t.cInternal, t.cInternal + t.mInternal, t.cInternalKept);
  b.barObjCurrent = b.barObjTrial;
  b.barObjNoBarrier = b.barObjNoBarrierTrial;
  // Only the direct step brings its own multipliers. After a CG step lambdaBar stays as it is
  // until the least-squares stage replaces it.
  if (b.isDirectStep) std::copy(b.lambdaBarTrial, b.lambdaBarTrial + b.barNumRows, b.lambdaBar);
  b.muSt.muPrev = b.barMu;
  b.xNorm = norm2(ctx, b.numX, b.xBar);
  // The old norm is saved first, because the next line overwrites it with that of the new rows.
  b.cNormPrev = b.cNorm;
  b.cNorm = norm2(ctx, b.barNumRows, b.cBar);
  b.feasErr1 = getFeaserr1(ctx, t.nInternal, t.mInternal, t.xInternal, t.xLoInternal,
                           t.xUpInternal, t.cInternal, t.cLoInternal, t.cUpInternal, nullptr,
                           nullptr);
  // 5. Run counters of the step kinds.
  b.stepRejected = 0;
  b.cgRejectRun = 0;
  if (b.isDirectStep) {
    b.lastStepKind = BAR_STEP_DIRECT;
    b.cgStepRun = 0;
  } else {
    b.lastStepKind = BAR_STEP_CG;
    b.cgStepRun += 1;
  }
  // Despite its name this counts accepted steps since a direct step last succeeded at its first
  // trial. A direct step without backtracking gives 0, a CG step after it 1, and a direct step
  // with two backtracks after that 2.
  b.directStepRun = (b.isDirectStep && b.lsTrialCount == 0) ? 0 : b.directStepRun + 1;
  b.zeroStepTrial = 0;
  // An accepted watchdog trial moves the state from 1 to 2, which leaves one more step to prove
  // itself. An accepted step in state 2 closes the watchdog with 0.
  b.watchdogState = b.watchdogState == 1 ? 2 : 0;
  // 6. Penalty and trust radius.
  if (!convexStartPending(ctx)) {
    ctx->penaltyParam = b.meritNu;
    barrierUpdateTRaccept(ctx, b.mer.aredRatio, &b.trRadius, &b.trRadiusKept, b.isDirectStep,
                          b.loop.stepNormScaled);
  }
  // 7. New iterate: the augmented system and the preconditioner are out of date.
  ctx->ps.solveState = EVALGA;
  b.augFactored = 0;
  b.precFormed = 0;
  if (b.augNeedsAnalysis && !t.isUnconstrained) {
    b.augRegCount += 1;
    if (ctx->opt.debug == 1 && ctx->opt.outlev > 0 && ctx->ps.barDebugFiles &&
        ctx->ps.barDebugFiles->summary)
      std::fprintf(ctx->ps.barDebugFiles->summary, "*** Ill-conditioned: pivot = %e, regularize_aug = %d\n",
                   b.augCntl[0], b.augRegCount);
  }
  // 8. Gradients at the new point. The quasi-Newton update needs those of the point just left:
  // its objective gradient and Jacobian values are kept before they are overwritten.
  if (ctx->ps.quasiNewtonInUse && ctx->qn.objGradPrev) {
    std::copy(t.objGradInternal, t.objGradInternal + t.nInternal, ctx->qn.objGradPrev);
    if (ctx->qn.jacPrevInternal && t.nnzJInternal > 0)
      std::copy(t.jacInternal, t.jacInternal + t.nnzJInternal, ctx->qn.jacPrevInternal);
  }
  // A direct step has updated the multipliers already and can be tested at once. A CG step goes
  // through the augmented factorization first, to get multipliers for the new point.
  b.barStage = b.isDirectStep ? BAR_STAGE_STOP_TEST : BAR_STAGE_FACTOR_AUG;
  if (barrierComputeGA(ctx, b.xBar, b.gradPhi, &b.gradObjMax, b.jacBar, b.jacRowNorms) != 0)
    return Next::Finish;
  if (b.isDirectStep && !t.isLP && !t.isQP && b.numCones == 0) resetBndMultipliers(ctx, b.lambdaBar);
  // The CG path does this in stageLsqMultipliers. The direct path bypasses that stage, so the
  // scaling point is renewed here from the new xBar and lambdaBar.
  if (b.isDirectStep && b.numCones > 0) SOConeScalingPoint(ctx);
  return Next::Continue;
}

Next stageNewPoint(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  const bool wanted = ctx->opt.newpoint != 0 || ctx->newptCallback;
  // The point is reported once per accepted step: a mere barrier update or a second pass after a
  // rejected trial finds newPointReported set or the recorded result unsuitable.
  if (wanted && majorIters(ctx) > 0 &&
      (b.prevStepResult == STEP_ACCEPTED || b.prevStepResult == STEP_AFTER_MU_UPDATE) &&
      !b.newPointReported) {
    b.newPointReported = 1;
    ctx->ps.solveState = NEWPOINT;
    // If rowWork is absent, cBarTrial serves as scratch space. That costs nothing here, since the
    // accepted trial's rows are already in cBar.
    barrierLambdaTransformToPre(ctx, t.nInternal, t.mInternal, b.numPrimal, b.barNumRows,
                                b.numSlacks, b.numFixedRows, b.numBndRows, b.lambdaBar,
                                t.lambdaInternal, b.rowSide, t.xLoInternal, t.xUpInternal,
                                b.conToRow, b.mult.rowWork ? b.mult.rowWork : b.cBarTrial,
                                t.xBndTypeInternal);
    if (b.penaltyBarrierMode && !b.inFeasibilityMode)
      for (int i = 0; i < t.mInternal + t.nInternal; i++) t.lambdaInternal[i] /= b.objScalePen;
    // The callback and the writer see the point in the caller's form. The transform back comes
    // before the test of goOn, so the internal form is restored even when the user asks to stop.
    presolveUntransform(ctx);
    int goOn = 1;
    ProblemData &p = ctx->prob;
    if (ctx->opt.newpoint == 3 || ctx->newptCallback)  // user routine
      goOn = callbackForNewPoint(ctx, ctx, p.x, p.lambda, p.c, p.objGrad, p.obj, p.jac,
                                 ctx->userParams);
    if (ctx->opt.newpoint == 1 || ctx->opt.newpoint == 2) writeNewPoint(ctx, 0);
    presolveTransform(ctx);
    if (!goOn || ctx->ps.solveState == SOLVE_STATE_FINISHED) return Next::Finish;
  }
  b.barStage = BAR_STAGE_END_ITER;
  return Next::Continue;
}

// The order matters: updatemutol sets the new barMu, the proximal weight follows from it in
// restoration, and then the objective and gradient are recomputed at the unchanged point with
// both. Only then is the new subproblem initialized.
void muUpdate(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  updatemutol(ctx);
  if (b.barrierMode == BAR_MODE_RESTORATION && b.inFeasibilityMode && ctx->opt.bar_switchobj != 0)
    b.proxWeight = switchProxWeight(ctx, b.barMu);
  double objPart, phi;
  barrierUpdateFG(ctx, b.numX, b.numPrimal, b.barNumRows, b.numIneqRows, b.barMu,
                  ctx->tr.objInternal, &objPart, &phi, b.gradPhi, b.xBar);
  b.barObjCurrent = phi;
  b.barObjNoBarrier = objPart;
  barrierInitializeSub(ctx);
  if (b.refineCount > 0 && ctx->opt.outlev > 1)
    vpr_printf(ctx, "Attempting refinement of barrier solution...\n");
  if (ctx->barMuruleInUse == 1) b.stepResult = STEP_AFTER_MU_UPDATE;
  b.muUpdatePending = 0;
}

// The exits are tried in order of priority: stop or restart, leave restoration, renew the
// multipliers, retry a rejected step with CG, update the barrier parameter. An earlier exit that
// stays in the loop leaves muUpdatePending set, so the update is delayed and not lost.
Next stageEndIteration(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  b.restartRequested = 0;
  if (ctx->ps.barrierTerminate || ctx->ps.returnCode < 0 || barrierRestartCheck(ctx)) {
    if (ctx->ps.barrierRestart) b.restartRequested = 1;
    ctx->ps.solveState = SOLVE_STATE_FINISHED;
    return Next::Finish;
  }
  if (b.leaveRestorationPending) {
    switchMainModeInit(ctx);
    return Next::Finish;
  }
  if (b.lsqMultPending) {
    b.barStage = BAR_STAGE_FACTOR_AUG;
    return Next::Continue;
  }
  if (b.stepResult == STEP_REJECTED) return cgFallback(ctx);  // a CG step from the same point
  if (b.muUpdatePending) {
    if (ctx->ps.solveState == SOLVE_STATE_FINISHED) return Next::Finish;
    muUpdate(ctx);
  }
  b.barStage = BAR_STAGE_NEW_ITER;
  return Next::Continue;
}

Next stageNewIteration(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  ctx->counters[SC_numCGitersIter] = 0;
  b.restartRequested = 0;
  b.mer.meritSlope = 0.0;
  if (ctx->algorithmInUse != 1) {
    b.barStage = BAR_STAGE_CG_NORMAL;
    return Next::Continue;
  }
  // The Hessian is renewed only if the last recorded step moved the iterate. prevStepResult is
  // used because a barrier update may have replaced stepResult since then.
  if (b.prevStepResult == STEP_ACCEPTED && !evaluateHessian(ctx)) return Next::Finish;
  b.barStage = BAR_STAGE_DIRECT;
  return Next::Continue;
}

Next runStage(VPR_context *ctx) {
  switch (ctx->ps.bar.barStage) {
    case BAR_STAGE_FACTOR_AUG: return stageFactorAug(ctx);
    case BAR_STAGE_LSQ_MULT: return stageLsqMultipliers(ctx);
    case BAR_STAGE_STOP_TEST: return stageStopTest(ctx);
    case BAR_STAGE_LINE_SEARCH: return stageLineSearch(ctx);
    case BAR_STAGE_CONVEX_SHIFT: return stageConvexShift(ctx);
    case BAR_STAGE_DIRECT: return stageDirect(ctx);
    case BAR_STAGE_RECORD: return stageRecord(ctx);
    case BAR_STAGE_NEWPOINT: return stageNewPoint(ctx);
    case BAR_STAGE_REJECTED: return stageRejected(ctx);
    case BAR_STAGE_ACCEPTED: return stageAccepted(ctx);
    case BAR_STAGE_LS_SETUP: return stageLineSearchSetup(ctx);
    case BAR_STAGE_END_ITER: return stageEndIteration(ctx);
    case BAR_STAGE_NEW_ITER: return stageNewIteration(ctx);
    // The four CG stages choose their successor themselves and return nonzero to end the run.
    case BAR_STAGE_CG_NORMAL: return cgStageNormal(ctx) ? Next::Finish : Next::Continue;
    case BAR_STAGE_HV: return cgStageHessVec(ctx) ? Next::Finish : Next::Continue;
    case BAR_STAGE_TANGENTIAL: return cgStageTangential(ctx) ? Next::Finish : Next::Continue;
    case BAR_STAGE_COMBINE: return cgStageCombine(ctx) ? Next::Finish : Next::Continue;
    default: return unknownStage(ctx);
  }
}

}  // namespace

void barrierInitializeSub(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  b.subIterCount = 0;
  b.subAcceptCount = 0;
  b.stepKind = ctx->algorithmInUse == 1 ? BAR_STEP_DIRECT : BAR_STEP_CG;
  // The floor scales with the current violation: a row norm of 0.03 gives 3, and a point
  // satisfying its rows exactly gives 0.
  b.meritNuFloor = 100.0 * norm2(ctx, b.barNumRows, b.cBar);
  if (ctx->barMuruleInUse == 1 || (b.muMonotoneFallback && b.muFallbackIters > 1)) {
    // With a fixed barrier parameter the trust region is widened for the new subproblem, to at
    // least 1: a radius of 0.1 becomes 1 and a radius of 4 becomes 20. If the product is NaN or
    // overflows, the old radius stays.
    const double r = 5.0 * b.trRadius;
    if (!std::isnan(r) && r < DBL_MAX) b.trRadius = std::max(1.0, r);
    b.trRadiusKept = 0;
  }
}

// Returns 1 after preparing a restart and 0 if the run should go on. It is more than a query: it
// updates the stall counter, and when a restart is due it clears the return code and uses up one
// of the allowed restarts.
int barrierRestartCheck(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  const int rc = ctx->ps.returnCode;
  if (b.restartsDone >= ctx->opt.restarts) return 0;
  const bool nonlinearEq = ctx->tr.numNonlinEqCons > 0;
  bool due = false;
  // Infeasible restart.
  if ((rc == -200 || rc == -201 || rc == -202) && ctx->ps.absFeasError > 1e-4 && nonlinearEq)
    due = true;
  if (b.inFeasibilityMode && b.numRestorationIters > 99 && b.sw.mainStallCount > 4 &&
      ctx->ps.absFeasError > 1e-4 && nonlinearEq)
    due = true;
  // Stall test.
  if (!due && !ctx->ps.barrierRestart && b.stepResult == STEP_ACCEPTED && majorIters(ctx) > 0 &&
      hasSlacksOrCones(b)) {
    // After the inversion r is complementarity error over infeasibility, and g is the smallest
    // complementarity product over the average. With infeasibility 0.02 and complementarity 1e-7,
    // r is 5e-6; a smallest product of 1e-9 against an average of 1e-4 gives g = 1e-5. Both are
    // below 1e-4, so complementarity has run far ahead of feasibility and this counts as a stall.
    // Zero infeasibility sets r to 1 and never counts.
    const double num = std::max(b.maxConViol, b.muSt.dualInfeas);
    const double den = b.stop.barCompErr > 0.0 ? b.stop.barCompErr : b.barMu;
    double r = num / den;
    r = r > 0.0 ? 1.0 / r : 1.0;
    double m, mx, a;
    getDualityGap(ctx, b.xBar, b.lambdaBar, 1, &m, &mx, &a);
    const double g = a > 0.0 ? m / a : 1.0;
    if (std::max(r, g) < 1e-4 && std::max(b.muSt.dualInfeas, b.maxConViol) > 1e-4 &&
        std::max(ctx->ps.absOptError, ctx->ps.absFeasError) > 1e-4) {
      b.stallRestartCount += 1;
      // The fifth stalled test in a row triggers the restart. A test that finds no stall clears
      // the count, while a rejected step skips the test and leaves the count alone.
      if (b.stallRestartCount > 4) due = true;
    } else {
      b.stallRestartCount = 0;
    }
  }
  if (!due) {
    // This limit applies even without a stall; a restarts_maxit below 1 turns it off.
    if (ctx->opt.restarts_maxit >= 1 && b.loop.itersSinceRestart >= ctx->opt.restarts_maxit)
      due = true;
    else
      return 0;
  }
  // The old return code must go, or the next run would see it as a reason to stop. barrierRestart
  // makes barrierFinished keep the current iterate as the starting point.
  ctx->ps.returnCode = 0;
  ctx->ps.barrierRestart = 1;
  b.restartRequested = 1;
  b.restartsDone += 1;
  b.loop.itersSinceRestart = 0;
  if (ctx->opt.outlev > 1)
    vpr_printf(ctx, "Performing restart %d of %d...\n", b.restartsDone, ctx->opt.restarts);
  return 1;
}

void barrierFinished(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  ProblemData &p = ctx->prob;
  // The kept solution is stored in the caller's form, so after it is restored the transform
  // carries it to the internal arrays.
  if (ctx->bestX) {
    restoreBestSolution(ctx, &ctx->ps.absFeasError, &ctx->ps.absOptError, &p.obj, p.x, p.lambda,
                        p.c, p.objGrad, p.jac);
    presolveTransform(ctx);
  }
  // This follows the transform so that the kept internal multipliers, where present, have the last
  // word over the transformed ones.
  if (t.lambdaInternalKept)
    std::copy(t.lambdaInternalKept, t.lambdaInternalKept + t.mInternal + t.nInternal,
              t.lambdaInternal);
  // The kept solution is returned whole: its x, objective, c, multipliers and errors belong to
  // one point. (A run that ends between accepting a point and measuring it, say when the
  // derivatives cannot be evaluated there, returns the last measured point.) A re-run goes on
  // from the iterate.
  if (b.xBar && (!ctx->bestX || ctx->ps.barrierRestart))
    std::copy(b.xBar, b.xBar + t.nInternal, t.xInternal);
  // A restart is not the end of the solve, so the debug files stay open and the options changed
  // for restoration stay in force.
  if (!ctx->ps.barrierRestart) {
    closeBarrierDebugFiles(ctx);
    // A solve that ends inside restoration gives the caller's options back.
    switchRestoreOptions(ctx);
  }
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
}

void barrierMain(VPR_context *ctx) {
  if (barrierInitialize(ctx) < 0) return;
  BarrierData &b = ctx->ps.bar;
  // The loop starts at the augmented factorization so that the initial point gets multipliers and
  // a stop test before a first step is computed.
  b.barStage = BAR_STAGE_FACTOR_AUG;
  while (runStage(ctx) == Next::Continue) {
  }
  // The final line when the every-10th rule skipped it.
  if (ctx->opt.outlev == 2 && b.printPending && majorIters(ctx) > 0 && ctx->opt.bar_maxcrossit < 1 &&
      !b.restartRequested && !b.leaveRestorationPending) {
    printIter(ctx, 2, ctx->counters, b.stepResult, ctx->tr.objInternal,
              ctx->ps.absFeasError, ctx->ps.absOptError, b.ls.stepNorm);
    // No final line is printed when a restart or the return from restoration follows, since the
    // solve then goes on.
    b.printPending = 0;
  }
  barrierFinished(ctx);
  // The internal problem gets back its constraint kinds and head bounds before the driver and
  // the reports read it (they know nothing of cone multipliers).
  if (b.numCones > 0) freeSOConeConsStuff(ctx);
}
