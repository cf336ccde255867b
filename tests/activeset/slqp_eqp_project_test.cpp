// Improvements of a poor EQP step (the l1 projection of the EQP point, the addition of the bounds
// the EQP segment meets, with the saved EQP state) and the null-space projection with the
// tangential step, on small problems whose results are derived by hand.
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "activeset/slqp_cauchy.h"
#include "activeset/slqp_eqp.h"
#include "activeset/slqp_linsys.h"
#include "activeset/slqp_workingset.h"
#include "as_fixture.h"
#include "lp/clp_backend.h"
#include "lp/lp_layer.h"

using namespace as_test;
using barrier_test::INF;

namespace {

// x0 + 2 x1 <= 1, -10 <= x <= 10; the objective does not matter here.
TestProblem oneRow() {
  TestProblem p;
  p.n = 2;
  p.m = 1;
  p.xLo = {-10, -10};
  p.xUp = {10, 10};
  p.xKind = {3, 3};
  p.cLo = {-INF};
  p.cUp = {1};
  p.cKind = {2};
  p.jCon = {0, 0};
  p.jVar = {0, 1};
  p.f = [](const double *) { return 0.0; };
  p.grad = [](const double *, double *g) { g[0] = g[1] = 0; };
  p.cons = [](const double *x, double *c) { c[0] = x[0] + 2 * x[1]; };
  p.jac = [](const double *, double *v) {
    v[0] = 1;
    v[1] = 2;
  };
  return p;
}

// The state of an EQP step that the projection is asked to improve: x = 0, dC = (0.1, 0), the
// segment (0, 2) from the Cauchy point, a short step along it.
struct ProjectScene {
  Scene s{oneRow(), {0, 0}};
  ActiveSetData &a = s.as();
  ProjectScene() {
    EXPECT_EQ(slqpInitialize(s.ctx(), 0), 1);
    a.eqpStepOn = 1;
    a.eqpProjectFlag = 1;
    a.eqpProjectFlag2 = 0;
    a.newViol = 1;
    a.tauEQP = 1.0;
    a.alphaEQP = 0.5;
    a.alphaFull = 0.8;
    a.eqpModelValue = -1.0;
    a.linModelAtEQP = 0.25;
    a.dC[0] = 0.1, a.dC[1] = 0.0;
    a.dN[0] = 0.3, a.dN[1] = 0.4;
    a.dEQP[0] = -0.2, a.dEQP[1] = 1.6;
    a.eqpSegment[0] = 0.0, a.eqpSegment[1] = 2.0;
    a.wsVarStatus[0] = a.wsVarStatus[1] = 0;
    s.ctx()->opt.outlev = 1;  // the messages go to the log from outlev 1 on
    s.L.log.clear();
  }
};

// Projection taken: from x + dC = (0.1, 0) the row allows d0 + 2 d1 <= 0.9; the l1-closest point
// to (0, 2) is (0, 0.45), since d1 buys twice what d0 buys.
TEST(EqpProjectStep, ProjectsTheSegment) {
  ProjectScene p;
  ActiveSetData &a = p.a;
  const long live = lpLiveModelCount();
  EXPECT_EQ(EQPprojectStep(p.s.ctx()), 1);
  EXPECT_EQ(p.s.L.log, "Solving LP projection...\n");
  EXPECT_NEAR(a.cLin[0], 0.9, 1e-15);  // the row 1 - x0 - 2 x1 at the Cauchy point
  EXPECT_NEAR(a.slqpWorkN1[0], 0.1, 1e-15);
  EXPECT_NEAR(a.eqpSegment[0], 0.0, 1e-9);
  EXPECT_NEAR(a.eqpSegment[1], 0.45, 1e-9);
  EXPECT_EQ(a.tauEQP, 1.0);
  EXPECT_EQ(a.alphaFull, 1.0);
  EXPECT_EQ(a.eqpProjectFlag, 0);
  EXPECT_EQ(a.eqpProjectFlag2, 1);
  EXPECT_EQ(lpLiveModelCount(), live);
  // The saved state is the one before the projection.
  EXPECT_EQ(a.eqpSaved3[1], 2.0);
  EXPECT_EQ(a.eqpSavedAlphaFull, 0.8);

  // Later: a projection was made (flag off now). The model value after the projected step is
  // worse than the saved one: the saved EQP step is restored.
  p.s.L.log.clear();
  a.eqpModelValue = -0.5;
  a.alphaEQP = 0.7;
  EXPECT_EQ(EQPprojectStep(p.s.ctx()), 0);
  EXPECT_EQ(p.s.L.log, "Restore previous EQP...\n");
  EXPECT_EQ(a.eqpSegment[0], 0.0);
  EXPECT_EQ(a.eqpSegment[1], 2.0);
  EXPECT_EQ(a.eqpModelValue, -1.0);
  EXPECT_EQ(a.alphaEQP, 0.5);
  EXPECT_EQ(a.alphaFull, 0.8);
  EXPECT_EQ(a.linModelAtEQP, 0.25);
  EXPECT_EQ(a.dN[1], 0.4);
  EXPECT_EQ(a.dEQP[1], 1.6);

  // A better model value than the saved one keeps the current step.
  p.s.L.log.clear();
  a.eqpModelValue = -3.0;
  a.eqpSegment[1] = 0.45;
  EXPECT_EQ(EQPprojectStep(p.s.ctx()), 0);
  EXPECT_EQ(p.s.L.log, "");
  EXPECT_EQ(a.eqpSegment[1], 0.45);
  EXPECT_EQ(a.eqpModelValue, -3.0);
}

void throwInDual(const char *entry) {
  if (std::string(entry) == "Clp_initialDualSolve") throw std::runtime_error("injected");
}

// A failed projection LP restores the state stored before it and returns 0; the projection is
// not tried again.
TEST(EqpProjectStep, FailureRestoresTheState) {
  ProjectScene p;
  ActiveSetData &a = p.a;
  lpClpFaultHook = throwInDual;
  const int rc = EQPprojectStep(p.s.ctx());
  lpClpFaultHook = nullptr;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(p.s.L.log, "Solving LP projection...\nLP Projection failed. Restore previous EQP...\n");
  EXPECT_EQ(a.eqpSegment[0], 0.0);
  EXPECT_EQ(a.eqpSegment[1], 2.0);
  EXPECT_EQ(a.tauEQP, 1.0);
  EXPECT_EQ(a.alphaFull, 0.8);
  EXPECT_EQ(a.alphaEQP, 0.5);
  EXPECT_EQ(a.eqpProjectFlag, 0);
  EXPECT_EQ(a.eqpProjectFlag2, 1);
  EXPECT_EQ(a.lpReloadNeeded, 1);
  p.s.L.log.clear();
  EXPECT_EQ(EQPprojectStep(p.s.ctx()), 0);  // same model value as saved: nothing happens
  EXPECT_EQ(p.s.L.log, "");
}

// Each condition of the projection on its own keeps it from being tried.
TEST(EqpProjectStep, ConditionsOfTheProjection) {
  struct Case {
    const char *what;
    void (*change)(ActiveSetData &);
    int rc;
  } cases[] = {
      {"all met", [](ActiveSetData &) {}, 1},
      {"truncated instead of newly violating",
       [](ActiveSetData &a) { a.newViol = 0, a.tauEQP = 0.5; }, 1},
      {"projection flag off", [](ActiveSetData &a) { a.eqpProjectFlag = 0; }, 0},
      {"EQP step off", [](ActiveSetData &a) { a.eqpStepOn = 0; }, 0},
      {"no new violation, not truncated", [](ActiveSetData &a) { a.newViol = 0; }, 0},
      {"long step", [](ActiveSetData &a) { a.alphaEQP = 0.9; }, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProjectScene p;
    c.change(p.a);
    const double tau = p.a.tauEQP;
    EXPECT_EQ(EQPprojectStep(p.s.ctx()), c.rc);
    EXPECT_EQ(p.s.L.log, c.rc ? "Solving LP projection...\n" : "");
    EXPECT_EQ(p.a.eqpProjectFlag2, c.rc);
    if (!c.rc) {
      EXPECT_EQ(p.a.tauEQP, tau);
    }
  }
  {  // no rows: a bound-constrained problem is never projected
    Scene s(sumOfSquares(2), {0, 0});
    ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
    ActiveSetData &a = s.as();
    a.eqpStepOn = a.eqpProjectFlag = a.newViol = 1;
    a.alphaEQP = 0.1;
    EXPECT_EQ(EQPprojectStep(s.ctx()), 0);
    EXPECT_EQ(a.eqpProjectFlag2, 0);
  }
}

// Bound-constrained: x0 <= 0.05, x1 >= -0.5, x2 in [-10, 10], x3 fixed at 0; x = 0, dC = 0 and
// the segment (1, -1, 1, 1). Step lengths to the bounds: x3 0 (fixed), x0 0.05, x1 0.5, x2 10.
struct AddScene {
  Scene s{problem(), {0, 0, 0, 0}};
  ActiveSetData &a = s.as();
  static TestProblem problem() {
    TestProblem p = sumOfSquares(4);
    p.xLo = {-10, -0.5, -10, 0};
    p.xUp = {0.05, 10, 10, 0};
    p.xKind = {3, 3, 3, 4};
    return p;
  }
  AddScene() {
    EXPECT_EQ(slqpInitialize(s.ctx(), 0), 1);
    for (int j = 0; j < 4; j++) a.wsVarStatus[j] = 0, a.dC[j] = 0;
    a.wsSize = a.wsNumEq = a.wsNumIneq = a.wsNumBnds = 0;
    updateAwork(s.ctx());
    const double p[] = {1, -1, 1, 1};
    for (int j = 0; j < 4; j++) a.eqpSegment[j] = p[j];
    a.alphaEQP = 0.5;
    a.eqpModelValue = -1.0;
    a.numEQPSolves = 1;
    a.eqpStatus = 5;
  }
  std::vector<int> status() const { return {a.wsVarStatus, a.wsVarStatus + 4}; }
};

TEST(EqpAddConstraints, ShrinkingFractionOfTheSegment) {
  AddScene f;
  ActiveSetData &a = f.a;
  VPR_context *ctx = f.s.ctx();
  // k = 1, fraction 0.9: x3 (+2), x0 (+1) and x1 (-1) enter; A_W is rebuilt.
  EXPECT_EQ(EQPaddConstraints(ctx), 1);
  EXPECT_EQ(a.eqpStatus, 0);
  EXPECT_NEAR(a.eqpAddFactor, 0.9, 1e-15);
  EXPECT_EQ(f.status(), (std::vector<int>{1, -1, 0, 2}));
  EXPECT_EQ(a.wsSize, 3);
  EXPECT_EQ(a.wsNumBnds, 3);
  ASSERT_EQ(a.wsNnz, 3);
  const int wantRow[] = {1, 2, 3}, wantCol[] = {1, 2, 4};
  const double wantVal[] = {-1, 1, -1};
  for (int e = 0; e < 3; e++) {
    EXPECT_EQ(a.wsJacRow[e], wantRow[e]);
    EXPECT_EQ(a.wsJacCol[e], wantCol[e]);
    EXPECT_EQ(a.wsJac[e], wantVal[e]);
  }
  // k = 2, no improvement: fraction 0.18 keeps x3 and x0.
  a.numEQPSolves = 2;
  a.eqpModelValue = -1.0;
  EXPECT_EQ(EQPaddConstraints(ctx), 1);
  EXPECT_EQ(f.status(), (std::vector<int>{1, 0, 0, 2}));
  EXPECT_EQ(a.wsSize, 2);
  EXPECT_EQ(a.wsNnz, 2);
  // k = 3: fraction 0.036 keeps x3 alone.
  a.numEQPSolves = 3;
  EXPECT_EQ(EQPaddConstraints(ctx), 1);
  EXPECT_EQ(f.status(), (std::vector<int>{0, 0, 0, 2}));
  EXPECT_EQ(a.wsSize, 1);
  // k = 4: every smaller fraction gives the same set; the search ends below 1e-6 and the saved
  // state (empty working set) is restored.
  a.numEQPSolves = 4;
  EXPECT_EQ(EQPaddConstraints(ctx), 0);
  EXPECT_LE(a.eqpAddFactor, 1e-6);
  EXPECT_EQ(f.status(), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(a.wsSize, 0);
  EXPECT_EQ(a.wsNumBnds, 0);
  EXPECT_EQ(a.wsNnz, 0);
  EXPECT_EQ(a.alphaEQP, 0.5);
}

TEST(EqpAddConstraints, StopsWhenTheLargerSetDoesBetterOrTooOften) {
  {  // improved after the first addition: the enlarged set stays
    AddScene f;
    ASSERT_EQ(EQPaddConstraints(f.s.ctx()), 1);
    f.a.numEQPSolves = 2;
    f.a.eqpModelValue = -2.0;
    EXPECT_EQ(EQPaddConstraints(f.s.ctx()), 0);
    EXPECT_EQ(f.a.wsSize, 3);
    EXPECT_EQ(f.status(), (std::vector<int>{1, -1, 0, 2}));
  }
  {  // tenth solve without improvement: the saved state comes back
    AddScene f;
    ASSERT_EQ(EQPaddConstraints(f.s.ctx()), 1);
    f.a.numEQPSolves = 10;
    f.a.alphaEQP = 0.1;
    EXPECT_EQ(EQPaddConstraints(f.s.ctx()), 0);
    EXPECT_EQ(f.a.wsSize, 0);
    EXPECT_EQ(f.a.wsNnz, 0);
    EXPECT_EQ(f.a.alphaEQP, 0.5);
  }
  {  // a long first step is left alone
    AddScene f;
    f.a.alphaEQP = 0.95;
    EXPECT_EQ(EQPaddConstraints(f.s.ctx()), 0);
    EXPECT_EQ(f.a.wsSize, 0);
    EXPECT_EQ(f.a.eqpStatus, 5);
  }
  {  // not bound-constrained
    AddScene f;
    f.s.ctx()->tr.isBoundConstrained = 0;
    EXPECT_EQ(EQPaddConstraints(f.s.ctx()), 0);
    EXPECT_EQ(f.a.wsSize, 0);
  }
  {  // no bound within the first fraction: nothing to add
    AddScene f;
    for (int j = 0; j < 4; j++) f.a.eqpSegment[j] = j == 2 ? 1 : 0;  // x2 reaches 10 only
    EXPECT_EQ(EQPaddConstraints(f.s.ctx()), 0);
    EXPECT_EQ(f.a.wsSize, 0);
  }
}

// Rows and bounds: c0 x0 = 0, c1 x1 = 0 (equalities), c2 x2 >= 0; x0 >= -0.2, x3 <= 0.1 (x1, x2
// free), at x = (0.5, 0, 1, 0) with row c1 in the working set.
TEST(EqpAddConstraints, StepLengthsAndInsertionOfRows) {
  TestProblem p;
  p.n = 4;
  p.m = 3;
  p.xLo = {-0.2, -INF, -INF, -INF};
  p.xUp = {INF, INF, INF, 0.1};
  p.xKind = {1, 0, 0, 2};
  p.cLo = {0, 0, 0};
  p.cUp = {0, 0, INF};
  p.cKind = {4, 4, 1};
  p.jCon = {0, 1, 2};
  p.jVar = {0, 1, 2};
  p.f = [](const double *) { return 0.0; };
  p.grad = [](const double *, double *g) { g[0] = g[1] = g[2] = g[3] = 0; };
  p.cons = [](const double *x, double *c) { c[0] = x[0], c[1] = x[1], c[2] = x[2]; };
  p.jac = [](const double *, double *v) { v[0] = v[1] = v[2] = 1; };
  Scene s(p, {0.5, 0, 1, 0});
  ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
  ActiveSetData &a = s.as();
  ASSERT_EQ(a.slqpNumRows, 3);
  ASSERT_EQ(a.rowConMap[0], 0);
  ASSERT_EQ(a.rowConMap[2], 2);
  auto reset = [&] {
    a.wsConStatus[0] = 0, a.wsConStatus[1] = 1, a.wsConStatus[2] = 0;
    for (int j = 0; j < 4; j++) a.wsVarStatus[j] = 0, a.dC[j] = 0;
    a.wsNumEq = 1, a.wsNumIneq = 0, a.wsNumBnds = 0, a.wsSize = 1;
  };
  reset();
  // Along p = (-1, 0, -4, 1): row 0 reaches 0 at 0.5, row 2 at 1/4, the bound of x0 at 0.7 and
  // that of x3 at 0.1; the member row 1 and the free variables get 1.
  const double dir[] = {-1, 0, -4, 1};
  std::vector<double> len(7);
  steplengthsToBoundary(s.ctx(), a.dC, dir, len.data());
  const double want[] = {0.5, 1, 0.25, 0.7, 1, 1, 0.1};
  for (int k = 0; k < 7; k++) EXPECT_NEAR(len[k], want[k], 1e-15) << k;
  // Moving away from a bound or a row, or not moving, never reaches it.
  const double away[] = {1, 0, 4, -1};
  std::vector<double> len2(7);
  steplengthsToBoundary(s.ctx(), a.dC, away, len2.data());
  for (int k = 0; k < 7; k++) EXPECT_EQ(len2[k], 1.0) << k;

  // Fraction 0.3: the bound of x3 and row 2 (after the equality rows).
  addActivities(s.ctx(), dir, len.data(), 0.3);
  EXPECT_EQ(a.wsConStatus[0], 0);
  EXPECT_EQ(a.wsConStatus[1], 1);
  EXPECT_EQ(a.wsConStatus[2], 2);
  EXPECT_EQ(a.wsVarStatus[3], 1);
  EXPECT_EQ(a.wsSize, 3);
  EXPECT_EQ(a.wsNumIneq, 1);
  EXPECT_EQ(a.wsNumBnds, 1);
  // Fraction 0.9 from the first set: row 0 goes before row 1, which moves up, and then the set
  // is full (n = 4), so the bound of x0 at 0.7 stays out.
  reset();
  addActivities(s.ctx(), dir, len.data(), 0.9);
  EXPECT_EQ(a.wsConStatus[0], 1);
  EXPECT_EQ(a.wsConStatus[1], 2);
  EXPECT_EQ(a.wsConStatus[2], 3);
  EXPECT_EQ(a.wsVarStatus[0], 0);
  EXPECT_EQ(a.wsVarStatus[3], 1);
  EXPECT_EQ(a.wsNumEq, 2);
  EXPECT_EQ(a.wsSize, 4);
}

// c0: x0 + 2 x1 + 3 x2 = 0, -10 <= x <= 10.
TestProblem planeProblem() {
  TestProblem p;
  p.n = 3;
  p.m = 1;
  p.xLo = {-10, -10, -10};
  p.xUp = {10, 10, 10};
  p.xKind = {3, 3, 3};
  p.cLo = {0};
  p.cUp = {0};
  p.cKind = {4};
  p.jCon = {0, 0, 0};
  p.jVar = {0, 1, 2};
  p.f = [](const double *) { return 0.0; };
  p.grad = [](const double *, double *g) { g[0] = g[1] = g[2] = 0; };
  p.cons = [](const double *x, double *c) { c[0] = x[0] + 2 * x[1] + 3 * x[2]; };
  p.jac = [](const double *, double *v) {
    v[0] = 1;
    v[1] = 2;
    v[2] = 3;
  };
  return p;
}

// Working set: the row, and the lower bound of x2 when `bound`; K_A (or the QR) made.
void planeWorkingSet(VPR_context *ctx, bool bound) { rowAndBoundWorkingSet(ctx, 3, bound ? 2 : -1); }

// Projection of v = (1, 1, 1) onto {w : a.w = 0}, a = (1, 2, 3): v - a (a.v)/(a.a) =
// (4, 1, -2)/7. With w2 = 0 also held: onto the span of (2, -1, 0), giving (0.4, -0.2, 0).
TEST(L1Proj, ProjectsOntoTheNullSpaceOfTheWorkingSet) {
  for (int kind : {LINSOLVER_MA27, LINSOLVER_MA57, LINSOLVER_MKLPARDISO, LINSOLVER_QR}) {
    SCOPED_TRACE(kind);
    Scene s(planeProblem(), {0, 0, 0});
    s.ctx()->linsolverInUse = kind;
    ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
    ActiveSetData &a = s.as();
    const double v[] = {1, 1, 1};
    double out[3];
    struct Want {
      bool bound;
      double w[3];
    } wants[] = {{false, {4.0 / 7, 1.0 / 7, -2.0 / 7}}, {true, {0.4, -0.2, 0}}};
    for (const Want &w : wants) {
      planeWorkingSet(s.ctx(), w.bound);
      l1proj(s.ctx(), 3, 3 + a.wsSize, a.slqpWork2nm, v, out);
      for (int j = 0; j < 3; j++) EXPECT_NEAR(out[j], w.w[j], 1e-13) << j;
      EXPECT_NEAR(out[0] + 2 * out[1] + 3 * out[2], 0.0, 1e-13);  // A_W out = 0
    }
    // An empty working set leaves v as it is.
    a.wsSize = 0;
    l1proj(s.ctx(), 3, 3, a.slqpWork2nm, v, out);
    for (int j = 0; j < 3; j++) EXPECT_EQ(out[j], 1.0);
  }
}

// g = (3, -1, 0), ||g||_inf = 3: v = (-3, 3, 0), projected onto a.w = 0:
// v - a (a.v)/14 = (-3 - 3/14, 3 - 6/14, -9/14).
TEST(L1Proj, TangentialStep) {
  for (int kind : {LINSOLVER_MA27, LINSOLVER_MKLPARDISO}) {
    SCOPED_TRACE(kind);
    Scene s(planeProblem(), {0, 0, 0});
    s.ctx()->linsolverInUse = kind;
    ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
    ActiveSetData &a = s.as();
    planeWorkingSet(s.ctx(), false);
    a.slqpGrad[0] = 3, a.slqpGrad[1] = -1, a.slqpGrad[2] = 0;
    a.normGradInf = 3;
    double out[3];
    slqpTangentialStep(s.ctx(), out);
    EXPECT_NEAR(out[0], -3 - 3.0 / 14, 1e-13);
    EXPECT_NEAR(out[1], 3 - 6.0 / 14, 1e-13);
    EXPECT_NEAR(out[2], -9.0 / 14, 1e-13);
  }
  {  // the dense QR has no tangential step
    Scene s(planeProblem(), {0, 0, 0});
    s.ctx()->linsolverInUse = LINSOLVER_QR;
    ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
    planeWorkingSet(s.ctx(), false);
    s.ctx()->opt.outlev = 1;
    s.L.log.clear();
    double out[3];
    const int rc = vpr_guard(s.ctx(), [&] {
      slqpTangentialStep(s.ctx(), out);
      return 0;
    });
    EXPECT_EQ(rc, VPR_RC_INTERNAL_FAILURE);
    EXPECT_EQ(s.ctx()->ps.returnCode, VPR_RC_INTERNAL_FAILURE);
    EXPECT_EQ(s.L.log, "ERROR: QR option not yet implemented for this feature.\n");
  }
}

}  // namespace
