// Refinement of the barrier solution in the stop test: once a refinement runs, an iterate that
// is not optimal, or whose KKT error grew, gives back the solution kept before it (application
// and internal x, multipliers, objective) and ends the solve with code 0; an optimal iterate
// whose KKT error did not grow ends the solve as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interior/barrier.h"
#include "interior/barrier_fixture.h"
#include "interior/stoptest.h"

using namespace barrier_test;

namespace {

struct Refine : ::testing::Test {
  Loaded L{hs071()};
  const std::vector<double> kept{1.0, 4.743, 3.8211, 1.3794};   // the converged point
  const std::vector<double> later{1.1, 4.6, 3.9, 1.4};          // the refined iterate

  void SetUp() override {
    VPR_context *ctx = L.ctx;
    const double lo[] = {1, 1, 1, 1}, up[] = {5, 5, 5, 5}, clo[] = {25, 40}, cup[] = {1e20, 40};
    const int ctype[] = {1, 1}, jv[] = {0, 1, 2, 3, 0, 1, 2, 3}, jc[] = {0, 0, 0, 0, 1, 1, 1, 1};
    const double x0[] = {1, 5, 5, 1};
    ASSERT_EQ(VPR_init_problem(ctx, 4, 0, 0, lo, up, 2, ctype, clo, cup, 8, jv, jc, 0, nullptr,
                               nullptr, x0, nullptr),
              0);
    L.fill();
    barrierBuildLayout(ctx);
    ctx->opt.scale = 0;
    ProblemData &p = ctx->prob;
    vpr_malloc_double(ctx, &ctx->bestX, 4);
    vpr_malloc_double(ctx, &ctx->bestLambda, 6);
    vpr_malloc_double(ctx, &ctx->bestC, 2);
    vpr_malloc_double(ctx, &ctx->bestObjGrad, 4);
    vpr_malloc_double(ctx, &ctx->bestJac, 8);
    if (!ctx->tr.lambdaInternalKept) vpr_malloc_double(ctx, &ctx->tr.lambdaInternalKept, 6);
    // The converged solution, kept when the refinement started.
    setPoint(kept, 17.014, 0.5);
    storeBestSolution(ctx, p.x, p.lambda, p.c, p.objGrad, p.jac, 1e-7, 1e-7, p.obj);
    // The refined iterate.
    setPoint(later, 18.5, -0.25);
    for (int j = 0; j < 4; j++) L.bar().xBar[j] = later[j];
    L.bar().refineCount = 1;
    L.bar().stop.optTol = 1e-6;
    ctx->isFeasibleNow = 1;
    ctx->opt.debug = 1;
  }
  void setPoint(const std::vector<double> &x, double obj, double lambda) {
    ProblemData &p = L.ctx->prob;
    for (int j = 0; j < 4; j++) p.x[j] = x[j];
    for (int i = 0; i < 6; i++) p.lambda[i] = lambda;
    p.c[0] = x[0] * x[1] * x[2] * x[3];
    p.c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    p.obj = obj;
  }
  void test(double optErr, double kkt, double kktPrev) {
    VPR_context *ctx = L.ctx;
    ctx->ps.absOptError = optErr;
    ctx->ps.absFeasError = 0.0;
    L.bar().muSt.kktErrAbs = kkt;
    L.bar().muSt.kktErrAbsPrev = kktPrev;
    ctx->ps.barrierTerminate = 0;
    ctx->ps.returnCode = 12345;
    barrierStopOptimality(ctx);
  }
};

TEST_F(Refine, ANonOptimalIterateGivesTheKeptSolutionBack) {
  test(1e-3, 1e-3, 1e-7);
  VPR_context *ctx = L.ctx;
  EXPECT_EQ(ctx->ps.barrierTerminate, 1);
  EXPECT_EQ(ctx->ps.returnCode, 0);
  EXPECT_NE(L.log.find("Restore Solution...\n"), std::string::npos);
  for (int j = 0; j < 4; j++) {
    EXPECT_EQ(ctx->prob.x[j], kept[j]) << j;
    EXPECT_EQ(L.bar().xBar[j], kept[j]) << "internal x " << j;
  }
  EXPECT_EQ(ctx->prob.obj, 17.014);
  EXPECT_EQ(ctx->ps.absOptError, 1e-7);
  EXPECT_EQ(ctx->tr.lambdaInternalKept[0], 0.5);
  EXPECT_EQ(L.bar().ls.stepNorm, 0.0);
  // What the solve returns at its end is the kept solution, not this iterate.
  EXPECT_EQ(ctx->bestX[1], kept[1]);
}

TEST_F(Refine, InAnSqpQpSubContextTheRestoreIsSilent) {
  L.ctx->isQpSub = 1;
  test(1e-3, 1e-3, 1e-7);
  EXPECT_EQ(L.ctx->ps.barrierTerminate, 1);
  EXPECT_EQ(L.ctx->ps.returnCode, 0);
  EXPECT_EQ(L.log.find("Restore Solution"), std::string::npos);
  EXPECT_EQ(L.ctx->prob.x[0], kept[0]);  // the kept solution still comes back
}

TEST_F(Refine, AnOptimalIterateWithAGrowingKktErrorGivesItBackToo) {
  test(1e-8, 2e-7, 1e-7);
  EXPECT_EQ(L.ctx->ps.barrierTerminate, 1);
  EXPECT_EQ(L.ctx->ps.returnCode, 0);
  EXPECT_EQ(L.bar().xBar[0], kept[0]);
  EXPECT_EQ(L.ctx->prob.obj, 17.014);
}

TEST_F(Refine, AnOptimalIterateWhoseKktErrorDidNotGrowEndsAsItIs) {
  test(1e-8, 5e-8, 1e-7);
  EXPECT_EQ(L.ctx->ps.barrierTerminate, 1);
  EXPECT_EQ(L.ctx->ps.returnCode, 0);
  EXPECT_EQ(L.log.find("Restore Solution"), std::string::npos);
  EXPECT_EQ(L.bar().xBar[0], later[0]);
  EXPECT_EQ(L.ctx->bestX[0], later[0]);  // the refined iterate is the one kept now
  EXPECT_EQ(L.ctx->prob.obj, 18.5);
}

}  // namespace
