// Validation of option values: the range checks and the cross-option rules.
#include "options/validation.h"

#include <cstring>

#include "context/runtime.h"

// ---------------------------------------------------------------------------------------------
// Range tests
// ---------------------------------------------------------------------------------------------
static void warnIllegal(VPR_context *ctx) {
  // First line of a two-line message; the caller adds the option's name with its old and new
  // value.
  vpr_printf(ctx, "WARNING:  Detected an illegal value for a user option.\n");
}

// Replaces a value below bound by reset and warns; a value equal to bound is legal. reset need not
// be the bound: outlev at -1 fails the bound 0 and becomes 2.
void testMinIntValue(VPR_context *ctx, const char *name, int32_t bound, int32_t reset,
                     int32_t *field) {
  if (*field >= bound) return;
  warnIllegal(ctx);
  vpr_printf(ctx, "          Changing '%s' from %d to %d.\n", name, *field, reset);
  *field = reset;
}

// The same for the upper limit: lmsize at 250 exceeds 100 and becomes 100, while outlev at 9
// exceeds 6 and falls back to 2.
void testMaxIntValue(VPR_context *ctx, const char *name, int32_t bound, int32_t reset,
                     int32_t *field) {
  if (*field <= bound) return;
  warnIllegal(ctx);
  // Printed before the assignment, because the old value is read from the field.
  vpr_printf(ctx, "          Changing '%s' from %d to %d.\n", name, *field, reset);
  *field = reset;
}

// Takes field ahead of bound and reset, unlike the integer tests, where it comes last.
void testMinDblValue(VPR_context *ctx, const char *name, double *field, double bound,
                     double reset) {
  // The negated form matters: returning on *field >= bound would look the same, but would send a
  // NaN on to be reset, since a comparison with NaN is false.
  if (!(*field < bound)) return;  // NaN passes
  warnIllegal(ctx);
  vpr_printf(ctx, "          Changing '%s' from %g to %g.\n", name, *field, reset);
  *field = reset;
}

void testMaxDblValue(VPR_context *ctx, const char *name, double *field, double bound,
                     double reset) {
  if (!(*field > bound)) return;  // NaN passes
  // These two are lowered without a message, because chkspecs uses this test to bring them down to
  // the ma_, tuner_ and ms_ time limits, which is no illegal value. The match is on the whole text
  // in name, so a changed spelling in the callers would bring the warnings back.
  if (strcmp(name, "maxtime_cpu") != 0 && strcmp(name, "maxtime_real") != 0) {
    warnIllegal(ctx);
    vpr_printf(ctx, "          Changing '%s' from %g to %g.\n", name, *field, reset);
  }
  *field = reset;
}

// Both tests of an integer option: lower first.
static void testIntRange(VPR_context *ctx, const char *name, int32_t *field, int32_t lo,
                         int32_t resetLo, int32_t hi, int32_t resetHi) {
  // Each resetLo passed in this file lies at or below its hi, so a value corrected here passes the
  // second test and an option draws one warning at most. resetHi is not tested again and must
  // itself be legal.
  testMinIntValue(ctx, name, lo, resetLo, field);
  testMaxIntValue(ctx, name, hi, resetHi, field);
}

// ---------------------------------------------------------------------------------------------
// chkspecs
// ---------------------------------------------------------------------------------------------
#define MIN_I(name, f, lo, r) testMinIntValue(ctx, name, lo, r, &o.f)
// These macros rely on ctx and a reference named o in the calling function. The quoted name goes
// into the warnings and f picks the field; the two can differ, as in presolve_debug and
// presolve_dbg.
#define RANGE_I(name, f, lo, rlo, hi, rhi) testIntRange(ctx, name, &o.f, lo, rlo, hi, rhi)
#define MIN_D(name, f, lo, r) testMinDblValue(ctx, name, &o.f, lo, r)
#define MAX_D(name, f, hi, r) testMaxDblValue(ctx, name, &o.f, hi, r)

