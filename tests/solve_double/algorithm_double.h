// Test-only double of the algorithm entries (barrierMain, slqpMain) and of the parallel
// drivers. The test binary test_solve_double links these definitions in place of the
// library's; the library itself never contains them.
#pragma once

#include <functional>
#include <vector>

struct VPR_context;

struct AlgorithmRun {
  int algorithmInUse;
  int solveState;
  int crossoverMode;
  int minorIters;
  int restarts;
  int barrierRestart;  // as the driver left it for the set-up
};

struct AlgorithmDouble {
  // What each entry does; the default finishes with return code 0 after one iteration.
  std::function<void(VPR_context *)> barrier;
  std::function<void(VPR_context *)> slqp;
  std::function<int(VPR_context *)> driver;
  std::vector<AlgorithmRun> barrierRuns;
  std::vector<AlgorithmRun> slqpRuns;
  int driverRuns = 0;
};

// The double of the running test; reset() before each test.
AlgorithmDouble &algorithmDouble();
void resetAlgorithmDouble();
// The default behaviour: algorithm started, one iteration, solveState 5 with returnCode 0.
void finishWith(VPR_context *ctx, int returnCode);
