// Small internal problems with analytic derivatives, loaded straight into a context's internal
// problem, for the tests of the barrier layout, evaluations and slack rules.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier_steps.h"

namespace barrier_test {

constexpr double INF = 1e20;

struct TestProblem {
  int n = 0, m = 0;
  std::vector<double> xLo, xUp, cLo, cUp;
  std::vector<int> xKind, cKind;        // bound kinds, derived by hand
  std::vector<int> jCon, jVar;          // Jacobian pattern, 0-based
  std::function<double(const double *)> f;
  std::function<void(const double *, double *)> grad;
  std::function<void(const double *, double *)> cons;
  std::function<void(const double *, double *)> jac;  // values in pattern order
  // Dense n x n Hessian of f + sum_i lam[i] c_i.
  std::function<void(const double *, const double *, double *)> hessLag;
};

// HS071: min x0 x3 (x0 + x1 + x2) + x2 subject to x0 x1 x2 x3 >= 25,
// x0^2 + x1^2 + x2^2 + x3^2 = 40, 1 <= x <= 5.
inline TestProblem hs071() {
  TestProblem p;
  p.n = 4;
  p.m = 2;
  p.xLo.assign(4, 1.0);
  p.xUp.assign(4, 5.0);
  p.xKind.assign(4, 3);
  p.cLo = {25.0, 40.0};
  p.cUp = {INF, 40.0};
  p.cKind = {1, 4};
  p.jCon = {0, 0, 0, 0, 1, 1, 1, 1};
  p.jVar = {0, 1, 2, 3, 0, 1, 2, 3};
  p.f = [](const double *x) { return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]; };
  p.grad = [](const double *x, double *g) {
    g[0] = x[3] * (2 * x[0] + x[1] + x[2]);
    g[1] = x[0] * x[3];
    g[2] = x[0] * x[3] + 1;
    g[3] = x[0] * (x[0] + x[1] + x[2]);
  };
  p.cons = [](const double *x, double *c) {
    c[0] = x[0] * x[1] * x[2] * x[3];
    c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
  };
  p.jac = [](const double *x, double *v) {
    v[0] = x[1] * x[2] * x[3];
    v[1] = x[0] * x[2] * x[3];
    v[2] = x[0] * x[1] * x[3];
    v[3] = x[0] * x[1] * x[2];
    for (int j = 0; j < 4; j++) v[4 + j] = 2 * x[j];
  };
  p.hessLag = [](const double *x, const double *l, double *H) {
    for (int k = 0; k < 16; k++) H[k] = 0;
    auto set = [&](int i, int j, double v) {
      H[i * 4 + j] += v;
      if (i != j) H[j * 4 + i] += v;
    };
    set(0, 0, 2 * x[3]);
    set(0, 1, x[3]);
    set(0, 2, x[3]);
    set(0, 3, 2 * x[0] + x[1] + x[2]);
    set(1, 3, x[0]);
    set(2, 3, x[0]);
    set(0, 1, l[0] * x[2] * x[3]);
    set(0, 2, l[0] * x[1] * x[3]);
    set(0, 3, l[0] * x[1] * x[2]);
    set(1, 2, l[0] * x[0] * x[3]);
    set(1, 3, l[0] * x[0] * x[2]);
    set(2, 3, l[0] * x[0] * x[1]);
    for (int j = 0; j < 4; j++) set(j, j, 2 * l[1]);
  };
  return p;
}