// Steps 1 to 42: the continuous-solve options up to the time caps of the drivers.
static void chkspecsContinuous(VPR_context *ctx) {
  // A reference to the context's own values: each test corrects the field in place, and the later
  // lines work with the corrected one.
  OptionValues &o = ctx->opt;
  // The four numbers are the lower bound, the value set when below it, the upper bound and the
  // value set when above it.
  RANGE_I("algorithm", algorithm, 0, 0, 5, 0);
  RANGE_I("ma_terminate", ma_terminate, 0, 1, 3, 1);
  RANGE_I("ma_outsub", ma_outsub, 0, 0, 1, 0);
  MIN_I("maxit", maxit, 0, 0);
  RANGE_I("outmode", outmode, 0, 0, 2, 0);
  RANGE_I("outlev", outlev, 0, 2, 6, 2);
  RANGE_I("outappend", outappend, 0, 0, 1, 0);
  RANGE_I("hessopt", hessopt, 1, 1, 7, 1);
  RANGE_I("hessian_no_f", hessian_no_f, 0, 0, 1, 0);
  RANGE_I("gradopt", gradopt, 1, 1, 5, 1);
  RANGE_I("bar_initpt", bar_initpt, 0, 0, 3, 0);
  RANGE_I("soc", soc, 0, 1, 2, 1);
  RANGE_I("bar_feasible", bar_feasible, 0, 0, 3, 0);
  MIN_D("opttol", opttol, 0.0, 0.0);
  MIN_D("feastol", feastol, 0.0, 0.0);
  MIN_D("opttol_abs", opttolabs, 0.0, 0.0);
  MIN_D("feastol_abs", feastolabs, 0.0, 0.0);
  MIN_D("infeastol", infeastol, 0.0, 0.0);
  // Zero is not legal here: 0 and negative values become 1e-14.
  MIN_D("delta", delta, 1e-14, 1e-14);
  // Together the two tests clamp to 0..0.5: -1 becomes 0 and 0.8 becomes 0.5.
  MIN_D("linsolver_pivottol", linsolver_pivottol, 0.0, 0.0);
  MAX_D("linsolver_pivottol", linsolver_pivottol, 0.5, 0.5);
  MIN_D("bar_initmu", bar_initmu, 0.0, 0.0);
  MIN_D("bar_initpi_mpec", bar_initpi_mpec, 0.0, 0.0);
  RANGE_I("newpoint", newpoint, 0, 0, 3, 0);
  RANGE_I("honorbnds", honorbnds, 0, 2, 2, 2);
  RANGE_I("scale", scale, 0, 1, 3, 1);
  MIN_I("cg_maxit", cg_maxit, 0, 0);
  MIN_D("initpenalty", initpenalty, 0.0, 0.0);
  MIN_D("act_lpfeastol", act_lpfeastol, 0.0, 0.0);
  MIN_D("cg_stoptol", cg_stoptol, 0.0, 0.0);
  MIN_D("bar_slackboundpush", bar_slackboundpush, 0.0, 0.0);
  MIN_D("xtol", xtol, 0.0, 0.0);
  MIN_I("xtol_iters", xtol_iters, 0, 0);
  RANGE_I("linesearch", linesearch, 0, 0, 2, 0);
  // A negative range is not raised to 0 but opened to 1e20; 0 itself stays.
  MIN_D("objrange", objrange, 0.0, 1e20);
  MIN_D("bndrange", bndrange, 0.0, 1e20);
  MIN_D("bar_feasmodetol", bar_feasmodetol, 0.0, 0.0);
  MIN_D("maxtime_cpu", maxtimecpu, 0.0, 1e8);
  MIN_D("maxtime_real", maxtime_real, 0.0, 1e8);
  RANGE_I("bar_murule", bar_murule, 0, 0, 6, 0);
  RANGE_I("act_lpsolver", act_lpsolver, 1, 1, 3, 1);
  RANGE_I("act_qpalg", act_qpalg, 0, 0, 3, 0);
  RANGE_I("lmsize", lmsize, 1, 1, 100, 100);
  MIN_I("restarts", restarts, 0, 0);
  MIN_I("restarts_maxit", restarts_maxit, 0, 0);
  RANGE_I("linsolver", linsolver, 0, 0, 6, 0);
  RANGE_I("blasoption", blasoption, 0, 1, 2, 1);
  RANGE_I("linsolver_inexact", linsolver_inexact, 0, 0, 1, 0);
  // Below 0 the value becomes 0.001 and not the bound, while above 1 it is cut to 1.
  MIN_D("linsolver_inexacttol", linsolver_inexacttol, 0.0, 0.001);
  MAX_D("linsolver_inexacttol", linsolver_inexacttol, 1.0, 1.0);
  RANGE_I("linsolver_ooc", linsolver_ooc, 0, 0, 2, 0);
  MIN_D("ma_maxtime_cpu", ma_maxtime_cpu, 0.0, 1e8);
  MIN_D("ma_maxtime_real", ma_maxtime_real, 0.0, 1e8);
  // The limits used as caps are tested just before. A negative ma_maxtime_cpu has to become 1e8
  // first, or it would pull maxtime_cpu below 0.
  MAX_D("maxtime_cpu", maxtimecpu, o.ma_maxtime_cpu, o.ma_maxtime_cpu);
  MAX_D("maxtime_real", maxtime_real, o.ma_maxtime_real, o.ma_maxtime_real);
  MIN_D("tuner_maxtime_cpu", tuner_maxtime_cpu, 0.0, 1e8);
  MIN_D("tuner_maxtime_real", tuner_maxtime_real, 0.0, 1e8);
  // A second cap on the same fields, so the smallest limit wins: maxtime_cpu at 1e8 with
  // ma_maxtime_cpu 3600 and tuner_maxtime_cpu 600 goes to 3600 and then to 600.
  MAX_D("maxtime_cpu", maxtimecpu, o.tuner_maxtime_cpu, o.tuner_maxtime_cpu);
  MAX_D("maxtime_real", maxtime_real, o.tuner_maxtime_real, o.tuner_maxtime_real);
  MIN_I("bar_maxcrossit", bar_maxcrossit, 0, 0);
}

