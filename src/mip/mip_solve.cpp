// The locked part of the mixed-integer solve entry.
#include "mip/mip_internal.h"

int mipSolveLocked(VPR_context *ctx, double *x, double *lambda, int evalStatus, double *obj,
                   double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                   void *userParams) {
  (void)x, (void)lambda, (void)evalStatus, (void)obj, (void)c, (void)objGrad, (void)jac;
  (void)hess, (void)hessVector;
  return vpr_guard(ctx, [&] {
    VprLock lock(ctx);
    ctx->isSolving = 1;
    if (!ctx->isModelApi) ctx->userParams = userParams;
    // The mixed-integer driver (branch and bound, hybrid and SQP methods) is not part of this
    // build: the solve ends here, honestly.
    return mipNotAvailable(ctx);
  });
}
