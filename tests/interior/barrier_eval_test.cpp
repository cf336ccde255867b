// Barrier objective, gradient, Jacobian and Hessian-vector products against central finite
// differences of the barrier function, scaled slacks included.
#include <cmath>
#include <random>
#include <vector>

#include "barrier_fixture.h"
#include "interior/barrier.h"
#include "linalg/quasi_newton.h"
#include "transform/internal_builder.h"

using namespace barrier_test;

namespace {

// One problem setup for the finite-difference tests. load() turns relaxcons and penalised into
// context settings, useHs071 picks between hs071() and mixed(), and name labels a failure through
// SCOPED_TRACE.
struct Variant {
  const char *name;
  bool useHs071;
  int relaxcons;
  bool penalised;  // elastic variables, objective factor and a complementarity pair
};

// Evaluates the barrier problem of a loaded context at primal vectors.
struct Evaluator {
  // Held by reference, so the Loaded object must outlive the Evaluator. The layout must already be
  // built as well, because phi and derivs size their vectors from the row and primal counts in
  // L.bar().
  Loaded &L;
  double mu;
  Evaluator(Loaded &l, double m) : L(l), mu(m) {}

  // Returns the barrier objective at xb and, when rows is not null, also hands back the row
  // values. Objective and constraints are recomputed from the analytic problem on each call, so a
  // perturbed vector needs no other preparation. The std::max sizes keep the buffers non-empty for
  // a problem without constraints or rows.
  double phi(const std::vector<double> &xb, std::vector<double> *rows) {
    BarrierData &b = L.bar();
    std::vector<double> c(std::max(L.p.m, 1)), r(std::max(b.barNumRows, 1));
    L.p.cons(xb.data(), c.data());
    double noBar, val;
    int32_t count;
    barrierFormFC(L.ctx, xb.data(), c.data(), &noBar, &val, r.data(), mu, L.p.f(xb.data()),
                  b.rowBndDist, &count);
    if (rows) *rows = r;
    return val;
  }
  // Barrier gradient and Jacobian values (pattern order).
  void derivs(const std::vector<double> &xb, std::vector<double> &g, std::vector<double> &jv) {
    BarrierData &b = L.bar();
    std::vector<double> og(L.p.n), jint(std::max<size_t>(L.p.jCon.size(), 1));
    L.p.grad(xb.data(), og.data());
    L.p.jac(xb.data(), jint.data());
    // Both outputs are resized and zeroed here, so callers may pass empty vectors. The results
    // travel through references because ASSERT_EQ can be used only in a function returning void.
    g.assign(b.numPrimal, 0.0);
    jv.assign(b.jacNnz, 0.0);
    double gmax;
    ASSERT_EQ(barrierFormGA(L.ctx, xb.data(), og.data(), jint.data(), g.data(), jv.data(), mu,
                            &gmax),
              0);
  }
  // Point moved by h along coordinate j: additive on the x part, relative on scaled slacks.
  std::vector<double> moved(const std::vector<double> &xb, int j, double h) {
    // A slack s moves to s(1 + h), so a central difference over h approximates s times the
    // derivative by s, which is the scaled derivative that barrierFormGA reports. With s = 0.5 and
    // h = 1e-6 the slack becomes 0.5000005, and the quotient is 0.5 times the plain derivative.
    std::vector<double> y = xb;
    if (j < L.bar().numX)
      y[j] += h;
    else
      y[j] *= 1.0 + h;
    return y;
  }
};

// Draws a random primal vector strictly inside the bounds. Infinite or wide bounds are first cut
// to [-3, 3], then the value is taken between 10% and 90% of the range: bounds [1, 5] become [1,
// 3] and give values from 1.2 to 2.8. Where both limits coincide the variable takes that value,
// without using up a random number.
std::vector<double> interiorPoint(Loaded &L, std::mt19937 &gen) {
  BarrierData &b = L.bar();
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> x(b.numPrimal);
  for (int j = 0; j < b.numX; j++) {
    double lo = std::max(b.xBarLo[j], -3.0), up = std::min(b.xBarUp[j], 3.0);
    if (j >= L.p.n && j < b.numXElastic) up = 2.0;  // elastic variables
    x[j] = lo == up ? lo : lo + (0.1 + 0.8 * u(gen)) * (up - lo);
  }
  // Slacks lie between 0.3 and 1.8, well away from zero, where the logarithm would spoil the
  // differences. They are not matched to the constraint values, so the rows are generally nonzero
  // at these points.
  for (int j = b.numX; j < b.numPrimal; j++) x[j] = 0.3 + 1.5 * u(gen);
  return x;
}

// Applies a variant and then builds the layout, in that order, so that the layout is built with
// the option and the penalty data in place. The context keeps a bare pointer into pen, so the
// caller owns that vector, must not resize it while the context uses it, and has to clear
// b.penalizedCons before pen is destroyed.
void load(Loaded &L, const Variant &v, std::vector<int32_t> &pen) {
  L.ctx->opt.bar_relaxcons = v.relaxcons;
  if (v.penalised) {
    BarrierData &b = L.bar();
    pen = {0, 2, 3};  // equality (two elastics), upper only, range
    b.penalizedCons = pen.data();
    b.numPenalized = 3;
    // The count must agree with pen: two elastics for the equality and one each for the upper-only
    // and range constraints, 2 + 1 + 1 = 4.
    b.numElastic = 4;
    b.penaltyBarrierMode = 1;
    // The three factors differ from each other and from 1, so leaving one out or exchanging two
    // changes the values being compared.
    b.objScalePen = 0.5;
    b.elasticPenalty = 7.0;
    b.mpecPenalty = 3.0;
    TransformData &t = L.ctx->tr;
    t.numCompConsInternal = 1;
    vpr_malloc_int(L.ctx, &t.ccList1Internal, 1);
    vpr_malloc_int(L.ctx, &t.ccList2Internal, 1);
    t.ccList1Internal[0] = 1;
    t.ccList2Internal[0] = 3;
  }
  barrierBuildLayout(L.ctx);
}

// Both finite-difference tests loop over this table, so an entry added here is checked for
// gradient, Jacobian and Hessian products alike.
const Variant kVariants[] = {
    {"hs071", true, 2, false},
    {"mixed", false, 2, false},
    {"mixed relaxed equalities", false, 3, false},
    {"mixed penalised", false, 0, true},
};

// Absolute tolerance 1e-6 for values up to 1 in size, relative above that: comparing numbers near
// 200 allows a difference of 2e-4.
double tolFor(double a, double b) { return 1e-6 * std::max({1.0, std::fabs(a), std::fabs(b)}); }

// For each variant and three random points, every primal coordinate is moved both ways once. The
// same two evaluations check one gradient component and a whole column of the Jacobian. The fixed
// seed makes a failure repeatable.
TEST(BarrierEval, GradientAndJacobianMatchFiniteDifferences) {
  std::mt19937 gen(7);
  for (const Variant &v : kVariants) {
    SCOPED_TRACE(v.name);
    Loaded L(v.useHs071 ? hs071() : mixed());
    std::vector<int32_t> pen;
    load(L, v, pen);
    BarrierData &b = L.bar();
    Evaluator E(L, 0.37);
    for (int trial = 0; trial < 3; trial++) {
      std::vector<double> x = interiorPoint(L, gen), g, jv;
      E.derivs(x, g, jv);
      // The sparse Jacobian is spread into a dense matrix stored by rows. jacRow and jacCol count
      // from 1, hence the two subtractions, and += adds up entries that share a position. With 10
      // primal variables, row 2 and column 3 land at index 1 * 10 + 2 = 12.
      std::vector<double> J((size_t)b.barNumRows * b.numPrimal, 0.0);
      for (long long k = 0; k < b.jacNnz; k++)
        J[(size_t)(b.jacRow[k] - 1) * b.numPrimal + b.jacCol[k] - 1] += jv[k];
      const double h = 1e-6;
      for (int j = 0; j < b.numPrimal; j++) {
        std::vector<double> rp, rm;
        const double fp = E.phi(E.moved(x, j, h), &rp), fm = E.phi(E.moved(x, j, -h), &rm);
        const double fd = (fp - fm) / (2 * h);
        EXPECT_NEAR(g[j], fd, tolFor(g[j], fd)) << "gradient " << j;
        for (int r = 0; r < b.barNumRows; r++) {
          const double jfd = (rp[r] - rm[r]) / (2 * h);
          const double an = J[(size_t)r * b.numPrimal + j];
          EXPECT_NEAR(an, jfd, tolFor(an, jfd)) << "row " << r << " column " << j;
        }
      }
    }
    // pen is declared after L and therefore destroyed first. Clearing the pointer keeps the
    // context from holding the address of released vector memory while L is torn down.
    b.penalizedCons = nullptr;
  }
}

TEST(BarrierEval, FreeConstraintImposesNothing) {
  // The constraint with neither bound finite has no row: changing its value changes no row and
  // not the barrier objective.
  Loaded L(mixed());
  barrierBuildLayout(L.ctx);
  BarrierData &b = L.bar();
  std::mt19937 gen(3);
  std::vector<double> x = interiorPoint(L, gen);
  std::vector<double> c(5), r1(b.barNumRows), r2(b.barNumRows);
  L.p.cons(x.data(), c.data());
  double nb, phi1, phi2;
  int32_t count;
  barrierFormFC(L.ctx, x.data(), c.data(), &nb, &phi1, r1.data(), 0.1, 1.0, b.rowBndDist, &count);
  // Only the free constraint's value changes between the two calls; the large number would show in
  // any row or barrier term it entered. Since all other inputs are identical, the results are
  // compared for exact equality rather than within a tolerance.
  c[4] = 1e6;
  barrierFormFC(L.ctx, x.data(), c.data(), &nb, &phi2, r2.data(), 0.1, 1.0, b.rowBndDist, &count);
  EXPECT_EQ(r1, r2);
  EXPECT_EQ(phi1, phi2);
}

TEST(BarrierEval, RowsAtTheirBoundsAreCounted) {
  // c1 exactly at its (relaxed) lower bound and x3 exactly at its lower bound both count.
  Loaded L(mixed());
  L.ctx->opt.bar_relaxcons = 0;
  barrierBuildLayout(L.ctx);
  BarrierData &b = L.bar();
  // Slacks keep the initial value 1; the assignments below replace just the five problem
  // variables.
  std::vector<double> x(b.numPrimal, 1.0);
  x[0] = 0.0;
  x[1] = 1.0;
  x[2] = 1.0;
  x[3] = -1.0;  // at its lower bound
  x[4] = 2.0;
  const double c[] = {1.0, -1.0, 2.0, 5.0, 0.0};  // c1 = -1 at its lower bound
  std::vector<double> r(b.barNumRows);
  double nb, phi;
  int32_t count;
  barrierFormFC(L.ctx, x.data(), c, &nb, &phi, r.data(), 0.1, 0.0, b.rowBndDist, &count);
  EXPECT_EQ(count, 2);
  // The upper-only row is measured from above: slack up - c = 4 - 2 - s.
  EXPECT_DOUBLE_EQ(r[2], 2.0 - x[b.numX + 1]);
}

// Puts a NaN into the objective gradient, then an infinity into the Jacobian, and expects the
// evaluation failure code each time. Each bad entry is reset before the next call, so that every
// result has a single cause. The final call shows that gmax is the largest absolute component:
// gradient (1, 1, 1, -9) gives 9.
TEST(BarrierEval, UndefinedDerivativesAreReported) {
  Loaded L(hs071());
  barrierBuildLayout(L.ctx);
  BarrierData &b = L.bar();
  std::vector<double> x(b.numPrimal, 2.0), g(b.numPrimal), jv(b.jacNnz), og(4, 1.0), ji(8, 1.0);
  double gmax;
  og[2] = NAN;
  EXPECT_EQ(barrierFormGA(L.ctx, x.data(), og.data(), ji.data(), g.data(), jv.data(), 0.1, &gmax),
            VPR_RC_EVALUATION_FAILURE);
  og[2] = 1.0;
  ji[5] = INFINITY;
  EXPECT_EQ(barrierFormGA(L.ctx, x.data(), og.data(), ji.data(), g.data(), jv.data(), 0.1, &gmax),
            VPR_RC_EVALUATION_FAILURE);
  ji[5] = 1.0;
  og[3] = -9.0;
  EXPECT_EQ(barrierFormGA(L.ctx, x.data(), og.data(), ji.data(), g.data(), jv.data(), 0.1, &gmax),
            0);
  EXPECT_EQ(gmax, 9.0);
}

// Upper triangle of a dense symmetric matrix by rows, every entry stored.
struct Csr {
  std::vector<double> val;
  std::vector<long long> ptr;
  std::vector<int32_t> col;
  Csr(const std::vector<double> &H, int n) {
    ptr.push_back(0);
    for (int i = 0; i < n; i++) {
      for (int j = i; j < n; j++) {
        val.push_back(H[(size_t)i * n + j]);
        col.push_back(j);
      }
      ptr.push_back((long long)val.size());
    }
  }
};

// Checks the Hessian product W dir against the change of the barrier Lagrangian's gradient along
// dir. The expected side uses only barrierFormGA, so the test ties the second derivatives to first
// derivatives that the gradient test checks on its own.
TEST(BarrierHessian, ProductsMatchFiniteDifferencesOfTheLagrangianGradient) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Variant &v : kVariants) {
    SCOPED_TRACE(v.name);
    Loaded L(v.useHs071 ? hs071() : mixed());
    std::vector<int32_t> pen;
    load(L, v, pen);
    BarrierData &b = L.bar();
    const double mu = 0.25;
    Evaluator E(L, mu);
    std::vector<double> x = interiorPoint(L, gen);
    // Multipliers: arbitrary on rows without a slack, central (mu / s) on slack rows, so that
    // the primal-dual slack term s lambda is the exact second derivative of the barrier.
    std::vector<double> lam(b.barNumRows);
    for (double &l : lam) l = u(gen);
    // With mu = 0.25 and a slack of 0.5 the multiplier is 0.5, and the slack term s lambda is 0.5
    // * 0.5 = 0.25, again mu. An arbitrary multiplier would give a valid primal-dual term but not
    // the derivative measured by the differences below.
    for (int k = 0; k < b.numIneqRows; k++) lam[b.numEqRows + k] = mu / x[b.numX + k];
    // Bound rows come after the constraint rows and the fixed-variable rows, while their slacks
    // come after the inequality and cone slacks. Rows and slacks therefore need separate starting
    // offsets.
    const int firstRow = b.numConRows + b.numFixedRows;
    const int firstSlack = b.numX + b.numIneqRows + b.coneDimTotal;
    for (int k = 0; k < b.numBndRows; k++) lam[firstRow + k] = mu / x[firstSlack + k];
    // Internal multipliers by hand: -lambda for equality and lower-measured rows, +lambda for
    // upper-measured rows, 0 for the free constraint.
    const int n = L.p.n;
    std::vector<double> lint(L.p.m, 0.0);
    // The signs follow from subtracting lambda times the row: a lower-measured row contains +c and
    // contributes -lambda c, an upper-measured row contains -c and contributes +lambda c. conToRow
    // counts from 1, and a value that is not positive means the constraint has no row, leaving its
    // multiplier 0.
    for (int i = 0; i < L.p.m; i++) {
      const int row = b.conToRow[i];
      if (row > 0) lint[i] = b.rowSide[row - 1] == 1 ? lam[row - 1] : -lam[row - 1];
    }
    std::vector<double> H((size_t)n * n);
    L.p.hessLag(x.data(), lint.data(), H.data());
    // The objective factor scales the objective part only.
    if (b.penaltyBarrierMode) {
      std::vector<double> Hf((size_t)n * n), zero(L.p.m, 0.0);
      L.p.hessLag(x.data(), zero.data(), Hf.data());
      // H starts as the objective part plus the constraint part, and zero multipliers isolate the
      // objective part in Hf. Subtracting (1 - 0.5) Hf leaves half of the objective Hessian and
      // the constraint part untouched.
      for (size_t k = 0; k < H.size(); k++) H[k] -= (1.0 - b.objScalePen) * Hf[k];
    }
    Csr hs(H, n);
    std::vector<double> sd(std::max(b.numSlacks, 1));
    barrierSlackDiag(L.ctx, x.data(), lam.data(), sd.data());
    std::vector<double> dir(b.numPrimal), Wv(b.numPrimal, 0.0);
    for (double &d : dir) d = u(gen);
    barrierGetWv(L.ctx, n, b.numSlacks, hs.val.data(), hs.ptr.data(), hs.col.data(), sd.data(),
                 dir.data(), Wv.data());
    // Gradient of the barrier Lagrangian phi - lambda^T rows in the scaled coordinates.
    auto lagGrad = [&](const std::vector<double> &xb, double t) {
      std::vector<double> g, jv;
      E.derivs(xb, g, jv);
      for (long long k = 0; k < b.jacNnz; k++)
        g[b.jacCol[k] - 1] -= jv[k] * lam[b.jacRow[k] - 1];
      // derivs scales each slack component by the slack of the moved point, s(1 + t dir), while
      // the product refers to the original s. The division restores the common scale: for a factor
      // of 1.1 and s = 0.5, 0.55 times the derivative becomes 0.5 times it. Without it the
      // difference would pick up an extra first-order term.
      for (int j = b.numX; j < b.numPrimal; j++) g[j] /= 1.0 + t * dir[j];
      return g;
    };
    const double h = 1e-6;
    // Here all coordinates move together along dir, with the same rule as in Evaluator::moved:
    // additive for the x part, relative for slacks.
    std::vector<double> xp = x, xm = x;
    for (int j = 0; j < b.numPrimal; j++) {
      if (j < b.numX) {
        xp[j] += h * dir[j];
        xm[j] -= h * dir[j];
      } else {
        xp[j] *= 1.0 + h * dir[j];
        xm[j] *= 1.0 - h * dir[j];
      }
    }
    // The second argument must carry the sign of the step that produced the point, because lagGrad
    // uses it to undo the slack scaling.
    std::vector<double> gp = lagGrad(xp, h), gm = lagGrad(xm, -h);
    for (int j = 0; j < b.numPrimal; j++) {
      const double fd = (gp[j] - gm[j]) / (2 * h);
      EXPECT_NEAR(Wv[j], fd, 1e-5 * std::max({1.0, std::fabs(Wv[j]), std::fabs(fd)}))
          << "component " << j;
    }
    b.penalizedCons = nullptr;
  }
}

