// Initialisation of one active-set solve: sizes of the row form and the LP subproblem, LP model
// objects, every array of the active-set state, constants, linear-solver controls, the start
// point in row form, then the first stop test or the crossover start. Also the release of the
// per-solve work.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "activeset/activeset.h"
#include "activeset/later_steps.h"
#include "activeset/slqp_debug.h"
#include "activeset/slqp_linsys.h"
#include "activeset/slqp_steps.h"
#include "context/runtime.h"
#include "report/debug_files.h"
#include "report/report.h"
#include "factor/factor_routines.h"
#include "linalg/blas.h"
#include "linalg/qr.h"
#include "lp/lp_layer.h"
#include "lp/plenor_backend.h"
#include "transform/error_measures.h"

// Every array slot of the active-set state, by element type (allocation and release).
#define AS_DOUBLE_ARRAYS(X)                                                                        \
  X(slqpJac) X(wsJac) X(eqpTruncWork) X(slqpX) X(xTrial) X(xLast) X(slqpStep) X(dN) X(dC) X(dEQP) \
  X(dSOC) X(eqpSegment) X(slqpGrad) X(l1Grad) X(gEQP) X(wsRowNorms) X(eqpProjWork) X(eqpSaved1)   \
  X(eqpSaved2) X(eqpSaved3) X(eqpWork1) X(eqpWork2) X(slqpWorkN1) X(slqpWorkN2) X(slqpWorkN3)      \
  X(eqpWork4) X(eqpWork5) X(eqpWork6) X(lpParamWork) X(lpParamWork2) X(slqpC) X(cTrial) X(cLP)    \
  X(cN) X(cC) X(crossoverWork) X(lsModelWork1) X(lsModelWork2) X(eqpWork3) X(slqpWorkR1)           \
  X(slqpWorkR2) X(slqpWorkR3) X(cLin) X(slqpLambda) X(lambdaEqp) X(stepBoundWork) X(lambdaPre)     \
  X(lambdaWork) X(lambdaAlt) X(lambdaAltPre) X(lpRowDuals) X(dLP) X(lpReducedCosts) X(solveWork)  \
  X(solveAccum) X(solveBest) X(kktRhsAS) X(slqpWork2nm) X(gradSavedQN) X(jacSavedQN) X(lpObj)     \
  X(lpColLower) X(lpColUpper) X(lpValues) X(lpRhs) X(lpRowUpper) X(augValAS) X(kktValAS)           \
  X(augWorkAS) X(pardisoXAS) X(misqpBestX) X(misqpBestC)
#define AS_INT_ARRAYS(X)                                                                           \
  X(lpIndexWork) X(conRowMap) X(rowConMap) X(slqpJacRow) X(slqpJacCol) X(jacColCount) X(rowWork)  \
  X(slqpIntWork) X(gradIndexWork) X(hessDiagMissingAS) X(wsVarStatus) X(wsVarStatusSaved)         \
  X(wsConStatus) X(wsConStatusSaved) X(wsWork) X(violSet) X(newViolSet) X(wsVarWork)              \
  X(activityStatus) X(wsJacRow) X(wsJacCol) X(lpBasisStatus) X(lpBasisStatusSaved)                \
  X(lpBasisStatusWork) X(lpIndexWork3) X(lpRowIndex) X(lpIndexWork2) X(augRowAS) X(augColAS)      \
  X(kktRowAS) X(kktColAS) X(augPatRowAS) X(augPatColAS) X(kktPatRowAS) X(kktPatColAS)
#define AS_LONG_ARRAYS(X)                                                                          \
  X(jacColPtr) X(lpColStart) X(lpColEnd) X(augPardisoIaAS) X(augPardisoJaAS)                     \
  X(kktPardisoIaAS) X(kktPardisoJaAS)
// The factorizations' work space, allocated through the work-space helpers (slqpAllocFactorWork).
#define AS_FACTOR_LONG_ARRAYS(X)                                                                   \
  X(augKeepAS) X(augIwAS) X(augIworkAS) X(kktKeepAS) X(kktIwAS) X(kktIworkAS)
#define AS_FACTOR_DOUBLE_ARRAYS(X) X(augFactAS) X(kktFactAS)
#define AS_CHAR_ARRAYS(X) X(lpRowTypes) X(lpColTypes)

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52

uint64_t len(long long v) { return (uint64_t)std::max(1LL, v); }

// Ends the initialisation: solve finished with code, debug files closed; result 0.
int initFails(VPR_context *ctx, int code) {
  ctx->ps.returnCode = code;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  slqpCloseDebugFiles(ctx);
  return 0;
}

bool isSqp(const VPR_context *ctx) { return ctx->algorithmInUse == 4; }
bool exactTypeHessian(const VPR_context *ctx) {
  const int h = ctx->opt.hessopt;
  return h == 1 || h == 6 || h == 7;
}

// 2. Linear solver of the working-set systems: hybrid becomes MA57 from 10000 variables on.
void chooseLinsolver(VPR_context *ctx) {
  int k = ctx->linsolverInUse;
  if (k == LINSOLVER_HYBRID) k = ctx->tr.nInternal >= 10000 ? LINSOLVER_MA57 : LINSOLVER_MA27;
  ctx->ps.as.linsolverAS = k;
}

