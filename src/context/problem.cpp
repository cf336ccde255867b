#include "context/problem.h"

#include "context/runtime.h"

void problemFreeArrays(VPR_context *ctx) {
  (void)ctx;  // nothing is allocated here yet
}
