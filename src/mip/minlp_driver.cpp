// The mixed-integer driver record: construction and publication of the results, the incumbent
// and its improvement test, the sub-problem solve counter, integer values, the node log, and
// the state machine MINLPrun: start-point evaluation, root preparation (constant terms of the
// linear rows, GUB detection, the cut store), the tree and the root relaxation, and the method.
// Branch and bound, the hybrid method and mixed-integer SQP are the methods of this build.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <vector>

#include "mip/bb.h"
#include "mip/branch.h"
#include "mip/cuts.h"
#include "mip/gub.h"
#include "mip/heur.h"
#include "mip/hqg.h"
#include "mip/lcstore.h"
#include "mip/minlp.h"
#include "mip/misqp.h"
#include "mip/node.h"
#include "mip/node_builders.h"
#include "mip/tree.h"
#include "transform/error_measures.h"

namespace {

// Types 1 and 2 are the general integers and the binaries, as the counters in MINLPconstruct split
// them; every other code is treated here as continuous.
bool isIntegerType(int t) { return t == 1 || t == 2; }

}  // namespace

// Allocates the record and fills it from the problem and the options; no tree, root or method
// record exists until MINLPrun reaches the state that builds it. The variable counters are raised
// below without being set first, so the code relies on vpr_malloc_typed returning zeroed memory.
MINLPrecord *MINLPconstruct(VPR_context *ctx, int isMILP, int isConvex) {
  const ProblemData &p = ctx->prob;
  MINLPrecord *minlp = nullptr;
  vpr_malloc_typed(ctx, &minlp, 1);
  // Hung in the context at once, so that an error exit further down still frees it.
  ctx->mip.minlpRecord = minlp;
  minlp->ctx = ctx;
  // State 1 of MINLPrun ends the solve when this flag is 0, so it is raised before the first
  // evaluation is requested.
  ctx->ps.evalOk = 1;
  minlp->isMILP = isMILP;
  minlp->isConvex = isConvex;
  // Only an MILP solved by branch and bound with LP algorithm 3 keeps node data between solves.
  // The flag is handed to the tree and the heuristic, and it also decides whether the root's data
  // are released after its solve.
  minlp->useWarmStarts =
      isMILP == 1 && ctx->opt.mip_lpalg == 3 && ctx->opt.mip_method == 1 ? 1 : 0;
  // The worst value for the objective goal. MINLPBisBetterThanIncumbent never compares against it,
  // because haveIncumbent is tested first, but node selection is given it as long as there is no
  // incumbent.
  minlp->incumbentObj = p.objGoal == VPR_OBJGOAL_MAXIMIZE ? -DBL_MAX : DBL_MAX;
  minlp->haveIncumbent = 0;
  // Negative sizes count as zero before the conversion to unsigned; otherwise they would turn into
  // huge allocations. The multiplier vector has n + m entries, covering the variables as well as
  // the constraints.
  const uint64_t n = p.n > 0 ? (uint64_t)p.n : 0, m = p.m > 0 ? (uint64_t)p.m : 0;
  vpr_malloc_double(ctx, &minlp->incumbentX, n);
  vpr_malloc_double(ctx, &minlp->incumbentLambda, n + m);
  vpr_malloc_double(ctx, &minlp->incumbentC, m);
  vpr_malloc_double(ctx, &minlp->workLoBnds, n);
  vpr_malloc_double(ctx, &minlp->workUpBnds, n);
  if (n > 0) {
    // Node builders and methods are handed these working copies, not the problem's own bound
    // arrays.
    memcpy(minlp->workLoBnds, p.xLoBnds, n * sizeof(double));
    memcpy(minlp->workUpBnds, p.xUpBnds, n * sizeof(double));
  }
  for (int i = 0; i < p.n; i++) {
    if (p.xTypes[i] == 1) minlp->numIntVars++;
    if (p.xTypes[i] == 2) minlp->numBinVars++;
  }
  minlp->debugOn = ctx->opt.mip_debug;
  if (minlp->debugOn > 0) {
    // A debug file that cannot be opened does not stop the solve: debugOn falls back to 0, so the
    // later debug output and the final fclose are skipped.
    minlp->debugFile = openOutputFile(ctx, "vdbg_mip.log", 1, -1);
    if (!minlp->debugFile) {
      vpr_printf(ctx, "*** Could not open 'vdbg_mip.log' for output.\n");
      minlp->debugOn = 0;
    }
  }
  minlp->state = 0;
  return minlp;
}

// Copies the driver's counters, gap, incumbent and root bound into the context, where the caller's
// results are read. With a node it then runs the node callback, and its return value is what the
// tree searches pass on to MINLPstepToNextNode; with a null node it only publishes.
int MINLPupdateSolutionInfo(MINLPrecord *minlp, NODErecord *node) {
  if (!minlp) return 0;
  VPR_context *ctx = minlp->ctx;
  ProblemData &p = ctx->prob;
  ctx->counters[SC_mipNodeCount] = minlp->numNodesProcessed;
  ctx->counters[SC_mipSubsolveCount] = minlp->numSubsolves;
  const double gap = MINLPgetIntegralityGap(minlp);
  p.mipAbsGap = gap;
  if (minlp->haveIncumbent) {
    p.mipHasIncumbent = 1;
    // The divisor is at least 1, so an incumbent near zero neither inflates the ratio nor divides
    // by zero. A gap of 0.5 gives 0.025 with an incumbent of 20, and 0.5 with an incumbent of 0.1.
    p.mipRelGap = gap / std::max(1.0, std::fabs(minlp->incumbentObj));
    if (p.mipIncumbentX && p.n > 0)
      memcpy(p.mipIncumbentX, minlp->incumbentX, (size_t)p.n * sizeof(double));
  } else {
    p.mipHasIncumbent = 0;
    p.mipRelGap = DBL_MAX;
  }
  ctx->mip.incumbentObj = minlp->incumbentObj;
  // Mixed-integer SQP skips the state that builds the tree, so it has no root; the bound published
  // then is the loosest one for the goal.
  if (minlp->root)
    ctx->mip.relaxationBnd = NODEgetRelaxationBound(minlp->root);
  else
    ctx->mip.relaxationBnd = p.objGoal == VPR_OBJGOAL_MAXIMIZE ? DBL_MAX : -DBL_MAX;
  if (!node) return 0;
  // Only a negative callback result is passed on, as a stop code; zero and positive results both
  // mean continue.
  const int rc = NODEcallback(ctx, node, ctx->userParams);
  return rc < 0 ? rc : 0;
}

