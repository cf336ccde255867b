// The LP dispatch: update modes, counters, warm re-solves against full loads, the
// nonlinear-only retry, and MPS dumps of every LP solve (rejected iterations, two contexts
// writing into one outdir) read back by Clp.
#include <Clp_C_Interface.h>
#include <malloc.h>
#include <stdlib.h>

#include <stdexcept>

#include "layout_scene.h"
#include "lp/lp_solve.h"

using namespace lp_test;

TEST(LpDispatch, UpdateModeByState) {
  struct Case {
    const char *what;
    int reload, qpFallback, steer, accepted, multi, solveMode, expect;
  } cases[] = {
      {"reload pending", 1, 1, 1, 0, 1, 1, 0},
      {"QP fallback", 0, 1, 1, 0, 1, 1, 3},
      {"first LP after a rejected step", 0, 0, 1, 0, 1, 1, 1},
      {"parametric re-solve", 0, 0, 1, 1, 1, 2, 1},
      {"steering re-solve", 0, 0, 2, 1, 1, 1, 2},
      {"multiple solve", 0, 0, 1, 0, 2, 1, 2},
      {"after an accepted step", 0, 0, 1, 1, 1, 1, 3},
  };
  for (const Case &c : cases) {
    LayoutScene sc;
    sc.as.lpReloadNeeded = c.reload;
    sc.as.qpFallback = c.qpFallback;
    sc.as.lpSteerSolves = c.steer;
    sc.as.stepAccepted = c.accepted;
    sc.as.multiLPCount = c.multi;
    sc.as.lpSolveMode = c.solveMode;
    EXPECT_EQ(lpChooseUpdateMode(sc.ctx), c.expect) << c.what;
  }
}

namespace {
// One iteration's LP through the dispatch at radius delta.
int iterationLp(LayoutScene &sc, double delta, int accepted) {
  sc.as.deltaLP = delta;
  sc.as.stepAccepted = accepted;
  LPinitialize(sc.ctx);
  sc.as.lpSteerSolves = 1;
  return vpr_guard(sc.ctx, [&] { return LPsolve(sc.ctx); });
}
}  // namespace

TEST(LpDispatch, WarmResolvesMatchFullLoadsAndCount) {
  LayoutScene sc;
  LPsetJacStructure(sc.ctx, 1);
  sc.as.clpModel = lpClpNewModel();
  sc.as.lpReloadNeeded = 1;
  ASSERT_EQ(iterationLp(sc, 10.0, 1), 0);
  EXPECT_EQ(sc.ctx->ps.lp.lpUpdateMode, 0);
  EXPECT_EQ(sc.as.lpStatusAS, 0);
  EXPECT_TRUE(close(sc.ctx->ps.lp.lpObjValue, 1.0, 1e-12));
  ASSERT_EQ(iterationLp(sc, 0.3, 0), 0);  // rejected step: objective and bounds only
  EXPECT_EQ(sc.ctx->ps.lp.lpUpdateMode, 1);
  EXPECT_TRUE(close(sc.ctx->ps.lp.lpObjValue, 40.6, 1e-12));
  // Accepted step to a new point: sides and matrix change too (mode 3); compare with a full
  // load of the same LP on a fresh context.
  sc.as.slqpC[0] = -0.5;
  sc.as.slqpJac[0] = 2.0;
  sc.ctx->tr.xUpInternal[1] = 0.1;
  ASSERT_EQ(iterationLp(sc, 10.0, 1), 0);
  EXPECT_EQ(sc.ctx->ps.lp.lpUpdateMode, 3);
  LayoutScene cold;
  LPsetJacStructure(cold.ctx, 1);
  cold.as.slqpC[0] = -0.5;
  cold.as.slqpJac[0] = 2.0;
  cold.ctx->tr.xUpInternal[1] = 0.1;
  cold.as.clpModel = lpClpNewModel();
  cold.as.lpReloadNeeded = 1;
  ASSERT_EQ(iterationLp(cold, 10.0, 1), 0);
  EXPECT_EQ(cold.ctx->ps.lp.lpUpdateMode, 0);
  EXPECT_TRUE(close(sc.ctx->ps.lp.lpObjValue, cold.ctx->ps.lp.lpObjValue, 1e-12));
  // min d0 + d1 with 2 d0 + d1 = 0.5, d0 >= 0.2, -3 <= d1 (row 3) <= 0.1: d1 = -3, d0 = 1.75.
  EXPECT_TRUE(close(sc.ctx->ps.lp.lpObjValue, -1.25, 1e-12));
  EXPECT_TRUE(close(sc.as.dLP[0], 1.75, 1e-12));
  const LpLayerData &lp = sc.ctx->ps.lp;
  EXPECT_EQ(lp.numLPSolves, 3);
  EXPECT_EQ(lp.lpSolveCount, 1);  // this iteration
  EXPECT_EQ(sc.as.lpModelLoaded, 1);
  EXPECT_GE(lp.numLPIters, lp.lpIters);
  lpReleaseModels(sc.ctx);
  lpReleaseModels(cold.ctx);
}

