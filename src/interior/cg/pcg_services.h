// The projected conjugate gradients (linalg/pcg.h) with the services of the calling algorithm:
// the interior point's when algorithmInUse is 1 or 2, else the active-set method's.
#pragma once

#include "linalg/pcg.h"

struct VPR_context;

// Runs (or resumes, status 7) the projected CG. Returns 0 with a termination code 1..6 in
// status, 1 when the Hessian-vector product failed (status unchanged), -1 at the time limit
// (status 8). tol receives the stopping tolerance, reanalysis is set to 1 to ask for a fresh
// augmented-system factorization, iterations counts the CG iterations of the run.
int projectedCG(VPR_context *ctx, const PcgProblem *prob, PcgVectors *vec, int *status,
                double *tol, int *reanalysis, int *iterations);

// gt := projection of r onto the null space of A, y := its multipliers (r - gt ~ A^T y).
void project_r(VPR_context *ctx, const PcgProblem *prob, PcgVectors *vec, const double *r,
               double *gt, double *y, int *reanalysis);
