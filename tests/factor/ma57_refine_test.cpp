// MA57 iterative refinement with hand-built factors. The factors stand for a matrix M and the
// triplets for A; choosing A = M, A near M, A = 0.6 M or A = 3 M makes the refinement exact,
// convergent, slowly convergent or divergent, and every outcome is checked against dense
// computations of the same iteration.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "factor/ma57.h"
#include "factor/ma57_solve_fixture.h"
#include "vorpex.h"

namespace {

// Owns the context for one test. The destructor also runs when an ASSERT leaves the test early.
struct Ctx {
  VPR_context *ctx = VPR_new();
  ~Ctx() { VPR_free(&ctx); }
};

struct Triplets {
  std::vector<double> a;
  std::vector<int> irn, jcn;
  hslint ne() const { return static_cast<hslint>(a.size()); }
};

// Lower triangle of a dense symmetric matrix times factor (the diagonal split into two
// entries that add up, so that repeated entries are exercised too).
Triplets fromDense(const std::vector<double> &d, int n, double factor) {
  Triplets t;
  for (int j = 0; j < n; j++)
    for (int i = j; i < n; i++) {
      const double v = d[i + static_cast<size_t>(n) * j] * factor;
      if (v == 0.0) continue;
      // A diagonal value of 8 becomes the entries 2 and 6 at the same position. The first is
      // pushed with its indices here, while the second gets its indices from the shared pushes
      // below.
      if (i == j) {
        t.a.push_back(0.25 * v);
        t.irn.push_back(i + 1);
        t.jcn.push_back(j + 1);
        t.a.push_back(0.75 * v);
      } else {
        t.a.push_back(v);
      }
      t.irn.push_back(i + 1);
      t.jcn.push_back(j + 1);
    }
  return t;
}

// Carries the settings into refine and the results back. RINFO starts at -99, a value the tests
// use to tell that the routine left an element unwritten.
struct RefineRun {
  hslint job = 0, icntl9 = 10, icntl10 = 0;
  double cntl3 = 0.5;
  std::vector<double> x, resid;
  hslint info[40] = {0};
  double rinfo[20];
  RefineRun() {
    for (double &r : rinfo) r = -99.0;
  }
};

// Takes b by value, so the caller's right-hand side survives the call. Resizing x keeps what the
// caller stored there, which matters for a JOB that starts from a given X.
void refine(VPR_context *ctx, ma57_fx::Factors &f, Triplets &t, std::vector<double> b, RefineRun &r) {
  hslint n = f.n, ne = t.ne();
  r.x.resize(n);
  r.resid.resize(n);
  // Both work areas start at -1 rather than zero, so a result that relied on cleared workspace
  // would show up as a wrong answer.
  std::vector<double> work(5 * n, -1.0);
  std::vector<hslint> iwork(2 * n + f.nblk + 1, -1);
  hslint icntl[20];
  double cntl[5];
  vpr_ma57id_(cntl, icntl);
  // The arrays are numbered from 1 in the interface, so icntl[8] is ICNTL(9). The defaults must be
  // loaded first, or they would overwrite these settings.
  icntl[8] = r.icntl9;
  icntl[9] = r.icntl10;
  icntl[14] = 0;
  cntl[2] = r.cntl3;
  vpr_ma57dd_(&r.job, &n, &ne, t.a.data(), t.irn.data(), t.jcn.data(), f.fact.data(), &f.lfact, f.ifact.data(),
              &f.lifact, b.data(), r.x.data(), r.resid.data(), work.data(), iwork.data(), icntl, cntl, r.info, r.rinfo,
              ctx);
}

std::vector<double> matVec(const std::vector<double> &a, int n, const std::vector<double> &x, double factor = 1.0) {
  std::vector<double> y(n, 0.0);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) y[i] += factor * a[i + static_cast<size_t>(n) * j] * x[j];
  return y;
}

std::vector<double> residualOf(const std::vector<double> &a, int n, const std::vector<double> &b,
                               const std::vector<double> &x, double factor) {
  std::vector<double> ax = matVec(a, n, x, factor), r(n);
  for (int i = 0; i < n; i++) r[i] = b[i] - ax[i];
  return r;
}

