// Multistart under load: eight threads, two hundred solves, classic and model-building parents,
// routines that fail at random points, serialised and concurrent evaluations, both numbering
// modes, an allocation failure in a worker, and two contexts running multistart at once. The
// ThreadSanitizer build runs these (scripts/tsan_parallel.sh): no report, no deadlock.
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "parallel/ms_fixture.h"

namespace {

using namespace mstest;

struct Case {
  bool model;
  int concurrent;
  int deterministic;
};

const Case kCases[] = {{false, 1, 0}, {false, 1, 1}, {false, 0, 0}, {false, 0, 1},
                       {true, 1, 0},  {true, 1, 1},  {true, 0, 0},  {true, 0, 1}};

template <class P>
Classic::Result runCase(P &p, const Case &c, int threads, int solves) {
  p.setInt(VPR_PARAM_MS_MAXSOLVES, solves);
  p.setInt(VPR_PARAM_PAR_MSNUMTHREADS, threads);
  p.setInt(VPR_PARAM_PAR_CONCURRENT_EVALS, c.concurrent);
  p.setInt(VPR_PARAM_MS_DETERMINISTIC, c.deterministic);
  p.setInt(VPR_PARAM_OUTLEV, 2);
  return p.solve();
}

// Evaluation errors (-502) at a share of the points: every sub-solve copes, all 200 solves are
// recorded and the best result is the global minimum; with deterministic numbering the best
// result is the same, bit for bit, at one and at eight threads.
TEST(MultistartStress, EvaluationErrorsAtRandomPoints) {
  const double best = 2 * globalMin1();
  for (const Case &c : kCases) {
    SCOPED_TRACE(::testing::Message() << "model " << c.model << " concurrent " << c.concurrent
                                      << " deterministic " << c.deterministic);
    auto run = [&](int threads) {
      Classic::Result r;
      int recorded;
      if (c.model) {
        Model p(2);
        p.user.failPercent = 10;
        p.user.failCodes = {VPR_RC_EVALUATION_FAILURE};
        p.setInt(VPR_PARAM_MS_NUM_TO_SAVE, 4);  // the repository is written from any thread
        r = runCase(p, c, threads, 200);
        recorded = (int)solveLines(p.user.log).size();
      } else {
        Classic p(2);
        p.user.failPercent = 10;
        p.user.failCodes = {VPR_RC_EVALUATION_FAILURE};
        p.user.npContext = p.ctx;
        p.setInt(VPR_PARAM_NEWPOINT, 3);
        p.setInt(VPR_PARAM_MS_NUM_TO_SAVE, 4);
        VPR_set_newpt_callback(p.ctx, [](VPR_context_ptr, const int, const int, const int,
                                         const double *const, const double *const, const double,
                                         const double *const, const double *const,
                                         const double *const, void *u) {
          static_cast<User *>(u)->np++;
          return 0;
        });
        r = runCase(p, c, threads, 200);
        recorded = (int)solveLines(p.user.log).size();
      }
      EXPECT_EQ(recorded, 200);
      return r;
    };
    const Classic::Result eight = run(8);
    EXPECT_EQ(eight.rc, 0);
    EXPECT_NEAR(eight.obj, best, 1e-7);
    if (c.deterministic) {
      // The same points give the same results: the best objective agrees to the last bit. (Two
      // solves may end at the same minimum with an equal objective but points that differ in the
      // last bits; the earlier recorded one is kept, and which is earlier depends on timing.
      // At a minimum the objective is flat to second order, so points whose objectives agree to
      // the last bit can differ by up to about the square root of the machine precision.)
      const Classic::Result one = run(1);
      EXPECT_EQ(one.rc, eight.rc);
      EXPECT_EQ(one.obj, eight.obj);
      for (size_t i = 0; i < one.x.size(); i++) EXPECT_NEAR(one.x[i], eight.x[i], 1e-7);
    }
  }
}

// Routines that return -502, -500 or -504 at random points: a -500 or -504 inside a sub-solve
// leaves its sub-context unusable, which ends the run with that status; the run ends orderly
// whatever the timing.
TEST(MultistartStress, FailuresAndStopsAtRandomPoints) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(::testing::Message() << "model " << c.model << " concurrent " << c.concurrent
                                      << " deterministic " << c.deterministic);
    Classic::Result r;
    std::string log;
    if (c.model) {
      Model p(2);
      p.user.failPercent = 2;
      r = runCase(p, c, 8, 200);
      log = p.user.log;
      EXPECT_EQ(p.ctx->msRecord, nullptr);
    } else {
      Classic p(2);
      p.user.failPercent = 2;
      r = runCase(p, c, 8, 200);
      log = p.user.log;
      EXPECT_EQ(p.ctx->msRecord, nullptr);
    }
    const int codes[] = {0, VPR_RC_EVALUATION_FAILURE, VPR_RC_CALLBACK_FAILURE, VPR_RC_USER_STOP,
                         VPR_RC_MULTISTART_NO_FEASIBLE};
    EXPECT_NE(std::find(std::begin(codes), std::end(codes), r.rc), std::end(codes)) << r.rc;
    EXPECT_NE(log.find("EXIT:"), std::string::npos);
  }
}

