// Models with L2-norm constraints solved through VX_solve. The constraint
//   -t + ||(x1 - 1, x2 - 2)||_2 <= 0
// is carried by the interior-point method as a second-order cone; min t has its optimum t = 0 at
// (1, 2), and with the bound x1 >= 3 the nearest feasible point is (3, 2) with t = 2. The model's
// evaluators never compute the norm, so every set-up in which the constraint cannot be carried
// as a cone must be refused (-600, with the reason) instead of solving the problem without the
// norm (whose minimum of t would be unbounded or wrong).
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

struct NormModel {
  double x1 = 4, x2 = 6, t = 5;  // start (default: on the cone boundary, ||(3, 4)|| = 5)
  double lo1 = NAN;              // lower bound of x1 (NAN: none)
  int algorithm = 1;
  int hessopt = 1;
  int conic = -1;  // bar_conic_enable as the user sets it (-1: left at its default)
  const char *linsolver = "mklpardiso";
  double conLo = NAN;  // lower bound of the constraint (NAN: none)
};

struct Result {
  int rc = 0;
  double obj = NAN;
  std::vector<double> x = std::vector<double>(3, NAN);
  std::string out;
};

// Variables x1, x2, t; one constraint -t + ||(x1 - 1, x2 - 2)|| <= 0; objective t.
Result solve(const NormModel &s) {
  Result r;
  VPR_context *ctx = nullptr;
  EXPECT_EQ(VX_new(&ctx), 0);
  VX_set_puts_callback(ctx, collect, &r.out);
  VX_add_vars(ctx, 3, nullptr);
  if (!std::isnan(s.lo1)) VX_set_var_lobnd(ctx, 0, s.lo1);
  VX_add_cons(ctx, 1, nullptr);
  const int lv[1] = {2};
  const double lc[1] = {-1.0};
  EXPECT_EQ(VX_add_con_linear_struct_one(ctx, 1, 0, lv, lc), 0);
  const int coords[2] = {0, 1}, vars[2] = {0, 1};
  const double coefs[2] = {1.0, 1.0}, consts[2] = {-1.0, -2.0};
  EXPECT_EQ(VX_add_con_L2norm(ctx, 0, 2, 2, coords, vars, coefs, consts), 0);
  VX_set_con_upbnd(ctx, 0, 0.0);
  if (!std::isnan(s.conLo)) VX_set_con_lobnd(ctx, 0, s.conLo);
  const int ov[1] = {2};
  const double oc[1] = {1.0};
  VX_add_obj_linear_struct(ctx, 1, ov, oc);
  const double x0[3] = {s.x1, s.x2, s.t};
  VX_set_var_primal_init_values_all(ctx, x0);
  VX_set_int_param_by_name(ctx, "algorithm", s.algorithm);
  VX_set_int_param_by_name(ctx, "hessopt", s.hessopt);
  if (s.conic >= 0) VX_set_int_param_by_name(ctx, "bar_conic_enable", s.conic);
  VX_set_char_param_by_name(ctx, "linsolver", s.linsolver);
  VX_set_int_param_by_name(ctx, "outlev", 2);
  VX_set_int_param_by_name(ctx, "par_numthreads", 1);
  r.rc = VX_solve(ctx);
  std::vector<double> lambda(4);
  int status = 0;
  VX_get_solution(ctx, &status, &r.obj, r.x.data(), lambda.data());
  VX_free(&ctx);
  return r;
}

bool has(const std::string &out, const char *text) { return out.find(text) != std::string::npos; }

