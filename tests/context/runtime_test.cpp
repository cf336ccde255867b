// Runtime services: allocation helpers and their failure path, timers, random numbers, stack,
// float comparisons, interpolation, rounding, best point, PARDISO errors, threading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "context/runtime.h"
#include "platform/platform.h"
#include "test_support/capture.h"

namespace {
class Rt : public ::testing::Test {
 protected:
  void SetUp() override { ctx = VPR_new(); }
  void TearDown() override { VPR_free(&ctx); }
  VPR_context *ctx = nullptr;
};
}  // namespace

TEST_F(Rt, MallocSemantics) {
  double *p = nullptr;
  vpr_malloc_double(ctx, &p, 0);  // empty slot, size 0: no error
  EXPECT_EQ(p, nullptr);
  vpr_malloc_double(ctx, &p, 4);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 4; i++) EXPECT_EQ(p[i], 0.0);  // zero-filled
  p[0] = 1;
  p[3] = 4;
  double *before = p;
  vpr_malloc_double(ctx, &p, 0);  // filled slot, size 0: kept
  EXPECT_EQ(p, before);
  vpr_malloc_double(ctx, &p, 1000);  // resized, contents kept
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[3], 4);
  vpr_free_double(&p);
  EXPECT_EQ(p, nullptr);
  vpr_free_double(&p);  // an empty slot is left alone
}

TEST_F(Rt, AllocationFailureLeavesThroughErrorExit) {
  test_support::CaptureStdout out;
  int32_t *a = nullptr;
  vpr_malloc_int(ctx, &a, 3);
  vpr_test_fail_allocation(ctx, 2);
  int rc = vpr_guard(ctx, [&] {
    double *d = nullptr;
    vpr_malloc_double(ctx, &d, 10);  // first allocation works
    vpr_free_double(&d);
    vpr_malloc_int(ctx, &a, 100);  // second fails: the old block is released
    ADD_FAILURE() << "the error exit did not leave";
    return 0;
  });
  EXPECT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(ctx->ps.returnCode, VPR_RC_MEMORY_EXHAUSTED);
  EXPECT_EQ(ctx->ps.solveState, 5);
  EXPECT_EQ(out.take(), "ERROR: Not enough memory.\n");
  // Silent at outlev 0.
  ctx->opt.outlev = 0;
  vpr_test_fail_allocation(ctx, 1);
  rc = vpr_guard(ctx, [&] {
    vpr_malloc_int(ctx, &a, 1);
    return 0;
  });
  EXPECT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED);
  EXPECT_EQ(out.take(), "");
}

// The factorizations' work space: zero-filled like every slot, resized with its contents kept,
// whether the block is small (heap) or large (mapped), and across the boundary between them.
TEST_F(Rt, WorkSpaceHelpers) {
  const uint64_t small = 100, large = 100000;  // 800 bytes and 800 kB of doubles
  struct Case {
    uint64_t from, to;
  };
  for (const Case c : {Case{small, large}, Case{large, 3 * large}, Case{3 * large, large},
                       Case{large, small}, Case{small, 2 * small}}) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    double *d = nullptr;
    vpr_malloc_work_double(ctx, &d, c.from);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 16, 0u);  // as malloc aligns
    for (uint64_t i = 0; i < c.from; i++) ASSERT_EQ(d[i], 0.0) << i;
    for (uint64_t i = 0; i < c.from; i++) d[i] = (double)i + 0.5;
    vpr_malloc_work_double(ctx, &d, 0);  // count 0 leaves the slot alone
    vpr_malloc_work_double(ctx, &d, c.to);
    const uint64_t kept = std::min(c.from, c.to);
    for (uint64_t i = 0; i < kept; i++) ASSERT_EQ(d[i], (double)i + 0.5) << i;
    for (uint64_t i = kept; i < c.to; i++) ASSERT_EQ(d[i], 0.0) << i;  // a grown tail is zero
    d[c.to - 1] = 1.0;  // the whole block is writable
    vpr_free_work_double(&d);
    EXPECT_EQ(d, nullptr);
    vpr_free_work_double(&d);  // an empty slot is left alone
  }
  hslint *h = nullptr;
  vpr_malloc_work_hslint(ctx, &h, large);
  for (uint64_t i = 0; i < large; i += 4096) ASSERT_EQ(h[i], 0);
  h[large - 1] = -7;
  vpr_malloc_work_hslint(ctx, &h, 2 * large);
  EXPECT_EQ(h[large - 1], -7);
  EXPECT_EQ(h[2 * large - 1], 0);
  vpr_free_work_hslint(&h);
  EXPECT_EQ(h, nullptr);
}

