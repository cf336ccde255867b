// Stop test of the barrier methods: the complementarity measure, the return codes of the
// termination tests on hand-built iterates, the optimality and target tests, and the measures
// of an unconstrained iterate.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/stoptest.h"
#include "interior/stoptest_progress.h"

namespace {

int quiet(const char *, void *) { return 0; }

// One problem variable x = 1 and, when asked, one row with a zero Jacobian entry (so that
// ||J^T c|| = 0 while |c| = 1: an infeasible stationary point).
class StopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = VPR_new_puts(quiet, nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(ctx->timers, nullptr);
    startTimer(ctx->timers, TIMER_SOLVE);
    startTimerCPU(ctx->timers, CPU_TIMER_SOLVE);
    BarrierData &b = ctx->ps.bar;
    b.numX = b.numPrimal = 1;
    b.xBar = x.data(), b.stepX = dx.data(), b.gradPhi = g.data();
    b.ls.stepNormFull = 1.0;
    b.ls.stepNorm = 1.0;
    b.barMu = 1e-9, b.muLowerBound = 1e-9;
    b.stop.optTol = 1e-6;
    ctx->maxitInUse = 100;
    ctx->opt.xtol_iters = 3;
    ctx->opt.maxfevals = -1;
    ctx->counters[SC_numMajorIters] = 5;
    ctx->counters[SC_numMinorIters] = 5;
    ctx->isFeasibleNow = 1;
    b.stop.wasFeasible = 1;
  }
  void TearDown() override {
    BarrierData &b = ctx->ps.bar;
    b.xBar = b.stepX = b.gradPhi = b.cBar = b.jacBar = nullptr;
    b.jacRow = b.jacCol = nullptr;
    b.jacNnz = 0;
    barrierStopTestFree(ctx);
    VPR_free(&ctx);
  }
  void withStationaryRow() {
    BarrierData &b = ctx->ps.bar;
    b.barNumRows = 1, b.jacNnz = 1;
    b.cBar = c.data(), b.jacBar = jv.data(), b.jacRow = one.data(), b.jacCol = one.data();
    b.cNorm = 1.0;
    b.ls.stepNorm = 0.0;
  }
  int run(int accepted) {
    ctx->ps.barrierTerminate = 0;
    ctx->ps.returnCode = 12345;
    barrierStopTerminationTests(ctx, accepted);
    return ctx->ps.barrierTerminate ? ctx->ps.returnCode : 12345;
  }
  VPR_context *ctx = nullptr;
  std::vector<double> x{1.0}, dx{0.5}, g{0.0}, c{1.0}, jv{0.0};
  std::vector<int32_t> one{1};
};

constexpr int kNone = 12345;  // the solve goes on

TEST_F(StopTest, LimitsAndTargetCodes) {
  struct Case {
    const char *name;
    std::function<void(VPR_context *)> set;
    int feasibleCode, infeasibleCode;
  };
  const std::vector<Case> cases = {
      {"nothing", [](VPR_context *) {}, kNone, kNone},
      {"maxit", [](VPR_context *c) { c->counters[SC_numMajorIters] = 100; }, -400, -410},
      {"maxfevals",
       [](VPR_context *c) {
         c->opt.maxfevals = 10;
         c->counters[SC_numFCevals] = 10;
       },
       -402, -412},
      {"maxfevals -1 is no limit",
       [](VPR_context *c) { c->counters[SC_numFCevals] = 1000000; }, kNone, kNone},
      {"cpu time", [](VPR_context *c) { c->opt.maxtimecpu = 0.0; }, -401, -411},
      {"wall time", [](VPR_context *c) { c->opt.maxtime_real = 0.0; }, -401, -411},
      {"objrange", [](VPR_context *c) {
         c->opt.objrange = 1e3;
         c->ps.bar.stop.fApp = -2e3;
       }, -300, kNone},
  };
  for (const Case &k : cases) {
    for (int feasible : {1, 0}) {
      SCOPED_TRACE(std::string(k.name) + (feasible ? " feasible" : " infeasible"));
      TearDown();
      SetUp();
      ctx->isFeasibleNow = feasible;
      k.set(ctx);
      EXPECT_EQ(run(1), feasible ? k.feasibleCode : k.infeasibleCode);
    }
  }
}

