// Normal step of the trust-region CG step: a dogleg between the Cauchy step of ||c + J v||^2 and
// the minimum-norm step J v = -c, in a free form (the whole step is scaled back afterwards) and a
// form restricted to half the fraction to the boundary on the slacks, and the truncation of a
// composite step formed from a free normal step.
#include "interior/cg/cg_step.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/barrier_steps.h"
#include "linalg/blas.h"
#include "linalg/qr.h"
#include "linalg/sparse.h"
#include "transform/complementarity.h"

namespace {

constexpr double kTinyGg = 0x1p-512;   // below this the steepest-descent direction is zero
constexpr double kTinyG = 0x1p-52;

double dot(int n, const double *a, const double *b) {
  double s = 0.0;
  for (int i = 0; i < n; i++) s += a[i] * b[i];
  return s;
}
double nrm(int n, const double *a) { return std::sqrt(dot(n, a, a)); }

// out := J v (rows) and out := J^T c (primal).
void jacTimes(VPR_context *ctx, const double *v, double *out) {
  BarrierData &b = ctx->ps.bar;
  multiplyAv(ctx, 1, b.numPrimal, b.barNumRows, b.jacNnz, b.jacBar, b.jacRow, b.jacCol, v, out);
}
void jacTransTimes(VPR_context *ctx, const double *c, double *out) {
  BarrierData &b = ctx->ps.bar;
  multiplyATv(ctx, 1, b.numPrimal, b.barNumRows, b.jacNnz, b.jacBar, b.jacRow, b.jacCol, c, out);
}

// ||c + J v|| with the row work vector.
double linearisedResidual(VPR_context *ctx, const double *v) {
  BarrierData &b = ctx->ps.bar;
  double *r = b.cg.rowWork;
  jacTimes(ctx, v, r);
  for (int i = 0; i < b.barNumRows; i++) r[i] += b.cBar[i];
  return nrm(b.barNumRows, r);
}

// p := minimum-norm solution of J p = rhs, through the dense QR factors (linsolver qr) or the
// factored augmented system with right-hand sides (0, rhs).
void minNormSolve(VPR_context *ctx, const double *rhs, double *p) {
  BarrierData &b = ctx->ps.bar;
  BarrierCgStep &cg = b.cg;
  const int np = b.numPrimal, rows = b.barNumRows;
  if (ctx->linsolverInUse == LINSOLVER_QR) {
    QRFactorSet &q = b.qr;
    QRminNormSolve(ctx, np, rows, b.qrRank, b.jacDense, q.qrQ, np, q.qrInvPerm, q.qrTau,
                   q.qrWork, q.qrLwork, rhs, p);
    return;
  }
  std::fill(cg.zeroWork, cg.zeroWork + np, 0.0);
  barrierAUGsolve(ctx, p, cg.rowSpare, cg.zeroWork, rhs, cg.augWork[0], cg.augWork[1],
                  cg.augWork[2], cg.augWork[3], 0);
}

// vN := -(minimum-norm solution of J p = c).
void newtonStep(VPR_context *ctx, double *vN) {
  BarrierData &b = ctx->ps.bar;
  minNormSolve(ctx, b.cBar, vN);
  for (int i = 0; i < b.numPrimal; i++) vN[i] = -vN[i];
}

// Dogleg fraction theta along vC -> vN for the radius deltaN.
double doglegTheta(double nC, double nN, double t, double deltaN) {
  if (deltaN * deltaN >= nN) return 1.0;
  const double a = nC + nN - 2.0 * t;
  const double bb = deltaN * deltaN - nC;
  if (a <= 0.0 || bb <= 0.0) return 0.0;
  return ((nC - t) + std::sqrt((t - nC) * (t - nC) + bb * a)) / a;
}

// The step is zero with the measures of v = 0.
void zeroNormalStep(VPR_context *ctx, int code) {
  BarrierData &b = ctx->ps.bar;
  std::fill(b.normalStep, b.normalStep + b.numPrimal, 0.0);
  b.mer.normalStepSq = 0.0;
  b.mer.feasPred = 0.0;
  b.cg.linConNorm = nrm(b.barNumRows, b.cBar);
  b.cg.normalStepCode = code;
}

void scaledCopy(int n, double t, const double *from, double *to) {
  for (int i = 0; i < n; i++) to[i] = t * from[i];
}

// Step 2 of the restricted form: whether the kept rows must not move.
bool keepRowsFixed(const VPR_context *ctx) {
  const BarrierData &b = ctx->ps.bar;
  return (b.stayFeasOn && b.numEqRows + b.numFixedRows > 0) ||
         (ctx->honorbndsInUse == 1 && b.numConRows > 0) || b.penaltyBarrierMode ||
         ctx->tr.numCompConsInternal > 0;
}

}  // namespace

