// A small problem set up directly in a context (sizes, bounds, patterns, value arrays) for the
// tests of the evaluation dispatch, the finite differences and the derivative checker, with the
// log captured through the output callback.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "eval/derivcheck.h"
#include "eval/eval.h"
#include "eval/evaluation.h"
#include "eval/findiff.h"
#include "context/runtime.h"
#include "model/model.h"

inline int captureOutput(const char *text, void *user) {
  static_cast<std::string *>(user)->append(text);
  return (int)strlen(text);
}

inline bool closeRel(double a, double b, double tol) {
  return std::fabs(a - b) <= tol * std::max({1.0, std::fabs(a), std::fabs(b)});
}

inline int countOf(const std::string &text, const std::string &piece) {
  int count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) count++;
  return count;
}

template <class T>
void fillSlot(VPR_context *ctx, T **slot, const std::vector<T> &values) {
  vpr_free_typed(slot);
  if (values.empty()) return;
  vpr_malloc_typed(ctx, slot, values.size());
  memcpy(*slot, values.data(), sizeof(T) * values.size());
}

struct EvalFixture {
  std::string out;
  VPR_context *ctx = nullptr;

  EvalFixture() {
    ctx = VPR_new_puts(captureOutput, &out);
    ctx->putsUserParams = &out;
  }
  ~EvalFixture() {
    if (!ctx) return;
    if (ctx->modelRecord) {
      VXMODdestruct(ctx->modelRecord);
      ctx->modelRecord = nullptr;
    }
    release();
    VPR_free(&ctx);
  }

  // Defines n variables with bounds, m constraints and the Jacobian pattern; every value array
  // is allocated and x is set to x0.
  void define(int n, int m, const std::vector<int> &jacCons, const std::vector<int> &jacVars,
              const std::vector<double> &x0, std::vector<double> lo = {}, std::vector<double> up = {}) {
    ProblemData &p = ctx->prob;
    p.n = n;
    p.m = m;
    if (lo.empty()) lo.assign((size_t)n, -1e20);
    if (up.empty()) up.assign((size_t)n, 1e20);
    fillSlot(ctx, &p.xLoBnds, lo);
    fillSlot(ctx, &p.xUpBnds, up);
    fillSlot(ctx, &p.findiffLoBnds, lo);
    fillSlot(ctx, &p.findiffUpBnds, up);
    fillSlot(ctx, &p.x, x0);
    fillSlot(ctx, &p.objGrad, std::vector<double>((size_t)n, 0.0));
    fillSlot(ctx, &p.c, std::vector<double>((size_t)m, 0.0));
    fillSlot(ctx, &p.cLoBnds, std::vector<double>((size_t)m, -1e20));
    fillSlot(ctx, &p.cUpBnds, std::vector<double>((size_t)m, 1e20));
    fillSlot(ctx, &p.lambda, std::vector<double>((size_t)(m + n), 0.0));
    p.nnzJ = (long long)jacCons.size();
    fillSlot(ctx, &p.jacIndexCons, jacCons);
    fillSlot(ctx, &p.jacIndexVars, jacVars);
    fillSlot(ctx, &p.jac, std::vector<double>(jacCons.size(), 0.0));
    ctx->problemDefined = 1;
  }

  void defineHessian(const std::vector<int> &rows, const std::vector<int> &cols) {
    ProblemData &p = ctx->prob;
    p.nnzH = (long long)rows.size();
    fillSlot(ctx, &p.hessIndexRows, rows);
    fillSlot(ctx, &p.hessIndexCols, cols);
    fillSlot(ctx, &p.hess, std::vector<double>(rows.size(), 0.0));
  }

  // Least-squares problem: n variables, r residuals with the residual-Jacobian pattern.
  void defineLsq(int n, int r, const std::vector<long long> &rsds, const std::vector<long long> &vars,
                 const std::vector<double> &x0) {
    define(n, 0, {}, {}, x0);
    ProblemData &p = ctx->prob;
    ctx->isLsq = 1;
    p.lsqN = n;
    p.lsqNumRes = r;
    p.lsqNnzJ = (long long)rsds.size();
    fillSlot(ctx, &p.rsdJacIndexRsds, rsds);
    fillSlot(ctx, &p.rsdJacIndexVars, vars);
    fillSlot(ctx, &p.rsdJac, std::vector<double>(rsds.size(), 0.0));
    fillSlot(ctx, &p.rsd, std::vector<double>((size_t)r, 0.0));
  }

  void release() {
    ProblemData &p = ctx->prob;
    for (double **s : {&p.xLoBnds, &p.xUpBnds, &p.findiffLoBnds, &p.findiffUpBnds, &p.x, &p.objGrad,
                       &p.c, &p.cLoBnds, &p.cUpBnds, &p.lambda, &p.jac, &p.hess, &p.rsdJac, &p.rsd,
                       &p.findiffRelStep, &p.cConstants, &p.rsdConstants, &p.hessVector})
      vpr_free_double(s);
    for (int32_t **s : {&p.jacIndexCons, &p.jacIndexVars, &p.hessIndexRows, &p.hessIndexCols,
                        &p.xTypes, &p.honorBnds, &p.xBndType, &p.cTypes})
      vpr_free_int(s);
    vpr_free_typed(&p.rsdJacIndexRsds);
    vpr_free_typed(&p.rsdJacIndexVars);
    evalFreeArrays(ctx);
  }

