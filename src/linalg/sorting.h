// Sorting kernels: quicksort of double keys with an int companion, stable counting sorts of
// integer keys that also return the permutation, coordinate-triplet sorts by column or by row,
// and an order test.
#pragma once

#include <cstdint>

struct VPR_context;

typedef long long nnzint;  // nonzero counts and sparse positions (same as in runtime.h)

// Sorts keys[lo..hi] (inclusive) ascending in place, applying every exchange to companion too.
// Not stable. Recursion depth stays logarithmic in hi - lo.
void quicksort(double *keys, int *companion, int lo, int hi);
// Hoare partition of keys[lo..hi] around keys[lo]; returns the split index j: every key of
// [lo, j] is <= every key of [j + 1, hi].
int partition(double *keys, int *companion, int lo, int hi);

// Stable counting sort of n keys with values 1..K: sortedKey (n), perm (n; perm[k] = input
// position of the entry at sorted position k), work (K). key and sortedKey must differ. ctx is
// not used.
void icountingsort1_64(VPR_context *ctx, const nnzint *key, nnzint *sortedKey, nnzint *perm,
                       nnzint *work, int K, nnzint n);
// Stable counting sort of n int keys with values 0..K-1; perm may be NULL.
void icountingsort0_nnz(const int *key, int *sortedKey, nnzint *perm, nnzint *work, int K,
                        nnzint n);

// Reorders the triplets (0-based) by column, and by row within a column, stably. perm (may be
// NULL) receives for each input entry its final position. With fewer than two entries nothing is
// written. mergeDuplicates non-zero merges neighbours with the same row and column and updates
// *nnz. Leaves through the error exit (-503) when the work arrays cannot be allocated.
void COOsortColOrder(VPR_context *ctx, int mergeDuplicates, int nRows, int nCols, nnzint *nnz,
                     int *rowIdx, int *colIdx, double *vals, nnzint *perm);
// The same by row, and by column within a row.
void COOsortRowOrder(VPR_context *ctx, int mergeDuplicates, int nRows, int nCols, nnzint *nnz,
                     int *rowIdx, int *colIdx, double *vals, nnzint *perm);

// 1 when idx[0..n-1] is non-decreasing (always for n < 2), else 0.
int indicesAreOrdered64(int n, const nnzint *idx);
