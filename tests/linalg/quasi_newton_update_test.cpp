// Quasi-Newton updates: secant conditions, Powell damping, the SR1 skip rule, the limited-memory
// matrix against an explicitly formed one (also after the ring buffer wraps) and the KKT
// correction against a dense solve.
#include <limits>

#include "linalg/dense_reference.h"
#include "linalg/linpack.h"
#include "linalg/quasi_newton.h"

using dense::Vec;

namespace {

// An unconstrained internal problem of n variables: the gradient of the Lagrangian is the
// objective gradient, so y = g_new - g_prev is set directly.
class QuasiNewton {
 public:
  QuasiNewton(int n, int hessopt, int lmsize) : n_(n), hessopt_(hessopt), lmsize_(lmsize) {
    VPR_context *c = ctx_.get();
    c->opt.hessopt = hessopt;
    c->tr.nInternal = n;
    c->tr.mInternal = 0;
    quasiNewtonAllocWork(c, n, 0, hessopt, lmsize);
    lambda_.assign(n, 0.0);
    gNew_.assign(n, 0.0);
    c->tr.lambdaInternal = lambda_.data();
    c->tr.objGradInternal = gNew_.data();
    B_.assign(n * (n + 1) / 2, 0.0);
    w1_.assign(n, 0.0), w2_ = w1_, w3_ = w1_;
  }
  ~QuasiNewton() {
    quasiNewtonFreeWork(ctx_.get());
    // The context owns what its slots hold at free: hand back the test's own arrays first.
    ctx_.get()->tr.lambdaInternal = nullptr;
    ctx_.get()->tr.objGradInternal = nullptr;
  }

  // One update with step s and gradient change y at iteration count iter.
  void update(const Vec &s, const Vec &y, int iter) {
    VPR_context *c = ctx_.get();
    for (int i = 0; i < n_; i++) {
      c->qn.objGradPrev[i] = 0.0;
      gNew_[i] = y[i];
    }
    QuasiNewtonData &qn = c->qn;
    formQN(c, n_, qn.lagGradNew, qn.lagGradPrev, s.data(), B_.data(), iter, w1_.data(), w2_.data(),
           w3_.data(), lmsize_, qn.lbfgsS, qn.lbfgsY, qn.lbfgsM, qn.lbfgsRows, qn.lbfgsMDim, hessopt_,
           &qn.lbfgsSigma, &qn.lbfgsUpdates);
  }

  // The dense symmetric matrix held packed by rows over the upper triangle.
  Vec denseB() const {
    Vec D(n_ * n_);
    int pos = 0;
    for (int i = 0; i < n_; i++)
      for (int j = i; j < n_; j++, pos++) D[i + j * n_] = D[j + i * n_] = B_[pos];
    return D;
  }
  void setDense(const Vec &D) {
    int pos = 0;
    for (int i = 0; i < n_; i++)
      for (int j = i; j < n_; j++, pos++) B_[pos] = D[i + j * n_];
  }

  // B v with the limited-memory matrix.
  Vec lmProduct(const Vec &v) {
    QuasiNewtonData &qn = ctx_->qn;
    Vec out(n_), work(2 * lmsize_);
    getbv(ctx_.get(), n_, lmsize_, qn.lbfgsRows, qn.lbfgsMDim, v.data(), qn.lbfgsS, qn.lbfgsY,
          qn.lbfgsM, out.data(), &qn.lbfgsSigma, qn.lbfgsStored, qn.lbfgsOldest, work.data());
    return out;
  }

  // The limited-memory matrix formed explicitly: BFGS recursion from sigma I over the stored
  // pairs in age order.
  Vec explicitLm() {
    QuasiNewtonData &qn = ctx_->qn;
    Vec B(n_ * n_, 0.0);
    for (int i = 0; i < n_; i++) B[i * (n_ + 1)] = qn.lbfgsSigma;
    for (int j = 0; j < qn.lbfgsStored; j++) {
      int c = (qn.lbfgsOldest - 1 + j) % lmsize_;
      Vec s(n_), y(n_);
      for (int i = 0; i < n_; i++) s[i] = qn.lbfgsS[i * lmsize_ + c], y[i] = qn.lbfgsY[i * lmsize_ + c];
      Vec Bs = dense::matmul(B, s, n_, n_, 1);
      double sBs = 0, sy = 0;
      for (int i = 0; i < n_; i++) sBs += s[i] * Bs[i], sy += s[i] * y[i];
      for (int a = 0; a < n_; a++)
        for (int b = 0; b < n_; b++) B[a + b * n_] += -Bs[a] * Bs[b] / sBs + y[a] * y[b] / sy;
    }
    return B;
  }

