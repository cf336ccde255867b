// The active-set main loop as a state machine. Each phase runs the steps of one part of an
// iteration and names the phase that follows; the re-entry points (a restart, a QP fallback, the
// rejection branches, the normal step recomputed for the SLQP step) are transitions between
// phases. A called step that returns nonzero has stored the return code and finished the solve:
// the loop then leaves through slqpFinished.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "activeset/later_steps.h"
#include "activeset/slqp_debug.h"
#include "activeset/slqp_linsys.h"
#include "activeset/slqp_steps.h"
#include "context/runtime.h"
#include "report/debug_files.h"
#include "report/report.h"
#include "eval/evaluation.h"
#include "linalg/blas.h"
#include "linalg/sparse.h"
#include "transform/presolve.h"

namespace {

constexpr double kTinyRatio = 2.220446049250313e-15;  // 10 * 2^-52
constexpr double kTinyStep = 4.440892098500626e-16;   // 2^-51
// A QP step may raise the l1 violation to at most this many times max(its value, 1).
constexpr double kSqpViolationGrowth = 10.0;

enum class Phase {
  IterStart,   // steps 3-8
  LPPhase,     // steps 9-12
  NormalStep,  // steps 13-27
  Predicted,   // steps 28-29
  TrialEval,   // steps 30-32
  Decision,    // step 33
  Rejection,   // step 34
  EndOfIter,   // steps 35-44
  Fail,        // a step failed or a limit was reached: leave with the last accepted iterate
  Finish,      // leave through slqpFinished
  Done,        // already left
};

ActiveSetData &AS(VPR_context *ctx) { return ctx->ps.as; }
int nVars(const VPR_context *ctx) { return ctx->tr.nInternal; }
bool constrained(const VPR_context *ctx) { return !ctx->tr.isUnconstrained; }
bool sqpAlg(const VPR_context *ctx) { return ctx->algorithmInUse == 4; }

double infNorm(const double *v, int n) {
  double m = 0.0;
  for (int i = 0; i < n; i++) m = std::max(m, std::fabs(v[i]));
  return m;
}
double twoNorm(const double *v, int n) {
  double s = 0.0;
  for (int i = 0; i < n; i++) s += v[i] * v[i];
  return std::sqrt(s);
}

bool step(VPR_context *ctx, SlqpStep s) { return slqpLaterStep(ctx, s) != 0; }

// out := c + A v over the rows.
void linearise(VPR_context *ctx, const double *v, double *out) {
  ActiveSetData &as = AS(ctx);
  multiplyAv(ctx, 1, nVars(ctx), as.slqpNumRows, as.slqpNnzA, as.slqpJac, as.slqpJacRow,
             as.slqpJacCol, v, out);
  for (int i = 0; i < as.slqpNumRows; i++) out[i] += as.slqpC[i];
}

void clearWorkingSet(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  as.wsSize = 0;
  as.wsNnz = 0;
  std::fill(as.dLP, as.dLP + as.slqpNumRows + as.lpNumCols + 1, 0.0);
  std::fill(as.wsVarStatus, as.wsVarStatus + nVars(ctx), 0);
}

// Step 27 and its repeats: bounds, norms, flags of a freshly formed total step d.
void stepNorms(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const TransformData &t = ctx->tr;
  const int n = nVars(ctx);
  if (ctx->honorbndsInUse == 1) {
    for (int i = 0; i < n; i++) {
      const double x = as.slqpX[i];
      if (x + as.slqpStep[i] < t.xLoInternal[i]) as.slqpStep[i] = t.xLoInternal[i] - x;
      if (x + as.slqpStep[i] > t.xUpInternal[i]) as.slqpStep[i] = t.xUpInternal[i] - x;
    }
  }
  as.normStep = twoNorm(as.slqpStep, n);
  as.normStepInf = infNorm(as.slqpStep, n);
  if (as.misqpMode) slqpLaterStep(ctx, STEP_misqpGetNormdI);  // stores normStepInt
}

// Step 12: the augmented system [I A_W^T; A_W 0] of the working set.
bool formAugmented(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  as.augOrderAS = nVars(ctx) + as.wsSize;
  return !step(ctx, STEP_slqpAUGform) && !step(ctx, STEP_slqpAUGfactor);
}

// ---- Steps 3-8: start of an iteration.
Phase iterStart(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const TransformData &t = ctx->tr;
  as.penaltyAtIterStart = ctx->penaltyParam;
  as.numEQPSolves = 0;
  as.termLPRetryPending = 1;
  as.qpFallback = 0;
  as.eqpLSFlag = 0;
  if (sqpAlg(ctx) && as.sqpQPEnabled && (as.stepAccepted || as.misqpMode)) {
    as.useQPStep = as.qpStepOn = 1;
  } else {
    if (as.sqpQPEnabled && as.useQPStep == 1) as.qpFallback = 1;
    as.useQPStep = as.qpStepOn = 0;
  }
  if (t.isUnconstrained && !as.useQPStep) {
    clearWorkingSet(ctx);
    return formAugmented(ctx) ? Phase::NormalStep : Phase::Fail;
  }
  if (ctx->opt.act_lppenalty == 3 && as.lpPenaltyMode == 1 && !ctx->ps.crossoverMode &&
      t.numLinEqCons + t.numLinIneqCons > 0) {
    double v = 0.0;
    for (int r = 0; r < as.slqpNumRows; r++) {
      const int i = as.rowConMap[r];
      if (i < 0 || !t.cTypeInternal || t.cTypeInternal[i] != 1) continue;
      v = std::max(v, r < t.numEqCons ? std::fabs(as.slqpC[r]) : std::max(0.0, -as.slqpC[r]));
    }
    if (v < ctx->opt.act_lpfeastol && step(ctx, STEP_LPnoLinPenaltyInit)) return Phase::Fail;
  }
  if (as.sqpQPEnabled && as.stepAccepted) {
    if (slqpComputeH(ctx, 1, EVALH, as.slqpX, as.slqpLambda, t.hessInternal) == 1)
      return Phase::Fail;
    as.qpHessShift = 1e-8;
    if (step(ctx, STEP_slqpKKTform)) return Phase::Fail;  // H + 1e-8 I, 0-based
    as.kktNnzSaved = as.kktNnzAS;
    as.qpHessShift = 0.0;
  }
  if (step(ctx, STEP_LPinitialize)) return Phase::Fail;
  return Phase::LPPhase;
}

// ---- Steps 9-12: LP (or QP) step, working set, augmented system.
Phase lpPhase(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const TransformData &t = ctx->tr;
  const int n = nVars(ctx);
  if (!as.lpSkip) {
    if (LPstepModule(ctx)) return Phase::Fail;
  } else {
    std::fill(as.dLP, as.dLP + as.slqpNumRows + as.lpNumCols + 1, 0.0);
    as.normStepLP2 = as.normStepLP = 0.0;
  }
  if (t.isUnconstrained && !as.useQPStep) {
    if (!as.lpSkip) clearWorkingSet(ctx);
    return formAugmented(ctx) ? Phase::NormalStep : Phase::Fail;
  }
  if (step(ctx, STEP_workingset)) return Phase::Fail;
  if (t.isLP && !as.lpSkip) {
    for (int i = 0; i < n; i++) as.xTrial[i] = as.slqpX[i] + as.dLP[i];
    as.lambdaMapX = as.xTrial;
    as.lambdaMapRow = as.slqpLambda;
    if (step(ctx, STEP_slqpLambdaTransformToPre)) return Phase::Fail;
    as.trialReady = 1;
    as.socAllowed = 0;
    as.stepType = 2;
    as.slqpPredRed = 1.0;
    std::copy(as.dLP, as.dLP + n, as.slqpStep);
    as.alphaLP = 1.0;
    as.normStep = as.normStepLP2;
    as.normStepInf = as.normStepLP;
    if (as.misqpMode) slqpLaterStep(ctx, STEP_misqpGetNormdI);  // stores normStepInt
    return Phase::TrialEval;
  }
  slqpAllocStepArrays(ctx);  // the first step beyond an LP step
  if (as.wsSize > 0)
    computeMatrixRowNorms2(ctx, as.wsSize, as.wsNnz, as.wsJac, as.wsJacRow, as.wsJacCol,
                           as.wsRowNorms);
  return formAugmented(ctx) ? Phase::NormalStep : Phase::Fail;
}

// Steps 13-14: normal step, violated set, l1 gradient, multipliers and Hessian.
bool normalAndMultipliers(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  TransformData &t = ctx->tr;
  const int n = nVars(ctx);
  if (constrained(ctx) || as.useQPStep) {
    if (!sqpAlg(ctx) || as.qpStepOn == 0) {
      if (step(ctx, STEP_slqpNormalStep)) return false;
    } else {
      std::copy(as.dLP, as.dLP + n, as.dN);
      as.normStepN = twoNorm(as.dN, n);
    }
  } else {
    std::fill(as.dN, as.dN + n, 0.0);
    as.normStepN = 0.0;
  }
  linearise(ctx, as.dN, as.cN);
  std::copy(as.cN, as.cN + as.slqpNumRows, as.cLin);
  if (step(ctx, STEP_violatedSetCompute)) return false;
  const bool timed = ctx->opt.debug == 1 && ctx->timers;
  if (timed) startTimer(ctx->timers, TIMER_MULTIPLIERS);
  slqpForml1G(ctx, n, as.slqpNumRows, as.slqpNnzA, as.slqpJac, ctx->penaltyParam,
              as.slqpJacRow, as.slqpJacCol, as.slqpGrad, as.l1Grad, as.violSet, t.numEqCons,
              as.slqpNumIneqRows, as.slqpWorkR1);
  const bool ok = !step(ctx, STEP_computeLambdaAS);
  if (timed) stopTimer(ctx->timers, TIMER_MULTIPLIERS);
  if (!ok) return false;
  return slqpComputeH(ctx, 0, EVALH, as.slqpX, as.slqpLambda, t.hessInternal) != 1;
}

// Step 15: Cauchy step, with the repeated LP solves of the parametric search. Returns the next
// phase: LPPhase to repeat the LP, NormalStep (continue) or Fail.
Phase cauchyLoop(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  for (;;) {
    if (step(ctx, STEP_slqpCauchyStep)) return Phase::Fail;
    if (as.wsNumDeg == 0) as.multiLPRequest = 0;
    if (as.multiLPEnabled && as.multiLPRequest && as.multiLPCount < as.maxMultiLP) {
      if (LPmultipleSolveInit(ctx) == 0) return Phase::LPPhase;
      as.multiLPRequest = 0;
    }
    if (as.lpParametricOn && as.lpSolveMode == 1 && as.lpParamAgain) {
      LPparametricInit(ctx);
      if (ctx->ps.solveState == SOLVE_STATE_FINISHED) return Phase::Fail;  // bounds failed
      if (as.lpParamAgain) return Phase::LPPhase;
      continue;
    }
    return Phase::NormalStep;
  }
}

// Steps 16-18: values at the Cauchy point and the EQP gradient.
bool cauchyPointValues(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  TransformData &t = ctx->tr;
  const int n = nVars(ctx);
  if (constrained(ctx)) {
    if (as.alphaLP < 1.0)
      linearise(ctx, as.dC, as.cC);
    else
      std::copy(as.cLP, as.cLP + as.slqpNumRows, as.cC);
    if (step(ctx, STEP_violatedSetDiff)) return false;  // stores numViolChanged
    slqpForml1G(ctx, n, as.slqpNumRows, as.slqpNnzA, as.slqpJac, ctx->penaltyParam,
                as.slqpJacRow, as.slqpJacCol, as.slqpGrad, as.l1Grad, as.violSet, t.numEqCons,
                as.slqpNumIneqRows, as.slqpWorkR1);
  } else {
    std::copy(as.slqpC, as.slqpC + as.slqpNumRows, as.cC);
    as.numViolChanged = 0;
    std::copy(as.slqpGrad, as.slqpGrad + n, as.l1Grad);
  }
  std::copy(as.dN, as.dN + n, as.slqpWorkN1);
  if (slqpFormGeqp(ctx, n, t.nnzHInternal, t.hessInternal, t.hessIndexRowsInternal,
                   t.hessRowPtrInternal, t.hessIndexColsInternal, as.slqpWorkN1, as.l1Grad,
                   as.gEQP))
    return false;
  as.eqpSkipQP = as.useQPStep == 1 && as.wsNumDeg > 0 ? 1 : 0;
  return true;
}

// Steps 19-22: the EQP step; RedoNormal sends the iteration back to the normal step (the QP
// step gave no usable EQP part and the SLQP step is computed instead).
enum class EqpOutcome { Ok, RedoNormal, Fail };
EqpOutcome eqpStep(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const bool slqp = !sqpAlg(ctx) || as.qpStepOn == 0;
  const bool timed = slqp && ctx->opt.debug == 1 && ctx->timers;
  if (slqp) {
    const double D = as.slqpTrustRadius;
    if (as.normStepN * as.normStepN <= D * D)
      as.deltaEQP = std::sqrt(D * D - as.normStepN * as.normStepN);
    else if (ctx->opt.debug == 1)
      vpr_printf(ctx, "Error: normdN > Delta. normdN=%e, Delta=%e\n", as.normStepN, D);
    if (timed) startTimer(ctx->timers, TIMER_ACTIVESET);
  }
  as.eqpStepOn = 1;
  as.numEQPSolves++;
  as.augNeedsAnalysis = 0;
  const int n = nVars(ctx);
  if ((as.useQPStep == 1 && as.qpHessShift <= 0.0) || as.eqpSkipQP == 1) {
    as.eqpInertiaFail = 0;
    as.eqpStepOn = 0;
    as.eqpStatus = 7;  // no EQP ran
    std::fill(as.dEQP, as.dEQP + n, 0.0);
    as.normStepEQP = 0.0;
  } else if (as.qpStepOn == 1 && as.linsolverAS == LINSOLVER_QR) {
    // The direct EQP solves with the KKT matrix, which qr does not keep (its solve would leave
    // -gEQP, neither a Newton step nor one in the null space of A_W): as after a failed
    // inertia correction, the QP step goes on without the EQP part.
    as.eqpInertiaFail = 1;
    as.eqpStepOn = 0;
    as.eqpStatus = 7;
    std::fill(as.dEQP, as.dEQP + n, 0.0);
    as.normStepEQP = 0.0;
  } else {
    if (step(ctx, STEP_EQPsolve)) return EqpOutcome::Fail;
    if (as.qpStepOn == 1 && !(as.eqpInertiaFail == 0 && as.normStepEQP >= 1e-6)) {
      as.eqpStepOn = 0;
      if (as.useQPStep == 1) {
        std::fill(as.dEQP, as.dEQP + n, 0.0);
        as.normStepEQP = 0.0;
      } else {
        as.qpStepOn = 0;
        return EqpOutcome::RedoNormal;
      }
    }
  }
  if (as.qpStepOn == 0) {
    if (!as.augNeedsAnalysis) {
      as.augRegCount = 0;
    } else {
      as.augRegCount++;
      if (ctx->opt.debug == 1 && ctx->opt.outlev > 0 && ctx->ps.slqpDebugFiles &&
          ctx->ps.slqpDebugFiles->summary)
        fprintf(ctx->ps.slqpDebugFiles->summary,
                "*** Ill-conditioned: pivot = %e, regularize_aug = %d\n", as.augCntlAS[0],
                as.augRegCount);
    }
  }
  if (as.eqpStatus != 7) {
    if (timed) stopTimer(ctx->timers, TIMER_ACTIVESET);
    if (as.qpStepOn == 0) {
      ctx->counters[SC_cgItersLastIter] += as.eqpCGIters;
      ctx->counters[SC_numCGitersIter] += as.eqpCGIters;
      ctx->counters[SC_numCGiters] += as.eqpCGIters;
    }
  }
  return EqpOutcome::Ok;
}

// Step 24: rows newly violated by the EQP step.
void newlyViolated(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const int n = nVars(ctx), rows = as.slqpNumRows, numEq = ctx->tr.numEqCons;
  as.newViol = 0;
  as.maxViol = 0.0;
  as.distViol = 1.0;
  if ((as.useQPStep == 1 && as.tauEQP <= 0.0) || as.eqpStepOn != 1 || rows == 0) {
    if (as.useQPStep == 1 && as.tauEQP <= 0.0) as.eqpStepOn = 0;
    return;
  }
  for (int i = 0; i < n; i++) as.slqpWorkN2[i] = as.dN[i] + as.dEQP[i];
  linearise(ctx, as.slqpWorkN2, as.cLin);
  multiplyAv(ctx, 1, n, rows, as.slqpNnzA, as.slqpJac, as.slqpJacRow, as.slqpJacCol,
             as.eqpSegment, as.slqpWorkR1);
  for (int i = 0; i < rows; i++) {
    as.newViolSet[i] = 0;
    if (as.wsConStatus[i] != 0 || as.violSet[i] != 0) continue;
    const double cl = as.cLin[i];
    if (i < numEq) {
      if (std::fabs(cl) <= as.violTol) continue;
      as.maxViol = std::max(as.maxViol, std::fabs(cl));
    } else {
      if (cl >= -as.violTol) continue;
      as.maxViol = std::max(as.maxViol, -cl);
      const double aSeg = as.slqpWorkR1[i];
      if (aSeg < 0.0)
        as.distViol = as.cC[i] <= 0.0 ? 0.0 : std::min(as.distViol, -as.cC[i] / aSeg);
    }
    as.newViolSet[i] = 1;
    as.newViol++;
  }
  as.distViol = std::max(0.0, as.distViol);
}

// Steps 23-27: segment, truncation, step length and the total step.
bool combineSteps(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const int n = nVars(ctx);
  if (!as.lpSkip) {
    for (int i = 0; i < n; i++)
      as.eqpSegment[i] = as.eqpStepOn == 0 ? 0.0
                         : as.useQPStep == 1 ? as.dEQP[i]
                                             : as.dN[i] + as.dEQP[i] - as.dC[i];
  } else {
    std::copy(as.dN, as.dN + n, as.dC);
    std::copy(as.dEQP, as.dEQP + n, as.eqpSegment);
  }
  if (step(ctx, STEP_EQPtruncateStep)) return false;  // sets tauEQP
  newlyViolated(ctx);
  if (as.useQPStep == 1 && as.newViol > 0) {
    as.eqpStepOn = 0;
    std::fill(as.dEQP, as.dEQP + n, 0.0);
    std::fill(as.eqpSegment, as.eqpSegment + n, 0.0);
  }
  if (!as.lpSkip) {
    as.alphaFull = as.tauEQP;
  } else {
    as.alphaFull = 1.0;
    for (int i = 0; i < n; i++) as.dEQP[i] *= as.tauEQP;
  }
  if (!sqpAlg(ctx) || as.qpStepOn == 0) {
    if (step(ctx, STEP_EQPlineSearch)) return false;  // sets alphaEQP
  } else {
    as.alphaEQP = as.alphaFull;
  }
  as.fullEQPTry = as.fullEQPRule == 2 && as.useQPStep == 0 && as.lpSkip == 0 &&
                  as.numViolChanged > 0 && as.alphaFull > as.alphaEQP &&
                  as.linModelAtCauchy > as.linModelAtEQP;
  if (step(ctx, STEP_slqpTotalStep)) return false;  // d from alphaFull or alphaEQP
  stepNorms(ctx);
  as.trialReady = 1;
  as.lsTrialCount = 0;
  as.normStepSOC = 0.0;
  as.socAllowed = as.socRule != 0 && as.slqpNumRows > 0 && !ctx->tr.allConsLinear ? 1 : 0;
  as.stepType = std::fabs(as.alphaEQP - 1.0) <= 1e-15 ? 1 : (std::fabs(as.alphaEQP) > 1e-15 ? 4 : 2);
  if (ctx->ps.quasiNewtonInUse && as.stepAccepted && as.gradSavedQN && as.jacSavedQN) {
    const TransformData &t = ctx->tr;
    std::copy(t.objGradInternal, t.objGradInternal + n, as.gradSavedQN);
    std::copy(t.jacInternal, t.jacInternal + t.nnzJInternal, as.jacSavedQN);
  }
  return true;
}

// ---- Steps 13-27.
Phase normalStepPhase(VPR_context *ctx) {
  for (;;) {
    if (!normalAndMultipliers(ctx)) return Phase::Fail;
    const Phase after = cauchyLoop(ctx);
    if (after != Phase::NormalStep) return after;
    if (!cauchyPointValues(ctx)) return Phase::Fail;
    const EqpOutcome e = eqpStep(ctx);
    if (e == EqpOutcome::Fail) return Phase::Fail;
    if (e == EqpOutcome::RedoNormal) continue;
    return combineSteps(ctx) ? Phase::Predicted : Phase::Fail;
  }
}

// ---- Steps 28-29: predicted reduction, QP-step check.
Phase predicted(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  TransformData &t = ctx->tr;
  const int n = nVars(ctx);
  if (as.fullEQPTry) {
    as.slqpPredRed = as.cauchyModelBase - as.cauchyModelValue;
  } else {
    const double *d = as.slqpStep;
    if (as.useQPStep == 1 && as.lsTrialCount == 0) {
      std::copy(as.dLP, as.dLP + n, as.slqpWorkN3);
      d = as.slqpWorkN3;
    }
    if (slqpMeritPred(ctx, n, as.slqpNumRows, t.nnzHInternal, as.slqpNnzA, as.lpNnz,
                      ctx->penaltyParam, d, as.slqpGrad, t.hessInternal, t.hessIndexRowsInternal,
                      t.hessRowPtrInternal, t.hessIndexColsInternal, as.slqpJac, as.slqpJacRow,
                      as.slqpJacCol, as.slqpC, t.numEqCons, as.slqpNumIneqRows, &as.slqpPredRed,
                      as.eqpWork1, as.slqpWorkR2))
      return Phase::Fail;
  }
  const bool crossOne = ctx->ps.crossoverMode && ctx->opt.bar_maxcrossit < 2;
  if (as.useQPStep == 1 && as.slqpPredRed < -1e-8 && !crossOne) {
    as.stepAccepted = 0;
    ctx->penaltyParam = as.penaltyAtIterStart;
    as.qpStepOn = 0;
    return Phase::IterStart;
  }
  if (as.trialReady == 1) {
    // A step with a non-finite entry (from a linear solve that failed) is never evaluated: it
    // is rejected like a trial point whose evaluation failed.
    for (int i = 0; i < n; i++) {
      if (std::isfinite(as.slqpStep[i])) continue;
      ctx->ps.evalOk = 0;
      as.aredRed = as.ratioRed = -1.0;
      ctx->ps.as.tinyStepFlag = 0;
      return Phase::Decision;
    }
    for (int i = 0; i < n; i++) as.xTrial[i] = as.slqpX[i] + as.slqpStep[i];
    return Phase::TrialEval;
  }
  as.aredRed = as.ratioRed = -1.0;
  ctx->ps.as.tinyStepFlag = 0;
  return Phase::Decision;
}

// Step 31: ratio of actual to predicted reduction.
void ratio(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const double pred = as.slqpPredRed, ared = as.aredRed;
  if (std::fabs(pred) < kTinyRatio && std::fabs(ared) < kTinyRatio &&
      ctx->ps.tinyRatioCount <= 4) {
    as.ratioRed = 1.0;
    ctx->ps.tinyRatioCount++;
  } else {
    as.ratioRed = pred > 0.0 ? ared / pred : -1.0;
  }
}

// Step 32: a tiny step near a solution may be accepted whatever its ratio.
void tinyStep(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  SolveTail &ps = ctx->ps;
  if (!(as.ratioRed < 1e-8)) return;
  const double e = std::max(ps.absFeasError, ps.absOptError);
  const bool ok = (e < 1e-4 || e < (1.0 + ps.optScale) * 1e-6) &&
                  as.normStep < (1.0 + as.normX) * 1e-4 &&
                  as.meritTrial < as.meritCurrent + std::fabs(as.meritCurrent) * 1e-8 &&
                  ps.tinyStepAccepts <= 4;
  as.tinyStepFlag = ok ? 1 : 0;
  if (ok) ps.tinyStepAccepts++;
}

// ---- Steps 30-32: evaluation at the trial point.
Phase trialEval(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  TransformData &t = ctx->tr;
  const int n = nVars(ctx);
  if (ctx->honorbndsInUse == 1)
    for (int i = 0; i < n; i++)
      as.xTrial[i] = std::min(std::max(as.xTrial[i], t.xLoInternal[i]), t.xUpInternal[i]);
  as.misqpCheckTrial = 1;
  if (as.misqpMode && step(ctx, STEP_misqpCheckVars)) return Phase::Fail;
  if (slqpComputeFC(ctx, as.xTrial, &as.slqpObjTrial, as.cTrial)) return Phase::Fail;
  if (ctx->ps.evalOk == 0) {
    as.aredRed = as.ratioRed = -1.0;
    ctx->ps.as.tinyStepFlag = 0;
    return Phase::Decision;
  }
  const double nu = ctx->penaltyParam;
  as.feasErrTrial = slqpGetFeasErr1(ctx, as.cTrial);
  as.meritTrial = nu * as.feasErrTrial + as.slqpObjTrial;
  if (as.lsTrialCount == 0 && as.stepType != 3) {
    as.meritCurrent = nu * as.feasErr1 + as.slqpObj;
    as.meritDeriv = meritDirectDeriv(ctx, as.dLP, as.cLin, nu);
  }
  as.aredRed = slqpMeritAred(nu, as.slqpObj, as.slqpObjTrial, t.numEqCons, as.slqpNumIneqRows,
                             as.slqpC, as.cTrial);
  ratio(ctx);
  tinyStep(ctx);
  return Phase::Decision;
}

// A full-space QP step has no trust region: on a problem whose objective falls without bound
// off the feasible set, the merit function can accept a step that multiplies the violation many
// times over because the objective fell by more (the next QP step then runs further out still).
// Such a step is refused like one of too small a ratio: the line search shortens it, or the
// iteration falls back to the LP step and its trust region.
bool sqpStepLeavesFeasibility(const VPR_context *ctx) {
  const ActiveSetData &as = ctx->ps.as;
  if (!sqpAlg(ctx) || as.qpStepOn != 1 || as.misqpMode) return false;
  return as.feasErrTrial > kSqpViolationGrowth * std::max(as.feasErr1, 1.0);
}

// ---- Step 33: accept or reject.
Phase decision(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const bool reject =
      ctx->ps.evalOk == 0 || sqpStepLeavesFeasibility(ctx) ||
      (as.ratioRed < 1e-8 && !(as.restartFlag && as.misqpMode) && as.relaxRoundFlag == 0 &&
       ctx->ps.as.tinyStepFlag == 0 && as.normStep >= kTinyStep &&
       (!ctx->tr.isLP || as.lpSkip == 1) &&
       !(ctx->ps.crossoverMode && ctx->opt.bar_maxcrossit <= 1));
  if (reject && !as.saddleTrial) return Phase::Rejection;
  if (as.saddleTrial) as.ratioRed = 1.0;  // the move lowered the merit function
  as.saddleTrial = 0;
  ctx->ps.returnCode = 0;
  if (slqpComputeGA(ctx, as.xTrial, as.slqpGrad, &as.normGradInf, as.slqpJac))
    return Phase::Fail;
  slqpStepAccept(ctx);
  if (ctx->ps.quasiNewtonInUse && as.gradSavedQN && ctx->qn.objGradPrev) {
    std::copy(as.gradSavedQN, as.gradSavedQN + nVars(ctx), ctx->qn.objGradPrev);
    std::copy(as.jacSavedQN, as.jacSavedQN + ctx->tr.nnzJInternal, ctx->qn.jacPrevInternal);
  }
  return Phase::EndOfIter;
}

// Copies the last accepted iterate into the internal problem.
void publishIterate(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  TransformData &t = ctx->tr;
  t.objInternal = as.objValue;
  if (t.cInternalKept) std::copy(t.cInternalKept, t.cInternalKept + t.mInternal, t.cInternal);
  if (t.lambdaInternalKept)
    std::copy(t.lambdaInternalKept, t.lambdaInternalKept + t.mInternal + t.nInternal,
              t.lambdaInternal);
  std::copy(as.slqpX, as.slqpX + t.nInternal, t.xInternal);
}

// A full QP step that the ratio test rejects while the penalty parameter is a hundred times the
// multipliers or more: the curvature of the constraints along a long step, weighted by that
// penalty, outweighs the objective decrease the step brings, although the step is a descent
// direction for a penalty near the multipliers (the Maratos effect made worse by the surplus
// penalty; a second-order correction and a halving line search only shorten the step then, and
// the solve crawls). The penalty is lowered at once to 1.2 (||lambda|| + 1e-8), as the
// accepted-step rule would lower it after five steps, and counts as one of the solve's lowers;
// the same QP step is then judged again with it. As with that rule, the lower is made only at a
// feasible iterate (away from one the multipliers say little about the penalty the solve needs),
// and only when the step stays a descent direction of the merit function with the lowered
// penalty; it stands for the rest of the iteration (a later rejection does not restore it).
bool lowerPenaltyForQpStep(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  if (!sqpAlg(ctx) || as.misqpMode || as.qpStepOn != 1 || as.useQPStep != 1 ||
      as.stepType != 1 || as.lsTrialCount != 0 || ctx->ps.evalOk != 1 || !ctx->isFeasibleNow ||
      sqpStepLeavesFeasibility(ctx) || as.numPenaltyLowers >= as.maxPenaltyLowers)
    return false;
  const double lowered = 1.2 * (as.normLambda + 1e-8);
  if (!(ctx->penaltyParam > 100.0 * (as.normLambda + 1e-8))) return false;
  std::vector<double> work(static_cast<size_t>(std::max(as.slqpNumRows, 1)));
  if (!(meritDirectDeriv(ctx, as.dLP, work.data(), lowered) < 0.0)) return false;
  ctx->penaltyParam = as.penaltyAtIterStart = lowered;
  as.numPenaltyLowers++;
  as.penaltyLowerCount = 0;
  for (int i = 0; i < nVars(ctx); i++) as.xTrial[i] = as.slqpX[i] + as.slqpStep[i];
  return true;
}

// ---- Step 34: the rejection branches in order.
Phase rejection(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const int n = nVars(ctx);
  slqpAllocStepArrays(ctx);  // a rejected LP step may be followed by SOC or EQP steps
  for (;;) {
    const int maxf = ctx->opt.maxfevals;
    if (maxf > 0 && ctx->counters[SC_numFCevals] >= maxf) {
      ctx->ps.returnCode = ctx->isFeasibleNow ? VPR_RC_EVALUATION_LIMIT_FEASIBLE
                                              : VPR_RC_EVALUATION_LIMIT_INFEASIBLE;
      publishIterate(ctx);
      return Phase::Finish;
    }
    if (as.fullEQPTry == 1) {
      as.fullEQPTry = 0;
      if (step(ctx, STEP_slqpTotalStep)) return Phase::Fail;
      stepNorms(ctx);
      return Phase::Predicted;
    }
    if (as.useQPStep && as.eqpStepOn && as.normStepLP2 > 1e-16) {
      as.eqpStepOn = 0;
      as.alphaEQP = 0.0;
      std::fill(as.dEQP, as.dEQP + n, 0.0);
      std::fill(as.eqpSegment, as.eqpSegment + n, 0.0);
      std::copy(as.dLP, as.dLP + n, as.slqpStep);
      stepNorms(ctx);
      for (int i = 0; i < n; i++) as.xTrial[i] = as.slqpX[i] + as.slqpStep[i];
      as.stepType = 5;
      return Phase::TrialEval;
    }
    if (lowerPenaltyForQpStep(ctx)) return Phase::Predicted;
    const int rule = as.socRule;
    if (as.socAllowed == 1 && ctx->ps.evalOk == 1 &&
        (rule == 1 || (rule == 2 && std::fabs(as.alphaEQP - 1.0) <= 1e-15 &&
                       std::fabs(as.tauEQP - 1.0) <= 1e-15)) &&
        as.aredRed < 0.0 && as.slqpObjTrial <= as.slqpObj) {
      if (step(ctx, STEP_slqpSOCstep)) {
        if (ctx->ps.solveState == SOLVE_STATE_FINISHED) return Phase::Fail;
        as.socAllowed = 0;
        continue;
      }
      const TransformData &t = ctx->tr;
      if (ctx->honorbndsInUse == 1)
        for (int i = 0; i < n; i++)
          as.dSOC[i] = std::min(std::max(as.xTrial[i] + as.dSOC[i], t.xLoInternal[i]),
                                t.xUpInternal[i]) -
                       as.xTrial[i];
      as.normStepSOC = twoNorm(as.dSOC, n);
      for (int i = 0; i < n; i++) as.xTrial[i] += as.dSOC[i];
      as.stepType = 3;
      as.socAllowed = 0;
      return Phase::TrialEval;
    }
    as.socAllowed = 0;
    if (as.lsTrialCount < ctx->opt.linesearch_maxtrials && sqpAlg(ctx) && !as.misqpMode &&
        as.qpStepOn == 1) {
      if (step(ctx, STEP_slqpLSalpha)) return Phase::Fail;  // sets alphaLP, lsTrialCount
      for (int i = 0; i < n; i++) as.slqpStep[i] = as.alphaLP * as.dLP[i];
      stepNorms(ctx);
      as.stepType = 6;
      return Phase::Predicted;
    }
    as.stepAccepted = 0;
    as.trialReady = 0;
    ctx->penaltyParam = as.penaltyAtIterStart;
    as.qpStepOn = 0;
    if (as.useQPStep == 1 && !as.misqpMode) return Phase::IterStart;
    return Phase::EndOfIter;
  }
}

// Steps 38: iteration lines and debug lines.
void iterationOutput(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  SolveTail &ps = ctx->ps;
  const int outlev = ctx->opt.outlev;
  if (!as.misqpMode) {
    const double rem = std::fmod((double)ctx->counters[SC_numMajorIters], 10.0);
    if ((outlev == 2 && equalFloats(rem, 0.0, 1e-15)) || outlev >= 3)
      printIter(ctx, outlev, ctx->counters, as.stepAccepted, as.objValue, ps.absFeasError,
                ps.absOptError, as.normStep);
  } else {
    slqpLaterStep(ctx, STEP_misqpCheckIncumbent);
    slqpLaterStep(ctx, STEP_misqpPrintIter);
    if (ctx->opt.mip_terminate == 1 && ctx->prob.mipHasIncumbent) {
      ps.returnCode = VPR_RC_MIP_FIRST_INTEGER_POINT;
      ps.solveState = SOLVE_STATE_FINISHED;
    }
  }
  if (ctx->opt.debug == 1) {
    slqpDebugValuesIter(ctx);
    printDebugIterAS(ctx, ps.slqpDebugFiles);
  }
  ctx->counters[SC_cgItersLastIter] = 0;
}

// Step 40: new-point notification of an accepted step; false when the routine stopped.
bool newPoint(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  ProblemData &p = ctx->prob;
  const int mode = ctx->opt.newpoint;
  const bool modelCb = ctx->isModelApi && ctx->newptCallback;
  if (mode == 0 && !modelCb) return true;
  const int saved = ctx->ps.solveState;
  ctx->ps.solveState = NEWPOINT;
  presolveUntransform(ctx);
  bool ok = true;
  if (mode == 3 || modelCb)
    ok = callbackForNewPoint(ctx, ctx, p.x, p.lambda, p.c, p.objGrad, p.obj, p.jac,
                             ctx->userParams) == 1;
  if (mode == 1 || mode == 2) writeNewPoint(ctx, 0);
  presolveTransform(ctx);
  if (mode == 3 && !ok) return false;
  if (ctx->isQpSub) {
    as.slqpObj = ctx->tr.objInternal;
    std::copy(ctx->tr.objGradInternal, ctx->tr.objGradInternal + nVars(ctx), as.slqpGrad);
    as.normGradInf = infNorm(as.slqpGrad, nVars(ctx));
  }
  ctx->ps.solveState = saved;
  return true;
}

// Step 42: finish after the stop test.
void finishResult(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const int outlev = ctx->opt.outlev;
  // The internal problem holds the last evaluated point, which in mixed-integer SQP may be a
  // rejected trial (one where the functions could not even be evaluated): the result is the
  // last accepted iterate.
  if (as.misqpMode) {
    publishIterate(ctx);
    return;
  }
  if (ctx->counters[SC_numMajorIters] == 0) return;
  if (outlev == 2 && ctx->counters[SC_numMajorIters] % 10 != 0)
    printIter(ctx, outlev, ctx->counters, as.stepAccepted, as.objValue, ctx->ps.absFeasError,
              ctx->ps.absOptError, as.normStep);
  if (!as.crossoverFailed) {
    publishIterate(ctx);
    return;
  }
  if (outlev <= 1) return;
  const int maxc = ctx->opt.bar_maxcrossit;
  if (as.crossoverMajorIters < maxc)
    vpr_printf(ctx, "Crossover mode unable to improve solution.\n");
  else
    vpr_printf(ctx, "Crossover mode unable to improve solution within %d iteration%s", maxc,
               maxc <= 1 ? ".\n" : "s.\n");
}

// Step 41: an infeasibility verdict with nonlinear equalities is withdrawn for a restart.
bool firstRestartRule(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  SolveTail &ps = ctx->ps;
  if (as.misqpMode || as.restartCount >= ctx->opt.restarts) return false;
  as.restartFlag = 0;
  const int rc = ps.returnCode;
  if (!(rc == -200 || rc == -201 || rc == -202) || ps.absFeasError <= 1e-4 ||
      ctx->tr.numNonlinEqCons <= 0)
    return false;
  ps.returnCode = 0;
  ps.barrierTerminate = 0;
  ps.solveState = 1;
  restartInitialize(ctx);
  return true;
}

// Step 44: penalty update and the second restart rule.
void penaltyAndRestart(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  SolveTail &ps = ctx->ps;
  const int n = nVars(ctx);
  if (penaltyUpdate(ctx)) {
    // Mixed-integer SQP keeps its radii: an integer step of 1 may need a continuous step far
    // beyond 1 to reduce the violation, and a radius cut back to 1 at every raise of the
    // penalty would forbid it for good.
    if (!as.misqpMode) {
      as.slqpTrustRadius = 1.0;
      as.deltaLP = as.deltaLPRatio / std::sqrt((double)std::max(n, 1));
    }
    as.penaltyRaiseRequest = 0;
  }
  if (!as.misqpMode && as.stepAccepted && as.restartCount < ctx->opt.restarts) {
    const bool stuck = !ctx->isFeasibleNow && !as.lpLinFeasible && ps.absFeasError > 0.1 &&
                       (as.lpFeasImprove < 1e-5 * (1.0 + as.feasErr1AtLP) || as.deltaLP < 1e-5);
    const bool long_ = ctx->opt.restarts_maxit > 0 &&
                       as.itersSinceRestart >= ctx->opt.restarts_maxit;
    if (stuck || long_) restartInitialize(ctx);
  }
  LPskipCheck(ctx);
}

// ---- Steps 35-44: end of an iteration.
Phase endOfIter(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  SolveTail &ps = ctx->ps;
  as.deltaLPPrinted = as.deltaLP;
  as.deltaEQPPrinted = as.deltaEQP;
  as.trustRadiusPrinted = as.slqpTrustRadius;
  as.intTrustRadiusPrinted = as.intTrustRadius;
  if (step(ctx, STEP_updatedelta)) return Phase::Fail;
  if (as.stepAccepted) {
    ctx->counters[SC_numMajorIters]++;
    as.itersSinceRestart++;
    if (ps.crossoverMode) as.crossoverMajorIters++;
    as.relaxRoundFlag = 0;
  }
  ctx->counters[SC_numMinorIters]++;
  if (ps.crossoverMode) as.crossoverMinorIters++;
  TransformData &t = ctx->tr;
  std::copy(as.lambdaPre, as.lambdaPre + t.mInternal + t.nInternal, t.lambdaInternal);
  if (step(ctx, STEP_slqpCheckTerminate)) return Phase::Fail;
  iterationOutput(ctx);
  if (as.stepAccepted) {
    ctx->counters[SC_numCGitersIter] = 0;
    if (!as.misqpMode && !ps.crossoverMode) {
      const ProblemData &p = ctx->prob;
      storeBestSolution(ctx, p.x, p.lambda, p.c, p.objGrad, p.jac, ps.absFeasError,
                        ps.absOptError, p.obj);
    }
    if (!newPoint(ctx)) return Phase::Fail;
  }
  if (firstRestartRule(ctx)) return Phase::IterStart;
  // An optimal verdict at a saddle: the solve goes on from a better point off the bound.
  if (ps.solveState == SOLVE_STATE_FINISHED && ps.barrierTerminate && ps.returnCode == 0 &&
      slqpEscapeSaddle(ctx)) {
    ps.barrierTerminate = 0;
    ps.solveState = SOLVE_STATE_RUNNING;
    stepNorms(ctx);
    as.stepType = 1;
    as.lsTrialCount = 0;
    as.trialReady = 1;
    return Phase::TrialEval;
  }
  if (ps.solveState == SOLVE_STATE_FINISHED) {
    finishResult(ctx);
    return Phase::Finish;
  }
  if (as.misqpMode) {
    if (!as.restartFlag) {
      as.rescaleHessFlag = 0;
    } else {
      if (ctx->ps.quasiNewtonInUse) slqpLaterStep(ctx, STEP_misqpRescaleB);
      presolveXAppToPre(ctx, as.misqpBestX, as.xTrial);
      for (int i = 0; i < t.nInternal; i++) as.slqpStep[i] = as.xTrial[i] - as.slqpX[i];
      stepNorms(ctx);
      as.trialReady = 1;
      if (step(ctx, STEP_misqpRestart)) return Phase::Fail;
      return Phase::TrialEval;
    }
  }
  penaltyAndRestart(ctx);
  return Phase::IterStart;
}

}  // namespace

