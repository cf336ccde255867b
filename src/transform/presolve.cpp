// The presolve analysis: builds the internal problem from the application problem once per
// definition, running the reductions of presolve_reductions.cpp on the way, then splits range
// rows, builds the internal Hessian pattern and classifies the result.
#include "transform/presolve.h"

#include <cfloat>
#include <cstring>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "model/model.h"
#include "transform/presolve_internal.h"

// Relative to 1.0 this is two units in the last place of a double, so bounds count as equal only
// when they differ by rounding.
static constexpr double kBoundTol = 4.440892098500626e-16;  // 2^-51

// ---- Small helpers ------------------------------------------------------------------------

// Allocation of an array slot with at least one element, so that a slot for an empty problem is
// still a valid pointer and a later resize works alike.
template <typename T>
static T *allocSlot(VPR_context *ctx, T **slot, long long count) {
  // A request for 0 elements becomes a request for 1. The contents are not initialized here, so a
  // caller that needs a start value follows up with fillSlot or copyInto.
  vpr_malloc_typed(ctx, slot, (uint64_t)(count > 0 ? count : 1));
  return *slot;
}

// The value must have exactly the element type, since T is deduced from both arguments; that is
// why callers write 0LL for long long arrays and 0.0 for double arrays.
template <typename T>
static void fillSlot(T *a, long long count, T value) {
  for (long long k = 0; k < count; k++) a[k] = value;
}

// A null source or a zero count copies nothing, and the destination then keeps what it held. The
// two ranges must not overlap, because memcpy is used.
template <typename T>
static void copyInto(T *dst, const T *src, long long count) {
  if (count > 0 && dst && src) memcpy(dst, src, (size_t)count * sizeof(T));
}

// Value written for a bound that does not exist. boundKind compares with opt.bndrange instead, so
// a side counts as absent from bndrange on, not only at this exact value.
double presolveInf(const VPR_context *ctx) { return ctx->isModelApi ? DBL_MAX : 1e20; }

// Clamps the user's tolerance to the range from 2^-51 to 1e-6: 0 gives 2^-51, 1e-8 stays 1e-8 and
// 1e-3 gives 1e-6. The negated comparison also sends NaN to the lower limit.
double presolveEqualTol(const VPR_context *ctx) {
  const double tol = ctx->opt.presolve_tol;
  if (!(tol >= kBoundTol)) return kBoundTol;
  return tol < 1e-6 ? tol : 1e-6;
}

// The pair count is tested first because buildPartners leaves the partner array untouched when
// there are no pairs, so its contents mean something only while numCompCons is positive.
bool presolveIsCompVar(const VPR_context *ctx, int j) {
  const ProblemData &p = ctx->prob;
  return p.numCompCons > 0 && p.ccPartner && p.ccPartner[j] >= 0;
}

// True when the variable itself is marked linear or when the whole objective is linear (objType
// 1). Only then is the gradient entry a constant coefficient that a bound argument such as
// presolveUnboundedVar may rely on.
bool presolveLinearInObjective(const VPR_context *ctx, int j) {
  const ProblemData &p = ctx->prob;
  return (p.linearVars && p.linearVars[j] == 1) || p.objType == 1;
}

// Kind of a bound pair: 0 free, 1 lower only, 2 upper only, 3 both, 4 equal.
static int boundKind(double lo, double up, double range) {
  // A bound at or beyond the range counts as absent. With range 1e20, the pair (0, 1e20) is lower
  // only, (-1e20, 1e20) is free and (3, 3) is fixed. Equality is tested last, so two infinite
  // sides can never be taken for a fixed value.
  const bool loFinite = lo > -range, upFinite = up < range;
  if (!loFinite) return upFinite ? BND_UPPER : BND_FREE;
  if (!upFinite) return BND_LOWER;
  return equalFloats(lo, up, kBoundTol) ? BND_FIXED : BND_BOTH;
}

// Checks whether the objective improves without limit along variable j. When minimizing, a
// positive coefficient needs a finite lower bound and a negative one a finite upper bound;
// maximizing (objGoal 1) swaps the sides. For example, minimizing with g = -2 and up = 1e20 at
// bndrange 1e20 reports unbounded. A zero coefficient or a missing gradient never does. The caller
// must know that j is linear in the objective and that no row holds it back.
bool presolveUnboundedVar(VPR_context *ctx, int j, double lo, double up) {
  const ProblemData &p = ctx->prob;
  const double B = ctx->opt.bndrange, g = p.objGrad ? p.objGrad[j] : 0.0;
  bool unbounded;
  if (p.objGoal == 1)
    unbounded = (g > 0 && up >= B) || (g < 0 && lo <= -B);
  else
    unbounded = (g > 0 && lo <= -B) || (g < 0 && up >= B);
  if (!unbounded) return false;
  vpr_printf(ctx, "ERROR: Unbounded variable deduced from presolve.\n");
  if (p.xNames && p.xNames[j])
    vpr_printf(ctx, "       Variable %s", p.xNames[j]);
  else
    vpr_printf(ctx, "       Variable x[%d]", j);
  vpr_printf(ctx, " appearing linearly in the objective is unbounded.\n");
  vpr_printf(ctx, "       Problem is unbounded if feasible.\n");
  return true;
}

// ---- presolveInitialize -------------------------------------------------------------------

