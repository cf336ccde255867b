#include "platform/mkl_blas.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <omp.h>

#include "platform/mkl_loader.h"
#include "platform/mkl_routines.h"
#include "platform/platform.h"

static_assert(sizeof(MKL_INT) == sizeof(pint), "the platform library must use 64-bit integers");

static CBLAS_LAYOUT layoutOf(int v) { return static_cast<CBLAS_LAYOUT>(v); }
static CBLAS_TRANSPOSE transOf(int v) { return static_cast<CBLAS_TRANSPOSE>(v); }
static CBLAS_UPLO uploOf(int v) { return static_cast<CBLAS_UPLO>(v); }
static CBLAS_DIAG diagOf(int v) { return static_cast<CBLAS_DIAG>(v); }
static CBLAS_SIDE sideOf(int v) { return static_cast<CBLAS_SIDE>(v); }

// ---------------------------------------------------------------------------------------------
// Threads per call. The library's threaded kernels pay only when a call has enough work: on
// the short vectors and small fronts of a sparse factorization a team of threads costs more to
// start and to join than the work itself, and its idle members spin on the processors the
// solve needs. So each kernel asks for threads by its size: none below a grain of work per
// thread, at most the count the solve asked for. The count is set for the calling thread only
// (the library's thread-local setting), for the length of the call.
// ---------------------------------------------------------------------------------------------
namespace {

std::atomic<int> blasGlobalThreads{1};  // the library's thread count as last set (or its default)
std::atomic<int> blasDomainThreads{0};  // the BLAS thread count when one was set, else 0
std::atomic<int> pardisoDomainThreads{0};  // the sparse solver's count when one was set, else 0

// Work units (elements for vector and matrix-vector kernels, multiply-adds for matrix-matrix
// kernels) from which one more thread pays: about 0.2-1 ms of work for each thread. Smaller
// grains paid on an idle machine but lost on a busy one, where a team waits at every join for
// members the system has descheduled (vector kernels, being bound by memory, gain little).
constexpr double kVectorGrain = 1048576.0;
constexpr double kMatrixVectorGrain = 2097152.0;
constexpr double kMatrixMatrixGrain = 4194304.0;
// Independent matrix products shared out in a team of our own (the factorization's panel
// products of one front): each team is a fork and a join of its own, and on a loaded machine a
// join waits for members the system has descheduled (milliseconds), so a member needs some
// 2^25 multiply-adds (1-2 ms) to pay for its place.
constexpr double kDefaultTeamGrain = 33554432.0;
std::atomic<double> teamGrain{kDefaultTeamGrain};

// Depth of the calling thread's sequential scopes (platformBlasSequentialBegin/End).
thread_local int sequentialDepth = 0;

int blasThreadsAsked() {
  const int domain = blasDomainThreads.load(std::memory_order_relaxed);
  return domain > 0 ? domain : blasGlobalThreads.load(std::memory_order_relaxed);
}

// One thread per grain of work, at least two grains for a second thread, at most those asked.
int threadsFor(int asked, double work, double grain) {
  const double fit = work / grain;
  if (asked <= 1 || fit < 2.0) return 1;
  return fit < asked ? static_cast<int>(fit) : asked;
}

// Sets the library's thread count of this thread for one call and restores it after. A call
// made by a member of a running team (the factorization's panel products) runs sequentially:
// the team already holds the processors, and the product of each member is then the same as
// on one thread.
class ThreadRegion {
 public:
  ThreadRegion(double work, double grain) {
    const int asked = blasThreadsAsked();
    if (asked <= 1) return;  // sequential already: nothing to set
    const bool alone = omp_in_parallel() || sequentialDepth > 0;
    previous_ = mklRoutines.setNumThreadsLocal(alone ? 1 : threadsFor(asked, work, grain));
    set_ = true;
    if (platformBlasThreadsHook)
      platformBlasThreadsHook(mklRoutines.domainGetMaxThreads(MKL_DOMAIN_BLAS));
  }
  ~ThreadRegion() {
    if (set_) mklRoutines.setNumThreadsLocal(previous_);
  }
  ThreadRegion(const ThreadRegion &) = delete;
  ThreadRegion &operator=(const ThreadRegion &) = delete;

 private:
  int previous_ = 0;
  bool set_ = false;
};

double absCount(pint n) { return n < 0 ? 0.0 : static_cast<double>(n); }

}  // namespace

void (*platformBlasThreadsHook)(int threads) = nullptr;

void platformBlasRecordThreads(int global, int domain) {
  if (global >= 0) blasGlobalThreads.store(global < 1 ? 1 : global, std::memory_order_relaxed);
  if (domain >= 0) blasDomainThreads.store(domain, std::memory_order_relaxed);
}

