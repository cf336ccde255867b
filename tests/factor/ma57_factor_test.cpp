// MA57 numerical factorization and pivot selection: small matrices with known pivots and
// inertia, the pivoting kinds, static pivoting, the negative-pivot stop and the entry errors;
// generated KKT matrices whose factors, rebuilt densely from the factor format, reproduce A and
// whose inertia matches a dense Bunch-Kaufman reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "factor/ma57_factor_support.h"

using factor_tk::Pattern;
using ma57_test::Ctx;
using ma57_test::FacRun;

namespace {

struct Entry {
  int i, j;
  double v;
};

FacRun build(int n, const std::vector<Entry> &e, const std::vector<std::pair<int, hslint>> &icntl = {}) {
  Pattern p;
  p.n = n;
  std::vector<double> v;
  for (const Entry &x : e) {
    p.add(x.i, x.j);
    v.push_back(x.v);
  }
  return ma57_test::analyse(p, v, icntl);
}

// ---- Table of small cases -------------------------------------------------------------------

struct SmallCase {
  std::string name;
  int n;
  std::vector<Entry> entries;
  std::vector<std::pair<int, hslint>> icntl;  // overrides before the analysis
  double cntl4, cntl5;
  hslint info1, n2x2, neg, rank, nStatic;
  bool delays;        // INFO(23) > 0 expected
  bool exact;         // A = P^T L D L^T P to rounding
};

std::vector<SmallCase> smallCases() {
  const double big = 1e-20;
  return {
      {"swap", 2, {{1, 1, 0}, {2, 1, 1}, {2, 2, 0}}, {}, 0, 0, 0, 1, 1, 2, 0, false, true},
      {"tinyCorner", 2, {{1, 1, big}, {2, 1, 1}, {2, 2, 0}}, {}, 0, 0, 0, 1, 1, 2, 0, false, true},
      {"oneByOnes", 2, {{1, 1, 1}, {2, 1, 2}, {2, 2, 1}}, {}, 0, 0, 0, 0, 1, 2, 0, false, true},
      {"kkt3", 3, {{1, 1, 2}, {2, 2, 2}, {3, 1, 1}, {3, 2, 1}}, {}, 0, 0, 0, -1, 1, 3, 0, false, true},
      {"twoPairs", 4,
       {{2, 1, 3}, {3, 1, 0.1}, {4, 1, 0.1}, {3, 2, 0.1}, {4, 2, 0.1}, {4, 3, 3}, {1, 1, 0}, {2, 2, 0},
        {3, 3, 0}, {4, 4, 0}},
       {}, 0, 0, 0, 2, 2, 4, 0, false, true},
      {"singular", 2, {{1, 1, 1}, {2, 1, 1}, {2, 2, 1}}, {}, 0, 0, 4, 0, 0, 1, 0, false, false},
      {"zero", 3, {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {2, 1, 0}}, {}, 0, 0, 4, 0, 0, 0, 0, false, false},
      // leaves 1 and 2 have zero diagonals: they cannot be pivoted in their own fronts
      {"zeroLeaves", 4, {{3, 1, 1}, {4, 2, 1}, {4, 3, 1}, {3, 3, 2}, {4, 4, 2}, {1, 1, 0}, {2, 2, 0}},
       {{12, 1}}, 0, 0, 0, -1, -1, 4, 0, true, true},
      {"staticOn", 2, {{1, 1, 1}, {2, 2, 1e-30}}, {}, 1e-8, 0, 0, 0, 0, 2, 1, false, false},
      {"staticOff", 2, {{1, 1, 1}, {2, 2, 1e-30}}, {}, 0, 0, 4, 0, 0, 1, 0, false, false},
  };
}

TEST(Ma57Factor, SmallCases) {
  Ctx c;
  for (const SmallCase &sc : smallCases()) {
    SCOPED_TRACE(sc.name);
    FacRun r = build(sc.n, sc.entries, sc.icntl);
    ASSERT_GE(r.I(1), 0);
    r.cntl[3] = sc.cntl4;
    r.cntl[4] = sc.cntl5;
    ma57_test::factorGrowing(r, c.ctx);
    EXPECT_EQ(r.I(1), sc.info1);
    if (sc.n2x2 >= 0) {
      EXPECT_EQ(r.I(22), sc.n2x2);
    }
    if (sc.neg >= 0) {
      EXPECT_EQ(r.I(24), sc.neg);
    }
    EXPECT_EQ(r.I(25), sc.rank);
    EXPECT_EQ(r.I(35), sc.nStatic);
    if (sc.delays) {
      EXPECT_GT(r.I(23), 0);
    }
    EXPECT_EQ(r.IF(3), r.I(31));
    EXPECT_EQ(r.IF(1) - 1, r.I(14));
    EXPECT_EQ(r.IF(2) - r.IF(1) + 1, r.I(22));
    // inertia from D equals the dense reference for the full-rank cases
    if (sc.exact) {
      EXPECT_LT(ma57_test::reconstructionError(r), 1e-14);
      factor_tk::DenseLdlt ref;
      ref.factor(factor_tk::toDense(r.pat, r.val), sc.n);
      factor_tk::Inertia in = ma57_test::inertiaOfD(r);
      EXPECT_EQ(in.neg, ref.inertia.neg);
      EXPECT_EQ(in.pos, ref.inertia.pos);
      EXPECT_EQ(r.I(24), ref.inertia.neg);
    }
    // 2x2 pivots are stored with both indices negated, next to each other
    if (sc.n2x2 > 0) {
      int negated = 0;
      for (const ma57_test::Block &b : ma57_test::readFactors(r))
        for (hslint j = 0; j < b.nr; j++) negated += b.neg[j] ? 1 : 0;
      EXPECT_EQ(negated, 2 * sc.n2x2);
    }
  }
}

TEST(Ma57Factor, KktSolveThroughTheFactorFormat) {
  // [2 0 1; 0 2 1; 1 1 0] x = (3, 3, 2) has x = (1, 1, 1) and inertia (2, 1, 0).
  Ctx c;
  FacRun r = build(3, {{1, 1, 2}, {2, 2, 2}, {3, 1, 1}, {3, 2, 1}});
  ma57_test::factorGrowing(r, c.ctx);
  ASSERT_EQ(r.I(1), 0);
  EXPECT_EQ(r.I(24), 1);
  std::vector<double> x = ma57_test::solveWithFactors(r, {3, 3, 2});
  for (double xi : x) EXPECT_NEAR(xi, 1.0, 1e-15);
  // the 1e-20 corner: x = (1, 2) for b = (2 + 1e-20, 1)
  FacRun t = build(2, {{1, 1, 1e-20}, {2, 1, 1}, {2, 2, 0}});
  ma57_test::factorGrowing(t, c.ctx);
  ASSERT_EQ(t.I(1), 0);
  std::vector<double> y = ma57_test::solveWithFactors(t, {2.0 + 1e-20, 1.0});
  EXPECT_NEAR(y[0], 1.0, 1e-15);
  EXPECT_NEAR(y[1], 2.0, 1e-15);
}

TEST(Ma57Factor, ZeroMatrixGetsUnitRecords) {
  Ctx c;
  FacRun r = build(3, {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {2, 1, 0}});
  ma57_test::factorGrowing(r, c.ctx);
  ASSERT_EQ(r.I(1), 4);
  EXPECT_EQ(r.I(25), 0);
  std::vector<ma57_test::Block> b = ma57_test::readFactors(r);
  ASSERT_EQ(b.size(), 3u);
  std::vector<int> seen(4, 0);
  for (const auto &bl : b) {
    ASSERT_EQ(bl.var.size(), 1u);
    EXPECT_EQ(bl.Dinv[0], 1.0);
    seen[bl.var[0]]++;
  }
  EXPECT_EQ(seen, std::vector<int>({0, 1, 1, 1}));
}

// ---- Negative-pivot stop -------------------------------------------------------------------------

TEST(Ma57Factor, NegativePivotLimit) {
  struct Row {
    long long limit;
    bool complete;
  };
  for (Row row : {Row{0, false}, Row{1, true}, Row{4, true}}) {
    SCOPED_TRACE(row.limit);
    Ctx c(row.limit);
    FacRun r = build(3, {{1, 1, 1}, {2, 2, -1}, {3, 3, 1}});
    ma57_test::factorGrowing(r, c.ctx);
    EXPECT_EQ(r.I(1), 0);
    EXPECT_EQ(r.I(24), 1);
    // the pivot order is back in KEEP either way
    std::vector<int> seen(4, 0);
    for (hslint v = 0; v < 3; v++) seen[r.keep[v]]++;
    EXPECT_EQ(seen, std::vector<int>({0, 1, 1, 1}));
    if (row.complete) {
      EXPECT_EQ(r.I(25), 3);
      EXPECT_GT(r.IF(1), 0);
    } else {
      // incomplete factors are marked: an empty header (no blocks, no block data)
      EXPECT_EQ(r.IF(1), 0);
      EXPECT_EQ(r.IF(3), 0);
    }
  }
}

// ---- Pivoting kinds 2, 3, 4 ----------------------------------------------------------------------

TEST(Ma57Factor, PivotsInOrder) {
  Ctx c;
  {
    FacRun r = build(3, {{1, 1, 1}, {2, 2, -1}, {3, 3, 1}}, {{7, 3}});
    ma57_test::factorGrowing(r, c.ctx);
    EXPECT_EQ(r.I(1), 0);
    EXPECT_EQ(r.I(26), 2);
    EXPECT_EQ(r.I(24), 1);
  }
  {
    FacRun r = build(3, {{1, 1, 1}, {2, 2, -1}, {3, 3, 1}}, {{7, 2}});
    ma57_test::factorGrowing(r, c.ctx);
    EXPECT_EQ(r.I(1), -6);
    EXPECT_EQ(r.I(2), 2);
  }
  {
    // first pivot in pivot order is 0 (a diagonal matrix: every order starts somewhere; all zero)
    FacRun r = build(2, {{1, 1, 0}, {2, 2, 0}}, {{7, 2}});
    ma57_test::factorGrowing(r, c.ctx);
    EXPECT_EQ(r.I(1), -5);
    EXPECT_EQ(r.I(2), 1);
  }
  {
    FacRun r = build(2, {{1, 1, 1}, {2, 2, 1}}, {{7, 5}});
    ma57_test::factorGrowing(r, c.ctx);
    EXPECT_EQ(r.I(1), -10);
    EXPECT_EQ(r.I(2), 5);
  }
}

TEST(Ma57Factor, KindFourModifiesOnlyWhenNeeded) {
  Ctx c;
  // diagonally dominant and positive definite: phase 1 throughout, nothing modified
  Pattern p = factor_tk::randomKkt(30, 0, 3, 0, 7);
  std::vector<double> v = factor_tk::randomValues(p, 8, true);
  FacRun r = ma57_test::analyse(p, v, {{7, 4}});
  ma57_test::factorGrowing(r, c.ctx);
  ASSERT_EQ(r.I(1), 0);
  EXPECT_EQ(r.I(27), 0);
  EXPECT_EQ(r.I(24), 0);
  EXPECT_LT(ma57_test::reconstructionError(r), 1e-14);
  const hslint ll = r.lfact - 1 - (r.n + 5);
  for (hslint k = 1; k <= r.n; k++) EXPECT_EQ(r.fact[ll + 5 + k - 1], 0.0);
  EXPECT_GT(r.rinfo[14], 0.0);

  // diag(1, -1, 1): the negative pivot is raised, every pivot ends positive, and
  // L D L^T = A + diag(modification)
  FacRun t = build(3, {{1, 1, 1}, {2, 2, -1}, {3, 3, 1}}, {{7, 4}});
  ma57_test::factorGrowing(t, c.ctx);
  ASSERT_EQ(t.I(1), 0);
  EXPECT_GT(t.I(27), 0);
  EXPECT_EQ(t.I(24), 0);
  const hslint tl = t.lfact - 1 - (t.n + 5);
  const double tau = std::cbrt(std::ldexp(1.0, -52));
  EXPECT_DOUBLE_EQ(t.fact[tl + 5 + 2 - 1], 1.0 + tau * 1.0);
  EXPECT_DOUBLE_EQ(t.rinfo[13], 1.0 + tau);
  std::vector<double> rec = ma57_test::reconstruct(t);
  EXPECT_NEAR(rec[1 + 3 * 1], -1.0 + (1.0 + tau), 1e-16);
}

// ---- Generated KKT matrices ------------------------------------------------------------------------

struct GenCase {
  int nh, m, hPerRow, aPerRow, window;
  unsigned seed;
  hslint blockSize;   // ICNTL(11)
  hslint amalgamate;  // ICNTL(12)
};

TEST(Ma57Factor, GeneratedKktReconstructsAndMatchesInertia) {
  Ctx c;
  const std::vector<GenCase> cases = {
      {40, 15, 2, 2, 0, 1, 16, 16},  {120, 60, 3, 3, 0, 2, 4, 16},  {200, 80, 3, 3, 25, 13, 1, 16},
      {300, 150, 4, 4, 20, 4, 2, 8}, {250, 100, 3, 2, 0, 5, 8, 32}, {400, 200, 3, 3, 15, 6, 16, 1},
  };
  for (const GenCase &g : cases) {
    SCOPED_TRACE(::testing::Message() << "nh " << g.nh << " m " << g.m << " nb " << g.blockSize);
    Pattern p = factor_tk::randomKkt(g.nh, g.m, g.hPerRow, g.aPerRow, g.seed, g.window);
    std::vector<double> v = factor_tk::randomValues(p, g.seed + 100, false);
    FacRun r = ma57_test::analyse(p, v, {{11, g.blockSize}, {12, g.amalgamate}});
    ma57_test::factorGrowing(r, c.ctx);
    ASSERT_EQ(r.I(1), 0);
    EXPECT_EQ(r.I(25), r.n);
    EXPECT_LT(ma57_test::reconstructionError(r), 1e-12);
    factor_tk::DenseLdlt ref;
    ref.factor(factor_tk::toDense(p, v), static_cast<int>(r.n));
    ASSERT_EQ(ref.inertia.zero, 0);
    EXPECT_EQ(r.I(24), ref.inertia.neg);
    EXPECT_EQ(ma57_test::inertiaOfD(r).neg, ref.inertia.neg);
    // a solve through the factor format gives a small residual
    std::vector<double> x0(static_cast<size_t>(r.n));
    for (hslint k = 0; k < r.n; k++) x0[k] = 1.0 + 0.01 * static_cast<double>(k % 7);
    std::vector<double> b = factor_tk::symMatVec(p, v, x0);
    std::vector<double> x = ma57_test::solveWithFactors(r, b);
    std::vector<double> ax = factor_tk::symMatVec(p, v, x);
    double rn = 0, bn = 0;
    for (hslint k = 0; k < r.n; k++) {
      rn = std::max(rn, std::fabs(ax[k] - b[k]));
      bn = std::max(bn, std::fabs(b[k]));
    }
    EXPECT_LT(rn / bn, 1e-10);
  }
}

TEST(Ma57Factor, GridsUseTheBlockedUpdates) {
  // 2-D and 3-D Laplacians shifted to indefinite: big fronts, block size 4 so that the blocked
  // paths (matrix products) carry the updates; the results must match the direct loops (block
  // size larger than every front) to rounding.
  Ctx c;
  for (int dim : {2, 3}) {
    Pattern p = dim == 2 ? factor_tk::grid2d(14, 14) : factor_tk::grid3d(6, 6, 6);
    std::vector<double> v(p.irn.size());
    for (size_t k = 0; k < v.size(); k++) v[k] = p.irn[k] == p.jcn[k] ? 4.0 - 1.3 * (p.irn[k] % 3) : -1.0;
    for (hslint nb : {hslint(4), hslint(1000)}) {
      SCOPED_TRACE(::testing::Message() << "dim " << dim << " nb " << nb);
      FacRun r = ma57_test::analyse(p, v, {{11, nb}});
      ma57_test::factorGrowing(r, c.ctx);
      ASSERT_EQ(r.I(1), 0);
      EXPECT_LT(ma57_test::reconstructionError(r), 1e-12);
      factor_tk::DenseLdlt ref;
      ref.factor(factor_tk::toDense(p, v), static_cast<int>(r.n));
      EXPECT_EQ(r.I(24), ref.inertia.neg);
      if (nb == 4) {
        EXPECT_GT(r.rinfo[4], 0.0);
      } else {
        EXPECT_EQ(r.rinfo[4], 0.0);
      }
    }
  }
}

TEST(Ma57Factor, RepeatedCallGivesIdenticalFactors) {
  Ctx c;
  Pattern p = factor_tk::randomKkt(80, 30, 3, 2, 11);
  std::vector<double> v = factor_tk::randomValues(p, 12, false);
  FacRun r = ma57_test::analyse(p, v);
  ma57_test::factorGrowing(r, c.ctx);
  ASSERT_EQ(r.I(1), 0);
  std::vector<double> f1(r.fact.begin(), r.fact.begin() + r.IF(2));
  std::vector<hslint> i1(r.ifact.begin(), r.ifact.begin() + r.I(16));
  ma57_test::factorGrowing(r, c.ctx);
  ASSERT_EQ(r.I(1), 0);
  EXPECT_EQ(f1, std::vector<double>(r.fact.begin(), r.fact.begin() + r.IF(2)));
  EXPECT_EQ(i1, std::vector<hslint>(r.ifact.begin(), r.ifact.begin() + r.I(16)));
}

TEST(Ma57Factor, EntryErrors) {
  Ctx c;
  FacRun r = build(2, {{1, 1, 1}, {2, 2, 1}});
  struct Row {
    std::string name;
    hslint n, ne, lkeep, code, detail;
  };
  const hslint lk = r.lkeep;
  for (const Row &row : {Row{"n", 0, 2, lk, -1, 0}, Row{"ne", 2, -1, lk, -2, -1}, Row{"lkeep", 2, 2, lk - 1, -15, lk - 1}}) {
    SCOPED_TRACE(row.name);
    hslint n = row.n, ne = row.ne, lf = r.lfact, li = r.lifact, lkeep = row.lkeep;
    r.fact.assign(static_cast<size_t>(lf), 0.0);
    r.ifact.assign(static_cast<size_t>(li), 0);
    vpr_ma57bd_(&n, &ne, r.val.data(), r.fact.data(), &lf, r.ifact.data(), &li, &lkeep, r.keep.data(),
                r.iwork.data(), r.icntl.data(), r.cntl.data(), r.info.data(), r.rinfo.data(), c.ctx);
    EXPECT_EQ(r.I(1), row.code);
    EXPECT_EQ(r.I(2), row.detail);
  }
}

}  // namespace

