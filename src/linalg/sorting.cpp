// Sorting kernels: quicksort with a companion array, stable counting sorts, coordinate-triplet
// sorts and the order test.
#include "linalg/sorting.h"

#include <algorithm>
#include <utility>

#include "context/runtime.h"

// ---------------------------------------------------------------------------------------------
// Quicksort.
// ---------------------------------------------------------------------------------------------
int partition(double *keys, int *companion, int lo, int hi) {
  const double pivot = keys[lo];
  long long i = static_cast<long long>(lo) - 1, j = static_cast<long long>(hi) + 1;
  for (;;) {
    do {
      j--;
    } while (keys[j] > pivot);
    do {
      i++;
    } while (keys[i] < pivot);
    if (i >= j) return static_cast<int>(j);
    std::swap(keys[i], keys[j]);
    std::swap(companion[i], companion[j]);
  }
}

// Each split is sorted in place; the smaller part is sorted by recursion and the larger one by
// the loop, so the depth stays below log2 of the length whatever the input order. The splits and
// exchanges are those of the plain left-recursive form, so the results are the same.
void quicksort(double *keys, int *companion, int lo, int hi) {
  while (lo < hi) {
    const int j = partition(keys, companion, lo, hi);
    if (j - lo < hi - j) {
      quicksort(keys, companion, lo, j);
      lo = j + 1;
    } else {
      quicksort(keys, companion, j + 1, hi);
      hi = j;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Counting sorts. The backward placement pass keeps equal keys in input order.
// ---------------------------------------------------------------------------------------------
void icountingsort1_64(VPR_context *ctx, const nnzint *key, nnzint *sortedKey, nnzint *perm,
                       nnzint *work, int K, nnzint n) {
  (void)ctx;
  std::fill(work, work + K, 0);
  for (nnzint i = 0; i < n; i++) work[key[i] - 1]++;
  for (int k = 1; k < K; k++) work[k] += work[k - 1];
  for (nnzint i = n - 1; i >= 0; i--) {
    const nnzint p = work[key[i] - 1]--;
    sortedKey[p - 1] = key[i];
    perm[p - 1] = i;
  }
}

void icountingsort0_nnz(const int *key, int *sortedKey, nnzint *perm, nnzint *work, int K,
                        nnzint n) {
  std::fill(work, work + K, 0);
  for (nnzint i = 0; i < n; i++) work[key[i]]++;
  for (int k = 1; k < K; k++) work[k] += work[k - 1];
  for (nnzint i = n - 1; i >= 0; i--) {
    const nnzint p = work[key[i]]--;
    sortedKey[p - 1] = key[i];
    if (perm) perm[p - 1] = i;
  }
}

// ---------------------------------------------------------------------------------------------
// Coordinate sorts.
// ---------------------------------------------------------------------------------------------
namespace {

// The five work arrays of a coordinate sort; released on every path, the error exit included.
struct CooSortWork {
  int32_t *rows = nullptr;
  nnzint *order = nullptr;
  double *vals = nullptr;
  nnzint *count = nullptr;
  nnzint *start = nullptr;
  ~CooSortWork() {
    vpr_free_int(&rows);
    vpr_free_nnzint(&order);
    vpr_free_double(&vals);
    vpr_free_nnzint(&count);
    vpr_free_nnzint(&start);
  }
};

// Merges neighbours with the same row and column by adding their values; returns the new count.
nnzint mergeNeighbours(nnzint n, int *rowIdx, int *colIdx, double *vals) {
  nnzint kept = 0;
  for (nnzint i = 0; i < n; i++) {
    if (kept > 0 && rowIdx[kept - 1] == rowIdx[i] && colIdx[kept - 1] == colIdx[i]) {
      vals[kept - 1] += vals[i];
      continue;
    }
    rowIdx[kept] = rowIdx[i];
    colIdx[kept] = colIdx[i];
    vals[kept] = vals[i];
    kept++;
  }
  return kept;
}

}  // namespace

void COOsortColOrder(VPR_context *ctx, int mergeDuplicates, int nRows, int nCols, nnzint *nnz,
                     int *rowIdx, int *colIdx, double *vals, nnzint *perm) {
  const nnzint n = *nnz;
  if (n < 2) return;
  CooSortWork w;
  vpr_malloc_int(ctx, &w.rows, n);
  vpr_malloc_nnzint(ctx, &w.order, n);
  vpr_malloc_double(ctx, &w.vals, n);
  vpr_malloc_nnzint(ctx, &w.count, std::max(std::max(nRows, nCols), 1));
  vpr_malloc_nnzint(ctx, &w.start, static_cast<uint64_t>(nCols) + 1);

  // First pass, by row: order[k] is the input position of the entry at position k. When perm is
  // wanted it receives the inverse, the first-pass position of each input entry.
  icountingsort0_nnz(rowIdx, w.rows, w.order, w.count, nRows, n);
  if (perm) {
    for (nnzint k = 0; k < n; k++) perm[w.order[k]] = k;
  }
  std::copy(w.rows, w.rows + n, rowIdx);
  for (nnzint k = 0; k < n; k++) w.rows[k] = colIdx[w.order[k]];
  std::copy(w.rows, w.rows + n, colIdx);
  for (nnzint k = 0; k < n; k++) w.vals[k] = vals[w.order[k]];
  std::copy(w.vals, w.vals + n, vals);

  // Second pass, by column, forward and stable: order[i] becomes the final position of the
  // entry at first-pass position i.
  std::fill(w.count, w.count + nCols, 0);
  for (nnzint i = 0; i < n; i++) w.count[colIdx[i]]++;
  w.start[0] = 0;
  for (int c = 0; c < nCols; c++) w.start[c + 1] = w.start[c] + w.count[c];
  std::copy(w.start, w.start + nCols, w.count);  // next free slot of each column
  for (nnzint i = 0; i < n; i++) {
    const nnzint f = w.count[colIdx[i]]++;
    w.order[i] = f;
    w.rows[f] = rowIdx[i];
    w.vals[f] = vals[i];
  }
  std::copy(w.rows, w.rows + n, rowIdx);
  std::copy(w.vals, w.vals + n, vals);
  for (int c = 0; c < nCols; c++) std::fill(colIdx + w.start[c], colIdx + w.start[c + 1], c);
  if (perm) {
    for (nnzint i = 0; i < n; i++) perm[i] = w.order[perm[i]];
  }
  if (mergeDuplicates) *nnz = mergeNeighbours(n, rowIdx, colIdx, vals);
}

void COOsortRowOrder(VPR_context *ctx, int mergeDuplicates, int nRows, int nCols, nnzint *nnz,
                     int *rowIdx, int *colIdx, double *vals, nnzint *perm) {
  COOsortColOrder(ctx, mergeDuplicates, nCols, nRows, nnz, colIdx, rowIdx, vals, perm);
}

int indicesAreOrdered64(int n, const nnzint *idx) {
  for (int i = 1; i < n; i++) {
    if (idx[i] < idx[i - 1]) return 0;
  }
  return 1;
}
