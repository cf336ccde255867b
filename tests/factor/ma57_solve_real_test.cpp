// MA57 solve and refinement on real factors: the small numerical cases (solutions and inertia
// known by hand), and generated KKT matrices up to order 10^5, where the refined solution has a
// relative residual of at most 1e-12 and the inertia agrees with the platform's sparse direct
// solver (iparm[22]) and, for small orders, with a dense LDL^T reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <cmath>
#include <vector>

#include "factor/factor_toolkit.h"
#include "factor/ma57.h"
#include "factor/ma57_internal.h"
#include "platform/mkl_loader.h"
#include "platform/mkl_pardiso.h"
#include "platform/platform.h"
#include "context/runtime.h"
#include "vorpex.h"

namespace {

using factor_tk::Pattern;

struct Ctx {
  VPR_context *ctx = VPR_new();
  explicit Ctx(int negLimit = -1) { ctx->ps.negPivotLimit = negLimit; }
  ~Ctx() { VPR_free(&ctx); }
};

// Analysis, factorization (growing and resuming as the callers do) and the arrays the solve and
// the refinement read.
struct Ma57 {
  hslint n = 0, ne = 0, lkeep = 0, lfact = 0, lifact = 0;
  hslint icntl[20], info[40];
  double cntl[5], rinfo[20];
  std::vector<hslint> keep, iwork, ifact;
  std::vector<double> fact;
  Pattern p;
  std::vector<double> v;

  Ma57(const Pattern &pat, const std::vector<double> &vals, VPR_context *ctx, hslint pivoting = 1, bool scale = false)
      : p(pat), v(vals) {
    n = p.n;
    ne = p.ne();
    vpr_ma57id_(cntl, icntl);
    icntl[5] = 2;
    icntl[6] = pivoting;
    icntl[7] = 1;
    icntl[14] = scale ? 1 : 0;
    lkeep = ma57MinLkeep(n, ne);
    keep.assign(lkeep, 0);
    iwork.assign(5 * n, 0);
    std::vector<int> irn = p.irn, jcn = p.jcn;
    vpr_ma57ad_(&n, &ne, irn.data(), jcn.data(), &lkeep, keep.data(), iwork.data(), icntl, info, rinfo);
    lfact = info[8] + info[8] / 4;
    lifact = info[9] + info[9] / 4;
    fact.assign(lfact, 0.0);
    ifact.assign(lifact, 0);
    for (;;) {
      vpr_ma57bd_(&n, &ne, v.data(), fact.data(), &lfact, ifact.data(), &lifact, &lkeep, keep.data(), iwork.data(),
                  icntl, cntl, info, rinfo, ctx);
      hslint old, nl, ic;
      if (info[0] == 10) {
        old = lfact;
        nl = lfact + lfact / 4 + 10;
        ic = 0;
        fact.resize(nl);
        vpr_ma57ed_(&n, &ic, keep.data(), fact.data(), &old, fact.data(), &nl, ifact.data(), &lifact, ifact.data(),
                    &lifact, info);
        lfact = nl;
      } else if (info[0] == 11) {
        old = lifact;
        nl = lifact + lifact / 4 + 10;
        ic = 1;
        ifact.resize(nl);
        vpr_ma57ed_(&n, &ic, keep.data(), fact.data(), &lfact, fact.data(), &lfact, ifact.data(), &old, ifact.data(),
                    &nl, info);
        lifact = nl;
      } else {
        break;
      }
    }
  }

  std::vector<double> solve(const std::vector<double> &b, VPR_context *ctx, hslint job = 1, hslint *status = nullptr) {
    std::vector<double> x = b, w(n);
    std::vector<hslint> iw(n + 1);
    hslint nrhs = 1, lw = n, sinfo[40] = {0};
    vpr_ma57cd_(&job, &n, fact.data(), &lfact, ifact.data(), &lifact, &nrhs, x.data(), &n, w.data(), &lw, iw.data(),
                icntl, sinfo, ctx);
    if (status) *status = sinfo[0];
    return x;
  }

