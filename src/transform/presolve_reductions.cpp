// Presolve reductions on the linear rows of the application problem, each run once in this
// order: singleton rows, forcing and redundant rows, then the column-singleton step (which runs
// the doubleton step first). Coefficients are the Jacobian values at the start point; the
// reductions tighten the presolved bounds xLoSaved/xUpSaved and record what the maps and the
// postsolve need.
#include <cmath>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "transform/presolve_internal.h"

namespace {

// Entries of application row i in the row-wise copy.
struct RowRange {
  long long begin, end;
};

RowRange rowRange(const TransformData &t, int i) {
  return {t.substJacRowPtr[i], t.substJacRowPtr[i + 1]};
}

bool isProtected(const VPR_context *ctx, const int32_t *coneVarMark, int v) {
  const ProblemData &p = ctx->prob;
  return (p.numCompCons > 0 && p.ccPartner && p.ccPartner[v] >= 0) || coneVarMark[v] != 0;
}

// An entry is live when its variable is kept and its coefficient is not 0 (NaN counts as not 0).
bool isLive(const TransformData &t, int v, double a) { return t.varRemoved[v] == 0 && !(a == 0.0); }

// Value of a row all of whose variables are fixed (or have coefficient 0).
double constantRowValue(const VPR_context *ctx, int i, const double *cConstants) {
  const TransformData &t = ctx->tr;
  double v = cConstants[i];
  const RowRange rr = rowRange(t, i);
  for (long long k = rr.begin; k < rr.end; k++) v += t.substJacVal[k] * t.xLoSaved[t.substJacVar[k]];
  return v;
}

// Crossing deduced bounds of variable j: -205 beyond presolve_tol; otherwise both become the
// deduced upper bound kept inside the caller's bounds. Returns 0 or -205.
int settleCrossedBounds(VPR_context *ctx, int j) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  if (t.xUpSaved[j] < t.xLoSaved[j] - ctx->opt.presolve_tol) {
    presolveReportCrossedBounds(ctx, j);
    return VPR_RC_VARIABLE_BOUNDS_INFEASIBLE;
  }
  if (t.xUpSaved[j] < t.xLoSaved[j]) {
    const double v = fmin(fmax(t.xUpSaved[j], p.xLoBnds[j]), p.xUpBnds[j]);
    t.xLoSaved[j] = t.xUpSaved[j] = v;
  }
  return 0;
}

void fixVariable(TransformData &t, int j, int reason) {
  t.varRemoved[j] = 1;
  t.varRemoveReason[j] = reason;
}

}  // namespace

void presolveReportCrossedBounds(VPR_context *ctx, int j) {
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  vpr_printf(ctx, "ERROR: Infeasible variable bound deduced from presolve.\n");
  if (p.xNames && p.xNames[j])
    vpr_printf(ctx, "       Variable: %s\n", p.xNames[j]);
  else
    vpr_printf(ctx, "       Variable: x[%d]\n", j);
  vpr_printf(ctx, "       deduced upper bound = %24.14e is less than\n", t.xUpSaved[j]);
  vpr_printf(ctx, "       deduced lower bound = %24.14e\n", t.xLoSaved[j]);
}

void presolveReportConstantRow(VPR_context *ctx, int i, double v) {
  const ProblemData &p = ctx->prob;
  vpr_printf(ctx, "ERROR: Infeasible constraint deduced from presolve.\n");
  if (p.cNames && p.cNames[i])
    vpr_printf(ctx, "       Deduced constraint value: %s=%24.14e\n", p.cNames[i], v);
  else
    vpr_printf(ctx, "       Deduced constraint value: c[%d]=%24.14e\n", i, v);
  if (v >= p.cLoBnds[i] - ctx->opt.presolve_tol)
    vpr_printf(ctx, "       violates the constraint upper bound = %24.14e\n", p.cUpBnds[i]);
  else
    vpr_printf(ctx, "       violates the constraint lower bound = %24.14e\n", p.cLoBnds[i]);
}

// ---- Singleton rows -----------------------------------------------------------------------

