// The keywords and value names of the options file and the name lists of the by-name access.
#include "options/option_keywords.h"

#include <strings.h>

#include "context/runtime.h"

// ---------------------------------------------------------------------------------------------
// Value names of the options file, by slot.
// ---------------------------------------------------------------------------------------------
static const char *const hessopt_names_v[] = {"auto", "exact", "bfgs", "sr1", "product_findiff", "product", "lbfgs", "gauss_newton"};
// The count is written by hand and must equal the number of strings in the array: valueName trusts
// it as its only upper bound, so a larger one would read past the end and a smaller one would hide
// the last names. Here slots 0 to 7 run from "auto" to "gauss_newton". The header's extern
// declaration also matters, because a const at namespace scope would otherwise be visible in this
// file alone.
const ValueNames hessopt_names = {hessopt_names_v, 8};
static const char *const gradopt_names_v[] = {nullptr, "exact", "forward", "central", "user_forward", "user_central"};
// Slot 0 is a placeholder that keeps "exact" at 1 and "user_central" at 5. It still counts towards
// the 6, and code walking the names must expect the null pointer in front.
const ValueNames gradopt_names = {gradopt_names_v, 6};
static const char *const outmode_names_v[] = {"screen", "file", "both"};
// The names cover 0 to 2 while the keyword row below carries 90 as its maximum, so a number such
// as 10 passes that maximum yet valueName gives nullptr for it.
const ValueNames outmode_names = {outmode_names_v, 3};
static const char *const outlev_names_v[] = {"none", "summary", "iter_10", "iter", "iter_verbose", "iter_x", "all"};
// Position is meaning here: "iter_10" is 2 and "iter" is 3. A new name belongs at the end, since
// inserting one in the middle would renumber the names after it.
const ValueNames outlev_names = {outlev_names_v, 7};
static const char *const linesearch_names_v[] = {"auto", "backtrack", "interpolate"};
const ValueNames linesearch_names = {linesearch_names_v, 3};
static const char *const bar_initpt_names_v[] = {"auto", "convex", "nearbnd", "central"};
const ValueNames bar_initpt_names = {bar_initpt_names_v, 4};
static const char *const soc_names_v[] = {"no", "maybe", "yes"};
const ValueNames soc_names = {soc_names_v, 3};
static const char *const tuner_names_v[] = {"off", "on"};
const ValueNames tuner_names = {tuner_names_v, 2};
static const char *const materminate_names_v[] = {"all", "optimal", "feasible", "any"};
// Two keyword rows share this table, tuner_terminate and ma_terminate, so a change to it reaches
// both options.
const ValueNames materminate_names = {materminate_names_v, 4};
static const char *const noyes_names_v[] = {"no", "yes"};
// Many on/off keywords point at this one table, each with a maximum of 1. An option that needs a
// third state should get its own table, because a name added here would appear for all of them.
const ValueNames noyes_names = {noyes_names_v, 2};
static const char *const relaxcons_names_v[] = {"none", "eqs", "ineqs", "all"};
const ValueNames relaxcons_names = {relaxcons_names_v, 4};
static const char *const bar_feasible_names_v[] = {"no", "stay", "get", "get_stay"};
// Two keywords set this field with different vocabularies. "bar_feasible" uses these four names,
// while "feasible" uses noyes_names with a maximum of 1, so "yes" there corresponds to slot 1,
// which is "stay" here.
const ValueNames bar_feasible_names = {bar_feasible_names_v, 4};
static const char *const algorithm_names_v[] = {"auto", "direct", "cg", "active", "sqp", "multi"};
// Shared by five keyword rows whose maximums differ: algorithm, mip_rootalg and mip_nodealg carry
// 5 ("multi"), mip_lpalg carries 4 ("sqp") and act_qpalg carries 3 ("active"). The table therefore
// holds more names than some of its options have numbers for, and reordering it would change the
// meaning of all five.
const ValueNames algorithm_names = {algorithm_names_v, 6};
static const char *const honorbnds_names_v[] = {"no", "always", "initpt"};
const ValueNames honorbnds_names = {honorbnds_names_v, 3};
static const char *const barrule_names_v[] = {"auto", "monotone", "adaptive", "probing", "dampmpc", "fullmpc", "quality"};
// Serves both "bar_murule" and "barrule", which are two spellings for the same field and must keep
// the same table and maximum.
const ValueNames barrule_names = {barrule_names_v, 7};
static const char *const scale_names_v[] = {"no", "user_internal", "user_none", "internal"};
const ValueNames scale_names = {scale_names_v, 4};
static const char *const newpoint_names_v[] = {"none", "saveone", "saveall", "user"};
const ValueNames newpoint_names = {newpoint_names_v, 4};
static const char *const linsolver_names_v[] = {"auto", "internal", "hybrid", "qr", "ma27", "ma57", "mklpardiso", "ma97", "ma86", "klu"};
// The slots follow no alphabetical or numeric order: "ma97" is 7 and "ma86" is 8. Sorting the list
// would silently give stored numbers other meanings.
const ValueNames linsolver_names = {linsolver_names_v, 10};
static const char *const linsolver_ooc_names_v[] = {"no", "maybe", "yes"};
// The words equal those of soc_names and parametric_names, but each option has its own array, so
// one can gain a name without touching the others.
const ValueNames linsolver_ooc_names = {linsolver_ooc_names_v, 3};
static const char *const lpsolver_names_v[] = {nullptr, "internal", "cplex", "plenor"};
// Slot 0 is unnamed, so "internal" is 1. Both "act_lpsolver" and "lpsolver" refer to this table.
const ValueNames lpsolver_names = {lpsolver_names_v, 4};
static const char *const blasOption_names_v[] = {"vorpex", "intel", "dynamic"};
const ValueNames blasOption_names = {blasOption_names_v, 3};
static const char *const debug_names_v[] = {"none", "problem", "execution"};
// Only 0 to 2 have names, although the keyword row carries a maximum of 999. Larger numbers can be
// given as numbers but have no text to print, so a caller of valueName needs a fallback.
const ValueNames debug_names = {debug_names_v, 3};
static const char *const msterminate_names_v[] = {"maxsolves", "optimal", "feasible", "any"};
// Differs from materminate_names only in slot 0, "maxsolves" instead of "all"; the other three
// slots line up, with "optimal" at 1, "feasible" at 2 and "any" at 3.
const ValueNames msterminate_names = {msterminate_names_v, 4};
static const char *const presolve_names_v[] = {"none", "basic", "expanded"};
const ValueNames presolve_names = {presolve_names_v, 3};
static const char *const presolvedebug_names_v[] = {nullptr, "1", "2"};
// The names are the digits of their own slots, so the text "1" gives 1 whether it is matched as a
// name or read as a number. That holds only while the unnamed slot 0 stays in front.
const ValueNames presolvedebug_names = {presolvedebug_names_v, 3};
static const char *const derivcheck_names_v[] = {"none", "first", "second", "all"};
const ValueNames derivcheck_names = {derivcheck_names_v, 4};
static const char *const derivcheckterminate_names_v[] = {nullptr, "error", "always"};
// With slot 0 unnamed, "error" is 1 and "always" is 2; a stored 0 has no name to show.
const ValueNames derivcheckterminate_names = {derivcheckterminate_names_v, 3};
static const char *const derivchecktype_names_v[] = {nullptr, "forward", "central"};
// The same words have other numbers elsewhere: "forward" is 1 and "central" is 2 here, but 2 and 3
// in gradopt_names. A value must not be carried from one option to the other.
const ValueNames derivchecktype_names = {derivchecktype_names_v, 3};
static const char *const penrule_names_v[] = {"auto", "single", "flex"};
const ValueNames penrule_names = {penrule_names_v, 3};
static const char *const pencons_names_v[] = {"auto", "none", "all", "equalities"};
// "none" sits in slot 1, behind "auto", so a test for zero on this option finds "auto" and not
// "none". mipheuristic_names and miprounding_names have the same layout.
const ValueNames pencons_names = {pencons_names_v, 4};
static const char *const switchrule_names_v[] = {"auto", "never", "moderate", "aggressive"};
const ValueNames switchrule_names = {switchrule_names_v, 4};
static const char *const switchobj_names_v[] = {"none", "scalarprox", "diagprox"};
const ValueNames switchobj_names = {switchobj_names_v, 3};
static const char *const parametric_names_v[] = {"no", "maybe", "yes"};
const ValueNames parametric_names = {parametric_names_v, 3};
static const char *const lpalg_names_v[] = {"default", "primal", "dual", "barrier"};
// Slot 0 is called "default" here where many other tables say "auto"; the text has to be looked up
// in this option's own table.
const ValueNames lpalg_names = {lpalg_names_v, 4};
static const char *const lppresolve_names_v[] = {"off", "on"};
const ValueNames lppresolve_names = {lppresolve_names_v, 2};
static const char *const lppenalty_names_v[] = {"auto", "all", "nonlinear", "dynamic"};
const ValueNames lppenalty_names = {lppenalty_names_v, 4};
static const char *const conic_names_v[] = {"none", "soc"};
const ValueNames conic_names = {conic_names_v, 2};
static const char *const convex_names_v[] = {"auto", "yes"};
// There is no "no" in this table: 0 means "auto" and 1 means "yes", which is why noyes_names does
// not fit even though the range is the same.
const ValueNames convex_names = {convex_names_v, 2};
static const char *const precond_names_v[] = {"no", "chol"};
const ValueNames precond_names = {precond_names_v, 2};
static const char *const mipmethod_names_v[] = {"auto", "BB", "HQG", "MISQP"};
// The capitals matter only for display, since name comparisons ignore case: "misqp" and "MISQP"
// are equal to sameName.
const ValueNames mipmethod_names = {mipmethod_names_v, 4};
static const char *const mippseudoinit_names_v[] = {"auto", "ave", "strong"};
const ValueNames mippseudoinit_names = {mippseudoinit_names_v, 3};
static const char *const mipheuristic_names_v[] = {"auto", "none", "feaspump", "mpec"};
const ValueNames mipheuristic_names = {mipheuristic_names_v, 4};
static const char *const mipheurterminate_names_v[] = {nullptr, "feasible", "limit"};
// Slot 0 has no name, so "feasible" is 1 and "limit" is 2. In mipterminate_names "feasible" is
// also 1, but there slot 0 is "optimal".
const ValueNames mipheurterminate_names = {mipheurterminate_names_v, 3};
static const char *const mipbranch_names_v[] = {"auto", "most_frac", "pseudocost", "strong"};
const ValueNames mipbranch_names = {mipbranch_names_v, 4};
static const char *const miprounding_names_v[] = {"auto", "none", "heur_only", "nlp_sometimes", "nlp_always"};
// Five names, 0 to 4, matching the maximum of 4 in the mip_rounding row. Adding a name means
// changing three places together: the array, this count and that maximum.
const ValueNames miprounding_names = {miprounding_names_v, 5};
static const char *const mipselect_names_v[] = {"auto", "depth_first", "best_bound", "combo_1"};
const ValueNames mipselect_names = {mipselect_names_v, 4};
static const char *const mipselectdir_names_v[] = {"down", "up"};
const ValueNames mipselectdir_names = {mipselectdir_names_v, 2};
static const char *const mipoutlevel_names_v[] = {"none", "iters", "iterstime", "root"};
const ValueNames mipoutlevel_names = {mipoutlevel_names_v, 4};
static const char *const mipdebug_names_v[] = {"none", "all"};
// Also used by the mip_relaxable row, so that option reads "none" and "all" from here; a name
// added for mip_debug would show up there too.
const ValueNames mipdebug_names = {mipdebug_names_v, 2};
static const char *const mipknapsack_names_v[] = {"none", "ineqs", "ineqs_eqs"};
const ValueNames mipknapsack_names = {mipknapsack_names_v, 3};
static const char *const mipterminate_names_v[] = {"optimal", "feasible"};
// "optimal" is 0 and "feasible" is 1, one lower than in materminate_names and msterminate_names,
// so the numbers of the terminate options are not interchangeable.
const ValueNames mipterminate_names = {mipterminate_names_v, 2};
static const char *const mipintvar_names_v[] = {"none", "relax", "mpec"};
const ValueNames mipintvar_names = {mipintvar_names_v, 3};
static const char *const hessian_no_f_names_v[] = {"forbid", "allow"};
// A two-state option with its own words, "forbid" for 0 and "allow" for 1, so "yes" and "no" are
// not among its names.
const ValueNames hessian_no_f_names = {hessian_no_f_names_v, 2};

