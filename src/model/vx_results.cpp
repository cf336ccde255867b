// Result queries of the model-building interface (sizes, solution, merged patterns with their
// last values, error measures, counters, mixed-integer results) and its option functions, which
// are the classic ones under VX_ names. No getter takes the context mutex: they may be called
// from the caller's routines during a solve.
#include <cstring>

#include "model/vx_api.h"

namespace {

// Context check shared by every getter (-516 with the usual message).
bool badContext(VPR_context *ctx, const char *fname) { return vpr_magic_check(ctx, 0, fname) != 0; }

// A refused getter stores its code; the context stays usable.
int getterRefusal(VPR_context *ctx, int code) {
  // VX_get_solution reports this same field as its status, so after a refused getter the status
  // reads the refusal code until something else is stored there. fatalError is left alone, which
  // is why later calls are still accepted.
  ctx->ps.returnCode = code;
  return code;
}

// The first NULL output in argument order: its message and -517.
int nullOutputs(VPR_context *ctx, const char *fname,
                std::initializer_list<std::pair<const void *, const char *>> outs) {
  // The loop stops at the first NULL. If both indexVars and jac are NULL in a call of
  // VX_get_jacobian_values, only indexVars is named in the message.
  for (const auto &o : outs) {
    if (o.first) continue;
    vpr_printf(ctx, "ERROR: Parameter %s passed to %s() is NULL.\n", o.second, fname);
    return getterRefusal(ctx, VPR_RC_NULL_ARGUMENT);
  }
  return 0;
}

// Scalar getter of a context field; unusable says whether an unusable context may answer.
template <class T, class Read>
int scalarGetter(VPR_context *ctx, const char *fname, T *out, bool unusableAllowed, Read read) {
  // This must come first, since the next line already reads a field of ctx. A bad context is
  // refused without anything being stored in it.
  if (badContext(ctx, fname)) return VPR_RC_CONTEXT_INVALID;
  // Returned directly rather than through getterRefusal, so the code already held by an unusable
  // context is not overwritten.
  if (!unusableAllowed && ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  // Unlike nullOutputs, this path prints no message; the caller sees only the code. read() runs
  // after all three checks, so the lambdas passed in can dereference ctx without testing it, and
  // *out is untouched on any refusal.
  if (!out) return getterRefusal(ctx, VPR_RC_NULL_ARGUMENT);
  *out = read();
  return 0;
}

// Forward to a classic counter getter: a non-negative value is stored, a code returned.
int intForward(VPR_context *ctx, const char *fname, int *out, int (*classic)(VPR_context_ptr)) {
  // There is no fatalError test here, unlike scalarGetter. Whether an unusable context answers is
  // left to the classic getter.
  if (badContext(ctx, fname)) return VPR_RC_CONTEXT_INVALID;
  if (!out) return getterRefusal(ctx, VPR_RC_NULL_ARGUMENT);
  const int v = classic(ctx);
  // Zero counts as a value. On a negative result *out keeps what the caller had in it, and the
  // code is handed back without being stored here.
  if (v < 0) return v;
  *out = v;
  return 0;
}

// Forward to a classic double getter: a value above -1 is a value, anything else a code.
int doubleForward(VPR_context *ctx, const char *fname, double *out,
                  double (*classic)(VPR_context_ptr)) {
  if (badContext(ctx, fname)) return VPR_RC_CONTEXT_INVALID;
  if (!out) return getterRefusal(ctx, VPR_RC_NULL_ARGUMENT);
  const double v = classic(ctx);
  // The bound is -1 and not 0, so a result of -0.5 is still stored as a value, while -1.0 is
  // returned as the code -1 and -517.0 as -517. *out is written only in the first case.
  if (!(v > -1.0)) return (int)v;
  *out = v;
  return 0;
}

// Hessian modes that keep no Hessian values: the products only, or a dense quasi-Newton matrix
// of the internal problem while presolve may have removed variables.
bool noHessianValues(const VPR_context *ctx) {
  // Modes 2 and 3 depend on presolve. With hessopt 2 and presolve 0 the result is false and
  // VX_get_hessian_values reads the internal matrix; with hessopt 2 and presolve 1 the result is
  // true, the count is 0 and the values getter returns 1.
  const int h = ctx->opt.hessopt;
  return h == 4 || h == 5 || h == 6 || ((h == 2 || h == 3) && ctx->opt.presolve != 0);
}

// Entries of the model's Hessian pattern. Gauss-Newton (least squares) has none: the conversion
// leaves the pattern empty, and the J^T J pattern that each solve forms in the same fields from
// the residual Jacobian is the solver's own.
long long modelHessianCount(const VPR_context *ctx) {
  if (noHessianValues(ctx) || ctx->opt.hessopt == VPR_HESSOPT_GAUSS_NEWTON) return 0;
  return ctx->prob.nnzH;
}

// The kinds of indexed getters.
struct IndexedKind {
  // A set of VX_NEED_ bits. The check functions mask it once for each argument of vx_api_check, so
  // a nonzero masked value means that this part of the model is required.
  int need;               // requirement of vx_api_check
  // When false, a context with fatalError set is refused before vx_api_check is called.
  bool unusableAllowed;
  bool residuals;         // residual indices (else constraint indices)
  const char *outName;    // name of the output array in messages
};

// The same number bounds both the length of an index list and each index in it, and it is the
// number of elements the _all form copies.
int limitOf(const VPR_context *ctx, const IndexedKind &k) {
  return k.residuals ? ctx->prob.lsqNumRes : ctx->prob.m;
}

// Checks 1 to 8 of an indexed getter; 0 to go on, 1 when there is nothing to write.
int indexedChecks(VPR_context *ctx, const char *fname, const IndexedKind &k, int count,
                  const void *idx, const void *out, const void *const *sourceSlot) {
  // The context itself must have passed badContext before this is called, as ctx is read at once.
  // The code is returned without being stored.
  if (!k.unusableAllowed && ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  if (vx_api_check(ctx, k.need & VX_NEED_VARS, k.need & VX_NEED_CONS, k.need & VX_NEED_RSDS, fname))
    return VPR_RC_CALL_NOT_ALLOWED;
  // This comes before the NULL checks, so a caller asking for nothing may pass NULL for both
  // arrays and still gets 0 from the getter.
  if (count == 0) return 1;
  const char *items = k.residuals ? "residuals" : "constraints";
  const int limit = limitOf(ctx, k);
  if (count < 0) {
    vpr_printf(ctx, "ERROR: The number of %s passed to %s() must be non-negative.\n", items, fname);
    return getterRefusal(ctx, VPR_RC_COUNT_INVALID);
  }
  // The length is limited even when indices repeat. With a limit of 3, the list 1, 1, 2 passes and
  // its value is written twice, while 0, 0, 1, 1 is refused for having 4 entries.
  if (count > limit) {
    vpr_printf(ctx, "ERROR: The number of %s passed to %s() must not exceed %d.\n", items, fname,
               limit);
    return getterRefusal(ctx, VPR_RC_COUNT_INVALID);
  }
  // The index list is named before the output array, so when both are NULL the message is about
  // the index list.
  const int rc = nullOutputs(ctx, fname, {{idx, k.residuals ? "indexRsds" : "indexCons"},
                                          {out, k.outName}});
  if (rc) return rc;
  // A source array that does not exist is no error: 1 makes the getter succeed with the output
  // untouched. The indices have not been looked at by then, so an index out of range goes
  // unreported in that case.
  return *sourceSlot ? 0 : 1;
}

// field names the source array of ProblemData, read only once the context is known good.
template <class T>
int indexedGetter(VPR_context *ctx, const char *fname, const IndexedKind &k, int count,
                  const int *idx, T *out, T *ProblemData::*field) {
  // The member pointer is applied to ctx->prob on the next line, so a bad context has to be turned
  // away here. That is also why callers pass the field and not the array itself.
  if (badContext(ctx, fname)) return VPR_RC_CONTEXT_INVALID;
  const T *source = ctx->prob.*field;
  // A copy of the pointer as const void *, because the address of a typed pointer does not convert
  // to the type that indexedChecks takes.
  const void *slot = source;
  const int rc = indexedChecks(ctx, fname, k, count, idx, out, &slot);
  // indexedChecks uses 1 for having nothing to write, which is success for the caller. Negative
  // codes pass through unchanged.
  if (rc) return rc > 0 ? 0 : rc;
  const int limit = limitOf(ctx, k);
  for (int i = 0; i < count; i++) {
    const int j = idx[i];
    // Indices are checked while copying, not beforehand. With a limit of 5 and the list 0, 7, 1,
    // out[0] is already written when 7 is refused, and out[1] and out[2] keep their old contents.
    // A caller must not take a refusal to mean that the output is unchanged.
    if (j < 0 || j >= limit) {
      vpr_printf(ctx, "ERROR: %s index %d outside of range.\n", k.residuals ? "Residual" : "Constraint", j);
      vpr_printf(ctx, "       The index should be less than %d and non-negative.\n", limit);
      return getterRefusal(ctx, k.residuals ? VPR_RC_RESIDUAL_INDEX_INVALID
                                            : VPR_RC_CONSTRAINT_INDEX_INVALID);
    }
    // Results follow the order of the index list: out[i] belongs to idx[i], not to constraint or
    // residual i.
    out[i] = source[j];
  }
  return 0;
}

// The _all form: the index list 0..limit-1.
template <class T>
int indexedAll(VPR_context *ctx, const char *fname, const IndexedKind &k, T *out,
               T *ProblemData::*field) {
  if (badContext(ctx, fname)) return VPR_RC_CONTEXT_INVALID;
  const T *source = ctx->prob.*field;
  // These checks repeat the start of indexedChecks, which cannot be used here because there is no
  // count or index list to test. A change to the order or codes there has to be made here too.
  if (!k.unusableAllowed && ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  if (vx_api_check(ctx, k.need & VX_NEED_VARS, k.need & VX_NEED_CONS, k.need & VX_NEED_RSDS, fname))
    return VPR_RC_CALL_NOT_ALLOWED;
  const int limit = limitOf(ctx, k);
  // As with a count of 0 in the indexed form, an empty set succeeds before the output is tested,
  // so out may be NULL.
  if (limit <= 0) return 0;
  const int rc = nullOutputs(ctx, fname, {{out, k.outName}});
  // One return for two cases: a refused NULL output gives its code, and a missing source array
  // gives 0 with out untouched. The output is tested first, so a NULL out is refused even when
  // there is nothing to copy.
  if (rc || !source) return rc;
  // The caller's array must hold limit elements; no length is passed in, so nothing here can check
  // it. T is deduced from both the output and the field, so the element types are the same.
  memcpy(out, source, (size_t)limit * sizeof(T));
  return 0;
}

// Values are refused on an unusable context, whereas the constraint types below are still handed
// out there.
const IndexedKind kConValues = {VX_NEED_CONS, false, false, "c"};
const IndexedKind kConTypes = {VX_NEED_CONS, true, false, "cTypes"};
const IndexedKind kRsdValues = {VX_NEED_RSDS, false, true, "r"};

// Array getters of the merged patterns: context, unusable context, NULL outputs.
int patternChecks(VPR_context *ctx, const char *fname,
                  std::initializer_list<std::pair<const void *, const char *>> outs) {
  // An unusable context is refused before the outputs are examined, so no message about a NULL
  // array appears for it.
  if (badContext(ctx, fname)) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  return nullOutputs(ctx, fname, outs);
}

// Both parts are needed by the getters that read modelRecord. VX_get_objgrad_values_all reads only
// ctx->prob and tests isModelApi alone.
bool isModelContext(const VPR_context *ctx) { return ctx->isModelApi && ctx->modelRecord; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sizes, objective, solution.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_get_number_vars(const VPR_context_ptr ctx, int *const nV) {
  // The true argument lets an unusable context answer too, as it does for the other sizes and the
  // objective type. A caller can therefore still learn array lengths after a fatal error.
  return scalarGetter(ctx, "VX_get_number_vars", nV, true, [&] { return ctx->prob.n; });
}
extern "C" VPR_API int VX_get_number_cons(const VPR_context_ptr ctx, int *const nC) {
  return scalarGetter(ctx, "VX_get_number_cons", nC, true, [&] { return ctx->prob.m; });
}
extern "C" VPR_API int VX_get_number_rsds(const VPR_context_ptr ctx, int *const nR) {
  return scalarGetter(ctx, "VX_get_number_rsds", nR, true, [&] { return ctx->prob.lsqNumRes; });
}
extern "C" VPR_API int VX_get_obj_type(const VPR_context_ptr ctx, int *const objType) {
  return scalarGetter(ctx, "VX_get_obj_type", objType, true, [&] { return ctx->prob.objType; });
}
extern "C" VPR_API int VX_get_obj_value(const VPR_context_ptr ctx, double *const obj) {
  // Refused on an unusable context. VX_get_solution hands out the same field without that test.
  return scalarGetter(ctx, "VX_get_obj_value", obj, false, [&] { return ctx->prob.obj; });
}

extern "C" VPR_API int VX_get_solution(const VPR_context_ptr ctx, int *const status,
                                       double *const obj, double *const x, double *const lambda) {
  // This is the only check. Every output is optional: a NULL one is skipped and is no error, and
  // the call returns 0 even if nothing was written.
  if (badContext(ctx, "VX_get_solution")) return VPR_RC_CONTEXT_INVALID;
  const ProblemData &p = ctx->prob;
  // This is the last code stored in the context, which getterRefusal also sets, so read the status
  // before calling other getters that might be refused.
  if (status) *status = ctx->ps.returnCode;
  if (obj) *obj = p.obj;
  // If the context holds no solution array, x keeps the caller's contents and the return value is
  // still 0.
  if (x && p.x && p.n > 0) memcpy(x, p.x, (size_t)p.n * sizeof(double));
  // lambda has one entry per constraint and one per variable: with m = 2 and n = 3, five doubles
  // are written. The sum is formed in long long so that two large int sizes cannot overflow it.
  const long long nl = (long long)p.m + p.n;
  if (lambda && p.lambda && nl > 0) memcpy(lambda, p.lambda, (size_t)nl * sizeof(double));
  return 0;
}

extern "C" VPR_API int VX_get_release(const int length, char *const release) {
  // The length is judged before the pointer, so a bad length with a NULL release gives the option
  // code. When release is not NULL, one character is written even for a length of 0, leaving an
  // empty string.
  if (length <= 0) {
    if (release) release[0] = '\0';
    return VPR_RC_OPTION_INVALID;
  }
  if (!release) return VPR_RC_NULL_ARGUMENT;
  // The buffer holds length characters and the terminating NUL.
  VPR_get_release(length + 1, release);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Counters and error measures (forwarded to the classic getters).
// ---------------------------------------------------------------------------------------------
#define VX_INT_FORWARD(name, classic)                                   \
  extern "C" VPR_API int name(const VPR_context_ptr ctx, int *const out) { \
    return intForward(ctx, #name, out, classic);                         \
  }
// Each use expands to a complete function, so it takes no semicolon. #name turns the exported name
// into the text given to the context check, which keeps the VX_ name in messages instead of the
// classic one.
#define VX_DOUBLE_FORWARD(name, classic)                                   \
  extern "C" VPR_API int name(const VPR_context_ptr ctx, double *const out) { \
    return doubleForward(ctx, #name, out, classic);                         \
  }

// The signature in the macro has to match the classic getter: the integer form takes one returning
// int, the double form one returning double. The two forms also split values from codes
// differently, at 0 and at -1.
VX_INT_FORWARD(VX_get_number_iters, VPR_get_number_iters)
VX_INT_FORWARD(VX_get_number_cg_iters, VPR_get_number_cg_iters)
VX_INT_FORWARD(VX_get_number_FC_evals, VPR_get_number_FC_evals)
VX_INT_FORWARD(VX_get_number_GA_evals, VPR_get_number_GA_evals)
VX_INT_FORWARD(VX_get_number_H_evals, VPR_get_number_H_evals)
VX_INT_FORWARD(VX_get_number_HV_evals, VPR_get_number_HV_evals)
VX_DOUBLE_FORWARD(VX_get_rel_opt_error, VPR_get_rel_opt_error)
VX_DOUBLE_FORWARD(VX_get_abs_opt_error, VPR_get_abs_opt_error)
VX_DOUBLE_FORWARD(VX_get_rel_feas_error, VPR_get_rel_feas_error)
VX_DOUBLE_FORWARD(VX_get_abs_feas_error, VPR_get_abs_feas_error)

// ---------------------------------------------------------------------------------------------
// Mixed-integer results (as the context holds them; the mixed-integer solver fills them).
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_get_mip_rel_gap(const VPR_context_ptr ctx, double *const relGap) {
  // The mixed-integer getters answer on an unusable context as well, so results gathered before a
  // fatal error can still be read.
  return scalarGetter(ctx, "VX_get_mip_rel_gap", relGap, true, [&] { return ctx->prob.mipRelGap; });
}
extern "C" VPR_API int VX_get_mip_abs_gap(const VPR_context_ptr ctx, double *const absGap) {
  return scalarGetter(ctx, "VX_get_mip_abs_gap", absGap, true, [&] { return ctx->prob.mipAbsGap; });
}
extern "C" VPR_API int VX_get_mip_number_solves(const VPR_context_ptr ctx, int *const numSolves) {
  return scalarGetter(ctx, "VX_get_mip_number_solves", numSolves, true,
                      [&] { return ctx->counters[SC_mipSubsolveCount]; });
}
extern "C" VPR_API int VX_get_mip_number_nodes(const VPR_context_ptr ctx, int *const numNodes) {
  return scalarGetter(ctx, "VX_get_mip_number_nodes", numNodes, true,
                      [&] { return ctx->counters[SC_mipNodeCount]; });
}
extern "C" VPR_API int VX_get_mip_lastnode_obj(const VPR_context_ptr ctx, double *const lastNodeObj) {
  return scalarGetter(ctx, "VX_get_mip_lastnode_obj", lastNodeObj, true,
                      [&] { return ctx->mip.lastNodeObj; });
}
extern "C" VPR_API int VX_get_mip_relaxation_bnd(const VPR_context_ptr ctx, double *const relaxBound) {
  return scalarGetter(ctx, "VX_get_mip_relaxation_bnd", relaxBound, true,
                      [&] { return ctx->mip.relaxationBnd; });
}
extern "C" VPR_API int VX_get_mip_incumbent_obj(const VPR_context_ptr ctx, double *const incumbentObj) {
  const int rc = scalarGetter(ctx, "VX_get_mip_incumbent_obj", incumbentObj, true,
                              [&] { return ctx->mip.incumbentObj; });
  // A refusal is passed on first, so the 1 returned below can only mean that no incumbent exists.
  // In that case *incumbentObj has still been written, with whatever the context holds, so the
  // return value must be tested before the number is used.
  if (rc) return rc;
  return ctx->prob.mipHasIncumbent ? 0 : 1;
}
extern "C" VPR_API int VX_get_mip_incumbent_x(const VPR_context_ptr ctx, double *const x) {
  if (badContext(ctx, "VX_get_mip_incumbent_x")) return VPR_RC_CONTEXT_INVALID;
  // The code is returned without a message and without being stored, so the status seen by
  // VX_get_solution does not change here.
  if (!x) return VPR_RC_NULL_ARGUMENT;
  const ProblemData &p = ctx->prob;
  // As for the objective, 1 means that no incumbent is available, but here the output is left
  // untouched.
  if (!p.mipHasIncumbent || !p.mipIncumbentX) return 1;
  if (p.n > 0) memcpy(x, p.mipIncumbentX, (size_t)p.n * sizeof(double));
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Merged patterns and their last values.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_get_jacobian_nnz(const VPR_context_ptr ctx, long long *const nnz) {
  // Counts of the patterns are refused on an unusable context, unlike the plain sizes. The result
  // is long long, so the caller's variable must be too.
  return scalarGetter(ctx, "VX_get_jacobian_nnz", nnz, false, [&] { return ctx->prob.nnzJ; });
}
extern "C" VPR_API int VX_get_rsd_jacobian_nnz(const VPR_context_ptr ctx, long long *const nnz) {
  return scalarGetter(ctx, "VX_get_rsd_jacobian_nnz", nnz, false, [&] { return ctx->prob.lsqNnzJ; });
}
extern "C" VPR_API int VX_get_hessian_nnz(const VPR_context_ptr ctx, long long *const nnz) {
  // Going through modelHessianCount makes the answer depend on the current hessopt and presolve
  // options, so it can change when they are set again between calls.
  return scalarGetter(ctx, "VX_get_hessian_nnz", nnz, false,
                      [&] { return modelHessianCount(ctx); });
}
extern "C" VPR_API int VX_get_objgrad_nnz(const VPR_context_ptr ctx, int *const nnz) {
  if (badContext(ctx, "VX_get_objgrad_nnz")) return VPR_RC_CONTEXT_INVALID;
  // isModelContext guards the read of modelRecord below. This refusal is returned without being
  // stored, while a NULL output is stored.
  if (ctx->fatalError || !isModelContext(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  if (!nnz) return getterRefusal(ctx, VPR_RC_NULL_ARGUMENT);
  *nnz = (int)ctx->modelRecord->objGradNnz;
  return 0;
}

extern "C" VPR_API int VX_get_jacobian_values(const VPR_context_ptr ctx, int *const indexCons,
                                              int *const indexVars, double *const jac) {
  const char *fname = "VX_get_jacobian_values";
  const int rc = patternChecks(ctx, fname, {{indexCons, "indexCons"}, {indexVars, "indexVars"}, {jac, "jac"}});
  if (rc) return rc;
  const ProblemData &p = ctx->prob;
  // Without stored values nothing is written, not even the pattern, and the call returns 0. The
  // three arrays must each hold nnzJ entries, the number VX_get_jacobian_nnz reports.
  if (!p.jac || p.nnzJ <= 0) return 0;
  const size_t k = (size_t)p.nnzJ;
  memcpy(indexCons, p.jacIndexCons, k * sizeof(int));
  memcpy(indexVars, p.jacIndexVars, k * sizeof(int));
  memcpy(jac, p.jac, k * sizeof(double));
  return 0;
}

extern "C" VPR_API int VX_get_rsd_jacobian_values(const VPR_context_ptr ctx, int *const indexRsds,
                                                  int *const indexVars, double *const rsdJac) {
  const char *fname = "VX_get_rsd_jacobian_values";
  const int rc = patternChecks(ctx, fname, {{indexRsds, "indexRsds"}, {indexVars, "indexVars"}, {rsdJac, "rsdJac"}});
  if (rc) return rc;
  const ProblemData &p = ctx->prob;
  if (!p.rsdJac || p.lsqNnzJ <= 0) return 0;
  // The residual indices are cast one at a time, where the constraint Jacobian copies its indices
  // as blocks of int. A block copy would be right only if the stored index type had the size of
  // int.
  for (long long k = 0; k < p.lsqNnzJ; k++) {
    indexRsds[k] = (int)p.rsdJacIndexRsds[k];
    indexVars[k] = (int)p.rsdJacIndexVars[k];
  }
  memcpy(rsdJac, p.rsdJac, (size_t)p.lsqNnzJ * sizeof(double));
  return 0;
}

extern "C" VPR_API int VX_get_hessian_values(const VPR_context_ptr ctx, int *const indexVars1,
                                             int *const indexVars2, double *const hess) {
  const char *fname = "VX_get_hessian_values";
  const int rc = patternChecks(ctx, fname, {{indexVars1, "indexVars1"}, {indexVars2, "indexVars2"}, {hess, "hess"}});
  if (rc) return rc;
  // 1 tells the caller that this mode has no values to give, which differs from 0 with an empty
  // pattern. It also means that modes 2 and 3 get past this point only with presolve at 0.
  if (noHessianValues(ctx)) return 1;
  const int h = ctx->opt.hessopt;
  // Modes that neither branch below handles keep count at 0 and null pointers, and so end in the
  // return of 0 with nothing written.
  long long count = 0;
  const int *rows = nullptr, *cols = nullptr;
  const double *vals = nullptr;
  // Mode 1 reads the model's own arrays in prob, while modes 2 and 3 read those of the internal
  // problem in tr. Count, indices and values must come from the same place, or the entries would
  // not belong together.
  if (h == 1) {
    count = modelHessianCount(ctx);
    rows = ctx->prob.hessIndexRows, cols = ctx->prob.hessIndexCols, vals = ctx->prob.hess;
  } else if (h == 2 || h == 3) {
    count = ctx->tr.nnzHInternal;
    rows = ctx->tr.hessIndexRowsInternal, cols = ctx->tr.hessIndexColsInternal;
    vals = ctx->tr.hessInternal;
  }
  // All three arrays are tested because the copies below are made together; a partly filled set
  // would give the caller indices without values.
  if (count <= 0 || !rows || !cols || !vals) return 0;
  memcpy(indexVars1, rows, (size_t)count * sizeof(int));
  memcpy(indexVars2, cols, (size_t)count * sizeof(int));
  memcpy(hess, vals, (size_t)count * sizeof(double));
  return 0;
}

extern "C" VPR_API int VX_get_objgrad_values_all(const VPR_context_ptr ctx, double *const objGrad) {
  const char *fname = "VX_get_objgrad_values_all";
  if (badContext(ctx, fname)) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError || !ctx->isModelApi) return VPR_RC_CALL_NOT_ALLOWED;
  const int rc = nullOutputs(ctx, fname, {{objGrad, "objGrad"}});
  if (rc) return rc;
  const ProblemData &p = ctx->prob;
  // The dense form: objGrad[v] belongs to variable v and the caller's array needs n entries,
  // whatever the pattern is.
  if (p.objGrad && p.n > 0) memcpy(objGrad, p.objGrad, (size_t)p.n * sizeof(double));
  return 0;
}

extern "C" VPR_API int VX_get_objgrad_values(const VPR_context_ptr ctx, int *const indexVars,
                                             double *const objGrad) {
  const char *fname = "VX_get_objgrad_values";
  if (badContext(ctx, fname)) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError || !isModelContext(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  const int rc = nullOutputs(ctx, fname, {{indexVars, "indexVars"}, {objGrad, "objGrad"}});
  if (rc) return rc;
  const VXMOD *md = ctx->modelRecord;
  const ProblemData &p = ctx->prob;
  // Without flags there is no pattern to select by, and without a gradient no values; either way
  // the outputs stay untouched and the result is 0.
  if (!md->objGradVarFlags || !p.objGrad) return 0;
  int k = 0;
  for (int v = 0; v < p.n; v++) {
    // Entries are chosen by flag, not by value, so a flagged variable whose derivative is 0 is
    // still written. With flags 1, 0, 1 and a gradient of 4, 0, 9, indexVars becomes 0, 2 and
    // objGrad becomes 4, 9. Indices come out in ascending order, and k is not handed back to the
    // caller.
    if (!md->objGradVarFlags[v]) continue;
    indexVars[k] = v;
    objGrad[k] = p.objGrad[v];
    k++;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Constraint values and types, residual values.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_get_con_values(const VPR_context_ptr ctx, const int nC,
                                         const int *const indexCons, double *const c) {
  return indexedGetter(ctx, "VX_get_con_values", kConValues, nC, indexCons, c, &ProblemData::c);
}
extern "C" VPR_API int VX_get_con_value(const VPR_context_ptr ctx, const int indexCon, double *const c) {
  // The address of the by-value parameter serves as a list of length 1. If m is 0 and vx_api_check
  // lets the call through, the count check refuses it, since 1 exceeds 0, and the index is never
  // examined.
  return indexedGetter(ctx, "VX_get_con_value", kConValues, 1, &indexCon, c, &ProblemData::c);
}
extern "C" VPR_API int VX_get_con_values_all(const VPR_context_ptr ctx, double *const c) {
  return indexedAll(ctx, "VX_get_con_values_all", kConValues, c, &ProblemData::c);
}
extern "C" VPR_API int VX_get_con_types(const VPR_context_ptr ctx, const int nC,
                                        const int *const indexCons, int *const cTypes) {
  // kConTypes lets this work on an unusable context, though vx_api_check must still accept the
  // call.
  return indexedGetter(ctx, "VX_get_con_types", kConTypes, nC, indexCons, cTypes, &ProblemData::cTypes);
}
extern "C" VPR_API int VX_get_con_type(const VPR_context_ptr ctx, const int indexCon, int *const cType) {
  return indexedGetter(ctx, "VX_get_con_type", kConTypes, 1, &indexCon, cType, &ProblemData::cTypes);
}
extern "C" VPR_API int VX_get_con_types_all(const VPR_context_ptr ctx, int *const cTypes) {
  return indexedAll(ctx, "VX_get_con_types_all", kConTypes, cTypes, &ProblemData::cTypes);
}
extern "C" VPR_API int VX_get_rsd_values(const VPR_context_ptr ctx, const int nR,
                                         const int *const indexRsds, double *const r) {
  // kRsdValues switches the bound to lsqNumRes and the messages to residual wording; the path is
  // otherwise that of the constraint values.
  return indexedGetter(ctx, "VX_get_rsd_values", kRsdValues, nR, indexRsds, r, &ProblemData::rsd);
}
extern "C" VPR_API int VX_get_rsd_value(const VPR_context_ptr ctx, const int indexRsd, double *const r) {
  return indexedGetter(ctx, "VX_get_rsd_value", kRsdValues, 1, &indexRsd, r, &ProblemData::rsd);
}
extern "C" VPR_API int VX_get_rsd_values_all(const VPR_context_ptr ctx, double *const r) {
  return indexedAll(ctx, "VX_get_rsd_values_all", kRsdValues, r, &ProblemData::rsd);
}

// ---------------------------------------------------------------------------------------------
// Option functions: plain forwards.
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VX_load_tuner_file(VPR_context_ptr ctx, const char *const filename) {
  // From here on the result of the classic function is returned as it is. No context or NULL check
  // is made in these wrappers, so argument handling, messages and codes are those of the VPR_
  // function.
  return VPR_load_tuner_file(ctx, filename);
}
extern "C" VPR_API int VX_get_param_id(VPR_context_ptr ctx, const char *const name, int *const id) {
  return VPR_get_param_id(ctx, name, id);
}
extern "C" VPR_API int VX_get_param_value_doc(VPR_context_ptr ctx, const int id, const int value_id,
                                              char *const text, const size_t output_size) {
  // output_size is passed on unchanged, unlike the length in VX_get_release, which is raised by
  // one on the way.
  return VPR_get_param_value_doc(ctx, id, value_id, text, output_size);
}
extern "C" VPR_API int VX_get_num_param_values(VPR_context_ptr ctx, const int id, int *const count) {
  return VPR_get_num_param_values(ctx, id, count);
}
extern "C" VPR_API int VX_get_param_type(VPR_context_ptr ctx, const int id, int *const type) {
  return VPR_get_param_type(ctx, id, type);
}
extern "C" VPR_API int VX_get_param_doc(VPR_context_ptr ctx, const int id, char *const text,
                                        const size_t output_size) {
  return VPR_get_param_doc(ctx, id, text, output_size);
}
extern "C" VPR_API int VX_get_param_name(VPR_context_ptr ctx, const int id, char *const text,
                                         const size_t output_size) {
  return VPR_get_param_name(ctx, id, text, output_size);
}
extern "C" VPR_API int VX_get_double_param(VPR_context_ptr ctx, const int id, double *const value) {
  return VPR_get_double_param(ctx, id, value);
}
extern "C" VPR_API int VX_get_int_param(VPR_context_ptr ctx, const int id, int *const value) {
  return VPR_get_int_param(ctx, id, value);
}
extern "C" VPR_API int VX_get_double_param_by_name(VPR_context_ptr ctx, const char *const name,
                                                   double *const value) {
  return VPR_get_double_param_by_name(ctx, name, value);
}
extern "C" VPR_API int VX_get_int_param_by_name(VPR_context_ptr ctx, const char *const name,
                                                int *const value) {
  return VPR_get_int_param_by_name(ctx, name, value);
}
extern "C" VPR_API int VX_set_double_param(VPR_context_ptr ctx, const int id, const double value) {
  return VPR_set_double_param(ctx, id, value);
}
extern "C" VPR_API int VX_set_char_param(VPR_context_ptr ctx, const int id, const char *const value) {
  return VPR_set_char_param(ctx, id, value);
}
extern "C" VPR_API int VX_set_int_param(VPR_context_ptr ctx, const int id, const int value) {
  return VPR_set_int_param(ctx, id, value);
}
extern "C" VPR_API int VX_set_param_by_name(VPR_context_ptr ctx, const char *const name,
                                            const double value) {
  return VPR_set_param_by_name(ctx, name, value);
}
extern "C" VPR_API int VX_set_double_param_by_name(VPR_context_ptr ctx, const char *const name,
                                                   const double value) {
  return VPR_set_double_param_by_name(ctx, name, value);
}
extern "C" VPR_API int VX_set_char_param_by_name(VPR_context_ptr ctx, const char *const name,
                                                 const char *const value) {
  return VPR_set_char_param_by_name(ctx, name, value);
}
extern "C" VPR_API int VX_set_int_param_by_name(VPR_context_ptr ctx, const char *const name,
                                                const int value) {
  return VPR_set_int_param_by_name(ctx, name, value);
}
extern "C" VPR_API int VX_save_param_file(VPR_context_ptr ctx, const char *const filename) {
  return VPR_save_param_file(ctx, filename);
}
extern "C" VPR_API int VX_load_param_file(VPR_context_ptr ctx, const char *const filename) {
  return VPR_load_param_file(ctx, filename);
}
extern "C" VPR_API int VX_reset_params_to_defaults(VPR_context_ptr ctx) {
  return VPR_reset_params_to_defaults(ctx);
}
