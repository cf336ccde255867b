// The interior-point record of the per-solve tail (BarrierData) and the records it embeds: merit
// values, multiplier work, barrier-parameter state, direct step and loop bookkeeping, line search,
// stop test, penalty and mode switches, the CG step and its preconditioner, and the linear
// systems. The functions and codings of each part stay in its own header in src/interior/.
//
// The context record embeds these by value. The context sits at the bottom of the system and
// includes no header of a folder above it, so the declarations live here.
#pragma once

#include <cstdint>

#include "linalg/qr.h"

struct VPR_context;
struct Ma57SubtreeWork;  // factor/ma57.h

constexpr int kObjHistoryLen = 100;      // objectives kept by the stop test
constexpr int kElasticHistoryLen = 100;  // elastic one-norms kept by the penalty update

// Evaluates f and c at the trial point x into the barrier objective and the row functions;
// 0 formed (evalOk tells whether the values are defined), nonzero when the solve must end.
typedef int BarrierTrialEvalFn(VPR_context *ctx, const double *x, double *barObj, double *rows);

// Values of the merit function and its reductions (part of the barrier state).
struct BarrierMerit {
  double cNormTrial;      // ||cBarTrial||_2
  double meritCurrent;    // phi_nu at the current point (or the watchdog's stored point)
  double meritTrial;      // phi_nu at the trial point
  double objRed;          // barObjCurrent - barObjTrial
  double actualRedFeas;   // cNorm - cNormTrial
  double actualRed;       // actual reduction used in the ratio test
  double aredNu, aredLow, aredHigh;  // reductions with meritNu, nu_low and nu_high (flexible)
  double objPred;         // predicted reduction of the barrier objective
  double feasPred;        // predicted reduction of ||c_B||_2
  double barPredRed;      // predicted reduction of the merit function
  double meritSlope;      // directional derivative of the merit function per unit abscissa
  double aredRatio;       // actualRed / barPredRed
  double ratioNu, ratioLow, ratioHigh;
  double barFeasErrTrial; // 1-norm feasibility error of the trial point (internal problem)
  int32_t objIncreaseCount;  // accepted flexible steps in a row that raised the infeasibility
  double objIncreaseSum;     // their summed increase
  // Read from the line search and the CG step.
  double alphaPrimal;     // primal step length already contained in stepX
  int32_t tinyStepAccepted;  // the trial is a tiny-step acceptance
  double wdBarObj;        // barrier objective and ||c_B|| stored by the watchdog
  double wdCNorm;
  double normalStepSq;    // squared norm of the CG normal step
  double *hessStep;       // numPrimal: W times stepX
};

// Work vectors of the multiplier operations (part of the barrier state, allocated on first use).
struct BarrierMultWork {
  double *lambdaLsq;   // barNumRows: projected least-squares estimate
  double *lambdaWork;  // barNumRows
  double *gradWork;    // numPrimal: right-hand side of the least-squares solve
  double *rowWork;     // barNumRows
  double *dualRes;     // numPrimal: dual residual of resetBndMultipliers
};

// State of the barrier parameter (part of the barrier state).
struct BarrierMuState {
  double muPrev;           // mu at the last accepted iterate
  double muPow04;          // mu^0.4
  double muPredictor;      // value of computeDynamicMu
  int32_t muFastDecrease;  // the monotone rule last divided mu by 100
  int32_t muFloorCount;    // times the stop test forced mu down after a tiny step
  double muAtRestoration;  // mu when restoration was entered
  double muAtMainReturn;   // mu when the main mode was entered again
  double dualInfeas;       // infinity norm of the dual residual (stop test)
  double kktErrAbs;        // max(absFeasError, absOptError) of the current iterate
  double kktErrAbsPrev;
  double compErrBest;      // complementarity error of the winning multiplier estimate
  double *work;            // numPrimal + barNumRows: affine point of computeDynamicMu
};

// State and work vectors of the direct step (part of the barrier state).
struct BarrierDirect {
  double hessPertLast;  // delta_w with which the previous direct step ended
  int32_t inertiaOk;    // the last direct step reached the required inertia
  double alphaDual;     // dual fraction-to-the-boundary length
  double stepLen;       // min(alphaPrimal, alphaDual)
  double lastQrPert;    // perturbation already added to the reduced Hessian (linsolver qr)
  double *stepXAff, *stepLambdaAff;  // predictor step
  double *stepXCC, *stepLambdaCC;    // corrector or centering solution
  double *stepXCen, *stepLambdaCen;  // centering direction of the quality rule
  double *kktRhs;                    // numPrimal + barNumRows
  double *gradLagPrimal;             // numPrimal
  double *kktWork1, *kktWork2, *kktWork3, *kktScratch;  // numPrimal + barNumRows each
};

