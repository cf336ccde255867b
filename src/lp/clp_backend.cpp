#include "lp/clp_backend.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include <ClpSimplex.hpp>
#include <ClpSolve.hpp>
#include <CoinPackedMatrix.hpp>

#include "activeset/activeset.h"
#include "context/runtime.h"
#include "report/debug_files.h"
#include "lp/lp_layer.h"
#include "transform/internal_problem.h"

struct LpClpModel {
  ClpSimplex *simplex;
  void *handler;  // no message handler is installed: the log level keeps Clp silent
  // The last solve was a warm one that kept Clp's work areas and factorization (and the model's
  // shape has not changed since): the next warm solve may tell Clp what stayed the same.
  bool keptWork;
};

LpClpFaultFn *lpClpFaultHook = nullptr;

namespace {

void fault(const char *entry) {
  if (lpClpFaultHook) lpClpFaultHook(entry);
}

// Runs body with every exception turned into the entry points' codes.
template <class F>
int guarded(F &&body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return LP_CLP_OUT_OF_MEMORY;
  } catch (...) {
    return LP_CLP_EXCEPTION;
  }
}

bool lpDebug(const VPR_context *ctx) { return ctx->opt.debug == 1 && ctx->opt.outlev > 0; }

FILE *lpDebugFile(VPR_context *ctx) {
  if (!lpDebug(ctx) || !ctx->ps.slqpDebugFiles) return nullptr;
  return ctx->ps.slqpDebugFiles->lp;
}

// Out of memory inside the LP solver: message, return code and solve state, error exit.
[[noreturn]] void lpOutOfMemory(VPR_context *ctx) {
  if (ctx->opt.outlev > 0) vpr_printf(ctx, "Not enough memory (LP solver).\n");
  vpr_error_exit(ctx, VPR_RC_MEMORY_EXHAUSTED);
}

// Own basis code -> Clp status (-1: leave Clp's own), for columns and rows alike.
int ownToClp(int code) {
  switch (code) {
    case 1: return ClpSimplex::atUpperBound;
    case 3: return ClpSimplex::basic;
    case 0: return ClpSimplex::atLowerBound;
    default: return -1;
  }
}

int clpColumnToOwn(int s) {
  switch (s) {
    case ClpSimplex::isFree:
    case ClpSimplex::basic: return 3;
    case ClpSimplex::atUpperBound: return 1;
    case ClpSimplex::atLowerBound:
    case ClpSimplex::isFixed: return 0;
    case ClpSimplex::superBasic: return 2;
    default: return 0;
  }
}

int clpRowToOwn(int s) {
  switch (s) {
    case ClpSimplex::atUpperBound:
    case ClpSimplex::atLowerBound:
    case ClpSimplex::isFixed: return 0;
    default: return 3;  // free, basic, superbasic
  }
}

// Clp's optimum of the scaled model fails the optimality or feasibility test of the unscaled
// model (secondary status 2: primal, 3: dual, 4: both).
bool unscaledFails(const ClpSimplex *s) {
  return s->status() == 0 && s->secondaryStatus() >= 2 && s->secondaryStatus() <= 4;
}

// A linear program's two-sided constraint reaches the row form as two rows, c - cLo + J d >= 0
// and cUp - c - J d >= 0 (side by side, or apart when presolve carried the upper side as a
// constraint of its own). Clp takes it as the one ranged row cLo - c <= J d <= cUp - c: the same
// LP with fewer rows (a third more on LPs whose constraints are mostly ranged) and no pair of
// rows that can never both be basic, so the simplex does less work per iteration and needs
// fewer. Rows with elastic columns (nonlinear problems) stay as they are: each has its own.
struct RowMerge {
  int clpRows = 0;
  std::vector<int> first, second;  // per Clp row: its layer row(s); second -1 when single
  std::vector<int32_t> start, index;
  std::vector<double> value, lower, upper;
};

