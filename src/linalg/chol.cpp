/*
 * Creates and frees a context-bound record that the factor and solve stubs never touch.
 */
#include "linalg/chol.h"

#include "context/runtime.h"

CHOLrecord *CHOLconstruct(VPR_context *ctx) {
  CHOLrecord *rec = nullptr;
  vpr_malloc_typed(ctx, &rec, 1);
  rec->ctx = ctx;
  rec->status = 0;
  return rec;
}

void CHOLdestruct(CHOLrecord *rec) {
  // Only the local copy's address is passed, so the caller's pointer keeps its old value.
  if (rec) vpr_free_typed(&rec);
}

int CHOLfactor() { return 0; }

int CHOLsolve() { return 0; }