void presolveInitialize(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  const int n = p.n, m = p.m;
  storeBestSolution(ctx, p.x, p.lambda, p.c, p.objGrad, p.jac, ctx->ps.absFeasError,
                    ctx->ps.absOptError, p.obj);
  // The internal problem starts as a full copy of the application problem. The sizes set here are
  // upper limits; the compression and the range split later lower them to what is really used.
  t.nInternal = n;
  t.objTypeInternal = p.objType;
  // The internal objective is always minimized, whatever p.objGoal says.
  t.objGoalInternal = 0;

  allocSlot(ctx, &t.xInternal, n);
  copyInto(t.xInternal, p.x, n);
  int32_t *xTypesI = allocSlot(ctx, &t.xTypesInternal, n);
  const int32_t *xTypes = p.xTypes;
  int numCont = 0, numInt = 0, numBin = 0;
  for (int j = 0; j < n; j++) {
    const int type = xTypes ? xTypes[j] : 0;
    xTypesI[j] = type;
    if (type == 2)
      numBin++;
    else if (type == 1)
      numInt++;
    else
      numCont++;
  }
  t.numContVars = numCont, t.numIntVars = numInt, t.numBinVars = numBin;
  allocSlot(ctx, &t.objGradInternal, n);
  allocSlot(ctx, &t.xLoInternal, n);
  allocSlot(ctx, &t.xUpInternal, n);
  copyInto(t.xLoInternal, p.xLoBnds, n);
  copyInto(t.xUpInternal, p.xUpBnds, n);

  // Rows from splitRowStart on are the duplicates made by splitRangeRows. Until presolve removes
  // rows, they would start right behind the m application rows.
  t.splitRowStart = m;
  int32_t *conSplit = allocSlot(ctx, &t.conSplit, m);
  const int32_t *cBndType = p.cBndType;
  // A 1 marks a candidate for splitting only. splitRangeRows resets it to 0 when presolve has
  // dropped one of the row's two sides.
  for (int i = 0; i < m; i++) conSplit[i] = (cBndType && cBndType[i] == BND_BOTH) ? 1 : 0;

  // Room for one duplicate per two-sided row. With m = 5 and 2 range rows the row arrays hold 7
  // entries, so splitRangeRows can append without resizing.
  const int mCap = m + p.numAppRangeCons;
  t.mInternal = mCap;
  allocSlot(ctx, &t.cInternal, mCap);
  int32_t *cTypeI = allocSlot(ctx, &t.cTypeInternal, mCap);
  allocSlot(ctx, &t.cLoInternal, mCap);
  allocSlot(ctx, &t.cUpInternal, mCap);
  allocSlot(ctx, &t.splitPartner, mCap);
  const int32_t *cTypes = p.cTypes;
  for (int i = 0; i < m; i++) cTypeI[i] = cTypes ? cTypes[i] : 0;
  copyInto(t.cLoInternal, p.cLoBnds, m);
  copyInto(t.cUpInternal, p.cUpBnds, m);
  copyInto(t.cInternal, p.c, m);
  // -1 means that the row has no partner. After the split the two halves of a range row point at
  // each other.
  fillSlot(t.splitPartner, mCap, -1);

  t.splitJacStart = p.nnzJ;
  // The duplicates repeat the Jacobian entries of their rows, so the capacity grows by the number
  // of entries in range rows.
  const long long jCap = p.nnzJ + p.numAppRangeJacNnz;
  t.nnzJInternal = jCap;
  allocSlot(ctx, &t.jacInternal, jCap);
  allocSlot(ctx, &t.jacIndexVarsInternal, jCap);
  allocSlot(ctx, &t.jacIndexConsInternal, jCap);
  copyInto(t.jacIndexVarsInternal, p.jacIndexVars, p.nnzJ);
  copyInto(t.jacIndexConsInternal, p.jacIndexCons, p.nnzJ);

  allocSlot(ctx, &t.hessVectorInternal, n);
  // Layout: the constraint multipliers come first, then one bound multiplier per variable. Here
  // the bound part starts at mCap, and it has to move whenever the number of rows changes.
  // Multipliers of the duplicate rows start at zero.
  allocSlot(ctx, &t.lambdaInternal, (long long)mCap + n);
  fillSlot(t.lambdaInternal, (long long)mCap + n, 0.0);
  if (p.lambda) {
    copyInto(t.lambdaInternal, p.lambda, m);
    copyInto(t.lambdaInternal + mCap, p.lambda + m, n);
  }

  t.numCompConsInternal = p.numCompCons;
  if (p.numCompCons > 0) {
    allocSlot(ctx, &t.ccList1Internal, p.numCompCons);
    allocSlot(ctx, &t.ccList2Internal, p.numCompCons);
    copyInto(t.ccList1Internal, p.ccIndexList1, p.numCompCons);
    copyInto(t.ccList2Internal, p.ccIndexList2, p.numCompCons);
    allocSlot(ctx, &t.ccPartnerInternal, n);
    copyInto(t.ccPartnerInternal, p.ccPartner, n);
  }
  t.lsqNumResInternal = p.lsqNumRes;

  // Later steps take a non-null slot to mean that this kind of scaling is in force. The slots of
  // an earlier analysis are therefore released before the options and the caller's factors are
  // looked at again.
  vpr_free_double(&t.cScaleFactorsInternal);
  vpr_free_double(&t.xScaleFactorsInternal);
  vpr_free_double(&t.xScaleCentersInternal);
  if (ctx->opt.scale != 0) {
    if (p.cScaleFactors) {
      allocSlot(ctx, &t.cScaleFactorsInternal, mCap);
      // Ones cover the places reserved for duplicate rows, which have no factor of their own until
      // splitRangeRows copies it from the kept half.
      fillSlot(t.cScaleFactorsInternal, mCap, 1.0);
      copyInto(t.cScaleFactorsInternal, p.cScaleFactors, m);
    }
    if (p.xScaleFactors) copyInto(allocSlot(ctx, &t.xScaleFactorsInternal, n), p.xScaleFactors, n);
    if (p.xScaleCenters) copyInto(allocSlot(ctx, &t.xScaleCentersInternal, n), p.xScaleCenters, n);
  }
  int32_t *honorI = allocSlot(ctx, &t.honorBndsInternal, n);
  if (p.honorBnds)
    copyInto(honorI, p.honorBnds, n);
  else
    fillSlot(honorI, n, 0);

  // The marks are zero for kept and nonzero for removed. They have the application's dimensions
  // and stay indexed by application numbers throughout.
  allocSlot(ctx, &t.varRemoved, n);
  allocSlot(ctx, &t.varRemoveReason, n);
  allocSlot(ctx, &t.conRemoved, m);
  allocSlot(ctx, &t.conRemoveReason, m);
  fillSlot(t.varRemoved, n, 0);
  fillSlot(t.varRemoveReason, n, 0);
  fillSlot(t.conRemoved, m, 0);
  fillSlot(t.conRemoveReason, m, 0);
  t.numSingletonRows = t.numDoubletons = t.numPresolveSingletons = 0;
  t.hasSubstitutedVars = 0;
}

// ---- Bound kinds, counts and class flags --------------------------------------------------

void presolveSetBndInfo(VPR_context *ctx) {
  TransformData &t = ctx->tr;
  t.numFixedVars = t.numFreeVars = t.numFiniteVarBnds = 0;
  // Allocates only when there is no array yet, so an existing one must already have room for
  // nInternal kinds. presolveAnalyze sizes it before it gets here.
  if (t.nInternal > 0 && !t.xBndTypeInternal) allocSlot(ctx, &t.xBndTypeInternal, t.nInternal);
  const double B = ctx->opt.bndrange, *xLo = t.xLoInternal, *xUp = t.xUpInternal;
  int32_t *kinds = t.xBndTypeInternal;
  int numFixed = 0, numFree = 0, numFinite = 0;
  for (int j = 0; j < t.nInternal; j++) {
    const int kind = boundKind(xLo[j], xUp[j], B);
    kinds[j] = kind;
    switch (kind) {
      case BND_FREE: numFree++; break;
      case BND_LOWER:
      case BND_UPPER: numFinite++; break;
      // A variable bounded on both sides contributes two finite bounds. A fixed variable
      // contributes none and is counted in numFixedVars instead.
      case BND_BOTH: numFinite += 2; break;
      default: numFixed++; break;
    }
  }
  t.numFixedVars = numFixed, t.numFreeVars = numFree, t.numFiniteVarBnds = numFinite;
}

// A free column singleton substituted through a quadratic or general row brings that row's
// function into the objective.
static void objectiveTypeAfterSubstitution(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  // Only a linear or quadratic objective can lose its class. Any other type is left as it is.
  if ((t.objTypeInternal != 1 && t.objTypeInternal != 2) || p.m <= 0 || !t.conRemoveReason) return;
  for (int i = 0; i < p.m; i++) {
    if (t.conRemoveReason[i] != CON_SUBSTITUTION_ROW) continue;
    const int type = p.cTypes ? p.cTypes[i] : 0;
    // A general row makes the objective general, and no later row can change that, so the search
    // ends. A quadratic row only lifts a linear objective to quadratic, and the scan goes on in
    // case a general row follows.
    if (type == 0) {
      t.objTypeInternal = 0;
      return;
    }
    if (type == 2 && t.objTypeInternal == 1) t.objTypeInternal = 2;
  }
}

