// Trust-region update, stop test and final check of the active-set method.
#pragma once

struct VPR_context;

// Radii after an iteration: Delta and deltaLP (and the integer radius in mixed-integer SQP
// mode) from the outcome, the ratio and the step norms.
void updatedelta(VPR_context *ctx, int n, int stepAccepted, double *deltaLP, double *Delta,
                 int lpSkip, double ratio, double normD, double normDInf, double normDC,
                 double alphaLP, double normDInt, double *intTrustRadius);
// Stop test number k of the current iterate (1 first, 2, 3, ... after recomputed multipliers):
// errors with the best multiplier estimate, counters, and the return code (barrierTerminate set
// for an optimal or fstopval end).
void slqpTestStop(VPR_context *ctx, int k);
// Stop test with multiplier retries, best-point restore and the crossover fallback; sets
// solveState 5 when the solve ends.
void slqpCheckTerminate(VPR_context *ctx);
