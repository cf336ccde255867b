// Exact texts of the solve reports: banner, problem summary, iteration table and exit report.
#include <gtest/gtest.h>

#include <string>

#include "report/report.h"
#include "context/runtime.h"
#include "test_support/small_problem.h"
#include "eval/findiff.h"
#include "transform/presolve.h"

using test_support::SmallProblemUser;

namespace {

// Holds the small problem with its start point evaluated and the presolve analysis done, which the
// Presolved column needs. All text the reports print arrives in user.log, and no files are
// involved.
class ReportText : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = test_support::newSmallProblem(&user);
    ASSERT_NE(ctx, nullptr);
    // The analysis reads the start-point values, as after the evaluation VPR_solve makes.
    ctx->userParams = &user;
    ASSERT_EQ(callbackEvalFCGAatX0(ctx, &ctx->ps.solveState, 1), 0);
    ASSERT_EQ(presolveAnalyze(ctx), 1);
    // The exact comparisons below must see only what the test itself prints.
    user.log.clear();
  }
  void TearDown() override { VPR_free(&ctx); }
  SmallProblemUser user;
  VPR_context *ctx = nullptr;
};

TEST_F(ReportText, BannerIsTheFixedFiveTexts) {
  printBanner(ctx);
  // The whole log is compared, so a further line before or after the banner would fail too.
  EXPECT_EQ(user.log,
            "\n"
            "=======================================\n"
            "         Quembar Vorpex 11.0.1\n"
            "=======================================\n"
            "\n");
}

TEST_F(ReportText, SummaryWithPresolvedColumn) {
  // Presolved column by hand: x3 (fixed) is removed with its Jacobian entry (c2, x3) and Hessian
  // entries (3,3), (1,3); the two-sided general row c2 is split into two one-sided rows, whose
  // duplicate repeats the entries (c2, x0), (c2, x1): 6 + 2 Jacobian entries, 4 Hessian entries.
  printHead(ctx);
  // The second column must add up like the first: 1 linear equality, 1 quadratic and 2 general
  // one-sided rows make the 4 presolved constraints. The two-sided count falls from 1 to 0 in
  // exchange for those 2.
  EXPECT_EQ(user.log,
            "\n"
            "Problem Characteristics                                 (   Presolved)\n"
            "-----------------------\n"
            "Objective goal:  Minimize\n"
            "Objective type:  general\n"
            "Number of variables:                                  5 (           4)\n"
            "    bounded below only:                               1 (           1)\n"
            "    bounded above only:                               1 (           1)\n"
            "    bounded below and above:                          1 (           1)\n"
            "    fixed:                                            1 (           0)\n"
            "    free:                                             1 (           1)\n"
            "Number of constraints:                                3 (           4)\n"
            "    linear equalities:                                1 (           1)\n"
            "    quadratic equalities:                             0 (           0)\n"
            "    gen. nonlinear equalities:                        0 (           0)\n"
            "    linear one-sided inequalities:                    0 (           0)\n"
            "    quadratic one-sided inequalities:                 1 (           1)\n"
            "    gen. nonlinear one-sided inequalities:            0 (           2)\n"
            "    linear two-sided inequalities:                    0 (           0)\n"
            "    quadratic two-sided inequalities:                 0 (           0)\n"
            "    gen. nonlinear two-sided inequalities:            1 (           0)\n"
            "Number of nonzeros in Jacobian:                       7 (           8)\n"
            "Number of nonzeros in Hessian:                        6 (           4)\n");
  const int32_t *pc = ctx->rep.problemCounts;
  // These are counts of the problem as the user gave it, not of the presolved one, in the order of
  // the PC_ indices. A new index inserted in the middle shifts the positions, and the failing one
  // is named in the message.
  const int expected[PC_NUM_COUNTS] = {1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0};
  for (int k = 0; k < PC_NUM_COUNTS; k++) EXPECT_EQ(pc[k], expected[k]) << "count " << k;
}

