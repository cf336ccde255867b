// Sparse matrix products and conversions: one sequential pass over the stored entries per
// product, no allocation, no index sorting. Each product clears its output first (except
// multiplyHvAdd, which accumulates) and is counted and timed when debug is 1.
#include <algorithm>
#include <cmath>

#include "context/runtime.h"
#include "linalg/blas_internal.h"
#include "linalg/sparse.h"
#include "platform/mkl_blas.h"
#include "platform/mkl_loader.h"

namespace {

// Any non-zero flag gives shift 1, so subtracting the shift turns both index bases into 0-based
// positions and the loops need no separate 1-based version.
inline int baseShift(int flag) { return flag ? 1 : 0; }

template <class T>
void zeroVector(T *y, long long n) {
  for (long long i = 0; i < n; i++) y[i] = T(0);
}

// y[row] += v * x[col] over the entries whose row lies in [0, m).
template <class I>
void cooRowProduct(int shift, int m, nnzint nnz, const double *vals, const I *rows, const I *cols,
                   const double *x, double *y) {
  // A negative or zero m becomes a bound of 0, so every entry is skipped. Casting a negative m
  // directly would give a huge bound that lets all rows through.
  const unsigned long long rowCount = m > 0 ? static_cast<unsigned long long>(m) : 0ULL;
  for (nnzint e = 0; e < nnz; e++) {
    // The unsigned conversion folds both range tests into one compare: row 0 with shift 1 becomes
    // -1, which wraps to 2^64 - 1 and fails the test below.
    const unsigned long long r = static_cast<unsigned long long>(rows[e] - shift);
    if (r >= rowCount) continue;  // also catches negative rows
    // The column gets no test, so it must be a valid position of x. Repeated entries for the same
    // position simply add up.
    y[r] += vals[e] * x[cols[e] - shift];
  }
}

// y[col] += v * x[row] over the entries whose row lies in [0, m).
template <class I>
void cooColumnProduct(int shift, int m, nnzint nnz, const double *vals, const I *rows,
                      const I *cols, const double *x, double *y) {
  // Same bound as in cooRowProduct, but here the row selects the element read from x and the
  // column selects the element written to y.
  const unsigned long long rowCount = m > 0 ? static_cast<unsigned long long>(m) : 0ULL;
  for (nnzint e = 0; e < nnz; e++) {
    const unsigned long long r = static_cast<unsigned long long>(rows[e] - shift);
    if (r >= rowCount) continue;
    y[cols[e] - shift] += vals[e] * x[r];
  }
}

// Each stored off-diagonal entry stands for itself and its mirror image. With entries (0,0)=2,
// (0,1)=1, (1,1)=3 and x = (1,2), y gains (2+2, 1+6) = (4,7). Either triangle works, but storing
// both would count the off-diagonals twice.
void hvAddLoop(int shift, nnzint nnz, const double *vals, const int *rows, const int *cols,
               const double *x, double *y) {
  for (nnzint e = 0; e < nnz; e++) {
    const int r = rows[e] - shift, c = cols[e] - shift;
    const double v = vals[e];
    y[r] += v * x[c];
    // A diagonal entry has no mirror image; without this test it would be added twice.
    if (r != c) y[c] += v * x[r];
  }
}

template <class I>
void hvCsrLoop(int shift, int n, const double *vals, const nnzint *rowPtr, const I *cols,
               const double *x, double *y) {
  // The whole of y must be cleared before the first row, because the mirrored update writes to
  // y[j] of rows other than the current one. For the same reason y must not overlap x.
  zeroVector(y, n);
  for (int i = 0; i < n; i++) {
    // Row pointers carry the same base as the column indices, so both ends are shifted. Equal
    // neighbouring pointers mean an empty row.
    for (nnzint p = rowPtr[i] - shift; p < rowPtr[i + 1] - shift; p++) {
      const long long j = cols[p] - shift;
      const double v = vals[p];
      y[i] += v * x[j];
      if (j != i) y[j] += v * x[i];
    }
  }
}

}  // namespace

