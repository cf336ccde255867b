// Least-squares multipliers of the stop test: at the optimum of HS071, laid out as a barrier
// problem (one equality row, one inequality row, eight bound rows, active slacks tiny), the
// estimate must equal the problem's multipliers, computed here independently from a dense
// solve of grad f = sum y_i grad c_i over the active constraints. Both linear solvers: the
// augmented system through PARDISO and the dense QR of linsolver qr.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "interior/barrier.h"
#include "interior/linsys_fixture.h"
#include "interior/multipliers.h"
#include "interior/stoptest.h"
#include "linalg/qr.h"

using namespace linsys_test;

namespace {

// HS071's optimum and its first derivatives there.
const double kX[4] = {1.0, 4.742999643, 3.821149978, 1.379408293};
const double kActive = 1e-9;  // slack of an active constraint or bound

Vec gradF(const double *x) {
  return {x[3] * (2 * x[0] + x[1] + x[2]), x[0] * x[3], x[0] * x[3] + 1, x[0] * (x[0] + x[1] + x[2])};
}
Vec gradProduct(const double *x) {  // x0 x1 x2 x3 >= 25
  return {x[1] * x[2] * x[3], x[0] * x[2] * x[3], x[0] * x[1] * x[3], x[0] * x[1] * x[2]};
}
Vec gradSphere(const double *x) {  // sum x_j^2 = 40
  return {2 * x[0], 2 * x[1], 2 * x[2], 2 * x[3]};
}

// Solves the 3x3 system A y = b by Gaussian elimination with partial pivoting.
Vec solve3(Mat A, Vec b) {
  for (int c = 0; c < 3; c++) {
    int piv = c;
    for (int r = c + 1; r < 3; r++)
      if (std::fabs(A[r][c]) > std::fabs(A[piv][c])) piv = r;
    std::swap(A[c], A[piv]);
    std::swap(b[c], b[piv]);
    for (int r = c + 1; r < 3; r++) {
      const double f = A[r][c] / A[c][c];
      for (int k = c; k < 3; k++) A[r][k] -= f * A[c][k];
      b[r] -= f * b[c];
    }
  }
  Vec y(3);
  for (int r = 2; r >= 0; r--) {
    double s = b[r];
    for (int k = r + 1; k < 3; k++) s -= A[r][k] * y[k];
    y[r] = s / A[r][r];
  }
  return y;
}

// The independent multipliers (sphere, product, lower bound of x0) of
// grad f = y_s grad c_sphere + y_p grad c_product + y_b e_0 in the least-squares sense (normal
// equations of the 4 x 3 system, which is consistent at the optimum).
Vec referenceMultipliers(double *residual) {
  const Vec g = gradF(kX), a = gradSphere(kX), p = gradProduct(kX);
  const Vec e0 = {1, 0, 0, 0};
  const Vec *cols[3] = {&a, &p, &e0};
  Mat N(3, Vec(3, 0.0));
  Vec rhs(3, 0.0);
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 4; k++) N[i][j] += (*cols[i])[k] * (*cols[j])[k];
    for (int k = 0; k < 4; k++) rhs[i] += (*cols[i])[k] * g[k];
  }
  Vec y = solve3(N, rhs);
  *residual = 0.0;
  for (int k = 0; k < 4; k++)
    *residual = std::max(*residual, std::fabs(g[k] - y[0] * a[k] - y[1] * p[k] - y[2] * e0[k]));
  return y;
}

// HS071 at its optimum in the barrier layout: row 0 the equality, row 1 the inequality, then
// the bound rows (lower, upper) of each variable.
Problem hs071AtOptimum(int kind) {
  Problem p;
  p.n = 4;
  p.numEq = 1;
  p.numIneq = 1;
  p.kind = kind;
  const Vec a = gradSphere(kX), q = gradProduct(kX);
  for (int j = 0; j < 4; j++) p.jac.push_back({0, j, a[j]});
  for (int j = 0; j < 4; j++) p.jac.push_back({1, j, q[j]});
  for (int j = 0; j < 4; j++) {
    p.bounds.push_back({j, 1});
    p.bounds.push_back({j, 0});
  }
  p.x.assign(kX, kX + 4);
  p.slack.push_back(kActive);  // the product constraint is active
  for (int j = 0; j < 4; j++) {
    p.slack.push_back(j == 0 ? kActive : kX[j] - 1.0);
    p.slack.push_back(5.0 - kX[j]);
  }
  p.lambda.assign(p.slack.size(), 1.0);
  for (int j = 0; j < 4; j++) p.hess.push_back({j, j, 1.0});
  return p;
}

