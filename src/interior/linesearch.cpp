// Line search, slack reset of the trial point, trust-region radius rules and watchdog of the
// barrier methods (see linesearch.h).
#include "interior/linesearch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "report/debug_files.h"
#include "interior/barrier_steps.h"
#include "interior/merit.h"
#include "linalg/blas.h"

namespace {

// The bar that aredRatio must reach to pass. measureTrial sets the ratio of a trial that cannot be
// judged to -1, which is below it.
constexpr double kRatioAccept = 1e-8;  // sufficient-reduction ratio
constexpr double kMaxDouble = std::numeric_limits<double>::max();

// Rule 2 makes acceptTrial run meritFlexUpdate, and only when the trial passed on its ratio.
bool flexRule(const VPR_context *ctx) { return ctx->barPenaltyruleInUse == 2; }

// Writes one message to the barrier summary debug file (debug problem, outlev > 0).
void summaryText(VPR_context *ctx, const char *text) {
  if (ctx->opt.debug != 1 || ctx->opt.outlev <= 0) return;
  BarrierDebugFiles *f = ctx->ps.barDebugFiles;
  if (f && f->summary) std::fputs(text, f->summary);
}

// A count of zero or less touches neither pointer, so empty vectors may be null. Otherwise both
// arrays must hold n entries.
void copyVec(int n, const double *from, double *to) {
  if (n > 0 && from != to) std::copy(from, from + n, to);
}

// Evaluation of a trial point through the dispatch, or through the evaluator set for the run.
int evaluateTrial(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierTrialEvalFn *fn = b.ls.trialEval ? b.ls.trialEval : barrierComputeFC;
  // Until the trial is accepted, the application arrays describe it rather than the iterate.
  b.appHoldsTrial = 1;
  return fn(ctx, b.xBarTrial, &b.barObjTrial, b.cBarTrial);
}

// How a pass ended.
enum PassOutcome { PASS_ACCEPTED, PASS_FAILED, PASS_FATAL, PASS_STOP };

// Step 2 of a pass: xBarTrial := xBar (+) (stepXCorr, or lsAlpha stepX), with the multipliers of
// a direct step.
void formTrialPoint(VPR_context *ctx, bool corrector) {
  // Requires the work vectors from ensureWork.
  BarrierData &b = ctx->ps.bar;
  BarrierLineSearch &ls = b.ls;
  const int np = b.numPrimal, nr = b.barNumRows;
  // Each trial restarts from the iterate, so a shorter fraction replaces the rejected step instead
  // of adding to it.
  copyVec(np, b.xBar, b.xBarTrial);
  if (corrector) {
    // The corrected step is applied unscaled; lsAlpha affects only the predictor branch.
    copyVec(np, b.stepXCorr, ls.stepScaled);
  } else {
    for (int j = 0; j < np; j++) ls.stepScaled[j] = b.lsAlpha * b.stepX[j];
  }
  updateIterate(ctx, b.numX, np, ls.stepScaled, b.xBarTrial);
  if (b.isDirectStep) {
    for (int i = 0; i < nr; i++) {
      // Multipliers move by the same fraction as the primal step: with lsAlpha 0.5, lambdaBar 2
      // and stepLambda 4 the trial multiplier is 4.
      b.lambdaBarTrial[i] = b.lambdaBar[i] + b.lsAlpha * b.stepLambda[i];
      if (corrector && ls.stepLambdaCorr) b.lambdaBarTrial[i] += ls.stepLambdaCorr[i];
    }
  }
}

// Steps 4 and 5 of a pass: in the modes that enforce bounds, a trial point outside them is not
// evaluated (*evaluated 0); otherwise f and c are evaluated. Nonzero when the solve must end.
int checkAndEvaluate(VPR_context *ctx, bool *evaluated) {
  BarrierData &b = ctx->ps.bar;
  const TransformData &t = ctx->tr;
  *evaluated = false;
  ctx->ps.solveState = EVALFC;
  // Any one of these four conditions is enough to enforce the bounds before evaluation.
  const bool enforce = ctx->honorbndsInUse == 1 || b.stayFeasOn || b.penaltyBarrierMode ||
                       t.numCompConsInternal > 0;
  if (enforce) {
    int32_t feasible = 0, inside = 0;
    checkBounds(ctx, t.nInternal, b.numXElastic, b.xBarTrial, b.xBarLo, b.xBarUp, 0.0,
                t.xBndTypeInternal, &feasible, &inside);
    // Leaving bounds is not an error. The zero return with *evaluated still false makes
    // measureTrial reject the point, so the search can go on to a shorter step.
    if (!b.boundsOk) return 0;
  }
  // A failed evaluation ends the whole search: runPass turns it into PASS_FATAL and
  // barrierLineSearch returns -1.
  if (evaluateTrial(ctx) != 0) return 1;
  *evaluated = true;
  return 0;
}

// Step 3.1-3.3: measures of the trial point; true when it was judged by the merit function.
bool measureTrial(VPR_context *ctx, bool evaluated, double *meritAlpha) {
  BarrierData &b = ctx->ps.bar;
  BarrierMerit &r = b.mer;
  const double normLimit = std::max(1e20, ctx->opt.bndrange);
  // All four conditions must hold before merit values are used. The step limit is at least 1e20
  // and grows with bndrange if that is larger.
  const bool judged = evaluated && (!b.stayFeasOn || b.trialFeasible) && ctx->ps.evalOk == 1 &&
                      b.ls.stepNorm < normLimit;
  r.tinyStepAccepted = 0;
  if (!judged) {
    r.actualRed = -1.0;
    r.aredRatio = -1.0;
    // Nothing to interpolate from: the next fraction halves.
    *meritAlpha = std::numeric_limits<double>::quiet_NaN();
    return false;
  }
  // The slack reset may change cBarTrial, so the evaluated values are kept for the second reset
  // mode and for the second-order correction in runPass.
  if (b.numSlacks + b.coneDimTotal > 0) copyVec(b.barNumRows, b.cBarTrial, b.ls.cBarSaved);
  trialStepSlackResetAndAred(ctx);
  // A second-order-corrected point does not lie on the line along stepX. Its merit is kept out of
  // *meritAlpha, so the interpolation still uses the value of the uncorrected first trial.
  if (!(b.socTaken && b.lsTrialCount == 0)) *meritAlpha = r.meritTrial;
  meritComputeRatio(ctx);
  // Tiny-step acceptance near a solution.
  const double kkt = b.muSt.kktErrAbs;
  // Close to a solution, a very short step may pass despite a poor ratio. With meritCurrent 50 the
  // trial merit must stay below 50.005, and with xNorm 9 the step norm below 0.001. The counter
  // admits steps while it is at most 4, so it stops at 5.
  if (r.aredRatio < kRatioAccept && (kkt < 1e-4 || kkt < 1e-6 * (1.0 + ctx->ps.optScale)) &&
      r.meritTrial < r.meritCurrent + 1e-4 * std::fabs(r.meritCurrent) &&
      b.ls.stepNorm < 1e-4 * (1.0 + b.xNorm) && ctx->ps.tinyStepAccepts <= 4) {
    ctx->ps.tinyStepAccepts += 1;
    r.tinyStepAccepted = 1;
  }
  return true;
}

// Step 3.4: nonmonotone acceptance of convex problems under the direct algorithm.
void nonmonotoneRule(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  SolveTail &ps = ctx->ps;
  // At ten nonmonotone acceptances the early return also stops the bookkeeping below, so this
  // function no longer lowers the count.
  if (ctx->convexInUse != 1 || ctx->algorithmInUse != 1 || b.muMonotoneFallback ||
      ps.nonmonotoneAccepts >= 10)
    return;
  // Setting this flag is what lets trialAccepted pass the point whatever its ratio. It also keeps
  // runPass from starting the watchdog.
  b.mer.tinyStepAccepted = 1;
  // A poor ratio spends one of the ten acceptances and restarts the run of good ones; the eleventh
  // good ratio in a row gives the whole budget back.
  if (b.mer.aredRatio < kRatioAccept) {
    ps.nonmonotoneAccepts += 1;
    ps.nonmonotoneGoodRun = 0;
  } else if (++ps.nonmonotoneGoodRun > 10) {
    ps.nonmonotoneAccepts = 0;
  }
}

// Step 3.6: the acceptance tests in their order.
bool trialAccepted(VPR_context *ctx, bool judged) {
  const BarrierData &b = ctx->ps.bar;
  const BarrierMerit &r = b.mer;
  // Watchdog state 1 accepts without looking at the ratio. The trial on which runPass has just
  // started the watchdog passes this way.
  if (r.aredRatio >= kRatioAccept || r.tinyStepAccepted || b.watchdogState == 1) return true;
  // In state 2 a judged trial needs only a nearly unchanged merit: with meritCurrent 200, anything
  // below 200.02 passes.
  return b.watchdogState == 2 && judged &&
         r.meritTrial < r.meritCurrent + 1e-4 * std::fabs(r.meritCurrent);
}

void acceptTrial(VPR_context *ctx, bool correctorTrial) {
  BarrierData &b = ctx->ps.bar;
  // Trials accepted as tiny, nonmonotone or watchdog steps with a poor ratio do not update the
  // flexible penalty.
  if (flexRule(ctx) && b.mer.aredRatio >= kRatioAccept) meritFlexUpdate(ctx);
  if (correctorTrial) {
    // stepX must describe the move actually made, because code that reads it after acceptance
    // would otherwise see the predictor.
    copyVec(b.numPrimal, b.stepXCorr, b.stepX);
    summaryText(ctx, "Taking CORRECTOR...\n");
  } else if (b.socTaken && b.lsTrialCount == 0) {
    copyVec(b.numPrimal, b.stepXCorr, b.stepX);
  }
  if (b.socTaken) b.ls.socAccepted += 1;
  b.barStage = BAR_STAGE_RECORD;
  b.stepResult = STEP_ACCEPTED;
}

// Measures only the leading numX entries, leaving out the slack part that stepNormFull includes.
double xPartNorm(VPR_context *ctx, const double *v) {
  const BarrierData &b = ctx->ps.bar;
  return b.numX > 0 ? cdnrm2(ctx, b.numX, v, 1) : 0.0;
}

// One pass: trial point, evaluation and the tests of step 3 with their corrector and
// second-order-correction retries.
PassOutcome runPass(VPR_context *ctx, bool corrector, double *meritAlpha) {
  // Each retry switches off its own condition (corrector, socTried), so the loop judges at most
  // three points: corrector, predictor, and second-order correction.
  BarrierData &b = ctx->ps.bar;
  BarrierLineSearch &ls = b.ls;
  b.socTaken = 0;
  formTrialPoint(ctx, corrector);
  ls.stepNorm = b.lsAlpha * xPartNorm(ctx, b.stepX);
  bool evaluated = false;
  if (checkAndEvaluate(ctx, &evaluated) != 0) return PASS_FATAL;
  for (;;) {
    const bool judged = measureTrial(ctx, evaluated, meritAlpha);
    if (judged) nonmonotoneRule(ctx);
    // Only a judged trial with a poor ratio may start the watchdog. A return of 1 stores the
    // iterate, and the test just below then accepts this same trial.
    if (b.mer.aredRatio < kRatioAccept && ctx->opt.bar_watchdog == 1 && b.watchdogState == 0 &&
        judged && !b.mer.tinyStepAccepted)
      b.watchdogState = barrierWatchdogCheck(ctx);
    if (trialAccepted(ctx, judged)) {
      acceptTrial(ctx, corrector);
      return PASS_ACCEPTED;
    }
    // Checked after acceptance, so a good point found with the last allowed evaluation is still
    // taken.
    if (ctx->opt.maxfevals > 0 && ctx->counters[SC_numFCevals] >= ctx->opt.maxfevals)
      return PASS_STOP;
    if (corrector) {
      // The predictor step at full length before any backtracking.
      summaryText(ctx, "Reject CORRECTOR: poor merit reduction...\n");
      corrector = false;
      b.useCorrector = 0;
      formTrialPoint(ctx, false);
      ls.stepNorm = b.lsAlpha * xPartNorm(ctx, b.stepX);
      if (checkAndEvaluate(ctx, &evaluated) != 0) return PASS_FATAL;
      continue;
    }
    if (ctx->opt.soc != 0 && !b.socTried && b.watchdogState == 0 && b.numCones == 0) {
      // Marked before the test, so a correction that is refused or fails also uses up the attempt.
      b.socTried = 1;
      // A trial that was not judged has no constraint values to correct.
      if (!judged || !barrierTestForSOC(ctx)) return PASS_FAILED;
      // The correction must start from the constraint values as evaluated, not from those the
      // slack reset left behind.
      if (b.numSlacks + b.coneDimTotal > 0) copyVec(b.barNumRows, ls.cBarSaved, b.cBarTrial);
      if (barrierComputeSOC(ctx) != 0) return PASS_FAILED;
      if (checkAndEvaluate(ctx, &evaluated) != 0) return PASS_FATAL;
      continue;
    }
    return PASS_FAILED;
  }
}

void ensureWork(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  // Allocated only while null and kept between searches, so the dimensions must not grow while
  // these vectors live. The extra entry keeps the size nonzero for an empty problem.
  if (!b.ls.stepScaled) vpr_malloc_double(ctx, &b.ls.stepScaled, (uint64_t)b.numPrimal + 1);
  if (!b.ls.cBarSaved) vpr_malloc_double(ctx, &b.ls.cBarSaved, (uint64_t)b.barNumRows + 1);
}

}  // namespace

