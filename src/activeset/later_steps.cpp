#include "activeset/later_steps.h"
#include "lp/lp_solve.h"

#include "context/runtime.h"

SlqpStandInFn *slqpStandInHook = nullptr;

int slqpStepUnavailable(VPR_context *ctx) {
  vpr_printf(ctx, "ERROR: Algorithm not available in this build.\n");
  ctx->ps.returnCode = VPR_RC_INTERNAL_FAILURE;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  return 1;
}

int slqpLaterStep(VPR_context *ctx, SlqpStep step) {
  if (slqpStandInHook) return slqpStandInHook(ctx, step);
  if (int rc; lpLayerStep(ctx, step, &rc)) return rc;  // the steps of the LP layer
  if (step <= STEP_LPsetJacStructure) return 0;
  return slqpStepUnavailable(ctx);
}
