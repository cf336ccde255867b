// The working set of the active-set method (rows and variable bounds kept as equalities by the
// next steps, at most n members) taken from the LP or QP subproblem solution or, at crossover,
// from the interior-point solution; its Jacobian A_W; and the violated set of the linearized
// rows outside it.
#include "activeset/slqp_workingset.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "activeset/activeset.h"
#include "context/runtime.h"
#include "linalg/sorting.h"
#include "linalg/sparse.h"
#include "transform/error_measures.h"

namespace {

// Whether row i (0-based) has elastic columns in the LP.
bool hasElastic(const VPR_context *ctx, int row) {
  const ActiveSetData &as = ctx->ps.as;
  if (as.lpPenaltyMode == 0) return false;
  if (as.lpPenaltyMode == 1) return true;
  // In any other mode a row is elastic unless its constraint has type 1. A row mapped to no
  // constraint, or a missing type table, counts as elastic.
  const int k = as.rowConMap[row];
  const TransformData &t = ctx->tr;
  const bool linear = k >= 0 && t.cTypeInternal && t.cTypeInternal[k] == 1;
  return !linear;
}

}  // namespace

// Builds A_W as 1-based triplets from the statuses, which must be numbered without gaps: rows take
// the position stored in wsConStatus, and bounds follow in variable order. With two equalities,
// one inequality and two active bounds, the bounds become rows 4 and 5.
void updateAwork(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const int n = ctx->tr.nInternal, rows = as.slqpNumRows;
  long long k = 0;
  for (long long e = 0; e < as.slqpNnzA; e++) {
    const int r = as.slqpJacRow[e];
    if (r < 1 || r > rows || as.wsConStatus[r - 1] == 0) continue;
    as.wsJac[k] = as.slqpJac[e];
    as.wsJacRow[k] = as.wsConStatus[r - 1];
    as.wsJacCol[k++] = as.slqpJacCol[e];
  }
  int member = as.wsNumEq + as.wsNumIneq;
  for (int j = 0; j < n; j++) {
    const int s = as.wsVarStatus[j];
    if (s == 0) continue;
    // The sign makes a bound read like a row that is nonnegative when satisfied: x - lo has
    // gradient +1, up - x has -1.
    as.wsJac[k] = s < 0 ? 1.0 : -1.0;
    as.wsJacRow[k] = ++member;
    as.wsJacCol[k++] = j + 1;
  }
  as.wsNnz = k;
}