void multiplyAv(VPR_context *ctx, int flag, int n, int m, nnzint nnz, const double *vals,
                const int *rows, const int *cols, const double *x, double *y) {
  (void)n;
  // The scope object lives until the function returns, so clearing y falls inside it as well as
  // the product.
  DebugCallScope scope(ctx, SC_numAvProducts, TIMER_AV);
  zeroVector(y, m);
  cooRowProduct(baseShift(flag), m, nnz, vals, rows, cols, x, y);
}

void multiplyATv(VPR_context *ctx, int flag, int n, int m, nnzint nnz, const double *vals,
                 const int *rows, const int *cols, const double *x, double *y) {
  DebugCallScope scope(ctx, SC_numATvProducts, TIMER_ATV);
  // The result of the transposed product has one entry per column, so n entries are cleared here,
  // not m.
  zeroVector(y, n);
  cooColumnProduct(baseShift(flag), m, nnz, vals, rows, cols, x, y);
}

void multiplyATv64(VPR_context *ctx, int flag, int n, int m, nnzint nnz, const double *vals,
                   const nnzint *rows, const nnzint *cols, const double *x, double *y) {
  DebugCallScope scope(ctx, SC_numATvProducts, TIMER_ATV);
  zeroVector(y, n);
  cooColumnProduct(baseShift(flag), m, nnz, vals, rows, cols, x, y);
}

// The residual vector plays the part of x and the residual count that of m. No factor 2 is
// applied, so the result is the gradient of half the sum of squared residuals. Flag 0 means the
// stored index arrays must be 0-based.
void computeGradLSQ(VPR_context *ctx, double *grad) {
  const ProblemData &p = ctx->prob;
  multiplyATv64(ctx, 0, p.lsqN, p.lsqNumRes, p.lsqNnzJ, p.rsdJac, p.rsdJacIndexRsds,
                p.rsdJacIndexVars, p.rsd, grad);
}

void multiplyHvAdd(VPR_context *ctx, int flag, int n, nnzint nnz, const double *vals,
                   const int *rows, const int *cols, const double *x, double *y) {
  (void)n;
  DebugCallScope scope(ctx, SC_numHvProducts, TIMER_HV);
  hvAddLoop(baseShift(flag), nnz, vals, rows, cols, x, y);
}

void multiplyHv(VPR_context *ctx, int flag, int n, nnzint nnz, const double *vals, const int *rows,
                const int *cols, const double *x, double *y) {
  DebugCallScope scope(ctx, SC_numHvProducts, TIMER_HV);
  zeroVector(y, n);
  // The loop is called directly instead of multiplyHvAdd, which would open a second scope on the
  // same counter and timer for one product.
  hvAddLoop(baseShift(flag), nnz, vals, rows, cols, x, y);
}

void multiplyHv_csr64(VPR_context *ctx, int flag, int n, const double *vals, const nnzint *rowPtr,
                      const nnzint *cols, const double *x, double *y) {
  DebugCallScope scope(ctx, SC_numHvProducts, TIMER_HV);
  // No clearing is needed here, since hvCsrLoop clears y itself.
  hvCsrLoop(baseShift(flag), n, vals, rowPtr, cols, x, y);
}

void multiplyHv_csr(VPR_context *ctx, int flag, int n, const double *vals, const nnzint *rowPtr,
                    const int *cols, const double *x, double *y) {
  DebugCallScope scope(ctx, SC_numHvProducts, TIMER_HV);
  hvCsrLoop(baseShift(flag), n, vals, rowPtr, cols, x, y);
}

void multiplyAv_csr(VPR_context *ctx, int flag, int n, int m, nnzint nnz, const double *vals,
                    const nnzint *rowPtr, const int *cols, const double *x, double *y) {
  (void)n;
  (void)nnz;
  DebugCallScope scope(ctx, SC_numAvProducts, TIMER_AV);
  const int shift = baseShift(flag);
  for (int i = 0; i < m; i++) {
    // Each y[i] is assigned once from a local sum, so y needs no clearing and an empty row yields
    // 0. x must not overlap y, because later rows still read x.
    double sum = 0.0;
    for (nnzint p = rowPtr[i] - shift; p < rowPtr[i + 1] - shift; p++)
      sum += vals[p] * x[cols[p] - shift];
    y[i] = sum;
  }
}

