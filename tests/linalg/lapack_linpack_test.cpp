// LINPACK LU factorization and solves (matrices stored by rows).
#include "linalg/dense_reference.h"
#include "linalg/linpack.h"

using dense::Vec;

namespace {

TEST(Linpack, GefaGeslWorkedExamples) {
  dense::Context ctx;
  // Rows (0, 1) and (2, 3): the pivot of column 1 is row 2.
  Vec A = {0, 1, 2, 3};
  int ipvt[2] = {0, 0}, info = -1;
  cdgefa(ctx.get(), A.data(), 2, 2, ipvt, &info);
  EXPECT_EQ(ipvt[0], 2);
  EXPECT_EQ(ipvt[1], 2);
  EXPECT_EQ(info, 0);
  Vec b = {1, 5};
  cdgesl(ctx.get(), A.data(), 2, 2, ipvt, b.data(), 0);
  EXPECT_TRUE(dense::allNear(b, {1, 1}, 1e-15));
  // job 1 solves with the transpose: rows (2, 0), (1, 1), b = (3, 1) gives (1, 1).
  Vec T = {2, 0, 1, 1};
  cdgefa(ctx.get(), T.data(), 2, 2, ipvt, &info);
  Vec c = {3, 1};
  cdgesl(ctx.get(), T.data(), 2, 2, ipvt, c.data(), 1);
  EXPECT_TRUE(dense::allNear(c, {1, 1}, 1e-15));
}

TEST(Linpack, ZeroPivotsReported) {
  dense::Context ctx;
  Vec one = {0.0};
  int ipvt[3], info = 0;
  cdgefa(ctx.get(), one.data(), 1, 1, ipvt, &info);
  EXPECT_EQ(ipvt[0], 1);
  EXPECT_EQ(info, 1);
  // A zero second column: info 2, the rest still factored (row 3 scaled).
  Vec A = {1, 0, 2, 2, 0, 1, 3, 0, 5};
  cdgefa(ctx.get(), A.data(), 3, 3, ipvt, &info);
  EXPECT_EQ(info, 2);
}

// Random systems by rows, both jobs, against a dense solve; with debug 1 each call is counted.
TEST(Linpack, RandomSystemsAndCounting) {
  std::mt19937 rng(41);
  for (int opt : {0, 1}) {
    dense::Context ctx(opt);
    ctx->opt.debug = 1;
    for (int n : {1, 2, 7, 40}) {
      const int lda = n + 3;
      Vec A(static_cast<size_t>(lda) * n), dense(static_cast<size_t>(n) * n);
      for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) A[i * lda + j] = dense[i + j * n] = dense::random(rng, 1)[0];
      std::vector<int> ipvt(n);
      int info = -1, before = ctx->counters[SC_numLinpackCalls];
      cdgefa(ctx.get(), A.data(), lda, n, ipvt.data(), &info);
      ASSERT_EQ(info, 0);
      Vec b = dense::random(rng, n), x = b, xt = b;
      cdgesl(ctx.get(), A.data(), lda, n, ipvt.data(), x.data(), 0);
      cdgesl(ctx.get(), A.data(), lda, n, ipvt.data(), xt.data(), 1);
      EXPECT_EQ(ctx->counters[SC_numLinpackCalls], before + 3);
      EXPECT_TRUE(dense::allNear(x, dense::solve(dense, b, n), 1e-10));
      EXPECT_TRUE(dense::allNear(xt, dense::solve(dense::transpose(dense, n, n), b, n), 1e-10));
    }
  }
}

}  // namespace

namespace {

// Copies the column-major n x n matrix M into row storage with leading dimension lda.
Vec byRows(const Vec &M, int n, int lda) {
  Vec R(static_cast<size_t>(lda) * std::max(n, 1), -7.0);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) R[i * lda + j] = M[i + j * n];
  return R;
}

// All four triangular cases (lower/upper, plain/transposed) against a dense solve of the
// explicit triangle, with our loops and the platform library; the other triangle holds junk
// that must not be read.
TEST(Linpack, TrslSolvesEveryTriangleCase) {
  std::mt19937 rng(17);
  for (int opt : {0, 1}) {
    dense::Context ctx(opt);
    for (int n : {0, 1, 2, 6, 33}) {
      for (int job : {0, 1, 10, 11}) {
        const bool upper = job % 10 != 0, trans = job / 10 != 0;
        const int lda = n + 2;
        Vec full = dense::random(rng, static_cast<size_t>(n) * n);
        Vec tri(static_cast<size_t>(n) * n, 0.0);
        for (int i = 0; i < n; i++) {
          full[i + i * n] = (i % 2 ? -1.0 : 1.0) * (n + 1.0 + full[i + i * n]);
          for (int j = 0; j < n; j++)
            if (upper ? j >= i : j <= i) tri[i + j * n] = full[i + j * n];
        }
        Vec T = byRows(full, n, lda);
        Vec b = dense::random(rng, n), x = b;
        int info = -1;
        cdtrsl(ctx.get(), T.data(), lda, n, x.data(), job, &info);
        EXPECT_EQ(info, 0);
        Vec want = dense::solve(trans ? dense::transpose(tri, n, n) : tri, b, n);
        EXPECT_TRUE(dense::allNear(x, want, 1e-11)) << "n " << n << " job " << job;
      }
    }
  }
}