// 5. Variables without a diagonal entry in the internal Hessian pattern (sqp, exact types).
void countMissingHessDiag(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  as.numNoHessDiag = 0;
  if (!(isSqp(ctx) && exactTypeHessian(ctx))) return;
  const int n = t.nInternal;
  vpr_malloc_int(ctx, &as.hessDiagMissingAS, len(n));
  std::fill(as.hessDiagMissingAS, as.hessDiagMissingAS + n, 1);
  for (long long k = 0; k < t.nnzHInternal; k++)
    if (t.hessIndexRowsInternal[k] == t.hessIndexColsInternal[k])
      as.hessDiagMissingAS[t.hessIndexRowsInternal[k]] = 0;
  for (int j = 0; j < n; j++) as.numNoHessDiag += as.hessDiagMissingAS[j];
}

// 7. LP model objects of the chosen back end; false after the failure has been recorded.
bool createLpModels(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  if (ctx->tr.isUnconstrained) return true;
  const int solver = ctx->opt.act_lpsolver;
  if (solver == 1) {
    // The multiplier LP's model (clpModel2) is built when that LP is first solved: most solves
    // never solve it.
    as.clpModel = lpClpNewModel();
    if (as.clpModel) return true;
    if (ctx->opt.debug == 1 && ctx->opt.outlev > 0 && ctx->ps.slqpDebugFiles &&
        ctx->ps.slqpDebugFiles->summary)
      fprintf(ctx->ps.slqpDebugFiles->summary, "\nCould not create CLP model.\n");
    lpReleaseModels(ctx);
    initFails(ctx, VPR_RC_LP_SOLVER_FAILURE);
    return false;
  }
  if (solver == 2) cplex_bind_check(ctx);  // never returns: no CPLEX entry point is bound
  if (solver == 3) {
    if (lpPlenorInit(ctx)) return true;
    initFails(ctx, VPR_RC_LP_SOLVER_FAILURE);
    return false;
  }
  return true;
}

