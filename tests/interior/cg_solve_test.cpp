// Whole solves through the CG step: the direct algorithm surviving a refused Newton step through
// the CG fallback, and the preconditioner cutting the CG iterations of a bound-heavy problem
// without changing its solution.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

int silent(const char *, void *) { return 0; }

struct Outcome {
  int rc;
  double obj;
  int cgIters;
  std::vector<double> x;
};

Outcome solve(nlp::Problem &p, const char *algorithm, const char *linsolver, int precond) {
  VPR_context *ctx = VPR_new_puts(silent, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_char_param_by_name(ctx, "algorithm", algorithm);
  VPR_set_char_param_by_name(ctx, "linsolver", linsolver);
  VPR_set_char_param_by_name(ctx, "cg_precond", precond ? "1" : "0");
  Outcome o{};
  o.x.assign(p.n, 0.0);
  std::vector<double> lambda(p.m + p.n);
  EXPECT_EQ(nlp::defineClassic(ctx, p), 0);
  o.rc = VPR_solve(ctx, o.x.data(), lambda.data(), 0, &o.obj, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &p);
  o.cgIters = VPR_get_number_cg_iters(ctx);
  VPR_free(&ctx);
  return o;
}

TEST(CgSolve, DirectAlgorithmFallsBackOnNegativeCurvature) {
  // min -x0^2 + x1^2 on [-1, 1]^2 from (0.1, 0.5): with PARDISO the KKT matrix has the wrong
  // inertia, the direct step is refused and a CG step leaves the saddle; the minimum is at a
  // corner, x = (+-1, 0). (The null-space solve of linsolver qr corrects the reduced Hessian
  // itself and needs no fallback here; it must reach the same point.)
  for (const char *ls : {"mklpardiso", "qr"}) {
    SCOPED_TRACE(ls);
    nlp::Problem p = nlp::saddle();
    Outcome o = solve(p, "direct", ls, 0);
    EXPECT_EQ(o.rc, 0);
    EXPECT_NEAR(o.obj, -1.0, 1e-5);
    EXPECT_NEAR(std::fabs(o.x[0]), 1.0, 1e-5);
    EXPECT_NEAR(o.x[1], 0.0, 1e-3);
    if (std::string(ls) == "mklpardiso") {
      EXPECT_GT(o.cgIters, 0) << "no CG step was taken";
    }
  }
}

TEST(CgSolve, PreconditionerCutsTheIterationsOfABoundHeavyProblem) {
  // Sparse convex QP with x >= 0 and n - 2 three-term inequalities: both runs reach the same
  // optimum (convex, so unique), the preconditioned one with far fewer CG iterations.
  nlp::Problem p = nlp::sparseQp(300);
  Outcome plain = solve(p, "cg", "mklpardiso", 0);
  Outcome pre = solve(p, "cg", "mklpardiso", 1);
  ASSERT_EQ(plain.rc, 0);
  ASSERT_EQ(pre.rc, 0);
  Outcome direct = solve(p, "direct", "mklpardiso", 0);
  ASSERT_EQ(direct.rc, 0);
  EXPECT_NEAR(pre.obj, direct.obj, 1e-6 * std::max(1.0, std::fabs(direct.obj)));
  EXPECT_NEAR(plain.obj, direct.obj, 1e-6 * std::max(1.0, std::fabs(direct.obj)));
  EXPECT_LT(5 * pre.cgIters, plain.cgIters)
      << "preconditioned " << pre.cgIters << ", plain " << plain.cgIters;
}

}  // namespace
