// Multistart: the caller's problem solved from many start points on the threads of one region,
// the best result copied back into the caller's context.
#pragma once

#include <cstdint>

#include "parallel/msrep.h"
#include "parallel/parallel.h"

struct VPR_context;
struct TimerRecord;

// The driver's record, held in the context slot msRecord while the driver runs.
struct MultiStartState {
  int32_t numSolvesStarted;
  int32_t numSolvesCompleted;
  int32_t numFeasibleSolves;
  double *startX;
  int32_t optimalFound;
  int32_t feasibleFound;
  double resultObj;
  double *resultX;
  double *resultLambda;
  double *resultC;
  double *resultObjGrad;
  double resultAbsFeasError;
  double resultFeasScale;
  double resultAbsOptError;
  double resultOptScale;
  int32_t resultStatus;
  int32_t consecutiveFailures;
  int32_t failureLimit;
  int32_t sumMajorIters, sumMinorIters, sumCGiters, sumFCevals, sumGAevals, sumHevals, sumHVevals;
  float trialEvalTime;
  float subsolveEvalTime;
  MSREP *repository;
  int32_t bestSolveNumber;  // solve number of the best result (ties go to the smaller number)
};

// The driver (called through parallelMultiStart by the solve driver).
int runMultiStart(VPR_context *ctx, void **record, TimerRecord *timers, int32_t *counters,
                  int evalStatus, double *obj);
// 1 after printing the reason and copying the best result back, else 0.
int multiStartComplete(VPR_context *ctx, MultiStartState *s, int32_t *counters,
                       TimerRecord *timers);
void freeMultiStartMemory(VPR_context *ctx, void **record);
// Moves x[i] into the variable's bounds and then into [-bndrange, bndrange].
void safeguardNewPoint(const VPR_context *ctx, int i, double *x);
// A new start point drawn from *state (nearBest: the best point so far, else NULL).
void generateNewStartPoint(VPR_context *ctx, MultiStartState *s, int failureCount,
                           int32_t *state, double *x, const double *nearBest);
// Result 0 clears the failure count, anything else adds 1 (traced with debug 2).
void storeTrialResult(VPR_context *ctx, MultiStartState *s, int result, int *failureCount);
int msPuts(const char *text, void *subsolveOutput);

// The forwarding routines registered in a classic parent's multistart sub-contexts.
VPR_DRIVER_FORWARDER_DECLS(ms);
