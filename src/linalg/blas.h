// The BLAS layer: dense vector and matrix kernels named after the reference BLAS routine whose
// semantics they have (cd... on doubles, ci... for integer results and integer vectors).
//
// Every kernel takes the context first and decides at each call between our own loops, the
// linked platform CBLAS (64-bit integers) and a BLAS library loaded at run time (32-bit
// integers), by the option blasoption once initBlasLapack has prepared the context
// (blasInitialized 1); before that every kernel runs its own loops. With blasoption 1 a call
// below a size of work runs the own loops too (blas_internal.h), so that a small solve never
// loads the platform library. With the option debug at 1
// each call that passes its quick return is counted in numBlasCalls and timed in slot 8.
//
// Conventions:
// - Vectors: start pointer and stride; with a negative stride logical element i lies at index
//   (1 - n + i) * inc, as in the reference BLAS.
// - Matrices are column-major with a leading dimension (cdgemv_rowwise alone is row-major).
// - Level-1 kernels take counts, strides and scalars by value. Level-2 and level-3 kernels take
//   their option codes by value (BlasCode below) and everything else by address.
#pragma once

#include <cstdint>

struct VPR_context;

typedef long long nnzint;  // nonzero counts and sparse positions (same as in runtime.h)
typedef long long hslint;  // integers of the factorization routines (same as in runtime.h)

// Option codes of the level-2 and level-3 kernels (the BLAS argument codes).
enum BlasCode : int {
  BLAS_UPPER = 1,
  BLAS_LOWER = 2,
  BLAS_NOTRANS = 1,
  BLAS_TRANS = 2,
  BLAS_CONJTRANS = 3,  // the same as BLAS_TRANS for real data
  BLAS_LEFT = 1,
  BLAS_RIGHT = 2,
  BLAS_UNIT = 1,
  BLAS_NONUNIT = 2,
};

// Values of the option blasoption.
enum BlasOption : int {
  BLASOPTION_OWN = 0,
  BLASOPTION_PLATFORM = 1,
  BLASOPTION_DYNAMIC = 2,
  BLASOPTION_GPU = 3,  // has no implementation: solve start turns it into 0
};

// Routines of a run-time BLAS library: CBLAS argument lists with 32-bit integers. The layout,
// transpose, uplo, diag and side arguments carry the CBLAS enumeration values (101/102,
// 111/112, 121/122, 131/132, 141/142).
typedef double VprRtDasum(int n, const double *x, int incx);
typedef void VprRtDaxpy(int n, double alpha, const double *x, int incx, double *y, int incy);
typedef void VprRtDcopy(int n, const double *x, int incx, double *y, int incy);
typedef double VprRtDdot(int n, const double *x, int incx, const double *y, int incy);
typedef double VprRtDnrm2(int n, const double *x, int incx);
typedef void VprRtDscal(int n, double alpha, double *x, int incx);
typedef void VprRtDswap(int n, double *x, int incx, double *y, int incy);
typedef int VprRtIdamax(int n, const double *x, int incx);
typedef void VprRtDgemv(int layout, int trans, int m, int n, double alpha, const double *A, int lda,
                        const double *x, int incx, double beta, double *y, int incy);
typedef void VprRtDtpsv(int layout, int uplo, int trans, int diag, int n, const double *AP,
                        double *x, int incx);
typedef void VprRtDtrmv(int layout, int uplo, int trans, int diag, int n, const double *A, int lda,
                        double *x, int incx);
typedef void VprRtDger(int layout, int m, int n, double alpha, const double *x, int incx,
                       const double *y, int incy, double *A, int lda);
typedef void VprRtDspmv(int layout, int uplo, int n, double alpha, const double *AP,
                        const double *x, int incx, double beta, double *y, int incy);
typedef void VprRtDsbmv(int layout, int uplo, int n, int k, double alpha, const double *A, int lda,
                        const double *x, int incx, double beta, double *y, int incy);
typedef void VprRtDgemm(int layout, int transa, int transb, int m, int n, int k, double alpha,
                        const double *A, int lda, const double *B, int ldb, double beta, double *C,
                        int ldc);
typedef void VprRtDtrmm(int layout, int side, int uplo, int transa, int diag, int m, int n,
                        double alpha, const double *A, int lda, double *B, int ldb);
