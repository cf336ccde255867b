// End results of whole mixed-integer solves on small hand-made models whose answers are known in
// closed form: integer values beyond the 32-bit range, unbounded MILPs, a user stop inside the
// search, least squares with integer variables.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/mip_fixture.h"
#include "model/vx_fixture.h"

namespace {

struct Outcome {
  int rc = 0;
  double obj = NAN;
  std::vector<double> x;
};

// One variable x0 (integer) and one continuous x1, a linear row x0 - x1 >= lo; objective
// (x0 - target)^2 + x1^2 when quadratic, else -x0 (unbounded above without an upper bound).
struct TwoVar {
  // The model being solved (the user pointer of a classic solve also reaches the text routine).
  static inline const TwoVar *current = nullptr;
  double target = 3e9;
  bool linear = false;
  double xUp = 1e10;
  int rootAlg = 0;

  static int cb(const int req, const int, const int, const int, const int, const double *const x,
                const double *const, double *const obj, double *const c, double *const grad,
                double *const jac, double *const hess, double *const, void *) {
    const TwoVar *t = current;
    if (req == VPR_EVALFC) {
      *obj = t->linear ? -x[0] : (x[0] - t->target) * (x[0] - t->target) + x[1] * x[1];
      c[0] = x[0] - x[1];
    } else if (req == VPR_EVALGA) {
      grad[0] = t->linear ? -1.0 : 2.0 * (x[0] - t->target);
      grad[1] = t->linear ? 0.0 : 2.0 * x[1];
      jac[0] = 1.0;
      jac[1] = -1.0;
    } else if (req == VPR_EVALH || req == VPR_EVALH_NO_F) {
      const double s = req == VPR_EVALH && !t->linear ? 2.0 : 0.0;
      hess[0] = s;
      hess[1] = s;
    }
    return 0;
  }

  Outcome solve(int method) {
    MipContext mc;
    VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_METHOD, method);
    VPR_set_int_param(mc.ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
    if (rootAlg) VPR_set_int_param_by_name(mc.ctx, "mip_rootalg", rootAlg);
    const int types[2] = {VPR_VARTYPE_INTEGER, VPR_VARTYPE_CONTINUOUS};
    const double lo[2] = {0.0, -10.0}, up[2] = {xUp, 10.0};
    const int cType[1] = {VPR_CONTYPE_LINEAR}, cFn[1] = {VPR_FNTYPE_CONVEX};
    const double cLo[1] = {-10.0}, cUp[1] = {VPR_INFBOUND};
    const int jv[2] = {0, 1}, jc[2] = {0, 0}, hr[2] = {0, 1}, hc[2] = {0, 1};
    const double x0[2] = {1.0, 0.0};
    EXPECT_EQ(VPR_mip_init_problem(mc.ctx, 2, VPR_OBJGOAL_MINIMIZE,
                                   linear ? VPR_OBJTYPE_LINEAR : VPR_OBJTYPE_QUADRATIC,
                                   VPR_FNTYPE_CONVEX, types, lo, up, 1, cType, cFn, cLo, cUp, 2,
                                   jv, jc, linear ? 0 : 2, hr, hc, x0, nullptr),
              0);
    VPR_set_func_callback(mc.ctx, cb);
    VPR_set_grad_callback(mc.ctx, cb);
    VPR_set_hess_callback(mc.ctx, cb);
    current = this;
    Outcome o;
    o.x.assign(2, NAN);
    std::vector<double> lam(3);
    o.rc = VPR_mip_solve(mc.ctx, o.x.data(), lam.data(), 0, &o.obj, nullptr, nullptr, nullptr,
                         nullptr, nullptr, &mc.out);
    return o;
  }
};

}  // namespace

// An integer optimum beyond the 32-bit range (3e9 and 5e9 + 0.4 -> 5e9) comes back whole from
// both tree methods.
TEST(MipOutcome, IntegerValuesBeyondThe32BitRange) {
  for (const double target : {3e9, 5e9 + 0.4}) {
    for (const int method : {VPR_MIP_METHOD_BB, VPR_MIP_METHOD_HQG}) {
      SCOPED_TRACE(testing::Message() << "target " << target << " method " << method);
      TwoVar t;
      t.target = target;
      const Outcome o = t.solve(method);
      EXPECT_EQ(o.rc, 0);
      EXPECT_EQ(o.x[0], std::round(target));
      EXPECT_NEAR(o.x[1], 0.0, 1e-6);
      EXPECT_NEAR(o.obj, (std::round(target) - target) * (std::round(target) - target), 1e-6);
    }
  }
}

