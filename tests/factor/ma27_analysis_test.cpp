// MA27 analysis: the tree of the small cases worked out by hand, the entry checks and their LIW
// bounds, ignored entries, the refusal of a given order that is no permutation, and on generated
// patterns the forecast of the factor entries against an independent symbolic count.
#include <gtest/gtest.h>

#include <algorithm>

#include "factor/ma27_harness.h"

using namespace ma27_test;
using factor_tk::Pattern;

namespace {

Pattern full(int n) {
  Pattern p;
  p.n = n;
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= i; j++) p.add(i, j);
  return p;
}

// IKEEP(.,1) is a permutation, the steps' eliminations add up to N and no step is empty.
void expectConsistentTree(const Ma27 &m) {
  std::vector<hslint> pos = m.pivotOrder();
  std::sort(pos.begin(), pos.end());
  for (hslint i = 1; i <= m.n; i++) ASSERT_EQ(pos[i - 1], i);
  ASSERT_GE(m.nsteps, 1);
  ASSERT_LE(m.nsteps, m.n);
  hslint total = 0;
  for (hslint s = 1; s <= m.nsteps; s++) {
    EXPECT_GT(m.ikeepAt(s, 2), 0);
    total += m.ikeepAt(s, 2);
  }
  EXPECT_EQ(total, m.n);
}

}  // namespace

// A diagonal pattern (or none at all) eliminates each variable at once; the roots are taken
// from the largest index down.
TEST(Ma27Analysis, DiagonalAndEmptyPatternsGiveOneStepPerVariable) {
  for (bool withEntries : {true, false}) {
    Pattern p = withEntries ? factor_tk::diagonal(6) : Pattern();
    p.n = 6;
    Ma27 m(p);
    m.analyse();
    ASSERT_EQ(m.info[0], 0);
    ASSERT_EQ(m.nsteps, 6);
    for (hslint i = 1; i <= 6; i++) EXPECT_EQ(m.ikeepAt(i, 1), 7 - i);
    for (hslint s = 1; s <= 6; s++) {
      EXPECT_EQ(m.ikeepAt(s, 2), 1);
      EXPECT_EQ(m.ikeepAt(s, 3), 0);
    }
    EXPECT_EQ(m.info[6], 6);  // NRLADU: one real per pivot
  }
}

// A full matrix: variable N is the first pivot, the rest become dense at once, and the two
// steps merge into one.
TEST(Ma27Analysis, FullMatrixIsOneStep) {
  for (int n : {1, 2, 5, 9}) {
    Ma27 m(full(n));
    m.analyse();
    ASSERT_EQ(m.info[0], 0);
    ASSERT_EQ(m.nsteps, 1) << n;
    EXPECT_EQ(m.ikeepAt(n, 1), 1);
    EXPECT_EQ(m.ikeepAt(1, 2), n);
    EXPECT_EQ(m.ikeepAt(1, 3), 0);
    EXPECT_EQ(m.info[6], n * (n + 1) / 2);
    EXPECT_DOUBLE_EQ(m.ops, (n * n * (n + 1.0) - (2.0 * n + 1) * n * (n + 1.0) / 2 + n * (n + 1.0) * (2 * n + 1.0) / 6) / 2);
  }
}

