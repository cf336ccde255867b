// Second-order cone arithmetic (see cone_ops.h).
#include "interior/cone/cone_ops.h"

#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "context/runtime.h"
#include "context/scoped_slot.h"
#include "interior/barrier.h"
#include "linalg/blas.h"

namespace {

// Does Jordan algebra on cone vectors, where each installed cone owns one consecutive block made
// of a head entry followed by its tail. Small kernels handle a single block, forEachCone finds the
// blocks by summing coneSize, and the public functions combine the two. SOConeScalingPoint turns
// coneSlack and coneMult into the stored scaling point and its determinant. The three products
// with the scaling matrices read that stored state, so it has to be recomputed after either vector
// changes and before they are called.
constexpr double kTailTiny = 2.220446049250313e-16;  // 2^-52
constexpr double kMarginFloor = 1e-15;

// ---- Kernels on one block u = (u_0, u_bar) of d entries ---------------------------------------

double tailDot(VPR_context *ctx, int d, const double *x, const double *y) {
  // A cone of dimension 1 has no tail. The sum is then 0, and the block formulas reduce to
  // ordinary arithmetic on one positive number.
  return d > 1 ? cddot(ctx, d - 1, x + 1, 1, y + 1, 1) : 0.0;
}
double tailNorm(VPR_context *ctx, int d, const double *x) {
  return d > 1 ? cdnrm2(ctx, d - 1, x + 1, 1) : 0.0;
}
double blockDet(VPR_context *ctx, int d, const double *u) {
  return u[0] * u[0] - tailDot(ctx, d, u, u);
}
double blockDot(VPR_context *ctx, int d, const double *x, const double *y) {
  return x[0] * y[0] + tailDot(ctx, d, x, y);
}

// out = P(p) v with det(p) given; out must not alias p or v.
void blockQuad(VPR_context *ctx, int d, const double *p, double detp, const double *v,
               double *out) {
  // Example: p = (2, 1) has det 3, and v = (1, 0) gives pv2 = 4, so out = (-3 + 8, 0 + 4) = (5,
  // 4), which is p squared.
  const double pv2 = 2.0 * blockDot(ctx, d, p, v);
  out[0] = -detp * v[0] + pv2 * p[0];
  for (int i = 1; i < d; i++) out[i] = detp * v[i] + pv2 * p[i];
}

// out = x^(1/2) or x^(-1/2); out may alias x.
void blockSqrt(VPR_context *ctx, int d, const double *x, double *out, bool inverse) {
  const double a = tailNorm(ctx, d, x);
  // These are the roots of the block's two eigenvalues, so x[0] must exceed the tail norm:
  // equality makes the inverse divide by zero, and less gives NaN. Example: x = (5, 4) has roots 1
  // and 3, giving (2, 1), or (2/3, -1/3) for the inverse.
  double c1 = std::sqrt(x[0] - a), c2 = std::sqrt(x[0] + a);
  if (inverse) c1 = 1.0 / c1, c2 = 1.0 / c2;
  const double head = 0.5 * (c1 + c2), tail = 0.5 * (c2 - c1);
  // Dividing by the tail norm needs a nonzero tail; with a zero tail both eigenvalues agree and
  // the tail factor is 0.
  if (a > kTailTiny) {
    for (int i = 1; i < d; i++) out[i] = tail * x[i] / a;
  } else {
    for (int i = 1; i < d; i++) out[i] = 0.0;
    if (d > 1) out[1] = tail;  // the first tail direction stands in for x_bar / |x_bar|
  }
  out[0] = head;
}

void blockInv(VPR_context *ctx, int d, const double *x, double *out) {
  // The determinant is taken before anything is written and each entry then reads only itself, so
  // out may be x. SOConeMultiplyToP relies on this.
  const double det = blockDet(ctx, d, x);
  out[0] = x[0] / det;
  for (int i = 1; i < d; i++) out[i] = -x[i] / det;
}

// Calls f(c, D, d) for every cone c at offset D with dimension d.
template <class F>
void forEachCone(VPR_context *ctx, F &&f) {
  const BarrierData &b = ctx->ps.bar;
  long long D = 0;
  for (int c = 0; c < b.numCones; c++) {
    const int d = b.coneSize[c];
    f(c, D, d);
    // Offsets are running sums, so the sizes must add up to coneDimTotal, the length of the work
    // vectors.
    D += d;
  }
}

bool noCones(VPR_context *ctx) { return ctx->ps.bar.numCones <= 0 || !ctx->ps.bar.coneSize; }

// r_c = P(t_c) q_c for the per-block point t made from w by `make` (t and det(t) from t), or
// t = w with the stored det(w) when make is null.
template <class Make>
void multiplyScaled(VPR_context *ctx, const double *q, double *r, Make &&make, bool storedDet) {
  if (noCones(ctx)) return;
  BarrierData &b = ctx->ps.bar;
  const int total = b.coneDimTotal;
  ScopedSlot<double> t(ctx, total), qc(ctx, total);
  make(t.get());
  std::copy(q, q + total, qc.get());  // r may alias q
  cdset(ctx, total, r, 1, 0.0);
  forEachCone(ctx, [&](int c, long long D, int d) {
    const double *tc = t.get() + D;
    // The stored determinant belongs to w itself; a root or inverse root of w has another
    // determinant, which is computed here.
    const double dt = storedDet ? b.coneScalingDet[c] : blockDet(ctx, d, tc);
    blockQuad(ctx, d, tc, dt, qc.get() + D, r + D);
  });
}

}  // namespace

