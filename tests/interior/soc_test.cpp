// The second-order correction on hand-built barrier problems (whether one is tried, the
// corrected CG step against corrections worked out by hand, its refusal and its cut at the slack
// bound) and the complementarity-bordered normal step against the bordered system solved by
// hand. The minimum-norm solves go through the dense QR of the barrier Jacobian; the correction of
// a direct step through the factored KKT system of a Maratos iterate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/barrier_steps.h"
#include "interior/cg/cg_step.h"
#include "interior/linesearch.h"
#include "interior/linsys_fixture.h"

namespace {

// A barrier problem of nx variables, ns inequality slacks (last rows) and the given dense
// Jacobian rows over the nx + ns primal entries; x part and slacks at 1 unless given.
struct Hand {
  VPR_context *ctx;
  int np, rows;
  Hand(int nx, int ns, const std::vector<std::vector<double>> &Jrows, double trRadius,
       const std::vector<double> &x = {}, bool pairs = false)
      : np(nx + ns), rows((int)Jrows.size()) {
    ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
    BarrierData &b = ctx->ps.bar;
    ctx->algorithmInUse = 2;
    ctx->linsolverInUse = LINSOLVER_QR;
    ctx->honorbndsInUse = 0;
    b.numX = b.numXElastic = nx;
    b.numPrimal = np;
    b.numSlacks = b.numIneqRows = ns;
    b.numEqRows = rows - ns;
    b.numConRows = b.barNumRows = rows;
    b.tauBoundary = 0.995;
    b.slackFloor = 5e-16;
    b.trRadius = trRadius;
    long long nnz = 0;
    for (auto &r : Jrows)
      for (double v : r) nnz += v != 0.0;
    b.jacNnz = nnz;
    vpr_malloc_double(ctx, &b.jacBar, nnz);
    vpr_malloc_int(ctx, &b.jacRow, nnz);
    vpr_malloc_int(ctx, &b.jacCol, nnz);
    long long k = 0;
    for (int i = 0; i < rows; i++)
      for (int j = 0; j < np; j++)
        if (Jrows[i][j] != 0.0) {
          b.jacBar[k] = Jrows[i][j];
          b.jacRow[k] = i + 1;
          b.jacCol[k++] = j + 1;
        }
    for (double **v : {&b.xBar, &b.xBarTrial, &b.stepX, &b.stepXCorr, &b.normalStep, &b.tangStep})
      vpr_malloc_double(ctx, v, np);
    for (double **v : {&b.cBar, &b.cBarTrial}) vpr_malloc_double(ctx, v, rows);
    for (int j = 0; j < np; j++) b.xBar[j] = j < (int)x.size() ? x[j] : 1.0;
    vpr_malloc_double(ctx, &b.jacDense, (uint64_t)np * rows);
    barrierFactorJacobianQR(ctx);
    if (pairs) {
      // One complementarity pair (x0, x1): a = (x1, x0), switching enabled.
      TransformData &t = ctx->tr;
      t.numCompConsInternal = 1;
      vpr_malloc_int(ctx, &t.ccList1Internal, 1);
      vpr_malloc_int(ctx, &t.ccList2Internal, 1);
      t.ccList1Internal[0] = 0, t.ccList2Internal[0] = 1;
      vpr_malloc_double(ctx, &b.mpecGradRaw, np);
      for (int j = 0; j < np; j++) b.mpecGradRaw[j] = 0.0;
      b.mpecGradRaw[0] = b.xBar[1], b.mpecGradRaw[1] = b.xBar[0];
      b.switchEnabled = 1;
    }
    cgStepAllocate(ctx);
  }
  ~Hand() { VPR_free(&ctx); }
  BarrierData &bar() { return ctx->ps.bar; }
  void set(double *to, const std::vector<double> &v) {
    for (size_t i = 0; i < v.size(); i++) to[i] = v[i];
  }
};

double norm(const double *u, int n) {
  double s = 0;
  for (int i = 0; i < n; i++) s += u[i] * u[i];
  return std::sqrt(s);
}

TEST(SocTest, WhenACorrectionIsTried) {
  struct Case {
    const char *what;
    int soc, rows, linear, evalOk, direct;
    double v, w, radius;               // CG step: ||v||, ||w||, Delta
    double ared, objTrial, objCurrent;  // direct step
    int taken;
  };
  const Case cases[] = {
      {"always", 2, 1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 1},
      {"always, but all constraints linear", 2, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0},
      {"always, but the trial evaluation failed", 2, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0},
      {"always, but no rows", 2, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0},
      {"never", 0, 1, 0, 1, 0, 0, 1, 1, -1, 0, 1, 0},
      {"maybe: CG normal part a tenth of the tangential part", 1, 1, 0, 1, 0, 0.1, 1, 1, 0, 0, 0, 1},
      {"maybe: CG normal part larger, fewer rows than primal entries", 1, 1, 0, 1, 0, 0.2, 1, 1, 0, 0, 0, 0},
      {"maybe: CG, rows >= primal entries, ||v|| <= 0.64 Delta", 1, 2, 0, 1, 0, 0.6, 1, 1, 0, 0, 0, 1},
      {"maybe: CG, rows >= primal entries, ||v|| > 0.64 Delta", 1, 2, 0, 1, 0, 0.7, 1, 1, 0, 0, 0, 0},
      {"maybe: direct, merit rose while the objective fell", 1, 1, 0, 1, 1, 0, 0, 0, -1, 1, 2, 1},
      {"maybe: direct, merit and objective rose", 1, 1, 0, 1, 1, 0, 0, 0, -1, 3, 2, 0},
      {"maybe: direct, merit fell", 1, 1, 0, 1, 1, 0, 0, 0, 1, 1, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Hand h(2, 0, {{1, 1}, {1, -1}}, c.radius);
    BarrierData &b = h.bar();
    h.ctx->opt.soc = c.soc;
    b.barNumRows = c.rows;
    h.ctx->tr.allConsLinear = c.linear;
    h.ctx->ps.evalOk = c.evalOk;
    b.isDirectStep = c.direct;
    b.mer.normalStepSq = c.v * c.v;
    h.set(b.tangStep, {c.w, 0});
    b.mer.actualRed = c.ared;
    b.barObjTrial = c.objTrial;
    b.barObjCurrent = c.objCurrent;
    b.socTaken = 1 - c.taken;  // the test must set it either way
    EXPECT_EQ(barrierTestForSOC(h.ctx), c.taken);
    EXPECT_EQ(b.socTaken, c.taken);
  }
}

// One equality x0 + x1 = const with the trial value 0.5 off: the minimum-norm correction is
// -(0.25, 0.25), added to the step (1, 0).
TEST(SocTest, CgCorrectionIsTheMinimumNormStepBackToTheLinearisation) {
  Hand h(2, 0, {{1, 1}}, 10.0);
  BarrierData &b = h.bar();
  h.set(b.stepX, {1, 0});
  b.cBarTrial[0] = 0.5;
  ASSERT_EQ(barrierComputeSOC(h.ctx), 0);
  EXPECT_EQ(b.ls.socFailed, 0);
  EXPECT_NEAR(b.stepXCorr[0], 0.75, 1e-14);
  EXPECT_NEAR(b.stepXCorr[1], -0.25, 1e-14);
  EXPECT_DOUBLE_EQ(b.ls.socStepLen, 1.0);
  EXPECT_NEAR(b.xBarTrial[0], 1.75, 1e-14);
  EXPECT_NEAR(b.xBarTrial[1], 0.75, 1e-14);
  // The corrected step meets the linearised constraint at the trial point: J p = -c(x + d).
  EXPECT_NEAR((b.stepXCorr[0] - 1) + b.stepXCorr[1], -0.5, 1e-14);
  EXPECT_EQ(h.ctx->ps.barDbg.socComputed, 1);
  EXPECT_NEAR(h.ctx->ps.barDbg.normSOC, std::sqrt(0.125), 1e-14);

  // The same correction for a step of 0.1 is longer than twice the step: refused.
  h.set(b.stepX, {0.1, 0});
  h.set(b.xBarTrial, {9, 9});
  EXPECT_EQ(barrierComputeSOC(h.ctx), 1);
  EXPECT_EQ(b.ls.socFailed, 1);
}

// An inequality row x - s (slack entry -s, s = 1) with the trial value -2: the correction is
// (1, -1); with the step (0.6, -0.6) the slack part of the corrected step, -1.6, passes -tau and
// the whole corrected step is cut to tau / 1.6.
TEST(SocTest, CgCorrectionIsCutAtTheSlackBound) {
  Hand h(1, 1, {{1, -1}}, 10.0);
  BarrierData &b = h.bar();
  h.set(b.stepX, {0.6, -0.6});
  b.cBarTrial[0] = -2;
  ASSERT_EQ(barrierComputeSOC(h.ctx), 0);
  const double t = 0.995 / 1.6;
  EXPECT_NEAR(b.ls.socStepLen, t, 1e-15);
  EXPECT_NEAR(b.stepXCorr[0], 0.995, 1e-14);
  EXPECT_NEAR(b.stepXCorr[1], -0.995, 1e-14);
  EXPECT_NEAR(b.xBarTrial[0], 1.995, 1e-14);
  EXPECT_NEAR(b.xBarTrial[1], 0.005, 1e-14);  // relative slack step: 1 (1 - 0.995)
}

// The Maratos example at x = (0.8, 0.6) on the circle with the multiplier 1.5 (W = 4I - 1.5 2I
// = I, J = (1.6, 1.2), gradient (2.2, 2.4)): the Newton step is d = (0.36, -0.48) with the new
// multiplier 1.6, and the trial point x + d has c = |d|^2 = 0.36 and a stationary Lagrangian.
// The correction solves [I J'; J 0] (p, -dl) = (0, -0.36): p = -0.09 J' = -(0.144, 0.108),
// dl = -0.09. The corrected point (1.016, 0.012) is off the circle by 0.0324 only.
TEST(SocTest, DirectCorrectionSolvesTheKktSystemAtTheTrialPoint) {
  using namespace linsys_test;
  Context cx;
  VPR_context *ctx = cx.get();
  Problem p;
  p.n = 2;
  p.hess = {{0, 0, 1.0}, {1, 1, 1.0}};
  p.numEq = 1;
  p.jac = {{0, 0, 1.6}, {0, 1, 1.2}};
  p.x = {0.8, 0.6};
  p.kind = LINSOLVER_MA57;
  layOut(ctx, p);
  ASSERT_EQ(guarded(ctx, [&] {
              barrierKKTinit(ctx);
              barrierAUGinit(ctx);
              barrierKKTform(ctx, 1);
              barrierKKTfactor(ctx, 1);
            }),
            0);
  BarrierData &b = ctx->ps.bar;
  ASSERT_EQ(b.lin.kktNegEig, 1);
  const uint64_t np = 2, rows = 1, big = np + rows + 1;
  for (double **v : {&b.gradPhi, &b.mer.hessStep, &b.stepX, &b.stepXCorr, &b.xBarTrial})
    vpr_malloc_double(ctx, v, np);
  for (double **v : {&b.lambdaBar, &b.lambdaBarTrial, &b.stepLambda, &b.cBarTrial})
    vpr_malloc_double(ctx, v, rows);
  for (double **v : {&b.dir.kktRhs, &b.dir.kktScratch, &b.dir.kktWork1, &b.dir.kktWork2,
                     &b.dir.kktWork3})
    vpr_malloc_double(ctx, v, big);
  b.isDirectStep = 1;
  b.tauBoundary = 0.995;
  b.slackFloor = 5e-16;
  b.gradPhi[0] = 2.2, b.gradPhi[1] = 2.4;
  b.stepX[0] = 0.36, b.stepX[1] = -0.48;
  b.mer.hessStep[0] = 0.36, b.mer.hessStep[1] = -0.48;  // W d with W = I
  b.lambdaBar[0] = 1.5, b.stepLambda[0] = 0.1, b.lambdaBarTrial[0] = 1.6;
  b.cBarTrial[0] = 0.36;
  int rc = -1;
  ASSERT_EQ(guarded(ctx, [&] { rc = barrierComputeSOC(ctx); }), 0);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(b.ls.socFailed, 0);
  EXPECT_NEAR(b.ls.socStepLen, 1.0, 1e-15);
  EXPECT_NEAR(b.ls.socStepLenDual, 1.0, 1e-15);
  EXPECT_NEAR(b.stepXCorr[0], 0.36 - 0.144, 1e-12);
  EXPECT_NEAR(b.stepXCorr[1], -0.48 - 0.108, 1e-12);
  EXPECT_NEAR(b.xBarTrial[0], 1.016, 1e-12);
  EXPECT_NEAR(b.xBarTrial[1], 0.012, 1e-12);
  EXPECT_NEAR(b.ls.stepLambdaCorr[0], 0.1 - 0.09, 1e-12);
  EXPECT_NEAR(b.lambdaBarTrial[0], 1.51, 1e-12);
  EXPECT_NEAR(ctx->ps.barDbg.normSOC, std::hypot(0.144, 0.108), 1e-12);
}

// One equality x0 + x1 = const with value 1 and the pair (x0, x1) at (1, 2): the bordered
// system is [1 1; 2 1] v = -(1, 2), whose solution is v = (-1, 0); the plain step ignores the
// pair and ends on the linearised constraint with v = (-0.5, -0.5).
TEST(SocTest, BorderedNormalStepSolvesTheBorderedSystem) {
  Hand h(2, 0, {{1, 1}}, 100.0, {1, 2}, true);
  BarrierData &b = h.bar();
  b.cBar[0] = 1;
  normalStepRestricted(h.ctx, 0);
  ASSERT_EQ(b.cg.normalStepCode, NSTEP_NEWTON);
  EXPECT_NEAR(b.normalStep[0], -0.5, 1e-14);
  EXPECT_NEAR(b.normalStep[1], -0.5, 1e-14);
  const double plain[] = {b.cg.linConNorm, b.mer.feasPred, b.mer.normalStepSq};
  normalStepRestricted(h.ctx, 1);
  const double *v = b.cg.borderWork[0];
  EXPECT_NEAR(v[0], -1.0, 1e-13);
  EXPECT_NEAR(v[1], 0.0, 1e-13);
  EXPECT_NEAR(b.sw.conNormMpec, std::sqrt(5.0), 1e-14);
  EXPECT_NEAR(b.sw.linConNormMpec, 0.0, 1e-13);
  EXPECT_DOUBLE_EQ(b.sw.mpecDot, 2.0);
  // The plain step and its measures are untouched.
  EXPECT_NEAR(b.normalStep[0], -0.5, 1e-14);
  EXPECT_EQ(b.cg.normalStepCode, NSTEP_NEWTON);
  EXPECT_EQ(b.cg.linConNorm, plain[0]);
  EXPECT_EQ(b.mer.feasPred, plain[1]);
  EXPECT_EQ(b.mer.normalStepSq, plain[2]);
}

// The same problem with Delta = 1.2 (0.8 Delta = 0.96 < ||vN|| = 1): the bordered Cauchy step is
// inside the region (alpha = 34/233 along the bordered gradient (5, 3)), and the dogleg towards
// vN = (-1, 0) ends on the region's boundary at theta = 0.842946...; the bordered residual there
// is 0.0308668 (worked out by hand from the formulas of the dogleg).
TEST(SocTest, BorderedNormalStepDoglegOnTheRegionBoundary) {
  Hand h(2, 0, {{1, 1}}, 1.2, {1, 2}, true);
  BarrierData &b = h.bar();
  b.cBar[0] = 1;
  normalStepRestricted(h.ctx, 1);
  const double *v = b.cg.borderWork[0];
  EXPECT_NEAR(v[0], -0.9575348631619784, 1e-12);
  EXPECT_NEAR(v[1], -0.0687530786901302, 1e-12);
  EXPECT_NEAR(norm(v, 2), 0.96, 1e-12);
  // Independently: the residual of the bordered system at v.
  const double r0 = v[0] + v[1] + 1, r1 = 2 * v[0] + v[1] + 2;
  EXPECT_NEAR(b.sw.linConNormMpec, std::sqrt(r0 * r0 + r1 * r1), 1e-13);
  EXPECT_NEAR(b.sw.linConNormMpec, 0.030866770553980735, 1e-12);
  EXPECT_NEAR(b.sw.conNormMpec, std::sqrt(5.0), 1e-14);
}

// At a point where c and the pair products vanish the bordered step is zero and both norms are
// zero (code 1 of the plain form).
TEST(SocTest, BorderedNormalStepAtAFeasiblePoint) {
  Hand h(2, 0, {{1, 1}}, 1.0, {0, 2}, true);
  BarrierData &b = h.bar();
  b.cBar[0] = 0;
  b.sw.linConNormMpec = b.sw.conNormMpec = -1;
  normalStepRestricted(h.ctx, 1);
  EXPECT_EQ(b.sw.conNormMpec, 0.0);
  EXPECT_EQ(b.sw.linConNormMpec, 0.0);
  EXPECT_EQ(norm(b.cg.borderWork[0], 2), 0.0);
}

}  // namespace