// Products s lambda that are zero or negative are replaced by machine epsilon. The first three
// slacks give 0 * 2 = 0, 1 * 0 = 0 and 1 * (-3) = -3, all raised to the floor, while the fourth
// keeps 1 * 2 = 2.
TEST(BarrierHessian, SlackDiagonalNeverBelowMachineEpsilon) {
  Loaded L(hs071());
  barrierBuildLayout(L.ctx);
  BarrierData &b = L.bar();
  std::vector<double> x(b.numPrimal, 1.0), lam(b.barNumRows, 2.0), sd(b.numSlacks);
  x[b.numX] = 0.0;          // zero slack of the inequality row
  lam[b.numConRows] = 0.0;  // zero multiplier of the first bound row
  lam[b.numConRows + 1] = -3.0;
  barrierSlackDiag(L.ctx, x.data(), lam.data(), sd.data());
  EXPECT_EQ(sd[0], 2.220446049250313e-16);
  EXPECT_EQ(sd[1], 2.220446049250313e-16);
  EXPECT_EQ(sd[2], 2.220446049250313e-16);
  EXPECT_EQ(sd[3], 2.0);
}

TEST(BarrierHessian, ComputeHvForStoredAndGaussNewtonProducts) {
  // Exact: the stored upper triangle. Gauss-Newton with products only: J_r^T J_r v with the
  // residual Jacobian, compared with a dense product.
  Loaded L(hs071());
  barrierBuildLayout(L.ctx);
  BarrierData &b = L.bar();
  const int n = 4;
  std::vector<double> x(b.numPrimal, 1.5), lam(b.barNumRows, 0.5), sd(b.numSlacks);
  barrierSlackDiag(L.ctx, x.data(), lam.data(), sd.data());
  std::vector<double> v(b.numPrimal), Wv(b.numPrimal);
  for (int j = 0; j < b.numPrimal; j++) v[j] = 0.1 * (j + 1);
  // The full symmetric matrix by rows; Csr keeps its upper triangle, so the product has to supply
  // the mirrored entries itself. With v = (0.1, 0.2, 0.3, 0.4) the first component is 4 * 0.1 + 1
  // * 0.2 + 2 * 0.4 = 1.4.
  std::vector<double> H = {4, 1, 0, 2, 1, 3, 0, 0, 0, 0, 5, 1, 2, 0, 1, 6};
  Csr hs(H, n);
  L.ctx->opt.hessopt = 1;
  ASSERT_EQ(barrierComputeHv(L.ctx, 0, n, b.numSlacks, (long long)hs.val.size(), hs.val.data(),
                             nullptr, hs.ptr.data(), hs.col.data(), sd.data(), x.data(),
                             lam.data(), v.data(), Wv.data()),
            0);
  for (int i = 0; i < n; i++) {
    double s = 0;
    for (int j = 0; j < n; j++) s += H[i * n + j] * v[j];
    EXPECT_NEAR(Wv[i], s, 1e-14);
  }
  // The slack block of the matrix is diagonal, so each slack component is its diagonal entry times
  // the direction, independent of the x part.
  for (int k = 0; k < b.numSlacks; k++) EXPECT_DOUBLE_EQ(Wv[b.numX + k], sd[k] * v[b.numX + k]);

  // Residual Jacobian of 3 residuals: rows {x0, x1}, {x2}, {x0, x3}.
  TransformData &t = L.ctx->tr;
  std::vector<double> rv = {1.0, -2.0, 3.0, 0.5, 4.0};
  std::vector<long long> rp = {0, 2, 3, 5};
  std::vector<int32_t> rc = {0, 1, 2, 0, 3};
  // The context borrows these local vectors. They are destroyed before L, which is why the three
  // pointers are set back to null at the end of the test.
  t.rsdJacInternal = rv.data();
  t.rsdJacInternalRowPtr = rp.data();
  t.rsdJacInternalVars = rc.data();
  t.lsqNumResInternal = 3;
  t.lsqNnzJInternal = 5;
  L.ctx->prob.lsqProductsOnly = 1;
  L.ctx->opt.hessopt = 7;
  // No Hessian arrays are passed, as this product is formed from the residual Jacobian alone.
  ASSERT_EQ(barrierComputeHv(L.ctx, 0, n, b.numSlacks, 0, nullptr, nullptr, nullptr, nullptr,
                             sd.data(), x.data(), lam.data(), v.data(), Wv.data()),
            0);
  // The same Jacobian written densely. J v is (-0.3, 0.9, 1.65), so the first component of the
  // product is 1 * (-0.3) + 0.5 * 1.65 = 0.525.
  double Jd[3][4] = {{1, -2, 0, 0}, {0, 0, 3, 0}, {0.5, 0, 0, 4}};
  for (int i = 0; i < n; i++) {
    double s = 0;
    for (int r = 0; r < 3; r++) {
      double jr = 0;
      for (int j = 0; j < n; j++) jr += Jd[r][j] * v[j];
      s += Jd[r][i] * jr;
    }
    EXPECT_NEAR(Wv[i], s, 1e-14);
  }
  t.rsdJacInternal = nullptr;
  t.rsdJacInternalRowPtr = nullptr;
  t.rsdJacInternalVars = nullptr;
}

}  // namespace

