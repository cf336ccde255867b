/*
 * Looks for an integer-feasible point by alternating rounding with sub-solves, as a state machine
 * whose position is kept in the record between calls. HEURnext rounds xCurrent, evaluates the
 * rounded point and tests its feasibility; if that fails, a sub-problem supplies a new xCurrent
 * for the next round. A point that passes either test goes through a solve with its integers
 * fixed. The array x links the states: each leaves there the point that the next one reads, so the
 * caller has to hand the same x back when it answers a request.
 */
#include "mip/heur.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "eval/evaluation.h"
#include "linalg/sorting.h"
#include "mip/minlp.h"
#include "mip/node.h"
#include "mip/node_builders.h"
#include "transform/error_measures.h"

namespace {

bool isIntegerType(int t) { return t == 1 || t == 2; }
// These codes ask the caller for something and leave the sub-solve open; other codes are treated
// as its result.
bool isRequest(int r) { return (r >= 1 && r <= 3) || (r >= 7 && r <= 9); }

// State 7 is final: the call that gives up returns -2, and later calls return -1 without doing any
// work.
int giveUp(HEURrecord *heur) {
  heur->state = 7;
  return -2;
}

// A failed evaluation or sub-solve ends the heuristic; a user's request to stop ends the solve.
int giveUpOrStop(HEURrecord *heur, int code) {
  if (code != VPR_RC_USER_STOP) return giveUp(heur);
  heur->state = 7;
  return code;
}

struct SolveOutputs {
  int lpIters = 0;
  float evalTime = 0;
};

}  // namespace

// state and iter are not assigned here, so the start at state 0 counts on vpr_malloc_typed
// returning zeroed memory. The record owns its four arrays and the node.
HEURrecord *HEURconstruct(VPR_context *ctx, int debugOn, FILE *debugFile, int outLevel,
                          int objGoal, int nodeOutsub, int useWarmStarts, int isMILP,
                          int numIntVars, int numBinVars) {
  (void)useWarmStarts;  // every sub-problem is built afresh
  HEURrecord *heur = nullptr;
  vpr_malloc_typed(ctx, &heur, 1);
  try {
    heur->ctx = ctx;
    const uint64_t n = ctx->prob.n > 0 ? (uint64_t)ctx->prob.n : 0;
    const uint64_t m = ctx->prob.m > 0 ? (uint64_t)ctx->prob.m : 0;
    vpr_malloc_double(ctx, &heur->xCurrent, n);
    vpr_malloc_double(ctx, &heur->xRounded, n);
    vpr_malloc_double(ctx, &heur->xPrevRounded, n);
    vpr_malloc_double(ctx, &heur->cRounded, m);
    heur->debugOn = debugOn;
    heur->debugFile = debugFile;
    heur->outLevel = outLevel;
    heur->numIntVars = numIntVars;
    heur->numBinVars = numBinVars;
    heur->node = NODEconstruct(ctx, -1, debugOn, debugFile, isMILP);
    NODEallocateForUse(heur->node, nullptr, objGoal, nodeOutsub);
  } catch (...) {
    HEURdestruct(heur);  // not handed out: release what was built
    throw;
  }
  return heur;
}

// Destroys the node too, so a pointer obtained from HEURgetNode must not be used afterwards.
void HEURdestruct(HEURrecord *heur) {
  if (!heur) return;
  NODEdestruct(heur->node, 1);
  vpr_free_double(&heur->xCurrent);
  vpr_free_double(&heur->xRounded);
  vpr_free_double(&heur->xPrevRounded);
  vpr_free_double(&heur->cRounded);
  vpr_free_typed(&heur);
}

NODErecord *HEURgetNode(const HEURrecord *heur) { return heur->node; }
int HEURgetIter(const HEURrecord *heur) { return heur->iter; }

void roundToIntegers(const HEURrecord *heur, double *dst) {
  const VPR_context *ctx = heur->ctx;
  const ProblemData &p = ctx->prob;
  for (int i = 0; i < p.n; i++) {
    const double v = heur->xCurrent[i];
    dst[i] = v;
    if (!isIntegerType(p.xTypes[i])) continue;
    double iv = 0.0;
    double r;
    // A value within the integrality tolerance takes the integer found by MINLPintegralValue; the
    // others compare distances: 2.6 goes to 3, while 2.5 ties and goes to 2.
    if (MINLPintegralValue(ctx->opt.mip_integer_tol, v, &iv)) {
      r = iv;
    } else {
      const double lo = std::floor(v), hi = std::ceil(v);
      r = hi - v < v - lo ? hi : lo;
    }
    // Rounding can leave the bounds: -0.6 with lower bound 0 rounds to -1 and is brought back to
    // 0. Continuous variables skip this step and are copied unchanged.
    dst[i] = std::min(p.xUpBnds[i], std::max(p.xLoBnds[i], r));
  }
}

