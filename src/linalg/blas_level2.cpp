// Level-2 kernels of the BLAS layer: matrix-vector products and the packed triangular solve.
// Each checks its arguments as the reference routine does, returns early where the reference
// does, is counted and timed with debug 1 and then runs the implementation of blasChoice. The
// own loops are the reference algorithms, including their tests that skip a zero multiplier.
#include <algorithm>

#include "linalg/blas.h"
#include "linalg/blas_internal.h"

namespace {

// Signed on purpose: strides may be negative, and the backward loops below stop only when j or i
// has reached -1.
typedef long long idx;  // index arithmetic in 64 bits, so that i + j*ld never overflows

// A(i, j) of a column-major matrix.
inline double at(const double *A, idx ld, idx i, idx j) { return A[i + j * ld]; }

// y := beta*y over n elements (zeros for beta = 0), the first step of gemv, sbmv and spmv.
void scaleY(idx n, double beta, double *y, idx incy) {
  // The callers add their products to y afterwards, so this scaling has to be complete before
  // their first update of y.
  if (beta == 1.0) return;
  idx iy = blasStart(n, incy);
  if (beta == 0.0) {
    // Stores zeros instead of multiplying, because 0 * NaN is NaN: with beta = 0 the old contents
    // of y must have no influence on the result.
    for (idx i = 0; i < n; i++, iy += incy) y[iy] = 0.0;
  } else {
    for (idx i = 0; i < n; i++, iy += incy) y[iy] *= beta;
  }
}

// ---------------------------------------------------------------------------------------------
// Own loops.
// ---------------------------------------------------------------------------------------------
void ownDgemv(int trans, idx m, idx n, double alpha, const double *A, idx lda, const double *x,
              idx incx, double beta, double *y, idx incy) {
  // The vector lengths swap with the transposition. For m = 3 and n = 2 the plain product reads 2
  // elements of x and updates 3 of y; the transposed one reads 3 and updates 2.
  const idx lenx = trans == BLAS_NOTRANS ? n : m;
  const idx leny = trans == BLAS_NOTRANS ? m : n;
  const idx kx = blasStart(lenx, incx), ky = blasStart(leny, incy);
  scaleY(leny, beta, y, incy);
  // y already holds beta*y here, which is the whole result for alpha = 0, so neither A nor x is
  // read.
  if (alpha == 0.0) return;
  if (trans == BLAS_NOTRANS) {
    idx jx = kx;
    for (idx j = 0; j < n; j++, jx += incx) {
      // A zero in x skips its whole column, so a NaN or infinity stored in that column does not
      // reach y. The transposed branch has no such test.
      if (x[jx] == 0.0) continue;
      const double temp = alpha * x[jx];
      const double *col = A + j * lda;
      // The plain product adds multiples of whole columns to y, which keeps the access to A
      // contiguous. The unit stride has its own loop so that y is walked contiguously too.
      if (incy == 1) {
        for (idx i = 0; i < m; i++) y[i] += temp * col[i];
      } else {
        idx iy = ky;
        for (idx i = 0; i < m; i++, iy += incy) y[iy] += temp * col[i];
      }
    }
  } else {
    idx jy = ky;
    for (idx j = 0; j < n; j++, jy += incy) {
      const double *col = A + j * lda;
      // Transposed, each element of y is the dot product of one column of A with x. It is gathered
      // in temp, so that alpha is applied once and y is written once per column.
      double temp = 0.0;
      if (incx == 1) {
        for (idx i = 0; i < m; i++) temp += col[i] * x[i];
      } else {
        idx ix = kx;
        for (idx i = 0; i < m; i++, ix += incx) temp += col[i] * x[ix];
      }
      y[jy] += alpha * temp;
    }
  }
}

// The same for A stored by rows (element (i, j) at i*lda + j).
void ownDgemvRowwise(int trans, idx m, idx n, double alpha, const double *A, idx lda,
                     const double *x, idx incx, double beta, double *y, idx incy) {
  const idx lenx = trans == BLAS_NOTRANS ? n : m;
  const idx leny = trans == BLAS_NOTRANS ? m : n;
  const idx kx = blasStart(lenx, incx), ky = blasStart(leny, incy);
  scaleY(leny, beta, y, incy);
  if (alpha == 0.0) return;
  if (trans == BLAS_NOTRANS) {
    idx jx = kx;
    for (idx j = 0; j < n; j++, jx += incx) {
      if (x[jx] == 0.0) continue;
      const double temp = alpha * x[jx];
      idx iy = ky;
      // Same order of loops as in ownDgemv, but successive i now lie lda elements apart. With lda
      // = 5, element (2, 1) is A[11].
      for (idx i = 0; i < m; i++, iy += incy) y[iy] += temp * A[i * lda + j];
    }
  } else {
    idx jy = ky;
    for (idx j = 0; j < n; j++, jy += incy) {
      double temp = 0.0;
      idx ix = kx;
      for (idx i = 0; i < m; i++, ix += incx) temp += A[i * lda + j] * x[ix];
      y[jy] += alpha * temp;
    }
  }
}

// Rank-one update A := alpha*x*y' + A, done column by column: column j receives x times
// alpha*y[j]. A zero in y leaves its column untouched, whatever x holds.
void ownDger(idx m, idx n, double alpha, const double *x, idx incx, const double *y, idx incy,
             double *A, idx lda) {
  idx jy = blasStart(n, incy);
  const idx kx = blasStart(m, incx);
  for (idx j = 0; j < n; j++, jy += incy) {
    if (y[jy] == 0.0) continue;
    const double temp = alpha * y[jy];
    double *col = A + j * lda;
    if (incx == 1) {
      for (idx i = 0; i < m; i++) col[i] += x[i] * temp;
    } else {
      idx ix = kx;
      for (idx i = 0; i < m; i++, ix += incx) col[i] += x[ix] * temp;
    }
  }
}

// Symmetric band product that reads only the stored triangle. Each off-diagonal element a = A(i,
// j) serves twice in the inner loop: temp1*a adds its share to y[i], and temp2 gathers a*x[i], the
// share of the mirrored element (j, i), for y[j]. The diagonal lies outside that loop, since it
// may count only once.
void ownDsbmv(int uplo, idx n, idx k, double alpha, const double *A, idx lda, const double *x,
              idx incx, double beta, double *y, idx incy) {
  idx kx = blasStart(n, incx), ky = blasStart(n, incy);
  scaleY(n, beta, y, incy);
  if (alpha == 0.0) return;
  idx jx = kx, jy = ky;
  if (uplo == BLAS_UPPER) {
    // Element (i, j) of the upper band lies in row k + i - j of the band storage.
    for (idx j = 0; j < n; j++, jx += incx, jy += incy) {
      const double temp1 = alpha * x[jx];
      double temp2 = 0.0;
      idx ix = kx, iy = ky;
      // Column j holds at most k elements above the diagonal, and fewer near the left edge. With k
      // = 2, column 1 starts at row 0 and column 5 at row 3. The template argument is needed
      // because 0 is an int and j - k is not.
      for (idx i = std::max<idx>(0, j - k); i < j; i++, ix += incx, iy += incy) {
        const double a = at(A, lda, k + i - j, j);
        y[iy] += temp1 * a;
        temp2 += a * x[ix];
      }
      y[jy] += temp1 * at(A, lda, k, j) + alpha * temp2;
      // From column k on, the first row of the band moves down by one per column, so the starting
      // points in x and y must move with it. With k = 2 they stay put after columns 0 and 1 and
      // first advance after column 2, ready for column 3, whose band starts at row 1.
      if (j >= k) {
        kx += incx;
        ky += incy;
      }
    }
  } else {
    // Element (i, j) of the lower band lies in row i - j.
    for (idx j = 0; j < n; j++, jx += incx, jy += incy) {
      const double temp1 = alpha * x[jx];
      double temp2 = 0.0;
      y[jy] += temp1 * at(A, lda, 0, j);
      idx ix = jx, iy = jy;
      // The band ends k rows below the diagonal or at the last row, whichever comes first. With n
      // = 5 and k = 2, column 1 runs through row 3 and column 4 has nothing below its diagonal.
      const idx iend = std::min(n, j + k + 1);
      for (idx i = j + 1; i < iend; i++) {
        ix += incx;
        iy += incy;
        const double a = at(A, lda, i - j, j);
        y[iy] += temp1 * a;
        temp2 += a * x[ix];
      }
      y[jy] += alpha * temp2;
    }
  }
}

// Symmetric product with the triangle packed column after column, without gaps. It uses each
// off-diagonal element twice, as ownDsbmv does. For n = 3 the columns start at 0, 1, 3 in the
// upper form and at 0, 3, 5 in the lower one.
void ownDspmv(int uplo, idx n, double alpha, const double *AP, const double *x, idx incx,
              double beta, double *y, idx incy) {
  const idx kx = blasStart(n, incx), ky = blasStart(n, incy);
  scaleY(n, beta, y, incy);
  if (alpha == 0.0) return;
  idx kk = 0;  // start of column j in AP
  idx jx = kx, jy = ky;
  if (uplo == BLAS_UPPER) {
    for (idx j = 0; j < n; j++, jx += incx, jy += incy) {
      const double temp1 = alpha * x[jx];
      double temp2 = 0.0;
      idx ix = kx, iy = ky;
      for (idx p = kk; p < kk + j; p++, ix += incx, iy += incy) {
        y[iy] += temp1 * AP[p];
        temp2 += AP[p] * x[ix];
      }
      // In the upper form the diagonal is the last of the j + 1 elements of column j; in the lower
      // form it is the first of n - j, hence AP[kk] in the other branch.
      y[jy] += temp1 * AP[kk + j] + alpha * temp2;
      kk += j + 1;
    }
  } else {
    for (idx j = 0; j < n; j++, jx += incx, jy += incy) {
      const double temp1 = alpha * x[jx];
      double temp2 = 0.0;
      y[jy] += temp1 * AP[kk];
      idx ix = jx, iy = jy;
      for (idx p = kk + 1; p < kk + n - j; p++) {
        ix += incx;
        iy += incy;
        y[iy] += temp1 * AP[p];
        temp2 += AP[p] * x[ix];
      }
      y[jy] += alpha * temp2;
      kk += n - j;
    }
  }
}

// Computes x := op(A)*x in place, without a work vector. The direction of each outer loop is
// therefore fixed: an element of x may be overwritten only when no later step needs its old value.
void ownDtrmv(int uplo, int trans, int diag, idx n, const double *A, idx lda, double *x,
              idx incx) {
  const bool nounit = diag == BLAS_NONUNIT;
  idx kx = blasStart(n, incx);
  if (trans == BLAS_NOTRANS) {
    if (uplo == BLAS_UPPER) {
      idx jx = kx;
      for (idx j = 0; j < n; j++, jx += incx) {
        if (x[jx] == 0.0) continue;
        const double temp = x[jx];
        idx ix = kx;
        // Column j changes only the elements before j, whose own turn has passed, so x[jx] still
        // holds its old value. For A = (2 3; 0 4) and x = (1, 5), step 0 gives (2, 5) and step 1
        // gives (2 + 5*3, 5*4) = (17, 20).
        for (idx i = 0; i < j; i++, ix += incx) x[ix] += temp * at(A, lda, i, j);
        if (nounit) x[jx] *= at(A, lda, j, j);
      }
    } else {
      // The lower triangle runs from the last column back, because column j adds to the elements
      // after it. kx becomes the position of the last element, where each inner loop starts.
      kx += (n - 1) * incx;
      idx jx = kx;
      for (idx j = n - 1; j >= 0; j--, jx -= incx) {
        if (x[jx] == 0.0) continue;
        const double temp = x[jx];
        idx ix = kx;
        for (idx i = n - 1; i > j; i--, ix -= incx) x[ix] += temp * at(A, lda, i, j);
        if (nounit) x[jx] *= at(A, lda, j, j);
      }
    }
  } else {
    if (uplo == BLAS_UPPER) {
      // Row j of the transposed upper triangle needs the old x[0..j], so the last element has to
      // be computed first. The lower case needs x[j..n-1] and runs forward.
      idx jx = kx + (n - 1) * incx;
      for (idx j = n - 1; j >= 0; j--, jx -= incx) {
        double temp = x[jx];
        if (nounit) temp *= at(A, lda, j, j);
        idx ix = jx;
        for (idx i = j - 1; i >= 0; i--) {
          ix -= incx;
          temp += at(A, lda, i, j) * x[ix];
        }
        x[jx] = temp;
      }
    } else {
      idx jx = kx;
      for (idx j = 0; j < n; j++, jx += incx) {
        double temp = x[jx];
        if (nounit) temp *= at(A, lda, j, j);
        idx ix = jx;
        for (idx i = j + 1; i < n; i++) {
          ix += incx;
          temp += at(A, lda, i, j) * x[ix];
        }
        x[jx] = temp;
      }
    }
  }
}

// Solves op(A)*x = b in place, with b passed in x. The plain branches finish one unknown and
// subtract its column from the remaining ones; the transposed branches subtract all known terms
// first and divide last. There is no test for singularity: a zero diagonal element is divided by
// like any other.
void ownDtpsv(int uplo, int trans, int diag, idx n, const double *AP, double *x, idx incx) {
  const bool nounit = diag == BLAS_NONUNIT;
  idx kx = blasStart(n, incx);
  const idx last = n * (n + 1) / 2 - 1;  // index of the last element of AP
  if (trans == BLAS_NOTRANS) {
    if (uplo == BLAS_UPPER) {
      // For n = 3 the diagonals of the upper form lie at 5, 2 and 0, reached by subtracting j + 1
      // each time. With AP = (2, 3, 4) and b = (17, 20), the second unknown is 20/4 = 5 and the
      // first (17 - 5*3)/2 = 1.
      idx kk = last;  // diagonal element of column j
      idx jx = kx + (n - 1) * incx;
      for (idx j = n - 1; j >= 0; j--, jx -= incx) {
        // A zero right-hand side element skips the division as well, so it stays 0 even over a
        // zero diagonal, where 0/0 would give NaN. kk must still move on, which is why its update
        // stands outside this test.
        if (x[jx] != 0.0) {
          if (nounit) x[jx] /= AP[kk];
          const double temp = x[jx];
          idx ix = jx;
          for (idx p = kk - 1; p >= kk - j; p--) {
            ix -= incx;
            x[ix] -= temp * AP[p];
          }
        }
        kk -= j + 1;
      }
    } else {
      idx kk = 0;
      idx jx = kx;
      for (idx j = 0; j < n; j++, jx += incx) {
        if (x[jx] != 0.0) {
          if (nounit) x[jx] /= AP[kk];
          const double temp = x[jx];
          idx ix = jx;
          for (idx p = kk + 1; p < kk + n - j; p++) {
            ix += incx;
            x[ix] -= temp * AP[p];
          }
        }
        kk += n - j;
      }
    }
  } else {
    if (uplo == BLAS_UPPER) {
      idx kk = 0;  // start of column j
      idx jx = kx;
      for (idx j = 0; j < n; j++, jx += incx) {
        double temp = x[jx];
        idx ix = kx;
        for (idx p = kk; p < kk + j; p++, ix += incx) temp -= AP[p] * x[ix];
        if (nounit) temp /= AP[kk + j];
        x[jx] = temp;
        kk += j + 1;
      }
    } else {
      idx kk = last;  // last element of column j
      kx += (n - 1) * incx;
      idx jx = kx;
      for (idx j = n - 1; j >= 0; j--, jx -= incx) {
        double temp = x[jx];
        idx ix = kx;
        // Walks column j upwards from its last element to just below the diagonal, with x running
        // backwards from its end. For n = 3 the columns end at 5, 4 and 2 and their diagonals lie
        // at 5, 3 and 0.
        for (idx p = kk; p > kk - (n - 1 - j); p--, ix -= incx) temp -= AP[p] * x[ix];
        if (nounit) temp /= AP[kk - (n - 1 - j)];
        x[jx] = temp;
        kk -= n - j;
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Kernels.
// ---------------------------------------------------------------------------------------------
void cdgemv(VPR_context *ctx, int trans, const int *m, const int *n, const double *alpha,
            const double *A, const int *lda, const double *x, const int *incx, const double *beta,
            double *y, const int *incy) {
  // The number reported is the position of the first bad argument in the reference argument list,
  // which has no context parameter. The order of the tests decides which one is named when several
  // are wrong.
  int info = 0;
  if (trans < 1 || trans > 3) info = 1;
  else if (*m < 0) info = 2;
  else if (*n < 0) info = 3;
  else if (*lda < std::max(1, *m)) info = 6;
  else if (*incx == 0) info = 8;
  else if (*incy == 0) info = 11;
  if (info) return blasBadParameter(ctx, "dgemv", info);
  // Nothing to compute: y is empty, op(A) has no elements, or y would be replaced by itself. For n
  // = 0 this leaves y unscaled even if beta is not 1.
  if (*m == 0 || *n == 0 || (*alpha == 0.0 && *beta == 1.0)) return;
  // Created after the early returns, so rejected and empty calls never reach it. It lives until
  // the function ends and thus spans the chosen implementation.
  BlasCallScope scope(ctx);
  // The size handed over is the number of matrix elements. The cast comes before the product
  // because 50000 * 50000 would overflow an int.
  switch (blasChoiceFor(ctx, static_cast<double>(*m) * *n, kPlatformLeastMatrixVector)) {
    case BLASOPTION_PLATFORM:
      return platformDgemv(PCBLAS_COL_MAJOR, cblasTrans(trans), *m, *n, *alpha, A, *lda, x, *incx,
                           *beta, y, *incy);
    case BLASOPTION_DYNAMIC:
      return ctx->blasTable->dgemv(PCBLAS_COL_MAJOR, cblasTrans(trans), *m, *n, *alpha, A, *lda,
                                   x, *incx, *beta, y, *incy);
    default: return ownDgemv(trans, *m, *n, *alpha, A, *lda, x, *incx, *beta, y, *incy);
  }
}

// Product for a matrix stored by rows, with scalars passed by value. The leading dimension comes
// in twice: check is only tested, lda is only used for addressing.
void cdgemv_rowwise(VPR_context *ctx, int trans, int m, int n, const double *A, int check,
                    double alpha, double beta, int lda, const double *x, int incx, double *y,
                    int incy) {
  int info = 0;
  if (trans < 1 || trans > 2) info = 1;
  else if (m < 0) info = 2;
  else if (n < 0) info = 3;
  else if (check < std::max(1, m)) info = 6;
  else if (incx == 0) info = 8;
  else if (incy == 0) info = 11;
  if (info) return blasBadParameter(ctx, "dgemv", info);
  if (m == 0 || n == 0 || (alpha == 0.0 && beta == 1.0)) return;
  BlasCallScope scope(ctx);
  switch (blasChoiceFor(ctx, static_cast<double>(m) * n, kPlatformLeastMatrixVector)) {
    case BLASOPTION_PLATFORM:
      return platformDgemv(PCBLAS_ROW_MAJOR, cblasTrans(trans), m, n, alpha, A, lda, x, incx,
                           beta, y, incy);
    case BLASOPTION_DYNAMIC:
      return ctx->blasTable->dgemv(PCBLAS_ROW_MAJOR, cblasTrans(trans), m, n, alpha, A, lda, x,
                                   incx, beta, y, incy);
    default: return ownDgemvRowwise(trans, m, n, alpha, A, lda, x, incx, beta, y, incy);
  }
}

void cdger(VPR_context *ctx, const int *m, const int *n, const double *alpha, const double *x,
           const int *incx, const double *y, const int *incy, double *A, const int *lda) {
  int info = 0;
  if (*m < 0) info = 1;
  else if (*n < 0) info = 2;
  else if (*incx == 0) info = 5;
  else if (*incy == 0) info = 7;
  else if (*lda < std::max(1, *m)) info = 9;
  if (info) return blasBadParameter(ctx, "dger", info);
  // Without beta, alpha = 0 alone is enough to leave A unchanged.
  if (*m == 0 || *n == 0 || *alpha == 0.0) return;
  BlasCallScope scope(ctx);
  switch (blasChoiceFor(ctx, static_cast<double>(*m) * *n, kPlatformLeastMatrixVector)) {
    case BLASOPTION_PLATFORM:
      return platformDger(PCBLAS_COL_MAJOR, *m, *n, *alpha, x, *incx, y, *incy, A, *lda);
    case BLASOPTION_DYNAMIC:
      return ctx->blasTable->dger(PCBLAS_COL_MAJOR, *m, *n, *alpha, x, *incx, y, *incy, A, *lda);
    default: return ownDger(*m, *n, *alpha, x, *incx, y, *incy, A, *lda);
  }
}

void cdsbmv(VPR_context *ctx, int uplo, const int *n, const int *k, const double *alpha,
            const double *A, const int *lda, const double *x, const int *incx, const double *beta,
            double *y, const int *incy) {
  int info = 0;
  if (uplo < 1 || uplo > 2) info = 1;
  else if (*n < 0) info = 2;
  else if (*k < 0) info = 3;
  else if (*lda < *k + 1) info = 6;
  else if (*incx == 0) info = 8;
  else if (*incy == 0) info = 11;
  if (info) return blasBadParameter(ctx, "dsbmv", info);
  if (*n == 0 || (*alpha == 0.0 && *beta == 1.0)) return;
  BlasCallScope scope(ctx);
  // Work is estimated by the n*(k + 1) places of the band storage, not by n*n: n = 1000 with k = 2
  // counts as 3000.
  switch (blasChoiceFor(ctx, static_cast<double>(*n) * (*k + 1), kPlatformLeastMatrixVector)) {
    case BLASOPTION_PLATFORM:
      return platformDsbmv(PCBLAS_COL_MAJOR, cblasUplo(uplo), *n, *k, *alpha, A, *lda, x, *incx,
                           *beta, y, *incy);
    case BLASOPTION_DYNAMIC:
      return ctx->blasTable->dsbmv(PCBLAS_COL_MAJOR, cblasUplo(uplo), *n, *k, *alpha, A, *lda, x,
                                   *incx, *beta, y, *incy);
    default: return ownDsbmv(uplo, *n, *k, *alpha, A, *lda, x, *incx, *beta, y, *incy);
  }
}

void cdspmv(VPR_context *ctx, int uplo, const int *n, const double *alpha, const double *AP,
            const double *x, const int *incx, const double *beta, double *y, const int *incy) {
  int info = 0;
  if (uplo < 1 || uplo > 2) info = 1;
  else if (*n < 0) info = 2;
  else if (*incx == 0) info = 6;
  else if (*incy == 0) info = 9;
  if (info) return blasBadParameter(ctx, "dspmv", info);
  if (*n == 0 || (*alpha == 0.0 && *beta == 1.0)) return;
  BlasCallScope scope(ctx);
  // About half of the square is stored, so n*n/2 serves as the size; in double, n = 3 gives 4.5.
  switch (blasChoiceFor(ctx, static_cast<double>(*n) * *n / 2, kPlatformLeastMatrixVector)) {
    case BLASOPTION_PLATFORM:
      return platformDspmv(PCBLAS_COL_MAJOR, cblasUplo(uplo), *n, *alpha, AP, x, *incx, *beta, y,
                           *incy);
    case BLASOPTION_DYNAMIC:
      return ctx->blasTable->dspmv(PCBLAS_COL_MAJOR, cblasUplo(uplo), *n, *alpha, AP, x, *incx,
                                   *beta, y, *incy);
    default: return ownDspmv(uplo, *n, *alpha, AP, x, *incx, *beta, y, *incy);
  }
}

void cdtrmv(VPR_context *ctx, int uplo, int trans, int diag, const int *n, const double *A,
            const int *lda, double *x, const int *incx) {
  int info = 0;
  if (uplo < 1 || uplo > 2) info = 1;
  else if (trans < 1 || trans > 3) info = 2;
  else if (diag < 1 || diag > 2) info = 3;
  else if (*n < 0) info = 4;
  else if (*lda < std::max(1, *n)) info = 6;
  else if (*incx == 0) info = 8;
  if (info) return blasBadParameter(ctx, "dtrmv", info);
  // There is no alpha or beta here, so an empty vector is the only case without work.
  if (*n == 0) return;
  BlasCallScope scope(ctx);
  switch (blasChoiceFor(ctx, static_cast<double>(*n) * *n / 2, kPlatformLeastMatrixVector)) {
    case BLASOPTION_PLATFORM:
      return platformDtrmv(PCBLAS_COL_MAJOR, cblasUplo(uplo), cblasTrans(trans), cblasDiag(diag),
                           *n, A, *lda, x, *incx);
    case BLASOPTION_DYNAMIC:
      return ctx->blasTable->dtrmv(PCBLAS_COL_MAJOR, cblasUplo(uplo), cblasTrans(trans),
                                   cblasDiag(diag), *n, A, *lda, x, *incx);
    default: return ownDtrmv(uplo, trans, diag, *n, A, *lda, x, *incx);
  }
}

void cdtpsv(VPR_context *ctx, int uplo, int trans, int diag, const int *n, const double *AP,
            double *x, const int *incx) {
  int info = 0;
  if (uplo < 1 || uplo > 2) info = 1;
  else if (trans < 1 || trans > 3) info = 2;
  else if (diag < 1 || diag > 2) info = 3;
  else if (*n < 0) info = 4;
  else if (*incx == 0) info = 7;
  if (info) return blasBadParameter(ctx, "dtpsv", info);
  if (*n == 0) return;
  BlasCallScope scope(ctx);
  switch (blasChoiceFor(ctx, static_cast<double>(*n) * *n / 2, kPlatformLeastMatrixVector)) {
    case BLASOPTION_PLATFORM:
      return platformDtpsv(PCBLAS_COL_MAJOR, cblasUplo(uplo), cblasTrans(trans), cblasDiag(diag),
                           *n, AP, x, *incx);
    case BLASOPTION_DYNAMIC:
      return ctx->blasTable->dtpsv(PCBLAS_COL_MAJOR, cblasUplo(uplo), cblasTrans(trans),
                                   cblasDiag(diag), *n, AP, x, *incx);
    // trans may be 1 to 3, but the own loops compare it with BLAS_NOTRANS alone; every other
    // accepted value takes the transposed branch, which for real matrices is also the conjugate
    // transpose.
    default: return ownDtpsv(uplo, trans, diag, *n, AP, x, *incx);
  }
}
