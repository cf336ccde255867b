// A small table of freed blocks kept for reuse by one thread: the per-thread caches of the
// math library's allocations and of the solver's mapped work space both pick from one, so a
// thread that runs one small solve after another reuses its blocks instead of returning them
// to the system and faulting fresh ones in.
#pragma once

#include <cstdint>

template <int Slots>
struct KeptBlocks {
  void *block[Slots];
  uint64_t size[Slots];
  int count;
  uint64_t bytes;

  // The smallest kept block of at least `need` and at most `limit` bytes, taken out of the
  // table; nullptr when none fits. *got receives its length.
  void *take(uint64_t need, uint64_t limit, uint64_t *got) {
    int best = -1;
    for (int i = 0; i < count; ++i)
      if (size[i] >= need && size[i] <= limit && (best < 0 || size[i] < size[best])) best = i;
    if (best < 0) return nullptr;
    void *b = block[best];
    *got = size[best];
    bytes -= size[best];
    --count;
    block[best] = block[count];
    size[best] = size[count];
    return b;
  }

  // Keeps a block of `length` bytes unless the table is full or would hold more than maxBytes.
  bool keep(void *b, uint64_t length, uint64_t maxBytes) {
    if (count == Slots || bytes + length > maxBytes) return false;
    block[count] = b;
    size[count] = length;
    ++count;
    bytes += length;
    return true;
  }
};