TEST_F(ReportText, SummaryWithoutPresolveAndMaximizing) {
  // Only the option changes here. The analysis made in SetUp still exists, and its results must
  // not appear in the report.
  ctx->opt.presolve = 0;
  ctx->prob.objGoal = 1;
  ctx->prob.objType = 2;
  printHead(ctx);
  const std::string &t = user.log;
  const std::string head =
      "\nProblem Characteristics\n-----------------------\nObjective goal:  Maximize\n"
      "Objective type:  quadratic\n";
  EXPECT_EQ(t.substr(0, head.size()), head);
  EXPECT_NE(t.find("Number of variables:                                  5\n"), std::string::npos);
  // No bracket anywhere in the text proves that the Presolved column is gone from the heading and
  // from every row.
  EXPECT_EQ(t.find("("), std::string::npos);
}

TEST_F(ReportText, LeastSquaresSummaryCountsResiduals) {
  ctx->isLsq = 1;
  ctx->prob.lsqNumRes = 4;
  ctx->prob.lsqNnzJ = 9;
  // The fields in tr feed the presolved column and those in prob the first one, so both pairs have
  // to be set.
  ctx->tr.lsqNumResInternal = 4;
  ctx->tr.lsqNnzJInternal = 9;
  printHead(ctx);
  // The residual count stands directly behind the variable block, where the constraint block would
  // otherwise begin, and the Jacobian count is now that of the residuals, 9 instead of 7.
  EXPECT_NE(user.log.find("    free:                                             1 (           1)\n"
                          "Number of residuals:                                  4 (           4)\n"
                          "Number of nonzeros in Jacobian:                       9 (           9)\n"
                          "Number of nonzeros in Hessian:"),
            std::string::npos)
      << user.log;
  EXPECT_EQ(user.log.find("Number of constraints:"), std::string::npos);
  // Back to the ordinary problem before TearDown, since the residual sizes were made up and no
  // residual data belongs to them.
  ctx->isLsq = 0;
  ctx->prob.lsqNumRes = 0;
  ctx->prob.lsqNnzJ = 0;
}

TEST_F(ReportText, MoreEqualitiesThanVariablesWarns) {
  // Five fixed variables and one equality outnumber the five variables.
  for (int j : {0, 1, 2, 4}) ctx->prob.xLoBnds[j] = ctx->prob.xUpBnds[j] = 3;
  printHead(ctx);
  EXPECT_NE(user.log.find("\nWARNING: Problem has more equality constraints than variables.\n"),
            std::string::npos);
}

TEST(CountVarAndConTypes, BoundKindsAndGroups) {
  // The counting function gets all its data as arguments, so a bare context without a problem is
  // enough.
  VPR_context *ctx = VPR_new();
  const double B = 1e20;
  // [3,3] fixed; bounds of magnitude bndrange are infinite; [1, 1+1e-15] is not fixed.
  const double xLo[] = {3, -B, 0, -B, 1};
  // The last upper bound exceeds 1 by a few units in the last place of a double. Equal bounds are
  // therefore judged by exact comparison, and this variable counts as bounded on both sides.
  const double xUp[] = {3, 1, B, B, 1 + 1e-15};
  // Type 1 is linear, 2 is quadratic and 0 is general. The values -1 and 7 test the edges: -1 is
  // grouped with the linear rows and 7 with the general ones.
  const int32_t types[] = {-1, 2, 0, 1, 7};
  const double cLo[] = {-B, 2, 0, 5, 1};
  const double cUp[] = {B, 2, 1, B, 1};
  int fixed = 0, lu = 0, lo = 0, up = 0, fr = 0, le = 0, li = 0, qe = 0, qi = 0, ne = 0, ni = 0,
      lr = 0, qr = 0, nr = 0;
  countVarAndConTypes(ctx, 5, xLo, xUp, 5, types, cLo, cUp, &fixed, &lu, &lo, &up, &fr, &le, &li,
                      &qe, &qi, &ne, &ni, &lr, &qr, &nr);
  EXPECT_EQ(fixed, 1);
  EXPECT_EQ(lu, 1);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(up, 1);
  EXPECT_EQ(fr, 1);
  // c0: type -1 counts as linear, no finite bound -> one-sided inequality.
  // c3: linear, lower only -> inequality. c1: quadratic equality. c2: general range. c4: general eq.
  EXPECT_EQ(li, 2);
  EXPECT_EQ(le, 0);
  EXPECT_EQ(qe, 1);
  EXPECT_EQ(qi, 0);
  EXPECT_EQ(ne, 1);
  // This is the range c2 again. A two-sided row counts among the inequalities and once more among
  // the ranges, so the counters add up to six for five rows.
  EXPECT_EQ(ni, 1);
  EXPECT_EQ(nr, 1);
  EXPECT_EQ(lr + qr, 0);
  VPR_free(&ctx);
}