TEST_F(StopTest, TinyStepAtTheMuFloor) {
  BarrierData &b = ctx->ps.bar;
  dx = {1e-16};
  struct Case {
    int feasible;
    double optErr;  // in units of optTol
    int xtolCount, want;
  };
  const Case cases[] = {
      {1, 1.5, 0, -100}, {1, 200, 0, -102}, {1, 200, 3, -101},
      {0, 1.5, 0, -202}, {0, 1.5, 3, -201},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.want);
    ctx->isFeasibleNow = k.feasible;
    ctx->ps.absOptError = k.optErr * b.stop.optTol;
    ctx->ps.stopXtolIters = k.xtolCount;
    // After a direct step: first a repeated test with least-squares multipliers.
    b.lastStepKind = BAR_STEP_DIRECT;
    b.lsqMultPending = 0;
    EXPECT_EQ(run(0), kNone);
    EXPECT_EQ(b.lsqMultPending, 1);
    EXPECT_EQ(ctx->ps.returnCode, 0);
    EXPECT_EQ(b.stepResult, 5);
    // The repeated test ends the solve.
    EXPECT_EQ(run(0), k.want);
  }
  // A vanishing full step counts as a tiny step too.
  dx = {0.5};
  b.ls.stepNormFull = 1e-17;
  b.lastStepKind = 5;
  ctx->isFeasibleNow = 1;
  ctx->ps.absOptError = 0.0;
  EXPECT_EQ(run(0), -100);
}

TEST_F(StopTest, TinyStepAboveTheMuFloorForcesMuDown) {
  BarrierData &b = ctx->ps.bar;
  dx = {1e-16};
  b.numSlacks = 1;
  b.barMu = 1e-3, b.muSt.muPrev = 1e-4, b.muLowerBound = 1e-12;
  ctx->barMuruleInUse = 2;
  EXPECT_EQ(run(1), kNone);
  EXPECT_DOUBLE_EQ(b.barMu, 1e-8);  // min(mu, 1e-8, 0.1 muPrev)
  EXPECT_DOUBLE_EQ(b.muSt.muPrev, 1e-8);
  EXPECT_EQ(ctx->barMuruleInUse, 1);
  EXPECT_EQ(b.muSt.muFloorCount, 1);
  EXPECT_EQ(b.stepResult, STEP_AFTER_MU_UPDATE);
  EXPECT_EQ(b.muUpdatePending, 1);
  EXPECT_EQ(b.stop.muSubproblemSolved, 1);
  EXPECT_EQ(ctx->counters[SC_numMajorIters], 5);
  // After a rejected step the iteration counts, and can reach the limit.
  b.barMu = 1e-3;
  ctx->counters[SC_numMajorIters] = 99;
  ctx->isFeasibleNow = 0;
  EXPECT_EQ(run(0), -410);
  EXPECT_EQ(ctx->counters[SC_numMajorIters], 100);
}

TEST_F(StopTest, CountersOfSmallStepsAndObjectiveChanges) {
  BarrierData &b = ctx->ps.bar;
  ctx->opt.xtol = 1e-6;
  dx = {1e-8};  // below xtol (1 + |x|), above the tiny-step size
  b.ls.stepNormFull = 1e-8;
  EXPECT_EQ(run(1), kNone);
  EXPECT_EQ(run(0), kNone);  // a rejected step does not count
  EXPECT_EQ(run(1), kNone);
  EXPECT_EQ(run(1), -101);
  ctx->isFeasibleNow = 0;
  ctx->ps.stopXtolIters = 2;
  EXPECT_EQ(run(1), -201);

  // Objective changes below ftol (1 + |f|) at feasible points.
  dx = {0.5};
  b.ls.stepNormFull = 0.5;
  ctx->isFeasibleNow = 1;
  ctx->ps.stopXtolIters = 0;
  ctx->opt.ftol = 1e-6;
  ctx->opt.ftol_iters = 2;
  b.stop.objHistoryCount = 2;
  b.stop.objHistory[0] = b.stop.fApp = 10.0;
  b.stop.objHistory[1] = 10.0 + 1e-6;
  EXPECT_EQ(run(1), kNone);
  EXPECT_EQ(run(1), -103);
  // An infeasible previous iterate resets the count.
  b.stop.wasFeasible = 0;
  EXPECT_EQ(run(1), kNone);
  EXPECT_EQ(ctx->ps.stopFtolIters, 0);
}

TEST_F(StopTest, InfeasibleStationaryPoints) {
  BarrierData &b = ctx->ps.bar;
  withStationaryRow();
  ctx->isFeasibleNow = 0;
  ctx->opt.maxtimecpu = 0.0;  // only the time test follows the first occurrence
  EXPECT_EQ(run(1), -411);
  EXPECT_EQ(b.stop.infeasStatCount, 1);
  ctx->opt.maxtimecpu = 1e8;
  EXPECT_EQ(run(1), -200);

  // In the feasibility phase: the measures of that phase below infeastol.
  b.stop.infeasStatCount = 0;
  b.cNorm = 0.0;
  b.inFeasibilityMode = 1;
  ctx->ps.absFeasError = 1.0;
  ctx->opt.infeastol = 1e-8;
  b.stop.feasModeKktErr = b.stop.feasModeConViol = 1e-9;
  EXPECT_EQ(run(1), -200);
  b.stop.feasModeConViol = 1e-7;
  EXPECT_EQ(run(1), kNone);
}