// Bookkeeping of the main loop.
struct BarrierLoop {
  double stepNormScaled;  // lsAlpha ||stepX|| over the whole primal vector
  int32_t itersSinceRestart;
  int32_t fallbackAccepts;  // accepted and all iterations in the monotone fallback
  int32_t fallbackIters;
};

// State of the line search and of the watchdog (part of the barrier state).
struct BarrierLineSearch {
  double stepNorm;         // lsAlpha ||stepX|| over the numX variables
  double stepNormFull;     // ||stepX|| over the whole primal vector
  double lsAlphaRatio;     // the first backtracking fraction
  int32_t socFailed;       // the second-order correction could not be computed
  int32_t socAccepted;     // corrected trial points accepted in this solve
  double socStepLen;       // primal and dual fractions of the corrected step
  double socStepLenDual;
  double *stepLambdaCorr;  // barNumRows: corrector of the multiplier step (direct step)
  double *cBarSaved;       // barNumRows: trial rows before the slack reset
  double *stepScaled;      // numPrimal: lsAlpha stepX
  double *saveSlacks;      // numSlacks + coneDimTotal: trial slacks before the reset
  double *saveRowBndDist;  // barNumRows
  // Stored point of the watchdog. Its step is kept apart from the corrector slots, which the
  // direct step of the watchdog iteration overwrites.
  double *wdX, *wdGradPhi, *wdHessStep, *wdStepX;  // numPrimal
  double *wdLambda, *wdC, *wdStepLambda;           // barNumRows
  double wdAlphaPrimal, wdMeritNu, wdTrRadius, wdStepNormFull, wdHessPertLast;
  int32_t wdStepKind;
  // Evaluation of trial points; null means the evaluation dispatch (barrierComputeFC).
  BarrierTrialEvalFn *trialEval;
};

// State of the stop test (part of the barrier state).
struct BarrierStopState {
  double barCompErr;          // complementarity error of the barrier subproblem
  int32_t muSubproblemSolved; // the subproblem of the current mu counts as solved
  double subKktErr;           // max(dualInfeas, barCompErr)
  double dualErrBest;         // parts of absOptError of the winning multipliers
  int32_t multCandWinner;     // 0 least-squares, 1 previous winner, 2 current multipliers
  double *lambdaLsqStop;      // barNumRows
  double *lambdaStopPrev;     // barNumRows: winning multipliers of the previous test
  int32_t havePrev;           // lambdaStopPrev holds multipliers
  double *lambdaWork;         // mInternal + nInternal: internal multipliers of a candidate
  double *lambdaBest;         // mInternal + nInternal
  double *lagWork;            // nInternal
  double *rowWork;            // barNumRows
  double *dualRes;            // numPrimal
  double absFeasErrorPrev;
  double gradObjMax0;         // gradObjMax at the start point
  double gradObjMaxSeen;      // largest gradObjMax of the solve so far (the objective's unit)
  double feasModeDualErr, feasModeCompErr, feasModeKktErr, feasModeConViol;
  double optTol;              // min(unit optScale opttol, opttolabs), unit <= 1 (see the scales)
  double optScaleApp;         // optScale of the application problem: max(1, inner / sigma)
  double fApp;                // objective in application terms
  // Progress list of the monotone fallback.
  double *progObj, *progFeas;
  int32_t progCount, progCapacity, stallCount;
  double objHistory[kObjHistoryLen];  // most recent first
  int32_t objHistoryCount;
  double objHistoryMax;
  int32_t wasFeasible, everFeasible, infeasStatCount;
  double jtcNorm;             // ||J^T c_B||
  double rowScaledViol;       // max over rows of (1 + ||J_i||) |c_i|
  int32_t factorFailed;       // the factorization of this iteration failed
  double *lambdaCand;         // barNumRows: the current multipliers after the bound correction
  double *lambdaStart;        // mInternal + nInternal: internal multipliers given for the start
  int32_t haveStart;          // lambdaStart holds them
  int32_t lsqMade;            // this test made a least-squares estimate
  double *gradStop;           // nInternal: gradient of the optimality error
};