// 8. Every array of the state, with the lengths of the data model.
void allocateArrays(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const long long n = t.nInternal, m = t.mInternal, rows = as.slqpNumRows;
  const long long cols = as.lpNumCols, lpRows = as.lpNumRows, nnzA = as.slqpNnzJ;
  const long long rn = std::max(rows, n);
  auto D = [&](double **s, long long c) { vpr_malloc_double(ctx, s, len(c)); };
  auto I = [&](int32_t **s, long long c) { vpr_malloc_int(ctx, s, len(c)); };
  auto L = [&](long long **s, long long c) { vpr_malloc_hslint(ctx, s, len(c)); };
  I(&as.conRowMap, m);
  I(&as.rowConMap, rows);
  I(&as.slqpJacRow, nnzA);
  I(&as.slqpJacCol, nnzA);
  D(&as.slqpJac, nnzA);
  I(&as.jacColCount, n);
  L(&as.jacColPtr, n + 1);
  I(&as.rowWork, rows);
  I(&as.slqpIntWork, rn);
  I(&as.gradIndexWork, n);
  for (int32_t **s : {&as.wsVarStatus, &as.wsVarStatusSaved, &as.wsVarWork}) I(s, n);
  for (int32_t **s : {&as.wsConStatus, &as.wsConStatusSaved, &as.wsWork, &as.violSet})
    I(s, rows);
  I(&as.activityStatus, rows + n);
  I(&as.wsJacRow, as.wsMaxNnz);
  I(&as.wsJacCol, as.wsMaxNnz);
  D(&as.wsJac, as.wsMaxNnz);
  for (double **s : {&as.slqpX, &as.xTrial, &as.xLast, &as.slqpStep, &as.slqpGrad,
                     &as.eqpWork1, &as.eqpWork2, &as.slqpWorkN1, &as.slqpWorkN2, &as.slqpWorkN3})
    D(s, n);
  // The saved LP solutions of the steering and parametric solves: a linear program's come with
  // its first save.
  if (!t.isLP)
    for (double **s : {&as.lpParamWork, &as.lpParamWork2}) D(s, n);
  for (double **s : {&as.slqpC, &as.cTrial, &as.cLP, &as.crossoverWork}) D(s, rows);
  for (double **s : {&as.slqpWorkR2, &as.slqpWorkR3}) D(s, rn);
  D(&as.cLin, std::max(lpRows, n));
  for (double **s : {&as.slqpLambda, &as.lambdaEqp}) D(s, rows + n);
  for (double **s : {&as.lambdaPre, &as.lambdaWork, &as.lambdaAlt, &as.lambdaAltPre}) D(s, m + n);
  D(&as.lpRowDuals, lpRows + 1);
  D(&as.dLP, rows + cols + 1);
  D(&as.lpReducedCosts, lpRows + cols + 1);
  // The arrays of the normal, Cauchy, EQP and second-order steps, of the working-set
  // systems and of the quasi-Newton update come with the first such step
  // (slqpAllocStepArrays).
  if (ctx->ps.quasiNewtonInUse) {
    D(&as.gradSavedQN, n);
    D(&as.jacSavedQN, t.nnzJInternal);
  }
  // LP arrays.
  const long long M = rows + n + t.numEqCons, E = rows + nnzA + t.numEqCons;
  I(&as.lpBasisStatus, cols + lpRows);
  if (!t.isLP)
    for (int32_t **s : {&as.lpBasisStatusSaved, &as.lpBasisStatusWork}) I(s, cols + lpRows);
  // A linear program's LP has the step columns alone (no elastic slacks, no box): its arrays
  // take that size, and the multiplier LP (rows + 3n columns), which most solves of an LP never
  // build, grows them when it is built (lpReserveArrays). Other problems' LPs switch between
  // layouts, so their arrays take the largest at once.
  const long long lpColLen = t.isLP ? M : std::max(M, rows + 3 * n + 3);
  const long long lpNnzLen = t.isLP ? E : std::max(E, nnzA + 3 * n);
  for (double **s : {&as.lpObj, &as.lpColLower, &as.lpColUpper}) D(s, lpColLen);
  I(&as.lpIndexWork3, lpColLen);
  L(&as.lpColStart, lpColLen + 1);
  L(&as.lpColEnd, lpColLen);
  I(&as.lpRowIndex, lpNnzLen);
  I(&as.lpIndexWork2, lpNnzLen);
  D(&as.lpValues, lpNnzLen);
  as.lpColCap = lpColLen;
  as.lpNnzCap = lpNnzLen;
  D(&as.lpRhs, rn);
  D(&as.lpRowUpper, rn);
  // Working-set linear systems.
  const int k = ctx->linsolverInUse;
  const bool sqp = isSqp(ctx);
  if (k != LINSOLVER_QR && sqp) D(&as.kktValAS, as.kktMaxNnzAS);
  if (k == LINSOLVER_INTERNAL || k == LINSOLVER_HYBRID || k == LINSOLVER_MA27 ||
      k == LINSOLVER_MA57) {
    // The factorization work arrays come with the first factorization of their system
    // (slqpAllocFactorWork), the augmented system's triplets with the first step that forms
    // it (slqpAllocStepArrays).
    if (sqp) {
      I(&as.kktRowAS, as.kktMaxNnzAS);
      I(&as.kktColAS, as.kktMaxNnzAS);
    }
  } else if (k == LINSOLVER_QR) {
    qrFactorSetAllocate(ctx, &as.qr, (int)n, (int)std::max(rows, n));
    // No sparse KKT system with qr, but the SQP QP still takes its Hessian block from the KKT
    // form (triplets numbered from 0).
    if (sqp) {
      const long long hessLen = t.nnzHInternal + as.numNoHessDiag;
      D(&as.kktValAS, hessLen);
      I(&as.kktRowAS, hessLen);
      I(&as.kktColAS, hessLen);
    }
  } else if (k == LINSOLVER_MKLPARDISO) {
    D(&as.pardisoXAS, n + rn);
    L(&as.augPardisoIaAS, n + rn + 1);
    L(&as.augPardisoJaAS, as.augMaxNnzAS);
    if (sqp) {
      I(&as.kktRowAS, as.kktMaxNnzAS);
      L(&as.kktPardisoIaAS, n + rn + 1);
      L(&as.kktPardisoJaAS, as.kktMaxNnzAS);
    }
  }
  if (ctx->isMip && sqp) {
    D(&as.misqpBestX, ctx->prob.n);
    D(&as.misqpBestC, ctx->prob.m);
  }
  // A linear program's steps are LP steps: its step arrays wait for a step that needs them.
  if (!t.isLP) slqpAllocStepArrays(ctx);
  as.arraysReady = 1;
  as.sizedN = (int32_t)n;
  as.sizedRows = (int32_t)rows;
}

