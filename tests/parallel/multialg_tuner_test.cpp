// The multi-algorithm run and the tuner: which sub-solves run, the best result, the stop rules,
// the time limits, the tuning set and the summary files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../mip/text_masks.h"
#include "context/runtime.h"
#include "parallel/ms_fixture.h"
#include "parallel/tuner.h"
#include "vorpex.h"

namespace {

using mstest::countOf;
using mstest::logSink;
using mstest::User;

// minimize sum_i (x_i - t_i)^2 with t = (5, -5, 5, ...), -3 <= x_i <= 3: the optimum is at the
// bounds nearest to t, x_i = +-3, objective n * 4.
double target(int i) { return i % 2 ? -5.0 : 5.0; }

int quadFC(const int, const int n, const int, const int, const int, const double *const x,
           const double *const, double *const obj, double *const, double *const, double *const,
           double *const, double *const, void *user) {
  static_cast<User *>(user)->fc++;
  double s = 0;
  for (int i = 0; i < n; i++) s += (x[i] - target(i)) * (x[i] - target(i));
  *obj = s;
  return static_cast<User *>(user)->fixedCode;
}
int quadGA(const int, const int n, const int, const int, const int, const double *const x,
           const double *const, double *const, double *const, double *const g, double *const,
           double *const, double *const, void *) {
  for (int i = 0; i < n; i++) g[i] = 2 * (x[i] - target(i));
  return 0;
}
int quadH(const int req, const int n, const int, const int, const int, const double *const,
          const double *const, double *const, double *const, double *const, double *const,
          double *const h, double *const, void *) {
  const double sigma = req == VPR_EVALH_NO_F ? 0.0 : 1.0;
  for (int i = 0; i < n; i++) h[i] = 2.0 * sigma;
  return 0;
}

struct Quad {
  User user;
  VPR_context *ctx = nullptr;
  int n;
  explicit Quad(int nv = 2) : n(nv) {
    ctx = VPR_new_puts(logSink, &user);
    std::vector<double> lo((size_t)n, -3), up((size_t)n, 3), x0((size_t)n, 0.3);
    std::vector<int> hr((size_t)n), hc((size_t)n);
    for (int i = 0; i < n; i++) hr[(size_t)i] = hc[(size_t)i] = i;
    EXPECT_EQ(VPR_init_problem(ctx, n, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_GENERAL, lo.data(),
                               up.data(), 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, n,
                               hr.data(), hc.data(), x0.data(), nullptr),
              0);
    VPR_set_func_callback(ctx, quadFC);
    VPR_set_grad_callback(ctx, quadGA);
    VPR_set_hess_callback(ctx, quadH);
    setInt(VPR_PARAM_OUTLEV, 0);
    setInt(VPR_PARAM_PAR_NUMTHREADS, 1);
  }
  Quad(const Quad &) = delete;
  Quad &operator=(const Quad &) = delete;
  ~Quad() { VPR_free(&ctx); }
  void setInt(int id, int v) { EXPECT_EQ(VPR_set_int_param(ctx, id, v), 0); }
  void setDouble(int id, double v) { EXPECT_EQ(VPR_set_double_param(ctx, id, v), 0); }
  mstest::Classic::Result solve() {
    mstest::Classic::Result r;
    r.x.assign((size_t)n, 0.0);
    r.lambda.assign((size_t)n, 0.0);
    r.obj = 0;
    r.rc = VPR_solve(ctx, r.x.data(), r.lambda.data(), 0, &r.obj, nullptr, nullptr, nullptr,
                     nullptr, nullptr, &user);
    return r;
  }
};

// A solve line of either driver: number, status, objective, errors (then columns that differ).
struct SolveLine {
  long long number;
  int status;
  double obj, feas, opt;
};

// The solve lines between the table heading's rule and the next empty or non-row line.
std::vector<SolveLine> solveLines(const std::string &log, const std::string &rule) {
  std::vector<SolveLine> out;
  size_t at = log.find(rule);
  if (at == std::string::npos) return out;
  at = log.find('\n', at) + 1;
  std::istringstream in(log.substr(at));
  std::string line;
  while (std::getline(in, line)) {
    SolveLine s{};
    if (line.size() < 40 || line.compare(0, 3, "---") == 0) continue;
    if (sscanf(line.c_str(), "%lld %d %lf %lf %lf", &s.number, &s.status, &s.obj, &s.feas,
               &s.opt) != 5)
      break;
    out.push_back(s);
  }
  return out;
}

std::string readFile(const std::string &path);

const char *const kMaRule = "--------  --------- --------------  ----------  ---------- ----------\n";
const char *const kTunerRule =
    "--------  ------ --------------  ----------  ---------- ---------- ----------\n";

// ---------------------------------------------------------------------------------------------
// Multi-algorithm run
// ---------------------------------------------------------------------------------------------

// One thread, ma_terminate 1: algorithm 1 solves the problem (status 0), so the other three
// never start and only its solve line is printed.
TEST(MultiAlg, DefaultStopsAfterTheFirstOptimalSolve) {
  Quad p;
  p.setInt(VPR_PARAM_ALGORITHM, VPR_ALGORITHM_MULTI);
  p.setInt(VPR_PARAM_OUTLEV, 2);
  const auto r = p.solve();
  ASSERT_EQ(r.rc, 0) << p.user.log;
  EXPECT_NEAR(r.obj, 8.0, 1e-4);
  EXPECT_NEAR(r.x[0], 3.0, 1e-4);
  EXPECT_NEAR(r.x[1], -3.0, 1e-4);
  EXPECT_NE(p.user.log.find("\nVorpex running multiple algorithms with 1 thread.\n\n"),
            std::string::npos);
  const auto lines = solveLines(p.user.log, kMaRule);
  ASSERT_EQ(lines.size(), 1u) << p.user.log;
  EXPECT_EQ(lines[0].number, 1);
  EXPECT_EQ(lines[0].status, 0);
  EXPECT_NE(p.user.log.find("Multiple algorithms stopping, found local optimal solution.\n"),
            std::string::npos);
}

// ma_terminate 0: all four algorithms run; the result is the optimal solve with the smallest
// objective (the first recorded among equals), whatever the thread count.
TEST(MultiAlg, TerminateZeroRunsAllFourAndKeepsTheBestOptimalObjective) {
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    mstest::Classic p(3, -3, 3, 0.3);
    p.setInt(VPR_PARAM_MS_ENABLE, 0);
    p.setInt(VPR_PARAM_ALGORITHM, VPR_ALGORITHM_MULTI);
    p.setInt(VPR_PARAM_MA_TERMINATE, 0);
    p.setInt(VPR_PARAM_PAR_NUMTHREADS, threads);
    p.setInt(VPR_PARAM_OUTLEV, 1);
    const auto r = p.solve();
    const auto lines = solveLines(p.user.log, kMaRule);
    ASSERT_EQ(lines.size(), 4u) << p.user.log;
    std::set<long long> algs;
    double bestOptimal = 1e300;
    for (const auto &l : lines) {
      algs.insert(l.number);
      if (l.status == 0) bestOptimal = std::min(bestOptimal, l.obj);
    }
    EXPECT_EQ(algs, (std::set<long long>{1, 2, 3, 4}));
    ASSERT_LT(bestOptimal, 1e300) << p.user.log;
    EXPECT_EQ(r.rc, 0);
    EXPECT_NEAR(r.obj, bestOptimal, 1e-6 * (1 + std::fabs(bestOptimal)));
    double f = 0;
    for (double v : r.x) f += mstest::f1(v);
    EXPECT_NEAR(f, r.obj, 1e-9);
  }
}