// State of the penalty updates and of the switches between main and restoration mode. The
// vectors xRef, xMainSaved and the proximal diagonal survive the re-run that a mode change asks
// for (keepAcrossRerun); everything else is rebuilt by the next set-up.
struct BarrierSwitchState {
  int32_t numPenalizedEq;      // penalised equalities (two elastic variables each)
  int32_t numPenalizedIneq;    // penalised inequalities (one each)
  double elasticNormHistory[kElasticHistoryLen];  // one-norms of the positive elastic parts
  int32_t feasModeIters;       // consecutive updates in the penalty feasibility phase
  double savedMu;              // barMu when the penalty feasibility phase began
  // Switching.
  int32_t restoreTriggerCount; // consecutive iterations that qualify for restoration
  int32_t mainStallCount;      // restoration iterations without progress on the original rows
  double feasErrHistory[3];    // absolute feasibility errors of the last accepted trial points
  double linConNorm;           // |c + J d| of the last step (direct) or normal step (CG)
  // With complementarity pairs: the norms of (c + J v, phi + a'v) and (c, phi) of the bordered
  // normal step (or of a direct step), phi = mpecDot the pair products of the iterate and a
  // their gradient.
  double linConNormMpec, conNormMpec;
  double mpecDot;
  int32_t numOrigRows;         // rows of the problem without elastic terms
  double *cBarOrig;            // numOrigRows
  double linCbarOrigNorm, cBarOrigNorm, cBarOrigNormPrev;
  double mpecDotOrig, mpecDotLinOrig;
  double feasErrAtRestoration;
  int32_t xRefNumX;            // numX of the layout xRef was taken in
  int32_t xRefLen;
  double *xMainSaved;          // primal vector when main mode resumed (restoration layout)
  int32_t xMainSavedNumX;
  int32_t xMainSavedLen;
  int32_t numRelaxSaved;
  // Options and values in use saved when restoration began.
  int32_t savedBarFeasible, savedPenaltycons, savedHonorbnds, savedMurule, savedRelaxcons;
  double savedPenaltyParam, savedMeritPenaltyLow;
  int32_t savedValid;          // the saved options are still to be restored
  int32_t keepAcrossRerun;     // the next release of the barrier work keeps the vectors above
};

// Pattern and work of the preconditioner beyond the arrays the projection reads
// (BarrierPrecond); released with the barrier work.
struct CgPrecondWork {
  int32_t ready;            // pattern built for this run
  int32_t numX;             // order of M
  long long *jiPos;         // jiNnz: position of each J_I entry in the barrier Jacobian
  double *jiRoot;           // jiNnz: sqrt(lambda_i / s_i) J_ik
  long long *jiRowPtr;      // numSlacks + 1: J_I entries by row (0-based)
  long long *jiByRow;       // jiNnz: entry indices in row order
  long long *jiColPtr;      // numX + 1: J_I entries by column
  long long *jiByCol;       // jiNnz: entry indices in column order
  long long *jePos;         // jeNnz: position of each J_E entry in the barrier Jacobian
  long long *hColPtr;       // numX + 1: internal Hessian entries by lower-triangle column
  long long *hByCol;        // Hessian entry indices in that order
  int32_t *hRow;            // their lower-triangle rows
  long long *mColPtr;       // numX + 1: merged lower pattern of M with the diagonal (0-based)
  int32_t *mRowIdx;         // rows of each column, the diagonal first, then ascending
  double *mVal;
  double *dense;            // numX: work column, zero between uses
  long long *aColPtr;       // numX + 1: strictly lower pattern (1-based), input of dicfs_
  int32_t *aRowIdx;
  double *aVal;
  double *aDiag;            // numX
  long long lowerNnz;       // entries of the strictly lower pattern
  long long lCap;           // capacity of the factor: lowerNnz + numX * precMem
  int32_t precMem;
  double precShift;         // diagonal shift of the last incomplete factorization
  int32_t *iwork;           // 3 numX
  double *work1, *work2;    // numX each
  // Equality correction.
  QRFactorSet gram;         // G (in gram.qrA) and its factors
  int32_t gramRank;
  int32_t denseTouched;     // entries of the last column of the dense work (for tests)
};

// State and work vectors of the CG step (part of the barrier state; released with it).
struct BarrierCgStep {
  double *newtonStepSaved;   // numPrimal: minimum-norm step of the last normal step
  double *normalNewtonStep;  // numPrimal: vN of the last normal step
  double *normalCauchyStep;  // numPrimal: vC of the last normal step
  double *tangModelGrad;     // numPrimal: gradPhi + H v
  double *cgFirstIterate;    // numPrimal: the iterate after the first CG iteration
  double *rowWork;           // barNumRows
  double *primalWork;        // numPrimal: descent direction
  double *candWork;          // numPrimal: candidate of the restricted normal step
  double *zeroWork;          // numPrimal: zero right-hand side of the minimum-norm solves
  double *rowSpare;          // barNumRows: multipliers of the minimum-norm solves
  double *pcgPrimal[10];     // numPrimal each: vectors of the projected CG
  double *pcgRows[4];        // barNumRows each
  double *augWork[4];        // numPrimal + barNumRows + 1 each: augmented-system solves
  double *borderWork[6];     // numPrimal each: the complementarity-bordered normal step
  double linConNorm;         // ||c + J v||
  double tangRadiusSq;       // Delta^2 - ||v||^2, at least 0
  double stepLen;            // fraction of the last truncation of a free normal step
  int32_t normalStepCode;    // NormalStepCode
  int32_t cgExitCode;        // termination code of the last projected CG
  int32_t allocated;         // the vectors above exist for this run's sizes
};

