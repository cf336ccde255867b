// Multipliers of the barrier rows (see multipliers.h).
#include "interior/multipliers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/cone/cone_barrier.h"
#include "interior/cone/cone_ops.h"
#include "linalg/qr.h"
#include "report/debug_files.h"

namespace {


// Allocates on first use only and tests nothing but the null pointer, so a vector keeps its first
// length; barrierStepWorkFree has to run before the dimensions grow. A zero count leaves the slot
// null.
void ensure(VPR_context *ctx, double **slot, int count) {
  if (!*slot && count > 0) vpr_malloc_double(ctx, slot, (uint64_t)count);
}

void summaryLine(VPR_context *ctx, const char *fmt, int i, double v) {
  if (ctx->opt.debug != 1) return;
  BarrierDebugFiles *f = ctx->ps.barDebugFiles;
  if (f && f->summary) std::fprintf(f->summary, fmt, i, v);
}

}  // namespace

// Besides the vectors of this file it releases hessStep and muSt.work, the latter allocated on
// first use by computeDynamicMu with the sizes of that call.
void barrierStepWorkFree(VPR_context *ctx) {
  BarrierMultWork &w = ctx->ps.bar.mult;
  vpr_free_double(&w.lambdaLsq);
  vpr_free_double(&w.lambdaWork);
  vpr_free_double(&w.gradWork);
  vpr_free_double(&w.rowWork);
  vpr_free_double(&w.dualRes);
  vpr_free_double(&ctx->ps.bar.mer.hessStep);
  vpr_free_double(&ctx->ps.bar.muSt.work);
  barrierDirectFree(ctx);
}

// ---- Least-squares estimate ----------------------------------------------------------------

void computeLambdaBar(VPR_context *ctx) {
  // Works on three copies of the solve's result: lambdaBarTrial receives the raw estimate,
  // lambdaLsq its projection, and lambdaWork the repaired version that finally replaces
  // lambdaBarTrial. On the early return below, none of them is touched.
  BarrierData &b = ctx->ps.bar;
  BarrierMultWork &w = b.mult;
  // 1. The convex-start step keeps the multipliers of the set-up.
  if (b.initialMuPending && ctx->barInitptInUse == 1 && ctx->counters[SC_numMinorIters] == 1)
    return;
  const int rows = b.barNumRows, np = b.numPrimal;
  // The solvers get the gradient through the copy in gradWork, because gradPhi is read again by
  // resetBndMultipliers in step 9.
  ensure(ctx, &w.gradWork, np);
  ensure(ctx, &w.lambdaWork, rows);
  ensure(ctx, &w.lambdaLsq, rows);
  ensure(ctx, &w.rowWork, rows);
  // 2. Right-hand side.
  for (int k = 0; k < np; k++) w.gradWork[k] = b.gradPhi[k];
  for (int i = 0; i < rows; i++) w.lambdaWork[i] = 0.0;
  // 3. Least-squares solve of J^T lambda ~ gradPhi.
  if (ctx->linsolverInUse == LINSOLVER_QR) {
    QRFactorSet &q = b.qr;
    QRleastSquaresSolve(ctx, np, rows, b.qrRank, b.jacDense, np, q.qrJpvt, q.qrTau, q.qrWork,
                        q.qrLwork, w.gradWork, b.lambdaBarTrial);
  } else {
    // The right-hand side is gradPhi for the primal block and zero for the rows. The solution's
    // primal part lands in u and is dropped; only the row part, the multipliers, is kept.
    std::vector<double> u(np), zero(rows, 0.0), w1(np + rows), w2(np + rows), w3(np + rows),
        w4(np + rows);
    barrierAUGsolve(ctx, u.data(), b.lambdaBarTrial, w.gradWork, zero.data(), w1.data(),
                    w2.data(), w3.data(), w4.data(), 5);
  }
  // 4. The projected estimate.
  for (int i = 0; i < rows; i++) w.lambdaLsq[i] = b.lambdaBarTrial[i];
  int numBnd = b.numBndRows;
  // Only lambdaLsq is projected. The repair in step 5 starts again from the raw lambdaBarTrial, so
  // it still sees negative entries and can tell them from small positive ones.
  replaceNegByZero(ctx, rows, b.numSlacks, b.numEqRows, b.numFixedRows, numBnd, w.lambdaLsq,
                   w.rowWork);
  // 5. Repair by primal estimates.
  for (int i = 0; i < rows; i++) w.lambdaWork[i] = b.lambdaBarTrial[i];
  const double mu = b.barMu;
  const bool direct = ctx->algorithmInUse == 1;
  const double *s = b.xBar + b.numX;
  for (int k = 0; k < b.numSlacks; k++) {
    const int r = barrierSlackRow(b, k);
    const double p = mu / s[barrierSlackPos(b, k)];
    // The direct algorithm also replaces positive entries that are tiny against the primal
    // estimate. With mu = 0.1 and s = 0.5, p is 0.2 and the threshold 2e-6, so 1e-6 becomes 0.2
    // while 1e-3 stays; otherwise only entries below 1e-15 are replaced.
    const double thr = direct ? std::max(1e-15, 1e-5 * p) : 1e-15;
    if (w.lambdaWork[r] < thr) w.lambdaWork[r] = p;
    // After the replacement this can hold only if p itself is not positive, that is, if mu or the
    // slack has left the positive range.
    if (w.lambdaWork[r] <= 0.0)
      summaryLine(ctx, "ERROR: non-positive lambda_positive[%d]=%e (replaceNegByPrimal)!\n", r,
                  w.lambdaWork[r]);
  }
  // 6-7. Cone blocks: too small a determinant for the slack gives mu s^-1; all shifted inside.
  SOConeRepairMultipliers(ctx, w.lambdaWork, mu);
  for (int i = 0; i < rows; i++) b.lambdaBarTrial[i] = w.lambdaWork[i];
  // 8. First iteration: slack-row multipliers clamped.
  if (ctx->counters[SC_numMinorIters] == 0) {
    // The clamp covers slack rows only, so equality, fixed and cone rows keep their values. It
    // runs before step 9, which may still raise bound rows above the floor.
    const double floor = direct ? 0.1 : 1e-15;
    for (int k = 0; k < b.numSlacks; k++) {
      double &l = b.lambdaBarTrial[barrierSlackRow(b, k)];
      l = std::min(std::max(l, floor), 1e10);
    }
  }
  // 9. Bound multipliers from the dual residual.
  resetBndMultipliers(ctx, b.lambdaBarTrial);
}

