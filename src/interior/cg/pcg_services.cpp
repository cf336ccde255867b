// The services of the two calling algorithms for the projected conjugate gradients of
// linalg/pcg.h, chosen by algorithmInUse: the interior point's Hessian products and augmented
// solves, or those of the active-set method. The projected CG itself sits in linalg, below the
// algorithms, and reaches them only through these callbacks.
#include "interior/cg/pcg_services.h"

#include "activeset/activeset.h"
#include "context/context.h"
#include "interior/barrier.h"
#include "linalg/blas.h"

namespace {

int barrierHessVec(VPR_context *ctx, const PcgProblem *prob, const double *p, double *Hp, void *) {
  BarrierData &bar = ctx->ps.bar;
  return barrierComputeHv(ctx, 0, ctx->tr.nInternal, bar.numSlacks, prob->nnzH, prob->Hval, prob->Hrow,
                          prob->HrowPtr, prob->Hcol, bar.slackDiag, bar.xBar, bar.lambdaBar,
                          p, Hp);
}

void barrierAug(VPR_context *ctx, const PcgProblem *, const double *a, const double *b, double *u,
                double *z, PcgVectors *vec, void *) {
  barrierAUGsolve(ctx, u, z, a, b, vec->augWork[0], vec->augWork[1], vec->augWork[2],
                  vec->augWork[3], 0);
}

void barrierAW(VPR_context *ctx, double *v, void *) { barrierAWsolveQR(ctx, v); }

int activeSetHessVec(VPR_context *ctx, const PcgProblem *prob, const double *p, double *Hp,
                     void *) {
  ActiveSetData &as = ctx->ps.as;
  return slqpComputeHv(ctx, EVALHV, prob->n, prob->nnzH, prob->Hval, prob->Hrow, prob->HrowPtr,
                       prob->Hcol, as.slqpX, as.slqpLambda, p, Hp);
}

void activeSetAug(VPR_context *ctx, const PcgProblem *prob, const double *a, const double *b,
                  double *u, double *z, PcgVectors *vec, void *) {
  // The active-set solve works in place on (a, b).
  double *v = vec->augWork[0];
  cdcopy(ctx, prob->n, a, 1, v, 1);
  cdcopy(ctx, prob->m, b, 1, v + prob->n, 1);
  slqpAUGsolve(ctx, v, 0, 1);
  cdcopy(ctx, prob->n, v, 1, u, 1);
  cdcopy(ctx, prob->m, v + prob->n, 1, z, 1);
}

PcgCallbacks algorithmCallbacks(VPR_context *ctx) {
  PcgCallbacks cb{};
  if (ctx->algorithmInUse == 1 || ctx->algorithmInUse == 2) {
    cb.hessVec = barrierHessVec;
    cb.augSolve = barrierAug;
    cb.awSolveQR = barrierAW;
  } else {
    cb.hessVec = activeSetHessVec;
    cb.augSolve = activeSetAug;
    cb.awSolveQR = nullptr;
  }
  return cb;
}

}  // namespace

void project_r(VPR_context *ctx, const PcgProblem *prob, PcgVectors *vec, const double *r,
               double *gt, double *y, int *reanalysis) {
  PcgCallbacks cb = algorithmCallbacks(ctx);
  project_rWith(ctx, prob, vec, r, gt, y, reanalysis, &cb);
}

int projectedCG(VPR_context *ctx, const PcgProblem *prob, PcgVectors *vec, int *status,
                double *tol, int *reanalysis, int *iterations) {
  PcgCallbacks cb = algorithmCallbacks(ctx);
  return projectedCGWith(ctx, prob, vec, status, tol, reanalysis, iterations, &cb);
}
