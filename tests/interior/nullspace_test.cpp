// The null-space KKT solve of linsolver qr: with the pivoted QR of the transposed barrier
// Jacobian, the step must solve the full primal-dual system (built here from the description);
// the reduced Hessian's Cholesky status is the inertia test.
#include <gtest/gtest.h>

#include "interior/barrier.h"
#include "interior/linsys_fixture.h"
#include "linalg/qr.h"

using namespace linsys_test;

namespace {

// Factors J^T of the laid-out problem into jacDense / qrQ and forms and factors the reduced
// Hessian; returns the Cholesky status.
int prepareQR(VPR_context *ctx, const Problem &p) {
  BarrierData &b = ctx->ps.bar;
  const int N = b.numPrimal, M = b.barNumRows;
  qrFactorSetAllocate(ctx, &b.qr, N, std::max(M, 1));
  vpr_malloc_double(ctx, &b.jacDense, (uint64_t)N * (uint64_t)std::max(M, 1));
  const Mat J = fullJacobian(p);
  for (int r = 0; r < M; r++)
    for (int j = 0; j < N; j++) b.jacDense[(size_t)r * N + j] = J[(size_t)r][(size_t)j];
  int rank = 0;
  if (M > 0)
    QRfactor(ctx, N, M, b.jacDense, b.qr.qrQ, N, 1e-10, b.qr.qrJpvt, b.qr.qrInvPerm, b.qr.qrTau,
             &rank, b.qr.qrWork, b.qr.qrLwork);
  b.qrRank = rank;
  BarrierLinSys &L = b.lin;
  const int d = M > 0 ? N - rank : N;
  formReducedHess(ctx, b.qr.qrQ + (size_t)rank * N, L.reducedHess);
  std::copy(L.reducedHess, L.reducedHess + (size_t)d * d, L.reducedHessFactor);
  return factorReducedHess(ctx, d, L.reducedHessFactor);
}

struct NullCase {
  const char *name;
  int n, numEq, numIneq;
  bool duplicateRow;
};

class NullSpaceTest : public ::testing::TestWithParam<NullCase> {};

TEST_P(NullSpaceTest, StepSolvesTheFullSystem) {
  const NullCase c = GetParam();
  Context cx;
  VPR_context *ctx = cx.get();
  std::mt19937 gen(77u);
  std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.5, 2.0);
  Problem p;
  p.n = c.n;
  p.kind = LINSOLVER_QR;
  for (int i = 0; i < p.n; i++) {
    p.hess.push_back({i, i, 3.0 + pos(gen)});
    if (i + 1 < p.n) p.hess.push_back({i, i + 1, 0.4 * u(gen)});
  }
  p.numEq = c.numEq;
  p.numIneq = c.numIneq;
  const int conRows = c.numEq + c.numIneq;
  for (int r = 0; r < conRows; r++)
    for (int j = 0; j < p.n; j++) p.jac.push_back({r, j, u(gen) + (r == j ? 2.0 : 0.0)});
  if (c.duplicateRow)  // equality row 1 repeats row 0
    for (Entry &e : p.jac)
      if (e.row == 1) e.val = p.jac[(size_t)e.col].val;
  p.x.assign((size_t)p.n, 0.0);
  for (int k = 0; k < c.numIneq; k++) {
    p.slack.push_back(pos(gen));
    p.lambda.push_back(pos(gen));
  }
  layOut(ctx, p);
  ASSERT_EQ(guarded(ctx, [&] { EXPECT_EQ(prepareQR(ctx, p), 0); }), 0);
  const BarrierData &b = ctx->ps.bar;
  if (c.duplicateRow) {
    EXPECT_EQ(b.qrRank, conRows - 1);
  } else {
    EXPECT_EQ(b.qrRank, b.barNumRows);
  }
  const size_t np = (size_t)b.numPrimal, rows = (size_t)b.barNumRows, N = np + rows;
  Vec rhs(N);
  for (double &v : rhs) v = u(gen);
  if (c.duplicateRow) rhs[np + 1] = rhs[np];  // consistent right-hand side
  Vec dx(np), dl(rows + 1), scratch(np), w1(N + 1), w2(N + 1), w3(N + 1), work(rhs);
  ASSERT_EQ(guarded(ctx, [&] {
              barrierKKTsolve(ctx, scratch.data(), dx.data(), dl.data(), work.data(), w1.data(),
                              w2.data(), w3.data(), 0, 0);
            }),
            0);
  dl.resize(rows);
  FullSystem full(p);
  EXPECT_LE(full.relResidual(dx, dl, rhs), 1e-10) << c.name;
  if (c.duplicateRow) {
    EXPECT_TRUE(dl[0] == 0.0 || dl[1] == 0.0) << "beyond the rank: zero";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, NullSpaceTest,
    ::testing::Values(NullCase{"equalities", 5, 2, 0, false},
                      NullCase{"with inequality slacks", 4, 1, 2, false},
                      NullCase{"square full rank (no null space)", 3, 3, 0, false},
                      NullCase{"no rows", 4, 0, 0, false},
                      NullCase{"rank deficient", 5, 3, 0, true}),
    [](const ::testing::TestParamInfo<NullCase> &i) { return std::to_string(i.index); });

// The reduced Hessian's Cholesky status is the inertia test: negative curvature in the null space
// fails it, a diagonal perturbation restores it; a null space larger than the capacity grows
// both arrays first.
TEST(NullSpace, ReducedHessianInertiaAndCapacity) {
  Context cx;
  VPR_context *ctx = cx.get();
  Problem p;
  p.n = 4;
  p.kind = LINSOLVER_QR;
  p.hess = {{0, 0, 1.0}, {1, 1, -3.0}, {2, 2, 1.0}, {3, 3, 1.0}};
  p.numEq = 1;
  p.jac = {{0, 0, 1.0}, {0, 2, 1.0}};  // variable 1 lies in the null space
  p.x.assign(4, 0.0);
  layOut(ctx, p);
  BarrierLinSys &L = ctx->ps.bar.lin;
  L.reducedHessCap = 1;  // smaller than the null space (3)
  int status = 0;
  ASSERT_EQ(guarded(ctx, [&] { status = prepareQR(ctx, p); }), 0);
  EXPECT_EQ(L.reducedHessCap, 3);  // min(numPrimal, d + d/4)
  EXPECT_GT(status, 0);
  // Z^T W Z has the eigenvalue -3 (variable 1), 1 (variable 3) and 1 (x0 - x2 direction).
  std::copy(L.reducedHess, L.reducedHess + 9, L.reducedHessFactor);
  updateReducedHess(ctx, 3, L.reducedHessFactor, 2.9);
  EXPECT_GT(factorReducedHess(ctx, 3, L.reducedHessFactor), 0);
  std::copy(L.reducedHess, L.reducedHess + 9, L.reducedHessFactor);
  updateReducedHess(ctx, 3, L.reducedHessFactor, 3.1);
  EXPECT_EQ(factorReducedHess(ctx, 3, L.reducedHessFactor), 0);
}
}  // namespace
