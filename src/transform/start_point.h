// Start point: the generator used when the caller gave no start point (the solve driver and
// the mixed-integer solver) and the shift of a start point strictly inside its bounds for the
// interior-point methods.
#pragma once

#include <cstdint>

struct VPR_context;

// Generates a start point x (n = the context's variable count) within lo and up; mode 1, 2 or 3.
void chooseInitialX(VPR_context *ctx, int32_t *state, int mode, const double *lo,
                    const double *up, double *x);

// Moves x strictly inside its bounds for the interior-point methods; returns the number of
// components changed.
int startInsideBounds(VPR_context *ctx, int n, double *x, const double *lo, const double *up,
                      const int32_t *honorBnds);
