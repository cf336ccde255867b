// End results of mixed-integer SQP runs on small hand-made models with known answers: a function
// that cannot be evaluated in part of the domain, bounds that leave no integer value.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/mip_fixture.h"

namespace {

// min (x0 - 6.3)^2 + (x1 - 1)^2 subject to x0 + x1 <= 9, x0 integer in [0, 10], x1 in [-10, 10].
// For x0 > 4.5 the function routine gives a NaN objective (kind 0) or reports an evaluation
// error (kind 1), so the best point where it can be evaluated is x0 = 4, x1 = 1, f = 2.3^2.
int gBadKind = 0;
int partlyDefined(const int req, const int, const int, const int, const int, const double *const x,
                  const double *const, double *const obj, double *const c, double *const grad,
                  double *const jac, double *const hess, double *const, void *) {
  if (req == VPR_EVALFC) {
    *obj = (x[0] - 6.3) * (x[0] - 6.3) + (x[1] - 1.0) * (x[1] - 1.0);
    c[0] = x[0] + x[1];
    if (x[0] > 4.5) {
      if (gBadKind == 0) *obj = NAN;
      else return VPR_RC_EVALUATION_FAILURE;
    }
  } else if (req == VPR_EVALGA) {
    grad[0] = 2.0 * (x[0] - 6.3);
    grad[1] = 2.0 * (x[1] - 1.0);
    jac[0] = jac[1] = 1.0;
  } else if (req == VPR_EVALH || req == VPR_EVALH_NO_F) {
    hess[0] = hess[1] = req == VPR_EVALH ? 2.0 : 0.0;
  }
  return 0;
}

int definePartlyDefined(VPR_context *ctx) {
  const int types[2] = {VPR_VARTYPE_INTEGER, VPR_VARTYPE_CONTINUOUS};
  const double lo[2] = {0.0, -10.0}, up[2] = {10.0, 10.0};
  const int cType[1] = {VPR_CONTYPE_LINEAR}, cFn[1] = {VPR_FNTYPE_CONVEX};
  const double cLo[1] = {-VPR_INFBOUND}, cUp[1] = {9.0};
  const int jv[2] = {0, 1}, jc[2] = {0, 0}, hr[2] = {0, 1}, hc[2] = {0, 1};
  const double x0[2] = {0.0, 0.0};
  const int rc = VPR_mip_init_problem(ctx, 2, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_QUADRATIC,
                                      VPR_FNTYPE_CONVEX, types, lo, up, 1, cType, cFn, cLo, cUp, 2,
                                      jv, jc, 2, hr, hc, x0, nullptr);
  VPR_set_func_callback(ctx, partlyDefined);
  VPR_set_grad_callback(ctx, partlyDefined);
  VPR_set_hess_callback(ctx, partlyDefined);
  VPR_set_int_param(ctx, VPR_PARAM_MIP_METHOD, VPR_MIP_METHOD_MISQP);
  return rc;
}

bool feasibleCode(int rc) {
  return rc == 0 || (rc <= -100 && rc >= -103) || (rc <= -400 && rc >= -406);
}

}  // namespace

// The run steps into the region where the function cannot be evaluated and stops there: the
// answer is the best point it evaluated (the incumbent), with a finite objective and a code of
// a feasible end, never the last point it tried.
TEST(MisqpOutcome, PointWhereTheFunctionFailsIsNeverTheAnswer) {
  for (const int kind : {0, 1}) {
    SCOPED_TRACE(kind == 0 ? "NaN objective" : "evaluation error");
    gBadKind = kind;
    MipContext mc;
    ASSERT_EQ(definePartlyDefined(mc.ctx), 0);
    double x[2] = {-1, -1}, lam[3] = {0, 0, 0}, obj = NAN;
    const int rc = VPR_mip_solve(mc.ctx, x, lam, 0, &obj, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, &mc.out);
    EXPECT_TRUE(feasibleCode(rc)) << rc;
    EXPECT_EQ(x[0], 4.0);
    EXPECT_NEAR(x[1], 1.0, 1e-6);
    EXPECT_NEAR(obj, 2.3 * 2.3, 1e-8);
    double inc[2] = {-1, -1};
    ASSERT_EQ(VPR_get_mip_incumbent_x(mc.ctx, inc), 1);
    EXPECT_EQ(inc[0], x[0]);
    EXPECT_EQ(inc[1], x[1]);
    EXPECT_EQ(VPR_get_mip_incumbent_obj(mc.ctx), obj);
    int status = 0;
    double cur[2] = {-1, -1}, curObj = NAN;
    ASSERT_EQ(VPR_get_solution(mc.ctx, &status, &curObj, cur, nullptr), 0);
    EXPECT_EQ(status, rc);
    EXPECT_EQ(cur[0], 4.0);
    EXPECT_EQ(curObj, obj);
    EXPECT_EQ(mc.out.find("nan\n"), std::string::npos) << mc.out;
  }
}