  VPR_context *ctx() { return ctx_.get(); }
  Vec B_;

 private:
  dense::Context ctx_;
  int n_, hessopt_, lmsize_;
  Vec lambda_, gNew_, w1_, w2_, w3_;
};

double dot(const Vec &a, const Vec &b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); i++) s += a[i] * b[i];
  return s;
}

TEST(Bfgs, UndampedUpdateSatisfiesSecant) {
  std::mt19937 rng(61);
  const int n = 5;
  QuasiNewton qn(n, 2, 1);
  Vec B0 = dense::randomSpd(rng, n);
  qn.setDense(B0);
  Vec s = dense::random(rng, n);
  Vec y = dense::matmul(dense::randomSpd(rng, n), s, n, n, 1);
  ASSERT_GT(dot(s, y), 0.2 * dot(s, dense::matmul(B0, s, n, n, 1)));
  qn.update(s, y, 4);
  EXPECT_TRUE(dense::allNear(dense::matmul(qn.denseB(), s, n, n, 1), y, 1e-11));
}

// s'y < 0.2 s'Bs: the damped y has s'y = 0.2 s'Bs exactly and the update satisfies the secant
// condition for it, so s'B_new s = 0.2 s'B s.
TEST(Bfgs, DampingGivesFifthOfCurvature) {
  std::mt19937 rng(62);
  const int n = 4;
  QuasiNewton qn(n, 2, 1);
  Vec B0 = dense::randomSpd(rng, n);
  qn.setDense(B0);
  Vec s = dense::random(rng, n), y(n);
  for (int i = 0; i < n; i++) y[i] = -0.1 * s[i];  // negative curvature pair
  double kappa = dot(s, dense::matmul(B0, s, n, n, 1));
  qn.update(s, y, 3);
  Vec Bn = qn.denseB();
  EXPECT_TRUE(dense::near(dot(s, dense::matmul(Bn, s, n, n, 1)), 0.2 * kappa, 1e-12));
  // The damped y = theta y + (1 - theta) B s is what B_new maps s to.
  double sy = dot(s, y), theta = 0.8 * kappa / (kappa - sy);
  Vec Bs = dense::matmul(B0, s, n, n, 1), yd(n);
  for (int i = 0; i < n; i++) yd[i] = theta * y[i] + (1 - theta) * Bs[i];
  EXPECT_TRUE(dense::allNear(dense::matmul(Bn, s, n, n, 1), yd, 1e-11));
}

// Iteration 0 resets to I; the first update scales I by min(1, y'y/s'y) before the formula.
TEST(Bfgs, ResetAndFirstScaling) {
  const int n = 2;
  QuasiNewton qn(n, 2, 1);
  qn.B_ = {5, 1, 7};
  qn.update({1, 0}, {1, 1}, 0);
  EXPECT_EQ(qn.B_, Vec({1, 0, 1}));
  // s = (1,0), y = (0.5, 0): y'y/s'y = 0.5, B := 0.5 I, then the update keeps B s = y.
  qn.update({1, 0}, {0.5, 0}, 1);
  EXPECT_TRUE(dense::allNear(qn.B_, {0.5, 0, 0.5}, 1e-15));
  // After a switch to restoration mode with no iteration in it the matrix is reset again.
  qn.ctx()->ps.bar.barrierMode = 3;
  qn.update({1, 0}, {3, 0}, 9);
  EXPECT_EQ(qn.B_, Vec({1, 0, 1}));
}