// Returns -1 only when an evaluation ends the solve. A return of 0 does not mean acceptance;
// acceptTrial records that in stepResult.
int barrierLineSearch(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierLineSearch &ls = b.ls;
  ensureWork(ctx);
  // 1. Number of passes and the backtracking limit.
  const int maxTrials = ctx->opt.linesearch_maxtrials;
  const bool extended = (ctx->opt.bar_directinterval >= 0 &&
                         b.cgStepRun >= ctx->opt.bar_directinterval) ||
                        b.refineCount > 0;
  // A step that is not direct gets one pass. A direct step gets the first trial plus maxTrials
  // backtracks: with maxTrials 3 that is 4 passes, or 11 when extended, where the backtracking
  // limit becomes 10.
  int passes = 1;
  if (b.isDirectStep) {
    passes = maxTrials + 1;
    if (extended) passes = std::max(passes, 11);
    if (b.zeroStepTrial) passes += 1;
  }
  const int backtrackLimit = extended ? std::max(maxTrials, 10) : maxTrials;
  ls.stepNormFull = b.numPrimal > 0 ? cdnrm2(ctx, b.numPrimal, b.stepX, 1) : 0.0;
  ls.socFailed = 0;
  ctx->ps.barDbg.socComputed = 0;
  // Interpolation state of this search.
  double a0 = 0.0, a1 = 1.0, prevMerit = 0.0, slope0 = 0.0;
  double meritAlpha = std::numeric_limits<double>::quiet_NaN();
  // The corrector can be tried in the first pass only; later passes shorten the predictor.
  bool corrector = b.isDirectStep && b.useCorrector;
  // 2. The passes.
  for (int pass = 0; pass < passes; pass++) {
    compute_nu_pred(ctx, b.isDirectStep);
    // The slope of the first pass is kept for the whole search as the slope at step zero in the
    // cubic interpolation.
    if (pass == 0) slope0 = b.mer.meritSlope;
    const PassOutcome out = runPass(ctx, corrector, &meritAlpha);
    corrector = false;
    if (out == PASS_FATAL) return -1;
    if (out != PASS_FAILED) return 0;
    // 4. Backtracking (direct steps outside the watchdog only).
    if (!b.isDirectStep || b.watchdogState != 0) return 0;
    const double before = b.lsAlpha;
    if (!b.lsBacktrackOn || b.lsTrialCount >= backtrackLimit) {
      // Once backtracking is off or used up, zeroStepTrial allows a last pass with lsAlpha 0,
      // which tests the iterate itself after a slack reset. If that fails too, lsAlpha no longer
      // changes and the search ends.
      if (b.zeroStepTrial && b.lsAlpha > 0.0) b.lsAlpha = 0.0;
    } else {
      barrierLSalpha(ctx, ctx->linesearchInUse, b.stepKind, &prevMerit, &a0, &a1, b.trRadius,
                     ls.stepNormFull, slope0, b.mer.meritCurrent, meritAlpha, &b.lsTrialCount,
                     &ls.lsAlphaRatio, &b.lsAlpha);
    }
    // 5. The same trial point is never evaluated twice.
    if (b.lsAlpha == before) return 0;
  }
  return 0;
}

