// Linear and quadratic structure adders of the model-building interface: objective terms are kept
// in the linear record, constraint and residual terms are appended to the model's coordinate
// blocks (merged with the other patterns when the model is converted), quadratic terms to the
// Hessian block with the Jacobian entries they imply added at the conversion.
#include "model/vx_api.h"

namespace {

// Together with 3 for callback entries these values are sort keys: buildJacobian orders its block
// by source, so linear must stay below quadratic for the slices at offsets 0 and L to be right.
constexpr int32_t SOURCE_LINEAR = 1;
constexpr int32_t SOURCE_QUADRATIC = 2;

// Three outcomes: 0 to go on, 1 for an empty list, which ends the adder without an error message,
// and a stored error code for a negative count. Callers pass a nonzero result through
// vxChecksResult.
int nnzCount(VPR_context *ctx, const char *fname, long long nnz) {
  if (nnz == 0) return 1;
  if (nnz > 0) return 0;
  vpr_printf(ctx, "ERROR: The number of nonzero elements passed to %s() must be non-negative.\n",
             fname);
  return vx_fail(ctx, VPR_RC_COUNT_INVALID);
}

// Checks 1 to 8 of a structure adder; the arrays are tested in argument order.
int adderChecks(VPR_context *ctx, const char *fname, int need, long long nnz,
                std::initializer_list<std::pair<const void *, const char *>> arrays) {
  // The first failed check ends the sequence. As an empty list already returns at the count, null
  // arrays are not reported when nnz is 0.
  int rc = vxPrecheck(ctx, fname, need, true);
  if (!rc) rc = nnzCount(ctx, fname, nnz);
  if (rc) return rc;
  for (const auto &a : arrays) {
    rc = vxCheckNull(ctx, fname, a.first, a.second);
    if (rc) return rc;
  }
  return 0;
}

// Room for count more entries in the Jacobian block.
void growJacBlock(VPR_context *ctx, VXMOD *md, int64_t count) {
  // This makes room but leaves cooJacCount alone. The adders raise the count after their last
  // entry has been written, so entries of a refused call lie beyond the count and are overwritten
  // by the next one.
  const int64_t used = md->cooJacCount, need = used + count;
  vxEnsureCreate(ctx, &md->cooJacCons, used, need);
  vxEnsureCreate(ctx, &md->cooJacVars, used, need);
  vxEnsureCreate(ctx, &md->cooJacValues, used, need);
  vxEnsureCreate(ctx, &md->cooJacSource, used, need);
}

void growRsdJacBlock(VPR_context *ctx, VXMOD *md, int64_t count) {
  const int64_t used = md->cooRsdJacCount, need = used + count;
  vxEnsureCreate(ctx, &md->cooRsdJacRsds, used, need);
  vxEnsureCreate(ctx, &md->cooRsdJacVars, used, need);
  vxEnsureCreate(ctx, &md->cooRsdJacValues, used, need);
  vxEnsureCreate(ctx, &md->cooRsdJacSource, used, need);
}

// Besides the source, Hessian entries carry an owner, -1 for the objective or the constraint's
// index, by which buildHessian groups them later.
void growHessBlock(VPR_context *ctx, VXMOD *md, int64_t count) {
  const int64_t used = md->cooHessCount, need = used + count;
  vxEnsureCreate(ctx, &md->cooHessRows, used, need);
  vxEnsureCreate(ctx, &md->cooHessCols, used, need);
  vxEnsureCreate(ctx, &md->cooHessValues, used, need);
  vxEnsureCreate(ctx, &md->cooHessSource, used, need);
  vxEnsureCreate(ctx, &md->cooHessOwner, used, need);
}

// The body of the linear adders, under the caller's mutex.
int addObjLinear(VPR_context *ctx, long long nnz, const int *vars, const double *coefs) {
  ProblemData &p = ctx->prob;
  VXLIN *lin = ctx->modelRecord->lin;
  // New terms go behind those of earlier calls; nothing is merged in this list. The base stays
  // fixed during the loop because nnzObjLin is raised only at the end.
  const int64_t base = lin->nnzObjLin;
  vxEnsureCreate(ctx, &lin->objLinCoefs, base, base + nnz);
  vxEnsureCreate(ctx, &lin->objLinVars, base, base + nnz);
  for (long long k = 0; k < nnz; k++) {
    const int v = vars[k];
    if (v < 0 || v >= p.n) return vxBadIndex(ctx, "Variable", v, p.n, VPR_RC_VARIABLE_INDEX_INVALID);
    if (vxUndefined(coefs[k])) {
      vpr_printf(ctx, "ERROR: Objective coefficient %lld corresponding to variable %d.\n", k, v);
      vpr_printf(ctx, "       is undefined.\n");
      return vx_fail(ctx, VPR_RC_OBJECTIVE_INVALID);
    }
    lin->objLinCoefs[base + k] = coefs[k];
    lin->objLinVars[base + k] = v;
    // The dense gradient adds up repeated variables while the list keeps each term: variables {2,
    // 2} with coefficients {1.5, 0.5} add 2.0 to objGrad[2] and two entries to the list.
    p.objGrad[v] += coefs[k];
  }
  lin->nnzObjLin += nnz;
  // Only an objective without a form becomes linear. A quadratic or callback objective keeps its
  // type, as linear terms do not simplify it.
  if (p.objType == -1) p.objType = 1;
  return 0;
}

int addConLinear(VPR_context *ctx, long long nnz, const int *cons, const int *vars,
                 const double *coefs) {
  ProblemData &p = ctx->prob;
  VXMOD *md = ctx->modelRecord;
  VXLIN *lin = md->lin;
  // Growing may move the arrays, so it comes before the first write. The loop reads them through
  // md and holds no older pointer.
  growJacBlock(ctx, md, nnz);
  const int64_t base = md->cooJacCount;
  for (long long k = 0; k < nnz; k++) {
    const int c = cons[k], v = vars[k];
    if (v < 0 || v >= p.n) return vxBadIndex(ctx, "Variable", v, p.n, VPR_RC_VARIABLE_INDEX_INVALID);
    if (c < 0 || c >= p.m) return vxBadIndex(ctx, "Constraint", c, p.m, VPR_RC_CONSTRAINT_INDEX_INVALID);
    if (vxUndefined(coefs[k])) {
      vpr_printf(ctx, "ERROR: Coefficient %lld corresponding to constraint %d and variable %d.\n", k,
                 c, v);
      vpr_printf(ctx, "       is undefined.\n");
      return vx_fail(ctx, VPR_RC_CONSTRAINTS_INVALID);
    }
    lin->conHasLin[c] = 1;
    md->cooJacCons[base + k] = c;
    md->cooJacVars[base + k] = v;
    md->cooJacValues[base + k] = coefs[k];
    md->cooJacSource[base + k] = SOURCE_LINEAR;
  }
  // Both counts rise together after the whole list has passed. buildJacobian takes nnzConLin as
  // the length of the linear slice, so it must match the number of entries marked SOURCE_LINEAR.
  lin->nnzConLin += nnz;
  md->cooJacCount += nnz;
  // Only the constraints of this call can have changed from "no form yet" to linear.
  for (long long k = 0; k < nnz; k++)
    if (p.cTypes[cons[k]] == -1) p.cTypes[cons[k]] = 1;
  return 0;
}

int addRsdLinear(VPR_context *ctx, long long nnz, const int *rsds, const int *vars,
                 const double *coefs) {
  ProblemData &p = ctx->prob;
  VXMOD *md = ctx->modelRecord;
  // Residual terms have a block of their own with residual indices as rows, merged by
  // vxLoadResJacobian instead of buildJacobian.
  growRsdJacBlock(ctx, md, nnz);
  const int64_t base = md->cooRsdJacCount;
  for (long long k = 0; k < nnz; k++) {
    const int r = rsds[k], v = vars[k];
    if (v < 0 || v >= p.n) return vxBadIndex(ctx, "Variable", v, p.n, VPR_RC_VARIABLE_INDEX_INVALID);
    if (r < 0 || r >= p.lsqNumRes)
      return vxBadIndex(ctx, "Residual", r, p.lsqNumRes, VPR_RC_RESIDUAL_INDEX_INVALID);
    if (vxUndefined(coefs[k])) {
      vpr_printf(ctx, "ERROR: Coefficient %lld corresponding to residual %d and variable %d.\n", k,
                 r, v);
      vpr_printf(ctx, "       is undefined.\n");
      return vx_fail(ctx, VPR_RC_RESIDUAL_INVALID);
    }
    if (p.rsdTypes[r] == -1) p.rsdTypes[r] = 1;
    md->cooRsdJacRsds[base + k] = r;
    md->cooRsdJacVars[base + k] = v;
    md->cooRsdJacValues[base + k] = coefs[k];
    md->cooRsdJacSource[base + k] = SOURCE_LINEAR;
  }
  // nnzRsdLin is what vxLoadResJacobian keeps of the block after the merge, so it has to grow by
  // the same amount as the entries written here.
  md->lin->nnzRsdLin += nnz;
  md->cooRsdJacCount += nnz;
  return 0;
}

// A _one form: own-name checks, then the plural form with nnz copies of the single index.
template <class Plural>
int runOne(VPR_context *ctx, const char *fname, int need, long long nnz, int index,
           Plural plural) {
  // Checking here first makes the messages carry the name of the _one form the user called. The
  // plural form repeats its own checks later.
  int rc = vxPrecheck(ctx, fname, need, true);
  if (!rc) rc = nnzCount(ctx, fname, nnz);
  if (rc) return vxChecksResult(rc);
  rc = vpr_guard(ctx, [&] {
    // With nnz = 3 and index 4 the list is {4, 4, 4}. It lives until the plural call returns,
    // which is enough because the adders copy the indices into the model's blocks.
    ScopedSlot<int32_t> list(ctx, nnz);
    for (long long k = 0; k < nnz; k++) list.get()[k] = index;
    // The plural form takes the context's mutex itself, so it is called here without holding it.
    return plural(list.get());
  });
  // The clean-up after a failed allocation changes the context, and no lock is held at this point,
  // so it is taken for that step.
  if (rc == VPR_RC_MEMORY_EXHAUSTED) {
    VprLock lock(ctx);
    vxAfterMemoryFailure(ctx);
  }
  return rc;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Linear structure.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_add_obj_linear_struct(VPR_context_ptr ctx, const int nnz,
                                                const int *const indexVars,
                                                const double *const coefs) {
  const int rc = adderChecks(ctx, "VX_add_obj_linear_struct", VX_NEED_VARS, nnz,
                             {{indexVars, "indexVars"}, {coefs, "coefs"}});
  if (rc) return vxChecksResult(rc);
  // The checks above run before the lock; the body that changes the model runs under it.
  return vxLocked(ctx, [&] { return addObjLinear(ctx, nnz, indexVars, coefs); });
}

extern "C" VPR_API int VX_add_con_linear_struct(VPR_context_ptr ctx, const long long nnz,
                                                const int *const indexCons,
                                                const int *const indexVars,
                                                const double *const coefs) {
  const int rc = adderChecks(ctx, "VX_add_con_linear_struct", VX_NEED_VARS | VX_NEED_CONS, nnz,
                             {{indexCons, "indexCons"}, {indexVars, "indexVars"}, {coefs, "coefs"}});
  if (rc) return vxChecksResult(rc);
  return vxLocked(ctx, [&] { return addConLinear(ctx, nnz, indexCons, indexVars, coefs); });
}

extern "C" VPR_API int VX_add_con_linear_struct_one(VPR_context_ptr ctx, const long long nnz,
                                                    const int indexCon,
                                                    const int *const indexVars,
                                                    const double *const coefs) {
  // The constraint index is checked against its range in the plural form, so a bad one is reported
  // from there.
  return runOne(ctx, "VX_add_con_linear_struct_one", VX_NEED_VARS | VX_NEED_CONS, nnz, indexCon,
                [&](const int *cons) { return VX_add_con_linear_struct(ctx, nnz, cons, indexVars, coefs); });
}

extern "C" VPR_API int VX_add_rsd_linear_struct(VPR_context_ptr ctx, const long long nnz,
                                                const int *const indexRsds,
                                                const int *const indexVars,
                                                const double *const coefs) {
  const int rc = adderChecks(ctx, "VX_add_rsd_linear_struct", VX_NEED_VARS | VX_NEED_RSDS, nnz,
                             {{indexRsds, "indexRsds"}, {indexVars, "indexVars"}, {coefs, "coefs"}});
  if (rc) return vxChecksResult(rc);
  return vxLocked(ctx, [&] { return addRsdLinear(ctx, nnz, indexRsds, indexVars, coefs); });
}

extern "C" VPR_API int VX_add_rsd_linear_struct_one(VPR_context_ptr ctx, const long long nnz,
                                                    const int indexRsd,
                                                    const int *const indexVars,
                                                    const double *const coefs) {
  return runOne(ctx, "VX_add_rsd_linear_struct_one", VX_NEED_VARS | VX_NEED_RSDS, nnz, indexRsd,
                [&](const int *rsds) { return VX_add_rsd_linear_struct(ctx, nnz, rsds, indexVars, coefs); });
}

// ---------------------------------------------------------------------------------------------
// Quadratic structure. A term (i, j, coef) with j >= 0 is one Hessian entry: row min(i, j),
// column max(i, j), value coef off the diagonal and 2 coef on it; a negative j makes it the
// linear term coef * x_i.
// ---------------------------------------------------------------------------------------------
namespace {

// Only terms with a second index of 0 or more become Hessian entries: second indices {1, -1, 0}
// give 2. The callers reserve that many places, and their write loops use exactly as many.
int64_t countQuadratic(long long nnz, const int *vars2) {
  int64_t q = 0;
  for (long long k = 0; k < nnz; k++)
    if (vars2[k] >= 0) q++;
  return q;
}

// Storing the smaller index as the row keeps entries in the upper triangle, so (3, 1) and (1, 3)
// can merge. Values are second derivatives: 2.0 * x3 * x1 is stored as 2.0 at (1, 3), but 2.0 * x2
// * x2 as 4.0 at (2, 2).
void writeHessEntry(VXMOD *md, int64_t e, int i, int j, double coef, int owner) {
  md->cooHessRows[e] = i < j ? i : j;
  md->cooHessCols[e] = i < j ? j : i;
  md->cooHessValues[e] = i == j ? 2.0 * coef : coef;
  md->cooHessSource[e] = SOURCE_QUADRATIC;
  md->cooHessOwner[e] = owner;
}

int badVar1(VPR_context *ctx, int i, long long k) {
  vpr_printf(ctx, "ERROR: Variable index %d in indexVars1[%lld] outside of range.\n", i, k);
  vpr_printf(ctx, "       The index should be less than %d and non-negative.\n", ctx->prob.n);
  return vx_fail(ctx, VPR_RC_VARIABLE_INDEX_INVALID);
}

}  // namespace

extern "C" VPR_API int VX_add_obj_quadratic_struct(VPR_context_ptr ctx, const long long nnz,
                                                   const int *const indexVars1,
                                                   const int *const indexVars2,
                                                   const double *const coefs) {
  const int rc = adderChecks(ctx, "VX_add_obj_quadratic_struct", VX_NEED_VARS, nnz,
                             {{indexVars1, "indexVars1"}, {indexVars2, "indexVars2"}, {coefs, "coefs"}});
  if (rc) return vxChecksResult(rc);
  return vxLocked(ctx, [&] {
    ProblemData &p = ctx->prob;
    VXMOD *md = ctx->modelRecord;
    const int64_t q = countQuadratic(nnz, indexVars2);
    growHessBlock(ctx, md, q);
    // A local cursor, as cooHessCount is raised only after the loop. A return on a bad term thus
    // leaves the Hessian count as it was.
    int64_t next = md->cooHessCount;
    for (long long k = 0; k < nnz; k++) {
      const int i = indexVars1[k], j = indexVars2[k];
      if (i < 0 || i >= p.n) return badVar1(ctx, i, k);
      if (j >= p.n) {
        vpr_printf(ctx, "ERROR: Variable index %d in indexVars2[%lld] outside of range.\n", j, k);
        vpr_printf(ctx, "       The index should be less than %d.\n", p.n);
        return vx_fail(ctx, VPR_RC_VARIABLE_INDEX_INVALID);
      }
      if (vxUndefined(coefs[k])) {
        vpr_printf(ctx, "ERROR: Objective quadratic coefficient %lld corresponding to\n", k);
        vpr_printf(ctx, "       variable1 index=%d, variable2 index=%d is undefined.\n", i, j);
        return vx_fail(ctx, VPR_RC_OBJECTIVE_INVALID);
      }
      if (j < 0) {
        // The body of the linear adder is called directly because the mutex is already held. It
        // records the term and its count at once, one term at a time.
        const int r = addObjLinear(ctx, 1, &i, &coefs[k]);
        if (r) return r;
      } else {
        writeHessEntry(md, next++, i, j, coefs[k], -1);
      }
    }
    // If all terms were linear, q is 0 and the objective keeps the type addObjLinear gave it.
    // Otherwise no form or a linear one becomes quadratic, while type 0 stays.
    if (q > 0) {
      md->quad->nnzQuad += q;
      md->quad->nnzObjQuad += q;
      md->cooHessCount += q;
      if (p.objType == -1 || p.objType == 1) p.objType = 2;
    }
    return 0;
  });
}

extern "C" VPR_API int VX_add_con_quadratic_struct(VPR_context_ptr ctx, const long long nnz,
                                                   const int *const indexCons,
                                                   const int *const indexVars1,
                                                   const int *const indexVars2,
                                                   const double *const coefs) {
  const int rc = adderChecks(ctx, "VX_add_con_quadratic_struct", VX_NEED_VARS | VX_NEED_CONS, nnz,
                             {{indexCons, "indexCons"},
                              {indexVars1, "indexVars1"},
                              {indexVars2, "indexVars2"},
                              {coefs, "coefs"}});
  if (rc) return vxChecksResult(rc);
  return vxLocked(ctx, [&] {
    ProblemData &p = ctx->prob;
    VXMOD *md = ctx->modelRecord;
    const int64_t q = countQuadratic(nnz, indexVars2);
    growHessBlock(ctx, md, q);
    int64_t next = md->cooHessCount;
    for (long long k = 0; k < nnz; k++) {
      const int c = indexCons[k], i = indexVars1[k], j = indexVars2[k];
      if (c < 0 || c >= p.m) {
        vpr_printf(ctx, "ERROR: Constraint index %d in indexCons[%lld] outside of range.\n", c, k);
        vpr_printf(ctx, "       The index should be less than %d and non-negative.\n", p.m);
        return vx_fail(ctx, VPR_RC_CONSTRAINT_INDEX_INVALID);
      }
      if (i < 0 || i >= p.n) return badVar1(ctx, i, k);
      if (j >= p.n) {
        vpr_printf(ctx, "ERROR: Variable index %d in indexVars2[i] outside of range.\n", j);
        vpr_printf(ctx, "       The index should be less than %d.\n", p.n);
        return vx_fail(ctx, VPR_RC_VARIABLE_INDEX_INVALID);
      }
      if (vxUndefined(coefs[k])) {
        vpr_printf(ctx, "ERROR: Constraint quadratic coefficient %lld corresponding to\n", k);
        vpr_printf(ctx,
                   "       constraint index=%d, variable1 index=%d, variable2 index=%d is "
                   "undefined.\n",
                   c, i, j);
        return vx_fail(ctx, VPR_RC_CONSTRAINTS_INVALID);
      }
      if (j < 0) {
        // The linear term joins the Jacobian block; the Hessian entries already written keep
        // their places because the Hessian block is separate.
        const int r = addConLinear(ctx, 1, &c, &i, &coefs[k]);
        if (r) return r;
      } else {
        // The flag is set along with the entry and is what raises the type below. modelChecks also
        // uses it to refuse quadratic terms in a constraint with L2 norm structure.
        md->quad->conHasQuad[c] = 1;
        writeHessEntry(md, next++, i, j, coefs[k], c);
      }
    }
    if (q > 0) {
      md->quad->nnzQuad += q;
      md->quad->nnzConQuad += q;
      md->cooHessCount += q;
      // The list can mix both kinds of term. For (c=0, i=1, j=-1) and (c=2, i=0, j=0) on new
      // constraints, constraint 0 has become linear through addConLinear and only constraint 2
      // gets type 2. Repeated constraints do no harm, since type 2 no longer matches.
      for (long long k = 0; k < nnz; k++) {
        const int c = indexCons[k];
        if (md->quad->conHasQuad[c] && (p.cTypes[c] == -1 || p.cTypes[c] == 1)) p.cTypes[c] = 2;
      }
    }
    return 0;
  });
}

extern "C" VPR_API int VX_add_con_quadratic_struct_one(VPR_context_ptr ctx, const long long nnz,
                                                       const int indexCon,
                                                       const int *const indexVars1,
                                                       const int *const indexVars2,
                                                       const double *const coefs) {
  return runOne(ctx, "VX_add_con_quadratic_struct_one", VX_NEED_VARS | VX_NEED_CONS, nnz, indexCon,
                [&](const int *cons) {
                  return VX_add_con_quadratic_struct(ctx, nnz, cons, indexVars1, indexVars2, coefs);
                });
}

// ---------------------------------------------------------------------------------------------
// Jacobian entries implied by the constraints' quadratic terms: one per distinct variable of
// each constraint's entries, in the order the entries name them (row, then column).
// ---------------------------------------------------------------------------------------------
void VXQUADprocessJac(VXQUAD *quad) {
  // Leaving here also avoids reading conQuadStarts when no constraint has quadratic terms.
  if (!quad || quad->nnzConQuad <= 0) return;
  VPR_context *ctx = quad->ctx;
  VXMOD *md = quad->model;
  const int n = ctx->prob.n, m = ctx->prob.m;
  ScopedSlot<int32_t> marks(ctx, n);
  int32_t *mark = marks.get();
  int64_t total = 0;
  // The first pass only counts. Marking with j + 1 makes each constraint's mark unique, so nothing
  // is cleared in between; the + 1 keeps constraint 0 apart from a mark of 0, the value fresh
  // marks are expected to hold.
  for (int j = 0; j < m; j++) {
    for (int64_t e = quad->conQuadStarts[j]; e < quad->conQuadStarts[j + 1]; e++) {
      for (int v : {quad->quadRows[e], quad->quadCols[e]}) {
        if (mark[v] != j + 1) {
          mark[v] = j + 1;
          total++;
        }
      }
    }
  }
  // The exact total is reserved before writing. The arrays may move here, so the second pass
  // reaches them through md.
  growJacBlock(ctx, md, total);
  // The second pass uses the marks as plain flags, so the numbers left by the count have to go.
  for (int i = 0; i < n; i++) mark[i] = 0;
  int64_t next = md->cooJacCount;
  for (int j = 0; j < m; j++) {
    const int64_t first = quad->conQuadStarts[j], last = quad->conQuadStarts[j + 1];
    // Flags every variable of the constraint first; the loop below writes a variable at its first
    // mention and clears its flag. Entries (0, 2), (1, 2), (2, 2) give Jacobian entries for 0, 2,
    // 1 in that order, and all flags are 0 again for the next constraint.
    for (int64_t e = first; e < last; e++) mark[quad->quadRows[e]] = mark[quad->quadCols[e]] = 1;
    for (int64_t e = first; e < last; e++) {
      for (int v : {quad->quadRows[e], quad->quadCols[e]}) {
        if (!mark[v]) continue;
        md->cooJacCons[next] = j;
        md->cooJacVars[next] = v;
        // The entry only claims a place in the pattern. The derivative of a quadratic term depends
        // on x, so no constant coefficient can be stored.
        md->cooJacValues[next] = 0.0;
        md->cooJacSource[next] = SOURCE_QUADRATIC;
        next++;
        mark[v] = 0;
        // This count becomes Q in buildJacobian, the length of the quadratic slice behind the
        // linear one.
        quad->nnzQuadJac++;
      }
    }
  }
  // Each run appends its entries again, so it may run once per model. That is why buildJacobian
  // calls it at top level only, where the block does not hold them yet.
  md->cooJacCount = next;
}
