/*
 * Releases arrays of the internal problem through the addresses of their pointers in the context's
 * transform record, then resets the Hessian entry count.
 */
#include "transform/transform.h"

#include "context/runtime.h"

void transformFreeArrays(VPR_context *ctx) {
  TransformData &t = ctx->tr;
  vpr_free_double(&t.xLoInternal);
  vpr_free_double(&t.xUpInternal);
  vpr_free_double(&t.xInternal);
  vpr_free_double(&t.lambdaInternal);
  vpr_free_double(&t.cInternal);
  vpr_free_double(&t.cLoInternal);
  vpr_free_double(&t.cUpInternal);
  vpr_free_int(&t.cTypeInternal);
  vpr_free_double(&t.scaleFactors);
  vpr_free_int(&t.varRemoved);
  vpr_free_int(&t.varRemoveReason);
  vpr_free_double(&t.xLoSaved);
  vpr_free_double(&t.xUpSaved);
  vpr_free_double(&t.hessInternal);
  vpr_free_double(&t.objGradInternal);
  vpr_free_int(&t.jacIndexConsInternal);
  vpr_free_int(&t.jacIndexVarsInternal);
  vpr_free_double(&t.jacInternal);
  vpr_free_int(&t.ccList1Internal);
  vpr_free_int(&t.ccList2Internal);
  // Loops bounded by this count, such as the Hessian sign change and scaling, then visit no entry.
  t.nnzHInternal = 0;
}
