// Line search of the barrier methods: the backtracking search over trial points judged by the
// merit function (tiny-step, nonmonotone and corrector rules, hand-over to the second-order
// correction), the slack reset of a trial point, the trust-region radius updates of the CG steps
// and the watchdog that accepts one failing direct step from a stored point.
//
// BarrierLineSearch is declared in context/records/barrier_record.h: the context record embeds it,
// and the context sits at the bottom of the system, below every header of this folder.
#pragma once

#include <cstdint>

#include "context/records/barrier_record.h"

struct VPR_context;

// Searches along the current step; 0 when the search ended (accepted: barStage 12 and
// stepResult 1), -1 when evaluating a trial point ended the solve.
int barrierLineSearch(VPR_context *ctx);
// Next step fraction after a failed trial (see linesearch.cpp for the arguments).
void barrierLSalpha(VPR_context *ctx, int lsMethod, int stepKind, double *prevMerit, double *a0,
                    double *a1, double trRadius, double stepNormFull, double slope0,
                    double meritCurrent, double meritAlpha, int32_t *lsTrialCount,
                    double *lsAlphaRatio, double *lsAlpha);
// Slack reset of the evaluated trial point followed by its actual reduction.
void trialStepSlackResetAndAred(VPR_context *ctx);
// Trust-region radius after an accepted step of norm stepNorm (whole primal vector).
void barrierUpdateTRaccept(VPR_context *ctx, double aredRatio, double *trRadius,
                           int32_t *trRadiusKept, int isDirectStep, double stepNorm);
// Trust-region radius after a rejected step.
void barrierUpdateTRreject(VPR_context *ctx, double *trRadius, int32_t *trRadiusKept,
                           int stepKind, int cgRejectRun, double trRadiusBefore, double stepNorm);
// Activates the watchdog when its conditions hold (then stores the current point); 1 activated.
int barrierWatchdogCheck(VPR_context *ctx);
void barrierWatchdogStore(VPR_context *ctx);
void barrierWatchdogRestore(VPR_context *ctx);
// Releases the line-search work vectors.
void barrierLineSearchFree(VPR_context *ctx);

// Second-order correction of a rejected trial step (CG or direct): whether to try one (sets
// and returns socTaken), and the corrected step into stepXCorr and the corrected trial point
// into xBarTrial (with the multipliers of a direct step); 0 formed, 1 failed (socFailed set).
int barrierTestForSOC(VPR_context *ctx);
int barrierComputeSOC(VPR_context *ctx);
