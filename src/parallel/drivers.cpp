// Entries of the parallel solve drivers: the tuner, the multi-algorithm run and multistart, each
// on the parallel framework.
#include "parallel/drivers.h"

#include "context/runtime.h"
#include "parallel/multialg.h"
#include "parallel/multistart.h"
#include "parallel/tuner.h"

// Gives the tuner, the multi-algorithm run and multistart one common parameter list and hands each
// call to its run routine, whose return value comes back unchanged. Only the context, record,
// timers, counters, evaluation status and objective are passed on. The unnamed array parameters
// are ignored, so no caller may expect results in them.
int tunerSolve(VPR_context *ctx, void **record, TimerRecord *timers, int32_t *counters, double *,
               double *, int evalStatus, double *obj, double *, double *, double *, double *,
               double *) {
  return runTuner(ctx, record, timers, counters, evalStatus, obj);
}

int multiAlgSolve(VPR_context *ctx, void **record, TimerRecord *timers, int32_t *counters,
                  double *, double *, int evalStatus, double *obj, double *, double *, double *,
                  double *, double *) {
  return runMultiAlg(ctx, record, timers, counters, evalStatus, obj);
}

int parallelMultiStart(VPR_context *ctx, void **record, TimerRecord *timers, int32_t *counters,
                       double *, double *, int evalStatus, double *obj, double *, double *,
                       double *, double *, double *) {
  return runMultiStart(ctx, record, timers, counters, evalStatus, obj);
}