void SOConeDet(VPR_context *ctx, const double *v, double *out) {
  if (noCones(ctx)) return;
  forEachCone(ctx, [&](int c, long long D, int d) { out[c] = blockDet(ctx, d, v + D); });
}

void SOConeProduct(VPR_context *ctx, const double *x, const double *y, double *out) {
  if (noCones(ctx)) return;
  forEachCone(ctx, [&](int, long long D, int d) {
    const double *xc = x + D, *yc = y + D;
    const double x0 = xc[0], y0 = yc[0];
    // The head needs both whole tails, so it is computed before the loop overwrites them when out
    // aliases an input.
    const double head = blockDot(ctx, d, xc, yc);
    double *oc = out + D;
    for (int i = 1; i < d; i++) oc[i] = y0 * xc[i] + x0 * yc[i];
    oc[0] = head;
  });
}

void SOConeInv(VPR_context *ctx, const double *x, double *out) {
  if (noCones(ctx)) return;
  forEachCone(ctx, [&](int, long long D, int d) { blockInv(ctx, d, x + D, out + D); });
}

void SOConeSqrt(VPR_context *ctx, const double *x, double *out, int inverse) {
  if (noCones(ctx)) return;
  forEachCone(ctx, [&](int, long long D, int d) { blockSqrt(ctx, d, x + D, out + D, inverse); });
}

void SOConeQuadXv(VPR_context *ctx, const double *p, const double *v, double *out) {
  if (noCones(ctx)) return;
  const int total = ctx->ps.bar.coneDimTotal;
  // blockQuad cannot write over its inputs, so results are gathered here first and callers may
  // pass p or v as out.
  ScopedSlot<double> tmp(ctx, total);
  forEachCone(ctx, [&](int, long long D, int d) {
    blockQuad(ctx, d, p + D, blockDet(ctx, d, p + D), v + D, tmp.get() + D);
  });
  std::copy(tmp.get(), tmp.get() + total, out);
}

