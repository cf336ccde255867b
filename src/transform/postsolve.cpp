// Postsolve and the start-point reset of variables defined through a row.
#include "transform/postsolve.h"

#include "context/runtime.h"

void presolvePostProcess(VPR_context *ctx) {
  (void)ctx;  // nothing was removed, so every application value is already in place
}

int presolveResetSingletonVar(VPR_context *ctx, int mode, int flag, const double *cLo,
                              const double *cUp, double *objGrad, double *c, double *obj,
                              double *x, double tol) {
  // Without reductions no variable is a substituted singleton or a complementarity doubleton.
  (void)ctx, (void)mode, (void)flag, (void)cLo, (void)cUp, (void)objGrad, (void)c, (void)obj,
      (void)x, (void)tol;
  return 0;
}

