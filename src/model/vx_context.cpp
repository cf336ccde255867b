// Life cycle of a model-building context (VX_new, vx_init, VX_free, the sub-context
// constructor), the call-order and restart checks and the argument checks that every public
// model-building call makes in the same order.
#include <cstdio>
#include <cstring>

#include "model/vx_api.h"

// ---------------------------------------------------------------------------------------------
// Checks and failure marking.
// ---------------------------------------------------------------------------------------------
int vx_fail(VPR_context *ctx, int code) {
  // Every failure goes through these marks. fatalError is the lasting one: vxPrecheck and
  // VX_set_puts_callback test it and refuse the context from then on. The code is handed back so
  // that a caller can mark and return in one statement.
  ctx->ps.returnCode = code;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  ctx->fatalError = 1;
  return code;
}

// Tests the call order from the most basic requirement upwards, so only the first missing step is
// reported: without a model record, missing variables are not mentioned. Each need argument is a
// flag, and any nonzero value switches its test on. The model must be tested first because the
// later branches read through it.
int vx_api_check(VPR_context *ctx, int needVars, int needCons, int needRsds, const char *fname) {
  const VXMOD *model = ctx->modelRecord;
  const char *message = nullptr;
  if (!ctx->isModelApi || !model)
    message = "ERROR: VX_new*() must be called before calling %s().\n";
  else if (needVars && !model->varsAdded)
    message = "ERROR: VX_add_var*() must be called before %s().\n";
  else if (needCons && !model->consAdded)
    message = "ERROR: VX_add_con*() must be called before %s().\n";
  else if (needRsds && !model->rsdsAdded)
    message = "ERROR: VX_add_rsd*() must be called before %s().\n";
  if (!message) return 0;
  // Returning 1 tells the caller to stop, while the actual code is left in ps.returnCode. A wrong
  // call order therefore ends the use of this context, not just this call.
  vx_fail(ctx, VPR_RC_CALL_NOT_ALLOWED);
  vpr_printf(ctx, message, fname);
  return 1;
}

// Guards calls that change the structure of the problem. Once modelLoaded is set they fail the
// context, whereas calls that pass structural as false to vxPrecheck skip this test and stay
// possible after a solve.
int vx_restart_check(VPR_context *ctx, const char *fname) {
  if (!ctx->modelLoaded) return 0;
  vx_fail(ctx, VPR_RC_CALL_NOT_ALLOWED);
  vpr_printf(ctx, "ERROR: %s() cannot be called to modify the existing problem\n", fname);
  vpr_printf(ctx, "       after a solve.\n");
  return 1;
}

int vxPrecheck(VPR_context *ctx, const char *fname, int need, bool structural) {
  // Has to come first, since the tests below read fields of ctx and can only do so once the
  // pointer is known to be a context. The order also decides what is reported: a context that has
  // already failed is refused without a new message or code.
  if (vpr_magic_check(ctx, 0, fname)) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  // A call from inside one of the context's own routines, or from another thread during its
  // solve: refused before the mutex is taken; the context stays usable.
  if (ctx->isSolving) return VPR_RC_CALL_NOT_ALLOWED;
  // The masks leave either zero or the bit itself, which is all vx_api_check needs. Both this
  // check and the next print their own message and mark the context.
  if (vx_api_check(ctx, need & VX_NEED_VARS, need & VX_NEED_CONS, need & VX_NEED_RSDS, fname))
    return VPR_RC_CALL_NOT_ALLOWED;
  if (structural && vx_restart_check(ctx, fname)) return VPR_RC_CALL_NOT_ALLOWED;
  return 0;
}

// Three outcomes: 0 means there is work to do, 1 means an empty call that leaves the context
// untouched, and anything else is the code of a failure already marked. A caller must not pass the
// 1 on as an error.
int vxCheckCount(VPR_context *ctx, const char *fname, int count, const char *items) {
  if (count == 0) return 1;
  if (count > 0) return 0;
  vpr_printf(ctx, "ERROR: The number of %s passed to %s() must be non-negative.\n", items, fname);
  return vx_fail(ctx, VPR_RC_COUNT_INVALID);
}

int vxCheckNull(VPR_context *ctx, const char *fname, const void *arg, const char *name) {
  if (arg) return 0;
  vpr_printf(ctx, "ERROR: Parameter %s passed to %s() is NULL.\n", name, fname);
  return vx_fail(ctx, VPR_RC_NULL_ARGUMENT);
}

