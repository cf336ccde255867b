// Plenor back end of the LP layer: the library is opened at run time (plenorlibname, else
// "libplnr.so") and 24 names are bound into the context's 23 entry-point slots; plenordriver
// pushes the LP into a Plenor problem object, solves it and reads results and basis back.
// The CPLEX binding stub always ends the solve with -501.
#pragma once

#include <cstdint>

#include "context/runtime.h"

struct VPR_context;

// Entry points of the library (all return 0 on success unless stated).
extern "C" {
typedef int PlnrLoadLp(void *prob, const char *name, int ncols, int nrows, const char *rowType,
                       const double *rhs, const double *range, const double *obj,
                       const plnrint64 *colStart, const int *colCount, const int *rowIndex,
                       const double *values, const double *lb, const double *ub);
typedef int PlnrLoadQp(void *prob, const char *name, int ncols, int nrows, const char *rowType,
                       const double *rhs, const double *range, const double *obj,
                       const plnrint64 *colStart, const int *colCount, const int *rowIndex,
                       const double *values, const double *lb, const double *ub, plnrint64 qnnz,
                       const int *qrow, const int *qcol, const double *qval);
typedef int PlnrChgMCoef(void *prob, plnrint64 n, const int *rowIndex, const int *colIndex,
                         const double *values);
typedef int PlnrSetIntControl(void *prob, int control, plnrint64 value);
typedef int PlnrGetIntAttrib(void *prob, int attrib, plnrint64 *value);
typedef int PlnrChgMQObj(void *prob, plnrint64 n, const int *col1, const int *col2,
                         const double *values);
typedef int PlnrCreateProb(void **prob);
typedef int PlnrDestroyProb(void *prob);
typedef int PlnrInit(const char *path);
typedef int PlnrFree(void);
typedef int PlnrLpOptimize(void *prob, const char *flags);
typedef int PlnrGetDblAttrib(void *prob, int attrib, double *value);
typedef int PlnrGetLpSol(void *prob, double *x, double *slack, double *duals, double *reduced);
typedef int PlnrGetErrorMsg(char *buffer, int size);
typedef int PlnrSetDblControl(void *prob, int control, double value);
typedef int PlnrSetCheckedMode(int on);
typedef int PlnrGetBasis(void *prob, int *rowStatus, int *colStatus);
typedef int PlnrLoadBasis(void *prob, const int *rowStatus, const int *colStatus);
typedef int PlnrChgObj(void *prob, int n, const int *index, const double *obj);
typedef int PlnrChgBounds(void *prob, int n, const int *index, const char *type,
                          const double *bound);
typedef int PlnrChgRhs(void *prob, int n, const int *index, const double *rhs);
typedef int PlnrGetQObj(void *prob, double *qval, int first, int last);
typedef int PlnrDelCols(void *prob, int n, const int *index);
}

// Slots of ctx->plnrFns.
enum PlnrSlot : int {
  PLNR_loadlp, PLNR_loadqp, PLNR_chgmcoef, PLNR_setintcontrol, PLNR_getintattrib,
  PLNR_chgmqobj, PLNR_createprob, PLNR_destroyprob, PLNR_init, PLNR_free, PLNR_lpoptimize,
  PLNR_getdblattrib, PLNR_getlpsol, PLNR_geterrormsg, PLNR_setdblcontrol, PLNR_setcheckedmode,
  PLNR_getbasis, PLNR_loadbasis, PLNR_chgobj, PLNR_chgbounds, PLNR_chgrhs, PLNR_getqobj,
  PLNR_delcols, PLNR_NUM_SLOTS
};
static_assert(PLNR_NUM_SLOTS == 23, "23 entry-point slots");

// The 24 exported names in lookup order with their slots.
struct PlnrName {
  const char *name;
  int slot;
};
extern const PlnrName plnrNames[24];

// Library file opened when plenorlibname is not set or cannot be opened.
extern const char *const plnrDefaultLibrary;

// Typed access to a bound slot.
template <class F>
F *plnrFn(VPR_context *ctx, int slot) {
  return reinterpret_cast<F *>(ctx->plnrFns[slot]);
}

// Looks a name up in the handle; a lookup failure prints the loader's text and ends the solve
// with -501.
void *vpr_dlsym(VPR_context *ctx, void *handle, const char *name);
// Loads and binds the library once per context; a load or lookup failure ends the solve with
// -501 and leaves the context unbound (a later solve tries again).
void plenor_bind_check(VPR_context *ctx);
// Always ends the solve with -501 (no CPLEX entry point is ever bound).
[[noreturn]] void cplex_bind_check(VPR_context *ctx);
// Unbinds and closes the library (context release).
void plenorUnbind(VPR_context *ctx);

// Integer time-limit control for `remaining` seconds: -t with t the rounded remaining seconds
// when positive, else -1.
plnrint64 plenorTimeLimitControl(double remaining);

// One LP solve with the Plenor problem object `prob` (see clpdriver for the arrays; colCount
// and colIndex are the entries per column and the column of every entry).
void plenordriver(VPR_context *ctx, void *prob, int cols, int rows, int numEq, int32_t *status,
                  double *objective, double *x, double *rowDuals, double *reducedCosts,
                  int updateMode, const double *rowLower, const double *obj,
                  const long long *colStart, const int32_t *colCount, const int32_t *rowIndex,
                  const double *values, const double *colLower, const double *colUpper,
                  long long nnz, int32_t *basis, int32_t *iterations, const int32_t *colIndex,
                  int n, double *slacks);

// The multiplier LP (column-major, `rows` equality rows with right-hand sides rhs) on the
// problem object `prob`: controls, load as "lp2", solve, status and primal values into sol
// (cols). True only when the library reports the LP optimal; a failing call is reported
// (debug) and gives false, so that the caller keeps its previous multipliers.
bool plenorMultiplierLp(VPR_context *ctx, void *prob, int cols, int rows, int maxIterations,
                        const long long *colStart, const int32_t *rowIndex, const double *values,
                        const double *obj, const double *colLower, const double *colUpper,
                        const double *rhs, double *sol);
