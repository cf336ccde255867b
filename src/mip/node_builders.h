// Node sub-problem builders: each defines one kind of continuous problem in the node's
// sub-context (relaxation, integers fixed, strong-branching trial, feasibility pump, MPEC,
// feasibility problem with slacks, the hybrid method's master LP). They do not solve; the caller
// solves with NODEsolveRelaxation. Each returns 1 when the sub-problem is defined, else a
// negative return code (-600 when the sub-context cannot be made or a model-building call
// fails, -503 on memory exhaustion, -204/-205 from the relaxation's definition).
#pragma once

#include "context/runtime.h"

struct NODErecord;
struct MIPLCrecord;

int NODEinitAppRelaxation(VPR_context *ctx, MIPLCrecord *cutStore, const double *xLo,
                          const double *xUp, NODErecord *node);
int NODEinitAppFixedInt(VPR_context *ctx, MIPLCrecord *cutStore, const double *xLo,
                        const double *xUp, const double *intValues, NODErecord *node);
// xLo and xUp are tightened in place by the decisions on the path to the root.
int NODEinitSBranch(VPR_context *ctx, MIPLCrecord *cutStore, double *xLo, double *xUp,
                    NODErecord *node);
int NODEinitFeasPump(VPR_context *ctx, MIPLCrecord *cutStore, const double *xLo,
                     const double *xUp, const double *xRounded, NODErecord *node);
int NODEinitMPEC(VPR_context *ctx, MIPLCrecord *cutStore, const double *xLo, const double *xUp,
                 NODErecord *node);
int NODEinitFeasFixedInt(VPR_context *ctx, MIPLCrecord *cutStore, const double *xLo,
                         const double *xUp, const double *intValues, NODErecord *node);
int NODEinitHQGRelaxation(VPR_context *ctx, MIPLCrecord *masterStore, MIPLCrecord *cutStore,
                          const double *xLo, const double *xUp, NODErecord *node);
