// Initialisation of the active-set solve and the row form: sizes in each elastic mode, maps,
// column-wise A against the problem's Jacobian, row values, linear-solver controls, start-point
// failures, and the release of LP objects and PARDISO handles.
#include <malloc.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "activeset/activeset.h"
#include "activeset/slqp_linsys.h"
#include "as_fixture.h"
#include "factor/factor_routines.h"
#include "lp/lp_layer.h"

using namespace as_test;
using barrier_test::hs071;
using barrier_test::mixed;

namespace {

// mixed(): c0 equality, c1 lower only, c2 upper only, c3 ranged, c4 with no finite bound; plus
// the complementarity pair (x1, x2). At x = (0.5, 1, 2, 0.5, 2).
Scene mixedScene(int algorithm = 3, std::vector<int> types = {0, 0, 0, 0, 0}) {
  return Scene(mixed(), {0.5, 1, 2, 0.5, 2}, algorithm, types, {1}, {2});
}

TEST(SlqpInit, MixedRowsSizesAndMapsByHand) {
  Scene s = mixedScene();
  ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
  const ActiveSetData &as = s.as();
  // Rows: c0 -> 0; c1 -> 1; c2 -> 2; c3 -> 3, 4; c4 none; the pair -> 5.
  EXPECT_EQ(as.slqpNumRows, 6);
  EXPECT_EQ(as.slqpNumIneqRows, 5);
  EXPECT_EQ(as.lpNumRows, 6);
  EXPECT_EQ(std::vector<int>(as.conRowMap, as.conRowMap + 4), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<int>(as.rowConMap, as.rowConMap + 6),
            (std::vector<int>{0, 1, 2, 3, 3, -1}));
  // Entries: 11 - 2 (c4) + 3 (c3 twice) + 2 (pair) = 14.
  EXPECT_EQ(as.nnzJRanged, 3);
  EXPECT_EQ(as.slqpNnzJ, 14);
  EXPECT_EQ(as.slqpNnzA, 14);
  EXPECT_EQ(std::vector<long long>(as.jacColPtr, as.jacColPtr + 6),
            (std::vector<long long>{1, 3, 6, 10, 13, 15}));
  EXPECT_EQ(std::vector<int>(as.rowWork, as.rowWork + 6), (std::vector<int>{2, 2, 2, 3, 3, 2}));
  // Elastic mode 1: one equality row with two columns, five inequality rows with one.
  EXPECT_EQ(as.lpPenaltyMode, 1);
  EXPECT_EQ(as.lpNumElasticEq, 1);
  EXPECT_EQ(as.lpNumElasticIneq, 5);
  EXPECT_EQ(as.lpNumCols, 5 + 2 + 5);
  EXPECT_EQ(as.lpNnz, 14 + 2 + 5);
  // Capacities with S = 2n + rows = 16 (MA27).
  EXPECT_EQ(as.wsMaxNnz, 19);
  EXPECT_EQ(as.augMaxNnzAS, 29);
  EXPECT_EQ(as.kktMaxNnzAS, 14 + 0 + 0 + 10);
  EXPECT_EQ(as.work2nmLen, 16);
  EXPECT_EQ(as.augKeepLenAS, 48);
  EXPECT_EQ(as.augIworkLenAS, 32);
  EXPECT_EQ(as.augLaAS, 3 * 16 + 1 + 2 * 29);  // sized from the system (MA27 grows them)
  EXPECT_EQ(as.augLiwAS, 107 + 107 / 2);
  EXPECT_EQ(as.qrDimAS, 6);
  EXPECT_EQ(as.qrWorkLenAS, (33 * 6 + 32) * 2);
}

TEST(SlqpInit, ElasticModesTwoAndZero) {
  {
    // c1 linear: nonlinear mode keeps elastic columns on c0 (eq) and c2, c3 (+ its range row)
    // and the pair.
    Scene s = mixedScene(3, {0, 1, 0, 0, 0});
    s.ctx()->opt.act_lppenalty = 2;
    ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
    EXPECT_EQ(s.as().lpPenaltyMode, 2);
    EXPECT_EQ(s.as().lpNumElasticEq, 1);
    EXPECT_EQ(s.as().lpNumElasticIneq, 2 + 1 + 1);
    EXPECT_EQ(s.as().lpNumCols, 5 + 2 + 4);
  }
  {
    Scene s(smallLp(), {1, 1});
    s.ctx()->tr.isLP = 1;
    ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
    const ActiveSetData &as = s.as();
    EXPECT_EQ(as.lpPenaltyMode, 0);
    EXPECT_EQ(as.lpNumElasticEq + as.lpNumElasticIneq, 0);
    EXPECT_EQ(as.lpNumCols, 2);
    EXPECT_EQ(as.lpNnz, 4);
    EXPECT_EQ(as.slqpTrustRadius, 1e100);
    EXPECT_DOUBLE_EQ(as.deltaLP, 0.8 * 1e100 / std::sqrt(2.0));
  }
}

// A linear program's steps are LP steps: its initialisation leaves out the arrays of the other
// steps and of the quasi-Newton update, and sizes the LP arrays for its own columns (the
// multiplier LP grows them). The first step of another kind brings the arrays, full length. The
// same problem not taken as an LP gets everything at once.
TEST(SlqpInit, LinearProgramLeavesOutWhatItsStepsNeverRead) {
  for (int isLP : {1, 0}) {
    SCOPED_TRACE(isLP);
    Scene s(smallLp(), {1, 1});
    s.ctx()->tr.isLP = isLP;
    ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
    ActiveSetData &as = s.as();
    const long long n = 2, rows = as.slqpNumRows, numEq = s.ctx()->tr.numEqCons;
    const std::vector<double *> lazy = {as.dN,       as.dC,       as.eqpWork4, as.eqpWork5,
                                        as.eqpWork6, as.solveAccum, as.solveBest};
    for (double *a : lazy) EXPECT_EQ(a == nullptr, isLP == 1);
    for (double *a : {as.lpParamWork, as.lpParamWork2}) EXPECT_EQ(a == nullptr, isLP == 1);
    for (int32_t *a : {as.lpBasisStatusSaved, as.lpBasisStatusWork})
      EXPECT_EQ(a == nullptr, isLP == 1);
    if (isLP) {
      EXPECT_EQ(as.lpColCap, rows + n + numEq);
      EXPECT_GE(as.lpColCap, as.lpNumCols);
      EXPECT_GE(as.lpNnzCap, as.lpNnz);
      slqpAllocStepArrays(s.ctx());
    } else {
      EXPECT_GE(as.lpColCap, rows + 3 * n + 3);
    }
    for (double *a : {as.dC, as.eqpWork4, as.eqpWork5, as.eqpWork6}) {
      ASSERT_NE(a, nullptr);
      EXPECT_GE(malloc_usable_size(a), n * sizeof(double));
    }
    for (double *a : {as.solveAccum, as.solveBest}) {
      ASSERT_NE(a, nullptr);
      EXPECT_GE(malloc_usable_size(a), 2 * n * sizeof(double));
    }
  }
}

TEST(SlqpInit, Hs071SizesMapsAndConstants) {
  Scene s(hs071(), {1, 5, 5, 1});
  ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
  const ActiveSetData &as = s.as();
  EXPECT_EQ(as.slqpNumRows, 2);
  EXPECT_EQ(as.slqpNumIneqRows, 1);
  EXPECT_EQ(as.conRowMap[0], 2);  // the inequality follows the equality row
  EXPECT_EQ(as.conRowMap[1], 1);
  EXPECT_EQ(as.rowConMap[0], 1);
  EXPECT_EQ(as.rowConMap[1], 0);
  EXPECT_EQ(as.lpNumCols, 4 + 2 + 1);
  EXPECT_EQ(as.slqpNnzJ, 8);
  EXPECT_EQ(as.lpNnz, 11);
  // Row values: r0 = c1 - 40 = 52 - 40, r1 = c0 - 25 = 0; l1 violation 12.
  EXPECT_EQ(as.slqpC[0], 12.0);
  EXPECT_EQ(as.slqpC[1], 0.0);
  EXPECT_EQ(as.feasErr1, 12.0);
  EXPECT_EQ(as.slqpTrustRadius, 2.0 * s.ctx()->opt.delta);
  EXPECT_DOUBLE_EQ(as.deltaLP, 0.8 * as.slqpTrustRadius / 2.0);
  EXPECT_EQ(as.intTrustRadius, std::floor(as.slqpTrustRadius));
  EXPECT_EQ(as.penaltyMax, 1e20);
  EXPECT_EQ(as.violTol, 1e-8);
  EXPECT_EQ(as.maxPenaltyLowers, 3);
  EXPECT_EQ(as.lpParamMaxTries, 5);
  EXPECT_EQ(as.stepAccepted, 1);
  EXPECT_EQ(as.lpParamState, -1);
  EXPECT_EQ(as.sqpQPEnabled, 0);
  EXPECT_EQ(as.lpParametricOn, 0);  // selectively: HS071 is not bound constrained
  EXPECT_DOUBLE_EQ(as.normX, std::sqrt(52.0));
  EXPECT_EQ(as.normGradInf, 12.0);
  EXPECT_LT(as.dualFeasAS, DBL_MAX);  // measured by the first stop test
  EXPECT_EQ(s.ctx()->ps.solveState, SOLVE_STATE_RUNNING);
  EXPECT_NE(as.clpModel, nullptr);
  EXPECT_EQ(as.clpModel2, nullptr);  // the multiplier LP's model is built when first solved
}

// Dense row-form Jacobian expected from the problem's Jacobian: sign +1 for equality and lower
// rows, -1 for upper rows, both signs for the two rows of a range; the pair row -x_b, -x_a.
TEST(SlqpRowForm, ColumnwiseJacobianAndRowValuesAgainstTheProblem) {
  Scene s = mixedScene();
  ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
  const ActiveSetData &as = s.as();
  const std::vector<double> &x = s.x, &J = s.jac, &c = s.c;
  const int n = 5, rows = 6;
  std::vector<double> dense(rows * n, 0.0), want(rows * n, 0.0);
  const std::vector<int> jCon = {0, 0, 1, 1, 2, 2, 3, 3, 3, 4, 4};
  const std::vector<int> jVar = {0, 1, 1, 2, 0, 3, 2, 4, 3, 0, 3};
  for (size_t k = 0; k < jCon.size(); k++) {
    const int i = jCon[k], j = jVar[k];
    if (i == 0) want[0 * n + j] += J[k];
    if (i == 1) want[1 * n + j] += J[k];
    if (i == 2) want[2 * n + j] -= J[k];
    if (i == 3) {
      want[3 * n + j] += J[k];
      want[4 * n + j] -= J[k];
    }
  }
  want[5 * n + 1] = -x[2];
  want[5 * n + 2] = -x[1];
  for (long long e = 0; e < as.slqpNnzA; e++) {
    ASSERT_GE(as.slqpJacRow[e], 1);
    ASSERT_LE(as.slqpJacRow[e], rows);
    dense[(as.slqpJacRow[e] - 1) * n + as.slqpJacCol[e] - 1] += as.slqpJac[e];
    // Column-wise: entry e lies inside its column's range.
    const int j = as.slqpJacCol[e] - 1;
    EXPECT_GE(e + 1, as.jacColPtr[j]);
    EXPECT_LT(e + 1, as.jacColPtr[j + 1]);
  }
  for (int k = 0; k < rows * n; k++) EXPECT_EQ(dense[k], want[k]) << k;
  // Within column 2: c1, then both rows of c3, then the pair's entry.
  const long long s2 = as.jacColPtr[2] - 1;
  EXPECT_EQ(std::vector<int>(as.slqpJacRow + s2, as.slqpJacRow + s2 + 4),
            (std::vector<int>{2, 4, 5, 6}));
  const std::vector<double> r = {c[0] - 1, c[1] + 1, 4 - c[2], c[3], 10 - c[3], -x[1] * x[2]};
  for (int i = 0; i < rows; i++) EXPECT_EQ(as.slqpC[i], r[i]) << i;
  EXPECT_EQ(as.slqpGrad[0], s.g[0]);
  // m = 0 without pairs: no rows, every value finite.
  Scene u(sumOfSquares(2), {0, 0});
  ASSERT_EQ(slqpInitialize(u.ctx(), 0), 1);
  EXPECT_EQ(u.as().slqpNumRows, 0);
  EXPECT_EQ(slqpFormC(u.ctx(), 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            -1);
}

TEST(SlqpInit, LinearSolverControlsByKind) {
  {
    Scene s(hs071(), {1, 5, 5, 1});
    s.ctx()->linsolverInUse = LINSOLVER_HYBRID;
    s.ctx()->opt.linsolver_pivottol = 1e-20;
    ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
    EXPECT_EQ(s.as().linsolverAS, LINSOLVER_MA27);
    EXPECT_EQ(s.as().augIcntlAS[0], 0);
    EXPECT_EQ(s.as().augIcntlAS[1], 0);
    EXPECT_EQ(s.as().augCntlAS[0], 2.220446049250313e-16);  // never below 2^-52
    EXPECT_EQ(s.as().slqpAugCntl[0], 2.220446049250313e-16);
    EXPECT_EQ(s.as().augKeepLenAS, 3 * 10);
  }
  {
    Scene s(sumOfSquares(10000), std::vector<double>(10000, 0.0));
    s.ctx()->linsolverInUse = LINSOLVER_HYBRID;
    ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
    const ActiveSetData &as = s.as();
    EXPECT_EQ(as.linsolverAS, LINSOLVER_MA57);
    EXPECT_EQ(as.augIcntlAS[0], -1);
    EXPECT_EQ(as.augIcntlAS[5], 2);
    EXPECT_EQ(as.augIcntlAS[7], 1);
    EXPECT_EQ(as.augIcntlAS[14], 0);
    EXPECT_EQ(as.augCntlAS[0], s.ctx()->opt.linsolver_pivottol);
    const long long S = 20000;
    EXPECT_EQ(as.augKeepLenAS, 2 * (3 * S + as.augMaxNnzAS) + 42);
    EXPECT_EQ(as.augIworkLenAS, 5 * S);
    EXPECT_EQ(as.augLaAS, 3 * S + 1 + 2 * 30000);
    // Unconstrained: no LP objects.
    EXPECT_EQ(as.clpModel, nullptr);
  }
}

TEST(SlqpInit, StartPointFailuresEndWithTheirTexts) {
  struct Case {
    const char *name;
    std::function<void(Scene &)> spoil;
    const char *text;
  };
  const std::vector<Case> cases = {
      {"objective", [](Scene &s) { s.ctx()->tr.objInternal = NAN; },
       "ERROR: Objective function undefined at the initial point.\n"
       "       Please choose an initial point where the objective is defined.\n"},
      {"constraint", [](Scene &s) { s.ctx()->tr.cInternal[1] = INFINITY; },
       "\nERROR: Constraint c[1] is undefined at the initial point.\n"
       "       Please choose an initial point where all functions are defined.\n"},
      {"gradient", [](Scene &s) { s.ctx()->tr.objGradInternal[2] = NAN; },
       "\nERROR: Objective gradient undefined at current point.\n"
       "       No further progress can be made.\n"},
      {"jacobian", [](Scene &s) { s.ctx()->tr.jacInternal[5] = NAN; },
       "\nERROR: Jacobian undefined at current point.\n"
       "       No further progress can be made.\n"},
  };
  for (const Case &k : cases) {
    Scene s(hs071(), {1, 5, 5, 1});
    s.ctx()->opt.outlev = 1;
    k.spoil(s);
    s.L.log.clear();
    EXPECT_EQ(slqpInitialize(s.ctx(), 0), 0) << k.name;
    EXPECT_EQ(s.ctx()->ps.returnCode, VPR_RC_EVALUATION_FAILURE) << k.name;
    EXPECT_EQ(s.ctx()->ps.solveState, SOLVE_STATE_FINISHED) << k.name;
    EXPECT_EQ(s.L.log, k.text) << k.name;
  }
  // With constraint names the name is printed.
  Scene s(hs071(), {1, 5, 5, 1});
  char n0[] = "prod", n1[] = "sphere";
  char *names[] = {n0, n1};
  s.ctx()->prob.cNames = names;
  s.ctx()->opt.outlev = 1;
  s.ctx()->tr.cInternal[0] = NAN;
  EXPECT_EQ(slqpInitialize(s.ctx(), 0), 0);
  EXPECT_EQ(s.L.log,
            "\nERROR: Constraint prod is undefined at the initial point.\n"
            "       Please choose an initial point where all functions are defined.\n");
}

TEST(SlqpInit, StationaryStartAndCrossoverGiveUp) {
  {
    Seam seam;
    seam.script = [](VPR_context *ctx, SlqpStep st) {
      if (st == STEP_slqpTestStop) ctx->ps.barrierTerminate = 1;
      return 0;
    };
    Scene s(hs071(), {1, 5, 5, 1});
    s.ctx()->opt.outlev = 1;
    EXPECT_EQ(slqpInitialize(s.ctx(), 0), 1);
    EXPECT_EQ(s.ctx()->ps.solveState, SOLVE_STATE_FINISHED);
    EXPECT_EQ(s.as().lambdaChoice, 1);
    EXPECT_EQ(s.L.log,
              "\nWARNING: The initial point is a stationary point and only the first order\n"
              "         optimality conditions have been verified.\n");
    s.ctx()->tr.isLP = 1;  // a linear program says nothing
    s.L.log.clear();
    EXPECT_EQ(slqpInitialize(s.ctx(), 0), 1);
    EXPECT_EQ(s.L.log, "");
  }
  {
    Seam seam;
    seam.script = [](VPR_context *ctx, SlqpStep st) {
      if (st == STEP_crossoverActiveSet) ctx->ps.as.wsSize = 5;  // more members than variables
      return 0;
    };
    Scene s(hs071(), {1, 5, 5, 1});
    s.ctx()->ps.crossoverMode = 1;
    s.ctx()->opt.bar_maxcrossit = 1;
    s.ctx()->opt.outlev = 2;
    EXPECT_EQ(slqpInitialize(s.ctx(), 0), 1);
    EXPECT_EQ(s.ctx()->ps.solveState, SOLVE_STATE_FINISHED);
    EXPECT_EQ(s.as().crossoverFailed, 1);
    EXPECT_EQ(s.L.log, "Crossover mode unable to improve solution\n");
  }
}

// PARDISO calls with phase -1 (release of a handle), counted through the factor-routine table.
int pardisoReleases = 0;
void countingPardiso(void *pt[64], const long long *maxfct, const long long *mnum,
                     const long long *mtype, const long long *phase, const long long *n,
                     const double *a, const long long *ia, const long long *ja, long long *perm,
                     const long long *nrhs, long long *iparm, const long long *msglvl, double *b,
                     double *x, long long *error) {
  if (*phase == -1) pardisoReleases++;
  factorLibraryRoutines().pardiso64(pt, maxfct, mnum, mtype, phase, n, a, ia, ja, perm, nrhs,
                                    iparm, msglvl, b, x, error);
}
struct CountingPardiso {
  FactorRoutines table = factorLibraryRoutines();
  CountingPardiso() {
    table.pardiso64 = countingPardiso;
    pardisoReleases = 0;
    vpr_test_set_factor_routines(&table);
  }
  ~CountingPardiso() { vpr_test_set_factor_routines(nullptr); }
};

// Warm starts of kind 2 keep the arrays and LP objects and re-initialise the PARDISO handles
// after releasing them; the per-solve free releases everything.
TEST(SlqpInit, WarmStartsOfKindTwoLeakNothing) {
  const long live0 = lpLiveModelCount();
  CountingPardiso counting;
  {
    Scene s(hs071(), {1, 5, 5, 1}, 4);
    s.ctx()->linsolverInUse = LINSOLVER_MKLPARDISO;
    ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
    EXPECT_EQ(lpLiveModelCount(), live0 + 1);
    EXPECT_EQ(slqpLivePardisoHandles(s.ctx()), 2);  // augmented and KKT (sqp)
    double *x0 = s.as().slqpX;
    void *model = s.as().clpModel;
    s.ctx()->warmStart = 2;
    for (int k = 0; k < 1000; k++) {
      ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
      ASSERT_EQ(slqpLivePardisoHandles(s.ctx()), 2);
    }
    EXPECT_EQ(s.as().slqpX, x0);
    EXPECT_EQ(s.as().clpModel, model);
    EXPECT_EQ(lpLiveModelCount(), live0 + 1);
    EXPECT_EQ(pardisoReleases, 2 * 1000);  // both handles before each re-initialisation
    activeSetFreeWork(s.ctx());
    EXPECT_EQ(slqpLivePardisoHandles(s.ctx()), 0);
    EXPECT_EQ(pardisoReleases, 2 * 1001);
    EXPECT_EQ(lpLiveModelCount(), live0);
    EXPECT_EQ(s.as().slqpX, nullptr);
    // A cold initialisation after the free builds everything again; a second cold one
    // replaces the models instead of leaking them.
    s.ctx()->warmStart = 0;
    ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
    EXPECT_EQ(lpLiveModelCount(), live0 + 1);
    ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
    EXPECT_EQ(lpLiveModelCount(), live0 + 1);
  }
  EXPECT_EQ(lpLiveModelCount(), live0);  // released with the context
}

TEST(SlqpInit, LpBackEndsThatCannotBeCreated) {
  {
    Scene s(hs071(), {1, 5, 5, 1});
    s.ctx()->opt.act_lpsolver = 2;  // never bound: the error exit with -501
    s.ctx()->opt.outlev = 1;
    EXPECT_THROW(slqpInitialize(s.ctx(), 0), VprFatal);
    EXPECT_EQ(s.ctx()->ps.returnCode, VPR_RC_LP_SOLVER_FAILURE);
    EXPECT_EQ(s.ctx()->ps.solveState, SOLVE_STATE_FINISHED);
  }
  {
    Scene s(hs071(), {1, 5, 5, 1});
    s.ctx()->opt.act_lpsolver = 3;  // no Plenor library on this machine: -501
    s.ctx()->opt.outlev = 1;
    EXPECT_THROW(slqpInitialize(s.ctx(), 0), VprFatal);
    EXPECT_EQ(s.ctx()->ps.returnCode, VPR_RC_LP_SOLVER_FAILURE);
    EXPECT_EQ(s.L.log.rfind("\nERROR: Failed to load PLENOR library, error '", 0), 0u) << s.L.log;
  }
}

// Crossover: the first iteration takes the barrier working set without an LP unless it has
// more members than variables; Delta follows the proposed LP radius.
TEST(SlqpInit, CrossoverStartChoices) {
  struct Case {
    int wsSize, nodeSub, barrierStatus;
    double proposed;
    int lpSkip;
    double deltaLP;
  };
  const std::vector<Case> cases = {
      {2, 0, 0, 0.4, 1, 0.4},      // fewer members than variables: no LP
      {5, 0, 0, 0.4, 0, 0.4},      // more members than variables: solve the LP
      {2, 1, -200, 1e-7, 0, 1e-5},  // infeasible node: LP with radius at least 1e-5
      {2, 1, 0, 0.4, 1, 0.4},      // feasible node: as usual
  };
  for (const Case &k : cases) {
    Seam seam;
    seam.script = [&k](VPR_context *ctx, SlqpStep st) {
      if (st == STEP_crossoverActiveSet) ctx->ps.as.wsSize = k.wsSize;
      if (st == STEP_crossoverDeltaLP) ctx->ps.as.deltaLP = k.proposed;
      return 0;
    };
    Scene s(hs071(), {1, 5, 5, 1});
    s.ctx()->ps.crossoverMode = 1;
    s.ctx()->opt.bar_maxcrossit = 5;
    s.ctx()->isMipNodeSub = k.nodeSub;
    s.ctx()->ps.crossoverBarrierStatus = k.barrierStatus;
    ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
    EXPECT_EQ(s.ctx()->ps.solveState, SOLVE_STATE_RUNNING) << k.wsSize;
    EXPECT_EQ(s.as().lpSkip, k.lpSkip) << k.wsSize << " " << k.nodeSub;
    EXPECT_DOUBLE_EQ(s.as().deltaLP, k.deltaLP);
    EXPECT_DOUBLE_EQ(s.as().slqpTrustRadius, 2.0 * k.deltaLP / 0.8);
  }
}

TEST(SlqpInit, PardisoControlsOfBothSystems) {
  Scene s(hs071(), {1, 5, 5, 1}, 4);
  s.ctx()->linsolverInUse = LINSOLVER_MKLPARDISO;
  s.ctx()->opt.par_lsnumthreads = 9;
  s.ctx()->opt.linsolver_ooc = 2;
  ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
  const ActiveSetData &a = s.as();
  EXPECT_EQ(a.pardisoMtypeAS, -2);
  EXPECT_EQ(a.pardisoNrhsAS, 1);
  for (const long long *iparm : {a.augIparmAS, a.kktIparmAS}) {
    EXPECT_EQ(iparm[1], 2);
    EXPECT_EQ(iparm[2], 0);
    EXPECT_EQ(iparm[9], 12);
    EXPECT_EQ(iparm[10], 2);
    EXPECT_EQ(iparm[12], 1);
    EXPECT_EQ(iparm[20], 3);
    EXPECT_EQ(iparm[23], 1);  // more than 8 solver threads
    EXPECT_EQ(iparm[24], 1);
  }
  EXPECT_EQ(a.augIparmAS[26], 0);
  EXPECT_EQ(a.augIparmAS[59], 0);
  EXPECT_EQ(a.kktIparmAS[59], 2);  // out-of-core for the KKT system only
  EXPECT_EQ(a.augPardisoInitAS, 1);
  EXPECT_EQ(a.kktPardisoInitAS, 1);
}

}  // namespace
