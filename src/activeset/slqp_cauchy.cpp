// Normal step and Cauchy step of the active-set method.
#include "activeset/slqp_cauchy.h"

#include <algorithm>
#include <cmath>

#include "activeset/activeset.h"
#include "activeset/slqp_steps.h"
#include "context/runtime.h"
#include "linalg/qr.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52

double dot(const double *a, const double *b, int n) {
  double s = 0;
  for (int i = 0; i < n; i++) s += a[i] * b[i];
  return s;
}

double norm2(const double *a, int n) { return std::sqrt(dot(a, a, n)); }

// Hv with the active-set Hessian model at slqpX and slqpLambda; 0 on success.
int hessVec(VPR_context *ctx, const double *v, double *Hv) {
  ActiveSetData &as = ctx->ps.as;
  TransformData &t = ctx->tr;
  return slqpComputeHv(ctx, EVALHV, t.nInternal, t.nnzHInternal, t.hessInternal,
                       t.hessIndexRowsInternal, t.hessRowPtrInternal, t.hessIndexColsInternal,
                       as.slqpX, as.slqpLambda, v, Hv);
}

// out := A v over the rows of the row form (out cleared first).
void rowProduct(const ActiveSetData &as, const double *v, double *out) {
  std::fill(out, out + as.slqpNumRows, 0.0);
  // The triplets count rows and columns from 1, hence the -1 on both; entries repeated at one
  // position add up.
  for (long long e = 0; e < as.slqpNnzA; e++)
    out[as.slqpJacRow[e] - 1] += as.slqpJac[e] * v[as.slqpJacCol[e] - 1];
}

// A further LP step of a multiple-LP iteration: the segment from the Cauchy point towards the
// new LP step (inside the trust-region sphere) competes with the new LP step from zero.
int multipleLPUpdate(VPR_context *ctx, double nu) {
  ActiveSetData &as = ctx->ps.as;
  const int n = ctx->tr.nInternal;
  double *seg = as.eqpSegment, *dC = as.dC;
  const double *dLP = as.dLP;
  for (int j = 0; j < n; j++) seg[j] = dLP[j] - dC[j];
  const double D2 = as.slqpTrustRadius * as.slqpTrustRadius, lp2 = dot(dLP, dLP, n);
  const double c2 = as.normStepC * as.normStepC, cl = dot(dC, dLP, n);
  double maxA = 1.0;
  // When the new LP point lies outside the sphere, maxA is the positive root of |dC + a*seg|^2 =
  // D2. With dC = (1,0), dLP = (3,0) and radius 2: a = 4, b = 3, so maxA = (-2 + sqrt(4 + 12)) / 4
  // = 0.5, which ends at (2,0). A zero segment, or a Cauchy point already on or beyond the sphere,
  // gives 0.
  if (D2 < lp2) {
    const double a = lp2 + c2 - 2 * cl, b = D2 - c2;
    maxA = (a <= 0 || b <= 0) ? 0.0 : ((c2 - cl) + std::sqrt((cl - c2) * (cl - c2) + b * a)) / a;
  }
  as.multiLPMaxAlpha = maxA;
  as.alphaEQP = 0.0;
  // Stays the current Cauchy value when there is no room along the segment, so the comparisons
  // below still have a valid q1.
  double q1 = as.cauchyModelValue;
  if (maxA > kEps) {
    if (slqpLSmodelBacktrack(ctx, nu, as.cauchyModelValue, 0.1, maxA, seg, dC, &as.alphaEQP,
                             &as.eqpModelValue))
      return 1;
    q1 = as.eqpModelValue;
  }
  if (slqpLSmodelBacktrack(ctx, nu, as.cauchyModelBase, 0.1, as.lpStepScale, dLP, nullptr,
                           &as.multiLPAlpha, &as.multiLPModel))
    return 1;
  const double q2 = as.multiLPModel;
  // Lower model values win. The segment needs a positive step length and a value below q2; the
  // scaled LP step must beat the current Cauchy value by more than 1e-4. If neither holds, dC
  // stays and no further LP is requested.
  if (q2 > q1 && as.alphaEQP > 0) {
    as.cauchyModelValue = q1;
    for (int j = 0; j < n; j++) dC[j] += as.alphaEQP * seg[j];
    // slqpCauchyStep leaves dC and its norm alone from the second LP on, so both must be updated
    // together here.
    as.normStepC = norm2(dC, n);
    vpr_printf(ctx, "MultipleLPcnt=%d (ndeg=%d), qCauchy=%e, maxalpha=%e, alpha=%e\n",
               as.multiLPCount, as.wsNumDeg, as.cauchyModelValue, as.multiLPMaxAlpha,
               as.alphaEQP);
    if (as.alphaEQP < kEps) as.multiLPRequest = 0;
  } else if (q2 < as.cauchyModelValue - 1e-4) {
    as.cauchyModelValue = q2;
    for (int j = 0; j < n; j++) dC[j] = as.multiLPAlpha * dLP[j];
    as.normStepC = norm2(dC, n);
    vpr_printf(ctx,
               "MultipleLPcnt=%d (ndeg=%d), qCauchy=%e, maxalpha=%e, alpha=%e (qd=%e/alphaCE=%e) "
               "***\n",
               as.multiLPCount, as.wsNumDeg, as.cauchyModelValue, as.lpStepScale,
               as.multiLPAlpha, q1, as.alphaEQP);
  } else {
    as.multiLPRequest = 0;
  }
  return 0;
}

}  // namespace

