// QR factorization with column pivoting: fixed columns first, then the free columns by blocked
// panels (with a deferred update through the matrix F) and an unblocked tail.
#include <algorithm>
#include <cmath>

#include "linalg/blas_values.h"
#include "linalg/lapack.h"

#define ELT(X, ld, i, j) (X)[((i) - 1) + ((j) - 1) * static_cast<long>(ld)]

namespace {

// sqrt(machine precision): below this relative size a downdated column norm is recomputed.
constexpr double kTol3z = 1.4901161193847656e-08;

// Moves column p to position k of the panel (A over all m rows, the partial norms and the
// pivot entries; F's first fcols columns when F is given).
void swapColumns(VPR_context *ctx, int m, double *A, int lda, int *jpvt, double *vn1, double *vn2,
                 int p, int k, double *F, int ldf, int fcols) {
  cdswap(ctx, m, &ELT(A, lda, 1, p), 1, &ELT(A, lda, 1, k), 1);
  if (F) cdswap(ctx, fcols, &ELT(F, ldf, p, 1), ldf, &ELT(F, ldf, k, 1), ldf);
  std::swap(jpvt[p - 1], jpvt[k - 1]);
  vn1[p - 1] = vn1[k - 1];
  vn2[p - 1] = vn2[k - 1];
}

// One blocked panel: factors up to nb columns of the ncols-column block A (offset rows already
// done), applying the update of the remaining columns at the end through F. kb receives the
// number of columns factored.
void qp3Panel(VPR_context *ctx, int m, int ncols, int offset, int nb, int *kb, double *A, int lda,
              int *jpvt, double *tau, double *vn1, double *vn2, double *auxv, double *F,
              int ldf) {
  const int lastrk = std::min(m, ncols + offset);
  int lsticc = 0;  // head of the list of columns whose norms must be recomputed
  int k = 0;
  while (k < nb && lsticc == 0) {
    k++;
    const int rk = offset + k;
    int pvt = (k - 1) + cidamax(ctx, ncols - k + 1, &vn1[k - 1], 1) + 1;
    if (pvt != k) swapColumns(ctx, m, A, lda, jpvt, vn1, vn2, pvt, k, F, ldf, k - 1);

    // Apply the earlier reflectors of the panel to column k.
    if (k > 1) {
      blasv::gemv(ctx, BLAS_NOTRANS, m - rk + 1, k - 1, -1.0, &ELT(A, lda, rk, 1), lda,
                  &ELT(F, ldf, k, 1), ldf, 1.0, &ELT(A, lda, rk, k), 1);
    }
    int len = rk < m ? m - rk + 1 : 1;
    int one = 1;
    cdlarfp(ctx, &len, &ELT(A, lda, rk, k), &ELT(A, lda, rk < m ? rk + 1 : rk, k), &one,
            &tau[k - 1]);
    double akk = ELT(A, lda, rk, k);
    ELT(A, lda, rk, k) = 1.0;

    // Column k of F: F(k+1:ncols,k) := tau(k) A(rk:m,k+1:ncols)^T A(rk:m,k), corrected for the
    // earlier reflectors.
    if (k < ncols) {
      blasv::gemv(ctx, BLAS_TRANS, m - rk + 1, ncols - k, tau[k - 1], &ELT(A, lda, rk, k + 1), lda,
                  &ELT(A, lda, rk, k), 1, 0.0, &ELT(F, ldf, k + 1, k), 1);
    }
    for (int j = 1; j <= k; j++) ELT(F, ldf, j, k) = 0.0;
    if (k > 1) {
      blasv::gemv(ctx, BLAS_TRANS, m - rk + 1, k - 1, -tau[k - 1], &ELT(A, lda, rk, 1), lda,
                  &ELT(A, lda, rk, k), 1, 0.0, auxv, 1);
      blasv::gemv(ctx, BLAS_NOTRANS, ncols, k - 1, 1.0, F, ldf, auxv, 1, 1.0, &ELT(F, ldf, 1, k),
                  1);
    }

    // Update the pivot row: A(rk,k+1:ncols) -= A(rk,1:k) F(k+1:ncols,1:k)^T.
    if (k < ncols) {
      blasv::gemv(ctx, BLAS_NOTRANS, ncols - k, k, -1.0, &ELT(F, ldf, k + 1, 1), ldf,
                  &ELT(A, lda, rk, 1), lda, 1.0, &ELT(A, lda, rk, k + 1), lda);
    }

    // Downdate the partial norms; columns that lost too much go on the recomputation list.
    if (rk < lastrk) {
      for (int j = k + 1; j <= ncols; j++) {
        if (vn1[j - 1] == 0.0) continue;
        double t = std::fabs(ELT(A, lda, rk, j)) / vn1[j - 1];
        t = std::max(0.0, (1.0 + t) * (1.0 - t));
        double ratio = vn1[j - 1] / vn2[j - 1];
        if (t * ratio * ratio <= kTol3z) {
          vn2[j - 1] = static_cast<double>(lsticc);
          lsticc = j;
        } else {
          vn1[j - 1] *= std::sqrt(t);
        }
      }
    }
    ELT(A, lda, rk, k) = akk;
  }
  *kb = k;
  const int rk = offset + k;

  // Block update of the trailing matrix.
  if (k < std::min(ncols, m - offset)) {
    blasv::gemm(ctx, BLAS_NOTRANS, BLAS_TRANS, m - rk, ncols - k, k, -1.0, &ELT(A, lda, rk + 1, 1),
                lda, &ELT(F, ldf, k + 1, 1), ldf, 1.0, &ELT(A, lda, rk + 1, k + 1), lda);
  }

  // Recompute the norms of the listed columns.
  while (lsticc > 0) {
    int next = static_cast<int>(std::lround(vn2[lsticc - 1]));
    vn1[lsticc - 1] = cdnrm2(ctx, m - rk, &ELT(A, lda, rk + 1, lsticc), 1);
    vn2[lsticc - 1] = vn1[lsticc - 1];
    lsticc = next;
  }
}

// Unblocked pivoted QR of the ncols-column block A (offset rows already done).
void qp3Unblocked(VPR_context *ctx, int m, int ncols, int offset, double *A, int lda, int *jpvt,
                  double *tau, double *vn1, double *vn2, double *work) {
  const int mn = std::min(m - offset, ncols);
  int one = 1;
  for (int i = 1; i <= mn; i++) {
    const int offpi = offset + i;
    int pvt = (i - 1) + cidamax(ctx, ncols - i + 1, &vn1[i - 1], 1) + 1;
    if (pvt != i) swapColumns(ctx, m, A, lda, jpvt, vn1, vn2, pvt, i, nullptr, 1, 0);

    int len = offpi < m ? m - offpi + 1 : 1;
    cdlarfp(ctx, &len, &ELT(A, lda, offpi, i), &ELT(A, lda, offpi < m ? offpi + 1 : offpi, i), &one,
            &tau[i - 1]);
    if (i < ncols) {
      double aii = ELT(A, lda, offpi, i);
      ELT(A, lda, offpi, i) = 1.0;
      int rows = m - offpi + 1, cols = ncols - i;
      cdlarf(ctx, 1, &rows, &cols, &ELT(A, lda, offpi, i), &one, &tau[i - 1],
             &ELT(A, lda, offpi, i + 1), &lda, work);
      ELT(A, lda, offpi, i) = aii;
    }

    for (int j = i + 1; j <= ncols; j++) {
      if (vn1[j - 1] == 0.0) continue;
      double r = std::fabs(ELT(A, lda, offpi, j)) / vn1[j - 1];
      double t = std::max(0.0, 1.0 - r * r);
      double ratio = vn1[j - 1] / vn2[j - 1];
      if (t * ratio * ratio <= kTol3z) {
        if (offpi < m) {
          vn1[j - 1] = cdnrm2(ctx, m - offpi, &ELT(A, lda, offpi + 1, j), 1);
          vn2[j - 1] = vn1[j - 1];
        } else {
          vn1[j - 1] = 0.0;
          vn2[j - 1] = 0.0;
        }
      } else {
        vn1[j - 1] *= std::sqrt(t);
      }
    }
  }
}

// Moves the columns marked in jpvt to the front and factors them; returns their count.
int qp3FixedColumns(VPR_context *ctx, int m, int n, double *A, int lda, int *jpvt, double *tau,
                    double *work, const int *lwork, double *iws) {
  int nfxd = 0;
  for (int j = 1; j <= n; j++) {
    if (jpvt[j - 1] != 0) {
      nfxd++;
      if (j != nfxd) {
        cdswap(ctx, m, &ELT(A, lda, 1, j), 1, &ELT(A, lda, 1, nfxd), 1);
        jpvt[j - 1] = jpvt[nfxd - 1];
        jpvt[nfxd - 1] = j;
      } else {
        jpvt[j - 1] = j;
      }
    } else {
      jpvt[j - 1] = j;
    }
  }
  if (nfxd > 0) {
    int na = std::min(m, nfxd), info = 0;
    cdgeqrf(ctx, &m, &na, A, &lda, tau, work, lwork, &info);
    *iws = std::max(*iws, work[0]);
    if (na < n) {
      int rest = n - na;
      cdormqr(ctx, 1, 2, &m, &rest, &na, A, &lda, tau, &ELT(A, lda, 1, na + 1), &lda, work, lwork,
              &info);
      *iws = std::max(*iws, work[0]);
    }
  }
  return nfxd;
}

}  // namespace