void multiplyATv_csr(VPR_context *ctx, int flag, int n, int m, nnzint nnz, const double *vals,
                     const nnzint *rowPtr, const int *cols, const double *x, double *y) {
  (void)nnz;
  DebugCallScope scope(ctx, SC_numATvProducts, TIMER_ATV);
  const int shift = baseShift(flag);
  // Several rows can add to the same column, so y has to start from zero, unlike in
  // multiplyAv_csr.
  zeroVector(y, n);
  for (int i = 0; i < m; i++) {
    const double xi = x[i];
    for (nnzint p = rowPtr[i] - shift; p < rowPtr[i + 1] - shift; p++)
      y[cols[p] - shift] += vals[p] * xi;
  }
}

// ---------------------------------------------------------------------------------------------
// J^T J through the platform sparse BLAS.
// ---------------------------------------------------------------------------------------------
namespace {

// The products below have no built-in fallback. The math library is looked for when the context
// is created and loaded by the first routine that needs it; should that load fail here, the
// product would leave its output untouched, so the solve ends with the loader's reason instead.
void requireMathLibrary(VPR_context *ctx) {
  if (platformMklLoad() == 0) return;
  vpr_printf(ctx, "ERROR: %s\n", platformMklLoadMessage());
  vpr_error_exit(ctx, VPR_RC_INTERNAL_FAILURE);
}

// A (m rows, 0-based COO) to 1-based CSR in the work arrays.
void cooToCsrOneBased(int m, nnzint nnz, double *aCsrVals, const double *aCooVals,
                      const nnzint *aCooRows, const nnzint *aCooCols, nnzint *aCsrCols,
                      nnzint *aCsrRowPtr) {
  // The job asks for COO to CSR, with 1-based CSR output and 0-based COO input, and for all three
  // CSR arrays to be filled.
  const pint job[6] = {1, 1, 0, 0, nnz, 0};
  pint count = nnz, info = 0;
  // The routine converts in both directions and so takes non-const COO pointers; with this job
  // they are input. The index casts compile only while pint and nnzint are the same type.
  platformDcsrcoo(job, m, aCsrVals, aCsrCols, aCsrRowPtr, &count, const_cast<double *>(aCooVals),
                  const_cast<pint *>(aCooRows), const_cast<pint *>(aCooCols), &info);
}

// Gives each entry of the stored COO pattern the value of the matching entry of the CSR result
// (1-based), walking both in storage order; an entry the product lacks gets 0.
void valuesIntoPattern(int n, nnzint count, const nnzint *cooRows, const nnzint *cooCols,
                       double *cooVals, const nnzint *csrRowPtr, const nnzint *csrCols,
                       const double *csrVals) {
  // The last 1-based row pointer is one past the final entry, so subtracting 1 gives the entry
  // count.
  const nnzint total = csrRowPtr[n] - 1;
  nnzint p = 0;  // next CSR entry (0-based)
  int row = 0;   // row of CSR entry p
  // Moves row forward until its range contains p, stepping over empty rows. With row pointers
  // 1,3,3,4 and p = 2, row goes from 0 past the empty row 1 to row 2.
  auto settleRow = [&] {
    while (row < n && p >= csrRowPtr[row + 1] - 1) row++;
  };
  // p and row only move forward, so the pattern must list its entries in the order of the CSR
  // result. Within a row, p waits at an entry until the pattern names its column.
  for (nnzint e = 0; e < count; e++) {
    const nnzint r = cooRows[e], c = cooCols[e];
    settleRow();
    // Entries of earlier rows that the pattern does not hold are passed over.
    while (p < total && row < r) {
      // Jumps to the end of the current row in one step; settleRow then finds the next row that
      // has entries.
      p = csrRowPtr[row + 1] - 1;
      settleRow();
    }
    if (p < total && row == r && csrCols[p] - 1 == c) {
      cooVals[e] = csrVals[p];
      p++;
    } else {
      // p stays where it is, so the same product entry is compared with the next pattern entry.
      cooVals[e] = 0.0;
    }
  }
}

}  // namespace

