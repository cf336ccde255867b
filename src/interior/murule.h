// Barrier parameter rules: the start value of mu and the subproblem tolerance, the monotone and
// adaptive updates, the predictor value of the predictor-corrector rules, the lower limit every
// rule respects, the fraction-to-the-boundary parameter and the average complementarity.
#pragma once

#include <cstdint>

struct VPR_context;

// State of the barrier parameter (part of the barrier state).
struct BarrierMuState {
  double muPrev;           // mu at the last accepted iterate
  double muPow04;          // mu^0.4
  double muPredictor;      // value of computeDynamicMu
  int32_t muFastDecrease;  // the monotone rule last divided mu by 100
  int32_t muFloorCount;    // times the stop test forced mu down after a tiny step
  double muAtRestoration;  // mu when restoration was entered
  double muAtMainReturn;   // mu when the main mode was entered again
  double dualInfeas;       // infinity norm of the dual residual (stop test)
  double kktErrAbs;        // max(absFeasError, absOptError) of the current iterate
  double kktErrAbsPrev;
  double compErrBest;      // complementarity error of the winning multiplier estimate
  double *work;            // numPrimal + barNumRows: affine point of computeDynamicMu
};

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
