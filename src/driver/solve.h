// src/driver/: the top of the system -- the solve entries VPR_solve and VPR_restart with the
// dispatch to the algorithms and to the mixed-integer and parallel drivers (solve.cpp), the
// automatic choices (auto_choices), and VPR_free with the release of the per-solve work
// (lifecycle). The reports, logs and debug files are in src/report/.
//
// The solve driver: VPR_solve (public), vprSolveInternals, VPR_restart (public) and the
// start-point termination test.
#pragma once

// callbacksProvided, the test that a classic context has every routine it needs, belongs to the
// classic interface and is shared with the mixed-integer solve.
#include "api/classic_api.h"

struct VPR_context;

// The direct solve after the set-up: automatic choices, the algorithm loop with re-runs and
// crossover, postsolve and copy-out. 0, or -1 when the solve failed so that the context
// becomes unusable.
int vprSolveInternals(VPR_context *ctx, double *x, double *lambda, int evalStatus, double *obj,
                      double *c, double *objGrad, double *jac, double *hess, double *hessVector);
// 1 when the solve must stop now (fstopval reached by a feasible point, or maxfevals reached).
int checkObjFuncTermination(VPR_context *ctx, int print);