// 9. Constants and flags of every solve (warm starts of kind 2 included).
void setConstants(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal;
  as.penaltyMax = 1e20;
  as.violTol = 1e-8;
  as.lpParamFactor = 0.1;
  as.cauchyBacktrack = 0.1;
  as.maxPenaltyLowers = 3;
  as.eqpAddFactor = 0.9;
  as.lpParamConst1 = 1e-6;
  as.maxMultiLP = 10;
  as.lpParamMaxTries = 5;
  as.deltaLPRatio = 0.8;
  as.tauPLP = as.lpStepScale = as.alphaFull = as.alphaEQP = 1.0;
  as.cauchyFlag = as.lpNoInfeasReduction = as.penaltyRaiseRequest = as.penaltyLowerCount = 0;
  as.numPenaltyLowers = as.lsModelFlag = as.lpSkip = as.numViolChanged = 0;
  as.eqpProjectFlag2 = as.lpUnboundedLP = as.qpStepOn = as.multiLPEnabled = 0;
  as.multiLPRequest = as.eqpLSFlag = as.multiLPCount = as.lpParamAgain = 0;
  as.augRegCount = as.augRegPending = as.augNeedsAnalysis = 0;
  as.lpSidesCut = 0;
  as.kktRegCount = as.kktRegPending = as.augFactorsValid = as.kktFactorsValid = 0;
  as.augPatOrderAS = as.kktPatOrderAS = -1;
  as.conReg = 0.0;
  as.restartFlag = as.restartCount = as.rescaleHessFlag = as.relaxRoundFlag = 0;
  as.saddleEscapes = as.saddleTrial = 0;
  as.qnUpdatedIter = -1;
  as.misqpRescaleCount = as.misqpRelaxCount = as.misqpWidenCount = 0;
  as.normStepInt = as.eqpHessShift = as.eqpShift2 = as.normStepSOC = as.normLambda = 0.0;
  as.lpStepFlag = as.socRule = as.fullEQPRule = as.termGradRetryPending = 1;
  as.termLPRetryPending = as.lpSolveMode = as.stepAccepted = as.eqpProjectFlag = 1;
  as.lsAlphaMode = 1;
  as.lpParamState = -1;
  const bool warm2 = ctx->warmStart == 2;
  if (!warm2) {
    as.lpModelLoaded = 0;
    as.lpReloadNeeded = 1;
  } else {
    as.lpReloadNeeded = as.lpModelLoaded ? as.lpReloadNeeded : 1;
  }
  const int par = ctx->opt.act_parametric;
  as.lpParametricOn =
      par == 2 || (par == 1 && t.isBoundConstrained && !t.isUnconstrained) ? 1 : 0;
  as.misqpMode = ctx->isMip && isSqp(ctx) ? 1 : 0;
  // A linear program takes its LP step whole, except in mixed-integer SQP mode: there the LP
  // knows nothing of integrality, and only the QP step (a mixed-integer subproblem) keeps the
  // integer variables integral.
  as.sqpQPEnabled = isSqp(ctx) && (!t.isLP || as.misqpMode) && !ctx->isQpSub ? 1 : 0;
  as.slqpNnzA = as.slqpNnzJ;
  const double sn = std::sqrt((double)std::max(n, 1));
  as.slqpTrustRadius = t.isLP ? 1e100 : sn * ctx->opt.delta;
  as.intTrustRadius = as.intTrustRadiusPrinted = std::floor(as.slqpTrustRadius);
  as.normX = t.xInternal ? cdnrm2(ctx, n, t.xInternal, 1) : 0.0;
  if (!ctx->ps.crossoverMode) {
    ctx->ps.normStep = 0.0;
    ctx->ps.absFeasError = ctx->ps.absOptError = DBL_MAX;
  }
  as.normStep = ctx->ps.normStep;
  as.dualFeasAS = as.compErrAS = DBL_MAX;
}

// The PARDISO handles of the working-set systems hold factor memory from their first
// factorization on; they are released (phase -1) before they are initialised again.
void releasePardisoHandle(VPR_context *ctx, void **pt, long long *iparm, long long *live) {
  if (!*live) return;
  ActiveSetData &as = ctx->ps.as;
  long long phase = -1, n = 0, perm = 0, error = 0, ia[1] = {1};
  double dummy = 0.0;
  factorRoutines().pardiso64(pt, &as.pardisoMaxfctAS, &as.pardisoMnumAS, &as.pardisoMtypeAS,
                             &phase, &n, &dummy, ia, ia, &perm, &as.pardisoNrhsAS, iparm,
                             &as.pardisoMsglvlAS, &dummy, &dummy, &error);
  *live = 0;
}

void releasePardisoHandles(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  releasePardisoHandle(ctx, as.augPardisoPtAS, as.augIparmAS, &as.augPardisoInitAS);
  releasePardisoHandle(ctx, as.kktPardisoPtAS, as.kktIparmAS, &as.kktPardisoInitAS);
}

void pardisoControls(VPR_context *ctx, void **pt, long long *iparm, bool kkt) {
  ActiveSetData &as = ctx->ps.as;
  std::fill(pt, pt + 64, nullptr);
  factorRoutines().pardisoInit(pt, &as.pardisoMtypeAS, iparm);
  iparm[1] = 2;
  iparm[2] = 0;
  iparm[9] = 12;
  iparm[10] = 2;
  iparm[12] = 1;
  iparm[20] = 3;
  if (ctx->opt.par_lsnumthreads > 8) iparm[23] = 1;
  iparm[24] = 1;
  if (!kkt) iparm[26] = 0;
  iparm[59] = kkt ? ctx->opt.linsolver_ooc : 0;
}

// 12-14. The start point in row form; false when a value is undefined there.
bool startPoint(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  TransformData &t = ctx->tr;
  const int n = t.nInternal, m = t.mInternal;
  std::copy(t.xInternal, t.xInternal + n, as.slqpX);
  std::copy(t.xInternal, t.xInternal + n, as.xLast);
  if (t.cInternalKept) std::copy(t.cInternal, t.cInternal + m, t.cInternalKept);
  if (t.lambdaInternalKept)
    std::copy(t.lambdaInternal, t.lambdaInternal + m + n, t.lambdaInternalKept);
  as.objValue = as.slqpObj = t.objInternal;
  if (!std::isfinite(t.objInternal)) {
    ctx->ps.evalOk = 0;
    vpr_printf(ctx, "ERROR: Objective function undefined at the initial point.\n");
    vpr_printf(ctx, "       Please choose an initial point where the objective is defined.\n");
  }
  slqpPermuteC(ctx, m, as.slqpNumRows, t.numEqCons, t.cBndTypeInternal, as.conRowMap,
               as.rowConMap);
  const int bad = slqpFormC(ctx, as.slqpNumRows, m, t.numEqCons, t.cInternal, t.cLoInternal,
                            t.cUpInternal, t.cBndTypeInternal, as.slqpC, as.slqpX);
  if (bad >= 0) {
    ctx->ps.evalOk = 0;
    const char *name = nullptr;
    if (ctx->prob.cNames && bad < ctx->prob.m) name = ctx->prob.cNames[bad];
    if (name)
      vpr_printf(ctx, "\nERROR: Constraint %s is undefined at the initial point.\n", name);
    else
      vpr_printf(ctx, "\nERROR: Constraint c[%d] is undefined at the initial point.\n", bad);
    vpr_printf(ctx, "       Please choose an initial point where all functions are defined.\n");
  }
  return ctx->ps.evalOk != 0;
}

