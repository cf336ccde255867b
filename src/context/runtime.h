// Runtime services used by every subsystem: the error exit, allocation helpers, timers, the text
// sink and output files, random numbers, a small integer stack, float comparisons, the best-point
// store, the PARDISO error mapping and the one-time thread set-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>

#include "context/context.h"

typedef long long nnzint;     // nonzero counts and sparse positions
typedef long long hslint;     // integers of the factorization routines
typedef long long plnrint64;  // 64-bit integer of the Plenor LP back end

// ---------------------------------------------------------------------------------------------
// Error exit.
//
// A fatal condition stores its return code in the context, marks the solve finished and throws
// VprFatal. Every entry that arms the error exit catches it (vpr_guard below) and returns the
// code. It never crosses an extern "C" boundary, a user callback frame or an OpenMP region: code
// in worker threads records the failure and the solving thread raises it after the region.
// ---------------------------------------------------------------------------------------------
struct VprFatal {
  int code;
};

// Stores code in returnCode, sets solveState to finished and throws VprFatal{code}.
[[noreturn]] void vpr_error_exit(VPR_context *ctx, int code);

// Runs body (which returns int) with the error exit armed: a VprFatal becomes its code, an
// exhausted system allocator -503 and anything else -600. The mutex must be held through an
// RAII guard (VprLock) inside body so that it is released on every path.
template <class F>
int vpr_guard(VPR_context *ctx, F &&body) {
  if (ctx) ctx->errorExitDepth++;
  int rc;
  try {
    rc = body();
  } catch (const VprFatal &e) {
    rc = e.code;
  } catch (const std::bad_alloc &) {
    rc = VPR_RC_MEMORY_EXHAUSTED;
    if (ctx) ctx->ps.returnCode = rc;
  } catch (...) {
    rc = VPR_RC_INTERNAL_FAILURE;
    if (ctx) ctx->ps.returnCode = rc;
  }
  if (ctx) ctx->errorExitDepth--;
  return rc;
}

// True when the calling thread holds the context mutex: the call comes from a routine the
// library is running for that context (an evaluation or output routine), so taking the mutex
// again would wait forever. Entries refuse with -515 instead.
bool vpr_mutex_held_here(const VPR_context *ctx);

// Holds the context mutex for the lifetime of the guard and records the owning thread.
class VprLock {
 public:
  explicit VprLock(VPR_context *ctx);
  ~VprLock() { unlock(); }
  void unlock();
  VprLock(const VprLock &) = delete;
  VprLock &operator=(const VprLock &) = delete;

 private:
  VPR_context *ctx_;
};

// ---------------------------------------------------------------------------------------------
// Allocation helpers. Each takes the address of a pointer slot and an element count: an empty
// slot gets a zero-filled block, a filled slot is resized (count 0 leaves it alone). Exhaustion
// or a count whose byte size overflows prints "ERROR: Not enough memory." (outlev > 0) and
// leaves through the error exit with -503; callers never test for NULL.
// ---------------------------------------------------------------------------------------------
void vpr_malloc(VPR_context *ctx, void **slot, uint64_t bytes);
void vpr_malloc_char(VPR_context *ctx, char **slot, uint64_t count);
void vpr_malloc_int(VPR_context *ctx, int32_t **slot, uint64_t count);
void vpr_malloc_double(VPR_context *ctx, double **slot, uint64_t count);
void vpr_malloc_long(VPR_context *ctx, int64_t **slot, uint64_t count);
void vpr_malloc_nnzint(VPR_context *ctx, nnzint **slot, uint64_t count);
void vpr_malloc_hslint(VPR_context *ctx, hslint **slot, uint64_t count);
void vpr_malloc_plnrint64(VPR_context *ctx, plnrint64 **slot, uint64_t count);

// Typed slot allocation for records and other element types.
template <class T>
void vpr_malloc_typed(VPR_context *ctx, T **slot, uint64_t count) {
  if (count > UINT64_MAX / sizeof(T)) {
    vpr_malloc(ctx, reinterpret_cast<void **>(slot), UINT64_MAX);  // reports the overflow
  }
  vpr_malloc(ctx, reinterpret_cast<void **>(slot), count * sizeof(T));
}

