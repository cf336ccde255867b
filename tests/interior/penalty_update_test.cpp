// Penalty-barrier constraints: the choice of the penalised constraints, the update of the elastic
// penalty pi and the objective factor omega with the penalty feasibility phase, and the elastic
// values that make the rows consistent when restoration starts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/penalty.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;

int quiet(const char *, void *) { return 0; }

// ---- Choice of the penalised constraints ------------------------------------------------------

class PenaltySetup : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = VPR_new_puts(quiet, nullptr);
    ASSERT_NE(ctx, nullptr);
    ctx->algorithmInUse = 1;
  }
  void TearDown() override {
    ctx->tr.cBndTypeInternal = nullptr;
    VPR_free(&ctx);
  }
  void kinds(std::vector<int32_t> k) {
    cKind = std::move(k);
    ctx->tr.mInternal = (int)cKind.size();
    ctx->tr.cBndTypeInternal = cKind.data();
  }
  VPR_context *ctx = nullptr;
  std::vector<int32_t> cKind;
};

TEST_F(PenaltySetup, CountsElasticVariablesByMode) {
  // 3 equalities, 5 inequalities (lower, upper, range), a free and a cone constraint.
  kinds({4, 1, 2, 4, 3, 0, 1, 5, 2, 4});
  struct Case {
    int mode, algorithm, elastic, penalised, eq, ineq;
  } cases[] = {
      {3, 1, 6, 3, 3, 0},   // equalities: two elastic variables each
      {2, 1, 11, 8, 3, 5},  // all: one more per inequality; free and cone rows never
      {2, 2, 11, 8, 3, 5},  // the cg algorithm too
      {1, 1, 0, 0, 0, 0},   // none
      {2, 3, 0, 0, 0, 0},   // an active-set algorithm has no elastic variables
  };
  for (const Case &c : cases) {
    ctx->barPenaltyconsInUse = c.mode;
    ctx->algorithmInUse = c.algorithm;
    penaltyBarSetup(ctx);
    const BarrierData &b = ctx->ps.bar;
    EXPECT_EQ(b.numElastic, c.elastic) << "mode " << c.mode << " algorithm " << c.algorithm;
    EXPECT_EQ(b.numPenalized, c.penalised);
    EXPECT_EQ(b.sw.numPenalizedEq, c.eq);
    EXPECT_EQ(b.sw.numPenalizedIneq, c.ineq);
    EXPECT_EQ(b.penaltyBarrierMode, c.elastic > 0 ? 1 : 0);
    if (c.mode == 2 && c.algorithm == 1) {
      // Constraint 5 (free) and 7 (cone) are left out; the rest in constraint order.
      std::vector<int> got(b.penalizedCons, b.penalizedCons + b.numPenalized);
      EXPECT_EQ(got, std::vector<int>({0, 1, 2, 3, 4, 6, 8, 9}));
    }
    vpr_free_int(&ctx->ps.bar.penalizedCons);
  }
}

// ---- The pi and omega update ------------------------------------------------------------------

// One problem variable and two elastic variables; the fields the update reads are set per case.
class PiUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = VPR_new_puts(quiet, nullptr);
    ASSERT_NE(ctx, nullptr);
    BarrierData &b = ctx->ps.bar;
    ctx->tr.nInternal = 1;
    b.numElastic = 2;
    b.numXElastic = 3;
    b.numX = 3;
    b.barMu = 0.1;
    b.muTol = 0.1;
    b.barrierMode = BAR_MODE_MAIN;
    b.loop.itersSinceRestart = 5;
    ctx->ps.feasScale = 1.0;
    ctx->counters[SC_numMajorIters] = 5;
    b.numMainModeIters = 5;
    ctx->barMuruleInUse = 4;
    ctx->penaltyParam = 3.0;
    switching(false);
  }
  void TearDown() override { VPR_free(&ctx); }
  void switching(bool on) {
    BarrierData &b = ctx->ps.bar;
    b.switchEnabled = on;
    b.elasticPenaltyMax = on ? 1.0 : 1e6;
    b.elasticPenaltyMaxNode = on ? 1.0 : 1000.0;
  }
  void history(double v) {
    for (double &h : ctx->ps.bar.sw.elasticNormHistory) h = v;
  }
  void update() {
    BarrierData &b = ctx->ps.bar;
    pi = b.elasticPenalty, omega = b.objScalePen;
    penaltyBarUpdatePi(ctx, x, &pi, &omega);
  }
  VPR_context *ctx = nullptr;
  double x[3] = {0.0, 0.5, 0.5};  // elastic one-norm 1, largest 0.5
  double pi = 0, omega = 0;
};