// Changes xRounded in place. The seed is a local copy of iter, so the caller's counter does not
// move.
void perturbRounded(VPR_context *ctx, int iter, const double *xCurrent, double *xRounded) {
  const ProblemData &p = ctx->prob;
  const int n = p.n;
  if (n <= 0) return;
  std::vector<double> dist((size_t)n);
  std::vector<int> order((size_t)n);
  for (int i = 0; i < n; i++) {
    dist[(size_t)i] = std::fabs(xCurrent[i] - xRounded[i]);
    order[(size_t)i] = i;
  }
  // order is permuted along with dist; the loop below runs from the back to meet the largest
  // distances first.
  quicksort(dist.data(), order.data(), 0, n - 1);
  int32_t seed = iter;
  // For example, a draw of 0.37 gives 7 + 10 = 17 flips at most.
  const int budget = (int)(20.0 * genRanNum(&seed)) + 10;
  int flips = 0;
  for (int k = n - 1; k >= 0 && flips < budget; k--) {
    const int i = order[(size_t)k];
    if (!isIntegerType(p.xTypes[i])) continue;
    const double lo = p.xLoBnds[i], up = p.xUpBnds[i];
    // Upwards is tried first, downwards only at the upper bound, so a binary at 0 becomes 1 and
    // one at 1 becomes 0.
    if (xRounded[i] < up) {
      xRounded[i] += 1.0;
    } else if (xRounded[i] > lo) {
      xRounded[i] -= 1.0;
    } else {
      continue;  // fixed by its bounds: no flip
    }
    // Only variables that moved use up the budget; continuous and fixed ones do not.
    flips++;
    xRounded[i] = std::min(up, std::max(lo, xRounded[i]));
  }
}

