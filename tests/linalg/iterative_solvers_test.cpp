// MINRES, symmetric QMR and the empty sparse Cholesky record, checked against dense solves.
#include <cstdio>

#include "linalg/chol.h"
#include "linalg/dense_reference.h"
#include "linalg/minres.h"
#include "linalg/sqmr.h"

using dense::Vec;

namespace {

// Symmetric n x n test matrices (column-major): positive definite, or indefinite with
// eigenvalues of both signs kept away from zero.
Vec symmetricMatrix(std::mt19937 &rng, int n, bool definite) {
  if (definite) return dense::randomSpd(rng, n);
  Vec B = dense::random(rng, static_cast<size_t>(n) * n);
  Vec A(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) A[i + j * n] = 0.5 * (B[i + j * n] + B[j + i * n]);
  for (int i = 0; i < n; i++) A[i + i * n] += (i % 2 ? -1.0 : 1.0) * (n + 2.0);
  return A;
}

// ---- MINRES ----------------------------------------------------------------------------------

struct MinresRun {
  Vec x;
  int istop = -99, itn = -1;
  double anorm = 0, acond = 0, rnorm = 0, ynorm = 0;
};

// Runs minres_ on the upper triangle of the column-major A, given as 0-based coordinates.
MinresRun runMinres(VPR_context *ctx, const Vec &A, int n, const Vec &b, double shift,
                    int itnlim, double rtol, int checkA = 0, int precon = 0) {
  Vec vals;
  std::vector<int> rows, cols;
  for (int j = 0; j < n; j++)
    for (int i = 0; i <= j; i++)
      if (A[i + j * n] != 0.0) {
        vals.push_back(A[i + j * n]);
        rows.push_back(i);
        cols.push_back(j);
      }
  nnzint nnz = static_cast<nnzint>(vals.size());
  const size_t len = std::max(n, 1);
  Vec r1(len), r2(len), v(len), w(len), w1(len), w2(len), y(len);
  MinresRun out;
  out.x.assign(len, 5.0);
  int nout = 6;
  minres_(&n, b.data(), r1.data(), r2.data(), v.data(), w.data(), w1.data(), w2.data(),
          out.x.data(), y.data(), &nnz, vals.data(), rows.data(), cols.data(), &checkA, &precon,
          &shift, &nout, &itnlim, &rtol, &out.istop, &out.itn, &out.anorm, &out.acond,
          &out.rnorm, &out.ynorm, ctx);
  out.x.resize(n);
  return out;
}

// Definite and indefinite systems, with and without a shift and the symmetry check, against a
// dense solve of (H - shift I) x = b; the true residual meets the stop test.
TEST(Minres, SolvesSymmetricSystemsLikeADenseSolve) {
  std::mt19937 rng(11);
  struct Case {
    int n;
    bool definite;
    double shift;
    int checkA;
  };
  const Case cases[] = {{2, true, 0.0, 0},  {9, true, 0.0, 1},  {30, true, 0.5, 0},
                        {2, false, 0.0, 1}, {9, false, 0.0, 0}, {30, false, -0.7, 1}};
  for (int opt : {0, 1}) {
    dense::Context ctx(opt);
    for (const Case &c : cases) {
      Vec A = symmetricMatrix(rng, c.n, c.definite);
      Vec b = dense::random(rng, c.n);
      MinresRun run = runMinres(ctx.get(), A, c.n, b, c.shift, 10 * c.n, 1e-12, c.checkA);
      Vec M = A;
      for (int i = 0; i < c.n; i++) M[i + i * c.n] -= c.shift;
      Vec want = dense::solve(M, b, c.n);
      SCOPED_TRACE(::testing::Message() << "n " << c.n << " definite " << c.definite);
      EXPECT_TRUE(run.istop == 1 || run.istop == 2 || run.istop == -1) << run.istop;
      EXPECT_LE(run.itn, 10 * c.n);
      EXPECT_TRUE(dense::allNear(run.x, want, 1e-8));
      Vec r = b;
      for (int i = 0; i < c.n; i++)
        for (int j = 0; j < c.n; j++) r[i] -= M[i + j * c.n] * run.x[j];
      double rn = 0, xn = 0;
      for (int i = 0; i < c.n; i++) rn += r[i] * r[i], xn += run.x[i] * run.x[i];
      EXPECT_LE(std::sqrt(rn), 1e-9 * (1.0 + run.anorm * run.ynorm));
      EXPECT_GT(run.ynorm, 0.5 * std::sqrt(xn));  // an estimate of |x| built along the way
      EXPECT_LE(run.ynorm, std::sqrt(xn) * (1.0 + 1e-12));
      EXPECT_GE(run.acond, 1.0);
    }
  }
}

// Sizes 0 and 1, b = 0, and the iteration limit.
TEST(Minres, EdgeCasesAndStopCodes) {
  dense::Context ctx;
  // n = 0 and b = 0: istop 0, x = 0, no iteration.
  MinresRun empty = runMinres(ctx.get(), Vec{}, 0, Vec{}, 0.0, 5, 1e-10);
  EXPECT_EQ(empty.istop, 0);
  EXPECT_EQ(empty.itn, 0);
  MinresRun zero = runMinres(ctx.get(), Vec{2, 1, 1, 3}, 2, Vec{0, 0}, 0.0, 5, 1e-10);
  EXPECT_EQ(zero.istop, 0);
  EXPECT_EQ(zero.x, (Vec{0, 0}));
  // n = 1: the second Lanczos vector vanishes at once; the one step is exact, indefinite too.
  for (double h : {4.0, -3.0}) {
    MinresRun one = runMinres(ctx.get(), Vec{h}, 1, Vec{8.0}, 1.0, 5, 1e-10);
    EXPECT_EQ(one.istop, -1);
    EXPECT_EQ(one.itn, 1);
    EXPECT_NEAR(one.x[0], 8.0 / (h - 1.0), 1e-14);
  }
  // b an eigenvector of a diagonal matrix: the same early exit.
  MinresRun eig = runMinres(ctx.get(), Vec{2, 0, 0, 5}, 2, Vec{0, 3}, 0.0, 5, 1e-10);
  EXPECT_EQ(eig.istop, -1);
  EXPECT_TRUE(dense::allNear(eig.x, {0, 0.6}, 1e-14));
  // One iteration on a 10 x 10 system is not enough: istop 5.
  std::mt19937 rng(3);
  Vec A = symmetricMatrix(rng, 10, true);
  MinresRun lim = runMinres(ctx.get(), A, 10, dense::random(rng, 10), 0.0, 1, 1e-12);
  EXPECT_EQ(lim.istop, 5);
  EXPECT_EQ(lim.itn, 1);
}

// A preconditioner is refused through the error exit with -600 and a line on standard output.
TEST(Minres, PreconditionerIsRefused) {
  dense::Context ctx;
  testing::internal::CaptureStdout();
  int rc = vpr_guard(ctx.get(), [&] {
    runMinres(ctx.get(), Vec{2}, 1, Vec{1}, 0.0, 5, 1e-10, 0, 1);
    return 0;
  });
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, -600);
  EXPECT_EQ(out, "MINRES Preconditioner not implemented yet!\n");
}

