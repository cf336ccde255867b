// Multistart through the classic and the model-building interface: the best result, the
// automatic number of solves, deterministic numbering, start points, failures and the stop rules.
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "parallel/drivers.h"
#include "parallel/ms_fixture.h"
#include "platform/platform.h"

namespace {

using namespace mstest;

TEST(Multistart, FindsTheGlobalMinimumOfASeparableNonconvexProblem) {
  Classic p(2);
  p.setInt(VPR_PARAM_MS_MAXSOLVES, 20);
  const Classic::Result r = p.solve();
  ASSERT_EQ(r.rc, 0) << p.user.log;
  EXPECT_NEAR(r.obj, 2 * globalMin1(), 1e-7);
  for (double v : r.x) {
    EXPECT_GE(v, -3.0);
    EXPECT_LE(v, 3.0);
  }
  EXPECT_NEAR(f1(r.x[0]) + f1(r.x[1]), r.obj, 1e-12);
}

TEST(Multistart, ModelBuildingParentFindsTheGlobalMinimum) {
  Model p(2);
  p.setInt(VPR_PARAM_MS_MAXSOLVES, 20);
  p.setInt(VPR_PARAM_PAR_MSNUMTHREADS, 4);
  const Classic::Result r = p.solve();
  ASSERT_EQ(r.rc, 0) << p.user.log;
  EXPECT_NEAR(r.obj, 2 * globalMin1(), 1e-7);
  EXPECT_NEAR(f1(r.x[0]) + f1(r.x[1]), r.obj, 1e-12);
}

// A run time limit of 0 ends the run at the first completion test: nothing is evaluated, the
// caller receives the start values of the result part (x zeros, objective +objrange) and -411.
TEST(Multistart, RunTimeLimitZeroSolvesNothing) {
  for (int id : {VPR_PARAM_MS_MAXTIME_CPU, VPR_PARAM_MS_MAXTIME_REAL}) {
    SCOPED_TRACE(id);
    Classic p(3);
    p.setDouble(id, 0.0);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    Classic::Result r = p.solve();
    EXPECT_EQ(r.rc, VPR_RC_TIME_LIMIT_INFEASIBLE);
    EXPECT_EQ(r.obj, 1e20);
    EXPECT_EQ(r.x, std::vector<double>(3, 0.0));
    // Only the solve driver's own evaluation of the caller's start point, before the dispatch.
    EXPECT_EQ(p.user.fc.load(), 1);
    EXPECT_NE(p.user.log.find("Multistart stopping, reached time limit.\n"), std::string::npos);
    EXPECT_EQ(p.user.log.find(" Solve #  ThreadID"), std::string::npos);
  }
}

// ms_maxsolves 0 becomes min(200, 10 n) in the parent and that many solves are recorded.
TEST(Multistart, AutomaticNumberOfSolves) {
  for (int n : {5, 30}) {
    SCOPED_TRACE(n);
    Classic p(n);
    p.setInt(VPR_PARAM_PAR_MSNUMTHREADS, 4);
    VPR_set_ms_process_callback(p.ctx, processRoutine);
    const Classic::Result r = p.solve();
    EXPECT_EQ(r.rc, 0);
    const int expected = n == 5 ? 50 : 200;
    EXPECT_EQ(p.ctx->opt.ms_maxsolves, expected);
    EXPECT_EQ(p.user.process.load(), expected);
    EXPECT_NEAR(r.obj, n * globalMin1(), 1e-6 * n);
  }
}

// A negative ms_maxsolves set after the problem was defined is replaced at the run's start with
// the illegal-value warning: the run makes the automatic number of solves and finds the
// minimum, instead of starting none and handing back -203 with x = 0.
TEST(Multistart, NegativeNumberOfSolvesIsReplacedByTheAutomaticOne) {
  auto check = [](auto &p) {
    p.setInt(VPR_PARAM_MS_MAXSOLVES, -5);
    p.setInt(VPR_PARAM_OUTLEV, 1);
    const Classic::Result r = p.solve();
    ASSERT_EQ(r.rc, 0) << p.user.log;
    EXPECT_NE(p.user.log.find("WARNING:  Detected an illegal value for a user option.\n"
                              "          Changing 'ms_maxsolves' from -5 to 0.\n"),
              std::string::npos)
        << p.user.log;
    EXPECT_EQ(p.ctx->opt.ms_maxsolves, 20);
    EXPECT_NEAR(r.obj, 2 * globalMin1(), 1e-7);
    EXPECT_NEAR(f1(r.x[0]) + f1(r.x[1]), r.obj, 1e-12);
  };
  {
    SCOPED_TRACE("classic");
    Classic p(2);
    check(p);
  }
  {
    SCOPED_TRACE("model building");
    Model p(2);
    check(p);
  }
}

// With ms_deterministic 1 the solve numbers, their points and results do not depend on the
// thread count: the solve lines (number, status, objective) and the best result are identical.
TEST(Multistart, DeterministicRunsAgreeAcrossThreadCounts) {
  std::map<int, std::string> reference;
  Classic::Result first{};
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    Classic p(3);
    p.setInt(VPR_PARAM_MS_MAXSOLVES, 24);
    p.setInt(VPR_PARAM_PAR_MSNUMTHREADS, threads);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    // A few points fail to evaluate (evaluation errors), the same ones every time.
    p.user.failPercent = 5;
    p.user.failCodes = {VPR_RC_EVALUATION_FAILURE};
    const Classic::Result r = p.solve();
    std::map<int, std::string> lines;
    for (auto &row : solveLines(p.user.log)) lines[row.first] = row.second;
    ASSERT_EQ(lines.size(), 24u) << p.user.log;
    if (threads == 1) {
      reference = lines;
      first = r;
      EXPECT_NEAR(r.obj, 3 * globalMin1(), 1e-6);
      continue;
    }
    EXPECT_EQ(lines, reference);
    EXPECT_EQ(r.rc, first.rc);
    EXPECT_EQ(r.obj, first.obj);
    EXPECT_EQ(r.x, first.x);
  }
}

