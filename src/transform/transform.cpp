#include "transform/transform.h"

#include "context/runtime.h"

void transformFreeArrays(VPR_context *ctx) {
  (void)ctx;  // nothing is allocated here yet
}
