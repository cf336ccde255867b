// Line search of the barrier methods: scripted searches in which a test evaluator answers every
// trial point, the trust-region radius rules and the watchdog. The merit function along the step
// is chosen so that the accepted fraction is known by hand (for a quadratic merit, the cubic
// interpolation returns the exact minimizer).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "context/context.h"
#include "interior/barrier.h"
#include "interior/linesearch.h"

namespace {

int quiet(const char *, void *) { return 0; }

// The evaluator of the running test: maps the trial point to (barrier objective, evalOk).
struct Script {
  std::function<double(const double *x, int *ok)> f;
  std::vector<double> trials;  // x[0] of every evaluated trial point
  int fatalAt = -1;            // evaluation number that ends the solve
};
Script *gScript = nullptr;

int scriptedEval(VPR_context *ctx, const double *x, double *barObj, double *) {
  Script &s = *gScript;
  if ((int)s.trials.size() == s.fatalAt) return 1;
  s.trials.push_back(x[0]);
  ctx->counters[SC_numFCevals] += 1;
  int ok = 1;
  *barObj = s.f(x, &ok);
  ctx->ps.evalOk = ok;
  return 0;
}

// Two problem variables, no rows, no slacks: the merit function is the barrier objective.
// From x = 0 along stepX = (1, 0) with gradient (-1, 0) and W d = 0, a direct step predicts a
// reduction of lsAlpha and the merit slope is -1.
class LineSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = VPR_new_puts(quiet, nullptr);
    ASSERT_NE(ctx, nullptr);
    ctx->barPenaltyruleInUse = 1;
    ctx->linesearchInUse = 1;
    ctx->opt.linesearch_maxtrials = 3;
    ctx->opt.bar_directinterval = -1;
    ctx->opt.soc = 1;  // no rows: the correction is never tried
    ctx->opt.maxfevals = -1;
    BarrierData &b = ctx->ps.bar;
    b.numX = b.numXElastic = b.numPrimal = 2;
    b.xBar = x.data(), b.xBarTrial = xt.data(), b.gradPhi = g.data(), b.stepX = d.data();
    b.stepXCorr = dc.data(), b.mer.hessStep = h.data();
    b.lambdaBar = b.lambdaBarTrial = b.stepLambda = nullptr;
    b.ls.trialEval = scriptedEval;
    b.isDirectStep = 1;
    b.stepKind = BAR_STEP_DIRECT;
    b.mer.alphaPrimal = 1.0;
    startSearch();
    gScript = &script;
  }
  void TearDown() override {
    BarrierData &b = ctx->ps.bar;
    b.xBar = b.xBarTrial = b.gradPhi = b.stepX = b.stepXCorr = b.mer.hessStep = nullptr;
    b.xBarLo = b.xBarUp = nullptr;
    TransformData &t = ctx->tr;
    t.xLoInternal = t.xUpInternal = nullptr;
    t.xBndTypeInternal = t.honorBndsInternal = nullptr;
    t.nInternal = 0;
    gScript = nullptr;
    VPR_free(&ctx);
  }
  // What the main loop sets before every search.
  void startSearch() {
    BarrierData &b = ctx->ps.bar;
    b.lsAlpha = 1.0, b.lsTrialCount = 0, b.lsBacktrackOn = 1, b.socTried = 0, b.socTaken = 0;
    b.stepResult = STEP_REJECTED;
    b.barStage = BAR_STAGE_LINE_SEARCH;
    script.trials.clear();
  }
  bool accepted() const {
    return ctx->ps.bar.stepResult == STEP_ACCEPTED && ctx->ps.bar.barStage == BAR_STAGE_RECORD;
  }
  VPR_context *ctx = nullptr;
  std::vector<double> x{0, 0}, xt{0, 0}, g{-1, 0}, d{1, 0}, dc{0.3, 0}, h{0, 0};
  Script script;
};

// phi(a) = -a + 10 a^2 along the step: the ratio of actual to predicted reduction is 1 - 10 a,
// so only fractions below 0.1 are accepted.
double quadraticMerit(const double *xt, int *) { return -xt[0] + 10.0 * xt[0] * xt[0]; }
double alwaysWorse(const double *, int *) { return 1.0; }