// Picks the next fraction and shifts the interpolation history. a0 and a1 are total lengths,
// lsAlpha times alphaPrimal, while *lsAlpha is the fraction alone.
void barrierLSalpha(VPR_context *ctx, int lsMethod, int stepKind, double *prevMerit, double *a0,
                    double *a1, double trRadius, double stepNormFull, double slope0,
                    double meritCurrent, double meritAlpha, int32_t *lsTrialCount,
                    double *lsAlphaRatio, double *lsAlpha) {
  const double alphaPrimal = ctx->ps.bar.mer.alphaPrimal;
  *lsTrialCount += 1;
  *a1 = *lsAlpha * alphaPrimal;
  double alpha;
  // The first backtrack halves the step, or for a CG step cuts it to the trust region if that is
  // shorter: radius 1 and full norm 4 give 0.25.
  if (*lsTrialCount == 1) {
    alpha = 0.5;
    if (stepKind == BAR_STEP_CG && stepNormFull > 0.0) alpha = std::min(0.5, trRadius / stepNormFull);
    *lsAlphaRatio = alpha;
  } else {
    alpha = 0.5 * *lsAlpha;
    // The cubic needs two finite merit values, so a NaN from an unjudged trial falls back to
    // halving. Dividing by alphaPrimal turns a total length into a fraction: a result of 0.1 with
    // alphaPrimal 0.8 gives 0.125.
    if (lsMethod == 2 && alphaPrimal > 0.0 && std::isfinite(meritAlpha) &&
        std::isfinite(*prevMerit))
      alpha = cubicInterpAlpha(slope0, meritCurrent, meritAlpha, *a1, *prevMerit, *a0) /
              alphaPrimal;
  }
  *a0 = *a1;
  *prevMerit = meritAlpha;
  *lsAlpha = alpha;
  *a1 = alpha * alphaPrimal;
}

