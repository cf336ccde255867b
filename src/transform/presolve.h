// The presolve analysis and the maps between the application and the internal problem.
//
// The analysis builds the internal problem (minimizing) from the caller's problem once per
// definition: with presolve on, the reductions of presolve_reductions.cpp (singleton, forcing,
// redundant and doubleton rows, column singletons) remove linear rows and variables and tighten
// bounds first; the result is classified with the counts and class flags the automatic choices
// and the reports read. Scaling and the maps between the two problems live in the headers
// included below.
#pragma once

#include "transform/lsq.h"
#include "transform/postsolve.h"
#include "transform/scaling.h"
#include "transform/transform_maps.h"

struct VPR_context;

// Builds the internal problem once per definition; 1 when the problem may be solved, else the
// return code the solve ends with.
int presolveAnalyze(VPR_context *ctx);
// Bound kinds and variable counts of the internal problem.
void presolveSetBndInfo(VPR_context *ctx);
// Constraint kinds, counts and class flags of the internal problem.
void presolveSetProblemInfo(VPR_context *ctx);
