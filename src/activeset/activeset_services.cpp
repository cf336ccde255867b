// Placeholder of the working-set augmented solve that the projected conjugate gradients call.
// No solve reaches it before the working-set systems exist; should one do so, it ends honestly.
#include "activeset/activeset.h"
#include "context/runtime.h"

void slqpAUGsolve(VPR_context *ctx, double *, int, int) {
  vpr_printf(ctx, "ERROR: Algorithm not available in this build.\n");
  vpr_error_exit(ctx, VPR_RC_INTERNAL_FAILURE);
}
