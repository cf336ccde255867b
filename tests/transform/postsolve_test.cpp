// Postsolve oracle: small problems whose internal optimum is known in closed form. The internal
// optimum (point and multipliers in the internal minimization convention) is carried back as
// the solve driver does it (untransform, postsolve); the application point and multipliers must
// then satisfy the application problem's stationarity and feasibility to 1e-12, with the
// multipliers the reductions imply. Also the start-point reset of row-defined variables.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "internal_builder.h"
#include "transform/error_measures.h"
#include "transform/postsolve.h"
#include "transform/transform_maps.h"

using test_transform::AppDef;
using test_transform::Plan;

namespace {

constexpr double INF = 1e20;

struct Oracle {
  VPR_context *ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
  // Objective and gradient of the application problem; rows are linear with the Jacobian values
  // given in storage order.
  std::function<double(const double *)> f;
  std::function<void(const double *, double *)> grad;
  std::vector<double> jacVals;
  ~Oracle() { VPR_free(&ctx); }

  void evaluate() {
    ProblemData &p = ctx->prob;
    p.obj = f(p.x);
    grad(p.x, p.objGrad);
    for (int i = 0; i < p.m; i++) p.c[i] = 0.0;
    for (long long k = 0; k < p.nnzJ; k++) {
      p.jac[k] = jacVals[(size_t)k];
      p.c[p.jacIndexCons[k]] += jacVals[(size_t)k] * p.x[p.jacIndexVars[k]];
    }
  }
  // The driver's end of a solve at the internal optimum (xI, lamI).
  void finish(const std::vector<double> &xI, const std::vector<double> &lamI) {
    TransformData &t = ctx->tr;
    auto setInternal = [&] {
      for (int j = 0; j < t.nInternal; j++) t.xInternal[j] = xI[(size_t)j];
      for (int i = 0; i < t.mInternal + t.nInternal; i++) t.lambdaInternal[i] = lamI[(size_t)i];
    };
    setInternal();
    ctx->ps.solveState = EVALFC;
    presolveUntransform(ctx);
    evaluate();
    presolveTransform(ctx);  // recomputes substituted variables at the final point
    setInternal();
    ctx->ps.solveState = SOLVE_STATE_FINISHED;
    presolveUntransform(ctx);
    evaluate();
    presolvePostProcess(ctx);
  }
  double dualError() {
    const ProblemData &p = ctx->prob;
    std::vector<double> r((size_t)p.n);
    return getDualFeas(ctx, p.n, p.m, p.nnzJ, p.jacIndexCons, p.jacIndexVars, p.jac, p.objGrad,
                       p.lambda, p.cBndType, r.data());
  }
  double feasError() {
    const ProblemData &p = ctx->prob;
    return getFeaserr(ctx, p.n, p.m, p.x, p.xLoBnds, p.xUpBnds, p.c, p.cLoBnds, p.cUpBnds,
                      nullptr, nullptr);
  }
};

AppDef linearRows(int n, int goal, std::vector<double> xLo, std::vector<double> xUp,
                  std::vector<double> cLo, std::vector<double> cUp, std::vector<int> cons,
                  std::vector<int> vars) {
  AppDef d;
  d.n = n, d.m = (int)cLo.size(), d.objGoal = goal;
  d.xLo = xLo, d.xUp = xUp, d.cLo = cLo, d.cUp = cUp;
  d.cTypes.assign(d.m, 1);
  d.jacCons = cons, d.jacVars = vars;
  d.x0.assign(n, 0.0);
  for (int j = 0; j < n; j++)
    d.x0[(size_t)j] = xLo[(size_t)j] > -INF ? xLo[(size_t)j] : 0.0;
  return d;
}

}  // namespace

