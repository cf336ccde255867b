// Merit function of the barrier methods: barrier objective and gradient, predicted and actual
// reductions, penalty updates under the single and the flexible rule, and the ratio test.
// Expected values are derived by hand from the definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "context/context.h"
#include "interior/barrier.h"
#include "interior/merit.h"

namespace {

constexpr double kEps52 = 2.220446049250313e-16;

int quiet(const char *, void *) { return 0; }

// A context whose barrier state points into vectors owned by the fixture; the pointers are
// cleared again before the context is released.
class MeritTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = VPR_new_puts(quiet, nullptr);
    ASSERT_NE(ctx, nullptr);
    ctx->barPenaltyruleInUse = 1;
  }
  void TearDown() override {
    BarrierData &b = ctx->ps.bar;
    b.xBar = b.xBarTrial = b.gradPhi = b.stepX = b.cBar = b.cBarTrial = nullptr;
    b.mer.hessStep = nullptr;
    ctx->tr.objGradInternal = nullptr;
    ctx->tr.xLoInternal = ctx->tr.xUpInternal = nullptr;
    ctx->tr.cInternal = ctx->tr.cLoInternal = ctx->tr.cUpInternal = nullptr;
    ctx->tr.nInternal = ctx->tr.mInternal = 0;
    VPR_free(&ctx);
  }
  // A step of numPrimal entries with gradient g, step d and W d = h, and rows c.
  void setStep(std::vector<double> g, std::vector<double> d, std::vector<double> h,
               std::vector<double> c) {
    grad = std::move(g), step = std::move(d), hstep = std::move(h), rows = std::move(c);
    BarrierData &b = ctx->ps.bar;
    b.numPrimal = (int)grad.size();
    b.barNumRows = (int)rows.size();
    b.gradPhi = grad.data(), b.stepX = step.data(), b.mer.hessStep = hstep.data();
    b.cBar = rows.data();
    b.lsAlpha = 1.0;
    b.mer.alphaPrimal = 1.0;
  }
  VPR_context *ctx = nullptr;
  std::vector<double> grad, step, hstep, rows;
};

TEST_F(MeritTest, BarrierObjectiveAndGradient) {
  // n = 2, one inequality slack and one bound slack: x = (x0, x1, s_ineq, s_bnd).
  std::vector<double> objGrad = {1, 2}, x = {0.3, -0.7, 2.0, 0.25}, g(4);
  ctx->tr.nInternal = 2;
  ctx->tr.objGradInternal = objGrad.data();
  BarrierData &b = ctx->ps.bar;
  b.numBndRows = 1;
  double objPart = 0, phi = 0;
  barrierUpdateFG(ctx, 2, 4, 2, 1, 0.1, 3.0, &objPart, &phi, g.data(), x.data());
  EXPECT_DOUBLE_EQ(objPart, 3.0);
  EXPECT_NEAR(phi, 3.0 - 0.1 * std::log(2.0) - 0.1 * std::log(0.25), 1e-15);
  EXPECT_EQ(g, (std::vector<double>{1, 2, -0.1, -0.1}));

  // Penalty-barrier mode scales the objective part; a non-positive slack adds no log term.
  b.penaltyBarrierMode = 1, b.objScalePen = 0.5;
  x[3] = 0.0;
  barrierUpdateFG(ctx, 2, 4, 2, 1, 0.1, 3.0, &objPart, &phi, g.data(), x.data());
  EXPECT_DOUBLE_EQ(objPart, 1.5);
  EXPECT_NEAR(phi, 1.5 - 0.1 * std::log(2.0), 1e-15);
  EXPECT_EQ(g, (std::vector<double>{0.5, 1, -0.1, -0.1}));

  // Feasibility phase outside restoration: no objective at all, only the barrier terms.
  b.inFeasibilityMode = 1, b.barrierMode = BAR_MODE_MAIN;
  barrierUpdateFG(ctx, 2, 4, 2, 1, 0.1, 3.0, &objPart, &phi, g.data(), x.data());
  EXPECT_DOUBLE_EQ(objPart, 0.0);
  EXPECT_EQ(g, (std::vector<double>{0, 0, -0.1, -0.1}));
}