// 20. Ordinary start: the first stop test may already finish the solve.
void ordinaryStart(VPR_context *ctx) {
  TransformData &t = ctx->tr;
  checkLambdaSign(ctx, t.mInternal, t.cBndTypeInternal, t.cLoInternal, t.cUpInternal,
                  t.cInternal, t.nInternal, t.xBndTypeInternal, t.xLoInternal, t.xUpInternal,
                  t.xInternal, t.lambdaInternal);
  slqpLaterStep(ctx, STEP_slqpTestStop);
  if (!ctx->ps.barrierTerminate || ctx->ps.solveState == SOLVE_STATE_FINISHED) return;
  if (!t.isLP) {
    vpr_printf(ctx, "\nWARNING: The initial point is a stationary point and only the first order\n");
    vpr_printf(ctx, "         optimality conditions have been verified.\n");
  }
  ctx->ps.as.lambdaChoice = 1;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  slqpCloseDebugFiles(ctx);
}

// 21. Crossover start from the barrier solution.
void crossoverStart(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const ProblemData &p = ctx->prob;
  storeBestSolution(ctx, p.x, p.lambda, p.c, p.objGrad, p.jac, ctx->ps.absFeasError,
                    ctx->ps.absOptError, p.obj);
  slqpLaterStep(ctx, STEP_crossoverActiveSet);
  slqpLaterStep(ctx, STEP_crossoverDeltaLP);  // stores its proposal in deltaLP
  const int n = ctx->tr.nInternal;
  if (ctx->isMipNodeSub && ctx->ps.crossoverBarrierStatus <= -200) {
    as.deltaLP = std::max(as.deltaLP, 1e-5);
    as.lpSkip = 0;
  } else if (as.wsSize > n) {
    as.lpSkip = 0;
    if (ctx->opt.bar_maxcrossit < 2) {
      ctx->ps.solveState = SOLVE_STATE_FINISHED;
      ctx->ps.as.crossoverFailed = 1;
      if (ctx->opt.outlev > 1) vpr_printf(ctx, "Crossover mode unable to improve solution\n");
      slqpCloseDebugFiles(ctx);  // the loop is not entered
    }
  } else {
    as.lpSkip = 1;
  }
  as.slqpTrustRadius = std::sqrt((double)std::max(n, 1)) * as.deltaLP / as.deltaLPRatio;
}

}  // namespace

// The work arrays of the MA27/MA57 factorization of one working-set system, with the lengths
// the sizing gave (or the grown lengths a warm start kept). A linear program, whose steps are its
// LP steps, never factorizes, so these arrays (zero-filled, with MA57 about 2 MB even for a tiny
// problem) are allocated on the first factorization instead of with the other arrays of the solve.
void slqpAllocFactorWork(VPR_context *ctx, bool kkt) {
  ActiveSetData &as = ctx->ps.as;
  const int k = ctx->linsolverInUse;
  if (k != LINSOLVER_INTERNAL && k != LINSOLVER_HYBRID && k != LINSOLVER_MA27 &&
      k != LINSOLVER_MA57)
    return;
  auto D = [&](double **s, long long c) {
    if (!*s) vpr_malloc_work_double(ctx, s, len(c));
  };
  auto L = [&](long long **s, long long c) {
    if (!*s) vpr_malloc_work_hslint(ctx, s, len(c));
  };
  if (kkt) {
    L(&as.kktKeepAS, as.kktKeepLenAS);
    L(&as.kktIwAS, as.kktLiwAS);
    L(&as.kktIworkAS, as.kktIworkLenAS);
    D(&as.kktFactAS, as.kktLaAS);
  } else {
    L(&as.augKeepAS, as.augKeepLenAS);
    L(&as.augIwAS, as.augLiwAS);
    L(&as.augIworkAS, as.augIworkLenAS);
    D(&as.augFactAS, as.augLaAS);
  }
  // The solve work of either system (MA27/MA57 solves use it for both).
  if (!as.augWorkAS) vpr_malloc_double(ctx, &as.augWorkAS, len(as.augWorkLenAS));
}

