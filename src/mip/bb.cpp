// NLP branch and bound. BBsolve is re-entrant like the driver: a step that needs an evaluation
// of the parent problem returns the request and resumes from the record's state on the next
// call. Fractional nodes are rounded (unless mip_rounding is none) and branched, optionally after
// strong branching.
#include "mip/bb.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "mip/branch.h"
#include "mip/minlp.h"
#include "mip/node.h"
#include "mip/node_builders.h"
#include "mip/round.h"
#include "mip/strong.h"
#include "mip/tree.h"

namespace {

// The usual path of a node is load, solve, integrality, then either rounding and branching or, for
// an integral point, the solve with fixed integers. After that the next node is taken. The state
// lives in the record, so a return for an evaluation resumes at the same step. BB_ENDED has no
// case of its own in BBsolve.
enum BBstate : int32_t {
  BB_FIRST = 0,
  BB_NEXT_NODE = 1,
  BB_LOAD = 2,
  BB_SOLVE = 3,
  BB_INTEGRALITY = 4,
  BB_FIXED_INT = 5,
  BB_ROUNDING = 6,
  BB_BRANCH = 7,
  BB_BRANCHED = 8,
  BB_ENDED = 9,
};

// Wall slots of the debug timing breakdown.
constexpr int kSlotRelaxed = 26, kSlotFixedInt = 27;
// Wall slots timed always: rounding and strong branching.
constexpr int kSlotRounding = 31, kSlotStrong = 32;

// These three split the result codes: above 0 a request, 0 to -199 solved, -200 to -299
// infeasible. Anything lower, such as -300, is a failure that proves nothing about the node.
bool isRequest(int r) { return r > 0; }
bool solved(int r) { return r <= 0 && r >= -199; }
bool infeasible(int r) { return r <= -200 && r >= -299; }

// The node log prints every interval-th line; an interval below 1 (possible only when a classic
// caller sets it after the definition) prints every line.
bool onInterval(int count, int interval) { return interval < 1 || count % interval == 0; }

// Sub-context data of a node are released unless the tree lends one shared sub-context to every
// node (warm starts), which is released once, through the root, when the tree goes.
void releaseNodeData(BBrecord *bb, NODErecord *node) {
  if (!MINLPuseWarmStarts(bb->minlp)) NODEfreeVC(node);
}

void debugText(const BBrecord *bb, const char *text) {
  MINLPdebugText(bb->debugOn, bb->debugFile, text);
}

void debugTimers(BBrecord *bb, int second, bool start) {
  MINLPdebugTimers(bb->ctx, bb->debugOn, second, start);
}

// The bound is set before it is passed up, because the ancestors take theirs from the nodes below
// them.
void markInfeasible(NODErecord *node) {
  NODEsetRelaxationBoundImpossible(node);
  NODEpropagateBoundUpTheTree(node);
  NODEsetTreeStatus(NODE_STATUS_INFEASIBLE, node);
}

bool timeLimitReached(VPR_context *ctx) { return MINLPtimeLimitReached(ctx); }

// Starts from zero at each BBsolve call. That loses nothing, because the figures are read in the
// same call in which a sub-solve finishes.
struct SolveOutputs {
  int lpIters = 0;
  double absFeas = 0, relFeas = 0, absOpt = 0, relOpt = 0;
  float evalTime = 0;
};

// Shared by the relaxation and the fixed-integer solve. The counters are updated after each call,
// also when the result is only a request for an evaluation.
int solveNode(BBrecord *bb, double *x, double *lambda, int evalStatus, double *obj, double *c,
              void *userParams, SolveOutputs &out) {
  const int t = NODEsolveRelaxation(bb->node, x, lambda, evalStatus, obj, c, userParams,
                                    &out.lpIters, &out.absFeas, &out.relFeas, &out.absOpt,
                                    &out.relOpt, &out.evalTime);
  MINLPBupdateVorpexInfo(t, bb->minlp, bb->node, out.lpIters, *obj, out.evalTime);
  return t;
}

}  // namespace

