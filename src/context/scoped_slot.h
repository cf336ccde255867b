// A pointer slot owned by a local scope: filled through the allocation helpers, freed when the
// scope ends, also when the error exit unwinds through it. release() hands the block over.
#pragma once

#include "context/runtime.h"

template <class T>
class ScopedSlot {
 public:
  ScopedSlot() = default;
  // A zero-filled block of count elements when count is positive; empty otherwise.
  ScopedSlot(VPR_context *ctx, long long count) {
    if (count > 0) vpr_malloc_typed(ctx, &p_, static_cast<uint64_t>(count));
  }
  ~ScopedSlot() { vpr_free_typed(&p_); }
  ScopedSlot(const ScopedSlot &) = delete;
  ScopedSlot &operator=(const ScopedSlot &) = delete;

  // Allocates count zero-filled elements (the slot must be empty).
  T *allocate(VPR_context *ctx, uint64_t count) {
    vpr_malloc_typed(ctx, &p_, count);
    return p_;
  }
  T *get() const { return p_; }
  T *release() {
    T *p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T *p_ = nullptr;
};

// Moves a staged block into a context slot, freeing what the slot held before.
template <class T>
void commitSlot(T **slot, ScopedSlot<T> &staged) {
  vpr_free_typed(slot);
  *slot = staged.release();
}
