// Maps between the application and the internal problem on a small problem with every kind of
// presolve record (a variable fixed by its bounds, one fixed by deduction, a substituted free
// column singleton with its row, a removed singleton row, a split range row), minimizing and
// maximizing, with and without scaling and variable factors and centres:
//   - untransform(transform(x)) = x and transform(untransform(x_internal)) = x_internal;
//   - internal gradient, Jacobian and Hessian equal finite differences of the internal
//     functions evaluated through the maps;
//   - multipliers map back with the stated signs;
//   - the scaling examples and a badly scaled problem.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "internal_builder.h"
#include "transform/scaling.h"
#include "transform/transform_maps.h"

using test_transform::AppDef;
using test_transform::Plan;

namespace {

constexpr double INF = 1e20;

// n = 6, m = 5:
//   f  = 100 (x0-1)^2 + x0 x1 + exp(0.1 x4) + 3 x3 + 2 x1^2 + x2 x0
//   c0 = x0^2 + x1 x4 + x2            in [-1, 5]   (range, split)
//   c1 = x0 + 2 x3 - x4               >= 1         (linear; x3 substituted through it)
//   c2 = 1000 sin(x1) + x0 x2         <= 2
//   c3 = x5                           >= 0.5       (singleton row, removed)
//   c4 = x0 + x1 + x4 + x5            = 3
// x2 fixed at 1.5 by its bounds, x5 fixed at 0.5 by deduction.
AppDef sixBySix(int goal) {
  AppDef d;
  d.n = 6, d.m = 5, d.objGoal = goal;
  d.xLo = {-10, -10, 1.5, -INF, 1, 0};
  d.xUp = {10, 10, 1.5, INF, 9, 2};
  d.cLo = {-1, 1, -INF, 0.5, 3};
  d.cUp = {5, INF, 2, INF, 3};
  d.cTypes = {0, 1, 0, 1, 1};
  d.x0 = {0.7, -0.3, 1.5, 0.2, 4.0, 0.5};
  // Storage order deliberately not grouped by row.
  d.jacCons = {2, 0, 4, 1, 0, 3, 2, 4, 0, 1, 4, 0, 1, 2, 4};
  d.jacVars = {1, 0, 0, 0, 1, 5, 0, 1, 4, 3, 4, 2, 4, 2, 5};
  d.hessRows = {1, 0, 0, 4, 0, 1, 2};
  d.hessCols = {4, 0, 1, 4, 2, 1, 2};
  return d;
}

Plan sixBySixPlan() {
  Plan pl;
  pl.varReason = {0, 0, 1, 4, 0, 2};
  pl.saved = {0, 0, 1.5, 0, 0, 0.5};
  pl.conReason = {0, 6, 0, 1, 0};
  pl.split = {1, 0, 0, 0, 0};
  pl.substRow = {-1, -1, -1, 1, -1, -1};
  pl.substCoef = {0, 0, 0, 2, 0, 0};
  pl.substObjCoef = {0, 0, 0, 3, 0, 0};
  return pl;
}

// Evaluates everything of the application problem at p.x into the application arrays; the
// Hessian of the Lagrangian uses p.lambda (objective factor 0 for the _NO_F requests).
void evaluate(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  const double *x = p.x;
  p.obj = 100 * (x[0] - 1) * (x[0] - 1) + x[0] * x[1] + std::exp(0.1 * x[4]) + 3 * x[3] +
          2 * x[1] * x[1] + x[2] * x[0];
  const double g[] = {200 * (x[0] - 1) + x[1] + x[2], x[0] + 4 * x[1], x[0], 3,
                      0.1 * std::exp(0.1 * x[4]), 0};
  for (int j = 0; j < 6; j++) p.objGrad[j] = g[j];
  p.c[0] = x[0] * x[0] + x[1] * x[4] + x[2];
  p.c[1] = x[0] + 2 * x[3] - x[4];
  p.c[2] = 1000 * std::sin(x[1]) + x[0] * x[2];
  p.c[3] = x[5];
  p.c[4] = x[0] + x[1] + x[4] + x[5];
  for (long long k = 0; k < p.nnzJ; k++) {
    const int r = p.jacIndexCons[k], j = p.jacIndexVars[k];
    double v = 0;
    switch (r) {
      case 0: v = j == 0 ? 2 * x[0] : j == 1 ? x[4] : j == 4 ? x[1] : 1.0; break;
      case 1: v = j == 0 ? 1.0 : j == 3 ? 2.0 : -1.0; break;
      case 2: v = j == 1 ? 1000 * std::cos(x[1]) : j == 0 ? x[2] : x[0]; break;
      default: v = 1.0; break;
    }
    p.jac[k] = v;
  }
  const int s = ctx->ps.solveState;
  const double sf = (s == EVALH_NO_F || s == EVALHV_NO_F) ? 0.0 : 1.0;
  const double *l = p.lambda;
  for (long long k = 0; k < p.nnzH; k++) {
    const int r = p.hessIndexRows[k], c = p.hessIndexCols[k];
    double v = 0;
    if (r == 0 && c == 0) v = sf * 200 + 2 * l[0];
    if (r == 0 && c == 1) v = sf * 1;
    if (r == 0 && c == 2) v = sf * 1 + l[2];
    if (r == 1 && c == 1) v = sf * 4 - 1000 * std::sin(x[1]) * l[2];
    if (r == 1 && c == 4) v = l[0];
    if (r == 4 && c == 4) v = sf * 0.01 * std::exp(0.1 * x[4]);
    p.hess[k] = v;
  }
  // A product request: hessVector := H hessVector with the same (symmetric) Hessian.
  if (s == EVALHV || s == EVALHV_NO_F) {
    std::vector<double> y(6, 0.0);
    for (long long k = 0; k < p.nnzH; k++) {
      const int r = p.hessIndexRows[k], c = p.hessIndexCols[k];
      y[(size_t)r] += p.hess[k] * p.hessVector[c];
      if (r != c) y[(size_t)c] += p.hess[k] * p.hessVector[r];
    }
    for (int j = 0; j < 6; j++) p.hessVector[j] = y[(size_t)j];
  }
}

struct Setting {
  const char *name;
  int goal, scale;
  bool varScaling;
};

class Maps : public testing::TestWithParam<Setting> {
 protected:
  void SetUp() override {
    ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
    const Setting s = GetParam();
    test_transform::define(ctx, sixBySix(s.goal));
    ctx->opt.scale = s.scale;
    ctx->opt.hessopt = 1;
    if (s.varScaling) {
      const double f[] = {1, 0.5, 1, 1, 2, 1}, c[] = {0, 0.1, 0, 0, 5, 0};
      ASSERT_EQ(VPR_set_var_scalings(ctx, f, c), 0);
    }
    test_transform::build(ctx, sixBySixPlan());
    // The first transform at the start point chooses the factors.
    evaluate(ctx);
    ctx->ps.solveState = SOLVE_STATE_RUNNING;
    presolveTransform(ctx);
  }
  void TearDown() override { VPR_free(&ctx); }

