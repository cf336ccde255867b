// Node sub-problem builders on a small problem through both interfaces: each built sub-problem is
// solved and its optimum checked against the hand-derived one; the layout of the extra rows,
// branch rows and cut rows; the warm reload and its status transfer; the failure codes.
#include <cmath>

#include "mip/node_subproblem_fixture.h"

using namespace nodesub;

namespace {

struct BuilderCase : ::testing::TestWithParam<bool> {};

// Expected relaxation optima (hand-derived; row 1 is inactive at every one of them):
//  root: (1.3, 2.6, 0.3) projected on x0 + x1 + x2 = 3.5 -> each -0.7/3, f = 3 (0.7/3)^2.
//  x0 <= 1: x0 = 1, (x1, x2) = (2.6, 0.3) - 0.2 -> (2.4, 0.1), f = 0.09 + 0.04 + 0.04.
const double kRootF = 3.0 * (0.7 / 3.0) * (0.7 / 3.0);

TEST_P(BuilderCase, RelaxationAtTheRootAndBelowABranch) {
  Parent P(GetParam());
  Nodes t(P.ctx);
  NODErecord *root = t.make(nullptr);
  ASSERT_EQ(NODEinitAppRelaxation(P.ctx, nullptr, P.lo.data(), P.up.data(), root), 1);
  EXPECT_EQ(root->isNLP, 1);
  EXPECT_EQ(root->evalWrapper->isRoot, 1);
  EXPECT_EQ(root->evalWrapper->subN, 3);
  EXPECT_EQ(root->evalWrapper->subM, 2);
  EXPECT_EQ(root->subContext->isRootNode, 1);
  EXPECT_EQ(root->subContext->isModelApi, GetParam() ? 1 : 0);
  Solved s = solve(root, &P.counters);
  ASSERT_EQ(s.rc, 0);
  EXPECT_NEAR(s.obj, kRootF, 1e-6);
  EXPECT_NEAR(s.x[0], 1.3 - 0.7 / 3, 1e-5);
  EXPECT_NEAR(s.x[1], 2.6 - 0.7 / 3, 1e-5);
  EXPECT_NEAR(s.x[2], 0.3 - 0.7 / 3, 1e-5);
  EXPECT_NEAR(s.c[0], 3.5, 1e-6);
  if (!GetParam()) {
    EXPECT_GT(P.counters.fc, 0);  // the parent's routine did the evaluations
  }
  NODEsetRelaxationSol(s.x, root, s.obj);

  NODErecord *child = t.make(root);
  NODEsetBranchDec1V(child, P.ctx, 0, 1, P.lo.data(), P.up.data(), 0.0, 1.0, nullptr);
  ASSERT_EQ(NODEinitAppRelaxation(P.ctx, nullptr, P.lo.data(), P.up.data(), child), 1);
  EXPECT_EQ(child->evalWrapper->isRoot, 0);
  EXPECT_EQ(child->subContext->isRootNode, 0);
  // The parent node's solution is the start point.
  EXPECT_NEAR(child->subContext->prob.x[1], s.x[1], 1e-12);
  Solved c = solve(child, &P.counters);
  ASSERT_EQ(c.rc, 0);
  EXPECT_NEAR(c.obj, 0.17, 1e-6);
  EXPECT_NEAR(c.x[0], 1.0, 1e-6);
  EXPECT_NEAR(c.x[1], 2.4, 1e-5);
  EXPECT_NEAR(c.x[2], 0.1, 1e-5);
  // The working bounds themselves are not changed.
  EXPECT_EQ(P.up[0], 10.0);
}

// An assignment outside an integer variable's bounds (beyond them, beyond the 32-bit range, or no
// integer at all) builds no sub-problem.
TEST_P(BuilderCase, FixedValueOutsideTheBoundsBuildsNothing) {
  Parent P(GetParam());
  Nodes t(P.ctx);
  NODErecord *root = t.make(nullptr);
  for (const double bad : {11.0, -1.0, 3e9, std::nan("")}) {
    SCOPED_TRACE(bad);
    const double fixed[3] = {bad, 0, 0};
    EXPECT_EQ(NODEinitAppFixedInt(P.ctx, nullptr, P.lo.data(), P.up.data(), fixed, root),
              VPR_RC_VARIABLE_BOUNDS_INFEASIBLE);
    EXPECT_EQ(NODEinitFeasFixedInt(P.ctx, nullptr, P.lo.data(), P.up.data(), fixed, root),
              VPR_RC_VARIABLE_BOUNDS_INFEASIBLE);
    EXPECT_EQ(root->subContext, nullptr);
  }
}

TEST_P(BuilderCase, FixedIntegersAndStrongBranchingTrial) {
  Parent P(GetParam());
  Nodes t(P.ctx);
  NODErecord *root = t.make(nullptr);
  const double fixed[3] = {1, -7, 0};
  ASSERT_EQ(NODEinitAppFixedInt(P.ctx, nullptr, P.lo.data(), P.up.data(), fixed, root), 1);
  EXPECT_EQ(root->isFixedInt, 1);
  EXPECT_EQ(root->evalWrapper->isRoot, 0);
  Solved s = solve(root, &P.counters);
  ASSERT_EQ(s.rc, 0);
  // x1 <= 3.5 - 1 - 0: x1 = 2.5, f = 0.09 + 0.01 + 0.09.
  EXPECT_NEAR(s.obj, 0.19, 1e-6);
  EXPECT_NEAR(s.x[1], 2.5, 1e-5);
  EXPECT_NEAR(s.x[0], 1.0, 1e-9);
  EXPECT_NEAR(s.x[2], 0.0, 1e-9);

  NODErecord *trial = t.make(root);
  NODEsetBranchDec1V(trial, P.ctx, 0, 1, P.lo.data(), P.up.data(), 0.0, 1.0, nullptr);
  std::vector<double> lo = P.lo, up = P.up;
  ASSERT_EQ(NODEinitSBranch(P.ctx, nullptr, lo.data(), up.data(), trial), 1);
  EXPECT_EQ(trial->isSBranch, 1);
  EXPECT_EQ(up[0], 1.0);  // the caller's arrays are tightened in place
  Solved r = solve(trial, &P.counters);
  ASSERT_EQ(r.rc, 0);
  EXPECT_NEAR(r.obj, 0.17, 1e-6);
}

TEST_P(BuilderCase, FeasibilityPumpDistanceProblem) {
  Parent P(GetParam());
  Nodes t(P.ctx);
  NODErecord *node = t.make(nullptr);
  const double rounded[3] = {1.0, 2.0, 0.0};
  ASSERT_EQ(NODEinitFeasPump(P.ctx, nullptr, P.lo.data(), P.up.data(), rounded, node), 1);
  EvalWrapper *w = node->evalWrapper;
  EXPECT_EQ(w->isFeasPump, 1);
  EXPECT_EQ(w->subN, 3 + 4);  // two distances per integer or binary variable
  EXPECT_EQ(w->subM, 2 + 2);
  EXPECT_EQ(w->subNnzJ, 5 + 6);
  EXPECT_EQ(node->subContext->opt.ms_enable, 0);
  EXPECT_EQ(node->subContext->opt.honorbnds, 1);
  const ProblemData &sp = node->subContext->prob;
  // x2 is binary and rounded to its lower bound: free, with d1 in [0, 1] and d2 fixed at 0.
  EXPECT_LE(sp.xLoBnds[2], -1e20);
  EXPECT_GE(sp.xUpBnds[2], 1e20);
  EXPECT_EQ(sp.xUpBnds[5], 1.0);
  EXPECT_EQ(sp.xUpBnds[6], 0.0);
  // x0 is a general integer: it keeps its bounds, its distances are unbounded above.
  EXPECT_EQ(sp.xLoBnds[0], 0.0);
  EXPECT_EQ(sp.xUpBnds[0], 10.0);
  EXPECT_GE(sp.xUpBnds[3], 1e20);
  EXPECT_EQ(sp.cLoBnds[2], 1.0);
  EXPECT_EQ(sp.cUpBnds[3], 0.0);
  Solved s = solve(node, &P.counters);
  ASSERT_EQ(s.rc, 0);
  // The rounded point can be reached: every distance is 0.
  EXPECT_NEAR(s.obj, 0.0, 1e-6);
  EXPECT_NEAR(s.x[0], 1.0, 1e-5);
  EXPECT_NEAR(s.x[2], 0.0, 1e-5);
}

// Combined evaluations on the model-building path: the copy carries combined arrays of the
// parent's sizes, and the sub-problem has more Jacobian entries (the sanitizer build would show
// an array left at the copied size).
TEST(NodeBuilders, CombinedEvaluationsOfACopiedModelWithMoreEntries) {
  Parent P(true);
  VPR_context *c = P.ctx;
  c->opt.eval_fcga = 1;
  if (!c->ev.fcgaObjGrad) vpr_malloc_double(c, &c->ev.fcgaObjGrad, (uint64_t)c->prob.n);
  if (!c->ev.fcgaJac) vpr_malloc_double(c, &c->ev.fcgaJac, (uint64_t)c->prob.nnzJ);
  Nodes t(c);
  NODErecord *node = t.make(nullptr);
  const double rounded[3] = {1.0, 2.0, 0.0};
  ASSERT_EQ(NODEinitFeasPump(c, nullptr, P.lo.data(), P.up.data(), rounded, node), 1);
  EXPECT_EQ(node->subContext->opt.eval_fcga, 1);
  Solved s = solve(node, &P.counters);
  ASSERT_EQ(s.rc, 0);
  EXPECT_NEAR(s.obj, 0.0, 1e-6);
  EXPECT_EQ(node->subContext->prob.nnzJ, 11);
}

TEST_P(BuilderCase, FeasibilityProblemWithSlacks) {
  // x0 = 3 and x2 = 1 make the problem infeasible: row 0 (upper bound only) gets a slack with
  // -1, row 1 (lower bound only) one with +1; min s0 + s1 = (0.5 + x1) + max(0, 4 - x1^2),
  // smallest at x1 = 2: 2.5.
  Parent P(GetParam(), 1.6);
  Nodes t(P.ctx);
  NODErecord *node = t.make(nullptr);
  const double fixed[3] = {3, 0, 1};
  ASSERT_EQ(NODEinitFeasFixedInt(P.ctx, nullptr, P.lo.data(), P.up.data(), fixed, node), 1);
  EvalWrapper *w = node->evalWrapper;
  EXPECT_EQ(w->isNLPF, 1);
  EXPECT_EQ(w->subN, 5);
  EXPECT_EQ(w->subM, 2);
  EXPECT_EQ(w->subNnzJ, 7);
  Solved s = solve(node, &P.counters);
  ASSERT_EQ(s.rc, 0);
  EXPECT_NEAR(s.obj, 2.5, 1e-5);
  EXPECT_NEAR(s.x[1], 2.0, 1e-4);
  EXPECT_NEAR(node->subX[3], 2.5, 1e-4);
  EXPECT_NEAR(node->subX[4], 0.0, 1e-4);
}

// The same with the callback's derivatives by forward differences: on the model-building path
// the differences perturb only the variables the callback's entries name (its mask).
TEST_P(BuilderCase, FeasibilityProblemWithSlacksAndFiniteDifferences) {
  Parent P(GetParam(), 1.6, 2);
  Nodes t(P.ctx);
  NODErecord *node = t.make(nullptr);
  const double fixed[3] = {3, 0, 1};
  ASSERT_EQ(NODEinitFeasFixedInt(P.ctx, nullptr, P.lo.data(), P.up.data(), fixed, node), 1);
  Solved s = solve(node, &P.counters);
  ASSERT_EQ(s.rc, 0);
  EXPECT_NEAR(s.obj, 2.5, 1e-4);
  EXPECT_NEAR(s.x[1], 2.0, 1e-3);
}

TEST_P(BuilderCase, MpecProblem) {
  Parent P(GetParam());
  Nodes t(P.ctx);
  NODErecord *node = t.make(nullptr);
  ASSERT_EQ(NODEinitMPEC(P.ctx, nullptr, P.lo.data(), P.up.data(), node), 1);
  EvalWrapper *w = node->evalWrapper;
  const ProblemData &sp = node->subContext->prob;
  EXPECT_EQ(w->isMPEC, 1);
  EXPECT_EQ(w->subN, 4);  // one partner for the one binary variable
  EXPECT_EQ(w->subM, 3);
  EXPECT_EQ(sp.n, 4);
  EXPECT_EQ(sp.numCompCons, 1);
  EXPECT_EQ(sp.ccIndexList1[0], 2);
  EXPECT_EQ(sp.ccIndexList2[0], 3);
  EXPECT_EQ(sp.xLoBnds[3], 0.0);
  EXPECT_EQ(sp.xUpBnds[3], 1.0);
  EXPECT_EQ(sp.cLoBnds[2], 1.0);
  EXPECT_EQ(sp.cUpBnds[2], 1.0);
  const OptionValues &o = node->subContext->opt;
  EXPECT_EQ(o.bar_penaltycons, 1);
  EXPECT_EQ(o.ms_enable, 1);
  EXPECT_EQ(o.ms_maxsolves, 1);
  EXPECT_EQ(o.ms_terminate, 2);
  EXPECT_EQ(o.maxit, 1000);
  // Solved from the start x2 = 0.2 (the multistart the options ask for is not part of this
  // build, so one local solve): x2 = 0, s = 1, and (x0, x1) = (1.3, 2.6) - 0.2 on row 0:
  // f = 0.04 + 0.04 + 0.09.
  node->subContext->opt.ms_enable = 0;
  Solved s = solve(node, &P.counters);
  ASSERT_EQ(s.rc, 0);
  EXPECT_NEAR(s.obj, 0.17, 1e-6);
  EXPECT_NEAR(s.x[2], 0.0, 1e-6);
  EXPECT_NEAR(node->subX[3], 1.0, 1e-6);
  EXPECT_NEAR(s.x[0], 1.1, 1e-5);
}

TEST_P(BuilderCase, GubBranchRowsAndCutRowsFollowTheKindsRows) {
  // A GUB decision on row 0 with x2 in the zero set and x0 in the one set, and a cut x1 <= 2.
  // NLP nodes neutralise row 0 ([0, 0] with value 0) on the classic path; on the model path the
  // row keeps its bounds, which do not bind here. Optimum: x0 = 1, x2 = 0, x1 = 2:
  // f = 0.09 + 0.36 + 0.09.
  Parent P(GetParam());
  Nodes t(P.ctx);
  MIPLCrecord *cuts = MIPLCconstruct(3, P.ctx);
  const double cl[1] = {-VPR_INFBOUND}, cu[1] = {2.0};
  const int rows[1] = {0}, vars[1] = {1};
  const double vals[1] = {1.0};
  MIPLCaddConstraints(1, cl, cu, 1, rows, vars, vals, cuts);
  NODErecord *root = t.make(nullptr);
  NODErecord *child = t.make(root);
  const int zero[1] = {2}, one[1] = {0};
  NODEsetBranchDecGub(child, P.ctx, 0, 0, 1, zero, 1, one);
  ASSERT_EQ(NODEinitAppRelaxation(P.ctx, cuts, P.lo.data(), P.up.data(), child), 1);
  EvalWrapper *w = child->evalWrapper;
  EXPECT_EQ(w->subM, 2 + 2 + 1);
  EXPECT_EQ(w->subNnzJ, 5 + 2 + 1);
  EXPECT_EQ(w->numBranchRows, 2);
  EXPECT_EQ(w->numBranchNnz, 2);
  EXPECT_EQ(*w->cutCell, cuts);
  const ProblemData &sp = child->subContext->prob;
  EXPECT_EQ(sp.m, 5);
  EXPECT_EQ(sp.cLoBnds[2], 0.0);
  EXPECT_EQ(sp.cUpBnds[2], 0.0);
  EXPECT_EQ(sp.cLoBnds[3], 1.0);
  EXPECT_EQ(sp.cUpBnds[3], 1.0);
  EXPECT_EQ(sp.cUpBnds[4], 2.0);
  if (!GetParam()) {
    EXPECT_EQ(sp.cUpBnds[0], 0.0);
    // Branch and cut entries in order after the application's.
    EXPECT_EQ(sp.jacIndexCons[5], 2);
    EXPECT_EQ(sp.jacIndexVars[5], 2);
    EXPECT_EQ(sp.jacIndexCons[6], 3);
    EXPECT_EQ(sp.jacIndexVars[6], 0);
    EXPECT_EQ(sp.jacIndexCons[7], 4);
    EXPECT_EQ(sp.jacIndexVars[7], 1);
  }
  Solved s = solve(child, &P.counters);
  ASSERT_EQ(s.rc, 0);
  EXPECT_NEAR(s.obj, 0.54, 1e-6);
  EXPECT_NEAR(s.x[0], 1.0, 1e-6);
  EXPECT_NEAR(s.x[1], 2.0, 1e-6);
  EXPECT_NEAR(s.x[2], 0.0, 1e-6);
  MIPLCdestruct(cuts);
}

TEST_P(BuilderCase, MasterLinearProgramOfTheHybridMethod) {
  // min eta s.t. eta + x0 >= 1, eta - x0 >= -3: eta = -1 at x0 = 2.
  Parent P(GetParam());
  Nodes t(P.ctx);
  MIPLCrecord *master = MIPLCconstruct(4, P.ctx);
  const double ml[2] = {1.0, -3.0}, mu[2] = {DBL_MAX, DBL_MAX};
  const int rows[4] = {0, 0, 1, 1}, vars[4] = {3, 0, 3, 0};
  const double vals[4] = {1.0, 1.0, 1.0, -1.0};
  MIPLCaddConstraints(2, ml, mu, 4, rows, vars, vals, master);
  // The LP algorithm of the master: the interior-point method (the set-up of a model-building
  // parent chose the active-set method, which this build does not contain).
  ASSERT_EQ(VPR_set_int_param_by_name(P.ctx, "mip_lpalg", 1), 0);
  NODErecord *node = t.make(nullptr);
  ASSERT_EQ(NODEinitHQGRelaxation(P.ctx, master, nullptr, P.lo.data(), P.up.data(), node), 1);
  EvalWrapper *w = node->evalWrapper;
  EXPECT_EQ(node->isNLP, 0);
  EXPECT_EQ(w->subN, 4);
  EXPECT_EQ(w->subM, 2);
  EXPECT_EQ(w->subNnzH, 0);
  EXPECT_EQ(*w->masterCell, master);
  EXPECT_EQ(w->parent, nullptr);
  Solved s = solve(node, &P.counters);
  EXPECT_EQ(s.rc, 0);
  EXPECT_NEAR(s.obj, -1.0, 1e-6);
  EXPECT_NEAR(node->subX[0], 2.0, 1e-5);
  MIPLCdestruct(master);
}

TEST_P(BuilderCase, EmptyMasterIsRefusedBeforeAnythingIsMade) {
  Parent P(GetParam());
  Nodes t(P.ctx);
  MIPLCrecord *master = MIPLCconstruct(4, P.ctx);
  NODErecord *node = t.make(nullptr);
  EXPECT_EQ(NODEinitHQGRelaxation(P.ctx, master, nullptr, P.lo.data(), P.up.data(), node),
            VPR_RC_INTERNAL_FAILURE);
  EXPECT_EQ(node->subContext, nullptr);
  MIPLCdestruct(master);
}

INSTANTIATE_TEST_SUITE_P(BothInterfaces, BuilderCase, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                           return i.param ? "ModelBuilding" : "Classic";
                         });

