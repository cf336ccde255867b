// Final report of a mixed-integer solve: EXIT texts, statistics block, vectors and the timing
// breakdown of the debug file. Times are masked before comparing.
#include <cfloat>
#include <cstdio>

#include "mip/minlp.h"
#include "mip/mip_fixture.h"
#include "mip/text_masks.h"
#include "mip/node.h"

namespace {

// Tests the report without running a solve: the record, options and timers are filled by hand,
// then printFinalStats is called directly. Each test sets just the fields its expected text
// depends on.
struct ReportFixture : ::testing::Test {
  MipContext mc;
  // Value-initialised, so a test starts without an incumbent and with zero node, subproblem and LP
  // iteration counts.
  MINLPrecord rec{};
  void SetUp() override {
    SmallMip p;
    ASSERT_EQ(p.define(mc.ctx), 0);
    // Drops whatever the definition printed, so that the first report is compared on its own text.
    mc.take();
    rec.ctx = mc.ctx;
    mc.ctx->mip.minlpRecord = &rec;
    // Both MIP timers run from here because the report prints elapsed times.
    // TimingBreakdownInTheDebugFile later shifts this wall-clock start stamp.
    startTimer(mc.ctx->timers, TIMER_MIP);
    startTimerCPU(mc.ctx->timers, CPU_TIMER_MIP);
  }
  // rec is declared after mc and therefore destroyed before it. Detaching the record here keeps
  // the context from holding a dangling pointer during its own destruction.
  void TearDown() override { mc.ctx->mip.minlpRecord = nullptr; }
  // Returns just the text of this call with the times masked. Taking the text also empties the
  // capture, so one test can ask for several reports in a row.
  std::string report(int code, double obj = 1.5) {
    // The constraint value agrees with the model's row: 1.0 + 2.5 = 3.5.
    // VectorsWithAndWithoutNames expects exactly these numbers.
    const double x[2] = {1.0, 2.5}, c[1] = {3.5};
    printFinalStats(mc.ctx, code, x, nullptr, c, obj);
    return maskTimes(mc.take());
  }
};

// End of the report at the default output level. At outlev 5 and 6 the vectors are printed between
// the times and the closing rule, so this tail does not fit there.
const char *kTail =
    "Total program time (secs)           =  <time>\n"
    "Time spent in evaluations (secs)    =  <time>\n"
    "\n"
    "===========================================================================\n"
    "\n";

// haveIncumbent stays 0, which replaces both gap numbers by a single Infinity. The objective
// passed in is printed all the same.
TEST_F(ReportFixture, WithoutIncumbentTheGapIsInfinity) {
  rec.numNodesProcessed = 7;
  rec.numSubsolves = 9;
  EXPECT_EQ(report(-413),
            std::string("\n"
                        "EXIT: All nodes have been explored. No integer feasible point found.\n"
                        "\n"
                        "Final Statistics for MIP\n"
                        "------------------------\n"
                        "Final objective value               =   1.50000000000000e+00\n"
                        "Final integrality gap (abs / rel)   =   Infinity\n"
                        "# of nodes processed                =        7\n"
                        "# of subproblems processed          =        9\n") +
                kTail);
}

// Gap 10 - 8 = 2 against the root's bound, relative to max(1, |obj|) = 10. A linear problem
// adds its LP iteration count.
TEST_F(ReportFixture, GapAgainstTheRootBoundAndLpIterationsForMilp) {
  // The report reads the bound through rec.root, so the node has to live until the last report of
  // the test. It is released at the end by NODEdestruct.
  NODErecord *root = NODEconstruct(mc.ctx, -1, 0, nullptr, 1);
  NODEallocateForUse(root, nullptr, VPR_OBJGOAL_MINIMIZE, 0);
  NODEsetRelaxationBound(root, 8.0);
  rec.root = root;
  rec.haveIncumbent = 1;
  rec.incumbentObj = 10.0;
  rec.isMILP = 1;
  rec.lpIterTotal = 42;
  rec.numNodesProcessed = 3;
  rec.numSubsolves = 4;
  EXPECT_EQ(report(0, 10.0),
            std::string("\n"
                        "EXIT: Optimal solution found.\n"
                        "\n"
                        "Final Statistics for MIP\n"
                        "------------------------\n"
                        "Final objective value               =   1.00000000000000e+01\n"
                        "Final integrality gap (abs / rel)   =  2.00e+00 /   2.00e-01 (20.00%)\n"
                        "# of nodes processed                =        3\n"
                        "# of subproblems processed          =        4\n"
                        "# of LP iterations                  =       42\n") +
                kTail);
  // Maximizing negates the gap.
  mc.ctx->prob.objGoal = VPR_OBJGOAL_MAXIMIZE;
  // The node keeps its own copy of the goal, so it is changed along with the problem's. With the
  // bound raised to 12 the gap is 12 - 10 = 2, again 2 / 10 = 20%, and the expected line stays the
  // same.
  root->objGoal = VPR_OBJGOAL_MAXIMIZE;
  NODEsetRelaxationBound(root, 12.0);
  EXPECT_NE(report(0, 10.0).find("=  2.00e+00 /   2.00e-01 (20.00%)\n"), std::string::npos);
  NODEdestruct(root, 1);
}

// With MISQP the gap, node and subproblem rows give way to the feasibility error and the iteration
// and evaluation counts. The counts are 0 because nothing was solved.
TEST_F(ReportFixture, MisqpStatistics) {
  mc.ctx->opt.mip_method = VPR_MIP_METHOD_MISQP;
  mc.ctx->ps.absFeasError = 2.5e-7;
  const std::string r = report(-403);
  EXPECT_NE(r.find("\nEXIT: MISQP algorithm completed. Integer feasible point found.\n\n"
                   "Final Statistics for MIP\n"
                   "------------------------\n"
                   "Final objective value               =   1.50000000000000e+00\n"
                   "Final feasibility error (abs / rel) =   2.50e-07 / 2.50e-07\n"
                   "# of iterations                     =          0\n"
                   "# of function evaluations           =          0\n"
                   "Total program time"),
            std::string::npos)
      << r;
}

// Every code's EXIT text, for branch and bound and for MISQP where they differ.
TEST_F(ReportFixture, ExitTexts) {
  // method is the mip_method value: 1 for branch and bound, 3 for MISQP. Code 0 appears under both
  // since its text differs. Codes without a text of their own, such as -100, -414 and -600, fall
  // back to the generic two-line message with the number in it.
  struct Case {
    int code;
    int method;
    const char *text;
  } cases[] = {
      {0, 1, "EXIT: Optimal solution found.\n"},
      {0, 3,
       "EXIT: Satisfactory solution found.\n"
       "      The solution estimate is feasible with objective <= 1.000000e+00\n"},
      {-101, 3,
       "EXIT: MISQP converged to a feasible solution estimate; terminate because the\n"
       "      relative change in solution estimate < xtol for 3 consecutive iterations.\n"},
      {-102, 3, "EXIT: MISQP feasible solution estimate cannot be improved.\n"},
      {-103, 3,
       "EXIT: MISQP converged to a feasible solution estimate; terminate because the\n"
       "      relative change in the objective function < 2.000000e-03 for 4 consecutive\n"
       "      feasible iterations.\n"},
      {-200, 1, "EXIT: Problem appears to be infeasible.\n"},
      {-201, 3, "EXIT: MISQP algorithm completed. No integer feasible point found.\n"},
      {-202, 1, "EXIT: Problem appears to be infeasible.\n"},
      {-203, 3, "EXIT: Problem appears to be infeasible.\n"},
      {-205, 1, "EXIT: Problem appears to be infeasible.\n"},
      {-300, 1, "EXIT: Problem appears to be unbounded.\n"},
      {-400, 1, "EXIT: Iteration limit reached. Integer feasible point found.\n"},
      {-401, 1, "EXIT: Time limit reached. Integer feasible point found.\n"},
      {-402, 1, "EXIT: Function evaluation limit reached. Integer feasible point found.\n"},
      {-403, 1, "EXIT: All nodes have been explored. Integer feasible point found.\n"},
      {-404, 1, "EXIT: Terminating at first integer feasible point.\n"},
      {-405, 1, "EXIT: Subproblem solve limit reached. Integer feasible point found.\n"},
      {-406, 1, "EXIT: Node limit reached. Integer feasible point found.\n"},
      {-410, 1, "EXIT: Iteration limit reached. No integer feasible point found.\n"},
      {-411, 1, "EXIT: Time limit reached. No integer feasible point found.\n"},
      {-412, 1, "EXIT: Function evaluation limit reached. No integer feasible point found.\n"},
      {-413, 3, "EXIT: MISQP algorithm completed. No integer feasible point found.\n"},
      {-415, 1, "EXIT: Subproblem solve limit reached. No integer feasible point found.\n"},
      {-416, 1, "EXIT: Node limit reached. No integer feasible point found.\n"},
      {-500, 1, "EXIT: Callback function error.\n"},
      {-501, 1, "EXIT: LP solver error.\n"},
      {-502, 1, "EXIT: Evaluation error.\n"},
      {-503, 1, "EXIT: Not enough memory available to solve problem.\n"},
      {-504, 1, "EXIT: Termination by user.\n"},
      {-100, 1, "EXIT: Termination code -100.\n      Vorpex could not solve the problem.\n"},
      {-414, 1, "EXIT: Termination code -414.\n      Vorpex could not solve the problem.\n"},
      {-600, 3, "EXIT: Termination code -600.\n      Vorpex could not solve the problem.\n"},
  };
  // These options are quoted in the messages: fstopval in the text of code 0 under MISQP,
  // xtol_iters in that of -101, and ftol with ftol_iters in that of -103. Changing a value here
  // means changing the table above.
  mc.ctx->opt.fstopval = 1.0;
  mc.ctx->opt.xtol_iters = 3;
  mc.ctx->opt.ftol = 2e-3;
  mc.ctx->opt.ftol_iters = 4;
  for (const auto &k : cases) {
    SCOPED_TRACE(k.code);
    mc.ctx->opt.mip_method = k.method;
    const std::string r = report(k.code);
    // Cuts the report at the blank line before the statistics, leaving the leading newline and the
    // exit text. If the heading were missing, find would return npos, the whole report would be
    // compared and the case would fail.
    EXPECT_EQ(r.substr(0, r.find("\nFinal Statistics")), std::string("\n") + k.text);
  }
  mc.ctx->opt.mip_method = 3;
  // With a single iteration the message drops its "for N consecutive iterations" part.
  mc.ctx->opt.xtol_iters = 1;
  EXPECT_NE(report(-101).find("terminate because the\n"
                              "      relative change in solution estimate < xtol.\n\nFinal"),
            std::string::npos);
  // Maximizing turns the comparison with fstopval from <= into >=.
  mc.ctx->prob.objGoal = VPR_OBJGOAL_MAXIMIZE;
  EXPECT_NE(report(0).find("      The solution estimate is feasible with objective >= 1.000000e+00\n"),
            std::string::npos);
}

// outlev 6 lists constraints and variables; a missing name prints the unnamed form rather than
// handing NULL to the formatter.
TEST_F(ReportFixture, VectorsWithAndWithoutNames) {
  // The vectors follow the masked times, constraints first. Only x[0] is of integer type in the
  // default SmallMip, so only its line carries the suffix.
  mc.ctx->opt.outlev = 6;
  std::string r = report(-413);
  EXPECT_NE(r.find("<time>\n\n"
                   "Constraint Vector\n"
                   "-----------------\n"
                   "c[       0] =   3.50000000000e+00\n"
                   "\n"
                   "Solution Vector\n"
                   "---------------\n"
                   "x[       0] =   1.00000000000e+00  (integer variable)\n"
                   "x[       1] =   2.50000000000e+00\n"
                   "\n====="),
            std::string::npos)
      << r;
  // Writable arrays, because the name tables hold char pointers that are not const. The null
  // second entry is the missing name under test, in a table that is itself present.
  char name0[] = "depth", cname[] = "capacity";
  char *xNames[2] = {name0, nullptr};
  char *cNames[1] = {cname};
  ProblemData &p = mc.ctx->prob;
  p.xNames = xNames;
  p.cNames = cNames;
  r = report(-413);
  // The context outlives these local arrays, so the name pointers are taken back as soon as the
  // report is made.
  p.xNames = nullptr;
  p.cNames = nullptr;
  // Names are right-aligned to 25 characters: 17 blanks before the 8 letters of capacity, 20
  // before the 5 of depth.
  EXPECT_NE(r.find("                 capacity =   3.50000000000e+00\n"), std::string::npos) << r;
  EXPECT_NE(r.find("                    depth =   1.00000000000e+00  (integer variable)\n"
                   "x[       1] =   2.50000000000e+00\n"),
            std::string::npos)
      << r;
  // outlev 5 prints the solution only.
  mc.ctx->opt.outlev = 5;
  // The names are detached by now, so this report uses the indexed form again; only the section
  // headings are checked.
  r = report(-413);
  EXPECT_EQ(r.find("Constraint Vector"), std::string::npos);
  EXPECT_NE(r.find("Solution Vector"), std::string::npos);
}

// The timing breakdown goes to the debug file only; rows depend on the method, and a real time
// that is not positive gives 0.0 percentages.
TEST_F(ReportFixture, TimingBreakdownInTheDebugFile) {
  // A temporary file is open for both writing and reading and disappears when closed, so the test
  // can read back what the report wrote.
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  rec.debugOn = 1;
  rec.debugFile = f;
  mc.ctx->opt.mip_debug = 1;
  mc.ctx->opt.mip_method = 2;
  // This slot feeds the HQG master row of the expected text. 0.25 is exact in binary, so it prints
  // as 0.25000, and its percentage is still 0.0 because the elapsed time is negative.
  mc.ctx->timers->wallTotal[28] = 0.25f;
  // A start stamp in the future makes the elapsed real time negative.
  mc.ctx->timers->wallStart[TIMER_MIP].seconds += 1000000;
  const std::string log = report(-413);
  EXPECT_EQ(log.find("Timing information"), std::string::npos);
  // A stream that was just written must be repositioned before it is read, and the text is wanted
  // from its beginning.
  rewind(f);
  std::string text;
  char buf[512];
  while (fgets(buf, sizeof buf, f)) text += buf;
  fclose(f);
  // The record must not keep a pointer to the closed file.
  rec.debugFile = nullptr;
  // Only the total is masked here. The other rows are compared digit by digit, which works because
  // no timer behind them ran and the one nonzero total was set by hand.
  EXPECT_EQ(maskTimes(text),
            "\n"
            "Timing information for MINLP\n"
            "----------------------------\n"
            "Total program time (secs)           =  <time>\n"
            "Time spent in all node subproblems  =       0.00000 (  0.0% )\n"
            "  Root node subproblem              =       0.00000 (  0.0% )\n"
            "  HQG master subproblems            =       0.25000 (  0.0% )\n"
            "  HQG fixed int subproblems         =       0.00000 (  0.0% )\n"
            "  HQG feasibility subproblems       =       0.00000 (  0.0% )\n"
            "Time spent in heuristic search      =       0.00000 (  0.0% )\n"
            "Time spent in rounding              =       0.00000 (  0.0% )\n"
            "Time spent in strong branching      =       0.00000 (  0.0% )\n"
            "\n");
}

// Counterpart of the HQG breakdown for method 1. The real time is left alone here, so only row
// labels are checked, not numbers.
TEST_F(ReportFixture, TimingRowsOfBranchAndBound) {
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  rec.debugOn = 1;
  rec.debugFile = f;
  mc.ctx->opt.mip_debug = 1;
  mc.ctx->opt.mip_method = 1;
  report(0);
  rewind(f);
  std::string text;
  char buf[512];
  while (fgets(buf, sizeof buf, f)) text += buf;
  fclose(f);
  rec.debugFile = nullptr;
  EXPECT_NE(text.find("  Relaxed subproblems               =  "), std::string::npos);
  EXPECT_NE(text.find("  Fixed int subproblems             =  "), std::string::npos);
  // No HQG row may appear under branch and bound, whatever its value.
  EXPECT_EQ(text.find("HQG"), std::string::npos);
}

}  // namespace