// Turns a number back into its text by direct indexing. The result points at a string literal, so
// it lives as long as the program and must not be freed or changed. Callers must test for nullptr
// before printing it.
const char *valueName(const ValueNames &names, int v) {
  // Both ends are tested because option values are signed and some keywords allow numbers beyond
  // their names. With hessopt_names, 7 gives "gauss_newton", while 8 and -1 stop here.
  if (v < 0 || v >= names.count) return nullptr;
  // An index in range can still give nullptr: gradopt_names with 0 passes the test above and
  // returns its empty slot, which looks to the caller just like an index out of range.
  return names.names[v];
}

// ---------------------------------------------------------------------------------------------
// Integer keywords, in the order they are tried.
// ---------------------------------------------------------------------------------------------
const IntKeyword kIntKeywords[] = {
    {"hessopt", &OptionValues::hessopt, &hessopt_names, 7},
    {"gradopt", &OptionValues::gradopt, &gradopt_names, 5},
    {"outmode", &OptionValues::outmode, &outmode_names, 90},
    {"outlev", &OptionValues::outlev, &outlev_names, 6},
    {"lmsize", &OptionValues::lmsize, nullptr, 0},
    {"maxit", &OptionValues::maxit, nullptr, 0},
    {"cg_maxit", &OptionValues::cg_maxit, nullptr, 0},
    {"maxcgit", &OptionValues::cg_maxit, nullptr, 0},
    {"restarts", &OptionValues::restarts, nullptr, 0},
    {"restarts_maxit", &OptionValues::restarts_maxit, nullptr, 0},
    {"maxfevals", &OptionValues::maxfevals, nullptr, 0},
    {"ftol_iters", &OptionValues::ftol_iters, nullptr, 0},
    {"xtol_iters", &OptionValues::xtol_iters, nullptr, 0},
    {"linesearch", &OptionValues::linesearch, &linesearch_names, 2},
    {"bar_maxcrossit", &OptionValues::bar_maxcrossit, nullptr, 0},
    {"maxcrossit", &OptionValues::bar_maxcrossit, nullptr, 0},
    {"bar_initpt", &OptionValues::bar_initpt, &bar_initpt_names, 3},
    {"soc", &OptionValues::soc, &soc_names, 2},
    {"tuner", &OptionValues::tuner, &tuner_names, 1},
    {"tuner_outsub", &OptionValues::tuner_outsub, nullptr, 2},
    {"tuner_terminate", &OptionValues::tuner_terminate, &materminate_names, 3},
    {"bar_refinement", &OptionValues::bar_refinement, &noyes_names, 1},
    {"bar_relaxcons", &OptionValues::bar_relaxcons, &relaxcons_names, 3},
    {"bar_feasible", &OptionValues::bar_feasible, &bar_feasible_names, 3},
    {"feasible", &OptionValues::bar_feasible, &noyes_names, 1},
    {"algorithm", &OptionValues::algorithm, &algorithm_names, 5},
    {"ma_outsub", &OptionValues::ma_outsub, nullptr, 1},
    {"ma_terminate", &OptionValues::ma_terminate, &materminate_names, 3},
    {"honorbnds", &OptionValues::honorbnds, &honorbnds_names, 2},
    {"bar_murule", &OptionValues::bar_murule, &barrule_names, 6},
    {"barrule", &OptionValues::bar_murule, &barrule_names, 6},
    {"scale", &OptionValues::scale, &scale_names, 3},
    {"newpoint", &OptionValues::newpoint, &newpoint_names, 3},
    {"linsolver", &OptionValues::linsolver, &linsolver_names, 8},
    {"linsolver_inexact", &OptionValues::linsolver_inexact, &noyes_names, 1},
    {"linsolver_ooc", &OptionValues::linsolver_ooc, &linsolver_ooc_names, 2},
    {"act_lpsolver", &OptionValues::act_lpsolver, &lpsolver_names, 3},
    {"lpsolver", &OptionValues::act_lpsolver, &lpsolver_names, 3},
    {"act_qpalg", &OptionValues::act_qpalg, &algorithm_names, 3},
    {"blasoption", &OptionValues::blasoption, &blasOption_names, 2},
    {"debug", &OptionValues::debug, &debug_names, 999},
    {"ms_enable", &OptionValues::ms_enable, &noyes_names, 1},
    {"multistart", &OptionValues::ms_enable, &noyes_names, 1},
    {"ms_maxsolves", &OptionValues::ms_maxsolves, nullptr, 0},
    {"ms_seed", &OptionValues::ms_seed, nullptr, 0},
    {"ms_num_to_save", &OptionValues::ms_num_to_save, nullptr, 0},
    {"ms_outsub", &OptionValues::ms_outsub, nullptr, 1},
    {"ms_terminate", &OptionValues::ms_terminate, &msterminate_names, 3},
    {"ms_deterministic", &OptionValues::ms_deterministic, &noyes_names, 1},
    {"presolve", &OptionValues::presolve, &presolve_names, 2},
    {"presolve_dbg", &OptionValues::presolve_dbg, &presolvedebug_names, 2},
    {"out_csvinfo", &OptionValues::out_csvinfo, &noyes_names, 1},
    {"datacheck", &OptionValues::datacheck, &noyes_names, 1},
    {"derivcheck", &OptionValues::derivcheck, &derivcheck_names, 3},
    {"derivcheck_terminate", &OptionValues::derivcheck_terminate, &derivcheckterminate_names, 2},
    {"derivcheck_type", &OptionValues::derivcheck_type, &derivchecktype_names, 2},
    {"bar_directinterval", &OptionValues::bar_directinterval, nullptr, 0},
    {"bar_maxrefactor", &OptionValues::bar_maxrefactor, nullptr, 0},
    {"linesearch_maxtrials", &OptionValues::linesearch_maxtrials, nullptr, 0},
    {"bar_penaltyrule", &OptionValues::bar_penaltyrule, &penrule_names, 2},
    {"bar_penaltycons", &OptionValues::bar_penaltycons, &pencons_names, 3},
    {"bar_switchrule", &OptionValues::bar_switchrule, &switchrule_names, 3},
    {"bar_switchobj", &OptionValues::bar_switchobj, &switchobj_names, 2},
    {"act_parametric", &OptionValues::act_parametric, &parametric_names, 2},
    {"act_lpdumpmps", &OptionValues::act_lpdumpmps, &noyes_names, 1},
    {"act_lpalg", &OptionValues::act_lpalg, &lpalg_names, 3},
    {"act_lppresolve", &OptionValues::act_lppresolve, &lppresolve_names, 1},
    {"act_lppenalty", &OptionValues::act_lppenalty, &lppenalty_names, 3},
    {"bar_conic_enable", &OptionValues::bar_conic_enable, &conic_names, 1},
    {"convex", &OptionValues::convex, &convex_names, 1},
    {"out_hints", &OptionValues::out_hints, &noyes_names, 1},
    {"eval_fcga", &OptionValues::eval_fcga, &noyes_names, 1},
    {"bar_watchdog", &OptionValues::bar_watchdog, &noyes_names, 1},
    {"simplex_maxit", &OptionValues::simplex_maxit, nullptr, 0},
    {"cg_pmem", &OptionValues::cg_pmem, nullptr, 0},
    {"cg_precond", &OptionValues::cg_precond, &precond_names, 1},
    {"outappend", &OptionValues::outappend, &noyes_names, 1},
    {"mip_method", &OptionValues::mip_method, &mipmethod_names, 4},
    {"mip_pseudoinit", &OptionValues::mip_pseudoinit, &mippseudoinit_names, 2},
    {"mip_rootalg", &OptionValues::mip_rootalg, &algorithm_names, 5},
    {"mip_heuristic", &OptionValues::mip_heuristic, &mipheuristic_names, 3},
    {"mip_heuristic_maxit", &OptionValues::mip_heuristic_maxit, nullptr, 0},
    {"mip_heuristic_terminate", &OptionValues::mip_heuristic_terminate, &mipheurterminate_names, 2},
    {"mip_lpalg", &OptionValues::mip_lpalg, &algorithm_names, 4},
    {"mip_branchrule", &OptionValues::mip_branchrule, &mipbranch_names, 3},
    {"mip_rounding", &OptionValues::mip_rounding, &miprounding_names, 4},
    {"mip_selectrule", &OptionValues::mip_selectrule, &mipselect_names, 3},
    {"mip_selectdir", &OptionValues::mip_selectdir, &mipselectdir_names, 2},
    {"mip_maxnodes", &OptionValues::mip_maxnodes, nullptr, 0},
    {"mip_maxsolves", &OptionValues::mip_maxsolves, nullptr, 0},
    {"mip_outlevel", &OptionValues::mip_outlevel, &mipoutlevel_names, 3},
    {"mip_outinterval", &OptionValues::mip_outinterval, nullptr, 0},
    {"mip_outsub", &OptionValues::mip_outsub, nullptr, 2},
    {"mip_debug", &OptionValues::mip_debug, &mipdebug_names, 1},
    {"mip_implications", &OptionValues::mip_implications, &noyes_names, 1},
    {"mip_gub_branch", &OptionValues::mip_gub_branch, &noyes_names, 1},
    {"mip_knapsack", &OptionValues::mip_knapsack, &mipknapsack_names, 2},
    {"mip_knapsack_maxcuts", &OptionValues::mip_knapsack_maxcuts, nullptr, 0},
    {"mip_knapsack_types", &OptionValues::mip_knapsack_types, nullptr, 0},
    {"mip_terminate", &OptionValues::mip_terminate, &mipterminate_names, 1},
    {"mip_strong_maxit", &OptionValues::mip_strong_maxit, nullptr, 0},
    {"mip_strong_candlim", &OptionValues::mip_strong_candlim, nullptr, 0},
    {"mip_strong_level", &OptionValues::mip_strong_level, nullptr, 0},
    {"mip_intvar_strategy", &OptionValues::mip_intvar_strategy, &mipintvar_names, 2},
    {"mip_relaxable", &OptionValues::mip_relaxable, &mipdebug_names, 1},
    {"mip_nodealg", &OptionValues::mip_nodealg, &algorithm_names, 5},
    {"par_numthreads", &OptionValues::par_numthreads, nullptr, 0},
    {"par_blasnumthreads", &OptionValues::par_blasnumthreads, nullptr, 0},
    {"par_lsnumthreads", &OptionValues::par_lsnumthreads, nullptr, 0},
    {"par_msnumthreads", &OptionValues::par_msnumthreads, nullptr, 0},
    {"par_concurrent_evals", &OptionValues::par_concurrent_evals, &noyes_names, 1},
    {"hessian_no_f", &OptionValues::hessian_no_f, &hessian_no_f_names, 1},
};
// Derived from the array, so adding a row needs no second edit. It has to be computed in this
// file, where the array's size is known: the header declares kIntKeywords without a bound, and
// sizeof would not compile there. The cast gives the int that the loop in findIntKeyword compares
// with.
const int kNumIntKeywords = (int)(sizeof kIntKeywords / sizeof kIntKeywords[0]);

