// Developer debug files of the interior-point and active-set methods (option debug = problem):
// the records holding their streams, the values their tables print, openers, closers, heads,
// iteration lines and final blocks.
#pragma once

#include <cstdint>
#include <cstdio>

struct VPR_context;

// Streams of the interior-point method, in member order.
struct BarrierDebugFiles {
  FILE *summary, *step, *barrier, *normal, *tang, *direct, *profile;
};
// Streams of the active-set method, in member order.
struct SlqpDebugFiles {
  FILE *summary, *step, *lp, *eqp, *actset, *profile;
};

// Values of the last interior-point iteration shown by the debug tables. The interior-point
// method fills them before it calls printDebugIterBar; the complementarity, multiplier, slack
// and penalty measures are computed with its own services over the barrier layout.
struct BarrierDebugValues {
  int32_t stepResult;       // 1 accepted, 2 rejected, 3 factorization failure, 4 accepted (mu)
  int32_t stepKind;         // 1 conjugate-gradient step, 2 direct step
  int32_t cgItersThisIter;
  int32_t stallCount;       // stall counter of the barrier stop test
  int32_t restorationMode;  // barrierMode is restoration
  int32_t watchdogState;
  int32_t numBacktracks;
  int32_t socComputed;      // a second-order correction was computed
  int32_t normalStepType;   // 1..10
  int32_t tangCgStatus;     // termination code of the tangential CG solve
  double dualFeasErr, complErr;
  double minComp, maxComp, aveComp, maxLmbda, minLmbG, minSlack, maxSlack;
  double barMu, trRadius, stepNorm, normV, normZu, normSOC, stepLen, lsAlpha;
  double hessPert, kktReg, augReg;
  double barObjCurrent, maxConViol, dualInfeas, barComplErr, objScalePen, conPenalty;
  double meritPenaltyLow, actualRed, actualRedFeas, barPredRed, predRedFeas, penErr;
  double normVC, normVI, normVN, conViolNorm, linConNorm;
  // Counts of the profile block (the product counts are the solve counters).
  int32_t majorFixedMu, minorFixedMu;
  int32_t numAugAnalyse, numAugFactor, numAugSolve;
};

// Values of the last active-set iteration shown by the debug tables.
struct SlqpDebugValues {
  int32_t accepted;
  int32_t cgIters;
  int32_t iterFlag;
  int32_t useQPStep, stepType, fallback;
  int32_t misqpMode, restartFlag, rescaleHessian, relaxRound;
  int32_t lpSolveCount, qpSolves, lpIters, lpStatus;
  int32_t eqpCount, eqpDim, eqpStatus, eqpCgCode, newViol;
  int32_t wsSize, wsEq, wsIneq, wsBnds, wsTR, wsChanges, trChanges;
  int32_t deg, degEq, degIn, degBd, bndAtTR;
  double objTrial, feasErrTrial, dualFeasTrial, complTrial, aredRed, predRed, normStep;
  double lambdaNorm;
  double deltaLP, alphaLP, normStepLP, normStepN, deltaEQP, alphaEQP, normStepEQP, delta;
  double normStepSOC, tauPLP, deltaC, deltaI, normStepI;
  double lpObj, lpInfeas, eqpObj, cgTol, tauEQP, maxViol, distViol;
  // Counts of the final blocks.
  int32_t numIQP, numLP, lpItersTotal, extraLPPenalty, extraItersPenalty, extraLPCauchy,
      extraItersCauchy, numEQP, numAugAnalyse, numAugFactor;
};

int openBarrierDebugFiles(VPR_context *ctx);
int openSlqpDebugFiles(VPR_context *ctx);
void closeBarrierDebugFiles(VPR_context *ctx);
void closeSlqpDebugFiles(VPR_context *ctx);
void printBuildInfo(FILE *stream);
void printDebugHeadBar(VPR_context *ctx, BarrierDebugFiles *rec, int rowCount, int iteration,
                       const double *rows, double objective, double feasError, double mu,
                       double delta, double nu, double barrierObjective);
void printDebugHeadAS(VPR_context *ctx, SlqpDebugFiles *rec, int iteration, double objective,
                      double feasError, double nu);
void printDebugIterBar(VPR_context *ctx, BarrierDebugFiles *rec);
void printDebugIterAS(VPR_context *ctx, SlqpDebugFiles *rec);
void printDebugFinalBar(VPR_context *ctx, BarrierDebugFiles *rec);
// One line of the projection table of the projected conjugate-gradient solver in the barrier
// tangential-step file (the header first when header is nonzero): the major/minor iteration,
// the CG iteration, ||r||, ||P r||, r^T P r and the cosine between r and P r. Nothing without
// an open barrier record.
void printProjectionInfo(VPR_context *ctx, int cgIter, int header, double rNorm, double prNorm,
                         double rPr, double cosine);
void printDebugFinalAS(VPR_context *ctx, SlqpDebugFiles *rec);
void printProfileCommonTimes(VPR_context *ctx, FILE *stream);
// Closes the streams of a run that ended without its closer (error exit) and releases the
// record, without a final block. Called by the release of per-solve work.
void releaseBarrierDebugFiles(VPR_context *ctx);
void releaseSlqpDebugFiles(VPR_context *ctx);