  // One evaluation pair at the internal point xI (and internal multipliers lamI when given).
  void evalAt(const std::vector<double> &xI, int request, const std::vector<double> *lamI) {
    TransformData &t = ctx->tr;
    for (int j = 0; j < t.nInternal; j++) t.xInternal[j] = xI[(size_t)j];
    if (lamI)
      for (int i = 0; i < t.mInternal + t.nInternal; i++) t.lambdaInternal[i] = (*lamI)[(size_t)i];
    ctx->ps.solveState = request;
    presolveUntransform(ctx);
    evaluate(ctx);
    presolveTransform(ctx);
  }
  std::vector<double> internalX() const {
    return std::vector<double>(ctx->tr.xInternal, ctx->tr.xInternal + ctx->tr.nInternal);
  }

  VPR_context *ctx = nullptr;
};

}  // namespace

TEST_P(Maps, SizesAndLayout) {
  const TransformData &t = ctx->tr;
  EXPECT_EQ(t.nInternal, 3);
  EXPECT_EQ(t.mInternal, 4);
  // The duplicate of c0 repeats its value (in its own scale) and its Jacobian entries.
  const double s0 = ctx->opt.scale ? t.scaleFactors[0] : 1.0;
  const double s3 = ctx->opt.scale ? t.scaleFactors[3] : 1.0;
  EXPECT_DOUBLE_EQ(t.cInternal[3] / s3, t.cInternal[0] / s0);
  EXPECT_EQ(t.nnzJInternal - t.splitJacStart, 3);  // c0 has three kept entries
}