TEST_F(StopTest, OptimalityAndTarget) {
  BarrierData &b = ctx->ps.bar;
  ctx->opt.objrange = 1e20;
  struct Case {
    int feasible, feasMode, goal;
    double optErr, fstop, f;
    int ended, fstopReached;
  };
  const double dflt = ctx->opt.fstopval;  // the largest double: no target
  const Case cases[] = {
      {1, 0, 0, 1e-7, dflt, 5.0, 1, 0},   // optimal
      {1, 0, 0, 1e-3, dflt, 5.0, 0, 0},   // not optimal, no target
      {1, 0, 0, 1e-3, 6.0, 5.0, 1, 1},    // target reached when minimizing
      {1, 0, 1, 1e-3, 6.0, 5.0, 0, 0},    // maximizing: 5 < 6
      {1, 0, 1, 1e-3, 4.0, 5.0, 1, 1},
      {0, 0, 0, 1e-7, 6.0, 5.0, 0, 0},    // never at an infeasible point
      {1, 1, 0, 1e-7, 6.0, 5.0, 0, 0},    // nor in the feasibility phase
  };
  for (const Case &k : cases) {
    ctx->isFeasibleNow = k.feasible;
    b.inFeasibilityMode = k.feasMode;
    ctx->prob.objGoal = k.goal;
    ctx->ps.absOptError = k.optErr;
    ctx->opt.fstopval = k.fstop;
    b.stop.fApp = k.f;
    ctx->fstopReached = 0;
    ctx->ps.barrierTerminate = 0;
    ctx->ps.returnCode = kNone;
    barrierStopOptimality(ctx);
    EXPECT_EQ(ctx->ps.barrierTerminate, k.ended);
    EXPECT_EQ(ctx->ps.returnCode, k.ended ? 0 : kNone);
    EXPECT_EQ(ctx->fstopReached, k.fstopReached);
  }
}

// The optimality tolerance is opttol times optScale (with rows max(1, gradient)), but an
// objective whose gradient stays below 1 is its own unit: the tolerance is relative to the
// largest gradient entry seen in the solve (not below 1e-8 of it), so that a fine-grid control
// problem (gradient h^2 ~ 2e-5) is not declared optimal at a dual residual of 1e-6. optScale,
// which the reports divide by, is unchanged.
TEST_F(StopTest, OptimalityToleranceOfASmallObjective) {
  BarrierData &b = ctx->ps.bar;
  ctx->opt.opttol = 1e-6;
  ctx->tr.objInternal = 5.0;
  struct Case {
    const char *name;
    std::vector<double> gradients;  // gradObjMax at successive tests of one solve
    double opttolabs, optTol, optScale;
    int rows = 1;
  };
  const Case cases[] = {
      {"gradient above 1", {3.0}, 1e-3, 3e-6, 3.0},
      {"gradient 1", {1.0}, 1e-3, 1e-6, 1.0},
      {"gradient 0.5", {0.5}, 1e-3, 5e-7, 1.0},
      {"fine-grid control problem", {2e-5}, 1e-3, 2e-11, 1.0},
      {"zero gradient: no unit, absolute", {0.0}, 1e-3, 1e-6, 1.0},
      {"rounding-size gradient: unit 1e-8", {1e-20}, 1e-3, 1e-14, 1.0},
      {"the largest gradient seen is the unit", {2e-5, 1e-3, 1e-5}, 1e-3, 1e-9, 1.0},
      {"a gradient above 1 later", {2e-5, 4.0}, 1e-3, 4e-6, 4.0},
      {"opttolabs caps it", {3.0}, 1e-9, 1e-9, 3.0},
      {"no rows, fine-grid gradient", {2e-5}, 1e-3, 2e-11, 1.0, 0},  // optScale max(1, min(|f|, 0))
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    b.barNumRows = k.rows;
    b.stop.gradObjMaxSeen = 0.0;  // a new solve
    ctx->opt.opttolabs = k.opttolabs;
    for (double g : k.gradients) {
      b.gradObjMax = g;
      barrierStopScales(ctx);
    }
    EXPECT_NEAR(b.stop.optTol, k.optTol, 1e-9 * k.optTol);
    EXPECT_DOUBLE_EQ(ctx->ps.optScale, k.optScale);
  }
}