TEST_F(ReportText, IterationHeaderAndLines) {
  // The header call also prints the line of the starting point, which has just the objective and
  // the feasibility error because no step has been taken yet.
  printIterHead(ctx, 2, 0, 1.5, 0.25);
  EXPECT_EQ(user.log,
            "\n"
            "  Iter      Objective      FeasError   OptError    ||Step||    CGits \n"
            "--------  --------------  ----------  ----------  ----------  -------\n"
            "       0    1.500000e+00   2.500e-01\n");
  user.log.clear();
  ctx->counters[SC_numMajorIters] = 4;
  ctx->counters[SC_numFCevals] = 11;
  ctx->counters[SC_numCGitersIter] = 3;
  // The second argument 4 adds the column with the function evaluation count, here 11. The calls
  // with 3 further down leave it out.
  printIter(ctx, 4, ctx->counters, 1, -2.5, 1e-3, 2e-4, 0.125);
  EXPECT_EQ(user.log, "       4        11   -2.500000e+00   1.000e-03   2.000e-04   1.250e-01        3\n");
  user.log.clear();
  // Rejected steps and factorization failures leave no line; kind 4 prints.
  printIter(ctx, 3, ctx->counters, 2, 1, 1, 1, 1);
  printIter(ctx, 3, ctx->counters, 3, 1, 1, 1, 1);
  EXPECT_EQ(user.log, "");
  printIter(ctx, 3, ctx->counters, 4, 1, 1, 1, 1);
  EXPECT_EQ(user.log, "       4    1.000000e+00   1.000e+00   1.000e+00   1.000e+00        3\n");
}

TEST_F(ReportText, IterationObjectiveIsUnscaledAndSigned) {
  ctx->prob.objGoal = 1;
  // The factor of the objective is stored behind those of the constraints, at index mInternal. The
  // internal value 3.0 is divided by 0.5 and negated for maximizing, which gives -6.
  ctx->tr.scaleFactors[ctx->tr.mInternal] = 0.5;
  printIterHead(ctx, 4, 0, 3.0, 0.0);
  EXPECT_NE(user.log.find("  -6.000000e+00"), std::string::npos) << user.log;
}

// One row of the table below. The setup is a name that applySetup() turns into changes of a fresh
// context, and the empty name leaves the context as created.
struct ExitCase {
  int code;
  const char *setup;  // which context state the case needs
  const char *text;
};

// Each name matches at most one branch, and a name without a branch changes nothing, so a misspelt
// setup would run as the plain case. The comma operator keeps several assignments under one if.
void applySetup(VPR_context *ctx, const std::string &s) {
  if (s == "lp") ctx->tr.isLP = 1;
  if (s == "fstop-max") ctx->fstopReached = 1, ctx->opt.fstopval = 2.5, ctx->prob.objGoal = 1;
  if (s == "fstop-min") ctx->fstopReached = 1, ctx->opt.fstopval = 2.5;
  // No stop value has been reached here. It is enough that one is set while multistart is on for
  // the text to speak of an optimal or satisfactory solution.
  if (s == "ms") ctx->opt.ms_enable = 1, ctx->opt.fstopval = 1.0;
  if (s == "xtol1") ctx->opt.xtol_iters = 1;
  if (s == "xtol3") ctx->opt.xtol_iters = 3;
  if (s == "presolved") ctx->presolveDone = 1;
  if (s == "not-presolved") ctx->presolveDone = 0;
  if (s == "lp-active") ctx->tr.isLP = 1, ctx->algorithmInUse = 3;
  if (s == "ftol") ctx->opt.ftol = 1e-15, ctx->opt.ftol_iters = 5;
}