// A run time limit of 0 ends the run before any solve: -411, the start values of the result.
TEST(MultiAlg, RunTimeLimitZeroSolvesNothing) {
  for (int id : {VPR_PARAM_MA_MAXTIME_CPU, VPR_PARAM_MA_MAXTIME_REAL}) {
    SCOPED_TRACE(id);
    Quad p;
    p.setInt(VPR_PARAM_ALGORITHM, VPR_ALGORITHM_MULTI);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    p.setDouble(id, 0.0);
    const auto r = p.solve();
    EXPECT_EQ(r.rc, VPR_RC_TIME_LIMIT_INFEASIBLE);
    EXPECT_EQ(r.x, std::vector<double>(2, 0.0));
    EXPECT_NE(p.user.log.find("Multiple algorithms stopping, reached time limit.\n"),
              std::string::npos);
    EXPECT_EQ(p.user.log.find(kMaRule), std::string::npos);
  }
}

// An infeasible problem: no outcome is feasible; the least infeasible one is returned with its
// own status.
TEST(MultiAlg, InfeasibleProblemReturnsTheLeastInfeasibleResult) {
  // x0 + x1 >= 10 with both variables in [-3, 3].
  User user;
  VPR_context *ctx = VPR_new_puts(logSink, &user);
  double lo[2] = {-3, -3}, up[2] = {3, 3}, clo[1] = {10}, cup[1] = {1e20}, x0[2] = {0, 0};
  int ctype[1] = {VPR_CONTYPE_LINEAR};
  int jv[2] = {0, 1}, jc[2] = {0, 0};
  VPR_set_int_param(ctx, VPR_PARAM_HESSOPT, VPR_HESSOPT_BFGS);
  ASSERT_EQ(VPR_init_problem(ctx, 2, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_GENERAL, lo, up, 1, ctype,
                             clo, cup, 2, jv, jc, 0, nullptr, nullptr, x0, nullptr),
            0);
  VPR_set_func_callback(ctx, [](const int, const int, const int, const int, const int,
                                const double *const x, const double *const, double *const obj,
                                double *const c, double *const, double *const, double *const,
                                double *const, void *) {
    *obj = x[0];
    c[0] = x[0] + x[1];
    return 0;
  });
  VPR_set_grad_callback(ctx, [](const int, const int, const int, const int, const int,
                                const double *const, const double *const, double *const,
                                double *const, double *const g, double *const j, double *const,
                                double *const, void *) {
    g[0] = 1, g[1] = 0, j[0] = 1, j[1] = 1;
    return 0;
  });
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 1);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 2);
  VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, VPR_ALGORITHM_MULTI);
  VPR_set_int_param(ctx, VPR_PARAM_PRESOLVE, 0);
  VPR_set_int_param(ctx, VPR_PARAM_MA_TERMINATE, 0);
  double x[2], lambda[3], obj;
  const int rc = VPR_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                           &user);
  const auto lines = solveLines(user.log, kMaRule);
  ASSERT_EQ(lines.size(), 4u) << user.log;
  double least = 1e300;
  for (const auto &l : lines) least = std::min(least, l.feas);
  EXPECT_LE(rc, -200);
  EXPECT_GE(rc, -299);
  EXPECT_NEAR(VPR_get_abs_feas_error(ctx), least, 1e-3 * least);
  EXPECT_NEAR(VPR_get_abs_feas_error(ctx), 4.0, 1e-4);
  VPR_free(&ctx);
}

