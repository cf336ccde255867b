// The locked part of the mixed-integer solve entry: the set-up of a mixed-integer solve (state,
// timers, convexity test, automatic options and their corrections, start point, derivative
// check, presolve analysis), then the driver loop that runs the chosen search (branch and bound,
// the hybrid method or mixed-integer SQP), serves its evaluation requests and reports the result.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "api/classic_api.h"
#include "report/report.h"
#include "eval/derivcheck.h"
#include "eval/evaluation.h"
#include "eval/findiff.h"
#include "linalg/blas.h"
#include "mip/minlp.h"
#include "mip/mip_internal.h"
#include "model/model.h"
#include "options/options_echo.h"
#include "transform/presolve.h"
#include "transform/start_point.h"

namespace {

bool isIntegerType(int t) { return t == 1 || t == 2; }

bool classicFunctionRoutine(const VPR_context *ctx) {
  return ctx->func_callback || ctx->func_callback64 || ctx->nlsres_callback ||
         ctx->vnlsres_callback || ctx->vnlsres_callback64;
}

bool classicDerivativePair(const VPR_context *ctx) {
  return (ctx->func_callback && ctx->grad_callback) ||
         (ctx->func_callback64 && ctx->grad_callback64);
}


void clearCountersAndTimers(VPR_context *ctx) {
  memset(ctx->counters, 0, sizeof ctx->counters);
  TimerRecord *t = ctx->timers;
  for (int i = 0; i < VPR_NUM_CPU_TIMERS; i++) t->cpuTotal[i] = 0.0f;
  for (int i = 0; i < VPR_NUM_TIMERS; i++) {
    if (i != 7) t->wallTotal[i] = 0.0f;
  }
  startTimerCPU(t, CPU_TIMER_MIP);
  startTimer(t, TIMER_MIP);
}

void unitScalingsForIntegers(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  if (!p.varScalingsSet || !p.xScaleFactors) return;
  for (int i = 0; i < p.n; i++) {
    if (!isIntegerType(p.xTypes[i])) continue;
    p.xScaleFactors[i] = 1.0;
    if (p.xScaleCenters) p.xScaleCenters[i] = 0.0;
  }
}

void warnFiniteDifferencesWithoutPattern(VPR_context *ctx) {
  if (ctx->isModelApi || ctx->opt.gradopt == 1 || ctx->prob.nnzJ != 0 || ctx->prob.m <= 0) return;
  vpr_printf(ctx, "WARNING: Using finite-difference gradient option %d, but nnzJ=0 (i.e. no\n",
             ctx->opt.gradopt);
  vpr_printf(ctx, "         sparsity structure given). Note that a sparsity pattern must be\n");
  vpr_printf(ctx, "         provided even for finite-difference gradients. To automatically use\n");
  vpr_printf(ctx, "         a full/dense sparsity pattern set nnzJ<0.\n\n");
}

void chooseAuto(VPR_context *ctx, int32_t &option, const char *name, int value) {
  if (option != 0) return;
  option = value;
  vpr_printf(ctx, "Vorpex changing %s from AUTO to %d.\n", name, value);
}

void methodCorrections(VPR_context *ctx, int isConvex) {
  OptionValues &o = ctx->opt;
  if (ctx->prob.numCompCons > 0 && o.mip_method == 2) {
    vpr_printf(ctx, "WARNING: Option mip_method=%d not valid for problems with\n", 2);
    vpr_printf(ctx, "         complementarity constraints.\n");
    vpr_printf(ctx, "         Switching to branch and bound method.\n");
    o.mip_method = 1;
  } else if (isConvex == 0 && o.mip_method == 2) {
    vpr_printf(ctx, "WARNING: Option mip_method=%d not intended for nonconvex problem.\n", 2);
    vpr_printf(ctx, "         Recommend switching to branch and bound method.\n");
  }
  if (o.mip_relaxable == 0 && o.mip_method != 3) {
    vpr_printf(ctx, "WARNING: Option mip_method=%d not valid for problems with\n", o.mip_method);
    vpr_printf(ctx, "         non-relaxable integer variables.\n");
    vpr_printf(ctx, "         Switching to mixed-integer SQP (MISQP) method.\n");
    o.mip_method = 3;
  }
  // The tree methods' node sub-problems are built from constraint rows and cannot carry a
  // least-squares model's residuals; the mixed-integer SQP method evaluates the model itself.
  if (ctx->isLsq && ctx->prob.lsqNumRes > 0 && o.mip_method != 3) {
    vpr_printf(ctx, "WARNING: Option mip_method=%d not valid for least-squares models.\n",
               o.mip_method);
    vpr_printf(ctx, "         Switching to mixed-integer SQP (MISQP) method.\n");
    o.mip_method = 3;
  }
  if (o.newpoint != 0 && o.mip_method != 3) {
    vpr_printf(ctx, "WARNING: Option newpoint=%d not valid for MIP problem.\n", o.newpoint);
    vpr_printf(ctx, "         Resetting to newpoint=%d.\n", 0);
    o.newpoint = 0;
  }
}

// Clamps x_i to a finite upper bound, then to a finite lower bound; true when it moved.
bool clampToBounds(const VPR_context *ctx, int i, double &x) {
  const ProblemData &p = ctx->prob;
  const double big = ctx->opt.bndrange;
  bool moved = false;
  if (p.xUpBnds[i] < big && x > p.xUpBnds[i]) {
    x = p.xUpBnds[i];
    moved = true;
  }
  if (p.xLoBnds[i] > -big && x < p.xLoBnds[i]) {
    x = p.xLoBnds[i];
    moved = true;
  }
  return moved;
}

void startPoint(VPR_context *ctx, double *callerX) {
  ProblemData &p = ctx->prob;
  if (ctx->noInitialX) {
    vpr_printf(ctx, "No start point provided -- Vorpex computing one.\n");
    vpr_printf(ctx, "\n");
    chooseInitialX(ctx, &ctx->randomState, 1, p.xLoBnds, p.xUpBnds, p.x);
    if (callerX && p.n > 0) memcpy(callerX, p.x, (size_t)p.n * sizeof(double));
  } else if (ctx->honorbndsInUse != 0) {
    int count = 0;
    for (int i = 0; i < p.n; i++) count += clampToBounds(ctx, i, p.x[i]) ? 1 : 0;
    if (count > 0)
      vpr_printf(ctx, "MINLP solver shifted start point to satisfy bounds (%d %s).\n", count,
                 count == 1 ? "variable" : "variables");
  }
  if (ctx->opt.mip_method != 3) return;
  // The mixed-integer SQP method starts from an integral point inside the bounds.
  int count = 0;
  for (int i = 0; i < p.n; i++) {
    double &x = p.x[i];
    count += clampToBounds(ctx, i, x) ? 1 : 0;
    if (!isIntegerType(p.xTypes[i])) continue;
    const double fl = std::floor(x), ce = std::ceil(x);
    const bool floorOk = fl >= p.xLoBnds[i], ceilOk = ce <= p.xUpBnds[i];
    const bool nearerFloor = x - fl <= ce - x;
    if (nearerFloor)
      x = floorOk ? fl : ce;
    else
      x = ceilOk ? ce : fl;
  }
  if (count > 0)
    vpr_printf(ctx, "MISQP solver shifted start point to satisfy bounds (%d %s).\n", count,
               count == 1 ? "variable" : "variables");
}

enum class Step { Continue, Leave };

// Ends the set-up with code: the solve is finished and isSolving cleared.
Step leave(VPR_context *ctx, int code) {
  ctx->ps.returnCode = code;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  ctx->isSolving = 0;
  return Step::Leave;
}

Step derivativeCheck(VPR_context *ctx, int modelCallbacks, bool modelFiniteDifferences) {
  if (ctx->opt.derivcheck == 0) return Step::Continue;
  const bool modelCanCheck = ctx->isModelApi && modelCallbacks > 0 && !modelFiniteDifferences;
  if (classicDerivativePair(ctx) || modelCanCheck) {
    double *x = ctx->noInitialX ? nullptr : ctx->prob.x;
    const int r = checkDerivsByCallback(ctx, x, ctx->prob.lambda, ctx->opt.derivcheck_type,
                                        ctx->userParams, 1e-6, ctx->opt.derivcheck_tol);
    if (r != 0) {
      vpr_printf(ctx, "EXIT: Derivative check failed.\n");
      return leave(ctx, VPR_RC_DERIVCHECK_FAILURE);
    }
    if (ctx->opt.derivcheck_terminate == 2) {
      vpr_printf(ctx, "EXIT: Derivative check finished.\n");
      return leave(ctx, VPR_RC_DERIVCHECK_FINISHED);
    }
    return Step::Continue;
  }
  if (ctx->isModelApi && modelCallbacks > 0) {
    vpr_printf(ctx, "WARNING: Vorpex derivative checker currently only works when ALL derivatives\n");
    vpr_printf(ctx, "         are user provided. Some derivatives are not user provided.\n");
  } else {
    vpr_printf(ctx, "WARNING: Vorpex derivative checker enabled, but no callback routine\n");
    if (classicFunctionRoutine(ctx))
      vpr_printf(ctx, "         was provided for gradient (first derivative) evaluations.\n");
    else
      vpr_printf(ctx, "         was provided for function evaluations.\n");
  }
  vpr_printf(ctx, "         Skipping the derivative check.\n");
  return Step::Continue;
}

void allocateBestPoint(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  const uint64_t n = p.n > 0 ? (uint64_t)p.n : 0, m = p.m > 0 ? (uint64_t)p.m : 0;
  vpr_malloc_double(ctx, &ctx->bestX, n);
  vpr_malloc_double(ctx, &ctx->bestLambda, n + m);
  vpr_malloc_double(ctx, &ctx->bestC, m);
  vpr_malloc_double(ctx, &ctx->bestObjGrad, n);
  if (p.nnzJ > 0) vpr_malloc_double(ctx, &ctx->bestJac, (uint64_t)p.nnzJ);
}

// An integer variable without an integer value between its bounds (0.2 <= x <= 0.8; the
// definition rounds such bounds inward to crossing ones, a later bound change does not) has no
// value at all: the problem is integer infeasible whatever the functions are, and the
// solve ends at once with the code of a search that found no integer point, before the
// relaxation (whose bounds cross) is ever formed.
bool noIntegerValue(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  int first = -1;
  for (int i = 0; i < p.n && first < 0; i++)
    if (isIntegerType(p.xTypes[i]) && std::ceil(p.xLoBnds[i]) > std::floor(p.xUpBnds[i]))
      first = i;
  if (first < 0) return false;
  vpr_printf(ctx, "Integer variable x[%d] has no integer value between its bounds.\n", first);
  p.mipHasIncumbent = 0;
  leave(ctx, VPR_RC_MIP_SEARCH_COMPLETE_INFEASIBLE);
  printFinalStats(ctx, VPR_RC_MIP_SEARCH_COMPLETE_INFEASIBLE, p.x, p.lambda, p.c, p.obj);
  return true;
}

// Steps of the set-up; Leave ends the solve with the code stored in returnCode.
Step setUp(VPR_context *ctx, double *callerX, void *userParams, int *isMILPOut,
           int *isConvexOut) {
  ProblemData &p = ctx->prob;
  ctx->isSolving = 1;
  if (!ctx->isModelApi) ctx->userParams = userParams;
  if (ctx->opt.outlev > 0) printBanner(ctx);
  int modelCallbacks = 0;
  bool modelFiniteDifferences = false;
  if (ctx->isModelApi && ctx->modelRecord) {
    modelCallbacks = ctx->modelRecord->numCallbacks;
    modelFiniteDifferences = ctx->modelRecord->fdKinds != 0;
  }
  if (!ctx->isModelApi && !callbacksProvided(ctx)) {
    vpr_printf(ctx, "ERROR: The reverse communication API for Vorpex has been deprecated.\n");
    vpr_printf(ctx, "       Please provide all necessary callbacks for evaluations.\n\n");
    ctx->fatalError = 1;
    return leave(ctx, VPR_RC_CALL_NOT_ALLOWED);
  }
  clearCountersAndTimers(ctx);
  unitScalingsForIntegers(ctx);
  ctx->mip.improveTolAbs = ctx->opt.opttolabs;
  ctx->mip.improveTolRel = ctx->opt.opttol;
  int isMILP = 0, isConvex = 0;
  mipConvexityTest(ctx, &isMILP, &isConvex);
  p.mipAbsGap = DBL_MAX;
  p.mipRelGap = DBL_MAX;
  ctx->mip.incumbentObj = DBL_MAX;
  warnFiniteDifferencesWithoutPattern(ctx);
  printOptions(ctx);
  printMinlpOptions(ctx);
  mipAutomaticOptions(ctx, isConvex);
  printHead(ctx);
  bool anyInteger = false;
  for (int i = 0; i < p.n && !anyInteger; i++) anyInteger = isIntegerType(p.xTypes[i]);
  if (!anyInteger)
    vpr_printf(ctx, "WARNING: MINLP solver invoked, but the problem has no integer variables.\n");
  vpr_printf(ctx, "\n");
  if (noIntegerValue(ctx)) return Step::Leave;
  setHonorBnds(ctx);
  if (ctx->opt.tuner == 1) {
    vpr_printf(ctx, "Vorpex Tuner not yet functional for MIP models; ignoring this option.\n");
    ctx->opt.tuner = 0;
  }
  initThreading(ctx, &ctx->threadingInitialized);
  initBlasLapack(ctx, &ctx->opt.blasoption, ctx->opt.blasoptionlib, &ctx->blasInitialized,
                 &ctx->blasTable);
  startPoint(ctx, callerX);
  if (derivativeCheck(ctx, modelCallbacks, modelFiniteDifferences) == Step::Leave)
    return Step::Leave;
  if (ctx->opt.mip_method == 3) {
    ctx->x0EvalState = 0;
    if (callbackEvalFCGAatX0(ctx, &ctx->ps.solveState, 1) < 0) {
      const int rc = ctx->ps.returnCode;
      if (rc == VPR_RC_EVALUATION_LIMIT_FEASIBLE || rc == VPR_RC_EVALUATION_LIMIT_INFEASIBLE)
        return leave(ctx, rc);
      vpr_printf(ctx, "WARNING: Evaluation error in Vorpex presolver.\n");
      vpr_printf(ctx, "         No presolve will be applied.\n");
      ctx->opt.presolve = 0;
    }
    ctx->x0EvalState = 3;
  }
  allocateBestPoint(ctx);
  const int savedPresolve = ctx->opt.presolve;
  if (ctx->opt.mip_method != 3) ctx->opt.presolve = 0;
  const int analysis = presolveAnalyze(ctx);
  ctx->opt.presolve = savedPresolve;
  if (analysis != 1) return leave(ctx, analysis);
  *isMILPOut = isMILP;
  *isConvexOut = isConvex;
  return Step::Continue;
}

}  // namespace

