#include "interior/barrier.h"

#include "driver/debug_files.h"
#include "context/runtime.h"

void barrierFreeWork(VPR_context *ctx) {
  vpr_free_double(&ctx->ps.bar.primalStep);
  releaseBarrierDebugFiles(ctx);
}