// ---- Projection ----------------------------------------------------------------------------

void replaceNegByZero(VPR_context *ctx, int barNumRows, int numSlacks, int numEq, int numFixed,
                      const int &numBnd, double *lambda, double *work) {
  (void)numEq, (void)numFixed, (void)numBnd;
  // Rows that are neither slack nor cone rows keep their sign, since their multipliers are free.
  // The row positions come from the context, so numSlacks must agree with the context's own count.
  const BarrierData &b = ctx->ps.bar;
  for (int i = 0; i < barNumRows; i++) work[i] = lambda[i];
  for (int k = 0; k < numSlacks; k++) {
    const int r = barrierSlackRow(b, k);
    if (work[r] < 0.0) work[r] = 0.0;
  }
  // The cone rows follow the equality and inequality rows, hence the offset. Each cone block is
  // treated as a whole, because the sign of a single entry does not decide membership in a cone.
  if (b.numCones > 0) SOConeSetInfeasibleToZero(ctx, work + b.numEqRows + b.numIneqRows);
  for (int i = 0; i < barNumRows; i++) lambda[i] = work[i];
}

// ---- Bound multipliers from the dual residual ----------------------------------------------

void resetBndMultipliers(VPR_context *ctx, double *lambda) {
  // Each bound row touches one variable, so its multiplier can be chosen directly to cancel that
  // variable's dual residual. The residual r is kept current after every change, which lets later
  // rows on the same variable see what is left.
  BarrierData &b = ctx->ps.bar;
  if (b.numBndRows <= 0) return;
  BarrierMultWork &w = b.mult;
  const int np = b.numPrimal;
  ensure(ctx, &w.dualRes, np);
  double *r = w.dualRes;
  // 1. r := gradPhi - J^T lambda.
  for (int k = 0; k < np; k++) r[k] = b.gradPhi[k];
  // The Jacobian triplets are 1-based. The sum includes the bound rows, so r already contains the
  // current bound multipliers.
  for (long long e = 0; e < b.jacNnz; e++)
    r[b.jacCol[e] - 1] -= b.jacBar[e] * lambda[b.jacRow[e] - 1];
  const double mu = b.barMu;
  const bool beforeFirst = ctx->counters[SC_numMajorIters] == 0;
  const int firstBnd = b.numConRows + b.numFixedRows;
  // Bound slacks are stored after the inequality and cone slacks, in the same order as the bound
  // rows.
  const double *slack = b.xBar + b.numX + b.numIneqRows + b.coneDimTotal;
  // 2. Upper-side rows first, then lower-side rows.
  for (int side = 1; side >= 0; side--) {
    for (int j = 0; j < b.numBndRows; j++) {
      const int row = firstBnd + j;
      if (b.rowSide[row] != side) continue;
      const int v = b.bndRowVar[j] - 1;
      const double p = mu / slack[j];
      // Takes the row's own contribution out of r first. Then c is the multiplier that would bring
      // the residual to zero; the sign differs because upper and lower rows enter the Jacobian
      // with opposite signs.
      const double rv = side == 1 ? r[v] - lambda[row] : r[v] + lambda[row];
      const double c = side == 1 ? -rv : rv;
      // 3. The target.
      double target;
      if (beforeFirst) {
        // Before the first major iteration the cap is a million times the primal estimate, so the
        // residual can decide almost alone. Here c may be negative, which then changes nothing for
        // a nonnegative multiplier.
        target = std::min(c, 1e6 * p);
      } else {
        // Written as a negation so that a NaN is skipped as well.
        if (!(c > 1e-15)) continue;
        target = std::min(c, p);
      }
      // 4. The multiplier only rises.
      if (lambda[row] < target) {
        // Example for a lower row with r = 0.3, lambda = 0.2 and p = 0.4: rv = 0.5, c = 0.5, the
        // target is 0.4, and the residual left over is 0.1.
        lambda[row] = target;
        r[v] = side == 1 ? rv + target : rv - target;
      }
    }
  }
}

