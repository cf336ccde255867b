// Branching: pseudo-costs, the GUB rule, the variable rules and the children of a node.
#include "mip/branch.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "mip/gub.h"
#include "mip/minlp.h"
#include "mip/node.h"
#include "mip/tree.h"

namespace {

bool isIntegerType(int t) { return t == 1 || t == 2; }

// Only the yes or no of MINLPintegralValue is used here; the value it writes to v is dropped.
bool integralWithin(double tol, double x) {
  double v = 0.0;
  return MINLPintegralValue(tol, x, &v);
}

// Directions are coded 1 for down and 2 for up; another code changes nothing. The value is the
// mean of the observed units, so units 4 and 2 starting from a zero sum give 4, then 3. A first
// observation replaces whatever estimate stood in the value before.
void addObservation(PseudoCostsRecord *pc, int var, int dir, double unit) {
  if (dir == 1) {
    pc->downSum[var] += unit;
    pc->downCount[var]++;
    pc->downValue[var] = pc->downCount[var] == 1 ? unit : pc->downSum[var] / pc->downCount[var];
  } else if (dir == 2) {
    pc->upSum[var] += unit;
    pc->upCount[var]++;
    pc->upValue[var] = pc->upCount[var] == 1 ? unit : pc->upSum[var] / pc->upCount[var];
  }
}

// The mean of the observed values; variables without an observation in a direction take it.
void refreshAverage(VPR_context *ctx, PseudoCostsRecord *pc) {
  // Each variable and direction counts once with its own mean, however many observations stand
  // behind it. The comma keeps the sum and the count under the same condition.
  double sum = 0.0;
  int count = 0;
  for (int i = 0; i < pc->n; i++) {
    if (pc->downCount[i] > 0) sum += pc->downValue[i], count++;
    if (pc->upCount[i] > 0) sum += pc->upValue[i], count++;
  }
  pc->averageCost = count > 0 ? sum / count : -1.0;
  // Without observations the average stays at -1 and the values set by PseudoCostsInit remain in
  // use.
  if (pc->averageCost < 0.0) return;
  const int32_t *types = ctx->prob.xTypes;
  // Unobserved directions are rewritten on every refresh, so they follow the current average.
  // Continuous variables are skipped.
  for (int i = 0; i < pc->n; i++) {
    if (!isIntegerType(types[i])) continue;
    if (pc->downCount[i] == 0) pc->downValue[i] = pc->averageCost;
    if (pc->upCount[i] == 0) pc->upValue[i] = pc->averageCost;
  }
}

bool haveCandidate(const VPR_context *ctx, const NODErecord *node, int i) {
  return isIntegerType(ctx->prob.xTypes[i]) && !NODEisVarFullyBranched(node, i);
}

void debugDumpChildren(MINLPrecord *minlp, NODErecord *node, const char *text) {
  if (minlp->debugOn != 1 || !minlp->debugFile) return;
  fprintf(minlp->debugFile, "%s", text);
  NODEdump(minlp->debugFile, NODEgetChild1(node), "New child 1");
  NODEdump(minlp->debugFile, NODEgetChild2(node), "New child 2");
}

// The GUB rule; true when it created the children.
bool branchOnGub(MINLPrecord *minlp, const double *x, NODErecord *node) {
  // Two passes: the first counts, for each equality GUB, the members still open at this node and
  // the fractional ones among them; the second picks one GUB, whose members are then divided
  // between two children. A false return leaves the node without children, so the caller can go on
  // to the variable rules.
  VPR_context *ctx = minlp->ctx;
  const ProblemData &p = ctx->prob;
  const GUBrecord *g = minlp->gubs;
  const int numGubs = GUBgetNumberGubs(g);
  if (numGubs == 0) return false;
  const double tol = ctx->opt.mip_integer_tol;
  const bool priorities = p.numBranchPriorities > 0 && p.xPriorities;
  FILE *dbg = minlp->debugOn == 1 ? minlp->debugFile : nullptr;
  std::vector<int> length((size_t)numGubs, 0), frac((size_t)numGubs, 0), prio((size_t)numGubs, 0);
  int maxPriority = 0;
  int pos = -1;
  for (int gub = GUBiterNextGub(g, &pos); gub >= 0; gub = GUBiterNextGub(g, &pos)) {
    if (!GUBisEquality(g, gub)) continue;
    if (dbg) fprintf(dbg, "TBD counting GUB %d\n", gub);
    int vpos = -1;
    for (int v = GUBiterNextVar(g, gub, &vpos); v >= 0; v = GUBiterNextVar(g, gub, &vpos)) {
      if (dbg) fprintf(dbg, "TBD   testing var %d\n", v);
      if (NODEisVarFullyBranched(node, v) || NODEgetVarsGubSetMembership(node, gub, v) == 0)
        continue;
      if (dbg) fprintf(dbg, "TBD     yes its included (var %d)\n", v);
      length[(size_t)gub]++;
      if (!integralWithin(tol, x[v])) {
        frac[(size_t)gub]++;
        if (priorities) {
          // A GUB takes the highest priority found among its fractional members; integral members
          // do not contribute.
          prio[(size_t)gub] = std::max(prio[(size_t)gub], (int)p.xPriorities[v]);
          maxPriority = std::max(maxPriority, prio[(size_t)gub]);
        }
      }
    }
  }
  int chosen = -1;
  for (int gub = 0; gub < numGubs; gub++) {
    // At least two fractional members are needed, because the split below puts one on each side.
    if (frac[(size_t)gub] < 2) continue;
    if (dbg)
      fprintf(dbg, "TBD considering GUB %d, num frac %d, length %d\n", gub, frac[(size_t)gub],
              length[(size_t)gub]);
    if (chosen < 0) {
      // Once an eligible or fractional member has given a positive maxPriority, priority alone
      // decides. Otherwise the longer GUB wins, and the fractional count breaks a tie: length 6
      // with 2 fractional beats length 5 with 4. A full tie keeps the lower index.
      chosen = gub;
    } else if (maxPriority > 0) {
      if (prio[(size_t)gub] > prio[(size_t)chosen]) chosen = gub;
    } else if (length[(size_t)gub] > length[(size_t)chosen] ||
               (length[(size_t)gub] == length[(size_t)chosen] &&
                frac[(size_t)gub] > frac[(size_t)chosen])) {
      chosen = gub;
    }
  }
  // A GUB with three or fewer open members is left to the variable rules.
  if (chosen < 0 || length[(size_t)chosen] <= 3) return false;
  // The first two fractional members go to a and b, and every other member goes to the shorter
  // side, or to a on a tie. With members 1 to 5 and only 2 and 3 fractional, a becomes {1, 2, 5}
  // and b becomes {3, 4}. The skip test must match the counting pass, or length and frac would not
  // describe this split.
  std::vector<int> a, b;
  int fracSeen = 0;
  int vpos = -1;
  for (int v = GUBiterNextVar(g, chosen, &vpos); v >= 0; v = GUBiterNextVar(g, chosen, &vpos)) {
    if (NODEisVarFullyBranched(node, v) || NODEgetVarsGubSetMembership(node, chosen, v) == 0)
      continue;
    const bool fractional = !integralWithin(tol, x[v]);
    if (fractional && fracSeen < 2) {
      (fracSeen == 0 ? a : b).push_back(v);
      fracSeen++;
    } else if (a.size() > b.size()) {
      b.push_back(v);
    } else {
      a.push_back(v);
    }
  }
  const int con = GUBgetConNumber(g, chosen);
  // Both children receive the same two sets with the roles exchanged. Each one gets its decision
  // and its link to the parent before it enters the active list.
  NODErecord *first = TREEgetNewNode(minlp->tree, node);
  NODEsetBranchDecGub(first, ctx, chosen, con, (int)b.size(), b.data(), (int)a.size(), a.data());
  NODEsetChild2(first, node);
  TREEaddToActiveList(first, minlp->tree);
  NODErecord *second = TREEgetNewNode(minlp->tree, node);
  NODEsetBranchDecGub(second, ctx, chosen, con, (int)a.size(), a.data(), (int)b.size(), b.data());
  NODEsetChild1(second, node);
  TREEaddToActiveList(second, minlp->tree);
  debugDumpChildren(minlp, node, "Added two new child nodes using GUB rule.\n");
  return true;
}

// Returns the fractional candidate with the highest positive priority, the lowest index on ties,
// or -1 when there is none.
int chooseByPriority(const VPR_context *ctx, const double *x, const NODErecord *node) {
  const ProblemData &p = ctx->prob;
  if (p.numBranchPriorities <= 0 || !p.xPriorities) return -1;
  int best = -1;
  for (int i = 0; i < p.n; i++) {
    if (!haveCandidate(ctx, node, i) || p.xPriorities[i] <= 0) continue;
    if (integralWithin(ctx->opt.mip_integer_tol, x[i])) continue;
    if (best < 0 || p.xPriorities[i] > p.xPriorities[best]) best = i;
  }
  return best;
}

int chooseByPseudoCost(const VPR_context *ctx, const PseudoCostsRecord *pc, const double *x,
                       const NODErecord *node) {
  if (!pc) return -1;
  int best = -1;
  double bestScore = -1.0;
  for (int i = 0; i < ctx->prob.n; i++) {
    // Integrality is judged here with a fixed 0.0001, not with mip_integer_tol as in the priority
    // and GUB rules.
    if (!haveCandidate(ctx, node, i) || integralWithin(0.0001, x[i])) continue;
    const double score = PseudoCostsGetScore(pc, i, std::ceil(x[i]) - x[i], x[i] - std::floor(x[i]));
    if (score > bestScore) {
      bestScore = score;
      best = i;
    }
  }
  return best;
}

// There is no integrality test: an integral x[i] has distance 0, which still beats the starting
// -1. A node whose point is integral can therefore still be split, as long as some integer
// variable is not fully branched.
int chooseMostFractional(const VPR_context *ctx, const double *x, const NODErecord *node) {
  int best = -1;
  double bestDist = -1.0;
  for (int i = 0; i < ctx->prob.n; i++) {
    if (!haveCandidate(ctx, node, i)) continue;
    const double dist = std::min(x[i] - std::floor(x[i]), std::ceil(x[i]) - x[i]);
    if (dist > bestDist) {
      bestDist = dist;
      best = i;
    }
  }
  return best;
}

}  // namespace

