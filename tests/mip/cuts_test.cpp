// Knapsack cover cuts: the rows derived from small knapsack constraints, their trace on standard
// output, the candidate rules and the stop on an unsatisfiable row.
#include <cfloat>

#include "mip/cuts.h"
#include "mip/mip_fixture.h"

namespace {

// Sparse row lo <= sum of coefs[t] * x[vars[t]] <= up. The two vectors run in parallel, and a
// missing side is given as -kInf or kInf.
struct Row {
  std::vector<int> vars;
  std::vector<double> coefs;
  double lo, up;
};

// A generated row, copied out of the cut store so that it outlives it. A missing lower side shows
// up here as -DBL_MAX, not as the -kInf used for input rows.
struct Cut {
  std::vector<int> vars;
  std::vector<double> coefs;
  double lo, up;
  // Comparison is exact and ordered: the same terms in another order make a different cut, so the
  // expected lists also pin the order in which items are stored. The coefficients and bounds
  // expected here are small integers or DBL_MAX, so no tolerance is needed.
  bool operator==(const Cut &o) const {
    return vars == o.vars && coefs == o.coefs && lo == o.lo && up == o.up;
  }
};

// GoogleTest picks this up to print readable cuts when a comparison fails. It has to stay in the
// namespace of Cut to be found.
std::ostream &operator<<(std::ostream &os, const Cut &c) {
  os << c.lo << " <= ";
  for (size_t t = 0; t < c.vars.size(); t++) os << " + " << c.coefs[t] << "*x" << c.vars[t];
  return os << " <= " << c.up;
}

// A linear problem over binaries (types may be changed per variable) with the given rows.
struct Knapsack {
  // Set types, bounds, rows and option first, then call run() once. The results are appended to
  // cuts without clearing, so each case builds a new Knapsack.
  std::vector<int> types;
  std::vector<double> lo, up;
  std::vector<Row> rows;
  // With 1 an equality row is not a candidate, with 2 it is; OtherVariablesAndCandidateRules
  // checks both.
  int option = 1;  // mip_knapsack
  MipContext mc;
  std::vector<Cut> cuts;
  // Starting at -1 lets an expected 0 prove that the generator really wrote the counter.
  int examined = -1, added = -1;
  std::string trace;

  explicit Knapsack(int n) : types(n, VPR_VARTYPE_BINARY), lo(n, 0.0), up(n, 1.0) {}

