// The solve driver: VPR_solve with its set-up, dispatch and exit; vprSolveInternals with the
// algorithm loop, re-runs and crossover; VPR_restart; the start-point termination test and the
// test that a classic context has its evaluation routines.
//
// The driver evaluates on the context's own arrays (prob.x, prob.obj, prob.c, ...) and copies
// results to the caller only at the end: the caller's x always receives the n values of the
// caller's problem, and nothing is ever written through a NULL destination.
#include "driver/solve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "activeset/slqp_main.h"
#include "driver/auto_choices.h"
#include "driver/lifecycle.h"
#include "api/classic_api.h"
#include "eval/derivcheck.h"
#include "eval/evaluation.h"
#include "eval/findiff.h"
#include "report/report.h"
#include "context/runtime.h"
#include "interior/barrier_main.h"
#include "interior/stoptest.h"
#include "linalg/blas.h"
#include "model/model.h"
#include "options/options_echo.h"
#include "options/validation.h"
#include "parallel/drivers.h"
#include "platform/mkl_memory.h"
#include "transform/complementarity.h"
#include "transform/error_measures.h"
#include "transform/presolve.h"
#include "transform/start_point.h"
#include "transform/transform_maps.h"

namespace {

// The caller's arguments of one VPR_solve call.
struct SolveArgs {
  double *x;
  double *lambda;
  int evalStatus;
  double *obj;
  double *c;
  double *objGrad;
  double *jac;
  double *hess;
  double *hessVector;
};

// Outcome of a set-up step: go on, or leave VPR_solve with returnCode.
enum class Step { Continue, Leave };

const double kMaxDouble = DBL_MAX;

bool isClassic(const VPR_context *ctx) { return !ctx->isModelApi; }

// Constraint-value array of the start-point evaluations: the residuals for least squares.
double *rowValues(VPR_context *ctx) { return ctx->isLsq ? ctx->prob.rsd : ctx->prob.c; }

void copyOut(double *dst, const double *src, long long count) {
  if (dst && src && count > 0) memcpy(dst, src, (size_t)count * sizeof(double));
}

// The caller's x, lambda and objective from the context's application arrays.
void copyResultsOut(VPR_context *ctx, const SolveArgs &a, bool withLambda) {
  const ProblemData &p = ctx->prob;
  copyOut(a.x, p.x, p.n);
  if (withLambda) copyOut(a.lambda, p.lambda, (long long)p.m + p.n);
  if (a.obj) *a.obj = p.obj;
}

// feasScale, feasTolInUse and isFeasibleNow from the current absFeasError.
void measureFeasibility(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  SolveTail &ps = ctx->ps;
  ps.feasScale = fmax(1.0, ps.absFeasError);
  ps.feasTolInUse = fmin(ps.feasScale * ctx->opt.feastol, ctx->opt.feastolabs);
  ctx->isFeasibleNow = isFeasible(ctx, p.n, p.m, p.x, p.xLoBnds, p.xUpBnds, ps.absFeasError,
                                  ps.feasTolInUse, p.c, p.cLoBnds, p.cUpBnds);
}

double feasError(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  return getFeaserr(ctx, p.n, p.m, p.x, p.xLoBnds, p.xUpBnds, p.c, p.cLoBnds, p.cUpBnds,
                    nullptr, nullptr);
}

// Merit of a start point: feasibility first, then the objective in the caller's sense.
double startMerit(const VPR_context *ctx, double obj, double feasErr) {
  return ctx->prob.objGoal == 1 ? 1e6 * feasErr - obj : 1e6 * feasErr + obj;
}

// ---------------------------------------------------------------------------------------------
// VPR_solve set-up steps
// ---------------------------------------------------------------------------------------------
void startSolveTimers(VPR_context *ctx) {
  TimerRecord *t = ctx->timers;
  startTimerCPU(t, CPU_TIMER_SOLVE);
  startTimer(t, TIMER_SOLVE);
  if (ctx->opt.tuner == 1) startTimerCPU(t, CPU_TIMER_TUNER), startTimer(t, TIMER_TUNER);
  if (ctx->opt.algorithm == 5) startTimerCPU(t, CPU_TIMER_MULTIALG), startTimer(t, TIMER_MULTIALG);
  if (ctx->opt.ms_enable == 1 && !ctx->isMultistartSub)
    startTimerCPU(t, CPU_TIMER_MULTISTART), startTimer(t, TIMER_MULTISTART);
}

Step refuseMissingRoutines(VPR_context *ctx) {
  if (!isClassic(ctx) || callbacksProvided(ctx)) return Step::Continue;
  vpr_printf(ctx, "ERROR: The reverse communication API for Vorpex has been deprecated.\n");
  vpr_printf(ctx, "       Please provide all necessary callbacks for evaluations.\n\n");
  ctx->fatalError = 1;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  ctx->ps.returnCode = VPR_RC_CALL_NOT_ALLOWED;
  return Step::Leave;
}

void warnZeroTolerances(VPR_context *ctx) {
  struct {
    double value;
    const char *line;
  } const tols[] = {
      {ctx->opt.feastol, "         Setting feastol=0, enforces a zero feasibility error tolerance.\n\n"},
      {ctx->opt.feastolabs,
       "         Setting feastol_abs=0, enforces a zero feasibility error tolerance.\n\n"},
      {ctx->opt.opttol, "         Setting opttol=0, enforces a zero optimality error tolerance.\n\n"},
      {ctx->opt.opttolabs,
       "         Setting opttol_abs=0, enforces a zero optimality error tolerance.\n\n"},
  };
  for (const auto &t : tols) {
    if (t.value != 0.0) continue;
    vpr_printf(ctx, "WARNING: Vorpex termination test changed in version 9.0.\n");
    vpr_printf(ctx, "%s", t.line);
  }
}

void warnFiniteDifferencesWithoutPattern(VPR_context *ctx) {
  if (!isClassic(ctx) || ctx->opt.gradopt == 1 || ctx->prob.nnzJ != 0 || ctx->prob.m <= 0) return;
  vpr_printf(ctx, "WARNING: Using finite-difference gradient option %d, but nnzJ=0 (i.e. no\n",
             ctx->opt.gradopt);
  vpr_printf(ctx, "         sparsity structure given). Note that a sparsity pattern must be\n");
  vpr_printf(ctx, "         provided even for finite-difference gradients. To automatically use\n");
  vpr_printf(ctx, "         a full/dense sparsity pattern set nnzJ<0.\n\n");
}

void generateStartPoint(VPR_context *ctx) {
  if (ctx->noInitialX != 1 || ctx->isMip != 0) return;
  if (ctx->opt.outlev > 1) {
    vpr_printf(ctx, "No start point provided -- Vorpex computing one.\n");
    vpr_printf(ctx, "\n");
  }
  const int initpt = ctx->opt.bar_initpt;
  chooseInitialX(ctx, &ctx->randomState, (initpt == 1 || initpt == 2) ? 1 : 3, ctx->prob.xLoBnds,
                 ctx->prob.xUpBnds, ctx->prob.x);
}

// Start-point entries that are not finite numbers (NaN or infinite) are treated as not given:
// each takes the value the start-point generator gives its variable, with a warning.
void replaceUndefinedStartEntries(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  if (ctx->noInitialX == 1 || !p.x) return;
  int count = 0;
  for (int i = 0; i < p.n; i++) count += std::isfinite(p.x[i]) ? 0 : 1;
  if (count == 0) return;
  std::vector<double> generated((size_t)p.n);
  int32_t state = ctx->randomState;
  chooseInitialX(ctx, &state, 3, p.xLoBnds, p.xUpBnds, generated.data());
  for (int i = 0; i < p.n; i++) {
    if (!std::isfinite(p.x[i])) p.x[i] = generated[(size_t)i];
  }
  vpr_printf(ctx, "WARNING: %d entr%s of the initial point %s not a finite number (NaN or infinite).\n",
             count, count == 1 ? "y" : "ies", count == 1 ? "is" : "are");
  vpr_printf(ctx, "         Vorpex computed %s in place.\n", count == 1 ? "a value" : "values");
}

void honorBoundsAlways(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  if (!p.honorBnds) return;
  for (int i = 0; i < p.n; i++) {
    if (p.honorBnds[i] != 1) continue;
    p.x[i] = fmin(p.x[i], p.xUpBnds[i]);
    p.x[i] = fmax(p.x[i], p.xLoBnds[i]);
  }
}

// A complete pair of classic routines for function values and first derivatives.
bool classicDerivativePair(const VPR_context *ctx) {
  return (ctx->func_callback && ctx->grad_callback) ||
         (ctx->func_callback64 && ctx->grad_callback64) ||
         (ctx->nlsres_callback && ctx->nlsjac_callback) ||
         (ctx->vnlsres_callback && ctx->vnlsjac_callback) ||
         (ctx->vnlsres_callback64 && ctx->vnlsjac_callback64);
}

bool anyFunctionRoutine(const VPR_context *ctx) {
  return ctx->func_callback || ctx->nlsres_callback || ctx->func_callback64 ||
         ctx->vnlsres_callback || ctx->vnlsres_callback64;
}

Step derivativeCheck(VPR_context *ctx) {
  if (ctx->opt.derivcheck == 0) return Step::Continue;
  const VXMOD *model = ctx->modelRecord;
  const bool modelCanCheck =
      ctx->isModelApi && model && model->numCallbacks > 0 && model->fdKinds == 0;
  if (classicDerivativePair(ctx) || modelCanCheck) {
    double *x = ctx->noInitialX == 1 ? nullptr : ctx->prob.x;
    int r = checkDerivsByCallback(ctx, x, ctx->prob.lambda, ctx->opt.derivcheck_type,
                                  ctx->userParams, 1e-6, ctx->opt.derivcheck_tol);
    if (r != 0) {
      vpr_printf(ctx, "EXIT: Derivative check failed.\n");
      ctx->ps.returnCode = VPR_RC_DERIVCHECK_FAILURE;
    } else if (ctx->opt.derivcheck_terminate == 2) {
      vpr_printf(ctx, "EXIT: Derivative check finished.\n");
      ctx->ps.returnCode = VPR_RC_DERIVCHECK_FINISHED;
    } else {
      return Step::Continue;
    }
    ctx->ps.solveState = SOLVE_STATE_FINISHED;
    return Step::Leave;
  }
  if (ctx->isModelApi && model && model->numCallbacks > 0) {
    vpr_printf(ctx, "WARNING: Vorpex derivative checker currently only works when ALL derivatives\n");
    vpr_printf(ctx, "         are user provided. Some derivatives are not user provided.\n");
  } else {
    vpr_printf(ctx, "WARNING: Vorpex derivative checker enabled, but no callback routine\n");
    if (!anyFunctionRoutine(ctx))
      vpr_printf(ctx, "         was provided for function evaluations.\n");
    else
      vpr_printf(ctx, "         was provided for gradient (first derivative) evaluations.\n");
  }
  vpr_printf(ctx, "         Skipping the derivative check.\n");
  return Step::Continue;
}

// Objective and constraints at the start point, with the caller's objective updated.
void evaluateStartPoint(VPR_context *ctx, const SolveArgs &a) {
  ProblemData &p = ctx->prob;
  ctx->x0EvalState = 0;
  ctx->fcStatusX0 = callbackForFC(ctx, EVALFC, p.x, nullptr, &p.obj, rowValues(ctx), p.objGrad,
                                  p.jac, nullptr, nullptr, ctx->userParams);
  if (ctx->fcStatusX0 == 0) ctx->x0EvalState = 1;
  ctx->objX0 = p.obj;
  ctx->ps.absFeasError = feasError(ctx);
  if (a.obj) *a.obj = p.obj;
  measureFeasibility(ctx);
}

// First derivatives at the start point for the presolve analysis.
Step presolveEvaluation(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  const bool wanted =
      ctx->isMip == 0 &&
      (ctx->opt.presolve != 0 || (p.numCompCons > 0 && p.numLinearCons > 0));
  if (!wanted) return Step::Continue;
  ctx->solvePhase = 2;
  int r = callbackEvalFCGAatX0(ctx, &ctx->ps.solveState, 0);
  if (r < 0) {
    const int rc = ctx->ps.returnCode;
    if (rc == VPR_RC_EVALUATION_LIMIT_FEASIBLE || rc == VPR_RC_EVALUATION_LIMIT_INFEASIBLE) {
      ctx->ps.solveState = SOLVE_STATE_FINISHED;
      return Step::Leave;
    }
    vpr_printf(ctx, "WARNING: Evaluation error in Vorpex presolver.\n");
    vpr_printf(ctx, "         No presolve will be applied.\n");
    ctx->opt.presolve = 0;
  } else if (ctx->x0EvalState == 1) {
    // Values and derivatives are valid only when the values of the start point were: after a
    // failed function evaluation the solve evaluates both again and reports the failure.
    ctx->x0EvalState = 3;
  }
  ctx->solvePhase = 4;
  return Step::Continue;
}

void storeStartAsBest(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  const long long n = p.n, m = p.m;
  vpr_malloc_double(ctx, &ctx->bestX, (uint64_t)n);
  vpr_malloc_double(ctx, &ctx->bestLambda, (uint64_t)(m + n));
  vpr_malloc_double(ctx, &ctx->bestC, (uint64_t)m);
  vpr_malloc_double(ctx, &ctx->bestObjGrad, (uint64_t)n);
  if (p.nnzJ > 0) vpr_malloc_double(ctx, &ctx->bestJac, (uint64_t)p.nnzJ);
  storeBestSolution(ctx, p.x, p.lambda, p.c, p.objGrad, p.jac, ctx->ps.absFeasError,
                    ctx->ps.absOptError, p.obj);
}

Step analyzeProblem(VPR_context *ctx) {
  const bool timed = ctx->opt.debug == 1;
  if (timed) startTimer(ctx->timers, TIMER_PRESOLVE);
  int r = presolveAnalyze(ctx);
  if (timed) stopTimer(ctx->timers, TIMER_PRESOLVE);
  if (r != 1) {
    ctx->ps.solveState = SOLVE_STATE_FINISHED;
    ctx->ps.absFeasError = feasError(ctx);
    ctx->ps.returnCode = r;
    return Step::Leave;
  }
  ctx->solvePhase = 5;
  return Step::Continue;
}

// A generated start point is generated again for the analysed problem; the first one stays
// when it was better.
Step regenerateStartPoint(VPR_context *ctx, const SolveArgs &a) {
  if (ctx->noInitialX != 1 || ctx->isMip != 0) return Step::Continue;
  ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  ctx->solvePhase = 6;
  ctx->randomState = ctx->opt.ms_seed > 0 ? ctx->opt.ms_seed : 0;
  const int initpt = ctx->opt.bar_initpt;
  const bool lpqp = t.isLP || t.isQP;
  const int mode = (lpqp || initpt == 1 || initpt == 2) ? 1 : 2;
  const bool saved = ctx->opt.presolve != 0 && t.xLoSaved && t.xUpSaved;
  chooseInitialX(ctx, &ctx->randomState, mode, saved ? t.xLoSaved : p.xLoBnds,
                 saved ? t.xUpSaved : p.xUpBnds, p.x);
  ctx->fcStatusX0Regen = callbackForFC(ctx, EVALFC, p.x, nullptr, &p.obj, rowValues(ctx),
                                       p.objGrad, p.jac, nullptr, nullptr, ctx->userParams);
  // Nothing evaluated before is valid at the new point: after a failed evaluation the solve
  // evaluates it again (and reports the failure) instead of starting from stale values.
  ctx->x0EvalState = ctx->fcStatusX0Regen == 0 ? 1 : 0;
  ctx->ps.absFeasError = feasError(ctx);
  const bool keepFirst =
      ctx->fcStatusX0 == 0 && !lpqp && initpt != 1 && initpt != 2 &&
      (startMerit(ctx, p.obj, ctx->ps.absFeasError) > startMerit(ctx, ctx->objX0, ctx->feasErrX0) ||
       ctx->fcStatusX0Regen != 0);
  if (keepFirst) {
    restoreBestSolution(ctx, &ctx->ps.absFeasError, &ctx->ps.absOptError, &p.obj, p.x, p.lambda,
                        p.c, p.objGrad, p.jac);
    ctx->x0EvalState = 0;
  }
  measureFeasibility(ctx);
  copyResultsOut(ctx, a, false);
  if (checkObjFuncTermination(ctx, 1)) return Step::Leave;
  if (ctx->tr.xInternal && ctx->tr.nInternal <= p.n)
    memcpy(ctx->tr.xInternal, p.x, (size_t)ctx->tr.nInternal * sizeof(double));
  return Step::Continue;
}

// An early end of the set-up that reports the current point: x, lambda and the objective
// reach the caller as they would at the end of a solve.
Step leaveWithPoint(VPR_context *ctx, const SolveArgs &a) {
  copyResultsOut(ctx, a, true);
  return Step::Leave;
}

// Steps of the set-up that run before the dispatch; Leave ends VPR_solve with returnCode.
Step setUp(VPR_context *ctx, const SolveArgs &a) {
  if (ctx->opt.outlev > 0 && ctx->isMip == 0 && ctx->isMipNodeSub == 0) printBanner(ctx);
  if (refuseMissingRoutines(ctx) == Step::Leave) return Step::Leave;
  memset(ctx->counters, 0, sizeof ctx->counters);
  if (chkProbDefChanges(ctx, ctx->prob.xLoBnds) == 0) {
    ctx->fatalError = 1;
    ctx->ps.solveState = SOLVE_STATE_FINISHED;
    ctx->ps.returnCode = VPR_RC_VARIABLE_BOUND_INVALID;
    return Step::Leave;
  }
  warnZeroTolerances(ctx);
  warnFiniteDifferencesWithoutPattern(ctx);
  setHonorBnds(ctx);
  initThreading(ctx, &ctx->threadingInitialized);
  initBlasLapack(ctx, &ctx->opt.blasoption, ctx->opt.blasoptionlib, &ctx->blasInitialized,
                 &ctx->blasTable);
  generateStartPoint(ctx);
  replaceUndefinedStartEntries(ctx);
  honorBoundsAlways(ctx);
  if (derivativeCheck(ctx) == Step::Leave) return Step::Leave;
  evaluateStartPoint(ctx, a);
  // A stop the caller's routine asks for at the start point ends the solve here: the values are
  // missing, and the presolve would reason from whatever the arrays hold (a row found
  // unsatisfiable; in a node of a mixed-integer search, the stop taken for an infeasible node).
  if (ctx->fcStatusX0 == VPR_RC_USER_STOP) {
    ctx->ps.solveState = SOLVE_STATE_FINISHED;
    ctx->ps.returnCode = VPR_RC_USER_STOP;
    vpr_printf(ctx, "EXIT: Termination by user.\n");
    return leaveWithPoint(ctx, a);
  }
  // From here on every early end reports the evaluated point: the caller receives it.
  if (checkObjFuncTermination(ctx, 1)) return leaveWithPoint(ctx, a);
  ctx->feasErrX0 = ctx->ps.absFeasError;
  if (presolveEvaluation(ctx) == Step::Leave) return leaveWithPoint(ctx, a);
  storeStartAsBest(ctx);
  if (analyzeProblem(ctx) == Step::Leave) return leaveWithPoint(ctx, a);
  if (regenerateStartPoint(ctx, a) == Step::Leave) return leaveWithPoint(ctx, a);
  ctx->solvePhase = 7;
  ctx->ps.solveState = 0;
  return Step::Continue;
}

// ---------------------------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------------------------
void listOptionsAndSummary(VPR_context *ctx) {
  if (ctx->quietSetup != 0 || ctx->opt.outlev <= 0) return;
  printOptions(ctx);
  printHead(ctx);
}

// Exit report of a parallel driver: no CSV row of the parent, statistics always.
void driverExitReport(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  const SolveTail &ps = ctx->ps;
  printFinal(ctx, 0, ps.returnCode, p.n, p.m, p.x, p.obj, ps.absFeasError, ps.feasScale,
             ps.absOptError, ps.optScale, p.c, p.lambda, 1);
}

void dispatch(VPR_context *ctx, const SolveArgs &a) {
  ProblemData &p = ctx->prob;
  SolveTail &ps = ctx->ps;
  double *x = p.x, *lambda = p.lambda, *obj = &p.obj;
  if (ctx->opt.tuner == 1) {
    listOptionsAndSummary(ctx);
    ps.returnCode = tunerSolve(ctx, &ctx->tunerRecord, ctx->timers, ctx->counters, x, lambda,
                               a.evalStatus, obj, a.c, a.objGrad, a.jac, a.hess, a.hessVector);
    copyResultsOut(ctx, a, true);
    ctx->isSolving = 0;
    return;
  }
  const bool multi = ctx->opt.algorithm == 5;
  if (multi || (ctx->opt.ms_enable == 1 && !ctx->isMultistartSub)) {
    if (multi) ctx->algorithmInUse = 5;
    listOptionsAndSummary(ctx);
    if (multi && ctx->opt.ms_enable == 1) {
      vpr_printf(ctx, "WARNING: Option mutistart not valid when algorithm=%d (multi algorithms).\n",
                 ctx->algorithmInUse);
      vpr_printf(ctx, "         Turning off multistart.\n");
      ctx->opt.ms_enable = 0;
    }
    if (multi)
      ps.returnCode = multiAlgSolve(ctx, &ctx->maRecord, ctx->timers, ctx->counters, x, lambda,
                                    a.evalStatus, obj, a.c, a.objGrad, a.jac, a.hess, a.hessVector);
    else
      ps.returnCode =
          parallelMultiStart(ctx, &ctx->msRecord, ctx->timers, ctx->counters, x, lambda,
                             a.evalStatus, obj, a.c, a.objGrad, a.jac, a.hess, a.hessVector);
    copyResultsOut(ctx, a, true);
    driverExitReport(ctx);
    ctx->isSolving = 0;
    return;
  }
  if (vprSolveInternals(ctx, a.x, a.lambda, a.evalStatus, a.obj, a.c, a.objGrad, a.jac, a.hess,
                        a.hessVector) < 0)
    ctx->fatalError = 1;
  if (a.obj) *a.obj = p.obj;
  stopTimer(ctx->timers, TIMER_SOLVE);
  if (ctx->isMip == 0)
    printFinal(ctx, 1, ps.returnCode, p.n, p.m, p.x, p.obj, ps.absFeasError, ps.feasScale,
               ps.absOptError, ps.optScale, p.c, p.lambda, ps.algorithmStarted);
  ctx->isSolving = 0;
}

// Body of VPR_solve under the mutex, with the error exit armed.
int solveLocked(VPR_context *ctx, const SolveArgs &a, void *userParams) {
  vprInstallSolveRelease(ctx);
  if (ctx->warmStart == 1 && ctx->isSolving == 0) vpr_free_tempwork_locked(ctx);
  if (isClassic(ctx)) startSolveTimers(ctx);
  ctx->isSolving = 1;
  if (isClassic(ctx)) ctx->userParams = userParams;
  if (ctx->isLsq) LSQinitialize(ctx, &ctx->prob.lsqProductsOnly);
  if (setUp(ctx, a) == Step::Leave) {
    ctx->isSolving = 0;
    return ctx->ps.returnCode;
  }
  if (ctx->opt.out_csvinfo != 0) {
    openCSVfile(ctx);
    printCSVheader(ctx);
  }
  dispatch(ctx, a);
  if (ctx->opt.debug == 2) ctx->ps.debugChecksum = computeDebugCheckSum(ctx);
  return ctx->ps.returnCode;
}

// ---------------------------------------------------------------------------------------------
// vprSolveInternals steps
// ---------------------------------------------------------------------------------------------
bool refuseNullResults(VPR_context *ctx, const double *x, const double *lambda,
                       const double *obj) {
  const char *name = !x ? "x" : (!lambda ? "lambda" : (!obj ? "obj" : nullptr));
  if (!name) return false;
  vpr_printf(ctx, "ERROR: VPR_solve given a null pointer for '%s'.\n", name);
  ctx->ps.returnCode = VPR_RC_NULL_ARGUMENT;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  return true;
}

void resetPerSolveState(VPR_context *ctx) {
  SolveTail &ps = ctx->ps;
  if (ctx->warmStart == 0) ps = SolveTail{};
  ps.returnCode = 0;
  ps.barrierTerminate = 0;
  ctx->fstopReached = 0;
  ps.evalOk = 1;
  ps.crossoverMode = 0;
  ps.hslGrowthDivisor = 4;
  ps.stopFeasibleIters = ps.stopFtolIters = ps.stopXtolIters = 0;
  ps.tinyStepAccepts = ps.nonmonotoneAccepts = ps.nonmonotoneGoodRun = ps.tinyRatioCount = 0;
  ps.barrierRestart = 0;
  ps.bar.barrierMode = 1;
  // The stop test's history and flags belong to one solve, whatever work the solve keeps.
  barrierStopResetForSolve(ctx);
  ps.absOptError = kMaxDouble;
  ps.optScale = 1.0;
  ps.stopSubsolves = 0;
  ps.algorithmStarted = 0;
  for (int k = 0; k < SC_NUM_COUNTERS; k++) {
    if (k != SC_numFCevals && k != SC_numGAevals) ctx->counters[k] = 0;
  }
  for (int s = 0; s < VPR_NUM_TIMERS; s++) {
    if (s != TIMER_SOLVE && s != TIMER_MULTISTART && s != TIMER_MULTIALG && s != TIMER_TUNER &&
        s != TIMER_MODEL_SETUP)
      ctx->timers->wallTotal[s] = 0.0f;
  }
}

// The quasi-Newton work of the update formulas, allocated once per solve.
void allocateQuasiNewtonWork(VPR_context *ctx) {
  const int h = ctx->opt.hessopt;
  ctx->ps.quasiNewtonInUse = (h == 2 || h == 3 || h == 6) ? 1 : 0;
  if (ctx->warmStart == 2) return;
  QuasiNewtonData &q = ctx->qn;
  const uint64_t n = (uint64_t)(ctx->tr.nInternal > 0 ? ctx->tr.nInternal : 0);
  if (ctx->ps.quasiNewtonInUse) {
    vpr_malloc_double(ctx, &q.lagGradNew, n);
    vpr_malloc_double(ctx, &q.lagGradPrev, n);
    vpr_malloc_double(ctx, &q.objGradPrev, n);
    // One entry at least: the algorithms take a missing array for "no quasi-Newton update",
    // and a problem without Jacobian entries still needs its updates.
    vpr_malloc_double(ctx, &q.jacPrevInternal,
                      (uint64_t)std::max<long long>(ctx->tr.nnzJInternal, 1));
  }
  const bool lbfgs = h == 6;
  const uint64_t lm = (uint64_t)(ctx->opt.lmsize > 0 ? ctx->opt.lmsize : 0);
  q.lbfgsRows = lbfgs ? ctx->tr.nInternal : 1;
  q.lbfgsMDim = lbfgs ? 2 * ctx->opt.lmsize : 1;
  if (lbfgs) {
    vpr_malloc_double(ctx, &q.lbfgsM, (2 * lm) * (2 * lm));
    vpr_malloc_double(ctx, &q.lbfgsS, lm * n);
    vpr_malloc_double(ctx, &q.lbfgsY, lm * n);
    // The blocks of S^T S, L and D have the size of the largest memory.
    vpr_malloc_double(ctx, &q.lbfgsSS, (uint64_t)LBFGS_MAX_PAIRS * LBFGS_MAX_PAIRS);
    vpr_malloc_double(ctx, &q.lbfgsL, (uint64_t)LBFGS_MAX_PAIRS * LBFGS_MAX_PAIRS);
    vpr_malloc_double(ctx, &q.lbfgsD, (uint64_t)LBFGS_MAX_PAIRS);
  }
  q.lbfgsUpdates = 0;
  q.lbfgsStored = 0;
  q.lbfgsOldest = 1;
  q.lbfgsNewest = 1;
  q.lbfgsSigma = 1.0;
}

void printShiftCount(VPR_context *ctx, int count) {
  if (count < 1 || ctx->quietSetup != 0) return;
  const bool presolved = ctx->opt.presolve != 0;
  if (count == 1)
    vpr_printf(ctx, presolved
                        ? "Vorpex shifted start point to satisfy presolved bounds (1 variable).\n"
                        : "Vorpex shifted start point to satisfy bounds (1 variable).\n");
  else
    vpr_printf(ctx, presolved
                        ? "Vorpex shifted start point to satisfy presolved bounds (%d variables).\n"
                        : "Vorpex shifted start point to satisfy bounds (%d variables).\n",
               count);
}

void startInsideTheBounds(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  const bool saved = ctx->opt.presolve != 0 && t.xLoSaved && t.xUpSaved;
  const double *lo = saved ? t.xLoSaved : p.xLoBnds;
  const double *up = saved ? t.xUpSaved : p.xUpBnds;
  int count = 0;
  const int alg = ctx->algorithmInUse;
  if (alg == 3 || alg == 4) {
    for (int i = 0; i < p.n; i++) {
      if (p.x[i] > up[i]) p.x[i] = up[i], count++;
      if (p.x[i] < lo[i]) p.x[i] = lo[i], count++;
    }
  } else if (ctx->honorbndsInUse == 1 || ctx->honorbndsInUse == 2 || p.numCompCons > 0) {
    count = startInsideBounds(ctx, p.n, p.x, lo, up, p.honorBnds);
  }
  printShiftCount(ctx, count);
  if (count >= 1) ctx->x0EvalState = 0;
}

void fixEliminatedVariables(VPR_context *ctx) {
  const TransformData &t = ctx->tr;
  ProblemData &p = ctx->prob;
  if (ctx->opt.presolve == 0 || !t.varRemoveReason || !t.xLoSaved) return;
  int count = 0;
  bool changed = false;
  for (int j = 0; j < p.n; j++) {
    const int reason = t.varRemoveReason[j];
    if (reason < 1 || reason > 3) continue;
    count++;
    if (p.x[j] != t.xLoSaved[j]) p.x[j] = t.xLoSaved[j], changed = true;
  }
  if (count > 0 && ctx->quietSetup == 0) {
    if (count == 1)
      vpr_printf(ctx, "Vorpex fixing 1 variable eliminated from the presolve.\n");
    else
      vpr_printf(ctx, "Vorpex fixing %d variables eliminated from the presolve.\n", count);
  }
  if (changed) ctx->x0EvalState = 0;
}

void reportUndefinedStart(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  vpr_printf(ctx, "ERROR: Could not evaluate objective or constraints at the initial point.\n");
  if (!std::isfinite(p.obj)) {
    vpr_printf(ctx, "       Objective function undefined at the initial point.\n");
    p.obj = p.objGoal == 1 ? -kMaxDouble : kMaxDouble;
  }
  for (int i = 0; i < p.m && p.c; i++) {
    if (std::isfinite(p.c[i])) continue;
    if (p.cNames)
      vpr_printf(ctx, "       Constraint %s is undefined at the initial point.\n", p.cNames[i]);
    else
      vpr_printf(ctx, "       Constraint c[%d] is undefined at the initial point.\n", i);
    ctx->ps.absFeasError = kMaxDouble;
  }
  vpr_printf(ctx, "       Please try a different initial point.\n");
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  ctx->ps.returnCode = VPR_RC_EVALUATION_FAILURE;
}

void printReinitialized(VPR_context *ctx, int r1, int r2) {
  if (ctx->quietSetup != 0) return;
  if (r1 == 1) vpr_printf(ctx, "Vorpex reinitializing 1 variable from a complementarity constraint.\n");
  if (r1 > 1)
    vpr_printf(ctx, "Vorpex reinitializing %d variables from complementarity constraints.\n", r1);
  if (r2 == 1) vpr_printf(ctx, "Vorpex reinitializing 1 variable eliminated from the presolve.\n");
  if (r2 > 1)
    vpr_printf(ctx, "Vorpex reinitializing %d variables eliminated from the presolve.\n", r2);
}

// Outcome of the evaluation at the start point inside vprSolveInternals.
enum class StartOutcome { Run, Finished, Failed };

StartOutcome evaluateBeforeAlgorithm(VPR_context *ctx, double *x, double *lambda, double *obj) {
  ProblemData &p = ctx->prob;
  int r1 = presolveResetSingletonVar(ctx, 1, 1, p.cLoBnds, p.cUpBnds, p.objGrad, p.c, &p.obj,
                                     p.x, 1e-12);
  int r = 0;
  if (r1 > 0 || ctx->x0EvalState == 0)
    r = callbackEvalFCGAatX0(ctx, &ctx->ps.solveState, 1);
  else if (ctx->x0EvalState == 1)
    r = callbackEvalFCGAatX0(ctx, &ctx->ps.solveState, 0);
  ctx->x0EvalState = 3;
  int r2 = presolveResetSingletonVar(ctx, 0, 0, p.cLoBnds, p.cUpBnds, p.objGrad, p.c, &p.obj,
                                     p.x, 1e-12);
  if (r2 > 0) ctx->x0EvalState = 0;
  if (r == -2) {
    reportUndefinedStart(ctx);
    copyOut(x, p.x, p.n);
    copyOut(lambda, p.lambda, (long long)p.m + p.n);
    if (obj) *obj = p.obj;
    return StartOutcome::Finished;
  }
  printReinitialized(ctx, r1, r2);
  ctx->ps.absFeasError = feasError(ctx);
  measureFeasibility(ctx);
  copyOut(x, p.x, p.n);
  copyOut(lambda, p.lambda, (long long)p.m + p.n);
  if (obj) *obj = p.obj;
  if (checkObjFuncTermination(ctx, 0)) return StartOutcome::Finished;
  if (r < 0) {
    ctx->ps.solveState = SOLVE_STATE_FINISHED;
    return ctx->ps.returnCode == VPR_RC_EVALUATION_FAILURE ? StartOutcome::Finished
                                                           : StartOutcome::Failed;
  }
  return StartOutcome::Run;
}

// Largest magnitude of the first count entries of v (0 without entries).
double largestMagnitude(const double *v, long long count) {
  double m = 0.0;
  for (long long i = 0; v && i < count; i++) m = fmax(m, fabs(v[i]));
  return m;
}

bool crossoverWanted(VPR_context *ctx) {
  const SolveTail &ps = ctx->ps;
  return (ctx->algorithmInUse == 1 || ctx->algorithmInUse == 2) && ctx->opt.bar_maxcrossit > 0 &&
         ps.solveState == SOLVE_STATE_FINISHED && (ps.returnCode == 0 || ctx->isMipNodeSub) &&
         ps.bar.barNumRows >= 1;
}

void startCrossover(VPR_context *ctx) {
  SolveTail &ps = ctx->ps;
  const TransformData &t = ctx->tr;
  if (ctx->opt.newpoint == 1 || ctx->opt.newpoint == 2) writeNewPoint(ctx, 1);
  ps.crossoverBarrierStatus = ps.returnCode;
  ps.normStep = largestMagnitude(ps.bar.primalStep, t.nInternal);
  vpr_free_tempwork_barrier(ctx);
  ctx->algorithmInUse = 3;
  ps.solveState = SOLVE_STATE_RUNNING;
  const double lambdaMax = largestMagnitude(t.lambdaInternal, (long long)t.mInternal + t.nInternal);
  ctx->penaltyParam = fmin(fmax(ctx->penaltyParam, 10.0 * lambdaMax), 1e10);
  ps.crossoverMode = 1;
  ps.barrierTerminate = 0;
  if (ctx->opt.outlev > 1) vpr_printf(ctx, "Starting crossover mode...\n");
}

// The interior-point result that crossover starts from, kept so that a crossover whose LP
// solver fails (the library cannot be loaded, an LP it cannot take) still returns it.
struct BarrierResult {
  std::vector<double> x, lambda, c;
  double obj = 0.0, absFeasError = 0.0, absOptError = 0.0, feasScale = 1.0, optScale = 1.0;

