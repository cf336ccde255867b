#include "lp/lp_solve.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "activeset/activeset.h"
#include "activeset/later_steps.h"
#include "context/runtime.h"
#include "driver/debug_files.h"
#include "lp/clp_backend.h"
#include "lp/lp_layer.h"
#include "lp/lp_data.h"
#include "lp/mps_dump.h"
#include "lp/plenor_backend.h"

namespace {

// The caller's status arrays correspond to the LP's columns and rows only when the LP is the
// application's own linear program: no elastic columns, no presolve or ranged-row changes of
// the sizes. Anything else would put codes through the wrong index.
bool basisHandOver(const VPR_context *ctx) {
  const ActiveSetData &as = ctx->ps.as;
  const ProblemData &p = ctx->prob;
  return p.numAppRangeCons == 0 && as.lpPenaltyMode == 0 && !as.useQPStep && p.varStatus &&
         p.conStatus && as.lpNumCols == p.n && as.slqpNumRows == p.m &&
         ctx->tr.nInternal == p.n && ctx->tr.mInternal == p.m;
}

}  // namespace

void LPinitialize(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  LpLayerData &lp = ctx->ps.lp;
  lp.numQPSolves = lp.lpIters = lp.lpSolveCount = 0;
  as.lpSteerSolves = 0;
  as.steerOutcome = 0;
  as.lpNoInfeasReduction = 0;
  lp.qpStatus = 0;
  as.lpSolveMode = 1;
  as.multiLPRequest = 1;
  as.multiLPCount = 1;
  as.lpObjMode = 1;
  as.tauPLP = 1.0;
  as.lpFeasImprove = 1e20;
  as.feasErr1AtLP = as.feasErr1;
  if (as.lpSkip) return;
  LPsetColBounds(ctx, as.deltaLP, as.useQPStep);
  LPsetRowBounds(ctx);
  LPsetObjective(ctx);
  LPsetJacVals(ctx);
  as.lpParamAgain = as.lpParametricOn ? 1 : 0;
}

int lpChooseUpdateMode(const VPR_context *ctx) {
  const ActiveSetData &as = ctx->ps.as;
  if (as.lpReloadNeeded) return 0;
  if (as.qpFallback) return 3;
  if ((as.lpSteerSolves == 1 && as.stepAccepted == 0 && as.multiLPCount <= 1) ||
      as.lpSolveMode > 1)
    return 1;
  if (as.lpSteerSolves > 1 || as.multiLPCount > 1) return 2;
  return 3;
}

int LPsolve(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  LpLayerData &lp = ctx->ps.lp;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal;
  lp.lpUpdateMode = lpChooseUpdateMode(ctx);

  const bool handOver = basisHandOver(ctx);
  if (handOver) {
    std::copy(ctx->prob.varStatus, ctx->prob.varStatus + as.lpNumCols, as.lpBasisStatus);
    std::copy(ctx->prob.conStatus, ctx->prob.conStatus + as.slqpNumRows,
              as.lpBasisStatus + as.lpNumCols);
  }
  LPsetObjective(ctx);

  if (as.useQPStep) return slqpStepUnavailable(ctx);  // the SQP QP is not part of this build
  if (t.isUnconstrained) return 0;

  for (;;) {
    if (ctx->opt.act_lpdumpmps == 1) {
      const LpDumpArrays d{as.lpNumRows, as.lpNumCols, t.numEqCons, n,
                           as.lpObj, as.lpColStart, as.lpRowIndex, as.lpValues,
                           as.lpRhs, as.lpColLower, as.lpColUpper, lp.lpSolveCount,
                           as.lpSolveMode};
      dumpMPS(ctx, d);
    }
    int32_t iters = 0;
    if (ctx->opt.act_lpsolver == 3) {
      plenordriver(ctx, as.plnrProb, as.lpNumCols, as.lpNumRows, t.numEqCons, &as.lpStatusAS,
                   &lp.lpObjValue, as.dLP, as.lpRowDuals, as.lpReducedCosts, lp.lpUpdateMode,
                   as.lpRhs, as.lpObj, as.lpColStart, as.lpIndexWork3, as.lpRowIndex,
                   as.lpValues, as.lpColLower, as.lpColUpper, as.lpNnz, as.lpBasisStatus, &iters,
                   as.lpIndexWork2, n, as.cLin);
    } else {
      clpdriver(ctx, as.lpNumCols, as.lpNumRows, &as.lpStatusAS, &lp.lpObjValue, as.dLP,
                as.lpRowDuals, as.lpReducedCosts, lp.lpUpdateMode, as.lpRhs, as.lpObj,
                as.lpColStart, as.lpRowIndex, as.lpValues, as.lpColLower, as.lpColUpper,
                as.lpRowUpper, as.lpNnz, as.lpBasisStatus, &iters);
    }
    if (handOver) {
      std::copy(as.lpBasisStatus, as.lpBasisStatus + as.lpNumCols, ctx->prob.varStatus);
      std::copy(as.lpBasisStatus + as.lpNumCols,
                as.lpBasisStatus + as.lpNumCols + as.slqpNumRows, ctx->prob.conStatus);
    }
    as.lpModelLoaded = 1;
    lp.lpIters += iters;
    lp.numLPIters += iters;
    lp.lpSolveCount++;
    lp.numLPSolves++;
    if (as.lpSteerSolves > 1) lp.numLPSolvesPenalty++, lp.numLPItersPenalty += iters;
    if (as.lpSolveMode > 1) lp.numLPSolvesCauchy++, lp.numLPItersCauchy += iters;

    // Nonlinear-only elastic mode: linear rows the box cannot meet make the LP infeasible;
    // the box grows until it can.
    if (as.lpPenaltyMode == 2 && as.lpStatusAS == 4 &&
        t.numLinEqCons + t.numLinIneqCons >= 1 && as.deltaLP < 1e12) {
      as.deltaLP = std::max(1.0, 1000.0 * as.deltaLP);
      LPsetColBounds(ctx, as.deltaLP, as.useQPStep);
      as.lpObjMode = 1;
      LPsetObjective(ctx);
      lp.lpUpdateMode = as.lpReloadNeeded ? 0 : 1;
      continue;
    }
    return 0;
  }
}