void SOConeScalingPoint(VPR_context *ctx) {
  if (noCones(ctx)) return;
  BarrierData &b = ctx->ps.bar;
  const int total = b.coneDimTotal;
  ScopedSlot<double> h(ctx, total), g(ctx, total), k(ctx, total);
  // w = P(s^(1/2)) (P(s^(1/2)) z)^(-1/2).
  SOConeSqrt(ctx, b.coneSlack, h.get(), 0);
  // Both coneSlack and coneMult must lie strictly inside their cones, or the roots here are
  // undefined. One-dimensional example: s = 4, z = 1 gives h = 2, g = 4, k = 1/2 and w = 2, and
  // indeed w * w * z = s.
  SOConeQuadXv(ctx, h.get(), b.coneMult, g.get());
  SOConeSqrt(ctx, g.get(), k.get(), 1);
  SOConeQuadXv(ctx, h.get(), k.get(), b.coneScalingPoint);
  SOConeDet(ctx, b.coneScalingPoint, b.coneScalingDet);
}

void SOConeMultiplyToP(VPR_context *ctx, const double *q, double *r) {
  BarrierData &b = ctx->ps.bar;
  multiplyScaled(ctx, q, r, [&](double *t) {
    SOConeSqrt(ctx, b.coneScalingPoint, t, 0);
    // With P(w) z = s, this product applied to s equals SOConeMultiplyToPInv applied to z, so both
    // vectors meet at one scaled point. For w = 2, s = 4, z = 1 both give 2.
    SOConeInv(ctx, t, t);
  }, false);
}

void SOConeMultiplyToPInv(VPR_context *ctx, const double *q, double *r) {
  BarrierData &b = ctx->ps.bar;
  multiplyScaled(ctx, q, r, [&](double *t) { SOConeSqrt(ctx, b.coneScalingPoint, t, 0); }, false);
}

void SOConeMultiplyToP2Inv(VPR_context *ctx, const double *q, double *r) {
  BarrierData &b = ctx->ps.bar;
  multiplyScaled(ctx, q, r, [&](double *t) {
    std::copy(b.coneScalingPoint, b.coneScalingPoint + b.coneDimTotal, t);
  }, true);
}

void SOConeMultiplyToM(VPR_context *ctx, const double *v, double *r) {
  if (noCones(ctx)) return;
  const BarrierData &b = ctx->ps.bar;
  // Entries are accumulated, so several may share a row. Clearing r first also means that r must
  // not overlap v.
  cdset(ctx, b.coneDimTotal, r, 1, 0.0);
  for (long long k = 0; k < b.coneJacNnz; k++)
    r[b.coneJacRow[k]] += b.coneJacVal[k] * v[b.coneJacVar[k]];
}

void SOConeMaxSteplength(VPR_context *ctx, const double *x, const double *dx, double *alpha) {
  *alpha = 1.0;
  if (noCones(ctx)) return;
  const BarrierData &b = ctx->ps.bar;
  const double tau = b.tauBoundary;
  const int total = b.coneDimTotal;
  // x + alpha dx is inside the cone exactly when e + alpha u is, u = P(x^(-1/2)) dx.
  ScopedSlot<double> t(ctx, total), u(ctx, total);
  // The inverse root maps x to the identity e, which requires x strictly inside every cone.
  SOConeSqrt(ctx, x, t.get(), 1);
  SOConeQuadXv(ctx, t.get(), dx, u.get());
  double a = 1.0;
  forEachCone(ctx, [&](int, long long D, int d) {
    // Keeps at least the fraction 1 - tau of the head.
    if (dx[D] < 0.0) a = std::min(a, -tau * x[D] / dx[D]);
    // e + alpha u stays in the cone while alpha * r <= 1. Example: u = (1, 3) gives r = 2 and the
    // boundary at 1/2; tau = 0.9 stops at 0.45. When r <= 0 the ray never leaves the cone.
    const double r = tailNorm(ctx, d, u.get() + D) - u.get()[D];
    if (r > 0.0) a = std::min(a, std::min(tau / r, 1.0));
  });
  *alpha = a;
}