// Largest difference relative to the largest |y|, with the divisor never below 1. A difference of
// 0.002 gives 0.0005 when max |y| is 4, but stays 0.002 when max |y| is 0.1.
double maxDiff(const std::vector<double> &x, const std::vector<double> &y) {
  double m = 0.0, s = 1.0;
  for (size_t i = 0; i < x.size(); i++) {
    m = std::max(m, std::fabs(x[i] - y[i]));
    s = std::max(s, std::fabs(y[i]));
  }
  return m / s;
}

std::vector<double> rhs(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> b(n);
  for (double &v : b) v = u(rng);
  return b;
}

ma57_fx::Factors someFactors(int n, unsigned seed) {
  ma57_fx::Options o;
  o.n = n;
  o.maxBlock = 7;
  return ma57_fx::build(o, seed);
}

TEST(Ma57Refine, ArgumentErrors) {
  Ctx c;
  ma57_fx::Factors f = someFactors(5, 1);
  Triplets t = fromDense(f.dense(), 5, 1.0);
  struct Case {
    const char *name;
    hslint job, icntl9, info1, info2;
  };
  // A bad JOB is echoed in INFO(2). JOB 3 appears twice because its validity depends on ICNTL(9):
  // rejected with 2, accepted with 1.
  const Case cases[] = {{"ICNTL(9) = 0", 0, 0, -13, 0},   {"JOB = 5", 5, 10, -12, 5},
                        {"JOB = -1", -1, 10, -12, -1},    {"JOB 1 refining", 1, 2, -12, 1},
                        {"JOB 3 refining", 3, 2, -12, 3}, {"JOB 3 one correction", 3, 1, 0, 0}};
  for (const Case &k : cases) {
    RefineRun r;
    r.job = k.job;
    r.icntl9 = k.icntl9;
    refine(c.ctx, f, t, rhs(5, 2), r);
    EXPECT_EQ(r.info[0], k.info1) << k.name;
    if (k.info1 != 0) {
      EXPECT_EQ(r.info[1], k.info2) << k.name;
    }
  }
  hslint n = 0, ne = t.ne(), job = 0, icntl[20], info[40];
  double cntl[5];
  vpr_ma57id_(cntl, icntl);
  // With null arrays the call can only succeed in reporting -1 if N is checked before any array is
  // touched; only icntl, cntl and info are real here.
  vpr_ma57dd_(&job, &n, &ne, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, nullptr, nullptr, icntl, cntl, info, nullptr, c.ctx);
  EXPECT_EQ(info[0], -1);
  // N is made valid again so that the check on NE is the one that fires; its bad value comes back
  // in INFO(2).
  n = 5;
  ne = -1;
  vpr_ma57dd_(&job, &n, &ne, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, nullptr, nullptr, icntl, cntl, info, nullptr, c.ctx);
  EXPECT_EQ(info[0], -2);
  EXPECT_EQ(info[1], -1);
}

TEST(Ma57Refine, NoEntriesGiveZeroSolution) {
  Ctx c;
  ma57_fx::Factors f = someFactors(4, 3);
  Triplets empty;
  for (hslint job : {0, 3}) {
    RefineRun r;
    r.job = job;
    r.icntl9 = 1;
    r.x.assign(4, 5.0);
    hslint n = 4, ne = 0;
    std::vector<double> b = rhs(4, 1), resid(4, 7.0), work(20);
    std::vector<hslint> iwork(20);
    hslint icntl[20];
    double cntl[5];
    vpr_ma57id_(cntl, icntl);
    icntl[8] = 1;
    // Preset to a nonzero count, like the 5.0 in x and the 7.0 in resid, so that the zeros
    // expected below must have been written by the call.
    r.info[29] = 9;
    vpr_ma57dd_(&job, &n, &ne, nullptr, nullptr, nullptr, f.fact.data(), &f.lfact, f.ifact.data(), &f.lifact,
                b.data(), r.x.data(), resid.data(), work.data(), iwork.data(), icntl, cntl, r.info, r.rinfo, c.ctx);
    EXPECT_EQ(r.info[0], 0);
    EXPECT_EQ(r.x, std::vector<double>(4, 0.0));
    // JOB 3 takes the residual as input and leaves it alone here, while JOB 0 produces it, and
    // with x = 0 it is cleared.
    EXPECT_EQ(resid, std::vector<double>(4, job == 3 ? 7.0 : 0.0));
    EXPECT_EQ(r.info[29], 0);
    for (int k = 5; k <= 12; k++) EXPECT_EQ(r.rinfo[k], 0.0);
  }
}