// Finds the shortest step that meets the linearized working set, then shortens it to length zeta *
// Delta and, if asked, to the variable bounds. The first n entries of the right-hand side stay
// zero: in the augmented system this makes the step a combination of the working-set rows, hence
// of minimum norm.
void slqpNormalStep(VPR_context *ctx, double zeta, double Delta, int cutToBounds) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal, rows = as.slqpNumRows, w = as.wsSize;
  double *work = as.slqpWork2nm, *dN = as.dN;
  std::fill(work, work + n + w, 0.0);
  // Right-hand side of the member block in member order: rows, then bounds.
  int k = n;
  // wsConStatus holds a row's position in the member block, from 1, while k only counts the rows.
  // The positions must therefore run without gaps: with n = 3 and two member rows, these fill
  // work[3] and work[4], and the bounds start at work[5].
  for (int r = 0; r < rows; r++)
    if (as.wsConStatus[r] != 0) work[n + as.wsConStatus[r] - 1] = -as.slqpC[r], k++;
  for (int j = 0; j < n; j++) {
    const int s = as.wsVarStatus[j];
    if (s < 0)
      work[k++] = t.xLoInternal[j] - as.slqpX[j];
    else if (s > 0)
      work[k++] = as.slqpX[j] - t.xUpInternal[j];
  }
  if (ctx->linsolverInUse == LINSOLVER_QR) {
    std::fill(dN, dN + n, 0.0);
    if (w > 0) {
      QRFactorSet &q = as.qr;
      QRminNormSolve(ctx, n, w, as.slqpQrRank, q.qrA, q.qrQ, n, q.qrInvPerm, q.qrTau, q.qrWork,
                     q.qrLwork, work + n, dN);
    }
  } else {
    slqpAUGsolve(ctx, work, 0, 2);
    std::copy(work, work + n, dN);
  }
  double nrm = norm2(dN, n);
  if (nrm > 0 && zeta * Delta / nrm < 1) {
    const double f = zeta * Delta / nrm;
    for (int j = 0; j < n; j++) dN[j] *= f;
    nrm = norm2(dN, n);
  }
  // tau is the largest fraction of the step that keeps every variable within its bounds: x = 1,
  // upper bound 2 and dN = 4 give 0.25. A negative tau, from a variable already beyond the bound
  // it moves towards, leaves the step uncut.
  if (cutToBounds) {
    double tau = 1.0;
    for (int j = 0; j < n; j++) {
      if (dN[j] > 0) tau = std::min(tau, (t.xUpInternal[j] - as.slqpX[j]) / dN[j]);
      if (dN[j] < 0) tau = std::min(tau, (t.xLoInternal[j] - as.slqpX[j]) / dN[j]);
    }
    if (tau >= 0 && tau < 1) {
      for (int j = 0; j < n; j++) dN[j] *= tau;
      nrm = norm2(dN, n);
    }
  }
  as.normStepN = nrm;
}

