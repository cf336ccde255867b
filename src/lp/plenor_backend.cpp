/*
 * Solves LPs through a solver library that is opened at run time and reached through a table of
 * function pointers in the context. Binding fills that table in one piece and must come before
 * either solve routine, because both call through the slots without a check. The step LP is loaded
 * or changed in place, solved, and translated into the layer's own status and basis codes;
 * lpReloadNeeded carries the need for a full load from one call to the next. The multiplier LP is
 * loaded afresh each time and hands back primal values alone.
 */
#include "lp/plenor_backend.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "activeset/activeset.h"
#include "report/debug_files.h"

// A bare file name, so dlopen looks for it along the loader's search path.
const char *const plnrDefaultLibrary = "libplnr.so";

// The coefficient-change slot is looked up twice: first as the 64-bit name, then as the plain
// one, which stands. Every name must therefore be exported.
const PlnrName plnrNames[24] = {
    {"PLNRloadlp64", PLNR_loadlp},         {"PLNRloadqp64", PLNR_loadqp},
    {"PLNRchgmcoef64", PLNR_chgmcoef},     {"PLNRsetintcontrol64", PLNR_setintcontrol},
    {"PLNRgetintattrib64", PLNR_getintattrib}, {"PLNRchgmqobj64", PLNR_chgmqobj},
    {"PLNRcreateprob", PLNR_createprob},   {"PLNRdestroyprob", PLNR_destroyprob},
    {"PLNRinit", PLNR_init},               {"PLNRfree", PLNR_free},
    {"PLNRlpoptimize", PLNR_lpoptimize},   {"PLNRgetdblattrib", PLNR_getdblattrib},
    {"PLNRgetlpsol", PLNR_getlpsol},       {"PLNRgeterrormsg", PLNR_geterrormsg},
    {"PLNRsetdblcontrol", PLNR_setdblcontrol}, {"PLNRsetcheckedmode", PLNR_setcheckedmode},
    {"PLNRgetbasis", PLNR_getbasis},       {"PLNRloadbasis", PLNR_loadbasis},
    {"PLNRchgobj", PLNR_chgobj},           {"PLNRchgbounds", PLNR_chgbounds},
    {"PLNRchgrhs", PLNR_chgrhs},           {"PLNRchgmcoef", PLNR_chgmcoef},
    {"PLNRgetqobj", PLNR_getqobj},         {"PLNRdelcols", PLNR_delcols},
};

namespace {

bool lpDebug(const VPR_context *ctx) { return ctx->opt.debug == 1 && ctx->opt.outlev > 0; }

// Reports a failing library call on standard error (debug output only).
void report(VPR_context *ctx, const char *fmt, int code = 0) __attribute__((format(printf, 2, 0)));
// The text may hold at most one conversion, and that one for an int. Messages without a conversion
// use the default code 0, which printf ignores as a surplus argument.
void report(VPR_context *ctx, const char *fmt, int code) {
  if (!lpDebug(ctx)) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  fprintf(stderr, fmt, code);
#pragma GCC diagnostic pop
}

}  // namespace

// A symbol may legally resolve to null, so dlerror and not the pointer decides about failure. The
// first dlerror call clears an older error that would otherwise be taken for this lookup's.
void *vpr_dlsym(VPR_context *ctx, void *handle, const char *name) {
  dlerror();
  void *fn = dlsym(handle, name);
  const char *err = dlerror();
  if (err) {
    vpr_printf(ctx, "%s\n", err);
    vpr_error_exit(ctx, VPR_RC_LP_SOLVER_FAILURE);
  }
  return fn;
}

