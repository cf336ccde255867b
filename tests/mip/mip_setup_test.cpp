// Set-up of a mixed-integer solve: automatic options and method corrections, start point,
// convexity test, refusals and failures.
#include <cfloat>
#include <cmath>

#include "mip/mip_fixture.h"
#include "mip/mip_internal.h"

namespace {

int solve(MipContext &mc, double *x = nullptr) {
  double xs[8], lambda[16], obj = 0;
  return VPR_mip_solve(mc.ctx, x ? x : xs, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &mc.out);
}

// A mixed-integer SQP run ends with an answer of its own on the small problem.
bool misqpAnswer(int rc) { return rc == 0 || (rc <= -100 && rc >= -103) || rc == -403; }

// The first point the function routine evaluates: the start point of the run.
std::vector<double> firstPoint;
int firstPointCallback(const int req, const int n, const int m, const int nnzJ, const int nnzH,
                       const double *const x, const double *const lambda, double *const obj,
                       double *const c, double *const grad, double *const jac,
                       double *const hess, double *const hv, void *user) {
  if (firstPoint.empty()) firstPoint.assign(x, x + n);
  return smallMipCallback(req, n, m, nnzJ, nnzH, x, lambda, obj, c, grad, jac, hess, hv, user);
}

bool contains(const std::string &s, const std::string &part) {
  return s.find(part) != std::string::npos;
}

const char *kMisqpWarning =
    "WARNING: Option mip_method=1 not valid for problems with\n"
    "         non-relaxable integer variables.\n"
    "         Switching to mixed-integer SQP (MISQP) method.\n";

TEST(MipSetup, AutomaticOptionsAreResolvedAndKept) {
  MipContext mc;
  SmallMip p;
  ASSERT_EQ(p.define(mc.ctx), 0);
  SmallMip::callbacks(mc.ctx);
  EXPECT_EQ(solve(mc), 0);
  const std::string out = mc.take();
  EXPECT_TRUE(contains(out,
                       "Vorpex changing mip_method from AUTO to 1.\n"
                       "Vorpex changing mip_rootalg from AUTO to 1.\n"
                       "Vorpex changing mip_lpalg from AUTO to 3.\n"
                       "Vorpex changing mip_branchrule from AUTO to 2.\n"
                       "Vorpex changing mip_selectrule from AUTO to 2.\n"
                       "Vorpex changing mip_rounding from AUTO to 3.\n"
                       "Vorpex changing mip_heuristic from AUTO to 2.\n"
                       "Vorpex changing mip_pseudoinit from AUTO to 1.\n"))
      << out;
  EXPECT_TRUE(contains(out, "Vorpex MIP using Branch and Bound method\n"));
  EXPECT_EQ(mc.ctx->opt.mip_method, 1);
  EXPECT_EQ(mc.ctx->opt.mip_branchrule, 2);
  EXPECT_EQ(mc.ctx->isSolving, 0);
  EXPECT_EQ(mc.ctx->fatalError, 0);
}

// mip_relaxable 0 makes every method MISQP: from AUTO only the AUTO line (value 3, branching
// rule 1), from an explicit method the three-line warning.
TEST(MipSetup, NonRelaxableIntegersSwitchToMisqp) {
  {
    MipContext mc;
    SmallMip p;
    ASSERT_EQ(p.define(mc.ctx), 0);
    SmallMip::callbacks(mc.ctx);
    VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_RELAXABLE, 0);
    EXPECT_TRUE(misqpAnswer(solve(mc)));
    const std::string out = mc.take();
    EXPECT_TRUE(contains(out, "Vorpex MIP using mixed-integer SQP (MISQP) method\n")) << out;
    EXPECT_TRUE(contains(out, "Vorpex changing mip_method from AUTO to 3.\n")) << out;
    EXPECT_TRUE(contains(out, "Vorpex changing mip_branchrule from AUTO to 1.\n"));
    EXPECT_FALSE(contains(out, "non-relaxable"));
    EXPECT_EQ(mc.ctx->opt.mip_method, 3);
  }
  {
    MipContext mc;
    SmallMip p;
    ASSERT_EQ(p.define(mc.ctx), 0);
    SmallMip::callbacks(mc.ctx);
    VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_RELAXABLE, 0);
    VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_METHOD, 1);
    EXPECT_TRUE(misqpAnswer(solve(mc)));
    const std::string out = mc.take();
    EXPECT_TRUE(contains(out, kMisqpWarning)) << out;
    EXPECT_EQ(mc.ctx->opt.mip_method, 3);
  }
}

