// Per-solve state of the LP layer: the update mode of the next back-end call, the objective of
// the last LP and the LP counters of the iteration and of the solve.
//
// The context record embeds it by value. The context sits at the bottom of the system and includes
// no header of a folder above it, so the declaration lives here.
#pragma once

#include <cstdint>

struct LpLayerData {
  int32_t lpUpdateMode;        // 0 whole LP, 1 objective and column bounds, 2 objective only,
                               // 3 objective, row sides, matrix values and column bounds
  double lpObjValue;           // objective of the last LP
  int32_t lpIters, lpSolveCount;                   // this iteration
  int32_t numQPSolves, qpStatus;                   // this iteration
  long long numLPSolves, numLPIters;               // this solve
  long long numLPSolvesPenalty, numLPItersPenalty;  // solves with more than one steering solve
  long long numLPSolvesCauchy, numLPItersCauchy;    // parametric re-solves
  long long numQPSolvesTotal;
  // Bookkeeping of the QP Hessian shift (qpHessShift): decreases that an increase followed,
  // and whether the last change was a decrease. Cleared by every QPsolve.
  int32_t qpShiftDecreases, qpShiftDecreased;
};