// Slack entries of the feasibility problem by the row's bound kind (rows of range or equality
// kind get two slacks, -1 and +1), in the rows themselves, after the parent's entries.
TEST(NodeBuilders, FeasibilityProblemSlackEntriesByBoundKind) {
  for (int kind : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(kind);
    Parent P(false);
    P.ctx->prob.cBndType[0] = kind;
    Nodes t(P.ctx);
    NODErecord *node = t.make(nullptr);
    const double fixed[3] = {1, 0, 0};
    ASSERT_EQ(NODEinitFeasFixedInt(P.ctx, nullptr, P.lo.data(), P.up.data(), fixed, node), 1);
    const int two = kind >= 3 ? 1 : 0;
    const ProblemData &sp = node->subContext->prob;
    ASSERT_EQ(sp.n, 3 + 2 + two);
    ASSERT_EQ(sp.m, 2);
    ASSERT_EQ(sp.nnzJ, 5 + 2 + two);
    EXPECT_EQ(sp.objType, VPR_OBJTYPE_LINEAR);
    EXPECT_EQ(sp.jacIndexCons[5], 0);
    EXPECT_EQ(sp.jacIndexVars[5], 3);
    if (two) {
      EXPECT_EQ(sp.jacIndexCons[6], 0);
      EXPECT_EQ(sp.jacIndexVars[6], 4);
    }
    EXPECT_EQ(sp.jacIndexCons[6 + two], 1);
    EXPECT_EQ(sp.jacIndexVars[6 + two], 4 + two);
    for (int s = 3; s < sp.n; s++) {
      EXPECT_EQ(sp.xLoBnds[s], 0.0);
      EXPECT_GE(sp.xUpBnds[s], 1e20);
    }
    EXPECT_EQ(sp.xLoBnds[0], 1.0);  // integers fixed
    EXPECT_EQ(sp.xUpBnds[0], 1.0);
    // None of the parent's per-item settings: a plain definition.
    EXPECT_EQ(sp.numCompCons, 0);
  }
}

