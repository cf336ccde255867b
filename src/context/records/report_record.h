// Report records embedded in the context: the problem counts that the summary writes and the CSV
// row reads, and the values the developer debug tables of the interior-point and active-set
// methods print (the streams themselves are in report/debug_files.h).
//
// The context record embeds these by value. The context sits at the bottom of the system and
// includes no header of a folder above it, so the declarations live here.
#pragma once

#include <cstdint>

// Indices of problemCounts.
enum ProblemCount : int {
  PC_LOWER_ONLY = 0,
  PC_UPPER_ONLY = 1,
  PC_LOWER_UPPER = 2,
  PC_FIXED = 3,
  PC_FREE = 4,
  PC_LIN_EQ = 5,
  PC_LIN_INEQ = 6,
  PC_QUAD_EQ = 7,
  PC_QUAD_INEQ = 8,
  PC_NL_EQ = 9,
  PC_NL_INEQ = 10,
  PC_QUAD_NL_EQ = 11,
  PC_UNUSED = 12,
  PC_ALL_EQ = 13,
  PC_ALL_RANGE = 14,
  PC_INTEGER = 15,
  PC_BINARY = 16,
  PC_NUM_COUNTS = 17,
};

struct ReportData {
  int32_t problemCounts[PC_NUM_COUNTS];  // written by printHead, read by the CSV row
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