TEST(MultiAlg, ModelBuildingParent) {
  mstest::Model p(2);
  p.setInt(VPR_PARAM_MS_ENABLE, 0);
  p.setInt(VPR_PARAM_ALGORITHM, VPR_ALGORITHM_MULTI);
  p.setInt(VPR_PARAM_MA_TERMINATE, 0);
  p.setInt(VPR_PARAM_PAR_NUMTHREADS, 2);
  p.setInt(VPR_PARAM_OUTLEV, 1);
  const auto r = p.solve();
  const auto lines = solveLines(p.user.log, kMaRule);
  ASSERT_EQ(lines.size(), 4u) << p.user.log;
  double bestOptimal = 1e300;
  for (const auto &l : lines)
    if (l.status == 0) bestOptimal = std::min(bestOptimal, l.obj);
  EXPECT_EQ(r.rc, 0);
  EXPECT_NEAR(r.obj, bestOptimal, 1e-6);
  EXPECT_NEAR(mstest::f1(r.x[0]) + mstest::f1(r.x[1]), r.obj, 1e-9);
}

// More threads than algorithms, and a rule that stops the run at the first recorded outcome:
// the sub-solves still running then end (-504) and are neither printed nor recorded. A solve
// that completed before the stop may still print its line, but the result is the recorded one.
TEST(MultiAlg, MoreThreadsThanAlgorithmsFirstCompletedStopsTheOthers) {
  for (int rep = 0; rep < 3; rep++) {
    mstest::Classic p(40, -3, 3, 0.3);
    p.setInt(VPR_PARAM_MS_ENABLE, 0);
    p.setInt(VPR_PARAM_ALGORITHM, VPR_ALGORITHM_MULTI);
    p.setInt(VPR_PARAM_MA_TERMINATE, 3);
    p.setInt(VPR_PARAM_PAR_NUMTHREADS, 8);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    const auto r = p.solve();
    const auto lines = solveLines(p.user.log, kMaRule);
    ASSERT_GE(lines.size(), 1u) << p.user.log;
    EXPECT_LE(lines.size(), 4u);
    bool found = false;
    for (const auto &l : lines) {
      EXPECT_NE(l.status, VPR_RC_USER_STOP);
      if (l.status == r.rc && std::fabs(l.obj - r.obj) <= 1e-6 * std::fabs(r.obj)) found = true;
    }
    EXPECT_TRUE(found) << p.user.log;
    EXPECT_NE(r.rc, VPR_RC_USER_STOP);
    EXPECT_EQ(countOf(p.user.log, "Multiple algorithms stopping after first completed solve.\n"),
              1);
  }
}

