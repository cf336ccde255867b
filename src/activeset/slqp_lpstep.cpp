// The LP step of an active-set iteration: the steering loop around the LP solves (penalty raised
// by factors of 10, a feasibility LP to learn how much infeasibility can be removed), the
// parametric search of the LP radius after the Cauchy step, the multiple-LP refinement (never
// enabled) and the decision whether the next iteration solves an LP at all.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "activeset/activeset.h"
#include "activeset/later_steps.h"
#include "activeset/slqp_steps.h"
#include "context/runtime.h"
#include "linalg/sparse.h"

namespace {

constexpr double kEps100 = 2.220446049250313e-14;  // 100 * 2^-52

ActiveSetData &AS(VPR_context *ctx) { return ctx->ps.as; }

double twoNorm(const double *v, int n) {
  double s = 0.0;
  for (int i = 0; i < n; i++) s += v[i] * v[i];
  return std::sqrt(s);
}
double infNorm(const double *v, int n) {
  double m = 0.0;
  for (int i = 0; i < n; i++) m = std::max(m, std::fabs(v[i]));
  return m;
}
double dot(const double *a, const double *b, int n) {
  double s = 0.0;
  for (int i = 0; i < n; i++) s += a[i] * b[i];
  return s;
}

// Saved LP solutions: the n step entries of dLP and every basis code.
// Saves the LP step and basis into the given slots; a linear program's slots come with its
// first save (most of its solves never save one).
void saveSolution(VPR_context *ctx, double **step, int32_t **basis) {
  ActiveSetData &as = AS(ctx);
  const long long n = ctx->tr.nInternal, len = (long long)as.lpNumCols + as.lpNumRows;
  if (!*step) vpr_malloc_double(ctx, step, (uint64_t)std::max(1LL, n));
  if (!*basis) vpr_malloc_int(ctx, basis, (uint64_t)std::max(1LL, len));
  std::copy(as.dLP, as.dLP + n, *step);
  std::copy(as.lpBasisStatus, as.lpBasisStatus + as.lpNumCols + as.slqpNumRows, *basis);
}
// Restores a saved LP step and basis (zero when nothing was saved in the slots yet).
void restoreSolution(VPR_context *ctx, const double *step, const int32_t *basis) {
  ActiveSetData &as = AS(ctx);
  const int n = ctx->tr.nInternal, len = as.lpNumCols + as.slqpNumRows;
  if (step)
    std::copy(step, step + n, as.dLP);
  else
    std::fill(as.dLP, as.dLP + n, 0.0);
  if (basis)
    std::copy(basis, basis + len, as.lpBasisStatus);
  else
    std::fill(as.lpBasisStatus, as.lpBasisStatus + len, 0);
}

bool timeLimitReached(VPR_context *ctx) {
  if (!ctx->timers) return false;
  const bool cpu = getElapsedTimeCPU(ctx->timers, CPU_TIMER_SOLVE) >= ctx->opt.maxtimecpu;
  const bool wall = getElapsedTime(ctx->timers, TIMER_SOLVE) >= ctx->opt.maxtime_real;
  if (!cpu && !wall) return false;
  ctx->ps.returnCode =
      ctx->isFeasibleNow ? VPR_RC_TIME_LIMIT_FEASIBLE : VPR_RC_TIME_LIMIT_INFEASIBLE;
  return true;
}

// One LP solve through the dispatch, timed with debug problem; nonzero ends the solve.
int solveLP(VPR_context *ctx) {
  const bool timed = ctx->opt.debug == 1 && ctx->timers;
  if (timed) startTimer(ctx->timers, TIMER_LP_STEPS);
  const int rc = slqpLaterStep(ctx, STEP_LPsolve);
  if (timed) stopTimer(ctx->timers, TIMER_LP_STEPS);
  return rc;
}

// Model reduction of the step: -g'd, for a QP step in the model objective also -0.5 d'Hd.
void modelReduction(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const TransformData &t = ctx->tr;
  const int n = t.nInternal;
  as.objModelRed = -dot(as.slqpGrad, as.dLP, n);
  if (as.useQPStep && as.lpObjMode != 2) {
    slqpGetHv(ctx, n, t.nnzHInternal, t.hessInternal, t.hessIndexRowsInternal,
              t.hessRowPtrInternal, t.hessIndexColsInternal, as.slqpLambda, as.dLP,
              as.slqpWorkN3);
    as.objModelRed -= 0.5 * dot(as.dLP, as.slqpWorkN3, n);
  }
}

// Step 8: first steering solve. true when steering goes on.
bool firstSolve(VPR_context *ctx, bool *again) {
  ActiveSetData &as = AS(ctx);
  const double nu = ctx->penaltyParam;
  as.infeasFirstLP = as.infeasBestLP = as.infeasCurLP;
  saveSolution(ctx, &as.lpParamWork, &as.lpBasisStatusSaved);
  if (!as.lpLinFeasible) {
    as.lpObjMode = 2;
    *again = true;
    return true;
  }
  as.steerOutcome = 1;
  return as.objModelRed < -0.5 * nu * as.infeasRedLP &&
         (std::fabs(as.feasErr1AtLP) >= kEps100 || as.infeasRedLP < 0.0) &&
         (as.objModelRed < -1e-15 || std::fabs(as.infeasRedLP) >= kEps100) &&
         as.infeasCurLP <= as.feasErr1AtLP;
}

// Step 9, after the feasibility LP. true when steering goes on.
bool afterFeasibilityLP(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  as.infeasMinLP = as.infeasCurLP;
  as.lpFeasImprove = std::max(0.0, as.feasErr1AtLP - as.infeasMinLP);
  as.steerOutcome = as.lpLinFeasible ? 2 : 4;
  if (std::max(0.0, as.infeasFirstLP - as.infeasMinLP) < (as.infeasFirstLP + 1.0) * 1e-8) {
    as.steerOutcome = 3;
    as.infeasCurLP = as.infeasBestLP;
    restoreSolution(ctx, as.lpParamWork, as.lpBasisStatusSaved);
    if (!as.lpLinFeasible &&
        as.lpFeasImprove < (as.feasErr1AtLP + 1.0) * ctx->opt.infeastol)
      as.lpNoInfeasReduction = 1;
    return false;
  }
  as.lpObjMode = 1;
  return true;
}

// Step 9, after a model LP. true when steering goes on.
bool afterModelLP(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const double nu = ctx->penaltyParam;
  if (std::max(0.0, as.infeasBestLP - as.infeasCurLP) < (as.infeasBestLP + 1.0) * 1e-8) {
    if (as.infeasCurLP > as.infeasBestLP) {
      as.infeasCurLP = as.infeasBestLP;
      restoreSolution(ctx, as.lpParamWork, as.lpBasisStatusSaved);
    }
    return false;
  }
  const bool modelGood = as.objModelRed < -0.5 * nu * as.infeasRedLP;
  bool accept;
  if (as.steerOutcome == 2 && !as.lpLinFeasible)
    accept = true;
  else if (as.steerOutcome == 2 || as.steerOutcome == 1)
    accept = modelGood && as.infeasCurLP <= as.feasErr1AtLP;
  else
    accept = as.infeasRedLP < 0.1 * as.lpFeasImprove || modelGood;
  if (!accept) return false;
  as.infeasBestLP = as.infeasCurLP;
  saveSolution(ctx, &as.lpParamWork, &as.lpBasisStatusSaved);
  return true;
}

// Steps 1-11: the steering loop. 0 when the step is ready, 1 when the solve must end.
int steering(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  for (;;) {
    as.lpSteerSolves++;
    if (solveLP(ctx)) return 1;
    if (timeLimitReached(ctx)) return 1;
    if (as.lpPenaltyMode == 0) {
      as.infeasCurLP = 0.0;
      as.lpLinFeasible = 1;
      return 0;
    }
    int feasible = 0;
    as.infeasCurLP = lpStepInfeasibility(ctx, &feasible);
    as.lpLinFeasible = feasible;
    if (as.lpStepFlag != 1 || as.multiLPCount > 1) return 0;
    as.infeasRedLP = as.feasErr1AtLP - as.infeasCurLP;
    modelReduction(ctx);
    if (as.misqpMode && as.relaxRoundFlag) return 0;
    if (ctx->penaltyParam >= as.penaltyMax || as.lpStatusAS != 0) {
      as.steerOutcome = 5;
      if (as.lpObjMode == 2 && ctx->penaltyParam < as.penaltyMax)
        restoreSolution(ctx, as.lpParamWork, as.lpBasisStatusSaved);
      return 0;
    }
    bool sameNu = false, goOn;
    if (as.lpSteerSolves == 1)
      goOn = firstSolve(ctx, &sameNu);
    else if (as.lpObjMode == 2)
      goOn = afterFeasibilityLP(ctx);
    else
      goOn = afterModelLP(ctx);
    if (!goOn) return 0;
    // Step 10: the feasibility LP keeps nu; otherwise nu grows tenfold, never past its cap.
    if (!sameNu && as.lpObjMode != 2)
      ctx->penaltyParam = std::min(10.0 * ctx->penaltyParam, as.penaltyMax);
  }
}

// Step 11: reported infeasibility, norms and the scale that brings the step inside Delta.
void steeringResults(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const int n = ctx->tr.nInternal;
  if (as.lpObjMode == 2) {
    as.lpInfeas = as.infeasFirstLP;
    as.lpLinFeasible = 0;
  } else {
    as.lpInfeas = as.infeasCurLP;
  }
  as.normStepLP2 = twoNorm(as.dLP, n);
  as.normStepLP = infNorm(as.dLP, n);
  const double D = as.slqpTrustRadius, d2 = as.normStepLP2;
  if (d2 == 0.0)
    as.lpStepScale = 1.0;
  else
    as.lpStepScale = as.useQPStep ? D / d2 : std::min(1.0, D / d2);
}

// l1 model values of the LP step (scaled by s) into lpLinModelValue and cauchyModelValue.
int modelValues(VPR_context *ctx, double s) {
  ActiveSetData &as = AS(ctx);
  const TransformData &t = ctx->tr;
  const int n = t.nInternal;
  for (int i = 0; i < n; i++) as.slqpWorkN2[i] = s * as.dLP[i];
  double vLin = 0.0;
  return quadl1(ctx, n, as.slqpNumRows, as.slqpNnzA, as.lpNnz, t.nnzHInternal,
                ctx->penaltyParam, as.slqpWorkN2, as.slqpGrad, t.hessInternal,
                t.hessIndexRowsInternal, t.hessRowPtrInternal, t.hessIndexColsInternal,
                as.slqpJac, as.slqpJacRow, as.slqpJacCol, as.slqpC, &as.lpLinModelValue,
                &as.cauchyModelValue, t.numEqCons, as.slqpNumIneqRows, as.eqpWork1,
                as.slqpWorkR3, &vLin);
}

bool sufficient(const ActiveSetData &as) {
  const double phi0 = as.cauchyModelBase;
  return as.cauchyModelValue <= phi0 - 0.1 * std::max(0.0, phi0 - as.lpLinModelValue);
}

// Parametric step 5: new column bounds for DeltaLP, a fresh steering state.
int resetBounds(VPR_context *ctx, int steerSolves) {
  ActiveSetData &as = AS(ctx);
  if (slqpLaterStep(ctx, STEP_LPsetColBounds)) return 1;
  as.steerOutcome = 0;
  as.lpObjMode = 1;
  as.lpSteerSolves = steerSolves;
  return 0;
}

// Grows DeltaLP towards Delta and keeps the current solution as the saved one.
void growRadius(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const double next = std::min(2.0 * as.deltaLP, as.slqpTrustRadius);
  as.tauPLP = next / as.deltaLP;
  as.deltaLP = next;
  saveSolution(ctx, &as.lpParamWork, &as.lpBasisStatusSaved);
  as.lpParamSavedModel = as.cauchyModelValue;
  as.lpParamSavedTau = as.tauPLP;
  as.lpParamSavedDelta = as.deltaLP;
}

// One pass of the parametric loop (steps 1-6); 1 when the solve must end.
int parametricPass(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const int n = ctx->tr.nInternal;
  if (solveLP(ctx)) return 1;
  as.lpSolveMode++;
  as.normStepLP2 = twoNorm(as.dLP, n);
  as.normStepLP = infNorm(as.dLP, n);
  if (modelValues(ctx, 1.0)) return 1;
  const bool growing = as.lpParamState == 1;
  if (!sufficient(as) && !growing) {
    as.deltaLP /= 2.0;
    as.tauPLP /= 2.0;
    if (resetBounds(ctx, 1)) return 1;
  } else if (as.lpParamSavedModel < as.cauchyModelValue) {
    if (growing) {
      restoreSolution(ctx, as.lpParamWork, as.lpBasisStatusSaved);
      as.cauchyModelValue = as.lpParamSavedModel;
      as.tauPLP = as.lpParamSavedTau;
      as.deltaLP = as.lpParamSavedDelta;
    }
    as.lpParamAgain = 0;
  } else if (growing) {
    if (as.normStepLP2 <= as.slqpTrustRadius) {
      saveSolution(ctx, &as.lpParamWork2, &as.lpBasisStatusWork);
      as.lpParamInRadModel = as.cauchyModelValue;
      as.lpParamInRadTau = as.tauPLP;
      as.lpParamInRadDelta = as.deltaLP;
    }
    growRadius(ctx);
    if (resetBounds(ctx, 1)) return 1;
  } else {
    as.lpParamAgain = 0;
  }
  if (as.lpSolveMode >= as.lpParamMaxTries || (!growing && as.deltaLP <= 1e-6) ||
      (growing && as.deltaLP >= as.slqpTrustRadius))
    as.lpParamAgain = 0;
  return 0;
}

// Parametric step 7: the scale of the final step, and the best solution inside Delta.
int parametricEnd(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const double D = as.slqpTrustRadius, d2 = as.normStepLP2;
  if (d2 == 0.0 || D / d2 > 1.0) {
    as.lpStepScale = 1.0;
    return 0;
  }
  as.lpStepScale = D / d2;
  if (as.lpParamInRadModel == DBL_MAX) return 0;
  if (modelValues(ctx, as.lpStepScale)) return 1;
  if (as.cauchyModelValue > as.lpParamInRadModel) {
    restoreSolution(ctx, as.lpParamWork2, as.lpBasisStatusWork);
    as.cauchyModelValue = as.lpParamInRadModel;
    as.tauPLP = as.lpParamInRadTau;
    as.deltaLP = as.lpParamInRadDelta;
    const int n = ctx->tr.nInternal;
    as.normStepLP2 = twoNorm(as.dLP, n);
    as.normStepLP = infNorm(as.dLP, n);
    as.lpStepScale = as.normStepLP2 > 0.0 ? std::min(1.0, D / as.normStepLP2) : 1.0;
  }
  return 0;
}

}  // namespace

