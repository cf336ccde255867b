// The memory routines the math kernel library allocates through.
//
// The sparse solver allocates and frees its work space of a few hundred kilobytes in every
// analysis and release, even for a matrix of order 5. The C library hands blocks of that size
// back to the system when they are freed, so the next analysis takes fresh pages and faults on
// each of them: on small matrices that was three quarters of the time of an analysis, and the
// SQP method, which runs a whole inner solve (two analyses and their releases) per iteration,
// paid it again in every iteration. The library lets its user replace the four routines it
// allocates through; while a solve runs, ours keep a few freed blocks of that size per thread
// for the next request, and otherwise call the C library's own routines, so every block is an
// ordinary C-library block whichever routine allocated it.
#pragma once

#include <cstddef>

// Points the library's allocation routines at ours, given the address of each of its four
// routine pointers (malloc, calloc, realloc, free in that order). Leaves the library's routines
// alone when any is not the C library's own: an application that loaded the same library and
// chose its own allocator keeps it. Returns 1 when ours are in place, else 0.
int platformMklInstallAllocator(void *mallocSlot, void *callocSlot, void *reallocSlot,
                                void *freeSlot);

// The routines themselves (for tests).
void *platformMklMalloc(size_t size);
void *platformMklCalloc(size_t count, size_t size);
void *platformMklRealloc(void *block, size_t size);
void platformMklFree(void *block);

// Blocks kept by the calling thread and their bytes (for tests).
size_t platformMklCachedBlocks(size_t *bytes);
// Gives the calling thread's kept blocks back to the C library.
void platformMklReleaseCache();

// Brackets a solve on the calling thread. Blocks are kept only while a solve runs: when the
// outermost solve of the thread ends, they go back to the C library, so no memory stays held
// between solves (and a process forked after a solve does not start by copying them).
class PlatformMklCacheScope {
 public:
  PlatformMklCacheScope();
  ~PlatformMklCacheScope();
  PlatformMklCacheScope(const PlatformMklCacheScope &) = delete;
  PlatformMklCacheScope &operator=(const PlatformMklCacheScope &) = delete;
};
