// The concurrent multi-algorithm run: the caller's problem solved once with each of the four
// algorithms (interior/direct, interior/CG, active set, SQP) on the threads of one region, the
// best result copied back into the caller's context.
#pragma once

#include <cstdint>

#include "parallel/parallel.h"

struct VPR_context;
struct TimerRecord;

// The driver's record, held in the context slot maRecord while the driver runs.
struct MultiAlgState {
  int32_t numSolvesCompleted;
  int32_t numFeasibleSolves;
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
  int32_t sumMajorIters, sumMinorIters, sumCGiters, sumFCevals, sumGAevals, sumHevals, sumHVevals;
  float subsolveEvalTime;
};

// The driver (called through multiAlgSolve by the solve driver).
int runMultiAlg(VPR_context *ctx, void **record, TimerRecord *timers, int32_t *counters,
                int evalStatus, double *obj);
// 1 after printing the reason (outlev > 1) and copying the best result back, else 0.
int multiAlgComplete(VPR_context *ctx, MultiAlgState *s, int32_t *counters, TimerRecord *timers);
void freeMultiAlgMemory(VPR_context *ctx, void **record);
int maPuts(const char *text, void *subsolveOutput);

// The forwarding routines registered in a classic parent's multi-algorithm sub-contexts.
VPR_DRIVER_FORWARDER_DECLS(ma);