TEST(ExitTexts, EveryCodeHasItsText) {
  // Several codes appear more than once because their text depends on the context: 0 on problem
  // type, stop value and multistart, -101 and -201 on the number of iterations required, -200 on
  // presolve and -300 on the LP settings. The last three rows are codes without a text of their
  // own, one of them positive.
  const ExitCase cases[] = {
      {0, "", "EXIT: Locally optimal solution found.\n"},
      {0, "lp", "EXIT: Optimal solution found.\n"},
      {0, "ms", "EXIT: Optimal or satisfactory solution found.\n"},
      {0, "fstop-min",
       "EXIT: Satisfactory solution found.\n"
       "      The solution estimate is feasible with objective <= 2.500000e+00\n"},
      {0, "fstop-max",
       "EXIT: Satisfactory solution found.\n"
       "      The solution estimate is feasible with objective >= 2.500000e+00\n"},
      {-100, "",
       "EXIT: Primal feasible solution estimate cannot be improved. It appears to be\n"
       "      optimal, but desired accuracy in dual feasibility could not be achieved.\n"},
      {-101, "xtol1",
       "EXIT: Primal feasible solution; terminate because the relative change in\n"
       "      solution estimate < xtol.\n"},
      {-101, "xtol3",
       "EXIT: Primal feasible solution; terminate because the relative change in\n"
       "      solution estimate < xtol for 3 consecutive iterations.\n"},
      {-102, "",
       "EXIT: Primal feasible solution estimate cannot be improved; desired accuracy\n"
       "      in dual feasibility could not be achieved.\n"},
      {-103, "ftol",
       "EXIT: Primal feasible solution; terminate because the relative change in\n"
       "      the objective function < 1.000000e-15 for 5 consecutive feasible iterations.\n"
       "      Decrease ftol or increase ftol_iters to try for more accuracy.\n"},
      {-200, "presolved",
       "EXIT: Convergence to an infeasible point. Problem appears to be locally\n"
       "      infeasible. If problem is believed to be feasible, try multistart \n"
       "      to search for feasible points, or decrease infeastol.\n"},
      {-200, "not-presolved", "EXIT: The problem is determined to be infeasible.\n"},
      {-201, "xtol1",
       "EXIT: Terminate at infeasible point because the relative change in solution\n"
       "      estimate < xtol.\n"},
      {-201, "xtol3",
       "EXIT: Terminate at infeasible point because the relative change in solution\n"
       "      estimate < xtol for 3 consecutive iterations.\n"},
      {-202, "",
       "EXIT: Current infeasible solution estimate cannot be improved. Problem may\n"
       "      be locally infeasible. If problem is believed to be feasible, try\n"
       "      multistart to search for feasible points.\n"},
      {-203, "", "MULTISTART: No primal feasible point found.\n"},
      {-300, "lp-active", "EXIT: Problem appears to be unbounded.\n"},
      {-300, "",
       "EXIT: Problem appears to be unbounded. Iterate is feasible and objective\n"
       "      magnitude > objrange.\n"},
      {-400, "", "EXIT: Iteration limit reached. Current point is feasible.\n"},
      {-401, "", "EXIT: Time limit reached. Current point is feasible.\n"},
      {-402, "", "EXIT: Function evaluation limit reached. Current point is feasible.\n"},
      {-410, "", "EXIT: Iteration limit reached. Current point is infeasible.\n"},
      {-411, "", "EXIT: Time limit reached. Current point is infeasible.\n"},
      {-412, "", "EXIT: Function evaluation limit reached. Current point is infeasible.\n"},
      {-500, "", "EXIT: Callback function error.\n"},
      {-501, "", "EXIT: LP solver error.\n"},
      {-502, "", "EXIT: Evaluation error.\n"},
      {-503, "", "EXIT: Not enough memory available to solve problem.\n"},
      {-504, "", "EXIT: Termination by user.\n"},
      {-505, "", "EXIT: Fatal Error, VPR_RC = -505.  Please check the User Manual.\n"},
      {-518, "", "EXIT: Fatal Error, VPR_RC = -518.  Please check the User Manual.\n"},
      {-520, "", "EXIT: Fatal Error, VPR_RC = -520.  Please check the User Manual.\n"},
      {-521, "", "EXIT: Fatal Error, VPR_RC = -521.  Please check the User Manual.\n"},
      {-600, "", "EXIT: Internal Error.  Please notify support@vorpex.org.\n"},
      {-522, "",
       "EXIT: Unknown termination code -522.\n      Please notify support@vorpex.org.\n"},
      {-204, "",
       "EXIT: Unknown termination code -204.\n      Please notify support@vorpex.org.\n"},
      {7, "", "EXIT: Unknown termination code 7.\n      Please notify support@vorpex.org.\n"},
  };
  // A new context per row keeps the changes of one setup from reaching the next.
  for (const ExitCase &c : cases) {
    SmallProblemUser user;
    VPR_context *ctx = test_support::newSmallProblem(&user);
    ASSERT_NE(ctx, nullptr);
    applySetup(ctx, c.setup);
    user.log.clear();
    // Called directly and not through printFinal(), so the expected texts lack the blank line that
    // the full report puts in front.
    printExitText(ctx, c.code);
    // The message names code and setup, because one code can stand in several rows and the loop
    // reports the same source line for all of them.
    EXPECT_EQ(user.log, c.text) << "code " << c.code << " setup '" << c.setup << "'";
    VPR_free(&ctx);
  }
}