// Halves a from alphaMax until the l1 model at base + a*p falls far enough below qBase. The
// quadratic part is expanded once as a*a*Quad + a*Lin + Const and the row values as r0 + a*Ap, so
// a trial needs no new Hessian product. A null base means zero. slqpWorkN1 and slqpWorkN2 are
// overwritten, so p and base must not point to them.
int slqpLSmodelBacktrack(VPR_context *ctx, double nu, double qBase, double sigma,
                         double alphaMax, const double *p, const double *base, double *alpha,
                         double *q) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal, rows = as.slqpNumRows;
  const int numEq = t.numEqCons, numIneq = as.slqpNumIneqRows;
  const double *g = as.slqpGrad;
  double *h = as.slqpWorkN2, *w = as.slqpWorkN1;
  double *r0 = as.lsModelWork1, *Ap = as.lsModelWork2;
  // A nonzero flag on entry reuses the stored constant and linear coefficients; they depend on
  // base and p, so they must belong to the same pair.
  if (!as.lsModelFlag) {
    if (!base) {
      as.lsModelConst = 0.0;
      as.lsModelLin = dot(g, p, n);
    } else {
      if (hessVec(ctx, base, h)) return 1;
      as.lsModelConst = 0.5 * dot(base, h, n) + dot(g, base, n);
      double lin = 0;
      for (int j = 0; j < n; j++) lin += p[j] * (g[j] + h[j]);
      as.lsModelLin = lin;
    }
    as.lsModelFlag = 1;
  }
  if (hessVec(ctx, p, h)) return 1;
  as.lsModelQuad = 0.5 * dot(p, h, n);
  if (base) {
    rowProduct(as, base, r0);
    for (int r = 0; r < rows; r++) r0[r] += as.slqpC[r];
  } else {
    std::copy(as.slqpC, as.slqpC + rows, r0);
  }
  rowProduct(as, p, Ap);
  // Doubled because the loop halves before its first trial, which is thus at alphaMax itself.
  double a = 2.0 * alphaMax, qv = qBase;
  bool first = true, accepted = false;
  do {
    a /= 2.0;
    double viol = 0;
    for (int r = 0; r < numEq + numIneq; r++) {
      const double v = r0[r] + a * Ap[r];
      // An equality row counts with its absolute value, an inequality row only when negative: v =
      // 0.5 adds 0.5 for the first and 0 for the second.
      viol += r < numEq ? std::fabs(v) : std::max(0.0, -v);
    }
    qv = a * a * as.lsModelQuad + a * as.lsModelLin + as.lsModelConst + nu * viol;
    for (int j = 0; j < n; j++) w[j] = a * p[j] + (base ? base[j] : 0.0);
    const double gw = dot(g, w, n);
    as.lpLinModelValue = gw + nu * viol;
    if (first && base) as.linModelAtEQP = as.lpLinModelValue;
    first = false;
    // The required decrease is a share sigma of the linear decrease: qBase = 2, gw = -1 and sigma
    // = 0.1 accept qv up to 1.9. With gw >= 0 it is enough not to exceed qBase.
    if (qv <= qBase - sigma * std::max(0.0, -gw)) {
      accepted = true;
      break;
    }
  } while (a >= 2e-16);
  (void)accepted;
  // A step this small counts as no step, and the caller gets qBase back unchanged.
  if (a < 2e-16) {
    a = 0.0;
    qv = qBase;
  }
  as.lsModelFlag = 0;
  *alpha = a;
  *q = qv;
  return 0;
}

int slqpCauchyStep(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  TransformData &t = ctx->tr;
  const int n = t.nInternal;
  const double nu = ctx->penaltyParam;
  if (t.isUnconstrained && !as.useQPStep) {
    as.alphaLP = 0.0;
    as.cauchyModelBase = as.cauchyModelValue = as.linModelAtCauchy = 0.0;
  } else if (as.lpSkip) {
    as.alphaLP = 0.0;
    as.cauchyModelBase = as.cauchyModelValue = as.linModelAtCauchy = nu * as.feasErr1;
  } else {
    as.cauchyFlag = 0;
    std::fill(as.slqpWorkN3, as.slqpWorkN3 + n, 0.0);
    // At the zero step the quadratic and linear terms vanish, leaving only the weighted constraint
    // violation.
    as.cauchyModelBase = nu * as.feasErr1;
    as.cauchyBacktrack = 0.1;
    const bool timed = ctx->opt.debug == 1 && ctx->timers;
    if (timed) startTimer(ctx->timers, TIMER_AS_LINESEARCH);
    int rc = 0;
    if (as.lpParametricOn && as.lpSolveMode == 1 && as.lpParamAgain) {
      double vLin = 0;
      rc = quadl1(ctx, n, as.slqpNumRows, as.slqpNnzA, as.lpNnz, t.nnzHInternal, nu, as.dLP,
                  as.slqpGrad, t.hessInternal, t.hessIndexRowsInternal, t.hessRowPtrInternal,
                  t.hessIndexColsInternal, as.slqpJac, as.slqpJacRow, as.slqpJacCol, as.slqpC,
                  &as.lpLinModelValue, &as.cauchyModelValue, t.numEqCons, as.slqpNumIneqRows,
                  as.slqpWorkN2, as.lsModelWork1, &vLin);
      as.linModelAtCauchy = as.lpLinModelValue;
    } else if (ctx->algorithmInUse == 4 && as.qpStepOn) {
      as.alphaLP = 1.0;
    } else if (as.multiLPCount < 2) {
      rc = slqpLSmodelBacktrack(ctx, nu, as.cauchyModelBase, 0.1, as.lpStepScale, as.dLP,
                                nullptr, &as.alphaLP, &as.cauchyModelValue);
      as.linModelAtCauchy = as.lpLinModelValue;
    } else {
      rc = multipleLPUpdate(ctx, nu);
    }
    if (timed) stopTimer(ctx->timers, TIMER_AS_LINESEARCH);
    // Tested only after the timer has stopped, so a failed model evaluation does not leave it
    // running.
    if (rc) return 1;
  }
  // From the second LP on, multipleLPUpdate maintains dC and normStepC, and rescaling dLP here
  // would overwrite its choice.
  if (as.multiLPCount <= 1) {
    for (int j = 0; j < n; j++) as.dC[j] = as.alphaLP * as.dLP[j];
    as.normStepC = as.alphaLP * as.normStepLP;
  }
  return 0;
}
