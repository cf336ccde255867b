// What the rest of the system reads of the parallel solve drivers (tuner, multi-algorithm run,
// multistart): the record a driver's sub-context receives as its user pointer, the drivers'
// feasible flags and their time-limit tests. The drivers themselves are not built yet: a solve
// that asks for one ends with VPR_RC_INTERNAL_FAILURE.
#pragma once

#include <cstdint>

struct VPR_context;

// The user pointer of a tuner, multi-algorithm or multistart sub-context; its first member is
// the address of the parent context.
struct SubsolveOutput {
  VPR_context *parent;
};

// Context fields of the drivers: set to 1 once a recorded sub-solve of the run was feasible.
struct ParallelData {
  int32_t tunerFeasibleFound;
  int32_t maFeasibleFound;
  int32_t msFeasibleFound;
};

// Time-limit tests on the parent context of a running driver: 0 while both of the driver's limits
// hold; otherwise the parent's stopSubsolves := 1 and the result is -401 when the driver has
// found a feasible solve, else -411.
int checkTimeLimitTuner(VPR_context *parent);
int checkTimeLimitMA(VPR_context *parent);
int checkTimeLimitMS(VPR_context *parent);
