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

// ---- Warm re-solves of the merged LP on one model.

namespace {

using lp_test::ClpScene;
using lp_test::Lp;
using lp_test::Result;

// min -x - 0.5 y  s.t.  c0: 1 <= x + y <= 3,  c1: -1 <= x - y <= 1,  0 <= x, y <= 10, in the
// row form: rows 0, 1 of c0 (x + y >= 1, -x - y >= -3) and rows 2, 3 of c1. Optimum (2, 1),
// f = -2.5, with the upper sides of both constraints holding (row duals 0, 0.75, 0, 0.25).
Lp rangedRows() {
  return Lp({{1, 1}, {-1, -1}, {1, -1}, {-1, 1}}, {-1, -0.5}, {0, 0}, {10, 10},
            {1, -3, -1, -1});
}

// The scene's context as a linear program's solve sees it: two two-sided constraints, their
// rows side by side.
void markRanged(ClpScene &s) {
  VPR_context *ctx = s.ctx;
  ctx->ps.as.lpPenaltyMode = 0;
  ctx->tr.mInternal = 2;
  ctx->tr.numEqCons = 0;
  vpr_malloc_int(ctx, &ctx->tr.cBndTypeInternal, 2);
  vpr_malloc_int(ctx, &ctx->ps.as.rowConMap, 4);
  vpr_malloc_int(ctx, &ctx->ps.as.conRowMap, 2);
  const int32_t kinds[2] = {BND_BOTH, BND_BOTH}, rowCon[4] = {0, 0, 1, 1}, conRow[2] = {1, 3};
  std::copy(kinds, kinds + 2, ctx->tr.cBndTypeInternal);
  std::copy(rowCon, rowCon + 4, ctx->ps.as.rowConMap);
  std::copy(conRow, conRow + 2, ctx->ps.as.conRowMap);
}

}  // namespace

// Each update mode changes the merged model in place; every step must give what the same LP
// gives as four one-sided rows loaded in full on a fresh model: point, objective, the two rows'
// duals and codes.
TEST(LpRangedRows, WarmResolvesMatchOneSidedRows) {
  struct Step {
    const char *what;
    int mode;
    void (*change)(Lp &);
  } steps[] = {
      {"load", 0, [](Lp &) {}},
      {"upper side of c0 lowered: 2.5", 3, [](Lp &lp) { lp.rowLo[1] = -2.5; }},
      {"x at most 1.2", 1, [](Lp &lp) { lp.colUp[0] = 1.2; }},
      {"objective -x - 2 y: the lower side of c1 holds", 2, [](Lp &lp) { lp.obj = {-1, -2}; }},
      {"x0 coefficient of c1 doubled", 3,
       [](Lp &lp) { lp.setMatrix({{1, 1}, {-1, -1}, {2, -1}, {-2, 1}}); }},
  };
  ClpScene warm;
  markRanged(warm);
  Lp lp = rangedRows();
  for (const Step &st : steps) {
    SCOPED_TRACE(st.what);
    st.change(lp);
    Lp copy = lp;
    ClpScene cold;
    Result rw, rc;
    ASSERT_EQ(warm.solve(lp, st.mode, rw), 0);
    ASSERT_EQ(cold.solve(copy, 0, rc), 0);
    int clpRows = 0, clpCols = 0;
    lpClpShape(warm.ctx->ps.as.clpModel, &clpRows, &clpCols);
    EXPECT_EQ(clpRows, 2);
    lpClpShape(cold.ctx->ps.as.clpModel, &clpRows, &clpCols);
    EXPECT_EQ(clpRows, 4);
    ASSERT_EQ(rw.status, 0);
    ASSERT_EQ(rc.status, 0);
    EXPECT_TRUE(lp_test::close(rw.objective, rc.objective, 1e-12));
    for (int j = 0; j < lp.cols; j++) EXPECT_TRUE(lp_test::close(rw.x[j], rc.x[j], 1e-10)) << j;
    for (int i = 0; i < lp.rows; i++)
      EXPECT_TRUE(lp_test::close(rw.duals[i], rc.duals[i], 1e-10)) << i;
    EXPECT_EQ(rw.basis, rc.basis);
    if (st.mode == 0) {
      EXPECT_NEAR(rw.objective, -2.5, 1e-12);
      const double x[2] = {2, 1}, duals[4] = {0, 0.75, 0, 0.25};
      for (int j = 0; j < 2; j++) EXPECT_NEAR(rw.x[j], x[j], 1e-12) << j;
      for (int i = 0; i < 4; i++) EXPECT_NEAR(rw.duals[i], duals[i], 1e-12) << i;
    }
    if (st.mode == 2) {  // (0.75, 1.75): x - y = -1, the first row of c1 binds
      EXPECT_NEAR(rw.x[0], 0.75, 1e-12);
      EXPECT_NEAR(rw.x[1], 1.75, 1e-12);
      EXPECT_GT(rw.duals[2], 0.0);
      EXPECT_EQ(rw.duals[3], 0.0);
    }
  }
}