TEST(Sr1, SecantAndSkipRule) {
  std::mt19937 rng(63);
  const int n = 4;
  {
    QuasiNewton qn(n, 3, 1);
    Vec B0 = dense::randomSpd(rng, n);
    qn.setDense(B0);
    Vec s = dense::random(rng, n), y = dense::random(rng, n);
    qn.update(s, y, 2);
    EXPECT_TRUE(dense::allNear(dense::matmul(qn.denseB(), s, n, n, 1), y, 1e-10));
  }
  {
    // r = y - B s nearly orthogonal to s: |r's| < 1e-4 ||r|| ||s|| skips the update.
    QuasiNewton qn(n, 3, 1);
    Vec B0(n * n, 0.0);
    for (int i = 0; i < n; i++) B0[i * (n + 1)] = 1.0;
    qn.setDense(B0);
    Vec before = qn.B_;
    Vec s = {1, 0, 0, 0}, y = {1 + 1e-6, 1, 0, 0};  // r = (1e-6, 1, 0, 0), r's = 1e-6
    qn.update(s, y, 2);
    EXPECT_EQ(qn.B_, before);
    Vec y2 = {1 + 1e-3, 1, 0, 0};  // r's = 1e-3 > 1e-4 ||r||: updated
    qn.update(s, y2, 2);
    EXPECT_NE(qn.B_, before);
  }
}

// getbv equals the explicitly formed limited-memory matrix while the memory fills and after it
// has wrapped; the ring buffer keeps the newest lmsize pairs in age order.
TEST(Lbfgs, ProductEqualsExplicitMatrixAcrossWrap) {
  std::mt19937 rng(64);
  const int n = 6, lmsize = 3;
  QuasiNewton qn(n, 6, lmsize);
  Vec H = dense::randomSpd(rng, n);
  qn.update(dense::random(rng, n), dense::random(rng, n), 0);  // reset
  Vec v = dense::random(rng, n);
  EXPECT_TRUE(dense::allNear(qn.lmProduct(v), v, 1e-15));  // empty memory: identity
  std::vector<Vec> steps;
  for (int it = 1; it <= 7; it++) {
    Vec s = dense::random(rng, n);
    steps.push_back(s);
    qn.update(s, dense::matmul(H, s, n, n, 1), it);
    QuasiNewtonData &d = qn.ctx()->qn;
    ASSERT_EQ(d.lbfgsUpdates, it);
    ASSERT_EQ(d.lbfgsStored, std::min(it, lmsize));
    Vec Bv = qn.lmProduct(v), expect = dense::matmul(qn.explicitLm(), v, n, n, 1);
    EXPECT_TRUE(dense::allNear(Bv, expect, 1e-9)) << "after update " << it;
    // The oldest stored pair is the step of update it - stored + 1.
    const Vec &oldest = steps[it - d.lbfgsStored];
    for (int i = 0; i < n; i++) ASSERT_EQ(d.lbfgsS[i * lmsize + d.lbfgsOldest - 1], oldest[i]);
  }
  QuasiNewtonData &d = qn.ctx()->qn;
  EXPECT_EQ(d.lbfgsNewest, 7 % lmsize == 0 ? lmsize : 7 % lmsize);
  // The newest pair satisfies the secant condition of the limited-memory matrix.
  Vec s = steps.back();
  EXPECT_TRUE(dense::allNear(qn.lmProduct(s), dense::matmul(H, s, n, n, 1), 1e-9));
}

// A short step of small but positive curvature (s'y = 8e-16, far above the skip rule's
// eps |s||y|) between ordinary ones: its D entry is tiny, and the product must still equal the
// explicitly formed matrix and stay positive definite (a term of the middle matrix left out for
// such a pair once gave B a negative curvature of order L^2 / D).
TEST(Lbfgs, ShortStepOfTinyCurvatureKeepsTheMatrixExact) {
  const int n = 2, lmsize = 5;
  QuasiNewton qn(n, 6, lmsize);
  const Vec H = {2.0, 0.5, 0.5, 1.0};
  const std::vector<Vec> steps = {{1.0, 0.5}, {1e-8, 2e-8}, {-0.4, 1.0}, {0.7, 0.2}};
  qn.update({1.0, 0.0}, {1.0, 0.0}, 0);  // reset
  for (size_t it = 0; it < steps.size(); it++) {
    const Vec &s = steps[it];
    qn.update(s, dense::matmul(H, s, n, n, 1), static_cast<int>(it) + 1);
    ASSERT_EQ(qn.ctx()->qn.lbfgsStored, static_cast<int>(it) + 1);
    const Vec B = qn.explicitLm();
    for (const Vec &v : std::vector<Vec>{{1.0, 0.0}, {0.0, 1.0}, {1.0, -3.0}}) {
      const Vec Bv = qn.lmProduct(v);
      EXPECT_TRUE(dense::allNear(Bv, dense::matmul(B, v, n, n, 1), 1e-6))
          << "after update " << it + 1;
      EXPECT_GT(dot(v, Bv), 0.0) << "after update " << it + 1;
    }
  }
}