namespace {

// Inertia is fixed by the matrix (Sylvester), so it can be checked on systems far too large for
// a dense reference: [H A^T; A 0] with H positive definite and A of full row rank has exactly
// nh positive and m negative eigenvalues. Every ordering must find that, and a solve through
// the factors must reproduce a chosen solution.
TEST(Ma57Factor, LargeKktInertiaAndResidual) {
  Ctx c;
  struct Row {
    int nh, m, window;
    hslint ordering;
  };
  for (const Row &row : {Row{60000, 40000, 25, 2}, Row{1500, 600, 0, 2}, Row{1500, 600, 0, 3}}) {
    SCOPED_TRACE(::testing::Message() << "n " << row.nh + row.m << " ordering " << row.ordering);
    Pattern p = factor_tk::randomKkt(row.nh, row.m, 3, 3, 41, row.window);
    // H diagonally dominant, A with a dominant entry per row on a distinct variable (full rank)
    std::vector<double> v = factor_tk::randomValues(p, 42, true);
    std::vector<int> seen(static_cast<size_t>(row.nh + 1), 0);
    for (size_t k = 0; k < v.size(); k++) {
      if (p.irn[k] <= row.nh || p.jcn[k] > row.nh) continue;
      if (!seen[p.jcn[k]]) {
        seen[p.jcn[k]] = 1;
        v[k] = 10.0;
      }
    }
    FacRun r = ma57_test::analyse(p, v, {{6, row.ordering}});
    ma57_test::factorGrowing(r, c.ctx);
    ASSERT_EQ(r.I(1), 0);
    EXPECT_EQ(r.I(24), row.m);
    factor_tk::Inertia in = ma57_test::inertiaOfD(r);
    EXPECT_EQ(in.neg, row.m);
    EXPECT_EQ(in.pos, row.nh);
    std::vector<double> x0(static_cast<size_t>(r.n));
    for (hslint k = 0; k < r.n; k++) x0[k] = std::sin(0.1 * static_cast<double>(k)) + 1.5;
    std::vector<double> b = factor_tk::symMatVec(p, v, x0);
    std::vector<double> x = ma57_test::solveWithFactors(r, b);
    std::vector<double> ax = factor_tk::symMatVec(p, v, x);
    double res = 0.0, bn = 0.0;
    for (hslint k = 0; k < r.n; k++) {
      res = std::max(res, std::fabs(ax[k] - b[k]));
      bn = std::max(bn, std::fabs(b[k]));
    }
    EXPECT_LT(res / bn, 1e-12);
  }
}

}  // namespace

