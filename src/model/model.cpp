// Construction and destruction of the model record, its callback structures and its linear and
// quadratic records. The records themselves are plain heap blocks (NULL on failure); the arrays
// they own are sized through the context's allocation helpers.
#include "model/model.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "eval/findiff.h"
#include "context/runtime.h"
#include "options/validation.h"

// Plain record allocation with a process-wide test hook, so that every failure path of the
// model construction can be driven.
static std::atomic<int> recordAllocFailCountdown{0};

// A k of 1 makes the very next record allocation fail; zero or a negative k switches the hook off.
void vx_test_fail_record_allocation(int k) { recordAllocFailCountdown = k > 0 ? k : 0; }

static void *recordCalloc(size_t count, size_t size) {
  int k = recordAllocFailCountdown.load();
  // fetch_sub returns the value before the decrement, so only the call that finds 1 fails. With k
  // = 2 the first call lowers the count to 1 and allocates, the second returns NULL and leaves 0,
  // and later calls allocate normally again.
  if (k > 0 && recordAllocFailCountdown.fetch_sub(1) == 1) return nullptr;
  return calloc(count, size);
}

VXLIN *VXLINconstruct(VPR_context *ctx, VXMOD *model) {
  VXLIN *lin = static_cast<VXLIN *>(recordCalloc(1, sizeof(VXLIN)));
  if (!lin) return nullptr;
  lin->ctx = ctx;
  lin->model = model;
  // Linking the record here hands it to the model, whose destructor then releases it.
  if (model) model->lin = lin;
  return lin;
}

void VXLINdestruct(VXLIN *lin) {
  if (!lin) return;
  // Only the owned arrays are released. The constraint and residual pointers are views into the
  // model's coordinate blocks, which VXMODdestruct frees itself, so freeing them here would
  // release them twice.
  vpr_free_double(&lin->objLinCoefs);
  vpr_free_int(&lin->objLinVars);
  vpr_free_int(&lin->conHasLin);
  free(lin);
}

VXQUAD *VXQUADconstruct(VPR_context *ctx, VXMOD *model) {
  VXQUAD *quad = static_cast<VXQUAD *>(recordCalloc(1, sizeof(VXQUAD)));
  if (!quad) return nullptr;
  quad->ctx = ctx;
  quad->model = model;
  // A single zero is the complete m + 1 start array for a model with m = 0; VXQUADupdate enlarges
  // it as constraints are appended.
  quad->conQuadStarts = static_cast<int64_t *>(recordCalloc(1, sizeof(int64_t)));
  if (!quad->conQuadStarts) {
    // The record is not yet linked to the model, so nothing else could release it after this
    // return.
    free(quad);
    return nullptr;
  }
  if (model) model->quad = quad;
  return quad;
}

void VXQUADdestruct(VXQUAD *quad) {
  if (!quad) return;
  // As with the linear record, the entry views are left alone and only the per-constraint arrays
  // go.
  vpr_free_long(&quad->conQuadStarts);
  vpr_free_long(&quad->quadJacStarts);
  vpr_free_int(&quad->quadJacCounts);
  vpr_free_int(&quad->conHasQuad);
  free(quad);
}

VXCB *VXCBconstruct(VPR_context *ctx, VXMOD *model) {
  (void)ctx;
  (void)model;
  // Uses calloc directly, so callback structures do not count towards the test hook's countdown.
  // The zero fill leaves gradopt unresolved and the arrays and routines NULL.
  return static_cast<VXCB *>(calloc(1, sizeof(VXCB)));
}

void VXCBdestruct(VXCB *cb) {
  if (!cb) return;
  vpr_free_int(&cb->objGradIndexVars);
  vpr_free_int(&cb->indexCons);
  vpr_free_long(&cb->jacModelIndex);
  vpr_free_long(&cb->jacPositions);
  vpr_free_int(&cb->indexRsds);
  vpr_free_long(&cb->rsdJacPositions);
  vpr_free_long(&cb->hessPositions);
  vpr_free_int(&cb->varMask);
  vpr_free_double(&cb->relStepSizes);
  // The finite-difference map belongs to the structure and goes with it, whereas userParams is the
  // user's pointer and is not released.
  finDiffMapFree(&cb->fdMap);
  free(cb);
}

