// Runtime services: error exit, allocation helpers, timers, resident memory, random numbers,
// stack, float comparisons, interpolation, rounding, best point, PARDISO errors, threading.
#include "context/runtime.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/kept_blocks.h"
#include "platform/platform.h"

// ---------------------------------------------------------------------------------------------
// Error exit
// ---------------------------------------------------------------------------------------------
void vpr_error_exit(VPR_context *ctx, int code) {
  if (ctx) {
    ctx->ps.returnCode = code;
    ctx->ps.solveState = SOLVE_STATE_FINISHED;
  }
  throw VprFatal{code};
}

// ---------------------------------------------------------------------------------------------
// Allocation
// ---------------------------------------------------------------------------------------------
void vpr_test_fail_allocation(VPR_context *ctx, int64_t k) {
  if (ctx) ctx->testAllocCountdown = k > 0 ? k : 0;
}

// Reports exhaustion: the message and -503 through the error exit.
[[noreturn]] static void memoryExhausted(VPR_context *ctx) {
  if (ctx && ctx->opt.outlev > 0) vpr_printf(ctx, "ERROR: Not enough memory.\n");
  vpr_error_exit(ctx, VPR_RC_MEMORY_EXHAUSTED);
}

// Exhaustion of a slot's request: the old block is released first.
[[noreturn]] static void allocationFailed(VPR_context *ctx, void **slot) {
  if (*slot) {
    free(*slot);
    *slot = nullptr;
  }
  memoryExhausted(ctx);
}

void vpr_malloc(VPR_context *ctx, void **slot, uint64_t bytes) {
  if (*slot == nullptr) {
    if (bytes == 0) return;  // a zero-size request on an empty slot is never a failure
  } else if (bytes == 0) {
    return;  // a filled slot keeps its block
  }
  bool injected = false;
  if (ctx && ctx->testAllocCountdown > 0) injected = (--ctx->testAllocCountdown == 0);
  if (injected || bytes > (uint64_t)PTRDIFF_MAX) allocationFailed(ctx, slot);
  if (*slot == nullptr) {
    void *p = calloc(1, (size_t)bytes);
    if (!p) allocationFailed(ctx, slot);
    *slot = p;
  } else {
    void *p = realloc(*slot, (size_t)bytes);
    if (!p) allocationFailed(ctx, slot);
    *slot = p;
  }
}

// Byte size of count elements of the given width, or a size the allocator refuses on overflow.
static uint64_t byteSize(uint64_t count, uint64_t width) {
  if (count > UINT64_MAX / width) return UINT64_MAX;
  return count * width;
}

void vpr_malloc_char(VPR_context *ctx, char **slot, uint64_t count) {
  vpr_malloc(ctx, reinterpret_cast<void **>(slot), count);
}
void vpr_malloc_int(VPR_context *ctx, int32_t **slot, uint64_t count) {
  vpr_malloc(ctx, reinterpret_cast<void **>(slot), byteSize(count, sizeof(int32_t)));
}
void vpr_malloc_double(VPR_context *ctx, double **slot, uint64_t count) {
  vpr_malloc(ctx, reinterpret_cast<void **>(slot), byteSize(count, sizeof(double)));
}
void vpr_malloc_long(VPR_context *ctx, int64_t **slot, uint64_t count) {
  vpr_malloc(ctx, reinterpret_cast<void **>(slot), byteSize(count, sizeof(int64_t)));
}
void vpr_malloc_nnzint(VPR_context *ctx, nnzint **slot, uint64_t count) {
  vpr_malloc(ctx, reinterpret_cast<void **>(slot), byteSize(count, sizeof(nnzint)));
}
void vpr_malloc_hslint(VPR_context *ctx, hslint **slot, uint64_t count) {
  vpr_malloc(ctx, reinterpret_cast<void **>(slot), byteSize(count, sizeof(hslint)));
}
void vpr_malloc_plnrint64(VPR_context *ctx, plnrint64 **slot, uint64_t count) {
  vpr_malloc(ctx, reinterpret_cast<void **>(slot), byteSize(count, sizeof(plnrint64)));
}

