// Interior-point state and work of one solve (part of the per-solve tail of the context).
//
// BarrierData and the records it embeds are declared in context/records/barrier_record.h: the
// context record embeds them, and the context sits at the bottom of the system, below every header
// of this folder.
#pragma once

#include <cstdint>

#include "context/records/barrier_record.h"
#include "interior/cg/cg_precond.h"
#include "interior/cg/cg_step.h"
#include "interior/direct_step.h"
#include "interior/linsys/kkt.h"
#include "interior/linesearch.h"
#include "interior/stoptest.h"
#include "interior/merit.h"
#include "interior/multipliers.h"
#include "interior/murule.h"
#include "interior/penalty.h"
#include "linalg/qr.h"

struct VPR_context;

// Codings of the interior-point state.
enum BarrierStage : int32_t {
  BAR_STAGE_FACTOR_AUG = 1,       // factor the augmented system
  BAR_STAGE_LSQ_MULT = 2,         // least-squares multipliers
  BAR_STAGE_STOP_TEST = 3,        // stop test and iteration bookkeeping
  BAR_STAGE_CG_NORMAL = 4,        // CG normal step
  BAR_STAGE_HV = 5,               // Hessian-vector products
  BAR_STAGE_TANGENTIAL = 6,       // tangential step
  BAR_STAGE_COMBINE = 7,          // combine the steps
  BAR_STAGE_LINE_SEARCH = 9,      // line search
  BAR_STAGE_CONVEX_SHIFT = 10,    // shifted start of the convex initial point
  BAR_STAGE_DIRECT = 11,          // direct step
  BAR_STAGE_RECORD = 12,          // record the result
  BAR_STAGE_NEWPOINT = 14,        // new-point report
  BAR_STAGE_REJECTED = 15,        // rejected step
  BAR_STAGE_ACCEPTED = 16,        // accepted step
  BAR_STAGE_LS_SETUP = 17,        // line-search set-up
  BAR_STAGE_END_ITER = 18,        // end of iteration
  BAR_STAGE_NEW_ITER = 21,        // new iteration
};

enum StepResult : int32_t {
  STEP_ACCEPTED = 1,
  STEP_REJECTED = 2,
  STEP_FACTOR_FAILED = 3,
  STEP_AFTER_MU_UPDATE = 4,  // after a monotone mu update
};

// Formulation of the augmented and KKT systems.
enum MatrixFormulation : int32_t {
  MATFORM_SLACKS_ELIMINATED = 1,  // each slack column condensed into its row
  MATFORM_BOUNDS_ELIMINATED = 2,  // slacks and bound rows eliminated (bound constraints only)
};

// Kinds of a step (stepKind, lastStepKind).
enum BarrierStepKind : int32_t {
  BAR_STEP_CG = 1,
  BAR_STEP_DIRECT = 2,
};

// Modes of the barrier method (barrierMode).
enum BarrierModeCode : int32_t {
  BAR_MODE_START = 1,
  BAR_MODE_MAIN = 2,
  BAR_MODE_RESTORATION = 3,
  BAR_MODE_ENTER_RESTORATION = 4,
  BAR_MODE_LEAVE_RESTORATION = 5,
};

// Slack row k (k < numSlacks) pairs the multiplier of row barrierSlackRow with the slack at
// x[numX + barrierSlackPos]: inequality row numEqRows + k for k < numIneqRows, else bound row
// numConRows + numFixedRows + (k - numIneqRows), whose slack follows the cone block.
inline int barrierSlackRow(const BarrierData &b, int k) {
  return k < b.numIneqRows ? b.numEqRows + k
                           : b.numConRows + b.numFixedRows + (k - b.numIneqRows);
}
inline int barrierSlackPos(const BarrierData &b, int k) {
  return k < b.numIneqRows ? k : b.coneDimTotal + k;
}

// Releases the interior-point work of the current solve.
void barrierFreeWork(VPR_context *ctx);

// Services of the barrier method called by the projected conjugate gradients and the
// limited-memory KKT correction, with the factors and data of the current iteration.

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
