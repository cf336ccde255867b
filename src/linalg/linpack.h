// LINPACK-style dense routines: LU factorization with partial pivoting and its solver, a
// triangular solver and a Cholesky factorization.
//
// Unlike the LAPACK-style routines these store matrices by rows (element (i, j), 1-based, at
// offset (i-1)*lda + (j-1)), take their integer arguments by value and, with the option debug at
// 1, time themselves in timer slot 9 and count themselves in numLinpackCalls.
#pragma once

struct VPR_context;

// Gaussian elimination with partial pivoting: A := its LU factors, ipvt (n entries, 1-based) the
// pivot rows, info 0 or the last k whose pivot was exactly zero. n must be at least 1.
void cdgefa(VPR_context *ctx, double *A, int lda, int n, int *ipvt, int *info);

// Solves A x = b (job 0) or A^T x = b (job non-zero) with the factors of cdgefa; x overwrites b.
// A zero pivot divides by zero; no check is made.
void cdgesl(VPR_context *ctx, const double *A, int lda, int n, const int *ipvt, double *b, int job);

// Solves a triangular system with the triangle of T (n x n, by rows, leading dimension ldt); x
// overwrites b. job mod 10 non-zero selects the upper triangle (else the lower), (job mod 100)/10
// non-zero the transposed system T^T x = b (else T x = b). info := 0, or the first i (1-based)
// whose T(i,i) is exactly zero, in which case b is left as it is. n = 0 does nothing.
void cdtrsl(VPR_context *ctx, const double *T, int ldt, int n, double *b, int job, int *info);

// Cholesky factorization of a symmetric positive definite A (n x n, by rows, only the upper
// triangle, row <= column, is read): the upper triangle is overwritten by R with A = R^T R.
// info := 0 on success, or the first column j (1-based) whose pivot is not positive; columns
// 1..j-1 then hold their factor and the factorization stops. The lower triangle is not touched.
void cdpofa(VPR_context *ctx, double *A, int lda, int n, int *info);
