// Interior-point state and work of one solve (part of the per-solve tail of the context).
#pragma once

#include <cstdint>

#include "interior/cg/cg_precond.h"
#include "interior/cg/cg_step.h"
#include "interior/direct_step.h"
#include "interior/linsys/kkt.h"
#include "interior/linesearch.h"
#include "interior/stoptest.h"
#include "interior/merit.h"
#include "interior/multipliers.h"
#include "interior/murule.h"
#include "interior/penalty.h"
#include "linalg/qr.h"

struct VPR_context;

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

// Codings of the interior-point state.
enum BarrierStage : int32_t {
  BAR_STAGE_FACTOR_AUG = 1,       // factor the augmented system
  BAR_STAGE_LSQ_MULT = 2,         // least-squares multipliers
  BAR_STAGE_STOP_TEST = 3,        // stop test and iteration bookkeeping
  BAR_STAGE_CG_NORMAL = 4,        // CG normal step
  BAR_STAGE_HV = 5,               // Hessian-vector products
  BAR_STAGE_TANGENTIAL = 6,       // tangential step
  BAR_STAGE_COMBINE = 7,          // combine the steps
  BAR_STAGE_LINE_SEARCH = 9,      // line search
  BAR_STAGE_CONVEX_SHIFT = 10,    // shifted start of the convex initial point
  BAR_STAGE_DIRECT = 11,          // direct step
  BAR_STAGE_RECORD = 12,          // record the result
  BAR_STAGE_NEWPOINT = 14,        // new-point report
  BAR_STAGE_REJECTED = 15,        // rejected step
  BAR_STAGE_ACCEPTED = 16,        // accepted step
  BAR_STAGE_LS_SETUP = 17,        // line-search set-up
  BAR_STAGE_END_ITER = 18,        // end of iteration
  BAR_STAGE_NEW_ITER = 21,        // new iteration
};

enum StepResult : int32_t {
  STEP_ACCEPTED = 1,
  STEP_REJECTED = 2,
  STEP_FACTOR_FAILED = 3,
  STEP_AFTER_MU_UPDATE = 4,  // after a monotone mu update
};

// Formulation of the augmented and KKT systems.
enum MatrixFormulation : int32_t {
  MATFORM_SLACKS_ELIMINATED = 1,  // each slack column condensed into its row
  MATFORM_BOUNDS_ELIMINATED = 2,  // slacks and bound rows eliminated (bound constraints only)
};

// Kinds of a step (stepKind, lastStepKind).
enum BarrierStepKind : int32_t {
  BAR_STEP_CG = 1,
  BAR_STEP_DIRECT = 2,
};

// Modes of the barrier method (barrierMode).
enum BarrierModeCode : int32_t {
  BAR_MODE_START = 1,
  BAR_MODE_MAIN = 2,
  BAR_MODE_RESTORATION = 3,
  BAR_MODE_ENTER_RESTORATION = 4,
  BAR_MODE_LEAVE_RESTORATION = 5,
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

// Slack row k (k < numSlacks) pairs the multiplier of row barrierSlackRow with the slack at
// x[numX + barrierSlackPos]: inequality row numEqRows + k for k < numIneqRows, else bound row
// numConRows + numFixedRows + (k - numIneqRows), whose slack follows the cone block.
inline int barrierSlackRow(const BarrierData &b, int k) {
  return k < b.numIneqRows ? b.numEqRows + k
                           : b.numConRows + b.numFixedRows + (k - b.numIneqRows);
}
inline int barrierSlackPos(const BarrierData &b, int k) {
  return k < b.numIneqRows ? k : b.coneDimTotal + k;
}

// Releases the interior-point work of the current solve.
void barrierFreeWork(VPR_context *ctx);

// Services of the barrier method called by the projected conjugate gradients and the
// limited-memory KKT correction, with the factors and data of the current iteration.

// Hv := barrier Hessian times v over the whole primal vector; 0 on success.
int barrierComputeHv(VPR_context *ctx, int request, int numX, int numSlacks, long long nnzH,
                     double *hval, int32_t *hrow, long long *hrowPtr, int32_t *hcol,
                     double *slackDiag, double *xBar, double *lambdaBar, const double *v,
                     double *Hv);
// [I A^T; A 0][u; z] = [a; b] with the factors of the current iteration.
void barrierAUGsolve(VPR_context *ctx, double *u, double *z, const double *a, const double *b,
                     double *w1, double *w2, double *w3, double *w4, int maxRefine);
// v (precNumEq) := minimum-norm solution of G y = v, G the preconditioner's equality Gram matrix.
void barrierAWsolveQR(VPR_context *ctx, double *v);
// Solves the barrier KKT system with the current factorization; the solution is left in rhs
// (primal part, then rows) and copied to the two outputs.
int barrierKKTsolve(VPR_context *ctx, void *scratch, double *dx, double *dlambda, double *rhs,
                    double *w1, double *w2, double *w3, int maxRefine, int noLbfgs);
