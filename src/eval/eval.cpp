/*
 * Frees the context's evaluation work arrays and finite-difference map, and resets the derivative
 * checker's state to zero.
 */
#include "eval/eval.h"

#include "eval/findiff.h"
#include "context/runtime.h"

void evalFreeArrays(VPR_context *ctx) {
  EvalData &ev = ctx->ev;
  vpr_free_double(&ev.fcgaObjGrad);
  vpr_free_double(&ev.fcgaJac);
  finDiffMapFree(&ev.fdMap);
  vpr_free_double(&ev.dcRows);
  vpr_free_double(&ev.dcGrad);
  vpr_free_double(&ev.dcJac);
  ev.dcState = 0;
}
