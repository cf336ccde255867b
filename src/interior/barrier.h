// Interior-point state and work of one solve (part of the per-solve tail of the context).
#pragma once

#include <cstdint>

struct VPR_context;

struct BarrierData {
  int32_t numPrimal;   // length of the primal vector of the barrier problem
  int32_t barNumRows;  // rows of the barrier problem
  double *xBar;        // primal vector of the barrier problem (numPrimal)
  // Cone Jacobian of the second-order cones (read by the optimality error): entry k couples
  // variable coneJacVar[k] with cone row coneJacRow[k] through coneJacVal[k].
  long long coneJacNnz;
  int32_t *coneJacVar;
  int32_t *coneJacRow;
  double *coneJacVal;
};

// Releases the interior-point work of the current solve.
void barrierFreeWork(VPR_context *ctx);
