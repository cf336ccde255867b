// GUB detection and dump, pseudo-costs, and the choice of the split with its children.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/branch.h"
#include "mip/gub.h"
#include "mip/minlp.h"
#include "mip/mip_fixture.h"
#include "mip/node.h"
#include "mip/tree.h"

namespace {

struct Row {
  double lo, up;
  std::vector<std::pair<int, double>> terms;
  double constant = 0.0;
  int type = VPR_CONTYPE_LINEAR;
};

// Defines a problem with the given variable types and rows (linear objective, bounds [0, 1] for
// binaries and [0, 10] otherwise) and returns the Jacobian values in pattern order.
std::vector<double> defineRows(VPR_context *ctx, const std::vector<int> &types,
                               const std::vector<Row> &rows) {
  const int n = (int)types.size(), m = (int)rows.size();
  std::vector<double> lo(n, 0.0), up(n), x0(n, 0.0), cLo, cUp, vals;
  for (int i = 0; i < n; i++) up[i] = types[i] == 2 ? 1.0 : 10.0;
  std::vector<int> cType, cFn, jv, jc;
  for (int r = 0; r < m; r++) {
    cType.push_back(rows[r].type);
    cFn.push_back(1);
    cLo.push_back(rows[r].lo);
    cUp.push_back(rows[r].up);
    for (auto &t : rows[r].terms) {
      jv.push_back(t.first);
      jc.push_back(r);
      vals.push_back(t.second);
    }
  }
  EXPECT_EQ(VPR_mip_init_problem64(ctx, n, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_LINEAR, 1,
                                   types.data(), lo.data(), up.data(), m, cType.data(), cFn.data(),
                                   cLo.data(), cUp.data(), (long long)jv.size(), jv.data(),
                                   jc.data(), 0, nullptr, nullptr, x0.data(), nullptr),
            0);
  for (int r = 0; r < m; r++) ctx->prob.cConstants[r] = rows[r].constant;
  return vals;
}

struct GubCase {
  const char *what;
  std::vector<int> types;
  Row row;
  int expectGubs;
  int expectType;  // 0 equality, 1 inequality
};

// Which linear rows are GUBs.
TEST(Gub, DetectionTable) {
  const double inf = VPR_INFBOUND;
  const std::vector<std::pair<int, double>> three = {{0, 1.0}, {1, 1.0}, {2, 1.0}};
  const std::vector<GubCase> cases = {
      {"x1+x2+x3 = 1", {2, 2, 2}, {1, 1, three}, 1, 0},
      {"x1+x2+x3 in [0,1]", {2, 2, 2}, {0, 1, three}, 1, 1},
      {"x1+x2+x3 <= 1", {2, 2, 2}, {-inf, 1, three}, 1, 1},
      {"x1+x2+5 in [6,6]", {2, 2}, {6, 6, {{0, 1.0}, {1, 1.0}}, 5.0}, 1, 0},
      {"-x1-x2 = -1", {2, 2}, {-1, -1, {{0, -1.0}, {1, -1.0}}}, 1, 0},
      {"-x1-x2 >= -1", {2, 2}, {-1, inf, {{0, -1.0}, {1, -1.0}}}, 1, 1},
      {"non-binary member", {2, 1, 2}, {1, 1, three}, 0, 0},
      {"coefficient 2", {2, 2, 2}, {1, 1, {{0, 1.0}, {1, 2.0}, {2, 1.0}}}, 0, 0},
      {"mixed signs", {2, 2, 2}, {1, 1, {{0, 1.0}, {1, -1.0}, {2, 1.0}}}, 0, 0},
      {"single member", {2}, {1, 1, {{0, 1.0}}}, 0, 0},
      {"x1+x2+x3 in [0.5,1]", {2, 2, 2}, {0.5, 1, three}, 0, 0},
      {"x1+x2+x3 = 2", {2, 2, 2}, {2, 2, three}, 0, 0},
      {"nonlinear row", {2, 2, 2}, {1, 1, three, 0.0, VPR_CONTYPE_GENERAL}, 0, 0},
  };
  for (const GubCase &c : cases) {
    SCOPED_TRACE(c.what);
    MipContext mc;
    const std::vector<double> jac = defineRows(mc.ctx, c.types, {c.row});
    GUBrecord *g = GUBconstruct(mc.ctx, jac.data());
    ASSERT_EQ(GUBgetNumberGubs(g), c.expectGubs);
    if (c.expectGubs == 1) {
      EXPECT_EQ(GUBisEquality(g, 0), c.expectType == 0 ? 1 : 0);
      EXPECT_EQ(GUBgetConNumber(g, 0), 0);
      EXPECT_EQ(g->gubNumVars[0], (int)c.row.terms.size());
    }
    GUBdestruct(g);
  }
}

// Members in Jacobian order, GUBs ordered by size with the exchange sort, iterators, dump.
TEST(Gub, MembersOrderAndDump) {
  MipContext mc;
  const std::vector<Row> rows = {
      {1, 1, {{0, 1.0}, {1, 1.0}}},                          // GUB 0: 2 members
      {-VPR_INFBOUND, 5, {{0, 3.0}, {1, 1.0}}},              // no GUB
      {0, 1, {{4, 1.0}, {2, 1.0}, {3, 1.0}}},                // GUB 1: 3 members
      {1, 1, {{5, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}}},      // GUB 2: 4 members
      {1, 1, {{0, 1.0}, {5, 1.0}, {1, 1.0}}},                // GUB 3: 3 members
  };
  const std::vector<double> jac = defineRows(mc.ctx, {2, 2, 2, 2, 2, 2}, rows);
  GUBrecord *g = GUBconstruct(mc.ctx, jac.data());
  ASSERT_EQ(GUBgetNumberGubs(g), 4);
  // Exchange sort: k=0 swaps with 1 (3>2) then with 2 (4>3): [2,0,1,3]; k=1 swaps with 2 then 3
  // stays (3 is not > 3): [2,1,0,3]; k=2 swaps with 3: [2,1,3,0].
  EXPECT_EQ(std::vector<int>(g->gubOrder, g->gubOrder + 4), (std::vector<int>{2, 1, 3, 0}));
  int pos = -1;
  std::vector<int> seen;
  for (int k = GUBiterNextGubWithVar(g, 5, &pos); k >= 0; k = GUBiterNextGubWithVar(g, 5, &pos))
    seen.push_back(k);
  EXPECT_EQ(seen, (std::vector<int>{2, 3}));
  pos = -1;
  seen.clear();
  for (int v = GUBiterNextVar(g, 1, &pos); v >= 0; v = GUBiterNextVar(g, 1, &pos)) seen.push_back(v);
  EXPECT_EQ(seen, (std::vector<int>{4, 2, 3}));
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  GUBdump(f, g, "GUBs in the application");
  fclose(f);
  EXPECT_EQ(std::string(buf, len),
            "--- BEGIN DUMP of MINLP GUB -------------------------\n"
            "GUBs in the application\n"
            "  Number of GUB constraints = 4\n"
            "  [ 0] (ordered as [ 2]) is constraint 0, EQ\n"
            "    num vars = 2, stored internally from 0 thru 1\n"
            "    [ 0] contains var    0\n"
            "    [ 1] contains var    1\n"
            "  [ 1] (ordered as [ 1]) is constraint 2, INEQ\n"
            "    num vars = 3, stored internally from 2 thru 4\n"
            "    [ 2] contains var    4\n"
            "    [ 3] contains var    2\n"
            "    [ 4] contains var    3\n"
            "  [ 2] (ordered as [ 3]) is constraint 3, EQ\n"
            "    num vars = 4, stored internally from 5 thru 8\n"
            "    [ 5] contains var    5\n"
            "    [ 6] contains var    2\n"
            "    [ 7] contains var    3\n"
            "    [ 8] contains var    4\n"
            "  [ 3] (ordered as [ 0]) is constraint 4, EQ\n"
            "    num vars = 3, stored internally from 9 thru 11\n"
            "    [ 9] contains var    0\n"
            "    [10] contains var    5\n"
            "    [11] contains var    1\n"
            "---   END DUMP of MINLP GUB -------------------------\n");
  free(buf);
  GUBdestruct(g);
}

// A hand-built driver record over a tree, for the branching code.
struct BranchFixture : ::testing::Test {
  MipContext mc;
  MINLPrecord minlp{};
  TREErecord *tree = nullptr;
  std::vector<double> lo, up;
  std::vector<double> jac;
  void setUp(const std::vector<int> &types, const std::vector<Row> &rows = {}) {
    jac = defineRows(mc.ctx, types, rows);
    mc.take();
    minlp.ctx = mc.ctx;
    lo.assign(types.size(), 0.0);
    up.assign(types.size(), 0.0);
    for (size_t i = 0; i < types.size(); i++) up[i] = types[i] == 2 ? 1.0 : 10.0;
    minlp.workLoBnds = lo.data();
    minlp.workUpBnds = up.data();
    tree = TREEconstruct(mc.ctx, 1, 0, nullptr, VPR_OBJGOAL_MINIMIZE, 0, 0, 0);
    minlp.tree = tree;
    minlp.gubs = GUBconstruct(mc.ctx, jac.data());
  }
  void TearDown() override {
    TREEdestruct(tree);
    GUBdestruct(minlp.gubs);
    PseudoCostsDestruct(minlp.pseudoCosts);
  }
  NODErecord *root() { return TREEgetRootNode(tree); }
  // The variable and its two children's bounds (down child, up child).
  struct Split {
    int var;
    double downLo, downUp, upLo, upUp;
  };
  Split branched(NODErecord *node, const std::vector<double> &x) {
    MINLPBmakeNewBranch(&minlp, x.data(), node);
    NODErecord *d = NODEgetChild1(node), *u = NODEgetChild2(node);
    if (!d || !u) return {-1, 0, 0, 0, 0};
    EXPECT_EQ(NODEgetBranchDir1V(d), 1);
    EXPECT_EQ(NODEgetBranchDir1V(u), 2);
    return {NODEgetBranchDec1V(d), NODEgetBranchLoBnd1V(d), NODEgetBranchUpBnd1V(d),
            NODEgetBranchLoBnd1V(u), NODEgetBranchUpBnd1V(u)};
  }
};

// Most fractional (rule 1): the largest distance to the nearer integer, lowest index on ties.
// With nothing fractional an integral candidate is chosen: inside its bounds the children are
// [lo, v] and [v + 1, up], at the upper bound [lo, v - 1] and [v, up]. Fully branched variables
// are skipped, and a variable whose effective bounds are equal gets no children.
TEST_F(BranchFixture, MostFractionalAndIntegralValues) {
  setUp({1, 0, 1, 1});
  mc.ctx->opt.mip_branchrule = 1;
  auto fresh = [&]() { return TREEgetNewNode(tree, root()); };
  Split s = branched(fresh(), {2.3, 5.5, 7.6, 1.4});
  EXPECT_EQ(s.var, 2);
  EXPECT_EQ(s.downLo, 0.0);
  EXPECT_EQ(s.downUp, 7.0);
  EXPECT_EQ(s.upLo, 8.0);
  EXPECT_EQ(s.upUp, 10.0);
  s = branched(fresh(), {3.0, 0.5, 10.0, 0.0});
  EXPECT_EQ(s.var, 0);
  EXPECT_EQ(s.downUp, 3.0);
  EXPECT_EQ(s.upLo, 4.0);
  s = branched(fresh(), {10.0, 0.5, 10.0, 0.0});
  EXPECT_EQ(s.var, 0);
  EXPECT_EQ(s.downUp, 9.0);
  EXPECT_EQ(s.upLo, 10.0);
  s = branched(fresh(), {0.0, 0.5, 10.0, 0.0});
  EXPECT_EQ(s.downUp, 0.0);
  EXPECT_EQ(s.upLo, 1.0);

  NODErecord *fixed = fresh();
  NODEsetBranchDec1V(fixed, mc.ctx, 0, 1, lo.data(), up.data(), 3.0, 3.0, minlp.gubs);
  s = branched(fixed, {3.0, 0.5, 7.5, 1.0});
  EXPECT_EQ(s.var, 2);

  // var 3 at 4 from one ancestor's lower bound and another's upper bound: not fully branched,
  // but its effective bounds are equal, so it gets no children.
  NODErecord *a = fresh();
  NODEsetBranchDec1V(a, mc.ctx, 3, 2, lo.data(), up.data(), 4.0, 10.0, minlp.gubs);
  NODErecord *b = TREEgetNewNode(tree, a);
  NODEsetBranchDec1V(b, mc.ctx, 3, 1, lo.data(), up.data(), 4.0, 4.0 + 0.0, minlp.gubs);
  b->branchLoBnd = -DBL_MAX;  // b imposes only the upper bound
  EXPECT_EQ(NODEisVarFullyBranched(b, 3), 0);
  branchAndCreate1VChildren(&minlp, 3, std::vector<double>{0, 0, 0, 4.0}.data(), b);
  EXPECT_EQ(NODEgetChild1(b), nullptr);
  EXPECT_EQ(NODEgetChild2(b), nullptr);
}

// mip_selectdir 0 adds the down child last (depth first explores it first), 1 the up child.
TEST_F(BranchFixture, SelectDirectionOrdersTheChildren) {
  setUp({1});
  for (int dir : {0, 1}) {
    SCOPED_TRACE(dir);
    mc.ctx->opt.mip_selectdir = dir;
    NODErecord *node = TREEgetNewNode(tree, root());
    branched(node, {2.5});
    NODErecord *last = fetchNode(tree, tree->activeList[tree->activeTop - 1]);
    EXPECT_EQ(last, dir == 0 ? NODEgetChild1(node) : NODEgetChild2(node));
    EXPECT_EQ(NODEgetTreeLevel(last), 2);
  }
}

// A fractional variable of priority 5 beats a more fractional one of priority 1; variables
// without a positive priority are left to the next rule.
TEST_F(BranchFixture, PrioritiesComeFirst) {
  setUp({1, 1, 1});
  mc.ctx->opt.mip_branchrule = 1;
  const int prio[3] = {1, 5, 0};
  ASSERT_EQ(VPR_mip_set_branching_priorities(mc.ctx, prio), 0);
  EXPECT_EQ(branched(TREEgetNewNode(tree, root()), {2.5, 3.1, 4.5}).var, 1);
  EXPECT_EQ(branched(TREEgetNewNode(tree, root()), {2.0, 3.0, 4.4}).var, 2);
}

// Pseudo-cost choice: the best score among values fractional beyond 0.0001 (not the integer
// tolerance); the scores come from the initial values |objective gradient|.
TEST_F(BranchFixture, PseudoCostChoice) {
  setUp({1, 1, 0, 1});
  mc.ctx->opt.mip_branchrule = 2;
  minlp.pseudoCosts = PseudoCostsConstruct(mc.ctx);
  const double grad[4] = {1.0, 4.0, 9.0, 1000.0};
  PseudoCostsInit(grad, minlp.pseudoCosts);
  // var 0 scores 2*0.5+0.5 = 1.5, var 1 2*2+2 = 6; var 3 is 0.00005 off an integer: fractional
  // for mip_integer_tol 1e-8 but not a pseudo-cost candidate.
  EXPECT_EQ(branched(TREEgetNewNode(tree, root()), {2.5, 3.5, 0.7, 2.00005}).var, 1);
  // Without pseudo-cost candidates the most fractional rule runs.
  EXPECT_EQ(branched(TREEgetNewNode(tree, root()), {2.0, 3.0, 0.7, 2.00005}).var, 3);
}

TEST(PseudoCosts, InitUpdateAverageAndScore) {
  MipContext mc;
  defineRows(mc.ctx, {1, 0, 2, 1}, {});
  PseudoCostsRecord *pc = PseudoCostsConstruct(mc.ctx);
  EXPECT_EQ(pc->averageCost, -1.0);
  const double grad[4] = {-3.0, 0.5, 7.0, 0.0};
  PseudoCostsInit(grad, pc);
  EXPECT_EQ(pc->downValue[0], 3.0);
  EXPECT_EQ(pc->upValue[0], 3.0);
  EXPECT_EQ(pc->downValue[1], -1.0);
  EXPECT_EQ(pc->upValue[2], 7.0);

  TREErecord *tree = TREEconstruct(mc.ctx, 1, 0, nullptr, VPR_OBJGOAL_MINIMIZE, 0, 0, 0);
  NODErecord *root = TREEgetRootNode(tree);
  const double lo[4] = {0, 0, 0, 0}, up[4] = {10, 10, 1, 10};
  vpr_malloc_double(mc.ctx, &root->relaxationSol, 4);
  root->relaxationSol[0] = 2.5;
  root->relaxationSol[3] = 6.2;
  root->hasRelaxationSol = 1;
  root->relaxationObj = 1.0;
  auto child = [&](int var, int dir, double l, double u, double obj) {
    NODErecord *c = TREEgetNewNode(tree, root);
    NODEsetBranchDec1V(c, mc.ctx, var, dir, lo, up, l, u, nullptr);
    c->relaxationObj = obj;
    return c;
  };
  // Down on var 0 to [0, 2]: |3 - 1| / (2.5 - 2) = 4.
  PseudoCostsUpdate(mc.ctx, child(0, 1, 0.0, 2.0, 3.0), pc);
  EXPECT_EQ(PseudoCostsGetCount(pc, 0, 1), 1);
  EXPECT_EQ(pc->downValue[0], 4.0);
  EXPECT_EQ(pc->averageCost, 4.0);
  EXPECT_EQ(pc->upValue[0], 4.0);    // no up observation: the average
  EXPECT_EQ(pc->downValue[3], 4.0);  // integer without observations: the average
  EXPECT_EQ(pc->downValue[1], -1.0);  // continuous: untouched
  // A second down observation without objective change: unit 0, mean 2.
  PseudoCostsUpdate(mc.ctx, child(0, 1, 0.0, 2.0, 1.0), pc);
  EXPECT_EQ(pc->downValue[0], 2.0);
  EXPECT_EQ(pc->averageCost, 2.0);
  EXPECT_EQ(pc->upValue[3], 2.0);
  // Up on var 3 from 6.2 to [7, inf): |1.4 - 1| / 0.8 = 0.5.
  PseudoCostsUpdate(mc.ctx, child(3, 2, 7.0, DBL_MAX, 1.4), pc);
  EXPECT_NEAR(pc->upValue[3], 0.5, 1e-12);
  EXPECT_NEAR(pc->averageCost, 1.25, 1e-12);
  // An up child whose lower bound is infinite teaches nothing.
  PseudoCostsUpdate(mc.ctx, child(0, 2, -DBL_MAX, 10.0, 9.0), pc);
  EXPECT_EQ(PseudoCostsGetCount(pc, 0, 2), 0);
  PseudoCostsUpdateSB(mc.ctx, 2, 2, pc, 3.0);
  EXPECT_EQ(PseudoCostsGetCount(pc, 2, 2), 1);
  PseudoCostsUpdateSB(mc.ctx, 2, 3, pc, 100.0);  // no such direction
  EXPECT_EQ(PseudoCostsGetCount(pc, 2, 1), 0);
  EXPECT_EQ(PseudoCostsGetCount(pc, 2, 2), 1);
  // Score: 2 * min(down, up) + max(down, up) with down = 0.75 * 2, up = 0.25 * 4.
  pc->downValue[0] = 2.0;
  pc->upValue[0] = 4.0;
  EXPECT_EQ(PseudoCostsGetScore(pc, 0, 0.25, 0.75), 3.5);
  TREEdestruct(tree);
  PseudoCostsDestruct(pc);
}

// The GUB rule: members split into the one set A (first fractional member) and B (second
// fractional member), the others balanced; the first child (zero B, one A) is child 2.
TEST_F(BranchFixture, GubRuleSplitsTheSet) {
  setUp({2, 2, 2, 2, 2}, {{1, 1, {{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}}}});
  mc.ctx->opt.mip_gub_branch = 1;
  NODErecord *node = TREEgetNewNode(tree, root());
  MINLPBmakeNewBranch(&minlp, std::vector<double>{0.3, 0.0, 0.2, 0.5, 0.0}.data(), node);
  NODErecord *c2 = NODEgetChild2(node), *c1 = NODEgetChild1(node);
  ASSERT_TRUE(c1 && c2);
  EXPECT_EQ(c2->nBranchDecType, 2);
  EXPECT_EQ(c2->gubNumber, 0);
  EXPECT_EQ(c2->gubConNumber, 0);
  EXPECT_EQ(std::vector<int>(c2->gubVarsZero, c2->gubVarsZero + c2->numGubVarsZero),
            (std::vector<int>{1, 2}));
  EXPECT_EQ(std::vector<int>(c2->gubVarsOne, c2->gubVarsOne + c2->numGubVarsOne),
            (std::vector<int>{0, 3, 4}));
  EXPECT_EQ(std::vector<int>(c1->gubVarsZero, c1->gubVarsZero + c1->numGubVarsZero),
            (std::vector<int>{0, 3, 4}));
  // The second child was added last.
  EXPECT_EQ(fetchNode(tree, tree->activeList[tree->activeTop - 1]), c1);
  // Below the second child, the members of its zero set no longer count: 2 remain, no GUB split.
  mc.ctx->opt.mip_branchrule = 1;
  Split s = branched(c1, {0.0, 0.4, 0.6, 0.0, 0.0});
  EXPECT_EQ(s.var, 1);
}

// Inequality GUBs, GUBs with one fractional member and GUBs of three members are passed to the
// variable rules.
TEST_F(BranchFixture, GubRuleSkips) {
  const std::vector<std::pair<int, double>> four = {{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}};
  struct Case {
    const char *what;
    Row row;
    std::vector<double> x;
  };
  for (const Case &c : std::vector<Case>{
           {"inequality", {0, 1, four}, {0.3, 0.3, 0.4, 0.0}},
           {"one fractional", {1, 1, four}, {0.5, 0.0, 0.0, 0.0}},
           {"three members", {1, 1, {{0, 1.0}, {1, 1.0}, {2, 1.0}}}, {0.3, 0.3, 0.4, 0.0}}}) {
    SCOPED_TRACE(c.what);
    MipContext local;
    std::swap(local.ctx, mc.ctx);
    setUp({2, 2, 2, 2}, {c.row});
    ASSERT_EQ(GUBgetNumberGubs(minlp.gubs), 1);
    mc.ctx->opt.mip_gub_branch = 1;
    mc.ctx->opt.mip_branchrule = 1;
    NODErecord *node = TREEgetNewNode(tree, root());
    MINLPBmakeNewBranch(&minlp, c.x.data(), node);
    ASSERT_TRUE(NODEgetChild1(node));
    EXPECT_EQ(NODEgetChild1(node)->nBranchDecType, 1);
    TREEdestruct(tree);
    tree = nullptr;
    GUBdestruct(minlp.gubs);
    minlp.gubs = nullptr;
    std::swap(local.ctx, mc.ctx);
  }
}

}  // namespace
