// Option lookup by name: the id of a name, and the getters and the double setter by name.
#include "options/option_names.h"

#include "context/runtime.h"
#include "options/option_keywords.h"

// Names the id lookup knows besides the table's own: alternative and hidden names.
static const struct {
  const char *name;
  // Must not be 0: VPR_get_param_id reads 0 as "name not found".
  int id;
} kExtraIdNames[] = {
    {"alg", OPTID_algorithm},
    {"barrule", OPTID_bar_murule},
    {"feasible", OPTID_bar_feasible},
    {"lpsolver", OPTID_act_lpsolver},
    {"maxcgit", OPTID_cg_maxit},
    {"feasmodetol", OPTID_bar_feasmodetol},
    {"mu", OPTID_bar_initmu},
    {"pivot", OPTID_linsolver_pivottol},
    {"multistart", OPTID_ms_enable},
    {"maxcrossit", OPTID_bar_maxcrossit},
    {"presolve_debug", OPTID_presolve_dbg},
    {"presolve_dbg", OPTID_presolve_dbg},
    {"linsolver_inexact", OPTID_linsolver_inexact},
    {"linsolver_inexacttol", OPTID_linsolver_inexacttol},
};

// A NULL name is simply not found, here and in the by-name lookups below.
int paramIdOfName(const char *name) {
  if (!name) return 0;
  // The two tables are parallel: row r of sPARAM_NAMES belongs to row r of nPARAM_ROW_IDS, so they
  // must stay in the same order. They are searched first, so a name that is also in kExtraIdNames
  // gets its table id.
  for (int row = 0; row < VPR_NUM_PARAMS; row++)
    if (sameName(name, sPARAM_NAMES[row])) return nPARAM_ROW_IDS[row];
  for (const auto &e : kExtraIdNames)
    if (sameName(name, e.name)) return e.id;
  return 0;
}

double *vpr_double_param_ptr(VPR_context *ctx, const char *name) {
  // The list entry holds a pointer to a member, not an address, so one static list serves every
  // context. The result points into ctx->opt and is valid only as long as ctx is.
  const DblName *d = findDblName(name);
  return d ? &(ctx->opt.*(d->field)) : nullptr;
}

extern "C" VPR_API int VPR_get_param_id(VPR_context_ptr ctx, const char *const name,
                                        int *const param_id) {
  if (vpr_magic_check(ctx, 0, "VPR_get_param_id")) return VPR_RC_CONTEXT_INVALID;
  if (!param_id) return VPR_RC_NULL_ARGUMENT;
  int id = paramIdOfName(name);
  // *param_id is written only on success; on failure the caller's old value stays, unlike the
  // getters below, which zero theirs first.
  if (id) {
    *param_id = id;
    return 0;
  }
  if (warnIfRetired(ctx, name)) return VPR_RC_CONTEXT_INVALID;
  return VPR_RC_OPTION_INVALID;
}

extern "C" VPR_API int VPR_get_int_param_by_name(VPR_context_ptr ctx, const char *const name,
                                                 int *const value) {
  // Cleared before any check, so a caller that ignores the return code reads 0 even when ctx is
  // refused.
  if (value) *value = 0;
  if (vpr_magic_check(ctx, 0, "VPR_get_int_param_by_name")) return VPR_RC_CONTEXT_INVALID;
  if (!value) return VPR_RC_NULL_ARGUMENT;
  if (const IntName *n = findIntName(name)) {
    *value = ctx->opt.*(n->field);
    return 0;
  }
  if (warnIfRetired(ctx, name)) return VPR_RC_CONTEXT_INVALID;
  return VPR_RC_OPTION_INVALID;
}

extern "C" VPR_API int VPR_get_double_param_by_name(VPR_context_ptr ctx, const char *const name,
                                                    double *const value) {
  if (value) *value = 0.0;
  if (vpr_magic_check(ctx, 0, "VPR_get_double_param_by_name")) return VPR_RC_CONTEXT_INVALID;
  if (!value) return VPR_RC_NULL_ARGUMENT;
  double *field = vpr_double_param_ptr(ctx, name);
  if (!field) return VPR_RC_CONTEXT_INVALID;
  *value = *field;
  return 0;
}

extern "C" VPR_API int VPR_set_double_param_by_name(VPR_context_ptr ctx, const char *const name,
                                                    const double value) {
  // Must come first, since the next tests already read fields of ctx.
  if (vpr_magic_check(ctx, 0, "VPR_set_double_param_by_name")) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  if (ctx->isSolving) {
    vpr_printf(ctx, "WARNING: Cannot call VPR_set_double_param_by_name while solving.\n");
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  // Tested before VprLock below, so a thread that already holds this context's mutex is turned
  // away instead of locking it a second time.
  if (vpr_mutex_held_here(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  double *field = vpr_double_param_ptr(ctx, name);
  if (!field) return VPR_RC_CONTEXT_INVALID;
  // The lookup above only computes an address; the lock is needed for the write alone.
  VprLock lock(ctx);
  *field = value;
  return 0;
}
