// Automatic choices: resolution of every automatic option into its value in use. The start
// point generator and the shift of a start point inside its bounds, which the mixed-integer
// solver shares, live with the problem transformation.
#pragma once

#include "transform/start_point.h"

struct VPR_context;

// Resolves the values in use from the options and the problem class, prints the problem-class
// and AUTO lines and applies the adjustments that follow. Runs after the option checks.
void resolveAutomaticChoices(VPR_context *ctx);
