// Classic interface getters: results and statistics of the last (or the running) solve. They
// take no lock and do not test the solving state, so user routines may call them.
#include <cstring>

#include "context/runtime.h"

// Reads numbers already stored in the context and hands them to the caller; nothing is evaluated
// or recomputed here. Every public getter first runs vpr_magic_check with its own name, so a
// message about a bad context names the entry that was called, and returns VPR_RC_CONTEXT_INVALID
// when the check fails. The evaluation and iteration getters share one counter lookup, the error
// getters read the per-solve tail ps, and the array getters copy into buffers the caller has
// sized, so no pointer into the context leaves these functions.
static int counter(VPR_context *ctx, const char *fname, int index) {
  if (vpr_magic_check(ctx, 0, fname)) return VPR_RC_CONTEXT_INVALID;
  // There is no range test, so index must be an SC_ enumerator below SC_NUM_COUNTERS.
  return ctx->counters[index];
}

extern "C" VPR_API int VPR_get_number_FC_evals(const VPR_context_ptr ctx) {
  return counter(ctx, "VPR_get_number_FC_evals", SC_numFCevals);
}
extern "C" VPR_API int VPR_get_number_GA_evals(const VPR_context_ptr ctx) {
  return counter(ctx, "VPR_get_number_GA_evals", SC_numGAevals);
}
extern "C" VPR_API int VPR_get_number_H_evals(const VPR_context_ptr ctx) {
  return counter(ctx, "VPR_get_number_H_evals", SC_numHevals);
}
extern "C" VPR_API int VPR_get_number_HV_evals(const VPR_context_ptr ctx) {
  return counter(ctx, "VPR_get_number_HV_evals", SC_numHVevals);
}
// Reads the same slot as VPR_get_number_major_iters, so minor iterations are not included.
extern "C" VPR_API int VPR_get_number_iters(const VPR_context_ptr ctx) {
  return counter(ctx, "VPR_get_number_iters", SC_numMajorIters);
}
extern "C" VPR_API int VPR_get_number_major_iters(const VPR_context_ptr ctx) {
  return counter(ctx, "VPR_get_number_major_iters", SC_numMajorIters);
}
extern "C" VPR_API int VPR_get_number_minor_iters(const VPR_context_ptr ctx) {
  return counter(ctx, "VPR_get_number_minor_iters", SC_numMinorIters);
}
extern "C" VPR_API int VPR_get_number_cg_iters(const VPR_context_ptr ctx) {
  return counter(ctx, "VPR_get_number_cg_iters", SC_numCGiters);
}

// A solve sets its scales to at least 1; before any solve they are 0 and the relative errors
// equal the absolute ones (0) instead of 0/0.
static double scaleOrOne(double scale) { return scale > 0.0 ? scale : 1.0; }

extern "C" VPR_API double VPR_get_abs_feas_error(const VPR_context_ptr ctx) {
  // The integer code is converted to double and shares the return value with the error itself.
  if (vpr_magic_check(ctx, 0, "VPR_get_abs_feas_error")) return VPR_RC_CONTEXT_INVALID;
  return ctx->ps.absFeasError;
}
extern "C" VPR_API double VPR_get_rel_feas_error(const VPR_context_ptr ctx) {
  if (vpr_magic_check(ctx, 0, "VPR_get_rel_feas_error")) return VPR_RC_CONTEXT_INVALID;
  // With absFeasError 0.002 and feasScale 50 the result is 0.00004; a scale of 0 divides by 1.
  return ctx->ps.absFeasError / scaleOrOne(ctx->ps.feasScale);
}
extern "C" VPR_API double VPR_get_abs_opt_error(const VPR_context_ptr ctx) {
  if (vpr_magic_check(ctx, 0, "VPR_get_abs_opt_error")) return VPR_RC_CONTEXT_INVALID;
  return ctx->ps.absOptError;
}
extern "C" VPR_API double VPR_get_rel_opt_error(const VPR_context_ptr ctx) {
  if (vpr_magic_check(ctx, 0, "VPR_get_rel_opt_error")) return VPR_RC_CONTEXT_INVALID;
  return ctx->ps.absOptError / scaleOrOne(ctx->ps.optScale);
}

static void copyOut(double *dst, const double *src, long long count) {
  // A null source or a zero count leaves dst untouched, and the getters still return 0. Testing
  // count > 0 before the cast keeps a negative count from turning into a huge size_t.
  if (dst && src && count > 0) memcpy(dst, src, (size_t)count * sizeof(double));
}

