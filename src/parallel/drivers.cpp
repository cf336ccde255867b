// Entries of the parallel solve drivers. Multistart runs on the parallel framework; the tuner
// and the multi-algorithm run are not part of this build: their entries end the solve honestly
// with an internal failure instead of pretending to have solved anything.
#include "parallel/drivers.h"

#include "context/runtime.h"
#include "parallel/multistart.h"

static int driverNotAvailable(VPR_context *ctx) {
  vpr_printf(ctx, "ERROR: Algorithm not available in this build.\n");
  ctx->ps.returnCode = VPR_RC_INTERNAL_FAILURE;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  return VPR_RC_INTERNAL_FAILURE;
}

int tunerSolve(VPR_context *ctx, void **, TimerRecord *, int32_t *, double *, double *, int,
               double *, double *, double *, double *, double *, double *) {
  return driverNotAvailable(ctx);
}

int multiAlgSolve(VPR_context *ctx, void **, TimerRecord *, int32_t *, double *, double *, int,
                  double *, double *, double *, double *, double *, double *) {
  return driverNotAvailable(ctx);
}

int parallelMultiStart(VPR_context *ctx, void **record, TimerRecord *timers, int32_t *counters,
                       double *, double *, int evalStatus, double *obj, double *, double *,
                       double *, double *, double *) {
  return runMultiStart(ctx, record, timers, counters, evalStatus, obj);
}
