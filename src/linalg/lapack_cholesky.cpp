// Small helpers, the Cholesky family and the triangular solve.
#include <algorithm>
#include <cmath>

#include "linalg/blas_values.h"
#include "linalg/lapack.h"

// Element (i, j), 1-based, of the column-major matrix X with leading dimension ld.
#define ELT(X, ld, i, j) (X)[((i) - 1) + ((j) - 1) * static_cast<long>(ld)]

// Scans columns from the right and stops at the first one holding a non-zero entry. An empty
// matrix gives 0, so callers can use the result directly as a column count.
int ciladlc(const int *m, const int *n, const double *A, const int *lda) {
  const int mm = *m, nn = *n, ld = *lda;
  if (nn <= 0 || mm <= 0) return 0;
  // Looks at both ends of the last column first, which settles a full matrix without a scan. When
  // both are zero the loop starts at that same column again, because an interior entry may still
  // be non-zero.
  if (ELT(A, ld, 1, nn) != 0.0 || ELT(A, ld, mm, nn) != 0.0) return nn;
  for (int j = nn; j >= 1; j--) {
    for (int i = 1; i <= mm; i++) {
      if (ELT(A, ld, i, j) != 0.0) return j;
    }
  }
  return 0;
}

// Walks each column upward from the bottom and keeps the largest row reached. For columns (1,0,0)
// and (0,2,0) the walks stop at 1 and 2, so the result is 2.
int ciladlr(const int *m, const int *n, const double *A, const int *lda) {
  const int mm = *m, nn = *n, ld = *lda;
  if (mm <= 0 || nn <= 0) return 0;
  if (ELT(A, ld, mm, 1) != 0.0 || ELT(A, ld, mm, nn) != 0.0) return mm;
  int result = 0;
  for (int j = 1; j <= nn; j++) {
    // An all-zero column ends with i = 0, which leaves the maximum unchanged.
    int i = mm;
    while (i >= 1 && ELT(A, ld, i, j) == 0.0) i--;
    result = std::max(result, i);
  }
  return result;
}

// Factors out the larger magnitude so that only a ratio of at most 1 is squared. For 3 and 4: w =
// 4, r = 0.75, and 4 * sqrt(1.5625) = 5.
double cdlapy2(const double *x, const double *y) {
  double xa = std::fabs(*x), ya = std::fabs(*y);
  double w = xa > ya ? xa : ya;
  double z = xa < ya ? xa : ya;
  // Also covers both inputs being zero, where z / w would be 0 / 0.
  if (z == 0.0) return w;
  double r = z / w;
  return w * std::sqrt(1.0 + r * r);
}

namespace {

// The common argument checks of cdpotf2 and cdpotrf; 0 when they pass.
int checkPotrf(int uplo, int n, int lda) {
  // Positions count from uplo and leave out ctx; position 3 is the matrix itself, which is not
  // checked.
  if (uplo != 1 && uplo != 2) return -1;
  if (n < 0) return -2;
  if (lda < std::max(1, n)) return -4;
  return 0;
}

// A pivot that cannot be rooted: not positive, NaN or infinite.
inline bool badPivot(double ajj) { return !(ajj > 0.0) || std::isinf(ajj); }

// Builds U one row at a time, using the rows above that are already final. Only the upper triangle
// is read or written. For A = (4 2; 2 5): U(1,1) = 2, U(1,2) = 2/2 = 1, U(2,2) = sqrt(5 - 1) = 2.
void potf2Upper(VPR_context *ctx, int n, double *A, int lda, int *info) {
  for (int j = 1; j <= n; j++) {
    double ajj =
        ELT(A, lda, j, j) - cddot(ctx, j - 1, &ELT(A, lda, 1, j), 1, &ELT(A, lda, 1, j), 1);
    // The test must come before the square root and the division by ajj, otherwise a bad pivot
    // would spread NaN or infinity through the rest of the row.
    if (badPivot(ajj)) {
      ELT(A, lda, j, j) = ajj;
      *info = j;
      return;
    }
    ajj = std::sqrt(ajj);
    ELT(A, lda, j, j) = ajj;
    if (j < n) {
      // Subtracts the contribution of rows 1..j-1 from the rest of row j, then divides by the
      // pivot. The row is traversed with stride lda because storage is column-major.
      blasv::gemv(ctx, BLAS_TRANS, j - 1, n - j, -1.0, &ELT(A, lda, 1, j + 1), lda,
                  &ELT(A, lda, 1, j), 1, 1.0, &ELT(A, lda, j, j + 1), lda);
      cdscal(ctx, n - j, &ELT(A, lda, j, j + 1), lda, 1.0 / ajj);
    }
  }
}

// Mirror image of potf2Upper: builds L column by column and touches only the lower triangle. The
// dot product runs along row j, hence the stride lda.
void potf2Lower(VPR_context *ctx, int n, double *A, int lda, int *info) {
  for (int j = 1; j <= n; j++) {
    double ajj =
        ELT(A, lda, j, j) - cddot(ctx, j - 1, &ELT(A, lda, j, 1), lda, &ELT(A, lda, j, 1), lda);
    if (badPivot(ajj)) {
      ELT(A, lda, j, j) = ajj;
      *info = j;
      return;
    }
    ajj = std::sqrt(ajj);
    ELT(A, lda, j, j) = ajj;
    if (j < n) {
      // Column j below the diagonal loses the contribution of the finished columns 1..j-1 before
      // it is scaled by the pivot.
      blasv::gemv(ctx, BLAS_NOTRANS, n - j, j - 1, -1.0, &ELT(A, lda, j + 1, 1), lda,
                  &ELT(A, lda, j, 1), lda, 1.0, &ELT(A, lda, j + 1, j), 1);
      cdscal(ctx, n - j, &ELT(A, lda, j + 1, j), 1, 1.0 / ajj);
    }
  }
}

}  // namespace

