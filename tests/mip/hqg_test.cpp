// The hybrid method's cut passes, its initial master, the failed-evaluation and
// repeated-assignment rules of its node loop; node rounding; strong branching's candidate rules.
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "mip/bb.h"
#include "mip/branch.h"
#include "mip/hqg.h"
#include "mip/lcstore.h"
#include "mip/minlp.h"
#include "mip/mip_fixture.h"
#include "mip/node.h"
#include "mip/round.h"
#include "mip/strong.h"
#include "mip/tree.h"

namespace {

// min f over 0 <= x <= 10 (x0 integer) with row 0 linear: x0 + x1 <= 3.5 and row 1 quadratic:
// 1 <= x0^2 + x1^2 <= 4; the tests set the values of f, c and the derivatives themselves.
struct HqgFixture : ::testing::Test {
  MipContext mc;
  MINLPrecord minlp{};
  TREErecord *tree = nullptr;
  HQGrecord *hqg = nullptr;
  std::vector<double> lo{0, 0}, up{10, 10};
  int objType = VPR_OBJTYPE_GENERAL;
  bool milp = false;

  void build() {
    static const int types[2] = {1, 0}, cType[2] = {VPR_CONTYPE_LINEAR, VPR_CONTYPE_QUADRATIC},
                     cFn[2] = {1, 1}, jv[4] = {0, 1, 0, 1}, jc[4] = {0, 0, 1, 1},
                     hr[2] = {0, 1}, hc[2] = {0, 1};
    static const double cLo[2] = {-VPR_INFBOUND, 1.0}, cUp[2] = {3.5, 4.0}, x0[2] = {0.5, 0.5};
    ASSERT_EQ(VPR_mip_init_problem64(mc.ctx, 2, VPR_OBJGOAL_MINIMIZE, objType, 1, types,
                                     lo.data(), up.data(), 2, cType, cFn, cLo, cUp, 4, jv, jc, 2,
                                     hr, hc, x0, nullptr),
              0);
    mc.take();
    VPR_context *ctx = mc.ctx;
    ctx->ps.evalOk = 1;
    ctx->opt.mip_outlevel = 0;
    ctx->opt.mip_maxnodes = 5;
    startTimer(ctx->timers, TIMER_MIP);
    startTimerCPU(ctx->timers, CPU_TIMER_MIP);
    if (ctx->prob.cConstants) ctx->prob.cConstants[0] = 0.25;  // moved into the row's bounds
    minlp.ctx = ctx;
    minlp.isMILP = milp ? 1 : 0;
    minlp.incumbentObj = DBL_MAX;
    minlp.workLoBnds = lo.data();
    minlp.workUpBnds = up.data();
    tree = TREEconstruct(ctx, 1, 0, nullptr, VPR_OBJGOAL_MINIMIZE, 0, 0, 0);
    minlp.tree = tree;
    minlp.root = TREEgetRootNode(tree);
    const double rootX[2] = {1.5, 1.25};
    NODEsetRelaxationSol(rootX, minlp.root, 2.0);
    NODEsetRelaxationBound(minlp.root, 2.0);
    hqg = HQGconstruct(ctx, 0, nullptr, &minlp, tree, nullptr, nullptr, lo.data(), up.data());
  }
  void TearDown() override {
    HQGdestruct(hqg);
    TREEdestruct(tree);
  }
};

struct Row {
  double lo, up;
  std::vector<std::pair<int, double>> entries;
};

std::vector<Row> rowsOf(const MIPLCrecord *s) {
  std::vector<Row> rows((size_t)MIPLCgetM(s));
  for (int r = 0; r < MIPLCgetM(s); r++) {
    rows[(size_t)r].lo = s->rowLo[r];
    rows[(size_t)r].up = s->rowUp[r];
  }
  for (int64_t k = 0; k < MIPLCgetNNZ(s); k++)
    rows[(size_t)s->entryRow[k]].entries.push_back({s->entryVar[k], s->entryVal[k]});
  return rows;
}

// The first call of a nonlinear problem builds the master from the linear row alone (constant
// term moved into the bound, the infinite lower bound kept as it is) and asks for f and c at
// the root point; a failed evaluation there ends the method with -502.
TEST_F(HqgFixture, InitialMasterAndRootEvaluationFailure) {
  build();
  double x[2] = {0, 0}, lambda[4] = {0, 0, 0, 0}, c[2] = {0, 0}, g[2] = {1, 1},
         jac[4] = {1, 1, 3, 2.5}, obj = 0;
  EXPECT_EQ(HQGsolve(hqg, x, lambda, 0, &obj, c, g, jac, nullptr, nullptr, nullptr), VPR_EVALFC);
  EXPECT_EQ(x[0], 1.5);
  EXPECT_EQ(x[1], 1.25);
  const std::vector<Row> rows = rowsOf(hqg->masterStore);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].lo, -VPR_INFBOUND);
  EXPECT_EQ(rows[0].up, 3.25);
  EXPECT_EQ(rows[0].entries, (std::vector<std::pair<int, double>>{{0, 1.0}, {1, 1.0}}));
  EXPECT_EQ(hqg->numNonlinCons, 1);
  EXPECT_EQ(hqg->numNonlinNnz, 2);
  EXPECT_EQ(HQGsolve(hqg, x, lambda, 1, &obj, c, g, jac, nullptr, nullptr, nullptr),
            VPR_RC_EVALUATION_FAILURE);
  EXPECT_EQ(mc.take(), "*** Error evaluating FC.\n");
  EXPECT_EQ(hqg->state, 17);
}

