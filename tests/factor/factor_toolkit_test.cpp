// The test toolkit checked against hand-derived results, so that other factorization tests can
// rely on its dense reference, its symbolic fill and its analysis checker.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "factor/factor_toolkit.h"
#include "factor/ma57.h"

using factor_tk::Pattern;

TEST(FactorToolkit, DenseLdltInertiaAndSolve) {
  struct Case {
    const char *name;
    Pattern p;
    std::vector<double> values;
    int pos, neg, zero;
  };
  // [[0,1],[1,0]]: eigenvalues +1 and -1, needs a 2x2 pivot
  Pattern swap2;
  swap2.n = 2;
  swap2.add(2, 1);
  swap2.add(1, 1);
  swap2.add(2, 2);
  // diag(3, -2, 0, 5)
  Pattern d4 = factor_tk::diagonal(4);
  // KKT [H A^T; A 0] with H positive definite and A of full row rank: inertia (nh, m, 0)
  Pattern kkt = factor_tk::randomKkt(40, 15, 3, 4, 7);
  std::vector<double> kv = factor_tk::randomValues(kkt, 8, false);
  for (size_t k = 0; k < kv.size(); k++) {
    if (kkt.irn[k] == kkt.jcn[k]) kv[k] = 20.0;  // H dominant
    if (kkt.irn[k] > 40 && kkt.jcn[k] == kkt.irn[k] - 40) kv[k] = 3.0;  // no zero (2,2) pivots
  }
  // the A rows need full rank: give row r an entry 3 at column r (r <= 15) through the loop
  Pattern kkt2 = kkt;
  for (int r = 1; r <= 15; r++) kkt2.add(40 + r, r);
  kv.resize(kkt2.irn.size(), 3.0);
  std::vector<Case> cases = {
      {"2x2 swap", swap2, {1.0, 0.0, 0.0}, 1, 1, 0},
      {"diagonal", d4, {3.0, -2.0, 0.0, 5.0}, 2, 1, 1},
      {"kkt", kkt2, kv, 40, 15, 0},
  };
  for (auto &c : cases) {
    std::vector<double> a = factor_tk::toDense(c.p, c.values);
    factor_tk::DenseLdlt f;
    f.factor(a, static_cast<int>(c.p.n));
    EXPECT_EQ(f.inertia.pos, c.pos) << c.name;
    EXPECT_EQ(f.inertia.neg, c.neg) << c.name;
    EXPECT_EQ(f.inertia.zero, c.zero) << c.name;
    if (c.zero == 0) {
      std::vector<double> x(c.p.n);
      for (hslint i = 0; i < c.p.n; i++) x[i] = 1.0 + 0.25 * static_cast<double>(i);
      std::vector<double> b = factor_tk::symMatVec(c.p, c.values, x);
      std::vector<double> y = f.solve(b);
      for (hslint i = 0; i < c.p.n; i++) EXPECT_NEAR(y[i], x[i], 1e-10) << c.name << " " << i;
    }
  }
}

TEST(FactorToolkit, SymbolicFillOfTheArrow) {
  // hub first: the whole lower triangle fills (n(n+1)/2); hub last: no fill (2n - 1)
  Pattern p = factor_tk::arrow(10, true);
  std::vector<hslint> hubFirst(10), hubLast(10);
  std::iota(hubFirst.begin(), hubFirst.end(), 1);
  hubLast[0] = 10;
  for (int i = 1; i < 10; i++) hubLast[i] = i;
  EXPECT_EQ(factor_tk::symbolicFactorEntries(p, hubFirst), 55);
  EXPECT_EQ(factor_tk::symbolicFactorEntries(p, hubLast), 19);
  // a 3x3 grid in natural order fills each row's envelope: 1 + 2 + 2 + 6 * 4 = 29 entries
  EXPECT_EQ(factor_tk::symbolicFactorEntries(factor_tk::grid2d(3, 3), std::vector<hslint>{1, 2, 3, 4, 5, 6, 7, 8, 9}),
            29);
}

// The checker must reject the faults it is meant to catch.
TEST(FactorToolkit, CheckerRejectsCorruptedAnalyses) {
  Pattern p = factor_tk::grid2d(5, 4);
  hslint n = p.n, ne = p.ne(), lk = ma57MinLkeep(n, ne);
  std::vector<hslint> keep(lk), iwork(5 * n), icntl(20), info(40);
  std::vector<double> cntl(5), rinfo(20);
  vpr_ma57id_(cntl.data(), icntl.data());
  icntl[5] = 2;
  icntl[14] = 0;
  vpr_ma57ad_(&n, &ne, p.irn.data(), p.jcn.data(), &lk, keep.data(), iwork.data(), icntl.data(), info.data(),
              rinfo.data());
  ASSERT_EQ(info[0], 0);
  ASSERT_TRUE(factor_tk::checkMa57Keep(p, keep));
  struct Fault {
    const char *name;
    void (*apply)(std::vector<hslint> &, hslint, hslint);
  };
  std::vector<Fault> faults = {
      {"repeated pivot", [](std::vector<hslint> &k, hslint, hslint) { k[1] = k[0]; }},
      {"node out of range", [](std::vector<hslint> &k, hslint n, hslint) { k[2 * n + 42] = k[n] + 1; }},
      {"child counts", [](std::vector<hslint> &k, hslint n, hslint) { k[3 * n + 42] += 1; }},
      {"map collision", [](std::vector<hslint> &k, hslint n, hslint) { k[4 * n + 43] = k[4 * n + 42]; }},
      {"structure index",
       [](std::vector<hslint> &k, hslint n, hslint ne) {
         hslint slot = k[4 * n + 42 + 1];  // an off-diagonal entry (the second one)
         k[4 * n + 42 + std::max(n, ne) + slot - 1] += 1;
       }},
      {"row lengths", [](std::vector<hslint> &k, hslint n, hslint) { k[n + 42] += 1; }},
  };
  for (auto &f : faults) {
    std::vector<hslint> bad = keep;
    f.apply(bad, n, ne);
    EXPECT_FALSE(factor_tk::checkMa57Keep(p, bad)) << f.name;
  }
}
