// The MINLP benchmark's model (bench/minlp_model.h): its JSON reader, the expression tapes and
// their exact derivatives. Derivatives are checked against central differences on every instance
// of the MINLPLib set at random points inside the bounds, and on hand-written expressions
// against closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "minlp_model.h"

namespace {

using minlp::Json;
using minlp::Problem;

Problem fromText(const std::string &text) { return minlp::fromJson(minlp::parseJson(text)); }

// A problem of three variables with the given objective and no constraints.
Problem withObjective(const std::string &expr) {
  return fromText(R"({"name":"t","variables":[)"
                  R"({"name":"x","type":"C","lb":0.5,"ub":4},)"
                  R"({"name":"y","type":"I","lb":null,"ub":null},)"
                  R"({"name":"z","type":"B","lb":0,"ub":1}],"objective":)" +
                  expr + R"(,"constraints":[]})");
}

TEST(MinlpJson, ReadsValuesEscapesAndNesting) {
  Json j = minlp::parseJson(R"( {"a": [1, -2.5e3, null, true, false, "q\"\\\n"], "b": {}} )");
  ASSERT_EQ(j.kind, Json::Object);
  const Json &a = j.at("a");
  ASSERT_EQ(a.arr.size(), 6u);
  EXPECT_EQ(a.arr[0].num, 1.0);
  EXPECT_EQ(a.arr[1].num, -2500.0);
  EXPECT_EQ(a.arr[2].kind, Json::Null);
  EXPECT_TRUE(a.arr[3].b);
  EXPECT_EQ(a.arr[4].kind, Json::Bool);
  EXPECT_FALSE(a.arr[4].b);
  EXPECT_EQ(a.arr[5].str, "q\"\\\n");
  EXPECT_EQ(j.at("b").kind, Json::Object);
  EXPECT_TRUE(j.at("b").obj.empty());
}

TEST(MinlpJson, RefusesMalformedText) {
  for (const char *bad : {"{", "[1,]", "{\"a\" 1}", "[1] x", "\"open", "nul", ""})
    EXPECT_THROW(minlp::parseJson(bad), std::runtime_error) << bad;
}

TEST(MinlpModel, RefusesUnknownOperationsAndIndices) {
  EXPECT_THROW(withObjective(R"({"op":"tan","args":[{"v":0}]})"), std::runtime_error);
  EXPECT_THROW(withObjective(R"({"v":3})"), std::runtime_error);
  EXPECT_THROW(withObjective(R"({"op":"^","args":[{"v":0},{"v":1}]})"), std::runtime_error);
  EXPECT_THROW(withObjective(R"({"op":"-","args":[{"v":0}]})"), std::runtime_error);
}

// Which variables enter nonlinearly decides the Hessian pattern: a constant factor, a constant
// divisor or an exponent 1 keeps a variable linear; constant sub-trees are folded.
TEST(MinlpModel, FindsNonlinearVariables) {
  struct Case {
    const char *expr;
    std::vector<int> vars, nl;
  } cases[] = {
      {R"({"op":"*","args":[2.0,3.0,{"v":0}]})", {0}, {}},
      {R"({"op":"/","args":[{"v":0},{"op":"+","args":[1.0,1.0]}]})", {0}, {}},
      {R"({"op":"/","args":[2.0,{"v":0}]})", {0}, {0}},
      {R"({"op":"^","args":[{"v":1},1.0]})", {1}, {}},
      {R"({"op":"+","args":[{"v":0},{"op":"*","args":[{"v":1},{"v":2}]}]})", {0, 1, 2}, {1, 2}},
      {R"({"op":"neg","args":[{"op":"exp","args":[{"op":"*","args":[-1.0,{"v":2}]}]}]})", {2}, {2}},
      {R"({"op":"+","args":[{"v":0},{"op":"log","args":[{"op":"+","args":[{"v":0},1.0]}]}]})", {0}, {0}},
  };
  for (const Case &c : cases) {
    Problem p = withObjective(c.expr);
    EXPECT_EQ(p.obj.vars, c.vars) << c.expr;
    EXPECT_EQ(p.obj.nl, c.nl) << c.expr;
    EXPECT_EQ(p.nnzH(), (long long)(c.nl.size() * (c.nl.size() + 1) / 2)) << c.expr;
  }
  Problem p = withObjective(R"({"op":"*","args":[2.0,{"op":"exp","args":[1.0]}]})");
  EXPECT_TRUE(p.obj.vars.empty());
  double f, g[3];
  ASSERT_EQ(p.fc(std::vector<double>{1, 1, 1}.data(), &f, nullptr), 0);
  EXPECT_DOUBLE_EQ(f, 2 * std::exp(1.0));
  ASSERT_EQ(p.grad(std::vector<double>{1, 1, 1}.data(), g), 0);
  EXPECT_EQ(g[0], 0.0);
}

