// Solve-start check of complementarity pairs: raised lower bounds and unsatisfiable pairs.
#include <gtest/gtest.h>

#include <string>

#include "context/runtime.h"
#include "transform/complementarity.h"

namespace {

// Checks the pass over complementarity pairs that raises negative lower bounds to 0 and rejects a
// pair whose lower bounds are both above 0. The fixture writes pairs straight into the context's
// problem, bypassing the public calls and their index checks. Each test then passes its own bound
// array, which is changed in place, and expects 1 for consistent pairs or 0 for a rejected one.
int capture(const char *text, void *user) {
  static_cast<std::string *>(user)->append(text);
  return 0;
}

// A defined context of n free variables with the given pairs.
class Pairs : public testing::Test {
 protected:
  void SetUp() override { ctx = VPR_new_puts(capture, &out); }
  void TearDown() override { VPR_free(&ctx); }

  void define(int n, std::vector<std::pair<int, int>> pairs) {
    ASSERT_EQ(VPR_init_problem(ctx, n, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
                               nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              0);
    ProblemData &p = ctx->prob;
    // Only the two index lists are filled; partner marks are not set here.
    vpr_malloc_int(ctx, &p.ccIndexList1, pairs.size());
    vpr_malloc_int(ctx, &p.ccIndexList2, pairs.size());
    for (size_t k = 0; k < pairs.size(); k++) {
      p.ccIndexList1[k] = pairs[k].first;
      p.ccIndexList2[k] = pairs[k].second;
    }
    p.numCompCons = (int)pairs.size();
  }

  VPR_context *ctx = nullptr;
  std::string out;
};

}  // namespace

TEST_F(Pairs, NegativeLowerBoundsAreRaisedWithOneSummaryLine) {
  define(4, {{0, 1}, {3, 2}});
  double lo[] = {-3, 0, -1e20, 7};
  EXPECT_EQ(chkProbDefChanges(ctx, lo), 1);
  EXPECT_EQ(lo[0], 0.0);
  EXPECT_EQ(lo[1], 0.0);
  EXPECT_EQ(lo[2], 0.0);
  EXPECT_EQ(lo[3], 7.0);  // one positive bound in a pair is fine
  EXPECT_EQ(out, "Vorpex modified bounds for complementarity constraints.\n");
}

TEST_F(Pairs, BothBoundsStrictlyPositiveIsInfeasible) {
  // Pairs are taken in list order: (4, 3) is raised, then (1, 2) with bounds 1 and 2 ends the
  // check, so lo[0] keeps its -1.
  define(5, {{4, 3}, {1, 2}, {0, 3}});
  double lo[] = {-1, 1, 2, -5, -2};
  EXPECT_EQ(chkProbDefChanges(ctx, lo), 0);
  // The exact match also shows that no summary line is printed on failure, although bounds were
  // already raised.
  EXPECT_EQ(out,
            "ERROR: Infeasible problem specification.\n"
            "       Variables x[1] and x[2] are complementary but\n"
            "       constrained to be strictly positive.  At least one\n"
            "       of these variables must be 0 at the solution.\n");
  // Bounds of the pair before the rejected one stay raised; later pairs are not examined.
  EXPECT_EQ(lo[4], 0.0);
  EXPECT_EQ(lo[3], 0.0);
  EXPECT_EQ(lo[0], -1.0);
}

TEST_F(Pairs, NamesAreUsedWhenGiven) {
  define(2, {{0, 1}});
  char a[] = "flow", b[] = "slack";
  char *names[] = {a, b};
  ASSERT_EQ(VPR_set_names(ctx, nullptr, names, nullptr), 0);
  double lo[] = {1, 1};
  EXPECT_EQ(chkProbDefChanges(ctx, lo), 0);
  EXPECT_NE(out.find("       Variables flow and slack are complementary but\n"), std::string::npos);
}

TEST_F(Pairs, NoPairsIsConsistentAndSilent) {
  define(2, {});
  double lo[] = {-1, 3};
  EXPECT_EQ(chkProbDefChanges(ctx, lo), 1);
  // A negative bound is left alone when its variable belongs to no pair.
  EXPECT_EQ(lo[0], -1.0);
  EXPECT_EQ(out, "");
}
