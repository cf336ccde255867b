#include "activeset/later_steps.h"
#include "lp/lp_solve.h"

#include "activeset/activeset.h"
#include "activeset/slqp_cauchy.h"
#include "activeset/slqp_eqp.h"
#include "activeset/slqp_linsys.h"
#include "activeset/slqp_multipliers.h"
#include "activeset/slqp_stoptest.h"
#include "activeset/slqp_workingset.h"
#include "context/runtime.h"
#include "mip/misqp.h"

SlqpStandInFn *slqpStandInHook = nullptr;

namespace {
// The steps of the active-set method, as the main loop calls them.
int builtStep(VPR_context *ctx, SlqpStep step, bool *built) {
  ActiveSetData &as = ctx->ps.as;
  *built = true;
  switch (step) {
    case STEP_slqpAUGform:
      slqpAUGform(ctx, 0, ctx->tr.nInternal, as.slqpNumRows, as.wsSize, &as.augNnzAS,
                  as.augMaxNnzAS, as.augValAS, as.augRowAS, as.augColAS, as.wsNnz, as.wsJac,
                  as.wsJacRow, as.wsJacCol);
      return 0;
    case STEP_slqpAUGfactor:
      slqpAUGfactor(ctx, 0);
      return 0;
    case STEP_slqpKKTform:  // H + qpHessShift I alone, numbered from 0, for the QP subproblem
      slqpKKTform(ctx, 1, 1, as.qpHessShift);
      return 0;
    case STEP_workingset:
      workingset(ctx);
      return 0;
    case STEP_violatedSetCompute:  // on the linearized rows at the normal step
      violatedSetCompute(ctx, as.cLin);
      return 0;
    case STEP_violatedSetDiff:  // on the linearized rows at the Cauchy point
      as.numViolChanged = violatedSetDiff(ctx, as.cC);
      return 0;
    case STEP_crossoverActiveSet:
      crossoverActiveSet(ctx);
      return 0;
    case STEP_crossoverDeltaLP:
      as.deltaLP = crossoverDeltaLP(ctx);
      return 0;
    case STEP_computeLambdaAS:  // multipliers matching the l1 model gradient
      computeLambdaAS(ctx, ctx->opt.opttol, as.l1Grad, as.slqpLambda, &as.normLambda);
      return 0;
    case STEP_slqpLambdaTransformToPre:  // point and multipliers named by the caller
      slqpLambdaTransformToPre(ctx, ctx->penaltyParam, as.lambdaMapX, as.lambdaMapRow,
                               ctx->tr.lambdaInternal, as.lambdaPre, as.lambdaAlt);
      return 0;
    case STEP_slqpNormalStep:
      slqpNormalStep(ctx, as.deltaLPRatio, as.slqpTrustRadius, as.lpSkip);
      return 0;
    case STEP_slqpCauchyStep:
      return slqpCauchyStep(ctx);
    case STEP_EQPsolve:
      return EQPsolve(ctx);
    case STEP_EQPtruncateStep:
      EQPtruncateStep(ctx, as.dC, as.eqpSegment, as.slqpX, ctx->tr.xLoInternal,
                      ctx->tr.xUpInternal, &as.tauEQP, as.wsVarStatus, as.eqpStepOn);
      return 0;
    case STEP_EQPlineSearch:
      return EQPlineSearch(ctx, &as.alphaEQP);
    case STEP_slqpTotalStep:  // the full-EQP trial takes alphaFull, every other alphaEQP
      slqpTotalStep(as.fullEQPTry ? as.alphaFull : as.alphaEQP, ctx, ctx->tr.nInternal, as.slqpX,
                    as.dEQP, as.slqpStep, as.dN, as.dC, as.eqpSegment, as.lpSkip);
      return 0;
    case STEP_slqpSOCstep:
      return slqpSOCstep(ctx);
    case STEP_slqpLSalpha:
      as.alphaLP = slqpLSalpha(ctx, as.slqpTrustRadius, as.normStep, as.meritDeriv,
                               as.meritCurrent, as.meritTrial, ctx->linesearchInUse,
                               as.lsAlphaMode, &as.lsTrialCount);
      return 0;
    case STEP_updatedelta:
      updatedelta(ctx, ctx->tr.nInternal, as.stepAccepted, &as.deltaLP, &as.slqpTrustRadius,
                  as.lpSkip, as.ratioRed, as.normStep, as.normStepInf, as.normStepC, as.alphaLP,
                  as.normStepInt, &as.intTrustRadius);
      return 0;
    case STEP_slqpTestStop:
      slqpTestStop(ctx, 1);
      return 0;
    case STEP_slqpCheckTerminate:
      slqpCheckTerminate(ctx);
      return 0;
    case STEP_misqpCheckVars: {  // repairs the trial point or the iterate in place
      double *x = as.misqpCheckTrial ? as.xTrial : as.slqpX;
      misqpCheckVars(ctx, 1, ctx->tr.nInternal, ctx->tr.xTypesInternal, ctx->tr.xLoInternal,
                     ctx->tr.xUpInternal, x);
      return 0;
    }
    case STEP_misqpCheckIncumbent: {  // the iterate with the constraint values kept for it
      const TransformData &t = ctx->tr;
      misqpCheckIncumbent(ctx, as.slqpX, t.cInternalKept ? t.cInternalKept : t.cInternal,
                          as.objValue);
      return 0;
    }
    case STEP_misqpPrintIter:
      misqpPrintIter(ctx);
      return 0;
    case STEP_misqpGetNormdI:
      as.normStepInt = misqpGetNormdI(ctx, as.slqpStep);
      return 0;
    case STEP_misqpRescaleB: {  // the dense quasi-Newton matrix, towards the gradient's size
      const TransformData &t = ctx->tr;
      const long long n = t.nInternal, packed = n * (n + 1) / 2;
      double value = 0.0;
      as.misqpRescaled = t.hessInternal && t.nnzHInternal >= packed
                             ? misqpRescaleB(ctx, t.nInternal, t.hessInternal, as.normGradInf,
                                             &value)
                             : 0;
      return 0;
    }
    case STEP_misqpRestart:
      misqpRestart(ctx);
      return 0;
    default:
      *built = false;
      return 0;
  }
}

// The steps that read the arrays of slqpAllocStepArrays.
bool readsStepArrays(SlqpStep step) {
  switch (step) {
    case STEP_violatedSetCompute:
    case STEP_violatedSetDiff:
    case STEP_slqpAUGform:
    case STEP_slqpAUGfactor:
    case STEP_computeLambdaAS:
    case STEP_slqpNormalStep:
    case STEP_slqpCauchyStep:
    case STEP_EQPsolve:
    case STEP_EQPtruncateStep:
    case STEP_EQPlineSearch:
    case STEP_slqpTotalStep:
    case STEP_slqpSOCstep:
    case STEP_slqpLSalpha:
      return true;
    default:
      return false;
  }
}
}  // namespace

int slqpLaterStep(VPR_context *ctx, SlqpStep step) {
  if (readsStepArrays(step)) slqpAllocStepArrays(ctx);
  if (slqpStandInHook) return slqpStandInHook(ctx, step);
  return slqpBuiltStep(ctx, step);
}

int slqpBuiltStep(VPR_context *ctx, SlqpStep step) {
  if (int rc; lpLayerStep(ctx, step, &rc)) return rc;  // the steps of the LP layer
  bool built = false;
  const int rc = builtStep(ctx, step, &built);
  if (built) return rc;
  // Every step of the enumeration is handled above; a value outside it is a caller's fault.
  vpr_printf(ctx, "ERROR: Internal error: unknown active-set step %d.\n", (int)step);
  ctx->ps.returnCode = VPR_RC_INTERNAL_FAILURE;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  return 1;
}