void vpr_free(void **slot) {
  if (slot && *slot) {
    free(*slot);
    *slot = nullptr;
  }
}
void vpr_free_char(char **slot) { vpr_free(reinterpret_cast<void **>(slot)); }
void vpr_free_int(int32_t **slot) { vpr_free(reinterpret_cast<void **>(slot)); }
void vpr_free_double(double **slot) { vpr_free(reinterpret_cast<void **>(slot)); }
void vpr_free_long(int64_t **slot) { vpr_free(reinterpret_cast<void **>(slot)); }
void vpr_free_nnzint(nnzint **slot) { vpr_free(reinterpret_cast<void **>(slot)); }
void vpr_free_hslint(hslint **slot) { vpr_free(reinterpret_cast<void **>(slot)); }
void vpr_free_plnrint64(plnrint64 **slot) { vpr_free(reinterpret_cast<void **>(slot)); }

// Work-space blocks carry a header of their own (64 bytes, so the data keep the alignment a
// mapping gives): the mapped length, or 0 for a heap block. Under the address sanitizer every
// block comes from the heap, where overruns are caught.
namespace {
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kWorkMapMin = UINT64_MAX;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr uint64_t kWorkMapMin = UINT64_MAX;
#else
constexpr uint64_t kWorkMapMin = uint64_t(256) << 10;
#endif
#else
constexpr uint64_t kWorkMapMin = uint64_t(256) << 10;
#endif
constexpr uint64_t kWorkHeader = 64;
constexpr uint64_t kWorkMaxBytes = (uint64_t)PTRDIFF_MAX - kWorkHeader - 4096;

// The header's two words: the mapped length (0 for a heap block) and the data bytes.
uint64_t &workMapped(void *data) {
  return *reinterpret_cast<uint64_t *>(static_cast<char *>(data) - kWorkHeader);
}
uint64_t &workBytes(void *data) {
  return *reinterpret_cast<uint64_t *>(static_cast<char *>(data) - kWorkHeader + 8);
}

// Mapped blocks kept for reuse on the calling thread while a work-cache scope is open there
// (see VprWorkCacheScope). Unmapping a block is costly in a process whose other threads are
// running: the system must flush their address translations, and each later first write to a
// fresh mapping faults. A thread that runs one small solve after another (a parallel driver's
// worker) would pay that for every work array of every solve; a kept block is cleared instead.
// Blocks up to 4 MB, at most 8 of them and 16 MB in all per thread; larger blocks come with work
// that dwarfs the mapping, and clearing them would cost more than fresh zero pages.
constexpr uint64_t kKeptMaxBlock = uint64_t(4) << 20;
constexpr uint64_t kKeptMaxBytes = uint64_t(16) << 20;
constexpr int kKeptSlots = 8;

struct WorkBlockCache {
  KeptBlocks<kKeptSlots> kept;
  int scopes;  // work-cache scopes open on this thread
};
thread_local WorkBlockCache workCache;

// The smallest kept mapping of at least `total` bytes and at most twice that, taken out of the
// cache; nullptr when none fits. *mapped receives its length.
void *takeKeptBlock(uint64_t total, uint64_t *mapped) {
  return workCache.kept.take(total, 2 * total, mapped);
}

bool keepBlock(void *base, uint64_t mapped) {
  return workCache.scopes > 0 && mapped <= kKeptMaxBlock &&
         workCache.kept.keep(base, mapped, kKeptMaxBytes);
}

// The process's page map, opened by the calling thread while its cache is in use (and opened
// again in a forked child, whose page map is its own); -1 when it cannot be read.
thread_local int pagemapFd = -1;
thread_local pid_t pagemapPid = 0;

int openPagemap() {
  const pid_t pid = getpid();
  if (pagemapPid == pid) return pagemapFd;
  if (pagemapFd >= 0) close(pagemapFd);
  pagemapFd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  pagemapPid = pid;
  return pagemapFd;
}

void closePagemap() {
  if (pagemapFd >= 0) close(pagemapFd);
  pagemapFd = -1;
  pagemapPid = 0;
}

// Clears the data bytes of a kept mapping that may be non-zero: those on the pages that were
// ever written, which the page map shows as present or swapped out. A page of a private
// anonymous mapping that is neither has never been touched and reads as zero, and clearing
// only the touched pages keeps the others untouched, so a large block that solves of small
// matrices share costs only the few pages they use. Returns false when the page map cannot be
// read, or does not show the header page (always written) as there: the caller clears it all.
bool clearTouchedPages(char *base, uint64_t mapped) {
  static const uint64_t page = (uint64_t)sysconf(_SC_PAGESIZE);
  const int fd = openPagemap();
  if (fd < 0 || page == 0) return false;
  constexpr uint64_t kPresent = uint64_t(1) << 63, kSwapped = uint64_t(1) << 62;
  constexpr uint64_t kChunk = 512;
  uint64_t entry[kChunk];
  const uint64_t pages = (mapped + page - 1) / page;
  const uint64_t firstPage = (uint64_t)(uintptr_t)base / page;
  for (uint64_t p0 = 0; p0 < pages; p0 += kChunk) {
    const uint64_t k = pages - p0 < kChunk ? pages - p0 : kChunk;
    const ssize_t want = (ssize_t)(k * sizeof(uint64_t));
    if (pread(fd, entry, (size_t)want, (off_t)((firstPage + p0) * sizeof(uint64_t))) != want)
      return false;
    if (p0 == 0 && !(entry[0] & (kPresent | kSwapped))) return false;
    for (uint64_t i = 0; i < k;) {
      if (!(entry[i] & (kPresent | kSwapped))) {
        ++i;
        continue;
      }
      uint64_t j = i + 1;
      while (j < k && (entry[j] & (kPresent | kSwapped))) ++j;
      uint64_t from = (p0 + i) * page, to = (p0 + j) * page;
      if (from < kWorkHeader) from = kWorkHeader;
      if (to > mapped) to = mapped;
      if (from < to) memset(base + from, 0, (size_t)(to - from));
      i = j;
    }
  }
  return true;
}

void releaseKeptBlocks() {
  KeptBlocks<kKeptSlots> &k = workCache.kept;
  for (int i = 0; i < k.count; ++i) munmap(k.block[i], (size_t)k.size[i]);
  k.count = 0;
  k.bytes = 0;
  closePagemap();
}

// A zero-filled block of `bytes` data bytes, or nullptr.
void *workAlloc(uint64_t bytes) {
  if (bytes > kWorkMaxBytes) return nullptr;
  const uint64_t total = bytes + kWorkHeader;
  char *base;
  uint64_t mapped = 0;
  if (bytes >= kWorkMapMin) {
    if (void *kept = takeKeptBlock(total, &mapped)) {
      // Nobody wrote past the mapped length, so clearing up to it leaves the block as a fresh
      // mapping of that length would be (a later resize may grow into the rest).
      base = static_cast<char *>(kept);
      if (!clearTouchedPages(base, mapped))
        memset(base + kWorkHeader, 0, (size_t)(mapped - kWorkHeader));
      void *data = base + kWorkHeader;
      workMapped(data) = mapped;
      workBytes(data) = bytes;
      return data;
    }
    void *m = mmap(nullptr, (size_t)total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (m == MAP_FAILED) return nullptr;
    base = static_cast<char *>(m);
    mapped = total;
  } else {
    base = static_cast<char *>(calloc(1, (size_t)total));
    if (!base) return nullptr;
  }
  void *data = base + kWorkHeader;
  workMapped(data) = mapped;
  workBytes(data) = bytes;
  return data;
}

void workRelease(void *data) {
  char *base = static_cast<char *>(data) - kWorkHeader;
  const uint64_t mapped = workMapped(data);
  if (!mapped)
    free(base);
  else if (!keepBlock(base, mapped))
    munmap(base, (size_t)mapped);
}

void vpr_malloc_work(VPR_context *ctx, void **slot, uint64_t bytes) {
  if (bytes == 0) return;  // an empty request leaves the slot as it is
  bool injected = false;
  if (ctx && ctx->testAllocCountdown > 0) injected = (--ctx->testAllocCountdown == 0);
  if (!injected && *slot && workMapped(*slot) && bytes >= kWorkMapMin && bytes <= kWorkMaxBytes) {
    // Mapped to mapped: the system moves the pages; nothing is copied or touched.
    char *base = static_cast<char *>(*slot) - kWorkHeader;
    void *m = mremap(base, (size_t)workMapped(*slot), (size_t)(bytes + kWorkHeader),
                     MREMAP_MAYMOVE);
    if (m != MAP_FAILED) {
      void *data = static_cast<char *>(m) + kWorkHeader;
      workMapped(data) = bytes + kWorkHeader;
      workBytes(data) = bytes;
      *slot = data;
      return;
    }
  }
  void *p = injected ? nullptr : workAlloc(bytes);
  if (p && *slot) {
    // A resize keeps the old contents up to the smaller size; the rest is zero.
    const uint64_t old = workBytes(*slot);
    memcpy(p, *slot, (size_t)(old < bytes ? old : bytes));
  }
  if (*slot) {
    workRelease(*slot);
    *slot = nullptr;
  }
  if (!p) memoryExhausted(ctx);
  *slot = p;
}

void vpr_free_work(void **slot) {
  if (slot && *slot) {
    workRelease(*slot);
    *slot = nullptr;
  }
}
}  // namespace

void vpr_malloc_work_double(VPR_context *ctx, double **slot, uint64_t count) {
  vpr_malloc_work(ctx, reinterpret_cast<void **>(slot), byteSize(count, sizeof(double)));
}
void vpr_malloc_work_hslint(VPR_context *ctx, hslint **slot, uint64_t count) {
  vpr_malloc_work(ctx, reinterpret_cast<void **>(slot), byteSize(count, sizeof(hslint)));
}
void vpr_free_work_double(double **slot) { vpr_free_work(reinterpret_cast<void **>(slot)); }
void vpr_free_work_hslint(hslint **slot) { vpr_free_work(reinterpret_cast<void **>(slot)); }

VprWorkCacheScope::VprWorkCacheScope() { ++workCache.scopes; }

VprWorkCacheScope::~VprWorkCacheScope() {
  if (--workCache.scopes == 0) releaseKeptBlocks();
}

size_t vpr_work_cache_blocks(uint64_t *bytes) {
  if (bytes) *bytes = workCache.kept.bytes;
  return (size_t)workCache.kept.count;
}

void vpr_strdup(VPR_context *ctx, char **slot, const char *text) {
  vpr_free_char(slot);
  size_t len = strlen(text);
  vpr_malloc_char(ctx, slot, len + 1);
  memcpy(*slot, text, len + 1);
}

int32_t vpr_checked_int(VPR_context *ctx, int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) vpr_error_exit(ctx, VPR_RC_INTERNAL_FAILURE);
  return (int32_t)v;
}

