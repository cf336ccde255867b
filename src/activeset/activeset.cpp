#include "activeset/activeset.h"

#include "context/runtime.h"

void activeSetFreeWork(VPR_context *ctx) {
  (void)ctx;  // nothing is allocated here yet
}