// Frees whatever the run had built, at whichever state it stopped, and accepts a null record. The
// method and heuristic records go before the tree, the GUB rows and the cut store they were
// working with.
void MINLPdestruct(MINLPrecord *minlp) {
  if (!minlp) return;
  VPR_context *ctx = minlp->ctx;
  // Publishing comes first because it reads the incumbent arrays and the root, which are released
  // below.
  MINLPupdateSolutionInfo(minlp, nullptr);
  MISQPdestruct(minlp->misqp);
  minlp->misqp = nullptr;
  BBdestruct(minlp->bb);
  minlp->bb = nullptr;
  HQGdestruct(minlp->hqg);
  minlp->hqg = nullptr;
  HEURdestruct(minlp->heur);
  minlp->heur = nullptr;
  PseudoCostsDestruct(minlp->pseudoCosts);
  minlp->pseudoCosts = nullptr;
  TREEdestruct(minlp->tree);
  minlp->tree = nullptr;
  // The root belongs to the tree destroyed just above, so the pointer is only cleared; freeing it
  // here would be a second release.
  minlp->root = nullptr;
  vpr_free_double(&minlp->incumbentX);
  vpr_free_double(&minlp->incumbentLambda);
  vpr_free_double(&minlp->incumbentC);
  vpr_free_double(&minlp->workLoBnds);
  vpr_free_double(&minlp->workUpBnds);
  GUBdestruct(minlp->gubs);
  minlp->gubs = nullptr;
  MIPLCdestruct(minlp->cuts);
  minlp->cuts = nullptr;
  // The method records, the heuristic and the tree were all given this file pointer, so it is
  // closed after they are gone.
  if (minlp->debugOn > 0 && minlp->debugFile) fclose(minlp->debugFile);
  // The context may by now point to another record, which must stay registered; only a pointer to
  // this one is cleared.
  if (ctx->mip.minlpRecord == minlp) ctx->mip.minlpRecord = nullptr;
  vpr_free_typed(&minlp);
}

// The improvement tolerance comes from the continuous optimality tolerances, but it decides which
// node bounds are pruned against the incumbent: a tolerance wider than the integrality gap that
// ends the search would prune a subtree whose optimum beats the incumbent by more than that gap
// (opttol_abs is 1e-3 by default), and the search would end with the gap open at a point that is
// not optimal. So the tolerance never exceeds the gap the search stops at,
// max(mip_integral_gap_abs, mip_integral_gap_rel max(1, |incumbent|)), and a point must improve
// strictly when that gap is 0.
int MINLPBisBetterThanIncumbent(const MINLPrecord *minlp, double f) {
  // Without an incumbent any objective value is accepted, whatever the tolerances.
  if (!minlp->haveIncumbent) return 1;
  const VPR_context *ctx = minlp->ctx;
  const double inc = minlp->incumbentObj;
  const double optTol = std::max(ctx->mip.improveTolAbs,
                                 ctx->mip.improveTolRel *
                                     std::max({1.0, std::fabs(f), std::fabs(inc)}));
  const double gapTol = std::max(ctx->opt.mip_integral_gap_abs,
                                 ctx->opt.mip_integral_gap_rel * std::max(1.0, std::fabs(inc)));
  // Minimizing with an incumbent of 10, an improvement tolerance of 1e-3 and an absolute gap of
  // 1e-6 (both relative ones 0), tol becomes 1e-6. A point at 9.9995 is then accepted, although
  // the 1e-3 tolerance alone would have asked for 9.999 or less.
  const double tol = std::min(optTol, gapTol);
  // The second comparison matters when tol is 0 or is lost in rounding, as in 1e17 - 1e-3: inc -
  // tol then equals inc, and a point that merely ties would pass the first test.
  if (ctx->prob.objGoal == VPR_OBJGOAL_MINIMIZE) return f <= inc - tol && f < inc ? 1 : 0;
  if (ctx->prob.objGoal == VPR_OBJGOAL_MAXIMIZE) return f >= inc + tol && f > inc ? 1 : 0;
  // With any other objective goal no later point replaces the first incumbent.
  return 0;
}

// Takes over a point only when it passes the improvement test, so callers may offer every
// integer-feasible point they find. x, lambda and c must hold n, n + m and m values and are
// copied. No node is touched here: the new value takes effect when MINLPstepToNextNode passes it
// to the node selection, and it reaches the caller's results through MINLPupdateSolutionInfo.
void MINLPBupdateIncumbentAndTree(MINLPrecord *minlp, const double *x, const double *lambda,
                                  const double *c, double f, double absFeas, double relFeas,
                                  double absOpt, double relOpt) {
  (void)relFeas, (void)relOpt;
  if (!MINLPBisBetterThanIncumbent(minlp, f)) return;
  VPR_context *ctx = minlp->ctx;
  const ProblemData &p = ctx->prob;
  const size_t n = p.n > 0 ? (size_t)p.n : 0, m = p.m > 0 ? (size_t)p.m : 0;
  minlp->haveIncumbent = 1;
  minlp->incumbentObj = f;
  if (n) memcpy(minlp->incumbentX, x, n * sizeof(double));
  if (n + m) memcpy(minlp->incumbentLambda, lambda, (n + m) * sizeof(double));
  if (m) memcpy(minlp->incumbentC, c, m * sizeof(double));
  ctx->ps.absFeasError = absFeas;
  ctx->ps.absOptError = absOpt;
  if (minlp->debugOn == 1 && minlp->debugFile)
    fprintf(minlp->debugFile, "Making this integer feasible point the new incumbent.\n");
}