// A MILP asks for no evaluation at the root: the master starts with the objective row
// (eta >= g.y + constant) and the linear rows, and the loop goes straight to the nodes (here
// the node limit ends it). Ending without an incumbent, the method hands back the root point
// and asks for f and c there before its code.
TEST_F(HqgFixture, MilpMakesNoRootEvaluationRequest) {
  objType = VPR_OBJTYPE_LINEAR;
  milp = true;
  build();
  minlp.numNodesProcessed = 5;
  double x[2] = {0, 0}, lambda[4] = {}, c[2] = {}, g[2] = {2.0, 0.0}, jac[4] = {1, 1, 0, 0},
         obj = 0;
  // The root relaxation: f = 2 x0 + 0.5 = 3.5 at (1.5, 1.25).
  NODEsetRelaxationSol(std::vector<double>{1.5, 1.25}.data(), minlp.root, 3.5);
  EXPECT_EQ(HQGsolve(hqg, x, lambda, 0, &obj, c, g, jac, nullptr, nullptr, nullptr), VPR_EVALFC);
  EXPECT_EQ(x[0], 1.5);
  EXPECT_EQ(x[1], 1.25);
  EXPECT_EQ(HQGsolve(hqg, x, lambda, 0, &obj, c, g, jac, nullptr, nullptr, nullptr),
            VPR_RC_MIP_NODE_LIMIT_INFEASIBLE);
  EXPECT_EQ(hqg->state, 17);
  const std::vector<Row> rows = rowsOf(hqg->masterStore);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].lo, -DBL_MAX);
  EXPECT_DOUBLE_EQ(rows[0].up, -0.5);  // 2 y0 - eta <= -0.5, that is eta >= 2 y0 + 0.5
  EXPECT_EQ(rows[0].entries, (std::vector<std::pair<int, double>>{{0, 2.0}, {2, -1.0}}));
  EXPECT_EQ(rows[1].up, 3.25);
}

// Optimality passes take the objective cut and the nonlinear rows with a nonzero (or NaN)
// multiplier; feasibility passes take the nonlinear rows violated at x (NaN included) or
// binding there (nonzero multiplier) and no objective cut; a bound at or beyond bndrange gives an infinite side.
TEST_F(HqgFixture, CutPasses) {
  build();
  VPR_context *ctx = mc.ctx;
  MIPLCrecord *store = MIPLCconstruct(3, ctx);
  const double x[2] = {1.0, 2.0}, g[2] = {0.5, -1.0}, jac[4] = {1, 1, 2.0, 4.0};
  const double c[2] = {3.0, 5.0};
  double lambda[4] = {0.7, 0.0, 0, 0};  // the linear row's multiplier never selects it
  addValidIneqs(ctx, hqg, 0, x, lambda, c, 1.5, g, jac, store);
  ASSERT_EQ(MIPLCgetM(store), 1);  // the objective cut only
  EXPECT_DOUBLE_EQ(store->rowUp[0], -1.5 + 0.5 * 1.0 - 1.0 * 2.0);
  lambda[1] = NAN;
  addValidIneqs(ctx, hqg, 0, x, lambda, c, 1.5, g, jac, store);
  ASSERT_EQ(MIPLCgetM(store), 3);
  // 1 <= c + J(y - x) <= 4 with c = 5, J x = 10: 6 <= J y <= 9.
  EXPECT_DOUBLE_EQ(store->rowLo[2], 6.0);
  EXPECT_DOUBLE_EQ(store->rowUp[2], 9.0);
  // Feasibility: row 1 satisfied at c = 2 with a zero multiplier, nothing is added; binding
  // there (nonzero multiplier), violated or NaN, it is; the upper bound beyond bndrange becomes
  // +DBL_MAX.
  const double cOk[2] = {100.0, 2.0}, cNan[2] = {0.0, NAN};
  lambda[1] = 0.0;
  addValidIneqs(ctx, hqg, 1, x, lambda, cOk, 1.5, g, jac, store);
  EXPECT_EQ(MIPLCgetM(store), 3);
  lambda[1] = -0.25;
  addValidIneqs(ctx, hqg, 1, x, lambda, cOk, 1.5, g, jac, store);
  ASSERT_EQ(MIPLCgetM(store), 4);
  // 1 <= 2 + J(y - x) <= 4 with J x = 10: 9 <= J y <= 12.
  EXPECT_DOUBLE_EQ(store->rowLo[3], 9.0);
  EXPECT_DOUBLE_EQ(store->rowUp[3], 12.0);
  lambda[1] = 0.0;
  ctx->prob.cUpBnds[1] = 2e20;
  addValidIneqs(ctx, hqg, 1, x, lambda, cNan, 1.5, g, jac, store);
  ASSERT_EQ(MIPLCgetM(store), 5);
  EXPECT_TRUE(std::isnan(store->rowLo[4]));  // 1 - NaN + 10
  EXPECT_EQ(store->rowUp[4], DBL_MAX);
  MIPLCdestruct(store);
}

// A nonlinear objective with only linear rows: each optimality pass adds just the objective
// cut, and a feasibility pass adds nothing.
TEST_F(HqgFixture, LinearRowsGiveOnlyTheObjectiveCut) {
  build();
  VPR_context *ctx = mc.ctx;
  ctx->prob.cTypes[1] = 1;
  MIPLCrecord *store = MIPLCconstruct(3, ctx);
  const double x[2] = {1.0, 2.0}, g[2] = {0.5, -1.0}, jac[4] = {1, 1, 2, 4}, c[2] = {9, 9};
  const double lambda[4] = {1, 1, 1, 1};
  for (int pass = 1; pass <= 2; pass++) {
    addValidIneqs(ctx, hqg, 0, x, lambda, c, 1.5, g, jac, store);
    EXPECT_EQ(MIPLCgetM(store), pass);
    EXPECT_EQ(MIPLCgetNNZ(store), 3 * pass);
  }
  addValidIneqs(ctx, hqg, 1, x, lambda, c, 1.5, g, jac, store);
  EXPECT_EQ(MIPLCgetM(store), 2);
  MIPLCdestruct(store);
}

