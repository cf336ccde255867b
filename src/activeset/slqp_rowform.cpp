// The row form of the active-set method: row order and maps, row values, the column-wise row
// Jacobian A, products with the stored Hessian, the finite-difference Hessian product, the
// gradients of the l1 model and of the quadratic model, and the dense QR of the working set.
//
// Rows: equalities first (r = c - cLo = 0), then inequalities r >= 0 in constraint order (lower
// only c - cLo, upper only cUp - c, ranged two rows c - cLo and cUp - c), then one row -x_a x_b
// per complementarity pair. Constraints without a finite bound get no row.
#include <algorithm>
#include <cmath>

#include "activeset/activeset.h"
#include "activeset/slqp_steps.h"
#include "context/runtime.h"
#include "linalg/qr.h"
#include "linalg/sparse.h"
#include "transform/transform.h"

namespace {

// Translates constraints into signed rows and evaluates values, derivatives and products in that
// form. slqpPermuteC must run first, since the others find rows through its conRowMap.
// slqpGetAptrs then counts the entries of each column, and slqpFormGA places values at those
// offsets. slqpFiniteDiffHv finds the same entries again by repeating that scan, so the order of
// the Jacobian nonzeros must not change in between. rowsOf and rowSign keep the row count and
// signs the same in these routines.
bool hasRow(int kind) { return kind >= BND_LOWER && kind <= BND_FIXED; }

// Sign with which row `second` (0 first, 1 second) of a constraint of this kind stores J.
double rowSign(int kind, int second) {
  // An upper side is stored as cUp - c, so its gradient is -J.
  if (kind == BND_UPPER) return -1.0;
  if (kind == BND_BOTH) return second ? -1.0 : 1.0;
  return 1.0;
}

int rowsOf(int kind) { return kind == BND_BOTH ? 2 : (hasRow(kind) ? 1 : 0); }

void undefinedMessage(VPR_context *ctx, int outlev, const char *first) {
  if (outlev <= 0) return;
  vpr_printf(ctx, "%s", first);
  vpr_printf(ctx, "       No further progress can be made.\n");
}

}  // namespace

// conRowMap is 1-based and names the first row, rowConMap is 0-based and stays -1 for
// complementarity rows. Kinds fixed, ranged, lower with numEq = 1 give conRowMap 1, 2, 4 and
// rowConMap 0, 1, 1, 2. numEq must equal the number of fixed constraints, or the two groups
// overlap. A constraint without a row gets no conRowMap entry, so check its kind before using one.
void slqpPermuteC(VPR_context *ctx, int m, int rows, int numEq, const int32_t *cBndType,
                  int32_t *conRowMap, int32_t *rowConMap) {
  std::fill(rowConMap, rowConMap + rows, -1);
  int eq = 0, ineq = numEq;
  for (int i = 0; i < m; i++) {
    const int k = cBndType[i];
    if (k == BND_FIXED) {
      conRowMap[i] = eq + 1;
      rowConMap[eq++] = i;
    } else if (k == BND_LOWER || k == BND_UPPER) {
      conRowMap[i] = ineq + 1;
      rowConMap[ineq++] = i;
    } else if (k == BND_BOTH) {
      conRowMap[i] = ineq + 1;
      rowConMap[ineq++] = i;
      rowConMap[ineq++] = i;
    } else if (ctx->opt.debug == 1) {
      vpr_printf(ctx, "Bad value for conType[%d]=%d\n", i, k);
    }
  }
}

