// Linear programs through the interior point: the optimality tolerances are those of the problem
// as the application defined it, also when the objective is scaled down inside (costs above 100),
// so that a solve ending with code 0 is as accurate at every cost scale.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "context/context.h"
#include "interior/barrier.h"
#include "interior/stoptest.h"
#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

int quiet(const char *, void *) { return 0; }

// The internal problem's objective is sigma * f, so its optimality error is sigma times the
// application's: the stop test's tolerance is sigma * min(max(1, gradObjMax / sigma) * opttol,
// opttolabs), with gradObjMax the internal gradient's largest entry.
TEST(LpAccuracy, OptimalityToleranceFollowsTheObjectiveScale) {
  struct Case {
    int scale;
    double sigma, gradObjMax, optTol;
  } cases[] = {
      {1, 1.0, 50.0, 5e-5},     // unscaled: min(50 * 1e-6, 1e-3)
      {1, 1e-2, 100.0, 1e-5},   // costs up to 1e4: 1e-2 * min(1e4 * 1e-6, 1e-3), was 1e-4
      {1, 1e-4, 100.0, 1e-7},   // costs up to 1e6: the absolute tolerance in application units
      {1, 0.5, 100.0, 1e-4},    // costs up to 200: 0.5 * min(200 * 1e-6, 1e-3)
      {0, 1e-2, 100.0, 1e-4},   // scaling off: the factor is not used
  };
  for (const Case &k : cases) {
    SCOPED_TRACE("sigma " + std::to_string(k.sigma) + " scale " + std::to_string(k.scale));
    VPR_context *ctx = VPR_new_puts(quiet, nullptr);
    ASSERT_NE(ctx, nullptr);
    std::vector<double> factors = {1.0, k.sigma};  // one row, then the objective factor
    ctx->opt.scale = k.scale;
    ctx->tr.mInternal = 1;
    ctx->tr.scaleFactors = factors.data();
    BarrierData &b = ctx->ps.bar;
    b.barNumRows = 1;
    b.gradObjMax = k.gradObjMax;
    barrierStopScales(ctx);
    EXPECT_NEAR(b.stop.optTol, k.optTol, 1e-12 * k.optTol);
    EXPECT_DOUBLE_EQ(ctx->ps.optScale, std::max(1.0, k.gradObjMax));
    ctx->tr.scaleFactors = nullptr;
    VPR_free(&ctx);
  }
}

// A balanced transportation LP whose optimum is known: costs u_i + v_j + d_ij with d_ij >= 0 and
// d_ii = 0, supplies equal to demands, so the diagonal plan is optimal with objective
// sum_i a_i (u_i + v_i). All costs are multiplied by costScale.
nlp::Problem diagonalTransport(int S, double costScale) {
  std::vector<double> a(S), cost((size_t)S * S);
  double fOpt = 0;
  for (int i = 0; i < S; i++) a[i] = 10 + (i * 7) % 13;
  for (int i = 0; i < S; i++)
    for (int j = 0; j < S; j++) {
      const double u = 1 + (i * 31) % 17, v = 2 + (j * 13) % 23;
      const double d = i == j ? 0.0 : (double)(((i * S + j) * 2654435761LL) % 89) / 8.0;
      cost[(size_t)i * S + j] = costScale * (u + v + d);
      if (i == j) fOpt += costScale * a[i] * (u + v);
    }
  return nlp::transportLp(S, S, a, a, cost, fOpt, "diagonal_transport");
}

// With costs 1e2 and 1e4 times larger (objective factors 1e-2 and 1e-4 inside) the solve ends
// at the optimum to 1e-8 relative. Before the tolerance followed the objective factor, the
// absolute tolerance was met sigma times too early: both ended 1.4e-7 off, with complementarity
// products of the returned point 4e-3 and 4e-1 (now 3e-5 and 4e-3).
TEST(LpAccuracy, ScaledCostsReachTheKnownOptimum) {
  for (double scale : {1e2, 1e4}) {
    SCOPED_TRACE("cost scale " + std::to_string(scale));
    nlp::Problem p = diagonalTransport(30, scale);
    VPR_context *ctx = VPR_new();
    VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
    VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
    ASSERT_EQ(nlp::defineClassic(ctx, p), 0);
    std::vector<double> x(p.n), lambda(p.n + p.m);
    double obj = 0;
    const int rc = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr,
                             nullptr, nullptr, &p);
    VPR_free(&ctx);
    ASSERT_EQ(rc, 0);
    const nlp::Kkt k = nlp::kktResiduals(p, x.data(), lambda.data());
    EXPECT_LE(std::fabs(obj - p.fOpt), 1e-8 * p.fOpt);
    EXPECT_NEAR(k.obj, obj, 1e-12 * p.fOpt);
    EXPECT_LE(k.feas, 1e-6);
    EXPECT_LE(k.stat, 1e-6 * k.gradScale);
    EXPECT_LE(k.sign, 1e-6 * k.gradScale);
  }
}

}  // namespace