double check_vs_outside(double tau, int n, int k, const double *u) {
  double t = 1.0;
  for (int i = n - k; i < n; i++)
    if (u[i] < -tau) t = std::min(t, -tau / u[i]);
  return std::max(t, 0.0);
}

void normalStepFree(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierCgStep &cg = b.cg;
  const int np = b.numPrimal, rows = b.barNumRows;
  const double deltaN = 0.8 * b.trRadius;
  double *v = b.normalStep, *vC = cg.normalCauchyStep, *vN = cg.normalNewtonStep;
  double *g = cg.primalWork, *Ag = cg.rowWork;
  // 1. Steepest-descent direction of 1/2 ||c + J v||^2.
  cg.normalStepCode = 0;
  std::fill(vN, vN + np, 0.0);
  jacTransTimes(ctx, b.cBar, g);
  const double gg = dot(np, g, g);
  if (gg < kTinyGg) return zeroNormalStep(ctx, NSTEP_ZERO_DESCENT);
  // 2.
  jacTimes(ctx, g, Ag);
  const double gAAg = dot(rows, Ag, Ag);
  const double gnorm = std::sqrt(gg);
  // 3. Cauchy point outside the region.
  if (gnorm * gg >= deltaN * gAAg || (gAAg < 1.0 && gg > gAAg * DBL_MAX)) {
    scaledCopy(np, -deltaN / gnorm, g, vC);
    std::copy(vC, vC + np, v);
    cg.normalStepCode = NSTEP_CAUCHY;
  } else {
    // 4. Cauchy point inside; the minimum-norm step.
    const double alpha = gAAg > 0.0 ? gg / gAAg : 0.0;
    scaledCopy(np, -alpha, g, vC);
    const double nC = alpha * alpha * gg;
    newtonStep(ctx, vN);
    std::copy(vN, vN + np, cg.newtonStepSaved);
    const double nN = dot(np, vN, vN), normN = std::sqrt(nN);
    // 5.
    if (nC >= nN) {
      std::copy(vC, vC + np, v);
      cg.normalStepCode = NSTEP_CAUCHY;
    } else if (normN == 0.0 || deltaN / normN > 1.0 || std::fabs(deltaN / normN - 1.0) <= 1e-8) {
      std::copy(vN, vN + np, v);
      cg.normalStepCode = NSTEP_NEWTON;
    } else {
      // 6. Dogleg.
      const double t = dot(np, vN, vC);
      const double theta = doglegTheta(nC, nN, t, deltaN);
      for (int i = 0; i < np; i++) v[i] = (1.0 - theta) * vC[i] + theta * vN[i];
      cg.normalStepCode = NSTEP_DOGLEG;
    }
  }
  // 7. Decrease test.
  const double cn = nrm(rows, b.cBar);
  double r = linearisedResidual(ctx, v);
  b.mer.feasPred = cn - r;
  if (b.mer.feasPred <= 0.0) {
    std::copy(vC, vC + np, v);
    r = linearisedResidual(ctx, v);
    b.mer.feasPred = cn - r;
    if (b.mer.feasPred <= 0.0) return zeroNormalStep(ctx, NSTEP_NO_DECREASE);
    cg.normalStepCode = NSTEP_CAUCHY_FALLBACK;
  }
  cg.linConNorm = r;
  b.mer.normalStepSq = dot(np, v, v);
}

