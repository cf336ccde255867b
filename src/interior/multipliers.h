// Multipliers of the barrier rows: the least-squares estimate with its repair by primal
// estimates, the projection onto the admissible set, the bound multipliers from the dual
// residual, the blend of primal estimates toward an estimate, the map to the multipliers of the
// internal problem, and small measures over multipliers and slacks.
//
// Slack row k (k < numSlacks) is inequality row numEqRows + k with slack x[numX + k] when
// k < numIneqRows, else bound row numConRows + numFixedRows + (k - numIneqRows) with slack
// x[numX + coneDimTotal + k]. The primal estimate of a slack row is mu / s.
//
// BarrierMultWork is declared in context/records/barrier_record.h: the context record embeds it,
// and the context sits at the bottom of the system, below every header of this folder.
#pragma once

#include <cstdint>

#include "context/records/barrier_record.h"

struct VPR_context;

// New multiplier estimate of the current iterate into lambdaBarTrial.
void computeLambdaBar(VPR_context *ctx);
// Sets every negative slack-row multiplier of lambda to 0 (work: barNumRows entries).
void replaceNegByZero(VPR_context *ctx, int barNumRows, int numSlacks, int numEq, int numFixed,
                      const int &numBnd, double *lambda, double *work);
// Raises the bound-row multipliers of lambda toward the dual residual.
void resetBndMultipliers(VPR_context *ctx, double *lambda);
// out := the primal estimates of the slack rows moved toward est as far as they stay >= 0.
void barLambdaPrimalToLS(VPR_context *ctx, int numConRows, int barNumRows, int numSlacks,
                         int numEq, int numFixed, double mu, double tau, int numBnd,
                         const double *slacks, const double *est, double *out);
// Multipliers of the internal problem (m constraints, then n variables) from the barrier rows.
void barrierLambdaTransformToPre(VPR_context *ctx, int n, int m, int numPrimal, int barNumRows,
                                 int numSlacks, int numFixed, int numBnd, const double *lambdaBar,
                                 double *out, const int32_t *rowSide, const double *xLo,
                                 const double *xUp, const int32_t *conToRow, double *rowWork,
                                 const int32_t *xBndType);

// Measures.
double barLambdaMaxViol(VPR_context *ctx, const double *lambda);
double getMinIneqLambdaVal(VPR_context *ctx, const double *lambda);
double getMaxLambdaVal(VPR_context *ctx, const double *lambda);
double getMinSlackVal(VPR_context *ctx, const double *slacks);
double getMaxSlackVal(VPR_context *ctx, const double *slacks);

// Releases the work vectors of the multiplier operations and of the step bookkeeping.
void barrierStepWorkFree(VPR_context *ctx);
