// Linear programs solved by the active-set and SQP methods from start points far out along a
// free variable (up to the infinity value 1e20): the LP from such a point is built from
// constraint values rounded at its scale, and its row sides may lie beyond the range the LP
// back end takes as finite. The solve must still end optimal at the known solution, never
// infeasible or stalled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "vorpex.h"

namespace {

// A linear program min x[n-1] (the last variable, free) s.t. rows cLo <= A x <= cUp.
struct Lp {
  std::vector<double> lo, up;
  std::vector<double> cLo, cUp;
  std::vector<int> row, col;
  std::vector<double> val;
  std::vector<double> xOpt;  // the unique solution
  int n() const { return static_cast<int>(lo.size()); }
  int m() const { return static_cast<int>(cLo.size()); }
};

constexpr double kInf = 1e20;

// x0 in [0, 10], x1 and eta free; x0 + x1 <= 3.25, -2 x0 - x1 - eta <= 1. On the first row
// eta >= -4.25 - x0, so the optimum is x0 = 10, x1 = -6.75, eta = -14.25.
Lp twoRows() {
  Lp p;
  p.lo = {0, -kInf, -kInf};
  p.up = {10, kInf, kInf};
  p.cLo = {-kInf, -kInf};
  p.cUp = {3.25, 1};
  p.row = {0, 0, 1, 1, 1};
  p.col = {0, 1, 0, 1, 2};
  p.val = {1, 1, -2, -1, -1};
  p.xOpt = {10, -6.75, -14.25};
  return p;
}

// The same with x2 in [0, 1] and the equality x1 + x2 = 0: eta >= -7.5 + x1 with x1 in
// [-1, 0], so the optimum is x0 = 4.25, x1 = -1, x2 = 1, eta = -8.5.
Lp withEquality() {
  Lp p;
  p.lo = {0, -kInf, 0, -kInf};
  p.up = {10, kInf, 1, kInf};
  p.cLo = {-kInf, -kInf, 0};
  p.cUp = {3.25, 1, 0};
  p.row = {0, 0, 1, 1, 1, 2, 2};
  p.col = {0, 1, 0, 1, 3, 1, 2};
  p.val = {1, 1, -2, -1, -1, 1, 1};
  p.xOpt = {4.25, -1, 1, -8.5};
  return p;
}

int evaluate(const int req, const int n, const int m, const long long, const long long,
             const double *const x, const double *const, double *const obj, double *const c,
             double *const g, double *const jac, double *const, double *const, void *user) {
  const Lp &p = *static_cast<const Lp *>(user);
  if (req == VPR_EVALFC) {
    *obj = x[n - 1];
    std::fill(c, c + m, 0.0);
    for (size_t k = 0; k < p.val.size(); k++) c[p.row[k]] += p.val[k] * x[p.col[k]];
  } else if (req == VPR_EVALGA) {
    std::fill(g, g + n, 0.0);
    g[n - 1] = 1;
    std::copy(p.val.begin(), p.val.end(), jac);
  }
  return 0;
}

struct Result {
  int rc = 1;
  double obj = 0;
  std::vector<double> x;
};

Result solve(const Lp &p, const std::vector<double> &x0, int algorithm, int presolve) {
  Result r;
  std::vector<int> types(p.m(), VPR_CONTYPE_LINEAR);
  VPR_context *ctx = VPR_new();
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, algorithm);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_int_param(ctx, VPR_PARAM_PRESOLVE, presolve);
  EXPECT_EQ(VPR_init_problem64(ctx, p.n(), VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_LINEAR, p.lo.data(),
                               p.up.data(), p.m(), types.data(), p.cLo.data(), p.cUp.data(),
                               static_cast<long long>(p.val.size()), p.col.data(), p.row.data(),
                               0, nullptr, nullptr, x0.data(), nullptr),
            0);
  VPR_set_func_callback64(ctx, evaluate);
  VPR_set_grad_callback64(ctx, evaluate);
  VPR_set_hess_callback64(ctx, evaluate);  // never called for a linear program
  r.x.assign(p.n(), 0.0);
  std::vector<double> lambda(p.n() + p.m());
  r.rc = VPR_solve(ctx, r.x.data(), lambda.data(), 0, &r.obj, nullptr, nullptr, nullptr,
                   nullptr, nullptr, const_cast<Lp *>(&p));
  VPR_free(&ctx);
  return r;
}

TEST(SlqpFarStart, LinearProgramFromFarOutStartEndsOptimal) {
  struct Case {
    const char *what;
    Lp (*problem)();
    std::vector<double> x0;
  } cases[] = {
      {"x1 at the infinity value: the step rounds at 1e20", twoRows, {1, 1e20, 0}},
      {"x1 at 1e18: the step lands infeasible by rounding", twoRows, {1, 1e18, 0}},
      {"x1 at -1e18, a feasible start: the step lands infeasible", twoRows, {1, -1e18, 0}},
      {"x1 at -1e20: the row side lies beyond the back end's infinity", twoRows, {1, -1e20, 0}},
      {"x1 at -1e15: a side below -9.99e14 must not be raised", twoRows, {1, -1e15, 0}},
      {"a raised side would make the LP with the equality infeasible", withEquality,
       {1, -1e15, 0, 0}},
      {"the equality row's sides beyond the finite range", withEquality, {1, 1e20, 0, 0}},
  };
  // Presolve removes the equality and the row of eta; without it the LP holds every row.
  for (int presolve : {VPR_PRESOLVE_BASIC, VPR_PRESOLVE_NONE}) {
    for (int algorithm : {VPR_ALGORITHM_ACTIVE, VPR_ALGORITHM_SQP}) {
      for (const Case &c : cases) {
        const Lp p = c.problem();
        const Result r = solve(p, c.x0, algorithm, presolve);
        const std::string where = std::string(c.what) + ", algorithm " +
                                  std::to_string(algorithm) + ", presolve " +
                                  std::to_string(presolve);
        EXPECT_EQ(r.rc, 0) << where;
        const double fOpt = p.xOpt.back();
        EXPECT_NEAR(r.obj, fOpt, 1e-8 * std::fabs(fOpt)) << where;
        for (int j = 0; j < p.n(); j++)
          EXPECT_NEAR(r.x[j], p.xOpt[j], 1e-8) << where << ", x" << j;
      }
    }
  }
}

}  // namespace
