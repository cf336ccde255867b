// Incomplete-Cholesky preconditioner of the projected conjugate gradients of the CG step:
// L L^T ~ M = H + J_I^T S^-1 Lambda J_I over the x part of the barrier problem, with a dense
// correction for the equality rows through the Gram matrix G = J_E M^-1 J_E^T (pivoted QR).
//
// The inequality block J_I is taken row segment by row segment: the inequality rows (slack k at
// numX + k) and the bound rows (slack numX + numIneqRows + k), whatever elastic or relaxation
// columns they carry; the equality block J_E holds the equality rows and the fixed-variable rows.
// Every entry is located by its position in the barrier Jacobian, so the layout holds for
// penalised constraints, relaxed equalities and fixed variables alike.
#pragma once

#include <cstdint>

#include "linalg/qr.h"

struct VPR_context;

// Pattern and work of the preconditioner beyond the arrays the projection reads
// (BarrierPrecond); released with the barrier work.
struct CgPrecondWork {
  int32_t ready;            // pattern built for this run
  int32_t numX;             // order of M
  long long *jiPos;         // jiNnz: position of each J_I entry in the barrier Jacobian
  double *jiRoot;           // jiNnz: sqrt(lambda_i / s_i) J_ik
  long long *jiRowPtr;      // numSlacks + 1: J_I entries by row (0-based)
  long long *jiByRow;       // jiNnz: entry indices in row order
  long long *jiColPtr;      // numX + 1: J_I entries by column
  long long *jiByCol;       // jiNnz: entry indices in column order
  long long *jePos;         // jeNnz: position of each J_E entry in the barrier Jacobian
  long long *hColPtr;       // numX + 1: internal Hessian entries by lower-triangle column
  long long *hByCol;        // Hessian entry indices in that order
  int32_t *hRow;            // their lower-triangle rows
  long long *mColPtr;       // numX + 1: merged lower pattern of M with the diagonal (0-based)
  int32_t *mRowIdx;         // rows of each column, the diagonal first, then ascending
  double *mVal;
  double *dense;            // numX: work column, zero between uses
  long long *aColPtr;       // numX + 1: strictly lower pattern (1-based), input of dicfs_
  int32_t *aRowIdx;
  double *aVal;
  double *aDiag;            // numX
  long long lowerNnz;       // entries of the strictly lower pattern
  long long lCap;           // capacity of the factor: lowerNnz + numX * precMem
  int32_t precMem;
  double precShift;         // diagonal shift of the last incomplete factorization
  int32_t *iwork;           // 3 numX
  double *work1, *work2;    // numX each
  // Equality correction.
  QRFactorSet gram;         // G (in gram.qrA) and its factors
  int32_t gramRank;
  int32_t denseTouched;     // entries of the last column of the dense work (for tests)
};

// Builds the pattern for the current barrier problem (once per run); nothing when the
// preconditioner is not in use.
void vprMallocForPrecond(VPR_context *ctx);
// Forms M at the current iterate, factors it, and forms and factors the equality correction.
void formAndFactorPrecond(VPR_context *ctx);
// The dense equality factor: L^-1 J_E^T, G and its QR factors.
void barrierAWformAndFactorQR(VPR_context *ctx);
// Sets the rows x n dense matrix to 0 and writes the count entries at row[k] * n + col[k].
void copyJacEq2DenseForm(VPR_context *ctx, int n, long long size, int rows, long long count,
                         const int32_t *row, const int32_t *col, const double *val,
                         double *dense);
// Replaces each of the rows consecutive rows of length n by L^-1 row.
void applyFwDenseJacEq(VPR_context *ctx, int rows, int n, double *dense, double *l,
                       double *ldiag, long long *lcolptr, int32_t *lrowind);
// Releases the preconditioner of the run.
void cgPrecondFree(VPR_context *ctx);