TEST_F(MeritTest, ElasticVariablesCarryThePenalty) {
  // n = 1 with one elastic variable (x part of 2), one bound slack for it.
  std::vector<double> objGrad = {4}, x = {1.0, 0.5, 0.5}, g(3);
  ctx->tr.nInternal = 1;
  ctx->tr.objGradInternal = objGrad.data();
  BarrierData &b = ctx->ps.bar;
  b.numElastic = 1, b.numBndRows = 1, b.elasticPenalty = 10.0;
  b.penaltyBarrierMode = 1, b.objScalePen = 1.0;
  double objPart, phi;
  barrierUpdateFG(ctx, 2, 3, 1, 0, 0.01, 2.0, &objPart, &phi, g.data(), x.data());
  EXPECT_DOUBLE_EQ(objPart, 2.0 + 10.0 * 0.5);
  EXPECT_NEAR(phi, 7.0 - 0.01 * std::log(0.5), 1e-15);
  EXPECT_EQ(g, (std::vector<double>{4, 10, -0.01}));
}

// objPred of the four model cases: e = g'd, q = d'Wd at lsAlpha 1.
TEST_F(MeritTest, ObjectiveModelCases) {
  struct Case {
    int direct;
    std::vector<double> g, d, h;
    double penalty, feasPred, expected;
  } cases[] = {
      // CG step: -0.5 q - e with e = -1, q = 4.
      {0, {1}, {-1}, {-4}, 10, 0, -0.5 * 4 + 1},
      // Direct, q >= 0 and e >= 2^-52: -e - min(0.5 q, 1000 e); e = 2, q = 8.
      {1, {1}, {2}, {4}, 10, 0, -2 - std::min(4.0, 2000.0)},
      // Direct, q >= 0, e < 2^-52: -e - min(0.5 q, max(0, nu 1000 feasPred / 1.5 - e)).
      {1, {1}, {-1}, {-3}, 0.001, 0.003, 1 - std::min(1.5, 0.001 * 1000 * 0.003 / 1.5 + 1)},
      // Direct, q < 0: -e.
      {1, {2}, {-1}, {5}, 10, 0, 2},
  };
  for (const Case &c : cases) {
    setStep(c.g, c.d, c.h, {});
    compute_objred(ctx, 1.0, c.penalty, 1.5, c.feasPred, 1, grad.data(), hstep.data(),
                   step.data(), c.direct);
    EXPECT_NEAR(ctx->ps.bar.mer.objPred, c.expected, 1e-14) << "direct " << c.direct;
    EXPECT_NEAR(ctx->ps.bar.mer.meritSlope, grad[0] * step[0], 1e-14);
  }
}

TEST_F(MeritTest, NoRowsPredictionIsNeverZero) {
  // e = 0 and q = 0: the prediction is 0, moved to -2^-52 (a value <= 0).
  setStep({0, 0}, {1, 1}, {0, 0}, {});
  ctx->ps.bar.lsBacktrackOn = 1;
  compute_nu_pred(ctx, 0);
  EXPECT_EQ(ctx->ps.bar.meritNu, 0.0);
  EXPECT_EQ(ctx->ps.bar.mer.barPredRed, -kEps52);
  EXPECT_EQ(ctx->ps.bar.lsBacktrackOn, 0);  // the prediction is negative
  // A tiny positive prediction becomes +2^-52 and keeps backtracking on.
  setStep({-1e-17}, {1}, {0}, {});
  ctx->ps.bar.lsBacktrackOn = 1;
  compute_nu_pred(ctx, 0);
  EXPECT_EQ(ctx->ps.bar.mer.barPredRed, kEps52);
  EXPECT_EQ(ctx->ps.bar.lsBacktrackOn, 1);
}