namespace {

// ICNTL(16) = 1: a fully summed variable whose row is zero is set aside in its own front
// instead of travelling up as a delayed pivot; either way it ends unpivoted (INFO(1) = 4) and
// the other pivots reproduce the rest of A.
TEST(Ma57Factor, ZeroRowsSetAside) {
  Ctx c;
  for (hslint option : {hslint(0), hslint(1)}) {
    SCOPED_TRACE(option);
    // variable 1 is a leaf of the tree (joined only to 3); 2, 3 and 4 form the root
    FacRun r = build(4, {{1, 1, 0}, {3, 1, 0}, {2, 2, 2}, {3, 2, 1}, {4, 2, 1}, {3, 3, 3}, {4, 3, 0.5}, {4, 4, 3}},
                     {{12, 1}, {16, option}});
    ASSERT_GE(r.keep[r.n], 2);
    ma57_test::factorGrowing(r, c.ctx);
    EXPECT_EQ(r.I(1), 4);
    EXPECT_EQ(r.I(25), 3);
    EXPECT_EQ(r.I(23), 1);                     // s - p of the leaf either way
    EXPECT_EQ(r.I(21), option == 1 ? 3 : 4);  // set aside, it never reaches the root front
    EXPECT_EQ(r.I(24), 0);
    std::vector<double> a = factor_tk::toDense(r.pat, r.val), rec = ma57_test::reconstruct(r);
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) {
        if (i == 0 && j == 0) continue;  // the unit record of the unpivoted variable
        EXPECT_NEAR(rec[i + 4 * j], a[i + 4 * j], 1e-15) << i << "," << j;
      }
  }
}

}  // namespace