// After the fixed-integer NLP, the values evaluated at its solution feed a cut pass; when that
// evaluation failed no cut is made (the arrays hold stale values), the gradients are not asked
// for, and the node still goes back to be re-solved.
TEST_F(HqgFixture, FailedEvaluationMakesNoCut) {
  build();
  VPR_context *ctx = mc.ctx;
  hqg->masterStore = MIPLCconstruct(3, ctx);
  NODErecord *node = TREEgetNewNode(tree, minlp.root);
  hqg->currentNode = node;
  minlp.numNodesProcessed = 5;
  hqg->fixedImproved = 1;
  hqg->lastIinf = 0;
  double x[2] = {1, 1.5}, lambda[4] = {0, 1, 0, 0}, c[2] = {2.5, 3.25}, g[2] = {1, 1},
         jac[4] = {1, 1, 2, 3}, obj = 0.5;
  // A failed evaluation, flagged by the evaluation status or by evalOk.
  for (int how = 0; how < 2; how++) {
    hqg->state = 8;
    ctx->ps.evalOk = how == 0 ? 1 : 0;
    const int status = how == 0 ? 1 : 0;
    EXPECT_EQ(HQGsolve(hqg, x, lambda, status, &obj, c, g, jac, nullptr, nullptr, nullptr),
              VPR_RC_MIP_NODE_LIMIT_INFEASIBLE);
    EXPECT_EQ(MIPLCgetM(hqg->masterStore), 0);
    EXPECT_EQ(TREEgetNumberActiveNodes(tree), how + 1);  // re-queued all the same
  }
  // The same after a feasibility NLP (states 11 and 12).
  hqg->state = 11;
  ctx->ps.evalOk = 0;
  c[1] = 9.0;  // violated
  EXPECT_EQ(HQGsolve(hqg, x, lambda, 0, &obj, c, g, jac, nullptr, nullptr, nullptr),
            VPR_RC_MIP_NODE_LIMIT_INFEASIBLE);
  EXPECT_EQ(MIPLCgetM(hqg->masterStore), 0);
  // A good evaluation: gradients asked for, then the cut pass (objective and row 1).
  ctx->ps.evalOk = 1;
  hqg->state = 8;
  EXPECT_EQ(HQGsolve(hqg, x, lambda, 0, &obj, c, g, jac, nullptr, nullptr, nullptr), VPR_EVALGA);
  EXPECT_EQ(HQGsolve(hqg, x, lambda, 0, &obj, c, g, jac, nullptr, nullptr, nullptr),
            VPR_RC_MIP_NODE_LIMIT_INFEASIBLE);
  EXPECT_EQ(MIPLCgetM(hqg->masterStore), 2);
}

// An integer assignment met again at the same node without improving the incumbent fathoms
// the node (integer feasible) instead of queuing it once more.
TEST_F(HqgFixture, RepeatedAssignmentFathomsTheNode) {
  build();
  VPR_context *ctx = mc.ctx;
  hqg->masterStore = MIPLCconstruct(3, ctx);
  NODErecord *node = TREEgetNewNode(tree, minlp.root);
  hqg->currentNode = node;
  minlp.numNodesProcessed = 5;
  double x[2] = {1, 1.5}, lambda[4] = {}, c[2] = {2.5, 3.25}, g[2] = {1, 1},
         jac[4] = {1, 1, 2, 3}, obj = 0.5;
  NODEsetIsResolvingHQG(x, ctx, node);
  hqg->fixedImproved = 0;
  hqg->lastIinf = 0;
  hqg->state = 9;
  ctx->opt.mip_outlevel = 1;
  ctx->opt.mip_outinterval = 1;
  EXPECT_EQ(HQGsolve(hqg, x, lambda, 0, &obj, c, g, jac, nullptr, nullptr, nullptr),
            VPR_RC_MIP_NODE_LIMIT_INFEASIBLE);
  // Fathomed as integer feasible (kind " f"), not queued again.
  EXPECT_EQ(mc.take(),
            "*      5       0       0    5.000000e-01  f    2.000000e+00                \n");
  EXPECT_EQ(TREEgetNumberActiveNodes(tree), 0);
  // A different point at the same node is queued again.
  x[1] = 1.25;
  hqg->state = 9;
  HQGsolve(hqg, x, lambda, 0, &obj, c, g, jac, nullptr, nullptr, nullptr);
  EXPECT_EQ(TREEgetNumberActiveNodes(tree), 1);
}

// The next master starts from x as the cut pass leaves it: the NLP solution, as a rule. A
// feasibility NLP leaves the variables its slacks do not pin wherever its iterations took them,
// 1e20 and beyond on a MINLPLib layout problem; the master LP started from such a value stalled
// (-102) with an objective of 1e19, was taken as solved and fathomed every node left, so a
// convex problem ended "optimal" at a wrong objective. A point with a value at or beyond
// bndrange is replaced by the master solution that gave the assignment.
int fixtureCallback(const int req, const int, const int, const int, const int,
                    const double *const x, const double *const lambda, double *const obj,
                    double *const c, double *const grad, double *const jac, double *const hess,
                    double *const, void *) {
  if (req == VPR_EVALFC) {  // f = (x0 - 1)^2 + (x1 - 1)^2, the fixture's rows
    *obj = (x[0] - 1) * (x[0] - 1) + (x[1] - 1) * (x[1] - 1);
    c[0] = x[0] + x[1];
    c[1] = x[0] * x[0] + x[1] * x[1];
  } else if (req == VPR_EVALGA) {
    grad[0] = 2 * (x[0] - 1);
    grad[1] = 2 * (x[1] - 1);
    jac[0] = jac[1] = 1.0;
    jac[2] = 2 * x[0];
    jac[3] = 2 * x[1];
  } else if (req == VPR_EVALH || req == VPR_EVALH_NO_F) {
    const double s = req == VPR_EVALH ? 1.0 : 0.0;
    hess[0] = hess[1] = 2 * s + 2 * lambda[1];
  }
  return 0;
}

