// Node sub-problem builders. Every sub-problem has the parent's n variables first, then the
// kind's extra variables; the parent's m rows (not for the master LP), the kind's rows, two rows
// per GUB decision on the path to the root, then the cut rows; the Jacobian entries in the same
// order; the parent's Hessian pattern. Temporary arrays go through the parent context, whose
// error exit is armed during the search.
#include "mip/node_builders.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "api/classic_api.h"
#include "context/scoped_slot.h"
#include "mip/lcstore.h"
#include "mip/node.h"
#include "mip/node_vc.h"
#include "model/model.h"

namespace {

// Turns one tree node into a continuous problem by laying out bounds, rows, Jacobian pattern and
// start values and loading them into the node's sub-context. The NLP kinds share buildNlp, which
// sets the node's flags, counts sizes in a Build, has createNewVorpex supply the sub-context and
// then reloads a kept context or does a full load, model-building or classic. The master LP has a
// routine of its own because its rows come from masterStore, not from the parent. Counting,
// filling and the evaluators in node_vc.cpp must agree on the order of extra variables, rows and
// entries.
enum class Kind { Relaxation, FixedInt, SBranch, FeasPump, MPEC, FeasFixedInt };

const char *builderName(Kind k) {
  switch (k) {
    case Kind::Relaxation: return "NODEinitAppRelaxation";
    case Kind::FixedInt: return "NODEinitAppFixedInt";
    case Kind::SBranch: return "NODEinitSBranch";
    case Kind::FeasPump: return "NODEinitFeasPump";
    case Kind::MPEC: return "NODEinitMPEC";
    case Kind::FeasFixedInt: return "NODEinitFeasFixedInt";
  }
  return "";
}

// Types 1 and 2 count as integer, as in the same test in node_vc.cpp. Sizes, rows and evaluators
// step through the variables with it, so both copies must change together or the slack indices
// drift apart.
bool isIntegerType(int t) { return t == 1 || t == 2; }

// Has to run before createNewVorpex, which copies these flags into a new evaluation wrapper and
// picks options by them. A node can be built as one kind after another, so the flags of the
// previous kind are overwritten.
void setKindFlags(NODErecord *node, Kind k) {
  node->isNLP = 1;
  node->isNLPF = k == Kind::FeasFixedInt ? 1 : 0;
  node->isFixedInt = (k == Kind::FixedInt || k == Kind::FeasFixedInt) ? 1 : 0;
  node->isFeasPump = k == Kind::FeasPump ? 1 : 0;
  node->isSBranch = k == Kind::SBranch ? 1 : 0;
  // The pump leaves isMPEC as the node had it. The evaluators test isFeasPump first, so the pump's
  // rows win if both are set.
  if (k != Kind::FeasPump) node->isMPEC = k == Kind::MPEC ? 1 : 0;
}

// A nonzero status of a load, a bound change or the pair call.
int loadFailure(VPR_context *ctx, NODErecord *node, Kind k, int s) {
  if (node->mipDebug == 1)
    vpr_printf(ctx, "ERROR: %s: VPR_init_problem failed with status=%d.\n", builderName(k), s);
  // Memory exhaustion keeps its code for every kind, -204 and -205 only for the relaxation: a -204
  // from a fixed-integer build comes back as VPR_RC_INTERNAL_FAILURE.
  if (s == VPR_RC_MEMORY_EXHAUSTED) return s;
  if (k == Kind::Relaxation && (s == -204 || s == -205)) return s;
  return VPR_RC_INTERNAL_FAILURE;
}

// Finite-difference bounds: the sub-problem's bounds with the application variables' own bounds,
// so that perturbed points stay inside the bounds of the application problem.
void finiteDifferenceBounds(VPR_context *ctx, VPR_context *sub, int subN, const double *lo,
                            const double *up) {
  const ProblemData &p = ctx->prob;
  // Needed only when derivatives are approximated by differences: fdKinds decides for a
  // model-building parent, gradopt 2 for a classic one.
  const bool fd = ctx->isModelApi ? (ctx->modelRecord && ctx->modelRecord->fdKinds != 0)
                                  : ctx->opt.gradopt == 2;
  if (!fd) return;
  ScopedSlot<double> l(ctx, std::max(subN, 1)), u(ctx, std::max(subN, 1));
  memcpy(l.get(), lo, sizeof(double) * (size_t)subN);
  memcpy(u.get(), up, sizeof(double) * (size_t)subN);
  // The first n entries are written a second time, now with the application's bounds. If branching
  // has cut a variable to [3, 3] while the application allows [0, 10], the difference bounds are
  // [0, 10]; extra variables keep the sub-problem's bounds.
  memcpy(l.get(), p.xLoBnds, sizeof(double) * (size_t)p.n);
  memcpy(u.get(), p.xUpBnds, sizeof(double) * (size_t)p.n);
  VPR_setFinDiffBnds(sub, l.get(), u.get());
}

// Ties the wrapper to this build: the parent, buffers for the application's part of a point, the
// branch counts, and the cut store through a cell that the evaluators read at call time. The NLP
// evaluators return a failure while parent is null, so this has to happen before the solve.
void completeWrapper(VPR_context *ctx, NODErecord *node, MIPLCrecord *cutStore, int mB,
                     int64_t zB) {
  EvalWrapper *w = node->evalWrapper;
  w->parent = ctx;
  w->x = node->appClbkX;
  w->lambda = node->appClbkY;
  w->numBranchRows = mB;
  w->numBranchNnz = zB;
  *w->cutCell = cutStore;
}

// The parent's multipliers as a start: rows 0..m-1 and the bound multipliers of 0..n-1.
void parentMultipliers(const ProblemData &p, int subM, double *lam) {
  if (!p.lambda) return;
  for (int j = 0; j < p.m; j++) lam[j] = p.lambda[j];
  // Bound multipliers follow the row multipliers, and the sub-problem has more rows, so they move
  // from offset m to subM: with m = 3 and subM = 5, p.lambda[3] goes to lam[5]. Entries of added
  // rows and variables are not written.
  for (int i = 0; i < p.n; i++) lam[subM + i] = p.lambda[p.m + i];
}

// Writes the application's n values and nothing behind them; when the parent holds no point, x is
// left as it was.
void parentPoint(const ProblemData &p, double *x) {
  if (p.x && p.n > 0) memcpy(x, p.x, sizeof(double) * (size_t)p.n);
}

// Working record of one build, handed from helper to helper. buildNlp sets the first six fields
// and sizes fills the others; a warm reload then replaces subN and subM by those of the kept
// wrapper.
struct Build {
  VPR_context *ctx;
  NODErecord *node;
  Kind kind;
  int n, m;
  int64_t nnzJ;
  int extraVars = 0, extraRows = 0;
  int64_t extraNnz = 0;
  int mB = 0, mCut = 0;
  int64_t zB = 0, zCut = 0;
  int subN = 0, subM = 0;
  int64_t subNnzJ = 0, subNnzH = 0;
};

// Sizes of the sub-problem; false when they do not fit the interfaces' integer widths.
bool sizes(Build &b, const MIPLCrecord *cutStore) {
  const ProblemData &p = b.ctx->prob;
  int64_t ev = 0, er = 0, ez = 0;
  if (b.kind == Kind::FeasPump) {
    // An integer variable brings two slacks and one row with three entries, so three of them add 6
    // variables, 3 rows and 9 entries.
    for (int i = 0; i < p.n; i++)
      if (isIntegerType(p.xTypes[i])) ev += 2, er += 1, ez += 3;
  } else if (b.kind == Kind::MPEC) {
    // One slack and one row x + s = 1, hence two entries, for a variable of type 2.
    for (int i = 0; i < p.n; i++)
      if (p.xTypes[i] == 2) ev += 1, er += 1, ez += 2;
  } else if (b.kind == Kind::FeasFixedInt) {
    for (int j = 0; j < p.m; j++) {
      // A row bounded on both sides can be missed in either direction and needs two slacks; other
      // rows get one. The slacks enter the parent's own rows, so no row is added and there is one
      // entry per slack.
      const int kind = nodeRowBoundKind(b.ctx, j);
      ev += (kind == 3 || kind == 4) ? 2 : 1;
    }
    ez = ev;
  }
  getSizeForBranchCons(b.node, &b.mB, &b.zB);
  b.mCut = cutStore ? MIPLCgetM(cutStore) : 0;
  b.zCut = cutStore ? MIPLCgetNNZ(cutStore) : 0;
  // Summed in 64 bits and tested before narrowing, because the load calls take variable and row
  // counts as int. The entry count stays 64 bits wide and needs no such test.
  const int64_t subN = (int64_t)p.n + ev, subM = (int64_t)p.m + er + b.mB + b.mCut;
  if (subN > INT32_MAX || subM > INT32_MAX) return false;
  b.extraVars = (int)ev;
  b.extraRows = (int)er;
  b.extraNnz = ez;
  b.subN = (int)subN;
  b.subM = (int)subM;
  b.subNnzJ = p.nnzJ + ez + b.zB + b.zCut;
  b.subNnzH = p.nnzH;
  return true;
}

// Bounds of the fresh build or the warm reload (subN entries).
void bounds(Build &b, const double *xLo, const double *xUp, const double *intValues,
            const double *xRounded, double *lo, double *up) {
  const ProblemData &p = b.ctx->prob;
  const int n = p.n;
  if (n > 0) {
    memcpy(lo, xLo, sizeof(double) * (size_t)n);
    memcpy(up, xUp, sizeof(double) * (size_t)n);
  }
  switch (b.kind) {
    case Kind::Relaxation:
      // Tightens the copies, so the caller's arrays keep their values.
      modifyVarBoundsWithAncestors(b.node, n, lo, up);
      break;
    case Kind::SBranch:
      break;  // the caller's arrays were tightened before the copy
    case Kind::FixedInt:
    case Kind::FeasFixedInt:
      // Integers are pinned by equal bounds and not removed, so variable indices stay those of the
      // application. The slacks set after this loop exist only for FeasFixedInt.
      for (int i = 0; i < n; i++)
        if (isIntegerType(p.xTypes[i])) lo[i] = up[i] = intValues[i];
      for (int s = n; s < b.subN; s++) {
        lo[s] = 0.0;
        up[s] = DBL_MAX;
      }
      break;
    case Kind::FeasPump: {
      const double tol = 1.0 / 4503599627370496.0;  // 2^-52
      int s = n;
      for (int i = 0; i < n; i++) {
        if (!isIntegerType(p.xTypes[i])) continue;
        // The row added for this variable reads x - x[s] + x[s+1] = xRounded, so the two
        // nonnegative slacks measure how far x lies above and below its rounded value.
        lo[s] = lo[s + 1] = 0.0;
        up[s] = up[s + 1] = DBL_MAX;
        if (p.xTypes[i] == 2) {
          // With bounds [0, 1] and a rounded value of 0 the row becomes x = x[s]. The variable's
          // own bounds are dropped and the slack carries them: x[s] stays in [0, 1] and x[s+1] is
          // fixed at 0.
          if (equalFloats(xRounded[i], lo[i], tol)) {
            lo[i] = -DBL_MAX;
            up[i] = DBL_MAX;
            up[s] = 1.0;
            up[s + 1] = 0.0;
          }
          // The mirror case: a rounded value of 1 gives x = 1 - x[s+1] with x[s+1] in [0, 1].
          // After the case above up[i] is already DBL_MAX, so this test no longer sees the old
          // bound.
          if (equalFloats(xRounded[i], up[i], tol)) {
            lo[i] = -DBL_MAX;
            up[i] = DBL_MAX;
            up[s] = 0.0;
            up[s + 1] = 1.0;
          }
        }
        s += 2;
      }
      break;
    }
    case Kind::MPEC:
      // With s in [0, 1] and the row x + s = 1, the complementarity pair added after the load
      // forces x or s to 0, which leaves x = 0 or x = 1.
      for (int s = n; s < b.subN; s++) {
        lo[s] = 0.0;
        up[s] = 1.0;
      }
      break;
  }
}

// Start point and multipliers. Returns whether the parent node's solution gave the start point
// (the relaxation then transfers that node's statuses on a warm reload). *haveX / *haveLam say
// whether a start is handed over at all (only the feasibility problem may give none).
bool starts(Build &b, double *xInit, double *lam, bool *haveX, bool *haveLam) {
  const ProblemData &p = b.ctx->prob;
  NODErecord *node = b.node;
  NODErecord *parentNode = NODEgetParent(node);
  *haveX = *haveLam = true;
  switch (b.kind) {
    case Kind::Relaxation:
      // True also tells warmReload to take over the parent node's statuses, which fit only if its
      // solution is the start point. Without that solution the application's point serves, and its
      // multipliers unless noInitialX is set.
      if (parentNode && NODEgetRelaxationSol(parentNode, xInit)) return true;
      parentPoint(p, xInit);
      if (b.ctx->noInitialX == 0) parentMultipliers(p, b.subM, lam);
      return false;
    case Kind::FixedInt:
    case Kind::SBranch:
      // Preference falls from this node's relaxation to the parent node's and then to the
      // application's point. The result is false even when the parent node's solution is used,
      // since only the relaxation's reload reads it.
      if (NODEgetRelaxationSol(node, xInit)) return false;
      if (parentNode && NODEgetRelaxationSol(parentNode, xInit)) return false;
      if (b.ctx->noInitialX == 0) {
        parentPoint(p, xInit);
        parentMultipliers(p, b.subM, lam);
      }
      return false;
    case Kind::FeasPump:
    case Kind::MPEC:
      if (NODEgetRelaxationSol(node, xInit)) return false;
      parentPoint(p, xInit);
      if (b.ctx->noInitialX == 0) parentMultipliers(p, b.subM, lam);
      return false;
    case Kind::FeasFixedInt:
      // A start that does not exist is reported through the flags, so the load passes null or
      // skips the call and does not hand over an unfilled array.
      if (b.ctx->noInitialX == 0)
        parentPoint(p, xInit);
      else
        *haveX = false;
      if (p.lambda)
        for (int j = 0; j < p.m; j++) lam[j] = p.lambda[j];
      else
        *haveLam = false;
      return false;
  }
  return false;
}

// Rows, pattern and the values of the rows a model-building load adds.
void rowsAndPattern(Build &b, const MIPLCrecord *cutStore, const double *xRounded, int *types,
                    double *cLo, double *cUp, int *jc, int *jv, double *vals) {
  const ProblemData &p = b.ctx->prob;
  const int n = p.n, m = p.m;
  for (int j = 0; j < m; j++) {
    types[j] = p.cTypes ? p.cTypes[j] : 0;
    cLo[j] = p.cLoBnds[j];
    cUp[j] = p.cUpBnds[j];
  }
  if (p.nnzJ > 0) {
    memcpy(jc, p.jacIndexCons, sizeof(int) * (size_t)p.nnzJ);
    memcpy(jv, p.jacIndexVars, sizeof(int) * (size_t)p.nnzJ);
  }
  // r and k are the next free row and entry, starting behind the parent's. vals gets nothing for
  // the first nnzJ entries, which is enough because modelLoad sends only the tail.
  int r = m;
  int64_t k = p.nnzJ;
  auto entry = [&](int row, int var, double v) {
    jc[k] = row;
    jv[k] = var;
    vals[k] = v;
    k++;
  };
  if (b.kind == Kind::FeasPump) {
    int s = n;
    for (int i = 0; i < n; i++) {
      if (!isIntegerType(p.xTypes[i])) continue;
      // For xRounded = 4 the row x - s1 + s2 = 4 holds at x = 6 with s1 = 2 and s2 = 0. Minimising
      // the sum of the slacks thus pulls x toward 4.
      types[r] = 1;
      cLo[r] = cUp[r] = xRounded[i];
      entry(r, i, 1.0);
      entry(r, s, -1.0);
      entry(r, s + 1, 1.0);
      r++;
      s += 2;
    }
  } else if (b.kind == Kind::MPEC) {
    int s = n;
    for (int i = 0; i < n; i++) {
      if (p.xTypes[i] != 2) continue;
      types[r] = 1;
      cLo[r] = cUp[r] = 1.0;
      entry(r, i, 1.0);
      entry(r, s, 1.0);
      r++;
      s++;
    }
  } else if (b.kind == Kind::FeasFixedInt) {
    int s = n;
    for (int j = 0; j < m; j++) {
      // The entries go into the parent's row j itself: -1 brings a value above the upper bound
      // down, +1 lifts one below the lower bound. A row without bounds (kind 0) takes the -1 case
      // too, which keeps the slack count equal to that of sizes.
      const int kind = nodeRowBoundKind(b.ctx, j);
      if (kind == 3 || kind == 4) {
        entry(j, s, -1.0);
        entry(j, s + 1, 1.0);
        s += 2;
      } else {
        entry(j, s, kind == 1 ? 1.0 : -1.0);
        s += 1;
      }
    }
  }
  appendBranchConstraints(b.node, r, k, types, cLo, cUp, jc, jv);
  // appendBranchConstraints is given no value array, so the coefficients, all 1, are written here.
  // r and k still mark the start of the branch rows, hence the added mB and zB for the cuts.
  for (int64_t q = k; q < k + b.zB; q++) vals[q] = 1.0;
  if (cutStore) {
    MIPLCappendConstraints(cutStore, r + b.mB, k + b.zB, types, cLo, cUp, jc, jv);
    MIPLCappendJacValues(cutStore, k + b.zB, vals);
  }
}

// Model-building load of an NLP kind onto the copy of the parent's model; 0 or -600.
int modelLoad(Build &b, const double *lo, const double *up, const double *cLo, const double *cUp,
              const int *jc, const int *jv, const double *vals, const double *xInit,
              const double *lam, bool haveX, bool haveLam) {
  VPR_context *ctx = b.ctx, *sub = b.node->subContext;
  const ProblemData &p = ctx->prob;
  // The sub-model already holds the parent's rows and entries, so only the tails behind p.m and
  // p.nnzJ are sent, while variable bounds are set in full length. Once ok is false the later
  // calls are skipped.
  const int newRows = b.subM - p.m;
  const int64_t newNnz = b.subNnzJ - p.nnzJ;
  bool ok = true;
  // Variables come first: the full-length bound arrays and the new entries refer to them.
  if (b.extraVars > 0) ok = VX_add_vars(sub, b.extraVars, nullptr) == 0;
  ok = ok && VX_set_var_lobnds_all(sub, lo) == 0;
  ok = ok && VX_set_var_upbnds_all(sub, up) == 0;
  if (ok && newRows > 0) {
    ScopedSlot<int> idx(ctx, newRows);
    ok = VX_add_cons(sub, newRows, idx.get()) == 0;
    ok = ok && VX_set_con_lobnds(sub, newRows, idx.get(), cLo + p.m) == 0;
    ok = ok && VX_set_con_upbnds(sub, newRows, idx.get(), cUp + p.m) == 0;
  }
  if (ok && newNnz > 0)
    ok = VX_add_con_linear_struct(sub, newNnz, jc + p.nnzJ, jv + p.nnzJ, vals + p.nnzJ) == 0;
  // The evaluators replace the application's objective by the sum of the slacks in these kinds, so
  // a parent that maximises must not pass its goal on.
  if (ok && (b.kind == Kind::FeasPump || b.kind == Kind::FeasFixedInt))
    ok = VX_set_obj_goal(sub, VPR_OBJGOAL_MINIMIZE) == 0;
  if (ok && haveX) ok = VX_set_var_primal_init_values_all(sub, xInit) == 0;
  if (ok && haveLam) {
    ok = VX_set_con_dual_init_values_all(sub, lam) == 0;
    // In lam the multipliers of the variable bounds start behind the subM row multipliers.
    ok = ok && VX_set_var_dual_init_values_all(sub, lam + b.subM) == 0;
  }
  return ok ? 0 : VPR_RC_INTERNAL_FAILURE;
}

// Warm reload of a kept sub-context: start values, bounds and statuses only.
int warmReload(Build &b, MIPLCrecord *cutStore, const double *lo, const double *up,
               const double *xInit, const double *lam, bool parentSolUsed) {
  VPR_context *ctx = b.ctx, *sub = b.node->subContext;
  EvalWrapper *w = b.node->evalWrapper;
  const ProblemData &p = ctx->prob;
  int s;
  if (sub->isModelApi) {
    // The status is that of the last call, as VPR_chgvarbnds's is on the classic path.
    VX_set_var_primal_init_values_all(sub, xInit);
    VX_set_con_dual_init_values_all(sub, lam);
    VX_set_var_dual_init_values_all(sub, lam + b.subM);
    VX_set_var_lobnds_all(sub, lo);
    s = VX_set_var_upbnds_all(sub, up);
  } else {
    VPR_restart(sub, xInit, lam);
    s = VPR_chgvarbnds(sub, lo, up);
  }
  VPR_setWarmStart(sub, 2);
  // Chooses whose statuses seed the solve: the fixed-integer problem takes this node's relaxation,
  // the relaxation takes the parent node's if its solution was the start point, and strong
  // branching takes none. Only the application's n variables and m rows are covered.
  const NODErecord *from = nullptr;
  if (b.kind == Kind::FixedInt) from = b.node;
  if (b.kind == Kind::Relaxation && parentSolUsed) from = NODEgetParent(b.node);
  if (from && from->relaxationVarStatus)
    for (int i = 0; i < p.n; i++) VPR_setVarStatus(sub, i, from->relaxationVarStatus[i]);
  if (from && from->relaxationConStatus)
    for (int j = 0; j < p.m; j++) VPR_setConStatus(sub, j, from->relaxationConStatus[j]);
  // The kept sub-context keeps its rows: the wrapper keeps the branch-row counts it was built with.
  if (w) completeWrapper(ctx, b.node, cutStore, w->numBranchRows, w->numBranchNnz);
  if (s != 0) return loadFailure(ctx, b.node, b.kind, s);
  return 1;
}

// Works in a fixed order: flags, sizes, sub-context, bounds, start point, then reload or full
// load, and the wrapper last. Each step reads what the one before it left in the node or in Build.
int buildNlp(VPR_context *ctx, Kind kind, MIPLCrecord *cutStore, double *xLoIn, double *xUpIn,
             const double *intValues, const double *xRounded, NODErecord *node) {
  const ProblemData &p = ctx->prob;
  setKindFlags(node, kind);
  Build b{ctx, node, kind, p.n, p.m, p.nnzJ};
  // A fixed integer value must be a number inside the variable's bounds: an assignment outside
  // them (a value that is no integer, or one taken from a point far out) has no sub-problem.
  if (kind == Kind::FixedInt || kind == Kind::FeasFixedInt) {
    for (int i = 0; i < p.n; i++) {
      if (!isIntegerType(p.xTypes[i])) continue;
      // Written as a negated range test so that NaN, for which both comparisons are false, is
      // refused as well.
      if (!(intValues[i] >= xLoIn[i] && intValues[i] <= xUpIn[i]))
        return VPR_RC_VARIABLE_BOUNDS_INFEASIBLE;
    }
  }
  if (!sizes(b, cutStore)) return VPR_RC_INTERNAL_FAILURE;
  // The other kinds go through the full load below even when warmStarted is 1.
  const bool warmKind =
      kind == Kind::Relaxation || kind == Kind::FixedInt || kind == Kind::SBranch;
  const bool warm = warmKind && node->warmStarted == 1 && node->subContext && node->evalWrapper;
  if (warm) {
    // The kept sub-context keeps the sizes it was built with.
    b.subN = node->evalWrapper->subN;
    b.subM = node->evalWrapper->subM;
  }
  // The flag reaches the wrapper and the output options, where it lets the root relaxation's text
  // through to the parent's log.
  const int rootFlag = kind == Kind::Relaxation && NODEisRoot(node) ? 1 : 0;
  if (!createNewVorpex(ctx, b.subN, b.subM, b.subNnzJ, b.subNnzH, rootFlag, node))
    return VPR_RC_INTERNAL_FAILURE;
  VPR_context *sub = node->subContext;
  // Must come before bounds copies the arrays, since the SBranch case there does no tightening of
  // its own.
  if (kind == Kind::SBranch) modifyVarBoundsWithAncestors(node, p.n, xLoIn, xUpIn);
  ScopedSlot<double> lo(ctx, std::max(b.subN, 1)), up(ctx, std::max(b.subN, 1));
  bounds(b, xLoIn, xUpIn, intValues, xRounded, lo.get(), up.get());
  ScopedSlot<double> xInit(ctx, std::max(b.subN, 1)), lam(ctx, std::max(b.subN + b.subM, 1));
  bool haveX = true, haveLam = true;
  const bool parentSolUsed = starts(b, xInit.get(), lam.get(), &haveX, &haveLam);
  // Rows and pattern stay as loaded earlier, so the arrays for them are not taken on this path.
  if (warm) return warmReload(b, cutStore, lo.get(), up.get(), xInit.get(), lam.get(), parentSolUsed);

  ScopedSlot<int> types(ctx, std::max(b.subM, 1)), jc(ctx, std::max<int64_t>(b.subNnzJ, 1)),
      jv(ctx, std::max<int64_t>(b.subNnzJ, 1));
  ScopedSlot<double> cLo(ctx, std::max(b.subM, 1)), cUp(ctx, std::max(b.subM, 1)),
      vals(ctx, std::max<int64_t>(b.subNnzJ, 1));
  rowsAndPattern(b, cutStore, xRounded, types.get(), cLo.get(), cUp.get(), jc.get(), jv.get(),
                 vals.get());
  int s;
  if (sub->isModelApi) {
    if (modelLoad(b, lo.get(), up.get(), cLo.get(), cUp.get(), jc.get(), jv.get(), vals.get(),
                  xInit.get(), lam.get(), haveX, haveLam) != 0)
      return VPR_RC_INTERNAL_FAILURE;
    s = 0;
  } else if (kind == Kind::FeasFixedInt) {
    // Loaded directly, so the parent's complementarity pairs, tolerances and scalings, which
    // loadRelaxedSubproblem carries over, are not part of the slack problem.
    s = VPR_init_problem64(sub, b.subN, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_LINEAR, lo.get(),
                           up.get(), b.subM, types.get(), cLo.get(), cUp.get(), b.subNnzJ,
                           jv.get(), jc.get(), b.subNnzH, p.hessIndexRows, p.hessIndexCols,
                           haveX ? xInit.get() : nullptr, haveLam ? lam.get() : nullptr);
  } else {
    const bool pump = kind == Kind::FeasPump;
    // The pump minimises a linear sum of slacks; the parent's goal and objective type hold for the
    // other kinds that reach this call.
    s = loadRelaxedSubproblem(ctx, sub, b.subN, pump ? VPR_OBJGOAL_MINIMIZE : p.objGoal,
                              pump ? VPR_OBJTYPE_LINEAR : p.objType, lo.get(), up.get(), b.subM,
                              types.get(), cLo.get(), cUp.get(), b.subNnzJ, jv.get(), jc.get(),
                              b.subNnzH, p.hessIndexRows, p.hessIndexCols, xInit.get(),
                              lam.get());
  }
  if (s == 0) {
    sub->threadingInitialized = 1;
    finiteDifferenceBounds(ctx, sub, b.subN, lo.get(), up.get());
  }
  if (s != 0) return loadFailure(ctx, node, kind, s);
  if (kind == Kind::MPEC && b.extraVars > 0) {
    ScopedSlot<int> vars(ctx, b.extraVars), slacks(ctx, b.extraVars);
    int q = 0;
    // Pairs the variables with their slacks in the order in which rowsAndPattern created them: n =
    // 5 with type 2 at indices 1 and 3 gives the pairs (1, 5) and (3, 6).
    for (int i = 0; i < p.n; i++) {
      if (p.xTypes[i] != 2) continue;
      vars.get()[q] = i;
      slacks.get()[q] = p.n + q;
      q++;
    }
    s = VPR_addcompcons(sub, q, vars.get(), slacks.get());
    if (s != 0) return loadFailure(ctx, node, kind, s);
  }
  completeWrapper(ctx, node, cutStore, b.mB, b.zB);
  if (kind == Kind::FeasPump) sub->opt.ms_enable = 0;
  return 1;
}

}  // namespace

