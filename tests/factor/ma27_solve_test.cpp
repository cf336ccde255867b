// MA27 on generated matrices against the dense LDL^T reference: solutions to rounding, inertia
// (INFO(15) negative pivots), full rank; the forecast lengths suffice without growth; the solve's
// direct and indirect addressing agree; repeated solves and refactorizations reuse the arrays.
#include <gtest/gtest.h>

#include "factor/ma27_harness.h"
#include "platform/mkl_loader.h"
#include "platform/mkl_pardiso.h"
#include "platform/platform.h"

using namespace ma27_test;
using factor_tk::Pattern;

namespace {

struct Generated {
  const char *name;
  Pattern p;
  bool definite;
};

std::vector<Generated> generatedCases() {
  return {{"grid2d 12x9 definite", factor_tk::grid2d(12, 9), true},
          {"grid2d 15x15 indefinite", factor_tk::grid2d(15, 15), false},
          {"grid3d 6x5x4 indefinite", factor_tk::grid3d(6, 5, 4), false},
          {"kkt 80+30 windowed", factor_tk::randomKkt(80, 30, 3, 3, 7u, 6), false},
          {"kkt 120+70 scattered", factor_tk::randomKkt(120, 70, 2, 4, 11u), false},
          {"kkt 40+25 narrow window", factor_tk::randomKkt(40, 25, 1, 2, 5u, 3), false},
          {"arrow 30", factor_tk::arrow(30, true), false}};
}

std::vector<double> rhsFor(hslint n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> b(static_cast<size_t>(n));
  for (double &x : b) x = d(rng);
  return b;
}

}  // namespace

TEST(Ma27Generated, SolutionsAndInertiaMatchTheDenseReference) {
  for (const Generated &c : generatedCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<double> v = factor_tk::randomValues(c.p, 3u, c.definite);
    factor_tk::DenseLdlt ref;
    ref.factor(factor_tk::toDense(c.p, v), static_cast<int>(c.p.n));
    ASSERT_EQ(ref.inertia.zero, 0);
    Ma27 m(c.p);
    m.analyseAndFactor(v, 2);  // delayed pivots may need more than the forecast
    ASSERT_EQ(m.info[0], 0) << "INFO(2) " << m.info[1];
    EXPECT_EQ(m.info[14], ref.inertia.neg);
    const std::vector<double> b = rhsFor(c.p.n, 9u);
    const std::vector<double> x = m.solve(b);
    const std::vector<double> xr = ref.solve(b);
    EXPECT_LT(relativeResidual(c.p, v, x, b), 1e-12);
    double diff = 0.0, scale = 0.0;
    for (size_t i = 0; i < x.size(); i++) {
      diff = std::max(diff, std::fabs(x[i] - xr[i]));
      scale = std::max(scale, std::fabs(xr[i]));
    }
    EXPECT_LT(diff, 1e-9 * std::max(1.0, scale));
  }
}

// Every block on direct addressing (thresholds 1) or on indirect addressing (thresholds
// 100000) gives the same solution to rounding; the solve leaves the factors unchanged, so a
// second solve gives the same result.
TEST(Ma27Solve, DirectAndIndirectAddressingAgree) {
  const Pattern p = factor_tk::randomKkt(150, 60, 4, 3, 13u, 12);
  const std::vector<double> v = factor_tk::randomValues(p, 5u, false);
  Ma27 m(p);
  m.analyseAndFactor(v, 2);
  ASSERT_EQ(m.info[0], 0);
  ASSERT_GT(m.info[13], 0) << "the case should use 2x2 pivots";
  const std::vector<double> b = rhsFor(p.n, 4u);
  const std::vector<double> a0(m.a(), m.a() + m.info[8]);
  const std::vector<hslint> iw0(m.iw(), m.iw() + m.info[9]);
  std::vector<std::vector<double>> xs;
  for (hslint t : {hslint(1), hslint(100000), hslint(-1)}) {
    if (t > 0)
      for (int k = 5; k < 25; k++) m.icntl[k] = t;
    else
      vpr_ma27id_(m.icntl.data(), m.cntl.data());  // the defaults: a mix of both
    m.icntl[0] = m.icntl[1] = 0;
    xs.push_back(m.solve(b));
    EXPECT_LT(relativeResidual(p, v, xs.back(), b), 1e-12);
  }
  for (size_t i = 0; i < b.size(); i++) {
    EXPECT_NEAR(xs[0][i], xs[1][i], 1e-10 * (1.0 + std::fabs(xs[1][i])));
    EXPECT_NEAR(xs[2][i], xs[1][i], 1e-10 * (1.0 + std::fabs(xs[1][i])));
  }
  EXPECT_TRUE(std::equal(a0.begin(), a0.end(), m.a()));
  EXPECT_TRUE(std::equal(iw0.begin(), iw0.end(), m.iw()));
}