TEST_F(HqgFixture, NextMasterStartIsAPoint) {
  build();
  VPR_context *ctx = mc.ctx;
  VPR_set_func_callback(ctx, fixtureCallback);
  VPR_set_grad_callback(ctx, fixtureCallback);
  VPR_set_hess_callback(ctx, fixtureCallback);
  ctx->opt.outlev = 0;
  // An incumbent the NLPs do not beat, far from closing the gap.
  std::vector<double> incX(2, 1.0), incLambda(4, 0.0), incC(2, 2.0);
  minlp.incumbentX = incX.data();
  minlp.incumbentLambda = incLambda.data();
  minlp.incumbentC = incC.data();
  minlp.haveIncumbent = 1;
  minlp.incumbentObj = -1.0;
  NODEsetRelaxationBound(minlp.root, -10.0);
  hqg->masterStore = MIPLCconstruct(3, ctx);
  for (int state : {8, 11}) {
    for (double far : {1e20, -HUGE_VAL, std::nan(""), 7.5}) {
      SCOPED_TRACE("after the NLP of state " + std::to_string(state - 1) + ", x1 " +
                   std::to_string(far));
      NODErecord *node = TREEgetNewNode(tree, minlp.root);
      hqg->currentNode = node;
      minlp.numNodesProcessed = 5;
      // The master's solution at the node: x0 integral.
      double x[2] = {1.0, 1.5}, lambda[4] = {}, c[2] = {2.5, 3.25}, g[2] = {1, 1},
             jac[4] = {1, 1, 2, 3}, obj = 0.5;
      hqg->state = 6;
      const int r = HQGsolve(hqg, x, lambda, 0, &obj, c, g, jac, nullptr, nullptr, nullptr);
      // The fixed-integer NLP (x0 = 1) is solved and its evaluations asked for.
      ASSERT_EQ(r, VPR_EVALFC) << mc.take();
      ASSERT_EQ(hqg->state, 8);
      // Pretend the NLP of the state ended at x1 = far (x0 kept); its evaluations follow.
      x[0] = 1.0;
      x[1] = far;
      c[1] = 5.0;  // violated: the feasibility pass linearizes row 1
      hqg->fixedImproved = 1;
      hqg->state = state;
      EXPECT_EQ(HQGsolve(hqg, x, lambda, 0, &obj, c, g, jac, nullptr, nullptr, nullptr),
                VPR_EVALGA);
      EXPECT_EQ(HQGsolve(hqg, x, lambda, 0, &obj, c, g, jac, nullptr, nullptr, nullptr),
                VPR_RC_MIP_NODE_LIMIT_FEASIBLE);
      EXPECT_EQ(x[0], 1.0);
      EXPECT_EQ(x[1], far == 7.5 ? 7.5 : 1.5);
    }
  }
  EXPECT_GE(MIPLCgetM(hqg->masterStore), 2);  // both passes cut
}

// The hybrid method's node lines: the kind marks and the interval rule.
TEST_F(HqgFixture, NodeLines) {
  build();
  VPR_context *ctx = mc.ctx;
  ctx->opt.mip_outlevel = 1;
  ctx->opt.mip_outinterval = 1;
  minlp.numNodesProcessed = 3;
  printNodeIter(hqg, -1, 0, 2, 0.5);
  printNodeIter(hqg, 2, 0, 0, 0.5);
  printNodeIter(hqg, 0, 0, 3, 0.25);
  printNodeIter(hqg, 1, -201, 4, 0.0);
  printNodeIter(hqg, -1, -205, 1, 0.0);
  printNodeIter(hqg, 0, -503, 7, 0.0);
  EXPECT_EQ(mc.take(),
            "       3       0            5.000000e-01  f    2.000000e+00                \n"
            "       3       0       2                       2.000000e+00                \n"
            "*      3       0       0    2.500000e-01 re    2.000000e+00                \n"
            "       3       0       1     INFEASIBLE  ri    2.000000e+00                 \n"
            "       3       0             INFEASIBLE  pr    2.000000e+00                 \n"
            "       3       0             FAILED -503 ??    2.000000e+00                 \n");
  ctx->opt.mip_outinterval = 10;  // integral lines and the final line only
  printNodeIter(hqg, 2, 0, 0, 0.5);
  printNodeIter(hqg, 0, 0, 3, 0.25);
  printNodeIter(hqg, 2, 0, 5, 0.25);
  EXPECT_EQ(mc.take(),
            "*      3       0       0    2.500000e-01 re    2.000000e+00                \n"
            "       3       0       2                       2.000000e+00                \n");
}

// A convex MINLP whose first integer assignment is infeasible only through a linear row:
//   min -y - (4/3) z2 + 0.1 (y - 2)^2  s.t.  z1 - y >= -0.5,  z1^2 + z2^2 <= 1,
//   y in {0, 1, 2}, -2 <= z <= 2.
// The master, which at first knows the circle only by its tangent at the root point, picks
// y = 2; with y = 2 the problem is infeasible (z1 >= 1.5 is outside the disc) and the
// feasibility NLP ends at z = (1, 0) with the circle binding and only the linear row violated.
// The cut that excludes y = 2 is the circle's tangent there (z1 <= 1), taken from the binding
// row. By hand: y = 2 is infeasible; y = 1 gives z1 = 0.5, z2 = sqrt(3)/2 (z2 as large as the
// disc allows with z1 >= 0.5), f = -0.9 - 2/sqrt(3); y = 0 gives z = (0, 1), f = -4/3 + 0.4.
int discCallback(const int req, const int, const int, const int, const int, const double *const x,
                 const double *const lambda, double *const obj, double *const c,
                 double *const grad, double *const jac, double *const hess, double *const,
                 void *) {
  if (req == VPR_EVALFC) {
    *obj = -x[0] - 4.0 / 3.0 * x[2] + 0.1 * (x[0] - 2.0) * (x[0] - 2.0);
    c[0] = x[1] - x[0];
    c[1] = x[1] * x[1] + x[2] * x[2];
  } else if (req == VPR_EVALGA) {
    grad[0] = -1.0 + 0.2 * (x[0] - 2.0);
    grad[1] = 0.0;
    grad[2] = -4.0 / 3.0;
    jac[0] = -1.0;  // row 0: y, z1
    jac[1] = 1.0;
    jac[2] = 2.0 * x[1];  // row 1: z1, z2
    jac[3] = 2.0 * x[2];
  } else if (req == VPR_EVALH || req == VPR_EVALH_NO_F) {
    hess[0] = req == VPR_EVALH ? 0.2 : 0.0;
    hess[1] = 2.0 * lambda[1];
    hess[2] = 2.0 * lambda[1];
  }
  return 0;
}