namespace {

// x3 lies 5e-4 above its lower bound. That is too close for a margin of 1e-3 and far enough for
// 1e-4, which is what flips feasible from 0 to 1. boundsOk is a separate result: it drops to 0
// only once x3 is marked as having to honour its bounds.
TEST(BarrierEval, StrictFeasibilityTests) {
  Loaded L(mixed());
  barrierBuildLayout(L.ctx);
  TransformData &t = L.ctx->tr;
  BarrierData &b = L.bar();
  // x3 within 1e-3 of its lower bound -1; x4 is fixed and never tested.
  double x[] = {0.0, 0.5, 1.0, -0.9995, 2.0};
  int32_t feasible, inside;
  checkBounds(L.ctx, 5, 5, x, t.xLoInternal, t.xUpInternal, 1e-3, t.xBndTypeInternal, &feasible,
              &inside);
  EXPECT_EQ(feasible, 0);
  EXPECT_EQ(inside, 0);
  EXPECT_EQ(b.boundsOk, 1);  // x3's bounds need not be honoured
  t.honorBndsInternal[3] = 1;
  checkBounds(L.ctx, 5, 5, x, t.xLoInternal, t.xUpInternal, 1e-3, t.xBndTypeInternal, &feasible,
              &inside);
  EXPECT_EQ(b.boundsOk, 0);
  checkBounds(L.ctx, 5, 5, x, t.xLoInternal, t.xUpInternal, 1e-4, t.xBndTypeInternal, &feasible,
              &inside);
  EXPECT_EQ(feasible, 1);
  EXPECT_EQ(b.boundsOk, 1);
  // Constraints: c2 <= 4 within the margin makes the point infeasible; the free row never does.
  double c[] = {1.0, 0.0, 3.9999, 5.0, 1e30};
  checkFeasibility(L.ctx, x, t.xLoInternal, t.xUpInternal, c, t.cLoInternal, 0.0, 1e-3,
                   t.cUpInternal, 1, &feasible, &inside);
  EXPECT_EQ(feasible, 0);
  c[2] = 3.0;
  // x3 is still 5e-4 from its bound, yet the point now counts as feasible, so the 1e-3 in this
  // call acts on the constraints and not on the variables. At c2 = 3.9999 the gap to 4 was 1e-4,
  // below that margin; at 3 it is 1.
  checkFeasibility(L.ctx, x, t.xLoInternal, t.xUpInternal, c, t.cLoInternal, 0.0, 1e-3,
                   t.cUpInternal, 1, &feasible, &inside);
  EXPECT_EQ(feasible, 1);
}

TEST(BarrierEval, CauchyRightHandSideIsMinusJJtcWithRowsOfHonouredBoundsZeroed) {
  Loaded L(hs071());
  barrierBuildLayout(L.ctx);
  BarrierData &b = L.bar();
  std::vector<double> x(b.numPrimal, 2.0), g, jv, og(4), ji(8);
  L.p.grad(x.data(), og.data());
  L.p.jac(x.data(), ji.data());
  g.resize(b.numPrimal);
  jv.resize(b.jacNnz);
  double gmax;
  ASSERT_EQ(barrierFormGA(L.ctx, x.data(), og.data(), ji.data(), g.data(), jv.data(), 0.1, &gmax),
            0);
  std::vector<double> c(b.barNumRows), r(b.barNumRows), gg(b.numPrimal);
  for (int i = 0; i < b.barNumRows; i++) c[i] = 0.1 * (i + 1);
  // Requires x1 to honour its bounds, which makes formCauchyRHS return zero for the two bound rows
  // of x1.
  L.ctx->tr.honorBndsInternal[1] = 1;
  formCauchyRHS(L.ctx, b.numConRows, b.numPrimal, b.barNumRows, c.data(), r.data(), gg.data(),
                b.jacNnz, jv.data(), b.jacRow, b.jacCol, b.numEqRows, b.numFixedRows, 0, 0);
  // Dense reference: -J J^T c.
  std::vector<double> J((size_t)b.barNumRows * b.numPrimal, 0.0);
  for (long long k = 0; k < b.jacNnz; k++)
    J[(size_t)(b.jacRow[k] - 1) * b.numPrimal + b.jacCol[k] - 1] += jv[k];
  for (int i = 0; i < b.barNumRows; i++) {
    double ref = 0;
    for (int j = 0; j < b.numPrimal; j++) {
      double jtc = 0;
      for (int k = 0; k < b.barNumRows; k++) jtc += J[(size_t)k * b.numPrimal + j] * c[k];
      ref += J[(size_t)i * b.numPrimal + j] * jtc;
    }
    // Two constraint rows come first, then two bound rows per variable, so those of x1 are 2 + 2 *
    // 1 = 4 and 5. Only the result is zeroed there: c[4] and c[5] still enter J^T c and so affect
    // the other rows.
    const bool zeroed = i == 4 || i == 5;  // the two bound rows of x1
    EXPECT_NEAR(r[i], zeroed ? 0.0 : -ref, 1e-12) << i;
  }
}

}  // namespace