// ---------------------------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------------------------
static TimeStamp wallNow() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return TimeStamp{(int64_t)tv.tv_sec, (int32_t)tv.tv_usec};
}

static TimeStamp cpuNow() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  TimeStamp t{(int64_t)ru.ru_utime.tv_sec + (int64_t)ru.ru_stime.tv_sec,
              (int32_t)(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec)};
  if (t.micro > 1000000) {
    t.seconds += 1;
    t.micro -= 1000000;
  }
  return t;
}

// Seconds from stamp to now with the borrow rule of the microsecond parts.
static float elapsed(const TimeStamp &now, const TimeStamp &stamp) {
  int64_t borrow = now.micro < stamp.micro ? 1 : 0;
  double s = (double)(now.seconds - stamp.seconds - borrow) +
             (double)(now.micro - stamp.micro + borrow * 1000000) * 1e-6;
  return (float)s;
}

void startTimer(TimerRecord *t, int slot) { t->wallStart[slot] = wallNow(); }

float getElapsedTime(TimerRecord *t, int slot) { return elapsed(wallNow(), t->wallStart[slot]); }

float stopTimer(TimerRecord *t, int slot) {
  t->wallTotal[slot] += getElapsedTime(t, slot);
  return t->wallTotal[slot];
}

static double monotonicNow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