void workingset(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal;
  const int numEq = t.numEqCons, numIneq = as.slqpNumIneqRows;
  // On the first crossover iteration with the LP skipped there is no subproblem solution to read,
  // so the statuses already in place stay and only A_W is rebuilt.
  const bool keep = ctx->ps.crossoverMode && as.crossoverMinorIters == 0 && as.lpSkip;
  if (!keep) {
    const bool qp = as.useQPStep != 0;
    const double S = qp ? 1e-4 : 1e-6, tol = as.violTol;
    const int32_t *code = as.lpBasisStatus;
    const double *d = as.dLP, *x = as.slqpX;
    as.wsNumEq = as.wsNumIneq = as.wsNumBnds = as.wsChanges = 0;
    as.wsNumDegEq = as.wsNumDegIneq = as.wsNumDegBnds = as.wsNumDeg = 0;
    as.wsNumTR = as.wsChangesTR = as.wsUpdateSpare = 0;
    // Linearized rows f = r(x) + A d.
    double *f = as.cLP;
    const int rows = as.slqpNumRows;
    std::copy(as.slqpC, as.slqpC + rows, f);
    for (long long e = 0; e < as.slqpNnzA; e++)
      f[as.slqpJacRow[e] - 1] += as.slqpJac[e] * d[as.slqpJacCol[e] - 1];
    // Relative to the row value before the step: with S = 1e-4, a row at 500 counts as active once
    // its linearized value is below 0.05 in magnitude, a row at 0.2 only below 1e-4.
    auto relActive = [&](int i) {
      return std::fabs(f[i]) < S * std::max(1.0, std::fabs(as.slqpC[i]));
    };
    // Elastic columns: two per elastic equality row, one per elastic inequality row.
    int eqElastic = 0, ineqElastic = 0;
    // The elastic columns follow the n variables in three blocks: first and second column of the
    // equality rows, then the inequality rows. With n = 4 and lpNumElasticEq = 3, the second
    // elastic equality row has columns 5 and 8, and the first elastic inequality row has column
    // 10. The counters advance for each elastic row, active or not, or later rows would read the
    // wrong columns.
    for (int i = 0; i < numEq; i++) {
      bool active;
      if (qp) {
        active = relActive(i);
      } else {
        active = code[as.lpNumCols + i] != 3;
        if (hasElastic(ctx, i)) {
          const int c1 = n + eqElastic, c2 = n + as.lpNumElasticEq + eqElastic;
          eqElastic++;
          active = active && code[c1] == 0 && code[c2] == 0;
        }
      }
      // Equalities are numbered first, then inequalities, then bounds, so when the limit of n is
      // reached the later kinds are dropped. wsChanges counts entries and exits, not a row that
      // merely gets another number.
      if (active && as.wsNumEq < n) {
        if (as.wsConStatus[i] == 0) as.wsChanges++;
        as.wsConStatus[i] = ++as.wsNumEq;
      } else {
        if (as.wsConStatus[i] != 0) as.wsChanges++;
        as.wsConStatus[i] = 0;
        // Near zero yet outside the set: counted as degenerate.
        if (std::fabs(f[i]) <= 1e-6) as.wsNumDegEq++;
      }
    }
    for (int i = numEq; i < numEq + numIneq; i++) {
      bool active;
      if (qp) {
        active = relActive(i);
      } else {
        active = code[as.lpNumCols + i] == 0;
        if (hasElastic(ctx, i)) {
          const int c = n + 2 * as.lpNumElasticEq + ineqElastic;
          ineqElastic++;
          active = active && code[c] == 0;
        }
      }
      if (active && as.wsNumEq + as.wsNumIneq < n) {
        if (as.wsConStatus[i] == 0) as.wsChanges++;
        as.wsNumIneq++;
        as.wsConStatus[i] = as.wsNumEq + as.wsNumIneq;
      } else {
        if (as.wsConStatus[i] != 0) as.wsChanges++;
        as.wsConStatus[i] = 0;
        if (std::fabs(f[i]) <= 1e-6) as.wsNumDegIneq++;
      }
    }
    int w = as.wsNumEq + as.wsNumIneq;
    for (int j = 0; j < n; j++) {
      const int kind = t.xBndTypeInternal[j];
      const int c = qp ? -1 : code[j];
      const double lo = t.xLoInternal[j], up = t.xUpInternal[j];
      int status = 0;
      if (kind != 0 && w < n) {
        const bool atLo = std::fabs(lo - x[j] - d[j]) / std::max(1.0, std::fabs(lo)) < S;
        const bool atUp = std::fabs(up - x[j] - d[j]) / std::max(1.0, std::fabs(up)) < S;
        // In an LP, code 0 alone does not prove that the variable's own bound is active, since the
        // column may rest on the trust region. With lo = 0, x = 5 and d = -1, code 0 gives no
        // status here and a mark of -1 below. The second case accepts a variable that started at
        // or below its bound within tol.
        const bool lower =
            atLo ? (qp || c == 0) : (!qp && lo - x[j] >= -tol && c == 0);
        const bool upper =
            !lower && (atUp ? (qp || c == 1) : (!qp && up - x[j] <= tol && c == 1));
        // Kind 4 gets magnitude 2, but updateAwork reads only the sign.
        if (lower) status = kind == 4 ? -2 : -1;
        if (upper) status = kind == 4 ? 2 : 1;
      }
      if (kind == 0) {
        as.wsVarStatus[j] = 0;
      } else {
        if (as.wsVarStatus[j] != status) as.wsChanges++;
        as.wsVarStatus[j] = status;
      }
      if (status != 0) {
        w++;
        as.wsNumBnds++;
        as.wsVarWork[j] = 0;
        continue;
      }
      if (kind != 0 && (std::fabs(lo - x[j] - d[j]) < 1e-6 || std::fabs(up - x[j] - d[j]) < 1e-6))
        as.wsNumDegBnds++;
      // A nonbasic column that did not enter the set is marked by side, as held by the trust
      // region. wsChangesTR compares this with the mark of the previous call; QP steps leave no
      // marks.
      int mark = 0;
      if (!qp) mark = c == 1 ? 1 : (c == 0 ? -1 : 0);
      if (mark != 0) as.wsNumTR++;
      if (mark != as.wsVarWork[j]) as.wsChangesTR++;
      as.wsVarWork[j] = mark;
    }
    as.wsSize = as.wsNumEq + as.wsNumIneq + as.wsNumBnds;
    as.wsNumDeg = as.wsNumDegEq + as.wsNumDegIneq + as.wsNumDegBnds;
  }
  // Needed on the kept path too, because A_W copies values out of slqpJac.
  updateAwork(ctx);
  as.slqpWorkUnchangedIters = as.wsChanges == 0 ? as.slqpWorkUnchangedIters + 1 : 0;
  if (ctx->opt.debug == 1 && as.wsSize > n)
    vpr_printf(ctx, "WARNING: LP solution: numActive = %d > n = %d\n", as.wsSize, n);
}

