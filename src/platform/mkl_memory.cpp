// The math kernel library's allocation routines; see mkl_memory.h.
#include "platform/mkl_memory.h"

#include "platform/kept_blocks.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

// Blocks from 16 kB to 2 MB are kept, at most 16 of them and 4 MB in all per thread. Smaller
// blocks are served well by the C library's own bins; larger ones come with work that dwarfs
// their page faults, and keeping them would hold memory a large solve may need elsewhere.
constexpr size_t kMinKept = size_t(16) << 10;
constexpr size_t kMaxKept = size_t(2) << 20;
constexpr size_t kMaxBytes = size_t(4) << 20;
constexpr int kSlots = 16;

// Per thread, so that no call takes a lock. Blocks are kept only while a solve scope is open on
// the thread, and the outermost scope gives them back when it closes, so a thread never ends
// holding any.
struct BlockCache {
  KeptBlocks<kSlots> kept;
  int solves;  // solves running on this thread (nested ones included)
};
thread_local BlockCache cache;

void releaseAll() {
  for (int i = 0; i < cache.kept.count; ++i) std::free(cache.kept.block[i]);
  cache.kept.count = 0;
  cache.kept.bytes = 0;
}

// The smallest kept block of at least `size` bytes that is not far larger than the request
// (a large block stays for a large request), taken out of the cache; nullptr when none fits.
void *takeKept(size_t size) {
  if (size < kMinKept || size > kMaxKept || cache.kept.count == 0) return nullptr;
  const size_t limit = size + (size > (size_t(64) << 10) ? size : size_t(64) << 10);
  uint64_t got = 0;
  return cache.kept.take(size, limit, &got);
}

bool keep(void *block) {
  if (cache.solves == 0) return false;
  const size_t size = malloc_usable_size(block);
  if (size < kMinKept || size > kMaxKept) return false;
  return cache.kept.keep(block, size, kMaxBytes);
}

using MallocFn = void *(*)(size_t);
using CallocFn = void *(*)(size_t, size_t);
using ReallocFn = void *(*)(void *, size_t);
using FreeFn = void (*)(void *);

}  // namespace

void *platformMklMalloc(size_t size) {
  if (void *block = takeKept(size)) return block;
  return std::malloc(size);
}

void *platformMklCalloc(size_t count, size_t size) {
  if (size != 0 && count > static_cast<size_t>(-1) / size) return nullptr;
  const size_t bytes = count * size;
  if (void *block = takeKept(bytes)) {
    std::memset(block, 0, bytes);
    return block;
  }
  return std::calloc(count, size);
}

// A block being resized is in use, never in the cache: the C library resizes it.
void *platformMklRealloc(void *block, size_t size) { return std::realloc(block, size); }

void platformMklFree(void *block) {
  if (block && !keep(block)) std::free(block);
}

size_t platformMklCachedBlocks(size_t *bytes) {
  if (bytes) *bytes = cache.kept.bytes;
  return static_cast<size_t>(cache.kept.count);
}

void platformMklReleaseCache() { releaseAll(); }

PlatformMklCacheScope::PlatformMklCacheScope() { ++cache.solves; }

PlatformMklCacheScope::~PlatformMklCacheScope() {
  if (--cache.solves == 0) releaseAll();
}

int platformMklInstallAllocator(void *mallocSlot, void *callocSlot, void *reallocSlot,
                                void *freeSlot) {
  if (!mallocSlot || !callocSlot || !reallocSlot || !freeSlot) return 0;
  MallocFn *m = static_cast<MallocFn *>(mallocSlot);
  CallocFn *c = static_cast<CallocFn *>(callocSlot);
  ReallocFn *r = static_cast<ReallocFn *>(reallocSlot);
  FreeFn *f = static_cast<FreeFn *>(freeSlot);
  if (*m == platformMklMalloc) return 1;  // already ours
  if (*m != &std::malloc || *c != &std::calloc || *r != &std::realloc || *f != &std::free)
    return 0;
  *m = platformMklMalloc;
  *c = platformMklCalloc;
  *r = platformMklRealloc;
  *f = platformMklFree;
  return 1;
}