TEST(NodeBuilders, MpecWithoutBinariesAddsNothing) {
  Parent P(false);
  P.ctx->prob.xTypes[2] = 1;  // x2 a general integer now
  Nodes t(P.ctx);
  NODErecord *node = t.make(nullptr);
  ASSERT_EQ(NODEinitMPEC(P.ctx, nullptr, P.lo.data(), P.up.data(), node), 1);
  EXPECT_EQ(node->evalWrapper->subN, 3);
  EXPECT_EQ(node->evalWrapper->subM, 2);
  EXPECT_EQ(node->subContext->prob.numCompCons, 0);
}

TEST(NodeBuilders, FiniteDifferenceBoundsOnlyForForwardDifferencesOfAClassicParent) {
  for (int gradopt : {2, 3}) {
    SCOPED_TRACE(gradopt);
    Parent P(false, 1.5, gradopt);
    Nodes t(P.ctx);
    NODErecord *node = t.make(nullptr);
    const double rounded[3] = {1.0, 2.0, 1.0};
    ASSERT_EQ(NODEinitFeasPump(P.ctx, nullptr, P.lo.data(), P.up.data(), rounded, node), 1);
    const ProblemData &sp = node->subContext->prob;
    // x2 rounded to its upper bound is free in the sub-problem; perturbations keep to [0, 1].
    EXPECT_LE(sp.xLoBnds[2], -1e20);
    if (gradopt == 2) {
      EXPECT_EQ(sp.findiffLoBnds[2], 0.0);
      EXPECT_EQ(sp.findiffUpBnds[2], 1.0);
    } else {
      EXPECT_TRUE(sp.findiffLoBnds == nullptr || sp.findiffLoBnds[2] <= -1e20);
    }
  }
}