// Builds the merged LP when the layer's LP has such pairs; false leaves the LP as it is.
bool buildRowMerge(const VPR_context *ctx, int cols, int rows, const int32_t *start,
                   const int32_t *index, const double *value, const double *rowLower,
                   const double *rowUpper, RowMerge &rm) {
  const ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  if (as.lpPenaltyMode != 0 || rows != as.slqpNumRows || !as.rowConMap || !as.conRowMap ||
      !t.cBndTypeInternal)
    return false;
  // partner[r]: the second row of the pair whose first row is r; -2 marks a second row.
  std::vector<int> partner(static_cast<size_t>(rows), -1);
  bool any = false;
  for (int r = t.numEqCons; r < rows; r++) {
    const int ic = as.rowConMap[r];
    if (ic < 0 || ic >= t.mInternal || partner[r] == -2) continue;
    int r2 = -1;
    if (t.cBndTypeInternal[ic] == BND_BOTH) {
      if (r + 1 < rows && as.rowConMap[r + 1] == ic) r2 = r + 1;
    } else if (t.splitPartner && t.cBndTypeInternal[ic] == BND_LOWER) {
      const int pc = t.splitPartner[ic];
      if (pc > ic && pc < t.mInternal && t.cBndTypeInternal[pc] == BND_UPPER &&
          t.splitPartner[pc] == ic)
        r2 = as.conRowMap[pc] - 1;
    }
    if (r2 <= r || r2 >= rows || partner[r2] != -1 || as.rowConMap[r2] < 0) continue;
    partner[r] = r2;
    partner[r2] = -2;
    any = true;
  }
  if (!any) return false;
  std::vector<int> clpRowOf(static_cast<size_t>(rows), -1);
  rm.first.clear();
  rm.second.clear();
  for (int r = 0; r < rows; r++) {
    if (partner[r] == -2) continue;  // the first row negated: no Clp row of its own
    clpRowOf[r] = static_cast<int>(rm.first.size());
    rm.first.push_back(r);
    rm.second.push_back(partner[r]);
  }
  rm.clpRows = static_cast<int>(rm.first.size());
  rm.lower.resize(rm.clpRows);
  rm.upper.resize(rm.clpRows);
  for (int k = 0; k < rm.clpRows; k++) {
    const int r = rm.first[k], r2 = rm.second[k];
    rm.lower[k] = rowLower[r];
    rm.upper[k] = r2 < 0 ? rowUpper[r] : std::max(-rowLower[r2], rowLower[r]);
  }
  rm.start.resize(static_cast<size_t>(cols) + 1);
  rm.index.clear();
  rm.value.clear();
  rm.index.reserve(static_cast<size_t>(start[cols]));
  rm.value.reserve(static_cast<size_t>(start[cols]));
  rm.start[0] = 0;
  for (int j = 0; j < cols; j++) {
    for (int32_t p = start[j]; p < start[j + 1]; p++) {
      const int k = clpRowOf[index[p]];
      if (k < 0) continue;  // entry of a second row
      rm.index.push_back(k);
      rm.value.push_back(value[p]);
    }
    rm.start[j + 1] = static_cast<int32_t>(rm.index.size());
  }
  return true;
}

// Clp's status of a merged row -> the layer's codes of its two rows: the lower side binding is
// the first row at its bound, the upper side the second one.
void mergedRowToOwn(int s, int32_t *codeFirst, int32_t *codeSecond) {
  switch (s) {
    case ClpSimplex::atLowerBound: *codeFirst = 0, *codeSecond = 3; break;
    case ClpSimplex::atUpperBound: *codeFirst = 3, *codeSecond = 0; break;
    case ClpSimplex::isFixed: *codeFirst = 0, *codeSecond = 0; break;
    default: *codeFirst = 3, *codeSecond = 3; break;  // free, basic, superbasic
  }
}

