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

// With a complementarity pair its product sum counts as one more row. A CG step is judged by the
// norms of its bordered normal step and the trial norm grows by the trial's product sum: the
// empty Jacobian alone (|c + J v| = |c| = C) would qualify, the bordered step that reduces the
// products does not; an accepted trial that reduces the rows but not the products qualifies.
TEST_F(EnterCheck, PairsJudgeCgStepsByTheBorderedStep) {
  BarrierData &b = ctx->ps.bar;
  double normal[1] = {0.0};
  b.normalStep = normal;
  b.isDirectStep = 0;
  ctx->tr.numCompConsInternal = 1;
  b.sw.linConNormMpec = 0.5, b.sw.conNormMpec = 2.0;
  EXPECT_EQ(switchToRestorationCheck(ctx), 0);
  EXPECT_DOUBLE_EQ(b.sw.linConNorm, 1.0);  // the plain norm is still recorded
  b.sw.linConNormMpec = 2.0;
  b.stepResult = STEP_ACCEPTED;
  b.mer.cNormTrial = 0.5;
  b.mpecDotTrial = 0.0;  // T = 0.5 <= 0.99 C
  EXPECT_EQ(switchToRestorationCheck(ctx), 0);
  b.mpecDotTrial = 2.0;  // T = sqrt(0.25 + 4) > 0.99 C
  EXPECT_EQ(switchToRestorationCheck(ctx), 1);
  b.normalStep = nullptr;
}

// A direct step (aggressive rule) with the pair (x0, x1) at (1, 2): the product 2 and its
// linearisation 2 + d . (2, 1) join |c + J d| = 1 and C = 1. The step (0.5, 0) raises the
// linearised product to 3 (L = sqrt(10) >= 0.9 sqrt(5)); the step (-1, 0) removes it (L = 1).
TEST_F(EnterCheck, PairsJudgeDirectStepsWithTheirProducts) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  int32_t l1[1] = {0}, l2[1] = {1};
  double x[2] = {1.0, 2.0}, raw[2] = {2.0, 1.0}, d[2] = {0.5, 0.0};
  t.numCompConsInternal = 1;
  t.ccList1Internal = l1, t.ccList2Internal = l2;
  b.numPrimal = 2;
  b.xBar = x, b.mpecGradRaw = raw, b.stepX = d;
  b.cNorm = b.mer.cNormTrial = 1.0;
  rows[0] = 1.0, rows[1] = 0.0;
  EXPECT_EQ(switchToRestorationCheck(ctx), 1);
  EXPECT_DOUBLE_EQ(b.sw.linConNorm, 1.0);
  EXPECT_DOUBLE_EQ(b.sw.mpecDot, 2.0);
  EXPECT_NEAR(b.sw.linConNormMpec, std::sqrt(10.0), 1e-15);
  EXPECT_NEAR(b.sw.conNormMpec, std::sqrt(5.0), 1e-15);
  d[0] = -1.0;
  EXPECT_EQ(switchToRestorationCheck(ctx), 0);
  EXPECT_NEAR(b.sw.linConNormMpec, 1.0, 1e-15);
  t.ccList1Internal = t.ccList2Internal = nullptr;
  b.xBar = b.mpecGradRaw = nullptr;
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

