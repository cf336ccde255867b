// Progress watch of the stop test (the monotone fallback of the non-monotone mu rules): the
// current (objective, feasibility error) pair against the list of pairs no later point beat.
#pragma once

struct VPR_context;

// Updates the list, stallCount, muMonotoneFallback and muFallbackIters for the current iterate.
void barrierStopProgressWatch(VPR_context *ctx);
