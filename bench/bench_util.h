// Small timer harness shared by the benchmarks, and a context with a problem set up directly.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include "context/runtime.h"
#include "factor/hslint.h"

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

// A symmetric matrix for the factorization benchmarks: lower-triangle coordinates, 1-based, and
// the number of negative eigenvalues it is known to have (-1: not known).
struct BenchSymMatrix {
  std::string name;
  hslint n = 0;
  std::vector<int> irn, jcn;  // 1-based, irn >= jcn
  std::vector<double> val;
  long long knownNeg = -1;
  void add(int i, int j, double v) {
    irn.push_back(std::max(i, j));
    jcn.push_back(std::min(i, j));
    val.push_back(v);
  }
};

// The 3-D grid Laplacian (7-point stencil) of side k with diagonal 6.5: positive definite.
inline BenchSymMatrix benchGrid3d(int k) {
  BenchSymMatrix m;
  m.name = "3d k=" + std::to_string(k);
  m.n = (hslint)k * k * k;
  m.knownNeg = 0;
  for (int z = 0; z < k; z++)
    for (int y = 0; y < k; y++)
      for (int x = 0; x < k; x++) {
        int id = 1 + x + k * (y + k * z);
        m.add(id, id, 6.5);
        if (x > 0) m.add(id, id - 1, -1.0);
        if (y > 0) m.add(id, id - k, -1.0);
        if (z > 0) m.add(id, id - k * k, -1.0);
      }
  return m;
}

// ||b - A x||_inf / ||b||_inf for the symmetric matrix A.
inline double benchRelResidual(const BenchSymMatrix &m, const std::vector<double> &b,
                               const std::vector<double> &x) {
  std::vector<double> r = b;
  for (size_t k = 0; k < m.val.size(); k++) {
    const int i = m.irn[k] - 1, j = m.jcn[k] - 1;
    r[i] -= m.val[k] * x[j];
    if (i != j) r[j] -= m.val[k] * x[i];
  }
  double rn = 0.0, bn = 0.0;
  for (hslint i = 0; i < m.n; i++) {
    rn = std::max(rn, std::fabs(r[i]));
    bn = std::max(bn, std::fabs(b[i]));
  }
  return rn / bn;
}

// Timings of repetitions: median, minimum and maximum (0 when there are none).
struct BenchTimes {
  std::vector<double> t;
  double median() const {
    std::vector<double> s = t;
    std::sort(s.begin(), s.end());
    return s.empty() ? 0.0 : s[s.size() / 2];
  }
  double lo() const { return t.empty() ? 0.0 : *std::min_element(t.begin(), t.end()); }
  double hi() const { return t.empty() ? 0.0 : *std::max_element(t.begin(), t.end()); }
};
