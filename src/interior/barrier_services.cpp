// Placeholders of the barrier services that the kernels call. No solve reaches them before the
// interior-point method exists; should one do so, it ends honestly with an internal failure.
#include "context/runtime.h"
#include "interior/barrier.h"

namespace {
[[noreturn]] void barrierServiceUnavailable(VPR_context *ctx) {
  vpr_printf(ctx, "ERROR: Algorithm not available in this build.\n");
  vpr_error_exit(ctx, VPR_RC_INTERNAL_FAILURE);
}
}  // namespace

void barrierAWsolveQR(VPR_context *ctx, double *) { barrierServiceUnavailable(ctx); }
