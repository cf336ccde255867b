// The BLAS layer: implementation choice at solve start, its warnings and fallbacks, the run-time
// library (complete, missing a routine, missing altogether), debug counting and timing.
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "linalg_test_util.h"

using namespace vt;

namespace {

const std::string kChange0 = "         Changing blasoption to 0.\n";

// The own loops return 1e100 for a vector holding a NaN; a library returns its own value. The
// vector is long enough for blasoption 1 to hand it to the platform library (short ones run the
// own loops, so that a small solve need not load the library).
bool runsOwnLoops(VPR_context *ctx, int n = 8192) {
  std::vector<double> v(static_cast<size_t>(n), 1.0);
  v[1] = NAN;
  return cdnrm2(ctx, n, v.data(), 1) == 1e100;
}

TEST(BlasLayer, OwnLoopsUntilSolveStart) {
  Ctx ctx;
  EXPECT_EQ(ctx->opt.blasoption, 1);
  EXPECT_EQ(ctx->blasInitialized, 0);
  EXPECT_TRUE(runsOwnLoops(ctx));
  ctx.prepare(1, nullptr);
  EXPECT_EQ(ctx->blasInitialized, 1);
  EXPECT_EQ(ctx->blasTable, nullptr);
  EXPECT_FALSE(runsOwnLoops(ctx));
  EXPECT_TRUE(runsOwnLoops(ctx, 3));
  EXPECT_EQ(ctx.out(), "");
  // A caller that sets blasoption to 0 around a stretch of work gets the own loops for it.
  ctx->opt.blasoption = 0;
  EXPECT_TRUE(runsOwnLoops(ctx));
  ctx->opt.blasoption = 1;
  EXPECT_FALSE(runsOwnLoops(ctx));
}

struct FallbackCase {
  const char *name;
  int option;
  const char *lib;  // "" stands for an empty name, nullptr for none
  std::string expected;
  bool tableExpected;
};

TEST(BlasLayer, FallbacksWarnAndChooseOwnLoops) {
  const FallbackCase cases[] = {
      {"gpu", 3, nullptr,
       "WARNING: CUBLAS not available on this platform (blasoption=3).\n" + kChange0, false},
      {"no library", 2, nullptr,
       "WARNING: Option blasoption=2 but blasoptionlib not specified.\n" + kChange0, true},
      {"empty library name", 2, "",
       "WARNING: Option blasoption=2 but blasoptionlib not specified.\n" + kChange0, true},
      {"library missing", 2, "/nonexistent/libnothing.so",
       "WARNING: Failed to load BLAS library '/nonexistent/libnothing.so'.\n" + kChange0, true},
      {"routine missing", 2, VPR_RTBLAS_NOSYRK_PATH,
       std::string("WARNING: Failed to load all BLAS functions in library '") +
           VPR_RTBLAS_NOSYRK_PATH + "'.\n" + kChange0,
       true},
      {"out of range", 7, nullptr, "WARNING: Invalid value blasoption=7.\n" + kChange0, false},
  };
  for (const FallbackCase &c : cases) {
    SCOPED_TRACE(c.name);
    Ctx ctx;
    ctx.prepare(c.option, c.lib);
    EXPECT_EQ(ctx.out(), c.expected);
    EXPECT_EQ(ctx->opt.blasoption, 0);
    EXPECT_EQ(ctx->blasInitialized, 1);
    EXPECT_EQ(ctx->blasTable != nullptr, c.tableExpected);
    EXPECT_TRUE(runsOwnLoops(ctx));
    // Reported by the by-id getter as well.
    int value = -1;
    EXPECT_EQ(VPR_get_int_param(ctx, VPR_PARAM_BLASOPTION, &value), 0);
    EXPECT_EQ(value, 0);
  }
}

TEST(BlasLayer, MissingRoutineKeepsWhatWasFound) {
  Ctx ctx;
  ctx->opt.debug = 2;
  ctx.prepare(2, VPR_RTBLAS_NOSYRK_PATH);
  const std::string p = VPR_RTBLAS_NOSYRK_PATH;
  EXPECT_EQ(ctx.out(), "--- Debug: dynamically loading library '" + p + "'\n" +
                           "--- Debug: loaded '" + p + "'\n" +
                           "--- Debug: failed to find 'VPR_dsyrk' in '" + p + "'\n" +
                           "WARNING: Failed to load all BLAS functions in library '" + p + "'.\n" +
                           kChange0);
  ASSERT_NE(ctx->blasTable, nullptr);
  EXPECT_NE(ctx->blasTable->handle, nullptr);  // stays open until the table is released
  EXPECT_NE(ctx->blasTable->dasum, nullptr);
  EXPECT_NE(ctx->blasTable->dtrsm, nullptr);
  EXPECT_EQ(ctx->blasTable->dsyrk, nullptr);
}

TEST(BlasLayer, LoaderTraceOnFailure) {
  Ctx ctx;
  ctx->opt.debug = 2;
  ctx.prepare(2, "/nonexistent/libnothing.so");
  const std::string &out = ctx.out();
  EXPECT_EQ(out.rfind("--- Debug: dynamically loading library '/nonexistent/libnothing.so'\n"
                      "--- Debug: dlerror(): ",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("WARNING: Failed to load BLAS library '/nonexistent/libnothing.so'.\n"),
            std::string::npos);
  EXPECT_EQ(ctx->blasTable->handle, nullptr);
}

TEST(BlasLayer, LibraryNameMustFitItsBuffer) {
  const std::string path = VPR_RTBLAS_PATH;
  ASSERT_EQ(path[0], '/');
  ASSERT_LT(path.size(), 900u);
  // The same absolute path padded with leading slashes to 999 characters opens; one more
  // character is refused whole, never cut.
  const std::string fits = std::string(999 - path.size(), '/') + path;
  {
    Ctx ctx;
    ctx.prepare(2, fits.c_str());
    EXPECT_EQ(ctx->opt.blasoption, 2) << ctx.out();
    EXPECT_EQ(ctx.out(), "");
  }
  {
    Ctx ctx;
    ctx->opt.debug = 2;
    const std::string tooLong = "/" + fits;
    ctx.prepare(2, tooLong.c_str());
    EXPECT_EQ(ctx.out(),
              "WARNING: Name in blasoptionlib is too long (more than 999 characters).\n" + kChange0);
    EXPECT_EQ(ctx->opt.blasoption, 0);
    EXPECT_EQ(ctx->blasTable->handle, nullptr);
  }
}

TEST(BlasLayer, SettledChoiceIsKeptUntilReset) {
  Ctx ctx;
  ctx.prepare(2, VPR_RTBLAS_NOSYRK_PATH);
  EXPECT_EQ(ctx->opt.blasoption, 0);
  // Until blasInitialized returns to 0 a new preparation does nothing.
  ctx.out().clear();
  ctx->opt.blasoption = 2;
  initBlasLapack(ctx, &ctx->opt.blasoption, VPR_RTBLAS_PATH, &ctx->blasInitialized,
                 &ctx->blasTable);
  EXPECT_EQ(ctx.out(), "");
  EXPECT_EQ(ctx->blasTable->dsyrk, nullptr);
  // A new choice releases the old table and loads the named library.
  ctx.prepare(2, VPR_RTBLAS_PATH);
  EXPECT_EQ(ctx->opt.blasoption, 2) << ctx.out();
  ASSERT_NE(ctx->blasTable, nullptr);
  EXPECT_NE(ctx->blasTable->dsyrk, nullptr);
  // blasoption 0 or 1 then leaves the table in place, unused.
  ctx.prepare(1, nullptr);
  EXPECT_EQ(ctx->blasTable, nullptr);
  endBlasLapack(ctx, &ctx->blasTable);  // nothing to release: a no-op
}

TEST(BlasLayer, TableAllocationFailureTakesTheErrorExit) {
  Ctx ctx;
  ctx->opt.blasoption = 2;
  vpr_test_fail_allocation(ctx, 1);
  const int rc = vpr_guard(ctx.get(), [&] {
    initBlasLapack(ctx, &ctx->opt.blasoption, VPR_RTBLAS_PATH, &ctx->blasInitialized,
                   &ctx->blasTable);
    return 0;
  });
  EXPECT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED);
  EXPECT_EQ(ctx->blasTable, nullptr);
}

// Small valid arguments for one call of every dispatched kernel.
struct KernelCall {
  const char *routine;  // run-time routine expected to serve it
  std::function<void(VPR_context *)> call;
};

std::vector<KernelCall> everyKernel() {
  static double A[16], B[16], C[16], x[4], y[4];
  static long long n64 = 3;
  for (int i = 0; i < 16; i++) A[i] = B[i] = C[i] = 1.0 + i;
  for (int i = 0; i < 4; i++) x[i] = y[i] = 1.0 + i;
  static const int two = 2, one = 1, four = 4;
  static const double alpha = 0.5, beta = 2.0;
  return {
      {"dasum", [](VPR_context *c) { cdasum(c, 3, x, 1); }},
      {"daxpy", [](VPR_context *c) { cdaxpy(c, 3, x, 1, y, 1, 2.0); }},
      {"dcopy", [](VPR_context *c) { cdcopy(c, 3, x, 1, y, 1); }},
      {"dcopy", [](VPR_context *c) { cdcopy_nnzint(c, n64, x, 1, y, 1); }},
      {"ddot", [](VPR_context *c) { cddot(c, 3, x, 1, y, 1); }},
      {"dnrm2", [](VPR_context *c) { cdnrm2(c, 3, x, 1); }},
      {"dscal", [](VPR_context *c) { cdscal(c, 3, x, 1, 1.0); }},
      {"dswap", [](VPR_context *c) { cdswap(c, 3, x, 1, y, 1); }},
      {"dgemv", [](VPR_context *c) { cdgemv(c, 1, &two, &two, &alpha, A, &four, x, &one, &beta, y, &one); }},
      {"dgemv", [](VPR_context *c) { cdgemv_rowwise(c, 2, 2, 2, A, 2, -1.0, 1.0, 2, x, 1, y, 1); }},
      {"dtpsv", [](VPR_context *c) { cdtpsv(c, 1, 1, 2, &two, A, x, &one); }},
      {"dtrmv", [](VPR_context *c) { cdtrmv(c, 2, 2, 1, &two, A, &four, x, &one); }},
      {"dger", [](VPR_context *c) { cdger(c, &two, &two, &alpha, x, &one, y, &one, C, &four); }},
      {"dspmv", [](VPR_context *c) { cdspmv(c, 1, &two, &alpha, A, x, &one, &beta, y, &one); }},
      {"dsbmv", [](VPR_context *c) { cdsbmv(c, 2, &two, &one, &alpha, A, &two, x, &one, &beta, y, &one); }},
      {"dgemm", [](VPR_context *c) { cdgemm(c, 1, 2, &two, &two, &two, &alpha, A, &four, B, &four, &beta, C, &four); }},
      {"dtrmm", [](VPR_context *c) { cdtrmm(c, 1, 1, 1, 2, &two, &two, &alpha, A, &four, B, &four); }},
      {"dtrsm", [](VPR_context *c) { cdtrsm(c, 2, 2, 2, 2, &two, &two, &alpha, A, &four, B, &four); }},
      {"dsyrk", [](VPR_context *c) { cdsyrk(c, 1, 1, &two, &two, &alpha, A, &four, &beta, C, &four); }},
  };
}

TEST(BlasLayer, RuntimeLibraryServesEveryDispatchedKernel) {
  Ctx ctx(Impl::Dynamic);
  FixtureCounters fx(VPR_RTBLAS_PATH);
  ASSERT_TRUE(fx.ok());
  for (const KernelCall &k : everyKernel()) {
    SCOPED_TRACE(k.routine);
    const int before = fx.calls(k.routine), total = fx.total();
    k.call(ctx);
    EXPECT_EQ(fx.calls(k.routine), before + 1);
    EXPECT_EQ(fx.total(), total + 1);
  }
  const double v[] = {1.0, -5.0, 3.0};
  EXPECT_EQ(cidamax(ctx, 3, v, 1), 1);
  EXPECT_EQ(cdnrminf(ctx, 3, v, 1), 5.0);
  EXPECT_EQ(fx.calls("idamax"), 0);  // bound, never called
  // With blasoption switched to 0 or 1 the table stays loaded and is not called.
  const int total = fx.total();
  for (int option : {0, 1}) {
    ctx->opt.blasoption = option;
    for (const KernelCall &k : everyKernel()) k.call(ctx);
  }
  EXPECT_EQ(fx.total(), total);
}

TEST(BlasLayer, DebugOneCountsAndTimesEveryCallThatPassesItsChecks) {
  for (Impl impl : kAllImpls) {
    SCOPED_TRACE(implName(impl));
    Ctx ctx(impl);
    ctx->opt.debug = 1;
    const std::vector<KernelCall> calls = everyKernel();
    for (int round = 0; round < 50; round++)
      for (const KernelCall &k : calls) k.call(ctx);
    EXPECT_EQ(ctx.blasCalls(), 50 * static_cast<int>(calls.size()));
    EXPECT_GT(ctx->timers->wallTotal[TIMER_BLAS], 0.0f);
    // Bad arguments and quick returns are neither counted nor timed.
    const int zero = 0, one = 1, four = 4;
    const double alpha = 1.0, beta = 1.0;
    double A[4] = {1, 2, 3, 4};
    cdgemm(ctx, 3, 1, &one, &one, &one, &alpha, A, &four, A, &four, &beta, A, &four);
    cdgemm(ctx, 1, 1, &one, &one, &zero, &alpha, A, &four, A, &four, &beta, A, &four);
    cdtrsm(ctx, 1, 1, 1, 1, &zero, &one, &alpha, A, &four, A, &four);
    EXPECT_EQ(ctx.blasCalls(), 50 * static_cast<int>(calls.size()));
  }
  for (int debug : {0, 2}) {
    Ctx ctx(Impl::Platform);
    ctx->opt.debug = debug;
    for (const KernelCall &k : everyKernel()) k.call(ctx);
    EXPECT_EQ(ctx.blasCalls(), 0);
    EXPECT_EQ(ctx->timers->wallTotal[TIMER_BLAS], 0.0f);
  }
}

TEST(BlasLayer, CountsStayExactWhenThreadsShareAContext) {
  Ctx ctx(Impl::Own);
  ctx->opt.debug = 1;
  constexpr int kThreads = 4, kCalls = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&] {
      double x[8] = {1, 2, 3, 4, 5, 6, 7, 8}, y[8];
      for (int i = 0; i < kCalls; i++) cdcopy(ctx, 8, x, 1, y, 1);
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(ctx.blasCalls(), kThreads * kCalls);
}

}  // namespace
