// MA57 factorization on several threads: the panel products of large fronts shared out in a
// team give the factors (bit for bit), the inertia and the solutions of one thread, with the
// platform BLAS and with the own loops. The team's grain is lowered so that the small matrices
// of a test run their fronts on teams; a hook inside the BLAS calls shows that they did.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "driver/lifecycle.h"
#include "factor/ma57_factor.h"
#include "factor/ma57_factor_support.h"
#include "linalg/blas.h"
#include "platform/mkl_loader.h"
#include "platform/platform.h"
#include "test_support/nlp_problems.h"
#include "vorpex.h"

using factor_tk::Pattern;
using ma57_test::Ctx;
using ma57_test::FacRun;

namespace {

std::atomic<int> widestTeam{0};
// Subtrees of the last factorization that ran on several threads (0: none did).
std::atomic<int> subtreesRun{0};
void recordSubtrees(int ranges) { subtreesRun = ranges; }
// Factorizations of a solve that took the subtree path with at least two subtrees.
std::atomic<int> splitCalls{0};
void countSplitCalls(int ranges) {
  if (ranges >= 2) splitCalls++;
}
void recordTeam(int) {
  const int t = platformOmpNumThreads();
  int seen = widestTeam.load();
  while (t > seen && !widestTeam.compare_exchange_weak(seen, t)) {
  }
}

class Ma57Threads : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (platformMklLoad() != 0) GTEST_SKIP() << "math kernel library not loadable";
    before_ = platformMklGetMaxThreads();
    widestTeam = 0;
    platformBlasThreadsHook = recordTeam;
    ma57SubtreeRangesHook = recordSubtrees;
    if (GetParam() != BLASOPTION_OWN) {
      // The test's fronts are small: hand their products to the library all the same.
      blasTestPlatformForAllSizes(true);
      c_.ctx->opt.blasoption = GetParam();
      c_.ctx->blasInitialized = 0;
      initBlasLapack(c_.ctx, &c_.ctx->opt.blasoption, c_.ctx->opt.blasoptionlib, &c_.ctx->blasInitialized,
                     &c_.ctx->blasTable);
    }
  }
  void TearDown() override {
    blasTestPlatformForAllSizes(false);
    platformBlasThreadsHook = nullptr;
    ma57SubtreeRangesHook = nullptr;
    ma57SubtreeBufferFailHook = nullptr;
    ma57SubtreeAllocHook = nullptr;
    ma57SetSubtreeMinEntries(0);
    platformBlasSetTeamGrain(0.0);
    platformMklSetBlasThreads(0);
    platformMklSetNumThreads(before_);
  }
  static void threads(int t) {
    platformMklSetNumThreads(t);
    platformMklSetBlasThreads(t);
  }
  Ctx c_;
  int before_ = 1;
};

struct Case {
  const char *name;
  Pattern p;
  std::vector<double> v;
  hslint blockSize;
};

// Indefinite 3-D grid (large fronts, 1x1 and 2x2 pivots), a KKT matrix with a zero block (2x2
// pivots and delayed pivots in large fronts) and a denser KKT matrix with a banded H.
std::vector<Case> cases() {
  std::vector<Case> out;
  {
    Pattern p = factor_tk::grid3d(9, 8, 8);
    std::vector<double> v(p.irn.size());
    for (size_t k = 0; k < v.size(); k++) v[k] = p.irn[k] == p.jcn[k] ? 3.0 - 1.7 * (p.irn[k] % 4) : -1.0;
    out.push_back({"indefinite 3-D grid", p, v, 4});
  }
  {
    Pattern p = factor_tk::randomKkt(500, 200, 3, 3, 21);
    out.push_back({"random KKT", p, factor_tk::randomValues(p, 22, false), 8});
  }
  {
    Pattern p = factor_tk::randomKkt(400, 150, 6, 4, 31, 40);
    out.push_back({"banded KKT", p, factor_tk::randomValues(p, 32, false), 16});
  }
  return out;
}