// The limit is exclusive: with 5 items the valid indices are 0 to 4. The caller supplies the code
// so that variables and residuals, for example, fail with different values.
int vxBadIndex(VPR_context *ctx, const char *kind, int index, int limit, int code) {
  vpr_printf(ctx, "ERROR: %s index %d outside of range.\n", kind, index);
  vpr_printf(ctx, "       The index should be less than %d and non-negative.\n", limit);
  return vx_fail(ctx, code);
}

// Unlike vx_fail, this leaves fatalError and solveState as they are and records only the return
// code.
void vxAfterMemoryFailure(VPR_context *ctx) {
  vpr_free_tempwork_locked(ctx);
  ctx->ps.returnCode = VPR_RC_MEMORY_EXHAUSTED;
}

// The slot owns its text. The copy is finished before the old block is freed, so text may even be
// the string the slot holds now. The terminator is added to len here, and len must be at least the
// length of text; a larger value only leaves spare room.
void vxStoreName(VPR_context *ctx, char **slot, const char *text, size_t len) {
  char *fresh = nullptr;
  vpr_malloc_char(ctx, &fresh, len + 1);
  memcpy(fresh, text, strlen(text) + 1);
  vpr_free_char(slot);
  *slot = fresh;
}

// Releases whatever storeInto has not moved out, so names staged by a call that stops early do not
// leak. An object that was never built has no blocks and returns at once.
VxStagedNames::~VxStagedNames() {
  if (!blocks_) return;
  for (int k = 0; k < count_; k++) vpr_free_char(&blocks_[k]);
  vpr_free_typed(&blocks_);
}

int VxStagedNames::build(VPR_context *ctx, const char *fname, const char *param,
                         const char *const *names, int count) {
  // A first pass over all names finds a NULL entry before anything is allocated, and measures the
  // longest. Every block then gets that size: for "x" and "flow" the longest is 4, so both take 5
  // bytes.
  size_t longest = 0;
  for (int k = 0; k < count; k++) {
    if (!names[k]) {
      vpr_printf(ctx, "ERROR: Parameter %s passed to %s() holds NULL at position %d.\n", param,
                 fname, k);
      return vx_fail(ctx, VPR_RC_NULL_ARGUMENT);
    }
    const size_t len = strlen(names[k]);
    if (len > longest) longest = len;
  }
  vpr_malloc_typed(ctx, &blocks_, (uint64_t)count);
  // Set before the blocks are filled, so the destructor covers the whole array even if the loop
  // below does not finish.
  count_ = count;
  for (int k = 0; k < count; k++) {
    vpr_malloc_char(ctx, &blocks_[k], longest + 1);
    memcpy(blocks_[k], names[k], strlen(names[k]) + 1);
  }
  return 0;
}

