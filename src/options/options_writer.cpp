// The options-file writer: every option with its documentation block, readable by the reader.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "context/runtime.h"
#include "options/option_keywords.h"

namespace {

// Writes the current option values of a context to a text file, one table row per option. A row
// joins a keyword and its spacing with an option id and a member pointer into OptionValues;
// WriteKind tells which pointer is set and how the value is printed. The public function checks
// its arguments, opens the file, writes a short heading, passes the rows in table order to
// writeEntry and asks the stream for errors before it reports success. Doubles go through
// formatDouble, so that the text reads back as the same value.
enum WriteKind { WRITE_NAMED, WRITE_INT, WRITE_DOUBLE, WRITE_STR_OPTIONAL, WRITE_STR_PLACEHOLDER };

// One keyword line of the file. Named integers write the value name for lo..hi, else the number;
// optional strings are written only when set, after their comment line and without a
// documentation block; the other strings write a commented placeholder when unset.
struct WriterEntry {
  // Spelled separately from the field, since the two can differ: feastol_abs belongs to feastolabs
  // and maxtime_cpu to maxtimecpu.
  const char *keyword;
  // Spaces printed between keyword and value. At least 1 is needed, or the two would run together
  // into one word.
  int blanks;
  WriteKind kind;
  // Used to find the documentation row through the id map; the value itself comes from the member
  // pointer.
  int id;
  // Exactly one of the three member pointers is set, as kind demands: intField for WRITE_NAMED and
  // WRITE_INT, dblField for WRITE_DOUBLE, strField for both string kinds. writeEntry follows the
  // pointer without a null test, so kind and pointer must agree.
  int32_t OptionValues::*intField;
  double OptionValues::*dblField;
  char *OptionValues::*strField;
  // Set for WRITE_NAMED rows and null in the others.
  const ValueNames *names;
  // Inclusive range of the values written by name. Rows without names hold 0 and -1, an empty
  // range.
  int lo, hi;
  // For WRITE_STR_OPTIONAL the comment printed before the keyword, which brings its own newlines;
  // for WRITE_STR_PLACEHOLDER the whole line that replaces the keyword line when the option is
  // unset. Null in numeric rows.
  const char *extraLine;
};

// The row macros take the field once and build both the id OPTID_<field> and the member pointer
// from it, so these two cannot drift apart. The initialisers are positional: a field inserted in
// the middle of WriterEntry has to be matched in all five macros.
#define WN(kw, bl, f, nm, lo, hi) \
  WriterEntry{kw, bl, WRITE_NAMED, OPTID_##f, &OptionValues::f, nullptr, nullptr, &nm, lo, hi, nullptr}
#define WI(kw, bl, f) \
  WriterEntry{kw, bl, WRITE_INT, OPTID_##f, &OptionValues::f, nullptr, nullptr, nullptr, 0, -1, nullptr}
#define WD(kw, bl, f) \
  WriterEntry{kw, bl, WRITE_DOUBLE, OPTID_##f, nullptr, &OptionValues::f, nullptr, nullptr, 0, -1, nullptr}
#define WSO(kw, bl, f, line) \
  WriterEntry{kw, bl, WRITE_STR_OPTIONAL, OPTID_##f, nullptr, nullptr, &OptionValues::f, nullptr, 0, -1, line}
#define WSP(kw, bl, f, line) \
  WriterEntry{kw, bl, WRITE_STR_PLACEHOLDER, OPTID_##f, nullptr, nullptr, &OptionValues::f, nullptr, 0, -1, line}

// Rows are written in this order, and an option without a row, such as linsolver_inexact, is not
// saved. In named rows lo and hi limit which values get a name: hessopt has 1 to 6, so the value 7
// is written as the number 7.
const WriterEntry kWriterEntries[] = {
    WN("algorithm", 4, algorithm, algorithm_names, 0, 5),
    WN("act_lpalg", 4, act_lpalg, lpalg_names, 0, 3),
    WN("act_lpdumpmps", 5, act_lpdumpmps, noyes_names, 0, 1),
    WD("act_lpfeastol", 3, act_lpfeastol),
    WN("act_lppenalty", 4, act_lppenalty, lppenalty_names, 0, 3),
    WN("act_lppresolve", 3, act_lppresolve, lppresolve_names, 0, 1),
    WN("act_lpsolver", 1, act_lpsolver, lpsolver_names, 1, 3),
    WN("act_parametric", 4, act_parametric, parametric_names, 0, 2),
    WN("act_qpalg", 4, act_qpalg, algorithm_names, 0, 3),
    WN("bar_conic_enable", 2, bar_conic_enable, conic_names, 0, 1),
    WI("bar_directinterval", 2, bar_directinterval),
    WN("bar_feasible", 1, bar_feasible, bar_feasible_names, 0, 3),
    WD("bar_feasmodetol", 2, bar_feasmodetol),
    WD("bar_initmu", 3, bar_initmu),
    WD("bar_initpi_mpec", 2, bar_initpi_mpec),
    WN("bar_initpt", 3, bar_initpt, bar_initpt_names, 0, 3),
    WI("bar_maxcrossit", 3, bar_maxcrossit),
    WI("bar_maxrefactor", 2, bar_maxrefactor),
    WN("bar_murule", 3, bar_murule, barrule_names, 0, 6),
    WN("bar_penaltycons", 3, bar_penaltycons, pencons_names, 0, 3),
    WN("bar_penaltyrule", 3, bar_penaltyrule, penrule_names, 0, 2),
    WN("bar_refinement", 4, bar_refinement, noyes_names, 0, 1),
    WN("bar_relaxcons", 5, bar_relaxcons, relaxcons_names, 0, 3),
    WD("bar_slackboundpush", 2, bar_slackboundpush),
    WN("bar_switchobj", 5, bar_switchobj, switchobj_names, 0, 2),
    WN("bar_switchrule", 4, bar_switchrule, switchrule_names, 0, 3),
    WN("bar_watchdog", 6, bar_watchdog, noyes_names, 0, 1),
    WN("blasoption", 3, blasoption, blasOption_names, 0, 2),
    WSO("blasoptionlib", 2, blasoptionlib, "\n# Location of the dynamic BLAS/LAPACK library.\n"),
    WD("bndrange", 5, bndrange),
    WI("cg_maxit", 6, cg_maxit),
    WI("cg_pmem", 7, cg_pmem),
    WI("cg_precond", 4, cg_precond),
    WD("cg_stoptol", 4, cg_stoptol),
    WN("convex", 12, convex, convex_names, 0, 1),
    WSO("cplexlibname", 1, cplexlibname, "\n# Location of the CPLEX library used as the LP solver.\n"),
    WN("datacheck", 4, datacheck, noyes_names, 0, 1),
    WN("debug", 8, debug, debug_names, 0, 2),
    WD("delta", 8, delta),
    WN("derivcheck", 3, derivcheck, derivcheck_names, 0, 1),
    WN("derivcheck_terminate", 1, derivcheck_terminate, derivcheckterminate_names, 1, 2),
    WD("derivcheck_tol", 1, derivcheck_tol),
    WN("derivcheck_type", 1, derivcheck_type, derivchecktype_names, 1, 2),
    WN("eval_fcga", 9, eval_fcga, noyes_names, 0, 1),
    WD("feastol", 6, feastol),
    WD("feastol_abs", 2, feastolabs),
    WD("fstopval", 5, fstopval),
    WD("ftol", 9, ftol),
    WI("ftol_iters", 3, ftol_iters),
    WN("gradopt", 6, gradopt, gradopt_names, 1, 5),
    WN("hessian_no_f", 1, hessian_no_f, hessian_no_f_names, 0, 1),
    WN("hessopt", 6, hessopt, hessopt_names, 1, 6),
    WN("honorbnds", 4, honorbnds, honorbnds_names, 0, 2),
    WD("infeastol", 4, infeastol),
    WD("initpenalty", 2, initpenalty),
    WN("linesearch", 3, linesearch, linesearch_names, 0, 2),
    WI("linesearch_maxtrials", 2, linesearch_maxtrials),
    WN("linsolver", 4, linsolver, linsolver_names, 0, 8),
    WN("linsolver_ooc", 1, linsolver_ooc, linsolver_ooc_names, 0, 2),
    WD("linsolver_pivottol", 1, linsolver_pivottol),
    WI("lmsize", 7, lmsize),
    WD("ma_maxtime_cpu", 2, ma_maxtime_cpu),
    WD("ma_maxtime_real", 1, ma_maxtime_real),
    WI("ma_outsub", 1, ma_outsub),
    WN("ma_terminate", 1, ma_terminate, materminate_names, 0, 3),
    WI("maxfevals", 4, maxfevals),
    WI("maxit", 8, maxit),
    WD("maxtime_cpu", 2, maxtimecpu),
    WD("maxtime_real", 1, maxtime_real),
    WN("mip_branchrule", 1, mip_branchrule, mipbranch_names, 0, 2),
    WN("mip_debug", 1, mip_debug, mipdebug_names, 0, 1),
    WN("mip_gub_branch", 1, mip_gub_branch, noyes_names, 0, 1),
    WN("mip_heuristic", 1, mip_heuristic, mipheuristic_names, 0, 3),
    WI("mip_heuristic_maxit", 1, mip_heuristic_maxit),
    WN("mip_heuristic_terminate", 1, mip_heuristic_terminate, mipheurterminate_names, 1, 1),
    WN("mip_implications", 1, mip_implications, noyes_names, 0, 1),
    WD("mip_integer_tol", 1, mip_integer_tol),
    WD("mip_integral_gap_abs", 1, mip_integral_gap_abs),
    WD("mip_integral_gap_rel", 1, mip_integral_gap_rel),
    WN("mip_intvar_strategy", 1, mip_intvar_strategy, mipintvar_names, 0, 2),
    WN("mip_knapsack", 1, mip_knapsack, mipknapsack_names, 0, 2),
    WN("mip_lpalg", 1, mip_lpalg, algorithm_names, 0, 3),
    WI("mip_maxnodes", 1, mip_maxnodes),
    WI("mip_maxsolves", 1, mip_maxsolves),
    WD("mip_maxtime_cpu", 1, mip_maxtimecpu),
    WD("mip_maxtime_real", 1, mip_maxtimereal),
    WN("mip_method", 1, mip_method, mipmethod_names, 0, 3),
    WN("mip_nodealg", 1, mip_nodealg, algorithm_names, 0, 5),
    WI("mip_outinterval", 1, mip_outinterval),
    WN("mip_outlevel", 1, mip_outlevel, mipoutlevel_names, 0, 3),
    WI("mip_outsub", 1, mip_outsub),
    WN("mip_pseudoinit", 1, mip_pseudoinit, mippseudoinit_names, 0, 2),
    WN("mip_relaxable", 2, mip_relaxable, mipdebug_names, 0, 1),
    WN("mip_rootalg", 1, mip_rootalg, algorithm_names, 0, 5),
    WN("mip_rounding", 1, mip_rounding, miprounding_names, 0, 4),
    WN("mip_selectdir", 1, mip_selectdir, mipselectdir_names, 0, 1),
    WN("mip_selectrule", 1, mip_selectrule, mipselect_names, 0, 3),
    WI("mip_strong_candlim", 1, mip_strong_candlim),
    WI("mip_strong_level", 1, mip_strong_level),
    WI("mip_strong_maxit", 1, mip_strong_maxit),
    WN("mip_terminate", 1, mip_terminate, mipterminate_names, 0, 1),
    WN("ms_deterministic", 2, ms_deterministic, noyes_names, 0, 1),
    WN("ms_enable", 4, ms_enable, noyes_names, 0, 1),
    WD("ms_maxbndrange", 1, ms_maxbndrange),
    WI("ms_maxsolves", 1, ms_maxsolves),
    WD("ms_maxtime_cpu", 2, ms_maxtime_cpu),
    WD("ms_maxtime_real", 1, ms_maxtime_real),
    WI("ms_num_to_save", 1, ms_num_to_save),
    WI("ms_outsub", 1, ms_outsub),
    WD("ms_savetol", 1, ms_savetol),
    WI("ms_seed", 1, ms_seed),
    WD("ms_startptrange", 1, ms_startptrange),
    WN("ms_terminate", 1, ms_terminate, msterminate_names, 0, 3),
    WN("newpoint", 5, newpoint, newpoint_names, 0, 3),
    WD("objrange", 5, objrange),
    WD("opttol", 7, opttol),
    WD("opttol_abs", 3, opttolabs),
    WN("out_csvinfo", 1, out_csvinfo, noyes_names, 0, 1),
    WSP("out_csvname", 2, out_csvname, "#out_csvname  .\n"),
    WN("out_hints", 9, out_hints, noyes_names, 0, 1),
    WN("outappend", 4, outappend, noyes_names, 0, 1),
    WSP("outdir", 7, outdir, "#outdir       .\n"),
    WN("outlev", 7, outlev, outlev_names, 0, 6),
    WN("outmode", 6, outmode, outmode_names, 0, 2),
    WSP("outname", 6, outname, "#outname      .\n"),
    WI("par_blasnumthreads", 1, par_blasnumthreads),
    WN("par_concurrent_evals", 2, par_concurrent_evals, noyes_names, 0, 1),
    WI("par_lsnumthreads", 1, par_lsnumthreads),
    WI("par_msnumthreads", 1, par_msnumthreads),
    WI("par_numthreads", 1, par_numthreads),
    WN("presolve", 5, presolve, presolve_names, 0, 1),
    WD("presolve_tol", 1, presolve_tol),
    WI("restarts", 8, restarts),
    WI("restarts_maxit", 2, restarts_maxit),
    WN("scale", 8, scale, scale_names, 0, 3),
    WN("soc", 10, soc, soc_names, 0, 2),
    WN("tuner", 8, tuner, tuner_names, 0, 1),
    WSO("tuner_optionsfile", 1, tuner_optionsfile, "\n# Location of the Tuner options file.\n"),
    WD("tuner_maxtime_cpu", 2, tuner_maxtime_cpu),
    WD("tuner_maxtime_real", 2, tuner_maxtime_real),
    WI("tuner_outsub", 1, tuner_outsub),
    WN("tuner_terminate", 1, tuner_terminate, materminate_names, 0, 3),
    WSO("plenorlibname", 1, plenorlibname, "\n# Location of the PLENOR library used as the LP solver.\n"),
    WD("xtol", 9, xtol),
    WI("xtol_iters", 3, xtol_iters),
};

#undef WN
#undef WI
#undef WD
#undef WSO
#undef WSP

// The shortest text that reads back (strtod) as exactly v: six significant digits when they
// suffice, more when they do not, so that for example the largest finite double does not come
// back as an overflow.
void formatDouble(char *buf, size_t size, double v) {
  // Tries 6, 7 and so on up to 17 digits and stops at the first text that strtod turns back into
  // v. 0.001 is done at 6 digits; one third needs 16, because the shorter texts read back as other
  // doubles. Seventeen digits identify every finite double, so the last round succeeds at the
  // latest.
  for (int precision = 6; precision <= 17; precision++) {
    snprintf(buf, size, "%.*g", precision, v);
    double back = strtod(buf, nullptr);
    // NaN is unequal to itself, hence the second test; without it a NaN would run through every
    // precision. Infinity passes the plain comparison.
    if (back == v || (std::isnan(back) && std::isnan(v))) return;
  }
}

// Prints one row, reading the value through the member pointer that fits e.kind. Stream errors are
// not tested here: they stay in the stream's error flag, which the caller asks once after the last
// row.
void writeEntry(VPR_context *ctx, FILE *f, const WriterEntry &e) {
  const OptionValues &o = ctx->opt;
  // Leaves before the blank line and the documentation block are written, so an unset library name
  // leaves no trace in the file. Null and empty text both count as unset.
  if (e.kind == WRITE_STR_OPTIONAL) {
    const char *text = o.*(e.strField);
    if (text && text[0]) fprintf(f, "%s%s%*s%s\n", e.extraLine, e.keyword, e.blanks, "", text);
    return;
  }
  fputc('\n', f);
  // The documentation block, as VPR_get_param_doc would give it in a 1000-character buffer.
  const int row = paramRowOfId(e.id);
  // An id without a row gives -1, which must not index the description table; the option is then
  // written without a block.
  const char *doc = row >= 0 ? sPARAM_DESCRIPTION[row] : nullptr;
  // The limit leaves room for the terminator: 999 characters pass, while a text of 1000 is left
  // out as a whole and not cut. fputs adds no newline, so the text has to end its own last line
  // before the keyword follows.
  if (doc && strlen(doc) < 1000) fputs(doc, f);
  switch (e.kind) {
    case WRITE_NAMED: {
      const int v = o.*(e.intField);
      // Outside lo..hi the name lookup is not made at all. A null name, from here or from
      // valueName, falls back to the number, so the value still reaches the file.
      const char *name = (v >= e.lo && v <= e.hi) ? valueName(*e.names, v) : nullptr;
      if (name)
        fprintf(f, "%s%*s%s\n", e.keyword, e.blanks, "", name);
      else
        fprintf(f, "%s%*s%d\n", e.keyword, e.blanks, "", v);
      break;
    }
    case WRITE_INT:
      // The %*s with an empty string prints e.blanks spaces: maxit with 8 gives the word, eight
      // spaces and the number.
      fprintf(f, "%s%*s%d\n", e.keyword, e.blanks, "", o.*(e.intField));
      break;
    case WRITE_DOUBLE: {
      // The longest text is 24 characters, as in -1.7976931348623157e+308, so 40 leaves room for
      // the terminator.
      char number[40];
      formatDouble(number, sizeof number, o.*(e.dblField));
      fprintf(f, "%s%*s%s\n", e.keyword, e.blanks, "", number);
      break;
    }
    case WRITE_STR_PLACEHOLDER: {
      // An empty text has no keyword line that reads back: it is written as unset.
      const char *text = o.*(e.strField);
      if (text && text[0])
        fprintf(f, "%s%*s%s\n", e.keyword, e.blanks, "", text);
      else
        fputs(e.extraLine, f);
      break;
    }
    // Handled before the switch; the label keeps the list of kinds complete.
    case WRITE_STR_OPTIONAL:
      break;
  }
}

}  // namespace

// Returns 0, or a code for an invalid context, a null name, or a file that could not be opened or
// written. The last two share one code, and only the warning text tells them apart. The option
// values are read and not changed.
extern "C" VPR_API int VPR_save_param_file(VPR_context_ptr ctx, const char *const filename) {
  if (vpr_magic_check(ctx, 0, "VPR_save_param_file")) return VPR_RC_CONTEXT_INVALID;
  if (!filename) return VPR_RC_NULL_ARGUMENT;
  // Mode "w" empties an existing file at once. After a failed open the pointer is null and the
  // deleter is not run.
  std::unique_ptr<FILE, int (*)(FILE *)> f(fopen(filename, "w"), fclose);
  if (!f) {
    vpr_printf(ctx, "WARNING: Vorpex could not open file '%s' for output.\n", filename);
    return VPR_RC_FILE_OPEN_FAILURE;
  }
  char release[14];
  VPR_get_release(14, release);
  fprintf(f.get(), "\n# Quembar %s Options file\n", release);
  fprintf(f.get(), "# https://www.vorpex.org/documentation/options\n");
  for (const WriterEntry &e : kWriterEntries) writeEntry(ctx, f.get(), e);
  fputc('\n', f.get());
  // A full device or an I/O error shows in the stream's error flag or, for the last buffered
  // part, in the result of closing the file.
  const bool writeFailed = ferror(f.get()) != 0;
  // release() hands the stream to this explicit close, so the destructor does not close it a
  // second time. ferror has to be asked before, because the stream may not be used after fclose,
  // even when that fails.
  const bool closeFailed = fclose(f.release()) != 0;
  if (writeFailed || closeFailed) {
    vpr_printf(ctx, "WARNING: Vorpex could not write file '%s'.\n", filename);
    return VPR_RC_FILE_OPEN_FAILURE;
  }
  return 0;
}