// ---- Symmetric QMR ---------------------------------------------------------------------------

struct Csr {
  int n = 0;
  Vec vals;
  std::vector<int> cols;
  std::vector<nnzint> rowPtr{0};
};

Csr toCsr(const Vec &A, int n) {
  Csr c;
  c.n = n;
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++)
      if (A[i + j * n] != 0.0) {
        c.vals.push_back(A[i + j * n]);
        c.cols.push_back(j);
      }
    c.rowPtr.push_back(static_cast<nnzint>(c.vals.size()));
  }
  return c;
}

int runSqmr(VPR_context *ctx, SqmrSettings *s, const Csr &A, const Vec &b, Vec &x) {
  return sqmr_solve(ctx, s, A.n, A.vals.data(), A.cols.data(), A.rowPtr.data(), b.data(),
                    x.data());
}

TEST(Sqmr, OneByOneSystemConvergesInTheFirstPass) {
  dense::Context ctx;
  SqmrSettings s;
  sqmr_set_defaults(&s);
  Csr A = toCsr(Vec{4.0}, 1);
  Vec x = {0.0};
  EXPECT_EQ(runSqmr(ctx.get(), &s, A, Vec{8.0}, x), 0);
  EXPECT_EQ(x[0], 2.0);
  EXPECT_EQ(s.iter, 1);
  EXPECT_EQ(s.sigmaBreakdowns + s.rhoBreakdowns, 0);
}

// Definite and indefinite symmetric systems from x = 0 and from a given start, with each of the
// two stop tests, against a dense solve; size 0 returns at once.
TEST(Sqmr, SolvesSymmetricSystemsLikeADenseSolve) {
  std::mt19937 rng(23);
  struct Case {
    int n;
    bool definite;
    bool trueResidual;  // stop on |b - A x| instead of the quasi-residual
    bool warmStart;
  };
  const Case cases[] = {{0, true, false, false}, {2, true, false, false}, {12, true, true, true},
                        {40, true, false, true},  {3, false, true, false}, {12, false, false, false},
                        {40, false, true, true}};
  for (int opt : {0, 1}) {
    dense::Context ctx(opt);
    for (const Case &c : cases) {
      Vec A = symmetricMatrix(rng, c.n, c.definite);
      Csr csr = toCsr(A, c.n);
      Vec b = dense::random(rng, c.n);
      Vec x = c.warmStart ? dense::random(rng, c.n) : Vec(c.n, 0.0);
      SqmrSettings s;
      sqmr_set_defaults(&s);
      if (c.trueResidual) {
        s.resTol = 1e-9;
      } else {
        s.qresTol = 1e-9;
      }
      SCOPED_TRACE(::testing::Message() << "n " << c.n << " definite " << c.definite);
      EXPECT_EQ(runSqmr(ctx.get(), &s, csr, b, x), 0);
      EXPECT_TRUE(dense::allNear(x, dense::solve(A, b, c.n), 1e-8));
      if (c.trueResidual) {
        EXPECT_LT(s.rnorm, 1e-9);
      } else {
        EXPECT_LT(s.tnorm, 1e-9);
      }
    }
  }
}

