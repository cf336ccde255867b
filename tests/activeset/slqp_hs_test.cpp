// Active-set and SQP solves of small problems whose answers are known: quasi-Newton Hessians
// on problems without Jacobian entries, and the relative optimality error of a solve whose
// objective the solver scales.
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

// Rosenbrock's function from (-1.2, 1): unconstrained, or HS1 with the bound x1 >= -1.5.
// Neither has a Jacobian entry.
Problem rosenbrock(bool hs1) {
  Problem p = nlp::rosenbrock();
  if (hs1) p.name = "hs1", p.xLo = {-kInf, -1.5}, p.x0 = {-2, 1};
  return p;
}

// Quasi-Newton approximations must be updated on problems without Jacobian entries: without
// updates the method is steepest descent and is far from (1, 1) after 300 iterations.
TEST(SlqpQuasiNewton, UpdatesWithoutJacobianEntries) {
  for (bool hs1 : {false, true})
    for (const char *alg : {"active", "sqp"})
      for (const char *h : {"bfgs", "sr1", "lbfgs"}) {
        Problem p = rosenbrock(hs1);
        Solved r = solveQuiet(p, {{"algorithm", alg}, {"hessopt", h}, {"maxit", "300"}});
        SCOPED_TRACE(p.name + " " + alg + " " + h);
        EXPECT_EQ(r.rc, 0);
        EXPECT_NEAR(r.x[0], 1.0, 1e-4);
        EXPECT_NEAR(r.x[1], 1.0, 1e-4);
        EXPECT_NEAR(r.obj, 0.0, 1e-8);
      }
}

// The problem with its objective multiplied by k (derivatives included).
Problem scaledObjective(Problem p, double k) {
  auto fc = p.fc;
  auto ga = p.ga;
  auto h = p.h;
  p.fc = [fc, k](const double *x, double *f, double *c) {
    const int r = fc(x, f, c);
    *f *= k;
    return r;
  };
  p.ga = [ga, k, n = p.n](const double *x, double *g, double *J) {
    const int r = ga(x, g, J);
    for (int j = 0; j < n; j++) g[j] *= k;
    return r;
  };
  p.h = [h, k](const double *x, double s, const double *l, double *H) { return h(x, k * s, l, H); };
  p.fOpt *= k;
  return p;
}

// The relative optimality error is the absolute one over max(1, |grad f|_inf) of the caller's
// objective at the solution, also when the solver scales the objective internally.
TEST(SlqpStopTest, RelativeOptimalityErrorUsesTheCallersGradientScale) {
  for (const char *alg : {"active", "sqp"})
    for (const char *h : {"exact", "bfgs"}) {
      Problem p = scaledObjective(nlp::hs071(), 1e3);
      Solved r = solveQuiet(p, {{"algorithm", alg}, {"hessopt", h}, {"opttol", "1e-7"}});
      SCOPED_TRACE(std::string(alg) + " " + h);
      ASSERT_EQ(r.rc, 0);
      EXPECT_NEAR(r.obj, p.fOpt, 1e-6 * std::fabs(p.fOpt));
      std::vector<double> g(p.n), J(p.nnzJ());
      p.ga(r.x.data(), g.data(), J.data());
      double gmax = 1.0;
      for (double v : g) gmax = std::max(gmax, std::fabs(v));
      ASSERT_GT(gmax, 100.0);
      EXPECT_NEAR(r.relOpt * gmax, r.absOpt, 1e-3 * r.absOpt + 1e-300);
      // Code 0: the absolute error is below opttolabs or the relative one below opttol.
      EXPECT_TRUE(r.absOpt <= 1e-3 || r.relOpt <= 1e-7) << r.absOpt << " " << r.relOpt;
    }
}

// min -x0 s.t. x0 x1 <= 1, 0 <= x1 <= 1, x0 free: unbounded along x1 = 0. Both methods must
// end with the unbounded code once the objective reaches -objrange: the active-set method once
// stalled at x0 = 1e20, and SQP's QP steps, held only by the tiny regularisation of a flat
// direction, grew x0 by 1e8 per iteration and ended with code 0.
TEST(SlqpStopTest, UnboundedNonlinearProgram) {
  const std::pair<const char *, const char *> cases[] = {
      {"active", "exact"}, {"sqp", "exact"}, {"sqp", "bfgs"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second);
    Solved r = solveQuiet(nlp::unboundedNlp(), {{"algorithm", c.first}, {"hessopt", c.second}});
    EXPECT_EQ(r.rc, VPR_RC_UNBOUNDED_OBJECTIVE);
    EXPECT_LE(r.obj, -1e20);
  }
}

}  // namespace
