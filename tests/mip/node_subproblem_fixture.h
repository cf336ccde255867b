// A small mixed-integer problem defined through both interfaces, for the node sub-context and
// the sub-problem builders:
//   min (x0 - 1.3)^2 + (x1 - 2.6)^2 + (x2 - 0.3)^2
//   s.t. x0 + x1 + x2 <= 3.5          (row 0, linear, upper bound only)
//        x1^2 - x0    >= 1            (row 1, nonlinear, lower bound only)
//        x0 integer in [0, 10], x1 in [0, 10], x2 binary.
// The parent context is left as the mixed-integer driver leaves it for its nodes: problem
// defined (and, for the model-building interface, converted), mixed-integer timers running.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <string>
#include <vector>

#include "api/classic_api.h"
#include "context/runtime.h"
#include "mip/lcstore.h"
#include "mip/node.h"
#include "mip/node_builders.h"
#include "mip/node_vc.h"
#include "model/model.h"
#include "vorpex.h"

namespace nodesub {

inline void values(const double *x, double *obj, double *c) {
  *obj = (x[0] - 1.3) * (x[0] - 1.3) + (x[1] - 2.6) * (x[1] - 2.6) + (x[2] - 0.3) * (x[2] - 0.3);
  c[0] = x[0] + x[1] + x[2];
  c[1] = x[1] * x[1] - x[0];
}

struct Counters {
  std::atomic<int> fc{0}, ga{0}, h{0};  // the routine may run on several threads at once
  int failFc = 0;  // code the function routine returns instead of 0 (0: none)
};

// Classic routine: Jacobian pattern (0,0) (0,1) (0,2) (1,0) (1,1); Hessian (0,0) (1,1) (2,2).
inline int classicRoutine(const int req, const int, const int, const int, const int,
                          const double *const x, const double *const lambda, double *const obj,
                          double *const c, double *const grad, double *const jac,
                          double *const hess, double *const hessVector, void *user) {
  Counters *k = static_cast<Counters *>(user);
  if (req == VPR_EVALFC) {
    if (k) k->fc++;
    values(x, obj, c);
    return k && k->failFc ? k->failFc : 0;
  }
  if (req == VPR_EVALGA) {
    if (k) k->ga++;
    grad[0] = 2 * (x[0] - 1.3);
    grad[1] = 2 * (x[1] - 2.6);
    grad[2] = 2 * (x[2] - 0.3);
    jac[0] = jac[1] = jac[2] = 1.0;
    jac[3] = -1.0;
    jac[4] = 2 * x[1];
    return 0;
  }
  if (req == VPR_EVALHV || req == VPR_EVALHV_NO_F) {
    if (k) k->h++;
    const double s = req == VPR_EVALHV ? 1.0 : 0.0;
    double *v = hessVector;
    const double v0 = v[0], v1 = v[1], v2 = v[2];
    v[0] = 2 * s * v0;
    v[1] = (2 * s + 2 * lambda[1]) * v1;
    v[2] = 2 * s * v2;
    return 0;
  }
  if (req == VPR_EVALH || req == VPR_EVALH_NO_F) {
    if (k) k->h++;
    const double s = req == VPR_EVALH ? 1.0 : 0.0;
    hess[0] = 2 * s;
    hess[1] = 2 * s + 2 * lambda[1];
    hess[2] = 2 * s;
    return 0;
  }
  return -1;
}

inline int captureOut(const char *text, void *user) {
  static_cast<std::string *>(user)->append(text);
  return 0;
}

// Model-building routine of one structure: the objective and row 1.
inline int modelFunc(VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
  const double *x = req->x;
  double c[2];
  values(x, res->obj, c);
  res->c[0] = c[1];
  return 0;
}
// Objective gradient over all variables; Jacobian (1,0) (1,1).
inline int modelGrad(VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
  const double *x = req->x;
  res->objGrad[0] = 2 * (x[0] - 1.3);
  res->objGrad[1] = 2 * (x[1] - 2.6);
  res->objGrad[2] = 2 * (x[2] - 0.3);
  res->jac[0] = -1.0;
  res->jac[1] = 2 * x[1];
  return 0;
}
// Hessian (0,0) (1,1) (2,2).
inline int modelHess(VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
  const double s = *req->sigma;
  res->hess[0] = 2 * s;
  res->hess[1] = 2 * s + 2 * req->lambda[0];
  res->hess[2] = 2 * s;
  return 0;
}

struct Parent {
  VPR_context *ctx = nullptr;
  std::string out;
  Counters counters;
  bool model = false;
  std::vector<double> lo{0, 0, 0}, up{10, 10, 1};

  // gradopt: the classic parent's gradient option (set before the definition fixes it), or the
  // model-building parent's callback's.
  explicit Parent(bool modelApi, double x1Start = 1.5, int gradopt = 1) : model(modelApi) {
    const double x0[3] = {1.0, x1Start, 0.2};
    if (modelApi)
      defineModel(x0, gradopt);
    else
      defineClassic(x0, gradopt);
    startTimer(ctx->timers, TIMER_MIP);
    startTimerCPU(ctx->timers, CPU_TIMER_MIP);
  }
  Parent(const Parent &) = delete;
  Parent &operator=(const Parent &) = delete;
  ~Parent() {
    if (model)
      VX_free(&ctx);
    else
      VPR_free(&ctx);
  }

