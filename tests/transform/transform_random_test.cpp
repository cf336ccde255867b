// The maps on problems reduced by the real presolve analysis: random coefficients and bounds on
// a template that gives a variable fixed by its bounds, a singleton row, a substituted free
// column singleton, a split range row and nonlinear rows, minimizing and maximizing, with
// scaling on. Checked: the round trip of the point, the internal gradient and Jacobian against
// finite differences of the internal functions evaluated through the maps, and application
// stationarity after postsolve at a point where the internal problem is stationary.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "context/runtime.h"
#include "transform/error_measures.h"
#include "transform/postsolve.h"
#include "transform/presolve.h"
#include "transform/transform_maps.h"

namespace {

constexpr double INF = 1e20;

// n = 6, m = 5, coefficients drawn per trial:
//   f  = q0 (x0 - t0)^2 + q1 (x1 - t1)^2 + x0 x1 + g4 x4 + g5 x5 + 100 x3
//   r0 = x0^2 + a01 x1 + a04 x4          in [l0, l0 + w]        (range, nonlinear)
//   r1 = b x3                            >= b * 0.5             (singleton row)
//   r2 = x0 + x1 + a25 x5                one-sided, active       (x5 substituted through it)
//   r3 = 50 sin(x1) + x4 x2              <= 60
//   r4 = x0 - x4 + x2                    = e                     (linear equality)
// x2 fixed by its bounds; x4 and x5 enter the objective linearly.
struct Random {
  std::vector<double> q, tt, a, g;
  double l0, w, b, e;
  int kind2;
};

struct Case {
  VPR_context *ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
  Random r;
  ~Case() { VPR_free(&ctx); }

  void evaluate() {
    ProblemData &p = ctx->prob;
    const double *x = p.x;
    p.obj = r.q[0] * (x[0] - r.tt[0]) * (x[0] - r.tt[0]) + r.q[1] * (x[1] - r.tt[1]) * (x[1] - r.tt[1]) +
            x[0] * x[1] + r.g[4] * x[4] + r.g[5] * x[5] + 100 * x[3];
    double *g = p.objGrad;
    g[0] = 2 * r.q[0] * (x[0] - r.tt[0]) + x[1];
    g[1] = 2 * r.q[1] * (x[1] - r.tt[1]) + x[0];
    g[2] = 0, g[3] = 100, g[4] = r.g[4], g[5] = r.g[5];
    p.c[0] = x[0] * x[0] + r.a[0] * x[1] + r.a[1] * x[4];
    p.c[1] = r.b * x[3];
    p.c[2] = x[0] + x[1] + r.a[2] * x[5];
    p.c[3] = 50 * std::sin(x[1]) + x[4] * x[2];
    p.c[4] = x[0] - x[4] + x[2];
    const double J[] = {2 * x[0], r.a[0], r.a[1],        // r0: x0 x1 x4
                        r.b,                             // r1: x3
                        1, 1, r.a[2],                    // r2: x0 x1 x5
                        50 * std::cos(x[1]), x[4], x[2], // r3: x1 x2 x4
                        1, -1, 1};                       // r4: x0 x4 x2
    for (int k = 0; k < 13; k++) p.jac[k] = J[k];
  }