// The layer's codes of a pair -> Clp's status of the merged row (-1: leave Clp's own).
int ownPairToClp(int codeFirst, int codeSecond) {
  if (codeFirst == 0 || codeFirst == 1) return ClpSimplex::atLowerBound;
  if (codeSecond == 0 || codeSecond == 1) return ClpSimplex::atUpperBound;
  if (codeFirst == 3 && codeSecond == 3) return ClpSimplex::basic;
  return -1;
}

}  // namespace

LpClpModel *vprClpNewModel() {
  LpClpModel *m = nullptr;
  try {
    fault("Clp_newModel");
    m = new LpClpModel{nullptr, nullptr, false};
    m->simplex = new ClpSimplex();
    return m;
  } catch (...) {
    delete m;
    return nullptr;
  }
}

void vprClpDeleteModel(LpClpModel *m) {
  if (!m) return;
  delete m->simplex;
  delete m;
}

int vprClpLoadProblem(LpClpModel *m, int numcols, int numrows, const int32_t *start,
                      const int32_t *index, const double *value, const double *collb,
                      const double *colub, const double *obj, const double *rowlb,
                      const double *rowub) {
  return guarded([&] {
    fault("Clp_loadProblem");
    static_assert(sizeof(CoinBigIndex) == sizeof(int32_t), "Clp built with 32-bit starts");
    if (m->keptWork) {
      // Work areas kept for the previous LP are sized and scaled for it: a new LP starts on a
      // fresh simplex object that takes over the settings of the old one.
      ClpSimplex *old = m->simplex;
      ClpSimplex *fresh = new ClpSimplex();
      fresh->setLogLevel(old->logLevel());
      fresh->setMaximumIterations(old->maximumIterations());
      fresh->setMaximumSeconds(old->maximumSeconds());
      fresh->setPrimalTolerance(old->primalTolerance());
      fresh->setDualTolerance(old->dualTolerance());
      fresh->scaling(old->scalingFlag());
      m->simplex = fresh;
      m->keptWork = false;
      delete old;
    }
    m->simplex->loadProblem(numcols, numrows, start, index, value, collb, colub, obj, rowlb,
                            rowub);
    return 0;
  });
}

int vprClpChgMatrix(LpClpModel *m, int numcols, int numrows, const int32_t *start,
                    const int32_t *index, const double *value) {
  return guarded([&] {
    fault("Clp_chgMatrix");
    const int nnz = start[numcols];
    std::vector<int> lengths(static_cast<size_t>(numcols));
    for (int j = 0; j < numcols; j++) lengths[j] = start[j + 1] - start[j];
    // The model takes ownership of the new matrix and deletes the old one; bounds, objective
    // and the status arrays (the basis) stay as they are.
    CoinPackedMatrix *matrix = new CoinPackedMatrix(true, numrows, numcols, nnz, value, index,
                                                    start, lengths.data());
    m->simplex->replaceMatrix(matrix, true);
    // Clp rebuilds its copies of the matrix on the next solve: no hint is given for it.
    m->keptWork = false;
    return 0;
  });
}

int vprClpDual(LpClpModel *m, int ifValuesPass) {
  return guarded([&] {
    fault("Clp_dual");
    m->keptWork = false;
    return m->simplex->dual(ifValuesPass, 0);
  });
}

bool vprClpMatrixEquals(const LpClpModel *m, int numcols, int numrows, const int32_t *start,
                        const int32_t *index, const double *value) {
  const ClpSimplex *s = m->simplex;
  if (s->numberColumns() != numcols || s->numberRows() != numrows) return false;
  const CoinPackedMatrix *a = s->matrix();
  if (!a || !a->isColOrdered() || a->getNumCols() != numcols) return false;
  const CoinBigIndex *aStart = a->getVectorStarts();
  const int *aLen = a->getVectorLengths();
  const int *aIndex = a->getIndices();
  const double *aValue = a->getElements();
  for (int j = 0; j < numcols; j++) {
    const int len = start[j + 1] - start[j];
    if (aLen[j] != len) return false;
    const CoinBigIndex p = aStart[j], q = start[j];
    for (int k = 0; k < len; k++)
      if (aIndex[p + k] != index[q + k] || aValue[p + k] != value[q + k]) return false;
  }
  return true;
}