// Every kind of bound and constraint:
//   x0 free, x1 >= 0, x2 <= 3, -1 <= x3 <= 2, x4 = 2 (fixed)
//   c0 = x0 + x1^2            = 1      (equality)
//   c1 = x1 x2               >= -1     (lower only)
//   c2 = x0^2 + x3           <= 4      (upper only)
//   c3 = exp(0.1 x2) + x4 x3 in [0, 10] (range)
//   c4 = x0 x3                          (neither bound finite)
inline TestProblem mixed() {
  TestProblem p;
  p.n = 5;
  p.m = 5;
  p.xLo = {-INF, 0.0, -INF, -1.0, 2.0};
  p.xUp = {INF, INF, 3.0, 2.0, 2.0};
  p.xKind = {0, 1, 2, 3, 4};
  p.cLo = {1.0, -1.0, -INF, 0.0, -INF};
  p.cUp = {1.0, INF, 4.0, 10.0, INF};
  p.cKind = {4, 1, 2, 3, 0};
  p.jCon = {0, 0, 1, 1, 2, 2, 3, 3, 3, 4, 4};
  p.jVar = {0, 1, 1, 2, 0, 3, 2, 4, 3, 0, 3};
  p.f = [](const double *x) {
    return x[0] * x[0] + x[1] * x[2] + std::sin(x[3]) + x[4] * x[0] + x[1] * x[1] * x[3];
  };
  p.grad = [](const double *x, double *g) {
    g[0] = 2 * x[0] + x[4];
    g[1] = x[2] + 2 * x[1] * x[3];
    g[2] = x[1];
    g[3] = std::cos(x[3]) + x[1] * x[1];
    g[4] = x[0];
  };
  p.cons = [](const double *x, double *c) {
    c[0] = x[0] + x[1] * x[1];
    c[1] = x[1] * x[2];
    c[2] = x[0] * x[0] + x[3];
    c[3] = std::exp(0.1 * x[2]) + x[4] * x[3];
    c[4] = x[0] * x[3];
  };
  p.jac = [](const double *x, double *v) {
    v[0] = 1;
    v[1] = 2 * x[1];
    v[2] = x[2];
    v[3] = x[1];
    v[4] = 2 * x[0];
    v[5] = 1;
    v[6] = 0.1 * std::exp(0.1 * x[2]);
    v[7] = x[3];
    v[8] = x[4];
    v[9] = x[3];
    v[10] = x[0];
  };
  p.hessLag = [](const double *x, const double *l, double *H) {
    for (int k = 0; k < 25; k++) H[k] = 0;
    auto set = [&](int i, int j, double v) {
      H[i * 5 + j] += v;
      if (i != j) H[j * 5 + i] += v;
    };
    set(0, 0, 2);
    set(1, 2, 1);
    set(3, 3, -std::sin(x[3]));
    set(0, 4, 1);
    set(1, 1, 2 * x[3]);
    set(1, 3, 2 * x[1]);
    set(1, 1, 2 * l[0]);
    set(1, 2, l[1]);
    set(0, 0, 2 * l[2]);
    set(2, 2, l[3] * 0.01 * std::exp(0.1 * x[2]));
    set(3, 4, l[3]);
    set(0, 3, l[4]);
  };
  return p;
}

// A context whose internal problem is p (direct algorithm, exact Hessian, ma57).
inline int appendText(const char *text, void *user) {
  static_cast<std::string *>(user)->append(text);
  return 0;
}

struct Loaded {
  VPR_context *ctx = nullptr;
  TestProblem p;
  std::string log;  // everything the library printed
  explicit Loaded(const TestProblem &prob, int algorithm = 1) : p(prob) {
    ctx = VPR_new_puts(appendText, &log);
    fill(algorithm);
  }
  // Loads the internal problem (again, after a definition through the public interface).
  void fill(int algorithm = 1) {
    TransformData &t = ctx->tr;
    t.nInternal = p.n;
    t.mInternal = p.m;
    auto dbl = [&](double **slot, const std::vector<double> &v, int len) {
      vpr_malloc_double(ctx, slot, (uint64_t)std::max(len, 1));
      for (int i = 0; i < len; i++) (*slot)[i] = i < (int)v.size() ? v[i] : 0.0;
    };
    auto in = [&](int32_t **slot, const std::vector<int> &v, int len) {
      vpr_malloc_int(ctx, slot, (uint64_t)std::max(len, 1));
      for (int i = 0; i < len; i++) (*slot)[i] = i < (int)v.size() ? v[i] : 0;
    };
    dbl(&t.xLoInternal, p.xLo, p.n);
    dbl(&t.xUpInternal, p.xUp, p.n);
    dbl(&t.cLoInternal, p.cLo, p.m);
    dbl(&t.cUpInternal, p.cUp, p.m);
    dbl(&t.xInternal, {}, p.n);
    dbl(&t.cInternal, {}, p.m);
    dbl(&t.objGradInternal, {}, p.n);
    dbl(&t.lambdaInternal, {}, p.n + p.m);
    in(&t.xBndTypeInternal, p.xKind, p.n);
    in(&t.cBndTypeInternal, p.cKind, p.m);
    in(&t.honorBndsInternal, {}, p.n);
    const int nnz = (int)p.jCon.size();
    t.nnzJInternal = nnz;
    in(&t.jacIndexConsInternal, p.jCon, nnz);
    in(&t.jacIndexVarsInternal, p.jVar, nnz);
    dbl(&t.jacInternal, {}, nnz);
    t.isBoundConstrained = p.m == 0 && p.n > 0;
    ctx->algorithmInUse = algorithm;
    ctx->linsolverInUse = LINSOLVER_MA57;
    ctx->ps.bar.objScalePen = 1.0;
    ctx->ps.bar.slackFloor = 5e-16;
    ctx->ps.bar.tauBoundary = 0.995;
  }
  ~Loaded() { VPR_free(&ctx); }
  BarrierData &bar() { return ctx->ps.bar; }
};

}  // namespace barrier_test
