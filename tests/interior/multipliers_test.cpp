// Multiplier operations of the barrier method on small hand-built layouts.
#include <gtest/gtest.h>

#include <vector>

#include "context/context.h"
#include "interior/barrier.h"
#include "interior/multipliers.h"

namespace {

int quiet(const char *, void *) { return 0; }

class MultTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx = VPR_new_puts(quiet, nullptr); }
  void TearDown() override {
    BarrierData &b = ctx->ps.bar;
    b.xBar = b.gradPhi = b.jacBar = nullptr;
    b.jacRow = b.jacCol = b.rowSide = b.bndRowVar = nullptr;
    VPR_free(&ctx);
  }
  // Layout: numEq equality rows, numIneq inequality rows, numFixed fixed rows, numBnd bound
  // rows; numX x-part variables.
  void layout(int numX, int numEq, int numIneq, int numFixed, int numBnd) {
    BarrierData &b = ctx->ps.bar;
    b.numX = numX, b.numEqRows = numEq, b.numIneqRows = numIneq, b.numFixedRows = numFixed;
    b.numBndRows = numBnd, b.coneDimTotal = 0;
    b.numConRows = numEq + numIneq;
    b.barNumRows = b.numConRows + numFixed + numBnd;
    b.numSlacks = numIneq + numBnd;
    b.numPrimal = numX + b.numSlacks;
  }
  VPR_context *ctx = nullptr;
};

TEST_F(MultTest, MeasuresWithoutSlacks) {
  layout(2, 1, 0, 0, 0);
  std::vector<double> lambda = {-4.0}, slacks;
  EXPECT_EQ(barLambdaMaxViol(ctx, lambda.data()), 0.0);
  EXPECT_EQ(getMinIneqLambdaVal(ctx, lambda.data()), 0.0);
  EXPECT_EQ(getMinSlackVal(ctx, slacks.data()), 0.0);
  EXPECT_EQ(getMaxSlackVal(ctx, slacks.data()), 0.0);
  EXPECT_EQ(getMaxLambdaVal(ctx, lambda.data()), 4.0);
}

TEST_F(MultTest, MeasuresPairSlacksWithTheirRows) {
  // Rows: eq 0, ineq 1, fixed 2, bound 3 and 4. Slacks: ineq slack, then two bound slacks.
  layout(2, 1, 1, 1, 2);
  std::vector<double> lambda = {-9, -0.5, -7, 2, 0.25}, slacks = {3, 0.1, 5};
  EXPECT_DOUBLE_EQ(barLambdaMaxViol(ctx, lambda.data()), 0.5);     // fixed row -7 ignored
  EXPECT_DOUBLE_EQ(getMinIneqLambdaVal(ctx, lambda.data()), -0.5);
  EXPECT_DOUBLE_EQ(getMinSlackVal(ctx, slacks.data()), 0.1);
  EXPECT_DOUBLE_EQ(getMaxSlackVal(ctx, slacks.data()), 5.0);
  std::vector<double> work(5);
  int numBnd = 2;
  replaceNegByZero(ctx, 5, 3, 1, 1, numBnd, lambda.data(), work.data());
  EXPECT_EQ(lambda, (std::vector<double>{-9, 0, -7, 2, 0.25}));  // only slack rows projected
}

TEST_F(MultTest, BlendTowardAnEstimate) {
  // One inequality row, slack 1, mu 1: p = 1; L = -1 gives alphaL = 0.5 and entry 0.
  layout(1, 1, 1, 0, 0);
  std::vector<double> slacks = {1.0}, est = {5.0, -1.0}, out(2);
  barLambdaPrimalToLS(ctx, 2, 2, 1, 1, 0, 1.0, 0.99, 0, slacks.data(), est.data(), out.data());
  EXPECT_DOUBLE_EQ(out[0], 5.0);  // equality row takes the estimate
  EXPECT_DOUBLE_EQ(out[1], 0.0);
  // An estimate above the primal estimate is taken as it is.
  est[1] = 3.0;
  barLambdaPrimalToLS(ctx, 2, 2, 1, 1, 0, 1.0, 0.99, 0, slacks.data(), est.data(), out.data());
  EXPECT_DOUBLE_EQ(out[1], 3.0);
  // Two slack rows: the most limiting one decides the common fraction.
  layout(1, 0, 2, 0, 0);
  slacks = {1.0, 0.5};  // p = 2, 4
  est = {1.0, -4.0};    // limits: 2 / 1 = 2 (>1), 4 / 8 = 0.5
  out.assign(2, 0.0);
  barLambdaPrimalToLS(ctx, 2, 2, 2, 0, 0, 2.0, 0.99, 0, slacks.data(), est.data(), out.data());
  EXPECT_DOUBLE_EQ(out[0], 2.0 + 0.5 * (1.0 - 2.0));
  EXPECT_DOUBLE_EQ(out[1], 0.0);
}

