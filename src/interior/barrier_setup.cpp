// Set-up of one run of the interior-point method: layout, state, start point, the checks that
// the functions are defined there, the first barrier values and the iteration-0 line.
#include <algorithm>
#include <cmath>

#include "context/runtime.h"
#include "interior/barrier.h"
#include "report/debug_files.h"
#include "report/report.h"
#include "interior/barrier_steps.h"
#include "interior/cone/cone_identify.h"
#include "interior/mpec.h"
#include "linalg/sparse.h"
#include "transform/error_measures.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52

bool isFinite(double v) { return std::isfinite(v); }

double norm2(const double *v, int n) {
  double s = 0.0;
  for (int i = 0; i < n; i++) s += v[i] * v[i];
  return std::sqrt(s);
}

// Application row of internal constraint i: a duplicate row of a split range goes back to the
// row it was split from, then the presolve shift is undone; -1 when no application row matches.
int applicationRow(const VPR_context *ctx, int i) {
  const TransformData &t = ctx->tr;
  if (t.splitPartner && i >= t.splitRowStart && t.splitPartner[i] >= 0) i = t.splitPartner[i];
  if (!t.conShift || !t.conRemoved) return i < ctx->prob.m ? i : -1;
  for (int a = 0; a < ctx->prob.m; a++)
    if (t.conRemoved[a] == 0 && a - t.conShift[a] == i) return a;
  return -1;
}

// Ends the set-up: solve finished with returnCode; the debug files are closed on a first run.
int setupFails(VPR_context *ctx, int code, bool firstRun) {
  ctx->ps.barrierRestart = 0;  // a failed re-run is not run again
  ctx->ps.returnCode = code;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  if (firstRun) closeBarrierDebugFiles(ctx);
  return -1;
}

// 3. Factorisation kinds are chosen with the layout; here the switching rule.
void switchingRule(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  const int rule = ctx->barSwitchruleInUse;
  b.switchEnabled = rule == 2 || rule == 3;
  if (!b.switchEnabled) {
    b.elasticPenaltyMax = 1e6;
    b.elasticPenaltyMaxNode = 1000;
    b.restoreTriggerLimit = 1000000;
  } else {
    b.elasticPenaltyMax = 1;
    b.elasticPenaltyMaxNode = 1;
    if (ctx->convexInUse == 1 && ctx->algorithmInUse == 1)
      b.restoreTriggerLimit = 3;
    else
      b.restoreTriggerLimit = rule == 2 ? 2 : 1;
  }
}

// 10-11. Further sizes and the vectors beyond the layout.
void allocateWork(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  if (ctx->barMuruleInUse == 1)
    b.historyLen = 1;
  else
    b.historyLen = ctx->maxitInUse < 99990 ? ctx->maxitInUse + 10 : 100000;
  b.proxOn = ctx->opt.bar_switchobj != 0 && ctx->tr.objTypeInternal != -1;
  if (ctx->ps.quasiNewtonInUse) vpr_malloc_double(ctx, &b.qnStep, (uint64_t)std::max(b.numX, 1));
  // The low-rank correction of the KKT solves with limited-memory BFGS (direct algorithm only):
  // a 2 lmsize square block and two N x 2 lmsize blocks, N the dimension of the KKT system.
  const bool lmKKT = ctx->opt.hessopt == 6 && ctx->algorithmInUse == 1;
  b.lmKKTLd = lmKKT ? 2 * std::max(1, std::min(ctx->opt.lmsize, LBFGS_MAX_PAIRS)) : 1;
  b.lmKKTRows = b.numPrimal + b.barNumRows;
  const uint64_t ld = (uint64_t)b.lmKKTLd;
  const uint64_t tall = lmKKT ? (uint64_t)std::max(b.lmKKTRows, 1) * ld : 1;
  vpr_malloc_double(ctx, &b.lmKKTG, ld * ld);
  vpr_malloc_double(ctx, &b.lmKKTV, tall);
  vpr_malloc_double(ctx, &b.lmKKTZ, tall);
  vpr_malloc_int(ctx, &b.lmKKTPivots, ld);
  b.lmKKTPairs = 0;
  // xRef and the proximal diagonal belong to the mode switches (kept across their re-runs).
  switchAllocate(ctx);
  TransformData &t = ctx->tr;
  if (!t.cInternalKept) vpr_malloc_double(ctx, &t.cInternalKept, (uint64_t)std::max(t.mInternal, 1));
  if (!t.lambdaInternalKept)
    vpr_malloc_double(ctx, &t.lambdaInternalKept, (uint64_t)t.mInternal + t.nInternal + 1);
}

