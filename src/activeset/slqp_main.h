// Entry of the active-set methods (algorithm active or sqp, and crossover) called by the solve
// driver.
#pragma once

struct VPR_context;

// Runs the active-set or SQP method from solveState 4 until solveState 5 with returnCode; in
// crossover mode it starts from the interior-point solution.
void slqpMain(VPR_context *ctx);
