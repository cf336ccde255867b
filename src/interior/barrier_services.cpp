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

void barrierAUGsolve(VPR_context *ctx, double *, double *, const double *, const double *,
                     double *, double *, double *, double *, int) {
  barrierServiceUnavailable(ctx);
}

void barrierAWsolveQR(VPR_context *ctx, double *) { barrierServiceUnavailable(ctx); }

int barrierKKTsolve(VPR_context *ctx, void *, double *, double *, double *, double *, double *,
                    double *, int, int) {
  barrierServiceUnavailable(ctx);
}
