// Working set, working-set Jacobian, violated set and crossover start of the active-set method.
// All read and write the active-set region of the context.
#pragma once

struct VPR_context;

// Working set from the LP (or QP) solution dLP, lpBasisStatus at the point slqpX; forms
// cLP = r(x) + A d and rebuilds A_W.
void workingset(VPR_context *ctx);
// A_W from wsConStatus and wsVarStatus: member rows of A, then bound rows +1 (lower) or -1
// (upper) in variable order.
void updateAwork(VPR_context *ctx);
// violSet from the linearized rows v: +1/-1 for a violated equality row by the sign of v, 1 for a
// violated inequality row, 0 otherwise (and for every member row).
void violatedSetCompute(VPR_context *ctx, const double *v);
// Number of rows outside the working set whose violation state differs at v from violSet.
int violatedSetDiff(VPR_context *ctx, const double *v);
// First working set at crossover from the interior-point point and multipliers.
void crossoverActiveSet(VPR_context *ctx);
// First LP trust radius at crossover.
double crossoverDeltaLP(VPR_context *ctx);
// Starting basis of the first LP at crossover from the working set (lpBasisStatus), completed
// by variables made nonbasic along the dual residual when too few are nonbasic.
void warmStartBasisCrossover(VPR_context *ctx);
