// The node sub-context: createNewVorpex's option adjustments on hand-built nodes (both
// interfaces), the node evaluation routines' rows on hand-built wrappers (slack rows, pump rows,
// complementarity rows, GUB branch rows, cut rows, the master LP), the Hessian of slack-objective
// nodes, the output routine, and scratch memory of worker threads.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "mip/node_subproblem_fixture.h"
#include "platform/platform.h"

using namespace nodesub;

namespace {

// ---------------------------------------------------------------------------------------------
// createNewVorpex
// ---------------------------------------------------------------------------------------------

struct OptionCase {
  // Becomes the suffix of the generated test name, so it has to be unique in the table and made of
  // letters and digits.
  const char *name;
  // True tests the parentless node itself; false puts the flags on a child made below it.
  bool root;
  int isNLP, isFixedInt, isFeasPump, isSBranch, isMPEC, isMILP;
  // Sizes handed to createNewVorpex. They also decide the crossover limit at the root: 2000 + 999
  // = 2999 gives 5, while 2000 + 1000 = 3000 leaves the parent's 2.
  int subN, subM;
  // In a strong-branching trial this limit moves to a different option depending on isMILP: 7
  // becomes simplex_maxit 7 with maxit 10 for a MILP, but maxit 7 with simplex_maxit 0 otherwise.
  // A limit of 0 turns into maxit 1, not into "no limit".
  int strongMaxit;  // parent's mip_strong_maxit
  // expected
  int restarts, crossit, simplexMaxit, maxit, presolve, algorithm, honorbnds, rootNode;
};

// Parent: restarts 3, act_lpdumpmps 1, bar_maxcrossit 2, maxit 500, presolve 1 (default),
// mip_rootalg 1, mip_nodealg 2, mip_lpalg 4, honorbnds 2 (default), multistart on (6 solves).
const OptionCase kOptionCases[] = {
    {"RootRelaxation", true, 1, 0, 0, 0, 0, 0, 3, 2, 7, 3, 5, 0, 500, 1, 1, 2, 1},
    {"RootFixedInteger", true, 1, 1, 0, 0, 0, 0, 3, 2, 7, 0, 5, 0, 500, 1, 1, 2, 1},
    {"Root2999", true, 1, 0, 0, 0, 0, 0, 2000, 999, 7, 3, 5, 0, 500, 1, 1, 2, 1},
    {"Root3000", true, 1, 0, 0, 0, 0, 0, 2000, 1000, 7, 3, 2, 0, 500, 1, 1, 2, 1},
    {"RootMasterLp", true, 0, 0, 0, 0, 0, 0, 4, 2, 7, 0, 5, 0, 500, 1, 4, 2, 1},
    {"NodeRelaxation", false, 1, 0, 0, 0, 0, 0, 3, 2, 7, 0, 2, 0, 500, 1, 2, 2, 0},
    {"NodeMasterLp", false, 0, 0, 0, 0, 0, 0, 4, 2, 7, 0, 2, 0, 500, 1, 4, 2, 0},
    {"NodeOfMilp", false, 1, 0, 0, 0, 0, 1, 3, 2, 7, 0, 5, 0, 500, 0, 2, 2, 0},
    {"PumpOfMilp", false, 1, 0, 1, 0, 0, 1, 7, 4, 7, 0, 5, 0, 500, 1, 2, 1, 0},
    {"Mpec", false, 1, 0, 0, 0, 1, 0, 4, 3, 7, 0, 2, 0, 1000, 1, 2, 2, 0},
    {"StrongTrialOfMilp", false, 1, 0, 0, 1, 0, 1, 3, 2, 7, 0, 5, 7, 10, 0, 2, 2, 0},
    {"StrongTrialOfNlp", false, 1, 0, 0, 1, 0, 0, 3, 2, 7, 0, 2, 0, 7, 1, 2, 2, 0},
    {"StrongTrialNoLimit", false, 1, 0, 0, 1, 0, 0, 3, 2, 0, 0, 2, 0, 1, 1, 2, 2, 0},
};

// Adds no state of its own; each table row builds a fresh parent inside the test body, once per
// interface.
struct CreateOptions : ::testing::TestWithParam<OptionCase> {};

// Sets recognisable values in the parent, marks the node with the row's flags, creates the
// sub-context and compares its options with the row. An option that is inherited, overridden or
// dropped therefore shows as a different number.
TEST_P(CreateOptions, AdjustsTheSubContextsOptions) {
  const OptionCase &k = GetParam();
  for (bool model : {false, true}) {
    SCOPED_TRACE(model ? "model-building" : "classic");
    Parent P(model);
    VPR_context *c = P.ctx;
    // The parent's values differ from most expected ones on purpose: restarts 3 survives only in
    // the plain root relaxations, and every other row expects 0.
    ASSERT_EQ(VPR_set_int_param(c, VPR_PARAM_RESTARTS, 3), 0);
    ASSERT_EQ(VPR_set_int_param(c, VPR_PARAM_ACT_LPDUMPMPS, 1), 0);
    ASSERT_EQ(VPR_set_int_param(c, VPR_PARAM_BAR_MAXCROSSIT, 2), 0);
    ASSERT_EQ(VPR_set_int_param(c, VPR_PARAM_MAXIT, 500), 0);
    // Three different algorithm numbers tell which option was picked: 1 for an NLP at the root, 2
    // for an NLP below it, 4 for a master LP at either place.
    ASSERT_EQ(VPR_set_int_param_by_name(c, "mip_rootalg", 1), 0);
    ASSERT_EQ(VPR_set_int_param_by_name(c, "mip_nodealg", 2), 0);
    ASSERT_EQ(VPR_set_int_param_by_name(c, "mip_lpalg", 4), 0);
    ASSERT_EQ(VPR_set_int_param_by_name(c, "mip_strong_maxit", k.strongMaxit), 0);
    ASSERT_EQ(VPR_set_int_param(c, VPR_PARAM_PRESOLVE, 1), 0);
    ASSERT_EQ(VPR_set_int_param_by_name(c, "ms_enable", 1), 0);
    ASSERT_EQ(VPR_set_int_param_by_name(c, "ms_maxsolves", 6), 0);
    Nodes t(c);
    NODErecord *root = t.make(nullptr, 0, nullptr, k.isMILP);
    NODErecord *node = k.root ? root : t.make(root, 0, nullptr, k.isMILP);
    // The flags have to be in place before createNewVorpex, which derives the options from them
    // and copies them into the wrapper.
    node->isNLP = k.isNLP;
    node->isFixedInt = k.isFixedInt;
    node->isFeasPump = k.isFeasPump;
    node->isSBranch = k.isSBranch;
    node->isMPEC = k.isMPEC;
    // Success is 1 here, unlike the parameter setters above, which return 0. The 5 and 3 are the
    // parent's Jacobian and Hessian entry counts, not the sub-problem's.
    ASSERT_EQ(createNewVorpex(c, k.subN, k.subM, 5, 3, k.root ? 1 : 0, node), 1);
    VPR_context *sub = node->subContext;
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->isMipNodeSub, 1);
    EXPECT_EQ(sub->isModelApi, model ? 1 : 0);
    const OptionValues &o = sub->opt;
    EXPECT_EQ(o.restarts, k.restarts);
    // The LP dump goes together with the restarts: the parent's 1 is kept in the rows that keep
    // restarts 3 and is cleared in the others.
    EXPECT_EQ(o.act_lpdumpmps, k.restarts ? 1 : 0);
    EXPECT_EQ(o.bar_maxcrossit, k.crossit);
    EXPECT_EQ(o.simplex_maxit, k.simplexMaxit);
    EXPECT_EQ(o.maxit, k.maxit);
    EXPECT_EQ(o.presolve, k.presolve);
    EXPECT_EQ(o.algorithm, k.algorithm);
    EXPECT_EQ(o.honorbnds, k.honorbnds);
    EXPECT_EQ(sub->isRootNode, k.rootNode);
    EXPECT_EQ(o.bar_refinement, 1);
    EXPECT_EQ(o.datacheck, 0);
    EXPECT_EQ(o.derivcheck, 0);
    // The complementarity node switches multistart on for itself but with a single solve, so the
    // parent's limit of 6 must not come through.
    if (k.isMPEC) {
      EXPECT_EQ(o.bar_penaltycons, 1);
      EXPECT_EQ(o.ms_enable, 1);
      EXPECT_EQ(o.ms_maxsolves, 1);
      EXPECT_EQ(o.ms_terminate, 2);
    } else {
      // The parent's multistart is not inherited: only the MPEC node runs one.
      EXPECT_EQ(o.ms_enable, 0);
    }
    // Wrapper: the node's flags, the parent's sizes, the arguments' sizes.
    const EvalWrapper *w = node->evalWrapper;
    // The wrapper holds two sets of sizes: n, m and nnzJ describe the parent's problem (3, 2, 5),
    // subN and subM the enlarged one. The evaluation routines need both to find where the extra
    // columns and rows begin.
    EXPECT_EQ(w->isNLP, k.isNLP);
    EXPECT_EQ(w->isFeasPump, k.isFeasPump);
    EXPECT_EQ(w->isMPEC, k.isMPEC);
    EXPECT_EQ(w->n, 3);
    EXPECT_EQ(w->m, 2);
    EXPECT_EQ(w->nnzJ, 5);
    EXPECT_EQ(w->subN, k.subN);
    EXPECT_EQ(w->subM, k.subM);
    // The wrapper reaches its node through a cell, a pointer to a pointer, so one more dereference
    // is needed than the name suggests.
    EXPECT_EQ(*w->nodeCell, node);
    EXPECT_EQ(w->isRoot, k.root ? 1 : 0);
    EXPECT_NE(node->subX, nullptr);
    EXPECT_NE(node->appClbkY, nullptr);
    // A model-building sub-context of an NLP node holds a copy of the parent's model.
    if (model) {
      // For a master LP the model-building sub-context is still empty at this point, hence 0
      // variables.
      EXPECT_EQ(sub->prob.n, k.isNLP ? 3 : 0);
    } else {
      EXPECT_EQ(sub->func_callback64, &minlpCallbackFC);
      EXPECT_EQ(sub->grad_callback64, &minlpCallbackGA);
      EXPECT_EQ(sub->hess_callback64, &minlpCallbackH);
    }
  }
}

