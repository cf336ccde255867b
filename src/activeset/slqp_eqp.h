// EQP step, truncation, EQP line search, total step, second-order correction and the SQP merit
// line-search step length of the active-set method. All read and write the active-set region of
// the context.
#pragma once

#include <cstdint>

struct VPR_context;

// EQP step dEQP in the radius deltaEQP on the working set: directly through K_H with inertia
// shifts when the QP step is on, else by projected conjugate gradients with K_A as projection.
// Sets normStepEQP, eqpCGIters, eqpStatus, eqpInertiaFail, the working-set multipliers
// (eqpWork3) and lambdaEqp. 0 done (also after an inertia failure), 1 the solve must end.
int EQPsolve(VPR_context *ctx);
// Fraction tauEQP of the segment p from the Cauchy point x + dC that stays inside the bounds
// (variables outside the working set only); marks variables blocked at once in eqpTruncWork.
void EQPtruncateStep(VPR_context *ctx, const double *dC, const double *p, const double *x,
                     const double *xLo, const double *xUp, double *tauEQP,
                     const int32_t *wsVarStatus, int eqpStepOn);
// Model search along p from base b with every trial projected onto the bounds; expands a
// truncated segment whose first trial already decreases the model. 1 when a Hessian-vector
// product fails.
int slqpLSmodelProjected(VPR_context *ctx, double nu, double qBase, double sigma,
                         double alphaMax, const double *p, const double *b, double *alpha,
                         double *q);
// Step length along eqpSegment from the Cauchy point (alphaEQP, eqpModelValue); 1 when a
// Hessian-vector product fails.
int EQPlineSearch(VPR_context *ctx, double *alphaEQP);
// d := x + dC + alpha p projected onto the bounds, as a step from x (lpSkip 0), or
// alpha (dEQP + dN) (lpSkip nonzero).
void slqpTotalStep(double alpha, VPR_context *ctx, int n, const double *x, const double *dEQP,
                   double *d, const double *dN, const double *dC, const double *p, int lpSkip);
// Second-order correction dSOC at the rejected trial point xTrial, cut to the bounds.
// 1 when a Hessian-vector product failed.
int slqpSOCstep(VPR_context *ctx);
// Next step length of the SQP merit line search after the length alphaLP was rejected.
double slqpLSalpha(VPR_context *ctx, double Delta, double normD, double dphi0, double phi0,
                   double phi, int kind, int lsAlphaMode, int *count);
