// Checks of the derivative values that the application returned: an undefined (non-finite)
// gradient, Jacobian or Hessian-vector entry ends the solve with an evaluation failure and its
// message; undefined Hessian entries are set to 0. Both algorithm families call these after
// each derivative evaluation.
#include <cmath>

#include "context/context.h"
#include "context/runtime.h"
#include "eval/evaluation.h"

namespace {

// Prints one index of an entry: its name where the application named it, else its number.
void printIndex(VPR_context *ctx, char **names, int idx, const char *named, const char *numbered) {
  if (names && names[idx])
    vpr_printf(ctx, named, names[idx]);
  else
    vpr_printf(ctx, numbered, idx);
}

void printRowColumn(VPR_context *ctx, char **rowNames, int row, char **colNames, int col) {
  printIndex(ctx, rowNames, row, "       Row Index    %15s,", "       Row Index    %8d,");
  printIndex(ctx, colNames, col, " Column Index  %15s,\n", " Column Index  %8d,\n");
}

}  // namespace

int evalCheckAppDerivatives(VPR_context *ctx, const double *jac, long long nnz) {
  ProblemData &p = ctx->prob;
  const bool talk = ctx->opt.outlev > 0;
  int bad = 0;
  for (int i = 0; i < p.n; i++) {
    if (std::isfinite(p.objGrad[i])) continue;
    ctx->ps.returnCode = VPR_RC_EVALUATION_FAILURE;
    if (talk) {
      vpr_printf(ctx, "\nERROR: Objective gradient element objGrad[%d]\n", i);
      if (p.xNames && p.xNames[i])
        vpr_printf(ctx, "       (corresponding to named variable %s)\n", p.xNames[i]);
      vpr_printf(ctx, "       is undefined at the current point.\n");
      vpr_printf(ctx, "       No further progress can be made.\n");
    }
    bad = 1;
    break;
  }
  for (long long k = 0; k < nnz; k++) {
    if (std::isfinite(jac[k])) continue;
    ctx->ps.returnCode = VPR_RC_EVALUATION_FAILURE;
    if (talk) {
      vpr_printf(ctx, "\nERROR: Jacobian element jac[%lld] corresponding to\n", k);
      printRowColumn(ctx, p.cNames, p.jacIndexCons[k], p.xNames, p.jacIndexVars[k]);
      vpr_printf(ctx, "       is undefined at the current point.\n");
      vpr_printf(ctx, "       No further progress can be made.\n");
    }
    return 2;
  }
  return bad;
}

bool evalHessVectorUndefined(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  for (int i = 0; i < p.n; i++) {
    if (std::isfinite(p.hessVector[i])) continue;
    ctx->ps.returnCode = VPR_RC_EVALUATION_FAILURE;
    if (ctx->opt.outlev > 0) {
      vpr_printf(ctx, "ERROR: Hessian-vector element Hv[%d] undefined at current point.\n", i);
      vpr_printf(ctx, "       No further progress can be made.\n");
    }
    ctx->ps.solveState = SOLVE_STATE_FINISHED;
    return true;
  }
  return false;
}

void evalZeroUndefinedHessian(VPR_context *ctx, bool announce) {
  ProblemData &p = ctx->prob;
  for (long long k = 0; k < p.nnzH; k++) {
    if (std::isfinite(p.hess[k])) continue;
    p.hess[k] = 0.0;
    if (!announce || ctx->opt.outlev <= 3) continue;
    vpr_printf(ctx, "\nWARNING: Hessian element hess[%lld] corresponding to\n", k);
    printRowColumn(ctx, p.xNames, p.hessIndexRows[k], p.xNames, p.hessIndexCols[k]);
    vpr_printf(ctx, "       is undefined at the current point.\n");
    vpr_printf(ctx, "       Setting this Hessian component to 0.\n");
  }
}