namespace {

// Turns singleton row i (its first live entry: variable j, coefficient a) into bounds of j.
int singletonRowToBound(VPR_context *ctx, int i, int j, double a, const double *cConstants) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  const double B = ctx->opt.bndrange;
  double s = 0.0;
  const RowRange rr = rowRange(t, i);
  for (long long k = rr.begin; k < rr.end; k++)
    if (t.substJacVar[k] != j) s += t.substJacVal[k] * t.xLoSaved[t.substJacVar[k]];
  const double cLo = p.cLoBnds[i], cUp = p.cUpBnds[i];
  const double lo = cLo - cConstants[i] - s, up = cUp - cConstants[i] - s;
  if (a > 0) {
    if (cLo > -B && lo / a > t.xLoSaved[j]) t.xLoSaved[j] = lo / a, t.lowerBndRow[j] = i;
    if (cUp < B && up / a < t.xUpSaved[j]) t.xUpSaved[j] = up / a, t.upperBndRow[j] = i;
  } else {
    if (cUp < B && up / a > t.xLoSaved[j]) t.xLoSaved[j] = up / a, t.lowerBndRow[j] = i;
    if (cLo > -B && lo / a < t.xUpSaved[j]) t.xUpSaved[j] = lo / a, t.upperBndRow[j] = i;
  }
  // An integer or binary variable takes integral values only: its derived bounds are rounded
  // inwards (a row that leaves no integral value crosses them and the problem is infeasible).
  if (ctx->isMip && p.xTypes && (p.xTypes[j] == 1 || p.xTypes[j] == 2)) {
    const double tol = ctx->opt.presolve_tol;
    if (t.xLoSaved[j] > -B) t.xLoSaved[j] = std::ceil(t.xLoSaved[j] - tol);
    if (t.xUpSaved[j] < B) t.xUpSaved[j] = std::floor(t.xUpSaved[j] + tol);
  }
  if (settleCrossedBounds(ctx, j) != 0) return VPR_RC_VARIABLE_BOUNDS_INFEASIBLE;
  if (equalFloatsLarge(t.xLoSaved[j], t.xUpSaved[j], presolveEqualTol(ctx)))
    fixVariable(t, j, VAR_FIXED_BY_DEDUCTION);
  return 0;
}

// Candidates, pushed from the last row to the first so that popping yields increasing order.
void pushSingletonCandidates(VPR_context *ctx, Stack *stack, const int32_t *liveTerms,
                             const int32_t *coneVarMark) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  for (int i = p.m - 1; i >= 0; i--) {
    if (!p.cTypes || p.cTypes[i] != 1 || t.conRemoved[i] != 0 || liveTerms[i] > 1) continue;
    bool prot = false;
    const RowRange rr = rowRange(t, i);
    for (long long k = rr.begin; k < rr.end && !prot; k++)
      prot = isProtected(ctx, coneVarMark, t.substJacVar[k]);
    if (prot) continue;
    StackPush(i, stack);
    t.numSingletonRows++;
  }
}

struct StackGuard {
  Stack *s;
  ~StackGuard() { StackDestruct(s); }
};

}  // namespace

int presolveSingletonCons(VPR_context *ctx, const int32_t *rowFill, int32_t *liveTerms,
                          const int32_t *coneVarMark, const double *cConstants) {
  (void)rowFill;  // a row without entries is tested like any other constant row
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  if (p.m == 0) return 0;
  StackGuard guard{StackConstruct(ctx, p.m)};
  const int first = t.numSingletonRows;
  pushSingletonCandidates(ctx, guard.s, liveTerms, coneVarMark);
  const double tol = ctx->opt.presolve_tol;
  for (int k = first; StackGetSize(guard.s) > 0; k++) {
    const int i = StackPop(guard.s);
    t.singletonRowList[k] = i;
    t.conRemoved[i] = 1;
    t.conRemoveReason[i] = CON_SINGLETON_ROW;
    liveTerms[i] = 0;
    t.singletonRowVar[k] = -1;
    t.singletonRowCoef[k] = 0.0;
    const RowRange rr = rowRange(t, i);
    long long live = -1;
    for (long long e = rr.begin; e < rr.end && live < 0; e++)
      if (isLive(t, t.substJacVar[e], t.substJacVal[e])) live = e;
    if (live >= 0) {
      const int j = t.substJacVar[live];
      const double a = t.substJacVal[live];
      t.singletonRowVar[k] = j;
      t.singletonRowCoef[k] = a;
      if (singletonRowToBound(ctx, i, j, a, cConstants) != 0) return VPR_RC_VARIABLE_BOUNDS_INFEASIBLE;
    } else {
      // A constant row, also one without any Jacobian entry: its value is its constant term.
      const double v = constantRowValue(ctx, i, cConstants);
      if (v < p.cLoBnds[i] - tol || v > p.cUpBnds[i] + tol) {
        presolveReportConstantRow(ctx, i, v);
        return VPR_RC_CONSTRAINT_BOUNDS_INFEASIBLE;
      }
    }
  }
  if (t.numSingletonRows > 0) {
    for (int j = 0; j < p.n; j++) {
      t.xLoAfterSingletons[j] = t.xLoSaved[j];
      t.xUpAfterSingletons[j] = t.xUpSaved[j];
    }
  }
  return t.numSingletonRows - first;
}