// ---- Blend toward an estimate --------------------------------------------------------------

void barLambdaPrimalToLS(VPR_context *ctx, int numConRows, int barNumRows, int numSlacks,
                         int numEq, int numFixed, double mu, double tau, int numBnd,
                         const double *slacks, const double *est, double *out) {
  (void)numConRows, (void)numEq, (void)numFixed, (void)tau, (void)numBnd;
  // A single fraction is used for all slack rows, so the most restrictive row limits the move of
  // the others. Rows without a slack take est in full.
  const BarrierData &b = ctx->ps.bar;
  // 1. The largest fraction that keeps every slack-row multiplier nonnegative.
  double alphaL = 1.0;
  for (int k = 0; k < numSlacks; k++) {
    const int r = barrierSlackRow(b, k);
    const double p = mu / slacks[barrierSlackPos(b, k)];
    // Solves p + alpha (est - p) = 0 for alpha. With p = 0.2 and est = -0.6 this gives 0.2 / 0.8 =
    // 0.25, which puts the entry exactly at 0. A nonnegative est gives at least 1 and sets no
    // limit.
    if (est[r] < p) alphaL = std::min(alphaL, p / (p - est[r]));
  }
  // 2-3. Blend (or take the estimate as it is).
  if (alphaL < 0.0) {
    if (ctx->opt.debug == 1) vpr_printf(ctx, "ERROR: negative alphaL=%e\n", alphaL);
    alphaL = 0.0;
  }
  for (int i = 0; i < barNumRows; i++) out[i] = est[i];
  if (alphaL < 1.0 && numSlacks > 0) {
    for (int k = 0; k < numSlacks; k++) {
      const int r = barrierSlackRow(b, k);
      const double p = mu / slacks[barrierSlackPos(b, k)];
      out[r] = p + alphaL * (est[r] - p);
    }
  }
  // 4. Every slack-row entry at least 0, every cone block inside its cone.
  for (int k = 0; k < numSlacks; k++) {
    const int r = barrierSlackRow(b, k);
    // Rounding in the blend can leave the limiting row slightly below 0.
    if (out[r] < 0.0) out[r] = 0.0;
  }
  if (b.numCones > 0) SOConeShiftByMargin(ctx, out + b.numEqRows + b.numIneqRows, mu);
}

// ---- Map to the internal problem -----------------------------------------------------------

