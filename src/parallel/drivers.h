// Entries of the parallel solve drivers (tuner, concurrent multi-algorithm run, multistart)
// called by the solve driver. Each runs whole solves on sub-contexts and leaves the best
// result in the context.
#pragma once

#include <cstdint>

struct VPR_context;
struct TimerRecord;

int tunerSolve(VPR_context *ctx, void **record, TimerRecord *timers, int32_t *counters, double *x,
               double *lambda, int evalStatus, double *obj, double *c, double *objGrad,
               double *jac, double *hess, double *hessVector);
int multiAlgSolve(VPR_context *ctx, void **record, TimerRecord *timers, int32_t *counters,
                  double *x, double *lambda, int evalStatus, double *obj, double *c,
                  double *objGrad, double *jac, double *hess, double *hessVector);
int parallelMultiStart(VPR_context *ctx, void **record, TimerRecord *timers, int32_t *counters,
                       double *x, double *lambda, int evalStatus, double *obj, double *c,
                       double *objGrad, double *jac, double *hess, double *hessVector);
