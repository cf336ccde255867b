// Cholesky family, triangular solve and the small helpers, checked against MKL's LAPACK and plain
// dense computations, with our own loops and with the platform BLAS underneath.
#include <mkl.h>

#include <limits>

#include "linalg/lapack.h"
#include "linalg/dense_reference.h"

using dense::Vec;

namespace {

struct CholCase {
  int n;
  int uplo;
  int blasoption;
};

class CholeskyVsMkl : public ::testing::TestWithParam<CholCase> {};

// Sizes 0, 1, and just below, at and above the block size 64 and its multiples.
std::vector<CholCase> cholCases() {
  std::vector<CholCase> cases;
  for (int n : {0, 1, 2, 63, 64, 65, 127, 128, 129, 200})
    for (int uplo : {1, 2})
      for (int opt : {0, 1}) cases.push_back({n, uplo, opt});
  return cases;
}

TEST_P(CholeskyVsMkl, FactorAndSolveMatch) {
  const CholCase c = GetParam();
  std::mt19937 rng(100 + c.n);
  dense::Context ctx(c.blasoption);
  const int n = c.n, lda = std::max(1, n);
  Vec A = c.n ? dense::randomSpd(rng, n) : Vec(1, 0.0);
  Vec ref = A;
  int info = -99;
  cdpotrf(ctx.get(), c.uplo, &n, A.data(), &lda, &info);
  ASSERT_EQ(info, 0);
  char u = c.uplo == 1 ? 'U' : 'L';
  ASSERT_EQ(LAPACKE_dpotrf(LAPACK_COL_MAJOR, u, n, ref.data(), lda), 0);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      bool inTriangle = c.uplo == 1 ? i <= j : i >= j;
      if (inTriangle) {
        ASSERT_TRUE(dense::near(A[i + j * n], ref[i + j * n], 1e-10)) << i << "," << j;
      }
    }

  // Two right-hand sides through cdpotrs against MKL's dpotrs.
  const int nrhs = 2;
  Vec B = dense::random(rng, static_cast<size_t>(lda) * nrhs), Bref = B;
  cdpotrs(ctx.get(), c.uplo, &n, &nrhs, A.data(), &lda, B.data(), &lda, &info);
  ASSERT_EQ(info, 0);
  LAPACKE_dpotrs(LAPACK_COL_MAJOR, u, n, nrhs, ref.data(), lda, Bref.data(), lda);
  EXPECT_TRUE(dense::allNear(B, Bref, 1e-9));
}

INSTANTIATE_TEST_SUITE_P(Sizes, CholeskyVsMkl, ::testing::ValuesIn(cholCases()));

// info reports the failing minor like MKL does, for a failure in either block and both triangles.
TEST(Cholesky, InfoAtFailingMinorMatchesMkl) {
  struct Fail {
    int n, col;
  };
  for (Fail f : {Fail{3, 2}, Fail{64, 64}, Fail{65, 65}, Fail{130, 100}, Fail{130, 1}}) {
    for (int uplo : {1, 2}) {
      for (int opt : {0, 1}) {
        std::mt19937 rng(7);
        dense::Context ctx(opt);
        Vec A = dense::randomSpd(rng, f.n);
        // Make the leading minor of order col indefinite: row/column col a copy of column 1 with
        // its diagonal lowered by 1, so that the pivot of column col is -1.
        for (int i = 0; i < f.n; i++) A[i + (f.col - 1) * f.n] = A[i];
        for (int j = 0; j < f.n; j++) A[(f.col - 1) + j * f.n] = A[j * f.n];
        A[(f.col - 1) * (f.n + 1)] = f.col == 1 ? -1.0 : A[0] - 1.0;
        Vec ref = A;
        int info = 0;
        cdpotrf(ctx.get(), uplo, &f.n, A.data(), &f.n, &info);
        long long refInfo = LAPACKE_dpotrf(LAPACK_COL_MAJOR, uplo == 1 ? 'U' : 'L', f.n,
                                           ref.data(), f.n);
        EXPECT_EQ(info, f.col) << "n=" << f.n << " uplo=" << uplo;
        EXPECT_EQ(info, refInfo);
        // The unrooted, non-positive pivot stays in A(col,col).
        EXPECT_TRUE(dense::near(A[(f.col - 1) * (f.n + 1)], -1.0, 1e-8));
      }
    }
  }
}

// A pivot that is infinite or NaN stops the factorization at its column.
TEST(Cholesky, NonFiniteDiagonalStopsAtItsColumn) {
  dense::Context ctx;
  for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    Vec A = {4, 0, 0, 0, bad, 0, 0, 0, 9};
    int n = 3, info = 0;
    cdpotrf(ctx.get(), 1, &n, A.data(), &n, &info);
    EXPECT_EQ(info, 2);
    EXPECT_EQ(A[0], 2.0);
  }
}

