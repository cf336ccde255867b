/*
 * Learns at one node how much the objective changes when a fractional integer variable is branched
 * down or up. SBstart saves the relaxation point and ranks two candidates per variable; SBnext
 * then walks the ranking from its top end as a small state machine, one trial solve at a time. An
 * outcome goes into the pseudo-costs or, for an infeasible branch, into the node's bounds. Until
 * SBstart has saved a point, SBnext only returns -1.
 */
#include "mip/strong.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "linalg/sorting.h"
#include "mip/branch.h"
#include "mip/minlp.h"
#include "mip/node.h"
#include "mip/node_builders.h"

namespace {

constexpr double kIntegralTol = 1e-4;  // fixed: a value this close to an integer is no candidate

bool isRequest(int r) { return (r >= 1 && r <= 3) || (r >= 7 && r <= 9); }

int finish(SBrecord *sb) {
  sb->state = 3;
  return -1;
}


}  // namespace

SBrecord *SBconstruct(VPR_context *ctx, int debugOn, FILE *debugFile) {
  SBrecord *sb = nullptr;
  vpr_malloc_typed(ctx, &sb, 1);
  try {
    sb->ctx = ctx;
    sb->debugOn = debugOn;
    sb->debugFile = debugFile;
    const uint64_t n = ctx->prob.n > 0 ? (uint64_t)ctx->prob.n : 0;
    vpr_malloc_double(ctx, &sb->relaxSol, n);
    vpr_malloc_double(ctx, &sb->candScore, 2 * n);
    vpr_malloc_typed(ctx, &sb->candVar, 2 * n);
    vpr_malloc_typed(ctx, &sb->candDir, 2 * n);
    vpr_malloc_typed(ctx, &sb->candOrder, 2 * n);
    sb->state = 0;
    sb->candPos = -1;
    sb->candLimit = ctx->opt.mip_strong_candlim;
    sb->noImproveLimit = 4;
    sb->bestScore = -1.0;
  } catch (...) {
    SBdestruct(sb);  // not handed out: release what was built
    throw;
  }
  return sb;
}

void SBdestruct(SBrecord *sb) {
  if (!sb) return;
  vpr_free_double(&sb->relaxSol);
  vpr_free_double(&sb->candScore);
  vpr_free_typed(&sb->candVar);
  vpr_free_typed(&sb->candDir);
  vpr_free_typed(&sb->candOrder);
  vpr_free_typed(&sb);
}

int SBstart(PseudoCostsRecord *pseudoCosts, NODErecord *node, SBrecord *sb) {
  VPR_context *ctx = sb->ctx;
  const ProblemData &p = ctx->prob;
  const int n = p.n;
  sb->branchInfeasible = 0;
  sb->nodeInfeasible = 0;
  sb->relaxObj = NODEgetRelaxationObj(node);
  if (!NODEgetRelaxationSol(node, sb->relaxSol)) return 0;
  sb->haveRelaxSol = 1;
  const bool pseudo = ctx->opt.mip_branchrule == 2;
  for (int j = 0; j < n; j++) {
    const double x = sb->relaxSol[j];
    const double up = std::ceil(x) - x, down = x - std::floor(x);
    double iv = 0.0;
    double sDown = -1.0, sUp = -1.0;
    const bool eligible = (p.xTypes[j] == 1 || p.xTypes[j] == 2) &&
                          !NODEisVarFullyBranched(node, j) &&
                          !MINLPintegralValue(kIntegralTol, x, &iv);
    if (eligible) {
      const double score = PseudoCostsGetScore(pseudoCosts, j, up, down);
      // Under rule 2 a direction that already has an observation is left out: with a down count of
      // 3 and an up count of 0, only the up candidate enters. Otherwise both directions enter with
      // the same score.
      if (pseudo) {
        sDown = PseudoCostsGetCount(pseudoCosts, j, 1) == 0 ? score : -1.0;
        sUp = PseudoCostsGetCount(pseudoCosts, j, 2) == 0 ? score : -1.0;
      } else {
        sDown = sUp = score;
      }
    }
    sb->candScore[2 * j] = sDown;
    sb->candScore[2 * j + 1] = sUp;
    sb->candVar[2 * j] = sb->candVar[2 * j + 1] = j;
    sb->candDir[2 * j] = 1;
    sb->candDir[2 * j + 1] = 2;
    sb->candOrder[2 * j] = 2 * j;
    sb->candOrder[2 * j + 1] = 2 * j + 1;
  }
  if (n > 0) {
    // The sort works on a copy of the scores, so candScore stays indexed by candidate while
    // candOrder takes the ranking. Starting at position 2n - 1 tries the highest score first.
    std::vector<double> keys(sb->candScore, sb->candScore + 2 * n);
    quicksort(keys.data(), sb->candOrder, 0, 2 * n - 1);
  }
  sb->candPos = 2 * n - 1;
  sb->numTried = 0;
  sb->numNoImprove = 0;
  sb->bestScore = -1.0;
  sb->state = 0;
  return 1;
}