typedef void VprRtDtrsm(int layout, int side, int uplo, int transa, int diag, int m, int n,
                        double alpha, const double *A, int lda, double *B, int ldb);
typedef void VprRtDsyrk(int layout, int uplo, int trans, int n, int k, double alpha,
                        const double *A, int lda, double beta, double *C, int ldc);

// The run-time library's handle and routine addresses (19 pointer-width fields, in this order),
// at most one per context, owned by the context (blasTable).
struct BlasFunctionTable {
  void *handle;  // dynamic-loader handle of the library, NULL when none is open
  VprRtDasum *dasum;
  VprRtDaxpy *daxpy;
  VprRtDcopy *dcopy;
  VprRtDdot *ddot;
  VprRtDnrm2 *dnrm2;
  VprRtDscal *dscal;
  VprRtDswap *dswap;
  VprRtIdamax *idamax;  // looked up, never called
  VprRtDgemv *dgemv;
  VprRtDtpsv *dtpsv;
  VprRtDtrmv *dtrmv;
  VprRtDger *dger;
  VprRtDspmv *dspmv;
  VprRtDsbmv *dsbmv;
  VprRtDgemm *dgemm;
  VprRtDtrmm *dtrmm;
  VprRtDtrsm *dtrsm;
  VprRtDsyrk *dsyrk;
};

// Length of the buffer that holds the run-time library's name (terminator included); a longer
// name is refused at solve start.
constexpr int VPR_BLAS_LIBNAME_BUFFER = 1000;

// ---------------------------------------------------------------------------------------------
// Set-up and release.
// ---------------------------------------------------------------------------------------------
// Settles the implementation at solve start (once per choice of blasoption/blasoptionlib): may
// rewrite *blasoption to 0 with a warning, loads the run-time library for blasoption 2. Leaves
// through the error exit (-503) only when the table cannot be allocated.
void initBlasLapack(VPR_context *ctx, int32_t *blasoption, const char *blasoptionlib,
                    int32_t *blasInitialized, BlasFunctionTable **blasTable);
// Closes the run-time library and frees its table; clears *table. Nothing without a table.
void endBlasLapack(VPR_context *ctx, BlasFunctionTable **table);
// Closes any library open in table, then opens name (RTLD_NOW) into field 0: 1 when opened.
int loadDynLib(VPR_context *ctx, const char *name, BlasFunctionTable *table);
// Closes the library of field 0 when there is one and clears the field.
void unloadDynLib(BlasFunctionTable *table);
// Test hook: with on, blasoption 1 hands calls of every size to the platform library; off
// restores the size rule. For tests that drive the library's kernels on small matrices.
void blasTestPlatformForAllSizes(bool on);

// ---------------------------------------------------------------------------------------------
// Level-1 kernels.
// ---------------------------------------------------------------------------------------------
void cdcopy(VPR_context *ctx, int n, const double *x, int incx, double *y, int incy);
void cdaxpy(VPR_context *ctx, int n, const double *x, int incx, double *y, int incy, double alpha);
void cdscal_nnzint(VPR_context *ctx, nnzint n, double *x, int incx, double alpha);
void cdscal(VPR_context *ctx, int n, double *x, int incx, double alpha);
double cddot(VPR_context *ctx, int n, const double *x, int incx, const double *y, int incy);
double cdnrm2(VPR_context *ctx, int n, const double *x, int incx);
void cdswap(VPR_context *ctx, int n, double *x, int incx, double *y, int incy);
double cdasum(VPR_context *ctx, int n, const double *x, int incx);
// 0-based position of the first element of largest absolute value (0 for n <= 1 or incx <= 0).
int cidamax(VPR_context *ctx, int n, const double *x, int incx);

// ---------------------------------------------------------------------------------------------
// Level-2 and level-3 kernels. A bad argument prints "WARNING:  Bad parameter for <name>: %d\n"
// and returns with every output untouched.
// ---------------------------------------------------------------------------------------------
// y := alpha*op(A)*x + beta*y, A m x n.
void cdgemv(VPR_context *ctx, int trans, const int *m, const int *n, const double *alpha,
            const double *A, const int *lda, const double *x, const int *incx, const double *beta,
            double *y, const int *incy);