// ---- Slack reset of the trial point ----------------------------------------------------------

namespace {

// Works in place on the trial point, its objective and constraint values and rowBndDist, so a
// second call needs them restored first.
void resetTrialSlacks(VPR_context *ctx, int shrink) {
  BarrierData &b = ctx->ps.bar;
  resetSlacks(ctx, b.numPrimal, b.barNumRows, b.xBarTrial, &b.barObjTrial, b.cBarTrial, b.barMu,
              b.rowBndDist, b.rowLo, b.rowUp, b.numFixedRows, b.numEqRows, b.numBndRows,
              b.bndRowSide, b.numX, b.numConRows, b.bndRowVal, b.bndRowVar,
              b.stayFeasRequested, b.stayFeasOn, shrink);
}

void squaredResiduals(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  double sum = 0.0;
  for (int i = 0; i < b.barNumRows; i++) {
    b.sqResidual[i] = b.cBarTrial[i] * b.cBarTrial[i];
    sum += b.sqResidual[i];
  }
  b.sqResidualSum = sum;
}

}  // namespace

// Expects cBarTrial to have been copied to cBarSaved already, as measureTrial does; the second
// reset starts from that copy.
void trialStepSlackResetAndAred(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierLineSearch &ls = b.ls;
  const int numSlackEntries = b.numSlacks + b.coneDimTotal;
  // 1. Without slacks only the actual reduction.
  if (numSlackEntries == 0) {
    meritComputeAred(ctx);
    return;
  }
  // 2. Save what a second reset must start from.
  if (!b.isDirectStep)
    for (int k = 0; k < b.numSlacks; k++) b.slackStepRatio[k] = 1.0;
  // For linear and quadratic problems no copies are made, so the result of the first reset stands.
  const bool keepCopies = !(ctx->tr.isLP || ctx->tr.isQP);
  if (keepCopies) {
    vpr_malloc_double(ctx, &ls.saveSlacks, (uint64_t)numSlackEntries);
    vpr_malloc_double(ctx, &ls.saveRowBndDist, (uint64_t)b.barNumRows + 1);
    copyVec(numSlackEntries, b.xBarTrial + b.numX, ls.saveSlacks);
    copyVec(b.barNumRows, b.rowBndDist, ls.saveRowBndDist);
  }
  const double objSaved = b.barObjTrial, penSaved = ctx->penaltyParam, nuSaved = b.meritNu;
  const double lowSaved = b.meritPenaltyLow, highSaved = b.meritPenaltyHigh;
  squaredResiduals(ctx);
  // 3. The reset in its first mode.
  resetTrialSlacks(ctx, 1);
  meritComputeAred(ctx);
  // 4. Redo it in the second mode when it spoiled the reduction.
  const BarrierMerit &r = b.mer;
  // The negated test also sends a NaN or nonpositive predicted reduction to the second mode. With
  // a prediction of 2, the actual reduction must be at least 2e-8 to keep the first result.
  if (keepCopies && !(r.barPredRed > 0.0 && r.actualRed >= kRatioAccept * r.barPredRed)) {
    copyVec(numSlackEntries, ls.saveSlacks, b.xBarTrial + b.numX);
    copyVec(b.barNumRows, ls.saveRowBndDist, b.rowBndDist);
    b.barObjTrial = objSaved;
    ctx->penaltyParam = penSaved;
    b.meritNu = nuSaved;
    b.meritPenaltyLow = lowSaved;
    b.meritPenaltyHigh = highSaved;
    copyVec(b.barNumRows, ls.cBarSaved, b.cBarTrial);
    // Recomputed because the residuals must match the constraint values just restored.
    squaredResiduals(ctx);
    resetTrialSlacks(ctx, 0);
    meritComputeAred(ctx);
  }
  vpr_free_double(&ls.saveSlacks);
  vpr_free_double(&ls.saveRowBndDist);
}

