#include "linalg/quasi_newton.h"

#include "context/runtime.h"

void quasiNewtonFreeWork(VPR_context *ctx) {
  (void)ctx;  // nothing is allocated here yet
}
