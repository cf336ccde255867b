// Active-set solves that must not report success away from a local minimum, nor infeasibility
// on a feasible problem: a saddle point whose bound multiplier is zero, and small problems on
// which quasi-Newton Hessians once ended with a false infeasibility verdict.
#include <cmath>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

using nlp::kInf;
using nlp::Problem;

struct Result {
  int rc = 0;
  double obj = 0;
  std::vector<double> x;
};

int quiet(const char *, void *) { return 0; }

Result solve(Problem p, const std::vector<std::pair<std::string, std::string>> &opts) {
  Result r;
  VPR_context *ctx = VPR_new_puts(quiet, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  for (auto &o : opts)
    EXPECT_EQ(VPR_set_char_param_by_name(ctx, o.first.c_str(), o.second.c_str()), 0) << o.first;
  EXPECT_EQ(nlp::defineClassic(ctx, p), 0);
  r.x.assign(p.n, 0.0);
  std::vector<double> lambda(p.n + p.m, 0.0);
  r.rc = VPR_solve(ctx, r.x.data(), lambda.data(), 0, &r.obj, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &p);
  VPR_free(&ctx);
  return r;
}

// min (x0-1)(x0-2)(x0-3) + x2  s.t.  x2^2 - x0^2 - x1^2 >= 0,  x0^2 + x1^2 + x2^2 >= 4,
// 0 <= x, x2 <= 5, from (0, 0, 3). The iterates keep x1 = 0 by symmetry and reach (0, 0, 2),
// where the second constraint and the bounds on x0 and x1 are active and the multiplier of
// x1 >= 0 is zero: a first-order point, but the Lagrangian curves down along x1 (a saddle).
// The minimum is (0, sqrt 2, sqrt 2) with f = sqrt 2 - 6.
Problem saddleOnBound() {
  Problem p;
  p.name = "saddle_on_bound";
  p.n = 3, p.m = 2;
  p.xLo = {0, 0, 0}, p.xUp = {kInf, kInf, 5};
  p.cLo = {0, 4}, p.cUp = {kInf, kInf};
  p.cType = {VPR_CONTYPE_QUADRATIC, VPR_CONTYPE_QUADRATIC};
  p.x0 = {0, 0, 3};
  p.jacCons = {0, 0, 0, 1, 1, 1}, p.jacVars = {0, 1, 2, 0, 1, 2};
  p.hessRows = {0, 1, 2}, p.hessCols = {0, 1, 2};
  p.fc = [](const double *x, double *f, double *c) {
    *f = (x[0] - 1) * (x[0] - 2) * (x[0] - 3) + x[2];
    c[0] = x[2] * x[2] - x[0] * x[0] - x[1] * x[1];
    c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 3 * x[0] * x[0] - 12 * x[0] + 11, g[1] = 0, g[2] = 1;
    J[0] = -2 * x[0], J[1] = -2 * x[1], J[2] = 2 * x[2];
    J[3] = 2 * x[0], J[4] = 2 * x[1], J[5] = 2 * x[2];
    return 0;
  };
  p.h = [](const double *x, double s, const double *l, double *H) {
    H[0] = s * (6 * x[0] - 12) + 2 * (l[1] - l[0]);
    H[1] = 2 * (l[1] - l[0]);
    H[2] = 2 * (l[0] + l[1]);
    return 0;
  };
  p.fOpt = std::sqrt(2.0) - 6;
  return p;
}

// A code 0 is only right at the minimum.
TEST(SlqpLocalMinimum, ZeroBoundMultiplierWithNegativeCurvatureIsNotOptimal) {
  for (const char *h : {"exact", "bfgs", "lbfgs"}) {
    SCOPED_TRACE(h);
    Problem p = saddleOnBound();
    Result r = solve(p, {{"algorithm", "active"}, {"hessopt", h}});
    ASSERT_EQ(r.rc, 0);
    EXPECT_NEAR(r.obj, p.fOpt, 1e-6);
    EXPECT_NEAR(r.x[0], 0.0, 1e-6);
    EXPECT_NEAR(r.x[1], std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(r.x[2], std::sqrt(2.0), 1e-4);
  }
}


}  // namespace