int SBnext(SBrecord *sb, MINLPrecord *minlp, PseudoCostsRecord *pseudoCosts, NODErecord *node,
           MIPLCrecord *cutStore, double *x, double *lambda, int evalStatus, double *obj,
           double *c, double *objGrad, double *jac, double *hess, double *hessVector,
           void *userParams, double *absFeasErr, double *relFeasErr, double *absOptErr,
           double *relOptErr) {
  (void)objGrad, (void)jac, (void)hess, (void)hessVector;
  VPR_context *ctx = sb->ctx;
  const ProblemData &p = ctx->prob;
  if (ctx->opt.mip_branchrule == 1 || !sb->haveRelaxSol) return -1;
  if (sb->state == 0) {
    if (sb->candPos < 0) return finish(sb);
    const int k = sb->candOrder[sb->candPos];
    if (sb->candScore[k] < 0.0 || sb->numTried >= 2 * sb->candLimit ||
        sb->numNoImprove >= sb->noImproveLimit)
      return finish(sb);
    sb->state = 1;
  }
  if (sb->candPos < 0 && (sb->state == 1 || sb->state == 2)) return finish(sb);
  // candPos moves only when a trial is over, so a call that resumes after an evaluation finds the
  // same candidate here.
  const int k = sb->state == 1 || sb->state == 2 ? sb->candOrder[sb->candPos] : 0;
  const int j = sb->candVar[k], dir = sb->candDir[k];
  const double xj = sb->relaxSol[j];
  if (sb->state == 1) {
    const size_t n = (size_t)std::max(p.n, 0);
    // The trial bounds are copies, so the working bounds stay untouched. With xj = 2.3 the down
    // trial caps x_j at 2 and the up trial raises it to at least 3; the node's own bounds win
    // where they are tighter.
    std::vector<double> lower(minlp->workLoBnds, minlp->workLoBnds + n),
        upper(minlp->workUpBnds, minlp->workUpBnds + n);
    if (dir == 1)
      upper[(size_t)j] = std::min(upper[(size_t)j], std::floor(xj));
    else
      lower[(size_t)j] = std::max(lower[(size_t)j], std::ceil(xj));
    lower[(size_t)j] = std::max(lower[(size_t)j], NODEgetVarLoBnd(node, minlp->workLoBnds, j));
    upper[(size_t)j] = std::min(upper[(size_t)j], NODEgetVarUpBnd(node, minlp->workUpBnds, j));
    if (lower[(size_t)j] > upper[(size_t)j]) return finish(sb);
    if (MINLPuseWarmStarts(minlp)) NODEsetWarmStarted(node, 1);
    if (MINLPBcheckBeforeNewVorpex(minlp, "BB strong branching MINLP(y_k)") != 0)
      return finish(sb);
    if (NODEinitSBranch(ctx, cutStore, lower.data(), upper.data(), node) < 0) return finish(sb);
    sb->state = 2;
  }
  if (sb->state != 2) return 0;
  int lpIters = 0;
  float evalTime = 0;
  const int s = NODEsolveRelaxation(node, x, lambda, evalStatus, obj, c, userParams, &lpIters,
                                    absFeasErr, relFeasErr, absOptErr, relOptErr, &evalTime);
  MINLPBupdateVorpexInfo(s, minlp, node, lpIters, *obj, evalTime);
  if (isRequest(s)) return s;
  const double up = std::ceil(xj) - xj, down = xj - std::floor(xj);
  double score = -1.0;
  if (s >= -199 && s <= 0) {
    // The observation is the objective change per unit of distance: for xj = 2.3 a down trial that
    // moves the objective from 10 to 10.6 records 0.6 / 0.3 = 2. A zero distance is skipped, as it
    // cannot be divided by.
    const double d = dir == 1 ? down : up;
    if (d > 0.0)
      PseudoCostsUpdateSB(ctx, j, dir, pseudoCosts, std::fabs(*obj - sb->relaxObj) / d);
    score = PseudoCostsGetScore(pseudoCosts, j, up, down);
  } else if (s >= -299 && s <= -200) {
    // An infeasible down branch proves x_j >= ceil(xj), an infeasible up branch x_j <= floor(xj),
    // so the opposite side becomes a bound of the node. For 2.3, losing both sides gives 3 > 2 and
    // the node itself is infeasible.
    NODEsetBranchDecSB(node);
    if (dir == 1)
      NODEaddVarBound(node, ctx, j, 1, std::ceil(xj));
    else
      NODEaddVarBound(node, ctx, j, 2, std::floor(xj));
    sb->branchInfeasible = 1;
    if (NODEgetVarLoBnd(node, minlp->workLoBnds, j) > NODEgetVarUpBnd(node, minlp->workUpBnds, j)) {
      sb->nodeInfeasible = 1;
      return finish(sb);
    }
  }
  sb->state = 0;
  // Only a variable observed in both directions takes part in the stopping count. An infeasible
  // trial keeps score -1, which cannot beat bestScore and so counts as no improvement.
  if (PseudoCostsGetCount(pseudoCosts, j, 1) > 0 && PseudoCostsGetCount(pseudoCosts, j, 2) > 0) {
    if (score > sb->bestScore) {
      sb->bestScore = score;
      sb->numNoImprove = 0;
    } else {
      sb->numNoImprove++;
    }
  }
  sb->numTried++;
  sb->candPos--;
  return sb->candPos >= 0 ? 0 : finish(sb);
}

// The trial solves are handed the caller's x, so this puts the node's relaxation point back
// afterwards.
void SBrestorePoint(const SBrecord *sb, double *x) {
  const int n = sb->ctx->prob.n;
  if (n > 0) memcpy(x, sb->relaxSol, (size_t)n * sizeof(double));
}

int SBbranchInfeasible(const SBrecord *sb) { return sb->branchInfeasible; }
int SBnodeInfeasible(const SBrecord *sb) { return sb->nodeInfeasible; }
