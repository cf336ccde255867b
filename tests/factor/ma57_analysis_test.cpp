// MA57 controls and analysis, and the approximate minimum degree ordering: the documented edge
// cases, error and warning codes, and structural invariants of the analysis on generated
// patterns, with factor sizes checked against an independent symbolic elimination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "factor/factor_toolkit.h"
#include "factor/ma57.h"

using factor_tk::Pattern;

namespace {

struct AnRun {
  std::vector<hslint> keep, iwork, icntl, info;
  std::vector<double> cntl, rinfo;
  hslint n = 0, ne = 0, lkeep = 0;
  hslint I(int k) const { return info[k - 1]; }
  hslint K(hslint k) const { return keep[k - 1]; }
};

// Runs the analysis with the callers' controls (ordering 2, no scaling), then the overrides.
AnRun analyse(Pattern &p, std::vector<std::pair<int, hslint>> overrides = {}, hslint lkeep = 0,
            const std::vector<hslint> *givenOrder = nullptr) {
  AnRun r;
  r.n = p.n;
  r.ne = p.ne();
  r.icntl.assign(20, 0);
  r.cntl.assign(5, 0.0);
  vpr_ma57id_(r.cntl.data(), r.icntl.data());
  r.icntl[0] = r.icntl[1] = -1;
  r.icntl[5] = 2;
  r.icntl[7] = 1;
  r.icntl[14] = 0;
  r.icntl[15] = 0;
  for (auto &o : overrides) r.icntl[o.first - 1] = o.second;
  r.lkeep = lkeep > 0 ? lkeep : ma57MinLkeep(std::max<hslint>(r.n, 1), r.ne);
  r.keep.assign(static_cast<size_t>(std::max<hslint>(r.lkeep, 1)), -7);
  if (givenOrder)
    for (hslint i = 0; i < r.n; i++) r.keep[i] = (*givenOrder)[i];
  r.iwork.assign(static_cast<size_t>(5 * std::max<hslint>(r.n, 1)), -7);
  r.info.assign(40, -7);
  r.rinfo.assign(20, -7.0);
  hslint n = r.n, ne = r.ne, lk = r.lkeep;
  vpr_ma57ad_(&n, &ne, p.irn.data(), p.jcn.data(), &lk, r.keep.data(), r.iwork.data(), r.icntl.data(),
              r.info.data(), r.rinfo.data());
  return r;
}

std::vector<hslint> positions(const AnRun &r) { return std::vector<hslint>(r.keep.begin(), r.keep.begin() + r.n); }

// Direct call of the ordering on the full neighbour lists of a pattern.
struct AmdRun {
  std::vector<hslint> pe, nv, elen, last, degree, info;
  std::vector<double> rinfo;
};

AmdRun amd(const Pattern &p, hslint denseSwitch) {
  const hslint n = p.n;
  std::vector<std::vector<hslint>> adj(n + 1);
  for (size_t k = 0; k < p.irn.size(); k++)
    if (p.irn[k] != p.jcn[k]) {
      adj[p.irn[k]].push_back(p.jcn[k]);
      adj[p.jcn[k]].push_back(p.irn[k]);
    }
  std::vector<hslint> pe(n), len(n), iw;
  for (hslint i = 1; i <= n; i++) {
    pe[i - 1] = static_cast<hslint>(iw.size()) + 1;
    len[i - 1] = static_cast<hslint>(adj[i].size());
    iw.insert(iw.end(), adj[i].begin(), adj[i].end());
  }
  hslint pfree = static_cast<hslint>(iw.size()) + 1;
  iw.resize(iw.size() + n + 1);
  hslint iwlen = static_cast<hslint>(iw.size());
  AmdRun a;
  a.nv.assign(n, 0);
  a.elen.assign(n, 0);
  a.last.assign(n, 0);
  std::vector<hslint> degree(n), head(n), denxt(n), w(n);
  hslint icntl[10] = {6, 6, -1, denseSwitch, 2139062143, 0, 0, 0, 0, 0};
  a.info.assign(10, -7);
  a.rinfo.assign(10, -7.0);
  hslint nn = n;
  mc47bd_(&nn, &iwlen, pe.data(), &pfree, len.data(), iw.data(), a.nv.data(), a.elen.data(), a.last.data(),
          degree.data(), head.data(), denxt.data(), w.data(), icntl, a.info.data(), a.rinfo.data());
  a.pe = pe;
  a.degree = degree;
  return a;
}

std::vector<hslint> seq(std::initializer_list<hslint> v) { return std::vector<hslint>(v); }

}  // namespace

