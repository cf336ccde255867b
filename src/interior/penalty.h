// Penalty-barrier constraints (elastic variables with the penalty pi and the objective factor
// omega), the relaxation of equalities, and the restoration mode that the barrier method enters
// when the main mode stops reducing the infeasibility and leaves once the rows are restored.
//
// BarrierSwitchState is declared in context/records/barrier_record.h: the context record embeds it,
// and the context sits at the bottom of the system, below every header of this folder.
#pragma once

#include <cstdint>

#include "context/records/barrier_record.h"

struct VPR_context;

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
