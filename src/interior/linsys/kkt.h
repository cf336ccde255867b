// src/interior/linsys/ holds the linear systems of the interior-point method: the primal-dual
// KKT matrix of the direct step (kkt.cpp), the augmented matrix of the CG steps, normal steps
// and multiplier estimates (augmented.cpp), the dense null-space solve of linsolver qr
// (nullspace.cpp), and the steps the first two share (linsys_common, linsys_inputs). This
// header is the folder's interface: the systems' state, and their assembly, factorization by the
// sparse symmetric indefinite solvers (MA27, MA57, the platform's PARDISO) and solves.
#pragma once

#include <cstdint>

#include "factor/ma27.h"

struct VPR_context;

// State of both systems (embedded in the barrier region of the context as bar.lin; the
// fields the rest of the barrier method also reads, such as hessPert, augCntl, kktNeedsAnalysis,
// augRegCount and pardisoInexactOn, live in BarrierData itself). Arrays hang
// from pointer slots managed by the allocation helpers; control and information arrays of MA27
// and MA57 are numbered from 1 as in the published routines (ICNTL(1) is kktIcntl[0]).
struct BarrierLinSys {
  // ---- KKT matrix: pattern and values (upper triangle, one segment per smaller index).
  long long *kktRowPtr;    // kktOrder + 1: 1-based segment starts (last = kktNnz + 1)
  int32_t *kktRowCount;    // kktOrder: entries laid out so far per segment
  int32_t *kktIrn;         // kktNnz (MA27/MA57): larger index + 1
  int32_t *kktJcn;         // kktNnz (MA27/MA57): smaller index + 1
  long long *kktColIdx;    // kktNnz (PARDISO): larger index + 1, ascending per segment
  long long *kktPerm;      // kktNnz (PARDISO): sorted position -> laid-out position in segment
  double *kktVal;          // kktNnz: values in storage order
  long long *kktDiagPos;   // numPrimal: 0-based position of each x diagonal (-1 when none)
  double *kktBndDiag;      // numBndRows (formulation 2): slackDiag / a^2
  double *kktBndRhs;       // numBndRows (formulation 2): condensed bound-row right-hand side

  // ---- Regularisation of the KKT matrix.
  double conReg;           // delta_c of the rows while forming (shared with the augmented matrix)
  double kktReg;           // delta_c of the last form (equality rows always use it)
  int32_t kktRegCount;     // odd-numbered regularisation attempts, plus refinement steps
  int32_t kktRegEvenCount; // even-numbered regularisation attempts
  int32_t kktRegPending;   // 1 while a singular factorization is re-formed

  // ---- MA27 / MA57 state of the KKT matrix.
  long long kktIcntl[30];
  double kktCntl[5];
  long long hslInfo[40];   // INFO, shared with the augmented matrix
  double hslRinfo[20];     // RINFO, shared with the augmented matrix
  long long *kktKeep;
  long long kktLkeep;
  long long *kktIwork;
  long long kktLiwork;
  long long *kktIfact;
  long long kktLifact;
  double *kktFact;
  long long kktLfact;
  long long kktNsteps;
  long long kktMaxfrt;
  double *hslSolveWork;    // W / WORK of the solves (shared)
  long long hslSolveWorkLen;
  int32_t kktFactorRetries;

  // ---- PARDISO state of the KKT matrix and the fields both matrices share.
  void *kktPardisoPt[64];
  long long kktIparm[64];
  long long kktPardisoPhase;
  long long kktPardisoLive;
  long long pardisoMtype;
  long long pardisoMaxfct;
  long long pardisoMnum;
  long long pardisoNrhs;
  long long pardisoMsglvl;
  long long pardisoError;
  double *pardisoSolWork;  // numPrimal + barNumRows: the x argument of solves

  // ---- Result of the last KKT factorization.
  long long kktNegEig;

  // Limited-memory BFGS: forms the low-rank correction of the just-computed factors (nothing
// unless hessopt is lbfgs and pairs are stored).
void barrierLmKKTupdate(VPR_context *ctx);

// ---- Augmented matrix.
  double *augVal;          // augNnz: values, segment by segment
  long long *augRowPtr;    // augOrder + 1: 1-based segment starts
  int32_t *augIrn;         // augNnz (MA27/MA57)
  int32_t *augJcn;         // augNnz (MA27/MA57)
  long long *augColIdx;    // augNnz (PARDISO)
  long long *augPerm;      // augNnz (PARDISO)
  int32_t *augRowCount;    // augOrder
  double *augBndDiag;      // numBndRows (formulation 2): 1/t^2
  double *augBndRhs;       // numBndRows (formulation 2)
  double augReg;           // delta of the equality rows of the last formation
  int32_t augRegPending;   // the next formation regularises
  long long augIcntl[30];
  long long *augKeep;
  long long augLkeep;
  long long *augIfact;
  long long augLifact;
  double *augFact;
  long long augLfact;
  long long *augIwork;
  long long augLiwork;
  long long augNsteps;
  long long augMaxfrt;
  int32_t augFactorRetries;
  void *augPardisoPt[64];
  long long augIparm[64];
  long long augPardisoPhase;
  long long augPardisoLive;

  // ---- Reduced Hessian of the null-space solve (linsolver qr).
  double *reducedHess;        // reducedHessCap^2, column-major
  double *reducedHessFactor;  // reducedHessCap^2: Cholesky factor (working copy)
  int32_t reducedHessCap;

  // ---- Own work of both systems.
  long long *slackJacPos;  // numSlacks + coneDimTotal: position of each slack column's entry
  long long *bndJacPos;    // numBndRows: position of each bound row's x entry in jacBar
  int32_t kktFactorFailed; // the last KKT factorization left no usable factors
  int32_t augFactorFailed; // the same for the augmented matrix
  int32_t kktFailCount;    // consecutive failed KKT factorizations
  int32_t augFailCount;    // consecutive failed augmented factorizations
};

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
