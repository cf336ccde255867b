// src/interior/cg/ holds the trust-region CG step of the interior-point method (cg_step*, the
// step of algorithm cg and the direct algorithm's fallback), the preconditioner of its
// projected conjugate gradients (cg_precond), and the services of the interior-point and
// active-set methods that the projected conjugate gradients of linalg call (pcg_services).
//
// The step is the composite step d = v + w of a normal step v (dogleg between the Cauchy step and
// the minimum-norm step, reducing ||c + J v|| inside 0.8 Delta) and a tangential step w
// (projected conjugate gradients on the quadratic model of the barrier Lagrangian in the null
// space of J, inside the rest of the region).
//
// BarrierCgStep is declared in context/records/barrier_record.h: the context record embeds it, and
// the context sits at the bottom of the system, below every header of this folder.
#pragma once

#include <cstdint>

#include "context/records/barrier_record.h"

struct VPR_context;

// How the last normal step was obtained (normalStepCode).
enum NormalStepCode : int32_t {
  NSTEP_ZERO_DESCENT = 1,   // the descent direction vanishes: v = 0
  NSTEP_NO_DECREASE = 2,    // no step reduces the linearised infeasibility: v = 0
  NSTEP_CAUCHY = 3,
  NSTEP_CAUCHY_CUT = 4,     // Cauchy step cut at the slack bound
  NSTEP_CAUCHY_FALLBACK = 5,  // the chosen step did not decrease; the (cut) Cauchy step instead
  NSTEP_DOGLEG = 6,
  NSTEP_DOGLEG_CUT = 7,
  NSTEP_NEWTON = 8,         // the minimum-norm step
  NSTEP_NEWTON_SCALED = 10, // the minimum-norm step scaled back to the region and slack bound
};

// The largest t in [0, 1] with t u_i >= -tau for the last k of the n entries of u.
double check_vs_outside(double tau, int n, int k, const double *u);

// Normal step without the slack restriction into ctx's normalStep (and mer.normalStepSq,
// mer.feasPred, cg.linConNorm, cg.normalStepCode).
void normalStepFree(VPR_context *ctx);
// Normal step restricted to half the fraction to the boundary on the slacks. bordered 1 is the
// variant whose Jacobian is bordered by the gradient of the complementarity products (value
// their sum): it works on vectors of its own and sets only sw.linConNormMpec, sw.conNormMpec
// (and sw.mpecDot), the norms the switch into restoration reads with complementarity pairs.
void normalStepRestricted(VPR_context *ctx, int bordered);
// p := minimum-norm solution of J p = rhs with the factored augmented system of the iterate (or
// the dense QR factors with linsolver qr).
void barrierMinNormSolve(VPR_context *ctx, const double *rhs, double *p);
// After d = v + w of a free normal step: scales v, w and d so that no slack leaves the fraction
// to the boundary, and updates the normal-step measures.
void normalStepFreeTruncate(VPR_context *ctx);
// Tangential step into tangStep; 0 on success, 1 when the run must finish (returnCode set or
// the evaluation layer ended the solve).
int tangentialStep(VPR_context *ctx);
// Allocates the CG-step vectors for the sizes of the current run (once per run).
void cgStepAllocate(VPR_context *ctx);
// Releases them.
void cgStepFree(VPR_context *ctx);

// Stages of the main loop that form a CG step (normal step, Hessian-vector product and model
// gradient, tangential step, combination). Each sets the next barStage and returns 0, or 1 when
// the run must finish.
int cgStageNormal(VPR_context *ctx);
int cgStageHessVec(VPR_context *ctx);
int cgStageTangential(VPR_context *ctx);
int cgStageCombine(VPR_context *ctx);
