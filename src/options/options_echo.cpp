// The listing of options that differ from their defaults.
#include "options/options_echo.h"

#include <string>

#include "context/runtime.h"
#include "options/options_snapshot.h"

namespace {

// The spacing between 1.0 and the next larger double. It is handed to equalFloats, so a double
// option is listed only when it differs from its default by more than rounding.
constexpr double kEqualTol = 2.220446049250313e-16;  // 2^-52

// Prints "label" padded with blanks so that the value starts at column width.
class Lister {
 public:
  // The context is borrowed, not owned; it is used only as the target of vpr_printf. A label
  // longer than width is not cut, it pushes its value to the right.
  Lister(VPR_context *ctx, int width) : ctx_(ctx), width_(width) {}

  // Label "name:" unless the label is given in full.
  void i(const char *name, int value, int def) {
    // The argument type picks the overload of always: an int goes to the %d form and a double, as
    // in d below, to the %g form.
    if (value != def) always(name, value);
  }
  void d(const char *name, double value, double def) {
    // The test uses the full double but %g prints six significant digits, so 0.12345678 is listed
    // as 0.123457. The listing is therefore not an exact copy of the setting.
    if (!equalFloats(value, def, kEqualTol)) always(name, value);
  }
  // Strings are not compared with a default: any non-null value is listed, an empty one included.
  // Null is skipped because %s needs a real string.
  void s(const char *name, const char *value) {
    if (value) vpr_printf(ctx_, "%-*s%s\n", width_, label(name).c_str(), value);
  }
  void always(const char *name, int value) {
    // The star takes the field width from width_ and the minus sign pads on the right. With width
    // 25, "delta:" takes 6 characters and is followed by 19 blanks before the value.
    vpr_printf(ctx_, "%-*s%d\n", width_, label(name).c_str(), value);
  }
  void always(const char *name, double value) {
    vpr_printf(ctx_, "%-*s%g\n", width_, label(name).c_str(), value);
  }
  // A double printed without the colon.
  void dNoColon(const char *name, double value, double def) {
    // Pads the bare name, so the value keeps the column of the other lines: "act_lpfeastol" is 13
    // characters and gets 12 blanks at width 25.
    if (!equalFloats(value, def, kEqualTol)) vpr_printf(ctx_, "%-*s%g\n", width_, name, value);
  }
  // A line whose label (with its blanks) is given in full.
  void iRaw(const char *label, int value, int def) {
    // width_ plays no part here; the blanks inside label alone decide where the value starts.
    if (value != def) vpr_printf(ctx_, "%s%d\n", label, value);
  }

 private:
  // Returns a temporary string. The c_str() pointers taken from it above last until the end of the
  // full vpr_printf statement, so they must not be kept beyond it.
  std::string label(const char *name) const { return std::string(name) + ":"; }
  VPR_context *ctx_;
  int width_;
};

}  // namespace

// The macros expect locals named L, o and def in the calling function. The printed name and the
// field are separate arguments because they can differ, as in "maxtime_cpu" for maxtimecpu.
#define LI(name, f) L.i(name, o.f, def.f)
// Same shape as LI, but through the tolerance test of Lister::d.
#define LD(name, f) L.d(name, o.f, def.f)
// Takes no default, since Lister::s lists whatever string is set.
#define LS(name, f) L.s(name, o.f)

// The multistart lines, shared by the solve listing and the tuner listing (whose options come
// from a snapshot record with the same field names).
template <class Options>
void listMultistartOptions(Lister &L, const Options &o, const OptionValues &def) {
  // Options needs only the ms_ fields and par_msnumthreads under these names, so both OptionValues
  // and OptionsRecord fit. The defaults come from an OptionValues in either case.
  if (o.ms_enable != 0) L.always("ms_enable", o.ms_enable);
  // Only the value 1 brings the detail lines. With ms_enable at 2, for example, the line above is
  // printed and nothing more; with 0 there is no output at all.
  if (o.ms_enable == 1) {
    LI("ms_deterministic", ms_deterministic); LD("ms_maxbndrange", ms_maxbndrange);
    LD("ms_startptrange", ms_startptrange); LI("ms_seed", ms_seed);
    // Printed even at its default, unlike its neighbours, so a listing with multistart on shows
    // the number of solves stored in the option.
    L.always("ms_maxsolves", o.ms_maxsolves);
    LD("ms_maxtime_cpu", ms_maxtime_cpu); LD("ms_maxtime_real", ms_maxtime_real);
    LI("ms_num_to_save", ms_num_to_save); LI("ms_outsub", ms_outsub);
    LD("ms_savetol", ms_savetol); LI("ms_terminate", ms_terminate);
    LI("par_msnumthreads", par_msnumthreads);
  }
}