// ---- Forcing and redundant rows -----------------------------------------------------------

namespace {

// Smallest and largest activity of row i over the presolved bounds; eligible is false when the
// row holds a protected variable.
void rowActivity(VPR_context *ctx, int i, const double *val, const int32_t *var,
                 const long long *rowPtr, const int32_t *coneVarMark, const double *cConstants,
                 double *lo, double *up, bool *eligible) {
  const TransformData &t = ctx->tr;
  const ProblemData &p = ctx->prob;
  const double B = ctx->opt.bndrange, INF = presolveInf(ctx);
  const double *xLo = t.xLoSaved, *xUp = t.xUpSaved;
  const int32_t *partner = p.numCompCons > 0 ? p.ccPartner : nullptr;
  double sLo = cConstants[i], sUp = cConstants[i];
  bool loInf = false, upInf = false, prot = false;
  for (long long k = rowPtr[i]; k < rowPtr[i + 1]; k++) {
    const int v = var[k];
    const double a = val[k];
    if ((partner && partner[v] >= 0) || coneVarMark[v] != 0) prot = true;
    if (!(a > 0) && !(a < 0)) continue;
    const double bLo = a > 0 ? xLo[v] : xUp[v];  // bound giving the smallest term
    const double bUp = a > 0 ? xUp[v] : xLo[v];
    if (!loInf) {
      if (fabs(bLo) >= B) loInf = true;
      else sLo += a * bLo;
      if (sLo <= -B) loInf = true;
    }
    if (!upInf) {
      if (fabs(bUp) >= B) upInf = true;
      else sUp += a * bUp;
      if (sUp >= B) upInf = true;
    }
  }
  *eligible = !prot;
  *lo = loInf ? -INF : sLo;
  *up = upInf ? INF : sUp;
}

// Fixes every kept variable of forcing row i at the bound that attains the row's bound: at its
// upper bound when its coefficient has the sign given by upperForPositive, else its lower bound.
void fixForcingRow(VPR_context *ctx, int i, const double *val, const int32_t *var,
                   const long long *rowPtr, bool upperForPositive, int32_t *varRemoved) {
  TransformData &t = ctx->tr;
  for (long long k = rowPtr[i]; k < rowPtr[i + 1]; k++) {
    const int v = var[k];
    const double a = val[k];
    if (varRemoved[v] != 0 || !(a > 0 || a < 0)) continue;  // already fixed, or no term
    const bool toUpper = (a > 0) == upperForPositive;
    if (toUpper)
      t.xLoSaved[v] = t.xUpSaved[v];
    else
      t.xUpSaved[v] = t.xLoSaved[v];
    varRemoved[v] = 1;
    t.varRemoveReason[v] = VAR_FIXED_BY_FORCING_ROW;
  }
}

}  // namespace

