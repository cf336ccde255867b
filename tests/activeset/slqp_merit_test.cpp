// The l1 merit function of the row form: actual and predicted reduction, directional
// derivative, model values, accepted-step bookkeeping and the penalty update with its cap.
//
// HS071 at x = (1, 5, 5, 1): row 0 is the equality (r0 = 52 - 40 = 12, gradient 2x =
// (2, 10, 10, 2)), row 1 the product >= 25 (r1 = 0, gradient (25, 5, 5, 25)); g = (12, 1, 2, 11).
#include <cmath>
#include <vector>

#include "as_fixture.h"

using namespace as_test;
using barrier_test::hs071;

namespace {

constexpr double kEps = 2.220446049250313e-16;

struct MeritScene : Scene {
  explicit MeritScene(double h00 = 0.0) : Scene(hs071(), {1, 5, 5, 1}) {
    TransformData &t = ctx()->tr;
    if (h00 != 0.0) {  // stored matrix H = h00 e0 e0^T
      t.nnzHInternal = 1;
      vpr_malloc_double(ctx(), &t.hessInternal, 1);
      vpr_malloc_int(ctx(), &t.hessIndexRowsInternal, 1);
      vpr_malloc_int(ctx(), &t.hessIndexColsInternal, 1);
      t.hessInternal[0] = h00;
    }
    EXPECT_EQ(slqpInitialize(ctx(), 0), 1);
  }
  double pred(const std::vector<double> &d, double nu) {
    TransformData &t = ctx()->tr;
    ActiveSetData &a = as();
    double p = 0;
    std::vector<double> Hd(4), rl(2);
    EXPECT_EQ(slqpMeritPred(ctx(), 4, 2, t.nnzHInternal, a.slqpNnzA, a.lpNnz, nu, d.data(),
                            a.slqpGrad, t.hessInternal, t.hessIndexRowsInternal, nullptr,
                            t.hessIndexColsInternal, a.slqpJac, a.slqpJacRow, a.slqpJacCol,
                            a.slqpC, 1, 1, &p, Hd.data(), rl.data()),
              0);
    return p;
  }
};

TEST(SlqpMerit, ActualReductionTable) {
  struct Row {
    double nu, f, fTrial;
    std::vector<double> r, rTrial;
    double ared;
  };
  const std::vector<Row> rows = {
      {10, 5, 4, {12, 0}, {11, -1}, 1.0},       // violation unchanged in sum
      {10, 5, 4, {12, 0}, {-13, 0.5}, -9.0},    // |r_eq| grows by 1
      {1, 0, 0, {0, -2}, {0, 3}, 2.0},          // inequality repaired
      {1e3, 1, 2, {-1, 4}, {0.5, 1}, 499.0},    // equality halved, objective worse
  };
  for (const Row &w : rows)
    EXPECT_DOUBLE_EQ(slqpMeritAred(w.nu, w.f, w.fTrial, 1, 1, w.r.data(), w.rTrial.data()),
                     w.ared);
  // No rows: the objective decrease alone.
  EXPECT_EQ(slqpMeritAred(7, 3, 1, 0, 0, nullptr, nullptr), 2.0);
}

TEST(SlqpMerit, PredictedReductionTable) {
  MeritScene s;
  // d = -0.1 e0: A d = (-0.2, -2.5), t = (11.8, -2.5); T = 12 - 14.3 = -2.3; -g'd = 1.2.
  EXPECT_DOUBLE_EQ(s.pred({-0.1, 0, 0, 0}, 10), 1.2);  // no credit for the worse violation
  s.as().lpSkip = 1;
  EXPECT_DOUBLE_EQ(s.pred({-0.1, 0, 0, 0}, 10), 10 * -2.3 + 1.2);
  s.as().lpSkip = 0;
  // d = -0.1 e1: A d = (-1, -0.5): T = 12 - 11.5 = 0.5; -g'd = 0.1.
  EXPECT_DOUBLE_EQ(s.pred({0, -0.1, 0, 0}, 10), 5.1);
  // A step that only increases the model: pred is 2^-52, never below.
  EXPECT_EQ(s.pred({0.1, 0, 0, 0}, 0.0), kEps);
  // With curvature H00 = 4: -(g'd + 0.5 d'Hd) = 1.2 - 0.02.
  MeritScene h(4.0);
  EXPECT_DOUBLE_EQ(h.pred({-0.1, 0, 0, 0}, 10), 1.18);
}

TEST(SlqpMerit, ModelValuesAndDirectionalDerivative) {
  MeritScene s(4.0);
  ActiveSetData &a = s.as();
  TransformData &t = s.ctx()->tr;
  std::vector<double> p = {-0.1, 0, 0, 0}, Hp(4), rl(2);
  double lin = 0, quad = 0, vlin = 0;
  ASSERT_EQ(quadl1(s.ctx(), 4, 2, a.slqpNnzA, a.lpNnz, t.nnzHInternal, 10, p.data(), a.slqpGrad,
                   t.hessInternal, t.hessIndexRowsInternal, nullptr, t.hessIndexColsInternal,
                   a.slqpJac, a.slqpJacRow, a.slqpJacCol, a.slqpC, &lin, &quad, 1, 1, Hp.data(),
                   rl.data(), &vlin),
            0);
  EXPECT_DOUBLE_EQ(vlin, 11.8 + 2.5);
  EXPECT_DOUBLE_EQ(lin, 10 * 14.3 - 1.2);
  EXPECT_DOUBLE_EQ(quad, lin + 0.5 * 0.04);
  EXPECT_DOUBLE_EQ(rl[0], 11.8);
  EXPECT_DOUBLE_EQ(rl[1], -2.5);
  // Directional derivative: r0 > 0 takes +Ap, the inequality at r1 = 0 takes max(0, -Ap).
  std::vector<double> w(2);
  std::vector<double> e0 = {1, 0, 0, 0}, m0 = {-1, 0, 0, 0};
  EXPECT_DOUBLE_EQ(meritDirectDeriv(s.ctx(), e0.data(), w.data(), 10), 12 + 10 * 2);
  EXPECT_DOUBLE_EQ(meritDirectDeriv(s.ctx(), m0.data(), w.data(), 10), -12 + 10 * (-2 + 25));
  EXPECT_DOUBLE_EQ(w[1], -25.0);  // w = A p
  a.slqpC[0] = 0.0;  // an equality at zero takes |Ap|
  EXPECT_DOUBLE_EQ(meritDirectDeriv(s.ctx(), m0.data(), w.data(), 10), -12 + 10 * (2 + 25));
  a.slqpC[1] = -1.0;  // a violated inequality takes -Ap
  EXPECT_DOUBLE_EQ(meritDirectDeriv(s.ctx(), e0.data(), w.data(), 1), 12 + 2 - 25);
  a.slqpC[1] = 1.0;  // a satisfied one nothing
  EXPECT_DOUBLE_EQ(meritDirectDeriv(s.ctx(), e0.data(), w.data(), 1), 12 + 2);
}

TEST(SlqpMerit, PenaltyRaiseIsCappedAtPenaltyMax) {
  MeritScene s;
  VPR_context *ctx = s.ctx();
  ActiveSetData &a = s.as();
  const std::vector<std::pair<double, double>> raises = {
      {10, 100}, {1e19, 1e20}, {1e20, 1e20}, {5e19, 1e20}};
  for (auto [from, to] : raises) {
    ctx->penaltyParam = from;
    a.penaltyRaiseRequest = 1;
    a.penaltyLowerCount = 4;
    EXPECT_EQ(penaltyUpdate(ctx), 1);
    EXPECT_EQ(ctx->penaltyParam, to) << from;
    EXPECT_EQ(a.penaltyLowerCount, 0);
  }
  // Twice in a row from 1e19: 1e20, then it stays.
  ctx->penaltyParam = 1e19;
  a.penaltyRaiseRequest = 1;
  penaltyUpdate(ctx);
  a.penaltyRaiseRequest = 1;
  penaltyUpdate(ctx);
  EXPECT_EQ(ctx->penaltyParam, 1e20);
  a.penaltyRaiseRequest = 0;
  a.penaltyLowerCount = 2;
  EXPECT_EQ(penaltyUpdate(ctx), 0);
}

// Lowering: five accepted steps with nu > 100 (||lambda|| + 1e-8) set nu = 1.2 (||lambda|| +
// 1e-8), at most three times per solve; an accepted step at an infeasible point restarts the
// count.
TEST(SlqpMerit, PenaltyLoweringAfterFiveAcceptedSteps) {
  MeritScene s;
  VPR_context *ctx = s.ctx();
  ActiveSetData &a = s.as();
  ctx->isFeasibleNow = 1;
  a.normLambda = 0.5;
  ctx->penaltyParam = 1000;
  int lowers = 0;
  for (int round = 0; round < 5; round++) {
    for (int k = 0; k < 5; k++) {
      a.penaltyAtIterStart = ctx->penaltyParam;
      ctx->penaltyParam = std::max(ctx->penaltyParam, 1000.0);  // above the threshold again
      a.penaltyAtIterStart = ctx->penaltyParam;
      slqpStepAccept(ctx);
      if (k < 4) {
        EXPECT_EQ(penaltyUpdate(ctx), 0);
      }
    }
    if (penaltyUpdate(ctx)) {
      lowers++;
      EXPECT_DOUBLE_EQ(ctx->penaltyParam, 1.2 * (0.5 + 1e-8));
    }
  }
  EXPECT_EQ(lowers, 3);
  EXPECT_EQ(a.numPenaltyLowers, 3);
  // The lowered value may exceed the current nu.
  a.numPenaltyLowers = 0;
  a.normLambda = 1e6;
  ctx->penaltyParam = 10;
  a.penaltyLowerCount = 5;
  EXPECT_EQ(penaltyUpdate(ctx), 1);
  EXPECT_DOUBLE_EQ(ctx->penaltyParam, 1.2 * (1e6 + 1e-8));
  // Infeasible accepted point: the count starts again.
  ctx->isFeasibleNow = 0;
  a.stepAccepted = 1;
  a.penaltyLowerCount = 5;
  EXPECT_EQ(penaltyUpdate(ctx), 0);
  EXPECT_EQ(a.penaltyLowerCount, 0);
}

TEST(SlqpMerit, AcceptedStepBookkeeping) {
  MeritScene s;
  VPR_context *ctx = s.ctx();
  ActiveSetData &a = s.as();
  for (int j = 0; j < 4; j++) {
    a.xTrial[j] = 2.0;
    a.slqpStep[j] = 1.0;
    a.dSOC[j] = j == 3 ? -3.0 : 0.0;
  }
  a.cTrial[0] = 0.5;
  a.cTrial[1] = -0.25;
  a.slqpObjTrial = 7.0;
  a.feasErrTrial = 0.75;
  a.stepType = 3;
  a.useQPStep = 1;
  a.stepAccepted = 0;
  a.trialReady = 1;
  ctx->penaltyParam = 50;
  a.penaltyAtIterStart = 10;  // raised in this iteration
  a.penaltyRaiseRequest = 1;
  a.penaltyLowerCount = 3;
  slqpStepAccept(ctx);
  EXPECT_EQ(a.slqpX[3], 2.0);
  EXPECT_EQ(a.slqpC[1], -0.25);
  EXPECT_EQ(a.slqpObj, 7.0);
  EXPECT_EQ(a.objValue, 7.0);
  EXPECT_EQ(a.feasErr1, 0.75);
  EXPECT_DOUBLE_EQ(a.normX, 4.0);
  EXPECT_EQ(a.penaltyRaiseRequest, 0);
  EXPECT_EQ(a.penaltyLowerCount, 1);  // reset by the raise, then counted (50 > 100 * 1e-8)
  EXPECT_EQ(a.slqpStep[3], -2.0);     // the correction joins the step
  EXPECT_DOUBLE_EQ(a.normStep, std::sqrt(7.0));
  EXPECT_EQ(a.normStepInf, 2.0);
  EXPECT_EQ(a.lsAlphaMode, 2);
  EXPECT_EQ(a.stepAccepted, 1);
  EXPECT_EQ(a.trialReady, 0);
}

}  // namespace
