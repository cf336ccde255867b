// Normal step and Cauchy step of the active-set method, and the backtracking search on the
// quadratic l1 model that the Cauchy step uses.
#pragma once

struct VPR_context;

// Minimum-norm step dN satisfying the linearized working-set members, cut to zeta * Delta and,
// with cutToBounds, to the variable bounds. Sets dN and normStepN.
void slqpNormalStep(VPR_context *ctx, double zeta, double Delta, int cutToBounds);
// Backtracking on q(base + alpha p), alpha = alphaMax, alphaMax / 2, ... while alpha >= 2e-16,
// accepting q <= qBase - sigma max(0, -g.w) (w the trial step, left in slqpWorkN1). base null
// means the zero step. No acceptable trial: alpha = 0 and q = qBase. 1 when a Hessian-vector
// product fails, else 0.
int slqpLSmodelBacktrack(VPR_context *ctx, double nu, double qBase, double sigma,
                         double alphaMax, const double *p, const double *base, double *alpha,
                         double *q);
// Cauchy step dC = alphaLP dLP with its model values (in a multiple-LP iteration, the better of
// the segment from the Cauchy point towards the new LP step and the new LP step). 1 when a
// Hessian-vector product fails.
int slqpCauchyStep(VPR_context *ctx);

// Projection of v onto the null space of A_W into out (n entries): by the dense QR with the qr
// solver, else through K_A with work (N = n + wsSize entries) as the right-hand side.
void l1proj(VPR_context *ctx, int n, int N, double *work, const double *v, double *out);
// The steepest l-infinity descent direction -normGradInf sign(g), projected like l1proj, into
// out. Not available with the qr solver: ends the solve with VPR_RC_INTERNAL_FAILURE.
void slqpTangentialStep(VPR_context *ctx, double *out);