TEST_P(Maps, RoundTrips) {
  ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  // Internal -> application -> internal is the identity on the point.
  const std::vector<double> xI = {0.9, 0.4, -0.6};
  evalAt(xI, EVALFC, nullptr);
  for (int j = 0; j < 3; j++) EXPECT_NEAR(t.xInternal[j], xI[(size_t)j], 1e-14);
  // Application -> internal -> application: kept variables unchanged, removed ones at their
  // saved values, the substituted one on its row's lower bound.
  const double xApp[] = {1.1, -0.2, 7.0, 9.0, 3.5, 0.9};
  for (int j = 0; j < 6; j++) p.x[j] = xApp[j];
  ctx->ps.solveState = EVALFC;
  evaluate(ctx);
  presolveTransform(ctx);
  std::vector<double> xPre(3);
  presolveXAppToPre(ctx, p.x, xPre.data());
  for (int j = 0; j < 3; j++) EXPECT_NEAR(xPre[(size_t)j], t.xInternal[j], 1e-15);
  presolveUntransform(ctx);
  EXPECT_NEAR(p.x[0], 1.1, 1e-14);
  EXPECT_NEAR(p.x[1], -0.2, 1e-14);
  EXPECT_NEAR(p.x[4], 3.5, 1e-14);
  EXPECT_EQ(p.x[2], 1.5);
  EXPECT_EQ(p.x[5], 0.5);
  EXPECT_NEAR(p.x[3], (1 - 1.1 + 3.5) / 2, 1e-14);
  EXPECT_NEAR(p.c[1], 1.0, 1e-14);  // the substitution row sits on its lower bound
  std::vector<double> back(6, -7.0);
  presolveXPreToApp(ctx, xPre.data(), back.data());
  EXPECT_NEAR(back[4], 3.5, 1e-14);
  EXPECT_EQ(back[3], -7.0);  // a substituted variable's entry is left alone
  EXPECT_EQ(back[5], 0.5);
  // Constraint values and objective back in application units (untransform rewrote only the
  // internal point and multipliers).
  std::vector<double> cApp(5, 0.0);
  presolveCPreToApp(ctx, t.cInternal, cApp.data());
  for (int i : {0, 2, 4}) EXPECT_NEAR(cApp[(size_t)i], p.c[i], 1e-12 * std::fabs(p.c[i]) + 1e-13);
  EXPECT_EQ(cApp[3], p.c[3]);
  EXPECT_NEAR(presolveObjPreToApp(ctx, t.objInternal), p.obj, 1e-12 * std::fabs(p.obj));
}