int vprClpDualWarm(LpClpModel *m, unsigned changed) {
  return guarded([&] {
    fault("Clp_dual");
    ClpSimplex *s = m->simplex;
    // Bit 1 keeps the work areas and the factorization at the end of the solve. When they were
    // kept by the previous solve and only the data in `changed` differs, the model is told so
    // (the set bits of its change record say what stayed the same; Clp's own bulk setters clear
    // them all): bit 4 then skips rebuilding what did not change and bit 2 starts from the kept
    // factorization, which stays valid while matrix and basis are those it was computed for.
    int options = 1;
    if (m->keptWork && !(changed & kLpClpMatrixChanged)) {
      unsigned same = ROW_COLUMN_COUNTS_SAME | MATRIX_SAME | MATRIX_JUST_ROWS_ADDED |
                      MATRIX_JUST_COLUMNS_ADDED | ROW_LOWER_SAME | ROW_UPPER_SAME |
                      OBJECTIVE_SAME | COLUMN_LOWER_SAME | COLUMN_UPPER_SAME;
      if (changed & kLpClpObjectiveChanged) same &= ~static_cast<unsigned>(OBJECTIVE_SAME);
      if (changed & kLpClpRowSidesChanged)
        same &= ~static_cast<unsigned>(ROW_LOWER_SAME | ROW_UPPER_SAME);
      if (changed & kLpClpColumnBoundsChanged)
        same &= ~static_cast<unsigned>(COLUMN_LOWER_SAME | COLUMN_UPPER_SAME);
      s->setWhatsChanged(static_cast<int>(same));
      options |= 2 | 4;
    }
    m->keptWork = false;
    const int result = s->dual(0, options);
    m->keptWork = true;
    return result;
  });
}

int vprClpPrimal(LpClpModel *m, int ifValuesPass) {
  return guarded([&] {
    fault("Clp_primal");
    m->keptWork = false;
    return m->simplex->primal(ifValuesPass, 0);
  });
}

int vprClpInitialDualSolve(LpClpModel *m) {
  return guarded([&] {
    fault("Clp_initialDualSolve");
    m->keptWork = false;
    return m->simplex->initialDualSolve();
  });
}

int vprClpInitialDualSolveUnpresolved(LpClpModel *m) {
  return guarded([&] {
    fault("Clp_initialSolve");
    m->keptWork = false;
    ClpSolve options;
    options.setSolveType(ClpSolve::useDual);
    options.setPresolveType(ClpSolve::presolveOff);
    return m->simplex->initialSolve(options);
  });
}

bool lpClpSkipsPresolve(int cols, int rows) {
  return static_cast<long long>(cols) >= static_cast<long long>(kLpClpWideRatio) * rows;
}

int vprClpInitialPrimalSolve(LpClpModel *m) {
  return guarded([&] {
    fault("Clp_initialPrimalSolve");
    m->keptWork = false;
    return m->simplex->initialPrimalSolve();
  });
}

int vprClpResolveUnscaled(LpClpModel *m) {
  ClpSimplex *s = m->simplex;
  if (!unscaledFails(s)) return 0;
  const int scaling = s->scalingFlag();
  const bool dualWrong = s->secondaryStatus() != 2;
  s->scaling(0);
  m->keptWork = false;
  const int result = dualWrong ? vprClpPrimal(m, 0) : vprClpDual(m, 0);
  s->scaling(scaling);
  return result;
}

int lpSimplexIterationLimit(int simplexMaxit, int cols) {
  if (simplexMaxit >= 1) return simplexMaxit;
  const long long ten = 10LL * cols;
  return static_cast<int>(std::min<long long>(std::max<long long>(1000, ten), 2147483647LL));
}