// Classifies the internal problem from its present bounds and types. It reruns after each warm
// start, since new variable bounds can change kinds and counts. The order matters: the row kinds
// are needed for the equality Jacobian count, the objective type must be corrected before the
// class flags are set, and the complementarity and no-constraint cases then override those flags.
void presolveSetProblemInfo(VPR_context *ctx) {
  TransformData &t = ctx->tr;
  t.numRangeCons = 0;
  t.nnzJEqInternal = 0;
  presolveSetBndInfo(ctx);
  t.numLinEqCons = t.numNonlinEqCons = t.numLinIneqCons = t.numNonlinIneqCons = 0;
  bool onlyLinQuad = true;
  if (t.mInternal > 0 && !t.cBndTypeInternal) allocSlot(ctx, &t.cBndTypeInternal, t.mInternal);
  for (int i = 0; i < t.mInternal; i++) {
    const int kind = boundKind(t.cLoInternal[i], t.cUpInternal[i], ctx->opt.bndrange);
    t.cBndTypeInternal[i] = kind;
    const bool linear = t.cTypeInternal[i] == 1;
    if (t.cTypeInternal[i] != 1 && t.cTypeInternal[i] != 2) onlyLinQuad = false;
    if (kind == BND_BOTH) t.numRangeCons++;
    // A row without any finite side also lands in the inequality counts, because only equal bounds
    // make an equality.
    if (kind == BND_FIXED)
      (linear ? t.numLinEqCons : t.numNonlinEqCons)++;
    else
      (linear ? t.numLinIneqCons : t.numNonlinIneqCons)++;
  }
  t.numEqCons = t.numLinEqCons + t.numNonlinEqCons;
  t.numIneqCons = t.numLinIneqCons + t.numNonlinIneqCons;
  t.allConsLinear = (t.numNonlinEqCons + t.numNonlinIneqCons) == 0;
  if (const int32_t *rows = t.jacIndexConsInternal) {
    const int32_t *kinds = t.cBndTypeInternal;
    const int mI = t.mInternal;
    long long eq = 0;
    for (long long k = 0; k < t.nnzJInternal; k++) {
      const int row = rows[k];
      // The range check on the row keeps an index outside the internal rows from reading past the
      // kinds array.
      if (row >= 0 && row < mI && kinds[row] == BND_FIXED) eq++;
    }
    t.nnzJEqInternal = eq;
  }
  objectiveTypeAfterSubstitution(ctx);

  const int ot = t.objTypeInternal;
  t.isLP = t.isQP = t.isQCQP = 0;
  // Linear rows leave the objective type to decide between LP and QP. One quadratic row makes the
  // problem a QCQP, provided no row is of general type.
  if (t.allConsLinear) {
    if (ot == 1 || ot == -1) t.isLP = 1;
    if (ot == 2) t.isQP = 1;
  } else if (t.mInternal >= 1 && onlyLinQuad && (ot == 1 || ot == 2 || ot == -1)) {
    t.isQCQP = 1;
  }
  t.isMPEC = 0;
  if (t.numCompConsInternal > 0) {
    // Complementarity pairs rule out the LP, QP and QCQP classes, even if everything else is
    // linear.
    t.isMPEC = 1;
    t.isLP = t.isQP = t.isQCQP = 0;
  }
  t.isUnconstrained = t.isBoundConstrained = 0;
  // Without rows or pairs, the problem is unconstrained only if every variable is free. In that
  // case the LP and QP flags are withdrawn, while a purely bound-constrained problem keeps them.
  if (t.mInternal + t.numCompConsInternal == 0) {
    if (t.nInternal == t.numFreeVars) {
      t.isUnconstrained = 1;
      t.isLP = t.isQP = 0;
    } else {
      t.isBoundConstrained = 1;
    }
  }
  // A fixed variable counts like an equation. With 3 variables, 1 of them fixed, and 3 equality
  // rows, 4 conditions meet 3 variables and the flag is set.
  t.moreEqThanVars = t.nInternal < t.numFixedVars + t.numEqCons ? 1 : 0;
}

// Counts, for each application row, the entries whose variable is still present. The counts array
// needs p.m elements and is left untouched when there are no rows.
void presolveCountCTerms(VPR_context *ctx, int32_t *counts) {
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  if (p.m <= 0) return;
  memset(counts, 0, (size_t)p.m * sizeof(int32_t));
  const int32_t *jVar = p.jacIndexVars, *jCon = p.jacIndexCons, *removed = t.varRemoved;
  const int32_t *cTypes = p.cTypes;
  const double *jac = p.jac;
  for (long long k = 0; k < p.nnzJ; k++) {
    const int v = jVar[k], r = jCon[k];
    if (removed && removed[v] != 0) continue;
    // A stored zero in a linear row is a true zero coefficient and does not count. In a nonlinear
    // row the value may be zero only at the current point, so the entry does count.
    if (cTypes && cTypes[r] == 1 && jac && jac[k] == 0.0) continue;
    counts[r]++;
  }
}

// For the products-only mode, builds the internal residual Jacobian in row-compressed form by a
// counting sort. It needs the final varRemoved and varShift, and so runs after the compression. In
// the other mode only the entry count is passed on.
void presolveLSQ(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  if (!ctx->isLsq) return;
  t.lsqNnzJInternal = p.lsqNnzJ;
  if (!p.lsqProductsOnly) return;
  const int nr = p.lsqNumRes;
  long long *ptr = allocSlot(ctx, &t.rsdJacInternalRowPtr, (long long)nr + 1);
  fillSlot(ptr, (long long)nr + 1, 0LL);
  long long kept = 0;
  for (long long k = 0; k < p.lsqNnzJ; k++) {
    const long long v = p.rsdJacIndexVars[k];
    if (t.varRemoved[v] != 0) continue;
    // Counts go one place to the right so that the running sum turns them into row starts. Entries
    // in residuals 1, 0, 1 give 0, 1, 2 and, after the sum, 0, 1, 3: residual 0 owns position 0
    // and residual 1 owns positions 1 and 2.
    ptr[p.rsdJacIndexRsds[k] + 1]++;
    kept++;
  }
  for (int r = 0; r < nr; r++) ptr[r + 1] += ptr[r];
  t.lsqNnzJInternal = kept;
  allocSlot(ctx, &t.rsdJacInternalVars, kept);
  allocSlot(ctx, &t.rsdJacInternal, kept);
  // A separate copy of the row starts serves as the write cursors, because ptr must survive as the
  // finished row pointer.
  std::vector<long long> fill(ptr, ptr + nr);
  for (long long k = 0; k < p.lsqNnzJ; k++) {
    const long long v = p.rsdJacIndexVars[k];
    if (t.varRemoved[v] != 0) continue;
    const long long pos = fill[p.rsdJacIndexRsds[k]]++;
    t.rsdJacInternalVars[pos] = (int32_t)(v - t.varShift[v]);
    t.rsdJacInternal[pos] = p.rsdJac ? p.rsdJac[k] : 0.0;
  }
  t.lsqNumResInternal = p.lsqNumRes;
}

// ---- presolveAnalyze ----------------------------------------------------------------------

namespace {

// The analysis' local work arrays, released on every exit (also the error exit).
struct LocalWork {
  // The null defaults allow a release before anything was allocated. Release also runs twice, once
  // explicitly and once in the destructor, which relies on the helpers leaving a freed slot empty.
  // A copy of this struct would own the same arrays, so it is passed by reference only.
  double *cLoWork = nullptr, *cUpWork = nullptr, *rowActLo = nullptr, *rowActUp = nullptr;
  int32_t *coneVarMark = nullptr, *liveTerms = nullptr, *colCount = nullptr;
  ~LocalWork() { release(); }
  void release() {
    vpr_free_double(&cLoWork);
    vpr_free_double(&cUpWork);
    vpr_free_int(&liveTerms);
    vpr_free_int(&colCount);
    vpr_free_double(&rowActLo);
    vpr_free_double(&rowActUp);
    vpr_free_int(&coneVarMark);
  }
};

}  // namespace

