// The listing of non-default options: what is listed, in which order, and the exact layout.
#include <sstream>
#include <vector>

#include "options/options_echo.h"
#include "options/options_snapshot.h"
#include "options_test_support.h"

namespace {

// The names of a listing, one per line: the text before the colon (or before the blanks).
std::vector<std::string> listedNames(const std::string &log) {
  // The cut falls at the first colon or blank, whichever comes first, because both layouts occur:
  // "act_lpfeastol            1e-05" has no colon, and the tuner's "convex     :" has blanks
  // before it. An empty log gives an empty vector, and an empty line would give an empty name, so
  // a stray blank line fails the comparison.
  std::vector<std::string> names;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) names.push_back(line.substr(0, line.find_first_of(": ")));
  return names;
}

// Splitting is on white space alone. The order lists below are built from adjacent string
// literals, which the compiler joins without a separator, so each literal but the last must end in
// a blank or two names would fuse into one.
std::vector<std::string> split(const char *list) {
  std::vector<std::string> out;
  std::istringstream in(list);
  std::string name;
  while (in >> name) out.push_back(name);
  return out;
}

// All three listings write to the same log, so the single take() at the end covers them together.
// The tuner listing reads a stored record, which is why storeOptions has to run first.
TEST(OptionEcho, DefaultContextPrintsNothing) {
  CapturedContext c;
  printOptions(c.get());
  printMinlpOptions(c.get());
  OptionsRecord *record = nullptr;
  storeOptions(c.get(), &record);
  printTunerOptions(c.get(), record);
  freeOptionsRecord(&record);
  EXPECT_EQ(c.take(), "");
}

TEST(OptionEcho, ExactLinesOfAFewChangedOptions) {
  CapturedContext c;
  c->opt.outlev = 3;
  printOptions(c.get());
  // The name and its colon are padded to 25 characters, so the value starts in column 26.
  // "outlev:" takes 7 of them and 18 blanks follow.
  EXPECT_EQ(c.take(), "outlev:                  3\n");

  // The fields are set in a different order from the one expected below: lines come out in the
  // listing's own order, not in the order of the changes.
  c->opt.algorithm = 2;
  c->opt.act_lpfeastol = 1e-5;
  c->opt.feastolabs = 1e-6;
  c->opt.maxtimecpu = 60;
  // Adding 1e-17 moves 0.1 to the next double, about 1.4e-17 higher, so an exact comparison would
  // list this option. Its absence below shows that tiny relative differences count as default.
  c->opt.bar_initmu = 0.1 + 1e-17;  // equal to the default in the relative sense
  vpr_strdup(c.get(), &c->opt.outname, "run.log");
  vpr_strdup(c.get(), &c->opt.cplexlibname, "/opt/libcplex.so");  // act_lpsolver is not cplex
  printOptions(c.get());
  EXPECT_EQ(c.take(),
            "algorithm:               2\n"
            "act_lpfeastol            1e-05\n"
            "feastol_abs:             1e-06\n"
            "maxtime_cpu:             60\n"
            "outlev:                  3\n"
            "outname:                 run.log\n");

  c->opt.bar_initmu = 0.11;
  // Choosing 2 makes the cplexlibname set earlier appear, although the name itself has not changed
  // since the last listing.
  c->opt.act_lpsolver = 2;
  // Multistart also brings in ms_maxsolves, which is printed with its untouched value 0.
  c->opt.ms_enable = 1;
  c->opt.tuner = 1;
  printOptions(c.get());
  EXPECT_EQ(c.take(),
            "algorithm:               2\n"
            "act_lpfeastol            1e-05\n"
            "act_lpsolver:            2\n"
            "bar_initmu:              0.11\n"
            "cplexlibname:            /opt/libcplex.so\n"
            "feastol_abs:             1e-06\n"
            "maxtime_cpu:             60\n"
            "ms_enable:               1\n"
            "ms_maxsolves:            0\n"
            "outlev:                  3\n"
            "outname:                 run.log\n"
            "tuner:                   1\n");
}

TEST(OptionEcho, FeastolabsDefaultFollowsTheContextKind) {
  // The argument 1 builds a subproblem context, whose feastolabs starts at 1e-6. The same value is
  // therefore a change to list in the top context and the silent default in the node.
  CapturedContext top, node(1);
  top->opt.feastolabs = 1e-6;
  printOptions(top.get());
  EXPECT_EQ(top.take(), "feastol_abs:             1e-06\n");
  EXPECT_EQ(node->opt.feastolabs, 1e-6);
  printOptions(node.get());
  EXPECT_EQ(node.take(), "");
}