int LPnoLinPenaltyInit(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const int n = ctx->tr.nInternal, numEq = ctx->tr.numEqCons;
  vpr_printf(ctx, "Switch to no longer penalize linear constraints!\n");
  // Slack columns of the linear rows in the present layout, counted from the columns built.
  std::vector<int> linearCols;
  if (as.lpPenaltyMode == 1) {
    const int eqCols = as.lpNumElasticEq;
    for (int i = 0; i < as.slqpNumRows; i++) {
      if (lpRowPenalised(ctx, 2, i)) continue;
      if (i < numEq) {
        linearCols.push_back(n + i);
        linearCols.push_back(n + eqCols + i);
      } else {
        linearCols.push_back(n + 2 * eqCols + (i - numEq));
      }
    }
  }
  LPsetJacStructure(ctx, 2);
  auto fail = [&]() {
    ctx->ps.returnCode = VPR_RC_LP_SOLVER_FAILURE;
    ctx->ps.solveState = SOLVE_STATE_FINISHED;
    return -1;
  };
  if (as.lpReloadNeeded) return 0;
  if (ctx->opt.act_lpsolver == 3) {
    if (!as.plnrProb) {
      if (ctx->opt.outlev > 0) fprintf(stderr, "Failed to create PLENOR model.\n");
      return fail();
    }
    if (!linearCols.empty() &&
        plnrFn<PlnrDelCols>(ctx, PLNR_delcols)(as.plnrProb, static_cast<int>(linearCols.size()),
                                                linearCols.data()) != 0) {
      if (ctx->opt.debug == 1 && ctx->opt.outlev > 0)
        fprintf(stderr, "Failed to delete columns in PLENOR model.\n");
      return fail();
    }
    return 0;
  }
  as.lpReloadNeeded = 1;
  lpClpDeleteModel(as.clpModel);
  as.clpModel = lpClpNewModel();
  if (!as.clpModel) {
    if (ctx->opt.debug == 1 && ctx->opt.outlev > 0 && ctx->ps.slqpDebugFiles &&
        ctx->ps.slqpDebugFiles->summary)
      fprintf(ctx->ps.slqpDebugFiles->summary, "\nCould not create CLP model.\n");
    return fail();
  }
  return 0;
}

bool lpLayerStep(VPR_context *ctx, int step, int *rc) {
  ActiveSetData &as = ctx->ps.as;
  *rc = 0;
  switch (step) {
    case STEP_LPparms: LPparms(ctx); return true;
    case STEP_LPsetJacStructure: LPsetJacStructure(ctx, as.lpPenaltyMode); return true;
    case STEP_LPinitialize: LPinitialize(ctx); return true;
    case STEP_LPsetColBounds: LPsetColBounds(ctx, as.deltaLP, as.useQPStep); return true;
    case STEP_LPsolve: *rc = LPsolve(ctx); return true;
    case STEP_LPnoLinPenaltyInit: *rc = LPnoLinPenaltyInit(ctx) == 0 ? 0 : 1; return true;
    default: return false;
  }
}