  std::vector<double> vec(const double *a, long long count) const {
    return std::vector<double>(a, a + count);
  }
};

// ---------------------------------------------------------------------------------------------
// Test problem A (n = 3, m = 2), smooth, with analytic first and second derivatives:
//   f  = x0^2 x1 + exp(x2) + sin(x0 x2)
//   c0 = x0 x1 + x2^3
//   c1 = log(1 + x1^2) + x0
// Jacobian pattern (constraint, variable): (0,0) (0,1) (0,2) (1,0) (1,1).
// ---------------------------------------------------------------------------------------------
struct ProblemA {
  static std::vector<int> jacCons() { return {0, 0, 0, 1, 1}; }
  static std::vector<int> jacVars() { return {0, 1, 2, 0, 1}; }
  static double f(const double *x) { return x[0] * x[0] * x[1] + std::exp(x[2]) + std::sin(x[0] * x[2]); }
  static void c(const double *x, double *c) {
    c[0] = x[0] * x[1] + x[2] * x[2] * x[2];
    c[1] = std::log(1 + x[1] * x[1]) + x[0];
  }
  static void grad(const double *x, double *g) {
    g[0] = 2 * x[0] * x[1] + x[2] * std::cos(x[0] * x[2]);
    g[1] = x[0] * x[0];
    g[2] = std::exp(x[2]) + x[0] * std::cos(x[0] * x[2]);
  }
  static void jac(const double *x, double *j) {
    j[0] = x[1];
    j[1] = x[0];
    j[2] = 3 * x[2] * x[2];
    j[3] = 1.0;
    j[4] = 2 * x[1] / (1 + x[1] * x[1]);
  }
};

// Knobs of the classic test routines, passed as their user pointer.
struct RoutineState {
  int funcCode = 0;          // returned by the function routine
  int gradCode = 0;          // returned by the gradient routine
  int hessCode = 0;          // returned by the Hessian routine
  int newptCode = 0;
  double nanInC = 0;         // writes 1: NaN into c[1], 2: +inf into obj, 3: NaN into obj, 4: -inf into c[0]
  int jacError = -1;         // entry of the Jacobian made wrong by +0.5
  int calls = 0;
  int (*reentry)(VPR_context *) = nullptr;  // called from inside the function routine
  VPR_context *ctx = nullptr;
  int reentryResult = 0;
};

inline int problemAFunc(const int code, const int, const int, const int, const int, const double *const x,
                        const double *const, double *const obj, double *const c, double *const objGrad,
                        double *const jac, double *const, double *const, void *user) {
  RoutineState *st = static_cast<RoutineState *>(user);
  st->calls++;
  if (code == EVALFC) {
    *obj = ProblemA::f(x);
    ProblemA::c(x, c);
    if (st->nanInC == 1) c[1] = NAN;
    if (st->nanInC == 2) *obj = INFINITY;
    if (st->nanInC == 3) *obj = NAN;
    if (st->nanInC == 4) c[0] = -INFINITY;
    if (st->reentry) st->reentryResult = st->reentry(st->ctx);
    return st->funcCode;
  }
  if (code == EVALGA) {
    ProblemA::grad(x, objGrad);
    ProblemA::jac(x, jac);
    if (st->jacError >= 0) jac[st->jacError] += 0.5;
    return st->gradCode;
  }
  return 0;
}

// Hessian of the Lagrangian of problem A, upper triangle in the pattern
// (0,0) (0,1) (0,2) (1,1) (2,2); sigma 0 for the _NO_F requests.
struct ProblemAHessian {
  static std::vector<int> rows() { return {0, 0, 0, 1, 2}; }
  static std::vector<int> cols() { return {0, 1, 2, 1, 2}; }
  static void values(const double *x, const double *lambda, double sigma, double *h) {
    const double s = std::sin(x[0] * x[2]), co = std::cos(x[0] * x[2]);
    const double q = 1 + x[1] * x[1];
    h[0] = sigma * (2 * x[1] - x[2] * x[2] * s);
    h[1] = sigma * 2 * x[0] + lambda[0];
    h[2] = sigma * (co - x[0] * x[2] * s);
    h[3] = lambda[1] * 2 * (1 - x[1] * x[1]) / (q * q);
    h[4] = sigma * (std::exp(x[2]) - x[0] * x[0] * s) + lambda[0] * 6 * x[2];
  }
  static void product(const double *x, const double *lambda, double sigma, const double *v, double *out) {
    double h[5];
    values(x, lambda, sigma, h);
    out[0] = h[0] * v[0] + h[1] * v[1] + h[2] * v[2];
    out[1] = h[1] * v[0] + h[3] * v[1];
    out[2] = h[2] * v[0] + h[4] * v[2];
  }
};

inline int problemAHess(const int code, const int, const int, const int, const int, const double *const x,
                        const double *const lambda, double *const, double *const, double *const,
                        double *const, double *const hess, double *const hv, void *user) {
  RoutineState *st = static_cast<RoutineState *>(user);
  const double sigma = (code == EVALH_NO_F || code == EVALHV_NO_F) ? 0.0 : 1.0;
  if (code == EVALH || code == EVALH_NO_F) ProblemAHessian::values(x, lambda, sigma, hess);
  if (code == EVALHV || code == EVALHV_NO_F) {
    double v[3] = {hv[0], hv[1], hv[2]};
    ProblemAHessian::product(x, lambda, sigma, v, hv);
  }
  return st ? st->hessCode : 0;
}
