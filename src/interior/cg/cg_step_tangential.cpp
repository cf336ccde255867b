// Tangential step of the trust-region CG step: projected conjugate gradients on the quadratic
// model of the barrier Lagrangian at v, in the null space of the barrier Jacobian and inside the
// radius left by the normal step, and the cut that keeps v + w inside the fraction to the boundary
// on the slacks when the normal step was restricted.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/cg/cg_step.h"
#include "interior/cg/pcg_services.h"
#include "linalg/pcg.h"

namespace {

double dot(int n, const double *a, const double *b) {
  double s = 0.0;
  for (int i = 0; i < n; i++) s += a[i] * b[i];
  return s;
}

// Hu := barrier Hessian times u; non-zero on failure.
int hessTimes(VPR_context *ctx, const double *u, double *Hu) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  return barrierComputeHv(ctx, 0, t.nInternal, b.numSlacks, t.nnzHInternal, t.hessInternal,
                          t.hessIndexRowsInternal, t.hessRowPtrInternal, t.hessIndexColsInternal,
                          b.slackDiag, b.xBar, b.lambdaBar, u, Hu);
}

// Model value q(u) = tangModelGrad'u + 1/2 u'H u; false when the product failed.
bool modelValue(VPR_context *ctx, const double *u, double *q) {
  BarrierData &b = ctx->ps.bar;
  double *Hu = b.cg.candWork;
  if (hessTimes(ctx, u, Hu) != 0) return false;
  *q = dot(b.numPrimal, b.cg.tangModelGrad, u) + 0.5 * dot(b.numPrimal, u, Hu);
  return true;
}

// min over slack components with base_i + u_i < -tau of (-tau - base_i - off_i)/u_i, from 1:
// the fraction of u that keeps base + off + t u within the fraction to the boundary.
double slackFraction(const BarrierData &b, const double *base, const double *off,
                     const double *u, double tau) {
  double t = 1.0;
  for (int i = b.numX; i < b.numPrimal; i++) {
    const double o = off ? off[i] : 0.0;
    if (base[i] + o + u[i] < -tau && u[i] < 0.0) t = std::min(t, (-tau - base[i] - o) / u[i]);
  }
  return t;
}

void scale(int n, double t, double *u) {
  for (int i = 0; i < n; i++) u[i] *= t;
}

// Step 5: the combined step v + w must keep every slack component at or above -tau.
int restrictToBoundary(VPR_context *ctx, int iterations) {
  BarrierData &b = ctx->ps.bar;
  BarrierCgStep &cg = b.cg;
  const int np = b.numPrimal;
  const double tau = b.tauBoundary;
  const double *v = b.normalStep;
  double *w = b.tangStep;
  if (cg.cgExitCode == PCG_ZERO) return 0;
  if (iterations <= 1 || cg.cgExitCode == PCG_ILCD) {
    const double f = slackFraction(b, v, nullptr, w, tau);
    if (f < 1.0) scale(np, f, w);
    return 0;
  }
  const double f1 = slackFraction(b, v, nullptr, w, tau);
  if (f1 >= 1.0) return 0;
  double *w1 = cg.cgFirstIterate;
  double *cand = cg.primalWork;
  const double f0 = slackFraction(b, v, nullptr, w1, tau);
  if (f0 < 1.0) {
    for (int i = 0; i < np; i++) cand[i] = f0 * w1[i];
  } else {
    // Along e = w - w1 from the first iterate, which is inside.
    double *e = cg.zeroWork;
    for (int i = 0; i < np; i++) e[i] = w[i] - w1[i];
    double beta = 1.0;
    for (int i = b.numX; i < np; i++)
      if (v[i] + w[i] < -tau && e[i] != 0.0)
        beta = std::min(beta, (-tau - v[i] - w1[i]) / e[i]);
    beta = std::max(beta, 0.0);
    for (int i = 0; i < np; i++) cand[i] = w1[i] + beta * e[i];
  }
  scale(np, f1, w);
  double qCand, qW;
  if (!modelValue(ctx, cand, &qCand) || !modelValue(ctx, w, &qW)) return 1;
  if (qCand < qW) std::copy(cand, cand + np, w);
  return 0;
}

}  // namespace

