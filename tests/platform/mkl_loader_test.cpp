// The privately loaded math kernel library: its routines are bound with the 64-bit integer
// interface, none of its symbols reach the process's global scope, it is loaded only by a
// routine that needs it, and a missing library makes context creation fail with its reason
// instead of crashing.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/context.h"
#include "platform/mkl_blas.h"
#include "platform/mkl_loader.h"
#include "platform/mkl_pardiso.h"
#include "platform/mkl_routines.h"
#include "platform/platform.h"
#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

TEST(PlatformMklLoader, LoadsAndKeepsSymbolsLocal) {
  ASSERT_EQ(platformMklLoad(), 0) << platformMklLoadMessage();
  EXPECT_STREQ(platformMklLoadMessage(), "");
  // Before and after a computation (the library loads parts of itself lazily), no standard
  // BLAS, LAPACK or solver name resolves to the library in the process's global scope. A
  // 32-bit BLAS that a dependency brought (Clp's) may answer to the standard names.
  auto fromMkl = [](const char *name) {
    void *fn = dlsym(RTLD_DEFAULT, name);
    Dl_info info;
    return fn && dladdr(fn, &info) && info.dli_fname &&
           std::string(info.dli_fname).find("libmkl") != std::string::npos;
  };
  const char *names[] = {"dgemm_", "cblas_dgemm", "ddot_", "dpotrf_", "pardiso_64",
                         "MKL_Set_Num_Threads"};
  for (const char *name : names) EXPECT_FALSE(fromMkl(name)) << name;
  const double x[2] = {3.0, 4.0};
  EXPECT_EQ(platformDnrm2(2, x, 1), 5.0);
  for (const char *name : names) EXPECT_FALSE(fromMkl(name)) << name << " after a computation";
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "pardiso_64"), nullptr);
}

// C = A*B with A 1x2 stored with a leading dimension of 2^32 + 1: a 32-bit interface would
// read the leading dimension as 1 and take A(0,1) from A[1] instead of A[lda]. The matrix is
// a reserved address range with only the two touched pages made accessible.
TEST(PlatformMklLoader, LeadingDimensionBeyond32BitsReachesTheLibrary) {
  const long long lda = (1LL << 32) + 1;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t bytes = static_cast<size_t>(lda) * sizeof(double) + 2 * page;
  void *base = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) GTEST_SKIP() << "cannot reserve 32 GiB of address space";
  double *A = static_cast<double *>(base);
  char *far = reinterpret_cast<char *>(A + lda);
  char *farPage = reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(far) & ~(page - 1));
  ASSERT_EQ(mprotect(base, page, PROT_READ | PROT_WRITE), 0);
  ASSERT_EQ(mprotect(farPage, 2 * page, PROT_READ | PROT_WRITE), 0);
  A[0] = 2.0;
  A[1] = 100.0;  // what a truncated leading dimension would read
  A[lda] = 5.0;
  const double B[2] = {3.0, 7.0};
  double C = -1.0;
  platformDgemm(PCBLAS_COL_MAJOR, PCBLAS_NO_TRANS, PCBLAS_NO_TRANS, 1, 1, 2, 1.0, A, lda, B, 2, 0.0,
                &C, 1);
  EXPECT_EQ(C, 2.0 * 3.0 + 5.0 * 7.0);
  munmap(base, bytes);
}

// Level-1 pointers, a level-2 wrapper and the thread controls, against hand-computed values.
TEST(PlatformMklLoader, BoundRoutinesComputeAndControlThreads) {
  ASSERT_EQ(platformMklLoad(), 0);
  const double x[3] = {1.0, -2.0, 2.0}, y[3] = {4.0, 0.5, -1.0};
  EXPECT_EQ(platformDdot(3, x, 1, y, 1), 4.0 - 1.0 - 2.0);
  EXPECT_EQ(platformDnrm2(3, x, 1), 3.0);
  EXPECT_EQ(platformDasum(3, x, 1), 5.0);
  const double A[6] = {1, 2, 3, 4, 5, 6};  // 2x3, column-major
  double z[2] = {0, 0};
  platformDgemv(PCBLAS_COL_MAJOR, PCBLAS_NO_TRANS, 2, 3, 1.0, A, 2, x, 1, 0.0, z, 1);
  EXPECT_EQ(z[0], 1 - 6 + 10);
  EXPECT_EQ(z[1], 2 - 8 + 12);
  platformMklSetNumThreads(1);
  EXPECT_EQ(platformMklGetMaxThreads(), 1);
  platformMklSetNumThreads(2);
  EXPECT_EQ(platformMklGetMaxThreads(), 2);
}

