// LINPACK-style dense routines: LU factorization with partial pivoting and its solver.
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
