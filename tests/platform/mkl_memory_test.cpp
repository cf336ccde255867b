// The routines the math kernel library allocates through: freed blocks of the middle sizes are
// kept per thread for the next request, calloc still gives zeros, the library really uses the
// routines, and an allocator chosen by somebody else is left alone.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mkl_loader.h"
#include "platform/mkl_memory.h"
#include "platform/mkl_pardiso.h"
#include "vorpex.h"

namespace {

// Blocks are kept only while a solve runs on the thread: every case runs inside a scope.
class MklMemory : public ::testing::Test {
 protected:
  void SetUp() override { platformMklReleaseCache(); }
  void TearDown() override { platformMklReleaseCache(); }
  PlatformMklCacheScope solve;
};

TEST_F(MklMemory, FreedMiddleSizedBlocksAreReusedAndCallocGivesZeros) {
  size_t bytes = 0;
  unsigned char *a = static_cast<unsigned char *>(platformMklMalloc(100000));
  ASSERT_NE(a, nullptr);
  std::memset(a, 0xab, 100000);
  platformMklFree(a);
  EXPECT_EQ(platformMklCachedBlocks(&bytes), 1u);
  EXPECT_GE(bytes, 100000u);
  // The kept block serves the next request that fits, and calloc clears what it hands out.
  unsigned char *b = static_cast<unsigned char *>(platformMklCalloc(9000, 10));
  EXPECT_EQ(b, a);
  EXPECT_EQ(platformMklCachedBlocks(nullptr), 0u);
  for (size_t i = 0; i < 90000; i++) ASSERT_EQ(b[i], 0) << i;
  platformMklFree(b);
  // A much smaller request does not take the large block; neither does a larger one.
  void *small = platformMklMalloc(20000);
  EXPECT_NE(small, a);
  void *larger = platformMklMalloc(300000);
  EXPECT_NE(larger, a);
  EXPECT_EQ(platformMklCachedBlocks(nullptr), 1u);
  platformMklFree(small);
  platformMklFree(larger);
  EXPECT_EQ(platformMklCachedBlocks(nullptr), 3u);
}

TEST_F(MklMemory, OnlyMiddleSizesAreKeptAndTheCacheIsBounded) {
  platformMklFree(platformMklMalloc(100));                   // small: to the C library
  platformMklFree(platformMklMalloc(size_t(3) << 20));        // 3 MB: to the C library
  EXPECT_EQ(platformMklCachedBlocks(nullptr), 0u);
  platformMklFree(nullptr);
  // Twenty blocks of 1 MB: at most 4 MB are kept.
  std::vector<void *> blocks;
  for (int i = 0; i < 20; i++) blocks.push_back(platformMklMalloc(size_t(1) << 20));
  for (void *p : blocks) platformMklFree(p);
  size_t bytes = 0;
  const size_t kept = platformMklCachedBlocks(&bytes);
  EXPECT_GE(kept, 3u);
  EXPECT_LE(kept, 4u);
  EXPECT_LE(bytes, size_t(4) << 20);
  // Sixteen slots at most.
  platformMklReleaseCache();
  blocks.clear();
  for (int i = 0; i < 20; i++) blocks.push_back(platformMklMalloc(20000));
  for (void *p : blocks) platformMklFree(p);
  EXPECT_EQ(platformMklCachedBlocks(nullptr), 16u);
}

TEST_F(MklMemory, CallocOverflowAndRealloc) {
  EXPECT_EQ(platformMklCalloc(SIZE_MAX / 2, 4), nullptr);
  char *p = static_cast<char *>(platformMklMalloc(10));
  std::memcpy(p, "abcdefghi", 10);
  p = static_cast<char *>(platformMklRealloc(p, 50000));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "abcdefghi");
  platformMklFree(p);
  EXPECT_EQ(platformMklCachedBlocks(nullptr), 1u);
}

