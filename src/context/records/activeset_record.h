// The active-set and SQP record of the per-solve tail (activeset/activeset.h holds its
// functions and the description of the row form).
//
// The context record embeds it by value. The context sits at the bottom of the system and includes
// no header of a folder above it, so the declaration lives here.
#pragma once

#include <cstdint>

#include "linalg/qr.h"

struct ActiveSetData {
  // ---- Sizes of the row form and of the LP subproblem.
  int32_t linsolverAS;        // linear-solver kind of the working-set systems (hybrid resolved)
  int32_t lpPenaltyMode;      // elastic columns: 0 none (LP), 1 every row, 2 nonlinear rows only
  int32_t lpNumElasticEq;     // equality rows with two elastic columns
  int32_t lpNumElasticIneq;   // inequality rows with one elastic column
  int32_t plaActive, plaNumIntervals;
  int32_t slqpNumRows, lpNumRows, slqpNumIneqRows;
  int32_t lpNumCols, lpNumColsBase;
  long long nnzJRanged;       // internal Jacobian entries of ranged constraints
  long long slqpNnzJ, slqpNnzA, lpNnz;
  int32_t numNoHessDiag;      // variables without a diagonal Hessian entry (sqp only)
  long long wsMaxNnz, augMaxNnzAS, kktMaxNnzAS;
  long long augWorkLenAS, augKeepLenAS, augIworkLenAS, kktKeepLenAS, kktIworkLenAS;
  long long augLaAS, augLiwAS, kktLaAS, kktLiwAS;
  int32_t qrDimAS, qrWorkLenAS;
  int32_t work2nmLen;         // length of slqpWork2nm (2n + rows)
  int32_t arraysReady;        // the arrays of this solve are allocated (warm starts keep them)
  int32_t sizedN, sizedRows;  // n and rows the arrays were sized for
  long long lpColCap, lpNnzCap;  // columns and entries the LP arrays hold (lpReserveArrays)

  // ---- LP model objects of the chosen back end.
  void *clpModel, *clpModel2;
  void *plnrProb, *plnrProb2;
  void *cplexEnv, *cplexEnv2, *cplexLp, *cplexLp2;
  int32_t *lpIndexWork;
  char *lpRowTypes, *lpColTypes;

  // ---- Row form, maps, row-form Jacobian (column-wise, 1-based rows and columns).
  int32_t *conRowMap;         // m: 1-based first row of each constraint
  int32_t *rowConMap;         // rows: owning constraint (0-based), -1 for none
  int32_t *slqpJacRow, *slqpJacCol;
  double *slqpJac;
  int32_t *jacColCount;       // n
  long long *jacColPtr;       // n + 1, 1-based starts
  int32_t *rowWork;           // rows: entries per row
  int32_t *slqpIntWork;       // max(rows, n): fill counters
  int32_t *gradIndexWork;     // n
  int32_t *hessDiagMissingAS; // n (sqp with an exact-type Hessian)

  // ---- Working set and violated set.
  int32_t *wsVarStatus, *wsVarStatusSaved, *wsConStatus, *wsConStatusSaved, *wsWork;
  int32_t *violSet, *newViolSet, *wsVarWork, *activityStatus;
  int32_t *wsJacRow, *wsJacCol;
  double *wsJac;
  long long wsNnz;
  int32_t wsSize, wsNumDeg;
  int32_t wsNumEq, wsNumIneq, wsNumBnds;      // members by kind (rows in order, then bounds)
  int32_t wsChanges, slqpWorkUnchangedIters;  // entries and exits of the last update; quiet runs
  int32_t wsNumDegEq, wsNumDegIneq, wsNumDegBnds;  // satisfied with equality but outside
  int32_t wsNumTR, wsChangesTR, wsUpdateSpare;     // LP-nonbasic variables outside; their changes
  double *eqpTruncWork;

  // ---- Vectors of the iteration (n).
  double *slqpX, *xTrial, *xLast, *slqpStep, *dN, *dC, *dEQP, *dSOC, *eqpSegment;
  double *slqpGrad, *l1Grad, *gEQP, *wsRowNorms, *eqpProjWork, *eqpSaved1, *eqpSaved2, *eqpSaved3;
  double *eqpWork1, *eqpWork2, *slqpWorkN1, *slqpWorkN2, *slqpWorkN3, *eqpWork4, *eqpWork5;
  double *eqpWork6, *lpParamWork, *lpParamWork2;
  // (rows)
  double *slqpC, *cTrial, *cLP, *cN, *cC, *crossoverWork, *lsModelWork1, *lsModelWork2;
  // (max(rows, n)); cLin has max(lpNumRows, n)
  double *eqpWork3, *slqpWorkR1, *slqpWorkR2, *slqpWorkR3, *cLin;
  // (rows + n)
  double *slqpLambda, *lambdaEqp, *stepBoundWork;
  // (m + n)
  double *lambdaPre, *lambdaWork, *lambdaAlt, *lambdaAltPre;
  double *lpRowDuals, *dLP, *lpReducedCosts;
  double *solveWork, *solveAccum, *solveBest, *kktRhsAS, *slqpWork2nm;
  double *gradSavedQN, *jacSavedQN;

