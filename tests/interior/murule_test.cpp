// Barrier parameter rules: start values, monotone and adaptive updates, lower limits, tau and
// the average complementarity, on small hand-built barrier states.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "context/context.h"
#include "interior/barrier.h"
#include "interior/murule.h"

namespace {

int quiet(const char *, void *) { return 0; }

class MuTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx = VPR_new_puts(quiet, nullptr); }
  void TearDown() override {
    ctx->ps.bar.xBar = ctx->ps.bar.lambdaBar = nullptr;
    VPR_free(&ctx);
  }
  // One inequality row and one bound row, x part of one variable; rows: ineq 0, bound 1.
  void twoSlacks(std::vector<double> s, std::vector<double> l) {
    BarrierData &b = ctx->ps.bar;
    b.numX = 1, b.numEqRows = 0, b.numIneqRows = 1, b.numBndRows = 1, b.numFixedRows = 0;
    b.numConRows = 1, b.barNumRows = 2, b.numSlacks = 2, b.numPrimal = 3;
    x = {0.0, s[0], s[1]};
    lambda = std::move(l);
    b.xBar = x.data(), b.lambdaBar = lambda.data();
  }
  VPR_context *ctx = nullptr;
  std::vector<double> x, lambda;
};

TEST_F(MuTest, StartValues) {
  double mu, prev, tol;
  initmutol(ctx, 0, &mu, 0.1, &prev, &tol, 1e-6, 1e-5);
  EXPECT_EQ(mu, 0.0);
  EXPECT_EQ(tol, 1e-6);
  EXPECT_EQ(prev, 0.0);
  initmutol(ctx, 3, &mu, 0.1, &prev, &tol, 1e-6, 1e-5);
  EXPECT_EQ(mu, 0.1);
  EXPECT_EQ(tol, 0.1);
  EXPECT_EQ(prev, 0.1);
  EXPECT_DOUBLE_EQ(ctx->ps.bar.muSt.muPow04, std::pow(0.1, 0.4));
  // Leaving restoration starts from the mu at which it was entered.
  ctx->ps.barrierRestart = 1;
  ctx->ps.bar.barrierMode = BAR_MODE_LEAVE_RESTORATION;
  ctx->ps.bar.muSt.muAtRestoration = 0.003;
  initmutol(ctx, 3, &mu, 0.1, &prev, &tol, 1e-6, 1e-5);
  EXPECT_EQ(mu, 0.003);
}

TEST_F(MuTest, LowerLimitFollowsTheResiduals) {
  ctx->barMuruleInUse = 2;
  BarrierData &b = ctx->ps.bar;
  b.muSt.dualInfeas = 1e-5, b.maxConViol = 0.0;
  EXPECT_DOUBLE_EQ(enforceMinMu(ctx, 0.0), 1e-11);
  b.muSt.dualInfeas = 0.5;
  EXPECT_DOUBLE_EQ(enforceMinMu(ctx, 0.0), 1e-8);
  EXPECT_DOUBLE_EQ(enforceMinMu(ctx, 0.2), 0.2);
  ctx->barMuruleInUse = 1;  // monotone: plain floor
  EXPECT_DOUBLE_EQ(enforceMinMu(ctx, 0.0), 3e-16);
}

TEST_F(MuTest, FractionToTheBoundary) {
  EXPECT_DOUBLE_EQ(barrierUpdateRho(ctx, 0.005), 0.995);
  ctx->ps.bar.muSt.kktErrAbs = 0.01;
  EXPECT_DOUBLE_EQ(barrierUpdateRho(ctx, 1e-9), 0.995);
  ctx->ps.bar.muSt.kktErrAbs = 1e-4;
  EXPECT_DOUBLE_EQ(barrierUpdateRho(ctx, 1e-6), 1.0 - 1e-4);
}

