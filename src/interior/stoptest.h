// Stop test of the barrier methods: measures of the current iterate (feasibility of the
// application problem, dual infeasibility and complementarity of the barrier subproblem, the
// optimality error of the internal problem with the better of the current and the previous
// multipliers), the decision that the subproblem of the current mu is solved, the progress
// watch of the monotone fallback, and the tests that end the solve with a return code.
#pragma once

#include <cstdint>

struct VPR_context;

constexpr int kObjHistoryLen = 100;

// State of the stop test (part of the barrier state).
struct BarrierStopState {
  double barCompErr;          // complementarity error of the barrier subproblem
  int32_t muSubproblemSolved; // the subproblem of the current mu counts as solved
  double subKktErr;           // max(dualInfeas, barCompErr)
  double dualErrBest;         // parts of absOptError of the winning multipliers
  int32_t multCandWinner;     // 0 least-squares, 1 previous winner, 2 current multipliers
  double *lambdaLsqStop;      // barNumRows
  double *lambdaStopPrev;     // barNumRows: winning multipliers of the previous test
  int32_t havePrev;           // lambdaStopPrev holds multipliers
  double *lambdaWork;         // mInternal + nInternal: internal multipliers of a candidate
  double *lambdaBest;         // mInternal + nInternal
  double *lagWork;            // nInternal
  double *rowWork;            // barNumRows
  double *dualRes;            // numPrimal
  double absFeasErrorPrev;
  double gradObjMax0;         // gradObjMax at the start point
  double gradObjMaxSeen;      // largest gradObjMax of the solve so far (the objective's unit)
  double feasModeDualErr, feasModeCompErr, feasModeKktErr, feasModeConViol;
  double optTol;              // min(unit optScale opttol, opttolabs), unit <= 1 (see the scales)
  double optScaleApp;         // optScale of the application problem: max(1, inner / sigma)
  double fApp;                // objective in application terms
  // Progress list of the monotone fallback.
  double *progObj, *progFeas;
  int32_t progCount, progCapacity, stallCount;
  double objHistory[kObjHistoryLen];  // most recent first
  int32_t objHistoryCount;
  double objHistoryMax;
  int32_t wasFeasible, everFeasible, infeasStatCount;
  double jtcNorm;             // ||J^T c_B||
  double rowScaledViol;       // max over rows of (1 + ||J_i||) |c_i|
  int32_t factorFailed;       // the factorization of this iteration failed
  double *lambdaCand;         // barNumRows: the current multipliers after the bound correction
  double *lambdaStart;        // mInternal + nInternal: internal multipliers given for the start
  int32_t haveStart;          // lambdaStart holds them
  int32_t lsqMade;            // this test made a least-squares estimate
  double *gradStop;           // nInternal: gradient of the optimality error
};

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
