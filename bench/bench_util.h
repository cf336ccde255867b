// Small timer harness shared by the benchmarks, and a context with a problem set up directly.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <vector>

#include "context/runtime.h"

// Processor time of the whole process (seconds): unaffected by other programs on a busy machine
// as long as only the calling thread works.
inline double benchCpuNow() { return (double)std::clock() / CLOCKS_PER_SEC; }

// The machine's one-minute load average (printed with parallel figures).
inline double benchLoadAverage() {
  double l = -1;
  if (FILE *f = fopen("/proc/loadavg", "r")) {
    if (fscanf(f, "%lf", &l) != 1) l = -1;
    fclose(f);
  }
  return l;
}

inline double benchNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Best of reps timings of f (seconds).
template <class F>
double bestOf(int reps, F &&f) {
  double best = 1e300;
  for (int r = 0; r < reps; r++) {
    double t0 = benchNow();
    f();
    double t = benchNow() - t0;
    if (t < best) best = t;
  }
  return best;
}

template <class T>
void benchFill(VPR_context *ctx, T **slot, const std::vector<T> &v) {
  vpr_free_typed(slot);
  if (v.empty()) return;
  vpr_malloc_typed(ctx, slot, v.size());
  memcpy(*slot, v.data(), sizeof(T) * v.size());
}

// A quiet classic context with n variables, m constraints and the given Jacobian pattern.
inline VPR_context *benchContext(int n, int m, const std::vector<int> &cons, const std::vector<int> &vars) {
  VPR_context *ctx = VPR_new();
  ctx->opt.outlev = 0;
  ProblemData &p = ctx->prob;
  p.n = n;
  p.m = m;
  benchFill(ctx, &p.x, std::vector<double>((size_t)n, 0.5));
  benchFill(ctx, &p.xLoBnds, std::vector<double>((size_t)n, -1e20));
  benchFill(ctx, &p.xUpBnds, std::vector<double>((size_t)n, 1e20));
  benchFill(ctx, &p.objGrad, std::vector<double>((size_t)n, 0.0));
  benchFill(ctx, &p.c, std::vector<double>((size_t)m, 0.0));
  p.nnzJ = (long long)cons.size();
  benchFill(ctx, &p.jacIndexCons, cons);
  benchFill(ctx, &p.jacIndexVars, vars);
  benchFill(ctx, &p.jac, std::vector<double>(cons.size(), 0.0));
  ctx->problemDefined = 1;
  return ctx;
}

inline void benchRelease(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  for (double **s : {&p.x, &p.xLoBnds, &p.xUpBnds, &p.objGrad, &p.c, &p.jac}) vpr_free_double(s);
  vpr_free_int(&p.jacIndexCons);
  vpr_free_int(&p.jacIndexVars);
  VPR_free(&ctx);
}
