// Values of the active-set debug tables, taken from the active-set, LP-layer and counter fields
// of the context.
#include "activeset/slqp_debug.h"

#include <cstdint>

#include "context/runtime.h"
#include "report/debug_files.h"

namespace {

// Counts of the solve are 64-bit; the tables print 32-bit fields, so a larger count shows as the
// largest one printable.
int32_t shown(long long v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (int32_t)v;
}

}  // namespace

void slqpDebugValuesHead(VPR_context *ctx) { ctx->ps.asDbg.misqpMode = ctx->ps.as.misqpMode; }

void slqpDebugValuesIter(VPR_context *ctx) {
  const ActiveSetData &as = ctx->ps.as;
  const LpLayerData &lp = ctx->ps.lp;
  SlqpDebugValues &v = ctx->ps.asDbg;
  const int n = ctx->tr.nInternal;
  // An EQP was solved in this iteration (its counts are stale otherwise).
  const bool eqpRan = as.numEQPSolves > 0 && as.eqpStatus != 7;

  // Summary table.
  v.accepted = as.stepAccepted;
  v.objTrial = as.slqpObjTrial;
  v.feasErrTrial = as.feasErrTrial;
  v.dualFeasTrial = as.dualFeasAS;
  v.complTrial = as.compErrAS;
  v.cgIters = eqpRan ? as.eqpCGIters : 0;
  v.aredRed = as.aredRed;
  v.predRed = as.slqpPredRed;
  v.normStep = as.normStep;
  v.lambdaNorm = as.normLambda;
  v.iterFlag = as.lambdaChoice;

  // Step table: the radii this iteration used (before its trust-region update).
  v.deltaLP = as.deltaLPPrinted;
  v.alphaLP = as.alphaLP;
  v.normStepLP = as.normStepLP;
  v.normStepN = as.normStepN;
  v.deltaEQP = as.deltaEQPPrinted;
  v.alphaEQP = as.alphaEQP;
  v.normStepEQP = as.normStepEQP;
  v.delta = as.trustRadiusPrinted;
  v.normStepSOC = as.normStepSOC;
  v.tauPLP = as.tauPLP;
  v.useQPStep = as.useQPStep;
  v.stepType = as.stepType;
  v.fallback = as.qpFallback;
  v.misqpMode = as.misqpMode;
  v.deltaC = as.trustRadiusPrinted;
  v.deltaI = as.intTrustRadiusPrinted;
  v.normStepI = as.normStepInt;
  v.restartFlag = as.restartFlag;
  v.rescaleHessian = as.rescaleHessFlag;
  v.relaxRound = as.relaxRoundFlag;

  // LP table.
  // Without an LP (or QP) in this iteration the LP fields hold an earlier iteration's values.
  v.lpObj = lp.lpSolveCount > 0 ? lp.lpObjValue : 0.0;
  v.lpInfeas = as.lpSkip ? 0.0 : as.lpInfeas;
  v.lpSolveCount = lp.lpSolveCount;
  v.qpSolves = lp.numQPSolves;
  v.lpIters = lp.lpIters;
  v.lpStatus = as.lpStatusAS;

  // EQP table. The CG runs in the null space of the working-set Jacobian, of dimension
  // n - wsSize.
  // The model value at the EQP point comes from the EQP line search, which a QP step skips.
  v.eqpObj = as.numEQPSolves > 0 && !as.useQPStep ? as.eqpModelValue : 0.0;
  v.cgTol = eqpRan ? as.eqpCgTol : 0.0;
  v.eqpCount = as.numEQPSolves;
  v.eqpDim = n > as.wsSize ? n - as.wsSize : 0;
  v.eqpStatus = as.eqpStatus;
  v.eqpCgCode = as.eqpStatus;
  v.tauEQP = as.tauEQP;
  v.newViol = as.newViol;
  v.maxViol = as.maxViol;
  v.distViol = as.distViol;

  // Working-set table.
  v.wsSize = as.wsSize;
  v.wsEq = as.wsNumEq;
  v.wsIneq = as.wsNumIneq;
  v.wsBnds = as.wsNumBnds;
  v.wsTR = as.wsNumTR;
  v.wsChanges = as.wsChanges;
  v.trChanges = as.wsChangesTR;
  v.deg = as.wsNumDeg;
  v.degEq = as.wsNumDegEq;
  v.degIn = as.wsNumDegIneq;
  v.degBd = as.wsNumDegBnds;
  v.bndAtTR = as.wsUpdateSpare;
}

void slqpCloseDebugFiles(VPR_context *ctx) {
  const LpLayerData &lp = ctx->ps.lp;
  SlqpDebugValues &v = ctx->ps.asDbg;
  v.numIQP = shown(lp.numQPSolvesTotal);
  v.numLP = shown(lp.numLPSolves);
  v.lpItersTotal = shown(lp.numLPIters);
  v.extraLPPenalty = shown(lp.numLPSolvesPenalty);
  v.extraItersPenalty = shown(lp.numLPItersPenalty);
  v.extraLPCauchy = shown(lp.numLPSolvesCauchy);
  v.extraItersCauchy = shown(lp.numLPItersCauchy);
  v.numEQP = ctx->ps.as.numEqpStepsTotal;
  closeSlqpDebugFiles(ctx);
}
