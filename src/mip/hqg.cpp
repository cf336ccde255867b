#include "mip/hqg.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "mip/branch.h"
#include "mip/lcstore.h"
#include "mip/minlp.h"
#include "mip/node.h"
#include "mip/node_builders.h"
#include "mip/round.h"
#include "mip/tree.h"

namespace {

// State 18: the method has ended and waits for f and c at the point it hands back.
enum : int32_t { HQG_FINISHED = 17, HQG_FINAL_EVALUATION = 18 };

// Wall slots of the debug timing breakdown; rounding is timed always.
constexpr int kSlotFixedInt = 27, kSlotMaster = 28, kSlotFeas = 29,
              kSlotRounding = 31;

bool isRequest(int r) { return r > 0; }
bool solved(int r) { return r <= 0 && r >= -199; }
bool infeasible(int r) { return r <= -200 && r >= -299; }
bool stopCode(int r) { return r == VPR_RC_MEMORY_EXHAUSTED || r == VPR_RC_USER_STOP; }
bool onInterval(int count, int interval) { return interval < 1 || count % interval == 0; }

void debugText(const HQGrecord *hqg, const char *text) {
  MINLPdebugText(hqg->debugOn, hqg->debugFile, text);
}

void debugCode(const HQGrecord *hqg, const char *format, int rc) {
  if (hqg->debugOn == 1 && hqg->debugFile) fprintf(hqg->debugFile, format, rc);
}

void dumpMaster(const HQGrecord *hqg, const char *msg) {
  if (hqg->debugOn == 1 && hqg->debugFile) MIPLCdump(hqg->debugFile, hqg->masterStore, msg);
}

void debugTimers(HQGrecord *hqg, int second, bool start) {
  MINLPdebugTimers(hqg->ctx, hqg->debugOn, second, start);
}

bool timeLimitReached(VPR_context *ctx) { return MINLPtimeLimitReached(ctx); }

// After the cut pass at an NLP solution x holds the start of the next master. A feasibility NLP
// may leave the variables its slacks do not pin anywhere its iterations took them, at or beyond
// bndrange (1e20 and more): such a value is no point, and the master LP started there stalls
// with an objective of that size (taken as the node's bound, it fathoms the rest of the tree)
// or reports its rows infeasible. Then the master solution that gave the assignment is the
// start instead; an NLP point of ordinary size stays the start.
void restoreMasterPointIfFarOut(const HQGrecord *hqg, double *x) {
  const ProblemData &p = hqg->ctx->prob;
  const double big = hqg->ctx->opt.bndrange;
  for (int j = 0; j < p.n; j++) {
    if (!(std::fabs(x[j]) < big)) {
      memcpy(x, hqg->masterX, (size_t)p.n * sizeof(double));
      return;
    }
  }
}

struct SolveOutputs {
  int lpIters = 0;
  double absFeas = 0, relFeas = 0, absOpt = 0, relOpt = 0;
  float evalTime = 0;
};

int solveNode(HQGrecord *hqg, int timerSlot, double *x, double *lambda, int evalStatus,
              double *obj, double *c, void *userParams, SolveOutputs &out) {
  NODErecord *node = hqg->currentNode;
  const int t = NODEsolveRelaxation(node, x, lambda, evalStatus, obj, c, userParams,
                                    &out.lpIters, &out.absFeas, &out.relFeas, &out.absOpt,
                                    &out.relOpt, &out.evalTime);
  MINLPBupdateVorpexInfo(t, hqg->minlp, node, out.lpIters, *obj, out.evalTime);
  if (t <= 0) debugTimers(hqg, timerSlot, false);  // the sub-solve has ended
  return t;
}

// The objective row of a linearization at x with gradient g and value f: for a minimization
// g.y - eta <= g.x - f, for a maximization g.y - eta >= g.x - f.
void addObjectiveRow(const VPR_context *ctx, const double *x, double f, const double *g,
                     MIPLCrecord *store) {
  const ProblemData &p = ctx->prob;
  std::vector<int> rows, vars;
  std::vector<double> vals;
  double u = -f;
  for (int j = 0; j < p.n; j++) {
    if (g[j] == 0.0) continue;  // a NaN is kept
    rows.push_back(0);
    vars.push_back(j);
    vals.push_back(g[j]);
    u += g[j] * x[j];
  }
  rows.push_back(0);
  vars.push_back(p.n);
  vals.push_back(-1.0);
  const bool maximize = p.objGoal == VPR_OBJGOAL_MAXIMIZE;
  const double lo = maximize ? u : -DBL_MAX, up = maximize ? DBL_MAX : u;
  MIPLCaddConstraints(1, &lo, &up, (int64_t)vals.size(), rows.data(), vars.data(), vals.data(),
                      store);
}

// The first master: the objective row of a linear objective, then the linear rows of the
// problem with their constant terms moved into the bounds.
void buildInitialMaster(HQGrecord *hqg, const double *x, double obj, const double *objGrad,
                        const double *jac) {
  VPR_context *ctx = hqg->ctx;
  const ProblemData &p = ctx->prob;
  const double big = ctx->opt.bndrange;
  hqg->masterStore = MIPLCconstruct(p.n + 1, ctx);
  if (p.objType == 1) addObjectiveRow(ctx, x, obj, objGrad, hqg->masterStore);
  std::vector<int> rowOf((size_t)std::max(p.m, 0), -1);
  std::vector<double> lo, up;
  int count = 0;
  for (int i = 0; i < p.m; i++) {
    if (p.cTypes[i] != 1) continue;
    rowOf[i] = count++;
    const double k = p.cConstants ? p.cConstants[i] : 0.0;
    lo.push_back(p.cLoBnds[i] > -big ? p.cLoBnds[i] - k : p.cLoBnds[i]);
    up.push_back(p.cUpBnds[i] < big ? p.cUpBnds[i] - k : p.cUpBnds[i]);
  }
  std::vector<int> rows, vars;
  std::vector<double> vals;
  for (long long e = 0; e < p.nnzJ; e++) {
    const int r = rowOf[p.jacIndexCons[e]];
    if (r < 0) continue;
    rows.push_back(r);
    vars.push_back(p.jacIndexVars[e]);
    vals.push_back(jac[e]);
  }
  if (count > 0)
    MIPLCaddConstraints(count, lo.data(), up.data(), (int64_t)vals.size(), rows.data(),
                        vars.data(), vals.data(), hqg->masterStore);
  hqg->numNonlinCons = p.m - count;
  hqg->numNonlinNnz = (int32_t)(p.nnzJ - (long long)vals.size());
}

}  // namespace

