// Level-3 kernels of the BLAS layer: general product, symmetric rank-k update, triangular
// product and triangular solve with several right-hand sides. Same frame as the level-2 kernels:
// reference argument checks, quick return, debug counting and timing, implementation choice.
// The own loops are the reference algorithms; their innermost loops run down a column.
#include <algorithm>

#include "linalg/blas.h"
#include "linalg/blas_internal.h"

namespace {

// Must stay signed, since the backward loops end by counting below zero.
typedef long long idx;

inline double at(const double *A, idx ld, idx i, idx j) { return A[i + j * ld]; }

// Column j of C: set to zero (beta = 0) or scaled by beta (beta != 1), rows [i0, i1).
void scaleColumn(double *c, idx i0, idx i1, double beta) {
  // Assigns instead of multiplying, so that a NaN or infinity left in C does not survive beta = 0.
  // For beta = 1 neither branch runs and the column is not touched.
  if (beta == 0.0) {
    for (idx i = i0; i < i1; i++) c[i] = 0.0;
  } else if (beta != 1.0) {
    for (idx i = i0; i < i1; i++) c[i] *= beta;
  }
}

// c[0..m) += t * a[0..m)
inline void addScaled(double *c, const double *a, idx m, double t) {
  // c and a are different columns, or columns of different matrices, in every use below. Callers
  // pass m as the number of leading rows, which lets the triangular routines stop just above the
  // diagonal.
  for (idx i = 0; i < m; i++) c[i] += t * a[i];
}

inline void scaleBy(double *c, idx m, double t) {
  for (idx i = 0; i < m; i++) c[i] *= t;
}

// ---------------------------------------------------------------------------------------------
// Own loops.
// ---------------------------------------------------------------------------------------------
void ownDgemm(int transa, int transb, idx m, idx n, idx k, double alpha, const double *A, idx lda,
              const double *B, idx ldb, double beta, double *C, idx ldc) {
  // Only the scaling is left, and A and B are not read.
  if (alpha == 0.0) {
    for (idx j = 0; j < n; j++) scaleColumn(C + j * ldc, 0, m, beta);
    return;
  }
  // With A not transposed, column j of C is built as a sum of columns of A, each weighted by one
  // element of op(B). C is scaled before the first addition, since beta may apply to the old
  // contents only.
  if (transa == BLAS_NOTRANS) {
    for (idx j = 0; j < n; j++) {
      double *c = C + j * ldc;
      scaleColumn(c, 0, m, beta);
      for (idx l = 0; l < k; l++) {
        const double b = transb == BLAS_NOTRANS ? at(B, ldb, l, j) : at(B, ldb, j, l);
        // A zero weight skips the column of A, so a NaN or infinity in it does not enter C through
        // this term.
        if (b == 0.0) continue;
        addScaled(c, A + l * lda, m, alpha * b);
      }
    }
    return;
  }
  // With A transposed, each element of C is a dot product of column i of A with a column of B, or
  // with a row of B when that is transposed too. In the latter case the step through B is ldb, not
  // 1.
  for (idx j = 0; j < n; j++) {
    for (idx i = 0; i < m; i++) {
      const double *a = A + i * lda;
      double temp = 0.0;
      if (transb == BLAS_NOTRANS) {
        const double *b = B + j * ldb;
        for (idx l = 0; l < k; l++) temp += a[l] * b[l];
      } else {
        for (idx l = 0; l < k; l++) temp += a[l] * at(B, ldb, j, l);
      }
      double &c = C[i + j * ldc];
      // The old element is read only if beta is not 0, so C need not be initialised in that case.
      c = beta == 0.0 ? alpha * temp : alpha * temp + beta * c;
    }
  }
}

// Updates only the triangle of C named by uplo; the other one is neither read nor written. In
// column j the upper triangle covers rows [0, j + 1) and the lower [j, n): for n = 4 and j = 1
// these are rows 0 to 1 and rows 1 to 3.
void ownDsyrk(int uplo, int trans, idx n, idx k, double alpha, const double *A, idx lda,
              double beta, double *C, idx ldc) {
  const bool upper = uplo == BLAS_UPPER;
  if (alpha == 0.0) {
    for (idx j = 0; j < n; j++)
      scaleColumn(C + j * ldc, upper ? 0 : j, upper ? j + 1 : n, beta);
    return;
  }
  if (trans == BLAS_NOTRANS) {
    for (idx j = 0; j < n; j++) {
      const idx i0 = upper ? 0 : j, i1 = upper ? j + 1 : n;
      double *c = C + j * ldc;
      scaleColumn(c, i0, i1, beta);
      for (idx l = 0; l < k; l++) {
        // Element (i, j) of A*A' is the sum over l of A(i, l)*A(j, l), so column l of A is added
        // with weight A(j, l), limited to the rows of the triangle.
        const double ajl = at(A, lda, j, l);
        if (ajl == 0.0) continue;
        const double temp = alpha * ajl;
        const double *a = A + l * lda;
        for (idx i = i0; i < i1; i++) c[i] += temp * a[i];
      }
    }
    return;
  }
  for (idx j = 0; j < n; j++) {
    const idx i0 = upper ? 0 : j, i1 = upper ? j + 1 : n;
    const double *aj = A + j * lda;
    for (idx i = i0; i < i1; i++) {
      const double *ai = A + i * lda;
      double temp = 0.0;
      // For A'*A the element is the dot product of columns i and j of A, both contiguous.
      for (idx l = 0; l < k; l++) temp += ai[l] * aj[l];
      double &c = C[i + j * ldc];
      c = beta == 0.0 ? alpha * temp : alpha * temp + beta * c;
    }
  }
}

// Computes B := alpha*op(A)*B in place, one column of B at a time and independently of the others.
// As in ownDtrmv, the loop direction keeps every old element of b until its last use.
void ownDtrmmLeft(int uplo, int transa, bool nounit, idx m, idx n, double alpha, const double *A,
                  idx lda, double *B, idx ldb) {
  for (idx j = 0; j < n; j++) {
    double *b = B + j * ldb;
    if (transa == BLAS_NOTRANS) {
      if (uplo == BLAS_UPPER) {
        for (idx k = 0; k < m; k++) {
          if (b[k] == 0.0) continue;
          double temp = alpha * b[k];
          // Adds the part of column k above the diagonal to rows 0 to k - 1, which are past their
          // own step. temp takes the diagonal factor only afterwards, because that factor belongs
          // to row k alone.
          addScaled(b, A + k * lda, k, temp);
          if (nounit) temp *= at(A, lda, k, k);
          b[k] = temp;
        }
      } else {
        // Runs upwards from the last row, because column k adds to the rows below it, and those
        // must already have used their own old values.
        for (idx k = m - 1; k >= 0; k--) {
          if (b[k] == 0.0) continue;
          const double temp = alpha * b[k];
          b[k] = temp;
          if (nounit) b[k] *= at(A, lda, k, k);
          for (idx i = k + 1; i < m; i++) b[i] += temp * at(A, lda, i, k);
        }
      }
    } else {
      if (uplo == BLAS_UPPER) {
        // Row i of the transposed upper triangle reads b[0..i], so the last row goes first and
        // finds the rows above it unchanged. alpha is applied once, to the finished sum.
        for (idx i = m - 1; i >= 0; i--) {
          double temp = b[i];
          if (nounit) temp *= at(A, lda, i, i);
          for (idx k = 0; k < i; k++) temp += at(A, lda, k, i) * b[k];
          b[i] = alpha * temp;
        }
      } else {
        for (idx i = 0; i < m; i++) {
          double temp = b[i];
          if (nounit) temp *= at(A, lda, i, i);
          for (idx k = i + 1; k < m; k++) temp += at(A, lda, k, i) * b[k];
          b[i] = alpha * temp;
        }
      }
    }
  }
}

// Computes B := alpha*B*op(A) in place with whole columns of B as the unit, so the triangle of A
// is read element by element and the inner loops stay contiguous.
void ownDtrmmRight(int uplo, int transa, bool nounit, idx m, idx n, double alpha, const double *A,
                   idx lda, double *B, idx ldb) {
  auto col = [&](idx j) { return B + j * ldb; };
  if (transa == BLAS_NOTRANS) {
    if (uplo == BLAS_UPPER) {
      // Column j of the result needs the old columns 0 to j, so the last is done first. For one
      // row B = (1, 5), A = (2 3; 0 4) and alpha = 1, column 1 becomes 5*4 + 1*3 = 23 and then
      // column 0 becomes 2.
      for (idx j = n - 1; j >= 0; j--) {
        double temp = alpha;
        if (nounit) temp *= at(A, lda, j, j);
        scaleBy(col(j), m, temp);
        for (idx k = 0; k < j; k++) {
          if (at(A, lda, k, j) == 0.0) continue;
          addScaled(col(j), col(k), m, alpha * at(A, lda, k, j));
        }
      }
    } else {
      for (idx j = 0; j < n; j++) {
        double temp = alpha;
        if (nounit) temp *= at(A, lda, j, j);
        scaleBy(col(j), m, temp);
        for (idx k = j + 1; k < n; k++) {
          if (at(A, lda, k, j) == 0.0) continue;
          addScaled(col(j), col(k), m, alpha * at(A, lda, k, j));
        }
      }
    }
  } else {
    if (uplo == BLAS_UPPER) {
      // Here the old column k is handed out to the columns before it and scaled last; scaling it
      // earlier would put the diagonal factor into the others. Those columns have had their own
      // scaling already, so it cannot hit the new terms.
      for (idx k = 0; k < n; k++) {
        for (idx j = 0; j < k; j++) {
          if (at(A, lda, j, k) == 0.0) continue;
          addScaled(col(j), col(k), m, alpha * at(A, lda, j, k));
        }
        double temp = alpha;
        if (nounit) temp *= at(A, lda, k, k);
        if (temp != 1.0) scaleBy(col(k), m, temp);
      }
    } else {
      for (idx k = n - 1; k >= 0; k--) {
        for (idx j = k + 1; j < n; j++) {
          if (at(A, lda, j, k) == 0.0) continue;
          addScaled(col(j), col(k), m, alpha * at(A, lda, j, k));
        }
        double temp = alpha;
        if (nounit) temp *= at(A, lda, k, k);
        if (temp != 1.0) scaleBy(col(k), m, temp);
      }
    }
  }
}

// Solves op(A)*X = alpha*B, with X replacing B, separately for each column. The plain branches
// scale the whole column by alpha first; the transposed ones take alpha in with each row as it is
// solved.
void ownDtrsmLeft(int uplo, int transa, bool nounit, idx m, idx n, double alpha, const double *A,
                  idx lda, double *B, idx ldb) {
  for (idx j = 0; j < n; j++) {
    double *b = B + j * ldb;
    if (transa == BLAS_NOTRANS) {
      if (alpha != 1.0) scaleBy(b, m, alpha);
      if (uplo == BLAS_UPPER) {
        for (idx k = m - 1; k >= 0; k--) {
          // A zero element contributes nothing to the other rows and skips the division too, so it
          // remains 0 even if the diagonal element is 0.
          if (b[k] == 0.0) continue;
          if (nounit) b[k] /= at(A, lda, k, k);
          addScaled(b, A + k * lda, k, -b[k]);
        }
      } else {
        for (idx k = 0; k < m; k++) {
          if (b[k] == 0.0) continue;
          if (nounit) b[k] /= at(A, lda, k, k);
          const double bk = b[k];
          for (idx i = k + 1; i < m; i++) b[i] -= bk * at(A, lda, i, k);
        }
      }
    } else {
      if (uplo == BLAS_UPPER) {
        for (idx i = 0; i < m; i++) {
          double temp = alpha * b[i];
          // b[0..i) already holds solved unknowns, which is why only b[i] is multiplied by alpha.
          // The lower case mirrors this from the last row upwards.
          for (idx k = 0; k < i; k++) temp -= at(A, lda, k, i) * b[k];
          if (nounit) temp /= at(A, lda, i, i);
          b[i] = temp;
        }
      } else {
        for (idx i = m - 1; i >= 0; i--) {
          double temp = alpha * b[i];
          for (idx k = i + 1; k < m; k++) temp -= at(A, lda, k, i) * b[k];
          if (nounit) temp /= at(A, lda, i, i);
          b[i] = temp;
        }
      }
    }
  }
}

// Solves X*op(A) = alpha*B, with X replacing B, by operations on whole columns. One loop serves
// both triangles: step counts up while the column runs forward or backward, so that a column is
// used only after it has been solved.
void ownDtrsmRight(int uplo, int transa, bool nounit, idx m, idx n, double alpha, const double *A,
                   idx lda, double *B, idx ldb) {
  auto col = [&](idx j) { return B + j * ldb; };
  if (transa == BLAS_NOTRANS) {
    const bool upper = uplo == BLAS_UPPER;
    for (idx step = 0; step < n; step++) {
      const idx j = upper ? step : n - 1 - step;
      if (alpha != 1.0) scaleBy(col(j), m, alpha);
      // The solved columns that column j depends on: those before it for the upper triangle, those
      // after it for the lower.
      const idx k0 = upper ? 0 : j + 1, k1 = upper ? j : n;
      for (idx k = k0; k < k1; k++) {
        if (at(A, lda, k, j) == 0.0) continue;
        addScaled(col(j), col(k), m, -at(A, lda, k, j));
      }
      // One reciprocal is taken and multiplied into the column instead of m divisions. It has to
      // follow the subtractions, since the diagonal divides the whole remainder.
      if (nounit) scaleBy(col(j), m, 1.0 / at(A, lda, j, j));
    }
  } else {
    const bool upper = uplo == BLAS_UPPER;
    for (idx step = 0; step < n; step++) {
      const idx k = upper ? n - 1 - step : step;
      // Column k is solved first and then removed from the columns not yet solved. alpha comes
      // last, because those still hold unscaled right-hand sides. With A = (2 3; 0 4), B = (11, 8)
      // and alpha = 2: 8/4 = 2, 11 - 3*2 = 5, 5/2 = 2.5, and doubled X = (5, 4).
      if (nounit) scaleBy(col(k), m, 1.0 / at(A, lda, k, k));
      const idx j0 = upper ? 0 : k + 1, j1 = upper ? k : n;
      for (idx j = j0; j < j1; j++) {
        if (at(A, lda, j, k) == 0.0) continue;
        addScaled(col(j), col(k), m, -at(A, lda, j, k));
      }
      if (alpha != 1.0) scaleBy(col(k), m, alpha);
    }
  }
}

// Checks shared by cdtrmm and cdtrsm; 0 when all pass, else the parameter number.
int checkTriangularMatrixArgs(int side, int uplo, int transa, int diag, int m, int n, int lda,
                              int ldb) {
  // A is square, of order m on the left and n on the right. An invalid side gets n here, without
  // effect, since the next test returns.
  const int nrowa = side == BLAS_LEFT ? m : n;
  if (side < 1 || side > 2) return 1;
  if (uplo < 1 || uplo > 2) return 2;
  if (transa < 1 || transa > 3) return 3;
  if (diag < 1 || diag > 2) return 4;
  if (m < 0) return 5;
  if (n < 0) return 6;
  if (lda < std::max(1, nrowa)) return 9;
  if (ldb < std::max(1, m)) return 11;
  return 0;
}

// Result of both triangular kernels for alpha = 0. Only the m rows of each column are cleared;
// elements between m and ldb stay as they are.
void zeroMatrix(idx m, idx n, double *B, idx ldb) {
  for (idx j = 0; j < n; j++) scaleColumn(B + j * ldb, 0, m, 0.0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Kernels.
// ---------------------------------------------------------------------------------------------
void cdgemm(VPR_context *ctx, int transa, int transb, const int *m, const int *n, const int *k,
            const double *alpha, const double *A, const int *lda, const double *B, const int *ldb,
            const double *beta, double *C, const int *ldc) {
  // Row counts of A and B as stored, needed for the tests of lda and ldb: op(A) is m by k, so a
  // transposed A has k rows.
  const int nrowa = transa == BLAS_NOTRANS ? *m : *k;
  const int nrowb = transb == BLAS_NOTRANS ? *k : *n;
  int info = 0;
  if (transa < 1 || transa > 2) info = 1;
  else if (transb < 1 || transb > 2) info = 2;
  else if (*m < 0) info = 3;
  else if (*n < 0) info = 4;
  else if (*k < 0) info = 5;
  else if (*lda < std::max(1, nrowa)) info = 8;
  else if (*ldb < std::max(1, nrowb)) info = 10;
  else if (*ldc < std::max(1, *m)) info = 13;
  if (info) return blasBadParameter(ctx, "dgemm", info);
  // k = 0 makes the product empty, so only beta matters: with beta = 1 nothing changes, otherwise
  // the call goes on and scales C.
  if (*m == 0 || *n == 0 || ((*alpha == 0.0 || *k == 0) && *beta == 1.0)) return;
  BlasCallScope scope(ctx);
  // The size is the number of multiplications, m*n*k, formed in double from the first factor on;
  // 2000 cubed is already beyond an int.
  switch (blasChoiceFor(ctx, static_cast<double>(*m) * *n * *k, kPlatformLeastMatrixMatrix)) {
    case BLASOPTION_PLATFORM:
      return platformDgemm(PCBLAS_COL_MAJOR, cblasTrans(transa), cblasTrans(transb), *m, *n, *k,
                           *alpha, A, *lda, B, *ldb, *beta, C, *ldc);
    case BLASOPTION_DYNAMIC:
      return ctx->blasTable->dgemm(PCBLAS_COL_MAJOR, cblasTrans(transa), cblasTrans(transb), *m,
                                   *n, *k, *alpha, A, *lda, B, *ldb, *beta, C, *ldc);
    default:
      return ownDgemm(transa, transb, *m, *n, *k, *alpha, A, *lda, B, *ldb, *beta, C, *ldc);
  }
}

void cdsyrk(VPR_context *ctx, int uplo, int trans, const int *n, const int *k, const double *alpha,
            const double *A, const int *lda, const double *beta, double *C, const int *ldc) {
  const int nrowa = trans == BLAS_NOTRANS ? *n : *k;
  int info = 0;
  if (uplo < 1 || uplo > 2) info = 1;
  else if (trans < 1 || trans > 3) info = 2;
  else if (*n < 0) info = 3;
  else if (*k < 0) info = 4;
  else if (*lda < std::max(1, nrowa)) info = 7;
  else if (*ldc < std::max(1, *n)) info = 10;
  if (info) return blasBadParameter(ctx, "dsyrk", info);
  if (*n == 0 || ((*alpha == 0.0 || *k == 0) && *beta == 1.0)) return;
  BlasCallScope scope(ctx);
  // Half of n*n*k, because only one triangle is computed.
  switch (blasChoiceFor(ctx, static_cast<double>(*n) * *n * *k / 2, kPlatformLeastMatrixMatrix)) {
    case BLASOPTION_PLATFORM:
      return platformDsyrk(PCBLAS_COL_MAJOR, cblasUplo(uplo), cblasTrans(trans), *n, *k, *alpha,
                           A, *lda, *beta, C, *ldc);
    case BLASOPTION_DYNAMIC:
      return ctx->blasTable->dsyrk(PCBLAS_COL_MAJOR, cblasUplo(uplo), cblasTrans(trans), *n, *k,
                                   *alpha, A, *lda, *beta, C, *ldc);
    default: return ownDsyrk(uplo, trans, *n, *k, *alpha, A, *lda, *beta, C, *ldc);
  }
}

void cdtrmm(VPR_context *ctx, int side, int uplo, int transa, int diag, const int *m, const int *n,
            const double *alpha, const double *A, const int *lda, double *B, const int *ldb) {
  const int info = checkTriangularMatrixArgs(side, uplo, transa, diag, *m, *n, *lda, *ldb);
  if (info) return blasBadParameter(ctx, "dtrmm", info);
  if (*m == 0 || *n == 0) return;
  BlasCallScope scope(ctx);
  // The order of A is m or n depending on the side, and about half of each of its columns takes
  // part, hence m*n*order/2.
  switch (blasChoiceFor(ctx, static_cast<double>(*m) * *n * (side == BLAS_LEFT ? *m : *n) / 2, kPlatformLeastMatrixMatrix)) {
    case BLASOPTION_PLATFORM:
      return platformDtrmm(PCBLAS_COL_MAJOR, cblasSide(side), cblasUplo(uplo), cblasTrans(transa),
                           cblasDiag(diag), *m, *n, *alpha, A, *lda, B, *ldb);
    case BLASOPTION_DYNAMIC:
      return ctx->blasTable->dtrmm(PCBLAS_COL_MAJOR, cblasSide(side), cblasUplo(uplo),
                                   cblasTrans(transa), cblasDiag(diag), *m, *n, *alpha, A, *lda,
                                   B, *ldb);
    default:
      // Handled before the own loops, so that A is not read and old NaNs in B are replaced by
      // zeros. In the platform and dynamic cases alpha = 0 is passed on.
      if (*alpha == 0.0) return zeroMatrix(*m, *n, B, *ldb);
      if (side == BLAS_LEFT)
        return ownDtrmmLeft(uplo, transa, diag == BLAS_NONUNIT, *m, *n, *alpha, A, *lda, B, *ldb);
      return ownDtrmmRight(uplo, transa, diag == BLAS_NONUNIT, *m, *n, *alpha, A, *lda, B, *ldb);
  }
}

void cdtrsm(VPR_context *ctx, int side, int uplo, int transa, int diag, const int *m, const int *n,
            const double *alpha, const double *A, const int *lda, double *B, const int *ldb) {
  const int info = checkTriangularMatrixArgs(side, uplo, transa, diag, *m, *n, *lda, *ldb);
  if (info) return blasBadParameter(ctx, "dtrsm", info);
  if (*m == 0 || *n == 0) return;
  BlasCallScope scope(ctx);
  switch (blasChoiceFor(ctx, static_cast<double>(*m) * *n * (side == BLAS_LEFT ? *m : *n) / 2, kPlatformLeastMatrixMatrix)) {
    case BLASOPTION_PLATFORM:
      return platformDtrsm(PCBLAS_COL_MAJOR, cblasSide(side), cblasUplo(uplo), cblasTrans(transa),
                           cblasDiag(diag), *m, *n, *alpha, A, *lda, B, *ldb);
    case BLASOPTION_DYNAMIC:
      return ctx->blasTable->dtrsm(PCBLAS_COL_MAJOR, cblasSide(side), cblasUplo(uplo),
                                   cblasTrans(transa), cblasDiag(diag), *m, *n, *alpha, A, *lda,
                                   B, *ldb);
    default:
      // Tested before any division, so a zero on the diagonal of A has no effect when alpha is 0.
      if (*alpha == 0.0) return zeroMatrix(*m, *n, B, *ldb);
      if (side == BLAS_LEFT)
        return ownDtrsmLeft(uplo, transa, diag == BLAS_NONUNIT, *m, *n, *alpha, A, *lda, B, *ldb);
      return ownDtrsmRight(uplo, transa, diag == BLAS_NONUNIT, *m, *n, *alpha, A, *lda, B, *ldb);
  }
}