// minimize x (maximize -x) subject to 2x >= 4 and x >= 1, x free: both singleton rows; the
// first set x's lower bound, the second was superseded. At x = 2 the bound multiplier moves to
// the first row.
TEST(Postsolve, SingletonRows) {
  for (int goal : {0, 1}) {
    SCOPED_TRACE(goal);
    Oracle o;
    test_transform::define(o.ctx, linearRows(1, goal, {-INF}, {INF}, {4, 1}, {INF, INF}, {0, 1},
                                             {0, 0}));
    const double s = goal ? -1.0 : 1.0;
    o.f = [s](const double *x) { return s * x[0]; };
    o.grad = [s](const double *, double *g) { g[0] = s; };
    o.jacVals = {2, 1};
    Plan pl;
    pl.varReason = {0}, pl.saved = {0}, pl.keptLo = {2}, pl.keptUp = {INF}, pl.conReason = {1, 1};
    test_transform::build(o.ctx, pl);
    TransformData &t = o.ctx->tr;
    t.numSingletonRows = 2;
    test_transform::fillInt(o.ctx, &t.singletonRowList, {0, 1});
    test_transform::fillInt(o.ctx, &t.singletonRowVar, {0, 0});
    test_transform::fillDouble(o.ctx, &t.singletonRowCoef, {2, 1});
    test_transform::fillInt(o.ctx, &t.lowerBndRow, {0});
    test_transform::fillInt(o.ctx, &t.upperBndRow, {-1});
    test_transform::fillDouble(o.ctx, &t.xLoAfterSingletons, {2});
    test_transform::fillDouble(o.ctx, &t.xUpAfterSingletons, {INF});
    // Internal: min x over x >= 2: x = 2, bound multiplier -1.
    o.finish({2.0}, {-1.0});
    const ProblemData &p = o.ctx->prob;
    EXPECT_EQ(p.x[0], 2.0);
    EXPECT_DOUBLE_EQ(p.lambda[0], -0.5 * s);
    EXPECT_EQ(p.lambda[1], 0.0);
    EXPECT_EQ(p.lambda[2], 0.0);
    EXPECT_LE(o.dualError(), 1e-12);
    EXPECT_LE(o.feasError(), 1e-12);
  }
}

// minimize 3z (maximize -3z) subject to z + x = 4, z free, x in [0, 1]: z is substituted
// through the row. Internal: min 3(4 - x), so x = 1 with upper-bound multiplier 3; z = 3, f = 9.
TEST(Postsolve, SubstitutedColumnSingleton) {
  for (int goal : {0, 1}) {
    SCOPED_TRACE(goal);
    Oracle o;
    test_transform::define(o.ctx, linearRows(2, goal, {-INF, 0}, {INF, 1}, {4}, {4}, {0, 0},
                                             {0, 1}));
    const double s = goal ? -1.0 : 1.0;
    o.f = [s](const double *x) { return s * 3 * x[0]; };
    o.grad = [s](const double *, double *g) { g[0] = s * 3, g[1] = 0; };
    o.jacVals = {1, 1};
    Plan pl;
    pl.varReason = {4, 0}, pl.saved = {0, 0}, pl.conReason = {6};
    pl.substRow = {0, -1}, pl.substCoef = {1, 0}, pl.substObjCoef = {3 * s, 0};
    test_transform::build(o.ctx, pl);
    o.finish({1.0}, {3.0});
    const ProblemData &p = o.ctx->prob;
    EXPECT_DOUBLE_EQ(p.x[0], 3.0);
    EXPECT_DOUBLE_EQ(p.x[1], 1.0);
    EXPECT_DOUBLE_EQ(p.obj, 9.0 * s);
    EXPECT_DOUBLE_EQ(p.lambda[0], -3.0 * s);
    EXPECT_DOUBLE_EQ(p.lambda[1 + 1], 3.0 * s);  // upper bound: >= 0 minimizing, <= 0 maximizing
    EXPECT_LE(o.dualError(), 1e-12);
    EXPECT_LE(o.feasError(), 1e-12);
  }
}

// minimize -x - 2y + (w - 1)^2 subject to x + y <= 2, x, y in [1, 5]: the row is forcing at its
// upper bound and fixes x = y = 1. The row takes max(0, -r/a) = 2, and x's bound multiplier the
// rest (-1, its lower bound).
TEST(Postsolve, ForcingRow) {
  Oracle o;
  test_transform::define(o.ctx, linearRows(3, 0, {1, 1, -INF}, {5, 5, INF}, {-INF}, {2}, {0, 0},
                                           {0, 1}));
  o.f = [](const double *x) { return -x[0] - 2 * x[1] + (x[2] - 1) * (x[2] - 1); };
  o.grad = [](const double *x, double *g) { g[0] = -1, g[1] = -2, g[2] = 2 * (x[2] - 1); };
  o.jacVals = {1, 1};
  Plan pl;
  pl.varReason = {3, 3, 0}, pl.saved = {1, 1, 0}, pl.conReason = {3};
  test_transform::build(o.ctx, pl);
  o.finish({1.0}, {0.0});
  const ProblemData &p = o.ctx->prob;
  EXPECT_DOUBLE_EQ(p.lambda[0], 2.0);
  EXPECT_DOUBLE_EQ(p.lambda[1 + 0], -1.0);
  EXPECT_DOUBLE_EQ(p.lambda[1 + 1], 0.0);
  EXPECT_LE(o.dualError(), 1e-12);
  EXPECT_LE(o.feasError(), 1e-12);
}