// min -x0 with x0 integer and no upper bound is unbounded: no method returns a point below the
// lower bound 0, and none claims an optimum.
TEST(MipOutcome, UnboundedMilpIsNotAnOptimum) {
  for (const int method : {VPR_MIP_METHOD_BB, VPR_MIP_METHOD_HQG, VPR_MIP_METHOD_MISQP}) {
    SCOPED_TRACE(method);
    TwoVar t;
    t.linear = true;
    t.xUp = VPR_INFBOUND;
    t.rootAlg = 3;  // the active-set method detects the unbounded relaxation
    const Outcome o = t.solve(method);
    EXPECT_EQ(o.rc, VPR_RC_UNBOUNDED_OBJECTIVE);
    EXPECT_GE(o.x[0], 0.0);
  }
}

// An integer variable with bounds 0.2 and 0.8 has no integer value, though the bounds are in
// order: the definition is accepted (the bounds are rounded inward to 1 and 0) and every method
// reports integer infeasibility, not crossing bounds. The same bounds set after the definition
// (not rounded) end the same way, not with a fractional 'optimum'.
TEST(MipOutcome, BoundsWithoutAnIntegerValueAreIntegerInfeasible) {
  for (const int method : {VPR_MIP_METHOD_BB, VPR_MIP_METHOD_HQG, VPR_MIP_METHOD_MISQP}) {
    for (const bool later : {false, true}) {
      SCOPED_TRACE(testing::Message() << "method " << method << (later ? " bounds changed" : ""));
      MipContext mc;
      VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_METHOD, method);
      VPR_set_int_param(mc.ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
      const int types[2] = {VPR_VARTYPE_INTEGER, VPR_VARTYPE_CONTINUOUS};
      const double lo[2] = {0.2, 0.0}, up[2] = {0.8, 10.0}, wide[2] = {0.0, 10.0};
      const int cType[1] = {VPR_CONTYPE_LINEAR}, cFn[1] = {VPR_FNTYPE_CONVEX};
      const double cLo[1] = {-VPR_INFBOUND}, cUp[1] = {3.5};
      const int jv[2] = {0, 1}, jc[2] = {0, 0}, hr[2] = {0, 1}, hc[2] = {0, 1};
      const double x0[2] = {0.5, 0.5};
      ASSERT_EQ(VPR_mip_init_problem(mc.ctx, 2, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_QUADRATIC,
                                     VPR_FNTYPE_CONVEX, types, later ? wide : lo, up, 1,
                                     cType, cFn, cLo, cUp, 2, jv, jc, 2, hr, hc, x0, nullptr),
                0);
      SmallMip::callbacks(mc.ctx);
      if (later) {
        ASSERT_EQ(VPR_chgvarbnds(mc.ctx, lo, up), 0);
      }
      double x[2] = {0.5, 0.5}, lam[3] = {0, 0, 0}, obj = 0;
      const int rc = VPR_mip_solve(mc.ctx, x, lam, 0, &obj, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, &mc.out);
      EXPECT_EQ(rc, VPR_RC_MIP_SEARCH_COMPLETE_INFEASIBLE) << mc.out;
      EXPECT_NE(mc.out.find("No integer feasible point found."), std::string::npos);
      EXPECT_NE(mc.out.find("Final Statistics for MIP"), std::string::npos);
      double inc[2] = {-1, -1};
      EXPECT_EQ(VPR_get_mip_incumbent_x(mc.ctx, inc), 0);
    }
  }
}

namespace {

// The small model of mip_fixture.h with both variables integer; its function routine asks to
// stop (-504) from its stopAt-th call on.
int gStopAt = 0, gCalls = 0;
int stoppingCallback(const int req, const int n, const int m, const int nnzJ, const int nnzH,
                     const double *const x, const double *const lambda, double *const obj,
                     double *const c, double *const grad, double *const jac, double *const hess,
                     double *const hv, void *user) {
  if (req == VPR_EVALFC && ++gCalls >= gStopAt) return VPR_RC_USER_STOP;
  return smallMipCallback(req, n, m, nnzJ, nnzH, x, lambda, obj, c, grad, jac, hess, hv, user);
}

}  // namespace

