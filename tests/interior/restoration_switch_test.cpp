// The decisions to enter and to leave restoration mode on hand-built iterates, the rows without
// their elastic terms and the bookkeeping of a completed mode change.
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

int quiet(const char *, void *) { return 0; }

// Two barrier rows with an empty Jacobian, so that |c + J d| = |c|: a step that does nothing for
// the rows. The step was rejected, so no feasibility history is taken.
class EnterCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = VPR_new_puts(quiet, nullptr);
    ASSERT_NE(ctx, nullptr);
    BarrierData &b = ctx->ps.bar;
    // The internal problem: no variables, two constraints, the first violated by 1.
    TransformData &t = ctx->tr;
    t.nInternal = 0;
    t.mInternal = 2;
    t.cInternal = cVal, t.cLoInternal = cLo, t.cUpInternal = cUp;
    b.barNumRows = 2;
    b.cBar = rows;
    b.jacNnz = 0;
    b.numPrimal = 1;
    b.stepX = step;
    b.cNorm = std::sqrt(rows[0] * rows[0] + rows[1] * rows[1]);
    b.mer.cNormTrial = b.cNorm;
    b.isDirectStep = 1;
    b.stepResult = STEP_REJECTED;
    b.barrierMode = BAR_MODE_MAIN;
    b.switchEnabled = 1;
    b.restoreTriggerLimit = 1;
    b.numMainModeIters = 5;
    ctx->barSwitchruleInUse = 3;
    ctx->counters[SC_numMajorIters] = 5;
    ctx->ps.absFeasError = 1.0;
  }
  void TearDown() override {
    ctx->ps.bar.cBar = nullptr;
    ctx->ps.bar.stepX = nullptr;
    ctx->tr.cInternal = ctx->tr.cLoInternal = ctx->tr.cUpInternal = nullptr;
    VPR_free(&ctx);
  }
  VPR_context *ctx = nullptr;
  double cVal[2] = {2.0, 0.0}, cLo[2] = {0.0, 0.0}, cUp[2] = {1.0, 1.0};
  double rows[2] = {0.6, 0.8};
  double step[1] = {0.0};
};

TEST_F(EnterCheck, QualifyingIterationStartsRestoration) {
  EXPECT_EQ(switchToRestorationCheck(ctx), 1);
  EXPECT_EQ(ctx->ps.bar.sw.restoreTriggerCount, 1);
  EXPECT_DOUBLE_EQ(ctx->ps.bar.sw.linConNorm, 1.0);
}

TEST_F(EnterCheck, CasesThatDoNotStartIt) {
  struct Case {
    const char *what;
    std::function<void(VPR_context *)> set;
    int countAfter;  // restoreTriggerCount after the check (it starts at 1)
  } cases[] = {
      {"before the fourth iteration", [](VPR_context *c) { c->counters[SC_numMajorIters] = 3; }, 1},
      {"already in restoration",
       [](VPR_context *c) { c->ps.bar.barrierMode = BAR_MODE_RESTORATION; }, 1},
      {"ten phases entered", [](VPR_context *c) { c->ps.bar.restorationCount = 10; }, 1},
      {"direct step under the moderate rule", [](VPR_context *c) { c->barSwitchruleInUse = 2; }, 1},
      {"elastic variables present", [](VPR_context *c) { c->ps.bar.numElastic = 2; }, 0},
      {"no constraints", [](VPR_context *c) { c->tr.mInternal = 0; }, 0},
      {"switching disabled", [](VPR_context *c) { c->ps.bar.switchEnabled = 0; }, 0},
      {"feasibility error small", [](VPR_context *c) { c->ps.absFeasError = 1e-9; }, 0},
      {"feasible point, error below 1e-4",
       [](VPR_context *c) {
         c->isFeasibleNow = 1;
         c->ps.absFeasError = 1e-5;
       },
       0},
      {"step reduces the linearised rows",
       [](VPR_context *c) {
         c->ps.bar.cNorm = 2.0;  // L = 1 < 0.9 C
       },
       0},
      {"accepted trial that reduces the rows",
       [](VPR_context *c) {
         c->ps.bar.stepResult = STEP_ACCEPTED;
         c->ps.bar.mer.cNormTrial = 0.5;
       },
       0},
      {"second main-mode iteration", [](VPR_context *c) { c->ps.bar.numMainModeIters = 2; }, 0},
  };
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    ctx->ps.bar.sw.restoreTriggerCount = 1;
    ctx->ps.bar.restoreTriggerLimit = 2;
    c.set(ctx);
    EXPECT_EQ(switchToRestorationCheck(ctx), 0) << c.what;
    EXPECT_EQ(ctx->ps.bar.sw.restoreTriggerCount, c.countAfter) << c.what;
  }
}

