// Second-order correction of a trial step that the line search rejected. A step along the
// linearisation of curved constraints can raise the merit function near a solution although it
// is a good step (the full step is then refused and the method crawls along the constraints);
// the correction adds a step that removes the constraint values at the trial point to first
// order, and the line search judges the corrected point instead.
//
// For a CG step the correction is the minimum-norm solution of J p = -c(x + d) (one solve with
// the augmented system of the iterate, or the dense QR); for a direct step it is a solve with
// the KKT factors of the iterate whose right-hand side holds the trial constraint values and
// the model gradient at the trial step.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/barrier_steps.h"
#include "interior/cg/cg_step.h"
#include "interior/direct_step.h"
#include "interior/linesearch.h"

namespace {

double norm2(int n, const double *v) {
  double s = 0.0;
  for (int i = 0; i < n; i++) s += v[i] * v[i];
  return std::sqrt(s);
}

// Bounds must hold strictly at every trial point in these modes.
bool boundsEnforced(const VPR_context *ctx) {
  const BarrierData &b = ctx->ps.bar;
  return ctx->honorbndsInUse == 1 || b.stayFeasOn || b.penaltyBarrierMode ||
         ctx->tr.numCompConsInternal > 0;
}

// The correction of a CG step: stepXCorr := -(minimum-norm solution of J p = cBarTrial).
void cgCorrection(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  barrierMinNormSolve(ctx, b.cBarTrial, b.stepXCorr);
  for (int k = 0; k < b.numPrimal; k++) b.stepXCorr[k] = -b.stepXCorr[k];
}

// The correction of a direct step: the KKT system of the iterate with the right-hand side
// -(gradPhi + W d - J^T lambdaTrial; cBarTrial) gives stepXCorr and ls.stepLambdaCorr.
void directCorrection(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierDirect &d = b.dir;
  const int np = b.numPrimal, rows = b.barNumRows;
  double *rhs = d.kktRhs;
  for (int k = 0; k < np; k++) rhs[k] = b.gradPhi[k] + (b.mer.hessStep ? b.mer.hessStep[k] : 0.0);
  if (rows > 0) {
    for (long long e = 0; e < b.jacNnz; e++)
      rhs[b.jacCol[e] - 1] -= b.jacBar[e] * b.lambdaBarTrial[b.jacRow[e] - 1];
    for (int i = 0; i < rows; i++) rhs[np + i] = b.cBarTrial[i];
  }
  for (int i = 0; i < np + rows; i++) rhs[i] = -rhs[i];
  barrierKKTsolve(ctx, d.kktScratch, b.stepXCorr, b.ls.stepLambdaCorr, rhs, d.kktWork1,
                  d.kktWork2, d.kktWork3, 0, 0);
}

void zeroHonouredFixed(VPR_context *ctx, double *dx) {
  BarrierData &b = ctx->ps.bar;
  const int32_t *honor = ctx->tr.honorBndsInternal;
  for (int k = 0; k < b.numFixedRows; k++) {
    const int v = b.fixedVarIdx[k] - 1;
    if ((honor && honor[v] == 1) || (!honor && ctx->honorbndsInUse == 1)) dx[v] = 0.0;
  }
}

int fail(VPR_context *ctx) {
  ctx->ps.bar.ls.socFailed = 1;
  return 1;
}

}  // namespace

int barrierTestForSOC(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  b.socTaken = 0;
  if (b.barNumRows < 1 || ctx->tr.allConsLinear || ctx->ps.evalOk == 0) return 0;
  const int soc = ctx->opt.soc;
  if (soc == 2) {
    b.socTaken = 1;
  } else if (soc == 1) {
    if (b.isDirectStep) {
      // The merit function rose although the barrier objective did not: the constraints did.
      b.socTaken = b.mer.actualRed < 0.0 && b.barObjTrial <= b.barObjCurrent;
    } else {
      const double v = std::sqrt(std::max(b.mer.normalStepSq, 0.0));
      const double w = norm2(b.numPrimal, b.tangStep);
      if (v <= 0.1 * w) b.socTaken = 1;
      else if (b.barNumRows >= b.numPrimal && v <= (0.8 * 0.8) * b.trRadius) b.socTaken = 1;
    }
  }
  return b.socTaken;
}

int barrierComputeSOC(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierLineSearch &ls = b.ls;
  const int np = b.numPrimal, rows = b.barNumRows;
  const bool direct = b.isDirectStep != 0;
  // 1.
  ls.socFailed = 0;
  // 2.-3. The correction.
  if (direct) {
    if (!b.dir.kktRhs) return fail(ctx);  // no factored KKT system at this iterate
    if (!ls.stepLambdaCorr) vpr_malloc_double(ctx, &ls.stepLambdaCorr, (uint64_t)rows + 1);
    directCorrection(ctx);
  } else {
    if (!b.cg.allocated) return fail(ctx);  // no factored augmented system at this iterate
    cgCorrection(ctx);
  }
  // 4. A correction longer than twice the step is not trusted.
  const double corrNorm = norm2(np, b.stepXCorr);
  if (!std::isfinite(corrNorm) || corrNorm > 2.0 * norm2(np, b.stepX)) return fail(ctx);
  ctx->ps.barDbg.socComputed = 1;
  ctx->ps.barDbg.normSOC = corrNorm;
  // 5. The corrected step.
  for (int k = 0; k < np; k++) b.stepXCorr[k] += b.stepX[k];
  zeroHonouredFixed(ctx, b.stepXCorr);
  // 6. Fractions to the boundary.
  const double tau = b.tauBoundary;
  if (direct) {
    for (int i = 0; i < rows; i++) ls.stepLambdaCorr[i] += b.stepLambda[i];
    double len = 1.0;
    barrierStepLengths(ctx, b.xBar, b.stepXCorr, b.lambdaBar, ls.stepLambdaCorr, &len, tau,
                       &ls.socStepLen, &ls.socStepLenDual);
  } else {
    ls.socStepLen = 1.0;
    for (int k = b.numX; k < np; k++)
      if (b.stepXCorr[k] < -tau) ls.socStepLen = std::min(ls.socStepLen, -tau / b.stepXCorr[k]);
    ls.socStepLenDual = 1.0;
  }
  // 7. The corrected trial point.
  for (int k = 0; k < np; k++) b.stepXCorr[k] *= ls.socStepLen;
  std::copy(b.xBar, b.xBar + np, b.xBarTrial);
  updateIterate(ctx, b.numX, np, b.stepXCorr, b.xBarTrial);
  if (direct) {
    for (int i = 0; i < rows; i++) {
      ls.stepLambdaCorr[i] *= ls.socStepLenDual;
      b.lambdaBarTrial[i] = b.lambdaBar[i] + ls.stepLambdaCorr[i];
    }
  }
  // 8. Bounds that must hold.
  if (boundsEnforced(ctx)) {
    const TransformData &t = ctx->tr;
    int32_t feasible = 0, inside = 0;
    checkBounds(ctx, t.nInternal, b.numXElastic, b.xBarTrial, b.xBarLo, b.xBarUp, 0.0,
                t.xBndTypeInternal, &feasible, &inside);
    if (!b.boundsOk) return fail(ctx);
  }
  return 0;
}
