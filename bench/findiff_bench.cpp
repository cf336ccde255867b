// Finite-difference gradients:
//  1. a sparse problem with n = 100000 variables, m = 100000 constraints and nnzJ = 1000000:
//     the run against the same number of direct calls of the routine, and the cost the
//     variable-to-entries map saves against scanning the whole pattern for every variable;
//  2. the speedup of the parallel region with 1, 2, 4 and 8 threads on an expensive routine.
#include <cmath>
#include <cstdio>

#include "bench_util.h"
#include "eval/evaluation.h"
#include "eval/findiff.h"
#include "platform/platform.h"

namespace {

// obj = sum x_i^2, c_i = x_i x_(i+1): O(n + m) per evaluation.
int sparseFunc(const int, const int n, const int m, const int, const int, const double *const x, const double *const,
               double *const obj, double *const c, double *const, double *const, double *const, double *const,
               void *) {
  double s = 0;
  for (int i = 0; i < n; i++) s += x[i] * x[i];
  *obj = s;
  for (int i = 0; i < m; i++) c[i] = x[i] * x[i + 1 < n ? i + 1 : 0];
  return 0;
}

volatile double sink;

// An expensive routine: about 100000 transcendental evaluations (roughly a millisecond).
int expensiveFunc(const int, const int n, const int m, const int, const int, const double *const x,
                  const double *const, double *const obj, double *const c, double *const, double *const,
                  double *const, double *const, void *) {
  double s = 0;
  for (int k = 0; k < 100000; k++) s += std::sin(x[k % n] + 1e-5 * k);
  *obj = s;
  for (int i = 0; i < m; i++) c[i] = s * x[i];
  return 0;
}

}  // namespace

int main() {
  const int n = 100000, perRow = 10;
  std::vector<int> cons, vars;
  for (int i = 0; i < n; i++)
    for (int k = 0; k < perRow; k++) {
      cons.push_back(i);
      vars.push_back((int)(((long long)i + (long long)k * 9973) % n));
    }
  printf("Sparse problem: n = %d, m = %d, nnzJ = %zu\n", n, n, cons.size());
  VPR_context *ctx = benchContext(n, n, cons, vars);
  ctx->func_callback = sparseFunc;
  ctx->opt.gradopt = 2;
  ProblemData &p = ctx->prob;
  callbackForFC(ctx, 1, p.x, nullptr, &p.obj, p.c, nullptr, nullptr, nullptr, nullptr, nullptr);

  // One thread: the run against the same evaluations made through the dispatch and directly,
  // each x_j perturbed in turn as the run does; processor time, so that other programs on the
  // machine do not enter the ratios.
  std::vector<double> cc((size_t)n), xs(p.x, p.x + n);
  double obj;
  platformOmpSetNumThreads(1);
  double c0 = benchCpuNow();
  computeFinDiffGACallback(ctx, nullptr, p.x, p.objGrad, p.jac, nullptr, nullptr, nullptr, nullptr);
  const double cpuFd = benchCpuNow() - c0;
  c0 = benchCpuNow();
  for (int j = 0; j < n; j++) {
    xs[(size_t)j] += 1e-8;
    callbackForFC(ctx, 1, xs.data(), nullptr, &obj, cc.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    xs[(size_t)j] -= 1e-8;
  }
  const double cpuDispatch = benchCpuNow() - c0;
  c0 = benchCpuNow();
  for (int j = 0; j < n; j++) {
    xs[(size_t)j] += 1e-8;
    sparseFunc(1, n, n, 0, 0, xs.data(), nullptr, &obj, cc.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    xs[(size_t)j] -= 1e-8;
  }
  const double cpuDirect = benchCpuNow() - c0;
  printf("  1 thread, processor time: finite-difference gradient %.2f s; the same %d evaluations through the"
         " dispatch %.2f s (ratio %.3f), as direct calls %.2f s (ratio %.3f)\n",
         cpuFd, n, cpuDispatch, cpuFd / cpuDispatch, cpuDirect, cpuFd / cpuDirect);
  platformOmpSetNumThreads(8);
  const double tFd8 = bestOf(1, [&] {
    computeFinDiffGACallback(ctx, nullptr, p.x, p.objGrad, p.jac, nullptr, nullptr, nullptr, nullptr);
  });
  printf("  8 threads, wall time: finite-difference gradient %.2f s (load average %.1f)\n", tFd8, benchLoadAverage());
  // The work the map replaces: one scan of the whole pattern per variable.
  long long hits = 0;
  const double tScan = bestOf(3, [&] {
    for (long long k = 0; k < p.nnzJ; k++) hits += p.jacIndexVars[k] == 12345;
  });
  sink = (double)hits;
  finDiffMapsInvalidate(ctx);
  const double tMap = bestOf(1, [&] { finDiffJacobianMap(ctx); });
  printf("  whole-pattern scan per variable, projected: %.1f s (%.2f ms per scan x %d variables);"
         " map built once: %.4f s\n",
         tScan * n, 1e3 * tScan, n, tMap);
  benchRelease(ctx);

  printf("\nParallel region on an expensive routine (n = 64, forward differences; load average %.1f)\n",
         benchLoadAverage());
  VPR_context *e = benchContext(64, 4, {}, {});
  e->func_callback = expensiveFunc;
  e->opt.gradopt = 2;
  ProblemData &q = e->prob;
  callbackForFC(e, 1, q.x, nullptr, &q.obj, q.c, nullptr, nullptr, nullptr, nullptr, nullptr);
  double t1 = 0;
  printf("%8s %10s %9s %11s\n", "threads", "seconds", "speedup", "efficiency");
  for (int threads : {1, 2, 4, 8}) {
    platformOmpSetNumThreads(threads);
    const double t = bestOf(3, [&] {
      computeFinDiffGACallback(e, nullptr, q.x, q.objGrad, q.jac, nullptr, nullptr, nullptr, nullptr);
    });
    if (threads == 1) t1 = t;
    printf("%8d %10.4f %9.2f %11.2f\n", threads, t, t1 / t, t1 / t / threads);
  }
  benchRelease(e);
  return 0;
}