TEST(HybridMethod, BindingRowOfTheFeasibilityNlpCutsOffTheAssignment) {
  const double want = -0.9 - 2.0 / std::sqrt(3.0);
  for (int lpalg : {1, 3}) {
    SCOPED_TRACE("mip_lpalg " + std::to_string(lpalg));
    MipContext mc;
    static const int types[3] = {1, 0, 0}, cType[2] = {VPR_CONTYPE_LINEAR, VPR_CONTYPE_QUADRATIC},
                     cFn[2] = {1, 1}, jv[4] = {0, 1, 1, 2}, jc[4] = {0, 0, 1, 1},
                     hr[3] = {0, 1, 2}, hc[3] = {0, 1, 2};
    static const double lo[3] = {0, -2, -2}, up[3] = {2, 2, 2}, cLo[2] = {-0.5, -VPR_INFBOUND},
                        cUp[2] = {VPR_INFBOUND, 1.0}, x0[3] = {0.5, 0.0, 0.0};
    ASSERT_EQ(VPR_mip_init_problem64(mc.ctx, 3, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_GENERAL, 1,
                                     types, lo, up, 2, cType, cFn, cLo, cUp, 4, jv, jc, 3, hr, hc,
                                     x0, nullptr),
              0);
    VPR_set_func_callback(mc.ctx, discCallback);
    VPR_set_grad_callback(mc.ctx, discCallback);
    VPR_set_hess_callback(mc.ctx, discCallback);
    VPR_set_int_param_by_name(mc.ctx, "outlev", 0);
    VPR_set_int_param_by_name(mc.ctx, "mip_method", 2);
    VPR_set_int_param_by_name(mc.ctx, "mip_lpalg", lpalg);
    VPR_set_int_param_by_name(mc.ctx, "mip_rounding", 1);
    VPR_set_int_param_by_name(mc.ctx, "mip_heuristic", 1);
    VPR_set_double_param_by_name(mc.ctx, "mip_integral_gap_abs", 1e-8);
    VPR_set_double_param_by_name(mc.ctx, "mip_integral_gap_rel", 1e-8);
    double x[3] = {}, lam[5] = {}, obj = 0.0;
    const int rc = VPR_mip_solve(mc.ctx, x, lam, 0, &obj, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr);
    mc.take();
    EXPECT_TRUE(rc == 0 || rc == VPR_RC_MIP_SEARCH_COMPLETE_FEASIBLE) << rc;
    EXPECT_NEAR(obj, want, 1e-6);
    EXPECT_NEAR(x[0], 1.0, 1e-6);
    EXPECT_NEAR(x[1], 0.5, 1e-5);
    EXPECT_NEAR(x[2], std::sqrt(3.0) / 2.0, 1e-5);
  }
}

// min 0.005 (y - 2.45)^2 + (x - 1)^2 (constant dropped) with y in {0..5}, 0 <= x <= 4 and one
// slack linear row x + y <= 100. The integer candidates closest to the relaxed optimum differ by
// little: y = 2 gives f = 0.0010125 (the optimum), y = 3 gives 0.0015125, 5e-4 more, less than
// the default opttol_abs (1e-3) but far more than the integrality gap (1e-8). From either start
// the method reaches y = 3 as an incumbent before y = 2; a node whose master bound is below that
// incumbent by less than opttol_abs must not be fathomed, or the method stops at y = 3.
int smallGapCallback(const int req, const int, const int, const int, const int,
                     const double *const x, const double *const, double *const obj,
                     double *const c, double *const grad, double *const jac, double *const hess,
                     double *const, void *) {
  const double a = 0.005;
  if (req == VPR_EVALFC) {
    *obj = a * (x[0] - 2.45) * (x[0] - 2.45) + (x[1] - 1.0) * (x[1] - 1.0);
    c[0] = x[0] + x[1];
  } else if (req == VPR_EVALGA) {
    grad[0] = 2.0 * a * (x[0] - 2.45);
    grad[1] = 2.0 * (x[1] - 1.0);
    jac[0] = 1.0;
    jac[1] = 1.0;
  } else if (req == VPR_EVALH || req == VPR_EVALH_NO_F) {
    hess[0] = req == VPR_EVALH ? 2.0 * a : 0.0;
    hess[1] = req == VPR_EVALH ? 2.0 : 0.0;
  }
  return 0;
}