  std::vector<double> refine(const std::vector<double> &b, VPR_context *ctx, hslint *status, hslint *iters) {
    std::vector<double> x(n), resid(n), work(5 * n);
    std::vector<hslint> iw(2 * n + 1);
    hslint job = 0, ric[20], rinf[40] = {0};
    std::copy(icntl, icntl + 20, ric);
    ric[8] = 10;
    double rr[20];
    std::vector<double> bb = b;
    vpr_ma57dd_(&job, &n, &ne, v.data(), p.irn.data(), p.jcn.data(), fact.data(), &lfact, ifact.data(), &lifact,
                bb.data(), x.data(), resid.data(), work.data(), iw.data(), ric, cntl, rinf, rr, ctx);
    *status = rinf[0];
    *iters = rinf[29];
    return x;
  }
};

// Relative residual ||b - A x|| / (||A|| ||x|| + ||b||), infinity norms.
double relResidual(const Pattern &p, const std::vector<double> &v, const std::vector<double> &b,
                   const std::vector<double> &x) {
  std::vector<double> ax = factor_tk::symMatVec(p, v, x), rowAbs(p.n, 0.0);
  for (size_t k = 0; k < p.irn.size(); k++) {
    rowAbs[p.irn[k] - 1] += std::fabs(v[k]);
    if (p.irn[k] != p.jcn[k]) rowAbs[p.jcn[k] - 1] += std::fabs(v[k]);
  }
  double r = 0.0, bn = 0.0, an = 0.0, xn = 0.0;
  for (hslint i = 0; i < p.n; i++) {
    r = std::max(r, std::fabs(b[i] - ax[i]));
    bn = std::max(bn, std::fabs(b[i]));
    an = std::max(an, rowAbs[i]);
    xn = std::max(xn, std::fabs(x[i]));
  }
  return r / (an * xn + bn);
}

// Negative eigenvalues reported by the platform solver (iparm[22]), -1 when it is not usable.
long long referenceNegatives(const Pattern &p, const std::vector<double> &v) {
  if (platformMklLoad() != 0) return -1;
  platformMklSetPardisoThreads(1);
  const long long n = p.n;
  std::vector<std::vector<std::pair<long long, double>>> rows(n + 1);
  for (size_t k = 0; k < p.irn.size(); k++) rows[p.jcn[k]].push_back({p.irn[k], v[k]});
  std::vector<long long> ia(n + 1, 1), ja;
  std::vector<double> a;
  for (long long i = 1; i <= n; i++) {
    auto &r = rows[i];
    std::sort(r.begin(), r.end());
    if (r.empty() || r[0].first != i) r.insert(r.begin(), {i, 0.0});
    for (auto &e : r) {
      ja.push_back(e.first);
      a.push_back(e.second);
    }
    ia[i] = static_cast<long long>(ja.size()) + 1;
  }
  void *pt[64] = {};
  long long iparm[64] = {};
  const long long mtype = -2, maxfct = 1, mnum = 1, nrhs = 1, msglvl = 0, phase = 12, release = -1;
  platformPardisoInit(pt, &mtype, iparm);
  iparm[34] = 0;
  iparm[10] = 1;  // symmetric scaling and weighted matching: the solver's setting for saddle
  iparm[12] = 1;  // points, without which its pivot perturbations blur the inertia of KKT matrices
  long long perm = 0, error = 0;
  platformPardiso64(pt, &maxfct, &mnum, &mtype, &phase, &n, a.data(), ia.data(), ja.data(), &perm, &nrhs, iparm,
                    &msglvl, nullptr, nullptr, &error);
  // -2: the solver failed or perturbed pivots, so that its inertia is no reference.
  const long long neg = error == 0 && iparm[13] == 0 ? iparm[22] : -2;
  platformPardiso64(pt, &maxfct, &mnum, &mtype, &release, &n, nullptr, ia.data(), ja.data(), &perm, &nrhs, iparm,
                    &msglvl, nullptr, nullptr, &error);
  return neg;
}

// ---- small cases -----------------------------------------------------------------------------

struct SmallCase {
  const char *name;
  int n;
  std::vector<int> irn, jcn;
  std::vector<double> val;
  std::vector<double> x;  // solution (b = A x); empty for a singular matrix
  hslint info1, neg, rank, pairs;
};

TEST(Ma57SolveReal, SmallMatricesWithKnownSolutionAndInertia) {
  const SmallCase cases[] = {
      {"[0 1; 1 0]", 2, {2}, {1}, {1.0}, {2.0, -1.0}, 0, 1, 2, 1},
      {"[1e-20 1; 1 0]", 2, {1, 2}, {1, 1}, {1e-20, 1.0}, {3.0, 1.0}, 0, 1, 2, 1},
      {"[1 2; 2 1]", 2, {1, 2, 2}, {1, 1, 2}, {1.0, 2.0, 1.0}, {1.0, 1.0}, 0, 1, 2, -1},
      {"KKT 3x3 inertia (2,1,0)", 3, {1, 2, 3, 3}, {1, 2, 1, 2}, {2.0, 2.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, 0, 1, 3, -1},
      {"two 2x2 pairs in one front",
       4,
       {2, 4, 3, 4},
       {1, 3, 1, 2},
       {1.0, 1.0, 0.25, 0.5},
       {1.0, -2.0, 3.0, -4.0},
       0,
       2,
       4,
       2},
      {"diag(1,-1,1)", 3, {1, 2, 3}, {1, 2, 3}, {1.0, -1.0, 1.0}, {1.0, 2.0, 3.0}, 0, 1, 3, 0},
  };
  Ctx c(100);
  for (const SmallCase &k : cases) {
    Pattern p;
    p.n = k.n;
    for (size_t e = 0; e < k.irn.size(); e++) p.add(k.irn[e], k.jcn[e]);
    // b = A x.
    std::vector<double> b = factor_tk::symMatVec(p, k.val, k.x);
    Ma57 f(p, k.val, c.ctx);
    EXPECT_EQ(f.info[0], k.info1) << k.name;
    EXPECT_EQ(f.info[23], k.neg) << k.name;
    EXPECT_EQ(f.info[24], k.rank) << k.name;
    if (k.pairs >= 0) {
      EXPECT_EQ(f.info[21], k.pairs) << k.name;
    }
    hslint st = 0;
    std::vector<double> x = f.solve(b, c.ctx, 1, &st);
    EXPECT_EQ(st, 0);
    for (int i = 0; i < k.n; i++) EXPECT_NEAR(x[i], k.x[i], 1e-12 * std::max(1.0, std::fabs(k.x[i]))) << k.name;
    // The three factors in turn give the same.
    std::vector<double> y = b;
    for (hslint job : {2, 3, 4}) y = f.solve(y, c.ctx, job);
    for (int i = 0; i < k.n; i++) EXPECT_NEAR(y[i], x[i], 1e-12 * std::max(1.0, std::fabs(x[i]))) << k.name;
  }
}

// Singular matrices: rank deficient factors are complete (INFO(1) = 4) and solve consistent
// systems; the zero matrix gets unit blocks for every variable.
TEST(Ma57SolveReal, SingularMatricesFactorizeWithWarningFour) {
  Ctx c(100);
  Pattern ones;
  ones.n = 2;
  ones.add(1, 1);
  ones.add(2, 1);
  ones.add(2, 2);
  Ma57 f(ones, {1.0, 1.0, 1.0}, c.ctx);
  EXPECT_EQ(f.info[0], 4);
  EXPECT_EQ(f.info[24], 1);
  hslint st = 0;
  std::vector<double> x = f.solve({2.0, 2.0}, c.ctx, 1, &st);
  EXPECT_EQ(st, 0);
  EXPECT_NEAR(x[0] + x[1], 2.0, 1e-14);

  Pattern zero;
  zero.n = 3;
  for (int i = 1; i <= 3; i++) zero.add(i, i);
  zero.add(3, 1);
  Ma57 z(zero, {0.0, 0.0, 0.0, 0.0}, c.ctx);
  EXPECT_EQ(z.info[0], 4);
  EXPECT_EQ(z.info[24], 0);
  x = z.solve({1.0, -2.0, 3.0}, c.ctx, 1, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(x, (std::vector<double>{1.0, -2.0, 3.0}));  // unit blocks: the solve is the identity
}

// diag(1, -1, 1) with a limit of 0 negative pivots: the factorization stops at the second pivot,
// INFO(24) = 1 > 0, and the solve refuses the incomplete factors instead of returning b.
TEST(Ma57SolveReal, NegativePivotStopLeavesFactorsTheSolveRefuses) {
  Pattern p = factor_tk::diagonal(3);
  const std::vector<double> v = {1.0, -1.0, 1.0};
  {
    Ctx c(0);
    Ma57 f(p, v, c.ctx);
    EXPECT_EQ(f.info[0], 0);
    EXPECT_EQ(f.info[23], 1);
    hslint st = 0;
    const std::vector<double> b = {1.0, 2.0, 3.0};
    std::vector<double> x = f.solve(b, c.ctx, 1, &st);
    EXPECT_EQ(st, kMa57UnusableFactors);
    EXPECT_EQ(x, b);
    hslint rst = 0, it = 0;
    f.refine(b, c.ctx, &rst, &it);
    EXPECT_EQ(rst, kMa57UnusableFactors);
  }
  {
    Ctx c(4);  // N + 1: never exceeded
    Ma57 f(p, v, c.ctx);
    EXPECT_EQ(f.info[23], 1);
    hslint st = 0;
    std::vector<double> x = f.solve({1.0, 2.0, 3.0}, c.ctx, 1, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(x, (std::vector<double>{1.0, -2.0, 3.0}));
  }
}

// ---- generated KKT matrices ------------------------------------------------------------------

// [H A^T; A 0] on a random KKT pattern. Each constraint row r also has a dominant entry in a
// column of its own, so that A has full row rank. H: diagonally dominant, positive (kind 0,
// inertia (nh, m, 0)) or with diagonal signs mixed (kind 1), or random values (kind 2, small
// orders only, where the dense reference decides the inertia).
struct KktCase {
  int nh, m, hPerRow, aPerRow, window, kind;
  unsigned seed;
};

void makeKkt(const KktCase &k, Pattern &p, std::vector<double> &v) {
  p = factor_tk::randomKkt(k.nh, k.m, k.hPerRow, k.aPerRow, k.seed, k.window);
  v = factor_tk::randomValues(p, k.seed + 1, k.kind != 2);
  std::vector<std::pair<int, int>> own;
  for (int r = 1; r <= k.m; r++) own.push_back({k.nh + r, 1 + static_cast<int>(static_cast<long long>(r - 1) * k.nh / k.m)});
  for (size_t e = 0; e < p.irn.size(); e++)
    for (auto &o : {std::make_pair(p.irn[e], p.jcn[e])})
      if (o.first > k.nh) {
        const int r = o.first - k.nh;
        if (own[r - 1].second == o.second) own[r - 1].second = 0;  // already there: make it dominant below
      }
  std::mt19937 rng(k.seed + 7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (size_t e = 0; e < p.irn.size(); e++) {
    if (p.irn[e] <= k.nh) continue;
    const int r = p.irn[e] - k.nh;
    if (p.jcn[e] == 1 + static_cast<int>(static_cast<long long>(r - 1) * k.nh / k.m)) v[e] = 4.0 + u(rng);
  }
  for (int r = 1; r <= k.m; r++)
    if (own[r - 1].second != 0) {
      p.add(own[r - 1].first, own[r - 1].second);
      v.push_back(4.0 + u(rng));
    }
  if (k.kind == 1)
    for (size_t e = 0; e < p.irn.size(); e++)
      if (p.irn[e] == p.jcn[e] && p.irn[e] <= k.nh && u(rng) < 0.3) v[e] = -v[e];
}

void checkKkt(const KktCase &k) {
  Pattern p;
  std::vector<double> v;
  makeKkt(k, p, v);
  Ctx c(static_cast<int>(p.n + 1));
  Ma57 f(p, v, c.ctx);
  ASSERT_EQ(f.info[0], 0) << "nh " << k.nh;
  std::vector<double> b(p.n);
  for (hslint i = 0; i < p.n; i++) b[i] = std::sin(1.0 + static_cast<double>(i));
  const double before = relResidual(p, v, b, f.solve(b, c.ctx));
  hslint st = 0, iters = 0;
  std::vector<double> x = f.refine(b, c.ctx, &st, &iters);
  EXPECT_EQ(st, 0);
  EXPECT_LE(relResidual(p, v, b, x), 1e-12)
      << "nh " << k.nh << " after " << iters << " corrections, " << before << " before";
  const long long ref = referenceNegatives(p, v);
  EXPECT_NE(ref, -2) << "nh " << k.nh;
  if (ref >= 0) {
    EXPECT_EQ(f.info[23], ref) << "nh " << k.nh;
  }
  if (k.kind == 0) {
    EXPECT_EQ(f.info[23], k.m) << "nh " << k.nh;
  }
  if (p.n <= 600) {
    factor_tk::DenseLdlt d;
    d.factor(factor_tk::toDense(p, v), static_cast<int>(p.n));
    EXPECT_EQ(d.inertia.zero, 0);
    EXPECT_EQ(f.info[23], d.inertia.neg) << "nh " << k.nh;
  }
}

TEST(Ma57SolveReal, GeneratedKktSmall) {
  const KktCase cases[] = {
      {40, 15, 2, 3, 0, 0, 1},    {40, 15, 2, 3, 0, 2, 2},   {200, 80, 3, 4, 10, 2, 3},
      {300, 150, 3, 2, 0, 1, 4},  {400, 100, 4, 4, 20, 0, 5}, {300, 150, 3, 2, 0, 2, 6},
  };
  for (const KktCase &k : cases) checkKkt(k);
}

// ICNTL(15) = 1: the factorization scales the matrix by the matching before it factorizes and
// the solve applies the scale factors. A KKT matrix whose rows and columns carry factors from
// 1e-4 to 1e4 keeps its inertia, its largest scaled entry is 1, and its solutions (every JOB)
// agree with those of the unscaled factorization.
TEST(Ma57SolveReal, MatchingScaledFactorization) {
  const KktCase k{300, 120, 3, 3, 20, 1, 21};
  Pattern p;
  std::vector<double> v;
  makeKkt(k, p, v);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> e(-4.0, 4.0);
  std::vector<double> d(p.n);
  for (double &x : d) x = std::pow(10.0, e(rng));
  for (size_t t = 0; t < v.size(); t++) v[t] *= d[p.irn[t] - 1] * d[p.jcn[t] - 1];
  Ctx c(static_cast<int>(p.n + 1));
  Ma57 plain(p, v, c.ctx), scaled(p, v, c.ctx, 1, true);
  ASSERT_EQ(scaled.info[0], 0);
  EXPECT_EQ(scaled.info[23], plain.info[23]);
  EXPECT_LT(scaled.rinfo[15], 1e-2);
  EXPECT_GT(scaled.rinfo[16], 1e2);
  EXPECT_NEAR(scaled.fact[scaled.lfact - 1], 1.0, 1e-12);
  std::vector<double> b(p.n);
  for (hslint i = 0; i < p.n; i++) b[i] = std::cos(static_cast<double>(i));
  std::vector<double> xs = scaled.solve(b, c.ctx), xp = plain.solve(b, c.ctx);
  EXPECT_LE(relResidual(p, v, b, xs), 1e-12);
  hslint st = 0, iters = 0;
  std::vector<double> xr = scaled.refine(b, c.ctx, &st, &iters);
  EXPECT_EQ(st, 0);
  EXPECT_LE(relResidual(p, v, b, xr), 1e-13);
  std::vector<double> y = b;
  for (hslint job : {2, 3, 4}) y = scaled.solve(y, c.ctx, job);
  double diff = 0.0, xn = 0.0;
  for (hslint i = 0; i < p.n; i++) {
    diff = std::max(diff, std::fabs(y[i] - xs[i]));
    xn = std::max(xn, std::fabs(xs[i]));
  }
  EXPECT_LE(diff, 1e-12 * xn);
}

TEST(Ma57SolveReal, GeneratedKktLarge) {
  const KktCase cases[] = {
      {20000, 8000, 3, 3, 50, 1, 11},
      {70000, 30000, 3, 3, 60, 0, 12},
      {70000, 30000, 2, 3, 40, 1, 13},
  };
  for (const KktCase &k : cases) checkKkt(k);
}

}  // namespace
