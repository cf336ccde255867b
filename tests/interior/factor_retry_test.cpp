// Every retry branch of the KKT and augmented factorizations, driven through the factorization
// double with scripted statuses: storage growth, the pivot-tolerance ladder and static pivoting,
// regularisation passes and their give-up rule, the switch to threshold pivoting, and failures
// that must never pass for success.
#include <gtest/gtest.h>

#include "interior/barrier.h"
#include "interior/linsys_fixture.h"
#include "report/debug_files.h"
#include "test_support/capture.h"
#include "test_support/factor_double.h"

using namespace linsys_test;
using factor_double::Call;
using factor_double::state;

namespace {

class RetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = cx.get();
    p = randomProblem(51u, 1);
    p.kind = LINSOLVER_MA57;
    layOut(ctx, p);
    ctx->opt.linsolver_pivottol = 1e-8;
  }
  void init() {
    ASSERT_EQ(guarded(ctx, [&] {
                barrierKKTinit(ctx);
                barrierAUGinit(ctx);
              }),
              0);
  }
  int factorKKT() {
    return guarded(ctx, [&] {
      barrierKKTform(ctx, 1);
      barrierKKTfactor(ctx, ctx->ps.bar.barNumRows);
    });
  }
  BarrierLinSys &L() { return ctx->ps.bar.lin; }

  factor_double::Installed dbl;
  Context cx;
  VPR_context *ctx = nullptr;
  Problem p;
};

// Real storage short: -3 grows to m + m/4 with m = max(INFO(17), LFACT), 10 to LFACT + LFACT/4;
// the data move uses IC 0 and the new length.
TEST_F(RetryTest, RealStorageGrowth) {
  init();
  const long long l0 = L().kktLfact;
  state().ma57bdScript = {-3, 10};
  ASSERT_EQ(factorKKT(), 0);
  const long long l1 = (l0 + 1) + (l0 + 1) / 4;
  const long long l2 = l1 + l1 / 4;
  EXPECT_EQ(L().kktLfact, l2);
  const std::vector<Call> ed = state().only("ma57ed");
  ASSERT_EQ(ed.size(), 2u);
  EXPECT_EQ(ed[0].ic, 0);
  EXPECT_EQ(ed[0].lfact, l1);
  EXPECT_EQ(ed[1].lfact, l2);
  const std::vector<Call> bd = state().only("ma57bd");
  ASSERT_EQ(bd.size(), 3u);
  EXPECT_EQ(bd[2].lfact, l2);
  EXPECT_EQ(bd[2].status, 0);
  EXPECT_EQ(L().kktFactorRetries, 2);
  EXPECT_EQ(L().kktNegEig, ctx->ps.bar.barNumRows);
}

// Integer storage short: -4 grows to max(INFO(18), LIFACT) plus a quarter, 11 to LIFACT plus a
// quarter, each moved with IC 1; no real-space retry is counted.
TEST_F(RetryTest, IntegerStorageGrowth) {
  init();
  const long long i0 = L().kktLifact;
  state().ma57bdScript = {-4, 11};
  ASSERT_EQ(factorKKT(), 0);
  const long long i1 = (i0 + 1) + (i0 + 1) / 4;
  EXPECT_EQ(L().kktLifact, i1 + i1 / 4);
  const std::vector<Call> ed = state().only("ma57ed");
  ASSERT_EQ(ed.size(), 2u);
  EXPECT_EQ(ed[0].ic, 1);
  EXPECT_EQ(ed[0].lifact, i1);
  EXPECT_EQ(L().kktFactorRetries, 0);
}

// The pivot-tolerance ladder: CNTL(1) drops to 1e-10 at the second real retry and to 1e-12 at
// the fifth; at the tenth retry of status 10 the length stays, ICNTL(8) becomes 0 and static
// pivoting (CNTL(4) = 2^-53) is switched on. The -3 limit is the eleventh retry.
TEST_F(RetryTest, PivotToleranceLadderAndStaticPivoting) {
  for (long long status : {10LL, -3LL}) {
    Context fresh;
    ctx = fresh.get();
    layOut(ctx, p);
    ctx->opt.linsolver_pivottol = 1e-8;
    init();
    const int limit = status == 10 ? 10 : 11;
    state() = factor_double::State();
    state().ma57bdScript.assign((size_t)limit, status);
    ASSERT_EQ(factorKKT(), 0);
    const std::vector<Call> bd = state().only("ma57bd");
    ASSERT_EQ((int)bd.size(), limit + 1);
    // bd[k] is the call after k retries.
    EXPECT_DOUBLE_EQ(bd[1].cntl1, 1e-8);
    EXPECT_DOUBLE_EQ(bd[2].cntl1, 1e-10);
    EXPECT_DOUBLE_EQ(bd[4].cntl1, 1e-10);
    EXPECT_DOUBLE_EQ(bd[5].cntl1, 1e-12);
    EXPECT_EQ(bd[limit - 1].cntl4, 0.0);
    EXPECT_EQ(bd[limit].cntl4, std::ldexp(1.0, -53)) << status;
    EXPECT_EQ(bd[limit].lfact, bd[limit - 1].lfact) << "no growth at the static-pivoting retry";
    EXPECT_GT(bd[limit - 1].lfact, bd[limit - 2].lfact);
    EXPECT_EQ(bd[limit].icntl8, status == 10 ? 0 : 1);
    EXPECT_EQ((int)state().only("ma57ed").size(), limit - 1);
    EXPECT_EQ(L().kktFactorRetries, limit);
  }
}

