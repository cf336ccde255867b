// The interior-point methods are not part of this build: their entry ends the solve honestly
// with an internal failure instead of pretending to have solved anything.
#include "context/runtime.h"
#include "interior/barrier_main.h"

void barrierMain(VPR_context *ctx) {
  vpr_printf(ctx, "ERROR: Algorithm not available in this build.\n");
  ctx->ps.returnCode = VPR_RC_INTERNAL_FAILURE;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
}
