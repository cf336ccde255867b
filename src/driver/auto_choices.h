// Automatic choices: resolution of every automatic option into its value in use, the start
// point generator and the shift of a start point inside its bounds.
#pragma once

#include <cstdint>

struct VPR_context;

// Resolves the values in use from the options and the problem class, prints the problem-class
// and AUTO lines and applies the adjustments that follow. Runs after the option checks.
void resolveAutomaticChoices(VPR_context *ctx);

// Generates a start point x (n = the context's variable count) within lo and up; mode 1, 2 or 3.
void chooseInitialX(VPR_context *ctx, int32_t *state, int mode, const double *lo,
                    const double *up, double *x);

// Moves x strictly inside its bounds for the interior-point methods; returns the number of
// components changed.
int startInsideBounds(VPR_context *ctx, int n, double *x, const double *lo, const double *up,
                      const int32_t *honorBnds);