int cdgeqp3(VPR_context *ctx, const int *m, const int *n, double *A, const int *lda, int *jpvt,
            double *tau, double *work, const int *lwork, int *info) {
  const int mm = *m, nn = *n, ld = *lda, lw = *lwork;
  const bool query = lw == -1;
  *info = 0;
  if (mm < 0) {
    *info = -1;
  } else if (nn < 0) {
    *info = -2;
  } else if (ld < std::max(1, mm)) {
    *info = -4;
  }
  if (*info != 0) return 0;
  const int minmn = std::min(mm, nn);
  double iws, lwkopt;
  if (minmn == 0) {
    iws = 1.0;
    lwkopt = 1.0;
  } else {
    iws = 3.0 * nn + 1.0;
    lwkopt = 2.0 * nn + (nn + 1.0) * LAPACK_QR_BLOCK;
  }
  work[0] = lwkopt;
  if (lw < iws && !query) {
    *info = -8;
    return 0;
  }
  if (query || minmn == 0) return 0;

  const int nfxd = qp3FixedColumns(ctx, mm, nn, A, ld, jpvt, tau, work, lwork, &iws);

  if (nfxd < minmn) {
    const int sm = mm - nfxd, sn = nn - nfxd, sminmn = minmn - nfxd;
    int nb = LAPACK_QR_BLOCK, nx = 0;
    if (nb > 1 && nb < sminmn) {
      nx = LAPACK_QR_CROSSOVER;
      if (nx < sminmn) {
        double minws = 2.0 * sn + (sn + 1.0) * nb;
        iws = std::max(iws, minws);
        // The panel keeps the norms of all n columns (2n entries) before its auxiliary vector
        // and F, so a reduced block size is taken from what remains after 2n, not 2sn: with
        // fixed columns the latter would let F run past the end of the workspace.
        if (lw < 2.0 * nn + (sn + 1.0) * nb) nb = (lw - 2 * nn) / (sn + 1);
      }
    }

    // Partial column norms (vn1) and their reference copies (vn2).
    for (int j = nfxd + 1; j <= nn; j++) {
      work[j - 1] = cdnrm2(ctx, sm, &ELT(A, ld, nfxd + 1, j), 1);
      work[nn + j - 1] = work[j - 1];
    }

    int j = nfxd + 1;
    if (nb >= 2 && nb < sminmn && nx < sminmn) {
      const int topbmn = minmn - nx;
      while (j <= topbmn) {
        int jb = std::min(nb, topbmn - j + 1);
        int fjb = 0;
        qp3Panel(ctx, mm, nn - j + 1, j - 1, jb, &fjb, &ELT(A, ld, 1, j), ld, &jpvt[j - 1],
                 &tau[j - 1], &work[j - 1], &work[nn + j - 1], &work[2 * nn],
                 &work[2 * nn + jb], nn - j + 1);
        j += fjb;
      }
    }
    if (j <= minmn) {
      qp3Unblocked(ctx, mm, nn - j + 1, j - 1, &ELT(A, ld, 1, j), ld, &jpvt[j - 1], &tau[j - 1],
                   &work[j - 1], &work[nn + j - 1], &work[2 * nn]);
    }
  }
  work[0] = iws;
  return 0;
}