namespace {

// ICNTL(15) = 1: the factors are those of S A S with the scale factors S kept at the end of
// FACT; the inertia is that of A.
TEST(Ma57Factor, ScaledFactorsReproduceSAS) {
  Ctx c;
  // a nonsingular KKT matrix (definite H, a dominant entry of each constraint on its own
  // variable) badly scaled by D A D with D_i = 10^(i mod 7 - 3)
  Pattern p = factor_tk::randomKkt(150, 60, 3, 3, 23, 10);
  std::vector<double> v = factor_tk::randomValues(p, 18, true);
  std::vector<int> taken(151, 0);
  for (size_t k = 0; k < v.size(); k++)
    if (p.irn[k] > 150 && !taken[p.jcn[k]]) {
      taken[p.jcn[k]] = 1;
      v[k] = 10.0;
    }
  auto d = [](int i) { return std::pow(10.0, static_cast<double>(i % 7) - 3.0); };
  for (size_t k = 0; k < v.size(); k++) v[k] *= d(p.irn[k]) * d(p.jcn[k]);
  FacRun r = ma57_test::analyse(p, v, {{15, 1}});
  ma57_test::factorGrowing(r, c.ctx);
  ASSERT_EQ(r.I(1), 0);
  const hslint n = r.n;
  std::vector<double> s(static_cast<size_t>(n));
  for (hslint k = 0; k < n; k++) s[k] = r.fact[r.lfact - n - 1 + k];
  double smin = *std::min_element(s.begin(), s.end()), smax = *std::max_element(s.begin(), s.end());
  EXPECT_EQ(r.rinfo[15], smin);
  EXPECT_EQ(r.rinfo[16], smax);
  EXPECT_GT(smin, 0.0);
  std::vector<double> a = factor_tk::toDense(p, v), rec = ma57_test::reconstruct(r);
  double err = 0.0, amax = 0.0;
  for (hslint j = 0; j < n; j++)
    for (hslint i = 0; i < n; i++) {
      const double sas = s[i] * a[i + j * n] * s[j];
      amax = std::max(amax, std::fabs(sas));
      err = std::max(err, std::fabs(sas - rec[i + j * n]));
    }
  EXPECT_LT(err / amax, 1e-12);
  double araw = 0.0;
  for (double x : v) araw = std::max(araw, std::fabs(x));
  EXPECT_EQ(r.rinfo[17], araw);
  EXPECT_EQ(r.I(24), 60);  // D A D has the inertia of A: (150, 60, 0)
}

}  // namespace