// Central differences of the internal objective and rows, through untransform, evaluation and
// transform, against the internal gradient and Jacobian.
TEST_P(Maps, DerivativesMatchFiniteDifferences) {
  const TransformData &t = ctx->tr;
  const std::vector<double> x = {0.8, 0.3, 0.2};
  evalAt(x, EVALGA, nullptr);
  const std::vector<double> grad(t.objGradInternal, t.objGradInternal + 3);
  std::vector<double> dense(4 * 3, 0.0);
  for (long long k = 0; k < t.nnzJInternal; k++)
    dense[(size_t)t.jacIndexConsInternal[k] * 3 + t.jacIndexVarsInternal[k]] += t.jacInternal[k];
  const double h = 1e-6;
  for (int j = 0; j < 3; j++) {
    std::vector<double> xp(x), xm(x);
    xp[(size_t)j] += h, xm[(size_t)j] -= h;
    evalAt(xp, EVALFC, nullptr);
    const double fp = t.objInternal;
    const std::vector<double> cp(t.cInternal, t.cInternal + 4);
    evalAt(xm, EVALFC, nullptr);
    const double fd = (fp - t.objInternal) / (2 * h);
    EXPECT_NEAR(grad[(size_t)j], fd, 1e-6 * std::max(1.0, std::fabs(fd))) << "gradient " << j;
    for (int i = 0; i < 4; i++) {
      const double cd = (cp[(size_t)i] - t.cInternal[i]) / (2 * h);
      EXPECT_NEAR(dense[(size_t)i * 3 + j], cd, 1e-6 * std::max(1.0, std::fabs(cd)))
          << "row " << i << " column " << j;
    }
  }
}

// The internal Hessian (upper triangle, grouped by internal row) equals differences of the
// internal Lagrangian gradient objGrad + J^T lambda at fixed internal multipliers.
TEST_P(Maps, HessianMatchesFiniteDifferences) {
  const TransformData &t = ctx->tr;
  const std::vector<double> x = {0.8, 0.3, 0.2};
  const std::vector<double> lam = {0.7, -2.0, 1.5, -0.4, 0.3, 0.0, -0.2};
  auto lagGrad = [&](const std::vector<double> &xi) {
    evalAt(xi, EVALGA, &lam);
    std::vector<double> g(t.objGradInternal, t.objGradInternal + 3);
    for (long long k = 0; k < t.nnzJInternal; k++)
      g[(size_t)t.jacIndexVarsInternal[k]] += t.jacInternal[k] * lam[(size_t)t.jacIndexConsInternal[k]];
    return g;
  };
  evalAt(x, EVALH, &lam);
  std::vector<double> H(9, 0.0);
  for (long long k = 0; k < t.nnzHInternal; k++) {
    const int r = t.hessIndexRowsInternal[k], c = t.hessIndexColsInternal[k];
    H[(size_t)r * 3 + c] += t.hessInternal[k];
    if (r != c) H[(size_t)c * 3 + r] += t.hessInternal[k];
  }
  const double h = 1e-6;
  for (int j = 0; j < 3; j++) {
    std::vector<double> xp(x), xm(x);
    xp[(size_t)j] += h, xm[(size_t)j] -= h;
    const std::vector<double> gp = lagGrad(xp), gm = lagGrad(xm);
    for (int i = 0; i < 3; i++) {
      const double fd = (gp[(size_t)i] - gm[(size_t)i]) / (2 * h);
      EXPECT_NEAR(H[(size_t)i * 3 + j], fd, 2e-6 * std::max(1.0, std::fabs(fd)))
          << "entry " << i << "," << j;
    }
  }
}

// With user Hessian-vector products (no variable factors) the internal product equals the
// internal Hessian times the internal vector, for both requests. The application Hessian couples
// x0 with the fixed x2, so a removed variable's vector entry that were not cleared on the way
// out would show in the product.
TEST_P(Maps, HessianVectorProductMatchesInternalHessian) {
  if (GetParam().varScaling) GTEST_SKIP() << "variable factors are not applied to products";
  const TransformData &t = ctx->tr;
  const std::vector<double> x = {0.8, 0.3, 0.2};
  const std::vector<double> lam = {0.7, -2.0, 1.5, -0.4, 0.3, 0.0, -0.2};
  const std::vector<double> v = {1.0, -2.0, 0.5};
  for (int request : {EVALH, EVALH_NO_F}) {
    SCOPED_TRACE(request);
    ctx->opt.hessopt = 1;
    evalAt(x, request, &lam);
    std::vector<double> want(3, 0.0);
    for (long long k = 0; k < t.nnzHInternal; k++) {
      const int r = t.hessIndexRowsInternal[k], c = t.hessIndexColsInternal[k];
      want[(size_t)r] += t.hessInternal[k] * v[(size_t)c];
      if (r != c) want[(size_t)c] += t.hessInternal[k] * v[(size_t)r];
    }
    ctx->opt.hessopt = 5;
    for (int j = 0; j < 3; j++) t.hessVectorInternal[j] = v[(size_t)j];
    evalAt(x, request == EVALH ? EVALHV : EVALHV_NO_F, &lam);
    for (int j = 0; j < 3; j++)
      EXPECT_NEAR(t.hessVectorInternal[j], want[(size_t)j], 1e-12 * std::max(1.0, std::fabs(want[(size_t)j])));
  }
}

