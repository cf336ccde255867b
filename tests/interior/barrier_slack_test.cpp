// The iterate update and the slack reset rules.
#include <cmath>
#include <vector>

#include "barrier_fixture.h"

using namespace barrier_test;

namespace {

TEST(BarrierUpdate, StepIsAdditiveOnXAndRelativeOnSlacks) {
  Loaded L(hs071());
  L.ctx->opt.debug = 1;
  barrierBuildLayout(L.ctx);
  BarrierData &b = L.bar();
  std::vector<double> x(b.numPrimal, 2.0), d(b.numPrimal, 0.5);
  d[0] = -3.0;                  // x part: 2 - 3 = -1 (bounds are not the update's business)
  d[b.numX] = -1.0;             // inequality slack: (1 - 1) 2 = 0, floored
  d[b.numX + 1] = -2.0;         // bound slack: (1 - 2) 2 = -2, floored
  d[b.numX + 2] = 0.25;         // bound slack: 2.5
  updateIterate(L.ctx, b.numX, b.numPrimal, d.data(), x.data());
  EXPECT_EQ(x[0], -1.0);
  EXPECT_EQ(x[1], 2.5);
  EXPECT_EQ(x[b.numX], 5e-16);
  EXPECT_EQ(x[b.numX + 1], 5e-16);
  EXPECT_EQ(x[b.numX + 2], 2.5);
  EXPECT_EQ(x[b.numX + 3], 3.0);
  EXPECT_EQ(L.log,
            "ERROR: non-positive slack! xTrial[4]=0\nERROR: non-positive slack! xTrial[5]=-2\n");
  // Without debug problem nothing is printed.
  L.log.clear();
  L.ctx->opt.debug = 0;
  std::vector<double> y(b.numPrimal, 1.0), e(b.numPrimal, -1.0);
  updateIterate(L.ctx, b.numX, b.numPrimal, e.data(), y.data());
  EXPECT_EQ(y[b.numX], 5e-16);
  EXPECT_EQ(L.log, "");
}

// HS071 at x = 2 with every bound slack at its target, so that only the inequality slack (row 1,
// primal position 4, ratio 0) is subject to the rules.
struct ResetScene {
  Loaded L{hs071()};
  std::vector<double> x, r;
  double phi = 10.0;
  ResetScene(double s, double t, double r1) {
    barrierBuildLayout(L.ctx);
    BarrierData &b = L.bar();
    x.assign(b.numPrimal, 2.0);
    r.assign(b.barNumRows, 0.0);
    for (int k = 0; k < b.numBndRows; k++) {
      const int row = b.numConRows + k;
      b.rowBndDist[row] = 2.0 - b.bndRowVal[k];
      x[b.numX + 1 + k] = b.bndRowSide[k] == 1 ? b.rowBndDist[row] : -b.rowBndDist[row];
    }
    x[b.numX] = s;
    b.rowBndDist[1] = t;
    r[1] = r1;
    for (int i = 0; i < b.barNumRows; i++) b.sqResidual[i] = r[i] * r[i];
    b.sqResidualSum = r1 * r1 + 0.25;  // the other rows contribute 0.25 (row 0)
    b.sqResidual[0] = 0.25;
    for (int k = 0; k < b.numSlacks; k++) b.slackStepRatio[k] = 1.0;
    for (int j = 0; j < b.numPrimal; j++) b.xBar[j] = x[j];
  }
  void run(double mu, double nu, int shrink) {
    BarrierData &b = L.bar();
    b.meritNu = nu;
    resetSlacks(L.ctx, b.numPrimal, b.barNumRows, x.data(), &phi, r.data(), mu, b.rowBndDist,
                b.rowLo, b.rowUp, b.numFixedRows, b.numEqRows, b.numBndRows, b.bndRowSide,
                b.numX, b.numConRows, b.bndRowVal, b.bndRowVar, b.stayFeasRequested,
                b.stayFeasOn, shrink);
  }
};

TEST(BarrierResetSlacks, InequalityRules) {
  struct Case {
    const char *name;
    double s, t;
    double ratio;
    int feasibleNow;
    int shrink;
    int stay;
    double mu, nu;
    double sAfter;   // expected slack
    bool rowZero;    // row function becomes 0 and its square leaves the sum
  } cases[] = {
      {"below target: raised", 0.5, 2.0, 1.0, 1, 0, 0, 0.1, 1.0, 2.0, true},
      {"above target, no shrink", 3.0, 2.0, 1.0, 1, 0, 0, 0.1, 1.0, 3.0, false},
      {"above target, shrink with merit gain", 3.0, 2.0, 1.0, 1, 1, 0, 0.1, 1.0, 2.0, true},
      {"shrink refused: held back by the boundary rule", 3.0, 2.0, 0.5, 1, 1, 0, 0.1, 1.0, 3.0,
       false},
      {"shrink refused: merit loss", 3.0, 2.0, 1.0, 1, 1, 0, 1.0, 0.01, 3.0, false},
      {"at target: unchanged", 2.0, 2.0, 1.0, 0, 1, 0, 0.1, 1.0, 2.0, false},
      {"held back, infeasible: enlarged by 100", 3.0, 2.0, 0.001, 0, 0, 0, 1.0, 0.003, 300.0,
       false},
      {"held back, feasible point: unchanged", 3.0, 2.0, 0.001, 1, 0, 0, 1.0, 0.003, 3.0, false},
      {"held back, no factor passes", 3.0, 2.0, 0.001, 0, 0, 0, 0.1, 1.0, 3.0, false},
      {"stay-feasible: slack is the distance even when negative", 3.0, -0.5, 1.0, 1, 0, 1, 0.1,
       1.0, -0.5, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ResetScene sc(c.s, c.t, c.t - c.s);
    BarrierData &b = sc.L.bar();
    b.slackStepRatio[0] = c.ratio;
    sc.L.ctx->isFeasibleNow = c.feasibleNow;
    b.stayFeasRequested = b.stayFeasOn = c.stay;
    const double S0 = b.sqResidualSum, phi0 = sc.phi;
    sc.run(c.mu, c.nu, c.shrink);
    EXPECT_DOUBLE_EQ(sc.x[b.numX], c.sAfter);
    if (c.stay) {
      EXPECT_EQ(sc.r[1], 0.0);
      EXPECT_EQ(b.sqResidualSum, S0);  // the stay-feasible reset leaves the sum alone
      // The old log term leaves, no new one for a non-positive slack.
      EXPECT_DOUBLE_EQ(sc.phi, phi0 + c.mu * std::log(c.s));
    } else if (c.rowZero) {
      EXPECT_EQ(sc.r[1], 0.0);
      EXPECT_EQ(b.sqResidual[1], 0.0);
      EXPECT_DOUBLE_EQ(b.sqResidualSum, 0.25);
      EXPECT_DOUBLE_EQ(sc.phi, phi0 + c.mu * (std::log(c.s) - std::log(c.t)));
    } else if (c.sAfter != c.s) {
      const double e = c.t - c.sAfter;
      EXPECT_DOUBLE_EQ(sc.r[1], e);
      EXPECT_DOUBLE_EQ(b.sqResidual[1], e * e);
      EXPECT_DOUBLE_EQ(b.sqResidualSum, 0.25 + e * e);
      EXPECT_DOUBLE_EQ(sc.phi, phi0 + c.mu * (std::log(c.s) - std::log(c.sAfter)));
    } else {
      EXPECT_EQ(sc.r[1], c.t - c.s);
      EXPECT_EQ(sc.phi, phi0);
      EXPECT_EQ(b.sqResidualSum, S0);
    }
  }
}

TEST(BarrierResetSlacks, HonouredBoundsFollowTheVariable) {
  // x0's bounds must be honoured: its two bound slacks become the distances to the bounds even
  // when another value was stored; x1's slack below its target is raised with the merit rules.
  ResetScene sc(2.0, 2.0, 0.0);
  BarrierData &b = sc.L.bar();
  sc.L.ctx->tr.honorBndsInternal[0] = 1;
  sc.x[b.numX + 1] = 0.3;  // x0 lower: distance 1
  sc.x[b.numX + 2] = 7.0;  // x0 upper: distance 3
  sc.r[2] = 0.7;
  sc.r[3] = -4.0;
  sc.x[b.numX + 3] = 0.5;  // x1 lower, not honoured: target 1
  sc.r[4] = 0.5;
  b.sqResidual[4] = 0.25;
  b.sqResidualSum += 0.25;
  const double S0 = b.sqResidualSum, phi0 = sc.phi, mu = 0.2;
  sc.run(mu, 1.0, 0);
  EXPECT_EQ(sc.x[b.numX + 1], 1.0);
  EXPECT_EQ(sc.x[b.numX + 2], 3.0);
  EXPECT_EQ(sc.r[2], 0.0);
  EXPECT_EQ(sc.r[3], 0.0);
  EXPECT_EQ(sc.x[b.numX + 3], 1.0);
  EXPECT_EQ(sc.r[4], 0.0);
  EXPECT_DOUBLE_EQ(b.sqResidualSum, S0 - 0.25);  // only the merit-rule reset changes the sum
  EXPECT_NEAR(sc.phi,
              phi0 + mu * (std::log(0.3) - std::log(1.0) + std::log(7.0) - std::log(3.0) +
                           std::log(0.5) - std::log(1.0)),
              1e-14);
}

TEST(BarrierResetSlacks, RelaxationRowsAndSlacklessProblemsAreLeftAlone) {
  Loaded L(mixed());
  L.ctx->opt.bar_relaxcons = 3;
  barrierBuildLayout(L.ctx);
  BarrierData &b = L.bar();
  std::vector<double> x(b.numPrimal, 1.0), r(b.barNumRows, 0.3);
  for (int k = 0; k < b.numSlacks; k++) b.slackStepRatio[k] = 1.0;
  for (int i = 0; i < b.barNumRows; i++) b.rowBndDist[i] = 5.0;  // every target above its slack
  double phi = 0.0;
  resetSlacks(L.ctx, b.numPrimal, b.barNumRows, x.data(), &phi, r.data(), 0.1, b.rowBndDist,
              b.rowLo, b.rowUp, b.numFixedRows, b.numEqRows, b.numBndRows, b.bndRowSide, b.numX,
              b.numConRows, b.bndRowVal, b.bndRowVar, 0, 0, 0);
  // The two relaxation bound rows are the last ones: slack and row unchanged.
  for (int k = b.numBndRows - 2; k < b.numBndRows; k++) {
    EXPECT_EQ(x[b.numX + b.numIneqRows + k], 1.0);
    EXPECT_EQ(r[b.numConRows + b.numFixedRows + k], 0.3);
  }
  EXPECT_EQ(x[b.numX], 5.0);  // the lower-measured inequality slack was raised

  TestProblem none;
  none.n = 1;
  none.xLo = {-INF};
  none.xUp = {INF};
  none.xKind = {0};
  Loaded E(none);
  barrierBuildLayout(E.ctx);
  double z = 1.0;
  resetSlacks(E.ctx, 1, 0, &z, &phi, nullptr, 0.1, nullptr, nullptr, nullptr, 0, 0, 0, nullptr,
              1, 0, nullptr, nullptr, 0, 0, 1);
  EXPECT_EQ(z, 1.0);
}

}  // namespace

namespace {

struct ShiftScene {
  Loaded L{hs071()};
  std::vector<double> xTrial, step, dl, work, lamTrial;
  ShiftScene() {
    barrierBuildLayout(L.ctx);
    BarrierData &b = L.bar();
    for (int j = 0; j < b.numPrimal; j++) b.xBar[j] = 1.0 + 0.5 * j;
    for (int r = 0; r < b.barNumRows; r++) b.lambdaBar[r] = 2.0;
    xTrial.assign(b.numPrimal, 0.0);
    step.assign(b.numPrimal, 0.2);
    dl.assign(b.barNumRows, 0.5);
    work.assign(b.barNumRows, 0.0);
    lamTrial.assign(b.barNumRows, -9.0);
  }
  void run() {
    BarrierData &b = L.bar();
    computeshift(L.ctx, b.numX, b.numConRows, b.numPrimal, b.barNumRows, b.numSlacks,
                 b.numEqRows, b.numFixedRows, b.numBndRows, xTrial.data(), step.data(),
                 dl.data(), work.data(), lamTrial.data(), b.xBar);
  }
};

TEST(BarrierConvexShift, PositiveSlacksAndMultipliersMoveByOne) {
  ShiftScene sc;
  sc.run();
  BarrierData &b = sc.L.bar();
  for (int j = 0; j < b.numX; j++) EXPECT_EQ(sc.xTrial[j], b.xBar[j]);  // no step on x
  for (int j = b.numX; j < b.numPrimal; j++) EXPECT_DOUBLE_EQ(sc.xTrial[j], b.xBar[j] * 1.2 + 1);
  EXPECT_EQ(sc.lamTrial[0], -9.0);  // the equality row keeps what the step left
  for (int r = 1; r < b.barNumRows; r++) EXPECT_EQ(sc.lamTrial[r], 2.5 + 1);
}

TEST(BarrierConvexShift, NegativePartsSetTheShiftAndHonouredBoundsKeepTheirSlacks) {
  ShiftScene sc;
  BarrierData &b = sc.L.bar();
  sc.step[b.numX] = -3.0;  // inequality slack 3 x (1 - 3) = -6: shift 2 x 6 + 1 = 13
  sc.dl[4] = -4.0;         // bound-row multiplier 2 - 4 = -2: shift 2 x 2 + 1 = 5
  for (int j = 0; j < 4; j++) sc.L.ctx->tr.honorBndsInternal[j] = 1;  // honorbnds always
  sc.run();
  EXPECT_DOUBLE_EQ(sc.xTrial[b.numX], -6.0 + 13.0);
  for (int k = 0; k < b.numBndRows; k++) {
    const int p = b.numX + b.numIneqRows + k;
    EXPECT_EQ(sc.xTrial[p], b.xBar[p]) << k;  // neither stepped nor shifted
  }
  EXPECT_EQ(sc.lamTrial[4], -2.0 + 5.0);
  EXPECT_EQ(sc.lamTrial[1], 2.5 + 5.0);
}

}  // namespace
