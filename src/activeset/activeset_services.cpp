// Placeholders of the active-set services that the kernels call. No solve reaches them before the
// active-set method exists; should one do so, it ends honestly with an internal failure.
#include "activeset/activeset.h"
#include "context/runtime.h"

namespace {
[[noreturn]] void activeSetServiceUnavailable(VPR_context *ctx) {
  vpr_printf(ctx, "ERROR: Algorithm not available in this build.\n");
  vpr_error_exit(ctx, VPR_RC_INTERNAL_FAILURE);
}
}  // namespace

int slqpComputeHv(VPR_context *ctx, int, int, long long, double *, int32_t *, long long *,
                  int32_t *, double *, double *, const double *, double *) {
  activeSetServiceUnavailable(ctx);
}

void slqpAUGsolve(VPR_context *ctx, double *, int, int) { activeSetServiceUnavailable(ctx); }
