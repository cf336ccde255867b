// Active-set solves that must not report success away from a local minimum, nor infeasibility
// on a feasible problem: a saddle point whose bound multiplier is zero, and small problems on
// which quasi-Newton Hessians once ended with a false infeasibility verdict.
#include <cmath>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_support/nlp_problems.h"
#include "test_support/solve_quiet.h"
#include "vorpex.h"

namespace {

using nlp::kInf;
using nlp::Problem;

using nlp::Solved;
using nlp::solveQuiet;

// A code 0 is only right at the minimum.
TEST(SlqpLocalMinimum, ZeroBoundMultiplierWithNegativeCurvatureIsNotOptimal) {
  for (const char *h : {"exact", "bfgs", "lbfgs"}) {
    SCOPED_TRACE(h);
    Problem p = nlp::hs33();
    Solved r = solveQuiet(p, {{"algorithm", "active"}, {"hessopt", h}});
    ASSERT_EQ(r.rc, 0);
    EXPECT_NEAR(r.obj, p.fOpt, 1e-6);
    EXPECT_NEAR(r.x[0], 0.0, 1e-6);
    EXPECT_NEAR(r.x[1], std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(r.x[2], std::sqrt(2.0), 1e-4);
  }
}

// min sum_i (b_i - x0 - (0.49 - x0) exp(-x1 (a_i - 8)))^2  s.t.  0.49 x1 - x0 x1 >= 0.09,
// x0 >= 0.4, x1 >= -4, from (0.42, 5): a feasible start, f* = 0.02845966972.
Problem expDecayFit() {
  static const double a[44] = {8,  8,  10, 10, 10, 10, 12, 12, 12, 12, 14, 14, 14, 16, 16,
                               16, 18, 18, 20, 20, 20, 22, 22, 22, 24, 24, 24, 26, 26, 26,
                               28, 28, 30, 30, 30, 32, 32, 34, 36, 36, 38, 38, 40, 42};
  static const double b[44] = {.49, .49, .48, .47, .48, .47, .46, .46, .45, .43, .45,
                               .43, .43, .44, .43, .43, .46, .45, .42, .42, .43, .41,
                               .41, .40, .42, .40, .40, .41, .40, .41, .41, .40, .40,
                               .40, .38, .41, .40, .40, .41, .38, .40, .40, .39, .39};
  Problem p;
  p.name = "exp_decay_fit";
  p.n = 2, p.m = 1;
  p.xLo = {0.4, -4}, p.xUp = {kInf, kInf};
  p.cLo = {0.09}, p.cUp = {kInf};
  p.cType = {VPR_CONTYPE_QUADRATIC};
  p.x0 = {0.42, 5};
  p.jacCons = {0, 0}, p.jacVars = {0, 1};
  p.fc = [](const double *x, double *f, double *c) {
    *f = 0;
    for (int i = 0; i < 44; i++) {
      const double r = b[i] - x[0] - (0.49 - x[0]) * std::exp(-x[1] * (a[i] - 8));
      *f += r * r;
    }
    c[0] = 0.49 * x[1] - x[0] * x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = g[1] = 0;
    for (int i = 0; i < 44; i++) {
      const double e = std::exp(-x[1] * (a[i] - 8));
      const double r = b[i] - x[0] - (0.49 - x[0]) * e;
      g[0] += 2 * r * (e - 1);
      g[1] += 2 * r * (0.49 - x[0]) * (a[i] - 8) * e;
    }
    J[0] = -x[1], J[1] = 0.49 - x[0];
    return 0;
  };
  p.fOpt = 0.02845966972;
  return p;
}

// min (x0 - 2)^2 + x1^2  s.t.  (1 - x0)^3 - x1 >= 0,  x >= 0, from (-2, -2): the minimum
// (1, 0) sits on a cusp of the feasible set, where the constraint gradients are dependent.
Problem cuspMinimum() {
  Problem p;
  p.name = "cusp_minimum";
  p.n = 2, p.m = 1;
  p.xLo = {0, 0}, p.xUp = {kInf, kInf};
  p.cLo = {0}, p.cUp = {kInf};
  p.cType = {VPR_CONTYPE_GENERAL};
  p.x0 = {-2, -2};
  p.jacCons = {0, 0}, p.jacVars = {0, 1};
  p.fc = [](const double *x, double *f, double *c) {
    *f = (x[0] - 2) * (x[0] - 2) + x[1] * x[1];
    c[0] = std::pow(1 - x[0], 3) - x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 2 * (x[0] - 2), g[1] = 2 * x[1];
    J[0] = -3 * (1 - x[0]) * (1 - x[0]), J[1] = -1;
    return 0;
  };
  p.fOpt = 1;
  return p;
}

// Feasible problems solved with quasi-Newton Hessians must not end with an infeasibility
// verdict; a code 0 must come with the minimum.
TEST(SlqpLocalMinimum, FeasibleProblemsAreNotDeclaredInfeasible) {
  struct Case {
    Problem (*make)();
    const char *hess;
    double objTol;
  } cases[] = {{expDecayFit, "bfgs", 1e-6},
               {expDecayFit, "lbfgs", 1e-6},
               {cuspMinimum, "lbfgs", 1e-3}};
  for (const Case &c : cases) {
    Problem p = c.make();
    SCOPED_TRACE(p.name + " " + c.hess);
    Solved r = solveQuiet(p, {{"algorithm", "active"}, {"hessopt", c.hess}});
    EXPECT_FALSE(r.rc <= VPR_RC_INFEASIBLE_STATIONARY && r.rc > -300) << "code " << r.rc;
    if (r.rc == 0) {
      EXPECT_NEAR(r.obj, p.fOpt, c.objTol);
    }
  }
}

// min (x0 + 3 x1 + x2)^2 + 4 (x0 - x1)^2  s.t.  6 x1 + 4 x2 - x0^3 >= 3,  x0 + x1 + x2 = 1,
// x >= 0, from (0.1, 0.7, 0.2): the minimum (0, 0, 1), f = 1, has x0 and x1 on their bounds.
// Probing those bounds finds nothing better, and the solve must end there with code 0 (the
// probes' evaluations once left the solve running until its time limit).
Problem boundsAtMinimum() {
  Problem p;
  p.name = "bounds_at_minimum";
  p.n = 3, p.m = 2;
  p.xLo = {0, 0, 0}, p.xUp = {kInf, kInf, kInf};
  p.cLo = {3, -1}, p.cUp = {kInf, -1};
  p.cType = {VPR_CONTYPE_GENERAL, VPR_CONTYPE_LINEAR};
  p.x0 = {0.1, 0.7, 0.2};
  p.jacCons = {0, 0, 0, 1, 1, 1}, p.jacVars = {0, 1, 2, 0, 1, 2};
  p.fc = [](const double *x, double *f, double *c) {
    const double s = x[0] + 3 * x[1] + x[2];
    *f = s * s + 4 * (x[0] - x[1]) * (x[0] - x[1]);
    c[0] = 6 * x[1] + 4 * x[2] - x[0] * x[0] * x[0];
    c[1] = -x[0] - x[1] - x[2];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    const double s = x[0] + 3 * x[1] + x[2];
    g[0] = 2 * s + 8 * (x[0] - x[1]), g[1] = 6 * s - 8 * (x[0] - x[1]), g[2] = 2 * s;
    J[0] = -3 * x[0] * x[0], J[1] = 6, J[2] = 4, J[3] = -1, J[4] = -1, J[5] = -1;
    return 0;
  };
  p.fOpt = 1;
  return p;
}

TEST(SlqpLocalMinimum, MinimumWithBoundsEndsTheSolve) {
  for (const char *h : {"bfgs", "lbfgs"}) {
    SCOPED_TRACE(h);
    Problem p = boundsAtMinimum();
    Solved r = solveQuiet(p, {{"algorithm", "active"}, {"hessopt", h}, {"maxtime_real", "10"}});
    EXPECT_EQ(r.rc, 0);
    EXPECT_NEAR(r.obj, p.fOpt, 1e-6);
    EXPECT_NEAR(r.x[2], 1.0, 1e-6);
  }
}

}  // namespace
