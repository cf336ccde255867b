// Objective attributes, residuals of a least-squares model and the integer-variable settings
// (strategies and branching priorities) of the model-building interface.
#include <cstring>

#include "model/vx_api.h"

// ---------------------------------------------------------------------------------------------
// Objective.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_set_obj_name(VPR_context_ptr ctx, const char *const objName) {
  // A NULL name is accepted and keeps the stored one. The call is not structural, so the name can
  // still change after a solve. namesSet is shared with the variable and constraint names:
  // vx_copy_problem hands all three to a classic destination on this one flag.
  const int rc = vxPrecheck(ctx, "VX_set_obj_name", VX_NEED_MODEL, false);
  if (rc) return rc;
  return vxLocked(ctx, [&] {
    if (objName) {
      ctx->prob.namesSet = 1;
      vxStoreName(ctx, &ctx->prob.objName, objName, strlen(objName));
    }
    return 0;
  });
}

extern "C" VPR_API int VX_set_obj_scaling(VPR_context_ptr ctx, const double objScaleFactor) {
  const int rc = vxPrecheck(ctx, "VX_set_obj_scaling", VX_NEED_MODEL, false);
  if (rc) return rc;
  return vxLocked(ctx, [&] {
    ProblemData &p = ctx->prob;
    // Comes before the sign test because the two cases end differently: an undefined factor fails
    // the context, while a non-positive one such as -2 only warns, stores 1.0 and returns 0.
    if (vxUndefined(objScaleFactor)) {
      vpr_printf(ctx, "ERROR: objScaleFactor is undefined.\n");
      return vx_fail(ctx, VPR_RC_OBJECTIVE_INVALID);
    }
    if (objScaleFactor > 0.0) {
      p.objScaleSet = 1;
      p.objScaleFactor = objScaleFactor;
    } else {
      vpr_printf(ctx,
                 "WARNING: objScaleFactor is non-positive.  The default scaling will be used.\n");
      p.objScaleFactor = 1.0;
    }
    return 0;
  });
}

extern "C" VPR_API int VX_set_obj_goal(VPR_context_ptr ctx, const int objGoal) {
  // The goal is part of the structure, so it is refused once modelLoaded is set. Only 0 and 1 are
  // accepted; any other value fails the context and leaves the stored goal alone.
  const int rc = vxPrecheck(ctx, "VX_set_obj_goal", VX_NEED_MODEL, true);
  if (rc) return rc;
  return vxLocked(ctx, [&] {
    if (objGoal != 0 && objGoal != 1) {
      vpr_printf(ctx, "ERROR: Bad value for objective goal.\n");
      return vx_fail(ctx, VPR_RC_OBJECTIVE_INVALID);
    }
    ctx->prob.objGoal = objGoal;
    return 0;
  });
}

extern "C" VPR_API int VX_set_obj_property(VPR_context_ptr ctx, const int objProperty) {
  const char *fname = "VX_set_obj_property";
  const int rc = vxPrecheck(ctx, fname, VX_NEED_MODEL, true);
  if (rc) return rc;
  return vxLocked(ctx, [&] {
    // The cast folds the negative check into one comparison: -1 becomes 4294967295 and fails like
    // any value above 127.
    const unsigned v = (unsigned)objProperty;
    if (v > 127u) {
      vpr_printf(ctx, "ERROR: Bad value for parameter objProperty passed to %s().\n", fname);
      vpr_printf(ctx,
                 "       The value of objProperty should be less than 127 and non-negative.\n");
      return vx_fail(ctx, VPR_RC_OBJECTIVE_INVALID);
    }
    // Bit 1 wins over bit 2: 1 and 3 both store 1, while 2 stores -1. A value with neither bit,
    // such as 4, is accepted but leaves objFnType unchanged.
    if (v & 1u)
      ctx->prob.objFnType = 1;
    else if (v & 2u)
      ctx->prob.objFnType = -1;
    return 0;
  });
}

// Adds to the constant held by the model record instead of replacing it: calls with 2.0 and then
// 3.0 raise it by 5.0. It is not structural and so also works after a solve. To set a given value,
// a caller has to add the difference.
extern "C" VPR_API int VX_add_obj_constant(VPR_context_ptr ctx, const double constant) {
  const int rc = vxPrecheck(ctx, "VX_add_obj_constant", VX_NEED_MODEL, false);
  if (rc) return rc;
  return vxLocked(ctx, [&] {
    if (vxUndefined(constant)) {
      vpr_printf(ctx, "ERROR: Objective constant is undefined.\n");
      return vx_fail(ctx, VPR_RC_OBJECTIVE_INVALID);
    }
    *ctx->modelRecord->objConstant += constant;
    return 0;
  });
}

