// Release of a context's work from the top of the system, where every subsystem is known: the
// routine the context record calls to release the per-solve work of the algorithms and the CSV
// log, the release of the interior-point work before a re-run or crossover, and VPR_free.
#pragma once

struct VPR_context;

// Installs the release of the per-solve work in the context record (releaseSolveWork); every
// solve calls it before it creates any such work.
void vprInstallSolveRelease(VPR_context *ctx);
// Releases the interior-point work.
void vpr_free_tempwork_barrier(VPR_context *ctx);
