// Merit function of the barrier subproblem, phi_nu(x) = barObj(x) + nu ||c_B(x)||_2: the barrier
// objective and its gradient, the predicted reduction with the penalty parameter nu under the
// single or the flexible rule, the actual reduction of a trial point, their ratio and the update
// of the flexible penalty interval. The line search calls them in a fixed order per trial point:
// compute_nu_pred before the trial point is formed, meritComputeAred after its evaluation and
// slack reset, meritComputeRatio, and meritFlexUpdate when the trial is accepted.
#pragma once

#include <cstdint>

struct VPR_context;

// Values of the merit function and its reductions (part of the barrier state).
struct BarrierMerit {
  double cNormTrial;      // ||cBarTrial||_2
  double meritCurrent;    // phi_nu at the current point (or the watchdog's stored point)
  double meritTrial;      // phi_nu at the trial point
  double objRed;          // barObjCurrent - barObjTrial
  double actualRedFeas;   // cNorm - cNormTrial
  double actualRed;       // actual reduction used in the ratio test
  double aredNu, aredLow, aredHigh;  // reductions with meritNu, nu_low and nu_high (flexible)
  double objPred;         // predicted reduction of the barrier objective
  double feasPred;        // predicted reduction of ||c_B||_2
  double barPredRed;      // predicted reduction of the merit function
  double meritSlope;      // directional derivative of the merit function per unit abscissa
  double aredRatio;       // actualRed / barPredRed
  double ratioNu, ratioLow, ratioHigh;
  double barFeasErrTrial; // 1-norm feasibility error of the trial point (internal problem)
  int32_t objIncreaseCount;  // accepted flexible steps in a row that raised the infeasibility
  double objIncreaseSum;     // their summed increase
  // Read from the line search and the CG step.
  double alphaPrimal;     // primal step length already contained in stepX
  int32_t tinyStepAccepted;  // the trial is a tiny-step acceptance
  double wdBarObj;        // barrier objective and ||c_B|| stored by the watchdog
  double wdCNorm;
  double normalStepSq;    // squared norm of the CG normal step
  double *hessStep;       // numPrimal: W times stepX
};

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