TEST(Ma27Analysis, EntryChecks) {
  Pattern p = factor_tk::grid2d(3, 3);
  struct Case {
    const char *name;
    hslint n, nz, liwDelta, iflag, info1, info2;
  };
  const hslint nz = p.ne(), n = p.n;
  const std::vector<Case> cases = {
      {"order 0", 0, nz, 100, 0, -1, 0},
      {"order above ICNTL(4)", -5, nz, 100, 0, -1, 0},
      {"negative NZ", n, -1, 100, 0, -2, 0},
      {"LIW one short", n, nz, -1, 0, -3, 2 * nz + 3 * n + 1},
      {"LIW one short, given order", n, nz, -1, 1, -3, nz + 3 * n + 1},
      {"LIW exact", n, nz, 0, 0, 0, 0},
      {"LIW exact, given order", n, nz, 0, 1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Ma27 m(p);
    m.n = c.n;
    if (c.n == -5) {
      m.n = n;
      m.icntl[3] = n - 1;  // largest order accepted
    }
    m.nz = c.nz;
    for (hslint i = 1; i <= n; i++) m.ikeep[i - 1] = i;
    m.info[1] = 0;
    const hslint bound = (c.iflag == 1 ? std::max<hslint>(c.nz, 0) : 2 * std::max<hslint>(c.nz, 0)) + 3 * n + 1;
    m.analyse(c.iflag, bound + c.liwDelta);
    EXPECT_EQ(m.info[0], c.info1);
    if (c.info1 == -3 || c.info1 == 0) {
      EXPECT_EQ(m.info[1], c.info2);
    }
  }
}

// Entries with an index 0 or N+1 are counted and ignored; the rest is analysed as without them.
TEST(Ma27Analysis, OutOfRangeEntriesAreIgnored) {
  Pattern clean = factor_tk::grid2d(4, 3);
  Pattern p = clean;
  p.irn.push_back(0);
  p.jcn.push_back(2);
  p.irn.push_back(13);
  p.jcn.push_back(1);
  p.irn.push_back(5);
  p.jcn.push_back(5);  // in range, diagonal: not an error
  Ma27 m(p), ref(clean);
  m.analyse();
  ref.analyse();
  EXPECT_EQ(m.info[0], 1);
  EXPECT_EQ(m.info[1], 2);
  EXPECT_EQ(m.pivotOrder(), ref.pivotOrder());
  EXPECT_EQ(m.nsteps, ref.nsteps);
  EXPECT_EQ(m.info[6], ref.info[6]);
}

// The forecast of the factor entries, NRLADU, is the number of entries of L for the pivot order
// found (steps merged by the default rule add no entries), counted independently from the
// elimination tree; the given-order path keeps the fill of the order it was given.
TEST(Ma27Analysis, FactorEntriesMatchTheSymbolicCount) {
  struct Case {
    const char *name;
    Pattern p;
  };
  std::vector<Case> cases = {{"grid2d 20x17", factor_tk::grid2d(20, 17)},
                             {"grid3d 7x6x5", factor_tk::grid3d(7, 6, 5)},
                             {"kkt 150+60", factor_tk::randomKkt(150, 60, 3, 3, 21u, 10)},
                             {"kkt scattered 90+40", factor_tk::randomKkt(90, 40, 2, 2, 4u)},
                             {"arrow 25", factor_tk::arrow(25, true)}};
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    // duplicate a few entries in both triangles: they must not change the pattern
    Pattern dup = c.p;
    for (size_t k = 0; k < c.p.irn.size(); k += 7) {
      dup.irn.push_back(c.p.jcn[k]);
      dup.jcn.push_back(c.p.irn[k]);
    }
    Ma27 m(dup);
    m.analyse();
    ASSERT_EQ(m.info[0], 0);
    expectConsistentTree(m);
    EXPECT_EQ(m.info[6], factor_tk::symbolicFactorEntries(c.p, m.pivotOrder()));
    // a minimum degree order fills far less than the natural order on these patterns
    std::vector<hslint> natural(static_cast<size_t>(c.p.n));
    std::iota(natural.begin(), natural.end(), 1);
    EXPECT_LT(m.info[6], factor_tk::symbolicFactorEntries(c.p, natural));

    // given order: a random permutation
    std::vector<hslint> order = natural;
    std::shuffle(order.begin(), order.end(), std::mt19937(5u));
    Ma27 g(dup);
    std::copy(order.begin(), order.end(), g.ikeep.begin());
    g.analyse(1);
    ASSERT_EQ(g.info[0], 0);
    expectConsistentTree(g);
    const long long fill = factor_tk::symbolicFactorEntries(c.p, order);
    EXPECT_EQ(factor_tk::symbolicFactorEntries(c.p, g.pivotOrder()), fill);
    EXPECT_EQ(g.info[6], fill);
  }
}

