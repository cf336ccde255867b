// Copy of the problem of a context that is being solved into a fresh sub-context (node
// relaxations, the transformed mixed-integer model, the threads of the parallel drivers). A
// model-building source is copied field by field with its converted patterns and its model
// record, so that the sub-context's VX_solve needs no conversion, or only the Jacobian rebuild;
// a classic source is defined again through the classic definition calls.
#include <cfloat>
#include <cstring>

#include "api/definition.h"
#include "model/vx_api.h"
#include "options/options_snapshot.h"

namespace {

// *dst receives an owned copy of count entries of src, or NULL when src is absent. The blocks
// are sized through the source context's allocation helpers.
template <class T>
void copyOwned(VPR_context *src, T **dst, const T *from, int64_t count) {
  vpr_free_typed(dst);
  if (!from || count <= 0) return;
  vpr_malloc_typed(src, dst, (uint64_t)count);
  memcpy(*dst, from, (size_t)count * sizeof(T));
}

// *dst receives a zero-filled block of count entries (not a copy).
template <class T>
void sized(VPR_context *src, T **dst, int64_t count) {
  vpr_free_typed(dst);
  if (count > 0) vpr_malloc_typed(src, dst, (uint64_t)count);
}

void copyOptions(VPR_context *src, VPR_context *dst) {
  VPR_reset_params_to_defaults(dst);
  copyNondefaultOptions(src, dst);
  dst->opt.par_concurrent_evals = src->opt.par_concurrent_evals;
  dst->opt.gradopt = src->opt.gradopt;
  dst->opt.hessopt = src->opt.hessopt;
}

// Steps 2 to 9: sizes, variables, constraints, patterns, point, classic set-up results.
void copyProblem(VPR_context *src, VPR_context *dst, int copyMipState) {
  const ProblemData &s = src->prob;
  ProblemData &d = dst->prob;
  const int64_t n = s.n, m = s.m;
  dst->randomState = src->randomState;
  d.n = s.n;
  d.objType = s.objType;
  d.objGoal = s.objGoal;
  d.objFnType = s.objFnType;
  d.m = s.m;
  if (copyMipState) {
    copyOwned(src, &d.xTypes, s.xTypes, n);
  } else {
    sized(src, &d.xTypes, n);
  }
  copyOwned(src, &d.xLoBnds, s.xLoBnds, n);
  copyOwned(src, &d.xUpBnds, s.xUpBnds, n);
  sized(src, &d.objGrad, n);
  sized(src, &d.c, m);
  copyOwned(src, &d.cConstants, s.cConstants, m);
  copyOwned(src, &d.cTypes, s.cTypes, m);
  copyOwned(src, &d.cLoBnds, s.cLoBnds, m);
  copyOwned(src, &d.cUpBnds, s.cUpBnds, m);
  copyOwned(src, &d.cFnTypes, s.cFnTypes, m);
  d.nnzJ = s.nnzJ;
  copyOwned(src, &d.jacIndexVars, s.jacIndexVars, s.nnzJ);
  copyOwned(src, &d.jacIndexCons, s.jacIndexCons, s.nnzJ);
  sized(src, &d.jac, s.nnzJ);
  sized(src, &d.hessVector, n);
  d.nnzH = s.nnzH;
  copyOwned(src, &d.hessIndexRows, s.hessIndexRows, s.nnzH);
  copyOwned(src, &d.hessIndexCols, s.hessIndexCols, s.nnzH);
  sized(src, &d.hess, s.nnzH);
  dst->noInitialX = src->noInitialX;
  copyOwned(src, &d.x, s.x, n);
  copyOwned(src, &d.lambda, s.lambda, m + n);
  copyOwned(src, &d.cBndType, s.cBndType, m);
  copyOwned(src, &d.xBndType, s.xBndType, n);
  d.numAppRangeCons = s.numAppRangeCons;
  d.numAppRangeJacNnz = s.numAppRangeJacNnz;
  d.numLinearCons = s.numLinearCons;
  copyOwned(src, &d.findiffLoBnds, s.findiffLoBnds, n);
  copyOwned(src, &d.findiffUpBnds, s.findiffUpBnds, n);
  copyOwned(src, &d.fdWorkC, s.fdWorkC, m);
  copyOwned(src, &d.fdWorkCInt, s.fdWorkCInt, m);
  copyOwned(src, &d.conStatus, s.conStatus, m);
  copyOwned(src, &d.varStatus, s.varStatus, n);
  copyOwned(src, &d.mpecSlackVar, s.mpecSlackVar, n);
  vpr_free_double(&dst->ev.fcgaObjGrad);
  vpr_free_double(&dst->ev.fcgaJac);
  if (src->ev.fcgaObjGrad && src->ev.fcgaJac) {
    sized(src, &dst->ev.fcgaObjGrad, n);
    sized(src, &dst->ev.fcgaJac, s.nnzJ);
  }
}

// Step 10: the destination is continuous unless the mixed-integer state is kept.
void copyMip(VPR_context *src, VPR_context *dst, int copyMipState) {
  ProblemData &d = dst->prob;
  const ProblemData &s = src->prob;
  if (!copyMipState) {
    dst->hasIntegerVars = 0;
    dst->isMip = 0;
    d.mipAbsGap = DBL_MAX;
    d.mipRelGap = DBL_MAX;
    d.mipHasIncumbent = 0;
    vpr_free_double(&d.mipIncumbentX);
    return;
  }
  dst->hasIntegerVars = src->hasIntegerVars;
  dst->isMip = src->isMip;
  d.mipAbsGap = s.mipAbsGap;
  d.mipRelGap = s.mipRelGap;
  d.mipHasIncumbent = s.mipHasIncumbent;
  copyOwned(src, &d.mipIncumbentX, s.mipIncumbentX, s.n);
}

// Step 11: least squares.
void copyLsq(VPR_context *src, VPR_context *dst) {
  ProblemData &d = dst->prob;
  const ProblemData &s = src->prob;
  dst->isLsq = src->isLsq;
  if (!src->isLsq) return;
  d.lsqN = s.lsqN;
  d.lsqNumRes = s.lsqNumRes;
  d.lsqNnzJ = s.lsqNnzJ;
  const int64_t r = s.lsqNumRes;
  copyOwned(src, &d.rsd, s.rsd, r);
  copyOwned(src, &d.rsdTypes, s.rsdTypes, r);
  copyOwned(src, &d.rsdConstants, s.rsdConstants, r);
  vpr_free_double(&d.rsdJac);
  if (s.rsdJac) sized(src, &d.rsdJac, s.lsqNnzJ);
  copyOwned(src, &d.fdWorkRsd, s.fdWorkRsd, r);
  copyOwned(src, &d.fdWorkRsdInt, s.fdWorkRsdInt, r);
  copyOwned(src, &d.rsdJacIndexRsds, s.rsdJacIndexRsds, s.lsqNnzJ);
  copyOwned(src, &d.rsdJacIndexVars, s.rsdJacIndexVars, s.lsqNnzJ);
}

// Steps 12 to 16: threads, complementarity pairs, per-item settings, no names, new-point routine.
void copySettings(VPR_context *src, VPR_context *dst) {
  ProblemData &d = dst->prob;
  const ProblemData &s = src->prob;
  const int64_t n = s.n, m = s.m;
  dst->threadingInitialized = src->threadingInitialized;
  d.numCompCons = s.numCompCons;
  const int64_t cc = s.numCompCons > 0 ? s.numCompCons : 0;
  copyOwned(src, &d.ccIndexList1, s.ccIndexList1, cc);
  copyOwned(src, &d.ccIndexList2, s.ccIndexList2, cc);
  copyOwned(src, &d.ccPartner, cc > 0 ? s.ccPartner : nullptr, n);
  d.linearVarsSet = s.linearVarsSet;
  copyOwned(src, &d.linearVars, s.linearVars, n);
  d.honorBndsSet = s.honorBndsSet;
  copyOwned(src, &d.honorBnds, s.honorBnds, n);
  copyOwned(src, &d.findiffRelStep, s.findiffRelStep, n);
  d.feasTolsSet = s.feasTolsSet;
  copyOwned(src, &d.cFeasTols, s.cFeasTols, m);
  copyOwned(src, &d.xFeasTols, s.xFeasTols, n);
  copyOwned(src, &d.ccFeasTols, s.ccFeasTols, cc);
  d.varScalingsSet = s.varScalingsSet;
  d.conScalingsSet = s.conScalingsSet;
  copyOwned(src, &d.xScaleFactors, s.xScaleFactors, n);
  copyOwned(src, &d.xScaleCenters, s.xScaleCenters, n);
  copyOwned(src, &d.cScaleFactors, s.cScaleFactors, m);
  copyOwned(src, &d.ccScaleFactors, s.ccScaleFactors, cc);
  d.objScaleSet = s.objScaleSet;
  d.objScaleFactor = s.objScaleFactor;
  d.numIntvarRelax = s.numIntvarRelax;
  d.numIntvarMpec = s.numIntvarMpec;
  copyOwned(src, &d.xStrategies, s.xStrategies, n);
  d.numBranchPriorities = s.numBranchPriorities;
  copyOwned(src, &d.xPriorities, s.xPriorities, n);
  // Names stay with the source: the sub-solve's messages use the c[%d] and x[%d] forms. The
  // destination is fresh, so it holds none.
  d.namesSet = 0;
  dst->newptCallback = src->newptCallback;
  dst->newptUserParams = src->newptUserParams;
}

void copyModelSource(VPR_context *src, VPR_context *dst, int copyMipState) {
  copyOptions(src, dst);
  copyProblem(src, dst, copyMipState);
  copyMip(src, dst, copyMipState);
  copyLsq(src, dst);
  copySettings(src, dst);
  VXMODcopy(src, src->modelRecord, dst->modelRecord);
}

// A classic source: one definition call, then the classic setters while they succeed.
void copyClassicSource(VPR_context *src, VPR_context *dst) {
  const ProblemData &s = src->prob;
  dst->opt.gradopt = src->opt.gradopt;
  dst->opt.hessopt = src->opt.hessopt;
  int rc;
  if (src->isMip) {
    rc = vpr_guard(dst, [&] {
      VprLock lock(dst);
      return vpr_init_problem(dst, 1, s.n, s.objGoal, s.objType, s.objFnType, s.xTypes, s.xLoBnds,
                              s.xUpBnds, s.m, s.cTypes, s.cFnTypes, s.cLoBnds, s.cUpBnds, s.nnzJ,
                              s.jacIndexVars, s.jacIndexCons, s.nnzH, s.hessIndexRows,
                              s.hessIndexCols, s.x, s.lambda);
    });
  } else if (src->isLsq) {
    rc = vpr_guard(dst, [&] {
      VprLock lock(dst);
      return vpr_lsq_init_problem64(dst, s.lsqN, s.xLoBnds, s.xUpBnds, s.lsqNumRes, s.lsqNnzJ,
                                    s.rsdJacIndexVars, s.rsdJacIndexRsds, s.x, s.lambda);
    });
  } else {
    rc = VPR_init_problem64(dst, s.n, s.objGoal, s.objType, s.xLoBnds, s.xUpBnds, s.m, s.cTypes,
                            s.cLoBnds, s.cUpBnds, s.nnzJ, s.jacIndexVars, s.jacIndexCons, s.nnzH,
                            s.hessIndexRows, s.hessIndexCols, s.x, s.lambda);
  }
  dst->threadingInitialized = 1;
  if (rc) return;
  if (s.numCompCons >= 1) rc = VPR_addcompcons(dst, s.numCompCons, s.ccIndexList1, s.ccIndexList2);
  if (!rc && s.findiffRelStep) rc = VPR_set_findiff_relstepsizes(dst, s.findiffRelStep);
  if (!rc && s.feasTolsSet) rc = VPR_set_feastols(dst, s.cFeasTols, s.xFeasTols, s.ccFeasTols);
  if (!rc && s.varScalingsSet) rc = VPR_set_var_scalings(dst, s.xScaleFactors, s.xScaleCenters);
  if (!rc && s.conScalingsSet) rc = VPR_set_con_scalings(dst, s.cScaleFactors, s.ccScaleFactors);
  if (!rc && s.objScaleSet) rc = VPR_set_obj_scaling(dst, s.objScaleFactor);
  if (!rc && s.linearVarsSet) rc = VPR_set_linearvars(dst, s.linearVars);
  if (!rc && s.namesSet) VPR_set_names(dst, s.objName, s.xNames, s.cNames);
}

}  // namespace

int vx_copy_problem(VPR_context *src, VPR_context *dst, int copyMipState) {
  if (src->isModelApi)
    copyModelSource(src, dst, copyMipState);
  else
    copyClassicSource(src, dst);
  return 0;
}
