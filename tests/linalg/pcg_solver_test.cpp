// Projected conjugate gradients with small dense callbacks: every termination status, the
// boundary step, resume, the unconstrained case, the projection and its orthogonality measure.
#include <limits>
#include <numeric>

#include "linalg/dense_reference.h"
#include "linalg/pcg.h"

using dense::Vec;

namespace {

// A dense subproblem: H (n x n), A (m x n), g, and the caller's vectors.
struct DenseCg {
  int n, m;
  Vec H, A, g, lambda, Aval, rowNorms;
  std::vector<int32_t> Arow, Acol;
  Vec w, w1, r, gt, p, y, Hp, nw[3], mw[3], aug;
  PcgProblem prob{};
  PcgVectors vec{};
  PcgCallbacks cb{};
  int hvCalls = 0, failAt = -1;
  bool negate = false;        // the augmented solve returns the negated solution
  bool negateAfterHv = false; // ... from the first Hessian-vector product on
  dense::Context ctx;

  DenseCg(const Vec &H_, const Vec &A_, const Vec &g_, int n_, int m_, double delta)
      : n(n_), m(m_), H(H_), A(A_), g(g_), lambda(m_, 0.0), rowNorms(m_, 0.0) {
    for (int v = 0; v < n; v++)
      for (int c = 0; c < m; c++)
        if (A[c + v * m] != 0.0) {
          Aval.push_back(A[c + v * m]);
          Arow.push_back(c + 1);
          Acol.push_back(v + 1);
          rowNorms[c] += A[c + v * m] * A[c + v * m];
        }
    for (double &x : rowNorms) x = std::sqrt(x);
    for (Vec *v : {&w, &w1, &r, &gt, &p, &Hp, &nw[0], &nw[1], &nw[2]}) v->assign(n, 0.0);
    for (Vec *v : {&y, &mw[0], &mw[1], &mw[2]}) v->assign(std::max(m, 1), 0.0);
    aug.assign(n + m + 1, 0.0);
    prob = {n, m, static_cast<nnzint>(Aval.size()), Aval.data(), Arow.data(), Acol.data(),
            rowNorms.data(), g.data(), lambda.data(), 0, nullptr, nullptr, nullptr, nullptr, delta * delta};
    vec = {w.data(), w1.data(), r.data(), gt.data(), p.data(), y.data(), Hp.data(),
           {nw[0].data(), nw[1].data(), nw[2].data()}, {mw[0].data(), mw[1].data(), mw[2].data()},
           {aug.data(), nullptr, nullptr, nullptr}};
    cb.hessVec = [](VPR_context *, const PcgProblem *pr, const double *pv, double *out, void *u) {
      DenseCg *d = static_cast<DenseCg *>(u);
      if (++d->hvCalls == d->failAt) return 1;
      if (d->negateAfterHv) d->negate = true;
      Vec x = dense::matmul(d->H, Vec(pv, pv + pr->n), d->n, d->n, 1);
      std::copy(x.begin(), x.end(), out);
      return 0;
    };
    cb.augSolve = [](VPR_context *, const PcgProblem *, const double *a, const double *b, double *u,
                     double *z, PcgVectors *, void *user) {
      DenseCg *d = static_cast<DenseCg *>(user);
      int N = d->n + d->m;
      Vec K(N * N, 0.0), rhs(N);
      for (int i = 0; i < d->n; i++) K[i * (N + 1)] = 1.0, rhs[i] = a[i];
      for (int c = 0; c < d->m; c++) {
        rhs[d->n + c] = b[c];
        for (int v = 0; v < d->n; v++) K[(d->n + c) + v * N] = K[v + (d->n + c) * N] = d->A[c + v * d->m];
      }
      Vec x = dense::solve(K, rhs, N);
      if (d->negate)
        for (double &e : x) e = -e;
      std::copy(x.begin(), x.begin() + d->n, u);
      std::copy(x.begin() + d->n, x.end(), z);
    };
    cb.user = this;
    ctx->algorithmInUse = 3;  // the active-set method (no residual shift)
    ctx->linsolverInUse = 1;
    ctx->ps.as.slqpAugCntl[0] = 0.1;
    ctx->opt.cg_stoptol = 1e-10;
    startTimer(ctx->timers, TIMER_SOLVE);
    startTimerCPU(ctx->timers, CPU_TIMER_SOLVE);
  }

