// The node tree: batch construction and recycling in the store, the full store, the active
// list, the three selection rules with pruning, and the dump.
#include <cfloat>
#include <cstdio>
#include <string>

#include "mip/mip_fixture.h"
#include "mip/node.h"
#include "mip/text_masks.h"
#include "mip/tree.h"

namespace {

struct TreeFixture : ::testing::Test {
  MipContext mc;
  TREErecord *tree = nullptr;
  void SetUp() override {
    SmallMip p;
    ASSERT_EQ(p.define(mc.ctx), 0);
    mc.take();
  }
  void TearDown() override { TREEdestruct(tree); }
  void build(int rule, int goal = VPR_OBJGOAL_MINIMIZE, FILE *debug = nullptr) {
    tree = TREEconstruct(mc.ctx, rule, debug ? 1 : 0, debug, goal, 0, 0, 0);
  }
  NODErecord *child(NODErecord *parent, double bound, bool add = true) {
    NODErecord *n = TREEgetNewNode(tree, parent);
    if (bound != DBL_MAX && bound != -DBL_MAX) NODEsetRelaxationBound(n, bound);
    if (add) TREEaddToActiveList(n, tree);
    return n;
  }
};


// The first request builds block 0 with records 0..99 and returns record 0; the next 99 come
// from that batch; the 101st builds 100..199. A record recycled in the last block is handed out
// again before anything new is built.
TEST_F(TreeFixture, RecordsAreBuiltInBatchesAndRecycledInTheLastBlock) {
  build(1);
  EXPECT_EQ(tree->numBlocks, 0);
  EXPECT_EQ(tree->numInLastBlock, -1);
  NODErecord *root = TREEgetRootNode(tree);
  EXPECT_EQ(NODEgetMemRefNum(root), -1);
  EXPECT_EQ(fetchNode(tree, -1), root);
  NODErecord *first = TREEgetNewNode(tree, root);
  EXPECT_EQ(NODEgetMemRefNum(first), 0);
  EXPECT_EQ(tree->numBlocks, 1);
  EXPECT_EQ(tree->numInLastBlock, 100);
  EXPECT_EQ(NODEgetParent(first), root);
  for (int k = 1; k < 100; k++) {
    NODErecord *n = TREEgetNewNode(tree, root);
    EXPECT_EQ(NODEgetMemRefNum(n), k);
    ASSERT_EQ(tree->numInLastBlock, 100);
  }
  NODErecord *n100 = TREEgetNewNode(tree, root);
  EXPECT_EQ(NODEgetMemRefNum(n100), 100);
  EXPECT_EQ(tree->numInLastBlock, 200);
  EXPECT_EQ(fetchNode(tree, 100), n100);

  NODErecord *n42 = fetchNode(tree, 42);
  NODEsetTreeStatus(NODE_STATUS_INFEASIBLE, n42);  // final status: recycled
  EXPECT_EQ(NODEisUnused(n42), 1);
  EXPECT_EQ(TREEgetNewNode(tree, root), n42);
  EXPECT_EQ(NODEisUnused(n42), 0);
  // The rest of the second batch (101..199) is used next.
  EXPECT_EQ(NODEgetMemRefNum(TREEgetNewNode(tree, root)), 101);
}

// Records freed in an earlier block are never reused.
TEST_F(TreeFixture, RecordsOfEarlierBlocksAreNotReused) {
  build(1);
  NODErecord *root = TREEgetRootNode(tree);
  for (int k = 0; k <= kTreeBlockSize; k++) TREEgetNewNode(tree, root);
  EXPECT_EQ(tree->numBlocks, 2);
  EXPECT_EQ(tree->numInLastBlock, 100);
  NODErecord *early = fetchNode(tree, 5);
  NODEsetTreeStatus(NODE_STATUS_INTEGER_FEASIBLE, early);
  EXPECT_EQ(NODEisUnused(early), 1);
  EXPECT_EQ(NODEgetMemRefNum(TREEgetNewNode(tree, root)), kTreeBlockSize + 1);
  EXPECT_EQ(NODEisUnused(early), 1);
}

// A full store ends through the error exit with -503 and the message naming the capacity.
TEST_F(TreeFixture, FullStoreLeavesWithOutOfMemory) {
  build(1);
  tree->maxBlocks = 2;
  NODErecord *root = TREEgetRootNode(tree);
  int rc = vpr_guard(mc.ctx, [&]() -> int {
    for (int k = 0; k < 2 * kTreeBlockSize; k++) TREEgetNewNode(tree, root);
    return 0;
  });
  EXPECT_EQ(rc, 0);
  mc.take();
  rc = vpr_guard(mc.ctx, [&]() -> int {
    TREEgetNewNode(tree, root);
    return 0;
  });
  EXPECT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED);
  EXPECT_EQ(mc.take(), "ERROR: Too many nodes created, maximum number is 20000.\n");
  EXPECT_EQ(kTreeMaxBlocks * (long long)kTreeBlockSize, 1000000000LL);
}