void startTimerCPU(TimerRecord *t, int slot) {
  t->cpuStart[slot] = cpuNow();
  if (slot >= 0 && slot < VPR_NUM_CPU_TIMERS) t->cpuStartMonotonic[slot] = monotonicNow();
}

float getElapsedTimeCPU(TimerRecord *t, int slot) { return elapsed(cpuNow(), t->cpuStart[slot]); }

bool cpuTimeReached(TimerRecord *t, int slot, double limit) {
  static const double processors = (double)std::max(1L, sysconf(_SC_NPROCESSORS_CONF));
  if (slot >= 0 && slot < VPR_NUM_CPU_TIMERS) {
    // One second of margin covers the distance between the two start stamps and the rounding
    // of the single-precision elapsed time.
    const double wall = monotonicNow() - t->cpuStartMonotonic[slot];
    if (wall >= 0.0 && (wall + 1.0) * processors < limit) return false;
  }
  return (double)getElapsedTimeCPU(t, slot) >= limit;
}

uint64_t MemoryUsageGetCurrentRSS() {
  FILE *f = fopen("/proc/self/statm", "r");
  if (!f) return 0;
  long long pages = 0, rss = 0;
  int got = fscanf(f, "%lld %lld", &pages, &rss);
  fclose(f);
  if (got != 2 || rss < 0) return 0;
  return (uint64_t)rss * (uint64_t)sysconf(_SC_PAGESIZE);
}