namespace {

// One restricted normal step. The plain form works on the CG step's own vectors and writes its
// measures; the complementarity-bordered form (the Jacobian bordered by the row a' of the pair
// products' gradient, with value phi) works on vectors of its own and yields linConNormMpec
// and conNormMpec alone.
struct Restricted {
  double cc, gg, gAAg, gnorm, alpha, nC, nN, tN, best;
  bool cauchyOutside;
  double *v, *vC, *vN, *g, *cand;
  bool bordered;
  const double *a;  // numPrimal: gradient of the pair products (bordered)
  double phi;       // their sum
  double *Pa;       // projection of a onto the null space of J
  double q;         // a'Pa, kept away from 0
};

// ||c + J v||, or with the bordered row sqrt(||c + J v||^2 + (a'v + phi)^2).
double restrictedResidual(VPR_context *ctx, const Restricted &q, const double *v) {
  const double r = linearisedResidual(ctx, v);
  if (!q.bordered) return r;
  const double t = dot(ctx->ps.bar.numPrimal, q.a, v) + q.phi;
  return std::sqrt(r * r + t * t);
}

// The step is zero: the plain form records the measures of v = 0, the bordered form
// linConNormMpec := sqrt(cc).
void restrictedZero(VPR_context *ctx, const Restricted &q, int code) {
  if (!q.bordered) return zeroNormalStep(ctx, code);
  std::fill(q.v, q.v + ctx->ps.bar.numPrimal, 0.0);
  ctx->ps.bar.sw.linConNormMpec = std::sqrt(q.cc);
}

// Minimum-norm solution p of the (bordered) system J p = rhs (and a'p = beta).
void restrictedMinNorm(VPR_context *ctx, const Restricted &q, const double *rhs, double beta,
                       double *p) {
  barrierMinNormSolve(ctx, rhs, p);
  if (!q.bordered) return;
  const int np = ctx->ps.bar.numPrimal;
  const double t = (beta - dot(np, q.a, p)) / q.q;
  for (int i = 0; i < np; i++) p[i] += t * q.Pa[i];
}

// The bordered row: Pa and q from one more solve with the factored augmented system
// (right-hand sides (a, 0)), or a - (minimum-norm solution of J p = J a) with the dense QR.
void borderedRow(VPR_context *ctx, Restricted &q) {
  BarrierData &b = ctx->ps.bar;
  BarrierCgStep &cg = b.cg;
  const int np = b.numPrimal, rows = b.barNumRows;
  if (ctx->linsolverInUse == LINSOLVER_QR) {
    double *Ja = cg.rowSpare;
    jacTimes(ctx, q.a, Ja);
    barrierMinNormSolve(ctx, Ja, q.Pa);
    for (int i = 0; i < np; i++) q.Pa[i] = q.a[i] - q.Pa[i];
  } else {
    std::fill(cg.rowWork, cg.rowWork + rows, 0.0);
    barrierAUGsolve(ctx, q.Pa, cg.rowSpare, q.a, cg.rowWork, cg.augWork[0], cg.augWork[1],
                    cg.augWork[2], cg.augWork[3], 0);
  }
  const double aPa = dot(np, q.a, q.Pa);
  q.q = aPa;
  if (std::fabs(aPa) < 1e-9) {
    const double rho = b.lin.conReg > 0.0 ? b.lin.conReg : 1e-8;
    q.q = aPa > 0.0 ? aPa + rho : aPa - rho;
  }
}

// Step 2: descent direction g with gg and gAAg.
void restrictedDescent(VPR_context *ctx, Restricted &q) {
  BarrierData &b = ctx->ps.bar;
  BarrierCgStep &cg = b.cg;
  const int np = b.numPrimal, rows = b.barNumRows;
  double *g = q.g, *Ag = cg.rowWork;
  if (!q.bordered && !keepRowsFixed(ctx)) {
    jacTransTimes(ctx, b.cBar, g);
    q.gg = dot(np, g, g);
    jacTimes(ctx, g, Ag);
    q.gAAg = dot(rows, Ag, Ag);
    return;
  }
  // The kept rows must not move: the direction whose image is J grad on the free rows and 0 on
  // the kept rows (and a'grad on the bordered row).
  double *grad = q.cand;
  if (!q.bordered) {
    formCauchyRHS(ctx, b.numConRows, np, rows, b.cBar, Ag, grad, b.jacNnz, b.jacBar, b.jacRow,
                  b.jacCol, b.numEqRows, b.numFixedRows, b.stayFeasRequested, b.stayFeasOn);
    for (int i = 0; i < rows; i++) Ag[i] = -Ag[i];
  } else {
    jacTransTimes(ctx, b.cBar, grad);
    for (int i = 0; i < np; i++) grad[i] += q.phi * q.a[i];
    jacTimes(ctx, grad, Ag);
    cauchyZeroKeptRows(ctx, b.numConRows, b.numEqRows, b.numFixedRows, b.stayFeasRequested,
                       b.stayFeasOn, Ag);
  }
  q.gg = dot(np, grad, grad);
  q.gAAg = dot(rows, Ag, Ag);
  double aGrad = 0.0;
  if (q.bordered) {
    aGrad = dot(np, q.a, grad);
    q.gAAg += aGrad * aGrad;
  }
  restrictedMinNorm(ctx, q, Ag, aGrad, g);
}

// Step 7.5: the dogleg from vC to vN cut at the slack bound into cand; false when the cut Cauchy
// step is to be the candidate instead.
bool restrictedDogleg(VPR_context *ctx, const Restricted &q, double *candVal, int *candCode) {
  BarrierData &b = ctx->ps.bar;
  const int np = b.numPrimal, ns = b.numSlacks;
  const double deltaN = 0.8 * b.trRadius, tauN = 0.5 * b.tauBoundary;
  const double *vC = q.vC, *vN = q.vN;
  const double theta = doglegTheta(q.nC, q.nN, dot(np, vN, vC), deltaN);
  double thetaCut = theta;
  *candCode = NSTEP_DOGLEG;
  if (ns > 0) {
    double tmin = 0.0, tmax = theta;
    for (int i = np - ns; i < np; i++) {
      const double ci = vC[i], ei = vN[i] - vC[i];
      if (ci >= -tauN) {
        if (ei < 0.0) tmax = std::min(tmax, (-ci - tauN) / ei);
      } else if (ei <= 0.0) {
        return false;
      } else {
        tmin = std::max(tmin, (-ci - tauN) / ei);
      }
    }
    if (tmax < tmin) return false;
    if (theta > tmax) {
      thetaCut = tmax;
      *candCode = NSTEP_DOGLEG_CUT;
    }
  }
  for (int i = 0; i < np; i++) q.cand[i] = vC[i] + thetaCut * (vN[i] - vC[i]);
  *candVal = (1.0 - thetaCut) * (1.0 - thetaCut) * (q.cc - q.alpha * q.gg);
  return true;
}

// Step 8: the Cauchy step cut at the slack bound.
void cutCauchy(VPR_context *ctx, const Restricted &q, double *candVal, int *candCode) {
  BarrierData &b = ctx->ps.bar;
  const int np = b.numPrimal, ns = b.numSlacks;
  const double t = ns > 0 ? check_vs_outside(0.5 * b.tauBoundary, np, ns, q.vC) : 1.0;
  *candCode = t >= 1.0 ? NSTEP_CAUCHY : NSTEP_CAUCHY_CUT;
  scaledCopy(np, t, q.vC, q.cand);
  *candVal = q.cc - 2.0 * t * q.alpha * q.gg + (t * q.alpha) * (t * q.alpha) * q.gAAg;
}

// Step 10: the decrease test of the chosen v, then the results of the form.
void restrictedDecreaseTest(VPR_context *ctx, const Restricted &q, int code) {
  BarrierData &b = ctx->ps.bar;
  const int np = b.numPrimal, ns = b.numSlacks;
  double *v = q.v;
  const double cn = std::sqrt(q.cc);
  double r = restrictedResidual(ctx, q, v);
  double feasPred = cn - r;
  if (feasPred <= 0.0) {
    code = NSTEP_CAUCHY_FALLBACK;
    bool failed = q.cauchyOutside;
    if (!q.cauchyOutside) {
      const double t = ns > 0 ? check_vs_outside(0.5 * b.tauBoundary, np, ns, q.vC) : 1.0;
      scaledCopy(np, t, q.vC, v);
      r = restrictedResidual(ctx, q, v);
      feasPred = cn - r;
      failed = feasPred <= 0.0;
    }
    if (failed) return restrictedZero(ctx, q, NSTEP_NO_DECREASE);
  }
  if (q.bordered) {
    b.sw.linConNormMpec = r;
    return;
  }
  b.cg.normalStepCode = code;
  b.mer.normalStepSq = dot(np, v, v);
  b.mer.feasPred = feasPred;
  b.cg.linConNorm = r;
}

}  // namespace