// ---- Trust-region radius -----------------------------------------------------------------

void barrierUpdateTRaccept(VPR_context *, double aredRatio, double *trRadius,
                           int32_t *trRadiusKept, int isDirectStep, double stepNorm) {
  *trRadiusKept = 0;
  // A direct step sets the radius outright to twice its norm, so acceptance can also shrink it.
  if (isDirectStep) {
    *trRadius = 2.0 * stepNorm;
  } else {
    double factor = 0.0;
    // A NaN ratio counts as a very good one. With radius 10 and step norm 2, ratio 0.95 raises the
    // radius to 14, while ratio 0.5 proposes 4 and so keeps 10 and sets the flag. Below 0.3
    // neither changes.
    if (aredRatio >= 0.9 || std::isnan(aredRatio)) {
      factor = 7.0;
    } else if (aredRatio >= 0.3) {
      factor = 2.0;
    }
    if (factor > 0.0) {
      if (factor * stepNorm > *trRadius) {
        *trRadius = factor * stepNorm;
      } else {
        *trRadiusKept = 1;
      }
    }
  }
  *trRadius = std::min(*trRadius, kMaxDouble);
}

void barrierUpdateTRreject(VPR_context *, double *trRadius, int32_t *trRadiusKept, int stepKind,
                           int cgRejectRun, double trRadiusBefore, double stepNorm) {
  *trRadiusKept = 0;
  if (stepKind != BAR_STEP_CG) return;
  // Starting from the smaller of radius and step norm ensures that the new region excludes the
  // rejected step, even if the step was well inside the old one.
  const double base = std::min(trRadiusBefore, stepNorm);
  // Up to six rejections in a row halve the base; from the seventh the cut deepens: 0.25 for 7,
  // 0.125 for 8.
  const int k = cgRejectRun;
  *trRadius = k < 7 ? 0.5 * base : base * std::pow(0.5, k - 5);
}

