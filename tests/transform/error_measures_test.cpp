// Feasibility, optimality and complementarity measures against hand-computed values, known
// optima and a plain dense computation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "context/runtime.h"
#include "transform/error_measures.h"

namespace {

constexpr double INF = 1e20;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

bool close(double a, double b, double tol = 1e-14) {
  return std::fabs(a - b) <= tol * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
}

class Measures : public testing::Test {
 protected:
  void SetUp() override {
    ctx = VPR_new();
    ctx->opt.outlev = 0;
  }
  void TearDown() override { VPR_free(&ctx); }
  VPR_context *ctx = nullptr;
};

}  // namespace

TEST_F(Measures, FeasibilityErrorCases) {
  struct Case {
    const char *name;
    std::vector<double> x, xLo, xUp, c, cLo, cUp;
    double xErr, cErr;
  };
  const std::vector<Case> cases = {
      {"empty problem", {}, {}, {}, {}, {}, {}, 0, 0},
      {"free row contributes nothing", {0}, {-INF}, {INF}, {1e30}, {-INF}, {INF}, 0, 0},
      {"upper bound violated", {0}, {-INF}, {INF}, {7}, {-INF}, {5}, 0, 2},
      {"equality row measured on both sides", {0}, {-INF}, {INF}, {2.5}, {3}, {3}, 0, 0.5},
      {"largest of several", {3, -4, 0}, {0, 0, -1}, {1, INF, 1}, {0, 9}, {1, -INF}, {2, 8},
       4, 1},
      {"bound beyond bndrange is infinite", {5e20}, {-2e20}, {2e20}, {}, {}, {}, 0, 0},
      {"satisfied point", {0.5}, {0}, {1}, {1}, {0}, {2}, 0, 0},
      {"NaN value never raises the maximum", {kNaN}, {0}, {1}, {kNaN}, {0}, {1}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = (int)c.x.size(), m = (int)c.c.size();
    double xErr = -1, cErr = -1;
    double e = getFeaserr(ctx, n, m, c.x.data(), c.xLo.data(), c.xUp.data(), c.c.data(),
                          c.cLo.data(), c.cUp.data(), &xErr, &cErr);
    EXPECT_EQ(xErr, c.xErr);
    EXPECT_EQ(cErr, c.cErr);
    EXPECT_EQ(e, std::fmax(c.xErr, c.cErr));
  }
  // The 1-norm form sums the violations of the "largest of several" case.
  const double x[] = {3, -4, 0}, xLo[] = {0, 0, -1}, xUp[] = {1, INF, 1};
  const double cv[] = {0, 9}, cLo[] = {1, -INF}, cUp[] = {2, 8};
  double xs, cs;
  EXPECT_EQ(getFeaserr1(ctx, 3, 2, x, xLo, xUp, cv, cLo, cUp, &xs, &cs), 8.0);
  EXPECT_EQ(xs, 6.0);
  EXPECT_EQ(cs, 2.0);
}

TEST_F(Measures, FeasibilityDecisionWithPerItemTolerances) {
  const double x[] = {1.0 + 1e-3, 1e-3, 1e-3}, xLo[] = {0, 0, 0}, xUp[] = {1, 5, 5};
  const double c[] = {2.0 + 1e-5}, cLo[] = {-INF}, cUp[] = {2};
  // Without per-item tolerances only the error against the tolerance counts (ties feasible).
  EXPECT_EQ(isFeasible(ctx, 3, 1, x, xLo, xUp, 1e-3, 1e-3, c, cLo, cUp), 1);
  EXPECT_EQ(isFeasible(ctx, 3, 1, x, xLo, xUp, 1e-3, 9e-4, c, cLo, cUp), 0);

  ProblemData &p = ctx->prob;
  p.feasTolsSet = 1;
  double xTols[] = {0.0, 0.0, 0.0};  // entries <= 0: the call's tolerance applies
  p.xFeasTols = xTols;
  EXPECT_EQ(isFeasible(ctx, 3, 1, x, xLo, xUp, 99, 1e-4, c, cLo, cUp), 0);  // x0 over by 1e-3
  xTols[0] = 1e-3;
  EXPECT_EQ(isFeasible(ctx, 3, 1, x, xLo, xUp, 99, 1e-4, c, cLo, cUp), 1);
  double cTols[] = {1e-6};
  p.cFeasTols = cTols;
  EXPECT_EQ(isFeasible(ctx, 3, 1, x, xLo, xUp, 99, 1e-4, c, cLo, cUp), 0);
  p.cFeasTols = nullptr;
  // A pair with both values at 1e-3 violates complementarity at tolerance 1e-4.
  int list1[] = {1}, list2[] = {2};
  p.numCompCons = 1;
  p.ccIndexList1 = list1;
  p.ccIndexList2 = list2;
  EXPECT_EQ(isFeasible(ctx, 3, 1, x, xLo, xUp, 0, 1e-4, c, cLo, cUp), 0);
  double ccTols[] = {1e-3};
  p.ccFeasTols = ccTols;
  EXPECT_EQ(isFeasible(ctx, 3, 1, x, xLo, xUp, 0, 1e-4, c, cLo, cUp), 1);
  p.xFeasTols = nullptr;
  p.ccFeasTols = nullptr;
  p.ccIndexList1 = nullptr;
  p.ccIndexList2 = nullptr;
  p.numCompCons = 0;
  // No items at all: feasible in the per-item form whatever the error.
  EXPECT_EQ(isFeasible(ctx, 0, 0, nullptr, nullptr, nullptr, 5, 1e-4, nullptr, nullptr, nullptr),
            1);
  p.feasTolsSet = 0;
}

TEST_F(Measures, BoundMultiplierAdjustment) {
  struct Case {
    double s, d, g, lam, expected;
  };
  const Case cases[] = {
      {-1, 0.0, 2, -5, -2},       // multiplier larger than the gradient: -g
      {-1, 3.0, 2, -1, -1},       // far from the bound, small multiplier: kept
      {-1, 1.0, 2, -1.5, -2},     // |lam| d >= d: -g
      {-1, 0.25, 2, -0.5, -1.6},  // damped: -g / (d + 1)
      {-1, 0.3, 0.5, -0.5, -0.5},  // already cancels the gradient: kept
      {-1, 0.0, -3, -1, 0},       // gradient of the wrong sign, multiplier of the bound's sign: 0
      {-1, 0.0, -3, 2, 2},        // multiplier of the other sign: kept
      {1, 0.0, -2, 0, 2},         // upper bound (or lower bound when maximizing)
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.s << " " << c.d << " " << c.g << " " << c.lam);
    double lam = c.lam;
    resetOptErrLambda(c.s, c.d, c.g, &lam);
    EXPECT_TRUE(close(lam, c.expected)) << lam;
  }
}

