// VX_solve: the model checks, the conversion of the model's coordinate blocks into the merged
// Jacobian, Hessian and residual-Jacobian patterns of the classic problem (with the positions
// through which the structures scatter their values), the Hessian and gradient modes, the classic
// set-up and the hand-over to the classic solve driver.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "api/definition.h"
#include "linalg/sorting.h"
#include "model/vx_api.h"
#include "options/validation.h"

namespace {

// Source of a merged Hessian entry (cooHessSource): 1 linear, 2 quadratic, 3 callback structure.
constexpr int32_t SOURCE_CALLBACK = 3;

// The refusal of a solve: code stored, context unusable.
int refuse(VPR_context *ctx, int code) { return vx_fail(ctx, code); }

// Both the name array and a single name in it may be absent. Either case gives nullptr, on which
// the callers print the index form instead.
const char *itemName(char **names, int j) { return names && names[j] ? names[j] : nullptr; }

// A. Entry: state reset, integer detection, timers, hessopt range.
void entryState(VPR_context *ctx) {
  ctx->isSolving = 0;
  ctx->quietSetup = 0;
  ctx->solvePhase = 0;
  ctx->presolveDone = 0;
  ctx->scalingDone = 0;
  ctx->ps.solveState = 0;
  int isMip = 0;
  // With warmStart 2 the scan is skipped and that value stays, so both integer flags below become
  // 0. Otherwise warmStart goes to 1, and the first variable of type 1 or 2 is enough to make the
  // model mixed-integer.
  if (ctx->warmStart != 2) {
    ctx->warmStart = 1;
    for (int j = 0; j < ctx->prob.n; j++) {
      if (ctx->prob.xTypes[j] == 1 || ctx->prob.xTypes[j] == 2) {
        isMip = 1;
        break;
      }
    }
  }
  ctx->isMip = isMip;
  ctx->hasIntegerVars = isMip;
  TimerRecord *t = ctx->timers;
  // The totals of an earlier solve are cleared before the first timer below is started, so these
  // loops must stay ahead of the startTimer calls.
  for (int i = 0; i < VPR_NUM_TIMERS; i++) t->wallTotal[i] = 0.0f;
  for (int i = 0; i < VPR_NUM_CPU_TIMERS; i++) t->cpuTotal[i] = 0.0f;
  startTimerCPU(t, CPU_TIMER_SOLVE);
  startTimer(t, TIMER_SOLVE);
  if (ctx->opt.tuner == 1) {
    startTimerCPU(t, CPU_TIMER_TUNER);
    startTimer(t, TIMER_TUNER);
  }
  if (ctx->opt.algorithm == 5) {
    startTimerCPU(t, CPU_TIMER_MULTIALG);
    startTimer(t, TIMER_MULTIALG);
  }
  if (ctx->opt.ms_enable == 1 && !ctx->isMultistartSub) {
    startTimerCPU(t, CPU_TIMER_MULTISTART);
    startTimer(t, TIMER_MULTISTART);
  }
  if (ctx->opt.debug == 1) startTimer(t, TIMER_MODEL_SETUP);
  const int h = ctx->opt.hessopt;
  // Values 0 to 7 pass, but 7 also needs at least one residual. So 8, -1, and 7 on a model with
  // lsqNumRes 0 fall back to 0, which leastSquares or hessianMode can then resolve.
  if (h > 7 || h < 0 || (h == 7 && ctx->prob.lsqNumRes < 1)) {
    vpr_printf(ctx, "WARNING:  Detected an illegal value for a user option.\n");
    vpr_printf(ctx, "          Changing 'hessopt' from %d to auto.\n", h);
    ctx->opt.hessopt = 0;
  }
}

// B. Constant constraints, bound-range warnings, L2-norm misuse.
int modelChecks(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  for (int j = 0; j < p.m; j++) {
    // The structure adders turn type -1 into a linear or quadratic type. A constraint still at -1
    // has no terms, so its value is just cConstants[j], whatever x is.
    if (p.cTypes[j] != -1) continue;
    const double v = p.cConstants[j];
    const char *name = itemName(p.cNames, j);
    // Bounds at -DBL_MAX or DBL_MAX count as absent. The comparison has no tolerance and a value
    // equal to a bound passes: constant 3.0 is accepted with bounds [3.0, 5.0], but refused
    // through lowViolated with bounds [4.0, 5.0].
    const bool lowViolated = p.cLoBnds[j] > -DBL_MAX && p.cLoBnds[j] > v;
    const bool upViolated = p.cUpBnds[j] < DBL_MAX && p.cUpBnds[j] < v;
    if (lowViolated || upViolated) {
      if (name)
        vpr_printf(ctx, "ERROR: Constraint %s is constant and\n", name);
      else
        vpr_printf(ctx, "ERROR: Constraint c[%d] is constant and\n", j);
      if (lowViolated)
        vpr_printf(ctx, "       violates the constraint lower bound = %24.14e\n", p.cLoBnds[j]);
      else
        vpr_printf(ctx, "       violates the constraint upper bound = %24.14e\n", p.cUpBnds[j]);
      return refuse(ctx, VPR_RC_CONSTRAINT_BOUNDS_INFEASIBLE);
    }
    if (name)
      vpr_printf(ctx, "WARNING: Constraint %s is constant or undefined and will be ignored.\n", name);
    else
      vpr_printf(ctx, "WARNING: Constraint c[%d] is constant or undefined and will be ignored.\n", j);
    // The accepted constant becomes a linear constraint without entries. It no longer matches the
    // test above, so a later solve of the same model does not warn about it again.
    p.cTypes[j] = 1;
  }
  const double R = ctx->opt.bndrange;
  // Lower and upper bounds count separately, so one item can add 2. With R = 1e20 the bounds
  // [-1e20, 1e25] give 2, while [-DBL_MAX, DBL_MAX] gives 0 because those are infinite already.
  auto countLarge = [&](const double *lo, const double *up, int count) {
    int k = 0;
    for (int i = 0; i < count; i++) {
      if (lo[i] > -DBL_MAX && lo[i] <= -R) k++;
      if (up[i] < DBL_MAX && up[i] >= R) k++;
    }
    return k;
  };
  const struct {
    int count;
    const char *kind;
  } large[2] = {{countLarge(p.xLoBnds, p.xUpBnds, p.n), "variable"},
                {countLarge(p.cLoBnds, p.cUpBnds, p.m), "constraint"}};
  for (const auto &l : large) {
    if (l.count == 1) {
      vpr_printf(ctx, "WARNING: %d finite %s bound is >= bndrange in magnitude.\n", l.count, l.kind);
      vpr_printf(ctx, "         This bound will be treated as infinite in Vorpex.\n");
      vpr_printf(ctx, "         To impose as a finite bound, increase bndrange user option.\n");
    } else if (l.count > 1) {
      vpr_printf(ctx, "WARNING: %d finite %s bounds are >= bndrange in magnitude.\n", l.count, l.kind);
      vpr_printf(ctx, "         These bounds will be treated as infinite in Vorpex.\n");
      vpr_printf(ctx, "         To impose as finite bounds, increase bndrange user option.\n");
    }
  }
  // L2-norm constraints may carry linear terms and a constant besides, nothing else.
  const VXMOD *md = ctx->modelRecord;
  const VXQUAD *q = md->quad;
  for (int i = 0; i < md->numConics; i++) {
    const int g = md->conicList[i]->indexCon;
    if (g < 0 || g >= p.m) continue;
    const bool quadratic = q && q->conHasQuad && q->conHasQuad[g];
    // Type 0 is the callback case. A constraint with quadratic terms can have type 2 instead, so
    // it is recognised by its conHasQuad flag and not by its type.
    if (p.cTypes[g] != 0 && !quadratic) continue;
    const char *name = itemName(p.cNames, g);
    if (name)
      vpr_printf(ctx, "ERROR: Constraint %s has L2 norm structure, but also has\n", name);
    else
      vpr_printf(ctx, "ERROR: Constraint c[%d] has L2 norm structure, but also has\n", g);
    vpr_printf(ctx, "       quadratic structure or is involved in a callback. Only additional\n");
    vpr_printf(ctx, "       linear structure is allowed in constraints with L2 norm structure.\n");
    return refuse(ctx, VPR_RC_CONSTRAINT_BOUNDS_INFEASIBLE);
  }
  return 0;
}

// C. Least squares.
int leastSquares(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  ctx->isLsq = p.lsqNumRes >= 1 ? 1 : 0;
  if (!ctx->isLsq) return 0;
  if (p.m >= 1) {
    vpr_printf(ctx, "ERROR: Both residuals and constraints have been added to the model.\n");
    vpr_printf(ctx, "       The current version of Vorpex does not support this.\n");
    return refuse(ctx, VPR_RC_CONSTRAINTS_INVALID);
  }
  // The first conversion marks the objective as the residuals' (type 0 below); a later solve
  // of the same model finds that mark, not an objective of the caller's (objective adders are
  // refused once the model is converted).
  if (p.objType != -1 && !ctx->modelLoaded) {
    vpr_printf(ctx, "ERROR: Both residuals and an objective function have been added to the model.\n");
    vpr_printf(ctx, "       The current version of Vorpex does not support this.\n");
    return refuse(ctx, VPR_RC_OBJECTIVE_INVALID);
  }
  p.objType = 0;
  // Auto and exact both become 7, while another choice of the user is kept. hessianMode returns at
  // once for a least-squares model, so this is where its Hessian mode is settled.
  if (ctx->opt.hessopt == 0 || ctx->opt.hessopt == 1) ctx->opt.hessopt = 7;
  p.lsqN = p.n;
  return 0;
}

// D. Hessian mode.
void hessianMode(VPR_context *ctx, const VXMOD *md) {
  int &h = ctx->opt.hessopt;
  if (ctx->isLsq || (h != 0 && h != 1)) return;
  // Without callback structures no user Hessian routine can be lacking, so auto becomes exact.
  if (md->numCallbacks == 0) {
    if (h == 0) h = 1;
    return;
  }
  // One structure without a Hessian callback decides for the whole model, because hessopt is a
  // single option. The warning appears only if exact was asked for; auto switches silently.
  for (int i = 0; i < md->numCallbacks; i++) {
    if (md->cbList[i]->hessCallback) continue;
    // Mode 2 makes buildHessian reserve a dense triangle. At n = 2000 that mode is still chosen
    // and takes 2000 * 2001 / 2 = 2001000 entries; n = 2001 selects mode 6, for which no Hessian
    // is stored.
    const bool large = ctx->prob.n > 2000;
    if (h == 1) {
      vpr_printf(ctx, "WARNING: Hessian option is hessopt=VX_HESSOPT_EXACT, but not all Hessian\n");
      vpr_printf(ctx, large ? "         callbacks have been set.  Switching to hessopt=VX_HESSOPT_LBFGS.\n"
                            : "         callbacks have been set.  Switching to hessopt=VX_HESSOPT_BFGS.\n");
    }
    h = large ? 6 : 2;
    return;
  }
  if (h == 0) h = 1;
}

// Assigns merged positions to entries sorted by (row, column): equal neighbours share one.
// Returns the number of distinct pairs.
int64_t assignPositions(const int32_t *rows, const int32_t *cols, int64_t count, int64_t *pos) {
  // Starting at -1 lets the first entry take position 0 and makes an empty list return 0. The
  // sorted pairs (0,0), (0,0), (0,2), (1,1) get positions 0, 0, 1, 2, and the result is 3.
  int64_t next = -1;
  for (int64_t e = 0; e < count; e++) {
    if (e == 0 || rows[e] != rows[e - 1] || cols[e] != cols[e - 1]) next++;
    pos[e] = next;
  }
  return next + 1;
}

// Applies the permutation perm (old index -> new index) to an array of count entries.
template <class T>
void permute(VPR_context *ctx, T *a, const nnzint *perm, int64_t count) {
  if (!a || count <= 0) return;
  ScopedSlot<T> tmp(ctx, count);
  // perm names the destination of each entry: {5, 6, 7} with perm {2, 0, 1} becomes {6, 7, 5}.
  // KeyOrder::apply reads its index array the other way round, so the two cannot be exchanged.
  for (int64_t e = 0; e < count; e++) tmp.get()[perm[e]] = a[e];
  memcpy(a, tmp.get(), (size_t)count * sizeof(T));
}

// Reorders arrays by a stable counting sort on keys (values 0..K-1).
struct KeyOrder {
  ScopedSlot<nnzint> order;  // order[k] = old index of the entry at new place k
  // The keys array itself is not reordered, since the sorted copy is dropped on return. A caller
  // that needs the keys in the new order has to apply the order to them as well. K must exceed the
  // largest key, as work has one slot for each key value.
  void build(VPR_context *ctx, const int32_t *keys, int K, int64_t count) {
    ScopedSlot<int32_t> sorted(ctx, count);
    ScopedSlot<nnzint> work(ctx, K);
    order.allocate(ctx, (uint64_t)(count > 0 ? count : 1));
    icountingsort0_nnz(keys, sorted.get(), order.get(), work.get(), K, count);
  }
  template <class T>
  void apply(VPR_context *ctx, T *a, int64_t count) const {
    if (!a || count <= 0) return;
    ScopedSlot<T> tmp(ctx, count);
    // order names the origin of each entry: {5, 6, 7} with order {2, 0, 1} becomes {7, 5, 6}.
    for (int64_t k = 0; k < count; k++) tmp.get()[k] = a[order.get()[k]];
    memcpy(a, tmp.get(), (size_t)count * sizeof(T));
  }
};

// G. Merged Hessian pattern.
void buildHessian(VPR_context *ctx, VXMOD *md) {
  ProblemData &p = ctx->prob;
  VXQUAD *q = md->quad;
  const int n = p.n, m = p.m;
  const int64_t count = md->cooHessCount, H = q->nnzQuad;
  const int h = ctx->opt.hessopt;
  p.nnzH = 0;
  if (count > 0) {
    // Owner m is one past the last constraint. The callback entries therefore come last in the
    // owner order built below, which allows the block to be cut after its first H entries.
    for (int64_t e = 0; e < count; e++)
      if (md->cooHessSource[e] == SOURCE_CALLBACK) md->cooHessOwner[e] = m;
    ScopedSlot<nnzint> perm(ctx, count);
    nnzint nnz = count;
    // The sort moves rows, columns and values, and reports in perm where each old entry went.
    // Owners, sources and the callbacks' stored indices are not passed in, so the steps after it
    // must move them by the same perm.
    COOsortRowOrder(ctx, 0, n, n, &nnz, md->cooHessRows, md->cooHessCols, md->cooHessValues,
                    perm.get());
    for (int i = 0; i < md->numCallbacks; i++) {
      VXCB *cb = md->cbList[i];
      // First of two mappings in exact mode: from the index in the unsorted block to the place
      // after sorting. If entry 5 moves to place 2 and cooHessPos[2] is 1, the stored 5 becomes 2
      // here and 1 in the later loop.
      for (int64_t k = 0; k < cb->nnzHess; k++) cb->hessPositions[k] = perm.get()[cb->hessPositions[k]];
    }
    permute(ctx, md->cooHessOwner, perm.get(), count);
    permute(ctx, md->cooHessSource, perm.get(), count);
    vpr_malloc_long(ctx, &md->cooHessPos, (uint64_t)count);
    if (h == 1) {
      p.nnzH = assignPositions(md->cooHessRows, md->cooHessCols, count, md->cooHessPos);
      vpr_free_int(&p.hessIndexRows);
      vpr_free_int(&p.hessIndexCols);
      vpr_malloc_int(ctx, &p.hessIndexRows, (uint64_t)p.nnzH);
      vpr_malloc_int(ctx, &p.hessIndexCols, (uint64_t)p.nnzH);
      // Entries that share a position hold the same row and column, so writing a pair more than
      // once changes nothing.
      for (int64_t e = 0; e < count; e++) {
        p.hessIndexRows[md->cooHessPos[e]] = md->cooHessRows[e];
        p.hessIndexCols[md->cooHessPos[e]] = md->cooHessCols[e];
      }
      for (int i = 0; i < md->numCallbacks; i++) {
        VXCB *cb = md->cbList[i];
        for (int64_t k = 0; k < cb->nnzHess; k++) cb->hessPositions[k] = md->cooHessPos[cb->hessPositions[k]];
      }
    } else {
      // Outside exact mode equal pairs are not merged: a position is simply the entry's place in
      // the row and column order, also for the callbacks, whose values were mapped once above.
      for (int64_t e = 0; e < count; e++) md->cooHessPos[e] = e;
    }
    // Owner order: objective, constraints 0..m-1, then the callback entries.
    ScopedSlot<int32_t> keys(ctx, count);
    // The shift by one makes the objective's owner -1 a valid key. With m = 3 the keys are 0 for
    // the objective, 1 to 3 for the constraints and 4 for callbacks, five values, hence K = m + 2.
    // The sort is stable, so each owner's entries stay in row and column order.
    for (int64_t e = 0; e < count; e++) keys.get()[e] = md->cooHessOwner[e] + 1;
    KeyOrder byOwner;
    byOwner.build(ctx, keys.get(), m + 2, count);
    byOwner.apply(ctx, md->cooHessRows, count);
    byOwner.apply(ctx, md->cooHessCols, count);
    byOwner.apply(ctx, md->cooHessPos, count);
    byOwner.apply(ctx, md->cooHessValues, count);
    byOwner.apply(ctx, md->cooHessOwner, count);
    vpr_free_int(&md->cooHessSource);
  }
  if (h == 2 || h == 3) {
    // A full triangle with diagonal: n = 4 gives 10 entries. The cast comes before the product
    // because n * (n + 1) no longer fits an int from n = 46341 on.
    p.nnzH = (long long)n * (n + 1) / 2;
    vpr_free_int(&p.hessIndexRows);
    vpr_free_int(&p.hessIndexCols);
    vpr_malloc_int(ctx, &p.hessIndexRows, (uint64_t)p.nnzH);
    vpr_malloc_int(ctx, &p.hessIndexCols, (uint64_t)p.nnzH);
  } else if (h != 1) {
    p.nnzH = 0;
    if (h == 7) {
      vpr_free_int(&p.hessIndexRows);
      vpr_free_int(&p.hessIndexCols);
    }
  }
  // The block keeps its quadratic entries only (the callback entries sorted last).
  if (count > 0) {
    // At least one element is kept, so the arrays stay allocated when the model has callback
    // entries but no quadratic ones.
    const uint64_t keep = (uint64_t)(H > 0 ? H : 1);
    vpr_malloc_int(ctx, &md->cooHessRows, keep);
    vpr_malloc_int(ctx, &md->cooHessCols, keep);
    vpr_malloc_double(ctx, &md->cooHessValues, keep);
    vpr_malloc_long(ctx, &md->cooHessPos, keep);
    vpr_malloc_int(ctx, &md->cooHessOwner, keep);
    md->cooHessCount = H;
  }
  // The quadratic record shares the block's arrays and holds no copies. Code that resizes the
  // block later has to set these pointers again.
  q->quadRows = md->cooHessRows;
  q->quadCols = md->cooHessCols;
  q->quadValues = md->cooHessValues;
  q->quadPositions = md->cooHessPos;
  q->quadOwners = md->cooHessOwner;
  // Objective entries have owner -1 and come first, so the first owner of 0 or more ends them.
  // Without constraint entries the limit stays at H.
  int64_t firstCon = H;
  for (int64_t e = 0; e < H; e++) {
    if (md->cooHessOwner[e] >= 0) {
      firstCon = e;
      break;
    }
  }
  q->nnzObjQuad = firstCon;
  q->objQuadRange[0] = 0;
  q->objQuadRange[1] = firstCon;
  vpr_malloc_long(ctx, &q->conQuadStarts, (uint64_t)m + 1);
  // One pass fills the starts, as e never moves back. With m = 3 and owners {-1, -1, 0, 2, 2},
  // firstCon is 2 and the starts are {2, 3, 3, 5}; constraint 1 gets the empty range 3 to 3.
  int64_t e = firstCon;
  for (int c = 0; c <= m; c++) {
    while (e < H && md->cooHessOwner[e] < c) e++;
    q->conQuadStarts[c] = e;
  }
  q->nnzConQuad = H - firstCon;
  if (p.nnzH > 0) vpr_malloc_double(ctx, &p.hess, (uint64_t)p.nnzH);
}

// H. Merged Jacobian pattern.
// topLevel: the model's own first conversion. A node relaxation or transformed-model sub-context
// rebuilds the pattern from its copied block, which already holds the quadratic-implied entries,
// and keeps the callback positions of the copy (its added constraints come after the parent's).
// Old merged positions of the callback entries of a copied model -> positions in the rebuilt
// pattern. Rows the builder added after the copied ones leave the copied positions alone, but
// entries it added inside copied rows (slack columns of a feasibility problem) shift every later
// position; each old position is looked up by its (row, column) in the new, row-then-column
// sorted pattern.
void remapCallbackPositions(VPR_context *ctx, VXMOD *md, const int32_t *oldCons,
                            const int32_t *oldVars, int64_t oldNnz) {
  const ProblemData &p = ctx->prob;
  // Counts are stored one place to the right, so the running sum turns them into row starts. Rows
  // with 2, 0 and 3 entries give {0, 2, 2, 5}, and row r spans rowStart[r] up to but excluding
  // rowStart[r + 1].
  std::vector<int64_t> rowStart((size_t)p.m + 1, 0);
  for (int64_t k = 0; k < p.nnzJ; k++) rowStart[(size_t)p.jacIndexCons[k] + 1]++;
  for (int r = 0; r < p.m; r++) rowStart[(size_t)r + 1] += rowStart[(size_t)r];
  for (int i = 0; i < md->numCallbacks; i++) {
    VXCB *cb = md->cbList[i];
    for (int64_t k = 0; cb->jacPositions && k < cb->nnzJac; k++) {
      const int64_t old = cb->jacPositions[k];
      // A position outside the copied pattern has no old pair to look up and is left as it is.
      if (old < 0 || old >= oldNnz) continue;
      const int r = oldCons[old], c = oldVars[old];
      const int32_t *first = p.jacIndexVars + rowStart[(size_t)r];
      const int32_t *last = p.jacIndexVars + rowStart[(size_t)r + 1];
      // The binary search needs the columns of a row in ascending order, which holds because the
      // pattern was filled from entries sorted by row and column. If the pair is not found, the
      // old position stays.
      const int32_t *at = std::lower_bound(first, last, c);
      if (at != last && *at == c) cb->jacPositions[k] = at - p.jacIndexVars;
    }
  }
}

// Sorts the model's Jacobian block, gives equal pairs one merged position and then regroups the
// block by source, so that the linear and quadratic records can each point at a contiguous slice.
// At top level it must follow buildHessian, because VXQUADprocessJac reads the conQuadStarts made
// there.
void buildJacobian(VPR_context *ctx, VXMOD *md, bool topLevel) {
  ProblemData &p = ctx->prob;
  VXLIN *lin = md->lin;
  VXQUAD *q = md->quad;
  const int n = p.n, m = p.m;
  // A copied model keeps its callbacks' positions in the copied pattern: keep that pattern
  // until the rebuilt one can map them.
  ScopedSlot<int32_t> oldCons, oldVars;
  // The old length and pattern have to be saved before nnzJ is reset and the index arrays are
  // freed further down.
  const int64_t oldNnz = p.nnzJ;
  if (!topLevel && oldNnz > 0 && p.jacIndexCons && p.jacIndexVars) {
    oldCons.allocate(ctx, (uint64_t)oldNnz);
    oldVars.allocate(ctx, (uint64_t)oldNnz);
    memcpy(oldCons.get(), p.jacIndexCons, sizeof(int32_t) * (size_t)oldNnz);
    memcpy(oldVars.get(), p.jacIndexVars, sizeof(int32_t) * (size_t)oldNnz);
  }
  p.nnzJ = 0;
  if (m == 0) return;
  if (topLevel) VXQUADprocessJac(q);
  // Read after VXQUADprocessJac, which can append entries, enlarge the arrays and raise both
  // cooJacCount and nnzQuadJac.
  const int64_t count = md->cooJacCount;
  const int64_t L = lin->nnzConLin, Q = q->nnzQuadJac;
  if (count > 0) {
    ScopedSlot<nnzint> perm(ctx, count);
    nnzint nnz = count;
    COOsortRowOrder(ctx, 0, m, n, &nnz, md->cooJacCons, md->cooJacVars, md->cooJacValues,
                    perm.get());
    for (int i = 0; i < md->numCallbacks && topLevel; i++) {
      VXCB *cb = md->cbList[i];
      vpr_free_long(&cb->jacPositions);
      if (cb->nnzJac <= 0) continue;
      vpr_malloc_long(ctx, &cb->jacPositions, (uint64_t)cb->nnzJac);
      // jacModelIndex holds the places of the callback's entries in the unsorted block and is only
      // read here. The result is the place after sorting; the loop after assignPositions turns it
      // into the merged position.
      for (int64_t k = 0; k < cb->nnzJac; k++) cb->jacPositions[k] = perm.get()[cb->jacModelIndex[k]];
    }
    permute(ctx, md->cooJacSource, perm.get(), count);
    vpr_malloc_long(ctx, &md->cooJacPos, (uint64_t)count);
    p.nnzJ = assignPositions(md->cooJacCons, md->cooJacVars, count, md->cooJacPos);
    for (int i = 0; i < md->numCallbacks && topLevel; i++) {
      VXCB *cb = md->cbList[i];
      for (int64_t k = 0; k < cb->nnzJac; k++) cb->jacPositions[k] = md->cooJacPos[cb->jacPositions[k]];
    }
    vpr_free_int(&p.jacIndexCons);
    vpr_free_int(&p.jacIndexVars);
    vpr_malloc_int(ctx, &p.jacIndexCons, (uint64_t)p.nnzJ);
    vpr_malloc_int(ctx, &p.jacIndexVars, (uint64_t)p.nnzJ);
    for (int64_t e = 0; e < count; e++) {
      p.jacIndexCons[md->cooJacPos[e]] = md->cooJacCons[e];
      p.jacIndexVars[md->cooJacPos[e]] = md->cooJacVars[e];
    }
    // This must wait until the index arrays and nnzJ describe the new pattern, as the lookup
    // searches them.
    if (oldCons.get()) remapCallbackPositions(ctx, md, oldCons.get(), oldVars.get(), oldNnz);
    // Source order: linear, then quadratic, then callback entries.
    KeyOrder bySource;
    // Sources are 1 to 3, so four key values are needed, with 0 unused. Being stable, the sort
    // keeps the row and column order inside each source, on which the quadJacStarts ranges below
    // depend.
    bySource.build(ctx, md->cooJacSource, 4, count);
    bySource.apply(ctx, md->cooJacCons, count);
    bySource.apply(ctx, md->cooJacVars, count);
    bySource.apply(ctx, md->cooJacPos, count);
    bySource.apply(ctx, md->cooJacValues, count);
    bySource.apply(ctx, md->cooJacSource, count);
    // A mixed-integer model keeps the whole block, callback entries included, since node
    // sub-contexts rebuild their pattern from a copy of it. Otherwise the callback entries at the
    // end are cut off, and coefficients stay for the linear part only.
    if (!ctx->isMip) {
      vpr_malloc_double(ctx, &md->cooJacValues, (uint64_t)(L > 0 ? L : 1));
      vpr_malloc_int(ctx, &md->cooJacCons, (uint64_t)(Q + L + 1));
      vpr_malloc_int(ctx, &md->cooJacVars, (uint64_t)(Q + L + 1));
      vpr_malloc_long(ctx, &md->cooJacPos, (uint64_t)(Q + L + 1));
      vpr_free_int(&md->cooJacSource);
    }
  }
  lin->conLinCons = md->cooJacCons;
  lin->conLinVars = md->cooJacVars;
  lin->conLinCoefs = md->cooJacValues;
  lin->conLinPositions = md->cooJacPos;
  // With L = 4 and Q = 3 the linear record uses entries 0 to 3 and the quadratic record entries 4
  // to 6 of the same arrays. The null tests cover a block that was never allocated.
  q->quadJacCons = md->cooJacCons ? md->cooJacCons + L : nullptr;
  q->quadJacVars = md->cooJacVars ? md->cooJacVars + L : nullptr;
  q->quadJacPositions = md->cooJacPos ? md->cooJacPos + L : nullptr;
  if (p.nnzJ > 0) vpr_malloc_double(ctx, &p.jac, (uint64_t)p.nnzJ);
  vpr_malloc_int(ctx, &q->quadJacCounts, (uint64_t)m);
  vpr_malloc_long(ctx, &q->quadJacStarts, (uint64_t)m + 1);
  for (int c = 0; c < m; c++) q->quadJacCounts[c] = 0;
  // Counts {2, 0, 1} lead to starts {0, 2, 2, 3}, so constraint c owns the quadratic Jacobian
  // entries from quadJacStarts[c] up to quadJacStarts[c + 1].
  for (int64_t k = 0; k < Q; k++) q->quadJacCounts[q->quadJacCons[k]]++;
  q->quadJacStarts[0] = 0;
  for (int c = 0; c < m; c++) q->quadJacStarts[c + 1] = q->quadJacStarts[c] + q->quadJacCounts[c];
}

// I. Merged residual-Jacobian pattern (every value 1.0).
void vxLoadResJacobian(VPR_context *ctx, VXMOD *md) {
  ProblemData &p = ctx->prob;
  VXLIN *lin = md->lin;
  p.lsqNnzJ = 0;
  if (p.lsqNumRes == 0) return;
  const int64_t count = md->cooRsdJacCount, R = lin->nnzRsdLin;
  if (count > 0) {
    ScopedSlot<nnzint> perm(ctx, count);
    nnzint nnz = count;
    COOsortRowOrder(ctx, 0, p.lsqNumRes, p.n, &nnz, md->cooRsdJacRsds, md->cooRsdJacVars,
                    md->cooRsdJacValues, perm.get());
    // Unlike jacPositions, which is rebuilt from jacModelIndex, rsdJacPositions is overwritten in
    // place, here and again after the merge. The mapping therefore suits freshly stored block
    // indices only; positions that are already merged must not go through it.
    for (int i = 0; i < md->numCallbacks; i++) {
      VXCB *cb = md->cbList[i];
      for (int64_t k = 0; k < cb->nnzRsdJac; k++) cb->rsdJacPositions[k] = perm.get()[cb->rsdJacPositions[k]];
    }
    permute(ctx, md->cooRsdJacSource, perm.get(), count);
    vpr_malloc_long(ctx, &md->cooRsdJacPos, (uint64_t)count);
    p.lsqNnzJ = assignPositions(md->cooRsdJacRsds, md->cooRsdJacVars, count, md->cooRsdJacPos);
    for (int i = 0; i < md->numCallbacks; i++) {
      VXCB *cb = md->cbList[i];
      for (int64_t k = 0; k < cb->nnzRsdJac; k++) cb->rsdJacPositions[k] = md->cooRsdJacPos[cb->rsdJacPositions[k]];
    }
    vpr_free_nnzint(&p.rsdJacIndexRsds);
    vpr_free_nnzint(&p.rsdJacIndexVars);
    vpr_malloc_nnzint(ctx, &p.rsdJacIndexRsds, (uint64_t)p.lsqNnzJ);
    vpr_malloc_nnzint(ctx, &p.rsdJacIndexVars, (uint64_t)p.lsqNnzJ);
    for (int64_t e = 0; e < count; e++) {
      p.rsdJacIndexRsds[md->cooRsdJacPos[e]] = md->cooRsdJacRsds[e];
      p.rsdJacIndexVars[md->cooRsdJacPos[e]] = md->cooRsdJacVars[e];
    }
    KeyOrder bySource;
    bySource.build(ctx, md->cooRsdJacSource, 4, count);
    bySource.apply(ctx, md->cooRsdJacRsds, count);
    bySource.apply(ctx, md->cooRsdJacVars, count);
    bySource.apply(ctx, md->cooRsdJacPos, count);
    bySource.apply(ctx, md->cooRsdJacValues, count);
    // Only the R linear entries, which sort first, stay in the block. The callbacks need no
    // entries there any more, because they reach the pattern through rsdJacPositions.
    const uint64_t keep = (uint64_t)(R > 0 ? R : 1);
    vpr_malloc_int(ctx, &md->cooRsdJacRsds, keep);
    vpr_malloc_int(ctx, &md->cooRsdJacVars, keep);
    vpr_malloc_double(ctx, &md->cooRsdJacValues, keep);
    vpr_malloc_long(ctx, &md->cooRsdJacPos, keep);
    vpr_free_int(&md->cooRsdJacSource);
  }
  lin->rsdLinRsds = md->cooRsdJacRsds;
  lin->rsdLinVars = md->cooRsdJacVars;
  lin->rsdLinCoefs = md->cooRsdJacValues;
  lin->rsdLinPositions = md->cooRsdJacPos;
  if (p.lsqNnzJ > 0) {
    vpr_malloc_double(ctx, &p.rsdJac, (uint64_t)p.lsqNnzJ);
    for (int64_t e = 0; e < p.lsqNnzJ; e++) p.rsdJac[e] = 1.0;
  }
}

// J. Variables that occur in the objective.
void objectiveFlags(VPR_context *ctx, VXMOD *md) {
  const int n = ctx->prob.n;
  vpr_free_int(&md->objGradVarFlags);
  // The code below writes ones and then sums the flags, so it depends on the new block being
  // zeroed. That is why the old one is freed first and not just resized.
  vpr_malloc_int(ctx, &md->objGradVarFlags, (uint64_t)n);
  int32_t *f = md->objGradVarFlags;
  for (int64_t k = 0; k < md->lin->nnzObjLin; k++) f[md->lin->objLinVars[k]] = 1;
  for (int64_t e = md->quad->objQuadRange[0]; e < md->quad->objQuadRange[1]; e++)
    f[md->quad->quadRows[e]] = f[md->quad->quadCols[e]] = 1;
  for (int i = 0; i < md->numCallbacks; i++) {
    const VXCB *cb = md->cbList[i];
    for (int64_t k = 0; k < cb->nnzObjGrad; k++) f[cb->objGradIndexVars[k]] = 1;
  }
  md->objGradNnz = 0;
  // Flags are 0 or 1, so the sum counts distinct variables. Linear terms in x0 and x2, a product
  // x0 * x2 and a callback gradient in x3 give flags {1, 0, 1, 1} and the count 3.
  for (int j = 0; j < n; j++) md->objGradNnz += f[j];
}

// K. Gradient mode of every callback structure.
int gradientModes(VPR_context *ctx, VXMOD *md) {
  md->fdKinds = 0;
  md->userDerivs = md->numCallbacks == 0 ? 1 : 0;
  const bool fcga = ctx->opt.eval_fcga == 1;
  for (int i = 0; i < md->numCallbacks; i++) {
    VXCB *cb = md->cbList[i];
    int g = cb->gradopt;
    // Mode 0 leaves the choice open. A general option of 2 or 3 wins; otherwise the structure gets
    // 1 if a user routine can deliver the derivatives and 2 if not. The result is stored in the
    // structure, where classicSetup reads it.
    if (g == 0) {
      if (ctx->opt.gradopt == 2 || ctx->opt.gradopt == 3) {
        g = ctx->opt.gradopt;
      } else if (ctx->isLsq) {
        g = cb->rsdJacCallback ? 1 : 2;
      } else {
        g = (cb->gradCallback || (fcga && cb->funcCallback)) ? 1 : 2;
      }
      cb->gradopt = g;
    }
    // These modes rely on user derivatives. With eval_fcga on, a missing gradCallback is accepted,
    // since the function callback is then taken as the source of the gradients.
    if (g == 1 || g == 4 || g == 5) {
      if (ctx->isLsq && !cb->rsdJacCallback) {
        vpr_printf(ctx, "ERROR: A callback was added with gradopt=%d, but user routine rsdJacCallback is undefined.\n", g);
        return refuse(ctx, VPR_RC_OPTION_INVALID);
      }
      if (!ctx->isLsq && !cb->gradCallback && !fcga) {
        vpr_printf(ctx, "ERROR: A callback was added with gradopt=%d, but user routine gradCallback is undefined.\n", g);
        return refuse(ctx, VPR_RC_OPTION_INVALID);
      }
    }
    // fdKinds is a bit set: mode 2 sets bit 1 and mode 3 sets bit 2, so a model with both kinds of
    // structure ends at 3. Any nonzero value makes classicSetup prepare the finite-difference work
    // arrays.
    if (g == 2)
      md->fdKinds |= 1;
    else if (g == 3)
      md->fdKinds |= 2;
    else
      md->userDerivs = 1;
  }
  return 0;
}

// L. Classic set-up.
int classicSetup(VPR_context *ctx, VXMOD *md) {
  ProblemData &p = ctx->prob;
  const int n = p.n, m = p.m;
  if (!ctx->isLsq && ctx->opt.eval_fcga == 1) {
    vpr_free_double(&ctx->ev.fcgaObjGrad);
    vpr_free_double(&ctx->ev.fcgaJac);
    vpr_malloc_double(ctx, &ctx->ev.fcgaObjGrad, (uint64_t)n);
    if (p.nnzJ > 0) vpr_malloc_double(ctx, &ctx->ev.fcgaJac, (uint64_t)p.nnzJ);
  }
  chkspecs(ctx);
  // Factor 1.0 and centre 0.0 make the user's variable scaling an identity in mode 5.
  if (ctx->opt.hessopt == 5 && p.varScalingsSet) {
    for (int j = 0; j < n; j++) {
      if (p.xScaleFactors) p.xScaleFactors[j] = 1.0;
      if (p.xScaleCenters) p.xScaleCenters[j] = 0.0;
    }
  }
  const int rc = checkProblemDefinition(ctx, ctx->isMip);
  if (rc) return refuse(ctx, rc);
  vpr_free_int(&p.cBndType);
  vpr_free_int(&p.xBndType);
  if (m > 0) vpr_malloc_int(ctx, &p.cBndType, (uint64_t)m);
  vpr_malloc_int(ctx, &p.xBndType, (uint64_t)n);
  setConstraintBndType(ctx, n, m, p.xLoBnds, p.xUpBnds, p.cLoBnds, p.cUpBnds, p.cBndType, p.xBndType);
  // Needs cBndType from the call above and the merged Jacobian pattern, so it cannot move ahead of
  // either.
  getRangeConsInfo(ctx, m, p.cBndType, p.nnzJ, p.jacIndexVars, p.jacIndexCons, &p.numAppRangeCons,
                   &p.numAppRangeJacNnz);
  p.numLinearCons = getNumLinearCons(ctx, m, p.cTypes);
  // A mixed-integer node's sub-context keeps the finite-difference bounds its builder gave it:
  // the application problem's bounds, which its own bounds may have freed or fixed.
  const bool builderFdBounds =
      ctx->isMipNodeSub && md->fdKinds != 0 && p.findiffLoBnds && p.findiffUpBnds;
  if (!builderFdBounds) {
    vpr_free_double(&p.findiffLoBnds);
    vpr_free_double(&p.findiffUpBnds);
    vpr_malloc_double(ctx, &p.findiffLoBnds, (uint64_t)n);
    vpr_malloc_double(ctx, &p.findiffUpBnds, (uint64_t)n);
    memcpy(p.findiffLoBnds, p.xLoBnds, (size_t)n * sizeof(double));
    memcpy(p.findiffUpBnds, p.xUpBnds, (size_t)n * sizeof(double));
  }
  if (md->fdKinds != 0) {
    if (ctx->isLsq) {
      vpr_free_double(&p.fdWorkRsd);
      vpr_free_int(&p.fdWorkRsdInt);
      vpr_malloc_double(ctx, &p.fdWorkRsd, (uint64_t)p.lsqNumRes);
      vpr_malloc_int(ctx, &p.fdWorkRsdInt, (uint64_t)p.lsqNumRes);
    } else if (m > 0) {
      vpr_free_double(&p.fdWorkC);
      vpr_free_int(&p.fdWorkCInt);
      vpr_malloc_double(ctx, &p.fdWorkC, (uint64_t)m);
      vpr_malloc_int(ctx, &p.fdWorkCInt, (uint64_t)m);
    }
    for (int i = 0; i < md->numCallbacks; i++) {
      VXCB *cb = md->cbList[i];
      if (cb->gradopt != 2 && cb->gradopt != 3) continue;
      vpr_free_int(&cb->varMask);
      vpr_malloc_int(ctx, &cb->varMask, (uint64_t)n);
      // The mask collects the variables that this structure's functions depend on, from its
      // objective gradient and its Jacobian entries. The latter go through the merged pattern:
      // positions {0, 3} with jacIndexVars {0, 1, 1, 2} mark variables 0 and 2.
      for (int64_t k = 0; k < cb->nnzObjGrad; k++) cb->varMask[cb->objGradIndexVars[k]] = 1;
      if (ctx->isLsq) {
        for (int64_t k = 0; k < cb->nnzRsdJac; k++) cb->varMask[p.rsdJacIndexVars[cb->rsdJacPositions[k]]] = 1;
      } else {
        for (int64_t k = 0; k < cb->nnzJac; k++) cb->varMask[p.jacIndexVars[cb->jacPositions[k]]] = 1;
      }
    }
  }
  vpr_free_int(&p.conStatus);
  vpr_free_int(&p.varStatus);
  if (m > 0) vpr_malloc_int(ctx, &p.conStatus, (uint64_t)m);
  vpr_malloc_int(ctx, &p.varStatus, (uint64_t)n);
  if (ctx->isMip) {
    // With no incumbent yet, both gaps start at the largest double.
    p.mipAbsGap = DBL_MAX;
    p.mipRelGap = DBL_MAX;
    p.mipHasIncumbent = 0;
    vpr_free_double(&p.mipIncumbentX);
    vpr_malloc_double(ctx, &p.mipIncumbentX, (uint64_t)n);
  }
  return 0;
}

// Set-up under the mutex (steps A4 to L); 0 to hand over, else the refusal code. held tells
// whether this thread holds the mutex (it is released around the default patterns).
int setUp(VPR_context *ctx, bool &held) {
  VXMOD *md = ctx->modelRecord;
  entryState(ctx);
  // These contexts receive the entry state only; the checks, the conversion and the classic set-up
  // below are passed over for them.
  const bool skip = ctx->isMultistartSub || ctx->isMultiAlgSub || ctx->isTunerSub || ctx->warmStart == 2;
  if (skip) return 0;
  int rc = modelChecks(ctx);
  if (!rc) rc = leastSquares(ctx);
  if (rc) return rc;
  hessianMode(ctx, md);
  if (!ctx->modelLoaded) {
    // E. Dense default patterns for structures without one (the setters lock themselves).
    pthread_mutex_unlock(&ctx->mutex);
    // Recorded right after the unlock, so that VX_solve knows the state of the mutex even if
    // set-up ends before it is locked again.
    held = false;
    for (int i = 0; i < md->numCallbacks && !rc; i++) {
      VXCB *cb = md->cbList[i];
      if (ctx->isLsq) {
        if (!cb->rsdJacSet) rc = VX_set_cb_rsd_jac(ctx, cb, -2, nullptr, nullptr, nullptr);
      } else if (!cb->gradSet) {
        rc = VX_set_cb_grad(ctx, cb, -1, nullptr, -2, nullptr, nullptr, nullptr);
      }
    }
    pthread_mutex_lock(&ctx->mutex);
    held = true;
    if (rc) return rc;
    if (ctx->isMipNodeSub || ctx->isMinlpModelSub) {
      // Hessian, residual Jacobian and callback positions come from the copy.
      buildJacobian(ctx, md, false);
    } else {
      // The order matters: the Jacobian needs the quadratic entries grouped by constraint, and
      // objectiveFlags needs the objective's quadratic range.
      buildHessian(ctx, md);
      buildJacobian(ctx, md, true);
      if (ctx->isLsq) vxLoadResJacobian(ctx, md);
    }
    if (!ctx->isLsq) objectiveFlags(ctx, md);
  }
  // This lies outside the conversion, so a later solve of the same model runs it again and takes
  // up changed options, bounds and callbacks.
  rc = gradientModes(ctx, md);
  if (!rc) rc = classicSetup(ctx, md);
  if (ctx->opt.debug == 1) stopTimer(ctx->timers, TIMER_MODEL_SETUP);
  return rc;
}

}  // namespace

