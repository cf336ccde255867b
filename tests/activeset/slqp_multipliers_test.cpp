// Multiplier estimates: least-squares multipliers of the working set with every linear solver
// (HS071 at its optimum against the known multipliers and an independent dense fit), the sign
// clipping, and the transform to the internal form with violated rows and the LP estimate.
#include <cmath>
#include <vector>

#include "activeset/slqp_linsys.h"
#include "activeset/slqp_multipliers.h"
#include "activeset/slqp_workingset.h"
#include "as_fixture.h"

using namespace as_test;
using barrier_test::hs071;
using barrier_test::INF;
using barrier_test::mixed;

namespace {

void formFactor(VPR_context *ctx) {
  ActiveSetData &a = ctx->ps.as;
  a.augOrderAS = ctx->tr.nInternal + a.wsSize;
  slqpAUGform(ctx, 0, ctx->tr.nInternal, a.slqpNumRows, a.wsSize, &a.augNnzAS, a.augMaxNnzAS,
              a.augValAS, a.augRowAS, a.augColAS, a.wsNnz, a.wsJac, a.wsJacRow, a.wsJacCol);
  slqpAUGfactor(ctx, 0);
}

// HS071 at its optimum: the product constraint and the sum of squares are active and x0 sits
// at its lower bound. The multipliers in the internal form are those of the interior-point
// solution (grad f + sum lambda_i grad c_i + lambda_bounds = 0): -0.552294 for the product,
// 0.161469 for the sum of squares and -1.087871 for the lower bound of x0.
TEST(SlqpMultipliers, Hs071AtTheOptimumWithEverySolver) {
  const std::vector<double> xs = {1.0, 4.742999643, 3.821149978, 1.379408293};
  for (int kind : {LINSOLVER_MA27, LINSOLVER_MA57, LINSOLVER_MKLPARDISO, LINSOLVER_QR}) {
    SCOPED_TRACE(kind);
    Scene s(hs071(), xs);
    s.ctx()->linsolverInUse = kind;
    ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
    ActiveSetData &a = s.as();
    // Rows: 0 the equality (sum of squares - 40), 1 the product - 25.
    std::fill(a.wsConStatus, a.wsConStatus + 2, 0);
    std::fill(a.wsVarStatus, a.wsVarStatus + 4, 0);
    a.wsConStatus[0] = 1;
    a.wsConStatus[1] = 2;
    a.wsVarStatus[0] = -1;
    a.wsNumEq = a.wsNumIneq = 1;
    a.wsSize = 3;
    updateAwork(s.ctx());
    formFactor(s.ctx());
    computeLambdaAS(s.ctx(), 1e-6, a.slqpGrad, a.slqpLambda, &a.normLambda);
    // Independent fit: the normal equations of A_W^T y = g solved by hand (3 x 3).
    std::vector<double> A(3 * 4, 0.0), g(a.slqpGrad, a.slqpGrad + 4);
    for (long long k = 0; k < a.wsNnz; k++) A[(a.wsJacRow[k] - 1) * 4 + a.wsJacCol[k] - 1] = a.wsJac[k];
    double M[3][4];
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        M[i][j] = 0;
        for (int k = 0; k < 4; k++) M[i][j] += A[i * 4 + k] * A[j * 4 + k];
      }
      M[i][3] = 0;
      for (int k = 0; k < 4; k++) M[i][3] += A[i * 4 + k] * g[k];
    }
    for (int c = 0; c < 3; c++)
      for (int r = c + 1; r < 3; r++) {
        const double f = M[r][c] / M[c][c];
        for (int k = c; k < 4; k++) M[r][k] -= f * M[c][k];
      }
    double y[3];
    for (int c = 2; c >= 0; c--) {
      y[c] = M[c][3];
      for (int k = c + 1; k < 3; k++) y[c] -= M[c][k] * y[k];
      y[c] /= M[c][c];
    }
    EXPECT_NEAR(a.slqpLambda[0], y[0], 1e-10);
    EXPECT_NEAR(a.slqpLambda[1], y[1], 1e-10);
    EXPECT_NEAR(a.slqpLambda[2 + 0], y[2], 1e-10);
    for (int j = 1; j < 4; j++) EXPECT_EQ(a.slqpLambda[2 + j], 0.0);
    EXPECT_EQ(a.normLambda, std::max({std::fabs(a.slqpLambda[0]), std::fabs(a.slqpLambda[1]),
                                      std::fabs(a.slqpLambda[2])}));
    std::fill(a.violSet, a.violSet + 2, 0);
    std::vector<double> out(6), pre(6), alt(6);
    slqpLambdaTransformToPre(s.ctx(), 10.0, a.slqpX, a.slqpLambda, out.data(), pre.data(),
                             alt.data());
    EXPECT_NEAR(out[0], -0.552294, 2e-6);
    EXPECT_NEAR(out[1], 0.161469, 2e-6);
    EXPECT_NEAR(out[2], -1.087871, 2e-6);
    EXPECT_EQ(out[3], 0.0);
    EXPECT_EQ(out[4], 0.0);
    EXPECT_EQ(out[5], 0.0);
  }
}