static void freeLocalMemory(LocalWork &w) { w.release(); }

// Partner of each application variable, from the pair lists (-1 for a variable in no pair).
static void buildPartners(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  if (p.numCompCons <= 0 || p.n <= 0) return;
  allocSlot(ctx, &p.ccPartner, p.n);
  fillSlot(p.ccPartner, p.n, -1);
  for (int k = 0; k < p.numCompCons; k++) {
    // Each pair is entered in both directions. A variable is expected in one pair at most, as a
    // later pair would overwrite its earlier partner.
    p.ccPartner[p.ccIndexList1[k]] = p.ccIndexList2[k];
    p.ccPartner[p.ccIndexList2[k]] = p.ccIndexList1[k];
  }
}

// Variables of L2-norm terms are never fixed, bounded through rows or substituted. The term
// records of the model-building interface are not readable here yet, so a model with any such
// term protects every variable: no reduction touches the problem then.
static void markConeVariables(VPR_context *ctx, int32_t *mark) {
  const VXMOD *model = ctx->isModelApi ? ctx->modelRecord : nullptr;
  if (model && model->numConics > 0) fillSlot(mark, ctx->prob.n, 1);
}

// Warm start between node solves of one context: only the variable bounds change. They go to
// the internal variables through the removal map, keep the bounds singleton rows gave them, and
// are scaled as a full analysis would leave them.
static int warmStartPath(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  // A null varShift ends this loop at once, and the plain copy below takes over.
  for (int j = 0; j < p.n && t.varShift; j++) {
    if (t.varRemoved[j] != 0) continue;
    // varShift holds the number of variables removed up to j, so application variable 4 with one
    // removal before it is internal variable 3.
    const int k = j - t.varShift[j];
    if (k < 0 || k >= t.nInternal) continue;
    double lo = p.xLoBnds[j], up = p.xUpBnds[j];
    // A singleton row that was turned into a bound no longer exists internally. Its bound must
    // therefore be applied again wherever the node's own bound is looser, or the internal problem
    // would lose that constraint.
    if (t.lowerBndRow && t.lowerBndRow[j] >= 0 && t.xLoAfterSingletons[j] > lo)
      lo = t.xLoAfterSingletons[j];
    if (t.upperBndRow && t.upperBndRow[j] >= 0 && t.xUpAfterSingletons[j] < up)
      up = t.xUpAfterSingletons[j];
    t.xLoInternal[k] = lo;
    t.xUpInternal[k] = up;
  }
  if (!t.varShift) {  // never analysed: the internal variables are the application ones
    copyInto(t.xLoInternal, p.xLoBnds, t.nInternal);
    copyInto(t.xUpInternal, p.xUpBnds, t.nInternal);
  }
  // The bounds just copied are in application units, so the factors kept from the full analysis
  // have to be applied to them.
  if (ctx->opt.scale != 0 && (t.xScaleFactorsInternal || t.xScaleCentersInternal))
    scaleVariableBounds(ctx, t.nInternal, t.xScaleFactorsInternal, t.xScaleCentersInternal,
                        t.xLoInternal, t.xUpInternal);
  presolveSetProblemInfo(ctx);
  ctx->presolveDone = 1;
  return 1;
}

// Fixed variables: both bounds finite and equal, not protected.
static void removeFixedVariables(VPR_context *ctx, const int32_t *coneVarMark) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  const double B = ctx->opt.bndrange;
  // Runs before the terms are counted, so that presolveCountCTerms already leaves out the
  // variables fixed here. Variables in complementarity pairs or under a cone mark stay even when
  // their bounds coincide.
  for (int j = 0; j < p.n; j++) {
    const double lo = t.xLoSaved[j], up = t.xUpSaved[j];
    if (!(lo > -B && up < B) || presolveIsCompVar(ctx, j) || coneVarMark[j]) continue;
    if (equalFloats(lo, up, kBoundTol)) {
      t.varRemoved[j] = -1;
      t.varRemoveReason[j] = VAR_FIXED_BY_BOUNDS;
    }
  }
}

// Without constraints a variable that enters the objective linearly must be bounded in its
// improving direction.
static bool unconstrainedUnbounded(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  // This conclusion is valid only when m is 0, because a row could otherwise limit the variable.
  // Paired variables are skipped, since their partner restricts them.
  for (int j = 0; j < p.n; j++) {
    if (presolveIsCompVar(ctx, j) || !presolveLinearInObjective(ctx, j)) continue;
    if (presolveUnboundedVar(ctx, j, t.xLoSaved[j], t.xUpSaved[j])) return true;
  }
  return false;
}

// Free variables with no entry, or with one entry in a linear row (or marked linear): only
// whether any exist matters, to decide whether the reductions run.
static int countSingletonCandidates(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  if (p.m <= 0 || ctx->isMip != 0) return 0;
  // lastRow is overwritten by each entry of a column, so it identifies the row only when the
  // column has exactly one entry, which is the only case that reads it.
  std::vector<int32_t> count(p.n, 0), lastRow(p.n, -1);
  for (long long k = 0; k < p.nnzJ; k++) {
    count[p.jacIndexVars[k]]++;
    lastRow[p.jacIndexVars[k]] = p.jacIndexCons[k];
  }
  int found = 0;
  for (int j = 0; j < p.n; j++) {
    if (!p.xBndType || p.xBndType[j] != BND_FREE) continue;
    if (count[j] == 0 ||
        (count[j] == 1 && ((p.cTypes && p.cTypes[lastRow[j]] == 1) ||
                           (p.linearVars && p.linearVars[j] == 1))))
      found++;
  }
  return found;
}

// Row-wise copy of the application Jacobian by counting (storage order kept within a row). A
// model-building context keeps its Jacobian sorted by row, so its own arrays serve (a copy is
// made all the same should they ever arrive unsorted).
static void buildRowCopy(VPR_context *ctx, int32_t *colCount) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  const int m = p.m;
  long long *ptr = allocSlot(ctx, &t.substJacRowPtr, (long long)m + 1);
  int32_t *fill = allocSlot(ctx, &t.substJacFill, m);
  const int32_t *jVar = p.jacIndexVars, *jCon = p.jacIndexCons;
  fillSlot(fill, m, 0);
  fillSlot(colCount, p.n, 0);
  // One pass gathers the length of each row and of each column. The column counts are used later
  // by the reductions that work on columns.
  for (long long k = 0; k < p.nnzJ; k++) {
    fill[jCon[k]]++;
    colCount[jVar[k]]++;
  }
  ptr[0] = 0;
  for (int i = 0; i < m; i++) ptr[i + 1] = ptr[i] + fill[i];
  bool sorted = true;  // the model-building solve keeps its Jacobian sorted by row; check it
  // Non-decreasing row numbers are enough, since the entries of a row then lie together in the
  // order that ptr describes. The scan stops at the first drop.
  for (long long k = 1; k < p.nnzJ && sorted; k++) sorted = jCon[k - 1] <= jCon[k];
  if (ctx->isModelApi && sorted) {
    // Arrays owned from an earlier analysis are released before the pointers are redirected, or
    // they would leak. Pointers that are already borrowed must not be freed.
    if (!t.substJacAliased) {
      vpr_free_int(&t.substJacVar);
      vpr_free_double(&t.substJacVal);
    }
    t.substJacVar = p.jacIndexVars;
    t.substJacVal = p.jac;
    t.substJacAliased = 1;
    return;
  }
  // Borrowed pointers are forgotten first. Otherwise allocSlot would treat the application's
  // arrays as its own slots and could resize them.
  if (t.substJacAliased) t.substJacVar = nullptr, t.substJacVal = nullptr, t.substJacAliased = 0;
  int32_t *rowVar = allocSlot(ctx, &t.substJacVar, p.nnzJ);
  double *rowVal = allocSlot(ctx, &t.substJacVal, p.nnzJ);
  const double *jac = p.jac;
  // fill now serves as the write cursor within each row. When the loop ends it holds the row
  // lengths again, which is what the reductions read from substJacFill.
  fillSlot(fill, m, 0);
  for (long long k = 0; k < p.nnzJ; k++) {
    const int r = jCon[k];
    const long long pos = ptr[r] + fill[r]++;
    rowVar[pos] = jVar[k];
    rowVal[pos] = jac ? jac[k] : 0.0;
  }
}

