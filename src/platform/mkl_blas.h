// Thin wrappers over the platform CBLAS and sparse BLAS of the math kernel library (64-bit
// integer interface, bound at run time from a privately loaded library: mkl_loader.h). The layout, transpose, uplo, diag and side arguments carry the CBLAS
// enumeration values; every count, stride and dimension is a 64-bit integer.
#pragma once

// CBLAS enumeration values.
enum PlatformCblasCode : int {
  PCBLAS_ROW_MAJOR = 101,
  PCBLAS_COL_MAJOR = 102,
  PCBLAS_NO_TRANS = 111,
  PCBLAS_TRANS = 112,
  PCBLAS_UPPER = 121,
  PCBLAS_LOWER = 122,
  PCBLAS_NON_UNIT = 131,
  PCBLAS_UNIT = 132,
  PCBLAS_LEFT = 141,
  PCBLAS_RIGHT = 142,
};

typedef long long pint;  // the platform's 64-bit integer

// Level 1: pointers to the library's own routines, so that a kernel reaches the library in one
// jump. They are set when the library is loaded (mkl_loader.h); before that they point to
// stand-ins that load it first.
extern double (*platformDasum)(pint n, const double *x, pint incx);
extern void (*platformDaxpy)(pint n, double alpha, const double *x, pint incx, double *y,
                                   pint incy);
extern void (*platformDcopy)(pint n, const double *x, pint incx, double *y, pint incy);
extern double (*platformDdot)(pint n, const double *x, pint incx, const double *y, pint incy);
extern double (*platformDnrm2)(pint n, const double *x, pint incx);
extern void (*platformDscal)(pint n, double alpha, double *x, pint incx);
extern void (*platformDswap)(pint n, double *x, pint incx, double *y, pint incy);

// Level 2.
void platformDgemv(int layout, int trans, pint m, pint n, double alpha, const double *A, pint lda,
                   const double *x, pint incx, double beta, double *y, pint incy);
void platformDtpsv(int layout, int uplo, int trans, int diag, pint n, const double *AP, double *x,
                   pint incx);
void platformDtrmv(int layout, int uplo, int trans, int diag, pint n, const double *A, pint lda,
                   double *x, pint incx);
void platformDger(int layout, pint m, pint n, double alpha, const double *x, pint incx,
                  const double *y, pint incy, double *A, pint lda);
void platformDspmv(int layout, int uplo, pint n, double alpha, const double *AP, const double *x,
                   pint incx, double beta, double *y, pint incy);
void platformDsbmv(int layout, int uplo, pint n, pint k, double alpha, const double *A, pint lda,
                   const double *x, pint incx, double beta, double *y, pint incy);

// Level 3.
void platformDgemm(int layout, int transa, int transb, pint m, pint n, pint k, double alpha,
                   const double *A, pint lda, const double *B, pint ldb, double beta, double *C,
                   pint ldc);
void platformDtrmm(int layout, int side, int uplo, int transa, int diag, pint m, pint n,
                   double alpha, const double *A, pint lda, double *B, pint ldb);
void platformDtrsm(int layout, int side, int uplo, int transa, int diag, pint m, pint n,
                   double alpha, const double *A, pint lda, double *B, pint ldb);
void platformDsyrk(int layout, int uplo, int trans, pint n, pint k, double alpha, const double *A,
                   pint lda, double beta, double *C, pint ldc);

// Sparse BLAS: conversion between coordinates and compressed rows (job as the library's
// routine) and the product of two compressed-row matrices (trans 'n' or 't').
void platformDcsrcoo(const pint *job, pint n, double *acsr, pint *ja, pint *ia, pint *nnz,
                     double *acoo, pint *rowind, pint *colind, pint *info);
void platformDcsrmultcsr(char trans, pint request, pint sort, pint m, pint n, pint k, double *a,
                         pint *ja, pint *ia, double *b, pint *jb, pint *ib, double *c, pint *jc,
                         pint *ic, pint nnzmax, pint *info);
// Sparse matrix-vector products of the library, y := A x or A^T x (trans 'n' or 't'), general
// matrix, 0-based indices, for comparison in benchmarks.
void platformDcoomv(char trans, pint m, pint k, const double *val, const pint *rowind,
                    const pint *colind, pint nnz, const double *x, double *y);
void platformDcsrmv(char trans, pint m, pint k, const double *val, const pint *indx,
                    const pint *pntrb, const pint *pntre, const double *x, double *y);
