/*
 * Builds the LP in the context's arrays, linearised at the point slqpX: the columns are steps from
 * that point, the rows hold the Jacobian with sides taken from the constraint values, and slack
 * columns follow the first n. LPsetJacStructure has to run before the other LPset functions,
 * because it stores the penalty mode, column counts and column starts they read. The arrays must
 * already be large enough by then, which is the job of lpReserveArrays.
 */
#include "lp/lp_data.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "activeset/activeset.h"
#include "context/runtime.h"

namespace {
constexpr double kClpSideClamp = 9.99e14;
// Sides of magnitude 1e20 and beyond count as infinite in the LP back ends.
constexpr double kLpFiniteSide = 1e19;
}

double lpBig(const VPR_context *ctx) { return ctx->opt.act_lpsolver == 1 ? DBL_MAX : 1e20; }

// Mode 0 penalises no row and mode 1 every row. Mode 2 leaves out rows whose constraint has
// internal type 1; a negative map entry counts as penalised and is tested first, so it never
// indexes cTypeInternal.
bool lpRowPenalised(const VPR_context *ctx, int mode, int row) {
  if (mode == 1) return true;
  if (mode != 2) return false;
  const int con = ctx->ps.as.rowConMap[row];
  return con < 0 || ctx->tr.cTypeInternal[con] != 1;
}

void LPsetColBounds(VPR_context *ctx, double radius, int useQPStep) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal;
  const double big = lpBig(ctx);
  const double *x = as.slqpX, *lo = t.xLoInternal, *up = t.xUpInternal;
  // A linear program gets no trust region box, nor does a QP step outside misqpMode; their columns
  // keep just the shifted variable bounds.
  const bool box = !t.isLP && (!useQPStep || as.misqpMode);
  for (int j = 0; j < n; j++) {
    double l, u;
    if (box) {
      double r = radius;
      if (useQPStep && as.misqpMode) {
        const int type = t.xTypesInternal ? t.xTypesInternal[j] : 0;
        r = (type == 1 || type == 2) ? as.intTrustRadius : as.slqpTrustRadius;
      }
      // With r = 2, x = 0.5 and bounds 0 and 10, the step range is [-0.5, 2].
      l = std::max(-r, lo[j] - x[j]);
      u = std::min(r, up[j] - x[j]);
      if (ctx->opt.act_lpsolver == 1) {
        l = std::max(l, -kClpSideClamp);
        u = std::min(u, kClpSideClamp);
      }
    } else {
      switch (t.xBndTypeInternal[j]) {
        case 3:
        case 4: l = lo[j] - x[j], u = up[j] - x[j]; break;
        case 1: l = lo[j] - x[j], u = big; break;
        case 2: l = -big, u = up[j] - x[j]; break;
        default: l = -big, u = big; break;
      }
    }
    as.lpColLower[j] = l;
    // The range can be empty when x violates a bound: x = 5, bounds 0 and 2, r = 1 give l = -1 and
    // u = -3. Raising u to l fixes the step at -1.
    as.lpColUpper[j] = std::max(u, l);
  }
  if (as.lpPenaltyMode != 0)
    for (int j = n; j < as.lpNumColsBase; j++) as.lpColLower[j] = 0.0, as.lpColUpper[j] = big;
}

void LPsetRowBounds(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const int numEq = ctx->tr.numEqCons;
  const double big = lpBig(ctx);
  as.lpSidesCut = 0;
  for (int i = 0; i < as.slqpNumRows; i++) {
    // The row c + J*d >= 0 becomes J*d >= -c, so c = 3 gives side -3; an equality gets it as upper
    // side too.
    double s = -as.slqpC[i];
    if (as.lpPenaltyMode == 0) {
      // A linear program has no elastic slacks and no box: raising a side to -9.99e14 would
      // tighten its row and could make the LP from a far-out point infeasible. Its sides stay
      // exact inside the range the back ends take as finite; a cut side is flagged, and the
      // stop test then lets another LP follow from the new point.
      if (std::fabs(s) > kLpFiniteSide) s = std::copysign(kLpFiniteSide, s), as.lpSidesCut = 1;
    } else if (ctx->opt.act_lpsolver == 1) {
      s = std::max(s, -kClpSideClamp);
    }
    as.lpRhs[i] = s;
    as.lpRowUpper[i] = i < numEq ? s : big;
  }
}