// Must be called before each sub-problem solve, since it both tests mip_maxsolves and counts the
// solve. With a limit of 5, five calls return 0 and raise the counter to 5; the sixth returns a
// limit code and leaves the counter alone, and the caller must then not start the solve. A limit
// of 0 or less means no limit.
int MINLPBcheckBeforeNewVorpex(MINLPrecord *minlp, const char *label) {
  const int limit = minlp->ctx->opt.mip_maxsolves;
  if (limit <= 0 || minlp->numSubsolves < limit) {
    minlp->numSubsolves++;
    if (minlp->debugOn == 1 && minlp->debugFile) {
      fprintf(minlp->debugFile, "\n[%5d] Initializing new Vorpex to solve %s\n",
              minlp->numSubsolves, label);
      fflush(minlp->debugFile);
    }
    return 0;
  }
  if (minlp->debugOn == 1 && minlp->debugFile)
    fprintf(minlp->debugFile, "Maximum number of NLP solves reached.\n");
  return minlp->haveIncumbent ? VPR_RC_MIP_SUBSOLVE_LIMIT_FEASIBLE
                              : VPR_RC_MIP_SUBSOLVE_LIMIT_INFEASIBLE;
}

void MINLPBupdateVorpexInfo(int status, MINLPrecord *minlp, NODErecord *node, int iterations,
                            double f, float time) {
  switch (status) {
    // A request interrupts a solve that will be resumed later. Booking it here would add time and
    // iterations for a solve that has not ended and record an objective that is not final.
    case 1: case 2: case 3: case 6: case 7: case 8: case 9: return;  // a request, not an end
    default: break;
  }
  VPR_context *ctx = minlp->ctx;
  ctx->timers->wallTotal[TIMER_EVAL_ALL] += time;
  minlp->lpIterTotal += iterations;
  ctx->mip.lastNodeObj = f;
  if (minlp->debugOn == 1 && minlp->debugFile) {
    FILE *file = minlp->debugFile;
    fprintf(file, "Vorpex finished with status %d\n", status);
    fprintf(file, "  Final objective = %24.16e\n", f);
    // A node whose sub-problem data were already released has no results to print, hence the test
    // of subContext.
    if (node && node->subContext) NODEprintVorpexResults(node, file);
    fprintf(file, "\n");
    fflush(file);
  }
}

// Produces the array from which NODEinitAppFixedInt fixes the integer variables. With a tolerance
// of 1e-6, an integer variable at 2.9999999 gives 3.0 and one at 2.5 gives NaN, so callers check
// integrality first.
void MINLPBgetIntegerValues(VPR_context *ctx, const double *x, double *values) {
  const ProblemData &p = ctx->prob;
  for (int i = 0; i < p.n; i++) {
    double v = 0.0;
    if (!isIntegerType(p.xTypes[i]))
      values[i] = 0.0;
    else
      values[i] = MINLPintegralValue(ctx->opt.mip_integer_tol, x[i], &v) ? v : NAN;
  }
}

// Applies the same tolerance and test as MINLPBgetIntegerValues, so a count of 0 guarantees that
// the values taken from the same x contain no NaN.
int MINLPBcountIntInfeasVars(VPR_context *ctx, const double *x) {
  const ProblemData &p = ctx->prob;
  int count = 0;
  for (int i = 0; i < p.n; i++) {
    double v = 0.0;
    if (isIntegerType(p.xTypes[i]) && !MINLPintegralValue(ctx->opt.mip_integer_tol, x[i], &v))
      count++;
  }
  return count;
}

// Sends one node-log text to the normal log and, with debugging on, to the debug file. There the
// column heading is repeated around each text, because other debug output lies between the node
// lines.
void MINLPBprintfM(MINLPrecord *minlp, const char *text) {
  vpr_printf(minlp->ctx, "%s", text);
  if (minlp->debugOn > 0 && minlp->debugFile) {
    FILE *f = minlp->debugFile;
    const char *rule = "----------------------------------------------------------------------------\n";
    fprintf(f, "%s", rule);
    fprintf(f, "   Node    Left    Iinf     Objective         Best relaxatn  Best incumbent\n");
    fprintf(f, "  ------  ------  ------  --------------     --------------  --------------\n");
    fprintf(f, "%s", text);
    fprintf(f, "%s", rule);
    fprintf(f, "\n");
    fflush(f);
  }
}

// The column widths must agree with the lines built by printNodeFirstIter and MINLPnodeLogColumns.
// For the tree searches each level other than 0 and 1 uses the layout with the time column; for
// mixed-integer SQP levels 1 and 2 share a layout without time.
void printNodeIterHeading(VPR_context *ctx, int level) {
  if (level == 0) return;
  vpr_printf(ctx, "\n");
  if (ctx->opt.mip_method == 3) {
    if (level == 1 || level == 2) {
      vpr_printf(ctx, "                                              Best\n");
      vpr_printf(ctx, "   Iter    fCount    Objective  FeasError   Incumbent  ||Step||  ||StepI||\n");
      vpr_printf(ctx, "  ------  --------  ----------  ---------  ----------  --------  ---------\n");
    } else {
      vpr_printf(ctx, "                                              Best                          Cumulative\n");
      vpr_printf(ctx, "   Iter    fCount    Objective  FeasError   Incumbent  ||Step||  ||StepI||   Real Time\n");
      vpr_printf(ctx, "  ------  --------  ----------  ---------  ----------  --------  ---------  ----------\n");
    }
  } else if (level == 1) {
    vpr_printf(ctx, "   Node    Left    Iinf     Objective         Best Relaxatn  Best Incumbent\n");
    vpr_printf(ctx, "  ------  ------  ------  --------------     --------------  --------------\n");
  } else {
    vpr_printf(ctx, "                                            Best        Best     Cumulative\n");
    vpr_printf(ctx, "   Node    Left    Iinf    Objective     Relaxation   Incumbent   Real Time\n");
    vpr_printf(ctx, "  ------  ------  ------  ----------     ----------  ----------  ----------\n");
  }
}

