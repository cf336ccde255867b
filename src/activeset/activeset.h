// Active-set and SQP state and work of one solve (part of the per-solve tail).
#pragma once

#include <cstdint>

#include "linalg/qr.h"

struct VPR_context;

struct ActiveSetData {
  int32_t unused_;  // fields are added here as the subsystem is built

  // Read by the projected conjugate gradients.
  double slqpAugCntl[5];     // controls of the working-set augmented system; [0] pivot threshold
  QRFactorSet qr;            // dense QR of the transposed working-set Jacobian (linsolver qr)
  double *slqpX;             // the active-set iterate
  double *slqpLambda;        // the active-set multipliers
  // Written by the projected conjugate gradients.
  int32_t augNeedsAnalysis;  // request for a fresh analysis and factorization
};

// Releases the active-set work of the current solve, with its linear solver and LP back end.
void activeSetFreeWork(VPR_context *ctx);

// Services of the active-set method called by the projected conjugate gradients. Until the
// active-set method is built they end the solve with VPR_RC_INTERNAL_FAILURE.

// Hv := the active-set Hessian model times v; 0 on success.
int slqpComputeHv(VPR_context *ctx, int request, int n, long long nnzH, double *hval,
                  int32_t *hrow, long long *hrowPtr, int32_t *hcol, double *x, double *lambda,
                  const double *v, double *Hv);
// Solves [I A_W^T; A_W 0] x = v in place (n + m entries).
void slqpAUGsolve(VPR_context *ctx, double *v, int maxRefine, int callerTag);