HQGrecord *HQGconstruct(VPR_context *ctx, int debugOn, FILE *debugFile, MINLPrecord *minlp,
                        TREErecord *tree, PseudoCostsRecord *pseudoCosts, MIPLCrecord *cuts,
                        double *workLoBnds, double *workUpBnds) {
  HQGrecord *hqg = nullptr;
  vpr_malloc_typed(ctx, &hqg, 1);
  hqg->ctx = ctx;
  hqg->minlp = minlp;
  hqg->debugOn = debugOn;
  hqg->debugFile = debugFile;
  hqg->tree = tree;
  hqg->pseudoCosts = pseudoCosts;
  hqg->cuts = cuts;
  hqg->workLoBnds = workLoBnds;
  hqg->workUpBnds = workUpBnds;
  hqg->state = 0;
  hqg->lastIinf = -1;
  try {
    hqg->roundRecord = ROUNDconstruct(ctx, debugOn, debugFile);
    if (ctx->prob.n > 0) {
      vpr_malloc_double(ctx, &hqg->masterX, (uint64_t)ctx->prob.n);
      vpr_malloc_double(ctx, &hqg->fallbackX, (uint64_t)ctx->prob.n);
    }
    if (ctx->prob.m > 0) vpr_malloc_double(ctx, &hqg->fallbackC, (uint64_t)ctx->prob.m);
  } catch (...) {
    HQGdestruct(hqg);  // not handed out: release what was built
    throw;
  }
  return hqg;
}

void HQGdestruct(HQGrecord *hqg) {
  if (!hqg) return;
  ROUNDdestruct(hqg->roundRecord);
  MIPLCdestruct(hqg->masterStore);
  vpr_free_double(&hqg->masterX);
  vpr_free_double(&hqg->fallbackX);
  vpr_free_double(&hqg->fallbackC);
  vpr_free_typed(&hqg);
}