namespace {

// max x0 + 2 x1 (as min -x0 - 2 x1) subject to x0^2 + x1^2 <= 10, x0 integer in [0, 5], x1 in
// [0, 5]: x0 = 1, x1 = 3, f = -7. The function routine asks to stop (-504) from its
// gStopAt-th call on.
int gStopAt = 0, gCalls = 0;
int stopsLater(const int req, const int, const int, const int, const int, const double *const x,
               const double *const lambda, double *const obj, double *const c,
               double *const grad, double *const jac, double *const hess, double *const,
               void *) {
  if (req == VPR_EVALFC) {
    if (++gCalls >= gStopAt) return VPR_RC_USER_STOP;
    *obj = -x[0] - 2.0 * x[1];
    c[0] = x[0] * x[0] + x[1] * x[1];
  } else if (req == VPR_EVALGA) {
    grad[0] = -1.0;
    grad[1] = -2.0;
    jac[0] = 2.0 * x[0];
    jac[1] = 2.0 * x[1];
  } else if (req == VPR_EVALH || req == VPR_EVALH_NO_F) {
    hess[0] = hess[1] = 2.0 * lambda[0];
  }
  return 0;
}

}  // namespace

// A user stop at any function call ends the run with -504, its exit text and the final report;
// once an incumbent exists, x and the objective are the incumbent's.
TEST(MisqpOutcome, UserStopEndsTheRunWithTheIncumbent) {
  for (int stopAt = 1; stopAt <= 60; stopAt++) {
    SCOPED_TRACE(testing::Message() << "stop at call " << stopAt);
    MipContext mc;
    const int types[2] = {VPR_VARTYPE_INTEGER, VPR_VARTYPE_CONTINUOUS};
    const double lo[2] = {0.0, 0.0}, up[2] = {5.0, 5.0};
    const int cType[1] = {VPR_CONTYPE_QUADRATIC}, cFn[1] = {VPR_FNTYPE_CONVEX};
    const double cLo[1] = {-VPR_INFBOUND}, cUp[1] = {10.0};
    const int jv[2] = {0, 1}, jc[2] = {0, 0}, hr[2] = {0, 1}, hc[2] = {0, 1};
    const double x0[2] = {0.0, 0.0};
    ASSERT_EQ(VPR_mip_init_problem(mc.ctx, 2, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_LINEAR,
                                   VPR_FNTYPE_CONVEX, types, lo, up, 1, cType, cFn, cLo, cUp, 2,
                                   jv, jc, 2, hr, hc, x0, nullptr),
              0);
    VPR_set_func_callback(mc.ctx, stopsLater);
    VPR_set_grad_callback(mc.ctx, stopsLater);
    VPR_set_hess_callback(mc.ctx, stopsLater);
    VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_METHOD, VPR_MIP_METHOD_MISQP);
    gStopAt = stopAt;
    gCalls = 0;
    double x[2] = {-1, -1}, lam[3] = {0, 0, 0}, obj = NAN;
    const int rc = VPR_mip_solve(mc.ctx, x, lam, 0, &obj, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, &mc.out);
    if (gCalls < stopAt) {  // the run ended before the routine asked to stop: the optimum
      EXPECT_TRUE(feasibleCode(rc)) << rc;
      EXPECT_EQ(x[0], 1.0);
      EXPECT_NEAR(obj, -7.0, 1e-6);
      break;
    }
    EXPECT_EQ(rc, VPR_RC_USER_STOP);
    EXPECT_NE(mc.out.find("EXIT: Termination by user."), std::string::npos);
    EXPECT_NE(mc.out.find("Final Statistics for MIP"), std::string::npos);
    double inc[2] = {-1, -1};
    if (VPR_get_mip_incumbent_x(mc.ctx, inc) == 1) {
      EXPECT_EQ(x[0], inc[0]);
      EXPECT_EQ(x[1], inc[1]);
      EXPECT_EQ(obj, VPR_get_mip_incumbent_obj(mc.ctx));
    }
  }
}