// With a complementarity pair both norms take its product sum: |(cBarOrig, 12)| = 13 and the
// linearised |(0.5, p)| must fall to 1.3.
TEST_F(LeaveCheck, PairsJoinBothNorms) {
  BarrierData &b = ctx->ps.bar;
  ctx->tr.numCompConsInternal = 1;
  ctx->ps.absFeasError = 0.1;
  b.sw.linCbarOrigNorm = 0.5;
  b.sw.mpecDotOrig = 12.0;
  b.sw.mpecDotLinOrig = 1.2;  // sqrt(0.25 + 1.44) = 1.3
  EXPECT_EQ(switchToMainModeCheck(ctx), 1);
  EXPECT_DOUBLE_EQ(b.sw.cBarOrigNorm, 13.0);
  EXPECT_DOUBLE_EQ(b.sw.cBarOrigNormPrev, 13.0);
  b.sw.mpecDotLinOrig = 5.0;  // the rows alone would allow it, the products do not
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
  // With a pair (x0, x4) its product at the iterate and linearised along d: 2 x 1 = 2 from
  // switchComputeCbarOrig, 2 + 0.1 x 1 + 0.2 x 2 with the partner values as gradient.
  int32_t l1[1] = {0}, l2[1] = {4};
  double xb[9], raw[9] = {};
  for (int j = 0; j < 9; j++) xb[j] = x[j];
  raw[0] = x[4], raw[4] = x[0];
  ctx->tr.numCompConsInternal = 1;
  ctx->tr.ccList1Internal = l1, ctx->tr.ccList2Internal = l2;
  b.xBar = xb, b.mpecGradRaw = raw;
  switchComputeCbarOrig(ctx, rows, x, orig);
  EXPECT_DOUBLE_EQ(b.sw.mpecDotOrig, 2.0);
  switchComputeLinCbarOrig(ctx, d);
  EXPECT_NEAR(b.sw.mpecDotLinOrig, 2.0 + 0.1 * 1.0 + 0.2 * 2.0, 1e-15);
  ctx->tr.ccList1Internal = ctx->tr.ccList2Internal = nullptr;
  b.xBar = b.mpecGradRaw = nullptr;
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

// ---- Entering restoration and its proximal objective ---------------------------------------

// The state saved at the switch, the options changed for the restoration run, the proximal
// scale, diagonal and weight from the point where restoration begins, and the KKT diagonal term.
TEST(RestorationInit, SavesStateAndSetsTheProximalTerm) {
  struct Case {
    int switchobj;
    bool objectiveConstant;
  } cases[] = {{1, false}, {2, false}, {1, true}};
  for (const Case &c : cases) {
    VPR_context *ctx = VPR_new_puts(quiet, nullptr);
    ASSERT_NE(ctx, nullptr);
    BarrierData &b = ctx->ps.bar;
    ctx->tr.nInternal = 2;
    double x[4] = {-4.0, 0.5, 0.3, 0.2};  // two variables, an inequality slack, a bound slack
    b.xBar = x;
    b.numPrimal = 4;
    b.numX = 2;
    b.barMu = 0.04;
    b.proxOn = !c.objectiveConstant;
    ctx->opt.bar_switchobj = c.switchobj;
    ctx->opt.bar_feasible = 0;
    ctx->opt.bar_relaxcons = 2;
    ctx->barPenaltyconsInUse = 1;
    ctx->barMuruleInUse = 4;
    ctx->penaltyParam = 7.0;
    ctx->ps.absFeasError = 0.3;
    switchRestorationInit(ctx);
    SCOPED_TRACE(c.switchobj);
    // Saved point, mu and options; the restoration run penalises every constraint.
    ASSERT_NE(b.xRef, nullptr);
    for (int k = 0; k < 4; k++) EXPECT_EQ(b.xRef[k], x[k]);
    EXPECT_EQ(b.sw.xRefNumX, 2);
    EXPECT_DOUBLE_EQ(b.muSt.muAtRestoration, 0.04);
    EXPECT_DOUBLE_EQ(b.sw.feasErrAtRestoration, 0.3);
    EXPECT_EQ(ctx->ps.barrierRestart, 1);
    EXPECT_EQ(b.barrierMode, BAR_MODE_ENTER_RESTORATION);
    EXPECT_EQ(ctx->ps.solveState, SOLVE_STATE_FINISHED);
    EXPECT_EQ(b.inFeasibilityMode, 1);
    EXPECT_EQ(ctx->barPenaltyconsInUse, 2);
    EXPECT_EQ(ctx->opt.bar_feasible, 2);
    EXPECT_EQ(ctx->opt.bar_relaxcons, 0);
    // Weight min(sqrt(mu), 0.01) / n, or 0 for a constant objective.
    EXPECT_DOUBLE_EQ(b.proxWeight, c.objectiveConstant ? 0.0 : 0.01 / 2);
    if (c.switchobj == 1) {
      EXPECT_DOUBLE_EQ(b.proxScale, 0.25);  // 1 / max(1, 4)
    } else {
      ASSERT_NE(b.proxDiag, nullptr);
      EXPECT_DOUBLE_EQ(b.proxDiag[0], 1.0 / 16.0);
      EXPECT_DOUBLE_EQ(b.proxDiag[1], 1.0);  // 1 / max(1, 0.25)
    }
    // The proximal Hessian goes onto the diagonal entries of the problem variables, only in
    // restoration and only with the exact Hessian (or Gauss-Newton).
    long long diagPos[4] = {3, 0, -1, -1};
    double kkt[5] = {0, 0, 0, 0, 0};
    b.lin.kktDiagPos = diagPos;
    b.barrierMode = BAR_MODE_RESTORATION;
    ctx->opt.hessopt = 1;
    proximalityUpdateKKT(ctx, kkt);
    const double w0 = c.switchobj == 1 ? 0.25 * 0.25 : 1.0 / 16.0;
    const double w1 = c.switchobj == 1 ? 0.25 * 0.25 : 1.0;
    EXPECT_DOUBLE_EQ(kkt[3], b.proxWeight * w0);
    EXPECT_DOUBLE_EQ(kkt[0], b.proxWeight * w1);
    EXPECT_EQ(kkt[1] + kkt[2] + kkt[4], 0.0);
    ctx->opt.hessopt = 2;  // a quasi-Newton Hessian gets no term
    double kktQn[5] = {0, 0, 0, 0, 0};
    proximalityUpdateKKT(ctx, kktQn);
    EXPECT_EQ(kktQn[0] + kktQn[3], 0.0);
    // Leaving restoration gives the options back.
    switchMainModeInit(ctx);
    EXPECT_EQ(ctx->barPenaltyconsInUse, 1);
    EXPECT_EQ(ctx->opt.bar_feasible, 0);
    EXPECT_EQ(ctx->opt.bar_relaxcons, 2);
    EXPECT_EQ(ctx->barMuruleInUse, 4);
    EXPECT_EQ(b.barrierMode, BAR_MODE_LEAVE_RESTORATION);
    EXPECT_EQ(b.objScalePen, 1.0);
    EXPECT_EQ(b.elasticPenalty, 1.0);
    EXPECT_EQ(b.inFeasibilityMode, 0);
    b.lin.kktDiagPos = nullptr;
    b.xBar = nullptr;
    ctx->ps.barrierRestart = 0;  // no re-run follows: the release frees the kept vectors
    VPR_free(&ctx);
  }
}

}  // namespace
