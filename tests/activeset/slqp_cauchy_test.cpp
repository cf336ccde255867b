// Normal and Cauchy steps on one- and two-variable problems, against steps derived by hand.
#include <cmath>
#include <memory>
#include <vector>

#include "activeset/slqp_cauchy.h"
#include "activeset/slqp_linsys.h"
#include "activeset/slqp_workingset.h"
#include "as_fixture.h"

using namespace as_test;

namespace {

// c0: x0 + x1 = 1; x0 in [-1, 10], x1 in [-10, 0.2].
TestProblem lineProblem() {
  TestProblem p;
  p.n = 2;
  p.m = 1;
  p.xLo = {-1, -10};
  p.xUp = {10, 0.2};
  p.xKind = {3, 3};
  p.cLo = {1};
  p.cUp = {1};
  p.cKind = {4};
  p.jCon = {0, 0};
  p.jVar = {0, 1};
  p.f = [](const double *) { return 0.0; };
  p.grad = [](const double *, double *g) { g[0] = g[1] = 0; };
  p.cons = [](const double *x, double *c) { c[0] = x[0] + x[1]; };
  p.jac = [](const double *, double *v) { v[0] = v[1] = 1; };
  return p;
}

// Working set: the row, and the lower bound of x0 when `bound`; K_A formed and factorized.
void setWorkingSet(VPR_context *ctx, bool bound) { rowAndBoundWorkingSet(ctx, 2, bound ? 0 : -1); }

TEST(SlqpNormalStep, MinimumNormScaledAndCut) {
  for (int kind : {LINSOLVER_MA27, LINSOLVER_MA57, LINSOLVER_MKLPARDISO, LINSOLVER_QR}) {
    SCOPED_TRACE(kind);
    Scene s(lineProblem(), {0, 0});  // row value -1
    s.ctx()->linsolverInUse = kind;
    ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
    ActiveSetData &a = s.as();
    setWorkingSet(s.ctx(), false);
    // The minimum-norm step onto x0 + x1 = 1 is (1/2, 1/2).
    slqpNormalStep(s.ctx(), 0.8, 10.0, 0);
    EXPECT_NEAR(a.dN[0], 0.5, 1e-14);
    EXPECT_NEAR(a.dN[1], 0.5, 1e-14);
    EXPECT_NEAR(a.normStepN, std::sqrt(0.5), 1e-14);
    // Cut to 0.8 * 0.5 = 0.4 in length.
    slqpNormalStep(s.ctx(), 0.8, 0.5, 0);
    EXPECT_NEAR(a.dN[0], 0.4 / std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(a.dN[1], 0.4 / std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(a.normStepN, 0.4, 1e-14);
    // Without an LP box the step stops at the upper bound 0.2 of x1: tau = 0.4.
    slqpNormalStep(s.ctx(), 0.8, 10.0, 1);
    EXPECT_NEAR(a.dN[0], 0.2, 1e-14);
    EXPECT_NEAR(a.dN[1], 0.2, 1e-14);
    // With the lower bound of x0 (at -1) in the working set the step is determined: (-1, 2).
    setWorkingSet(s.ctx(), true);
    slqpNormalStep(s.ctx(), 0.8, 10.0, 0);
    EXPECT_NEAR(a.dN[0], -1.0, 1e-13);
    EXPECT_NEAR(a.dN[1], 2.0, 1e-13);
    // A point on the constraint gives the zero step, which stays zero.
    setWorkingSet(s.ctx(), false);
    a.slqpC[0] = 0.0;
    slqpNormalStep(s.ctx(), 0.8, 10.0, 1);
    EXPECT_EQ(a.dN[0], 0.0);
    EXPECT_EQ(a.dN[1], 0.0);
    EXPECT_EQ(a.normStepN, 0.0);
  }
}

// f = x (+ x^2 with the Hessian), c0: x >= -0.3, at x = 0 (row value 0.3), nu = 10.
struct CauchyScene {
  Scene s;
  explicit CauchyScene(bool quadratic) : s(problem(), {0}) {
    EXPECT_EQ(slqpInitialize(s.ctx(), 0), 1);
    VPR_context *ctx = s.ctx();
    ctx->opt.hessopt = 1;
    TransformData &t = ctx->tr;
    if (quadratic) {
      t.nnzHInternal = 1;
      vpr_malloc_double(ctx, &t.hessInternal, 1);
      vpr_malloc_int(ctx, &t.hessIndexRowsInternal, 1);
      vpr_malloc_int(ctx, &t.hessIndexColsInternal, 1);
      t.hessInternal[0] = 2.0;
      t.hessIndexRowsInternal[0] = t.hessIndexColsInternal[0] = 0;
    }
    ctx->penaltyParam = 10.0;
    ActiveSetData &a = s.as();
    a.feasErr1 = 0.0;
    a.lpSkip = 0;
    a.lpStepScale = 1.0;
    a.multiLPCount = 0;
    a.lpParametricOn = 0;
    a.dLP[0] = -1.0;
    a.normStepLP = 1.0;
  }
  static TestProblem problem() {
    TestProblem p;
    p.n = 1;
    p.m = 1;
    p.xLo = {-barrier_test::INF};
    p.xUp = {barrier_test::INF};
    p.xKind = {0};
    p.cLo = {-0.3};
    p.cUp = {barrier_test::INF};
    p.cKind = {1};
    p.jCon = {0};
    p.jVar = {0};
    p.f = [](const double *x) { return x[0]; };
    p.grad = [](const double *, double *g) { g[0] = 1; };
    p.cons = [](const double *x, double *c) { c[0] = x[0]; };
    p.jac = [](const double *, double *v) { v[0] = 1; };
    return p;
  }
  ActiveSetData &as() { return s.as(); }
};

// Trials 1 (q = -1 + 10 * 0.7), 1/2 (q = -0.5 + 10 * 0.2) are rejected; 1/4 keeps the row
// feasible, q = -0.25 <= -0.1 * 0.25.
TEST(SlqpCauchyStep, BacktrackingByHand) {
  CauchyScene c(false);
  ActiveSetData &a = c.as();
  ASSERT_EQ(slqpCauchyStep(c.s.ctx()), 0);
  EXPECT_EQ(a.alphaLP, 0.25);
  EXPECT_DOUBLE_EQ(a.cauchyModelValue, -0.25);
  EXPECT_DOUBLE_EQ(a.linModelAtCauchy, -0.25);
  EXPECT_EQ(a.cauchyModelBase, 0.0);
  EXPECT_EQ(a.dC[0], -0.25);
  EXPECT_EQ(a.normStepC, 0.25);
  EXPECT_EQ(a.cauchyBacktrack, 0.1);
  // With H = 2 the accepted trial is the same, q = 1/16 - 1/4.
  CauchyScene q(true);
  ASSERT_EQ(slqpCauchyStep(q.s.ctx()), 0);
  EXPECT_EQ(q.as().alphaLP, 0.25);
  EXPECT_DOUBLE_EQ(q.as().cauchyModelValue, 0.0625 - 0.25);
}

// Uphill: no trial is acceptable; 1, 1/2, ..., 2^-53 are tried (the last trial step is left in
// slqpWorkN1) and alpha = 0 with the base model value.
TEST(SlqpCauchyStep, NoAcceptableTrial) {
  CauchyScene c(false);
  ActiveSetData &a = c.as();
  double alpha = -1, q = -1;
  const double p[1] = {1.0};
  ASSERT_EQ(slqpLSmodelBacktrack(c.s.ctx(), 10.0, 0.0, 0.1, 1.0, p, nullptr, &alpha, &q), 0);
  EXPECT_EQ(alpha, 0.0);
  EXPECT_EQ(q, 0.0);
  EXPECT_EQ(a.slqpWorkN1[0], std::ldexp(1.0, -53));
  EXPECT_EQ(a.lsModelFlag, 0);
  // With sigma = 0 a trial is accepted as soon as q does not exceed the base value.
  const double down[1] = {-0.2};
  ASSERT_EQ(slqpLSmodelBacktrack(c.s.ctx(), 10.0, -0.2, 0.0, 1.0, down, nullptr, &alpha, &q), 0);
  EXPECT_EQ(alpha, 1.0);
  EXPECT_DOUBLE_EQ(q, -0.2);
  // From a base point b = -0.1 along p = -0.1: const = g.b = -0.1, lin = -0.1.
  const double base[1] = {-0.1}, dir[1] = {-0.1};
  ASSERT_EQ(slqpLSmodelBacktrack(c.s.ctx(), 10.0, -0.1, 0.1, 1.0, dir, base, &alpha, &q), 0);
  EXPECT_EQ(alpha, 1.0);
  EXPECT_DOUBLE_EQ(q, -0.2);
  EXPECT_DOUBLE_EQ(a.linModelAtEQP, -0.2);
  EXPECT_DOUBLE_EQ(a.slqpWorkN1[0], -0.2);
}

TEST(SlqpCauchyStep, SpecialCases) {
  {
    // A skipped LP: zero step with the model values at nu * feasErr1.
    CauchyScene c(false);
    ActiveSetData &a = c.as();
    a.lpSkip = 1;
    a.feasErr1 = 0.5;
    ASSERT_EQ(slqpCauchyStep(c.s.ctx()), 0);
    EXPECT_EQ(a.alphaLP, 0.0);
    EXPECT_EQ(a.dC[0], 0.0);
    EXPECT_EQ(a.cauchyModelBase, 5.0);
    EXPECT_EQ(a.cauchyModelValue, 5.0);
    EXPECT_EQ(a.linModelAtCauchy, 5.0);
  }
  {
    // SQP with the QP step: the whole step.
    CauchyScene c(false);
    ActiveSetData &a = c.as();
    c.s.ctx()->algorithmInUse = 4;
    a.qpStepOn = 1;
    ASSERT_EQ(slqpCauchyStep(c.s.ctx()), 0);
    EXPECT_EQ(a.alphaLP, 1.0);
    EXPECT_EQ(a.dC[0], -1.0);
  }
  {
    // An unconstrained problem without QP steps: zero step and zero model values.
    Scene s(sumOfSquares(2), {3, 3});
    ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
    ActiveSetData &a = s.as();
    ASSERT_TRUE(s.ctx()->tr.isUnconstrained);
    a.dLP[0] = a.dLP[1] = -1;
    a.useQPStep = 0;
    a.multiLPCount = 0;
    a.cauchyModelValue = 7;
    ASSERT_EQ(slqpCauchyStep(s.ctx()), 0);
    EXPECT_EQ(a.alphaLP, 0.0);
    EXPECT_EQ(a.dC[0], 0.0);
    EXPECT_EQ(a.dC[1], 0.0);
    EXPECT_EQ(a.cauchyModelValue, 0.0);
    EXPECT_EQ(a.cauchyModelBase, 0.0);
  }
}

// Multiple-LP update (f = x, x >= -0.3, nu = 10): the previous Cauchy step dC = -0.25 with
// model value -0.25 and a new LP step.
TEST(SlqpCauchyStep, MultipleLpUpdate) {
  auto scene = [](double dLP, double dC, double radius) {
    auto c = std::make_unique<CauchyScene>(false);
    ActiveSetData &a = c->as();
    a.multiLPCount = 2;
    a.multiLPRequest = 1;
    a.dLP[0] = dLP;
    a.dC[0] = dC;
    a.normStepC = std::fabs(dC);
    a.cauchyModelValue = dC;  // g.dC with the row satisfied
    a.slqpTrustRadius = radius;
    return c;
  };
  {
    // dLP = -0.5: along the segment (-0.25) from dC the trials 1, 1/2, 1/4 violate the row too
    // much and 1/8 gives q1 = -0.28125; the new LP step gives q2 = -0.25 at 1/2. The segment
    // wins.
    auto c = scene(-0.5, -0.25, 10.0);
    ActiveSetData &a = c->as();
    ASSERT_EQ(slqpCauchyStep(c->s.ctx()), 0);
    EXPECT_EQ(a.multiLPMaxAlpha, 1.0);
    EXPECT_EQ(a.alphaEQP, 0.125);
    EXPECT_EQ(a.multiLPAlpha, 0.5);
    EXPECT_DOUBLE_EQ(a.multiLPModel, -0.25);
    EXPECT_DOUBLE_EQ(a.cauchyModelValue, -0.28125);
    EXPECT_DOUBLE_EQ(a.dC[0], -0.28125);
    EXPECT_DOUBLE_EQ(a.normStepC, 0.28125);
    EXPECT_EQ(a.multiLPRequest, 1);
  }
  {
    // A radius of 0.4 stops the segment at 0.6 (dC + 0.6 (dLP - dC) = -0.4).
    auto c = scene(-0.5, -0.25, 0.4);
    ASSERT_EQ(slqpCauchyStep(c->s.ctx()), 0);
    EXPECT_DOUBLE_EQ(c->as().multiLPMaxAlpha, 0.6);
  }
  {
    // dC = -0.1, dLP = -0.3: the segment reaches q1 = -0.3, the new LP step q2 = -0.3 too,
    // which is below the old value -0.1 by more than 1e-4: the new LP step is taken.
    auto c = scene(-0.3, -0.1, 10.0);
    ActiveSetData &a = c->as();
    ASSERT_EQ(slqpCauchyStep(c->s.ctx()), 0);
    EXPECT_DOUBLE_EQ(a.cauchyModelValue, -0.3);
    EXPECT_EQ(a.dC[0], -0.3);
    EXPECT_EQ(a.multiLPRequest, 1);
  }
  {
    // The new LP step equals dC: no progress, no further LP solve requested.
    auto c = scene(-0.3, -0.3, 10.0);
    ActiveSetData &a = c->as();
    a.cauchyModelValue = -0.3;
    ASSERT_EQ(slqpCauchyStep(c->s.ctx()), 0);
    EXPECT_EQ(a.alphaEQP, 0.0);
    EXPECT_EQ(a.multiLPRequest, 0);
    EXPECT_EQ(a.dC[0], -0.3);
  }
}

}  // namespace