void plenor_bind_check(VPR_context *ctx) {
  // Slots are filled all together or not at all, so one filled slot proves that the whole table is
  // bound.
  if (ctx->plnrFns[PLNR_init]) return;
  const char *named = ctx->opt.plenorlibname;
  void *handle = nullptr;
  std::string namedError;
  if (named) {
    handle = dlopen(named, RTLD_LAZY | RTLD_LOCAL);
    // The text is copied at once, because the dlopen of the default library below replaces the
    // loader's error state. It is printed only if the default fails to open too; a successful
    // fallback is silent.
    if (!handle) namedError = dlerror();
  }
  if (!handle) handle = dlopen(plnrDefaultLibrary, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char *err = dlerror();
    vpr_printf(ctx, "\n");
    if (named) {
      vpr_printf(ctx, "ERROR: Failed to load PLENOR library %s, error '%s'.\n", named,
                 namedError.c_str());
    } else {
      vpr_printf(ctx, "ERROR: Failed to load PLENOR library, error '%s'.\n", err ? err : "");
      vpr_printf(ctx, "       Tried %s\n", plnrDefaultLibrary);
    }
    vpr_error_exit(ctx, VPR_RC_LP_SOLVER_FAILURE);
  }
  // The slots are committed only when every name resolved: the initialisation slot marks a
  // complete binding, so a failed lookup must not leave it (or any other slot) filled.
  // A lookup that fails leaves through the error exit; the library is closed on that way out.
  struct CloseOnExit {
    // Armed while the names are looked up and disarmed by the null handle once all of them
    // resolved; from then on the context owns the library and plenorUnbind closes it.
    void *handle;
    ~CloseOnExit() {
      if (handle) dlclose(handle);
    }
  } closer{handle};
  void *fns[PLNR_NUM_SLOTS] = {};
  for (const PlnrName &e : plnrNames) fns[e.slot] = vpr_dlsym(ctx, handle, e.name);
  closer.handle = nullptr;
  ctx->plnrLibHandle = handle;
  std::copy(fns, fns + PLNR_NUM_SLOTS, ctx->plnrFns);
}

// The slots are cleared before the library is closed, so none of them points into unloaded code.
// The empty table also makes the next plenor_bind_check bind again. On a context that was never
// bound nothing is closed.
void plenorUnbind(VPR_context *ctx) {
  std::fill(ctx->plnrFns, ctx->plnrFns + PLNR_NUM_SLOTS, nullptr);
  if (ctx->plnrLibHandle) dlclose(ctx->plnrLibHandle);
  ctx->plnrLibHandle = nullptr;
}

// Each path ends in the error exit. Whether the library opens decides only if a load error is
// printed first.
void cplex_bind_check(VPR_context *ctx) {
  const char *defaultName = "libcplex1280.so";
  const char *named = ctx->opt.cplexlibname;
  void *handle = nullptr;
  std::string namedError;
  if (named) {
    handle = dlopen(named, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) namedError = dlerror();
  }
  if (!handle) handle = dlopen(defaultName, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char *err = dlerror();
    vpr_printf(ctx, "\n");
    if (named) {
      vpr_printf(ctx, "ERROR: Failed to load CPLEX library %s, error '%s'.\n", named,
                 namedError.c_str());
    } else {
      vpr_printf(ctx, "ERROR: Failed to load CPLEX library, error '%s'.\n", err ? err : "");
      vpr_printf(ctx, "       Tried %s\n", defaultName);
    }
  } else {
    dlclose(handle);  // nothing is bound from it: the CPLEX back end never solves an LP
  }
  vpr_error_exit(ctx, VPR_RC_LP_SOLVER_FAILURE);
}

// Rounds to the nearest whole second, halves upwards: 12.4 gives -12 and 12.5 gives -13. Below
// half a second, at zero or when the time is overdrawn the result is -1, so it is never 0. The cap
// of 9.2e18 keeps the conversion within the 64-bit range for a huge or infinite limit.
plnrint64 plenorTimeLimitControl(double remaining) {
  const double t = std::floor(remaining + 0.5);
  if (t >= 1.0) return -static_cast<plnrint64>(std::min(t, 9.2e18));
  return -1;
}

// The controls of a load (each failure reported, none fatal): data checking off, screen output
// off, presolve (when not -1), the dual simplex, the iteration limit and the tolerances.
static void setControls(VPR_context *ctx, void *prob, int presolve, int maxit, double feasTol,
                        double optTol) {
  int rc;
  auto setInt = plnrFn<PlnrSetIntControl>(ctx, PLNR_setintcontrol);
  auto setDbl = plnrFn<PlnrSetDblControl>(ctx, PLNR_setdblcontrol);
  // This call takes no problem object, unlike the controls below, which are set on prob.
  if ((rc = plnrFn<PlnrSetCheckedMode>(ctx, PLNR_setcheckedmode)(0)) != 0)
    report(ctx, "Failure to turn off data checking, error %d.\n", rc);
  if ((rc = setInt(prob, 8035, 0)) != 0)
    report(ctx, "Failure to turn on screen indicator, error %d.\n", rc);
  // A presolve of -1 skips the call and leaves the control as the problem object has it.
  if (presolve >= 0 && (rc = setInt(prob, 8011, presolve)) != 0)
    report(ctx, "Failure to turn off presolve, error %d.\n", rc);
  if ((rc = setInt(prob, 8023, 2)) != 0) report(ctx, "Failure to set LP algorithm %d.\n", rc);
  if ((rc = setInt(prob, 8007, maxit)) != 0)
    report(ctx, "Failure to set simplex iteration limit: %d.\n", rc);
  if ((rc = setDbl(prob, 7003, feasTol)) != 0)
    report(ctx, "Failure to set feasibility tolerance: %d.\n", rc);
  if ((rc = setDbl(prob, 7006, optTol)) != 0)
    report(ctx, "Failure to set optimality tolerance:  %d.\n", rc);
}

