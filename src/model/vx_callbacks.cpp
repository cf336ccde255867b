// Evaluation-callback structures of the model-building interface: creation, the per-structure
// pattern and setting calls, the getters, and the context-level routine setters. Every pattern
// entry a structure declares is appended at once to the model's coordinate blocks (source 3).
#include "model/vx_api.h"

namespace {

// Tag stored in the source column of the coordinate blocks, so that an entry declared through a
// callback structure can be told from entries with another source.
constexpr int32_t SOURCE_CALLBACK = 3;

// Context-level routine setters fail only on the context check and on an unusable context.
int routineSetterCheck(VPR_context *ctx, const char *fname) {
  // The context test has to come first, because the next line already reads through ctx.
  if (vpr_magic_check(ctx, 0, fname)) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  return 0;
}

// The texts go through "%s" as data, so a percent sign inside a message is not read as a format.
// The second line is optional. The result is the failure code itself, which lets callers return
// this call directly.
int failLines(VPR_context *ctx, int code, const char *line1, const char *line2 = nullptr) {
  vpr_printf(ctx, "%s", line1);
  if (line2) vpr_printf(ctx, "%s", line2);
  return vx_fail(ctx, code);
}

// creator names the function that would have made the structure. Passing NULL leaves out that
// hint, as the setting calls that serve both kinds of structure do.
int nullStructure(VPR_context *ctx, const char *fname, const char *creator) {
  vpr_printf(ctx, "ERROR: Callback structure cb passed to %s() is NULL.\n", fname);
  if (creator)
    vpr_printf(ctx, "       First call %s() to define a callback structure.\n", creator);
  return vx_fail(ctx, VPR_RC_NULL_ARGUMENT);
}

// The list part of a creating call: count entries of list, each in 0..limit-1 and distinct,
// stored into *dst; types[i] = typeValue for each accepted index. Counts and messages differ
// between constraints and residuals.
struct ListKind {
  const char *fname;     // the creating function named in the messages
  const char *countName;  // nC or nR
  const char *listName;   // indexCons or indexRsds
  const char *kind;       // Constraint or Residual
  int indexCode;          // -510 or -532
};

// Checks run from cheap to costly, and nothing is allocated until count and list are known to be
// usable. *dstCount is written only after the whole list has passed, so a refused list leaves the
// structure's count as it was, even though *dst may already hold a block.
int storeList(VPR_context *ctx, const ListKind &k, int count, const int *list, int limit,
              int32_t *types, int32_t **dst, int32_t *dstCount) {
  // An empty list is valid and returns before the NULL test, so callers may pass a null list with
  // count 0. *dst is not touched.
  if (count == 0) return 0;
  if (count < 0) {
    vpr_printf(ctx, "ERROR: The number of elements %s passed to %s() must be non-negative.\n",
               k.countName, k.fname);
    return vx_fail(ctx, VPR_RC_COUNT_INVALID);
  }
  // The entries must be distinct, so more than limit of them cannot fit: with limit 4, a list of 5
  // would have to repeat an index.
  if (count > limit) {
    vpr_printf(ctx, "ERROR: The number of elements %s passed to %s() cannot be greater than %d.\n",
               k.countName, k.fname, limit);
    return vx_fail(ctx, VPR_RC_COUNT_INVALID);
  }
  if (!list) {
    vpr_printf(ctx, "ERROR: Parameter %s passed to %s() is NULL.\n", k.listName, k.fname);
    return vx_fail(ctx, VPR_RC_NULL_ARGUMENT);
  }
  // One mark per possible index finds repeats in a single pass instead of comparing pairs. The
  // marks must start at zero. Here limit is at least 1, since 0 < count <= limit.
  ScopedSlot<int32_t> seen(ctx, limit);
  vpr_malloc_int(ctx, dst, (uint64_t)count);
  for (int i = 0; i < count; i++) {
    const int c = list[i];
    // The range test must precede the lookup below, because c is used to index both seen and
    // types.
    if (c < 0 || c >= limit) return vxBadIndex(ctx, k.kind, c, limit, k.indexCode);
    if (seen.get()[c]) {
      vpr_printf(ctx, "ERROR: %s index %d is specified more than once\n", k.kind, c);
      vpr_printf(ctx, "       in the array %s passed to %s().\n", k.listName, k.fname);
      return vx_fail(ctx, k.indexCode);
    }
    seen.get()[c] = 1;
    // The type changes as soon as an entry is accepted, so entries ahead of a refused one have
    // already been changed when the call fails.
    types[c] = 0;
    (*dst)[i] = c;
  }
  *dstCount = count;
  return 0;
}

// Registers a new structure with the model and hands it to the caller. *rc is written only on
// failure, so callers start it at 0 and test the returned pointer. Registration comes before the
// list and function checks, so a call refused later still leaves the structure attached to a
// context that is now unusable.
VXCB *createStructure(VPR_context *ctx, const char *fname, VXCB **out, int *rc) {
  VXCB *cb = vx_add_eval_callback(ctx);
  // Assigned before the NULL test, so the caller's handle becomes NULL on failure instead of
  // keeping an old value. A caller that wants no handle may pass a null out.
  if (out) *out = cb;
  if (!cb) {
    vpr_printf(ctx, "ERROR: Unable to create callback pointer in %s().\n", fname);
    *rc = vx_fail(ctx, VPR_RC_NULL_ARGUMENT);
  }
  return cb;
}

// The index list 0..count-1 built outside the mutex for the _all forms and the dense patterns.
template <class F>
int withIndexList(VPR_context *ctx, int count, F &&body) {
  // body calls a public function that takes the mutex itself, which is why no lock is held here.
  // The list is released when the guarded body ends, so the called function must copy whatever it
  // wants to keep.
  int rc = vpr_guard(ctx, [&] {
    ScopedSlot<int32_t> list(ctx, count);
    for (int i = 0; i < count; i++) list.get()[i] = i;
    return body(list.get());
  });
  // vxAfterMemoryFailure expects the mutex to be held, and at this point it is not, so it is taken
  // just for the clean-up.
  if (rc == VPR_RC_MEMORY_EXHAUSTED) {
    VprLock lock(ctx);
    vxAfterMemoryFailure(ctx);
  }
  return rc;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Context-level routine setters.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_set_newpt_callback(VPR_context_ptr ctx, VX_user_callback *const fnPtr,
                                             void *const userParams) {
  // These four setters take no mutex and do not test fnPtr: a NULL routine is stored like any
  // other. They need no variables, so they can be called before the model has any content.
  const int rc = routineSetterCheck(ctx, "VX_set_newpt_callback");
  if (rc) return rc;
  ctx->newptCallback = fnPtr;
  ctx->newptUserParams = userParams;
  return 0;
}
extern "C" VPR_API int VX_set_mip_node_callback(VPR_context_ptr ctx,
                                                VX_user_callback *const fnPtr,
                                                void *const userParams) {
  const int rc = routineSetterCheck(ctx, "VX_set_mip_node_callback");
  if (rc) return rc;
  // The field is a plain void pointer, so the code that calls the routine must cast it back to
  // VX_user_callback first.
  ctx->vxMipNodeCallback = reinterpret_cast<void *>(fnPtr);
  ctx->vxMipNodeUserParams = userParams;
  return 0;
}
extern "C" VPR_API int VX_set_ms_process_callback(VPR_context_ptr ctx,
                                                  VX_user_callback *const fnPtr,
                                                  void *const userParams) {
  const int rc = routineSetterCheck(ctx, "VX_set_ms_process_callback");
  if (rc) return rc;
  ctx->vxMsProcessCallback = reinterpret_cast<void *>(fnPtr);
  ctx->vxMsProcessUserParams = userParams;
  return 0;
}
extern "C" VPR_API int VX_set_ms_initpt_callback(VPR_context_ptr ctx,
                                                 VX_ms_initpt_callback *const fnPtr,
                                                 void *const userParams) {
  const int rc = routineSetterCheck(ctx, "VX_set_ms_initpt_callback");
  if (rc) return rc;
  // This routine has its own signature. It has to be cast back to VX_ms_initpt_callback and not to
  // the type the other three setters take.
  ctx->vxMsInitptCallback = reinterpret_cast<void *>(fnPtr);
  ctx->vxMsInitptUserParams = userParams;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Creating structures.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_add_eval_callback(VPR_context_ptr ctx, const int evalObj, const int nC,
                                            const int *const indexCons,
                                            VX_eval_callback *const funcCallback,
                                            VXCB **const cb) {
  const char *fname = "VX_add_eval_callback";
  // Only variables are required, not constraints, because a structure may cover the objective
  // alone (evalObj set, nC 0). Without constraints a positive nC is refused in storeList, where
  // the limit is then 0.
  int rc = vxPrecheck(ctx, fname, VX_NEED_VARS, true);
  if (rc) return rc;
  // The whole creation is one locked step, since it changes the model's structure list, the
  // objective type and the constraint types together.
  return vxLocked(ctx, [&] {
    int r = 0;
    VXCB *s = createStructure(ctx, fname, cb, &r);
    if (!s) return r;
    s->evalObj = evalObj ? 1 : 0;
    // Done only when the callback evaluates the objective. With evalObj 0 the objective type
    // already in the model stays.
    if (evalObj) ctx->prob.objType = 0;
    const ListKind kind{fname, "nC", "indexCons", "Constraint", VPR_RC_CONSTRAINT_INDEX_INVALID};
    r = storeList(ctx, kind, nC, indexCons, ctx->prob.m, ctx->prob.cTypes, &s->indexCons, &s->nC);
    if (r) return r;
    // The function pointer is tested last, so a call with both a bad list and a NULL function
    // reports the list.
    if (!funcCallback) {
      vpr_printf(ctx, "ERROR: Function callback pointer funcCallback passed to %s() is NULL.\n",
                 fname);
      return vx_fail(ctx, VPR_RC_NULL_ARGUMENT);
    }
    s->funcCallback = funcCallback;
    return 0;
  });
}

// Form for a single function: -1 stands for the objective, 0..m-1 for a constraint. With m = 3 the
// accepted values are -1, 0, 1 and 2. The range is tested here so that the message can explain the
// special value -1.
extern "C" VPR_API int VX_add_eval_callback_one(VPR_context_ptr ctx, const int index,
                                                VX_eval_callback *const funcCallback,
                                                VXCB **const cb) {
  const char *fname = "VX_add_eval_callback_one";
  const int rc = vxPrecheck(ctx, fname, VX_NEED_VARS, true);
  if (rc) return rc;
  const int m = ctx->prob.m;
  if (index < -1 || index >= m) {
    vpr_printf(ctx, "ERROR: Index %d passed to %s() outside of range.\n", index, fname);
    vpr_printf(ctx, "       The index should be less than %d and greater than or equal to -1.\n", m);
    return vx_fail(ctx, VPR_RC_CONSTRAINT_INDEX_INVALID);
  }
  // Count 0 lets the null list through, because storeList returns before it looks at the pointer.
  if (index == -1) return VX_add_eval_callback(ctx, 1, 0, nullptr, funcCallback, cb);
  // The address of the parameter is enough, as storeList copies the index into the structure's own
  // block before the call returns.
  return VX_add_eval_callback(ctx, 0, 1, &index, funcCallback, cb);
}

// Covers the objective and all constraints with one structure. The prechecks run here under this
// function's name and again inside VX_add_eval_callback, so an out-of-order call is reported under
// the name the caller used.
extern "C" VPR_API int VX_add_eval_callback_all(VPR_context_ptr ctx,
                                                VX_eval_callback *const funcCallback,
                                                VXCB **const cb) {
  const int rc = vxPrecheck(ctx, "VX_add_eval_callback_all", VX_NEED_VARS, true);
  if (rc) return rc;
  const int m = ctx->prob.m;
  // Without constraints there is no index list to build, and the structure covers the objective
  // only.
  if (m == 0) return VX_add_eval_callback(ctx, 1, 0, nullptr, funcCallback, cb);
  return withIndexList(ctx, m, [&](const int *list) {
    return VX_add_eval_callback(ctx, 1, m, list, funcCallback, cb);
  });
}

// Counterpart of VX_add_eval_callback for residuals. It follows the same order (register, store
// the list, then test the function) but leaves the objective type and evalObj alone.
extern "C" VPR_API int VX_add_lsq_eval_callback(VPR_context_ptr ctx, const int nR,
                                                const int *const indexRsds,
                                                VX_eval_callback *const rsdCallback,
                                                VXCB **const cb) {
  const char *fname = "VX_add_lsq_eval_callback";
  // Residuals are required here, unlike constraints in VX_add_eval_callback, because a residual
  // structure has no objective part to fall back on.
  int rc = vxPrecheck(ctx, fname, VX_NEED_VARS | VX_NEED_RSDS, true);
  if (rc) return rc;
  return vxLocked(ctx, [&] {
    int r = 0;
    VXCB *s = createStructure(ctx, fname, cb, &r);
    if (!s) return r;
    const ListKind kind{fname, "nR", "indexRsds", "Residual", VPR_RC_RESIDUAL_INDEX_INVALID};
    r = storeList(ctx, kind, nR, indexRsds, ctx->prob.lsqNumRes, ctx->prob.rsdTypes,
                  &s->indexRsds, &s->nR);
    if (r) return r;
    if (!rsdCallback) {
      vpr_printf(ctx, "ERROR: Function callback pointer rsdCallback passed to %s() is NULL.\n",
                 fname);
      return vx_fail(ctx, VPR_RC_NULL_ARGUMENT);
    }
    s->rsdCallback = rsdCallback;
    return 0;
  });
}

extern "C" VPR_API int VX_add_lsq_eval_callback_one(VPR_context_ptr ctx, const int index,
                                                    VX_eval_callback *const rsdCallback,
                                                    VXCB **const cb) {
  const char *fname = "VX_add_lsq_eval_callback_one";
  const int rc = vxPrecheck(ctx, fname, VX_NEED_VARS | VX_NEED_RSDS, true);
  if (rc) return rc;
  const int r = ctx->prob.lsqNumRes;
  // There is no -1 form: every valid index names a residual, so the lower limit is 0.
  if (index < 0 || index >= r) {
    vpr_printf(ctx, "ERROR: Index %d passed to %s() outside of range.\n", index, fname);
    vpr_printf(ctx, "       The index should be less than %d and non-negative.\n", r);
    return vx_fail(ctx, VPR_RC_RESIDUAL_INDEX_INVALID);
  }
  return VX_add_lsq_eval_callback(ctx, 1, &index, rsdCallback, cb);
}

extern "C" VPR_API int VX_add_lsq_eval_callback_all(VPR_context_ptr ctx,
                                                    VX_eval_callback *const rsdCallback,
                                                    VXCB **const cb) {
  const int rc = vxPrecheck(ctx, "VX_add_lsq_eval_callback_all", VX_NEED_VARS | VX_NEED_RSDS, true);
  if (rc) return rc;
  const int r = ctx->prob.lsqNumRes;
  // Zero residuals still create a structure, one with an empty list. The null list is accepted
  // because its count is 0.
  if (r == 0) return VX_add_lsq_eval_callback(ctx, 0, nullptr, rsdCallback, cb);
  return withIndexList(ctx, r, [&](const int *list) {
    return VX_add_lsq_eval_callback(ctx, r, list, rsdCallback, cb);
  });
}

// ---------------------------------------------------------------------------------------------
// Patterns. Dense patterns are generated here in 64-bit counts (nC n and n(n+1)/2 may exceed
// the int range); a pattern too large for memory is refused with -503.
// ---------------------------------------------------------------------------------------------
namespace {

const char *kGradTwice1 = "ERROR: VX_set_cb_grad() has already been called for this callback structure,\n";
const char *kOnce2 = "       and should only be called once.\n";

// Stores the objective gradient pattern of one structure as a private copy. Unlike the Jacobian
// pattern it is not appended to the model's coordinate blocks. Indices must be distinct, and their
// order is kept: entry k of the list stays entry k of the pattern.
int objGradSteps(VPR_context *ctx, VXCB *cb, int count, const int *list) {
  const int n = ctx->prob.n;
  // Returning before the gradSet test means that a repeated call without a pattern is not refused.
  if (count == 0) return 0;
  if (count < 0)
    return failLines(ctx, VPR_RC_COUNT_INVALID,
                     "ERROR: The number of elements nV passed to VX_set_cb_grad() must be non-negative.\n");
  if (count > n) {
    vpr_printf(ctx, "ERROR: The number of elements nV passed to VX_set_cb_grad() cannot be greater than %d.\n", n);
    return vx_fail(ctx, VPR_RC_COUNT_INVALID);
  }
  if (!list)
    return failLines(ctx, VPR_RC_NULL_ARGUMENT,
                     "ERROR: Parameter objGradIndexVars passed to VX_set_cb_grad() is NULL.\n");
  // Tested before the allocation below, so a list that an earlier call stored is not touched by a
  // refused repeat.
  if (cb->gradSet) return failLines(ctx, VPR_RC_CALL_NOT_ALLOWED, kGradTwice1, kOnce2);
  ScopedSlot<int32_t> seen(ctx, n);
  vpr_malloc_int(ctx, &cb->objGradIndexVars, (uint64_t)count);
  for (int k = 0; k < count; k++) {
    const int v = list[k];
    if (v < 0 || v >= n) return vxBadIndex(ctx, "Variable", v, n, VPR_RC_VARIABLE_INDEX_INVALID);
    if (seen.get()[v]) {
      vpr_printf(ctx, "ERROR: Variable index %d is specified more than once\n", v);
      vpr_printf(ctx, "       in the array objGradIndexVars passed to VX_add_eval_callback().\n");
      return vx_fail(ctx, VPR_RC_VARIABLE_INDEX_INVALID);
    }
    seen.get()[v] = 1;
    cb->objGradIndexVars[k] = v;
  }
  // Set only once every index has passed, so the count never covers a partly checked list.
  cb->nnzObjGrad = count;
  return 0;
}

// Pairs of a pattern: given by the caller, or dense over the structure's list and all variables
// (-2 list-major, -3 variable-major).
struct Pairs {
  // Storage for generated patterns only. It stays unallocated when a and b point at the caller's
  // arrays, and is released with the Pairs object, which therefore has to outlive every use of a
  // and b.
  ScopedSlot<int32_t> first, second;
  const int *a = nullptr, *b = nullptr;
  int64_t count = 0;
};

// Writes the cross product of list and all variables. For list {4, 7} and n = 3, list-major order
// gives (4,0) (4,1) (4,2) (7,0) (7,1) (7,2), while variable-major order gives (4,0) (7,0) (4,1)
// (7,1) (4,2) (7,2). The order matters because position k in the pattern becomes element k of the
// structure.
void densePairs(VPR_context *ctx, Pairs &p, int listCount, const int32_t *list, int n, bool byList) {
  // The cast applies before the multiplication, so the product is formed in 64 bits: 50000 list
  // entries times 50000 variables is 2500000000, above the int range.
  p.count = (int64_t)listCount * n;
  // At least one entry is requested, so the allocation is never asked for zero items.
  int32_t *a = p.first.allocate(ctx, (uint64_t)(p.count > 0 ? p.count : 1));
  int32_t *b = p.second.allocate(ctx, (uint64_t)(p.count > 0 ? p.count : 1));
  int64_t k = 0;
  if (byList) {
    for (int i = 0; i < listCount; i++)
      for (int v = 0; v < n; v++, k++) a[k] = list[i], b[k] = v;
  } else {
    for (int v = 0; v < n; v++)
      for (int i = 0; i < listCount; i++, k++) a[k] = list[i], b[k] = v;
  }
  p.a = a;
  p.b = b;
}

// Writes each pair i <= j once, diagonal included. For n = 3 there are 3 * 4 / 2 = 6 pairs: by
// rows (0,0) (0,1) (0,2) (1,1) (1,2) (2,2), by columns (0,0) (0,1) (1,1) (0,2) (1,2) (2,2).
void denseUpperTriangle(VPR_context *ctx, Pairs &p, int n, bool byRows) {
  // The product has to be 64-bit before the halving: n = 70000 gives 2450035000 pairs, more than
  // an int can hold.
  p.count = (int64_t)n * (n + 1) / 2;
  int32_t *a = p.first.allocate(ctx, (uint64_t)(p.count > 0 ? p.count : 1));
  int32_t *b = p.second.allocate(ctx, (uint64_t)(p.count > 0 ? p.count : 1));
  int64_t k = 0;
  if (byRows) {
    for (int i = 0; i < n; i++)
      for (int j = i; j < n; j++, k++) a[k] = i, b[k] = j;
  } else {
    for (int j = 0; j < n; j++)
      for (int i = 0; i <= j; i++, k++) a[k] = i, b[k] = j;
  }
  p.a = a;
  p.b = b;
}

// Checks a Jacobian pattern and appends it to the model's coordinate blocks, recording in the
// structure where each element went. It serves both caller-given and generated patterns, so count
// is 64-bit. Repeated (constraint, variable) pairs are not rejected; each gets its own entry.
int jacSteps(VPR_context *ctx, VXCB *cb, int64_t count, const int *cons, const int *vars) {
  ProblemData &p = ctx->prob;
  VXMOD *md = ctx->modelRecord;
  if (count == 0) return 0;
  if (count < 0)
    return failLines(ctx, VPR_RC_COUNT_INVALID,
                     "ERROR: The number of nonzero elements nnzJ passed to VX_set_cb_grad() must be non-negative.\n");
  if (!cons)
    return failLines(ctx, VPR_RC_NULL_ARGUMENT,
                     "ERROR: Parameter jacIndexCons passed to VX_set_cb_grad() is NULL, but nnzJ is positive\n");
  if (!vars)
    return failLines(ctx, VPR_RC_NULL_ARGUMENT,
                     "ERROR: Parameter jacIndexVars passed to VX_set_cb_grad() is NULL, but nnzJ is positive\n");
  if (cb->gradSet) return failLines(ctx, VPR_RC_CALL_NOT_ALLOWED, kGradTwice1, kOnce2);
  // base is the first free position in the blocks. With 10 entries present and 3 new ones, these
  // take positions 10 to 12, and jacModelIndex records 10, 11 and 12 for them.
  const int64_t used = md->cooJacCount, base = used;
  // All arrays grow before any entry is written and before a count moves. If one allocation fails,
  // the others are merely larger than needed, and the stored entries still match the old count.
  vxEnsureCreate(ctx, &md->cooJacCons, used, used + count);
  vxEnsureCreate(ctx, &md->cooJacVars, used, used + count);
  vxEnsureCreate(ctx, &md->cooJacValues, used, used + count);
  vxEnsureCreate(ctx, &md->cooJacSource, used, used + count);
  vxEnsureCreate(ctx, &cb->jacModelIndex, cb->nnzJac, cb->nnzJac + count);
  // Membership in the structure's constraint list through a mark array (the list may be long).
  ScopedSlot<int32_t> member(ctx, p.m);
  // Relies on the indices in indexCons having been range-checked by storeList when the structure
  // was created.
  for (int i = 0; i < cb->nC; i++) member.get()[cb->indexCons[i]] = 1;
  for (int64_t k = 0; k < count; k++) {
    const int c = cons[k], v = vars[k];
    if (v < 0 || v >= p.n) {
      vpr_printf(ctx, "ERROR: Variable index %d for sparse Jacobian element %lld outside of range.\n", v,
                 (long long)k);
      vpr_printf(ctx, "       The index should be less than %d and non-negative.\n", p.n);
      return vx_fail(ctx, VPR_RC_VARIABLE_INDEX_INVALID);
    }
    // This must stay ahead of the membership test, which uses c as an index into an array of m
    // marks.
    if (c < 0 || c >= p.m) {
      vpr_printf(ctx, "ERROR: Constraint index %d for sparse Jacobian element %lld outside of range.\n",
                 c, (long long)k);
      vpr_printf(ctx, "       The index should be less than %d and non-negative.\n", p.m);
      return vx_fail(ctx, VPR_RC_CONSTRAINT_INDEX_INVALID);
    }
    // A structure may only declare elements in its own constraints. Generated patterns pass by
    // construction, since densePairs draws its rows from indexCons.
    if (!member.get()[c]) {
      vpr_printf(ctx, "ERROR: Constraint index %d for sparse Jacobian element %lld was not set\n", c,
                 (long long)k);
      vpr_printf(ctx,
                 "       as part of the callback through parameter indexCons passed to "
                 "VX_add_eval_callback().\n");
      return vx_fail(ctx, VPR_RC_CONSTRAINT_INDEX_INVALID);
    }
    cb->jacModelIndex[cb->nnzJac + k] = base + k;
    md->cooJacCons[base + k] = c;
    md->cooJacVars[base + k] = v;
    md->cooJacValues[base + k] = 0.0;
    md->cooJacSource[base + k] = SOURCE_CALLBACK;
  }
  // Both counts advance together at the end. Entries written before a refused element therefore
  // lie beyond the counts and do not belong to the pattern.
  cb->nnzJac += count;
  md->cooJacCount += count;
  return 0;
}

}  // namespace

// Declares the first-derivative patterns and the gradient routine of one structure. nV is -1 for a
// dense objective gradient; nnzJ is -2 or -3 for a dense Jacobian, by constraint or by variable.
// Other negative counts are refused. gradCallback is not tested, so NULL is accepted and stored.
extern "C" VPR_API int VX_set_cb_grad(VPR_context_ptr ctx, VXCB *const cb, const int nV,
                                      const int *const objGradIndexVars, const long long nnzJ,
                                      const int *const jacIndexCons, const int *const jacIndexVars,
                                      VX_eval_callback *const gradCallback) {
  const char *fname = "VX_set_cb_grad";
  int rc = vxPrecheck(ctx, fname, VX_NEED_VARS, true);
  if (rc) return rc;
  if (!cb) return nullStructure(ctx, fname, "VX_add_eval_callback");
  return vxLocked(ctx, [&] {
    const int n = ctx->prob.n;
    int r = 0;
    if (cb->evalObj) {
      if (nV == -1) {
        // The dense gradient is expressed as an ordinary list 0..n-1, so it passes through the
        // same checks and copy as a caller's list. The temporary may go away at once because
        // objGradSteps copies it.
        ScopedSlot<int32_t> all(ctx, n);
        for (int i = 0; i < n; i++) all.get()[i] = i;
        r = objGradSteps(ctx, cb, n, all.get());
      } else {
        r = objGradSteps(ctx, cb, nV, objGradIndexVars);
      }
    } else if (nV > 0) {
      // A pattern for a part the structure does not cover only draws a warning: the call goes on
      // and can still succeed. The same holds for the Jacobian below when the structure has no
      // constraints.
      vpr_printf(ctx,
                 "WARNING: The objective function is not part of the callback in %s() (evalObj is "
                 "FALSE),\n",
                 fname);
      vpr_printf(ctx,
                 "         however nV is positive.  The objective gradient sparsity pattern will be "
                 "ignored.\n");
    }
    // A failure in the objective part skips the Jacobian, so the first error is the one returned.
    if (!r && cb->nC > 0) {
      if (nnzJ == -2 || nnzJ == -3) {
        Pairs pairs;
        // With a dense code the caller's index arrays are not read and may be NULL.
        densePairs(ctx, pairs, cb->nC, cb->indexCons, n, nnzJ == -2);
        r = jacSteps(ctx, cb, pairs.count, pairs.a, pairs.b);
      } else {
        r = jacSteps(ctx, cb, nnzJ, jacIndexCons, jacIndexVars);
      }
    } else if (!r && nnzJ > 0) {
      vpr_printf(ctx, "WARNING: The constraints are not part of the callback in %s() (nC <= 0),\n",
                 fname);
      vpr_printf(ctx,
                 "         however nnzJ is positive.  The Jacobian sparsity pattern will be "
                 "ignored.\n");
    }
    // Must come after both parts: objGradSteps and jacSteps each refuse once the flag is set, so
    // setting it earlier would reject the Jacobian of this very call. It is set even when no
    // pattern was given, so a later call with a positive count is refused.
    cb->gradSet = 1;
    if (r) return r;
    cb->gradCallback = gradCallback;
    return 0;
  });
}

// Declares the Hessian pattern and routine of one structure. The caller may give either triangle,
// since each pair is turned to row <= column. nnzH of -2 or -3 asks for the full upper triangle by
// rows or by columns. Repeated pairs are kept as separate entries.
extern "C" VPR_API int VX_set_cb_hess(VPR_context_ptr ctx, VXCB *const cb, const long long nnzH,
                                      const int *const hessIndexVars1,
                                      const int *const hessIndexVars2,
                                      VX_eval_callback *const hessCallback) {
  const char *fname = "VX_set_cb_hess";
  int rc = vxPrecheck(ctx, fname, VX_NEED_VARS, true);
  if (rc) return rc;
  if (!cb) return nullStructure(ctx, fname, "VX_add_eval_callback");
  return vxLocked(ctx, [&] {
    const int n = ctx->prob.n;
    VXMOD *md = ctx->modelRecord;
    Pairs pairs;
    if (nnzH == -2 || nnzH == -3) {
      denseUpperTriangle(ctx, pairs, n, nnzH == -2);
    } else {
      pairs.count = nnzH;
      pairs.a = hessIndexVars1;
      pairs.b = hessIndexVars2;
    }
    // Generated and caller-given patterns share one path from here on. A negative nnzH other than
    // the two dense codes reaches the count error below.
    const int64_t count = pairs.count;
    int r = 0;
    if (count < 0) {
      r = failLines(ctx, VPR_RC_COUNT_INVALID,
                    "ERROR: The number of nonzero elements nnzH passed to VX_set_cb_hess() must be non-negative.\n");
    } else if (count > 0 && !pairs.a) {
      r = failLines(ctx, VPR_RC_NULL_ARGUMENT,
                    "ERROR: Parameter hessIndexVars1 passed to VX_set_cb_hess() is NULL, but nnzH is positive.\n");
    } else if (count > 0 && !pairs.b) {
      r = failLines(ctx, VPR_RC_NULL_ARGUMENT,
                    "ERROR: Parameter hessIndexVars2 passed to VX_set_cb_hess() is NULL, but nnzH is positive.\n");
    } else if (count > 0 && cb->hessSet) {
      r = failLines(ctx, VPR_RC_CALL_NOT_ALLOWED,
                    "ERROR: VX_set_cb_hess() has already been called for this callback structure,\n", kOnce2);
    } else if (count > 0) {
      // Works as in jacSteps: the new entries start at the current count, and every array is
      // enlarged before the first one is written.
      const int64_t base = md->cooHessCount;
      vxEnsureCreate(ctx, &md->cooHessRows, base, base + count);
      vxEnsureCreate(ctx, &md->cooHessCols, base, base + count);
      vxEnsureCreate(ctx, &md->cooHessValues, base, base + count);
      vxEnsureCreate(ctx, &md->cooHessSource, base, base + count);
      vxEnsureCreate(ctx, &md->cooHessOwner, base, base + count);
      vxEnsureCreate(ctx, &cb->hessPositions, cb->nnzHess, cb->nnzHess + count);
      for (int64_t k = 0; k < count && !r; k++) {
        const int i = pairs.a[k], j = pairs.b[k];
        // Tests both indices of the pair with one message; s + 1 picks the 1 or 2 that ends the
        // name of the caller's array.
        for (int s = 0; s < 2 && !r; s++) {
          const int v = s == 0 ? i : j;
          if (v < 0 || v >= n) {
            vpr_printf(ctx, "ERROR: Variable index %d in hessIndexVars%d[%lld] outside of range.\n", v, s + 1,
                       (long long)k);
            vpr_printf(ctx, "       The index should be less than %d and non-negative.\n", n);
            r = vx_fail(ctx, VPR_RC_VARIABLE_INDEX_INVALID);
          }
        }
        // Leaves before anything is stored for the refused pair.
        if (r) break;
        // Element k keeps the caller's numbering and points at its place in the model's block, so
        // turning the pair around below does not disturb the order of the elements.
        cb->hessPositions[cb->nnzHess + k] = base + k;
        // Puts the smaller index in the row: a given pair (5, 2) is stored as row 2, column 5, and
        // (2, 5) is stored the same way.
        md->cooHessRows[base + k] = i < j ? i : j;
        md->cooHessCols[base + k] = i < j ? j : i;
        md->cooHessValues[base + k] = 0.0;
        md->cooHessSource[base + k] = SOURCE_CALLBACK;
        md->cooHessOwner[base + k] = ctx->prob.m;  // the conversion sets callback owners again
      }
      // After a refused pair both counts stay put, so the pairs already written do not become part
      // of the model.
      if (!r) {
        cb->nnzHess += count;
        md->cooHessCount += count;
      }
    }
    // Set on every path that reaches this point, including a refused pattern and a count of 0. The
    // first completed call is thus the only one that can declare Hessian elements.
    cb->hessSet = 1;
    if (r) return r;
    cb->hessCallback = hessCallback;
    return 0;
  });
}

// Declares the residual Jacobian pattern and routine of a structure made for residuals. It follows
// the steps of the constraint Jacobian but uses the residual blocks and has its own flag, so it
// does not interfere with VX_set_cb_grad on the same structure.
extern "C" VPR_API int VX_set_cb_rsd_jac(VPR_context_ptr ctx, VXCB *const cb, const long long nnzJ,
                                         const int *const jacIndexRsds,
                                         const int *const jacIndexVars,
                                         VX_eval_callback *const rsdJacCallback) {
  const char *fname = "VX_set_cb_rsd_jac";
  int rc = vxPrecheck(ctx, fname, VX_NEED_VARS | VX_NEED_RSDS, true);
  if (rc) return rc;
  if (!cb) return nullStructure(ctx, fname, "VX_add_lsq_eval_callback");
  return vxLocked(ctx, [&] {
    ProblemData &p = ctx->prob;
    VXMOD *md = ctx->modelRecord;
    int r = 0;
    if (cb->nR > 0) {
      Pairs pairs;
      // The dense codes mean the same as for constraints: -2 goes residual by residual, -3
      // variable by variable, over the structure's own residuals.
      if (nnzJ == -2 || nnzJ == -3) {
        densePairs(ctx, pairs, cb->nR, cb->indexRsds, p.n, nnzJ == -2);
      } else {
        pairs.count = nnzJ;
        pairs.a = jacIndexRsds;
        pairs.b = jacIndexVars;
      }
      const int64_t count = pairs.count;
      if (count < 0) {
        r = failLines(ctx, VPR_RC_COUNT_INVALID,
                      "ERROR: The number of nonzero Jacobian elements passed to VX_set_cb_rsd_jac() must be non-negative.\n");
      } else if (count > 0 && !pairs.a) {
        r = failLines(ctx, VPR_RC_NULL_ARGUMENT,
                      "ERROR: Parameter jacIndexRsds passed to VX_set_cb_rsd_jac() is NULL, but nnzJ is positive.\n");
      } else if (count > 0 && !pairs.b) {
        r = failLines(ctx, VPR_RC_NULL_ARGUMENT,
                      "ERROR: Parameter jacIndexVars passed to VX_set_cb_rsd_jac() is NULL, but nnzJ is positive.\n");
      } else if (count > 0 && cb->rsdJacSet) {
        r = failLines(ctx, VPR_RC_CALL_NOT_ALLOWED,
                      "ERROR: VX_set_cb_rsd_jac() has already been called for this callback structure,\n", kOnce2);
      } else if (count > 0) {
        // Entries go behind those of earlier structures. With 6 present, element 0 of this pattern
        // lands at position 6, and rsdJacPositions records that.
        const int64_t base = md->cooRsdJacCount;
        vxEnsureCreate(ctx, &md->cooRsdJacRsds, base, base + count);
        vxEnsureCreate(ctx, &md->cooRsdJacVars, base, base + count);
        vxEnsureCreate(ctx, &md->cooRsdJacValues, base, base + count);
        vxEnsureCreate(ctx, &md->cooRsdJacSource, base, base + count);
        vxEnsureCreate(ctx, &cb->rsdJacPositions, cb->nnzRsdJac, cb->nnzRsdJac + count);
        ScopedSlot<int32_t> member(ctx, p.lsqNumRes);
        // Marks the residuals this structure covers, so each element is tested by one lookup. The
        // index q must pass its range test before it is used on the marks.
        for (int i = 0; i < cb->nR; i++) member.get()[cb->indexRsds[i]] = 1;
        for (int64_t k = 0; k < count; k++) {
          const int q = pairs.a[k], v = pairs.b[k];
          if (v < 0 || v >= p.n) {
            vpr_printf(ctx, "ERROR: Variable index %d for sparse Jacobian element %lld outside of range.\n", v,
                       (long long)k);
            vpr_printf(ctx, "       The index should be less than %d and non-negative.\n", p.n);
            r = vx_fail(ctx, VPR_RC_VARIABLE_INDEX_INVALID);
            break;
          }
          if (q < 0 || q >= p.lsqNumRes) {
            vpr_printf(ctx, "ERROR: Residual index %d for sparse Jacobian element %lld outside of range.\n", q,
                       (long long)k);
            vpr_printf(ctx, "       The index should be less than %d and non-negative.\n", p.lsqNumRes);
            r = vx_fail(ctx, VPR_RC_RESIDUAL_INDEX_INVALID);
            break;
          }
          if (!member.get()[q]) {
            vpr_printf(ctx, "ERROR: Residual index %d for sparse Jacobian element %lld was not set\n", q,
                       (long long)k);
            vpr_printf(ctx,
                       "       as part of the callback through parameter indexRsds passed to "
                       "VX_add_lsq_eval_callback().\n");
            r = vx_fail(ctx, VPR_RC_RESIDUAL_INDEX_INVALID);
            break;
          }
          // Links element k of the structure to its place in the shared block; the structure's own
          // count is the offset on the left, the model's count the offset on the right.
          cb->rsdJacPositions[cb->nnzRsdJac + k] = base + k;
          md->cooRsdJacRsds[base + k] = q;
          md->cooRsdJacVars[base + k] = v;
          md->cooRsdJacValues[base + k] = 0.0;
          md->cooRsdJacSource[base + k] = SOURCE_CALLBACK;
        }
        // The counts move only after a complete pass, so a loop left early by break adds no
        // elements.
        if (!r) {
          cb->nnzRsdJac += count;
          md->cooRsdJacCount += count;
        }
      }
      // A refused pattern still uses up the single chance to declare one, but the routine is not
      // stored.
      if (r) {
        cb->rsdJacSet = 1;
        return r;
      }
    } else if (nnzJ > 0) {
      vpr_printf(ctx, "WARNING: The residuals are not part of the callback in %s() (nR <= 0),\n", fname);
      vpr_printf(ctx,
                 "         however nnzJ is positive.  The Jacobian sparsity pattern will be "
                 "ignored.\n");
    }
    // Reached also when the structure has no residuals or the count is 0: the routine is stored
    // although no pattern was added.
    cb->rsdJacCallback = rsdJacCallback;
    cb->rsdJacSet = 1;
    return 0;
  });
}

// ---------------------------------------------------------------------------------------------
// Settings that stay allowed after a solve.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_set_cb_gradopt(VPR_context_ptr ctx, VXCB *const cb, const int gradopt) {
  const char *fname = "VX_set_cb_gradopt";
  // The false argument leaves out the restart check, which is what keeps this and the following
  // setters usable after the model has been converted.
  const int rc = vxPrecheck(ctx, fname, VX_NEED_VARS, false);
  if (rc) return rc;
  if (!cb) return nullStructure(ctx, fname, nullptr);
  // Accepted values are 0 to 5. The test runs before the mutex is taken, as it needs nothing from
  // the model.
  if (gradopt < 0 || gradopt > 5) {
    vpr_printf(ctx, "ERROR: Value gradopt=%d passed to %s() is invalid.\n", gradopt, fname);
    return vx_fail(ctx, VPR_RC_OPTION_INVALID);
  }
  return vxLocked(ctx, [&] {
    cb->gradopt = gradopt;
    return 0;
  });
}

extern "C" VPR_API int VX_set_cb_user_params(VPR_context_ptr ctx, VXCB *const cb,
                                             void *const userParams) {
  const char *fname = "VX_set_cb_user_params";
  const int rc = vxPrecheck(ctx, fname, VX_NEED_VARS, false);
  if (rc) return rc;
  if (!cb) return nullStructure(ctx, fname, nullptr);
  // NULL only draws a warning and is stored like any other pointer.
  if (!userParams) vpr_printf(ctx, "WARNING: userParams structure passed to %s() is NULL.\n", fname);
  return vxLocked(ctx, [&] {
    cb->userParams = userParams;
    return 0;
  });
}

// Sets relative step sizes for the listed variables of one structure. Variables not listed keep
// their earlier value, or 0.0 if none was set. Indices must be distinct within one call, though a
// later call may set the same variable again.
extern "C" VPR_API int VX_set_cb_relstepsizes(VPR_context_ptr ctx, VXCB *const cb, const int nV,
                                              const int *const indexVars,
                                              const double *const xRelStepSizes) {
  const char *fname = "VX_set_cb_relstepsizes";
  int rc = vxPrecheck(ctx, fname, VX_NEED_VARS, false);
  if (rc) return rc;
  const int n = ctx->prob.n;
  // The count is judged before cb and the arrays, so a call with nV = 0 returns 0 even when those
  // are NULL.
  rc = vxCheckCount(ctx, fname, nV, "elements nV");
  // vxCheckCount reports an empty call as 1, which must not reach the caller as an error; the
  // conversion makes it 0 and passes negative codes on.
  if (rc) return vxChecksResult(rc);
  if (nV > n) {
    vpr_printf(ctx, "ERROR: The number of elements nV passed to %s() cannot be greater than %d.\n", fname, n);
    return vx_fail(ctx, VPR_RC_COUNT_INVALID);
  }
  if (!cb) return nullStructure(ctx, fname, nullptr);
  // The second test runs only if the first returned 0, and rc holds whichever code stopped the
  // call.
  if ((rc = vxCheckNull(ctx, fname, indexVars, "indexVars")) ||
      (rc = vxCheckNull(ctx, fname, xRelStepSizes, "xRelStepSizes")))
    return rc;
  return vxLocked(ctx, [&] {
    // The array is made on first use and does nothing when it exists, so values from earlier calls
    // survive.
    vxCreate(ctx, &cb->relStepSizes, n, 0.0);
    ScopedSlot<int32_t> seen(ctx, n);
    for (int k = 0; k < nV; k++) {
      const int v = indexVars[k];
      if (v < 0 || v >= n) return vxBadIndex(ctx, "Variable", v, n, VPR_RC_VARIABLE_INDEX_INVALID);
      if (seen.get()[v]) {
        vpr_printf(ctx, "ERROR: Variable index %d is specified more than once\n", v);
        vpr_printf(ctx, "       in the array indexVars passed to %s().\n", fname);
        return vx_fail(ctx, VPR_RC_VARIABLE_INDEX_INVALID);
      }
      seen.get()[v] = 1;
      // Rejects NaN and both infinities. Zero and negative values pass this test and are stored.
      if (vxUndefined(xRelStepSizes[k])) {
        vpr_printf(ctx, "ERROR: Parameter xRelStepSizes[%d] corresponding to variable %d.\n", k, v);
        vpr_printf(ctx, "       is undefined.\n");
        return vx_fail(ctx, VPR_RC_OPTION_INVALID);
      }
      // Stored entry by entry, so values ahead of a refused one remain in the array.
      cb->relStepSizes[v] = xRelStepSizes[k];
    }
    return 0;
  });
}

// A list of one item. The addresses of the two parameters are valid for the whole call, and error
// messages carry the name of the plural form.
extern "C" VPR_API int VX_set_cb_relstepsize(VPR_context_ptr ctx, VXCB *const cb,
                                             const int indexVar, const double xRelStepSize) {
  return VX_set_cb_relstepsizes(ctx, cb, 1, &indexVar, &xRelStepSize);
}

extern "C" VPR_API int VX_set_cb_relstepsizes_all(VPR_context_ptr ctx, VXCB *const cb,
                                                  const double *const xRelStepSizes) {
  const int rc = vxPrecheck(ctx, "VX_set_cb_relstepsizes_all", VX_NEED_VARS, false);
  if (rc) return rc;
  const int n = ctx->prob.n;
  // Returns before cb and xRelStepSizes are looked at; otherwise those checks are left to the
  // plural form.
  if (n == 0) return 0;
  return withIndexList(ctx, n, [&](const int *list) {
    return VX_set_cb_relstepsizes(ctx, cb, n, list, xRelStepSizes);
  });
}

// ---------------------------------------------------------------------------------------------
// Getters: no lock and no context check; a NULL structure is reported through the context.
// ---------------------------------------------------------------------------------------------
namespace {

// Common body of the getters. value is called only after cb has been found non-NULL, and its
// result is converted to the caller's type. Errors are returned without vx_fail, so a wrong getter
// call does not make the context unusable.
template <class T, class V>
int cbGetter(VPR_context *ctx, const VXCB *cb, const char *fname, T *out, V value) {
  if (!cb) {
    // Because the context is not checked, it may be NULL here; the message is then dropped and
    // only the code tells of the error.
    if (ctx) vpr_printf(ctx, "ERROR: Callback structure cb passed to %s() is NULL.\n", fname);
    return VPR_RC_NULL_ARGUMENT;
  }
  // A missing output pointer is refused without a message, unlike a missing structure.
  if (!out) return VPR_RC_NULL_ARGUMENT;
  *out = (T)value(cb);
  return 0;
}

}  // namespace

// Gives 0 for a structure that covers only the objective or only residuals.
extern "C" VPR_API int VX_get_cb_number_cons(const VPR_context_ptr ctx, const VXCB *const cb,
                                             int *const nC) {
  return cbGetter(ctx, cb, "VX_get_cb_number_cons", nC, [](const VXCB *s) { return s->nC; });
}
extern "C" VPR_API int VX_get_cb_number_rsds(const VPR_context_ptr ctx, const VXCB *const cb,
                                             int *const nR) {
  return cbGetter(ctx, cb, "VX_get_cb_number_rsds", nR, [](const VXCB *s) { return s->nR; });
}
// Gives the number of variables in the stored pattern: n after nV = -1, and 0 while no pattern has
// been accepted.
extern "C" VPR_API int VX_get_cb_objgrad_nnz(const VPR_context_ptr ctx, const VXCB *const cb,
                                             int *const nnz) {
  return cbGetter(ctx, cb, "VX_get_cb_objgrad_nnz", nnz, [](const VXCB *s) { return s->nnzObjGrad; });
}
// The result is 64-bit because a dense pattern has nC * n elements, which can exceed the int
// range.
extern "C" VPR_API int VX_get_cb_jacobian_nnz(const VPR_context_ptr ctx, const VXCB *const cb,
                                              long long *const nnz) {
  return cbGetter(ctx, cb, "VX_get_cb_jacobian_nnz", nnz, [](const VXCB *s) { return s->nnzJac; });
}
extern "C" VPR_API int VX_get_cb_rsd_jacobian_nnz(const VPR_context_ptr ctx, const VXCB *const cb,
                                                  long long *const nnz) {
  return cbGetter(ctx, cb, "VX_get_cb_rsd_jacobian_nnz", nnz, [](const VXCB *s) { return s->nnzRsdJac; });
}
// Counts stored pairs, with each off-diagonal pair counted once: a dense pattern over 3 variables
// gives 6, not 9.
extern "C" VPR_API int VX_get_cb_hessian_nnz(const VPR_context_ptr ctx, const VXCB *const cb,
                                             long long *const nnz) {
  return cbGetter(ctx, cb, "VX_get_cb_hessian_nnz", nnz, [](const VXCB *s) { return s->nnzHess; });
}
