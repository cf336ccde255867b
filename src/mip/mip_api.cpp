// Classic entry points of the mixed-integer solver: the problem definition with variable types,
// branching priorities and integer-variable strategies, the solve entry with its routing, and
// the mixed-integer result getters.
#include <cfloat>
#include <cstring>

#include "api/definition.h"
#include "context/runtime.h"
#include "mip/mip.h"
#include "mip/mip_internal.h"
#include "mip/transform.h"
#include "platform/mkl_memory.h"

namespace {

// Defines a mixed-integer problem, stores per-variable settings for it, and routes the solve to
// one of three solvers. The definition comes first: it sets hasIntegerVars, and the setters refuse
// to run until problemDefined is set. The setters share one path of guard, lock and error exit,
// and leave arrays and counters in ctx->prob. VPR_mip_solve reads those counters and
// hasIntegerVars to choose between the transformed model, the continuous solver and the locked
// mixed-integer driver. The getters then read results from the context without locking. Variable
// types 1 and 2 count as integer throughout.
bool isIntegerType(int t) { return t == 1 || t == 2; }

// Context test, unusable context, no problem defined, solving: in this order. A call from a
// routine the library runs for this context is refused rather than left waiting on the mutex.
int mipSetterGuard(VPR_context *ctx, const char *fname) {
  // Comes before the first read of a field of ctx, since the tests below rely on a valid context.
  if (vpr_magic_check(ctx, 0, fname)) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  if (!ctx->problemDefined) {
    vpr_printf(ctx, "ERROR: Cannot call %s before VPR_mip_init_problem.\n", fname);
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  if (ctx->isSolving) {
    vpr_printf(ctx, "ERROR: Cannot call %s while solving.\n", fname);
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  if (vpr_mutex_held_here(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  return 0;
}

// Runs a setter body under the mutex with the error exit armed; a failure (out of memory)
// leaves the state and code of the last solve as they were.
template <class F>
int runMipSetter(VPR_context *ctx, const char *fname, F &&body) {
  int rc = mipSetterGuard(ctx, fname);
  if (rc) return rc;
  VprLock lock(ctx);
  // Saved after the lock is taken, so that the pair belongs to one moment. The restore below runs
  // for whatever nonzero code comes back, and a successful setter keeps what its body left.
  const int32_t savedState = ctx->ps.solveState, savedCode = ctx->ps.returnCode;
  rc = vpr_guard(ctx, body);
  if (rc) {
    ctx->ps.solveState = savedState;
    ctx->ps.returnCode = savedCode;
  }
  return rc;
}

// True when another thread holds the context mutex (a solve is running there).
bool mutexTaken(VPR_context *ctx) {
  // Tries without blocking, so the caller can refuse instead of waiting. When the try succeeds the
  // mutex is given back at once: a false result reserves nothing, and the solve that follows has
  // to lock for itself.
  if (pthread_mutex_trylock(&ctx->mutex) != 0) return true;
  pthread_mutex_unlock(&ctx->mutex);
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Problem definition
// ---------------------------------------------------------------------------------------------

extern "C" VPR_API int VPR_mip_init_problem64(
    VPR_context_ptr ctx, const int n, const int objGoal, const int objType, const int objFnType,
    const int *const xType, const double *const xLoBnds, const double *const xUpBnds,
    const int m, const int *const cType, const int *const cFnType, const double *const cLoBnds,
    const double *const cUpBnds, const long long nnzJ, const int *const jacIndexVars,
    const int *const jacIndexCons, const long long nnzH, const int *const hessIndexRows,
    const int *const hessIndexCols, const double *const xInitial,
    const double *const lambdaInitial) {
  if (vpr_magic_check(ctx, 0, "VPR_mip_init_problem64")) return VPR_RC_CONTEXT_INVALID;
  // The test for a mutex held by this thread has to come before VprLock below, for the same reason
  // as in the setter guard.
  if (ctx->fatalError || ctx->isSolving || vpr_mutex_held_here(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  return vpr_guard(ctx, [&] {
    VprLock lock(ctx);
    // Cleared first so that redefining a context does not inherit the flag of the earlier problem.
    // A null xType then leaves it at 0, which later sends the solve to the continuous solver.
    ctx->hasIntegerVars = 0;
    if (!xType) {
      vpr_printf(ctx, "xType is set to NULL.  Solving the relaxed continuous problem.\n");
    } else {
      // Stops at the first integer type: for types 0, 0, 2, 1 it ends after index 2. For n of zero
      // or less nothing is read.
      for (int i = 0; i < n && !ctx->hasIntegerVars; i++) {
        if (isIntegerType(xType[i])) ctx->hasIntegerVars = 1;
      }
    }
    if (xType && !ctx->hasIntegerVars) {
      vpr_printf(ctx, "WARNING: There are no integer variables.  Switching to continuous solver.\n");
    }
    // Runs with the mutex already held, and its code becomes the result of the guarded body.
    return vpr_init_problem(ctx, ctx->hasIntegerVars, n, objGoal, objType, objFnType, xType,
                            xLoBnds, xUpBnds, m, cType, cFnType, cLoBnds, cUpBnds, nnzJ,
                            jacIndexVars, jacIndexCons, nnzH, hessIndexRows, hessIndexCols,
                            xInitial, lambdaInitial);
  });
}

// Takes the nonzero counts as int and forwards them. The widening to long long keeps the value,
// negative ones included, so both entry points judge the same numbers.
extern "C" VPR_API int VPR_mip_init_problem(
    VPR_context_ptr ctx, const int n, const int objGoal, const int objType, const int objFnType,
    const int *const xType, const double *const xLoBnds, const double *const xUpBnds,
    const int m, const int *const cType, const int *const cFnType, const double *const cLoBnds,
    const double *const cUpBnds, const int nnzJ, const int *const jacIndexVars,
    const int *const jacIndexCons, const int nnzH, const int *const hessIndexRows,
    const int *const hessIndexCols, const double *const xInitial,
    const double *const lambdaInitial) {
  if (vpr_magic_check(ctx, 0, "VPR_mip_init_problem")) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  return VPR_mip_init_problem64(ctx, n, objGoal, objType, objFnType, xType, xLoBnds, xUpBnds, m,
                                cType, cFnType, cLoBnds, cUpBnds, nnzJ, jacIndexVars,
                                jacIndexCons, nnzH, hessIndexRows, hessIndexCols, xInitial,
                                lambdaInitial);
}

// ---------------------------------------------------------------------------------------------
// Per-variable settings
// ---------------------------------------------------------------------------------------------

extern "C" VPR_API int VPR_mip_set_branching_priorities(VPR_context_ptr ctx,
                                                        const int *const xPriorities) {
  return runMipSetter(ctx, "VPR_mip_set_branching_priorities", [&] {
    ProblemData &p = ctx->prob;
    // Reset ahead of both paths, so that a null array leaves no priorities and a count of zero,
    // and a new array replaces the earlier one as a whole instead of adding to its count.
    p.numBranchPriorities = 0;
    if (!xPriorities) {
      vpr_free_int(&p.xPriorities);
      return 0;
    }
    if (p.n > 0) vpr_malloc_int(ctx, &p.xPriorities, (uint64_t)p.n);
    for (int i = 0; i < p.n; i++) {
      // Priorities below 1 and those of non-integer variables are stored as 0 without a message.
      // With types 0, 1, 2 and priorities 5, 3, 0 the stored array is 0, 3, 0 and the count is 1.
      const bool keep = isIntegerType(p.xTypes[i]) && xPriorities[i] >= 1;
      p.xPriorities[i] = keep ? xPriorities[i] : 0;
      if (keep) p.numBranchPriorities++;
    }
    return 0;
  });
}

extern "C" VPR_API int VPR_mip_set_intvar_strategy(VPR_context_ptr ctx, const int xIndex,
                                                   const int xStrategy) {
  return runMipSetter(ctx, "VPR_mip_set_intvar_strategy", [&] {
    ProblemData &p = ctx->prob;
    if (xIndex < 0) {
      vpr_printf(ctx, "ERROR: A negative variable index was passed to VPR_mip_set_intvar_strategy.\n");
      vpr_printf(ctx, "       xIndex=%d.\n", xIndex);
      return VPR_RC_CALL_NOT_ALLOWED;
    }
    // Together with the negative test this keeps 0 <= xIndex < n before the index is used: with n
    // = 4, 3 is the last one accepted. With n = 0 every index is refused, so the allocation below
    // sees a positive size.
    if (xIndex >= p.n) {
      vpr_printf(ctx, "ERROR: Variable index passed to VPR_mip_set_intvar_strategy is out of bounds\n");
      vpr_printf(ctx, "       xIndex=%d (must be less than %d).\n", xIndex, p.n);
      return VPR_RC_CALL_NOT_ALLOWED;
    }
    if (xStrategy < 0 || xStrategy > 2) {
      vpr_printf(ctx, "ERROR: Invalid strategy value passed to VPR_mip_set_intvar_strategy.\n");
      vpr_printf(ctx, "       xStrategy=%d.\n", xStrategy);
      return VPR_RC_CALL_NOT_ALLOWED;
    }
    // The array is created by the first valid call. The fill value -1 lies outside the accepted
    // range 0 to 2, so an entry nobody has set can be told from one set to strategy 0.
    if (!p.xStrategies) {
      vpr_malloc_int(ctx, &p.xStrategies, (uint64_t)p.n);
      for (int i = 0; i < p.n; i++) p.xStrategies[i] = -1;
    }
    // A non-integer variable gets a warning but the call still returns 0, so the return code alone
    // does not show that the strategy was ignored.
    if (isIntegerType(p.xTypes[xIndex])) {
      p.xStrategies[xIndex] = xStrategy;
      // VPR_mip_solve takes the transformed route as soon as the sum of these two counters is
      // positive, so one variable with strategy 1 or 2 is enough to redirect the whole solve.
      if (xStrategy == 1) p.numIntvarRelax++;
      if (xStrategy == 2) p.numIntvarMpec++;
    } else {
      vpr_printf(ctx, "WARNING: Index %d passed to VPR_mip_set_intvar_strategy does not\n", xIndex);
      vpr_printf(ctx, "         correspond to an integer variable, ignoring.\n");
    }
    return 0;
  });
}

// ---------------------------------------------------------------------------------------------
// Solve
// ---------------------------------------------------------------------------------------------

extern "C" VPR_API int VPR_mip_solve(VPR_context_ptr ctx, double *const x, double *const lambda,
                                     const int evalStatus, double *const obj, double *const c,
                                     double *const objGrad, double *const jac,
                                     double *const hess, double *const hessVector,
                                     void *const userParams) {
  if (vpr_magic_check(ctx, 0, "VPR_mip_solve")) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError || !ctx->problemDefined) return VPR_RC_CALL_NOT_ALLOWED;
  // Lives until the function returns, so it spans whichever solve route is taken.
  PlatformMklCacheScope cacheScope;
  ProblemData &p = ctx->prob;
  // Either a per-variable strategy or the global option selects the transformation. This is
  // decided before hasIntegerVars is looked at, so the option also applies to a problem without
  // integer variables.
  const bool transform = p.numIntvarRelax + p.numIntvarMpec > 0 ||
                         ctx->opt.mip_intvar_strategy == 1 || ctx->opt.mip_intvar_strategy == 2;
  if (transform) {
    // The transformed problem is solved in a model context of its own, without this context's
    // lock. A solve running on this context (a call from one of its routines or from another
    // thread) is left alone.
    if (ctx->isSolving || vpr_mutex_held_here(ctx) || mutexTaken(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
    // Of the output arrays, x, lambda and obj are passed on along this route.
    return MODELtransformAndSolve(ctx, x, lambda, obj, userParams);
  }
  if (!ctx->hasIntegerVars) {
    // Cleared before the hand-over, so the context is no longer marked as mixed-integer when
    // VPR_solve receives it.
    ctx->isMip = 0;
    return VPR_solve(ctx, x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector,
                     userParams);
  }
  if (!ctx->isMip) return VPR_RC_CALL_NOT_ALLOWED;
  // A finished solve, or one in progress, is refused without touching its outputs or its code
  // (a finished context is re-armed by VPR_restart). A negative code, so that callers testing
  // for failure see the refusal.
  if (ctx->ps.solveState != 0) return VPR_RC_CALL_NOT_ALLOWED;
  // The tests run from left to right, so the mutex is tried last, after the cases where this
  // thread holds it or a solve is flagged. mutexTaken has released it again by the time
  // mipSolveLocked is called.
  if (ctx->isSolving || vpr_mutex_held_here(ctx) || mutexTaken(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  return mipSolveLocked(ctx, x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector,
                        userParams);
}

// ---------------------------------------------------------------------------------------------
// Getters (no lock, so that user routines may call them; they only read)
// ---------------------------------------------------------------------------------------------

extern "C" VPR_API int VPR_get_mip_num_nodes(const VPR_context_ptr ctx) {
  // The error code shares the return value with the count, so a caller has to compare against it
  // before using the number.
  if (vpr_magic_check(ctx, 0, "VPR_get_mip_num_nodes")) return VPR_RC_CONTEXT_INVALID;
  return ctx->counters[SC_mipNodeCount];
}
extern "C" VPR_API int VPR_get_mip_num_solves(const VPR_context_ptr ctx) {
  if (vpr_magic_check(ctx, 0, "VPR_get_mip_num_solves")) return VPR_RC_CONTEXT_INVALID;
  return ctx->counters[SC_mipSubsolveCount];
}
extern "C" VPR_API double VPR_get_mip_abs_gap(const VPR_context_ptr ctx) {
  // The integer code is converted to double here and in the other double getters, and can be
  // recognised only by its value.
  if (vpr_magic_check(ctx, 0, "VPR_get_mip_abs_gap")) return VPR_RC_CONTEXT_INVALID;
  return ctx->prob.mipAbsGap;
}
extern "C" VPR_API double VPR_get_mip_rel_gap(const VPR_context_ptr ctx) {
  if (vpr_magic_check(ctx, 0, "VPR_get_mip_rel_gap")) return VPR_RC_CONTEXT_INVALID;
  return ctx->prob.mipRelGap;
}
extern "C" VPR_API double VPR_get_mip_incumbent_obj(const VPR_context_ptr ctx) {
  if (vpr_magic_check(ctx, 0, "VPR_get_mip_incumbent_obj")) return VPR_RC_CONTEXT_INVALID;
  return ctx->mip.incumbentObj;
}
extern "C" VPR_API double VPR_get_mip_relaxation_bnd(const VPR_context_ptr ctx) {
  if (vpr_magic_check(ctx, 0, "VPR_get_mip_relaxation_bnd")) return VPR_RC_CONTEXT_INVALID;
  return ctx->mip.relaxationBnd;
}
extern "C" VPR_API double VPR_get_mip_lastnode_obj(const VPR_context_ptr ctx) {
  if (vpr_magic_check(ctx, 0, "VPR_get_mip_lastnode_obj")) return VPR_RC_CONTEXT_INVALID;
  return ctx->mip.lastNodeObj;
}
// Returns 1 after copying n doubles, or 0 when there is no incumbent, in which case x keeps its
// old contents. A null x is reported with a code of its own.
extern "C" VPR_API int VPR_get_mip_incumbent_x(const VPR_context_ptr ctx, double *const x) {
  if (vpr_magic_check(ctx, 0, "VPR_get_mip_incumbent_x")) return VPR_RC_CONTEXT_INVALID;
  if (!x) return VPR_RC_NULL_ARGUMENT;
  const ProblemData &p = ctx->prob;
  if (!p.mipHasIncumbent || !p.mipIncumbentX) return 0;
  if (p.n > 0) memcpy(x, p.mipIncumbentX, (size_t)p.n * sizeof(double));
  return 1;
}