double MemoryUsageGetCurrentRSS_Mb() { return (double)MemoryUsageGetCurrentRSS() / 1e6; }

// ---------------------------------------------------------------------------------------------
// Random numbers: state := (state * 31415821 + 1) mod 1e8 in 32-bit arithmetic.
// ---------------------------------------------------------------------------------------------
double genRanNum(int32_t *state) {
  int32_t s = *state;
  int32_t a = s / 10000, b = s % 10000;
  s = ((((a * 5821 + b * 3141) % 10000) * 10000 + b * 5821) % 100000000 + 1) % 100000000;
  *state = s;
  return s / 1e8;
}

// ---------------------------------------------------------------------------------------------
// Stack
// ---------------------------------------------------------------------------------------------
Stack *StackConstruct(VPR_context *ctx, int32_t capacity) {
  Stack *s = nullptr;
  vpr_malloc_typed(ctx, &s, 1);
  s->ctx = ctx;
  s->capacity = capacity;
  s->top = -1;
  try {
    if (capacity > 0) vpr_malloc_int(ctx, &s->items, (uint64_t)capacity);
  } catch (...) {  // the error exit leaves through here: the record must not leak
    free(s);
    throw;
  }
  return s;
}

void StackDestruct(Stack *stack) {
  if (!stack) return;
  vpr_free_int(&stack->items);
  free(stack);
}

int StackPush(int32_t item, Stack *stack) {
  if (!stack) return -2;
  if (stack->top >= stack->capacity - 1) return -1;
  stack->items[++stack->top] = item;
  return 0;
}

int32_t StackPop(Stack *stack) {
  if (!stack) return -2;
  if (stack->top < 0) return -1;
  return stack->items[stack->top--];
}

int32_t StackGetSize(const Stack *stack) { return stack->top + 1; }

// ---------------------------------------------------------------------------------------------
// Float comparisons, interpolation, rounding
// ---------------------------------------------------------------------------------------------
static double comparisonDivisor(double tol) {
  const double eps = 2.220446049250313e-16;  // 2^-52
  return tol > eps ? 1.0 / tol : 4503599627370496.0;  // 2^52
}