// Runs through the states until one of them has something to return. The sub-problems are built in
// the node argument; heur->node is not read here.
int HEURnext(HEURrecord *heur, MINLPrecord *minlp, NODErecord *node, MIPLCrecord *cutStore,
             double *x, double *lambda, int evalStatus, double *obj, double *c, double *objGrad,
             double *jac, double *hess, double *hessVector, void *userParams, double *absFeasErr,
             double *relFeasErr, double *absOptErr, double *relOptErr) {
  (void)objGrad, (void)jac, (void)hess, (void)hessVector;
  VPR_context *ctx = heur->ctx;
  const ProblemData &p = ctx->prob;
  const OptionValues &o = ctx->opt;
  const size_t n = (size_t)std::max(p.n, 0);
  // Solves the node's prepared sub-problem (or resumes it) and books the solve.
  auto solveNode = [&]() {
    SolveOutputs out;
    const int s = NODEsolveRelaxation(node, x, lambda, evalStatus, obj, c, userParams,
                                      &out.lpIters, absFeasErr, relFeasErr, absOptErr, relOptErr,
                                      &out.evalTime);
    // Runs after every call of the solver, including those that end in a request.
    MINLPBupdateVorpexInfo(s, minlp, node, out.lpIters, *obj, out.evalTime);
    return s;
  };
  for (;;) {
    switch (heur->state) {
      case 0:
        if (n) memcpy(heur->xCurrent, x, n * sizeof(double));
        vpr_printf(ctx, "Vorpex searching for integer feasible point using heuristic\n");
        heur->state = 1;
        break;

      case 1: {
        heur->iter++;
        roundToIntegers(heur, heur->xRounded);
        if (heur->iter > 1) {
          bool same = true;
          for (int i = 0; i < p.n && same; i++)
            if (isIntegerType(p.xTypes[i]) &&
                !equalFloats(heur->xRounded[i], heur->xPrevRounded[i], DBL_EPSILON))
              same = false;
          // Without a change the same sub-problem target would come up again and the search could
          // cycle.
          if (same) perturbRounded(ctx, heur->iter, heur->xCurrent, heur->xRounded);
        }
        if (n) {
          // Saved after the perturbation, so the next round compares with the point actually
          // tried. x gets it as well, because state 5 takes the integers from x.
          memcpy(heur->xPrevRounded, heur->xRounded, n * sizeof(double));
          memcpy(x, heur->xRounded, n * sizeof(double));
        }
        // The results go into the record; the caller's obj and c are left alone.
        const int rc = callbackForFC(ctx, VPR_EVALFC, heur->xRounded, nullptr, &heur->fRounded,
                                     heur->cRounded, nullptr, nullptr, nullptr, nullptr,
                                     ctx->userParams);
        if (rc < 0) return giveUpOrStop(heur, rc);
        heur->state = 2;
        break;
      }

      case 2: {
        const double e = getFeaserr(ctx, p.n, p.m, heur->xRounded, p.xLoBnds, p.xUpBnds,
                                    heur->cRounded, p.cLoBnds, p.cUpBnds, nullptr, nullptr);
        if (heur->debugOn == 1 && heur->debugFile)
          fprintf(heur->debugFile,
                  "Rounding heuristic solution computed a point where\n"
                  "  f(x) = %24.16e, |c| = %16.8e\n",
                  heur->fRounded, e);
        // The rounded point is feasible enough to skip the sub-problem. DBL_MAX marks optimality
        // errors that have not been measured.
        if (e <= 1e-4) {
          *absFeasErr = e;
          *relFeasErr = 0.0;
          *absOptErr = *relOptErr = DBL_MAX;
          NODEfreeVC(node);
          heur->state = 5;
        } else {
          heur->state = 3;
        }
        break;
      }

      case 3: {
        if (MINLPBcheckBeforeNewVorpex(minlp, "Heuristic Subproblem") != 0) return giveUp(heur);
        int r;
        // The complementarity form handles binaries only, so one general integer variable is
        // enough to end the heuristic here, as does any other option value.
        if (o.mip_heuristic == 2)
          r = NODEinitFeasPump(ctx, cutStore, minlp->workLoBnds, minlp->workUpBnds,
                               heur->xRounded, node);
        else if (o.mip_heuristic == 3 && heur->numIntVars == 0 && heur->numBinVars >= 1)
          r = NODEinitMPEC(ctx, cutStore, minlp->workLoBnds, minlp->workUpBnds, node);
        else
          return giveUp(heur);
        if (r < 0) return giveUp(heur);
        heur->state = 4;
        break;
      }

      case 4: {
        const int s = solveNode();
        // The state stays at 4, so the next call resumes this solve.
        if (isRequest(s)) return s;
        if (s == VPR_RC_USER_STOP) {
          NODEfreeVC(node);
          return giveUpOrStop(heur, s);
        }
        // Has to precede the rounding below, which reads xCurrent and writes x.
        if (n) memcpy(heur->xCurrent, x, n * sizeof(double));
        heur->numIntInfeas = MINLPBcountIntInfeasVars(ctx, heur->xCurrent);
        double d = 0.0;
        if (o.mip_heuristic == 2) {
          // The pump's objective is the distance to the rounded point, so near zero means the
          // integers were reached.
          d = std::fabs(*obj);
        } else {
          for (int i = 0; i < p.n; i++)
            if (p.xTypes[i] == 2)
              d = std::max(d, std::min(std::fabs(x[i]), std::fabs(1.0 - x[i])));
        }
        const bool feasible = s >= -199 && s <= 0;
        if (feasible && d <= 1e-4) {
          roundToIntegers(heur, x);
          NODEfreeVC(node);
          heur->state = 5;
          break;
        }
        if (heur->outLevel > 0) {
          if (feasible)
            vpr_printf(ctx, "   iter = %6d: Iinf = %6d, FeasError = %11.3e\n", heur->iter,
                       heur->numIntInfeas, std::max(*absFeasErr, d));
          else
            vpr_printf(ctx, "   iter = %6d: Iinf = %6d, Infeasible\n", heur->iter,
                       heur->numIntInfeas);
        }
        NODEfreeVC(node);
        // The next round starts from the xCurrent just stored; returning first lets the caller
        // decide whether to go on.
        heur->state = 1;
        return -1;
      }

      case 5: {
        if (MINLPBcheckBeforeNewVorpex(minlp, "Heuristic Fixed Int") != 0) return giveUp(heur);
        std::vector<double> values(n);
        MINLPBgetIntegerValues(ctx, x, values.data());
        NODEsetWarmStarted(node, 0);
        if (NODEinitAppFixedInt(ctx, cutStore, minlp->workLoBnds, minlp->workUpBnds,
                                values.data(), node) < 0)
          return giveUp(heur);
        heur->state = 6;
        break;
      }

      case 6: {
        const int s = solveNode();
        if (isRequest(s)) return s;
        NODEfreeVC(node);
        if (s <= -500) return giveUpOrStop(heur, s);
        // Codes -400 to -402 also count as success here; other codes between -200 and -499 only
        // end this iteration.
        if (s >= -199 || s == -400 || s == -401 || s == -402) {
          if (heur->outLevel > 0)
            vpr_printf(ctx, "*  iter = %6d: Iinf = %6d, FeasError = %11.3e, Obj = %11.3e\n",
                       heur->iter, heur->numIntInfeas, *absFeasErr, *obj);
          if (o.mip_heuristic_terminate == 1) {
            if (heur->iter == 1)
              vpr_printf(ctx, "Vorpex found integer feasible point in 1 heuristic iteration\n");
            else
              vpr_printf(ctx, "Vorpex found integer feasible point in %d heuristic iterations\n",
                         heur->iter);
            heur->state = 7;
          } else {
            // States 5 and 6 leave xCurrent alone, so a continued search rounds the same
            // continuous point again.
            heur->state = 1;
          }
          return 0;
        }
        heur->state = 1;
        return -1;
      }

      // Reached in state 7, once the heuristic has finished.
      default:
        return -1;
    }
  }
}