// A solve selects the branch the library reports as automatic, unless MKL_CBWR names one in the
// environment: then that branch stays in force (the test run names COMPATIBLE, which gives the
// same bits on every x86-64 processor; the processor-path run leaves it unset).
TEST(PlatformMklLoader, SolveKeepsTheReproducibleBranchOfTheEnvironment) {
  ASSERT_EQ(platformMklLoad(), 0);
  const char *env = std::getenv("MKL_CBWR");
  const bool named = env != nullptr && env[0] != '\0';
  if (named && std::string(env) != "COMPATIBLE") GTEST_SKIP() << "MKL_CBWR=" << env;
  VPR_context_ptr ctx = VPR_new();
  ASSERT_NE(ctx, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  nlp::Problem p = nlp::hs071();
  ASSERT_EQ(nlp::defineClassic(ctx, p), 0);
  std::vector<double> x(p.n), lambda(p.n + p.m);
  double obj = 0;
  EXPECT_EQ(VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                      nullptr, &p),
            0);
  EXPECT_NEAR(obj, p.fOpt, 1e-6);
  VPR_free(&ctx);
  const int branch = mklRoutines.cbwrGet(MKL_CBWR_BRANCH);
  if (named) {
    EXPECT_EQ(branch, MKL_CBWR_COMPATIBLE);
  } else {  // the library takes a branch only before its first computation
    EXPECT_TRUE(branch == MKL_CBWR_BRANCH_OFF || branch == MKL_CBWR_AUTO ||
                branch == mklRoutines.cbwrGetAutoBranch())
        << branch;
  }
}

// Runs in a fresh process (the library must not have been loaded yet there).
int missingLibraryChild() {
  platformMklTestUseLibrary("libvorpex-test-no-such-library.so");
  std::string text;
  VPR_puts *sink = [](const char *s, void *user) -> int {
    *static_cast<std::string *>(user) += s;
    return 0;
  };
  VPR_context_ptr ctx = VPR_new_puts(sink, &text);
  int bad = 0;
  auto expect = [&bad](bool ok, const char *what) {
    if (!ok) fprintf(stderr, "failed: %s\n", what), ++bad;
  };
  expect(ctx == nullptr, "no context without the library");
  expect(text.rfind("ERROR: The math kernel library could not be loaded: ", 0) == 0,
         "message names the cause");
  expect(text.find("libvorpex-test-no-such-library.so") != std::string::npos, "message names file");
  expect(text.size() > 1 && text.back() == '\n' &&
             text.find("Cannot create Vorpex solver instance.\n") != std::string::npos,
         "message ends the line");
  expect(platformMklLoad() != 0 && platformMklLoadMessage()[0] != '\0', "load reports failure");
  // The platform entries stay harmless.
  const double x[2] = {1.0, 2.0};
  expect(std::isnan(platformDdot(2, x, 1, x, 1)), "level-1 result is NaN");
  double C = 7.0;
  platformDgemm(PCBLAS_COL_MAJOR, PCBLAS_NO_TRANS, PCBLAS_NO_TRANS, 1, 1, 1, 1.0, x, 1, x, 1, 0.0,
                &C, 1);
  expect(C == 7.0, "level-3 output untouched");
  void *pt[64];
  long long iparm[64], error = 0;
  const long long mtype = -2, one = 1, phase = 13, msg = 0;
  platformPardisoInit(pt, &mtype, iparm);
  platformPardiso64(pt, &one, &one, &mtype, &phase, &one, x, &one, &one, nullptr, &one, iparm, &msg,
                    C == 7.0 ? &C : nullptr, &C, &error);
  expect(error == -12, "solver reports unavailability");
  expect(platformMklGetMaxThreads() == 1, "thread query answers 1");
  return bad;
}