void setSmallElementsToZero(VPR_context *, int cols, int rows, long long nnz, double *obj,
                            double *values, double tol, double *colLower, double *colUpper,
                            double *rowLower, double *rowUpper) {
  auto clean = [tol](double *a, long long len) {
    if (!a) return;
    for (long long i = 0; i < len; i++)
      if (std::fabs(a[i]) < tol) a[i] = 0.0;
  };
  clean(obj, cols);
  clean(values, nnz);
  clean(colLower, cols);
  clean(colUpper, cols);
  clean(rowLower, rows);
  clean(rowUpper, rows);
  if (colLower && colUpper)
    for (int j = 0; j < cols; j++) colUpper[j] = std::max(colUpper[j], colLower[j]);
  if (rowLower && rowUpper)
    for (int i = 0; i < rows; i++) rowUpper[i] = std::max(rowUpper[i], rowLower[i]);
}

LpClpRange lpClpCheckData(int cols, int rows, long long nnz, const double *obj,
                          const double *values, double *colLower, double *colUpper,
                          double *rowLower, double *rowUpper) {
  constexpr double inf = kLpClpInfinity;
  // A lower bound or side beyond the infinity means none; an upper one likewise.
  auto bounds = [](double *lo, double *up, int len, LpClpRange::Kind kLo,
                      LpClpRange::Kind kUp) -> LpClpRange {
    for (int i = 0; i < len; i++) {
      if (lo) {
        if (std::isnan(lo[i]) || lo[i] >= inf) return {kLo, i, lo[i]};
        if (lo[i] <= -inf) lo[i] = -DBL_MAX;
      }
      if (up) {
        if (std::isnan(up[i]) || up[i] <= -inf) return {kUp, i, up[i]};
        if (up[i] >= inf) up[i] = DBL_MAX;
      }
    }
    return {};
  };
  if (obj)
    for (int j = 0; j < cols; j++)
      if (!(std::fabs(obj[j]) < inf)) return {LpClpRange::Cost, j, obj[j]};
  if (values)
    for (long long k = 0; k < nnz; k++)
      if (!(std::fabs(values[k]) < inf))
        return {LpClpRange::Entry, static_cast<int>(std::min<long long>(k, INT32_MAX)), values[k]};
  LpClpRange r = bounds(colLower, colUpper, cols, LpClpRange::ColLower, LpClpRange::ColUpper);
  if (r.kind != LpClpRange::InRange) return r;
  return bounds(rowLower, rowUpper, rows, LpClpRange::RowLower, LpClpRange::RowUpper);
}

const char *lpClpRangeName(LpClpRange::Kind kind) {
  switch (kind) {
    case LpClpRange::Cost: return "cost of column";
    case LpClpRange::Penalty: return "penalty parameter on column";
    case LpClpRange::Entry: return "matrix entry";
    case LpClpRange::ColLower: return "lower bound of column";
    case LpClpRange::ColUpper: return "upper bound of column";
    case LpClpRange::RowLower: return "lower side of row";
    case LpClpRange::RowUpper: return "upper side of row";
    default: return "value";
  }
}

double lpClpTimeLimit(VPR_context *ctx) {
  const double used = ctx->timers ? getElapsedTimeCPU(ctx->timers, CPU_TIMER_SOLVE) : 0.0;
  return std::max(0.01, std::min(ctx->opt.maxtime_real, ctx->opt.maxtimecpu) - used);
}

