// Maps between the application problem (as the caller defined it) and the internal problem
// (presolved, range rows split, minimizing, scaled).
//
// Every evaluation by an algorithm goes through one pair: presolveUntransform (internal point
// and multipliers into the application arrays), the evaluation, then presolveTransform
// (application results into the internal arrays), also when the evaluation failed. The
// untransform rewrites the internal point and multipliers in place (unscaled, sign of the
// caller's goal); the transform that follows rebuilds every internal array from the
// application arrays.
//
// Multipliers: constraints first, then one per variable. In the internal problem the multiplier
// of an active lower bound is <= 0 and of an active upper bound >= 0; for a maximization the
// internal multipliers are the negated application multipliers.
#pragma once

struct VPR_context;

// One application evaluation (objective, gradient, constraints, Jacobian, the Hessian or the
// Hessian-vector product the pending request asked for, residual Jacobian), the point and the
// multipliers into the internal problem: removed items dropped, split rows duplicated,
// substituted variables recomputed, sign changed for maximization, scaled. For a request that
// evaluates neither the gradient nor the Jacobian (EVALFC and the Hessian requests) the internal
// gradient, Jacobian and residual Jacobian are left as the last derivative evaluation made them.
void presolveTransform(VPR_context *ctx);
// Internal point and multipliers into the application problem (and the Hessian-vector vector
// for a product request); the application objective takes the value of the internal one.
void presolveUntransform(VPR_context *ctx);
// Scatters the application Hessian values into the internal Hessian pattern.
void presolveHessAppToPre(VPR_context *ctx);

// Negates objective, gradient (n), multipliers (m + n) and, for the pending request, the
// Hessian values (nnzH) or the Hessian-vector vector (n).
void transformMaximizeToMinimize(VPR_context *ctx, int m, int n, double *obj, double *grad,
                                 long long nnzH, double *hess, double *lambda,
                                 double *hessVector);
// Negates the m + n multipliers.
void transformMinimizeToMaximize(VPR_context *ctx, int m, int n, double *lambda);

// Application x (n) to internal x (nInternal): removed variables dropped, then scaled.
void presolveXAppToPre(VPR_context *ctx, const double *xApp, double *xPre);
// Internal x to application x: kept variables take their unscaled internal value, removed
// variables their saved value; a substituted variable's entry is left as it was.
void presolveXPreToApp(VPR_context *ctx, const double *xPre, double *xApp);
// Internal constraint values to application values (first copy of a split row); a removed row
// keeps the application value of the last evaluation.
void presolveCPreToApp(VPR_context *ctx, const double *cPre, double *cApp);
// Application objective value of an internal objective value.
double presolveObjPreToApp(VPR_context *ctx, double objPre);
// The factor sigma of the internal objective (sigma f; 1 without scaling). Measures of the
// internal problem's Lagrangian gradient and complementarity are sigma times the application's.
double presolveObjScale(const VPR_context *ctx);