  // ---- LP arrays (filled by the LP layer).
  int32_t *lpBasisStatus, *lpBasisStatusSaved, *lpBasisStatusWork;
  double *lpObj, *lpColLower, *lpColUpper;
  int32_t *lpIndexWork3, *lpRowIndex, *lpIndexWork2;
  long long *lpColStart, *lpColEnd;
  double *lpValues, *lpRhs, *lpRowUpper;

  // ---- Working-set linear systems.
  double *augValAS, *kktValAS;
  int32_t *augRowAS, *augColAS, *kktRowAS, *kktColAS;
  long long *augKeepAS, *augIwAS, *augIworkAS, *kktKeepAS, *kktIwAS, *kktIworkAS;
  double *augFactAS, *augWorkAS, *kktFactAS;
  double *pardisoXAS;
  long long *augPardisoIaAS, *augPardisoJaAS, *kktPardisoIaAS, *kktPardisoJaAS;
  long long augIcntlAS[30], kktIcntlAS[30];
  double augCntlAS[5], kktCntlAS[5];
  int32_t augMa57State, kktMa57State;
  void *augPardisoPtAS[64], *kktPardisoPtAS[64];
  long long augIparmAS[64], kktIparmAS[64];
  long long pardisoMtypeAS, pardisoNrhsAS, pardisoMaxfctAS, pardisoMnumAS, pardisoMsglvlAS;
  long long pardisoErrorAS;
  long long augPardisoInitAS, kktPardisoInitAS;  // handle initialised (released with phase -1)
  double slqpQrTol;
  int32_t slqpQrRank;

  // ---- Mixed-integer SQP.
  double *misqpBestX, *misqpBestC;
  double misqpBestObj, misqpIncumbentObj;
  int32_t misqpMode, restartFlag, rescaleHessFlag, relaxRoundFlag, misqpRescaleCount;
  int32_t misqpRelaxCount;
  int32_t misqpWidenCount;  // trust-region widenings after an infeasibility verdict
  double intTrustRadius, intTrustRadiusPrinted;
  int32_t misqpCheckTrial;  // the point repair works on xTrial (1) or on the iterate slqpX (0)
  int32_t misqpRescaled;    // the last quasi-Newton rescaling changed the matrix