// f = x^2 exp(y) / (1 + z) + sqrt(x) - log(x) + x y z + x^0.5 y^3 against its closed-form
// gradient and Hessian.
TEST(MinlpModel, MatchesClosedFormDerivatives) {
  Problem p = withObjective(
      R"({"op":"+","args":[)"
      R"({"op":"/","args":[{"op":"*","args":[{"op":"^","args":[{"v":0},2.0]},{"op":"exp","args":[{"v":1}]}]},)"
      R"({"op":"+","args":[1.0,{"v":2}]}]},)"
      R"({"op":"sqrt","args":[{"v":0}]},{"op":"neg","args":[{"op":"log","args":[{"v":0}]}]},)"
      R"({"op":"*","args":[{"v":0},{"v":1},{"v":2}]},)"
      R"({"op":"*","args":[{"op":"^","args":[{"v":0},0.5]},{"op":"^","args":[{"v":1},3.0]}]}]})");
  const double x = 1.7, y = 0.3, z = 0.6, E = std::exp(y), d = 1 + z;
  const double X[3] = {x, y, z};
  double f;
  ASSERT_EQ(p.fc(X, &f, nullptr), 0);
  EXPECT_NEAR(f, x * x * E / d + std::sqrt(x) - std::log(x) + x * y * z + std::sqrt(x) * y * y * y,
              1e-13);
  double g[3];
  ASSERT_EQ(p.grad(X, g), 0);
  const double s = std::sqrt(x);
  EXPECT_NEAR(g[0], 2 * x * E / d + 0.5 / s - 1 / x + y * z + 0.5 / s * y * y * y, 1e-12);
  EXPECT_NEAR(g[1], x * x * E / d + x * z + 3 * s * y * y, 1e-12);
  EXPECT_NEAR(g[2], -x * x * E / (d * d) + x * y, 1e-12);
  ASSERT_EQ(p.nnzH(), 6);
  std::vector<double> H(6);
  ASSERT_EQ(p.hess(X, 2.0, nullptr, H.data()), 0);
  // Pattern sorted by (row, column): (0,0) (0,1) (0,2) (1,1) (1,2) (2,2).
  const double exact[6] = {
      2 * E / d - 0.25 / (s * x) + 1 / (x * x) - 0.25 / (s * x) * y * y * y,
      2 * x * E / d + z + 1.5 / s * y * y,
      -2 * x * E / (d * d) + y,
      x * x * E / d + 6 * s * y,
      -x * x * E / (d * d) + x,
      2 * x * x * E / (d * d * d)};
  for (int k = 0; k < 6; k++) EXPECT_NEAR(H[(size_t)k], 2.0 * exact[k], 1e-11) << k;
}

// ---- Every instance of the benchmark set ---------------------------------------------------------

std::string dataDir() { return VPR_MINLP_DIR; }

// A random point strictly inside the bounds (infinite bounds replaced by a box of width 10)
// where every function is finite.
bool randomPoint(const Problem &p, std::mt19937 &rng, std::vector<double> &x) {
  std::uniform_real_distribution<double> u(0.05, 0.95);
  for (int tries = 0; tries < 200; tries++) {
    for (int j = 0; j < p.n; j++) {
      double lo = p.xLo[(size_t)j], up = p.xUp[(size_t)j];
      if (!std::isfinite(lo) && !std::isfinite(up)) lo = -5, up = 5;
      else if (!std::isfinite(lo)) lo = up - 10;
      else if (!std::isfinite(up)) up = lo + 10;
      x[(size_t)j] = lo + u(rng) * (up - lo);
    }
    std::vector<double> c((size_t)p.m);
    double f;
    if (p.fc(x.data(), &f, c.data()) == 0) return true;
  }
  return false;
}

// Value of every function (objective first) at x.
std::vector<double> values(const Problem &p, const std::vector<double> &x) {
  std::vector<double> v((size_t)p.m + 1);
  p.fc(x.data(), &v[0], v.data() + 1);
  return v;
}

// Gradient of the Lagrangian sigma f + lambda^T c from our gradient and Jacobian.
std::vector<double> lagGrad(const Problem &p, const std::vector<double> &x, double sigma,
                            const std::vector<double> &lambda) {
  std::vector<double> g((size_t)p.n), J((size_t)p.nnzJ());
  p.grad(x.data(), g.data());
  p.jac(x.data(), J.data());
  for (auto &v : g) v *= sigma;
  for (size_t k = 0; k < J.size(); k++)
    g[(size_t)p.jacVars[k]] += lambda[(size_t)p.jacCons[k]] * J[k];
  return g;
}