// Writes the first node line after the heading, for the root or for a point that ended the solve
// early. The "Left" column is a fixed 0, since the tree is not asked for its active nodes here;
// later lines take their columns from MINLPnodeLogColumns.
void printNodeFirstIter(MINLPrecord *minlp, int level, int numIntInfeas, double f) {
  if (level == 0) return;
  VPR_context *ctx = minlp->ctx;
  char pair[64], bound[96], line[320];
  snprintf(pair, sizeof pair, "%6d  %6d", minlp->numNodesProcessed, 0);
  const double rb = minlp->root ? NODEgetRelaxationBound(minlp->root)
                                : (ctx->prob.objGoal == VPR_OBJGOAL_MAXIMIZE ? DBL_MAX : -DBL_MAX);
  // The asterisk marks a line whose point satisfies all integrality requirements.
  const char mark = numIntInfeas == 0 ? '*' : ' ';
  if (level == 1) {
    // Without an incumbent its column is filled with blanks of the same width, so what follows
    // stays aligned: 16 blanks stand for two separators and a 14-character number.
    if (minlp->haveIncumbent)
      snprintf(bound, sizeof bound, "%14.6e  %14.6e", rb, minlp->incumbentObj);
    else
      snprintf(bound, sizeof bound, "%14.6e                ", rb);
    snprintf(line, sizeof line, "%c %s  %6d  %14.6e %s  %s\n", mark, pair, numIntInfeas, f, "  ",
             bound);
  } else {
    if (minlp->haveIncumbent)
      snprintf(bound, sizeof bound, "%10.2e  %10.2e ", rb, minlp->incumbentObj);
    else
      snprintf(bound, sizeof bound, "%10.2e             ", rb);
    snprintf(line, sizeof line, "%c %s  %6d  %10.2e %s  %s %10.3f\n", mark, pair, numIntInfeas, f,
             "  ", bound, (double)getElapsedTime(ctx->timers, TIMER_MIP));
  }
  MINLPBprintfM(minlp, line);
  // A slightly negative gap is let pass: with mip_integral_gap_abs at 1e-6, a gap of -5e-7 prints
  // nothing and one of -1e-3 prints the warning.
  if (MINLPgetIntegralityGap(minlp) < -ctx->opt.mip_integral_gap_abs)
    MINLPBprintfM(minlp, "  WARNING -- integrality gap is negative\n");
}

// Constant term of each linear row at the start point: c - J x; 0 for the other rows.
static void linearRowConstants(VPR_context *ctx, const double *x, const double *c,
                               const double *jac) {
  ProblemData &p = ctx->prob;
  // The rows are summed into cConstants itself, so that array must exist; without it, without
  // constraints, or for a problem from the model interface, nothing is computed.
  if (ctx->isModelApi || p.m <= 0 || !p.cConstants) return;
  for (int i = 0; i < p.m; i++) p.cConstants[i] = 0.0;
  // First gathers J x per row, then subtracts it from c. For the row 2 x0 + 3 x1 + 5 at x = (1,
  // 2), c is 13 and J x is 8, which leaves 5. This holds only if c and jac were evaluated at the
  // same x, which the request order of states 0 to 2 ensures.
  for (long long k = 0; k < p.nnzJ; k++)
    p.cConstants[p.jacIndexCons[k]] += jac[k] * x[p.jacIndexVars[k]];
  for (int i = 0; i < p.m; i++)
    p.cConstants[i] = p.cTypes[i] == 1 ? c[i] - p.cConstants[i] : 0.0;
}