// z + x = 4 with z in [0, 3.5], x in [0, 1]: the doubleton step gives x the lower bound 0.5
// taken from z, frees z and substitutes it. Minimizing -3z puts x on that moved bound (its
// multiplier returns to z's upper bound); minimizing 3z puts x on its own upper bound.
TEST(Postsolve, DoubletonBoundTransfer) {
  struct Case {
    double g, xOpt, lamX, wantRow, wantZ, wantX;
  };
  for (const Case c : {Case{-3, 0.5, -3, 0, 3, 0}, Case{3, 1.0, 3, -3, 0, 3}}) {
    SCOPED_TRACE(c.g);
    Oracle o;
    test_transform::define(o.ctx, linearRows(2, 0, {0, 0}, {3.5, 1}, {4}, {4}, {0, 0}, {0, 1}));
    const double g = c.g;
    o.f = [g](const double *x) { return g * x[0]; };
    o.grad = [g](const double *, double *gr) { gr[0] = g, gr[1] = 0; };
    o.jacVals = {1, 1};
    Plan pl;
    pl.varReason = {4, 0}, pl.saved = {0, 0}, pl.conReason = {6};
    pl.keptLo = {0, 0.5}, pl.keptUp = {0, 1};
    pl.substRow = {0, -1}, pl.substCoef = {1, 0}, pl.substObjCoef = {g, 0};
    test_transform::build(o.ctx, pl);
    TransformData &t = o.ctx->tr;
    t.xLoSaved[0] = -INF, t.xUpSaved[0] = INF;  // z was freed
    t.numDoubletons = 1;
    test_transform::fillInt(o.ctx, &t.doubletonRow, {0});
    test_transform::fillInt(o.ctx, &t.doubletonSubstVar, {0});
    test_transform::fillInt(o.ctx, &t.doubletonOtherVar, {1});
    test_transform::fillInt(o.ctx, &t.doubletonBndFlags, {1});
    o.finish({c.xOpt}, {c.lamX});
    const ProblemData &p = o.ctx->prob;
    EXPECT_DOUBLE_EQ(p.x[0], 4 - c.xOpt);
    EXPECT_NEAR(p.lambda[0], c.wantRow, 1e-15);
    EXPECT_NEAR(p.lambda[1 + 0], c.wantZ, 1e-15);
    EXPECT_NEAR(p.lambda[1 + 1], c.wantX, 1e-15);
    EXPECT_LE(o.dualError(), 1e-12);
    EXPECT_LE(o.feasError(), 1e-12);
  }
}

// Only variables fixed by their own bounds were removed: each gets minus its residual, nothing
// else changes. min (x - 3)^2 + x y with y fixed at 2 and the row x + y >= 0 kept.
TEST(Postsolve, FixedByOwnBoundsOnly) {
  Oracle o;
  test_transform::define(o.ctx, linearRows(2, 0, {-INF, 2}, {INF, 2}, {0}, {INF}, {0, 0}, {0, 1}));
  o.f = [](const double *x) { return (x[0] - 3) * (x[0] - 3) + x[0] * x[1]; };
  o.grad = [](const double *x, double *g) { g[0] = 2 * (x[0] - 3) + x[1], g[1] = x[0]; };
  o.jacVals = {1, 1};
  Plan pl;
  pl.varReason = {0, 1}, pl.saved = {0, 2}, pl.conReason = {0};
  test_transform::build(o.ctx, pl);
  o.ctx->tr.hasSubstitutedVars = 0;
  o.finish({2.0}, {0.0, 0.0});  // internal: min (x-3)^2 + 2x, x = 2, row inactive
  const ProblemData &p = o.ctx->prob;
  EXPECT_DOUBLE_EQ(p.lambda[0], 0.0);
  EXPECT_DOUBLE_EQ(p.lambda[1 + 0], 0.0);
  EXPECT_DOUBLE_EQ(p.lambda[1 + 1], -2.0);
  EXPECT_LE(o.dualError(), 1e-12);
  EXPECT_LE(o.feasError(), 1e-12);
}