int cdpotf2(VPR_context *ctx, int uplo, const int *n, double *A, const int *lda, int *info) {
  *info = checkPotrf(uplo, *n, *lda);
  if (*info != 0 || *n == 0) return 0;
  if (uplo == 1) {
    potf2Upper(ctx, *n, A, *lda, info);
  } else {
    potf2Lower(ctx, *n, A, *lda, info);
  }
  return 0;
}

// Left-looking blocked form: each block first receives the updates of all earlier blocks, then is
// factored by cdpotf2, and the panel beside it is finished with a triangular solve. Only the
// triangle named by uplo is referenced.
int cdpotrf(VPR_context *ctx, int uplo, const int *n, double *A, const int *lda, int *info) {
  const int nn = *n, ld = *lda;
  *info = checkPotrf(uplo, nn, ld);
  if (*info != 0 || nn == 0) return 0;
  const int nb = LAPACK_POTRF_BLOCK;
  // With a single block there is nothing to update, so the unblocked routine does the whole job.
  if (nn <= nb) return cdpotf2(ctx, uplo, n, A, lda, info);

  for (int j = 1; j <= nn; j += nb) {
    int jb = std::min(nb, nn - j + 1);
    // For n = 100 the first block has jb = 64 and rest = 36; the second starts at 65 with jb = 36
    // and rest = 0, so its panel step is skipped.
    int rest = nn - j - jb + 1;  // columns (upper) or rows (lower) beyond the block
    if (uplo == 1) {
      // Update and factor the diagonal block, then the block row to its right.
      blasv::syrk(ctx, BLAS_UPPER, BLAS_TRANS, jb, j - 1, -1.0, &ELT(A, ld, 1, j), ld, 1.0,
                  &ELT(A, ld, j, j), ld);
      cdpotf2(ctx, uplo, &jb, &ELT(A, ld, j, j), lda, info);
      // cdpotf2 counts from the start of the block, so the index is shifted to the whole matrix: a
      // failure at 3 in the block starting at 65 is reported as 67. Blocks further on stay
      // unfactored.
      if (*info != 0) {
        *info += j - 1;
        return 0;
      }
      if (rest > 0) {
        // The panel update needs the finished rows above, and the solve needs the diagonal factor
        // just computed, so the order update, factor, solve is fixed.
        blasv::gemm(ctx, BLAS_TRANS, BLAS_NOTRANS, jb, rest, j - 1, -1.0, &ELT(A, ld, 1, j), ld,
                    &ELT(A, ld, 1, j + jb), ld, 1.0, &ELT(A, ld, j, j + jb), ld);
        blasv::trsm(ctx, BLAS_LEFT, BLAS_UPPER, BLAS_TRANS, BLAS_NONUNIT, jb, rest, 1.0,
                    &ELT(A, ld, j, j), ld, &ELT(A, ld, j, j + jb), ld);
      }
    } else {
      // Same sequence for L: the block row to the left supplies the update, and the panel below
      // the diagonal block is solved from the right with L^T.
      blasv::syrk(ctx, BLAS_LOWER, BLAS_NOTRANS, jb, j - 1, -1.0, &ELT(A, ld, j, 1), ld, 1.0,
                  &ELT(A, ld, j, j), ld);
      cdpotf2(ctx, uplo, &jb, &ELT(A, ld, j, j), lda, info);
      if (*info != 0) {
        *info += j - 1;
        return 0;
      }
      if (rest > 0) {
        blasv::gemm(ctx, BLAS_NOTRANS, BLAS_TRANS, rest, jb, j - 1, -1.0, &ELT(A, ld, j + jb, 1),
                    ld, &ELT(A, ld, j, 1), ld, 1.0, &ELT(A, ld, j + jb, j), ld);
        blasv::trsm(ctx, BLAS_RIGHT, BLAS_LOWER, BLAS_TRANS, BLAS_NONUNIT, rest, jb, 1.0,
                    &ELT(A, ld, j, j), ld, &ELT(A, ld, j + jb, j), ld);
      }
    }
  }
  return 0;
}

