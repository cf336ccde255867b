// Test helpers for the mixed-integer entry: a captured context and a small problem
// min (x0 - 1.3)^2 + (x1 - 2.6)^2 subject to x0 + x1 <= 3.5, 0 <= x <= 10, whose variable types a
// test chooses.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/classic_fixture.h"
#include "context/runtime.h"

// A context whose text output goes into a string.
using MipContext = CapturedContext;

// One routine serves as function, gradient and Hessian callback: req picks the branch, and only
// the outputs of that branch are written. The array positions follow the index arrays in
// SmallMip::define, so the two must change together.
inline int smallMipCallback(const int req, const int, const int, const int, const int,
                            const double *const x, const double *const, double *const obj,
                            double *const c, double *const grad, double *const jac,
                            double *const hess, double *const, void *) {
  if (req == VPR_EVALFC) {
    *obj = (x[0] - 1.3) * (x[0] - 1.3) + (x[1] - 2.6) * (x[1] - 2.6);
    c[0] = x[0] + x[1];
  } else if (req == VPR_EVALGA) {
    grad[0] = 2.0 * (x[0] - 1.3);
    grad[1] = 2.0 * (x[1] - 2.6);
    jac[0] = 1.0;
    jac[1] = 1.0;
  } else if (req == VPR_EVALH || req == VPR_EVALH_NO_F) {
    // The constraint is linear and adds no curvature, so without the objective the Hessian is
    // zero. Both entries are still written in that case.
    const double s = req == VPR_EVALH ? 1.0 : 0.0;
    hess[0] = 2.0 * s;
    hess[1] = 2.0 * s;
  }
  return 0;
}

// The default is one integer and one continuous variable, with a start point that violates no
// bound.
struct SmallMip {
  std::vector<int> xType{1, 0};
  bool nullTypes = false;
  int objFnType = 1;
  std::vector<double> x0{0.5, 0.5};
  std::vector<double> up;  // upper bounds (empty: 10 for every variable)

  // The variable count comes from xType, so x0, and up when not empty, need as many entries. The
  // sparsity patterns name variables 0 and 1, which calls for two. Both entry points get the same
  // arguments, and the return code is passed on unchecked.
  int define(VPR_context *ctx, bool narrow = false) const {
    const std::vector<double> lo(xType.size(), 0.0);
    const std::vector<double> hi = up.empty() ? std::vector<double>(xType.size(), 10.0) : up;
    static const int cType[1] = {VPR_CONTYPE_LINEAR}, cFn[1] = {1};
    static const double cLo[1] = {-VPR_INFBOUND}, cUp[1] = {3.5};
    static const int jv[2] = {0, 1}, jc[2] = {0, 0}, hr[2] = {0, 1}, hc[2] = {0, 1};
    const int *types = nullTypes ? nullptr : xType.data();
    const int n = (int)xType.size();
    if (narrow)
      return VPR_mip_init_problem(ctx, n, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_QUADRATIC, objFnType,
                                  types, lo.data(), hi.data(), 1, cType, cFn, cLo, cUp, 2, jv, jc, 2, hr, hc,
                                  x0.data(), nullptr);
    return VPR_mip_init_problem64(ctx, n, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_QUADRATIC, objFnType,
                                  types, lo.data(), hi.data(), 1, cType, cFn, cLo, cUp, 2, jv, jc, 2, hr, hc,
                                  x0.data(), nullptr);
  }
  static void callbacks(VPR_context *ctx) {
    VPR_set_func_callback(ctx, smallMipCallback);
    VPR_set_grad_callback(ctx, smallMipCallback);
    VPR_set_hess_callback(ctx, smallMipCallback);
  }
};