TEST_F(TreeFixture, ActiveListGrowsByAThousand) {
  build(1);
  NODErecord *root = TREEgetRootNode(tree);
  TREEaddToActiveList(root, tree);
  EXPECT_EQ(tree->activeAlloc, 1000);
  for (int k = 0; k < 1000; k++) child(root, 1.0);
  EXPECT_EQ(tree->activeAlloc, 2000);
  EXPECT_EQ(TREEgetNumberActiveNodes(tree), 1001);
  EXPECT_EQ(tree->activeList[0], -1);
  EXPECT_EQ(tree->activeList[1000], 999);
}

// Depth first pops the last entry; nodes that cannot beat the incumbent are dropped one by one
// (without status); an unset root bound never prunes. A child is judged by the weaker of its own
// bound and its parent's, by the parent's when it has none.
TEST_F(TreeFixture, DepthFirstPopsAndPrunes) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *dbg = open_memstream(&buf, &len);
  build(1, VPR_OBJGOAL_MINIMIZE, dbg);
  NODErecord *root = TREEgetRootNode(tree);
  TREEaddToActiveList(root, tree);
  EXPECT_EQ(TREEselectNode(nullptr, tree, -1e300), root);  // unset root bound is -DBL_MAX
  NODEsetRelaxationBound(root, 1.0);
  NODErecord *p = child(root, 5.0, false);
  NODErecord *a = child(root, 2.0);      // min(2, 1) = 1
  NODErecord *b = child(p, DBL_MAX);     // parent's 5
  NODErecord *c = child(root, DBL_MAX);  // parent's 1
  EXPECT_EQ(TREEselectNode(nullptr, tree, 3.0), c);
  EXPECT_EQ(TREEselectNode(nullptr, tree, 3.0), a);  // b (5) is dropped on the way
  EXPECT_EQ(TREEgetNumberActiveNodes(tree), 0);
  EXPECT_EQ(NODEgetTreeStatus(b), 0);
  EXPECT_EQ(NODEisUnused(b), 0);
  EXPECT_EQ(TREEselectNode(nullptr, tree, 3.0), nullptr);
  fflush(dbg);
  EXPECT_EQ(maskAddresses(std::string(buf, len), true),
            "Select is pruning node <addr>, relax bound =   5.0000000000000000e+00.\n");
  fclose(dbg);
  free(buf);
}

// Best bound takes the best effective bound; a tie goes to the later entry. With the incumbent
// equal to the best bound every node is pruned at once and the list is left as it was.
TEST_F(TreeFixture, BestBoundTiesAndPruning) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *dbg = open_memstream(&buf, &len);
  build(2, VPR_OBJGOAL_MINIMIZE, dbg);
  NODErecord *root = TREEgetRootNode(tree);
  NODEsetRelaxationBound(root, 0.5);
  NODErecord *p1 = child(root, 3.0, false);
  NODErecord *p2 = child(root, 1.0, false);
  NODErecord *p3 = child(root, 1.0, false);
  NODErecord *a = child(p1, DBL_MAX);  // 3
  NODErecord *b = child(p2, 5.0);      // min(5, 1) = 1
  NODErecord *c = child(p1, 2.0);      // 2
  NODErecord *d = child(p3, DBL_MAX);  // 1, ties with b
  EXPECT_EQ(TREEselectNode(nullptr, tree, DBL_MAX), d);
  EXPECT_EQ(TREEselectNode(nullptr, tree, DBL_MAX), b);
  ASSERT_EQ(tree->activeTop, 2);
  EXPECT_EQ(tree->activeList[0], NODEgetMemRefNum(a));
  EXPECT_EQ(tree->activeList[1], NODEgetMemRefNum(c));
  EXPECT_EQ(TREEselectNode(nullptr, tree, 2.0), nullptr);
  EXPECT_EQ(tree->activeTop, 2);
  EXPECT_EQ(TREEgetNumberActiveNodes(tree), 2);
  fflush(dbg);
  EXPECT_EQ(std::string(buf, len),
            "Select is pruning remaining nodes, best relax bound =   2.0000000000000000e+00.\n");
  fclose(dbg);
  free(buf);
}