void addValidIneqs(VPR_context *ctx, HQGrecord *hqg, int feasMode, const double *x,
                   const double *lambda, const double *c, double obj, const double *objGrad,
                   const double *jac, MIPLCrecord *masterStore) {
  const ProblemData &p = ctx->prob;
  const double big = ctx->opt.bndrange;
  if (feasMode == 0 && p.objType != 1) addObjectiveRow(ctx, x, obj, objGrad, masterStore);
  std::vector<int> rowOf((size_t)std::max(p.m, 0), -1);
  std::vector<int> selected;
  selected.reserve((size_t)std::max(hqg->numNonlinCons, 0));
  for (int j = 0; j < p.m; j++) {
    if (p.cTypes[j] == 1) continue;
    bool take;
    // A NaN value counts as violated, a NaN multiplier as nonzero. After a feasibility NLP the
    // rows that bind at its solution (nonzero multiplier) are linearized as well as the violated
    // ones: when the remaining violation sits in linear rows only, the binding nonlinear rows
    // are what excludes the integer assignment from the master; without their cuts the master
    // returns the same assignment and the node is lost.
    const bool bound = lambda[j] != 0.0;
    if (feasMode == 1)
      take = !(c[j] <= p.cUpBnds[j]) || !(c[j] >= p.cLoBnds[j]) || bound;
    else
      take = bound;
    if (!take) continue;
    rowOf[j] = (int)selected.size();
    selected.push_back(j);
  }
  if (selected.empty()) return;
  const size_t count = selected.size();
  std::vector<double> acc(count, 0.0), lo(count), up(count);
  std::vector<int> rows, vars;
  std::vector<double> vals;
  rows.reserve((size_t)std::max(hqg->numNonlinNnz, 0));
  for (long long k = 0; k < p.nnzJ; k++) {
    const int r = rowOf[p.jacIndexCons[k]];
    if (r < 0) continue;
    const int v = p.jacIndexVars[k];
    rows.push_back(r);
    vars.push_back(v);
    vals.push_back(jac[k]);
    acc[(size_t)r] += jac[k] * x[v];
  }
  for (size_t r = 0; r < count; r++) {
    const int j = selected[r];
    lo[r] = p.cLoBnds[j] > -big ? p.cLoBnds[j] - c[j] + acc[r] : -DBL_MAX;
    up[r] = p.cUpBnds[j] < big ? p.cUpBnds[j] - c[j] + acc[r] : DBL_MAX;
  }
  MIPLCaddConstraints((int)count, lo.data(), up.data(), (int64_t)vals.size(), rows.data(),
                      vars.data(), vals.data(), masterStore);
}