// ---------------------------------------------------------------------------------------------
// Residuals.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_add_rsds(VPR_context_ptr ctx, const int nR, int *const indexRsds) {
  int rc = vxPrecheck(ctx, "VX_add_rsds", VX_NEED_MODEL, true);
  if (rc) return rc;
  VXMOD *model = ctx->modelRecord;
  // Adding zero residuals still counts as having added them, so later calls that ask for
  // VX_NEED_RSDS pass their order check.
  if (nR == 0) {
    model->rsdsAdded = 1;
    return 0;
  }
  // Written as a subtraction so that the test itself cannot overflow: with 10 residuals present,
  // nR may be at most 2147483637. The sum computed below then fits in an int.
  if (nR < 0 || nR > INT32_MAX - model->numRsds) {
    vpr_printf(ctx, "ERROR: VX_add_rsds given a bad problem size.\n");
    return vx_fail(ctx, VPR_RC_COUNT_INVALID);
  }
  return vxLocked(ctx, [&] {
    ProblemData &p = ctx->prob;
    model->rsdsAdded = 1;
    // lsqNumRes and numRsds are kept equal by this call, which is why one can serve as the old
    // size and the other as the base of the new one. With 3 residuals and nR of 2, oldR is 3 and
    // newR is 5.
    const int oldR = p.lsqNumRes, newR = model->numRsds + nR;
    vxEnsureCreate(ctx, &p.rsd, oldR, newR);
    vxEnsureCreate(ctx, &p.rsdConstants, oldR, newR);
    vxEnsureCreate(ctx, &p.rsdTypes, oldR, newR);
    // Both counts move only after the three arrays have been grown, so they do not run ahead of
    // the storage behind them.
    model->numRsds = newR;
    p.lsqNumRes = newR;
    // Only the new entries are set, so constants already added to earlier residuals survive.
    for (int r = oldR; r < newR; r++) {
      p.rsd[r] = 0.0;
      p.rsdTypes[r] = -1;
      p.rsdConstants[r] = 0.0;
    }
    // The output array is optional. In the case of 3 residuals plus 2, it receives 3 and 4, the
    // indices to use in later calls.
    if (indexRsds)
      for (int k = 0; k < nR; k++) indexRsds[k] = oldR + k;
    return 0;
  });
}

extern "C" VPR_API int VX_add_rsd(VPR_context_ptr ctx, int *const indexRsd) {
  return VX_add_rsds(ctx, 1, indexRsd);
}

// Constants accumulate, as for the objective. An index that appears twice in the list gets both
// values: 1.0 and 2.0 for residual 0 raise its constant by 3.0.
extern "C" VPR_API int VX_add_rsd_constants(VPR_context_ptr ctx, const int nR,
                                            const int *const indexRsds,
                                            const double *const constants) {
  const int rc = vxFamilyChecks(ctx, "VX_add_rsd_constants", VX_NEED_RSDS, false, nR,
                                "residuals", indexRsds, "indexRsds", constants, "constants");
  // A nonzero rc can also mean an empty call, so it goes through vxChecksResult and is not
  // returned as it stands.
  if (rc) return vxChecksResult(rc);
  return vxLocked(ctx, [&] {
    ProblemData &p = ctx->prob;
    return vxEachIndex(ctx, nR, indexRsds, p.lsqNumRes, "Residual",
                       VPR_RC_RESIDUAL_INDEX_INVALID, [&](int k, int r) {
      // Each value is tested just before it is added. Entries handled before an undefined one keep
      // their additions; nothing here takes them back.
      if (vxUndefined(constants[k])) {
        vpr_printf(ctx, "ERROR: constants[%d] corresponding to residual %d is undefined.\n", k,
                   r);
        return vx_fail(ctx, VPR_RC_RESIDUAL_INVALID);
      }
      p.rsdConstants[r] += constants[k];
      return 0;
    });
  });
}
extern "C" VPR_API int VX_add_rsd_constant(VPR_context_ptr ctx, const int indexRsd,
                                           const double constant) {
  return VX_add_rsd_constants(ctx, 1, &indexRsd, &constant);
}
extern "C" VPR_API int VX_add_rsd_constants_all(VPR_context_ptr ctx,
                                                const double *const constants) {
  // The count is passed as a callable, so ctx->prob is not read before vxRunAll has control. The
  // work is then done by the indexed call, which keeps the checks and messages in one place.
  return vxRunAll(ctx, "VX_add_rsd_constants_all", VX_NEED_RSDS, false,
                  [&] { return ctx->prob.lsqNumRes; },
                  [&](int r, const int *idx) { return VX_add_rsd_constants(ctx, r, idx, constants); });
}

