// Declaration of complementarity pairs through the classic interface.
//
// Every pair of a call is checked (indices, a variable paired twice, a variable paired with
// itself) before anything is written, so a refused call leaves the pairs, the partner marks and
// the per-pair lists exactly as they were.
#include <vector>

#include "context/runtime.h"
#include "vorpex.h"

namespace {

// Index checks of one list entry; prints the two-line message and returns -510 when bad.
int checkIndex(VPR_context *ctx, const char *list, int k, int index, int n) {
  if (index < 0) {
    vpr_printf(ctx, "ERROR: A negative variable index was passed to VPR_addcompcons.\n");
    vpr_printf(ctx, "       %s[%d]=%d.\n", list, k, index);
    return VPR_RC_CONSTRAINT_INDEX_INVALID;
  }
  if (index >= n) {
    vpr_printf(ctx, "ERROR: Variable index passed to VPR_addcompcons is out of bounds.\n");
    vpr_printf(ctx, "       %s[%d]=%d (must be less than %d).\n", list, k, index, n);
    return VPR_RC_CONSTRAINT_INDEX_INVALID;
  }
  return 0;
}

int checkIndices(VPR_context *ctx, int count, const int *list1, const int *list2, int n) {
  for (int k = 0; k < count; k++) {
    // Negative indices of both lists first, then the upper limit.
    if (list1[k] < 0) return checkIndex(ctx, "indexList1", k, list1[k], n);
    if (list2[k] < 0) return checkIndex(ctx, "indexList2", k, list2[k], n);
    if (int rc = checkIndex(ctx, "indexList1", k, list1[k], n)) return rc;
    if (int rc = checkIndex(ctx, "indexList2", k, list2[k], n)) return rc;
  }
  return 0;
}

// A variable may belong to one pair only and never pairs with itself: checked against the
// existing partners and the earlier pairs of the same call.
int checkRepeats(VPR_context *ctx, int count, const int *list1, const int *list2) {
  const ProblemData &p = ctx->prob;
  std::vector<char> taken((size_t)p.n, 0);
  for (int j = 0; p.ccPartner && j < p.n; j++) taken[(size_t)j] = p.ccPartner[j] >= 0;
  for (int k = 0; k < count; k++) {
    const int a = list1[k], b = list2[k];
    int repeated = -1;
    if (taken[(size_t)a] || a == b)
      repeated = a;
    else if (taken[(size_t)b])
      repeated = b;
    if (repeated >= 0) {
      vpr_printf(ctx,
                 "ERROR: Vorpex only allows a variable to appear once in a complementarity "
                 "constraint.\n");
      vpr_printf(ctx, "Variable %d appears more than once.  Please reformulate.\n", repeated);
      return VPR_RC_CONSTRAINT_INDEX_INVALID;
    }
    taken[(size_t)a] = taken[(size_t)b] = 1;
  }
  return 0;
}

// Grows an optional per-pair list to the new pair count; the new entries are 0 (a feasibility
// tolerance of 0 means the tolerance of the solve; a pair scale factor has no effect).
void growPairList(VPR_context *ctx, double **list, int oldCount, int newCount) {
  if (!*list || newCount <= oldCount) return;
  vpr_malloc_double(ctx, list, (uint64_t)newCount);
  for (int k = oldCount; k < newCount; k++) (*list)[k] = 0.0;
}

int addPairs(VPR_context *ctx, int count, const int *list1, const int *list2) {
  ProblemData &p = ctx->prob;
  if (count > p.n || count < 0) return VPR_RC_CONSTRAINTS_INVALID;
  if (count > 0 && (!list1 || !list2)) {
    vpr_printf(ctx, "ERROR: VPR_addcompcons was passed a NULL index list.\n");
    return VPR_RC_NULL_ARGUMENT;
  }
  if (int rc = checkIndices(ctx, count, list1, list2, p.n)) return rc;
  if (int rc = checkRepeats(ctx, count, list1, list2)) return rc;
  const int total = p.numCompCons + count;
  if (!p.ccPartner) {
    vpr_malloc_int(ctx, &p.ccPartner, (uint64_t)p.n);
    for (int j = 0; j < p.n; j++) p.ccPartner[j] = -1;
  }
  vpr_malloc_int(ctx, &p.ccIndexList1, (uint64_t)total);
  vpr_malloc_int(ctx, &p.ccIndexList2, (uint64_t)total);
  growPairList(ctx, &p.ccFeasTols, p.numCompCons, total);
  growPairList(ctx, &p.ccScaleFactors, p.numCompCons, total);
  for (int k = 0; k < count; k++) {
    const int a = list1[k], b = list2[k];
    p.ccIndexList1[p.numCompCons + k] = a;
    p.ccIndexList2[p.numCompCons + k] = b;
    p.ccPartner[a] = b;
    p.ccPartner[b] = a;
  }
  p.numCompCons = total;
  ctx->problemChanged = 1;
  ctx->presolveDone = 0;
  return 0;
}

}  // namespace

extern "C" VPR_API int VPR_addcompcons(VPR_context_ptr ctx, const int count,
                                       const int *const indexList1, const int *const indexList2) {
  if (vpr_magic_check(ctx, 0, "VPR_addcompcons")) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  if (!ctx->problemDefined) {
    vpr_printf(ctx, "ERROR: Cannot call VPR_addcompcons before VPR_init_problem.\n");
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  if (ctx->isSolving) {
    vpr_printf(ctx, "ERROR: Cannot call VPR_addcompcons while solving.\n");
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  VprLock lock(ctx);
  // Running out of memory is reported as -503 without disturbing the state of the last solve.
  const int32_t savedState = ctx->ps.solveState, savedCode = ctx->ps.returnCode;
  const int rc = vpr_guard(ctx, [&] { return addPairs(ctx, count, indexList1, indexList2); });
  if (rc == VPR_RC_MEMORY_EXHAUSTED) {
    ctx->ps.solveState = savedState;
    ctx->ps.returnCode = savedCode;
  }
  return rc;
}

extern "C" VPR_API int VPR_set_compcons(VPR_context_ptr ctx, const int count,
                                        const int *const indexList1, const int *const indexList2) {
  if (vpr_magic_check(ctx, 0, "VPR_set_compcons")) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  if (ctx->prob.numCompCons > 0) {
    vpr_printf(ctx, "ERROR: Can only call VPR_set_compcons once to set all complementarities.\n");
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  return VPR_addcompcons(ctx, count, indexList1, indexList2);
}
