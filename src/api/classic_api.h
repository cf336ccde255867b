// src/api/: the classic interface -- problem definition and its checks, the setters, callback
// registration, the getters and the application problem's arrays.
//
// Internal setters of the classic interface, used by the solve driver, the mixed-integer solver
// and the sub-context copy paths. None of them is exported.
#pragma once

#include <cstdint>

struct VPR_context;

// Bound handling in use for this solve (honorbndsInUse), and the per-variable list when the
// caller gave none. Runs at the start of every solve, inside its error exit.
void setHonorBnds(VPR_context *ctx);
// Under the context mutex: warmStart := mode (0 cold, 1 restart requested, 2 warm start).
void VPR_setWarmStart(VPR_context *ctx, int mode);
// Marks a continuous variable as the slack of a complementarity pair (no lock).
void VPR_set_mpecslackvar(VPR_context *ctx, int index, int flag);
// New bounds for the finite-difference perturbations; a NULL array leaves its list (no lock).
void VPR_setFinDiffBnds(VPR_context *ctx, const double *lo, const double *up);
// Status of one variable or constraint. The setters return 0, -516 for a bad context, and
// -528 / -510 for an index out of range; the getters return the stored status, -516 for a bad
// context and -528 / -510 for an index out of range or a problem not yet defined.
int VPR_setVarStatus(VPR_context *ctx, int index, int value);
int VPR_setConStatus(VPR_context *ctx, int index, int value);
int VPR_getVarStatus(VPR_context *ctx, int index);
int VPR_getConStatus(VPR_context *ctx, int index);
// 1 when a classic context has every evaluation routine its options need (model-building: 1).
int callbacksProvided(VPR_context *ctx);
