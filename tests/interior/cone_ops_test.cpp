// Second-order cone arithmetic checked against the Jordan-algebra definitions on random blocks:
// product identities, inverse, square roots, the quadratic representation, the Nesterov-Todd
// scaling point, step lengths, the margin shift and the projection onto the boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/cone/cone_ops.h"
#include "vorpex.h"

namespace {

int quiet(const char *, void *) { return 0; }

using Vec = std::vector<double>;

// A context with cones of the given sizes installed (only what the arithmetic reads).
struct Cones {
  VPR_context *ctx = VPR_new_puts(quiet, nullptr);
  std::vector<int> sizes;
  int total = 0;
  explicit Cones(std::vector<int> s) : sizes(std::move(s)) {
    BarrierData &b = ctx->ps.bar;
    for (int d : sizes) total += d;
    b.numCones = (int)sizes.size();
    b.coneDimTotal = total;
    vpr_malloc_int(ctx, &b.coneSize, std::max<uint64_t>(sizes.size(), 1));
    for (size_t c = 0; c < sizes.size(); c++) b.coneSize[c] = sizes[c];
    vpr_malloc_double(ctx, &b.coneScalingPoint, std::max(total, 1));
    vpr_malloc_double(ctx, &b.coneScalingDet, std::max<uint64_t>(sizes.size(), 1));
    b.tauBoundary = 0.995;
  }
  ~Cones() {
    BarrierData &b = ctx->ps.bar;
    vpr_free_int(&b.coneSize);
    vpr_free_double(&b.coneScalingPoint);
    vpr_free_double(&b.coneScalingDet);
    b.numCones = 0;
    VPR_free(&ctx);
  }
  // Offsets of the blocks.
  std::vector<int> offsets() const {
    std::vector<int> o;
    int D = 0;
    for (int d : sizes) o.push_back(D), D += d;
    return o;
  }
};

// Independent block helpers written from the definitions.
double dot(const double *x, const double *y, int d) {
  double s = 0;
  for (int i = 0; i < d; i++) s += x[i] * y[i];
  return s;
}
double det(const double *x, int d) { return x[0] * x[0] - (dot(x, x, d) - x[0] * x[0]); }
Vec jordan(const double *x, const double *y, int d) {
  Vec o(d);
  o[0] = dot(x, y, d);
  for (int i = 1; i < d; i++) o[i] = y[0] * x[i] + x[0] * y[i];
  return o;
}

// Random blocks strictly inside their cones (head = |tail| + a positive gap).
Vec randomInterior(std::mt19937 &rng, const Cones &k) {
  std::normal_distribution<double> nd(0.0, 1.0);
  std::uniform_real_distribution<double> gap(0.2, 2.0);
  Vec v(k.total);
  int D = 0;
  for (int d : k.sizes) {
    double t = 0;
    for (int i = 1; i < d; i++) v[D + i] = nd(rng), t += v[D + i] * v[D + i];
    v[D] = std::sqrt(t) + gap(rng);
    D += d;
  }
  return v;
}
Vec randomVec(std::mt19937 &rng, int n) {
  std::normal_distribution<double> nd(0.0, 1.0);
  Vec v(n);
  for (double &x : v) x = nd(rng);
  return v;
}
Vec identity(const Cones &k) {
  Vec e(k.total, 0.0);
  for (int D : k.offsets()) e[D] = 1.0;
  return e;
}
void expectNear(const Vec &a, const Vec &b, double tol, const char *what) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++)
    EXPECT_NEAR(a[i], b[i], tol * std::max(1.0, std::fabs(b[i]))) << what << " entry " << i;
}

const std::vector<int> kSizes = {2, 3, 5, 1 + 7};