// State of both systems (embedded in the barrier region of the context as bar.lin; the
// fields the rest of the barrier method also reads, such as hessPert, augCntl, kktNeedsAnalysis,
// augRegCount and pardisoInexactOn, live in BarrierData itself). Arrays hang
// from pointer slots managed by the allocation helpers; control and information arrays of MA27
// and MA57 are numbered from 1 as in the published routines (ICNTL(1) is kktIcntl[0]).
struct BarrierLinSys {
  // ---- KKT matrix: pattern and values (upper triangle, one segment per smaller index).
  long long *kktRowPtr;    // kktOrder + 1: 1-based segment starts (last = kktNnz + 1)
  int32_t *kktRowCount;    // kktOrder: entries laid out so far per segment
  int32_t *kktIrn;         // kktNnz (MA27/MA57): larger index + 1
  int32_t *kktJcn;         // kktNnz (MA27/MA57): smaller index + 1
  long long *kktColIdx;    // kktNnz (PARDISO): larger index + 1, ascending per segment
  long long *kktPerm;      // kktNnz (PARDISO): sorted position -> laid-out position in segment
  double *kktVal;          // kktNnz: values in storage order
  long long *kktDiagPos;   // numPrimal: 0-based position of each x diagonal (-1 when none)
  double *kktBndDiag;      // numBndRows (formulation 2): slackDiag / a^2
  double *kktBndRhs;       // numBndRows (formulation 2): condensed bound-row right-hand side

  // ---- Regularisation of the KKT matrix.
  double conReg;           // delta_c of the rows while forming (shared with the augmented matrix)
  double kktReg;           // delta_c of the last form (equality rows always use it)
  int32_t kktRegCount;     // odd-numbered regularisation attempts, plus refinement steps
  int32_t kktRegEvenCount; // even-numbered regularisation attempts
  int32_t kktRegPending;   // 1 while a singular factorization is re-formed

  // ---- MA27 / MA57 state of the KKT matrix.
  long long kktIcntl[30];
  double kktCntl[5];
  long long hslInfo[40];   // INFO, shared with the augmented matrix
  double hslRinfo[20];     // RINFO, shared with the augmented matrix
  long long *kktKeep;
  long long kktLkeep;
  long long *kktIwork;
  long long kktLiwork;
  long long *kktIfact;
  long long kktLifact;
  double *kktFact;
  long long kktLfact;
  long long kktNsteps;
  long long kktMaxfrt;
  double *hslSolveWork;    // W / WORK of the solves (shared)
  long long hslSolveWorkLen;
  int32_t kktFactorRetries;

  // ---- PARDISO state of the KKT matrix and the fields both matrices share.
  void *kktPardisoPt[64];
  long long kktIparm[64];
  long long kktPardisoPhase;
  long long kktPardisoLive;
  long long pardisoMtype;
  long long pardisoMaxfct;
  long long pardisoMnum;
  long long pardisoNrhs;
  long long pardisoMsglvl;
  long long pardisoError;
  double *pardisoSolWork;  // numPrimal + barNumRows: the x argument of solves

  // ---- Result of the last KKT factorization.
  long long kktNegEig;

  // Limited-memory BFGS: forms the low-rank correction of the just-computed factors (nothing
// unless hessopt is lbfgs and pairs are stored).
void barrierLmKKTupdate(VPR_context *ctx);

// ---- Augmented matrix.
  double *augVal;          // augNnz: values, segment by segment
  long long *augRowPtr;    // augOrder + 1: 1-based segment starts
  int32_t *augIrn;         // augNnz (MA27/MA57)
  int32_t *augJcn;         // augNnz (MA27/MA57)
  long long *augColIdx;    // augNnz (PARDISO)
  long long *augPerm;      // augNnz (PARDISO)
  int32_t *augRowCount;    // augOrder
  double *augBndDiag;      // numBndRows (formulation 2): 1/t^2
  double *augBndRhs;       // numBndRows (formulation 2)
  double augReg;           // delta of the equality rows of the last formation
  int32_t augRegPending;   // the next formation regularises
  long long augIcntl[30];
  long long *augKeep;
  long long augLkeep;
  long long *augIfact;
  long long augLifact;
  double *augFact;
  long long augLfact;
  long long *augIwork;
  long long augLiwork;
  long long augNsteps;
  long long augMaxfrt;
  int32_t augFactorRetries;
  void *augPardisoPt[64];
  long long augIparm[64];
  long long augPardisoPhase;
  long long augPardisoLive;

