#include "transform/transform.h"

#include "context/runtime.h"

void transformFreeArrays(VPR_context *ctx) {
  vpr_free_double(&ctx->tr.hessInternal);
  ctx->tr.nnzHInternal = 0;
}