// The const_casts here and in the sibling builders hold because buildNlp writes through the bound
// arrays only for SBranch.
int NODEinitAppRelaxation(VPR_context *ctx, MIPLCrecord *cutStore, const double *xLo,
                          const double *xUp, NODErecord *node) {
  return buildNlp(ctx, Kind::Relaxation, cutStore, const_cast<double *>(xLo),
                  const_cast<double *>(xUp), nullptr, nullptr, node);
}

// intValues is read at integer variables only. A value outside its bounds returns
// VPR_RC_VARIABLE_BOUNDS_INFEASIBLE before the sub-context is touched; the same holds for
// NODEinitFeasFixedInt.
int NODEinitAppFixedInt(VPR_context *ctx, MIPLCrecord *cutStore, const double *xLo,
                        const double *xUp, const double *intValues, NODErecord *node) {
  return buildNlp(ctx, Kind::FixedInt, cutStore, const_cast<double *>(xLo),
                  const_cast<double *>(xUp), intValues, nullptr, node);
}

// The caller's arrays stay tightened even if the load fails afterwards, so pass copies where the
// old bounds are still needed.
int NODEinitSBranch(VPR_context *ctx, MIPLCrecord *cutStore, double *xLo, double *xUp,
                    NODErecord *node) {
  return buildNlp(ctx, Kind::SBranch, cutStore, xLo, xUp, nullptr, nullptr, node);
}

