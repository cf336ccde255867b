// The primal-dual Newton step of the direct algorithm: inertia correction of the KKT matrix,
// the plain or predictor-corrector step, the quality rule's search over the centering
// parameter, the fraction-to-the-boundary lengths and the acceptance test.
//
// BarrierDirect and BarrierLoop are declared in context/records/barrier_record.h: the context
// record embeds them, and the context sits at the bottom of the system, below every header of this
// folder.
#pragma once

#include <cstdint>

#include "context/records/barrier_record.h"

struct VPR_context;

// The step of this iteration into stepX, stepLambda; isDirectStep tells whether it is usable.
void computeDirectStep(VPR_context *ctx);
// Fraction-to-the-boundary lengths of the step (dx, dlambda) from (x, lambda) with parameter tau.
void barrierStepLengths(VPR_context *ctx, const double *x, const double *dx, const double *lambda,
                        const double *dlambda, double *lenOut, double tau, double *alphaPOut,
                        double *alphaDOut);
// Releases the work vectors of the direct step.
void barrierDirectFree(VPR_context *ctx);
