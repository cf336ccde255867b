#include "platform/mkl_blas.h"

#include <cmath>

#include "platform/mkl_loader.h"
#include "platform/mkl_routines.h"

static_assert(sizeof(MKL_INT) == sizeof(pint), "the platform library must use 64-bit integers");

static CBLAS_LAYOUT layoutOf(int v) { return static_cast<CBLAS_LAYOUT>(v); }
static CBLAS_TRANSPOSE transOf(int v) { return static_cast<CBLAS_TRANSPOSE>(v); }
static CBLAS_UPLO uploOf(int v) { return static_cast<CBLAS_UPLO>(v); }
static CBLAS_DIAG diagOf(int v) { return static_cast<CBLAS_DIAG>(v); }
static CBLAS_SIDE sideOf(int v) { return static_cast<CBLAS_SIDE>(v); }

// Until the library is loaded the level-1 pointers hold these stand-ins, which load it and
// forward. Without the library (a context cannot be created then, so solver code never gets
// here) the results are NaN and outputs stay unchanged.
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
  platformDasum = r.dasum;
  platformDaxpy = r.daxpy;
  platformDcopy = r.dcopy;
  platformDdot = r.ddot;
  platformDnrm2 = r.dnrm2;
  platformDscal = r.dscal;
  platformDswap = r.dswap;
}

// The wrappers below make sure the library is loaded (one atomic load once it is) and do
// nothing without it.
#define VPR_REQUIRE_MKL() \
  if (platformMklLoad() != 0) return

void platformDgemv(int layout, int trans, pint m, pint n, double alpha, const double *A, pint lda,
                   const double *x, pint incx, double beta, double *y, pint incy) {
  VPR_REQUIRE_MKL();
  mklRoutines.dgemv(layoutOf(layout), transOf(trans), m, n, alpha, A, lda, x, incx, beta, y, incy);
}

void platformDtpsv(int layout, int uplo, int trans, int diag, pint n, const double *AP, double *x,
                   pint incx) {
  VPR_REQUIRE_MKL();
  mklRoutines.dtpsv(layoutOf(layout), uploOf(uplo), transOf(trans), diagOf(diag), n, AP, x, incx);
}

void platformDtrmv(int layout, int uplo, int trans, int diag, pint n, const double *A, pint lda,
                   double *x, pint incx) {
  VPR_REQUIRE_MKL();
  mklRoutines.dtrmv(layoutOf(layout), uploOf(uplo), transOf(trans), diagOf(diag), n, A, lda, x,
                    incx);
}

void platformDger(int layout, pint m, pint n, double alpha, const double *x, pint incx,
                  const double *y, pint incy, double *A, pint lda) {
  VPR_REQUIRE_MKL();
  mklRoutines.dger(layoutOf(layout), m, n, alpha, x, incx, y, incy, A, lda);
}

void platformDspmv(int layout, int uplo, pint n, double alpha, const double *AP, const double *x,
                   pint incx, double beta, double *y, pint incy) {
  VPR_REQUIRE_MKL();
  mklRoutines.dspmv(layoutOf(layout), uploOf(uplo), n, alpha, AP, x, incx, beta, y, incy);
}

void platformDsbmv(int layout, int uplo, pint n, pint k, double alpha, const double *A, pint lda,
                   const double *x, pint incx, double beta, double *y, pint incy) {
  VPR_REQUIRE_MKL();
  mklRoutines.dsbmv(layoutOf(layout), uploOf(uplo), n, k, alpha, A, lda, x, incx, beta, y, incy);
}

void platformDgemm(int layout, int transa, int transb, pint m, pint n, pint k, double alpha,
                   const double *A, pint lda, const double *B, pint ldb, double beta, double *C,
                   pint ldc) {
  VPR_REQUIRE_MKL();
  mklRoutines.dgemm(layoutOf(layout), transOf(transa), transOf(transb), m, n, k, alpha, A, lda, B,
                    ldb, beta, C, ldc);
}

void platformDtrmm(int layout, int side, int uplo, int transa, int diag, pint m, pint n,
                   double alpha, const double *A, pint lda, double *B, pint ldb) {
  VPR_REQUIRE_MKL();
  mklRoutines.dtrmm(layoutOf(layout), sideOf(side), uploOf(uplo), transOf(transa), diagOf(diag),
                    m, n, alpha, A, lda, B, ldb);
}

void platformDtrsm(int layout, int side, int uplo, int transa, int diag, pint m, pint n,
                   double alpha, const double *A, pint lda, double *B, pint ldb) {
  VPR_REQUIRE_MKL();
  mklRoutines.dtrsm(layoutOf(layout), sideOf(side), uploOf(uplo), transOf(transa), diagOf(diag),
                    m, n, alpha, A, lda, B, ldb);
}

void platformDsyrk(int layout, int uplo, int trans, pint n, pint k, double alpha, const double *A,
                   pint lda, double beta, double *C, pint ldc) {
  VPR_REQUIRE_MKL();
  mklRoutines.dsyrk(layoutOf(layout), uploOf(uplo), transOf(trans), n, k, alpha, A, lda, beta, C,
                    ldc);
}

void platformDcsrcoo(const pint *job, pint n, double *acsr, pint *ja, pint *ia, pint *nnz,
                     double *acoo, pint *rowind, pint *colind, pint *info) {
  VPR_REQUIRE_MKL();
  mklRoutines.dcsrcoo(job, &n, acsr, ja, ia, nnz, acoo, rowind, colind, info);
}

void platformDcsrmultcsr(char trans, pint request, pint sort, pint m, pint n, pint k, double *a,
                         pint *ja, pint *ia, double *b, pint *jb, pint *ib, double *c, pint *jc,
                         pint *ic, pint nnzmax, pint *info) {
  VPR_REQUIRE_MKL();
  mklRoutines.dcsrmultcsr(&trans, &request, &sort, &m, &n, &k, a, ja, ia, b, jb, ib, c, jc, ic,
                          &nnzmax, info);
}

void platformDcoomv(char trans, pint m, pint k, const double *val, const pint *rowind,
                    const pint *colind, pint nnz, const double *x, double *y) {
  VPR_REQUIRE_MKL();
  const double one = 1.0, zero = 0.0;
  const char descr[6] = {'G', 'L', 'N', 'C', 'x', 'x'};
  mklRoutines.dcoomv(&trans, &m, &k, &one, descr, val, rowind, colind, &nnz, x, &zero, y);
}

void platformDcsrmv(char trans, pint m, pint k, const double *val, const pint *indx,
                    const pint *pntrb, const pint *pntre, const double *x, double *y) {
  VPR_REQUIRE_MKL();
  const double one = 1.0, zero = 0.0;
  const char descr[6] = {'G', 'L', 'N', 'C', 'x', 'x'};
  mklRoutines.dcsrmv(&trans, &m, &k, &one, descr, val, indx, pntrb, pntre, x, &zero, y);
}