// Infeasible point after the third iteration whose elastic norm does not fall below 0.9 times the
// largest of the last three norms: below the threshold pi grows tenfold, at the threshold omega
// shrinks tenfold.
TEST_F(PiUpdate, StalledElasticNormRaisesPiBelowThresholdAndLowersOmegaAtIt) {
  struct Case {
    bool switching;
    double pi, omega, piAfter, omegaAfter;
  } cases[] = {
      {false, 1.0, 1.0, 10.0, 1.0},   // P = 1e6
      {true, 1.0, 1.0, 1.0, 0.1},     // P = 1
      {false, 1e5, 1.0, 1e6, 0.1},    // reaches P with this increase: omega follows at once
      {true, 1.0, 1e-3, 1.0, 1e-4},
  };
  for (const Case &c : cases) {
    switching(c.switching);
    history(1.0);
    ctx->ps.bar.elasticPenalty = c.pi, ctx->ps.bar.objScalePen = c.omega;
    update();
    EXPECT_DOUBLE_EQ(pi, c.piAfter) << "pi " << c.pi << " omega " << c.omega;
    EXPECT_DOUBLE_EQ(omega, c.omegaAfter) << "pi " << c.pi << " omega " << c.omega;
    EXPECT_EQ(ctx->ps.bar.inFeasibilityMode, 0);
    // The newest history entry is this update's one-norm.
    EXPECT_DOUBLE_EQ(ctx->ps.bar.sw.elasticNormHistory[0], 1.0);
  }
}

// Cases in which pi and omega stay as they are (P = 1e6, pi = 1, omega = 1 unless set).
TEST_F(PiUpdate, NoChangeCases) {
  struct Case {
    const char *what;
    std::function<void(VPR_context *)> set;
  } cases[] = {
      {"elastic norm decreasing", [](VPR_context *c) {
         for (double &h : c->ps.bar.sw.elasticNormHistory) h = 2.0;  // 1 <= 0.9 * 2
       }},
      {"largest elastic within the subproblem tolerance",
       [](VPR_context *c) { c->ps.bar.muTol = 0.5; }},
      {"third restoration iteration",
       [](VPR_context *c) {
         c->ps.bar.barrierMode = BAR_MODE_RESTORATION;
         c->ps.bar.numRestorationIters = 3;
       }},
      {"at the threshold with omega at 2^-52",
       [](VPR_context *c) {
         c->ps.bar.elasticPenalty = 1e6;
         c->ps.bar.objScalePen = kEps;
         c->ps.bar.inFeasibilityMode = 1;
       }},
      {"feasible point with omega 1", [](VPR_context *c) { c->isFeasibleNow = 1; }},
      {"feasible point in restoration, far below pi",
       [](VPR_context *c) {
         c->isFeasibleNow = 1;
         c->ps.bar.barrierMode = BAR_MODE_RESTORATION;
         c->ps.bar.numRestorationIters = 7;
         c->ps.bar.elasticPenalty = 1e6;
         c->ps.bar.objScalePen = 1e-9;
       }},
  };
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    history(1.0);
    ctx->ps.bar.elasticPenalty = 1.0, ctx->ps.bar.objScalePen = 1.0;
    c.set(ctx);
    const double pi0 = ctx->ps.bar.elasticPenalty, omega0 = ctx->ps.bar.objScalePen;
    update();
    EXPECT_EQ(pi, pi0) << c.what;
    EXPECT_EQ(omega, omega0) << c.what;
  }
}

// A solved barrier subproblem raises pi even before the fourth iteration; the flag is consumed
// and, under the monotone rule, the pending mu update is dropped.
TEST_F(PiUpdate, SolvedSubproblemRaisesPi) {
  ctx->counters[SC_numMajorIters] = 2;
  history(10.0);
  ctx->ps.bar.elasticPenalty = 1.0, ctx->ps.bar.objScalePen = 1.0;
  ctx->ps.bar.stop.muSubproblemSolved = 1;
  ctx->barMuruleInUse = 1;
  ctx->ps.bar.muUpdatePending = 1;
  update();
  EXPECT_DOUBLE_EQ(pi, 10.0);
  EXPECT_EQ(ctx->ps.bar.stop.muSubproblemSolved, 0);
  EXPECT_EQ(ctx->ps.bar.muUpdatePending, 0);
  // With an adaptive rule the pending mu update stays.
  ctx->ps.bar.elasticPenalty = pi;
  ctx->ps.bar.stop.muSubproblemSolved = 1;
  ctx->barMuruleInUse = 4;
  ctx->ps.bar.muUpdatePending = 1;
  update();
  EXPECT_DOUBLE_EQ(pi, 100.0);
  EXPECT_EQ(ctx->ps.bar.muUpdatePending, 1);
}