// A zero on the diagonal: info is its 1-based index (the first one) and b is left alone.
TEST(Linpack, TrslReportsTheFirstZeroDiagonal) {
  dense::Context ctx;
  struct Case {
    int n, job;
    Vec T;  // by rows
    int info;
  };
  const Case cases[] = {
      {1, 0, {0.0}, 1},
      {3, 1, {1, 2, 3, 0, 0, 4, 0, 0, 0}, 2},
      {3, 10, {2, 0, 0, 1, 5, 0, 1, 1, 0}, 3},
      {2, 11, {0, 1, 0, 0}, 1},
  };
  for (const Case &c : cases) {
    Vec b(c.n, 3.0), T = c.T;
    int info = -1;
    cdtrsl(ctx.get(), T.data(), c.n, c.n, b.data(), c.job, &info);
    EXPECT_EQ(info, c.info);
    EXPECT_EQ(b, Vec(c.n, 3.0));
  }
}

// Cholesky by rows: R^T R reproduces the upper triangle, the lower triangle is untouched, and
// the two triangular solves with R give the dense solution of A x = b.
TEST(Linpack, PofaFactorsPositiveDefiniteMatrices) {
  std::mt19937 rng(5);
  for (int opt : {0, 1}) {
    dense::Context ctx(opt);
    ctx->opt.debug = 1;
    for (int n : {0, 1, 2, 8, 40}) {
      const int lda = n + 1;
      Vec A = dense::randomSpd(rng, n);
      Vec R = byRows(A, n, lda);
      // Junk below the diagonal: cdpofa reads and writes only the upper triangle.
      for (int i = 0; i < n; i++)
        for (int j = 0; j < i; j++) R[i * lda + j] = 1e300;
      int info = -1, before = ctx->counters[SC_numLinpackCalls];
      cdpofa(ctx.get(), R.data(), lda, n, &info);
      ASSERT_EQ(info, 0);
      EXPECT_EQ(ctx->counters[SC_numLinpackCalls], before + 1);
      for (int i = 0; i < n; i++) {
        for (int j = 0; j < i; j++) EXPECT_EQ(R[i * lda + j], 1e300);
        EXPECT_GT(R[i * lda + i], 0.0);
        for (int j = i; j < n; j++) {
          double s = 0.0;
          for (int k = 0; k <= i; k++) s += R[k * lda + i] * R[k * lda + j];
          EXPECT_TRUE(dense::near(s, A[i + j * n], 1e-12)) << i << "," << j;
        }
      }
      Vec b = dense::random(rng, n), x = b;
      cdtrsl(ctx.get(), R.data(), lda, n, x.data(), 11, &info);  // R^T y = b
      ASSERT_EQ(info, 0);
      cdtrsl(ctx.get(), R.data(), lda, n, x.data(), 1, &info);  // R x = y
      ASSERT_EQ(info, 0);
      EXPECT_TRUE(dense::allNear(x, dense::solve(A, b, n), 1e-10)) << "n " << n;
    }
  }
}

// Matrices that are not positive definite: info is the first column whose pivot is not
// positive; the columns before it hold their factor.
TEST(Linpack, PofaReportsTheFirstNonPositivePivot) {
  dense::Context ctx;
  struct Case {
    int n;
    Vec A;  // by rows, symmetric
    int info;
  };
  const Case cases[] = {
      {1, {0.0}, 1},
      {1, {-2.0}, 1},
      {2, {1, 1, 1, 1}, 2},               // singular, semidefinite: pivot exactly 0
      {2, {1, 2, 2, 1}, 2},               // indefinite
      {3, {4, 2, 0, 2, 5, 0, 0, 0, -1}, 3},
      {3, {4, 0, 0, 0, -1, 0, 0, 0, 9}, 2},
  };
  for (const Case &c : cases) {
    Vec A = c.A;
    int info = -1;
    cdpofa(ctx.get(), A.data(), c.n, c.n, &info);
    EXPECT_EQ(info, c.info);
    if (c.info > 1) {
      EXPECT_EQ(A[0], std::sqrt(c.A[0]));
    }
  }
}

}  // namespace