// While a work-cache scope is open on the thread, freed mapped blocks are kept and handed out
// again to requests of about their size; a kept block comes back zero wherever its last user
// wrote (its first and last pages, pages in between, a page only read), also when it is longer
// than the request and is then grown into the rest. Blocks outside a scope, heap-sized ones and
// requests less than half a kept block's size are not served from the cache; the outermost
// scope's end returns every kept block.
// Under the address sanitizer every work block comes from the heap (where overruns are caught),
// so there are no mapped blocks to keep.
#if defined(__SANITIZE_ADDRESS__)
#define VPR_TEST_WORK_BLOCKS_MAPPED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VPR_TEST_WORK_BLOCKS_MAPPED 0
#endif
#endif
#ifndef VPR_TEST_WORK_BLOCKS_MAPPED
#define VPR_TEST_WORK_BLOCKS_MAPPED 1
#endif

TEST_F(Rt, WorkSpaceKeptPerThreadComesBackZero) {
  if (!VPR_TEST_WORK_BLOCKS_MAPPED) GTEST_SKIP() << "work blocks come from the heap here";
  const uint64_t large = 100000;  // 800 kB of doubles, a mapped block
  uint64_t bytes = 0;
  {
    double *d = nullptr;
    vpr_malloc_work_double(ctx, &d, large);
    vpr_free_work_double(&d);
    EXPECT_EQ(vpr_work_cache_blocks(&bytes), 0u);  // no scope: back to the system
  }
  struct Case {
    uint64_t first, second;  // the dirtied block's size, then the next request's
    bool reused;
  };
  const Case cases[] = {
      {large, large, true},          // the same size
      {large, large * 3 / 5, true},  // a shorter request takes the longer block
      {large, 3 * large, false},     // too small for the request
      {3 * large, large, false},     // more than twice the request
      {large, 100, false},           // heap-sized request
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    const VprWorkCacheScope scope;
    double *d = nullptr;
    vpr_malloc_work_double(ctx, &d, c.first);
    const double *block = d;
    d[0] = 1.0;
    d[700] = 2.0;  // the second page
    d[c.first / 2] = 3.0;
    d[c.first - 1] = 4.0;
    volatile double readOnly = d[c.first / 3];  // a page that was only read
    (void)readOnly;
    vpr_free_work_double(&d);
    EXPECT_EQ(vpr_work_cache_blocks(&bytes), 1u);
    EXPECT_GE(bytes, c.first * sizeof(double));
    vpr_malloc_work_double(ctx, &d, c.second);
    EXPECT_EQ(d == block, c.reused);
    for (uint64_t i = 0; i < c.second; i++) ASSERT_EQ(d[i], 0.0) << i;
    // Grown past the request (and past a reused block's length): the new part is zero too.
    vpr_malloc_work_double(ctx, &d, c.first + 1000);
    for (uint64_t i = 0; i < c.first + 1000; i++) ASSERT_EQ(d[i], 0.0) << i;
    vpr_free_work_double(&d);
    {
      const VprWorkCacheScope inner;  // nested scopes keep the blocks until the outermost ends
    }
    EXPECT_GE(vpr_work_cache_blocks(nullptr), 1u);
  }
  EXPECT_EQ(vpr_work_cache_blocks(&bytes), 0u);
  EXPECT_EQ(bytes, 0u);
}