// min (x0 - 1)^2 + (x1 - 2)^2  s.t.  x0 + x1 <= 2,  x0 >= 0.
// Optimum x = (0.5, 1.5) with constraint multiplier 1 and inactive bound (multiplier 0).
TEST_F(Measures, OptimalityErrorVanishesAtAKnownOptimum) {
  const double x[] = {0.5, 1.5}, xLo[] = {0, -INF}, xUp[] = {INF, INF};
  const int32_t xKind[] = {1, 0}, cKind[] = {2};
  const double c[] = {2.0}, cLo[] = {-INF}, cUp[] = {2.0};
  const double jac[] = {1, 1};
  const int32_t vars[] = {0, 1}, cons[] = {0, 0};
  const double grad[] = {2 * (x[0] - 1), 2 * (x[1] - 2)};
  double lambda[] = {1.0, 0.0, 0.0}, lag[2], dual, comp;
  double e = getOpterr(ctx, 0, 2, 1, 2, lambda, jac, vars, cons, grad, cKind, cLo, cUp, xKind,
                       xLo, xUp, x, c, lag, &dual, &comp);
  EXPECT_TRUE(close(e, 0.0));
  EXPECT_TRUE(close(dual, 0.0));
  EXPECT_TRUE(close(comp, 0.0));
  // A wrong constraint multiplier: the error is the norm of grad + J^T lambda (dense check).
  double wrong[] = {0.5, 0.0, 0.0};
  e = getOpterr(ctx, 0, 2, 1, 2, wrong, jac, vars, cons, grad, cKind, cLo, cUp, xKind, xLo, xUp,
                x, c, lag, &dual, &comp);
  EXPECT_TRUE(close(e, 0.5));
  EXPECT_TRUE(close(lag[0], -0.5));
  EXPECT_TRUE(close(lag[1], -0.5));
}