void printNodeIter(HQGrecord *hqg, int iinf, int rc, int kind, double obj) {
  VPR_context *ctx = hqg->ctx;
  MINLPrecord *minlp = hqg->minlp;
  const int level = ctx->opt.mip_outlevel;
  if (level == 0) return;
  const int processed = MINLPgetNumberNodesProcessed(minlp);
  if (!onInterval(processed, ctx->opt.mip_outinterval) && iinf != 0 && kind != 5) return;
  NodeLogColumns cols;
  MINLPnodeLogColumns(ctx, minlp, hqg->tree, level, cols);
  const char *pair = cols.pair, *bound = cols.bound, *timeText = cols.timeText;
  char line[1000];
  const char *kindMark = kind == 0 || kind == 5 ? "  "
                         : kind == 1            ? "pr"
                         : kind == 2            ? " f"
                         : kind == 3            ? "re"
                         : kind == 4            ? "ri"
                                                : "??";
  const char mark = iinf == 0 ? '*' : ' ';
  const bool ok = rc == 0 || (rc >= -199 && rc <= -100);
  const bool inf = infeasible(rc), unb = rc == -300;
  if (processed == 0) {
    if (level == 1)
      snprintf(line, sizeof line, "  %s        %14.6e %s  %s\n", pair, obj, kindMark, bound);
    else
      snprintf(line, sizeof line, "  %s        %14.6e %s  %s %s\n", pair, obj, kindMark, bound,
               timeText);
    MINLPBprintfM(minlp, line);
    return;
  }
  if (iinf > 0) {
    if (ok) {
      if (level == 1)
        snprintf(line, sizeof line, "%c %s  %6d                 %s  %s\n", mark, pair, iinf,
                 kindMark, bound);
      else
        snprintf(line, sizeof line, "%c %s  %6d             %s  %s %s\n", mark, pair, iinf,
                 kindMark, bound, timeText);
    } else if (inf) {
      snprintf(line, sizeof line, "  %s  %6d     INFEASIBLE  %s  %s %s\n", pair, iinf, kindMark,
               bound, timeText);
    } else if (unb) {
      snprintf(line, sizeof line, "  %s  %6d      UNBOUNDED  %s  %s %s\n", pair, iinf, kindMark,
               bound, timeText);
    } else {
      snprintf(line, sizeof line, "  %s  %6d      FAILED %3d %s  %s %s\n", pair, iinf, rc,
               kindMark, bound, timeText);
    }
  } else if (ok) {
    if (iinf == -1) {
      if (level == 1)
        snprintf(line, sizeof line, "  %s          %14.6e %s  %s\n", pair, obj, kindMark, bound);
      else
        snprintf(line, sizeof line, "  %s          %10.2e %s  %s %s\n", pair, obj, kindMark,
                 bound, timeText);
    } else if (level == 1) {
      snprintf(line, sizeof line, "%c %s  %6d  %14.6e %s  %s\n", mark, pair, iinf, obj, kindMark,
               bound);
    } else {
      snprintf(line, sizeof line, "%c %s  %6d  %10.2e %s  %s %s\n", mark, pair, iinf, obj,
               kindMark, bound, timeText);
    }
  } else {
    MINLPprintNodeFailure(ctx, minlp, cols, rc, kindMark);
    return;
  }
  MINLPprintNodeLine(ctx, minlp, line);
}