TEST(OptionEcho, NothingAtOutputLevelZero) {
  CapturedContext c;
  // Level 0 silences both listings even though options from each of them are changed below.
  c->opt.outlev = 0;
  c->opt.algorithm = 3;
  c->opt.mip_method = 2;
  printOptions(c.get());
  printMinlpOptions(c.get());
  EXPECT_EQ(c.take(), "");
}

// Expected order of printOptions. It is not strictly alphabetical: ms_enable comes before
// ms_deterministic, and plenorlibname follows the tuner options. Both library names stand here,
// and the test drops the one that does not belong to the chosen LP solver.
const char *const kPrintOptionsOrder =
    "algorithm act_lpalg act_lpdumpmps act_lpfeastol act_lppenalty act_lppresolve act_lpsolver "
    "act_parametric act_qpalg bar_conic_enable bar_directinterval bar_feasible bar_feasmodetol "
    "bar_initmu bar_initpi_mpec bar_initpt bar_maxcrossit bar_maxrefactor bar_murule "
    "bar_penaltycons bar_penaltyrule bar_refinement bar_relaxcons bar_slackboundpush "
    "bar_switchobj bar_switchrule bar_watchdog blasoption blasoptionlib bndrange cg_maxit "
    "cg_pmem cg_precond cg_stoptol convex cplexlibname datacheck debug delta derivcheck "
    "derivcheck_terminate derivcheck_type derivcheck_tol eval_fcga feastol feastol_abs fstopval "
    "ftol ftol_iters gradopt hessopt hessian_no_f honorbnds infeastol initpenalty linesearch "
    "linesearch_maxtrials linsolver linsolver_inexact linsolver_inexacttol linsolver_ooc "
    "linsolver_pivottol lmsize ma_maxtime_cpu ma_maxtime_real ma_outsub ma_terminate maxfevals "
    "maxit maxtime_cpu maxtime_real ms_enable ms_deterministic ms_maxbndrange ms_startptrange "
    "ms_seed ms_maxsolves ms_maxtime_cpu ms_maxtime_real ms_num_to_save ms_outsub ms_savetol "
    "ms_terminate par_msnumthreads newpoint objrange opttol opttol_abs out_csvinfo out_csvname "
    "out_hints outappend outdir outlev outmode outname par_concurrent_evals par_blasnumthreads "
    "par_lsnumthreads par_numthreads presolve presolve_dbg presolve_tol restarts restarts_maxit "
    "scale soc tuner tuner_optionsfile tuner_maxtime_cpu tuner_maxtime_real tuner_outsub "
    "tuner_terminate plenorlibname xtol xtol_iters";

// Expected order of printMinlpOptions. These mip_ names do not occur in the other two lists, so a
// new option of this group belongs here only.
const char *const kMinlpOrder =
    "mip_branchrule mip_debug mip_gub_branch mip_heuristic mip_heuristic_maxit "
    "mip_heuristic_terminate mip_implications mip_integer_tol mip_integral_gap_abs "
    "mip_integral_gap_rel mip_intvar_strategy mip_knapsack mip_knapsack_maxcuts "
    "mip_knapsack_types mip_lpalg mip_maxnodes mip_maxsolves mip_maxtime_cpu mip_maxtime_real "
    "mip_method mip_nodealg mip_outinterval mip_outlevel mip_outsub mip_pseudoinit "
    "mip_relaxable mip_rootalg mip_rounding mip_selectdir mip_selectrule mip_strong_candlim "
    "mip_strong_level mip_strong_maxit mip_terminate";

// Expected order of printTunerOptions: the first list without act_lpdumpmps, bar_watchdog,
// datacheck, the derivcheck options, fstopval, ftol, ftol_iters, maxtime_cpu, maxtime_real,
// out_csvinfo, out_csvname, tuner_optionsfile and xtol_iters. An option added to the first list
// needs a decision about this one too.
const char *const kTunerOrder =
    "algorithm act_lpalg act_lpfeastol act_lppenalty act_lppresolve act_lpsolver act_parametric "
    "act_qpalg bar_conic_enable bar_directinterval bar_feasible bar_feasmodetol bar_initmu "
    "bar_initpi_mpec bar_initpt bar_maxcrossit bar_maxrefactor bar_murule bar_penaltycons "
    "bar_penaltyrule bar_refinement bar_relaxcons bar_slackboundpush bar_switchobj "
    "bar_switchrule blasoption blasoptionlib bndrange cg_maxit cg_pmem cg_precond cg_stoptol "
    "convex cplexlibname debug delta eval_fcga feastol feastol_abs gradopt hessopt hessian_no_f "
    "honorbnds infeastol initpenalty linesearch linesearch_maxtrials linsolver linsolver_inexact "
    "linsolver_inexacttol linsolver_ooc linsolver_pivottol lmsize ma_maxtime_cpu "
    "ma_maxtime_real ma_outsub ma_terminate maxfevals maxit ms_enable ms_deterministic "
    "ms_maxbndrange ms_startptrange ms_seed ms_maxsolves ms_maxtime_cpu ms_maxtime_real "
    "ms_num_to_save ms_outsub ms_savetol ms_terminate par_msnumthreads newpoint objrange opttol "
    "opttol_abs out_hints outappend outdir outlev outmode outname par_concurrent_evals "
    "par_blasnumthreads par_lsnumthreads par_numthreads presolve presolve_dbg presolve_tol "
    "restarts restarts_maxit scale soc tuner tuner_maxtime_cpu tuner_maxtime_real tuner_outsub "
    "tuner_terminate plenorlibname xtol";