// c0: x0 >= 0; x1 in [0, 1]; x2 fixed at 1; working set: row 0, the lower bounds of x1 and x2
// (A_W = identity), so the multipliers are g itself before clipping.
TEST(SlqpMultipliers, ClippingWithOpttol) {
  TestProblem p;
  p.n = 3;
  p.m = 1;
  p.xLo = {-INF, 0, 1};
  p.xUp = {INF, 1, 1};
  p.xKind = {0, 3, 4};
  p.cLo = {0};
  p.cUp = {INF};
  p.cKind = {1};
  p.jCon = {0};
  p.jVar = {0};
  p.f = [](const double *) { return 0.0; };
  p.grad = [](const double *, double *g) { g[0] = g[1] = g[2] = 0; };
  p.cons = [](const double *x, double *c) { c[0] = x[0]; };
  p.jac = [](const double *, double *v) { v[0] = 1; };
  Scene s(p, {0, 0, 1});
  s.ctx()->linsolverInUse = LINSOLVER_MA27;
  ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
  ActiveSetData &a = s.as();
  a.wsConStatus[0] = 1;
  a.wsVarStatus[0] = 0;
  a.wsVarStatus[1] = -1;
  a.wsVarStatus[2] = -2;
  a.wsNumEq = 0;
  a.wsNumIneq = 1;
  a.wsSize = 3;
  updateAwork(s.ctx());
  formFactor(s.ctx());
  const double tol = 1e-6;
  struct Row {
    double g0, g1, g2;
    double l0, l1, l2;
  } table[] = {
      {-tol, -tol, -5.0, -tol, -tol, -5.0},                 // exactly -opttol survives
      {-tol * (1 + 1e-6), -2 * tol, -5.0, 0.0, 0.0, -5.0},  // just below: 0; fixed keeps its sign
      {3.0, 0.5, 2.0, 3.0, 0.5, 2.0},
  };
  for (const Row &r : table) {
    const double g[3] = {r.g0, r.g1, r.g2};
    std::vector<double> lam(4, 7.0);
    double norm = -1;
    computeLambdaAS(s.ctx(), tol, g, lam.data(), &norm);
    EXPECT_EQ(lam[0], r.l0);
    EXPECT_EQ(lam[1], 0.0);  // x0 has no bound in the working set
    EXPECT_EQ(lam[2], r.l1);
    EXPECT_EQ(lam[3], r.l2);
    EXPECT_EQ(norm, std::max({std::fabs(r.l0), std::fabs(r.l1), std::fabs(r.l2)}));
  }
  // An empty working set leaves every multiplier 0 (the solve still runs on order n).
  a.wsSize = 0;
  a.wsConStatus[0] = 0;
  a.wsVarStatus[1] = a.wsVarStatus[2] = 0;
  updateAwork(s.ctx());
  formFactor(s.ctx());
  std::vector<double> lam(4, 7.0);
  double norm = -1;
  const double g[3] = {1, 2, 3};
  computeLambdaAS(s.ctx(), tol, g, lam.data(), &norm);
  EXPECT_EQ(lam, std::vector<double>(4, 0.0));
  EXPECT_EQ(norm, 0.0);
}

