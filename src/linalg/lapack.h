// Dense LAPACK-style routines: Cholesky, triangular solve, Householder QR and QR with column
// pivoting, each computing what the reference routine of the same name without the leading 'c'
// computes.
//
// Conventions:
// - Matrices are column-major; element (i, j), counted from 1, lies at (i-1) + (j-1)*lda.
// - Dimensions, leading dimensions, increments, workspace lengths and info are passed by address;
//   so are alpha of cdlarfp and tau of cdlarf. Indices returned (info, jpvt, ciladlc, ciladlr)
//   are 1-based.
// - Option codes are passed by value: side 1 left, 2 right; uplo 1 upper, 2 lower; trans 1 none,
//   2 transpose (cdtrtrs also takes 3); diag 1 unit, 2 non-unit; direct 1 forward, other values
//   backward; storev 1 columnwise, 2 rowwise.
// - A workspace length of -1 is a query: the arguments are checked, work[0] receives the optimal
//   length and nothing else happens. A bad argument sets info to minus its position in the
//   reference argument list and returns at once, printing nothing.
// - All arithmetic beyond scalar loops goes through the BLAS layer (blas.h), which chooses per
//   call between its own loops and the platform or run-time library. No platform LAPACK is used.
#pragma once

struct VPR_context;

// Block sizes and crossover points (fixed numbers in place of an environment query).
constexpr int LAPACK_POTRF_BLOCK = 64;
constexpr int LAPACK_QR_BLOCK = 32;
constexpr int LAPACK_QR_CROSSOVER = 128;
constexpr int LAPACK_ORMQR_LDT = 65;  // leading dimension of cdormqr's local block factor

// Last non-zero column (0 when none) and last non-zero row (0 when none) of an m x n matrix.
// NaN counts as non-zero.
int ciladlc(const int *m, const int *n, const double *A, const int *lda);
int ciladlr(const int *m, const int *n, const double *A, const int *lda);
// sqrt(x^2 + y^2) without needless overflow.
double cdlapy2(const double *x, const double *y);

// Cholesky factorization A = U^T U (uplo 1) or L L^T (uplo 2), unblocked and blocked. info j > 0:
// the leading minor of order j is not positive definite (also for a NaN or infinite pivot), the
// unrooted pivot is left in A(j,j).
int cdpotf2(VPR_context *ctx, int uplo, const int *n, double *A, const int *lda, int *info);
int cdpotrf(VPR_context *ctx, int uplo, const int *n, double *A, const int *lda, int *info);
// Solves A X = B with the factor of cdpotrf.
int cdpotrs(VPR_context *ctx, int uplo, const int *n, const int *nrhs, const double *A,
            const int *lda, double *B, const int *ldb, int *info);
// Solves op(A) X = B for triangular A; info i > 0 when A(i,i) is exactly zero (non-unit), nothing
// solved then.
int cdtrtrs(VPR_context *ctx, int uplo, int trans, int diag, const int *n, const int *nrhs,
            const double *A, const int *lda, double *B, const int *ldb, int *info);

// Generates H with H^T (alpha; x) = (beta; 0), beta >= 0; alpha := beta, x := v.
int cdlarfp(VPR_context *ctx, const int *n, double *alpha, double *x, const int *incx,
            double *tau);
// Applies H = I - tau v v^T to C from the left (side 1) or right (side 2). work: n (left) or m.
int cdlarf(VPR_context *ctx, int side, const int *m, const int *n, const double *v,
           const int *incv, const double *tau, double *C, const int *ldc, double *work);
// Triangular factor T of a block reflector of k reflectors of order n.
int cdlarft(VPR_context *ctx, int direct, int storev, const int *n, const int *k, double *V,
            const int *ldv, const double *tau, double *T, const int *ldt);
// Applies a block reflector H (trans 1) or H^T (trans 2) to C from the left or right.
int cdlarfb(VPR_context *ctx, int side, int trans, int direct, int storev, const int *m,
            const int *n, const int *k, const double *V, const int *ldv, const double *T,
            const int *ldt, double *C, const int *ldc, double *work, const int *ldwork);
// QR factorization A = Q R, unblocked and blocked.
int cdgeqr2(VPR_context *ctx, const int *m, const int *n, double *A, const int *lda, double *tau,
            double *work, int *info);
int cdgeqrf(VPR_context *ctx, const int *m, const int *n, double *A, const int *lda, double *tau,
            double *work, const int *lwork, int *info);
// Forms the m x n matrix Q with orthonormal columns from k reflectors, unblocked and blocked.
int cdorg2r(VPR_context *ctx, const int *m, const int *n, const int *k, double *A, const int *lda,
            const double *tau, double *work, int *info);
int cdorgqr(VPR_context *ctx, const int *m, const int *n, const int *k, double *A, const int *lda,
            const double *tau, double *work, const int *lwork, int *info);
// C := Q C, Q^T C, C Q or C Q^T with Q from cdgeqrf (A is restored on return).
int cdormqr(VPR_context *ctx, int side, int trans, const int *m, const int *n, const int *k,
            double *A, const int *lda, const double *tau, double *C, const int *ldc, double *work,
            const int *lwork, int *info);
// QR factorization with column pivoting A P = Q R. jpvt: on entry non-zero marks columns kept in
// front; on return jpvt[j-1] = k when column j of A P was column k of A.
int cdgeqp3(VPR_context *ctx, const int *m, const int *n, double *A, const int *lda, int *jpvt,
            double *tau, double *work, const int *lwork, int *info);