// Agreement of an exact derivative with a central difference: relative 1e-6 (the truncation
// error) plus an absolute allowance abs for the rounding error of the differenced values.
// The largest share of its allowance any comparison used (printed with the counts).
double gWorst = 0;
long long gCompared = 0;

bool close(double exact, double fd, double abs) {
  const double allowed = 1e-6 * (std::fabs(exact) + std::fabs(fd)) + abs;
  gWorst = std::max(gWorst, std::fabs(exact - fd) / allowed);
  gCompared++;
  return std::fabs(exact - fd) <= allowed;
}
constexpr double kEps = 2.2e-16;

TEST(MinlpModel, DerivativesMatchCentralDifferencesOnEveryInstance) {
  const std::vector<std::string> names = minlp::listInstances(dataDir());
  if (names.empty()) GTEST_SKIP() << "no instances in " << dataDir();
  EXPECT_EQ(names.size(), 30u);
  std::mt19937 rng(20261217);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    Problem p = minlp::load(dataDir() + "/" + name + ".json");
    EXPECT_EQ(p.name, name);
    EXPECT_TRUE(std::isfinite(p.fOpt));
    std::vector<double> x((size_t)p.n);
    for (int point = 0; point < 3; point++) {
      ASSERT_TRUE(randomPoint(p, rng, x));
      const std::vector<double> v0 = values(p, x);
      // First derivatives: gradient and Jacobian against differences of the values.
      std::vector<double> g((size_t)p.n), J((size_t)p.nnzJ());
      ASSERT_EQ(p.grad(x.data(), g.data()), 0);
      ASSERT_EQ(p.jac(x.data(), J.data()), 0);
      std::vector<std::vector<double>> dense((size_t)p.m + 1, std::vector<double>((size_t)p.n, 0));
      dense[0] = g;
      for (size_t k = 0; k < J.size(); k++)
        dense[(size_t)p.jacCons[k] + 1][(size_t)p.jacVars[k]] = J[k];
      for (int j = 0; j < p.n; j++) {
        const double h = 1e-6 * std::max(1.0, std::fabs(x[(size_t)j]));
        std::vector<double> xp = x, xm = x;
        xp[(size_t)j] += h;
        xm[(size_t)j] -= h;
        const std::vector<double> vp = values(p, xp), vm = values(p, xm);
        for (int i = 0; i <= p.m; i++) {
          const double fd = (vp[(size_t)i] - vm[(size_t)i]) / (2 * h);
          const double abs = 1e3 * kEps * std::fabs(v0[(size_t)i]) / h + 1e-8;
          EXPECT_TRUE(close(dense[(size_t)i][(size_t)j], fd, abs))
              << "function " << i << " variable " << j << ": exact "
              << dense[(size_t)i][(size_t)j] << " difference " << fd;
        }
      }
      // Hessian of the Lagrangian (random sigma and multipliers) against differences of the
      // Lagrangian's gradient; entries outside the pattern must vanish.
      std::uniform_real_distribution<double> w(-2, 2);
      const double sigma = w(rng);
      std::vector<double> lambda((size_t)p.m);
      for (auto &l : lambda) l = w(rng);
      std::vector<double> H((size_t)p.nnzH());
      ASSERT_EQ(p.hess(x.data(), sigma, lambda.data(), H.data()), 0);
      std::vector<std::vector<double>> Hd((size_t)p.n, std::vector<double>((size_t)p.n, 0));
      for (size_t k = 0; k < H.size(); k++) {
        ASSERT_LE(p.hessRows[k], p.hessCols[k]);
        Hd[(size_t)p.hessRows[k]][(size_t)p.hessCols[k]] = H[k];
        Hd[(size_t)p.hessCols[k]][(size_t)p.hessRows[k]] = H[k];
      }
      const std::vector<double> g0 = lagGrad(p, x, sigma, lambda);
      double gscale = 0;
      for (double e : g0) gscale = std::max(gscale, std::fabs(e));
      for (int j = 0; j < p.n; j++) {
        const double h = 1e-6 * std::max(1.0, std::fabs(x[(size_t)j]));
        std::vector<double> xp = x, xm = x;
        xp[(size_t)j] += h;
        xm[(size_t)j] -= h;
        const std::vector<double> gp = lagGrad(p, xp, sigma, lambda), gm = lagGrad(p, xm, sigma, lambda);
        for (int i = 0; i < p.n; i++) {
          const double fd = (gp[(size_t)i] - gm[(size_t)i]) / (2 * h);
          EXPECT_TRUE(close(Hd[(size_t)i][(size_t)j], fd, 1e3 * kEps * gscale / h + 1e-8))
              << "Hessian entry (" << i << ", " << j << "): exact " << Hd[(size_t)i][(size_t)j]
              << " difference " << fd;
        }
      }
    }
  }
  std::printf("%zu instances, 3 points each: %lld derivative entries (gradients, Jacobians, "
              "Hessians of the Lagrangian with the zeros outside their patterns) against central "
              "differences; largest deviation %.3g of its allowance\n",
              names.size(), gCompared, gWorst);
}