TEST(MipSetup, HybridMethodCorrections) {
  MipContext mc;
  SmallMip p;
  p.objFnType = 0;  // not declared convex
  ASSERT_EQ(p.define(mc.ctx), 0);
  mc.take();
  mc.ctx->opt.mip_method = 2;
  mipAutomaticOptions(mc.ctx, 0);
  EXPECT_TRUE(contains(mc.take(),
                       "WARNING: Option mip_method=2 not intended for nonconvex problem.\n"
                       "         Recommend switching to branch and bound method.\n"));
  EXPECT_EQ(mc.ctx->opt.mip_method, 2);
  mc.ctx->prob.numCompCons = 1;  // complementarity: switched, not merely warned
  mipAutomaticOptions(mc.ctx, 0);
  EXPECT_TRUE(contains(mc.take(),
                       "WARNING: Option mip_method=2 not valid for problems with\n"
                       "         complementarity constraints.\n"
                       "         Switching to branch and bound method.\n"));
  EXPECT_EQ(mc.ctx->opt.mip_method, 1);
  mc.ctx->prob.numCompCons = 0;
  mc.ctx->opt.newpoint = 3;
  mipAutomaticOptions(mc.ctx, 1);
  EXPECT_EQ(mc.take(),
            "WARNING: Option newpoint=3 not valid for MIP problem.\n"
            "         Resetting to newpoint=0.\n");
  EXPECT_EQ(mc.ctx->opt.newpoint, 0);
}

// The MISQP start point: clamped into the bounds (counted), integer variables rounded to the
// nearer integer (a tie to the floor) within the bounds (not counted).
TEST(MipSetup, MisqpStartPointIsIntegralInsideTheBounds) {
  struct Case {
    double start, upper, expected;
    const char *message;
  } cases[] = {
      {2.5, 2.0, 2.0, "MISQP solver shifted start point to satisfy bounds (1 variable).\n"},
      {2.5, 10.0, 2.0, nullptr},
      {2.6, 10.0, 3.0, nullptr},
      {1.7, 1.5, 1.0, "MISQP solver shifted start point to satisfy bounds (1 variable).\n"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.start);
    MipContext mc;
    SmallMip p;
    p.x0 = {k.start, 0.5};
    p.up = {k.upper, 10.0};
    ASSERT_EQ(p.define(mc.ctx), 0);
    SmallMip::callbacks(mc.ctx);
    VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_METHOD, 3);
    VPR_set_int_param(mc.ctx, VPR_PARAM_HONORBNDS, 0);
    VPR_set_func_callback(mc.ctx, firstPointCallback);
    firstPoint.clear();
    EXPECT_TRUE(misqpAnswer(solve(mc)));
    const std::string out = mc.take();
    ASSERT_EQ(firstPoint.size(), 2u);
    EXPECT_EQ(firstPoint[0], k.expected);
    EXPECT_EQ(firstPoint[1], 0.5);  // continuous: untouched
    if (k.message)
      EXPECT_TRUE(contains(out, k.message)) << out;
    else
      EXPECT_FALSE(contains(out, "shifted start point")) << out;
  }
}

TEST(MipSetup, BranchAndBoundStartPointIsClampedWhenBoundsAreHonoured) {
  MipContext mc;
  SmallMip p;
  p.x0 = {12.0, -1.0};
  ASSERT_EQ(p.define(mc.ctx), 0);
  SmallMip::callbacks(mc.ctx);
  VPR_set_int_param(mc.ctx, VPR_PARAM_HONORBNDS, 1);
  // The first evaluation sees the clamped start point.
  static std::vector<double> firstX;
  firstX.clear();
  VPR_set_func_callback(mc.ctx, [](const int req, const int n, const int m, const int nnzJ,
                                   const int nnzH, const double *const x, const double *const l,
                                   double *const obj, double *const c, double *const g,
                                   double *const j, double *const h, double *const hv, void *u) {
    if (firstX.empty()) firstX.assign(x, x + n);
    return smallMipCallback(req, n, m, nnzJ, nnzH, x, l, obj, c, g, j, h, hv, u);
  });
  EXPECT_EQ(solve(mc), 0);
  EXPECT_TRUE(contains(mc.take(), "MINLP solver shifted start point to satisfy bounds (2 variables).\n"));
  ASSERT_EQ(firstX.size(), 2u);
  EXPECT_EQ(firstX[0], 10.0);
  EXPECT_EQ(firstX[1], 0.0);
}