void barrierMinNormSolve(VPR_context *ctx, const double *rhs, double *p) {
  minNormSolve(ctx, rhs, p);
}

void normalStepRestricted(VPR_context *ctx, int bordered) {
  BarrierData &b = ctx->ps.bar;
  BarrierCgStep &cg = b.cg;
  const int np = b.numPrimal, rows = b.barNumRows, ns = b.numSlacks;
  const double deltaN = 0.8 * b.trRadius, tauN = 0.5 * b.tauBoundary;
  Restricted q{};
  q.bordered = bordered != 0;
  if (q.bordered) {
    double **w = cg.borderWork;
    q.v = w[0], q.vC = w[1], q.vN = w[2], q.g = w[3], q.cand = w[4], q.Pa = w[5];
    q.a = b.mpecGradRaw;
    q.phi = mpecDotProduct(ctx, b.xBar);
    b.sw.mpecDot = q.phi;
  } else {
    q.v = b.normalStep, q.vC = cg.normalCauchyStep, q.vN = cg.normalNewtonStep;
    q.g = cg.primalWork, q.cand = cg.candWork;
    cg.normalStepCode = 0;
  }
  // 1.-3.
  q.cc = dot(rows, b.cBar, b.cBar);
  if (q.bordered) {
    q.cc += q.phi * q.phi;
    b.sw.conNormMpec = std::sqrt(q.cc);
    borderedRow(ctx, q);
  }
  restrictedDescent(ctx, q);
  q.gnorm = nrm(np, q.g);
  if (q.gnorm < kTinyG) return restrictedZero(ctx, q, NSTEP_ZERO_DESCENT);
  // 4. Cauchy step.
  if (q.gnorm * q.gg <= q.gAAg * deltaN) {
    q.alpha = q.gAAg > 0.0 ? q.gg / q.gAAg : 0.0;
    q.nC = q.alpha * q.alpha * q.gnorm * q.gnorm;
    q.cauchyOutside = false;
  } else {
    q.alpha = deltaN / q.gnorm;
    q.nC = deltaN * deltaN;
    q.cauchyOutside = true;
  }
  scaledCopy(np, -q.alpha, q.g, q.vC);
  // 5. Minimum-norm step (the cg algorithm reuses it at a point it has not left; the bordered
  // form computes its own every time).
  if (q.bordered) {
    restrictedMinNorm(ctx, q, b.cBar, q.phi, q.vN);
    for (int i = 0; i < np; i++) q.vN[i] = -q.vN[i];
  } else if (b.stepRejected && ctx->algorithmInUse == 2) {
    std::copy(cg.newtonStepSaved, cg.newtonStepSaved + np, q.vN);
  } else {
    newtonStep(ctx, q.vN);
    std::copy(q.vN, q.vN + np, cg.newtonStepSaved);
  }
  q.nN = dot(np, q.vN, q.vN);
  const double normN = std::sqrt(q.nN);
  double candVal = 0.0;
  int candCode = 0;
  bool haveCand = false;
  if (q.nN < q.nC) {
    // 6.
    q.tN = 0.0;
    q.best = q.cc;
    q.cauchyOutside = true;
  } else {
    // 7. The minimum-norm step scaled to the slack bound and the region.
    q.tN = ns > 0 ? check_vs_outside(tauN, np, ns, q.vN) : 1.0;
    if (normN > 0.0 && deltaN / normN <= q.tN) q.tN = deltaN / normN;
    if (equalFloats(q.tN, 1.0, 1e-15)) {
      std::copy(q.vN, q.vN + np, q.v);
      return restrictedDecreaseTest(ctx, q, NSTEP_NEWTON);
    }
    q.best = (1.0 - q.tN) * (1.0 - q.tN) * q.cc;
    if (!q.cauchyOutside) haveCand = restrictedDogleg(ctx, q, &candVal, &candCode);
  }
  if (!haveCand) cutCauchy(ctx, q, &candVal, &candCode);
  // 9. Choice.
  int code;
  if (candVal <= q.best) {
    std::copy(q.cand, q.cand + np, q.v);
    code = candCode;
  } else {
    scaledCopy(np, q.tN, q.vN, q.v);
    code = NSTEP_NEWTON_SCALED;
  }
  restrictedDecreaseTest(ctx, q, code);
}