  void defineClassic(const double *x0, int gradopt) {
    ctx = VPR_new_puts(captureOut, &out);
    VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
    VPR_set_int_param(ctx, VPR_PARAM_GRADOPT, gradopt);
    const int types[3] = {1, 0, 2}, cType[2] = {VPR_CONTYPE_LINEAR, VPR_CONTYPE_GENERAL};
    const int cFn[2] = {1, 0};
    const double cLo[2] = {-VPR_INFBOUND, 1.0}, cUp[2] = {3.5, VPR_INFBOUND};
    const int jv[5] = {0, 1, 2, 0, 1}, jc[5] = {0, 0, 0, 1, 1};
    const int hr[3] = {0, 1, 2}, hc[3] = {0, 1, 2};
    ASSERT_EQ(VPR_mip_init_problem64(ctx, 3, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_QUADRATIC, 1, types,
                                     lo.data(), up.data(), 2, cType, cFn, cLo, cUp, 5, jv, jc, 3,
                                     hr, hc, x0, nullptr),
              0);
    VPR_set_func_callback(ctx, classicRoutine);
    VPR_set_grad_callback(ctx, classicRoutine);
    VPR_set_hess_callback(ctx, classicRoutine);
  }

  void defineModel(const double *x0, int gradopt) {
    ASSERT_EQ(VX_new(&ctx), 0);
    VX_set_puts_callback(ctx, captureOut, &out);
    VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
    ASSERT_EQ(VX_add_vars(ctx, 3, nullptr), 0);
    const int types[3] = {1, 0, 2};
    ASSERT_EQ(VX_set_var_types_all(ctx, types), 0);
    ASSERT_EQ(VX_set_var_lobnds_all(ctx, lo.data()), 0);
    ASSERT_EQ(VX_set_var_upbnds_all(ctx, up.data()), 0);
    ASSERT_EQ(VX_add_cons(ctx, 2, nullptr), 0);
    const double cLo[2] = {-DBL_MAX, 1.0}, cUp[2] = {3.5, DBL_MAX};
    ASSERT_EQ(VX_set_con_lobnds_all(ctx, cLo), 0);
    ASSERT_EQ(VX_set_con_upbnds_all(ctx, cUp), 0);
    const int lc[3] = {0, 0, 0}, lv[3] = {0, 1, 2};
    const double lk[3] = {1, 1, 1};
    ASSERT_EQ(VX_add_con_linear_struct(ctx, 3, lc, lv, lk), 0);
    VXCB *cb = nullptr;
    const int row1 = 1;
    ASSERT_EQ(VX_add_eval_callback(ctx, 1, 1, &row1, modelFunc, &cb), 0);
    const int gv[3] = {0, 1, 2}, jcons[2] = {1, 1}, jvars[2] = {0, 1};
    ASSERT_EQ(VX_set_cb_grad(ctx, cb, 3, gv, 2, jcons, jvars, modelGrad), 0);
    const int h1[3] = {0, 1, 2}, h2[3] = {0, 1, 2};
    ASSERT_EQ(VX_set_cb_hess(ctx, cb, 3, h1, h2, modelHess), 0);
    if (gradopt > 1) {
      ASSERT_EQ(VX_set_cb_gradopt(ctx, cb, gradopt), 0);
    }
    ASSERT_EQ(VX_set_var_primal_init_values_all(ctx, x0), 0);
    // The conversion runs at the first solve; the search ends there in this build, leaving the
    // converted problem for the nodes.
    VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
    VX_solve(ctx);
    ASSERT_EQ(ctx->modelLoaded, 1);
    ctx->ps.solveState = 0;
    VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 2);
  }
};

// A node of a hand-built tree owned by the test.
struct Nodes {
  VPR_context *ctx;
  std::vector<NODErecord *> all;
  explicit Nodes(VPR_context *c) : ctx(c) {}
  ~Nodes() {
    for (auto it = all.rbegin(); it != all.rend(); ++it) NODEdestruct(*it, 1);
  }
  NODErecord *make(NODErecord *parent, int mipDebug = 0, FILE *debugFile = nullptr,
                   int isMILP = 0) {
    NODErecord *n = NODEconstruct(ctx, (int)all.size(), mipDebug, debugFile, isMILP);
    all.push_back(n);
    NODEallocateForUse(n, parent, VPR_OBJGOAL_MINIMIZE, 0);
    return n;
  }
};

struct Solved {
  int rc = 1;
  double obj = 0;
  double x[3] = {0, 0, 0};
  double lambda[5] = {0, 0, 0, 0, 0};
  double c[2] = {0, 0};
};

// Solves the node's built sub-problem. The crossover that the root's sub-problems ask for
// (bar_maxcrossit) needs the active-set method's crossover, which this build does not contain:
// it is switched off here, after the option itself has been set and checked.
inline Solved solve(NODErecord *node, void *userParams) {
  Solved s;
  node->subContext->opt.bar_maxcrossit = 0;
  int lpIters = 0;
  double af, rf, ao, ro;
  float t;
  s.rc = NODEsolveRelaxation(node, s.x, s.lambda, 0, &s.obj, s.c, userParams, &lpIters, &af,
                             &rf, &ao, &ro, &t);
  return s;
}

}  // namespace nodesub