  double tol = 0;  // the caller keeps the tolerance across a resumed run
  int reanalysis = 0;
  int run(int *status, int *iters) {
    return projectedCGWith(ctx.get(), &prob, &vec, status, &tol, &reanalysis, iters, &cb);
  }
  double wnorm() const { return std::sqrt(std::inner_product(w.begin(), w.end(), w.begin(), 0.0)); }
};

Vec diag(const Vec &d) {
  int n = static_cast<int>(d.size());
  Vec H(n * n, 0.0);
  for (int i = 0; i < n; i++) H[i * (n + 1)] = d[i];
  return H;
}

// Unconstrained and large trust region: the plain CG reaches -H^-1 g.
TEST(ProjectedCg, UnconstrainedConvergesToNewtonStep) {
  std::mt19937 rng(71);
  const int n = 8;
  Vec H = dense::randomSpd(rng, n), g = dense::random(rng, n);
  DenseCg cg(H, {}, g, n, 0, 1e6);
  int status = 0, iters = 0;
  EXPECT_EQ(cg.run(&status, &iters), 0);
  EXPECT_EQ(status, PCG_EXCT);
  Vec expect = dense::solve(H, g, n);
  for (double &x : expect) x = -x;
  EXPECT_TRUE(dense::allNear(cg.w, expect, 1e-8));
}

// With constraints the step solves the equality-constrained QP: A w = 0 and the KKT system.
TEST(ProjectedCg, ConstrainedStepSolvesKkt) {
  std::mt19937 rng(72);
  const int n = 7, m = 3, N = n + m;
  Vec H = dense::randomSpd(rng, n), A = dense::random(rng, m * n), g = dense::random(rng, n);
  DenseCg cg(H, A, g, n, m, 1e6);
  int status = 0, iters = 0;
  ASSERT_EQ(cg.run(&status, &iters), 0);
  EXPECT_EQ(status, PCG_EXCT);
  Vec K(N * N, 0.0), rhs(N, 0.0);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) K[i + j * N] = H[i + j * n];
  for (int c = 0; c < m; c++)
    for (int v = 0; v < n; v++) K[(n + c) + v * N] = K[v + (n + c) * N] = A[c + v * m];
  for (int i = 0; i < n; i++) rhs[i] = -g[i];
  Vec sol = dense::solve(K, rhs, N);
  EXPECT_TRUE(dense::allNear(cg.w, Vec(sol.begin(), sol.begin() + n), 1e-8));
  EXPECT_LT(dense::maxAbs(dense::matmul(A, cg.w, m, n, 1)), 1e-10);
}