void normalStepFreeTruncate(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierCgStep &cg = b.cg;
  const int np = b.numPrimal;
  const double tau = b.tauBoundary;
  double fraction = 1.0;
  for (int i = b.numX; i < np; i++)
    if (b.stepX[i] < -tau) fraction = std::min(fraction, -tau / b.stepX[i]);
  cg.stepLen = fraction;
  if (fraction >= 1.0) return;
  for (int i = 0; i < np; i++) {
    b.normalStep[i] *= fraction;
    b.tangStep[i] *= fraction;
    b.stepX[i] *= fraction;
  }
  cg.linConNorm = linearisedResidual(ctx, b.normalStep);
  b.mer.feasPred = nrm(b.barNumRows, b.cBar) - cg.linConNorm;
  b.mer.normalStepSq = dot(np, b.normalStep, b.normalStep);
}

void cgStepAllocate(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierCgStep &cg = b.cg;
  if (cg.allocated) return;
  const uint64_t np = (uint64_t)std::max(b.numPrimal, 1);
  const uint64_t rows = (uint64_t)std::max(b.barNumRows, 1);
  const uint64_t big = (uint64_t)b.numPrimal + (uint64_t)b.barNumRows + 1;
  for (double **slot : {&cg.newtonStepSaved, &cg.normalNewtonStep, &cg.normalCauchyStep,
                        &cg.tangModelGrad, &cg.cgFirstIterate, &cg.primalWork, &cg.candWork,
                        &cg.zeroWork})
    vpr_malloc_double(ctx, slot, np);
  vpr_malloc_double(ctx, &cg.rowWork, rows);
  vpr_malloc_double(ctx, &cg.rowSpare, rows);
  for (double *&p : cg.pcgPrimal) vpr_malloc_double(ctx, &p, np);
  for (double *&p : cg.pcgRows) vpr_malloc_double(ctx, &p, rows);
  for (double *&p : cg.augWork) vpr_malloc_double(ctx, &p, big);
  if (ctx->tr.numCompConsInternal > 0 && b.switchEnabled)
    for (double *&p : cg.borderWork) vpr_malloc_double(ctx, &p, np);
  cg.allocated = 1;
}

void cgStepFree(VPR_context *ctx) {
  BarrierCgStep &cg = ctx->ps.bar.cg;
  for (double **slot : {&cg.newtonStepSaved, &cg.normalNewtonStep, &cg.normalCauchyStep,
                        &cg.tangModelGrad, &cg.cgFirstIterate, &cg.primalWork, &cg.candWork,
                        &cg.zeroWork, &cg.rowWork, &cg.rowSpare})
    vpr_free_double(slot);
  for (double *&p : cg.pcgPrimal) vpr_free_double(&p);
  for (double *&p : cg.pcgRows) vpr_free_double(&p);
  for (double *&p : cg.augWork) vpr_free_double(&p);
  for (double *&p : cg.borderWork) vpr_free_double(&p);
  cg.allocated = 0;
}
