// The primal-dual Newton step of the direct algorithm: inertia correction of the KKT matrix,
// the plain or predictor-corrector step, the quality rule's search over the centering
// parameter, the fraction-to-the-boundary lengths and the acceptance test.
#pragma once

#include <cstdint>

struct VPR_context;

// State and work vectors of the direct step (part of the barrier state).
struct BarrierDirect {
  double hessPertLast;  // delta_w with which the previous direct step ended
  int32_t inertiaOk;    // the last direct step reached the required inertia
  double alphaDual;     // dual fraction-to-the-boundary length
  double stepLen;       // min(alphaPrimal, alphaDual)
  double lastQrPert;    // perturbation already added to the reduced Hessian (linsolver qr)
  double *stepXAff, *stepLambdaAff;  // predictor step
  double *stepXCC, *stepLambdaCC;    // corrector or centering solution
  double *stepXCen, *stepLambdaCen;  // centering direction of the quality rule
  double *kktRhs;                    // numPrimal + barNumRows
  double *gradLagPrimal;             // numPrimal
  double *kktWork1, *kktWork2, *kktWork3, *kktScratch;  // numPrimal + barNumRows each
};

// Bookkeeping of the main loop.
struct BarrierLoop {
  double stepNormScaled;  // lsAlpha ||stepX|| over the whole primal vector
  int32_t itersSinceRestart;
  int32_t fallbackAccepts;  // accepted and all iterations in the monotone fallback
  int32_t fallbackIters;
};

// The step of this iteration into stepX, stepLambda; isDirectStep tells whether it is usable.
void computeDirectStep(VPR_context *ctx);
// Fraction-to-the-boundary lengths of the step (dx, dlambda) from (x, lambda) with parameter tau.
void barrierStepLengths(VPR_context *ctx, const double *x, const double *dx, const double *lambda,
                        const double *dlambda, double *lenOut, double tau, double *alphaPOut,
                        double *alphaDOut);
// Releases the work vectors of the direct step.
void barrierDirectFree(VPR_context *ctx);