void LPsetJacStructure(VPR_context *ctx, int mode) {
  ActiveSetData &as = ctx->ps.as;
  const int n = ctx->tr.nInternal, rows = as.slqpNumRows, numEq = ctx->tr.numEqCons;
  // Slack columns actually built: p and q for every penalised equality row, t for every
  // penalised inequality row.
  int eqCols = 0, ineqCols = 0;
  // This count and the slack loop below must use the same row test, or entries would land outside
  // the columns laid out here.
  if (mode != 0)
    for (int i = 0; i < rows; i++)
      if (lpRowPenalised(ctx, mode, i)) (i < numEq ? eqCols : ineqCols)++;
  as.lpPenaltyMode = mode;
  as.lpNumElasticEq = eqCols;
  as.lpNumElasticIneq = ineqCols;
  // With n = 3, two penalised equalities and one penalised inequality, this gives 3 + 4 + 1 = 8
  // columns and five extra entries.
  as.lpNumColsBase = as.lpNumCols = n + 2 * eqCols + ineqCols;
  as.lpNnz = as.slqpNnzJ + 2LL * eqCols + ineqCols;

  const int cols = as.lpNumCols;
  for (int j = 0; j < n; j++) as.lpIndexWork3[j] = as.jacColCount[j];
  for (int j = n; j < cols; j++) as.lpIndexWork3[j] = 1;
  as.lpColStart[0] = 0;
  for (int j = 0; j < cols; j++) {
    as.lpColStart[j + 1] = as.lpColStart[j] + as.lpIndexWork3[j];
    as.lpColEnd[j] = 0;
  }
  // Turns the 1-based triplets into 0-based columns, with lpColEnd counting the entries placed so
  // far. Each column's total must match jacColCount.
  for (long long e = 0; e < as.slqpNnzJ; e++) {
    const int j = as.slqpJacCol[e] - 1;
    const long long pos = as.lpColStart[j] + as.lpColEnd[j]++;
    as.lpRowIndex[pos] = as.slqpJacRow[e] - 1;
    as.lpIndexWork2[pos] = j;
  }
  // Slack entries: p columns, then q columns, then t columns, one entry each.
  int p = n, q = n + eqCols, tcol = n + 2 * eqCols;
  for (int i = 0; i < rows; i++) {
    if (!lpRowPenalised(ctx, mode, i)) continue;
    if (i < numEq) {
      for (int c : {p++, q++}) {
        as.lpRowIndex[as.lpColStart[c]] = i;
        as.lpIndexWork2[as.lpColStart[c]] = c;
      }
    } else {
      as.lpRowIndex[as.lpColStart[tcol]] = i;
      as.lpIndexWork2[as.lpColStart[tcol]] = tcol;
      tcol++;
    }
  }
}

// Walks the triplets in the same order as LPsetJacStructure, so each value meets its row index.
// Values can thus be refreshed without rebuilding the structure while the pattern and penalty mode
// stay the same.
void LPsetJacVals(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const int n = ctx->tr.nInternal;
  for (int j = 0; j < n; j++) as.lpColEnd[j] = 0;
  for (long long e = 0; e < as.slqpNnzJ; e++) {
    const int j = as.slqpJacCol[e] - 1;
    as.lpValues[as.lpColStart[j] + as.lpColEnd[j]++] = as.slqpJac[e];
  }
  const int eqCols = as.lpNumElasticEq;
  // An equality row reads J*d - p + q = -c and an inequality J*d + t >= -c, so nonnegative slacks
  // can absorb either violation.
  for (int c = n; c < as.lpNumColsBase; c++)
    as.lpValues[as.lpColStart[c]] = c < n + eqCols ? -1.0 : 1.0;
}

void LPsetObjective(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const int n = ctx->tr.nInternal;
  const bool feas = as.lpObjMode == 2;
  // In feasibility mode the objective is the plain sum of the slacks. Otherwise, from multiLPCount
  // 2 on, the first n costs stay as they are.
  if (feas) {
    for (int j = 0; j < n; j++) as.lpObj[j] = 0.0;
  } else if (as.multiLPCount < 2) {
    for (int j = 0; j < n; j++) as.lpObj[j] = as.slqpGrad[j];
  }
  const double nu = feas ? 1.0 : ctx->penaltyParam;
  for (int j = n; j < as.lpNumColsBase; j++) as.lpObj[j] = nu;
}

void LPparms(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  std::fill(as.lpBasisStatus, as.lpBasisStatus + as.lpNumCols + as.lpNumRows, 0);
  std::fill(as.lpRowDuals, as.lpRowDuals + as.lpNumRows + 1, 0.0);
}

// Capacities only grow, and each is shared by all arrays of its group, so those must be enlarged
// together.
void lpReserveArrays(VPR_context *ctx, long long cols, long long nnz) {
  ActiveSetData &as = ctx->ps.as;
  auto grow = [ctx](auto **slot, long long have, long long want) {
    vpr_malloc_typed(ctx, slot, static_cast<uint64_t>(want));
    std::fill(*slot + have, *slot + want, 0);
  };
  if (cols > as.lpColCap) {
    const long long have = as.lpColCap;
    grow(&as.lpObj, have, cols);
    grow(&as.lpColLower, have, cols);
    grow(&as.lpColUpper, have, cols);
    grow(&as.lpIndexWork3, have, cols);
    // Column starts need one entry more than there are columns, hence the + 1 on both sizes.
    grow(&as.lpColStart, have + 1, cols + 1);
    grow(&as.lpColEnd, have, cols);
    as.lpColCap = cols;
  }
  if (nnz > as.lpNnzCap) {
    const long long have = as.lpNnzCap;
    grow(&as.lpRowIndex, have, nnz);
    grow(&as.lpIndexWork2, have, nnz);
    grow(&as.lpValues, have, nnz);
    as.lpNnzCap = nnz;
  }
}