// Steps 43 to 54: multistart; its options are tested only while multistart is on.
void chkspecsMultistart(VPR_context *ctx) {
  OptionValues &o = ctx->opt;
  RANGE_I("ms_enable", ms_enable, 0, 0, 1, 0);
  // ms_enable was brought to 0 or 1 on the line before. When it is 0, the ms_ values stay as they
  // are, and the ms_ time limits do not cap maxtime_cpu and maxtime_real.
  if (o.ms_enable != 1) return;
  MIN_I("ms_maxsolves", ms_maxsolves, 0, 0);
  MIN_D("ms_maxbndrange", ms_maxbndrange, 0.0, 1000.0);
  MIN_D("ms_startptrange", ms_startptrange, 0.0, 1e20);
  MIN_I("ms_seed", ms_seed, 0, 0);
  MIN_D("ms_maxtime_cpu", ms_maxtime_cpu, 0.0, 1e8);
  MIN_D("ms_maxtime_real", ms_maxtime_real, 0.0, 1e8);
  // A further cap after those of chkspecsContinuous. It can only lower: with maxtime_cpu at 600
  // and ms_maxtime_cpu at 900, 600 stays.
  MAX_D("maxtime_cpu", maxtimecpu, o.ms_maxtime_cpu, o.ms_maxtime_cpu);
  MAX_D("maxtime_real", maxtime_real, o.ms_maxtime_real, o.ms_maxtime_real);
  MIN_I("ms_num_to_save", ms_num_to_save, 0, 0);
  MIN_D("ms_savetol", ms_savetol, 0.0, 1e-6);
  RANGE_I("ms_terminate", ms_terminate, 0, 0, 3, 0);
  RANGE_I("ms_deterministic", ms_deterministic, 0, 1, 1, 1);
  RANGE_I("ms_outsub", ms_outsub, 0, 0, 1, 0);
}

