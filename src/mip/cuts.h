// Knapsack cover cuts derived once per mixed-integer solve from the linear rows that contain
// binary variables.
#pragma once

#include <cstdio>

#include "context/runtime.h"
#include "mip/lcstore.h"

// Reduces every suitable linear row of ctx's problem to a knapsack over its free binaries and
// appends to cutStore the fixings, the extended cover and the dependent covers it yields. jac
// holds the Jacobian values (the linear coefficients) in the order of the pattern. With debugOn
// 1 a trace goes to standard output; debugFile is not written. numExamined receives the number
// of candidate rows, numCuts the number of rows added. A candidate that no values of its
// binaries can satisfy ends the generation with a warning; the rows already added stay.
void CUTSaddKnapsack(VPR_context *ctx, const double *jac, int debugOn, FILE *debugFile,
                     MIPLCrecord *cutStore, int *numExamined, int *numCuts);
