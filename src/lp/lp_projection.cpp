// The l1 projection LP: the step d closest in the l1 norm to a target step, subject to the
// linearised rows not getting more violated than they are and to the variable bounds (with the
// working-set bounds held). Solved by Clp on a model of its own, created and deleted per solve.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "activeset/activeset.h"
#include "context/runtime.h"
#include "report/debug_files.h"
#include "lp/clp_backend.h"
#include "lp/lp_layer.h"
#include "lp/lp_solve.h"

namespace {

[[noreturn]] void projectionOutOfMemory(VPR_context *ctx) {
  if (ctx->opt.outlev > 0) vpr_printf(ctx, "Not enough memory (LP solver).\n");
  vpr_error_exit(ctx, VPR_RC_MEMORY_EXHAUSTED);
}

FILE *projectionDebugFile(VPR_context *ctx) {
  if (ctx->opt.debug != 1 || ctx->opt.outlev <= 0 || !ctx->ps.slqpDebugFiles) return nullptr;
  return ctx->ps.slqpDebugFiles->lp;
}

// The LP in Clp's column-major form: 3n columns (d, u, v), rows + n rows.
struct ProjectionLp {
  std::vector<int32_t> start, index;
  std::vector<double> value, colLo, colUp, obj, rowLo, rowUp;
};

void buildProjectionLp(const VPR_context *ctx, const double *x, const double *r,
                       const double *target, ProjectionLp &lp) {
  const ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal, rows = as.slqpNumRows, numEq = t.numEqCons;
  const int cols = 3 * n;
  const double range = ctx->opt.bndrange;

  // Column j of A: the row-form entries of variable j (1-based triplets in any order).
  std::vector<long long> count(static_cast<size_t>(n) + 1, 0);
  for (long long e = 0; e < as.slqpNnzA; e++) count[as.slqpJacCol[e]]++;
  long long total = 0;
  for (int j = 1; j <= n; j++) total += count[j];
  if (total + 3LL * n > 2147483647LL) throw std::bad_alloc();
  lp.start.assign(static_cast<size_t>(cols) + 1, 0);
  for (int j = 0; j < n; j++) lp.start[j + 1] = lp.start[j] + static_cast<int32_t>(count[j + 1]) + 1;
  for (int k = n; k < cols; k++) lp.start[k + 1] = lp.start[k] + 1;
  const size_t nnz = static_cast<size_t>(lp.start[cols]);
  lp.index.assign(nnz, 0);
  lp.value.assign(nnz, 0.0);
  std::vector<int32_t> fill(lp.start.begin(), lp.start.begin() + n);
  for (long long e = 0; e < as.slqpNnzA; e++) {
    const int j = as.slqpJacCol[e] - 1;
    lp.index[fill[j]] = as.slqpJacRow[e] - 1;
    lp.value[fill[j]++] = as.slqpJac[e];
  }
  // The coupling rows d_j - u_j + v_j = target_j.
  for (int j = 0; j < n; j++) {
    lp.index[fill[j]] = rows + j;
    lp.value[fill[j]] = 1.0;
    lp.index[lp.start[n + j]] = rows + j;
    lp.value[lp.start[n + j]] = -1.0;
    lp.index[lp.start[2 * n + j]] = rows + j;
    lp.value[lp.start[2 * n + j]] = 1.0;
  }

  lp.colLo.assign(cols, 0.0);
  lp.colUp.assign(cols, DBL_MAX);
  lp.obj.assign(cols, 1.0);
  for (int j = 0; j < n; j++) {
    const double lo = t.xLoInternal[j], up = t.xUpInternal[j];
    double l, u;
    const int ws = as.wsVarStatus[j];
    if (ws < 0) {
      l = u = lo - x[j];  // held at the lower bound of the working set
    } else if (ws > 0) {
      l = u = up - x[j];
    } else {
      l = lo > -range ? lo - x[j] : -DBL_MAX;
      u = up < range ? up - x[j] : DBL_MAX;
    }
    lp.colLo[j] = l;
    lp.colUp[j] = u;
    lp.obj[j] = 0.0;
  }

  // Linearised rows r + A d: an equality row may not move further from 0 than |r| (in either
  // direction), an inequality row may not drop below min(r, 0).
  lp.rowLo.assign(static_cast<size_t>(rows) + n, 0.0);
  lp.rowUp.assign(static_cast<size_t>(rows) + n, 0.0);
  for (int i = 0; i < rows; i++) {
    if (i < numEq) {
      lp.rowLo[i] = -std::fabs(r[i]) - r[i];
      lp.rowUp[i] = std::fabs(r[i]) - r[i];
    } else {
      lp.rowLo[i] = std::min(r[i], 0.0) - r[i];
      lp.rowUp[i] = DBL_MAX;
    }
  }
  for (int j = 0; j < n; j++) lp.rowLo[rows + j] = lp.rowUp[rows + j] = target[j];
}

}  // namespace

