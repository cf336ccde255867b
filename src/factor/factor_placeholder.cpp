// Stand-in for the MA57 solve until it is part of the build: it ends the
// solve honestly with an internal failure, so no solve ever pretends to have factorized anything.
// The definitions are weak so that the real routines take their place once they are linked.
#include "context/runtime.h"
#include "factor/ma57.h"

#define VPR_PLACEHOLDER __attribute__((weak))

namespace {
[[noreturn]] void factorizationUnavailable(VPR_context *ctx) {
  vpr_printf(ctx, "ERROR: Algorithm not available in this build.\n");
  vpr_error_exit(ctx, VPR_RC_INTERNAL_FAILURE);
}
}  // namespace

VPR_PLACEHOLDER int vpr_ma57cd_(hslint *, hslint *, double *, hslint *, hslint *, hslint *,
                                hslint *, double *, hslint *, double *, hslint *, hslint *,
                                hslint *, hslint *, VPR_context *ctx) {
  factorizationUnavailable(ctx);
}