// A model-building parent whose callback uses differences (forward or central): the bounds the
// builder gives the finite differences are still in force after the sub-context's model set-up.
TEST(NodeBuilders, FiniteDifferenceBoundsOfAModelBuildingParentSurviveTheSetUp) {
  for (int gradopt : {2, 3}) {
    SCOPED_TRACE(gradopt);
    Parent P(true, 1.5, gradopt);
    Nodes t(P.ctx);
    NODErecord *node = t.make(nullptr);
    const double rounded[3] = {1.0, 2.0, 1.0};
    ASSERT_EQ(NODEinitFeasPump(P.ctx, nullptr, P.lo.data(), P.up.data(), rounded, node), 1);
    Solved s = solve(node, &P.counters);
    ASSERT_EQ(s.rc, 0);
    EXPECT_NEAR(s.obj, 0.0, 1e-6);
    const ProblemData &sp = node->subContext->prob;
    EXPECT_LE(sp.xLoBnds[2], -1e20);  // x2 is free in the distance problem
    EXPECT_EQ(sp.findiffLoBnds[2], 0.0);
    EXPECT_EQ(sp.findiffUpBnds[2], 1.0);
    EXPECT_EQ(sp.findiffUpBnds[6], 1.0);  // the distances keep their own bounds
  }
}