int presolveForcingCons(VPR_context *ctx, const double *val, const int32_t *var,
                        const int32_t *rowFill, const long long *rowPtr,
                        const int32_t *coneVarMark, int32_t *liveTerms, const double *cConstants,
                        double *rowActLo, double *rowActUp, double *cLoWork, double *cUpWork,
                        int32_t *varRemoved, int32_t *conRemoved) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  (void)rowFill;
  if (p.m == 0) return 0;
  const double B = ctx->opt.bndrange, INF = presolveInf(ctx), tol = ctx->opt.presolve_tol;
  const double eqTol = presolveEqualTol(ctx);
  int removed = 0;
  bool fixedAny = false;
  for (int i = 0; i < p.m; i++) {
    const bool linear = p.cTypes && p.cTypes[i] == 1;
    if (!linear || conRemoved[i] != 0) {
      rowActLo[i] = -INF, rowActUp[i] = INF;
      continue;
    }
    bool eligible;
    rowActivity(ctx, i, val, var, rowPtr, coneVarMark, cConstants, &rowActLo[i], &rowActUp[i],
                &eligible);
    const double cLo = p.cLoBnds[i], cUp = p.cUpBnds[i];
    const bool loFinite = cLo > -B, upFinite = cUp < B;
    // Only a finite bound can be out of reach of the activity.
    if ((loFinite && rowActUp[i] < cLo - tol) || (upFinite && rowActLo[i] > cUp + tol)) {
      if (p.cNames && p.cNames[i])
        vpr_printf(ctx, "Vorpex presolver has deduced that constraint %s cannot be satisfied.\n",
                   p.cNames[i]);
      else
        vpr_printf(ctx, "Vorpex presolver has deduced that constraint c[%d] cannot be satisfied.\n", i);
      return VPR_RC_CONSTRAINT_BOUNDS_INFEASIBLE;
    }
    if (loFinite && eligible && equalFloats(rowActUp[i], cLo, eqTol)) {
      cLoWork[i] = cUpWork[i] = cLo;
      conRemoved[i] = 1, t.conRemoveReason[i] = CON_FORCING_AT_LOWER;
      fixForcingRow(ctx, i, val, var, rowPtr, true, varRemoved);
      removed++, fixedAny = true;
      continue;
    }
    if (upFinite && eligible && equalFloats(rowActLo[i], cUp, eqTol)) {
      cLoWork[i] = cUpWork[i] = cUp;
      conRemoved[i] = 1, t.conRemoveReason[i] = CON_FORCING_AT_UPPER;
      fixForcingRow(ctx, i, val, var, rowPtr, false, varRemoved);
      removed++, fixedAny = true;
      continue;
    }
    cUpWork[i] = rowActUp[i] > cUp ? cUp : INF;
    cLoWork[i] = rowActLo[i] < cLo ? cLo : -INF;
    if (!(cUpWork[i] < B) && !(cLoWork[i] > -B)) {
      conRemoved[i] = 1, t.conRemoveReason[i] = CON_REDUNDANT;
      removed++;
    }
  }
  if (!fixedAny) return removed;
  presolveCountCTerms(ctx, liveTerms);
  for (int i = 0; i < p.m; i++) {
    if (!p.cTypes || p.cTypes[i] != 1 || conRemoved[i] != 0 || liveTerms[i] != 0) continue;
    const double v = constantRowValue(ctx, i, cConstants);
    if (v < p.cLoBnds[i] - tol || v > p.cUpBnds[i] + tol) {
      presolveReportConstantRow(ctx, i, v);
      return VPR_RC_CONSTRAINT_BOUNDS_INFEASIBLE;
    }
    conRemoved[i] = 1, t.conRemoveReason[i] = CON_EMPTIED;
    removed++;
  }
  return removed;
}

// ---- Column singletons and doubletons -----------------------------------------------------

void presolveColumnRecords(VPR_context *ctx, int32_t *colCount) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  const int n = p.n;
  // Local copies of the array pointers: the stores below cannot then be taken to change them.
  const int32_t *jVar = p.jacIndexVars, *jCon = p.jacIndexCons;
  const int32_t *varRemoved = t.varRemoved, *conRemoved = t.conRemoved;
  const double *jac = p.jac, *objGrad = p.objGrad;
  int32_t *substRow = t.substRow;
  double *substCoef = t.substCoef, *substObjCoef = t.substObjCoef;
  for (int j = 0; j < n; j++) colCount[j] = 0;
  // Each live entry overwrites its column's record; a column with one live entry keeps that
  // entry's row and coefficient, the others are cleared below.
  for (long long k = 0; k < p.nnzJ; k++) {
    const int j = jVar[k], r = jCon[k];
    if (varRemoved[j] != 0 || conRemoved[r] != 0) continue;
    colCount[j]++;
    substRow[j] = r;
    substCoef[j] = jac ? jac[k] : 0.0;
  }
  for (int j = 0; j < n; j++) {
    if (colCount[j] == 1) {
      substObjCoef[j] = objGrad ? objGrad[j] : 0.0;
    } else {
      substRow[j] = -1;
      substCoef[j] = substObjCoef[j] = 0.0;
    }
  }
}