namespace {
// Times the tangential step (timer slot of the debug statistics) on every exit.
struct TangentialTimer {
  VPR_context *ctx;
  bool on;
  explicit TangentialTimer(VPR_context *c) : ctx(c), on(c->opt.debug == 1 && c->timers) {
    if (on) startTimer(ctx->timers, TIMER_TANGENTIAL);
  }
  ~TangentialTimer() {
    if (on) stopTimer(ctx->timers, TIMER_TANGENTIAL);
  }
};
}  // namespace

int tangentialStep(VPR_context *ctx) {
  TangentialTimer timer(ctx);
  BarrierData &b = ctx->ps.bar;
  BarrierCgStep &cg = b.cg;
  TransformData &t = ctx->tr;
  const int np = b.numPrimal, rows = b.barNumRows;
  const bool debug = ctx->opt.debug == 1;
  // 1. Radius left by the normal step.
  cg.tangRadiusSq = b.trRadius * b.trRadius - b.mer.normalStepSq;
  if (cg.tangRadiusSq < 0.0) {
    cg.tangRadiusSq = 0.0;
    if (debug) vpr_printf(ctx, "ERROR: negative trust region radius for tangential step!\n");
  }
  // 2. Projected conjugate gradients.
  PcgProblem prob{};
  prob.n = np;
  prob.m = rows;
  prob.nnzA = b.jacNnz;
  prob.Aval = b.jacBar;
  prob.Arow = b.jacRow;
  prob.Acol = b.jacCol;
  prob.rowNorms = b.jacRowNorms;
  prob.g = cg.tangModelGrad;
  prob.lambda = b.lambdaBar;
  prob.nnzH = t.nnzHInternal;
  prob.Hval = t.hessInternal;
  prob.Hrow = t.hessIndexRowsInternal;
  prob.HrowPtr = t.hessRowPtrInternal;
  prob.Hcol = t.hessIndexColsInternal;
  prob.delta2 = cg.tangRadiusSq;
  PcgVectors vec{};
  vec.w = b.tangStep;
  vec.w1 = cg.cgFirstIterate;
  vec.r = cg.pcgPrimal[0];
  vec.gt = cg.pcgPrimal[1];
  vec.p = cg.pcgPrimal[2];
  vec.Hp = cg.pcgPrimal[3];
  for (int k = 0; k < 3; k++) vec.nWork[k] = cg.pcgPrimal[4 + k];
  vec.y = cg.pcgRows[0];
  for (int k = 0; k < 3; k++) vec.mWork[k] = cg.pcgRows[1 + k];
  for (int k = 0; k < 4; k++) vec.augWork[k] = cg.augWork[k];
  std::fill(vec.y, vec.y + std::max(rows, 1), 0.0);
  int status = 0, reanalysis = 0, iterations = 0;
  double tol = 0.0;
  const int rc = projectedCG(ctx, &prob, &vec, &status, &tol, &reanalysis, &iterations);
  if (reanalysis) b.augNeedsAnalysis = 1;
  cg.cgExitCode = status;
  b.cgItersThisIter = iterations;
  if (rc < 0) {
    ctx->ps.returnCode = ctx->isFeasibleNow ? VPR_RC_TIME_LIMIT_FEASIBLE
                                            : VPR_RC_TIME_LIMIT_INFEASIBLE;
    return 1;
  }
  if (rc > 0) return 1;
  // 3. Multiplier step of the convex start.
  if (b.initialMuPending && ctx->barInitptInUse == 1)
    for (int i = 0; i < rows; i++) b.stepLambda[i] = -(b.lambdaBar[i] + vec.y[i]);
  // 4. Entries that are not finite numbers.
  for (int i = 0; i < np; i++) {
    if (std::isfinite(b.tangStep[i])) continue;
    if (debug) vpr_printf(ctx, "WARNING: Zustep[%d] undefined\n", i);
    b.tangStep[i] = 0.0;
  }
  // 5. The restricted form keeps v + w inside the fraction to the boundary.
  if (!b.useFreeNormalStep && b.numSlacks > 0 && restrictToBoundary(ctx, iterations) != 0)
    return 1;
  return 0;
}