// ma_outsub 1: one log per algorithm, "vorpex_ma_<k>.log", holding that sub-solve's output.
TEST(MultiAlg, SubsolveLogs) {
  char dirTemplate[] = "/tmp/vpr_ma_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = std::string(dirTemplate) + "/";
  Quad p;
  p.setInt(VPR_PARAM_ALGORITHM, VPR_ALGORITHM_MULTI);
  p.setInt(VPR_PARAM_MA_TERMINATE, 0);
  p.setInt(VPR_PARAM_MA_OUTSUB, 1);
  p.setInt(VPR_PARAM_OUTLEV, 2);
  ASSERT_EQ(VPR_set_char_param(p.ctx, VPR_PARAM_OUTDIR, dir.c_str()), 0);
  const auto r = p.solve();
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(solveLines(p.user.log, kMaRule).size(), 4u);
  for (int k = 1; k <= 4; k++) {
    SCOPED_TRACE(k);
    const std::string sub = readFile(dir + "vorpex_ma_" + std::to_string(k) + ".log");
    EXPECT_EQ(sub.find("\nSolving with algorithm " + std::to_string(k) +
                       " <multi algorithms>.\n\n"),
              0u);
  }
  std::string cmd = "rm -rf " + dir;
  EXPECT_EQ(system(cmd.c_str()), 0);
}

// ---------------------------------------------------------------------------------------------
// Tuner
// ---------------------------------------------------------------------------------------------

// The combinations solved when algorithm 0 runs on the default set: every one with algorithm 1
// or 2, and those with algorithm 3 or 4 whose linsolver or algorithm differs from the
// predecessor's (the "bar_" options are not set for them).
std::set<long long> expectedDefaultSolves() {
  std::set<long long> out;
  // Order: bar_directinterval (2), bar_murule (3), linsolver (4), algorithm (4).
  auto parts = [](long long k, int &lin, int &alg) {
    lin = (int)((k / 6) % 4);
    alg = (int)((k / 24) % 4) + 1;
  };
  for (long long k = 0; k < 96; k++) {
    int lin, alg;
    parts(k, lin, alg);
    if (alg <= 2 || k == 0) {
      out.insert(k + 1);
      continue;
    }
    int plin, palg;
    parts(k - 1, plin, palg);
    if (lin != plin || alg != palg) out.insert(k + 1);
  }
  return out;
}

TEST(Tuner, DefaultSetWithAlgorithmZeroSolvesFiftySixOfNinetySix) {
  const std::set<long long> expected = expectedDefaultSolves();
  ASSERT_EQ(expected.size(), 56u);
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    Quad p;
    p.setInt(VPR_PARAM_TUNER, 1);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    p.setInt(VPR_PARAM_PAR_NUMTHREADS, threads);
    const auto r = p.solve();
    EXPECT_NE(p.user.log.find("Vorpex Tuner will explore up to 96 option combinations.\n"),
              std::string::npos);
    const auto lines = solveLines(p.user.log, kTunerRule);
    std::set<long long> seen;
    for (const auto &l : lines) seen.insert(l.number);
    EXPECT_EQ(lines.size(), 56u);
    EXPECT_EQ(seen, expected);  // no combination is lost, whatever the timing
    EXPECT_EQ(r.rc, 0);
    EXPECT_NEAR(r.obj, 8.0, 1e-4);
    EXPECT_NE(p.user.log.find("Tuner stopping, all solves have completed.\n"), std::string::npos);
    EXPECT_NE(p.user.log.find("\nThe fastest locally optimal solution was found by Solve "),
              std::string::npos);
    EXPECT_NE(p.user.log.find("Summary Statistics\n"), std::string::npos);
  }
}