// Constant term of each linear row at the start point: c_i minus the row's linear part.
static void computeConstants(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  if (ctx->isModelApi || !p.cConstants) return;
  const long long *ptr = t.substJacRowPtr;
  const int32_t *rowVar = t.substJacVar, *cTypes = p.cTypes;
  const double *rowVal = t.substJacVal, *x = p.x, *c = p.c;
  double *constants = p.cConstants;
  for (int i = 0; i < p.m; i++) {
    constants[i] = 0.0;
    if (!cTypes || cTypes[i] != 1) continue;
    double s = c ? c[i] : 0.0;
    // For a row value of 7 at x = (1, 2) with coefficients 2 and 1, the constant is 7 - 2 - 2 = 3.
    // The values of c, x and the Jacobian must belong to the same point.
    for (long long k = ptr[i]; k < ptr[i + 1]; k++) s -= rowVal[k] * x[rowVar[k]];
    constants[i] = s;
  }
}

// Records of the reductions and their work arrays.
static void allocateReductionRecords(VPR_context *ctx, LocalWork &w) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  const int n = p.n, m = p.m;
  const double INF = presolveInf(ctx);
  allocSlot(ctx, &w.liveTerms, m);
  allocSlot(ctx, &w.colCount, n);
  fillSlot(allocSlot(ctx, &w.rowActLo, m), m, -INF);
  fillSlot(allocSlot(ctx, &w.rowActUp, m), m, INF);
  // A row gives at most one singleton record, so m places suffice. The record arrays per variable
  // start with row -1, meaning that no row supplied a bound or defines the variable.
  allocSlot(ctx, &t.singletonRowList, m);
  allocSlot(ctx, &t.singletonRowVar, m);
  allocSlot(ctx, &t.singletonRowCoef, m);
  fillSlot(allocSlot(ctx, &t.lowerBndRow, n), n, -1);
  fillSlot(allocSlot(ctx, &t.upperBndRow, n), n, -1);
  fillSlot(allocSlot(ctx, &t.xLoAfterSingletons, n), n, -INF);
  fillSlot(allocSlot(ctx, &t.xUpAfterSingletons, n), n, INF);
  fillSlot(allocSlot(ctx, &t.substRow, n), n, -1);
  fillSlot(allocSlot(ctx, &t.substCoef, n), n, 0.0);
  fillSlot(allocSlot(ctx, &t.substObjCoef, n), n, 0.0);
  // Set as soon as the records exist, whether or not a variable ends up being substituted.
  t.hasSubstitutedVars = 1;
}

// Runs the reductions in a fixed order: singleton rows, forcing rows, then column singletons. They
// share the removal marks, the live term counts and the working row bounds, so each one works on
// what the previous one left. A negative result means the problem was decided here and is passed
// up; anything else lets the compression proceed.
static int runReductions(VPR_context *ctx, LocalWork &w) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  if (ctx->opt.presolve != 0) {
    int r = presolveSingletonCons(ctx, t.substJacFill, w.liveTerms, w.coneVarMark, p.cConstants);
    // With integer variables in play only the singleton rows are reduced, and the steps after it
    // are skipped.
    if (r < 0 || ctx->isMip != 0) return r < 0 ? r : 0;
    r = presolveForcingCons(ctx, t.substJacVal, t.substJacVar, t.substJacFill, t.substJacRowPtr,
                            w.coneVarMark, w.liveTerms, p.cConstants, w.rowActLo, w.rowActUp,
                            w.cLoWork, w.cUpWork, t.varRemoved, t.conRemoved);
    if (r < 0) return r;
    return presolveSingletonVars(ctx, w.coneVarMark, w.colCount);
  }
  // With presolve switched off, presolveAnalyze comes this far only for a problem that has both
  // complementarity pairs and linear rows. Just the column records and the doubleton reduction run
  // then.
  if (ctx->isMip != 0) return 0;
  t.numPresolveSingletons = 0;
  presolveColumnRecords(ctx, w.colCount);
  return presolveDoubletonCons(ctx, w.coneVarMark, p.cConstants);
}

// Kept application constraints in order become the first internal rows.
static void compressConstraints(VPR_context *ctx, const LocalWork &w) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  // Reads the application arrays and the working bounds, never the internal ones, so a second run
  // after keepFirstVariable gives a complete result. Rows keep their relative order, which
  // computeShifts depends on.
  int k = 0;
  for (int i = 0; i < p.m; i++) {
    if (t.conRemoved[i] != 0) continue;
    t.cTypeInternal[k] = p.cTypes ? p.cTypes[i] : 0;
    t.cLoInternal[k] = w.cLoWork[i];
    t.cUpInternal[k] = w.cUpWork[i];
    t.cInternal[k] = p.c ? p.c[i] : 0.0;
    if (t.cScaleFactorsInternal) t.cScaleFactorsInternal[k] = p.cScaleFactors[i];
    t.lambdaInternal[k] = p.lambda ? p.lambda[i] : 0.0;
    k++;
  }
  t.mInternal = t.splitRowStart = k;
}

// When every variable was removed, variable 0 is kept so that the internal problem is not
// empty. It must not keep its removal reason (the maps would both solve for it and treat it as
// internal): a fixed variable stays fixed at its value; a substituted column singleton is put
// back together with the row it was substituted through, so the row determines it exactly as
// before and its multipliers stay those of the caller's problem.
static void keepFirstVariable(VPR_context *ctx) {
  TransformData &t = ctx->tr;
  if (t.varRemoveReason[0] == VAR_FREE_COLUMN_SINGLETON) {
    // The row number is read before substRow is reset, because it is the only link back to the row
    // that has to return.
    const int r = t.substRow[0];
    t.conRemoved[r] = 0;
    t.conRemoveReason[r] = CON_KEPT;
    t.substRow[0] = -1;
    t.substCoef[0] = t.substObjCoef[0] = 0.0;
    t.numPresolveSingletons--;
  } else {
    // Setting the upper bound to the lower one keeps the variable fixed when compressVariables
    // reads the saved bounds again.
    t.xUpSaved[0] = t.xLoSaved[0];
  }
  t.varRemoved[0] = 0;
  t.varRemoveReason[0] = VAR_KEPT;
}

