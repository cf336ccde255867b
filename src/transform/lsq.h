// Least-squares set-up: the pattern of the Gauss-Newton Hessian J^T J (upper triangle) as the
// problem's Hessian pattern, with the compressed forms that let each Hessian request recompute
// the values on that pattern; or, for the methods that use Hessian-vector products only, the
// mode in which J^T J is never formed.
//
// LsqSetupData is declared in context/records/transform_record.h: the context record embeds it, and
// the context sits at the bottom of the system, below every header of this folder.
#pragma once

#include <cstdint>

#include "context/records/transform_record.h"

struct VPR_context;

// Set-up at every solve of a least-squares problem, before the start point is evaluated.
void LSQinitialize(VPR_context *ctx, int32_t *productsOnly);
// Releases the arrays of LsqSetupData (the Hessian pattern belongs to the problem).
void LSQfree(VPR_context *ctx);
// Gauss-Newton Hessian values J^T J at the current residual Jacobian, written for the upper
// triangle pattern built by LSQinitialize, in that order, into hess.
void LSQhessValues(VPR_context *ctx, double *hess);