TEST(Tuner, DefaultSets) {
  struct Case {
    int algorithm;
    std::vector<std::string> names;
    long long combinations;
  };
  const std::vector<Case> cases = {
      {0, {"bar_directinterval", "bar_murule", "linsolver", "algorithm"}, 96},
      {3, {"linsolver", "algorithm"}, 4},
      {4, {"linsolver", "algorithm"}, 4},
      {2,
       {"bar_murule", "bar_feasible", "bar_penaltycons", "bar_switchrule", "linsolver",
        "honorbnds", "algorithm"},
       2 * 3 * 2 * 2 * 4 * 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.algorithm);
    Quad p;
    p.setInt(VPR_PARAM_ALGORITHM, c.algorithm);
    buildDefaultTuningSet(p.ctx);
    const TuningSet &t = p.ctx->tuning;
    ASSERT_EQ(t.tunerNumOptions, (int)c.names.size());
    long long stride = 1;
    for (int i = 0; i < t.tunerNumOptions; i++) {
      EXPECT_EQ(std::string(t.tunerOptionName[i]), c.names[(size_t)i]);
      EXPECT_EQ(t.tunerStride[i], stride);
      stride *= t.tunerValueCount[i];
    }
    EXPECT_EQ(t.tunerNumCombinations, c.combinations);
    EXPECT_EQ(t.tunerAlgorithmTuned, 1);
    const int last = t.tunerNumOptions - 1;
    if (c.algorithm == 3 || c.algorithm == 4) {
      EXPECT_EQ(t.tunerValueCount[last], 1);
      EXPECT_EQ(t.tunerValues[last][0], c.algorithm);
    }
  }
}

TEST(Tuner, AlgorithmThreeRunsFourCombinations) {
  Quad p;
  p.setInt(VPR_PARAM_TUNER, 1);
  p.setInt(VPR_PARAM_ALGORITHM, 3);
  p.setInt(VPR_PARAM_OUTLEV, 2);
  const auto r = p.solve();
  EXPECT_NE(p.user.log.find("Vorpex Tuner will explore up to 4 option combinations.\n"),
            std::string::npos);
  EXPECT_EQ(solveLines(p.user.log, kTunerRule).size(), 4u);
  EXPECT_EQ(r.rc, 0);
  EXPECT_NEAR(r.obj, 8.0, 1e-4);
}

// tuner_terminate 0 and no optimal solve (every solve stops at its iteration limit): the verdict
// says so and no statistics follow.
TEST(Tuner, NoOptimalSolve) {
  Quad p;
  p.setInt(VPR_PARAM_TUNER, 1);
  p.setInt(VPR_PARAM_ALGORITHM, 3);
  p.setInt(VPR_PARAM_MAXIT, 1);
  p.setInt(VPR_PARAM_OUTLEV, 2);
  const auto r = p.solve();
  const auto lines = solveLines(p.user.log, kTunerRule);
  ASSERT_EQ(lines.size(), 4u) << p.user.log;
  for (const auto &l : lines) EXPECT_NE(l.status, 0);
  EXPECT_NE(r.rc, 0);
  EXPECT_NE(p.user.log.find("\nTuner was unable to find a locally optimal solution.\n"),
            std::string::npos);
  EXPECT_EQ(p.user.log.find("Summary Statistics"), std::string::npos);
  EXPECT_NE(p.user.log.find("\n===============================================================================\n"),
            std::string::npos);
}

TEST(Tuner, RunTimeLimitZeroSolvesNothing) {
  for (int id : {VPR_PARAM_TUNER_MAXTIME_CPU, VPR_PARAM_TUNER_MAXTIME_REAL}) {
    SCOPED_TRACE(id);
    Quad p;
    p.setInt(VPR_PARAM_TUNER, 1);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    p.setDouble(id, 0.0);
    const auto r = p.solve();
    EXPECT_EQ(r.rc, VPR_RC_TIME_LIMIT_INFEASIBLE);
    EXPECT_EQ(r.x, std::vector<double>(2, 0.0));
    EXPECT_NE(p.user.log.find("Tuner stopping, reached time limit.\n"), std::string::npos);
    EXPECT_NE(p.user.log.find("\nTuner was unable to find a locally optimal solution.\n"),
              std::string::npos);
    EXPECT_EQ(p.user.log.find(kTunerRule), std::string::npos);
  }
}