// ---- controls ----------------------------------------------------------------------------------

TEST(Ma57Controls, DefaultsFillEveryEntryRealArrayFirst) {
  std::vector<double> cntl(5, -1.0);
  std::vector<hslint> icntl(20, -99);
  vpr_ma57id_(cntl.data(), icntl.data());
  EXPECT_EQ(icntl, seq({6, 6, 6, -1, 2, 5, 1, 0, 10, 0, 16, 16, 10, 100, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(cntl, (std::vector<double>{0.01, 1e-20, 0.5, 0.0, 0.0}));
}

// ---- approximate minimum degree: documented cases ----------------------------------------------

TEST(Ma57Amd, EmptyListsAreOrderedByIndex) {
  Pattern p;
  p.n = 5;
  AmdRun a = amd(p, 1);
  EXPECT_EQ(a.elen, seq({1, 2, 3, 4, 5}));
  EXPECT_EQ(a.last, seq({1, 2, 3, 4, 5}));
  EXPECT_EQ(a.nv, seq({1, 1, 1, 1, 1}));
  EXPECT_EQ(a.pe, seq({0, 0, 0, 0, 0}));
  EXPECT_EQ(a.info[0], 0);
  EXPECT_EQ(a.info[1], 0);
  EXPECT_EQ(a.rinfo[0], 5.0);
  EXPECT_EQ(a.rinfo[1], 5.0);
}

TEST(Ma57Amd, SinglePairLaterInsertedGoesFirst) {
  Pattern p;
  p.n = 2;
  p.add(2, 1);
  AmdRun a = amd(p, 1);
  EXPECT_EQ(a.elen, seq({1, 2}));
  EXPECT_EQ(a.last, seq({1, 2}));
  EXPECT_EQ(a.nv, seq({0, 2}));
  EXPECT_EQ(a.pe, seq({-2, 0}));
  EXPECT_EQ(a.rinfo[0], 6.0);
  EXPECT_EQ(a.rinfo[1], 3.0);
}

TEST(Ma57Amd, ArrowOfOrderHundredSetsTheFullRowAside) {
  Pattern p = factor_tk::arrow(100);
  AmdRun a = amd(p, 1);
  for (hslint i = 2; i <= 100; i++) {
    EXPECT_EQ(a.elen[i - 1], 101 - i) << i;
    EXPECT_EQ(a.nv[i - 1], 2) << i;
    EXPECT_EQ(a.pe[i - 1], -1) << i;
  }
  EXPECT_EQ(a.elen[0], 100);
  EXPECT_EQ(a.nv[0], 1);
  EXPECT_EQ(a.pe[0], 0);
  EXPECT_EQ(a.rinfo[0], 397.0);
  EXPECT_EQ(a.rinfo[1], 199.0);
  EXPECT_EQ(a.info[1], 0);
}

// A row joined to every other row is set aside at any order, also where the threshold formula
// comes out above N (an arrow of order 2000 or 10^5): its degree keeps the full-row marker
// N + 1, and the ordering is the one of the arrow of order 100 (leaves from N down to 2, each a
// front of size 2 under the hub, the hub last).
TEST(Ma57Amd, LongRowsOfArrowsAreSetAsideAtEveryOrder) {
  for (int n : {100, 2000, 100000}) {
    Pattern p = factor_tk::arrow(n);
    AmdRun a = amd(p, 1);
    EXPECT_EQ(a.degree[0], n + 1) << n;
    EXPECT_EQ(a.elen[0], n) << n;
    EXPECT_EQ(a.pe[0], 0) << n;
    EXPECT_EQ(a.nv[0], 1) << n;
    bool leaves = true;
    for (hslint i = 2; i <= n; i++)
      leaves = leaves && a.elen[i - 1] == n + 1 - i && a.nv[i - 1] == 2 && a.pe[i - 1] == -1;
    EXPECT_TRUE(leaves) << n;
  }
}

// Patterns for which dense detection finds nothing: the result equals the plain ordering.
TEST(Ma57Amd, NoDenseRowsGivesThePlainOrder) {
  struct Case {
    const char *name;
    Pattern p;
  };
  Pattern ring;
  ring.n = 12;
  for (int i = 1; i <= 12; i++) ring.add(i, i % 12 + 1);  // every row of length 2: sigma = 0
  std::vector<Case> cases = {{"arrow10", factor_tk::arrow(10)}, {"ring", ring}, {"grid", factor_tk::grid2d(7, 5)}};
  for (auto &c : cases) {
    AmdRun on = amd(c.p, 1), off = amd(c.p, -1);
    EXPECT_EQ(on.elen, off.elen) << c.name;
    EXPECT_EQ(on.nv, off.nv) << c.name;
    EXPECT_EQ(on.pe, off.pe) << c.name;
    EXPECT_EQ(on.info[1], 0) << c.name;
  }
}

// With detection off the arrow's hub is an ordinary variable: still eliminated last (degree 99
// against 1), and every leaf is a front of size 2.
TEST(Ma57Amd, DetectionOffNeverSetsRowsAside) {
  Pattern p = factor_tk::arrow(100);
  AmdRun a = amd(p, -1);
  EXPECT_EQ(a.elen[0], 100);
  EXPECT_EQ(a.info[1], 0);
  std::vector<hslint> sorted = a.last;
  std::sort(sorted.begin(), sorted.end());
  for (hslint i = 1; i <= 100; i++) EXPECT_EQ(sorted[i - 1], i);
}

// ---- analysis: edge cases and codes ------------------------------------------------------------

TEST(Ma57Analysis, OrderOneForecasts) {
  Pattern p;
  p.n = 1;
  AnRun r = analyse(p);
  EXPECT_EQ(r.I(1), 0);
  EXPECT_EQ(r.K(1), 1);
  EXPECT_EQ(r.K(2), 1);
  EXPECT_EQ(r.K(3), 1);
  EXPECT_EQ(r.K(4), 0);
  std::vector<hslint> got(r.info.begin() + 4, r.info.begin() + 12);
  EXPECT_EQ(got, seq({1, 6, 1, 1, 4, 7, 4, 7}));
  EXPECT_EQ(r.rinfo[0], 1.0);
  EXPECT_EQ(r.rinfo[1], 1.0);
  EXPECT_EQ(r.I(36), 2);
}

TEST(Ma57Analysis, ErrorsReturnAtOnceWithTheOffendingValue) {
  Pattern ok = factor_tk::grid2d(3, 3);
  const hslint minL = ma57MinLkeep(ok.n, ok.ne());
  struct Case {
    const char *name;
    hslint n, ne, lkeep;
    std::vector<std::pair<int, hslint>> ctl;
    std::vector<hslint> order;
    hslint code, info2;
  };
  std::vector<Case> cases = {
      {"N zero", 0, ok.ne(), minL, {}, {}, -1, 0},
      {"N negative", -3, ok.ne(), minL, {}, {}, -1, -3},
      {"NE negative", ok.n, -1, minL, {}, {}, -2, -1},
      {"LKEEP one short", ok.n, ok.ne(), minL - 1, {}, {}, -15, minL - 1},
      {"order repeats", ok.n, ok.ne(), minL, {{6, 1}}, {2, 2, 3, 4, 5, 6, 7, 8, 9}, -9, 2},
      {"order out of range", ok.n, ok.ne(), minL, {{6, 1}}, {1, 2, 3, 4, 10, 6, 7, 8, 9}, -9, 5},
      {"order zero", ok.n, ok.ne(), minL, {{6, 1}}, {0, 2, 3, 4, 5, 6, 7, 8, 9}, -9, 1},
      {"nested dissection", ok.n, ok.ne(), minL, {{6, 4}}, {}, -18, 0},
  };
  for (auto &c : cases) {
    std::vector<hslint> icntl(20), info(40, 99), keep(std::max<hslint>(c.lkeep, 200), 5), iwork(200, 0);
    std::vector<double> cntl(5), rinfo(20, 9.0);
    vpr_ma57id_(cntl.data(), icntl.data());
    icntl[5] = 2;
    for (auto &o : c.ctl) icntl[o.first - 1] = o.second;
    for (size_t i = 0; i < c.order.size(); i++) keep[i] = c.order[i];
    keep[ok.n + 2] = 77;  // KEEP(N+3)
    hslint n = c.n, ne = c.ne, lk = c.lkeep;
    vpr_ma57ad_(&n, &ne, ok.irn.data(), ok.jcn.data(), &lk, keep.data(), iwork.data(), icntl.data(), info.data(),
                rinfo.data());
    EXPECT_EQ(info[0], c.code) << c.name;
    EXPECT_EQ(info[1], c.info2) << c.name;
    for (int k = 2; k < 40; k++) EXPECT_EQ(info[k], 0) << c.name << " INFO(" << k + 1 << ")";
    for (int k = 0; k < 20; k++) EXPECT_EQ(rinfo[k], 0.0) << c.name;
    EXPECT_EQ(keep[ok.n + 2], c.code == -18 ? 0 : 77) << c.name << ": restart mark";
  }
}

TEST(Ma57Analysis, SmallestLkeepIsAccepted) {
  Pattern p = factor_tk::randomKkt(30, 10, 3, 3, 5);
  AnRun r = analyse(p, {}, ma57MinLkeep(p.n, p.ne()));
  EXPECT_EQ(r.I(1), 0);
  EXPECT_TRUE(factor_tk::checkMa57Keep(p, r.keep));
}

TEST(Ma57Analysis, WarningsForIgnoredAndRepeatedEntries) {
  struct Case {
    const char *name;
    int ordering;
    bool outOfRange, repeated;
    hslint code, info2, info3, info4;
  };
  std::vector<Case> cases = {
      {"amd, out of range", 2, true, false, 1, 0, 2, 0},   {"amd, repeated", 2, false, true, 2, 0, 0, 1},
      {"amd, both", 2, true, true, 3, 0, 2, 1},            {"plain amd, both", 0, true, true, 3, 0, 2, 1},
      {"given order, both", 1, true, true, 3, 0, 2, 1},    {"mindeg, out of range", 3, true, false, 1, 2, 0, 0},
      {"mindeg, repeated", 3, false, true, 0, 0, 0, 0},
  };
  for (auto &c : cases) {
    Pattern p = factor_tk::grid2d(4, 3);
    if (c.outOfRange) {
      p.irn.push_back(13);
      p.jcn.push_back(2);
      p.irn.push_back(0);
      p.jcn.push_back(0);
    }
    if (c.repeated) {  // the mirror of an entry already given
      p.irn.push_back(1);
      p.jcn.push_back(2);
    }
    std::vector<hslint> order(p.n);
    std::iota(order.begin(), order.end(), 1);
    Pattern copy = p;
    AnRun r = analyse(p, {{6, c.ordering}}, 0, &order);
    EXPECT_EQ(r.I(1), c.code) << c.name;
    EXPECT_EQ(r.I(2), c.info2) << c.name;
    EXPECT_EQ(r.I(3), c.info3) << c.name;
    EXPECT_EQ(r.I(4), c.info4) << c.name;
    EXPECT_EQ(r.I(36), c.ordering) << c.name;
    EXPECT_TRUE(factor_tk::checkMa57Keep(copy, r.keep)) << c.name;
    if (c.ordering == 1 && c.outOfRange) {
      EXPECT_EQ(p.irn[p.irn.size() - (c.repeated ? 3 : 2)], 0) << "ignored entries are zeroed in IRN";
    }
    if (c.repeated) {  // two slots in the row of the earlier pivot
      hslint m1 = r.K(4 * r.n + 42 + 2), m2 = r.K(4 * r.n + 42 + r.ne);
      EXPECT_NE(m1, m2);
    }
  }
}

TEST(Ma57Analysis, EveryEntryOutOfRange) {
  for (int ordering : {0, 1, 2, 3}) {
    Pattern p;
    p.n = 4;
    p.irn = {5, 0, 7};
    p.jcn = {1, 1, 6};
    std::vector<hslint> order = {4, 3, 2, 1};
    Pattern copy = p;
    AnRun r = analyse(p, {{6, ordering}}, 0, &order);
    EXPECT_EQ(r.I(1), 1) << ordering;
    EXPECT_EQ(ordering == 3 ? r.I(2) : r.I(3), 3) << ordering;
    EXPECT_EQ(r.K(r.n + 2), 4) << "S = N";
    for (int k = 1; k <= 3; k++) EXPECT_EQ(r.K(4 * r.n + 42 + k), 0);
    EXPECT_EQ(r.K(r.n + 1), 4) << "four nodes";
    EXPECT_TRUE(factor_tk::checkMa57Keep(copy, r.keep));
    if (ordering == 1) {
      EXPECT_EQ(p.irn, (std::vector<int>{0, 0, 0}));
      EXPECT_EQ(p.jcn, (std::vector<int>{0, 0, 0}));
    }
  }
}

TEST(Ma57Analysis, DiagonalMatrixAndEmptyPatternGiveOneNodePerVariable) {
  for (bool withDiag : {true, false}) {
    Pattern p = withDiag ? factor_tk::diagonal(9) : Pattern();
    p.n = 9;
    AnRun r = analyse(p, {{12, 16}});
    EXPECT_EQ(r.I(1), 0);
    EXPECT_EQ(r.I(8), 9);
    EXPECT_EQ(r.I(7), 1);
    EXPECT_EQ(r.K(r.n + 2), 9);
    for (hslint q = 1; q <= 9; q++) EXPECT_EQ(r.K(r.n + 42 + q), 1);
    EXPECT_TRUE(factor_tk::checkMa57Keep(p, r.keep));
  }
}

TEST(Ma57Analysis, OrderingChoiceAndReportedValue) {
  struct Case {
    hslint icntl6, reported;
  };
  std::vector<Case> cases = {{0, 0}, {2, 2}, {3, 3}, {5, 2}, {6, 2}, {40, 2}, {-3, -3}};
  for (auto &c : cases) {
    Pattern p = factor_tk::grid2d(6, 6);
    AnRun r = analyse(p, {{6, c.icntl6}});
    EXPECT_EQ(r.I(1), 0) << c.icntl6;
    EXPECT_EQ(r.I(36), c.reported) << c.icntl6;
    EXPECT_TRUE(factor_tk::checkMa57Keep(p, r.keep)) << c.icntl6;
  }
  Pattern p = factor_tk::grid2d(6, 6);
  AnRun two = analyse(p, {{6, 2}}), neg = analyse(p, {{6, -3}});
  EXPECT_EQ(positions(two), positions(neg)) << "a negative choice runs ordering 2";
}

TEST(Ma57Analysis, GivenOrderIsFollowedUpToPostorder) {
  // a chain 1-2-...-n eliminated in natural order: one path, no fill, every pivot in place
  Pattern chain;
  chain.n = 8;
  for (int i = 2; i <= 8; i++) chain.add(i, i - 1);
  std::vector<hslint> natural(8);
  std::iota(natural.begin(), natural.end(), 1);
  AnRun r = analyse(chain, {{6, 1}, {12, 1}}, 0, &natural);
  EXPECT_EQ(r.I(1), 0);
  EXPECT_EQ(r.I(36), 1);
  EXPECT_EQ(positions(r), natural);
  EXPECT_EQ(r.I(5), factor_tk::symbolicFactorEntries(chain, natural));
  // two independent chains interleaved in the given order come out one subtree after the other
  Pattern two;
  two.n = 6;
  two.add(3, 1);
  two.add(5, 3);
  two.add(4, 2);
  two.add(6, 4);
  std::vector<hslint> interleaved = {1, 2, 3, 4, 5, 6};
  AnRun q = analyse(two, {{6, 1}, {12, 1}}, 0, &interleaved);
  EXPECT_EQ(q.I(1), 0);
  EXPECT_TRUE(factor_tk::checkMa57Keep(two, q.keep));
  std::vector<hslint> pos = positions(q);
  // each chain keeps its internal order and occupies a contiguous block of positions
  EXPECT_LT(pos[0], pos[2]);
  EXPECT_LT(pos[2], pos[4]);
  EXPECT_LT(pos[1], pos[3]);
  EXPECT_LT(pos[3], pos[5]);
  hslint lo = std::min({pos[0], pos[2], pos[4]}), hi = std::max({pos[0], pos[2], pos[4]});
  EXPECT_EQ(hi - lo, 2);
}

TEST(Ma57Analysis, StrategyFourAndScalingWidenTheForecasts) {
  Pattern p = factor_tk::grid2d(5, 5);
  AnRun base = analyse(p);
  AnRun four = analyse(p, {{7, 4}});
  const hslint n = p.n, s = base.K(n + 2);
  // INFO(9) = max(x + T, S + 1 + T): T grows from 1 to N + 6 in both terms
  EXPECT_EQ(four.I(9), base.I(9) + n + 5);
  EXPECT_EQ(four.I(11), base.I(11) + n + 5);
  EXPECT_EQ(four.I(10), base.I(10));
  AnRun scaled = analyse(p, {{15, 1}});
  EXPECT_GE(scaled.I(9), 1 + n + 3 * (n + s));
  EXPECT_GE(scaled.I(10), 5 * n + 1 + 3 * s);
  EXPECT_EQ(positions(scaled), positions(base));
}

TEST(Ma57Analysis, AmalgamationThresholdOneKeepsOnlyExactMerges) {
  Pattern p = factor_tk::grid2d(12, 12);
  AnRun exact = analyse(p, {{12, 1}});
  AnRun loose = analyse(p, {{12, 16}});
  EXPECT_TRUE(factor_tk::checkMa57Keep(p, exact.keep));
  EXPECT_TRUE(factor_tk::checkMa57Keep(p, loose.keep));
  EXPECT_GT(exact.I(8), loose.I(8));
  // with exact merges only the forecast factor size is the true fill of the order
  EXPECT_EQ(exact.I(5), factor_tk::symbolicFactorEntries(p, positions(exact)));
  EXPECT_GE(loose.I(5), factor_tk::symbolicFactorEntries(p, positions(loose)));
}

// ---- invariants on generated families ------------------------------------------------------------

struct Family {
  const char *name;
  Pattern (*make)();
};

Pattern famDiag() { return factor_tk::diagonal(1000); }
Pattern famArrow() { return factor_tk::arrow(3000, true); }
Pattern famGrid2() { return factor_tk::grid2d(60, 50); }
Pattern famGrid3() { return factor_tk::grid3d(14, 13, 12); }
Pattern famKkt() { return factor_tk::randomKkt(2000, 800, 4, 5, 11); }
Pattern famKktDense() {
  Pattern p = factor_tk::randomKkt(1500, 300, 3, 3, 12);
  for (int j = 1; j <= 1500; j += 2) p.add(1500 + 300, j);  // one dense row
  for (int j = 2; j <= 1500; j += 3) p.add(1500 + 299, j);  // and a second one
  factor_tk::uniqueEntries(p);
  return p;
}

class Ma57Families : public ::testing::TestWithParam<Family> {};

TEST_P(Ma57Families, EveryOrderingGivesAValidAnalysisAndExactFill) {
  for (int ordering : {0, 1, 2, 3}) {
    Pattern p = GetParam().make();
    std::vector<hslint> order(p.n);
    std::iota(order.begin(), order.end(), 1);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    AnRun r = analyse(p, {{6, ordering}, {12, 1}}, 0, &order);
    ASSERT_EQ(r.I(1), 0) << GetParam().name << " ordering " << ordering;
    ASSERT_TRUE(factor_tk::checkMa57Keep(p, r.keep)) << GetParam().name << " ordering " << ordering;
    EXPECT_EQ(r.I(5), factor_tk::symbolicFactorEntries(p, positions(r))) << GetParam().name << " " << ordering;
    EXPECT_EQ(r.I(8), r.K(r.n + 1));
    if (ordering == 1) {
      // the postorder keeps the fill of the given order
      EXPECT_EQ(factor_tk::symbolicFactorEntries(p, positions(r)), factor_tk::symbolicFactorEntries(p, order));
    }
    // forecasts are ordered as their definitions require
    EXPECT_GE(r.I(9), r.I(11));
    EXPECT_GE(r.I(10), r.I(12));
    EXPECT_GE(r.I(9), r.I(5));
    EXPECT_GT(r.rinfo[1], 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Patterns, Ma57Families,
                         ::testing::Values(Family{"diagonal", famDiag}, Family{"arrow", famArrow},
                                           Family{"grid2d", famGrid2}, Family{"grid3d", famGrid3},
                                           Family{"kkt", famKkt}, Family{"kktDense", famKktDense}),
                         [](const ::testing::TestParamInfo<Family> &i) { return std::string(i.param.name); });

// Large patterns (n up to 10^5): the analysis stays valid with the default amalgamation. The
// arrow is smaller: above a few thousand rows the threshold formula no longer sets its hub
// aside, and minimum degree then rescans the hub's list at every leaf (quadratic work).
TEST(Ma57Large, InvariantsHoldUpToHundredThousand) {
  struct Case {
    const char *name;
    Pattern p;
  };
  std::vector<Case> cases = {{"grid2d 316^2", factor_tk::grid2d(316, 316)},
                             {"grid3d 46^3", factor_tk::grid3d(46, 46, 46)},
                             {"kkt 70k+30k", factor_tk::randomKkt(70000, 30000, 3, 4, 21, 60)},
                             {"arrow 3e4", factor_tk::arrow(30000, true)},
                             {"diagonal 1e5", factor_tk::diagonal(100000)}};
  for (auto &c : cases) {
    for (int ordering : {2, 3}) {
      AnRun r = analyse(c.p, {{6, ordering}});
      ASSERT_EQ(r.I(1), 0) << c.name;
      EXPECT_TRUE(factor_tk::checkMa57Keep(c.p, r.keep)) << c.name << " ordering " << ordering;
      EXPECT_GE(r.I(5), factor_tk::symbolicFactorEntries(c.p, positions(r))) << c.name;
    }
  }
}

// Minimum degree orderings reduce fill on grids far below the natural (banded) order.
TEST(Ma57Fill, OrderingsBeatTheBandOnGrids) {
  Pattern p = factor_tk::grid2d(80, 80);
  std::vector<hslint> natural(p.n);
  std::iota(natural.begin(), natural.end(), 1);
  const long long band = factor_tk::symbolicFactorEntries(p, natural);
  for (int ordering : {0, 2, 3}) {
    AnRun r = analyse(p, {{6, ordering}});
    long long fill = factor_tk::symbolicFactorEntries(p, positions(r));
    EXPECT_LT(fill * 2, band) << "ordering " << ordering << ": " << fill << " vs band " << band;
  }
}

// ---- ordering 3 (minimum degree in the manner of MA27) -------------------------------------------

// Arrow of order 10 with the dense percentage 100: the hub reaches the number of remaining
// variables after the first leaf and joins the dense block; the last leaf joins it at the end.
TEST(Ma57MinimumDegree, HubJoinsTheDenseBlockOnlyWhenJoinedToAll) {
  Pattern p = factor_tk::arrow(10, true);
  AnRun r = analyse(p, {{6, 3}, {12, 1}});
  ASSERT_EQ(r.I(1), 0);
  EXPECT_EQ(r.I(36), 3);
  EXPECT_EQ(r.I(13), 0);
  EXPECT_EQ(r.K(1), 9) << "the hub heads the last block";
  EXPECT_EQ(r.K(2), 10) << "the last leaf follows it in the block";
  EXPECT_EQ(r.I(8), 9) << "eight leaves, then the block of the hub and the last leaf";
  EXPECT_EQ(r.I(7), 2);
  EXPECT_EQ(r.I(5), 19);
  EXPECT_TRUE(factor_tk::checkMa57Keep(p, r.keep));
}

// A small dense percentage puts many variables into the block; every element left alive then
// holds block variables only and must hang below the block's node.
TEST(Ma57MinimumDegree, SmallDensePercentageKeepsTheTreeAnAssemblyTree) {
  for (hslint percent : {5, 20, 50}) {
    Pattern p = factor_tk::grid2d(15, 15);
    AnRun r = analyse(p, {{6, 3}, {12, 1}, {14, percent}});
    ASSERT_EQ(r.I(1), 0) << percent;
    EXPECT_TRUE(factor_tk::checkMa57Keep(p, r.keep)) << percent;
    // the block is factorized as one full front, which can only overestimate the fill
    EXPECT_GE(r.I(5), factor_tk::symbolicFactorEntries(p, positions(r))) << percent;
  }
}

TEST(Ma57MinimumDegree, NoOffDiagonalEntriesGiveRootsOfSizeOne) {
  Pattern p = factor_tk::diagonal(7);
  AnRun r = analyse(p, {{6, 3}});
  EXPECT_EQ(r.I(1), 0);
  EXPECT_EQ(r.I(13), 0);
  EXPECT_EQ(r.I(8), 7);
  EXPECT_EQ(r.I(7), 1);
  EXPECT_EQ(positions(r), seq({7, 6, 5, 4, 3, 2, 1})) << "roots are taken from the largest index";
}

// The list area is compressed when it fills: the result is the same as with ample space.
TEST(Ma57MinimumDegree, CompressionLeavesTheResultUnchanged) {
  for (int ordering : {1, 3}) {
    Pattern p = factor_tk::grid3d(8, 8, 8);
    std::vector<hslint> order(p.n);
    std::iota(order.begin(), order.end(), 1);
    std::shuffle(order.begin(), order.end(), std::mt19937(9));
    AnRun tight = analyse(p, {{6, ordering}}, 0, &order);
    AnRun ample = analyse(p, {{6, ordering}}, 100 * ma57MinLkeep(p.n, p.ne()), &order);
    ASSERT_EQ(tight.I(1), 0);
    EXPECT_GT(tight.I(13), 0) << "ordering " << ordering << " compressed";
    EXPECT_EQ(ample.I(13), 0) << "ordering " << ordering;
    EXPECT_EQ(positions(tight), positions(ample)) << ordering;
    EXPECT_EQ(tight.I(5), ample.I(5));
  }
}

// A repeated diagonal entry gets a slot of its own, and every diagonal slot names the row's own
// variable (the factorization reads the indices of every slot of a row).
TEST(Ma57Analysis, RepeatedDiagonalEntriesEachHaveASlotNamingTheVariable) {
  Pattern p = factor_tk::grid2d(3, 3);
  p.add(5, 5);
  p.add(5, 5);
  AnRun r = analyse(p);
  ASSERT_EQ(r.I(1), 0) << "repeated diagonal entries are not counted as repeats";
  EXPECT_TRUE(factor_tk::checkMa57Keep(p, r.keep));
  const hslint n = r.n, q = r.K(5);
  hslint start = 1;
  for (hslint k = 1; k < q; k++) start += r.K(n + 42 + k);
  const hslint base = 4 * n + 42 + std::max(n, r.ne);
  for (hslint slot = start; slot < start + 3; slot++) EXPECT_EQ(r.K(base + slot), 5) << slot;
}

// Rows much denser than the rest are set aside; once only they are left the set is re-examined
// (counted in INFO(13)); the factor forecast stays the exact fill of the order.
TEST(Ma57Amd, DenseRowsAreSetAsideAndReexamined) {
  Pattern p = factor_tk::randomKkt(1500, 300, 3, 3, 12);
  for (int j = 1; j <= 1500; j += 2) p.add(1800, j);
  for (int j = 2; j <= 1500; j += 3) p.add(1799, j);
  factor_tk::uniqueEntries(p);
  struct Case {
    int ordering;
    hslint reexaminations;
  };
  for (Case c : {Case{2, 1}, Case{0, 0}}) {
    AnRun r = analyse(p, {{6, c.ordering}, {12, 1}});
    ASSERT_EQ(r.I(1), 0);
    EXPECT_EQ(r.I(13), c.reexaminations) << c.ordering;
    EXPECT_TRUE(factor_tk::checkMa57Keep(p, r.keep));
    EXPECT_EQ(r.I(5), factor_tk::symbolicFactorEntries(p, positions(r))) << c.ordering;
  }
  // ICNTL(4) = 0 sets apart only rows joined to every other row: the arrow's hub
  Pattern arrow = factor_tk::arrow(100);
  AmdRun full = amd(arrow, 0), detect = amd(arrow, 1);
  EXPECT_EQ(full.elen, detect.elen);
  EXPECT_EQ(full.nv, detect.nv);
  EXPECT_EQ(full.rinfo[0], 397.0);
}