  // ---- Buffers of MA57's factorization on several threads, kept between the factorizations
  // of the solve (both matrices, and the active-set systems of the same context, use them in
  // turn); created and grown by the factorization, released with the factor arrays.
  Ma57SubtreeWork *ma57Subtrees;

  // ---- Reduced Hessian of the null-space solve (linsolver qr).
  double *reducedHess;        // reducedHessCap^2, column-major
  double *reducedHessFactor;  // reducedHessCap^2: Cholesky factor (working copy)
  int32_t reducedHessCap;

  // ---- Own work of both systems.
  long long *slackJacPos;  // numSlacks + coneDimTotal: position of each slack column's entry
  long long *bndJacPos;    // numBndRows: position of each bound row's x entry in jacBar
  int32_t kktFactorFailed; // the last KKT factorization left no usable factors
  int32_t augFactorFailed; // the same for the augmented matrix
  int32_t kktFailCount;    // consecutive failed KKT factorizations
  int32_t augFailCount;    // consecutive failed augmented factorizations
};

// The barrier's incomplete-Cholesky preconditioner of the conjugate-gradient step (built by the
// barrier when cg_precond is 1; read by the projection of the projected conjugate gradients).
struct BarrierPrecond {
  // Incomplete-Cholesky factor of the variable block (1-based compressed columns, see icf.h).
  double *icfL;            // strictly lower values
  double *icfDiag;         // diagonal (numX)
  long long *icfColPtr;    // numX + 1 column pointers
  int32_t *icfRowInd;      // row indices
  // Inequality Jacobian block J_I (0-based coordinates).
  int32_t numIneqRows;
  long long jiNnz;
  double *jiVal;
  int32_t *jiRow;
  int32_t *jiCol;
  // Equality rows: J_E's values are the first jeNnz entries of jacBar (0-based coordinates).
  int32_t precNumEq;
  long long jeNnz;
  int32_t *jeRow;
  int32_t *jeCol;
  double *jeVal;           // jeNnz: the values of those entries at the current iterate
  double *linvJeT;         // L^-1 J_E^T stored row-major as precNumEq x numX
  double *workE;           // precNumEq
  double *workX;           // numX
};

// The barrier problem of one run of the interior-point method and the state its steps share.
//
// Primal vector (numPrimal): problem variables [0, n), elastic variables [n, numXElastic),
// relaxation variables [numXElastic, numX), inequality slacks [numX, numX + numIneqRows), cone
// slacks (coneDimTotal), bound slacks (numBndRows). Rows (barNumRows): equality rows, inequality
// rows, cone rows (together numConRows), fixed-variable rows, bound rows. The slack of an
// inequality or cone row r lies at numX + r - numEqRows, that of a bound row r at
// numX + r - numEqRows - numFixedRows. Inequality and bound slacks are scaled: a step d takes s
// to s (1 + d). A constraint with neither bound finite has no row (conToRow 0) and no slack.
struct BarrierData {
  // Read by the solve driver and its reports (crossover decision, exit hint).
  int32_t numConesIdentified;  // second-order cones identified after presolve
  double *primalStep;          // last primal step of the interior-point method (numPrimal)

  // --- Sizes -----------------------------------------------------------------------------
  int32_t numElastic;      // elastic variables (two per penalised equality, one otherwise)
  int32_t numRelax;        // relaxation variables: equality constraints when relaxEqOn
  int32_t relaxEqOn;       // equalities are relaxed (bar_relaxcons 1 or 3)
  int32_t numXElastic;     // n + numElastic
  int32_t numX;            // n + numElastic + numRelax: the x part of the primal vector
  int32_t numEqRows;       // equality constraints
  int32_t numIneqRows;     // inequality constraints with a finite bound (cones excluded)
  int32_t numFreeCons;     // constraints with neither bound finite: no row, no slack
  int32_t numConRows;      // numEqRows + numIneqRows + coneDimTotal
  int32_t numFixedRows;    // fixed variables
  int32_t numBndRows;      // finite variable bounds + numElastic + 2 numRelax
  int32_t numSlacks;       // numIneqRows + numBndRows
  int32_t numOrigSlacks;   // numIneqRows + finite variable bounds
  int32_t numPrimal;       // numX + numSlacks + coneDimTotal
  int32_t barNumRows;      // numConRows + numFixedRows + numBndRows
  long long jacEqNnz;      // internal Jacobian entries in equality constraints
  long long jacIneqNnz;    // internal Jacobian entries in inequality rows (free and cone excluded)
  long long jacNnz;        // entries of the barrier Jacobian
  int32_t numCones;        // second-order cones
  int32_t coneDimTotal;    // sum of their dimensions
  int32_t numFeasRows;     // rows without elastic and relaxation rows (feasibility phase)
  int32_t numFeasWork;     // length of the feasibility-phase work vector
  double relaxEqTol;       // half-width of the relaxation of equalities (0 when off)
  double relaxIneqTol;     // outward move of inequality bounds, times the row's scale factor

