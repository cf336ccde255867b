// src/interior/cone/ holds the second-order cones of the interior-point method: their
// identification in a model-building problem and installation for a run (cone_identify), their
// place in the barrier problem and its KKT system (cone_barrier) and the cone arithmetic below
// (cone_ops).
//
// Arithmetic of the second-order cones of the barrier problem, block by block over the
// installed cones (numCones, coneSize): Jordan determinant, product, inverse, square root,
// quadratic representation P(p) v = 2 (p.v) p - det(p) R v, the Nesterov-Todd scaling point w
// (P(w) z = s) and the products with its scaling matrices, the cone map product, step lengths
// that keep blocks inside the cones, moves back into or onto a cone, and complementarity errors.
//
// Vectors are cone vectors of length coneDimTotal unless said otherwise; per-cone results have
// numCones entries. Without cones every operation leaves its outputs unchanged (the largest step
// is then 1). Square roots and inverses need blocks strictly inside the cone.
#pragma once

struct VPR_context;

// out[c] = det(v_c).
void SOConeDet(VPR_context *ctx, const double *v, double *out);
// out_c = x_c o y_c = (x_c . y_c, y_0 x_bar + x_0 y_bar). out may alias x or y.
void SOConeProduct(VPR_context *ctx, const double *x, const double *y, double *out);
// out_c = x_c^-1 = (x_0, -x_bar) / det(x_c).
void SOConeInv(VPR_context *ctx, const double *x, double *out);
// out_c = x_c^(1/2), or x_c^(-1/2) when inverse is nonzero.
void SOConeSqrt(VPR_context *ctx, const double *x, double *out, int inverse);
// out_c = P(p_c) v_c.
void SOConeQuadXv(VPR_context *ctx, const double *p, const double *v, double *out);
// coneScalingPoint := w and coneScalingDet := det(w) for the current coneSlack and coneMult.
void SOConeScalingPoint(VPR_context *ctx);
// r_c = P(w_c^(-1/2)) q_c.
void SOConeMultiplyToP(VPR_context *ctx, const double *q, double *r);
// r_c = P(w_c^(1/2)) q_c.
void SOConeMultiplyToPInv(VPR_context *ctx, const double *q, double *r);
// r_c = P(w_c) q_c (with the stored det(w)).
void SOConeMultiplyToP2Inv(VPR_context *ctx, const double *q, double *r);
// r = M v: the cone map without its constants (v a primal vector, r a cone vector).
void SOConeMultiplyToM(VPR_context *ctx, const double *v, double *r);
// Largest alpha <= 1 that keeps x + alpha dx inside the cones with margin tauBoundary.
void SOConeMaxSteplength(VPR_context *ctx, const double *x, const double *dx, double *alpha);
// Cuts both step lengths by a common factor 1, 1/2 or 1/4 so that the stepped blocks keep
// sqrt(det(s') det(z')) >= 0.01 (1 - min(alphaP, alphaD)) barMu.
void SOConeSteplengthCenterCut(VPR_context *ctx, const double *s, const double *ds, double *alphaP,
                               const double *z, const double *dz, double *alphaD);
// Moves every block that is not strictly inside its cone by at least the margin (head <= 0 or
// det < margin^2) inside it: the head becomes sqrt(|v_bar|^2 + margin^2), so det = margin^2.
// A margin that is not positive counts as 1e-15.
void SOConeShiftByMargin(VPR_context *ctx, double *v, double margin);
// Moves blocks outside the cone (head < 0 or det < 0) onto its boundary: head := |v_bar|.
void SOConeSetInfeasibleToZero(VPR_context *ctx, double *v);
// err := max(err, largest |s_c . z_c - mu|), s from the barrier primal vector x and z from the
// barrier multipliers.
void updateSOConeCompErrBarr(VPR_context *ctx, const double *z, const double *x, double *err,
                             double mu);
// err := max(err, largest |s_c . z_c|), s = coneSlack, z from the barrier multipliers.
void updateSOConeCompErr(VPR_context *ctx, const double *z, double *err);
