// src/interior/cg/ holds the trust-region CG step of the interior-point method (cg_step*, the
// step of algorithm cg and the direct algorithm's fallback) and the preconditioner of its
// projected conjugate gradients (cg_precond).
//
// The step is the composite step d = v + w of a normal step v (dogleg between the Cauchy step and
// the minimum-norm step, reducing ||c + J v|| inside 0.8 Delta) and a tangential step w
// (projected conjugate gradients on the quadratic model of the barrier Lagrangian in the null
// space of J, inside the rest of the region).
#pragma once

#include <cstdint>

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

// State and work vectors of the CG step (part of the barrier state; released with it).
struct BarrierCgStep {
  double *newtonStepSaved;   // numPrimal: minimum-norm step of the last normal step
  double *normalNewtonStep;  // numPrimal: vN of the last normal step
  double *normalCauchyStep;  // numPrimal: vC of the last normal step
  double *tangModelGrad;     // numPrimal: gradPhi + H v
  double *cgFirstIterate;    // numPrimal: the iterate after the first CG iteration
  double *rowWork;           // barNumRows
  double *primalWork;        // numPrimal: descent direction
  double *candWork;          // numPrimal: candidate of the restricted normal step
  double *zeroWork;          // numPrimal: zero right-hand side of the minimum-norm solves
  double *rowSpare;          // barNumRows: multipliers of the minimum-norm solves
  double *pcgPrimal[10];     // numPrimal each: vectors of the projected CG
  double *pcgRows[4];        // barNumRows each
  double *augWork[4];        // numPrimal + barNumRows + 1 each: augmented-system solves
  double *borderWork[6];     // numPrimal each: the complementarity-bordered normal step
  double linConNorm;         // ||c + J v||
  double tangRadiusSq;       // Delta^2 - ||v||^2, at least 0
  double stepLen;            // fraction of the last truncation of a free normal step
  int32_t normalStepCode;    // NormalStepCode
  int32_t cgExitCode;        // termination code of the last projected CG
  int32_t allocated;         // the vectors above exist for this run's sizes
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