// The list shared by printOptions and printTunerOptions is not quite the same: each has entries
// the other lacks, so each is written out in its own order.
void printOptions(VPR_context *ctx) {
  // Reads the live options of ctx by reference, so the listing shows their state at the moment of
  // the call.
  const OptionValues &o = ctx->opt;
  const OptionValues &def = optionDefaults();
  // The width must exceed the longest label with its colon. The longest label here has 21
  // characters, which leaves at least four blanks before its value.
  Lister L(ctx, 25);
  LI("algorithm", algorithm); LI("act_lpalg", act_lpalg); LI("act_lpdumpmps", act_lpdumpmps);
  // Passed by hand because the macros have no form without the colon; the name and the field must
  // be kept in step here without their help.
  L.dNoColon("act_lpfeastol", o.act_lpfeastol, def.act_lpfeastol);
  LI("act_lppenalty", act_lppenalty); LI("act_lppresolve", act_lppresolve);
  LI("act_lpsolver", act_lpsolver); LI("act_parametric", act_parametric);
  LI("act_qpalg", act_qpalg); LI("bar_conic_enable", bar_conic_enable);
  LI("bar_directinterval", bar_directinterval); LI("bar_feasible", bar_feasible);
  LD("bar_feasmodetol", bar_feasmodetol); LD("bar_initmu", bar_initmu);
  LD("bar_initpi_mpec", bar_initpi_mpec); LI("bar_initpt", bar_initpt);
  LI("bar_maxcrossit", bar_maxcrossit); LI("bar_maxrefactor", bar_maxrefactor);
  LI("bar_murule", bar_murule); LI("bar_penaltycons", bar_penaltycons);
  LI("bar_penaltyrule", bar_penaltyrule); LI("bar_refinement", bar_refinement);
  LI("bar_relaxcons", bar_relaxcons);
  L.dNoColon("bar_slackboundpush", o.bar_slackboundpush, def.bar_slackboundpush);
  LI("bar_switchobj", bar_switchobj); LI("bar_switchrule", bar_switchrule);
  LI("bar_watchdog", bar_watchdog); LI("blasoption", blasoption);
  LS("blasoptionlib", blasoptionlib); LD("bndrange", bndrange); LI("cg_maxit", cg_maxit);
  LI("cg_pmem", cg_pmem); LI("cg_precond", cg_precond); LD("cg_stoptol", cg_stoptol);
  LI("convex", convex);
  // The library name is listed only when act_lpsolver is 2; a name that is set while another LP
  // solver is chosen stays out of the log.
  if (o.act_lpsolver == 2) LS("cplexlibname", cplexlibname);
  LI("datacheck", datacheck); LI("debug", debug); LD("delta", delta);
  LI("derivcheck", derivcheck); LI("derivcheck_terminate", derivcheck_terminate);
  LI("derivcheck_type", derivcheck_type); LD("derivcheck_tol", derivcheck_tol);
  LI("eval_fcga", eval_fcga); LD("feastol", feastol);
  // The reference value comes from feastolabsDefault(ctx) and not from def, because this default
  // depends on the context. Comparing with def.feastolabs could list an option nobody changed, or
  // hide a changed one.
  L.d("feastol_abs", o.feastolabs, feastolabsDefault(ctx));
  LD("fstopval", fstopval); LD("ftol", ftol); LI("ftol_iters", ftol_iters);
  LI("gradopt", gradopt); LI("hessopt", hessopt); LI("hessian_no_f", hessian_no_f);
  LI("honorbnds", honorbnds); LD("infeastol", infeastol);
  L.dNoColon("initpenalty", o.initpenalty, def.initpenalty);
  LI("linesearch", linesearch); LI("linesearch_maxtrials", linesearch_maxtrials);
  LI("linsolver", linsolver); LI("linsolver_inexact", linsolver_inexact);
  LD("linsolver_inexacttol", linsolver_inexacttol); LI("linsolver_ooc", linsolver_ooc);
  LD("linsolver_pivottol", linsolver_pivottol); LI("lmsize", lmsize);
  LD("ma_maxtime_cpu", ma_maxtime_cpu); LD("ma_maxtime_real", ma_maxtime_real);
  LI("ma_outsub", ma_outsub); LI("ma_terminate", ma_terminate); LI("maxfevals", maxfevals);
  // The printed names carry an underscore that the field maxtimecpu lacks; the log shows the
  // option name, not the member name.
  LI("maxit", maxit); LD("maxtime_cpu", maxtimecpu); LD("maxtime_real", maxtime_real);
  // Placed between maxtime_real and newpoint to keep the lines close to alphabetical order. It
  // prints through the same L, so the column stays the same.
  listMultistartOptions(L, o, def);
  LI("newpoint", newpoint); LD("objrange", objrange); LD("opttol", opttol);
  LD("opttol_abs", opttolabs); LI("out_csvinfo", out_csvinfo); LS("out_csvname", out_csvname);
  LI("out_hints", out_hints); LI("outappend", outappend); LS("outdir", outdir);
  LI("outlev", outlev); LI("outmode", outmode); LS("outname", outname);
  LI("par_concurrent_evals", par_concurrent_evals); LI("par_blasnumthreads", par_blasnumthreads);
  LI("par_lsnumthreads", par_lsnumthreads); LI("par_numthreads", par_numthreads);
  LI("presolve", presolve); LI("presolve_dbg", presolve_dbg); LD("presolve_tol", presolve_tol);
  LI("restarts", restarts); LI("restarts_maxit", restarts_maxit); LI("scale", scale);
  LI("soc", soc);
  // The tuner block appears only for the value 1. The tuner line itself is unconditional inside
  // it, and the lines below it still leave out what is at its default, apart from the options file
  // name, which is listed whenever it is set.
  if (o.tuner == 1) {
    L.always("tuner", 1);
    LS("tuner_optionsfile", tuner_optionsfile); LD("tuner_maxtime_cpu", tuner_maxtime_cpu);
    LD("tuner_maxtime_real", tuner_maxtime_real); LI("tuner_outsub", tuner_outsub);
    LI("tuner_terminate", tuner_terminate);
  }
  // Counterpart of the cplexlibname line above: this name is listed only when act_lpsolver is 3.
  if (o.act_lpsolver == 3) LS("plenorlibname", plenorlibname);
  LD("xtol", xtol); LI("xtol_iters", xtol_iters);
}

