// The solver context: construction, sub-contexts, release of per-solve work, the magic check and
// the debug checksum. VPR_free, which reaches every subsystem, is in driver/lifecycle.cpp.
#include "context/context.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "context/runtime.h"
#include "platform/mkl_loader.h"

static_assert(offsetof(VPR_context, ps) + sizeof(SolveTail) == sizeof(VPR_context),
              "the per-solve tail must end the record");
static_assert(offsetof(SolveTail, debugChecksum) + sizeof(int32_t) == sizeof(SolveTail),
              "debugChecksum must be the last field of the record");

static std::atomic<int> contextAllocFailCountdown{0};

void vpr_test_fail_context_allocation(int k) { contextAllocFailCountdown = k > 0 ? k : 0; }

// Allocates a zero-filled record, honouring the test hook.
static VPR_context *allocateRecord() {
  int k = contextAllocFailCountdown.load();
  if (k > 0 && contextAllocFailCountdown.fetch_sub(1) == 1) return nullptr;
  return static_cast<VPR_context *>(calloc(1, sizeof(VPR_context)));
}

static void reportOutOfMemory(VPR_puts *putsCallback, void *userParams) {
  if (putsCallback)
    putsCallback("Out of memory -- cannot create Vorpex solver instance.\n", userParams);
  else
    printf("Out of memory -- cannot create Vorpex solver instance.\n");
}

// Without the math kernel library no solver can run: refuse the instance with the reason. The
// library is only looked for here; the first routine that needs it loads it.
static void reportPlatformMissing(VPR_puts *putsCallback, void *userParams) {
  char text[640];
  snprintf(text, sizeof text, "ERROR: %s Cannot create Vorpex solver instance.\n",
           platformMklLoadMessage());
  if (putsCallback)
    putsCallback(text, userParams);
  else
    fputs(text, stdout);
}

// Steps common to both constructors; kind is 0 for a top-level context.
static VPR_context *constructContext(VPR_puts *putsCallback, void *userParams, int kind,
                                     int *status) {
  if (platformMklFind() != 0) {
    reportPlatformMissing(putsCallback, userParams);
    if (status) *status = VPR_RC_INTERNAL_FAILURE;
    return nullptr;
  }
  VPR_context *ctx = allocateRecord();
  if (ctx) {
    ctx->timers = static_cast<TimerRecord *>(calloc(1, sizeof(TimerRecord)));
    if (!ctx->timers) {
      free(ctx);
      ctx = nullptr;
    }
  }
  if (!ctx) {
    reportOutOfMemory(putsCallback, userParams);
    if (status) *status = VPR_RC_MEMORY_EXHAUSTED;
    return nullptr;
  }
  if (status) *status = 0;
  ctx->magicTag = VPR_MAGIC_TAG;
  ctx->putsCallback = putsCallback;
  ctx->userParams = userParams;
  pthread_mutex_init(&ctx->mutex, nullptr);
  {
    VprLock lock(ctx);
    switch (kind) {
      case SUBCTX_MINLP_NODE: ctx->isMipNodeSub = 1; break;
      case SUBCTX_MULTISTART: ctx->isMultistartSub = 1; break;
      case SUBCTX_MULTIALG: ctx->isMultiAlgSub = 1; break;
      case SUBCTX_TUNER: ctx->isTunerSub = 1; break;
      case SUBCTX_QP: ctx->isQpSub = 1; break;
      case SUBCTX_MINLP_MODEL: ctx->isMinlpModelSub = 1; break;
      default: break;
    }
    writeOptionDefaults(ctx);
    reset_nonuser_params_to_defaults(ctx);
    ctx->ps.solveState = 0;
  }
  return ctx;
}

VPR_context *vpr_new_basic(VPR_puts *putsCallback, void *userParams, int *status) {
  return constructContext(putsCallback, userParams, 0, status);
}

extern "C" VPR_API VPR_context_ptr VPR_new(void) {
  int status;
  return vpr_new_basic(nullptr, nullptr, &status);
}

extern "C" VPR_API VPR_context_ptr VPR_new_puts(VPR_puts *fnPtr, void *userParams) {
  int status;
  return vpr_new_basic(fnPtr, userParams, &status);
}

extern "C" VPR_API VPR_context_ptr VPR_new_puts_subproblem(VPR_puts *fnPtr, void *userParams,
                                                           int kind) {
  return constructContext(fnPtr, userParams, kind, nullptr);
}

void reset_nonuser_params_to_defaults(VPR_context *ctx) {
  ctx->algorithmInUse = 0;
  ctx->barMuruleInUse = 0;
  ctx->barInitptInUse = 0;
  ctx->penaltyParam = 10.0;
}

void vpr_rearm_for_solve(VPR_context *ctx) {
  ctx->isSolving = 0;
  ctx->quietSetup = 0;
  ctx->solvePhase = 0;
  ctx->presolveDone = 0;
  ctx->scalingDone = 0;
  ctx->ps.solveState = 0;
  ctx->warmStart = 1;
}

void vpr_free_tempwork_locked(VPR_context *ctx) {
  quasiNewtonFreeWork(ctx);
  if (ctx->releaseSolveWork) ctx->releaseSolveWork(ctx);
  // The log files stay open while a restart is pending and while multistart holds its record.
  if (ctx->warmStart != 1 && !(ctx->opt.ms_enable == 1 && ctx->msRecord)) closePrintFile(ctx);
}

int vpr_magic_check(VPR_context *ctx, int quietOnNull, const char *fname) {
  if (!ctx) {
    if (!quietOnNull) fprintf(stderr, "Fatal: %s() passed NULL for vorpex context pointer.\n", fname);
    return 1;
  }
  if (ctx->magicTag != VPR_MAGIC_TAG) {
    fprintf(stderr, "Fatal: %s() passed vorpex context pointer with bad magic number.\n", fname);
    return 1;
  }
  if (ctx->opt.debug == 2) {
    vpr_printf(ctx, "--- Debug: entered %s, status=%d\n", fname, ctx->ps.solveState);
    if (ctx->isSolving == 1 && computeDebugCheckSum(ctx) != ctx->ps.debugChecksum) {
      vpr_printf(ctx, "---   WARNING: VPR_context corrupted by application!\n");
    }
  }
  return 0;
}

// s := (s + b) remainder 65536, with the sign of the dividend (C's % on ints).
static int addToSum(int s, int b) { return (s + b) % 65536; }

// Integer part of v as a 32-bit integer (saturating, so huge bounds stay well defined).
static int32_t truncToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return (int32_t)v;
}

int computeDebugCheckSum(VPR_context *ctx) {
  const signed char *bytes = reinterpret_cast<const signed char *>(ctx);
  const size_t mutexStart = offsetof(VPR_context, mutex);
  const size_t mutexEnd = offsetof(VPR_context, mutexOwner) + sizeof(uint64_t);
  const size_t end = offsetof(VPR_context, ps) + offsetof(SolveTail, debugChecksum);
  int s = 0;
  for (size_t i = 0; i < mutexStart; i++) s = addToSum(s, bytes[i]);
  for (size_t i = mutexEnd; i < end; i++) s = addToSum(s, bytes[i]);
  if (ctx->tr.xLoInternal) {
    for (int i = 0; i < ctx->tr.nInternal; i++) s = addToSum(s, truncToInt32(ctx->tr.xLoInternal[i]) % 65536);
  }
  if (ctx->ps.bar.xBar) {
    for (int i = 0; i < ctx->ps.bar.numPrimal; i++) s = addToSum(s, truncToInt32(ctx->ps.bar.xBar[i]) % 65536);
  }
  return s % 256;
}