// A failed work-space request releases the old block, empties the slot and leaves through the
// error exit with -503, like the other helpers; an oversized count is refused, not wrapped.
TEST_F(Rt, WorkSpaceFailure) {
  test_support::CaptureStdout out;
  for (uint64_t size : {uint64_t(10), uint64_t(200000)}) {
    double *d = nullptr;
    vpr_malloc_work_double(ctx, &d, size);
    vpr_test_fail_allocation(ctx, 1);
    int rc = vpr_guard(ctx, [&] {
      vpr_malloc_work_double(ctx, &d, 2 * size);
      ADD_FAILURE() << "the error exit did not leave";
      return 0;
    });
    EXPECT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(out.take(), "ERROR: Not enough memory.\n");
  }
  hslint *h = nullptr;
  int rc = vpr_guard(ctx, [&] {
    vpr_malloc_work_hslint(ctx, &h, UINT64_MAX / 4);
    return 0;
  });
  EXPECT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED);
  EXPECT_EQ(h, nullptr);
  out.take();
}

TEST_F(Rt, OversizedCountIsRefusedNotWrapped) {
  test_support::CaptureStdout out;
  double *d = nullptr;
  int rc = vpr_guard(ctx, [&] {
    vpr_malloc_double(ctx, &d, (UINT64_MAX / 8) + 2);  // count * 8 overflows 64 bits
    return 0;
  });
  EXPECT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED);
  EXPECT_EQ(d, nullptr);
  rc = vpr_guard(ctx, [&] {
    vpr_malloc_typed(ctx, &d, UINT64_MAX / 4);
    return 0;
  });
  EXPECT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED);
  EXPECT_EQ(out.take(), "ERROR: Not enough memory.\nERROR: Not enough memory.\n");
}

// Every public path of the foundation that allocates reports -503 and leaks nothing.
TEST_F(Rt, PublicSettersReportExhaustion) {
  test_support::CaptureStdout out;
  vpr_test_fail_allocation(ctx, 1);
  EXPECT_EQ(VPR_set_char_param(ctx, VPR_PARAM_OUTNAME, "name.log"), VPR_RC_MEMORY_EXHAUSTED);
  EXPECT_EQ(ctx->opt.outname, nullptr);
  // The directory check grows the text by one character: that allocation fails.
  vpr_test_fail_allocation(ctx, 2);
  EXPECT_EQ(VPR_set_char_param(ctx, VPR_PARAM_OUTDIR, "/tmp"), VPR_RC_MEMORY_EXHAUSTED);
  EXPECT_EQ(ctx->opt.outdir, nullptr);
  // Opening the log file builds its path through the allocator.
  vpr_test_fail_allocation(ctx, 1);
  EXPECT_EQ(VPR_set_int_param(ctx, VPR_PARAM_OUTMODE, 1), VPR_RC_MEMORY_EXHAUSTED);
  EXPECT_EQ(ctx->logFile, nullptr);
  // The third message follows outmode, already file, with no log file open: it is dropped.
  EXPECT_EQ(out.take(), "ERROR: Not enough memory.\nERROR: Not enough memory.\n");
  // The context stays usable.
  EXPECT_EQ(VPR_set_char_param(ctx, VPR_PARAM_OUTNAME, "name.log"), 0);
}

TEST(Runtime, RandomNumbers) {
  int32_t s = 0;
  EXPECT_DOUBLE_EQ(genRanNum(&s), 1e-8);
  EXPECT_EQ(s, 1);
  genRanNum(&s);
  EXPECT_EQ(s, 31415822);
  // The 32-bit split equals the 64-bit recurrence.
  int64_t ref = 31415822;
  int32_t st = 31415822;
  for (int i = 0; i < 10000; i++) {
    ref = (ref * 31415821 + 1) % 100000000;
    double r = genRanNum(&st);
    ASSERT_EQ(st, ref);
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
  }
}

TEST_F(Rt, StackCodes) {
  Stack *s = nullptr;
  ASSERT_EQ(vpr_guard(ctx, [&] { s = StackConstruct(ctx, 2); return 0; }), 0);
  EXPECT_EQ(StackPop(s), -1);
  EXPECT_EQ(StackPush(5, s), 0);
  EXPECT_EQ(StackPush(6, s), 0);
  EXPECT_EQ(StackPush(7, s), -1);
  EXPECT_EQ(StackGetSize(s), 2);
  EXPECT_EQ(StackPop(s), 6);
  EXPECT_EQ(StackPop(s), 5);
  EXPECT_EQ(StackPush(1, nullptr), -2);
  EXPECT_EQ(StackPop(nullptr), -2);
  StackDestruct(s);
  StackDestruct(nullptr);
}