// Local minimizer of the cubic A a^3 + B a^2 - a through (a2, f2) and (a1, f1), solved here by
// Cramer's rule (phi(0) = 0, phi'(0) = -1).
double cubicMinimizer(double a2, double f2, double a1, double f1) {
  const double m11 = a2 * a2 * a2, m12 = a2 * a2, m21 = a1 * a1 * a1, m22 = a1 * a1;
  const double r1 = f2 + a2, r2 = f1 + a1, det = m11 * m22 - m12 * m21;
  const double A = (r1 * m22 - m12 * r2) / det, B = (m11 * r2 - r1 * m21) / det;
  return (std::sqrt(B * B + 3.0 * A) - B) / (3.0 * A);
}

TEST_F(LineSearchTest, BacktrackingSequences) {
  struct Case {
    const char *name;
    int maxTrials, method, zeroStep;
    std::function<double(const double *, int *)> f;
    std::vector<double> trials;
    bool accepted;
  };
  const std::vector<Case> cases = {
      // Every trial fails: 1, 1/2, 1/4, 1/8, then the search ends without acceptance.
      {"halving, all fail", 3, 1, 0, alwaysWorse, {1, 0.5, 0.25, 0.125}, false},
      // With the null trial allowed, one more trial at lsAlpha 0, accepted.
      {"null trial", 3, 1, 1, alwaysWorse, {1, 0.5, 0.25, 0.125, 0}, true},
      {"halving reaches 1/16", 4, 1, 0, quadraticMerit, {1, 0.5, 0.25, 0.125, 0.0625}, true},
      // Interpolation: the cubic through phi(0), phi'(0) = -1, phi(1), phi(1/2) is the parabola
      // itself, whose minimizer 1/20 is accepted (ratio 1/2).
      {"interpolation", 3, 2, 0, quadraticMerit, {1, 0.5, 0.05}, true},
      // phi = 1 at every trial: the cubic -8 a^3 + 10 a^2 - a through phi(1) and phi(1/2) has
      // its local minimizer at (20 - sqrt(304)) / 48; that trial fails too, and the next cubic
      // goes through it and phi(1/2).
      {"cubic interpolation",
       3,
       2,
       0,
       alwaysWorse,
       {1, 0.5, (20 - std::sqrt(304.0)) / 48,
        cubicMinimizer((20 - std::sqrt(304.0)) / 48, 1.0, 0.5, 1.0)},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ctx->opt.linesearch_maxtrials = c.maxTrials;
    ctx->linesearchInUse = c.method;
    ctx->ps.bar.zeroStepTrial = c.zeroStep;
    startSearch();
    script.f = c.f;
    ASSERT_EQ(barrierLineSearch(ctx), 0);
    ASSERT_EQ(script.trials.size(), c.trials.size());
    for (size_t k = 0; k < c.trials.size(); k++) EXPECT_NEAR(script.trials[k], c.trials[k], 1e-12);
    EXPECT_EQ(accepted(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(ctx->ps.bar.stepResult, STEP_REJECTED);
    }
  }
}

// A running refinement of the barrier solution (bar_refinement) and a run of CG steps that
// reached bar_directinterval both give a direct step at least 11 passes with a backtracking
// limit of at least 10: halving from 1 down to 1/1024 before the search gives up.
TEST_F(LineSearchTest, RefinementAndDirectIntervalExtendTheSearch) {
  struct Case {
    const char *name;
    int refineCount, directInterval;
  } cases[] = {{"refinement running", 1, -1}, {"direct interval reached", 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ctx->opt.linesearch_maxtrials = 3;
    ctx->linesearchInUse = 1;
    ctx->ps.bar.zeroStepTrial = 0;
    ctx->ps.bar.refineCount = c.refineCount;
    ctx->opt.bar_directinterval = c.directInterval;
    startSearch();
    script.f = alwaysWorse;
    ASSERT_EQ(barrierLineSearch(ctx), 0);
    ASSERT_EQ(script.trials.size(), 11u);
    for (size_t k = 0; k < 11; k++) EXPECT_NEAR(script.trials[k], std::ldexp(1.0, -(int)k), 1e-15);
    EXPECT_FALSE(accepted());
  }
}

TEST_F(LineSearchTest, FirstBacktrackAfterCgStepFollowsTheRadius) {
  BarrierData &b = ctx->ps.bar;
  b.stepKind = BAR_STEP_CG;
  d = {3, 4};  // ||stepX|| = 5, radius 1: fraction 0.2
  b.trRadius = 1.0;
  script.f = alwaysWorse;
  ASSERT_EQ(barrierLineSearch(ctx), 0);
  ASSERT_EQ(script.trials.size(), 4u);
  EXPECT_NEAR(script.trials[1], 0.2 * 3, 1e-12);
  EXPECT_NEAR(script.trials[2], 0.1 * 3, 1e-12);
  EXPECT_NEAR(b.ls.lsAlphaRatio, 0.2, 1e-15);
  EXPECT_FALSE(accepted());
}

TEST_F(LineSearchTest, FailedCorrectorFallsBackToTheFullPredictor) {
  BarrierData &b = ctx->ps.bar;
  b.useCorrector = 1;
  script.f = quadraticMerit;  // corrector at 0.3 and predictor at 1 fail, then 1/2 .. 1/16
  ctx->opt.linesearch_maxtrials = 4;
  ASSERT_EQ(barrierLineSearch(ctx), 0);
  const std::vector<double> want = {0.3, 1, 0.5, 0.25, 0.125, 0.0625};
  ASSERT_EQ(script.trials.size(), want.size());
  for (size_t k = 0; k < want.size(); k++) EXPECT_NEAR(script.trials[k], want[k], 1e-12);
  EXPECT_TRUE(accepted());
  EXPECT_EQ(d, (std::vector<double>{1, 0}));  // the predictor stays the step

  // An accepted corrector becomes the step.
  startSearch();
  b.useCorrector = 1;
  dc = {0.05, 0};
  ASSERT_EQ(barrierLineSearch(ctx), 0);
  EXPECT_EQ(script.trials.size(), 1u);
  EXPECT_TRUE(accepted());
  EXPECT_EQ(d, (std::vector<double>{0.05, 0}));
}

TEST_F(LineSearchTest, TrialsThatCannotBeJudgedFail) {
  BarrierData &b = ctx->ps.bar;
  // Evaluation error beyond 0.3; the merit is linear (ratio 1) where it is defined.
  script.f = [](const double *xt, int *ok) {
    if (xt[0] > 0.3) *ok = 0;
    return -xt[0];
  };
  ASSERT_EQ(barrierLineSearch(ctx), 0);
  EXPECT_EQ(script.trials, (std::vector<double>{1, 0.5, 0.25}));
  EXPECT_TRUE(accepted());

  // A step of norm 1e20 or more fails even when the evaluation succeeds and the merit falls.
  startSearch();
  d = {1e21, 0};
  g = {-1e-21, 0};
  ctx->opt.linesearch_maxtrials = 5;
  script.f = [](const double *xt, int *) { return -1e-21 * xt[0]; };
  ASSERT_EQ(barrierLineSearch(ctx), 0);
  ASSERT_EQ(script.trials.size(), 5u);
  EXPECT_NEAR(script.trials.back(), 0.0625e21, 1e6);
  EXPECT_TRUE(accepted());

  // Bounds that must be honoured: trial points outside are not evaluated at all.
  startSearch();
  d = {1, 0}, g = {-1, 0};
  ctx->opt.linesearch_maxtrials = 3;
  std::vector<double> lo{-1, -1}, up{0.3, 1};
  std::vector<int32_t> kind{3, 3}, honour{1, 1};
  TransformData &t = ctx->tr;
  t.nInternal = 2;
  b.xBarLo = t.xLoInternal = lo.data();
  b.xBarUp = t.xUpInternal = up.data();
  t.xBndTypeInternal = kind.data();
  t.honorBndsInternal = honour.data();
  ctx->honorbndsInUse = 1;
  script.f = [](const double *xt, int *) { return -xt[0]; };
  const int evalsBefore = ctx->counters[SC_numFCevals];
  ASSERT_EQ(barrierLineSearch(ctx), 0);
  EXPECT_EQ(script.trials, (std::vector<double>{0.25}));
  EXPECT_EQ(ctx->counters[SC_numFCevals] - evalsBefore, 1);
  EXPECT_TRUE(accepted());
}

// A trial point outside bounds that must be honoured is never evaluated, so it has no constraint
// values to correct: the second-order correction is not attempted for it (the search goes on
// backtracking), although every other condition for one holds.
TEST_F(LineSearchTest, NoCorrectionForATrialThatWasNotEvaluated) {
  BarrierData &b = ctx->ps.bar;
  std::vector<double> rows{0}, rowsTrial{0}, lam{0}, lamTrial{0}, dlam{0};
  b.barNumRows = 1;
  b.cBar = rows.data(), b.cBarTrial = rowsTrial.data();
  b.lambdaBar = lam.data(), b.lambdaBarTrial = lamTrial.data(), b.stepLambda = dlam.data();
  ctx->opt.soc = 2;
  ctx->tr.allConsLinear = 0;
  ctx->ps.evalOk = 1;
  std::vector<double> lo{-1, -1}, up{0.3, 1};
  std::vector<int32_t> kind{3, 3}, honour{1, 1};
  TransformData &t = ctx->tr;
  t.nInternal = 2;
  b.xBarLo = t.xLoInternal = lo.data();
  b.xBarUp = t.xUpInternal = up.data();
  t.xBndTypeInternal = kind.data();
  t.honorBndsInternal = honour.data();
  ctx->honorbndsInUse = 1;
  script.f = [](const double *xt, int *) { return -xt[0]; };
  ASSERT_EQ(barrierLineSearch(ctx), 0);
  EXPECT_EQ(script.trials, (std::vector<double>{0.25}));
  EXPECT_TRUE(accepted());
  EXPECT_EQ(b.socTried, 1);
  EXPECT_EQ(b.socTaken, 0);
  EXPECT_EQ(b.ls.socFailed, 0);  // no correction was attempted
  EXPECT_EQ(ctx->ps.barDbg.socComputed, 0);
  b.cBar = b.cBarTrial = b.lambdaBar = b.lambdaBarTrial = b.stepLambda = nullptr;
}

TEST_F(LineSearchTest, EvaluationLimitAndFatalEvaluation) {
  ctx->opt.maxfevals = 2;
  script.f = alwaysWorse;
  ASSERT_EQ(barrierLineSearch(ctx), 0);
  EXPECT_EQ(script.trials.size(), 2u);
  EXPECT_FALSE(accepted());

  ctx->opt.maxfevals = -1;  // no limit
  startSearch();
  script.fatalAt = 1;
  EXPECT_EQ(barrierLineSearch(ctx), -1);
  EXPECT_EQ(script.trials.size(), 1u);
  EXPECT_FALSE(accepted());
}

TEST_F(LineSearchTest, TinyStepAndNonmonotoneAcceptance) {
  BarrierData &b = ctx->ps.bar;
  // A tiny step near a solution whose merit rises by less than 1e-4 |merit|.
  d = {1e-6, 0};
  b.barObjCurrent = 2.0;
  b.muSt.kktErrAbs = 1e-5;
  script.f = [](const double *, int *) { return 2.0 + 1e-5; };
  ctx->ps.tinyStepAccepts = 4;
  ASSERT_EQ(barrierLineSearch(ctx), 0);
  EXPECT_EQ(script.trials.size(), 1u);
  EXPECT_TRUE(accepted());
  EXPECT_EQ(ctx->ps.tinyStepAccepts, 5);
  // The sixth one in a run is refused.
  startSearch();
  ASSERT_EQ(barrierLineSearch(ctx), 0);
  EXPECT_EQ(script.trials.size(), 4u);
  EXPECT_FALSE(accepted());
  // Far from a solution no tiny-step acceptance either.
  ctx->ps.tinyStepAccepts = 0;
  b.muSt.kktErrAbs = 1.0;
  startSearch();
  ASSERT_EQ(barrierLineSearch(ctx), 0);
  EXPECT_FALSE(accepted());

  // Convex problem under the direct algorithm: a failing trial is accepted and counted.
  d = {1, 0};
  b.barObjCurrent = 0.0;
  ctx->convexInUse = 1, ctx->algorithmInUse = 1;
  script.f = alwaysWorse;
  startSearch();
  ASSERT_EQ(barrierLineSearch(ctx), 0);
  EXPECT_TRUE(accepted());
  EXPECT_EQ(ctx->ps.nonmonotoneAccepts, 1);
  EXPECT_EQ(ctx->ps.nonmonotoneGoodRun, 0);
  // After ten of them the search is monotone again.
  ctx->ps.nonmonotoneAccepts = 10;
  startSearch();
  ASSERT_EQ(barrierLineSearch(ctx), 0);
  EXPECT_FALSE(accepted());
  // Passing trials: more than ten in a row restart the count.
  script.f = [](const double *xt, int *) { return -xt[0]; };
  ctx->ps.nonmonotoneAccepts = 3, ctx->ps.nonmonotoneGoodRun = 10;
  startSearch();
  ASSERT_EQ(barrierLineSearch(ctx), 0);
  EXPECT_TRUE(accepted());
  EXPECT_EQ(ctx->ps.nonmonotoneAccepts, 0);
}

TEST_F(LineSearchTest, WatchdogAcceptsFromStoredPointAndRestores) {
  BarrierData &b = ctx->ps.bar;
  ctx->opt.bar_watchdog = 1;
  ctx->tr.numNonlinEqCons = 1;
  ctx->counters[SC_numMajorIters] = 3;
  b.directStepRun = 5;
  b.barObjCurrent = 0.0;
  script.f = alwaysWorse;
  ASSERT_EQ(barrierLineSearch(ctx), 0);
  EXPECT_EQ(script.trials.size(), 1u);  // accepted at once from the stored point
  EXPECT_TRUE(accepted());
  EXPECT_EQ(b.watchdogState, 1);
  EXPECT_EQ(b.watchdogUses, 1);
  EXPECT_EQ(b.directStepRun, 0);

  // The next iteration (state 2) is judged against the stored merit 0 (+1e-4 |0|).
  b.watchdogState = 2;
  x = {1, 0}, d = {7, 7};
  b.barObjCurrent = 1.0;
  b.mer.barPredRed = 1.0;
  startSearch();
  script.f = [](const double *, int *) { return 1e-3; };
  ASSERT_EQ(barrierLineSearch(ctx), 0);
  EXPECT_EQ(script.trials.size(), 1u);  // no backtracking while the watchdog runs
  EXPECT_FALSE(accepted());

  // The main loop then restores the stored point and step.
  barrierWatchdogRestore(ctx);
  EXPECT_EQ(x, (std::vector<double>{0, 0}));
  EXPECT_EQ(d, (std::vector<double>{1, 0}));
  EXPECT_EQ(b.barObjCurrent, 0.0);
  EXPECT_EQ(b.isDirectStep, 1);
  EXPECT_EQ(b.lsAlpha, 1.0);

  // A state-2 trial below the stored merit is accepted although its ratio fails.
  b.watchdogState = 2;
  b.mer.wdBarObj = 5.0;
  startSearch();
  script.f = [](const double *, int *) { return 5.0004; };
  ASSERT_EQ(barrierLineSearch(ctx), 0);
  EXPECT_TRUE(accepted());

  // No activation after ten uses, nor with fewer than five iterations since a full direct step.
  for (int uses : {10, 0}) {
    b.watchdogState = 0;
    b.watchdogUses = uses;
    b.directStepRun = uses == 10 ? 5 : 4;
    startSearch();
    script.f = alwaysWorse;
    ASSERT_EQ(barrierLineSearch(ctx), 0);
    EXPECT_EQ(script.trials.size(), 4u);
    EXPECT_FALSE(accepted());
    EXPECT_EQ(b.watchdogState, 0);
  }
}

TEST(TrustRadius, AcceptedStep) {
  struct Case {
    double ratio, radius;
    int direct;
    double stepNorm, want;
    int kept;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {0.95, 1.0, 0, 1.0, 7.0, 0}, {nan, 1.0, 0, 1.0, 7.0, 0},  {0.95, 10.0, 0, 1.0, 10.0, 1},
      {0.5, 1.0, 0, 1.0, 2.0, 0},  {0.5, 3.0, 0, 1.0, 3.0, 1},   {0.1, 3.0, 0, 1.0, 3.0, 0},
      {0.1, 3.0, 1, 0.25, 0.5, 0}, {0.95, 1.0, 0, 1e308, std::numeric_limits<double>::max(), 0},
  };
  for (const Case &c : cases) {
    double r = c.radius;
    int32_t kept = -1;
    barrierUpdateTRaccept(nullptr, c.ratio, &r, &kept, c.direct, c.stepNorm);
    EXPECT_EQ(r, c.want) << c.ratio << " " << c.radius;
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(TrustRadius, RejectedCgSteps) {
  // min(before, step) = 4: halved for k = 1..6, then 4 * 0.5^(k-5).
  const double want[] = {2, 2, 2, 2, 2, 2, 1, 0.5, 0.25};
  for (int k = 1; k <= 9; k++) {
    double r = 100.0;
    int32_t kept = 1;
    barrierUpdateTRreject(nullptr, &r, &kept, BAR_STEP_CG, k, 4.0, 8.0);
    EXPECT_EQ(r, want[k - 1]) << k;
    EXPECT_EQ(kept, 0);
  }
  double r = 100.0;
  int32_t kept = 1;
  barrierUpdateTRreject(nullptr, &r, &kept, BAR_STEP_DIRECT, 1, 4.0, 8.0);
  EXPECT_EQ(r, 100.0);
  EXPECT_EQ(kept, 0);
}

}  // namespace