// A singular status regularises: the first pass counts in kktRegCount and switches delta_c on,
// the second in kktRegEvenCount and adds delta_w = 1e-15; with both delta_c and delta_w positive
// the third singular status is kept. Each pass repeats the analysis.
TEST_F(RetryTest, SingularRegularisationPassesAndGiveUp) {
  init();
  ctx->ps.absFeasError = 1.0;
  state().ma57bdScript = {4, 4, 4};
  ASSERT_EQ(factorKKT(), 0);
  EXPECT_EQ(state().countOf("ma57bd"), 3);
  EXPECT_EQ(state().countOf("ma57ad"), 3);
  EXPECT_EQ(L().kktRegCount, 1);
  EXPECT_EQ(L().kktRegEvenCount, 1);
  EXPECT_DOUBLE_EQ(L().kktReg, 1e-8);
  EXPECT_DOUBLE_EQ(ctx->ps.bar.hessPert, 1e-15);
  EXPECT_EQ(L().kktRegPending, 0);
  EXPECT_EQ(L().kktFactorFailed, 0);  // a rank-deficient factorization is a warning
  // The regularised matrix reached the solver: its equality rows hold -1e-8.
  EXPECT_DOUBLE_EQ(expandStored(ctx, true)[(size_t)p.n][(size_t)p.n], -1e-8);
  // Once both counters exceed 2 every later form keeps delta_c, and singular statuses are kept.
  L().kktRegCount = 3;
  L().kktRegEvenCount = 3;
  state() = factor_double::State();
  state().ma57bdScript = {4};
  ASSERT_EQ(factorKKT(), 0);
  EXPECT_EQ(state().countOf("ma57bd"), 1);
  EXPECT_DOUBLE_EQ(L().conReg, 1e-8);
}

// Without pivoting (a QP) a zero pivot (-5) with delta_c and delta_w already positive switches
// threshold pivoting on and factors again after a new analysis; a further -5 is not retried.
TEST_F(RetryTest, PivotFailureSwitchesPivotingOnce) {
  // -6 (a change of pivot sign) is no singular status: it switches pivoting on directly.
  {
    Context fresh;
    VPR_context *c6 = fresh.get();
    layOut(c6, p);
    c6->tr.isQP = 1;
    std::swap(ctx, c6);
    init();
    state().ma57bdScript = {-6};
    ASSERT_EQ(factorKKT(), 0);
    const std::vector<Call> bd6 = state().only("ma57bd");
    ASSERT_EQ(bd6.size(), 2u);
    EXPECT_EQ(bd6[1].icntl7, 1);
    EXPECT_EQ(L().kktRegCount, 0);
    EXPECT_EQ(state().countOf("ma57ad"), 2);
    std::swap(ctx, c6);
    state() = factor_double::State();
  }
  ctx->tr.isQP = 1;
  init();
  EXPECT_EQ(L().kktIcntl[6], 3);
  ctx->ps.bar.hessPert = 1e-4;
  state().ma57bdScript = {-5};
  ASSERT_EQ(factorKKT(), 0);
  std::vector<Call> bd = state().only("ma57bd");
  ASSERT_EQ(bd.size(), 2u);
  EXPECT_EQ(bd[0].icntl7, 3);
  EXPECT_EQ(bd[1].icntl7, 1);
  EXPECT_GE(bd[1].cntl1, 1e-15);
  EXPECT_EQ(state().countOf("ma57ad"), 2);
  EXPECT_EQ(L().kktNegEig, ctx->ps.bar.barNumRows);
  // Pivoting is on now and the regularisation budget is spent: another -5 ends the call
  // (no endless switching).
  L().kktRegCount = 3;
  L().kktRegEvenCount = 3;
  state() = factor_double::State();
  state().ma57bdScript = {-5, -5, -5};
  ASSERT_EQ(factorKKT(), 0);
  EXPECT_EQ(state().countOf("ma57bd"), 1);
}

