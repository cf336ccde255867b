// MA27 factorization: the small cases worked out by hand (2x2 pivot, singular and zero
// matrices), definite mode, the early space checks, ignored entries, and the growth of each
// selected system's arrays from lengths just above the early bounds.
#include <gtest/gtest.h>

#include "factor/ma27_harness.h"

using namespace ma27_test;
using factor_tk::Pattern;

namespace {

Pattern twoByTwo(bool withDiagonal) {
  Pattern p;
  p.n = 2;
  if (withDiagonal) {
    p.add(1, 1);
    p.add(2, 2);
  }
  p.add(2, 1);
  return p;
}

}  // namespace

// [0 a; a 0]: one 2x2 pivot, IW(1) = -1, one negative eigenvalue; x1 = b2/a, x2 = b1/a.
TEST(Ma27Factor, ZeroDiagonalPairIsOneTwoByTwoPivot) {
  for (bool withDiagonal : {true, false}) {
    const Pattern p = twoByTwo(withDiagonal);
    std::vector<double> v = withDiagonal ? std::vector<double>{0.0, 0.0, 4.0} : std::vector<double>{4.0};
    Ma27 m(p);
    m.analyseAndFactor(v);
    ASSERT_EQ(m.info[0], 0);
    EXPECT_EQ(m.info[13], 1);  // NTWO
    EXPECT_EQ(m.iw()[0], -1);
    EXPECT_EQ(m.info[14], 1);
    const std::vector<double> x = m.solve({3.0, 8.0});
    EXPECT_DOUBLE_EQ(x[0], 2.0);
    EXPECT_DOUBLE_EQ(x[1], 0.75);
  }
}

// [1 1; 1 1] has rank 1: INFO(1) = 3, INFO(2) = 1, and the factors still solve a consistent
// system. A zero matrix accepts no pivot at all, and its solve returns zeros.
TEST(Ma27Factor, RankDeficientMatrices) {
  Pattern p = twoByTwo(true);
  Ma27 m(p);
  m.analyseAndFactor({1.0, 1.0, 1.0});
  EXPECT_EQ(m.info[0], 3);
  EXPECT_EQ(m.info[1], 1);
  const std::vector<double> x = m.solve({2.0, 2.0});
  EXPECT_DOUBLE_EQ(x[0] + x[1], 2.0);

  for (int n : {1, 4}) {
    Ma27 z(factor_tk::grid2d(n, 1));
    z.analyseAndFactor(std::vector<double>(z.p.irn.size(), 0.0), 2);  // every pivot is delayed
    EXPECT_EQ(z.info[0], 3);
    EXPECT_EQ(z.info[1], 0);
    EXPECT_EQ(z.iw()[0], 0);
    const std::vector<double> y = z.solve(std::vector<double>(static_cast<size_t>(n), 7.0));
    for (double yi : y) EXPECT_EQ(yi, 0.0);
  }
}

// A singular KKT matrix (dependent constraint rows) reports its rank; a rank warning replaces
// the warning for ignored entries.
TEST(Ma27Factor, RankOfASingularKktMatrix) {
  // H = I (3), A = [1 1 0; 2 2 0] (rank 1): rank 4 of 5
  Pattern p;
  p.n = 5;
  for (int i = 1; i <= 3; i++) p.add(i, i);
  p.add(4, 1);
  p.add(4, 2);
  p.add(5, 1);
  p.add(5, 2);
  std::vector<double> v = {1, 1, 1, 1, 1, 2, 2};
  p.irn.push_back(9);  // ignored
  p.jcn.push_back(1);
  v.push_back(5.0);
  Ma27 m(p);
  m.analyseAndFactor(v, 2);
  EXPECT_EQ(m.info[0], 3);
  EXPECT_EQ(m.info[1], 4);
}