// The same with A stored by rows (element (i,j) at i*lda + j); check is only compared with
// max(1, m). Everything by value.
void cdgemv_rowwise(VPR_context *ctx, int trans, int m, int n, const double *A, int check,
                    double alpha, double beta, int lda, const double *x, int incx, double *y,
                    int incy);
// A := alpha*x*y^T + A, A m x n.
void cdger(VPR_context *ctx, const int *m, const int *n, const double *alpha, const double *x,
           const int *incx, const double *y, const int *incy, double *A, const int *lda);
// y := alpha*A*x + beta*y, A symmetric band with k super-diagonals.
void cdsbmv(VPR_context *ctx, int uplo, const int *n, const int *k, const double *alpha,
            const double *A, const int *lda, const double *x, const int *incx, const double *beta,
            double *y, const int *incy);
// y := alpha*A*x + beta*y, A symmetric packed.
void cdspmv(VPR_context *ctx, int uplo, const int *n, const double *alpha, const double *AP,
            const double *x, const int *incx, const double *beta, double *y, const int *incy);
// x := op(A)*x, A triangular.
void cdtrmv(VPR_context *ctx, int uplo, int trans, int diag, const int *n, const double *A,
            const int *lda, double *x, const int *incx);
// x := op(A)^-1 * x, A triangular packed.
void cdtpsv(VPR_context *ctx, int uplo, int trans, int diag, const int *n, const double *AP,
            double *x, const int *incx);
// C := alpha*op(A)*op(B) + beta*C, C m x n.
void cdgemm(VPR_context *ctx, int transa, int transb, const int *m, const int *n, const int *k,
            const double *alpha, const double *A, const int *lda, const double *B, const int *ldb,
            const double *beta, double *C, const int *ldc);
// C := alpha*op(A)*op(A)^T + beta*C on the uplo triangle of the n x n matrix C.
void cdsyrk(VPR_context *ctx, int uplo, int trans, const int *n, const int *k, const double *alpha,
            const double *A, const int *lda, const double *beta, double *C, const int *ldc);
// B := alpha*op(A)*B (side left) or alpha*B*op(A) (side right), A triangular.
void cdtrmm(VPR_context *ctx, int side, int uplo, int transa, int diag, const int *m, const int *n,
            const double *alpha, const double *A, const int *lda, double *B, const int *ldb);
// Solves op(A)*X = alpha*B (side left) or X*op(A) = alpha*B (side right); X overwrites B.
void cdtrsm(VPR_context *ctx, int side, int uplo, int transa, int diag, const int *m, const int *n,
            const double *alpha, const double *A, const int *lda, double *B, const int *ldb);

// ---------------------------------------------------------------------------------------------
// Vector fill and copy helpers. A count below 1 writes nothing. Only cdcopy_hslint (and the
// members that forward to it) follows blasoption; the others always run their own loops.
// ---------------------------------------------------------------------------------------------
void cdset(VPR_context *ctx, int n, double *x, int incx, double value);
void cdset_nnzint(VPR_context *ctx, nnzint n, double *x, int incx, double value);
void ciset(VPR_context *ctx, int n, int value, int *x, int incx);
void ciset_nnzint(VPR_context *ctx, nnzint n, nnzint value, nnzint *x, int incx);
void cicopy(VPR_context *ctx, int n, const int *x, int incx, int *y, int incy);
void cicopy_nnzn(VPR_context *ctx, nnzint n, const int *x, int incx, int *y, int incy);
void cicopy64(VPR_context *ctx, nnzint n, const nnzint *x, int incx, nnzint *y, int incy);
void cicopy_nnzint(VPR_context *ctx, nnzint n, const nnzint *x, int incx, nnzint *y, int incy);
void cicopy_hslint(VPR_context *ctx, hslint n, const hslint *x, int incx, hslint *y, int incy);
void cdcopy_nnzint(VPR_context *ctx, nnzint n, const double *x, int incx, double *y, int incy);
void cdcopy_hslint(VPR_context *ctx, hslint n, const double *x, int incx, double *y, int incy);
// max |x_i| through cidamax (abs(x_0) for n <= 1 or incx < 1).
double cdnrminf(VPR_context *ctx, int n, const double *x, int incx);
// y_i := x_i * alpha at positions 0, inc, 2*inc, ... (one stride for both vectors).
void cdscal2(VPR_context *ctx, int n, const double *x, int inc, double *y, double alpha);
