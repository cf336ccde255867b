// Deep copy of a converted model record into the fresh record of another context (the
// sub-contexts of the mixed-integer solver and the parallel drivers), with the copies of its
// linear and quadratic records and of its callback structures.
#include <cstdlib>
#include <cstring>

#include "model/vx_api.h"

namespace {

// dst receives a block of size entries (size >= 1) holding the first count entries of src;
// nothing when src is absent. dst's old block, if any, is released first.
template <class T>
void copyArray(VPR_context *ctx, T **dst, const T *src, int64_t size, int64_t count) {
  vpr_free_typed(dst);
  if (!src) return;
  // A source array that exists but has no entries still yields a block of one element, so the copy
  // stays distinguishable from an absent array.
  if (size < 1) size = 1;
  vpr_malloc_typed(ctx, dst, (uint64_t)size);
  // Keeps memcpy inside the new block when a caller passes a count above the size.
  if (count > size) count = size;
  if (count > 0) memcpy(*dst, src, (size_t)count * sizeof(T));
}

template <class T>
void copyArray(VPR_context *ctx, T **dst, const T *src, int64_t count) {
  // Common case in which the block holds exactly the copied entries.
  copyArray(ctx, dst, src, count, count);
}

}  // namespace

void VXLINcopy(VPR_context *ctx, const VXLIN *src, VXLIN *dst) {
  if (!src || !dst) return;
  dst->nnzObjLin = src->nnzObjLin;
  // The objective arrays are duplicated because VXLINdestruct frees them for each record; sharing
  // them would free them twice.
  copyArray(ctx, &dst->objLinCoefs, src->objLinCoefs, src->nnzObjLin);
  copyArray(ctx, &dst->objLinVars, src->objLinVars, src->nnzObjLin);
  // The constraint views keep pointing into the source model's Jacobian block.
  dst->nnzConLin = src->nnzConLin;
  // Sharing the pointers means the source model's block must outlive every use of these views
  // through dst.
  dst->conLinCoefs = src->conLinCoefs;
  dst->conLinCons = src->conLinCons;
  dst->conLinVars = src->conLinVars;
  dst->conLinPositions = src->conLinPositions;
  // VXMODcopy passes the source context, so m is the constraint count of the source, which is also
  // the length of this array.
  copyArray(ctx, &dst->conHasLin, src->conHasLin, ctx->prob.m);
  dst->nnzRsdLin = src->nnzRsdLin;
  if (ctx->isLsq) {
    dst->rsdLinCoefs = src->rsdLinCoefs;
    dst->rsdLinRsds = src->rsdLinRsds;
    dst->rsdLinVars = src->rsdLinVars;
    dst->rsdLinPositions = src->rsdLinPositions;
  }
}

void VXQUADcopy(VPR_context *ctx, const VXQUAD *src, VXQUAD *dst) {
  if (!src || !dst) return;
  const int64_t m = ctx->prob.m;
  dst->nnzQuad = src->nnzQuad;
  dst->nnzObjQuad = src->nnzObjQuad;
  dst->nnzConQuad = src->nnzConQuad;
  dst->objQuadRange[0] = src->objQuadRange[0];
  dst->objQuadRange[1] = src->objQuadRange[1];
  dst->nnzQuadJac = src->nnzQuadJac;
  // Constraint j's entries end where those of j + 1 start, so m + 1 values are needed: for m = 3,
  // starts[3] closes the range of constraint 2. The one-element block made by VXQUADconstruct is
  // released by copyArray first.
  copyArray(ctx, &dst->conQuadStarts, src->conQuadStarts, m + 1);
  copyArray(ctx, &dst->quadJacStarts, src->quadJacStarts, m + 1);
  copyArray(ctx, &dst->quadJacCounts, src->quadJacCounts, m);
  copyArray(ctx, &dst->conHasQuad, src->conHasQuad, m);
  // Entry views keep pointing into the source model's Hessian and Jacobian blocks.
  dst->quadValues = src->quadValues;
  // As in the linear record, these pointers are borrowed, and VXQUADdestruct does not free them.
  dst->quadOwners = src->quadOwners;
  dst->quadRows = src->quadRows;
  dst->quadCols = src->quadCols;
  dst->quadPositions = src->quadPositions;
  dst->quadJacCons = src->quadJacCons;
  dst->quadJacVars = src->quadJacVars;
  dst->quadJacPositions = src->quadJacPositions;
}