// One correction (ICNTL(9) = 1) for every JOB, factors of M, entries of A = M + E: the same
// steps computed densely.
TEST(Ma57Refine, SingleCorrectionJobsFollowTheDenseIteration) {
  Ctx c;
  const int n = 30;
  ma57_fx::Factors f = someFactors(n, 7);
  std::vector<double> m = f.dense(), a = m;
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-1e-3, 1e-3);
  for (int j = 0; j < n; j++)
    for (int i = j; i < n; i++) {
      // Zeros stay zero, so A keeps the pattern of M. The mirrored assignment below keeps A
      // symmetric, which the dense residuals need because they read both triangles.
      if (a[i + n * j] == 0.0) continue;
      a[i + n * j] += u(rng);
      a[j + n * i] = a[i + n * j];
    }
  Triplets t = fromDense(a, n, 1.0);
  const std::vector<double> b = rhs(n, 9);
  auto minv = [&](const std::vector<double> &v) { return f.reference(1, v); };
  const std::vector<double> x0 = minv(b);
  for (hslint job : {0, 1, 2, 3, 4}) {
    RefineRun r;
    r.job = job;
    r.icntl9 = 1;
    std::vector<double> xin = rhs(n, 12), rin = rhs(n, 13);
    std::vector<double> expX, expR;
    // JOB 0 only solves with the factors and returns the residual of that solution; no correction
    // is added.
    if (job == 0) {
      expX = x0;
      expR = residualOf(a, n, b, x0, 1.0);
    } else {
      // JOB 1 ignores the incoming X and starts from its own solve; JOB 2, 3 and 4 start from the
      // caller's X. JOB 3 and 4 also trust the caller's residual, which is random here and
      // unrelated to X, so recomputing it would give a different answer.
      const std::vector<double> xs = (job == 1) ? x0 : xin;
      const std::vector<double> rs = (job >= 3) ? rin : residualOf(a, n, b, xs, 1.0);
      const std::vector<double> d = minv(rs);
      expX = xs;
      for (int i = 0; i < n; i++) expX[i] += d[i];
      // Only JOB 4 recomputes the residual for the corrected X. JOB 1, 2 and 3 leave the
      // correction itself in RESID.
      expR = job == 4 ? residualOf(a, n, b, expX, 1.0) : d;
    }
    r.x = xin;
    r.resid = rin;
    hslint nn = n, ne = t.ne(), icntl[20];
    double cntl[5];
    vpr_ma57id_(cntl, icntl);
    icntl[8] = 1;
    icntl[14] = 0;
    std::vector<double> work(5 * n), bb = b;
    std::vector<hslint> iwork(3 * n);
    vpr_ma57dd_(&job, &nn, &ne, t.a.data(), t.irn.data(), t.jcn.data(), f.fact.data(), &f.lfact, f.ifact.data(),
                &f.lifact, bb.data(), r.x.data(), r.resid.data(), work.data(), iwork.data(), icntl, cntl, r.info,
                r.rinfo, c.ctx);
    EXPECT_EQ(r.info[0], 0) << "job " << job;
    EXPECT_LT(maxDiff(r.x, expX), 1e-12) << "job " << job;
    EXPECT_LT(maxDiff(r.resid, expR), 1e-10) << "job " << job;
    EXPECT_EQ(r.rinfo[5], -99.0) << "no statistics with ICNTL(9) = 1";
  }
}