void mipConvexityTest(VPR_context *ctx, int *isMILP, int *isConvex) {
  const ProblemData &p = ctx->prob;
  int milp = 1, convex = 1;
  const bool model = ctx->isModelApi != 0;
  if (p.objType != 1) {
    milp = 0;
    const int t = p.objFnType;
    if (!model) {
      if (t == 0 || t == 2) convex = 0;
    } else if (t == 0 || (t == 1 && p.objGoal == VPR_OBJGOAL_MAXIMIZE) ||
               (t == -1 && p.objGoal == VPR_OBJGOAL_MINIMIZE)) {
      convex = 0;
    }
  }
  for (int j = 0; j < p.m; j++) {
    if (p.cTypes && p.cTypes[j] == 1) continue;
    milp = 0;
    const int t = p.cFnTypes ? p.cFnTypes[j] : 0;
    if (!model) {
      if (t == 0 || t == 2) convex = 0;
    } else {
      const int kind = p.cBndType ? p.cBndType[j] : 0;
      if (t == 0 || kind == 3 || kind == 4 || (t == 1 && kind == 1) || (t == -1 && kind == 2))
        convex = 0;
    }
  }
  if (p.numCompCons > 0) {
    milp = 0;
    convex = 0;
  } else if (milp) {
    convex = 1;
  }
  *isMILP = milp;
  *isConvex = convex;
}