// Each row pairs a keyword with a char pointer field and the option's id, so a caller that found
// the row can both reach the text and identify the option. The field and the id must name the same
// option; the compiler checks only their types, so a mismatched pair would go unnoticed. This list
// has no alternative spellings.
const StrKeyword kStrKeywords[] = {
    {"cplexlibname", &OptionValues::cplexlibname, OPTID_cplexlibname},
    {"plenorlibname", &OptionValues::plenorlibname, OPTID_plenorlibname},
    {"blasoptionlib", &OptionValues::blasoptionlib, OPTID_blasoptionlib},
    {"outdir", &OptionValues::outdir, OPTID_outdir},
    {"outname", &OptionValues::outname, OPTID_outname},
    {"out_csvname", &OptionValues::out_csvname, OPTID_out_csvname},
    {"tuner_optionsfile", &OptionValues::tuner_optionsfile, OPTID_tuner_optionsfile},
};
// Computed the same way from the rows above, so findStrKeyword sees a new row without further
// changes.
const int kNumStrKeywords = (int)(sizeof kStrKeywords / sizeof kStrKeywords[0]);

// Alternative spellings are separate rows with the same member pointer: "mu" and "bar_initmu" both
// reach bar_initmu, and "pivot" reaches linsolver_pivottol. The field's own name cannot be relied
// on for lookup, since "maxtime_cpu" leads to maxtimecpu. The rows hold no limits, so a caller
// that needs a range check has to get the range elsewhere.
const DblName kDblNames[] = {
    {"feastol", &OptionValues::feastol},
    {"opttol", &OptionValues::opttol},
    {"feastol_abs", &OptionValues::feastolabs},
    {"feastolabs", &OptionValues::feastolabs},
    {"opttol_abs", &OptionValues::opttolabs},
    {"opttolabs", &OptionValues::opttolabs},
    {"infeastol", &OptionValues::infeastol},
    {"delta", &OptionValues::delta},
    {"linsolver_pivottol", &OptionValues::linsolver_pivottol},
    {"pivot", &OptionValues::linsolver_pivottol},
    {"bar_initmu", &OptionValues::bar_initmu},
    {"mu", &OptionValues::bar_initmu},
    {"bar_initpi_mpec", &OptionValues::bar_initpi_mpec},
    {"initpenalty", &OptionValues::initpenalty},
    {"act_lpfeastol", &OptionValues::act_lpfeastol},
    {"cg_stoptol", &OptionValues::cg_stoptol},
    {"bar_slackboundpush", &OptionValues::bar_slackboundpush},
    {"xtol", &OptionValues::xtol},
    {"objrange", &OptionValues::objrange},
    {"bndrange", &OptionValues::bndrange},
    {"feasmodetol", &OptionValues::bar_feasmodetol},
    {"bar_feasmodetol", &OptionValues::bar_feasmodetol},
    {"ma_maxtime_cpu", &OptionValues::ma_maxtime_cpu},
    {"ma_maxtime_real", &OptionValues::ma_maxtime_real},
    {"maxtime_cpu", &OptionValues::maxtimecpu},
    {"maxtime_real", &OptionValues::maxtime_real},
    {"mip_maxtime_cpu", &OptionValues::mip_maxtimecpu},
    {"mip_maxtime_real", &OptionValues::mip_maxtimereal},
    {"mip_integer_tol", &OptionValues::mip_integer_tol},
    {"mip_integral_gap_abs", &OptionValues::mip_integral_gap_abs},
    {"mip_integral_gap_rel", &OptionValues::mip_integral_gap_rel},
    {"ms_maxbndrange", &OptionValues::ms_maxbndrange},
    {"ms_startptrange", &OptionValues::ms_startptrange},
    {"ms_maxtime_cpu", &OptionValues::ms_maxtime_cpu},
    {"ms_maxtime_real", &OptionValues::ms_maxtime_real},
    {"ms_savetol", &OptionValues::ms_savetol},
    {"presolve_tol", &OptionValues::presolve_tol},
    {"derivcheck_tol", &OptionValues::derivcheck_tol},
    {"fstopval", &OptionValues::fstopval},
    {"ftol", &OptionValues::ftol},
    {"tuner_maxtime_cpu", &OptionValues::tuner_maxtime_cpu},
    {"tuner_maxtime_real", &OptionValues::tuner_maxtime_real},
};
// The element count bounds the scan in findDblName; alternative spellings are included, so it is
// larger than the number of distinct fields.
const int kNumDblNames = (int)(sizeof kDblNames / sizeof kDblNames[0]);

