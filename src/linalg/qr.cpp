/*
 * Builds a rank-revealing QR of the transposed Jacobian and reuses it for null-space projection,
 * minimum-norm steps, least-squares multipliers and solves with A A^T. QRfactor must run first:
 * the solves read its R, reflectors, explicit Q, pivots and rank, and nothing here detects stale
 * factors. Each solve works on the leading rank x rank triangle of R and sets the components
 * beyond it to zero, so dependent constraints drop out. Scratch vectors come from the context's
 * scoped slots, so the factors stay reusable between solves.
 */
#include "linalg/qr.h"

#include <algorithm>
#include <cmath>

#include "context/runtime.h"
#include "context/scoped_slot.h"
#include "linalg/blas_values.h"
#include "linalg/lapack.h"

void qrFactorSetAllocate(VPR_context *ctx, QRFactorSet *set, int n, int m) {
  int maxDim = std::max(std::max(n, m), 1);
  set->qrMaxDim = maxDim;
  // One length serves cdgeqp3, cdorgqr and cdormqr; it exceeds the 3*cols + 1 that pivoted QR
  // needs at least, e.g. 130 for maxDim = 1.
  set->qrLwork = 2 * (33 * maxDim + 32);
  vpr_malloc_int(ctx, &set->qrJpvt, maxDim);
  vpr_malloc_int(ctx, &set->qrInvPerm, maxDim);
  vpr_malloc_double(ctx, &set->qrWork, set->qrLwork);
  vpr_malloc_double(ctx, &set->qrTau, maxDim);
  vpr_malloc_double(ctx, &set->qrSpare, maxDim);
  vpr_malloc_double(ctx, &set->qrA, static_cast<uint64_t>(std::max(n, 1)) * std::max(m, 1));
  vpr_malloc_double(ctx, &set->qrQ, static_cast<uint64_t>(std::max(n, 1)) * std::max(n, 1));
}

void qrFactorSetFree(QRFactorSet *set) {
  vpr_free_int(&set->qrJpvt);
  vpr_free_int(&set->qrInvPerm);
  vpr_free_double(&set->qrWork);
  vpr_free_double(&set->qrTau);
  vpr_free_double(&set->qrSpare);
  vpr_free_double(&set->qrA);
  vpr_free_double(&set->qrQ);
  set->qrLwork = 0;
  set->qrMaxDim = 0;
  set->qrRank = 0;
}

int QRfactor(VPR_context *ctx, int n, int m, double *A, double *Q, int lda, double rankTol,
             int32_t *jpvt, int32_t *invPerm, double *tau, int32_t *rank, double *work,
             int lwork) {
  const int rows = n, cols = m;
  int info = 0;
  // LAPACK moves columns with a non-zero entry to the front, so pivots left from an earlier
  // factorization would constrain this one.
  ciset(ctx, cols, 0, jpvt, 1);  // every column free to pivot
  cdgeqp3(ctx, &rows, &cols, A, &lda, jpvt, tau, work, &lwork, &info);
  if (info < 0 && ctx->opt.debug == 1) {
    vpr_printf(ctx, "*** QR Jacobian factor failed with status %d\n", info);
  }

  // Pivoting makes the diagonal of R non-increasing in magnitude, so the first small entry ends
  // the count: 5, 2, 1e-12 with rankTol 1e-8 gives rank 2.
  const int minmn = std::min(rows, cols);
  int r = 0;
  while (r < minmn && std::fabs(A[r + static_cast<long>(r) * lda]) > rankTol) r++;
  *rank = r;
  if (ctx->opt.debug == 1 && r < minmn) {
    vpr_printf(ctx,
               "Jacobian matrix is rank deficient: numRows=%d, numCols=%d rank=%d, rankTol=%e\n",
               rows, cols, r, rankTol);
  }

  // The full n x n orthogonal factor from the min(n, m) reflectors.
  cdcopy_nnzint(ctx, static_cast<nnzint>(rows) * minmn, A, 1, Q, 1);
  cdorgqr(ctx, &rows, &rows, &minmn, Q, &lda, tau, work, &lwork, &info);

  // Pivots 3, 1, 2 give invPerm 1, 2, 0: constraint 0 sits in column 1 of R.
  for (int i = 0; i < cols; i++) invPerm[jpvt[i] - 1] = i;
  return info;
}