// The moderate rule needs two qualifying iterations in a row (a CG step here, whose linearised
// rows come from the normal step); a non-qualifying one in between starts the count again.
TEST_F(EnterCheck, TriggerLimitCountsConsecutiveIterations) {
  BarrierData &b = ctx->ps.bar;
  ctx->barSwitchruleInUse = 2;
  b.restoreTriggerLimit = 2;
  b.isDirectStep = 0;
  double normal[1] = {0.0};
  b.normalStep = normal;
  EXPECT_EQ(switchToRestorationCheck(ctx), 0);
  b.stepResult = STEP_ACCEPTED;
  b.mer.cNormTrial = 0.1;  // an accepted trial that reduces the rows: no
  EXPECT_EQ(switchToRestorationCheck(ctx), 0);
  EXPECT_EQ(b.sw.restoreTriggerCount, 0);
  EXPECT_DOUBLE_EQ(b.sw.feasErrHistory[0], 1.0);  // the trial's internal feasibility error
  b.mer.cNormTrial = b.cNorm;  // accepted, but the rows did not fall
  EXPECT_EQ(switchToRestorationCheck(ctx), 0);
  EXPECT_EQ(switchToRestorationCheck(ctx), 1);
  b.normalStep = nullptr;
}

// ---- Leaving restoration -------------------------------------------------------------------

class LeaveCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = VPR_new_puts(quiet, nullptr);
    ASSERT_NE(ctx, nullptr);
    BarrierData &b = ctx->ps.bar;
    b.barrierMode = BAR_MODE_RESTORATION;
    b.sw.numOrigRows = 2;
    b.sw.cBarOrig = orig;
    b.sw.feasErrAtRestoration = 1.0;
    b.sw.cBarOrigNormPrev = 10.0;
    b.numRestorationIters = 5;
  }
  void TearDown() override {
    ctx->ps.bar.sw.cBarOrig = nullptr;
    VPR_free(&ctx);
  }
  VPR_context *ctx = nullptr;
  double orig[2] = {3.0, 4.0};  // |cBarOrig| = 5
};

TEST_F(LeaveCheck, Decisions) {
  struct Case {
    const char *what;
    double lin, feasErr;
    int feasible, result;
  } cases[] = {
      {"linearised rows and error both down tenfold", 0.5, 0.1, 0, 1},
      {"linearised rows not down enough", 0.51, 0.1, 0, 0},
      {"error not down enough", 0.5, 0.11, 0, 0},
      {"feasible point", 5.0, 0.5, 1, 1},
  };
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    ctx->ps.bar.sw.linCbarOrigNorm = c.lin;
    ctx->ps.absFeasError = c.feasErr;
    ctx->isFeasibleNow = c.feasible;
    EXPECT_EQ(switchToMainModeCheck(ctx), c.result) << c.what;
    EXPECT_DOUBLE_EQ(ctx->ps.bar.sw.cBarOrigNorm, 5.0);
    EXPECT_DOUBLE_EQ(ctx->ps.bar.sw.cBarOrigNormPrev, 5.0);
  }
  // Never outside restoration.
  ctx->ps.bar.barrierMode = BAR_MODE_MAIN;
  ctx->isFeasibleNow = 1;
  EXPECT_EQ(switchToMainModeCheck(ctx), 0);
}

// Restoration iterations that improve neither the original rows nor the feasibility error count
// as a stall; progress in either starts the count again.
TEST_F(LeaveCheck, StallCount) {
  BarrierData &b = ctx->ps.bar;
  b.sw.linCbarOrigNorm = 5.0;
  ctx->ps.absFeasError = 0.8;
  b.stop.absFeasErrorPrev = 0.8;
  b.sw.cBarOrigNormPrev = 5.0;
  EXPECT_EQ(switchToMainModeCheck(ctx), 0);
  EXPECT_EQ(switchToMainModeCheck(ctx), 0);
  EXPECT_EQ(b.sw.mainStallCount, 2);
  b.stop.absFeasErrorPrev = 0.9;  // the error fell
  EXPECT_EQ(switchToMainModeCheck(ctx), 0);
  EXPECT_EQ(b.sw.mainStallCount, 0);
  b.numRestorationIters = 1;  // the first restoration iteration is not judged
  b.stop.absFeasErrorPrev = 0.8;
  EXPECT_EQ(switchToMainModeCheck(ctx), 0);
  EXPECT_EQ(b.sw.mainStallCount, 0);
}

// ---- Rows without elastic terms and their linearisation ------------------------------------

