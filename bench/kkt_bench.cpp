// KKT system of the direct interior-point step on barrier states of two model problems, with
// the platform's sparse direct solver: time of the formation (values into the sorted upper
// triangle), the numerical factorization and one solve (condensation, solve, expansion), as
// medians with their spread, and the share of the formation in the factorization. Each state's
// step is checked against the full primal-dual system before any time is printed.
//
//   grid: min 1/2 x'Lx (5-point Laplacian of a k x k grid, shifted), x >= 0, and one sparse
//         equality x_i - x_{i+1} + x_{i+k} = 0 at every tenth grid point.
//   qp:   a random sparse convex QP: n variables, n/2 inequalities of four entries, x >= 0,
//         the entries drawn from a window of 200 indices.
//
// Usage: bench_kkt_bench [maxN [minN [threads]]]   (defaults 1000000, 1, 1; sizes 10^4, 10^5, 10^6
// between minN and maxN). With more than one thread the solver orders by nested dissection,
// with one by minimum degree (the controls of the KKT matrix).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_timer.h"
#include "bench_util.h"
#include "context/context.h"
#include "interior/barrier.h"
#include "interior/linsys/kkt.h"
#include "platform/platform.h"

namespace {

struct Trip {
  int r, c;
  double v;
};

struct State {
  int n = 0, numEq = 0, numIneq = 0;
  std::vector<Trip> hess;  // upper triangle, 0-based
  std::vector<Trip> jac;   // x entries of equality and inequality rows
};

State gridProblem(int k) {
  State s;
  s.n = k * k;
  for (int i = 0; i < k; i++)
    for (int j = 0; j < k; j++) {
      const int v = i * k + j;
      s.hess.push_back({v, v, 4.01});
      if (j + 1 < k) s.hess.push_back({v, v + 1, -1.0});
      if (i + 1 < k) s.hess.push_back({v, v + k, -1.0});
    }
  for (int v = 0; v + k + 1 < s.n; v += 10) {
    s.jac.push_back({s.numEq, v, 1.0});
    s.jac.push_back({s.numEq, v + 1, -1.0});
    s.jac.push_back({s.numEq, v + k, 1.0});
    s.numEq++;
  }
  return s;
}

State qpProblem(int n) {
  std::mt19937 gen(5u);
  // Partners are drawn from a window of 200 indices, so that the fill stays that of a banded
  // matrix (a pattern drawn from all n indices fills in almost completely at these sizes).
  std::uniform_int_distribution<int> offset(-100, 100);
  auto pickNear = [&](int v) { return std::min(n - 1, std::max(0, v + offset(gen))); };
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  State s;
  s.n = n;
  for (int v = 0; v < n; v++) {
    s.hess.push_back({v, v, 4.0});
    const int w1 = pickNear(v), w2 = pickNear(v);
    if (w1 > v) s.hess.push_back({v, w1, 0.5 * u(gen)});
    if (w2 > v && w2 != w1) s.hess.push_back({v, w2, 0.5 * u(gen)});
  }
  s.numIneq = n / 2;
  for (int r = 0; r < s.numIneq; r++) {
    int cols[4];
    const int centre = (int)((long long)r * n / std::max(s.numIneq, 1));
    for (int t = 0; t < 4; t++) cols[t] = pickNear(centre);
    std::sort(cols, cols + 4);
    for (int t = 0; t < 4; t++)
      if (t == 0 || cols[t] != cols[t - 1]) s.jac.push_back({r, cols[t], u(gen)});
  }
  return s;
}

// Lays the barrier problem out: rows of the state, a lower bound 0 on every variable (bound row
// x_j - s = 0), slacks 1 + small noise, multipliers 0.5.
void layOut(VPR_context *ctx, const State &s) {
  BarrierData &b = ctx->ps.bar;
  ctx->opt.hessopt = 1;
  ctx->tr.nInternal = s.n;
  b.numX = b.numXElastic = s.n;
  b.numEqRows = s.numEq;
  b.numIneqRows = s.numIneq;
  b.numConRows = s.numEq + s.numIneq;
  b.numFixedRows = 0;
  b.numBndRows = s.n;
  b.numSlacks = b.numIneqRows + b.numBndRows;
  b.numPrimal = b.numX + b.numSlacks;
  b.barNumRows = b.numConRows + b.numBndRows;
  b.kktForm = b.augForm = 1;
  b.kktOrder = b.augOrder = b.numX + b.barNumRows;
  b.kktSolverKind = b.augSolverKind = LINSOLVER_MKLPARDISO;
  std::vector<Trip> J = s.jac;
  for (int k = 0; k < s.n; k++) J.push_back({b.numConRows + k, k, 1.0});
  std::mt19937 gen(3u);
  std::uniform_real_distribution<double> u(0.5, 1.5);
  std::vector<double> slack((size_t)b.numSlacks);
  for (double &v : slack) v = u(gen);
  for (int k = 0; k < s.numIneq; k++) J.push_back({s.numEq + k, s.n + k, -slack[(size_t)k]});
  for (int k = 0; k < s.n; k++)
    J.push_back({b.numConRows + k, s.n + s.numIneq + k, -slack[(size_t)(s.numIneq + k)]});
  b.jacNnz = (long long)J.size();
  vpr_malloc_double(ctx, &b.jacBar, J.size());
  vpr_malloc_int(ctx, &b.jacRow, J.size());
  vpr_malloc_int(ctx, &b.jacCol, J.size());
  for (size_t k = 0; k < J.size(); k++) {
    b.jacBar[k] = J[k].v;
    b.jacRow[k] = J[k].r + 1;
    b.jacCol[k] = J[k].c + 1;
  }
  vpr_malloc_double(ctx, &b.xBar, (uint64_t)b.numPrimal);
  vpr_malloc_double(ctx, &b.slackDiag, (uint64_t)b.numSlacks);
  for (int k = 0; k < b.numSlacks; k++) {
    b.xBar[s.n + k] = slack[(size_t)k];
    b.slackDiag[k] = 0.5 * slack[(size_t)k];
  }
  vpr_malloc_int(ctx, &b.bndRowVar, (uint64_t)b.numBndRows);
  for (int k = 0; k < s.n; k++) b.bndRowVar[k] = k + 1;
  ctx->tr.nnzHInternal = (long long)s.hess.size();
  vpr_malloc_int(ctx, &ctx->tr.hessIndexRowsInternal, s.hess.size());
  vpr_malloc_int(ctx, &ctx->tr.hessIndexColsInternal, s.hess.size());
  vpr_malloc_double(ctx, &ctx->tr.hessInternal, s.hess.size());
  for (size_t k = 0; k < s.hess.size(); k++) {
    ctx->tr.hessIndexRowsInternal[k] = s.hess[k].r;
    ctx->tr.hessIndexColsInternal[k] = s.hess[k].c;
    ctx->tr.hessInternal[k] = s.hess[k].v;
  }
  b.barMu = 0.1;
  b.kktNeedsAnalysis = 1;
  barrierLinSysAllocate(ctx, 1);
}

// ||K_full [dx; -dlambda] - rhs|| / ||rhs|| over the whole primal vector and all rows.
double fullResidual(VPR_context *ctx, const std::vector<double> &dx,
                    const std::vector<double> &dl, const std::vector<double> &rhs) {
  const BarrierData &b = ctx->ps.bar;
  const int np = b.numPrimal;
  std::vector<double> r(rhs);
  for (long long k = 0; k < ctx->tr.nnzHInternal; k++) {
    const int i = ctx->tr.hessIndexRowsInternal[k], j = ctx->tr.hessIndexColsInternal[k];
    const double h = ctx->tr.hessInternal[k];
    r[(size_t)i] -= h * dx[(size_t)j];
    if (i != j) r[(size_t)j] -= h * dx[(size_t)i];
  }
  for (int k = 0; k < b.numSlacks; k++) r[(size_t)(b.numX + k)] -= b.slackDiag[k] * dx[(size_t)(b.numX + k)];
  for (long long k = 0; k < b.jacNnz; k++) {
    const int row = b.jacRow[k] - 1, col = b.jacCol[k] - 1;
    r[(size_t)col] -= b.jacBar[k] * -dl[(size_t)row];
    r[(size_t)(np + row)] -= b.jacBar[k] * dx[(size_t)col];
  }
  double a = 0, c = 0;
  for (size_t i = 0; i < r.size(); i++) {
    a += r[i] * r[i];
    c += rhs[i] * rhs[i];
  }
  return std::sqrt(a / c);
}

struct Spread {
  double med, lo, hi;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

void runGuarded(const char *name, VPR_context *ctx, const State &s, int reps);

int gThreads = 1;

void run(const char *name, const State &s, int reps) {
  VPR_context *ctx = VPR_new();
  ctx->opt.outlev = 1;
  ctx->opt.par_lsnumthreads = gThreads;
  ctx->numThreads = gThreads;
  ctx->ps.hslGrowthDivisor = 4;
  ctx->opt.debug = getenv("KKT_DEBUG") ? 1 : 0;
  BarrierData &b = ctx->ps.bar;
  const int rc = vpr_guard(ctx, [&] {
    runGuarded(name, ctx, s, reps);
    return 0;
  });
  if (rc != 0) std::printf("%-5s n=%-8d FAILED with return code %d\n", name, s.n, rc);
  std::fflush(stdout);
  barrierFreeWork(ctx);
  for (int32_t **p : {&ctx->tr.hessIndexRowsInternal, &ctx->tr.hessIndexColsInternal}) vpr_free_int(p);
  vpr_free_double(&ctx->tr.hessInternal);
  VPR_free(&ctx);
  (void)b;
}

void runGuarded(const char *name, VPR_context *ctx, const State &s, int reps) {
  layOut(ctx, s);
  BarrierData &b = ctx->ps.bar;
  const double t0 = benchNow();
  barrierKKTinit(ctx);
  const double tInit = benchNow() - t0;
  barrierKKTform(ctx, 1);
  const double t1 = benchNow();
  barrierKKTfactor(ctx, b.barNumRows);  // the first call also analyses
  const double tFirst = benchNow() - t1;
  const size_t np = (size_t)b.numPrimal, N = np + (size_t)b.barNumRows;
  std::vector<double> rhs(N), work(N), dx(np), dl(N), scratch(np), w1(N), w2(N), w3(N);
  std::mt19937 gen(9u);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (double &v : rhs) v = u(gen);
  std::vector<double> tf, tk, ts;
  double worst = 0.0;
  for (int r = 0; r < reps; r++) {
    double a = benchNow();
    barrierKKTform(ctx, 1);
    double c = benchNow();
    barrierKKTfactor(ctx, b.barNumRows);
    double d = benchNow();
    work = rhs;
    barrierKKTsolve(ctx, scratch.data(), dx.data(), dl.data(), work.data(), w1.data(), w2.data(),
                    w3.data(), 0, 0);
    double e = benchNow();
    tf.push_back(c - a);
    tk.push_back(d - c);
    ts.push_back(e - d);
    worst = std::max(worst, fullResidual(ctx, dx, dl, rhs));
  }
  if (!(worst <= 1e-8) || b.lin.kktNegEig != b.barNumRows) {
    std::printf("%-5s n=%-8d CHECK FAILED: residual %.2e, negative eigenvalues %lld of %d\n", name,
                s.n, worst, b.lin.kktNegEig, b.barNumRows);
  } else {
    const Spread f = spread(tf), k = spread(tk), v = spread(ts);
    std::printf(
        "%-5s n=%-8d order=%-8d nnz=%-9lld pattern %.3fs, analysis+factor %.3fs | form %.4f "
        "(%.4f-%.4f)  factor %.4f (%.4f-%.4f)  solve %.4f (%.4f-%.4f) s | form/factor %.3f  "
        "residual %.1e\n",
        name, s.n, b.kktOrder, b.kktNnz, tInit, tFirst, f.med, f.lo, f.hi, k.med, k.lo, k.hi,
        v.med, v.lo, v.hi, f.med / k.med, worst);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const long long maxN = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const long long minN = argc > 2 ? std::atoll(argv[2]) : 1;
  gThreads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  platformMklSetNumThreads(gThreads);
  std::printf("KKT formation / factorization / solve, %d thread(s), medians (min-max)\n", gThreads);
  for (int k : {100, 317, 1000}) {
    if ((long long)k * k > maxN) break;
    if ((long long)k * k < minN) continue;
    const int reps = k >= 1000 ? 3 : 7;
    run("grid", gridProblem(k), reps);
    run("qp", qpProblem(k * k), reps);
  }
  return 0;
}