namespace {

// The root relaxation's solution moved into the variables' bounds becomes the point handed back
// when the method ends without an incumbent; its f and c are those the root evaluation finds
// when no component had to move.
void keepFallbackPoint(HQGrecord *hqg, const double *x) {
  const ProblemData &p = hqg->ctx->prob;
  bool moved = false;
  for (int j = 0; j < p.n; j++) {
    const double lo = p.xLoBnds[j], up = p.xUpBnds[j];
    double v = std::isnan(x[j]) ? 0.0 : x[j];
    if (v < lo) v = lo;
    if (v > up) v = up;
    moved = moved || !(v == x[j]);
    hqg->fallbackX[j] = v;
  }
  hqg->fallbackState = 1;
  hqg->fallbackMoved = moved ? 1 : 0;  // the root evaluation is not at the point then
}

int hqgSteps(HQGrecord *hqg, double *x, double *lambda, int evalStatus, double *obj, double *c,
             double *objGrad, double *jac, double *hess, double *hessVector, void *userParams) {
  VPR_context *ctx = hqg->ctx;
  MINLPrecord *minlp = hqg->minlp;
  const OptionValues &o = ctx->opt;
  const ProblemData &p = ctx->prob;
  const size_t n = (size_t)std::max(p.n, 0);
  // An evaluation the method asked for failed (the driver flags a failed function evaluation
  // in evalOk, a caller in evalStatus).
  const bool evalFailed = evalStatus != 0 || ctx->ps.evalOk == 0;

  if (hqg->state == 0) {
    NODErecord *root = TREEgetRootNode(hqg->tree);
    *obj = NODEgetRelaxationObj(root);
    NODEgetRelaxationSol(root, x);
    keepFallbackPoint(hqg, x);
    buildInitialMaster(hqg, x, *obj, objGrad, jac);
    dumpMaster(hqg, "TBD here is the initial HQG master LP");
    hqg->roundingStarted = 0;
    if (minlp->isMILP) {
      hqg->state = 3;
    } else {
      hqg->state = 1;
      return VPR_EVALFC;
    }
  } else if (hqg->state == 1) {
    if (evalFailed) {
      vpr_printf(ctx, "*** Error evaluating FC.\n");
      hqg->state = HQG_FINISHED;
      return VPR_RC_EVALUATION_FAILURE;
    }
    if (hqg->fallbackState == 1 && !hqg->fallbackMoved) {
      hqg->fallbackObj = *obj;
      if (p.m > 0) memcpy(hqg->fallbackC, c, (size_t)p.m * sizeof(double));
      hqg->fallbackState = 2;
    }
    hqg->state = 2;
    return VPR_EVALGA;
  } else if (hqg->state == 2) {
    if (evalStatus != 0) {
      vpr_printf(ctx, "*** Error evaluating GA.\n");
      hqg->state = HQG_FINISHED;
      return VPR_RC_EVALUATION_FAILURE;
    }
    addValidIneqs(ctx, hqg, 0, x, lambda, c, *obj, objGrad, jac, hqg->masterStore);
    dumpMaster(hqg, "TBD updated HQG master with MINLP-R 0");
    hqg->state = 3;
  }

  std::vector<double> values(n);
  SolveOutputs out;
  for (;;) {
    NODErecord *node = hqg->currentNode;
    if (hqg->state == HQG_FINISHED) return VPR_RC_INTERNAL_FAILURE;
    if (hqg->state != 8 && hqg->state != 9) {
      double incObj = 0.0;
      if (MINLPBgetIncumbent(minlp, &incObj, nullptr, nullptr, nullptr)) {
        const double gap = MINLPgetIntegralityGap(minlp);
        if (gap <= o.mip_integral_gap_abs ||
            gap / std::max(1.0, std::fabs(incObj)) <= o.mip_integral_gap_rel) {
          MINLPupdateSolutionInfo(minlp, node);
          NODEfreeVC(node);
          debugText(hqg, "Stopping because integrality gap is small enough.\n");
          if (o.mip_outlevel != 0 &&
              !onInterval(MINLPgetNumberNodesProcessed(minlp), o.mip_outinterval))
            printNodeIter(hqg, hqg->lastIinf, 0, 5, *obj);
          MINLPBgetIncumbent(minlp, obj, x, lambda, c);
          hqg->state = HQG_FINISHED;
          // The master's bound rests on linearizations that under-estimate only convex
          // functions: on a problem not known to be convex a closed gap proves nothing, and the
          // search ends as complete with an integer feasible point instead.
          return minlp->isConvex ? 0 : VPR_RC_MIP_SEARCH_COMPLETE_FEASIBLE;
        }
      }
    }
    if (timeLimitReached(ctx)) {
      NODEfreeVC(node);
      hqg->state = HQG_FINISHED;
      return MINLPBhaveIncumbent(minlp) ? VPR_RC_TIME_LIMIT_FEASIBLE : VPR_RC_TIME_LIMIT_INFEASIBLE;
    }
    switch (hqg->state) {
      case 3: {
        if (MINLPgetNumberNodesProcessed(minlp) == 1) node = hqg->currentNode = minlp->root;
        const int rc = MINLPupdateSolutionInfo(minlp, node);
        NODEfreeVC(node);
        int end = 0;
        if (!MINLPstepToNextNode(minlp, hqg->tree, node, rc, o.mip_maxnodes,
                                 hqg->debugOn == 1 ? hqg->debugFile : nullptr, "HQG",
                                 &hqg->currentNode, &end, obj, x, lambda, c)) {
          hqg->state = HQG_FINISHED;
          return end;
        }
        hqg->state = 4;
        break;
      }

      case 4: {
        int r = MINLPBcheckBeforeNewVorpex(minlp, "HQG Master-R");
        if (r != 0) {
          hqg->state = HQG_FINISHED;
          return r;
        }
        r = NODEinitHQGRelaxation(ctx, hqg->masterStore, hqg->cuts, hqg->workLoBnds,
                                  hqg->workUpBnds, node);
        hqg->lastIinf = -1;
        if (r < 0) {
          debugText(hqg, "ERROR: NODEinitHQGRelaxation failed.\n");
          hqg->state = HQG_FINISHED;
          return r;
        }
        debugTimers(hqg, kSlotMaster, true);
        hqg->state = 5;
        break;
      }

      case 5: {
        const int rc =
            solveNode(hqg, kSlotMaster, x, lambda, evalStatus, obj, c, userParams, out);
        if (isRequest(rc)) return rc;
        if (infeasible(rc)) {
          NODEsetRelaxationBoundImpossible(node);
          NODEpropagateBoundUpTheTree(node);
          NODEsetTreeStatus(NODE_STATUS_INFEASIBLE, node);
          printNodeIter(hqg, -1, rc, 1, *obj);
          hqg->state = 3;
        } else if (solved(rc)) {
          // Only an optimal master gives a bound: a master LP that stopped short of its optimum
          // (-100 to -199) may stand anywhere above it, and taken as the node's bound it
          // would lift the tree's bound above the optimum and end the search at a point that
          // is not optimal. The node keeps its parent's bound then.
          if (rc == 0) {
            NODEsetRelaxationBound(node, *obj);
            NODEpropagateBoundUpTheTree(node);
          }
          if (MINLPBisBetterThanIncumbent(minlp, *obj)) {
            hqg->state = 6;
          } else {
            debugText(hqg, "Does not beat incumbent, fathoming the node.\n");
            NODEsetTreeStatus(NODE_STATUS_BOUND_NOT_GOOD_ENOUGH, node);
            printNodeIter(hqg, -1, rc, 2, *obj);
            hqg->state = 3;
          }
        } else if (stopCode(rc)) {
          NODEfreeVC(node);
          hqg->state = HQG_FINISHED;
          return rc;
        } else {
          NODEsetTreeStatus(NODE_STATUS_BRANCHED, node);
          printNodeIter(hqg, -1, rc, 0, *obj);
          debugCode(hqg, "1. NODEsolveRelaxation returned rc=%d\n", rc);
          hqg->state = 15;
        }
        break;
      }

      case 6: {
        hqg->lastIinf = MINLPBcountIntInfeasVars(ctx, x);
        if (hqg->lastIinf != 0) {
          printNodeIter(hqg, hqg->lastIinf, 0, 0, *obj);
          hqg->state = 14;
          break;
        }
        MINLPBgetIntegerValues(ctx, x, values.data());
        if (n > 0) memcpy(hqg->masterX, x, n * sizeof(double));
        int r = MINLPBcheckBeforeNewVorpex(minlp, "HQG MINLP(y_k)");
        if (r != 0) {
          hqg->state = HQG_FINISHED;
          return r;
        }
        r = NODEinitAppFixedInt(ctx, hqg->cuts, hqg->workLoBnds, hqg->workUpBnds, values.data(),
                                node);
        if (r < 0) {
          NODEsetTreeStatus(NODE_STATUS_ERROR, node);
          debugText(hqg, "ERROR: NODEinitAppFixedInt failed.\n");
          hqg->state = HQG_FINISHED;
          return r;
        }
        debugTimers(hqg, kSlotFixedInt, true);
        hqg->state = 7;
        break;
      }

      case 7: {
        const int rc =
            solveNode(hqg, kSlotFixedInt, x, lambda, evalStatus, obj, c, userParams, out);
        if (isRequest(rc)) return rc;
        if (solved(rc)) {
          hqg->fixedImproved = MINLPBisBetterThanIncumbent(minlp, *obj);
          MINLPBupdateIncumbentAndTree(minlp, x, lambda, c, *obj, out.absFeas, out.relFeas,
                                       out.absOpt, out.relOpt);
          hqg->state = 8;
          return VPR_EVALFC;
        }
        if (infeasible(rc)) {
          printNodeIter(hqg, hqg->lastIinf, rc, 4, *obj);
          MINLPBgetIntegerValues(ctx, x, values.data());
          int r = MINLPBcheckBeforeNewVorpex(minlp, "HQG MINLP-F(y_k)");
          if (r != 0) {
            NODEfreeVC(node);
            hqg->state = HQG_FINISHED;
            return r;
          }
          r = NODEinitFeasFixedInt(ctx, hqg->cuts, hqg->workLoBnds, hqg->workUpBnds,
                                   values.data(), node);
          if (r < 0) {
            NODEfreeVC(node);
            debugText(hqg, "ERROR: NODEinitFeasFixedInt failed.\n");
            hqg->state = HQG_FINISHED;
            return r;
          }
          debugTimers(hqg, kSlotFeas, true);
          hqg->state = 10;
        } else if (stopCode(rc)) {
          NODEfreeVC(node);
          hqg->state = HQG_FINISHED;
          return rc;
        } else {
          NODEsetTreeStatus(NODE_STATUS_BRANCHED, node);
          printNodeIter(hqg, hqg->lastIinf, rc, 0, *obj);
          debugCode(hqg, "2. NODEsolveRelaxation returned rc=%d\n", rc);
          hqg->state = 15;
        }
        break;
      }

      case 8:
        // f and c at the fixed-integer solution have arrived. When that evaluation failed the
        // gradients are not asked for and no cut is taken from the values.
        hqg->evalFailed = evalFailed ? 1 : 0;
        hqg->state = 9;
        if (!hqg->evalFailed) return VPR_EVALGA;
        break;

      case 9: {
        if (!hqg->evalFailed && evalStatus == 0)
          addValidIneqs(ctx, hqg, 0, x, lambda, c, *obj, objGrad, jac, hqg->masterStore);
        hqg->evalFailed = 0;
        if (hqg->fixedImproved == 0 && NODEisResolvingSameHQG(x, ctx, node) == 1) {
          debugText(hqg, "Integers fixed does not beat incumbent, fathoming the node.\n");
          NODEsetTreeStatus(NODE_STATUS_INTEGER_FEASIBLE, node);
          printNodeIter(hqg, hqg->lastIinf, 0, 2, *obj);
        } else {
          printNodeIter(hqg, hqg->lastIinf, 0, 3, *obj);
          NODEsetIsResolvingHQG(x, ctx, node);
          TREEaddToActiveList(node, hqg->tree);
        }
        dumpMaster(hqg, "TBD updated HQG master with MINLP-R");
        if (o.mip_terminate == 1) {
          hqg->state = HQG_FINISHED;
          return VPR_RC_MIP_FIRST_INTEGER_POINT;
        }
        restoreMasterPointIfFarOut(hqg, x);
        hqg->state = 3;
        break;
      }

      case 10: {
        const int rc =
            solveNode(hqg, kSlotFeas, x, lambda, evalStatus, obj, c, userParams, out);
        if (isRequest(rc)) return rc;
        if (solved(rc)) {
          hqg->state = 11;
          return VPR_EVALFC;
        }
        if (stopCode(rc)) {
          NODEfreeVC(node);
          hqg->state = HQG_FINISHED;
          return rc;
        }
        NODEsetTreeStatus(NODE_STATUS_BRANCHED, node);
        printNodeIter(hqg, hqg->lastIinf, rc, 0, *obj);
        debugCode(hqg,
                  infeasible(rc) ? "3. NODEsolveRelaxation returned rc=%d\n"
                                 : "4. NODEsolveRelaxation returned rc=%d\n",
                  rc);
        hqg->state = 15;
        break;
      }

      case 11:
        hqg->evalFailed = evalFailed ? 1 : 0;
        hqg->state = 12;
        if (!hqg->evalFailed) return VPR_EVALGA;
        break;

      case 12:
        printNodeIter(hqg, hqg->lastIinf, 0, 3, *obj);
        if (!hqg->evalFailed && evalStatus == 0)
          addValidIneqs(ctx, hqg, 1, x, lambda, c, *obj, objGrad, jac, hqg->masterStore);
        hqg->evalFailed = 0;
        dumpMaster(hqg, "TBD updated HQG master with MINLP-FR");
        if (NODEisResolvingSameHQG(x, ctx, node) == 0) {
          NODEsetIsResolvingHQG(x, ctx, node);
          TREEaddToActiveList(node, hqg->tree);
        }
        restoreMasterPointIfFarOut(hqg, x);
        hqg->state = 3;
        break;

      case 14: {
        if (o.mip_rounding != 1) {
          if (!hqg->roundingStarted) {
            ROUNDstart(x, hqg->roundRecord);
            hqg->roundingStarted = 1;
          }
          startTimer(ctx->timers, kSlotRounding);
          const int t = ROUNDnext(hqg->roundRecord, minlp, node, hqg->cuts, x, lambda,
                                  evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams,
                                  &out.absFeas, &out.relFeas, &out.absOpt, &out.relOpt);
          stopTimer(ctx->timers, kSlotRounding);
          if ((t >= 1 && t <= 3) || (t >= 7 && t <= 9)) return t;
          hqg->roundingStarted = 0;
          if (t == 0) {
            if (MINLPBisBetterThanIncumbent(minlp, *obj) && o.mip_outlevel != 0) {
              const int processed = MINLPgetNumberNodesProcessed(minlp);
              const int active = TREEgetNumberActiveNodes(hqg->tree);
              if (o.mip_outlevel == 1)
                vpr_printf(ctx, "* %6d  %6d  %6s  %14s  r  %14s  %14.6e\n", processed, active, "",
                           "", "", *obj);
              else
                vpr_printf(ctx, "* %6d  %6d  %6s  %10s  r  %10s  %10.2e  %10.3f\n", processed,
                           active, "", "", "", *obj,
                           (double)getElapsedTime(ctx->timers, TIMER_MIP));
            }
            MINLPBupdateIncumbentAndTree(minlp, x, lambda, c, *obj, out.absFeas, out.relFeas,
                                         out.absOpt, out.relOpt);
            if (o.mip_terminate == 1) {
              hqg->state = HQG_FINISHED;
              return VPR_RC_MIP_FIRST_INTEGER_POINT;
            }
          }
          ROUNDrestorePoint(hqg->roundRecord, x);
        }
        hqg->state = 15;
        break;
      }

      case 15:
        NODEsetTreeStatus(NODE_STATUS_BRANCHED, node);
        MINLPBmakeNewBranch(minlp, x, node);
        hqg->state = 3;
        break;

      default:
        vpr_printf(ctx, "*** Reached unknown state %d  <HQGsolve>.\n", hqg->state);
        hqg->state = HQG_FINISHED;
        return VPR_RC_INTERNAL_FAILURE;
    }
  }
}

}  // namespace