namespace {

// Codes from 0 down to -199 count as a solve that delivered a usable point. Positive codes are
// requests, and lower ones are told apart in state 4 of MINLPrun.
bool solvedCode(int r) { return r <= 0 && r >= -199; }

void debugLine(const MINLPrecord *minlp, const char *text) {
  if (minlp->debugOn == 1 && minlp->debugFile) fprintf(minlp->debugFile, "%s", text);
}

// Sub-context data of the root are released unless warm starts keep them for every node.
void releaseRootData(MINLPrecord *minlp) {
  if (!minlp->useWarmStarts) NODEfreeVC(minlp->root);
}

// States 4 and 6 create a new one at each entry, so after a resumed solve the figures booked are
// those of the call that ended it.
struct RootSolve {
  int lpIters = 0;
  double absFeas = 0, relFeas = 0, absOpt = 0, relOpt = 0;
  float evalTime = 0;
};

// Solves whatever the last NODEinitApp call loaded into the root, so the same function serves the
// relaxation and the problem with its integers fixed. Each outcome goes through
// MINLPBupdateVorpexInfo, which ignores requests.
int solveRoot(MINLPrecord *minlp, double *x, double *lambda, int evalStatus, double *obj,
              double *c, void *userParams, RootSolve &out) {
  const int t = NODEsolveRelaxation(minlp->root, x, lambda, evalStatus, obj, c, userParams,
                                    &out.lpIters, &out.absFeas, &out.relFeas, &out.absOpt,
                                    &out.relOpt, &out.evalTime);
  MINLPBupdateVorpexInfo(t, minlp, minlp->root, out.lpIters, *obj, out.evalTime);
  return t;
}

// c must hold the constraint values at x. The cheap integrality count comes first, and *feasError
// is written only when it passes, so callers may read it only after a true result or one that
// failed on feasibility.
bool startPointIntegralAndFeasible(VPR_context *ctx, const double *x, const double *c,
                                   double *feasError) {
  ProblemData &p = ctx->prob;
  if (MINLPBcountIntInfeasVars(ctx, x) != 0) return false;
  *feasError = getFeaserr(ctx, p.n, p.m, x, p.xLoBnds, p.xUpBnds, c, p.cLoBnds, p.cUpBnds,
                         nullptr, nullptr);
  return *feasError <= 1e-8;
}

// State 3: the tree, a first incumbent from an integral feasible start point, the root
// relaxation's load. Returns 1 to go on with state 4, else the final code (state set).
int buildTreeAndRoot(MINLPrecord *minlp, double *x, double *lambda, int evalStatus, double *obj,
                     double *c, void *userParams) {
  VPR_context *ctx = minlp->ctx;
  const OptionValues &o = ctx->opt;
  const ProblemData &p = ctx->prob;
  minlp->tree = TREEconstruct(ctx, o.mip_selectrule, minlp->debugOn, minlp->debugFile,
                              p.objGoal, o.mip_outsub, minlp->useWarmStarts, minlp->isMILP);
  minlp->root = TREEgetRootNode(minlp->tree);
  NODErecord *root = minlp->root;
  std::vector<double> values((size_t)std::max(p.n, 0));
  double feasError = 0.0;
  if (startPointIntegralAndFeasible(ctx, x, c, &feasError)) {
    // The start point is known to be feasible but not optimal, so its optimality error is recorded
    // as DBL_MAX. The solve that follows keeps its integer values and looks for better continuous
    // ones.
    MINLPBupdateIncumbentAndTree(minlp, x, lambda, c, *obj, feasError, 0.0, DBL_MAX, DBL_MAX);
    MINLPBgetIntegerValues(ctx, x, values.data());
    // This solve counts against mip_maxsolves. With a limit of 1 it uses up the allowance, and the
    // check before the root relaxation then ends the run with the feasible limit code, since the
    // start point is already the incumbent.
    int r = MINLPBcheckBeforeNewVorpex(minlp, "Initial point MINLP(y_k)");
    if (r != 0) {
      minlp->state = 10;
      return r;
    }
    r = NODEinitAppFixedInt(ctx, minlp->cuts, minlp->workLoBnds, minlp->workUpBnds,
                            values.data(), root);
    if (r < 0) {
      debugLine(minlp, "ERROR: NODEinitAppFixedInt failed at initial point.\n");
      minlp->state = 10;
      return r;
    }
    // Solved into scratch arrays: the context's point stays the start point of the relaxation.
    const size_t n = (size_t)std::max(p.n, 0), m = (size_t)std::max(p.m, 0);
    std::vector<double> sx(n), sl(n + m), sc(m);
    double sobj = 0.0;
    RootSolve out;
    const int t = solveRoot(minlp, sx.data(), sl.data(), evalStatus, &sobj, sc.data(),
                            userParams, out);
    if (solvedCode(t))
      MINLPBupdateIncumbentAndTree(minlp, sx.data(), sl.data(), sc.data(), sobj, out.absFeas,
                                   out.relFeas, out.absOpt, out.relOpt);
    // The same root node is loaded next with the relaxation, so the data of the fixed-integer
    // problem are dropped first.
    NODEfreeVC(root);
  }
  if (o.mip_branchrule == 2 || o.mip_branchrule == 3)
    minlp->pseudoCosts = PseudoCostsConstruct(ctx);
  int r = MINLPBcheckBeforeNewVorpex(minlp, "Root MINLP-R");
  if (r != 0) {
    minlp->state = 10;
    return r;
  }
  r = NODEinitAppRelaxation(ctx, minlp->cuts, minlp->workLoBnds, minlp->workUpBnds, root);
  if (r < 0) {
    debugLine(minlp, "ERROR: NODEinitAppRelaxation failed at root.\n");
    minlp->state = 11;
    return r;
  }
  if (minlp->useWarmStarts) TREEstoreNodeVC(root, minlp->tree);
  // The root is counted when it is loaded, before its solve, so mip_maxnodes includes it.
  minlp->numNodesProcessed++;
  vpr_printf(ctx, "Vorpex solving root node relaxation\n");
  // Set before the solve starts: if the solve returns a request, the next call to MINLPrun
  // re-enters at state 4 and does not build the tree again.
  minlp->state = 4;
  return 1;
}

constexpr int kSlotHeuristic = 30;

// Every way out of runHeuristic after the record exists calls this, except a request, which must
// keep the record and the running timer for the next call.
void endHeuristic(MINLPrecord *minlp) {
  HEURdestruct(minlp->heur);
  minlp->heur = nullptr;
  stopTimer(minlp->ctx->timers, kSlotHeuristic);
}

// State 7: the start heuristic. Returns 1 to go on with the method set-up (state 8), else a
// request or a final code.
int runHeuristic(MINLPrecord *minlp, double *x, double *lambda, int evalStatus, double *obj,
                 double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                 void *userParams) {
  VPR_context *ctx = minlp->ctx;
  const OptionValues &o = ctx->opt;
  // Value 2 runs the heuristic on any problem; value 3 only when all the discrete variables are
  // binary.
  const bool applies = o.mip_heuristic == 2 ||
                       (o.mip_heuristic == 3 && minlp->numIntVars == 0 && minlp->numBinVars > 0);
  if (!applies) {
    minlp->state = 8;
    return 1;
  }
  // The record survives requests, so on re-entry it is found here and neither the construction nor
  // the timer start is repeated.
  if (!minlp->heur) {
    startTimer(ctx->timers, kSlotHeuristic);
    minlp->heur = HEURconstruct(ctx, minlp->debugOn, minlp->debugFile, o.mip_outlevel,
                                ctx->prob.objGoal, o.mip_outsub, minlp->useWarmStarts,
                                minlp->isMILP, minlp->numIntVars, minlp->numBinVars);
    minlp->heurStarted = 1;
  }
  HEURrecord *heur = minlp->heur;
  // Normally one incumbent is enough, so a feasible start point stored in state 3 already keeps
  // the loop from running. With mip_heuristic_terminate 2 the search for better points continues
  // up to the iteration limit.
  while ((!minlp->haveIncumbent || o.mip_heuristic_terminate == 2) &&
         HEURgetIter(heur) <= o.mip_heuristic_maxit) {
    double absFeas = 0, relFeas = 0, absOpt = 0, relOpt = 0;
    const int r = HEURnext(heur, minlp, HEURgetNode(heur), minlp->cuts, x, lambda, evalStatus,
                           obj, c, objGrad, jac, hess, hessVector, userParams, &absFeas,
                           &relFeas, &absOpt, &relOpt);
    // These codes are requests: the state stays 7 and the caller's next call resumes the same
    // heuristic iteration.
    if ((r >= 1 && r <= 3) || (r >= 7 && r <= 9)) return r;
    if (r == VPR_RC_USER_STOP) {
      minlp->state = 10;
      endHeuristic(minlp);
      return r;
    }
    // A failed heuristic does not fail the solve; the loop ends and the method is set up as usual.
    if (r == -2) {
      vpr_printf(ctx, "Vorpex heuristic failed; terminating heuristic.\n");
      break;
    }
    if (r == 0) {
      MINLPBupdateIncumbentAndTree(minlp, x, lambda, c, *obj, absFeas, relFeas, absOpt, relOpt);
      // With mip_terminate 1 the first integer-feasible point ends the whole run, so the heading
      // and one line are printed here; the method set-up that normally prints them is never
      // reached.
      if (o.mip_terminate == 1) {
        printNodeIterHeading(ctx, o.mip_outlevel);
        printNodeFirstIter(minlp, o.mip_outlevel, MINLPBcountIntInfeasVars(ctx, x), *obj);
        minlp->state = 10;
        endHeuristic(minlp);
        return VPR_RC_MIP_FIRST_INTEGER_POINT;
      }
    }
    // Tested after each completed iteration; the code returned tells whether an incumbent exists
    // at that moment.
    if (getElapsedTimeCPU(ctx->timers, CPU_TIMER_MIP) >= o.mip_maxtimecpu ||
        getElapsedTime(ctx->timers, TIMER_MIP) >= o.mip_maxtimereal) {
      minlp->state = 10;
      endHeuristic(minlp);
      return minlp->haveIncumbent ? VPR_RC_TIME_LIMIT_FEASIBLE : VPR_RC_TIME_LIMIT_INFEASIBLE;
    }
  }
  if (HEURgetIter(heur) > o.mip_heuristic_maxit)
    vpr_printf(ctx, "Vorpex heuristic terminating at iteration limit.\n");
  if (o.mip_heuristic_terminate == 2 && minlp->haveIncumbent)
    vpr_printf(ctx, "Vorpex heuristic found an integer feasible point.\n");
  endHeuristic(minlp);
  minlp->state = 8;
  return 1;
}

}  // namespace

