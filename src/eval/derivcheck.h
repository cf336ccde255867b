// The derivative checker: compares the derivatives of the caller's routines with finite
// differences and reports every element whose difference exceeds a tolerance. The solve driver
// runs checkDerivsByCallback before solving when the option derivcheck asks for it; callers may
// run VPR_check_first_ders (public) at any time outside a solve.
#pragma once

struct VPR_context;

// Check at solve start (x NULL: at a random point). 0 when the check passed or did not apply,
// non-zero otherwise (first-derivative result, plus 2 for second-derivative discrepancies).
int checkDerivsByCallback(VPR_context *ctx, double *x, double *lambda, int derivcheckType,
                          void *userParams, double absTol, double relTol);
// First derivatives at x (perturbed in place and restored): 0 passed, 1 discrepancies, negative
// on an evaluation failure. reportMode 0 tests the relative tolerance only, 1 both tolerances.
int checkDer1ByCallback(VPR_context *ctx, double *x, int type, int reportMode,
                        double *maxObjGradDiff, double *maxJacDiff, double absTol, double relTol,
                        void *userParams);
// Compares column j of the first derivatives with (B - A) / h; 1 when anything was reported.
int computeAndCompareDer1(VPR_context *ctx, int j, int reportMode, const double *analyticGrad,
                          const double *A, const double *B, double absTol, double relTol, double h,
                          double fA, double fB, const double *analyticJac, double *maxObjGradDiff,
                          double *maxJacDiff);
// Compares column j of the Hessian (EVALH) or the Hessian-vector product (EVALHV) with
// (gB - gA) / h; 1 when anything was reported.
int computeAndCompareDer2(VPR_context *ctx, int j, int requestCode, const double *gA,
                          const double *gB, const double *analytic, double relTol, double h,
                          double *maxDiff);
