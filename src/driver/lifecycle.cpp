// Release of a context's work from the top of the system. The context record sits at the bottom
// and names no subsystem above it: the solve driver installs the release of the per-solve work
// in the record, and the destructor VPR_free, which reaches every subsystem, lives here.
#include "driver/lifecycle.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "activeset/activeset.h"
#include "api/problem.h"
#include "context/context.h"
#include "context/runtime.h"
#include "eval/eval.h"
#include "interior/barrier.h"
#include "linalg/blas.h"
#include "lp/plenor_backend.h"
#include "report/report.h"
#include "transform/lsq.h"
#include "transform/transform.h"

// The per-solve work above the context: the interior-point and active-set work, and the CSV log
// unless a restart is pending or multistart holds its record (vpr_free_tempwork_locked releases
// the rest).
static void releaseSolveWork(VPR_context *ctx) {
  barrierFreeWork(ctx);
  activeSetFreeWork(ctx);
  if (ctx->warmStart != 1 && !(ctx->opt.ms_enable == 1 && ctx->msRecord)) closeCsvLog(ctx);
}

void vprInstallSolveRelease(VPR_context *ctx) { ctx->releaseSolveWork = releaseSolveWork; }

void vpr_free_tempwork_barrier(VPR_context *ctx) { barrierFreeWork(ctx); }

extern "C" VPR_API int VPR_free(VPR_context_ptr *handle) {
  if (!handle) {
    printf("WARNING: VX_free()/VPR_free() was passed a NULL handle (pointer to pointer).\n");
    return VPR_RC_CONTEXT_INVALID;
  }
  VPR_context *ctx = *handle;
  if (vpr_magic_check(ctx, 1, "VPR_free")) return VPR_RC_CONTEXT_INVALID;
  // Called from one of the context's own routines (during a solve or a derivative check) the
  // mutex is held by this very thread: refuse instead of deadlocking on it. After the error
  // exit of a solve (isSolving still set, the mutex released) the context can be released.
  if (pthread_mutex_trylock(&ctx->mutex) != 0) return VPR_RC_CALL_NOT_ALLOWED;
  // Work made by internal calls outside a solve is released as well.
  vprInstallSolveRelease(ctx);
  vpr_free_tempwork_locked(ctx);
  closeCsvLog(ctx);
  closePrintFile(ctx);
  endBlasLapack(ctx, &ctx->blasTable);
  vpr_free_double(&ctx->bestX);
  vpr_free_double(&ctx->bestLambda);
  vpr_free_double(&ctx->bestC);
  vpr_free_double(&ctx->bestObjGrad);
  vpr_free_double(&ctx->bestJac);
  evalFreeArrays(ctx);
  transformFreeArrays(ctx);
  LSQfree(ctx);
  problemFreeArrays(ctx);
  tuningSetFree(ctx);
  freeStringOptions(ctx);
  plenorUnbind(ctx);  // the LP library stays loaded for the context's life, not beyond
  free(ctx->timers);
  ctx->timers = nullptr;
  ctx->magicTag = 0;  // a stale handle is then recognised as foreign
  pthread_mutex_unlock(&ctx->mutex);
  pthread_mutex_destroy(&ctx->mutex);
  free(ctx);
  *handle = nullptr;
  return 0;
}