extern "C" VPR_API int VX_solve(VPR_context_ptr ctx) {
  int rc = vxPrecheck(ctx, "VX_solve", VX_NEED_VARS, false);
  if (rc) return rc;
  if (ctx->prob.n < 1) {
    vpr_printf(ctx, "ERROR: Specify at least 1 variable before calling VX_solve.\n");
    return refuse(ctx, VPR_RC_CALL_NOT_ALLOWED);
  }
  // Declared outside the guarded body, so its value is still there when set-up is left by a failed
  // allocation.
  bool held = false;
  rc = vpr_guard(ctx, [&] {
    pthread_mutex_lock(&ctx->mutex);
    held = true;
    return setUp(ctx, held);
  });
  // Set-up may end in its unlocked stretch. Taking the mutex again here lets the code below change
  // the context and unlock exactly once.
  if (!held) {
    pthread_mutex_lock(&ctx->mutex);
    held = true;
  }
  if (rc == VPR_RC_MEMORY_EXHAUSTED) vxAfterMemoryFailure(ctx);
  if (rc == 0) {
    // A seed of 7 is used as it is; 0 or a negative seed gives 0.
    ctx->randomState = ctx->opt.ms_seed > 0 ? ctx->opt.ms_seed : 0;
    // Set only after set-up succeeded. From then on setUp skips the conversion, and leastSquares
    // accepts the objective mark it left itself.
    ctx->modelLoaded = 1;
  }
  // The mutex is released before the solve drivers are called, on the refusal path as well.
  pthread_mutex_unlock(&ctx->mutex);
  if (rc) return rc;
  ProblemData &p = ctx->prob;
  if (ctx->isMip)
    return VPR_mip_solve(ctx, p.x, p.lambda, 0, &p.obj, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
  rc = VPR_solve(ctx, p.x, p.lambda, 0, &p.obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr);
  // (A context still held by someone else, e.g. a refused call from inside a running solve,
  // is left alone.)
  if (ctx->modelRecord->numConics > 0 && pthread_mutex_trylock(&ctx->mutex) == 0) {
    VXCONICreportValues(ctx);
    pthread_mutex_unlock(&ctx->mutex);
  }
  return rc;
}