// ---------------------------------------------------------------------------------------------
// Integer-variable settings: only integer and binary variables take them.
// ---------------------------------------------------------------------------------------------
namespace {

// Both type 1 and type 2 count as integer here. There is no range check, so j must already be a
// valid variable index and xTypes must be allocated.
bool isIntegerVar(const VPR_context *ctx, int j) {
  return ctx->prob.xTypes[j] == 1 || ctx->prob.xTypes[j] == 2;
}

// Fixes the limit, the wording and the error code for variables, so that both settings below
// report a bad index alike. apply receives the position k in the caller's list and the variable
// index j.
template <class Apply>
int eachVar(VPR_context *ctx, int count, const int *idx, Apply apply) {
  return vxEachIndex(ctx, count, idx, ctx->prob.n, "Variable", VPR_RC_VARIABLE_INDEX_INVALID,
                     apply);
}

}  // namespace

extern "C" VPR_API int VX_set_mip_intvar_strategies(VPR_context_ptr ctx, const int nV,
                                                    const int *const indexVars,
                                                    const int *const xStrategies) {
  const char *fname = "VX_set_mip_intvar_strategies";
  const int rc = vxFamilyChecks(ctx, fname, VX_NEED_VARS, false, nV, "variables", indexVars,
                                "indexVars", xStrategies, "xStrategies");
  if (rc) return vxChecksResult(rc);
  return vxLocked(ctx, [&] {
    ProblemData &p = ctx->prob;
    // Sized by all n variables and not by nV, because entries are addressed by variable index. It
    // has to exist before the loop writes to it.
    vxCreate(ctx, &p.xStrategies, p.n, -1);
    return eachVar(ctx, nV, indexVars, [&](int k, int j) {
      // A continuous variable is not an error: the warning is printed, its entry stays as it was,
      // and returning 0 lets the remaining variables be processed.
      if (!isIntegerVar(ctx, j)) {
        vpr_printf(ctx, "WARNING: Variable index %d passed to %s() does not\n", j, fname);
        vpr_printf(ctx, "         correspond to an integer variable, ignoring.\n");
        return 0;
      }
      // Read by position and written by variable: indexVars {4} with xStrategies {2} sets entry 4
      // to 2 and raises numIntvarMpec by one. Only the values 1 and 2 are counted.
      p.xStrategies[j] = xStrategies[k];
      if (xStrategies[k] == 1) p.numIntvarRelax++;
      if (xStrategies[k] == 2) p.numIntvarMpec++;
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_mip_intvar_strategy(VPR_context_ptr ctx, const int indexVar,
                                                  const int xStrategy) {
  return VX_set_mip_intvar_strategies(ctx, 1, &indexVar, &xStrategy);
}
extern "C" VPR_API int VX_set_mip_intvar_strategies_all(VPR_context_ptr ctx,
                                                        const int *const xStrategies) {
  return vxRunAll(ctx, "VX_set_mip_intvar_strategies_all", VX_NEED_VARS, false,
                  [&] { return ctx->prob.n; }, [&](int n, const int *idx) {
    return VX_set_mip_intvar_strategies(ctx, n, idx, xStrategies);
  });
}

extern "C" VPR_API int VX_set_mip_branching_priorities(VPR_context_ptr ctx, const int nV,
                                                       const int *const indexVars,
                                                       const int *const xPriorities) {
  const int rc = vxFamilyChecks(ctx, "VX_set_mip_branching_priorities", VX_NEED_VARS, false, nV,
                                "variables", indexVars, "indexVars", xPriorities, "xPriorities");
  if (rc) return vxChecksResult(rc);
  return vxLocked(ctx, [&] {
    ProblemData &p = ctx->prob;
    vxCreate(ctx, &p.xPriorities, p.n, 0);
    return eachVar(ctx, nV, indexVars, [&](int k, int j) {
      // Unlike the strategies, an unsuitable entry gives no warning; it is stored as 0 and not
      // counted. For integer variables 2 and 5 with priorities 3 and -1, entry 2 becomes 3, entry
      // 5 becomes 0, and the counter rises by one.
      if (isIntegerVar(ctx, j) && xPriorities[k] > 0) {
        p.xPriorities[j] = xPriorities[k];
        p.numBranchPriorities++;
      } else {
        p.xPriorities[j] = 0;
      }
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_mip_branching_priority(VPR_context_ptr ctx, const int indexVar,
                                                     const int xPriority) {
  return VX_set_mip_branching_priorities(ctx, 1, &indexVar, &xPriority);
}
extern "C" VPR_API int VX_set_mip_branching_priorities_all(VPR_context_ptr ctx,
                                                           const int *const xPriorities) {
  // The priorities are read in variable order, so the array needs one entry for each of the n
  // variables, continuous ones included, even though those end up as 0.
  return vxRunAll(ctx, "VX_set_mip_branching_priorities_all", VX_NEED_VARS, false,
                  [&] { return ctx->prob.n; }, [&](int n, const int *idx) {
    return VX_set_mip_branching_priorities(ctx, n, idx, xPriorities);
  });
}
