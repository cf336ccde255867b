// The QP step of the LP dispatch: with a QP step in use the LP of the iteration plus the Hessian
// block of the working-set KKT matrix is solved by the nested QP solve; a QP step that is no
// descent direction of the l1 merit function gives way to the LP of the same iteration.
#include "layout_scene.h"
#include "lp/lp_solve.h"

using namespace lp_test;

namespace {

// The layout scene with a QP step in use and H = I in the working-set KKT arrays, numbered from
// 0 as the main loop forms them (rows 0-based; with PARDISO compressed rows whose columns count
// from 1).
struct QpScene : LayoutScene {
  explicit QpScene(int linsolver) {
    ctx->opt.hessopt = 1;
    ctx->actQpalgInUse = 1;
    as.linsolverAS = linsolver;
    fill(ctx, &as.kktRowAS, {0, 1});
    fill(ctx, &as.kktColAS, {0, 1});
    fill(ctx, &as.kktValAS, {1.0, 1.0});
    fill<long long>(ctx, &as.kktPardisoJaAS, {1, 2});
    fill<long long>(ctx, &as.kktPardisoIaAS, {1, 2, 3});
    as.kktNnzAS = 2;
    as.slqpNnzA = as.slqpNnzJ;  // the row-form Jacobian of the merit derivative
    LPsetJacStructure(ctx, 1);
    as.clpModel = lpClpNewModel();
    as.lpReloadNeeded = 1;
    as.useQPStep = as.qpStepOn = 1;
    as.deltaLP = 0.3;
  }
  int solve() {
    LPinitialize(ctx);
    as.lpSteerSolves = 1;
    return vpr_guard(ctx, [&] { return LPsolve(ctx); });
  }
  ~QpScene() { lpReleaseModels(ctx); }
};

}  // namespace

// min 0.5|d|^2 + d0 + d1 (nu = 100 on the slacks) with d0 + d1 = 1, d0 >= 0.2, -3 <= d1 <= 2:
// d = (0.5, 0.5), the equality's multiplier 1.5, no slack. The same step with every layout of
// the KKT arrays: with PARDISO the Hessian columns must be read in the rows' base.
TEST(LpQpStep, TheQpStepStandsWithItsMultipliers) {
  for (int linsolver : {LINSOLVER_MA27, LINSOLVER_MA57, LINSOLVER_MKLPARDISO}) {
    SCOPED_TRACE(linsolver);
    QpScene sc(linsolver);
    ASSERT_EQ(sc.solve(), 0);
    const LpLayerData &lp = sc.ctx->ps.lp;
    EXPECT_EQ(lp.qpStatus, 0);
    EXPECT_EQ(lp.numQPSolves, 1);
    EXPECT_EQ(lp.numQPSolvesTotal, 1);
    EXPECT_EQ(lp.numLPSolves, 0);  // no LP behind the QP step
    EXPECT_EQ(sc.as.useQPStep, 1);
    EXPECT_EQ(sc.as.kktNnzSaved, 2);
    EXPECT_NEAR(sc.as.dLP[0], 0.5, 1e-6);
    EXPECT_NEAR(sc.as.dLP[1], 0.5, 1e-6);
    for (int j = 2; j < sc.as.lpNumCols; j++) EXPECT_NEAR(sc.as.dLP[j], 0.0, 1e-6) << j;
    EXPECT_NEAR(sc.as.lpRowDuals[0], 1.5, 1e-5);
    for (int k = 0; k < sc.as.lpNumCols + sc.as.slqpNumRows; k++)
      EXPECT_EQ(sc.as.lpBasisStatus[k], 3);
    EXPECT_EQ(sc.ctx->penaltyParam, 100.0);
  }
}

// At a feasible point with a zero gradient the QP step is zero, so it is no descent direction:
// the iteration takes the LP with the penalty of its start and the box of the LP radius.
TEST(LpQpStep, NoDescentFallsBackToTheLpOfTheIteration) {
  QpScene sc(LINSOLVER_MA27);
  sc.as.slqpGrad[0] = sc.as.slqpGrad[1] = 0.0;
  sc.as.slqpC[0] = 0.0, sc.as.slqpC[1] = 0.5;
  sc.as.penaltyAtIterStart = 40.0;
  ASSERT_EQ(sc.solve(), 0);
  const LpLayerData &lp = sc.ctx->ps.lp;
  EXPECT_EQ(sc.as.useQPStep, 0);
  EXPECT_EQ(sc.as.qpStepOn, 0);
  EXPECT_EQ(sc.as.steerActive, 1);
  EXPECT_EQ(sc.ctx->penaltyParam, 40.0);
  EXPECT_EQ(lp.numQPSolves, 1);  // the QP solve stays counted
  EXPECT_EQ(lp.numLPSolves, 1);
  EXPECT_EQ(lp.lpUpdateMode, 0);  // a reload was pending
  EXPECT_EQ(sc.as.lpSteerSolves, 1);
  EXPECT_EQ(sc.as.lpStatusAS, 0);
  // The LP ran in the box of radius 0.3.
  for (int j = 0; j < 2; j++) {
    EXPECT_LE(std::fabs(sc.as.dLP[j]), 0.3 + 1e-12) << j;
    EXPECT_EQ(sc.as.lpColUpper[j], 0.3);
  }
}

// The feasibility objective (lpObjMode 2) keeps the QP step without the descent test: the step
// columns are clamped to [-1000, 1000] and no Hessian is passed.
TEST(LpQpStep, FeasibilityObjectiveKeepsTheStep) {
  QpScene sc(LINSOLVER_MA27);
  LPinitialize(sc.ctx);
  sc.as.lpObjMode = 2;
  LPsetObjective(sc.ctx);
  sc.as.lpSteerSolves = 2;
  ASSERT_EQ(vpr_guard(sc.ctx, [&] { return LPsolve(sc.ctx); }), 0);
  EXPECT_EQ(sc.as.useQPStep, 1);
  EXPECT_EQ(sc.ctx->ps.lp.numLPSolves, 0);
  // Zero slack suffices: the step meets the linearised rows.
  EXPECT_NEAR(sc.as.dLP[0] + sc.as.dLP[1], 1.0, 1e-6);
  EXPECT_GE(sc.as.dLP[0], 0.2 - 1e-6);
}
