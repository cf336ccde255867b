// Evaluation work of the context: finite-difference work, combined-evaluation arrays and the derivative-checker state.
#pragma once

#include <cstdint>

struct VPR_context;

struct EvalData {
  int32_t unused_;  // fields are added here as the subsystem is built
};

// Releases the evaluation work (finite differences, combined evaluations, checker).
void evalFreeArrays(VPR_context *ctx);
