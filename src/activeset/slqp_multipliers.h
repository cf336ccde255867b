// Multiplier estimates of the active-set method.
#pragma once

struct VPR_context;

// Least-squares multipliers of the working set matching g (rows + n entries into lambda: zero
// outside the working set, inequality and bound entries below -opttol clipped to 0 except for
// fixed variables) and their largest magnitude. Uses the factors of the last K_A (or the QR).
void computeLambdaAS(VPR_context *ctx, double opttol, const double *g, double *lambda,
                     double *normLambda);
// Row-form multipliers rowLambda at x into the internal form (m + n entries each): out with the
// penalty parameter nu on violated rows, outPre without, outAlt from the last LP's multipliers.
void slqpLambdaTransformToPre(VPR_context *ctx, double nu, const double *x,
                              const double *rowLambda, double *out, double *outPre,
                              double *outAlt);