// A stopped run hands out no further combination: the loop ends at once instead of walking the
// remaining ones. A run ended by its wall-time limit inside the region says so.
int slowQuadFC(const int r, const int n, const int m, const int nj, const int nh,
               const double *const x, const double *const l, double *const obj, double *const c,
               double *const g, double *const j, double *const h, double *const hv, void *user) {
  usleep(20000);
  return quadFC(r, n, m, nj, nh, x, l, obj, c, g, j, h, hv, user);
}
TEST(Tuner, StoppedLoopHandsOutNoFurtherCombination) {
  {
    Quad p;
    p.setInt(VPR_PARAM_TUNER, 1);
    p.setInt(VPR_PARAM_TUNER_TERMINATE, 3);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    const auto r = p.solve();
    EXPECT_EQ(r.rc, 0);
    EXPECT_NEAR(r.obj, 8.0, 1e-4);
    EXPECT_NE(p.user.log.find("Vorpex Tuner will explore up to 96 option combinations.\n"),
              std::string::npos);
    EXPECT_EQ(p.ctx->par.lastIterationsTaken, 1);
  }
  {
    Quad p;
    VPR_set_func_callback(p.ctx, slowQuadFC);
    p.setInt(VPR_PARAM_TUNER, 1);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    p.setDouble(VPR_PARAM_TUNER_MAXTIME_REAL, 0.15);
    p.solve();
    EXPECT_LT(p.ctx->par.lastIterationsTaken, 96);
    EXPECT_NE(p.user.log.find("Tuner stopping, reached time limit.\n"), std::string::npos)
        << p.user.log;
    EXPECT_EQ(p.user.log.find("Tuner stopping, all solves have completed.\n"), std::string::npos);
  }
}

// With outlev 1 the caller sees no verdict, but the summary files still get their statistics.
TEST(Tuner, SummaryFilesGetStatisticsAtOutlevOne) {
  char dirTemplate[] = "/tmp/vpr_tuner_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = std::string(dirTemplate) + "/";
  Quad p;
  p.setInt(VPR_PARAM_TUNER, 1);
  p.setInt(VPR_PARAM_ALGORITHM, 3);
  p.setInt(VPR_PARAM_TUNER_OUTSUB, 1);
  p.setInt(VPR_PARAM_OUTLEV, 1);
  ASSERT_EQ(VPR_set_char_param(p.ctx, VPR_PARAM_OUTDIR, dir.c_str()), 0);
  EXPECT_EQ(p.solve().rc, 0);
  const std::string log = readFile(dir + "vorpex_tuner_summary.log");
  const std::string csv = readFile(dir + "vorpex_tuner_summary.csv");
  EXPECT_NE(log.find("\nSummary Statistics\n"), std::string::npos) << log;
  EXPECT_NE(csv.find("\nSummary Statistics\nOption Name,Value,#Runs,"), std::string::npos) << csv;
  EXPECT_EQ(p.user.log.find("Summary Statistics"), std::string::npos);
  std::string cmd = "rm -rf " + dir;
  EXPECT_EQ(system(cmd.c_str()), 0);
}

// A tuner_terminate value outside 1-3 stops like 0, and the verdict says so too.
TEST(Tuner, TerminateOutsideTheRangeActsAsZero) {
  Quad p;
  p.setInt(VPR_PARAM_TUNER, 1);
  p.setInt(VPR_PARAM_ALGORITHM, 3);
  p.setInt(VPR_PARAM_OUTLEV, 2);
  p.ctx->opt.tuner_terminate = 7;  // as an options file may leave it
  const auto r = p.solve();
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(solveLines(p.user.log, kTunerRule).size(), 4u);
  EXPECT_NE(p.user.log.find("\nThe fastest locally optimal solution was found by Solve "),
            std::string::npos)
      << p.user.log;
  EXPECT_EQ(p.user.log.find("unable to find a locally optimal solution"), std::string::npos);
}

