// The mixed-integer driver's first states through VPR_mip_solve (start-point evaluation,
// constant terms of the linear rows, the end where the search is not built), its services on a
// hand-built record, and the node log lines.
#include <cfloat>
#include <cmath>

#include "mip/minlp.h"
#include "mip/mip_fixture.h"
#include "mip/text_masks.h"
#include "mip/node.h"

namespace {

struct StartRoutine {
  int fcCode = 0;  // returned by the function routine
  int gaCode = 0;  // returned by the gradient routine
};

// x0 + x1 + 2 as the linear row: the constant 2 is recovered from c - J x.
int shiftedCallback(const int req, const int n, const int m, const int nnzJ, const int nnzH,
                    const double *const x, const double *const lambda, double *const obj,
                    double *const c, double *const grad, double *const jac, double *const hess,
                    double *const hv, void *user) {
  const auto *s = static_cast<const StartRoutine *>(user);
  const int rc = smallMipCallback(req, n, m, nnzJ, nnzH, x, lambda, obj, c, grad, jac, hess, hv,
                                  nullptr);
  if (req == VPR_EVALFC) {
    c[0] += 2.0;
    return s->fcCode;
  }
  if (req == VPR_EVALGA) return s->gaCode;
  return rc;
}

struct DriverRun {
  MipContext mc;
  StartRoutine routine;
  std::string out;
  int rc = 0;
  double x[2] = {0, 0}, lambda[3] = {0, 0, 0}, obj = 0;
  static int capture(const char *text, void *user) {
    static_cast<DriverRun *>(user)->out.append(text);
    return 0;
  }
};

// The routines receive the DriverRun (also the output's user pointer) and read its settings.
int driverCallback(const int req, const int n, const int m, const int nnzJ, const int nnzH,
                   const double *const x, const double *const lambda, double *const obj,
                   double *const c, double *const grad, double *const jac, double *const hess,
                   double *const hv, void *user) {
  return shiftedCallback(req, n, m, nnzJ, nnzH, x, lambda, obj, c, grad, jac, hess, hv,
                         &static_cast<DriverRun *>(user)->routine);
}

void runWith(DriverRun &d) {
  SmallMip p;
  p.x0 = {1.0, 2.0};
  ASSERT_EQ(p.define(d.mc.ctx), 0);
  VPR_set_func_callback(d.mc.ctx, driverCallback);
  VPR_set_grad_callback(d.mc.ctx, driverCallback);
  VPR_set_hess_callback(d.mc.ctx, driverCallback);
  VPR_set_puts_callback(d.mc.ctx, &DriverRun::capture);
  d.rc = VPR_mip_solve(d.mc.ctx, d.x, d.lambda, 0, &d.obj, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &d);
}

// After the start-point evaluation the driver computes the linear rows' constant terms (2 here:
// the row reads x0 + x1 <= 1.5), detects GUBs and runs branch and bound: the relaxation (0.1,
// 1.4) branches on x0; x0 <= 0 gives (0, 1.5) with 2.90, x0 >= 1 gives (1, 0.5) with 4.50. The
// root's bound then meets the incumbent and the search ends with 0, the context usable and the
// driver record gone.
TEST(MinlpDriver, RunsBranchAndBoundToTheEnd) {
  DriverRun d;
  runWith(d);
  VPR_context *ctx = d.mc.ctx;
  EXPECT_EQ(d.rc, 0);
  EXPECT_NEAR(ctx->prob.cConstants[0], 2.0, 1e-15);
  EXPECT_NE(d.out.find("Vorpex detected 0 GUB constraints\n"
                       "Vorpex derived 0 knapsack covers after examining 0 constraints\n"
                       "Vorpex solving root node relaxation\n"),
            std::string::npos)
      << d.out;
  EXPECT_EQ(ctx->ps.returnCode, d.rc);
  EXPECT_EQ(ctx->ps.solveState, SOLVE_STATE_FINISHED);
  EXPECT_EQ(ctx->isSolving, 0);
  EXPECT_EQ(ctx->fatalError, 0);
  EXPECT_EQ(ctx->mip.minlpRecord, nullptr);
  EXPECT_NEAR(d.obj, 2.90, 1e-6);
  EXPECT_NEAR(d.x[0], 0.0, 0.0);
  EXPECT_NEAR(d.x[1], 1.5, 1e-6);
  EXPECT_EQ(VPR_get_mip_num_nodes(ctx), 3);
  EXPECT_EQ(VPR_get_mip_num_solves(ctx), 4);  // root, two children, one fixed-integer solve
  EXPECT_NEAR(VPR_get_mip_incumbent_obj(ctx), 2.90, 1e-6);
  EXPECT_NEAR(VPR_get_mip_relaxation_bnd(ctx), 2.90, 1e-6);
  EXPECT_LE(VPR_get_mip_abs_gap(ctx), 1e-6);
  double xi[2] = {-1, -1};
  EXPECT_EQ(VPR_get_mip_incumbent_x(ctx, xi), 1);
  EXPECT_NEAR(xi[1], 1.5, 1e-6);
}

// A start point where the functions cannot be evaluated: the two ERROR lines and -502 through
// the final report; the context stays usable.
TEST(MinlpDriver, BadStartEvaluation) {
  DriverRun d;
  d.routine.fcCode = VPR_RC_EVALUATION_FAILURE;
  runWith(d);
  EXPECT_EQ(d.rc, VPR_RC_EVALUATION_FAILURE);
  EXPECT_NE(d.out.find("ERROR: Could not evaluate objective or constraints at the initial point.\n"
                       "       Please choose an initial point where all functions are defined.\n"
                       "\nEXIT: Evaluation error.\n"),
            std::string::npos)
      << d.out;
  EXPECT_EQ(d.mc.ctx->fatalError, 0);
  EXPECT_EQ(d.mc.ctx->ps.returnCode, VPR_RC_EVALUATION_FAILURE);
}

// A user stop inside a parent evaluation ends through the normal path with -504 and the report,
// not with a code that claims a point.
TEST(MinlpDriver, UserStopInAnEvaluationEndsThroughTheReport) {
  DriverRun d;
  d.routine.fcCode = VPR_RC_USER_STOP;
  runWith(d);
  EXPECT_EQ(d.rc, VPR_RC_USER_STOP);
  EXPECT_NE(d.out.find("EXIT: Termination by user.\n"), std::string::npos) << d.out;
  EXPECT_EQ(d.mc.ctx->fatalError, 0);
  EXPECT_EQ(d.mc.ctx->ps.returnCode, VPR_RC_USER_STOP);
  EXPECT_EQ(d.mc.ctx->isSolving, 0);
}

// A routine that fails outright makes the context unusable, without a report.
TEST(MinlpDriver, FailingGradientRoutine) {
  DriverRun d;
  d.routine.gaCode = -7;
  runWith(d);
  EXPECT_LT(d.rc, 0);
  EXPECT_EQ(d.out.find("Final Statistics for MIP"), std::string::npos) << d.out;
  EXPECT_EQ(d.mc.ctx->isSolving, 0);
  EXPECT_EQ(d.mc.ctx->ps.solveState, SOLVE_STATE_FINISHED);
  EXPECT_EQ(d.mc.ctx->mip.minlpRecord, nullptr);
}

struct RecordFixture : ::testing::Test {
  MipContext mc;
  MINLPrecord *minlp = nullptr;
  void SetUp() override {
    SmallMip p;
    ASSERT_EQ(p.define(mc.ctx), 0);
    mc.take();
    minlp = MINLPconstruct(mc.ctx, 0, 1);
    mc.ctx->mip.improveTolAbs = 1e-6;
    mc.ctx->mip.improveTolRel = 1e-3;
  }
  void TearDown() override { MINLPdestruct(minlp); }
};

TEST_F(RecordFixture, IncumbentImprovementTest) {
  EXPECT_EQ(minlp->incumbentObj, DBL_MAX);
  EXPECT_EQ(MINLPBgetIncumbentObj(minlp), DBL_MAX);
  EXPECT_EQ(minlp->numIntVars, 1);
  const double x[2] = {1, 2}, lam[3] = {0.5, 0, 0}, c[1] = {3};
  EXPECT_EQ(MINLPBisBetterThanIncumbent(minlp, 1e30), 1);
  MINLPBupdateIncumbentAndTree(minlp, x, lam, c, 100.0, 1e-9, 0, 2e-9, 0);
  EXPECT_EQ(minlp->haveIncumbent, 1);
  EXPECT_EQ(mc.ctx->ps.absFeasError, 1e-9);
  // tol = max(1e-6, 1e-3 * 100) = 0.1 (the integrality gap, 1 here, does not cap it): 99.95
  // does not replace 100, 99.9 does.
  mc.ctx->opt.mip_integral_gap_abs = 1.0;
  EXPECT_EQ(MINLPBisBetterThanIncumbent(minlp, 99.95), 0);
  EXPECT_EQ(MINLPBisBetterThanIncumbent(minlp, 99.9), 1);
  const double x2[2] = {5, 6};
  MINLPBupdateIncumbentAndTree(minlp, x2, lam, c, 99.95, 0, 0, 0, 0);
  EXPECT_EQ(minlp->incumbentX[0], 1.0);
  mc.ctx->prob.objGoal = VPR_OBJGOAL_MAXIMIZE;
  EXPECT_EQ(MINLPBisBetterThanIncumbent(minlp, 100.05), 0);
  EXPECT_EQ(MINLPBisBetterThanIncumbent(minlp, 100.2), 1);
  double f = 0, xo[2] = {0, 0};
  EXPECT_EQ(MINLPBgetIncumbent(minlp, &f, xo, nullptr, nullptr), 1);
  EXPECT_EQ(f, 100.0);
  EXPECT_EQ(xo[1], 2.0);
}

// The improvement tolerance never exceeds the integrality gap at which the search stops,
// max(mip_integral_gap_abs, mip_integral_gap_rel max(1, |incumbent|)); with no tolerance at all
// an improvement must still be strict.
TEST_F(RecordFixture, ImprovementToleranceCappedByTheGap) {
  const double x[2] = {1, 2}, lam[3] = {0, 0, 0}, c[1] = {3};
  MINLPBupdateIncumbentAndTree(minlp, x, lam, c, 100.0, 0, 0, 0, 0);
  struct Row {
    int goal;
    double tolAbs, tolRel, gapAbs, gapRel, f;
    int better;
  };
  const int mn = VPR_OBJGOAL_MINIMIZE, mx = VPR_OBJGOAL_MAXIMIZE;
  const Row rows[] = {
      // optimality tolerance 0.1, gap 0.01 (1e-4 * 100): the gap decides.
      {mn, 1e-6, 1e-3, 1e-6, 1e-4, 99.995, 0},
      {mn, 1e-6, 1e-3, 1e-6, 1e-4, 99.95, 1},
      {mx, 1e-6, 1e-3, 1e-6, 1e-4, 100.005, 0},
      {mx, 1e-6, 1e-3, 1e-6, 1e-4, 100.05, 1},
      // opttol_abs at its default 1e-3, the default gaps 1e-6: 5e-4 below is an improvement.
      {mn, 1e-3, 1e-8, 1e-6, 1e-6, 99.9995, 1},
      {mn, 1e-3, 1e-8, 1e-6, 1e-6, 99.99995, 0},
      // the absolute gap decides when it is the larger part of the gap
      {mn, 1e-3, 1e-8, 5e-4, 0.0, 99.9996, 0},
      {mn, 1e-3, 1e-8, 5e-4, 0.0, 99.9994, 1},
      // no tolerance anywhere: equal is not better, anything strictly below is
      {mn, 0.0, 0.0, 0.0, 0.0, 100.0, 0},
      {mn, 0.0, 0.0, 0.0, 0.0, 99.999999, 1},
      {mx, 0.0, 0.0, 0.0, 0.0, 100.0, 0},
      {mx, 0.0, 0.0, 0.0, 0.0, 100.000001, 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(::testing::Message() << "goal " << r.goal << " f " << r.f << " gap " << r.gapAbs
                                      << "/" << r.gapRel);
    mc.ctx->prob.objGoal = r.goal;
    mc.ctx->mip.improveTolAbs = r.tolAbs;
    mc.ctx->mip.improveTolRel = r.tolRel;
    mc.ctx->opt.mip_integral_gap_abs = r.gapAbs;
    mc.ctx->opt.mip_integral_gap_rel = r.gapRel;
    EXPECT_EQ(MINLPBisBetterThanIncumbent(minlp, r.f), r.better);
  }
}

TEST_F(RecordFixture, SubproblemLimit) {
  mc.ctx->opt.mip_maxsolves = 1;
  EXPECT_EQ(MINLPBcheckBeforeNewVorpex(minlp, "Root MINLP-R"), 0);
  EXPECT_EQ(MINLPBcheckBeforeNewVorpex(minlp, "BB MINLP-R"), VPR_RC_MIP_SUBSOLVE_LIMIT_INFEASIBLE);
  minlp->haveIncumbent = 1;
  EXPECT_EQ(MINLPBcheckBeforeNewVorpex(minlp, "BB MINLP-R"), VPR_RC_MIP_SUBSOLVE_LIMIT_FEASIBLE);
  EXPECT_EQ(minlp->numSubsolves, 1);
  mc.ctx->opt.mip_maxsolves = 0;  // no limit
  EXPECT_EQ(MINLPBcheckBeforeNewVorpex(minlp, "BB MINLP-R"), 0);
  EXPECT_EQ(minlp->numSubsolves, 2);
}

TEST_F(RecordFixture, IntegerValuesAndInfeasibilityCount) {
  mc.ctx->opt.mip_integer_tol = 1e-5;
  double values[2] = {7, 7};
  const double a[2] = {2.000001, 0.3};
  MINLPBgetIntegerValues(mc.ctx, a, values);
  EXPECT_EQ(values[0], 2);
  EXPECT_EQ(values[1], 0);  // continuous
  EXPECT_EQ(MINLPBcountIntInfeasVars(mc.ctx, a), 0);
  const double b[2] = {2.4, 0.3};
  MINLPBgetIntegerValues(mc.ctx, b, values);
  EXPECT_TRUE(std::isnan(values[0]));
  EXPECT_EQ(MINLPBcountIntInfeasVars(mc.ctx, b), 1);
  // Values beyond the 32-bit range stay whole.
  for (const double v : {3e9, -5e12 - 1.0, 1e20}) {
    const double d[2] = {v, 0.3};
    MINLPBgetIntegerValues(mc.ctx, d, values);
    EXPECT_EQ(values[0], v);
    EXPECT_EQ(MINLPBcountIntInfeasVars(mc.ctx, d), 0);
  }
  const double e[2] = {3e9 + 0.5, 0.3};
  EXPECT_EQ(MINLPBcountIntInfeasVars(mc.ctx, e), 1);
}

TEST_F(RecordFixture, NodeLogHeadingAndRootLine) {
  mc.ctx->opt.mip_method = 1;
  printNodeIterHeading(mc.ctx, 0);
  EXPECT_EQ(mc.take(), "");
  printNodeIterHeading(mc.ctx, 1);
  EXPECT_EQ(mc.take(),
            "\n"
            "   Node    Left    Iinf     Objective         Best Relaxatn  Best Incumbent\n"
            "  ------  ------  ------  --------------     --------------  --------------\n");
  NODErecord *root = NODEconstruct(mc.ctx, -1, 0, nullptr, 0);
  NODEallocateForUse(root, nullptr, 0, 0);
  NODEsetRelaxationBound(root, 1.5);
  minlp->root = root;
  minlp->numNodesProcessed = 1;
  printNodeFirstIter(minlp, 1, 2, 1.5);
  EXPECT_EQ(mc.take(), "       1       0       2    1.500000e+00       1.500000e+00                \n");
  minlp->haveIncumbent = 1;
  minlp->incumbentObj = 1.25;  // below the bound: negative gap
  printNodeFirstIter(minlp, 1, 0, 1.5);
  EXPECT_EQ(mc.take(),
            "*      1       0       0    1.500000e+00       1.500000e+00    1.250000e+00\n"
            "  WARNING -- integrality gap is negative\n");
  printNodeFirstIter(minlp, 2, 0, 1.5);
  {
    // The last column is the time in seconds with three decimals.
    const std::string line = mc.take();
    const std::string head = "*      1       0       0    1.50e+00       1.50e+00    1.25e+00  ";
    const std::string tail = "\n  WARNING -- integrality gap is negative\n";
    ASSERT_EQ(line.compare(0, head.size(), head), 0) << line;
    const size_t cut = line.find('\n');
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(line.substr(cut), tail);
    std::string time = line.substr(head.size(), cut - head.size());
    time.erase(0, time.find_first_not_of(' '));
    const size_t dot = time.find('.');
    ASSERT_NE(dot, std::string::npos) << time;
    EXPECT_EQ(time.size() - dot - 1, 3u) << time;
    EXPECT_EQ(time.find_first_not_of("-0123456789."), std::string::npos) << time;
  }
  mc.ctx->opt.mip_method = 3;
  printNodeIterHeading(mc.ctx, 2);
  EXPECT_EQ(mc.take(),
            "\n"
            "                                              Best\n"
            "   Iter    fCount    Objective  FeasError   Incumbent  ||Step||  ||StepI||\n"
            "  ------  --------  ----------  ---------  ----------  --------  ---------\n");
  minlp->root = nullptr;
  NODEdestruct(root, 1);
}

// Publication of the results into the context, read back through the getters.
TEST_F(RecordFixture, ResultsReachTheGetters) {
  NODErecord *root = NODEconstruct(mc.ctx, -1, 0, nullptr, 0);
  NODEallocateForUse(root, nullptr, 0, 0);
  NODEsetRelaxationBound(root, 4.0);
  minlp->root = root;
  minlp->numNodesProcessed = 5;
  minlp->numSubsolves = 6;
  const double x[2] = {3, 0.5}, lam[3] = {0, 0, 0}, c[1] = {3.5};
  MINLPBupdateIncumbentAndTree(minlp, x, lam, c, 5.0, 0, 0, 0, 0);
  EXPECT_EQ(MINLPupdateSolutionInfo(minlp, nullptr), 0);
  EXPECT_EQ(VPR_get_mip_num_nodes(mc.ctx), 5);
  EXPECT_EQ(VPR_get_mip_num_solves(mc.ctx), 6);
  EXPECT_EQ(VPR_get_mip_abs_gap(mc.ctx), 1.0);
  EXPECT_EQ(VPR_get_mip_rel_gap(mc.ctx), 0.2);
  EXPECT_EQ(VPR_get_mip_incumbent_obj(mc.ctx), 5.0);
  EXPECT_EQ(VPR_get_mip_relaxation_bnd(mc.ctx), 4.0);
  double xi[2];
  EXPECT_EQ(VPR_get_mip_incumbent_x(mc.ctx, xi), 1);
  EXPECT_EQ(xi[0], 3.0);
  minlp->root = nullptr;
  NODEdestruct(root, 1);
}

}  // namespace