  // --- Index maps and bound data (1-based where they feed the factorisations) --------------
  int32_t *conToRow;       // m: 1-based barrier row of each internal constraint, 0 for none
  int32_t *rowSide;        // barNumRows: 0 measured from the lower bound, 1 from the upper
  int32_t *fixedVarIdx;    // numFixedRows: 1-based variable index
  double *fixedVal;        // numFixedRows: the fixed value (upper bound)
  int32_t *bndRowVar;      // numBndRows: 1-based index into the x part
  int32_t *bndRowSide;     // numBndRows: 1 lower side, 0 upper side
  double *bndRowVal;       // numBndRows: the bound
  double *xBarLo;          // numX: bounds of the x part
  double *xBarUp;          // numX
  double *rowLo;           // numConRows: bounds of equality, inequality and cone rows
  double *rowUp;           // numConRows
  double *rowBndDist;      // barNumRows: value minus the bound a row is measured from
  int32_t *hessDiagMissing;  // numX: diagonal entry missing from the Hessian pattern
  int32_t hessDiagAdded;     // number of those entries
  int32_t mpecHessAdded;     // extra KKT entries of the pairs without a Hessian entry
  long long coneBlockNnz;    // entries of the cone blocks of the KKT matrix

  // --- Barrier Jacobian (1-based coordinates, fixed pattern) -------------------------------
  double *jacBar;
  int32_t *jacRow;
  int32_t *jacCol;
  int32_t *jacColCount;      // numPrimal: entries per primal column
  double *jacRowNorms;       // barNumRows: Euclidean norm of each row
  double *jacDense;          // linsolver qr: dense Jacobian, then its QR factors
  double qrTol;              // linsolver qr: rank tolerance
  int32_t qrRank;            // linsolver qr: numerical rank
  // Cone Jacobian of the second-order cones (read by the optimality error): entry k couples
  // variable coneJacVar[k] with cone row coneJacRow[k] through coneJacVal[k].
  long long coneJacNnz;
  int32_t *coneJacVar;
  int32_t *coneJacRow;
  double *coneJacVal;

  // Second-order cones installed for the run (cone_identify.cpp; arithmetic in cone_ops.cpp).
  // Cone c has coneSize[c] coordinates at offset D_c (sum of the sizes before it) of every cone
  // vector (length coneDimTotal); its cone-map entries are coneStart[c] .. coneStart[c+1]-1.
  int32_t *coneKind;         // numCones: 0/1 standard cone from a quadratic, 2 rotated, 3 L2 norm
  int32_t *coneCon;          // numCones: internal constraint of each cone
  int32_t *coneSize;         // numCones: dimension d
  long long *coneStart;      // numCones + 1
  int32_t *coneOfCon;        // mInternal: cone of each internal constraint, -1 for none
  double *coneConst;         // coneDimTotal: constant b of the cone map, head constants included
  double *coneIdentity;      // coneDimTotal: e (1 at each head, 0 elsewhere)
  double *coneSlack;         // view into xBar: the cone slack block (numX + numIneqRows on)
  double *coneMult;          // view into lambdaBar: the cone multipliers (numEqRows + numIneqRows on)
  double *coneScalingPoint;  // coneDimTotal: Nesterov-Todd scaling point w
  double *coneScalingDet;    // numCones: det(w)
  long long coneP2Nnz;       // sum of d(d+1)/2: the dense triangles of the cone blocks
  int32_t coneSetUp;         // the cone vectors have been initialised
  int32_t conesDisabled;     // a run of this solve met a CG step with cones: no more cones
  int32_t *coneHeadFreed;    // nInternal: head variable whose zero lower bound was lifted
  int32_t *coneConTypeSaved; // numCones: constraint type of each cone constraint before the run

