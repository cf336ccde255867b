// Dense QR of the transposed Jacobian: projection, minimum-norm, least-squares and (A A^T)^-1
// solves against independent dense computations, with pivoting and rank deficiency.
#include <string>

#include "linalg/dense_reference.h"
#include "linalg/qr.h"

using dense::Vec;

namespace {

// Factors A (m x n) through a QR factor set. Holds A^T in qrA as the owners fill it.
struct Factored {
  dense::Context ctx;
  QRFactorSet set{};
  int n, m;
  Factored(const Vec &A, int m_, int n_, double tol) : n(n_), m(m_) {
    qrFactorSetAllocate(ctx.get(), &set, n, m);
    for (int r = 0; r < m; r++)
      for (int v = 0; v < n; v++) set.qrA[v + r * n] = A[r + v * m];
    set.qrRankTol = tol;
    int info = QRfactor(ctx.get(), n, m, set.qrA, set.qrQ, std::max(n, 1), tol, set.qrJpvt,
                        set.qrInvPerm, set.qrTau, &set.qrRank, set.qrWork, set.qrLwork);
    EXPECT_EQ(info, 0);
  }
  ~Factored() { qrFactorSetFree(&set); }
  Vec project(const Vec &v) {
    Vec out(n);
    QRprojection(ctx.get(), n, m, set.qrRank, set.qrA, set.qrQ, n, set.qrJpvt, set.qrTau,
                 set.qrWork, set.qrLwork, v.data(), out.data());
    return out;
  }
  Vec minNorm(const Vec &b) {
    Vec x(n, 7.0);
    EXPECT_EQ(QRminNormSolve(ctx.get(), n, m, set.qrRank, set.qrA, set.qrQ, std::max(n, 1),
                             set.qrInvPerm, set.qrTau, set.qrWork, set.qrLwork, b.data(), x.data()),
              0);
    return x;
  }
  Vec leastSquares(const Vec &b) {
    Vec y(m, 7.0);
    EXPECT_GE(QRleastSquaresSolve(ctx.get(), n, m, set.qrRank, set.qrA, std::max(n, 1),
                                  set.qrJpvt, set.qrTau, set.qrWork, set.qrLwork, b.data(), y.data()),
              0);
    return y;
  }
  Vec ata(const Vec &b) {
    Vec x(m, 7.0);
    QRATASolve(ctx.get(), n, m, set.qrRank, set.qrA, std::max(n, 1), set.qrInvPerm, b.data(), x.data());
    return x;
  }
};

Vec Av(const Vec &A, const Vec &x, int m, int n) { return dense::matmul(A, x, m, n, 1); }
Vec ATv(const Vec &A, const Vec &y, int m, int n) { return dense::matmul(dense::transpose(A, m, n), y, n, m, 1); }

// A with full row rank whose rows have very different norms, so the factorization pivots.
Vec pivotingMatrix(std::mt19937 &rng, int m, int n) {
  Vec A = dense::random(rng, static_cast<size_t>(m) * n);
  for (int r = 0; r < m; r++)
    for (int v = 0; v < n; v++) A[r + v * m] *= 1.0 + 3.0 * ((r * 5) % m);
  return A;
}

struct Shape {
  int m, n;
};

// Full row rank (m <= n): projection orthogonal to the rows and idempotent; the minimum-norm
// solution equals A^T (A A^T)^-1 b; QRATASolve equals (A A^T)^-1 b although the factorization
// pivoted.
TEST(QrJacobian, FullRowRankSolvesAndProjection) {
  std::mt19937 rng(51);
  for (Shape s : {Shape{1, 1}, Shape{3, 5}, Shape{6, 6}, Shape{10, 40}}) {
    Vec A = pivotingMatrix(rng, s.m, s.n);
    Factored F(A, s.m, s.n, 1e-10);
    ASSERT_EQ(F.set.qrRank, s.m);
    bool pivoted = false;
    for (int i = 0; i < s.m; i++) pivoted |= F.set.qrJpvt[i] != i + 1;
    EXPECT_TRUE(pivoted || s.m == 1);

    Vec v = dense::random(rng, s.n), Pv = F.project(v);
    EXPECT_LT(dense::maxAbs(Av(A, Pv, s.m, s.n)), 1e-12 * s.n * 40);
    EXPECT_TRUE(dense::allNear(F.project(Pv), Pv, 1e-12));

    Vec AAT = dense::matmul(A, dense::transpose(A, s.m, s.n), s.m, s.n, s.m);
    Vec b = dense::random(rng, s.m);
    Vec z = dense::solve(AAT, b, s.m);
    EXPECT_TRUE(dense::allNear(F.minNorm(b), ATv(A, z, s.m, s.n), 1e-10));
    EXPECT_TRUE(dense::allNear(F.ata(b), z, 1e-9));

    // Least squares of A^T y ~ g: the normal equations (A A^T) y = A g.
    Vec g = dense::random(rng, s.n);
    EXPECT_TRUE(dense::allNear(F.leastSquares(g), dense::solve(AAT, Av(A, g, s.m, s.n), s.m), 1e-9));
  }
}

// More constraints than variables (m > n): the minimum-norm solve uses only the n columns of Q;
// for a consistent right-hand side it returns the exact solution.
TEST(QrJacobian, MoreRowsThanColumns) {
  std::mt19937 rng(52);
  const int m = 9, n = 4;
  Vec A = pivotingMatrix(rng, m, n);
  Factored F(A, m, n, 1e-10);
  EXPECT_EQ(F.set.qrRank, n);
  Vec x = dense::random(rng, n), b = Av(A, x, m, n);
  EXPECT_TRUE(dense::allNear(F.minNorm(b), x, 1e-10));
  // The projection onto the null space of a full-column-rank A is zero.
  EXPECT_LT(dense::maxAbs(F.project(dense::random(rng, n))), 1e-13);
}

// Rank-deficient A: the rank is detected, the projection still annihilates the rows, the
// minimum-norm solution of a consistent system equals the pseudo-inverse solution (lies in the
// row space), and least squares reaches the least residual.
TEST(QrJacobian, RankDeficient) {
  std::mt19937 rng(53);
  const int m = 6, n = 10, r = 3;
  Vec A = dense::matmul(dense::random(rng, m * r), dense::random(rng, r * n), m, r, n);
  Factored F(A, m, n, 1e-8);
  EXPECT_EQ(F.set.qrRank, r);
  Vec Pv = F.project(dense::random(rng, n));
  EXPECT_LT(dense::maxAbs(Av(A, Pv, m, n)), 1e-11);
  EXPECT_TRUE(dense::allNear(F.project(Pv), Pv, 1e-12));

  Vec x0 = dense::random(rng, n), b = Av(A, x0, m, n), x = F.minNorm(b);
  EXPECT_TRUE(dense::allNear(Av(A, x, m, n), b, 1e-10));
  EXPECT_LT(dense::maxAbs(F.project(x)), 1e-10);  // no null-space component: pinv(A) b

  Vec g = dense::random(rng, n), y = F.leastSquares(g);
  Vec res = ATv(A, y, m, n);
  for (int i = 0; i < n; i++) res[i] = g[i] - res[i];
  Vec Pg = F.project(g);  // the least residual of A^T y ~ g is the null-space part of g
  EXPECT_TRUE(dense::allNear(res, Pg, 1e-10));
}

// Edge cases: no rows, a tolerance above |R(0,0)|, and a rank count that stops at the first small
// diagonal entry.
TEST(QrJacobian, EdgeCases) {
  std::mt19937 rng(54);
  {
    Factored F(Vec{}, 0, 4, 1e-8);
    Vec v = dense::random(rng, 4);
    EXPECT_TRUE(dense::allNear(F.project(v), v, 1e-15));
    EXPECT_EQ(F.minNorm(Vec{}), Vec(4, 0.0));
  }
  {
    Vec A = dense::random(rng, 2 * 3);
    Factored F(A, 2, 3, 1e6);
    EXPECT_EQ(F.set.qrRank, 0);
    Vec v = dense::random(rng, 3);
    EXPECT_TRUE(dense::allNear(F.project(v), v, 1e-14));
    EXPECT_EQ(F.minNorm({1, 2}), Vec(3, 0.0));
    EXPECT_EQ(F.leastSquares(v), Vec(2, 0.0));
  }
  {
    // Rows e1 (norm 1), 1e-9 e2, 0.5 e3: R's diagonal in pivot order 1, 0.5, 1e-9.
    Vec A = {1, 0, 0, 0, 1e-9, 0, 0, 0, 0.5};
    Factored F(A, 3, 3, 1e-6);
    EXPECT_EQ(F.set.qrRank, 2);
  }
}

TEST(QrJacobian, DiagnosticsOnlyWithDebugProblem) {
  std::mt19937 rng(55);
  for (int debug : {1, 2}) {
    std::string text;  // outlives the context, which may still print while it is freed
    dense::Context ctx;
    ctx->opt.debug = debug;
    ctx->putsCallback = [](const char *s, void *u) -> int {
      *static_cast<std::string *>(u) += s;
      return 0;
    };
    ctx->userParams = &text;
    QRFactorSet set{};
    qrFactorSetAllocate(ctx.get(), &set, 3, 2);  // two identical rows: rank 1
    set.qrA[0] = set.qrA[3] = 1.0;
    QRfactor(ctx.get(), 3, 2, set.qrA, set.qrQ, 3, 1e-8, set.qrJpvt, set.qrInvPerm, set.qrTau,
             &set.qrRank, set.qrWork, set.qrLwork);
    EXPECT_EQ(set.qrRank, 1);
    bool printed = text.find("Jacobian matrix is rank deficient: numRows=3, numCols=2 rank=1") != std::string::npos;
    EXPECT_EQ(printed, debug == 1) << text;
    qrFactorSetFree(&set);
  }
}

}  // namespace