void QRprojection(VPR_context *ctx, int n, int m, int rank, const double *A, const double *Q,
                  int lda, const int32_t *jpvt, const double *tau, double *work, int lwork,
                  const double *v, double *out) {
  (void)m, (void)A, (void)jpvt, (void)tau, (void)work, (void)lwork;
  // At full row dimension (rank = n) the null space holds only zero, hence the zero result.
  const int k = std::max(n - rank, 0);
  if (k == 0) {
    cdset(ctx, n, out, 1, 0.0);
    return;
  }
  ScopedSlot<double> t(ctx, n);
  const double *Q2 = Q + static_cast<long>(rank) * lda;
  // Two thin products avoid forming the n x n projector.
  blasv::gemv(ctx, BLAS_TRANS, n, k, 1.0, Q2, lda, v, 1, 0.0, t.get(), 1);
  blasv::gemv(ctx, BLAS_NOTRANS, n, k, 1.0, Q2, lda, t.get(), 1, 0.0, out, 1);
}

int QRminNormSolve(VPR_context *ctx, int n, int m, int rank, const double *A, const double *Q,
                   int lda, const int32_t *invPerm, const double *tau, double *work, int lwork,
                   const double *b, double *x) {
  (void)tau, (void)work, (void)lwork;
  if (m == 0) {
    cdset(ctx, n, x, 1, 0.0);
    return 0;
  }
  ScopedSlot<double> tv(ctx, std::max(n, m));
  double *t = tv.get();
  for (int i = 0; i < m; i++) t[invPerm[i]] = b[i];  // t = P^T b
  // From P^T A = R^T Q^T, the system becomes R^T (Q^T x) = P^T b, a forward solve with the
  // transposed triangle.
  blasv::trsm(ctx, BLAS_LEFT, BLAS_UPPER, BLAS_TRANS, BLAS_NONUNIT, rank, 1, 1.0, A, lda, t,
              std::max(1, rank));
  for (int i = rank; i < m; i++) t[i] = 0.0;
  // Q has n columns; t vanishes beyond the rank, which never exceeds min(n, m).
  blasv::gemv(ctx, BLAS_NOTRANS, n, std::min(n, m), 1.0, Q, lda, t, 1, 0.0, x, 1);
  return 0;
}

int QRleastSquaresSolve(VPR_context *ctx, int n, int m, int rank, double *A, int lda,
                        const int32_t *jpvt, const double *tau, double *work, int lwork,
                        const double *b, double *y) {
  ScopedSlot<double> tv(ctx, std::max(n, m));
  double *t = tv.get();
  int info = 0;
  if (n > 0) {
    cdcopy(ctx, n, b, 1, t, 1);
    const int one = 1, refl = std::min(n, m), ldt = std::max(1, n);
    // Applies Q^T through the reflectors below R, so A and tau must come from the same
    // factorization.
    cdormqr(ctx, BLAS_LEFT, BLAS_TRANS, &n, &one, &refl, A, &lda, tau, t, &ldt, work, &lwork,
            &info);
  }
  if (info < 0) {
    if (ctx->opt.debug == 1) vpr_printf(ctx, "QR LS solve failed with status %d\n", info);
    return info;
  }
  blasv::trsm(ctx, BLAS_LEFT, BLAS_UPPER, BLAS_NOTRANS, BLAS_NONUNIT, rank, 1, 1.0, A, lda, t,
              std::max(1, rank));
  // Dependent columns get zero multipliers, which gives a basic solution, not the minimum-norm
  // one, when rank < m.
  for (int i = rank; i < m; i++) t[i] = 0.0;
  for (int i = 0; i < m; i++) y[jpvt[i] - 1] = t[i];  // y = P t
  return info;
}

void QRATASolve(VPR_context *ctx, int n, int m, int rank, const double *A, int lda,
                const int32_t *invPerm, const double *b, double *x) {
  if (m <= 0) return;
  ScopedSlot<double> tv(ctx, std::max(n, m));
  double *t = tv.get();
  for (int i = 0; i < m; i++) t[invPerm[i]] = b[i];  // t = P^T b
  // A A^T = P R^T R P^T, so the R^T solve must precede the R solve.
  blasv::trsm(ctx, BLAS_LEFT, BLAS_UPPER, BLAS_TRANS, BLAS_NONUNIT, rank, 1, 1.0, A, lda, t,
              std::max(1, rank));
  for (int i = rank; i < std::max(n, m); i++) t[i] = 0.0;
  blasv::trsm(ctx, BLAS_LEFT, BLAS_UPPER, BLAS_NOTRANS, BLAS_NONUNIT, rank, 1, 1.0, A, lda, t,
              std::max(1, rank));
  for (int i = 0; i < m; i++) x[i] = t[invPerm[i]];  // x = P z
}
