// Normal step of the trust-region CG step on hand-built barrier problems whose steps are worked
// out by hand: the zero step at a feasible point, the whole minimum-norm step, the Cauchy step
// on the region's boundary, the dogleg between them, and the restricted form cut at the slack
// bound. The minimum-norm solves go through the dense QR of the barrier Jacobian.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/barrier_steps.h"
#include "interior/cg/cg_step.h"

namespace {

// A barrier problem of nx variables, ns inequality slacks and the given dense Jacobian rows
// (each row over the nx + ns primal entries), its row values c, and slacks at 1.
struct HandProblem {
  VPR_context *ctx;
  std::vector<double> J;  // rows x np, dense
  int nx, ns, rows;
  HandProblem(int nx_, int ns_, const std::vector<std::vector<double>> &Jrows,
              const std::vector<double> &c, double trRadius)
      : nx(nx_), ns(ns_), rows((int)Jrows.size()) {
    ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
    BarrierData &b = ctx->ps.bar;
    const int np = nx + ns;
    ctx->algorithmInUse = 2;
    ctx->linsolverInUse = LINSOLVER_QR;
    b.numX = nx;
    b.numPrimal = np;
    b.numSlacks = ns;
    b.numIneqRows = ns;
    b.numEqRows = rows - ns;
    b.numConRows = rows;
    b.barNumRows = rows;
    b.tauBoundary = 0.995;
    b.trRadius = trRadius;
    long long nnz = 0;
    for (auto &r : Jrows)
      for (double v : r) nnz += v != 0.0;
    b.jacNnz = nnz;
    vpr_malloc_double(ctx, &b.jacBar, nnz);
    vpr_malloc_int(ctx, &b.jacRow, nnz);
    vpr_malloc_int(ctx, &b.jacCol, nnz);
    long long k = 0;
    for (int i = 0; i < rows; i++)
      for (int j = 0; j < np; j++)
        if (Jrows[i][j] != 0.0) {
          b.jacBar[k] = Jrows[i][j];
          b.jacRow[k] = i + 1;
          b.jacCol[k++] = j + 1;
        }
    vpr_malloc_double(ctx, &b.cBar, rows);
    for (int i = 0; i < rows; i++) b.cBar[i] = c[i];
    vpr_malloc_double(ctx, &b.xBar, np);
    for (int j = 0; j < np; j++) b.xBar[j] = 1.0;
    vpr_malloc_double(ctx, &b.normalStep, np);
    vpr_malloc_double(ctx, &b.jacDense, (uint64_t)np * rows);
    barrierFactorJacobianQR(ctx);
    cgStepAllocate(ctx);
  }
  ~HandProblem() { VPR_free(&ctx); }
  std::vector<double> v() const {
    const BarrierData &b = ctx->ps.bar;
    return std::vector<double>(b.normalStep, b.normalStep + b.numPrimal);
  }
  // ||c + J u|| computed densely.
  double residual(const std::vector<double> &u, const std::vector<std::vector<double>> &Jr,
                  const std::vector<double> &c) const {
    double s = 0;
    for (int i = 0; i < rows; i++) {
      double r = c[i];
      for (size_t j = 0; j < u.size(); j++) r += Jr[i][j] * u[j];
      s += r * r;
    }
    return std::sqrt(s);
  }
};

double norm(const std::vector<double> &u) {
  double s = 0;
  for (double x : u) s += x * x;
  return std::sqrt(s);
}

TEST(CgNormalStep, CheckVsOutsideTable) {
  struct Case {
    std::vector<double> u;
    int k;
    double tau, t;
  };
  const Case cases[] = {
      {{-5.0, 0.1, 0.2}, 2, 0.5, 1.0},     // the x part is not looked at
      {{0.0, -1.0, -0.25}, 2, 0.5, 0.5},   // -0.5/-1
      {{0.0, -0.5, -2.0}, 2, 0.5, 0.25},   // the smallest ratio wins
      {{0.0, -0.5, 0.0}, 2, 0.5, 1.0},     // exactly on the bound: whole
      {{1.0, 2.0}, 0, 0.5, 1.0},           // no slacks
  };
  for (const Case &c : cases)
    EXPECT_DOUBLE_EQ(check_vs_outside(c.tau, (int)c.u.size(), c.k, c.u.data()), c.t);
}

TEST(CgNormalStep, FreeFormCases) {
  // J = diag(1, 3), c = (1, 1): g = J^T c = (1, 3), alpha = |g|^2/|Jg|^2 = 10/82,
  // vC = -alpha g (norm 0.38569), vN = -(1, 1/3) (norm 1.05409).
  const std::vector<std::vector<double>> J = {{1, 0}, {0, 3}};
  const std::vector<double> c = {1, 1};
  const double alpha = 10.0 / 82.0, nC = alpha * std::sqrt(10.0), nN = std::sqrt(1.0 + 1.0 / 9);
  {
    SCOPED_TRACE("minimum-norm step inside the region");
    HandProblem h(2, 0, J, c, 2.0);
    normalStepFree(h.ctx);
    std::vector<double> v = h.v();
    EXPECT_EQ(h.ctx->ps.bar.cg.normalStepCode, NSTEP_NEWTON);
    EXPECT_NEAR(v[0], -1.0, 1e-12);
    EXPECT_NEAR(v[1], -1.0 / 3, 1e-12);
    EXPECT_NEAR(h.ctx->ps.bar.mer.feasPred, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(h.ctx->ps.bar.cg.linConNorm, 0.0, 1e-12);
  }
  {
    SCOPED_TRACE("Cauchy point outside the region");
    const double delta = 0.2 / 0.8;  // deltaN = 0.2 < |vC|
    HandProblem h(2, 0, J, c, delta);
    normalStepFree(h.ctx);
    std::vector<double> v = h.v();
    EXPECT_EQ(h.ctx->ps.bar.cg.normalStepCode, NSTEP_CAUCHY);
    EXPECT_NEAR(norm(v), 0.2, 1e-12);
    EXPECT_NEAR(v[0] * 3, v[1], 1e-12);  // along -g = -(1, 3)
    EXPECT_LT(v[0], 0.0);
    EXPECT_NEAR(h.ctx->ps.bar.mer.feasPred, std::sqrt(2.0) - h.residual(v, J, c), 1e-12);
    EXPECT_NEAR(h.ctx->ps.bar.mer.normalStepSq, 0.04, 1e-12);
  }
  {
    SCOPED_TRACE("dogleg between the two");
    const double deltaN = 0.5 * (nC + nN);
    HandProblem h(2, 0, J, c, deltaN / 0.8);
    normalStepFree(h.ctx);
    std::vector<double> v = h.v();
    EXPECT_EQ(h.ctx->ps.bar.cg.normalStepCode, NSTEP_DOGLEG);
    EXPECT_NEAR(norm(v), deltaN, 1e-12);
    // v = (1 - theta) vC + theta vN with one theta in (0, 1) for both components.
    const double vC[2] = {-alpha, -3 * alpha}, vN[2] = {-1.0, -1.0 / 3};
    const double theta = (v[0] - vC[0]) / (vN[0] - vC[0]);
    EXPECT_GT(theta, 0.0);
    EXPECT_LT(theta, 1.0);
    EXPECT_NEAR(v[1], vC[1] + theta * (vN[1] - vC[1]), 1e-12);
    EXPECT_GT(h.ctx->ps.bar.mer.feasPred, 0.0);
  }
  {
    SCOPED_TRACE("feasible point");
    HandProblem h(2, 0, J, {0, 0}, 1.0);
    normalStepFree(h.ctx);
    EXPECT_EQ(h.ctx->ps.bar.cg.normalStepCode, NSTEP_ZERO_DESCENT);
    EXPECT_EQ(norm(h.v()), 0.0);
    EXPECT_EQ(h.ctx->ps.bar.mer.feasPred, 0.0);
  }
}

TEST(CgNormalStep, RestrictedFormCutsAtTheSlackBound) {
  // One inequality row x - s (slack entry -s, s = 1) with value -3: the minimum-norm step and the
  // Cauchy step are both (1.5, -1.5), whose slack part passes -tau/2 = -0.4975; both are cut to
  // t = 0.4975 / 1.5 and the residual falls from 3 to 3 (1 - t).
  const std::vector<std::vector<double>> J = {{1, -1}};
  const std::vector<double> c = {-3};
  HandProblem h(1, 1, J, c, 100.0);
  normalStepRestricted(h.ctx, 0);
  std::vector<double> v = h.v();
  const double t = 0.4975 / 1.5;
  const BarrierData &b = h.ctx->ps.bar;
  EXPECT_TRUE(b.cg.normalStepCode == NSTEP_CAUCHY_CUT || b.cg.normalStepCode == NSTEP_NEWTON_SCALED)
      << b.cg.normalStepCode;
  EXPECT_NEAR(v[0], 1.5 * t, 1e-12);
  EXPECT_NEAR(v[1], -0.4975, 1e-12);
  EXPECT_NEAR(b.mer.feasPred, 3 * t, 1e-12);
  EXPECT_NEAR(b.cg.linConNorm, 3 * (1 - t), 1e-12);
  // The same problem without the slack restriction takes the whole step (the Cauchy step,
  // being as long as the minimum-norm step, which it equals here).
  HandProblem f(1, 1, J, c, 100.0);
  normalStepFree(f.ctx);
  EXPECT_EQ(f.ctx->ps.bar.cg.normalStepCode, NSTEP_CAUCHY);
  EXPECT_NEAR(f.v()[0], 1.5, 1e-12);
  EXPECT_NEAR(f.v()[1], -1.5, 1e-12);
  EXPECT_NEAR(f.ctx->ps.bar.mer.feasPred, 3.0, 1e-12);
}

TEST(CgNormalStep, RestrictedFormReusesTheSavedStepAfterARejection) {
  // After a rejected step of the cg algorithm the point has not moved: the saved minimum-norm
  // step is taken as it is (here a deliberately different one, to see that it is used).
  const std::vector<std::vector<double>> J = {{1, 0}, {0, 3}};
  HandProblem h(2, 0, J, {1, 1}, 100.0);
  BarrierData &b = h.ctx->ps.bar;
  b.cg.newtonStepSaved[0] = -1.0;
  b.cg.newtonStepSaved[1] = -1.0 / 3;
  normalStepRestricted(h.ctx, 0);
  EXPECT_EQ(b.cg.normalStepCode, NSTEP_NEWTON);
  b.stepRejected = 1;
  b.cg.newtonStepSaved[0] = -0.5;  // a half step
  b.cg.newtonStepSaved[1] = -1.0 / 6;
  normalStepRestricted(h.ctx, 0);
  EXPECT_NEAR(h.v()[0], -0.5, 1e-15);
  EXPECT_NEAR(b.mer.feasPred, std::sqrt(2.0) / 2, 1e-12);
}

}  // namespace