void restartInitialize(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const int n = nVars(ctx);
  as.restartFlag = 1;
  as.restartCount++;
  if (ctx->opt.outlev > 1)
    vpr_printf(ctx, "Performing restart %d of %d...\n", as.restartCount, ctx->opt.restarts);
  as.itersSinceRestart = 0;
  ctx->penaltyParam = as.penaltyAtIterStart = ctx->opt.initpenalty;
  const double sn = std::sqrt((double)std::max(n, 1));
  as.slqpTrustRadius = sn * ctx->opt.delta;
  as.deltaLP = as.slqpTrustRadius * as.deltaLPRatio / sn;
  as.penaltyRaiseRequest = as.penaltyLowerCount = 0;
}

void slqpFinished(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  SolveTail &ps = ctx->ps;
  ProblemData &p = ctx->prob;
  if (as.misqpMode && p.mipHasIncumbent == 1 && (ps.returnCode < 0 || ps.barrierTerminate)) {
    const double a = presolveObjPreToApp(ctx, as.objValue);
    // The published incumbent (the best feasible point met); the MISQP incumbent value of the
    // relax-and-round test may be older than it.
    const double inc = ctx->mip.incumbentObj, tol = (std::fabs(a) + 1.0) * 1e-4;
    bool restore = true;
    // A point whose objective is no number is never kept over the incumbent.
    if (ctx->isFeasibleNow && std::isfinite(a))
      restore = (p.objGoal == 0 && a - inc > tol) || (p.objGoal == 1 && inc - a > tol);
    if (!restore && (p.objGoal == 0 || p.objGoal == 1) && ps.absFeasError < ctx->bestFeasError) {
      // The feasible point kept is the solve's answer; when it is also more nearly feasible than
      // the incumbent (whose objective is better by less than the tolerance, perhaps only
      // through a larger violation), it becomes the published incumbent, so that the incumbent
      // a caller reads is the point returned.
      as.misqpBestObj = p.objGoal == 0 ? DBL_MAX : -DBL_MAX;
      slqpLaterStep(ctx, STEP_misqpCheckIncumbent);
    }
    if (restore) {
      vpr_printf(ctx, "MISQP restoring best incumbent point.\n");
      restoreBestSolution(ctx, &ps.absFeasError, &ps.absOptError, &p.obj, p.x, p.lambda, p.c,
                          p.objGrad, p.jac);
      presolveTransform(ctx);
      std::copy(ctx->tr.xInternal, ctx->tr.xInternal + nVars(ctx), as.slqpX);
      as.objValue = ctx->tr.objInternal;
      switch (ps.returnCode) {
        case -410: ps.returnCode = -400; break;
        case -412: ps.returnCode = -402; break;
        case -411: ps.returnCode = -401; break;
        case -201: ps.returnCode = -101; break;
        case -202: ps.returnCode = -102; break;
        // A user stop keeps its code: the caller asked for the end, and x holds the incumbent.
        case VPR_RC_USER_STOP: break;
        default: ps.returnCode = -403; break;
      }
    }
  }
  slqpCloseDebugFiles(ctx);
  ps.solveState = SOLVE_STATE_FINISHED;
}

