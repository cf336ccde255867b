// Constraints and complementarity pairs of the model-building interface: VX_add_cons, the
// per-constraint setter families, the constraint constants, VX_set_compcons and the per-pair
// families, each with its plural, singular and _all form.
#include "model/vx_api.h"

namespace {

constexpr const char *kItems = "constraints";
constexpr const char *kPairItems = "complementarity constraints";

// Calls apply(k, i) for the listed constraints: k is the position in the caller's arrays and i the
// constraint index, with prob.m as the index limit. The two agree only when idx runs 0, 1, 2 and
// so on, so values are read with k and model arrays written with i. apply returns 0 for success or
// a refusal code.
template <class Apply>
int eachCon(VPR_context *ctx, int count, const int *idx, Apply apply) {
  return vxEachIndex(ctx, count, idx, ctx->prob.m, "Constraint", VPR_RC_CONSTRAINT_INDEX_INVALID,
                     apply);
}

// Common path of the plural setters: the argument checks run first, outside vxLocked, and body
// runs under it only if they pass. structural is handed to the checks; of the setters here only
// the properties family passes true.
template <class Body>
int runFamily(VPR_context *ctx, const char *fname, bool structural, int count, const int *idx,
              const void *values, const char *valueName, Body body) {
  const int rc = vxFamilyChecks(ctx, fname, VX_NEED_CONS, structural, count, kItems, idx,
                                "indexCons", values, valueName);
  // The code of the checks is not the API's return value as it stands; vxChecksResult turns it
  // into one.
  if (rc) return vxChecksResult(rc);
  return vxLocked(ctx, body);
}

// Runs a plural setter over the whole model: plural receives the number of constraints and an
// index list. The plural form then makes its own checks and enters vxLocked itself, so this
// wrapper does not.
template <class Plural>
int runAll(VPR_context *ctx, const char *fname, bool structural, Plural plural) {
  // The count is passed as a lambda so that ctx is not dereferenced while the arguments are put
  // together, before vxRunAll has had a chance to check it.
  return vxRunAll(ctx, fname, VX_NEED_CONS, structural, [&] { return ctx->prob.m; }, plural);
}

// Fills the half-open range [from, to); an empty or reversed range does nothing. T is deduced from
// both the array and the value, so the two must agree exactly. That is why the call for cNames
// casts nullptr to char *.
template <class T>
void fillRange(T *a, int64_t from, int64_t to, T value) {
  // cFeasTols, cScaleFactors and cNames are created by their setters through vxCreate, so they can
  // still be null when constraints are added.
  if (!a) return;
  for (int64_t i = from; i < to; i++) a[i] = value;
}

// Makes room for newM constraints in every per-constraint array, the linear and quadratic
// records and the multiplier array; nothing is committed.
void reserveConstraints(VPR_context *ctx, VXMOD *model, int count) {
  ProblemData &p = ctx->prob;
  // Held in 64 bits so that m + count, and the sums with n below, are not computed in int.
  const int64_t m = p.m, newM = m + count;
  // The two records are told the increase, whereas the vxEnsure calls below take the old and the
  // new total.
  VXLINupdate(model->lin, count);
  VXQUADupdate(model->quad, count);
  vxEnsureCreate(ctx, &p.c, m, newM);
  vxEnsureCreate(ctx, &p.cConstants, m, newM);
  vxEnsureCreate(ctx, &p.cTypes, m, newM);
  vxEnsureCreate(ctx, &p.cFnTypes, m, newM);
  vxEnsureCreate(ctx, &p.cLoBnds, m, newM);
  vxEnsureCreate(ctx, &p.cUpBnds, m, newM);
  vxEnsure(ctx, &p.cFeasTols, m, newM);
  vxEnsure(ctx, &p.cScaleFactors, m, newM);
  vxEnsure(ctx, &p.cNames, m, newM);
  // lambda holds the m constraint multipliers followed by the n bound multipliers, so both sizes
  // include n.
  vxEnsureCreate(ctx, &p.lambda, m + p.n, newM + p.n);
}

// Moves the n bound multipliers from behind the old m to behind the new m, and gives the new
// constraints zero multipliers. While no bound multiplier was ever stored they are all zero, and
// only the slots that were not part of the old bound range need clearing, so appending
// constraints one at a time stays O(1) per constraint.
void shiftBoundMultipliers(VPR_context *ctx, const VXMOD *model, int64_t oldM, int64_t newM) {
  double *lambda = ctx->prob.lambda;
  const int64_t n = ctx->prob.n;
  if (model->boundDualsSet) {
    // With oldM = 2, newM = 3 and n = 4, slots 2 to 5 move to 3 to 6. The two ranges overlap,
    // which memmove allows and memcpy does not.
    if (n > 0) memmove(lambda + newM, lambda + oldM, (size_t)n * sizeof(double));
  } else {
    // With the same numbers the old bound range ends before slot 6, so only slot 6 is cleared.
    // When more than n constraints are added the fill starts at newM instead, and the slots before
    // it are covered by the fill below.
    fillRange(lambda, oldM + n > newM ? oldM + n : newM, newM + n, 0.0);
  }
  // Has to follow the move, because until then these slots hold the old bound multipliers.
  fillRange(lambda, oldM, newM, 0.0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Adding constraints.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_add_cons(VPR_context_ptr ctx, const int nC, int *const indexCons) {
  // Appends nC constraints with type -1, no bounds and a zero constant; the setters below change
  // them afterwards. The order is to check, reserve memory, commit the new count and then fill the
  // new slots.
  int rc = vxPrecheck(ctx, "VX_add_cons", VX_NEED_MODEL, true);
  if (rc) return rc;
  VXMOD *model = ctx->modelRecord;
  // Adding none is a valid request: it still sets consAdded, so the call is recorded although no
  // array changes.
  if (nC == 0) {
    model->consAdded = 1;
    return 0;
  }
  // Written as a subtraction because numCons + nC could overflow an int. With numCons = INT32_MAX
  // - 7, nC = 7 is accepted and nC = 8 is refused.
  if (nC < 0 || nC > INT32_MAX - model->numCons) {
    vpr_printf(ctx, "ERROR: VX_add_cons given a bad problem size.\n");
    return vx_fail(ctx, VPR_RC_COUNT_INVALID);
  }
  return vxLocked(ctx, [&] {
    ProblemData &p = ctx->prob;
    model->consAdded = 1;
    const int oldM = p.m, newM = model->numCons + nC;
    // Memory is obtained before the counts change, so numCons and prob.m grow only once the arrays
    // have room.
    reserveConstraints(ctx, model, nC);
    model->numCons = newM;
    p.m = newM;
    // Needs the enlarged lambda from reserveConstraints and the old m, which is why oldM was saved
    // before p.m changed.
    shiftBoundMultipliers(ctx, model, oldM, newM);
    fillRange(p.c, oldM, newM, 0.0);
    fillRange(p.cTypes, oldM, newM, -1);
    fillRange(p.cFnTypes, oldM, newM, 0);
    // New constraints are free on both sides until a bound setter is called.
    fillRange(p.cLoBnds, oldM, newM, -VX_NO_BOUND);
    fillRange(p.cUpBnds, oldM, newM, VX_NO_BOUND);
    fillRange(p.cConstants, oldM, newM, 0.0);
    fillRange(p.cFeasTols, oldM, newM, 0.0);
    fillRange(p.cScaleFactors, oldM, newM, 1.0);
    fillRange(p.cNames, oldM, newM, (char *)nullptr);
    // indexCons is optional. With 5 constraints present and nC = 3 it receives 5, 6 and 7.
    if (indexCons)
      for (int k = 0; k < nC; k++) indexCons[k] = oldM + k;
    return 0;
  });
}

// Hands indexCon on as an array of length 1, so a null pointer is as acceptable here as in
// VX_add_cons.
extern "C" VPR_API int VX_add_con(VPR_context_ptr ctx, int *const indexCon) {
  return VX_add_cons(ctx, 1, indexCon);
}

// ---------------------------------------------------------------------------------------------
// Bounds.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_set_con_lobnds(VPR_context_ptr ctx, const int nC,
                                         const int *const indexCons, const double *const cLoBnds) {
  // Replaces only the lower bound of the listed constraints; the upper bound keeps its value.
  return runFamily(ctx, "VX_set_con_lobnds", false, nC, indexCons, cLoBnds, "cLoBnds", [&] {
    return eachCon(ctx, nC, indexCons, [&](int k, int i) {
      ctx->prob.cLoBnds[i] = cLoBnds[k];
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_con_lobnd(VPR_context_ptr ctx, const int indexCon,
                                        const double cLoBnd) {
  // The singular setters pass the addresses of their parameters as arrays of length 1. These live
  // until the call returns, which is enough because the plural form copies the value out.
  return VX_set_con_lobnds(ctx, 1, &indexCon, &cLoBnd);
}
extern "C" VPR_API int VX_set_con_lobnds_all(VPR_context_ptr ctx, const double *const cLoBnds) {
  // cLoBnds must hold prob.m values, since the plural form is given m as its count and reads one
  // value for each entry.
  return runAll(ctx, "VX_set_con_lobnds_all", false,
                [&](int m, const int *idx) { return VX_set_con_lobnds(ctx, m, idx, cLoBnds); });
}

extern "C" VPR_API int VX_set_con_upbnds(VPR_context_ptr ctx, const int nC,
                                         const int *const indexCons, const double *const cUpBnds) {
  // A one-sided constraint needs only one of the two bound calls, as VX_add_cons left the other
  // side at VX_NO_BOUND.
  return runFamily(ctx, "VX_set_con_upbnds", false, nC, indexCons, cUpBnds, "cUpBnds", [&] {
    return eachCon(ctx, nC, indexCons, [&](int k, int i) {
      ctx->prob.cUpBnds[i] = cUpBnds[k];
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_con_upbnd(VPR_context_ptr ctx, const int indexCon,
                                        const double cUpBnd) {
  return VX_set_con_upbnds(ctx, 1, &indexCon, &cUpBnd);
}
extern "C" VPR_API int VX_set_con_upbnds_all(VPR_context_ptr ctx, const double *const cUpBnds) {
  return runAll(ctx, "VX_set_con_upbnds_all", false,
                [&](int m, const int *idx) { return VX_set_con_upbnds(ctx, m, idx, cUpBnds); });
}

extern "C" VPR_API int VX_set_con_eqbnds(VPR_context_ptr ctx, const int nC,
                                         const int *const indexCons, const double *const cEqBnds) {
  return runFamily(ctx, "VX_set_con_eqbnds", false, nC, indexCons, cEqBnds, "cEqBnds", [&] {
    return eachCon(ctx, nC, indexCons, [&](int k, int i) {
      // An equality is stored as two equal bounds, with no separate flag. After an equality at 5,
      // setting the upper bound to 8 leaves the range 5 to 8.
      ctx->prob.cLoBnds[i] = cEqBnds[k];
      ctx->prob.cUpBnds[i] = cEqBnds[k];
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_con_eqbnd(VPR_context_ptr ctx, const int indexCon,
                                        const double cEqBnd) {
  return VX_set_con_eqbnds(ctx, 1, &indexCon, &cEqBnd);
}
extern "C" VPR_API int VX_set_con_eqbnds_all(VPR_context_ptr ctx, const double *const cEqBnds) {
  return runAll(ctx, "VX_set_con_eqbnds_all", false,
                [&](int m, const int *idx) { return VX_set_con_eqbnds(ctx, m, idx, cEqBnds); });
}

// ---------------------------------------------------------------------------------------------
// Properties (structural): bit value 1 convex, otherwise bit value 2 concave.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_set_con_properties(VPR_context_ptr ctx, const int nC,
                                             const int *const indexCons,
                                             const int *const cProperties) {
  const char *fname = "VX_set_con_properties";
  return runFamily(ctx, fname, true, nC, indexCons, cProperties, "cProperties", [&] {
    return eachCon(ctx, nC, indexCons, [&](int k, int i) {
      // The cast turns negative input into a huge number, so one comparison rejects both ends: -1
      // becomes 4294967295 with a 32-bit int. The values 0 to 127 pass.
      const unsigned v = (unsigned)cProperties[k];
      if (v > 127u) {
        vpr_printf(ctx, "ERROR: Bad value for parameter cProperties passed to %s().\n", fname);
        vpr_printf(ctx,
                   "       The value of cProperties[%d] should be less than 127 and "
                   "non-negative.\n",
                   k);
        return vx_fail(ctx, VPR_RC_CONSTRAINTS_INVALID);
      }
      // The convex bit wins: 3 is stored as 1, and 2 as -1. With neither bit set, for example 4,
      // cFnTypes keeps its earlier value, so passing 0 does not reset a constraint.
      if (v & 1u)
        ctx->prob.cFnTypes[i] = 1;
      else if (v & 2u)
        ctx->prob.cFnTypes[i] = -1;
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_con_property(VPR_context_ptr ctx, const int indexCon,
                                           const int cProperty) {
  return VX_set_con_properties(ctx, 1, &indexCon, &cProperty);
}
extern "C" VPR_API int VX_set_con_properties_all(VPR_context_ptr ctx,
                                                 const int *const cProperties) {
  // structural is true here as in the plural form, so both rounds of checks ask for the same
  // thing.
  return runAll(ctx, "VX_set_con_properties_all", true, [&](int m, const int *idx) {
    return VX_set_con_properties(ctx, m, idx, cProperties);
  });
}

// ---------------------------------------------------------------------------------------------
// Names, scalings, tolerances.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_set_con_names(VPR_context_ptr ctx, const int nC,
                                        const int *const indexCons,
                                        const char *const *const cNames) {
  const char *fname = "VX_set_con_names";
  return runFamily(ctx, fname, false, nC, indexCons, cNames, "cNames", [&] {
    ProblemData &p = ctx->prob;
    p.namesSet = 1;
    VxStagedNames staged;
    // All names are built before the first slot is touched, so if build fails the names already in
    // the model stay as they are.
    const int rc = staged.build(ctx, fname, "cNames", cNames, nC);
    if (rc) return rc;
    // Has to come before the loop, which writes into p.cNames[i]. The null fill value stands for
    // constraints that have no name.
    vxCreate(ctx, &p.cNames, p.m, (char *)nullptr);
    return eachCon(ctx, nC, indexCons, [&](int k, int i) {
      // k picks the staged name and i the slot. The slot is passed by address so that the pointer
      // held in it can be replaced.
      staged.storeInto(&p.cNames[i], k);
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_con_name(VPR_context_ptr ctx, const int indexCon,
                                       const char *const cName) {
  // Even when cName is null, &cName is not, so a null name gets to staged.build as an element of
  // the array and not as a missing array.
  return VX_set_con_names(ctx, 1, &indexCon, &cName);
}
extern "C" VPR_API int VX_set_con_names_all(VPR_context_ptr ctx,
                                            const char *const *const cNames) {
  return runAll(ctx, "VX_set_con_names_all", false,
                [&](int m, const int *idx) { return VX_set_con_names(ctx, m, idx, cNames); });
}

extern "C" VPR_API int VX_set_con_scalings(VPR_context_ptr ctx, const int nC,
                                           const int *const indexCons,
                                           const double *const cScaleFactors) {
  return runFamily(ctx, "VX_set_con_scalings", false, nC, indexCons, cScaleFactors,
                   "cScaleFactors", [&] {
    ProblemData &p = ctx->prob;
    // This flag is also raised by VX_set_compcon_scalings, so it tells that some scaling was set
    // but not whether it was for constraints or pairs.
    p.conScalingsSet = 1;
    // 1.0 is the default that VX_add_cons gives new constraints, and also the value a non-positive
    // factor falls back to.
    vxCreate(ctx, &p.cScaleFactors, p.m, 1.0);
    return eachCon(ctx, nC, indexCons, [&](int k, int i) {
      double f = cScaleFactors[k];
      // A factor of 0 or -2 becomes 1.0 with a warning. This is no refusal: the callback still
      // returns 0.
      if (f <= 0.0) {
        vpr_printf(ctx, "WARNING: cScaleFactors[%d] corresponding to constraint %d\n", k, i);
        vpr_printf(ctx, "         is non-positive.  The default scaling will be used.\n");
        f = 1.0;
      }
      p.cScaleFactors[i] = f;
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_con_scaling(VPR_context_ptr ctx, const int indexCon,
                                          const double cScaleFactor) {
  return VX_set_con_scalings(ctx, 1, &indexCon, &cScaleFactor);
}
extern "C" VPR_API int VX_set_con_scalings_all(VPR_context_ptr ctx,
                                               const double *const cScaleFactors) {
  return runAll(ctx, "VX_set_con_scalings_all", false, [&](int m, const int *idx) {
    return VX_set_con_scalings(ctx, m, idx, cScaleFactors);
  });
}

extern "C" VPR_API int VX_set_con_feastols(VPR_context_ptr ctx, const int nC,
                                           const int *const indexCons,
                                           const double *const cFeasTols) {
  return runFamily(ctx, "VX_set_con_feastols", false, nC, indexCons, cFeasTols, "cFeasTols", [&] {
    ProblemData &p = ctx->prob;
    // Shared with VX_set_compcon_feastols, like the scaling flag.
    p.feasTolsSet = 1;
    // The fill value matches the 0.0 that VX_add_cons writes for constraints added once the array
    // exists.
    vxCreate(ctx, &p.cFeasTols, p.m, 0.0);
    return eachCon(ctx, nC, indexCons, [&](int k, int i) {
      p.cFeasTols[i] = cFeasTols[k];
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_con_feastol(VPR_context_ptr ctx, const int indexCon,
                                          const double cFeasTol) {
  return VX_set_con_feastols(ctx, 1, &indexCon, &cFeasTol);
}
extern "C" VPR_API int VX_set_con_feastols_all(VPR_context_ptr ctx,
                                               const double *const cFeasTols) {
  return runAll(ctx, "VX_set_con_feastols_all", false,
                [&](int m, const int *idx) { return VX_set_con_feastols(ctx, m, idx, cFeasTols); });
}

// ---------------------------------------------------------------------------------------------
// Initial multipliers and constants.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_set_con_dual_init_values(VPR_context_ptr ctx, const int nC,
                                                   const int *const indexCons,
                                                   const double *const lambdaInitVals) {
  return runFamily(ctx, "VX_set_con_dual_init_values", false, nC, indexCons, lambdaInitVals,
                   "lambdaInitVals", [&] {
    return eachCon(ctx, nC, indexCons, [&](int k, int i) {
      // An undefined value is skipped, not refused: the callback returns 0 and the multiplier
      // stored before stays in place.
      if (vxUndefined(lambdaInitVals[k])) {
        vpr_printf(ctx,
                   "WARNING: Initial dual value corresponding to constraint c[%d] is undefined.\n",
                   i);
        vpr_printf(ctx, "         Skip initializing this dual variable.\n");
        return 0;
      }
      // Constraint multipliers take the first m slots of lambda, so i needs no offset; the bound
      // multiplier of variable j sits at m + j.
      ctx->prob.lambda[i] = lambdaInitVals[k];
      // Cleared only when a value is really stored, so a call whose values are all undefined
      // leaves it as it was.
      ctx->noInitialLambda = 0;
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_con_dual_init_value(VPR_context_ptr ctx, const int indexCon,
                                                  const double lambdaInitVal) {
  return VX_set_con_dual_init_values(ctx, 1, &indexCon, &lambdaInitVal);
}
extern "C" VPR_API int VX_set_con_dual_init_values_all(VPR_context_ptr ctx,
                                                       const double *const lambdaInitVals) {
  return runAll(ctx, "VX_set_con_dual_init_values_all", false, [&](int m, const int *idx) {
    return VX_set_con_dual_init_values(ctx, m, idx, lambdaInitVals);
  });
}

extern "C" VPR_API int VX_add_con_constants(VPR_context_ptr ctx, const int nC,
                                            const int *const indexCons,
                                            const double *const constants) {
  return runFamily(ctx, "VX_add_con_constants", false, nC, indexCons, constants, "constants", [&] {
    return eachCon(ctx, nC, indexCons, [&](int k, int i) {
      // Unlike an initial multiplier, an undefined constant is refused, because adding it would
      // spoil the sum gathered so far.
      if (vxUndefined(constants[k])) {
        vpr_printf(ctx, "ERROR: constants[%d] corresponding to constraint %d is undefined.\n", k,
                   i);
        return vx_fail(ctx, VPR_RC_CONSTRAINTS_INVALID);
      }
      // Adds to the constant rather than replacing it. A new constraint starts at 0.0, so calls
      // with 2 and then 3 give 5. addEmptyNorm relies on this to put its norm on top of what is
      // there.
      ctx->prob.cConstants[i] += constants[k];
      return 0;
    });
  });
}
extern "C" VPR_API int VX_add_con_constant(VPR_context_ptr ctx, const int indexCon,
                                           const double constant) {
  return VX_add_con_constants(ctx, 1, &indexCon, &constant);
}
extern "C" VPR_API int VX_add_con_constants_all(VPR_context_ptr ctx,
                                                const double *const constants) {
  // Running this twice adds the array twice, whereas repeating a bound setter changes nothing
  // more.
  return runAll(ctx, "VX_add_con_constants_all", false,
                [&](int m, const int *idx) { return VX_add_con_constants(ctx, m, idx, constants); });
}

// ---------------------------------------------------------------------------------------------
// Complementarity pairs.
// ---------------------------------------------------------------------------------------------
namespace {

// Checks one pair (type, then negative indices, then indices >= n); 0 or the refusal code.
// These refusals leave the context usable.
int checkPair(VPR_context *ctx, const char *fname, int k, int type, int a, int b) {
  // Whether a variable occurs in more than one pair is not tested here; storePairs makes that
  // test.
  const int n = ctx->prob.n;
  if (type != VX_CCTYPE_VAR) {
    vpr_printf(ctx,
               "ERROR: The current version of Vorpex only supports complementarity "
               "constraints\n");
    vpr_printf(ctx,
               "       of type VX_CCTYPE_VAR (two non-negative variables). ccTypes[%d] is\n", k);
    vpr_printf(ctx, "       marked as an invalid type.\n");
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  // Both lower limits are tested before either upper limit. With n = 5, a = 7 and b = -1, the
  // refusal names indexComps2 and not indexComps1. The s + 1 in the messages gives the number in
  // the parameter's name.
  const int idx[2] = {a, b};
  for (int s = 0; s < 2; s++) {
    if (idx[s] < 0) {
      vpr_printf(ctx, "ERROR: A negative variable index was passed to %s().\n", fname);
      vpr_printf(ctx, "       indexComps%d[%d]=%d.\n", s + 1, k, idx[s]);
      return VPR_RC_CONSTRAINT_INDEX_INVALID;
    }
  }
  for (int s = 0; s < 2; s++) {
    if (idx[s] >= n) {
      vpr_printf(ctx, "ERROR: Variable index passed to %s() is out of bounds.\n", fname);
      vpr_printf(ctx, "       indexComps%d[%d]=%d (must be less than %d).\n", s + 1, k, idx[s], n);
      return VPR_RC_CONSTRAINT_INDEX_INVALID;
    }
  }
  return 0;
}

}  // namespace

extern "C" VPR_API int VX_set_compcons(VPR_context_ptr ctx, const int nCC,
                                       const int *const ccTypes, const int *const indexComps1,
                                       const int *const indexComps2) {
  const char *fname = "VX_set_compcons";
  int rc = vxPrecheck(ctx, fname, VX_NEED_VARS, true);
  if (rc) return rc;
  rc = vxCheckCount(ctx, fname, nCC, kPairItems);
  // Only the result of the count check is converted by vxChecksResult; the null checks below
  // return their code directly.
  if (rc) return vxChecksResult(rc);
  if ((rc = vxCheckNull(ctx, fname, ccTypes, "ccTypes")) ||
      (rc = vxCheckNull(ctx, fname, indexComps1, "indexComps1")) ||
      (rc = vxCheckNull(ctx, fname, indexComps2, "indexComps2")))
    return rc;
  // Pairs are set in a single call here, even though storePairs itself could append behind earlier
  // ones.
  if (ctx->prob.numCompCons > 0) {
    vpr_printf(ctx, "ERROR: Can only call VX_set_compcons once to set all complementarities.\n");
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  // All pairs are checked before the adder is called, so a refusal in this loop leaves the stored
  // pairs unchanged.
  for (int k = 0; k < nCC; k++) {
    rc = checkPair(ctx, fname, k, ccTypes[k], indexComps1[k], indexComps2[k]);
    if (rc) return rc;
  }
  return VPR_addcompcons(ctx, nCC, indexComps1, indexComps2);
}

// ---------------------------------------------------------------------------------------------
// Per-pair families: names, scalings, tolerances.
// ---------------------------------------------------------------------------------------------
namespace {

// Checks of a per-pair family (no prerequisite beyond a model context, no restart check).
int pairChecks(VPR_context *ctx, const char *fname, int count, const int *idx,
               const void *values, const char *valueName) {
  int rc = vxFamilyChecks(ctx, fname, VX_NEED_MODEL, false, count, kPairItems, idx,
                          "indexCompCons", values, valueName);
  if (rc) return rc;
  // Here p is the number of pairs, not the problem data it names in the setters below.
  const int p = ctx->prob.numCompCons;
  // Tested on its own so that the user is told to call VX_set_compcons first; a positive count
  // would otherwise fail the next test with a less helpful message.
  if (p == 0) {
    vpr_printf(ctx, "ERROR: There are currently no complementarity constraints in the model.\n");
    vpr_printf(ctx, "       First call VX_set_compcons() before calling %s().\n", fname);
    return vx_fail(ctx, VPR_RC_COUNT_INVALID);
  }
  // With 3 pairs in the model, a count of 3 passes and 4 is refused.
  if (count > p) {
    vpr_printf(ctx, "ERROR: The number of complementarity constraints passed to %s()\n", fname);
    vpr_printf(ctx, "       exceeds the number of complementarity constraints in the model.\n");
    return vx_fail(ctx, VPR_RC_COUNT_INVALID);
  }
  return 0;
}

// Like eachCon, but i is the position of a pair in ccIndexList1 and ccIndexList2, not the index of
// a variable.
template <class Apply>
int eachPair(VPR_context *ctx, int count, const int *idx, Apply apply) {
  return vxEachIndex(ctx, count, idx, ctx->prob.numCompCons, "Complementarity constraint",
                     VPR_RC_CONSTRAINT_INDEX_INVALID, apply);
}

// The counterpart of runFamily for pairs. pairChecks hands back unconverted codes, whether from
// vxFamilyChecks or from its own tests, and the conversion happens here for both.
template <class Body>
int runPairFamily(VPR_context *ctx, const char *fname, int count, const int *idx,
                  const void *values, const char *valueName, Body body) {
  const int rc = pairChecks(ctx, fname, count, idx, values, valueName);
  if (rc) return vxChecksResult(rc);
  return vxLocked(ctx, body);
}

// Like runAll, with the number of pairs as the count; the lambda again puts off reading ctx->prob.
template <class Plural>
int runPairAll(VPR_context *ctx, const char *fname, Plural plural) {
  return vxRunAll(ctx, fname, VX_NEED_MODEL, false, [&] { return ctx->prob.numCompCons; },
                  plural);
}

}  // namespace

extern "C" VPR_API int VX_set_compcon_names(VPR_context_ptr ctx, const int nCC,
                                            const int *const indexCompCons,
                                            const char *const *const ccNames) {
  const char *fname = "VX_set_compcon_names";
  return runPairFamily(ctx, fname, nCC, indexCompCons, ccNames, "ccNames", [&] {
    ProblemData &p = ctx->prob;
    // The same flag as for constraint names. It is raised before the names are built, so it stays
    // set even if build then fails.
    p.namesSet = 1;
    VxStagedNames staged;
    const int rc = staged.build(ctx, fname, "ccNames", ccNames, nCC);
    if (rc) return rc;
    // Sized by the number of pairs, which pairChecks has already found to be nonzero.
    vxCreate(ctx, &p.ccNames, p.numCompCons, (char *)nullptr);
    return eachPair(ctx, nCC, indexCompCons, [&](int k, int i) {
      staged.storeInto(&p.ccNames[i], k);
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_compcon_name(VPR_context_ptr ctx, const int indexCompCon,
                                           const char *const ccName) {
  // As with constraints, a null ccName is passed on as an element, since &ccName itself is not
  // null.
  return VX_set_compcon_names(ctx, 1, &indexCompCon, &ccName);
}
extern "C" VPR_API int VX_set_compcon_names_all(VPR_context_ptr ctx,
                                                const char *const *const ccNames) {
  return runPairAll(ctx, "VX_set_compcon_names_all", [&](int p, const int *idx) {
    return VX_set_compcon_names(ctx, p, idx, ccNames);
  });
}

extern "C" VPR_API int VX_set_compcon_scalings(VPR_context_ptr ctx, const int nCC,
                                               const int *const indexCompCons,
                                               const double *const ccScaleFactors) {
  return runPairFamily(ctx, "VX_set_compcon_scalings", nCC, indexCompCons, ccScaleFactors,
                       "ccScaleFactors", [&] {
    ProblemData &p = ctx->prob;
    // The pair scalings raise the constraint flag, as there is no separate one for pairs here.
    p.conScalingsSet = 1;
    vxCreate(ctx, &p.ccScaleFactors, p.numCompCons, 1.0);
    return eachPair(ctx, nCC, indexCompCons, [&](int k, int i) {
      double f = ccScaleFactors[k];
      // The same rule as for constraints: -0.5 is stored as 1.0 after a warning, and the callback
      // returns 0.
      if (f <= 0.0) {
        vpr_printf(ctx,
                   "WARNING: ccScaleFactors[%d] corresponding to complementarity constraint %d\n",
                   k, i);
        vpr_printf(ctx, "         is non-positive.  The default scaling will be used.\n");
        f = 1.0;
      }
      p.ccScaleFactors[i] = f;
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_compcon_scaling(VPR_context_ptr ctx, const int indexCompCon,
                                              const double ccScaleFactor) {
  return VX_set_compcon_scalings(ctx, 1, &indexCompCon, &ccScaleFactor);
}
extern "C" VPR_API int VX_set_compcon_scalings_all(VPR_context_ptr ctx,
                                                   const double *const ccScaleFactors) {
  // ccScaleFactors must hold one factor for each stored pair, because the number of pairs becomes
  // the plural form's count.
  return runPairAll(ctx, "VX_set_compcon_scalings_all", [&](int p, const int *idx) {
    return VX_set_compcon_scalings(ctx, p, idx, ccScaleFactors);
  });
}

extern "C" VPR_API int VX_set_compcon_feastols(VPR_context_ptr ctx, const int nCC,
                                               const int *const indexCompCons,
                                               const double *const ccFeasTols) {
  return runPairFamily(ctx, "VX_set_compcon_feastols", nCC, indexCompCons, ccFeasTols,
                       "ccFeasTols", [&] {
    ProblemData &p = ctx->prob;
    p.feasTolsSet = 1;
    // Pairs that have been given no tolerance get 0.0, the same default as constraints.
    vxCreate(ctx, &p.ccFeasTols, p.numCompCons, 0.0);
    return eachPair(ctx, nCC, indexCompCons, [&](int k, int i) {
      // The tolerance is stored as given, without the fallback that a non-positive scale factor
      // gets.
      p.ccFeasTols[i] = ccFeasTols[k];
      return 0;
    });
  });
}
extern "C" VPR_API int VX_set_compcon_feastol(VPR_context_ptr ctx, const int indexCompCon,
                                              const double ccFeasTol) {
  return VX_set_compcon_feastols(ctx, 1, &indexCompCon, &ccFeasTol);
}
extern "C" VPR_API int VX_set_compcon_feastols_all(VPR_context_ptr ctx,
                                                   const double *const ccFeasTols) {
  // The plural form called here repeats the pair checks, so a model without pairs is still met by
  // the hint in pairChecks if the call gets that far.
  return runPairAll(ctx, "VX_set_compcon_feastols_all", [&](int p, const int *idx) {
    return VX_set_compcon_feastols(ctx, p, idx, ccFeasTols);
  });
}
