// Barrier parameter rules: the start value of mu and the subproblem tolerance, the monotone and
// adaptive updates, the predictor value of the predictor-corrector rules, the lower limit every
// rule respects, the fraction-to-the-boundary parameter and the average complementarity.
//
// BarrierMuState is declared in context/records/barrier_record.h: the context record embeds it, and
// the context sits at the bottom of the system, below every header of this folder.
#pragma once

#include <cstdint>

#include "context/records/barrier_record.h"

struct VPR_context;

// mu raised to the current lower limit.
double enforceMinMu(VPR_context *ctx, double mu);
// Fraction-to-the-boundary parameter for mu.
double barrierUpdateRho(VPR_context *ctx, double mu);
// Total complementarity of (x, lambda) over the cones and slack rows, with the smallest, the
// largest and the average product; flag 0 caps each product by its slack (developer table).
double getDualityGap(VPR_context *ctx, const double *x, const double *lambda, int flag,
                     double *minComp, double *maxComp, double *aveComp);
// Start values of mu, muPrev and the subproblem tolerance.
void initmutol(VPR_context *ctx, int numSlacks, double *barMu, double initMu, double *muPrev,
               double *muTol, double opttol, double feastol);
// Start values when a run begins in the restoration phase.
void initRestorationMu(VPR_context *ctx, double *barMu, double *muPrev, double *muTol);
// New mu and subproblem tolerance after a solved subproblem or an iteration.
void updatemutol(VPR_context *ctx);
// Adaptive rule: mu from the complementarity of the current point and muPrev.
void adaptivemu(VPR_context *ctx, const double *x, const double *lambda, double *mu,
                double muPrev);
// Predictor value from the affine step (dx, dlambda) with step lengths alphaP and alphaD
// (fraction to the boundary 1); g is the current total complementarity.
void computeDynamicMu(VPR_context *ctx, double g, const double *x, const double *lambda,
                      const double *dx, const double *dlambda, double muPrev,
                      double *muPredictor, double alphaP, double alphaD);
