// Services of the mixed-integer SQP method: point repair, integer step norm, quasi-Newton
// rescaling, trust-region restart, incumbent bookkeeping and the iteration line.
#include <cfloat>
#include <cmath>

#include "activeset/later_steps.h"
#include "mip/misqp.h"
#include "mip/mip_fixture.h"

namespace {

TEST(MisqpCheckVars, RepairTable) {
  struct Case {
    int type;
    double lo, up, x;
    double repaired;
    int result;
  };
  const Case cases[] = {
      {VPR_VARTYPE_INTEGER, 0, 10, 2.5, 2, -1},     // tie: the floor
      {VPR_VARTYPE_INTEGER, 0, 10, 3.0, 3, 0},
      {VPR_VARTYPE_INTEGER, 3, 10, 2.5, 3, -1},     // clamped to 3, which is integral
      {VPR_VARTYPE_INTEGER, 0, 2, 2.5, 2, -1},      // clamped, not rounded further
      {VPR_VARTYPE_INTEGER, 0, 10, 2.7, 3, -1},     // the nearer neighbour
      {VPR_VARTYPE_INTEGER, 2.7, 10, 2.9, 3, -1},   // floor below the lower bound
      {VPR_VARTYPE_INTEGER, 0, 2.9, 2.8, 2, -1},    // ceiling above the upper bound
      {VPR_VARTYPE_BINARY, 0, 1, 0.4, 0, -1},
      {VPR_VARTYPE_BINARY, 0, 1, 1.2, 1, -1},
      {VPR_VARTYPE_CONTINUOUS, 0, 10, 2.5, 2.5, 0},
      {VPR_VARTYPE_CONTINUOUS, 0, 10, -1.5, 0, -1},
      {VPR_VARTYPE_INTEGER, -5, 5, -2.5, -3, -1},   // tie below zero: the floor
  };
  MipContext mc;
  for (const Case &k : cases) {
    double x = k.x;
    EXPECT_EQ(misqpCheckVars(mc.ctx, 0, 1, &k.type, &k.lo, &k.up, &x), k.result) << k.x;
    EXPECT_EQ(x, k.x) << "no repair leaves x alone";
    EXPECT_EQ(misqpCheckVars(mc.ctx, 1, 1, &k.type, &k.lo, &k.up, &x), k.result) << k.x;
    EXPECT_EQ(x, k.repaired) << k.x << " in [" << k.lo << ", " << k.up << "]";
    EXPECT_EQ(misqpCheckVars(mc.ctx, 0, 1, &k.type, &k.lo, &k.up, &x), 0) << "repaired point";
  }
  // Several variables: one violation makes the result -1; every variable is repaired.
  const int types[3] = {VPR_VARTYPE_INTEGER, VPR_VARTYPE_CONTINUOUS, VPR_VARTYPE_BINARY};
  const double lo[3] = {0, 0, 0}, up[3] = {10, 10, 1};
  double x[3] = {4.0, 3.3, 0.6};
  EXPECT_EQ(misqpCheckVars(mc.ctx, 1, 3, types, lo, up, x), -1);
  EXPECT_EQ(x[0], 4.0);
  EXPECT_EQ(x[1], 3.3);
  EXPECT_EQ(x[2], 1.0);
}

// A context with a defined problem (n = 3, m = 1) and an internal problem that is the
// application's (no presolve, no scaling), so that the internal and application spaces agree.
struct MisqpFixture : ::testing::Test {
  MipContext mc;
  std::vector<int> internalTypes{VPR_VARTYPE_CONTINUOUS, VPR_VARTYPE_INTEGER, VPR_VARTYPE_BINARY};
  std::vector<double> bestX = std::vector<double>(3, 0.0), bestC = std::vector<double>(1, 0.0);
  void SetUp() override { define(VPR_OBJGOAL_MINIMIZE); }
  void define(int goal) {
    if (mc.ctx) {
      TearDown();  // the borrowed arrays are not the context's to free
      VPR_free(&mc.ctx);
    }
    mc.ctx = VPR_new_puts(captureInto, &mc.out);
    const int types[3] = {0, 1, 2};
    const double lo[3] = {0, 0, 0}, up[3] = {10, 10, 1};
    const int cType[1] = {VPR_CONTYPE_LINEAR}, cFn[1] = {1};
    const double cLo[1] = {-VPR_INFBOUND}, cUp[1] = {5};
    const int jv[3] = {0, 1, 2}, jc[3] = {0, 0, 0};
    const double x0[3] = {1, 1, 0};
    ASSERT_EQ(VPR_mip_init_problem64(mc.ctx, 3, goal, VPR_OBJTYPE_LINEAR, 1, types, lo, up, 1,
                                     cType, cFn, cLo, cUp, 3, jv, jc, 0, nullptr, nullptr, x0,
                                     nullptr),
              0);
    mc.ctx->opt.scale = 0;
    mc.ctx->tr.nInternal = 3;
    mc.ctx->tr.xTypesInternal = internalTypes.data();
    ActiveSetData &as = mc.ctx->ps.as;
    as.misqpBestX = bestX.data();
    as.misqpBestC = bestC.data();
    as.misqpBestObj = goal == VPR_OBJGOAL_MAXIMIZE ? -DBL_MAX : DBL_MAX;
    mc.take();
  }
  void TearDown() override {
    mc.ctx->tr.xTypesInternal = nullptr;
    mc.ctx->ps.as.misqpBestX = mc.ctx->ps.as.misqpBestC = nullptr;
  }
  static int captureInto(const char *text, void *user) {
    static_cast<std::string *>(user)->append(text);
    return 0;
  }
};

TEST_F(MisqpFixture, IntegerStepNorm) {
  const double d[3] = {-9.0, -3.0, 2.0};
  EXPECT_EQ(misqpGetNormdI(mc.ctx, d), 3.0);  // the continuous -9 does not count
  internalTypes = {0, 0, 0};
  mc.ctx->tr.xTypesInternal = internalTypes.data();
  EXPECT_EQ(misqpGetNormdI(mc.ctx, d), 0.0);
  mc.ctx->tr.nInternal = 0;
  EXPECT_EQ(misqpGetNormdI(mc.ctx, d), 0.0);
}

TEST_F(MisqpFixture, RescaleQuasiNewtonMatrix) {
  double value = -1;
  double B[3] = {4.0, 1.0, -2.0};  // packed upper triangle of a 2 x 2 matrix
  mc.ctx->opt.hessopt = 1;         // exact Hessian: never scaled
  EXPECT_EQ(misqpRescaleB(mc.ctx, 2, B, 2.0, &value), 0);
  EXPECT_EQ(value, 2.0);
  EXPECT_EQ(B[0], 4.0);
  for (int hessopt : {2, 3}) {
    double Bq[3] = {4.0, 1.0, -2.0};
    mc.ctx->opt.hessopt = hessopt;
    EXPECT_EQ(misqpRescaleB(mc.ctx, 2, Bq, 2.0, &value), 1);  // s = 1 < a = 4
    EXPECT_EQ(value, 0.25);
    EXPECT_EQ(Bq[0], 1.0);
    EXPECT_EQ(Bq[1], 0.25);
    EXPECT_EQ(Bq[2], -0.5);
    EXPECT_EQ(misqpRescaleB(mc.ctx, 2, Bq, 4.0, &value), 0);  // s = 2 >= a = 1
    EXPECT_EQ(value, 2.0);
    EXPECT_EQ(misqpRescaleB(mc.ctx, 2, Bq, 1e-8, &value), 0);  // s too small
    EXPECT_EQ(Bq[0], 1.0);
  }
}

TEST_F(MisqpFixture, RestartResetsRadii) {
  ActiveSetData &as = mc.ctx->ps.as;
  mc.ctx->tr.nInternal = 4;
  mc.ctx->opt.delta = 1.7;
  as.deltaLPRatio = 0.8;
  misqpRestart(mc.ctx);
  EXPECT_DOUBLE_EQ(as.slqpTrustRadius, 3.4);
  EXPECT_EQ(as.intTrustRadius, 3.0);
  EXPECT_EQ(as.intTrustRadiusPrinted, 3.0);
  EXPECT_DOUBLE_EQ(as.deltaLP, 0.8 * 3.4 / 2.0);
}

TEST_F(MisqpFixture, IncumbentFollowsFeasibleImprovements) {
  ProblemData &p = mc.ctx->prob;
  ActiveSetData &as = mc.ctx->ps.as;
  const double x1[3] = {1.5, 2, 1}, c1[1] = {4.5};
  mc.ctx->isFeasibleNow = 0;
  misqpCheckIncumbent(mc.ctx, x1, c1, 3.0);  // infeasible: nothing, and none to publish
  EXPECT_EQ(p.mipHasIncumbent, 0);
  EXPECT_EQ(as.misqpBestObj, DBL_MAX);
  mc.ctx->isFeasibleNow = 1;
  mc.ctx->ps.absFeasError = 1e-9;
  misqpCheckIncumbent(mc.ctx, x1, c1, 3.0);
  EXPECT_EQ(as.misqpBestObj, 3.0);
  EXPECT_EQ(bestX, (std::vector<double>{1.5, 2, 1}));
  EXPECT_EQ(bestC[0], 4.5);
  EXPECT_EQ(p.mipHasIncumbent, 1);
  EXPECT_EQ(mc.ctx->mip.incumbentObj, 3.0);
  double inc[3];
  EXPECT_EQ(VPR_get_mip_incumbent_x(mc.ctx, inc), 1);
  EXPECT_EQ(std::vector<double>(inc, inc + 3), bestX);
  const double x2[3] = {0, 3, 0}, c2[1] = {3};
  misqpCheckIncumbent(mc.ctx, x2, c2, 3.0);  // equal: not strictly better
  EXPECT_EQ(bestX[0], 1.5);
  mc.ctx->isFeasibleNow = 0;
  misqpCheckIncumbent(mc.ctx, x2, c2, 1.0);  // better but infeasible
  EXPECT_EQ(bestX[0], 1.5);
  mc.ctx->isFeasibleNow = 1;
  misqpCheckIncumbent(mc.ctx, x2, c2, 1.0);
  EXPECT_EQ(as.misqpBestObj, 1.0);
  EXPECT_EQ(mc.ctx->mip.incumbentObj, 1.0);
  EXPECT_EQ(bestX, (std::vector<double>{0, 3, 0}));
}

TEST_F(MisqpFixture, MaximizingComparesApplicationObjectives) {
  define(VPR_OBJGOAL_MAXIMIZE);
  ActiveSetData &as = mc.ctx->ps.as;
  mc.ctx->isFeasibleNow = 1;
  const double x[3] = {1, 1, 1}, c[1] = {3};
  misqpCheckIncumbent(mc.ctx, x, c, -7.0);  // the internal problem minimizes -f
  EXPECT_EQ(as.misqpBestObj, 7.0);
  misqpCheckIncumbent(mc.ctx, x, c, -5.0);  // f = 5 is worse
  EXPECT_EQ(as.misqpBestObj, 7.0);
  EXPECT_EQ(mc.ctx->mip.incumbentObj, 7.0);
  EXPECT_EQ(mc.ctx->prob.mipHasIncumbent, 1);
}

TEST_F(MisqpFixture, IterationLine) {
  VPR_context *ctx = mc.ctx;
  ActiveSetData &as = ctx->ps.as;
  ctx->counters[SC_numFCevals] = 31;
  as.objValue = 1.5;
  as.normStep = 0.5;
  as.normStepInt = 1.0;
  as.stepAccepted = 1;
  ctx->ps.absFeasError = 0.0;
  ctx->opt.mip_outinterval = 10;
  const std::string head = "      20        31    1.50e+00   0.00e+00";
  const std::string norms = "   5.0e-01   1.0e+00\n";
  ctx->counters[SC_numMajorIters] = 20;
  ctx->isFeasibleNow = 0;
  misqpPrintIter(ctx);
  EXPECT_EQ(mc.take(), head + "            " + norms);  // on the interval, no incumbent
  ctx->counters[SC_numMajorIters] = 23;
  misqpPrintIter(ctx);
  EXPECT_EQ(mc.take(), "");  // off the interval and infeasible
  ctx->isFeasibleNow = 1;
  ctx->prob.mipHasIncumbent = 1;
  ctx->mip.incumbentObj = 1.5;
  misqpPrintIter(ctx);
  EXPECT_EQ(mc.take(), "      23        31    1.50e+00   0.00e+00    1.50e+00" + norms);
  as.stepAccepted = 0;
  misqpPrintIter(ctx);
  EXPECT_EQ(mc.take(), "");  // a rejected step lists nothing
  as.stepAccepted = 1;
  ctx->isFeasibleNow = 0;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  misqpPrintIter(ctx);
  EXPECT_NE(mc.take(), "");  // the end of the solve is listed
  ctx->counters[SC_numMajorIters] = 0;
  misqpPrintIter(ctx);
  EXPECT_EQ(mc.take(), "       0        31    1.50e+00   0.00e+00    1.50e+00\n");
  ctx->opt.mip_outinterval = 0;  // no division by it
  ctx->counters[SC_numMajorIters] = 7;
  ctx->ps.solveState = 0;
  misqpPrintIter(ctx);
  EXPECT_NE(mc.take(), "");
  ctx->opt.mip_outlevel = 0;
  misqpPrintIter(ctx);
  EXPECT_EQ(mc.take(), "");
}

}  // namespace

