// The start heuristic on the node fixture's problem
//   min (x0 - 1.3)^2 + (x1 - 2.6)^2 + (x2 - 0.3)^2, x0 + x1 + x2 <= 3.5, x1^2 - x0 >= 1,
//   x0 integer in [0, 10], x1 in [0, 10], x2 binary,
// and the flips of a repeated rounding.
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "mip/heur.h"
#include "mip/minlp.h"
#include "mip/mip_fixture.h"
#include "mip/node_subproblem_fixture.h"

namespace {

using nodesub::Parent;

int plainRoutine(const int req, const int n, const int m, const int nnzJ, const int nnzH,
                 const double *const x, const double *const lambda, double *const obj,
                 double *const c, double *const grad, double *const jac, double *const hess,
                 double *const hessVector, void *) {
  return nodesub::classicRoutine(req, n, m, nnzJ, nnzH, x, lambda, obj, c, grad, jac, hess,
                                 hessVector, nullptr);
}

struct HeurFixture : ::testing::Test {
  Parent parent{false};
  VPR_context *ctx = parent.ctx;
  MINLPrecord minlp{};
  std::vector<double> lo{0, 0, 0}, up{10, 10, 1};
  HEURrecord *heur = nullptr;
  void SetUp() override {
    ctx->opt.bar_maxcrossit = 0;
    ctx->opt.mip_heuristic = 2;
    ctx->opt.mip_heuristic_terminate = 1;
    ctx->opt.mip_outlevel = 1;
    // The heuristic evaluates the rounded point with the context's own user pointer, which
    // here is the output string's: a routine that reads no user data.
    VPR_set_func_callback(ctx, plainRoutine);
    VPR_set_grad_callback(ctx, plainRoutine);
    VPR_set_hess_callback(ctx, plainRoutine);
    minlp.ctx = ctx;
    minlp.workLoBnds = lo.data();
    minlp.workUpBnds = up.data();
    minlp.incumbentObj = DBL_MAX;
    heur = HEURconstruct(ctx, 0, nullptr, 1, VPR_OBJGOAL_MINIMIZE, 0, 0, 0, 1, 1);
  }
  void TearDown() override { HEURdestruct(heur); }
  int next(double *x, double *obj, double *absFeas) {
    double lambda[5], c[2], e2, e3, e4;
    return HEURnext(heur, &minlp, HEURgetNode(heur), nullptr, x, lambda, 0, obj, c, nullptr,
                    nullptr, nullptr, nullptr, nullptr, absFeas, &e2, &e3, &e4);
  }
};

// The first rounded point (1, 1.9, 0) already satisfies every row: no pump sub-problem, the
// fixed-integer problem is solved at once and gives x1 = 2.5 (x0 + x1 <= 3.5), f = 0.19.
TEST_F(HeurFixture, FeasibleRoundingGoesStraightToTheFixedIntegerSolve) {
  double x[3] = {1.3, 1.9, 0.3}, obj = 0, e = -1;
  parent.out.clear();
  EXPECT_EQ(next(x, &obj, &e), 0);
  EXPECT_EQ(minlp.numSubsolves, 1);
  EXPECT_NEAR(x[0], 1.0, 1e-7);
  EXPECT_NEAR(x[1], 2.5, 1e-6);
  EXPECT_NEAR(x[2], 0.0, 1e-7);
  EXPECT_NEAR(obj, 0.19, 1e-6);
  EXPECT_EQ(HEURgetIter(heur), 1);
  EXPECT_NE(parent.out.find("Vorpex searching for integer feasible point using heuristic\n"),
            std::string::npos);
  EXPECT_NE(parent.out.find("Vorpex found integer feasible point in 1 heuristic iteration\n"),
            std::string::npos);
  EXPECT_EQ(next(x, &obj, &e), -1);  // finished
}

// (2.6, 1, 0.3) rounds to (3, 1, 0), which violates both rows: the pump's distance problems
// follow until a point is found (or an iteration is given up); the MPEC heuristic cannot run
// with a general integer variable and gives up with -2 when it needs its sub-problem.
TEST_F(HeurFixture, PumpFindsAPointAndMpecNeedsBinariesOnly) {
  double x[3] = {2.6, 1.0, 0.3}, obj = 0, e = -1;
  int r = -1;
  for (int k = 0; k < 20 && r == -1; k++) r = next(x, &obj, &e);
  ASSERT_EQ(r, 0);
  EXPECT_GE(minlp.numSubsolves, 2);  // at least one distance problem and the fixed solve
  EXPECT_EQ(x[0], std::round(x[0]));
  EXPECT_NEAR(x[2], std::round(x[2]), 1e-9);
  EXPECT_LE(x[0] + x[1] + x[2], 3.5 + 1e-6);
  EXPECT_GE(x[1] * x[1] - x[0], 1.0 - 1e-6);
  HEURdestruct(heur);
  ctx->opt.mip_heuristic = 3;
  heur = HEURconstruct(ctx, 0, nullptr, 1, VPR_OBJGOAL_MINIMIZE, 0, 0, 0, 1, 1);
  const int before = minlp.numSubsolves;
  double y[3] = {2.6, 1.0, 0.3};
  EXPECT_EQ(next(y, &obj, &e), -2);
  EXPECT_EQ(minlp.numSubsolves, before + 1);  // counted, then refused
}

// Flips of a repeated rounding: the integer variables with the largest rounding distance go up
// by one (down at their upper bound), at most 10 + trunc(20 r) of them, r from the seed equal
// to the iteration; a variable fixed by its bounds is passed over without using the budget;
// continuous variables are never flipped. The same iteration gives the same flips.
TEST(HeuristicFlips, LargestDistancesFirstAndFixedVariablesPassedOver) {
  MipContext mc;
  SmallMip p;
  const int n = 40;
  p.xType.assign(n, 1);
  p.xType[5] = 0;  // continuous
  p.x0.assign(n, 0.0);
  p.up.assign(n, 1.0);
  p.up[39] = 0.0;  // fixed at 0
  ASSERT_EQ(p.define(mc.ctx), 0);
  std::vector<double> cur(n), rounded(n, 0.0);
  for (int i = 0; i < n; i++) cur[i] = 0.01 * i;
  for (int iter : {2, 3, 7}) {
    int32_t seed = iter;
    const int budget = (int)(20.0 * genRanNum(&seed)) + 10;
    ASSERT_GE(budget, 10);
    ASSERT_LE(budget, 29);
    std::vector<double> a = rounded, b = rounded;
    perturbRounded(mc.ctx, iter, cur.data(), a.data());
    perturbRounded(mc.ctx, iter, cur.data(), b.data());
    EXPECT_EQ(a, b);
    int flips = 0;
    for (int i = 0; i < n; i++) {
      const bool expectFlip = i != 39 && i != 5 && i >= 39 - budget;
      EXPECT_EQ(a[i], expectFlip ? 1.0 : 0.0) << "iter " << iter << " var " << i;
      flips += a[i] != 0.0;
    }
    EXPECT_EQ(flips, budget);
  }
  // At the upper bound a flip goes down; the distances are now largest for the first variables.
  std::vector<double> top(n, 1.0);
  top[39] = 0.0;
  perturbRounded(mc.ctx, 2, cur.data(), top.data());
  EXPECT_EQ(top[0], 0.0);
  EXPECT_EQ(top[38], 1.0);
}

}  // namespace