TEST_P(Ma57Threads, FactorsOfOneThreadAtEveryCount) {
  platformBlasSetTeamGrain(1.0);  // every front with two panels or more on a team
  for (const Case &cs : cases()) {
    SCOPED_TRACE(cs.name);
    threads(1);
    FacRun one = ma57_test::analyse(cs.p, cs.v, {{11, cs.blockSize}});
    ma57_test::factorGrowing(one, c_.ctx);
    ASSERT_EQ(one.I(1), 0);
    ASSERT_GT(one.rinfo[4], 0.0);  // the blocked updates ran
    // One thread is right: the factors rebuild A, the inertia is the dense reference's.
    EXPECT_LT(ma57_test::reconstructionError(one), 1e-11);
    factor_tk::DenseLdlt ref;
    ref.factor(factor_tk::toDense(cs.p, cs.v), static_cast<int>(one.n));
    ASSERT_EQ(ref.inertia.zero, 0);
    EXPECT_EQ(one.I(24), ref.inertia.neg);
    const std::vector<double> f1(one.fact.begin(), one.fact.begin() + one.IF(2));
    const std::vector<hslint> i1(one.ifact.begin(), one.ifact.begin() + one.I(16));
    std::vector<double> x0(static_cast<size_t>(one.n));
    for (hslint k = 0; k < one.n; k++) x0[k] = std::cos(0.3 * static_cast<double>(k)) + 2.0;
    const std::vector<double> b = factor_tk::symMatVec(cs.p, cs.v, x0);
    const std::vector<double> x1 = ma57_test::solveWithFactors(one, b);
    for (int t : {2, 4}) {
      SCOPED_TRACE(::testing::Message() << t << " threads");
      threads(t);
      widestTeam = 0;
      FacRun r = ma57_test::analyse(cs.p, cs.v, {{11, cs.blockSize}});
      ma57_test::factorGrowing(r, c_.ctx);
      ASSERT_EQ(r.I(1), 0);
      if (GetParam() == BLASOPTION_PLATFORM) {
        EXPECT_GT(widestTeam.load(), 1);
      }
      for (int k : {20, 21, 22, 23, 24, 25, 32, 33, 34}) EXPECT_EQ(r.I(k), one.I(k)) << "INFO(" << k << ")";
      EXPECT_EQ(r.rinfo[3], one.rinfo[3]);
      EXPECT_EQ(r.rinfo[4], one.rinfo[4]);
      EXPECT_TRUE(std::equal(f1.begin(), f1.end(), r.fact.begin())) << "real factors differ";
      EXPECT_TRUE(std::equal(i1.begin(), i1.end(), r.ifact.begin())) << "integer factors differ";
      const std::vector<double> x = ma57_test::solveWithFactors(r, b);
      EXPECT_EQ(x, x1);
      double err = 0.0;
      for (hslint k = 0; k < r.n; k++) err = std::max(err, std::fabs(x[k] - x0[k]) / std::fabs(x0[k]));
      EXPECT_LT(err, 1e-8);
    }
  }
}

// With the default grain, fronts of a few hundred rows stay on the calling thread even when the
// solve asked for several threads. (The grid's input is also below the size from which subtrees
// are factored apart, so every kernel call counted is a front's own.)
TEST_P(Ma57Threads, SmallFrontsStaySequential) {
  threads(4);
  const Case cs = cases()[0];
  FacRun r = ma57_test::analyse(cs.p, cs.v, {{11, cs.blockSize}});
  ma57_test::factorGrowing(r, c_.ctx);
  ASSERT_EQ(r.I(1), 0);
  EXPECT_LE(widestTeam.load(), 1);
}

