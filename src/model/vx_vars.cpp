// Variables of the model-building interface: VX_add_vars and the per-variable setter families
// (bounds, types, properties, names, scalings, tolerances, honour-bounds settings, initial
// primal and dual values), each with its plural, singular and _all form.
#include "model/vx_api.h"

namespace {

// Plural noun handed to vxFamilyChecks as the name of the items being set; runFamily and
// VX_set_var_scalings share it so both pass the same word.
constexpr const char *kItems = "variables";

// Every family's index loop: variable indices fail with -528.
template <class Apply>
int eachVar(VPR_context *ctx, int count, const int *idx, Apply apply) {
  // The callable gets two numbers: k is the position in the caller's arrays and j is the variable
  // index found there. With indices {4, 1} and values {7.0, 9.0}, the pair k = 0, j = 4 puts 7.0
  // into slot 4. Mixing the two up reads the caller's array at the wrong place. The bound is the
  // current ctx->prob.n, so valid indices run from 0 to n - 1.
  return vxEachIndex(ctx, count, idx, ctx->prob.n, "Variable", VPR_RC_VARIABLE_INDEX_INVALID,
                     apply);
}

// Plural form with one value array: checks, then body under the mutex.
template <class Body>
int runFamily(VPR_context *ctx, const char *fname, bool structural, int count, const int *idx,
              const void *values, const char *valueName, Body body) {
  // The values pointer travels as const void *, so the shared checks can look at the pointer but
  // not at the elements. Range tests on single values therefore belong in each family's body.
  const int rc = vxFamilyChecks(ctx, fname, VX_NEED_VARS, structural, count, kItems, idx,
                                "indexVars", values, valueName);
  // A nonzero result ends the call before the mutex is taken and before body touches the problem.
  // It goes through vxChecksResult rather than being returned raw, so keep that translation when
  // adding a family.
  if (rc) return vxChecksResult(rc);
  return vxLocked(ctx, body);
}

// _all form over the n variables.
template <class Plural>
int runAll(VPR_context *ctx, const char *fname, bool structural, Plural plural) {
  // The size is passed as a callable, so ctx is not dereferenced while the arguments are built, at
  // which point nothing here has checked it. The plural argument wraps the family's public
  // function, so that function's own checks, locking and value tests also apply to the _all form.
  return vxRunAll(ctx, fname, VX_NEED_VARS, structural, [&] { return ctx->prob.n; }, plural);
}

// Grows every per-variable array (and the callback structures' per-variable arrays) so that
// newN variables fit, and the multiplier array for m + newN. Nothing is committed here: a
// failure leaves every array with its contents.
void reserveVariables(VPR_context *ctx, VXMOD *model, int newN) {
  ProblemData &p = ctx->prob;
  const int64_t n = p.n;
  // These arrays are requested with vxEnsureCreate because other code here writes to them without
  // creating them first: the bound, type and primal setters index straight into x, xTypes, xLoBnds
  // and xUpBnds.
  vxEnsureCreate(ctx, &p.x, n, newN);
  vxEnsureCreate(ctx, &p.xTypes, n, newN);
  vxEnsureCreate(ctx, &p.xLoBnds, n, newN);
  vxEnsureCreate(ctx, &p.xUpBnds, n, newN);
  vxEnsureCreate(ctx, &p.objGrad, n, newN);
  vxEnsureCreate(ctx, &p.hessVector, n, newN);
  // The arrays from here on are optional and may still be null. Setters such as
  // VX_set_var_feastols and VX_set_var_names create theirs on first use, and initNewVariables
  // skips those that do not exist.
  vxEnsure(ctx, &p.findiffLoBnds, n, newN);
  vxEnsure(ctx, &p.findiffUpBnds, n, newN);
  vxEnsure(ctx, &p.linearVars, n, newN);
  vxEnsure(ctx, &p.xPriorities, n, newN);
  vxEnsure(ctx, &p.xStrategies, n, newN);
  vxEnsure(ctx, &p.xFeasTols, n, newN);
  vxEnsure(ctx, &p.xScaleFactors, n, newN);
  vxEnsure(ctx, &p.xScaleCenters, n, newN);
  vxEnsure(ctx, &p.xNames, n, newN);
  vxEnsure(ctx, &p.honorBnds, n, newN);
  vxEnsure(ctx, &p.mpecSlackVar, n, newN);
  vxEnsure(ctx, &p.ccPartner, n, newN);
  for (int i = 0; i < model->numCallbacks; i++) {
    VXCB *cb = model->cbList[i];
    // The callback list can hold null entries, so both loops over it, here and in
    // initNewVariables, must test before using one.
    if (!cb) continue;
    vxEnsure(ctx, &cb->varMask, n, newN);
    vxEnsure(ctx, &cb->relStepSizes, n, newN);
  }
  // The multiplier array holds m constraint entries followed by one entry per variable, so its old
  // and new sizes are m + n and m + newN. The casts do the addition in 64 bits, where two large
  // int counts cannot overflow.
  vxEnsureCreate(ctx, &p.lambda, (int64_t)p.m + n, (int64_t)p.m + newN);
}

// T is deduced from both the array and the value, so the two must agree exactly: an int array
// needs 0 and a double array needs 0.0. The range is half open, and from == to writes nothing.
template <class T>
void fillNew(T *a, int from, int to, T value) {
  if (!a) return;
  for (int j = from; j < to; j++) a[j] = value;
}

// Gives the new variables oldN..newN-1 their defaults in every array that exists.
void initNewVariables(VPR_context *ctx, VXMOD *model, int oldN, int newN) {
  // This must run after reserveVariables, since it writes up to newN - 1 without checking
  // capacity. Entries below oldN are left alone, so settings made for earlier variables survive a
  // later addition.
  ProblemData &p = ctx->prob;
  fillNew(p.xTypes, oldN, newN, 0);
  // A new variable starts free: both bounds are set to the no-bound value, negative below and
  // positive above, until a bounds setter narrows them.
  fillNew(p.xLoBnds, oldN, newN, -VX_NO_BOUND);
  fillNew(p.xUpBnds, oldN, newN, VX_NO_BOUND);
  fillNew(p.x, oldN, newN, 0.0);
  fillNew(p.objGrad, oldN, newN, 0.0);
  // Shifting the base by m makes the variable index address the bound multipliers. With m = 4,
  // oldN = 3 and newN = 5, the entries cleared are lambda[7] and lambda[8]; the constraint
  // multipliers in lambda[0] to lambda[3] are not touched.
  fillNew(p.lambda + p.m, oldN, newN, 0.0);
  fillNew(p.findiffLoBnds, oldN, newN, -VX_NO_BOUND);
  fillNew(p.findiffUpBnds, oldN, newN, VX_NO_BOUND);
  // For arrays that a setter creates on demand, the default here has to match the one used there:
  // 0 for linearVars and honorBnds, 0.0 for xFeasTols, 1.0 for xScaleFactors, null for xNames.
  // Otherwise a variable's default would depend on whether it was added before or after the first
  // setter call.
  fillNew(p.linearVars, oldN, newN, 0);
  fillNew(p.xPriorities, oldN, newN, 0);
  fillNew(p.xStrategies, oldN, newN, -1);
  fillNew(p.xFeasTols, oldN, newN, 0.0);
  fillNew(p.xScaleFactors, oldN, newN, 1.0);
  fillNew(p.xScaleCenters, oldN, newN, 0.0);
  // The cast is needed for deduction: a bare nullptr would give T as std::nullptr_t, which
  // conflicts with the char * elements of the array.
  fillNew(p.xNames, oldN, newN, (char *)nullptr);
  fillNew(p.honorBnds, oldN, newN, 0);
  fillNew(p.mpecSlackVar, oldN, newN, 0);
  // Variables added after the complementarity pairs have no partner.
  fillNew(p.ccPartner, oldN, newN, -1);
  for (int i = 0; i < model->numCallbacks; i++) {
    VXCB *cb = model->cbList[i];
    if (!cb) continue;
    // New variables get a mask entry of 1 in callbacks that already have a mask, unlike most of
    // the int arrays above, which start at 0.
    fillNew(cb->varMask, oldN, newN, 1);
    fillNew(cb->relStepSizes, oldN, newN, 0.0);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Adding variables.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_add_vars(VPR_context_ptr ctx, const int nV, int *const indexVars) {
  const char *fname = "VX_add_vars";
  // The precheck has to pass before ctx->modelRecord is read on the next lines. Its nonzero result
  // is returned as it is, without the vxChecksResult step that the setters use.
  int rc = vxPrecheck(ctx, fname, VX_NEED_MODEL, true);
  if (rc) return rc;
  VXMOD *model = ctx->modelRecord;
  // Adding zero variables succeeds and still marks the model as having had its variables added. No
  // array grows and indexVars is not written.
  if (nV == 0) {
    model->varsAdded = 1;
    return 0;
  }
  // A count that would take the number of variables past the int range is as bad as a
  // negative one.
  if (nV < 0 || nV > INT32_MAX - model->numVars) {
    vpr_printf(ctx, "ERROR: VX_add_vars given a bad problem size.\n");
    return vx_fail(ctx, VPR_RC_COUNT_INVALID);
  }
  return vxLocked(ctx, [&] {
    model->varsAdded = 1;
    const int oldN = ctx->prob.n, newN = model->numVars + nV;
    // Reserving comes before the counts change: if memory runs out here, numVars and prob.n still
    // describe arrays that are large enough. Moving the two assignments up would let n exceed the
    // real capacity.
    reserveVariables(ctx, model, newN);
    model->numVars = newN;
    ctx->prob.n = newN;
    initNewVariables(ctx, model, oldN, newN);
    // New indices are consecutive and start at the old count: with 3 variables present, adding 2
    // gives n = 5 and writes 3 and 4. A null indexVars means the caller does not want them.
    if (indexVars)
      for (int k = 0; k < nV; k++) indexVars[k] = oldN + k;
    return 0;
  });
}

// Works as a batch of one, so indexVar may be null here too, and messages carry the name
// VX_add_vars.
extern "C" VPR_API int VX_add_var(VPR_context_ptr ctx, int *const indexVar) {
  return VX_add_vars(ctx, 1, indexVar);
}

// ---------------------------------------------------------------------------------------------
// Bounds.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_set_var_lobnds(VPR_context_ptr ctx, const int nV,
                                         const int *const indexVars, const double *const xLoBnds) {
  // Bounds are stored as given and the lower one is not compared with the upper one here, so the
  // two setters can be called in either order. The upper-bound family below works the same way.
  return runFamily(ctx, "VX_set_var_lobnds", false, nV, indexVars, xLoBnds, "xLoBnds", [&] {
    return eachVar(ctx, nV, indexVars, [&](int k, int j) {
      ctx->prob.xLoBnds[j] = xLoBnds[k];
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_var_lobnd(VPR_context_ptr ctx, const int indexVar,
                                        const double xLoBnd) {
  // The singular forms pass the addresses of their own by-value parameters as arrays of length
  // one. These live until the plural call returns, which is long enough because the value is
  // copied into the problem's array during that call.
  return VX_set_var_lobnds(ctx, 1, &indexVar, &xLoBnd);
}
extern "C" VPR_API int VX_set_var_lobnds_all(VPR_context_ptr ctx, const double *const xLoBnds) {
  return runAll(ctx, "VX_set_var_lobnds_all", false,
                [&](int n, const int *idx) { return VX_set_var_lobnds(ctx, n, idx, xLoBnds); });
}

extern "C" VPR_API int VX_set_var_upbnds(VPR_context_ptr ctx, const int nV,
                                         const int *const indexVars, const double *const xUpBnds) {
  return runFamily(ctx, "VX_set_var_upbnds", false, nV, indexVars, xUpBnds, "xUpBnds", [&] {
    return eachVar(ctx, nV, indexVars, [&](int k, int j) {
      ctx->prob.xUpBnds[j] = xUpBnds[k];
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_var_upbnd(VPR_context_ptr ctx, const int indexVar,
                                        const double xUpBnd) {
  return VX_set_var_upbnds(ctx, 1, &indexVar, &xUpBnd);
}
extern "C" VPR_API int VX_set_var_upbnds_all(VPR_context_ptr ctx, const double *const xUpBnds) {
  return runAll(ctx, "VX_set_var_upbnds_all", false,
                [&](int n, const int *idx) { return VX_set_var_upbnds(ctx, n, idx, xUpBnds); });
}

extern "C" VPR_API int VX_set_var_fxbnds(VPR_context_ptr ctx, const int nV,
                                         const int *const indexVars, const double *const xFxBnds) {
  // Fixing a variable is nothing more than equal bounds; no separate flag is kept. A value of 2.5
  // gives lower = upper = 2.5, and a later VX_set_var_upbnds with 4.0 leaves the range 2.5 to 4.0,
  // so the variable is no longer fixed.
  return runFamily(ctx, "VX_set_var_fxbnds", false, nV, indexVars, xFxBnds, "xFxBnds", [&] {
    return eachVar(ctx, nV, indexVars, [&](int k, int j) {
      ctx->prob.xLoBnds[j] = xFxBnds[k];
      ctx->prob.xUpBnds[j] = xFxBnds[k];
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_var_fxbnd(VPR_context_ptr ctx, const int indexVar,
                                        const double xFxBnd) {
  return VX_set_var_fxbnds(ctx, 1, &indexVar, &xFxBnd);
}
extern "C" VPR_API int VX_set_var_fxbnds_all(VPR_context_ptr ctx, const double *const xFxBnds) {
  return runAll(ctx, "VX_set_var_fxbnds_all", false,
                [&](int n, const int *idx) { return VX_set_var_fxbnds(ctx, n, idx, xFxBnds); });
}

// ---------------------------------------------------------------------------------------------
// Types and properties (structural).
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_set_var_types(VPR_context_ptr ctx, const int nV,
                                        const int *const indexVars, const int *const xTypes) {
  // The structural argument is true here and has to be true in the _all form as well, so that both
  // entry points are checked under the same condition.
  return runFamily(ctx, "VX_set_var_types", true, nV, indexVars, xTypes, "xTypes", [&] {
    return eachVar(ctx, nV, indexVars, [&](int k, int j) {
      // Types 0, 1 and 2 are accepted and anything else fails the call. Each value is tested just
      // before it is stored, with no pass over the whole array first, so types handled before the
      // bad one are already in place when the error is returned.
      if (xTypes[k] < 0 || xTypes[k] > 2) {
        vpr_printf(ctx, "ERROR: Bad value %d for variable type (x[%d]).\n", xTypes[k], j);
        return vx_fail(ctx, VPR_RC_VARIABLE_TYPE_INVALID);
      }
      ctx->prob.xTypes[j] = xTypes[k];
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_var_type(VPR_context_ptr ctx, const int indexVar, const int xType) {
  return VX_set_var_types(ctx, 1, &indexVar, &xType);
}
extern "C" VPR_API int VX_set_var_types_all(VPR_context_ptr ctx, const int *const xTypes) {
  return runAll(ctx, "VX_set_var_types_all", true,
                [&](int n, const int *idx) { return VX_set_var_types(ctx, n, idx, xTypes); });
}

extern "C" VPR_API int VX_set_var_properties(VPR_context_ptr ctx, const int nV,
                                             const int *const indexVars,
                                             const int *const varProperties) {
  return runFamily(ctx, "VX_set_var_properties", true, nV, indexVars, varProperties,
                   "varProperties", [&] {
    ProblemData &p = ctx->prob;
    p.linearVarsSet = 1;
    // The array is made on first use and covers all n variables, not just the nV named in this
    // call, because it is indexed by variable. The last argument equals the default that
    // initNewVariables uses.
    vxCreate(ctx, &p.linearVars, ctx->prob.n, 0);
    return eachVar(ctx, nV, indexVars, [&](int k, int j) {
      // The test is on the unsigned value, so negative values are bad as well.
      if ((unsigned)varProperties[k] > 1u) {
        vpr_printf(ctx, "ERROR: A bad varProperties value was specified for variable %d.\n", j);
        vpr_printf(ctx, "       This variable will use default properties.\n");
        // A bad value is reported but does not fail the call, unlike a bad type: the variable gets
        // 0, the loop goes on, and the caller sees 0 returned. A value of 2, for example, ends up
        // stored as 0.
        p.linearVars[j] = 0;
      } else {
        p.linearVars[j] = varProperties[k];
      }
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_var_property(VPR_context_ptr ctx, const int indexVar,
                                           const int varProperty) {
  return VX_set_var_properties(ctx, 1, &indexVar, &varProperty);
}
extern "C" VPR_API int VX_set_var_properties_all(VPR_context_ptr ctx,
                                                 const int *const varProperties) {
  return runAll(ctx, "VX_set_var_properties_all", true, [&](int n, const int *idx) {
    return VX_set_var_properties(ctx, n, idx, varProperties);
  });
}

// ---------------------------------------------------------------------------------------------
// Names: every name stored by one call gets a block of the call's longest name + 1 bytes.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_set_var_names(VPR_context_ptr ctx, const int nV,
                                        const int *const indexVars,
                                        const char *const *const xNames) {
  const char *fname = "VX_set_var_names";
  return runFamily(ctx, fname, false, nV, indexVars, xNames, "xNames", [&] {
    ProblemData &p = ctx->prob;
    p.namesSet = 1;
    VxStagedNames staged;
    // All names are prepared before the name table is touched, so a failure in build returns with
    // the existing names unchanged. For "x", "flow" and "ab" the longest has 4 characters, so each
    // of the three gets a block of 5 bytes.
    const int rc = staged.build(ctx, fname, "xNames", xNames, nV);
    if (rc) return rc;
    vxCreate(ctx, &p.xNames, ctx->prob.n, (char *)nullptr);
    return eachVar(ctx, nV, indexVars, [&](int k, int j) {
      // k picks the prepared name and j the variable's slot. The slot's address is passed because
      // storing changes the pointer held there.
      staged.storeInto(&p.xNames[j], k);
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_var_name(VPR_context_ptr ctx, const int indexVar,
                                       const char *const xName) {
  return VX_set_var_names(ctx, 1, &indexVar, &xName);
}
extern "C" VPR_API int VX_set_var_names_all(VPR_context_ptr ctx,
                                            const char *const *const xNames) {
  return runAll(ctx, "VX_set_var_names_all", false,
                [&](int n, const int *idx) { return VX_set_var_names(ctx, n, idx, xNames); });
}

// ---------------------------------------------------------------------------------------------
// Scalings: factors first (a factor <= 0 becomes 1.0), then centers; either array may be NULL.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_set_var_scalings(VPR_context_ptr ctx, const int nV,
                                           const int *const indexVars,
                                           const double *const xScaleFactors,
                                           const double *const xScaleCenters) {
  const char *fname = "VX_set_var_scalings";
  // This family has two value arrays, either of which may be absent, so it cannot go through
  // runFamily. It passes no value array to the shared checks and tests for both being null itself,
  // before taking the mutex.
  int rc = vxFamilyChecks(ctx, fname, VX_NEED_VARS, false, nV, kItems, indexVars, "indexVars",
                          nullptr, nullptr);
  if (rc) return vxChecksResult(rc);
  if (!xScaleFactors && !xScaleCenters) {
    vpr_printf(ctx,
               "ERROR: Both parameters xScaleFactors and xScaleCenters passed to %s() are NULL.\n",
               fname);
    return vx_fail(ctx, VPR_RC_NULL_ARGUMENT);
  }
  return vxLocked(ctx, [&] {
    ProblemData &p = ctx->prob;
    const int64_t cap = ctx->prob.n;
    p.varScalingsSet = 1;
    // Both arrays are made before either is installed, so running out of memory changes nothing.
    double *factors = nullptr, *centers = nullptr;
    ScopedSlot<double> newFactors, newCenters;
    // An array is made only when the caller supplies values for it and the problem has none yet.
    // Filling it with 1.0 gives variables not named in this call a neutral factor: with n = 3 and
    // a first call setting variable 1 to 0.5, the result is 1.0, 0.5, 1.0.
    if (xScaleFactors && !p.xScaleFactors && cap > 0) {
      factors = newFactors.allocate(ctx, (uint64_t)cap);
      for (int64_t j = 0; j < cap; j++) factors[j] = 1.0;
    }
    if (xScaleCenters && !p.xScaleCenters && cap > 0) centers = newCenters.allocate(ctx, (uint64_t)cap);
    // A local pointer is non-null only if its array was made in this call, so an array that
    // already exists is never replaced and its earlier entries are kept. The release hands the new
    // block over to the problem data.
    if (factors) p.xScaleFactors = newFactors.release();
    if (centers) p.xScaleCenters = newCenters.release();
    if (xScaleFactors) {
      const int r = eachVar(ctx, nV, indexVars, [&](int k, int j) {
        double f = xScaleFactors[k];
        if (f <= 0.0) {
          vpr_printf(ctx, "WARNING: xScaleFactors[%d] corresponding to variable %d\n", k, j);
          vpr_printf(ctx, "         is non-positive.  The default scaling will be used.\n");
          f = 1.0;
        }
        p.xScaleFactors[j] = f;
        return 0;
      });
      // An error in the factor pass, such as a bad index, ends the call before any center is
      // written.
      if (r) return r;
    }
    if (xScaleCenters) {
      return eachVar(ctx, nV, indexVars, [&](int k, int j) {
        p.xScaleCenters[j] = xScaleCenters[k];
        return 0;
      });
    }
    return 0;
  });
}
extern "C" VPR_API int VX_set_var_scaling(VPR_context_ptr ctx, const int indexVar,
                                          const double xScaleFactor, const double xScaleCenter) {
  // The singular form supplies both values, so it sets the factor and the center together. To
  // change one and keep the other, call the plural form with a null pointer for the array to leave
  // alone.
  return VX_set_var_scalings(ctx, 1, &indexVar, &xScaleFactor, &xScaleCenter);
}
extern "C" VPR_API int VX_set_var_scalings_all(VPR_context_ptr ctx,
                                               const double *const xScaleFactors,
                                               const double *const xScaleCenters) {
  return runAll(ctx, "VX_set_var_scalings_all", false, [&](int n, const int *idx) {
    // Either array may be null here as well; the case where both are null is caught by the plural
    // form, so that message names VX_set_var_scalings.
    return VX_set_var_scalings(ctx, n, idx, xScaleFactors, xScaleCenters);
  });
}

// ---------------------------------------------------------------------------------------------
// Feasibility tolerances and honour-bounds settings.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_set_var_feastols(VPR_context_ptr ctx, const int nV,
                                           const int *const indexVars,
                                           const double *const xFeasTols) {
  return runFamily(ctx, "VX_set_var_feastols", false, nV, indexVars, xFeasTols, "xFeasTols", [&] {
    ProblemData &p = ctx->prob;
    p.feasTolsSet = 1;
    // Tolerances are created with 0.0 for variables that have not been given one, the same value
    // that newly added variables receive. The values passed in are stored without a range test.
    vxCreate(ctx, &p.xFeasTols, ctx->prob.n, 0.0);
    return eachVar(ctx, nV, indexVars, [&](int k, int j) {
      p.xFeasTols[j] = xFeasTols[k];
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_var_feastol(VPR_context_ptr ctx, const int indexVar,
                                          const double xFeasTol) {
  return VX_set_var_feastols(ctx, 1, &indexVar, &xFeasTol);
}
extern "C" VPR_API int VX_set_var_feastols_all(VPR_context_ptr ctx,
                                               const double *const xFeasTols) {
  return runAll(ctx, "VX_set_var_feastols_all", false,
                [&](int n, const int *idx) { return VX_set_var_feastols(ctx, n, idx, xFeasTols); });
}

extern "C" VPR_API int VX_set_var_honorbnds(VPR_context_ptr ctx, const int nV,
                                            const int *const indexVars,
                                            const int *const honorBnds) {
  return runFamily(ctx, "VX_set_var_honorbnds", false, nV, indexVars, honorBnds, "honorBnds", [&] {
    ProblemData &p = ctx->prob;
    p.honorBndsSet = 1;
    vxCreate(ctx, &p.honorBnds, ctx->prob.n, 0);
    return eachVar(ctx, nV, indexVars, [&](int k, int j) {
      // The cast folds both range tests into one: -1 becomes 4294967295 and is rejected along with
      // 3 and above, leaving 0, 1 and 2. As with the properties, a bad entry is replaced and the
      // call goes on to return 0.
      if ((unsigned)honorBnds[k] > 2u) {
        vpr_printf(ctx,
                   "ERROR: A bad honorbnds value was specified for honorBnds[%d] corresponding "
                   "to variable %d.\n",
                   k, j);
        vpr_printf(ctx, "       This variable will be marked as VX_HONORBNDS_NO.\n");
        p.honorBnds[j] = VX_HONORBNDS_NO;
      } else {
        p.honorBnds[j] = honorBnds[k];
      }
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_var_honorbnd(VPR_context_ptr ctx, const int indexVar,
                                           const int honorBnd) {
  return VX_set_var_honorbnds(ctx, 1, &indexVar, &honorBnd);
}
extern "C" VPR_API int VX_set_var_honorbnds_all(VPR_context_ptr ctx,
                                                const int *const honorBnds) {
  return runAll(ctx, "VX_set_var_honorbnds_all", false,
                [&](int n, const int *idx) { return VX_set_var_honorbnds(ctx, n, idx, honorBnds); });
}

// ---------------------------------------------------------------------------------------------
// Initial primal and dual values: undefined values are skipped with a warning.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_set_var_primal_init_values(VPR_context_ptr ctx, const int nV,
                                                     const int *const indexVars,
                                                     const double *const xInitVals) {
  return runFamily(ctx, "VX_set_var_primal_init_values", false, nV, indexVars, xInitVals,
                   "xInitVals", [&] {
    return eachVar(ctx, nV, indexVars, [&](int k, int j) {
      // A skipped entry keeps whatever x[j] held before, which is 0.0 for a variable not yet given
      // a value here, and the loop carries on with the next one.
      if (vxUndefined(xInitVals[k])) {
        vpr_printf(ctx, "WARNING: Initial primal value x[%d] is undefined.\n", j);
        vpr_printf(ctx, "         Skip initializing this variable.\n");
        return 0;
      }
      ctx->prob.x[j] = xInitVals[k];
      // The flag is cleared beside the store, not once per call, so a call whose values are all
      // undefined leaves it as it was.
      ctx->noInitialX = 0;
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_var_primal_init_value(VPR_context_ptr ctx, const int indexVar,
                                                    const double xInitVal) {
  return VX_set_var_primal_init_values(ctx, 1, &indexVar, &xInitVal);
}
extern "C" VPR_API int VX_set_var_primal_init_values_all(VPR_context_ptr ctx,
                                                         const double *const xInitVals) {
  return runAll(ctx, "VX_set_var_primal_init_values_all", false, [&](int n, const int *idx) {
    return VX_set_var_primal_init_values(ctx, n, idx, xInitVals);
  });
}

extern "C" VPR_API int VX_set_var_dual_init_values(VPR_context_ptr ctx, const int nV,
                                                   const int *const indexVars,
                                                   const double *const lambdaInitVals) {
  return runFamily(ctx, "VX_set_var_dual_init_values", false, nV, indexVars, lambdaInitVals,
                   "lambdaInitVals", [&] {
    return eachVar(ctx, nV, indexVars, [&](int k, int j) {
      // Skipping happens before the flags below are touched, so boundDualsSet and noInitialLambda
      // change only once a defined value has been stored.
      if (vxUndefined(lambdaInitVals[k])) {
        vpr_printf(ctx,
                   "WARNING: Initial dual value corresponding to variable x[%d] is undefined.\n",
                   j);
        vpr_printf(ctx, "         Skip initializing this dual variable.\n");
        return 0;
      }
      // The bound multiplier of variable j sits behind the m constraint multipliers.
      ctx->prob.lambda[ctx->prob.m + j] = lambdaInitVals[k];
      // With m = 4, the value for variable 2 goes to lambda[6]. Setting this flag records that
      // bound multipliers were supplied, separately from noInitialLambda, which concerns the
      // multiplier array as a whole.
      ctx->modelRecord->boundDualsSet = 1;
      ctx->noInitialLambda = 0;
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_var_dual_init_value(VPR_context_ptr ctx, const int indexVar,
                                                  const double lambdaInitVal) {
  return VX_set_var_dual_init_values(ctx, 1, &indexVar, &lambdaInitVal);
}
extern "C" VPR_API int VX_set_var_dual_init_values_all(VPR_context_ptr ctx,
                                                       const double *const lambdaInitVals) {
  return runAll(ctx, "VX_set_var_dual_init_values_all", false, [&](int n, const int *idx) {
    return VX_set_var_dual_init_values(ctx, n, idx, lambdaInitVals);
  });
}