// The statuses that end at the boundary, on curvature, at the limits and on a zero gradient.
TEST(ProjectedCg, TerminationStatuses) {
  const int n = 4;
  Vec g = {1, -2, 0.5, 1};
  {  // trust region
    DenseCg cg(diag({1, 2, 3, 4}), {}, g, n, 0, 0.1);
    int status = 0, it = 0;
    cg.run(&status, &it);
    EXPECT_EQ(status, PCG_TRGN);
    EXPECT_NEAR(cg.wnorm(), 0.1, 1e-14);
  }
  {  // negative curvature: first direction p = -g, boundary along it
    DenseCg cg(diag({-1, -1, -1, -1}), {}, g, n, 0, 2.0);
    int status = 0, it = 0;
    cg.run(&status, &it);
    EXPECT_EQ(status, PCG_NCRV);
    EXPECT_NEAR(cg.wnorm(), 2.0, 1e-14);
    EXPECT_LT(cg.w[0], 0.0);
  }
  {  // zero curvature is treated as negative
    DenseCg cg(diag({0, 0, 0, 0}), {}, g, n, 0, 2.0);
    int status = 0, it = 0;
    cg.run(&status, &it);
    EXPECT_EQ(status, PCG_NCRV);
    EXPECT_NEAR(cg.wnorm(), 2.0, 1e-14);
  }
  {  // zero gradient
    DenseCg cg(diag({1, 2, 3, 4}), {}, Vec(n, 0.0), n, 0, 1.0);
    int status = 0, it = 0;
    cg.run(&status, &it);
    EXPECT_EQ(status, PCG_ZERO);
    EXPECT_EQ(cg.w, Vec(n, 0.0));
  }
  {  // iteration limit: cg_maxit 1 runs one iteration and copies w into w1
    DenseCg cg(diag({1, 2, 3, 4}), {}, g, n, 0, 100.0);
    cg.ctx->opt.cg_maxit = 1;
    int status = 0, it = 0;
    cg.run(&status, &it);
    EXPECT_EQ(status, PCG_MXIT);
    EXPECT_EQ(it, 1);
    EXPECT_EQ(cg.w, cg.w1);
    EXPECT_EQ(cg.ctx->ps.bar.cgTrouble, 1);
  }
  {  // ill-conditioned: a residual of 1e20 or more after an iteration resets w to w1
    Vec big = {1e11, -2e11, 5e10, 1e11};
    DenseCg cg(diag({1, 2, 3, 4}), {}, big, n, 0, 1e30);
    int status = 0, it = 0;
    cg.run(&status, &it);
    EXPECT_EQ(status, PCG_ILCD);
    EXPECT_EQ(cg.w, cg.w1);
  }
  {  // time limit
    DenseCg cg(diag({1, 2, 3, 4}), {}, g, n, 0, 100.0);
    cg.ctx->opt.maxtime_real = 0.0;
    int status = 0, it = 0;
    EXPECT_EQ(cg.run(&status, &it), -1);
    EXPECT_EQ(status, PCG_MXTM);
  }
  {  // a failing Hessian-vector product returns 1, status untouched
    DenseCg cg(diag({1, 2, 3, 4}), {}, g, n, 0, 100.0);
    cg.failAt = 2;
    int status = 0, it = 0;
    EXPECT_EQ(cg.run(&status, &it), 1);
    EXPECT_EQ(status, 0);
  }
}

// The order of the tests that end a run: convergence outranks the iteration limit, a negative
// r'g~ inside the loop ends as converged with the trouble flag, and a negative first r'g~ ends
// before any iteration, asking for a fresh factorization only under a small pivot threshold.
TEST(ProjectedCg, OrderOfEndingTests) {
  {  // H = I: the first step is the exact minimizer -g while the limit (cg_maxit 1) is also hit
    DenseCg cg(diag({1, 1, 1}), {}, {1, 2, 3}, 3, 0, 100.0);
    cg.ctx->opt.cg_maxit = 1;
    int status = 0, it = 0;
    EXPECT_EQ(cg.run(&status, &it), 0);
    EXPECT_EQ(status, PCG_EXCT);
    EXPECT_EQ(it, 1);
    EXPECT_EQ(cg.ctx->ps.bar.cgTrouble, 0);
    EXPECT_TRUE(dense::allNear(cg.w, {-1, -2, -3}, 1e-15));
    EXPECT_EQ(cg.w1, cg.w);
  }
  {  // convex-start step (r keeps its value): the projections after the first product point
     // against r, so r'g~ < 0 after one iteration
    DenseCg cg(diag({1, 2, 3}), {1, 1, 0}, {1, -1, 2}, 3, 1, 100.0);
    cg.ctx->algorithmInUse = 1;
    cg.ctx->ps.bar.initialMuPending = 1;
    cg.ctx->barInitptInUse = 1;
    cg.ctx->ps.bar.augCntl[0] = 0.1;
    cg.negateAfterHv = true;
    int status = 0, it = 0;
    EXPECT_EQ(cg.run(&status, &it), 0);
    EXPECT_EQ(status, PCG_EXCT);
    EXPECT_EQ(it, 1);
    EXPECT_EQ(cg.ctx->ps.bar.cgTrouble, 1);
    EXPECT_EQ(cg.ctx->ps.pcg.cgRtG, 0.0);
  }
  for (double pivot : {0.1, 0.9}) {  // negative from the start
    DenseCg cg(diag({1, 2, 3}), {1, 1, 0}, {1, -1, 2}, 3, 1, 100.0);
    cg.ctx->ps.as.slqpAugCntl[0] = pivot;
    cg.negate = true;
    int status = 0, it = 0;
    EXPECT_EQ(cg.run(&status, &it), 0);
    EXPECT_EQ(status, PCG_ZERO);
    EXPECT_EQ(it, 0);
    EXPECT_EQ(cg.hvCalls, 0);
    EXPECT_EQ(cg.w, Vec(3, 0.0));
    EXPECT_EQ(cg.ctx->ps.bar.cgTrouble, 1);
    EXPECT_EQ(cg.reanalysis, pivot <= 0.5 ? 1 : 0) << pivot;
  }
}