// Start-point reset. Mode 1: a marked complementarity doubleton s of the row
// s + y + 2 f = 5 (f fixed at 1) is recomputed with the row's stored coefficients:
// s = 5 - y - 2 f. Mode 0: a substituted variable is put back on its row's bound.
TEST(ResetSingletonVar, ComplementarityDoubletonUsesRowCoefficients) {
  struct Case {
    double lo, up, y, want;
    int counted;
  };
  const Case cases[] = {
      {0, 10, 1.0, 2.0, 1},      // 5 - 1 - 2 (coefficient 1 for f would give 3)
      {0, 10, 3.0, 1e-12, 1},    // t = 0 is kept a margin inside the lower bound
      {0, 1e-13, 3.0, 5e-14, 1}, // bounds closer than the margin: the midpoint
      {0, 10, 2.0, 1.0, 0},      // already consistent: not counted (x starts at 1)
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.y);
    VPR_context *ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
    test_transform::define(ctx, linearRows(3, 0, {c.lo, 0, 1}, {c.up, 10, 1}, {5}, {5},
                                           {0, 0, 0}, {0, 1, 2}));
    ctx->opt.presolve = 1;
    Plan pl;
    pl.varReason = {5, 0, 1}, pl.saved = {0, 0, 1}, pl.conReason = {7};
    pl.substRow = {0, -1, -1}, pl.substCoef = {1, 0, 0};
    test_transform::build(ctx, pl);
    TransformData &t = ctx->tr;
    // Row-wise values (the transform keeps them current): s, y, f with 1, 1, 2.
    t.substJacVal[0] = 1, t.substJacVal[1] = 1, t.substJacVal[2] = 2;
    ProblemData &p = ctx->prob;
    p.mpecSlackVar[0] = 1;
    p.x[0] = 1.0, p.x[1] = c.y, p.x[2] = 1.0;
    const int n = presolveResetSingletonVar(ctx, 1, 1, p.cLoBnds, p.cUpBnds, p.objGrad, p.c,
                                            &p.obj, p.x, 1e-12);
    EXPECT_EQ(n, c.counted);
    EXPECT_DOUBLE_EQ(p.x[0], c.want);
    VPR_free(&ctx);
  }
}

TEST(ResetSingletonVar, SubstitutedVariableBackOnItsRow) {
  VPR_context *ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
  // Row 0: 2 z + x <= 7 (upper bound only), z substituted with objective coefficient 3.
  test_transform::define(ctx, linearRows(2, 0, {-INF, 0}, {INF, 5}, {-INF}, {7}, {0, 0}, {0, 1}));
  ctx->opt.presolve = 1;
  Plan pl;
  pl.varReason = {4, 0}, pl.saved = {0, 0}, pl.conReason = {6};
  pl.substRow = {0, -1}, pl.substCoef = {2, 0}, pl.substObjCoef = {3, 0};
  test_transform::build(ctx, pl);
  ProblemData &p = ctx->prob;
  p.x[0] = 0.0, p.x[1] = 1.0, p.c[0] = 1.0, p.obj = 10.0;
  EXPECT_EQ(presolveResetSingletonVar(ctx, 0, 0, p.cLoBnds, p.cUpBnds, p.objGrad, p.c, &p.obj,
                                      p.x, 1e-12),
            1);
  EXPECT_DOUBLE_EQ(p.x[0], 3.0);
  EXPECT_DOUBLE_EQ(p.c[0], 7.0);
  EXPECT_DOUBLE_EQ(p.obj, 19.0);
  EXPECT_EQ(presolveResetSingletonVar(ctx, 0, 0, p.cLoBnds, p.cUpBnds, p.objGrad, p.c, &p.obj,
                                      p.x, 1e-12),
            0);
  ctx->opt.presolve = 0;  // without presolve (and pairs) nothing is reset
  p.x[0] = 0.0;
  EXPECT_EQ(presolveResetSingletonVar(ctx, 0, 0, p.cLoBnds, p.cUpBnds, p.objGrad, p.c, &p.obj,
                                      p.x, 1e-12),
            0);
  VPR_free(&ctx);
}
