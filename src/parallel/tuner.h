// The tuner: the caller's problem solved once for every combination of values of a set of tuning
// options on the threads of one region; the fastest locally optimal solve (or, by
// tuner_terminate, the first optimal, feasible or completed one) is copied back.
#pragma once

#include <cstdint>
#include <cstdio>

#include "options/tuner_file.h"
#include "parallel/parallel.h"

struct VPR_context;
struct TimerRecord;
struct OptionsRecord;

// Statistics per tuning option and value index.
struct TunerStats {
  int32_t runs[VPR_TUNER_MAX_OPTIONS][VPR_TUNER_MAX_VALUES];
  double optimal[VPR_TUNER_MAX_OPTIONS][VPR_TUNER_MAX_VALUES];
  double time[VPR_TUNER_MAX_OPTIONS][VPR_TUNER_MAX_VALUES];
  double fcEvals[VPR_TUNER_MAX_OPTIONS][VPR_TUNER_MAX_VALUES];
  double iters[VPR_TUNER_MAX_OPTIONS][VPR_TUNER_MAX_VALUES];
};

// The driver's record, held in the context slot tunerRecord while the driver runs.
struct TunerState {
  int32_t phase;  // 1 while the region runs, 2 once it has ended
  int32_t stoppedEarly;  // the region's loop ended before every combination was handed out
  int64_t numCombinations;
  int64_t numSolvesCompleted;
  int64_t numFeasibleSolves;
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
  double bestCpuTime;
  double bestRealTime;
  int32_t resultStatus;
  int64_t bestSolveNumber;
  OptionsRecord *bestOptions;
  int32_t sumMajorIters, sumMinorIters, sumCGiters, sumFCevals, sumGAevals, sumHevals, sumHVevals;
  float subsolveEvalTime;
  TunerStats *stats;
};

// The driver (called through tunerSolve by the solve driver).
int runTuner(VPR_context *ctx, void **record, TimerRecord *timers, int32_t *counters,
             int evalStatus, double *obj);
// 1 after copying the result back and printing the verdict, else 0.
int tunerComplete(VPR_context *ctx, TunerState *s, int32_t *counters, TimerRecord *timers,
                  FILE *summaryLog, FILE *summaryCsv);
// 1 when name begins with "bar_".
int isBarrierOption(const char *name);
// Builds the default tuning set from the context's current options.
void buildDefaultTuningSet(VPR_context *ctx);
void freeTunerMemory(VPR_context *ctx, void **record);
int tunerPuts(const char *text, void *subsolveOutput);

// The forwarding routines registered in a classic parent's tuner sub-contexts.
VPR_DRIVER_FORWARDER_DECLS(tuner);
