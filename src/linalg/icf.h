// Incomplete Cholesky factorization with limited memory and its triangular solves.
//
// Matrices are held in compressed-column form of the strictly lower triangle with the diagonal
// apart: values, diagonal, column pointers (64-bit, n + 1 entries, the first 1) and row indices
// (every row index of column j above j). Every argument is passed by address and every index and
// array position is 1-based, so the routines read like the column algorithms they implement.
#pragma once

// Factors D A D + alpha I ~ L L^T (D the inverse square roots of the column norms of A), keeping
// in each column of L the entries of A's column plus at most p fill-in entries of largest
// magnitude, raising the shift alpha until the factorization exists, and finally undoes the
// scaling so that L L^T ~ A + alpha D^-2. On entry alpha is the lower bound of the shift (<= 0:
// 0.001); on exit the shift of the returned factor. l and lrowind must hold nnz + n*p entries.
// iwa holds 3n ints, wa1 and wa2 n doubles each (on exit wa2 holds the scaling factors).
// Returns 0 with a factor, or -1 when none was found: A holds a non-finite entry, or the shift
// kept failing for ICF_MAX_FAILED_ATTEMPTS attempts (or overflowed); L is then undefined.
int dicfs_(int *n, long long *nnz, double *a, double *adiag, long long *acolptr, int *arowind,
           double *l, double *ldiag, long long *lcolptr, int *lrowind, int *p, double *alpha,
           int *iwa, double *wa1, double *wa2);

// Upper bound on the failed factorization attempts of one dicfs_ call. The scaled matrix has
// entries of magnitude at most 1, so a shift above 2n + 2 makes it strictly diagonally dominant
// and the incomplete factorization exists; doubling from the smallest lower bound (about 4e-9)
// passes that point for every int-sized n well within this many attempts.
constexpr int ICF_MAX_FAILED_ATTEMPTS = 100;

// One incomplete factorization in place of the matrix in a, diag, colptr, rowind (a and rowind
// with room for nnz + n*p entries). info: 0 on success, -j when the pivot of column j is not
// positive. indr, indf and list are int work arrays of n, w a double work array of n.
void dicf_(int *n, long long *nnz, double *a, double *diag, long long *colptr, int *rowind, int *p,
           int *info, int *indr, int *indf, int *list, double *w);

// Permutes keys(1..n) so that the k smallest |x(keys(i))| come first, the k-th smallest at
// position k (x indexed by the 1-based keys). Nothing happens when n <= 1, k <= 0 or k > n.
void dsel2_(int *n, double *x, int *keys, int *k);

// Sorts keys(1..n) ascending: straight insertion and heap sort. Nothing happens for n < 2.
void insort_(int *n, int *keys);
void ihsort_(int *n, int *keys);

// In place on r: task 1 solves L x = r, task 2 solves L^T x = r; any other task does nothing.
// n must be at least 1.
void dstrsol_(int *n, double *l, double *ldiag, long long *colptr, int *rowind, double *r,
              int *task);
