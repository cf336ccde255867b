// Matching-based symmetric scaling used by the MA57 factorization (ICNTL(15) = 1): expansion of
// a one-triangle matrix to both triangles, and a minimum-cost perfect (or maximum) matching of
// the bipartite graph of a matrix with the dual variables of the assignment problem.
// All arguments by address, arrays numbered from 1, integers hslint except the flag of mc34ad_.
#pragma once

#include "factor/hslint.h"

// Expands, in place, the symmetric matrix of order N held by columns (JCOLST(1..N+1), rows in
// IRN, values in A when *YESA is non-zero) as one triangle (diagonal entries at most once per
// position) to both triangles. IRN and A must have room for 2 x (entries) - (diagonal entries).
// In every column the mirrored entries come before the column's own entries. IW: N work.
// Either triangle may be given; a mixture of both is not a one-triangle matrix.
int mc34ad_(hslint *n, hslint *irn, hslint *jcolst, int *yesa, double *a, hslint *iw);

// Matching of minimum total cost of the N x N matrix given by columns (IP(1..N+1), IRN, costs
// A >= 0): IPERM(i) = j > 0 when row i is matched to column j, NUM matched pairs, U row duals,
// D column duals with U(i) + D(j) = A(k) on every matched entry k. Unmatched rows get
// IPERM(i) = -j for the unmatched columns in increasing order. JPERM, OUT, PR, Q, L: N work each.
int mc64wd_(hslint *n, hslint *ne, hslint *ip, hslint *irn, double *a, hslint *iperm, hslint *num, hslint *jperm,
            hslint *out, hslint *pr, hslint *q, hslint *l, double *u, double *d);

// Moves row I up the binary heap Q (positions L, keys D) until its parent's key is not larger
// (IWAY 2, min-heap) or not smaller (IWAY 1, max-heap) than D(I), at most N steps.
int mc64dd_(hslint *i, hslint *n, hslint *q, double *d, hslint *l, hslint *iway);

// The symmetric scaling of the MA57 factorization (ICNTL(15) = 1), on its input areas: the
// permuted structure of L slots, row by row in pivot order, row q having LROW(q) slots; slot t
// holds the other variable SIDX(t) (the row's own variable in its diagonal slots) and the value
// SVAL(t). From the matching of minimum cost log(g_j) - log|a_ij| (g_j the column maximum) the
// variable v gets SCALE(v) = sqrt(exp(u + v - log g)); when the matching is not perfect the
// matched part is matched again on its own and each unmatched variable gets the reciprocal of
// its largest scaled entry. Every value of SVAL is then replaced by s_i a_ij s_j.
// KEEP(v) is the pivot position of v and VAR(q) the variable at position q; both are used as
// work space and restored. IW needs 2L + 5N + 1 integers and W 2L + 2N reals. Returns the
// largest modulus of the scaled values; *SMIN and *SMAX the extreme scale factors.
double ma57MatchingScale(hslint n, hslint l, const hslint *lrow, const hslint *sidx, double *sval, hslint *keep,
                         hslint *var, hslint *iw, double *w, double *scale, double *smin, double *smax);