void multiplyATA_MKL(VPR_context *ctx, int mode, int productOnly, int m, int n, nnzint nnz,
                     nnzint *countC, double *aCsrVals, const double *aCooVals,
                     const nnzint *aCooRows, const nnzint *aCooCols, nnzint *aCsrCols,
                     nnzint *aCsrRowPtr, double *cCsrVals, double *cCooVals, nnzint *cCsrCols,
                     nnzint *cCsrRowPtr, nnzint *cCooRows, nnzint *cCooCols, double *hessValsOut) {
  DebugCallScope scope(ctx, SC_numATAProducts, TIMER_ATA);
  requireMathLibrary(ctx);
  cooToCsrOneBased(m, nnz, aCsrVals, aCooVals, aCooRows, aCooCols, aCsrCols, aCsrRowPtr);
  pint info = 0;
  // A is passed as both factors, the first transposed. This first call yields only the row
  // pointers of C, from which the count below is read.
  platformDcsrmultcsr('t', 1, 3, m, n, n, aCsrVals, aCsrCols, aCsrRowPtr, aCsrVals, aCsrCols,
                      aCsrRowPtr, cCsrVals, cCsrCols, cCsrRowPtr, 0, &info);
  const nnzint count = cCsrRowPtr[n] - 1;
  // The second call fills columns and values using the row pointers just computed, so the two
  // calls must keep this order. The C arrays must already have room for count entries.
  platformDcsrmultcsr('t', 2, 3, m, n, n, aCsrVals, aCsrCols, aCsrRowPtr, aCsrVals, aCsrCols,
                      aCsrRowPtr, cCsrVals, cCsrCols, cCsrRowPtr, count, &info);
  // Returning here leaves the COO arrays, *countC and the context's Hessian pattern untouched.
  if (productOnly) return;
  if (mode == 0) {
    // The reverse job: 1-based CSR to 0-based COO, filling rows, columns and values.
    const pint job[6] = {0, 1, 0, 0, count, 3};
    pint converted = count;
    platformDcsrcoo(job, n, cCsrVals, cCsrCols, cCsrRowPtr, &converted, cCooVals, cCooRows,
                    cCooCols, &info);
    *countC = count;
    return;
  }
  // The stored *countC is used, not the new count, so the COO pattern keeps its size and order
  // from one evaluation to the next. The triangle extracted below therefore also keeps its
  // positions, with explicit zeros where the product has no entry.
  valuesIntoPattern(n, *countC, cCooRows, cCooCols, cCooVals, cCsrRowPtr, cCsrCols, cCsrVals);
  ProblemData &p = ctx->prob;
  extractUpperTriangleCoo(ctx, cCooVals, cCooRows, cCooCols, hessValsOut, p.hessIndexRows,
                          p.hessIndexCols, *countC, &p.nnzH);
}

void getNNZ_ATA_MKL(VPR_context *ctx, int m, int n, nnzint nnz, nnzint *countOut, double *aCsrVals,
                    const double *aCooVals, const nnzint *aCooRows, const nnzint *aCooCols,
                    nnzint *aCsrCols, nnzint *aCsrRowPtr, nnzint *cRowPtr) {
  DebugCallScope scope(ctx, SC_numATANnzCounts, TIMER_ATA_STRUCT);
  requireMathLibrary(ctx);
  cooToCsrOneBased(m, nnz, aCsrVals, aCooVals, aCooRows, aCooCols, aCsrCols, aCsrRowPtr);
  pint info = 0;
  // Only the counting call is made, so C's value and column arrays can be null. The count lets a
  // caller size the arrays that multiplyATA_MKL fills.
  platformDcsrmultcsr('t', 1, 1, m, n, n, aCsrVals, aCsrCols, aCsrRowPtr, aCsrVals, aCsrCols,
                      aCsrRowPtr, nullptr, nullptr, cRowPtr, 0, &info);
  *countOut = cRowPtr[n] - 1;
}

// ---------------------------------------------------------------------------------------------
// Conversions and row norms.
// ---------------------------------------------------------------------------------------------
void extractUpperTriangleCoo(VPR_context *ctx, const double *vals, const nnzint *rows,
                             const nnzint *cols, double *valsOut, int *rowsOut, int *colsOut,
                             nnzint nnz, nnzint *countOut) {
  (void)ctx;
  nnzint k = 0;
  for (nnzint e = 0; e < nnz; e++) {
    // The test compares the two indices only with each other, so it works for either base as long
    // as both share it. The base is passed on unchanged.
    if (rows[e] > cols[e]) continue;
    valsOut[k] = vals[e];
    // The output indices are int, so rows and columns must fit 32 bits; only the positions and
    // counts are 64-bit.
    rowsOut[k] = static_cast<int>(rows[e]);
    colsOut[k] = static_cast<int>(cols[e]);
    k++;
  }
  *countOut = k;
}