void vpr_free(void **slot);
void vpr_free_char(char **slot);
void vpr_free_int(int32_t **slot);
void vpr_free_double(double **slot);
void vpr_free_long(int64_t **slot);
void vpr_free_nnzint(nnzint **slot);
void vpr_free_hslint(hslint **slot);
void vpr_free_plnrint64(plnrint64 **slot);
template <class T>
void vpr_free_typed(T **slot) {
  vpr_free(reinterpret_cast<void **>(slot));
}

// The factorizations' work space (integer and real work arrays of the sparse LDL^T solvers,
// at least 10^5 entries each whatever the matrix). Same contract as the helpers above, but a
// block of 256 kB or more is mapped from the system directly: its pages are zero until first
// written, so a small matrix that uses the first few kilobytes never pays for zeroing (and
// faulting in) the rest, as a zero-filled heap block would. Slots filled by these helpers are
// resized and freed only by these helpers.
void vpr_malloc_work_double(VPR_context *ctx, double **slot, uint64_t count);
void vpr_malloc_work_hslint(VPR_context *ctx, hslint **slot, uint64_t count);
void vpr_free_work_double(double **slot);
void vpr_free_work_hslint(hslint **slot);

// Brackets a run of solves on the calling thread (the solves of one thread of a parallel
// driver): while a scope is open there, the mapped work-space blocks the thread frees are kept
// (a few, of moderate size) and handed out again, cleared, to its next requests of about the
// same size, instead of going back to the system and being mapped afresh. When the outermost
// scope of the thread closes, the kept blocks go back to the system, so nothing stays held after
// the run. Blocks are kept per thread, so no request takes a lock.
class VprWorkCacheScope {
 public:
  VprWorkCacheScope();
  ~VprWorkCacheScope();
  VprWorkCacheScope(const VprWorkCacheScope &) = delete;
  VprWorkCacheScope &operator=(const VprWorkCacheScope &) = delete;
};
// Blocks kept by the calling thread and their mapped bytes (for tests).
size_t vpr_work_cache_blocks(uint64_t *bytes);

// Owned copy of a text into a slot (through the allocation helpers).
void vpr_strdup(VPR_context *ctx, char **slot, const char *text);

// Test hook: the k-th allocation of ctx from now on fails (k >= 1); 0 switches it off.
void vpr_test_fail_allocation(VPR_context *ctx, int64_t k);
// Test hook: the next k-th context record allocation fails (process-wide, tests only).
void vpr_test_fail_context_allocation(int k);

// Checked conversions between integer widths (report -600 through the error exit on overflow).
int32_t vpr_checked_int(VPR_context *ctx, int64_t v);

// ---------------------------------------------------------------------------------------------
// Timers: 47 wall-clock slots and 5 CPU slots per context (slot numbers are program-wide).
// ---------------------------------------------------------------------------------------------
constexpr int VPR_NUM_TIMERS = 47;
constexpr int VPR_NUM_CPU_TIMERS = 5;

struct TimeStamp {
  int64_t seconds;
  int32_t micro;
};

struct TimerRecord {
  TimeStamp cpuStart[VPR_NUM_TIMERS];
  TimeStamp wallStart[VPR_NUM_TIMERS];
  float cpuTotal[VPR_NUM_CPU_TIMERS];
  float wallTotal[VPR_NUM_TIMERS];
  double cpuStartMonotonic[VPR_NUM_CPU_TIMERS];  // monotonic-clock seconds when a CPU slot started
};