// The arrays that only the normal, Cauchy, EQP, second-order and line-search steps, the
// multipliers from the working set and the augmented system of the working set use. A linear
// program whose steps are all LP steps never takes one, and these arrays (on a transportation
// LP about half the bytes of the state, zero-filled) would only be cleared and returned: a
// linear program gets them from the first step that needs them, any other problem from
// allocateArrays. Lengths are those of the data model; the free of the state releases them. A
// slot that is already filled (an earlier step, a warm start that kept the arrays) is left
// alone; the last slot filled marks the whole group as done.
void slqpAllocStepArrays(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  if (as.slqpWork2nm) return;
  const TransformData &t = ctx->tr;
  const long long n = t.nInternal, rows = as.slqpNumRows;
  const long long cols = as.lpNumCols, lpRows = as.lpNumRows;
  const long long rn = std::max(rows, n);
  auto D = [&](double **s, long long c) {
    if (!*s) vpr_malloc_double(ctx, s, len(c));
  };
  auto I = [&](int32_t **s, long long c) {
    if (!*s) vpr_malloc_int(ctx, s, len(c));
  };
  I(&as.newViolSet, rows);
  D(&as.eqpTruncWork, n);
  for (double **s : {&as.dN, &as.dC, &as.dEQP, &as.dSOC, &as.eqpSegment, &as.l1Grad, &as.gEQP,
                     &as.wsRowNorms, &as.eqpProjWork, &as.eqpSaved1, &as.eqpSaved2,
                     &as.eqpSaved3, &as.eqpWork4, &as.eqpWork5, &as.eqpWork6})
    D(s, n);
  for (double **s : {&as.solveAccum, &as.solveBest}) D(s, 2 * n);
  for (double **s : {&as.cN, &as.cC, &as.lsModelWork1, &as.lsModelWork2}) D(s, rows);
  for (double **s : {&as.eqpWork3, &as.slqpWorkR1}) D(s, rn);
  D(&as.stepBoundWork, rows + n);
  D(&as.solveWork, std::max(lpRows + cols + 1, 2 * n));
  D(&as.kktRhsAS, 2 * n);
  const int k = ctx->linsolverInUse;
  if (k != LINSOLVER_QR) D(&as.augValAS, as.augMaxNnzAS);
  if (k == LINSOLVER_INTERNAL || k == LINSOLVER_HYBRID || k == LINSOLVER_MA27 ||
      k == LINSOLVER_MA57) {
    I(&as.augRowAS, as.augMaxNnzAS);
    I(&as.augColAS, as.augMaxNnzAS);
  }
  D(&as.slqpWork2nm, as.work2nmLen);  // last: marks the group as allocated
}

void slqpComputeSizes(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal, m = t.mInternal;
  const int nc = t.numCompConsInternal;
  // Constraints that get rows: kinds 1 to 4 (a free constraint has none).
  int eq = 0, ineq = 0, ineqNonlin = 0, eqNonlin = 0, range = 0;
  for (int i = 0; i < m; i++) {
    const int k = t.cBndTypeInternal[i];
    const bool lin = t.cTypeInternal && t.cTypeInternal[i] == 1;
    if (k == BND_FIXED) {
      eq++;
      if (!lin) eqNonlin++;
    } else if (k >= BND_LOWER && k <= BND_BOTH) {
      ineq++;
      if (!lin) ineqNonlin++;
      if (k == BND_BOTH) range++;
    }
  }
  as.lpPenaltyMode = t.isLP ? 0 : (ctx->opt.act_lppenalty == 2 && !ctx->ps.crossoverMode ? 2 : 1);
  if (as.lpPenaltyMode == 1) {
    as.lpNumElasticEq = eq;
    as.lpNumElasticIneq = ineq + range + nc;
  } else if (as.lpPenaltyMode == 2) {
    as.lpNumElasticEq = eqNonlin;
    as.lpNumElasticIneq = ineqNonlin + range + nc;
  } else {
    as.lpNumElasticEq = as.lpNumElasticIneq = 0;
  }
  as.plaActive = as.plaNumIntervals = 0;
  as.slqpNumRows = as.lpNumRows = eq + ineq + range + nc;
  as.slqpNumIneqRows = ineq + range + nc;
  as.lpNumCols = as.lpNumColsBase =
      as.lpPenaltyMode == 0 ? n : n + 2 * as.lpNumElasticEq + as.lpNumElasticIneq;
  as.nnzJRanged = 0;
  long long nnzNoRow = 0;  // entries of constraints without a row take no place in A
  for (long long k = 0; k < t.nnzJInternal; k++) {
    const int kind = t.cBndTypeInternal[t.jacIndexConsInternal[k]];
    if (kind == BND_BOTH) as.nnzJRanged++;
    if (kind < BND_LOWER || kind > BND_FIXED) nnzNoRow++;
  }
  countMissingHessDiag(ctx);
  as.slqpNnzJ = t.nnzJInternal - nnzNoRow + as.nnzJRanged + 2LL * nc;
  as.slqpNnzA = as.slqpNnzJ;
  as.lpNnz = as.lpPenaltyMode == 0 ? as.slqpNnzJ
                                   : as.slqpNnzJ + 2LL * as.lpNumElasticEq + as.lpNumElasticIneq;
  as.wsMaxNnz = as.slqpNnzJ + n;
  as.augMaxNnzAS = as.slqpNnzJ + 3LL * n;
  as.kktMaxNnzAS = as.slqpNnzJ + t.nnzHInternal + as.numNoHessDiag + 2LL * n;
  const long long S = 2LL * n + as.slqpNumRows;
  as.work2nmLen = (int32_t)S;
  as.augWorkLenAS = S;
  if (as.linsolverAS == LINSOLVER_MA57) {
    as.augKeepLenAS = 2 * (3 * S + as.augMaxNnzAS) + 42;
    as.kktKeepLenAS = 2 * (3 * S + as.kktMaxNnzAS) + 42;
    as.augIworkLenAS = as.kktIworkLenAS = 5 * S;
  } else {
    as.augKeepLenAS = as.kktKeepLenAS = 3 * S;
    as.augIworkLenAS = as.kktIworkLenAS = 2 * S;
  }
  // Factorization work space from the system's size. MA27's analysis states what the
  // factorization needs and the arrays grow to it (and again on a shortage in the
  // factorization, which then restarts from the values), so the factors do not depend on the
  // start length. MA57's storage retries on the augmented system also lower its pivot
  // threshold, so its arrays keep a start of 100000 entries, which small systems never exceed.
  const long long F = 3 * S + 1 + 2 * as.augMaxNnzAS, F2 = 3 * S + 1 + 2 * as.kktMaxNnzAS;
  const long long minLen = as.linsolverAS == LINSOLVER_MA57 ? 100000LL : 0LL;
  as.augLaAS = std::max(minLen, F);
  as.augLiwAS = std::max(minLen, F + F / 2);
  as.kktLaAS = std::max(minLen, F2);
  as.kktLiwAS = std::max(minLen, F2 + F2 / 2);
  as.qrDimAS = std::max(n, as.slqpNumRows);
  as.qrWorkLenAS = (33 * as.qrDimAS + 32) * 2;
}