namespace {

// Whether a row's only finite bound is active at every optimum for a column singleton with
// row coefficient a and objective coefficient g (kind 1: lower bound only, 2: upper only).
bool boundActiveAtOptimum(int goal, double g, double a, int kind) {
  if (goal == 1) g = -g;
  if (g > 0) return (a > 0 && kind == BND_LOWER) || (a < 0 && kind == BND_UPPER);
  if (g < 0) return (a < 0 && kind == BND_LOWER) || (a > 0 && kind == BND_UPPER);
  return false;
}

bool isSubstitutionCandidate(VPR_context *ctx, int j) {
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  const int r = t.substRow[j];
  if (r < 0) return false;
  const double a = t.substCoef[j], g = t.substObjCoef[j];
  const bool linearIn = (p.linearVars && p.linearVars[j] == 1) ||
                        (p.objType == 1 && p.cTypes && p.cTypes[r] == 1);
  if (!linearIn || t.varRemoved[j] != 0 || t.conRemoved[r] != 0 || a == 0.0) return false;
  const int kind = p.cBndType ? p.cBndType[r] : BND_BOTH;
  return kind == BND_FIXED || boundActiveAtOptimum(p.objGoal, g, a, kind);
}

}  // namespace

int presolveSingletonVars(VPR_context *ctx, const int32_t *coneVarMark, int32_t *colCount) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  t.numPresolveSingletons = 0;
  if (!p.linearVars && !(p.numLinearCons > 0 && p.objType == 1)) return 0;
  presolveColumnRecords(ctx, colCount);
  const int r = presolveDoubletonCons(ctx, coneVarMark, p.cConstants);
  if (r < 0) return r;
  const double B = ctx->opt.bndrange;
  for (int j = 0; j < p.n; j++) {
    if (colCount[j] == 0) {
      if (t.varRemoved[j] != 0 || isProtected(ctx, coneVarMark, j) ||
          !presolveLinearInObjective(ctx, j))
        continue;
      if (presolveUnboundedVar(ctx, j, t.xLoSaved[j], t.xUpSaved[j]))
        return VPR_RC_UNBOUNDED_OBJECTIVE;
    } else if (colCount[j] == 1 && coneVarMark[j] == 0 && isSubstitutionCandidate(ctx, j)) {
      if (!(t.xLoSaved[j] <= -B && t.xUpSaved[j] >= B)) continue;
      fixVariable(t, j, VAR_FREE_COLUMN_SINGLETON);
      t.conRemoved[t.substRow[j]] = 1;
      t.conRemoveReason[t.substRow[j]] = CON_SUBSTITUTION_ROW;
      t.numPresolveSingletons++;
    }
  }
  return 0;
}

namespace {

// Live entries of equality row i: their count, the candidate S (first live variable that is a
// column singleton entering the objective linearly), the other variable and the coefficients.
struct DoubletonRow {
  int live = 0, S = -1, O = -1;
  double aS = 0, aO = 0;
  bool marked = false;
};

DoubletonRow examineRow(VPR_context *ctx, int i, const int32_t *coneVarMark) {
  const TransformData &t = ctx->tr;
  DoubletonRow d;
  const RowRange rr = rowRange(t, i);
  for (long long k = rr.begin; k < rr.end; k++) {
    const int v = t.substJacVar[k];
    const double a = t.substJacVal[k];
    if (!isLive(t, v, a)) continue;
    d.live++;
    if (coneVarMark[v]) d.marked = true;
    if (d.S < 0 && presolveLinearInObjective(ctx, v) && t.substRow[v] >= 0) {
      d.S = v, d.aS = a;
    } else if (d.O < 0) {
      d.O = v, d.aO = a;
    }
  }
  return d;
}

// Moves the finite bounds of S onto O through row i (aS S + aO O + rest = the row's value) and
// frees S.
int transferBounds(VPR_context *ctx, int i, const DoubletonRow &d, const double *cConstants) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  const double B = ctx->opt.bndrange, INF = presolveInf(ctx);
  const int S = d.S, O = d.O, k = t.numDoubletons;
  t.doubletonRow[k] = i, t.doubletonSubstVar[k] = S, t.doubletonOtherVar[k] = O;
  t.doubletonBndFlags[k] = 0;
  double rest = 0.0;
  const RowRange rr = rowRange(t, i);
  for (long long e = rr.begin; e < rr.end; e++) {
    const int v = t.substJacVar[e];
    if (v != S && v != O) rest += t.substJacVal[e] * t.xLoSaved[v];
  }
  auto value = [&](double s) { return (p.cLoBnds[i] - cConstants[i] - rest - d.aS * s) / d.aO; };
  const bool sLo = t.xLoSaved[S] > -B, sUp = t.xUpSaved[S] < B;
  double lo, up;
  if (d.aS * d.aO <= 0) {
    lo = sLo ? value(t.xLoSaved[S]) : -INF;
    up = sUp ? value(t.xUpSaved[S]) : INF;
  } else {
    lo = sUp ? value(t.xUpSaved[S]) : -INF;
    up = sLo ? value(t.xLoSaved[S]) : INF;
  }
  if (lo > t.xLoSaved[O]) t.xLoSaved[O] = lo, t.doubletonBndFlags[k] += 1;
  if (up < t.xUpSaved[O]) t.xUpSaved[O] = up, t.doubletonBndFlags[k] += 2;
  if (settleCrossedBounds(ctx, O) != 0) return VPR_RC_VARIABLE_BOUNDS_INFEASIBLE;
  if (equalFloats(t.xLoSaved[O], t.xUpSaved[O], presolveEqualTol(ctx)))
    fixVariable(t, O, VAR_FIXED_BY_DEDUCTION);
  t.xLoSaved[S] = -INF;
  t.xUpSaved[S] = INF;
  t.numDoubletons++;
  return 0;
}

