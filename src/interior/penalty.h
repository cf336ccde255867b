// Penalty-barrier constraints (elastic variables with the penalty pi and the objective factor
// omega), the relaxation of equalities, and the restoration mode that the barrier method enters
// when the main mode stops reducing the infeasibility and leaves once the rows are restored.
#pragma once

#include <cstdint>

struct VPR_context;

constexpr int kElasticHistoryLen = 100;

// State of the penalty updates and of the switches between main and restoration mode. The
// vectors xRef, xMainSaved and the proximal diagonal survive the re-run that a mode change asks
// for (keepAcrossRerun); everything else is rebuilt by the next set-up.
struct BarrierSwitchState {
  int32_t numPenalizedEq;      // penalised equalities (two elastic variables each)
  int32_t numPenalizedIneq;    // penalised inequalities (one each)
  double elasticNormHistory[kElasticHistoryLen];  // one-norms of the positive elastic parts
  int32_t feasModeIters;       // consecutive updates in the penalty feasibility phase
  double savedMu;              // barMu when the penalty feasibility phase began
  // Switching.
  int32_t restoreTriggerCount; // consecutive iterations that qualify for restoration
  int32_t mainStallCount;      // restoration iterations without progress on the original rows
  double feasErrHistory[3];    // absolute feasibility errors of the last accepted trial points
  double linConNorm;           // |c + J d| of the last step (direct) or normal step (CG)
  // With complementarity pairs: the norms of (c + J v, phi + a'v) and (c, phi) of the bordered
  // normal step (or of a direct step), phi = mpecDot the pair products of the iterate and a
  // their gradient.
  double linConNormMpec, conNormMpec;
  double mpecDot;
  int32_t numOrigRows;         // rows of the problem without elastic terms
  double *cBarOrig;            // numOrigRows
  double linCbarOrigNorm, cBarOrigNorm, cBarOrigNormPrev;
  double mpecDotOrig, mpecDotLinOrig;
  double feasErrAtRestoration;
  int32_t xRefNumX;            // numX of the layout xRef was taken in
  int32_t xRefLen;
  double *xMainSaved;          // primal vector when main mode resumed (restoration layout)
  int32_t xMainSavedNumX;
  int32_t xMainSavedLen;
  int32_t numRelaxSaved;
  // Options and values in use saved when restoration began.
  int32_t savedBarFeasible, savedPenaltycons, savedHonorbnds, savedMurule, savedRelaxcons;
  double savedPenaltyParam, savedMeritPenaltyLow;
  int32_t savedValid;          // the saved options are still to be restored
  int32_t keepAcrossRerun;     // the next release of the barrier work keeps the vectors above
};

// ---- Penalty-barrier constraints (penalty.cpp) ----------------------------------------------
// Chooses the penalised constraints and counts the elastic variables.
void penaltyBarSetup(VPR_context *ctx);
// Every elastic variable of x := 0.1.
void penaltyBarInitVars(VPR_context *ctx, int flag, double *x);
// max(0, largest elastic variable).
double penaltyErrorInfNorm(VPR_context *ctx, const double *x);
// Sum of the elastic variables, or of their positive parts.
double penaltyErrorOneNorm(VPR_context *ctx, const double *x, int positivePart);
// The update of pi and omega after an accepted iteration (or a forced reset).
void penaltyBarUpdatePi(VPR_context *ctx, const double *x, double *pi, double *omega);
// Elastic variables and slacks of the penalised constraints consistent with the constraint
// values c when restoration starts (mu = muAtRestoration, the old slacks from xRef).
void penaltyBarResetVars(VPR_context *ctx, int flag, const double *c, const double *cLo,
                         const double *cUp, double *x, double mu);
// Every relaxation variable of x := 0.
void barrierRelaxInitVars(VPR_context *ctx, double *x);

// ---- Switching between main and restoration mode (restoration.cpp) -------------------------
void switchInitialize(VPR_context *ctx);
int switchToRestorationCheck(VPR_context *ctx);
void switchRestorationInit(VPR_context *ctx);
void switchRestorationXbarInit(VPR_context *ctx);
int switchToMainModeCheck(VPR_context *ctx);
void switchMainModeInit(VPR_context *ctx);
void switchMainModeXbarInit(VPR_context *ctx);
// cBarOrig := the rows at x without their elastic terms.
void switchComputeCbarOrig(VPR_context *ctx, const double *rows, const double *x,
                           double *cBarOrig);
// linCbarOrigNorm := |J_orig d + cBarOrig|.
void switchComputeLinCbarOrig(VPR_context *ctx, const double *d);
// Allocates the switching vectors of a run (set-up).
void switchAllocate(VPR_context *ctx);
// Releases the switching vectors unless a mode change keeps them for the next run.
void switchFree(VPR_context *ctx);
// Restores the options that restoration changed when the solve ends inside restoration.
void switchRestoreOptions(VPR_context *ctx);
// Adds the proximal Hessian of the restoration objective to the KKT diagonal of every problem
// variable (values in pattern order, before any permutation).
void proximalityUpdateKKT(VPR_context *ctx, double *kktVal);
// Weight of the proximal term for the barrier parameter mu.
double switchProxWeight(VPR_context *ctx, double mu);