TEST_F(MeritTest, PenaltyFromTheRowDecrease) {
  // Direct step, one row with c = 3: feasPred = 3; e = -2, q = 2 gives objPred = 2 - 1 = 1;
  // nuTrial = -1.5 objPred / feasPred = -0.5. Not the first iteration: nu = max(penalty, -0.5).
  setStep({2}, {-1}, {-2}, {3});
  ctx->penaltyParam = 10.0;
  ctx->ps.bar.subIterCount = 3;
  compute_nu_pred(ctx, 1);
  BarrierData &b = ctx->ps.bar;
  EXPECT_DOUBLE_EQ(b.mer.feasPred, 3.0);
  EXPECT_DOUBLE_EQ(b.mer.objPred, 1.0);
  EXPECT_DOUBLE_EQ(b.meritNu, 10.0);
  EXPECT_DOUBLE_EQ(b.mer.barPredRed, 31.0);
  EXPECT_DOUBLE_EQ(b.meritPenaltyLow, 10.0);  // single rule: nu_low follows nu
  EXPECT_DOUBLE_EQ(b.mer.meritSlope, -2.0 - 3.0 * 10.0);

  // First iteration of a subproblem: a direct step may lower nu, not below the floor.
  b.subIterCount = 0;
  b.meritNuFloor = 0.25;
  compute_nu_pred(ctx, 1);
  EXPECT_DOUBLE_EQ(b.meritNu, 0.25);
}

TEST_F(MeritTest, NegativePredictionStopsBacktracking) {
  // CG step without a predicted decrease of the rows (feasPred <= 0): the prediction is the
  // objective model as it is, here e = 1e-20, q = 0: objPred = -1e-20, and the search stops
  // backtracking; nu stays at the carried penalty.
  setStep({1e-20}, {1}, {0}, {1});
  BarrierData &b = ctx->ps.bar;
  ctx->penaltyParam = 3.0;
  b.subIterCount = 5;
  b.mer.feasPred = -0.5;
  b.lsBacktrackOn = 1;
  compute_nu_pred(ctx, 0);
  EXPECT_EQ(b.mer.feasPred, 0.0);
  EXPECT_EQ(b.mer.barPredRed, -1e-20);
  EXPECT_EQ(b.meritNu, 3.0);
  EXPECT_EQ(b.lsBacktrackOn, 0);
  // With a predicted decrease the penalty keeps the prediction positive (nu >= -1.5 objPred /
  // feasPred gives pred >= -objPred / 2): e = 1, objPred = -1, feasPred 0.5: nu = 3.
  grad[0] = 1.0;
  b.mer.feasPred = 0.5;
  b.lsBacktrackOn = 1;
  compute_nu_pred(ctx, 0);
  EXPECT_DOUBLE_EQ(b.meritNu, 3.0);
  EXPECT_DOUBLE_EQ(b.mer.barPredRed, 0.5);
  EXPECT_EQ(b.lsBacktrackOn, 1);
}

TEST_F(MeritTest, SingleRuleFallsBackToTheCarriedPenalty) {
  std::vector<double> trial = {0.5}, cur = {2.0}, xt = {0};
  BarrierData &b = ctx->ps.bar;
  b.barNumRows = 1, b.cBar = cur.data(), b.cBarTrial = trial.data(), b.xBarTrial = xt.data();
  b.cNorm = 2.0;
  b.barObjCurrent = 1.0, b.barObjTrial = 2.0;  // objRed = -1, actualRedFeas = 1.5
  b.meritNu = 0.5;                             // actualRed = 0.75 - 1 < 0
  ctx->penaltyParam = 4.0;                     // 4 * 1.5 - 1 = 5 > 0
  meritComputeAred(ctx);
  EXPECT_DOUBLE_EQ(b.mer.actualRed, 5.0);
  EXPECT_DOUBLE_EQ(b.meritNu, 4.0);
  EXPECT_DOUBLE_EQ(b.mer.meritCurrent, 0.5 * 2.0 + 1.0);
}