// Definite mode (u <= 0): no interchanges, pivots in the analysis order.
TEST(Ma27Factor, DefiniteMode) {
  const Pattern p = factor_tk::grid2d(5, 4);
  const std::vector<double> pd = factor_tk::randomValues(p, 2u, true);
  {
    Ma27 m(p);
    m.cntl[0] = -0.5;
    m.analyseAndFactor(pd);
    ASSERT_EQ(m.info[0], 0);
    EXPECT_EQ(m.info[14], 0);
    EXPECT_EQ(m.info[13], 0);
    const std::vector<double> b(20, 1.0);
    EXPECT_LT(relativeResidual(p, pd, m.solve(b), b), 1e-13);
  }
  // negate the first pivot's diagonal: the second pivot has the other sign
  Ma27 probe(p);
  probe.analyse();
  hslint first = 0;
  for (hslint i = 1; i <= p.n; i++)
    if (probe.ikeepAt(i, 1) == 1) first = i;
  std::vector<double> flipped = pd;
  for (size_t k = 0; k < p.irn.size(); k++)
    if (p.irn[k] == first && p.jcn[k] == first) flipped[k] = -flipped[k];
  std::vector<double> zeroFirst = pd;
  for (size_t k = 0; k < p.irn.size(); k++)
    if (p.irn[k] == first && p.jcn[k] == first) zeroFirst[k] = 0.0;
  struct Case {
    const char *name;
    double u;
    const std::vector<double> *v;
    hslint info1, info2;
  };
  const std::vector<Case> cases = {
      {"u -0.5, sign change", -0.5, &flipped, -6, 2},
      {"u -3 acts as -0.5", -3.0, &flipped, -6, 2},
      {"u -0.5, zero first pivot", -0.5, &zeroFirst, -5, 1},
      {"u 0 goes on", 0.0, &flipped, 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Ma27 m(p);
    m.cntl[0] = c.u;
    m.analyseAndFactor(*c.v);
    EXPECT_EQ(m.info[0], c.info1);
    EXPECT_EQ(m.info[1], c.info2);
    if (c.info1 < 0) {
      EXPECT_EQ(m.info[8], 0);
      EXPECT_EQ(m.info[9], 0);
    }
  }
}

// u is clamped to [-0.5, 0.5]: 0.7 gives the factors of 0.5.
TEST(Ma27Factor, ThresholdAboveOneHalfActsAsOneHalf) {
  const Pattern p = factor_tk::randomKkt(30, 12, 2, 2, 3u, 4);
  const std::vector<double> v = factor_tk::randomValues(p, 8u, false);
  Ma27 a(p), b(p);
  a.cntl[0] = 0.7;
  b.cntl[0] = 0.5;
  a.analyseAndFactor(v, 2);
  b.analyseAndFactor(v, 2);
  ASSERT_EQ(a.info[0], 0);
  ASSERT_EQ(b.info[0], 0);
  ASSERT_EQ(a.info[8], b.info[8]);
  for (hslint k = 0; k < a.info[8]; k++) ASSERT_EQ(a.a()[k], b.a()[k]);
}

TEST(Ma27Factor, EarlyChecks) {
  // a 4x4 grid line: 4 diagonal and 3 off-diagonal entries
  const Pattern p = factor_tk::grid2d(4, 1);
  const std::vector<double> v = factor_tk::randomValues(p, 1u, true);
  struct Case {
    const char *name;
    hslint la, liw, nsteps, info1, info2;
  };
  // NZ = 7, N = 4, NZ1 = 7: LA >= 11, LIW >= 7 (arrays that can grow: selector 2)
  const std::vector<Case> cases = {{"LA = N + NZ and LIW = NZ pass", 11, 7, 0, 0, 0},
                                   {"LA one short", 10, 20, 0, -4, 11},
                                   {"LIW below NZ", 30, 6, 0, -3, 7},
                                   {"NSTEPS 0", 30, 20, -1, -7, -1},
                                   {"NSTEPS above N", 30, 20, 5, -7, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Ma27 m(p);
    m.analyse();
    ASSERT_EQ(m.info[0], 0);
    if (c.nsteps > 0) m.nsteps = c.nsteps;
    if (c.nsteps < 0) m.nsteps = 0;
    m.info[1] = -1;
    m.arrays(2, c.la, c.liw);
    m.factor(v);
    EXPECT_EQ(m.info[0], c.info1);
    if (c.info1 != -7) {
      EXPECT_EQ(m.info[1], c.info1 == 0 ? 0 : c.info2);
    }
  }
  // without diagonal entries NZ1 = NZ + N: the sort needs LA >= NZ1 + N, even with a selector
  // that could grow (this early shortage is not grown)
  Pattern off;
  off.n = 4;
  for (int i = 2; i <= 4; i++) off.add(i, i - 1);
  for (int sel : {0, 2}) {
    Ma27 m(off);
    m.analyse();
    m.arrays(sel, 7, 7);
    m.factor({1.0, 2.0, 3.0});
    EXPECT_EQ(m.info[0], -4);
    EXPECT_EQ(m.info[1], 11);
    EXPECT_EQ(*m.laField(), 7);
  }
}

// Entries out of range are ignored with warning 1; the factors are those without them.
TEST(Ma27Factor, OutOfRangeEntriesAreIgnored) {
  Pattern p = factor_tk::grid2d(3, 3);
  std::vector<double> v = factor_tk::randomValues(p, 4u, false);
  const Pattern clean = p;
  const std::vector<double> cleanV = v;
  p.irn.insert(p.irn.begin() + 3, 10);
  p.jcn.insert(p.jcn.begin() + 3, 2);
  v.insert(v.begin() + 3, 100.0);
  Ma27 m(p);
  m.analyseAndFactor(v, 2);
  ASSERT_EQ(m.info[0], 1);
  EXPECT_EQ(m.info[1], 1);
  const std::vector<double> b(9, 1.0);
  EXPECT_LT(relativeResidual(clean, cleanV, m.solve(b), b), 1e-12);
}

// Arrays just above the early bounds grow through each selector, possibly several times, with
// INFO(12) and INFO(13) counting the compressions; the lengths come back in the selected
// system's fields and the factors solve the system.
TEST(Ma27Factor, ArraysGrowThroughEachSelector) {
  const Pattern p = factor_tk::randomKkt(90, 40, 3, 3, 17u, 8);
  const std::vector<double> v = factor_tk::randomValues(p, 6u, false);
  hslint nz1 = p.n;
  for (size_t k = 0; k < p.irn.size(); k++) nz1 += p.irn[k] != p.jcn[k];
  for (int sel : {1, 2}) {
    for (int divisor : {4, 0, -3}) {
      SCOPED_TRACE(testing::Message() << "selector " << sel << " divisor " << divisor);
      Ma27 m(p);
      m.holder.ctx->ps.hslGrowthDivisor = divisor;
      m.analyse();
      ASSERT_EQ(m.info[0], 0);
      const hslint la0 = nz1 + p.n + 1, liw0 = nz1 + 1;
      ASSERT_LT(la0, m.info[4]);
      ASSERT_LT(liw0, m.info[5]);
      m.arrays(sel, la0, liw0);
      m.factor(v);
      ASSERT_EQ(m.info[0], 0);
      EXPECT_GT(*m.laField(), la0);
      EXPECT_GT(*m.liwField(), liw0);
      EXPECT_GT(m.info[11], 0);
      EXPECT_GT(m.info[12], 0);
      EXPECT_EQ(m.icntl[29], 0);
      const std::vector<double> b(static_cast<size_t>(p.n), 1.0);
      EXPECT_LT(relativeResidual(p, v, m.solve(b), b), 1e-12);
      // a second factorization on the grown arrays needs no clean-up and no growth
      const hslint la1 = *m.laField(), liw1 = *m.liwField();
      const std::vector<double> v2 = factor_tk::randomValues(p, 7u, false);
      m.factor(v2);
      ASSERT_EQ(m.info[0], 0);
      EXPECT_EQ(*m.laField(), la1);
      EXPECT_EQ(*m.liwField(), liw1);
      EXPECT_LT(relativeResidual(p, v2, m.solve(b), b), 1e-12);
    }
  }
}

// The growth adds a quarter of the needed length: one growth of the real array from just
// below the need lands at need + need/4 (divisor 0 or negative counts as 4).
TEST(Ma27Factor, GrowthAddsAQuarterOfTheNeed) {
  const Pattern p = factor_tk::grid2d(6, 6);
  const std::vector<double> v = factor_tk::randomValues(p, 3u, true);
  Ma27 ref(p);
  ref.analyse();
  // the smallest LA that works without growth, found by bisection on plain arrays
  hslint lo = p.ne() + p.n, hi = ref.info[4];
  while (lo < hi) {
    const hslint mid = (lo + hi) / 2;
    Ma27 t(p);
    t.analyse();
    t.arrays(0, mid, t.info[5]);
    t.factor(v);
    if (t.info[0] == 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  for (int divisor : {4, 0}) {
    Ma27 m(p);
    m.holder.ctx->ps.hslGrowthDivisor = divisor;
    m.analyse();
    m.arrays(1, lo - 1, m.info[5]);
    m.factor(v);
    ASSERT_EQ(m.info[0], 0);
    EXPECT_EQ(m.L().augLfact, lo + lo / 4) << divisor;
    EXPECT_EQ(m.icntl[28], lo - 1);  // ICNTL(29): the length before the growth
  }
}

// A selector without arrays to grow ends with the shortage and the needed length, and writes
// nothing beyond the lengths it has (guard zones).
TEST(Ma27Factor, NoGrowthWithoutASelectedSystem) {
  const Pattern p = factor_tk::randomKkt(50, 20, 3, 2, 9u, 6);
  const std::vector<double> v = factor_tk::randomValues(p, 2u, false);
  hslint nz1 = p.n;
  for (size_t k = 0; k < p.irn.size(); k++) nz1 += p.irn[k] != p.jcn[k];
  for (int sel : {0, 3, 7}) {
    SCOPED_TRACE(sel);
    Ma27 m(p);
    m.analyse();
    m.arrays(0, nz1 + p.n, m.info[5] * 3);
    int s = sel;
    std::copy(v.begin(), v.end(), m.a());
    vpr_ma27bd_(&m.n, &m.nz, m.p.irn.data(), m.p.jcn.data(), m.a(), &m.la, m.iw(), &m.liw, m.ikeep.data(),
                &m.nsteps, &m.maxfrt, m.iw1.data(), m.icntl.data(), m.cntl.data(), m.info.data(), m.holder.ctx, &s);
    m.checkGuards();
    EXPECT_EQ(m.info[0], -4);
    EXPECT_GT(m.info[1], nz1 + p.n);
    EXPECT_EQ(m.la, nz1 + p.n);
  }
}

// A growth in the middle of the factorization is invisible to the caller: the warning for
// ignored entries stands afterwards with its count.
TEST(Ma27Factor, WarningSurvivesAGrowth) {
  Pattern p = factor_tk::randomKkt(60, 25, 3, 3, 23u, 6);
  std::vector<double> v = factor_tk::randomValues(p, 4u, false);
  hslint nz1 = p.n;
  for (size_t k = 0; k < p.irn.size(); k++) nz1 += p.irn[k] != p.jcn[k];
  p.irn.push_back(0);
  p.jcn.push_back(3);
  v.push_back(1.0);
  Ma27 m(p);
  m.analyse();
  ASSERT_EQ(m.info[0], 1);
  m.arrays(2, nz1 + p.n, nz1);
  m.factor(v);
  EXPECT_GT(m.info[11] + m.info[12], 0);
  EXPECT_GT(*m.laField(), nz1 + p.n);
  EXPECT_EQ(m.info[0], 1);
  EXPECT_EQ(m.info[1], 1);
}

// The printed diagnostics: errors under ICNTL(1), warnings under ICNTL(2), the entering and
// leaving lines under ICNTL(3) (with ICNTL(2)), all on standard output.
TEST(Ma27Factor, PrintedDiagnostics) {
  const Pattern p = twoByTwo(true);
  {
    Ma27 m(p);
    m.icntl[0] = 6;
    m.n = 0;
    testing::internal::CaptureStdout();
    m.analyse();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "**** ERROR RETURN FROM MA27AD **** INFO(1)= -1VALUE OF N OUT OF RANGE ... = 0");
  }
  {
    Pattern q = p;
    q.irn.push_back(3);
    q.jcn.push_back(1);
    Ma27 m(q);
    m.icntl[1] = 6;
    testing::internal::CaptureStdout();
    m.analyse();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "*** WARNING MESSAGE FROM SUBROUTINE MA27AD  *** INFO(1) = 1\n"
              "4TH NON-ZERO (IN ROW 3 AND COLUMN 1) IGNORED\n");
  }
  {
    Ma27 m(p);
    m.analyse();
    m.arrays(0, 3, 30);
    m.icntl[0] = 6;
    testing::internal::CaptureStdout();
    m.factor({1.0, 2.0, 3.0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "**** ERROR return from ma27bd() **** INFO(1)=-4\n"
              "LA TOO SMALL, MUST BE INCREASED FROM 3 TO AT LEAST 5\n");
  }
  {
    Ma27 m(p);
    m.analyse();
    m.arrays(0, 30, 30);
    m.icntl[1] = 6;
    m.icntl[2] = 1;
    testing::internal::CaptureStdout();
    m.factor({0.0, 0.0, 1.0});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.info[0], 0);
    EXPECT_NE(out.find("\n\n Entering ma27bd() n=2 nz=3 la=30 liw=30 nsteps=1 u=1.000000e-01\n"), std::string::npos);
    EXPECT_NE(out.find("\n LEAVING MA27BD WITH MAXFRT=2 INFO(1)=0 NRLBDU=3 NIRBDU=5 NCMPBR=0 NCMPBI=0 NTWO=1 "
                       "IERROR=0\nBLOCK PIVOT = 1 NROWS = 2 NCOLS = 2\nCOLUMN INDICES\n"),
              std::string::npos)
        << out;
    testing::internal::CaptureStdout();
    m.solve({1.0, 2.0});
    const std::string sol = testing::internal::GetCapturedStdout();
    EXPECT_EQ(sol.rfind("\n\nENTERING MA27CD WITH N=2 LA=30 LIW=30 MAXFRT=2 NSTEPS=1\n", 0), 0u) << sol;
    EXPECT_NE(sol.find("\n\nLEAVING MA27CD WITH\nRHS 2.000000e+00 1.000000e+00\n"), std::string::npos) << sol;
  }
}

// A rank-deficient KKT matrix [H A^T; A 0] with the equality rows in identical pairs (n = 2000
// variables, H = diag(1 + (i mod 5) / 10) + 0.25 tridiagonal, k = 666 distinct rows each given
// twice, coupling variables 3r+1 and 3r+2 with values 1 and 1.1). The second row of each pair
// becomes an exactly zero delayed pivot that can never be pivoted; H positive definite and the
// distinct rows independent
// give rank n + k with k negative pivots. The factors solve a consistent system, and, since the
// zero rows are not carried through the fronts up to the root, the factors take space linear
// in the entries (carrying them needs about 100 times the entries here). The same with the
// threshold 0.5.
TEST(Ma27Factor, DuplicateEqualityRowsFactorWithTheirInertia) {
  const int n = 2000, k = n / 3, m = 2 * k;
  Pattern p;
  p.n = n + m;
  std::vector<double> v;
  for (int i = 1; i <= n; i++) {
    p.add(i, i);
    v.push_back(1.0 + 0.1 * (i % 5));
    if (i < n) {
      p.add(i, i + 1);
      v.push_back(0.25);
    }
  }
  for (int r = 0; r < m; r++)
    for (int d = 0; d < 2; d++) {
      p.add(n + r + 1, 3 * (r / 2) + d + 1);
      v.push_back(1.0 + 0.1 * d);
    }
  std::vector<double> xTrue(static_cast<size_t>(p.n));
  for (size_t i = 0; i < xTrue.size(); i++) xTrue[i] = std::sin(1.0 + static_cast<double>(i));
  const std::vector<double> b = factor_tk::symMatVec(p, v, xTrue);
  for (double u : {0.1, 0.5}) {
    Ma27 f(p);
    f.cntl[0] = u;
    f.analyseAndFactor(v, 2);
    ASSERT_EQ(f.info[0], 3) << u;
    EXPECT_EQ(f.info[1], n + k) << u;
    EXPECT_EQ(f.info[14], k) << u;
    EXPECT_LT(f.info[8], 10 * f.nz) << u;
    const std::vector<double> x = f.solve(b);
    EXPECT_LT(relativeResidual(p, v, x, b), 1e-12) << u;
  }
}