namespace {

// HS071 through the classic interface; the function routine fails when x0 > 4.
int hs071Values(const int req, const int, const int, const int, const int, const double *const x,
                const double *const, double *const obj, double *const c, double *const,
                double *const, double *const, double *const, void *) {
  // The routine answers function requests only; gradients and Hessians have their own callbacks
  // below, and a mismatched request is returned as an error.
  if (req != VPR_EVALFC) return -1;
  if (x[0] > 4.0) return VPR_RC_EVALUATION_FAILURE;
  TestProblem p = hs071();
  *obj = p.f(x);
  p.cons(x, c);
  return 0;
}

// Runs a trial point through the user callback and compares it with barrierFormFC on analytic
// values, then makes the callback fail. The problem and callback are registered before fill() and
// barrierBuildLayout.
TEST(BarrierEval, TrialPointsThroughTheDispatch) {
  Loaded L(hs071());
  const double lo[] = {1, 1, 1, 1}, up[] = {5, 5, 5, 5}, clo[] = {25, 40}, cup[] = {1e20, 40};
  const int ctype[] = {1, 1}, jv[] = {0, 1, 2, 3, 0, 1, 2, 3}, jc[] = {0, 0, 0, 0, 1, 1, 1, 1};
  const double x0[] = {1, 5, 5, 1};
  ASSERT_EQ(VPR_init_problem(L.ctx, 4, 0, 0, lo, up, 2, ctype, clo, cup, 8, jv, jc, 0, nullptr,
                             nullptr, x0, nullptr),
            0);
  ASSERT_EQ(VPR_set_func_callback(L.ctx, hs071Values), 0);
  L.fill();
  barrierBuildLayout(L.ctx);
  BarrierData &b = L.bar();
  // Must equal the 0.2 passed to barrierFormFC for the reference below, since barrierComputeFC
  // takes no barrier parameter of its own.
  b.barMu = 0.2;
  // The iterate: x0 and x2 within 1e-4 of a bound, x1 and x3 well inside.
  const double it[] = {1.00005, 3.0, 4.99995, 2.0};
  // The failure handling further down looks at this stored iterate, not at the trial point, to
  // decide which bounds to enforce.
  for (int j = 0; j < 4; j++) b.xBar[j] = it[j];
  std::vector<double> trial(b.numPrimal, 0.7), rows(b.barNumRows);
  for (int j = 0; j < 4; j++) trial[j] = 2.0 + 0.25 * j;
  ASSERT_EQ(barrierComputeFC(L.ctx, trial.data(), &b.barObjTrial, rows.data()), 0);
  EXPECT_EQ(L.ctx->ps.evalOk, 1);
  // The same values formed from the analytic functions.
  std::vector<double> c(2), ref(b.barNumRows);
  L.p.cons(trial.data(), c.data());
  double nb, phi;
  int32_t count;
  barrierFormFC(L.ctx, trial.data(), c.data(), &nb, &phi, ref.data(), 0.2, L.p.f(trial.data()),
                b.rowBndDist, &count);
  EXPECT_DOUBLE_EQ(b.barObjTrial, phi);
  for (int r = 0; r < b.barNumRows; r++) EXPECT_DOUBLE_EQ(rows[r], ref[r]) << r;
  // A failing evaluation is no failure of the run: evalOk 0, and the variables well inside
  // their bounds at the iterate keep their bounds from now on.
  trial[0] = 4.5;
  ASSERT_EQ(barrierComputeFC(L.ctx, trial.data(), &b.barObjTrial, rows.data()), 0);
  EXPECT_EQ(L.ctx->ps.evalOk, 0);
  const int32_t *h = L.ctx->tr.honorBndsInternal;
  // x0 and x2 are 5e-5 from a bound at the iterate and stay free to cross it; x1 = 3 and x3 = 2
  // are now held inside. The trial value x0 = 4.5 respects its bound of 5 and is rejected by the
  // callback alone.
  EXPECT_EQ(std::vector<int32_t>(h, h + 4), (std::vector<int32_t>{0, 1, 0, 1}));
  EXPECT_EQ(L.ctx->honorbndsInUse, 1);
}

}  // namespace