// ---- Watchdog -------------------------------------------------------------------------------

int barrierWatchdogCheck(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  const TransformData &t = ctx->tr;
  // The watchdog needs nonlinear constraints, a direct step, more than four counted direct steps,
  // fewer than ten earlier uses and at least one major iteration.
  if (t.numNonlinEqCons + t.numNonlinIneqCons <= 0 || !b.isDirectStep || b.directStepRun <= 4 ||
      b.watchdogUses >= 10 || ctx->counters[SC_numMajorIters] < 1)
    return 0;
  // Cleared so that the count must pass four again before the next start.
  b.directStepRun = 0;
  b.watchdogUses += 1;
  barrierWatchdogStore(ctx);
  return 1;
}

// Saves the iterate, its step and the scalars that go with them. barrierWatchdogRestore mirrors
// it, so a quantity added to one must be added to the other.
void barrierWatchdogStore(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierLineSearch &ls = b.ls;
  const uint64_t np = (uint64_t)b.numPrimal + 1, nr = (uint64_t)b.barNumRows + 1;
  // Each vector is allocated at the first store and overwritten by later ones, so only the latest
  // stored state can be restored.
  if (!ls.wdX) vpr_malloc_double(ctx, &ls.wdX, np);
  if (!ls.wdGradPhi) vpr_malloc_double(ctx, &ls.wdGradPhi, np);
  if (!ls.wdHessStep) vpr_malloc_double(ctx, &ls.wdHessStep, np);
  if (!ls.wdStepX) vpr_malloc_double(ctx, &ls.wdStepX, np);
  if (!ls.wdLambda) vpr_malloc_double(ctx, &ls.wdLambda, nr);
  if (!ls.wdC) vpr_malloc_double(ctx, &ls.wdC, nr);
  if (!ls.wdStepLambda) vpr_malloc_double(ctx, &ls.wdStepLambda, nr);
  copyVec(b.numPrimal, b.xBar, ls.wdX);
  copyVec(b.numPrimal, b.gradPhi, ls.wdGradPhi);
  if (b.mer.hessStep) copyVec(b.numPrimal, b.mer.hessStep, ls.wdHessStep);
  copyVec(b.numPrimal, b.stepX, ls.wdStepX);
  copyVec(b.barNumRows, b.lambdaBar, ls.wdLambda);
  copyVec(b.barNumRows, b.cBar, ls.wdC);
  if (b.stepLambda) copyVec(b.barNumRows, b.stepLambda, ls.wdStepLambda);
  b.mer.wdBarObj = b.barObjCurrent;
  b.mer.wdCNorm = b.cNorm;
  ls.wdAlphaPrimal = b.mer.alphaPrimal;
  ls.wdMeritNu = b.meritNu;
  ls.wdTrRadius = b.trRadius;
  ls.wdStepNormFull = ls.stepNormFull;
  ls.wdHessPertLast = b.hessPert;
  ls.wdStepKind = b.stepKind;
}

