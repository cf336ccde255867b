#include "platform/mkl_blas.h"

#include <mkl.h>

static_assert(sizeof(MKL_INT) == sizeof(pint), "the platform library must use 64-bit integers");

static CBLAS_LAYOUT layoutOf(int v) { return static_cast<CBLAS_LAYOUT>(v); }
static CBLAS_TRANSPOSE transOf(int v) { return static_cast<CBLAS_TRANSPOSE>(v); }
static CBLAS_UPLO uploOf(int v) { return static_cast<CBLAS_UPLO>(v); }
static CBLAS_DIAG diagOf(int v) { return static_cast<CBLAS_DIAG>(v); }
static CBLAS_SIDE sideOf(int v) { return static_cast<CBLAS_SIDE>(v); }

double (*const platformDasum)(pint, const double *, pint) = cblas_dasum;
void (*const platformDaxpy)(pint, double, const double *, pint, double *, pint) = cblas_daxpy;
void (*const platformDcopy)(pint, const double *, pint, double *, pint) = cblas_dcopy;
double (*const platformDdot)(pint, const double *, pint, const double *, pint) = cblas_ddot;
double (*const platformDnrm2)(pint, const double *, pint) = cblas_dnrm2;
void (*const platformDscal)(pint, double, double *, pint) = cblas_dscal;
void (*const platformDswap)(pint, double *, pint, double *, pint) = cblas_dswap;

void platformDgemv(int layout, int trans, pint m, pint n, double alpha, const double *A, pint lda,
                   const double *x, pint incx, double beta, double *y, pint incy) {
  cblas_dgemv(layoutOf(layout), transOf(trans), m, n, alpha, A, lda, x, incx, beta, y, incy);
}

void platformDtpsv(int layout, int uplo, int trans, int diag, pint n, const double *AP, double *x,
                   pint incx) {
  cblas_dtpsv(layoutOf(layout), uploOf(uplo), transOf(trans), diagOf(diag), n, AP, x, incx);
}

void platformDtrmv(int layout, int uplo, int trans, int diag, pint n, const double *A, pint lda,
                   double *x, pint incx) {
  cblas_dtrmv(layoutOf(layout), uploOf(uplo), transOf(trans), diagOf(diag), n, A, lda, x, incx);
}

void platformDger(int layout, pint m, pint n, double alpha, const double *x, pint incx,
                  const double *y, pint incy, double *A, pint lda) {
  cblas_dger(layoutOf(layout), m, n, alpha, x, incx, y, incy, A, lda);
}

void platformDspmv(int layout, int uplo, pint n, double alpha, const double *AP, const double *x,
                   pint incx, double beta, double *y, pint incy) {
  cblas_dspmv(layoutOf(layout), uploOf(uplo), n, alpha, AP, x, incx, beta, y, incy);
}

void platformDsbmv(int layout, int uplo, pint n, pint k, double alpha, const double *A, pint lda,
                   const double *x, pint incx, double beta, double *y, pint incy) {
  cblas_dsbmv(layoutOf(layout), uploOf(uplo), n, k, alpha, A, lda, x, incx, beta, y, incy);
}

void platformDgemm(int layout, int transa, int transb, pint m, pint n, pint k, double alpha,
                   const double *A, pint lda, const double *B, pint ldb, double beta, double *C,
                   pint ldc) {
  cblas_dgemm(layoutOf(layout), transOf(transa), transOf(transb), m, n, k, alpha, A, lda, B, ldb,
              beta, C, ldc);
}

void platformDtrmm(int layout, int side, int uplo, int transa, int diag, pint m, pint n,
                   double alpha, const double *A, pint lda, double *B, pint ldb) {
  cblas_dtrmm(layoutOf(layout), sideOf(side), uploOf(uplo), transOf(transa), diagOf(diag), m, n,
              alpha, A, lda, B, ldb);
}

void platformDtrsm(int layout, int side, int uplo, int transa, int diag, pint m, pint n,
                   double alpha, const double *A, pint lda, double *B, pint ldb) {
  cblas_dtrsm(layoutOf(layout), sideOf(side), uploOf(uplo), transOf(transa), diagOf(diag), m, n,
              alpha, A, lda, B, ldb);
}

void platformDsyrk(int layout, int uplo, int trans, pint n, pint k, double alpha, const double *A,
                   pint lda, double beta, double *C, pint ldc) {
  cblas_dsyrk(layoutOf(layout), uploOf(uplo), transOf(trans), n, k, alpha, A, lda, beta, C, ldc);
}

// The library marks its classic sparse interface as deprecated; it is the one with a fixed entry
// order for the two-pass product, so the warnings are silenced here only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

void platformDcsrcoo(const pint *job, pint n, double *acsr, pint *ja, pint *ia, pint *nnz,
                     double *acoo, pint *rowind, pint *colind, pint *info) {
  mkl_dcsrcoo(job, &n, acsr, ja, ia, nnz, acoo, rowind, colind, info);
}

void platformDcsrmultcsr(char trans, pint request, pint sort, pint m, pint n, pint k, double *a,
                         pint *ja, pint *ia, double *b, pint *jb, pint *ib, double *c, pint *jc,
                         pint *ic, pint nnzmax, pint *info) {
  mkl_dcsrmultcsr(&trans, &request, &sort, &m, &n, &k, a, ja, ia, b, jb, ib, c, jc, ic, &nnzmax,
                  info);
}

void platformDcoomv(char trans, pint m, pint k, const double *val, const pint *rowind,
                    const pint *colind, pint nnz, const double *x, double *y) {
  const double one = 1.0, zero = 0.0;
  const char descr[6] = {'G', 'L', 'N', 'C', 'x', 'x'};
  mkl_dcoomv(&trans, &m, &k, &one, descr, val, rowind, colind, &nnz, x, &zero, y);
}

void platformDcsrmv(char trans, pint m, pint k, const double *val, const pint *indx,
                    const pint *pntrb, const pint *pntre, const double *x, double *y) {
  const double one = 1.0, zero = 0.0;
  const char descr[6] = {'G', 'L', 'N', 'C', 'x', 'x'};
  mkl_dcsrmv(&trans, &m, &k, &one, descr, val, indx, pntrb, pntre, x, &zero, y);
}

#pragma GCC diagnostic pop
