// Entry of the active-set and SQP methods called by the solve driver; the steps of the main loop
// are reached through later_steps.h.
#include "activeset/slqp_main.h"
#include "activeset/slqp_steps.h"

void slqpMain(VPR_context *ctx) { slqpRun(ctx); }