// The record owns just the strong-branching and the rounding record. Tree, pseudo costs, cuts and
// the two bound arrays are borrowed and must outlive it. Both owned pointers have to read as null
// until they are set, since a throw hands the half-built record to BBdestruct.
BBrecord *BBconstruct(VPR_context *ctx, int debugOn, FILE *debugFile, MINLPrecord *minlp,
                      TREErecord *tree, PseudoCostsRecord *pseudoCosts, MIPLCrecord *cuts,
                      double *workLoBnds, double *workUpBnds) {
  BBrecord *bb = nullptr;
  vpr_malloc_typed(ctx, &bb, 1);
  try {
    bb->ctx = ctx;
    bb->minlp = minlp;
    bb->debugOn = debugOn;
    bb->debugFile = debugFile;
    bb->tree = tree;
    bb->pseudoCosts = pseudoCosts;
    bb->cuts = cuts;
    bb->workLoBnds = workLoBnds;
    bb->workUpBnds = workUpBnds;
    bb->state = BB_FIRST;
    // -1 means that the fractional variables of the node have not been counted yet.
    bb->nodeIntInfeas = -1;
    // Only branch rules 2 and 3 can lead to strong branching; under the other rules BB_BRANCH
    // finds no record and splits directly.
    if (ctx->opt.mip_branchrule == 2 || ctx->opt.mip_branchrule == 3)
      bb->sb = SBconstruct(ctx, debugOn, debugFile);
    bb->round = ROUNDconstruct(ctx, debugOn, debugFile);
  } catch (...) {
    BBdestruct(bb);  // not handed out: release what was built
    throw;
  }
  return bb;
}

// Accepts null and a partly built record. The node, the tree and the other borrowed parts are left
// alone.
void BBdestruct(BBrecord *bb) {
  if (!bb) return;
  SBdestruct(static_cast<SBrecord *>(bb->sb));
  ROUNDdestruct(static_cast<ROUNDrecord *>(bb->round));
  vpr_free_typed(&bb);
}

// Gives the integer variables a value to branch on when the solve left no usable point: bounds 0
// and 1 give 0.5, bounds 2 and 5 give 3.5. Continuous variables, and integer ones with an infinite
// bound, keep what the failed solve left in x.
void resetVarsAfterFailure(BBrecord *bb, NODErecord *node, double *x) {
  const VPR_context *ctx = bb->ctx;
  const ProblemData &p = ctx->prob;
  const double big = ctx->opt.bndrange;
  for (int i = 0; i < p.n; i++) {
    if (p.xTypes[i] != 1 && p.xTypes[i] != 2) continue;
    const double lo = NODEgetVarLoBnd(node, bb->workLoBnds, i);
    const double up = NODEgetVarUpBnd(node, bb->workUpBnds, i);
    // Half of each bound, so that the sum cannot overflow; no middle without two finite bounds.
    if (lo > -big && up < big) x[i] = 0.5 * lo + 0.5 * up;
  }
}

void printNodeIter(BBrecord *bb, int numIntInfeas, int status, int kind, double f) {
  VPR_context *ctx = bb->ctx;
  MINLPrecord *minlp = bb->minlp;
  const int level = ctx->opt.mip_outlevel;
  if (level == 0) return;
  const int processed = MINLPgetNumberNodesProcessed(minlp);
  // Between the intervals a line is still printed for an integral point or for kind 3. With an
  // interval of 10, node 25 with three fractional variables is skipped and node 30 is shown.
  if (!onInterval(processed, ctx->opt.mip_outinterval) && numIntInfeas != 0 && kind != 3) return;
  NodeLogColumns cols;
  MINLPnodeLogColumns(ctx, minlp, bb->tree, level, cols);
  const char *pair = cols.pair, *bound = cols.bound, *timeText = cols.timeText;
  const char *kindMark = kind == 0 || kind == 3 ? "  " : kind == 1 ? "pr" : kind == 2 ? " f" : "??";
  const char mark = numIntInfeas == 0 ? '*' : ' ';
  // A normal line is for status 0 and for -100 to -199; other codes get the failure line, which
  // shows the status in place of an objective.
  if (!(status == 0 || (status >= -199 && status <= -100))) {
    MINLPprintNodeFailure(ctx, minlp, cols, status, kindMark);
    return;
  }
  char line[400];
  // A negative count means not counted, so its column stays blank. Level 1 prints more digits of
  // the objective, higher levels add the time.
  if (numIntInfeas < 0) {
    if (level == 1)
      snprintf(line, sizeof line, "%c %s          %14.6e %s  %s\n", mark, pair, f, kindMark, bound);
    else
      snprintf(line, sizeof line, "%c %s          %10.2e %s  %s %s\n", mark, pair, f, kindMark,
               bound, timeText);
  } else if (level == 1) {
    snprintf(line, sizeof line, "%c %s  %6d  %14.6e %s  %s\n", mark, pair, numIntInfeas, f,
             kindMark, bound);
  } else {
    snprintf(line, sizeof line, "%c %s  %6d  %10.2e %s  %s %s\n", mark, pair, numIntInfeas, f,
             kindMark, bound, timeText);
  }
  MINLPprintNodeLine(ctx, minlp, line);
}