int LPsolveProjection(VPR_context *ctx, const double *x, const double *r, const double *target,
                      double *out) {
  ActiveSetData &as = ctx->ps.as;
  const int n = ctx->tr.nInternal, rows = as.slqpNumRows;
  const int cols = 3 * n, lpRows = rows + n;

  ProjectionLp lp;
  std::vector<double> sol;
  try {
    buildProjectionLp(ctx, x, r, target, lp);
    sol.resize(static_cast<size_t>(cols));
  } catch (const std::bad_alloc &) {
    projectionOutOfMemory(ctx);
  }

  FILE *dbg = projectionDebugFile(ctx);
  // Data beyond Clp's range (a diverged point) gives no projection.
  const LpClpRange bad =
      lpClpCheckData(cols, lpRows, static_cast<long long>(lp.value.size()), lp.obj.data(),
                     lp.value.data(), lp.colLo.data(), lp.colUp.data(), lp.rowLo.data(),
                     lp.rowUp.data());
  if (bad.kind != LpClpRange::InRange) {
    std::fill(out, out + n, 0.0);
    if (dbg)
      fprintf(dbg, "LP projection not solved: %s %d is %g, beyond the LP solver's range.\n",
              lpClpRangeName(bad.kind), bad.index, bad.value);
    return -1;
  }

  LpClpModel *m = static_cast<LpClpModel *>(lpClpNewModel());
  if (!m) projectionOutOfMemory(ctx);
  const int limit = ctx->opt.simplex_maxit >= 1 ? ctx->opt.simplex_maxit
                                                : std::max(100, 2 * std::max(lpRows, cols));
  int rc = vprClpLoadProblem(m, cols, lpRows, lp.start.data(), lp.index.data(), lp.value.data(),
                             lp.colLo.data(), lp.colUp.data(), lp.obj.data(), lp.rowLo.data(),
                             lp.rowUp.data());
  if (rc == 0) {
    lpClpConfigure(ctx, m, limit, 1e-8, 1e-8);
    rc = vprClpInitialDualSolve(m);
    if (rc == 0) rc = vprClpResolveUnscaled(m);
  }
  if (rc == LP_CLP_OUT_OF_MEMORY) {
    lpClpDeleteModel(m);
    projectionOutOfMemory(ctx);
  }
  if (rc == LP_CLP_EXCEPTION) {
    lpClpDeleteModel(m);
    as.lpReloadNeeded = 1;
    std::fill(out, out + n, 0.0);
    if (dbg) fprintf(dbg, "ERROR: Exception in LP projection solve.\n");
    return -1;
  }
  const int status = lpClpReadPrimal(m, sol.data(), cols);
  lpClpDeleteModel(m);
  if (status != 0) {
    std::fill(out, out + n, 0.0);
    if (dbg) fprintf(dbg, "Error in LP projection solve: status=%d\n", status);
    return -1;
  }
  std::copy(sol.begin(), sol.begin() + n, out);
  return 0;
}