// The hand-derived optimum: (1, 2, 0) without the bound; with x1 >= 3 the objective t equals
// ||(x1 - 1, x2 - 2)|| at the optimum, least at (3, 2) with t = 2.
TEST(VxL2Solve, NormConstraintReachesTheHandDerivedOptimum) {
  struct Case {
    const char *name;
    double x1, x2, t, lo1;
    double wantX1, wantT;
  };
  const Case cases[] = {
      {"cone boundary start", 4, 6, 5, NAN, 1, 0},
      {"far outside start", 100, -50, -10, NAN, 1, 0},
      {"bound, boundary start", 4, 6, 5, 3, 3, 2},
      {"bound, far outside start", 100, -50, -10, 3, 3, 2},
  };
  // Both direct-step solves carry the cone: the sparse KKT matrix and the dense null-space step
  // of linsolver qr (whose reduced Hessian takes the cone block's curvature).
  for (const char *linsolver : {"mklpardiso", "qr"})
  for (const Case &c : cases) {
    SCOPED_TRACE(linsolver);
    NormModel s;
    s.x1 = c.x1;
    s.x2 = c.x2;
    s.t = c.t;
    s.lo1 = c.lo1;
    s.linsolver = linsolver;
    const Result r = solve(s);
    ASSERT_EQ(r.rc, 0) << c.name << "\n" << r.out;
    EXPECT_NEAR(r.x[2], c.wantT, 1e-6) << c.name;
    EXPECT_NEAR(r.obj, c.wantT, 1e-6) << c.name;
    EXPECT_NEAR(r.x[0], c.wantX1, 1e-5) << c.name;
    // x2 enters t only to second order when t > 0: it is pinned to about sqrt(tolerance).
    EXPECT_NEAR(r.x[1], 2.0, c.wantT > 0 ? 1e-3 : 1e-5) << c.name;
    EXPECT_LE(std::hypot(r.x[0] - 1, r.x[1] - 2), r.x[2] + 1e-6) << c.name;
    EXPECT_TRUE(has(r.out, "identified 1 second order cone constraint")) << c.name;
  }
}

// The option checks at solve start: cones on whatever the user chose, the CG, active-set and
// SQP algorithms replaced by the direct one (with the warning), and the problem then solved.
TEST(VxL2Solve, OptionChecksSwitchToTheConeSolver) {
  const char *warn =
      "WARNING: This model has L2 norm (e.g. conic) structure.\n"
      "         Switching to Interior/Direct algorithm.\n";
  struct Case {
    const char *name;
    int algorithm, conic;
    bool warns;
  };
  const Case cases[] = {
      {"cones off by the user", 1, 0, false},
      {"cg", 2, -1, true},
      {"active", 3, -1, true},
      {"sqp", 4, -1, true},
  };
  for (const Case &c : cases) {
    NormModel s;
    s.algorithm = c.algorithm;
    s.conic = c.conic;
    const Result r = solve(s);
    ASSERT_EQ(r.rc, 0) << c.name << "\n" << r.out;
    EXPECT_NEAR(r.x[2], 0.0, 1e-6) << c.name;
    EXPECT_NEAR(r.x[0], 1.0, 1e-5) << c.name;
    EXPECT_NEAR(r.x[1], 2.0, 1e-5) << c.name;
    EXPECT_EQ(has(r.out, warn), c.warns) << c.name << "\n" << r.out;
  }
}

