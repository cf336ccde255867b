// Entry of the interior-point methods (algorithm direct or cg) called by the solve driver.
#pragma once

struct VPR_context;

// Runs the interior-point method on the internal problem from solveState 4 until solveState 5
// with returnCode; sets barrierRestart when it must be run again from scratch.
void barrierMain(VPR_context *ctx);