// At the threshold every increase divides omega by 10; once omega reaches 2^-52 the penalty
// feasibility phase starts (monotone mu rule, merit penalty and mu saved); a feasible point with
// omega far below pi then sets omega := min(1, pi/1e6), which ends the phase and (switching off)
// gives the saved merit penalty and mu back.
TEST_F(PiUpdate, FeasibilityPhaseStartsAndEnds) {
  BarrierData &b = ctx->ps.bar;
  history(1.0);
  b.elasticPenalty = 1e6;
  b.objScalePen = 10.0 * kEps;
  update();
  EXPECT_DOUBLE_EQ(pi, 1e6);
  EXPECT_NEAR(omega, kEps, 1e-30);
  EXPECT_EQ(b.inFeasibilityMode, 1);
  EXPECT_EQ(ctx->barMuruleInUse, 1);
  EXPECT_EQ(b.sw.feasModeIters, 1);
  EXPECT_DOUBLE_EQ(b.savedPenaltyParam, 3.0);
  EXPECT_DOUBLE_EQ(b.sw.savedMu, 0.1);
  // Inside the phase the merit penalty and mu move on.
  b.elasticPenalty = pi, b.objScalePen = omega;
  ctx->penaltyParam = 50.0;
  b.barMu = 1e-3;
  ctx->isFeasibleNow = 1;
  update();
  EXPECT_DOUBLE_EQ(omega, 1.0);  // min(1, 1e6 / 1e6)
  EXPECT_EQ(b.inFeasibilityMode, 0);
  EXPECT_EQ(b.sw.feasModeIters, 0);
  EXPECT_DOUBLE_EQ(ctx->penaltyParam, 3.0);
  EXPECT_DOUBLE_EQ(b.barMu, 0.1);
}

// pi above ten times its threshold is cut to the threshold and omega scaled by the same factor.
TEST_F(PiUpdate, CapKeepsTheRatio) {
  struct Case {
    double pi, omega, piAfter, omegaAfter;
  } cases[] = {
      {2e7, 0.5, 1e6, 0.025},
      {4e7, 2e-16, 1e6, 2e-16},  // omega at 2^-52 or below is left alone
      {1e7, 0.5, 1e7, 0.5},      // exactly 10 P is no cut
  };
  for (const Case &c : cases) {
    ctx->ps.bar.muTol = 0.5;  // no decision: only the cap acts
    ctx->ps.bar.elasticPenalty = c.pi, ctx->ps.bar.objScalePen = c.omega;
    update();
    EXPECT_DOUBLE_EQ(pi, c.piAfter) << c.pi;
    EXPECT_DOUBLE_EQ(omega, c.omegaAfter) << c.pi;
  }
}

// bar_feasible get: the first update of a run at an infeasible point jumps pi to its threshold
// and omega to 2^-52 at once.
TEST_F(PiUpdate, GetFeasibleResetsAtFirstUpdate) {
  BarrierData &b = ctx->ps.bar;
  b.getFeasRequested = 1;
  b.loop.itersSinceRestart = 0;
  b.elasticPenalty = 10.0, b.objScalePen = 1.0;
  history(0.0);
  update();
  EXPECT_DOUBLE_EQ(pi, 1e6);
  EXPECT_DOUBLE_EQ(omega, kEps);
  EXPECT_EQ(b.piResetPending, 0);
  EXPECT_EQ(b.inFeasibilityMode, 1);
}

// After more than 100 iterations an elastic norm that is no better than the largest of the last
// 100 raises pi even when the short test would not.
TEST_F(PiUpdate, LongStallRaisesPi) {
  ctx->counters[SC_numMajorIters] = 150;
  history(1.0);
  for (int k = 0; k < 3; k++) ctx->ps.bar.sw.elasticNormHistory[k] = 2.0;  // short test: no
  ctx->ps.bar.elasticPenalty = 1.0, ctx->ps.bar.objScalePen = 1.0;
  update();
  EXPECT_DOUBLE_EQ(pi, 1.0);  // 1 < 0.999999 * 2
  history(1.0);
  for (int k = 0; k < 3; k++) ctx->ps.bar.sw.elasticNormHistory[k] = 2.0;
  ctx->ps.bar.sw.elasticNormHistory[50] = 0.5;
  x[1] = x[2] = 1.0;  // one-norm 2: no better than the 100-update maximum
  update();
  EXPECT_DOUBLE_EQ(pi, 10.0);
}