// q^T A q = 0 on the first step: each pass breaks down the same way, restarts until the sigma
// counter reaches its limit, and -10 comes back with x untouched. The iteration limit gives -1.
TEST(Sqmr, BreakdownsAndIterationLimit) {
  dense::Context ctx;
  Csr swap = toCsr(Vec{0, 1, 1, 0}, 2);
  for (int limit : {1, 3}) {
    SqmrSettings s;
    sqmr_set_defaults(&s);
    s.maxSigmaRestarts = limit;
    Vec x = {0, 0};
    EXPECT_EQ(runSqmr(ctx.get(), &s, swap, Vec{1, 0}, x), -10);
    EXPECT_EQ(s.sigmaBreakdowns, limit);
    EXPECT_EQ(s.rhoBreakdowns, 0);
    EXPECT_EQ(x, (Vec{0, 0}));
  }
  std::mt19937 rng(8);
  Csr A = toCsr(symmetricMatrix(rng, 10, true), 10);
  SqmrSettings s;
  sqmr_set_defaults(&s);
  s.maxIter = 2;
  Vec x(10, 0.0);
  EXPECT_EQ(runSqmr(ctx.get(), &s, A, dense::random(rng, 10), x), -1);
  EXPECT_EQ(s.iter, 2);
}

// The texts of the print levels, on the 1 x 1 system (no iteration line: it converges first)
// and on a breakdown.
TEST(Sqmr, PrintLevels) {
  dense::Context ctx;
  ctx->opt.outlev = 1;
  SqmrSettings s;
  sqmr_set_defaults(&s);
  s.printLevel = 5;
  Vec x = {0.0};
  testing::internal::CaptureStdout();
  runSqmr(ctx.get(), &s, toCsr(Vec{4.0}, 1), Vec{8.0}, x);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "SQMR: rnorm = tnorm = 8.000000e+00\nSQMR r[0] =  8.0000000000000000e+00\n");
  s.printLevel = 1;
  s.maxSigmaRestarts = 1;
  Vec y = {0, 0};
  testing::internal::CaptureStdout();
  runSqmr(ctx.get(), &s, toCsr(Vec{0, 1, 1, 0}, 2), Vec{1, 0}, y);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "SQMR: sigma = 0.000000e+00 below sigma_tiny = 1.000000e-20\n");
}

TEST(Sqmr, MatvecAndAddvec) {
  dense::Context ctx;
  Csr A = toCsr(Vec{1, 0, 2, 0, 3, 0, 4, 0, 5}, 3);  // rows (1 0 4), (0 3 0), (2 0 5)
  Vec y(3);
  matvec(3, A.vals.data(), A.cols.data(), A.rowPtr.data(), Vec{1, 2, 3}.data(), y.data());
  EXPECT_EQ(y, (Vec{13, 6, 17}));
  addvec(ctx.get(), 3, y.data(), Vec{1, 1, 1}.data(), 1.0, -2.0);
  EXPECT_EQ(y, (Vec{11, 4, 15}));
  addvec(ctx.get(), 3, y.data(), Vec{1, 0, 1}.data(), 0.5, 3.0);
  EXPECT_EQ(y, (Vec{8.5, 2, 10.5}));
}

// ---- Sparse Cholesky record ------------------------------------------------------------------

TEST(CholRecord, ConstructDestruct) {
  dense::Context ctx;
  CHOLrecord *rec = CHOLconstruct(ctx.get());
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->ctx, ctx.get());
  EXPECT_EQ(rec->status, 0);
  EXPECT_EQ(CHOLfactor(), 0);
  EXPECT_EQ(CHOLsolve(), 0);
  CHOLdestruct(rec);
  CHOLdestruct(nullptr);
  // Exhaustion leaves through the error exit with -503 (quietly: outlev 0).
  ctx->opt.outlev = 0;
  vpr_test_fail_allocation(ctx.get(), 1);
  int rc = vpr_guard(ctx.get(), [&] {
    CHOLconstruct(ctx.get());
    return 0;
  });
  EXPECT_EQ(rc, -503);
}

}  // namespace