double lpStepInfeasibility(VPR_context *ctx, int *linFeasible) {
  ActiveSetData &as = AS(ctx);
  const int n = ctx->tr.nInternal, rows = as.slqpNumRows, numEq = ctx->tr.numEqCons;
  multiplyAv(ctx, 1, n, rows, as.slqpNnzA, as.slqpJac, as.slqpJacRow, as.slqpJacCol, as.dLP,
             as.cLin);
  double infeas = 0.0;
  for (int i = 0; i < rows; i++) {
    const double v = as.slqpC[i] + as.cLin[i];
    as.cLin[i] = v;
    infeas += i < numEq ? std::fabs(v) : std::max(0.0, -v);
  }
  const double tol = as.useQPStep ? 1e-6 : 1e-8;
  *linFeasible = infeas < std::max(1, rows) * tol ? 1 : 0;
  return infeas;
}

int LPstepModule(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  as.steerActive = as.lpSolveMode < 2 ? 1 : 0;
  if (as.steerActive) {
    if (steering(ctx)) return 1;
    steeringResults(ctx);
    as.lpParamInRadModel = DBL_MAX;
    return 0;
  }
  as.lpParamInRadModel = DBL_MAX;
  while (as.lpParametricOn && as.lpSolveMode >= 2 && as.lpParamAgain)
    if (parametricPass(ctx)) return 1;
  return parametricEnd(ctx);
}

