// Node records on hand-built trees: life cycle, bounds along the path, GUB implications, branch
// rows, final statuses, bound propagation, relaxation results, the user node routine, the dump.
#include <cfloat>
#include <cmath>

#include "mip/mip_fixture.h"
#include "mip/text_masks.h"
#include "mip/minlp.h"
#include "mip/node.h"

namespace {

struct NodeFixture : ::testing::Test {
  MipContext mc;
  std::vector<NODErecord *> nodes;
  std::vector<double> xLo, xUp;

  void SetUp() override {
    SmallMip p;
    p.xType = {2, 2, 2, 2, 2, 1};
    p.x0.assign(6, 0.0);
    ASSERT_EQ(p.define(mc.ctx), 0);
    mc.take();
    xLo.assign(6, 0.0);
    xUp.assign(6, 1.0);
    xUp[5] = 10.0;
  }
  void TearDown() override {
    for (NODErecord *n : nodes) NODEdestruct(n, 1);
  }
  NODErecord *make(NODErecord *parent, int goal = VPR_OBJGOAL_MINIMIZE) {
    NODErecord *n = NODEconstruct(mc.ctx, parent ? (int)nodes.size() : -1, 0, nullptr, 0);
    nodes.push_back(n);
    NODEallocateForUse(n, parent, goal, 0);
    return n;
  }
};

TEST_F(NodeFixture, FreshNodeHasNoDecisionAndWorstValues) {
  NODErecord *root = make(nullptr);
  NODErecord *child = make(root);
  EXPECT_EQ(NODEisRoot(root), 1);
  EXPECT_EQ(NODEisRoot(child), 0);
  EXPECT_EQ(NODEgetTreeLevel(child), 1);
  EXPECT_EQ(NODEisUnused(child), 0);
  EXPECT_EQ(NODEgetRelaxationObj(root), DBL_MAX);
  EXPECT_EQ(NODEgetRelaxationBound(root), -DBL_MAX);
  EXPECT_EQ(NODEgetBranchDec1V(child), -1);
  EXPECT_EQ(NODEgetBranchLoBnd1V(child), -DBL_MAX);
  EXPECT_EQ(NODEgetBranchUpBnd1V(child), DBL_MAX);
  EXPECT_EQ(child->isNLP, -1);
  NODErecord *maxRoot = make(nullptr, VPR_OBJGOAL_MAXIMIZE);
  EXPECT_EQ(NODEgetRelaxationObj(maxRoot), -DBL_MAX);
  EXPECT_EQ(NODEgetRelaxationBound(maxRoot), DBL_MAX);
  NODEsetRelaxationBoundImpossible(maxRoot);
  EXPECT_EQ(NODEgetRelaxationBound(maxRoot), -DBL_MAX);
  double out[6] = {7, 7, 7, 7, 7, 7};
  EXPECT_EQ(NODEgetRelaxationSol(root, out), 0);
  EXPECT_EQ(out[0], 7);
}

// A node without a decision imposes nothing, whatever its lists hold; bounds never loosen along
// the path; a variable is fully branched only when one node sets both of its bounds equal.
TEST_F(NodeFixture, BoundsAlongThePath) {
  NODErecord *root = make(nullptr);
  NODErecord *a = make(root);
  NODErecord *b = make(a);
  NODErecord *c = make(b);
  addFixedVarToNode(root, mc.ctx, 0, 1.0);  // root has no decision: ignored
  EXPECT_EQ(getVarLoBndHere(root, 0), -DBL_MAX);
  EXPECT_EQ(getVarUpBndHere(root, 0), DBL_MAX);
  EXPECT_EQ(isVarInBranchDecHere(root, 0), 0);

  NODEsetBranchDec1V(a, mc.ctx, 5, 2, xLo.data(), xUp.data(), 3.0, DBL_MAX, nullptr);
  NODEsetBranchDec1V(b, mc.ctx, 5, 1, xLo.data(), xUp.data(), -DBL_MAX, 7.0, nullptr);
  NODEsetBranchDecSB(c);
  EXPECT_EQ(c->nBranchDecType, 3);
  NODEaddVarBound(c, mc.ctx, 5, 1, 2.0);   // below the ancestor's 3: no loosening
  NODEaddVarBound(c, mc.ctx, 5, 2, 6.0);   // tightens
  addFixedVarToNode(c, mc.ctx, 1, -1.0);   // below the root bound 0: the root bound stays
  EXPECT_EQ(NODEgetVarLoBnd(c, xLo.data(), 5), 3.0);
  EXPECT_EQ(NODEgetVarUpBnd(c, xUp.data(), 5), 6.0);
  EXPECT_EQ(NODEgetVarLoBnd(c, xLo.data(), 1), 0.0);
  EXPECT_EQ(NODEgetVarUpBnd(c, xUp.data(), 1), -1.0);
  EXPECT_EQ(NODEgetVarUpBnd(b, xUp.data(), 5), 7.0);
  EXPECT_EQ(NODEgetVarLoBnd(root, xLo.data(), 5), 0.0);

  // Lower 3 from a and upper 3 from another node do not make 5 fully branched.
  NODEaddVarBound(c, mc.ctx, 5, 2, 3.0);
  EXPECT_EQ(NODEisVarFullyBranched(c, 5), 0);
  EXPECT_EQ(NODEisVarFullyBranched(c, 1), 1);  // c's fixed entry sets both of its bounds
  NODEaddVarBound(c, mc.ctx, 5, 1, 3.0);
  EXPECT_EQ(NODEisVarFullyBranched(c, 5), 1);
  EXPECT_EQ(NODEisVarFullyBranched(b, 5), 0);

  std::vector<double> lo = xLo, up = xUp;
  modifyVarBoundsWithAncestors(c, 6, lo.data(), up.data());
  EXPECT_EQ(lo, (std::vector<double>{0, 0, 0, 0, 0, 3}));
  EXPECT_EQ(up, (std::vector<double>{1, -1, 1, 1, 1, 3}));
  EXPECT_EQ(NODEgetBranchDec1V(b), 5);
  EXPECT_EQ(NODEgetBranchDir1V(b), 1);
}

// The lists grow by 8 entries at a time and keep their contents.
TEST_F(NodeFixture, ListsGrowByEight) {
  NODErecord *root = make(nullptr);
  NODErecord *a = make(root);
  NODEsetBranchDecSB(a);
  for (int k = 0; k < 17; k++) NODEaddVarBound(a, mc.ctx, 5, 2, 10.0 - 0.5 * k);
  for (int k = 0; k < 9; k++) addFixedVarToNode(a, mc.ctx, k % 5, 1.0);
  EXPECT_EQ(a->varBoundsAlloc, 24);
  EXPECT_EQ(a->fixedVarsAlloc, 16);
  EXPECT_EQ(a->varBoundValue[16], 2.0);
  EXPECT_EQ(getVarUpBndHere(a, 5), 2.0);
}

struct GubStore {
  // GUB 0: equality over {0, 1, 2} (constraint 4); GUB 1: inequality over {2, 3, 4}
  // (constraint 7). Order: GUB 1 first, then GUB 0.
  int32_t type[2] = {0, 1}, con[2] = {4, 7}, num[2] = {3, 3}, order[2] = {1, 0};
  int32_t start[3] = {0, 3, 6}, vars[6] = {0, 1, 2, 2, 3, 4};
  GUBrecord g{2, type, con, num, order, start, vars};
};

std::vector<std::pair<int, double>> fixedList(const NODErecord *n) {
  std::vector<std::pair<int, double>> v;
  for (int k = 0; k < n->numFixedVars; k++) v.push_back({n->fixedVarIndex[k], n->fixedVarValue[k]});
  return v;
}

TEST(GubIterators, VisitMembersAndGubsInOrder) {
  GubStore s;
  int pos = -1;
  EXPECT_EQ(GUBiterNextGubWithVar(&s.g, 2, &pos), 1);
  EXPECT_EQ(GUBiterNextGubWithVar(&s.g, 2, &pos), 0);
  EXPECT_EQ(GUBiterNextGubWithVar(&s.g, 2, &pos), -1);
  EXPECT_EQ(pos, 2);
  pos = -1;
  EXPECT_EQ(GUBiterNextGubWithVar(&s.g, 0, &pos), 0);
  pos = -1;
  std::vector<int> members;
  for (int v = GUBiterNextVar(&s.g, 1, &pos); v >= 0; v = GUBiterNextVar(&s.g, 1, &pos))
    members.push_back(v);
  EXPECT_EQ(members, (std::vector<int>{2, 3, 4}));
  pos = -1;
  EXPECT_EQ(GUBiterNextGub(&s.g, &pos), 1);
  EXPECT_EQ(GUBiterNextGub(&s.g, &pos), 0);
  EXPECT_EQ(GUBiterNextGub(&s.g, &pos), -1);
  EXPECT_EQ(GUBisEquality(&s.g, 0), 1);
  EXPECT_EQ(GUBisEquality(&s.g, 1), 0);
}

// Fixing a member to 1 fixes the others to 0, except members in a zero set already, fully
// branched ones and those with a positive lower bound.
TEST_F(NodeFixture, FixingAGubMemberToOne) {
  GubStore s;
  NODErecord *root = make(nullptr);
  NODErecord *a = make(root);
  NODErecord *b = make(a);
  NODErecord *c = make(b);
  const int zero[1] = {4}, one[2] = {2, 3};
  NODEsetBranchDecGub(a, mc.ctx, 1, 7, 1, zero, 2, one);  // 4 in a zero set of GUB 1
  NODEsetBranchDec1V(b, mc.ctx, 1, 1, xLo.data(), xUp.data(), 0.0, 0.0, nullptr);  // 1 fixed
  xLo[3] = 0.5;                                                                    // 3 positive
  mc.ctx->opt.mip_implications = 1;
  NODEsetBranchDec1V(c, mc.ctx, 2, 2, xLo.data(), xUp.data(), 1.0, 1.0, &s.g);
  // GUB 1 first: 3 (positive lower bound) and 4 (zero set) are skipped; then GUB 0: 0 is fixed,
  // 1 is fully branched.
  EXPECT_EQ(fixedList(c), (std::vector<std::pair<int, double>>{{0, 0.0}}));
  EXPECT_EQ(NODEgetVarsGubSetMembership(c, 1, 4), 0);
  EXPECT_EQ(NODEgetVarsGubSetMembership(c, 1, 3), 1);
  EXPECT_EQ(NODEgetVarsGubSetMembership(c, 1, 0), -1);
  EXPECT_EQ(NODEgetVarsGubSetMembership(c, 0, 4), -1);

  // Without implications, or with lo different from up, nothing is added.
  NODErecord *d = make(b);
  mc.ctx->opt.mip_implications = 0;
  NODEsetBranchDec1V(d, mc.ctx, 2, 2, xLo.data(), xUp.data(), 1.0, 1.0, &s.g);
  EXPECT_EQ(d->numFixedVars, 0);
  NODErecord *e = make(b);
  mc.ctx->opt.mip_implications = 1;
  NODEsetBranchDec1V(e, mc.ctx, 2, 2, xLo.data(), xUp.data(), 1.0, 2.0, &s.g);
  EXPECT_EQ(e->numFixedVars, 0);
}

// Fixing a member of an equality GUB to 0 fixes the last remaining member of its class: to 1
// outside zero sets, to 0 inside one; two or more remaining members fix nothing.
TEST_F(NodeFixture, FixingAnEqualityGubMemberToZero) {
  GubStore s;
  mc.ctx->opt.mip_implications = 1;
  NODErecord *root = make(nullptr);
  NODErecord *two = make(root);
  NODEsetBranchDec1V(two, mc.ctx, 0, 1, xLo.data(), xUp.data(), 0.0, 0.0, &s.g);
  EXPECT_EQ(two->numFixedVars, 0);  // 1 and 2 remain

  NODErecord *a = make(root);
  NODEsetBranchDec1V(a, mc.ctx, 1, 1, xLo.data(), xUp.data(), 0.0, 0.0, nullptr);
  NODErecord *b = make(a);
  NODEsetBranchDec1V(b, mc.ctx, 0, 1, xLo.data(), xUp.data(), 0.0, 0.0, &s.g);
  EXPECT_EQ(fixedList(b), (std::vector<std::pair<int, double>>{{2, 1.0}}));
  // An upper bound below 1 on the last member keeps it free.
  NODErecord *b2 = make(a);
  xUp[2] = 0.5;
  NODEsetBranchDec1V(b2, mc.ctx, 0, 1, xLo.data(), xUp.data(), 0.0, 0.0, &s.g);
  EXPECT_EQ(b2->numFixedVars, 0);
  xUp[2] = 1.0;

  // In a zero set: the other zero-set member follows to 0.
  NODErecord *g = make(root);
  const int zero[2] = {0, 2}, one[1] = {1};
  NODEsetBranchDecGub(g, mc.ctx, 0, 4, 2, zero, 1, one);
  NODErecord *h = make(g);
  NODEsetBranchDec1V(h, mc.ctx, 0, 1, xLo.data(), xUp.data(), 0.0, 0.0, &s.g);
  EXPECT_EQ(fixedList(h), (std::vector<std::pair<int, double>>{{2, 0.0}}));
  // The inequality GUB 1 never takes part with lo 0.
  NODErecord *k = make(root);
  NODEsetBranchDec1V(k, mc.ctx, 4, 1, xLo.data(), xUp.data(), 0.0, 0.0, &s.g);
  EXPECT_EQ(k->numFixedVars, 0);
}

// Rows of GUB decisions: deeper decisions first, one zero row and one one row each; an NLP node
// neutralises the GUBs' own rows.
TEST_F(NodeFixture, BranchRowsOfGubDecisions) {
  NODErecord *root = make(nullptr);
  NODErecord *a = make(root);
  const int z1[2] = {0, 1}, o1[1] = {2};
  NODEsetBranchDecGub(a, mc.ctx, 0, 4, 2, z1, 1, o1);
  NODErecord *b = make(a);
  NODEsetBranchDec1V(b, mc.ctx, 5, 1, xLo.data(), xUp.data(), 0.0, 3.0, nullptr);
  NODErecord *c = make(b);
  const int z2[1] = {3}, o2[1] = {4};
  NODEsetBranchDecGub(c, mc.ctx, 1, 7, 1, z2, 1, o2);
  int rows = -1;
  int64_t nnz = -1;
  getSizeForBranchCons(c, &rows, &nnz);
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(nnz, 5);
  getSizeForBranchCons(b, &rows, &nnz);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(nnz, 3);

  std::vector<int> cType(12, -9), jc(8, -9), jv(8, -9);
  std::vector<double> cLo(12, -5), cUp(12, 5);
  c->isNLP = 1;
  appendBranchConstraints(c, 8, 2, cType.data(), cLo.data(), cUp.data(), jc.data(), jv.data());
  EXPECT_EQ(std::vector<int>(cType.begin() + 8, cType.end()), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(std::vector<double>(cLo.begin() + 8, cLo.end()), (std::vector<double>{0, 1, 0, 1}));
  EXPECT_EQ(std::vector<double>(cUp.begin() + 8, cUp.end()), (std::vector<double>{0, 1, 0, 1}));
  EXPECT_EQ(jc, (std::vector<int>{-9, -9, 8, 9, 10, 10, 11, -9}));
  EXPECT_EQ(jv, (std::vector<int>{-9, -9, 3, 4, 0, 1, 2, -9}));
  EXPECT_EQ(cLo[4], 0.0);
  EXPECT_EQ(cUp[4], 0.0);
  EXPECT_EQ(cLo[7], 0.0);
  EXPECT_EQ(cUp[7], 0.0);
  // Not an NLP node: the GUBs' own rows keep their bounds.
  std::fill(cLo.begin(), cLo.end(), -5.0);
  c->isNLP = 0;
  appendBranchConstraints(c, 8, 2, cType.data(), cLo.data(), cUp.data(), jc.data(), jv.data());
  EXPECT_EQ(cLo[4], -5.0);
}

// A finished child records its status and bound in the parent and is recycled (identity kept);
// the root records nothing and stays.
TEST_F(NodeFixture, FinalStatusesRecordAndRecycle) {
  NODErecord *root = make(nullptr);
  NODErecord *c1 = make(root);
  NODErecord *c2 = make(root);
  NODEsetChild1(c1, root);
  NODEsetChild2(c2, root);
  NODEsetBranchDec1V(c2, mc.ctx, 5, 2, xLo.data(), xUp.data(), 4.0, DBL_MAX, nullptr);
  NODEsetRelaxationBound(c2, 6.5);
  const int ref = NODEgetMemRefNum(c2);
  NODEsetTreeStatus(NODE_STATUS_BRANCHED, c1);
  EXPECT_EQ(NODEgetChild1(root), c1);
  NODEsetTreeStatus(NODE_STATUS_INFEASIBLE, c2);
  EXPECT_EQ(NODEgetChild2(root), nullptr);
  EXPECT_EQ(root->child2Status, NODE_STATUS_INFEASIBLE);
  EXPECT_EQ(root->child2Bound, 6.5);
  EXPECT_EQ(NODEisUnused(c2), 1);
  EXPECT_EQ(NODEgetMemRefNum(c2), ref);
  EXPECT_EQ(c2->nBranchDecType, 0);
  EXPECT_EQ(c2->ctx, mc.ctx);
  NODEsetTreeStatus(NODE_STATUS_INTEGER_FEASIBLE, root);
  EXPECT_EQ(NODEisUnused(root), 0);
  EXPECT_EQ(NODEgetTreeStatus(root), NODE_STATUS_INTEGER_FEASIBLE);
}

// Propagation raises (minimizing) each ancestor's bound to the smaller child bound while that
// strictly improves; an open child without a bound holds its parent where it is.
TEST_F(NodeFixture, BoundPropagationMinimizing) {
  NODErecord *root = make(nullptr);
  NODErecord *a = make(root);
  NODErecord *b = make(root);
  NODEsetChild1(a, root);
  NODEsetChild2(b, root);
  NODEsetRelaxationBound(root, 1.0);
  NODErecord *a1 = make(a);
  NODErecord *a2 = make(a);
  NODEsetChild1(a1, a);
  NODEsetChild2(a2, a);
  NODEsetRelaxationBound(a, 2.0);
  NODEsetRelaxationBound(a1, 5.0);
  NODEpropagateBoundUpTheTree(a1);  // a2 open without bound: nothing moves
  EXPECT_EQ(NODEgetRelaxationBound(a), 2.0);
  NODEsetRelaxationBound(a2, 4.0);
  NODEsetTreeStatus(NODE_STATUS_INTEGER_FEASIBLE, a2);  // recorded in a with bound 4
  NODEpropagateBoundUpTheTree(a1);
  EXPECT_EQ(NODEgetRelaxationBound(a), 4.0);
  EXPECT_EQ(NODEgetRelaxationBound(root), 1.0);  // b is open without a bound
  NODEsetRelaxationBound(b, 3.0);
  NODEpropagateBoundUpTheTree(b);
  EXPECT_EQ(NODEgetRelaxationBound(root), 3.0);
  // No strict improvement stops the walk.
  NODEsetRelaxationBound(a1, 1.0);
  NODEpropagateBoundUpTheTree(a1);
  EXPECT_EQ(NODEgetRelaxationBound(a), 4.0);
  EXPECT_EQ(NODEgetRelaxationBound(root), 3.0);
}

TEST_F(NodeFixture, BoundPropagationMaximizing) {
  NODErecord *root = make(nullptr, VPR_OBJGOAL_MAXIMIZE);
  NODErecord *a = make(root, VPR_OBJGOAL_MAXIMIZE);
  NODErecord *b = make(root, VPR_OBJGOAL_MAXIMIZE);
  NODEsetChild1(a, root);
  NODEsetChild2(b, root);
  NODEsetRelaxationBound(root, 10.0);
  NODEsetRelaxationBound(a, 7.0);
  NODEsetRelaxationBoundImpossible(b);  // infeasible: -DBL_MAX when maximizing
  NODEsetTreeStatus(NODE_STATUS_INFEASIBLE, b);
  NODEpropagateBoundUpTheTree(a);
  EXPECT_EQ(NODEgetRelaxationBound(root), 7.0);
  NODEsetRelaxationBound(a, 8.0);  // worse than 7 for the bound: no change
  NODEpropagateBoundUpTheTree(a);
  EXPECT_EQ(NODEgetRelaxationBound(root), 7.0);
}

TEST_F(NodeFixture, RelaxationSolutionAndHqgMarks) {
  NODErecord *root = make(nullptr);
  const double x[6] = {1, 0, 0, 1, 0, 2.5};
  NODEsetRelaxationSol(x, root, 4.25);
  EXPECT_EQ(root->numSolVars, 6);
  EXPECT_EQ(root->numSolCons, 1);
  double out[6];
  EXPECT_EQ(NODEgetRelaxationSol(root, out), 1);
  EXPECT_EQ(std::vector<double>(out, out + 6), std::vector<double>(x, x + 6));
  EXPECT_EQ(NODEgetRelaxationObj(root), 4.25);

  EXPECT_EQ(NODEisResolvingSameHQG(x, mc.ctx, root), 0);
  NODEsetIsResolvingHQG(x, mc.ctx, root);
  EXPECT_EQ(NODEisResolvingSameHQG(x, mc.ctx, root), 1);
  double y[6] = {1, 0, 0, 1, 0, 2.5};
  y[5] = 3.0;  // integer variable differs
  EXPECT_EQ(NODEisResolvingSameHQG(y, mc.ctx, root), 0);
  y[5] = NAN;
  EXPECT_EQ(NODEisResolvingSameHQG(y, mc.ctx, root), 0);

  MipContext empty;  // n = 0: a marked node matches
  NODErecord *e = NODEconstruct(empty.ctx, -1, 0, nullptr, 0);
  NODEallocateForUse(e, nullptr, 0, 0);
  EXPECT_EQ(NODEisResolvingSameHQG(x, empty.ctx, e), 0);
  NODEsetIsResolvingHQG(x, empty.ctx, e);
  EXPECT_EQ(NODEisResolvingSameHQG(x, empty.ctx, e), 1);
  NODEdestruct(e, 1);
}

int nodeRoutineCode = 0;
int nodeRoutineCalls = 0;
int nodeRoutine(const int req, const int n, const int, const int, const int, const double *const,
                const double *const, double *const, double *const, double *const grad,
                double *const, double *const, double *const, void *) {
  nodeRoutineCalls++;
  EXPECT_EQ(req, 10);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(grad, nullptr);
  return nodeRoutineCode;
}

TEST_F(NodeFixture, UserNodeRoutine) {
  NODErecord *root = make(nullptr);
  EXPECT_EQ(NODEcallback(mc.ctx, root, nullptr), 0);  // no routine
  ASSERT_EQ(VPR_set_mip_node_callback(mc.ctx, nodeRoutine), 0);
  struct Case {
    int code, rc;
    const char *text;
  } cases[] = {
      {3, 0, ""},
      {VPR_RC_USER_STOP, VPR_RC_USER_STOP, "\nEXIT: User routine for node_callback returned -504.\n"},
      {-7, VPR_RC_CALLBACK_FAILURE,
       "\nERROR: User routine for node_callback returned -7.\n"
       "       User's node operation apparently failed.\n"},
  };
  for (const auto &k : cases) {
    nodeRoutineCode = k.code;
    mc.ctx->ps.solveState = 0;
    mc.ctx->ps.returnCode = 0;
    EXPECT_EQ(NODEcallback(mc.ctx, root, nullptr), k.rc);
    EXPECT_EQ(mc.take(), k.text);
    EXPECT_EQ(mc.ctx->ps.returnCode, k.rc);
    EXPECT_EQ(mc.ctx->ps.solveState, k.rc ? SOLVE_STATE_FINISHED : 0);
  }
  EXPECT_EQ(nodeRoutineCalls, 3);
}

std::string readAll(FILE *f) {
  rewind(f);
  std::string text;
  char buf[512];
  while (fgets(buf, sizeof buf, f)) text += buf;
  return text;
}

TEST_F(NodeFixture, DumpOfABoundListNode) {
  NODErecord *root = make(nullptr);
  NODEsetRelaxationBound(root, 2.5);
  NODErecord *a = make(root);
  NODEsetBranchDecSB(a);
  NODEaddVarBound(a, mc.ctx, 5, 1, 3.0);
  NODEaddVarBound(a, mc.ctx, 4, 7, 1.0);  // unknown type: prints nothing, keeps its number
  NODEaddVarBound(a, mc.ctx, 5, 2, 4.0);
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  NODEdump(f, a, "after strong branching");
  const std::string text =
      maskAddresses(readAll(f), true);
  fclose(f);
  EXPECT_EQ(text,
            "--- BEGIN DUMP of MINLP node -------------------------\n"
            "after strong branching\n"
            "  Node address = <addr>.\n"
            "  Node is unused = 0.\n"
            "  Parent node address = <addr>.\n"
            "    Child 1 is NULL, status =  NONE (not defined yet)\n"
            "    Child 2 is NULL, status =  NONE (not defined yet)\n"
            "  Node status = NONE (not finished yet)\n"
            "  Node level = 1\n"
            "  Objective: MINIMIZE.\n"
            "  Is current subproblem NLP (vs HQG LP) = -1.\n"
            "  Relaxed subproblem solution not found yet.\n"
            "  No relaxation bound yet, parent bound =   2.5000000000000000e+00\n"
            "  *** Unknown value nBranchDecType = 3\n"
            "  Additional variable bounds: (allocated space for 8)\n"
            "           0.  xLoBnd[5] =    3.0\n"
            "           2.  xUpBnd[5] =    4.0\n"
            "---   END DUMP of MINLP node -------------------------\n");
}

TEST_F(NodeFixture, DumpOfAGubNodeAndARoot) {
  NODErecord *root = make(nullptr);
  NODErecord *a = make(root);
  NODEsetChild1(a, root);
  const int z[2] = {0, 1}, o[1] = {2};
  NODEsetBranchDecGub(a, mc.ctx, 0, 4, 2, z, 1, o);
  a->isNLP = 1;
  NODEsetRelaxationBound(a, 1.0);
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  NODEdump(f, a, nullptr);
  NODEsetTreeStatus(NODE_STATUS_BRANCHED, root);
  NODEdump(f, root, "");
  const std::string text =
      maskAddresses(readAll(f), false);
  fclose(f);
  EXPECT_NE(text.find("  Is current subproblem NLP (vs HQG LP) = 1.  NLP-F = 0.\n"
                      "  Relaxed subproblem solution not found yet.\n"
                      "  Relaxation bound =   1.0000000000000000e+00.\n"
                      "  Branching on GUB 0 (constraint 4)\n"
                      "    Vars that sum to zero:   0  1\n"
                      "    Vars that sum to one:    2\n"
                      "---   END DUMP"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("--- BEGIN DUMP of MINLP node -------------------------\n"
                      "  Node address = <addr>.\n"
                      "  Node is unused = 0.\n"
                      "  Parent node is NULL (must be root node).\n"
                      "    Child 1 address = <addr>.\n"
                      "    Child 2 is NULL, status =  NONE (not defined yet)\n"
                      "  Node status = BRANCHED\n"
                      "  Node level = 0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  No relaxation bound yet.\n  No branching decision defined.\n"),
            std::string::npos);
}

// Every allocation of a node's life, failed in turn, leaves through the armed error exit of the
// mixed-integer context with -503; the records built so far are released by their owner and
// nothing leaks (checked under ASan).
TEST_F(NodeFixture, AllocationFailuresLeaveThroughTheArmedContext) {
  int failures = 0;
  for (int k = 1; k <= 40; k++) {
    SCOPED_TRACE(k);
    NODErecord *root = nullptr;
    NODErecord *a = nullptr;
    vpr_test_fail_allocation(mc.ctx, k);
    const int rc = vpr_guard(mc.ctx, [&] {
      root = NODEconstruct(mc.ctx, -1, 0, nullptr, 0);
      NODEallocateForUse(root, nullptr, 0, 0);
      a = NODEconstruct(mc.ctx, 1, 0, nullptr, 0);
      NODEallocateForUse(a, root, 0, 0);
      const int z[2] = {0, 1}, o[1] = {2};
      NODEsetBranchDecGub(a, mc.ctx, 0, 4, 2, z, 1, o);
      for (int j = 0; j < 9; j++) NODEaddVarBound(a, mc.ctx, 5, 1, 1.0);
      const double x[6] = {0, 0, 0, 0, 0, 0};
      NODEsetRelaxationSol(x, a, 1.0);
      NODEsetIsResolvingHQG(x, mc.ctx, a);
      return 0;
    });
    vpr_test_fail_allocation(mc.ctx, 0);
    NODEdestruct(a, 1);
    NODEdestruct(root, 1);
    if (rc == 0) break;
    EXPECT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED);
    failures++;
  }
  EXPECT_GE(failures, 10);  // every allocation of the sequence was failed once
  EXPECT_LT(failures, 40);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Nested solve of a node on a hand-built classic sub-context: 2 application variables and 1
// application row, plus 1 extra variable and 1 extra row of the node problem.
//   min (x0-1)^2 + (x1-2)^2 + (x2-3)^2  s.t.  x0 + x1 <= 2,  x2 - x0 = 1
// has the solution (1, 1, 2), objective 2, multiplier magnitude 2 on both rows.
// ---------------------------------------------------------------------------------------------

namespace {

std::string subOutput;
void *seenUserParams = nullptr;

int subCapture(const char *text, void *) {
  subOutput += text;
  return 0;
}

int subCallback(const int req, const int, const int, const int, const int, const double *const x,
                const double *const, double *const obj, double *const c, double *const grad,
                double *const jac, double *const hess, double *const, void *user) {
  seenUserParams = static_cast<EvalWrapper *>(user)->userParams;
  if (req == VPR_EVALFC) {
    *obj = (x[0] - 1) * (x[0] - 1) + (x[1] - 2) * (x[1] - 2) + (x[2] - 3) * (x[2] - 3);
    c[0] = x[0] + x[1];
    c[1] = x[2] - x[0];
  } else if (req == VPR_EVALGA) {
    grad[0] = 2 * (x[0] - 1);
    grad[1] = 2 * (x[1] - 2);
    grad[2] = 2 * (x[2] - 3);
    jac[0] = 1, jac[1] = 1, jac[2] = 1, jac[3] = -1;
  } else if (req == VPR_EVALH) {
    hess[0] = hess[1] = hess[2] = 2;
  } else if (req == VPR_EVALH_NO_F) {
    hess[0] = hess[1] = hess[2] = 0;
  }
  return 0;
}

void attachSubContext(VPR_context *ctx, NODErecord *node) {
  VPR_context *sub = VPR_new_puts(subCapture, nullptr);
  const double lo[3] = {-VPR_INFBOUND, -VPR_INFBOUND, -VPR_INFBOUND};
  const double up[3] = {VPR_INFBOUND, VPR_INFBOUND, VPR_INFBOUND};
  const int cType[2] = {VPR_CONTYPE_LINEAR, VPR_CONTYPE_LINEAR};
  const double cLo[2] = {-VPR_INFBOUND, 1.0}, cUp[2] = {2.0, 1.0};
  const int jv[4] = {0, 1, 2, 0}, jc[4] = {0, 0, 1, 1}, hr[3] = {0, 1, 2}, hc[3] = {0, 1, 2};
  const double x0[3] = {0, 0, 0};
  ASSERT_EQ(VPR_init_problem(sub, 3, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_QUADRATIC, lo, up, 2, cType,
                             cLo, cUp, 4, jv, jc, 3, hr, hc, x0, nullptr),
            0);
  VPR_set_func_callback(sub, subCallback);
  VPR_set_grad_callback(sub, subCallback);
  VPR_set_hess_callback(sub, subCallback);
  node->subContext = sub;
  vpr_malloc_typed(ctx, &node->evalWrapper, 1);
  node->evalWrapper->n = 2;
  node->evalWrapper->m = 1;
  node->evalWrapper->subN = 3;
  node->evalWrapper->parent = ctx;
  vpr_malloc_double(ctx, &node->subX, 3);
  vpr_malloc_double(ctx, &node->subLambda, 5);
  vpr_malloc_double(ctx, &node->subC, 2);
  vpr_malloc_double(ctx, &node->subObjGrad, 3);
  vpr_malloc_double(ctx, &node->subJac, 4);
  vpr_malloc_double(ctx, &node->subHess, 3);
  vpr_malloc_double(ctx, &node->subHessVector, 3);
}

}  // namespace

TEST_F(NodeFixture, NestedSolveCopiesTheApplicationPart) {
  NODErecord *root = make(nullptr);
  attachSubContext(mc.ctx, root);
  root->isNLP = 1;
  subOutput.clear();
  double x[2] = {9, 9}, lambda[3] = {9, 9, 9}, obj = 9, c[1] = {9};
  int lpIters = -1;
  double af = -1, rf = -1, ao = -1, ro = -1;
  float evalTime = -1;
  int marker = 0;
  const int rc = NODEsolveRelaxation(root, x, lambda, 0, &obj, c, &marker, &lpIters, &af, &rf,
                                     &ao, &ro, &evalTime);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(seenUserParams, &marker);  // the parent's user pointer reaches the routines
  EXPECT_NEAR(x[0], 1.0, 1e-6);
  EXPECT_NEAR(x[1], 1.0, 1e-6);
  EXPECT_NEAR(obj, 2.0, 1e-6);
  EXPECT_NEAR(c[0], 2.0, 1e-6);
  EXPECT_NEAR(std::fabs(lambda[0]), 2.0, 1e-5);
  // The bound multipliers follow the sub-problem's two rows, not the application's one.
  EXPECT_NEAR(lambda[1], 0.0, 1e-6);
  EXPECT_NEAR(lambda[2], 0.0, 1e-6);
  EXPECT_NEAR(std::fabs(root->subLambda[1]), 2.0, 1e-5);
  EXPECT_EQ(lpIters, 0);
  EXPECT_LE(af, 1e-6);
  EXPECT_GE(evalTime, 0.0f);
  const std::string stars(79, '*');
  EXPECT_EQ(subOutput.substr(0, 81), "\n" + stars + "\n");
  const std::string closing = "Vorpex finished solve of root node relaxation\n" + stars + "\n\n";
  EXPECT_EQ(subOutput.substr(subOutput.size() - closing.size()), closing);
}

TEST_F(NodeFixture, NestedSolveOfAMasterLpCopiesNoMultipliers) {
  NODErecord *root = make(nullptr);
  NODErecord *child = make(root);
  attachSubContext(mc.ctx, child);
  child->isNLP = 0;
  subOutput.clear();
  double x[2] = {9, 9}, lambda[3] = {9, 9, 9}, obj = 9, c[1] = {9};
  int lpIters = -1;
  double af, rf, ao, ro;
  float evalTime;
  EXPECT_EQ(NODEsolveRelaxation(child, x, lambda, 0, &obj, c, nullptr, &lpIters, &af, &rf, &ao,
                                &ro, &evalTime),
            0);
  EXPECT_NEAR(x[0], 1.0, 1e-6);
  EXPECT_EQ(lambda[0], 9);
  EXPECT_EQ(c[0], 9);
  const std::string stars(79, '*');
  const std::string closing =
      stars + "\n**  Ended solve of a continuous subproblem\n" + stars + "\n\n";
  EXPECT_EQ(subOutput.substr(subOutput.size() - closing.size()), closing);
  EXPECT_NE(subOutput.substr(0, 2), "\n*");
  // Bookkeeping of the finished sub-solve.
  MINLPrecord rec{};
  rec.ctx = mc.ctx;
  mc.ctx->timers->wallTotal[TIMER_EVAL_ALL] = 1.0f;
  MINLPBupdateVorpexInfo(VPR_EVALGA, &rec, child, 5, 3.0, 0.5f);  // a request: nothing
  EXPECT_EQ(rec.lpIterTotal, 0);
  MINLPBupdateVorpexInfo(0, &rec, child, 5, 3.0, 0.5f);
  EXPECT_EQ(rec.lpIterTotal, 5);
  EXPECT_EQ(mc.ctx->timers->wallTotal[TIMER_EVAL_ALL], 1.5f);
  EXPECT_EQ(VPR_get_mip_lastnode_obj(mc.ctx), 3.0);
}