void slqpGetAptrs(VPR_context *ctx, int n, int, int rows, int, long long nnzJ,
                  const int32_t *jacVars, const int32_t *jacCons, const int32_t *cBndType,
                  int32_t *colCount, long long *colPtr) {
  const ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  std::fill(colCount, colCount + n, 0);
  std::fill(as.rowWork, as.rowWork + rows, 0);
  for (long long k = 0; k < nnzJ; k++) {
    const int i = jacCons[k], nr = rowsOf(cBndType[i]);
    // A ranged constraint puts each of its nonzeros into two rows, so it counts twice; one without
    // a row counts zero.
    colCount[jacVars[k]] += nr;
    for (int s = 0; s < nr; s++) as.rowWork[as.conRowMap[i] - 1 + s]++;
  }
  // The row of a pair has two entries, one in the column of each variable.
  const int nc = t.numCompConsInternal;
  for (int k = 0; k < nc; k++) {
    colCount[t.ccList1Internal[k]]++;
    colCount[t.ccList2Internal[k]]++;
    as.rowWork[rows - nc + k] += 2;
  }
  // Offsets are 1-based and colPtr needs n + 1 elements. Counts 2, 0, 3 give 1, 3, 3, 6, so an
  // empty column repeats its offset and colPtr[n] - 1 is the number of nonzeros.
  colPtr[0] = 1;
  for (int j = 0; j < n; j++) colPtr[j + 1] = colPtr[j] + colCount[j];
}

// Returns the index of the last constraint with a row whose value is not finite, or -1. The rows
// are filled either way.
int slqpFormC(VPR_context *ctx, int rows, int m, int, const double *c, const double *cLo,
              const double *cUp, const int32_t *cBndType, double *r, const double *x) {
  const ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  int bad = -1;
  for (int i = 0; i < m; i++) {
    const int k = cBndType[i];
    if (!hasRow(k)) continue;
    if (!std::isfinite(c[i])) bad = i;
    const int row = as.conRowMap[i] - 1;
    if (k == BND_FIXED || k == BND_LOWER) r[row] = c[i] - cLo[i];
    if (k == BND_UPPER) r[row] = cUp[i] - c[i];
    // For 1 <= c <= 5 and c = 4 the two rows are 3 and 1; at c = 6 they are 5 and -1, so only the
    // upper side is violated.
    if (k == BND_BOTH) {
      r[row] = c[i] - cLo[i];
      r[row + 1] = cUp[i] - c[i];
    }
  }
  const int nc = t.numCompConsInternal;
  for (int k = 0; k < nc; k++)
    r[rows - nc + k] = -x[t.ccList1Internal[k]] * x[t.ccList2Internal[k]];
  return bad;
}

// Returns 0 or an evaluation failure code. After a failure g and aVal may be partly overwritten
// and normG is not set, so the caller must not use them.
int slqpFormGA(VPR_context *ctx, int n, int, int rows, long long nnzJ, const double *jac,
               const int32_t *jacVars, const int32_t *jacCons, double *aVal, int32_t *aRow,
               int32_t *aCol, double *g, const int32_t *cBndType, const long long *colPtr,
               int32_t *fill, const int32_t *conRowMap, double *normG, int outlev,
               const double *objGrad, const double *x) {
  const TransformData &t = ctx->tr;
  std::fill(fill, fill + n, 0);
  for (int j = 0; j < n; j++) {
    if (!std::isfinite(objGrad[j])) {
      undefinedMessage(ctx, outlev, "\nERROR: Objective gradient undefined at current point.\n");
      return VPR_RC_EVALUATION_FAILURE;
    }
    g[j] = objGrad[j];
  }
  // fill[j] counts the entries already in column j. With colPtr[j] = 3 and one entry present, the
  // next goes to index 3. Row and column numbers are stored 1-based, though j comes in 0-based.
  auto place = [&](int row1, int j, double v) {
    const long long p = colPtr[j] - 1 + fill[j]++;
    aVal[p] = v;
    aRow[p] = row1;
    aCol[p] = j + 1;
  };
  for (long long k = 0; k < nnzJ; k++) {
    const int i = jacCons[k], j = jacVars[k], kind = cBndType[i];
    if (!hasRow(kind)) continue;
    const double v = jac[k];
    if (!std::isfinite(v)) {
      undefinedMessage(ctx, outlev, "\nERROR: Jacobian undefined at current point.\n");
      return VPR_RC_EVALUATION_FAILURE;
    }
    for (int s = 0; s < rowsOf(kind); s++) place(conRowMap[i] + s, j, rowSign(kind, s) * v);
  }
  const int nc = t.numCompConsInternal;
  // The derivatives of -x_a x_b are -x_b and -x_a. They are placed after all constraint entries,
  // so in each column the constraint entries come first, which slqpFiniteDiffHv relies on.
  for (int k = 0; k < nc; k++) {
    const int a = t.ccList1Internal[k], b = t.ccList2Internal[k];
    place(rows - nc + k + 1, a, -x[b]);
    place(rows - nc + k + 1, b, -x[a]);
  }
  double big = 0.0;
  for (int j = 0; j < n; j++) big = std::max(big, std::fabs(g[j]));
  *normG = big;
  return 0;
}