// Factors of M, entries of A = M + E: the refinement reaches A x = b to working precision, and
// the statistics agree with their definitions computed from the returned X.
TEST(Ma57Refine, ConvergesToTheEntriesSolutionAndReportsItsErrors) {
  Ctx c;
  const int n = 40;
  for (hslint job : {0, 2}) {
    ma57_fx::Factors f = someFactors(n, 17);
    std::vector<double> a = f.dense();
    // Relative changes of 0, 1e-8 and 2e-8 on the diagonal alone keep A symmetric and so close to
    // M that few corrections are needed.
    for (int i = 0; i < n; i++) a[i + n * i] *= 1.0 + 1e-8 * (i % 3);
    Triplets t = fromDense(a, n, 1.0);
    const std::vector<double> b = rhs(n, 3);
    RefineRun r;
    r.job = job;
    // For JOB 2 this is the starting point: with X = 0 the first residual is b, so its first
    // correction amounts to the plain solve that JOB 0 begins with.
    r.x.assign(n, 0.0);
    refine(c.ctx, f, t, b, r);
    EXPECT_EQ(r.info[0], 0);
    EXPECT_GE(r.info[29], 1);
    EXPECT_LE(r.info[29], 10);
    std::vector<double> res = residualOf(a, n, b, r.x, 1.0);
    double rowMax = 0.0, xMax = 0.0, omega = 0.0;
    for (int i = 0; i < n; i++) {
      double row = 0.0, absAx = 0.0;
      for (int j = 0; j < n; j++) {
        row += std::fabs(a[i + n * j]);
        absAx += std::fabs(a[i + n * j] * r.x[j]);
      }
      rowMax = std::max(rowMax, row);
      xMax = std::max(xMax, std::fabs(r.x[i]));
      // Componentwise backward error: each residual is measured against the size of the terms that
      // formed it, and the worst row counts. A residual of 1e-16 with |b| = 0.5 and |A||x| = 0.5
      // gives 1e-16.
      omega = std::max(omega, std::fabs(res[i]) / (std::fabs(b[i]) + absAx));
    }
    EXPECT_LT(omega, 1e-14);
    EXPECT_LT(r.rinfo[5] + r.rinfo[6], 1e-14);
    EXPECT_NEAR(r.rinfo[7], rowMax, 1e-12 * rowMax);
    EXPECT_NEAR(r.rinfo[8], xMax, 1e-10 * xMax);  // of the last X tried, which a final restore may drop
    EXPECT_LT(r.rinfo[9], 1e-14);
  }
}

// A = 0.6 M: the error shrinks by 0.4 per correction, below CNTL(3) = 0.5 but never enough to
// converge within ICNTL(9) = 3: -8 after three corrections, no estimates.
TEST(Ma57Refine, SlowConvergenceEndsWithMinusEightAndNoEstimates) {
  Ctx c;
  const int n = 12;
  ma57_fx::Factors f = someFactors(n, 5);
  Triplets t = fromDense(f.dense(), n, 0.6);
  RefineRun r;
  // With x* the solution of A x = b, the first solve gives 0.6 x*, and the three corrections reach
  // 0.84, 0.936 and 0.9744 x*.
  r.icntl9 = 3;
  // Estimates are requested on purpose, so the -99 values checked below show that the failure
  // suppressed them.
  r.icntl10 = 1;
  refine(c.ctx, f, t, rhs(n, 8), r);
  EXPECT_EQ(r.info[0], -8);
  // The count ends one above the limit of 3 when the iteration runs out.
  EXPECT_EQ(r.info[29], 4);
  EXPECT_GT(r.rinfo[5] + r.rinfo[6], 0.0);
  EXPECT_EQ(r.rinfo[10], -99.0);
  EXPECT_EQ(r.rinfo[12], -99.0);
}

