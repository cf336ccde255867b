#include "context/eval.h"

#include "context/runtime.h"

void evalFreeArrays(VPR_context *ctx) {
  (void)ctx;  // nothing is allocated here yet
}
