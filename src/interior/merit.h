// Merit function of the barrier subproblem, phi_nu(x) = barObj(x) + nu ||c_B(x)||_2: the barrier
// objective and its gradient, the predicted reduction with the penalty parameter nu under the
// single or the flexible rule, the actual reduction of a trial point, their ratio and the update
// of the flexible penalty interval. The line search calls them in a fixed order per trial point:
// compute_nu_pred before the trial point is formed, meritComputeAred after its evaluation and
// slack reset, meritComputeRatio, and meritFlexUpdate when the trial is accepted.
//
// BarrierMerit is declared in context/records/barrier_record.h: the context record embeds it, and
// the context sits at the bottom of the system, below every header of this folder.
#pragma once

#include <cstdint>

#include "context/records/barrier_record.h"

struct VPR_context;

// phi and its gradient at x for barrier parameter mu and internal objective value f: *objPart
// receives phi before the barrier terms, *phi the barrier objective, grad its numPrimal-entry
// gradient (slack entries per unit of relative step).
void barrierUpdateFG(VPR_context *ctx, int numX, int numPrimal, int barNumRows, int numIneqRows,
                     double mu, double f, double *objPart, double *phi, double *grad,
                     const double *x);
// Predicted reduction and penalty parameter for the current lsAlpha (before the trial point).
void compute_nu_pred(VPR_context *ctx, int directStep);
// objPred and meritSlope of the quadratic model along stepX.
void compute_objred(VPR_context *ctx, double lsAlpha, double penaltyParam, double feasFactor,
                    double feasPred, int numPrimal, const double *gradPhi, const double *hessStep,
                    const double *stepX, int directStep);
// Actual reduction of the evaluated trial point.
void meritComputeAred(VPR_context *ctx);
// Ratio of the actual to the predicted reduction.
void meritComputeRatio(VPR_context *ctx);
// Flexible rule: moves the penalty interval after an accepted trial.
void meritFlexUpdate(VPR_context *ctx);
