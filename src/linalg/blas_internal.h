// Internal helpers shared by the kernels of the BLAS layer: the per-call choice of implementation,
// the debug counting and timing scope, and the conversions of the option codes.
#pragma once

#include <atomic>
#include <chrono>

#include "context/context.h"
#include "context/runtime.h"
#include "linalg/blas.h"
#include "platform/mkl_blas.h"
#include "platform/mkl_loader.h"

// Implementation chosen for one call: 0 own loops, 1 platform CBLAS, 2 run-time library.
// blasoption 2 is only followed with a table in hand; any other value runs the own loops.
// Every kernel receives a valid context.
inline int blasChoice(const VPR_context *ctx) {
  if (ctx->blasInitialized != 1) return BLASOPTION_OWN;
  const int option = ctx->opt.blasoption;
  if (option == BLASOPTION_PLATFORM) return BLASOPTION_PLATFORM;
  if (option == BLASOPTION_DYNAMIC && ctx->blasTable) return BLASOPTION_DYNAMIC;
  return BLASOPTION_OWN;
}

// Work from which blasoption 1 runs a kernel in the platform library; smaller calls run the own
// loops. Loading the library costs tens of milliseconds once per process (its parts are large
// and start threads), while below these sizes its kernels save some microseconds a call at most
// (bench/linalg_bench compares both at the switch sizes): a small solve then never loads it. The
// choice depends on the call's size alone, never on whether the library happens to be loaded,
// so a computation gives the same bits in a fresh process and a warm one. Level 1: elements;
// level 2: matrix entries; level 3: multiply-adds.
constexpr double kPlatformLeastVector = 4096.0;
constexpr double kPlatformLeastMatrixVector = 4096.0;
constexpr double kPlatformLeastMatrixMatrix = 8192.0;
// 1, or 0 while a test hands every call to the library (blasTestPlatformForAllSizes).
extern std::atomic<double> blasPlatformLeastScale;

// blasChoice for a call of the given work: the own loops below the least work for the platform
// library, and also when the library cannot be loaded.
inline int blasChoiceFor(const VPR_context *ctx, double work, double least) {
  const int choice = blasChoice(ctx);
  if (choice != BLASOPTION_PLATFORM) return choice;
  if (work < least * blasPlatformLeastScale.load(std::memory_order_relaxed) ||
      platformMklLoad() != 0)
    return BLASOPTION_OWN;
  return BLASOPTION_PLATFORM;
}

// Adds one to a solve counter, and elapsed wall seconds to the total of a timer slot. Both updates
// are atomic, so kernels running on several threads of one context keep consistent totals.
void debugCountAdd(VPR_context *ctx, int counter);
void debugTimeAdd(VPR_context *ctx, int slot, double seconds);

// Counts and times the enclosing call when debug is 1 (problem).
class DebugCallScope {
 public:
  DebugCallScope(VPR_context *ctx, int counter, int slot)
      : ctx_(ctx->opt.debug == 1 ? ctx : nullptr), slot_(slot) {
    if (ctx_) {
      debugCountAdd(ctx_, counter);
      start_ = std::chrono::steady_clock::now();
    }
  }
  ~DebugCallScope() {
    if (ctx_) {
      std::chrono::duration<double> d = std::chrono::steady_clock::now() - start_;
      debugTimeAdd(ctx_, slot_, d.count());
    }
  }
  DebugCallScope(const DebugCallScope &) = delete;
  DebugCallScope &operator=(const DebugCallScope &) = delete;

 private:
  VPR_context *ctx_;
  int slot_;
  std::chrono::steady_clock::time_point start_{};
};

// The scope of a kernel of the BLAS layer: numBlasCalls and slot 8.
class BlasCallScope : public DebugCallScope {
 public:
  explicit BlasCallScope(VPR_context *ctx) : DebugCallScope(ctx, SC_numBlasCalls, TIMER_BLAS) {}
};

inline bool blasDebugOn(const VPR_context *ctx) { return ctx->opt.debug == 1; }

// Runs chosen(ctx, args...) inside a counting and timing scope. Kernels call it only when debug
// is 1 and keep their common path free of it: that path is then a few tests and a jump.
template <class F, class... A>
__attribute__((noinline)) auto blasTimed(F chosen, VPR_context *ctx, A... args)
    -> decltype(chosen(ctx, args...)) {
  BlasCallScope scope(ctx);
  return chosen(ctx, args...);
}

// Unit-stride element-wise loops of the own level-1 kernels (blas_unit_loops.cpp).
void unitCopy(long long n, const double *x, double *y);
void unitAxpy(long long n, double alpha, const double *x, double *y);
void unitScal(long long n, double alpha, double *x);
void unitSwap(long long n, double *x, double *y);

// Unit-stride copy element by element in increasing order (the leading n mod 7 elements, then
// groups of seven), so that an overlapping range is copied as the sequential loop would.
template <class T>
inline void copyInOrder(long long n, const T *x, T *y) {
  const long long m = n % 7;
  for (long long i = 0; i < m; i++) y[i] = x[i];
  for (long long i = m; i < n; i += 7) {
    y[i] = x[i];
    y[i + 1] = x[i + 1];
    y[i + 2] = x[i + 2];
    y[i + 3] = x[i + 3];
    y[i + 4] = x[i + 4];
    y[i + 5] = x[i + 5];
    y[i + 6] = x[i + 6];
  }
}

// Option codes to CBLAS enumeration values.
inline int cblasTrans(int code) { return code == BLAS_NOTRANS ? PCBLAS_NO_TRANS : PCBLAS_TRANS; }
inline int cblasUplo(int code) { return code == BLAS_UPPER ? PCBLAS_UPPER : PCBLAS_LOWER; }
inline int cblasDiag(int code) { return code == BLAS_UNIT ? PCBLAS_UNIT : PCBLAS_NON_UNIT; }
inline int cblasSide(int code) { return code == BLAS_LEFT ? PCBLAS_LEFT : PCBLAS_RIGHT; }

// Prints "WARNING:  Bad parameter for <name>: <info>\n".
void blasBadParameter(VPR_context *ctx, const char *name, int info);

// Start offset of a vector walked with stride inc over n elements (reference BLAS rule).
inline long long blasStart(long long n, long long inc) { return inc < 0 ? (1 - n) * inc : 0; }
