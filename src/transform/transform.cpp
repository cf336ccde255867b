#include "transform/transform.h"

#include "context/runtime.h"

void transformFreeArrays(VPR_context *ctx) {
  TransformData &t = ctx->tr;
  vpr_free_double(&t.xLoInternal);
  vpr_free_double(&t.xUpInternal);
  vpr_free_double(&t.hessInternal);
  vpr_free_double(&t.objGradInternal);
  vpr_free_int(&t.jacIndexConsInternal);
  vpr_free_int(&t.jacIndexVarsInternal);
  vpr_free_double(&t.jacInternal);
  vpr_free_double(&t.lambdaInternal);
  vpr_free_int(&t.ccList1Internal);
  vpr_free_int(&t.ccList2Internal);
  ctx->tr.nnzHInternal = 0;
}