extern "C" VPR_API int VPR_get_solution(const VPR_context_ptr ctx, int *const status,
                                        double *const obj, double *const x,
                                        double *const lambda) {
  if (vpr_magic_check(ctx, 0, "VPR_get_solution")) return VPR_RC_CONTEXT_INVALID;
  // The status and the objective are always written: refuse missing destinations.
  if (!status || !obj) return VPR_RC_NULL_ARGUMENT;
  const ProblemData &p = ctx->prob;
  *status = ctx->ps.returnCode;
  *obj = p.obj;
  // x and lambda are optional: copyOut skips a null destination.
  copyOut(x, p.x, p.n);
  // lambda holds m + n values, so m = 3 and n = 5 copy 8 doubles. Widening m first makes the sum
  // 64-bit.
  copyOut(lambda, p.lambda, (long long)p.m + p.n);
  return 0;
}

extern "C" VPR_API int VPR_get_objgrad_values(const VPR_context_ptr ctx, double *const objGrad) {
  if (vpr_magic_check(ctx, 0, "VPR_get_objgrad_values")) return VPR_RC_CONTEXT_INVALID;
  if (!objGrad) return VPR_RC_NULL_ARGUMENT;
  copyOut(objGrad, ctx->prob.objGrad, ctx->prob.n);
  return 0;
}

extern "C" VPR_API int VPR_get_constraint_values(const VPR_context_ptr ctx, double *const c) {
  if (vpr_magic_check(ctx, 0, "VPR_get_constraint_values")) return VPR_RC_CONTEXT_INVALID;
  if (!c) return VPR_RC_NULL_ARGUMENT;
  copyOut(c, ctx->prob.c, ctx->prob.m);
  return 0;
}

extern "C" VPR_API int VPR_get_jacobian_values(const VPR_context_ptr ctx, double *const jac) {
  if (vpr_magic_check(ctx, 0, "VPR_get_jacobian_values")) return VPR_RC_CONTEXT_INVALID;
  if (!jac) return VPR_RC_NULL_ARGUMENT;
  copyOut(jac, ctx->prob.jac, ctx->prob.nnzJ);
  return 0;
}

extern "C" VPR_API int VPR_lsq_get_jacobian_values(const VPR_context_ptr ctx, double *const jac) {
  if (vpr_magic_check(ctx, 0, "VPR_lsq_get_jacobian_values")) return VPR_RC_CONTEXT_INVALID;
  if (!jac) return VPR_RC_NULL_ARGUMENT;
  // Residual Jacobian values have their own array and count, separate from jac and nnzJ of the
  // constraints.
  copyOut(jac, ctx->prob.rsdJac, ctx->prob.lsqNnzJ);
  return 0;
}

extern "C" VPR_API int VPR_get_hessian_values(const VPR_context_ptr ctx, double *const hess) {
  if (vpr_magic_check(ctx, 0, "VPR_get_hessian_values")) return VPR_RC_CONTEXT_INVALID;
  // Tested before the Hessian option, so a null buffer gives VPR_RC_NULL_ARGUMENT even where the
  // answer would otherwise be 1, which means that no values are available and hess is unchanged.
  if (!hess) return VPR_RC_NULL_ARGUMENT;
  const int32_t hessopt = ctx->opt.hessopt;
  // Products and limited memory keep no Hessian values.
  if (hessopt == VPR_HESSOPT_PRODUCT_FINDIFF || hessopt == VPR_HESSOPT_PRODUCT ||
      hessopt == VPR_HESSOPT_LBFGS) {
    return 1;
  }
  const bool quasiNewton = hessopt == VPR_HESSOPT_BFGS || hessopt == VPR_HESSOPT_SR1;
  // With presolve the quasi-Newton values belong to the presolved problem: nothing to report.
  if (quasiNewton && ctx->opt.presolve != VPR_PRESOLVE_NONE) return 1;
  if (quasiNewton) {
    // The length here is nnzHInternal, not nnzH, so the buffer must be sized for the internal
    // pattern.
    copyOut(hess, ctx->tr.hessInternal, ctx->tr.nnzHInternal);
  } else {
    copyOut(hess, ctx->prob.hess, ctx->prob.nnzH);
  }
  return 0;
}