class FinalReport : public ReportText {
 protected:
  // Fixed input for the tests below; only the statistics switch varies. The relative errors follow
  // as 0.5 / 1.5 = 3.33e-01 and 1e-3 / 2.0 = 5.00e-04. The multipliers of the 3 constraints come
  // first in lambda, then those of the 5 variables.
  void callPrintFinal(int stats) {
    static const double x[5] = {0.5, 0.5, 0.25, 2, 1};
    static const double c[3] = {1.0, 1.0625, 1.479425538604203};
    static const double lambda[8] = {0.1, -0.2, 0.3, 0, 0, 0, 0, 0};
    printFinal(ctx, 1, 0, 5, 3, x, 5.3125, 0.5, 1.5, 1e-3, 2.0, c, lambda, stats);
  }
  // All five numbers differ, so a line that printed the wrong counter would be noticed.
  void setCounts() {
    ctx->counters[SC_numMajorIters] = 7;
    ctx->counters[SC_numCGiters] = 3;
    ctx->counters[SC_numFCevals] = 9;
    ctx->counters[SC_numGAevals] = 8;
    ctx->counters[SC_numHevals] = 6;
  }
};

TEST_F(FinalReport, StatisticsWithMaskedTimes) {
  setCounts();
  callPrintFinal(1);
  // The times change with each run and are replaced by <t>; everything else, including the
  // spacing, is compared exactly.
  EXPECT_EQ(test_support::maskTimes(user.log),
            "\n"
            "EXIT: Locally optimal solution found.\n"
            "\n"
            "Final Statistics\n"
            "----------------\n"
            "Final objective value               =   5.31250000000000e+00\n"
            "Final feasibility error (abs / rel) =   5.00e-01 / 3.33e-01\n"
            "Final optimality error  (abs / rel) =   1.00e-03 / 5.00e-04\n"
            "# of iterations                     =          7 \n"
            "# of CG iterations                  =          3 \n"
            "# of function evaluations           =          9\n"
            "# of gradient evaluations           =          8\n"
            "# of Hessian evaluations            =          6\n"
            "Total program time (secs)           =<t> (<t> CPU time)\n"
            "Time spent in evaluations (secs)    =<t>\n"
            "\n"
            "===============================================================================\n"
            "\n");
}

TEST_F(FinalReport, WithoutStatisticsOnlyTheExitTextAndTheRule) {
  callPrintFinal(0);
  EXPECT_EQ(user.log,
            "\nEXIT: Locally optimal solution found.\n\n"
            "===============================================================================\n"
            "\n");
}

