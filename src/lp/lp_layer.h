// The LP layer of the active-set method: the LP model objects of the chosen back end. Creation
// and release are real; the LP subproblem data, dispatch and back-end solves come with the LP
// layer's own work and are reached through the entries of activeset/later_steps.h.
#pragma once

struct VPR_context;

// Creates one Clp model; NULL when Clp cannot create it.
void *lpClpNewModel();
// Deletes a Clp model created by lpClpNewModel (NULL is ignored).
void lpClpDeleteModel(void *model);
// LP model objects alive in this process (created minus deleted); tests check for leaks.
long lpLiveModelCount();
// Releases the LP model objects of the context's active-set solve and clears their slots.
void lpReleaseModels(VPR_context *ctx);
// Plenor back end at the start of an active-set solve: binds the library (a load or lookup
// failure leaves through the error exit with -501), initialises it and creates the two problem
// objects. False after a failure of the library (messages on standard error with outlev > 0);
// the caller then ends the initialisation with -501.
bool lpPlenorInit(VPR_context *ctx);
