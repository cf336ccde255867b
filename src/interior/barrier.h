// Interior-point state and work of one solve (part of the per-solve tail of the context).
#pragma once

#include <cstdint>

#include "linalg/qr.h"

struct VPR_context;

// The barrier's incomplete-Cholesky preconditioner of the conjugate-gradient step (built by the
// barrier when cg_precond is 1; read by the projection of the projected conjugate gradients).
struct BarrierPrecond {
  // Incomplete-Cholesky factor of the variable block (1-based compressed columns, see icf.h).
  double *icfL;            // strictly lower values
  double *icfDiag;         // diagonal (numX)
  long long *icfColPtr;    // numX + 1 column pointers
  int32_t *icfRowInd;      // row indices
  // Inequality Jacobian block J_I (0-based coordinates).
  int32_t numIneqRows;
  long long jiNnz;
  double *jiVal;
  int32_t *jiRow;
  int32_t *jiCol;
  // Equality rows: J_E's values are the first jeNnz entries of jacBar (0-based coordinates).
  int32_t precNumEq;
  long long jeNnz;
  int32_t *jeRow;
  int32_t *jeCol;
  double *linvJeT;         // L^-1 J_E^T stored row-major as precNumEq x numX
  double *workE;           // precNumEq
  double *workX;           // numX
};

struct BarrierData {
  int32_t numPrimal;   // length of the primal vector of the barrier problem
  int32_t barNumRows;  // rows of the barrier problem
  double *xBar;        // primal vector of the barrier problem (numPrimal)
  // Cone Jacobian of the second-order cones (read by the optimality error): entry k couples
  // variable coneJacVar[k] with cone row coneJacRow[k] through coneJacVal[k].
  long long coneJacNnz;
  int32_t *coneJacVar;
  int32_t *coneJacRow;
  double *coneJacVal;

  // Read by the projected conjugate gradients and the quasi-Newton updates.
  int32_t numX;              // variables of the internal problem in the primal vector
  int32_t numSlacks;         // slack variables following them
  double *lambdaBar;         // multipliers of the barrier problem (barNumRows)
  double *slackHessDiag;     // per-slack Hessian diagonal of the barrier (numSlacks)
  int32_t initialMuPending;  // with barInitptInUse 1: the convex-start step
  int32_t inFeasibilityMode;
  double augCntl[5];         // controls of the augmented-system factorization; [0] pivot threshold
  long long jacNnz;          // barrier Jacobian, 1-based coordinates, equality rows first
  double *jacBar;
  int32_t *jacRow;
  int32_t *jacCol;
  double *jacRowNorms;       // Euclidean norm of each row (barNumRows)
  int32_t barrierMode;       // 2 main, 3 restoration
  int32_t numMainModeIters;  // accepted iterations in main mode
  int32_t numRestorationIters;  // accepted iterations in restoration mode
  int32_t objScaleActive;
  double objScalePen;
  double *ccPenGradNew;      // complementarity-penalty gradient at the new point (numX)
  double *ccPenGradPrev;     // the same at the previous point (numX)
  BarrierPrecond prec;
  QRFactorSet qr;            // dense QR of the transposed barrier Jacobian (linsolver qr)

  // Written by the projected conjugate gradients.
  int32_t cgTrouble;         // set on inaccurate projections, unusable residuals, iteration limit
  int32_t augNeedsAnalysis;  // request for a fresh analysis and factorization
  int32_t cgItersThisIter;

  // Limited-memory correction of the KKT solves (allocated by the barrier).
  int32_t lmKKTLd;           // 2*lmsize with lbfgs, else 1
  int32_t lmKKTRows;         // dimension N of the KKT system
  double *lmKKTG;            // lmKKTLd^2: LU factors of G
  double *lmKKTV;            // lmKKTRows x lmKKTLd, row i of length lmKKTLd
  double *lmKKTZ;            // the same
  int32_t *lmKKTPivots;      // lmKKTLd pivots of the LU factorization of G
};

// Releases the interior-point work of the current solve.
void barrierFreeWork(VPR_context *ctx);

// Services of the barrier method called by the projected conjugate gradients and the
// limited-memory KKT correction. Until the interior-point method is built they end the solve
// with VPR_RC_INTERNAL_FAILURE (no solve reaches them without the barrier method).

// Hv := barrier Hessian times v over the whole primal vector; 0 on success.
int barrierComputeHv(VPR_context *ctx, int request, int numX, int numSlacks, long long nnzH,
                     double *hval, int32_t *hrow, long long *hrowPtr, int32_t *hcol,
                     double *slackDiag, double *xBar, double *lambdaBar, const double *v,
                     double *Hv);
// [I A^T; A 0][u; z] = [a; b] with the factors of the current iteration.
void barrierAUGsolve(VPR_context *ctx, double *u, double *z, const double *a, const double *b,
                     double *w1, double *w2, double *w3, double *w4, int maxRefine);
// v (precNumEq) := minimum-norm solution of G y = v, G the preconditioner's equality Gram matrix.
void barrierAWsolveQR(VPR_context *ctx, double *v);
// Solves the barrier KKT system with the current factorization; the solution is left in rhs
// (primal part, then rows) and copied to the two outputs.
int barrierKKTsolve(VPR_context *ctx, void *scratch, double *dx, double *dlambda, double *rhs,
                    double *w1, double *w2, double *w3, int maxRefine, int noLbfgs);
