#include "interior/barrier.h"

#include "context/runtime.h"

void barrierFreeWork(VPR_context *ctx) {
  (void)ctx;  // nothing is allocated here yet
}
