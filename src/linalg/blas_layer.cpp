// The BLAS layer: implementation choice at solve start, the run-time library and its routine
// table, the debug counting and timing, and the level-1 kernels.
#include <dlfcn.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "context/runtime.h"
#include "linalg/blas.h"
#include "linalg/blas_internal.h"

// ---------------------------------------------------------------------------------------------
// Debug counting and timing.
// ---------------------------------------------------------------------------------------------
void debugCountAdd(VPR_context *ctx, int counter) {
  // Relaxed order is enough because the counter is only a running total and no other data is
  // published through it. The index is used unchecked, so the caller must pass a valid counter.
  __atomic_fetch_add(&ctx->counters[counter], 1, __ATOMIC_RELAXED);
}

// Adds the seconds with a compare-and-exchange loop, because the slot is a float and is updated as
// a whole value. Without timers in the context the measurement is dropped.
void debugTimeAdd(VPR_context *ctx, int slot, double seconds) {
  if (!ctx->timers) return;
  float *total = &ctx->timers->wallTotal[slot];
  float expected;
  __atomic_load(total, &expected, __ATOMIC_RELAXED);
  float desired;
  // A failed exchange stores the slot's present value in expected, so each round adds the seconds
  // to the newest total and no other thread's addition is lost. The weak form may also fail
  // without a real conflict, which the loop absorbs.
  do {
    desired = expected + static_cast<float>(seconds);
  } while (!__atomic_compare_exchange(total, &expected, &desired, true, __ATOMIC_RELAXED,
                                      __ATOMIC_RELAXED));
}

// A null context prints nothing, since the message goes out through the context.
void blasBadParameter(VPR_context *ctx, const char *name, int info) {
  if (ctx) vpr_printf(ctx, "WARNING:  Bad parameter for %s: %d\n", name, info);
}

std::atomic<double> blasPlatformLeastScale{1.0};

