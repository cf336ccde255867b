// LP solve dispatch of the active-set iteration: the per-iteration refresh of the LP data, the
// choice of the update mode, the back-end call, the basis hand-over with the caller's status
// arrays, the LP counters and the nonlinear-only retry.
#pragma once

struct VPR_context;

// Per-iteration refresh of every LP datum (counters of the iteration, bounds, sides, objective,
// matrix values).
void LPinitialize(VPR_context *ctx);
// Update mode of the next LP (0 reload, 1 objective and column bounds, 2 objective only,
// 3 objective, sides, matrix and column bounds).
int lpChooseUpdateMode(const VPR_context *ctx);
// One LP solve. Returns 0 to go on; nonzero when the solve is finished. With the SQP QP step in
// use, the QP takes the LP's place; when it is no descent direction of the merit function the
// LP is solved instead.
int LPsolve(VPR_context *ctx);

// Switch to elastic slacks on nonlinear rows only (mode 2): new layout, and the back end's
// model reloaded (Clp) or stripped of the linear rows' slack columns (Plenor). 0 done; -1
// failure with -501 stored and the solve finished.
int LPnoLinPenaltyInit(VPR_context *ctx);

// The active-set steps the LP layer provides; true when `step` (a SlqpStep) is one of them, with
// its result in *rc.
bool lpLayerStep(VPR_context *ctx, int step, int *rc);

// The multiplier LP of the final point: one multiplier per row, then one per variable bound,
// into slqpLambda, with the bound each belongs to in wsVarStatus. An LP that is not solved to
// optimality leaves slqpLambda as it was.
void LPsolveForMultipliers2(VPR_context *ctx, double *work);

// The l1 projection of the step `target` (n entries) at the point x with row values r onto the
// linearised rows (no row more violated than at d = 0) and the variable bounds (working-set
// bounds held), by Clp on a model of its own that is deleted again: out = the projected step,
// 0. A projection LP that is not solved, or that made Clp throw, gives out = 0 and -1.
int LPsolveProjection(VPR_context *ctx, const double *x, const double *r, const double *target,
                      double *out);
