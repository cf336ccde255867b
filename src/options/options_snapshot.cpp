// The option snapshot and the propagation of non-default options to sub-contexts.
#include "options/options_snapshot.h"

#include <cstring>

#include "context/runtime.h"

// ---------------------------------------------------------------------------------------------
// Snapshot
// ---------------------------------------------------------------------------------------------
namespace {

// The field's type picks the overload at compile time, which lets one macro treat the whole option
// list alike. A field of a type other than these three does not build until it gets its own
// overload.
void storeField(VPR_context *, int32_t &to, int32_t from) { to = from; }
void storeField(VPR_context *, double &to, double from) { to = from; }
// Gives the record its own copy of the text. A null text releases what an earlier store left in
// the slot, so a reused record does not keep a stale name.
void storeField(VPR_context *ctx, char *&to, const char *from) {
  if (from)
    vpr_strdup(ctx, &to, from);
  else
    vpr_free_char(&to);
}

void restoreField(VPR_context *, int32_t &to, int32_t from) { to = from; }
void restoreField(VPR_context *, double &to, double from) { to = from; }
void restoreField(VPR_context *ctx, char *&to, const char *from) {
  // Leaves the context's text in place when both are null, are the same pointer or hold equal
  // characters, so nothing is allocated for an unchanged text. Past this line the two differ, and
  // at most one of them is null.
  if (from == to || (from && to && strcmp(from, to) == 0)) return;
  if (from)
    vpr_strdup(ctx, &to, from);
  else
    vpr_free_char(&to);
}

// Numbers own no memory; the empty overloads only let freeOptionsRecord run one macro over the
// whole list.
void releaseField(int32_t &) {}
void releaseField(double &) {}
void releaseField(char *&text) { vpr_free_char(&text); }

}  // namespace

void storeOptions(VPR_context *ctx, OptionsRecord **slot) {
  // A record already in the slot is reused, so repeated stores into one slot allocate only one
  // record.
  if (!*slot) vpr_malloc_typed(ctx, slot, 1);
  OptionsRecord &r = **slot;
// Expands to one storeField call per snapshot option. The record's fields come from the same list,
// so an option added there is stored, restored and released without a change here.
#define VPR_STORE(f) storeField(ctx, r.f, ctx->opt.f);
  VPR_SNAPSHOT_OPTIONS(VPR_STORE)
#undef VPR_STORE
}

void copyOptions(VPR_context *ctx, const OptionsRecord *record) {
  if (!record) return;
// Assigns the fields directly: restoring outlev, for example, opens no print file, while
// VPR_set_int_param does so when the level rises from 0.
#define VPR_RESTORE(f) restoreField(ctx, ctx->opt.f, record->f);
  VPR_SNAPSHOT_OPTIONS(VPR_RESTORE)
#undef VPR_RESTORE
}

void freeOptionsRecord(OptionsRecord **slot) {
  if (!*slot) return;
  OptionsRecord &r = **slot;
// The texts must go before the record, because the record holds the only pointers to these copies.
#define VPR_RELEASE(f) releaseField(r.f);
  VPR_SNAPSHOT_OPTIONS(VPR_RELEASE)
#undef VPR_RELEASE
  vpr_free_typed(slot);
}

// ---------------------------------------------------------------------------------------------
// Propagation
// ---------------------------------------------------------------------------------------------
namespace {

// The spacing of doubles just above 1.0. It keeps a value that differs from its default only by
// rounding from counting as changed.
constexpr double kEqualTol = 2.220446049250313e-16;  // 2^-52

// Copies one option of the source through the destination's public setter when it differs from
// its default (a text whenever it is set); remembers the first error a setter reports.
class Copier {
 public:
  Copier(VPR_context *src, VPR_context *dst) : src_(src), dst_(dst), def_(optionDefaults()) {}

  // A source value at its default is skipped, not written, so the destination keeps what it holds.
  // The two agree afterwards only if the destination started from the defaults.
  void i(int id, int32_t OptionValues::*f) {
    if (src_->opt.*f != def_.*f) always(id, f);
  }
  // Passes the value on without comparing it with the default; the type of the member pointer
  // selects this or the double version.
  void always(int id, int32_t OptionValues::*f) { note(VPR_set_int_param(dst_, id, src_->opt.*f)); }
  void d(int id, double OptionValues::*f) {
    if (!equalFloats(src_->opt.*f, def_.*f, kEqualTol)) always(id, f);
  }
  void always(int id, double OptionValues::*f) {
    note(VPR_set_double_param(dst_, id, src_->opt.*f));
  }
  void s(int id, char *OptionValues::*f) {
    // Null means unset here. VPR_set_char_param refuses null, so an unset source text is not
    // passed on and does not clear the destination's.
    if (src_->opt.*f) note(VPR_set_char_param(dst_, id, src_->opt.*f));
  }
  int firstError() const { return firstError_; }

 private:
  void note(int rc) {
    // Only the first negative code is kept; a later failure does not replace it and a later
    // success does not clear it.
    if (rc < 0 && firstError_ == 0) firstError_ = rc;
  }
  VPR_context *src_, *dst_;
  const OptionValues &def_;
  int firstError_ = 0;
};

}  // namespace

// These build the id and the member pointer from one name, so the two cannot drift apart. They
// expect a local Copier called c, and a macro of the wrong type for a field does not compile.
#define CI(f) c.i(OPTID_##f, &OptionValues::f)
#define CD(f) c.d(OPTID_##f, &OptionValues::f)
#define CS(f) c.s(OPTID_##f, &OptionValues::f)