void plenordriver(VPR_context *ctx, void *prob, int cols, int rows, int numEq, int32_t *status,
                  double *objective, double *x, double *rowDuals, double *reducedCosts,
                  int updateMode, const double *rowLower, const double *obj,
                  const long long *colStart, const int32_t *colCount, const int32_t *rowIndex,
                  const double *values, const double *colLower, const double *colUpper,
                  long long nnz, int32_t *basis, int32_t *iterations, const int32_t *colIndex,
                  int n, double *slacks) {
  // Every failing step up to the solution read sets the failed flag instead of returning, so that
  // all of them end in one place with the same outputs. The flag also keeps the solve and the
  // reads from running on a model that was only partly updated.
  ActiveSetData &as = ctx->ps.as;
  // Row entries of the basis are written for at most slqpNumRows rows, even when the LP has more.
  const int outRows = std::min(as.slqpNumRows, rows);
  int rc;
  // A call that fails between the load and the solution read leaves no usable solution: the
  // LP ends with status 3, a zero step and a full load next time.
  bool failed = false;

  // 1. Controls, set at a full load and kept by the problem object.
  if (updateMode == 0) {
    // Without a user limit, 50 columns give 1000 iterations and 300 columns give 3000.
    const int maxit = ctx->opt.simplex_maxit >= 1 ? ctx->opt.simplex_maxit
                                                  : std::max(1000, 10 * cols);
    double feasTol = ctx->opt.act_lpfeastol;
    // In a MIP node the tolerance can only get tighter: 1e-8 becomes 1e-10, while 1e-12 stays.
    if (ctx->isMipNodeSub) feasTol = std::min(feasTol, 1e-10);
    setControls(ctx, prob, ctx->opt.act_lppresolve == 1 ? 1 : 0, maxit, feasTol, 1e-8);
  }

  // 2. Row types.
  std::vector<char> rowTypes(static_cast<size_t>(std::max(rows, 1)));
  // The equality rows must come first. With 'E' and 'G' rows alone, rowLower serves as the
  // right-hand side of every row, and the load needs no range array.
  for (int i = 0; i < rows; i++) rowTypes[i] = i < numEq ? 'E' : 'G';

  // 3.-5. Load or change.
  std::vector<plnrint64> starts;
  // The column starts are copied into the library's own 64-bit type, with the closing entry, so
  // colStart must hold cols + 1 values. A load that succeeds clears lpReloadNeeded.
  auto loadLp = [&](const char *msg) {
    starts.assign(colStart, colStart + cols + 1);
    rc = plnrFn<PlnrLoadLp>(ctx, PLNR_loadlp)(prob, "lp", cols, rows, rowTypes.data(), rowLower,
                                              nullptr, obj, starts.data(), colCount, rowIndex,
                                              values, colLower, colUpper);
    if (rc != 0) {
      report(ctx, msg, rc);
      failed = true;
    } else {
      as.lpReloadNeeded = 0;
    }
  };
  if (updateMode == 0 || as.sqpQPEnabled) {
    // The QP of an SQP step is not sent to this back end in this build: the LP is loaded.
    loadLp(updateMode == 0 ? "Failed to copy problem. %d\n" : "Failed to load LP problem. %d\n");
  } else {
    // One identity list 0, 1, 2, ... serves the objective, the sides and the bounds alike, so it
    // is as long as the larger of columns and rows.
    std::vector<int> idx(static_cast<size_t>(std::max({cols, rows, 1})));
    for (size_t k = 0; k < idx.size(); k++) idx[k] = static_cast<int>(k);
    // The objective is sent in each of the modes 1, 2 and 3; the blocks below add what else has
    // changed.
    if (plnrFn<PlnrChgObj>(ctx, PLNR_chgobj)(prob, cols, idx.data(), obj) != 0) {
      report(ctx, "Failed to change problem objective.\n");
      failed = true;
    }
    if (updateMode == 3) {
      // The nnz entries are addressed as row, column and value triples, so rowIndex, colIndex and
      // values must run in step.
      if (plnrFn<PlnrChgMCoef>(ctx, PLNR_chgmcoef)(prob, nnz, rowIndex, colIndex, values) != 0) {
        report(ctx, "Failed to change matrix coefficients.\n");
        failed = true;
      }
      if (plnrFn<PlnrChgRhs>(ctx, PLNR_chgrhs)(prob, rows, idx.data(), rowLower) != 0) {
        report(ctx, "Failed to change rhs.\n");
        failed = true;
      }
    }
    // Only the first n columns get new bounds; this block leaves the columns after them as they
    // were loaded.
    if (updateMode == 1 || updateMode == 3) {
      std::vector<char> types(static_cast<size_t>(std::max(n, 1)), 'L');
      auto chg = plnrFn<PlnrChgBounds>(ctx, PLNR_chgbounds);
      if (chg(prob, n, idx.data(), types.data(), colLower) != 0) {
        report(ctx, "Failed to change lower bound.\n");
        failed = true;
      }
      std::fill(types.begin(), types.end(), 'U');
      if (chg(prob, n, idx.data(), types.data(), colUpper) != 0) {
        report(ctx, "Failed to change upper bound.\n");
        failed = true;
      }
    }
  }

  // 6. Time limit.
  const double used = ctx->timers ? getElapsedTime(ctx->timers, TIMER_SOLVE) : 0.0;
  // Set at each call and not just at a load, because the remaining time shrinks: with a limit of
  // 100 seconds and 37.6 used, 62.4 remain and the control becomes -62.
  if ((rc = plnrFn<PlnrSetIntControl>(ctx, PLNR_setintcontrol)(
           prob, 8020, plenorTimeLimitControl(ctx->opt.maxtime_real - used))) != 0)
    report(ctx, "Failure to set max time limit, error %d.\n", rc);

  // 7. Solve.
  if (!failed) {
    const char *flags = "d";
    // An explicit act_lpalg wins. Otherwise mode 2 has its own choice: it changes the objective
    // alone, so a basis that was primal feasible stays so.
    switch (ctx->opt.act_lpalg) {
      case 1: flags = "p"; break;
      case 2: flags = "d"; break;
      case 3: flags = "b"; break;
      default: flags = updateMode == 2 ? "p" : "d"; break;
    }
    if ((rc = plnrFn<PlnrLpOptimize>(ctx, PLNR_lpoptimize)(prob, flags)) != 0) {
      report(ctx, "Failed to setLP algorithm (status = %d).\n", rc);
      report(ctx, "Failed to optimize LP (status = %d).\n", rc);
      failed = true;
    }
  }

  // 8.-9. Status, objective, solution.
  plnrint64 lpstat = 0;
  if (!failed) {
    // A status other than 1 is no failure here: the solution is still read, and the switch further
    // down translates the status.
    if (plnrFn<PlnrGetIntAttrib>(ctx, PLNR_getintattrib)(prob, 1010, &lpstat) != 0) {
      report(ctx, "Failed to obtain LP solution status.\n");
      failed = true;
    } else if (ctx->opt.debug == 1 && lpstat != 1) {
      vpr_printf(ctx, "PLNR LP/QP solution status = %d\n", static_cast<int>(lpstat));
    }
  }
  if (!failed && plnrFn<PlnrGetDblAttrib>(ctx, PLNR_getdblattrib)(prob, 2001, objective) != 0) {
    report(ctx, "Failed to obtain LP objective.\n");
    failed = true;
  }
  if (!failed &&
      (rc = plnrFn<PlnrGetLpSol>(ctx, PLNR_getlpsol)(prob, x, slacks, rowDuals, reducedCosts)) !=
          0) {
    if (lpDebug(ctx)) fprintf(stderr, "Failed to obtain solution. (status=%d)\n", rc);
    vpr_printf(ctx, "Failed to obtain solution. (status=%d)\n", rc);
    failed = true;
  }
  if (failed) {
    // The duals, the reduced costs and the basis are not reset. x needs room for outRows + 1 +
    // cols entries: with 3 rows and 5 columns, 9 values are zeroed.
    as.lpReloadNeeded = 1;
    *status = 3;
    *iterations = 0;
    *objective = 0.0;
    std::fill(x, x + outRows + 1 + cols, 0.0);
    return;
  }
  // Translates the library's status into the layer's own. Codes not listed share 3 with a failed
  // call, but then x keeps the values read and no reload is asked for.
  switch (lpstat) {
    case 1: *status = 0; break;
    case 2: *status = 4; break;
    case 5:
      *status = 5;
      // The flag is raised only when the problem itself is an LP; in other problems an unbounded
      // subproblem shows in the status alone.
      if (ctx->tr.isLP) as.lpUnboundedLP = 1;
      break;
    case 4: *status = 2; break;
    default: *status = 3; break;
  }
  // Stays 0 when the count cannot be read, and is cut to the largest 32-bit value before it is
  // narrowed.
  plnrint64 its = 0;
  if (plnrFn<PlnrGetIntAttrib>(ctx, PLNR_getintattrib)(prob, 1009, &its) != 0)
    report(ctx, "Failed to obtain LP iteration count.\n");
  *iterations = static_cast<int32_t>(std::min<plnrint64>(its, 2147483647));

  // 10. Basis.
  std::vector<int> rowStat(static_cast<size_t>(std::max(rows, 1))), colStat(
      static_cast<size_t>(std::max(cols, 1)));
  // A failure here is not fatal: status and solution stand, and the caller's basis array keeps its
  // old content.
  if ((rc = plnrFn<PlnrGetBasis>(ctx, PLNR_getbasis)(prob, rowStat.data(), colStat.data())) != 0) {
    report(ctx, "Failed to obtain basis: status=%d\n", rc);
    return;
  }
  // Indexed by the library's column code: 0 stays 0, 1 becomes 3, 2 becomes 1 and 3 becomes 2. A
  // code outside 0 to 3 is stored as 0.
  static const int colMap[4] = {0, 3, 1, 2};
  for (int j = 0; j < cols; j++)
    basis[j] = colStat[j] >= 0 && colStat[j] <= 3 ? colMap[colStat[j]] : 0;
  // Row entries follow the column entries, so with 5 columns row 2 lands in basis[7]. Rows know
  // just two values here, 3 and 0.
  for (int i = 0; i < outRows; i++)
    basis[cols + i] = rowStat[i] == 1 || rowStat[i] == 3 ? 3 : 0;
}

