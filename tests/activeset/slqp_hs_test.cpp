// Active-set and SQP solves of small problems whose answers are known: quasi-Newton Hessians
// on problems without Jacobian entries.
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

}  // namespace
