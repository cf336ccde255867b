// The solve driver's branches, driven by the algorithm double: the direct path with its
// copy-out, re-runs, the crossover decision, exit paths, the start-point tests, the -515 states,
// restarts, the error exit and its nesting, the CSV and new-point logs of real solves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <initializer_list>
#include <string>
#include <utility>

#include "report/debug_files.h"
#include "context/runtime.h"
#include "driver/solve.h"
#include "solve_double/algorithm_double.h"
#include "test_support/capture.h"
#include "test_support/small_problem.h"

using test_support::SmallProblemUser;

namespace {

// Optimum of the small problem: x0 = x1 = 1/2 by symmetry on x0 + x1 = 1, x2 = x4 = 0, x3 = 2.
const double kXStar[5] = {0.5, 0.5, 0.0, 2.0, 0.0};
// The objective is a sum of squares, so at kXStar it is 0.25 + 0.25 + 0 + 4 + 0 = 4.5. These
// numbers are exact in binary, which is why tests can compare them with EXPECT_EQ.
const double kFStar = 4.5;

// A file that cannot be opened gives an empty string, so a log that was not written shows up as a
// failed content check in the calling test.
std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search goes on one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int countOf(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

// Gives a test a reset double and a fresh small problem with routines and start point. Tests that
// need other settings change them on ctx before solve(); tests that need another kind of context
// build their own and leave this one unsolved.
class DriverPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAlgorithmDouble();
    ctx = test_support::newSmallProblem(&user);
    ASSERT_NE(ctx, nullptr);
    // -7 marks entries that the solve has not written. No test here expects it as a result, so a
    // missing copy-out cannot pass unnoticed.
    for (double &v : x) v = -7;
    for (double &v : lambda) v = -7;
  }
  void TearDown() override {
    // A test may free the context itself; VPR_free then leaves ctx null and this step is skipped.
    if (ctx) VPR_free(&ctx);
    if (!dir.empty()) {
      std::string cmd = "rm -rf '" + dir + "'";
      EXPECT_EQ(system(cmd.c_str()), 0);
    }
  }
  // A null objOut falls back to the member obj, so this helper cannot pass a null objective on.
  // The tests about null destinations call VPR_solve directly.
  int solve(double *objOut = nullptr) {
    return VPR_solve(ctx, x, lambda, 0, objOut ? objOut : &obj, nullptr, nullptr, nullptr,
                     nullptr, nullptr, &user);
  }
  // A private output directory for files the solve writes.
  std::string useOutputDirectory() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable array
    // and not a string literal.
    char tmpl[] = "/tmp/vpr_driver_XXXXXX";
    // Kept in the member before the option is set, so TearDown removes the directory even when a
    // later step of the test fails.
    dir = mkdtemp(tmpl);
    EXPECT_EQ(VPR_set_char_param(ctx, VPR_PARAM_OUTDIR, dir.c_str()), 0);
    return dir + "/";
  }

  SmallProblemUser user;
  VPR_context *ctx = nullptr;
  double x[5];
  double lambda[8];
  double obj = -7;
  std::string dir;
};

// Presolve removes the fixed x3 (internal variables x0, x1, x2, x4) and splits the two-sided row
// c2 in two rows, so the bound multipliers start at internal position 4.
int internalVar(const VPR_context *ctx, int j) {
  // Kept variables move down by their shift. With x3 removed, x0 to x2 keep their positions and x4
  // goes from 4 to 3.
  return ctx->tr.varRemoved[j] != 0 ? -1 : j - ctx->tr.varShift[j];
}
// Internal position of application multiplier i (3 rows, then 5 bounds); -1 for a removed
// variable.
int internalMultiplier(const VPR_context *ctx, int i) {
  // Rows keep their index even though c2 takes two internal rows: application multiplier 2 maps to
  // the first of them, and internal position 3, the second, has no application index here.
  if (i < 3) return i;
  const int k = internalVar(ctx, i - 3);
  // The bounds follow the 4 internal rows. Multiplier 7 belongs to x4, so k = 3 and the position
  // is 4 + 3 = 7; multiplier 6 belongs to the removed x3 and gives -1.
  return k < 0 ? -1 : ctx->tr.mInternal + k;
}

// The double's barrier run leaves the optimum in the internal problem.
void leaveOptimum(VPR_context *ctx) {
  // The fixed x3 has no internal position and is skipped, so the 2.0 that callers later see in
  // x[3] does not come from here.
  for (int j = 0; j < 5; j++)
    if (internalVar(ctx, j) >= 0) ctx->tr.xInternal[internalVar(ctx, j)] = kXStar[j];
  // When maximizing, the internal objective has the opposite sign: -4.5 is left here and the solve
  // has to hand 4.5 to the caller.
  ctx->tr.objInternal = ctx->prob.objGoal == 1 ? -kFStar : kFStar;
  // Clears the whole internal range first, because the loop below does not reach position 3, the
  // second row of the split c2, which would otherwise keep an old value.
  for (int i = 0; i < ctx->tr.mInternal + ctx->tr.nInternal; i++) ctx->tr.lambdaInternal[i] = 0;
  // The multipliers all differ, from 0.1 for the first row to 0.8 for the bound of x4, so a wrong
  // shift or a swapped pair in the copy-out changes a compared value.
  for (int i = 0; i < 8; i++)
    if (internalMultiplier(ctx, i) >= 0) ctx->tr.lambdaInternal[internalMultiplier(ctx, i)] = 0.1 * (i + 1);
  // Also sets returnCode to 0. A behaviour that wants another code has to set it after calling
  // leaveOptimum.
  finishWith(ctx, 0);
}

// Follows one plain solve from set-up to copy-out: the double leaves a solution in the internal
// problem, and the caller's arrays must receive it in application order, including x[3], which the
// internal problem does not hold.
TEST_F(DriverPaths, DirectSolveCopiesTheApplicationSolutionOut) {
  algorithmDouble().barrier = leaveOptimum;
  ASSERT_EQ(solve(), 0);
  ASSERT_EQ(algorithmDouble().barrierRuns.size(), 1u);
  EXPECT_EQ(algorithmDouble().barrierRuns[0].solveState, SOLVE_STATE_RUNNING);
  EXPECT_EQ(algorithmDouble().slqpRuns.size(), 0u);
  for (int j = 0; j < 5; j++) EXPECT_EQ(x[j], kXStar[j]) << j;
  // The bound multiplier of the removed x3 (position 6) is the postsolve's to complete.
  for (int i = 0; i < 8; i++)
    if (i != 6) {
      EXPECT_DOUBLE_EQ(lambda[i], 0.1 * (i + 1)) << i;
    }
  EXPECT_EQ(obj, kFStar);
  // The start point was evaluated once with values and once with derivatives.
  EXPECT_EQ(user.fcCalls, 1);
  EXPECT_EQ(user.gaCalls, 1);
  EXPECT_NE(user.log.find("\nEXIT: Locally optimal solution found.\n\nFinal Statistics\n"),
            std::string::npos);
  // The single iteration is the one that finishWith adds to the major iteration counter.
  EXPECT_NE(user.log.find("# of iterations                     =          1 \n"),
            std::string::npos);
  EXPECT_EQ(ctx->isSolving, 0);
  EXPECT_EQ(ctx->fatalError, 0);
}

// leaveOptimum leaves -4.5 and positive multipliers, so both the objective and the multipliers
// need their sign turned on the way out; the first multiplier goes from 0.1 to -0.1.
TEST_F(DriverPaths, MaximizingMapsTheInternalSignBack) {
  ctx->prob.objGoal = 1;
  algorithmDouble().barrier = leaveOptimum;
  ASSERT_EQ(solve(), 0);
  EXPECT_EQ(obj, kFStar);
  for (int i = 0; i < 8; i++)
    if (i != 6) {
      EXPECT_DOUBLE_EQ(lambda[i], -0.1 * (i + 1)) << i;
    }
}

// A barrier run that finishes with barrierRestart set asks the driver for another run. The test
// pins what the driver resets in between (the state and two counters) and what it must leave alone
// (the request itself).
TEST_F(DriverPaths, RerunRequestRunsTheBarrierAgainFromScratch) {
  algorithmDouble().barrier = [](VPR_context *c) {
    // The entry records its snapshot before it calls this behaviour, so the size is already 1
    // during the first run.
    if (algorithmDouble().barrierRuns.size() == 1) {
      // Values other than 0 are needed here: the zeros expected in the second snapshot then prove
      // that the driver cleared the counters between the runs.
      c->counters[SC_numMinorIters] = 7;
      c->counters[SC_numRestarts] = 2;
      c->ps.barrierRestart = 1;
      c->ps.solveState = SOLVE_STATE_FINISHED;
      return;
    }
    // The re-run finds the request still set (its set-up reads it) and clears it, as the
    // barrier's set-up does.
    EXPECT_EQ(c->ps.barrierRestart, 1);
    // Left set, the flag would be the same request that brought this run about. Clearing it lets
    // the solve end after two runs.
    c->ps.barrierRestart = 0;
    leaveOptimum(c);
  };
  ASSERT_EQ(solve(), 0);
  const auto &runs = algorithmDouble().barrierRuns;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].solveState, SOLVE_STATE_RUNNING);
  EXPECT_EQ(runs[1].minorIters, 0);
  EXPECT_EQ(runs[1].restarts, 0);
  EXPECT_EQ(runs[0].barrierRestart, 0);
  EXPECT_EQ(runs[1].barrierRestart, 1);  // left for the set-up of the re-run
  EXPECT_EQ(ctx->ps.barrierRestart, 0);
  EXPECT_EQ(x[0], 0.5);
}