// A diagonal matrix: one single-pivot block per variable, x_i = b_i / d_i.
TEST(Ma27Solve, DiagonalMatrix) {
  const Pattern p = factor_tk::diagonal(5);
  const std::vector<double> v = {2.0, -4.0, 0.5, 8.0, -1.0};
  Ma27 m(p);
  m.analyseAndFactor(v);
  ASSERT_EQ(m.info[0], 0);
  EXPECT_EQ(m.iw()[0], 5);
  EXPECT_EQ(m.info[14], 2);
  const std::vector<double> x = m.solve({1.0, 2.0, 3.0, 4.0, 5.0});
  const std::vector<double> want = {0.5, -0.5, 6.0, 0.5, -5.0};
  for (size_t i = 0; i < 5; i++) EXPECT_DOUBLE_EQ(x[i], want[i]);
}

// Rank-deficient factors solve a consistent system: the unpivoted part acts as the identity on
// the Schur complement, which is zero for a consistent right-hand side.
TEST(Ma27Solve, ConsistentSystemWithRankDeficientFactors) {
  // [A A; A A] with A a definite grid matrix: rank n, order 2n
  const Pattern g = factor_tk::grid2d(4, 3);
  const std::vector<double> gv = factor_tk::randomValues(g, 2u, true);
  Pattern p;
  p.n = 2 * g.n;
  std::vector<double> v;
  for (size_t k = 0; k < g.irn.size(); k++) {
    const int i = g.irn[k], j = g.jcn[k];
    const int n = static_cast<int>(g.n);
    p.add(i, j);
    p.add(i + n, j + n);
    p.add(i + n, j);
    v.insert(v.end(), {gv[k], gv[k], gv[k]});
    if (i != j) {
      p.add(j + n, i);
      v.push_back(gv[k]);
    }
  }
  Ma27 m(p);
  m.cntl[2] = 1e-10;  // rounding leaves tiny entries in the zero Schur complement
  m.analyseAndFactor(v, 2);
  EXPECT_EQ(m.info[0], 3);
  EXPECT_EQ(m.info[1], g.n);
  // b = [A A; A A] [y; 0]
  std::vector<double> y(static_cast<size_t>(p.n), 0.0);
  for (hslint i = 0; i < g.n; i++) y[static_cast<size_t>(i)] = 1.0 + static_cast<double>(i % 3);
  const std::vector<double> b = factor_tk::symMatVec(p, v, y);
  EXPECT_LT(relativeResidual(p, v, m.solve(b), b), 1e-12);
}

namespace {

// Solution and negative eigenvalue count from the math kernel library's sparse direct solver
// (symmetric indefinite, one thread).
struct PardisoResult {
  std::vector<double> x;
  long long negative = -1, error = 0;
};

PardisoResult pardisoSolve(const Pattern &p, const std::vector<double> &v, const std::vector<double> &b) {
  const long long n = p.n;
  std::vector<std::vector<std::pair<long long, double>>> rows(static_cast<size_t>(n) + 1);
  for (long long i = 1; i <= n; i++) rows[static_cast<size_t>(i)].push_back({i, 0.0});
  for (size_t k = 0; k < p.irn.size(); k++) {
    auto &row = rows[static_cast<size_t>(p.jcn[k])];
    bool merged = false;
    for (auto &e : row)
      if (e.first == p.irn[k]) {
        e.second += v[k];
        merged = true;
      }
    if (!merged) row.push_back({p.irn[k], v[k]});
  }
  std::vector<long long> ia(static_cast<size_t>(n) + 1, 1), ja;
  std::vector<double> a;
  for (long long i = 1; i <= n; i++) {
    std::sort(rows[static_cast<size_t>(i)].begin(), rows[static_cast<size_t>(i)].end());
    for (auto &e : rows[static_cast<size_t>(i)]) {
      ja.push_back(e.first);
      a.push_back(e.second);
    }
    ia[static_cast<size_t>(i)] = static_cast<long long>(ja.size()) + 1;
  }
  PardisoResult r;
  r.x.assign(static_cast<size_t>(n), 0.0);
  std::vector<double> rhs = b;
  void *pt[64] = {};
  long long iparm[64] = {};
  const long long mtype = -2, maxfct = 1, mnum = 1, nrhs = 1, msglvl = 0;
  long long perm = 0, phase = 13;
  platformPardisoInit(pt, &mtype, iparm);
  iparm[34] = 0;
  platformPardiso64(pt, &maxfct, &mnum, &mtype, &phase, &n, a.data(), ia.data(), ja.data(), &perm, &nrhs, iparm,
                    &msglvl, rhs.data(), r.x.data(), &r.error);
  r.negative = iparm[22];
  phase = -1;
  long long err = 0;
  platformPardiso64(pt, &maxfct, &mnum, &mtype, &phase, &n, nullptr, ia.data(), ja.data(), &perm, &nrhs, iparm,
                    &msglvl, nullptr, nullptr, &err);
  return r;
}

}  // namespace