static void compressVariables(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  // Local copies of the array pointers, so that the stores cannot be taken to change them.
  const int32_t *removed = t.varRemoved, *xTypes = p.xTypes, *honor = p.honorBnds;
  // The bounds come from the saved copies rather than from the application, so changes recorded
  // there, such as the one made by keepFirstVariable, take effect.
  const double *x = p.x, *xLo = t.xLoSaved, *xUp = t.xUpSaved;
  const double *sf = p.xScaleFactors, *sc = p.xScaleCenters;
  const double *lambda = p.lambda ? p.lambda + p.m : nullptr;
  int32_t *xTypesI = t.xTypesInternal, *honorI = t.honorBndsInternal;
  double *xI = t.xInternal, *xLoI = t.xLoInternal, *xUpI = t.xUpInternal;
  double *sfI = t.xScaleFactorsInternal, *scI = t.xScaleCentersInternal;
  // The bound multipliers go directly behind the kept rows, so compressConstraints must have set
  // mInternal first.
  double *lambdaI = t.lambdaInternal + t.mInternal;
  int numCont = 0, numInt = 0, numBin = 0;
  int k = 0;
  for (int j = 0; j < p.n; j++) {
    if (removed[j] != 0) continue;
    const int type = xTypes ? xTypes[j] : 0;
    xI[k] = x[j];
    xTypesI[k] = type;
    if (type == 2)
      numBin++;
    else if (type == 1)
      numInt++;
    else
      numCont++;
    xLoI[k] = xLo[j];
    xUpI[k] = xUp[j];
    honorI[k] = honor ? honor[j] : 0;
    if (sfI) sfI[k] = sf[j];
    if (scI) scI[k] = sc[j];
    lambdaI[k] = lambda ? lambda[j] : 0.0;
    k++;
  }
  t.numContVars = numCont, t.numIntVars = numInt, t.numBinVars = numBin;
  t.nInternal = k;
}

static void computeShifts(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  const int32_t *varRemoved = t.varRemoved, *conRemoved = t.conRemoved;
  int32_t *varShift = t.varShift, *conShift = t.conShift;
  int s = 0;
  // The count includes j itself. Marks 0, 1, 0, 1, 0 give shifts 0, 1, 1, 2, 2, so the kept
  // variables 0, 2 and 4 map to 0, 1 and 2. For a removed index, j minus its shift names no
  // internal variable, so each user tests the mark first.
  for (int j = 0; j < p.n; j++) varShift[j] = (s += varRemoved[j] != 0 ? 1 : 0);
  s = 0;
  for (int i = 0; i < p.m; i++) conShift[i] = (s += conRemoved[i] != 0 ? 1 : 0);
}

static void compressJacobian(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  const int32_t *jVar = p.jacIndexVars, *jCon = p.jacIndexCons;
  const int32_t *varRemoved = t.varRemoved, *conRemoved = t.conRemoved;
  const int32_t *varShift = t.varShift, *conShift = t.conShift;
  int32_t *jVarI = t.jacIndexVarsInternal, *jConI = t.jacIndexConsInternal;
  // An entry survives only if both its variable and its row are kept. The application order is
  // preserved, and splitRangeRows appends behind splitJacStart.
  long long k = 0;
  for (long long e = 0; e < p.nnzJ; e++) {
    const int v = jVar[e], r = jCon[e];
    if (varRemoved[v] != 0 || conRemoved[r] != 0) continue;
    jVarI[k] = v - varShift[v];
    jConI[k] = r - conShift[r];
    k++;
  }
  t.nnzJInternal = t.splitJacStart = k;
}

static void compressPairs(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  int k = 0;
  for (int q = 0; q < p.numCompCons; q++) {
    const int a = p.ccIndexList1[q], b = p.ccIndexList2[q];
    // A pair disappears as soon as one of its variables is gone, since an internal pair needs two
    // internal indices.
    if (t.varRemoved[a] != 0 || t.varRemoved[b] != 0) continue;
    t.ccList1Internal[k] = a - t.varShift[a];
    t.ccList2Internal[k] = b - t.varShift[b];
    k++;
  }
  t.numCompConsInternal = k;
  if (k == 0) return;
  // The array is rebuilt from the internal lists because the partners copied by presolveInitialize
  // still carry application numbers.
  allocSlot(ctx, &t.ccPartnerInternal, t.nInternal);
  fillSlot(t.ccPartnerInternal, t.nInternal, -1);
  for (int q = 0; q < k; q++) {
    t.ccPartnerInternal[t.ccList1Internal[q]] = t.ccList2Internal[q];
    t.ccPartnerInternal[t.ccList2Internal[q]] = t.ccList1Internal[q];
  }
}

static void reportEliminated(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  // This has to run before splitRangeRows, whose duplicate rows would raise mInternal and make the
  // number of eliminated constraints too small.
  const int dv = p.n - t.nInternal, dc = p.m - t.mInternal;
  if (dv == 1)
    vpr_printf(ctx, "Vorpex presolve eliminated 1 variable ");
  else
    vpr_printf(ctx, "Vorpex presolve eliminated %d variables ", dv);
  if (dc == 1)
    vpr_printf(ctx, "and 1 constraint.\n");
  else
    vpr_printf(ctx, "and %d constraints.\n", dc);
  vpr_printf(ctx, "\n");
}

// The presolve block: reductions and compression. Returns 1, or the code of a reduction that
// proved the problem infeasible or unbounded.
static int presolveBlock(VPR_context *ctx, LocalWork &w) {
  ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  const int n = p.n, m = p.m;
  // The reductions work on copies of the bounds, so the caller's arrays stay as they were given.
  copyInto(allocSlot(ctx, &t.xLoSaved, n), p.xLoBnds, n);
  copyInto(allocSlot(ctx, &t.xUpSaved, n), p.xUpBnds, n);
  copyInto(allocSlot(ctx, &w.cLoWork, m), p.cLoBnds, m);
  copyInto(allocSlot(ctx, &w.cUpWork, m), p.cUpBnds, m);
  fillSlot(allocSlot(ctx, &w.coneVarMark, n), n, 0);
  markConeVariables(ctx, w.coneVarMark);
  removeFixedVariables(ctx, w.coneVarMark);
  if (m == 0 && unconstrainedUnbounded(ctx)) return VPR_RC_UNBOUNDED_OBJECTIVE;
  t.numPresolveSingletons = countSingletonCandidates(ctx);
  // If there is neither a linear row nor a candidate column, the reductions are skipped, and only
  // the variables with equal bounds leave the problem.
  if (p.numLinearCons >= 1 || (m > 0 && t.numPresolveSingletons > 0)) {
    allocateReductionRecords(ctx, w);
    buildRowCopy(ctx, w.colCount);
    if (m > 0) {
      // Comes after the removal of fixed variables, so that a row whose other variables are all
      // fixed already shows up with a single live term.
      presolveCountCTerms(ctx, w.liveTerms);
      computeConstants(ctx);
    }
    const int r = runReductions(ctx, w);
    if (r < 0) return r;
  }
  // Rows go first because the place of the bound multipliers depends on the number of kept rows.
  compressConstraints(ctx, w);
  compressVariables(ctx);
  if (t.nInternal == 0 && n > 0) {
    keepFirstVariable(ctx);
    compressConstraints(ctx, w);  // a substitution row may have come back
    compressVariables(ctx);
  }
  // The shifts are derived from the final marks, after a possible return of variable 0 and its
  // row. The Jacobian and the pairs are renumbered with them and must follow.
  computeShifts(ctx);
  compressJacobian(ctx);
  compressPairs(ctx);
  if (ctx->opt.presolve != 0) reportEliminated(ctx);
  return 1;
}

