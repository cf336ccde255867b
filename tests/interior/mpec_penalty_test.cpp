// Complementarity penalty of the interior-point method: location of the pairs' Hessian entries
// and the rule that raises the penalty parameter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/mpec.h"
#include "vorpex.h"

namespace {

int quiet(const char *, void *) { return 0; }

// A context whose internal problem holds only what the penalty reads: n variables, the pairs
// and the Hessian pattern (0-based rows and columns).
struct PairContext {
  VPR_context *ctx = VPR_new_puts(quiet, nullptr);
  PairContext(int n, const std::vector<int> &a, const std::vector<int> &b,
              const std::vector<int> &hr, const std::vector<int> &hc, int diagAdded = 0) {
    TransformData &t = ctx->tr;
    t.nInternal = n;
    t.numCompConsInternal = (int)a.size();
    t.isMPEC = a.empty() ? 0 : 1;
    copy(&t.ccList1Internal, a);
    copy(&t.ccList2Internal, b);
    t.nnzHInternal = (long long)hr.size();
    copy(&t.hessIndexRowsInternal, hr);
    copy(&t.hessIndexColsInternal, hc);
    ctx->ps.bar.hessDiagAdded = diagAdded;
  }
  void copy(int32_t **slot, const std::vector<int> &v) {
    vpr_malloc_int(ctx, slot, (uint64_t)std::max<size_t>(v.size(), 1));
    for (size_t i = 0; i < v.size(); i++) (*slot)[i] = v[i];
  }
  ~PairContext() {
    BarrierData &b = ctx->ps.bar;
    vpr_free_int(&b.mpecHessPair);
    vpr_free_typed(&b.mpecHessPos);
    VPR_free(&ctx);
  }
};

// Pairs (0,1), (2,3), (5,4), (6,7): the first has its entry stored as (1,0), the second twice
// (the first one counts), the third and fourth have none (an entry (4,4) and an entry (6,5) that
// couples other variables do not count); they get extra KKT entries after the added diagonal.
TEST(MpecFormHess, LocatesFirstEntryOfEachPairOrNamesAnExtraOne) {
  PairContext pc(8, {0, 2, 5, 6}, {1, 3, 4, 7}, {0, 4, 1, 2, 3, 6, 2}, {0, 4, 0, 3, 2, 5, 2}, 3);
  ASSERT_EQ(mpecFormHess(pc.ctx), 0);
  const BarrierData &b = pc.ctx->ps.bar;
  const long long nnzH = 7;
  EXPECT_EQ(b.mpecHessPos[0], 2);
  EXPECT_EQ(b.mpecHessPos[1], 3);
  EXPECT_EQ(b.mpecHessPos[2], nnzH + 3 + 0);
  EXPECT_EQ(b.mpecHessPos[3], nnzH + 3 + 1);
  EXPECT_EQ(b.mpecHessAdded, 2);
  const std::vector<int> pairOfEntry = {-1, -1, 0, 1, -1, -1, -1};
  for (int k = 0; k < nnzH; k++) EXPECT_EQ(b.mpecHessPair[k], pairOfEntry[k]) << "entry " << k;
}

// Many pairs with their entries stored in reverse pair order, each twice: every pair must find
// its first entry. The search is one pass over the entries with a pair index per variable, so
// this size costs a few milliseconds (a search of the pattern per pair would not finish).
TEST(MpecFormHess, ManyPairsEachFindTheirFirstEntry) {
  const int P = 200000, n = 2 * P;
  std::vector<int> a(P), c(P), hr, hc;
  for (int p = 0; p < P; p++) a[p] = 2 * p, c[p] = 2 * p + 1;
  for (int rep = 0; rep < 2; rep++)
    for (int p = P - 1; p >= 0; p--) {
      if (p % 3 == 0) continue;  // every third pair has no entry
      hr.push_back(rep == 0 ? c[p] : a[p]);
      hc.push_back(rep == 0 ? a[p] : c[p]);
    }
  PairContext pc(n, a, c, hr, hc);
  ASSERT_EQ(mpecFormHess(pc.ctx), 0);
  const BarrierData &b = pc.ctx->ps.bar;
  const long long nnzH = (long long)hr.size(), half = nnzH / 2;
  long long extra = 0;
  for (int p = 0; p < P; p++) {
    if (p % 3 == 0) {
      ASSERT_EQ(b.mpecHessPos[p], nnzH + extra) << "pair " << p;
      extra++;
      continue;
    }
    const long long k = b.mpecHessPos[p];
    ASSERT_TRUE(k >= 0 && k < half) << "pair " << p << " took a later entry";
    ASSERT_EQ(hc[k], a[p]);
    ASSERT_EQ(hr[k], c[p]);
    ASSERT_EQ(b.mpecHessPair[k], p);
    ASSERT_EQ(b.mpecHessPair[k + half], -1);
  }
  EXPECT_EQ(b.mpecHessAdded, extra);
}

TEST(MpecUpdateWv, AddsThePenaltyHessianTimesV) {
  PairContext pc(4, {0, 3}, {2, 1}, {}, {});
  pc.ctx->ps.bar.mpecPenalty = 7.0;
  const double v[4] = {1, 2, 3, 4};
  double Wv[4] = {0.5, 0, 0, 0};
  mpecUpdateWv(pc.ctx, v, Wv);
  // H = 7 (e0 e2^T + e2 e0^T + e3 e1^T + e1 e3^T).
  EXPECT_DOUBLE_EQ(Wv[0], 0.5 + 7 * 3);
  EXPECT_DOUBLE_EQ(Wv[1], 7 * 4);
  EXPECT_DOUBLE_EQ(Wv[2], 7 * 1);
  EXPECT_DOUBLE_EQ(Wv[3], 7 * 2);
  pc.ctx->ps.bar.inFeasibilityMode = 1;  // weight 1 in the feasibility mode
  double W1[4] = {0, 0, 0, 0};
  mpecUpdateWv(pc.ctx, v, W1);
  EXPECT_DOUBLE_EQ(W1[0], 3.0);
  EXPECT_DOUBLE_EQ(W1[3], 2.0);
}

// One call of the pi rule at x = (0.5, 0.5) (pair product 0.25, violation 0.5).
struct PiCase {
  const char *name;
  double pi;
  double feasNoComp;   // feasibility error of bounds and constraints
  int feasibleNow;
  double muPow04;
  int majorIters;
  int subSolved;
  double subKktErr, threshold, compSumPrev;
  int objType;
  double piAfter, thresholdAfter;
};

TEST(MpecUpdatePi, RaisesPiOnlyWhenThePairsLag) {
  const double x[2] = {0.5, 0.5};
  const PiCase cases[] = {
      // Only the pairs are violated and the subproblem is solved: pi * 10, threshold = error.
      {"solved", 10, 0, 0, 1e-3, 1, 1, 1e-3, 1e300, 0, 0, 100, 1e-3},
      // The threshold never falls below 1e-7.
      {"tiny error", 10, 0, 0, 1e-3, 1, 1, 1e-12, 1e300, 0, 0, 100, 1e-7},
      // Capped at 1e20, and no change once there.
      {"cap", 3e19, 0, 0, 1e-3, 5, 1, 1e-3, 1e300, 0, 0, 1e20, 1e-3},
      {"at cap", 1e20, 0, 0, 1e-3, 5, 1, 1e-3, 0.5, 0, 0, 1e20, 0.5},
      // Not a candidate: the constraints are violated and the pairs are within mu^0.4.
      {"constraints first", 10, 1.0, 0, 0.9, 5, 1, 1e-3, 1e300, 0, 0, 10, 1e300},
      // A candidate through the violation test although the constraints are violated.
      {"large violation", 10, 1.0, 0, 0.1, 5, 1, 1e-3, 1e300, 0, 0, 100, 1e-3},
      // Unsolved subproblem, products fell by more than 10 %: no increase.
      {"progress", 10, 0, 0, 1e-3, 5, 0, 1e-3, 1e300, 1.0, 0, 10, 1e300},
      // Unsolved, products stalled, error below the threshold: increase.
      {"stalled", 10, 0, 0, 1e-3, 5, 0, 1e-3, 1e-2, 0.26, 0, 100, 1e-3},
      // Stalled but the error is above the threshold: no increase.
      {"stalled above", 10, 0, 0, 1e-3, 5, 0, 1e-1, 1e-2, 0.26, 0, 10, 1e-2},
      // The stall test needs two major iterations, the solved test one.
      {"too early", 10, 0, 0, 1e-3, 1, 0, 1e-3, 1e-2, 0.26, 0, 10, 1e-2},
      {"first iteration", 10, 0, 0, 1e-3, 0, 1, 1e-3, 1e300, 0, 0, 10, 1e300},
      // No objective: nothing happens.
      {"no objective", 10, 0, 0, 1e-3, 5, 1, 1e-3, 1e300, 0, -1, 10, 1e300},
  };
  for (const PiCase &c : cases) {
    PairContext pc(2, {0}, {1}, {}, {});
    VPR_context *ctx = pc.ctx;
    BarrierData &b = ctx->ps.bar;
    b.mpecPenalty = c.pi;
    b.feasErrorNoComp = c.feasNoComp;
    b.mpecFeasErrorCur = 0.5;
    ctx->isFeasibleNow = c.feasibleNow;
    ctx->ps.feasTolInUse = 1e-6;
    ctx->ps.feasScale = 1.0;
    b.muSt.muPow04 = c.muPow04;
    ctx->counters[SC_numMajorIters] = c.majorIters;
    b.stop.muSubproblemSolved = c.subSolved;
    b.stop.subKktErr = c.subKktErr;
    b.mpecPiThreshold = c.threshold;
    b.mpecCompSumPrev = c.compSumPrev;
    ctx->tr.objTypeInternal = c.objType;
    mpecUpdatePi(ctx, x);
    EXPECT_DOUBLE_EQ(b.mpecPenalty, c.piAfter) << c.name;
    EXPECT_DOUBLE_EQ(b.mpecPiThreshold, c.thresholdAfter) << c.name;
    if (c.objType != -1) {
      EXPECT_DOUBLE_EQ(b.mpecCompSumPrev, 0.25) << c.name;
    }
  }
}

// With the subproblem solved at every update and the pairs still violated, pi grows tenfold per
// update up to 1e20 and stays there.
TEST(MpecUpdatePi, GrowsTenfoldUpToTheCap) {
  PairContext pc(2, {0}, {1}, {}, {});
  VPR_context *ctx = pc.ctx;
  BarrierData &b = ctx->ps.bar;
  const double x[2] = {1.0, 2.0};
  b.mpecPenalty = 10.0;
  b.mpecFeasErrorCur = 1.0;
  ctx->ps.feasTolInUse = 1e-6;
  ctx->counters[SC_numMajorIters] = 3;
  b.stop.muSubproblemSolved = 1;
  b.stop.subKktErr = 1e-4;
  double expect = 10.0;
  for (int k = 0; k < 25; k++) {
    mpecUpdatePi(ctx, x);
    expect = std::min(expect * 10.0, 1e20);
    ASSERT_DOUBLE_EQ(b.mpecPenalty, expect) << "update " << k;
  }
  EXPECT_EQ(b.mpecPenalty, 1e20);
}

}  // namespace