// Cuts the doubleton arrays to the doubletons found, or releases them when there is none.
void trimDoubletonArrays(VPR_context *ctx) {
  TransformData &t = ctx->tr;
  if (t.numDoubletons == 0) {
    vpr_free_int(&t.doubletonRow);
    vpr_free_int(&t.doubletonSubstVar);
    vpr_free_int(&t.doubletonOtherVar);
    vpr_free_int(&t.doubletonBndFlags);
    return;
  }
  const uint64_t k = (uint64_t)t.numDoubletons;
  vpr_malloc_int(ctx, &t.doubletonRow, k);
  vpr_malloc_int(ctx, &t.doubletonSubstVar, k);
  vpr_malloc_int(ctx, &t.doubletonOtherVar, k);
  vpr_malloc_int(ctx, &t.doubletonBndFlags, k);
}

}  // namespace

int presolveDoubletonCons(VPR_context *ctx, const int32_t *coneVarMark, const double *cConstants) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  if (p.numLinearCons == 0) return 0;
  const uint64_t cap = (uint64_t)(p.m > 0 ? p.m : 1);
  int32_t **arrays[] = {&t.doubletonRow, &t.doubletonSubstVar, &t.doubletonOtherVar,
                        &t.doubletonBndFlags};
  for (int32_t **a : arrays) {
    vpr_malloc_int(ctx, a, cap);
    for (uint64_t q = 0; q < cap; q++) (*a)[q] = 0;
  }
  t.numDoubletons = 0;
  bool examined = false;
  const double B = ctx->opt.bndrange;
  for (int i = 0; i < p.m; i++) {
    if (!p.cTypes || p.cTypes[i] != 1 || !p.cBndType || p.cBndType[i] != BND_FIXED ||
        t.conRemoved[i] != 0)
      continue;
    examined = true;
    const DoubletonRow d = examineRow(ctx, i, coneVarMark);
    if (d.live != 2 || d.S < 0 || d.marked) continue;
    if (presolveIsCompVar(ctx, d.S)) {
      if (d.aO == 1.0 && t.varRemoveReason[d.O] == 0) {
        t.varRemoveReason[d.S] = VAR_COMP_DOUBLETON;
        t.conRemoveReason[i] = CON_COMP_DOUBLETON_ROW;
        t.substRow[d.S] = i;
        t.substCoef[d.S] = d.aS;
        t.substObjCoef[d.S] = p.objGrad ? p.objGrad[d.S] : 0.0;
      }
      continue;
    }
    if (ctx->opt.presolve == 0 || !(t.xLoSaved[d.S] > -B || t.xUpSaved[d.S] < B)) continue;
    if (transferBounds(ctx, i, d, cConstants) != 0) return VPR_RC_VARIABLE_BOUNDS_INFEASIBLE;
  }
  if (examined) trimDoubletonArrays(ctx);
  return 0;
}