// Steps 55 to 87: presolve, checks, barrier details, tuner.
static void chkspecsDetails(VPR_context *ctx) {
  OptionValues &o = ctx->opt;
  RANGE_I("presolve", presolve, 0, 1, 1, 1);
  RANGE_I("presolve_debug", presolve_dbg, 0, 0, 2, 0);
  MIN_D("presolve_tol", presolve_tol, 0.0, 0.0);
  MIN_D("ftol", ftol, 0.0, 0.0);
  // The lowest legal value is 1, but a smaller one becomes 5.
  MIN_I("ftol_iters", ftol_iters, 1, 5);
  RANGE_I("datacheck", datacheck, 0, 1, 1, 1);
  RANGE_I("out_csvinfo", out_csvinfo, 0, 0, 1, 0);
  RANGE_I("derivcheck", derivcheck, 0, 0, 3, 0);
  RANGE_I("derivcheck_terminate", derivcheck_terminate, 1, 1, 2, 1);
  RANGE_I("derivcheck_type", derivcheck_type, 1, 1, 2, 1);
  MIN_D("derivcheck_tol", derivcheck_tol, 0.0, 0.0);
  // -1 is legal here and stays; -2 and below become 10. For bar_maxrefactor on the next line the
  // bound -1 is also the reset.
  MIN_I("bar_directinterval", bar_directinterval, -1, 10);
  MIN_I("bar_maxrefactor", bar_maxrefactor, -1, -1);
  MIN_I("linesearch_maxtrials", linesearch_maxtrials, 0, 3);
  RANGE_I("bar_penaltyrule", bar_penaltyrule, 0, 0, 2, 0);
  RANGE_I("bar_penaltycons", bar_penaltycons, 0, 0, 3, 0);
  RANGE_I("bar_switchrule", bar_switchrule, 0, 0, 3, 0);
  RANGE_I("bar_switchobj", bar_switchobj, 0, 1, 2, 1);
  RANGE_I("act_parametric", act_parametric, 0, 1, 2, 1);
  RANGE_I("act_lpdumpmps", act_lpdumpmps, 0, 0, 1, 0);
  RANGE_I("act_lpalg", act_lpalg, 0, 0, 3, 0);
  RANGE_I("act_lppresolve", act_lppresolve, 0, 0, 1, 0);
  RANGE_I("act_lppenalty", act_lppenalty, 0, 1, 3, 1);
  RANGE_I("bar_conic_enable", bar_conic_enable, 0, 0, 1, 0);
  RANGE_I("convex", convex, 0, 0, 1, 0);
  RANGE_I("out_hints", out_hints, 0, 1, 1, 1);
  RANGE_I("eval_fcga", eval_fcga, 0, 0, 1, 0);
  RANGE_I("bar_watchdog", bar_watchdog, 0, 0, 1, 0);
  MIN_I("simplex_maxit", simplex_maxit, 0, 0);
  RANGE_I("cg_precond", cg_precond, 0, 0, 1, 0);
  RANGE_I("debug", debug, 0, 0, 2, 0);
  RANGE_I("tuner", tuner, 0, 0, 1, 0);
  RANGE_I("tuner_outsub", tuner_outsub, 0, 0, 2, 0);
  RANGE_I("tuner_terminate", tuner_terminate, 0, 0, 3, 0);
  RANGE_I("bar_refinement", bar_refinement, 0, 0, 1, 0);
  // Out of range on either side gives 2, which lies inside the legal 0..3 and is neither bound.
  RANGE_I("bar_relaxcons", bar_relaxcons, 0, 2, 3, 2);
}

