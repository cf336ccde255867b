// Sparse matrix products and conversions: the constraint Jacobian and the residual Jacobian in
// coordinate form (COO), the one-triangle Hessian in COO or compressed rows (CSR), general CSR
// matrices, J^T J through the platform sparse BLAS, triangle extraction and row norms.
//
// flag selects the index base of every index and pointer argument of a call: 0 for 0-based,
// non-zero for 1-based. The matrix-vector products are counted and timed when debug is 1.
#pragma once

#include <cstdint>

struct VPR_context;

typedef long long nnzint;  // nonzero counts and sparse positions (same as in runtime.h)

// y := A x (m entries). Entries whose row lies outside [0, m) are skipped. n is not read.
void multiplyAv(VPR_context *ctx, int flag, int n, int m, nnzint nnz, const double *vals,
                const int *rows, const int *cols, const double *x, double *y);
// y := A^T x (n entries, x has m). Entries whose row lies outside [0, m) are skipped.
void multiplyATv(VPR_context *ctx, int flag, int n, int m, nnzint nnz, const double *vals,
                 const int *rows, const int *cols, const double *x, double *y);
// The same with 64-bit indices.
void multiplyATv64(VPR_context *ctx, int flag, int n, int m, nnzint nnz, const double *vals,
                   const nnzint *rows, const nnzint *cols, const double *x, double *y);
// gradient := J^T r over the context's residual Jacobian and residuals.
void computeGradLSQ(VPR_context *ctx, double *grad);
// y += H x, H symmetric stored as one triangle in COO. No index is tested. n is not read.
void multiplyHvAdd(VPR_context *ctx, int flag, int n, nnzint nnz, const double *vals,
                   const int *rows, const int *cols, const double *x, double *y);
// y := H x (y cleared over n entries first).
void multiplyHv(VPR_context *ctx, int flag, int n, nnzint nnz, const double *vals, const int *rows,
                const int *cols, const double *x, double *y);
// y := H x, H symmetric stored as one triangle in CSR with 64-bit column indices.
void multiplyHv_csr64(VPR_context *ctx, int flag, int n, const double *vals, const nnzint *rowPtr,
                      const nnzint *cols, const double *x, double *y);
// The same with int column indices.
void multiplyHv_csr(VPR_context *ctx, int flag, int n, const double *vals, const nnzint *rowPtr,
                    const int *cols, const double *x, double *y);
// y := A x over the m rows of a CSR matrix. n and nnz are not read.
void multiplyAv_csr(VPR_context *ctx, int flag, int n, int m, nnzint nnz, const double *vals,
                    const nnzint *rowPtr, const int *cols, const double *x, double *y);
// y := A^T x (n entries) for a CSR matrix of m rows. nnz is not read.
void multiplyATv_csr(VPR_context *ctx, int flag, int n, int m, nnzint nnz, const double *vals,
                     const nnzint *rowPtr, const int *cols, const double *x, double *y);

// C := A^T A (n x n) for the m x n matrix A given in 0-based COO with 64-bit indices, through
// the platform sparse BLAS. The A work arrays (aCsrVals: nnz, aCsrCols: nnz, aCsrRowPtr: m + 1)
// receive A in 1-based CSR. The C arrays hold C in 1-based CSR (cCsrRowPtr: n + 1, cCsrVals
// and cCsrCols: *countC) and in 0-based COO (cCooVals, cCooRows, cCooCols: *countC).
// mode 0 (pattern): C's COO pattern and *countC are produced; mode 1 (values): the stored COO
// pattern of *countC entries receives C's values (0 where the product has no entry). Unless
// productOnly is set, the entries with row <= column then go to hessValsOut and rewrite the
// context's Hessian pattern (hessIndexRows, hessIndexCols, nnzH). With productOnly set only the
// CSR form of C is produced. *countC must hold the capacity of the C arrays on entry (the count
// from getNNZ_ATA_MKL or an earlier pattern pass).
void multiplyATA_MKL(VPR_context *ctx, int mode, int productOnly, int m, int n, nnzint nnz,
                     nnzint *countC, double *aCsrVals, const double *aCooVals,
                     const nnzint *aCooRows, const nnzint *aCooCols, nnzint *aCsrCols,
                     nnzint *aCsrRowPtr, double *cCsrVals, double *cCooVals, nnzint *cCsrCols,
                     nnzint *cCsrRowPtr, nnzint *cCooRows, nnzint *cCooCols, double *hessValsOut);
// Number of entries of A^T A (into *countOut); cRowPtr (n + 1) receives C's 1-based row
// pointers. The A work arrays are as in multiplyATA_MKL.
void getNNZ_ATA_MKL(VPR_context *ctx, int m, int n, nnzint nnz, nnzint *countOut,
                    double *aCsrVals, const double *aCooVals, const nnzint *aCooRows,
                    const nnzint *aCooCols, nnzint *aCsrCols, nnzint *aCsrRowPtr,
                    nnzint *cRowPtr);

// Copies, in storage order, the COO entries with row <= column; *countOut := number copied.
void extractUpperTriangleCoo(VPR_context *ctx, const double *vals, const nnzint *rows,
                             const nnzint *cols, double *valsOut, int *rowsOut, int *colsOut,
                             nnzint nnz, nnzint *countOut);
// Pattern of the entries with row >= column of a 1-based compressed-column matrix (n columns),
// column by column in storage order; colPtrOut[0] = 1. nnz is not read.
void extractLowerTriangleCcsPattern(VPR_context *ctx, int n, nnzint nnz, const nnzint *colPtr,
                                    const nnzint *rowIdx, nnzint *colPtrOut, int *rowIdxOut,
                                    nnzint *countOut);
// Values of those same entries, in the same order. nnz is not read.
void extractLowerTriangleCcsValues(VPR_context *ctx, int n, nnzint nnz, const nnzint *colPtr,
                                   const nnzint *rowIdx, const double *vals, double *valsOut);
// Euclidean norm of each of the m rows of a COO matrix with 1-based row indices.
void computeMatrixRowNorms2(VPR_context *ctx, int m, nnzint nnz, const double *vals,
                            const int *rows, const int *cols, double *norms);
// 1-norm of each row.
void computeMatrixRowNorms1(VPR_context *ctx, int m, nnzint nnz, const double *vals,
                            const int *rows, const int *cols, double *norms);

// r := b - K x for a symmetric matrix of the given order stored as one triangle, each
// off-diagonal entry used for both triangles: 1-based compressed rows (rowPtr, colIdx) when
// compressed, else nnz 1-based triplets (irn, jcn).
void symTriangleResidual(bool compressed, long long order, long long nnz, const double *val,
                         const long long *rowPtr, const long long *colIdx, const int32_t *irn,
                         const int32_t *jcn, const double *b, const double *x, double *r);