// Convexity and linearity test: a classic problem whose constraints are declared convex counts
// as convex even with an equality; the model-building declarations do not make an equality
// convex, nor a convex function with only a lower bound.
TEST(MipSetup, ConvexityTest) {
  MipContext mc;
  SmallMip p;
  ASSERT_EQ(p.define(mc.ctx), 0);
  ProblemData &d = mc.ctx->prob;
  struct Case {
    int model, objType, objFnType, goal, cType, cFn, bndKind, compl_, milp, convex;
  } cases[] = {
      // classic
      {0, 1, 0, 0, 1, 0, 4, 0, 1, 1},  // linear everything: MILP, convex
      {0, 2, 1, 0, 0, 1, 4, 0, 0, 1},  // convex-declared equality: convex
      {0, 2, 1, 1, 0, 1, 3, 0, 0, 1},  // maximizing does not matter for the classic codes
      {0, 2, 0, 0, 1, 0, 4, 0, 0, 0},  // objective uncertain
      {0, 2, 2, 0, 1, 0, 4, 0, 0, 0},  // objective nonconvex
      {0, 2, 1, 0, 0, 2, 2, 0, 0, 0},  // constraint nonconvex
      {0, 1, 0, 0, 1, 0, 4, 1, 0, 0},  // complementarity
      // model-building
      {1, 2, 1, 0, 0, 1, 4, 0, 0, 0},  // convex-declared equality: not convex
      {1, 2, 1, 0, 0, 1, 2, 0, 0, 1},  // convex function <= upper bound
      {1, 2, 1, 0, 0, 1, 1, 0, 0, 0},  // convex function >= lower bound
      {1, 2, 1, 0, 0, -1, 1, 0, 0, 1},  // concave function >= lower bound
      {1, 2, 1, 0, 0, -1, 2, 0, 0, 0},  // concave function <= upper bound
      {1, 2, 1, 1, 1, 0, 4, 0, 0, 0},  // maximizing a convex objective
      {1, 2, -1, 1, 1, 0, 4, 0, 0, 1},  // maximizing a concave objective
      {1, 2, -1, 0, 1, 0, 4, 0, 0, 0},  // minimizing a concave objective
      {1, 2, 0, 0, 1, 0, 4, 0, 0, 0},  // not declared
  };
  int row = 0;
  for (const auto &k : cases) {
    SCOPED_TRACE(row++);
    mc.ctx->isModelApi = k.model;
    d.objType = k.objType;
    d.objFnType = k.objFnType;
    d.objGoal = k.goal;
    d.cTypes[0] = k.cType;
    d.cFnTypes[0] = k.cFn;
    d.cBndType[0] = k.bndKind;
    d.numCompCons = k.compl_;
    int milp = -1, convex = -1;
    mipConvexityTest(mc.ctx, &milp, &convex);
    EXPECT_EQ(milp, k.milp);
    EXPECT_EQ(convex, k.convex);
  }
  mc.ctx->isModelApi = 0;
  d.numCompCons = 0;
}

TEST(MipSetup, MissingRoutinesMakeTheContextUnusable) {
  MipContext mc;
  SmallMip p;
  ASSERT_EQ(p.define(mc.ctx), 0);
  EXPECT_EQ(solve(mc), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_TRUE(contains(mc.take(),
                       "ERROR: The reverse communication API for Vorpex has been deprecated.\n"
                       "       Please provide all necessary callbacks for evaluations.\n\n"));
  EXPECT_EQ(mc.ctx->fatalError, 1);
  EXPECT_EQ(mc.ctx->isSolving, 0);
  EXPECT_EQ(mc.ctx->ps.returnCode, VPR_RC_CALL_NOT_ALLOWED);
}

TEST(MipSetup, DerivativeCheckEndsTheSolveWhenAsked) {
  MipContext mc;
  SmallMip p;
  ASSERT_EQ(p.define(mc.ctx), 0);
  SmallMip::callbacks(mc.ctx);
  VPR_set_int_param(mc.ctx, VPR_PARAM_DERIVCHECK, 1);
  VPR_set_int_param(mc.ctx, VPR_PARAM_DERIVCHECK_TERMINATE, 2);
  EXPECT_EQ(solve(mc), VPR_RC_DERIVCHECK_FINISHED);
  const std::string out = mc.take();
  EXPECT_TRUE(contains(out, "EXIT: Derivative check finished.\n")) << out;
  EXPECT_EQ(mc.ctx->ps.solveState, SOLVE_STATE_FINISHED);
  EXPECT_EQ(mc.ctx->isSolving, 0);
}

// Every allocation of the set-up failed in turn: -503 through the armed error exit, and the
// context solves again after VPR_restart (nothing leaks: checked under ASan).
TEST(MipSetup, AllocationFailuresDuringSetUp) {
  int failures = 0;
  for (int k = 1; k <= 200; k++) {
    SCOPED_TRACE(k);
    MipContext mc;
    SmallMip p;
    ASSERT_EQ(p.define(mc.ctx), 0);
    SmallMip::callbacks(mc.ctx);
    VPR_set_int_param(mc.ctx, VPR_PARAM_OUTLEV, 0);
    vpr_test_fail_allocation(mc.ctx, k);
    const int rc = solve(mc);
    vpr_test_fail_allocation(mc.ctx, 0);
    if (rc == 0) break;
    ASSERT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED);
    failures++;
    EXPECT_EQ(mc.ctx->fatalError, 0);
    ASSERT_EQ(VPR_restart(mc.ctx, nullptr, nullptr), 0);
    EXPECT_EQ(solve(mc), 0);
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