// A pair of negative curvature is damped against the current limited-memory matrix B: the stored
// y is theta y + (1 - theta) B s with s'y = 0.2 s'Bs, so B_new s equals it. A zero step is
// skipped and leaves the memory as it was.
TEST(Lbfgs, DampedPairAndSkippedStep) {
  std::mt19937 rng(66);
  const int n = 4, lmsize = 3;
  QuasiNewton qn(n, 6, lmsize);
  Vec H = dense::randomSpd(rng, n);
  qn.update(dense::random(rng, n), dense::random(rng, n), 0);
  Vec s1 = dense::random(rng, n);
  qn.update(s1, dense::matmul(H, s1, n, n, 1), 1);

  Vec s = dense::random(rng, n), y(n);
  for (int i = 0; i < n; i++) y[i] = -0.1 * s[i];
  Vec Bs = dense::matmul(qn.explicitLm(), s, n, n, 1);
  const double kappa = dot(s, Bs), sy = dot(s, y);
  const double theta = 0.8 * kappa / (kappa - sy);
  Vec yDamped(n);
  for (int i = 0; i < n; i++) yDamped[i] = theta * y[i] + (1 - theta) * Bs[i];
  ASSERT_NEAR(dot(s, yDamped), 0.2 * kappa, 1e-12 * kappa);

  qn.update(s, y, 2);
  QuasiNewtonData &d = qn.ctx()->qn;
  ASSERT_EQ(d.lbfgsUpdates, 2);
  for (int i = 0; i < n; i++) EXPECT_NEAR(d.lbfgsY[i * lmsize + d.lbfgsNewest - 1], yDamped[i], 1e-12);
  EXPECT_TRUE(dense::allNear(qn.lmProduct(s), yDamped, 1e-9));
  EXPECT_NEAR(d.lbfgsSigma, dot(yDamped, yDamped) / dot(s, yDamped), 1e-9 * d.lbfgsSigma);

  Vec v = dense::random(rng, n), before = qn.lmProduct(v);
  const double sigma = d.lbfgsSigma;
  qn.update(Vec(n, 0.0), dense::random(rng, n), 3);
  EXPECT_EQ(d.lbfgsUpdates, 2);
  EXPECT_EQ(d.lbfgsStored, 2);
  EXPECT_EQ(d.lbfgsSigma, sigma);
  EXPECT_EQ(qn.lmProduct(v), before);
}

TEST(Lbfgs, SinglePairMemory) {
  std::mt19937 rng(65);
  const int n = 3;
  QuasiNewton qn(n, 6, 1);
  Vec H = dense::randomSpd(rng, n);
  for (int it = 1; it <= 3; it++) {
    Vec s = dense::random(rng, n);
    qn.update(s, dense::matmul(H, s, n, n, 1), it);
    EXPECT_EQ(qn.ctx()->qn.lbfgsOldest, 1);
    EXPECT_EQ(qn.ctx()->qn.lbfgsNewest, 1);
    EXPECT_TRUE(dense::allNear(qn.lmProduct(s), dense::matmul(H, s, n, n, 1), 1e-10));
  }
}