// 12. Penalties of the elastic variables, the objective and the complementarity pairs.
void initialPenalties(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  const TransformData &t = ctx->tr;
  b.elasticPenalty = b.switchEnabled ? 1.0 : 10.0;
  b.objScalePen = 1.0;
  const double initpi = ctx->opt.bar_initpi_mpec;
  if (initpi > 0.0 && b.barrierMode == BAR_MODE_START) {
    b.mpecPenalty = initpi;
    return;
  }
  if (initpi <= 0.0 && b.barrierMode == BAR_MODE_START) b.mpecPenalty = 10.0;
  const bool pairs = t.numCompConsInternal > 0;
  if (pairs || b.penaltyBarrierMode) {
    double gmax = 0.0;
    for (int i = 0; i < t.nInternal; i++) gmax = std::max(gmax, std::fabs(t.objGradInternal[i]));
    b.elasticPenalty = std::min(1e10, std::max(b.elasticPenalty, 5.0 * gmax));
    if (b.switchEnabled && b.barrierMode == BAR_MODE_ENTER_RESTORATION) {
      b.elasticPenalty = b.elasticPenaltyMax;
      b.objScalePen = b.inFeasibilityMode ? kEps : 1e-8;
      if (b.inFeasibilityMode && ctx->opt.bar_switchobj != 0) b.elasticPenalty = 1000.0;
    }
    if (!pairs && b.elasticPenalty > b.elasticPenaltyMax) {
      b.objScalePen = std::max(kEps, b.elasticPenaltyMax / b.elasticPenalty);
      b.elasticPenalty = b.elasticPenaltyMax;
    }
    b.mpecPenalty = std::max(b.mpecPenalty, b.elasticPenalty);
  }
}

// 13. Trust region and merit penalty.
void trustRegionAndMerit(VPR_context *ctx, bool firstRun) {
  BarrierData &b = ctx->ps.bar;
  const int n = ctx->tr.nInternal;
  const bool entering = b.barrierMode == BAR_MODE_ENTER_RESTORATION;
  if (firstRun) {
    b.trRadius = ctx->tr.isLP ? 1e10 : std::sqrt((double)n) * ctx->opt.delta;
    b.trRadiusBefore = b.trRadius;
  } else if (entering && n > 0) {
    b.trRadius = std::sqrt((double)b.numX) / std::sqrt((double)n) * b.trRadius;
  }
  if (firstRun || entering) {
    const double init = ctx->opt.initpenalty;
    if (ctx->barPenaltyruleInUse == 2) {
      if (entering) {
        ctx->penaltyParam = std::max(1.0, ctx->penaltyParam);
        b.meritPenaltyLow = std::max(1e-6, b.meritPenaltyLow);
      } else {
        ctx->penaltyParam = init;
        b.meritPenaltyLow = 1e-6 * init;
      }
      b.nuTrialBound = -1;
      b.meritPenaltyHigh = 1;
    } else {
      ctx->penaltyParam = entering ? std::max(1.0, ctx->penaltyParam) : init;
      b.meritPenaltyLow = ctx->penaltyParam;
      b.nuTrialBound = -1;
      b.meritPenaltyHigh = ctx->penaltyParam;
    }
    b.meritNuFloor = ctx->penaltyParam;
  } else if (b.barrierMode == BAR_MODE_LEAVE_RESTORATION) {
    ctx->penaltyParam = b.sw.savedPenaltyParam;
    b.meritPenaltyLow = b.sw.savedMeritPenaltyLow;
  }
  b.savedPenaltyParam = ctx->penaltyParam;
}