// The mended fault: a failed factorization is never taken for success. A failed analysis or a
// negative status leaves kktNegEig above any acceptable count (wrong inertia); a success clears
// the failure count; three failures in a row end the solve with -522 and a clear message.
TEST_F(RetryTest, FailedKKTFactorizationIsWrongInertiaThenFatal) {
  init();
  ctx->opt.outlev = 1;
  const long long expected = ctx->ps.bar.barNumRows;
  state().ma57adScript = {-1};
  ASSERT_EQ(factorKKT(), 0);
  EXPECT_EQ(state().countOf("ma57bd"), 0);  // no factorization after a failed analysis
  EXPECT_GT(L().kktNegEig, expected);
  EXPECT_EQ(L().kktFactorFailed, 1);
  // A good factorization in between resets the count.
  ctx->ps.bar.kktNeedsAnalysis = 1;
  ASSERT_EQ(factorKKT(), 0);
  EXPECT_EQ(L().kktFactorFailed, 0);
  EXPECT_EQ(L().kktNegEig, expected);
  state().ma57bdScript = {-1, -1};
  ASSERT_EQ(factorKKT(), 0);
  EXPECT_GT(L().kktNegEig, expected);
  ASSERT_EQ(factorKKT(), 0);
  test_support::CaptureStdout out;
  state().ma57bdScript = {-10};
  EXPECT_EQ(factorKKT(), VPR_RC_LINEAR_SOLVER_FAILURE);
  EXPECT_EQ(out.take(),
            "ERROR: The linear solver failed to factorize the KKT matrix in 3 consecutive "
            "attempts (last status -10).\n");
  EXPECT_EQ(ctx->ps.returnCode, VPR_RC_LINEAR_SOLVER_FAILURE);
}

// The augmented matrix: a singular status regularises once per call with
// delta = 1e-8 min(mu, max(errors)); after three regularised retries every formation regularises
// and no retry happens.
TEST_F(RetryTest, AugmentedRegularisesOncePerCall) {
  init();
  BarrierData &b = ctx->ps.bar;
  b.barMu = 0.01;
  ctx->ps.absFeasError = 0.5;
  ctx->counters[SC_numMinorIters] = 2;
  for (int call = 1; call <= 4; call++) {
    state() = factor_double::State();
    state().ma57bdScript = {4, 4};
    ASSERT_EQ(guarded(ctx, [&] { barrierAUGformAndFactor(ctx); }), 0);
    if (call <= 3) {
      EXPECT_EQ(b.augRegCount, call);
      EXPECT_EQ(state().countOf("ma57bd"), 2) << call;
    } else {
      EXPECT_EQ(b.augRegCount, 3);
      EXPECT_EQ(state().countOf("ma57bd"), 1) << "no retry once regularised from the start";
    }
    EXPECT_DOUBLE_EQ(b.lin.augReg, 1e-10);
    EXPECT_EQ(b.lin.augFactorFailed, 0);
  }
  // In the first iteration of the solve a delta not above 5e-16 becomes 1e-8.
  ctx->counters[SC_numMinorIters] = 0;
  ctx->ps.absFeasError = 1e-9;
  ASSERT_EQ(guarded(ctx, [&] { barrierAUGform(ctx, 1); }), 0);
  EXPECT_DOUBLE_EQ(b.lin.augReg, 1e-8);
}

// An LP starts the augmented matrix without pivoting; a zero pivot switches pivoting on once.
TEST_F(RetryTest, AugmentedPivotFailureSwitchesPivoting) {
  ctx->tr.isLP = 1;
  init();
  EXPECT_EQ(L().augIcntl[6], 3);
  state().ma57bdScript = {-6};
  ASSERT_EQ(guarded(ctx, [&] { barrierAUGformAndFactor(ctx); }), 0);
  const std::vector<Call> bd = state().only("ma57bd");
  ASSERT_EQ(bd.size(), 2u);
  EXPECT_EQ(bd[1].icntl7, 1);
  EXPECT_DOUBLE_EQ(L().augReg, 1e-15);  // no pivoting: delta at least 1e-15, so no regularised retry
  EXPECT_EQ(ctx->ps.bar.augRegCount, 0);
}