int equalFloats(double a, double b, double tol) {
  double d = comparisonDivisor(tol), diff = fabs(a - b);
  return (diff <= fabs(a) / d ? 1 : 0) + (fabs(b) / d >= diff ? 1 : 0);
}

int equalFloatsLarge(double a, double b, double tol) {
  double d = comparisonDivisor(tol), diff = fabs(a - b);
  return (diff <= fmax(1.0, fabs(a)) / d ? 1 : 0) + (fmax(1.0, fabs(b)) / d >= diff ? 1 : 0);
}

double cubicInterpAlpha(double g0, double f0, double f2, double a2, double f1, double a1) {
  double h = (a2 - a1) * a2 * a2 * a1 * a1;
  if (h == 0.0) return a2 / 2;
  double r2 = f2 - f0 - g0 * a2, r1 = f1 - f0 - g0 * a1, q = 1.0 / h;
  double A = (a1 * a1 * r2 - a2 * a2 * r1) * q;
  double B = (a2 * a2 * a2 * r1 - a1 * a1 * a1 * r2) * q;
  double D = B * B - 3.0 * A * g0;
  if (D < 0) return a2 / 2;
  // With no cubic term the model is quadratic: its minimizer is -g0 / (2 B).
  double t = (A != 0.0) ? (sqrt(D) - B) / (3.0 * A) : (B != 0.0 ? -g0 / (2.0 * B) : -1.0);
  if (t > 0 && 0.01 * a2 <= t && t <= 0.9 * a2) return t;
  return a2 / 2;
}

int32_t roundToInteger(double x) { return (int32_t)nearbyint(x); }

