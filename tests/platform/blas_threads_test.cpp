// Threads of the platform BLAS chosen per call by size: small kernels run sequentially even
// when the solve asked the library for several threads, large ones use them, and the calling
// thread's setting is restored after each call. The counts are the library's own report,
// taken inside the call region through the test hook.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "platform/mkl_blas.h"
#include "platform/mkl_pardiso.h"
#include "platform/platform.h"

namespace {

std::vector<int> seen;
void record(int threads) { seen.push_back(threads); }

class BlasThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = platformMklGetMaxThreads();
    seen.clear();
    platformBlasThreadsHook = record;
  }
  void TearDown() override {
    platformBlasThreadsHook = nullptr;
    platformMklSetNumThreads(before_);
  }
  int before_ = 1;
};

double naiveDot(const std::vector<double> &x, const std::vector<double> &y) {
  double s = 0;
  for (size_t i = 0; i < x.size(); i++) s += x[i] * y[i];
  return s;
}

TEST_F(BlasThreads, SmallKernelsSequentialLargeOnesThreaded) {
  platformMklSetNumThreads(4);
  struct Case {
    const char *what;
    int size;  // vector length, or order of the square matrices
    bool level3;
    int expected;
  };
  const Case cases[] = {
      {"dot of 10", 10, false, 1},
      {"dot of 10^6 (below two grains)", 1000000, false, 1},
      {"dot of 2^22", 1 << 22, false, 4},
      {"gemm of order 2 (a 2x2 front)", 2, true, 1},
      {"gemm of order 100", 100, true, 1},
      {"gemm of order 400", 400, true, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    if (!c.level3) {
      std::vector<double> x((size_t)c.size), y((size_t)c.size);
      for (int i = 0; i < c.size; i++) x[(size_t)i] = 1.0 + (i % 7), y[(size_t)i] = 0.5 - (i % 3);
      const double d = platformDdot(c.size, x.data(), 1, y.data(), 1);
      EXPECT_NEAR(d, naiveDot(x, y), 1e-12 * (1.0 + std::abs(naiveDot(x, y))) * c.size);
    } else {
      const size_t n = (size_t)c.size;
      std::vector<double> A(n * n, 1.0), B(n * n, 2.0), C(n * n, 0.0);
      platformDgemm(PCBLAS_COL_MAJOR, PCBLAS_NO_TRANS, PCBLAS_NO_TRANS, c.size, c.size, c.size,
                    1.0, A.data(), c.size, B.data(), c.size, 0.0, C.data(), c.size);
      EXPECT_DOUBLE_EQ(C[0], 2.0 * c.size);
      EXPECT_DOUBLE_EQ(C[n * n - 1], 2.0 * c.size);
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], c.expected);
    // The calling thread's own setting is back to the library-wide count after the call.
    EXPECT_EQ(platformMklGetMaxThreads(), 4);
  }
}

TEST_F(BlasThreads, OneThreadSetsNothing) {
  platformMklSetNumThreads(1);
  const int n = 400;
  std::vector<double> A((size_t)n * n, 1.0), B((size_t)n * n, 1.0), C((size_t)n * n, 0.0);
  platformDgemm(PCBLAS_COL_MAJOR, PCBLAS_NO_TRANS, PCBLAS_NO_TRANS, n, n, n, 1.0, A.data(), n,
                B.data(), n, 0.0, C.data(), n);
  EXPECT_DOUBLE_EQ(C[0], n);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(platformBlasThreadsFor(1e12, 3), 1);
}

// The BLAS thread count, when set, bounds the threads of a large kernel instead of the
// library-wide count.
TEST_F(BlasThreads, BlasCountBoundsLargeKernels) {
  platformMklSetNumThreads(8);
  EXPECT_EQ(platformBlasThreadsFor(1e12, 3), 8);
  EXPECT_EQ(platformBlasThreadsFor(3.0 * 4194304, 3), 3);
  EXPECT_EQ(platformBlasThreadsFor(1000, 1), 1);
  platformMklSetBlasThreads(2);
  EXPECT_EQ(platformBlasThreadsFor(1e12, 3), 2);
  platformMklSetBlasThreads(0);  // 0: the library-wide count again
  EXPECT_EQ(platformBlasThreadsFor(1e12, 3), 8);
}