// Runs the test once per table row and uses the row's name in place of an index, so a failure can
// be tied to its row directly.
INSTANTIATE_TEST_SUITE_P(Table, CreateOptions, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase> &i) { return i.param.name; });

struct OutputCase {
  // The parent's mip_outsub and mip_outlevel, and the isRoot argument of createNewVorpex.
  int outsub, outlevel, isRoot;
  int outlev, quietSetup;
};

// With mip_outsub 0 the sub-solve is silent unless the outlevel is 3 at the root. With 1 the
// parent's outlev 2 is kept, but the setup is quiet except in that same case. With 2 the outlev is
// kept and the setup is not quiet.
TEST(CreateNewVorpex, OutputSettingsByMipOutsub) {
  // Parent outlev 2.
  const OutputCase cases[] = {
      {0, 2, 1, 0, 1}, {0, 3, 1, 2, 0}, {0, 3, 0, 0, 1}, {2, 1, 0, 2, 0},
      {1, 3, 1, 2, 0}, {1, 2, 1, 2, 1}, {1, 3, 0, 2, 1},
  };
  for (const OutputCase &k : cases) {
    SCOPED_TRACE(testing::Message() << k.outsub << " " << k.outlevel << " " << k.isRoot);
    Parent P(false);
    ASSERT_EQ(VPR_set_int_param_by_name(P.ctx, "mip_outsub", k.outsub), 0);
    ASSERT_EQ(VPR_set_int_param_by_name(P.ctx, "mip_outlevel", k.outlevel), 0);
    ASSERT_EQ(VPR_set_int_param(P.ctx, VPR_PARAM_DEBUG, 1), 0);
    Nodes t(P.ctx);
    // The node has no parent in any case; only the isRoot argument varies, so the third and the
    // last two columns' results come from that argument and not from the tree position.
    NODErecord *node = t.make(nullptr);
    node->isNLP = 1;
    ASSERT_EQ(createNewVorpex(P.ctx, 3, 2, 5, 3, k.isRoot, node), 1);
    EXPECT_EQ(node->subContext->opt.outlev, k.outlev);
    EXPECT_EQ(node->subContext->quietSetup, k.quietSetup);
    EXPECT_EQ(node->subContext->opt.debug, k.outsub == 0 ? 0 : 1);
    EXPECT_EQ(node->evalWrapper->mipOutlevel, k.outlevel);
  }
}