// Steps 88 to 115: mixed-integer and thread options.
static void chkspecsMipAndThreads(VPR_context *ctx) {
  OptionValues &o = ctx->opt;
  RANGE_I("mip_method", mip_method, 0, 0, 3, 0);
  RANGE_I("mip_nodealg", mip_nodealg, 0, 0, 5, 0);
  RANGE_I("mip_rootalg", mip_rootalg, 0, 0, 5, 0);
  RANGE_I("mip_heuristic", mip_heuristic, 0, 0, 3, 0);
  MIN_I("mip_heuristic_maxit", mip_heuristic_maxit, 0, 0);
  RANGE_I("mip_heuristic_terminate", mip_heuristic_terminate, 1, 1, 2, 1);
  RANGE_I("mip_lpalg", mip_lpalg, 0, 0, 3, 0);
  RANGE_I("mip_branchrule", mip_branchrule, 0, 0, 3, 0);
  RANGE_I("mip_selectrule", mip_selectrule, 0, 0, 3, 0);
  RANGE_I("mip_selectdir", mip_selectdir, 0, 0, 1, 0);
  RANGE_I("mip_rounding", mip_rounding, 0, 0, 4, 0);
  MIN_D("mip_maxtime_cpu", mip_maxtimecpu, 0.0, 1e8);
  MIN_D("mip_maxtime_real", mip_maxtimereal, 0.0, 1e8);
  // 0 stays as it is; negative values become 100000 here and 200000 for mip_maxsolves.
  MIN_I("mip_maxnodes", mip_maxnodes, 0, 100000);
  MIN_I("mip_maxsolves", mip_maxsolves, 0, 200000);
  MIN_D("mip_integer_tol", mip_integer_tol, 0.0, 1e-8);
  // Not a clamp: -0.1 and 1.5 both end at 1e-8.
  MAX_D("mip_integer_tol", mip_integer_tol, 1.0, 1e-8);
  // Values from -1 upwards are legal, so -0.5 stays and -2 becomes 1e-6.
  MIN_D("mip_integral_gap_abs", mip_integral_gap_abs, -1.0, 1e-6);
  MIN_D("mip_integral_gap_rel", mip_integral_gap_rel, -1.0, 1e-6);
  MIN_I("mip_outinterval", mip_outinterval, 1, 10);
  RANGE_I("mip_outlevel", mip_outlevel, 0, 1, 3, 1);
  RANGE_I("mip_outsub", mip_outsub, 0, 0, 2, 0);
  RANGE_I("mip_debug", mip_debug, 0, 0, 1, 0);
  RANGE_I("mip_implications", mip_implications, 0, 1, 1, 1);
  RANGE_I("mip_gub_branch", mip_gub_branch, 0, 0, 1, 0);
  RANGE_I("mip_knapsack", mip_knapsack, 0, 1, 2, 1);
  RANGE_I("mip_knapsack_types", mip_knapsack_types, 0, 1, 7, 1);
  RANGE_I("mip_terminate", mip_terminate, 0, 0, 1, 0);
  MIN_I("mip_strong_maxit", mip_strong_maxit, 0, 0);
  MIN_I("mip_strong_candlim", mip_strong_candlim, 0, 0);
  MIN_I("mip_strong_level", mip_strong_level, 0, 0);
  RANGE_I("mip_pseudoinit", mip_pseudoinit, 0, 0, 2, 0);
  RANGE_I("mip_intvar_strategy", mip_intvar_strategy, 0, 0, 2, 0);
  RANGE_I("mip_relaxable", mip_relaxable, 0, 1, 1, 1);
  RANGE_I("par_concurrent_evals", par_concurrent_evals, 0, 1, 1, 1);
  // -1 is legal; -2 and below become 1. The three thread counts that follow do not admit -1 and
  // fall back to 0.
  MIN_I("par_numthreads", par_numthreads, -1, 1);
  MIN_I("par_blasnumthreads", par_blasnumthreads, 0, 0);
  MIN_I("par_lsnumthreads", par_lsnumthreads, 0, 0);
  MIN_I("par_msnumthreads", par_msnumthreads, 0, 0);
  MIN_I("cg_pmem", cg_pmem, 0, 10);
}