// Multiplies by the stored Hessian, then adds the curvature of the complementarity rows where the
// stored matrix is not taken to hold it: hessopt 1 or 7, an MPEC and a non-null lambda.
void slqpGetHv(VPR_context *ctx, int n, long long nnzH, const double *hval, const int32_t *hrow,
               const long long *hrowPtr, const int32_t *hcol, const double *lambda,
               const double *v, double *Hv) {
  if (hrowPtr)
    multiplyHv_csr(ctx, 0, n, hval, hrowPtr, hcol, v, Hv);
  else
    multiplyHv(ctx, 0, n, nnzH, hval, hrow, hcol, v, Hv);
  const TransformData &t = ctx->tr;
  const int h = ctx->opt.hessopt;
  if (!t.isMPEC || !(h == 1 || h == 7) || !lambda) return;
  const int nc = t.numCompConsInternal, rows = ctx->ps.as.slqpNumRows;
  // The Lagrangian subtracts mu times the row -x_a x_b, leaving +mu in the two off-diagonal
  // places. With mu = 2, v[a] = 1 and v[b] = 3, Hv[a] gains 6 and Hv[b] gains 2.
  for (int k = 0; k < nc; k++) {
    const int a = t.ccList1Internal[k], b = t.ccList2Internal[k];
    const double mu = lambda[rows - nc + k];
    Hv[a] += mu * v[b];
    Hv[b] += mu * v[a];
  }
}

// Differences the Lagrangian gradient g - A^T lambda between the base and the perturbed point,
// with lambda held fixed, and divides by h, which must not be zero. On failure Hv is incomplete.
int slqpFiniteDiffHv(VPR_context *ctx, double h, int n, int, long long nnzJ, const double *gPert,
                     const double *jacPert, const int32_t *jacCons, const int32_t *jacVars,
                     const double *gBase, const double *aBase, const double *lambda,
                     const int32_t *cBndType, double *Hv, const int32_t *conRowMap, int outlev) {
  ActiveSetData &as = ctx->ps.as;
  int32_t *fill = as.slqpIntWork;
  for (int j = 0; j < n; j++) {
    fill[j] = 0;
    if (!std::isfinite(gPert[j])) {
      if (outlev > 0) {
        vpr_printf(ctx, "ERROR: Objective gradient element objGrad[%d] undefined at perturbed point.\n", j);
        vpr_printf(ctx, "       No further progress can be made.\n");
      }
      return VPR_RC_EVALUATION_FAILURE;
    }
    Hv[j] = gPert[j] - gBase[j];
  }
  for (long long k = 0; k < nnzJ; k++) {
    const int i = jacCons[k], j = jacVars[k], kind = cBndType[i];
    if (!hasRow(kind)) continue;
    const double vp = jacPert[k];
    if (!std::isfinite(vp)) {
      if (outlev > 0) {
        vpr_printf(ctx, "ERROR: Jacobian element jac[%lld] undefined at perturbed point.\n", k);
        vpr_printf(ctx, "       No further progress can be made.\n");
      }
      return VPR_RC_EVALUATION_FAILURE;
    }
    for (int s = 0; s < rowsOf(kind); s++) {
      // Repeats the placement of slqpFormGA to find the base value of this entry. aBase already
      // carries the row sign, so the raw perturbed value gets it here. For a gradient change of
      // 0.2, an entry going from 1 to 1.5, lambda 0.2 and h = 0.1, the result is (0.2 - 0.1) / 0.1
      // = 1.
      const long long p = as.jacColPtr[j] - 1 + fill[j]++;
      const int row = conRowMap[i] - 1 + s;
      Hv[j] -= (rowSign(kind, s) * vp - aBase[p]) * lambda[row];
    }
  }
  for (int j = 0; j < n; j++) Hv[j] /= h;
  return 0;
}