TEST_F(StopTest, UnconstrainedMeasuresAndRejectedSteps) {
  BarrierData &b = ctx->ps.bar;
  ctx->tr.nInternal = 2;
  b.numX = b.numPrimal = 2;
  x = {1, 2}, g = {0.3, -0.7}, dx = {1, 1};
  b.xBar = x.data(), b.gradPhi = g.data(), b.stepX = dx.data();
  ctx->tr.objInternal = 5.0;
  ctx->counters[SC_numMajorIters] = 0;
  b.gradObjMax = 3.0;  // at the start point
  b.stepResult = STEP_ACCEPTED;
  barrierStopTest(ctx);
  EXPECT_DOUBLE_EQ(ctx->ps.absOptError, 0.7);
  EXPECT_DOUBLE_EQ(ctx->ps.optScale, 3.0);  // max(1, min(|f|, start gradient))
  EXPECT_DOUBLE_EQ(b.muSt.kktErrAbs, 0.7);
  EXPECT_EQ(ctx->ps.barrierTerminate, 0);

  // A rejected step in a later iteration changes neither the measures nor the mu decision.
  ctx->counters[SC_numMajorIters] = 3;
  g = {1e-9, 0};
  b.stepResult = STEP_REJECTED;
  b.muUpdatePending = 1;
  barrierStopTest(ctx);
  EXPECT_DOUBLE_EQ(ctx->ps.absOptError, 0.7);
  EXPECT_EQ(b.muUpdatePending, 0);
  EXPECT_EQ(ctx->ps.barrierTerminate, 0);
  // The accepted step at a stationary point ends the solve.
  b.stepResult = STEP_ACCEPTED;
  barrierStopTest(ctx);
  EXPECT_DOUBLE_EQ(ctx->ps.absOptError, 1e-9);
  EXPECT_EQ(ctx->ps.barrierTerminate, 1);
  EXPECT_EQ(ctx->ps.returnCode, 0);
}

TEST_F(StopTest, ProgressWatchSwitchesToTheMonotoneFallback) {
  BarrierData &b = ctx->ps.bar;
  SolveTail &ps = ctx->ps;
  ctx->barMuruleInUse = 2;  // adaptive
  b.numSlacks = 1;
  ps.feasScale = ps.optScale = 1.0;
  ps.absOptError = 0.0;  // tolerance 1e-5 min(1, h)
  struct Step {
    double f, h;
    int stall, fallback, fallbackIters, listLen;
  };
  const Step steps[] = {
      {10, 1, 0, 0, 0, 1},  // the first pair alone
      {10, 1, 1, 0, 0, 1},  {10, 1, 2, 0, 0, 1}, {10, 1, 3, 0, 0, 1},
      {10, 1, 4, 0, 0, 1},  {10, 1, 5, 0, 0, 1},
      {10, 1, 6, 1, 1, 1},  // more than 5 stalls: the fallback starts
      {10, 1, 7, 1, 2, 1},
      {9, 2, 0, 0, 0, 2},       // better objective: improved, fallback ends, pair appended
      {9.5, 1.5, 0, 0, 0, 3},   // improves on each pair in one of the values
      {9.5, 1.5, 1, 0, 0, 3},   // no gain over itself
      {8, 0.5, 0, 0, 0, 1},     // beats every pair in both values: they are removed
      {8 + 1e-7, 0.5, 1, 0, 0, 1},  // within the tolerance: no improvement
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(::testing::Message() << s.f << " " << s.h);
    b.stop.fApp = s.f;
    ps.absFeasError = s.h;
    barrierStopProgressWatch(ctx);
    EXPECT_EQ(b.stop.stallCount, s.stall);
    EXPECT_EQ(b.muMonotoneFallback, s.fallback);
    EXPECT_EQ(b.muFallbackIters, s.fallbackIters);
    EXPECT_EQ(b.stop.progCount, s.listLen);
  }
  // Convex problems under the direct algorithm wait 20 stalls; the monotone rule never watches.
  barrierStopTestFree(ctx);
  b.stop.stallCount = 0;
  ctx->convexInUse = 1, ctx->algorithmInUse = 1;
  for (int k = 0; k < 21; k++) barrierStopProgressWatch(ctx);
  EXPECT_EQ(b.stop.stallCount, 20);
  EXPECT_EQ(b.muMonotoneFallback, 0);
  barrierStopProgressWatch(ctx);
  EXPECT_EQ(b.muMonotoneFallback, 1);
  ctx->barMuruleInUse = 1;
  b.stop.stallCount = 0;
  barrierStopProgressWatch(ctx);
  EXPECT_EQ(b.stop.stallCount, 0);
}