// xRounded is the right-hand side of the pump rows and, for type 2, also decides which slack is
// fixed at 0.
int NODEinitFeasPump(VPR_context *ctx, MIPLCrecord *cutStore, const double *xLo,
                     const double *xUp, const double *xRounded, NODErecord *node) {
  return buildNlp(ctx, Kind::FeasPump, cutStore, const_cast<double *>(xLo),
                  const_cast<double *>(xUp), nullptr, xRounded, node);
}

int NODEinitMPEC(VPR_context *ctx, MIPLCrecord *cutStore, const double *xLo, const double *xUp,
                 NODErecord *node) {
  return buildNlp(ctx, Kind::MPEC, cutStore, const_cast<double *>(xLo),
                  const_cast<double *>(xUp), nullptr, nullptr, node);
}

int NODEinitFeasFixedInt(VPR_context *ctx, MIPLCrecord *cutStore, const double *xLo,
                         const double *xUp, const double *intValues, NODErecord *node) {
  return buildNlp(ctx, Kind::FeasFixedInt, cutStore, const_cast<double *>(xLo),
                  const_cast<double *>(xUp), intValues, nullptr, node);
}

// Builds an LP in the application's variables plus one at index n that serves as the objective.
// Its rows are those of masterStore, the branch decisions and the cuts, in that order.
int NODEinitHQGRelaxation(VPR_context *ctx, MIPLCrecord *masterStore, MIPLCrecord *cutStore,
                          const double *xLo, const double *xUp, NODErecord *node) {
  const ProblemData &p = ctx->prob;
  // Set before createNewVorpex, which then copies no model from the parent; the evaluators later
  // take their LP branch because of it.
  node->isNLP = 0;
  node->isFixedInt = node->isFeasPump = node->isSBranch = node->isMPEC = 0;
  int mB = 0;
  int64_t zB = 0;
  getSizeForBranchCons(node, &mB, &zB);
  const int mMaster = masterStore ? MIPLCgetM(masterStore) : 0;
  const int64_t zMaster = masterStore ? MIPLCgetNNZ(masterStore) : 0;
  const int mCut = cutStore ? MIPLCgetM(cutStore) : 0;
  const int64_t zCut = cutStore ? MIPLCgetNNZ(cutStore) : 0;
  const int64_t subN64 = (int64_t)p.n + 1, subM64 = (int64_t)mMaster + mB + mCut;
  const int64_t subNnzJ = zMaster + zB + zCut;
  // An LP without rows or without entries is refused, for example when both stores are empty and
  // no GUB decision lies on the path.
  if (subN64 <= 0 || subN64 > INT32_MAX || subM64 <= 0 || subM64 > INT32_MAX || subNnzJ <= 0)
    return VPR_RC_INTERNAL_FAILURE;
  const int subN = (int)subN64, subM = (int)subM64, n = p.n;
  if (!createNewVorpex(ctx, subN, subM, subNnzJ, 0, 0, node)) return VPR_RC_INTERNAL_FAILURE;
  VPR_context *sub = node->subContext;
  ScopedSlot<double> lo(ctx, subN), up(ctx, subN), xInit(ctx, subN);
  if (n > 0) {
    memcpy(lo.get(), xLo, sizeof(double) * (size_t)n);
    memcpy(up.get(), xUp, sizeof(double) * (size_t)n);
  }
  // The extra variable is free, so only rows can limit it; if none does, the LP is unbounded.
  lo.get()[n] = -DBL_MAX;
  up.get()[n] = DBL_MAX;
  modifyVarBoundsWithAncestors(node, n + 1, lo.get(), up.get());
  const bool haveX = ctx->noInitialX == 0;
  if (haveX) parentPoint(p, xInit.get());
  ScopedSlot<int> types(ctx, subM), jc(ctx, subNnzJ), jv(ctx, subNnzJ);
  ScopedSlot<double> cLo(ctx, subM), cUp(ctx, subM), vals(ctx, subNnzJ);
  // Offsets run through master, branch and cut rows: with 4 master rows and 2 branch rows the
  // first cut row is 6. The evaluators write values in the same order.
  if (masterStore) {
    MIPLCappendConstraints(masterStore, 0, 0, types.get(), cLo.get(), cUp.get(), jc.get(),
                           jv.get());
    MIPLCappendJacValues(masterStore, 0, vals.get());
  }
  appendBranchConstraints(node, mMaster, zMaster, types.get(), cLo.get(), cUp.get(), jc.get(),
                          jv.get());
  for (int64_t k = zMaster; k < zMaster + zB; k++) vals.get()[k] = 1.0;
  if (cutStore) {
    MIPLCappendConstraints(cutStore, mMaster + mB, zMaster + zB, types.get(), cLo.get(),
                           cUp.get(), jc.get(), jv.get());
    MIPLCappendJacValues(cutStore, zMaster + zB, vals.get());
  }
  int s;
  if (sub->isModelApi) {
    // Unlike modelLoad, this path starts from a model without the parent's content, so the n + 1
    // variables and the full set of rows and entries are added, and the objective is variable n
    // with coefficient 1.
    const int eta = n;
    const double one = 1.0;
    bool ok = VX_add_vars(sub, n + 1, nullptr) == 0;
    ok = ok && VX_set_var_lobnds_all(sub, lo.get()) == 0;
    ok = ok && VX_set_var_upbnds_all(sub, up.get()) == 0;
    ok = ok && VX_add_cons(sub, subM, nullptr) == 0;
    ok = ok && VX_set_con_lobnds_all(sub, cLo.get()) == 0;
    ok = ok && VX_set_con_upbnds_all(sub, cUp.get()) == 0;
    ok = ok && VX_add_con_linear_struct(sub, subNnzJ, jc.get(), jv.get(), vals.get()) == 0;
    ok = ok && VX_set_obj_goal(sub, p.objGoal) == 0;
    ok = ok && VX_add_obj_linear_struct(sub, 1, &eta, &one) == 0;
    if (ok && haveX) ok = VX_set_var_primal_init_values_all(sub, xInit.get()) == 0;
    if (!ok) return VPR_RC_INTERNAL_FAILURE;
    s = 0;
  } else {
    // The coefficients in vals are not handed over on the classic path; the evaluators take them
    // from the stores during the solve. There is no Hessian and no multiplier start.
    s = VPR_init_problem64(sub, subN, p.objGoal, VPR_OBJTYPE_LINEAR, lo.get(), up.get(), subM,
                           types.get(), cLo.get(), cUp.get(), subNnzJ, jv.get(), jc.get(), 0,
                           nullptr, nullptr, haveX ? xInit.get() : nullptr, nullptr);
  }
  if (s != 0) {
    if (node->mipDebug == 1)
      vpr_printf(ctx, "ERROR: NODEinitHQGRelaxation: VPR_init_problem failed with status=%d.\n", s);
    return s == VPR_RC_MEMORY_EXHAUSTED ? s : VPR_RC_INTERNAL_FAILURE;
  }
  sub->threadingInitialized = 1;
  finiteDifferenceBounds(ctx, sub, subN, lo.get(), up.get());
  // The stores are put into cells, as completeWrapper does for the cuts. Parent and point buffers
  // are not set here, since the evaluators' LP branch calls nothing of the application.
  EvalWrapper *w = node->evalWrapper;
  *w->masterCell = masterStore;
  w->numBranchRows = mB;
  w->numBranchNnz = zB;
  *w->cutCell = cutStore;
  return 1;
}
