// By-value forms of the level-2 and level-3 kernels for the routines of this folder that compose
// them: the kernels take their dimensions and scalars by address, as the reference interface
// does; these wrappers only take the addresses of their own parameters.
#pragma once

#include "linalg/blas.h"

namespace blasv {

inline void gemv(VPR_context *ctx, int trans, int m, int n, double alpha, const double *A, int lda,
                 const double *x, int incx, double beta, double *y, int incy) {
  cdgemv(ctx, trans, &m, &n, &alpha, A, &lda, x, &incx, &beta, y, &incy);
}

inline void ger(VPR_context *ctx, int m, int n, double alpha, const double *x, int incx,
                const double *y, int incy, double *A, int lda) {
  cdger(ctx, &m, &n, &alpha, x, &incx, y, &incy, A, &lda);
}

inline void trmv(VPR_context *ctx, int uplo, int trans, int diag, int n, const double *A, int lda,
                 double *x, int incx) {
  cdtrmv(ctx, uplo, trans, diag, &n, A, &lda, x, &incx);
}

inline void spmv(VPR_context *ctx, int uplo, int n, double alpha, const double *AP,
                 const double *x, int incx, double beta, double *y, int incy) {
  cdspmv(ctx, uplo, &n, &alpha, AP, x, &incx, &beta, y, &incy);
}

inline void gemm(VPR_context *ctx, int transa, int transb, int m, int n, int k, double alpha,
                 const double *A, int lda, const double *B, int ldb, double beta, double *C,
                 int ldc) {
  cdgemm(ctx, transa, transb, &m, &n, &k, &alpha, A, &lda, B, &ldb, &beta, C, &ldc);
}

inline void syrk(VPR_context *ctx, int uplo, int trans, int n, int k, double alpha,
                 const double *A, int lda, double beta, double *C, int ldc) {
  cdsyrk(ctx, uplo, trans, &n, &k, &alpha, A, &lda, &beta, C, &ldc);
}

inline void trmm(VPR_context *ctx, int side, int uplo, int transa, int diag, int m, int n,
                 double alpha, const double *A, int lda, double *B, int ldb) {
  cdtrmm(ctx, side, uplo, transa, diag, &m, &n, &alpha, A, &lda, B, &ldb);
}

inline void trsm(VPR_context *ctx, int side, int uplo, int transa, int diag, int m, int n,
                 double alpha, const double *A, int lda, double *B, int ldb) {
  cdtrsm(ctx, side, uplo, transa, diag, &m, &n, &alpha, A, &lda, B, &ldb);
}

}  // namespace blasv