// Blocks a thread keeps are its own: another thread neither sees nor takes them, and its own go
// back to the C library when its solve ends (the leak checker of the sanitizer build watches).
TEST_F(MklMemory, BlocksStayWithTheirThread) {
  void *mine = platformMklMalloc(50000);
  platformMklFree(mine);
  size_t seen = 99;
  void *theirs = nullptr;
  size_t keptByThread = 0, leftByThread = 99;
  std::thread t([&] {
    {
      PlatformMklCacheScope threadSolve;
      seen = platformMklCachedBlocks(nullptr);
      theirs = platformMklMalloc(50000);
      platformMklFree(theirs);
      platformMklFree(platformMklMalloc(60000));
      keptByThread = platformMklCachedBlocks(nullptr);
    }
    leftByThread = platformMklCachedBlocks(nullptr);
  });
  t.join();
  EXPECT_EQ(seen, 0u);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(keptByThread, 2u);
  EXPECT_EQ(leftByThread, 0u);
  EXPECT_EQ(platformMklCachedBlocks(nullptr), 1u);
}

// Outside a solve nothing is kept; the end of the outermost solve gives the blocks back, the end
// of a nested one does not.
TEST(MklMemoryScope, BlocksAreKeptOnlyWhileASolveRuns) {
  platformMklReleaseCache();
  platformMklFree(platformMklMalloc(50000));
  EXPECT_EQ(platformMklCachedBlocks(nullptr), 0u);
  {
    PlatformMklCacheScope outer;
    platformMklFree(platformMklMalloc(50000));
    {
      PlatformMklCacheScope nested;
      platformMklFree(platformMklMalloc(60000));
    }
    EXPECT_EQ(platformMklCachedBlocks(nullptr), 2u);
  }
  EXPECT_EQ(platformMklCachedBlocks(nullptr), 0u);
}

TEST_F(MklMemory, InstallLeavesAnotherAllocatorAlone) {
  using M = void *(*)(size_t);
  using C = void *(*)(size_t, size_t);
  using R = void *(*)(void *, size_t);
  using F = void (*)(void *);
  M m = &std::malloc;
  C c = &std::calloc;
  R r = &std::realloc;
  F f = +[](void *p) { std::free(p); };  // not the C library's own free
  EXPECT_EQ(platformMklInstallAllocator(&m, &c, &r, &f), 0);
  EXPECT_EQ(m, &std::malloc);
  EXPECT_EQ(platformMklInstallAllocator(nullptr, &c, &r, &f), 0);
  f = &std::free;
  EXPECT_EQ(platformMklInstallAllocator(&m, &c, &r, &f), 1);
  EXPECT_EQ(m, &platformMklMalloc);
  EXPECT_EQ(c, &platformMklCalloc);
  EXPECT_EQ(r, &platformMklRealloc);
  EXPECT_EQ(f, &platformMklFree);
  EXPECT_EQ(platformMklInstallAllocator(&m, &c, &r, &f), 1);  // already ours
}

// The loaded library allocates through our routines: the sparse solver's analysis and release of
// a small matrix leave their work space in the calling thread's cache, and the next analysis
// takes it from there.
TEST_F(MklMemory, TheLibraryAllocatesThroughTheseRoutines) {
  ASSERT_EQ(platformMklLoad(), 0) << platformMklLoadMessage();
  void **slot = static_cast<void **>(dlsym(RTLD_DEFAULT, "i_malloc"));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, reinterpret_cast<void *>(&platformMklMalloc));
  // [[4 1 0] [1 4 1] [0 1 4]], upper triangle, 1-based.
  long long n = 3, ia[] = {1, 3, 5, 6}, ja[] = {1, 2, 2, 3, 3}, perm[3] = {}, iparm[64] = {};
  double a[] = {4, 1, 4, 1, 4}, b[] = {5, 6, 5}, x[3] = {};
  long long mtype = -2, maxfct = 1, mnum = 1, nrhs = 1, msglvl = 0, error = 0;
  auto solveOnce = [&] {
    void *pt[64] = {};
    platformPardisoInit(pt, &mtype, iparm);
    iparm[34] = 0;
    for (long long phase : {13LL, -1LL}) {
      platformPardiso64(pt, &maxfct, &mnum, &mtype, &phase, &n, a, ia, ja, perm, &nrhs, iparm,
                        &msglvl, b, x, &error);
      ASSERT_EQ(error, 0);
      if (phase == 13) {
        for (double xi : x) EXPECT_NEAR(xi, 1.0, 1e-12);
      }
    }
  };
  solveOnce();
  const size_t keptAfterFirst = platformMklCachedBlocks(nullptr);
  EXPECT_GT(keptAfterFirst, 0u);
  solveOnce();
  // The second solve drew on the kept blocks and gave them back: no more are kept than before.
  EXPECT_EQ(platformMklCachedBlocks(nullptr), keptAfterFirst);
}