struct CrossoverCase {
  const char *name;
  int nodeSub;       // 1: a MINLP node sub-context
  int algorithm;     // option algorithm
  int maxcrossit;    // option bar_maxcrossit
  int barrierRc;     // return code of the barrier run
  int rows;          // barNumRows left by the barrier
  double feasError;  // absFeasError left by the barrier
  bool crossover;    // the active-set method runs afterwards
};

// Solves the small problem once per row, with a barrier double that leaves the row's state behind,
// and then tells from slqpRuns whether the driver went on to the active-set method and how it
// prepared that run.
TEST(CrossoverDecision, TableOfCases) {
  // The first row is the base case. The rows with no crossover iterations, no rows, a code other
  // than 0 and the active-set algorithm each change one input of it and lose the crossover. Among
  // the node rows, 0.005 against 0.02 shows the feasibility threshold, and raising maxcrossit from
  // 0 to 2 brings the crossover back at 0.02.
  const CrossoverCase cases[] = {
      {"optimal direct", 0, 1, 3, 0, 4, 0.0, true},
      {"optimal cg", 0, 2, 3, 0, 4, 0.0, true},
      {"no crossover iterations", 0, 1, 0, 0, 4, 0.0, false},
      {"no rows", 0, 1, 3, 0, 0, 0.0, false},
      {"not optimal", 0, 1, 3, -400, 4, 0.0, false},
      {"active-set algorithm", 0, 3, 3, 0, 4, 0.0, false},
      {"node, nearly feasible infeasible exit", 1, 1, 0, -200, 4, 0.005, true},
      {"node, infeasible exit", 1, 1, 0, -200, 4, 0.02, false},
      {"node, infeasible exit with iterations", 1, 1, 2, -200, 4, 0.02, true},
      {"node, limit exit", 1, 1, 2, -410, 4, 0.5, true},
  };
  for (const CrossoverCase &c : cases) {
    // This test has no fixture, and the double's records would otherwise carry over from one row
    // to the next and spoil the run counts.
    resetAlgorithmDouble();
    SmallProblemUser user;
    test_support::SmallProblemData d;
    VPR_context *ctx = c.nodeSub ? VPR_new_puts_subproblem(test_support::appendLog, &user, 1)
                                 : VPR_new_puts(test_support::appendLog, &user);
    ASSERT_EQ(VPR_init_problem(ctx, 5, 0, 0, d.xLo, d.xUp, 3, d.cType, d.cLo, d.cUp, 7,
                               d.jacVars, d.jacCons, 6, d.hessRows, d.hessCols, d.x0, nullptr),
              0);
    VPR_set_func_callback(ctx, test_support::smallProblemFC);
    VPR_set_grad_callback(ctx, test_support::smallProblemGA);
    VPR_set_hess_callback(ctx, test_support::smallProblemH);
    VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, c.algorithm);
    VPR_set_int_param(ctx, VPR_PARAM_BAR_MAXCROSSIT, c.maxcrossit);
    VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 2);
    // Installed for both entries, so a crossover run ends with the same state and return code that
    // the barrier run left.
    auto leave = [c](VPR_context *k) {
      k->ps.bar.barNumRows = c.rows;
      k->ps.absFeasError = c.feasError;
      // The 8 entries are the 4 internal rows and 4 internal variables. The largest one is
      // negative, so the expected penalty of 3e5 also shows that magnitudes are compared and not
      // signed values.
      for (int i = 0; i < 8; i++) k->tr.lambdaInternal[i] = (i == 5) ? -3e4 : 1.0;
      finishWith(k, c.barrierRc);
    };
    algorithmDouble().barrier = leave;
    algorithmDouble().slqp = leave;
    double x[5], lambda[8], obj;
    VPR_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &user);
    const auto &slqp = algorithmDouble().slqpRuns;
    // With algorithm 3 the active-set method is the main algorithm. Its one run is therefore not a
    // crossover, and crossoverMode has to be 0.
    if (c.algorithm == 3) {
      EXPECT_EQ(algorithmDouble().barrierRuns.size(), 0u) << c.name;
      EXPECT_EQ(slqp.size(), 1u) << c.name;
      EXPECT_EQ(slqp[0].crossoverMode, 0) << c.name;
    } else if (c.crossover) {
      ASSERT_EQ(slqp.size(), 1u) << c.name;
      EXPECT_EQ(slqp[0].crossoverMode, 1) << c.name;
      EXPECT_EQ(slqp[0].algorithmInUse, 3) << c.name;
      EXPECT_EQ(slqp[0].solveState, SOLVE_STATE_RUNNING) << c.name;
      // The barrier's return code is kept in a field of its own because the crossover run writes
      // returnCode again.
      EXPECT_EQ(ctx->ps.crossoverBarrierStatus, c.barrierRc) << c.name;
      // Penalty: max(initial 10, 10 x the largest multiplier 3e4), capped at 1e10.
      EXPECT_EQ(ctx->penaltyParam, 3e5) << c.name;
      EXPECT_NE(user.log.find("Starting crossover mode...\n"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(slqp.size(), 0u) << c.name;
      EXPECT_EQ(user.log.find("Starting crossover mode..."), std::string::npos) << c.name;
    }
    // Of the node rows, the one with feasibility error 0.005 meets this condition. It starts with
    // 0 crossover iterations allowed, and the driver raises the option itself to 5.
    if (c.nodeSub && c.feasError <= 0.01) {
      EXPECT_EQ(ctx->opt.bar_maxcrossit, 5) << c.name;
    }
    VPR_free(&ctx);
  }
}

// Ten times the multiplier 5e12 would be 5e13, so the cap of 1e10 decides the penalty. The step
// norm is the largest absolute entry: 4.0 from -4.0, where a Euclidean norm would give about 4.15.
TEST(CrossoverDecision, PenaltyIsCappedAndTheStepNormTaken) {
  resetAlgorithmDouble();
  SmallProblemUser user;
  VPR_context *ctx = test_support::newSmallProblem(&user);
  VPR_set_int_param(ctx, VPR_PARAM_BAR_MAXCROSSIT, 1);
  algorithmDouble().barrier = [](VPR_context *k) {
    // Both this row count and the crossover iteration limit set above must be positive; with
    // either at 0 the driver skips the crossover and prepares neither the penalty nor the step
    // norm.
    k->ps.bar.barNumRows = 2;
    // Allocated through the context, since the solve releases this array together with the rest of
    // the interior-point work.
    vpr_malloc_double(k, &k->ps.bar.primalStep, 5);
    const double step[5] = {0.5, -4.0, 1.0, 0, 0};
    for (int i = 0; i < 5; i++) k->ps.bar.primalStep[i] = step[i];
    k->tr.lambdaInternal[0] = 5e12;
    finishWith(k, 0);
  };
  double x[5], lambda[8], obj;
  ASSERT_EQ(VPR_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &user), 0);
  EXPECT_EQ(ctx->penaltyParam, 1e10);
  EXPECT_EQ(ctx->ps.normStep, 4.0);
  EXPECT_EQ(ctx->ps.bar.primalStep, nullptr);  // released with the interior-point work
  VPR_free(&ctx);
}

struct ExitPathCase {
  int rc;
  const char *text;
  bool unusable;  // the context refuses later solves
};

