// Context fields of the parallel solve drivers (parallel/parallel.h holds what the rest of the
// system reads of them).
//
// The context record embeds it by value. The context sits at the bottom of the system and includes
// no header of a folder above it, so the declaration lives here.
#pragma once

#include <cstdint>

// Context fields of the drivers.
struct ParallelData {
  // Set to 1 once a recorded sub-solve of the run was feasible (read and written atomically:
  // the time-limit tests read them on worker threads).
  int32_t tunerFeasibleFound;
  int32_t maFeasibleFound;
  int32_t msFeasibleFound;
  // Test hook: when positive, the k-th allocation made by a worker thread of the next driver run
  // fails (0: off). Worker allocations never go through the parent's error exit.
  int64_t testWorkerAllocFailAt;
  // Seconds the threads of the last multistart run spent waiting to enter its named sections,
  // summed over the threads (a measurement for the benchmark).
  double lastSectionWait;
  // Where the wall time of the last multistart run's parallel region went (a measurement for the
  // benchmark): the region's wall seconds; the seconds from its start until the last thread
  // began taking solves (team start, heading, set-up); the seconds from the first thread's loop
  // end to the region's end (the tail in which some threads have no solve left); and, summed
  // over the threads, the seconds spent in solves and the CPU seconds the threads used.
  struct {
    double regionSeconds, startSeconds, tailSeconds, busySeconds, cpuSeconds;
  } lastMsProfile;
  // Iterations the loop of the last driver run handed out (a stopped run hands out no more).
  int64_t lastIterationsTaken;
};