// A negligible first residual ends the run with no step: sqrt(r'g~) below 1e-10, or below 1e-10
// of |g| when the gradient is smaller than 1. An objective scaled small keeps its steps: the run
// is linear in g, so a scaled gradient gives the same step scaled.
TEST(ProjectedCg, NegligibleResidualIsRelativeToASmallGradient) {
  const int n = 3, m = 1;
  const Vec H = diag({1, 2, 4}), A = {1, 0, 0};  // one row: the null space is x0 = 0
  const Vec g = {1, 0.5, -0.25};                 // projected gradient (0, 0.5, -0.25)
  DenseCg unit(H, A, g, n, m, 1e6);
  int status = 0, it = 0;
  ASSERT_EQ(unit.run(&status, &it), 0);
  ASSERT_EQ(status, PCG_EXCT);
  ASSERT_TRUE(dense::allNear(unit.w, {0, -0.25, 0.0625}, 1e-12));
  struct Case {
    const char *name;
    Vec g;
    double scale;  // of the expected step relative to unit.w, or 0 for no step
  } cases[] = {
      {"small gradient, projection 1e-11 of a gradient of 1e-11", {1e-11, 0.5e-11, -0.25e-11}, 1e-11},
      {"tiny gradient, projection 1e-15", {1e-15, 0.5e-15, -0.25e-15}, 1e-15},
      {"gradient 1: projection below 1e-10 is negligible", {1, 0.5e-11, -0.25e-11}, 0},
      {"gradient 1e-6: projection below 1e-16 is negligible", {1e-6, 0.5e-17, -0.25e-17}, 0},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    DenseCg cg(H, A, tc.g, n, m, 1e6);
    status = 0, it = 0;
    ASSERT_EQ(cg.run(&status, &it), 0);
    if (tc.scale == 0) {
      EXPECT_EQ(status, PCG_ZERO);
      EXPECT_EQ(cg.w, Vec(n, 0.0));
      continue;
    }
    EXPECT_EQ(status, PCG_EXCT);
    for (int i = 0; i < n; i++) EXPECT_NEAR(cg.w[i], tc.scale * unit.w[i], 1e-12 * tc.scale) << i;
  }
}

// The convex-start step of the barrier never moves along non-positive curvature.
TEST(ProjectedCg, ConvexStartKeepsStepOnNegativeCurvature) {
  DenseCg cg(diag({-1, -2}), {}, {1, 1}, 2, 0, 5.0);
  cg.ctx->algorithmInUse = 1;
  cg.ctx->ps.bar.initialMuPending = 1;
  cg.ctx->barInitptInUse = 1;
  int status = 0, it = 0;
  cg.run(&status, &it);
  EXPECT_EQ(status, PCG_NCRV);
  EXPECT_EQ(cg.w, Vec(2, 0.0));
}

// A run stopped by its iteration limit and resumed (status 7) ends where an uninterrupted run
// ends, with the same total iteration count.
TEST(ProjectedCg, ResumeEqualsUninterruptedRun) {
  std::mt19937 rng(73);
  const int n = 12, m = 3;
  Vec H = dense::randomSpd(rng, n), A = dense::random(rng, m * n), g = dense::random(rng, n);
  DenseCg whole(H, A, g, n, m, 1e6);
  int status = 0, itWhole = 0;
  whole.run(&status, &itWhole);
  ASSERT_EQ(status, PCG_EXCT);
  ASSERT_GT(itWhole, 3);

  DenseCg parts(H, A, g, n, m, 1e6);
  parts.ctx->opt.cg_maxit = 3;
  int it = 0;
  status = 0;
  parts.run(&status, &it);
  ASSERT_EQ(status, PCG_MXIT);
  parts.ctx->opt.cg_maxit = 0;
  status = PCG_RESUME;
  parts.run(&status, &it);
  EXPECT_EQ(status, PCG_EXCT);
  EXPECT_EQ(it, itWhole);
  EXPECT_TRUE(dense::allNear(parts.w, whole.w, 1e-10));
  EXPECT_TRUE(dense::allNear(parts.w1, whole.w1, 1e-12));
}

