// Clp back end of the LP layer: the exception-catching entry points over the Clp simplex and the
// LP driver `clpdriver` that pushes an LP into the context's Clp model, solves it and reads back
// the solution and basis in the layer's own coding.
//
// The entry points carry internal names (the library's own Clp_* names stay with Clp), are
// compiled with hidden visibility and are never exported from libvorpex.so.
#pragma once

#include <cstdint>

struct VPR_context;

// A Clp model of the LP layer: the simplex object and an (empty) message-handler slot.
struct LpClpModel;

// Results of the entry points that run the library: 0 or the library's result, or these codes
// when the library threw.
constexpr int LP_CLP_OUT_OF_MEMORY = -99;
constexpr int LP_CLP_EXCEPTION = -100;

// The entry points that run the library. None lets an exception out: out of memory becomes -99,
// anything else -100 (NULL for the model creation).
LpClpModel *vprClpNewModel();
int vprClpLoadProblem(LpClpModel *m, int numcols, int numrows, const int32_t *start,
                      const int32_t *index, const double *value, const double *collb,
                      const double *colub, const double *obj, const double *rowlb,
                      const double *rowub);
// Replaces the constraint matrix (column-ordered, start[numcols] entries, rows from 0), keeping
// bounds, objective and basis statuses.
int vprClpChgMatrix(LpClpModel *m, int numcols, int numrows, const int32_t *start,
                    const int32_t *index, const double *value);
// Dual simplex from the model's basis; frees Clp's work areas at the end.
int vprClpDual(LpClpModel *m, int ifValuesPass);
// What a warm re-solve changed since the previous solve on the model (bits of `changed`).
constexpr unsigned kLpClpObjectiveChanged = 1, kLpClpRowSidesChanged = 2,
                   kLpClpColumnBoundsChanged = 4, kLpClpMatrixChanged = 8;
// Dual simplex from the model's basis that keeps Clp's work areas and factorization for the
// next one. When the previous solve on the model was such a warm solve and the model's shape
// and matrix are unchanged since, Clp reuses them, rebuilding only the data named in `changed`
// (which must name everything set since, through Clp's bulk setters).
int vprClpDualWarm(LpClpModel *m, unsigned changed);
// True when the model's matrix has these dimensions and exactly these columns (same entries in
// the same order).
bool vprClpMatrixEquals(const LpClpModel *m, int numcols, int numrows, const int32_t *start,
                        const int32_t *index, const double *value);
int vprClpPrimal(LpClpModel *m, int ifValuesPass);
int vprClpInitialDualSolve(LpClpModel *m);
// The initial solve by the dual simplex without Clp's presolve.
int vprClpInitialDualSolveUnpresolved(LpClpModel *m);
// Whether an LP of this shape goes to the dual simplex without Clp's presolve: at least
// kLpClpWideRatio columns per row.
constexpr int kLpClpWideRatio = 4;
bool lpClpSkipsPresolve(int cols, int rows);
int vprClpInitialPrimalSolve(LpClpModel *m);
// After a solve: when Clp's optimum of the scaled model fails the optimality or feasibility
// test of the unscaled one (e.g. a row with a 3e-14 entry beside entries of order 1 drives the
// scale factors to extremes and Clp reports status 0 at a point that is no optimum), the
// unscaled model is re-solved from the basis reached: by the primal simplex when reduced costs
// are wrong, by the dual simplex when only primal values are. 0, or the code of the re-solve.
int vprClpResolveUnscaled(LpClpModel *m);
void vprClpDeleteModel(LpClpModel *m);

// Test seam: when set, every entry point above calls it inside its guarded region with the
// entry's name, so a test can make the library "throw". The library never sets it.
typedef void LpClpFaultFn(const char *entry);
extern LpClpFaultFn *lpClpFaultHook;

// Iteration limit of one LP solve: simplex_maxit when at least 1, else max(1000, 10*cols).
int lpSimplexIterationLimit(int simplexMaxit, int cols);

// Time limit of one Clp solve: the smaller of the two time limits less the CPU seconds of the
// solve so far, at least 0.01 seconds.
double lpClpTimeLimit(VPR_context *ctx);

// Cleans tiny entries in place: objective entries and matrix values of magnitude below tol
// become 0, so do column bounds and row sides; then an upper bound or side below its lower one
// is raised to it. Any array may be NULL.
void setSmallElementsToZero(VPR_context *ctx, int cols, int rows, long long nnz, double *obj,
                            double *values, double tol, double *colLower, double *colUpper,
                            double *rowLower, double *rowUpper);

// The LP layer's infinity for Clp: bounds and sides of this magnitude or more mean none, costs
// and matrix entries must stay below it (Clp refuses costs of 1e25 and more by aborting).
constexpr double kLpClpInfinity = 1e20;

// The first value of an LP that Clp cannot take (kind InRange: none).
struct LpClpRange {
  enum Kind { InRange, Cost, Penalty, Entry, ColLower, ColUpper, RowLower, RowUpper };
  Kind kind = InRange;
  int index = -1;
  double value = 0.0;
};
// Checks an LP before it goes to Clp: NaN anywhere, a cost or matrix entry of magnitude
// kLpClpInfinity or more, a lower bound or side at +kLpClpInfinity or more or an upper one at
// -kLpClpInfinity or less is out of range. Lower bounds and sides at -kLpClpInfinity or less
// become -DBL_MAX, upper ones at +kLpClpInfinity or more DBL_MAX (Clp's infinity). Any array
// may be NULL.
LpClpRange lpClpCheckData(int cols, int rows, long long nnz, const double *obj,
                          const double *values, double *colLower, double *colUpper,
                          double *rowLower, double *rowUpper);
// The kind's words for messages ("cost of column", ...).
const char *lpClpRangeName(LpClpRange::Kind kind);

// One LP solve with Clp on the context's model `clpModel` (update mode 0 load, 1 objective and
// column bounds, 2 objective only, 3 objective, row sides, matrix and column bounds). Outputs:
// status (LpStatusCode), objective, x (cols), row duals and basis codes for `slqpNumRows` rows,
// reduced costs (cols), iterations. Column starts are 0-based, cols+1 of them.
void clpdriver(VPR_context *ctx, int cols, int rows, int32_t *status, double *objective,
               double *x, double *rowDuals, double *reducedCosts, int updateMode,
               double *rowLower, double *obj, const long long *colStart,
               const int32_t *rowIndex, double *values, double *colLower, double *colUpper,
               double *rowUpper, long long nnz, int32_t *basis, int32_t *iterations);

// Iteration limit and primal tolerance currently set on a model (tests read them back).
void lpClpLimits(const void *model, int *maxIterations, double *primalTol);
// Rows and columns of the LP loaded into a model (tests read them back).
void lpClpShape(const void *model, int *rows, int *cols);

// Log level -1, iteration limit, primal and dual tolerances and the time limit on a model.
void lpClpConfigure(VPR_context *ctx, LpClpModel *m, int maxIterations, double primalTol,
                    double dualTol);
// Copies the first cols primal values into x; returns the model's status (0 optimal; 3 for an
// optimum of the scaled model that fails the unscaled test).
int lpClpReadPrimal(LpClpModel *m, double *x, int cols);
