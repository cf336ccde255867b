// Steps of the interior-point method that build and evaluate the barrier problem: layout and
// index maps, initial point, barrier function and derivatives, Hessian products, slack handling.
#pragma once

#include <cstdint>

struct VPR_context;

// ---- Layout (barrier_layout.cpp) ---------------------------------------------------------
// The value stored for a missing bound: 1e20 in a classic context, the largest finite double in
// a model-building context.
double barrierMissingBound(const VPR_context *ctx);
// relaxEqOn, relaxEqTol and relaxIneqTol from the options.
void barrierRelaxSetup(VPR_context *ctx);
// Every size of the layout from the bound kinds of the internal variables (xKind, n) and
// constraints (cKind, m); numElastic, numRelax, numCones and coneDimTotal must be set.
void barrierLayoutSizes(VPR_context *ctx, const int32_t *xKind, const int32_t *cKind);
// Counts of the internal Jacobian entries by the barrier row of their constraint
// (conToRow must be filled), then jacNnz.
void barrierJacobianCounts(VPR_context *ctx);
// hessDiagMissing and hessDiagAdded from the internal Hessian pattern (0-based coordinates).
void barrierHessDiagMissing(VPR_context *ctx, long long nnzH, const int32_t *hrow,
                            const int32_t *hcol);
// Factorisation kinds, formulation, orders and stored entry counts of both systems.
void barrierSystemSizes(VPR_context *ctx, long long hessNnz);
// Allocates the maps, the Jacobian and the iterate and work vectors of the layout.
void barrierAllocateLayout(VPR_context *ctx);
// Allocates the barrier Jacobian once jacNnz is known.
void barrierAllocateJacobian(VPR_context *ctx);
// The whole layout of the internal problem held in the context: sizes, maps, Jacobian pattern
// and the sizes of the linear systems (penalised constraints and cones as set beforehand).
void barrierBuildLayout(VPR_context *ctx);
// Index maps and bounds of the layout.
void initchar(VPR_context *ctx, const double *xLo, const double *xUp, const double *cLo,
              const double *cUp, int32_t *fixedVarIdx, double *fixedVal, int32_t *bndRowVar,
              double *bndRowVal, int32_t *bndRowSide, int32_t *rowSide, int32_t *conToRow,
              const int32_t *cKind, double *rowLo, double *rowUp, double *xBarLo,
              double *xBarUp);
// Pattern of the barrier Jacobian (1-based) and its column counts.
void barrierJacInit(VPR_context *ctx, int32_t *jacRow, int32_t *jacCol, int32_t *jacColCount);
// Slack segments of the primal vector x from the constraint values c and its x part.
void initializeSlacks(VPR_context *ctx, const double *c, const double *cLo, const double *cUp,
                      const int32_t *cKind, const int32_t *bndRowVar, const int32_t *bndRowSide,
                      const double *bndRowVal, double *x);

// ---- Evaluation (barrier_eval.cpp) ---------------------------------------------------------
// Barrier objective (with and without log terms), row functions and rowBndDist at x from the
// internal constraint values c and objective f; count := rows at or past their bound.
void barrierFormFC(VPR_context *ctx, const double *x, const double *c, double *objNoBarrier,
                   double *barObj, double *rows, double mu, double f, double *rowBndDist,
                   int32_t *count);
// Barrier gradient and Jacobian values at x; 0, or -502 when a value is undefined.
int barrierFormGA(VPR_context *ctx, const double *x, const double *objGrad, const double *jacInt,
                  double *grad, double *jacVals, double mu, double *gradObjMax);
void checkBounds(VPR_context *ctx, int n, int numXElastic, const double *x, const double *lo,
                 const double *up, double margin, const int32_t *xKind, int32_t *feasible,
                 int32_t *inside);
void checkFeasibility(VPR_context *ctx, const double *x, const double *xLo, const double *xUp,
                      const double *c, const double *cLo, double bndMargin, double conMargin,
                      const double *cUp, int skipBounds, int32_t *feasible, int32_t *inside);
// Zeroes the rows of r that the restricted normal step must keep: inequality and cone rows in
// the stay-feasible mode, fixed-variable rows of honoured variables, bound rows of problem
// variables in the stay-feasible mode, honoured or in a complementarity pair, and the bound
// rows of the elastic variables.
void cauchyZeroKeptRows(VPR_context *ctx, int numConRows, int numEqRows, int numFixedRows,
                        int stayFeasRequested, int stayFeasOn, double *r);