// 14. Counters and flags of the run.
void initialState(VPR_context *ctx, bool firstRun) {
  BarrierData &b = ctx->ps.bar;
  const int feas = ctx->opt.bar_feasible;
  const bool direct = ctx->algorithmInUse == 1;
  b.subIterCount = b.subAcceptCount = b.muMonotoneFallback = b.muFallbackIters = 0;
  b.muLowerBound = 3e-16;
  b.slackFloor = 5e-16;
  b.stepRejected = b.cgRejectRun = b.trRadiusKept = b.cgStepRun = 0;
  b.qrTol = 1e-14;
  b.augNeedsAnalysis = ctx->linsolverInUse != LINSOLVER_QR;
  b.kktNeedsAnalysis = 1;
  b.stayFeasOn = b.isDirectStep = b.useCorrector = b.precFormed = 0;
  b.prevStepResult = STEP_ACCEPTED;
  b.stepKind = direct ? BAR_STEP_DIRECT : BAR_STEP_CG;
  b.hessPert = 0.0;
  b.augRegCount = 0;
  b.stayFeasRequested = feas == 1 || feas == 3;
  b.getFeasRequested = feas == 2 || feas == 3;
  b.piResetPending = b.leaveRestorationPending = 0;
  if (firstRun) b.inFeasibilityMode = 0;
  b.lsTrialCount = 0;
  b.lsAlpha = 1.0;
  b.lsBacktrackOn = 1;
  b.socTried = b.socTaken = 0;
  b.printPending = 1;
  b.newPointReported = b.lsqMultPending = 0;
  b.lastStepKind = BAR_STEP_CG;
  b.stepResult = STEP_ACCEPTED;
  b.useFreeNormalStep = ctx->algorithmInUse == 2;
  if (firstRun) b.feasModeAnnounced = b.refineCount = b.restartsDone = b.watchdogUses = 0;
  b.stallRestartCount = b.directStepRun = b.watchdogState = b.zeroStepTrial = 0;
  b.appHoldsTrial = 0;
  b.pardisoInexactOn = ctx->opt.linsolver_inexact == 1;
  b.mpecPiThreshold = 1e300;
  b.tauBoundary = 0.995;
}

// 15. First barrier parameter of the run: none without slacks, else bar_initmu.
void startMu(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  initmutol(ctx, b.numSlacks, &b.barMu, ctx->opt.bar_initmu, &b.muSt.muPrev, &b.muTol,
            ctx->opt.opttol, ctx->opt.feastol);
}

// 18. Objective and constraints must be defined at the start point.
int checkDefinedStart(VPR_context *ctx, bool firstRun) {
  const TransformData &t = ctx->tr;
  if (!isFinite(t.objInternal)) {
    ctx->ps.evalOk = 0;
    vpr_printf(ctx, "ERROR: Objective function undefined at the initial point.\n");
    vpr_printf(ctx, "       Please choose an initial point where the objective is defined.\n");
    return setupFails(ctx, VPR_RC_EVALUATION_FAILURE, firstRun);
  }
  for (int i = 0; i < t.mInternal; i++) {
    if (isFinite(t.cInternal[i])) continue;
    ctx->ps.evalOk = 0;
    // The message names the caller's row, not the internal index.
    const int a = applicationRow(ctx, i);
    const char *name = a >= 0 && ctx->prob.cNames ? ctx->prob.cNames[a] : nullptr;
    if (name)
      vpr_printf(ctx, "\nERROR: Constraint %s is undefined at the initial point.\n", name);
    else
      vpr_printf(ctx, "\nERROR: Constraint c[%d] is undefined at the initial point.\n",
                 a >= 0 ? a : i);
    vpr_printf(ctx, "       Please choose an initial point where all functions are defined.\n");
    return setupFails(ctx, VPR_RC_EVALUATION_FAILURE, firstRun);
  }
  return 0;
}