// min x0 subject to x0 >= 1 at x0 = 1.5 with slack s = 0.5 and multiplier 1.2 of the row
// c - s: the dual residual is 1 - 1.2 = -0.2 and the slack entry s lambda - mu; the internal
// multiplier of the lower-bounded row is -1.2, so the optimality error of the internal problem is
// max(|1 - 1.2|, min(0.5 * 1.2, 0.5, 1.2)) = 0.5.
TEST_F(StopTest, MeasuresWithRowsAndTheBetterMultipliers) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  std::vector<double> xb{1.5, 0.5}, gp{1.0, -0.1}, lam{1.2}, cb{0.0}, jb{1.0, -0.5}, step{1, 1};
  std::vector<int32_t> jr{1, 1}, jc{1, 2}, side{0}, c2r{1}, xk{0}, ck{1}, jvi{0}, jci{0};
  std::vector<double> xlo{-1e30}, xup{1e30}, clo{1.0}, cup{1e30}, cint{1.5}, jint{1.0}, og{1.0};
  b.numX = 1, b.numPrimal = 2, b.barNumRows = 1, b.numIneqRows = 1, b.numConRows = 1;
  b.numSlacks = 1, b.jacNnz = 2;
  b.xBar = xb.data(), b.gradPhi = gp.data(), b.lambdaBar = lam.data(), b.cBar = cb.data();
  b.jacBar = jb.data(), b.jacRow = jr.data(), b.jacCol = jc.data(), b.stepX = step.data();
  b.rowSide = side.data(), b.conToRow = c2r.data(), b.xBarLo = xlo.data(), b.xBarUp = xup.data();
  t.nInternal = 1, t.mInternal = 1, t.nnzJInternal = 1;
  t.xLoInternal = xlo.data(), t.xUpInternal = xup.data(), t.cLoInternal = clo.data();
  t.cUpInternal = cup.data(), t.cInternal = cint.data(), t.jacInternal = jint.data();
  t.jacIndexVarsInternal = jvi.data(), t.jacIndexConsInternal = jci.data();
  t.objGradInternal = og.data(), t.xBndTypeInternal = xk.data(), t.cBndTypeInternal = ck.data();
  b.barMu = 0.1;
  b.stepResult = STEP_ACCEPTED;
  b.lastStepKind = BAR_STEP_DIRECT;  // no least-squares candidate after a direct step
  struct Case {
    double mu, lambda, dual, comp, opt;
    int winner;
  };
  const Case cases[] = {
      {0.1, 1.2, 0.2, 0.5, 0.5, 2},
      // Below mu = 1e-3 the smaller measure max(0, min(s lambda, lambda, s) - mu) is taken.
      {1e-4, 1.2, 0.2, 0.5 - 1e-4, 0.5, 2},
      // Worse current multipliers: the previous winner gives the optimality error.
      {1e-4, 5.0, 4.0, 0.5 - 1e-4, 0.5, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.lambda);
    b.barMu = k.mu;
    lam[0] = k.lambda;
    barrierStopTest(ctx);
    EXPECT_NEAR(b.muSt.dualInfeas, k.dual, 1e-14);
    EXPECT_NEAR(b.stop.barCompErr, k.comp, 1e-14);
    EXPECT_NEAR(b.stop.subKktErr, std::max(k.dual, k.comp), 1e-14);
    EXPECT_NEAR(ctx->ps.absOptError, k.opt, 1e-14);
    EXPECT_EQ(b.stop.multCandWinner, k.winner);
    EXPECT_EQ(b.stop.lambdaStopPrev[0], 1.2);
  }
  b.xBar = b.gradPhi = b.lambdaBar = b.xBarLo = b.xBarUp = nullptr;
  b.rowSide = b.conToRow = nullptr;
  t.xLoInternal = t.xUpInternal = t.cLoInternal = t.cUpInternal = t.cInternal = nullptr;
  t.jacInternal = t.objGradInternal = nullptr;
  t.jacIndexVarsInternal = t.jacIndexConsInternal = t.xBndTypeInternal = t.cBndTypeInternal =
      nullptr;
  t.nInternal = t.mInternal = 0;
  t.nnzJInternal = 0;
}