// Separate from kIntKeywords because a row here carries neither value names nor a maximum, and
// because the two lists differ: "lpsolver" is a keyword of the options file but is not found here.
// A new integer option that should be reachable both ways needs a row in each. The alternative
// names stand at the end and repeat member pointers used further up, such as "maxcgit" for
// cg_maxit.
const IntName kIntNames[] = {
    {"newpoint", &OptionValues::newpoint},
    {"honorbnds", &OptionValues::honorbnds},
    {"algorithm", &OptionValues::algorithm},
    {"bar_murule", &OptionValues::bar_murule},
    {"bar_feasible", &OptionValues::bar_feasible},
    {"gradopt", &OptionValues::gradopt},
    {"hessopt", &OptionValues::hessopt},
    {"bar_initpt", &OptionValues::bar_initpt},
    {"act_lpsolver", &OptionValues::act_lpsolver},
    {"cg_maxit", &OptionValues::cg_maxit},
    {"maxit", &OptionValues::maxit},
    {"outlev", &OptionValues::outlev},
    {"outmode", &OptionValues::outmode},
    {"scale", &OptionValues::scale},
    {"soc", &OptionValues::soc},
    {"debug", &OptionValues::debug},
    {"ms_enable", &OptionValues::ms_enable},
    {"ms_maxsolves", &OptionValues::ms_maxsolves},
    {"lmsize", &OptionValues::lmsize},
    {"bar_maxcrossit", &OptionValues::bar_maxcrossit},
    {"cg_precond", &OptionValues::cg_precond},
    {"blasoption", &OptionValues::blasoption},
    {"bar_maxrefactor", &OptionValues::bar_maxrefactor},
    {"linesearch_maxtrials", &OptionValues::linesearch_maxtrials},
    {"outappend", &OptionValues::outappend},
    {"bar_penaltyrule", &OptionValues::bar_penaltyrule},
    {"bar_penaltycons", &OptionValues::bar_penaltycons},
    {"ms_num_to_save", &OptionValues::ms_num_to_save},
    {"ms_terminate", &OptionValues::ms_terminate},
    {"linsolver", &OptionValues::linsolver},
    {"bar_directinterval", &OptionValues::bar_directinterval},
    {"presolve", &OptionValues::presolve},
    {"bar_switchrule", &OptionValues::bar_switchrule},
    {"hessian_no_f", &OptionValues::hessian_no_f},
    {"ma_terminate", &OptionValues::ma_terminate},
    {"ms_seed", &OptionValues::ms_seed},
    {"ma_outsub", &OptionValues::ma_outsub},
    {"ms_outsub", &OptionValues::ms_outsub},
    {"tuner", &OptionValues::tuner},
    {"tuner_outsub", &OptionValues::tuner_outsub},
    {"tuner_terminate", &OptionValues::tuner_terminate},
    {"linsolver_ooc", &OptionValues::linsolver_ooc},
    {"bar_relaxcons", &OptionValues::bar_relaxcons},
    {"ms_deterministic", &OptionValues::ms_deterministic},
    {"bar_refinement", &OptionValues::bar_refinement},
    {"derivcheck", &OptionValues::derivcheck},
    {"derivcheck_type", &OptionValues::derivcheck_type},
    {"maxfevals", &OptionValues::maxfevals},
    {"datacheck", &OptionValues::datacheck},
    {"derivcheck_terminate", &OptionValues::derivcheck_terminate},
    {"bar_watchdog", &OptionValues::bar_watchdog},
    {"ftol_iters", &OptionValues::ftol_iters},
    {"act_qpalg", &OptionValues::act_qpalg},
    {"xtol_iters", &OptionValues::xtol_iters},
    {"linesearch", &OptionValues::linesearch},
    {"out_csvinfo", &OptionValues::out_csvinfo},
    {"restarts", &OptionValues::restarts},
    {"restarts_maxit", &OptionValues::restarts_maxit},
    {"cg_pmem", &OptionValues::cg_pmem},
    {"bar_switchobj", &OptionValues::bar_switchobj},
    {"act_parametric", &OptionValues::act_parametric},
    {"act_lpdumpmps", &OptionValues::act_lpdumpmps},
    {"act_lpalg", &OptionValues::act_lpalg},
    {"act_lppresolve", &OptionValues::act_lppresolve},
    {"act_lppenalty", &OptionValues::act_lppenalty},
    {"bar_conic_enable", &OptionValues::bar_conic_enable},
    {"convex", &OptionValues::convex},
    {"out_hints", &OptionValues::out_hints},
    {"eval_fcga", &OptionValues::eval_fcga},
    {"mip_method", &OptionValues::mip_method},
    {"mip_branchrule", &OptionValues::mip_branchrule},
    {"mip_selectrule", &OptionValues::mip_selectrule},
    {"mip_maxsolves", &OptionValues::mip_maxsolves},
    {"mip_outlevel", &OptionValues::mip_outlevel},
    {"mip_outinterval", &OptionValues::mip_outinterval},
    {"mip_outsub", &OptionValues::mip_outsub},
    {"mip_debug", &OptionValues::mip_debug},
    {"mip_implications", &OptionValues::mip_implications},
    {"mip_gub_branch", &OptionValues::mip_gub_branch},
    {"mip_knapsack", &OptionValues::mip_knapsack},
    {"mip_rounding", &OptionValues::mip_rounding},
    {"mip_rootalg", &OptionValues::mip_rootalg},
    {"mip_lpalg", &OptionValues::mip_lpalg},
    {"mip_terminate", &OptionValues::mip_terminate},
    {"mip_maxnodes", &OptionValues::mip_maxnodes},
    {"mip_heuristic", &OptionValues::mip_heuristic},
    {"mip_heuristic_maxit", &OptionValues::mip_heuristic_maxit},
    {"mip_pseudoinit", &OptionValues::mip_pseudoinit},
    {"mip_strong_maxit", &OptionValues::mip_strong_maxit},
    {"mip_strong_candlim", &OptionValues::mip_strong_candlim},
    {"mip_strong_level", &OptionValues::mip_strong_level},
    {"mip_intvar_strategy", &OptionValues::mip_intvar_strategy},
    {"mip_relaxable", &OptionValues::mip_relaxable},
    {"mip_nodealg", &OptionValues::mip_nodealg},
    {"mip_heuristic_terminate", &OptionValues::mip_heuristic_terminate},
    {"mip_selectdir", &OptionValues::mip_selectdir},
    {"mip_knapsack_types", &OptionValues::mip_knapsack_types},
    {"mip_knapsack_maxcuts", &OptionValues::mip_knapsack_maxcuts},
    {"par_numthreads", &OptionValues::par_numthreads},
    {"par_concurrent_evals", &OptionValues::par_concurrent_evals},
    {"par_blasnumthreads", &OptionValues::par_blasnumthreads},
    {"par_lsnumthreads", &OptionValues::par_lsnumthreads},
    {"par_msnumthreads", &OptionValues::par_msnumthreads},
    {"presolve_dbg", &OptionValues::presolve_dbg},
    {"simplex_maxit", &OptionValues::simplex_maxit},
    {"barrule", &OptionValues::bar_murule},
    {"feasible", &OptionValues::bar_feasible},
    {"maxcgit", &OptionValues::cg_maxit},
    {"maxcrossit", &OptionValues::bar_maxcrossit},
    {"multistart", &OptionValues::ms_enable},
};
// Counts rows, not options, because the alternative names at the end of the list are included.
const int kNumIntNames = (int)(sizeof kIntNames / sizeof kIntNames[0]);