void SOConeSteplengthCenterCut(VPR_context *ctx, const double *s, const double *ds, double *alphaP,
                               const double *z, const double *dz, double *alphaD) {
  if (noCones(ctx)) return;
  const BarrierData &b = ctx->ps.bar;
  const int total = b.coneDimTotal;
  // The threshold is fixed from the incoming step lengths, before any cut. Short steps demand more
  // centrality, while two full steps give theta = 0.
  const double theta = 0.01 * (1.0 - std::min(*alphaP, *alphaD)) * b.barMu;
  ScopedSlot<double> sp(ctx, total), zp(ctx, total);
  double a = 1.0;
  for (int test = 0; test < 2; test++) {
    for (int i = 0; i < total; i++) {
      sp.get()[i] = s[i] + a * *alphaP * ds[i];
      zp.get()[i] = z[i] + a * *alphaD * dz[i];
    }
    bool central = true;
    forEachCone(ctx, [&](int, long long D, int d) {
      // The square root of this product measures how far the pair is from the boundary. The
      // negated test also makes a NaN count as failure and cut the step.
      const double prod = blockDet(ctx, d, sp.get() + D) * blockDet(ctx, d, zp.get() + D);
      if (!(prod >= 0.0 && std::sqrt(prod) >= theta)) central = false;
    });
    if (central) break;
    a *= 0.5;  // after two failed tests a = 1/4 is used untested
  }
  *alphaP *= a;
  *alphaD *= a;
}

void SOConeShiftByMargin(VPR_context *ctx, double *v, double margin) {
  if (noCones(ctx)) return;
  const double m = margin > 0.0 ? margin : kMarginFloor;
  forEachCone(ctx, [&](int, long long D, int d) {
    double *vc = v + D;
    const double delta = blockDet(ctx, d, vc);
    // A block in the negative cone (head <= 0, det > 0) is as far from the cone as one outside
    // it: both get a head that puts them strictly inside.
    if (vc[0] <= 0.0 || m * m > delta) {
      const double tt = tailDot(ctx, d, vc, vc);
      // Only the head moves. Example: (1, 1) with margin 0.5 has det 0 and gets head sqrt(1.25),
      // so its det becomes 0.25.
      vc[0] = std::sqrt(tt + m * m);
    }
  });
}

void SOConeSetInfeasibleToZero(VPR_context *ctx, double *v) {
  if (noCones(ctx)) return;
  forEachCone(ctx, [&](int, long long D, int d) {
    double *vc = v + D;
    // The head test catches blocks such as (-3, 1), whose det of 8 alone looks feasible. Example:
    // (1, 3, 4) gets head 5. The result has det 0, so it is not yet fit for inverses or inverse
    // roots.
    if (vc[0] < 0.0 || blockDet(ctx, d, vc) < 0.0) vc[0] = tailNorm(ctx, d, vc);
  });
}

void updateSOConeCompErrBarr(VPR_context *ctx, const double *z, const double *x, double *err,
                             double mu) {
  if (noCones(ctx)) return;
  const BarrierData &b = ctx->ps.bar;
  // Cone slacks follow the numIneqRows ordinary slacks in x, and cone multipliers follow the
  // equality and inequality rows in z.
  const double *s0 = x + b.numX + b.numIneqRows, *z0 = z + b.numEqRows + b.numIneqRows;
  // The incoming value takes part in the maximum, so the caller must initialise err.
  double e = *err;
  forEachCone(ctx, [&](int, long long D, int d) {
    // Each block contributes one inner product, not one per entry: s = (2, 1), z = (1, 0.5) and mu
    // = 0.1 give |2.5 - 0.1| = 2.4.
    e = std::max(e, std::fabs(blockDot(ctx, d, s0 + D, z0 + D) - mu));
  });
  *err = e;
}

void updateSOConeCompErr(VPR_context *ctx, const double *z, double *err) {
  if (noCones(ctx)) return;
  const BarrierData &b = ctx->ps.bar;
  const double *z0 = z + b.numEqRows + b.numIneqRows;
  double e = *err;
  forEachCone(ctx, [&](int, long long D, int d) {
    // Slacks come from the barrier state while multipliers come from the argument, so coneSlack
    // must already hold the point that z belongs to.
    e = std::max(e, std::fabs(blockDot(ctx, d, b.coneSlack + D, z0 + D)));
  });
  *err = e;
}