// Gradient of g plus nu times the linearised violation, for the pieces chosen by signs. An
// equality contributes nu times its sign, an inequality marked 1 contributes -nu because its
// violation is -r, and a row marked 0 drops out.
void slqpForml1G(VPR_context *ctx, int n, int rows, long long nnzA, const double *aVal,
                 double nu, const int32_t *aRow, const int32_t *aCol, const double *g,
                 double *out, const int32_t *signs, int numEq, int numIneq, double *work) {
  for (int r = 0; r < numEq; r++) work[r] = nu * signs[r];
  for (int r = numEq; r < numEq + numIneq; r++) work[r] = -nu * signs[r];
  multiplyATv(ctx, 1, n, rows, nnzA, aVal, aRow, aCol, work, out);
  for (int j = 0; j < n; j++) out[j] += g[j];
}

// Gradient of g^T v + 0.5 v^T H v at v, which is plain g when v = 0. A result of 1 means the
// product failed and out is not usable.
int slqpFormGeqp(VPR_context *ctx, int n, long long nnzH, double *hval, int32_t *hrow,
                 long long *hrowPtr, int32_t *hcol, const double *v, const double *g,
                 double *out) {
  ActiveSetData &as = ctx->ps.as;
  if (slqpComputeHv(ctx, EVALHV, n, nnzH, hval, hrow, hrowPtr, hcol, as.slqpX, as.slqpLambda, v,
                    out))
    return 1;
  for (int j = 0; j < n; j++) out[j] += g[j];
  return 0;
}

void slqpFactorJac(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  // The rank is reset before the solver check, so an empty working set gets rank 0 under every
  // linear solver.
  if (as.wsSize == 0) {
    as.slqpQrRank = 0;
    return;
  }
  if (ctx->linsolverInUse != LINSOLVER_QR) return;
  const int n = ctx->tr.nInternal, w = as.wsSize;
  QRFactorSet &q = as.qr;
  std::fill(q.qrA, q.qrA + (size_t)w * n, 0.0);
  // Each working-set row becomes a column of the column-major n by w array, so the transpose of
  // A_W is factored, as the fit of g in computeLambdaAS needs. With n = 5, the 1-based entry (2,
  // 3) lands at 1 * 5 + 2 = 7.
  for (long long k = 0; k < as.wsNnz; k++)
    q.qrA[(size_t)(as.wsJacRow[k] - 1) * n + (as.wsJacCol[k] - 1)] = as.wsJac[k];
  // The rank tolerance is at most 1e-8 and tightens once both errors are below 1: a larger error
  // of 1e-3 gives 1e-11.
  as.slqpQrTol = std::min(1e-8, 1e-8 * std::max(ctx->ps.absOptError, ctx->ps.absFeasError));
  QRfactor(ctx, n, w, q.qrA, q.qrQ, n, as.slqpQrTol, q.qrJpvt, q.qrInvPerm, q.qrTau,
           &as.slqpQrRank, q.qrWork, q.qrLwork);
  q.qrRank = as.slqpQrRank;
  q.qrRankTol = as.slqpQrTol;
}