TEST(CreateNewVorpex, TimeLimitsAreWhatIsLeftOfTheMixedIntegerLimits) {
  Parent P(false);
  P.ctx->opt.mip_maxtimecpu = 1000.0;
  // The limit is 0.1 ms and the sleep below takes at least 2 ms, so the remainder is negative. It
  // must reach the sub-context as it is, not be replaced by a default.
  P.ctx->opt.mip_maxtimereal = 1e-4;
  // A decoy: if the sub-context inherited the ordinary limit instead of the mixed-integer one, 50
  // would show up below.
  P.ctx->opt.maxtime_real = 50.0;
  usleep(2000);  // the real-time limit is used up
  Nodes t(P.ctx);
  NODErecord *node = t.make(nullptr);
  node->isNLP = 1;
  ASSERT_EQ(createNewVorpex(P.ctx, 3, 2, 5, 3, 0, node), 1);
  const OptionValues &o = node->subContext->opt;
  EXPECT_LE(o.maxtime_real, 0.0);
  EXPECT_LE(o.ms_maxtime_real, 0.0);
  EXPECT_LE(o.maxtimecpu, 1000.0);
  // The test allows up to 10 s of processor time already used, since the exact remainder depends
  // on the machine.
  EXPECT_GT(o.maxtimecpu, 990.0);
  EXPECT_EQ(o.ms_maxtime_cpu, o.maxtimecpu);
}

TEST(CreateNewVorpex, BannerReachesTheDebugFile) {
  Parent P(false);
  ASSERT_EQ(VPR_set_int_param_by_name(P.ctx, "mip_outsub", 1), 0);
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  Nodes t(P.ctx);
  NODErecord *node = t.make(nullptr, 1, f);
  node->mipOutsub = 1;
  node->isNLP = 1;
  ASSERT_EQ(createNewVorpex(P.ctx, 3, 2, 5, 3, 0, node), 1);
  const std::string stars(73, '*');
  const std::string banner =
      "\n" + stars + "\n**  Beginning solve of a continuous subproblem\n" + stars + "\n\n";
  // The banner has 197 characters, so 256 leaves room for surplus text to be read and to fail the
  // comparison.
  std::string got(256, '\0');
  // C requires a repositioning between writing and reading the same stream; it also brings the
  // read back to the start.
  rewind(f);
  got.resize(fread(&got[0], 1, got.size(), f));
  EXPECT_EQ(got, banner);
  fclose(f);
}