void violatedSetCompute(VPR_context *ctx, const double *v) {
  ActiveSetData &as = ctx->ps.as;
  const int numEq = ctx->tr.numEqCons, numIneq = as.slqpNumIneqRows;
  const double t = as.violTol;
  for (int i = 0; i < numEq + numIneq; i++) {
    int s = 0;
    if (as.wsConStatus[i] == 0) {
      if (i < numEq)
        s = std::fabs(v[i]) > t ? (v[i] > 0 ? 1 : -1) : 0;
      else
        s = v[i] < -t ? 1 : 0;
    }
    as.violSet[i] = s;
  }
}

// Counts the rows whose class under v differs from the one in violSet, which stays as it was. It
// assumes violatedSetCompute ran with the same working set. An equality that jumps from one
// violated side to the other counts once.
int violatedSetDiff(VPR_context *ctx, const double *v) {
  const ActiveSetData &as = ctx->ps.as;
  const int numEq = ctx->tr.numEqCons, numIneq = as.slqpNumIneqRows;
  const double t = as.violTol;
  int changed = 0;
  for (int i = 0; i < numEq + numIneq; i++) {
    if (as.wsConStatus[i] != 0) continue;
    const int s = as.violSet[i];
    bool c;
    if (i < numEq)
      c = (s == 0 && std::fabs(v[i]) > t) || (s == -1 && v[i] >= -t) || (s == 1 && v[i] <= t);
    else
      c = (s == 0 && v[i] < -t) || (s == 1 && v[i] >= -t);
    if (c) changed++;
  }
  return changed;
}

void crossoverActiveSet(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal, m = t.mInternal, rows = as.slqpNumRows;
  // The norms stay in crossoverWork, where crossoverDeltaLP reads them, so this function has to
  // run before that one.
  computeMatrixRowNorms1(ctx, rows, as.slqpNnzA, as.slqpJac, as.slqpJacRow, as.slqpJacCol,
                         as.crossoverWork);
  as.wsSize = as.wsNumEq = as.wsNumIneq = as.wsNumBnds = 0;
  std::fill(as.wsConStatus, as.wsConStatus + rows, 0);
  std::fill(as.wsVarStatus, as.wsVarStatus + n, 0);
  const double *lam = t.lambdaInternal;
  const int numEq = t.numEqCons;
  for (int i = 0; i < numEq && as.wsSize < n; i++) {
    as.wsConStatus[i] = ++as.wsNumEq;
    as.wsSize++;
  }
  // A row is left out when it is clearly inactive: positive norm, value above 1e-4 and a
  // multiplier of magnitude at most 1e-3.
  auto takeRow = [&](int r, int k) {
    const bool out = as.crossoverWork[r] > 0 && as.slqpC[r] > 1e-4 && std::fabs(lam[k]) <= 1e-3;
    if (out || as.wsSize >= n) return;
    as.wsNumIneq++;
    as.wsSize++;
    as.wsConStatus[r] = as.wsNumEq + as.wsNumIneq;
  };
  for (int k = 0; k < m && as.wsSize < n; k++) {
    const int kind = t.cBndTypeInternal[k];
    const int r = as.conRowMap[k] - 1;
    if (kind == 1 || kind == 2) {
      takeRow(r, k);
    } else if (kind == 3) {
      // A two-sided constraint owns rows r and r + 1. Only the side with the smaller value may
      // enter, r on a tie, and the other is cleared, so both sides are never held at once.
      const int pick = as.slqpC[r + 1] < as.slqpC[r] ? r + 1 : r;
      as.wsConStatus[pick == r ? r + 1 : r] = 0;
      takeRow(pick, k);
    }
  }
  for (int j = 0; j < n && as.wsSize < n; j++) {
    const int kind = t.xBndTypeInternal[j];
    const double x = as.slqpX[j], lo = t.xLoInternal[j], up = t.xUpInternal[j];
    const bool small = std::fabs(lam[m + j]) <= 1e-3;
    int s = 0;
    // A bound is dropped only if it is both distant and has a small multiplier: a gap of 0.01 with
    // multiplier 0.5 stays in the set.
    if (kind == 1)
      s = (x - lo > 1e-4 && small) ? 0 : -1;
    else if (kind == 2)
      s = (up - x > 1e-4 && small) ? 0 : 1;
    else if (kind == 3) {
      const double dl = x - lo, du = up - x;
      s = (std::min(dl, du) > 1e-4 && small) ? 0 : (dl <= du ? -1 : 1);
    } else if (kind == 4) {
      s = -1;
    }
    as.wsVarStatus[j] = s;
    if (s != 0) {
      as.wsSize++;
      as.wsNumBnds++;
    }
  }
}

