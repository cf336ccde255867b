// Quasi-Newton Hessians at every memory size on problems from 1 to 10^4 variables: a convex QP
// with bounds and one inequality row, whose optimum the test computes itself, and the chained
// Rosenbrock function of 10 variables (optimum 0). Under AddressSanitizer these solves also check that the limited-memory
// blocks and the KKT correction stay within their arrays for lmsize 1, 10 and 100 and any n.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

// min sum 0.5 d_i (x_i - a_i)^2  s.t.  sum x_i <= r,  0 <= x <= 1, with a_i = 1.5 sin(i+1) + 0.5,
// d_i = 1 + (i mod 7) and r = 0.3 n (the row binds: about half the a_i exceed 1).
struct BoundQp {
  int n;
  std::vector<double> a, d;
  double r;
  explicit BoundQp(int n_) : n(n_), a(n_), d(n_), r(0.3 * n_) {
    for (int i = 0; i < n; i++) a[i] = 1.5 * std::sin(i + 1.0) + 0.5, d[i] = 1.0 + i % 7;
  }
  double xAt(int i, double mu) const { return std::min(1.0, std::max(0.0, a[i] - mu / d[i])); }
  // The optimum: x_i(mu) = clamp(a_i - mu/d_i, 0, 1) with the row multiplier mu >= 0 found by
  // bisection on sum x_i(mu) = r (sum x_i(mu) decreases in mu).
  double optimum() const {
    double lo = 0.0, hi = 1.0;
    auto sum = [&](double mu) {
      double s = 0;
      for (int i = 0; i < n; i++) s += xAt(i, mu);
      return s;
    };
    while (sum(hi) > r) hi *= 2;
    for (int it = 0; it < 200; it++) {
      double mid = 0.5 * (lo + hi);
      (sum(mid) > r ? lo : hi) = mid;
    }
    double f = 0;
    for (int i = 0; i < n; i++) f += 0.5 * d[i] * (xAt(i, hi) - a[i]) * (xAt(i, hi) - a[i]);
    return f;
  }
  nlp::Problem problem() const {
    nlp::Problem p;
    p.name = "bound_qp_" + std::to_string(n);
    p.n = n, p.m = 1;
    p.xLo.assign(n, 0.0), p.xUp.assign(n, 1.0), p.x0.assign(n, 0.5);
    p.cLo = {-nlp::kInf}, p.cUp = {r}, p.cType = {0};
    for (int i = 0; i < n; i++) {
      p.jacCons.push_back(0), p.jacVars.push_back(i);
      p.hessRows.push_back(i), p.hessCols.push_back(i);
    }
    BoundQp q = *this;
    p.fc = [q](const double *x, double *f, double *c) {
      *f = 0, c[0] = 0;
      for (int i = 0; i < q.n; i++) *f += 0.5 * q.d[i] * (x[i] - q.a[i]) * (x[i] - q.a[i]), c[0] += x[i];
      return 0;
    };
    p.ga = [q](const double *x, double *g, double *J) {
      for (int i = 0; i < q.n; i++) g[i] = q.d[i] * (x[i] - q.a[i]), J[i] = 1.0;
      return 0;
    };
    p.h = [q](const double *, double s, const double *, double *H) {
      for (int i = 0; i < q.n; i++) H[i] = s * q.d[i];
      return 0;
    };
    p.fOpt = optimum();
    return p;
  }
};

int silent(const char *, void *) { return 0; }

struct Case {
  std::string problem;  // "bound_qp" or "chained_rosenbrock"
  int n, hessopt, lmsize;
  std::string algorithm;
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.problem << " n=" << c.n << " hessopt=" << c.hessopt << " lmsize=" << c.lmsize << " "
      << c.algorithm;
}

class QuasiNewtonScale : public ::testing::TestWithParam<Case> {};

TEST_P(QuasiNewtonScale, ReachesTheOptimum) {
  const Case &c = GetParam();
  nlp::Problem p = c.problem == "bound_qp" ? BoundQp(c.n).problem() : nlp::chainedRosenbrock(c.n);
  VPR_context *ctx = VPR_new_puts(silent, nullptr);
  ASSERT_NE(ctx, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  ASSERT_EQ(VPR_set_char_param_by_name(ctx, "algorithm", c.algorithm.c_str()), 0);
  ASSERT_EQ(VPR_set_int_param_by_name(ctx, "hessopt", c.hessopt), 0);
  ASSERT_EQ(VPR_set_int_param_by_name(ctx, "lmsize", c.lmsize), 0);
  ASSERT_EQ(VPR_set_int_param_by_name(ctx, "maxit", 500), 0);
  ASSERT_EQ(nlp::defineClassic(ctx, p), 0);
  std::vector<double> x(p.n), lambda(p.m + p.n);
  double obj = NAN;
  const int rc = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr,
                           nullptr, nullptr, &p);
  VPR_free(&ctx);
  ASSERT_EQ(rc, 0);
  EXPECT_LE(std::fabs(obj - p.fOpt), 1e-5 * std::max(1.0, std::fabs(p.fOpt)))
      << "objective " << obj << ", optimum " << p.fOpt;
  nlp::Kkt k = nlp::kktResiduals(p, x.data(), lambda.data());
  ASSERT_EQ(k.evalRc, 0);
  EXPECT_LE(k.feas, 1e-5);
  EXPECT_LE(k.stat, 1e-5 * k.gradScale);
  EXPECT_LE(k.compl_, 1e-5 * k.gradScale);
  EXPECT_LE(k.sign, 1e-5 * k.gradScale);
}

std::vector<Case> cases() {
  std::vector<Case> v;
  for (int n : {1, 100, 10000})
    for (int lm : {1, 10, 100}) v.push_back({"bound_qp", n, 6, lm, "direct"});
  for (int lm : {1, 10, 100}) v.push_back({"bound_qp", 100, 6, lm, "cg"});
  for (int h : {2, 3})
    for (int n : {1, 100}) v.push_back({"bound_qp", n, h, 10, "direct"});
  for (int lm : {1, 10, 100}) v.push_back({"chained_rosenbrock", 10, 6, lm, "direct"});
  for (int lm : {1, 10, 100}) v.push_back({"chained_rosenbrock", 10, 6, lm, "cg"});
  for (int h : {2, 3}) v.push_back({"chained_rosenbrock", 10, h, 10, "direct"});
  return v;
}

std::string caseName(const ::testing::TestParamInfo<Case> &info) {
  const Case &c = info.param;
  return c.problem + "_n" + std::to_string(c.n) + "_h" + std::to_string(c.hessopt) + "_lm" +
         std::to_string(c.lmsize) + "_" + c.algorithm;
}

INSTANTIATE_TEST_SUITE_P(Sizes, QuasiNewtonScale, ::testing::ValuesIn(cases()), caseName);

}  // namespace