// A front of few pivots and a wide contribution block: 32 hub variables (a dense block) joined
// to each of 200 rim variables (a diagonal), eliminated hub first, so the hub's front has 232
// rows and 32 pivots; a tail of 5 variables on the first rim variable keeps the rim in a front
// of its own. The hub's Schur update is one row of panel products of about 6.4e5 multiply-adds,
// its front's whole work about 7.5e5. With a team grain of 3e5 the products alone would fill a
// team of two, but the front as a whole has too little work to pay for starting one: it runs
// on the calling thread, with the factors of one thread.
TEST_P(Ma57Threads, FrontWithLittleWorkStartsNoTeam) {
  if (GetParam() != BLASOPTION_PLATFORM) GTEST_SKIP() << "teams are counted through the platform BLAS";
  const int hub = 32, rim = 200, tail = 5, n = hub + rim + tail;
  Pattern p;
  p.n = n;
  std::vector<double> v;
  auto put = [&](int i, int j, double x) {
    p.add(i, j);
    v.push_back(x);
  };
  for (int i = 1; i <= hub; i++) {
    put(i, i, 400.0 + i);
    for (int j = 1; j < i; j++) put(i, j, 0.5 / (i + j));
    for (int r = 1; r <= rim; r++) put(hub + r, i, 1.0 / (1 + (i + r) % 5));
  }
  for (int r = 1; r <= rim; r++) put(hub + r, hub + r, 2.0 + r % 3);
  for (int t = 1; t <= tail; t++) {
    put(hub + rim + t, hub + rim + t, 3.0);
    put(hub + rim + t, hub + 1, -1.0);
  }
  auto run = [&](int t) {
    threads(t);
    widestTeam = 0;
    FacRun r = ma57_test::analyse(p, v);
    r.icntl[5] = 1;  // the order given: the variables as numbered
    for (hslint k = 0; k < r.n; k++) r.keep[k] = k + 1;
    hslint nn = r.n, ne = r.ne, lk = r.lkeep;
    vpr_ma57ad_(&nn, &ne, r.pat.irn.data(), r.pat.jcn.data(), &lk, r.keep.data(), r.iwork.data(), r.icntl.data(),
                r.info.data(), r.rinfo.data());
    r.lfact = r.info[8];
    r.lifact = r.info[9];
    ma57_test::factorGrowing(r, c_.ctx);
    return r;
  };
  FacRun one = run(1);
  ASSERT_EQ(one.I(1), 0);
  ASSERT_EQ(one.I(21), hub + rim);  // the largest front is the hub's
  EXPECT_LT(ma57_test::reconstructionError(one), 1e-11);
  platformBlasSetTeamGrain(3e5);
  FacRun four = run(4);
  ASSERT_EQ(four.I(1), 0);
  EXPECT_EQ(widestTeam.load(), 1);
  const std::vector<double> f1(one.fact.begin(), one.fact.begin() + one.IF(2));
  EXPECT_TRUE(std::equal(f1.begin(), f1.end(), four.fact.begin())) << "real factors differ";
  // A grain a tenth of that starts teams in the same front.
  platformBlasSetTeamGrain(3e4);
  FacRun again = run(4);
  ASSERT_EQ(again.I(1), 0);
  EXPECT_GT(widestTeam.load(), 1);
  EXPECT_TRUE(std::equal(f1.begin(), f1.end(), again.fact.begin())) << "real factors differ";
}

// Block-diagonal KKT matrix: nBlocks blocks, each h variables with a tridiagonal H (diagonal
// hDiag, off-diagonal -1) and one constraint row over its h variables (coefficients 1..h), then
// `links` constraint rows, row l joining variable l of every block. Its assembly tree has
// a leaf subtree per block under a small root: the shape whose subtrees can be factored apart.
struct WideCase {
  const char *name;
  Pattern p;
  std::vector<double> v;
  double pivotThreshold;
  bool delays;  // the case is built to delay pivots
};

WideCase blockKkt(const char *name, int nBlocks, int h, int links, double hDiag, double threshold, bool delays) {
  WideCase c{name, {}, {}, threshold, delays};
  const int per = h + 1, nVar = nBlocks * per;
  c.p.n = nVar + links;
  auto put = [&](int i, int j, double x) {
    c.p.add(i, j);
    c.v.push_back(x);
  };
  for (int b = 0; b < nBlocks; b++) {
    const int v0 = 1 + b * per, row = v0 + h;
    for (int k = 0; k < h; k++) {
      put(v0 + k, v0 + k, hDiag * (1.0 + 0.01 * ((b + k) % 7)));
      if (k > 0) put(v0 + k, v0 + k - 1, -1.0);
      put(row, v0 + k, 1.0 + k);
    }
  }
  for (int l = 0; l < links; l++)
    for (int b = 0; b < nBlocks; b++) put(nVar + 1 + l, 1 + b * per + l % h, 1.0 + 0.5 * l);
  return c;
}

std::vector<WideCase> wideCases() {
  std::vector<WideCase> out;
  out.push_back(blockKkt("block-diagonal KKT", 60, 6, 3, 4.0, 0.01, false));
  // Tiny H diagonals under the largest threshold: a leaf's own variables fail the test against
  // their constraint row, which is not yet fully summed, and move up the tree.
  out.push_back(blockKkt("block-diagonal KKT delaying pivots", 60, 6, 3, 1e-7, 0.5, true));
  {
    WideCase g{"2-D grid", factor_tk::grid2d(30, 30), {}, 0.01, false};
    for (size_t k = 0; k < g.p.irn.size(); k++) g.v.push_back(g.p.irn[k] == g.p.jcn[k] ? 4.5 - 2.0 * (g.p.irn[k] % 3) : -1.0);
    out.push_back(g);
  }
  return out;
}