// The corrected KKT solve equals a dense solve with the limited-memory matrix in the Hessian
// block, given solves with K0 = [sigma I, A^T; A, 0].
TEST(Lbfgs, KktCorrectionEqualsDenseSolve) {
  std::mt19937 rng(66);
  const int n = 5, m = 2, N = n + m, lmsize = 3;
  QuasiNewton qn(n, 6, lmsize);
  Vec H = dense::randomSpd(rng, n);
  for (int it = 1; it <= 4; it++) {
    Vec s = dense::random(rng, n);
    qn.update(s, dense::matmul(H, s, n, n, 1), it);
  }
  VPR_context *c = qn.ctx();
  QuasiNewtonData &d = c->qn;
  Vec A = dense::random(rng, m * n);
  auto kkt = [&](const Vec &Bblock) {
    Vec K(N * N, 0.0);
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) K[i + j * N] = Bblock[i + j * n];
    for (int r = 0; r < m; r++)
      for (int v = 0; v < n; v++) K[(n + r) + v * N] = K[v + (n + r) * N] = A[r + v * m];
    return K;
  };
  Vec sigmaI(n * n, 0.0);
  for (int i = 0; i < n; i++) sigmaI[i * (n + 1)] = d.lbfgsSigma;
  Vec K0 = kkt(sigmaI), Ktrue = kkt(qn.explicitLm());

  int ld = 2 * lmsize, rows = N, mdim = d.lbfgsMDim;
  Vec G(ld * ld), V(N * ld), Z(N * ld), work(N);
  std::vector<int> pivots(ld);
  c->ps.bar.lmKKTPivots = pivots.data();
  struct Solver {
    Vec K;
    int N;
  } solver{K0, N};
  auto solve = [](VPR_context *, double *rhs, void *user) {
    Solver *sv = static_cast<Solver *>(user);
    Vec x = dense::solve(sv->K, Vec(rhs, rhs + sv->N), sv->N);
    std::copy(x.begin(), x.end(), rhs);
  };
  lmKKTupdateWith(c, &n, &lmsize, &mdim, &ld, &rows, d.lbfgsS, d.lbfgsY, d.lbfgsM, G.data(), V.data(),
                  Z.data(), work.data(), &d.lbfgsSigma, d.lbfgsStored, d.lbfgsOldest, solve, &solver);
  Vec b = dense::random(rng, N), x = dense::solve(K0, b, N);
  lmKKTsolve(c, &ld, &rows, G.data(), V.data(), Z.data(), x.data(), d.lbfgsStored);
  EXPECT_TRUE(dense::allNear(x, dense::solve(Ktrue, b, N), 1e-9));
  c->ps.bar.lmKKTPivots = nullptr;
}

// With constraints the gradient change is that of the Lagrangian, both gradients taken with the
// multipliers of the new iterate: y = (g1 + J1' lambda + lambda_x) - (g0 + J0' lambda + lambda_x).
// The dense BFGS matrix then maps s to exactly that y.
TEST(Bfgs, LagrangianGradientChangeUsesCurrentMultipliers) {
  dense::Context ctx;
  VPR_context *c = ctx.get();
  const int n = 3, m = 2;
  const long long nnzJ = 4;
  c->opt.hessopt = 2;
  TransformData &t = c->tr;
  t.nInternal = n, t.mInternal = m, t.nnzJInternal = nnzJ;
  quasiNewtonAllocWork(c, n, nnzJ, 2, 1);
  std::vector<int32_t> cons = {0, 0, 1, 1}, vars = {0, 2, 1, 2};
  Vec jacNew = {2.0, -1.0, 0.5, 3.0}, jacOld = {1.0, 1.0, -2.0, 0.25};
  Vec gNew = {1.0, 2.0, -1.0}, gOld = {0.5, 1.5, 1.0};
  Vec lambda = {0.7, -1.3, 0.2, 0.0, -0.4};  // constraints, then bounds
  t.jacIndexConsInternal = cons.data(), t.jacIndexVarsInternal = vars.data();
  t.jacInternal = jacNew.data(), t.objGradInternal = gNew.data(), t.lambdaInternal = lambda.data();
  std::copy(gOld.begin(), gOld.end(), c->qn.objGradPrev);
  std::copy(jacOld.begin(), jacOld.end(), c->qn.jacPrevInternal);
  Vec y(n, 0.0);
  for (int j = 0; j < n; j++) y[j] = gNew[j] - gOld[j];  // the bound multipliers cancel
  for (long long k = 0; k < nnzJ; k++) y[vars[k]] += (jacNew[k] - jacOld[k]) * lambda[cons[k]];
  Vec s = {0.3, 0.2, -0.5};
  ASSERT_GT(dot(s, y), 0.0);
  Vec B = {1, 0, 0, 1, 0, 1}, w1(n), w2(n), w3(n);
  QuasiNewtonData &q = c->qn;
  formQN(c, n, q.lagGradNew, q.lagGradPrev, s.data(), B.data(), 2, w1.data(), w2.data(), w3.data(),
         1, q.lbfgsS, q.lbfgsY, q.lbfgsM, q.lbfgsRows, q.lbfgsMDim, 2, &q.lbfgsSigma,
         &q.lbfgsUpdates);
  Vec D(n * n);
  for (int i = 0, pos = 0; i < n; i++)
    for (int j = i; j < n; j++, pos++) D[i + j * n] = D[j + i * n] = B[pos];
  EXPECT_TRUE(dense::allNear(dense::matmul(D, s, n, n, 1), y, 1e-12));
  quasiNewtonFreeWork(c);
  t.jacIndexConsInternal = nullptr, t.jacIndexVarsInternal = nullptr;
  t.jacInternal = nullptr, t.objGradInternal = nullptr, t.lambdaInternal = nullptr;
}