  // Returns void because ASSERT_EQ needs it. A failed assertion leaves only this method, and the
  // calling test goes on with examined and added still at -1.
  void run() {
    const int n = (int)types.size(), m = (int)rows.size();
    std::vector<int> cType(m, VPR_CONTYPE_LINEAR), cFn(m, 1), jv, jc;
    std::vector<double> cLo, cUp, jac;
    for (int i = 0; i < m; i++) {
      cLo.push_back(rows[i].lo);
      cUp.push_back(rows[i].up);
      for (size_t t = 0; t < rows[i].vars.size(); t++) {
        // The pattern (jv, jc) goes to the problem definition and the values (jac) go straight to
        // the generator, so the three must grow in step: entry k of each describes the same term.
        jv.push_back(rows[i].vars[t]);
        jc.push_back(i);
        jac.push_back(rows[i].coefs[t]);
      }
    }
    std::vector<double> x0(n, 0.0);
    for (int j = 0; j < n; j++) x0[j] = lo[j];
    ASSERT_EQ(VPR_mip_init_problem64(mc.ctx, n, VPR_OBJGOAL_MAXIMIZE, VPR_OBJTYPE_LINEAR, 1,
                                     types.data(), lo.data(), up.data(), m, cType.data(),
                                     cFn.data(), cLo.data(), cUp.data(), (long long)jv.size(),
                                     jv.data(), jc.data(), 0, nullptr, nullptr, x0.data(), nullptr),
              0);
    mc.ctx->opt.mip_knapsack = option;
    mc.take();
    MIPLCrecord *store = MIPLCconstruct(n, mc.ctx);
    // Capture surrounds only the generator call, so that trace holds its output and nothing
    // printed during setup.
    testing::internal::CaptureStdout();
    CUTSaddKnapsack(mc.ctx, jac.data(), 1, nullptr, store, &examined, &added);
    trace = testing::internal::GetCapturedStdout();
    for (int r = 0; r < store->numRows; r++) {
      Cut c{{}, {}, store->rowLo[r], store->rowUp[r]};
      // Entries are stored as triplets for all rows together. Scanning the whole list for each row
      // keeps the stored order of its terms, which Cut equality depends on.
      for (int64_t k = 0; k < store->numNnz; k++) {
        if (store->entryRow[k] != r) continue;
        c.vars.push_back(store->entryVar[k]);
        c.coefs.push_back(store->entryVal[k]);
      }
      cuts.push_back(c);
    }
    MIPLCdestruct(store);
  }
};

const double kInf = VPR_INFBOUND;

// Capacity 10: 3 + 5 = 8 fits but adding 7 gives 15, so at most two of the three items can be 1.
// Without the lightest item, 5 + 7 = 12 is still too much, so at most one of x1 and x2 can be.
TEST(KnapsackCuts, ThreeFiveSevenGivesExtendedAndDependentCover) {
  Knapsack k(3);
  k.rows = {{{0, 1, 2}, {3, 5, 7}, -kInf, 10}};
  k.run();
  EXPECT_EQ(k.examined, 1);
  EXPECT_EQ(k.added, 2);
  EXPECT_EQ(k.cuts, (std::vector<Cut>{{{0, 1, 2}, {1, 1, 1}, -DBL_MAX, 2},
                                      {{1, 2}, {1, 1}, -DBL_MAX, 1}}));
  EXPECT_EQ(k.trace,
            "CUTSaddKnapsack is considering 1 candidate constraints.\n"
            "  Knapsack candidate  -1.00000000e+20 <= c[  0] <=   1.00000000e+01:\n"
            "    + (  3.00000000e+00 * x[  0])\n"
            "    + (  5.00000000e+00 * x[  1])\n"
            "    + (  7.00000000e+00 * x[  2])\n"
            "  -- candidate transformed to:\n"
            "    + (  3.00000000e+00 * x[  0])  <Flipped=0>\n"
            "    + (  5.00000000e+00 * x[  1])  <Flipped=0>\n"
            "    + (  7.00000000e+00 * x[  2])  <Flipped=0>\n"
            "    <=   1.00000000e+01\n"
            "  -- Added an extended dependent set cover inequality.\n"
            "  -- Added another 1 dependent set covers.\n");
  EXPECT_EQ(k.mc.out, "");  // the trace never reaches the log
}

// Two items fill the capacity 8 and three weigh 12, so x0 + x1 + x2 <= 2 holds. Dividing the row
// by 4 gives the same inequality, so the cut would add nothing.
TEST(KnapsackCuts, EqualWeightsGiveNoUsefulCover) {
  Knapsack k(3);
  k.rows = {{{0, 1, 2}, {4, 4, 4}, -kInf, 8}};
  k.run();
  EXPECT_EQ(k.examined, 1);
  EXPECT_EQ(k.added, 0);
  EXPECT_TRUE(k.cuts.empty());
  EXPECT_EQ(k.trace,
            "CUTSaddKnapsack is considering 1 candidate constraints.\n"
            "  Knapsack candidate  -1.00000000e+20 <= c[  0] <=   8.00000000e+00:\n"
            "    + (  4.00000000e+00 * x[  0])\n"
            "    + (  4.00000000e+00 * x[  1])\n"
            "    + (  4.00000000e+00 * x[  2])\n"
            "  -- candidate transformed to:\n"
            "    + (  4.00000000e+00 * x[  0])  <Flipped=0>\n"
            "    + (  4.00000000e+00 * x[  1])  <Flipped=0>\n"
            "    + (  4.00000000e+00 * x[  2])  <Flipped=0>\n"
            "    <=   8.00000000e+00\n"
            "  -- No useful knapsack cuts exist.\n");
}

// Replacing x0 by 1 - z gives 2z + 3x1 + 3x2 <= 1 + 2 = 3. Any two items exceed 3, so z + x1 + x2
// <= 1, which in terms of x0 is -x0 + x1 + x2 <= 0. The cover x1 + x2 <= 1 has the same limit on
// fewer items and follows from the first, hence "another 0".
TEST(KnapsackCuts, NegativeWeightIsComplemented) {
  Knapsack k(3);
  k.rows = {{{0, 1, 2}, {-2, 3, 3}, -kInf, 1}};
  k.run();
  EXPECT_EQ(k.added, 1);
  EXPECT_EQ(k.cuts, (std::vector<Cut>{{{0, 1, 2}, {-1, 1, 1}, -DBL_MAX, 0}}));
  EXPECT_EQ(k.trace,
            "CUTSaddKnapsack is considering 1 candidate constraints.\n"
            "  Knapsack candidate  -1.00000000e+20 <= c[  0] <=   1.00000000e+00:\n"
            "    + ( -2.00000000e+00 * x[  0])\n"
            "    + (  3.00000000e+00 * x[  1])\n"
            "    + (  3.00000000e+00 * x[  2])\n"
            "  -- candidate transformed to:\n"
            "    + (  2.00000000e+00 * x[  0])  <Flipped=1>\n"
            "    + (  3.00000000e+00 * x[  1])  <Flipped=0>\n"
            "    + (  3.00000000e+00 * x[  2])  <Flipped=0>\n"
            "    <=   3.00000000e+00\n"
            "  -- Added an extended dependent set cover inequality.\n"
            "  -- Added another 0 dependent set covers.\n");
}

// Weight 6 exceeds capacity 5 on its own, so x0 is fixed by the row 0 <= x0 <= 0. The other two
// weigh 4 and fit, so no cover exists. The fixing row counts in added even though the trace
// reports no useful cuts. The transformed items are listed by increasing weight, which puts x0
// last.
TEST(KnapsackCuts, HeavyItemIsFixedAndTheRestFits) {
  Knapsack k(3);
  k.rows = {{{0, 1, 2}, {6, 2, 2}, -kInf, 5}};
  k.run();
  EXPECT_EQ(k.added, 1);
  EXPECT_EQ(k.cuts, (std::vector<Cut>{{{0}, {1}, 0, 0}}));
  EXPECT_EQ(k.trace,
            "CUTSaddKnapsack is considering 1 candidate constraints.\n"
            "  Knapsack candidate  -1.00000000e+20 <= c[  0] <=   5.00000000e+00:\n"
            "    + (  6.00000000e+00 * x[  0])\n"
            "    + (  2.00000000e+00 * x[  1])\n"
            "    + (  2.00000000e+00 * x[  2])\n"
            "  -- candidate transformed to:\n"
            "    + (  2.00000000e+00 * x[  1])  <Flipped=0>\n"
            "    + (  2.00000000e+00 * x[  2])  <Flipped=0>\n"
            "    + (  6.00000000e+00 * x[  0])  <Flipped=0>\n"
            "    <=   5.00000000e+00\n"
            "  -- No useful knapsack cuts exist.\n");
}

// A complemented item heavier than the capacity must stay in the knapsack: fixed at 1.
TEST(KnapsackCuts, HeavyComplementedItemIsFixedAtOne) {
  Knapsack k(3);
  k.rows = {{{0, 1, 2}, {-6, 1, 1}, -kInf, -5}};  // 6 (1 - x0) + x1 + x2 <= 1
  k.run();
  ASSERT_FALSE(k.cuts.empty());
  // Only the first cut is pinned; whatever follows from the remaining items is left open.
  EXPECT_EQ(k.cuts[0], (Cut{{0}, {1}, 1, 1}));
}

// Variables that are not free binaries move into the bounds; an unbounded one excludes the row.
TEST(KnapsackCuts, OtherVariablesAndCandidateRules) {
  {
    Knapsack k(3);  // x0 + x1 + y <= 1.5 with y in [0, 10]
    k.types[2] = VPR_VARTYPE_CONTINUOUS;
    k.up[2] = 10.0;
    k.rows = {{{0, 1, 2}, {1, 1, 1}, -kInf, 1.5}};
    k.run();
    EXPECT_EQ(k.examined, 1);
    // y takes up least room at its lower bound 0, so the capacity stays 1.5. Since 1 + 1 = 2
    // exceeds it, at most one binary can be 1.
    EXPECT_EQ(k.cuts, (std::vector<Cut>{{{0, 1}, {1, 1}, -DBL_MAX, 1}}));
  }
  {
    // Without a finite lower bound y could offset any weight, so no capacity can be derived for
    // the binaries.
    Knapsack k(3);  // the same with y free: never a candidate
    k.types[2] = VPR_VARTYPE_CONTINUOUS;
    k.lo[2] = -kInf;
    k.up[2] = kInf;
    k.rows = {{{0, 1, 2}, {1, 1, 1}, -kInf, 1.5}};
    k.run();
    EXPECT_EQ(k.examined, 0);
    EXPECT_EQ(k.added, 0);
    EXPECT_EQ(k.trace, "CUTSaddKnapsack is considering 0 candidate constraints.\n");
  }
  for (int option : {1, 2}) {
    Knapsack k(3);  // an equality row counts only with ineqs_eqs
    k.option = option;
    k.rows = {{{0, 1, 2}, {3, 5, 7}, 10, 10}};
    k.run();
    EXPECT_EQ(k.examined, option == 2 ? 1 : 0) << option;
  }
  for (double fixedAt : {0.0, 1.0}) {
    Knapsack k(3);  // a binary fixed by its bounds moves into the row bounds
    k.lo[0] = k.up[0] = fixedAt;
    k.rows = {{{0, 1, 2}, {3, 5, 7}, -kInf, 10}};
    k.run();
    // The capacity is 10 with x0 at 0 and 10 - 3 = 7 with x0 at 1. As 5 + 7 = 12 exceeds both, the
    // cut is the same, and only the capacity line in the trace tells the cases apart.
    EXPECT_EQ(k.cuts, (std::vector<Cut>{{{1, 2}, {1, 1}, -DBL_MAX, 1}})) << fixedAt;
    const std::string cap = fixedAt == 1.0 ? "    <=   7.00000000e+00\n" : "    <=   1.00000000e+01\n";
    EXPECT_NE(k.trace.find("    + (  5.00000000e+00 * x[  1])  <Flipped=0>\n" 
                           "    + (  7.00000000e+00 * x[  2])  <Flipped=0>\n" + cap),
              std::string::npos)
        << k.trace;
  }
}

// x0 + x1 >= 3 over binaries cannot hold: warning, and the later candidate is not examined.
TEST(KnapsackCuts, UnsatisfiableRowStopsTheGeneration) {
  Knapsack k(3);
  k.rows = {{{0, 1, 2}, {3, 5, 7}, -kInf, 10},
            {{0, 1}, {1, 1}, 3, kInf},
            {{1, 2}, {5, 7}, -kInf, 10}};
  k.run();
  // The count covers all three candidates, including the last, which is never reached. The two
  // cuts of the first row are kept.
  EXPECT_EQ(k.examined, 3);
  EXPECT_EQ(k.added, 2);
  EXPECT_EQ(k.cuts.size(), 2u);
  EXPECT_EQ(k.mc.out,
            "WARNING -- constraint 1 may be unsatisfiable, continuing.\n"
            "  Knapsack cut analysis detected infeasibility.\n");
  const size_t at = k.trace.find("c[  1]");
  ASSERT_NE(at, std::string::npos);
  // The row becomes -x0 - x1 <= -3, and complementing both variables raises the right side by 2 to
  // -1, below the least possible sum 0. Comparing through to the end of the trace also shows that
  // nothing is printed after it.
  EXPECT_EQ(k.trace.substr(k.trace.find("  -- candidate transformed to:", at)),
            "  -- candidate transformed to:\n"
            "    <=  -1.00000000e+00\n");
  EXPECT_EQ(k.trace.find("c[  2]"), std::string::npos);
}

TEST(KnapsackCuts, ShortRowAndLongerChainOfCovers) {
  {
    Knapsack k(2);  // one item left after dropping the zero weight
    k.rows = {{{0, 1}, {0, 3}, -kInf, 2}};
    k.run();
    // The remaining weight 3 exceeds the capacity 2, yet no fixing row is added: a row this short
    // is dropped before that.
    EXPECT_EQ(k.added, 0);
    EXPECT_NE(k.trace.find("  -- Candidate ignored, too short.\n"), std::string::npos);
  }
  {
    // Items 1, 2, 3, 4, 5 with capacity 8: the sum exceeds 8 at the fourth item (p = 3):
    // x0 + .. + x4 <= 3; from t = 1: 2 + 3 + 4 = 9 > 8 -> x1 + .. + x4 <= 2; from t = 2:
    // 3 + 4 = 7 fits with p = 2 -> nothing; t = 3: 4 + 5 = 9 > 8 -> x3 + x4 <= 1.
    Knapsack k(5);
    k.rows = {{{0, 1, 2, 3, 4}, {1, 2, 3, 4, 5}, -kInf, 8}};
    k.run();
    EXPECT_EQ(k.cuts, (std::vector<Cut>{{{0, 1, 2, 3, 4}, {1, 1, 1, 1, 1}, -DBL_MAX, 3},
                                        {{1, 2, 3, 4}, {1, 1, 1, 1}, -DBL_MAX, 2},
                                        {{3, 4}, {1, 1}, -DBL_MAX, 1}}));
    // This line counts only the covers after the first one, so three cuts are reported as "another
    // 2".
    EXPECT_NE(k.trace.find("  -- Added another 2 dependent set covers.\n"), std::string::npos);
  }
}

}  // namespace