// min (x0 + 1)^2  s.t.  x0 >= 0: optimum at the bound, whose multiplier must be -2. Starting
// from a zero multiplier the adjustment finds it.
TEST_F(Measures, OptimalityErrorAdjustsTheActiveBoundMultiplier) {
  const double x[] = {0.0}, xLo[] = {0.0}, xUp[] = {INF}, grad[] = {2.0};
  const int32_t xKind[] = {1};
  double lambda[] = {0.0}, lag[1], dual, comp;
  double e = getOpterr(ctx, 0, 1, 0, 0, lambda, nullptr, nullptr, nullptr, grad, nullptr,
                       nullptr, nullptr, xKind, xLo, xUp, x, nullptr, lag, &dual, &comp);
  EXPECT_EQ(e, 0.0);
  EXPECT_EQ(lambda[0], -2.0);
  // Maximizing -(x0 + 1)^2 over the same bound: the expected signs are reversed.
  const double gmax[] = {-2.0};
  lambda[0] = 0.0;
  e = getOpterr(ctx, 1, 1, 0, 0, lambda, nullptr, nullptr, nullptr, gmax, nullptr, nullptr,
                nullptr, xKind, xLo, xUp, x, nullptr, lag, &dual, &comp);
  EXPECT_EQ(e, 0.0);
  EXPECT_EQ(lambda[0], 2.0);
  // Lower-bound-only variable with g = -3 and lambda = -1: lambda becomes 0, error 3.
  const double g3[] = {-3.0}, x1[] = {1.0};
  lambda[0] = -1.0;
  e = getOpterr(ctx, 0, 1, 0, 0, lambda, nullptr, nullptr, nullptr, g3, nullptr, nullptr,
                nullptr, xKind, xLo, xUp, x1, nullptr, lag, &dual, &comp);
  EXPECT_EQ(lambda[0], 0.0);
  EXPECT_EQ(e, 3.0);
  // A both-bounded variable in the middle of its bounds keeps its multiplier.
  const double lo2[] = {0.0}, up2[] = {2.0}, g2[] = {1.0};
  const int32_t kind3[] = {3};
  lambda[0] = -0.25;
  getOpterr(ctx, 0, 1, 0, 0, lambda, nullptr, nullptr, nullptr, g2, nullptr, nullptr, nullptr,
            kind3, lo2, up2, x1, nullptr, lag, &dual, &comp);
  EXPECT_EQ(lambda[0], -0.25);
  EXPECT_EQ(lag[0], 0.75);
}

TEST_F(Measures, ConeRowsEnterOnlyThroughTheConeTerms) {
  // One variable, rows 0 (ordinary) and 1 (cone, kind 5); one cone multiplier at m + n.
  const double x[] = {0.0}, xLo[] = {-INF}, xUp[] = {INF}, grad[] = {1.0};
  const int32_t xKind[] = {0}, cKind[] = {4, 5};
  const double c[] = {0, 0}, cLo[] = {0, 0}, cUp[] = {0, 0};
  const double jac[] = {2.0, 100.0};
  const int32_t vars[] = {0, 0}, cons[] = {0, 1};
  double lambda[] = {1.0, 1.0, 0.0, 3.0}, lag[1];
  int32_t coneVar[] = {0}, coneRow[] = {0};
  double coneVal[] = {0.5};
  ctx->ps.bar.coneJacNnz = 1;
  ctx->ps.bar.coneJacVar = coneVar;
  ctx->ps.bar.coneJacRow = coneRow;
  ctx->ps.bar.coneJacVal = coneVal;
  ctx->algorithmInUse = VPR_ALGORITHM_CG;  // cone terms only for direct steps
  getOpterr(ctx, 0, 1, 2, 2, lambda, jac, vars, cons, grad, cKind, cLo, cUp, xKind, xLo, xUp, x,
            c, lag, nullptr, nullptr);
  EXPECT_EQ(lag[0], 3.0);  // 1 + 2*1, the kind-5 entry skipped
  ctx->algorithmInUse = VPR_ALGORITHM_DIRECT;
  getOpterr(ctx, 0, 1, 2, 2, lambda, jac, vars, cons, grad, cKind, cLo, cUp, xKind, xLo, xUp, x,
            c, lag, nullptr, nullptr);
  EXPECT_EQ(lag[0], 1.5);  // 3 - 0.5*3
  ctx->ps.bar = BarrierData{};
}