// Nonlinear-only elastic mode: the linear equality x0 + x1 = 1 has no slack, so a box of
// radius 0.3 makes the LP infeasible; the box grows 1000-fold until it is feasible.
TEST(LpDispatch, NonlinearOnlyRetryGrowsTheBox) {
  struct Case {
    double delta, expectDelta;
  } cases[] = {{0.3, 300.0}, {1e-4, 1.0}, {0.6, 0.6}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.delta);
    LayoutScene sc;
    sc.ctx->tr.numLinEqCons = 1;
    sc.ctx->tr.numLinIneqCons = 1;
    LPsetJacStructure(sc.ctx, 2);
    sc.as.clpModel = lpClpNewModel();
    sc.as.lpReloadNeeded = 1;
    ASSERT_EQ(iterationLp(sc, c.delta, 1), 0);
    EXPECT_EQ(sc.as.lpStatusAS, 0);
    EXPECT_EQ(sc.as.deltaLP, c.expectDelta);
    EXPECT_TRUE(close(sc.ctx->ps.lp.lpObjValue, 1.0, 1e-12));
    EXPECT_EQ(sc.ctx->ps.lp.lpSolveCount, c.delta == 0.6 ? 1 : 2);
    lpReleaseModels(sc.ctx);
  }
}

// Every LP solve of a run with rejected iterations (the iteration counters stay) and of two
// contexts sharing outdir is dumped into a file of its own that reads back as the LP solved.
TEST(LpDispatch, EveryDumpReadsBackAsItsLp) {
  char tmpl[] = "/tmp/vpr_lpdump_XXXXXX";
  const std::string dir = std::string(mkdtemp(tmpl)) + "/";
  LayoutScene a, b;
  for (LayoutScene *s : {&a, &b}) {
    vpr_strdup(s->ctx, &s->ctx->opt.outdir, dir.c_str());
    s->ctx->opt.act_lpdumpmps = 1;
    LPsetJacStructure(s->ctx, 1);
    s->as.clpModel = lpClpNewModel();
    s->as.lpReloadNeeded = 1;
  }
  b.ctx->penaltyParam = 0.5;  // a different LP in the second context
  std::vector<double> objectives;
  const double radii[] = {10.0, 0.3, 0.2, 0.25};
  for (double r : radii) {
    for (LayoutScene *s : {&a, &b}) {
      ASSERT_EQ(iterationLp(*s, r, 0), 0);  // every step rejected
      ASSERT_EQ(s->as.lpStatusAS, 0);
      objectives.push_back(s->ctx->ps.lp.lpObjValue);
    }
  }
  std::vector<std::string> files;
  std::string cmd = "ls -tr " + dir;
  FILE *ls = popen(cmd.c_str(), "r");
  char line[256];
  while (fgets(line, sizeof line, ls)) files.push_back(std::string(line, strcspn(line, "\n")));
  pclose(ls);
  ASSERT_EQ(files.size(), objectives.size());
  std::multiset<long long> want, got;
  for (double v : objectives) want.insert(std::llround(v * 1e9));
  for (const std::string &f : files) {
    Clp_Simplex *m = Clp_newModel();
    Clp_setLogLevel(m, 0);
    ASSERT_EQ(Clp_readMps(m, (dir + f).c_str(), 0, 0), 0) << f;
    Clp_initialSolve(m);
    EXPECT_EQ(Clp_status(m), 0);
    const double v = Clp_objectiveValue(m);
    bool found = false;
    for (double o : objectives) found = found || close(v, o, 1e-12);
    EXPECT_TRUE(found) << f << " " << v;
    got.insert(std::llround(v * 1e9));
    Clp_deleteModel(m);
  }
  EXPECT_EQ(got, want);  // one file per solve, each the LP of its solve
  lpReleaseModels(a.ctx);
  lpReleaseModels(b.ctx);
}