// After solve 1 every function evaluation fails: each start point's evaluation fails until
// failureLimit (3 for the automatic setting) consecutive failures end the run, which returns
// the best result so far.
int failFromNowOn(const int, const int, const int, const int, const int, const double *const,
                  const double *const, double *const, double *const, double *const,
                  double *const, double *const, double *const, void *user) {
  User *u = static_cast<User *>(user);
  u->process++;
  u->fixedCode = VPR_RC_CALLBACK_FAILURE;
  u->fc = 0;
  return 0;
}
TEST(Multistart, TooManyEvaluationErrorsEndTheRun) {
  for (int det : {0, 1}) {
  SCOPED_TRACE(det);
  Classic p(5);
  p.setInt(VPR_PARAM_OUTLEV, 2);
  p.setInt(VPR_PARAM_MS_DETERMINISTIC, det);
  VPR_set_ms_process_callback(p.ctx, failFromNowOn);
  const Classic::Result r = p.solve();
  EXPECT_NE(p.user.log.find("Multistart stopping, too many evaluation errors.\n"),
            std::string::npos)
      << p.user.log;
  EXPECT_EQ(p.user.process.load(), 1);  // only solve 1 was recorded
  EXPECT_EQ(p.user.fc.load(), 3);       // three start points tried after it
  EXPECT_EQ(r.rc, 0);
  // Solve 1's result: from 0.3 every coordinate descends to the local minimum near -0.52.
  double xm = -0.5;
  for (int it = 0; it < 50; it++) xm -= g1(xm) / h1(xm);
  EXPECT_NEAR(r.obj, 5 * f1(xm), 1e-7);
  }
}

