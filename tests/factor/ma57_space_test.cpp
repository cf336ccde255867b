// MA57 factor space: the block move, the move after enlarging an array, the machine constants,
// the restart after a shortage of real or integer space (factors bit-identical to an
// uninterrupted run), and counting mode (the reported sizes suffice).
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "factor/ma57_factor.h"
#include "factor/ma57_factor_support.h"

using factor_tk::Pattern;
using ma57_test::Ctx;
using ma57_test::FacRun;

namespace {

TEST(Ma57Space, BlockMove) {
  std::vector<double> f = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<hslint> i = {1, 2, 3, 4, 5, 6, 7, 8};
  int real = 1, ints = 0;
  // J2 = ITOP: nothing moves, J1 included
  hslint j1 = 2, j2 = 5, top = 5;
  ma57pd_(f.data(), i.data(), &j1, &j2, &top, &real);
  EXPECT_EQ(j1, 2);
  EXPECT_EQ(j2, 5);
  EXPECT_EQ(f, std::vector<double>({1, 2, 3, 4, 5, 6, 7, 8}));
  // empty block: J2 = ITOP, J1 = ITOP - 1
  j1 = 3, j2 = 4, top = 7;
  ma57pd_(f.data(), i.data(), &j1, &j2, &top, &real);
  EXPECT_EQ(j1, 6);
  EXPECT_EQ(j2, 7);
  // entries 2..4 (positions J1+1..J2-1) end at ITOP-1 = 7, overlapping their old place
  j1 = 1, j2 = 5, top = 8;
  ma57pd_(f.data(), i.data(), &j1, &j2, &top, &ints);
  EXPECT_EQ(j1, 4);
  EXPECT_EQ(j2, 8);
  EXPECT_EQ(i, std::vector<hslint>({1, 2, 3, 4, 2, 3, 4, 8}));
}

TEST(Ma57Space, MachineConstants) {
  EXPECT_EQ(fd15ad_(1), 2.220446049250313e-16);
  EXPECT_EQ(fd15ad_(3), DBL_MAX);
  EXPECT_GT(fd15ad_(2), 0.0);
  EXPECT_EQ(fd15ad_(0), 0.0);
  EXPECT_EQ(fd15ad_(4), 0.0);
}

TEST(Ma57Space, MoveAfterEnlarging) {
  const hslint n = 2;
  std::vector<hslint> keep(60, 0);
  auto R = [&](int k) -> hslint & { return keep[n + 1 + k]; };
  std::vector<double> fact(20, 0.0);
  std::vector<hslint> ifact(20, 0);
  std::vector<hslint> info(40, 0);
  for (int k = 0; k < 10; k++) ifact[k] = 100 + k;
  R(14) = 6, R(15) = 5, R(19) = 8;
  // not larger: -7 with the new length, nothing moved
  hslint ic = 1, lf = 10, li = 10, li2 = 10;
  vpr_ma57ed_(const_cast<hslint *>(&n), &ic, keep.data(), fact.data(), &lf, fact.data(), &lf, ifact.data(), &li,
              ifact.data(), &li2, info.data());
  EXPECT_EQ(info[0], -7);
  EXPECT_EQ(info[1], 10);
  EXPECT_EQ(R(15), 5);
  // IFACT(6..10) moves to (11..15)
  li2 = 15;
  vpr_ma57ed_(const_cast<hslint *>(&n), &ic, keep.data(), fact.data(), &lf, fact.data(), &lf, ifact.data(), &li,
              ifact.data(), &li2, info.data());
  EXPECT_EQ(info[0], 0);
  for (int k = 6; k <= 10; k++) EXPECT_EQ(ifact[k + 5 - 1], 100 + k - 1);
  EXPECT_EQ(R(14), 11);
  EXPECT_EQ(R(15), 10);
  EXPECT_EQ(R(19), 13);
  // IC = 0 with nothing in use at the top (stack start at LFACT): the pointers still grow
  ic = 0;
  R(13) = 10, R(16) = 10, R(20) = 10;
  hslint lnew = 14;
  vpr_ma57ed_(const_cast<hslint *>(&n), &ic, keep.data(), fact.data(), &lf, fact.data(), &lnew, ifact.data(), &li,
              ifact.data(), &li, info.data());
  EXPECT_EQ(info[0], 0);
  EXPECT_EQ(R(13), 14);
  EXPECT_EQ(R(16), 14);
  EXPECT_EQ(R(20), 14);
}

// ---- Restart and counting mode on generated matrices -----------------------------------------

struct Problem {
  std::string name;
  Pattern p;
  std::vector<double> v;
  hslint kind;
};

std::vector<Problem> problems() {
  std::vector<Problem> out;
  {
    Pattern p = factor_tk::randomKkt(300, 120, 3, 3, 9, 20);
    out.push_back({"kkt", p, factor_tk::randomValues(p, 21, false), 1});
  }
  {
    Pattern p = factor_tk::grid2d(20, 20);
    std::vector<double> v(p.irn.size());
    for (size_t k = 0; k < v.size(); k++) v[k] = p.irn[k] == p.jcn[k] ? 1.0 + (p.irn[k] % 5) : -1.0;
    out.push_back({"grid", p, v, 1});
    out.push_back({"gridKind4", p, v, 4});
  }
  {
    Pattern p = factor_tk::randomKkt(200, 0, 4, 0, 5, 30);
    out.push_back({"definiteKind3", p, factor_tk::randomValues(p, 6, true), 3});
  }
  return out;
}

struct Factors {
  std::vector<double> data;
  std::vector<hslint> records;
  std::vector<hslint> info;
};

Factors factorsOf(const FacRun &r) {
  Factors f;
  f.data.assign(r.fact.begin(), r.fact.begin() + r.IF(2));
  f.records.assign(r.ifact.begin(), r.ifact.begin() + r.I(16));
  for (int k : {1, 14, 15, 16, 21, 22, 23, 24, 25, 31, 32, 33, 34, 35}) f.info.push_back(r.I(k));
  return f;
}

TEST(Ma57Space, RestartGivesBitIdenticalFactors) {
  Ctx c;
  for (const Problem &pb : problems()) {
    FacRun ref = ma57_test::analyse(pb.p, pb.v, {{7, pb.kind}});
    const hslint forecastR = ref.lfact, forecastI = ref.lifact, L = ref.keep[ref.n + 1];
    ref.lfact = 8 * forecastR;
    ref.lifact = 8 * forecastI;
    ma57_test::factor(ref, c.ctx);
    ASSERT_EQ(ref.I(1), 0) << pb.name;
    const Factors want = factorsOf(ref);
    std::vector<double> b(static_cast<size_t>(ref.n));
    for (hslint k = 0; k < ref.n; k++) b[k] = 1.0 + static_cast<double>(k % 5);
    const std::vector<double> xWant = ma57_test::solveWithFactors(ref, b);
    for (int divisor : {2, 10}) {
      for (bool shortReals : {true, false}) {
        SCOPED_TRACE(::testing::Message() << pb.name << " 1/" << divisor << (shortReals ? " FACT" : " IFACT"));
        FacRun r = ma57_test::analyse(pb.p, pb.v, {{7, pb.kind}});
        const hslint t = 1 + (pb.kind == 4 ? r.n + 5 : 0);
        if (shortReals) {
          r.lfact = std::max(forecastR / divisor, L + t + 1);
        } else {
          r.lifact = std::max(forecastI / divisor, L + r.n + 5);
        }
        int restarts = 0;
        ma57_test::factorGrowing(r, c.ctx, &restarts);
        ASSERT_EQ(r.I(1), 0);
        EXPECT_GT(restarts, 0);
        const Factors got = factorsOf(r);
        EXPECT_EQ(got.info, want.info);
        EXPECT_TRUE(got.data == want.data);
        EXPECT_TRUE(got.records == want.records);
        EXPECT_TRUE(ma57_test::solveWithFactors(r, b) == xWant);
      }
    }
  }
}

TEST(Ma57Space, CountingModeReportsSufficientSizes) {
  Ctx c;
  for (const Problem &pb : problems()) {
    SCOPED_TRACE(pb.name);
    FacRun ref = ma57_test::analyse(pb.p, pb.v, {{7, pb.kind}});
    ref.lfact *= 8;
    ref.lifact *= 8;
    ma57_test::factor(ref, c.ctx);
    ASSERT_EQ(ref.I(1), 0);
    const Factors want = factorsOf(ref);
    const hslint L = ref.keep[ref.n + 1];
    const hslint t = 1 + (pb.kind == 4 ? ref.n + 5 : 0);

    // one real short of the need of the uninterrupted run: counting mode runs to the end and
    // reports at least that need (plus N with kind 4), which then suffices
    FacRun r = ma57_test::analyse(pb.p, pb.v, {{7, pb.kind}});
    r.lfact = ref.I(17) - 1;
    r.lifact *= 8;
    ma57_test::factor(r, c.ctx);
    ASSERT_EQ(r.I(1), -3);
    EXPECT_EQ(r.I(2), ref.I(17) - 1);
    EXPECT_GE(r.I(17), ref.I(17));
    EXPECT_EQ(r.keep[r.n + 2], 0);  // no restart pending
    r.lfact = r.I(17);
    r.fact.assign(static_cast<size_t>(r.lfact), 0.0);
    ma57_test::factor(r, c.ctx);
    ASSERT_EQ(r.I(1), 0);
    EXPECT_EQ(factorsOf(r).data, want.data);

    // one integer short: -4 with INFO(2) = LIFACT and an INFO(18) that suffices
    FacRun s = ma57_test::analyse(pb.p, pb.v, {{7, pb.kind}});
    s.lfact *= 8;
    s.lifact = ref.I(18) - 1;
    ma57_test::factor(s, c.ctx);
    ASSERT_EQ(s.I(1), -4);
    EXPECT_EQ(s.I(2), ref.I(18) - 1);
    EXPECT_GE(s.I(18), ref.I(18));
    s.lifact = s.I(18);
    s.ifact.assign(static_cast<size_t>(s.lifact), 0);
    ma57_test::factor(s, c.ctx);
    ASSERT_EQ(s.I(1), 0);
    EXPECT_EQ(factorsOf(s).records, want.records);

    // from the smallest arrays the entry checks accept, calling again with INFO(17) / INFO(18)
    // reaches the factors in a few rounds (a front that does not fit even at the bottom of FACT
    // ends counting mode early, so one report may cover only the nodes before it)
    FacRun g = ma57_test::analyse(pb.p, pb.v, {{7, pb.kind}});
    g.lfact = L + t + 1;
    g.lifact = L + g.n + 5;
    int rounds = 0;
    for (; rounds < 8; rounds++) {
      g.fact.assign(static_cast<size_t>(g.lfact), 0.0);
      g.ifact.assign(static_cast<size_t>(g.lifact), 0);
      ma57_test::factor(g, c.ctx);
      if (g.I(1) == -3) {
        ASSERT_GT(g.I(17), g.lfact);
        g.lfact = g.I(17);
      } else if (g.I(1) == -4) {
        ASSERT_GT(g.I(18), g.lifact);
        g.lifact = g.I(18);
      } else {
        break;
      }
    }
    ASSERT_EQ(g.I(1), 0);
    EXPECT_LE(rounds, 4);
    EXPECT_EQ(factorsOf(g).data, want.data);
  }
}

TEST(Ma57Space, EntrySpaceChecksLeaveTheRecord) {
  Ctx c;
  Pattern p = factor_tk::grid2d(4, 4);
  std::vector<double> v(p.irn.size(), -1.0);
  for (size_t k = 0; k < v.size(); k++)
    if (p.irn[k] == p.jcn[k]) v[k] = 5.0;
  FacRun r = ma57_test::analyse(p, v);
  const hslint L = r.keep[r.n + 1];
  r.lfact = L + 1;  // one short of L + T + 1
  ma57_test::factor(r, c.ctx);
  EXPECT_EQ(r.I(1), -3);
  EXPECT_EQ(r.I(2), L + 1);
  EXPECT_EQ(r.I(17), L + 2);
  r.lfact = L + 2;
  r.lifact = L + r.n + 4;
  ma57_test::factor(r, c.ctx);
  EXPECT_EQ(r.I(1), -4);
  EXPECT_EQ(r.I(2), L + r.n + 4);
  EXPECT_EQ(r.I(18), L + r.n + 5);
}

}  // namespace