TEST_F(FinalReport, OutputLevelZeroPrintsNothing) {
  // Level 0 wins over the request for statistics: not even the exit text is printed.
  ctx->opt.outlev = 0;
  callPrintFinal(1);
  EXPECT_EQ(user.log, "");
}

TEST_F(FinalReport, LeastSquaresAndProductCounts) {
  setCounts();
  ctx->isLsq = 1;
  // With this value the report counts Hessian-vector products in place of Hessians. The
  // least-squares flag independently renames function and gradient evaluations to residual and
  // Jacobian evaluations.
  ctx->opt.hessopt = 5;
  ctx->counters[SC_numHVevals] = 12;
  callPrintFinal(1);
  EXPECT_NE(user.log.find("# of residual evaluations           =          9\n"), std::string::npos);
  EXPECT_NE(user.log.find("# of Jacobian evaluations           =          8\n"), std::string::npos);
  EXPECT_NE(user.log.find("# of Hessian-vector product evals   =         12\n"), std::string::npos);
  EXPECT_EQ(user.log.find("# of function evaluations"), std::string::npos);
  EXPECT_EQ(user.log.find("# of Hessian evaluations"), std::string::npos);
}

TEST_F(FinalReport, VectorsAtIterXAndAll) {
  // Level 5 adds the variables alone, without multipliers. Level 6 adds the constraints and puts a
  // multiplier beside each entry of both vectors.
  ctx->opt.outlev = 5;
  callPrintFinal(1);
  EXPECT_NE(user.log.find("\nSolution Vector\n---------------\n"
                          "x[       0] =   5.00000000000e-01\n"),
            std::string::npos);
  EXPECT_EQ(user.log.find("Constraint Vector"), std::string::npos);
  user.log.clear();
  ctx->opt.outlev = 6;
  callPrintFinal(1);
  EXPECT_NE(user.log.find("\nConstraint Vector \t\t     Lagrange Multipliers\n"
                          "----------------- \t\t     ---------------------\n"
                          "c[       0] =   1.00000000000e+00,   lambda[       0] =   1.00000000000e-01\n"),
            std::string::npos);
  EXPECT_NE(user.log.find("c[       2] =   1.47942553860e+00,   lambda[       2] =   3.00000000000e-01\n"),
            std::string::npos);
  // The multiplier of variable j stands at position m + j, so x[0] is paired with lambda[3].
  EXPECT_NE(user.log.find("x[       0] =   5.00000000000e-01,   lambda[       3] =   0.00000000000e+00\n"),
            std::string::npos);
}

// Named vectors: the name right-aligned in 15 columns and two blanks before "lambda" (the
// indexed forms have three).
TEST_F(FinalReport, NamedVectorsAtOutputLevelAll) {
  // The names are arrays because the setter takes pointers to non-const char. Their lengths are
  // chosen for the layout: one of a single letter and one of 17 characters, wider than the column.
  char x0[] = "alpha", x1[] = "b", x2[] = "x2", x3[] = "x3", x4[] = "very_long_name_x4";
  char c0[] = "budget", c1[] = "c1", c2[] = "c2";
  char *xNames[] = {x0, x1, x2, x3, x4};
  char *cNames[] = {c0, c1, c2};
  ASSERT_EQ(VPR_set_names(ctx, nullptr, xNames, cNames), 0);
  ctx->opt.outlev = 6;
  callPrintFinal(0);
  EXPECT_EQ(user.log.find("Solution Vector"), std::string::npos);  // no statistics, no vectors
  user.log.clear();
  callPrintFinal(1);
  // "budget" has 6 letters, so 9 blanks fill it up to 15 columns. Multipliers keep their index
  // because only variables and constraints have names.
  EXPECT_NE(user.log.find("\n"
                          "         budget =   1.00000000000e+00,  lambda[       0] ="
                          "   1.00000000000e-01\n"),
            std::string::npos)
      << user.log;
  EXPECT_NE(user.log.find("\nSolution Vector\n---------------\n"
                          "          alpha =   5.00000000000e-01,  lambda[       3] ="
                          "   0.00000000000e+00\n"
                          "              b =   5.00000000000e-01,  lambda[       4] ="
                          "   0.00000000000e+00\n"),
            std::string::npos)
      << user.log;
  // A name longer than the 15 columns is neither cut nor padded; it starts at the beginning of the
  // line and pushes the rest to the right. Its multiplier is lambda[3 + 4].
  EXPECT_NE(user.log.find("\nvery_long_name_x4 =   1.00000000000e+00,  lambda[       7] ="),
            std::string::npos);
  user.log.clear();
  ctx->opt.outlev = 5;
  callPrintFinal(1);
  // Level 5 uses the names as well, but ends the line after the value.
  EXPECT_NE(user.log.find("\nSolution Vector\n---------------\n"
                          "          alpha =   5.00000000000e-01\n"),
            std::string::npos)
      << user.log;
}