  // --- Linear systems ----------------------------------------------------------------------
  int32_t augForm;           // MatrixFormulation of the augmented system
  int32_t kktForm;           // the same for the KKT system (always equal to augForm)
  int32_t augOrder;
  int32_t kktOrder;
  long long augNnz;          // stored entries (upper triangle)
  long long kktNnz;
  int32_t augSolverKind;     // LinsolverKind of each system
  int32_t kktSolverKind;
  int32_t augNeedsAnalysis;  // request for a fresh analysis and factorization
  int32_t kktNeedsAnalysis;
  int32_t augFactored;       // the augmented system is factored at the current iterate
  int32_t augRegCount;
  double augCntl[5];         // controls of the augmented-system factorization; [0] pivot threshold
  double hessPert;           // Hessian perturbation of the KKT factorization
  int32_t pardisoInexactOn;
  int32_t historyLen;        // entries of the stop-test progress history

  // --- Iterate vectors ---------------------------------------------------------------------
  double *xBar;              // numPrimal: current primal vector
  double *xBarTrial;         // numPrimal: trial primal vector
  double *gradPhi;           // numPrimal: barrier gradient at xBar
  double *stepX;             // numPrimal: primal step
  double *stepXCorr;         // numPrimal: its corrector
  double *cBar;              // barNumRows: row functions at xBar
  double *cBarTrial;         // barNumRows: row functions at xBarTrial
  double *lambdaBar;         // barNumRows: multipliers of the rows
  double *lambdaBarTrial;    // barNumRows
  double *stepLambda;        // barNumRows: multiplier step
  double *normalStep;        // numPrimal: normal part of a CG step
  double *tangStep;          // numPrimal: tangential part of a CG step
  double *qnStep;            // numX: accepted primal step for the quasi-Newton update
  double barObjCurrent;      // barrier objective at xBar
  double barObjTrial;        // barrier objective at xBarTrial
  double barObjNoBarrier;    // the same without the log terms
  double barObjNoBarrierTrial;

  // --- Evaluation state --------------------------------------------------------------------
  int32_t violatedRowCount;  // inequality and bound rows at or past their bound
  int32_t trialFeasible;     // the last checked point is strictly feasible
  int32_t insideBounds;      // it lies strictly inside the finite variable bounds
  int32_t boundsOk;          // as insideBounds, for the bounds that must be honoured
  double gradObjMax;         // largest |internal objective gradient entry|
  double gradObjMaxPrev;
  double *proxDiff;          // n: x - xRef of the proximal term
  double mpecDotTrial;       // sum of the complementarity pair products
  double mpecTerm;           // the term they add to the barrier objective
  double *mpecGrad;          // numPrimal: gradient term of the pairs
  double *mpecGradRaw;       // numPrimal: the partner values themselves
  int32_t stayFeasRequested;  // bar_feasible stay or get_stay
  int32_t stayFeasOn;         // the stay-feasible mode has been entered
  int32_t getFeasRequested;   // bar_feasible get or get_stay

  // --- Hessian -----------------------------------------------------------------------------
  double *slackDiag;         // numSlacks: s lambda of each scaled slack, at least 2^-52
  int32_t *hessColCount;     // numPrimal: entries of the Hessian block per column
  long long *mpecHessPos;    // per complementarity pair: position of its product entry
  double hvDelta;            // step of the last finite-difference product
  double *objGradSaved;      // n: objective gradient of the iterate during that product
  double *gradPerturbed;     // n: objective part of the gradient at the perturbed point
  double *hvWork;            // work vector of the residual-Jacobian products

  // --- Slack handling ----------------------------------------------------------------------
  double slackFloor;         // smallest slack after a step
  double tauBoundary;        // fraction to the boundary
  double *slackStepRatio;    // numSlacks: min(1, -tau/d) of the last direct step
  double meritNu;            // penalty parameter of the merit function in use
  double *sqResidual;        // barNumRows: squares of the trial row functions
  double sqResidualSum;

  // --- Penalty-barrier, restoration, complementarity ---------------------------------------
  int32_t penaltyBarrierMode;  // at least one constraint is penalised
  int32_t inFeasibilityMode;
  int32_t barrierMode;         // BarrierModeCode
  int32_t switchEnabled;       // switching into the feasibility phase is possible
  int32_t numPenalized;
  int32_t *penalizedCons;      // penalised internal constraints in order
  int32_t numRelaxPrev;
  int32_t restorationCount;    // restoration phases entered in this solve
  int32_t objScaleActive;
  double objScalePen;          // factor of the objective
  double elasticPenalty;       // pi
  double elasticPenaltyMax;
  double elasticPenaltyMaxNode;
  int32_t restoreTriggerLimit;
  double mpecPenalty;
  double mpecPiThreshold;      // subproblem error below which pi may rise unsolved
  int32_t *mpecHessPair;       // nnzHInternal: pair coupled by each Hessian entry, or -1
  double mpecCompSum;          // sum of the pair products at the last pi update
  double mpecCompSumPrev;      // the same at the update before
  double mpecFeasErrorCur;     // pair violation of the current iterate (stop test)
  double feasErrorNoComp;      // feasibility error of bounds and constraints alone (stop test)
  int32_t proxOn;
  double proxWeight;
  double proxScale;
  double *proxDiag;            // n
  double *xRef;                // n
  int32_t feasModeAnnounced;
  int32_t piResetPending;
  int32_t leaveRestorationPending;
  int32_t numMainModeIters;    // accepted iterations in main mode
  int32_t numRestorationIters; // accepted iterations in restoration mode
  double *ccPenGradNew;        // complementarity-penalty gradient at the new point (numX)
  double *ccPenGradPrev;       // the same at the previous point (numX)