// Returns to the stored iterate and sets up its step for a new search at full length, without
// computing the step again.
void barrierWatchdogRestore(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierLineSearch &ls = b.ls;
  if (!ls.wdX) return;  // nothing was stored
  copyVec(b.numPrimal, ls.wdX, b.xBar);
  copyVec(b.numPrimal, ls.wdGradPhi, b.gradPhi);
  if (b.mer.hessStep) copyVec(b.numPrimal, ls.wdHessStep, b.mer.hessStep);
  copyVec(b.numPrimal, ls.wdStepX, b.stepX);
  copyVec(b.barNumRows, ls.wdLambda, b.lambdaBar);
  copyVec(b.barNumRows, ls.wdC, b.cBar);
  if (b.stepLambda) copyVec(b.barNumRows, ls.wdStepLambda, b.stepLambda);
  b.barObjCurrent = b.mer.wdBarObj;
  b.cNorm = b.mer.wdCNorm;
  b.mer.alphaPrimal = ls.wdAlphaPrimal;
  b.meritNu = ls.wdMeritNu;
  b.trRadius = ls.wdTrRadius;
  ls.stepNormFull = ls.wdStepNormFull;
  b.hessPert = ls.wdHessPertLast;
  b.stepKind = ls.wdStepKind;
  // barrierWatchdogCheck stores only during direct steps, so the restored step is marked as one;
  // barrierLineSearch then allows it to backtrack.
  b.isDirectStep = 1;
  b.useCorrector = 0;  // the stored step is tried as it is
  b.lsAlpha = 1.0;
}

void barrierLineSearchFree(VPR_context *ctx) {
  BarrierLineSearch &ls = ctx->ps.bar.ls;
  // A work vector added to the line search needs an entry here, or it is not released.
  double **slots[] = {&ls.stepLambdaCorr, &ls.cBarSaved, &ls.stepScaled, &ls.saveSlacks,
                      &ls.saveRowBndDist, &ls.wdX,  &ls.wdGradPhi,  &ls.wdHessStep,
                      &ls.wdStepX,        &ls.wdLambda, &ls.wdC,    &ls.wdStepLambda};
  for (double **s : slots) vpr_free_double(s);
}