int isNumberIntegral(int32_t *out, double tol, double x) {
  double f = floor(x), c = ceil(x);
  if (x - f <= tol) {
    *out = (int32_t)f;
    return 1;
  }
  if (c - x <= tol) {
    *out = (int32_t)c;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Best point
// ---------------------------------------------------------------------------------------------
static void copyIf(double *dst, const double *src, long long count) {
  if (dst && src && count > 0) memcpy(dst, src, (size_t)count * sizeof(double));
}

void storeBestSolution(VPR_context *ctx, const double *x, const double *lambda, const double *c,
                       const double *objGrad, const double *jac, double feasErr, double optErr,
                       double obj) {
  const long long n = ctx->prob.n, m = ctx->prob.m;
  ctx->bestObj = obj;
  ctx->bestFeasError = feasErr;
  ctx->bestOptError = optErr;
  copyIf(ctx->bestX, x, n);
  copyIf(ctx->bestLambda, lambda, m + n);
  copyIf(ctx->bestC, c, m);
  copyIf(ctx->bestObjGrad, objGrad, n);
  copyIf(ctx->bestJac, jac, ctx->prob.nnzJ);
}

void restoreBestSolution(VPR_context *ctx, double *feasErr, double *optErr, double *obj,
                         double *x, double *lambda, double *c, double *objGrad, double *jac) {
  const long long n = ctx->prob.n, m = ctx->prob.m;
  if (obj) *obj = ctx->bestObj;
  copyIf(x, ctx->bestX, n);
  copyIf(lambda, ctx->bestLambda, m + n);
  copyIf(c, ctx->bestC, m);
  copyIf(objGrad, ctx->bestObjGrad, n);
  copyIf(jac, ctx->bestJac, ctx->prob.nnzJ);
  if (feasErr) *feasErr = ctx->bestFeasError;
  if (optErr) *optErr = ctx->bestOptError;
}

// ---------------------------------------------------------------------------------------------
// PARDISO errors
// ---------------------------------------------------------------------------------------------
void handlePardisoError(VPR_context *ctx, long long code) {
  if (code >= 0 || code == -4 || code == -7) return;
  int rc;
  if (code == -2 || code == -9) {
    vpr_printf(ctx, "ERROR: MKL PARDISO linear solver ran out of memory.\n");
    rc = VPR_RC_MEMORY_EXHAUSTED;
  } else if (code == -11) {
    vpr_printf(ctx, "ERROR: Fatal failure from MKL PARDISO routine.\n");
    rc = VPR_RC_LINEAR_SOLVER_FAILURE;
  } else {
    vpr_printf(ctx, "ERROR: Fatal failure from MKL PARDISO routine. (%lld)\n", code);
    rc = VPR_RC_LINEAR_SOLVER_FAILURE;
  }
  vpr_error_exit(ctx, rc);
}

// ---------------------------------------------------------------------------------------------
// Threading
// ---------------------------------------------------------------------------------------------
// Most threads a count option may hand to the OpenMP runtime or the math library: a few per
// processor (oversubscription is the caller's choice), never fewer than 64. Far larger counts
// make the runtime fail to create its threads, and it then ends the whole process.
int maxUsableThreads() {
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  const long perCpu = cpus > 0 ? 4 * cpus : 0;
  return (int)(perCpu > 64 ? (perCpu < 1L << 20 ? perCpu : 1L << 20) : 64);
}

// The thread count of an option, capped at maxUsableThreads with a warning.
static int cappedThreadCount(VPR_context *ctx, const char *name, int value) {
  // The cap is never below 64: smaller counts pass without asking the system for its processor
  // count (a file read on every solve).
  if (value <= 64) return value;
  const int most = maxUsableThreads();
  if (value <= most) return value;
  vpr_printf(ctx, "WARNING: %s=%d is more threads than this machine can run; using %d.\n", name,
             value, most);
  return most;
}

void initThreading(VPR_context *ctx, int32_t *flag) {
  if (*flag == 1) return;
  *flag = 1;
  platformOmpSetDynamic(0);
  int inUse;
  if (ctx->opt.par_numthreads < 0) {
    platformOmpSetNumThreads(1);
    inUse = 1;
  } else if (ctx->opt.par_numthreads > 0) {
    inUse = cappedThreadCount(ctx, "par_numthreads", ctx->opt.par_numthreads);
    platformOmpSetNumThreads(inUse);
  } else {
    inUse = platformOmpDefaultNumThreads();
  }
  if (inUse < 1) inUse = 1;
  platformMklSetDynamic(0);
  platformMklSetReproducibleAuto();
  if (ctx->opt.par_blasnumthreads > 0)
    platformMklSetBlasThreads(cappedThreadCount(ctx, "par_blasnumthreads", ctx->opt.par_blasnumthreads));
  if (ctx->opt.par_lsnumthreads > 0)
    platformMklSetPardisoThreads(cappedThreadCount(ctx, "par_lsnumthreads", ctx->opt.par_lsnumthreads));
  bool driverOn = ctx->opt.tuner == 1 || ctx->opt.algorithm == 5 || ctx->opt.ms_enable == 1;
  platformMklSetNumThreads((inUse >= 2 && driverOn) ? 1 : inUse);
  ctx->numThreads = inUse;
}

// ---------------------------------------------------------------------------------------------
// The context mutex and its owner
// ---------------------------------------------------------------------------------------------
static uint64_t thisThread() { return (uint64_t)pthread_self(); }

bool vpr_mutex_held_here(const VPR_context *ctx) {
  return __atomic_load_n(&ctx->mutexOwner, __ATOMIC_ACQUIRE) == thisThread();
}

VprLock::VprLock(VPR_context *ctx) : ctx_(ctx) {
  pthread_mutex_lock(&ctx->mutex);
  __atomic_store_n(&ctx->mutexOwner, thisThread(), __ATOMIC_RELEASE);
}

void VprLock::unlock() {
  if (!ctx_) return;
  __atomic_store_n(&ctx_->mutexOwner, (uint64_t)0, __ATOMIC_RELEASE);
  pthread_mutex_unlock(&ctx_->mutex);
  ctx_ = nullptr;
}
