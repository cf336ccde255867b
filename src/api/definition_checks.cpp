// Validation helpers of the problem definition: bounds, Jacobian index ranges, duplicate
// pattern entries, bound kinds and the derived constraint counts.
#include <cmath>
#include <cstring>

#include "api/definition.h"
#include "context/runtime.h"
#include "context/scoped_slot.h"

// Infinite bounds of the classic interface.
static constexpr double INFBOUND = 1.0e20;
// Integer bounds beyond this magnitude are not rounded.
static constexpr double MIP_ROUNDING_LIMIT = 1.0e9;

// ---------------------------------------------------------------------------------------------
// Variable bounds
// ---------------------------------------------------------------------------------------------

static int reportInfeasibleVarBound(VPR_context *ctx, int i, double lo, double up) {
  vpr_printf(ctx, "ERROR: Infeasible variable bound specified.\n");
  vpr_printf(ctx, "       Variable: x[%d]\n", i);
  vpr_printf(ctx, "       upper bound = %24.14e is less than\n", up);
  vpr_printf(ctx, "       lower bound = %24.14e\n", lo);
  return VPR_RC_VARIABLE_BOUNDS_INFEASIBLE;
}

// A NaN bound would pass every comparison below and poison the solve, so it is refused.
static int checkVarBndDefined(VPR_context *ctx, int i, double lo, double up) {
  if (std::isnan(lo)) {
    vpr_printf(ctx, "ERROR: Variable x[%d] lower bound is undefined.\n", i);
    return VPR_RC_VARIABLE_BOUND_INVALID;
  }
  if (std::isnan(up)) {
    vpr_printf(ctx, "ERROR: Variable x[%d] upper bound is undefined.\n", i);
    return VPR_RC_VARIABLE_BOUND_INVALID;
  }
  return 0;
}

// Magnitude tests of a bound pair of an ordinary classic context: what ("Variable" or
// "Constraint") and letter ('x' or 'c') name the item in the messages; rc is the code on failure.
static int checkBndMagnitude(VPR_context *ctx, const char *what, char letter, int i, double lo,
                             double up, int rc) {
  // The infinite values themselves are legal on their natural side: lo = -1e20 and up = 1e20 pass,
  // while -1.1e20 or 1.1e20 fails. A lower bound of exactly 1e20 also fails, because it would
  // leave no finite value for the item.
  if (lo < -INFBOUND || up > INFBOUND || lo >= INFBOUND) {
    vpr_printf(ctx, "ERROR: %s bound magnitude too large.\n", what);
    vpr_printf(ctx, "       %s: %c[%d]\n", what, letter, i);
    if (lo < -INFBOUND) {
      vpr_printf(ctx, "       lower bound = %24.14e\n", lo);
    } else if (up > INFBOUND) {
      vpr_printf(ctx, "       upper bound = %24.14e\n", up);
    } else {
      // Reached only when lo >= INFBOUND, since the two branches above have taken the other
      // causes.
      vpr_printf(ctx, "       lower bound = %24.14e\n", lo);
      vpr_printf(ctx, "       must be strictly less than %24.14e (VPR_INFBOUND)\n", INFBOUND);
    }
    return rc;
  }
  // Both callers have already refused up < lo, and lo < -1e20 was caught above, so the pair that
  // arrives here is lo = up = -1e20.
  if (up <= -INFBOUND) {
    vpr_printf(ctx, "ERROR: %s bound magnitude too large and negative.\n", what);
    vpr_printf(ctx, "       %s: %c[%d]\n", what, letter, i);
    vpr_printf(ctx, "       upper bound = %24.14e\n", up);
    vpr_printf(ctx, "       must be strictly greater than %24.14e (-VPR_INFBOUND)\n", -INFBOUND);
    return rc;
  }
  return 0;
}

// Unlike a constraint, a variable may be free: the pair -1e20 and 1e20 passes here.
static int checkVarBndMagnitude(VPR_context *ctx, int i, double lo, double up) {
  return checkBndMagnitude(ctx, "Variable", 'x', i, lo, up, VPR_RC_VARIABLE_BOUND_INVALID);
}

// Pulls a bound beyond the infinity threshold back onto it, so 1e30 becomes 1e20 and finite bounds
// within the range are unchanged. A NaN would slip through both tests, which is why callers check
// for it first.
static void clampToInfBound(double *v) {
  if (*v < -INFBOUND) *v = -INFBOUND;
  if (*v > INFBOUND) *v = INFBOUND;
}