void barrierLambdaTransformToPre(VPR_context *ctx, int n, int m, int numPrimal, int barNumRows,
                                 int numSlacks, int numFixed, int numBnd, const double *lambdaBar,
                                 double *out, const int32_t *rowSide, const double *xLo,
                                 const double *xUp, const int32_t *conToRow, double *rowWork,
                                 const int32_t *xBndType) {
  (void)numPrimal, (void)numSlacks, (void)numBnd;
  const BarrierData &b = ctx->ps.bar;
  const double B = ctx->opt.bndrange;
  // 1. Per-row work values of the equality, inequality and cone rows.
  for (int i = 0; i < b.numConRows && i < barNumRows; i++) {
    // Lower-type rows change sign and upper-type rows keep it, so the sign in the output tells
    // which side is active. Cone rows map to 0.
    if (i < b.numEqRows) rowWork[i] = -lambdaBar[i];
    else if (i < b.numEqRows + b.numIneqRows) rowWork[i] = rowSide[i] ? lambdaBar[i] : -lambdaBar[i];
    else rowWork[i] = 0.0;
  }
  // 2. Constraints through the row map (no row: 0).
  for (int j = 0; j < m; j++) out[j] = conToRow[j] > 0 ? rowWork[conToRow[j] - 1] : 0.0;
  // 3. Variables, consuming fixed rows and bound rows in order.
  int fixedRow = b.numConRows, bndRow = b.numConRows + numFixed;
  // The two cursors advance with the variables, so the result is right only if fixed and bound
  // rows were laid out in variable order under the same bndrange test. One wrong classification
  // would shift every later variable.
  for (int v = 0; v < n; v++) {
    const bool loFin = xLo[v] > -B, upFin = xUp[v] < B;
    double val = 0.0;
    if (!loFin && !upFin) {
      val = 0.0;
    } else if (!loFin) {
      val = lambdaBar[bndRow++];
    } else if (!upFin) {
      val = -lambdaBar[bndRow++];
    } else if (xBndType[v] == 4) {
      val = -lambdaBar[fixedRow++];
    } else {
      // A variable with two bounds owns two consecutive rows, lower then upper. Multipliers 0.3
      // and 0.1 give 0.1 - 0.3 = -0.2.
      val = lambdaBar[bndRow + 1] - lambdaBar[bndRow];
      bndRow += 2;
    }
    out[m + v] = val;
  }
}

// ---- Measures ------------------------------------------------------------------------------

double barLambdaMaxViol(VPR_context *ctx, const double *lambda) {
  // Returns 0 when no slack-row multiplier is negative.
  const BarrierData &b = ctx->ps.bar;
  double v = 0.0;
  for (int k = 0; k < b.numSlacks; k++) v = std::max(v, -lambda[barrierSlackRow(b, k)]);
  return v;
}

// Covers the bound rows as well as the inequality rows; 0 stands for no slack rows.
double getMinIneqLambdaVal(VPR_context *ctx, const double *lambda) {
  const BarrierData &b = ctx->ps.bar;
  if (b.barNumRows == 0 || b.numSlacks == 0) return 0.0;
  double v = 1e99;
  for (int k = 0; k < b.numSlacks; k++) v = std::min(v, lambda[barrierSlackRow(b, k)]);
  return v;
}

double getMaxLambdaVal(VPR_context *ctx, const double *lambda) {
  const BarrierData &b = ctx->ps.bar;
  double v = 0.0;
  for (int i = 0; i < b.barNumRows; i++) v = std::max(v, std::fabs(lambda[i]));
  return v;
}

// Expects the start of the slack block, not of x. Cone slacks are ignored unless they are the only
// slacks, in which case the first cone entry is returned.
double getMinSlackVal(VPR_context *ctx, const double *slacks) {
  const BarrierData &b = ctx->ps.bar;
  if (b.numSlacks == 0) return b.coneDimTotal > 0 ? slacks[b.numIneqRows] : 0.0;
  double v = slacks[barrierSlackPos(b, 0)];
  for (int k = 1; k < b.numSlacks; k++) v = std::min(v, slacks[barrierSlackPos(b, k)]);
  return v;
}

// Unlike the minimum, this runs over the cone slacks too, and never returns less than 0.
double getMaxSlackVal(VPR_context *ctx, const double *slacks) {
  const BarrierData &b = ctx->ps.bar;
  double v = 0.0;
  for (int k = 0; k < b.numSlacks + b.coneDimTotal; k++) v = std::max(v, slacks[k]);
  return v;
}