void extractLowerTriangleCcsPattern(VPR_context *ctx, int n, nnzint nnz, const nnzint *colPtr,
                                    const nnzint *rowIdx, nnzint *colPtrOut, int *rowIdxOut,
                                    nnzint *countOut) {
  (void)ctx;
  (void)nnz;
  nnzint k = 0;
  colPtrOut[0] = 1;
  for (int j = 0; j < n; j++) {
    for (nnzint p = colPtr[j] - 1; p < colPtr[j + 1] - 1; p++) {
      // Row indices are 1-based while j is 0-based, hence j + 1. For a full 2 x 2 matrix with
      // column pointers 1,3,5, rows 1,2 and then 2 are kept, giving output pointers 1,3,4 and a
      // count of 3.
      if (rowIdx[p] >= j + 1) rowIdxOut[k++] = static_cast<int>(rowIdx[p]);
    }
    // Written for every column, so a column that keeps nothing repeats the previous pointer.
    colPtrOut[j + 1] = k + 1;
  }
  *countOut = k;
}

void extractLowerTriangleCcsValues(VPR_context *ctx, int n, nnzint nnz, const nnzint *colPtr,
                                   const nnzint *rowIdx, const double *vals, double *valsOut) {
  (void)ctx;
  (void)nnz;
  nnzint k = 0;
  for (int j = 0; j < n; j++) {
    for (nnzint p = colPtr[j] - 1; p < colPtr[j + 1] - 1; p++) {
      // This walk and test must stay identical to those in extractLowerTriangleCcsPattern, since
      // valsOut[k] is matched to rowIdxOut[k] by position alone.
      if (rowIdx[p] >= j + 1) valsOut[k++] = vals[p];
    }
  }
}

void computeMatrixRowNorms2(VPR_context *ctx, int m, nnzint nnz, const double *vals,
                            const int *rows, const int *cols, double *norms) {
  (void)ctx;
  (void)cols;
  zeroVector(norms, m);
  // Squares are gathered per row and the root is taken once at the end: values 3 and -4 give 25,
  // then 5. A row without entries keeps norm 0.
  for (nnzint e = 0; e < nnz; e++) norms[rows[e] - 1] += vals[e] * vals[e];
  for (int i = 0; i < m; i++) norms[i] = std::sqrt(norms[i]);
}

void computeMatrixRowNorms1(VPR_context *ctx, int m, nnzint nnz, const double *vals,
                            const int *rows, const int *cols, double *norms) {
  (void)ctx;
  (void)cols;
  zeroVector(norms, m);
  // The absolute values are summed directly, so 3 and -4 give 7 and no final pass is needed.
  for (nnzint e = 0; e < nnz; e++) norms[rows[e] - 1] += std::fabs(vals[e]);
}

void symTriangleResidual(bool compressed, long long order, long long nnz, const double *val,
                         const long long *rowPtr, const long long *colIdx, const int32_t *irn,
                         const int32_t *jcn, const double *b, const double *x, double *r) {
  // r starts as b and every product is subtracted from it. For K = [2 1; 1 3] stored as its upper
  // triangle, b = (5,8) and x = (1,2), r ends as (5-2-2, 8-1-6) = (1,1). r must not overlap x,
  // which is read throughout.
  std::copy(b, b + order, r);
  if (compressed) {
    for (long long i = 0; i < order; i++) {
      for (long long p = rowPtr[i] - 1; p < rowPtr[i + 1] - 1; p++) {
        const long long j = colIdx[p] - 1;
        r[i] -= val[p] * x[j];
        if (j != i) r[j] -= val[p] * x[i];
      }
    }
    // The compressed form takes its extent from rowPtr, so nnz, irn and jcn are not read on this
    // path.
    return;
  }
  // Triplets may come in any order, and repeated ones add up.
  for (long long p = 0; p < nnz; p++) {
    const long long i = irn[p] - 1, j = jcn[p] - 1;
    r[i] -= val[p] * x[j];
    if (i != j) r[j] -= val[p] * x[i];
  }
}
