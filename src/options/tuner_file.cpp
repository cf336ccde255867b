#include "options/tuner_file.h"

#include "context/runtime.h"

void tuningSetFree(VPR_context *ctx) {
  (void)ctx;  // nothing is allocated here yet
}

// The tuner options file reader is not part of this build yet: say so instead of pretending.
extern "C" VPR_API int VPR_load_tuner_file(VPR_context_ptr ctx, const char *const filename) {
  if (vpr_magic_check(ctx, 0, "VPR_load_tuner_file")) return VPR_RC_CONTEXT_INVALID;
  if (!filename) return VPR_RC_NULL_ARGUMENT;
  vpr_printf(ctx, "ERROR: Tuner options file reader not available in this build.\n");
  return VPR_RC_INTERNAL_FAILURE;
}
