// Complementarity pairs (x_a >= 0, x_b >= 0, x_a * x_b = 0): the solve-start check of their
// bounds and the pair measures of the internal problem. The public declarations
// (VPR_addcompcons, VPR_set_compcons) are in vorpex.h.
#pragma once

struct VPR_context;

// Raises negative lower bounds of paired variables to 0 (in xLo, the application lower
// bounds). Returns 1 when every pair can be satisfied, 0 (after its message) at the first pair
// whose two lower bounds are both strictly positive; bounds raised before it stay raised.
int chkProbDefChanges(VPR_context *ctx, double *xLo);

// Measures over the internal pairs (ccList1Internal, ccList2Internal) at the internal point x.
// Sum over the pairs of x_a * x_b (0 without pairs).
double mpecDotProduct(VPR_context *ctx, const double *x);
// Pair violation max(0, max over the pairs of min(x_a, x_b)).
double mpecFeasError(VPR_context *ctx, const double *x);
// Active-set form: the row multipliers (numRows of them) end with one multiplier per pair.
// Each pair multiplier is chosen to cancel the gradient of the variable that is not at zero
// (never negative) and its terms are added to lagGrad (nInternal). Returns the largest
// absolute component of lagGrad.
double mpecDualFeas(VPR_context *ctx, int numRows, const double *x, double *lambda,
                    double *lagGrad);
// Largest min(|mu_p x_a x_b|, |x_a x_b|, |mu_p|) over the pairs, with mu_p the pair multiplier
// (the last numCompConsInternal of the numRows row multipliers); at least 0.
double mpecCompError(VPR_context *ctx, int numRows, const double *x, const double *lambda);