// Inside a sequential scope of the calling thread (nested scopes end with the outermost) a
// kernel large enough for threads runs on one, and the team choice answers one; after the scope
// the same kernel is threaded again.
TEST_F(BlasThreads, SequentialScopeKeepsLargeKernelsOnOneThread) {
  platformMklSetNumThreads(4);
  const int n = 400;
  std::vector<double> A((size_t)n * n, 1.0), B((size_t)n * n, 1.0), C((size_t)n * n, 0.0);
  auto gemm = [&] {
    seen.clear();
    platformDgemm(PCBLAS_COL_MAJOR, PCBLAS_NO_TRANS, PCBLAS_NO_TRANS, n, n, n, 1.0, A.data(), n, B.data(), n, 0.0,
                  C.data(), n);
    EXPECT_DOUBLE_EQ(C[0], n);
    return seen.size() == 1 ? seen[0] : -1;
  };
  EXPECT_EQ(gemm(), 4);
  platformBlasSequentialBegin();
  platformBlasSequentialBegin();
  EXPECT_EQ(gemm(), 1);
  EXPECT_EQ(platformBlasThreadsFor(1e12, 4), 1);
  platformBlasSequentialEnd();
  EXPECT_EQ(gemm(), 1);  // the outer scope still holds
  platformBlasSequentialEnd();
  EXPECT_EQ(gemm(), 4);
  EXPECT_EQ(platformBlasThreadsFor(1e12, 3), 4);
}

}  // namespace

namespace {

std::vector<std::pair<long long, int>> pardisoSeen;
void recordPardiso(long long phase, int threads) { pardisoSeen.emplace_back(phase, threads); }

// A small system solved with 8 threads asked for runs every phase on one thread; the largest
// factorizations may use them all.
TEST_F(BlasThreads, SparseSolverThreadsBySize) {
  platformMklSetNumThreads(8);
  pardisoSeen.clear();
  platformPardisoThreadsHook = recordPardiso;
  void *pt[64] = {};
  long long iparm[64] = {};
  const long long mtype = -2, maxfct = 1, mnum = 1, n = 3, nrhs = 1, msglvl = 0;
  platformPardisoInit(pt, &mtype, iparm);
  iparm[34] = 0;
  const long long ia[] = {1, 3, 5, 6};
  const long long ja[] = {1, 2, 2, 3, 3};
  const double a[] = {4.0, 1.0, -3.0, 2.0, 1.0};
  long long perm[3] = {};
  double b[] = {2.0, 13.0, -1.0}, x[3] = {};
  long long error = -1;
  for (long long phase : {11LL, 22LL, 33LL}) {
    platformPardiso64(pt, &maxfct, &mnum, &mtype, &phase, &n, a, ia, ja, perm, &nrhs, iparm,
                      &msglvl, b, x, &error);
    ASSERT_EQ(error, 0);
  }
  EXPECT_NEAR(x[1], -2.0, 1e-12);
  const long long release = -1;
  platformPardiso64(pt, &maxfct, &mnum, &mtype, &release, &n, nullptr, ia, ja, perm, &nrhs, iparm,
                    &msglvl, nullptr, nullptr, &error);
  platformPardisoThreadsHook = nullptr;
  ASSERT_EQ(pardisoSeen.size(), 4u);
  for (const auto &ps : pardisoSeen) EXPECT_EQ(ps.second, 1) << "phase " << ps.first;
  EXPECT_EQ(platformMklGetMaxThreads(), 8);
  // A factor of 10^7 entries on 2*10^5 rows (5*10^8 multiply-adds) stays sequential; one of
  // 10^8 entries on 10^5 rows (10^11) uses all eight, its solve too.
  EXPECT_EQ(platformPardisoThreadsFor(22, 200000, 1000000, 10000000), 1);
  EXPECT_EQ(platformPardisoThreadsFor(22, 100000, 1000000, 100000000), 8);
  EXPECT_EQ(platformPardisoThreadsFor(33, 100000, 1000000, 100000000), 8);
  EXPECT_EQ(platformPardisoThreadsFor(22, 10000, 50000, 200000), 1);
  platformMklSetPardisoThreads(2);
  EXPECT_EQ(platformPardisoThreadsFor(22, 100000, 1000000, 100000000), 2);
  platformMklSetPardisoThreads(0);
}

}  // namespace