void slqpLinsolverControls(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const bool sqp = isSqp(ctx);
  const int k = as.linsolverAS;
  if (k == LINSOLVER_INTERNAL || k == LINSOLVER_MA27) {
    factorRoutines().ma27id(as.augIcntlAS, as.augCntlAS);
    as.augIcntlAS[0] = as.augIcntlAS[1] = 0;
    as.augCntlAS[0] = std::max(ctx->opt.linsolver_pivottol, kEps);
    if (sqp) {
      factorRoutines().ma27id(as.kktIcntlAS, as.kktCntlAS);
      as.kktIcntlAS[0] = as.kktIcntlAS[1] = 0;
      as.kktCntlAS[0] = as.augCntlAS[0];
    }
  } else if (k == LINSOLVER_MA57) {
    auto ma57 = [&](double *cntl, long long *icntl) {
      factorRoutines().ma57id(cntl, icntl);
      icntl[0] = icntl[1] = -1;
      icntl[5] = 2;
      icntl[7] = 1;
      icntl[14] = 0;
      icntl[15] = 0;
      cntl[0] = ctx->opt.linsolver_pivottol;
    };
    ma57(as.augCntlAS, as.augIcntlAS);
    as.augMa57State = 0;
    if (sqp) {
      ma57(as.kktCntlAS, as.kktIcntlAS);
      as.kktMa57State = 0;
    }
  } else if (k == LINSOLVER_MKLPARDISO) {
    // A warm start of kind 2 re-initialises the handles: release any factor they hold first.
    releasePardisoHandles(ctx);
    as.pardisoMtypeAS = -2;
    as.pardisoNrhsAS = 1;
    as.pardisoMaxfctAS = 1;
    as.pardisoMnumAS = 1;
    as.pardisoMsglvlAS = 0;
    as.pardisoErrorAS = 0;
    pardisoControls(ctx, as.augPardisoPtAS, as.augIparmAS, false);
    as.augPardisoInitAS = 1;
    if (sqp) {
      pardisoControls(ctx, as.kktPardisoPtAS, as.kktIparmAS, true);
      as.kktPardisoInitAS = 1;
    }
  }
  // The projected conjugate gradients read the pivot threshold of the augmented system here.
  std::copy(as.augCntlAS, as.augCntlAS + 5, as.slqpAugCntl);
}

void slqpReleasePardisoFactors(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  if (as.linsolverAS != LINSOLVER_MKLPARDISO) return;
  // Released handles start again from the controls of the first initialisation: every
  // factorization analyses its matrix afresh, so nothing of the released factor is missed.
  const bool aug = as.augPardisoInitAS != 0, kkt = as.kktPardisoInitAS != 0;
  releasePardisoHandles(ctx);
  if (aug) {
    pardisoControls(ctx, as.augPardisoPtAS, as.augIparmAS, false);
    as.augPardisoInitAS = 1;
  }
  if (kkt) {
    pardisoControls(ctx, as.kktPardisoPtAS, as.kktIparmAS, true);
    as.kktPardisoInitAS = 1;
  }
}

int slqpLivePardisoHandles(const VPR_context *ctx) {
  return (ctx->ps.as.augPardisoInitAS ? 1 : 0) + (ctx->ps.as.kktPardisoInitAS ? 1 : 0);
}