// Prepares the factors the estimate needs: the augmented system, or the dense QR of J^T.
void factor(VPR_context *ctx, const Problem &p) {
  BarrierData &b = ctx->ps.bar;
  ctx->linsolverInUse = p.kind;
  if (p.kind == LINSOLVER_QR) {
    const int N = b.numPrimal, M = b.barNumRows;
    qrFactorSetAllocate(ctx, &b.qr, N, M);
    vpr_malloc_double(ctx, &b.jacDense, (uint64_t)N * (uint64_t)M);
    const Mat J = fullJacobian(p);
    for (int r = 0; r < M; r++)
      for (int j = 0; j < N; j++) b.jacDense[(size_t)r * N + j] = J[(size_t)r][(size_t)j];
    int rank = 0;
    QRfactor(ctx, N, M, b.jacDense, b.qr.qrQ, N, 1e-12, b.qr.qrJpvt, b.qr.qrInvPerm, b.qr.qrTau,
             &rank, b.qr.qrWork, b.qr.qrLwork);
    b.qrRank = rank;
  } else {
    barrierAUGinit(ctx);
    barrierAUGformAndFactor(ctx);
  }
}

// Lays out the problem with the given x-part gradient and returns the stop test's estimate.
Vec estimate(VPR_context *ctx, const Problem &p, const Vec &grad) {
  BarrierData &b = ctx->ps.bar;
  layOut(ctx, p);
  b.barMu = 1e-12;
  b.tauBoundary = 0.995;
  vpr_malloc_int(ctx, &b.rowSide, (uint64_t)b.barNumRows);
  for (int i = 0; i < b.barNumRows; i++) b.rowSide[i] = 0;
  for (int k = 0; k < b.numBndRows; k++) b.rowSide[b.numConRows + k] = p.bounds[k].lower ? 0 : 1;
  vpr_malloc_double(ctx, &b.gradPhi, (uint64_t)b.numPrimal);
  for (int j = 0; j < b.numPrimal; j++) b.gradPhi[j] = j < p.n ? grad[j] : -b.barMu;
  vpr_malloc_double(ctx, &b.stop.lambdaLsqStop, (uint64_t)b.barNumRows);
  vpr_malloc_double(ctx, &b.stop.rowWork, (uint64_t)b.barNumRows);
  factor(ctx, p);
  barrierStopLsqMultipliers(ctx);
  return Vec(b.stop.lambdaLsqStop, b.stop.lambdaLsqStop + b.barNumRows);
}

class StopLsq : public ::testing::TestWithParam<int> {};

TEST_P(StopLsq, EqualsTheKnownMultipliersOfHS071) {
  double residual = 0.0;
  const Vec ref = referenceMultipliers(&residual);
  ASSERT_LE(residual, 1e-7) << "the stated optimum is not a KKT point";
  // The reference itself: the classical values of this problem (sphere row 0.161469 with the
  // sign of grad f = y grad c, product row 0.552294, bound 1.087871).
  EXPECT_NEAR(ref[0], -0.161469, 1e-5);
  EXPECT_NEAR(ref[1], 0.552294, 1e-5);
  EXPECT_NEAR(ref[2], 1.087871, 1e-5);

  Context cx;
  VPR_context *ctx = cx.get();
  Vec y;
  ASSERT_EQ(guarded(ctx, [&] { y = estimate(ctx, hs071AtOptimum(GetParam()), gradF(kX)); }), 0);
  ASSERT_EQ(y.size(), 10u);
  EXPECT_NEAR(y[0], ref[0], 1e-7) << "equality row";
  EXPECT_NEAR(y[1], ref[1], 1e-7) << "inequality row";
  EXPECT_NEAR(y[2], ref[2], 1e-7) << "lower bound of x0";
  for (int i = 3; i < 10; i++) EXPECT_NEAR(y[i], 0.0, 1e-7) << "inactive bound row " << i;
}

// A gradient that asks for a negative multiplier on the active inequality: the estimate is
// blended from the primal estimates mu / s toward it and stops where that entry reaches 0; the
// other slack rows stay nonnegative and the equality row is not touched by the blend.
TEST_P(StopLsq, ClearlyNegativeEstimatesAreBlendedFromThePrimalEstimates) {
  Context cx;
  VPR_context *ctx = cx.get();
  const Vec q = gradProduct(kX), a = gradSphere(kX);
  // grad = 0.5 grad c_sphere - 2 grad c_product: exact multipliers (0.5, -2, 0, ...).
  Vec g(4);
  for (int j = 0; j < 4; j++) g[j] = 0.5 * a[j] - 2.0 * q[j];
  Vec y;
  ASSERT_EQ(guarded(ctx, [&] { y = estimate(ctx, hs071AtOptimum(GetParam()), g); }), 0);
  EXPECT_NEAR(y[0], 0.5, 1e-7);
  EXPECT_NEAR(y[1], 0.0, 1e-12);
  for (int i = 1; i < 10; i++) EXPECT_GE(y[i], 0.0) << "slack row " << i;
  // Inactive bound rows: blended between mu / s (tiny) and about 0.
  for (int i = 3; i < 10; i++) EXPECT_LE(y[i], 1e-6) << "slack row " << i;
}

INSTANTIATE_TEST_SUITE_P(Solvers, StopLsq, ::testing::Values(LINSOLVER_MKLPARDISO, LINSOLVER_QR),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return std::string(i.param == LINSOLVER_QR ? "qr" : "pardiso");
                         });

}  // namespace