// States 8 and 9 of mixed-integer SQP: the method record, the node-log heading and the one
// nested solve; the run then ends with the solve's code.
int MINLPrunMisqp(MINLPrecord *minlp, double *x, double *lambda, int evalStatus, double *obj,
                  double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                  void *userParams) {
  VPR_context *ctx = minlp->ctx;
  vpr_printf(ctx, "Vorpex MIP using mixed-integer SQP (MISQP) method\n");
  minlp->misqp = MISQPconstruct(ctx, minlp->debugOn, minlp->debugFile, minlp, minlp->workLoBnds,
                                minlp->workUpBnds);
  if (ctx->opt.ms_enable == 0) printNodeIterHeading(ctx, ctx->opt.mip_outlevel);
  minlp->state = 9;
  const int r = MISQPsolve(minlp->misqp, x, lambda, evalStatus, obj, c, objGrad, jac, hess,
                           hessVector, userParams);
  // The run's incumbent becomes the driver's, which the results published at the end read.
  const ProblemData &p = ctx->prob;
  // MINLPdestruct publishes through MINLPupdateSolutionInfo, which overwrites the context's
  // incumbent fields from this record. Without this copy it would report that no incumbent exists
  // and erase what the nested solve found.
  minlp->haveIncumbent = p.mipHasIncumbent;
  if (minlp->haveIncumbent) {
    minlp->incumbentObj = ctx->mip.incumbentObj;
    if (p.n > 0 && p.mipIncumbentX)
      memcpy(minlp->incumbentX, p.mipIncumbentX, (size_t)p.n * sizeof(double));
    if (p.m > 0 && ctx->ps.as.misqpBestC)
      memcpy(minlp->incumbentC, ctx->ps.as.misqpBestC, (size_t)p.m * sizeof(double));
  }
  minlp->state = 10;
  return r;
}