// The relaxation of a node whose sub-context is kept from the root (warm start): only bounds,
// start values and statuses change.
struct WarmReload : ::testing::Test {
  Parent P{false};
  Nodes t{P.ctx};
  NODErecord *root = nullptr, *child = nullptr;
  void SetUp() override {
    root = t.make(nullptr, 1);
    ASSERT_EQ(NODEinitAppRelaxation(P.ctx, nullptr, P.lo.data(), P.up.data(), root), 1);
    Solved s = solve(root, &P.counters);
    ASSERT_EQ(s.rc, 0) << P.out;
    NODEsetRelaxationSol(s.x, root, s.obj);
    for (int i = 0; i < 3; i++) root->relaxationVarStatus[i] = 10 + i;
    for (int j = 0; j < 2; j++) root->relaxationConStatus[j] = 20 + j;
    child = t.make(root, 1);
    NODEinitForWarmStart(root->subContext, root->evalWrapper, root->subX, root->subLambda,
                         root->subC, root->subObjGrad, root->subJac, root->subHess,
                         root->subHessVector, root->appClbkX, root->appClbkY, child);
  }
  void TearDown() override {
    // The child only borrowed the root's sub-context.
    child->subContext = nullptr;
    child->evalWrapper = nullptr;
    child->subX = child->subLambda = child->subC = child->subObjGrad = nullptr;
    child->subJac = child->subHess = child->subHessVector = nullptr;
    child->appClbkX = child->appClbkY = nullptr;
  }
};

