// Internal interface of the mixed-integer solver's entry, set-up and report.
#pragma once

#include "context/runtime.h"

// The locked part of VPR_mip_solve (set-up, driver loop, report); the routing has been done.
int mipSolveLocked(VPR_context *ctx, double *x, double *lambda, int evalStatus, double *obj,
                   double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                   void *userParams);

// The convexity and linearity test of the set-up: isMILP when objective and constraints are
// linear (no complementarity), isConvex when the declarations make the problem convex.
void mipConvexityTest(VPR_context *ctx, int *isMILP, int *isConvex);

// Resolves the mixed-integer options still at AUTO (with a message each), then corrects a
// method that does not suit the problem.
void mipAutomaticOptions(VPR_context *ctx, int isConvex);
