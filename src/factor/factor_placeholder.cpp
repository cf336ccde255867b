// Stand-ins for the sparse factorizations until they are part of the build. The analyses report
// success and no storage forecast; the numerical factorizations and solves end the solve
// honestly with an internal failure, so no solve ever pretends to have factorized anything.
// The definitions are weak so that the real routines take their place once they are linked.
#include "context/runtime.h"
#include "factor/ma27.h"
#include "factor/ma57.h"

#define VPR_PLACEHOLDER __attribute__((weak))

namespace {
[[noreturn]] void factorizationUnavailable(VPR_context *ctx) {
  vpr_printf(ctx, "ERROR: Algorithm not available in this build.\n");
  vpr_error_exit(ctx, VPR_RC_INTERNAL_FAILURE);
}
void clearInfo(hslint *info, int n) {
  for (int i = 0; i < n; i++) info[i] = 0;
}
}  // namespace

VPR_PLACEHOLDER int vpr_ma27id_(hslint *icntl, double *cntl) {
  for (int i = 0; i < 30; i++) icntl[i] = 0;
  for (int i = 0; i < 5; i++) cntl[i] = 0.0;
  return 0;
}
VPR_PLACEHOLDER int vpr_ma27ad_(hslint *, hslint *, int *, int *, hslint *, hslint *, hslint *,
                                hslint *, hslint *, hslint *, hslint *, double *, hslint *info,
                                double *) {
  clearInfo(info, 20);
  return 0;
}
VPR_PLACEHOLDER int vpr_ma27bd_(hslint *, hslint *, int *, int *, double *, hslint *, hslint *,
                                hslint *, hslint *, hslint *, hslint *, hslint *, hslint *,
                                double *, hslint *, VPR_context *ctx, int *) {
  factorizationUnavailable(ctx);
}
// The solve has no context to report through; it is never reached, since the factorization
// before it has already ended the solve.
VPR_PLACEHOLDER int vpr_ma27cd_(hslint *, double *, hslint *, hslint *, hslint *, double *,
                                hslint *, double *, hslint *, hslint *, hslint *, hslint *info) {
  info[0] = -1;
  return 0;
}