TEST(CreateNewVorpex, WarmStartedNodeKeepsItsSubContext) {
  Parent P(false);
  Nodes t(P.ctx);
  NODErecord *root = t.make(nullptr);
  root->isNLP = 1;
  ASSERT_EQ(createNewVorpex(P.ctx, 3, 2, 5, 3, 1, root), 1);
  NODErecord *child = t.make(root);
  child->isNLP = 1;
  // Lend the root's sub-context and wrapper, but no arrays.
  child->subContext = root->subContext;
  // Borrowed pointers: the root stays the owner. Because the arrays are not lent, the check on
  // subX further down can tell whether createNewVorpex allocated any.
  child->evalWrapper = root->evalWrapper;
  child->warmStarted = 1;
  VPR_context *kept = root->subContext;
  kept->func_callback64 = nullptr;  // a registration would show here
  ASSERT_EQ(createNewVorpex(P.ctx, 3, 2, 5, 3, 0, child), 1);
  EXPECT_EQ(child->subContext, kept);
  EXPECT_EQ(kept->opt.algorithm, 3);
  EXPECT_EQ(kept->func_callback64, nullptr);
  EXPECT_EQ(child->subX, nullptr);
  // Detach the borrowed objects before the nodes are cleaned up; otherwise both the root and the
  // child would hold them at that moment.
  child->subContext = nullptr;
  child->evalWrapper = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Evaluation routines on hand-built wrappers
// ---------------------------------------------------------------------------------------------

struct Wrapped {
  // Declared first because the later members are built from its context; members are destroyed in
  // reverse order, so the nodes go before the context.
  Parent P{false};
  EvalWrapper w{};
  NODErecord *node = nullptr;
  NODErecord *cell = nullptr;
  MIPLCrecord *cutCell = nullptr, *masterCell = nullptr;
  // Buffers for the application's part: 3 variables, and 2 row plus 3 bound multipliers.
  double xb[3], lb[5];
  Nodes t{P.ctx};
  // Fills in by hand what createNewVorpex would set up. The wrapper points into this object (cell,
  // cutCell, masterCell, xb, lb and the counters), so a copied Wrapped would still refer to the
  // original.
  Wrapped(int subN, int subM, int64_t subNnzJ) {
    node = t.make(nullptr);
    cell = node;
    w.isNLP = 1;
    w.n = 3;
    w.m = 2;
    w.nnzJ = 5;
    w.nnzH = 3;
    w.subN = subN;
    w.subM = subM;
    w.subNnzJ = subNnzJ;
    w.subNnzH = 3;
    w.nodeCell = &cell;
    w.cutCell = &cutCell;
    w.masterCell = &masterCell;
    w.parent = P.ctx;
    w.x = xb;
    w.lambda = lb;
    w.userParams = &P.counters;
  }
  // Passes the wrapper as the user pointer, which is how the routine finds the node and the
  // parent.
  int fc(const double *x, double *obj, double *c, double *g, double *j) {
    return minlpCallbackFC(1, w.subN, w.subM, w.subNnzJ, w.subNnzH, x, nullptr, obj, c, g, j,
                           nullptr, nullptr, &w);
  }
  int ga(const double *x, double *g, double *j) {
    // Throwaway targets for the objective and the rows, so callers need only supply the derivative
    // arrays.
    double obj = 0, c[8] = {0};
    return minlpCallbackGA(2, w.subN, w.subM, w.subNnzJ, w.subNnzH, x, nullptr, &obj, c, g, j,
                           nullptr, nullptr, &w);
  }
};

// Slack terms of the feasibility problem by the row's bound kind.
TEST(NodeCallbacks, SlackRowsOfTheFeasibilityProblemByBoundKind) {
  struct Case {
    int kind;       // bound kind given to row 0
    int slacks;     // its slacks
    double c0;      // row 0 at x = (1, 2, 0) with slacks 0.5 (and 0.25)
    double coef[2];
  };
  // Row 0 is x0 + x1 + x2 = 3 at x; row 1 (lower bound only) gets +x[s].
  const Case cases[] = {
      {0, 1, 3 - 0.5, {-1, 0}}, {1, 1, 3 + 0.5, {1, 0}},        {2, 1, 3 - 0.5, {-1, 0}},
      {3, 2, 3 - 0.5 + 0.25, {-1, 1}}, {4, 2, 3 - 0.5 + 0.25, {-1, 1}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.kind);
    // Row 0 brings one or two slacks and row 1 one more, giving 5 or 6 variables; each slack adds
    // one Jacobian entry as well.
    const int subN = 3 + k.slacks + 1;
    Wrapped W(subN, 2, 5 + k.slacks + 1);
    W.w.isNLPF = 1;
    // The slack signs are chosen from this parent field at evaluation time, so changing it after
    // the wrapper is built is enough.
    W.P.ctx->prob.cBndType[0] = k.kind;
    // Slacks are numbered row by row. With one slack on row 0, x[4] = 0.25 belongs to row 1; with
    // two, x[5] = 0.125 does.
    double x[6] = {1, 2, 0, 0.5, 0.25, 0.125};
    double obj = 0, c[2] = {0, 0}, g[6], j[8];
    ASSERT_EQ(W.fc(x, &obj, c, g, j), 0);
    double sum = 0;
    for (int i = 3; i < subN; i++) sum += x[i];
    // The objective is the plain sum of the slacks, 0.75 or 0.875. These values are exact in
    // binary, so an exact comparison works.
    EXPECT_EQ(obj, sum);
    EXPECT_DOUBLE_EQ(c[0], k.c0);
    // Row 1 is x1^2 - x0 = 3 at this point, so it becomes 3.25 with one slack on row 0 and 3.125
    // with two.
    EXPECT_DOUBLE_EQ(c[1], 4.0 - 1.0 + x[3 + k.slacks]);  // lower bound only: + slack
    ASSERT_EQ(W.ga(x, g, j), 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(g[i], 0.0);
    for (int i = 3; i < subN; i++) EXPECT_EQ(g[i], 1.0);
    EXPECT_EQ(j[0], 1.0);  // the parent's entries first
    EXPECT_EQ(j[4], 4.0);
    for (int s = 0; s < k.slacks; s++) EXPECT_EQ(j[5 + s], k.coef[s]);
    EXPECT_EQ(j[5 + k.slacks], 1.0);
    EXPECT_EQ(W.w.x[1], 2.0);  // the point reached the wrapper's buffer
  }
}

TEST(NodeCallbacks, PumpAndComplementarityRows) {
  {
    // Two rounded variables, x0 and x2, each add a pair of distance variables, one row and three
    // Jacobian entries: 3 + 4 variables, 2 + 2 rows, 5 + 6 entries.
    Wrapped W(7, 4, 11);
    W.w.isFeasPump = 1;
    const double x[7] = {1.25, 2, 0.5, 0.25, 0.125, 0.5, 1.0};
    double obj = 0, c[4] = {0, 0, 0, 0}, g[7], j[11];
    ASSERT_EQ(W.fc(x, &obj, c, g, j), 0);
    EXPECT_DOUBLE_EQ(obj, 0.25 + 0.125 + 0.5 + 1.0);
    EXPECT_DOUBLE_EQ(c[0], 3.75);
    EXPECT_DOUBLE_EQ(c[2], 1.25 - 0.25 + 0.125);  // x0 - d1 + d2
    EXPECT_DOUBLE_EQ(c[3], 0.5 - 0.5 + 1.0);      // x2 - d1 + d2
    const double pump[6] = {1, -1, 1, 1, -1, 1};
    // No gradient call was made before this: the function routine fills the added rows'
    // coefficients and the objective gradient too.
    for (int k = 0; k < 6; k++) EXPECT_EQ(j[5 + k], pump[k]);
    EXPECT_EQ(g[0], 0.0);
    EXPECT_EQ(g[6], 1.0);
  }
  {
    // One complementarity row adds a slack variable, a row and two entries.
    Wrapped W(4, 3, 7);
    W.w.isMPEC = 1;
    const double x[4] = {1, 2, 0.25, 0.5};
    double obj = 0, c[3] = {0, 0, 0}, g[4], j[7];
    ASSERT_EQ(W.fc(x, &obj, c, g, j), 0);
    double f, cc[2];
    values(x, &f, cc);
    EXPECT_DOUBLE_EQ(obj, f);  // the parent's objective stays
    EXPECT_DOUBLE_EQ(c[2], 0.75);  // x2 + s
    ASSERT_EQ(W.ga(x, g, j), 0);
    EXPECT_EQ(j[5], 1.0);
    EXPECT_EQ(j[6], 1.0);
    EXPECT_DOUBLE_EQ(g[1], 2 * (2 - 2.6));  // the parent's gradient stays
  }
}

TEST(NodeCallbacks, EvaluationErrorIsPassedBackAfterTheRowsAreFilled) {
  Wrapped W(5, 2, 7);
  W.w.isNLPF = 1;
  // The parent's routine reports the failure, yet row 0 must still read 3 - 0.5 = 2.5: the slack
  // terms are added before the code is returned.
  W.P.counters.failFc = VPR_RC_EVALUATION_FAILURE;
  const double x[5] = {1, 2, 0, 0.5, 0.25};
  double obj = 0, c[2] = {0, 0}, g[5], j[7];
  EXPECT_EQ(W.fc(x, &obj, c, g, j), VPR_RC_EVALUATION_FAILURE);
  EXPECT_DOUBLE_EQ(c[0], 2.5);
  EXPECT_DOUBLE_EQ(obj, 0.75);
  W.P.counters.failFc = -3;  // any other failure of the parent's routine
  // An evaluation failure keeps its own code, whereas an arbitrary one such as -3 is mapped to the
  // general callback failure.
  EXPECT_EQ(W.fc(x, &obj, c, g, j), VPR_RC_CALLBACK_FAILURE);
  double o2 = 0;
  // Without a wrapper there is no node to evaluate, and all three routines must report that
  // instead of dereferencing it.
  EXPECT_EQ(minlpCallbackFC(1, 5, 2, 7, 3, x, nullptr, &o2, c, g, j, nullptr, nullptr, nullptr),
            VPR_RC_CALLBACK_FAILURE);
  EXPECT_EQ(minlpCallbackGA(2, 5, 2, 7, 3, x, nullptr, &o2, c, g, j, nullptr, nullptr, nullptr),
            VPR_RC_CALLBACK_FAILURE);
  EXPECT_EQ(minlpCallbackH(3, 5, 2, 7, 3, x, nullptr, &o2, c, g, j, nullptr, nullptr, nullptr),
            VPR_RC_CALLBACK_FAILURE);
}

TEST(NodeCallbacks, HessianOfSlackObjectiveNodes) {
  Wrapped W(5, 2, 7);
  W.w.isNLPF = 1;
  const double x[5] = {1, 2, 0, 0.5, 0.25};
  double obj = 0, c[2], g[5], j[7], h[3];
  // No multiplier on the nonlinear row: the objective's curvature is all there is -> zero.
  double lambda[7] = {3, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(minlpCallbackH(VPR_EVALH, 5, 2, 7, 3, x, lambda, &obj, c, g, j, h, nullptr, &W.w), 0);
  for (double v : h) EXPECT_EQ(v, 0.0);
  // A multiplier of 2 on row 1: its curvature 2 * 2 stays, the objective's shrinks to 1e-20.
  lambda[1] = 2;
  ASSERT_EQ(minlpCallbackH(VPR_EVALH, 5, 2, 7, 3, x, lambda, &obj, c, g, j, h, nullptr, &W.w), 0);
  // The objective's curvature of 2 becomes about 2e-20, so the entry is tested against 1e-18 and
  // not for exact zero.
  EXPECT_NEAR(h[0], 0.0, 1e-18);
  EXPECT_NEAR(h[1], 4.0, 1e-12);
  EXPECT_NEAR(h[2], 0.0, 1e-18);
  EXPECT_EQ(lambda[1], 2.0);  // the sub-solve's multipliers are not touched
  EXPECT_EQ(W.w.lambda[1], 2.0);
  // A linear parent objective: the parent's Hessian unchanged.
  W.P.ctx->prob.objType = VPR_OBJTYPE_LINEAR;
  ASSERT_EQ(minlpCallbackH(VPR_EVALH, 5, 2, 7, 3, x, lambda, &obj, c, g, j, h, nullptr, &W.w), 0);
  // Now the objective's curvature is left at full size: 2 on the diagonal, and 2 + 2 * 2 = 6 where
  // row 1 contributes. The parent's objective type alone makes the difference, since the routine
  // behind it is the same.
  EXPECT_EQ(h[0], 2.0);
  EXPECT_EQ(h[1], 6.0);
  // The bound multipliers of the application variables follow the sub-problem's rows.
  lambda[2 + 1] = 9;
  // The multipliers hold the 2 rows first and then the bounds, so index 2 + 1 is the bound of x1.
  ASSERT_EQ(minlpCallbackH(VPR_EVALH, 5, 2, 7, 3, x, lambda, &obj, c, g, j, h, nullptr, &W.w), 0);
  EXPECT_EQ(W.w.lambda[2 + 1], 9.0);
  // The master LP has no Hessian.
  W.w.isNLP = 0;
  EXPECT_EQ(minlpCallbackH(VPR_EVALH, 5, 2, 7, 3, x, lambda, &obj, c, g, j, h, nullptr, &W.w),
            VPR_RC_CALLBACK_FAILURE);
}

// A Hessian-vector product of a node with extra variables: they never appear in the Hessian,
// so their part of the product is zero (the parent's routine knows only its own n entries).
TEST(NodeCallbacks, HessianVectorProductHasNoPartForExtraVariables) {
  Wrapped W(4, 3, 7);
  W.w.isMPEC = 1;
  const double x[4] = {1, 2, 0.5, 0.5};
  double obj = 0, c[3], g[4], j[7];
  double lambda[7] = {0, 3, 0, 0, 0, 0, 0};
  // Used for input and output. The trailing 5 must be overwritten with 0; the others become 2, 2 +
  // 3 * 2 = 8 and 2. The objective's share is not shrunk here, because this node keeps the
  // parent's objective.
  double v[4] = {1, 1, 1, 5};
  ASSERT_EQ(minlpCallbackH(VPR_EVALHV, 4, 3, 7, 3, x, lambda, &obj, c, g, j, nullptr, v, &W.w), 0);
  const double expect[4] = {2, 8, 2, 0};
  for (int k = 0; k < 4; k++) EXPECT_EQ(v[k], expect[k]) << k;
}

// GUB branch rows and cut rows through a built node (its sub-context's pattern is read).
TEST(NodeCallbacks, BranchRowsZeroTheGubRowAndCutRowsFollow) {
  Parent P(false);
  Nodes t(P.ctx);
  MIPLCrecord *cuts = MIPLCconstruct(3, P.ctx);
  const double cl[1] = {-VPR_INFBOUND}, cu[1] = {2.0};
  const int rows[1] = {0}, vars[1] = {1};
  const double vals[1] = {0.5};
  MIPLCaddConstraints(1, cl, cu, 1, rows, vars, vals, cuts);
  NODErecord *root = t.make(nullptr);
  NODErecord *child = t.make(root);
  const int zero[2] = {2, 1}, one[1] = {0};
  NODEsetBranchDecGub(child, P.ctx, 0, 0, 2, zero, 1, one);
  ASSERT_EQ(NODEinitAppRelaxation(P.ctx, cuts, P.lo.data(), P.up.data(), child), 1);
  EvalWrapper *w = child->evalWrapper;
  // 2 parent rows, 2 rows for the GUB decision and 1 cut, in that order.
  ASSERT_EQ(w->subM, 5);
  ASSERT_EQ(w->subNnzJ, 5 + 3 + 1);
  // The routines are called directly, without a solve that would pass the user pointer on, so it
  // is set by hand.
  w->userParams = &P.counters;
  const double x[3] = {1, 2, 0.25};
  double obj = 0, c[5], g[3], j[9];
  for (double &v : j) v = -7;
  ASSERT_EQ(minlpCallbackFC(1, 3, 5, 9, 3, x, nullptr, &obj, c, g, j, nullptr, nullptr, w), 0);
  // Its sum at x would be 3.25. The row is replaced by 0 because the two branch rows below take
  // over its role.
  EXPECT_EQ(c[0], 0.0);        // the GUB's own row
  EXPECT_DOUBLE_EQ(c[1], 3.0);  // x1^2 - x0
  EXPECT_DOUBLE_EQ(c[2], 2.25);  // x2 + x1 (zero set)
  EXPECT_DOUBLE_EQ(c[3], 1.0);   // x0 (one set)
  EXPECT_DOUBLE_EQ(c[4], 1.0);   // the cut 0.5 x1
  // The marker value exposes an entry that is never written, which matters for the GUB row, whose
  // three entries have to be set to 0 explicitly.
  for (double &v : j) v = -7;
  ASSERT_EQ(minlpCallbackGA(2, 3, 5, 9, 3, x, nullptr, &obj, c, g, j, nullptr, nullptr, w), 0);
  const double expect[9] = {0, 0, 0, -1, 4, 1, 1, 1, 0.5};
  for (int k = 0; k < 9; k++) EXPECT_EQ(j[k], expect[k]) << k;
  MIPLCdestruct(cuts);
}

TEST(NodeCallbacks, MasterLpOfANodeBelowAGubDecision) {
  Parent P(false);
  Nodes t(P.ctx);
  MIPLCrecord *master = MIPLCconstruct(4, P.ctx);
  const double ml[1] = {1.0}, mu[1] = {DBL_MAX};
  const int mrows[2] = {0, 0}, mvars[2] = {3, 0};
  // The master row reads x3 + 2 x0 >= 1, where x3 is the extra variable that the LP minimises.
  const double mvals[2] = {1.0, 2.0};
  MIPLCaddConstraints(1, ml, mu, 2, mrows, mvars, mvals, master);
  NODErecord *root = t.make(nullptr);
  NODErecord *child = t.make(root);
  const int zero[1] = {2}, one[1] = {0};
  NODEsetBranchDecGub(child, P.ctx, 0, 0, 1, zero, 1, one);
  ASSERT_EQ(NODEinitHQGRelaxation(P.ctx, master, nullptr, P.lo.data(), P.up.data(), child), 1);
  EvalWrapper *w = child->evalWrapper;
  // 1 master row and 2 branch rows; the application's own rows do not appear.
  ASSERT_EQ(w->subM, 3);
  ASSERT_EQ(w->subNnzJ, 4);
  const double x[4] = {1.5, 2, 0.25, -4};
  double obj = 0, c[3], g[4], j[4];
  ASSERT_EQ(minlpCallbackFC(1, 4, 3, 4, 0, x, nullptr, &obj, c, g, j, nullptr, nullptr, w), 0);
  EXPECT_EQ(obj, -4.0);
  // The master row gives -4 + 2 * 1.5 = -1; the next two rows are the zero set x2 and the one set
  // x0.
  EXPECT_DOUBLE_EQ(c[0], -4 + 3.0);
  EXPECT_DOUBLE_EQ(c[1], 0.25);
  EXPECT_DOUBLE_EQ(c[2], 1.5);
  const double expect[4] = {1.0, 2.0, 1.0, 1.0};
  for (int k = 0; k < 4; k++) EXPECT_EQ(j[k], expect[k]) << k;
  const double grad[4] = {0, 0, 0, 1};
  for (int k = 0; k < 4; k++) EXPECT_EQ(g[k], grad[k]) << k;
  MIPLCdestruct(master);
}

// ---------------------------------------------------------------------------------------------
// Output routine
// ---------------------------------------------------------------------------------------------

TEST(MinlpPuts, RootLogAndDebugFileGetTheTextUnchanged) {
  Parent P(false);
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  EvalWrapper w{};
  w.parent = P.ctx;
  w.debugFile = f;
  // The percent signs would be altered or read missing arguments if the text were ever used as a
  // format string.
  const char *text = "100% of %d and %s\n";
  struct Case {
    int outlevel, isRoot, mipDebug, outsub;
    bool toLog, toFile;
  } cases[] = {{3, 1, 1, 1, true, true}, {2, 1, 1, 1, false, true}, {3, 0, 0, 1, false, false},
               {3, 1, 1, 0, true, false}};
  // The log needs outlevel 3 and the root; the file needs mipDebug and mip_outsub 1. The two
  // conditions are independent, so each destination is also tested with the other one off.
  for (const Case &k : cases) {
    w.mipOutlevel = k.outlevel;
    w.isRoot = k.isRoot;
    w.mipDebug = k.mipDebug;
    w.mipOutsub = k.outsub;
    P.out.clear();
    // The file is shared by all cases, so growth is measured per case instead of total size.
    const long before = ftell(f);
    EXPECT_EQ(minlpPuts(text, &w), 0);
    EXPECT_EQ(P.out, k.toLog ? text : "");
    EXPECT_EQ(ftell(f) - before, k.toFile ? (long)strlen(text) : 0L);
  }
  rewind(f);
  char buf[64] = {0};
  ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, text);
  // A missing wrapper is accepted: the text is dropped and the caller is told that nothing failed.
  EXPECT_EQ(minlpPuts(text, nullptr), 0);
  fclose(f);
}

// ---------------------------------------------------------------------------------------------
// Worker threads
// ---------------------------------------------------------------------------------------------

// Evaluations of one node from several threads at once (parallel finite differences of the
// sub-solve) each take their own point buffers. A buffer that cannot be allocated is reported by
// that thread's routine as -503: nothing leaves through the parent's error exit, whose state
// stays as it was.
TEST(NodeCallbacks, WorkerThreadsUseTheirOwnBuffersAndReportAShortageLocally) {
  Wrapped W(5, 2, 7);
  W.w.isNLPF = 1;
  const int before = W.P.ctx->ps.returnCode, state = W.P.ctx->ps.solveState;
  int team = 0;
#pragma omp parallel num_threads(4)
  {
#pragma omp single
    // Asking for 4 threads does not guarantee them, so the team size is measured before anything
    // relies on it.
    team = platformOmpNumThreads();
  }
  if (team < 2) GTEST_SKIP() << "no parallel team available";
  for (int failAt : {0, 1, 3, -1}) {
    SCOPED_TRACE(failAt);
    // -1: no failure, the parent's evaluations serialised (concurrent evaluations off).
    W.P.ctx->opt.par_concurrent_evals = failAt < 0 ? 0 : 1;
    // From here on -1 behaves like 0: no allocation fails and no shortage is expected.
    if (failAt < 0) failAt = 0;
    vpr_test_fail_allocation(W.P.ctx, failAt);
    // 9 is none of the expected codes, so an evaluation that did not run is noticed.
    int codes[4] = {9, 9, 9, 9};
    double objs[4] = {0, 0, 0, 0};
#pragma omp parallel num_threads(4)
    {
#pragma omp for schedule(static, 1)
      // With a chunk size of 1, a full team of four gets one evaluation each, all through the same
      // wrapper.
      for (int tIdx = 0; tIdx < 4; tIdx++) {
        // The first slack depends on the index, so the objectives are 0.25, 0.75, 1.25 and 1.75,
        // and a mixed-up point gives a wrong value.
        double x[5] = {1, 2, 0, 0.5 * tIdx, 0.25};
        double c[2], g[5], j[7];
        codes[tIdx] = W.fc(x, &objs[tIdx], c, g, j);
      }
    }
    // Disarm the failure before the checks, so later allocations on this context are unaffected.
    vpr_test_fail_allocation(W.P.ctx, 0);
    int shortages = 0;
    for (int k = 0; k < 4; k++) {
      if (codes[k] == VPR_RC_MEMORY_EXHAUSTED) {
        shortages++;
        continue;
      }
      EXPECT_EQ(codes[k], 0);
      EXPECT_DOUBLE_EQ(objs[k], 0.5 * k + 0.25);
    }
    // One failed allocation costs exactly one evaluation; the other three must still finish with
    // correct values.
    EXPECT_EQ(shortages, failAt == 0 ? 0 : 1);
    EXPECT_EQ(W.P.ctx->ps.returnCode, before);
    EXPECT_EQ(W.P.ctx->ps.solveState, state);
  }
}

}  // namespace
