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

// ---- Improvements of a poor EQP step (slqp_eqp_project.cpp). The main loop takes neither.
// Copy the EQP state (dN, dEQP, eqpSegment, model value, tauEQP, alphaEQP, alphaFull,
// linModelAtEQP, the working-set status arrays and counts) to its saved copy and back; the
// restore rebuilds A_W when the members differ from the current ones.
void EQPstoreInfo(VPR_context *ctx);
void EQPrestoreInfo(VPR_context *ctx);
// After a short EQP step (alphaEQP < 0.9) that newly violated a row or was truncated: replaces
// the segment by its l1 projection from the Cauchy point onto the linearised rows and the
// bounds (once per solve); 1 when it did. After an earlier projection whose saved model value
// is lower than the current one, restores the saved state. Otherwise 0.
int EQPprojectStep(VPR_context *ctx);
// Step lengths along p from the Cauchy point x + dC at which each row outside the working set
// (rows first) and the bound each variable outside it moves to (n entries after the rows)
// becomes active; 1 for what is a member, does not move or moves away.
void steplengthsToBoundary(VPR_context *ctx, const double *dC, const double *p, double *len);
// Adds to the working set, in ascending order of len, the rows and bounds with a step length
// below fraction while it has fewer than n members (rows keep the ordering of the positions).
void addActivities(VPR_context *ctx, const double *p, const double *len, double fraction);
// Bound-constrained problems: enlarges the working set by the bounds met within a shrinking
// fraction of the EQP segment. 1 when the working set was enlarged (A_W rebuilt, the EQP is to
// be solved again); 0 otherwise, with the saved state restored when a re-solve did not improve.
int EQPaddConstraints(VPR_context *ctx);
