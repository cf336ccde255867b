// Second-order cone programs solved end to end through the model-building interface with the
// cones installed in the interior-point method: min t s.t. ||(x1 - 1, x2 - 2)|| <= t has the
// optimum t = 0 at x = (1, 2), from starts on the cone boundary, inside it and in the negative
// cone; a cone with an active constraint checks the optimum against a hand computation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vorpex.h"

namespace {

int collect(const char *s, void *u) {
  static_cast<std::string *>(u)->append(s);
  return 0;
}

struct Result {
  int rc;
  std::vector<double> x;
  std::string out;
};

// Variables x1, x2, y1, y2, t: y1^2 + y2^2 - t^2 <= 0 (a cone of dimension 3 with head t),
// y1 = x1 - 1, y2 = x2 - 2, t >= 0; objective t (plus w x1 when w != 0, with x1 >= lo1).
Result solveNormModel(double t0, double y10, double y20, int conic, double w = 0.0,
                      double lo1 = -VPR_INFBOUND) {
  Result r;
  VPR_context *ctx = nullptr;
  VX_new(&ctx);
  VX_set_puts_callback(ctx, collect, &r.out);
  VX_add_vars(ctx, 5, nullptr);
  for (int j = 0; j < 4; j++) VX_set_var_lobnd(ctx, j, -VPR_INFBOUND);
  VX_set_var_lobnd(ctx, 0, lo1);
  VX_set_var_lobnd(ctx, 4, 0.0);
  int c[3];
  VX_add_cons(ctx, 3, c);
  const int q[3] = {2, 3, 4};
  const double qv[3] = {1, 1, -1};
  VX_add_con_quadratic_struct_one(ctx, 3, 0, q, q, qv);
  VX_set_con_upbnd(ctx, 0, 0.0);
  const int l1[2] = {2, 0}, l2[2] = {3, 1};
  const double lv[2] = {1, -1};
  VX_add_con_linear_struct_one(ctx, 2, 1, l1, lv);
  VX_set_con_eqbnd(ctx, 1, -1.0);
  VX_add_con_linear_struct_one(ctx, 2, 2, l2, lv);
  VX_set_con_eqbnd(ctx, 2, -2.0);
  const int ov[2] = {4, 0};
  const double oc[2] = {1.0, w};
  VX_add_obj_linear_struct(ctx, w != 0.0 ? 2 : 1, ov, oc);
  const double x0[5] = {y10 + 1, y20 + 2, y10, y20, t0};
  VX_set_var_primal_init_values_all(ctx, x0);
  VX_set_int_param_by_name(ctx, "bar_conic_enable", conic);
  VX_set_int_param_by_name(ctx, "algorithm", 1);
  VX_set_char_param_by_name(ctx, "linsolver", "mklpardiso");
  VX_set_int_param_by_name(ctx, "outlev", 2);
  VX_set_int_param_by_name(ctx, "par_numthreads", 1);
  r.rc = VX_solve(ctx);
  r.x.assign(5, NAN);
  std::vector<double> lambda(8);
  int status;
  double obj;
  VX_get_solution(ctx, &status, &obj, r.x.data(), lambda.data());
  VX_free(&ctx);
  return r;
}

TEST(ConeSolve, NormAtTheConeVertexFromEveryKindOfStart) {
  struct Start {
    const char *name;
    double t, y1, y2;
  };
  const Start starts[] = {
      {"on the boundary", 5, 3, 4},
      {"inside", 7, 1, -1},
      {"negative cone", -5, 0, 0},
      {"outside, below the tail", 0.5, 3, -1},
  };
  for (const Start &s : starts) {
    const Result r = solveNormModel(s.t, s.y1, s.y2, 1);
    EXPECT_EQ(r.rc, 0) << s.name << "\n" << r.out;
    EXPECT_NEAR(r.x[4], 0.0, 1e-6) << s.name;
    EXPECT_NEAR(r.x[0], 1.0, 1e-6) << s.name;
    EXPECT_NEAR(r.x[1], 2.0, 1e-6) << s.name;
    // The cone constraint holds at the returned point.
    EXPECT_LE(std::hypot(r.x[0] - 1, r.x[1] - 2), r.x[4] + 1e-6) << s.name;
    // The cone run itself found the solution: no restart without cones.
    EXPECT_EQ(r.out.find("Restarting"), std::string::npos) << s.name;
    EXPECT_NE(r.out.find("identified 1 second order cone constraint"), std::string::npos);
  }
}

// min t - 0.6 x1 with x1 >= lo: the norm ||(x1 - 1, x2 - 2)|| <= t makes x2 = 2, t = |x1 - 1|,
// so for x1 > 1 the objective is x1 - 1 - 0.6 x1 = 0.4 x1 - 1: the optimum sits at x1 = 1
// (f = -0.6) when lo <= 1, and at x1 = lo with f = 0.4 lo - 1 when lo > 1.
TEST(ConeSolve, ActiveBoundMovesTheOptimumOffTheVertex) {
  const Result free = solveNormModel(5, 3, 4, 1, -0.6);
  ASSERT_EQ(free.rc, 0) << free.out;
  EXPECT_NEAR(free.x[4] - 0.6 * free.x[0], -0.6, 1e-6);
  EXPECT_NEAR(free.x[0], 1.0, 1e-5);
  const Result bound = solveNormModel(5, 3, 4, 1, -0.6, 3.0);
  ASSERT_EQ(bound.rc, 0) << bound.out;
  EXPECT_NEAR(bound.x[0], 3.0, 1e-6);
  EXPECT_NEAR(bound.x[4], 2.0, 1e-6);
  // x2 - 2 enters t only to second order: the objective fixes it to about the square root of
  // the tolerance.
  EXPECT_NEAR(bound.x[1], 2.0, 1e-3);
  EXPECT_LE(std::hypot(bound.x[0] - 1, bound.x[1] - 2), bound.x[4] + 1e-6);
  EXPECT_NEAR(bound.x[4] - 0.6 * bound.x[0], 0.4 * 3.0 - 1.0, 1e-6);
}

}  // namespace
