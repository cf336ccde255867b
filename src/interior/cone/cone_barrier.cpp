// Second-order cones in the barrier problem (see cone_barrier.h).
#include "interior/cone/cone_barrier.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "context/context.h"
#include "context/runtime.h"
#include "context/scoped_slot.h"
#include "interior/barrier.h"
#include "interior/cone/cone_ops.h"

namespace {
bool noCones(const VPR_context *ctx) { return ctx->ps.bar.numCones <= 0; }
// Rows run equalities, inequalities, then cone rows, and the multipliers use the same order. With
// 2 equalities and 3 inequalities the first cone row is row 5.
int coneRow0(const BarrierData &b) { return b.numEqRows + b.numIneqRows; }
// Slacks follow the numX variables, those of the inequalities first. Equality rows have no slack,
// so numEqRows does not enter here.
int coneSlack0(const BarrierData &b) { return b.numX + b.numIneqRows; }
}  // namespace

// The slacks are read from x itself, so rows measures how far x is from satisfying s = M x + b.
// phi is updated in place and must hold a value before the call.
void SOConeFormRows(VPR_context *ctx, const double *x, double *rows, double *rowBndDist, double mu,
                    double *phi) {
  if (noCones(ctx)) return;
  BarrierData &b = ctx->ps.bar;
  const int r0 = coneRow0(b), s0 = coneSlack0(b), total = b.coneDimTotal;
  SOConeMultiplyToM(ctx, x, rowBndDist + r0);
  for (int k = 0; k < total; k++) {
    rowBndDist[r0 + k] += b.coneConst[k];
    rows[r0 + k] = rowBndDist[r0 + k] - x[s0 + k];
  }
  ScopedSlot<double> det(ctx, b.numCones);
  SOConeDet(ctx, x + s0, det.get());
  long long D = 0;
  // The determinant alone cannot tell a cone from its mirror image: s = (-2, 1) gives 4 - 1 = 3 >
  // 0 yet lies outside, hence the second test on the head s[D]. The negated comparison also
  // rejects a NaN determinant.
  for (int c = 0; c < b.numCones; c++) {
    // A block outside its cone has no barrier value: the point is rejected by its merit.
    if (!(det.get()[c] > 0.0) || x[s0 + D] <= 0.0) {
      *phi = std::numeric_limits<double>::max();
      // The cone parts of rows and rowBndDist are already complete here; leaving now keeps the
      // remaining blocks from changing phi.
      return;
    }
    *phi -= 0.5 * mu * std::log(det.get()[c]);
    D += b.coneSize[c];
  }
}

void SOConeFormGrad(VPR_context *ctx, const double *x, double *grad, double mu) {
  if (noCones(ctx)) return;
  BarrierData &b = ctx->ps.bar;
  const int s0 = coneSlack0(b);
  SOConeInv(ctx, x + s0, grad + s0);
  for (int k = 0; k < b.coneDimTotal; k++) grad[s0 + k] *= -mu;
}

// Unlike SOConeFormRows, a block with a nonpositive determinant is left out of phi here and does
// not end the loop.
void SOConeBarrierTerm(VPR_context *ctx, const double *x, double mu, double *phi, double *grad) {
  if (noCones(ctx)) return;
  BarrierData &b = ctx->ps.bar;
  const int s0 = coneSlack0(b);
  ScopedSlot<double> det(ctx, b.numCones);
  SOConeDet(ctx, x + s0, det.get());
  for (int c = 0; c < b.numCones; c++)
    if (det.get()[c] > 0.0) *phi -= 0.5 * mu * std::log(det.get()[c]);
  SOConeFormGrad(ctx, x, grad, mu);
}

void SOConeInitSlacks(VPR_context *ctx, double *x, double floor) {
  if (noCones(ctx)) return;
  BarrierData &b = ctx->ps.bar;
  double *s = x + coneSlack0(b);
  SOConeMultiplyToM(ctx, x, s);
  for (int k = 0; k < b.coneDimTotal; k++) s[k] += b.coneConst[k];
  SOConeShiftByMargin(ctx, s, std::max(b.barMu, floor));
}

double SOConeKKTValue(VPR_context *ctx, long long offset, int c, int k, int j, double reg) {
  const BarrierData &b = ctx->ps.bar;
  const double *w = b.coneScalingPoint + offset;
  const double t = b.coneScalingDet[c];
  // P(w) is 2 w w' - det(w) diag(1, -1, ..., -1). The diagonal first gets +t everywhere and the
  // head entry then loses 2t, which leaves -t there. For w = (2, 1), t = 3 and reg = 0 the block
  // P(w) has 5 and 5 on the diagonal and 4 off it, returned negated.
  double v = 2.0 * w[j] * w[k];
  if (k == j) v += t + reg;
  if (k == 0 && j == 0) v -= 2.0 * t;
  return -v;
}

void SOConeCondense(VPR_context *ctx, const double *r, double *w1Rows) {
  if (noCones(ctx)) return;
  const int total = ctx->ps.bar.coneDimTotal;
  ScopedSlot<double> t(ctx, total);
  SOConeMultiplyToP2Inv(ctx, r, t.get());
  for (int k = 0; k < total; k++) w1Rows[k] += t.get()[k];
}

