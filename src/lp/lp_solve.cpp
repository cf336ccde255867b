#include "lp/lp_solve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "activeset/activeset.h"
#include "activeset/later_steps.h"
#include "activeset/slqp_steps.h"
#include "activeset/slqp_workingset.h"
#include "activeset/sqp_qp.h"
#include "context/runtime.h"
#include "report/debug_files.h"
#include "lp/clp_backend.h"
#include "lp/lp_layer.h"
#include "lp/lp_data.h"
#include "lp/mps_dump.h"
#include "lp/plenor_backend.h"

namespace {

// The caller's status arrays (one code per application variable and constraint) and the LP of
// a plain linear program: no elastic columns, no QP step and no ranged constraints, so that LP
// column j is internal variable j and each LP row belongs to one internal constraint. Presolve
// may have removed variables and constraints, and the row form puts the equality rows first, so
// the codes go through the index maps: application variable of each column and application
// constraint of each row, -1 where there is none (only the LP's own codes of columns and rows
// that stand for a caller's item are ever exchanged).
struct BasisMap {
  std::vector<int> appVarOfCol, appConOfRow;
};

bool basisHandOverMap(const VPR_context *ctx, BasisMap &map) {
  const ActiveSetData &as = ctx->ps.as;
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  if (p.numAppRangeCons != 0 || as.lpPenaltyMode != 0 || as.useQPStep || !p.varStatus)
    return false;
  if (as.lpNumCols != t.nInternal) return false;
  map.appVarOfCol.assign(static_cast<size_t>(as.lpNumCols), -1);
  for (int j = 0, col = 0; j < p.n; j++) {
    if (t.varRemoved && t.varRemoved[j]) continue;
    if (col < as.lpNumCols) map.appVarOfCol[col] = j;
    col++;
  }
  map.appConOfRow.assign(static_cast<size_t>(as.slqpNumRows), -1);
  if (!p.conStatus || !as.rowConMap) return true;
  // Kept constraints in order are the internal constraints (split duplicates come after all).
  std::vector<int> appCon(static_cast<size_t>(std::max(t.mInternal, 0)), -1);
  for (int i = 0, ic = 0; i < p.m; i++) {
    if (t.conRemoved && t.conRemoved[i]) continue;
    if (ic < t.mInternal) appCon[ic] = i;
    ic++;
  }
  for (int r = 0; r < as.slqpNumRows; r++) {
    const int ic = as.rowConMap[r];
    if (ic < 0 || ic >= t.mInternal) continue;  // complementarity rows
    if (r > 0 && as.rowConMap[r - 1] == ic) continue;  // second row of a two-sided constraint
    map.appConOfRow[r] = appCon[ic];
  }
  return true;
}

// Caller's codes into the LP basis; only the layer's own codes (0 to 3) are taken.
void basisIn(VPR_context *ctx, const BasisMap &map) {
  ActiveSetData &as = ctx->ps.as;
  const ProblemData &p = ctx->prob;
  auto take = [](int32_t *slot, int code) {
    if (code >= 0 && code <= 3) *slot = code;
  };
  for (size_t c = 0; c < map.appVarOfCol.size(); c++)
    if (map.appVarOfCol[c] >= 0) take(&as.lpBasisStatus[c], p.varStatus[map.appVarOfCol[c]]);
  for (size_t r = 0; r < map.appConOfRow.size(); r++)
    if (map.appConOfRow[r] >= 0)
      take(&as.lpBasisStatus[as.lpNumCols + r], p.conStatus[map.appConOfRow[r]]);
}

// LP basis codes back into the caller's arrays; items without an LP column or row keep theirs.
void basisOut(VPR_context *ctx, const BasisMap &map) {
  const ActiveSetData &as = ctx->ps.as;
  ProblemData &p = ctx->prob;
  for (size_t c = 0; c < map.appVarOfCol.size(); c++)
    if (map.appVarOfCol[c] >= 0) p.varStatus[map.appVarOfCol[c]] = as.lpBasisStatus[c];
  for (size_t r = 0; r < map.appConOfRow.size(); r++)
    if (map.appConOfRow[r] >= 0)
      p.conStatus[map.appConOfRow[r]] = as.lpBasisStatus[as.lpNumCols + r];
}

// True when the QP step is as long as it is only because of the 1e-8 diagonal of the QP
// Hessian: the model has no curvature along the step, and the step is of the order of the
// objective gradient over 1e-8. The QP is then unbounded in truth, and its step, fixed by the
// diagonal alone, would carry the iterate outwards by the same length at every iteration; the
// LP step, whose box grows with every good step, is taken instead.
bool regularizationBoundStep(VPR_context *ctx, long long hNnz, const int32_t *hRow,
                             const int32_t *hCol, const double *hVal) {
  const ActiveSetData &as = ctx->ps.as;
  const int n = ctx->tr.nInternal, nv = as.lpNumCols;
  if (hNnz <= 0) return false;
  double dd = 0.0, gg = 0.0;
  for (int j = 0; j < n; j++) dd += as.dLP[j] * as.dLP[j], gg += as.lpObj[j] * as.lpObj[j];
  if (!(gg > 0.0) || !(dd >= 1e14 * gg)) return false;
  std::vector<double> work(static_cast<size_t>(nv));
  const double q = qpStepCurvature(ctx, n, nv, hNnz, hRow, hCol, hVal, as.dLP, work.data());
  return std::isfinite(q) && q <= 2e-8;
}

// The QP of the SQP step in place of the LP: the LP's columns, rows, sides and objective with the
// Hessian block of the working-set KKT matrix (nothing when the objective is the feasibility
// one or the Hessian is not stored). true when the QP step stands; false when it is no descent
// direction of the l1 merit function and the iteration falls back to the LP, re-initialised.
bool qpStep(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  LpLayerData &lp = ctx->ps.lp;
  const int n = ctx->tr.nInternal, nv = as.lpNumCols, mr = as.slqpNumRows;
  const bool timed = ctx->opt.debug == 1 && ctx->timers;
  if (timed) startTimer(ctx->timers, TIMER_LP_SOLVES);
  std::vector<double> lo(as.lpColLower, as.lpColLower + nv), up(as.lpColUpper, as.lpColUpper + nv);
  long long hNnz = 0;
  std::vector<int32_t> hRow, hCol;
  std::vector<double> hVal;
  if (as.lpObjMode == 2) {
    for (int j = 0; j < n; j++) {
      lo[j] = std::max(lo[j], -1000.0);
      up[j] = std::min(up[j], 1000.0);
    }
  } else {
    as.kktNnzSaved = as.kktNnzAS;
    const long long total = as.kktNnzSaved + (nv - n);
    const int h = ctx->opt.hessopt;
    if (h == 1 || h == 7 || h == 2 || h == 3) {
      hNnz = total;
      hRow.resize(total);
      hCol.resize(total);
      hVal.resize(total);
      const bool pardiso = as.linsolverAS == LINSOLVER_MKLPARDISO;
      QPformHess(ctx, 1, n, as.kktNnzSaved, as.kktRowAS, pardiso ? nullptr : as.kktColAS,
                 pardiso ? as.kktPardisoJaAS : nullptr, as.kktValAS, nv, total, hRow.data(),
                 hCol.data(), nullptr, hVal.data());
    }
  }
  // Column index of every matrix entry from the column starts.
  std::vector<int32_t> aCol(static_cast<size_t>(as.lpNnz));
  for (int j = 0; j < nv; j++)
    for (long long p = as.lpColStart[j]; p < as.lpColStart[j + 1]; p++) aCol[p] = j;
  lp.qpStatus = QPsolve(ctx, 1, lp.lpUpdateMode, nv, as.lpObj, lo.data(), up.data(), mr, as.lpRhs,
                        as.lpRowUpper, as.lpNnz, aCol.data(), as.lpRowIndex, as.lpColStart,
                        as.lpValues, hNnz, hRow.data(), hCol.data(), nullptr, hVal.data(),
                        as.lpBasisStatus, as.dLP, as.lpRowDuals, as.lpReducedCosts);
  lp.numQPSolves++;
  lp.numQPSolvesTotal++;
  if (timed) stopTimer(ctx->timers, TIMER_LP_SOLVES);
  if (as.lpObjMode == 2 || as.misqpMode ||
      (meritDirectDeriv(ctx, as.dLP, as.cLin, ctx->penaltyParam) < 0.0 &&
       !regularizationBoundStep(ctx, hNnz, hRow.data(), hCol.data(), hVal.data())))
    return true;
  // No descent: this iteration takes the LP step with the penalty of its start.
  as.useQPStep = as.qpStepOn = 0;
  ctx->penaltyParam = as.penaltyAtIterStart;
  as.steerActive = 1;
  const int32_t qpSolves = lp.numQPSolves, qpStatus = lp.qpStatus;  // the QP solve stays counted
  LPinitialize(ctx);
  lp.numQPSolves = qpSolves;
  lp.qpStatus = qpStatus;
  as.lpSteerSolves = 1;
  lp.lpUpdateMode = as.lpReloadNeeded ? 0 : 3;
  return false;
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
  // Crossover: the first LP of the solve starts from the basis of the crossover working set
  // (the Clp back end loads it with the problem).
  if (ctx->ps.crossoverMode && lp.numLPSolves == 0) warmStartBasisCrossover(ctx);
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

  BasisMap basisMap;
  const bool handOver = basisHandOverMap(ctx, basisMap);
  // In crossover the LP starts from the basis of the crossover working set (LPinitialize), not
  // from the caller's codes, which describe no basis at the interior point.
  if (handOver && !ctx->ps.crossoverMode) basisIn(ctx, basisMap);
  LPsetObjective(ctx);

  if (as.useQPStep && qpStep(ctx)) return 0;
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
    if (handOver) basisOut(ctx, basisMap);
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

namespace {

// Iteration limit of the multiplier LP: simplex_maxit when set, else max(100, 2 max(n, cols)).
int multiplierLpIterationLimit(const VPR_context *ctx, int cols) {
  return ctx->opt.simplex_maxit >= 1 ? ctx->opt.simplex_maxit
                                     : std::max(100, 2 * std::max(ctx->tr.nInternal, cols));
}

// Solves the multiplier LP held in the LP arrays on clpModel2; true with the primal values in
// sol when the LP is optimal.
bool solveMultiplierLpClp(VPR_context *ctx, int cols, int rows, long long nnz, double *sol) {
  ActiveSetData &as = ctx->ps.as;
  std::vector<int32_t> starts(static_cast<size_t>(cols) + 1);
  for (int j = 0; j <= cols; j++) {
    if (as.lpColStart[j] > 2147483647LL) {
      if (ctx->opt.outlev > 0) vpr_printf(ctx, "Not enough memory (LP solver).\n");
      vpr_error_exit(ctx, VPR_RC_MEMORY_EXHAUSTED);
    }
    starts[j] = static_cast<int32_t>(as.lpColStart[j]);
  }
  FILE *dbg = ctx->opt.debug == 1 && ctx->opt.outlev > 0 && ctx->ps.slqpDebugFiles
                  ? ctx->ps.slqpDebugFiles->lp
                  : nullptr;
  // Data beyond Clp's range (a diverged point): no multiplier LP, the multipliers stay.
  const LpClpRange bad = lpClpCheckData(cols, rows, nnz, as.lpObj, as.lpValues, as.lpColLower,
                                        as.lpColUpper, as.lpRhs, as.lpRowUpper);
  if (bad.kind != LpClpRange::InRange) {
    if (dbg)
      fprintf(dbg, "Multiplier LP not solved: %s %d is %g, beyond the LP solver's range.\n",
              lpClpRangeName(bad.kind), bad.index, bad.value);
    return false;
  }
  // The model is built by the first multiplier LP of the solve and kept for the next ones.
  if (!as.clpModel2) {
    as.clpModel2 = lpClpNewModel();
    if (!as.clpModel2) {
      if (ctx->opt.outlev > 0) vpr_printf(ctx, "Not enough memory (LP solver).\n");
      vpr_error_exit(ctx, VPR_RC_MEMORY_EXHAUSTED);
    }
  }
  LpClpModel *m = static_cast<LpClpModel *>(as.clpModel2);
  const int limit = multiplierLpIterationLimit(ctx, cols);
  int status = -1;
  int rc = vprClpLoadProblem(m, cols, rows, starts.data(), as.lpRowIndex, as.lpValues,
                             as.lpColLower, as.lpColUpper, as.lpObj, as.lpRhs, as.lpRowUpper);
  if (rc == 0) {
    lpClpConfigure(ctx, m, limit, 1e-10, 1e-10);
    rc = vprClpInitialDualSolve(m);
    if (rc == 0) rc = vprClpResolveUnscaled(m);
  }
  if (rc == LP_CLP_OUT_OF_MEMORY) {
    if (ctx->opt.outlev > 0) vpr_printf(ctx, "Not enough memory (LP solver).\n");
    vpr_error_exit(ctx, VPR_RC_MEMORY_EXHAUSTED);
  }
  if (rc == LP_CLP_EXCEPTION) {
    lpClpDeleteModel(as.clpModel2);
    as.clpModel2 = lpClpNewModel();
    if (!as.clpModel2) {
      if (ctx->opt.outlev > 0) vpr_printf(ctx, "Not enough memory (LP solver).\n");
      vpr_error_exit(ctx, VPR_RC_MEMORY_EXHAUSTED);
    }
    as.lpReloadNeeded = 1;
    std::fill(sol, sol + cols, 0.0);
    if (dbg) fprintf(dbg, "ERROR: Exception in LP2 solve.\n");
    return false;
  }
  status = lpClpReadPrimal(m, sol, cols);
  if (status != 0 && dbg) fprintf(dbg, "Error in LP2 solve: status=%d\n", status);
  return status == 0;
}

}  // namespace

void LPsolveForMultipliers2(VPR_context *ctx, double *) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal, rows = as.slqpNumRows, numEq = t.numEqCons;
  const int cols = rows + 3 * n;
  lpReserveArrays(ctx, cols, as.slqpNnzJ + 3LL * n);
  const double big = lpBig(ctx), range = ctx->opt.bndrange;
  const double *x = as.slqpX, *lo = t.xLoInternal, *up = t.xUpInternal;

  // Entries per multiplier column: the row's A entries, each in the LP row of its variable.
  std::vector<long long> rowCount(static_cast<size_t>(rows) + 1, 0);
  for (long long e = 0; e < as.slqpNnzJ; e++) rowCount[as.slqpJacRow[e] - 1]++;
  as.lpColStart[0] = 0;
  for (int i = 0; i < rows; i++) as.lpColStart[i + 1] = as.lpColStart[i] + rowCount[i];
  for (int k = rows; k < cols; k++) as.lpColStart[k + 1] = as.lpColStart[k] + 1;
  for (int i = 0; i < rows; i++) as.lpColEnd[i] = 0;
  for (long long e = 0; e < as.slqpNnzJ; e++) {
    const int i = as.slqpJacRow[e] - 1;
    const long long pos = as.lpColStart[i] + as.lpColEnd[i]++;
    as.lpRowIndex[pos] = as.slqpJacCol[e] - 1;
    as.lpValues[pos] = as.slqpJac[e];
  }
  for (int i = 0; i < rows; i++) {
    as.lpObj[i] = (i >= numEq && as.slqpC[i] > 0) ? as.slqpC[i] : 0.0;
    as.lpColLower[i] = i < numEq ? -big : 0.0;
    as.lpColUpper[i] = big;
  }
  for (int j = 0; j < n; j++) {
    const bool finLo = lo[j] > -range, finUp = up[j] < range;
    int mark;
    double cost = 0.0, l = 0.0, u = big;
    if (t.xBndTypeInternal[j] == 4) {
      mark = -2, l = -big;
    } else if (finLo && finUp) {
      if (up[j] - x[j] < x[j] - lo[j])
        mark = 1, cost = std::max(0.0, up[j] - x[j]);
      else
        mark = -1, cost = std::max(0.0, x[j] - lo[j]);
    } else if (finLo) {
      mark = -1, cost = std::max(0.0, x[j] - lo[j]);
    } else if (finUp) {
      mark = 1, cost = std::max(0.0, up[j] - x[j]);
    } else {
      mark = 0, u = 0.0;
    }
    as.wsVarStatus[j] = mark;
    const int c = rows + j;
    as.lpObj[c] = cost, as.lpColLower[c] = l, as.lpColUpper[c] = u;
    as.lpRowIndex[as.lpColStart[c]] = j;
    as.lpValues[as.lpColStart[c]] = mark < 0 ? 1.0 : -1.0;
    for (int side = 0; side < 2; side++) {
      const int e = rows + (1 + side) * n + j;
      as.lpObj[e] = 1.0, as.lpColLower[e] = 0.0, as.lpColUpper[e] = big;
      as.lpRowIndex[as.lpColStart[e]] = j;
      as.lpValues[as.lpColStart[e]] = side == 0 ? 1.0 : -1.0;
    }
    as.lpRhs[j] = as.lpRowUpper[j] = t.objGradInternal[j];
  }
  const long long nnz = as.lpColStart[cols];
  setSmallElementsToZero(ctx, cols, n, nnz, as.lpObj, as.lpValues, 5e-16, as.lpColLower,
                         as.lpColUpper, as.lpRhs, as.lpRowUpper);

  // Only an optimal LP gives multipliers; otherwise the previous ones stand.
  std::vector<double> sol(static_cast<size_t>(cols));
  bool optimal;
  if (ctx->opt.act_lpsolver == 3)
    optimal = as.plnrProb2 && ctx->plnrFns[PLNR_init] &&
              plenorMultiplierLp(ctx, as.plnrProb2, cols, n, multiplierLpIterationLimit(ctx, cols),
                                 as.lpColStart, as.lpRowIndex, as.lpValues, as.lpObj,
                                 as.lpColLower, as.lpColUpper, as.lpRowUpper, sol.data());
  else
    // An unconstrained problem has no Clp models (its multipliers are the bound ones alone).
    optimal = !t.isUnconstrained && solveMultiplierLpClp(ctx, cols, n, nnz, sol.data());
  if (!optimal) return;

  const double tol = ctx->opt.opttol;
  for (int i = 0; i < rows; i++) {
    double v = sol[i];
    if (i >= numEq && v < -tol) {
      if (ctx->opt.debug == 1) vpr_printf(ctx, "Negative lambda constraint!, lambdaCon[%d]=%e\n", i, v);
      v = 0.0;
    }
    as.slqpLambda[i] = v;
  }
  for (int j = 0; j < n; j++) {
    double v = t.xBndTypeInternal[j] == 0 ? 0.0 : sol[rows + j];
    if (t.xBndTypeInternal[j] != 4 && v < -tol) {
      if (ctx->opt.debug == 1) vpr_printf(ctx, "Negative lambda bound!, lambdaBound[%d]=%e\n", j, v);
      v = 0.0;
    }
    as.slqpLambda[rows + j] = v;
  }
}
