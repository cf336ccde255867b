// Postsolve: completes the application solution after the final back-transformation, and keeps
// the variables that presolve defines through a row consistent with that row at the start point.
#pragma once

struct VPR_context;

// Multipliers of removed rows, fixed variables and moved bounds, so that the application
// problem's stationarity conditions hold at the returned point.
void presolvePostProcess(VPR_context *ctx);
// Recomputes, at x, the variables defined through a row: mode 1 (before the start-point
// evaluation) the marked complementarity doubletons, kept within their bounds by margin when
// keepInBounds is set; mode 0 (after it) the substituted column singletons, with c and obj
// updated. Returns the number of variables whose value changed. objGrad is not read.
int presolveResetSingletonVar(VPR_context *ctx, int mode, int keepInBounds, const double *cLo,
                              const double *cUp, double *objGrad, double *c, double *obj,
                              double *x, double margin);
