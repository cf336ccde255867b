// The stages of the interior-point main loop that form a trust-region CG step: the normal step
// after the augmented system is factored, the Hessian-vector product of the normal step and the
// model gradient (with the preconditioner formed once per iterate), the tangential step, and the
// composite step d = v + w handed to the line search.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/barrier_steps.h"
#include "interior/cg/cg_precond.h"
#include "interior/cg/cg_step.h"
#include "interior/linsys/kkt.h"

namespace {

bool convexStartPending(const VPR_context *ctx) {
  return ctx->ps.bar.initialMuPending && ctx->barInitptInUse == 1;
}

// The Hessian of the current iterate (request 3, or 8 in feasibility mode without the objective).
bool evaluateHessian(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  const int request = b.inFeasibilityMode && ctx->opt.hessian_no_f ? EVALH_NO_F : EVALH;
  ctx->ps.solveState = request;
  return barrierComputeH(ctx, request, b.xBar, b.lambdaBar, b.slackDiag) == 0;
}

}  // namespace

int cgStageNormal(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  cgStepAllocate(ctx);
  if (!b.augFactored) {
    barrierAUGformAndFactor(ctx);
    b.augFactored = 1;
  }
  const bool timed = ctx->opt.debug == 1 && ctx->timers;
  if (timed) startTimer(ctx->timers, TIMER_BARRIER);
  if (b.barNumRows > 0) {
    if (b.useFreeNormalStep) normalStepFree(ctx);
    else normalStepRestricted(ctx, 0);
    // With complementarity pairs the switch into restoration judges the infeasibility with the
    // pair products as one more row: the bordered normal step gives its norms.
    if (ctx->tr.numCompConsInternal > 0 && b.switchEnabled && !b.inFeasibilityMode &&
        b.cg.borderWork[0] && b.mpecGradRaw)
      normalStepRestricted(ctx, 1);
  } else {
    std::fill(b.normalStep, b.normalStep + b.numPrimal, 0.0);
    b.mer.normalStepSq = 0.0;
    b.mer.feasPred = 0.0;
    b.cg.linConNorm = 0.0;
    b.cg.normalStepCode = NSTEP_ZERO_DESCENT;
  }
  if (timed) stopTimer(ctx->timers, TIMER_BARRIER);
  b.barStage = BAR_STAGE_HV;
  if (ctx->algorithmInUse == 2 && b.prevStepResult == STEP_ACCEPTED && !evaluateHessian(ctx))
    return 1;
  return 0;
}

int cgStageHessVec(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  double *Hv = b.cg.primalWork;
  if (barrierComputeHv(ctx, 0, t.nInternal, b.numSlacks, t.nnzHInternal, t.hessInternal,
                       t.hessIndexRowsInternal, t.hessRowPtrInternal, t.hessIndexColsInternal,
                       b.slackDiag, b.xBar, b.lambdaBar, b.normalStep, Hv) != 0)
    return 1;
  double *g = b.cg.tangModelGrad;
  const bool convex = convexStartPending(ctx);
  for (int k = 0; k < b.numPrimal; k++)
    g[k] = (convex && k >= b.numX) ? Hv[k] : b.gradPhi[k] + Hv[k];
  if (ctx->opt.cg_precond == 1 && !b.precFormed && !b.inFeasibilityMode)
    formAndFactorPrecond(ctx);
  b.barStage = BAR_STAGE_TANGENTIAL;
  return 0;
}

int cgStageTangential(VPR_context *ctx) {
  if (tangentialStep(ctx) != 0) return 1;
  ctx->ps.bar.barStage = BAR_STAGE_COMBINE;
  return 0;
}

int cgStageCombine(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  for (int k = 0; k < b.numPrimal; k++) {
    b.stepX[k] = b.normalStep[k] + b.tangStep[k];
    if (std::isfinite(b.stepX[k])) continue;
    if (ctx->opt.debug == 1) vpr_printf(ctx, "WARNING: d[%d] undefined\n", k);
    b.stepX[k] = 0.0;
  }
  const int32_t *honor = ctx->tr.honorBndsInternal;
  for (int k = 0; k < b.numFixedRows; k++) {
    const int v = b.fixedVarIdx[k] - 1;
    if ((honor && honor[v] == 1) || (!honor && ctx->honorbndsInUse == 1)) b.stepX[v] = 0.0;
  }
  // The whole step is in stepX: the line search's abscissa is lsAlpha alone.
  b.mer.alphaPrimal = 1.0;
  if (convexStartPending(ctx)) {
    b.trRadius = b.trRadiusBefore;
    b.barStage = BAR_STAGE_CONVEX_SHIFT;
    return 0;
  }
  if (b.useFreeNormalStep) normalStepFreeTruncate(ctx);
  b.barStage = BAR_STAGE_LS_SETUP;
  return 0;
}