TEST(Runtime, FloatComparisons) {
  EXPECT_EQ(equalFloats(100, 100.00001, 1e-6), 2);
  EXPECT_EQ(equalFloats(0, 1e-300, 1e-6), 0);
  EXPECT_EQ(equalFloatsLarge(0, 1e-7, 1e-6), 2);
  EXPECT_EQ(equalFloats(1.0, 1.0, 0.0), 2);  // tol below 2^-52 uses 2^-52
  EXPECT_EQ(equalFloats(1.0, 1.0 + 1e-15, 0.0), 0);
  // One-sided: |a-b| <= |a|/d holds, |b|/d >= |a-b| does not.
  EXPECT_EQ(equalFloats(1.0, 0.0, 1.0), 1);
}

TEST(Runtime, IntegralityAndRounding) {
  int32_t out = -1;
  EXPECT_EQ(isNumberIntegral(&out, 1e-6, 2.9999999), 1);
  EXPECT_EQ(out, 3);
  out = -1;
  EXPECT_EQ(isNumberIntegral(&out, 0.1, 2.5), 0);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(isNumberIntegral(&out, 0.0, -4.0), 1);
  EXPECT_EQ(out, -4);
  EXPECT_EQ(roundToInteger(2.5), 2);  // ties to even
  EXPECT_EQ(roundToInteger(3.5), 4);
  EXPECT_EQ(roundToInteger(-1.6), -2);
}

TEST(Runtime, CubicInterpolation) {
  // phi(a) = (a - 0.3)^2 (a + 2): a cubic; the step is its local minimizer 0.3.
  auto phi = [](double a) { return (a - 0.3) * (a - 0.3) * (a + 2); };
  double g0 = 0.09 - 2 * 0.3 * 2;  // phi'(0) = 2(a-0.3)(a+2) + (a-0.3)^2 at 0
  double t = cubicInterpAlpha(g0, phi(0), phi(1.0), 1.0, phi(0.5), 0.5);
  EXPECT_NEAR(t, 0.3, 1e-12);
  // Degenerate cases fall back to half the step.
  EXPECT_EQ(cubicInterpAlpha(-1, 0, 1, 1.0, 1, 1.0), 0.5);  // h = 0
  // A minimizer outside [0.01 a, 0.9 a] is refused.
  auto far = [](double a) { return (a - 0.95) * (a - 0.95) * (a + 2); };
  double gf = 0.95 * 0.95 - 2 * 0.95 * 2;
  EXPECT_EQ(cubicInterpAlpha(gf, far(0), far(1.0), 1.0, far(0.5), 0.5), 0.5);
}

TEST_F(Rt, BestPointStoreAndRestore) {
  ctx->prob.n = 2;
  ctx->prob.m = 1;
  ctx->prob.nnzJ = 2;
  ASSERT_EQ(vpr_guard(ctx, [&] {
              vpr_malloc_double(ctx, &ctx->bestX, 2);
              vpr_malloc_double(ctx, &ctx->bestLambda, 3);
              vpr_malloc_double(ctx, &ctx->bestC, 1);
              vpr_malloc_double(ctx, &ctx->bestObjGrad, 2);
              vpr_malloc_double(ctx, &ctx->bestJac, 2);
              return 0;
            }),
            0);
  double x[2] = {1, 2}, lam[3] = {3, 4, 5}, c[1] = {6}, g[2] = {7, 8};
  storeBestSolution(ctx, x, lam, c, g, nullptr, 0.1, 0.2, 9.0);
  double x2[2] = {0, 0}, lam2[3] = {0, 0, 0}, jac2[2] = {-1, -1}, fe, oe, obj;
  restoreBestSolution(ctx, &fe, &oe, &obj, x2, lam2, nullptr, nullptr, jac2);
  EXPECT_EQ(x2[1], 2);
  EXPECT_EQ(lam2[2], 5);
  EXPECT_EQ(jac2[0], 0);  // never stored: the zero-filled best Jacobian comes back
  EXPECT_EQ(fe, 0.1);
  EXPECT_EQ(oe, 0.2);
  EXPECT_EQ(obj, 9.0);
}