TEST(ConeOps, JordanProductInverseAndSquareRoots) {
  Cones k(kSizes);
  std::mt19937 rng(7);
  for (int trial = 0; trial < 20; trial++) {
    const Vec x = randomInterior(rng, k), y = randomVec(rng, k.total), e = identity(k);
    Vec xy(k.total), yx(k.total), xe(k.total);
    SOConeProduct(k.ctx, x.data(), y.data(), xy.data());
    SOConeProduct(k.ctx, y.data(), x.data(), yx.data());
    SOConeProduct(k.ctx, x.data(), e.data(), xe.data());
    expectNear(xy, yx, 1e-14, "x o y = y o x");
    expectNear(xe, x, 1e-15, "x o e = x");
    int c = 0;
    for (int D : k.offsets()) {
      const Vec ref = jordan(x.data() + D, y.data() + D, k.sizes[c]);
      for (int i = 0; i < k.sizes[c]; i++) EXPECT_NEAR(xy[D + i], ref[i], 1e-13);
      c++;
    }
    // x o x^-1 = e, and the determinant of the inverse is 1 / det.
    Vec xi(k.total), xxi(k.total), dets(k.sizes.size()), detsInv(k.sizes.size());
    SOConeInv(k.ctx, x.data(), xi.data());
    SOConeProduct(k.ctx, x.data(), xi.data(), xxi.data());
    expectNear(xxi, e, 1e-12, "x o x^-1 = e");
    SOConeDet(k.ctx, x.data(), dets.data());
    SOConeDet(k.ctx, xi.data(), detsInv.data());
    for (size_t cc = 0; cc < dets.size(); cc++)
      EXPECT_NEAR(dets[cc] * detsInv[cc], 1.0, 1e-12);
    // (x^1/2)^2 = x, (x^-1/2)^2 = x^-1, both square roots inside the cone.
    Vec r(k.total), ri(k.total), rr(k.total), riri(k.total);
    SOConeSqrt(k.ctx, x.data(), r.data(), 0);
    SOConeSqrt(k.ctx, x.data(), ri.data(), 1);
    SOConeProduct(k.ctx, r.data(), r.data(), rr.data());
    SOConeProduct(k.ctx, ri.data(), ri.data(), riri.data());
    expectNear(rr, x, 1e-12, "sqrt(x)^2 = x");
    expectNear(riri, xi, 1e-11, "(x^-1/2)^2 = x^-1");
    c = 0;
    for (int D : k.offsets()) {
      EXPECT_GT(r[D], 0.0);
      EXPECT_GT(det(r.data() + D, k.sizes[c]), 0.0);
      c++;
    }
  }
}

TEST(ConeOps, QuadraticRepresentationMatchesItsJordanForm) {
  Cones k(kSizes);
  std::mt19937 rng(11);
  for (int trial = 0; trial < 20; trial++) {
    const Vec p = randomInterior(rng, k), v = randomVec(rng, k.total);
    Vec out(k.total), back(k.total), pinv(k.total);
    SOConeQuadXv(k.ctx, p.data(), v.data(), out.data());
    // P(p) v = 2 p o (p o v) - (p o p) o v.
    int c = 0;
    for (int D : k.offsets()) {
      const int d = k.sizes[c++];
      const Vec pv = jordan(p.data() + D, v.data() + D, d);
      const Vec ppv = jordan(p.data() + D, pv.data(), d);
      const Vec pp = jordan(p.data() + D, p.data() + D, d);
      const Vec ppv2 = jordan(pp.data(), v.data() + D, d);
      for (int i = 0; i < d; i++) EXPECT_NEAR(out[D + i], 2 * ppv[i] - ppv2[i], 1e-11);
    }
    // P(p^-1) = P(p)^-1, and P(p) keeps v in place when aliased.
    SOConeInv(k.ctx, p.data(), pinv.data());
    SOConeQuadXv(k.ctx, pinv.data(), out.data(), back.data());
    expectNear(back, v, 1e-10, "P(p^-1) P(p) v = v");
    Vec alias = v;
    SOConeQuadXv(k.ctx, p.data(), alias.data(), alias.data());
    expectNear(alias, out, 1e-15, "aliased output");
  }
}