// 19. Start point: entering or leaving restoration from the point of the previous mode;
// otherwise the x part from the internal x, elastic variables 0.1, relaxation variables 0,
// slacks from the constraint values.
void startPoint(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  if (b.barrierMode == BAR_MODE_ENTER_RESTORATION) {
    switchRestorationXbarInit(ctx);
    return;
  }
  if (b.barrierMode == BAR_MODE_LEAVE_RESTORATION) {
    switchMainModeXbarInit(ctx);
  } else {
    for (int j = 0; j < t.nInternal; j++) b.xBar[j] = t.xInternal[j];
    penaltyBarInitVars(ctx, 0, b.xBar);
    barrierRelaxInitVars(ctx, b.xBar);
    initializeSlacks(ctx, t.cInternal, t.cLoInternal, t.cUpInternal, t.cBndTypeInternal,
                     b.bndRowVar, b.bndRowSide, b.bndRowVal, b.xBar);
  }
  if (b.barrierMode != BAR_MODE_RESTORATION) b.numRelaxPrev = b.numRelax;
}

// Why an L2-norm constraint cannot be carried as a cone in this run (its norm is never
// evaluated, so the run cannot go on without the cone).
void refuseL2Norms(VPR_context *ctx, bool firstRun) {
  const BarrierData &b = ctx->ps.bar;
  if (ctx->opt.hessopt != 1) {
    vpr_printf(ctx, "ERROR: L2-norm constraints are solved only as second-order cones, which need\n");
    vpr_printf(ctx, "       exact Hessians (hessopt=1); hessopt=%d leaves no way to solve them.\n",
               ctx->opt.hessopt);
  } else if (!firstRun || b.conesDisabled) {
    vpr_printf(ctx, "ERROR: L2-norm constraints are solved only as second-order cones, which a\n");
    vpr_printf(ctx, "       conjugate-gradient step cannot carry; the run that needed one cannot\n");
    vpr_printf(ctx, "       go on without the cones.\n");
  } else {
    vpr_printf(ctx, "ERROR: An L2-norm constraint is not a second-order cone (it needs a finite\n");
    vpr_printf(ctx, "       upper bound, no finite lower bound, one norm term and at least one\n");
    vpr_printf(ctx, "       linear term), and L2-norm constraints are solved only as cones.\n");
  }
}


}  // namespace

