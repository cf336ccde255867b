// Machinery shared by the public model-building calls: the argument checks every call makes in
// the same order, the failure marking, the locked and guarded body, the index-list forms and the
// growth of the per-item arrays.
#pragma once

#include <malloc.h>

#include <cstring>

#include "context/runtime.h"
#include "context/scoped_slot.h"
#include "model/model.h"

// What a call needs before it may run (vx_api_check).
enum VxNeed : int {
  VX_NEED_MODEL = 0,
  VX_NEED_VARS = 1,
  VX_NEED_CONS = 2,
  VX_NEED_RSDS = 4,
};

// Refusal of a call that is out of order (0 when it may go on, 1 when refused).
int vx_api_check(VPR_context *ctx, int needVars, int needCons, int needRsds, const char *fname);
// Refusal of a structural call once the model has been converted (0 or 1).
int vx_restart_check(VPR_context *ctx, const char *fname);
// Makes a model-building context of a fresh context (0, or -1 without a model record).
int vx_init(VPR_context *ctx, VPR_puts *putsCallback, void *userParams);
// A model-building sub-context of the given kind, or NULL.
VPR_context *vx_new_puts_subproblem(VPR_puts *putsCallback, void *userParams, int kind);

// Marks the context unusable with code and returns the code.
int vx_fail(VPR_context *ctx, int code);

// Checks 1 to 5 of every setter and adder: the context, an unusable context, a running solve,
// the call order and, for structural calls, the restart check. 0 when the call may go on.
int vxPrecheck(VPR_context *ctx, const char *fname, int need, bool structural);

// Check of a count: 1 when it is 0 (nothing to do), 0 when positive, otherwise -526 after
// "ERROR: The number of <items> passed to <fname>() must be non-negative." (context unusable).
int vxCheckCount(VPR_context *ctx, const char *fname, int count, const char *items);

// A NULL argument: -517 after "ERROR: Parameter <name> passed to <fname>() is NULL."
// (context unusable); 0 when given.
int vxCheckNull(VPR_context *ctx, const char *fname, const void *arg, const char *name);

// Index outside 0..limit-1: prints "ERROR: <kind> index %d outside of range." and the limit line
// and fails with code.
int vxBadIndex(VPR_context *ctx, const char *kind, int index, int limit, int code);

// After an allocation failure inside a model-building call: the per-solve work is released
// (the caller holds the mutex); -503 stays in returnCode.
void vxAfterMemoryFailure(VPR_context *ctx);

// Runs body under the context mutex with the error exit armed; an allocation failure inside it
// returns -503 with the mutex released.
template <class F>
int vxLocked(VPR_context *ctx, F &&body) {
  VprLock lock(ctx);
  int rc = vpr_guard(ctx, body);
  if (rc == VPR_RC_MEMORY_EXHAUSTED) vxAfterMemoryFailure(ctx);
  return rc;
}

// An _all form: the checks of the plural form under the _all form's own name, then the plural
// form called with the index list 0..total-1, built outside the mutex.
template <class Total, class Plural>
int vxRunAll(VPR_context *ctx, const char *fname, int need, bool structural, Total total,
             Plural plural) {
  int rc = vxPrecheck(ctx, fname, need, structural);
  if (rc) return rc;
  const int count = total();
  if (count <= 0) return 0;
  rc = vpr_guard(ctx, [&] {
    ScopedSlot<int32_t> list(ctx, count);
    int32_t *idx = list.get();
    for (int i = 0; i < count; i++) idx[i] = i;
    return plural(count, idx);
  });
  if (rc == VPR_RC_MEMORY_EXHAUSTED) {
    VprLock lock(ctx);
    vxAfterMemoryFailure(ctx);
  }
  return rc;
}

// Next reserve for an array that must hold needed items: at least double the items it holds,
// so that appending one item at a time costs amortized O(1) per item.
inline int64_t vxNextCapacity(int64_t used, int64_t needed) {
  int64_t c = used < 8 ? 8 : 2 * used;
  return c < needed ? needed : c;
}