// The double reports one algorithm code per row. The code must come back unchanged from VPR_solve
// with its exit text, and the last column tells whether the context survives: in this table -503
// and -505 end it, while the other codes allow a restart.
TEST(ExitPaths, AlgorithmCodesReachTheCallerWithTheirExitText) {
  const ExitPathCase cases[] = {
      {-100, "EXIT: Primal feasible solution estimate cannot be improved. It appears to be\n",
       false},
      {-200, "EXIT: Convergence to an infeasible point. Problem appears to be locally\n", false},
      {-400, "EXIT: Iteration limit reached. Current point is feasible.\n", false},
      {-411, "EXIT: Time limit reached. Current point is infeasible.\n", false},
      {-500, "EXIT: Callback function error.\n", false},
      {-504, "EXIT: Termination by user.\n", false},
      {-503, "EXIT: Not enough memory available to solve problem.\n", true},
      {-505, "EXIT: Fatal Error, VPR_RC = -505.  Please check the User Manual.\n", true},
      {-600, "EXIT: Internal Error.  Please notify support@vorpex.org.\n", false},
  };
  for (const ExitPathCase &c : cases) {
    resetAlgorithmDouble();
    SmallProblemUser user;
    VPR_context *ctx = test_support::newSmallProblem(&user);
    algorithmDouble().barrier = [c](VPR_context *k) {
      // The order matters: leaveOptimum ends in finishWith, which sets returnCode to 0 and would
      // wipe out a code written before it.
      leaveOptimum(k);
      k->ps.returnCode = c.rc;
    };
    double x[5] = {-7, -7, -7, -7, -7}, lambda[8], obj = -7;
    EXPECT_EQ(VPR_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &user),
              c.rc);
    EXPECT_NE(user.log.find(c.text), std::string::npos) << c.rc << "\n" << user.log;
    EXPECT_EQ(ctx->fatalError, c.unusable ? 1 : 0) << c.rc;
    // After a memory or file failure of the algorithm there is no untransform and no copy-out:
    // the caller keeps the start point (x2 = 0.25) instead of the solution (x2 = 0).
    EXPECT_EQ(x[2], c.unusable ? 0.25 : 0.0) << c.rc;
    // A restart does not repair an unusable context; it is refused as a later solve would be.
    EXPECT_EQ(VPR_restart(ctx, nullptr, nullptr), c.unusable ? VPR_RC_CALL_NOT_ALLOWED : 0);
    VPR_free(&ctx);
  }
}

// Stores complementarity pairs on the context as the declaration call does.
static void setPairs(VPR_context *ctx, std::initializer_list<std::pair<int, int>> pairs) {
  // Writes straight into the problem data, so pairs can be added after the problem was defined.
  // The indices are not checked here, and the call expects that no pairs were stored before.
  ProblemData &p = ctx->prob;
  vpr_malloc_int(ctx, &p.ccIndexList1, pairs.size());
  vpr_malloc_int(ctx, &p.ccIndexList2, pairs.size());
  int k = 0;
  for (const auto &pr : pairs) {
    p.ccIndexList1[k] = pr.first;
    // k moves on in the second store, so both halves of a pair share one position and k ends as
    // the number of pairs.
    p.ccIndexList2[k++] = pr.second;
  }
  p.numCompCons = k;
}

TEST_F(DriverPaths, ComplementarityPairWithTwoPositiveLowerBoundsEndsTheSolve) {
  // x3 is fixed at 2; with x0 >= 1 neither variable of the pair (0, 3) can be 0.
  ctx->prob.xLoBnds[0] = 1.0;
  // The pairs are handled in the order given. Pair (4, 2) is acceptable and has its lower bounds
  // raised, that of x2 from -1 to 0, before pair (0, 3) with lower bounds 1 and 2 is refused.
  setPairs(ctx, {{4, 2}, {0, 3}});
  // Drops what the set-up may have written, so the log checks below see the text of this solve
  // alone.
  user.log.clear();
  EXPECT_EQ(solve(), VPR_RC_VARIABLE_BOUND_INVALID);
  EXPECT_NE(user.log.find("ERROR: Infeasible problem specification.\n"
                          "       Variables x[0] and x[3] are complementary but\n"
                          "       constrained to be strictly positive.  At least one\n"
                          "       of these variables must be 0 at the solution.\n"),
            std::string::npos)
      << user.log;
  // The bounds of the earlier pair were raised before the refusal; no summary line follows.
  EXPECT_EQ(ctx->prob.xLoBnds[4], 0.0);
  EXPECT_EQ(ctx->prob.xLoBnds[2], 0.0);
  EXPECT_EQ(user.log.find("Vorpex modified bounds"), std::string::npos);
  EXPECT_EQ(ctx->fatalError, 1);
  EXPECT_EQ(ctx->ps.solveState, SOLVE_STATE_FINISHED);
  EXPECT_EQ(ctx->ps.returnCode, VPR_RC_VARIABLE_BOUND_INVALID);
  EXPECT_EQ(ctx->isSolving, 0);
  // The refusal comes before the start point is evaluated, so the user's routine has not been
  // called.
  EXPECT_EQ(user.fcCalls, 0);
  // Unusable from now on.
  EXPECT_EQ(solve(), VPR_RC_CALL_NOT_ALLOWED);
}

TEST_F(DriverPaths, ComplementarityLowerBoundsRaisedToZeroBeforeTheSolve) {
  setPairs(ctx, {{4, 2}});
  user.log.clear();
  // The point here is that an acceptable pair is not refused. What the solve returns otherwise is
  // left open.
  EXPECT_NE(solve(), VPR_RC_VARIABLE_BOUND_INVALID);
  EXPECT_EQ(ctx->prob.xLoBnds[4], 0.0);
  EXPECT_EQ(ctx->prob.xLoBnds[2], 0.0);
  EXPECT_NE(user.log.find("Vorpex modified bounds for complementarity constraints.\n"),
            std::string::npos);
  EXPECT_EQ(ctx->fatalError, 0);
}

TEST_F(DriverPaths, FstopvalReachedAtTheStartPoint) {
  // f(x0) = 0.25 + 0.25 + 0.0625 + 4 + 1 = 5.5625 at a feasible start point.
  VPR_set_double_param(ctx, VPR_PARAM_FSTOPVAL, 10.0);
  // The start point satisfies x0 + x1 = 1 and its value 5.5625 is below the limit of 10, so the
  // solve is complete before an algorithm is chosen. The objective must still be copied out to the
  // caller.
  EXPECT_EQ(solve(), 0);
  EXPECT_EQ(algorithmDouble().barrierRuns.size(), 0u);
  EXPECT_EQ(ctx->fstopReached, 1);
  EXPECT_EQ(obj, 5.5625);
  EXPECT_NE(user.log.find("EXIT: Satisfactory solution found.\n"
                          "      The solution estimate is feasible with objective <= 1.000000e+01\n"),
            std::string::npos);
  EXPECT_EQ(user.log.find("Final Statistics"), std::string::npos);
}

// The counterpart of the case above: 5.5625 at the start point is over the limit of 5, so the
// solve goes on to the barrier.
TEST_F(DriverPaths, FstopvalNotReachedRunsTheAlgorithm) {
  VPR_set_double_param(ctx, VPR_PARAM_FSTOPVAL, 5.0);
  EXPECT_EQ(solve(), 0);
  EXPECT_EQ(algorithmDouble().barrierRuns.size(), 1u);
  EXPECT_EQ(ctx->fstopReached, 0);
}

TEST_F(DriverPaths, EvaluationLimitReachedDuringSetUp) {
  // The evaluation of the start point uses up the one call allowed, so the limit is met before the
  // barrier can start. This ends the solve with a limit code but leaves the context usable.
  VPR_set_int_param(ctx, VPR_PARAM_MAXFEVALS, 1);
  EXPECT_EQ(solve(), VPR_RC_EVALUATION_LIMIT_FEASIBLE);
  EXPECT_EQ(algorithmDouble().barrierRuns.size(), 0u);
  EXPECT_EQ(user.fcCalls, 1);
  EXPECT_NE(user.log.find("EXIT: Function evaluation limit reached. Current point is feasible.\n"),
            std::string::npos);
  EXPECT_EQ(ctx->fatalError, 0);
}

TEST_F(DriverPaths, EvaluationLimitAtAnInfeasibleStartPoint) {
  const double infeasible[5] = {3, 3, 0, 2, 0};  // c0 = 6, not 1
  // The restart replaces the start point of the problem definition. With the same limit as in the
  // test above, the changed feasibility alone turns the return code into the infeasible one.
  ASSERT_EQ(VPR_restart(ctx, infeasible, nullptr), 0);
  VPR_set_int_param(ctx, VPR_PARAM_MAXFEVALS, 1);
  EXPECT_EQ(solve(), VPR_RC_EVALUATION_LIMIT_INFEASIBLE);
  EXPECT_NE(user.log.find("EXIT: Function evaluation limit reached. Current point is infeasible.\n"),
            std::string::npos);
}

// A finished context needs VPR_restart before it solves again. The refused call must leave the
// caller's arrays, the log and the stored solution as they were, so the first result can still be
// fetched.
TEST_F(DriverPaths, SecondSolveWithoutRestartIsRefusedAndChangesNothing) {
  algorithmDouble().barrier = leaveOptimum;
  ASSERT_EQ(solve(), 0);
  // 9 differs both from the solution and from the -7 of the fixture, so a write by the refused
  // call would be visible.
  double x2[5] = {9, 9, 9, 9, 9}, l2[8] = {9, 9, 9, 9, 9, 9, 9, 9}, o2 = 9;
  const std::string logBefore = user.log;
  EXPECT_EQ(VPR_solve(ctx, x2, l2, 0, &o2, nullptr, nullptr, nullptr, nullptr, nullptr, &user),
            VPR_RC_CALL_NOT_ALLOWED);
  for (double v : x2) EXPECT_EQ(v, 9);
  for (double v : l2) EXPECT_EQ(v, 9);
  EXPECT_EQ(o2, 9);
  EXPECT_EQ(user.log, logBefore);
  int status;
  double gotObj, gx[5], gl[8];
  ASSERT_EQ(VPR_get_solution(ctx, &status, &gotObj, gx, gl), 0);
  EXPECT_EQ(gotObj, kFStar);
  for (int j = 0; j < 5; j++) EXPECT_EQ(gx[j], kXStar[j]);
  EXPECT_EQ(algorithmDouble().barrierRuns.size(), 1u);
}

