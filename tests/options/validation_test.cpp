// Validation at solve start: every range rule of chkspecs, the silent time caps, and each
// cross-option rule of chkspecdependencies.
#include <cmath>
#include <functional>

#include "model/model.h"
#include "options/validation.h"
#include "options_test_support.h"

namespace {

// Gives an integer option the form it has in the log. The table keeps bounds as double, so the
// cast drops the decimals: -1.0 becomes -1.
std::string fmtInt(double v) { return std::to_string((long long)v); }
// Six significant digits, trailing zeros dropped: 1e8 gives 1e+08 and 1e-8 gives 1e-08. The value
// tested below delta's bound, 1e-14 - 1, rounds to -1 in the text.
std::string fmtDbl(double v) {
  char buf[64];
  snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Both values come in already formatted, because integer and double options print differently. A
// negative maxtime_cpu, for example, ends in "from -1 to 1e+08".
std::string changing(const char *name, const std::string &from, const std::string &to) {
  return std::string("WARNING:  Detected an illegal value for a user option.\n") +
         "          Changing '" + name + "' from " + from + " to " + to + ".\n";
}

// One range rule: the printed name, the field, the lower bound and its reset, and (when hasHi)
// the upper bound and its reset; ms: tested only while multistart is on.
struct RangeRule {
  // The printed name is given apart from the field because they can differ: opttol_abs is the
  // field opttolabs, and presolve_debug is presolve_dbg.
  const char *name;
  // Just one of i and d is set, the other is null. That choice gives the type of the field and
  // decides how it is set, compared and printed.
  int32_t OptionValues::*i;
  double OptionValues::*d;
  // lo is the lowest legal value and rlo what a lower one becomes. They need not match: outlev has
  // the bounds 0 and 6 but goes to 2 from either side.
  double lo, rlo;
  bool hasHi;
  double hi, rhi;
  bool ms;
};

// RI and MI fill rows for int32_t fields, RD and MD for double fields. The R forms take an upper
// bound and its reset; the M forms have none and set hasHi to false. The MS_ forms do the same
// with ms set to true. The values follow the member order of RangeRule, so a change there must be
// made here too.
#define RI(n, f, lo, rlo, hi, rhi) {n, &OptionValues::f, nullptr, lo, rlo, true, hi, rhi, false}
#define MI(n, f, lo, rlo) {n, &OptionValues::f, nullptr, lo, rlo, false, 0, 0, false}
#define RD(n, f, lo, rlo, hi, rhi) {n, nullptr, &OptionValues::f, lo, rlo, true, hi, rhi, false}
#define MD(n, f, lo, rlo) {n, nullptr, &OptionValues::f, lo, rlo, false, 0, 0, false}
#define MS_MI(n, f, lo, rlo) {n, &OptionValues::f, nullptr, lo, rlo, false, 0, 0, true}
#define MS_RI(n, f, lo, rlo, hi, rhi) {n, &OptionValues::f, nullptr, lo, rlo, true, hi, rhi, true}
#define MS_MD(n, f, lo, rlo) {n, nullptr, &OptionValues::f, lo, rlo, false, 0, 0, true}

// A range rule in chkspecs needs a row here to be tested. Each check runs in its own context, so
// the order of the rows is free. Two examples: lmsize with 1, 1, 100, 100 means that 0 becomes 1
// and 101 becomes 100; bar_directinterval with -1, 10 means that -2 becomes 10 and that there is
// no upper bound.
const RangeRule kRangeRules[] = {
    RI("algorithm", algorithm, 0, 0, 5, 0),
    RI("ma_terminate", ma_terminate, 0, 1, 3, 1),
    RI("ma_outsub", ma_outsub, 0, 0, 1, 0),
    MI("maxit", maxit, 0, 0),
    RI("outmode", outmode, 0, 0, 2, 0),
    RI("outlev", outlev, 0, 2, 6, 2),
    RI("outappend", outappend, 0, 0, 1, 0),
    RI("hessopt", hessopt, 1, 1, 7, 1),
    RI("hessian_no_f", hessian_no_f, 0, 0, 1, 0),
    RI("gradopt", gradopt, 1, 1, 5, 1),
    RI("bar_initpt", bar_initpt, 0, 0, 3, 0),
    RI("soc", soc, 0, 1, 2, 1),
    RI("bar_feasible", bar_feasible, 0, 0, 3, 0),
    MD("opttol", opttol, 0, 0),
    MD("feastol", feastol, 0, 0),
    MD("opttol_abs", opttolabs, 0, 0),
    MD("feastol_abs", feastolabs, 0, 0),
    MD("infeastol", infeastol, 0, 0),
    MD("delta", delta, 1e-14, 1e-14),
    RD("linsolver_pivottol", linsolver_pivottol, 0, 0, 0.5, 0.5),
    MD("bar_initmu", bar_initmu, 0, 0),
    MD("bar_initpi_mpec", bar_initpi_mpec, 0, 0),
    RI("newpoint", newpoint, 0, 0, 3, 0),
    RI("honorbnds", honorbnds, 0, 2, 2, 2),
    RI("scale", scale, 0, 1, 3, 1),
    MI("cg_maxit", cg_maxit, 0, 0),
    MD("initpenalty", initpenalty, 0, 0),
    MD("act_lpfeastol", act_lpfeastol, 0, 0),
    MD("cg_stoptol", cg_stoptol, 0, 0),
    MD("bar_slackboundpush", bar_slackboundpush, 0, 0),
    MD("xtol", xtol, 0, 0),
    MI("xtol_iters", xtol_iters, 0, 0),
    RI("linesearch", linesearch, 0, 0, 2, 0),
    MD("objrange", objrange, 0, 1e20),
    MD("bndrange", bndrange, 0, 1e20),
    MD("bar_feasmodetol", bar_feasmodetol, 0, 0),
    MD("maxtime_cpu", maxtimecpu, 0, 1e8),
    MD("maxtime_real", maxtime_real, 0, 1e8),
    RI("bar_murule", bar_murule, 0, 0, 6, 0),
    RI("act_lpsolver", act_lpsolver, 1, 1, 3, 1),
    RI("act_qpalg", act_qpalg, 0, 0, 3, 0),
    RI("lmsize", lmsize, 1, 1, 100, 100),
    MI("restarts", restarts, 0, 0),
    MI("restarts_maxit", restarts_maxit, 0, 0),
    RI("linsolver", linsolver, 0, 0, 6, 0),
    RI("blasoption", blasoption, 0, 1, 2, 1),
    RI("linsolver_inexact", linsolver_inexact, 0, 0, 1, 0),
    RD("linsolver_inexacttol", linsolver_inexacttol, 0, 0.001, 1, 1),
    RI("linsolver_ooc", linsolver_ooc, 0, 0, 2, 0),
    MD("ma_maxtime_cpu", ma_maxtime_cpu, 0, 1e8),
    MD("ma_maxtime_real", ma_maxtime_real, 0, 1e8),
    MD("tuner_maxtime_cpu", tuner_maxtime_cpu, 0, 1e8),
    MD("tuner_maxtime_real", tuner_maxtime_real, 0, 1e8),
    MI("bar_maxcrossit", bar_maxcrossit, 0, 0),
    RI("ms_enable", ms_enable, 0, 0, 1, 0),
    MS_MI("ms_maxsolves", ms_maxsolves, 0, 0),
    MS_MD("ms_maxbndrange", ms_maxbndrange, 0, 1000),
    MS_MD("ms_startptrange", ms_startptrange, 0, 1e20),
    MS_MI("ms_seed", ms_seed, 0, 0),
    MS_MD("ms_maxtime_cpu", ms_maxtime_cpu, 0, 1e8),
    MS_MD("ms_maxtime_real", ms_maxtime_real, 0, 1e8),
    MS_MI("ms_num_to_save", ms_num_to_save, 0, 0),
    MS_MD("ms_savetol", ms_savetol, 0, 1e-6),
    MS_RI("ms_terminate", ms_terminate, 0, 0, 3, 0),
    MS_RI("ms_deterministic", ms_deterministic, 0, 1, 1, 1),
    MS_RI("ms_outsub", ms_outsub, 0, 0, 1, 0),
    RI("presolve", presolve, 0, 1, 1, 1),
    RI("presolve_debug", presolve_dbg, 0, 0, 2, 0),
    MD("presolve_tol", presolve_tol, 0, 0),
    MD("ftol", ftol, 0, 0),
    MI("ftol_iters", ftol_iters, 1, 5),
    RI("datacheck", datacheck, 0, 1, 1, 1),
    RI("out_csvinfo", out_csvinfo, 0, 0, 1, 0),
    RI("derivcheck", derivcheck, 0, 0, 3, 0),
    RI("derivcheck_terminate", derivcheck_terminate, 1, 1, 2, 1),
    RI("derivcheck_type", derivcheck_type, 1, 1, 2, 1),
    MD("derivcheck_tol", derivcheck_tol, 0, 0),
    MI("bar_directinterval", bar_directinterval, -1, 10),
    MI("bar_maxrefactor", bar_maxrefactor, -1, -1),
    MI("linesearch_maxtrials", linesearch_maxtrials, 0, 3),
    RI("bar_penaltyrule", bar_penaltyrule, 0, 0, 2, 0),
    RI("bar_penaltycons", bar_penaltycons, 0, 0, 3, 0),
    RI("bar_switchrule", bar_switchrule, 0, 0, 3, 0),
    RI("bar_switchobj", bar_switchobj, 0, 1, 2, 1),
    RI("act_parametric", act_parametric, 0, 1, 2, 1),
    RI("act_lpdumpmps", act_lpdumpmps, 0, 0, 1, 0),
    RI("act_lpalg", act_lpalg, 0, 0, 3, 0),
    RI("act_lppresolve", act_lppresolve, 0, 0, 1, 0),
    RI("act_lppenalty", act_lppenalty, 0, 1, 3, 1),
    RI("bar_conic_enable", bar_conic_enable, 0, 0, 1, 0),
    RI("convex", convex, 0, 0, 1, 0),
    RI("out_hints", out_hints, 0, 1, 1, 1),
    RI("eval_fcga", eval_fcga, 0, 0, 1, 0),
    RI("bar_watchdog", bar_watchdog, 0, 0, 1, 0),
    MI("simplex_maxit", simplex_maxit, 0, 0),
    RI("cg_precond", cg_precond, 0, 0, 1, 0),
    RI("debug", debug, 0, 0, 2, 0),
    RI("tuner", tuner, 0, 0, 1, 0),
    RI("tuner_outsub", tuner_outsub, 0, 0, 2, 0),
    RI("tuner_terminate", tuner_terminate, 0, 0, 3, 0),
    RI("bar_refinement", bar_refinement, 0, 0, 1, 0),
    RI("bar_relaxcons", bar_relaxcons, 0, 2, 3, 2),
    RI("mip_method", mip_method, 0, 0, 3, 0),
    RI("mip_nodealg", mip_nodealg, 0, 0, 5, 0),
    RI("mip_rootalg", mip_rootalg, 0, 0, 5, 0),
    RI("mip_heuristic", mip_heuristic, 0, 0, 3, 0),
    MI("mip_heuristic_maxit", mip_heuristic_maxit, 0, 0),
    RI("mip_heuristic_terminate", mip_heuristic_terminate, 1, 1, 2, 1),
    RI("mip_lpalg", mip_lpalg, 0, 0, 3, 0),
    RI("mip_branchrule", mip_branchrule, 0, 0, 3, 0),
    RI("mip_selectrule", mip_selectrule, 0, 0, 3, 0),
    RI("mip_selectdir", mip_selectdir, 0, 0, 1, 0),
    RI("mip_rounding", mip_rounding, 0, 0, 4, 0),
    MD("mip_maxtime_cpu", mip_maxtimecpu, 0, 1e8),
    MD("mip_maxtime_real", mip_maxtimereal, 0, 1e8),
    MI("mip_maxnodes", mip_maxnodes, 0, 100000),
    MI("mip_maxsolves", mip_maxsolves, 0, 200000),
    RD("mip_integer_tol", mip_integer_tol, 0, 1e-8, 1, 1e-8),
    MD("mip_integral_gap_abs", mip_integral_gap_abs, -1, 1e-6),
    MD("mip_integral_gap_rel", mip_integral_gap_rel, -1, 1e-6),
    MI("mip_outinterval", mip_outinterval, 1, 10),
    RI("mip_outlevel", mip_outlevel, 0, 1, 3, 1),
    RI("mip_outsub", mip_outsub, 0, 0, 2, 0),
    RI("mip_debug", mip_debug, 0, 0, 1, 0),
    RI("mip_implications", mip_implications, 0, 1, 1, 1),
    RI("mip_gub_branch", mip_gub_branch, 0, 0, 1, 0),
    RI("mip_knapsack", mip_knapsack, 0, 1, 2, 1),
    RI("mip_knapsack_types", mip_knapsack_types, 0, 1, 7, 1),
    RI("mip_terminate", mip_terminate, 0, 0, 1, 0),
    MI("mip_strong_maxit", mip_strong_maxit, 0, 0),
    MI("mip_strong_candlim", mip_strong_candlim, 0, 0),
    MI("mip_strong_level", mip_strong_level, 0, 0),
    RI("mip_pseudoinit", mip_pseudoinit, 0, 0, 2, 0),
    RI("mip_intvar_strategy", mip_intvar_strategy, 0, 0, 2, 0),
    RI("mip_relaxable", mip_relaxable, 0, 1, 1, 1),
    RI("par_concurrent_evals", par_concurrent_evals, 0, 1, 1, 1),
    MI("par_numthreads", par_numthreads, -1, 1),
    MI("par_blasnumthreads", par_blasnumthreads, 0, 0),
    MI("par_lsnumthreads", par_lsnumthreads, 0, 0),
    MI("par_msnumthreads", par_msnumthreads, 0, 0),
    MI("cg_pmem", cg_pmem, 0, 10),
};

// Sets the rule's field to value in a fresh context, runs chkspecs, and checks the field and the
// log.
void checkRule(const RangeRule &r, double value, double expected, const std::string &log) {
  CapturedContext c;
  // The rules marked ms are skipped while multistart is off, so it must be on here, or the illegal
  // value would stay without a message.
  if (r.ms) c->opt.ms_enable = 1;
  if (r.i)
    c->opt.*(r.i) = (int32_t)value;
  else
    c->opt.*(r.d) = value;
  // Runs the whole of chkspecs, not one rule. That works only because the other options are at
  // their defaults, which are legal and add nothing to the log.
  chkspecs(c.get());
  if (r.i)
    EXPECT_EQ(c->opt.*(r.i), (int32_t)expected) << r.name << " = " << value;
  else
    EXPECT_EQ(c->opt.*(r.d), expected) << r.name << " = " << value;
  // The whole log must match, so an extra message fails as well as a missing one. A low
  // ma_maxtime_cpu can also cap maxtime_cpu, but that is silent and does not disturb this check.
  EXPECT_EQ(c.take(), log) << r.name << " = " << value;
}

TEST(Chkspecs, EveryRangeRuleResetsAndWarns) {
  for (const RangeRule &r : kRangeRules) {
    auto fmt = r.i ? fmtInt : fmtDbl;
    // One step outside each bound: for ms_terminate, with bounds 0 and 3, these are -1 and 4. In a
    // row without an upper bound, above is 1 and is not used.
    const double below = r.lo - 1, above = r.hi + 1;
    checkRule(r, below, r.rlo, changing(r.name, fmt(below), fmt(r.rlo)));
    checkRule(r, r.lo, r.lo, "");  // the bound itself is legal
    if (r.hasHi) {
      // The upper reset can differ from the lower one: linsolver_inexacttol goes from -1 to 0.001
      // but from 2 to 1.
      checkRule(r, above, r.rhi, changing(r.name, fmt(above), fmt(r.rhi)));
      checkRule(r, r.hi, r.hi, "");
    }
  }
}

TEST(Chkspecs, DefaultsAreLegalAndUntestedOptionsKeepAnyValue) {
  CapturedContext c;
  // checkRule relies on this: a default that drew a warning would show up in the logs of other
  // options' rows.
  chkspecs(c.get());
  EXPECT_EQ(c.take(), "");
  // The first three options have no row in the range table, so even negative or infinite values
  // must pass through without a message.
  c->opt.fstopval = -INFINITY;
  c->opt.maxfevals = -100;
  c->opt.mip_knapsack_maxcuts = -50;
  // feastol has a lower bound of 0, but NaN does not compare as less than 0, so it is not taken
  // for an illegal value and stays as it is.
  c->opt.feastol = std::nan("");
  c->opt.ms_seed = -3;  // multistart is off: not tested here
  chkspecs(c.get());
  EXPECT_EQ(c.take(), "");
  EXPECT_EQ(c->opt.fstopval, -INFINITY);
  EXPECT_EQ(c->opt.maxfevals, -100);
  EXPECT_EQ(c->opt.mip_knapsack_maxcuts, -50);
  // NaN is not equal to itself, so EXPECT_EQ would fail here even when the value was kept.
  EXPECT_TRUE(std::isnan(c->opt.feastol));
  EXPECT_EQ(c->opt.ms_seed, -3);
}

TEST(Chkspecs, TimeLimitsAreCappedSilentlyByTheDriverLimits) {
  struct Case {
    double ma, tuner, ms;
    int msEnable;
    // The smallest of 500, ma, tuner and, with multistart on, ms.
    double expected;
  };
  // A limit of 1e8 lies above the 500 set below and so caps nothing. In the fourth row two limits
  // are at work, and the smaller one wins: min(500, 100, 50) = 50.
  const Case cases[] = {
      {100, 1e8, 1e8, 0, 100},  // multi-algorithm cap
      {1e8, 70, 1e8, 0, 70},    // tuner cap
      {100, 1e8, 50, 0, 100},   // multistart off: its limit does not apply
      {100, 1e8, 50, 1, 50},    // multistart on
      {1e8, 1e8, 1e8, 0, 500},
  };
  for (const Case &k : cases) {
    CapturedContext c;
    c->opt.maxtimecpu = 500;
    c->opt.maxtime_real = 500;
    c->opt.ma_maxtime_cpu = c->opt.ma_maxtime_real = k.ma;
    c->opt.tuner_maxtime_cpu = c->opt.tuner_maxtime_real = k.tuner;
    c->opt.ms_maxtime_cpu = c->opt.ms_maxtime_real = k.ms;
    c->opt.ms_enable = k.msEnable;
    chkspecs(c.get());
    EXPECT_EQ(c->opt.maxtimecpu, k.expected);
    EXPECT_EQ(c->opt.maxtime_real, k.expected);
    EXPECT_EQ(c.take(), "");
  }
}

// ---------------------------------------------------------------------------------------------
// Cross-option rules
// ---------------------------------------------------------------------------------------------
struct DependencyCase {
  // Starts with the number of the rule that the row tests. It is printed when the log differs; a
  // failure inside check does not show it.
  const char *what;
  int modelApi;  // 1: model-building context with the model below
  // Read only when modelApi is 1. In the rows below, fdKinds 1 brings the general
  // finite-difference warning and 3 the one for central differences; userDerivs 1 keeps the
  // warning away even with fdKinds 1.
  int numConics, userDerivs, fdKinds;
  std::function<void(OptionValues &)> set;
  std::function<void(const OptionValues &)> check;
  std::string log;
};

void runDependencyCase(const DependencyCase &k) {
  CapturedContext c;
  // Zeroed, so that fields the case does not fill are 0 or null. It is declared after the context
  // and is therefore destroyed before it.
  VXMOD model{};
  if (k.modelApi) {
    c.makeModelApi();
    model.numConics = k.numConics;
    model.userDerivs = k.userDerivs;
    model.fdKinds = k.fdKinds;
    c->modelRecord = &model;
  }
  k.set(c->opt);
  // Only the cross-option rules run, not chkspecs, so a value out of range, such as ms_seed = -3,
  // can be used and must come through unchanged.
  chkspecdependencies(c.get());
  k.check(c->opt);
  EXPECT_EQ(c.take(), k.log) << k.what;
  // The model dies before the context does, as locals are destroyed in reverse order. Clearing the
  // pointer keeps the context from holding the address of a dead object during its own
  // destruction.
  c->modelRecord = nullptr;
}

// Second line of each message that moves hessopt to 6. As a std::string it also lets the rows join
// literals with +, which two plain literals do not allow.
const std::string kLbfgs = "         Changing hessopt to 6 (LBFGS).\n";

TEST(Chkspecdependencies, EachRule) {
  const DependencyCase cases[] = {
      {"1 classic bndrange", 0, 0, 0, 0, [](OptionValues &o) { o.bndrange = 1e30; },
       [](const OptionValues &o) { EXPECT_EQ(o.bndrange, 1e20); },
       "WARNING: Option bndrange=1.000000e+30 is not valid for this Vorpex interface.\n"
       "         Use VPR_INFBOUND=1e20 to set infinite bounds (bndrange value will be "
       "ignored).\n"},
      {"1 model bndrange kept", 1, 0, 1, 0, [](OptionValues &o) { o.bndrange = 1e30; },
       [](const OptionValues &o) { EXPECT_EQ(o.bndrange, 1e30); }, ""},
      {"2 eval_fcga", 1, 0, 1, 0, [](OptionValues &o) { o.eval_fcga = 1; o.hessopt = 4; },
       [](const OptionValues &o) { EXPECT_EQ(o.hessopt, 6); },
       "WARNING: Option hessopt=4 not valid when eval_fcga=1.\n" + kLbfgs},
      {"2 classic eval_fcga", 0, 0, 0, 0, [](OptionValues &o) { o.eval_fcga = 1; o.hessopt = 4; },
       [](const OptionValues &o) { EXPECT_EQ(o.hessopt, 4); }, ""},
      {"3 conic", 1, 2, 1, 0, [](OptionValues &o) { o.algorithm = 3; o.hessopt = 5; },
       [](const OptionValues &o) {
         // Conic structure turns this on without a message. The two other changes are reported:
         // algorithm 3 to 1 and hessopt 5 to 6.
         EXPECT_EQ(o.bar_conic_enable, 1);
         EXPECT_EQ(o.algorithm, 1);
         EXPECT_EQ(o.hessopt, 6);
       },
       "WARNING: This model has L2 norm (e.g. conic) structure.\n"
       "         Switching to Interior/Direct algorithm.\n"
       "WARNING: Option hessopt=5 not valid for model with L2 norm structure.\n" + kLbfgs},
      {"3 conic, automatic algorithm", 1, 1, 1, 0, [](OptionValues &) {},
       [](const OptionValues &o) {
         EXPECT_EQ(o.bar_conic_enable, 1);
         EXPECT_EQ(o.algorithm, 0);
       },
       ""},
      {"4 direct with products", 0, 0, 0, 0, [](OptionValues &o) { o.algorithm = 1; o.hessopt = 5; },
       [](const OptionValues &o) {
         EXPECT_EQ(o.algorithm, 2);
         EXPECT_EQ(o.hessopt, 5);
       },
       "WARNING: Option hessopt=5 not valid for Interior/Direct algorithm.\n"
       "         Switching to Interior/CG algorithm.\n"},
      {"5 sqp with products and finite differences", 0, 0, 0, 0,
       [](OptionValues &o) { o.algorithm = 4; o.hessopt = 4; o.gradopt = 2; },
       [](const OptionValues &o) {
         // Two rules act in turn. The first sees hessopt=4 and moves algorithm from 4 to 3; the
         // later one replaces hessopt by 6 because of gradopt=2. The algorithm is not moved back,
         // so the order of these rules matters: the other way round, the first would no longer
         // find hessopt=4.
         EXPECT_EQ(o.algorithm, 3);
         EXPECT_EQ(o.hessopt, 6);
       },
       "WARNING: Option hessopt=4 not valid for Active-Set/SQP algorithm.\n"
       "         Switching to Active-Set/CG algorithm.\n"
       "WARNING: Option hessopt=4 not valid when using finite difference gradients.\n" + kLbfgs},
      {"6 active set", 0, 0, 0, 0,
       [](OptionValues &o) { o.algorithm = 3; o.linsolver_ooc = 2; o.bar_feasible = 1; },
       [](const OptionValues &o) {
         // The two options are treated differently: linsolver_ooc is reset, while bar_feasible
         // keeps its value and only draws a warning.
         EXPECT_EQ(o.linsolver_ooc, 0);
         EXPECT_EQ(o.bar_feasible, 1);
       },
       "WARNING: Option linsolver_ooc=2 not valid for Active-Set algorithms.\n"
       "         Setting linsolver_ooc=0.\n"
       "WARNING: Option bar_feasible not valid for Active-Set algorithms.\n"},
      {"7 and 8 inexact and out of core without PARDISO", 0, 0, 0, 0,
       [](OptionValues &o) { o.linsolver_inexact = 1; o.linsolver_ooc = 1; o.linsolver = 4; },
       [](const OptionValues &o) {
         // Both options keep their values; the messages only say that they are not active with
         // linsolver=4. With linsolver=6 the next row expects no message.
         EXPECT_EQ(o.linsolver_inexact, 1);
         EXPECT_EQ(o.linsolver_ooc, 1);
       },
       "WARNING: Option linsolver_inexact=1 is not active for linsolver=4.\n"
       "WARNING: Option linsolver_ooc=1 is not active for linsolver=4.\n"},
      {"7 and 8 with PARDISO", 0, 0, 0, 0,
       [](OptionValues &o) { o.linsolver_inexact = 1; o.linsolver_ooc = 1; o.linsolver = 6; },
       [](const OptionValues &) {}, ""},
      {"9 feasibility with finite differences", 0, 0, 0, 0,
       [](OptionValues &o) { o.gradopt = 2; o.algorithm = 2; o.bar_feasible = 3; },
       [](const OptionValues &o) { EXPECT_EQ(o.bar_feasible, 3); },
       "WARNING: Option bar_feasible=3 not guaranteed when using finite difference gradients.\n"
       "         Use exact gradients to ensure feasibility stays satisfied.\n"},
      {"9 model with forward differences", 1, 0, 0, 1,
       [](OptionValues &o) { o.algorithm = 1; o.bar_feasible = 1; },
       [](const OptionValues &) {},
       "WARNING: Option bar_feasible=1 not guaranteed when using finite difference gradients.\n"
       "         Use exact gradients to ensure feasibility stays satisfied.\n"},
      {"9 model with own gradients", 1, 0, 1, 1,
       [](OptionValues &o) { o.algorithm = 1; o.bar_feasible = 1; o.hessopt = 4; },
       [](const OptionValues &o) { EXPECT_EQ(o.algorithm, 2); },
       "WARNING: Option hessopt=4 not valid for Interior/Direct algorithm.\n"
       "         Switching to Interior/CG algorithm.\n"},
      {"10 central differences", 0, 0, 0, 0, [](OptionValues &o) { o.gradopt = 5; o.honorbnds = 1; },
       [](const OptionValues &o) { EXPECT_EQ(o.honorbnds, 1); },
       "WARNING: Option honorbnds not guaranteed when using central difference gradients.\n"
       "         Use exact gradients or forward differences to ensure feasibility.\n"},
      {"10 model with central differences", 1, 0, 0, 3, [](OptionValues &o) { o.honorbnds = 1; },
       [](const OptionValues &) {},
       "WARNING: Option honorbnds not guaranteed when using central difference gradients.\n"
       "         Use exact gradients or forward differences to ensure feasibility.\n"},
      {"11 finite differences", 0, 0, 0, 0,
       [](OptionValues &o) { o.gradopt = 3; o.hessopt = 4; o.derivcheck = 1; },
       [](const OptionValues &o) {
         EXPECT_EQ(o.hessopt, 6);
         // A derivcheck of 1 is turned off, while the next row shows that 2 stays with finite
         // differences.
         EXPECT_EQ(o.derivcheck, 0);
       },
       "WARNING: Option hessopt=4 not valid when using finite difference gradients.\n" + kLbfgs +
           "WARNING: Unable to perform a derivative check when using finite difference "
           "gradients.\n"
           "         No derivative check will be performed.\n"},
      {"11 second-derivative check stays", 0, 0, 0, 0,
       [](OptionValues &o) { o.gradopt = 2; o.derivcheck = 2; },
       [](const OptionValues &o) { EXPECT_EQ(o.derivcheck, 2); }, ""},
      {"12 debug without output", 0, 0, 0, 0, [](OptionValues &o) { o.outlev = 0; o.debug = 1; },
       [](const OptionValues &o) { EXPECT_EQ(o.debug, 0); }, ""},
      {"12 execution trace stays", 0, 0, 0, 0, [](OptionValues &o) { o.outlev = 0; o.debug = 2; },
       [](const OptionValues &o) { EXPECT_EQ(o.debug, 2); }, ""},
      {"13 multistart options while it is off", 0, 0, 0, 0,
       [](OptionValues &o) {
         // The fields are written directly, so the rule can tell that an option was set only from
         // a value that differs from the default. NaN counts as set too.
         o.ms_maxsolves = 5;
         o.ms_maxbndrange = std::nan("");
         o.ms_startptrange = 1e19;
         // Below the range bound of 0, but ranges are not tested here, so the value is reported as
         // set and stays.
         o.ms_seed = -3;
       },
       [](const OptionValues &o) { EXPECT_EQ(o.ms_seed, -3); },
       "WARNING: Option ms_maxsolves was set, but option ms_enable='no'.\n"
       "WARNING: Option ms_maxbndrange was set, but option ms_enable='no'.\n"
       "WARNING: Option ms_startptrange was set, but option ms_enable='no'.\n"
       "WARNING: Option ms_seed was set, but option ms_enable='no'.\n"},
      {"13 multistart on", 0, 0, 0, 0, [](OptionValues &o) { o.ms_enable = 1; o.ms_seed = 9; },
       [](const OptionValues &) {}, ""},
      {"14 penalty of every constraint", 0, 0, 0, 0,
       [](OptionValues &o) { o.bar_penaltycons = 1; o.algorithm = 1; o.bar_feasible = 2; },
       [](const OptionValues &o) { EXPECT_EQ(o.bar_penaltycons, 2); },
       "WARNING: Option bar_feasible=2 requires bar_penaltycons=2 (all).\n"
       "         Changing bar_penaltycons to 2.\n"},
      {"14 not for the active-set method", 0, 0, 0, 0,
       [](OptionValues &o) { o.bar_penaltycons = 1; o.algorithm = 3; o.bar_feasible = 2; },
       [](const OptionValues &o) { EXPECT_EQ(o.bar_penaltycons, 1); },
       "WARNING: Option bar_feasible not valid for Active-Set algorithms.\n"},
  };
  for (const DependencyCase &k : cases) runDependencyCase(k);
}

TEST(Chkspecdependencies, DefaultsProduceNothing) {
  CapturedContext c;
  const OptionValues before = c->opt;
  chkspecdependencies(c.get());
  EXPECT_EQ(c.take(), "");
  // Compares the raw bytes, so a change to any field is caught without naming the fields. Text
  // options count as unchanged only if their pointers are the same.
  EXPECT_EQ(memcmp(&before, &c->opt, sizeof before), 0);
}

}  // namespace
