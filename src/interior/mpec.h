// Complementarity penalty of the interior-point method: the pairs (x_a, x_b) of the internal
// problem enter the barrier objective as pi * sum x_a x_b (weight 1 in the feasibility mode),
// with the matching gradient, Hessian and KKT entries; pi rises by the rule of mpecUpdatePi.
#pragma once

#include <cstdint>

#include "transform/complementarity.h"

struct VPR_context;

// The pair measures mpecDotProduct and mpecFeasError are in transform/complementarity.h.
// Locates the Hessian entry of each pair: mpecHessPair per internal Hessian entry, mpecHessPos
// per pair (an index >= nnzHInternal names an extra KKT entry) and mpecHessAdded, the number of
// extra entries. One pass over the Hessian entries and one over the pairs. Returns 0.
int mpecFormHess(VPR_context *ctx);
// Wv += (penalty Hessian) v.
void mpecUpdateWv(VPR_context *ctx, const double *v, double *Wv);
// Adds the penalty weight to the KKT values of the pairs' Hessian entries and sets the extra
// entries; must run on the values in layout order (before any permutation of a segment).
void mpecUpdateKKT(VPR_context *ctx);
// Raises pi after an accepted iteration when the pairs lag behind (x: barrier primal vector).
void mpecUpdatePi(VPR_context *ctx, const double *x);
// The penalty weight in use: pi, or 1 in the feasibility mode.
double mpecWeight(const VPR_context *ctx);