TEST_F(MeritTest, WatchdogComparesWithItsStoredPoint) {
  std::vector<double> trial = {1.0}, cur = {5.0}, xt = {0};
  BarrierData &b = ctx->ps.bar;
  b.barNumRows = 1, b.cBar = cur.data(), b.cBarTrial = trial.data(), b.xBarTrial = xt.data();
  b.cNorm = 5.0, b.barObjCurrent = 9.0;
  b.mer.wdCNorm = 2.0, b.mer.wdBarObj = 3.0;
  b.watchdogState = 1;
  b.barObjTrial = 2.5;
  b.meritNu = 1.0;
  ctx->penaltyParam = 1.0;
  meritComputeAred(ctx);
  EXPECT_DOUBLE_EQ(b.mer.objRed, 0.5);
  EXPECT_DOUBLE_EQ(b.mer.actualRedFeas, 1.0);
  EXPECT_DOUBLE_EQ(b.mer.actualRed, 1.5);
}

TEST_F(MeritTest, TinyRatiosCountAsOneFiveTimesPerRun) {
  BarrierMerit &r = ctx->ps.bar.mer;
  r.actualRed = 1e-16, r.barPredRed = 2e-16;
  for (int k = 0; k < 5; k++) {
    meritComputeRatio(ctx);
    EXPECT_EQ(r.aredRatio, 1.0) << k;
  }
  meritComputeRatio(ctx);
  EXPECT_DOUBLE_EQ(r.aredRatio, 0.5);
  EXPECT_EQ(ctx->ps.tinyRatioCount, 5);
  // A non-positive prediction gives ratio 0; the zero-step trial gives 1.
  r.actualRed = 1.0, r.barPredRed = -1.0;
  meritComputeRatio(ctx);
  EXPECT_EQ(r.aredRatio, 0.0);
  ctx->ps.bar.zeroStepTrial = 1, ctx->ps.bar.lsAlpha = 0.0;
  meritComputeRatio(ctx);
  EXPECT_EQ(r.aredRatio, 1.0);
}

TEST_F(MeritTest, FlexibleUpdateRaisesTheLowerPenaltyByAtLeastItsStep) {
  ctx->barPenaltyruleInUse = 2;
  BarrierData &b = ctx->ps.bar;
  BarrierMerit &r = b.mer;
  b.meritNu = 10.0, b.meritPenaltyLow = 1.0;
  r.aredRatio = 0.5, r.ratioNu = 0.5, r.ratioLow = 0.0, r.ratioHigh = 0.6;
  r.barPredRed = 1.0, r.objRed = -2.0, r.actualRedFeas = 0.5, r.aredHigh = 3.0;
  meritFlexUpdate(ctx);
  // Bound: min(10, (1e-8 - (-2)) / 0.5) = 4 + 2e-8; candidate exp(ln 1 + 0.2 ln 4).
  EXPECT_NEAR(b.nuTrialBound, 4.0 + 2e-8, 1e-12);
  const double cand = std::pow(2.7182812, 0.2 * std::log(b.nuTrialBound));
  EXPECT_NEAR(b.meritPenaltyLow, cand, 1e-12);
  EXPECT_DOUBLE_EQ(r.actualRed, 3.0);
  EXPECT_DOUBLE_EQ(r.aredRatio, 0.6);
  // Close to meritNu the step is at least 1e-4 but never past meritNu.
  b.meritPenaltyLow = 9.99995;
  r.aredRatio = 0.5;
  meritFlexUpdate(ctx);
  EXPECT_DOUBLE_EQ(b.meritPenaltyLow, 10.0);
}

}  // namespace
