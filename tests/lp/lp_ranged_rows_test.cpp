// Two-sided constraints of a linear program reach Clp as one ranged row each (the row form
// carries them as two one-sided rows), and the answer read back through the two rows is the
// LP's: point, objective, multipliers with their signs, and a crossover basis that is optimal.
#include <string>
#include <vector>

#include "activeset/later_steps.h"
#include "api/classic_api.h"
#include "lp_fixture.h"
#include "test_support/nlp_problems.h"

namespace {

// min -2 x0 - x1 + 0.5 x2  s.t.  c0: 0 <= x0 + x1 <= 4,  c1: -1 <= x0 - x1 <= 2,
// c2: 5 <= x1 + x2 <= 8,  c3: -10 <= x0 + x2 <= 10,  0 <= x <= 10.
// Unique, non-degenerate vertex x = (3, 1, 4), f = -5: the upper sides of c0 and c1 and the lower
// side of c2 hold, c3 (value 7) and every bound are inactive. From grad f + J' lambda = 0:
// lambda = (1.75, 0.25, -0.5, 0) (upper side held: >= 0, lower side: <= 0), bounds 0.
nlp::Problem rangedLp() {
  nlp::Problem p;
  p.name = "ranged_lp";
  p.n = 3, p.m = 4, p.objType = VPR_OBJTYPE_LINEAR;
  p.xLo = {0, 0, 0}, p.xUp = {10, 10, 10};
  p.x0 = {0, 0, 0};
  p.cLo = {0, -1, 5, -10}, p.cUp = {4, 2, 8, 10};
  p.cType.assign(4, VPR_CONTYPE_LINEAR);
  p.jacCons = {0, 0, 1, 1, 2, 2, 3, 3};
  p.jacVars = {0, 1, 0, 1, 1, 2, 0, 2};
  p.fc = [](const double *x, double *f, double *c) {
    *f = -2 * x[0] - x[1] + 0.5 * x[2];
    c[0] = x[0] + x[1];
    c[1] = x[0] - x[1];
    c[2] = x[1] + x[2];
    c[3] = x[0] + x[2];
    return 0;
  };
  p.ga = [](const double *, double *g, double *J) {
    g[0] = -2, g[1] = -1, g[2] = 0.5;
    const double v[8] = {1, 1, 1, -1, 1, 1, 1, 1};
    std::copy(v, v + 8, J);
    return 0;
  };
  p.h = [](const double *, double, const double *, double *) { return 0; };
  p.fOpt = -5;
  return p;
}

const std::vector<double> kX = {3, 1, 4}, kLambda = {1.75, 0.25, -0.5, 0, 0, 0, 0};

// What the first Clp load of a solve saw, and the iterations of that LP.
struct FirstLoad {
  int clpRows = -1, layerRows = -1;
  int32_t iterations = -1;
  bool seen = false;
  static FirstLoad *&current() {
    static FirstLoad *f = nullptr;
    return f;
  }
  static VPR_context *&solving() {
    static VPR_context *c = nullptr;
    return c;
  }
  // A converged interior point's crossover skips its first LP; the hook makes it solve that LP
  // so that the load starts from the crossover basis.
  static int hook(VPR_context *ctx, SlqpStep step) {
    FirstLoad *f = current();
    ActiveSetData &as = ctx->ps.as;
    if (step == STEP_LPinitialize && ctx->ps.crossoverMode && ctx->ps.lp.numLPSolves == 0)
      as.lpSkip = 0;
    const bool first = step == STEP_LPsolve && !f->seen;
    const int rc = slqpBuiltStep(ctx, step);
    if (first && ctx->ps.lp.numLPSolves > 0) {
      f->seen = true;
      f->iterations = ctx->ps.lp.lpIters;
      f->layerRows = as.slqpNumRows;
      int cols = 0;
      lpClpShape(as.clpModel, &f->clpRows, &cols);
    }
    return rc;
  }
  FirstLoad() {
    current() = this;
    slqpStandInHook = hook;
  }
  ~FirstLoad() {
    slqpStandInHook = nullptr;
    current() = nullptr;
  }
};

}  // namespace

TEST(LpRangedRows, OneClpRowPerTwoSidedConstraint) {
  struct Case {
    const char *name;
    int algorithm, presolve;  // presolve carries each upper side as a constraint of its own
    int layerRows;            // one-sided rows of the row form
  } cases[] = {
      // Presolve drops the sides the bounds imply (0 of c0, -10 of c3): six rows.
      {"active, no presolve", 3, 0, 8},
      {"active, presolve", 3, 1, 6},
      {"crossover, no presolve", 1, 0, 8},
      {"crossover, presolve", 1, 1, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    nlp::Problem p = rangedLp();
    VPR_context *ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
    VPR_set_int_param_by_name(ctx, "outlev", 0);
    VPR_set_int_param_by_name(ctx, "algorithm", c.algorithm);
    VPR_set_int_param_by_name(ctx, "presolve", c.presolve);
    VPR_set_int_param_by_name(ctx, "par_numthreads", 1);
    if (c.algorithm == 1) VPR_set_int_param_by_name(ctx, "bar_maxcrossit", 5);
    ASSERT_EQ(nlp::defineClassic(ctx, p), 0);
    std::vector<double> x = p.x0, lambda(p.n + p.m, 0.0);
    double obj = 0;
    FirstLoad load;
    const int rc = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr,
                             nullptr, nullptr, &p);
    VPR_free(&ctx);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(load.seen);
    // One Clp row per constraint.
    EXPECT_EQ(load.layerRows, c.layerRows);
    EXPECT_EQ(load.clpRows, 4);
    EXPECT_NEAR(obj, -5.0, 1e-9);
    for (int j = 0; j < 3; j++) EXPECT_NEAR(x[j], kX[j], 1e-9) << j;
    for (int i = 0; i < 7; i++) EXPECT_NEAR(lambda[i], kLambda[i], 1e-8) << i;
    const nlp::Kkt k = nlp::kktResiduals(p, x.data(), lambda.data());
    EXPECT_LE(std::max({k.feas, k.stat, k.compl_, k.sign}), 1e-8);
    // The crossover basis (upper sides of c0 and c1, lower side of c2 nonbasic) is optimal as
    // Clp gets it: no simplex iteration.
    if (c.algorithm == 1) {
      EXPECT_EQ(load.iterations, 0);
    }
  }
}