// Each kept two-sided row is carried as two one-sided rows: the row keeps its lower side, a
// duplicate appended after the kept rows takes the upper side. A row whose side presolve dropped
// stays one row.
static void splitRangeRows(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  const double B = ctx->opt.bndrange, INF = presolveInf(ctx);
  int r = t.splitRowStart;
  for (int i = 0; i < p.m; i++) {
    if (t.conRemoved[i] != 0 || !p.cBndType || p.cBndType[i] != BND_BOTH) continue;
    const int k = i - t.conShift[i];
    // A reduction may have removed one side of the row. It is one-sided then, and clearing
    // conSplit also keeps the second loop from duplicating its Jacobian entries.
    if (t.cLoInternal[k] <= -B || t.cUpInternal[k] >= B) {
      t.conSplit[i] = 0;
      continue;
    }
    // A row 2 <= c <= 5 becomes c >= 2 in place k and c <= 5 in place r. The upper side must be
    // copied to r before it is overwritten in k.
    t.cLoInternal[r] = -INF;
    t.cUpInternal[r] = t.cUpInternal[k];
    t.cUpInternal[k] = INF;
    t.cTypeInternal[r] = t.cTypeInternal[k];
    t.cInternal[r] = t.cInternal[k];
    if (t.cScaleFactorsInternal) t.cScaleFactorsInternal[r] = t.cScaleFactorsInternal[k];
    t.splitPartner[k] = r;
    t.splitPartner[r] = k;
    r++;
  }
  const int start = t.splitRowStart;
  t.mInternal = r;
  if (r > start) {
    // Makes room for the multipliers of the new rows by moving the bound part up. It goes from the
    // last variable to the first because the ranges can overlap: with start 3, r 4 and 2
    // variables, entry 4 moves to 5 before entry 3 moves to 4. The gap is then set to zero.
    for (int j = t.nInternal - 1; j >= 0; j--) t.lambdaInternal[r + j] = t.lambdaInternal[start + j];
    for (int q = start; q < r; q++) t.lambdaInternal[q] = 0.0;
  }
  // Repeats the kept entries of each split row under the number of its duplicate. They are
  // appended in application order, so the n-th added entry matches the n-th kept entry that
  // belongs to a split row.
  long long e = t.splitJacStart;
  for (long long k = 0; k < p.nnzJ; k++) {
    const int v = p.jacIndexVars[k], c = p.jacIndexCons[k];
    if (t.varRemoved[v] != 0 || t.conRemoved[c] != 0) continue;
    if (p.cBndType[c] != BND_BOTH || t.conSplit[c] != 1) continue;
    t.jacIndexVarsInternal[e] = v - t.varShift[v];
    t.jacIndexConsInternal[e] = t.splitPartner[c - t.conShift[c]];
    e++;
  }
  t.nnzJInternal = e;
}

// Internal Hessian pattern (upper triangle, grouped by row) for the Hessian mode in use.
static void buildHessianPattern(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  const int ni = t.nInternal;
  t.nnzHInternal = 0;
  long long *ptr = allocSlot(ctx, &t.hessRowPtrInternal, (long long)ni + 1);
  // For a Hessian mode that needs no stored pattern, the row pointer stays all zero and
  // nnzHInternal stays 0, which describes an empty matrix.
  fillSlot(ptr, (long long)ni + 1, 0LL);
  const int hessopt = ctx->opt.hessopt;
  if (hessopt == VPR_HESSOPT_EXACT || hessopt == VPR_HESSOPT_GAUSS_NEWTON) {
    for (long long k = 0; k < p.nnzH; k++) {
      const int r = p.hessIndexRows[k], c = p.hessIndexCols[k];
      // Entries that touch a removed variable are dropped. Renumbering keeps the order of the
      // variables, so an entry from the upper triangle stays in the upper triangle.
      if (t.varRemoved[r] == 0 && t.varRemoved[c] == 0) ptr[r - t.varShift[r] + 1]++;
    }
    for (int i = 0; i < ni; i++) ptr[i + 1] += ptr[i];
    const long long nnz = ptr[ni];
    allocSlot(ctx, &t.hessIndexRowsInternal, nnz);
    allocSlot(ctx, &t.hessIndexColsInternal, nnz);
    allocSlot(ctx, &t.hessInternal, nnz);
    // The cursors are copies of the row starts. Within a row the entries keep the order in which
    // the application listed them.
    std::vector<long long> fill(ptr, ptr + ni);
    for (long long k = 0; k < p.nnzH; k++) {
      const int r = p.hessIndexRows[k], c = p.hessIndexCols[k];
      if (t.varRemoved[r] != 0 || t.varRemoved[c] != 0) continue;
      const int ri = r - t.varShift[r];
      const long long pos = fill[ri]++;
      t.hessIndexRowsInternal[pos] = ri;
      t.hessIndexColsInternal[pos] = c - t.varShift[c];
    }
    t.nnzHInternal = nnz;
  } else if (hessopt == VPR_HESSOPT_BFGS || hessopt == VPR_HESSOPT_SR1) {
    // Quasi-Newton matrices are dense, so the whole upper triangle is stored: 3 variables give 6
    // entries and row starts 0, 3, 5, 6. The product is formed in 64 bits; 70000 variables already
    // need 2450035000 entries, more than an int can hold.
    const long long nnz = (long long)ni * (ni + 1) / 2;
    allocSlot(ctx, &t.hessIndexRowsInternal, nnz);
    allocSlot(ctx, &t.hessIndexColsInternal, nnz);
    allocSlot(ctx, &t.hessInternal, nnz);
    long long pos = 0;
    for (int i = 0; i < ni; i++) {
      for (int j = i; j < ni; j++, pos++) {
        t.hessIndexRowsInternal[pos] = i;
        t.hessIndexColsInternal[pos] = j;
      }
      ptr[i + 1] = ptr[i] + ni - i;
    }
    t.nnzHInternal = nnz;
  }
}