// n = 1; an equality row 0 (elastic x[1], x[2]), an inequality row 1 (elastic x[3], slack x[4]),
// one bound row of x[0] (slack x[5]) and the bound row of each elastic variable (slacks x[6..8]).
TEST(CbarOrig, ElasticTermsAreTakenOut) {
  VPR_context *ctx = VPR_new_puts(quiet, nullptr);
  ASSERT_NE(ctx, nullptr);
  BarrierData &b = ctx->ps.bar;
  std::vector<int32_t> conToRow = {1, 2}, pen = {0, 1};
  ctx->tr.nInternal = 1;
  b.conToRow = conToRow.data();
  b.penalizedCons = pen.data();
  b.numPenalized = 2;
  b.numElastic = 3;
  b.numXElastic = b.numX = 4;
  b.numEqRows = 1;
  b.numIneqRows = 1;
  b.numConRows = 2;
  b.numBndRows = 4;  // one problem bound row, three elastic bound rows
  b.numFixedRows = 0;
  b.barNumRows = 6;
  b.numPrimal = 9;
  b.sw.numOrigRows = 3;
  const double x[9] = {2.0, 0.3, 0.1, 0.25, 1.0, 0.5, 0.3, 0.1, 0.25};
  // Rows as the evaluation forms them: c0 - e1 + e2 - lo0, (c1 + e - lo1) - s, (x0 - lo) - s.
  const double c0 = 1.4, lo0 = 1.0, c1 = 2.5, lo1 = 1.75, lox = 1.5;
  const double rows[6] = {c0 - x[1] + x[2] - lo0, (c1 + x[3] - lo1) - x[4], (x[0] - lox) - x[5],
                          x[1] - x[6], x[2] - x[7], x[3] - x[8]};
  double orig[3];
  b.sw.cBarOrig = orig;
  switchComputeCbarOrig(ctx, rows, x, orig);
  EXPECT_NEAR(orig[0], c0 - lo0, 1e-15);
  EXPECT_NEAR(orig[1], (c1 - lo1) - x[4], 1e-15);
  EXPECT_NEAR(orig[2], (x[0] - lox) - x[5], 1e-15);
  // Linearisation: J_orig leaves out the elastic columns. Jacobian (1-based): row 1 has x0 (2)
  // and the elastic pair (-1, +1); row 2 has x0 (3), its elastic (+1) and its slack (-s); row 3
  // has x0 (1) and its slack (-s); the elastic bound rows their variables and slacks.
  std::vector<int32_t> jr = {1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
  std::vector<int32_t> jc = {1, 2, 3, 1, 4, 5, 1, 6, 2, 7, 3, 8, 4, 9};
  std::vector<double> jv = {2.0, -1.0, 1.0, 3.0, 1.0, -x[4], 1.0, -x[5],
                            1.0, -x[6], 1.0, -x[7], 1.0, -x[8]};
  b.jacRow = jr.data(), b.jacCol = jc.data(), b.jacBar = jv.data();
  b.jacNnz = (long long)jr.size();
  const double d[9] = {0.1, 5.0, 5.0, 5.0, 0.2, -0.4, 5.0, 5.0, 5.0};
  switchComputeLinCbarOrig(ctx, d);
  const double t0 = orig[0] + 2.0 * 0.1;
  const double t1 = orig[1] + 3.0 * 0.1 - x[4] * 0.2;
  const double t2 = orig[2] + 0.1 + x[5] * 0.4;
  EXPECT_NEAR(b.sw.linCbarOrigNorm, std::sqrt(t0 * t0 + t1 * t1 + t2 * t2), 1e-14);
  b.conToRow = b.penalizedCons = nullptr;
  b.jacRow = b.jacCol = nullptr;
  b.jacBar = nullptr;
  b.sw.cBarOrig = nullptr;
  VPR_free(&ctx);
}

// ---- Completing a mode change at set-up ----------------------------------------------------

TEST(SwitchInitialize, ModesAndCounters) {
  VPR_context *ctx = VPR_new_puts(quiet, nullptr);
  ASSERT_NE(ctx, nullptr);
  BarrierData &b = ctx->ps.bar;
  struct Case {
    int before, after, countAfter, triggerAfter;
  } cases[] = {
      {BAR_MODE_START, BAR_MODE_MAIN, 0, 0},
      {BAR_MODE_ENTER_RESTORATION, BAR_MODE_RESTORATION, 1, 3},
      {BAR_MODE_LEAVE_RESTORATION, BAR_MODE_MAIN, 0, 0},
      {BAR_MODE_RESTORATION, BAR_MODE_RESTORATION, 0, 3},  // a restart inside restoration
  };
  for (const Case &c : cases) {
    b.barrierMode = c.before;
    b.restorationCount = 0;
    b.sw.restoreTriggerCount = 3;
    b.numMainModeIters = b.numRestorationIters = b.sw.mainStallCount = 7;
    ctx->ps.barrierRestart = 1;
    b.leaveRestorationPending = 1;
    switchInitialize(ctx);
    EXPECT_EQ(b.barrierMode, c.after) << c.before;
    EXPECT_EQ(b.restorationCount, c.countAfter) << c.before;
    EXPECT_EQ(b.sw.restoreTriggerCount, c.triggerAfter) << c.before;
    EXPECT_EQ(b.numMainModeIters + b.numRestorationIters + b.sw.mainStallCount, 0);
    EXPECT_EQ(ctx->ps.barrierRestart, 0);
    EXPECT_EQ(b.leaveRestorationPending, 0);
  }
  VPR_free(&ctx);
}

}  // namespace