VXCB *vx_add_eval_callback(VPR_context *ctx) {
  VXMOD *model = ctx->modelRecord;
  if (!model) return nullptr;
  // The result goes to a temporary because a failed realloc returns NULL and keeps the old block,
  // which cbList must still point to.
  void *grown = realloc(model->cbList, sizeof(VXCB *) * (size_t)(model->numCallbacks + 1));
  if (!grown) return nullptr;
  // Stored before the structure is built, since realloc may have moved the list. If construction
  // then fails, numCallbacks is unchanged and the extra slot stays outside the counted range.
  model->cbList = static_cast<VXCB **>(grown);
  VXCB *cb = VXCBconstruct(ctx, model);
  if (!cb) return nullptr;
  model->cbList[model->numCallbacks++] = cb;
  return cb;
}

VXMOD *VXMODconstruct(VPR_context *ctx) { return VXMODconstruct(ctx, nullptr, nullptr); }

void printConstructError(VPR_puts *putsCallback, void *userParams) {
  if (putsCallback)
    putsCallback("ERROR: Out of memory -- cannot create Vorpex model instance.\n", userParams);
  else
    printf("ERROR: Out of memory -- cannot create Vorpex model instance.\n");
}

// The record is stored in the context at once, also when a later step fails, so that the
// caller's clean-up (VX_free) releases whatever was built.
VXMOD *VXMODconstruct(VPR_context *ctx, VPR_puts *putsCallback, void *userParams) {
  VXMOD *model = static_cast<VXMOD *>(recordCalloc(1, sizeof(VXMOD)));
  ctx->modelRecord = model;
  bool ok = model != nullptr;
  if (ok) {
    model->ctx = ctx;
    // Both constructors attach their record to the model themselves, so only success matters here;
    // if the linear record fails, the quadratic one is not attempted.
    ok = VXLINconstruct(ctx, model) && VXQUADconstruct(ctx, model);
  }
  if (ok) {
    model->objConstant = static_cast<double *>(recordCalloc(1, sizeof(double)));
    ok = model->objConstant != nullptr;
  }
  if (!ok) {
    printConstructError(putsCallback, userParams);
    return nullptr;
  }
  return model;
}

void VXMODdestruct(VXMOD *model) {
  if (!model) return;
  // Also works on a partly built model: the zero fill leaves missing records NULL, which the
  // destructors accept, and the counts at 0, so the loops below do nothing.
  VXLINdestruct(model->lin);
  VXQUADdestruct(model->quad);
  for (int i = 0; i < model->numConics; i++) VXCONICdestruct(model->conicList[i]);
  free(model->conicList);
  for (int i = 0; i < model->numCallbacks; i++) VXCBdestruct(model->cbList[i]);
  free(model->cbList);
  free(model->objConstant);
  vpr_free_int(&model->objGradVarFlags);
  vpr_free_int(&model->cooJacCons);
  vpr_free_int(&model->cooJacVars);
  vpr_free_double(&model->cooJacValues);
  vpr_free_int(&model->cooJacSource);
  vpr_free_long(&model->cooJacPos);
  vpr_free_int(&model->cooRsdJacRsds);
  vpr_free_int(&model->cooRsdJacVars);
  vpr_free_double(&model->cooRsdJacValues);
  vpr_free_int(&model->cooRsdJacSource);
  vpr_free_long(&model->cooRsdJacPos);
  vpr_free_int(&model->cooHessRows);
  vpr_free_int(&model->cooHessCols);
  vpr_free_double(&model->cooHessValues);
  vpr_free_int(&model->cooHessSource);
  vpr_free_long(&model->cooHessPos);
  vpr_free_int(&model->cooHessOwner);
  free(model);
}

ModelOptionFacts modelOptionFacts(const VXMOD *model) {
  return {model->userDerivs, model->fdKinds, model->numConics};
}
