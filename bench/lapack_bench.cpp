// Our Cholesky (cdpotrf) and column-pivoted QR (cdgeqp3) against MKL's dpotrf and dgeqp3 on the
// same input in the same run. Our routines reach MKL's level-3 kernels through the BLAS layer
// (blasoption 1). Prints the best of several repetitions and the ratio ours / MKL.
// Usage: bench_lapack_bench [MKL threads, default 1]
#include <mkl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "context/runtime.h"
#include "linalg/lapack.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the shortest of reps timed calls, in seconds, since interruptions can only lengthen a
// run. All work inside run() is timed, including any input restore. With reps at 0 the start value
// 1e300 comes back.
template <class F>
double bestSeconds(int reps, F &&run) {
  double best = 1e300;
  for (int r = 0; r < reps; r++) {
    auto t0 = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// The fixed seed repeats the same matrix in every run. m is widened before the multiplication so
// that the element count can't overflow int.
std::vector<double> randomMatrix(int m, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> A(static_cast<size_t>(m) * n);
  for (auto &x : A) x = d(rng);
  return A;
}

// Forms B^T B, which is positive semidefinite, then adds n to the diagonal so that every
// eigenvalue is at least about n and the factorization can't break down. dsyrk writes the lower
// triangle alone; the strict upper one stays zero.
std::vector<double> spd(int n) {
  std::vector<double> B = randomMatrix(n, n, 7), A(static_cast<size_t>(n) * n);
  cblas_dsyrk(CblasColMajor, CblasLower, CblasTrans, n, n, 1.0, B.data(), n, 0.0, A.data(), n);
  for (int i = 0; i < n; i++) A[i + static_cast<size_t>(i) * n] += n;
  return A;
}

}  // namespace

int main(int argc, char **argv) {
  int threads = argc > 1 ? std::atoi(argv[1]) : 1;
  MKL_Set_Num_Threads(threads);
  VPR_context *ctx = VPR_new();
  ctx->opt.blasoption = 1;
  ctx->blasInitialized = 1;
  std::printf("MKL threads: %d\n", threads);
  std::printf("%-8s %6s %12s %12s %8s\n", "routine", "n", "ours [s]", "MKL [s]", "ratio");
  for (int n : {100, 500, 2000}) {
    const int reps = n <= 500 ? 7 : 3;
    std::vector<double> A0 = spd(n), A;
    int info = 0;
    double ours = bestSeconds(reps, [&] {
      // The factorization overwrites A, so each repetition restores it. The copy is timed on both
      // sides.
      A = A0;
      cdpotrf(ctx, 2 /* lower */, &n, A.data(), &n, &info);
    });
    double mkl = bestSeconds(reps, [&] {
      A = A0;
      LAPACKE_dpotrf(LAPACK_COL_MAJOR, 'L', n, A.data(), n);
    });
    std::printf("%-8s %6d %12.6f %12.6f %8.2f\n", "potrf", n, ours, mkl, ours / mkl);
  }
  for (int n : {100, 500, 2000}) {
    const int reps = n <= 500 ? 5 : 2;
    std::vector<double> A0 = randomMatrix(n, n, 11), A, tau(n), work(34 * n + 32);
    std::vector<int> jpvt(n);
    // MKL's pivot array needs 64-bit integers here, while cdgeqp3 takes int.
    std::vector<long long> jp64(n);
    int info = 0, lwork = static_cast<int>(work.size());
    double ours = bestSeconds(reps, [&] {
      A = A0;
      std::fill(jpvt.begin(), jpvt.end(), 0);
      cdgeqp3(ctx, &n, &n, A.data(), &n, jpvt.data(), tau.data(), work.data(), &lwork, &info);
    });
    double mkl = bestSeconds(reps, [&] {
      A = A0;
      // dgeqp3 moves columns with nonzero entries to the front, so the permutation left by the
      // previous repetition must be cleared.
      std::fill(jp64.begin(), jp64.end(), 0);
      LAPACKE_dgeqp3(LAPACK_COL_MAJOR, n, n, A.data(), n, jp64.data(), tau.data());
    });
    std::printf("%-8s %6d %12.6f %12.6f %8.2f\n", "geqp3", n, ours, mkl, ours / mkl);
  }
  VPR_free(&ctx);
  return 0;
}