// Finds an LP radius that keeps the step short of the rows and bounds outside the working set. A
// row of value 2 and norm 4 allows 0.9 * 2 / 4 = 0.45.
double crossoverDeltaLP(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal, rows = as.slqpNumRows;
  double d = DBL_MAX;
  // A row of zero norm does not move with the step and sets no limit (only a full working set
  // leaves one out).
  for (int r = 0; r < rows; r++)
    if (as.wsConStatus[r] == 0 && as.crossoverWork[r] > 0)
      d = std::min(d, 0.9 * as.slqpC[r] / as.crossoverWork[r]);
  for (int j = 0; j < n; j++) {
    if (as.wsVarStatus[j] != 0) continue;
    const double x = as.slqpX[j], lo = t.xLoInternal[j], up = t.xUpInternal[j];
    switch (t.xBndTypeInternal[j]) {
      case 1: d = std::min(d, 0.9 * (x - lo)); break;
      case 2: d = std::min(d, 0.9 * (up - x)); break;
      case 3: d = std::min(d, 0.9 * std::min(x - lo, up - x)); break;
      default: break;
    }
  }
  if (d >= 1e12) d = 1e12;
  if (d <= 1e-10) d = 1e-10;
  // Applied after the clamps, so a long last step can lift the radius above 1e12 as well as above
  // the tightest limit found.
  return std::max(d, 1.2 * as.normStep);
}

void warmStartBasisCrossover(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  TransformData &t = ctx->tr;
  const int n = t.nInternal, numEq = t.numEqCons, numIneq = as.slqpNumIneqRows;
  int32_t *code = as.lpBasisStatus;
  int32_t *rowCode = as.lpBasisStatus + as.lpNumCols;
  int nonbasic = 0;
  // Codes 0 and 1 are the nonbasic ones. The tally shows how far the basis is from complete.
  auto set = [&](int32_t *slot, int c) {
    *slot = c;
    if (c == 0 || c == 1) nonbasic++;
  };
  for (int j = 0; j < n; j++) {
    const int s = as.wsVarStatus[j];
    set(&code[j], s > 0 ? 1 : (s < 0 ? 0 : 3));
  }
  for (int k = 0; k < numEq; k++) {
    if (as.lpPenaltyMode != 0) {
      set(&code[n + k], 0);
      set(&code[n + numEq + k], 0);
    }
    set(&rowCode[k], 0);
  }
  for (int i = numEq; i < numEq + numIneq; i++) {
    if (as.lpPenaltyMode != 0) set(&code[n + 2 * numEq + (i - numEq)], 0);
    set(&rowCode[i], as.wsConStatus[i] != 0 ? 0 : 3);
  }
  // A basis has as many basic entries as rows, so lpNumCols entries must be nonbasic: 10 columns
  // with 7 nonbasic entries leave 3 to find.
  const int shortfall = as.lpNumCols - nonbasic;
  if (shortfall <= 0 || t.isLP) return;
  // Variables outside the working set made nonbasic at the side the dual residual points to,
  // the nearest first.
  double *g = as.slqpWorkN1, *ratio = as.slqpWorkN2;
  int32_t *order = as.slqpIntWork;
  getDualFeas(ctx, n, t.mInternal, t.nnzJInternal, t.jacIndexConsInternal,
              t.jacIndexVarsInternal, t.jacInternal, t.objGradInternal, t.lambdaInternal,
              t.cBndTypeInternal, g);
  for (int j = 0; j < n; j++) {
    order[j] = j;
    // Members and variables with zero residual keep DBL_MAX and sort last.
    ratio[j] = DBL_MAX;
    if (as.wsVarStatus[j] != 0) continue;
    // The ratio is the column bound over the size of the residual: g = -2 with upper bound 0.5
    // gives 0.25, so a strong residual or a close bound puts a variable early.
    if (g[j] < 0) ratio[j] = -as.lpColUpper[j] / g[j];
    if (g[j] > 0) ratio[j] = -as.lpColLower[j] / g[j];
  }
  if (n > 1) quicksort(ratio, order, 0, n - 1);
  int made = 0;
  for (int k = 0; k < n && made < shortfall; k++) {
    const int j = order[k];
    if (as.wsVarStatus[j] != 0) continue;
    const double x = as.slqpX[j];
    // Only a variable whose own bound lies beyond the radius is taken, so it rests on the trust
    // region. With x = 1 and deltaLP = 0.5, an upper bound of 3 qualifies and one of 1.2 does not.
    // The loop may therefore end with fewer than shortfall made nonbasic.
    if (g[j] < 0 && t.xUpInternal[j] - x + 1e-8 > as.deltaLP) {
      code[j] = 1;
      made++;
    } else if (g[j] > 0 && t.xLoInternal[j] - x + 1e-8 < -as.deltaLP) {
      code[j] = 0;
      made++;
    }
  }
}