// Multipliers: internal ones (minimization convention) map to application ones with the sign
// of the caller's goal, the split row's two multipliers add up, removed items get 0 and the
// substitution row -g/a (0 for a Hessian request without the objective).
TEST_P(Maps, MultiplierSigns) {
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  const std::vector<double> lam = {-1.0, 2.0, 0.5, 3.0, -4.0, 0.25, 6.0};
  const std::vector<double> x = {0.8, 0.3, 0.2};
  evalAt(x, EVALGA, &lam);
  const double sign = p.objGoal == 1 ? -1.0 : 1.0;
  const double sigma = ctx->opt.scale ? t.scaleFactors[4] : 1.0;
  auto s = [&](int i) { return ctx->opt.scale ? t.scaleFactors[i] : 1.0; };
  // Variable factor of internal variable j (application variables 0, 1, 4).
  auto d = [&](int j) { return ctx->opt.scale && t.xScaleFactorsInternal ? t.xScaleFactorsInternal[j] : 1.0; };
  // Application multiplier of c0 from internal rows 0 and 3; c2 from 1; c4 from 2.
  EXPECT_NEAR(p.lambda[0], sign * (lam[0] * s(0) + lam[3] * s(3)) / sigma, 1e-13);
  EXPECT_NEAR(p.lambda[2], sign * lam[1] * s(1) / sigma, 1e-13);
  EXPECT_NEAR(p.lambda[4], sign * lam[2] * s(2) / sigma, 1e-13);
  EXPECT_EQ(p.lambda[3], 0.0);
  EXPECT_DOUBLE_EQ(p.lambda[1], -3.0 / 2.0);
  EXPECT_NEAR(p.lambda[5 + 0], sign * lam[4] / (sigma * d(0)), 1e-13);
  EXPECT_NEAR(p.lambda[5 + 1], sign * lam[5] / (sigma * d(1)), 1e-13);
  EXPECT_NEAR(p.lambda[5 + 4], sign * lam[6] / (sigma * d(2)), 1e-13);
  for (int j : {2, 3, 5}) EXPECT_EQ(p.lambda[5 + j], 0.0);
  // The transform that follows carries them back: the sum of a split row goes to its first copy.
  EXPECT_NEAR(t.lambdaInternal[0], lam[0] + lam[3] * s(3) / s(0), 1e-13);
  EXPECT_EQ(t.lambdaInternal[3], 0.0);
  EXPECT_NEAR(t.lambdaInternal[6], lam[6], 1e-13);
  evalAt(x, EVALH_NO_F, &lam);
  EXPECT_EQ(p.lambda[1], 0.0);
}

