// The presolve analysis and the maps between the application and the internal problem.
//
// Until the presolve reductions and scaling are built, the analysis removes nothing: the
// internal problem is a copy of the caller's problem (minimizing, unscaled), classified with the
// counts and class flags the automatic choices and the reports read. Every map is then the
// identity up to the sign change of a maximization, which is exact.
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