// x seen by the first function evaluation of a solve.
struct FirstPoint {
  // The state is static because a callback is a plain function pointer. A test has to set taken to
  // false before its solve, or the point of an earlier use stays in x.
  static double x[5];
  static bool taken;
  static int fc(const int req, const int n, const int m, const int nnzJ, const int nnzH,
                const double *const xx, const double *const l, double *const o, double *const c,
                double *const g, double *const j, double *const h, double *const hv, void *u) {
    // Copies the point on the first call and then passes each call on to the usual routine, so the
    // solve itself does not notice the recording.
    if (!taken)
      for (int i = 0; i < 5; i++) x[i] = xx[i];
    taken = true;
    return test_support::smallProblemFC(req, n, m, nnzJ, nnzH, xx, l, o, c, g, j, h, hv, u);
  }
};
double FirstPoint::x[5];
bool FirstPoint::taken;

TEST_F(DriverPaths, RestartWithAStartPoint) {
  ASSERT_EQ(solve(), 0);
  const double x0[5] = {0.75, 0.25, -0.5, 2, 3};
  // The last entry, 8, is the multiplier of x4. Its application position 3 + 4 and its internal
  // position 4 + 3 are both 7, so the barrier double can look it up under the same index.
  const double l0[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(VPR_restart(ctx, x0, l0), 0);
  EXPECT_EQ(ctx->warmStart, 1);
  EXPECT_EQ(ctx->ps.solveState, 0);
  // Arms the recorder after the first solve, so the point it keeps is the one of the restarted
  // solve.
  FirstPoint::taken = false;
  VPR_set_func_callback(ctx, FirstPoint::fc);
  algorithmDouble().barrier = [](VPR_context *k) {
    // The restarted solve keeps the per-solve tail; the multipliers arrive as given.
    EXPECT_EQ(k->tr.lambdaInternal[7], 8.0);
    finishWith(k, 0);
  };
  ASSERT_EQ(solve(), 0);
  for (int i = 0; i < 5; i++) EXPECT_EQ(FirstPoint::x[i], x0[i]) << i;
  EXPECT_EQ(user.log.find("No start point provided"), std::string::npos);
}

// Null for both arguments drops the old start point and multipliers: the multipliers go to 0 and
// noInitialX makes the next solve generate a point.
TEST_F(DriverPaths, RestartWithoutAStartPointGeneratesOne) {
  ASSERT_EQ(solve(), 0);
  ASSERT_EQ(VPR_restart(ctx, nullptr, nullptr), 0);
  EXPECT_EQ(ctx->noInitialX, 1);
  for (int i = 0; i < 8; i++) EXPECT_EQ(ctx->prob.lambda[i], 0.0);
  user.log.clear();
  // The default double does not move the point, so x comes back as the generated start point and
  // can be checked against the bounds.
  ASSERT_EQ(solve(), 0);
  EXPECT_NE(user.log.find("No start point provided -- Vorpex computing one.\n\n"),
            std::string::npos);
  // The generated point lies within the bounds and keeps the fixed variable at its value.
  EXPECT_GE(x[0], 0.0);
  EXPECT_LE(x[1], 5.0);
  EXPECT_GE(x[2], -1.0);
  EXPECT_LE(x[2], 1.0);
  EXPECT_EQ(x[3], 2.0);
}

// The third argument leaves the routines out. The first solve explains the refusal in the log and
// marks the context unusable.
TEST(MissingRoutines, ClassicContextWithoutRoutinesBecomesUnusable) {
  resetAlgorithmDouble();
  SmallProblemUser user;
  VPR_context *ctx = test_support::newSmallProblem(&user, true, false);
  double x[5], lambda[8], obj;
  EXPECT_EQ(VPR_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &user),
            VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_NE(user.log.find("ERROR: The reverse communication API for Vorpex has been deprecated.\n"
                          "       Please provide all necessary callbacks for evaluations.\n\n"),
            std::string::npos);
  EXPECT_EQ(ctx->fatalError, 1);
  user.log.clear();
  // Registering a routine now comes too late: the fatal mark stays, and the second refusal is
  // silent, as the empty log shows.
  VPR_set_func_callback(ctx, test_support::smallProblemFC);
  EXPECT_EQ(VPR_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &user),
            VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(user.log, "");
  EXPECT_EQ(algorithmDouble().barrierRuns.size(), 0u);
  VPR_free(&ctx);
}

// Calls the check directly on bare contexts without a defined problem. The function routine is
// needed in any case; the options decide whether the gradient and Hessian routines are needed too.
TEST(MissingRoutines, WhichRoutinesAreNeeded) {
  struct Case {
    int gradopt, hessopt;
    bool grad, hess;
    int expected;
  } const cases[] = {
      {1, 1, true, true, 1},  {1, 1, false, true, 0}, {1, 1, true, false, 0},
      {2, 1, false, true, 1}, {1, 2, true, false, 1}, {1, 5, true, false, 0},
      {4, 6, false, false, 0}, {3, 4, false, false, 1},
  };
  // The fields are written directly, without the setters. The first check sees a context with no
  // routines; the second has the function routine and those of the row. Gradient option 2, for
  // example, passes without a gradient routine, where option 1 does not.
  for (const Case &c : cases) {
    VPR_context *ctx = VPR_new();
    EXPECT_EQ(callbacksProvided(ctx), 0);
    ctx->func_callback = test_support::smallProblemFC;
    ctx->grad_callback = c.grad ? test_support::smallProblemGA : nullptr;
    ctx->hess_callback = c.hess ? test_support::smallProblemH : nullptr;
    ctx->opt.gradopt = c.gradopt;
    ctx->opt.hessopt = c.hessopt;
    EXPECT_EQ(callbacksProvided(ctx), c.expected) << c.gradopt << " " << c.hessopt;
    VPR_free(&ctx);
  }
}

// The null check must come before the algorithm, since the barrier count stays at 0. The refusal
// also makes the context unusable.
TEST_F(DriverPaths, NullResultArraysAreRefusedWithoutWriting) {
  // The objective destination is NULL: nothing is written through it, the solve is refused.
  double xs[5] = {-7, -7, -7, -7, -7};
  EXPECT_EQ(VPR_solve(ctx, xs, lambda, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      &user),
            VPR_RC_NULL_ARGUMENT);
  EXPECT_NE(user.log.find("ERROR: VPR_solve given a null pointer for 'obj'.\n"), std::string::npos);
  EXPECT_EQ(ctx->fatalError, 1);
  EXPECT_EQ(algorithmDouble().barrierRuns.size(), 0u);
}

TEST_F(DriverPaths, NullObjectiveWithAnEarlyExitIsSafe) {
  VPR_set_double_param(ctx, VPR_PARAM_FSTOPVAL, 10.0);
  // The start value 5.5625 is within the limit of 10, so the solve ends before null destinations
  // are refused. Nothing is copied to the caller, but the objective remains on the context.
  EXPECT_EQ(VPR_solve(ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, &user),
            0);
  EXPECT_EQ(ctx->prob.obj, 5.5625);
}

// An objective that is undefined at the start point counts as a property of the point: the solve
// fails, but a restart with another point is allowed. A routine that reports failure, as in the
// next test, makes the context unusable instead.
TEST_F(DriverPaths, EvaluationErrorAtTheStartPointKeepsTheContextUsable) {
  user.nanObjective = true;
  EXPECT_EQ(solve(), VPR_RC_EVALUATION_FAILURE);
  EXPECT_NE(user.log.find("ERROR: Could not evaluate objective or constraints at the initial point.\n"
                          "       Objective function undefined at the initial point.\n"),
            std::string::npos);
  EXPECT_NE(user.log.find("       Please try a different initial point.\n"), std::string::npos);
  EXPECT_NE(user.log.find("EXIT: Evaluation error.\n"), std::string::npos);
  EXPECT_EQ(algorithmDouble().barrierRuns.size(), 0u);
  EXPECT_EQ(ctx->fatalError, 0);
  EXPECT_EQ(VPR_restart(ctx, nullptr, nullptr), 0);
}

TEST_F(DriverPaths, CallbackFailureAtTheStartPointMakesTheSolveFail) {
  user.fcResult = -1;
  EXPECT_EQ(solve(), VPR_RC_CALLBACK_FAILURE);
  EXPECT_NE(user.log.find("EXIT: Callback function error.\n"), std::string::npos);
  EXPECT_EQ(algorithmDouble().barrierRuns.size(), 0u);
  EXPECT_EQ(ctx->fatalError, 1);
}

// Function routine that records the points it sees; with failSecond its second call fails,
// with failLater also every call after it.
struct FailingFrom {
  // Shared by two tests, so each one sets both flags and clears the counter before its solve. With
  // both flags false it simply records points.
  static bool failSecond;
  static bool failLater;
  static int calls;
  static double seen[4][5];
  static int fc(const int req, const int n, const int m, const int nnzJ, const int nnzH,
                const double *const xx, const double *const l, double *const o, double *const c,
                double *const g, double *const j, double *const h, double *const hv, void *u) {
    // Points after the fourth are not stored, which keeps the copy inside the array however often
    // the solve evaluates.
    if (calls < 4)
      for (int i = 0; i < 5; i++) seen[calls][i] = xx[i];
    calls++;
    const int r = test_support::smallProblemFC(req, n, m, nnzJ, nnzH, xx, l, o, c, g, j, h, hv, u);
    // calls was already increased, so 2 stands for the second call. The values have been computed
    // and written by then; the result -1 alone reports the failure.
    return ((failSecond && calls == 2) || (failLater && calls > 2)) ? -1 : r;
  }
};
bool FailingFrom::failSecond;
bool FailingFrom::failLater;
int FailingFrom::calls;
double FailingFrom::seen[4][5];

TEST_F(DriverPaths, FailedEvaluationOfARegeneratedStartPointIsNotTakenAsValid) {
  // No start point and bar_initpt convex: the point generated again after the analysis is
  // kept even when its evaluation fails. Generated values from the zero random state
  // (s := 31415821 s + 1 mod 1e8): r1 = 1e-8, r2 = 0.31415822, r3 = 0.40519863,
  // r5 = 0.25482205; mode 1 gives x0 = 2 - r1, x1 = r2, x2 = 1.5 (r3 - 0.5), x3 = 2, x4 = r5.
  const double regenerated[5] = {2 - 1e-8, 0.31415822, 1.5 * (0.40519863 - 0.5), 2, 0.25482205};
  struct Case {
    bool failLater;  // the point also fails when evaluated again
    int rc;
    size_t barrierRuns;
  } const cases[] = {{false, 0, 1}, {true, VPR_RC_CALLBACK_FAILURE, 0}};
  for (const Case &c : cases) {
    resetAlgorithmDouble();
    SmallProblemUser u;
    // Passing false leaves out the start point, so the solve has to generate one.
    VPR_context *k = test_support::newSmallProblem(&u, false);
    ASSERT_NE(k, nullptr);
    VPR_set_func_callback(k, FailingFrom::fc);
    VPR_set_int_param(k, VPR_PARAM_BAR_INITPT, 1);
    // In both rows the second call fails. In the first row the third call succeeds and the barrier
    // runs; in the second the third fails as well, so the solve ends with the callback failure and
    // no barrier run.
    FailingFrom::failSecond = true;
    FailingFrom::failLater = c.failLater;
    FailingFrom::calls = 0;
    double xs[5], ls[8], os;
    EXPECT_EQ(VPR_solve(k, xs, ls, 0, &os, nullptr, nullptr, nullptr, nullptr, nullptr, &u), c.rc)
        << c.failLater;
    EXPECT_EQ(algorithmDouble().barrierRuns.size(), c.barrierRuns) << c.failLater;
    // The regenerated point was evaluated a second time before any algorithm ran.
    ASSERT_GE(FailingFrom::calls, 3) << c.failLater;
    for (int i = 0; i < 5; i++) {
      // The generated values are compared with a small tolerance for rounding, while the repeated
      // evaluation has to see exactly the same point.
      EXPECT_NEAR(FailingFrom::seen[1][i], regenerated[i], 1e-15) << i;
      EXPECT_EQ(FailingFrom::seen[2][i], FailingFrom::seen[1][i]) << i;
    }
    VPR_free(&k);
  }
}

TEST_F(DriverPaths, GeneratedStartPointKeepsTheFirstWhenTheSecondIsWorse) {
  // Random values from the zero state: r1 = 1e-8, r2 = 0.31415822, r3 = 0.40519863,
  // r5 = 0.25482205. First point (mode 3): x0 = 2 - r1, x1 = r2, x2 = 1.5 (r3 - 0.5), x3 = 2,
  // x4 = r5; c0 = x0 + x1 misses 1 by 1.314. Second point (mode 2, ms_seed 0): x1 =
  // min(0.9 * 5, 3 + r2), x4 = (r5 - 0.5) 2e-6; c0 misses by 4.314, so its merit is worse.
  const double first[5] = {2 - 1e-8, 0.31415822, 1.5 * (0.40519863 - 0.5), 2, 0.25482205};
  const double second[5] = {2 - 1e-8, 3.31415822, 1.5 * (0.40519863 - 0.5), 2,
                            (0.25482205 - 0.5) * 2e-6};
  // Drops the start point of the fixture so that this solve generates its own.
  ASSERT_EQ(VPR_restart(ctx, nullptr, nullptr), 0);
  VPR_set_func_callback(ctx, FailingFrom::fc);
  FailingFrom::failSecond = FailingFrom::failLater = false;
  FailingFrom::calls = 0;
  // Static, so the lambda below can write to it without a capture. It holds the point in
  // application order, with the removed x3 taken from the application problem.
  static double atRun[5];
  algorithmDouble().barrier = [](VPR_context *k) {
    for (int j = 0; j < 5; j++)
      atRun[j] = internalVar(k, j) >= 0 ? k->tr.xInternal[internalVar(k, j)] : k->prob.x[j];
    finishWith(k, 0);
  };
  ASSERT_EQ(solve(), 0);
  // First point, second point, and the first again after it was restored.
  ASSERT_EQ(FailingFrom::calls, 3);
  for (int j = 0; j < 5; j++) {
    EXPECT_NEAR(FailingFrom::seen[0][j], first[j], 1e-15) << j;
    EXPECT_NEAR(FailingFrom::seen[1][j], second[j], 1e-15) << j;
    // Exact equality is expected here: the first point is put back from a copy, not generated
    // again, and the barrier starts from that same point.
    EXPECT_EQ(FailingFrom::seen[2][j], FailingFrom::seen[0][j]) << j;
    EXPECT_EQ(atRun[j], FailingFrom::seen[0][j]) << j;
  }
}

// A routine that calls back into the solving context is refused instead of deadlocking.
struct Reentrant {
  static VPR_context *ctx;
  static int restartRc, solveRc;
  static int fc(const int req, const int n, const int m, const int nnzJ, const int nnzH,
                const double *const x, const double *const l, double *const o, double *const c,
                double *const g, double *const j, double *const h, double *const hv, void *u) {
    // The nested call gets arrays of its own, so even a call that wrongly went through could not
    // touch the results of the outer solve.
    double xs[5], ls[8], os;
    restartRc = VPR_restart(ctx, nullptr, nullptr);
    solveRc = VPR_solve(ctx, xs, ls, 0, &os, nullptr, nullptr, nullptr, nullptr, nullptr, u);
    return test_support::smallProblemFC(req, n, m, nnzJ, nnzH, x, l, o, c, g, j, h, hv, u);
  }
};
VPR_context *Reentrant::ctx;
int Reentrant::restartRc, Reentrant::solveRc;

TEST_F(DriverPaths, RoutinesCannotRestartOrSolveTheRunningContext) {
  // Set before the solve because the routine has no other way to reach the context: its user
  // pointer is the SmallProblemUser.
  Reentrant::ctx = ctx;
  VPR_set_func_callback(ctx, Reentrant::fc);
  EXPECT_EQ(solve(), 0);
  EXPECT_EQ(Reentrant::restartRc, VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(Reentrant::solveRc, VPR_RC_CALL_NOT_ALLOWED);
}

// The refused inner call reports its code through its return value alone. The marker -100 differs
// from 0 and from the refusal code, so an overwrite of the running solve's returnCode would be
// seen.
TEST_F(DriverPaths, ARefusedNestedSolveLeavesTheRunningReturnCode) {
  algorithmDouble().barrier = [](VPR_context *k) {
    k->ps.returnCode = -100;
    double xs[5], ls[8], os;
    EXPECT_EQ(VPR_solve(k, xs, ls, 0, &os, nullptr, nullptr, nullptr, nullptr, nullptr,
                        k->userParams),
              VPR_RC_CALL_NOT_ALLOWED);
    EXPECT_EQ(k->ps.returnCode, -100);
    finishWith(k, 0);
  };
  EXPECT_EQ(solve(), 0);
}

// A failed allocation does not return to the algorithm; control goes straight back to VPR_solve,
// which returns the memory code. The test pins what is left behind: the objective is copied out,
// isSolving stays 1 and the context waits for a restart.
TEST_F(DriverPaths, ErrorExitInsideTheAlgorithmLandsInVprSolve) {
  algorithmDouble().barrier = [](VPR_context *k) {
    // Written before the failure, so the caller's obj shows that the objective is handed over on
    // this path too.
    k->prob.obj = 3.25;
    double *block = nullptr;
    // Makes the next allocation on this context fail, so the request must follow directly.
    vpr_test_fail_allocation(k, 1);
    vpr_malloc_double(k, &block, 10);  // leaves through the error exit
    ADD_FAILURE() << "the error exit returned";
  };
  EXPECT_EQ(solve(), VPR_RC_MEMORY_EXHAUSTED);
  EXPECT_EQ(obj, 3.25);
  EXPECT_EQ(ctx->ps.returnCode, VPR_RC_MEMORY_EXHAUSTED);
  EXPECT_EQ(ctx->isSolving, 1);
  EXPECT_EQ(user.log.find("EXIT:"), std::string::npos);  // no exit report
  // Setters wait for the restart; the context could be released right away.
  EXPECT_EQ(VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 3), VPR_RC_CALL_NOT_ALLOWED);
  // The mutex was released: a restart is possible and clears isSolving.
  ASSERT_EQ(VPR_restart(ctx, nullptr, nullptr), 0);
  EXPECT_EQ(ctx->isSolving, 0);
  // Puts the default behaviour back; otherwise the second solve would run into the same failed
  // allocation.
  algorithmDouble().barrier = nullptr;
  EXPECT_EQ(solve(), 0);
}

TEST_F(DriverPaths, DebugFilesOfARunCutShortAreReleasedWithItsWork) {
  useOutputDirectory();
  VPR_set_int_param(ctx, VPR_PARAM_DEBUG, 1);
  algorithmDouble().barrier = [](VPR_context *k) {
    ASSERT_EQ(openBarrierDebugFiles(k), 1);
    double *block = nullptr;
    vpr_test_fail_allocation(k, 1);
    vpr_malloc_double(k, &block, 4);
  };
  EXPECT_EQ(solve(), VPR_RC_MEMORY_EXHAUSTED);
  // The error exit skips the usual clean-up, so the files are still held by the context. They must
  // be gone once the next solve has finished, not merely after the restart.
  EXPECT_NE(ctx->ps.barDebugFiles, nullptr);
  ASSERT_EQ(VPR_restart(ctx, nullptr, nullptr), 0);
  algorithmDouble().barrier = nullptr;
  EXPECT_EQ(solve(), 0);
  EXPECT_EQ(ctx->ps.barDebugFiles, nullptr);
}

TEST_F(DriverPaths, AContextCanBeFreedAfterTheErrorExit) {
  algorithmDouble().barrier = [](VPR_context *k) {
    double *block = nullptr;
    vpr_test_fail_allocation(k, 1);
    vpr_malloc_double(k, &block, 4);
  };
  EXPECT_EQ(solve(), VPR_RC_MEMORY_EXHAUSTED);
  // The context is freed straight after the error exit, without a restart in between. VPR_free
  // also clears the pointer, so TearDown does not free it again.
  EXPECT_EQ(VPR_free(&ctx), 0);
  EXPECT_EQ(ctx, nullptr);
}

// Two solves are active at once on different contexts. The allocation that fails in the inner one
// must return to the inner VPR_solve, after which the outer barrier run carries on to the optimum.
TEST_F(DriverPaths, NestedSolveOnASubContextKeepsTheOuterErrorExit) {
  static int nestedRc;
  algorithmDouble().barrier = [](VPR_context *k) {
    // Both solves reach this same behaviour. The outer run is number 1 and starts the nested
    // solve; the nested one is number 2 and fails on its own context.
    if (algorithmDouble().barrierRuns.size() > 1) {  // the nested solve's own barrier run
      double *block = nullptr;
      vpr_test_fail_allocation(k, 1);
      vpr_malloc_double(k, &block, 4);
      return;
    }
    SmallProblemUser subUser;
    VPR_context *sub = VPR_new_puts_subproblem(test_support::appendLog, &subUser, 2);
    test_support::SmallProblemData d;
    VPR_init_problem(sub, 5, 0, 0, d.xLo, d.xUp, 3, d.cType, d.cLo, d.cUp, 7, d.jacVars,
                     d.jacCons, 6, d.hessRows, d.hessCols, d.x0, nullptr);
    VPR_set_func_callback(sub, test_support::smallProblemFC);
    VPR_set_grad_callback(sub, test_support::smallProblemGA);
    VPR_set_hess_callback(sub, test_support::smallProblemH);
    double sx[5], sl[8], so;
    nestedRc = VPR_solve(sub, sx, sl, 0, &so, nullptr, nullptr, nullptr, nullptr, nullptr, &subUser);
    // The sub-context is freed before subUser goes out of scope, because its output routine holds
    // a pointer to that object.
    EXPECT_EQ(VPR_free(&sub), 0);
    leaveOptimum(k);  // the outer run goes on after the nested failure
  };
  EXPECT_EQ(solve(), 0);
  EXPECT_EQ(nestedRc, VPR_RC_MEMORY_EXHAUSTED);
  EXPECT_EQ(x[0], 0.5);
  EXPECT_NE(user.log.find("EXIT: Locally optimal solution found.\n"), std::string::npos);
}

TEST_F(DriverPaths, NestedSolveOnTheSameContextKeepsTheOuterErrorExit) {
  // The mixed-integer SQP path re-enters VPR_solve on its own context with the mutex released.
  static int nestedRc;
  algorithmDouble().barrier = [](VPR_context *k) {
    if (algorithmDouble().barrierRuns.size() > 1) {
      double *block = nullptr;
      vpr_test_fail_allocation(k, 1);
      vpr_malloc_double(k, &block, 4);
      return;
    }
    auto *u = static_cast<SmallProblemUser *>(k->userParams);
    // A solve on the running context is normally refused. Saving the state and setting it to 0, as
    // a restart leaves it, lets the inner call through, and the saved value is put back
    // afterwards.
    const int savedState = k->ps.solveState;
    k->ps.solveState = 0;
    k->warmStart = 2;
    pthread_mutex_unlock(&k->mutex);
    double sx[5], sl[8], so;
    nestedRc = VPR_solve(k, sx, sl, 0, &so, nullptr, nullptr, nullptr, nullptr, nullptr, u);
    // The outer solve still counts on holding the mutex and on being marked as solving, so the
    // lock, the state and isSolving are all restored before its barrier run goes on.
    pthread_mutex_lock(&k->mutex);
    k->ps.solveState = savedState;
    k->isSolving = 1;
    leaveOptimum(k);
  };
  EXPECT_EQ(solve(), 0);
  EXPECT_EQ(nestedRc, VPR_RC_MEMORY_EXHAUSTED);
  // The inner failure left the memory code on the shared context. leaveOptimum then sets it to 0,
  // and that must be the code the outer solve ends with.
  EXPECT_EQ(ctx->ps.returnCode, 0);
  EXPECT_EQ(x[0], 0.5);
}

// Algorithm 5 and multistart exclude each other, and the algorithm wins. The option itself is
// changed, so VPR_get_int_param reports 0 after the solve.
TEST_F(DriverPaths, MultiAlgorithmSwitchesMultistartOff) {
  VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, 5);
  VPR_set_int_param(ctx, VPR_PARAM_MS_ENABLE, 1);
  algorithmDouble().driver = [](VPR_context *k) {
    k->ps.solveState = SOLVE_STATE_FINISHED;
    // A driver reports through its return value. The solve has to pass -400 to the caller and also
    // print the matching exit text and statistics.
    return -400;
  };
  EXPECT_EQ(solve(), -400);
  EXPECT_EQ(algorithmDouble().driverRuns, 1);
  EXPECT_EQ(algorithmDouble().barrierRuns.size(), 0u);
  int ms = -1;
  VPR_get_int_param(ctx, VPR_PARAM_MS_ENABLE, &ms);
  EXPECT_EQ(ms, 0);
  EXPECT_NE(user.log.find("WARNING: Option mutistart not valid when algorithm=5 (multi algorithms).\n"
                          "         Turning off multistart.\n"),
            std::string::npos);
  EXPECT_NE(user.log.find("EXIT: Iteration limit reached. Current point is feasible.\n"),
            std::string::npos);
  EXPECT_NE(user.log.find("Final Statistics"), std::string::npos);
}