// min x0^2 + x1^2 s.t. x0 + x1^2 = 1 written twice: the Jacobian rows are identical, so any
// multipliers (t, -t) leave J^T lambda unchanged in exact arithmetic. A linear solve that
// accepts a rounding-level pivot gives such multipliers with t near 1e16; the computed
// gradient + J^T lambda then loses the gradient entirely (its terms are 1e16, their ulp 2) and
// can come out exactly 0 at a feasible point that is not stationary. No multipliers bring the
// dual error at this point below about 0.52, so the test must neither report a smaller error
// nor end the solve.
TEST_F(StopTest, TwinRowsWithMultipliersBlownUpAlongTheNullSpace) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  const double x0 = 0.1023, x1 = std::sqrt(1.0 - x0);
  std::vector<double> xb{x0, x1}, gp{2 * x0, 2 * x1}, cb{0.0, 0.0}, step{1e-3, 1e-3};
  std::vector<double> jb{1.0, 2 * x1, 1.0, 2 * x1}, lam(2);
  std::vector<int32_t> jr{1, 1, 2, 2}, jc{1, 2, 1, 2}, side{0, 0}, c2r{1, 2}, xk{0, 0}, ck{4, 4};
  std::vector<int32_t> jvi{0, 1, 0, 1}, jci{0, 0, 1, 1};
  std::vector<double> xlo{-1e30, -1e30}, xup{1e30, 1e30}, clo{1.0, 1.0}, cup{1.0, 1.0};
  std::vector<double> cint{1.0, 1.0}, og{2 * x0, 2 * x1};
  b.numX = 2, b.numPrimal = 2, b.barNumRows = 2, b.numEqRows = 2, b.numConRows = 2;
  b.jacNnz = 4;
  b.xBar = xb.data(), b.gradPhi = gp.data(), b.lambdaBar = lam.data(), b.cBar = cb.data();
  b.jacBar = jb.data(), b.jacRow = jr.data(), b.jacCol = jc.data(), b.stepX = step.data();
  b.rowSide = side.data(), b.conToRow = c2r.data(), b.xBarLo = xlo.data(), b.xBarUp = xup.data();
  t.nInternal = 2, t.mInternal = 2, t.nnzJInternal = 4;
  t.xLoInternal = xlo.data(), t.xUpInternal = xup.data(), t.cLoInternal = clo.data();
  t.cUpInternal = cup.data(), t.cInternal = cint.data(), t.jacInternal = jb.data();
  t.jacIndexVarsInternal = jvi.data(), t.jacIndexConsInternal = jci.data();
  t.objGradInternal = og.data(), t.xBndTypeInternal = xk.data(), t.cBndTypeInternal = ck.data();
  b.barMu = 0.0, b.muLowerBound = 0.0;
  b.stepResult = STEP_ACCEPTED;
  b.lastStepKind = b.stepKind = BAR_STEP_DIRECT;
  // The smallest dual error over all multipliers: min over s of max(|g0 - s|, |g1 - 2 x1 s|),
  // s the sum of the two barrier multipliers (ternary search of a convex function).
  double lo = -10.0, hi = 10.0;
  auto err = [&](double s) {
    return std::max(std::fabs(2 * x0 - s), std::fabs(2 * x1 * (1 - s)));
  };
  for (int i = 0; i < 200; i++) {
    const double a = lo + (hi - lo) / 3, c = hi - (hi - lo) / 3;
    if (err(a) < err(c)) hi = c;
    else lo = a;
  }
  const double best = err(0.5 * (lo + hi));
  EXPECT_GT(best, 0.5);
  struct Case {
    double l1, l2;
    bool blownUp;
  };
  const Case cases[] = {
      {1.6773e16, -1.6773e16, true},
      {-1.6773e16, 1.6773e16, true},
      {4.07516e15, -4.07516e15, true},
      // Moderate multipliers are measured as before: the true error of the split (0.36, 0.36).
      {0.36, 0.36, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.l1);
    lam[0] = k.l1, lam[1] = k.l2;
    b.stop.havePrev = 0;  // only the current multipliers compete
    ctx->ps.barrierTerminate = 0;
    ctx->ps.returnCode = kNone;
    barrierStopTest(ctx);
    EXPECT_EQ(ctx->ps.absFeasError, 0.0);
    EXPECT_GE(ctx->ps.absOptError, best - 1e-3);
    if (k.blownUp) {
      // The error is at least what rounding in J^T lambda can hide (about 10 here).
      EXPECT_GT(ctx->ps.absOptError, 1.0);
    } else {
      // gradient - J^T lambda with barrier multipliers 0.36: (0.2046 - 0.72, 2 x1 (1 - 0.72)).
      EXPECT_NEAR(ctx->ps.absOptError, std::max(std::fabs(2 * x0 - 0.72), 2 * x1 * 0.28), 1e-12);
    }
    EXPECT_FALSE(ctx->ps.barrierTerminate != 0 && ctx->ps.returnCode == 0);
  }
  b.xBar = b.gradPhi = b.lambdaBar = b.xBarLo = b.xBarUp = b.stepX = nullptr;
  b.rowSide = b.conToRow = nullptr;
  t.xLoInternal = t.xUpInternal = t.cLoInternal = t.cUpInternal = t.cInternal = nullptr;
  t.jacInternal = t.objGradInternal = nullptr;
  t.jacIndexVarsInternal = t.jacIndexConsInternal = t.xBndTypeInternal = t.cBndTypeInternal =
      nullptr;
  t.nInternal = t.mInternal = 0;
  t.nnzJInternal = 0;
}