PseudoCostsRecord *PseudoCostsConstruct(VPR_context *ctx) {
  PseudoCostsRecord *pc = nullptr;
  vpr_malloc_typed(ctx, &pc, 1);
  pc->context = ctx;
  pc->n = ctx->prob.n > 0 ? ctx->prob.n : 0;
  const uint64_t n = (uint64_t)pc->n;
  try {
    vpr_malloc_double(ctx, &pc->downValue, n);
    vpr_malloc_double(ctx, &pc->upValue, n);
    vpr_malloc_double(ctx, &pc->downSum, n);
    vpr_malloc_double(ctx, &pc->upSum, n);
    vpr_malloc_int(ctx, &pc->downCount, n);
    vpr_malloc_int(ctx, &pc->upCount, n);
  } catch (...) {
    PseudoCostsDestruct(pc);  // the record is not handed out: release what was built
    throw;
  }
  pc->averageCost = -1.0;
  return pc;
}

// Accepts null. The arrays go before the record that holds them, and only the local pointer is
// passed on to be freed, so the caller's copy is not changed.
void PseudoCostsDestruct(PseudoCostsRecord *pc) {
  if (!pc) return;
  vpr_free_double(&pc->downValue);
  vpr_free_double(&pc->upValue);
  vpr_free_double(&pc->downSum);
  vpr_free_double(&pc->upSum);
  vpr_free_int(&pc->downCount);
  vpr_free_int(&pc->upCount);
  vpr_free_typed(&pc);
}