// A = 3 M: the first correction doubles the error; X and the backward errors of the solve
// before it are kept.
TEST(Ma57Refine, DivergingCorrectionRestoresThePreviousSolution) {
  Ctx c;
  const int n = 10;
  ma57_fx::Factors f = someFactors(n, 6);
  std::vector<double> m = f.dense();
  Triplets t = fromDense(m, n, 3.0);
  const std::vector<double> b = rhs(n, 4);
  RefineRun r;
  // The first solve x0 leaves the residual b - 3b = -2b, so the correction is -2 x0 and the next
  // iterate is -x0. Its residual is 4b with unchanged denominators, so the backward error doubles
  // and x0 has to be put back.
  refine(c.ctx, f, t, b, r);
  const std::vector<double> x0 = f.reference(1, b);
  EXPECT_EQ(r.info[0], 0);
  // The rejected correction is still counted.
  EXPECT_EQ(r.info[29], 1);
  EXPECT_LT(maxDiff(r.x, x0), 1e-13);
  // Backward error of x0 for A = 3M.
  std::vector<double> res = residualOf(m, n, b, x0, 3.0);
  double omega = 0.0;
  for (int i = 0; i < n; i++) {
    double absAx = 0.0;
    for (int j = 0; j < n; j++) absAx += std::fabs(3.0 * m[i + n * j] * x0[j]);
    omega = std::max(omega, std::fabs(res[i]) / (std::fabs(b[i]) + absAx));
  }
  EXPECT_NEAR(r.rinfo[5] + r.rinfo[6], omega, 1e-12);
}

TEST(Ma57Refine, ExactSolutionStopsBeforeAnyCorrectionAndBadEntriesAreIgnored) {
  Ctx c;
  // diag(2, 4, 8) as three 1x1 blocks; b = A (1, 1, 1) is solved exactly.
  ma57_fx::Factors f;
  f.n = 3;
  // The factors store reciprocals of the pivots. Powers of two make 2 * 0.5, 4 * 0.25 and 8 *
  // 0.125 exact, which is why the checks below can demand equality and zero backward error.
  f.fact = {0.5, 0.25, 0.125};
  f.ifact = {4, 3, 3, 1, 1, 1, 1, 1, 2, 1, 1, 3};
  f.lfact = 3;
  f.lifact = 12;
  f.nblk = 3;
  Triplets t;
  t.a = {2.0, 4.0, 8.0};
  t.irn = {1, 2, 3};
  t.jcn = {1, 2, 3};
  RefineRun r;
  refine(c.ctx, f, t, {2.0, 4.0, 8.0}, r);
  EXPECT_EQ(r.info[0], 0);
  EXPECT_EQ(r.info[29], 0);
  EXPECT_EQ(r.x, (std::vector<double>{1.0, 1.0, 1.0}));
  EXPECT_EQ(r.rinfo[5] + r.rinfo[6], 0.0);

  // Entries with an index 0 or N + 1 change nothing.
  ma57_fx::Factors g = someFactors(15, 2);
  Triplets clean = fromDense(g.dense(), 15, 1.0);
  Triplets dirty = clean;
  // With N = 15 the three additions are (0,1), (16,2) and (3,16): a row too small, a row too large
  // and a column too large. They sit among valid entries, so skipping one must not disturb those
  // after it.
  dirty.a.insert(dirty.a.begin() + 3, {5.0, 7.0, 9.0});
  dirty.irn.insert(dirty.irn.begin() + 3, {0, 16, 3});
  dirty.jcn.insert(dirty.jcn.begin() + 3, {1, 2, 16});
  const std::vector<double> b = rhs(15, 1);
  RefineRun r1, r2;
  r1.icntl10 = r2.icntl10 = 1;
  refine(c.ctx, g, clean, b, r1);
  refine(c.ctx, g, dirty, b, r2);
  // Exact equality is fair because the valid entries keep their order, so the same sums are
  // rounded in the same way.
  EXPECT_EQ(r1.x, r2.x);
  for (int k = 5; k <= 12; k++) EXPECT_EQ(r1.rinfo[k], r2.rinfo[k]) << "RINFO(" << k + 1 << ")";
}

