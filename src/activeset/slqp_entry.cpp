// Entry of the active-set and SQP methods called by the solve driver. Steps that later work
// provides end the solve with VPR_RC_INTERNAL_FAILURE and "ERROR: Algorithm not available in
// this build." (see later_steps.h); nothing here pretends to have solved anything.
#include "activeset/slqp_main.h"
#include "activeset/slqp_steps.h"

void slqpMain(VPR_context *ctx) { slqpRun(ctx); }