TEST(Tuner, TooManyCombinations) {
  Quad p;
  p.setInt(VPR_PARAM_TUNER, 1);
  p.setInt(VPR_PARAM_OUTLEV, 1);
  tuningSetAllocate(p.ctx);
  p.ctx->tunerFileLoaded = 1;
  p.ctx->tuning.tunerNumCombinations = -1;
  const auto r = p.solve();
  EXPECT_EQ(r.rc, VPR_RC_TUNER_TOO_MANY_RUNS);
  EXPECT_NE(p.user.log.find("\nERROR: The number of tuner option combinations exceeds "
                            "LONG_MAX=9223372036854775807.\n       Please decrease the number of "
                            "options for tuning.\n\n"),
            std::string::npos);
  EXPECT_EQ(p.user.fc.load(), 1);  // only the solve driver's evaluation of the start point
}

// tuner_terminate 3 on eight threads: the first recorded solve ends the run, the sub-solves
// still running end (-504) and are neither printed nor recorded, and no further combination
// starts. Each thread prints at most the one solve it completed before the stop.
TEST(Tuner, MoreThreadsThanRunningSolvesFirstCompletedStopsTheOthers) {
  for (int rep = 0; rep < 3; rep++) {
    Quad p(30);
    p.setInt(VPR_PARAM_TUNER, 1);
    p.setInt(VPR_PARAM_TUNER_TERMINATE, 3);
    p.setInt(VPR_PARAM_PAR_NUMTHREADS, 8);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    const auto r = p.solve();
    const auto lines = solveLines(p.user.log, kTunerRule);
    ASSERT_GE(lines.size(), 1u) << p.user.log;
    EXPECT_LE(lines.size(), 8u);
    const std::string verdict = "\nThe first completed optimization was performed by Solve ";
    const size_t at = p.user.log.find(verdict);
    ASSERT_NE(at, std::string::npos) << p.user.log;
    const long long best = atoll(p.user.log.c_str() + at + verdict.size());
    bool found = false;
    for (const auto &l : lines) {
      EXPECT_NE(l.status, VPR_RC_USER_STOP);
      if (l.number == best) {
        found = true;
        EXPECT_EQ(l.status, r.rc);
        EXPECT_NEAR(l.obj, r.obj, 1e-6 * std::fabs(r.obj));
      }
    }
    EXPECT_TRUE(found) << p.user.log;
  }
}

std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Masks the columns that hold times: the "Real Time" column of the rows and the "Average Time"
// column of the statistics (log: the field before " | " and the last field; CSV: the field
// before the option values and the last field of statistics rows).
std::string maskLogTimes(const std::string &text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    const size_t bar = line.find(" | ");
    if (bar != std::string::npos && bar >= 10 && line[0] == ' ' && isdigit((unsigned char)line[7]))
      line.replace(bar - 10, 10, "    <time>");
    else if (line.size() == 87 && line.compare(0, 4, "    ") == 0 && line[83] == '.')
      line.replace(line.size() - 10, 10, "    <time>");
    out += line + "\n";
  }
  return out;
}

std::string maskCsvTimes(const std::string &text) {
  std::istringstream in(text);
  std::string line, out;
  bool stats = false;
  while (std::getline(in, line)) {
    if (line == "Summary Statistics") stats = true;
    std::vector<std::string> f;
    std::stringstream ls(line);
    std::string cell;
    while (std::getline(ls, cell, ',')) f.push_back(cell);
    if (!stats && f.size() > 7 && isdigit((unsigned char)f[0][0])) f[6] = "<time>";
    if (stats && f.size() == 7 && f[6].find('.') != std::string::npos) f[6] = "<time>";
    std::string joined;
    for (size_t i = 0; i < f.size(); i++) joined += (i ? "," : "") + f[i];
    if (!line.empty() && line.back() == ',') joined += ",";
    out += joined + "\n";
  }
  return out;
}