TEST(HybridMethod, ImprovementBelowOpttolAbsIsNotFathomed) {
  for (int lpalg : {1, 3}) {
    for (const double y0 : {3.0, 0.0}) {
      SCOPED_TRACE("mip_lpalg " + std::to_string(lpalg) + " y0 " + std::to_string(y0));
      MipContext mc;
      static const int types[2] = {1, 0}, cType[1] = {VPR_CONTYPE_LINEAR}, cFn[1] = {1},
                       jv[2] = {0, 1}, jc[2] = {0, 0}, hr[2] = {0, 1}, hc[2] = {0, 1};
      static const double lo[2] = {0, 0}, up[2] = {5, 4}, cLo[1] = {-VPR_INFBOUND},
                          cUp[1] = {100.0};
      const double x0[2] = {y0, 1.0};
      ASSERT_EQ(VPR_mip_init_problem64(mc.ctx, 2, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_GENERAL, 1,
                                       types, lo, up, 1, cType, cFn, cLo, cUp, 2, jv, jc, 2, hr,
                                       hc, x0, nullptr),
                0);
      VPR_set_func_callback(mc.ctx, smallGapCallback);
      VPR_set_grad_callback(mc.ctx, smallGapCallback);
      VPR_set_hess_callback(mc.ctx, smallGapCallback);
      VPR_set_int_param_by_name(mc.ctx, "outlev", 0);
      VPR_set_int_param_by_name(mc.ctx, "mip_method", 2);
      VPR_set_int_param_by_name(mc.ctx, "mip_lpalg", lpalg);
      VPR_set_double_param_by_name(mc.ctx, "mip_integral_gap_abs", 1e-8);
      VPR_set_double_param_by_name(mc.ctx, "mip_integral_gap_rel", 1e-8);
      double x[2] = {}, lam[3] = {}, obj = 0.0;
      const int rc = VPR_mip_solve(mc.ctx, x, lam, 0, &obj, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
      mc.take();
      EXPECT_TRUE(rc == 0 || rc == VPR_RC_MIP_SEARCH_COMPLETE_FEASIBLE) << rc;
      EXPECT_EQ(x[0], 2.0);
      EXPECT_NEAR(x[1], 1.0, 1e-6);
      EXPECT_NEAR(obj, 0.005 * 0.45 * 0.45, 1e-8);
    }
  }
}

// min (y - 1.5)^2 + (x - 1)^2 with y in {0..3}, 0 <= x <= 2 and (y - 1.5)^2 + x <= 0.1: the
// relaxation is feasible (y = 1.5), no integer y is. The method ends without an incumbent, and
// whichever limit ends it, the point handed back lies in the bounds with the objective f there.
double noIntegerF(const double *x) {
  return (x[0] - 1.5) * (x[0] - 1.5) + (x[1] - 1.0) * (x[1] - 1.0);
}

int noIntegerCallback(const int req, const int, const int, const int, const int,
                      const double *const x, const double *const lambda, double *const obj,
                      double *const c, double *const grad, double *const jac, double *const hess,
                      double *const, void *) {
  if (req == VPR_EVALFC) {
    *obj = noIntegerF(x);
    c[0] = (x[0] - 1.5) * (x[0] - 1.5) + x[1];
  } else if (req == VPR_EVALGA) {
    grad[0] = 2.0 * (x[0] - 1.5);
    grad[1] = 2.0 * (x[1] - 1.0);
    jac[0] = 2.0 * (x[0] - 1.5);
    jac[1] = 1.0;
  } else if (req == VPR_EVALH || req == VPR_EVALH_NO_F) {
    const double s = req == VPR_EVALH ? 1.0 : 0.0;
    hess[0] = 2.0 * s + 2.0 * lambda[0];
    hess[1] = 2.0 * s;
  }
  return 0;
}

TEST(HybridMethod, EndWithoutIncumbentHandsBackAPointInTheBoundsWithItsObjective) {
  struct Case {
    const char *option;
    int value;
    int rc;
  } cases[] = {
      {"mip_maxnodes", 0, VPR_RC_MIP_SEARCH_COMPLETE_INFEASIBLE},
      {"mip_maxnodes", 1, VPR_RC_MIP_NODE_LIMIT_INFEASIBLE},
      {"mip_maxsolves", 2, VPR_RC_MIP_SUBSOLVE_LIMIT_INFEASIBLE},
  };
  static const double lo[2] = {0, 0}, up[2] = {3, 2};
  for (const Case &k : cases) {
    for (int lpalg : {1, 3}) {
      SCOPED_TRACE(std::string(k.option) + " " + std::to_string(k.value) + ", mip_lpalg " +
                   std::to_string(lpalg));
      MipContext mc;
      static const int types[2] = {1, 0}, cType[1] = {VPR_CONTYPE_QUADRATIC}, cFn[1] = {1},
                       jv[2] = {0, 1}, jc[2] = {0, 0}, hr[2] = {0, 1}, hc[2] = {0, 1};
      static const double cLo[1] = {-VPR_INFBOUND}, cUp[1] = {0.1}, x0[2] = {0.0, 0.0};
      ASSERT_EQ(VPR_mip_init_problem64(mc.ctx, 2, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_GENERAL, 1,
                                       types, lo, up, 1, cType, cFn, cLo, cUp, 2, jv, jc, 2, hr,
                                       hc, x0, nullptr),
                0);
      VPR_set_func_callback(mc.ctx, noIntegerCallback);
      VPR_set_grad_callback(mc.ctx, noIntegerCallback);
      VPR_set_hess_callback(mc.ctx, noIntegerCallback);
      VPR_set_int_param_by_name(mc.ctx, "outlev", 0);
      VPR_set_int_param_by_name(mc.ctx, "mip_method", 2);
      VPR_set_int_param_by_name(mc.ctx, "mip_lpalg", lpalg);
      VPR_set_int_param_by_name(mc.ctx, k.option, k.value);
      double x[2] = {}, lam[3] = {}, obj = 0.0;
      const int rc = VPR_mip_solve(mc.ctx, x, lam, 0, &obj, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
      mc.take();
      EXPECT_EQ(rc, k.rc);
      for (int j = 0; j < 2; j++) {
        EXPECT_GE(x[j], lo[j]) << j;
        EXPECT_LE(x[j], up[j]) << j;
      }
      EXPECT_NEAR(obj, noIntegerF(x), 1e-12 * std::max(1.0, std::fabs(obj)));
    }
  }
}

// Rounding of one variable: close to an integer it goes there whatever the score; otherwise
// the score's sign decides, and a zero score takes the nearer value (ties to the floor).
TEST(NodeRounding, RoundWithScore) {
  struct {
    double v, score, want;
  } table[] = {{2.995, -1.0, 3.0}, {2.005, 1.0, 2.0}, {2.5, 0.0, 2.0},  {2.5, 0.3, 3.0},
               {2.5, -0.3, 2.0}, {2.3, 1.0, 3.0},   {2.7, -1.0, 2.0}, {2.7, 0.0, 3.0},
               {-1.5, 0.0, -2.0}, {4.0000001, -1.0, 4.0}};
  for (const auto &t : table) EXPECT_EQ(roundWithScore(t.v, t.score, 1e-5), t.want) << t.v;
}

// The rounding procedure on x0 + x1 <= 3.5 with the row active: the score of x0 is negative
// (the row's gradient points out of the feasible side), so 2.5 goes down; with heur_only an
// infeasible rounded point is given up without any solve.
TEST(NodeRounding, ActiveRowDecidesAndHeurOnlyNeverSolves) {
  MipContext mc;
  SmallMip p;
  p.xType = {1, 1};
  ASSERT_EQ(p.define(mc.ctx), 0);
  VPR_context *ctx = mc.ctx;
  ctx->opt.mip_rounding = 2;
  ctx->ps.evalOk = 1;
  std::vector<double> lo{0, 0}, up{10, 10};
  MINLPrecord minlp{};
  minlp.ctx = ctx;
  minlp.workLoBnds = lo.data();
  minlp.workUpBnds = up.data();
  ROUNDrecord *round = ROUNDconstruct(ctx, 0, nullptr);
  double x[2] = {2.5, 1.0}, c[1] = {3.5}, jac[2] = {1, 1}, g[2] = {0, 0}, obj = 0;
  double e1 = 0, e2 = 0, e3 = 0, e4 = 0;
  ROUNDstart(x, round);
  auto next = [&]() {
    return ROUNDnext(round, &minlp, nullptr, nullptr, x, nullptr, 0, &obj, c, g, jac, nullptr,
                     nullptr, nullptr, &e1, &e2, &e3, &e4);
  };
  EXPECT_EQ(next(), VPR_EVALFC);
  EXPECT_EQ(next(), VPR_EVALGA);
  EXPECT_EQ(next(), VPR_EVALFC);
  EXPECT_EQ(x[0], 2.0);
  EXPECT_EQ(x[1], 1.0);
  c[0] = 3.0;  // feasible: accepted as it is
  EXPECT_EQ(next(), 0);
  EXPECT_EQ(e1, 0.0);
  // An inactive row and a point that violates the bounds: heur_only gives up, nothing solved.
  double y[2] = {2.5, 12.0};
  ROUNDstart(y, round);
  c[0] = 1.0;
  for (double *px = x; px != x + 2; ++px) *px = 0;
  EXPECT_EQ(next(), VPR_EVALFC);
  EXPECT_EQ(next(), VPR_EVALGA);
  EXPECT_EQ(next(), VPR_EVALFC);
  EXPECT_EQ(x[0], 2.0);   // no active row: the nearer, the tie to the floor
  EXPECT_EQ(x[1], 10.0);  // clamped into its bounds
  c[0] = 14.5;
  EXPECT_EQ(next(), -1);
  EXPECT_EQ(minlp.numSubsolves, 0);
  ROUNDrestorePoint(round, x);
  EXPECT_EQ(x[0], 2.5);
  EXPECT_EQ(x[1], 12.0);
  ctx->opt.mip_rounding = 1;
  ROUNDstart(y, round);
  EXPECT_EQ(next(), -1);
  ROUNDdestruct(round);
}

// Strong branching's candidate list and its limits.
struct SbFixture : ::testing::Test {
  MipContext mc;
  SBrecord *sb = nullptr;
  PseudoCostsRecord *pc = nullptr;
  TREErecord *tree = nullptr;
  MINLPrecord minlp{};
  std::vector<double> lo, up;
  void build(int n, int rule, int candLimit) {
    SmallMip p;
    p.xType.assign((size_t)n, 1);
    p.x0.assign((size_t)n, 0.0);
    p.up.assign((size_t)n, 10.0);
    ASSERT_EQ(p.define(mc.ctx), 0);
    mc.ctx->opt.mip_branchrule = rule;
    mc.ctx->opt.mip_strong_candlim = candLimit;
    mc.ctx->opt.mip_maxsolves = 1;  // every trial set-up after the first finds the budget spent
    lo.assign((size_t)n, 0.0);
    up.assign((size_t)n, 10.0);
    minlp.ctx = mc.ctx;
    minlp.workLoBnds = lo.data();
    minlp.workUpBnds = up.data();
    minlp.numSubsolves = 1;
    pc = PseudoCostsConstruct(mc.ctx);
    tree = TREEconstruct(mc.ctx, 1, 0, nullptr, VPR_OBJGOAL_MINIMIZE, 0, 0, 0);
    sb = SBconstruct(mc.ctx, 0, nullptr);
  }
  int next() {
    double e1, e2, e3, e4, obj = 0;
    std::vector<double> x(lo.size());
    return SBnext(sb, &minlp, pc, TREEgetRootNode(tree), nullptr, x.data(), nullptr, 0, &obj,
                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &e1, &e2, &e3, &e4);
  }
  void TearDown() override {
    SBdestruct(sb);
    PseudoCostsDestruct(pc);
    TREEdestruct(tree);
  }
};

TEST_F(SbFixture, RulesThatEndAtOnce) {
  build(3, 1, 10);
  NODErecord *root = TREEgetRootNode(tree);
  EXPECT_EQ(next(), -1);  // no point saved yet
  const double x[3] = {0.5, 1.99995, 2.0};
  NODEsetRelaxationSol(x, root, 1.0);
  ASSERT_EQ(SBstart(pc, root, sb), 1);
  EXPECT_EQ(next(), -1);  // most fractional rule
  mc.ctx->opt.mip_branchrule = 3;
  // Only x0 is fractional beyond 1e-4: its two directions are the eligible candidates, sorted
  // last; the others score -1.
  ASSERT_EQ(SBstart(pc, root, sb), 1);
  EXPECT_GE(sb->candScore[0], 0.0);
  EXPECT_GE(sb->candScore[1], 0.0);
  for (int k = 2; k < 6; k++) EXPECT_EQ(sb->candScore[k], -1.0);
  EXPECT_EQ(sb->candVar[sb->candOrder[5]], 0);
  EXPECT_EQ(sb->candVar[sb->candOrder[4]], 0);
  // A candidate limit of 0: no trial at all.
  sb->candLimit = 0;
  EXPECT_EQ(next(), -1);
  // All integral within 1e-4: every score is -1 and the first call ends.
  const double xi[3] = {1.00005, 2.0, 3.0};
  NODEsetRelaxationSol(xi, root, 1.0);
  sb->candLimit = 10;
  ASSERT_EQ(SBstart(pc, root, sb), 1);
  EXPECT_EQ(next(), -1);
}

// The pseudo-cost rule tries only directions without an observation.
TEST_F(SbFixture, PseudoCostRuleTriesUnobservedDirectionsOnly) {
  build(2, 2, 10);
  NODErecord *root = TREEgetRootNode(tree);
  PseudoCostsUpdateSB(mc.ctx, 0, 1, pc, 2.0);  // x0 observed down
  PseudoCostsUpdateSB(mc.ctx, 1, 1, pc, 2.0);  // x1 observed both ways
  PseudoCostsUpdateSB(mc.ctx, 1, 2, pc, 2.0);
  const double x[2] = {0.5, 1.5};
  NODEsetRelaxationSol(x, root, 1.0);
  ASSERT_EQ(SBstart(pc, root, sb), 1);
  EXPECT_EQ(sb->candScore[0], -1.0);
  EXPECT_GE(sb->candScore[1], 0.0);
  EXPECT_EQ(sb->candScore[2], -1.0);
  EXPECT_EQ(sb->candScore[3], -1.0);
}

// Branch and bound with strong branching at a node that has no relaxation point (its solve
// failed and x was reset to the middle of its integer bounds): no trial is made and the node
// is branched at x, not at the point strong branching saved at an earlier node.
TEST(StrongBranchingInBranchAndBound, NodeWithoutRelaxationPointBranchesAtX) {
  MipContext mc;
  SmallMip p;
  ASSERT_EQ(p.define(mc.ctx), 0);
  VPR_context *ctx = mc.ctx;
  ctx->opt.mip_branchrule = 3;
  ctx->opt.mip_maxnodes = 1;
  ctx->opt.mip_outlevel = 0;
  startTimer(ctx->timers, TIMER_MIP);
  startTimerCPU(ctx->timers, CPU_TIMER_MIP);
  std::vector<double> lo{0, 0}, up{10, 10};
  MINLPrecord minlp{};
  minlp.ctx = ctx;
  minlp.incumbentObj = DBL_MAX;
  minlp.workLoBnds = lo.data();
  minlp.workUpBnds = up.data();
  minlp.numNodesProcessed = 1;
  TREErecord *tree = TREEconstruct(ctx, 1, 0, nullptr, VPR_OBJGOAL_MINIMIZE, 0, 0, 0);
  minlp.tree = tree;
  minlp.root = TREEgetRootNode(tree);
  minlp.pseudoCosts = PseudoCostsConstruct(ctx);
  BBrecord *bb = BBconstruct(ctx, 0, nullptr, &minlp, tree, minlp.pseudoCosts, nullptr,
                             lo.data(), up.data());
  ASSERT_NE(bb->sb, nullptr);
  // An earlier node's point, saved by strong branching there.
  const double earlier[2] = {7.7, 0.1};
  NODEsetRelaxationSol(earlier, minlp.root, 1.0);
  ASSERT_EQ(SBstart(minlp.pseudoCosts, minlp.root, static_cast<SBrecord *>(bb->sb)), 1);
  NODErecord *node = TREEgetNewNode(tree, minlp.root);
  bb->node = node;
  bb->state = 7;  // branching
  double x[2] = {2.5, 0.5}, lambda[3] = {}, c[1] = {}, obj = 0;
  EXPECT_EQ(BBsolve(bb, x, lambda, 0, &obj, c, nullptr, nullptr, nullptr, nullptr, nullptr),
            VPR_RC_MIP_NODE_LIMIT_INFEASIBLE);
  EXPECT_EQ(x[0], 2.5);
  EXPECT_EQ(minlp.numSubsolves, 0);
  ASSERT_NE(NODEgetChild1(node), nullptr);
  ASSERT_NE(NODEgetChild2(node), nullptr);
  const double b1 = std::min(NODEgetBranchUpBnd1V(NODEgetChild1(node)),
                             NODEgetBranchUpBnd1V(NODEgetChild2(node)));
  const double b2 = std::max(NODEgetBranchLoBnd1V(NODEgetChild1(node)),
                             NODEgetBranchLoBnd1V(NODEgetChild2(node)));
  EXPECT_EQ(b1, 2.0);
  EXPECT_EQ(b2, 3.0);
  BBdestruct(bb);
  PseudoCostsDestruct(minlp.pseudoCosts);
  TREEdestruct(tree);
}

}  // namespace