namespace {

int hs071Gradients(const int req, const int, const int, const int, const int,
                   const double *const x, const double *const, double *const, double *const,
                   double *const objGrad, double *const jac, double *const, double *const,
                   void *) {
  if (req != VPR_EVALGA) return -1;
  TestProblem p = hs071();
  p.grad(x, objGrad);
  // The values are written straight into the caller's array, so their order must match the
  // declared pattern: variables 0 to 3 of the first constraint, then of the second.
  p.jac(x, jac);
  return 0;
}

TEST(BarrierHessian, FiniteDifferenceProductMatchesTheExactHessian) {
  // HS071 defined through the classic interface, gradients from the user routine; the product
  // from a difference of barrier gradients must equal the analytic Hessian of the Lagrangian
  // with the internal multipliers of the barrier multipliers.
  std::string log;
  VPR_context *ctx = VPR_new_puts(appendText, &log);
  test_transform::AppDef d;
  d.n = 4;
  d.m = 2;
  d.xLo.assign(4, 1.0);
  d.xUp.assign(4, 5.0);
  d.cLo = {25.0, 40.0};
  d.cUp = {1e20, 40.0};
  d.cTypes = {2, 2};
  d.jacVars = {0, 1, 2, 3, 0, 1, 2, 3};
  d.jacCons = {0, 0, 0, 0, 1, 1, 1, 1};
  d.x0 = {1.5, 4.0, 3.5, 1.5};
  test_transform::define(ctx, d);
  ASSERT_EQ(VPR_set_func_callback(ctx, hs071Values), 0);
  ASSERT_EQ(VPR_set_grad_callback(ctx, hs071Gradients), 0);
  test_transform::Plan plan;
  plan.varReason.assign(4, 0);
  plan.conReason.assign(2, 0);
  plan.saved.assign(4, 0.0);
  test_transform::build(ctx, plan);
  TransformData &t = ctx->tr;
  ctx->algorithmInUse = 2;
  ctx->linsolverInUse = LINSOLVER_MA57;
  ctx->opt.hessopt = 4;
  barrierBuildLayout(ctx);
  BarrierData &b = ctx->ps.bar;
  b.objScalePen = 1.0;
  b.barMu = 0.1;
  for (int j = 0; j < 4; j++) b.xBar[j] = d.x0[j];
  for (int j = 4; j < b.numPrimal; j++) b.xBar[j] = 0.5 + 0.1 * j;
  // Multipliers fall by 0.07 per row and turn negative from row 5 on (0.3 - 0.35 = -0.05). Their
  // slack diagonals then sit at the epsilon floor; the slack check still holds because it uses the
  // computed sd.
  for (int r = 0; r < b.barNumRows; r++) b.lambdaBar[r] = 0.3 - 0.07 * r;
  double gmax;
  // Forms the barrier gradient and Jacobian at the iterate first, since the product below works
  // with differences of barrier gradients.
  ASSERT_EQ(barrierComputeGA(ctx, b.xBar, b.gradPhi, &gmax, b.jacBar, b.jacRowNorms), 0);
  std::vector<double> sd(b.numSlacks);
  barrierSlackDiag(ctx, b.xBar, b.lambdaBar, sd.data());
  std::vector<double> v(b.numPrimal), Wv(b.numPrimal);
  for (int j = 0; j < b.numPrimal; j++) v[j] = std::sin(1.0 + j);
  ASSERT_EQ(barrierComputeHv(ctx, 0, 4, b.numSlacks, 0, nullptr, nullptr, nullptr, nullptr,
                             sd.data(), b.xBar, b.lambdaBar, v.data(), Wv.data()),
            0);
  // Internal multipliers: -lambda of the equality row (row 0) and of the lower-measured
  // inequality row (row 1).
  const double lint[] = {-b.lambdaBar[b.conToRow[0] - 1], -b.lambdaBar[b.conToRow[1] - 1]};
  std::vector<double> H(16);
  hs071().hessLag(b.xBar, lint, H.data());
  for (int i = 0; i < 4; i++) {
    double ref = 0;
    for (int j = 0; j < 4; j++) ref += H[i * 4 + j] * v[j];
    // A finite difference cannot reach the 1e-14 used for the stored products, hence the looser
    // tolerance of 1e-5, relative for components larger than 1.
    EXPECT_NEAR(Wv[i], ref, 1e-5 * std::max(1.0, std::fabs(ref))) << i;
  }
  for (int k = 0; k < b.numSlacks; k++) EXPECT_DOUBLE_EQ(Wv[b.numX + k], sd[k] * v[b.numX + k]);
  // The iterate's internal gradient is restored after the perturbed evaluation.
  std::vector<double> g0(4);
  hs071().grad(b.xBar, g0.data());
  for (int j = 0; j < 4; j++) EXPECT_DOUBLE_EQ(t.objGradInternal[j], g0[j]);
  VPR_free(&ctx);
}

}  // namespace