// The summary files of algorithm 3 on one thread, compared with golden text (times masked).
TEST(Tuner, SummaryFilesMatchGoldenText) {
  char dirTemplate[] = "/tmp/vpr_tuner_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = std::string(dirTemplate) + "/";
  Quad p;
  p.setInt(VPR_PARAM_TUNER, 1);
  p.setInt(VPR_PARAM_ALGORITHM, 3);
  p.setInt(VPR_PARAM_TUNER_OUTSUB, 2);
  p.setInt(VPR_PARAM_OUTLEV, 2);
  ASSERT_EQ(VPR_set_char_param(p.ctx, VPR_PARAM_OUTDIR, dir.c_str()), 0);
  const auto r = p.solve();
  ASSERT_EQ(r.rc, 0) << p.user.log;
  const std::string log = maskLogTimes(readFile(dir + "vorpex_tuner_summary.log"));
  const std::string csv = maskCsvTimes(readFile(dir + "vorpex_tuner_summary.csv"));
  std::string golden = __FILE__;
  golden = golden.substr(0, golden.rfind('/')) + "/golden/";
  EXPECT_EQ(log, readFile(golden + "tuner_summary_log.txt"));
  EXPECT_EQ(csv, readFile(golden + "tuner_summary_csv.txt"));
  for (int k = 1; k <= 4; k++) {
    const std::string sub = readFile(dir + "vorpex_tuner_" + std::to_string(k) + ".log");
    EXPECT_NE(sub.find("Solving with Tuner option settings " + std::to_string(k) + " <tuner>.\n"),
              std::string::npos);
  }
  if (getenv("VPR_PRINT_GOLDEN")) printf("%s\n-----\n%s", log.c_str(), csv.c_str());
  std::string cmd = "rm -rf " + dir;
  EXPECT_EQ(system(cmd.c_str()), 0);
}

// A tuner options file listing algorithm 4 and 3 after a "bar_" option: the combinations with
// algorithm 4 come first, and since neither algorithm sets the "bar_" option, a combination
// that differs from its predecessor only there is a repeat: solves 1 and 3 of 4 run. The
// double option's values appear in the summary log as "%12.2e".
TEST(Tuner, FileWithActiveSetAlgorithmsSkipsBarrierOptions) {
  char dirTemplate[] = "/tmp/vpr_tuner_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = std::string(dirTemplate) + "/";
  {
    std::ofstream f(dir + "tune.opt");
    f << "bar_murule 1 4\nalgorithm 4 3\nopttol 1e-7\n";
  }
  Quad p;
  p.setInt(VPR_PARAM_OUTLEV, 2);
  ASSERT_EQ(VPR_load_tuner_file(p.ctx, (dir + "tune.opt").c_str()), 0) << p.user.log;
  p.setInt(VPR_PARAM_TUNER, 1);
  p.setInt(VPR_PARAM_TUNER_OUTSUB, 1);
  ASSERT_EQ(VPR_set_char_param(p.ctx, VPR_PARAM_OUTDIR, dir.c_str()), 0);
  const auto r = p.solve();
  EXPECT_NE(p.user.log.find("\nVorpex Tuner using options file "), std::string::npos);
  EXPECT_NE(p.user.log.find("Vorpex Tuner will explore up to 4 option combinations.\n"),
            std::string::npos);
  const auto lines = solveLines(p.user.log, kTunerRule);
  ASSERT_EQ(lines.size(), 2u) << p.user.log;
  EXPECT_EQ(lines[0].number, 1);
  EXPECT_EQ(lines[1].number, 3);
  EXPECT_EQ(r.rc, 0);
  EXPECT_NEAR(r.obj, 8.0, 1e-4);
  const std::string log = readFile(dir + "vorpex_tuner_summary.log");
  EXPECT_NE(log.find("|   bar_murule       opttol    algorithm \n"), std::string::npos) << log;
  EXPECT_NE(log.find("|            1     1.00e-07            4 \n"), std::string::npos) << log;
  EXPECT_NE(log.find("|            1     1.00e-07            3 \n"), std::string::npos) << log;
  // No per-solve logs with tuner_outsub 1.
  EXPECT_EQ(readFile(dir + "vorpex_tuner_1.log"), "");
  std::string cmd = "rm -rf " + dir;
  EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(Tuner, IsBarrierOption) {
  EXPECT_EQ(isBarrierOption("bar_murule"), 1);
  EXPECT_EQ(isBarrierOption("bar_"), 1);
  EXPECT_EQ(isBarrierOption("BAR_murule"), 0);
  EXPECT_EQ(isBarrierOption("ba"), 0);
  EXPECT_EQ(isBarrierOption("linsolver"), 0);
}

}  // namespace