namespace {

// The active-set loop's steps run the services on the loop's own state: the point repair on
// the trial point or on the iterate as the loop says, the integer step norm of the step, and the
// rescaling of the dense quasi-Newton matrix with its outcome reported (the stop test goes on
// only when the matrix changed).
TEST_F(MisqpFixture, LoopStepsWorkOnTheLoopState) {
  ActiveSetData &as = mc.ctx->ps.as;
  TransformData &t = mc.ctx->tr;
  double lo[3] = {0, 0, 0}, up[3] = {10, 10, 1};
  double xTrial[3] = {2.5, 2.5, 0.7}, slqpX[3] = {-1.0, 3.6, 0.2}, step[3] = {-9.0, 2.0, -4.0};
  double H[6] = {8, 1, 0, 2, 0, 4};  // packed upper triangle of a 3 x 3 matrix
  t.xLoInternal = lo;
  t.xUpInternal = up;
  t.hessInternal = H;
  as.xTrial = xTrial;
  as.slqpX = slqpX;
  as.slqpStep = step;
  as.misqpCheckTrial = 1;
  EXPECT_EQ(slqpBuiltStep(mc.ctx, STEP_misqpCheckVars), 0);
  EXPECT_EQ(xTrial[0], 2.5);  // continuous
  EXPECT_EQ(xTrial[1], 2.0);
  EXPECT_EQ(xTrial[2], 1.0);
  EXPECT_EQ(slqpX[0], -1.0);  // the iterate is not touched
  as.misqpCheckTrial = 0;
  EXPECT_EQ(slqpBuiltStep(mc.ctx, STEP_misqpCheckVars), 0);
  EXPECT_EQ(slqpX[0], 0.0);
  EXPECT_EQ(slqpX[1], 4.0);
  EXPECT_EQ(slqpX[2], 0.0);
  EXPECT_EQ(slqpBuiltStep(mc.ctx, STEP_misqpGetNormdI), 0);
  EXPECT_EQ(as.normStepInt, 4.0);
  // Dense BFGS with target 6: s = 2 < a = 8, every entry scaled by 1/4.
  mc.ctx->opt.hessopt = 2;
  t.nnzHInternal = 6;
  as.normGradInf = 6.0;
  EXPECT_EQ(slqpBuiltStep(mc.ctx, STEP_misqpRescaleB), 0);
  EXPECT_EQ(as.misqpRescaled, 1);
  EXPECT_EQ(H[0], 2.0);
  EXPECT_EQ(H[5], 1.0);
  // Nothing left to scale (s = 2 >= a = 2), an exact Hessian, or a matrix that is not dense.
  EXPECT_EQ(slqpBuiltStep(mc.ctx, STEP_misqpRescaleB), 0);
  EXPECT_EQ(as.misqpRescaled, 0);
  as.normGradInf = 0.6;
  mc.ctx->opt.hessopt = 1;
  EXPECT_EQ(slqpBuiltStep(mc.ctx, STEP_misqpRescaleB), 0);
  EXPECT_EQ(as.misqpRescaled, 0);
  mc.ctx->opt.hessopt = 3;
  t.nnzHInternal = 3;
  EXPECT_EQ(slqpBuiltStep(mc.ctx, STEP_misqpRescaleB), 0);
  EXPECT_EQ(as.misqpRescaled, 0);
  EXPECT_EQ(H[0], 2.0);
  t.xLoInternal = t.xUpInternal = t.hessInternal = nullptr;
  as.xTrial = as.slqpX = as.slqpStep = nullptr;
}

}  // namespace