void mipAutomaticOptions(VPR_context *ctx, int isConvex) {
  OptionValues &o = ctx->opt;
  chooseAuto(ctx, o.mip_method, "mip_method", o.mip_relaxable != 0 ? 1 : 3);
  chooseAuto(ctx, o.mip_rootalg, "mip_rootalg", 1);
  chooseAuto(ctx, o.mip_lpalg, "mip_lpalg", 3);
  chooseAuto(ctx, o.mip_branchrule, "mip_branchrule", o.mip_method == 1 ? 2 : 1);
  chooseAuto(ctx, o.mip_selectrule, "mip_selectrule", 2);
  chooseAuto(ctx, o.mip_rounding, "mip_rounding", 3);
  chooseAuto(ctx, o.mip_heuristic, "mip_heuristic", 2);
  chooseAuto(ctx, o.mip_pseudoinit, "mip_pseudoinit", 1);
  methodCorrections(ctx, isConvex);
}

namespace {

struct CallerArgs {
  double *x, *lambda, *obj, *hessVector;
  int evalStatus;
  void *userParams;
};

// Results of the driver's last step reach the caller's arrays.
void copyToCaller(VPR_context *ctx, const CallerArgs &a) {
  const ProblemData &p = ctx->prob;
  const size_t n = p.n > 0 ? (size_t)p.n : 0, m = p.m > 0 ? (size_t)p.m : 0;
  if (a.obj) *a.obj = p.obj;
  if (a.x && n) memcpy(a.x, p.x, n * sizeof(double));
  if (a.lambda && n + m) memcpy(a.lambda, p.lambda, (n + m) * sizeof(double));
  const bool hvByCaller = !ctx->isModelApi && !ctx->hess_callback && !ctx->hess_callback64 &&
                          ctx->opt.hessopt == 5;
  if (hvByCaller && a.hessVector && p.hessVector && n)
    memcpy(a.hessVector, p.hessVector, n * sizeof(double));
}

// Final code of a mixed-integer SQP run that ended without its own verdict.
int misqpCompletion(const VPR_context *ctx) {
  return ctx->prob.mipHasIncumbent ? VPR_RC_MIP_SEARCH_COMPLETE_FEASIBLE
                                   : VPR_RC_MIP_SEARCH_COMPLETE_INFEASIBLE;
}

// One evaluation request of the driver at the context's own point; true when it succeeded.
bool serveRequest(VPR_context *ctx, int r, const CallerArgs &a) {
  ProblemData &p = ctx->prob;
  // A least-squares model evaluates its residuals and their Jacobian (it has no constraint
  // arrays: they are NULL when m is 0); the driver itself only reads f and its gradient then.
  int nVars = 0, nRows = 0, nMult = 0;
  long long nnz = 0;
  double *rows = nullptr, *jac = nullptr;
  lsqSettings(ctx, &nVars, &nRows, &nMult, &nnz, &rows, &jac);
  switch (r) {
    case VPR_EVALFC: {
      const int rc = callbackForFC(ctx, VPR_EVALFC, p.x, nullptr, &p.obj, rows, p.objGrad, jac,
                                   nullptr, nullptr, a.userParams);
      return rc >= 0 || rc == VPR_RC_EVALUATION_FAILURE;  // the driver reads evalOk
    }
    case VPR_EVALGA:
      return evaluateGA(ctx, p.x, nullptr, &p.obj, rows, p.objGrad, jac, nullptr, nullptr,
                        nullptr, nullptr, nullptr, ctx->userParams) == 0;
    case VPR_EVALH:
    case VPR_EVALHV:
    case VPR_EVALH_NO_F:
    case VPR_EVALHV_NO_F:
      return callbackForH(ctx, r, p.x, p.lambda, nullptr, nullptr, nullptr, nullptr, p.hess,
                          p.hessVector, a.userParams) != 0;
    case VPR_NEWPOINT:
      if (ctx->opt.newpoint != 3) return true;
      return callbackForNewPoint(ctx, ctx, p.x, p.lambda, p.c, p.objGrad, p.obj, p.jac,
                                 a.userParams) != 0;
    default: return true;
  }
}

// The driver loop: requests are served until a final status comes back, which is reported.
int runDriver(VPR_context *ctx, MINLPrecord *minlp, const CallerArgs &a) {
  ProblemData &p = ctx->prob;
  const int method = ctx->opt.mip_method;
  for (;;) {
    int r = MINLPrun(minlp, p.x, p.lambda, a.evalStatus, &p.obj, p.c, p.objGrad, p.jac, p.hess,
                     p.hessVector, a.userParams);
    copyToCaller(ctx, a);
    if (r > 0) {
      ctx->ps.solveState = r;
      if (serveRequest(ctx, r, a)) continue;
      const int code = ctx->ps.returnCode;
      if (code == VPR_RC_USER_STOP || code == VPR_RC_TIME_LIMIT_FEASIBLE ||
          code == VPR_RC_TIME_LIMIT_INFEASIBLE) {
        // A user stop or a time limit met inside an evaluation ends the search through the
        // normal path: the incumbent (if any) is the answer, and the code says whether there
        // is one.
        r = code == VPR_RC_USER_STOP ? code
            : minlp->haveIncumbent   ? VPR_RC_TIME_LIMIT_FEASIBLE
                                     : VPR_RC_TIME_LIMIT_INFEASIBLE;
      } else {
        ctx->ps.solveState = SOLVE_STATE_FINISHED;
        if (code != VPR_RC_EVALUATION_FAILURE && code != VPR_RC_EVALUATION_LIMIT_FEASIBLE &&
            code != VPR_RC_EVALUATION_LIMIT_INFEASIBLE)
          ctx->fatalError = 1;
        MINLPdestruct(minlp);
        ctx->isSolving = 0;
        return code;
      }
    }
    if (r < 0) {
      if (r == -100 && method == 3) r = misqpCompletion(ctx);
    } else if (r == 0 && method == 3 && !ctx->fstopReached) {
      r = misqpCompletion(ctx);
    }
    ctx->ps.returnCode = r;
    ctx->ps.solveState = SOLVE_STATE_FINISHED;
    if (r < 0 && method != 3 && MINLPBgetIncumbent(minlp, a.obj, a.x, a.lambda, p.c)) {
      const size_t n = p.n > 0 ? (size_t)p.n : 0, m = p.m > 0 ? (size_t)p.m : 0;
      p.obj = *a.obj;
      if (n) memcpy(p.x, a.x, n * sizeof(double));
      if (n + m) memcpy(p.lambda, a.lambda, (n + m) * sizeof(double));
    }
    printFinalStats(ctx, r, a.x, a.lambda, p.c, *a.obj);
    ctx->isSolving = 0;
    MINLPdestruct(minlp);
    return r;
  }
}

}  // namespace

int mipSolveLocked(VPR_context *ctx, double *x, double *lambda, int evalStatus, double *obj,
                   double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                   void *userParams) {
  (void)c, (void)objGrad, (void)jac, (void)hess;
  const CallerArgs a{x, lambda, obj, hessVector, evalStatus, userParams};
  return vpr_guard(ctx, [&]() -> int {
    VprLock lock(ctx);
    try {
      int isMILP = 0, isConvex = 0;
      if (setUp(ctx, x, userParams, &isMILP, &isConvex) == Step::Leave) return ctx->ps.returnCode;
      MINLPrecord *minlp = MINLPconstruct(ctx, isMILP, isConvex);
      return runDriver(ctx, minlp, a);
    } catch (const VprFatal &e) {
      // The error exit of this entry: the objective reaches the caller and the code is kept;
      // isSolving stays set until VPR_restart, as after VPR_solve's error exit. The driver
      // record is released.
      MINLPdestruct(ctx->mip.minlpRecord);
      if (obj) *obj = ctx->tr.objInternal;
      ctx->ps.returnCode = e.code;
      return e.code;
    }
  });
}
