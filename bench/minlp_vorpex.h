// A MINLPLib instance (bench/minlp_model.h) handed to Vorpex's classic mixed-integer interface:
// the evaluation routines over the instance (the solve's user pointer) and the definition.
// Shared by the mixed-integer benchmark and the tests that solve the same instances.
#pragma once

#include <cmath>
#include <vector>

#include "minlp_model.h"
#include "vorpex.h"

namespace minlp {

inline int vorpexFc(const int, const int, const int, const long long, const long long,
                    const double *const x, const double *const, double *const obj,
                    double *const c, double *const, double *const, double *const, double *const,
                    void *up) {
  return static_cast<const Problem *>(up)->fc(x, obj, c) == 0 ? 0 : VPR_RC_EVALUATION_FAILURE;
}
inline int vorpexGa(const int, const int, const int, const long long, const long long,
                    const double *const x, const double *const, double *const, double *const,
                    double *const g, double *const jac, double *const, double *const, void *up) {
  const Problem *p = static_cast<const Problem *>(up);
  return p->grad(x, g) == 0 && p->jac(x, jac) == 0 ? 0 : VPR_RC_EVALUATION_FAILURE;
}
inline int vorpexH(const int req, const int, const int, const long long, const long long,
                   const double *const x, const double *const lambda, double *const,
                   double *const, double *const, double *const, double *const hess,
                   double *const, void *up) {
  const Problem *p = static_cast<const Problem *>(up);
  return p->hess(x, req == VPR_EVALH_NO_F ? 0.0 : 1.0, lambda, hess) == 0
             ? 0
             : VPR_RC_EVALUATION_FAILURE;
}

// An infinite bound of the instance as Vorpex's infinite bound.
inline double finiteBound(double b) {
  return std::isfinite(b) ? b : (b > 0 ? VPR_INFBOUND : -VPR_INFBOUND);
}

// Defines instance p in ctx (VPR_mip_init_problem64 and the three evaluation routines) and
// returns the definition's code; the solve takes &p as its user pointer. Linear functions are
// declared convex; the nonlinear ones take the instance's classification.
inline int defineInVorpex(VPR_context_ptr ctx, const Problem &p) {
  std::vector<double> xLo((size_t)p.n), xUp((size_t)p.n), cLo((size_t)p.m), cUp((size_t)p.m);
  std::vector<int> cType((size_t)p.m), cFn((size_t)p.m);
  for (int j = 0; j < p.n; j++) {
    xLo[(size_t)j] = finiteBound(p.xLo[(size_t)j]);
    xUp[(size_t)j] = finiteBound(p.xUp[(size_t)j]);
  }
  const int nlFn = p.convex ? VPR_FNTYPE_CONVEX : VPR_FNTYPE_UNCERTAIN;
  for (int i = 0; i < p.m; i++) {
    cLo[(size_t)i] = finiteBound(p.cLo[(size_t)i]);
    cUp[(size_t)i] = finiteBound(p.cUp[(size_t)i]);
    const bool lin = p.cons[(size_t)i].linear();
    cType[(size_t)i] = lin ? VPR_CONTYPE_LINEAR : VPR_CONTYPE_GENERAL;
    cFn[(size_t)i] = lin ? VPR_FNTYPE_CONVEX : nlFn;
  }
  const std::vector<double> x0 = p.start();
  const int rc = VPR_mip_init_problem64(
      ctx, p.n, VPR_OBJGOAL_MINIMIZE, p.obj.linear() ? VPR_OBJTYPE_LINEAR : VPR_OBJTYPE_GENERAL,
      p.obj.linear() ? VPR_FNTYPE_CONVEX : nlFn, p.xType.data(), xLo.data(), xUp.data(), p.m,
      cType.data(), cFn.data(), cLo.data(), cUp.data(), p.nnzJ(), p.jacVars.data(),
      p.jacCons.data(), p.nnzH(), p.hessRows.data(), p.hessCols.data(), x0.data(), nullptr);
  if (rc != 0) return rc;
  VPR_set_func_callback64(ctx, vorpexFc);
  VPR_set_grad_callback64(ctx, vorpexGa);
  VPR_set_hess_callback64(ctx, vorpexH);
  return 0;
}

}  // namespace minlp