TEST_F(WarmReload, ChangesBoundsAndStartAndTransfersTheParentNodesStatuses) {
  VPR_context *kept = root->subContext;
  NODEsetBranchDec1V(child, P.ctx, 0, 1, P.lo.data(), P.up.data(), 0.0, 1.0, nullptr);
  P.out.clear();
  ASSERT_EQ(NODEinitAppRelaxation(P.ctx, nullptr, P.lo.data(), P.up.data(), child), 1);
  EXPECT_EQ(child->subContext, kept);
  EXPECT_EQ(kept->warmStart, 2);
  EXPECT_EQ(kept->opt.algorithm, 3);
  EXPECT_EQ(kept->prob.xUpBnds[0], 1.0);
  EXPECT_EQ(VPR_getVarStatus(kept, 1), 11);
  EXPECT_EQ(VPR_getConStatus(kept, 1), 21);
  EXPECT_EQ(P.out, "");
}

TEST(WarmReloadModel, ChangesBoundsAndStartOfTheKeptModelBuildingSubContext) {
  Parent P(true);
  Nodes t(P.ctx);
  NODErecord *root = t.make(nullptr);
  ASSERT_EQ(NODEinitAppRelaxation(P.ctx, nullptr, P.lo.data(), P.up.data(), root), 1);
  Solved s = solve(root, &P.counters);
  ASSERT_EQ(s.rc, 0);
  NODEsetRelaxationSol(s.x, root, s.obj);
  NODErecord *child = t.make(root);
  NODEinitForWarmStart(root->subContext, root->evalWrapper, root->subX, root->subLambda,
                       root->subC, root->subObjGrad, root->subJac, root->subHess,
                       root->subHessVector, root->appClbkX, root->appClbkY, child);
  NODEsetBranchDec1V(child, P.ctx, 0, 1, P.lo.data(), P.up.data(), 0.0, 1.0, nullptr);
  VPR_context *kept = root->subContext;
  EXPECT_EQ(NODEinitAppRelaxation(P.ctx, nullptr, P.lo.data(), P.up.data(), child), 1);
  EXPECT_EQ(kept->warmStart, 2);
  EXPECT_EQ(kept->opt.algorithm, 3);
  EXPECT_EQ(kept->prob.xUpBnds[0], 1.0);
  EXPECT_NEAR(kept->prob.x[1], s.x[1], 1e-12);  // the parent node's solution starts it
  child->subContext = nullptr;
  child->evalWrapper = nullptr;
  child->subX = child->subLambda = child->subC = child->subObjGrad = nullptr;
  child->subJac = child->subHess = child->subHessVector = nullptr;
  child->appClbkX = child->appClbkY = nullptr;
}