// mixed(): c0 equality (row 0), c1 lower only (row 1), c2 upper only (row 2), c3 ranged
// (rows 3, 4), c4 without finite bounds; the pair gives row 5. Variables of kinds 0 .. 4.
TEST(SlqpMultipliers, TransformTable) {
  Scene s(mixed(), {0.5, 1, 2, 0.5, 2}, 3, {0, 0, 0, 0, 0}, {1}, {2});
  ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
  ActiveSetData &a = s.as();
  s.ctx()->opt.debug = 1;
  s.ctx()->opt.outlev = 1;
  const std::vector<double> rowLam = {0.3, 0.7, 0.2, 0.4, 0.9, 0.1, 0.0, 1.5, 2.5, 3.5, -4.5};
  const double p[6] = {1, 2, -3, 4, 6, 0};
  const double z[5] = {5, 2, 3, -7, 8};
  std::copy(p, p + 6, a.lpRowDuals);
  std::copy(z, z + 5, a.lpReducedCosts);
  const int ws[5] = {0, -1, 1, 0, -2};
  std::copy(ws, ws + 5, a.wsVarStatus);
  std::fill(a.violSet, a.violSet + 6, 0);
  std::vector<double> out(10, 99), pre(10, 99), alt(10, 99);
  s.L.log.clear();
  slqpLambdaTransformToPre(s.ctx(), 10.0, a.slqpX, rowLam.data(), out.data(), pre.data(),
                           alt.data());
  EXPECT_EQ(out, (std::vector<double>{-0.3, -0.7, 0.2, 0.5, 0.0, 0.0, -1.5, 2.5, 0.0, 4.5}));
  EXPECT_EQ(pre, (std::vector<double>{-0.3, -0.7, 0.2, 0.5, 99, 0.0, -1.5, 2.5, 0.0, 4.5}));
  EXPECT_EQ(alt, (std::vector<double>{-1, -2, 0, 2, 99, 0.0, -2, 0, 0, -8}));
  EXPECT_EQ(s.L.log, "Bad value for conType\n");
  // Violated rows take the penalty parameter.
  const int viol[6] = {-1, 1, 1, 1, 0, 0};
  std::copy(viol, viol + 6, a.violSet);
  slqpLambdaTransformToPre(s.ctx(), 10.0, a.slqpX, rowLam.data(), out.data(), pre.data(),
                           alt.data());
  EXPECT_EQ(std::vector<double>(out.begin(), out.begin() + 4),
            (std::vector<double>{-10, -10, 10, -10}));
  EXPECT_EQ(pre[3], 0.5);
  a.violSet[0] = 1;
  a.violSet[3] = 0;
  a.violSet[4] = 1;  // above the range
  slqpLambdaTransformToPre(s.ctx(), 10.0, a.slqpX, rowLam.data(), out.data(), pre.data(),
                           alt.data());
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[3], 10);
  // A free-variable estimate of a ranged variable nearer its upper bound uses the upper rule.
  std::vector<double> x(a.slqpX, a.slqpX + 5);
  x[3] = 1.9;
  slqpLambdaTransformToPre(s.ctx(), 10.0, x.data(), rowLam.data(), out.data(), pre.data(),
                           alt.data());
  EXPECT_EQ(alt[5 + 3], 7);  // upper only: z = -7 <= 0 gives -z
}

}  // namespace