// Matrices with a wide assembly tree of small fronts, with the library's own grain: their
// subtrees are factored on several threads, and the factors, the statistics and the solution are
// those of one thread, bit for bit, and one thread is right (the factors rebuild A, the inertia
// is the dense reference's). The same holds with FACT too short for the whole call (the
// subtrees' results are laid in up to the first that does not fit where the serial loop would
// put it; from there the calling thread goes on alone and stops for more space, as one thread
// does), and where the subtrees' private buffers cannot be had (the calling thread factors every
// node).
TEST_P(Ma57Threads, WideTreesFactorIdenticallyAtEveryCount) {
  enum Space { AMPLE, FORECAST, SHORT, REFUSED };
  ma57SetSubtreeMinEntries(1);
  for (const WideCase &cs : wideCases())
    for (const Space space : {AMPLE, FORECAST, SHORT, REFUSED}) {
      SCOPED_TRACE(cs.name);
      SCOPED_TRACE(space == AMPLE      ? "FACT twice the forecast"
                   : space == FORECAST ? "FACT as forecast"
                   : space == SHORT    ? "FACT too short"
                                       : "subtree buffers refused");
      ma57SubtreeBufferFailHook = space == REFUSED ? +[] { return true; } : nullptr;
      auto run = [&](int t, int *restarts) {
        threads(t);
        subtreesRun = 0;
        FacRun r = ma57_test::analyse(cs.p, cs.v);
        r.cntl[0] = cs.pivotThreshold;
        if (space == AMPLE || space == REFUSED) r.lfact *= 2;
        if (space == SHORT) r.lfact /= 3;
        ma57_test::factorGrowing(r, c_.ctx, restarts);
        return r;
      };
      int restartsOne = 0;
      FacRun one = run(1, &restartsOne);
      ASSERT_EQ(one.I(1), 0);
      EXPECT_EQ(subtreesRun.load(), 0);
      EXPECT_EQ(restartsOne > 0, space == SHORT);
      // Where one thread compresses a stack, the subtrees from that node on are factored alone.
      const bool compressed = one.I(28) > 0 || one.I(29) > 0;
      if (space == AMPLE) {
        EXPECT_FALSE(compressed);
      }
      EXPECT_LT(ma57_test::reconstructionError(one), 1e-9);
      factor_tk::DenseLdlt ref;
      ref.factor(factor_tk::toDense(cs.p, cs.v), static_cast<int>(one.n));
      ASSERT_EQ(ref.inertia.zero, 0);
      EXPECT_EQ(one.I(24), ref.inertia.neg);
      if (cs.delays) {
        EXPECT_GT(one.I(23), 0) << "no pivot was delayed";
      }
      const std::vector<double> f1(one.fact.begin(), one.fact.begin() + one.IF(2));
      const std::vector<hslint> i1(one.ifact.begin(), one.ifact.begin() + one.I(16));
      std::vector<double> b(static_cast<size_t>(one.n));
      for (hslint k = 0; k < one.n; k++) b[k] = std::sin(0.7 * static_cast<double>(k)) + 0.5;
      const std::vector<double> x1 = ma57_test::solveWithFactors(one, b);
      for (int t : {2, 4, 8}) {
        SCOPED_TRACE(::testing::Message() << t << " threads");
        int restarts = 0;
        FacRun r = run(t, &restarts);
        ASSERT_EQ(r.I(1), 0);
        if (space == REFUSED) {
          EXPECT_EQ(subtreesRun.load(), 0) << "subtrees were laid in though their buffers were refused";
        } else if (space == AMPLE || (space == FORECAST && !compressed)) {
          EXPECT_GE(subtreesRun.load(), 2) << "the subtrees did not run on several threads";
        }
        EXPECT_EQ(restarts, restartsOne);
        for (int k = 1; k <= 40; k++) EXPECT_EQ(r.I(k), one.I(k)) << "INFO(" << k << ")";
        for (int k = 1; k <= 20; k++) EXPECT_EQ(r.rinfo[k - 1], one.rinfo[k - 1]) << "RINFO(" << k << ")";
        EXPECT_TRUE(std::equal(f1.begin(), f1.end(), r.fact.begin())) << "real factors differ";
        EXPECT_TRUE(std::equal(i1.begin(), i1.end(), r.ifact.begin())) << "integer factors differ";
        EXPECT_EQ(ma57_test::solveWithFactors(r, b), x1);
      }
    }
}