// Prints nothing conditional on another option: each line depends only on its own value and
// default. A caller that wants the full set of options has to call printOptions as well.
void printMinlpOptions(VPR_context *ctx) {
  const OptionValues &o = ctx->opt;
  const OptionValues &def = optionDefaults();
  // "mip_heuristic_terminate:" has 24 characters, so width 25 leaves it a single blank. A longer
  // option name would need a larger width here.
  Lister L(ctx, 25);
  LI("mip_branchrule", mip_branchrule); LI("mip_debug", mip_debug);
  LI("mip_gub_branch", mip_gub_branch); LI("mip_heuristic", mip_heuristic);
  LI("mip_heuristic_maxit", mip_heuristic_maxit);
  LI("mip_heuristic_terminate", mip_heuristic_terminate);
  LI("mip_implications", mip_implications); LD("mip_integer_tol", mip_integer_tol);
  LD("mip_integral_gap_abs", mip_integral_gap_abs);
  LD("mip_integral_gap_rel", mip_integral_gap_rel);
  LI("mip_intvar_strategy", mip_intvar_strategy); LI("mip_knapsack", mip_knapsack);
  LI("mip_knapsack_maxcuts", mip_knapsack_maxcuts);
  LI("mip_knapsack_types", mip_knapsack_types); LI("mip_lpalg", mip_lpalg);
  LI("mip_maxnodes", mip_maxnodes); LI("mip_maxsolves", mip_maxsolves);
  // Printed name and field differ for both time limits: mip_maxtime_cpu is read from
  // mip_maxtimecpu, mip_maxtime_real from mip_maxtimereal.
  LD("mip_maxtime_cpu", mip_maxtimecpu); LD("mip_maxtime_real", mip_maxtimereal);
  LI("mip_method", mip_method); LI("mip_nodealg", mip_nodealg);
  LI("mip_outinterval", mip_outinterval); LI("mip_outlevel", mip_outlevel);
  LI("mip_outsub", mip_outsub); LI("mip_pseudoinit", mip_pseudoinit);
  LI("mip_relaxable", mip_relaxable); LI("mip_rootalg", mip_rootalg);
  LI("mip_rounding", mip_rounding); LI("mip_selectdir", mip_selectdir);
  LI("mip_selectrule", mip_selectrule); LI("mip_strong_candlim", mip_strong_candlim);
  LI("mip_strong_level", mip_strong_level); LI("mip_strong_maxit", mip_strong_maxit);
  LI("mip_terminate", mip_terminate);
}