// Deterministic numbering (the default): a start point whose evaluation fails is not solved
// (its sub-solve would fail and end the run) but replaced by the next point of the stream, so a
// routine that fails at a few points still yields the global minimum, through both interfaces.
TEST(Multistart, FailedStartPointEvaluationsCostOnlyTheirPoints) {
  for (bool model : {false, true}) {
    SCOPED_TRACE(model);
    Classic c(2);
    Model m(2);
    User &u = model ? m.user : c.user;
    u.failPercent = 8;
    u.failCodes = {VPR_RC_CALLBACK_FAILURE};
    auto set = [&](int id, int v) { model ? m.setInt(id, v) : c.setInt(id, v); };
    set(VPR_PARAM_MS_MAXSOLVES, 40);
    set(VPR_PARAM_PAR_MSNUMTHREADS, 4);
    set(VPR_PARAM_OUTLEV, 2);
    const Classic::Result r = model ? m.solve() : c.solve();
    EXPECT_EQ(r.rc, 0) << u.log;
    EXPECT_NEAR(r.obj, 2 * globalMin1(), 1e-7);
    EXPECT_NEAR(f1(r.x[0]) + f1(r.x[1]), r.obj, 1e-12);
    EXPECT_NE(u.log.find("Multistart stopping, reached ms_maxsolves limit.\n"), std::string::npos);
  }
}

// A stopped run hands out no further iteration: with a huge ms_maxsolves the loop ends right
// after the solve that stopped it (at most one more per thread was already taken).
TEST(Multistart, StoppedLoopHandsOutNoFurtherIteration) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    Classic p(2);
    p.setInt(VPR_PARAM_MS_MAXSOLVES, 2000000000);
    p.setInt(VPR_PARAM_MS_TERMINATE, 3);
    p.setInt(VPR_PARAM_PAR_MSNUMTHREADS, threads);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    const Classic::Result r = p.solve();
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(p.user.log.find("Multistart stopping after first completed solve.\n"),
              std::string::npos);
    EXPECT_LE(p.ctx->par.lastIterationsTaken, 2 * threads);
    EXPECT_GE(p.ctx->par.lastIterationsTaken, 1);
  }
}

// Thread counts beyond what the machine can run are capped: the region runs with the capped
// count, and each thread's nested share comes from the capped par_numthreads.
std::mutex sharesMutex;
std::set<int> shares;
int shareFC(const int r, const int n, const int m, const int nj, const int nh,
            const double *const x, const double *const l, double *const obj, double *const c,
            double *const g, double *const j, double *const h, double *const hv, void *user) {
  {
    std::lock_guard<std::mutex> lock(sharesMutex);
    shares.insert(platformOmpMaxThreads());
  }
  return classicFC(r, n, m, nj, nh, x, l, obj, c, g, j, h, hv, user);
}
TEST(Multistart, ThreadCountsAreCapped) {
  const int most = maxUsableThreads();
  {
    Classic p(2);
    p.setInt(VPR_PARAM_MS_MAXSOLVES, 4);
    p.setInt(VPR_PARAM_PAR_NUMTHREADS, 100000);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    EXPECT_EQ(p.solve().rc, 0);
    EXPECT_NE(p.user.log.find("Vorpex parallel multistart will run with " + std::to_string(most) +
                              " threads.\n"),
              std::string::npos)
        << p.user.log.substr(0, 2000);
  }
  {
    Classic p(2);
    shares.clear();
    VPR_set_func_callback(p.ctx, shareFC);
    p.setInt(VPR_PARAM_MS_MAXSOLVES, 4);
    p.setInt(VPR_PARAM_PAR_NUMTHREADS, 100000);
    p.setInt(VPR_PARAM_PAR_MSNUMTHREADS, 2);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    EXPECT_EQ(p.solve().rc, 0);
    // The caller's own thread evaluates with the capped count, each worker with half of it.
    EXPECT_EQ(shares, (std::set<int>{most / 2, most}));
  }
  {
    Classic p(2);
    p.setInt(VPR_PARAM_MS_MAXSOLVES, 4);
    p.setInt(VPR_PARAM_PAR_MSNUMTHREADS, 100000);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    EXPECT_EQ(p.solve().rc, 0);
    EXPECT_NE(p.user.log.find("WARNING: par_msnumthreads=100000 is more threads than this "
                              "machine can run; using " + std::to_string(most) + ".\n"),
              std::string::npos);
  }
}