#undef MIN_I
#undef RANGE_I
#undef MIN_D
#undef MAX_D

// Brings each tested option into its own range. The continuous group has to run before the
// multistart group: it turns a negative maxtime_cpu into 1e8, which the multistart cap can then
// lower. The warnings appear in the same order. Conflicts between options are left to
// chkspecdependencies.
void chkspecs(VPR_context *ctx) {
  chkspecsContinuous(ctx);
  chkspecsMultistart(ctx);
  chkspecsDetails(ctx);
  chkspecsMipAndThreads(ctx);
}

// ---------------------------------------------------------------------------------------------
// chkspecdependencies
// ---------------------------------------------------------------------------------------------
namespace {

// How first derivatives are obtained, worked out once by classifyGradients for
// ruleFiniteDifferences.
struct GradientFacts {
  bool exact;    // first derivatives come from user routines
  bool central;  // central differences are in use
};

// When isModelApi is not set, gradopt decides: 1 is exact, 3 and 5 are central, 2 and 4 are
// neither. When it is set, gradopt is not looked at and the answer comes from the model record.
GradientFacts classifyGradients(const VPR_context *ctx) {
  if (!ctx->isModelApi) {
    const int g = ctx->opt.gradopt;
    return {g == 1, g == 3 || g == 5};
  }
  // Counting as exact and not central makes ruleFiniteDifferences neither warn nor change
  // anything.
  if (!ctx->modelRecord) return {true, false};  // no callback structure at all
  const ModelOptionFacts model = modelOptionFacts(ctx->modelRecord);
  return {model.userDerivs != 0, model.fdKinds > 1};
}

// Without the model interface only 1e20 is accepted. Another value draws the warning and is put
// back to 1e20, so a repeated check stays silent.
void ruleBndrange(VPR_context *ctx) {
  OptionValues &o = ctx->opt;
  if (ctx->isModelApi || o.bndrange == 1e20) return;
  vpr_printf(ctx, "WARNING: Option bndrange=%e is not valid for this Vorpex interface.\n",
             o.bndrange);
  vpr_printf(ctx,
             "         Use VPR_INFBOUND=1e20 to set infinite bounds (bndrange value will be "
             "ignored).\n");
  o.bndrange = 1e20;
}

// Concerns the model interface only. hessopt 4 gives way to eval_fcga and becomes 6; the values in
// the first message are literals because the condition above has fixed them.
void ruleEvalFcga(VPR_context *ctx) {
  OptionValues &o = ctx->opt;
  if (!ctx->isModelApi || o.eval_fcga != 1 || o.hessopt != 4) return;
  vpr_printf(ctx, "WARNING: Option hessopt=%d not valid when eval_fcga=%d.\n", 4, 1);
  vpr_printf(ctx, "         Changing hessopt to %d (LBFGS).\n", 6);
  o.hessopt = 6;
}

// For models with at least one conic. bar_conic_enable is set to 1 without a message; algorithm 2,
// 3 and 4 become 1, while 0 and 5 are kept.
void ruleConic(VPR_context *ctx) {
  OptionValues &o = ctx->opt;
  if (!ctx->isModelApi || !ctx->modelRecord || modelOptionFacts(ctx->modelRecord).numConics <= 0)
    return;
  o.bar_conic_enable = 1;
  if (o.algorithm == 2 || o.algorithm == 3 || o.algorithm == 4) {
    vpr_printf(ctx, "WARNING: This model has L2 norm (e.g. conic) structure.\n");
    vpr_printf(ctx, "         Switching to Interior/Direct algorithm.\n");
    o.algorithm = 1;
  }
  // If 4 or 5 stayed here with algorithm 1, ruleHessianProducts would move the algorithm on to 2
  // and undo the switch above.
  if (o.hessopt == 4 || o.hessopt == 5) {
    vpr_printf(ctx, "WARNING: Option hessopt=%d not valid for model with L2 norm structure.\n",
               o.hessopt);
    vpr_printf(ctx, "         Changing hessopt to %d (LBFGS).\n", 6);
    o.hessopt = 6;
  }
}

// Keeps hessopt and adapts the algorithm, the reverse of the other hessopt rules: 1 becomes 2 and
// 4 becomes 3. The other algorithm values are left alone.
void ruleHessianProducts(VPR_context *ctx) {
  OptionValues &o = ctx->opt;
  if (o.hessopt != 4 && o.hessopt != 5) return;
  if (o.algorithm == 1) {
    vpr_printf(ctx, "WARNING: Option hessopt=%d not valid for Interior/Direct algorithm.\n",
               o.hessopt);
    vpr_printf(ctx, "         Switching to Interior/CG algorithm.\n");
    o.algorithm = 2;
  } else if (o.algorithm == 4) {
    vpr_printf(ctx, "WARNING: Option hessopt=%d not valid for Active-Set/SQP algorithm.\n",
               o.hessopt);
    vpr_printf(ctx, "         Switching to Active-Set/CG algorithm.\n");
    o.algorithm = 3;
  }
}

// Applies to algorithms 3 and 4. linsolver_ooc is set to 0, whereas bar_feasible only draws a
// warning and keeps its value.
void ruleActiveSet(VPR_context *ctx) {
  OptionValues &o = ctx->opt;
  if (o.algorithm != 3 && o.algorithm != 4) return;
  if (o.linsolver_ooc != 0) {
    vpr_printf(ctx, "WARNING: Option linsolver_ooc=%d not valid for Active-Set algorithms.\n",
               o.linsolver_ooc);
    vpr_printf(ctx, "         Setting linsolver_ooc=%d.\n", 0);
    o.linsolver_ooc = 0;
  }
  if (o.bar_feasible != 0)
    vpr_printf(ctx, "WARNING: Option bar_feasible not valid for Active-Set algorithms.\n");
}

// Warns without changing anything. For algorithms 3 and 4, ruleActiveSet has already set
// linsolver_ooc to 0, so that option is not reported twice.
void ruleLinsolverOnly(VPR_context *ctx) {
  const OptionValues &o = ctx->opt;
  if (o.linsolver_inexact > 0 && o.linsolver != 6)
    vpr_printf(ctx, "WARNING: Option linsolver_inexact=%d is not active for linsolver=%d.\n",
               o.linsolver_inexact, o.linsolver);
  if (o.linsolver_ooc > 0 && o.linsolver != 6)
    vpr_printf(ctx, "WARNING: Option linsolver_ooc=%d is not active for linsolver=%d.\n",
               o.linsolver_ooc, o.linsolver);
}

void ruleFiniteDifferences(VPR_context *ctx, const GradientFacts &g) {
  OptionValues &o = ctx->opt;
  // Algorithms 3 and 4 are left out because ruleActiveSet has already warned about bar_feasible
  // for them.
  if (!g.exact && (o.algorithm == 1 || o.algorithm == 2) &&
      (o.bar_feasible == 1 || o.bar_feasible == 3)) {
    vpr_printf(ctx,
               "WARNING: Option bar_feasible=%d not guaranteed when using finite difference "
               "gradients.\n",
               o.bar_feasible);
    vpr_printf(ctx, "         Use exact gradients to ensure feasibility stays satisfied.\n");
  }
  // Central differences evaluate on both sides of a point, so close to a bound one of the two can
  // fall outside it.
  if (g.central && o.honorbnds == 1) {
    vpr_printf(ctx,
               "WARNING: Option honorbnds not guaranteed when using central difference "
               "gradients.\n");
    vpr_printf(ctx,
               "         Use exact gradients or forward differences to ensure feasibility.\n");
  }
  // What comes before only warns; what follows changes options, and only when the gradients are
  // not exact.
  if (g.exact) return;
  // Only 4 is replaced; hessopt 5 stays valid with finite differences.
  if (o.hessopt == 4) {
    vpr_printf(ctx,
               "WARNING: Option hessopt=%d not valid when using finite difference gradients.\n",
               4);
    vpr_printf(ctx, "         Changing hessopt to %d (LBFGS).\n", 6);
    o.hessopt = 6;
  }
  // The check needs user derivatives to compare with, and here there are none.
  if (o.derivcheck == 1) {
    vpr_printf(ctx,
               "WARNING: Unable to perform a derivative check when using finite difference "
               "gradients.\n");
    vpr_printf(ctx, "         No derivative check will be performed.\n");
    o.derivcheck = 0;
  }
}

// Turns debug off only for the pair outlev 0 and debug 1; debug 2 is kept.
void ruleDebug(VPR_context *ctx) {
  OptionValues &o = ctx->opt;
  if (o.outlev != 0 || o.debug != 1) return;
  vpr_printf(ctx, "WARNING: Option debug=%d not valid when outlev=%d (debugging turned off).\n",
             1, 0);
  o.debug = 0;
}

// Only warns. That an option was set is inferred from a value other than 0, 1000 or 1e20, so
// setting it to just that value gives no message.
void ruleMultistartOff(VPR_context *ctx) {
  const OptionValues &o = ctx->opt;
  if (o.ms_enable != 0) return;
  if (o.ms_maxsolves != 0)
    vpr_printf(ctx, "WARNING: Option ms_maxsolves was set, but option ms_enable='no'.\n");
  if (!(o.ms_maxbndrange == 1000.0))
    vpr_printf(ctx, "WARNING: Option ms_maxbndrange was set, but option ms_enable='no'.\n");
  if (!(o.ms_startptrange == 1e20))
    vpr_printf(ctx, "WARNING: Option ms_startptrange was set, but option ms_enable='no'.\n");
  if (o.ms_seed != 0)
    vpr_printf(ctx, "WARNING: Option ms_seed was set, but option ms_enable='no'.\n");
}

// With algorithm 1 or 2 and bar_feasible 2 or 3, a bar_penaltycons of 1 is raised to 2; other
// values of it are kept.
void rulePenaltyCons(VPR_context *ctx) {
  OptionValues &o = ctx->opt;
  if (o.bar_penaltycons != 1 || (o.algorithm != 1 && o.algorithm != 2) ||
      (o.bar_feasible != 2 && o.bar_feasible != 3))
    return;
  vpr_printf(ctx, "WARNING: Option bar_feasible=%d requires bar_penaltycons=%d (all).\n",
             o.bar_feasible, 2);
  vpr_printf(ctx, "         Changing bar_penaltycons to %d.\n", 2);
  o.bar_penaltycons = 2;
}

}  // namespace

// The order matters, because rules change algorithm and hessopt, which later rules read. For a
// conic model with algorithm 4 and hessopt 5, ruleConic gives algorithm 1 and hessopt 6,
// ruleHessianProducts then finds nothing to do, and rulePenaltyCons tests algorithm 1 and not 4.
void chkspecdependencies(VPR_context *ctx) {
  // No rule changes gradopt or the model record, so the facts still hold when
  // ruleFiniteDifferences uses them.
  const GradientFacts g = classifyGradients(ctx);
  ruleBndrange(ctx);
  // Has to precede ruleHessianProducts: with eval_fcga 1, hessopt 4 and algorithm 1, hessopt
  // becomes 6 and the algorithm stays 1. The other way round the algorithm would first be switched
  // to 2.
  ruleEvalFcga(ctx);
  ruleConic(ctx);
  ruleHessianProducts(ctx);
  ruleActiveSet(ctx);
  ruleLinsolverOnly(ctx);
  ruleFiniteDifferences(ctx, g);
  ruleDebug(ctx);
  ruleMultistartOff(ctx);
  rulePenaltyCons(ctx);
}