// get_cos takes the largest signed cosine: a row with cosine -0.5 counts as 0; a zero row 1e16.
TEST(ProjectedCg, OrthogonalityMeasure) {
  dense::Context ctx;
  Vec Aval = {-1, 1};
  std::vector<int32_t> rows = {1, 2}, cols = {1, 2};
  Vec norms = {2.0, 1.0};  // row 1 = (-1, ...) scaled: cosine -0.5 with v = e1
  Vec v = {1, 0}, Av(2);
  EXPECT_DOUBLE_EQ(get_cos(ctx.get(), 2, 2, 2, Aval.data(), rows.data(), cols.data(), norms.data(), v.data(), Av.data(), 1.0), 0.0);
  Aval = {1, 1};
  EXPECT_DOUBLE_EQ(get_cos(ctx.get(), 2, 2, 2, Aval.data(), rows.data(), cols.data(), norms.data(), v.data(), Av.data(), 1.0), 0.5);
  norms[1] = 0.0;
  EXPECT_DOUBLE_EQ(get_cos(ctx.get(), 2, 2, 2, Aval.data(), rows.data(), cols.data(), norms.data(), v.data(), Av.data(), 1.0), 1e16);
  EXPECT_EQ(get_cos(ctx.get(), 2, 2, 2, Aval.data(), rows.data(), cols.data(), norms.data(), v.data(), Av.data(), 0.0), 0.0);
  EXPECT_EQ(Av, Vec(2, 0.0));
}

// An inexact augmented solve is refined until the projection is orthogonal to the rows; a row of
// zero norm makes every pass fail and asks for a fresh factorization.
TEST(ProjectedCg, RefinementAndReanalysisRequest) {
  std::mt19937 rng(74);
  const int n = 6, m = 2;
  Vec A = dense::random(rng, m * n);
  DenseCg cg(diag({1, 1, 1, 1, 1, 1}), A, dense::random(rng, n), n, m, 1.0);
  static int passes;
  passes = 0;
  auto exact = cg.cb.augSolve;
  struct Sloppy {
    decltype(exact) inner;
    DenseCg *d;
  } sloppy{exact, &cg};
  PcgCallbacks cb = cg.cb;
  cb.user = &sloppy;
  cb.augSolve = [](VPR_context *c, const PcgProblem *pr, const double *a, const double *b, double *u,
                   double *z, PcgVectors *v, void *user) {
    Sloppy *s = static_cast<Sloppy *>(user);
    s->inner(c, pr, a, b, u, z, v, s->d);
    if (passes++ == 0) u[0] += 1e-6;  // the first solve is off
  };
  cb.hessVec = nullptr;
  Vec r = dense::random(rng, n), gt(n), y(m);
  int reanalysis = 0;
  project_rWith(cg.ctx.get(), &cg.prob, &cg.vec, r.data(), gt.data(), y.data(), &reanalysis, &cb);
  EXPECT_GT(passes, 1);
  EXPECT_LT(dense::maxAbs(dense::matmul(A, gt, m, n, 1)), 1e-14);
  EXPECT_EQ(reanalysis, 0);

  // Zero-norm row: seven refinement passes, then the request (pivot threshold 0.1 <= 0.5).
  cg.rowNorms[1] = 0.0;
  passes = 1;
  project_rWith(cg.ctx.get(), &cg.prob, &cg.vec, r.data(), gt.data(), y.data(), &reanalysis, &cb);
  EXPECT_EQ(passes, 1 + 1 + 7);
  EXPECT_EQ(reanalysis, 1);
}

}  // namespace