void SOConeExpand(VPR_context *ctx, const double *r, const double *y, double *ds) {
  if (noCones(ctx)) return;
  const int total = ctx->ps.bar.coneDimTotal;
  ScopedSlot<double> u(ctx, total);
  for (int k = 0; k < total; k++) u.get()[k] = r[k] + y[k];
  SOConeMultiplyToP2Inv(ctx, u.get(), ds);
}

void SOConeStepLengths(VPR_context *ctx, const double *x, const double *dx, const double *lambda,
                       const double *dlambda, double *alphaP, double *alphaD) {
  if (noCones(ctx)) return;
  const BarrierData &b = ctx->ps.bar;
  const int s0 = coneSlack0(b), r0 = coneRow0(b);
  double aP = 1.0, aD = 1.0;
  // Each side is first limited on its own, starting from the full step 1. The centre cut comes
  // last because it takes both lengths together. The final minimum keeps a shorter length that the
  // caller already had from other constraints.
  SOConeMaxSteplength(ctx, x + s0, dx + s0, &aP);
  SOConeMaxSteplength(ctx, lambda + r0, dlambda + r0, &aD);
  SOConeSteplengthCenterCut(ctx, x + s0, dx + s0, &aP, lambda + r0, dlambda + r0, &aD);
  *alphaP = std::min(*alphaP, aP);
  *alphaD = std::min(*alphaD, aD);
}

void SOConeRepairMultipliers(VPR_context *ctx, double *lambda, double mu) {
  if (noCones(ctx)) return;
  const BarrierData &b = ctx->ps.bar;
  const int s0 = coneSlack0(b), r0 = coneRow0(b);
  const double *s = b.xBar + s0;
  double *z = lambda + r0;
  ScopedSlot<double> detL(ctx, b.numCones), detS(ctx, b.numCones);
  SOConeDet(ctx, z, detL.get());
  SOConeDet(ctx, s, detS.get());
  long long D = 0;
  for (int c = 0; c < b.numCones; c++) {
    const int d = b.coneSize[c];
    const double ds = detS.get()[c];
    // The multiplier mu s^-1 has determinant mu^2 / det(s), so that is the threshold. With mu =
    // 0.1 and s = (2, 1), det(s) is 3: a block below 0.01 / 3 becomes (0.2, -0.1) / 3, whose
    // determinant is exactly 0.01 / 3.
    if (ds > 0.0 && detL.get()[c] < mu * mu / ds) {
      z[D] = mu * s[D] / ds;
      for (int k = 1; k < d; k++) z[D + k] = -mu * s[D + k] / ds;
    }
    D += d;
  }
  SOConeShiftByMargin(ctx, z, std::max(mu, 1e-15));
}

double SOConeGap(VPR_context *ctx, const double *x, const double *lambda, double *lo, double *hi) {
  if (noCones(ctx)) return 0.0;
  const BarrierData &b = ctx->ps.bar;
  const double *s = x + coneSlack0(b), *z = lambda + coneRow0(b);
  double sum = 0.0;
  long long D = 0;
  for (int c = 0; c < b.numCones; c++) {
    double p = 0.0;
    for (int k = 0; k < b.coneSize[c]; k++) p += s[D + k] * z[D + k];
    // A negative product counts as zero in the sum as well as in lo and hi. Both of these are only
    // tightened, so the caller must initialise them.
    p = std::max(p, 0.0);
    *lo = std::min(*lo, p);
    *hi = std::max(*hi, p);
    sum += p;
    D += b.coneSize[c];
  }
  return sum;
}

void SOConeCorrectorRhs(VPR_context *ctx, bool withProduct, double target, double f,
                        const double *dxAff, const double *dlAff, double *rhsCone) {
  if (noCones(ctx)) return;
  const BarrierData &b = ctx->ps.bar;
  const int total = b.coneDimTotal, s0 = coneSlack0(b), r0 = coneRow0(b);
  const double *s = b.xBar + s0;
  // t s^-1, the centring part.
  SOConeInv(ctx, s, rhsCone);
  // Without the product term the work ends here and the predictor step is not read.
  for (int k = 0; k < total; k++) rhsCone[k] *= target;
  if (!withProduct) return;
  // The second-order term in the scaled space: P((P s)^-1 o ((P ds) o (P^-1 dz))).
  ScopedSlot<double> a(ctx, total), c(ctx, total), v(ctx, total), u(ctx, total);
  SOConeMultiplyToP(ctx, dxAff + s0, a.get());
  SOConeMultiplyToPInv(ctx, dlAff + r0, c.get());
  SOConeProduct(ctx, a.get(), c.get(), c.get());
  SOConeMultiplyToP(ctx, s, v.get());
  SOConeInv(ctx, v.get(), v.get());
  SOConeProduct(ctx, v.get(), c.get(), u.get());
  SOConeMultiplyToP(ctx, u.get(), v.get());
  for (int k = 0; k < total; k++) rhsCone[k] -= f * v.get()[k];
}