// The rounding floor of the dual error: 2^-52 times the largest sum of term magnitudes of a
// Lagrangian-gradient component; cone rows (bound kind 5) do not enter.
TEST(LagGradRoundingFloor, LargestTermSumOverTheVariables) {
  // Rows: 0 (kind 4) with entries (1, 2), 1 (kind 5, skipped) with entry 1e30 in variable 0.
  const std::vector<double> jac{1.0, 2.0, 1e30}, lam{-3e15, 1.0, 0.5, -0.25};
  const std::vector<int32_t> vars{0, 1, 0}, cons{0, 0, 1}, kinds{4, 5};
  const std::vector<double> grad{0.1, -0.2};
  std::vector<double> work(2);
  const double eps = std::ldexp(1.0, -52);
  // Variable 0: 0.1 + 0.5 + 3e15; variable 1: 0.2 + 0.25 + 6e15 (the larger).
  EXPECT_DOUBLE_EQ(lagGradRoundingFloor(2, 2, 3, lam.data(), jac.data(), vars.data(),
                                        cons.data(), kinds.data(), grad.data(), work.data()),
                   eps * (0.2 + 0.25 + 6e15));
  // Ordinary multipliers leave a floor far below any tolerance.
  const std::vector<double> small{2.0, 1.0, 0.5, -0.25};
  EXPECT_LT(lagGradRoundingFloor(2, 2, 3, small.data(), jac.data(), vars.data(), cons.data(),
                                 kinds.data(), grad.data(), work.data()),
            1e-14);
}

TEST(BarCompErr, SlackRows) {
  VPR_context *ctx = VPR_new_puts(quiet, nullptr);
  ASSERT_NE(ctx, nullptr);
  BarrierData &b = ctx->ps.bar;
  // x = (x0, inequality slack, bound slack); rows: the inequality, then the bound row.
  b.numX = 1, b.numIneqRows = 1, b.numConRows = 1, b.numBndRows = 1, b.numSlacks = 2;
  struct Case {
    double s1, l1, s2, l2, mu, want;
  };
  const Case cases[] = {
      {2.0, 0.5, 1.0, 1e-3, 0.1, 0.4},    // min(1, 0.5, 2) - mu on the inequality
      {0.01, 10, 1.0, 1.0, 0.1, 0.9},     // min(1, 1, 1) - mu on the bound row
      {0.01, 10, 1e-3, 1e-3, 0.5, 0.0},   // all below mu
      {2.0, -1.0, 1.0, -1.0, 0.0, 0.0},   // negative products count as 0
  };
  for (const Case &k : cases) {
    const double xv[] = {0.0, k.s1, k.s2}, lv[] = {k.l1, k.l2};
    EXPECT_NEAR(getBarCompErr(ctx, xv, lv, k.mu), k.want, 1e-15);
  }
  b.numSlacks = 0;
  const double xv[] = {0.0}, lv[] = {0.0};
  EXPECT_EQ(getBarCompErr(ctx, xv, lv, 0.0), 0.0);
  VPR_free(&ctx);
}

}  // namespace