// A user stop from inside the search ends the solve with -504 and its exit text, whichever
// evaluation it comes from (the start point's, the root's, a node's, a heuristic's).
TEST(MipOutcome, UserStopInsideTheSearchEndsTheSolve) {
  for (const int method : {VPR_MIP_METHOD_BB, VPR_MIP_METHOD_HQG}) {
    for (int stopAt = 1; stopAt <= 40; stopAt++) {
      SCOPED_TRACE(testing::Message() << "method " << method << " stop at call " << stopAt);
      MipContext mc;
      VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_METHOD, method);
      VPR_set_int_param(mc.ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
      SmallMip sm;
      sm.xType = {1, 1};
      ASSERT_EQ(sm.define(mc.ctx, true), 0);
      VPR_set_func_callback(mc.ctx, stoppingCallback);
      VPR_set_grad_callback(mc.ctx, smallMipCallback);
      VPR_set_hess_callback(mc.ctx, smallMipCallback);
      gStopAt = stopAt;
      gCalls = 0;
      double x[2] = {0, 0}, lam[3] = {0, 0, 0}, obj = 0;
      const int rc = VPR_mip_solve(mc.ctx, x, lam, 0, &obj, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, &mc.out);
      if (gCalls < stopAt) break;  // the solve ended before the routine asked to stop
      EXPECT_EQ(rc, VPR_RC_USER_STOP);
      EXPECT_NE(mc.out.find("EXIT: Termination by user."), std::string::npos);
      EXPECT_NE(mc.out.find("Final Statistics for MIP"), std::string::npos);
    }
  }
}

// ---- Least squares with integer variables (model-building interface) ------------------------

namespace {

// r0 = x0 - 1.3 from a callback with its derivative, r1 = x1 - 0.5 linear; x0 integer in [0, 5].
int lsqResidual(VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
  res->rsd[0] = req->x[0] - 1.3;
  return 0;
}
int lsqJacobian(VPR_context *, VXCB *, const evalRequest *, evalResult *res, void *) {
  res->rsdJac[0] = 1.0;
  return 0;
}

}  // namespace

// A least-squares model (no constraints, so no constraint arrays) with an integer variable is
// solved whichever mixed-integer method is asked for: x = (1, 0.5), f = 0.045.
TEST(MipOutcome, LeastSquaresWithIntegerVariables) {
  for (const int method : {VPR_MIP_METHOD_AUTO, VPR_MIP_METHOD_HQG}) {
    SCOPED_TRACE(method);
    VxContext v(2, -1, 2, 0);
    VPR_set_int_param(v.ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
    VPR_set_int_param(v.ctx, VPR_PARAM_MIP_METHOD, method);
    ASSERT_EQ(VX_set_var_type(v.ctx, 0, VPR_VARTYPE_INTEGER), 0);
    ASSERT_EQ(VX_set_var_lobnd(v.ctx, 0, 0.0), 0);
    ASSERT_EQ(VX_set_var_upbnd(v.ctx, 0, 5.0), 0);
    VXCB *cb = nullptr;
    ASSERT_EQ(VX_add_lsq_eval_callback_one(v.ctx, 0, lsqResidual, &cb), 0);
    const int r[1] = {0}, x[1] = {0};
    ASSERT_EQ(VX_set_cb_rsd_jac(v.ctx, cb, 1, r, x, lsqJacobian), 0);
    const int x1 = 1;
    const double one = 1.0;
    ASSERT_EQ(VX_add_rsd_linear_struct_one(v.ctx, 1, 1, &x1, &one), 0);
    ASSERT_EQ(VX_add_rsd_constant(v.ctx, 1, -0.5), 0);
    const int rc = VX_solve(v.ctx);
    double obj = NAN, sol[2] = {NAN, NAN};
    EXPECT_EQ(VX_get_solution(v.ctx, nullptr, &obj, sol, nullptr), 0);
    // The mixed-integer SQP method (which the tree methods hand such a model to) ends at a
    // converged feasible estimate.
    EXPECT_TRUE(rc == 0 || (rc <= VPR_RC_FEASIBLE_STEP_STALL && rc >= VPR_RC_FEASIBLE_OBJECTIVE_STALL))
        << rc;
    EXPECT_NEAR(sol[0], 1.0, 1e-8);
    EXPECT_NEAR(sol[1], 0.5, 1e-6);
    EXPECT_NEAR(obj, 0.045, 1e-6);
  }
}