// Ties: maximise the distance from the centre, -x0^2 - x1^2 on [-1, 1]^2; the active-set method
// ends exactly on a corner, so the four corners tie bit for bit at -2. Points with x0 > 0 are
// slow to evaluate, so solve 1 (from (0.3, 0.3), ending at (1, 1)) tends to complete last; the
// result is still solve 1's corner, for any thread count.
int cornerFC(const int, const int n, const int, const int, const int, const double *const x,
             const double *const, double *const obj, double *const, double *const, double *const,
             double *const, double *const, void *) {
  if (x[0] > 0) usleep(300);
  double s = 0;
  for (int i = 0; i < n; i++) s -= x[i] * x[i];
  *obj = s;
  return 0;
}
int cornerGA(const int, const int n, const int, const int, const int, const double *const x,
             const double *const, double *const, double *const, double *const g, double *const,
             double *const, double *const, void *) {
  for (int i = 0; i < n; i++) g[i] = -2 * x[i];
  return 0;
}
int cornerH(const int req, const int n, const int, const int, const int, const double *const,
            const double *const, double *const, double *const, double *const, double *const,
            double *const h, double *const hv, void *) {
  const double sigma = (req == VPR_EVALH_NO_F || req == VPR_EVALHV_NO_F) ? 0.0 : 1.0;
  for (int i = 0; i < n; i++) {
    if (req == VPR_EVALHV || req == VPR_EVALHV_NO_F)
      hv[i] *= -2 * sigma;
    else
      h[i] = -2 * sigma;
  }
  return 0;
}
TEST(Multistart, TiesGoToTheSmallerSolveNumber) {
  for (int threads : {1, 8, 8, 8}) {
    SCOPED_TRACE(threads);
    Classic p(2, -1, 1, 0.3);
    VPR_set_func_callback(p.ctx, cornerFC);
    VPR_set_grad_callback(p.ctx, cornerGA);
    VPR_set_hess_callback(p.ctx, cornerH);
    p.setInt(VPR_PARAM_ALGORITHM, VPR_ALGORITHM_ACTIVE);
    p.setInt(VPR_PARAM_MS_MAXSOLVES, 16);
    p.setInt(VPR_PARAM_PAR_MSNUMTHREADS, threads);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    const Classic::Result r = p.solve();
    ASSERT_EQ(r.rc, 0) << p.user.log;
    EXPECT_EQ(r.obj, -2.0);
    EXPECT_EQ(r.x, (std::vector<double>{1.0, 1.0})) << p.user.log;
  }
}