// A failed augmented factorization gives the main loop a factorization failure (step result 3),
// its solves return zeros rather than stale factors' output, and three failures in a row end
// the solve with -522.
TEST_F(RetryTest, FailedAugmentedFactorization) {
  init();
  BarrierData &b = ctx->ps.bar;
  b.stepResult = STEP_ACCEPTED;
  state().ma57bdScript = {-10};
  ASSERT_EQ(guarded(ctx, [&] { barrierAUGformAndFactor(ctx); }), 0);
  EXPECT_EQ(b.stepResult, STEP_FACTOR_FAILED);
  EXPECT_EQ(b.lin.augFactorFailed, 1);
  const size_t np = (size_t)b.numPrimal, rows = (size_t)b.barNumRows, N = np + rows;
  Vec pOut(np, 9.0), yOut(rows, 9.0), rp(np, 1.0), ry(rows, 1.0), w1(N), w2(N), w3(N), w4(N);
  ASSERT_EQ(guarded(ctx, [&] {
              barrierAUGsolve(ctx, pOut.data(), yOut.data(), rp.data(), ry.data(), w1.data(),
                              w2.data(), w3.data(), w4.data(), 0);
            }),
            0);
  EXPECT_EQ(pOut, Vec(np, 0.0));
  EXPECT_EQ(yOut, Vec(rows, 0.0));
  state().ma57adScript = {-2};
  b.augNeedsAnalysis = 1;
  ASSERT_EQ(guarded(ctx, [&] { barrierAUGformAndFactor(ctx); }), 0);
  test_support::CaptureStdout out;
  state().ma57bdScript = {-10};
  EXPECT_EQ(guarded(ctx, [&] { barrierAUGformAndFactor(ctx); }), VPR_RC_LINEAR_SOLVER_FAILURE);
  EXPECT_EQ(out.take(),
            "ERROR: The linear solver failed to factorize the augmented matrix in 3 consecutive "
            "attempts (last status -10).\n");
}

// MA27: a singular status (3) regularises like MA57's 4; INFO(15) is the inertia; and the growth
// service of the factorization keeps the contents of the array it enlarges.
TEST_F(RetryTest, Ma27SingularAndGrowthService) {
  p.kind = LINSOLVER_MA27;
  Context other;
  ctx = other.get();
  layOut(ctx, p);
  ctx->ps.absFeasError = 1.0;
  init();
  state().ma27bdScript = {3};
  ASSERT_EQ(factorKKT(), 0);
  EXPECT_EQ(state().countOf("ma27bd"), 2);
  EXPECT_EQ(L().kktRegCount, 1);
  EXPECT_EQ(L().kktNegEig, ctx->ps.bar.barNumRows);
  const long long len = L().kktLfact;
  L().kktFact[3] = 42.0;
  double *grown = barrierMa27GrowReal(ctx, 2, len + 100);
  EXPECT_EQ(grown, L().kktFact);
  EXPECT_EQ(L().kktLfact, (len + 100) + (len + 100) / 4);
  EXPECT_EQ(grown[3], 42.0);
  const long long ilen = L().augLifact;
  barrierMa27GrowInt(ctx, 1, ilen - 1);  // long enough already: unchanged
  EXPECT_EQ(L().augLifact, ilen);
}

// Without rows the augmented matrix is never factorised.
TEST(AugmentedNoRows, NothingToFactor) {
  factor_double::Installed dbl;
  Context cx;
  VPR_context *ctx = cx.get();
  Problem p;
  p.n = 2;
  p.hess = {{0, 0, 1.0}, {1, 1, 1.0}};
  p.x = {0, 0};
  p.kind = LINSOLVER_MA57;
  layOut(ctx, p);
  ASSERT_EQ(guarded(ctx, [&] {
              barrierAUGinit(ctx);
              barrierAUGformAndFactor(ctx);
            }),
            0);
  EXPECT_TRUE(state().calls.empty());
}

}  // namespace

namespace {
// With debug problem the factorization messages reach the barrier summary debug file byte for
// byte, and the analyses and factorizations are counted.
TEST_F(RetryTest, DebugMessagesInSummaryFile) {
  init();
  ctx->opt.debug = 1;
  ctx->opt.outlev = 1;
  BarrierDebugFiles files{};
  files.summary = tmpfile();
  ASSERT_NE(files.summary, nullptr);
  ctx->ps.barDebugFiles = &files;
  state().ma57adScript = {2, 0, -7};
  state().ma57bdScript = {4};
  ASSERT_EQ(factorKKT(), 0);
  EXPECT_EQ(ctx->counters[SC_numKktAnalyse], 2);
  EXPECT_EQ(ctx->counters[SC_numKktFactor], 2);
  ASSERT_EQ(guarded(ctx, [&] { barrierAUGformAndFactor(ctx); }), 0);
  ctx->ps.barDebugFiles = nullptr;
  rewind(files.summary);
  std::string text;
  char buf[256];
  while (fgets(buf, sizeof buf, files.summary)) text += buf;
  fclose(files.summary);
  EXPECT_EQ(text,
            "MA57AD: KKT INFO[0]=2\n"
            "*** KKT analyze warning status 2 (barrierKKTfactor)\n"
            "*** Singular KKT matrix: pivot = 1.000000e-08, regularize_kkt = 1\n"
            "MA57AD: AUG INFO[0]=-7d\n"
            "*** AUG analyze failed with status -7 (factoraug)\n");
}
}  // namespace