// The reported constraint values are the constraints' values at the returned point, the norm
// included: min t s.t. c0 = -t + k + ||(x1, x2)|| <= k, c1 = x1 + x2 = 2 has its optimum at
// (1, 1, sqrt 2), where c0 = k (the constraint is active) and c1 = 2.
TEST(VxL2Solve, ReportedConstraintValueIncludesTheNorm) {
  for (const double k : {0.0, 0.5}) {
    SCOPED_TRACE(k);
    std::string out;
    VPR_context *ctx = nullptr;
    ASSERT_EQ(VX_new(&ctx), 0);
    VX_set_puts_callback(ctx, collect, &out);
    ASSERT_EQ(VX_add_vars(ctx, 3, nullptr), 0);
    ASSERT_EQ(VX_add_cons(ctx, 2, nullptr), 0);
    const int tv[1] = {2};
    const double minusOne[1] = {-1.0};
    ASSERT_EQ(VX_add_con_linear_struct_one(ctx, 1, 0, tv, minusOne), 0);
    if (k != 0.0) {
      ASSERT_EQ(VX_add_con_constant(ctx, 0, k), 0);
    }
    const int coords[2] = {0, 1}, vars[2] = {0, 1};
    const double ones[2] = {1.0, 1.0};
    ASSERT_EQ(VX_add_con_L2norm(ctx, 0, 2, 2, coords, vars, ones, nullptr), 0);
    ASSERT_EQ(VX_set_con_upbnd(ctx, 0, k), 0);
    ASSERT_EQ(VX_add_con_linear_struct_one(ctx, 2, 1, vars, ones), 0);
    ASSERT_EQ(VX_set_con_eqbnd(ctx, 1, 2.0), 0);
    ASSERT_EQ(VX_add_obj_linear_struct(ctx, 1, tv, ones), 0);
    const double x0[3] = {3.0, -1.0, 5.0};
    ASSERT_EQ(VX_set_var_primal_init_values_all(ctx, x0), 0);
    VX_set_int_param_by_name(ctx, "outlev", 0);
    VX_set_int_param_by_name(ctx, "par_numthreads", 1);
    VX_set_char_param_by_name(ctx, "linsolver", "mklpardiso");
    ASSERT_EQ(VX_solve(ctx), 0) << out;
    double x[3], obj = NAN;
    ASSERT_EQ(VX_get_solution(ctx, nullptr, &obj, x, nullptr), 0);
    // x1 - x2 enters t only to second order: it is pinned to about sqrt(tolerance).
    EXPECT_NEAR(x[0], 1.0, 1e-3);
    EXPECT_NEAR(x[1], 1.0, 1e-3);
    EXPECT_NEAR(x[2], std::sqrt(2.0), 1e-6);
    // The values at the returned point, computed here.
    const double want0 = -x[2] + k + std::hypot(x[0], x[1]), want1 = x[0] + x[1];
    EXPECT_NEAR(want0, k, 1e-6);
    double c[2] = {NAN, NAN}, one = NAN, classic[2] = {NAN, NAN};
    ASSERT_EQ(VX_get_con_values_all(ctx, c), 0);
    const int first = 0;
    ASSERT_EQ(VX_get_con_values(ctx, 1, &first, &one), 0);
    ASSERT_EQ(VPR_get_constraint_values(ctx, classic), 0);
    EXPECT_NEAR(c[0], want0, 1e-12);
    EXPECT_NEAR(c[1], want1, 1e-12);
    EXPECT_EQ(one, c[0]);
    EXPECT_EQ(classic[0], c[0]);
    EXPECT_EQ(classic[1], c[1]);
    // A second solve from the optimum reports the same values (the norm is added once).
    ASSERT_EQ(VX_solve(ctx), 0) << out;
    ASSERT_EQ(VX_get_solution(ctx, nullptr, &obj, x, nullptr), 0);
    ASSERT_EQ(VX_get_con_values_all(ctx, c), 0);
    EXPECT_NEAR(c[0], -x[2] + k + std::hypot(x[0], x[1]), 1e-12);
    VX_free(&ctx);
  }
}

// Every run that would carry the norm constraint as a plain linear constraint is refused with
// the reason (never "not available in this build": everything is built).
TEST(VxL2Solve, RunsWithoutTheConeAreRefusedWithTheReason) {
  struct Case {
    const char *name;
    NormModel s;
    const char *reason;   // the refusal's reason
    const char *warning;  // an option-check warning printed first, or nullptr
  };
  std::vector<Case> cases;
  {
    Case c{"quasi-Newton Hessian", NormModel{}, "exact Hessians (hessopt=1); hessopt=2 leaves",
           nullptr};
    c.s.hessopt = 2;
    cases.push_back(c);
  }
  {
    Case c{"Hessian-vector products become LBFGS", NormModel{},
           "exact Hessians (hessopt=1); hessopt=6 leaves",
           "WARNING: Option hessopt=5 not valid for model with L2 norm structure.\n"
           "         Changing hessopt to 6 (LBFGS).\n"};
    c.s.hessopt = 5;
    cases.push_back(c);
  }
  {
    Case c{"finite lower bound", NormModel{}, "An L2-norm constraint is not a second-order cone",
           nullptr};
    c.s.conLo = -10.0;
    cases.push_back(c);
  }
  for (const Case &c : cases) {
    const Result r = solve(c.s);
    EXPECT_EQ(r.rc, VPR_RC_INTERNAL_FAILURE) << c.name << "\n" << r.out;
    EXPECT_TRUE(has(r.out, c.reason)) << c.name << "\n" << r.out;
    EXPECT_FALSE(has(r.out, "not available in this build")) << c.name;
    if (c.warning) {
      EXPECT_TRUE(has(r.out, c.warning)) << c.name << "\n" << r.out;
    }
  }
}

}  // namespace