// With every option away from its default, each listing holds its whole list, in order.
TEST(OptionEcho, WholeListsInOrder) {
  // Two passes are needed because each solver choice shows only its own library name: 2 prints
  // cplexlibname, 3 prints plenorlibname.
  for (int lpsolver : {2, 3}) {
    CapturedContext c;
    fillPattern(c.get(), 2);
    // These assignments must follow fillPattern, which writes every option with storage and would
    // overwrite them.
    c->opt.ms_enable = 1;
    c->opt.tuner = 1;
    c->opt.act_lpsolver = lpsolver;
    c->opt.fstopval = 1e10;  // the pattern makes it infinite, which compares equal to its default
    const char *other = lpsolver == 2 ? "plenorlibname" : "cplexlibname";

    std::vector<std::string> expected;
    for (const std::string &n : split(kPrintOptionsOrder))
      if (n != other) expected.push_back(n);
    printOptions(c.get());
    // Comparing whole vectors catches a missing, extra, repeated or misplaced name alike.
    EXPECT_EQ(listedNames(c.take()), expected);

    printMinlpOptions(c.get());
    EXPECT_EQ(listedNames(c.take()), split(kMinlpOrder));

    expected.clear();
    for (const std::string &n : split(kTunerOrder))
      if (n != other) expected.push_back(n);
    OptionsRecord *record = nullptr;
    storeOptions(c.get(), &record);
    // A second context with default options does the printing. If the listing read its options
    // from the context instead of the record, it would come out empty here.
    CapturedContext printer;
    printTunerOptions(printer.get(), record);
    EXPECT_EQ(listedNames(printer.take()), expected);
    freeOptionsRecord(&record);
  }
}

TEST(OptionEcho, MinlpLinesUseTheTimeLimitAlternativeNames) {
  CapturedContext c;
  c->opt.mip_maxtimecpu = 5;
  c->opt.mip_heuristic_terminate = 2;
  // Zero is listed like other values: what counts is the difference from the default, not being
  // non-zero.
  c->opt.mip_knapsack_maxcuts = 0;
  printMinlpOptions(c.get());
  // "mip_heuristic_terminate:" has 24 characters, so just one blank is left before the value in
  // column 26.
  EXPECT_EQ(c.take(),
            "mip_heuristic_terminate: 2\n"
            "mip_knapsack_maxcuts:    0\n"
            "mip_maxtime_cpu:         5\n");
}

TEST(OptionEcho, TunerListingLayout) {
  CapturedContext c;
  c->opt.algorithm = 2;
  c->opt.bar_conic_enable = 1;
  c->opt.convex = 1;
  c->opt.act_lpfeastol = 1e-5;
  c->opt.ms_enable = 1;
  c->opt.xtol_iters = 4;  // not in the tuner listing
  OptionsRecord *record = nullptr;
  storeOptions(c.get(), &record);
  c->opt.algorithm = 0;  // the record is listed, not the context
  printTunerOptions(c.get(), record);
  freeOptionsRecord(&record);
  // This layout differs from printOptions. Values start in column 23, except for bar_conic_enable,
  // where the value is in column 27, and act_lpfeastol has a colon here. The blanks are part of
  // the expected text, so any change of padding fails the test. As in printOptions, ms_enable
  // brings ms_maxsolves along at 0.
  EXPECT_EQ(c.take(),
            "algorithm:            2\n"
            "act_lpfeastol:        1e-05\n"
            "bar_conic_enable:         1\n"
            "convex     :          1\n"
            "ms_enable:            1\n"
            "ms_maxsolves:         0\n");
}

}  // namespace