// The multistart line before the exit text: with a stop value set and code 0 the best optimal
// or satisfactory solution; with a failure code and a feasible point found the best feasible
// estimate.
TEST_F(FinalReport, MultistartLinesWithStopValueAndFeasiblePoint) {
  ctx->opt.ms_enable = 1;
  ctx->opt.fstopval = 1.0;  // magnitude below objrange: a stop value was set
  callPrintFinal(0);
  EXPECT_EQ(user.log.rfind("\nMULTISTART: Best optimal or satisfactory solution is returned.\n"
                           "EXIT: Optimal or satisfactory solution found.\n",
                           0),
            0u)
      << user.log;
  user.log.clear();
  ctx->par.msFeasibleFound = 1;
  // The null vectors are never needed, since without statistics no vector is printed. The code
  // -410 alone would suggest that no feasible point exists; the flag set above decides the
  // multistart line.
  printFinal(ctx, 0, -410, 5, 3, nullptr, 0, 0, 1, 0, 1, nullptr, nullptr, 0);
  EXPECT_EQ(user.log.rfind("\nMULTISTART: Best feasible solution estimate is returned.\n"
                           "EXIT: Iteration limit reached. Current point is infeasible.\n",
                           0),
            0u)
      << user.log;
  // A mixed-integer context stops after the multistart line.
  user.log.clear();
  ctx->isMip = 1;
  // Statistics are requested this time, but the report ends before it gets to them, so neither the
  // exit text nor the closing rule follows.
  printFinal(ctx, 0, -410, 5, 3, nullptr, 0, 0, 1, 0, 1, nullptr, nullptr, 1);
  ctx->isMip = 0;
  EXPECT_EQ(user.log, "\nMULTISTART: Best feasible solution estimate is returned.\n");
}

TEST_F(FinalReport, MultistartLineAndConeHint) {
  ctx->opt.ms_enable = 1;
  ctx->opt.out_hints = 1;
  ctx->ps.bar.numConesIdentified = 2;
  callPrintFinal(0);
  // No stop value is set here, so the line speaks of a locally optimal solution, unlike in the
  // test before. The comparison breaks off inside the exit text, whose full wording is checked
  // elsewhere.
  EXPECT_EQ(user.log.rfind("\nMULTISTART: Best locally optimal solution is returned.\nEXIT: Loc", 0), 0u);
  // The hint needs both the option for hints and a positive number of cones found. It is looked up
  // anywhere in the text because the exit message and the multistart line come before it.
  EXPECT_NE(user.log.find("\nHINT: Cone constraints were identified, but option conic_enable=no.\n"
                          "      Setting conic_enable=yes may improve performance.\n"),
            std::string::npos);
  user.log.clear();
  printFinal(ctx, 0, -400, 5, 3, nullptr, 0, 0, 1, 0, 1, nullptr, nullptr, 0);
  // Without a feasible point recorded, a failure code gives the least infeasible point. The choice
  // follows the recorded flag and not the code, as -400 itself stands for a feasible current
  // point.
  EXPECT_EQ(user.log.rfind("\nMULTISTART: Least infeasible point is returned.\nEXIT: Iteration", 0), 0u);
}

}  // namespace
