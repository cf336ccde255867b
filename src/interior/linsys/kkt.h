// src/interior/linsys/ holds the linear systems of the interior-point method: the primal-dual
// KKT matrix of the direct step (kkt.cpp), the augmented matrix of the CG steps, normal steps
// and multiplier estimates (augmented.cpp), the dense null-space solve of linsolver qr
// (nullspace.cpp), the steps the first two share (linsys_common, linsys_inputs), and the
// limited-memory correction of the KKT solves (lm_kkt.cpp). This
// header is the folder's interface: the systems' state, and their assembly, factorization by the
// sparse symmetric indefinite solvers (MA27, MA57, the platform's PARDISO) and solves.
//
// BarrierLinSys is declared in context/records/barrier_record.h: the context record embeds it, and
// the context sits at the bottom of the system, below every header of this folder.
#pragma once

#include <cstdint>

#include "factor/ma27.h"
#include "context/records/barrier_record.h"

struct VPR_context;

// Consecutive failed factorizations of one matrix after which the solve ends with -522.
constexpr int BARRIER_FACTOR_FAIL_LIMIT = 3;

// Lengths and allocation of the solver arrays of both systems for the current layout (called by
// the barrier set-up after the layout and the patterns' sizes are known): the initial lengths of
// the MA27 / MA57 work arrays, the pattern and value arrays of the storage kind in use and the
// shared solve work. directAlgorithm 0 gives the KKT arrays length 1.
void barrierLinSysAllocate(VPR_context *ctx, int directAlgorithm);
// Releases every array of both systems and the live PARDISO handles (phase -1).
void barrierLinSysFree(VPR_context *ctx);

// The growth of the MA27 factor arrays from inside the factorization (barrierMa27GrowReal,
// barrierMa27GrowInt, barrierMa27Length) is declared with the factorization, which calls it.

// ---- KKT matrix.
// Controls of the solver in use and the pattern (once per barrier run).
void barrierKKTinit(VPR_context *ctx);
// Values of the current iterate into kktVal; regularise 1 recomputes delta_c.
void barrierKKTform(VPR_context *ctx, int regularise);
// Analysis when needed, factorization with growth, regularisation and pivoting retries;
// kktNegEig holds the solver's count of negative eigenvalues afterwards.
void barrierKKTfactor(VPR_context *ctx, long long expectedNeg);
// barrierKKTsolve is declared in barrier.h (its callers live there).

// Limited-memory BFGS: forms the low-rank correction of the just-computed factors (nothing
// unless hessopt is lbfgs and pairs are stored).
void barrierLmKKTupdate(VPR_context *ctx);

// ---- Augmented matrix.
void barrierAUGinit(VPR_context *ctx);
void barrierAUGform(VPR_context *ctx, int regularise);
void barrierAUGformAndFactor(VPR_context *ctx);
// barrierAUGsolve is declared in barrier.h.

// ---- Null-space solve (linsolver qr).
// out := Z^T W Z (d = numPrimal - qrRank), or W itself without rows.
void formReducedHess(VPR_context *ctx, const double *Z, double *out);
// Dense Cholesky of the d x d matrix A in place; 0 when positive definite.
int factorReducedHess(VPR_context *ctx, int d, double *A);
// Adds delta to the diagonal of the d x d matrix A.
void updateReducedHess(VPR_context *ctx, int d, double *A, double delta);
// Solves W dx + J^T y = rx, J dx = rc by range-space and null-space steps.
void solveKKTnullSpace(VPR_context *ctx, int N, int M, int r, double *wa, double *wb,
                       const double *Q1, const double *Z, const double *R, const double *L,
                       const double *rx, const double *rc, double *dxOut, double *yOut);

// ---- Limited-memory correction (lm_kkt.cpp).
// Forms the correction of the just-factored barrier KKT matrix K0 (Hessian block sigma I):
// lmKKTV = K0^-1 W (padded), lmKKTZ = -W K^-1, and the LU factors of G = I + Z^T V
// (lmKKTupdateWith of linalg/quasi_newton.h with the barrier's KKT solve).
void lmKKTupdate(VPR_context *ctx, const int *n, const int *lmsize, const int *lbfgsMDim,
                 const int *lmKKTLd, const int *lmKKTRows, const double *lbfgsS,
                 const double *lbfgsY, double *lbfgsM, double *lmKKTG, double *lmKKTV,
                 double *lmKKTZ, double *work, const double *sigma, int k, int oldest);