TEST_F(WarmReload, CrossedBoundsEndWith205AlsoWhenStatusesAreTransferred) {
  NODEsetBranchDec1V(child, P.ctx, 0, 1, P.lo.data(), P.up.data(), 5.0, 4.0, nullptr);
  P.out.clear();
  EXPECT_EQ(NODEinitAppRelaxation(P.ctx, nullptr, P.lo.data(), P.up.data(), child), -205);
  EXPECT_NE(P.out.find("ERROR: NODEinitAppRelaxation: VPR_init_problem failed with status=-205.\n"),
            std::string::npos);
  // The fixed-integer builder turns the same status into -600.
  std::vector<double> up = P.up;
  up[1] = -1.0;
  const double fixed[3] = {1, 0, 0};
  EXPECT_EQ(NODEinitAppFixedInt(P.ctx, nullptr, P.lo.data(), up.data(), fixed, child),
            VPR_RC_INTERNAL_FAILURE);
}

}  // namespace

namespace {

// Every allocation of the parent failing in turn while a node's relaxation is built and solved:
// the failure ends the step with -503 through the parent's armed error exit, and the parent
// then builds and solves the node again. Then every allocation of the node's sub-context in
// turn during its solve: the sub-solve ends with -503 on its own. (Leaks show under the
// sanitizer build.)
struct AllocationFailures : ::testing::TestWithParam<bool> {};

TEST_P(AllocationFailures, DuringANodeSolve) {
  for (int target = 0; target < 2; target++) {
    bool completed = false;
    int failures = 0;
    for (int k = 1; k <= 4000 && !completed; k++) {
      SCOPED_TRACE(testing::Message() << (target ? "sub-context " : "parent ") << k);
      Parent P(GetParam());
      P.ctx->opt.outlev = 0;
      Nodes t(P.ctx);
      NODErecord *root = t.make(nullptr);
      int rc;
      if (target == 0) {
        vpr_test_fail_allocation(P.ctx, k);
        rc = vpr_guard(P.ctx, [&] {
          const int r = NODEinitAppRelaxation(P.ctx, nullptr, P.lo.data(), P.up.data(), root);
          return r != 1 ? r : solve(root, &P.counters).rc;
        });
        completed = P.ctx->testAllocCountdown > 0;
        vpr_test_fail_allocation(P.ctx, 0);
      } else {
        ASSERT_EQ(NODEinitAppRelaxation(P.ctx, nullptr, P.lo.data(), P.up.data(), root), 1);
        VPR_context *sub = root->subContext;
        vpr_test_fail_allocation(sub, k);
        rc = solve(root, &P.counters).rc;
        completed = sub->testAllocCountdown > 0;
        vpr_test_fail_allocation(sub, 0);
      }
      if (completed) {
        EXPECT_EQ(rc, 0);
        break;
      }
      ASSERT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED);
      failures++;
      // The parent is usable: the node is built and solved again.
      ASSERT_EQ(NODEinitAppRelaxation(P.ctx, nullptr, P.lo.data(), P.up.data(), root), 1);
      Solved s = solve(root, &P.counters);
      ASSERT_EQ(s.rc, 0);
      EXPECT_NEAR(s.obj, kRootF, 1e-6);
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(failures, 5);
  }
}

INSTANTIATE_TEST_SUITE_P(BothInterfaces, AllocationFailures, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                           return i.param ? "ModelBuilding" : "Classic";
                         });

}  // namespace
