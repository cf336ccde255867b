// Stop test of the barrier methods: measures of the current iterate (feasibility of the
// application problem, dual infeasibility and complementarity of the barrier subproblem, the
// optimality error of the internal problem with the better of the current and the previous
// multipliers), the decision that the subproblem of the current mu is solved, the progress
// watch of the monotone fallback, and the tests that end the solve with a return code.
//
// BarrierStopState is declared in context/records/barrier_record.h: the context record embeds it,
// and the context sits at the bottom of the system, below every header of this folder.
#pragma once

#include <cstdint>

#include "context/records/barrier_record.h"

struct VPR_context;

// The stop test of one iteration: sets returnCode and barrierTerminate when the solve must end.
void barrierStopTest(VPR_context *ctx);
// max over the slack rows of max(0, min(s lambda, lambda, s) - mu); 0 without slack rows.
double getBarCompErr(VPR_context *ctx, const double *x, const double *lambda, double mu);
// Steps of the test, in their order (exposed for the tests).
void barrierStopScales(VPR_context *ctx);
void barrierStopHistories(VPR_context *ctx);
void barrierStopOptimality(VPR_context *ctx);
void barrierStopTerminationTests(VPR_context *ctx, int accepted);
// Least-squares multipliers of the stop test into lambdaLsqStop: J^T y ~ (gradPhi over the x
// part, 0 over the slacks) with the augmented factors (or the dense QR factors with linsolver
// qr), then made admissible (blended from mu/s when a slack-row entry is clearly negative,
// else negative entries set to 0).
void barrierStopLsqMultipliers(VPR_context *ctx);
// Gradient of the optimality error: the internal objective gradient plus the gradient of the
// complementarity penalty of each pair (pi x_a x_b, pi = mpecPenalty).
const double *barrierStopGradient(VPR_context *ctx);
// Rounding floor of the dual error of the multipliers lambda (m constraint entries, then n bound
// entries) with the gradient grad: 2^-52 times the largest over the variables of |grad_j| +
// |lambda_(m+j)| + sum |J_ij lambda_i| (cone rows skipped). A Lagrangian gradient whose terms are
// that large is not known more precisely, whatever the computed sum says; multipliers that grew
// without bound along the null space of a rank-deficient Jacobian cancel in J^T lambda and swamp
// the gradient. work holds n entries.
double lagGradRoundingFloor(int n, int m, long long nnzJ, const double *lambda, const double *jac,
                            const int32_t *jacIndexVars, const int32_t *jacIndexCons,
                            const int32_t *cBndType, const double *grad, double *work);
// Clears the state that lives for one solve (objective history, the start gradient, flags and
// counters, the progress list, the kept multipliers' marks); the vectors stay. Every solve
// starts with it, also one that keeps the work of the previous solve.
void barrierStopResetForSolve(VPR_context *ctx);
// Releases the stop test's vectors.
void barrierStopTestFree(VPR_context *ctx);