namespace {

// A two-site facility choice: open site 0 or site 1 (y0 + y1 = 1, binary), whose flow must be
// exactly 60 when it is open (x_i = 60 y_i). Convex cost 0.01 x0^2 + 0.02 x1^2 + 100 y0 + 50 y1:
// site 0 costs 36 + 100 = 136, site 1 costs 72 + 50 = 122, the optimum. From the closed start
// (all zero) the integer step must come with a continuous step of 60.
int facility(const int req, const int, const int, const int, const int, const double *const x,
             const double *const, double *const obj, double *const c, double *const grad,
             double *const jac, double *const hess, double *const, void *) {
  // x = (y0, y1, x0, x1)
  if (req == VPR_EVALFC) {
    *obj = 0.01 * x[2] * x[2] + 0.02 * x[3] * x[3] + 100.0 * x[0] + 50.0 * x[1];
    c[0] = x[2] - 60.0 * x[0];
    c[1] = x[3] - 60.0 * x[1];
    c[2] = x[0] + x[1];
  } else if (req == VPR_EVALGA) {
    grad[0] = 100.0;
    grad[1] = 50.0;
    grad[2] = 0.02 * x[2];
    grad[3] = 0.04 * x[3];
    const double j[6] = {1.0, -60.0, 1.0, -60.0, 1.0, 1.0};
    for (int k = 0; k < 6; k++) jac[k] = j[k];
  } else if (req == VPR_EVALH || req == VPR_EVALH_NO_F) {
    const double s = req == VPR_EVALH ? 1.0 : 0.0;
    hess[0] = 0.02 * s;
    hess[1] = 0.04 * s;
  }
  return 0;
}

}  // namespace

// The feasible convex facility choice is solved, not called infeasible.
TEST(MisqpOutcome, FeasibleConvexFacilityChoiceIsSolved) {
  MipContext mc;
  const int types[4] = {VPR_VARTYPE_BINARY, VPR_VARTYPE_BINARY, VPR_VARTYPE_CONTINUOUS,
                        VPR_VARTYPE_CONTINUOUS};
  const double lo[4] = {0.0, 0.0, 0.0, 0.0}, up[4] = {1.0, 1.0, 100.0, 100.0};
  const int cType[3] = {VPR_CONTYPE_LINEAR, VPR_CONTYPE_LINEAR, VPR_CONTYPE_LINEAR};
  const int cFn[3] = {VPR_FNTYPE_CONVEX, VPR_FNTYPE_CONVEX, VPR_FNTYPE_CONVEX};
  const double cLo[3] = {0.0, 0.0, 1.0}, cUp[3] = {0.0, 0.0, 1.0};
  const int jc[6] = {0, 0, 1, 1, 2, 2}, jv[6] = {2, 0, 3, 1, 0, 1};
  const int hr[2] = {2, 3}, hc[2] = {2, 3};
  const double x0[4] = {0.0, 0.0, 0.0, 0.0};
  ASSERT_EQ(VPR_mip_init_problem(mc.ctx, 4, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_QUADRATIC,
                                 VPR_FNTYPE_CONVEX, types, lo, up, 3, cType, cFn, cLo, cUp, 6,
                                 jv, jc, 2, hr, hc, x0, nullptr),
            0);
  VPR_set_func_callback(mc.ctx, facility);
  VPR_set_grad_callback(mc.ctx, facility);
  VPR_set_hess_callback(mc.ctx, facility);
  VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_METHOD, VPR_MIP_METHOD_MISQP);
  double x[4] = {0, 0, 0, 0}, lam[7] = {0}, obj = NAN;
  const int rc = VPR_mip_solve(mc.ctx, x, lam, 0, &obj, nullptr, nullptr, nullptr, nullptr,
                               nullptr, &mc.out);
  EXPECT_TRUE(feasibleCode(rc)) << rc << mc.out;
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(x[1], 1.0);
  EXPECT_NEAR(x[3], 60.0, 1e-5);
  EXPECT_NEAR(obj, 122.0, 1e-5);
}