// A negative-pivot limit under the count of the whole matrix: the serial loop stops at the node
// where the count passes it, which lies inside a subtree for a limit of a fraction of the count.
// The call on several threads ends as the serial one does (code, INFO, RINFO); with the limit at
// the count, never passed, the subtrees run on several threads and their factors are kept.
// Without links the block-diagonal KKT matrix is a forest of one tree per block: no node lies
// above the subtrees, so no later front counts a negative pivot after them.
TEST_P(Ma57Threads, NegativePivotLimitEndsAsOnOneThread) {
  ma57SetSubtreeMinEntries(1);
  std::vector<WideCase> all = wideCases();
  all.push_back(blockKkt("block-diagonal KKT without links", 60, 6, 0, 4.0, 0.01, false));
  for (const WideCase &cs : all) {
    SCOPED_TRACE(cs.name);
    auto run = [&](int t) {
      threads(t);
      subtreesRun = 0;
      FacRun r = ma57_test::analyse(cs.p, cs.v);
      r.cntl[0] = cs.pivotThreshold;
      r.lfact *= 2;
      r.lifact *= 2;
      ma57_test::factorGrowing(r, c_.ctx);
      return r;
    };
    c_.setLimit(-1);
    const FacRun full = run(1);
    ASSERT_EQ(full.I(1), 0);
    const hslint neg = full.I(24);
    ASSERT_GE(neg, 8);
    for (const hslint limit : {neg / 4, neg / 2, neg - 1, neg}) {
      SCOPED_TRACE(::testing::Message() << "limit " << limit << " of " << neg);
      c_.setLimit(limit);
      const FacRun one = run(1);
      EXPECT_EQ(subtreesRun.load(), 0);
      if (limit < neg) {
        // stopped: the count passed the limit by the stopping front's negative pivots
        EXPECT_GT(one.I(24), limit);
        EXPECT_LE(one.I(24), neg);
        EXPECT_EQ(one.I(1), 0);
      } else {
        ASSERT_EQ(one.I(1), 0);
        EXPECT_EQ(one.I(24), neg);
      }
      for (int t : {2, 4, 8}) {
        SCOPED_TRACE(::testing::Message() << t << " threads");
        const FacRun r = run(t);
        if (limit >= neg) {
          EXPECT_GE(subtreesRun.load(), 2) << "the subtrees did not run on several threads";
        }
        for (int k = 1; k <= 40; k++) EXPECT_EQ(r.I(k), one.I(k)) << "INFO(" << k << ")";
        for (int k = 1; k <= 20; k++) EXPECT_EQ(r.rinfo[k - 1], one.rinfo[k - 1]) << "RINFO(" << k << ")";
        const size_t used = static_cast<size_t>(std::max<hslint>(one.IF(2), 0));
        EXPECT_TRUE(std::equal(one.fact.begin(), one.fact.begin() + used, r.fact.begin())) << "real factors differ";
        EXPECT_TRUE(std::equal(one.ifact.begin(), one.ifact.begin() + 3, r.ifact.begin())) << "factor header differs";
      }
    }
  }
}

// The subtrees' buffers stay with the context's linear-system record between factorizations:
// a second factorization of the same matrix on the same record (in new FACT and IFACT, so at
// another place of a line) allocates nothing for them and gives the factors of the first; the
// record's release of its work frees them (the slot is empty again, and the next factorization
// allocates afresh, which VPR_free then releases: the leak check of the sanitizer build sees
// any buffer left behind).
std::atomic<int> subtreeAllocations{0};
void countSubtreeAllocation() { subtreeAllocations++; }