TEST_F(DriverPaths, ExecutionTraceNamesTheEntriesAndTheAlgorithm) {
  VPR_set_int_param(ctx, VPR_PARAM_DEBUG, 2);
  user.log.clear();
  ASSERT_EQ(solve(), 0);
  // With 0 as its second argument rfind tests position 0 alone, so the log must begin with this
  // line.
  EXPECT_EQ(user.log.rfind("--- Debug: entered VPR_solve, status=0\n", 0), 0u) << user.log;
  // The status numbers follow the solve: 0 on entry, 4 when the barrier starts and 5 when the
  // finished context is restarted.
  EXPECT_NE(user.log.find("--- Debug: start barrier alg (status=4)\n"), std::string::npos);
  user.log.clear();
  ASSERT_EQ(VPR_restart(ctx, nullptr, nullptr), 0);
  EXPECT_NE(user.log.find("--- Debug: entered VPR_restart, status=5\n"), std::string::npos);
}

TEST_F(DriverPaths, QuasiNewtonWorkIsSizedForTheInternalProblem) {
  VPR_context *lb = nullptr;
  for (int hessopt : {VPR_HESSOPT_LBFGS, VPR_HESSOPT_BFGS}) {
    resetAlgorithmDouble();
    SmallProblemUser u;
    lb = test_support::newSmallProblem(&u, true, true, hessopt);
    VPR_set_int_param(lb, VPR_PARAM_LMSIZE, 4);
    // The sizes are checked inside the barrier run, while the quasi-Newton work is in use.
    algorithmDouble().barrier = [hessopt](VPR_context *k) {
      const QuasiNewtonData &q = k->qn;
      EXPECT_EQ(k->ps.quasiNewtonInUse, 1);
      EXPECT_NE(q.lagGradNew, nullptr);
      EXPECT_NE(q.jacPrevInternal, nullptr);
      if (hessopt == VPR_HESSOPT_LBFGS) {
        EXPECT_EQ(q.lbfgsRows, 4);  // x3 is fixed and removed by presolve
        // Twice the lmsize of 4. With the BFGS option the limited-memory arrays are not needed, so
        // there the sizes stay at 1 and lbfgsS stays null.
        EXPECT_EQ(q.lbfgsMDim, 8);
        EXPECT_NE(q.lbfgsS, nullptr);
        EXPECT_NE(q.lbfgsM, nullptr);
      } else {
        EXPECT_EQ(q.lbfgsRows, 1);
        EXPECT_EQ(q.lbfgsMDim, 1);
        EXPECT_EQ(q.lbfgsS, nullptr);
      }
      finishWith(k, 0);
    };
    double xs[5], ls[8], os;
    EXPECT_EQ(VPR_solve(lb, xs, ls, 0, &os, nullptr, nullptr, nullptr, nullptr, nullptr, &u), 0);
    EXPECT_EQ(algorithmDouble().barrierRuns.size(), 1u);
    VPR_free(&lb);
  }
}