// Condition estimates against the exact 1-norms of diag(w) A^-1 (computed densely): an estimate
// never exceeds the norm and is close to it; N = 1 is exact.
TEST(Ma57Refine, ConditionEstimatesBoundedByTheExactNorms) {
  Ctx c;
  for (unsigned seed = 1; seed <= 6; seed++) {
    const int n = 4 + static_cast<int>(seed);
    ma57_fx::Factors f = someFactors(n, seed + 40);
    std::vector<double> a = f.dense();
    Triplets t = fromDense(a, n, 1.0);
    std::vector<double> b = rhs(n, seed);
    if (seed % 2 == 0) b[0] = 0.0;
    RefineRun r;
    r.icntl10 = 1;
    refine(c.ctx, f, t, b, r);
    ASSERT_EQ(r.info[0], 0);
    // Inverse by columns.
    std::vector<double> inv(n * n);
    // Solving for each unit vector gives one column of the inverse; this works because A equals M
    // in this test.
    for (int j = 0; j < n; j++) {
      std::vector<double> e(n, 0.0);
      e[j] = 1.0;
      std::vector<double> col = f.reference(1, e);
      for (int i = 0; i < n; i++) inv[i + n * j] = col[i];
    }
    double xnorm = 0.0;
    for (double v : r.x) xnorm = std::max(xnorm, std::fabs(v));
    const double eps = 2.220446049250313e-16;
    std::vector<double> w1(n, 0.0), w2(n, 0.0), absA(n, 0.0);
    bool any1 = false, any2 = false;
    for (int i = 0; i < n; i++) {
      double ax = 0.0;
      for (int j = 0; j < n; j++) {
        ax += std::fabs(a[i + n * j] * r.x[j]);
        absA[i] += std::fabs(a[i + n * j]);
      }
      // Threshold below which a row's denominator counts as too small to divide by. With n = 5,
      // |b| = 1 and xnorm * absA = 4 it is 25 * 1000 * eps, about 5.6e-12.
      const double tau = (std::fabs(b[i]) + xnorm * absA[i]) * n * 1000.0 * eps;
      // Each row gets a weight in exactly one of the two classes and keeps zero in the other, so
      // it drops out of the other class's norm.
      if (std::fabs(b[i]) + ax > tau) {
        w1[i] = ax + std::fabs(b[i]);
        any1 = true;
      } else {
        w2[i] = xnorm * absA[i] + ax;
        any2 = true;
      }
    }
    // Largest column sum of |diag(w) A^-1|, divided by the largest |x| to make it relative to the
    // solution.
    auto norm1 = [&](const std::vector<double> &w) {
      double best = 0.0;
      for (int j = 0; j < n; j++) {
        double s = 0.0;
        for (int i = 0; i < n; i++) s += std::fabs(w[i] * inv[i + n * j]);
        best = std::max(best, s);
      }
      return best / xnorm;
    };
    // A class without rows has condition number 0, so its term vanishes from the error bound.
    const double c1 = any1 ? norm1(w1) : 0.0, c2 = any2 ? norm1(w2) : 0.0;
    EXPECT_LE(r.rinfo[10], c1 * (1.0 + 1e-10)) << "seed " << seed;
    // The estimate may fall short of the true norm but not by much; the upper check allows only
    // for rounding.
    EXPECT_GE(r.rinfo[10], 0.3 * c1) << "seed " << seed;
    EXPECT_LE(r.rinfo[11], c2 * (1.0 + 1e-10)) << "seed " << seed;
    // The error bound combines each class's backward error with that class's own condition
    // estimate.
    EXPECT_NEAR(r.rinfo[12], r.rinfo[5] * r.rinfo[10] + r.rinfo[6] * r.rinfo[11], 1e-15);
  }
  // N = 1: A = 4, b = 2, x = 0.5, weight |A||x| + |b| = 4, ||4 / 4||_1 / 0.5 = 2.
  ma57_fx::Factors f;
  f.n = 1;
  f.fact = {0.25};
  f.ifact = {2, 1, 1, 1, 1, 1};
  f.lfact = 1;
  f.lifact = 6;
  f.nblk = 1;
  Triplets t;
  t.a = {4.0};
  t.irn = {1};
  t.jcn = {1};
  RefineRun r;
  r.icntl10 = 1;
  refine(c.ctx, f, t, {2.0}, r);
  EXPECT_EQ(r.info[0], 0);
  EXPECT_EQ(r.x[0], 0.5);
  EXPECT_DOUBLE_EQ(r.rinfo[10], 2.0);
  // The single row has denominator 4, far above its threshold of roughly 1e-12, so the second
  // class is empty.
  EXPECT_EQ(r.rinfo[11], 0.0);
}

}  // namespace
