// Automatic choices and start point.
#include "driver/auto_choices.h"

#include <cmath>
#include <cstring>

#include "context/runtime.h"
#include "model/model.h"
#include "transform/presolve.h"

namespace {

// Turns option values into the settings a solve uses: options are copied into in-use fields of the
// context, and fields still at 0 are filled from the problem class, its size and fields already
// resolved. resolveAutomaticChoices runs the steps over one shared VPR_context, whose counts and
// class flags in ctx->tr must be filled beforehand. The order matters because later rules read
// earlier results: hessopt steers the algorithm, which steers the barrier rules and the linear
// solver. Messages follow the choices, and a last pass corrects combinations that do not fit
// together.
enum Alg { ALG_AUTO = 0, ALG_DIRECT = 1, ALG_CG = 2, ALG_ACTIVE = 3, ALG_SQP = 4 };

bool isBarrier(int alg) { return alg == ALG_DIRECT || alg == ALG_CG; }

// No general inequality and no finite variable bound.
bool noInequalitiesNoBounds(const VPR_context *ctx) {
  return ctx->tr.numIneqCons + ctx->tr.numFiniteVarBnds == 0;
}

// Step 1: every value in use takes its option.
void takeOptions(VPR_context *ctx) {
  // A copied 0 is what the later steps test for to recognise a field still to be chosen. The
  // option keeps its own 0, from which autoMessages tells which values were automatic.
  const OptionValues &o = ctx->opt;
  ctx->penaltyParam = o.initpenalty;
  ctx->algorithmInUse = o.algorithm;
  ctx->maxitInUse = o.maxit;
  ctx->barMuruleInUse = o.bar_murule;
  ctx->barInitptInUse = o.bar_initpt;
  ctx->barPenaltyruleInUse = o.bar_penaltyrule;
  ctx->barPenaltyconsInUse = o.bar_penaltycons;
  ctx->linsolverInUse = o.linsolver;
  ctx->barSwitchruleInUse = o.bar_switchrule;
  ctx->actQpalgInUse = o.act_qpalg;
  ctx->linesearchInUse = o.linesearch;
  ctx->convexInUse = o.convex;
}

// Step 2: penalised constraints that do not exist.
void dropEmptyPenaltyCons(VPR_context *ctx) {
  // Runs before any automatic choice, so it only affects values that came from the option. The
  // replacement 1 is nonzero and counts as chosen from here on.
  if ((ctx->barPenaltyconsInUse == 3 && ctx->tr.numEqCons == 0) ||
      (ctx->barPenaltyconsInUse == 2 && ctx->tr.mInternal == 0))
    ctx->barPenaltyconsInUse = 1;
}

// Step 3: the problem-class lines. A linear program always gets the exact (zero) Hessian; only
// the message depends on the output settings.
void classLines(VPR_context *ctx) {
  const TransformData &t = ctx->tr;
  const bool talk = ctx->quietSetup == 0 && ctx->opt.outlev > 0;
  if (t.isLP) {
    if (talk) vpr_printf(ctx, "The problem is identified as an LP.\n");
    // Must happen before the algorithm is chosen: an LP given with hessopt 4 would otherwise
    // default to ALG_CG instead of ALG_DIRECT.
    if (ctx->opt.hessopt != 1) {
      ctx->opt.hessopt = 1;
      ctx->tr.nnzHInternal = 0;
      if (talk) vpr_printf(ctx, "Vorpex changing hessopt to 1 (because the problem is an LP).\n");
    }
  }
  if (!talk) return;
  if (t.isQP) vpr_printf(ctx, "The problem is identified as a QP.\n");
  if (t.isQCQP) vpr_printf(ctx, "The problem is identified as a QCQP.\n");
  if (t.isMPEC) vpr_printf(ctx, "The problem is identified as an MPEC.\n");
  if (t.isBoundConstrained)
    vpr_printf(ctx, ctx->isLsq ? "The problem is identified as bound constrained least-squares.\n"
                               : "The problem is identified as bound constrained only.\n");
  if (t.isUnconstrained)
    vpr_printf(ctx, ctx->isLsq ? "The problem is identified as unconstrained least-squares.\n"
                               : "The problem is identified as unconstrained.\n");
}

// Leaves out linesearch, xtol_iters and convex; resolveValues handles the first two separately
// around its shortcuts.
bool allChosen(const VPR_context *ctx) {
  return ctx->algorithmInUse && ctx->barInitptInUse && ctx->barMuruleInUse &&
         ctx->barPenaltyruleInUse && ctx->barPenaltyconsInUse && ctx->barSwitchruleInUse &&
         ctx->actQpalgInUse && ctx->maxitInUse && ctx->linsolverInUse;
}

// Step 7: iteration limit, node algorithm and barrier switch rule.
void limitsAndSwitchRule(VPR_context *ctx) {
  const TransformData &t = ctx->tr;
  if (ctx->isMipNodeSub) {
    if (ctx->maxitInUse == 0) ctx->maxitInUse = 3000;
    if (ctx->algorithmInUse == ALG_AUTO) ctx->algorithmInUse = ALG_DIRECT;
    // barPenaltyconsInUse is not resolved yet, so a value above 1 can only come from the option.
    if (ctx->barSwitchruleInUse == 0) {
      if (t.isUnconstrained || ctx->barPenaltyconsInUse > 1)
        ctx->barSwitchruleInUse = 1;
      else
        ctx->barSwitchruleInUse = ctx->isRootNode ? 2 : 3;
    }
    return;
  }
  if (ctx->maxitInUse == 0) ctx->maxitInUse = 10000;
  if (ctx->barSwitchruleInUse == 0) {
    const int feasible = ctx->opt.bar_feasible, pc = ctx->barPenaltyconsInUse;
    // pc is still 0 when automatic. With moreEqThanVars or bar_feasible 2 or 3, barrierChoices
    // will then want penaltycons 2, which it keeps only if the switch rule is neither 2 nor 3;
    // hence rule 1 for these cases.
    const bool never = t.isUnconstrained || noInequalitiesNoBounds(ctx) ||
                       t.isBoundConstrained || (t.moreEqThanVars && pc == 0) || feasible == 2 ||
                       feasible == 3 || pc == 2 || pc == 3;
    ctx->barSwitchruleInUse = never ? 1 : 2;
  }
}

void barrierMuRule(VPR_context *ctx) {
  // Needs a resolved algorithm: under ALG_AUTO the field would become 1, and later calls would
  // keep it because only 0 is replaced.
  if (ctx->barMuruleInUse == 0) ctx->barMuruleInUse = ctx->algorithmInUse == ALG_DIRECT ? 4 : 1;
}

// Step 10: the barrier choices.
void barrierChoices(VPR_context *ctx) {
  barrierMuRule(ctx);
  if (ctx->barInitptInUse == 0) ctx->barInitptInUse = 3;
  if (ctx->barPenaltyruleInUse == 0) ctx->barPenaltyruleInUse = 2;
  if (ctx->barPenaltyconsInUse == 0) {
    const int feasible = ctx->opt.bar_feasible;
    ctx->barPenaltyconsInUse =
        (feasible == 2 || feasible == 3 || ctx->tr.moreEqThanVars) ? 2 : 1;
    // The switch rule wins over the choice just made. A root node that is not unconstrained, with
    // bar_feasible 2 and both fields automatic, already has switch rule 2, so penaltycons goes
    // from 2 back to 1.
    if (ctx->barSwitchruleInUse == 2 || ctx->barSwitchruleInUse == 3) ctx->barPenaltyconsInUse = 1;
  }
}

// Step 11: the linear solver.
void linearSolver(VPR_context *ctx) {
  if (ctx->linsolverInUse != 0 && ctx->linsolverInUse != LINSOLVER_INTERNAL) return;
  // Widened before the addition so that the sum is formed in 64 bits.
  const long long size = (long long)ctx->tr.nInternal + ctx->tr.mInternal;
  switch (ctx->algorithmInUse) {
    case ALG_DIRECT:
      // At a MIP node, nInternal 1500 and mInternal 499 give 1999 and MA27; a size of 2000 gives
      // the hybrid, and 5000 gives MA57.
      if (ctx->isMipNodeSub && size <= 1999)
        ctx->linsolverInUse = LINSOLVER_MA27;
      else
        ctx->linsolverInUse = size > 4999 ? LINSOLVER_MA57 : LINSOLVER_HYBRID;
      break;
    case ALG_CG:
    case ALG_ACTIVE:
    case ALG_SQP: ctx->linsolverInUse = LINSOLVER_MA27; break;
    default: ctx->linsolverInUse = LINSOLVER_MA57; break;
  }
}

// Step 12: QP algorithm of the active-set method, line search, convex problems.
void activeSetAndConvex(VPR_context *ctx) {
  // With 1500 internal variables hessopt 2 and 6 both give 3; with 2000 they give 1 and 2.
  if (ctx->actQpalgInUse == 0) {
    const bool small = ctx->tr.nInternal < 2000;
    if (ctx->opt.hessopt == 6)
      ctx->actQpalgInUse = small ? 3 : 2;
    else if (ctx->opt.hessopt == 2)
      ctx->actQpalgInUse = small ? 3 : 1;
    else
      ctx->actQpalgInUse = 1;
  }
  if (ctx->linesearchInUse == 0) ctx->linesearchInUse = 1;
  // Overwrites the three fields whatever they held, option values included, so it has to follow
  // the barrier choices.
  if (ctx->convexInUse == 1 && ctx->algorithmInUse == ALG_DIRECT) {
    ctx->barSwitchruleInUse = 3;
    ctx->barInitptInUse = noInequalitiesNoBounds(ctx) ? 3 : 1;
    ctx->barMuruleInUse = 4;
  }
}

// Steps 4 to 12. Returns with every value in use resolved that the algorithm reads.
void resolveValues(VPR_context *ctx) {
  const TransformData &t = ctx->tr;
  // This early return also skips the convex settings in activeSetAndConvex.
  if (allChosen(ctx) && ctx->linesearchInUse && ctx->opt.xtol_iters) return;
  // Comes before defaultAlg is applied, so a conic model gets ALG_DIRECT even with hessopt 4 or 5.
  if (ctx->isModelApi && ctx->modelRecord && ctx->modelRecord->numConics > 0 &&
      ctx->algorithmInUse == ALG_AUTO)
    ctx->algorithmInUse = ALG_DIRECT;
  if (ctx->opt.xtol_iters == 0) ctx->opt.xtol_iters = ctx->isMip ? 1 : 3;
  // At a MIP node this also turns ALG_AUTO into ALG_DIRECT, so defaultAlg takes effect only
  // outside nodes.
  limitsAndSwitchRule(ctx);
  const int hess = ctx->opt.hessopt;
  const int defaultAlg = (hess == 4 || hess == 5) ? ALG_CG : ALG_DIRECT;
  bool toStep10 = false;
  if (t.isLP || t.isQP) {
    if (ctx->algorithmInUse == ALG_AUTO) ctx->algorithmInUse = defaultAlg;
    if (isBarrier(ctx->algorithmInUse)) {
      barrierMuRule(ctx);
      // Has to precede barrierChoices, which would fill a remaining 0 with 3.
      if (ctx->barInitptInUse == 0)
        ctx->barInitptInUse =
            (ctx->algorithmInUse == ALG_DIRECT && !noInequalitiesNoBounds(ctx)) ? 1 : 3;
    }
  } else if (t.isMPEC) {
    if (ctx->algorithmInUse == ALG_AUTO) ctx->algorithmInUse = defaultAlg;
    if (isBarrier(ctx->algorithmInUse)) {
      barrierMuRule(ctx);
      if (ctx->barInitptInUse == 0) ctx->barInitptInUse = 3;
    }
  } else if (ctx->algorithmInUse == ALG_AUTO) {
    ctx->algorithmInUse = defaultAlg;
    // Both values of defaultAlg are barrier algorithms, so the barrier choices apply without a
    // further test.
    toStep10 = true;
  }
  if (!toStep10) {
    // Second shortcut: an algorithm is set and nothing else is automatic.
    if (allChosen(ctx)) {
      if (ctx->linesearchInUse == 0) ctx->linesearchInUse = 1;
      return;
    }
    // For ALG_ACTIVE and ALG_SQP the barrier choices are skipped, and barrier fields may stay 0.
    toStep10 = isBarrier(ctx->algorithmInUse);
  }
  if (toStep10) {
    barrierChoices(ctx);
    linearSolver(ctx);
  } else if (ctx->linsolverInUse == 0 || ctx->linsolverInUse == LINSOLVER_INTERNAL) {
    linearSolver(ctx);
  }
  activeSetAndConvex(ctx);
}

// Step 13: the AUTO lines.
void autoMessages(VPR_context *ctx) {
  if (ctx->quietSetup == 1) return;
  const OptionValues &o = ctx->opt;
  if (o.algorithm == 0) vpr_printf(ctx, "Vorpex changing algorithm from AUTO to %d.\n", ctx->algorithmInUse);
  const int alg = ctx->algorithmInUse;
  if ((alg == ALG_ACTIVE || alg == ALG_SQP) && o.act_qpalg == 0)
    vpr_printf(ctx, "Vorpex changing act_qpalg from AUTO to %d.\n", ctx->actQpalgInUse);
  if (isBarrier(alg)) {
    if (o.bar_initpt == 0)
      vpr_printf(ctx, "Vorpex changing bar_initpt from AUTO to %d.\n", ctx->barInitptInUse);
    if (o.bar_murule == 0)
      vpr_printf(ctx, "Vorpex changing bar_murule from AUTO to %d.\n", ctx->barMuruleInUse);
    if (o.bar_penaltycons == 0)
      vpr_printf(ctx, "Vorpex changing bar_penaltycons from AUTO to %d.\n", ctx->barPenaltyconsInUse);
    if (o.bar_penaltyrule == 0)
      vpr_printf(ctx, "Vorpex changing bar_penaltyrule from AUTO to %d.\n", ctx->barPenaltyruleInUse);
    if (o.bar_switchrule == 0)
      vpr_printf(ctx, "Vorpex changing bar_switchrule from AUTO to %d.\n", ctx->barSwitchruleInUse);
  }
  if (o.linesearch == 0)
    vpr_printf(ctx, "Vorpex changing linesearch from AUTO to %d.\n", ctx->linesearchInUse);
  if (o.linsolver == 0)
    vpr_printf(ctx, "Vorpex changing linsolver from AUTO to %d.\n", ctx->linsolverInUse);
  else if (o.linsolver == LINSOLVER_INTERNAL)
    vpr_printf(ctx, "Vorpex changing linsolver from INTERNAL to %d.\n", ctx->linsolverInUse);
}

// Step 14: adjustments that follow the messages.
void adjustments(VPR_context *ctx) {
  const bool talk = ctx->quietSetup == 0;
  // Done before the Interior/CG test, so the warning below appears only when an inequality or a
  // finite bound exists.
  if (ctx->barMuruleInUse != 1 && noInequalitiesNoBounds(ctx)) ctx->barMuruleInUse = 1;
  if (ctx->algorithmInUse == ALG_CG && ctx->barMuruleInUse > 2) {
    if (talk) {
      vpr_printf(ctx, "WARNING: Option bar_murule=%d not valid for Interior/CG algorithm.\n",
                 ctx->barMuruleInUse);
      vpr_printf(ctx, "         Switching to bar_murule=%d.\n", 1);
    }
    ctx->barMuruleInUse = 1;
  }
  // With no fixed variable and no finite bound there is nothing to honor, so the flag and the
  // per-variable array are cleared. The array is sized by prob.n, not by nInternal.
  if (ctx->honorbndsInUse != 0 && ctx->tr.numFixedVars + ctx->tr.numFiniteVarBnds == 0 &&
      ctx->barPenaltyconsInUse == 1) {
    ctx->honorbndsInUse = 0;
    if (ctx->prob.honorBnds)
      memset(ctx->prob.honorBnds, 0, (size_t)ctx->prob.n * sizeof(int32_t));
  }
  if (ctx->opt.cg_precond != 0 && !isBarrier(ctx->algorithmInUse)) {
    if (talk) {
      vpr_printf(ctx, "WARNING: Preconditioner only available for Interior-Point algorithms.\n");
      vpr_printf(ctx, "         Turning off preconditioner (precond=0).\n");
    }
    ctx->opt.cg_precond = 0;
  }
}

}  // namespace

// honorbndsInUse must be set before the call, since takeOptions does not copy it. A repeated call
// starts again from the options, but hessopt, xtol_iters and cg_precond may have been rewritten
// there by the earlier one.
void resolveAutomaticChoices(VPR_context *ctx) {
  takeOptions(ctx);
  dropEmptyPenaltyCons(ctx);
  classLines(ctx);
  resolveValues(ctx);
  autoMessages(ctx);
  adjustments(ctx);
}
