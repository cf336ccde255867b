// Static split of the MA57 assembly tree into independent subtrees: the parents rebuilt from the
// analysis, subtrees that are whole, disjoint and in postorder, and a share of the work that
// lets several threads take part on a wide tree.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "factor/ma57_factor.h"
#include "factor/ma57_factor_support.h"

using factor_tk::Pattern;

namespace {

// nBlocks blocks of h variables (tridiagonal) and one constraint row each, joined by `links`
// rows over variable l of every block (none: the blocks are separate components).
Pattern blockKkt(int nBlocks, int h, int links) {
  Pattern p;
  const int per = h + 1, nVar = nBlocks * per;
  p.n = nVar + links;
  for (int b = 0; b < nBlocks; b++) {
    const int v0 = 1 + b * per;
    for (int k = 0; k < h; k++) {
      p.add(v0 + k, v0 + k);
      if (k > 0) p.add(v0 + k, v0 + k - 1);
      p.add(v0 + h, v0 + k);
    }
  }
  for (int l = 0; l < links; l++)
    for (int b = 0; b < nBlocks; b++) p.add(nVar + 1 + l, 1 + b * per + l % h);
  return p;
}

// The ranges are whole subtrees of the tree in PARENT, disjoint and in increasing order.
void expectWholeSubtrees(const Ma57Subtrees &s) {
  const hslint nodes = static_cast<hslint>(s.parent.size()) - 1;
  hslint prev = 0;
  for (const auto &r : s.ranges) {
    ASSERT_GT(r.first, prev);
    ASSERT_LE(r.first, r.second);
    ASSERT_LE(r.second, nodes);
    prev = r.second;
    for (hslint t = 1; t <= nodes; t++) {
      const bool inside = t >= r.first && t <= r.second;
      const hslint p = s.parent[t];
      if (inside && t < r.second) {
        EXPECT_TRUE(p > t && p <= r.second) << "node " << t << " leaves its subtree";
      }
      if (!inside) {
        EXPECT_FALSE(p >= r.first && p < r.second) << "node " << t << " enters a subtree";
      }
    }
  }
}

TEST(Ma57SplitTree, SeparateBlocksGiveOneTreeEachAndSubtreesKeepToABlock) {
  const int nBlocks = 24, h = 5;
  const Pattern p = blockKkt(nBlocks, h, 0);
  ma57_test::FacRun r = ma57_test::analyse(p, std::vector<double>(p.irn.size(), 1.0));
  ASSERT_EQ(r.I(1), 0);
  const hslint n = r.n;
  for (int threads : {1, 2, 4, 6}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    const Ma57Subtrees s = ma57SplitTree(n, r.keep.data(), threads);
    hslint roots = 0;
    for (size_t t = 1; t < s.parent.size(); t++) roots += s.parent[t] == 0;
    EXPECT_EQ(roots, nBlocks);  // one tree per connected component
    expectWholeSubtrees(s);
    if (threads == 1) {
      EXPECT_TRUE(s.ranges.empty());
      continue;
    }
    EXPECT_GE(s.ranges.size(), static_cast<size_t>(threads));
    // Every subtree holds variables of one block only.
    const hslint *nodeOfVar = r.keep.data() + ma57KeepNodeOfVar(n) - 1;
    for (const auto &rg : s.ranges) {
      std::set<hslint> blocks;
      for (hslint v = 1; v <= n; v++)
        if (nodeOfVar[v - 1] >= rg.first && nodeOfVar[v - 1] <= rg.second) blocks.insert((v - 1) / (h + 1));
      EXPECT_EQ(blocks.size(), 1u) << "subtree " << rg.first << ".." << rg.second;
    }
  }
}

// Joined blocks and a 2-D grid: one tree; at several threads the subtrees are whole, at least
// one per thread, none holding more than half of the variables, and most variables lie in them.
TEST(Ma57SplitTree, WideTreesShareOutTheirVariables) {
  const std::vector<std::pair<const char *, Pattern>> cases = {{"joined blocks", blockKkt(60, 6, 3)},
                                                               {"2-D grid", factor_tk::grid2d(30, 30)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    ma57_test::FacRun r = ma57_test::analyse(c.second, std::vector<double>(c.second.irn.size(), 1.0));
    ASSERT_EQ(r.I(1), 0);
    const hslint n = r.n;
    const hslint *nodeOfVar = r.keep.data() + ma57KeepNodeOfVar(n) - 1;
    for (int threads : {2, 4}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads");
      const Ma57Subtrees s = ma57SplitTree(n, r.keep.data(), threads);
      hslint roots = 0;
      for (size_t t = 1; t < s.parent.size(); t++) roots += s.parent[t] == 0;
      EXPECT_EQ(roots, 1);
      expectWholeSubtrees(s);
      ASSERT_GE(s.ranges.size(), static_cast<size_t>(threads));
      hslint inRanges = 0;
      for (const auto &rg : s.ranges) {
        hslint vars = 0;
        for (hslint v = 1; v <= n; v++) vars += nodeOfVar[v - 1] >= rg.first && nodeOfVar[v - 1] <= rg.second;
        EXPECT_LE(2 * vars, n);
        inRanges += vars;
      }
      EXPECT_GT(2 * inRanges, n);
    }
  }
}

}  // namespace
