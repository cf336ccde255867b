// The option snapshot (OptionsRecord) and the propagation of options to sub-contexts.
#pragma once

#include "options/options_table.h"

struct VPR_context;

// The options a snapshot holds, in record order. X(field) for every one.
#define VPR_SNAPSHOT_OPTIONS(X) \
  X(algorithm) X(bar_directinterval) X(bar_feasible) X(bar_feasmodetol) X(bar_initmu) \
  X(bar_initpi_mpec) X(bar_slackboundpush) X(initpenalty) X(act_lpfeastol) X(act_parametric) \
  X(act_lpdumpmps) X(act_lpalg) X(act_lppresolve) X(act_lppenalty) X(cg_stoptol) X(cg_pmem) \
  X(cg_precond) X(bar_initpt) X(bar_maxcrossit) X(restarts) X(restarts_maxit) X(bar_maxrefactor) \
  X(bar_murule) X(bar_penaltycons) X(bar_penaltyrule) X(bar_refinement) X(bar_switchrule) \
  X(bar_switchobj) X(bar_watchdog) X(blasoption) X(blasoptionlib) X(bndrange) X(bar_conic_enable) \
  X(convex) X(cplexlibname) X(datacheck) X(out_csvinfo) X(debug) X(delta) X(derivcheck) \
  X(derivcheck_terminate) X(derivcheck_type) X(derivcheck_tol) X(eval_fcga) X(feastol) \
  X(feastolabs) X(ftol) X(ftol_iters) X(fstopval) X(gradopt) X(hessian_no_f) X(hessopt) \
  X(honorbnds) X(infeastol) X(linesearch) X(linesearch_maxtrials) X(linsolver) \
  X(linsolver_inexact) X(linsolver_inexacttol) X(linsolver_ooc) X(lmsize) X(act_lpsolver) \
  X(act_qpalg) X(ma_maxtime_cpu) X(ma_maxtime_real) X(ma_outsub) X(ma_terminate) X(cg_maxit) \
  X(maxfevals) X(maxit) X(maxtimecpu) X(maxtime_real) X(mip_branchrule) X(mip_debug) \
  X(mip_gub_branch) X(mip_heuristic) X(mip_heuristic_maxit) X(mip_heuristic_terminate) \
  X(mip_implications) X(mip_integer_tol) X(mip_integral_gap_abs) X(mip_integral_gap_rel) \
  X(mip_knapsack) X(mip_knapsack_maxcuts) X(mip_knapsack_types) X(mip_lpalg) X(mip_maxnodes) \
  X(mip_maxsolves) X(mip_maxtimecpu) X(mip_maxtimereal) X(mip_method) X(mip_nodealg) \
  X(mip_outinterval) X(mip_outlevel) X(mip_outsub) X(mip_pseudoinit) X(mip_rootalg) \
  X(mip_rounding) X(mip_selectrule) X(mip_selectdir) X(mip_strong_candlim) X(mip_strong_level) \
  X(mip_strong_maxit) X(mip_terminate) X(ms_deterministic) X(ms_maxbndrange) X(ms_maxsolves) \
  X(ms_maxtime_cpu) X(ms_maxtime_real) X(ms_outsub) X(ms_num_to_save) X(ms_savetol) X(ms_seed) \
  X(ms_startptrange) X(ms_terminate) X(ms_enable) X(newpoint) X(objrange) X(opttol) X(opttolabs) \
  X(outappend) X(outdir) X(outname) X(out_csvname) X(out_hints) X(outlev) X(outmode) \
  X(par_blasnumthreads) X(par_lsnumthreads) X(par_msnumthreads) X(par_concurrent_evals) \
  X(par_numthreads) X(linsolver_pivottol) X(presolve) X(presolve_dbg) X(presolve_tol) \
  X(bar_relaxcons) X(scale) X(soc) X(tuner) X(tuner_optionsfile) X(tuner_maxtime_cpu) \
  X(tuner_maxtime_real) X(tuner_outsub) X(tuner_terminate) X(plenorlibname) X(xtol) X(xtol_iters)

// One field per snapshot option, of the option's own type. The record owns copies of the string
// options, so that a restore never hands the context a text it does not own and a record may
// outlive a change of the context's strings.
struct OptionsRecord {
#define VPR_SNAPSHOT_FIELD(f) decltype(OptionValues::f) f;
  VPR_SNAPSHOT_OPTIONS(VPR_SNAPSHOT_FIELD)
#undef VPR_SNAPSHOT_FIELD
};

// Writes every snapshot option of ctx into *slot, allocating the record when the slot is empty
// and replacing the texts an earlier store left in it (error exit -503 on exhaustion).
void storeOptions(VPR_context *ctx, OptionsRecord **slot);
// Writes every snapshot option of the record back into the option fields of ctx directly (no
// setter, no validation, no side effect). A string option receives an owned copy; one equal to
// the context's text is left alone.
void copyOptions(VPR_context *ctx, const OptionsRecord *record);
// Releases the record and its texts, and clears the slot.
void freeOptionsRecord(OptionsRecord **slot);

// Copies the options of source that differ from their defaults into destination through the
// destination's public setters. Returns 0, or the first error a setter reported (the copy goes
// on after it).
int copyNondefaultOptions(VPR_context *source, VPR_context *destination);
// Copies the thread options of source that differ from their defaults into destination.
int copyNondefaultParallelOptions(VPR_context *source, VPR_context *destination);