void LPparametricInit(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const bool ok = sufficient(as);
  if (ok && as.deltaLP < as.slqpTrustRadius) {
    as.lpParamState = 1;
    growRadius(ctx);
  } else if (!ok && as.deltaLP > as.lpParamConst1) {
    as.lpParamState = -1;
    as.tauPLP = 0.5;
    as.deltaLP /= 2.0;
  } else {
    as.lpParamAgain = 0;
    return;
  }
  as.lpSolveMode++;
  if (resetBounds(ctx, 0)) as.lpParamAgain = 0;
}

int LPmultipleSolveInit(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  const TransformData &t = ctx->tr;
  const int n = t.nInternal;
  if (slqpComputeHv(ctx, EVALHV, n, t.nnzHInternal, t.hessInternal, t.hessIndexRowsInternal,
                    t.hessRowPtrInternal, t.hessIndexColsInternal, as.slqpX, as.slqpLambda,
                    as.dC, as.lpObj))
    return 1;
  for (int j = 0; j < n; j++) as.lpObj[j] += as.slqpGrad[j];
  as.multiLPCount++;
  as.steerOutcome = 0;
  as.lpObjMode = 1;
  as.lpSteerSolves = 0;
  return 0;
}

void LPskipCheck(VPR_context *ctx) {
  ActiveSetData &as = AS(ctx);
  as.lpSkip = 0;
  std::copy(as.slqpX, as.slqpX + ctx->tr.nInternal, as.xLast);
  if (ctx->ps.crossoverMode && ctx->opt.bar_maxcrossit < 2) as.lpSkip = 1;
}