// Runs in a fresh process. Small solves need no routine of the library, so they do not load
// it (loading costs tens of milliseconds). With pardisoLast, a solve through the sparse direct
// solver then loads it; without, the library is loaded by a query, and the thread counts the
// solves set while it was not loaded must be in force.
int lazyLoadChild(bool pardisoLast) {
  int bad = 0;
  auto expect = [&bad](bool ok, const char *what) {
    if (!ok) fprintf(stderr, "failed: %s\n", what), ++bad;
  };
  auto solve = [&](nlp::Problem p, int algorithm, int linsolver) {
    VPR_context_ptr ctx = VPR_new();
    if (!ctx) return expect(false, "context created");
    VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
    VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, algorithm);
    VPR_set_int_param(ctx, VPR_PARAM_LINSOLVER, linsolver);
    VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 3);
    VPR_set_int_param(ctx, VPR_PARAM_PAR_BLASNUMTHREADS, 2);
    std::vector<double> x(p.n), lambda(p.n + p.m);
    double obj = 0;
    expect(nlp::defineClassic(ctx, p) == 0 &&
               VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr,
                         nullptr, nullptr, &p) == 0,
           "solve succeeds");
    expect(std::fabs(obj - p.fOpt) <= 1e-6 * std::max(1.0, std::fabs(p.fOpt)), "optimum reached");
    VPR_free(&ctx);
  };
  expect(!platformMklLoaded(), "not loaded at start");
  solve(nlp::hs071(), VPR_ALGORITHM_DIRECT, 0);
  solve(nlp::hs071(), VPR_ALGORITHM_SQP, 0);
  solve(nlp::transportSmall(), VPR_ALGORITHM_ACTIVE, 0);
  solve(nlp::convexQp(), VPR_ALGORITHM_ACTIVE, 0);
  expect(!platformMklLoaded(), "small solves leave the library unloaded");
  if (pardisoLast) {
    solve(nlp::hs071(), VPR_ALGORITHM_DIRECT, VPR_LINSOLVER_MKLPARDISO);
    expect(platformMklLoaded(), "the sparse direct solver loads the library");
  } else {
    // The library's own default follows the OpenMP count (3 after the solves), so the BLAS
    // count tells whether the settings were applied.
    expect(platformMklGetMaxThreads() == 3, "the solves' thread count applied at the load");
    expect(mklRoutines.domainGetMaxThreads(MKL_DOMAIN_BLAS) == 2,
           "the solves' BLAS thread count applied at the load");
  }
  return bad;
}

// Runs in a fresh process. The library's files are found when the context is created, but the
// load at first need fails: a least-squares solve, whose Gauss-Newton Hessian J^T J only the
// library's sparse product forms, must end with the loader's reason, not with a Hessian of
// whatever the work arrays held.
int lateLoadFailureChild() {
  int bad = 0;
  auto expect = [&bad](bool ok, const char *what) {
    if (!ok) fprintf(stderr, "failed: %s\n", what), ++bad;
  };
  // During a solve the text routine gets the solve's user pointer, so the text goes to a static.
  static std::string text;
  VPR_puts *sink = [](const char *s, void *) -> int {
    text += s;
    return 0;
  };
  VPR_context_ptr ctx = VPR_new_puts(sink, nullptr);
  if (!ctx) return expect(false, "context created"), bad;
  platformMklTestUseLibrary("libvorpex-test-no-such-library.so");
  nlp::Problem p = nlp::lsqLine();
  std::vector<double> x(p.n), lambda(p.n + p.m);
  double obj = 0;
  int rc = nlp::defineClassic(ctx, p);
  if (rc == 0)
    rc = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &p);
  expect(rc == VPR_RC_INTERNAL_FAILURE, "the solve ends with the internal-failure code");
  expect(text.find("ERROR: The math kernel library could not be loaded: ") != std::string::npos,
         "the loader's reason is printed");
  VPR_free(&ctx);
  return bad;
}

TEST(PlatformMklLoaderDeathTest, SolvesThatNeedNoLibraryRoutineLeaveItUnloaded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit(lazyLoadChild(true)), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(exit(lazyLoadChild(false)), ::testing::ExitedWithCode(0), "");
}

TEST(PlatformMklLoaderDeathTest, MissingLibraryRefusesContextWithReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit(missingLibraryChild()), ::testing::ExitedWithCode(0), "");
}

TEST(PlatformMklLoaderDeathTest, LoadFailureAtFirstNeedEndsTheSolveWithTheReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit(lateLoadFailureChild()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