TEST_F(MultTest, InternalMultipliersFromTheRows) {
  // Internal problem: constraints c0 (equality), c1 (measured from upper), c2 (free, no row);
  // variables v0 in [-1, 1], v1 >= 0, v2 <= 3, v3 free, v4 fixed at 2.
  layout(5, 1, 1, 1, 4);
  const double B = 1e20;
  std::vector<double> xLo = {-1, 0, -B, -B, 2}, xUp = {1, B, 3, B, 2};
  std::vector<int32_t> xType = {3, 1, 2, 0, 4}, conToRow = {1, 2, 0};
  std::vector<int32_t> rowSide = {0, 1, 0, 0, 1, 0, 1};
  // Rows: eq 0, ineq 1, fixed 2 (v4), bound rows 3,4 (v0 lower, upper), 5 (v1 lower), 6 (v2 up).
  std::vector<double> lambda = {1.5, 2.5, 0.7, 0.3, 0.8, 0.4, 0.9}, out(8), work(7);
  barrierLambdaTransformToPre(ctx, 5, 3, 11, 7, 5, 1, 4, lambda.data(), out.data(),
                              rowSide.data(), xLo.data(), xUp.data(), conToRow.data(),
                              work.data(), xType.data());
  std::vector<double> expected = {-1.5, 2.5, 0.0,        // constraints
                                  0.8 - 0.3, -0.4, 0.9,  // v0: upper - lower; v1; v2
                                  0.0, -0.7};            // v3 free; v4 fixed
  for (int i = 0; i < 8; i++) EXPECT_DOUBLE_EQ(out[i], expected[i]) << i;
}

TEST_F(MultTest, BoundMultipliersRiseTowardTheDualResidual) {
  // numX 1 with bounds on both sides: rows 0 (lower), 1 (upper); slacks at x[1], x[2].
  layout(1, 0, 0, 0, 2);
  BarrierData &b = ctx->ps.bar;
  std::vector<double> x = {0.0, 0.5, 2.0}, grad = {3.0, -0.1, -0.1};
  // Barrier Jacobian: row 0 = x - lo - s0 (entries +1 at x, -s0), row 1 = up - x - s1.
  std::vector<double> jac = {1.0, -0.5, -1.0, -2.0};
  std::vector<int32_t> jr = {1, 1, 2, 2}, jc = {1, 2, 1, 3}, side = {0, 1}, var = {1, 1};
  b.xBar = x.data(), b.gradPhi = grad.data(), b.jacBar = jac.data(), b.jacNnz = 4;
  b.jacRow = jr.data(), b.jacCol = jc.data(), b.rowSide = side.data(), b.bndRowVar = var.data();
  b.barMu = 1.0;
  ctx->counters[SC_numMajorIters] = 3;
  std::vector<double> lambda = {0.1, 0.1};
  resetBndMultipliers(ctx, lambda.data());
  // r_x = 3 - (0.1 - 0.1) = 3. Upper row first: r' = 3 - 0.1 = 2.9, c = -2.9: not > 1e-15, kept.
  // Lower row: r' = 3 + 0.1 = 3.1, c = 3.1, p = 1 / 0.5 = 2: target 2 > 0.1, so lambda_0 = 2.
  EXPECT_DOUBLE_EQ(lambda[0], 2.0);
  EXPECT_DOUBLE_EQ(lambda[1], 0.1);
  // Before the first major iteration the target may reach 1e6 p.
  ctx->counters[SC_numMajorIters] = 0;
  lambda = {0.1, 0.1};
  resetBndMultipliers(ctx, lambda.data());
  EXPECT_DOUBLE_EQ(lambda[0], 3.1);
  // The multiplier never falls.
  lambda = {50.0, 0.1};
  resetBndMultipliers(ctx, lambda.data());
  EXPECT_DOUBLE_EQ(lambda[0], 50.0);
}

}  // namespace