// g := J^T rows, r := -(J g) with the kept rows zeroed.
void formCauchyRHS(VPR_context *ctx, int numConRows, int numPrimal, int barNumRows,
                   const double *rows, double *r, double *g, long long jacNnz,
                   const double *jacBar, const int32_t *jacRow, const int32_t *jacCol,
                   int numEqRows, int numFixedRows, int stayFeasRequested, int stayFeasOn);

// ---- Hessian (barrier_hess.cpp) -------------------------------------------------------------
// Column counts of the Hessian block of the KKT matrix.
void barrierHessInit(VPR_context *ctx, long long nnzH, int32_t *hrow, int32_t *hcol,
                     int numPairs, const int32_t *ccList1, const int32_t *ccList2,
                     const long long *mpecHessPos, const int32_t *hessDiagMissing,
                     int32_t *hessColCount);
// slackDiag := s lambda of every scaled slack at (x, lambda), at least 2^-52.
void barrierSlackDiag(VPR_context *ctx, const double *x, const double *lambda, double *slackDiag);
// Completes a product of the internal Hessian over the problem variables (Wv[0..n)) into a
// product of the barrier Hessian W.
void barrierUpdateWv(VPR_context *ctx, int n, int numSlacks, const double *slackDiag,
                     const double *v, double *Wv);
// Wv := stored internal Hessian (upper triangle by rows) times v, then completed.
void barrierGetWv(VPR_context *ctx, int n, int numSlacks, const double *hval,
                  const long long *hrowPtr, const int32_t *hcol, const double *slackDiag,
                  const double *v, double *Wv);

// ---- Slacks (barrier_update.cpp) ------------------------------------------------------------
// x := x (+) d: additive on the x part and the cone slacks, relative on the scaled slacks.
void updateIterate(VPR_context *ctx, int numX, int numPrimal, const double *d, double *x);
// Moves slacks towards the values the constraints give them (see barrier_update.cpp).
void resetSlacks(VPR_context *ctx, int numPrimal, int barNumRows, double *x, double *phi,
                 double *r, double mu, double *rowBndDist, const double *rowLo,
                 const double *rowUp, int numFixedRows, int numEqRows, int numBndRows,
                 const int32_t *bndRowSide, int numX, int numConRows, const double *bndRowVal,
                 const int32_t *bndRowVar, int stayFeasRequested, int stayFeasOn, int shrink);

// ---- Evaluations through the dispatch (barrier_eval.cpp) -----------------------------------
// f and c at x, then the barrier objective and row functions; 0 formed (also after an
// evaluation error, with evalOk 0), 1 the solve must end.
int barrierComputeFC(VPR_context *ctx, const double *x, double *barObj, double *rows);
// Gradients at the iterate x, then the barrier gradient, Jacobian values and row norms; 0 formed,
// 1 the solve must end.
// linsolver qr: dense pivoted QR of the transposed barrier Jacobian (jacDense, the factor set
// qr and qrRank), redone at every gradient evaluation.
void barrierFactorJacobianQR(VPR_context *ctx);
int barrierComputeGA(VPR_context *ctx, const double *x, double *grad, double *gradObjMax,
                     double *jacVals, double *rowNorms);

// ---- Set-up (barrier_setup.cpp) -------------------------------------------------------------
// Prepares one run of the interior-point method; 0 when it can start, -1 when it cannot (solve
// finished, returnCode set).
int barrierInitialize(VPR_context *ctx);
// Shift of the convex start: applies the slack and multiplier parts of the first step and moves
// slacks and multipliers well inside the positive orthant (x part unchanged).
void computeshift(VPR_context *ctx, int numX, int numConRows, int numPrimal, int barNumRows,
                  int numSlacks, int numEqRows, int numFixedRows, int numBndRows, double *xTrial,
                  const double *stepX, const double *stepLambda, double *work,
                  double *lambdaTrial, const double *xCur);
// Evaluates or updates the Hessian of the internal problem at (x, lambda) for hessopt and forms
// the slack diagonal; 0, or 1 when the solve must end.
int barrierComputeH(VPR_context *ctx, int request, const double *x, const double *lambda,
                    double *slackDiag);
