// Active-set and SQP state and work of one solve (part of the per-solve tail).
//
// The SLQP iteration works on a row form of the internal constraints: equality rows r(x) = 0
// first, then inequality rows r(x) >= 0 (a ranged constraint gives two, each complementarity
// pair one). Sizes, maps and arrays are set up once per solve by slqpInitialize and live until
// the per-solve work is released (activeSetFreeWork); a warm start of kind 2 keeps them.
//
// ActiveSetData is declared in context/records/activeset_record.h: the context record embeds it,
// and the context sits at the bottom of the system, below every header of this folder.
#pragma once

#include <cstdint>

#include "context/records/activeset_record.h"
#include "linalg/qr.h"

struct VPR_context;

// Releases the active-set work of the current solve, with its linear solver and LP back end.
void activeSetFreeWork(VPR_context *ctx);

// Services of the active-set method called by the projected conjugate gradients.

// Hv := the active-set Hessian model times v; 0 on success.
int slqpComputeHv(VPR_context *ctx, int request, int n, long long nnzH, double *hval,
                  int32_t *hrow, long long *hrowPtr, int32_t *hcol, double *x, double *lambda,
                  const double *v, double *Hv);
// Solves [I A_W^T; A_W 0] x = v in place (n + m entries). Until the working-set systems are
// built it ends the solve with VPR_RC_INTERNAL_FAILURE.
void slqpAUGsolve(VPR_context *ctx, double *v, int maxRefine, int callerTag);
