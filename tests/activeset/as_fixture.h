// Fixtures of the active-set tests: internal problems loaded straight into a context (the
// application problem is the internal one) and a scripted test seam for the steps that later
// work provides.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "activeset/later_steps.h"
#include "activeset/slqp_linsys.h"
#include "activeset/slqp_workingset.h"
#include "activeset/slqp_steps.h"
#include "interior/barrier_fixture.h"

namespace as_test {

using barrier_test::Loaded;
using barrier_test::TestProblem;

// A scripted step that fails: the run ends as an internal failure (-600), as a step of the
// method that ends the solve leaves the context.
inline int failingStep(VPR_context *ctx) {
  ctx->ps.returnCode = VPR_RC_INTERNAL_FAILURE;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  return 1;
}

// The test seam: every later step goes to `script` (0 by default: "done, go on"); calls are
// counted per step. Installed for the lifetime of the object.
struct Seam {
  std::function<int(VPR_context *, SlqpStep)> script;
  std::map<int, int> calls;
  static Seam *&current() {
    static Seam *s = nullptr;
    return s;
  }
  static int hook(VPR_context *ctx, SlqpStep step) {
    Seam *s = current();
    s->calls[step]++;
    return s->script ? s->script(ctx, step) : 0;
  }
  Seam() {
    current() = this;
    slqpStandInHook = hook;
  }
  ~Seam() {
    slqpStandInHook = nullptr;
    current() = nullptr;
  }
};

// Internal problem p at x0 with bound kinds and counts set; the application arrays are the
// internal ones. Complementarity pairs (cc1[k], cc2[k]) are optional.
struct Scene {
  Loaded L;
  std::vector<double> x, c, g, jac, lambda;
  std::vector<int> cType, cc1, cc2;
  Scene(const TestProblem &p, std::vector<double> x0, int algorithm = 3,
        std::vector<int> types = {}, std::vector<int> pairs1 = {}, std::vector<int> pairs2 = {})
      : L(p, algorithm), x(std::move(x0)), cType(std::move(types)), cc1(std::move(pairs1)),
        cc2(std::move(pairs2)) {
    VPR_context *ctx = L.ctx;
    TransformData &t = ctx->tr;
    const int n = p.n, m = p.m;
    c.assign(std::max(m, 1), 0.0);
    g.assign(n, 0.0);
    jac.assign(std::max<size_t>(p.jCon.size(), 1), 0.0);
    lambda.assign(n + m, 0.0);
    if (cType.empty()) cType.assign(std::max(m, 1), 0);
    vpr_malloc_int(ctx, &t.cTypeInternal, std::max(m, 1));
    for (int i = 0; i < m; i++) t.cTypeInternal[i] = cType[i];
    for (int i = 0; i < m; i++) {
      const int k = p.cKind[i];
      if (k == 3) t.numRangeCons++;
      const bool lin = cType[i] == 1;
      if (k == 4)
        (lin ? t.numLinEqCons : t.numNonlinEqCons)++;
      else
        (lin ? t.numLinIneqCons : t.numNonlinIneqCons)++;
    }
    t.numEqCons = t.numLinEqCons + t.numNonlinEqCons;
    t.numIneqCons = t.numLinIneqCons + t.numNonlinIneqCons;
    t.isUnconstrained = m == 0 && cc1.empty() && [&] {
      for (int j = 0; j < n; j++)
        if (p.xKind[j] != 0) return false;
      return true;
    }();
    if (!cc1.empty()) {
      t.numCompConsInternal = (int)cc1.size();
      t.isMPEC = 1;
      vpr_malloc_int(ctx, &t.ccList1Internal, cc1.size());
      vpr_malloc_int(ctx, &t.ccList2Internal, cc2.size());
      for (size_t k = 0; k < cc1.size(); k++) {
        t.ccList1Internal[k] = cc1[k];
        t.ccList2Internal[k] = cc2[k];
      }
    }
    evaluate();
    vpr_malloc_double(ctx, &t.cInternalKept, std::max(m, 1));
    vpr_malloc_double(ctx, &t.lambdaInternalKept, n + m);
    ProblemData &a = ctx->prob;
    a.n = n;
    a.m = m;
    a.x = x.data();
    a.c = c.data();
    a.objGrad = g.data();
    a.jac = jac.data();
    a.lambda = lambda.data();
    a.xLoBnds = t.xLoInternal;
    a.xUpBnds = t.xUpInternal;
    a.cLoBnds = t.cLoInternal;
    a.cUpBnds = t.cUpInternal;
    ctx->opt.outlev = 0;
    ctx->opt.hessopt = 2;  // no Hessian pattern needed unless a test sets one
    ctx->penaltyParam = ctx->opt.initpenalty;
    ctx->linsolverInUse = LINSOLVER_MA27;
    startTimer(ctx->timers, TIMER_SOLVE);  // the time limits are measured from here
    startTimerCPU(ctx->timers, CPU_TIMER_SOLVE);
  }
  // Values and derivatives of the test problem at x into the internal problem.
  void evaluate() {
    TransformData &t = L.ctx->tr;
    const TestProblem &p = L.p;
    for (int j = 0; j < p.n; j++) t.xInternal[j] = x[j];
    if (p.m > 0) p.cons(x.data(), c.data());
    p.grad(x.data(), g.data());
    if (!p.jCon.empty()) p.jac(x.data(), jac.data());
    for (int i = 0; i < p.m; i++) t.cInternal[i] = c[i];
    for (int j = 0; j < p.n; j++) t.objGradInternal[j] = g[j];
    for (size_t k = 0; k < p.jCon.size(); k++) t.jacInternal[k] = jac[k];
    t.objInternal = p.f(x.data());
  }
  ~Scene() {
    ProblemData &a = L.ctx->prob;
    a.x = a.c = a.objGrad = a.jac = a.lambda = nullptr;
    a.xLoBnds = a.xUpBnds = a.cLoBnds = a.cUpBnds = nullptr;
    a.cNames = nullptr;
    a.n = a.m = 0;
  }
  VPR_context *ctx() { return L.ctx; }
  ActiveSetData &as() { return L.ctx->ps.as; }
};

// An unconstrained problem of n variables: f = sum (x_j - 1)^2.
inline TestProblem sumOfSquares(int n) {
  TestProblem p;
  p.n = n;
  p.xLo.assign(n, -barrier_test::INF);
  p.xUp.assign(n, barrier_test::INF);
  p.xKind.assign(n, 0);
  p.f = [n](const double *x) {
    double s = 0;
    for (int j = 0; j < n; j++) s += (x[j] - 1) * (x[j] - 1);
    return s;
  };
  p.grad = [n](const double *x, double *g) {
    for (int j = 0; j < n; j++) g[j] = 2 * (x[j] - 1);
  };
  p.cons = [](const double *, double *) {};
  p.jac = [](const double *, double *) {};
  return p;
}

// min x0 + 2 x1 s.t. x0 + x1 >= 1, x0 - x1 = 0, 0 <= x <= 10 (a linear program).
inline TestProblem smallLp() {
  TestProblem p;
  p.n = 2;
  p.m = 2;
  p.xLo = {0, 0};
  p.xUp = {10, 10};
  p.xKind = {3, 3};
  p.cLo = {1, 0};
  p.cUp = {barrier_test::INF, 0};
  p.cKind = {1, 4};
  p.jCon = {0, 0, 1, 1};
  p.jVar = {0, 1, 0, 1};
  p.f = [](const double *x) { return x[0] + 2 * x[1]; };
  p.grad = [](const double *, double *g) {
    g[0] = 1;
    g[1] = 2;
  };
  p.cons = [](const double *x, double *c) {
    c[0] = x[0] + x[1];
    c[1] = x[0] - x[1];
  };
  p.jac = [](const double *, double *v) {
    v[0] = 1;
    v[1] = 1;
    v[2] = 1;
    v[3] = -1;
  };
  return p;
}

// Working set of row 0 (an equality member), and the lower bound of variable `boundVar` when it
// is not -1, over n variables; A_W updated and K_A (or the QR) formed and factorized.
inline void rowAndBoundWorkingSet(VPR_context *ctx, int n, int boundVar) {
  ActiveSetData &a = ctx->ps.as;
  a.wsConStatus[0] = 1;
  for (int j = 0; j < n; j++) a.wsVarStatus[j] = j == boundVar ? -1 : 0;
  a.wsNumEq = 1;
  a.wsNumIneq = 0;
  a.wsNumBnds = boundVar >= 0 ? 1 : 0;
  a.wsSize = 1 + a.wsNumBnds;
  updateAwork(ctx);
  a.augOrderAS = n + a.wsSize;
  slqpAUGform(ctx, 0, n, a.slqpNumRows, a.wsSize, &a.augNnzAS, a.augMaxNnzAS, a.augValAS,
              a.augRowAS, a.augColAS, a.wsNnz, a.wsJac, a.wsJacRow, a.wsJacCol);
  slqpAUGfactor(ctx, 0);
}

}  // namespace as_test