void VXCBcopy(VPR_context *ctx, const VXCB *src, VXCB *dst) {
  if (!src || !dst) return;
  const int64_t n = ctx->prob.n;
  dst->gradopt = src->gradopt;
  dst->evalObj = src->evalObj;
  dst->gradSet = src->gradSet;
  dst->nnzObjGrad = src->nnzObjGrad;
  dst->nC = src->nC;
  dst->nnzJac = src->nnzJac;
  dst->nR = src->nR;
  dst->rsdJacSet = src->rsdJacSet;
  dst->nnzRsdJac = src->nnzRsdJac;
  dst->hessSet = src->hessSet;
  dst->nnzHess = src->nnzHess;
  // Each array is sized by its own count, copied just above. These blocks belong to dst and are
  // released by VXCBdestruct.
  copyArray(ctx, &dst->objGradIndexVars, src->objGradIndexVars, src->nnzObjGrad);
  copyArray(ctx, &dst->indexCons, src->indexCons, src->nC);
  copyArray(ctx, &dst->jacModelIndex, src->jacModelIndex, src->nnzJac);
  copyArray(ctx, &dst->jacPositions, src->jacPositions, src->nnzJac);
  copyArray(ctx, &dst->indexRsds, src->indexRsds, src->nR);
  copyArray(ctx, &dst->rsdJacPositions, src->rsdJacPositions, src->nnzRsdJac);
  copyArray(ctx, &dst->hessPositions, src->hessPositions, src->nnzHess);
  // The mask and the step sizes are optional; a NULL in the source leaves no array in the copy.
  copyArray(ctx, &dst->varMask, src->varMask, n);
  copyArray(ctx, &dst->relStepSizes, src->relStepSizes, n);
  // The routines and their user pointer are shared with the source.
  dst->funcCallback = src->funcCallback;
  dst->gradCallback = src->gradCallback;
  dst->hessCallback = src->hessCallback;
  dst->rsdCallback = src->rsdCallback;
  dst->rsdJacCallback = src->rsdJacCallback;
  // The finite-difference map is not copied; a structure fresh from VXCBconstruct has none, and it
  // is built on the first finite-difference run.
  dst->userParams = src->userParams;
}

