/*
 * Releases a solve's active-set work by calling releaseSlqpDebugFiles on its context.
 */
#include "activeset/activeset.h"

#include "driver/debug_files.h"
#include "context/runtime.h"

void activeSetFreeWork(VPR_context *ctx) { releaseSlqpDebugFiles(ctx); }