void VxStagedNames::storeInto(char **slot, int k) {
  vpr_free_char(slot);
  *slot = blocks_[k];
  // Ownership has moved to the slot. Clearing the staged pointer keeps the destructor from freeing
  // the same block again, and it also means each k can be stored only once.
  blocks_[k] = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Life cycle.
// ---------------------------------------------------------------------------------------------
int vx_init(VPR_context *ctx, VPR_puts *putsCallback, void *userParams) {
  {
    // The lock has its own scope, so the model record is built and the mutex released before the
    // fields are reset under a second lock. On -1 the mutex is free again, which VX_free needs for
    // its trylock.
    VprLock lock(ctx);
    ctx->isModelApi = 1;
    if (!VXMODconstruct(ctx, putsCallback, userParams)) return -1;
  }
  VprLock lock(ctx);
  ProblemData &p = ctx->prob;
  p.objGoal = 0;
  p.objType = -1;
  p.objFnType = 0;
  ctx->modelLoaded = 0;
  ctx->threadingInitialized = 0;
  ctx->noInitialX = 1;
  ctx->noInitialLambda = 1;
  p.numCompCons = 0;
  p.linearVarsSet = 0;
  p.honorBndsSet = 0;
  p.feasTolsSet = 0;
  p.namesSet = 0;
  p.varScalingsSet = 0;
  p.conScalingsSet = 0;
  p.objScaleSet = 0;
  p.numBranchPriorities = 0;
  p.numIntvarRelax = 0;
  p.numIntvarMpec = 0;
  p.objScaleFactor = 1.0;
  // The context is fresh: the optional arrays are empty and nothing is freed here.
  p.linearVars = nullptr;
  p.honorBnds = nullptr;
  p.findiffRelStep = nullptr;
  p.cFeasTols = p.xFeasTols = p.ccFeasTols = nullptr;
  p.objName = nullptr;
  p.xNames = p.cNames = p.ccNames = nullptr;
  p.xScaleFactors = p.xScaleCenters = p.cScaleFactors = p.ccScaleFactors = nullptr;
  p.xPriorities = p.mpecSlackVar = p.xStrategies = nullptr;
  p.mipIncumbentX = nullptr;
  // The arguments putsCallback and userParams went only to VXMODconstruct; the context's own
  // fields start empty. An output routine therefore has to be set after vx_init, as
  // vx_new_puts_subproblem does.
  ctx->putsCallback = nullptr;
  ctx->putsUserParams = nullptr;
  ctx->newptCallback = nullptr;
  ctx->newptUserParams = nullptr;
  ctx->vxMipNodeCallback = ctx->vxMipNodeUserParams = nullptr;
  ctx->vxMsProcessCallback = ctx->vxMsProcessUserParams = nullptr;
  ctx->vxMsInitptCallback = ctx->vxMsInitptUserParams = nullptr;
  ctx->problemDefined = 1;
  return 0;
}

extern "C" VPR_API int VX_new(VPR_context_ptr *const handle) {
  if (!handle) {
    printf("ERROR: VX_new() was passed a NULL handle (pointer to pointer).\n");
    return VPR_RC_CONTEXT_INVALID;
  }
  int status = 0;
  *handle = vpr_new_basic(nullptr, nullptr, &status);
  if (!*handle) return status;
  // Any failure of vx_init is reported as exhausted memory, after the half-built context has been
  // released.
  if (vx_init(*handle, nullptr, nullptr) == 0) return 0;
  VX_free(handle);
  return VPR_RC_MEMORY_EXHAUSTED;
}

extern "C" VPR_API int VX_free(VPR_context_ptr *const handle) {
  if (!handle) {
    printf("WARNING: VX_free() was passed a NULL handle (pointer to pointer).\n");
    return VPR_RC_CONTEXT_INVALID;
  }
  VPR_context *ctx = *handle;
  if (vpr_magic_check(ctx, 1, "VX_free")) return VPR_RC_CONTEXT_INVALID;
  // Called from one of the context's own routines the mutex is held by the solve: the model
  // must stay, since the classic destructor refuses the context then as well.
  if (pthread_mutex_trylock(&ctx->mutex) != 0) return VPR_RC_CALL_NOT_ALLOWED;
  // The record is destroyed while the mutex is held and its pointer cleared, so nothing later
  // follows it. The mutex is part of the context, hence the unlock before VPR_free takes the
  // context down.
  VXMODdestruct(ctx->modelRecord);
  ctx->modelRecord = nullptr;
  pthread_mutex_unlock(&ctx->mutex);
  return VPR_free(handle);
}

extern "C" VPR_API int VX_set_puts_callback(VPR_context_ptr ctx, VPR_puts *const fnPtr,
                                            void *const userParams) {
  if (vpr_magic_check(ctx, 0, "VX_set_puts_callback")) return VPR_RC_CONTEXT_INVALID;
  // Like the other routine setters: an unusable context is refused without a message.
  if (ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  ctx->putsCallback = fnPtr;
  ctx->putsUserParams = userParams;
  return 0;
}

// Returns a complete sub-context or NULL, never a partly set up one. The routine is passed twice
// because vx_init clears the field that the constructor may have filled.
VPR_context *vx_new_puts_subproblem(VPR_puts *putsCallback, void *userParams, int kind) {
  VPR_context *sub = VPR_new_puts_subproblem(putsCallback, userParams, kind);
  if (!sub) return nullptr;
  if (vx_init(sub, nullptr, nullptr) != 0 ||
      (putsCallback && VX_set_puts_callback(sub, putsCallback, userParams) != 0)) {
    VX_free(&sub);
    return nullptr;
  }
  return sub;
}