// A mixed-integer definition: min (x0 - 1.3)^2 + (x1 - 2.6)^2, x0 + x1 <= 3.5, 0 <= x <= 10, x0
// integer; the optimum is (1, 2.5) with objective 0.1. The table has no optimality column and its
// times are those of the sub-solves.
int mipFC(const int req, const int, const int, const int, const int, const double *const x,
          const double *const, double *const obj, double *const c, double *const grad,
          double *const jac, double *const hess, double *const, void *) {
  if (req == VPR_EVALFC) {
    *obj = (x[0] - 1.3) * (x[0] - 1.3) + (x[1] - 2.6) * (x[1] - 2.6);
    c[0] = x[0] + x[1];
  } else if (req == VPR_EVALGA) {
    grad[0] = 2.0 * (x[0] - 1.3);
    grad[1] = 2.0 * (x[1] - 2.6);
    jac[0] = jac[1] = 1.0;
  } else if (req == VPR_EVALH || req == VPR_EVALH_NO_F) {
    hess[0] = hess[1] = req == VPR_EVALH ? 2.0 : 0.0;
  }
  return 0;
}
TEST(Multistart, MixedIntegerDefinitionTable) {
  User u;
  VPR_context *ctx = VPR_new_puts(logSink, &u);
  const int types[2] = {VPR_VARTYPE_INTEGER, VPR_VARTYPE_CONTINUOUS};
  const double lo[2] = {0, 0}, up[2] = {10, 10}, x0[2] = {0.5, 0.5};
  const int cType[1] = {VPR_CONTYPE_LINEAR}, cFn[1] = {1};
  const double cLo[1] = {-VPR_INFBOUND}, cUp[1] = {3.5};
  const int jv[2] = {0, 1}, jc[2] = {0, 0}, hr[2] = {0, 1}, hc[2] = {0, 1};
  ASSERT_EQ(VPR_mip_init_problem(ctx, 2, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_QUADRATIC, 1, types,
                                 lo, up, 1, cType, cFn, cLo, cUp, 2, jv, jc, 2, hr, hc, x0,
                                 nullptr),
            0);
  VPR_set_func_callback(ctx, mipFC);
  VPR_set_grad_callback(ctx, mipFC);
  VPR_set_hess_callback(ctx, mipFC);
  EXPECT_EQ(VPR_set_int_param(ctx, VPR_PARAM_MS_ENABLE, 1), 0);
  EXPECT_EQ(VPR_set_int_param(ctx, VPR_PARAM_MS_MAXSOLVES, 4), 0);
  EXPECT_EQ(VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1), 0);
  EXPECT_EQ(VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 2), 0);
  double x[2] = {0, 0}, lambda[3] = {0, 0, 0}, obj = 0;
  const int rc = VPR_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr,
                               nullptr, &u);
  EXPECT_EQ(rc, 0) << u.log;
  EXPECT_NEAR(obj, 0.1, 1e-6);
  EXPECT_NEAR(x[0], 1.0, 1e-9);
  EXPECT_NEAR(x[1], 2.5, 1e-6);
  EXPECT_NE(u.log.find(" Solve #  ThreadID  Status     Objective     FeasError   Real Time \n"
                       "--------  --------  ------  --------------  ----------  ----------\n"),
            std::string::npos)
      << u.log;
  EXPECT_EQ(u.log.find("OptError"), std::string::npos);
  int rows = 0;
  std::istringstream in(u.log);
  std::string line;
  while (std::getline(in, line)) {
    unsigned num, tid;
    int status;
    double o, feas, seconds;
    char rest;
    if (sscanf(line.c_str(), "%u %u %d %lf %lf %lf %c", &num, &tid, &status, &o, &feas, &seconds,
               &rest) != 6)
      continue;
    rows++;
    EXPECT_GE(seconds, 0.0);
    EXPECT_LT(seconds, 60.0) << line;
  }
  EXPECT_EQ(rows, 4) << u.log;
  VPR_free(&ctx);
}

// A variable with equal bounds always starts at its upper bound; a free variable varies around
// the start point by at most ms_maxbndrange / 2; a bounded one stays inside its bounds.
TEST(Multistart, GeneratedStartPointsRespectFixedAndWideBounds) {
  Classic p({1.5, -1e20, -3}, {1.5, 1e20, 3}, {1.5, 100, 0});
  p.setInt(VPR_PARAM_MS_MAXSOLVES, 30);
  p.setDouble(VPR_PARAM_MS_MAXBNDRANGE, 10.0);
  VPR_set_ms_initpt_callback(p.ctx, initPointRoutine);
  p.solve();
  // One call for solve 1 on the caller's point, one per generated point.
  ASSERT_EQ(p.user.initPoints.size(), 30u);
  for (size_t k = 1; k < p.user.initPoints.size(); k++) {
    const std::vector<double> &x = p.user.initPoints[k];
    EXPECT_EQ(x[0], 1.5);
    EXPECT_LE(std::fabs(x[1] - 100.0), 5.0);
    EXPECT_GE(x[2], -3.0);
    EXPECT_LE(x[2], 3.0);
  }
}

int stopAtSecond(const int, const int, const int, const int, const int, const double *const,
                 const double *const, double *const, double *const, double *const, double *const,
                 double *const, double *const, void *user) {
  return ++static_cast<User *>(user)->process == 2 ? VPR_RC_USER_STOP : 0;
}
int failAtSecond(const int, const int, const int, const int, const int, const double *const,
                 const double *const, double *const, double *const, double *const, double *const,
                 double *const, double *const, void *user) {
  return ++static_cast<User *>(user)->process == 2 ? -7 : 0;
}

