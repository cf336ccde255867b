// Entry of the interior-point methods (algorithm direct or cg) called by the solve driver.
#pragma once

struct VPR_context;

// Runs the interior-point method on the internal problem from solveState 4 until solveState 5
// with returnCode; sets barrierRestart when it must be run again from scratch.
void barrierMain(VPR_context *ctx);
// Ends a run: the best point back into the internal problem, debug files closed unless the run
// is to be started again, solveState 5.
void barrierFinished(VPR_context *ctx);
// Starts a new barrier subproblem after a change of mu.
void barrierInitializeSub(VPR_context *ctx);
// 1 when the run is to be restarted now (options restarts and restarts_maxit, stall test).
int barrierRestartCheck(VPR_context *ctx);