// ---------------------------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------------------------
bool sameName(const char *a, const char *b) { return a && b && strcasecmp(a, b) == 0; }

// Scans the rows in order and compares the whole name, so "mip" does not match "mip_method". The
// result points into the constant table: it stays valid for the life of the program and is not to
// be freed. For "MAXCGIT" it is the row whose field is cg_maxit, so the caller applies it to its
// own OptionValues object through that member pointer.
const IntKeyword *findIntKeyword(const char *keyword) {
  // The first match wins, so a second row with the same keyword could never be reached.
  for (int i = 0; i < kNumIntKeywords; i++)
    if (sameName(keyword, kIntKeywords[i].keyword)) return &kIntKeywords[i];
  // Reached for an unknown keyword and also for a null one, since sameName is false against each
  // row. A retired name such as "iprint" ends here too, as it has no row; only warnIfRetired knows
  // it.
  return nullptr;
}

// The same scan over the string keywords. No keyword stands in both this list and kIntKeywords, so
// the order in which a caller tries the two does not change the result; a new keyword should keep
// it that way.
const StrKeyword *findStrKeyword(const char *keyword) {
  for (int i = 0; i < kNumStrKeywords; i++)
    if (sameName(keyword, kStrKeywords[i].keyword)) return &kStrKeywords[i];
  // The keyword is not a string option, though it may still be in one of the other lists, so this
  // alone does not make it unknown.
  return nullptr;
}