// Solves the multiplier LP at the scene's point and checks the known multipliers
// lambda = (1, 0, 0, 0, 0) with zero bound multipliers (derived below).
static void expectKnownMultipliers(LayoutScene &sc) {
  ASSERT_EQ(vpr_guard(sc.ctx, [&] {
              LPsolveForMultipliers2(sc.ctx, nullptr);
              return 0;
            }),
            0);
  const std::vector<double> expect = {1, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 7; k++) EXPECT_NEAR(sc.as.slqpLambda[k], expect[k], 1e-12) << k;
}

// The multiplier LP at x = 0 with gradient (1, 1): the equality row's multiplier 1 alone meets
// stationarity at zero cost (the active-free rows with r > 0 cost r per unit), so
// lambda = (1, 0, 0, 0, 0) and the bound multipliers are 0.
TEST(MultiplierLp, KnownMultipliersAndBoundMarks) {
  struct Case {
    const char *what;
    int kind1;
    double lo1, up1;
    int mark1;
  } cases[] = {
      {"both bounds, lower nearer or tied", 3, -10.0, 10.0, -1},
      {"upper nearer", 3, -10.0, 5.0, 1},
      {"free variable", 0, -1e20, 1e20, 0},
      {"fixed variable", 4, 0.0, 0.0, -2},
      {"upper only", 2, -1e20, 4.0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LayoutScene sc;
    sc.ctx->tr.xBndTypeInternal[1] = c.kind1;
    sc.ctx->tr.xLoInternal[1] = c.lo1;
    sc.ctx->tr.xUpInternal[1] = c.up1;
    sc.as.clpModel2 = lpClpNewModel();
    std::fill(sc.as.slqpLambda, sc.as.slqpLambda + 7, 9.0);
    expectKnownMultipliers(sc);
    EXPECT_EQ(sc.as.wsVarStatus[0], -1);
    EXPECT_EQ(sc.as.wsVarStatus[1], c.mark1);
    lpReleaseModels(sc.ctx);
  }
}

// A linear program's LP arrays hold its own columns alone (n = 2 of them, 5 entries). The
// multiplier LP has rows + 3n = 11 columns and 11 entries: it grows the arrays before it builds
// itself there, keeps the known multipliers, and a later build of the LP's own layout still
// finds its pattern.
TEST(MultiplierLp, GrowsArraysSizedForTheLpAlone) {
  LayoutScene sc;
  const long long cols = 2, nnz = 5, mCols = 5 + 3 * 2, mNnz = 5 + 3 * 2;
  vpr_malloc_typed(sc.ctx, &sc.as.lpObj, cols);
  vpr_malloc_typed(sc.ctx, &sc.as.lpColLower, cols);
  vpr_malloc_typed(sc.ctx, &sc.as.lpColUpper, cols);
  vpr_malloc_typed(sc.ctx, &sc.as.lpIndexWork3, cols);
  vpr_malloc_typed(sc.ctx, &sc.as.lpColStart, cols + 1);
  vpr_malloc_typed(sc.ctx, &sc.as.lpColEnd, cols);
  vpr_malloc_typed(sc.ctx, &sc.as.lpRowIndex, nnz);
  vpr_malloc_typed(sc.ctx, &sc.as.lpIndexWork2, nnz);
  vpr_malloc_typed(sc.ctx, &sc.as.lpValues, nnz);
  sc.as.lpColCap = cols;
  sc.as.lpNnzCap = nnz;
  sc.as.clpModel2 = lpClpNewModel();
  expectKnownMultipliers(sc);
  // Every array holds what the multiplier LP wrote into it.
  EXPECT_GE(malloc_usable_size(sc.as.lpObj), mCols * sizeof(double));
  EXPECT_GE(malloc_usable_size(sc.as.lpColLower), mCols * sizeof(double));
  EXPECT_GE(malloc_usable_size(sc.as.lpColUpper), mCols * sizeof(double));
  EXPECT_GE(malloc_usable_size(sc.as.lpColStart), (mCols + 1) * sizeof(long long));
  EXPECT_GE(malloc_usable_size(sc.as.lpRowIndex), mNnz * sizeof(int32_t));
  EXPECT_GE(malloc_usable_size(sc.as.lpValues), mNnz * sizeof(double));
  // The LP's own layout (no elastic columns) is built again over the multiplier LP's.
  LPsetJacStructure(sc.ctx, 0);
  LPsetJacVals(sc.ctx);
  EXPECT_EQ(sc.as.lpNumCols, 2);
  const long long start[] = {0, 2, 5};
  const int32_t row[] = {0, 1, 0, 2, 3};
  const double val[] = {1, 1, 1, -1, 1};
  for (int j = 0; j <= 2; j++) EXPECT_EQ(sc.as.lpColStart[j], start[j]) << j;
  for (int k = 0; k < 5; k++) {
    EXPECT_EQ(sc.as.lpRowIndex[k], row[k]) << k;
    EXPECT_EQ(sc.as.lpValues[k], val[k]) << k;
  }
  lpReleaseModels(sc.ctx);
}

// The multiplier LP's model does not exist before the first multiplier LP: that LP builds it
// and gives the known multipliers, and a second one solves on the same model.
TEST(MultiplierLp, ModelBuiltByTheFirstSolveAndKept) {
  LayoutScene sc;
  ASSERT_EQ(sc.as.clpModel2, nullptr);
  const long live = lpLiveModelCount();
  void *first = nullptr;
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    std::fill(sc.as.slqpLambda, sc.as.slqpLambda + 7, 9.0);
    expectKnownMultipliers(sc);
    ASSERT_NE(sc.as.clpModel2, nullptr);
    if (round == 0) first = sc.as.clpModel2;
    EXPECT_EQ(sc.as.clpModel2, first);
    EXPECT_EQ(lpLiveModelCount(), live + 1);
  }
  lpReleaseModels(sc.ctx);
  EXPECT_EQ(lpLiveModelCount(), live);
}

// A multiplier LP that ends in an exception leaves the previous multipliers.
TEST(MultiplierLp, ExceptionKeepsThePreviousMultipliers) {
  LayoutScene sc;
  sc.as.clpModel2 = lpClpNewModel();
  std::fill(sc.as.slqpLambda, sc.as.slqpLambda + 7, 9.0);
  lpClpFaultHook = [](const char *entry) {
    if (std::string(entry) == "Clp_initialDualSolve") throw std::runtime_error("injected");
  };
  const long live = lpLiveModelCount();
  LPsolveForMultipliers2(sc.ctx, nullptr);
  lpClpFaultHook = nullptr;
  for (int k = 0; k < 7; k++) EXPECT_EQ(sc.as.slqpLambda[k], 9.0);
  EXPECT_EQ(sc.as.lpReloadNeeded, 1);
  EXPECT_EQ(lpLiveModelCount(), live);
  lpReleaseModels(sc.ctx);
}