void slqpRun(VPR_context *ctx) {
  if (slqpInitialize(ctx, 0) == 0 || ctx->ps.solveState == SOLVE_STATE_FINISHED) return;
  ActiveSetData &as = AS(ctx);
  if (as.misqpMode) {
    as.misqpCheckTrial = 0;
    if (step(ctx, STEP_misqpCheckVars) || step(ctx, STEP_misqpCheckIncumbent) ||
        step(ctx, STEP_misqpPrintIter)) {
      slqpFinished(ctx);
      return;
    }
    // A feasible integral start point is already the first integer point.
    if (ctx->opt.mip_terminate == 1 && ctx->prob.mipHasIncumbent) {
      ctx->ps.returnCode = VPR_RC_MIP_FIRST_INTEGER_POINT;
      slqpFinished(ctx);
      return;
    }
  }
  Phase ph = Phase::IterStart;
  while (ph != Phase::Done) {
    switch (ph) {
      case Phase::IterStart: ph = iterStart(ctx); break;
      case Phase::LPPhase: ph = lpPhase(ctx); break;
      case Phase::NormalStep: ph = normalStepPhase(ctx); break;
      case Phase::Predicted: ph = predicted(ctx); break;
      case Phase::TrialEval: ph = trialEval(ctx); break;
      case Phase::Decision: ph = decision(ctx); break;
      case Phase::Rejection: ph = rejection(ctx); break;
      case Phase::EndOfIter: ph = endOfIter(ctx); break;
      case Phase::Fail:
        // The internal problem holds the last evaluated point, possibly a rejected trial:
        // the result is the last accepted iterate (the barrier result stays after a failed
        // crossover).
        if (!ctx->ps.as.crossoverFailed) publishIterate(ctx);
        slqpFinished(ctx);
        ph = Phase::Done;
        break;
      case Phase::Finish:
        slqpFinished(ctx);
        ph = Phase::Done;
        break;
      case Phase::Done: break;
    }
  }
}
