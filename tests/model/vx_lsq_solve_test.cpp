// Least squares built through the model interface and solved end to end: a callback residual
// together with linear residual terms and residual constants, checked against derivatives that
// the test computes itself, against the same problem given to the classic interface, and the
// Hessian getters under Gauss-Newton.
//
// Residuals (a Rosenbrock valley with a third, linear residual):
//   r0 = 10 (x1 - x0^2), r1 = 1 - x0, r2 = x0 + x1 - 2.
// f = (r0^2 + r1^2 + r2^2) / 2 has its global minimum f = 0 at (1, 1) and a second strict local
// minimum at (-1.4897916, 2.2320563) with f = 3.8983896: along the valley x1 = x0^2 the last two
// residuals give f = (1 - x0)^2 (1 + (x0 + 2)^2) / 2, which falls again for x0 < -1.5. Plain
// Gauss-Newton with a backtracking line search goes from (-1.2, 1) to that local minimum, and from
// (0, 0) to (1, 1).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/vx_fixture.h"

namespace {

struct Point {
  double x0, x1;
};

// The residuals, their Jacobian and the exact Hessian of f, computed here independently.
void residuals(const double *x, double r[3]) {
  r[0] = 10.0 * (x[1] - x[0] * x[0]);
  r[1] = 1.0 - x[0];
  r[2] = x[0] + x[1] - 2.0;
}
void jacobian(const double *x, double J[3][2]) {
  J[0][0] = -20.0 * x[0], J[0][1] = 10.0;
  J[1][0] = -1.0, J[1][1] = 0.0;
  J[2][0] = 1.0, J[2][1] = 1.0;
}
double halfSumOfSquares(const double *x) {
  double r[3];
  residuals(x, r);
  return 0.5 * (r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

// How the model gives residual 0.
enum class Part0 {
  CallbackWithJacobian,   // the callback computes r0 and its two derivatives
  CallbackDifferenced,    // the callback computes r0, no derivative routine (finite differences)
  SplitWithJacobian,      // the callback computes -10 x0^2 and its derivative; 10 x1 is linear
  SplitDifferenced,       // the same, the callback's part differenced over a dense pattern
};
const char *name(Part0 p) {
  switch (p) {
    case Part0::CallbackWithJacobian: return "callback with Jacobian";
    case Part0::CallbackDifferenced: return "callback differenced";
    case Part0::SplitWithJacobian: return "split with Jacobian";
    case Part0::SplitDifferenced: return "split differenced";
  }
  return "";
}

int fullResidual(VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
  res->rsd[0] = 10.0 * (req->x[1] - req->x[0] * req->x[0]);
  return 0;
}
int fullJacobian(VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
  res->rsdJac[0] = -20.0 * req->x[0];
  res->rsdJac[1] = 10.0;
  return 0;
}
int squarePart(VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
  res->rsd[0] = -10.0 * req->x[0] * req->x[0];
  return 0;
}
int squarePartJacobian(VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
  res->rsdJac[0] = -20.0 * req->x[0];
  return 0;
}

struct Solved {
  int rc = 0;
  double obj = NAN;
  double x[2] = {NAN, NAN};
  double rsd[3] = {NAN, NAN, NAN};
  long long hessNnz = -1;
  std::string out;
};

Solved solveModel(Part0 part, Point start, int hessopt = 0) {
  Solved s;
  VxContext v(2, -1, 3, 0);
  v.direct();
  if (hessopt != 0) {
    EXPECT_EQ(VPR_set_int_param(v.ctx, VPR_PARAM_HESSOPT, hessopt), 0);
  }
  VXCB *cb = nullptr;
  const bool split = part == Part0::SplitWithJacobian || part == Part0::SplitDifferenced;
  EXPECT_EQ(VX_add_lsq_eval_callback_one(v.ctx, 0, split ? squarePart : fullResidual, &cb), 0);
  if (part == Part0::CallbackWithJacobian) {
    const int r[2] = {0, 0}, x[2] = {0, 1};
    EXPECT_EQ(VX_set_cb_rsd_jac(v.ctx, cb, 2, r, x, fullJacobian), 0);
  } else if (part == Part0::SplitWithJacobian) {
    const int r[1] = {0}, x[1] = {0};
    EXPECT_EQ(VX_set_cb_rsd_jac(v.ctx, cb, 1, r, x, squarePartJacobian), 0);
  }
  if (split) {
    const int x1 = 1;
    const double ten = 10.0;
    EXPECT_EQ(VX_add_rsd_linear_struct_one(v.ctx, 1, 0, &x1, &ten), 0);
  }
  const int x0 = 0;
  const double minusOne = -1.0;
  EXPECT_EQ(VX_add_rsd_linear_struct_one(v.ctx, 1, 1, &x0, &minusOne), 0);
  const int r2[2] = {2, 2}, v2[2] = {0, 1};
  const double ones[2] = {1.0, 1.0};
  EXPECT_EQ(VX_add_rsd_linear_struct(v.ctx, 2, r2, v2, ones), 0);
  EXPECT_EQ(VX_add_rsd_constant(v.ctx, 1, 1.0), 0);
  EXPECT_EQ(VX_add_rsd_constant(v.ctx, 2, -2.0), 0);
  const double init[2] = {start.x0, start.x1};
  EXPECT_EQ(VX_set_var_primal_init_values_all(v.ctx, init), 0);
  v.loud();
  s.rc = VX_solve(v.ctx);
  EXPECT_EQ(VX_get_solution(v.ctx, nullptr, &s.obj, s.x, nullptr), 0);
  EXPECT_EQ(VX_get_rsd_values_all(v.ctx, s.rsd), 0);
  EXPECT_EQ(VX_get_hessian_nnz(v.ctx, &s.hessNnz), 0);
  s.out = v.take();
  return s;
}

// The same problem through the classic least-squares interface, all residuals in one routine.
int classicResiduals(const int, const int, const int, const double *const x, double *const r,
                     double *const, void *) {
  residuals(x, r);
  return 0;
}
int classicJacobian(const int, const int, const int, const double *const x, double *const,
                    double *const jac, void *) {
  double J[3][2];
  jacobian(x, J);
  jac[0] = J[0][0], jac[1] = J[0][1], jac[2] = J[1][0], jac[3] = J[2][0], jac[4] = J[2][1];
  return 0;
}

TEST(VxLsqSolve, CallbackAndLinearResidualPartsReachAStationaryPointOfTheWholeProblem) {
  const Part0 parts[] = {Part0::CallbackWithJacobian, Part0::CallbackDifferenced,
                         Part0::SplitWithJacobian, Part0::SplitDifferenced};
  struct Start {
    Point start;
    Point want;  // independently computed minimizer of the basin
    double f;
  };
  const Start starts[] = {
      {{-1.2, 1.0}, {-1.4897915651, 2.2320562604}, 3.8983895575},
      {{0.0, 0.0}, {1.0, 1.0}, 0.0},
      {{2.0, 3.0}, {1.0, 1.0}, 0.0},
  };
  for (const Part0 part : parts) {
    for (const Start &st : starts) {
      SCOPED_TRACE(std::string(name(part)) + " from (" + std::to_string(st.start.x0) + ", " +
                   std::to_string(st.start.x1) + ")");
      const Solved s = solveModel(part, st.start);
      ASSERT_EQ(s.rc, 0) << s.out;
      // Stationarity of the application problem with the test's own derivatives: J^T r = 0, and
      // a positive definite Hessian J^T J + r0 * d2 r0 (the other residuals are linear).
      double r[3], J[3][2];
      residuals(s.x, r);
      jacobian(s.x, J);
      const double g0 = J[0][0] * r[0] + J[1][0] * r[1] + J[2][0] * r[2];
      const double g1 = J[0][1] * r[0] + J[1][1] * r[1] + J[2][1] * r[2];
      EXPECT_LE(std::hypot(g0, g1), 1e-5);
      double H[2][2] = {{0, 0}, {0, 0}};
      for (int i = 0; i < 3; i++)
        for (int a = 0; a < 2; a++)
          for (int b = 0; b < 2; b++) H[a][b] += J[i][a] * J[i][b];
      H[0][0] += -20.0 * r[0];
      EXPECT_GT(H[0][0], 0.0);
      EXPECT_GT(H[0][0] * H[1][1] - H[0][1] * H[1][0], 0.0);
      EXPECT_NEAR(s.x[0], st.want.x0, 1e-5);
      EXPECT_NEAR(s.x[1], st.want.x1, 1e-5);
      EXPECT_NEAR(s.obj, st.f, 1e-8);
      // The reported objective and residuals are those of the returned point.
      EXPECT_NEAR(s.obj, halfSumOfSquares(s.x), 1e-12 * std::max(1.0, s.obj));
      for (int i = 0; i < 3; i++) EXPECT_NEAR(s.rsd[i], r[i], 1e-12 * std::max(1.0, std::fabs(r[i])));
    }
  }
}

// Without second derivatives the quasi-Newton Hessians reach the same minimizer (the limited-memory
// one once crashed on its first update in a least-squares model).
TEST(VxLsqSolve, QuasiNewtonHessiansReachTheMinimizer) {
  for (const int hessopt : {VPR_HESSOPT_BFGS, VPR_HESSOPT_SR1, VPR_HESSOPT_LBFGS}) {
    SCOPED_TRACE("hessopt " + std::to_string(hessopt));
    const Solved s = solveModel(Part0::SplitWithJacobian, {2.0, 3.0}, hessopt);
    ASSERT_EQ(s.rc, 0) << s.out;
    EXPECT_NEAR(s.x[0], 1.0, 1e-5);
    EXPECT_NEAR(s.x[1], 1.0, 1e-5);
    EXPECT_NEAR(s.obj, halfSumOfSquares(s.x), 1e-12);
    EXPECT_LE(s.obj, 1e-9);
  }
}

// The model interface and the classic interface run the same algorithm on the same functions:
// from the same start they end at the same point.
TEST(VxLsqSolve, ModelAndClassicInterfacesAgree) {
  for (const Point start : {Point{-1.2, 1.0}, Point{0.0, 0.0}}) {
    const Solved m = solveModel(Part0::SplitWithJacobian, start);
    ASSERT_EQ(m.rc, 0) << m.out;
    std::string out;
    VPR_context *ctx = VPR_new_puts(captureText, &out);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(VPR_lsq_set_res_callback(ctx, classicResiduals), 0);
    ASSERT_EQ(VPR_lsq_set_jac_callback(ctx, classicJacobian), 0);
    const int vars[5] = {0, 1, 0, 0, 1}, rsds[5] = {0, 0, 1, 2, 2};
    const double x0[2] = {start.x0, start.x1};
    ASSERT_EQ(VPR_lsq_init_problem(ctx, 2, nullptr, nullptr, 3, nullptr, 5, vars, rsds, x0, nullptr), 0);
    VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
    VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
    VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, VPR_ALGORITHM_DIRECT);
    VPR_set_char_param_by_name(ctx, "linsolver", "mklpardiso");
    double x[2], lambda[2], f = NAN;
    ASSERT_EQ(VPR_solve(ctx, x, lambda, 0, &f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0)
        << out;
    VPR_free(&ctx);
    EXPECT_NEAR(m.x[0], x[0], 1e-7);
    EXPECT_NEAR(m.x[1], x[1], 1e-7);
    EXPECT_NEAR(m.obj, f, 1e-9);
  }
}

}  // namespace

namespace {

// Under Gauss-Newton the model has no Hessian pattern (the solver forms J^T J from the residual
// Jacobian by itself): the count is 0 and the values getter writes nothing, before and after
// solves, so that arrays sized by the count are never overrun.
TEST(VxLsqSolve, GaussNewtonReportsNoHessianEntries) {
  VxContext v(2, -1, 3, 0);
  v.direct();
  VXCB *cb = nullptr;
  ASSERT_EQ(VX_add_lsq_eval_callback_one(v.ctx, 0, fullResidual, &cb), 0);
  const int r0[2] = {0, 0}, x01[2] = {0, 1};
  ASSERT_EQ(VX_set_cb_rsd_jac(v.ctx, cb, 2, r0, x01, fullJacobian), 0);
  const int r[3] = {1, 2, 2}, x[3] = {0, 0, 1};
  const double a[3] = {-1.0, 1.0, 1.0};
  ASSERT_EQ(VX_add_rsd_linear_struct(v.ctx, 3, r, x, a), 0);
  const double k[3] = {0.0, 1.0, -2.0};
  ASSERT_EQ(VX_add_rsd_constants_all(v.ctx, k), 0);
  for (int solve = 0; solve < 2; solve++) {
    SCOPED_TRACE(solve);
    ASSERT_EQ(VX_solve(v.ctx), 0) << v.take();
    EXPECT_EQ(v.ctx->opt.hessopt, VPR_HESSOPT_GAUSS_NEWTON);
    long long nnz = -1;
    ASSERT_EQ(VX_get_hessian_nnz(v.ctx, &nnz), 0);
    EXPECT_EQ(nnz, 0);
    int h1[4] = {-7, -7, -7, -7}, h2[4] = {-7, -7, -7, -7};
    double hv[4] = {-7, -7, -7, -7};
    EXPECT_EQ(VX_get_hessian_values(v.ctx, h1, h2, hv), 0);
    for (int i = 0; i < 4; i++) EXPECT_EQ(h1[i] + h2[i] + hv[i], -21.0);
  }
}

}  // namespace