TEST_F(Rt, PardisoErrors) {
  test_support::CaptureStdout out;
  struct Case {
    long long code;
    int rc;
    const char *text;
  } cases[] = {
      {0, 0, ""},
      {1, 0, ""},
      {-4, 0, ""},
      {-7, 0, ""},
      {-2, -503, "ERROR: MKL PARDISO linear solver ran out of memory.\n"},
      {-9, -503, "ERROR: MKL PARDISO linear solver ran out of memory.\n"},
      {-11, -522, "ERROR: Fatal failure from MKL PARDISO routine.\n"},
      {-3, -522, "ERROR: Fatal failure from MKL PARDISO routine. (-3)\n"},
      {-12, -522, "ERROR: Fatal failure from MKL PARDISO routine. (-12)\n"},
  };
  for (const Case &c : cases) {
    ctx->ps.solveState = 0;
    int rc = vpr_guard(ctx, [&] {
      handlePardisoError(ctx, c.code);
      return 0;
    });
    EXPECT_EQ(rc, c.rc) << c.code;
    EXPECT_EQ(out.take(), c.text) << c.code;
    EXPECT_EQ(ctx->ps.solveState, c.rc ? 5 : 0);
  }
}

TEST_F(Rt, Timers) {
  TimerRecord *t = ctx->timers;
  startTimer(t, TIMER_SOLVE);
  float a = stopTimer(t, TIMER_SOLVE);
  float b = stopTimer(t, TIMER_SOLVE);  // the stamp is unchanged: totals grow
  EXPECT_GE(a, 0.0f);
  EXPECT_GE(b, a);
  // The borrow rule: a stamp with a larger microsecond part.
  t->wallStart[3] = TimeStamp{t->wallStart[0].seconds - 2, 999999};
  float e = getElapsedTime(t, 3);
  EXPECT_GT(e, 1.0f);
  EXPECT_LT(e, 3.0f);
  startTimerCPU(t, CPU_TIMER_SOLVE);
  volatile double s = 0;
  for (int i = 0; i < 1000000; i++) s = s + std::sqrt((double)i);
  EXPECT_GE(getElapsedTimeCPU(t, CPU_TIMER_SOLVE), 0.0f);
  EXPECT_GT(MemoryUsageGetCurrentRSS(), 0u);
  EXPECT_NEAR(MemoryUsageGetCurrentRSS_Mb(), MemoryUsageGetCurrentRSS() / 1e6, 1.0);
}

TEST_F(Rt, ThreadSetup) {
  ctx->opt.par_numthreads = 4;
  ctx->opt.ms_enable = 1;
  initThreading(ctx, &ctx->threadingInitialized);
  EXPECT_EQ(ctx->numThreads, 4);
  EXPECT_EQ(platformOmpMaxThreads(), 4);
  EXPECT_EQ(platformMklGetMaxThreads(), 1);  // a parallel driver keeps the library serial
  // Once per definition: a second call changes nothing.
  ctx->opt.par_numthreads = 2;
  initThreading(ctx, &ctx->threadingInitialized);
  EXPECT_EQ(ctx->numThreads, 4);
  ctx->threadingInitialized = 0;
  ctx->opt.ms_enable = 0;
  initThreading(ctx, &ctx->threadingInitialized);
  EXPECT_EQ(ctx->numThreads, 2);
  EXPECT_EQ(platformMklGetMaxThreads(), 2);
  ctx->threadingInitialized = 0;
  ctx->opt.par_numthreads = -1;
  initThreading(ctx, &ctx->threadingInitialized);
  EXPECT_EQ(ctx->numThreads, 1);
  EXPECT_EQ(platformOmpMaxThreads(), 1);
}