namespace {

// Hessian of the Lagrangian of HS071, upper triangle by rows: f + sum lambda c for EVALH,
// the constraint part alone for EVALH_NO_F.
int hs071Hessian(const int req, const int, const int, const int, const int,
                 const double *const x, const double *const lambda, double *const,
                 double *const, double *const, double *const, double *const hess, double *const,
                 void *) {
  if (req != VPR_EVALH && req != VPR_EVALH_NO_F) return -1;
  std::vector<double> H(16), Hf(16);
  const double zero[] = {0.0, 0.0};
  hs071().hessLag(x, lambda, H.data());
  if (req == VPR_EVALH_NO_F) {
    hs071().hessLag(x, zero, Hf.data());
    for (int k = 0; k < 16; k++) H[k] -= Hf[k];
  }
  // Packs the ten upper-triangle entries row by row, the same order in which the test below
  // declares hessRows and hessCols. Changing one loop without the other would assign values to the
  // wrong positions.
  int e = 0;
  for (int i = 0; i < 4; i++)
    for (int j = i; j < 4; j++) hess[e++] = H[i * 4 + j];
  return 0;
}

TEST(BarrierHessian, ObjectiveFactorScalesOnlyTheObjectivePart) {
  struct Case {
    const char *name;
    int request;
    int feasibilityMode;
    double objFactor;  // expected factor of the objective Hessian
  } cases[] = {{"main mode", EVALH, 0, 0.5}, {"feasibility phase, no f", EVALH_NO_F, 1, 0.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    VPR_context *ctx = VPR_new_puts(appendText, &log);
    test_transform::AppDef d;
    d.n = 4;
    d.m = 2;
    d.xLo.assign(4, 1.0);
    d.xUp.assign(4, 5.0);
    d.cLo = {25.0, 40.0};
    d.cUp = {1e20, 40.0};
    d.cTypes = {2, 2};
    d.jacVars = {0, 1, 2, 3, 0, 1, 2, 3};
    d.jacCons = {0, 0, 0, 0, 1, 1, 1, 1};
    for (int i = 0; i < 4; i++)
      for (int j = i; j < 4; j++) {
        d.hessRows.push_back(i);
        d.hessCols.push_back(j);
      }
    d.x0 = {1.5, 4.0, 3.5, 1.5};
    test_transform::define(ctx, d);
    ASSERT_EQ(VPR_set_hess_callback(ctx, hs071Hessian), 0);
    test_transform::Plan plan;
    plan.varReason.assign(4, 0);
    plan.conReason.assign(2, 0);
    plan.saved.assign(4, 0.0);
    test_transform::build(ctx, plan);
    ctx->algorithmInUse = 1;
    ctx->linsolverInUse = LINSOLVER_MA57;
    ctx->opt.hessopt = 1;
    ctx->opt.hessian_no_f = 1;
    barrierBuildLayout(ctx);
    BarrierData &b = ctx->ps.bar;
    b.penaltyBarrierMode = 1;
    b.objScalePen = 0.5;
    // Set per case: the main mode scales the objective by objScalePen = 0.5, while in the
    // feasibility phase the objective part is absent altogether.
    b.inFeasibilityMode = c.feasibilityMode;
    for (int j = 0; j < 4; j++) b.xBar[j] = d.x0[j];
    for (int j = 4; j < b.numPrimal; j++) b.xBar[j] = 1.0;
    for (int r = 0; r < b.barNumRows; r++) b.lambdaBar[r] = 0.2 + 0.1 * r;
    std::vector<double> sd(b.numSlacks);
    ASSERT_EQ(barrierComputeH(ctx, c.request, b.xBar, b.lambdaBar, sd.data()), 0);
    const double lint[] = {-b.lambdaBar[b.conToRow[0] - 1], -b.lambdaBar[b.conToRow[1] - 1]};
    const double zero[] = {0.0, 0.0};
    std::vector<double> H(16), Hf(16);
    hs071().hessLag(b.xBar, lint, H.data());
    hs071().hessLag(b.xBar, zero, Hf.data());
    const TransformData &t = ctx->tr;
    ASSERT_EQ(t.nnzHInternal, 10);
    for (long long k = 0; k < t.nnzHInternal; k++) {
      const int i = t.hessIndexRowsInternal[k], j = t.hessIndexColsInternal[k];
      // Takes the unwanted share of the objective out of the full Hessian: a factor of 0.5 leaves
      // half of Hf, a factor of 0 removes it completely. The constraint part is the same in both
      // cases.
      const double ref = H[i * 4 + j] - (1.0 - c.objFactor) * Hf[i * 4 + j];
      EXPECT_NEAR(t.hessInternal[k], ref, 1e-12 * std::max(1.0, std::fabs(ref))) << i << "," << j;
    }
    for (int k = 0; k < b.numSlacks; k++) EXPECT_EQ(sd[k], b.lambdaBar[1 + k]);  // slack 1 times the multiplier of its row
    VPR_free(&ctx);
  }
}

}  // namespace


namespace {

TEST(BarrierHessian, LimitedMemoryProductIsTheBfgsMatrixOfTheStoredPairs) {
  // Three updates with lmsize 2 (the ring buffer wraps); the product over the problem variables
  // must equal the BFGS recursion from sigma I over the two stored pairs in age order.
  Loaded L(hs071());
  VPR_context *ctx = L.ctx;
  const int n = 4, lmsize = 2;
  ctx->opt.hessopt = 6;
  ctx->opt.lmsize = lmsize;
  barrierBuildLayout(ctx);
  BarrierData &b = L.bar();
  TransformData &t = ctx->tr;
  // Allocates the quasi-Newton arrays that formQN fills; quasiNewtonFreeWork at the end of the
  // test is its counterpart.
  quasiNewtonAllocWork(ctx, n, t.nnzJInternal, 6, lmsize);
  QuasiNewtonData &q = ctx->qn;
  for (int i = 0; i < n + 2; i++) t.lambdaInternal[i] = 0.0;  // the gradient change is y itself
  std::vector<double> w1(n), w2(n), w3(n), B(10);
  const double steps[3][4] = {{1, 0.5, -0.2, 0.1}, {0.3, -1, 0.4, 0.2}, {-0.5, 0.2, 1, -0.3}};
  const double grads[3][4] = {{2, 1.2, -0.1, 0.4}, {0.5, -1.5, 0.9, 0.6}, {-0.8, 0.1, 2.2, -0.4}};
  // Pass 0 initialises, and passes 1 to 3 each supply one pair. With the previous gradient held at
  // zero, the gradient change y is simply the matching row of grads. The products s^T y are 2.66,
  // 2.13 and 2.74, all positive as a BFGS update needs.
  for (int it = 0; it <= 3; it++) {
    for (int i = 0; i < n; i++) {
      q.objGradPrev[i] = 0.0;
      t.objGradInternal[i] = it > 0 ? grads[it - 1][i] : 0.0;
    }
    const double *s = it > 0 ? steps[it - 1] : steps[0];
    formQN(ctx, n, q.lagGradNew, q.lagGradPrev, s, B.data(), it, w1.data(), w2.data(), w3.data(),
           lmsize, q.lbfgsS, q.lbfgsY, q.lbfgsM, q.lbfgsRows, q.lbfgsMDim, 6, &q.lbfgsSigma,
           &q.lbfgsUpdates);
  }
  ASSERT_EQ(q.lbfgsStored, 2);
  // The explicit matrix.
  std::vector<double> Bx(n * n, 0.0);
  for (int i = 0; i < n; i++) Bx[i * (n + 1)] = q.lbfgsSigma;
  for (int j = 0; j < q.lbfgsStored; j++) {
    // lbfgsOldest counts from 1 and the columns wrap around. If the oldest pair is in column 2,
    // the columns are visited as 1, then 0, counted from zero. The order matters because BFGS
    // updates do not commute.
    const int c = (q.lbfgsOldest - 1 + j) % lmsize;
    std::vector<double> s(n), y(n), Bs(n, 0.0);
    for (int i = 0; i < n; i++) s[i] = q.lbfgsS[i * lmsize + c], y[i] = q.lbfgsY[i * lmsize + c];
    double sBs = 0, sy = 0;
    for (int a = 0; a < n; a++) {
      for (int k = 0; k < n; k++) Bs[a] += Bx[a * n + k] * s[k];
    }
    for (int a = 0; a < n; a++) sBs += s[a] * Bs[a], sy += s[a] * y[a];
    // Rank-two BFGS update: it removes the old curvature along s and inserts that of y. Bs and
    // both scalars are finished before this loop, since it overwrites Bx.
    for (int a = 0; a < n; a++)
      for (int k = 0; k < n; k++) Bx[a * n + k] += -Bs[a] * Bs[k] / sBs + y[a] * y[k] / sy;
  }
  std::vector<double> x(b.numPrimal, 2.0), lam(b.barNumRows, 0.4), sd(b.numSlacks);
  barrierSlackDiag(ctx, x.data(), lam.data(), sd.data());
  std::vector<double> v(b.numPrimal), Wv(b.numPrimal);
  for (int j = 0; j < b.numPrimal; j++) v[j] = std::cos(0.5 + j);
  ASSERT_EQ(barrierComputeHv(ctx, 0, n, b.numSlacks, 0, nullptr, nullptr, nullptr, nullptr,
                             sd.data(), x.data(), lam.data(), v.data(), Wv.data()),
            0);
  for (int a = 0; a < n; a++) {
    double ref = 0;
    for (int k = 0; k < n; k++) ref += Bx[a * n + k] * v[k];
    EXPECT_NEAR(Wv[a], ref, 1e-12 * std::max(1.0, std::fabs(ref))) << a;
  }
  // Each slack diagonal is slack 2.0 times multiplier 0.4, giving 0.8; the quasi-Newton matrix
  // covers the four problem variables only.
  for (int k = 0; k < b.numSlacks; k++) EXPECT_DOUBLE_EQ(Wv[b.numX + k], 0.8 * v[b.numX + k]);
  quasiNewtonFreeWork(ctx);
}

}  // namespace