namespace {

// One variable x >= 0 with its bound row x - s = 0 (slack s scaled: entry -s), objective
// gradient g: the dual residual is g - lambda over x and s lambda - mu over the slack.
class StopBoundRow : public StopTest {
 protected:
  void lay(double gx, double lambda, double s, double mu) {
    BarrierData &b = ctx->ps.bar;
    TransformData &t = ctx->tr;
    xb = {s, s}, gp = {gx, -mu}, lam = {lambda}, jb = {1.0, -s};
    og = {gx};
    b.numX = 1, b.numPrimal = 2, b.barNumRows = 1, b.numBndRows = 1, b.numSlacks = 1;
    b.numConRows = b.numEqRows = b.numIneqRows = b.numFixedRows = 0;
    b.jacNnz = 2;
    b.xBar = xb.data(), b.gradPhi = gp.data(), b.lambdaBar = lam.data(), b.cBar = cb.data();
    b.jacBar = jb.data(), b.jacRow = jr.data(), b.jacCol = jc.data(), b.stepX = step.data();
    b.rowSide = side.data(), b.conToRow = c2r.data(), b.xBarLo = lo.data(), b.xBarUp = up.data();
    b.bndRowVar = bv.data();
    t.nInternal = 1, t.mInternal = 0, t.nnzJInternal = 0;
    t.xLoInternal = lo.data(), t.xUpInternal = up.data(), t.cLoInternal = lo.data();
    t.cUpInternal = up.data(), t.cInternal = cb.data(), t.jacInternal = jb.data();
    t.jacIndexVarsInternal = bv.data(), t.jacIndexConsInternal = bv.data();
    t.objGradInternal = og.data(), t.xBndTypeInternal = kind.data(), t.cBndTypeInternal = kind.data();
    b.barMu = mu;
    b.stepResult = STEP_ACCEPTED;
  }
  void TearDown() override {
    BarrierData &b = ctx->ps.bar;
    TransformData &t = ctx->tr;
    b.lambdaBar = b.xBarLo = b.xBarUp = nullptr;
    b.rowSide = b.conToRow = b.bndRowVar = nullptr;
    t.xLoInternal = t.xUpInternal = t.cLoInternal = t.cUpInternal = t.cInternal = nullptr;
    t.jacInternal = t.objGradInternal = nullptr;
    t.jacIndexVarsInternal = t.jacIndexConsInternal = t.xBndTypeInternal = t.cBndTypeInternal =
        nullptr;
    t.lambdaInternalKept = nullptr;
    t.nInternal = t.mInternal = 0;
    StopTest::TearDown();
  }
  std::vector<double> xb, gp, lam, jb, og, cb{0.0}, step{1, 1}, lo{0.0}, up{1e30}, kept{0.0};
  std::vector<int32_t> jr{1, 1}, jc{1, 2}, side{0}, c2r{1}, bv{1}, kind{1};
};

// The stop test raises a bound multiplier toward the dual residual before it measures: to the
// candidate c = g when c is below the primal estimate mu / s, else to (c + mu) / (s + 1); never
// down; not after a direct step of an LP. The iterate's own multipliers are left alone.
TEST_F(StopBoundRow, BoundMultiplierCorrection) {
  struct Case {
    const char *name;
    double g, lambda, s, mu;
    int lpDirect;
    double corrected, dual, comp;
  };
  const Case cases[] = {
      // p = 10 > c = 2: lambda := 2; r_x = 0, r_s = 1e-3 * 2 - 1e-2.
      {"to the candidate", 2.0, 0.5, 1e-3, 1e-2, 0, 2.0, 0.0, 0.008},
      // p = 0.2 <= c = 2: lambda := 2.1 / 1.5 = 1.4; r_x = 0.6, r_s = 0.5 * 1.4 - 0.1.
      {"blended", 2.0, 0.5, 0.5, 0.1, 0, 1.4, 0.6, 0.6},
      // c = 0.3 below lambda: unchanged; r_x = -0.2, r_s = 0.25 - 0.1.
      {"never down", 0.3, 0.5, 0.5, 0.1, 0, 0.5, 0.2, 0.15},
      // A direct step of an LP keeps its multipliers: r_x = 1.5, r_s = 5e-4 - 1e-2.
      {"LP direct step", 2.0, 0.5, 1e-3, 1e-2, 1, 0.5, 1.5, 0.0095},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    barrierStopTestFree(ctx);  // no previous winner
    lay(k.g, k.lambda, k.s, k.mu);
    ctx->tr.isLP = k.lpDirect;
    ctx->ps.bar.lastStepKind = BAR_STEP_DIRECT;
    ctx->tr.lambdaInternalKept = kept.data();
    barrierStopTest(ctx);
    BarrierData &b = ctx->ps.bar;
    EXPECT_NEAR(b.muSt.dualInfeas, k.dual, 1e-12);
    EXPECT_NEAR(b.stop.barCompErr, k.comp, 1e-12);
    EXPECT_NEAR(b.stop.lambdaStopPrev[0], k.corrected, 1e-12);
    EXPECT_EQ(lam[0], k.lambda);
  }
}

// At the first iteration the multipliers given for the start compete: good start multipliers
// (-2 for the active lower bound of grad f = 2) beat the iterate's zero multipliers.
TEST_F(StopBoundRow, StartMultipliersCompeteAtTheFirstIteration) {
  lay(2.0, 0.0, 1e-3, 1e-2);
  ctx->tr.isLP = 1;  // no bound correction: the iterate's multipliers stay 0
  ctx->ps.bar.lastStepKind = BAR_STEP_DIRECT;
  ctx->counters[SC_numMajorIters] = 0;
  kept = {-2.0};
  ctx->tr.lambdaInternalKept = kept.data();
  barrierStopTest(ctx);
  EXPECT_EQ(ctx->ps.bar.stop.multCandWinner, 1);
  EXPECT_NEAR(ctx->ps.bar.stop.dualErrBest, 0.0, 1e-12);
  EXPECT_LT(ctx->ps.absOptError, 0.01);
  EXPECT_EQ(kept[0], -2.0);
  // Later the previous winner takes that place; the start multipliers are not used again.
  barrierStopTestFree(ctx);
  kept = {-2.0};
  ctx->counters[SC_numMajorIters] = 3;
  barrierStopTest(ctx);
  EXPECT_EQ(ctx->ps.bar.stop.multCandWinner, 2);
  EXPECT_NEAR(ctx->ps.absOptError, 2.0, 1e-12);
}

}  // namespace