  void define(int goal, std::mt19937 &gen) {
    std::uniform_real_distribution<double> u(0.5, 2.0);
    r.q = {u(gen), u(gen)}, r.tt = {u(gen), -u(gen)};
    r.a = {u(gen), -u(gen), u(gen)};
    const double s = goal ? -1.0 : 1.0;
    // x5's objective coefficient pushes r2 onto its one finite bound.
    r.kind2 = gen() % 2 ? 1 : 2;
    const double g5 = u(gen) * (r.kind2 == 1 ? 1.0 : -1.0) * s;
    r.g = {0, 0, 0, 0, u(gen) - 1.25, g5};
    r.l0 = -u(gen), r.w = 3 * u(gen), r.b = u(gen), r.e = u(gen);
    const double xLo[] = {-5, -5, 0.75, -10, -4, -INF}, xUp[] = {5, 5, 0.75, 10, 6, INF};
    const double cLo[] = {r.l0, 0.5 * r.b, r.kind2 == 1 ? 1.0 : -INF, -INF, r.e};
    const double cUp[] = {r.l0 + r.w, INF, r.kind2 == 1 ? INF : 1.0, 60, r.e};
    const int cTypes[] = {0, 1, 1, 0, 1};
    const int cons[] = {0, 0, 0, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    const int vars[] = {0, 1, 4, 3, 0, 1, 5, 1, 2, 4, 0, 4, 2};
    const double x0[] = {0.3, -0.2, 0.75, 1.0, 0.5, 0.1};
    ASSERT_EQ(VPR_init_problem(ctx, 6, goal, 0, xLo, xUp, 5, cTypes, cLo, cUp, 13, vars, cons, 0,
                               nullptr, nullptr, x0, nullptr),
              0);
    const int linear[] = {0, 0, 0, 1, 1, 1};
    ASSERT_EQ(VPR_set_linearvars(ctx, linear), 0);
    ctx->opt.scale = 1;
    ctx->opt.presolve = 1;
    ctx->opt.hessopt = 2;
    evaluate();
    ASSERT_EQ(presolveAnalyze(ctx), 1);
    ctx->ps.solveState = SOLVE_STATE_RUNNING;
    presolveTransform(ctx);
  }

  void evalAt(const std::vector<double> &xI, int request) {
    TransformData &t = ctx->tr;
    for (int j = 0; j < t.nInternal; j++) t.xInternal[j] = xI[(size_t)j];
    ctx->ps.solveState = request;
    presolveUntransform(ctx);
    evaluate();
    presolveTransform(ctx);
  }
};

}  // namespace

TEST(RandomReduced, MapsAgreeWithFiniteDifferences) {
  std::mt19937 gen(11);
  for (int trial = 0; trial < 12; trial++) {
    const int goal = trial % 2;
    SCOPED_TRACE(testing::Message() << "trial " << trial << " goal " << goal);
    Case c;
    c.define(goal, gen);
    if (HasFatalFailure()) return;
    const TransformData &t = c.ctx->tr;
    const ProblemData &p = c.ctx->prob;
    // The reductions the template is built for.
    ASSERT_EQ(t.varRemoveReason[2], 1);
    ASSERT_EQ(t.varRemoveReason[5], 4);
    ASSERT_EQ(t.conRemoveReason[1], 1);
    ASSERT_EQ(t.conRemoveReason[2], 6);
    ASSERT_EQ(t.nInternal, 4);
    ASSERT_EQ(t.mInternal, 4);  // r0 (split into two), r3, r4
    const int nI = t.nInternal, mI = t.mInternal;
    // Round trip of an internal point.
    std::vector<double> xI = {0.4, -0.7, 2.0, 1.5};
    c.evalAt(xI, EVALGA);
    for (int j = 0; j < nI; j++) EXPECT_NEAR(t.xInternal[j], xI[(size_t)j], 1e-13);
    EXPECT_NEAR(p.c[2], 1.0, 1e-12);  // r2 sits on its finite bound (1 for either kind)
    // Derivatives against central differences through the maps.
    const std::vector<double> grad(t.objGradInternal, t.objGradInternal + nI);
    std::vector<double> dense((size_t)mI * nI, 0.0);
    for (long long k = 0; k < t.nnzJInternal; k++)
      dense[(size_t)t.jacIndexConsInternal[k] * nI + t.jacIndexVarsInternal[k]] += t.jacInternal[k];
    const double h = 1e-6;
    for (int j = 0; j < nI; j++) {
      std::vector<double> xp(xI), xm(xI);
      xp[(size_t)j] += h, xm[(size_t)j] -= h;
      c.evalAt(xp, EVALFC);
      const double fp = t.objInternal;
      const std::vector<double> cp(t.cInternal, t.cInternal + mI);
      c.evalAt(xm, EVALFC);
      const double fd = (fp - t.objInternal) / (2 * h);
      EXPECT_NEAR(grad[(size_t)j], fd, 1e-6 * std::max(1.0, std::fabs(fd))) << "gradient " << j;
      for (int i = 0; i < mI; i++) {
        const double cd = (cp[(size_t)i] - t.cInternal[i]) / (2 * h);
        EXPECT_NEAR(dense[(size_t)i * nI + j], cd, 1e-6 * std::max(1.0, std::fabs(cd)))
            << "row " << i << " column " << j;
      }
    }
  }
}

// At an internal point, choose internal multipliers that make the internal Lagrangian gradient
// vanish (rows of r3 and r4 active with multipliers solved for, bound multipliers absorbing the
// rest); after untransform and postsolve the application stationarity residual is 0.
TEST(RandomReduced, StationarityCarriesBackThroughPostsolve) {
  std::mt19937 gen(5);
  for (int trial = 0; trial < 8; trial++) {
    const int goal = trial % 2;
    SCOPED_TRACE(testing::Message() << "trial " << trial << " goal " << goal);
    Case c;
    c.define(goal, gen);
    if (HasFatalFailure()) return;
    TransformData &t = c.ctx->tr;
    ProblemData &p = c.ctx->prob;
    const int nI = t.nInternal, mI = t.mInternal;
    std::vector<double> xI = {0.4, -0.7, 2.0, 1.5};
    c.evalAt(xI, EVALGA);
    // Row multipliers: arbitrary; bound multipliers: minus the Lagrangian gradient.
    std::vector<double> lam((size_t)mI + nI, 0.0);
    for (int i = 0; i < mI; i++) lam[(size_t)i] = 0.3 * (i + 1) - 0.5;
    std::vector<double> lg(t.objGradInternal, t.objGradInternal + nI);
    for (long long k = 0; k < t.nnzJInternal; k++)
      lg[(size_t)t.jacIndexVarsInternal[k]] += t.jacInternal[k] * lam[(size_t)t.jacIndexConsInternal[k]];
    for (int j = 0; j < nI; j++) lam[(size_t)mI + j] = -lg[(size_t)j];
    for (int j = 0; j < nI; j++) t.xInternal[j] = xI[(size_t)j];
    for (int i = 0; i < mI + nI; i++) t.lambdaInternal[i] = lam[(size_t)i];
    c.ctx->ps.solveState = SOLVE_STATE_FINISHED;
    presolveUntransform(c.ctx);
    c.evaluate();
    presolvePostProcess(c.ctx);
    std::vector<double> r((size_t)p.n);
    const double dual = getDualFeas(c.ctx, p.n, p.m, p.nnzJ, p.jacIndexCons, p.jacIndexVars, p.jac,
                                    p.objGrad, p.lambda, p.cBndType, r.data());
    EXPECT_LE(dual, 1e-11);  // gradient entries up to 100
  }
}