// The tests run from general to specific: NaN, then crossed bounds, then a magnitude step that
// depends on the kind of context. The first failing variable ends the scan, so later ones go
// unreported, and in a node sub-context the entries before it have already been clamped.
int checkVarBnds(VPR_context *ctx, int n, double *xLoBnds, double *xUpBnds) {
  for (int i = 0; i < n; i++) {
    const double lo = xLoBnds[i], up = xUpBnds[i];
    int rc = checkVarBndDefined(ctx, i, lo, up);
    if (rc) return rc;
    // Equal bounds are accepted and fix the variable. The comparison is meaningful only because
    // NaN was refused just above.
    if (up < lo) return reportInfeasibleVarBound(ctx, i, lo, up);
    // Model contexts get the NaN and crossing tests but neither the magnitude limits nor the
    // clamping.
    if (ctx->isModelApi) continue;
    // A node sub-context has oversized bounds clamped instead of refused. Clamping keeps the order
    // of a pair, so the crossing test need not be repeated: -1e25 and 1e30 become -1e20 and 1e20.
    if (ctx->isMipNodeSub) {
      clampToInfBound(&xLoBnds[i]);
      clampToInfBound(&xUpBnds[i]);
      continue;
    }
    rc = checkVarBndMagnitude(ctx, i, lo, up);
    if (rc) return rc;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Constraint bounds
// ---------------------------------------------------------------------------------------------

static int checkConBndDefined(VPR_context *ctx, int j, double lo, double up) {
  if (std::isnan(lo)) {
    vpr_printf(ctx, "ERROR: Constraint c[%d] lower bound is undefined.\n", j);
    return VPR_RC_CONSTRAINT_BOUND_INVALID;
  }
  if (std::isnan(up)) {
    vpr_printf(ctx, "ERROR: Constraint c[%d] upper bound is undefined.\n", j);
    return VPR_RC_CONSTRAINT_BOUND_INVALID;
  }
  return 0;
}

// A constraint with no finite side is refused before the shared magnitude test, so that -1e20 and
// 1e20, which that test would accept, fail, and -1e25 and 1e25 get the more specific message.
static int checkConBndMagnitude(VPR_context *ctx, int j, double lo, double up) {
  if (up >= INFBOUND && lo <= -INFBOUND) {
    vpr_printf(ctx, "ERROR: Unbounded constraint specification.\n");
    vpr_printf(ctx, "       Constraint c[%d] has infinite upper and lower bounds.\n", j);
    vpr_printf(ctx, "       At least one bound must be finite.\n");
    return VPR_RC_CONSTRAINT_BOUND_INVALID;
  }
  return checkBndMagnitude(ctx, "Constraint", 'c', j, lo, up, VPR_RC_CONSTRAINT_BOUND_INVALID);
}

// Follows the same sequence as checkVarBnds but works directly on the stored constraint arrays,
// which it clamps in place for a node sub-context. With m = 0 it returns 0.
static int checkConBnds(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  for (int j = 0; j < p.m; j++) {
    const double lo = p.cLoBnds[j], up = p.cUpBnds[j];
    int rc = checkConBndDefined(ctx, j, lo, up);
    if (rc) return rc;
    if (up < lo) {
      vpr_printf(ctx, "ERROR: Infeasible constraint bound specified.\n");
      vpr_printf(ctx, "       Constraint: c[%d]\n", j);
      vpr_printf(ctx, "       upper bound = %24.14e is less than\n", up);
      vpr_printf(ctx, "       lower bound = %24.14e\n", lo);
      return VPR_RC_CONSTRAINT_BOUNDS_INFEASIBLE;
    }
    if (ctx->isModelApi) continue;
    if (ctx->isMipNodeSub) {
      clampToInfBound(&p.cLoBnds[j]);
      clampToInfBound(&p.cUpBnds[j]);
      continue;
    }
    rc = checkConBndMagnitude(ctx, j, lo, up);
    if (rc) return rc;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Mixed-integer bounds and types
// ---------------------------------------------------------------------------------------------

static bool roundable(double v) {
  // True only for a fractional value within the limit: 2.5 qualifies, 3.0 does not, and the
  // infinite bound 1e20 is excluded by the range test, as is NaN.
  return v >= -MIP_ROUNDING_LIMIT && v <= MIP_ROUNDING_LIMIT && v != std::floor(v);
}

// Rounds the bounds of integer and binary variables inward. A pair that crosses only after
// rounding (for example 0.2 and 0.8) is kept: the caller's bounds are consistent, only
// integrality leaves no value, and the mixed-integer solve reports that as integer
// infeasibility.
static int roundIntegerBounds(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  for (int i = 0; i < p.n; i++) {
    if (p.xTypes[i] != VPR_VARTYPE_INTEGER && p.xTypes[i] != VPR_VARTYPE_BINARY) continue;
    // References into the stored problem, so the assignments below change the bounds that
    // repairIntegerTypes reads next.
    double &lo = p.xLoBnds[i];
    double &up = p.xUpBnds[i];
    // Each bound moves towards the inside of the interval: -0.5 and 3.7 become 0 and 3. For 0.2
    // and 0.8 the result is lo = 1 and up = 0.
    if (roundable(lo)) {
      const double r = std::ceil(lo);
      vpr_printf(ctx, "WARNING: Variable x[%d] lower bound is not an integer.\n", i);
      vpr_printf(ctx, "         Tightening from %24.16e to %24.16e\n", lo, r);
      lo = r;
    }
    if (roundable(up)) {
      const double r = std::floor(up);
      vpr_printf(ctx, "WARNING: Variable x[%d] upper bound is not an integer.\n", i);
      vpr_printf(ctx, "         Tightening from %24.16e to %24.16e\n", up, r);
      up = r;
    }
  }
  return 0;
}

// Must run after the rounding, because it compares bounds exactly with 0 and 1: an integer
// variable given as -0.3 and 1.7 has become 0 and 1 by now and turns binary.
static void repairIntegerTypes(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  for (int i = 0; i < p.n; i++) {
    const double lo = p.xLoBnds[i], up = p.xUpBnds[i];
    if (p.xTypes[i] == VPR_VARTYPE_BINARY) {
      // Each bound is tested on its own, so a binary fixed at 0 or at 1 keeps its type, while
      // bounds 0 and 5 make it an integer.
      if ((lo != 0.0 && lo != 1.0) || (up != 0.0 && up != 1.0)) {
        p.xTypes[i] = VPR_VARTYPE_INTEGER;
        vpr_printf(ctx, "WARNING: Variable x[%d] passed with the wrong type.\n", i);
        vpr_printf(ctx, "         Changing from VPR_VARTYPE_BINARY to VPR_VARTYPE_INTEGER\n");
      }
    } else if (p.xTypes[i] == VPR_VARTYPE_INTEGER && lo == 0.0 && up == 1.0) {
      // Only the full 0 to 1 range is promoted, and without a warning; an integer fixed at 1 stays
      // an integer.
      p.xTypes[i] = VPR_VARTYPE_BINARY;
    }
  }
}

// Crossed bounds are tested before rounding, so a pair that crosses only through rounding is not
// returned as infeasible from here. The type repair comes last because it needs the rounded
// bounds.
int checkProblemDefinition(VPR_context *ctx, int isMip) {
  ProblemData &p = ctx->prob;
  int rc = checkVarBnds(ctx, p.n, p.xLoBnds, p.xUpBnds);
  if (rc) return rc;
  rc = checkConBnds(ctx);
  if (rc) return rc;
  if (isMip) {
    rc = roundIntegerBounds(ctx);
    if (rc) return rc;
    repairIntegerTypes(ctx);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Jacobian indices and duplicate entries
// ---------------------------------------------------------------------------------------------

int checkSparseJacobianRange(VPR_context *ctx, int n, int m, long long nnz, const int *indexCons,
                             const int *indexVars) {
  // Indices are zero-based, so n = 3 accepts 0 to 2. The variable index is tested first, and the
  // scan stops at the first bad entry.
  for (long long k = 0; k < nnz; k++) {
    const char *which = nullptr;
    int value = 0;
    if (indexVars[k] < 0 || indexVars[k] >= n) {
      which = "jacIndexVars";
      value = indexVars[k];
    } else if (indexCons[k] < 0 || indexCons[k] >= m) {
      which = "jacIndexCons";
      value = indexCons[k];
    }
    if (which) {
      vpr_printf(ctx, "ERROR: Illegal value for Jacobian index.\n");
      vpr_printf(ctx, "       %s[%lld] = %d is out of range.\n", which, k, value);
      return VPR_RC_JACOBIAN_INDEX_INVALID;
    }
  }
  return 0;
}

int checkForDuplicateEntries(VPR_context *ctx, int nCols, int nRows, long long nnz,
                             const int *rowIndex, const int *colIndex, int *work, int *dupRow,
                             int *dupCol) {
  *dupRow = -1;
  *dupCol = -1;
  // The count array is indexed by row in the first passes and by column in the last, so it takes
  // the larger dimension.
  const int size = nRows > nCols ? nRows : nCols;
  if (nnz <= 0 || size <= 0) return 0;
  ScopedSlot<int32_t> countSlot;
  ScopedSlot<nnzint> startSlot;  // 64-bit: prefix sums of more than 2^31 entries stay exact
  // Neither count nor start[0] is set before being read below, so the code relies on allocate
  // returning zeroed storage. The row and column indices are used unchecked as subscripts and must
  // already be in range.
  int32_t *count = countSlot.allocate(ctx, (uint64_t)size);
  nnzint *start = startSlot.allocate(ctx, (uint64_t)size + 1);

  // Bucket the column indices by row, keeping input order within each row.
  for (long long k = 0; k < nnz; k++) count[rowIndex[k]]++;
  // Turns row counts into row offsets: counts 2, 0, 1 give starts 0, 2, 2, 3, and row r occupies
  // start[r] up to start[r + 1].
  for (int r = 0; r < nRows; r++) start[r + 1] = start[r] + count[r];
  // From here count[r] is the number of entries already placed in row r.
  memset(count, 0, (size_t)size * sizeof(int32_t));
  for (long long k = 0; k < nnz; k++) {
    const int r = rowIndex[k];
    work[start[r] + count[r]++] = colIndex[k];
  }

  // Walk the rows; a column met twice within one row is the duplicate.
  memset(count, 0, (size_t)size * sizeof(int32_t));
  // Count is now indexed by column. Rows are visited in ascending order, so the pair reported lies
  // in the lowest row that has a duplicate, which need not be the first in input order.
  for (int r = 0; r < nRows; r++) {
    const nnzint begin = start[r], end = start[r + 1];
    for (nnzint k = begin; k < end; k++) {
      // With columns 4, 7, 4 in one row, the second 4 finds a count of 1 and is reported. The same
      // column in another row is no duplicate.
      if (count[work[k]]++ > 0) {
        *dupRow = r;
        *dupCol = work[k];
        return -1;
      }
    }
    // Clears only the columns this row touched. Clearing the whole array for each row would cost
    // rows times columns and lose the linear time.
    for (nnzint k = begin; k < end; k++) count[work[k]] = 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Bound kinds and derived counts
// ---------------------------------------------------------------------------------------------

int32_t boundKind(double lo, double up, double R) {
  // A bound equal to the threshold counts as infinite. The kinds are 0 for free, 1 for lower only,
  // 2 for upper only, 3 for a range and 4 for equal bounds.
  const bool hasLo = lo > -R, hasUp = up < R;
  if (!hasLo) return hasUp ? 2 : 0;
  if (!hasUp) return 1;
  // Bounds that equalFloats accepts with 2^-51 count as an equality, so tiny rounding differences
  // do not create a range constraint.
  return equalFloats(lo, up, 0x1p-51) ? 4 : 3;
}

void setConstraintBndType(VPR_context *ctx, int n, int m, const double *xLoBnds,
                          const double *xUpBnds, const double *cLoBnds, const double *cUpBnds,
                          int32_t *cBndType, int32_t *xBndType) {
  // The threshold is the bndrange option, not INFBOUND, so a bound that passed validation as
  // finite can still be classed as infinite when bndrange is smaller.
  const double R = ctx->opt.bndrange;
  for (int i = 0; i < n; i++) xBndType[i] = boundKind(xLoBnds[i], xUpBnds[i], R);
  for (int j = 0; j < m; j++) cBndType[j] = boundKind(cLoBnds[j], cUpBnds[j], R);
}

int getNumLinearCons(VPR_context *ctx, int m, const int32_t *cTypes) {
  (void)ctx;
  int count = 0;
  for (int j = 0; j < m; j++) count += cTypes[j] == VPR_CONTYPE_LINEAR ? 1 : 0;
  return count;
}

void getRangeConsInfo(VPR_context *ctx, int m, const int32_t *cBndType, long long nnzJ,
                      const int32_t *jacIndexVars, const int32_t *jacIndexCons,
                      int32_t *numRange, long long *numRangeNnz) {
  (void)ctx;
  (void)jacIndexVars;
  int32_t count = 0;
  // Needs the kinds already filled in by setConstraintBndType. Kinds 3, 1, 3 give a count of 2.
  for (int j = 0; j < m; j++) count += cBndType[j] == 3 ? 1 : 0;
  *numRange = count;
  *numRangeNnz = 0;
  if (count == 0 || nnzJ <= 0) return;
  long long entries = 0;
  // Looks up the kind of each entry's constraint, so jacIndexCons must lie in 0 to m - 1. With
  // kinds 3, 1, 3 and constraint indices 0, 0, 1, 2 the result is 3.
  for (long long k = 0; k < nnzJ; k++) entries += cBndType[jacIndexCons[k]] == 3 ? 1 : 0;
  *numRangeNnz = entries;
}