  // ---- Scalars of the iteration.
  double penaltyMax, violTol, lpParamFactor, cauchyBacktrack, eqpAddFactor, lpParamConst1;
  int32_t maxPenaltyLowers, maxMultiLP, lpParamMaxTries;
  double deltaLPRatio, tauPLP, lpStepScale, alphaFull, alphaEQP, alphaLP, tauEQP;
  int32_t cauchyFlag, lpNoInfeasReduction, penaltyRaiseRequest, penaltyLowerCount;
  int32_t numPenaltyLowers, lsModelFlag, lpSkip, numViolChanged, eqpProjectFlag2, lpUnboundedLP;
  int32_t qpStepOn, multiLPEnabled, multiLPRequest, eqpLSFlag, multiLPCount, lpParamAgain;
  int32_t augRegCount, augRegPending, restartCount;
  int32_t lpSidesCut;  // a linear program's last LP had row sides cut to the finite range
  double normStepInt, eqpHessShift, eqpShift2, normStepSOC, normLambda;
  int32_t lpStepFlag, socRule, fullEQPRule, termGradRetryPending, termLPRetryPending;
  int32_t lpSolveMode, stepAccepted, eqpProjectFlag, lsAlphaMode, lpParamState;
  int32_t lpModelLoaded, lpReloadNeeded, lpParametricOn, sqpQPEnabled;
  double slqpTrustRadius, deltaLP, deltaEQP, normX, normStep, normStepInf;
  double dualFeasAS, compErrAS;
  double slqpObj, slqpObjTrial, feasErr1, feasErrTrial, normGradInf, normGradInf0;
  double optScaleApp;  // optScale of the application problem (objective scale divided out)
  double objValue;
  double slqpPredRed, aredRed, ratioRed, meritCurrent, meritTrial, meritDeriv;
  double penaltyAtIterStart;
  double deltaLPPrinted, deltaEQPPrinted, trustRadiusPrinted;
  double normStepLP, normStepLP2, normStepN, normStepEQP;
  double maxViol, distViol;
  int32_t newViol, eqpStatus, eqpStepOn, eqpSkipQP, eqpInertiaFail, eqpCGIters, numEQPSolves;
  double eqpCgTol;            // stopping tolerance of the last projected-CG EQP (debug table)
  int32_t stepType, trialReady, socAllowed, fullEQPTry, lsTrialCount;
  int32_t saddleEscapes;      // moves off a first-order point that was not a minimum
  int32_t saddleTrial;        // the trial point is such a move: accepted without a ratio
  long long qnUpdatedIter;    // major iteration of the last quasi-Newton update
  int32_t useQPStep, qpFallback, lambdaChoice, crossoverFailed;
  int32_t itersSinceRestart, crossoverMajorIters, crossoverMinorIters, tinyStepFlag;
  double qpHessShift, hvFindiffStep;
  long long kktNnzSaved, kktNnzAS, augNnzAS;
  int32_t augOrderAS;         // order of the augmented system: n + wsSize
  // Factorization state of the working-set systems beyond the arrays above.
  double conReg;              // constraint regularisation of the matrix being formed
  int32_t kktRegCount, kktRegPending;
  long long augInfoAS[40];    // INFO of both systems (shared)
  double rinfoAS[20];         // RINFO of MA57 (shared)
  long long augNstepsAS, augMaxfrtAS, kktNstepsAS, kktMaxfrtAS;
  long long ma27IflagAS;
  double ma27OpsAS;
  long long augLaNeedAS, augLiwNeedAS, kktLaNeedAS, kktLiwNeedAS;
  // Pattern (order, entries, row and column indices) of each system's last MA27 analysis; order
  // -1: no analysis to reuse. The factorization reuses the ordering while the pattern is equal.
  long long augPatOrderAS, augPatNnzAS, kktPatOrderAS, kktPatNnzAS;
  int32_t *augPatRowAS, *augPatColAS, *kktPatRowAS, *kktPatColAS;
  const double *lambdaMapX, *lambdaMapRow;
  double normStepC;                                // norm of the Cauchy step
  double multiLPAlpha, multiLPModel, multiLPMaxAlpha, eqpModelValue;  // multiple-LP update
  double lsModelConst, lsModelLin, lsModelQuad;    // coefficients of the current model search  // point and row multipliers of the next mapping
  int32_t kktOrderAS;         // order of the KKT system last formed (n + wsSize, n alone)
  long long kktNegEigAS;      // negative eigenvalues of the last KKT factorization
  int32_t augFactorsValid, kktFactorsValid;  // the last factorization left usable factors
  double linModelAtCauchy, linModelAtEQP;

  // ---- LP step loop (steering, parametric radius search).
  int32_t steerActive, lpSteerSolves, lpObjMode, steerOutcome, lpLinFeasible, lpStatusAS;
  double infeasCurLP, infeasFirstLP, infeasBestLP, infeasMinLP, lpFeasImprove, infeasRedLP;
  double objModelRed, feasErr1AtLP, lpInfeas;
  double lpParamSavedModel, lpParamSavedTau, lpParamSavedDelta;
  double lpParamInRadModel, lpParamInRadTau, lpParamInRadDelta;
  double cauchyModelBase, lpLinModelValue, cauchyModelValue;
  int32_t lpParamHaveInRad;

  // ---- EQP line search, SQP merit line search and stop tests.
  int32_t lsProjCount, lsProjExpand;     // trials and expansion state of the projected search
  double lsProjAlphaSaved, lsProjModelSaved, lsProjViol, lsProjViolSaved;
  int32_t numEqpStepsTotal;              // EQP steps of the solve
  double lsPhiPrev, lsAlphaCur, lsAlphaPrev, lsFirstFactor;  // merit line-search history
  double objHistory[100];                // accepted objectives (application terms), newest first
  double objHistoryMax;
  int32_t prevFeasible;                  // feasibility of the previous tested iterate

  // Read by the projected conjugate gradients.
  double slqpAugCntl[5];     // controls of the working-set augmented system; [0] pivot threshold
  QRFactorSet qr;            // dense QR of the transposed working-set Jacobian (linsolver qr);
                             // qr.qrA is the dense n x wsSize array A_W^T
  // Written by the projected conjugate gradients.
  int32_t augNeedsAnalysis;  // request for a fresh analysis and factorization

  // ---- Saved copy of the EQP state (the arrays are eqpSaved1..3 for dN, dEQP, eqpSegment and
  // the ...Saved status arrays), kept by the LP projection and constraint addition of the EQP.
  double eqpSavedModelValue, eqpSavedTau, eqpSavedAlpha, eqpSavedAlphaFull, eqpSavedLinModel;
  int32_t eqpSavedWsSize, eqpSavedWsNumEq, eqpSavedWsNumIneq, eqpSavedWsNumBnds;
};