TEST_F(DriverPaths, ZeroTolerancesWarnInOrder) {
  VPR_set_double_param(ctx, VPR_PARAM_FEASTOL, 0);
  VPR_set_double_param(ctx, VPR_PARAM_FEASTOLABS, 0);
  VPR_set_double_param(ctx, VPR_PARAM_OPTTOL, 0);
  VPR_set_double_param(ctx, VPR_PARAM_OPTTOLABS, 0);
  solve();
  const std::string w = "WARNING: Vorpex termination test changed in version 9.0.\n";
  // The four warnings are looked for as one string, so they must follow each other directly in
  // this order, each with the same first line.
  EXPECT_NE(user.log.find(w + "         Setting feastol=0, enforces a zero feasibility error tolerance.\n\n" + w +
                          "         Setting feastol_abs=0, enforces a zero feasibility error tolerance.\n\n" + w +
                          "         Setting opttol=0, enforces a zero optimality error tolerance.\n\n" + w +
                          "         Setting opttol_abs=0, enforces a zero optimality error tolerance.\n\n"),
            std::string::npos);
}

// Checks a shift made after presolve: the moved point must reach the barrier, the log and the
// reported objective, so the values computed at the original point must not be reused.
TEST_F(DriverPaths, StartPointShiftedInsideTheBoundsIsReEvaluated) {
  // honorbnds always; x0 = 0 and x1 = 5 sit on their one-sided bounds (moved 0.99 inside),
  // x2 = 1 on the upper end of [-1, 1] (width 2: mid + 0.1 (u - mid) = 0.1), x3 = 2 fixed.
  VPR_set_int_param(ctx, VPR_PARAM_HONORBNDS, VPR_HONORBNDS_ALWAYS);
  const double onBounds[5] = {0, 5, 1, 2, 0};
  ASSERT_EQ(VPR_restart(ctx, onBounds, nullptr), 0);
  static double seen[5];
  algorithmDouble().barrier = [](VPR_context *k) {
    for (int j = 0; j < 5; j++)
      seen[j] = internalVar(k, j) >= 0 ? k->tr.xInternal[internalVar(k, j)] : k->prob.x[j];
    finishWith(k, 0);
  };
  ASSERT_EQ(solve(), 0);
  // x0 = 0 + 0.99, x1 = 5 - 0.99 = 4.01 and x2 = 0 + 0.1 (1 - 0) = 0.1. The fixed x3 and x4 stay,
  // which leaves the three moved variables that the message counts.
  const double expected[5] = {0.99, 4.01, 0.1, 2, 0};
  for (int j = 0; j < 5; j++) EXPECT_DOUBLE_EQ(seen[j], expected[j]) << j;
  EXPECT_NE(user.log.find("Vorpex shifted start point to satisfy presolved bounds (3 variables).\n"),
            std::string::npos);
  // The moved point is evaluated again: f = 0.99^2 + 4.01^2 + 0.1^2 + 2^2.
  EXPECT_EQ(user.fcCalls, 2);
  EXPECT_DOUBLE_EQ(obj, 0.9801 + 16.0801 + 0.01 + 4);
}