enum TimerSlot : int {
  TIMER_SOLVE = 0,
  TIMER_MULTISTART = 1,
  TIMER_EVAL_FC = 2,
  TIMER_EVAL_GA = 3,
  TIMER_EVAL_H = 4,
  TIMER_EVAL_ALL = 5,
  TIMER_MS_THREAD = 6,
  TIMER_BLAS = 8,
  TIMER_LINPACK = 9,
  TIMER_SETUP = 10,
  TIMER_BARRIER = 11,
  TIMER_TANGENTIAL = 12,
  TIMER_MULTIPLIERS = 13,
  TIMER_AUG_FORM = 14,
  TIMER_AUG_FACTOR = 15,
  TIMER_AUG_SOLVE = 16,
  TIMER_KKT_FORM = 17,
  TIMER_KKT_FACTOR = 18,
  TIMER_KKT_SOLVE = 19,
  TIMER_LP_STEPS = 20,
  TIMER_ACTIVESET = 21,
  TIMER_AS_LINESEARCH = 22,
  TIMER_MIP = 23,
  TIMER_MULTIALG = 33,
  TIMER_AV = 34,
  TIMER_ATV = 35,
  TIMER_HV = 36,
  TIMER_TUNER = 37,
  TIMER_LP_SOLVES = 38,
  TIMER_PRESOLVE = 39,
  TIMER_ATA = 40,
  TIMER_ATA_STRUCT = 41,
  TIMER_EQPREC_FORM = 42,
  TIMER_EQPREC_FACTOR = 43,
  TIMER_EQPREC_SOLVE = 44,
  TIMER_MODEL_SETUP = 45,
  TIMER_MODEL_STRUCT = 46,
};

enum CpuTimerSlot : int {
  CPU_TIMER_SOLVE = 0,
  CPU_TIMER_MULTISTART = 1,
  CPU_TIMER_MIP = 2,
  CPU_TIMER_MULTIALG = 3,
  CPU_TIMER_TUNER = 4,
};

void startTimer(TimerRecord *t, int slot);
float stopTimer(TimerRecord *t, int slot);
float getElapsedTime(TimerRecord *t, int slot);
void startTimerCPU(TimerRecord *t, int slot);
float getElapsedTimeCPU(TimerRecord *t, int slot);
// getElapsedTimeCPU(t, slot) >= limit. The process cannot have used more processor time since
// the slot started than the wall time since then on every processor of the machine; while that
// bound stays clearly below the limit the answer is no without asking the system, which sums the
// times of all the process's threads under a lock they share (a cost that grows with the threads
// of a parallel driver, each of which asks at every function evaluation and iteration).
bool cpuTimeReached(TimerRecord *t, int slot, double limit);

// Resident memory of the process in bytes (0 when the query fails), and in megabytes (1e6).
uint64_t MemoryUsageGetCurrentRSS();
double MemoryUsageGetCurrentRSS_Mb();

// ---------------------------------------------------------------------------------------------
// Text sink and output files.
// ---------------------------------------------------------------------------------------------
int vpr_printf(VPR_context *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));
// An output routine that discards every text. vpr_printf does not even format texts for a
// context that has it (the SQP QP sub-context prints a banner, the options and a line per
// inner iteration of every QP of the outer solve).
int vpr_discard_puts(const char *text, void *user);
void openPrintFile(VPR_context *ctx);
void closePrintFile(VPR_context *ctx);
FILE *openOutputFile(VPR_context *ctx, const char *name, int useOutappend, int append);
void validateOutDir(VPR_context *ctx);

// ---------------------------------------------------------------------------------------------
// Small services.
// ---------------------------------------------------------------------------------------------
double genRanNum(int32_t *state);

struct Stack {
  VPR_context *ctx;
  int32_t *items;
  int32_t capacity;
  int32_t top;
};
Stack *StackConstruct(VPR_context *ctx, int32_t capacity);
void StackDestruct(Stack *stack);
int StackPush(int32_t item, Stack *stack);
int32_t StackPop(Stack *stack);
int32_t StackGetSize(const Stack *stack);

int equalFloats(double a, double b, double tol);
int equalFloatsLarge(double a, double b, double tol);
double cubicInterpAlpha(double g0, double f0, double f2, double a2, double f1, double a1);
int32_t roundToInteger(double x);
int isNumberIntegral(int32_t *out, double tol, double x);

void storeBestSolution(VPR_context *ctx, const double *x, const double *lambda, const double *c,
                       const double *objGrad, const double *jac, double feasErr, double optErr,
                       double obj);
void restoreBestSolution(VPR_context *ctx, double *feasErr, double *optErr, double *obj,
                         double *x, double *lambda, double *c, double *objGrad, double *jac);

// Returns only for PARDISO codes that are not fatal; otherwise prints and takes the error exit.
void handlePardisoError(VPR_context *ctx, long long code);

// Thread set-up made once per problem definition (flag: threadingInitialized).
void initThreading(VPR_context *ctx, int32_t *flag);
// Largest thread count initThreading hands to the OpenMP runtime or the math library.
int maxUsableThreads();