// The values go straight into sol, also when the status is not optimal, so sol may be used only
// after a true result. The controls and the model of prob are replaced without setting
// lpReloadNeeded; a prob that plenordriver also uses needs a full load there afterwards.
bool plenorMultiplierLp(VPR_context *ctx, void *prob, int cols, int rows, int maxIterations,
                        const long long *colStart, const int32_t *rowIndex, const double *values,
                        const double *obj, const double *colLower, const double *colUpper,
                        const double *rhs, double *sol) {
  int rc;
  setControls(ctx, prob, -1, maxIterations, 1e-10, 1e-10);

  // Every row is an equality (stationarity of the Lagrangian); the entries per column come
  // from the column starts.
  std::vector<char> rowTypes(static_cast<size_t>(std::max(rows, 1)), 'E');
  std::vector<plnrint64> starts(colStart, colStart + cols + 1);
  std::vector<int> counts(static_cast<size_t>(std::max(cols, 1)));
  // Starts of 0, 2, 5 give counts of 2 and 3.
  for (int j = 0; j < cols; j++) counts[j] = static_cast<int>(colStart[j + 1] - colStart[j]);
  if ((rc = plnrFn<PlnrLoadLp>(ctx, PLNR_loadlp)(prob, "lp2", cols, rows, rowTypes.data(), rhs,
                                                 nullptr, obj, starts.data(), counts.data(),
                                                 rowIndex, values, colLower, colUpper)) != 0) {
    report(ctx, "Failed to copy problem. %d\n", rc);
    return false;
  }
  // No flag is passed, so the algorithm control set by setControls is the only choice made here.
  if (plnrFn<PlnrLpOptimize>(ctx, PLNR_lpoptimize)(prob, "") != 0) {
    report(ctx, "Failed to optimize LP.\n");
    return false;
  }
  plnrint64 status = 0;
  if (plnrFn<PlnrGetIntAttrib>(ctx, PLNR_getintattrib)(prob, 1010, &status) != 0) {
    report(ctx, "Failed to obtain LP solution status.\n");
    return false;
  }
  // A status that is not optimal is logged and the reading goes on; the last line turns it into
  // false.
  if (status != 1 && lpDebug(ctx) && ctx->ps.slqpDebugFiles && ctx->ps.slqpDebugFiles->lp)
    fprintf(ctx->ps.slqpDebugFiles->lp, "Error in LP2 solve: status=%d\n",
            static_cast<int>(status));
  // Slacks, duals and reduced costs are read into scratch: only the primal values are used.
  std::vector<double> slack(static_cast<size_t>(std::max(rows, 1))),
      duals(static_cast<size_t>(std::max(rows, 1))), reduced(static_cast<size_t>(std::max(cols, 1)));
  if ((rc = plnrFn<PlnrGetLpSol>(ctx, PLNR_getlpsol)(prob, sol, slack.data(), duals.data(),
                                                     reduced.data())) != 0) {
    report(ctx, "Failed to obtain solution. (status=%d)\n", rc);
    return false;
  }
  return status == 1;
}