// A process routine returning -504 ends the run and the best result is copied back; any other
// negative value ends it with -500 and nothing is copied back.
TEST(Multistart, ProcessRoutineStopsOrFailsTheRun) {
  {
    Classic p(2);
    p.setInt(VPR_PARAM_MS_MAXSOLVES, 10);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    VPR_set_ms_process_callback(p.ctx, stopAtSecond);
    const Classic::Result r = p.solve();
    EXPECT_NE(p.user.log.find("\nEXIT: User routine for ms_process_callback returned -504.\n"),
              std::string::npos);
    EXPECT_NE(p.user.log.find("Multistart stopping, user callback termination.\n"),
              std::string::npos)
        << p.user.log;
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(p.user.process.load(), 2);
  }
  {
    Classic p(2);
    p.setInt(VPR_PARAM_MS_MAXSOLVES, 10);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    VPR_set_ms_process_callback(p.ctx, failAtSecond);
    const Classic::Result r = p.solve();
    EXPECT_NE(p.user.log.find("\nERROR: User routine for ms_process_callback returned -7.\n"
                              "       User's operation apparently failed.\n"),
              std::string::npos);
    EXPECT_EQ(r.rc, VPR_RC_CALLBACK_FAILURE);
    EXPECT_EQ(p.user.process.load(), 2);
  }
}

// A failing initial-point routine costs only its point.
int badInitPoint(const int, const int n, const int, const double *const, const double *const,
                 double *const x, double *const, void *) {
  for (int i = 0; i < n; i++) x[i] = 1e6;
  return -3;
}
TEST(Multistart, FailingInitialPointRoutineKeepsTheGeneratedPoint) {
  Classic p(2);
  p.setInt(VPR_PARAM_MS_MAXSOLVES, 4);
  p.setInt(VPR_PARAM_OUTLEV, 2);
  VPR_set_ms_initpt_callback(p.ctx, badInitPoint);
  const Classic::Result r = p.solve();
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(countOf(p.user.log, "ERROR: User routine for ms_initpt_callback returned -3.\n"
                                "       Using Vorpex generated start point for this solve.\n"),
            3);
}

// The stop rules: ms_terminate 1 stops at the first optimal solve, 2 at the first feasible one,
// 3 after any completed solve; each says why.
TEST(Multistart, StopRules) {
  const struct {
    int terminate;
    const char *message;
  } rows[] = {{1, "Multistart stopping, found local optimal solution.\n"},
              {2, "Multistart stopping, found feasible solution estimate.\n"},
              {3, "Multistart stopping after first completed solve.\n"},
              {0, "Multistart stopping, reached ms_maxsolves limit.\n"}};
  // The option that has only an id: the run completes silently once two solves are recorded.
  {
    Classic p(2);
    p.setInt(VPR_PARAM_MS_MAXSOLVES, 5);
    p.setInt(999, 1);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    EXPECT_EQ(p.solve().rc, 0);
    EXPECT_EQ(p.user.log.find("Multistart stopping"), std::string::npos);
    EXPECT_NE(p.user.log.find("MULTISTART: Best"), std::string::npos);
  }
  for (const auto &row : rows) {
    SCOPED_TRACE(row.terminate);
    Classic p(2);
    p.setInt(VPR_PARAM_MS_MAXSOLVES, 5);
    p.setInt(VPR_PARAM_MS_TERMINATE, row.terminate);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    VPR_set_ms_process_callback(p.ctx, processRoutine);
    const Classic::Result r = p.solve();
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(p.user.process.load(), row.terminate == 0 ? 5 : 1);
    EXPECT_NE(p.user.log.find(row.message), std::string::npos) << p.user.log;
  }
}

// One thread draws the same points in both numbering modes (from a copy of the random state, or
// from the state itself): the solve lines agree.
TEST(Multistart, OneThreadDrawsTheSamePointsInBothModes) {
  std::vector<std::pair<int, std::string>> lines[2];
  for (int det : {0, 1}) {
    Classic p(3);
    p.setInt(VPR_PARAM_MS_MAXSOLVES, 12);
    p.setInt(VPR_PARAM_MS_DETERMINISTIC, det);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    p.solve();
    lines[det] = solveLines(p.user.log);
  }
  EXPECT_EQ(lines[0].size(), 12u);
  EXPECT_EQ(lines[0], lines[1]);
}

}  // namespace