// Dimensions, problem kind and allocations come from the source context. dst must be a fresh,
// complete result of VXMODconstruct: objConstant is written through without a check, and only the
// pointer arrays of old conic and callback lists are freed, not their records.
int VXMODcopy(VPR_context *srcCtx, const VXMOD *src, VXMOD *dst) {
  VPR_context *ctx = srcCtx;
  const int64_t n = ctx->prob.n;
  dst->varsAdded = src->varsAdded;
  dst->consAdded = src->consAdded;
  dst->rsdsAdded = src->rsdsAdded;
  dst->numVars = src->numVars;
  dst->numCons = src->numCons;
  dst->numRsds = src->numRsds;
  // Starts at zero and rises with each structure stored below, so the count covers just the slots
  // already filled.
  dst->numCallbacks = 0;
  dst->fdKinds = src->fdKinds;
  dst->userDerivs = src->userDerivs;
  dst->boundDualsSet = src->boundDualsSet;
  *dst->objConstant = *src->objConstant;
  dst->objGradNnz = src->objGradNnz;
  copyArray(ctx, &dst->objGradVarFlags, src->objGradVarFlags, n);

  // Jacobian block: kept whole for a mixed-integer problem, otherwise cut by the conversion to
  // its Q implied quadratic entries and L linear entries.
  dst->cooJacCount = src->cooJacCount;
  if (ctx->isMip) {
    const int64_t c = src->cooJacCount;
    copyArray(ctx, &dst->cooJacValues, src->cooJacValues, c);
    copyArray(ctx, &dst->cooJacCons, src->cooJacCons, c);
    copyArray(ctx, &dst->cooJacVars, src->cooJacVars, c);
    copyArray(ctx, &dst->cooJacPos, src->cooJacPos, c);
    copyArray(ctx, &dst->cooJacSource, src->cooJacSource, c);
  } else {
    // A missing linear or quadratic record counts as no entries.
    const int64_t L = src->lin ? src->lin->nnzConLin : 0;
    const int64_t Q = src->quad ? src->quad->nnzQuadJac : 0;
    // Values exist for the linear entries only, because the derivative of a quadratic term depends
    // on x and is computed by VXQUADevalGA. With L = 5 and Q = 2, 5 values are copied, while the
    // index arrays get room for 8 entries and receive 7.
    copyArray(ctx, &dst->cooJacValues, src->cooJacValues, L, L);
    copyArray(ctx, &dst->cooJacCons, src->cooJacCons, Q + L + 1, Q + L);
    copyArray(ctx, &dst->cooJacVars, src->cooJacVars, Q + L + 1, Q + L);
    copyArray(ctx, &dst->cooJacPos, src->cooJacPos, Q + L + 1, Q + L);
    // The source indices are kept only when the whole block is copied, as in the branch above.
    vpr_free_int(&dst->cooJacSource);
  }

  dst->cooRsdJacCount = src->cooRsdJacCount;
  if (ctx->isLsq) {
    // Sized by the linear residual entries, not by cooRsdJacCount, which is copied for every
    // problem kind.
    const int64_t R = src->lin ? src->lin->nnzRsdLin : 0;
    copyArray(ctx, &dst->cooRsdJacValues, src->cooRsdJacValues, R, R);
    copyArray(ctx, &dst->cooRsdJacRsds, src->cooRsdJacRsds, R, R);
    copyArray(ctx, &dst->cooRsdJacVars, src->cooRsdJacVars, R, R);
    copyArray(ctx, &dst->cooRsdJacPos, src->cooRsdJacPos, R, R);
  }
  vpr_free_int(&dst->cooRsdJacSource);

  dst->cooHessCount = src->cooHessCount;
  // The Hessian arrays likewise follow the number of quadratic entries rather than cooHessCount.
  const int64_t H = src->quad ? src->quad->nnzQuad : 0;
  copyArray(ctx, &dst->cooHessValues, src->cooHessValues, H, H);
  copyArray(ctx, &dst->cooHessRows, src->cooHessRows, H, H);
  copyArray(ctx, &dst->cooHessCols, src->cooHessCols, H, H);
  copyArray(ctx, &dst->cooHessPos, src->cooHessPos, H, H);
  copyArray(ctx, &dst->cooHessOwner, src->cooHessOwner, H, H);
  vpr_free_int(&dst->cooHessSource);

  VXLINcopy(ctx, src->lin, dst->lin);
  VXQUADcopy(ctx, src->quad, dst->quad);

  // Every L2-norm record, complete or not, in the same order.
  dst->numConics = 0;
  if (src->numConics > 0) {
    free(dst->conicList);
    dst->conicList = static_cast<VXCONIC **>(calloc((size_t)src->numConics, sizeof(VXCONIC *)));
    // The error exit must not return, as the loop below writes into the list.
    if (!dst->conicList) vpr_error_exit(ctx, VPR_RC_MEMORY_EXHAUSTED);
    for (int i = 0; i < src->numConics; i++) {
      VXCONIC *rec = VXCONICcopy(ctx, src->conicList[i]);
      if (!rec) vpr_error_exit(ctx, VPR_RC_MEMORY_EXHAUSTED);
      // Raising the count only after a successful copy keeps it equal to the number of valid
      // records, which VXMODdestruct relies on.
      dst->conicList[dst->numConics++] = rec;
    }
  }

  if (src->numCallbacks > 0) {
    free(dst->cbList);
    dst->cbList = static_cast<VXCB **>(calloc((size_t)src->numCallbacks + 1, sizeof(VXCB *)));
    if (!dst->cbList) vpr_error_exit(ctx, VPR_RC_MEMORY_EXHAUSTED);
    for (int i = 0; i < src->numCallbacks; i++) {
      VXCB *cb = VXCBconstruct(ctx, dst);
      if (!cb) vpr_error_exit(ctx, VPR_RC_MEMORY_EXHAUSTED);
      // The structure is registered before its arrays are copied, so if an allocation in VXCBcopy
      // ends in the error exit, VXMODdestruct can still reach and release the half-filled
      // structure.
      dst->cbList[dst->numCallbacks++] = cb;
      VXCBcopy(ctx, src->cbList[i], cb);
    }
  }
  // Failures leave through the error exit, so a return means the copy is complete.
  return 0;
}