// Moves the first used entries of *slot into a fresh zero-filled block of capacity entries.
// The new block is taken before the old one is released, so an allocation failure leaves the
// slot and its contents as they were.
template <class T>
void vxMoveToFresh(VPR_context *ctx, T **slot, int64_t used, int64_t capacity) {
  T *fresh = nullptr;
  vpr_malloc_typed(ctx, &fresh, (uint64_t)capacity);
  if (used > 0) memcpy(fresh, *slot, (size_t)used * sizeof(T));
  vpr_free_typed(slot);
  *slot = fresh;
}

// Makes an existing array (its first used entries valid) hold at least needed entries. The
// block's real size decides, whoever allocated it, so arrays that other parts of the library
// size exactly are grown as safely as our own. An empty slot stays empty.
template <class T>
void vxEnsure(VPR_context *ctx, T **slot, int64_t used, int64_t needed) {
  if (!*slot || malloc_usable_size(*slot) / sizeof(T) >= (size_t)needed) return;
  vxMoveToFresh(ctx, slot, used, vxNextCapacity(used, needed));
}

// The same for an array that always exists once its items do: an empty slot is created.
template <class T>
void vxEnsureCreate(VPR_context *ctx, T **slot, int64_t used, int64_t needed) {
  if (!*slot) {
    if (needed > 0) vpr_malloc_typed(ctx, slot, (uint64_t)vxNextCapacity(0, needed));
    return;
  }
  vxEnsure(ctx, slot, used, needed);
}

// Entry loop of a plural setter: each index is checked against 0..limit-1 (failing with code and
// the range message naming kind) before apply(k, index) stores its value; apply returns 0, or a
// code that ends the call. Entries before a failure stay stored.
template <class Apply>
int vxEachIndex(VPR_context *ctx, int count, const int *idx, int limit, const char *kind, int code,
                Apply apply) {
  for (int k = 0; k < count; k++) {
    const int i = idx[k];
    if (i < 0 || i >= limit) return vxBadIndex(ctx, kind, i, limit, code);
    const int rc = apply(k, i);
    if (rc) return rc;
  }
  return 0;
}

// Creates *slot at count entries when it does not exist, each set to value (as the lazily
// created per-item arrays need).
template <class T>
void vxCreate(VPR_context *ctx, T **slot, int64_t count, T value) {
  if (*slot || count <= 0) return;
  vpr_malloc_typed(ctx, slot, (uint64_t)count);
  for (int64_t i = 0; i < count; i++) (*slot)[i] = value;
}

// Stores a copy of text in a name block of exactly len + 1 bytes; the old block is replaced
// only once the new one exists.
void vxStoreName(VPR_context *ctx, char **slot, const char *text, size_t len);

// The name blocks of one names call, each of the call's longest name + 1 bytes, all made before
// any is stored so that running out of memory stores none of them.
class VxStagedNames {
 public:
  VxStagedNames() = default;
  VxStagedNames(const VxStagedNames &) = delete;
  VxStagedNames &operator=(const VxStagedNames &) = delete;
  ~VxStagedNames();
  // A NULL entry has no text: -517 (context unusable) before anything is made; 0 otherwise.
  int build(VPR_context *ctx, const char *fname, const char *param, const char *const *names,
            int count);
  // Replaces the name in *slot by the block of position k.
  void storeInto(char **slot, int k);

 private:
  char **blocks_ = nullptr;
  int count_ = 0;
};

// Undefined value: NaN or infinite.
inline bool vxUndefined(double v) { return !(v - v == 0.0); }

// Checks 1 to 8 of a plural setter: the prechecks, the count (items names them in the message),
// the index array, then the value array when valueName is given. 0 to go on, 1 when the count is
// 0 (the call returns 0), or the negative code.
inline int vxFamilyChecks(VPR_context *ctx, const char *fname, int need, bool structural,
                          int count, const char *items, const void *idx, const char *idxName,
                          const void *values, const char *valueName) {
  int rc = vxPrecheck(ctx, fname, need, structural);
  if (rc) return rc;
  rc = vxCheckCount(ctx, fname, count, items);
  if (rc) return rc;
  rc = vxCheckNull(ctx, fname, idx, idxName);
  if (!rc && valueName) rc = vxCheckNull(ctx, fname, values, valueName);
  return rc;
}

// The result of vxFamilyChecks as a call's result (1 becomes 0).
inline int vxChecksResult(int rc) { return rc > 0 ? 0 : rc; }

constexpr double VX_NO_BOUND = 1.7976931348623157e308;