TEST(ConeOps, ScalingPointMapsZToS) {
  Cones k(kSizes);
  std::mt19937 rng(5);
  BarrierData &b = k.ctx->ps.bar;
  for (int trial = 0; trial < 20; trial++) {
    Vec s = randomInterior(rng, k), z = randomInterior(rng, k);
    b.coneSlack = s.data();
    b.coneMult = z.data();
    SOConeScalingPoint(k.ctx);
    const Vec w(b.coneScalingPoint, b.coneScalingPoint + k.total);
    Vec pz(k.total), ps(k.total), pinvz(k.total), p2z(k.total), dets(k.sizes.size());
    SOConeQuadXv(k.ctx, w.data(), z.data(), pz.data());
    expectNear(pz, s, 1e-10, "P(w) z = s");
    SOConeMultiplyToP2Inv(k.ctx, z.data(), p2z.data());
    expectNear(p2z, s, 1e-10, "P(w) z through the stored det");
    // The scaled point P(w^-1/2) s = P(w^1/2) z, shared by both blocks.
    SOConeMultiplyToP(k.ctx, s.data(), ps.data());
    SOConeMultiplyToPInv(k.ctx, z.data(), pinvz.data());
    expectNear(ps, pinvz, 1e-10, "P(w^-1/2) s = P(w^1/2) z");
    SOConeDet(k.ctx, w.data(), dets.data());
    int c = 0;
    for (int D : k.offsets()) {
      EXPECT_NEAR(b.coneScalingDet[c], dets[c], 1e-14 * std::max(1.0, dets[c]));
      // det(w)^2 = det(s) / det(z).
      const int d = k.sizes[c];
      EXPECT_NEAR(dets[c] * dets[c], det(s.data() + D, d) / det(z.data() + D, d),
                  1e-10 * std::max(1.0, dets[c] * dets[c]));
      EXPECT_GT(w[D], 0.0);
      c++;
    }
    b.coneSlack = b.coneMult = nullptr;
  }
  // s = z = e gives w = e, and P(e) is the identity.
  Vec e = identity(k), v = randomVec(rng, k.total), out(k.total);
  b.coneSlack = e.data();
  b.coneMult = e.data();
  SOConeScalingPoint(k.ctx);
  expectNear(Vec(b.coneScalingPoint, b.coneScalingPoint + k.total), e, 1e-15, "w(e, e)");
  SOConeMultiplyToP(k.ctx, v.data(), out.data());
  expectNear(out, v, 1e-15, "P(e) v");
  b.coneSlack = b.coneMult = nullptr;
}

TEST(ConeOps, ZeroTailAndIdentityEdgeCases) {
  Cones k({4});
  const Vec x = {4.0, 0.0, 0.0, 0.0}, e = {1.0, 0.0, 0.0, 0.0};
  Vec r(4), ri(4), ei(4), d(1);
  SOConeSqrt(k.ctx, x.data(), r.data(), 0);
  SOConeSqrt(k.ctx, x.data(), ri.data(), 1);
  expectNear(r, {2.0, 0.0, 0.0, 0.0}, 1e-15, "sqrt of a zero-tail block");
  expectNear(ri, {0.5, 0.0, 0.0, 0.0}, 1e-15, "inverse sqrt of a zero-tail block");
  SOConeInv(k.ctx, e.data(), ei.data());
  expectNear(ei, e, 0, "e^-1");
  SOConeDet(k.ctx, e.data(), d.data());
  EXPECT_EQ(d[0], 1.0);
}

TEST(ConeOps, MaxSteplengthStopsAtTheBoundary) {
  Cones k(kSizes);
  std::mt19937 rng(3);
  const double tau = 0.995;
  int cut = 0;
  for (int trial = 0; trial < 50; trial++) {
    const Vec x = randomInterior(rng, k);
    Vec dx = randomVec(rng, k.total);
    for (double &v : dx) v *= 3.0;
    double alpha = -1;
    SOConeMaxSteplength(k.ctx, x.data(), dx.data(), &alpha);
    ASSERT_GT(alpha, 0.0);
    ASSERT_LE(alpha, 1.0);
    // x + alpha dx is inside every cone; at alpha / tau some cone is reached when alpha < 1.
    double minDet = INFINITY;
    int c = 0;
    for (int D : k.offsets()) {
      const int d = k.sizes[c++];
      Vec y(d), yb(d);
      for (int i = 0; i < d; i++) y[i] = x[D + i] + alpha * dx[D + i];
      for (int i = 0; i < d; i++) yb[i] = x[D + i] + alpha / tau * dx[D + i];
      EXPECT_GT(y[0], 0.0);
      EXPECT_GT(det(y.data(), d), 0.0);
      minDet = std::min(minDet, yb[0] < 0 ? -1.0 : det(yb.data(), d) / (yb[0] * yb[0]));
    }
    if (alpha < 1.0) {
      cut++;
      EXPECT_LE(minDet, 1e-9) << "alpha / tau must reach the boundary of some cone";
    }
  }
  EXPECT_GT(cut, 10);
  // A step inside the cone is taken whole.
  const Vec x = randomInterior(rng, k), dx = randomInterior(rng, k);
  double alpha = 0;
  SOConeMaxSteplength(k.ctx, x.data(), dx.data(), &alpha);
  EXPECT_EQ(alpha, 1.0);
}