// The absolute objective gradient serves as a first estimate of the change per unit; objGrad must
// hold pc->n values. Non-integer variables get -1.
void PseudoCostsInit(const double *objGrad, PseudoCostsRecord *pc) {
  const int32_t *types = pc->context->prob.xTypes;
  for (int i = 0; i < pc->n; i++) {
    const double v = isIntegerType(types[i]) ? std::fabs(objGrad[i]) : -1.0;
    pc->downValue[i] = v;
    pc->upValue[i] = v;
  }
}

// Learns from a solved child: the objective change against the parent, divided by the distance the
// branch bound moved the variable. Parent value 2.3, new upper bound 2 and a change of 1.5 give
// 1.5 / 0.3 = 5 per unit down. Both relaxationObj values must be set before the call.
void PseudoCostsUpdate(VPR_context *ctx, const NODErecord *node, PseudoCostsRecord *pc) {
  const int var = NODEgetBranchDec1V(node);
  const int dir = NODEgetBranchDir1V(node);
  const NODErecord *parent = NODEgetParent(node);
  if (var < 0 || (dir != 1 && dir != 2) || !parent || !parent->hasRelaxationSol) return;
  const double xp = parent->relaxationSol[var];
  const double delta = node->relaxationObj - parent->relaxationObj;
  const double big = ctx->opt.bndrange;
  if (dir == 1) {
    const double d = node->branchUpBnd;
    // A positive distance keeps the division valid, and a bound at or beyond bndrange counts as
    // infinite and gives no observation.
    if (xp - d > 0.0 && d < big) addObservation(pc, var, 1, std::fabs(delta) / (xp - d));
  } else {
    const double d = node->branchLoBnd;
    if (d - xp > 0.0 && d > -big) addObservation(pc, var, 2, std::fabs(delta) / (d - xp));
  }
  refreshAverage(ctx, pc);
}

