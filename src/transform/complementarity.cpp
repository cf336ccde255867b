// Complementarity pairs: the solve-start check of their bounds.
#include "transform/complementarity.h"

#include "context/runtime.h"

static void reportStrictlyPositivePair(VPR_context *ctx, int a, int b) {
  const ProblemData &p = ctx->prob;
  vpr_printf(ctx, "ERROR: Infeasible problem specification.\n");
  if (p.namesSet && p.xNames) {
    vpr_printf(ctx, "       Variables %s and %s are complementary but\n", p.xNames[a], p.xNames[b]);
  } else {
    vpr_printf(ctx, "       Variables x[%d] and x[%d] are complementary but\n", a, b);
  }
  vpr_printf(ctx, "       constrained to be strictly positive.  At least one\n");
  vpr_printf(ctx, "       of these variables must be 0 at the solution.\n");
}

int chkProbDefChanges(VPR_context *ctx, double *xLo) {
  const ProblemData &p = ctx->prob;
  bool raised = false;
  for (int k = 0; k < p.numCompCons; k++) {
    const int a = p.ccIndexList1[k], b = p.ccIndexList2[k];
    for (int v : {a, b}) {
      if (xLo[v] < 0.0) {
        xLo[v] = 0.0;
        raised = true;
      }
    }
    if (xLo[a] > 0.0 && xLo[b] > 0.0) {
      reportStrictlyPositivePair(ctx, a, b);
      return 0;
    }
  }
  if (raised) vpr_printf(ctx, "Vorpex modified bounds for complementarity constraints.\n");
  return 1;
}
