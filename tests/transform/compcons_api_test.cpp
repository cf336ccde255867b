// VPR_addcompcons and VPR_set_compcons: every refusal with its code and text, the state after
// each refusal (no pair, no partner mark, no per-pair entry written), and the pair measures of
// the internal problem.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/runtime.h"
#include "transform/complementarity.h"

namespace {

// Drives the calls that register complementarity pairs on a real context, then reads the context's
// own fields, so that a refusal is judged by its code, its message and the untouched state
// together. Messages reach a string in the fixture through the callback below, and define empties
// that string once setup has succeeded. Most tests define a problem first, because pairs are
// refused before that. The last test fills the internal pair fields by hand and calls the measure
// functions directly, without a solve.
int capture(const char *text, void *user) {
  static_cast<std::string *>(user)->append(text);
  return 0;
}

// The context holds the address of out as its callback argument, so TearDown frees the context
// while that member still exists.
class CompCons : public testing::Test {
 protected:
  void SetUp() override { ctx = VPR_new_puts(capture, &out); }
  void TearDown() override { VPR_free(&ctx); }

  void define(int n) {
    ASSERT_EQ(VPR_init_problem(ctx, n, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
                               nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              0);
    out.clear();
  }
  // The count comes from a alone, so b must have at least as many entries.
  int add(std::vector<int> a, std::vector<int> b) {
    return VPR_addcompcons(ctx, (int)a.size(), a.data(), b.data());
  }
  // One entry per variable: the index of its partner, or -1 when it is unpaired. An empty result
  // means the list was never created, which differs from a list full of -1.
  std::vector<int> partners() const {
    const ProblemData &p = ctx->prob;
    if (!p.ccPartner) return {};
    return std::vector<int>(p.ccPartner, p.ccPartner + p.n);
  }

  VPR_context *ctx = nullptr;
  std::string out;
};

}  // namespace

TEST_F(CompCons, TwoCallsAddPairsAndMarkPartners) {
  define(6);
  ASSERT_EQ(add({0}, {1}), 0);
  ASSERT_EQ(add({2}, {3}), 0);
  EXPECT_EQ(ctx->prob.numCompCons, 2);
  EXPECT_EQ(partners(), (std::vector<int>{1, 0, 3, 2, -1, -1}));
  // The second call appends: its pair lands at index 1, behind the pair of the first call.
  EXPECT_EQ(ctx->prob.ccIndexList1[1], 2);
  EXPECT_EQ(ctx->prob.ccIndexList2[1], 3);
  EXPECT_EQ(ctx->problemChanged, 1);
  EXPECT_EQ(ctx->presolveDone, 0);
  EXPECT_EQ(out, "");
}

// Each refused call, after the pairs (0, 1) exist on a problem of 6 variables: code, exact text,
// and nothing of the call written.
TEST_F(CompCons, RefusalsTable) {
  struct Case {
    const char *name;
    int count;
    std::vector<int> a, b;
    bool nullA, nullB;
    int rc;
    const char *text;
  };
  // The row with 9 in list 1 and -1 in list 2 must report the -1, so negative indices in both
  // lists are ruled out before any upper bound is tested.
  const Case cases[] = {
      {"count above n", 7, {}, {}, false, false, VPR_RC_CONSTRAINTS_INVALID, ""},
      {"negative count", -1, {}, {}, false, false, VPR_RC_CONSTRAINTS_INVALID, ""},
      {"NULL first list", 1, {}, {3}, true, false, VPR_RC_NULL_ARGUMENT,
       "ERROR: VPR_addcompcons was passed a NULL index list.\n"},
      {"NULL second list", 1, {3}, {}, false, true, VPR_RC_NULL_ARGUMENT,
       "ERROR: VPR_addcompcons was passed a NULL index list.\n"},
      {"negative in list 1", 2, {2, -2}, {3, 4}, false, false, VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: A negative variable index was passed to VPR_addcompcons.\n"
       "       indexList1[1]=-2.\n"},
      {"negative in list 2 before too large in list 1", 1, {9}, {-1}, false, false,
       VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: A negative variable index was passed to VPR_addcompcons.\n"
       "       indexList2[0]=-1.\n"},
      {"too large in list 1", 2, {2, 6}, {3, 4}, false, false, VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: Variable index passed to VPR_addcompcons is out of bounds.\n"
       "       indexList1[1]=6 (must be less than 6).\n"},
      {"too large in list 2", 1, {2}, {8}, false, false, VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: Variable index passed to VPR_addcompcons is out of bounds.\n"
       "       indexList2[0]=8 (must be less than 6).\n"},
      {"first already paired", 2, {2, 1}, {3, 4}, false, false, VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: Vorpex only allows a variable to appear once in a complementarity constraint.\n"
       "Variable 1 appears more than once.  Please reformulate.\n"},
      {"second already paired", 2, {2, 4}, {3, 0}, false, false, VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: Vorpex only allows a variable to appear once in a complementarity constraint.\n"
       "Variable 0 appears more than once.  Please reformulate.\n"},
      {"paired with itself", 2, {2, 5}, {3, 5}, false, false, VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: Vorpex only allows a variable to appear once in a complementarity constraint.\n"
       "Variable 5 appears more than once.  Please reformulate.\n"},
      {"repeat inside the call", 2, {2, 4}, {3, 2}, false, false,
       VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: Vorpex only allows a variable to appear once in a complementarity constraint.\n"
       "Variable 2 appears more than once.  Please reformulate.\n"},
  };
  define(6);
  ASSERT_EQ(add({0}, {1}), 0);
  const double tol[] = {1e-3};
  // One tolerance is enough because one pair exists. Setting it now means the last add has an
  // existing per-pair list to extend.
  ASSERT_EQ(VPR_set_feastols(ctx, nullptr, nullptr, tol), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    out.clear();
    std::vector<int> a = c.a, b = c.b;
    // Padding to 8 entries gives the count of 7 real storage behind it, and gives the two
    // bad-count rows non-null lists, so only the count can cause their refusal.
    a.resize(8, 0), b.resize(8, 0);
    EXPECT_EQ(VPR_addcompcons(ctx, c.count, c.nullA ? nullptr : a.data(),
                              c.nullB ? nullptr : b.data()),
              c.rc);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(ctx->prob.numCompCons, 1);
    // Several rows put a valid pair first: {2, 1} with {3, 4} is refused at (1, 4), after (2, 3)
    // has passed. Entries 2 and 3 must still read -1, so no mark may survive from the earlier
    // pair.
    EXPECT_EQ(partners(), (std::vector<int>{1, 0, -1, -1, -1, -1}));
    EXPECT_EQ(ctx->fatalError, 0);
    // A later valid call is still accepted for the variables the refused call named.
    out.clear();
  }
  // Variables 2 to 5 were all named by refused calls; a leftover mark on one of them would make
  // this call fail as a repeat.
  ASSERT_EQ(add({2, 4}, {3, 5}), 0);
  EXPECT_EQ(partners(), (std::vector<int>{1, 0, 3, 2, 5, 4}));
  // The per-pair tolerances grow with the pairs; the new entries mean "the solve's tolerance".
  EXPECT_EQ(ctx->prob.ccFeasTols[0], 1e-3);
  EXPECT_EQ(ctx->prob.ccFeasTols[1], 0.0);
  EXPECT_EQ(ctx->prob.ccFeasTols[2], 0.0);
}

TEST_F(CompCons, CountZeroAddsNothingButCreatesPartnerList) {
  define(3);
  // Null lists are accepted only because the count is zero; the table above refuses them with a
  // count of 1.
  EXPECT_EQ(VPR_addcompcons(ctx, 0, nullptr, nullptr), 0);
  EXPECT_EQ(ctx->prob.numCompCons, 0);
  EXPECT_EQ(partners(), (std::vector<int>{-1, -1, -1}));
  EXPECT_EQ(ctx->problemChanged, 1);
  EXPECT_EQ(out, "");
}

TEST_F(CompCons, StateGuards) {
  EXPECT_EQ(VPR_addcompcons(nullptr, 0, nullptr, nullptr), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(VPR_set_compcons(nullptr, 0, nullptr, nullptr), VPR_RC_CONTEXT_INVALID);
  int a[] = {0}, b[] = {1};
  // SetUp creates the context but defines no problem, which is the state this guard needs.
  EXPECT_EQ(VPR_addcompcons(ctx, 1, a, b), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(out, "ERROR: Cannot call VPR_addcompcons before VPR_init_problem.\n");
  define(2);
  // Set by hand to imitate a running solve; define has already cleared the previous message, so
  // the next comparison sees one text.
  ctx->isSolving = 1;
  EXPECT_EQ(VPR_addcompcons(ctx, 1, a, b), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(out, "ERROR: Cannot call VPR_addcompcons while solving.\n");
  ctx->isSolving = 0;
  out.clear();
  // After a fatal error both calls return the same code as the other guards but print nothing.
  ctx->fatalError = 1;
  EXPECT_EQ(VPR_addcompcons(ctx, 1, a, b), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(VPR_set_compcons(ctx, 1, a, b), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(out, "");
  ctx->fatalError = 0;
  EXPECT_EQ(ctx->prob.numCompCons, 0);
}

TEST_F(CompCons, SetCompconsOnlyOnce) {
  define(4);
  int a[] = {0}, b[] = {1};
  ASSERT_EQ(VPR_set_compcons(ctx, 1, a, b), 0);
  int c[] = {2}, d[] = {3};
  // Variables 2 and 3 are still unpaired, so the refusal can come only from the repeated call.
  EXPECT_EQ(VPR_set_compcons(ctx, 1, c, d), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(out, "ERROR: Can only call VPR_set_compcons once to set all complementarities.\n");
  EXPECT_EQ(ctx->prob.numCompCons, 1);
  // VPR_set_compcons refusing a bad list leaves it callable again.
  VPR_context *other = VPR_new_puts(capture, &out);
  ASSERT_EQ(VPR_init_problem(other, 2, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
                             nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
            0);
  int self[] = {1};
  // Passing one array as both lists pairs variable 1 with itself.
  EXPECT_EQ(VPR_set_compcons(other, 1, self, self), VPR_RC_CONSTRAINT_INDEX_INVALID);
  EXPECT_EQ(VPR_set_compcons(other, 1, a, b), 0);
  // TearDown frees only ctx, so the second context is released here.
  VPR_free(&other);
}

TEST_F(CompCons, OutOfMemoryLeavesPairsUntouched) {
  define(4);
  ASSERT_EQ(add({0}, {1}), 0);
  // The loop must stop at the first success, since adding (2, 3) again would be refused as a
  // repeat. If all three rounds failed, the count would stay 1 and the check after the loop would
  // fail.
  for (int k = 1; k <= 3; k++) {
    ctx->testAllocCountdown = k;
    const int rc = add({2}, {3});
    ctx->testAllocCountdown = 0;
    if (rc == 0) break;
    EXPECT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED);
    EXPECT_EQ(ctx->prob.numCompCons, 1);
    EXPECT_EQ(ctx->ps.solveState, 0);
  }
  EXPECT_EQ(ctx->prob.numCompCons, 2);
}

// Pair measures on the internal pairs, against values worked out by hand.
TEST_F(CompCons, PairMeasures) {
  define(4);
  ASSERT_EQ(add({0, 2}, {1, 3}), 0);
  TransformData &t = ctx->tr;
  // These stack arrays are only lent to the context and must be detached before TearDown frees it.
  int l1[] = {0, 2}, l2[] = {1, 3};
  t.numCompConsInternal = 2;
  t.ccList1Internal = l1;
  t.ccList2Internal = l2;
  t.nInternal = 4;
  const double x[] = {0.5, 2.0, 3.0, 1e-3};
  EXPECT_DOUBLE_EQ(mpecDotProduct(ctx, x), 1.0 + 3e-3);
  // The smaller value is 0.5 in pair 0 and 1e-3 in pair 1; the worse pair decides.
  EXPECT_DOUBLE_EQ(mpecFeasError(ctx, x), 0.5);
  const double feasible[] = {0.0, 2.0, 3.0, 0.0};
  EXPECT_EQ(mpecFeasError(ctx, feasible), 0.0);
  // Three rows, the last two are the pairs' multipliers.
  double lam[] = {7.0, 4.0, 1e3};
  EXPECT_DOUBLE_EQ(mpecCompError(ctx, 3, x, lam), 1.0);  // min(4*1, 1, 4) and min(3, 3e-3, 1e3)
  // Pair 0: x1 > x0, so mu cancels the gradient of x0: mu = -g0 / x1 = 3 / 2; g0 += 1.5*2,
  // g1 += 1.5*0.5. Pair 1: x2 > x3, mu = -g3 / x2 = 6/3 = 2 ... then g2 += 2*1e-3, g3 += 2*3.
  double g[] = {-3.0, 1.0, 0.25, -6.0};
  // Both lam and g are updated in place: the old pair multipliers 4 and 1e3 are overwritten, and
  // the result is the largest remaining gradient entry, 1.75 in g[1].
  EXPECT_DOUBLE_EQ(mpecDualFeas(ctx, 3, x, lam, g), 1.75);
  EXPECT_DOUBLE_EQ(lam[1], 1.5);
  EXPECT_DOUBLE_EQ(lam[2], 2.0);
  // Row 0 is an ordinary row, so its multiplier is left alone.
  EXPECT_DOUBLE_EQ(lam[0], 7.0);
  EXPECT_DOUBLE_EQ(g[0], 0.0);
  EXPECT_DOUBLE_EQ(g[1], 1.75);
  EXPECT_DOUBLE_EQ(g[2], 0.252);
  EXPECT_DOUBLE_EQ(g[3], 0.0);
  // A multiplier that would be negative is cut to 0 and adds nothing.
  double g2[] = {3.0, 0.0, 0.0, 0.0};
  double lam2[] = {0.0, 9.0, 0.0};
  // For pair 0 the formula gives -3 / 2 = -1.5, so the old 9 becomes 0 and the gradient entry
  // stays 3.
  mpecDualFeas(ctx, 3, x, lam2, g2);
  EXPECT_EQ(lam2[1], 0.0);
  EXPECT_EQ(g2[0], 3.0);
  t.ccList1Internal = t.ccList2Internal = nullptr;
  t.numCompConsInternal = 0;
  EXPECT_EQ(mpecDotProduct(ctx, x), 0.0);
}