TEST_F(MuTest, AverageComplementarityPairsEachSlackWithItsRow) {
  twoSlacks({2.0, 0.5}, {3.0, -1.0});
  double m, mx, a;
  double g = getDualityGap(ctx, x.data(), lambda.data(), 1, &m, &mx, &a);
  EXPECT_DOUBLE_EQ(g, 6.0);  // 3 * 2 + max(-1, 0) * 0.5
  EXPECT_DOUBLE_EQ(m, 0.0);
  EXPECT_DOUBLE_EQ(mx, 6.0);
  EXPECT_DOUBLE_EQ(a, 3.0);
  // Flag 0 caps each product by its slack.
  g = getDualityGap(ctx, x.data(), lambda.data(), 0, &m, &mx, &a);
  EXPECT_DOUBLE_EQ(g, 2.0);
}

TEST_F(MuTest, MonotoneRuleDividesBy100Or5) {
  twoSlacks({1, 1}, {1, 1});
  ctx->barMuruleInUse = 1;
  BarrierData &b = ctx->ps.bar;
  b.barMu = 0.1, b.subIterCount = 2;
  updatemutol(ctx);
  EXPECT_DOUBLE_EQ(b.barMu, 0.001);
  EXPECT_EQ(b.muSt.muFastDecrease, 1);
  EXPECT_DOUBLE_EQ(b.muSt.muPrev, 0.1);
  b.subIterCount = 3;
  updatemutol(ctx);
  EXPECT_DOUBLE_EQ(b.barMu, 0.0002);
  EXPECT_EQ(b.muSt.muFastDecrease, 0);
  EXPECT_DOUBLE_EQ(b.muTol, 0.0002);
  EXPECT_DOUBLE_EQ(b.tauBoundary, 1.0 - 0.0002);  // kktErrAbs 0: tau = 1 - mu
}

TEST_F(MuTest, AdaptiveRuleAtPerfectCentralityFallsToTheClamp) {
  // Equal products: xi = 1, sigma = 0, mu clamped to max(3e-16, min(1e-8 muPrev, muPrev^2)).
  twoSlacks({1.0, 2.0}, {0.02, 0.01});
  ctx->barMuruleInUse = 2;
  BarrierData &b = ctx->ps.bar;
  b.muSt.dualInfeas = 1e-3;  // enforceMinMu limit 1e-9
  double mu = -1;
  adaptivemu(ctx, x.data(), lambda.data(), &mu, 0.01);
  EXPECT_DOUBLE_EQ(mu, std::max(1e-10, 1e-9));
  // A lopsided point: xi = 0.01 / 0.02 ... min 0.01, average 0.015: sigma from the formula.
  lambda = {0.02, 0.005};
  adaptivemu(ctx, x.data(), lambda.data(), &mu, 0.01);
  const double xi = 0.01 / 0.015;
  const double sigma = 0.1 * std::pow(std::min(0.05 * (1 - xi) / xi, 2.0), 3);
  EXPECT_DOUBLE_EQ(mu, std::max(sigma * 0.015, 1e-10));
}

// With complementarity pairs a quasi-Newton Hessian takes the plain floor 3e-16; with exact
// Hessians (or without pairs) the limit follows the residuals.
TEST_F(MuTest, QuasiNewtonWithComplementarityTakesThePlainFloor) {
  ctx->barMuruleInUse = 2;
  BarrierData &b = ctx->ps.bar;
  b.muSt.dualInfeas = 1e-5, b.maxConViol = 0.0;
  for (int hessopt : {1, 2, 3, 6}) {
    ctx->opt.hessopt = hessopt;
    ctx->tr.numCompConsInternal = 0;
    EXPECT_DOUBLE_EQ(enforceMinMu(ctx, 0.0), 1e-11) << "hessopt " << hessopt;
    ctx->tr.numCompConsInternal = 2;
    EXPECT_DOUBLE_EQ(enforceMinMu(ctx, 0.0), hessopt == 1 ? 1e-11 : 3e-16) << "hessopt " << hessopt;
  }
  ctx->tr.numCompConsInternal = 0;
}

}  // namespace