void platformPardisoRecordThreads(int domain) {
  if (domain >= 0) pardisoDomainThreads.store(domain, std::memory_order_relaxed);
}

// The sparse solver synchronises its threads at every level of the elimination tree and runs
// threaded dense kernels inside its threaded regions, so a thread pays only for far more work
// than in one dense kernel: with the minimum-degree ordering and 1x1/2x2 pivoting of the
// interior point, a factorization of 2*10^5 rows (5*10^8 estimated multiply-adds) ran more than
// 15 times slower with several threads than with one on a loaded machine. Threads are thus
// kept for the factorizations of about 10^9 multiply-adds per thread (estimated from the
// factor's entries, nnzL^2 / n), solves of 2^23 factor entries per thread, analyses of 2^21
// matrix entries per thread.
int platformPardisoThreadsFor(long long phase, long long n, long long matrixEntries,
                              long long factorEntries) {
  const int domain = pardisoDomainThreads.load(std::memory_order_relaxed);
  const int asked = domain > 0 ? domain : blasGlobalThreads.load(std::memory_order_relaxed);
  if (asked <= 1 || n <= 0) return 1;
  const double a = static_cast<double>(matrixEntries > 0 ? matrixEntries : 0);
  // Before the analysis reported the factor's size, take the matrix's as its least.
  const double f = std::max(static_cast<double>(factorEntries), a);
  if (phase == 11) return threadsFor(asked, a, 2097152.0);
  if (phase == 12 || phase == 13 || phase == 22 || phase == 23)
    return threadsFor(asked, f * f / static_cast<double>(n), 1073741824.0);
  if (phase == 33 || phase == 331 || phase == 332 || phase == 333)
    return threadsFor(asked, f, 8388608.0);
  return 1;
}

int platformMklSetLocalThreads(int n) {
  if (platformMklLoad() != 0) return 0;
  return mklRoutines.setNumThreadsLocal(n);
}

void platformBlasSetTeamGrain(double grain) {
  teamGrain.store(grain > 0.0 ? grain : kDefaultTeamGrain, std::memory_order_relaxed);
}

void platformBlasSequentialBegin() { sequentialDepth++; }
void platformBlasSequentialEnd() {
  if (sequentialDepth > 0) sequentialDepth--;
}

int platformBlasThreadsFor(double work, int kind) {
  if (sequentialDepth > 0) return 1;
  const double grain = kind == 1   ? kVectorGrain
                       : kind == 2 ? kMatrixVectorGrain
                       : kind == 3 ? kMatrixMatrixGrain
                                   : teamGrain.load(std::memory_order_relaxed);
  return threadsFor(blasThreadsAsked(), work, grain);
}

// Level 1 through the thread choice. While the library is not loaded the pointers hold
// stand-ins that load it first; without the library (a context cannot be created then, so
// solver code never gets here) the results are NaN and outputs stay unchanged.
static double sizedDasum(pint n, const double *x, pint incx) {
  ThreadRegion r(absCount(n), kVectorGrain);
  return mklRoutines.dasum(n, x, incx);
}
static void sizedDaxpy(pint n, double alpha, const double *x, pint incx, double *y, pint incy) {
  ThreadRegion r(absCount(n), kVectorGrain);
  mklRoutines.daxpy(n, alpha, x, incx, y, incy);
}
static void sizedDcopy(pint n, const double *x, pint incx, double *y, pint incy) {
  ThreadRegion r(absCount(n), kVectorGrain);
  mklRoutines.dcopy(n, x, incx, y, incy);
}
static double sizedDdot(pint n, const double *x, pint incx, const double *y, pint incy) {
  ThreadRegion r(absCount(n), kVectorGrain);
  return mklRoutines.ddot(n, x, incx, y, incy);
}
static double sizedDnrm2(pint n, const double *x, pint incx) {
  ThreadRegion r(absCount(n), kVectorGrain);
  return mklRoutines.dnrm2(n, x, incx);
}
static void sizedDscal(pint n, double alpha, double *x, pint incx) {
  ThreadRegion r(absCount(n), kVectorGrain);
  mklRoutines.dscal(n, alpha, x, incx);
}
static void sizedDswap(pint n, double *x, pint incx, double *y, pint incy) {
  ThreadRegion r(absCount(n), kVectorGrain);
  mklRoutines.dswap(n, x, incx, y, incy);
}

