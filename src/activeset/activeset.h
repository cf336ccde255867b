// Active-set and SQP state and work of one solve (part of the per-solve tail).
#pragma once

#include <cstdint>

struct VPR_context;

struct ActiveSetData {
  int32_t unused_;  // fields are added here as the subsystem is built
};

// Releases the active-set work of the current solve, with its linear solver and LP back end.
void activeSetFreeWork(VPR_context *ctx);