// The setters take the destination's mutex themselves and refuse a thread that already holds it,
// so call this without holding it.
int copyNondefaultOptions(VPR_context *source, VPR_context *destination) {
  Copier c(source, destination);
  const OptionValues &o = source->opt;

  // 1. Algorithm and method options.
  CI(algorithm); CI(ma_terminate); CI(bar_directinterval); CI(bar_feasible); CD(bar_feasmodetol);
  CD(bar_initmu); CD(bar_initpi_mpec); CI(bar_initpt); CI(linesearch_maxtrials);
  CI(bar_maxrefactor); CI(bar_murule); CI(bar_penaltycons); CI(bar_penaltyrule);
  CI(bar_switchrule); CI(bar_switchobj); CI(act_parametric); CI(act_lpdumpmps); CI(act_lpalg);
  CI(act_lppresolve); CI(act_lppenalty); CI(bar_conic_enable); CI(convex); CI(out_hints);
  CI(eval_fcga); CI(blasoption); CS(blasoptionlib);

  // 2. The LP library names only for the LP back end that uses them.
  if (o.act_lpsolver == 2) CS(cplexlibname);
  if (o.act_lpsolver == 3) CS(plenorlibname);

  // 3. Tolerances; feastolabs always from a mixed-integer source (whose nodes use another default).
  CI(debug); CD(delta); CD(feastol);
  // A mixed-integer node sub-context starts at 1e-6, not 1e-3 (see feastolabsDefault). If a source
  // value of 1e-3 were skipped as a default, such a destination would silently stay at 1e-6.
  if (source->isMip || !equalFloats(o.feastolabs, 1e-3, kEqualTol))
    c.always(OPTID_feastolabs, &OptionValues::feastolabs);

  // 4. Derivatives, linear solver, limits.
  CI(gradopt); CI(hessopt); CI(hessian_no_f); CI(honorbnds); CD(infeastol); CI(linsolver);
  CI(linsolver_inexact); CD(linsolver_inexacttol); CI(linsolver_ooc); CI(lmsize); CI(restarts);
  CI(restarts_maxit); CI(act_lpsolver); CI(act_qpalg); CD(ma_maxtime_cpu); CD(ma_maxtime_real);
  CI(cg_maxit); CI(bar_maxcrossit); CI(maxfevals); CI(maxit); CD(maxtimecpu); CD(maxtime_real);

  // 5. Multistart, only when it is on (ms_maxsolves then always).
  CI(ms_enable);
  if (o.ms_enable == 1) {
    CD(ms_maxbndrange); CD(ms_startptrange); CI(ms_seed);
    c.always(OPTID_ms_maxsolves, &OptionValues::ms_maxsolves);
    CD(ms_maxtime_cpu); CD(ms_maxtime_real); CI(ms_num_to_save); CD(ms_savetol);
    CI(ms_terminate); CI(ms_deterministic); CI(ms_outsub);
  }

  // 6. The rest of the continuous options; the output names before outlev and outmode, which may
  // open the log file.
  CI(newpoint); CD(initpenalty); CD(act_lpfeastol); CD(cg_stoptol); CD(bar_slackboundpush);
  CD(objrange); CD(bndrange); CD(opttol); CD(opttolabs); CI(outappend); CS(outdir); CS(outname);
  CS(out_csvname); CI(outlev); CI(outmode); CD(linsolver_pivottol); CI(cg_precond); CI(cg_pmem);
  CI(presolve); CI(presolve_dbg); CD(presolve_tol); CI(derivcheck); CI(derivcheck_terminate);
  CI(derivcheck_type); CD(derivcheck_tol); CD(fstopval); CD(ftol); CI(ftol_iters);
  CI(datacheck); CI(out_csvinfo); CI(bar_watchdog); CI(scale); CI(simplex_maxit); CI(soc);
  CI(tuner); CD(tuner_maxtime_cpu); CD(tuner_maxtime_real); CI(tuner_outsub);
  CI(tuner_terminate); CI(bar_refinement); CI(bar_relaxcons); CD(xtol); CI(xtol_iters);
  CI(linesearch);

  // 7. Mixed-integer options.
  CI(mip_method); CI(mip_rootalg); CI(mip_lpalg); CI(mip_heuristic); CI(mip_heuristic_maxit);
  CI(mip_heuristic_terminate); CI(mip_branchrule); CI(mip_selectrule); CI(mip_selectdir);
  CI(mip_rounding); CI(mip_maxnodes); CI(mip_maxsolves); CI(mip_outlevel); CI(mip_outinterval);
  CI(mip_outsub); CI(mip_debug); CI(mip_implications); CI(mip_gub_branch); CI(mip_knapsack);
  CI(mip_knapsack_maxcuts); CI(mip_knapsack_types); CI(mip_terminate); CI(mip_strong_maxit);
  CI(mip_strong_candlim); CI(mip_strong_level); CI(mip_pseudoinit); CI(mip_intvar_strategy);
  CI(mip_relaxable); CD(mip_maxtimecpu); CD(mip_maxtimereal); CD(mip_integer_tol);
  CD(mip_integral_gap_abs); CD(mip_integral_gap_rel);
  return c.firstError();
}

// copyNondefaultOptions copies none of these thread options, so a caller that wants them passed on
// must call this as well.
int copyNondefaultParallelOptions(VPR_context *source, VPR_context *destination) {
  Copier c(source, destination);
  CI(par_concurrent_evals); CI(par_numthreads); CI(par_blasnumthreads); CI(par_lsnumthreads);
  CI(par_msnumthreads);
  return c.firstError();
}

#undef CI
#undef CD
#undef CS