int slqpInitialize(VPR_context *ctx, int) {
  SolveTail &ps = ctx->ps;
  ActiveSetData &as = ps.as;
  TransformData &t = ctx->tr;
  ps.solveState = SOLVE_STATE_RUNNING;
  ps.algorithmStarted = 1;
  if (!openSlqpDebugFiles(ctx)) {
    ps.solveState = SOLVE_STATE_FINISHED;
    return 0;
  }
  chooseLinsolver(ctx);
  const bool keep = ctx->warmStart == 2 && as.arraysReady && as.sizedN == t.nInternal;
  if (!keep) {
    slqpComputeSizes(ctx);
    lpReleaseModels(ctx);  // models of an earlier solve on this context that was not released
    if (!createLpModels(ctx)) return 0;
    allocateArrays(ctx);
  }
  setConstants(ctx);
  slqpLinsolverControls(ctx);
  const int n = t.nInternal;
  const double sn = std::sqrt((double)std::max(n, 1));
  if (!t.isUnconstrained) {
    slqpLaterStep(ctx, STEP_LPparms);
    as.deltaLP = as.deltaLPRatio * as.slqpTrustRadius / sn;
  }
  if (ctx->opt.debug == 1 && ctx->timers) stopTimer(ctx->timers, TIMER_SETUP);
  ps.evalOk = 1;
  if (!startPoint(ctx)) return initFails(ctx, VPR_RC_EVALUATION_FAILURE);
  slqpGetAptrs(ctx, n, t.mInternal, as.slqpNumRows, t.numEqCons, t.nnzJInternal,
               t.jacIndexVarsInternal, t.jacIndexConsInternal, t.cBndTypeInternal, as.jacColCount,
               as.jacColPtr);
  ps.returnCode = slqpFormGA(ctx, n, t.mInternal, as.slqpNumRows, t.nnzJInternal, t.jacInternal,
                             t.jacIndexVarsInternal, t.jacIndexConsInternal, as.slqpJac,
                             as.slqpJacRow, as.slqpJacCol, as.slqpGrad, t.cBndTypeInternal,
                             as.jacColPtr, as.slqpIntWork, as.conRowMap, &as.normGradInf,
                             ctx->opt.outlev, t.objGradInternal, as.slqpX);
  if (ps.returnCode < 0) return initFails(ctx, ps.returnCode);
  as.normGradInf0 = as.normGradInf;
  if (ps.quasiNewtonInUse && ctx->qn.objGradPrev && ctx->qn.jacPrevInternal) {
    std::copy(t.objGradInternal, t.objGradInternal + n, ctx->qn.objGradPrev);
    std::copy(t.jacInternal, t.jacInternal + t.nnzJInternal, ctx->qn.jacPrevInternal);
  }
  if (!t.isUnconstrained) slqpLaterStep(ctx, STEP_LPsetJacStructure);
  as.feasErr1 = slqpGetFeasErr1(ctx, as.slqpC);
  const ProblemData &p = ctx->prob;
  ps.absFeasError = getFeaserr(ctx, p.n, p.m, p.x, p.xLoBnds, p.xUpBnds, p.c, p.cLoBnds, p.cUpBnds, nullptr,
                               nullptr);
  if (!ps.crossoverMode) ps.feasScale = std::max(1.0, ps.absFeasError);
  if (as.misqpMode) {
    const bool feasible = ps.absFeasError <= ctx->opt.feastol;
    as.misqpBestObj = feasible ? p.obj : (p.objGoal == 1 ? -DBL_MAX : DBL_MAX);
    ctx->prob.mipHasIncumbent = feasible ? 1 : 0;
    as.misqpIncumbentObj = as.misqpBestObj;
    std::copy(p.x, p.x + p.n, as.misqpBestX);
    std::copy(p.c, p.c + p.m, as.misqpBestC);
  }
  as.normLambda = 0.0;
  if (ctx->opt.outlev > 1) {
    if (!ps.crossoverMode && !as.misqpMode)
      printIterHead(ctx, ctx->opt.outlev, ctx->counters[SC_numMajorIters], t.objInternal,
                    ps.absFeasError);
    if (ctx->opt.debug == 1 && ps.slqpDebugFiles) {
      slqpDebugValuesHead(ctx);
      printDebugHeadAS(ctx, ps.slqpDebugFiles, ctx->counters[SC_numMajorIters], t.objInternal,
                       as.feasErr1, ctx->penaltyParam);
    }
  }
  if (!ps.crossoverMode)
    ordinaryStart(ctx);
  else
    crossoverStart(ctx);
  return 1;
}

void activeSetFreeWork(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  releaseSlqpDebugFiles(ctx);
  releasePardisoHandles(ctx);
  lpReleaseModels(ctx);
#define AS_FREE_D(f) vpr_free_double(&as.f);
#define AS_FREE_I(f) vpr_free_int(&as.f);
#define AS_FREE_L(f) vpr_free_hslint(&as.f);
#define AS_FREE_C(f) vpr_free_char(&as.f);
  AS_DOUBLE_ARRAYS(AS_FREE_D)
  AS_INT_ARRAYS(AS_FREE_I)
  AS_LONG_ARRAYS(AS_FREE_L)
  AS_CHAR_ARRAYS(AS_FREE_C)
#define AS_FREE_WORK_L(f) vpr_free_work_hslint(&as.f);
#define AS_FREE_WORK_D(f) vpr_free_work_double(&as.f);
  AS_FACTOR_LONG_ARRAYS(AS_FREE_WORK_L)
  AS_FACTOR_DOUBLE_ARRAYS(AS_FREE_WORK_D)
#undef AS_FREE_WORK_L
#undef AS_FREE_WORK_D
#undef AS_FREE_D
#undef AS_FREE_I
#undef AS_FREE_L
#undef AS_FREE_C
  qrFactorSetFree(&as.qr);
  as.arraysReady = 0;
}
