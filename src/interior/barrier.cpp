/*
 * Releases the working storage of the barrier method held in the context. Cone changes to the
 * internal problem are undone first, then arrays are freed one by one, interleaved with calls to
 * the release routines of the parts that keep their own storage, such as the line search, the QR
 * factors and the linear system. The preconditioner arrays go through a local helper, and the
 * debug files are released last.
 */
#include "interior/barrier.h"
#include "interior/cone/cone_identify.h"
#include "interior/linesearch.h"

#include "interior/multipliers.h"

#include "context/runtime.h"
#include "report/debug_files.h"

namespace {

// The arrays are named one by one, so an array added to BarrierPrecond is released here only if it
// gets its own line.
void freePrecond(BarrierPrecond &p) {
  vpr_free_double(&p.icfL);
  vpr_free_double(&p.icfDiag);
  vpr_free_typed(&p.icfColPtr);
  vpr_free_int(&p.icfRowInd);
  vpr_free_double(&p.jiVal);
  vpr_free_int(&p.jiRow);
  vpr_free_int(&p.jiCol);
  vpr_free_int(&p.jeRow);
  vpr_free_int(&p.jeCol);
  vpr_free_double(&p.linvJeT);
  vpr_free_double(&p.workE);
  vpr_free_double(&p.workX);
}

}  // namespace

// The cone restoration stays ahead of the releases, while the index maps, bounds and Jacobian
// arrays are still allocated. Either condition is enough to trigger it: cones still counted, or
// the flag coneHeadFreed set.
void barrierFreeWork(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  // The internal problem gets back what the cone installation changed.
  if (b.numCones > 0 || b.coneHeadFreed) freeSOConeConsStuff(ctx);
  barrierStepWorkFree(ctx);
  barrierLineSearchFree(ctx);
  barrierStopTestFree(ctx);
  vpr_free_double(&b.primalStep);
  // Index maps and bound data.
  vpr_free_int(&b.conToRow);
  vpr_free_int(&b.rowSide);
  vpr_free_int(&b.fixedVarIdx);
  vpr_free_double(&b.fixedVal);
  vpr_free_int(&b.bndRowVar);
  vpr_free_int(&b.bndRowSide);
  vpr_free_double(&b.bndRowVal);
  vpr_free_double(&b.xBarLo);
  vpr_free_double(&b.xBarUp);
  vpr_free_double(&b.rowLo);
  vpr_free_double(&b.rowUp);
  vpr_free_double(&b.rowBndDist);
  vpr_free_int(&b.hessDiagMissing);
  // Jacobian.
  vpr_free_double(&b.jacBar);
  vpr_free_int(&b.jacRow);
  vpr_free_int(&b.jacCol);
  vpr_free_int(&b.jacColCount);
  vpr_free_double(&b.jacRowNorms);
  vpr_free_double(&b.jacDense);
  vpr_free_int(&b.coneJacVar);
  vpr_free_int(&b.coneJacRow);
  vpr_free_double(&b.coneJacVal);
  // The count is cleared together with its three arrays, so that it does not announce entries that
  // are gone.
  b.coneJacNnz = 0;
  // Iterates and work vectors.
  vpr_free_double(&b.xBar);
  vpr_free_double(&b.xBarTrial);
  vpr_free_double(&b.gradPhi);
  vpr_free_double(&b.stepX);
  vpr_free_double(&b.stepXCorr);
  vpr_free_double(&b.cBar);
  vpr_free_double(&b.cBarTrial);
  vpr_free_double(&b.lambdaBar);
  vpr_free_double(&b.lambdaBarTrial);
  vpr_free_double(&b.stepLambda);
  vpr_free_double(&b.normalStep);
  vpr_free_double(&b.tangStep);
  vpr_free_double(&b.qnStep);
  vpr_free_double(&b.proxDiff);
  vpr_free_double(&b.mpecGrad);
  vpr_free_double(&b.mpecGradRaw);
  vpr_free_double(&b.slackDiag);
  vpr_free_int(&b.hessColCount);
  vpr_free_typed(&b.mpecHessPos);
  vpr_free_int(&b.mpecHessPair);
  vpr_free_double(&b.objGradSaved);
  vpr_free_double(&b.gradPerturbed);
  vpr_free_double(&b.hvWork);
  vpr_free_double(&b.slackStepRatio);
  vpr_free_double(&b.sqResidual);
  vpr_free_int(&b.penalizedCons);
  switchFree(ctx);
  vpr_free_double(&b.ccPenGradNew);
  vpr_free_double(&b.ccPenGradPrev);
  cgPrecondFree(ctx);
  freePrecond(b.prec);
  cgStepFree(ctx);
  qrFactorSetFree(&b.qr);
  barrierLinSysFree(ctx);
  vpr_free_double(&b.lmKKTG);
  vpr_free_double(&b.lmKKTV);
  vpr_free_double(&b.lmKKTZ);
  vpr_free_int(&b.lmKKTPivots);
  releaseBarrierDebugFiles(ctx);
}