// Runs one state per pass until some state returns. A positive result asks the caller for an
// evaluation and a new call with the same record; zero or a negative result ends the search. The
// gap and time tests come before the state in each pass, so they can also end a node whose solve
// is waiting for an evaluation.
int BBsolve(BBrecord *bb, double *x, double *lambda, int evalStatus, double *obj, double *c,
            double *objGrad, double *jac, double *hess, double *hessVector, void *userParams) {
  VPR_context *ctx = bb->ctx;
  MINLPrecord *minlp = bb->minlp;
  const OptionValues &o = ctx->opt;
  // Need not survive a return: the integrality step is reached only from BB_SOLVE, within the same
  // call.
  int status = 0;  // the last sub-solve's code, for the node line of the integrality step
  SolveOutputs out;
  for (;;) {
    if (MINLPBhaveIncumbent(minlp)) {
      const double gap = MINLPgetIntegralityGap(minlp);
      const double inc = MINLPBgetIncumbentObj(minlp);
      // The relative gap is scaled by at least 1, so that an incumbent near zero does not blow it
      // up: a gap of 0.5 is 0.0025 relative to an incumbent of 200, but stays 0.5 for one of 0.1.
      if (gap <= o.mip_integral_gap_abs ||
          gap / std::max(1.0, std::fabs(inc)) <= o.mip_integral_gap_rel) {
        MINLPupdateSolutionInfo(minlp, bb->node);
        releaseNodeData(bb, bb->node);
        debugText(bb, "Stopping because integrality gap is small enough.\n");
        // Kind 3 forces out the line of the last node when the interval would have hidden it. It
        // has to come before the incumbent is fetched, which overwrites the node's objective in
        // *obj.
        if (o.mip_outlevel != 0 &&
            !onInterval(MINLPgetNumberNodesProcessed(minlp), o.mip_outinterval))
          printNodeIter(bb, bb->nodeIntInfeas, 0, 3, *obj);
        MINLPBgetIncumbent(minlp, obj, x, lambda, c);
        bb->state = BB_ENDED;
        return 0;
      }
    }
    if (timeLimitReached(ctx)) {
      releaseNodeData(bb, bb->node);
      bb->state = BB_ENDED;
      return MINLPBhaveIncumbent(minlp) ? VPR_RC_TIME_LIMIT_FEASIBLE : VPR_RC_TIME_LIMIT_INFEASIBLE;
    }
    // Taken anew in each pass. BB_FIRST and BB_NEXT_NODE change bb->node, and the states after
    // them see the new node through this line.
    NODErecord *node = bb->node;
    switch (bb->state) {
      case BB_FIRST:
        // The first node goes straight to branching without a load or a solve, so x must already
        // hold its relaxation point when BBsolve is first called.
        bb->node = TREEselectNode(nullptr, bb->tree, MINLPBgetIncumbentObj(minlp));
        bb->roundingStarted = 0;
        bb->strongStarted = 0;
        bb->state = bb->node ? BB_BRANCH : BB_NEXT_NODE;
        break;

      case BB_NEXT_NODE: {
        // The finished node is recorded before its data are released, and released before bb->node
        // moves on; afterwards nothing here would lead back to it.
        const int rc = MINLPupdateSolutionInfo(minlp, node);
        releaseNodeData(bb, node);
        int end = 0;
        if (!MINLPstepToNextNode(minlp, bb->tree, node, rc, o.mip_maxnodes,
                                 bb->debugOn == 1 ? bb->debugFile : nullptr, "BB", &bb->node,
                                 &end, obj, x, lambda, c)) {
          bb->state = BB_ENDED;
          return end;
        }
        bb->state = BB_LOAD;
        break;
      }

      case BB_LOAD: {
        const int r = MINLPBcheckBeforeNewVorpex(minlp, "BB MINLP-R");
        if (r != 0) {
          bb->state = BB_ENDED;
          return r;
        }
        const TREErecord *tree = bb->tree;
        // The shared sub-context and its arrays must be lent to the node before
        // NODEinitAppRelaxation sets up the subproblem in them.
        if (MINLPuseWarmStarts(minlp))
          NODEinitForWarmStart(TREEgetNodeVC(tree), TREEgetNodeEW(tree), TREEgetNodeX(tree),
                               TREEgetNodeY(tree), TREEgetNodeC(tree), TREEgetNodeG(tree),
                               TREEgetNodeJ(tree), TREEgetNodeH(tree), TREEgetNodeHV(tree),
                               TREEgetNodeAppClbkX(tree), TREEgetNodeAppClbkY(tree), node);
        const int t = NODEinitAppRelaxation(ctx, bb->cuts, bb->workLoBnds, bb->workUpBnds, node);
        bb->nodeIntInfeas = -1;
        // Contradictory bounds are a normal outcome of branching: the node is closed without a
        // solve, and the objective is printed as 0 because there is none. Any other negative code
        // ends the whole search.
        if (t == VPR_RC_CONSTRAINT_BOUNDS_INFEASIBLE || t == VPR_RC_VARIABLE_BOUNDS_INFEASIBLE) {
          markInfeasible(node);
          printNodeIter(bb, -1, t, 1, 0.0);
          bb->state = BB_NEXT_NODE;
          break;
        }
        if (t < 0) {
          debugText(bb, "ERROR: NODEinitAppRelaxation failed.\n");
          bb->state = BB_ENDED;
          return t;
        }
        debugTimers(bb, kSlotRelaxed, true);
        // Moving on before the solve starts lets a resumed call continue in BB_SOLVE without
        // building the subproblem again.
        bb->state = BB_SOLVE;
        break;
      }

      case BB_SOLVE: {
        const int t = solveNode(bb, x, lambda, evalStatus, obj, c, userParams, out);
        // The timer runs on across requests and stops only when the solve has a final result.
        if (t <= 0) debugTimers(bb, kSlotRelaxed, false);
        status = t;
        if (isRequest(t)) return t;
        if (infeasible(t)) {
          if (out.absFeas < 1e-4) {
            // An infeasibility verdict at a point that is nearly feasible is not trusted: the
            // node is branched from the middle of its integer bounds.
            printNodeIter(bb, -1, t, 0, *obj);
            resetVarsAfterFailure(bb, node, x);
            bb->state = BB_BRANCH;
          } else {
            markInfeasible(node);
            printNodeIter(bb, -1, t, 1, *obj);
            bb->state = BB_NEXT_NODE;
          }
        } else if (solved(t)) {
          // The bound is stored before it is passed up the tree and before the pseudo costs are
          // updated from the node. Approximate results, down to -199, are treated like exact ones.
          NODEsetRelaxationSol(x, node, *obj);
          NODEsetRelaxationBound(node, *obj);
          NODEpropagateBoundUpTheTree(node);
          if (bb->pseudoCosts && (o.mip_branchrule == 2 || o.mip_branchrule == 3))
            PseudoCostsUpdate(ctx, node, bb->pseudoCosts);
          // A relaxation no better than the incumbent cannot lead to a better point below it, so
          // the node is closed without children.
          if (MINLPBisBetterThanIncumbent(minlp, *obj)) {
            bb->state = BB_INTEGRALITY;
          } else {
            NODEsetTreeStatus(NODE_STATUS_BOUND_NOT_GOOD_ENOUGH, node);
            printNodeIter(bb, -1, t, 1, *obj);
            bb->state = BB_NEXT_NODE;
          }
        } else if (t == VPR_RC_MEMORY_EXHAUSTED || t == VPR_RC_USER_STOP) {
          releaseNodeData(bb, node);
          bb->state = BB_ENDED;
          return t;
        } else {
          // A failed solve says nothing about the subtree, so the node is split and not dropped;
          // dropping it could lose the best solution.
          printNodeIter(bb, -1, t, 0, *obj);
          resetVarsAfterFailure(bb, node, x);
          bb->state = BB_BRANCH;
        }
        break;
      }

      case BB_INTEGRALITY: {
        const int b = MINLPBcountIntInfeasVars(ctx, x);
        bb->nodeIntInfeas = b;
        if (b > 0) {
          printNodeIter(bb, b, status, 0, *obj);
          bb->state = BB_ROUNDING;
          break;
        }
        // All integer variables passed the integrality test. They are now fixed at the values
        // taken from x and the node is solved once more, so that an incumbent comes from a solve
        // with fixed integers and not from a nearly integral point.
        std::vector<double> values((size_t)std::max(ctx->prob.n, 0));
        MINLPBgetIntegerValues(ctx, x, values.data());
        const int r = MINLPBcheckBeforeNewVorpex(minlp, "BB MINLP(y_k)");
        if (r != 0) {
          bb->state = BB_ENDED;
          return r;
        }
        const int t = NODEinitAppFixedInt(ctx, bb->cuts, bb->workLoBnds, bb->workUpBnds,
                                          values.data(), node);
        if (t < 0) {
          releaseNodeData(bb, node);
          NODEsetTreeStatus(NODE_STATUS_ERROR, node);
          debugText(bb, "ERROR: NODEinitAppFixedInt failed.\n");
          bb->state = BB_ENDED;
          return t;
        }
        debugTimers(bb, kSlotFixedInt, true);
        bb->state = BB_FIXED_INT;
        break;
      }

      case BB_FIXED_INT: {
        const int t = solveNode(bb, x, lambda, evalStatus, obj, c, userParams, out);
        if (t <= 0) debugTimers(bb, kSlotFixedInt, false);
        if (isRequest(t)) return t;
        // Only this one integer assignment is ruled out. Other assignments within the node's
        // bounds may still be feasible, so the node is branched and not closed.
        if (infeasible(t)) {
          printNodeIter(bb, -1, t, 0, *obj);
          bb->state = BB_BRANCH;
        } else if (solved(t)) {
          // The node ends as a leaf, so the objective of the fixed solve replaces its relaxation
          // bound. The incumbent is updated before the line is printed and before the tests at the
          // top of the loop run again.
          NODEsetRelaxationSol(x, node, *obj);
          NODEsetRelaxationBound(node, *obj);
          NODEpropagateBoundUpTheTree(node);
          MINLPBupdateIncumbentAndTree(minlp, x, lambda, c, *obj, out.absFeas, out.relFeas,
                                       out.absOpt, out.relOpt);
          printNodeIter(bb, bb->nodeIntInfeas, t, 2, *obj);
          // When the root itself yields the integer point the search ends with 0, and no further
          // node is selected.
          if (NODEisRoot(node)) {
            MINLPupdateSolutionInfo(minlp, node);
            releaseNodeData(bb, node);
            bb->state = BB_ENDED;
            return 0;
          }
          NODEsetTreeStatus(NODE_STATUS_INTEGER_FEASIBLE, node);
          // x, lambda and *obj already hold the point just solved, so the incumbent need not be
          // fetched.
          if (o.mip_terminate == 1) {
            MINLPupdateSolutionInfo(minlp, node);
            releaseNodeData(bb, node);
            bb->state = BB_ENDED;
            return VPR_RC_MIP_FIRST_INTEGER_POINT;
          }
          bb->state = BB_BRANCHED;
        } else if (t == VPR_RC_MEMORY_EXHAUSTED || t == VPR_RC_USER_STOP) {
          releaseNodeData(bb, node);
          bb->state = BB_ENDED;
          return t;
        } else {
          printNodeIter(bb, bb->nodeIntInfeas, t, 0, *obj);
          bb->state = BB_BRANCH;
        }
        break;
      }

      case BB_ROUNDING: {
        if (o.mip_rounding == 1) {
          bb->state = BB_BRANCH;
          break;
        }
        auto *round = static_cast<ROUNDrecord *>(bb->round);
        // Guards against a second start: after a request this state is entered again, and
        // ROUNDstart would save the trial point now in x in place of the relaxation point.
        if (!bb->roundingStarted) {
          startTimer(ctx->timers, kSlotRounding);
          ROUNDstart(x, round);
          bb->roundingStarted = 1;
        }
        const int t = ROUNDnext(round, minlp, node, bb->cuts, x, lambda, evalStatus, obj, c,
                                objGrad, jac, hess, hessVector, userParams, &out.absFeas,
                                &out.relFeas, &out.absOpt, &out.relOpt);
        // These codes are requests and go to the caller with roundingStarted still set. Of the
        // rest, 0 means that a point was found; any other code ends rounding without one.
        if ((t >= 1 && t <= 3) || (t >= 7 && t <= 9)) return t;
        bb->roundingStarted = 0;
        if (t == 0) {
          // The comparison must precede the update below; afterwards the point would be measured
          // against itself and its line would not appear.
          if (MINLPBisBetterThanIncumbent(minlp, *obj) && o.mip_outlevel != 0) {
            const int processed = MINLPgetNumberNodesProcessed(minlp);
            const int active = TREEgetNumberActiveNodes(bb->tree);
            if (o.mip_outlevel == 1)
              vpr_printf(ctx, "* %6d  %6d  %6s  %14s  r  %14s  %14.6e\n", processed, active, "",
                         "", "", *obj);
            else
              vpr_printf(ctx, "* %6d  %6d  %6s  %10s  r  %10s  %10.2e  %10.3f\n", processed,
                         active, "", "", "", *obj, (double)getElapsedTime(ctx->timers, TIMER_MIP));
          }
          MINLPBupdateIncumbentAndTree(minlp, x, lambda, c, *obj, out.absFeas, out.relFeas,
                                       out.absOpt, out.relOpt);
          // Leaves before the saved point is restored, so that the caller gets the rounded
          // solution in x.
          if (o.mip_terminate == 1) {
            stopTimer(ctx->timers, kSlotRounding);
            bb->state = BB_ENDED;
            return VPR_RC_MIP_FIRST_INTEGER_POINT;
          }
        }
        // Rounding has overwritten x, while branching needs the fractional values of the
        // relaxation.
        ROUNDrestorePoint(round, x);
        stopTimer(ctx->timers, kSlotRounding);
        bb->state = BB_BRANCH;
        break;
      }

      case BB_BRANCH: {
        // Strong branching runs under rule 3, or under rule 2 when mip_pseudoinit is 2, and only
        // down to level mip_strong_level. Deeper nodes take the direct split below.
        const bool strong = ((o.mip_branchrule == 2 && o.mip_pseudoinit == 2) ||
                             o.mip_branchrule == 3) &&
                            NODEgetTreeLevel(node) <= o.mip_strong_level;
        if (!strong || !bb->sb) {
          NODEsetTreeStatus(NODE_STATUS_BRANCHED, node);
          MINLPBmakeNewBranch(minlp, x, node);
          bb->state = BB_NEXT_NODE;
          break;
        }
        auto *sb = static_cast<SBrecord *>(bb->sb);
        // A node without a relaxation point (its solve failed and x was reset) makes no trials,
        // and x is not replaced by the point strong branching saved at an earlier node.
        bool havePoint = true;
        if (!bb->strongStarted) {
          startTimer(ctx->timers, kSlotStrong);
          // With no point to start from, strongDone skips the trial loop and strongStarted stays
          // 0. As no request can come up on this path, havePoint need not be kept across calls.
          if (SBstart(bb->pseudoCosts, node, sb) == 0) {
            havePoint = false;
            bb->strongDone = 1;
          } else {
            bb->strongStarted = 1;
            bb->strongDone = 0;
          }
        }
        // Each call of SBnext carries the trials one step further. A request leaves with
        // strongStarted set, so the next call skips the start and comes back to this loop. Zero
        // goes round again; a negative code ends the trials.
        while (!bb->strongDone) {
          const int t = SBnext(sb, minlp, bb->pseudoCosts, node, bb->cuts, x, lambda,
                               evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams,
                               &out.absFeas, &out.relFeas, &out.absOpt, &out.relOpt);
          if ((t >= 1 && t <= 3) || (t >= 7 && t <= 9)) return t;
          if (t < 0) {
            bb->strongStarted = 0;
            bb->strongDone = 1;
          }
        }
        if (havePoint) SBrestorePoint(sb, x);
        stopTimer(ctx->timers, kSlotStrong);
        // The trials can settle the node by themselves. The fixed code -200 makes printNodeIter
        // write an infeasible node's line although no solve of this node returned it.
        if (SBnodeInfeasible(sb)) {
          markInfeasible(node);
          printNodeIter(bb, -1, -200, 1, *obj);
          bb->state = BB_NEXT_NODE;
        } else if (SBbranchInfeasible(sb)) {
          // With one of the branches ruled out the node is not split: it goes back to the active
          // list without children and can be selected again.
          TREEaddToActiveList(node, bb->tree);
          bb->state = BB_NEXT_NODE;
        } else {
          NODEsetTreeStatus(NODE_STATUS_BRANCHED, node);
          MINLPBmakeNewBranch(minlp, x, node);
          bb->state = BB_BRANCHED;
        }
        break;
      }

      // A mere pass-through, entered after an accepted integer point or a split made by strong
      // branching; BB_NEXT_NODE then records and releases the node.
      case BB_BRANCHED:
        bb->state = BB_NEXT_NODE;
        break;

      // Also reached when BBsolve is called again after it has ended, unless the gap or the time
      // test returns first. A record serves one search.
      default:
        vpr_printf(ctx, "*** Reached unknown state %d  <BBsolve>.\n", bb->state);
        bb->state = BB_ENDED;
        return VPR_RC_INTERNAL_FAILURE;
    }
  }
}
