// Storage of complementarity pairs for the model-building interface: the pair lists and the
// partner of every variable.
#include "model/vx_api.h"

namespace {

int checkIndex(VPR_context *ctx, const char *list, int k, int v, int n) {
  if (v < 0) {
    vpr_printf(ctx, "ERROR: A negative variable index was passed to VPR_addcompcons.\n");
    vpr_printf(ctx, "       %s[%d]=%d.\n", list, k, v);
    return VPR_RC_CONSTRAINT_INDEX_INVALID;
  }
  if (v >= n) {
    vpr_printf(ctx, "ERROR: Variable index passed to VPR_addcompcons is out of bounds.\n");
    vpr_printf(ctx, "       %s[%d]=%d (must be less than %d).\n", list, k, v, n);
    return VPR_RC_CONSTRAINT_INDEX_INVALID;
  }
  return 0;
}

// Works in three stages: range checks on all indices, then the partner map in scratch memory, then
// the lists. The count > n test is only a coarse cap; repeats are caught by the map.
int storePairs(VPR_context *ctx, int count, const int *l1, const int *l2) {
  ProblemData &p = ctx->prob;
  const int n = p.n;
  if (count < 0 || count > n) return VPR_RC_CONSTRAINTS_INVALID;
  for (int k = 0; k < count; k++) {
    int rc = checkIndex(ctx, "indexList1", k, l1[k], n);
    if (!rc) rc = checkIndex(ctx, "indexList2", k, l2[k], n);
    if (rc) return rc;
  }
  // The partners are worked out in a scratch array first, so that a refused call leaves no
  // partner marks behind.
  ScopedSlot<int32_t> partner(ctx, n);
  int32_t *mark = partner.get();
  // Pairs stored earlier are loaded too, so a variable paired by a previous call is refused like a
  // repeat within this one. -1 means unpaired.
  for (int j = 0; j < n; j++) mark[j] = (p.numCompCons > 0 && p.ccPartner) ? p.ccPartner[j] : -1;
  for (int k = 0; k < count; k++) {
    const int a = l1[k], b = l2[k];
    // With pairs (0,1) and (1,2), the first sets mark[0]=1 and mark[1]=0, so the second stops at
    // variable 1. a == b needs its own test because both marks can still be -1.
    if (a == b || mark[a] != -1 || mark[b] != -1) {
      vpr_printf(ctx,
                 "ERROR: Vorpex only allows a variable to appear once in a complementarity "
                 "constraint.\n");
      vpr_printf(ctx, "Variable %d appears more than once.  Please reformulate.\n",
                 (a == b || mark[a] != -1) ? a : b);
      return VPR_RC_CONSTRAINT_INDEX_INVALID;
    }
    mark[a] = b;
    mark[b] = a;
  }
  const int64_t old = p.numCompCons, total = old + count;
  vxEnsureCreate(ctx, &p.ccIndexList1, old, total);
  vxEnsureCreate(ctx, &p.ccIndexList2, old, total);
  for (int k = 0; k < count; k++) {
    p.ccIndexList1[old + k] = l1[k];
    p.ccIndexList2[old + k] = l2[k];
  }
  commitSlot(&p.ccPartner, partner);
  // Raised only after the lists are filled and the partners committed, so it never counts a
  // half-written pair.
  p.numCompCons = (int32_t)total;
  return 0;
}

}  // namespace

int vx_addcompcons(VPR_context *ctx, int count, const int *indexList1, const int *indexList2) {
  return vxLocked(ctx, [&] { return storePairs(ctx, count, indexList1, indexList2); });
}