// A solve keeps the library's blocks while it runs (an SQP solve on the platform's solver
// releases the inner solves' factorizations between its evaluations) and holds none after it:
// min (x-1)^2 + (y-2)^2 s.t. x + y <= 1 has its optimum at (0, 1), f = 2.
int quietPuts(const char *, void *) { return 0; }
size_t keptDuringSolve = 0;
int fcQuad(const int, const int, const int, const int, const int, const double *const x,
           const double *const, double *const obj, double *const c, double *const, double *const,
           double *const, double *const, void *) {
  keptDuringSolve = std::max(keptDuringSolve, platformMklCachedBlocks(nullptr));
  *obj = (x[0] - 1) * (x[0] - 1) + (x[1] - 2) * (x[1] - 2);
  c[0] = x[0] + x[1];
  return 0;
}
int gaQuad(const int, const int, const int, const int, const int, const double *const x,
           const double *const, double *const, double *const, double *const g, double *const jac,
           double *const, double *const, void *) {
  g[0] = 2 * (x[0] - 1);
  g[1] = 2 * (x[1] - 2);
  jac[0] = jac[1] = 1;
  return 0;
}
int hQuad(const int, const int, const int, const int, const int, const double *const,
          const double *const, double *const, double *const, double *const, double *const,
          double *const h, double *const, void *) {
  h[0] = h[1] = 2;
  return 0;
}

TEST(MklMemoryScope, ASolveHoldsNoBlocksAfterItEnds) {
  platformMklReleaseCache();
  VPR_context *ctx = VPR_new_puts(quietPuts, nullptr);
  ASSERT_NE(ctx, nullptr);
  VPR_set_char_param_by_name(ctx, "algorithm", "sqp");
  VPR_set_char_param_by_name(ctx, "linsolver", "mklpardiso");
  const double xl[] = {-10, -10}, xu[] = {10, 10}, cl[] = {-1e20}, cu[] = {1};
  const int cType[] = {0}, jv[] = {0, 1}, jc[] = {0, 0}, hr[] = {0, 1}, hc[] = {0, 1};
  const double x0[] = {3, 3};
  ASSERT_EQ(VPR_init_problem(ctx, 2, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_QUADRATIC, xl, xu, 1, cType,
                             cl, cu, 2, jv, jc, 2, hr, hc, x0, nullptr),
            0);
  VPR_set_func_callback(ctx, fcQuad);
  VPR_set_grad_callback(ctx, gaQuad);
  VPR_set_hess_callback(ctx, hQuad);
  double x[2], lambda[3], obj = 0;
  keptDuringSolve = 0;
  EXPECT_EQ(VPR_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr),
            0);
  EXPECT_NEAR(obj, 2.0, 1e-6);
  EXPECT_NEAR(x[0], 0.0, 1e-6);
  EXPECT_NEAR(x[1], 1.0, 1e-6);
  EXPECT_GT(keptDuringSolve, 0u);
  EXPECT_EQ(platformMklCachedBlocks(nullptr), 0u);
  VPR_free(&ctx);
}

}  // namespace