// The value multiplies the least work in blasChoiceFor. With 0.0 the test becomes work < 0, which
// a call of one element fails too, so it goes to the platform library; 1.0 brings back the limit
// of 4096 elements for vectors. If the library cannot be loaded, the own loops still run.
void blasTestPlatformForAllSizes(bool on) {
  blasPlatformLeastScale.store(on ? 0.0 : 1.0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Run-time library.
// ---------------------------------------------------------------------------------------------
namespace {

// Pairs an exported name with the byte offset of its field, so that one loop can fill function
// pointers of different types.
struct RuntimeRoutine {
  const char *name;
  size_t offset;
};

// Looked up in this order, which is the order of the table's fields.
const RuntimeRoutine kRuntimeRoutines[] = {
    {"VPR_dasum", offsetof(BlasFunctionTable, dasum)},
    {"VPR_daxpy", offsetof(BlasFunctionTable, daxpy)},
    {"VPR_dcopy", offsetof(BlasFunctionTable, dcopy)},
    {"VPR_ddot", offsetof(BlasFunctionTable, ddot)},
    {"VPR_dnrm2", offsetof(BlasFunctionTable, dnrm2)},
    {"VPR_dscal", offsetof(BlasFunctionTable, dscal)},
    {"VPR_dswap", offsetof(BlasFunctionTable, dswap)},
    {"VPR_idamax", offsetof(BlasFunctionTable, idamax)},
    {"VPR_dgemv", offsetof(BlasFunctionTable, dgemv)},
    {"VPR_dtpsv", offsetof(BlasFunctionTable, dtpsv)},
    {"VPR_dtrmv", offsetof(BlasFunctionTable, dtrmv)},
    {"VPR_dger", offsetof(BlasFunctionTable, dger)},
    {"VPR_dspmv", offsetof(BlasFunctionTable, dspmv)},
    {"VPR_dsbmv", offsetof(BlasFunctionTable, dsbmv)},
    {"VPR_dgemm", offsetof(BlasFunctionTable, dgemm)},
    {"VPR_dtrmm", offsetof(BlasFunctionTable, dtrmm)},
    {"VPR_dtrsm", offsetof(BlasFunctionTable, dtrsm)},
    {"VPR_dsyrk", offsetof(BlasFunctionTable, dsyrk)},
};
static_assert(sizeof(kRuntimeRoutines) / sizeof(kRuntimeRoutines[0]) == 18,
              "the run-time library provides 18 routines");
// Together with the check above this ties the list to the table: one handle plus 18 routines make
// 19 fields. A routine added to only one of the two stops the build.
static_assert(sizeof(BlasFunctionTable) == 19 * sizeof(void *),
              "the routine table has 19 pointer-width fields");

// Callers print the reason first; this line continues that warning. The caller's option is
// overwritten, and blasChoice later reads the option to decide whether the table may be used.
void changeBlasOptionToOwn(VPR_context *ctx, int32_t *blasoption) {
  vpr_printf(ctx, "         Changing blasoption to %d.\n", BLASOPTION_OWN);
  *blasoption = BLASOPTION_OWN;
}

// Stores every routine address in its field; 0 at the first name the library lacks.
int bindRuntimeRoutines(VPR_context *ctx, BlasFunctionTable *table, const char *libName) {
  for (const RuntimeRoutine &r : kRuntimeRoutines) {
    void *address = dlsym(table->handle, r.name);
    if (!address) {
      if (ctx->opt.debug == 2)
        vpr_printf(ctx, "--- Debug: failed to find '%s' in '%s'\n", r.name, libName);
      // The fields bound before this name keep their addresses, so after a 0 the table is only
      // partly filled and must not be called through. The caller ensures this by setting
      // blasoption to 0.
      return 0;
    }
    // Copying the bytes puts the object pointer from dlsym into a function pointer field without a
    // cast between the two kinds of pointer.
    std::memcpy(reinterpret_cast<char *>(table) + r.offset, &address, sizeof(address));
  }
  return 1;
}

}  // namespace

// Clearing the handle makes a second call harmless. The routine fields keep their old addresses,
// so they may be called only while the handle is open.
void unloadDynLib(BlasFunctionTable *table) {
  if (table && table->handle) {
    dlclose(table->handle);
    table->handle = nullptr;
  }
}

int loadDynLib(VPR_context *ctx, const char *name, BlasFunctionTable *table) {
  // The handle is read here before anything is opened, so it must be NULL or a live handle on
  // entry.
  unloadDynLib(table);
  if (ctx->opt.debug == 2) vpr_printf(ctx, "--- Debug: dynamically loading library '%s'\n", name);
  // RTLD_NOW resolves the library's undefined functions during the open, so a missing dependency
  // shows up here as a failed load and not later inside a kernel.
  table->handle = dlopen(name, RTLD_NOW);
  if (table->handle) {
    if (ctx->opt.debug == 2) vpr_printf(ctx, "--- Debug: loaded '%s'\n", name);
    return 1;
  }
  if (ctx->opt.debug == 2) {
    // dlerror describes the latest failure of the loader and may return NULL, which must not reach
    // the %s.
    const char *err = dlerror();
    vpr_printf(ctx, "--- Debug: dlerror(): %s\n", err ? err : "");
  }
  return 0;
}

void endBlasLapack(VPR_context *ctx, BlasFunctionTable **table) {
  (void)ctx;
  if (!table || !*table) return;
  // The library is closed first because its handle is stored in the table that is freed next.
  unloadDynLib(*table);
  vpr_free_typed(table);
}

void initBlasLapack(VPR_context *ctx, int32_t *blasoption, const char *blasoptionlib,
                    int32_t *blasInitialized, BlasFunctionTable **blasTable) {
  // A later change of blasoption or blasoptionlib takes effect only after the caller has set the
  // flag to something other than 1.
  if (*blasInitialized == 1) return;
  *blasInitialized = 1;
  // The previous library is released before the new option is looked at, so a change from 2 to 0
  // or 1 also closes it.
  endBlasLapack(ctx, blasTable);
  // This case comes before the range check and rewrites the option to 0, so a value of 3 gives one
  // warning and not two. A value such as 7 is left to the range check.
  if (*blasoption == BLASOPTION_GPU) {
    vpr_printf(ctx, "WARNING: CUBLAS not available on this platform (blasoption=%d).\n",
               *blasoption);
    changeBlasOptionToOwn(ctx, blasoption);
  }
  if (*blasoption < BLASOPTION_OWN || *blasoption > BLASOPTION_DYNAMIC) {
    // Reachable only through the by-id setter after the problem definition.
    vpr_printf(ctx, "WARNING: Invalid value blasoption=%d.\n", *blasoption);
    changeBlasOptionToOwn(ctx, blasoption);
  }
  if (*blasoption != BLASOPTION_DYNAMIC) return;

  // From here on, a return after a warning leaves the table allocated. That does no harm to the
  // kernels, because the option is then 0 and blasChoice ignores the table; endBlasLapack frees
  // it.
  vpr_malloc_typed(ctx, blasTable, 1);
  BlasFunctionTable *table = *blasTable;
  if (!blasoptionlib || !blasoptionlib[0]) {
    vpr_printf(ctx, "WARNING: Option blasoption=%d but blasoptionlib not specified.\n",
               *blasoption);
    changeBlasOptionToOwn(ctx, blasoption);
    return;
  }
  // The name must fit the name buffer whole: a cut name could open another library.
  const size_t nameLength = strnlen(blasoptionlib, VPR_BLAS_LIBNAME_BUFFER);
  // The scan stops at 1000 characters, so a name of 999 fits with its terminator and one of 1000
  // or more is refused.
  if (nameLength >= static_cast<size_t>(VPR_BLAS_LIBNAME_BUFFER)) {
    vpr_printf(ctx, "WARNING: Name in blasoptionlib is too long (more than %d characters).\n",
               VPR_BLAS_LIBNAME_BUFFER - 1);
    changeBlasOptionToOwn(ctx, blasoption);
    return;
  }
  char libName[VPR_BLAS_LIBNAME_BUFFER];
  std::memcpy(libName, blasoptionlib, nameLength + 1);
  if (!loadDynLib(ctx, libName, table)) {
    vpr_printf(ctx, "WARNING: Failed to load BLAS library '%s'.\n", libName);
    changeBlasOptionToOwn(ctx, blasoption);
    return;
  }
  // The library must offer the complete set, including idamax. If a name is missing, the library
  // stays open but unused until endBlasLapack or the next set-up closes it.
  if (!bindRuntimeRoutines(ctx, table, libName)) {
    vpr_printf(ctx, "WARNING: Failed to load all BLAS functions in library '%s'.\n", libName);
    changeBlasOptionToOwn(ctx, blasoption);
  }
}

// ---------------------------------------------------------------------------------------------
// Level-1 own loops.
// ---------------------------------------------------------------------------------------------
namespace {

// The own loops are kept out of line so that the dispatching kernels stay small.
__attribute__((noinline)) void ownDcopy(int n, const double *x, int incx, double *y, int incy) {
  if (incx == 1 && incy == 1) return unitCopy(n, x, y);
  // With n = 4 and incx = -2 the start is (1 - 4) * -2 = 6 and the walk visits 6, 4, 2, 0. The
  // positions are 64-bit, since count times stride can exceed an int.
  long long ix = blasStart(n, incx), iy = blasStart(n, incy);
  for (int i = 0; i < n; i++, ix += incx, iy += incy) y[iy] = x[ix];
}

__attribute__((noinline)) void ownDaxpy(int n, const double *x, int incx, double *y, int incy,
                                        double alpha) {
  if (incx == 1 && incy == 1) return unitAxpy(n, alpha, x, y);
  long long ix = blasStart(n, incx), iy = blasStart(n, incy);
  // A factor of one saves the multiplication. A factor of zero has already returned in cdaxpy.
  if (alpha == 1.0) {
    for (int i = 0; i < n; i++, ix += incx, iy += incy) y[iy] += x[ix];
  } else {
    for (int i = 0; i < n; i++, ix += incx, iy += incy) y[iy] += alpha * x[ix];
  }
}

__attribute__((noinline)) void ownDscal(nnzint n, double *x, int incx, double alpha) {
  if (incx == 1) return unitScal(n, alpha, x);
  // Relies on the positive stride that cdscal_nnzint checks. For n = 3 and incx = 2 the end is 6
  // and positions 0, 2 and 4 are scaled. There is no shortcut for alpha 0, so a NaN in this loop
  // stays a NaN.
  const nnzint end = n * incx;
  for (nnzint i = 0; i < end; i += incx) x[i] = alpha * x[i];
}

__attribute__((noinline)) double ownDdot(int n, const double *x, int incx, const double *y,
                                         int incy) {
  double t = 0.0;
  if (incx == 1 && incy == 1) {
    // The remainder goes first so that the rest divides into groups of five: n = 12 takes elements
    // 0 and 1 singly, then groups starting at 2 and 7. Each group is added to t from left to
    // right, in index order; grouping the terms differently could change the last bits of the
    // result.
    const int m = n % 5;
    for (int i = 0; i < m; i++) t += x[i] * y[i];
    for (int i = m; i < n; i += 5)
      t = t + x[i] * y[i] + x[i + 1] * y[i + 1] + x[i + 2] * y[i + 2] + x[i + 3] * y[i + 3] +
          x[i + 4] * y[i + 4];
    return t;
  }
  long long ix = blasStart(n, incx), iy = blasStart(n, incy);
  for (int i = 0; i < n; i++, ix += incx, iy += incy) t += x[ix] * y[iy];
  return t;
}

// Keeps the invariant that scale * sqrt(ssq) is the norm of the elements taken so far, with scale
// the largest absolute value. Only ratios of at most 1 are squared, so large elements do not
// overflow and tiny ones do not vanish.
__attribute__((noinline)) double ownDnrm2(int n, const double *x, int incx) {
  if (n == 1) return std::fabs(x[0]);
  double scale = 0.0, ssq = 1.0;
  const long long end = static_cast<long long>(n) * incx;
  for (long long ix = 0; ix < end; ix += incx) {
    // Skipping zeros also avoids 0 / 0 while scale is still 0. A vector of zeros leaves scale at 0
    // and the result is 0.
    if (x[ix] == 0.0) continue;  // a NaN is not equal to 0 and is taken
    const double a = std::fabs(x[ix]);
    // A new largest value rescales the old sum. For (3, 4) the first step gives scale 3 and ssq 1;
    // then r = 0.75, ssq = 1.5625 and scale = 4, and the result is 4 * 1.25 = 5.
    if (a > scale) {
      const double r = scale / a;
      ssq = 1.0 + ssq * r * r;
      scale = a;
    } else {
      const double r = a / scale;
      ssq += r * r;
    }
  }
  // A NaN element carries through into ssq, and the caller then gets a huge finite number in place
  // of a NaN.
  if (std::isnan(ssq) || std::isinf(ssq)) return 1e100;
  return scale * std::sqrt(ssq);
}

__attribute__((noinline)) void ownDswap(int n, double *x, int incx, double *y, int incy) {
  if (incx == 1 && incy == 1) return unitSwap(n, x, y);
  long long ix = blasStart(n, incx), iy = blasStart(n, incy);
  for (int i = 0; i < n; i++, ix += incx, iy += incy) std::swap(x[ix], y[iy]);
}

__attribute__((noinline)) double ownDasum(int n, const double *x, int incx) {
  double t = 0.0;
  if (incx == 1) {
    // Same scheme as in ownDdot with groups of six: n = 8 takes two elements singly and then one
    // group.
    const int m = n % 6;
    for (int i = 0; i < m; i++) t += std::fabs(x[i]);
    for (int i = m; i < n; i += 6)
      t = t + std::fabs(x[i]) + std::fabs(x[i + 1]) + std::fabs(x[i + 2]) + std::fabs(x[i + 3]) +
          std::fabs(x[i + 4]) + std::fabs(x[i + 5]);
    return t;
  }
  const long long end = static_cast<long long>(n) * incx;
  for (long long ix = 0; ix < end; ix += incx) t += std::fabs(x[ix]);
  return t;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Level-1 kernels.
// ---------------------------------------------------------------------------------------------
// Each kernel: quick return, then its implementation by blasChoice (xxxChosen), counted and
// timed through blasTimed when debug is 1.
namespace {

// Inlined into cdcopy for the common path, while blasTimed receives the same function as a
// pointer, so both paths share one choice of implementation.
[[gnu::always_inline]] inline void dcopyChosen(VPR_context *ctx, int n, const double *x, int incx,
                                               double *y, int incy) {
  switch (blasChoiceFor(ctx, static_cast<double>(n), kPlatformLeastVector)) {
    case BLASOPTION_PLATFORM: return platformDcopy(n, x, incx, y, incy);
    // The table needs no test here, because blasChoice returns this case only when the context has
    // one.
    case BLASOPTION_DYNAMIC: return ctx->blasTable->dcopy(n, x, incx, y, incy);
    default: return ownDcopy(n, x, incx, y, incy);
  }
}

[[gnu::always_inline]] inline void daxpyChosen(VPR_context *ctx, int n, const double *x, int incx,
                                               double *y, int incy, double alpha) {
  // The size rule looks at n alone and not at the strides. Note that alpha comes last in our own
  // signature but second in the two library calls.
  switch (blasChoiceFor(ctx, static_cast<double>(n), kPlatformLeastVector)) {
    case BLASOPTION_PLATFORM: return platformDaxpy(n, alpha, x, incx, y, incy);
    case BLASOPTION_DYNAMIC: return ctx->blasTable->daxpy(n, alpha, x, incx, y, incy);
    default: return ownDaxpy(n, x, incx, y, incy, alpha);
  }
}

[[gnu::always_inline]] inline void dscalChosen(VPR_context *ctx, nnzint n, double *x, int incx,
                                               double alpha) {
  // Here n can be beyond the range of an int, so the cases below differ in how they pass the count
  // on.
  switch (blasChoiceFor(ctx, static_cast<double>(n), kPlatformLeastVector)) {
    case BLASOPTION_PLATFORM: return platformDscal(n, alpha, x, incx);
    case BLASOPTION_DYNAMIC:
      // The run-time library takes a 32-bit count: a larger one is never cut, it runs our loops.
      if (n <= INT_MAX) return ctx->blasTable->dscal(static_cast<int>(n), alpha, x, incx);
      return ownDscal(n, x, incx, alpha);
    default: return ownDscal(n, x, incx, alpha);
  }
}

[[gnu::always_inline]] inline double ddotChosen(VPR_context *ctx, int n, const double *x, int incx,
                                                const double *y, int incy) {
  switch (blasChoiceFor(ctx, static_cast<double>(n), kPlatformLeastVector)) {
    case BLASOPTION_PLATFORM: return platformDdot(n, x, incx, y, incy);
    case BLASOPTION_DYNAMIC: return ctx->blasTable->ddot(n, x, incx, y, incy);
    default: return ownDdot(n, x, incx, y, incy);
  }
}

[[gnu::always_inline]] inline double dnrm2Chosen(VPR_context *ctx, int n, const double *x,
                                                 int incx) {
  // The result of either library is returned unchanged; the replacement by 1e100 belongs to
  // ownDnrm2.
  switch (blasChoiceFor(ctx, static_cast<double>(n), kPlatformLeastVector)) {
    case BLASOPTION_PLATFORM: return platformDnrm2(n, x, incx);
    case BLASOPTION_DYNAMIC: return ctx->blasTable->dnrm2(n, x, incx);
    default: return ownDnrm2(n, x, incx);
  }
}

[[gnu::always_inline]] inline void dswapChosen(VPR_context *ctx, int n, double *x, int incx,
                                               double *y, int incy) {
  switch (blasChoiceFor(ctx, static_cast<double>(n), kPlatformLeastVector)) {
    case BLASOPTION_PLATFORM: return platformDswap(n, x, incx, y, incy);
    case BLASOPTION_DYNAMIC: return ctx->blasTable->dswap(n, x, incx, y, incy);
    default: return ownDswap(n, x, incx, y, incy);
  }
}

[[gnu::always_inline]] inline double dasumChosen(VPR_context *ctx, int n, const double *x,
                                                 int incx) {
  switch (blasChoiceFor(ctx, static_cast<double>(n), kPlatformLeastVector)) {
    case BLASOPTION_PLATFORM: return platformDasum(n, x, incx);
    case BLASOPTION_DYNAMIC: return ctx->blasTable->dasum(n, x, incx);
    default: return ownDasum(n, x, incx);
  }
}

}  // namespace

void cdcopy(VPR_context *ctx, int n, const double *x, int incx, double *y, int incy) {
  // Only the count is tested, because negative strides are valid for kernels with two vectors. The
  // return comes before the debug branch, so empty calls are not counted.
  if (n <= 0) return;
  if (__builtin_expect(blasDebugOn(ctx), 0))
    return blasTimed(dcopyChosen, ctx, n, x, incx, y, incy);
  dcopyChosen(ctx, n, x, incx, y, incy);
}

void cdaxpy(VPR_context *ctx, int n, const double *x, int incx, double *y, int incy, double alpha) {
  // With alpha 0 the vector x is not read, so y stays as it is even if x holds a NaN or an
  // infinity.
  if (n <= 0 || alpha == 0.0) return;
  if (__builtin_expect(blasDebugOn(ctx), 0))
    return blasTimed(daxpyChosen, ctx, n, x, incx, y, incy, alpha);
  daxpyChosen(ctx, n, x, incx, y, incy, alpha);
}

void cdscal_nnzint(VPR_context *ctx, nnzint n, double *x, int incx, double alpha) {
  // Kernels on a single vector treat a stride of zero or less as nothing to do, and their own
  // loops depend on this: they start at position 0 and step upwards.
  if (n <= 0 || incx <= 0) return;
  if (__builtin_expect(blasDebugOn(ctx), 0)) return blasTimed(dscalChosen, ctx, n, x, incx, alpha);
  dscalChosen(ctx, n, x, incx, alpha);
}

void cdscal(VPR_context *ctx, int n, double *x, int incx, double alpha) {
  // Debug counting happens in the forwarded call, so one cdscal is counted once.
  cdscal_nnzint(ctx, static_cast<nnzint>(n), x, incx, alpha);
}

double cddot(VPR_context *ctx, int n, const double *x, int incx, const double *y, int incy) {
  if (n <= 0) return 0.0;
  if (__builtin_expect(blasDebugOn(ctx), 0)) return blasTimed(ddotChosen, ctx, n, x, incx, y, incy);
  return ddotChosen(ctx, n, x, incx, y, incy);
}

double cdnrm2(VPR_context *ctx, int n, const double *x, int incx) {
  // An empty vector has norm 0, and so does one with a stride below 1, whatever it contains.
  if (n <= 0 || incx <= 0) return 0.0;
  if (__builtin_expect(blasDebugOn(ctx), 0)) return blasTimed(dnrm2Chosen, ctx, n, x, incx);
  return dnrm2Chosen(ctx, n, x, incx);
}

void cdswap(VPR_context *ctx, int n, double *x, int incx, double *y, int incy) {
  if (n <= 0) return;
  if (__builtin_expect(blasDebugOn(ctx), 0))
    return blasTimed(dswapChosen, ctx, n, x, incx, y, incy);
  dswapChosen(ctx, n, x, incx, y, incy);
}

double cdasum(VPR_context *ctx, int n, const double *x, int incx) {
  if (n <= 0 || incx <= 0) return 0.0;
  if (__builtin_expect(blasDebugOn(ctx), 0)) return blasTimed(dasumChosen, ctx, n, x, incx);
  return dasumChosen(ctx, n, x, incx);
}

int cidamax(VPR_context *ctx, int n, const double *x, int incx) {
  if (n <= 1 || incx <= 0) return 0;
  // This kernel runs its own loop whatever blasoption says, so it has no chosen variant to hand to
  // blasTimed and opens the scope itself. The scope does nothing unless debug is 1.
  BlasCallScope scope(ctx);
  int best = 0;
  // If the first element is a NaN, each later comparison is false and the result is 0.
  double bestAbs = std::fabs(x[0]);
  long long ix = incx;
  for (int i = 1; i < n; i++, ix += incx) {
    const double a = std::fabs(x[ix]);
    // For (1, -3, 3) the result is 1, since the later 3 is not strictly larger. The position
    // counts logical elements and not array slots, so a caller with a stride must multiply it by
    // incx.
    if (a > bestAbs) {  // ties keep the earliest; a NaN never replaces
      best = i;
      bestAbs = a;
    }
  }
  return best;
}