// The values come from record alone. ctx supplies the output and the feastol_abs default, so the
// record may differ from ctx->opt. A null record lists nothing.
void printTunerOptions(VPR_context *ctx, const OptionsRecord *record) {
  if (!record) return;
  // Named o so that the LI, LD and LS macros read the record instead of the live options.
  const OptionsRecord &o = *record;
  const OptionValues &def = optionDefaults();
  // Narrower than the other listings: the longest label padded here, such as
  // "linsolver_inexacttol:", has 21 characters and still gets one blank.
  Lister L(ctx, 22);
  LI("algorithm", algorithm); LI("act_lpalg", act_lpalg); LD("act_lpfeastol", act_lpfeastol);
  LI("act_lppenalty", act_lppenalty); LI("act_lppresolve", act_lppresolve);
  LI("act_lpsolver", act_lpsolver); LI("act_parametric", act_parametric);
  LI("act_qpalg", act_qpalg);
  // The label brings its own blanks, so changing the width above does not move this value.
  L.iRaw("bar_conic_enable:         ", o.bar_conic_enable, def.bar_conic_enable);
  LI("bar_directinterval", bar_directinterval); LI("bar_feasible", bar_feasible);
  LD("bar_feasmodetol", bar_feasmodetol); LD("bar_initmu", bar_initmu);
  LD("bar_initpi_mpec", bar_initpi_mpec); LI("bar_initpt", bar_initpt);
  LI("bar_maxcrossit", bar_maxcrossit); LI("bar_maxrefactor", bar_maxrefactor);
  LI("bar_murule", bar_murule); LI("bar_penaltycons", bar_penaltycons);
  LI("bar_penaltyrule", bar_penaltyrule); LI("bar_refinement", bar_refinement);
  LI("bar_relaxcons", bar_relaxcons); LD("bar_slackboundpush", bar_slackboundpush);
  LI("bar_switchobj", bar_switchobj); LI("bar_switchrule", bar_switchrule);
  LI("blasoption", blasoption); LS("blasoptionlib", blasoptionlib); LD("bndrange", bndrange);
  LI("cg_maxit", cg_maxit); LI("cg_pmem", cg_pmem); LI("cg_precond", cg_precond);
  LD("cg_stoptol", cg_stoptol);
  // This label is 22 characters long with its blanks, which puts the value in the same column as
  // the padded lines. It has to be edited by hand if the width changes.
  L.iRaw("convex     :          ", o.convex, def.convex);
  if (o.act_lpsolver == 2) LS("cplexlibname", cplexlibname);
  LI("debug", debug); LD("delta", delta); LI("eval_fcga", eval_fcga); LD("feastol", feastol);
  // As in printOptions, the default is asked of ctx, while the value is that of the record.
  L.d("feastol_abs", o.feastolabs, feastolabsDefault(ctx));
  LI("gradopt", gradopt); LI("hessopt", hessopt); LI("hessian_no_f", hessian_no_f);
  LI("honorbnds", honorbnds); LD("infeastol", infeastol); LD("initpenalty", initpenalty);
  LI("linesearch", linesearch); LI("linesearch_maxtrials", linesearch_maxtrials);
  LI("linsolver", linsolver); LI("linsolver_inexact", linsolver_inexact);
  LD("linsolver_inexacttol", linsolver_inexacttol); LI("linsolver_ooc", linsolver_ooc);
  LD("linsolver_pivottol", linsolver_pivottol); LI("lmsize", lmsize);
  LD("ma_maxtime_cpu", ma_maxtime_cpu); LD("ma_maxtime_real", ma_maxtime_real);
  LI("ma_outsub", ma_outsub); LI("ma_terminate", ma_terminate); LI("maxfevals", maxfevals);
  LI("maxit", maxit);
  // Here the template is instantiated for OptionsRecord, so a multistart field added to the
  // template must exist in that record too.
  listMultistartOptions(L, o, def);
  LI("newpoint", newpoint); LD("objrange", objrange); LD("opttol", opttol);
  LD("opttol_abs", opttolabs); LI("out_hints", out_hints); LI("outappend", outappend);
  LS("outdir", outdir); LI("outlev", outlev); LI("outmode", outmode); LS("outname", outname);
  LI("par_concurrent_evals", par_concurrent_evals); LI("par_blasnumthreads", par_blasnumthreads);
  LI("par_lsnumthreads", par_lsnumthreads); LI("par_numthreads", par_numthreads);
  LI("presolve", presolve); LI("presolve_dbg", presolve_dbg); LD("presolve_tol", presolve_tol);
  LI("restarts", restarts); LI("restarts_maxit", restarts_maxit); LI("scale", scale);
  LI("soc", soc);
  // Tests the record's tuner field, not that of ctx. Unlike the block in printOptions, this one
  // does not list tuner_optionsfile.
  if (o.tuner == 1) {
    L.always("tuner", 1);
    LD("tuner_maxtime_cpu", tuner_maxtime_cpu); LD("tuner_maxtime_real", tuner_maxtime_real);
    LI("tuner_outsub", tuner_outsub); LI("tuner_terminate", tuner_terminate);
  }
  if (o.act_lpsolver == 3) LS("plenorlibname", plenorlibname);
  // This listing is shorter than that of printOptions: derivcheck, ftol, maxtime_cpu and
  // xtol_iters, among others, are not in it. A new option has to be added to each listing that is
  // meant to show it.
  LD("xtol", xtol);
}

#undef LI
#undef LD
#undef LS