TEST(Cholesky, BadArgumentCodes) {
  dense::Context ctx;
  Vec A(16, 1.0), B(16, 1.0);
  int info = 0, n = 4, neg = -1, small = 3, zero = 0, one = 1;
  cdpotrf(ctx.get(), 3, &n, A.data(), &n, &info);
  EXPECT_EQ(info, -1);
  cdpotrf(ctx.get(), 1, &neg, A.data(), &n, &info);
  EXPECT_EQ(info, -2);
  cdpotf2(ctx.get(), 2, &n, A.data(), &small, &info);
  EXPECT_EQ(info, -4);
  cdpotrs(ctx.get(), 1, &n, &neg, A.data(), &n, B.data(), &n, &info);
  EXPECT_EQ(info, -3);
  cdpotrs(ctx.get(), 1, &n, &one, A.data(), &small, B.data(), &n, &info);
  EXPECT_EQ(info, -5);
  cdpotrs(ctx.get(), 1, &n, &one, A.data(), &n, B.data(), &small, &info);
  EXPECT_EQ(info, -7);
  cdtrtrs(ctx.get(), 1, 4, 2, &n, &one, A.data(), &n, B.data(), &n, &info);
  EXPECT_EQ(info, -2);
  cdtrtrs(ctx.get(), 1, 1, 3, &n, &one, A.data(), &n, B.data(), &n, &info);
  EXPECT_EQ(info, -3);
  cdtrtrs(ctx.get(), 1, 1, 2, &n, &one, A.data(), &n, B.data(), &small, &info);
  EXPECT_EQ(info, -9);
  // n = 0 succeeds and touches nothing.
  Vec untouched = A;
  cdpotrf(ctx.get(), 1, &zero, A.data(), &one, &info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(A, untouched);
}

// cdtrtrs solves op(A) X = B for every triangle/transpose/diagonal code and reports an exact
// zero on a non-unit diagonal without solving.
TEST(Triangular, SolvesAndDetectsZeroDiagonal) {
  std::mt19937 rng(3);
  dense::Context ctx;
  const int n = 5, one = 1;
  Vec A = dense::random(rng, 25);
  for (int i = 0; i < n; i++) A[i * 6] += 4.0;
  for (int uplo : {1, 2})
    for (int trans : {1, 2, 3})
      for (int diag : {1, 2}) {
        // Dense op(A) with the unused triangle zero and a unit diagonal where asked.
        Vec T(25, 0.0);
        for (int j = 0; j < n; j++)
          for (int i = 0; i < n; i++) {
            bool in = uplo == 1 ? i <= j : i >= j;
            if (in) T[i + j * n] = (i == j && diag == 1) ? 1.0 : A[i + j * n];
          }
        if (trans != 1) T = dense::transpose(T, n, n);
        Vec b = dense::random(rng, n), x = b;
        int info = -1;
        cdtrtrs(ctx.get(), uplo, trans, diag, &n, &one, A.data(), &n, x.data(), &n, &info);
        EXPECT_EQ(info, 0);
        EXPECT_TRUE(dense::allNear(x, dense::solve(T, b, n), 1e-11));
      }
  Vec Z = A;
  Z[2 * 6] = 0.0;
  Vec b(5, 1.0), x = b;
  int info = 0;
  cdtrtrs(ctx.get(), 1, 1, 2, &n, &one, Z.data(), &n, x.data(), &n, &info);
  EXPECT_EQ(info, 3);
  EXPECT_EQ(x, b);
}

TEST(Helpers, LapyAndLastNonzeroRowColumn) {
  struct L {
    double x, y, expect;
  };
  for (L c : {L{3, 4, 5}, L{0, -2, 2}, L{-3, 0, 3}, L{0, 0, 0}, L{1e300, 1e300, 1e300 * std::sqrt(2.0)}}) {
    EXPECT_TRUE(dense::near(cdlapy2(&c.x, &c.y), c.expect, 1e-15)) << c.x << "," << c.y;
  }
  double nan = std::nan(""), two = -2.0;
  EXPECT_TRUE(dense::near(cdlapy2(&nan, &two), 2.0 * std::sqrt(2.0), 1e-15));
  EXPECT_TRUE(std::isnan(cdlapy2(&two, &nan)));

  int m = 3, n = 4, ld = 3;
  Vec Z(12, 0.0);
  EXPECT_EQ(ciladlc(&m, &n, Z.data(), &ld), 0);
  EXPECT_EQ(ciladlr(&m, &n, Z.data(), &ld), 0);
  Z[1 + 2 * 3] = 5.0;  // only A(2,3) non-zero
  EXPECT_EQ(ciladlr(&m, &n, Z.data(), &ld), 2);
  EXPECT_EQ(ciladlc(&m, &n, Z.data(), &ld), 3);
  Z[0 + 1 * 3] = nan;  // NaN counts as non-zero
  EXPECT_EQ(ciladlr(&m, &n, Z.data(), &ld), 2);
  Z[2 + 3 * 3] = 1.0;
  EXPECT_EQ(ciladlc(&m, &n, Z.data(), &ld), 4);
  EXPECT_EQ(ciladlr(&m, &n, Z.data(), &ld), 3);
}

}  // namespace