// The caller passes a cost already divided by the step length; it enters the same sums as the
// observations from PseudoCostsUpdate.
void PseudoCostsUpdateSB(VPR_context *ctx, int var, int dir, PseudoCostsRecord *pc,
                         double unitCost) {
  addObservation(pc, var, dir, unitCost);
  refreshAverage(ctx, pc);
}

int PseudoCostsGetCount(const PseudoCostsRecord *pc, int var, int dir) {
  return dir == 1 ? pc->downCount[var] : pc->upCount[var];
}

double PseudoCostsGetScore(const PseudoCostsRecord *pc, int var, double upDist,
                           double downDist) {
  // The smaller estimate weighs double, which favours variables that change the objective on both
  // sides. For x = 2.3 with down value 10 and up value 2, the estimates are 3 and 1.4, and the
  // score is 2 * 1.4 + 3 = 5.8.
  const double down = downDist * pc->downValue[var], up = upDist * pc->upValue[var];
  return 2.0 * std::min(down, up) + std::max(down, up);
}

void branchAndCreate1VChildren(MINLPrecord *minlp, int var, const double *x, NODErecord *node) {
  VPR_context *ctx = minlp->ctx;
  const double lo = NODEgetVarLoBnd(node, minlp->workLoBnds, var);
  const double up = NODEgetVarUpBnd(node, minlp->workUpBnds, var);
  // Equal bounds leave nothing to split. No child is made, and MINLPBmakeNewBranch detects this
  // through NODEgetChild1.
  if (lo == up) return;
  double downUp = std::max(lo, std::floor(x[var]));
  double upLo = std::min(up, std::ceil(x[var]));
  // An integral x makes floor and ceil meet, and both children would contain that point, so one
  // side moves by 1. In bounds [0, 5], x = 3 gives [0, 3] and [4, 5], while x = 5 gives [0, 4] and
  // [5, 5].
  if (downUp == upLo) {
    if (downUp == lo || upLo != up)
      upLo += 1.0;
    else
      downUp -= 1.0;
    downUp = std::max(lo, downUp);
    upLo = std::min(up, upLo);
  }
  auto makeChild = [&](int dir) {
    NODErecord *child = TREEgetNewNode(minlp->tree, node);
    if (dir == 1) {
      NODEsetBranchDec1V(child, ctx, var, 1, minlp->workLoBnds, minlp->workUpBnds, lo, downUp,
                         minlp->gubs);
      NODEsetChild1(child, node);
    } else {
      NODEsetBranchDec1V(child, ctx, var, 2, minlp->workLoBnds, minlp->workUpBnds, upLo, up,
                         minlp->gubs);
      NODEsetChild2(child, node);
    }
    TREEaddToActiveList(child, minlp->tree);
  };
  // This option changes only the order in which the children are created and enter the active
  // list; child 1 is the down side in both cases.
  if (ctx->opt.mip_selectdir == 0) {
    makeChild(2);
    makeChild(1);
  } else {
    makeChild(1);
    makeChild(2);
  }
  debugDumpChildren(minlp, node, "Added two new child nodes.\n");
}

// The rules run in a fixed order: GUB, priorities, pseudo-costs for rules 2 and 3, then most
// fractional. The result is 0 even when no child was created, so it does not tell whether the node
// was split.
int MINLPBmakeNewBranch(MINLPrecord *minlp, const double *x, NODErecord *node) {
  VPR_context *ctx = minlp->ctx;
  if (ctx->opt.mip_gub_branch != 0 && branchOnGub(minlp, x, node)) return 0;
  int var = chooseByPriority(ctx, x, node);
  const int rule = ctx->opt.mip_branchrule;
  // A rule whose variable gets no children (equal effective bounds) hands over to the next.
  if (var >= 0) {
    branchAndCreate1VChildren(minlp, var, x, node);
    if (NODEgetChild1(node)) return 0;
  }
  // Pseudo-costs are consulted only when the priority rule found no variable.
  if (var < 0 && (rule == 2 || rule == 3)) {
    var = chooseByPseudoCost(ctx, minlp->pseudoCosts, x, node);
    if (var >= 0) {
      branchAndCreate1VChildren(minlp, var, x, node);
      if (NODEgetChild1(node)) return 0;
    }
  }
  var = chooseMostFractional(ctx, x, node);
  if (var >= 0) branchAndCreate1VChildren(minlp, var, x, node);
  return 0;
}