// Finds the row whatever spelling was used: "feastol_abs" and "feastolabs" give different rows
// with the same field. To tell whether two names mean the same option, compare the field, not the
// row pointer.
const DblName *findDblName(const char *name) {
  for (int i = 0; i < kNumDblNames; i++)
    if (sameName(name, kDblNames[i].name)) return &kDblNames[i];
  // Integer names end here as well: "maxit" has no row in the double list, so a caller can use the
  // null result to tell the two types apart.
  return nullptr;
}

// Gives access to the field only. For "feasible" it returns bar_feasible without the limit of 1
// that the options file row of that name carries, so checking a value is left to the caller.
const IntName *findIntName(const char *name) {
  for (int i = 0; i < kNumIntNames; i++)
    if (sameName(name, kIntNames[i].name)) return &kIntNames[i];
  // No row matched, which includes a null name; the caller must test the result before using its
  // field.
  return nullptr;
}

// Only reports: it sets no option and does not hand the replacement name back, so a true result
// tells the caller that the name was recognised as retired, not that a value was stored. A null
// name matches nothing and prints nothing.
bool warnIfRetired(VPR_context *ctx, const char *name) {
  // Each pair is the retired name followed by its replacement. The retired names have no rows in
  // the lookup lists, while each replacement is a keyword in kIntKeywords; keep both true when
  // adding a pair, or the message would point to a name that the options file does not know.
  static const char *const retired[][2] = {
      {"direct", "algorithm"}, {"iprint", "outlev"}, {"nout", "outmode"},
      {"shiftinit", "honorbnds"}, {"initpt", "bar_initpt"}};
  for (const auto &r : retired) {
    // Only the first element is compared, so a current name such as "outlev" gives no warning
    // although it stands in the table as a replacement.
    if (sameName(name, r[0])) {
      // Prints the table's spelling rather than the caller's: "IPRINT" is reported as 'iprint',
      // with 'outlev' as the name to use.
      vpr_printf(ctx, "WARNING:  Option '%s' deprecated, please use '%s'.\n", r[0], r[1]);
      // Leaving at the first match limits a call to one warning.
      return true;
    }
  }
  // False means only that the name is not retired; a misspelt name ends here too, so validity has
  // to come from the find functions.
  return false;
}