// A positive return asks the caller for an evaluation, after which it calls again with evalStatus;
// the stored state picks up the work. Methods 1 and 2 pass through states 0 to 2 for values and
// gradients at the start point, then 3 (tree and root set-up) and 4 (root relaxation). An integral
// root leads to 5 and 6 and ends there; otherwise 7, 8 and 9 run the heuristic, set up the method
// and solve. States 10 and 11 refuse further calls.
int MINLPrun(MINLPrecord *minlp, double *x, double *lambda, int evalStatus, double *obj,
             double *c, double *objGrad, double *jac, double *hess, double *hessVector,
             void *userParams) {
  VPR_context *ctx = minlp->ctx;
  const OptionValues &o = ctx->opt;
  const int method = o.mip_method;
  switch (minlp->state) {
    case 0:
      minlp->state = 1;
      // The tree methods need the start point's values, and later its gradients, for the row
      // constants and the first incumbent. Mixed-integer SQP requests nothing here and falls
      // through to the root preparation in state 1.
      if (method == 1 || method == 2) return VPR_EVALFC;
      break;
    case 1:
      // A failure can arrive either through the status argument or through the flag in the
      // context, so both are checked.
      if (evalStatus != 0 || ctx->ps.evalOk == 0) {
        vpr_printf(ctx, "ERROR: Could not evaluate objective or constraints at the initial point.\n");
        vpr_printf(ctx, "       Please choose an initial point where all functions are defined.\n");
        minlp->state = 11;
        return VPR_RC_EVALUATION_FAILURE;
      }
      minlp->state = 2;
      return VPR_EVALGA;
    case 2:
      if (evalStatus != 0) {
        vpr_printf(ctx, "ERROR: Could not evaluate first derivatives at the initial point.\n");
        vpr_printf(ctx, "       Please choose an initial point where all first derivatives are defined.\n");
        minlp->state = 11;
        return VPR_RC_EVALUATION_FAILURE;
      }
      break;
    case 3: case 4: case 5: case 6: case 7: case 8: case 9:
      break;
    case 10:
    case 11:
      vpr_printf(ctx, "*** ERROR Cannot call MINLPrun when state is %d\n", minlp->state);
      minlp->state = 11;
      return VPR_RC_INTERNAL_FAILURE;
    default:
      vpr_printf(ctx, "*** Reached unknown state %d  <MINLPrun>.\n", minlp->state);
      minlp->state = 11;
      return VPR_RC_INTERNAL_FAILURE;
  }
  // Runs once per solve, in state 2 for the tree methods and in state 1 for mixed-integer SQP. It
  // leaves the state at 3 or 8, so calls resumed after a request skip it.
  if (minlp->state <= 2) {
    // Root preparation.
    if (method != 3) linearRowConstants(ctx, x, c, jac);
    minlp->gubs = GUBconstruct(ctx, jac);
    vpr_printf(ctx, "Vorpex detected %d GUB constraints\n", GUBgetNumberGubs(minlp->gubs));
    if (minlp->debugOn == 1 && minlp->debugFile)
      GUBdump(minlp->debugFile, minlp->gubs, "GUBs in the application");
    // The cut store is created even when knapsack covers are switched off, because the node
    // builders and the methods are always handed it.
    minlp->cuts = MIPLCconstruct(ctx->prob.n, ctx);
    if (o.mip_knapsack != 0) {
      int examined = 0, covers = 0;
      CUTSaddKnapsack(ctx, jac, minlp->debugOn, minlp->debugFile, minlp->cuts, &examined,
                      &covers);
      vpr_printf(ctx, "Vorpex derived %d knapsack covers after examining %d constraints\n",
                 covers, examined);
      if (minlp->debugOn == 1 && minlp->debugFile)
        MIPLCdump(minlp->debugFile, minlp->cuts, "Cuts after knapsack");
    }
    // Mixed-integer SQP goes straight to the method, so its tree, root and heuristic pointers stay
    // null.
    minlp->state = method == 3 ? 8 : 3;
  }
  // Each pass handles one state, which either returns or sets the next state and leaves the
  // switch, so several states can run within one call.
  for (;;) {
    switch (minlp->state) {
      case 3: {
        const int r = buildTreeAndRoot(minlp, x, lambda, evalStatus, obj, c, userParams);
        if (r != 1) return r;
        break;
      }
      case 4: {
        RootSolve out;
        const int r = solveRoot(minlp, x, lambda, evalStatus, obj, c, userParams, out);
        if (r > 0) return r;
        // For these codes the root is still put on the active list and the search goes on, but
        // neither a relaxation point nor a bound is stored for it.
        if (r >= -499 && r <= -400) {
          TREEaddToActiveList(minlp->root, minlp->tree);
          minlp->state = 7;
        } else if (r >= -299 && r <= -200) {
          // The relaxation contains every integer-feasible point, so for a convex problem its
          // infeasibility settles the whole problem. Without convexity a local solve proves
          // nothing, and the root stays active for the search.
          if (minlp->isConvex) {
            releaseRootData(minlp);
            minlp->state = 10;
            return r;
          }
          TREEaddToActiveList(minlp->root, minlp->tree);
          minlp->state = 7;
        } else if (solvedCode(r)) {
          NODEsetRelaxationSol(x, minlp->root, *obj);
          NODEsetRelaxationBound(minlp->root, *obj);
          TREEaddToActiveList(minlp->root, minlp->tree);
          if (minlp->pseudoCosts) PseudoCostsInit(objGrad, minlp->pseudoCosts);
          // Fractional integer variables lead to the heuristic and the search. If there are none,
          // the relaxation point already solves the mixed-integer problem within tolerance, and
          // state 5 only cleans it up.
          minlp->state = MINLPBcountIntInfeasVars(ctx, x) > 0 ? 7 : 5;
        } else {
          releaseRootData(minlp);
          minlp->state = 10;
          return r;
        }
        break;
      }
      case 5: {
        std::vector<double> values((size_t)std::max(ctx->prob.n, 0));
        // State 4 comes here only when no integer variable is violated, so the array has no NaN.
        // Fixing these whole values and solving again removes the small deviations the integer
        // tolerance allowed, such as 2.9999999 in place of 3.
        MINLPBgetIntegerValues(ctx, x, values.data());
        int r = MINLPBcheckBeforeNewVorpex(minlp, "Root MINLP(y_k)");
        if (r != 0) {
          minlp->state = 10;
          return r;
        }
        if (minlp->useWarmStarts) NODEsetWarmStarted(minlp->root, 1);
        r = NODEinitAppFixedInt(ctx, minlp->cuts, minlp->workLoBnds, minlp->workUpBnds,
                                values.data(), minlp->root);
        if (r < 0) {
          debugLine(minlp, "ERROR: NODEinitAppFixedInt failed at root.\n");
          minlp->state = 10;
          return r;
        }
        minlp->state = 6;
        break;
      }
      case 6: {
        RootSolve out;
        const int r = solveRoot(minlp, x, lambda, evalStatus, obj, c, userParams, out);
        if (r > 0) return r;
        releaseRootData(minlp);
        // The run ends here whichever way the solve went; a request has already returned above
        // with the state still 6.
        minlp->state = 10;
        if (!solvedCode(r)) return r;
        MINLPBupdateIncumbentAndTree(minlp, x, lambda, c, *obj, out.absFeas, out.relFeas,
                                     out.absOpt, out.relOpt);
        printNodeIterHeading(ctx, o.mip_outlevel);
        // The objective column shows the root's relaxation bound, while the new incumbent appears
        // in its own column.
        printNodeFirstIter(minlp, o.mip_outlevel, 0, NODEgetRelaxationBound(minlp->root));
        // Each usable outcome is reported as 0, even when the solve itself ended with a code such
        // as -100.
        return 0;
      }
      case 7: {
        const int r = runHeuristic(minlp, x, lambda, evalStatus, obj, c, objGrad, jac, hess,
                                   hessVector, userParams);
        if (r != 1) return r;
        break;
      }
      case 8: {
        if (method == 3)
          return MINLPrunMisqp(minlp, x, lambda, evalStatus, obj, c, objGrad, jac, hess,
                               hessVector, userParams);
        // The method record is built once, in this state; requests made by the search re-enter at
        // state 9 and find it.
        if (method == 1) {
          vpr_printf(ctx, "Vorpex MIP using Branch and Bound method\n");
          minlp->bb = BBconstruct(ctx, minlp->debugOn, minlp->debugFile, minlp, minlp->tree,
                                  minlp->pseudoCosts, minlp->cuts, minlp->workLoBnds,
                                  minlp->workUpBnds);
        } else {
          vpr_printf(ctx, "Vorpex MIP using Hybrid QG method\n");
          minlp->hqg = HQGconstruct(ctx, minlp->debugOn, minlp->debugFile, minlp, minlp->tree,
                                    minlp->pseudoCosts, minlp->cuts, minlp->workLoBnds,
                                    minlp->workUpBnds);
        }
        printNodeIterHeading(ctx, o.mip_outlevel);
        *obj = NODEgetRelaxationBound(minlp->root);
        // The heuristic may have left a point of its own in x, so the root's relaxation point is
        // put back before the first node line is computed from it.
        NODEgetRelaxationSol(minlp->root, x);
        printNodeFirstIter(minlp, o.mip_outlevel, MINLPBcountIntInfeasVars(ctx, x), *obj);
        minlp->state = 9;
        break;
      }
      case 9: {
        const int r = method == 1 ? BBsolve(minlp->bb, x, lambda, evalStatus, obj, c, objGrad,
                                            jac, hess, hessVector, userParams)
                                  : HQGsolve(minlp->hqg, x, lambda, evalStatus, obj, c, objGrad,
                                             jac, hess, hessVector, userParams);
        // A positive code is a request in the middle of the search, so the tree is dumped only
        // when the search has ended.
        if (minlp->debugOn == 1 && minlp->debugFile && r <= 0)
          TREEdump(minlp->debugFile, minlp->tree, "Finished optimizing");
        return r;
      }
      default:
        return VPR_RC_INTERNAL_FAILURE;
    }
  }
}

