// Complementarity pairs of the application problem: the check made at solve start.
#pragma once

struct VPR_context;

// Raises negative lower bounds of paired variables to 0 (in xLo, the application lower
// bounds). Returns 1 when every pair can be satisfied, 0 (after its message) at the first pair
// whose two lower bounds are both strictly positive; bounds raised before it stay raised.
int chkProbDefChanges(VPR_context *ctx, double *xLo);