// A node subproblem of the mixed-integer search that stays in the feasibility phase for more
// than 100 updates without improving is declared infeasible.
TEST_F(PiUpdate, StalledNodeIsInfeasible) {
  BarrierData &b = ctx->ps.bar;
  ctx->isMipNodeSub = 1;
  b.barMu = 1e-12;  // P = max(1000, 1e10 mu) = 1000
  b.elasticPenalty = 1000.0, b.objScalePen = kEps;
  b.inFeasibilityMode = 1;
  b.sw.feasModeIters = 100;
  ctx->counters[SC_numMajorIters] = 200;
  history(1.0);
  update();
  EXPECT_EQ(ctx->ps.returnCode, VPR_RC_INFEASIBLE_STATIONARY);
  EXPECT_EQ(b.stepResult, STEP_FACTOR_FAILED);
}

// ---- Consistent elastic values when restoration starts ---------------------------------------

// Rows: equality c0 = 1 (row 0), lower c1 >= 2 (row 1), upper c2 <= 3 (row 2). Restoration
// layout: n = 1, elastic variables x[1..4], slacks of rows 1 and 2 at x[5], x[6]. xRef (main
// layout, no relaxation) holds the old slacks of rows 1 and 2 at xRef[1], xRef[2].
TEST(PenaltyResetVars, RowsBecomeConsistent) {
  VPR_context *ctx = VPR_new_puts(quiet, nullptr);
  ASSERT_NE(ctx, nullptr);
  BarrierData &b = ctx->ps.bar;
  std::vector<int32_t> kind = {4, 1, 2}, conToRow = {1, 2, 3}, pen = {0, 1, 2};
  ctx->tr.nInternal = 1;
  ctx->tr.mInternal = 3;
  ctx->tr.cBndTypeInternal = kind.data();
  b.conToRow = conToRow.data();
  b.penalizedCons = pen.data();
  b.numPenalized = 3;
  b.numElastic = 4;
  b.numXElastic = b.numX = 5;
  b.numEqRows = 1;
  const double lo[3] = {1, 2, -1e20}, up[3] = {1, 1e20, 3};
  std::vector<double> xRef = {0.0, 0.0, 0.0};
  b.xRef = xRef.data();
  b.sw.xRefNumX = 1;
  b.sw.xRefLen = 3;
  const double mu = 0.01;
  struct Case {
    double c0, c1, c2, t1, t2;  // values and old slacks
    double e1, s1;              // expected elastic and slack of the lower row
  } cases[] = {
      {1.0, 1.5, 3.5, 0.2, 0.1, 0.7, 0.2},          // e = t - d >= 1e-8: slack t
      {1.0, 2.2, 3.0, 0.2, 0.0, 1e-8, 0.2 + 1e-8},  // 0 <= e < 1e-8: both move by 1e-8
      {1.0, 3.0, 2.0, 0.5, 0.2, 1e-8, 1.0 + 1e-8},  // e < 0: slack from the value
  };
  for (const Case &c : cases) {
    std::vector<double> x(7, -1.0);
    const double cv[3] = {c.c0, c.c1, c.c2};
    xRef[1] = c.t1, xRef[2] = c.t2;
    penaltyBarResetVars(ctx, 0, cv, lo, up, x.data(), mu);
    // Equality with c - lo = 0: both elastic variables equal mu.
    EXPECT_NEAR(x[1], mu, 1e-15);
    EXPECT_NEAR(x[2], mu, 1e-15);
    EXPECT_NEAR(x[3], c.e1, 1e-15);
    EXPECT_NEAR(x[5], c.s1, 1e-15);
    // Every penalised inequality row is met: (c - lo) + e - s = 0, (up - c) + e - s = 0.
    EXPECT_NEAR((c.c1 - lo[1]) + x[3] - x[5], 0.0, 1e-15);
    EXPECT_NEAR((up[2] - c.c2) + x[4] - x[6], 0.0, 1e-15);
    for (int j = 1; j < 7; j++) EXPECT_GE(x[j], 5e-16);
  }
  // An equality off its value: the two elastic variables differ by c - lo.
  std::vector<double> x(7, 0.0);
  const double cv[3] = {1.3, 2.0, 3.0};
  penaltyBarResetVars(ctx, 0, cv, lo, up, x.data(), mu);
  EXPECT_NEAR(x[1] - x[2], 0.3, 1e-14);
  EXPECT_GT(x[2], 0.0);
  // The slack of a row met exactly never falls below the floor.
  EXPECT_GE(x[5], 5e-16);
  b.xRef = nullptr, b.conToRow = nullptr, b.penalizedCons = nullptr;
  ctx->tr.cBndTypeInternal = nullptr;
  VPR_free(&ctx);
}

}  // namespace
