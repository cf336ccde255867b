// Dense QR factorization with column pivoting of a transposed Jacobian, A^T P = Q R, and the
// projections and solves built on it. A is m x n; the factored matrix A^T is n x m, column-major
// with leading dimension n (callers always pass n as the leading dimension).
#pragma once

#include <cstdint>

struct VPR_context;

// One factor set; the barrier method and the active-set method each own one in their region of
// the context and allocate it for their own dimensions.
struct QRFactorSet {
  int32_t qrLwork;    // LAPACK workspace length: 2*(33*qrMaxDim + 32)
  int32_t qrMaxDim;   // larger of the factored matrix's dimensions
  int32_t qrRank;     // numerical rank found by the last factorization
  double qrRankTol;   // rank tolerance passed to the last factorization
  int32_t *qrJpvt;    // qrMaxDim: column pivots, 1-based, as returned by cdgeqp3
  int32_t *qrInvPerm; // qrMaxDim: inverse permutation, 0-based: qrInvPerm[qrJpvt[i]-1] = i
  double *qrWork;     // qrLwork: LAPACK workspace
  double *qrTau;      // qrMaxDim: Householder scalars
  double *qrSpare;    // qrMaxDim: allocated with the set, not used here
  double *qrA;        // n*m: A^T on entry, R and the reflectors after the factorization
  double *qrQ;        // n*n: the explicit orthogonal factor Q
};

// Allocates the arrays of set for an n x m factored matrix (A^T) through the allocation helpers
// (zero-filled) and sets qrMaxDim and qrLwork. Leaves through the error exit on exhaustion.
void qrFactorSetAllocate(VPR_context *ctx, QRFactorSet *set, int n, int m);
// Releases the arrays of set and clears its sizes.
void qrFactorSetFree(QRFactorSet *set);

// Factors A^T (n x m, in A): R and reflectors in A, Q (n x n) explicit, inverse permutation and
// the numerical rank (the count of leading |R(i,i)| above rankTol, stopping at the first that is
// not). Returns the info of the final cdorgqr call.
int QRfactor(VPR_context *ctx, int n, int m, double *A, double *Q, int lda, double rankTol,
             int32_t *jpvt, int32_t *invPerm, double *tau, int32_t *rank, double *work,
             int lwork);

// out (n) := projection of v onto the null space of A: Q2 Q2^T v with Q2 the trailing n - rank
// columns of Q.
void QRprojection(VPR_context *ctx, int n, int m, int rank, const double *A, const double *Q,
                  int lda, const int32_t *jpvt, const double *tau, double *work, int lwork,
                  const double *v, double *out);

// x (n) := the minimum-norm solution of A x = b (b has m entries) on the leading rank triangle.
// Uses only the columns of Q that exist (at most n). Returns 0.
int QRminNormSolve(VPR_context *ctx, int n, int m, int rank, const double *A, const double *Q,
                   int lda, const int32_t *invPerm, const double *tau, double *work, int lwork,
                   const double *b, double *x);

// y (m) := least-squares solution of A^T y ~ b (b has n entries) on the leading rank triangle.
// Returns the info of cdormqr (negative: argument error, y untouched).
int QRleastSquaresSolve(VPR_context *ctx, int n, int m, int rank, double *A, int lda,
                        const int32_t *jpvt, const double *tau, double *work, int lwork,
                        const double *b, double *y);

// x (m) := (A A^T)^-1 b on the leading rank triangle: P (R^T R)^-1 P^T b, the column
// permutation of the factorization applied through invPerm. Components beyond the rank are 0.
void QRATASolve(VPR_context *ctx, int n, int m, int rank, const double *A, int lda,
                const int32_t *invPerm, const double *b, double *x);