static double firstDasum(pint n, const double *x, pint incx) {
  return platformMklLoad() == 0 ? platformDasum(n, x, incx) : NAN;
}
static void firstDaxpy(pint n, double alpha, const double *x, pint incx, double *y, pint incy) {
  if (platformMklLoad() == 0) platformDaxpy(n, alpha, x, incx, y, incy);
}
static void firstDcopy(pint n, const double *x, pint incx, double *y, pint incy) {
  if (platformMklLoad() == 0) platformDcopy(n, x, incx, y, incy);
}
static double firstDdot(pint n, const double *x, pint incx, const double *y, pint incy) {
  return platformMklLoad() == 0 ? platformDdot(n, x, incx, y, incy) : NAN;
}
static double firstDnrm2(pint n, const double *x, pint incx) {
  return platformMklLoad() == 0 ? platformDnrm2(n, x, incx) : NAN;
}
static void firstDscal(pint n, double alpha, double *x, pint incx) {
  if (platformMklLoad() == 0) platformDscal(n, alpha, x, incx);
}
static void firstDswap(pint n, double *x, pint incx, double *y, pint incy) {
  if (platformMklLoad() == 0) platformDswap(n, x, incx, y, incy);
}

double (*platformDasum)(pint, const double *, pint) = firstDasum;
void (*platformDaxpy)(pint, double, const double *, pint, double *, pint) = firstDaxpy;
void (*platformDcopy)(pint, const double *, pint, double *, pint) = firstDcopy;
double (*platformDdot)(pint, const double *, pint, const double *, pint) = firstDdot;
double (*platformDnrm2)(pint, const double *, pint) = firstDnrm2;
void (*platformDscal)(pint, double, double *, pint) = firstDscal;
void (*platformDswap)(pint, double *, pint, double *, pint) = firstDswap;

void platformInstallLevel1(const MklRoutines &r) {
  // The library starts with its own default thread count (the processors, or its environment
  // variables); a solve's thread set-up replaces it.
  blasGlobalThreads.store(r.getMaxThreads() < 1 ? 1 : r.getMaxThreads(), std::memory_order_relaxed);
  platformDasum = sizedDasum;
  platformDaxpy = sizedDaxpy;
  platformDcopy = sizedDcopy;
  platformDdot = sizedDdot;
  platformDnrm2 = sizedDnrm2;
  platformDscal = sizedDscal;
  platformDswap = sizedDswap;
}

// The wrappers below make sure the library is loaded (one atomic load once it is) and do
// nothing without it.
#define VPR_REQUIRE_MKL() \
  if (platformMklLoad() != 0) return

void platformDgemv(int layout, int trans, pint m, pint n, double alpha, const double *A, pint lda,
                   const double *x, pint incx, double beta, double *y, pint incy) {
  VPR_REQUIRE_MKL();
  ThreadRegion r(absCount(m) * absCount(n), kMatrixVectorGrain);
  mklRoutines.dgemv(layoutOf(layout), transOf(trans), m, n, alpha, A, lda, x, incx, beta, y, incy);
}

void platformDtpsv(int layout, int uplo, int trans, int diag, pint n, const double *AP, double *x,
                   pint incx) {
  VPR_REQUIRE_MKL();
  ThreadRegion r(absCount(n) * absCount(n) / 2, kMatrixVectorGrain);
  mklRoutines.dtpsv(layoutOf(layout), uploOf(uplo), transOf(trans), diagOf(diag), n, AP, x, incx);
}

void platformDtrmv(int layout, int uplo, int trans, int diag, pint n, const double *A, pint lda,
                   double *x, pint incx) {
  VPR_REQUIRE_MKL();
  ThreadRegion r(absCount(n) * absCount(n) / 2, kMatrixVectorGrain);
  mklRoutines.dtrmv(layoutOf(layout), uploOf(uplo), transOf(trans), diagOf(diag), n, A, lda, x,
                    incx);
}

void platformDger(int layout, pint m, pint n, double alpha, const double *x, pint incx,
                  const double *y, pint incy, double *A, pint lda) {
  VPR_REQUIRE_MKL();
  ThreadRegion r(absCount(m) * absCount(n), kMatrixVectorGrain);
  mklRoutines.dger(layoutOf(layout), m, n, alpha, x, incx, y, incy, A, lda);
}

void platformDspmv(int layout, int uplo, pint n, double alpha, const double *AP, const double *x,
                   pint incx, double beta, double *y, pint incy) {
  VPR_REQUIRE_MKL();
  ThreadRegion r(absCount(n) * absCount(n) / 2, kMatrixVectorGrain);
  mklRoutines.dspmv(layoutOf(layout), uploOf(uplo), n, alpha, AP, x, incx, beta, y, incy);
}

