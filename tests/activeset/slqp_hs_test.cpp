// Active-set and SQP solves of small problems whose answers are known: quasi-Newton Hessians
// on problems without Jacobian entries, and the relative optimality error of a solve whose
// objective the solver scales.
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
  std::vector<double> x, lambda;
  double relOpt = 0, absOpt = 0;
  int iters = 0;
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
  r.lambda.assign(p.n + p.m, 0.0);
  r.rc = VPR_solve(ctx, r.x.data(), r.lambda.data(), 0, &r.obj, nullptr, nullptr, nullptr,
                   nullptr, nullptr, &p);
  r.relOpt = VPR_get_rel_opt_error(ctx);
  r.absOpt = VPR_get_abs_opt_error(ctx);
  r.iters = VPR_get_number_iters(ctx);
  VPR_free(&ctx);
  return r;
}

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
        Result r = solve(p, {{"algorithm", alg}, {"hessopt", h}, {"maxit", "300"}});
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
      Result r = solve(p, {{"algorithm", alg}, {"hessopt", h}, {"opttol", "1e-7"}});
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

// min -x0 s.t. x0 x1 <= 1, 0 <= x1 <= 1, x0 free: unbounded along x1 = 0. The active-set
// method must end with the unbounded code once the objective reaches -objrange, not with a
// stall at x0 = 1e20.
TEST(SlqpStopTest, UnboundedNonlinearProgram) {
  Problem p;
  p.name = "unbounded_nlp";
  p.n = 2, p.m = 1;
  p.xLo = {-kInf, 0}, p.xUp = {kInf, 1};
  p.cLo = {-kInf}, p.cUp = {1}, p.cType = {VPR_CONTYPE_QUADRATIC};
  p.x0 = {0, 0.5};
  p.jacCons = {0, 0}, p.jacVars = {0, 1};
  p.hessRows = {0}, p.hessCols = {1};
  p.fc = [](const double *x, double *f, double *c) {
    *f = -x[0];
    c[0] = x[0] * x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = -1, g[1] = 0, J[0] = x[1], J[1] = x[0];
    return 0;
  };
  p.h = [](const double *, double, const double *l, double *H) {
    H[0] = l[0];
    return 0;
  };
  Result r = solve(p, {{"algorithm", "active"}});
  EXPECT_EQ(r.rc, VPR_RC_UNBOUNDED_OBJECTIVE);
  EXPECT_LE(r.obj, -1e20);
}

}  // namespace
