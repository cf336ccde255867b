#include "options/validation.h"

#include "context/runtime.h"

void chkspecs(VPR_context *ctx) {
  (void)ctx;  // the range rules are added with the rest of the options subsystem
}

void chkspecdependencies(VPR_context *ctx) {
  (void)ctx;  // the cross-option rules are added with the rest of the options subsystem
}