// The common start point lies inside the bounds (on them only for fixed variables), and every
// function and first derivative is finite there on every instance: the solvers' first
// evaluations must not fail (at 0, portfol_card's square roots of sums of squares have no
// derivative).
TEST(MinlpModel, StartPointIsInsideTheBoundsAndDifferentiable) {
  const std::vector<std::string> names = minlp::listInstances(dataDir());
  if (names.empty()) GTEST_SKIP() << "no instances in " << dataDir();
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    Problem p = minlp::load(dataDir() + "/" + name + ".json");
    const std::vector<double> x = p.start();
    for (int j = 0; j < p.n; j++) {
      const double lo = p.xLo[(size_t)j], up = p.xUp[(size_t)j], v = x[(size_t)j];
      if (lo == up) {
        EXPECT_EQ(v, lo);
      } else {
        EXPECT_GT(v, lo) << j;
        EXPECT_LT(v, up) << j;
      }
    }
    std::vector<double> c((size_t)p.m), g((size_t)p.n), J((size_t)p.nnzJ());
    double f;
    EXPECT_EQ(p.fc(x.data(), &f, c.data()), 0);
    EXPECT_EQ(p.grad(x.data(), g.data()), 0);
    EXPECT_EQ(p.jac(x.data(), J.data()), 0);
  }
  // 0 projected and pushed inside: [0, 1] -> 0.01, [-5, -2] -> -2.02, [3, inf) -> 3.03,
  // [0.5, 0.51] (narrow) -> midpoint.
  Problem q = fromText(R"({"name":"s","variables":[)"
                       R"({"name":"a","type":"C","lb":0,"ub":1},{"name":"b","type":"C","lb":-5,"ub":-2},)"
                       R"({"name":"c","type":"I","lb":3,"ub":null},{"name":"d","type":"C","lb":0.5,"ub":0.51}],)"
                       R"("objective":0.0,"constraints":[]})");
  const std::vector<double> s = q.start();
  EXPECT_DOUBLE_EQ(s[0], 0.01);
  EXPECT_DOUBLE_EQ(s[1], -2.02);
  EXPECT_DOUBLE_EQ(s[2], 3.03);
  EXPECT_DOUBLE_EQ(s[3], 0.505);
}

// The patterns agree with the functions: Jacobian rows list each constraint's variables once,
// ascending; the Hessian pattern is sorted, upper-triangular and without repeats; the variable
// counts match the README's table for a few instances.
TEST(MinlpModel, PatternsAndCountsOfInstances) {
  if (minlp::listInstances(dataDir()).empty()) GTEST_SKIP() << "no instances in " << dataDir();
  struct Row {
    const char *name;
    int n, bin, integer, m;
  } rows[] = {{"batchdes", 19, 9, 0, 19}, {"rsyn0805m", 170, 69, 0, 286},
              {"ex1263a", 24, 4, 20, 35}, {"tls2", 37, 31, 2, 24},
              {"nvs11", 3, 0, 3, 3},      {"cvxnonsep_nsig20", 20, 0, 10, 1}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Problem p = minlp::load(dataDir() + "/" + r.name + ".json");
    EXPECT_EQ(p.n, r.n);
    EXPECT_EQ(p.m, r.m);
    int b = 0, i = 0;
    for (int t : p.xType) b += t == minlp::BINARY, i += t == minlp::INTEGER;
    EXPECT_EQ(b, r.bin);
    EXPECT_EQ(i, r.integer);
    for (int c = 0; c < p.m; c++)
      for (int k = p.jacStart[(size_t)c] + 1; k < p.jacStart[(size_t)c + 1]; k++)
        EXPECT_LT(p.jacVars[(size_t)k - 1], p.jacVars[(size_t)k]);
    for (size_t k = 1; k < p.hessRows.size(); k++)
      EXPECT_LT(std::make_pair(p.hessRows[k - 1], p.hessCols[k - 1]),
                std::make_pair(p.hessRows[k], p.hessCols[k]));
  }
}

}  // namespace