// The forecast lengths INFO(5) and INFO(6) are enough for a factorization without delayed
// pivots (definite values), with arrays that cannot grow; INFO(7), INFO(8) are what it uses.
TEST(Ma27Analysis, ForecastSufficesForDefiniteMatrices) {
  for (const Pattern &p : {factor_tk::grid2d(18, 11), factor_tk::grid3d(6, 6, 6), factor_tk::randomKkt(60, 0, 4, 0, 2u)}) {
    Ma27 m(p);
    m.analyseAndFactor(factor_tk::randomValues(p, 1u, true), 0);
    ASSERT_EQ(m.info[0], 0);
    EXPECT_EQ(m.info[8], m.info[6]);  // NRLBDU = NRLADU
    EXPECT_EQ(m.info[9], m.info[7]);  // NIRBDU = NIRADU
    EXPECT_EQ(m.info[14], 0);
  }
}

// The given order must be a permutation of 1..N: anything else is refused before any work.
TEST(Ma27Analysis, GivenOrderThatIsNoPermutationIsRefused) {
  const Pattern p = factor_tk::grid2d(3, 2);
  struct Case {
    const char *name;
    std::vector<hslint> order;
    hslint at;
  };
  const std::vector<Case> cases = {{"repeated position", {1, 2, 3, 3, 5, 6}, 4},
                                   {"position 0", {0, 2, 3, 4, 5, 6}, 1},
                                   {"position N+1", {1, 2, 3, 4, 5, 7}, 6},
                                   {"negative", {1, -2, 3, 4, 5, 6}, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Ma27 m(p);
    std::copy(c.order.begin(), c.order.end(), m.ikeep.begin());
    m.analyse(1);
    EXPECT_EQ(m.info[0], -9);
    EXPECT_EQ(m.info[1], c.at);
  }
}

// The smallest LIW leaves no slack; the ordering compresses its lists and still writes nothing
// beyond LIW (guard zone checked by the harness).
TEST(Ma27Analysis, SmallestWorkspaceSucceeds) {
  for (unsigned seed = 1; seed <= 6; seed++) {
    Pattern p = factor_tk::randomKkt(70, 30, 4, 3, seed);
    if (seed % 2 == 0) {  // without diagonal entries: no slack from them either
      Pattern q;
      q.n = p.n;
      for (size_t k = 0; k < p.irn.size(); k++)
        if (p.irn[k] != p.jcn[k]) q.add(p.irn[k], p.jcn[k]);
      p = q;
    }
    Ma27 m(p);
    m.analyse();
    ASSERT_EQ(m.info[0], 0);
    expectConsistentTree(m);
    EXPECT_EQ(m.info[6], factor_tk::symbolicFactorEntries(p, m.pivotOrder()));
  }
  // the arrow without diagonal entries: the first pivot's list is as long as the pattern
  Ma27 a(factor_tk::arrow(40, false));
  a.analyse(0);
  ASSERT_EQ(a.info[0], 0);
  expectConsistentTree(a);
  Ma27 g(factor_tk::arrow(40, false));
  for (hslint i = 1; i <= 40; i++) g.ikeep[i - 1] = i;  // the hub first: one long row
  g.analyse(1);
  ASSERT_EQ(g.info[0], 0);
  EXPECT_EQ(g.info[6], factor_tk::symbolicFactorEntries(factor_tk::arrow(40, false), g.pivotOrder()));
}

// CNTL(2) < 1 sets a supervariable aside as dense once its degree reaches that fraction of the
// variables left: an arrow's hub then goes last at once.
TEST(Ma27Analysis, DenseFractionSendsTheHubLast) {
  Pattern p = factor_tk::arrow(30, true);
  Ma27 m(p);
  m.cntl[1] = 0.5;
  m.analyse();
  ASSERT_EQ(m.info[0], 0);
  EXPECT_EQ(m.ikeepAt(1, 1), 30);
  EXPECT_EQ(m.info[6], factor_tk::symbolicFactorEntries(p, m.pivotOrder()));
}