TEST_F(TreeFixture, BestBoundWhenMaximizing) {
  build(2, VPR_OBJGOAL_MAXIMIZE);
  NODErecord *root = TREEgetRootNode(tree);
  NODEsetRelaxationBound(root, 10.0);
  NODErecord *p = child(root, 8.0, false);
  NODErecord *x = child(p, 4.0);     // max(4, 8) = 8
  NODErecord *y = child(p, 9.0);     // 9
  NODErecord *z = child(root, 7.0);  // max(7, 10) = 10
  EXPECT_EQ(TREEselectNode(nullptr, tree, -DBL_MAX), z);
  EXPECT_EQ(TREEselectNode(nullptr, tree, 5.0), y);
  EXPECT_EQ(TREEselectNode(nullptr, tree, 8.5), nullptr);  // 8 cannot beat 8.5
  EXPECT_EQ(TREEselectNode(nullptr, tree, 5.0), x);
}

// The combination takes best bound only after a node whose parent has both children open and
// branched; otherwise (first selection, recycled node) it goes depth first.
TEST_F(TreeFixture, CombinationRule) {
  build(3);
  NODErecord *root = TREEgetRootNode(tree);
  NODEsetRelaxationBound(root, 0.0);
  NODErecord *low = child(child(root, 1.0, false), DBL_MAX);
  NODErecord *high = child(child(root, 4.0, false), DBL_MAX);
  EXPECT_EQ(TREEselectNode(nullptr, tree, DBL_MAX), high);  // depth first
  TREEaddToActiveList(high, tree);
  NODErecord *p = TREEgetNewNode(tree, root);
  NODErecord *c1 = TREEgetNewNode(tree, p), *c2 = TREEgetNewNode(tree, p);
  NODEsetChild1(c1, p);
  NODEsetChild2(c2, p);
  NODEsetTreeStatus(NODE_STATUS_BRANCHED, c1);
  EXPECT_EQ(TREEselectNode(c1, tree, DBL_MAX), high);  // c2 not branched: depth first
  TREEaddToActiveList(high, tree);
  NODEsetTreeStatus(NODE_STATUS_BRANCHED, c2);
  EXPECT_EQ(TREEselectNode(c1, tree, DBL_MAX), low);  // best bound
  NODEsetTreeStatus(NODE_STATUS_INFEASIBLE, low);     // recycled: no parent
  EXPECT_EQ(TREEselectNode(low, tree, DBL_MAX), high);
  tree->selectRule = 7;
  TREEaddToActiveList(high, tree);
  EXPECT_EQ(TREEselectNode(nullptr, tree, DBL_MAX), nullptr);
}

TEST_F(TreeFixture, Dump) {
  build(2);
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  TREEdump(f, tree, "Empty");
  NODErecord *root = TREEgetRootNode(tree);
  for (int k = 0; k < 3; k++) child(root, 1.0);
  NODEsetTreeStatus(NODE_STATUS_INFEASIBLE, fetchNode(tree, 1));
  tree->objGoal = 1;
  TREEdump(f, tree, nullptr);
  fclose(f);
  EXPECT_EQ(std::string(buf, len),
            "--- BEGIN DUMP of MINLP tree -------------------------\n"
            "Empty\n"
            "  Select rule: BEST BOUND (2)\n"
            "  Objective: MINIMIZE.\n"
            "  Number of allocated nodes = 0 + root\n"
            "    Number allocated still in use = 0 + root\n"
            "  Number active nodes = 0\n"
            "  Depth-first active list:\n"
            "    Number slots allocated = 0\n"
            "    Next free slot         = 0\n"
            "---   END DUMP of MINLP tree -------------------------\n"
            "--- BEGIN DUMP of MINLP tree -------------------------\n"
            "  Select rule: BEST BOUND (2)\n"
            "  Objective: MAXIMIZE.\n"
            "  Number of allocated nodes = 100 + root\n"
            "    Number allocated still in use = 2 + root\n"
            "  Number active nodes = 3\n"
            "  Depth-first active list:\n"
            "    Number slots allocated = 1000\n"
            "    Next free slot         = 3\n"
            "---   END DUMP of MINLP tree -------------------------\n");
  free(buf);
}

}  // namespace
