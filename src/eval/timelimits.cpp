// Time-limit tests of the parallel drivers, run by the drivers and by their sub-contexts before
// they evaluate: the driver's CPU limit against its CPU timer slot, then its wall limit against
// its wall slot.
#include "context/runtime.h"
#include "eval/subcontext.h"

static int checkLimit(VPR_context *parent, double cpuLimit, int cpuSlot, double wallLimit,
                      int wallSlot, const int32_t *feasibleFound) {
  const double wall = (double)getElapsedTime(parent->timers, wallSlot);
  if (wall < wallLimit && !cpuTimeReached(parent->timers, cpuSlot, cpuLimit)) return 0;
  atomicRaise(&parent->ps.stopSubsolves);
  return atomicRead(feasibleFound) ? VPR_RC_TIME_LIMIT_FEASIBLE : VPR_RC_TIME_LIMIT_INFEASIBLE;
}

int checkTimeLimitTuner(VPR_context *parent) {
  return checkLimit(parent, parent->opt.tuner_maxtime_cpu, CPU_TIMER_TUNER,
                    parent->opt.tuner_maxtime_real, TIMER_TUNER, &parent->par.tunerFeasibleFound);
}

int checkTimeLimitMA(VPR_context *parent) {
  return checkLimit(parent, parent->opt.ma_maxtime_cpu, CPU_TIMER_MULTIALG,
                    parent->opt.ma_maxtime_real, TIMER_MULTIALG, &parent->par.maFeasibleFound);
}

int checkTimeLimitMS(VPR_context *parent) {
  return checkLimit(parent, parent->opt.ms_maxtime_cpu, CPU_TIMER_MULTISTART,
                    parent->opt.ms_maxtime_real, TIMER_MULTISTART, &parent->par.msFeasibleFound);
}