TEST_F(Measures, ComplementarityErrorIsTheThreeWayMinimum) {
  struct Case {
    const char *name;
    int32_t kind;
    double v, lo, up, lam, expected;
  };
  const Case cases[] = {
      {"slack 1e-3, multiplier 1e3", 1, 1e-3, 0, INF, 1e3, 1e-3},
      {"small multiplier", 2, 0, -INF, 5, 1e-6, 1e-6},
      {"product smallest", 1, 0.5, 0, INF, 0.1, 0.05},
      {"range row: nearer bound", 3, 0.9, 0, 1, 2.0, 0.1},
      {"equality skipped", 4, 5, 1, 1, 3.0, 0},
      {"free row", 0, 5, -INF, INF, 3.0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const double cv[] = {c.v}, lo[] = {c.lo}, up[] = {c.up}, lam[] = {c.lam};
    const int32_t kind[] = {c.kind};
    EXPECT_TRUE(close(getCompError(ctx, 0, 1, lam, kind, lo, up, nullptr, nullptr, nullptr,
                                   nullptr, cv),
                      c.expected));
    // The same item as a variable: lambda at m + j.
    EXPECT_TRUE(close(getCompError(ctx, 1, 0, lam, nullptr, nullptr, nullptr, kind, lo, up, cv,
                                   nullptr),
                      c.expected));
  }
}

TEST_F(Measures, DualFeasibilityMatchesADenseComputation) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-2, 2);
  const int n = 7, m = 5;
  std::vector<double> dense(m * n, 0.0), jac, grad(n), lambda(m + n), out(n);
  std::vector<int32_t> vars, cons;
  for (int r = 0; r < m; r++) {
    for (int j = 0; j < n; j++) {
      if (gen() % 2) continue;
      dense[r * n + j] = u(gen);
      jac.push_back(dense[r * n + j]);
      vars.push_back(j);
      cons.push_back(r);
    }
  }
  for (auto &g : grad) g = u(gen);
  for (auto &l : lambda) l = u(gen);
  double largest = getDualFeas(nullptr, n, m, (long long)jac.size(), cons.data(), vars.data(),
                               jac.data(), grad.data(), lambda.data(), nullptr, out.data());
  double expectedLargest = 0;
  for (int j = 0; j < n; j++) {
    double s = grad[j] + lambda[m + j];
    for (int r = 0; r < m; r++) s += dense[r * n + j] * lambda[r];
    EXPECT_TRUE(close(out[j], s, 1e-13));
    expectedLargest = std::fmax(expectedLargest, std::fabs(s));
  }
  EXPECT_TRUE(close(largest, expectedLargest, 1e-13));
  EXPECT_EQ(getDualFeas(nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr),
            0.0);
}

TEST_F(Measures, SignProjection) {
  // Constraints of kinds 0..5, then two variables (range nearer the upper bound, lower only).
  const int32_t cKind[] = {0, 1, 2, 3, 3, 4, 5};
  const double c[] = {0, 0, 0, 0.2, 0.5, 0, 0}, cLo[] = {-INF, 0, -INF, 0, 0, 0, 0};
  const double cUp[] = {INF, INF, 0, 1, 1, 0, 0};
  const int32_t xKind[] = {3, 1};
  const double x[] = {0.9, 5}, xLo[] = {0, 0}, xUp[] = {1, INF};
  double lambda[] = {3, 2, -2, 1, 1, -7, 8, -1, -4};
  checkLambdaSign(ctx, 7, cKind, cLo, cUp, c, 2, xKind, xLo, xUp, x, lambda);
  const double expected[] = {0, 0, 0, 0, 0, -7, 8, 0, -4};
  for (int k = 0; k < 9; k++) EXPECT_EQ(lambda[k], expected[k]) << k;
  double keep[] = {-3, -2, 2, -1, -1, 7, -8, 1, -4};
  checkLambdaSign(ctx, 7, cKind, cLo, cUp, c, 2, xKind, xLo, xUp, x, keep);
  const double kept[] = {0, -2, 2, -1, -1, 7, -8, 1, -4};
  for (int k = 0; k < 9; k++) EXPECT_EQ(keep[k], kept[k]) << k;
}