TEST_P(Ma57Threads, SubtreeBuffersStayWithTheRecordUntilItsWorkIsFreed) {
  ma57SetSubtreeMinEntries(1);
  ma57SubtreeAllocHook = countSubtreeAllocation;
  const WideCase cs = blockKkt("block-diagonal KKT", 60, 6, 3, 4.0, 0.01, false);
  threads(4);
  auto run = [&](int extra) {
    subtreesRun = 0;
    subtreeAllocations = 0;
    FacRun r = ma57_test::analyse(cs.p, cs.v);
    r.lfact = 2 * r.lfact + extra;
    r.lifact = 2 * r.lifact + extra;
    ma57_test::factorGrowing(r, c_.ctx);
    return r;
  };
  const FacRun first = run(0);
  ASSERT_EQ(first.I(1), 0);
  EXPECT_GE(subtreesRun.load(), 2) << "the subtrees did not run on several threads";
  EXPECT_GT(subtreeAllocations.load(), 0);
  ASSERT_NE(c_.ctx->ps.bar.lin.ma57Subtrees, nullptr) << "the buffers were not kept in the record";
  const std::vector<double> f1(first.fact.begin(), first.fact.begin() + first.IF(2));
  for (int extra : {0, 3}) {
    SCOPED_TRACE(::testing::Message() << "FACT longer by " << extra);
    const FacRun again = run(extra);
    ASSERT_EQ(again.I(1), 0);
    EXPECT_GE(subtreesRun.load(), 2) << "the subtrees did not run on several threads";
    EXPECT_EQ(subtreeAllocations.load(), 0) << "a factorization like the last allocated new buffers";
    EXPECT_TRUE(std::equal(f1.begin(), f1.end(), again.fact.begin())) << "real factors differ";
  }
  vpr_free_tempwork_barrier(c_.ctx);
  EXPECT_EQ(c_.ctx->ps.bar.lin.ma57Subtrees, nullptr) << "freeing the record's work left the buffers";
  const FacRun after = run(0);
  ASSERT_EQ(after.I(1), 0);
  EXPECT_GE(subtreesRun.load(), 2);
  EXPECT_GT(subtreeAllocations.load(), 0) << "no buffers were made again";
  EXPECT_TRUE(std::equal(f1.begin(), f1.end(), after.fact.begin())) << "real factors differ";
  ma57SubtreeAllocHook = nullptr;
}

// A barrier solve with MA57 whose KKT factorizations take the subtree path on four threads (the
// path's input threshold lowered for the test's size) ends as on one thread: the same point,
// multipliers, objective, code and iteration count, bit for bit.
TEST(Ma57ThreadsSolve, BarrierSolveOnFourThreadsEndsAsOnOne) {
  if (platformMklLoad() != 0) GTEST_SKIP() << "math kernel library not loadable";
  struct Outcome {
    int rc = 0, iters = 0;
    double obj = 0.0;
    std::vector<double> x, lambda;
  };
  auto solve = [](int threads) {
    nlp::Problem p = nlp::ellipticControl(30);
    VPR_context *ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
    VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, threads);
    VPR_set_int_param(ctx, VPR_PARAM_PAR_BLASNUMTHREADS, threads);
    VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, VPR_ALGORITHM_DIRECT);
    VPR_set_int_param(ctx, VPR_PARAM_LINSOLVER, VPR_LINSOLVER_MA57);
    EXPECT_EQ(nlp::defineClassic(ctx, p), 0);
    Outcome o;
    o.x.assign(static_cast<size_t>(p.n), 0.0);
    o.lambda.assign(static_cast<size_t>(p.m + p.n), 0.0);
    o.rc = VPR_solve(ctx, o.x.data(), o.lambda.data(), 0, &o.obj, nullptr, nullptr, nullptr, nullptr, nullptr, &p);
    o.iters = VPR_get_number_iters(ctx);
    VPR_free(&ctx);
    return o;
  };
  ma57SetSubtreeMinEntries(1);
  ma57SubtreeRangesHook = countSplitCalls;
  splitCalls = 0;
  const Outcome one = solve(1);
  EXPECT_EQ(splitCalls.load(), 0);
  splitCalls = 0;
  const Outcome four = solve(4);
  const int split = splitCalls.load();
  ma57SubtreeRangesHook = nullptr;
  ma57SetSubtreeMinEntries(0);
  ASSERT_EQ(one.rc, 0);
  EXPECT_GT(split, 0) << "no factorization took the subtree path";
  EXPECT_EQ(four.rc, one.rc);
  EXPECT_EQ(four.iters, one.iters);
  EXPECT_EQ(four.obj, one.obj);
  EXPECT_EQ(four.x, one.x);
  EXPECT_EQ(four.lambda, one.lambda);
  // The point is a KKT point of the problem: the constraints hold.
  nlp::Problem p = nlp::ellipticControl(30);
  std::vector<double> c(static_cast<size_t>(p.m));
  double f = 0.0;
  ASSERT_EQ(p.fc(one.x.data(), &f, c.data()), 0);
  double worst = 0.0;
  for (double v : c) worst = std::max(worst, std::fabs(v));
  EXPECT_LT(worst, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Blas, Ma57Threads, ::testing::Values(BLASOPTION_PLATFORM, BLASOPTION_OWN),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return i.param == BLASOPTION_PLATFORM ? std::string("Platform") : std::string("Own");
                         });

}  // namespace