// Two triangular solves overwrite B with X. The factor must come from a cdpotrf call that returned
// info 0 with the same uplo, since the diagonal is not tested for zeros here.
int cdpotrs(VPR_context *ctx, int uplo, const int *n, const int *nrhs, const double *A,
            const int *lda, double *B, const int *ldb, int *info) {
  const int nn = *n, nr = *nrhs;
  *info = 0;
  if (uplo != 1 && uplo != 2) {
    *info = -1;
  } else if (nn < 0) {
    *info = -2;
  } else if (nr < 0) {
    *info = -3;
  } else if (*lda < std::max(1, nn)) {
    *info = -5;
  } else if (*ldb < std::max(1, nn)) {
    *info = -7;
  }
  if (*info != 0 || nn == 0 || nr == 0) return 0;
  if (uplo == 1) {
    // A = U^T U, so U^T Y = B is solved first and U X = Y second.
    blasv::trsm(ctx, BLAS_LEFT, BLAS_UPPER, BLAS_TRANS, BLAS_NONUNIT, nn, nr, 1.0, A, *lda, B,
                *ldb);
    blasv::trsm(ctx, BLAS_LEFT, BLAS_UPPER, BLAS_NOTRANS, BLAS_NONUNIT, nn, nr, 1.0, A, *lda, B,
                *ldb);
  } else {
    // A = L L^T, so the untransposed solve comes first here.
    blasv::trsm(ctx, BLAS_LEFT, BLAS_LOWER, BLAS_NOTRANS, BLAS_NONUNIT, nn, nr, 1.0, A, *lda, B,
                *ldb);
    blasv::trsm(ctx, BLAS_LEFT, BLAS_LOWER, BLAS_TRANS, BLAS_NONUNIT, nn, nr, 1.0, A, *lda, B,
                *ldb);
  }
  return 0;
}

// Checks the diagonal for exact zeros before solving, so B is unchanged when a singular matrix is
// reported.
int cdtrtrs(VPR_context *ctx, int uplo, int trans, int diag, const int *n, const int *nrhs,
            const double *A, const int *lda, double *B, const int *ldb, int *info) {
  const int nn = *n, nr = *nrhs;
  *info = 0;
  if (uplo != 1 && uplo != 2) {
    *info = -1;
  } else if (trans < 1 || trans > 3) {
    *info = -2;
  } else if (diag != 1 && diag != 2) {
    *info = -3;
  } else if (nn < 0) {
    *info = -4;
  } else if (nr < 0) {
    *info = -5;
  } else if (*lda < std::max(1, nn)) {
    *info = -7;
  } else if (*ldb < std::max(1, nn)) {
    *info = -9;
  }
  if (*info != 0 || nn == 0) return 0;
  // A unit diagonal is implied rather than read, so its stored values must not be tested.
  if (diag == 2) {
    for (int i = 1; i <= nn; i++) {
      if (ELT(A, *lda, i, i) == 0.0) {
        *info = i;
        return 0;
      }
    }
  }
  // The option codes are handed on unchanged, which relies on the BLAS layer using the same
  // numbers for uplo, trans and diag.
  blasv::trsm(ctx, BLAS_LEFT, uplo, trans, diag, nn, nr, 1.0, A, *lda, B, *ldb);
  return 0;
}