int barrierInitialize(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  ProblemData &p = ctx->prob;
  const bool firstRun = ctx->ps.barrierRestart == 0;
  // 1. Entry.
  ctx->ps.solveState = SOLVE_STATE_RUNNING;
  ctx->ps.algorithmStarted = 1;
  if (firstRun) {
    b.restartRequested = 0;
    if (!openBarrierDebugFiles(ctx)) {
      ctx->ps.solveState = SOLVE_STATE_FINISHED;
      return -1;
    }
  }
  b.numConesIdentified = 0;
  // 2. Second-order cones: identified on the first direct run of a model-building problem with
  // exact Hessians (never again in a solve whose cone run met a CG step).
  if (firstRun && !b.conesDisabled && ctx->algorithmInUse == 1 && ctx->isModelApi &&
      ctx->opt.hessopt == 1)
    identifySOConeCons(ctx);
  else
    clearSOConeCnts(ctx, nullptr, 0);
  // L2-norm constraints exist only as cones (their norm is never evaluated): a run without
  // them (no exact Hessian, a re-run after a CG step, a record that is not a cone) cannot solve
  // the model and ends here.
  if (SOConeL2NormsDropped(ctx)) {
    refuseL2Norms(ctx, firstRun);
    return setupFails(ctx, VPR_RC_INTERNAL_FAILURE, firstRun);
  }
  if (b.numCones > 0) SOConeP2Nnz(ctx);
  if (b.barrierMode == 0) b.barrierMode = BAR_MODE_START;
  // 3-4. Switching rule; penalised constraints; relaxation of the constraints (with the layout).
  switchingRule(ctx);
  penaltyBarSetup(ctx);
  // 5-8, 15-16. Sizes, formulation, maps, Jacobian pattern.
  barrierBuildLayout(ctx);
  b.mpecHessAdded = 0;
  if (t.isMPEC && ctx->algorithmInUse == 1 && (ctx->opt.hessopt == 1 || ctx->opt.hessopt == 7)) {
    mpecFormHess(ctx);
    b.kktNnz += b.mpecHessAdded;
  }
  if (ctx->algorithmInUse == 1) {
    barrierHessInit(ctx, t.nnzHInternal, t.hessIndexRowsInternal, t.hessIndexColsInternal,
                    t.numCompConsInternal, t.ccList1Internal, t.ccList2Internal, b.mpecHessPos,
                    b.hessDiagMissing, b.hessColCount);
  }
  // 10-14. Work, penalties, trust region, state, first mu; the linear systems' arrays and
  // patterns (the null-space solve of linsolver qr has no sparse pattern).
  allocateWork(ctx);
  barrierLinSysAllocate(ctx, ctx->algorithmInUse == 1);
  if (ctx->linsolverInUse != LINSOLVER_QR) {
    barrierAUGinit(ctx);
    if (ctx->algorithmInUse == 1) barrierKKTinit(ctx);
  }
  initialPenalties(ctx);
  trustRegionAndMerit(ctx, firstRun);
  initialState(ctx, firstRun);
  startMu(ctx);
  // 17. Start values: those the driver evaluated at the start point and transformed.
  for (long long i = 0; i < (long long)t.mInternal + t.nInternal; i++)
    t.lambdaInternalKept[i] = t.lambdaInternal ? t.lambdaInternal[i] : 0.0;
  for (int i = 0; i < t.mInternal; i++) t.cInternalKept[i] = t.cInternal[i];
  // 18. Defined start.
  if (checkDefinedStart(ctx, firstRun) < 0) return -1;
  // 19. Initial point (the cone slacks and multipliers start at e).
  if (b.numCones > 0) initSOConeConsStuff(ctx);
  startPoint(ctx);
  // 20. Feasibility of the start point and the iteration-0 line.
  if (firstRun) {
    ctx->ps.absFeasError = getFeaserr(ctx, p.n, p.m, p.x, p.xLoBnds, p.xUpBnds, p.c, p.cLoBnds,
                                      p.cUpBnds, nullptr, nullptr);
    b.feasErrInitial = ctx->ps.absFeasError;
    if (ctx->opt.outlev > 1)
      printIterHead(ctx, ctx->opt.outlev, 0, t.objInternal, ctx->ps.absFeasError);
  } else if (b.barrierMode == BAR_MODE_ENTER_RESTORATION) {
    initRestorationMu(ctx, &b.barMu, &b.muSt.muPrev, &b.muTol);
  }
  // 21. Stay-feasible test.
  if (b.stayFeasRequested)
    checkFeasibility(ctx, b.xBar, t.xLoInternal, t.xUpInternal, t.cInternal, t.cLoInternal,
                     ctx->opt.bar_feasmodetol, ctx->opt.bar_feasmodetol, t.cUpInternal, 0,
                     &b.trialFeasible, &b.insideBounds);
  // 22. Barrier objective and rows at the start.
  barrierFormFC(ctx, b.xBar, t.cInternal, &b.barObjNoBarrier, &b.barObjCurrent, b.cBar,
                b.barMu, t.objInternal, b.rowBndDist, &b.violatedRowCount);
  // 23. Slack reset of the start point.
  const bool stayNow = b.stayFeasRequested && b.trialFeasible;
  if (stayNow || ctx->honorbndsInUse == 1 || b.penaltyBarrierMode || t.numCompConsInternal > 0) {
    b.useFreeNormalStep = 0;
    if (stayNow) {
      b.stayFeasOn = 1;
      ctx->honorbndsInUse = 1;
      for (int j = 0; j < t.nInternal; j++) t.honorBndsInternal[j] = 1;
      if (!b.feasModeAnnounced && ctx->opt.outlev > 1) vpr_printf(ctx, "Starting feasible mode...\n");
      b.feasModeAnnounced = 1;
    }
    for (int k = 0; k < b.numSlacks; k++) b.slackStepRatio[k] = 1.0;
    b.sqResidualSum = 0.0;
    for (int r = 0; r < b.barNumRows; r++) {
      b.sqResidual[r] = b.cBar[r] * b.cBar[r];
      b.sqResidualSum += b.sqResidual[r];
    }
    resetSlacks(ctx, b.numPrimal, b.barNumRows, b.xBar, &b.barObjCurrent, b.cBar, b.barMu,
                b.rowBndDist, b.rowLo, b.rowUp, b.numFixedRows, b.numEqRows, b.numBndRows,
                b.bndRowSide, b.numX, b.numConRows, b.bndRowVal, b.bndRowVar,
                b.stayFeasRequested, b.stayFeasOn, 0);
  }
  // 24. Scalars of the start point.
  b.maxConViol = 0.0;
  for (int r = 0; r < b.barNumRows; r++) b.maxConViol = std::max(b.maxConViol, std::fabs(b.cBar[r]));
  if (ctx->barPenaltyruleInUse == 2)
    b.meritNuFloor = std::min(1e8, std::max(b.meritNuFloor, 100.0 * norm2(b.cBar, b.barNumRows)));
  if (ctx->opt.debug == 1 && ctx->opt.outlev > 1 && firstRun && ctx->ps.barDebugFiles)
    printDebugHeadBar(ctx, ctx->ps.barDebugFiles, b.barNumRows, 0, b.cBar, t.objInternal,
                      ctx->ps.absFeasError, b.barMu, b.trRadius, ctx->penaltyParam,
                      b.barObjCurrent);
  // 25. First gradients.
  ctx->ps.returnCode = barrierFormGA(ctx, b.xBar, t.objGradInternal, t.jacInternal, b.gradPhi,
                                     b.jacBar, b.barMu, &b.gradObjMax);
  if (ctx->ps.returnCode < 0) return setupFails(ctx, ctx->ps.returnCode, firstRun);
  b.gradObjMaxPrev = b.gradObjMax;
  computeMatrixRowNorms2(ctx, b.barNumRows, b.jacNnz, b.jacBar, b.jacRow, b.jacCol,
                         b.jacRowNorms);
  barrierFactorJacobianQR(ctx);
  // 26. Closing steps.
  switchInitialize(ctx);
  b.xNorm = norm2(b.xBar, b.numX);
  b.cNorm = b.cNormPrev = norm2(b.cBar, b.barNumRows);
  b.feasErr1 = getFeaserr1(ctx, t.nInternal, t.mInternal, b.xBar, t.xLoInternal, t.xUpInternal,
                           t.cInternalKept, t.cLoInternal, t.cUpInternal, nullptr, nullptr);
  if (b.switchEnabled) switchComputeCbarOrig(ctx, b.cBar, b.xBar, b.sw.cBarOrig);
  if (b.barrierMode == BAR_MODE_RESTORATION && ctx->opt.bar_switchobj != 0)
    b.proxWeight = switchProxWeight(ctx, b.barMu);
  const bool noStepYet = ctx->counters[SC_numMajorIters] == 0;
  if (ctx->barInitptInUse == 1 &&
      (noStepYet || (ctx->algorithmInUse == 1 && b.restartRequested))) {
    b.initialMuPending = 1;
    if (ctx->algorithmInUse == 2) b.trRadius = 1e20;
  } else {
    b.initialMuPending = 0;
  }
  return 0;
}