// Returns 1 when the internal problem is ready, otherwise the code of the reduction that decided
// the problem. The result is cached: a repeated call does nothing until problemChanged is set, and
// a warm start only refreshes the variable bounds.
int presolveAnalyze(VPR_context *ctx) {
  if (ctx->opt.debug == 2) vpr_printf(ctx, "--- Debug: entered presolveAnalyze\n");
  if (ctx->warmStart == 2) return warmStartPath(ctx);
  if (ctx->presolveDone == 1 && ctx->problemChanged == 0) return 1;
  ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  if (ctx->opt.presolve_dbg == 2) printProblemDef(ctx);
  // Must come before presolveInitialize, which copies the partner array, and before the
  // reductions, which ask presolveIsCompVar.
  buildPartners(ctx);
  // Zero shifts are the identity map. When the presolve block is skipped, the range split and the
  // Hessian pattern can use the same index formulas without a special case.
  fillSlot(allocSlot(ctx, &t.varShift, p.n), p.n, 0);
  fillSlot(allocSlot(ctx, &t.conShift, p.m), p.m, 0);
  presolveInitialize(ctx);
  LocalWork w;
  // Complementarity pairs together with linear rows need the block even with presolve turned off,
  // since runReductions then performs the doubleton step.
  if (ctx->opt.presolve != 0 || (p.numCompCons > 0 && p.numLinearCons > 0)) {
    const int r = presolveBlock(ctx, w);
    if (r != 1) {
      freeLocalMemory(w);
      return r;
    }
  } else {
    copyInto(allocSlot(ctx, &t.xLoSaved, p.n), p.xLoBnds, p.n);
    copyInto(allocSlot(ctx, &t.xUpSaved, p.n), p.xUpBnds, p.n);
    // Bound multipliers directly behind the application rows, where the range split expects
    // them before it makes room for the duplicate rows.
    const int mCap = t.mInternal;
    t.mInternal = t.splitRowStart = p.m;
    // The copy runs upwards because the target lies below the source. With p.m = 3 and mCap = 5,
    // entry 5 moves to 3 and then entry 6 to 4, so no value is overwritten before it has been
    // read.
    if (mCap != p.m)
      for (int j = 0; j < p.n; j++) t.lambdaInternal[p.m + j] = t.lambdaInternal[mCap + j];
    t.nnzJInternal = t.splitJacStart = p.nnzJ;
  }
  // The split follows the reductions because they judge a range row as a whole, with both of its
  // sides in one place.
  if (p.numAppRangeCons != 0) splitRangeRows(ctx);
  buildHessianPattern(ctx);
  if (ctx->isLsq) presolveLSQ(ctx);
  freeLocalMemory(w);
  // Sized here for the final counts, because presolveSetProblemInfo and presolveSetBndInfo
  // allocate only into empty slots and would otherwise reuse an array of an earlier size.
  allocSlot(ctx, &t.xBndTypeInternal, t.nInternal);
  allocSlot(ctx, &t.cBndTypeInternal, t.mInternal);
  presolveSetProblemInfo(ctx);
  // One factor more than there are rows, all starting at 1, which means no scaling.
  if (ctx->opt.scale != 0) fillSlot(allocSlot(ctx, &t.scaleFactors, (long long)t.mInternal + 1),
                                    (long long)t.mInternal + 1, 1.0);
  allocSlot(ctx, &t.cInternalKept, t.mInternal);
  allocSlot(ctx, &t.lambdaInternalKept, (long long)t.mInternal + t.nInternal);
  // Both flags change only on success. After an early return the next call analyzes the problem
  // again.
  ctx->problemChanged = 0;
  ctx->presolveDone = 1;
  return 1;
}

// ---- printProblemDef ----------------------------------------------------------------------

static char typeLetter(int type) { return type == 1 ? 'L' : type == 2 ? 'Q' : 'G'; }

static void printVariables(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  const double B = ctx->opt.bndrange;
  int nFree = 0, nLo = 0, nUp = 0, nBoth = 0;
  for (int j = 0; j < p.n; j++) {
    // The two tests choose one of four counters, so each variable is counted exactly once and the
    // four numbers add up to n.
    const bool lo = p.xLoBnds[j] > -B, up = p.xUpBnds[j] < B;
    (lo && up ? nBoth : lo ? nLo : up ? nUp : nFree)++;
  }
  vpr_printf(ctx, "--- %d vars:  %d free, %d lo bnd, %d up bnd, %d both bnds\n", p.n, nFree, nLo,
             nUp, nBoth);
  for (int j = 0; j < p.n; j++) {
    const double l = p.xLoBnds[j], u = p.xUpBnds[j];
    const bool lo = l > -B, up = u < B;
    // An unnamed variable is printed by its application index, even if other variables do have
    // names.
    const char *name = p.xNames ? p.xNames[j] : nullptr;
    if (lo && up) {
      if (name)
        vpr_printf(ctx, "---   %19.11e <= %15s <= %19.11e\n", l, name, u);
      else
        vpr_printf(ctx, "---   %19.11e <= x[%8d] <= %19.11e\n", l, j, u);
    } else if (lo) {
      if (name)
        vpr_printf(ctx, "---   %19.11e <= %15s\n", l, name);
      else
        vpr_printf(ctx, "---   %19.11e <= x[%8d]\n", l, j);
    } else if (up) {
      if (name)
        vpr_printf(ctx, "---                          %15s <= %19.11e\n", name, u);
      else
        vpr_printf(ctx, "---                          x[%8d] <= %19.11e\n", j, u);
    } else {
      if (name)
        vpr_printf(ctx, "---                          %15s\n", name);
      else
        vpr_printf(ctx, "---                          x[%8d]\n", j);
    }
  }
}

static void printConstraints(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  const double B = ctx->opt.bndrange;
  vpr_printf(ctx, "--- %d constraints\n", p.m);
  for (int i = 0; i < p.m; i++) {
    const double l = p.cLoBnds[i], u = p.cUpBnds[i];
    const char t = typeLetter(p.cTypes ? p.cTypes[i] : 0);
    const char *name = p.cNames ? p.cNames[i] : nullptr;
    // The missing lower side is tested first, so a row without any finite bound is also printed in
    // the upper-only form, with its stored upper value.
    if (!(l > -B)) {
      if (name)
        vpr_printf(ctx, "---   (%c)                        %15s <= %19.11e\n", t, name, u);
      else
        vpr_printf(ctx, "---   (%c)                        c[%8d] <= %19.11e\n", t, i, u);
    } else if (u < B) {
      if (name)
        vpr_printf(ctx, "---   (%c) %19.11e <= %15s <= %19.11e\n", t, l, name, u);
      else
        vpr_printf(ctx, "---   (%c) %19.11e <= c[%8d] <= %19.11e\n", t, l, i, u);
    } else {
      if (name)
        vpr_printf(ctx, "---   (%c) %19.11e <= %15s\n", t, l, name);
      else
        vpr_printf(ctx, "---   (%c) %19.11e <= c[%8d]\n", t, l, i);
    }
  }
}

// Prints the problem as the application gave it. presolveAnalyze calls it before any reduction, so
// bounds and indices are the caller's own.
void printProblemDef(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  vpr_printf(ctx, "--- -- Application problem definition --\n");
  vpr_printf(ctx, "--- ------------------------------------\n");
  const char *goal = p.objGoal == 1 ? "Maximize" : "Minimize";
  if (p.objName)
    vpr_printf(ctx, "--- %s, objName=%s, objType=%c\n", goal, p.objName, typeLetter(p.objType));
  else
    vpr_printf(ctx, "--- %s, objType=%c\n", goal, typeLetter(p.objType));
  printVariables(ctx);
  printConstraints(ctx);
  vpr_printf(ctx, "--- %lld Jacobian nonzeroes\n", p.nnzJ);
  vpr_printf(ctx, "--- %lld Hessian nonzeroes (hessopt=%d)\n", p.nnzH, (int)ctx->opt.hessopt);
  vpr_printf(ctx, "--- %d complementarity constraints\n", p.numCompCons);
  for (int q = 0; q < p.numCompCons; q++) {
    const int a = p.ccIndexList1[q], b = p.ccIndexList2[q];
    // Names are used only if both variables of the pair have one; otherwise both are shown by
    // index.
    if (p.xNames && p.xNames[a] && p.xNames[b])
      vpr_printf(ctx, "---   0 <= %15s comp %15s >= 0\n", p.xNames[a], p.xNames[b]);
    else
      vpr_printf(ctx, "---   0 <= x[%8d] comp x[%8d] >= 0\n", a, b);
  }
  vpr_printf(ctx, "--- \n");
}