TEST_F(DriverPaths, DerivativeCheckThatFinishesTheSolve) {
  VPR_set_int_param(ctx, VPR_PARAM_DERIVCHECK, 1);
  // With this setting the solve stops after the check even though the derivatives passed, and
  // before the barrier. The special return code is not fatal, so a restart is accepted.
  VPR_set_int_param(ctx, VPR_PARAM_DERIVCHECK_TERMINATE, 2);
  EXPECT_EQ(solve(), VPR_RC_DERIVCHECK_FINISHED);
  EXPECT_NE(user.log.find("Derivative check passed.\n"), std::string::npos);
  EXPECT_NE(user.log.find("EXIT: Derivative check finished.\n"), std::string::npos);
  EXPECT_EQ(algorithmDouble().barrierRuns.size(), 0u);
  EXPECT_EQ(ctx->ps.solveState, SOLVE_STATE_FINISHED);
  EXPECT_EQ(ctx->isSolving, 0);
  EXPECT_EQ(ctx->fatalError, 0);
  EXPECT_EQ(VPR_restart(ctx, nullptr, nullptr), 0);
}

// Neither problem stops the solve: both are reported as warnings, in this order within one string,
// and the barrier still runs once.
TEST(SetUpWarnings, FiniteDifferencesWithoutPatternAndNothingToCheck) {
  resetAlgorithmDouble();
  SmallProblemUser user;
  test_support::SmallProblemData d;
  VPR_context *ctx = VPR_new_puts(test_support::appendLog, &user);
  // Set before the problem is defined, as the gradient option has to be known by then. With finite
  // differences and BFGS, the function routine registered below is enough.
  VPR_set_int_param(ctx, VPR_PARAM_GRADOPT, 2);
  VPR_set_int_param(ctx, VPR_PARAM_HESSOPT, VPR_HESSOPT_BFGS);
  ASSERT_EQ(VPR_init_problem(ctx, 5, 0, 0, d.xLo, d.xUp, 3, d.cType, d.cLo, d.cUp, 0, nullptr,
                             nullptr, 0, nullptr, nullptr, d.x0, nullptr),
            0);
  VPR_set_func_callback(ctx, test_support::smallProblemFC);
  VPR_set_int_param(ctx, VPR_PARAM_DERIVCHECK, 1);
  double x[5], lambda[8], obj;
  EXPECT_EQ(VPR_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &user),
            0);
  EXPECT_NE(user.log.find(
                "WARNING: Using finite-difference gradient option 2, but nnzJ=0 (i.e. no\n"
                "         sparsity structure given). Note that a sparsity pattern must be\n"
                "         provided even for finite-difference gradients. To automatically use\n"
                "         a full/dense sparsity pattern set nnzJ<0.\n\n"
                "WARNING: Vorpex derivative checker enabled, but no callback routine\n"
                "         was provided for gradient (first derivative) evaluations.\n"
                "         Skipping the derivative check.\n"),
            std::string::npos)
      << user.log;
  EXPECT_EQ(algorithmDouble().barrierRuns.size(), 1u);
  VPR_free(&ctx);
}

TEST_F(DriverPaths, FinalBoundViolationsAreListedWhenDebuggingTheProblem) {
  VPR_set_int_param(ctx, VPR_PARAM_HONORBNDS, VPR_HONORBNDS_ALWAYS);
  VPR_set_int_param(ctx, VPR_PARAM_DEBUG, 1);
  algorithmDouble().barrier = [](VPR_context *k) {
    // Internal positions 0 and 2 are also x0 and x2 of the application, since the removed x3 comes
    // after them. The messages therefore name the same indices.
    k->tr.xInternal[0] = -0.25;  // below x0 >= 0
    k->tr.xInternal[2] = 1.5;    // above x2 <= 1
    finishWith(k, 0);
  };
  // The violations are listed in the log but do not change the result: the return code stays 0.
  ASSERT_EQ(solve(), 0);
  EXPECT_NE(user.log.find("--- WARNING: new x[0]= -2.50000000000e-01 violates bound constraint\n"
                          "--- WARNING: new x[2]=  1.50000000000e+00 violates bound constraint\n"),
            std::string::npos)
      << user.log;
}

