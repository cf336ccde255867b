// The problem collection itself: derivatives against central differences of the values, the
// stated optima at their known points, and the optimality measures on hand-derived multipliers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_support/nlp_problems.h"

namespace {

// Value of the Lagrangian sigma f + lambda^T c at x (f = 0.5 |r|^2 for least squares).
double lagrangian(const nlp::Problem &p, const double *x, double sigma, const double *lambda) {
  if (p.lsq) {
    std::vector<double> r(p.nRes);
    EXPECT_EQ(p.res(x, r.data()), 0);
    double s = 0;
    for (double v : r) s += v * v;
    return sigma * 0.5 * s;
  }
  double f;
  std::vector<double> c(p.m);
  EXPECT_EQ(p.fc(x, &f, c.data()), 0);
  double L = sigma * f;
  for (int i = 0; i < p.m; i++) L += lambda[i] * c[i];
  return L;
}

// Gradient of the Lagrangian from the problem's first derivatives.
std::vector<double> lagGrad(const nlp::Problem &p, const double *x, double sigma,
                            const double *lambda) {
  std::vector<double> g(p.n, 0.0);
  if (p.lsq) {
    std::vector<double> r(p.nRes), J(p.rjacVars.size());
    p.res(x, r.data()), p.rjac(x, J.data());
    for (size_t e = 0; e < J.size(); e++) g[p.rjacVars[e]] += sigma * J[e] * r[p.rjacRsds[e]];
    return g;
  }
  std::vector<double> J(p.jacCons.size());
  EXPECT_EQ(p.ga(x, g.data(), J.data()), 0);
  for (double &v : g) v *= sigma;
  for (size_t e = 0; e < J.size(); e++) g[p.jacVars[e]] += J[e] * lambda[p.jacCons[e]];
  return g;
}

class Collection : public ::testing::TestWithParam<std::string> {};

TEST_P(Collection, DerivativesMatchCentralDifferences) {
  auto p = nlp::byName(GetParam());
  ASSERT_TRUE(p);
  const int n = p->n;
  std::vector<double> x(n), lambda(std::max(p->m, 1));
  // A point near the start where every problem is defined, with nonzero multipliers.
  for (int j = 0; j < n; j++) x[j] = p->x0[j] + 0.1 * std::sin(1.0 + j) + (j == 0 ? 0.3 : 0.0);
  for (size_t i = 0; i < lambda.size(); i++) lambda[i] = 0.5 + 0.25 * i;
  const double h = 1e-6;
  for (double sigma : {1.0, 0.0}) {
    std::vector<double> g = lagGrad(*p, x.data(), sigma, lambda.data());
    for (int j = 0; j < n; j++) {
      std::vector<double> xp = x, xm = x;
      xp[j] += h, xm[j] -= h;
      double fd = (lagrangian(*p, xp.data(), sigma, lambda.data()) -
                   lagrangian(*p, xm.data(), sigma, lambda.data())) / (2 * h);
      EXPECT_NEAR(g[j], fd, 1e-5 * std::max(1.0, std::fabs(fd))) << "gradient entry " << j;
    }
    if (p->lsq) continue;
    // Hessian entries against differences of the Lagrangian gradient.
    std::vector<double> H(p->hessRows.size());
    ASSERT_EQ(p->h(x.data(), sigma, lambda.data(), H.data()), 0);
    std::vector<double> dense((size_t)n * n, 0.0);
    for (size_t e = 0; e < H.size(); e++) {
      ASSERT_LE(p->hessRows[e], p->hessCols[e]) << "pattern entry below the diagonal";
      dense[(size_t)p->hessRows[e] * n + p->hessCols[e]] += H[e];
    }
    for (int j = 0; j < n; j++) {
      std::vector<double> xp = x, xm = x;
      xp[j] += h, xm[j] -= h;
      std::vector<double> gp = lagGrad(*p, xp.data(), sigma, lambda.data());
      std::vector<double> gm = lagGrad(*p, xm.data(), sigma, lambda.data());
      for (int i = 0; i <= j; i++) {
        double fd = (gp[i] - gm[i]) / (2 * h);
        EXPECT_NEAR(dense[(size_t)i * n + j], fd, 1e-4 * std::max(1.0, std::fabs(fd)))
            << "Hessian entry (" << i << "," << j << ")";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Problems, Collection,
                         ::testing::Values("hs071", "rosenbrock", "hs035", "transport_lp",
                                           "convex_qp", "range_fixed", "free_constraint",
                                           "sqrt_region", "twin_equalities", "saddle", "lsq_line",
                                           "disjoint_disks", "unbounded_lp", "no_real_root",
                                           "chained_rosenbrock_7", "elliptic_control_18",
                                           "sparse_qp_9", "transport_lp_9",
                                           "scaled_elliptic_control_18", "maratos"));

// The stated optimal objectives at the optimal points derived by hand.
TEST(Collection, OptimaAtKnownPoints) {
  struct Case {
    const char *name;
    std::vector<double> x;
  } cases[] = {
      {"hs071", {1.0, 4.742999643, 3.821149978, 1.379408293}},
      {"rosenbrock", {1, 1}},
      {"hs035", {4.0 / 3, 7.0 / 9, 4.0 / 9}},
      {"transport_lp", {0, 20, 0, 10, 5, 15}},
      {"convex_qp", {2.0 / 3, 1.0 / 3, 0}},
      {"range_fixed", {1.25, 0.25, 0, 1}},
      {"free_constraint", {1, 2}},
      {"sqrt_region", {4, 1}},
      {"twin_equalities", {0.5, std::sqrt(0.5)}},
      {"saddle", {1, 0}},
      {"lsq_line", {1.5, 0.5}},
      {"maratos", {1, 0}},
  };
  for (const Case &c : cases) {
    auto p = nlp::byName(c.name);
    std::vector<double> lambda(p->m + p->n, 0.0);
    nlp::Kkt k = nlp::kktResiduals(*p, c.x.data(), lambda.data());
    EXPECT_NEAR(k.obj, p->fOpt, 1e-7 * std::max(1.0, std::fabs(p->fOpt))) << c.name;
    EXPECT_LE(k.feas, 1e-7) << c.name;
  }
}

// Multipliers derived by hand satisfy the measures; the wrong sign is caught.
TEST(Collection, OptimalityMeasuresOnKnownMultipliers) {
  auto qp = nlp::byName("convex_qp");
  // grad f = (2/3, 2/3, 1): lambda_c = -2/3 and the active lower bound of x2 holds -1/3.
  std::vector<double> x = {2.0 / 3, 1.0 / 3, 0}, lambda = {-2.0 / 3, 0, 0, -1.0 / 3};
  nlp::Kkt k = nlp::kktResiduals(*qp, x.data(), lambda.data());
  EXPECT_LE(k.stat, 1e-12);
  EXPECT_LE(k.compl_, 1e-12);
  EXPECT_LE(k.sign, 1e-12);
  // A positive multiplier on a lower bound of an inactive variable breaks complementarity.
  lambda = {-2.0 / 3 - 0.5, 0.5, 0.5, 0.5 - 1.0 / 3};
  k = nlp::kktResiduals(*qp, x.data(), lambda.data());
  EXPECT_LE(k.stat, 1e-12);
  EXPECT_GT(k.sign, 0.4);  // x has no upper bound: a positive bound multiplier is a sign error

  auto rf = nlp::byName("range_fixed");
  // x = (1.25, 0.25, 0, 1): grad f = (-1.5, -1.5, 0, 0); the row's upper side holds 1.5, the
  // fixed variable x3 takes -1.5.
  std::vector<double> xr = {1.25, 0.25, 0, 1}, lr = {1.5, 0, 0, 0, -1.5};
  k = nlp::kktResiduals(*rf, xr.data(), lr.data());
  EXPECT_LE(k.stat, 1e-12);
  EXPECT_LE(k.compl_, 1e-12);
  EXPECT_LE(k.sign, 1e-12);
  lr[0] = -1.5, lr[4] = 1.5, lr[1] = 3, lr[2] = 3;  // lower side of the row: not active
  k = nlp::kktResiduals(*rf, xr.data(), lr.data());
  EXPECT_GT(k.compl_, 0.7);
}

}  // namespace