void clpdriver(VPR_context *ctx, int cols, int rows, int32_t *status, double *objective,
               double *x, double *rowDuals, double *reducedCosts, int updateMode,
               double *rowLower, double *obj, const long long *colStart,
               const int32_t *rowIndex, double *values, double *colLower, double *colUpper,
               double *rowUpper, long long nnz, int32_t *basis, int32_t *iterations) {
  ActiveSetData &as = ctx->ps.as;
  const int outRows = as.slqpNumRows;

  // 1. Tiny entries would only disturb the simplex: they become 0.
  setSmallElementsToZero(ctx, cols, rows, nnz, obj, values, 5e-16, colLower, colUpper, rowLower,
                         rowUpper);

  // Clp aborts the process on a cost of 1e25 or more and cannot solve meaningfully with data
  // beyond its infinity (a diverging iterate, a huge gradient or penalty parameter): such an LP
  // ends the solve with a code instead. Bounds and sides beyond the infinity become infinite.
  LpClpRange bad = lpClpCheckData(cols, rows, nnz, obj, values, colLower, colUpper, rowLower,
                                  rowUpper);
  if (bad.kind != LpClpRange::InRange) {
    const int n = ctx->tr.nInternal;
    if (bad.kind == LpClpRange::Cost && n > 0 && bad.index >= n && as.lpPenaltyMode != 0 &&
        bad.index < as.lpNumColsBase)
      bad.kind = LpClpRange::Penalty;
    if (ctx->opt.outlev > 0)
      vpr_printf(ctx,
                 "ERROR: The LP subproblem cannot be solved: %s %d is %g, beyond the LP "
                 "solver's range (%g).\n",
                 lpClpRangeName(bad.kind), bad.index, bad.value, kLpClpInfinity);
    vpr_error_exit(ctx, VPR_RC_LP_SOLVER_FAILURE);
  }

  // 2. Clp takes 32-bit column starts.
  std::vector<int32_t> starts;
  try {
    starts.resize(static_cast<size_t>(cols) + 1);
  } catch (const std::bad_alloc &) {
    lpOutOfMemory(ctx);
  }
  for (int j = 0; j <= cols; j++) {
    if (colStart[j] > 2147483647LL) lpOutOfMemory(ctx);
    starts[j] = static_cast<int32_t>(colStart[j]);
  }

  LpClpModel *m = static_cast<LpClpModel *>(as.clpModel);
  ClpSimplex *s = m->simplex;

  // The LP as Clp gets it: a linear program's two-sided constraints as ranged rows.
  RowMerge rm;
  const bool merged = buildRowMerge(ctx, cols, rows, starts.data(), rowIndex, values, rowLower,
                                    rowUpper, rm);
  const int clpRows = merged ? rm.clpRows : rows;
  const int32_t *clpStart = merged ? rm.start.data() : starts.data();
  const int32_t *clpIndex = merged ? rm.index.data() : rowIndex;
  const double *clpValue = merged ? rm.value.data() : values;
  double *clpRowLower = merged ? rm.lower.data() : rowLower;
  double *clpRowUpper = merged ? rm.upper.data() : rowUpper;

  // 3. Limits and tolerances.
  s->setLogLevel(-1);
  s->setMaximumIterations(lpSimplexIterationLimit(ctx->opt.simplex_maxit, cols));
  s->setMaximumSeconds(lpClpTimeLimit(ctx));
  double feasTol = ctx->opt.act_lpfeastol;
  if (ctx->isMipNodeSub) feasTol = std::min(feasTol, 1e-10);
  s->setPrimalTolerance(feasTol);
  s->setDualTolerance(1e-8);

  // 4. Push what the update mode asks for and solve.
  int result = 0;
  if (updateMode == 0) {
    result = vprClpLoadProblem(m, cols, clpRows, clpStart, clpIndex, clpValue, colLower,
                               colUpper, obj, clpRowLower, clpRowUpper);
    s = m->simplex;  // the load may have put a fresh simplex object in place
    if (result == LP_CLP_OUT_OF_MEMORY) lpOutOfMemory(ctx);
    if (result == 0) {
      if (ctx->ps.crossoverMode) {
        for (int j = 0; j < cols; j++) {
          const int st = ownToClp(basis[j]);
          if (st < 0) continue;  // superbasic: Clp's default status stays
          s->setColumnStatus(j, static_cast<ClpSimplex::Status>(st));
          if (basis[j] == 1) x[j] = colUpper[j];
          if (basis[j] == 0) x[j] = colLower[j];
        }
        s->setColSolution(x);
        if (merged) {
          for (int k = 0; k < clpRows; k++) {
            const int r = rm.first[k], r2 = rm.second[k];
            const int st = r2 < 0 ? ownToClp(basis[cols + r])
                                  : ownPairToClp(basis[cols + r], basis[cols + r2]);
            if (st >= 0) s->setRowStatus(k, static_cast<ClpSimplex::Status>(st));
          }
        } else {
          for (int i = 0; i < outRows; i++) {
            const int st = ownToClp(basis[cols + i]);
            if (st >= 0) s->setRowStatus(i, static_cast<ClpSimplex::Status>(st));
          }
        }
      }
      // Clp's presolve makes passes over all columns (the search for duplicate columns sorts
      // them) that cost more than they save on an LP with many more columns than rows, such as
      // a transportation problem: there it takes about half the solve. Such an LP goes to the
      // dual simplex as it is; a crossover start keeps the presolved solve from its basis.
      const bool wide = !ctx->ps.crossoverMode && lpClpSkipsPresolve(cols, clpRows);
      result = wide ? vprClpInitialDualSolveUnpresolved(m) : vprClpInitialDualSolve(m);
      if (result != LP_CLP_OUT_OF_MEMORY && result != LP_CLP_EXCEPTION && ctx->tr.isLP &&
          s->status() == 2) {
        // Dual infeasible from the dual start: the primal simplex confirms unboundedness. It
        // runs on the model as the dual left it (Clp_primal): a second initial solve there
        // (presolve again from the dual's end state) can report an optimum at a point that is
        // not one, e.g. on min -x - y, -1 <= x - y <= 1, x, y >= -1, where it stops at (1, 0)
        // with status 0 and the solve ended with -102 instead of -300.
        result = vprClpPrimal(m, 0);
        if (result != LP_CLP_OUT_OF_MEMORY && result != LP_CLP_EXCEPTION && s->status() == 2)
          as.lpUnboundedLP = 1;
      }
      if (result != LP_CLP_OUT_OF_MEMORY && result != LP_CLP_EXCEPTION) as.lpReloadNeeded = 0;
    }
  } else {
    // A warm re-solve: Clp keeps its work areas and factorization between these solves and is
    // told which data changed. A matrix equal to the loaded one (a linear problem's) is not
    // replaced, so Clp keeps its copies of it too.
    unsigned changed = kLpClpObjectiveChanged;
    s->chgObjCoefficients(obj);
    if (updateMode == 3) {
      s->chgRowLower(clpRowLower);
      s->chgRowUpper(clpRowUpper);
      changed |= kLpClpRowSidesChanged;
    }
    if (updateMode == 1 || updateMode == 3) {
      s->chgColumnLower(colLower);
      s->chgColumnUpper(colUpper);
      changed |= kLpClpColumnBoundsChanged;
    }
    if (updateMode == 3 && !vprClpMatrixEquals(m, cols, clpRows, clpStart, clpIndex, clpValue)) {
      result = vprClpChgMatrix(m, cols, clpRows, clpStart, clpIndex, clpValue);
      if (result == LP_CLP_OUT_OF_MEMORY) lpOutOfMemory(ctx);
      changed |= kLpClpMatrixChanged;
    }
    if (result == 0) result = vprClpDualWarm(m, changed);
  }

  // 5. A scaled optimum that fails the unscaled test (extreme scale factors, e.g. from a 3e-14
  // entry beside entries of order 1) is re-solved unscaled; a bounded LP used to stop at its
  // start with -102 because that point was taken as the LP optimum.
  if (result == 0) result = vprClpResolveUnscaled(m);

  // 6. What the library threw.
  if (result == LP_CLP_OUT_OF_MEMORY) lpOutOfMemory(ctx);
  if (result == LP_CLP_EXCEPTION) {
    lpClpDeleteModel(m);
    as.clpModel = nullptr;
    void *fresh = lpClpNewModel();
    if (!fresh) lpOutOfMemory(ctx);
    as.clpModel = fresh;
    as.lpReloadNeeded = 1;
    *status = 3;
    *iterations = 0;
    *objective = 0.0;
    std::fill(x, x + outRows + 1 + cols, 0.0);
    if (FILE *f = lpDebugFile(ctx)) fprintf(f, "ERROR: Exception in LP solve.\n");
    return;
  }

  // 7. Status. An optimum that still fails the unscaled test is no optimum.
  int st;
  switch (s->status()) {
    case 0: st = unscaledFails(s) ? 3 : 0; break;
    case 1:
      st = 4;
      if (ctx->opt.debug == 1) vpr_printf(ctx, "CLP LP subproblem is infeasible!\n");
      break;
    case 2: st = 1; break;
    case 3: st = 2; break;
    default: st = 3; break;
  }
  *status = st;
  if (st != 0)
    if (FILE *f = lpDebugFile(ctx)) fprintf(f, "Error in LP solve: status=%d\n", st);

  // 8. Solution and basis.
  *iterations = s->numberIterations();
  *objective = s->objectiveValue();
  const double *px = s->primalColumnSolution();
  const double *pd = s->dualRowSolution();
  const double *pr = s->dualColumnSolution();
  std::copy(px, px + cols, x);
  std::copy(pr, pr + cols, reducedCosts);
  for (int j = 0; j < cols; j++) basis[j] = clpColumnToOwn(s->getColumnStatus(j));
  if (merged) {
    // The merged row's multiplier y goes to the row whose side binds: y on the first row when
    // it is positive, -y on the second when it is negative (the second row is the first one
    // negated, so the difference of the two, which the multipliers of the constraint take, is
    // y in either case).
    for (int k = 0; k < clpRows; k++) {
      const int r = rm.first[k], r2 = rm.second[k];
      if (r2 < 0) {
        rowDuals[r] = pd[k];
        basis[cols + r] = clpRowToOwn(s->getRowStatus(k));
        continue;
      }
      rowDuals[r] = std::max(pd[k], 0.0);
      rowDuals[r2] = std::max(-pd[k], 0.0);
      mergedRowToOwn(s->getRowStatus(k), &basis[cols + r], &basis[cols + r2]);
    }
  } else {
    std::copy(pd, pd + std::min(outRows, rows), rowDuals);
    for (int i = 0; i < std::min(outRows, rows); i++)
      basis[cols + i] = clpRowToOwn(s->getRowStatus(i));
  }
}

void lpClpLimits(const void *model, int *maxIterations, double *primalTol) {
  const ClpSimplex *s = static_cast<const LpClpModel *>(model)->simplex;
  *maxIterations = s->maximumIterations();
  *primalTol = s->primalTolerance();
}

void lpClpShape(const void *model, int *rows, int *cols) {
  const ClpSimplex *s = static_cast<const LpClpModel *>(model)->simplex;
  *rows = s->numberRows();
  *cols = s->numberColumns();
}

void lpClpConfigure(VPR_context *ctx, LpClpModel *m, int maxIterations, double primalTol,
                    double dualTol) {
  ClpSimplex *s = m->simplex;
  s->setLogLevel(-1);
  s->setMaximumIterations(maxIterations);
  s->setPrimalTolerance(primalTol);
  s->setDualTolerance(dualTol);
  s->setMaximumSeconds(lpClpTimeLimit(ctx));
}

int lpClpReadPrimal(LpClpModel *m, double *x, int cols) {
  const double *p = m->simplex->primalColumnSolution();
  std::copy(p, p + cols, x);
  return unscaledFails(m->simplex) ? 3 : m->simplex->status();
}
