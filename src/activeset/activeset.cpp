#include "activeset/activeset.h"

#include "context/debug_files.h"
#include "context/runtime.h"

void activeSetFreeWork(VPR_context *ctx) { releaseSlqpDebugFiles(ctx); }
