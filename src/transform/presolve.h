// The presolve analysis and the maps between the application and the internal problem.
//
// Until the presolve reductions and scaling are built, the analysis removes nothing: the
// internal problem is a copy of the caller's problem (minimizing, unscaled), classified with the
// counts and class flags the automatic choices and the reports read. Every map is then the
// identity up to the sign change of a maximization, which is exact.
#pragma once

struct VPR_context;

// Builds the internal problem once per definition; 1 when the problem may be solved, else the
// return code the solve ends with.
int presolveAnalyze(VPR_context *ctx);
// Application point, multipliers and objective into the internal problem.
void presolveTransform(VPR_context *ctx);
// Internal point, multipliers and objective back into the application problem.
void presolveUntransform(VPR_context *ctx);
// Completes the application solution after a finished solve (values of removed items).
void presolvePostProcess(VPR_context *ctx);
// Resets the start values of variables tied to complementarity constraints (mode 1) or
// eliminated by presolve (mode 0); returns how many it changed.
int presolveResetSingletonVar(VPR_context *ctx, int mode, int flag, const double *cLo,
                              const double *cUp, double *objGrad, double *c, double *obj,
                              double *x, double tol);
// Bound kinds and variable counts of the internal problem.
void presolveSetBndInfo(VPR_context *ctx);
// Constraint kinds, counts and class flags of the internal problem.
void presolveSetProblemInfo(VPR_context *ctx);

// Least-squares set-up run before the start-point evaluation of a least-squares problem.
void LSQinitialize(VPR_context *ctx);

// Scaling of variables by the caller's factors and centres (either may be NULL).
void scaleX(VPR_context *ctx, int n, const double *factors, const double *centers, double *x);
void unscaleX(VPR_context *ctx, int n, const double *factors, const double *centers, double *x);
void scaleVariableBounds(VPR_context *ctx, int n, const double *factors, const double *centers,
                         double *lo, double *up);