// A gradient change with a NaN or an infinite entry is skipped by every kind of update: the
// matrix (or the memory) is exactly what it was.
TEST(QuasiNewtonKinds, NonFinitePairIsSkipped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::mt19937 rng(67);
  const int n = 3;
  for (int hessopt : {2, 3, 6}) {
    for (double bad : {nan, inf, -inf}) {
      QuasiNewton qn(n, hessopt, 4);
      Vec H = dense::randomSpd(rng, n);
      qn.update(dense::random(rng, n), dense::random(rng, n), 0);
      Vec s1 = dense::random(rng, n);
      qn.update(s1, dense::matmul(H, s1, n, n, 1), 2);
      Vec v = dense::random(rng, n);
      Vec beforeB = qn.B_, beforeP = hessopt == 6 ? qn.lmProduct(v) : Vec();
      Vec s = dense::random(rng, n), y = dense::matmul(H, s, n, n, 1);
      y[1] = bad;
      qn.update(s, y, 3);
      if (hessopt == 6) {
        EXPECT_EQ(qn.ctx()->qn.lbfgsUpdates, 1) << "value " << bad;
        EXPECT_EQ(qn.lmProduct(v), beforeP) << "value " << bad;
      } else {
        EXPECT_EQ(qn.B_, beforeB) << "hessopt " << hessopt << " value " << bad;
      }
    }
  }
}

// The largest memory on problems smaller than it: with n = 1 or 3 and lmsize 100 the pairs are
// linearly dependent, T becomes singular, and the updates that cannot be factored are undone.
// Over 250 updates (the ring wraps twice) the memory stays within its blocks, the product stays
// finite and the newest accepted pair satisfies the secant condition.
TEST(Lbfgs, LargestMemoryOnTinyProblems) {
  std::mt19937 rng(68);
  for (int n : {1, 3}) {
    const int lmsize = LBFGS_MAX_PAIRS;
    QuasiNewton qn(n, 6, lmsize);
    Vec H = dense::randomSpd(rng, n);
    qn.update(dense::random(rng, n), dense::random(rng, n), 0);
    for (int it = 1; it <= 250; it++) {
      Vec s = dense::random(rng, n);
      const int before = qn.ctx()->qn.lbfgsUpdates;
      qn.update(s, dense::matmul(H, s, n, n, 1), it);
      const QuasiNewtonData &d = qn.ctx()->qn;
      ASSERT_LE(d.lbfgsStored, lmsize);
      ASSERT_GE(d.lbfgsOldest, 1);
      ASSERT_LE(d.lbfgsNewest, lmsize);
      Vec Bs = qn.lmProduct(s);
      for (double e : Bs) ASSERT_TRUE(std::isfinite(e)) << "n " << n << " update " << it;
      if (d.lbfgsUpdates > before) {
        EXPECT_TRUE(dense::allNear(Bs, dense::matmul(H, s, n, n, 1), 1e-6))
            << "n " << n << " update " << it;
      }
    }
    EXPECT_GT(qn.ctx()->qn.lbfgsUpdates, 0);
  }
}

}  // namespace
