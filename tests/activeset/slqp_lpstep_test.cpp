// The LP step loop with scripted LP solutions: steering (penalty raised tenfold and capped at
// 1e20, the feasibility LP and its verdicts), the parametric radius decisions and the LP skip
// check.
//
// HS071 at x = (1, 5, 5, 1): rows r = (12, 0) (equality, then the product >= 25), row
// gradients (2, 10, 10, 2) and (25, 5, 5, 25), g = (12, 1, 2, 11). The step
// d = (0, -1.25, 0, 0.25) is linearly feasible (12 - 12.5 + 0.5 = 0, -6.25 + 6.25 = 0) with
// -g'd = -1.5; the step -0.5 d halves the equality violation only.
#include <cfloat>
#include <cmath>
#include <vector>

#include "as_fixture.h"

using namespace as_test;
using barrier_test::hs071;

namespace {

const std::vector<double> kFeasible = {0, -1.25, 0, 0.25};

struct LpScene : Scene {
  Seam seam;
  std::vector<std::vector<double>> answers;  // LP solutions in order (the last one repeats)
  int solves = 0;
  LpScene() : Scene(hs071(), {1, 5, 5, 1}) {
    EXPECT_EQ(slqpInitialize(ctx(), 0), 1);
    seam.script = [this](VPR_context *c, SlqpStep st) {
      if (st != STEP_LPsolve) return 0;
      const std::vector<double> &d = answers[std::min<size_t>(solves, answers.size() - 1)];
      solves++;
      for (int j = 0; j < 4; j++) c->ps.as.dLP[j] = d[j];
      return 0;
    };
    ActiveSetData &a = as();
    a.feasErr1AtLP = a.feasErr1;  // what the per-iteration LP set-up provides
    a.lpSolveMode = 1;
    a.lpObjMode = 1;
    a.lpSteerSolves = 0;
    a.steerOutcome = 0;
    a.lpFeasImprove = 1e20;
  }
};

TEST(SlqpLpStep, SteeringRaisesThePenaltyUntilItsCap) {
  // First LP linearly feasible and its objective increase -1.5 < -0.5 nu 12: nu grows tenfold;
  // from 5e19 it reaches 1e20, never 5e20, and steering stops there.
  LpScene s;
  s.answers = {kFeasible};
  s.ctx()->penaltyParam = 5e19;
  // The objective increase must outweigh 0.5 nu 12 = 3e20: a steep objective gradient.
  for (int j = 0; j < 4; j++) s.as().slqpGrad[j] = 0;
  s.as().slqpGrad[3] = 1e22;  // -g'd = -2.5e21 < -0.5 * 5e19 * 12
  ASSERT_EQ(LPstepModule(s.ctx()), 0);
  EXPECT_EQ(s.ctx()->penaltyParam, 1e20);
  EXPECT_EQ(s.solves, 2);
  EXPECT_EQ(s.as().steerOutcome, 5);
  EXPECT_EQ(s.as().lpLinFeasible, 1);
  EXPECT_EQ(s.as().lpInfeas, 0.0);
  // Small nu: one raise, then no progress over the best ends steering.
  LpScene t;
  t.answers = {kFeasible};
  t.ctx()->penaltyParam = 0.1;
  ASSERT_EQ(LPstepModule(t.ctx()), 0);
  EXPECT_DOUBLE_EQ(t.ctx()->penaltyParam, 1.0);
  EXPECT_EQ(t.solves, 2);
  EXPECT_EQ(t.as().steerOutcome, 1);
  EXPECT_DOUBLE_EQ(t.as().normStepLP2, std::sqrt(1.25 * 1.25 + 0.0625));
  EXPECT_EQ(t.as().normStepLP, 1.25);
  EXPECT_EQ(t.as().lpStepScale, 1.0);  // inside Delta = 2 * delta
}

TEST(SlqpLpStep, FeasibilityLpVerdicts) {
  const std::vector<double> half = {0, -0.625, 0, 0.125};  // equality violation 6, row 1 at 0
  {
    // The first LP is infeasible (6); the feasibility LP does no better: the first step stays,
    // nu is unchanged and, since even the best reduction (6) is large, no stationary verdict.
    LpScene s;
    s.answers = {half, half};
    s.ctx()->penaltyParam = 10;
    ASSERT_EQ(LPstepModule(s.ctx()), 0);
    EXPECT_EQ(s.solves, 2);
    EXPECT_EQ(s.as().steerOutcome, 3);
    EXPECT_EQ(s.ctx()->penaltyParam, 10);
    EXPECT_EQ(s.as().lpObjMode, 2);
    EXPECT_EQ(s.as().lpInfeas, 6.0);   // the first LP's infeasibility
    EXPECT_EQ(s.as().lpLinFeasible, 0);
    EXPECT_EQ(s.as().lpNoInfeasReduction, 0);
    EXPECT_EQ(s.as().lpFeasImprove, 6.0);
    EXPECT_EQ(s.as().dLP[1], -0.625);
  }
  {
    // No reduction at all (zero steps): the infeasibility is stationary for the LP.
    LpScene s;
    s.answers = {{0, 0, 0, 0}};
    ASSERT_EQ(LPstepModule(s.ctx()), 0);
    EXPECT_EQ(s.as().steerOutcome, 3);
    EXPECT_EQ(s.as().lpNoInfeasReduction, 1);
  }
  {
    // The feasibility LP reaches linear feasibility: the model LP follows with nu * 10.
    LpScene s;
    s.answers = {half, kFeasible, kFeasible};
    s.ctx()->penaltyParam = 10;
    ASSERT_EQ(LPstepModule(s.ctx()), 0);
    EXPECT_EQ(s.solves, 3);
    EXPECT_EQ(s.ctx()->penaltyParam, 100);
    EXPECT_EQ(s.as().lpObjMode, 1);
    EXPECT_EQ(s.as().lpLinFeasible, 1);
    EXPECT_EQ(s.as().dLP[1], -1.25);
  }
}

TEST(SlqpLpStep, LinearProgramsSolveOncePerPass) {
  Scene s(smallLp(), {1, 1});
  s.ctx()->tr.isLP = 1;
  ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
  Seam seam;
  const double nu = s.ctx()->penaltyParam;
  ASSERT_EQ(LPstepModule(s.ctx()), 0);
  EXPECT_EQ(seam.calls[STEP_LPsolve], 1);
  EXPECT_EQ(s.as().lpLinFeasible, 1);
  EXPECT_EQ(s.ctx()->penaltyParam, nu);
}

// LPparametricInit: with phi0 = 10 and the linear model at 4, sufficient means the quadratic
// model at most 10 - 0.1 * 6 = 9.4.
TEST(SlqpLpStep, ParametricRadiusDecisions) {
  struct Case {
    double model, deltaLP, Delta;
    int again, state, solveMode;
    double newDelta, tau;
  };
  const std::vector<Case> cases = {
      {9.4, 0.5, 2.0, 1, 1, 2, 1.0, 2.0},      // sufficient, room: grow to 2 DeltaLP
      {9.0, 1.5, 2.0, 1, 1, 2, 2.0, 2.0 / 1.5},  // growth stops at Delta
      {9.0, 2.0, 2.0, 0, -1, 1, 2.0, 1.0},     // already at Delta: stop
      {9.5, 0.5, 2.0, 1, -1, 2, 0.25, 0.5},    // insufficient: halve
      {9.5, 1e-6, 2.0, 0, -1, 1, 1e-6, 1.0},   // not above 1e-6: stop
  };
  for (const Case &k : cases) {
    LpScene s;
    ActiveSetData &a = s.as();
    a.cauchyModelBase = 10;
    a.lpLinModelValue = 4;
    a.cauchyModelValue = k.model;
    a.deltaLP = k.deltaLP;
    a.slqpTrustRadius = k.Delta;
    a.lpParamAgain = 1;
    a.lpParamState = -1;
    a.tauPLP = 1;
    LPparametricInit(s.ctx());
    EXPECT_EQ(a.lpParamAgain, k.again) << k.model << " " << k.deltaLP;
    EXPECT_EQ(a.lpParamState, k.state) << k.model << " " << k.deltaLP;
    EXPECT_EQ(a.lpSolveMode, k.solveMode) << k.model << " " << k.deltaLP;
    EXPECT_DOUBLE_EQ(a.deltaLP, k.newDelta) << k.model << " " << k.deltaLP;
    EXPECT_DOUBLE_EQ(a.tauPLP, k.tau) << k.model << " " << k.deltaLP;
    if (k.again) {
      EXPECT_EQ(s.seam.calls[STEP_LPsetColBounds], 1);
      EXPECT_EQ(a.lpSteerSolves, 0);
    }
    if (k.state == 1 && k.again) {
      EXPECT_EQ(a.lpParamSavedDelta, k.newDelta);
    }
  }
}

// The parametric passes: at most lpParamMaxTries LP passes per iteration, never beyond Delta.
TEST(SlqpLpStep, ParametricPassesStopAtTheirLimits) {
  LpScene s;
  s.answers = {{0, -0.01, 0, 0}};
  ActiveSetData &a = s.as();
  a.lpParametricOn = 1;
  a.lpSolveMode = 2;
  a.lpParamAgain = 1;
  a.lpParamState = 1;  // growing
  a.deltaLP = 1e-3;
  a.slqpTrustRadius = 1.0;
  a.cauchyModelBase = 1e30;     // every step is sufficient
  a.lpParamSavedModel = 1e300;  // and better than the saved one
  ASSERT_EQ(LPstepModule(s.ctx()), 0);
  EXPECT_EQ(a.lpParamAgain, 0);
  EXPECT_EQ(a.lpSolveMode, a.lpParamMaxTries);
  EXPECT_EQ(s.solves, 3);  // passes 2, 3 and 4
  EXPECT_DOUBLE_EQ(a.deltaLP, 8e-3);
  EXPECT_LE(a.deltaLP, a.slqpTrustRadius);
  EXPECT_EQ(a.lpStepScale, 1.0);  // ||d|| = 0.01 is inside Delta
}

TEST(SlqpLpStep, SkipCheck) {
  LpScene s;
  ActiveSetData &a = s.as();
  a.slqpX[2] = 4.5;
  a.lpSkip = 1;
  LPskipCheck(s.ctx());
  EXPECT_EQ(a.lpSkip, 0);
  EXPECT_EQ(a.xLast[2], 4.5);
  s.ctx()->ps.crossoverMode = 1;
  s.ctx()->opt.bar_maxcrossit = 1;
  LPskipCheck(s.ctx());
  EXPECT_EQ(a.lpSkip, 1);
  s.ctx()->opt.bar_maxcrossit = 2;
  LPskipCheck(s.ctx());
  EXPECT_EQ(a.lpSkip, 0);
}

}  // namespace