TEST(ConeOps, CenterCutHalvesAtMostTwice) {
  Cones k({3});
  k.ctx->ps.bar.barMu = 1.0;
  const Vec s = {1.0, 0.0, 0.0}, z = {1.0, 0.0, 0.0};
  // Both lengths 1: theta is 0 and nothing is cut.
  Vec ds = {-1.0, 1.0, 0.0}, dz = {-1.0, 0.0, 1.0};
  double aP = 1.0, aD = 1.0;
  SOConeSteplengthCenterCut(k.ctx, s.data(), ds.data(), &aP, z.data(), dz.data(), &aD);
  EXPECT_EQ(aP, 1.0);
  EXPECT_EQ(aD, 1.0);
  // theta = 0.005: the whole steps reach the boundary (det 0), half of them are central.
  aP = 0.5, aD = 0.5;
  SOConeSteplengthCenterCut(k.ctx, s.data(), ds.data(), &aP, z.data(), dz.data(), &aD);
  EXPECT_DOUBLE_EQ(aP, 0.25);
  EXPECT_DOUBLE_EQ(aD, 0.25);
  // A primal step twice as long: the whole step leaves the cone, the half step ends on its
  // boundary; 1/4 is used without a third test.
  Vec ds2 = {-2.0, 2.0, 0.0}, dz2 = {-0.1, 0.0, 0.0};
  aP = 0.5, aD = 0.5;
  SOConeSteplengthCenterCut(k.ctx, s.data(), ds2.data(), &aP, z.data(), dz2.data(), &aD);
  EXPECT_DOUBLE_EQ(aP, 0.125);
  EXPECT_DOUBLE_EQ(aD, 0.125);
  // Small steps stay central: theta = 0.01 * 0.5 * mu.
  Vec small = {-0.1, 0.0, 0.0};
  aP = 0.5, aD = 0.5;
  SOConeSteplengthCenterCut(k.ctx, s.data(), small.data(), &aP, z.data(), small.data(), &aD);
  EXPECT_EQ(aP, 0.5);
  EXPECT_EQ(aD, 0.5);
}

// Each block moved by the margin shift and the projection, against the result worked by hand.
struct BlockCase {
  const char *name;
  Vec v;
  double margin;
  Vec shifted;    // after SOConeShiftByMargin
  Vec projected;  // after SOConeSetInfeasibleToZero
};

TEST(ConeOps, ShiftByMarginAndProjectionOntoTheBoundary) {
  const double m = 0.1;
  const BlockCase cases[] = {
      {"interior with room", {5, 3, 0}, m, {5, 3, 0}, {5, 3, 0}},
      {"on the boundary", {5, 3, 4}, m, {std::sqrt(25 + m * m), 3, 4}, {5, 3, 4}},
      {"outside", {1, 3, 4}, m, {std::sqrt(25 + m * m), 3, 4}, {5, 3, 4}},
      // The negative cone has a positive determinant but is no interior point.
      {"negative cone", {-5, 0, 0}, m, {m, 0, 0}, {0, 0, 0}},
      {"negative cone with tail", {-5, 3, 0}, m, {std::sqrt(9 + m * m), 3, 0}, {3, 3, 0}},
      {"minus e", {-1, 0, 0}, m, {m, 0, 0}, {0, 0, 0}},
      {"zero block, no margin", {0, 0, 0}, 0.0, {1e-15, 0, 0}, {0, 0, 0}},
  };
  Cones k({3});
  for (const BlockCase &c : cases) {
    Vec v = c.v;
    SOConeShiftByMargin(k.ctx, v.data(), c.margin);
    expectNear(v, c.shifted, 1e-15, c.name);
    const double mm = c.margin > 0 ? c.margin : 1e-15;
    EXPECT_GT(v[0], 0.0) << c.name;
    EXPECT_GE(det(v.data(), 3), mm * mm * (1 - 1e-12)) << c.name;
    Vec w = c.v;
    SOConeSetInfeasibleToZero(k.ctx, w.data());
    expectNear(w, c.projected, 1e-15, c.name);
  }
  // A shifted negative-cone block has an inverse square root: no NaN downstream.
  Vec v = {-5, 0, 0}, r(3);
  SOConeShiftByMargin(k.ctx, v.data(), 1e-8);
  SOConeSqrt(k.ctx, v.data(), r.data(), 1);
  for (double x : r) EXPECT_TRUE(std::isfinite(x));
}

