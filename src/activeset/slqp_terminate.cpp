// Final check of an active-set iteration: the stop test, tried again with recomputed
// multipliers before a stall code is accepted, the best point brought back after a stop on a
// rejected step, and the barrier result brought back when crossover ends without success.
#include <algorithm>
#include <cstdio>

#include "activeset/activeset.h"
#include "activeset/slqp_linsys.h"
#include "activeset/slqp_multipliers.h"
#include "activeset/slqp_stoptest.h"
#include "activeset/slqp_workingset.h"
#include "context/runtime.h"
#include "report/debug_files.h"
#include "lp/lp_solve.h"
#include "transform/presolve.h"

namespace {

// The application point of the best solution met becomes the current iterate.
void restoreBest(VPR_context *ctx) {
  SolveTail &ps = ctx->ps;
  ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  restoreBestSolution(ctx, &ps.absFeasError, &ps.absOptError, &p.obj, p.x, p.lambda, p.c,
                      p.objGrad, p.jac);
  // The best solution is kept in application terms, so presolveTransform has to refill xInternal
  // and objInternal before slqpX and objValue copy them; copied earlier, they would take over the
  // values of the point being left.
  presolveTransform(ctx);
  std::copy(t.xInternal, t.xInternal + t.nInternal, ps.as.slqpX);
  ps.as.objValue = t.objInternal;
}

void summaryLine(VPR_context *ctx, const char *text) {
  SlqpDebugFiles *f = ctx->ps.slqpDebugFiles;
  if (ctx->opt.debug == 1 && ctx->opt.outlev > 0 && f && f->summary) fputs(text, f->summary);
}

// Least-squares multipliers of the working set from the current Jacobian.
void gradientRetry(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  summaryLine(ctx, "Trying updating gradients to get right multipliers...\n");
  // Cleared before the work, so that a further stall code moves slqpCheckTerminate on to the LP
  // retry rather than back here.
  as.termGradRetryPending = 0;
  slqpAllocStepArrays(ctx);
  updateAwork(ctx);
  // One row per internal variable and one per working-set member: 5 variables and 3 members give
  // order 8. updateAwork must run first, as slqpAUGform reads the wsNnz and wsJac it fills.
  as.augOrderAS = ctx->tr.nInternal + as.wsSize;
  slqpAUGform(ctx, 0, ctx->tr.nInternal, as.slqpNumRows, as.wsSize, &as.augNnzAS,
              as.augMaxNnzAS, as.augValAS, as.augRowAS, as.augColAS, as.wsNnz, as.wsJac,
              as.wsJacRow, as.wsJacCol);
  slqpAUGfactor(ctx, 0);
  const bool timed = ctx->opt.debug == 1 && ctx->timers;
  if (timed) startTimer(ctx->timers, TIMER_MULTIPLIERS);
  computeLambdaAS(ctx, ctx->opt.opttol, as.slqpGrad, as.slqpLambda, &as.normLambda);
  if (timed) stopTimer(ctx->timers, TIMER_MULTIPLIERS);
}

}  // namespace

void slqpCheckTerminate(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  SolveTail &ps = ctx->ps;
  TransformData &t = ctx->tr;
  // A pass repeats only after a retry. With both retries pending, a stall at k = 1 leads to the
  // gradient retry, one at k = 2 to the LP retry, and k = 3 decides. The number matters to
  // slqpTestStop, which shifts the objective history only at k = 1.
  for (int k = 1;; k++) {
    slqpTestStop(ctx, k);
    if (ps.barrierTerminate || ps.returnCode < 0) {
      ps.solveState = SOLVE_STATE_FINISHED;
      // Mixed-integer mode restores its incumbent within slqpTestStop, and crossover falls back
      // further down, so neither restores here.
      if (ps.returnCode < 0 && !as.stepAccepted && !as.misqpMode && !ps.crossoverMode)
        restoreBest(ctx);
      if (ps.barrierTerminate) {
        // Better multipliers can prove the old point optimal after its step was rejected. The
        // iteration then counts as an accepted step of length zero.
        if (!as.stepAccepted) {
          as.stepAccepted = 1;
          as.normStep = 0.0;
          if (as.misqpMode) as.normStepInt = 0.0;
          ctx->counters[SC_numMajorIters]++;
          if (ps.crossoverMode) as.crossoverMajorIters++;
        }
        return;
      }
    }
    if (ps.solveState != SOLVE_STATE_FINISHED || as.misqpMode) return;
    const int rc = ps.returnCode;
    bool retried = false;
    if ((rc == -100 || rc == -101 || rc == -102) && !t.isUnconstrained) {
      if (as.termGradRetryPending) {
        gradientRetry(ctx);
        retried = true;
      } else if (as.termLPRetryPending && !(ps.crossoverMode && as.crossoverMajorIters < 2)) {
        summaryLine(ctx, "Trying final LP solve to get right multipliers...\n");
        as.termLPRetryPending = 0;
        LPsolveForMultipliers2(ctx, as.slqpWorkR2);
        retried = true;
      }
    }
    if (retried) {
      // The next slqpTestStop measures lambdaInternal, so the recomputed row multipliers in
      // slqpLambda have to be carried over before the loop goes round.
      slqpLambdaTransformToPre(ctx, ctx->penaltyParam, as.slqpX, as.slqpLambda, as.lambdaWork,
                               t.lambdaInternal, as.lambdaAlt);
      continue;
    }
    if (ps.crossoverMode && !as.crossoverFailed) {
      // A MIP node keeps the crossover point, with code -102, when the barrier ended at -200 or
      // below but the violation here is under 1e-6. Otherwise the stored best point returns
      // together with the barrier's own code.
      const bool nodeKeeps = ctx->isMipNodeSub && ps.crossoverBarrierStatus <= -200 &&
                             ps.absFeasError < 1e-6;
      if (!nodeKeeps) {
        restoreBest(ctx);
        ps.returnCode = ps.crossoverBarrierStatus;
      } else {
        ps.returnCode = -102;
      }
      as.crossoverFailed = 1;
    }
    return;
  }
}
