// Quasi-Newton Hessian approximations: dense BFGS/SR1 matrix and the limited-memory pairs.
#pragma once

#include <cstdint>

struct VPR_context;

struct QuasiNewtonData {
  int32_t unused_;  // fields are added here as the subsystem is built
};

// Releases the quasi-Newton work of the current solve.
void quasiNewtonFreeWork(VPR_context *ctx);