  // --- Main loop state ---------------------------------------------------------------------
  double barMu;                // barrier parameter
  double muTol;                // tolerance of the barrier subproblem
  double muLowerBound;
  int32_t muMonotoneFallback;
  int32_t muFallbackIters;
  int32_t muUpdatePending;
  int32_t barStage;            // BarrierStage
  int32_t stepResult;          // StepResult
  int32_t prevStepResult;
  int32_t stepKind;            // BarrierStepKind of the last recorded step
  int32_t lastStepKind;        // kind of the last accepted step
  int32_t isDirectStep;
  int32_t useCorrector;
  int32_t initialMuPending;    // with barInitptInUse 1: the convex-start step
  int32_t watchdogState;       // 0 off, 1 trial from a stored point, 2 after restore
  int32_t watchdogUses;
  int32_t zeroStepTrial;
  int32_t appHoldsTrial;       // the application x, objective and c are a trial's, not xBar's
  int32_t printPending;
  int32_t newPointReported;
  int32_t restartRequested;
  int32_t lsqMultPending;
  int32_t refineCount;
  int32_t restartsDone;
  int32_t stallRestartCount;
  int32_t subIterCount;
  int32_t subAcceptCount;
  int32_t cgStepRun;
  int32_t directStepRun;
  int32_t stepRejected;
  int32_t cgRejectRun;
  int32_t useFreeNormalStep;
  int32_t precFormed;
  double trRadius;             // trust-region radius of the CG steps
  double trRadiusBefore;
  int32_t trRadiusKept;
  int32_t lsTrialCount;
  double lsAlpha;
  int32_t lsBacktrackOn;
  int32_t socTried;
  int32_t socTaken;
  double meritNuFloor;         // merit penalty parameters (penaltyParam lives in the context)
  double meritPenaltyLow;
  double meritPenaltyHigh;
  double nuTrialBound;
  double savedPenaltyParam;
  double maxConViol;           // largest |cBar|
  double xNorm;                // ||x part of xBar||
  double cNorm;                // ||cBar||
  double cNormPrev;
  double feasErr1;             // 1-norm feasibility error of the internal problem
  double feasErrInitial;
  BarrierMerit mer;          // merit function values and reductions
  BarrierMultWork mult;      // work vectors of the multiplier operations
  BarrierMuState muSt;       // barrier parameter state
  BarrierDirect dir;         // direct-step state and work
  BarrierLoop loop;          // main-loop bookkeeping
  BarrierLineSearch ls;      // line search and watchdog
  BarrierStopState stop;     // stop test
  BarrierSwitchState sw;     // penalty updates and mode switches (interior/penalty.h)

  // Read by the projected conjugate gradients and the quasi-Newton updates.
  BarrierPrecond prec;
  CgPrecondWork precw;       // pattern and work of the preconditioner (interior/cg_precond.h)
  BarrierCgStep cg;          // trust-region CG step (interior/cg_step.h)
  QRFactorSet qr;            // dense QR of the transposed barrier Jacobian (linsolver qr)
  BarrierLinSys lin;         // KKT and augmented systems (interior/kkt.h)

  // Written by the projected conjugate gradients.
  int32_t cgTrouble;         // set on inaccurate projections, unusable residuals, iteration limit
  int32_t cgItersThisIter;

  // Limited-memory correction of the KKT solves (allocated by the barrier).
  int32_t lmKKTLd;           // 2*lmsize with lbfgs, else 1
  int32_t lmKKTRows;         // dimension N of the KKT system
  double *lmKKTG;            // lmKKTLd^2: LU factors of G
  double *lmKKTV;            // lmKKTRows x lmKKTLd, row i of length lmKKTLd
  double *lmKKTZ;            // the same
  int32_t *lmKKTPivots;      // lmKKTLd pivots of the LU factorization of G
  int32_t lmKKTPairs;        // pairs the correction was formed with (0: no correction)
};
