// The mixed-integer SQP method on the caller's context: the options the nested solve leaves
// behind, the first-integer-point stop and the integer start point's repair.
#include <cfloat>
#include <atomic>
#include <cmath>

#include "mip/mip_fixture.h"

namespace {

std::atomic<int> fractionalEvaluations{0};

int solveMisqp(MipContext &mc, double *x, double *lambda, double *obj) {
  return VPR_mip_solve(mc.ctx, x, lambda, 0, obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                       &mc.out);  // the output routine receives the user pointer
}

int intParam(VPR_context *ctx, const char *name) {
  int v = -99;
  EXPECT_EQ(VPR_get_int_param_by_name(ctx, name, &v), 0) << name;
  return v;
}

double dblParam(VPR_context *ctx, int id) {
  double v = -99;
  EXPECT_EQ(VPR_get_double_param(ctx, id, &v), 0) << id;
  return v;
}

// min (x0 - 1.3)^2 + (x1 - 2.6)^2, x0 + x1 <= 3.5, x0 integer: by enumeration of x0 the optimum
// is x0 = 1, x1 = 2.5, objective 0.1 (x0 = 0: 1.69, x0 = 2: 1.7).
TEST(MisqpSolve, OptionsRestoredExceptTheTimeLimits) {
  MipContext mc;
  SmallMip p;
  ASSERT_EQ(p.define(mc.ctx), 0);
  SmallMip::callbacks(mc.ctx);
  VPR_set_int_param_by_name(mc.ctx, "mip_method", VPR_MIP_METHOD_MISQP);
  VPR_set_int_param_by_name(mc.ctx, "algorithm", 1);
  VPR_set_int_param_by_name(mc.ctx, "datacheck", 1);
  VPR_set_int_param_by_name(mc.ctx, "derivcheck", 0);
  VPR_set_int_param_by_name(mc.ctx, "presolve", 1);
  ASSERT_EQ(VPR_set_double_param(mc.ctx, VPR_PARAM_MAXTIMECPU, 10), 0);
  ASSERT_EQ(VPR_set_double_param(mc.ctx, VPR_PARAM_MIP_MAXTIMECPU, 5), 0);
  ASSERT_EQ(VPR_set_double_param(mc.ctx, VPR_PARAM_MAXTIME_REAL, 20), 0);
  ASSERT_EQ(VPR_set_double_param(mc.ctx, VPR_PARAM_MIP_MAXTIMEREAL, 7), 0);
  double x[2] = {0, 0}, lambda[3] = {0, 0, 0}, obj = -1;
  const int rc = solveMisqp(mc, x, lambda, &obj);
  const std::string log = mc.take();
  EXPECT_TRUE(rc == 0 || (rc <= -100 && rc >= -103) || rc == -403) << rc << log;
  EXPECT_NE(log.find("Vorpex MIP using mixed-integer SQP (MISQP) method\n"), std::string::npos);
  EXPECT_EQ(x[0], 1.0);
  EXPECT_NEAR(x[1], 2.5, 1e-6);
  EXPECT_NEAR(obj, 0.1, 1e-7);
  EXPECT_EQ(intParam(mc.ctx, "algorithm"), 1);
  EXPECT_EQ(intParam(mc.ctx, "datacheck"), 1);
  EXPECT_EQ(intParam(mc.ctx, "derivcheck"), 0);
  EXPECT_EQ(intParam(mc.ctx, "presolve"), 1);
  EXPECT_EQ(dblParam(mc.ctx, VPR_PARAM_MAXTIMECPU), 5.0);
  EXPECT_EQ(dblParam(mc.ctx, VPR_PARAM_MAXTIME_REAL), 7.0);
  EXPECT_EQ(mc.ctx->quietSetup, 1);
  EXPECT_EQ(mc.ctx->isSolving, 0);
  EXPECT_NEAR(VPR_get_mip_incumbent_obj(mc.ctx), 0.1, 1e-7);
  double xi[2] = {-1, -1};
  EXPECT_EQ(VPR_get_mip_incumbent_x(mc.ctx, xi), 1);
  EXPECT_EQ(xi[0], 1.0);
  // The context stays usable: a second solve after a restart gives the same answer.
  ASSERT_EQ(VPR_restart(mc.ctx, nullptr, nullptr), 0);
  double x2[2] = {0, 0}, obj2 = -1;
  const int rc2 = solveMisqp(mc, x2, lambda, &obj2);
  EXPECT_EQ(rc2, rc);
  EXPECT_NEAR(obj2, obj, 1e-9);
}

// With mip_terminate feasible the run stops at the first integer-feasible iterate: the start
// point (0, 0) is integral and feasible, so the run ends at once with -404 there.
TEST(MisqpSolve, FirstIntegerPointStop) {
  MipContext mc;
  SmallMip p;
  p.x0 = {0.0, 0.0};
  ASSERT_EQ(p.define(mc.ctx), 0);
  SmallMip::callbacks(mc.ctx);
  VPR_set_int_param_by_name(mc.ctx, "mip_method", VPR_MIP_METHOD_MISQP);
  VPR_set_int_param_by_name(mc.ctx, "mip_terminate", 1);
  double x[2] = {-1, -1}, lambda[3] = {0, 0, 0}, obj = -1;
  EXPECT_EQ(solveMisqp(mc, x, lambda, &obj), VPR_RC_MIP_FIRST_INTEGER_POINT);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_NEAR(obj, 1.3 * 1.3 + 2.6 * 2.6, 1e-12);
  EXPECT_NEAR(VPR_get_mip_incumbent_obj(mc.ctx), obj, 1e-12);
}

// A fractional start point is rounded before the run, and every later iterate is repaired:
// each point the new-point routine sees has an integral x0.
int newPointSeen(VPR_context *, const int, const int, const int, const double *const x,
                 const double *const, const double, const double *const, const double *const,
                 const double *const, void *user) {
  auto *seen = static_cast<std::string *>(user);
  if (x[0] != std::floor(x[0])) seen->append("fractional\n");
  return 0;
}

TEST(MisqpSolve, EveryIterateIsIntegral) {
  MipContext mc;
  SmallMip p;
  p.x0 = {3.6, 0.2};
  ASSERT_EQ(p.define(mc.ctx), 0);
  SmallMip::callbacks(mc.ctx);
  VPR_set_int_param_by_name(mc.ctx, "mip_method", VPR_MIP_METHOD_MISQP);
  VPR_set_newpt_callback(mc.ctx, newPointSeen);
  double x[2] = {0, 0}, lambda[3] = {0, 0, 0}, obj = -1;
  const int rc = solveMisqp(mc, x, lambda, &obj);
  EXPECT_TRUE(rc == 0 || (rc <= -100 && rc >= -103) || rc == -403) << rc;
  EXPECT_EQ(mc.out.find("fractional"), std::string::npos);
  EXPECT_EQ(x[0], 1.0);
  EXPECT_NEAR(obj, 0.1, 1e-7);
}

// Multistart inside mixed-integer SQP: every sub-solve is a mixed-integer solve from a start
// point with integral x0, and the best of them is the enumerated optimum.
int startPointsSeen(const int req, const int n, const int m, const int nnzJ, const int nnzH,
                    const double *const x, const double *const lambda, double *const obj,
                    double *const c, double *const grad, double *const jac, double *const hess,
                    double *const hv, void *user) {
  (void)user;
  if (req == VPR_EVALFC && x[0] != std::floor(x[0])) fractionalEvaluations++;
  return smallMipCallback(req, n, m, nnzJ, nnzH, x, lambda, obj, c, grad, jac, hess, hv, user);
}

TEST(MisqpSolve, MultistartSubSolvesAreMixedInteger) {
  MipContext mc;
  SmallMip p;
  ASSERT_EQ(p.define(mc.ctx), 0);
  SmallMip::callbacks(mc.ctx);
  VPR_set_func_callback(mc.ctx, startPointsSeen);
  VPR_set_int_param_by_name(mc.ctx, "mip_method", VPR_MIP_METHOD_MISQP);
  VPR_set_int_param_by_name(mc.ctx, "ms_enable", 1);
  VPR_set_int_param_by_name(mc.ctx, "ms_maxsolves", 4);
  VPR_set_int_param_by_name(mc.ctx, "par_msnumthreads", 1);
  VPR_set_int_param_by_name(mc.ctx, "outlev", 2);
  fractionalEvaluations = 0;
  double x[2] = {0, 0}, lambda[3] = {0, 0, 0}, obj = -1;
  const int rc = solveMisqp(mc, x, lambda, &obj);
  EXPECT_TRUE(rc == 0 || (rc <= -100 && rc >= -103) || rc == -403) << rc << mc.out;
  EXPECT_NE(mc.out.find("Multistart stopping, reached ms_maxsolves limit.\n"), std::string::npos)
      << mc.out;
  EXPECT_EQ(fractionalEvaluations.load(), 0);
  EXPECT_EQ(x[0], 1.0);
  EXPECT_NEAR(obj, 0.1, 1e-7);
}

}  // namespace