TEST(ConeOps, ConeMapAndComplementarityErrors) {
  Cones k({2, 3});
  BarrierData &b = k.ctx->ps.bar;
  // Cone map: cone 0 = (x0 + 1 * x2; 2 x1), cone 1 = (3 x0; -x1, x2).
  std::vector<int> var = {0, 2, 1, 0, 1, 2}, row = {0, 0, 1, 2, 3, 4};
  std::vector<double> val = {1, 1, 2, 3, -1, 1};
  b.coneJacNnz = 6;
  b.coneJacVar = var.data();
  b.coneJacRow = row.data();
  b.coneJacVal = val.data();
  const Vec x = {1, 2, 3};
  Vec r(5, 99.0);
  SOConeMultiplyToM(k.ctx, x.data(), r.data());
  expectNear(r, {4, 4, 3, -2, 3}, 0, "M x");
  b.coneJacVar = b.coneJacRow = nullptr;
  b.coneJacVal = nullptr;
  b.coneJacNnz = 0;
  // Errors: primal vector [numX | ineq slacks | cones], multipliers [eq | ineq | cones].
  b.numX = 1, b.numIneqRows = 1, b.numEqRows = 2;
  const Vec xb = {7, 7, 2, 1, 3, 1, 1};  // s0 = (2, 1), s1 = (3, 1, 1)
  const Vec zb = {9, 9, 9, 1, 0, 2, 0, 1};  // z0 = (1, 0), z1 = (2, 0, 1)
  double err = 0.5;
  updateSOConeCompErrBarr(k.ctx, zb.data(), xb.data(), &err, 1.0);
  EXPECT_DOUBLE_EQ(err, 6.0);  // |2 - 1| and |7 - 1|
  b.coneSlack = const_cast<double *>(xb.data()) + 2;
  err = 0.0;
  updateSOConeCompErr(k.ctx, zb.data(), &err);
  EXPECT_DOUBLE_EQ(err, 7.0);
  b.coneSlack = nullptr;
}

TEST(ConeOps, WithoutConesNothingChanges) {
  VPR_context *ctx = VPR_new_puts(quiet, nullptr);
  Vec v = {-1, 2, 3}, out = {5, 5, 5};
  double alpha = 0.3, err = 0.25, aP = 0.5, aD = 0.5;
  SOConeProduct(ctx, v.data(), v.data(), out.data());
  SOConeSqrt(ctx, v.data(), out.data(), 0);
  SOConeShiftByMargin(ctx, v.data(), 1.0);
  SOConeSetInfeasibleToZero(ctx, v.data());
  SOConeMultiplyToM(ctx, v.data(), out.data());
  SOConeSteplengthCenterCut(ctx, v.data(), v.data(), &aP, v.data(), v.data(), &aD);
  updateSOConeCompErr(ctx, v.data(), &err);
  updateSOConeCompErrBarr(ctx, v.data(), v.data(), &err, 1.0);
  SOConeMaxSteplength(ctx, v.data(), v.data(), &alpha);
  expectNear(out, {5, 5, 5}, 0, "outputs");
  expectNear(v, {-1, 2, 3}, 0, "inputs");
  EXPECT_EQ(alpha, 1.0);
  EXPECT_EQ(err, 0.25);
  EXPECT_EQ(aP, 0.5);
  VPR_free(&ctx);
}

}  // namespace