  explicit BarrierResult(const VPR_context *ctx)
      : x(ctx->prob.x, ctx->prob.x + ctx->prob.n),
        lambda(ctx->prob.lambda, ctx->prob.lambda + ctx->prob.m + ctx->prob.n),
        c(ctx->prob.c, ctx->prob.c + ctx->prob.m), obj(ctx->prob.obj),
        absFeasError(ctx->ps.absFeasError), absOptError(ctx->ps.absOptError),
        feasScale(ctx->ps.feasScale), optScale(ctx->ps.optScale) {}

  void restore(VPR_context *ctx) const {
    ProblemData &p = ctx->prob;
    std::copy(x.begin(), x.end(), p.x);
    std::copy(lambda.begin(), lambda.end(), p.lambda);
    std::copy(c.begin(), c.end(), p.c);
    p.obj = obj;
    SolveTail &ps = ctx->ps;
    ps.absFeasError = absFeasError, ps.absOptError = absOptError;
    ps.feasScale = feasScale, ps.optScale = optScale;
    ps.returnCode = ps.crossoverBarrierStatus;
    ps.solveState = SOLVE_STATE_FINISHED;
    ps.as.crossoverFailed = 1;
    if (ctx->opt.outlev > 1) vpr_printf(ctx, "Crossover mode unable to improve solution\n");
  }
};

// Crossover on the active-set method. When its LP solver fails (-501, through the error exit
// or the initialisation), the interior-point solution and code stand, as after any crossover
// that cannot improve them.
void runCrossover(VPR_context *ctx) {
  const BarrierResult barrier(ctx);
  try {
    slqpMain(ctx);
  } catch (const VprFatal &e) {
    if (e.code != VPR_RC_LP_SOLVER_FAILURE) throw;
    barrier.restore(ctx);
    return;
  }
  if (ctx->ps.solveState == SOLVE_STATE_FINISHED &&
      ctx->ps.returnCode == VPR_RC_LP_SOLVER_FAILURE)
    barrier.restore(ctx);
}

// The algorithm loop: runs, re-runs on request, crossover. false when the solve must fail.
bool algorithmLoop(VPR_context *ctx) {
  SolveTail &ps = ctx->ps;
  for (;;) {
    presolveTransform(ctx);
    if (ctx->algorithmInUse == 3 || ctx->algorithmInUse == 4) {
      if (ctx->opt.debug == 2)
        vpr_printf(ctx, "--- Debug: start active-set/SQP alg (status=%d)\n", ps.solveState);
      if (ps.crossoverMode)
        runCrossover(ctx);
      else
        slqpMain(ctx);
    } else {
      if (ctx->opt.debug == 2)
        vpr_printf(ctx, "--- Debug: start barrier alg (status=%d)\n", ps.solveState);
      barrierMain(ctx);
    }
    if (ps.solveState == SOLVE_STATE_FINISHED &&
        (ps.returnCode == VPR_RC_MEMORY_EXHAUSTED || ps.returnCode == VPR_RC_FILE_OPEN_FAILURE))
      return false;
    presolveUntransform(ctx);
    if (ps.barrierRestart == 1) {
      // barrierRestart stays set: the next set-up reads it (a re-run keeps its debug files, its
      // iteration-0 line and the point of the previous run) and clears it.
      vpr_free_tempwork_barrier(ctx);
      ps.solveState = SOLVE_STATE_RUNNING;
      ctx->counters[SC_numMinorIters] = 0;
      ctx->counters[SC_numRestarts] = 0;
      continue;
    }
    const bool barrier = ctx->algorithmInUse == 1 || ctx->algorithmInUse == 2;
    if (ctx->isMipNodeSub && barrier && ps.solveState == SOLVE_STATE_FINISHED &&
        ps.returnCode <= -200 && ps.returnCode >= -299 && ps.absFeasError <= 0.01 &&
        ctx->opt.bar_maxcrossit < 5)
      ctx->opt.bar_maxcrossit = 5;
    if (!crossoverWanted(ctx)) return true;
    startCrossover(ctx);
  }
}

// The algorithms measure the optimality error on the internal problem, whose objective is sigma
// times the caller's; the stop test decides in the caller's units. What the solve reports (the
// getters, the exit report, the CSV row) is the caller's error and scale as well.
void optimalityErrorToApplication(VPR_context *ctx) {
  const double sigma = presolveObjScale(ctx);
  if (sigma == 1.0) return;
  SolveTail &ps = ctx->ps;
  if (ps.absOptError < kMaxDouble) ps.absOptError /= sigma;
  const bool activeSet = ctx->algorithmInUse == 3 || ctx->algorithmInUse == 4;
  ps.optScale = std::max(1.0, activeSet ? ps.as.optScaleApp : ps.bar.stop.optScaleApp);
}

void warnBoundViolations(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  if (ctx->opt.debug != 1 || ctx->honorbndsInUse != 1 || !p.honorBnds) return;
  for (int i = 0; i < p.n; i++) {
    if (p.honorBnds[i] != 1 || (p.x[i] >= p.xLoBnds[i] && p.x[i] <= p.xUpBnds[i])) continue;
    if (p.xNames)
      vpr_printf(ctx, "--- WARNING: new %s=%19.11e violates bound constraint\n", p.xNames[i], p.x[i]);
    else
      vpr_printf(ctx, "--- WARNING: new x[%d]=%19.11e violates bound constraint\n", i, p.x[i]);
  }
}

void copySolutionOut(VPR_context *ctx, double *x, double *lambda) {
  const ProblemData &p = ctx->prob;
  const bool trace = ctx->opt.debug == 2;
  const int before = trace ? computeDebugCheckSum(ctx) : 0;
  copyOut(x, p.x, p.n);
  copyOut(lambda, p.lambda, (long long)p.m + p.n);
  if (trace && computeDebugCheckSum(ctx) != before) {
    vpr_printf(ctx, "---   WARNING: VPR_context corrupted by application!\n");
    vpr_printf(ctx, "---            Check the allocated length of x, lambda, and hessVector.\n");
  }
}

// The context's mutex is held, by a running solve (a routine of that solve calling back into
// it) or by another thread: the entry refuses instead of waiting for a lock it may never get.
bool contextBusy(VPR_context *ctx) {
  if (pthread_mutex_trylock(&ctx->mutex) != 0) return true;
  pthread_mutex_unlock(&ctx->mutex);
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public entries and shared tests
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VPR_solve(VPR_context_ptr ctx, double *const x, double *const lambda,
                                 const int evalStatus, double *const obj, double *const c,
                                 double *const objGrad, double *const jac, double *const hess,
                                 double *const hessVector, void *const userParams) {
  if (vpr_magic_check(ctx, 0, "VPR_solve")) return VPR_RC_CONTEXT_INVALID;
  // A solve in progress is left alone: its return code is not overwritten.
  if (contextBusy(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  if (ctx->fatalError == 1 || ctx->problemDefined == 0 || ctx->ps.solveState != 0) {
    ctx->ps.returnCode = VPR_RC_CALL_NOT_ALLOWED;
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  // The solve would reuse the work arrays of a reverse-communication derivative check that
  // the caller means to resume: refuse until that check is finished or ended.
  if (ctx->ev.dcState != 0) {
    vpr_printf(ctx, "ERROR: Cannot call VPR_solve while VPR_check_first_ders is in progress.\n");
    vpr_printf(ctx, "       Finish the check, or end it by calling VPR_check_first_ders with a\n");
    vpr_printf(ctx, "       non-zero evaluation status.\n");
    ctx->ps.returnCode = VPR_RC_CALL_NOT_ALLOWED;
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  const SolveArgs a{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector};
  PlatformMklCacheScope cacheScope;
  return vpr_guard(ctx, [&]() -> int {
    VprLock lock(ctx);
    try {
      return solveLocked(ctx, a, userParams);
    } catch (const VprFatal &e) {
      // The error exit of this entry: the objective reaches the caller, the code is kept, the
      // exit report is not printed and isSolving stays set until VPR_restart.
      if (obj) *obj = ctx->prob.obj;
      ctx->ps.returnCode = e.code;
      return e.code;
    }
  });
}

int vprSolveInternals(VPR_context *ctx, double *x, double *lambda, int evalStatus, double *obj,
                      double *c, double *objGrad, double *jac, double *hess, double *hessVector) {
  (void)evalStatus, (void)c, (void)objGrad, (void)jac, (void)hess, (void)hessVector;
  if (refuseNullResults(ctx, x, lambda, obj)) return -1;
  vprInstallSolveRelease(ctx);
  resetPerSolveState(ctx);
  if (ctx->opt.debug == 1) startTimer(ctx->timers, TIMER_SETUP);
  chkspecs(ctx);
  chkspecdependencies(ctx);
  if (ctx->quietSetup == 0 && ctx->opt.outlev > 0) printOptions(ctx);
  resolveAutomaticChoices(ctx);
  if (ctx->opt.newpoint == 1 || ctx->opt.newpoint == 2) writeNewPoint(ctx, 0);
  allocateQuasiNewtonWork(ctx);
  startInsideTheBounds(ctx);
  fixEliminatedVariables(ctx);
  // The preconditioner memory of the projected CG solver is read from cg_pmem by the
  // algorithms that use it (direct, cg and active).
  ctx->ps.solveState = SOLVE_STATE_RUNNING;
  switch (evaluateBeforeAlgorithm(ctx, x, lambda, obj)) {
    case StartOutcome::Finished: return 0;
    case StartOutcome::Failed: return -1;
    case StartOutcome::Run: break;
  }
  if (ctx->quietSetup == 0 && ctx->opt.outlev > 0) printHead(ctx);
  if (!algorithmLoop(ctx)) return -1;
  optimalityErrorToApplication(ctx);
  if (ctx->ps.solveState == SOLVE_STATE_FINISHED && ctx->opt.presolve != 0)
    presolvePostProcess(ctx);
  copySolutionOut(ctx, x, lambda);
  warnBoundViolations(ctx);
  return 0;
}

extern "C" VPR_API int VPR_restart(VPR_context_ptr ctx, const double *const x0,
                                   const double *const lambda0) {
  if (vpr_magic_check(ctx, 0, "VPR_restart")) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError == 1 || ctx->problemDefined == 0) return VPR_RC_CALL_NOT_ALLOWED;
  if (contextBusy(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  return vpr_guard(ctx, [&]() -> int {
    VprLock lock(ctx);
    openPrintFile(ctx);
    if (ctx->opt.debug == 2)
      vpr_printf(ctx, "--- Debug: entered VPR_restart, status=%d\n", ctx->ps.solveState);
    ProblemData &p = ctx->prob;
    if (!x0) {
      ctx->noInitialX = 1;
    } else {
      copyOut(p.x, x0, p.n);
      ctx->noInitialX = 0;
    }
    const long long mn = (long long)p.m + p.n;
    if (!lambda0) {
      if (p.lambda && mn > 0) memset(p.lambda, 0, (size_t)mn * sizeof(double));
    } else {
      copyOut(p.lambda, lambda0, mn);
    }
    vpr_rearm_for_solve(ctx);
    return 0;
  });
}

int checkObjFuncTermination(VPR_context *ctx, int print) {
  const OptionValues &o = ctx->opt;
  const double obj = ctx->prob.obj;
  const bool maximize = ctx->prob.objGoal == 1;
  SolveTail &ps = ctx->ps;
  if (ctx->isFeasibleNow == 1 && fabs(o.fstopval) < o.objrange &&
      (maximize ? obj >= o.fstopval : obj <= o.fstopval)) {
    ps.barrierTerminate = 1;
    ctx->fstopReached = 1;
    ps.solveState = SOLVE_STATE_FINISHED;
    ps.returnCode = 0;
    if (print) {
      vpr_printf(ctx, "EXIT: Satisfactory solution found.\n");
      if (maximize)
        vpr_printf(ctx, "      The solution estimate is feasible with objective >= %e\n", o.fstopval);
      else
        vpr_printf(ctx, "      The solution estimate is feasible with objective <= %e\n", o.fstopval);
    }
    return 1;
  }
  if (o.maxfevals > 0 && ctx->counters[SC_numFCevals] >= o.maxfevals) {
    ps.returnCode = ctx->isFeasibleNow ? VPR_RC_EVALUATION_LIMIT_FEASIBLE
                                       : VPR_RC_EVALUATION_LIMIT_INFEASIBLE;
    if (print)
      vpr_printf(ctx, ctx->isFeasibleNow
                          ? "EXIT: Function evaluation limit reached. Current point is feasible.\n"
                          : "EXIT: Function evaluation limit reached. Current point is infeasible.\n");
    ps.solveState = SOLVE_STATE_FINISHED;
    return 1;
  }
  return 0;
}