// Routines that ignore their user pointer: a multistart solve hands its sub-context a record
// that starts with the parent context there.
SmallProblemUser routineUser;
// The pointer passed in is dropped and the shared routineUser is handed on, because the small
// problem's routine reads its argument as a SmallProblemUser and would misread a record that
// starts with a context.
int fcIgnoringUser(const int req, const int n, const int m, const int nnzJ, const int nnzH,
                   const double *const x, const double *const l, double *const o, double *const c,
                   double *const g, double *const j, double *const h, double *const hv, void *) {
  return test_support::smallProblemFC(req, n, m, nnzJ, nnzH, x, l, o, c, g, j, h, hv, &routineUser);
}
int gaIgnoringUser(const int req, const int n, const int m, const int nnzJ, const int nnzH,
                   const double *const x, const double *const l, double *const o, double *const c,
                   double *const g, double *const j, double *const h, double *const hv, void *) {
  return test_support::smallProblemGA(req, n, m, nnzJ, nnzH, x, l, o, c, g, j, h, hv, &routineUser);
}
int hIgnoringUser(const int req, const int n, const int m, const int nnzJ, const int nnzH,
                  const double *const x, const double *const l, double *const o, double *const c,
                  double *const g, double *const j, double *const h, double *const hv, void *) {
  return test_support::smallProblemH(req, n, m, nnzJ, nnzH, x, l, o, c, g, j, h, hv, &routineUser);
}

// Fixes the order in which the driver options are tried. The double counts the three parallel
// drivers together, so the exit report helps to tell them apart: the tuner case ends without the
// final statistics, while the multistart case prints them.
TEST(Dispatch, FirstMatchingDriverRunsAndItsResultReachesTheCaller) {
  VPR_context *parent = VPR_new();
  ASSERT_NE(parent, nullptr);
  // Passed as the user pointer of each solve below, with the parent context as its first entry.
  VPR_context *driverRecord[1] = {parent};
  struct Case {
    const char *name;
    int kind;  // sub-context kind (2: multistart solve)
    int tuner, algorithm, msEnable;
    bool driver;       // a parallel driver runs instead of the direct solve
    bool exitReport;   // "Final Statistics" printed
  } const cases[] = {
      {"tuner before multi-algorithm", 0, 1, 5, 1, true, false},
      {"multistart", 0, 0, 0, 1, true, true},
      {"multistart inside a multistart solve", 2, 0, 0, 1, false, true},
      {"direct", 0, 0, 0, 0, false, true},
  };
  for (const Case &c : cases) {
    resetAlgorithmDouble();
    test_support::SmallProblemData d;
    // Screen output: the output routine of a classic context would get the parent pointer.
    test_support::CaptureStdout out;
    // The case of kind 2 has multistart enabled as well, but it already runs inside a multistart
    // solve and must therefore take the direct path.
    VPR_context *ctx = c.kind ? VPR_new_puts_subproblem(nullptr, nullptr, c.kind) : VPR_new();
    ASSERT_EQ(VPR_init_problem(ctx, 5, 0, 0, d.xLo, d.xUp, 3, d.cType, d.cLo, d.cUp, 7,
                               d.jacVars, d.jacCons, 6, d.hessRows, d.hessCols, d.x0, nullptr),
              0);
    VPR_set_func_callback(ctx, fcIgnoringUser);
    VPR_set_grad_callback(ctx, gaIgnoringUser);
    VPR_set_hess_callback(ctx, hIgnoringUser);
    VPR_set_int_param(ctx, VPR_PARAM_TUNER, c.tuner);
    VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, c.algorithm);
    VPR_set_int_param(ctx, VPR_PARAM_MS_ENABLE, c.msEnable);
    algorithmDouble().driver = [](VPR_context *k) {
      // A driver leaves its result in application order in prob, not in the internal problem as
      // the barrier does, so the solve copies it out as it stands, without a postsolve.
      for (int j = 0; j < 5; j++) k->prob.x[j] = kXStar[j];
      for (int i = 0; i < 8; i++) k->prob.lambda[i] = i;
      k->prob.obj = kFStar;
      k->ps.solveState = SOLVE_STATE_FINISHED;
      return -400;
    };
    double x[5], lambda[8], obj = -7;
    const int rc =
        VPR_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, driverRecord);
    EXPECT_EQ(algorithmDouble().driverRuns, c.driver ? 1 : 0) << c.name;
    EXPECT_EQ(algorithmDouble().barrierRuns.size(), c.driver ? 0u : 1u) << c.name;
    EXPECT_EQ(out.take().find("Final Statistics") != std::string::npos, c.exitReport) << c.name;
    EXPECT_EQ(ctx->isSolving, 0) << c.name;
    if (c.driver) {
      EXPECT_EQ(rc, -400) << c.name;
      EXPECT_EQ(obj, kFStar) << c.name;
      for (int j = 0; j < 5; j++) EXPECT_EQ(x[j], kXStar[j]) << c.name;
      for (int i = 0; i < 8; i++) EXPECT_EQ(lambda[i], i) << c.name;
    }
    VPR_free(&ctx);
  }
  VPR_free(&parent);
}

// Two solves of one context write to the same file. The second adds its own header and row after
// the first, so both patterns are counted twice.
TEST_F(DriverPaths, CsvLogKeepsItsFileAcrossARestart) {
  const std::string out = useOutputDirectory();
  VPR_set_int_param(ctx, VPR_PARAM_OUT_CSVINFO, 1);
  algorithmDouble().barrier = leaveOptimum;
  ASSERT_EQ(solve(), 0);
  ASSERT_EQ(VPR_restart(ctx, nullptr, nullptr), 0);
  ASSERT_EQ(solve(), 0);
  // Freed before the file is read, so that the context no longer holds it open. ctx is then null,
  // and TearDown just removes the directory.
  VPR_free(&ctx);
  const std::string csv = readFile(out + "vorpex_solve.csv");
  EXPECT_EQ(countOf(csv, "vpr_version;os;"), 2);
  // The leading newline ties the match to the start of a row; the 5 and 3 are the variables and
  // constraints.
  EXPECT_EQ(countOf(csv, "\n11.0.1;linux;1;nlp;0;5;3;"), 2);
  // The algorithm column shows the algorithm used, not auto.
  const std::string header = csv.substr(0, csv.find('\n'));
  const size_t rowStart = csv.find('\n') + 1;
  // Takes the second line of the file, the row of the first solve.
  const std::string row = csv.substr(rowStart, csv.find('\n', rowStart) - rowStart);
  std::vector<std::string> keys, vals;
  std::stringstream hs(header), rs(row);
  // Names and values are split in the same way, so equal counts let position k pair a column name
  // with its value.
  for (std::string t; std::getline(hs, t, ';');) keys.push_back(t);
  for (std::string t; std::getline(rs, t, ';');) vals.push_back(t);
  ASSERT_EQ(keys.size(), vals.size());
  EXPECT_EQ(keys.size(), 44u + 138u);
  for (size_t k = 0; k < keys.size(); k++) {
    if (keys[k] == "opt_algorithm") {
      EXPECT_EQ(vals[k], "1");
    } else if (keys[k] == "slv_rc") {
      EXPECT_EQ(vals[k], "0");
    } else if (keys[k] == "slv_obj") {
      EXPECT_EQ(std::stod(vals[k]), kFStar);
    } else if (keys[k] == "slv_niter") {
      // The one iteration added by finishWith in the first solve.
      EXPECT_EQ(vals[k], "1");
    }
  }
}

TEST_F(DriverPaths, NewPointLogOfTheStartPointAndBeforeCrossover) {
  const std::string out = useOutputDirectory();
  VPR_set_int_param(ctx, VPR_PARAM_NEWPOINT, VPR_NEWPOINT_SAVEALL);
  // A positive limit here and the row count set by the double are both needed for the crossover;
  // without it there would be no point to log before it.
  VPR_set_int_param(ctx, VPR_PARAM_BAR_MAXCROSSIT, 2);
  algorithmDouble().barrier = [](VPR_context *k) {
    k->ps.bar.barNumRows = 3;
    leaveOptimum(k);
  };
  ASSERT_EQ(solve(), 0);
  const std::string log = readFile(out + "vorpex_newpoint.log");
  EXPECT_EQ(log.rfind("Vorpex 11.0.1, n=5, m=3\nIter=0, obj=", 0), 0u) << log;
  // One block for the start point and one for the barrier's solution. The crossover run that
  // follows adds no block of its own.
  EXPECT_EQ(countOf(log, "Iter="), 2);
  // The second block holds the interior-point solution, mapped to the caller's problem.
  EXPECT_NE(log.find("Iter=1, obj=  4.50000000000e+00\nX[0]=  5.00000000000e-01\n"),
            std::string::npos)
      << log;
}

}  // namespace