// The start-point evaluations hand the caller's routine per-thread scratch, never the parent's
// gradient and Jacobian arrays (a routine that fills the gradient it gets would otherwise write
// the parent's array from several threads at once).
TEST(MultistartStress, StartPointEvaluationsUsePerThreadScratch) {
  Classic p(3);
  p.user.writeGradInFC = true;
  p.user.parentGrad = p.ctx->prob.objGrad;
  p.user.parentJac = p.ctx->prob.jac;
  p.setInt(VPR_PARAM_MS_DETERMINISTIC, 0);
  const Classic::Result r = runCase(p, Case{false, 1, 0}, 8, 100);
  EXPECT_EQ(r.rc, 0);
  // Only the solve driver's own evaluation of the caller's start point, before the region.
  EXPECT_EQ(p.user.parentArraysSeen.load(), 1);
}

// A near-best search (after repeated start-point failures) and the initial-point routine read
// the best point and the solve count while other threads record results.
TEST(MultistartStress, NearBestModeAndInitialPointRoutineUnderLoad) {
  Classic p(2);
  p.user.failPercent = 40;
  p.user.failCodes = {-7};  // start points fail; sub-solves of usable points succeed mostly
  VPR_set_ms_initpt_callback(p.ctx, initPointRoutine);
  const Classic::Result r = runCase(p, Case{false, 1, 0}, 8, 200);
  (void)r;
  EXPECT_GT(p.user.initpt.load(), 1);
}

// An allocation failure in a worker thread: a set-up failure ends the run with -600, a failure
// later in the region ends that sub-solve with -503; the parent stays usable either way.
TEST(MultistartStress, AllocationFailureInAWorker) {
  for (int k : {1, 5, 20, 57, 60, 63}) {
    SCOPED_TRACE(k);
    Classic p(2);
    p.ctx->par.testWorkerAllocFailAt = k;
    const Classic::Result r = runCase(p, Case{false, 1, 0}, 8, 200);
    EXPECT_TRUE(r.rc == 0 || r.rc == VPR_RC_INTERNAL_FAILURE) << r.rc;
    EXPECT_EQ(p.ctx->fatalError, 0);
    // The context solves again.
    p.setInt(VPR_PARAM_MS_MAXSOLVES, 10);
    const double x0[2] = {0.3, 0.3};
    ASSERT_EQ(VPR_restart(p.ctx, x0, nullptr), 0);
    EXPECT_EQ(p.solve().rc, 0);
  }
}

// Two contexts run multistart in two threads at the same time.
TEST(MultistartStress, TwoContextsAtOnce) {
  Classic::Result a, b;
  std::thread ta([&] {
    Classic p(3);
    a = runCase(p, Case{false, 1, 1}, 4, 100);
  });
  std::thread tb([&] {
    Model p(3);
    b = runCase(p, Case{true, 0, 0}, 4, 100);
  });
  ta.join();
  tb.join();
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(b.rc, 0);
  EXPECT_NEAR(a.obj, 3 * globalMin1(), 1e-7);
  EXPECT_NEAR(b.obj, 3 * globalMin1(), 1e-7);
}

// A sub-solve log that cannot be opened costs only the logs: the message is printed once, no
// later sub-solve tries again, and the caller's ms_outsub is left as it was.
TEST(MultistartStress, SubsolveLogFailureSwitchesTheLogsOff) {
  Classic p(2);
  char tmpl[] = "/tmp/vorpex_gone_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  VPR_set_char_param_by_name(p.ctx, "outdir", dir.c_str());
  rmdir(dir.c_str());  // the directory is gone when the logs are opened
  p.setInt(VPR_PARAM_MS_OUTSUB, 1);
  const Classic::Result r = runCase(p, Case{false, 1, 0}, 8, 40);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(countOf(p.user.log, "*** Could not open 'vorpex_ms.log' for output.\n"), 1);
  EXPECT_EQ(p.ctx->opt.ms_outsub, 1);
}

}  // namespace