void platformDsbmv(int layout, int uplo, pint n, pint k, double alpha, const double *A, pint lda,
                   const double *x, pint incx, double beta, double *y, pint incy) {
  VPR_REQUIRE_MKL();
  ThreadRegion r(absCount(n) * absCount(k + 1), kMatrixVectorGrain);
  mklRoutines.dsbmv(layoutOf(layout), uploOf(uplo), n, k, alpha, A, lda, x, incx, beta, y, incy);
}

void platformDgemm(int layout, int transa, int transb, pint m, pint n, pint k, double alpha,
                   const double *A, pint lda, const double *B, pint ldb, double beta, double *C,
                   pint ldc) {
  VPR_REQUIRE_MKL();
  ThreadRegion r(absCount(m) * absCount(n) * absCount(k), kMatrixMatrixGrain);
  mklRoutines.dgemm(layoutOf(layout), transOf(transa), transOf(transb), m, n, k, alpha, A, lda, B,
                    ldb, beta, C, ldc);
}

void platformDtrmm(int layout, int side, int uplo, int transa, int diag, pint m, pint n,
                   double alpha, const double *A, pint lda, double *B, pint ldb) {
  VPR_REQUIRE_MKL();
  ThreadRegion r(absCount(m) * absCount(n) * (side == PCBLAS_LEFT ? absCount(m) : absCount(n)) / 2,
                 kMatrixMatrixGrain);
  mklRoutines.dtrmm(layoutOf(layout), sideOf(side), uploOf(uplo), transOf(transa), diagOf(diag),
                    m, n, alpha, A, lda, B, ldb);
}

void platformDtrsm(int layout, int side, int uplo, int transa, int diag, pint m, pint n,
                   double alpha, const double *A, pint lda, double *B, pint ldb) {
  VPR_REQUIRE_MKL();
  ThreadRegion r(absCount(m) * absCount(n) * (side == PCBLAS_LEFT ? absCount(m) : absCount(n)) / 2,
                 kMatrixMatrixGrain);
  mklRoutines.dtrsm(layoutOf(layout), sideOf(side), uploOf(uplo), transOf(transa), diagOf(diag),
                    m, n, alpha, A, lda, B, ldb);
}

void platformDsyrk(int layout, int uplo, int trans, pint n, pint k, double alpha, const double *A,
                   pint lda, double beta, double *C, pint ldc) {
  VPR_REQUIRE_MKL();
  ThreadRegion r(absCount(n) * absCount(n) * absCount(k) / 2, kMatrixMatrixGrain);
  mklRoutines.dsyrk(layoutOf(layout), uploOf(uplo), transOf(trans), n, k, alpha, A, lda, beta, C,
                    ldc);
}

void platformDcsrcoo(const pint *job, pint n, double *acsr, pint *ja, pint *ia, pint *nnz,
                     double *acoo, pint *rowind, pint *colind, pint *info) {
  VPR_REQUIRE_MKL();
  ThreadRegion r(absCount(*nnz), kVectorGrain);
  mklRoutines.dcsrcoo(job, &n, acsr, ja, ia, nnz, acoo, rowind, colind, info);
}

void platformDcsrmultcsr(char trans, pint request, pint sort, pint m, pint n, pint k, double *a,
                         pint *ja, pint *ia, double *b, pint *jb, pint *ib, double *c, pint *jc,
                         pint *ic, pint nnzmax, pint *info) {
  VPR_REQUIRE_MKL();
  ThreadRegion r(absCount(nnzmax), kVectorGrain);
  mklRoutines.dcsrmultcsr(&trans, &request, &sort, &m, &n, &k, a, ja, ia, b, jb, ib, c, jc, ic,
                          &nnzmax, info);
}

void platformDcoomv(char trans, pint m, pint k, const double *val, const pint *rowind,
                    const pint *colind, pint nnz, const double *x, double *y) {
  VPR_REQUIRE_MKL();
  const double one = 1.0, zero = 0.0;
  const char descr[6] = {'G', 'L', 'N', 'C', 'x', 'x'};
  ThreadRegion r(absCount(nnz), kVectorGrain);
  mklRoutines.dcoomv(&trans, &m, &k, &one, descr, val, rowind, colind, &nnz, x, &zero, y);
}

void platformDcsrmv(char trans, pint m, pint k, const double *val, const pint *indx,
                    const pint *pntrb, const pint *pntre, const double *x, double *y) {
  VPR_REQUIRE_MKL();
  const double one = 1.0, zero = 0.0;
  const char descr[6] = {'G', 'L', 'N', 'C', 'x', 'x'};
  ThreadRegion r(m > 0 ? absCount(pntre[m - 1] - pntrb[0]) : 0.0, kVectorGrain);
  mklRoutines.dcsrmv(&trans, &m, &k, &one, descr, val, indx, pntrb, pntre, x, &zero, y);
}
