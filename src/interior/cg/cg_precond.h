// Incomplete-Cholesky preconditioner of the projected conjugate gradients of the CG step:
// L L^T ~ M = H + J_I^T S^-1 Lambda J_I over the x part of the barrier problem, with a dense
// correction for the equality rows through the Gram matrix G = J_E M^-1 J_E^T (pivoted QR).
//
// The inequality block J_I is taken row segment by row segment: the inequality rows (slack k at
// numX + k) and the bound rows (slack numX + numIneqRows + k), whatever elastic or relaxation
// columns they carry; the equality block J_E holds the equality rows and the fixed-variable rows.
// Every entry is located by its position in the barrier Jacobian, so the layout holds for
// penalised constraints, relaxed equalities and fixed variables alike.
//
// CgPrecondWork is declared in context/records/barrier_record.h: the context record embeds it, and
// the context sits at the bottom of the system, below every header of this folder.
#pragma once

#include <cstdint>

#include "context/records/barrier_record.h"
#include "linalg/qr.h"

struct VPR_context;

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