TEST(Ma27Generated, SolutionsAndInertiaMatchThePlatformSolver) {
  if (platformMklLoad() != 0) GTEST_SKIP() << platformMklLoadMessage();
  platformMklSetPardisoThreads(1);
  int compared = 0;
  for (const Generated &c : generatedCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<double> v = factor_tk::randomValues(c.p, 3u, c.definite);
    const std::vector<double> b = rhsFor(c.p.n, 9u);
    const PardisoResult ref = pardisoSolve(c.p, v, b);
    ASSERT_EQ(ref.error, 0);
    Ma27 m(c.p);
    m.analyseAndFactor(v, 1);
    ASSERT_EQ(m.info[0], 0);
    EXPECT_EQ(m.info[14], ref.negative);
    const std::vector<double> x = m.solve(b);
    // the platform solver perturbs tiny pivots and refines: where that leaves it short of
    // rounding, ours must still be at least as accurate; elsewhere the solutions agree
    const double refResidual = relativeResidual(c.p, v, ref.x, b);
    EXPECT_LT(relativeResidual(c.p, v, x, b), std::max(1e-12, refResidual));
    if (refResidual > 1e-13) continue;
    double diff = 0.0, scale = 0.0;
    for (size_t i = 0; i < x.size(); i++) {
      diff = std::max(diff, std::fabs(x[i] - ref.x[i]));
      scale = std::max(scale, std::fabs(ref.x[i]));
    }
    EXPECT_LT(diff, 1e-8 * std::max(1.0, scale));
    compared++;
  }
  EXPECT_GE(compared, 5);
}

// Many small random indefinite matrices, with zero diagonals, repeated entries and arrays at
// the early bounds so that fronts are delayed and the arrays grow at every kind of point: the
// inertia and the solution must match the dense reference every time.
TEST(Ma27Generated, SmallRandomMatricesWithGrowthMatchTheDenseReference) {
  int twoByTwo = 0, grown = 0;
  for (unsigned seed = 1; seed <= 120; seed++) {
    std::mt19937 rng(seed);
    const int n = 2 + static_cast<int>(rng() % 30);
    Pattern p;
    p.n = n;
    std::vector<double> v;
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    const int perRow = 1 + static_cast<int>(rng() % 4);
    for (int i = 1; i <= n; i++) {
      if (rng() % 3 != 0) {  // a third of the diagonal entries missing (zero)
        p.add(i, i);
        v.push_back(rng() % 4 == 0 ? 0.0 : d(rng));
      }
      for (int k = 0; k < perRow; k++) {
        const int j = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
        if (j == i) continue;
        p.add(i, j);  // repeats allowed: summed
        v.push_back(d(rng));
      }
    }
    SCOPED_TRACE(testing::Message() << "seed " << seed << " n " << n);
    factor_tk::DenseLdlt ref;
    ref.factor(factor_tk::toDense(p, v), n);
    if (ref.inertia.zero != 0) continue;
    hslint nz1 = n;
    for (size_t k = 0; k < p.irn.size(); k++) nz1 += p.irn[k] != p.jcn[k];
    Ma27 m(p);
    m.analyse();
    ASSERT_EQ(m.info[0], 0);
    m.arrays(1 + static_cast<int>(seed % 2), std::max<hslint>(nz1, p.ne()) + n, std::max<hslint>(nz1, p.ne()));
    const hslint la0 = *m.laField(), liw0 = *m.liwField();
    m.factor(v);
    ASSERT_EQ(m.info[0], 0);
    EXPECT_EQ(m.info[14], ref.inertia.neg);
    twoByTwo += m.info[13] > 0;
    grown += *m.laField() > la0 || *m.liwField() > liw0;
    const std::vector<double> b = rhsFor(n, seed);
    const std::vector<double> x = m.solve(b), xr = ref.solve(b);
    double diff = 0.0, scale = 0.0;
    for (int i = 0; i < n; i++) {
      diff = std::max(diff, std::fabs(x[i] - xr[i]));
      scale = std::max(scale, std::fabs(xr[i]));
    }
    EXPECT_LT(diff, 1e-7 * std::max(1.0, scale));
  }
  EXPECT_GT(twoByTwo, 20);
  EXPECT_GT(grown, 20);
}