// The internal Lagrangian gradient is the application one in internal units: at every kept
// variable, grad f~ + J~^T lambda~ + lambda~_bound = sign sigma d_j (grad f + J^T lambda +
// lambda_bound)_j, so a point stationary inside is stationary for the caller, whatever the
// row, objective and variable factors. (The bound multipliers must carry d_j for this.)
TEST_P(Maps, StationarityCarriesOver) {
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  const std::vector<double> lam = {-1.0, 2.0, 0.5, 3.0, -4.0, 0.25, 6.0};
  const std::vector<double> x = {0.8, 0.3, 0.2};
  evalAt(x, EVALGA, &lam);
  std::vector<double> rI(t.objGradInternal, t.objGradInternal + 3);
  for (long long k = 0; k < t.nnzJInternal; k++)
    rI[(size_t)t.jacIndexVarsInternal[k]] += t.jacInternal[k] * t.lambdaInternal[t.jacIndexConsInternal[k]];
  for (int j = 0; j < 3; j++) rI[(size_t)j] += t.lambdaInternal[t.mInternal + j];
  std::vector<double> r(p.objGrad, p.objGrad + 6);
  for (long long k = 0; k < p.nnzJ; k++) r[(size_t)p.jacIndexVars[k]] += p.jac[k] * p.lambda[p.jacIndexCons[k]];
  for (int j = 0; j < 6; j++) r[(size_t)j] += p.lambda[5 + j];
  const double sign = p.objGoal == 1 ? -1.0 : 1.0;
  const double sigma = ctx->opt.scale ? t.scaleFactors[t.mInternal] : 1.0;
  const int app[] = {0, 1, 4};
  for (int j = 0; j < 3; j++) {
    const double d = ctx->opt.scale && t.xScaleFactorsInternal ? t.xScaleFactorsInternal[j] : 1.0;
    const double want = sign * sigma * d * r[(size_t)app[j]];
    EXPECT_NEAR(rI[(size_t)j], want, 1e-10 * std::max(1.0, std::fabs(want))) << "variable " << app[j];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Maps,
    testing::Values(Setting{"MinPlain", 0, 0, false}, Setting{"MaxPlain", 1, 0, false},
                    Setting{"MinScaled", 0, 1, false}, Setting{"MaxScaled", 1, 1, false},
                    Setting{"MaxScaledVars", 1, 1, true}, Setting{"MinScale3Vars", 0, 3, true}),
    [](const testing::TestParamInfo<Setting> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// Scaling examples.
// ---------------------------------------------------------------------------------------------
namespace {

// A problem of n variables and one row per entry of rowLargest, each row with one Jacobian entry
// of that value; the objective gradient given.
struct ScaleCase {
  VPR_context *ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
  ~ScaleCase() { VPR_free(&ctx); }
  void run(int scale, const std::vector<double> &rowLargest, const std::vector<double> &grad,
           int hessopt = 1) {
    AppDef d;
    d.n = (int)grad.size(), d.m = (int)rowLargest.size();
    d.xLo.assign(d.n, -INF), d.xUp.assign(d.n, INF), d.x0.assign(d.n, 0.0);
    d.cLo.assign(d.m, -1), d.cUp.assign(d.m, 1), d.cTypes.assign(d.m, 1);
    for (int i = 0; i < d.m; i++) d.jacCons.push_back(i), d.jacVars.push_back(i % d.n);
    test_transform::define(ctx, d);
    ctx->opt.scale = scale;
    ctx->opt.hessopt = hessopt;
    Plan pl;
    pl.varReason.assign(d.n, 0), pl.saved.assign(d.n, 0), pl.conReason.assign(d.m, 0);
    test_transform::build(ctx, pl);
    for (int i = 0; i < d.m; i++) ctx->prob.jac[i] = rowLargest[(size_t)i];
    for (int j = 0; j < d.n; j++) ctx->prob.objGrad[j] = grad[(size_t)j];
    ctx->prob.obj = 8.0;
    ctx->ps.solveState = SOLVE_STATE_RUNNING;
    presolveTransform(ctx);
  }
  double factor(int i) const { return ctx->tr.scaleFactors[i]; }
};

}  // namespace

TEST(Scaling, RowAndObjectiveFactorExamples) {
  ScaleCase s;
  s.run(1, {50, 1e4, 1e12, 0}, {3, -400});
  EXPECT_EQ(s.factor(0), 1.0);
  EXPECT_DOUBLE_EQ(s.factor(1), 0.01);
  EXPECT_EQ(s.factor(2), 1e-8);
  EXPECT_EQ(s.factor(3), 1.0);  // an all-zero row keeps 1
  EXPECT_DOUBLE_EQ(s.factor(4), 0.25);
  const TransformData &t = s.ctx->tr;
  EXPECT_DOUBLE_EQ(t.jacInternal[1], 100.0);
  EXPECT_DOUBLE_EQ(t.jacInternal[2], 1e4);  // the floor leaves the largest entry at 1e4
  EXPECT_DOUBLE_EQ(t.cLoInternal[1], -0.01);
  EXPECT_DOUBLE_EQ(t.objGradInternal[1], -100.0);
  EXPECT_DOUBLE_EQ(presolveObjPreToApp(s.ctx, t.objInternal), 8.0);
  // Later evaluations use the same factors, even when the zero row's entries grow.
  s.ctx->prob.jac[3] = 1e6;
  s.ctx->ps.solveState = EVALGA;
  presolveTransform(s.ctx);
  EXPECT_EQ(s.factor(3), 1.0);
  EXPECT_DOUBLE_EQ(t.jacInternal[3], 1e6);
  EXPECT_DOUBLE_EQ(t.cLoInternal[1], -0.01);  // bounds are scaled once only
}

TEST(Scaling, CallerFactorsAndOptions) {
  struct Case {
    int scale, hessopt;
    bool callerRow, callerObj;
    double row0, sigma;
  };
  // Row 0 has largest entry 1e4 (computed 0.01), the gradient 400 (computed 0.25); the caller
  // gives row factor 3 and objective factor 10.
  const Case cases[] = {
      {1, 1, true, true, 3.0, 10.0},  {1, 1, false, false, 0.01, 0.25},
      {2, 1, false, false, 1.0, 1.0}, {2, 1, false, true, 1.0, 10.0},
      {2, 1, true, false, 3.0, 1.0},  {3, 1, true, true, 0.01, 0.25},
      {1, 7, true, true, 3.0, 1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " hessopt " << c.hessopt
                                    << " row " << c.callerRow << " obj " << c.callerObj);
    ScaleCase s;
    // Define and build, then add the caller's row factor (presolve copies it into internal
    // order) before the first transform.
    AppDef a;
    a.n = 1, a.m = 1, a.xLo = {-INF}, a.xUp = {INF}, a.x0 = {0}, a.cLo = {-1}, a.cUp = {1};
    a.cTypes = {1}, a.jacCons = {0}, a.jacVars = {0};
    test_transform::define(s.ctx, a);
    s.ctx->opt.scale = c.scale;
    s.ctx->opt.hessopt = c.hessopt;
    if (c.callerObj) {
      ASSERT_EQ(VPR_set_obj_scaling(s.ctx, 10.0), 0);
    }
    Plan pl;
    pl.varReason = {0}, pl.saved = {0}, pl.conReason = {0};
    test_transform::build(s.ctx, pl);
    if (c.callerRow) test_transform::fillDouble(s.ctx, &s.ctx->tr.cScaleFactorsInternal, {3.0});
    s.ctx->prob.jac[0] = 1e4;
    s.ctx->prob.objGrad[0] = 400;
    s.ctx->ps.solveState = SOLVE_STATE_RUNNING;
    presolveTransform(s.ctx);
    EXPECT_DOUBLE_EQ(s.factor(0), c.row0);
    EXPECT_DOUBLE_EQ(s.factor(1), c.sigma);
    // A multiplier travels in as sigma * lambda / s and back unchanged.
    TransformData &t = s.ctx->tr;
    s.ctx->prob.lambda[0] = 2.0;
    s.ctx->ps.solveState = EVALGA;
    presolveTransform(s.ctx);
    EXPECT_DOUBLE_EQ(t.lambdaInternal[0], c.sigma * 2.0 / c.row0);
    presolveUntransform(s.ctx);
    EXPECT_DOUBLE_EQ(s.ctx->prob.lambda[0], 2.0);
  }
}

TEST(Scaling, VariableFactorsCentresAndBounds) {
  VPR_context *ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
  AppDef a;
  a.n = 2, a.m = 0, a.xLo = {1, -INF}, a.xUp = {9, INF}, a.x0 = {7, 3};
  test_transform::define(ctx, a);
  const double f[] = {2, 4}, c[] = {5, 1};
  ASSERT_EQ(VPR_set_var_scalings(ctx, f, c), 0);
  ctx->opt.scale = 1;
  Plan pl;
  pl.varReason = {0, 0}, pl.saved = {0, 0};
  test_transform::build(ctx, pl);
  ctx->prob.objGrad[0] = 1, ctx->prob.objGrad[1] = 1;
  ctx->ps.solveState = SOLVE_STATE_RUNNING;
  presolveTransform(ctx);
  const TransformData &t = ctx->tr;
  EXPECT_EQ(t.xLoInternal[0], -2.0);
  EXPECT_EQ(t.xUpInternal[0], 2.0);
  EXPECT_EQ(t.xLoInternal[1], -INF);  // infinite bounds are never shifted or scaled
  EXPECT_EQ(t.xUpInternal[1], INF);
  EXPECT_EQ(t.xInternal[0], 1.0);  // (7 - 5) / 2
  EXPECT_EQ(t.xInternal[1], 0.5);
  EXPECT_EQ(t.objGradInternal[0], 2.0);  // d_j * g_j; the centre does not enter
  EXPECT_EQ(t.objGradInternal[1], 4.0);
  VPR_free(&ctx);
}

// A badly scaled problem: gradient entries near 1e6 and rows near 1e5 become order 100 at
// most inside, and the application values come back unchanged.
TEST(Scaling, BadlyScaledProblemBecomesUnitOrder) {
  ScaleCase s;
  s.run(1, {2e5, -7e4, 3e5}, {1e6, -3e5, 2e4});
  const TransformData &t = s.ctx->tr;
  double gmax = 0, jmax = 0;
  for (int j = 0; j < 3; j++) gmax = std::max(gmax, std::fabs(t.objGradInternal[j]));
  for (int k = 0; k < 3; k++) jmax = std::max(jmax, std::fabs(t.jacInternal[k]));
  EXPECT_DOUBLE_EQ(gmax, 100.0);
  EXPECT_DOUBLE_EQ(jmax, 100.0);
  EXPECT_DOUBLE_EQ(std::fabs(t.jacInternal[1]), 100.0);  // each row to 100 by its own factor
  EXPECT_DOUBLE_EQ(t.objGradInternal[1], -30.0);
  EXPECT_DOUBLE_EQ(presolveObjPreToApp(s.ctx, t.objInternal), 8.0);
}

// An FC-only request carries values but leaves the internal gradient and Jacobian as the last
// derivative evaluation left them (not copied, negated or scaled again).
TEST(TransformRequests, FunctionOnlyRequestLeavesDerivatives) {
  ScaleCase s;
  s.ctx->opt.scale = 1;
  s.run(1, {1e4}, {400});
  const TransformData &t = s.ctx->tr;
  const double j0 = t.jacInternal[0], g0 = t.objGradInternal[0];
  s.ctx->ps.solveState = EVALFC;
  presolveUntransform(s.ctx);
  s.ctx->prob.jac[0] = 5.0;  // a routine may leave anything in arrays it was not asked for
  s.ctx->prob.objGrad[0] = 5.0;
  s.ctx->prob.obj = 4.0;
  presolveTransform(s.ctx);
  EXPECT_EQ(t.jacInternal[0], j0);
  EXPECT_EQ(t.objGradInternal[0], g0);
  EXPECT_DOUBLE_EQ(t.objInternal, 4.0 * 0.25);
}