bool MINLPstepToNextNode(MINLPrecord *minlp, TREErecord *tree, NODErecord *node,
                         int updateStatus, int maxNodes, FILE *debugFile, const char *method, NODErecord **next,
                         int *status, double *f, double *x, double *lambda, double *c) {
  if (updateStatus < 0) {
    *status = updateStatus;
    return false;
  }
  // Tested before a node is selected. With a limit of 3 the root and two further nodes are
  // processed, and the next step stops with the count at 3.
  if (maxNodes > 0 && MINLPgetNumberNodesProcessed(minlp) >= maxNodes) {
    *status = MINLPBhaveIncumbent(minlp) ? VPR_RC_MIP_NODE_LIMIT_FEASIBLE
                                         : VPR_RC_MIP_NODE_LIMIT_INFEASIBLE;
    return false;
  }
  *next = TREEselectNode(node, tree, MINLPBgetIncumbentObj(minlp));
  if (debugFile) {
    fprintf(debugFile, "Selected the next node for MINLP %s to be (%p).\n", method,
            static_cast<void *>(*next));
    if (*next) NODEdump(debugFile, *next, "Next selected node");
  }
  if (!*next) {
    if (debugFile) {
      fprintf(debugFile, "%s", "No more nodes in the tree, all done.\n");
      fflush(debugFile);
    }
    // The caller's arrays may still hold the last node's point, so the incumbent replaces it
    // before the search reports its result.
    const int have = MINLPBgetIncumbent(minlp, f, x, lambda, c);
    *status = have ? VPR_RC_MIP_SEARCH_COMPLETE_FEASIBLE : VPR_RC_MIP_SEARCH_COMPLETE_INFEASIBLE;
    return false;
  }
  // The node is counted when it is chosen, before its sub-problem is solved, so one whose solve
  // fails counts as well.
  MINLPincrementNumberNodesProcessed(minlp);
  return true;
}

// Fills the columns that the node lines share, so that a caller only adds what is specific to its
// sub-solve. Levels other than 1 get the narrower numbers and the elapsed time, matching
// printNodeIterHeading.
void MINLPnodeLogColumns(VPR_context *ctx, MINLPrecord *minlp, TREErecord *tree, int level,
                         NodeLogColumns &cols) {
  snprintf(cols.pair, sizeof cols.pair, "%6d  %6d", MINLPgetNumberNodesProcessed(minlp),
           TREEgetNumberActiveNodes(tree));
  // The filler is four characters shorter outside level 1, the difference between a 14-character
  // and a 10-character objective column.
  cols.filler = level == 1 ? "         " : "     ";
  const double rb = NODEgetRelaxationBound(TREEgetRootNode(tree));
  const bool have = MINLPBhaveIncumbent(minlp) != 0;
  const double inc = MINLPBgetIncumbentObj(minlp);
  if (level == 1) {
    cols.timeText[0] = '\0';
    if (have)
      snprintf(cols.bound, sizeof cols.bound, "%14.6e  %14.6e", rb, inc);
    else
      snprintf(cols.bound, sizeof cols.bound, "%14.6e                ", rb);
  } else {
    snprintf(cols.timeText, sizeof cols.timeText, "%10.3f",
             (double)getElapsedTime(ctx->timers, TIMER_MIP));
    if (have)
      snprintf(cols.bound, sizeof cols.bound, "%10.2e  %10.2e ", rb, inc);
    else
      snprintf(cols.bound, sizeof cols.bound, "%10.2e             ", rb);
  }
}

void MINLPprintNodeLine(VPR_context *ctx, MINLPrecord *minlp, const char *line) {
  MINLPBprintfM(minlp, line);
  if (MINLPgetIntegralityGap(minlp) < -ctx->opt.mip_integral_gap_abs)
    MINLPBprintfM(minlp, "  WARNING -- integrality gap is negative\n");
}

// Codes from -200 to -299 print INFEASIBLE, -300 prints UNBOUNDED, and any other prints FAILED
// with its number, for example "FAILED -410". The padding makes the three forms equally wide for a
// negative three-digit code, which keeps the bound columns aligned.
void MINLPprintNodeFailure(VPR_context *ctx, MINLPrecord *minlp, const NodeLogColumns &cols,
                           int status, const char *kindMark) {
  char line[400];
  if (status <= -200 && status >= -299)
    snprintf(line, sizeof line, "  %s %s   INFEASIBLE  %s  %s %s\n", cols.pair, cols.filler,
             kindMark, cols.bound, cols.timeText);
  else if (status == -300)
    snprintf(line, sizeof line, "  %s %s    UNBOUNDED  %s  %s %s\n", cols.pair, cols.filler,
             kindMark, cols.bound, cols.timeText);
  else
    snprintf(line, sizeof line, "  %s %s   FAILED %3d %s  %s %s\n", cols.pair, cols.filler, status,
             kindMark, cols.bound, cols.timeText);
  MINLPprintNodeLine(ctx, minlp, line);
}

// Either clock is enough to stop the search. The comparison includes equality, so a limit of 0 is
// reached at once.
bool MINLPtimeLimitReached(VPR_context *ctx) {
  return getElapsedTimeCPU(ctx->timers, CPU_TIMER_MIP) >= ctx->opt.mip_maxtimecpu ||
         getElapsedTime(ctx->timers, TIMER_MIP) >= ctx->opt.mip_maxtimereal;
}

// Flushes after every text, so the debug file is up to date even if the process ends abnormally.
void MINLPdebugText(int debugOn, FILE *debugFile, const char *text) {
  if (debugOn == 1 && debugFile) {
    fprintf(debugFile, "%s", text);
    fflush(debugFile);
  }
}

// Start and stop calls must come in pairs with the same second slot. The node slot runs alongside
// whichever sub-solve slot is named, so it gathers the time of all kinds together while each
// second slot keeps its own.
void MINLPdebugTimers(VPR_context *ctx, int debugOn, int second, bool start) {
  if (debugOn != 1) return;
  constexpr int kSlotNodes = 24;
  TimerRecord *t = ctx->timers;
  if (start) {
    startTimer(t, kSlotNodes);
    startTimer(t, second);
  } else {
    stopTimer(t, kSlotNodes);
    stopTimer(t, second);
  }
}