// Every end of the method hands back a point inside the variables' bounds with f there: the
// incumbent when there is one (the driver copies it out), else the root relaxation's point
// moved into the bounds (the master and NLP points of the last node may lie anywhere, an
// infeasible master's anywhere at all). When f is not known there yet, f and c are asked for
// first and the code follows (but not after a stop, a failed evaluation or exhausted memory).
int HQGsolve(HQGrecord *hqg, double *x, double *lambda, int evalStatus, double *obj, double *c,
             double *objGrad, double *jac, double *hess, double *hessVector, void *userParams) {
  const ProblemData &p = hqg->ctx->prob;
  if (hqg->state == HQG_FINAL_EVALUATION) {
    hqg->state = HQG_FINISHED;
    return hqg->finalCode;
  }
  const int r =
      hqgSteps(hqg, x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams);
  if (r > 0 || hqg->state != HQG_FINISHED) return r;
  if (MINLPBhaveIncumbent(hqg->minlp)) return r;
  if (hqg->fallbackState == 0 || !hqg->fallbackX || r == VPR_RC_INTERNAL_FAILURE) return r;
  if (hqg->fallbackState == 2) {
    memcpy(x, hqg->fallbackX, (size_t)p.n * sizeof(double));
    *obj = hqg->fallbackObj;
    if (p.m > 0) memcpy(c, hqg->fallbackC, (size_t)p.m * sizeof(double));
    return r;
  }
  // f is not known at the point: it is asked for, except after a failed evaluation (asking
  // again would fail again), a stop (the caller's routine is not called once it asked to stop)
  // or exhausted memory; x and obj stay as they are then.
  if (r == VPR_RC_EVALUATION_FAILURE || r == VPR_RC_USER_STOP || r == VPR_RC_MEMORY_EXHAUSTED)
    return r;
  memcpy(x, hqg->fallbackX, (size_t)p.n * sizeof(double));
  hqg->finalCode = r;
  hqg->state = HQG_FINAL_EVALUATION;
  return VPR_EVALFC;
}
