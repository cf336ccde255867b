// The multi-algorithm run (see multialg.h): iteration i solves with algorithm i + 1 on the
// thread's sub-context, every solve from the caller's start point and multipliers; the best
// outcome (optimal before feasible before least infeasible) is copied back.
//
// Named sections: "macount" (sums), "maprint" (the parent's output), "masol" (the state record,
// the parent's returnCode and solveState).
#include "parallel/multialg.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "parallel/framework.h"
#include "platform/platform.h"

// Solves one problem with several algorithms side by side and keeps the best outcome. runMultiAlg
// sets up the state record and opens the region through runRegion, whose iterations each solve on
// their thread's sub-context and hand the outcome to recordOutcome. That updates the shared record
// and ends the region early when the stop rule is met. multiAlgComplete then picks the closing
// message and copies the best result into the caller's context.
VPR_DRIVER_FORWARDERS(ma, checkTimeLimitMA)

namespace {

constexpr int kNumAlgorithms = 4;

void maPrintOnParent(VPR_context *parent, const char *text) {
#pragma omp critical(maprint)
  vpr_printf(parent, "%s", text);
}

bool timeLimitReached(VPR_context *p) {
  return driverTimeLimitReached(p, CPU_TIMER_MULTIALG, TIMER_MULTIALG, p->opt.ma_maxtime_cpu,
                                p->opt.ma_maxtime_real);
}

// Must be called from outside "masol": OpenMP sections of the same name do not nest, so a call
// from recordOutcome would deadlock.
void setRunFailure(RegionShared &rs, int code, bool markUnusable) {
#pragma omp critical(masol)
  failRun(rs, code, markUnusable);
}

// Best rule, flags and stop rule of one outcome (inside "masol", while the region runs).
void recordOutcome(RegionShared &rs, MultiAlgState &s, WorkerThread &w, Outcome &o) {
  VPR_context *p = rs.parent;
  // Counted before the stop rule, so the fourth outcome itself meets the limit of four.
  s.numSolvesCompleted++;
  classifyOutcome(w.sub, o);
  const bool better = improvesObjective(p->prob.objGoal, o.obj, s.resultObj);
  const bool best = replacesBest(s, o, better, better);
  if (best) takeAsBest(s, rs, w, o);
  if (p->opt.debug == 2)
    vpr_printf(p, best ? "--- Debug:   multiple algorithms making this the new best solution\n"
                       : "--- Debug:   multiple algorithms ignoring solution because it's no "
                         "better\n");
  // The flags change only after the best rule has run, so replacesBest compares against the state
  // left by earlier outcomes.
  setOutcomeFlags(s, rs.spec, o);
  bool stop;
  // With ma_terminate 1, a second outcome that is feasible but not optimal lets the run go on; it
  // ends at the first optimal outcome or at the fourth solve. With 2, the same outcome ends it.
  // The default waits for four solves unless time runs out.
  switch (p->opt.ma_terminate) {
    case 1: stop = s.optimalFound || s.numSolvesCompleted > 3; break;
    case 2: stop = s.feasibleFound || s.numSolvesCompleted >= kNumAlgorithms; break;
    case 3: stop = true; break;
    default: stop = s.numSolvesCompleted >= kNumAlgorithms; break;
  }
  if (!stop) stop = timeLimitReached(p);
  if (stop) stopRun(rs);
}

void iteration(RegionShared &rs, MultiAlgState &s, WorkerThread &w, int i) {
  VPR_context *p = rs.parent;
  const int k = i + 1;
  if (atomicRead(&rs.regionStop)) return;
  if (p->opt.ma_outsub >= 1)
    openSubsolveLog(rs, w, "vorpex_ma_%lld.log", k,
                    "*** Could not open 'vorpex_ma.log' for output.\n");
  configureSubcontext(rs, w);
  // Set after configureSubcontext, so no option written there can replace it: i = 0 solves with
  // algorithm 1, i = 3 with algorithm 4.
  w.sub->opt.algorithm = k;
  if (p->opt.outlev > 1 && p->opt.ma_outsub > 0 && w.out->logFile) {
    vpr_printf(w.sub, "\n");
    vpr_printf(w.sub, "Solving with algorithm %d <multi algorithms>.\n\n", k);
  }
  if (!rearmBeforeSolve(rs, w, setRunFailure)) return;
  Outcome o{};
  double seconds = 0.0;
  o.status = solveSubcontext(rs, w, false, &seconds);
  o.obj = w.obj;
  const SubsolveCounts counts = readCounts(w.sub);
#pragma omp critical(macount)
  // Work is summed before the stop tests, so a solve whose outcome is later dropped still counts
  // in the totals.
  addCounts(s, counts);
  w.solvesRun++;
  // A solve that ends after the stop request gets the largest possible errors instead of measured
  // ones, and no result line is printed for it.
  if (atomicRead(&p->ps.stopSubsolves)) {
    o.absFeas = o.relFeas = o.absOpt = o.relOpt = DBL_MAX;
  } else {
    readOutcome(rs, w, o);
#pragma omp critical(maprint)
    vpr_printf(p, "%8u  %8d  %14.6e %11.3e %11.3e %10.3f\n", (unsigned)k, o.status, o.obj,
               o.absFeas, o.absOpt, seconds);
  }
#pragma omp critical(masol)
  {
    // Tested inside the section because stopRun is also called there: once one thread has stopped
    // the run, a solve that finishes later cannot change the chosen result.
    if (!atomicRead(&rs.regionStop)) recordOutcome(rs, s, w, o);
  }
  endSubsolve(w);
}

void runRegion(VPR_context *p, MultiAlgState *s, int evalStatus, double objStart) {
  RegionShared rs{};
  initRegionShared(rs, p, evalStatus, objStart);
  DriverSpec &sp = rs.spec;
  sp.subKind = SUBCTX_MULTIALG;
  sp.cpuSlot = CPU_TIMER_MULTIALG;
  sp.wallSlot = TIMER_MULTIALG;
  sp.cpuLimit = p->opt.ma_maxtime_cpu;
  sp.wallLimit = p->opt.ma_maxtime_real;
  sp.checkTimeLimit = checkTimeLimitMA;
  // The same flag multiAlgComplete reads to choose between the feasible and infeasible time-limit
  // codes.
  sp.feasibleFlag = &p->par.maFeasibleFound;
  sp.puts = maPuts;
  sp.outsubOption = p->opt.ma_outsub;
  sp.printOnParent = maPrintOnParent;
  VPR_DRIVER_SPEC_FORWARDERS(sp, ma);
  auto heading = [p](int threads) {
    if (threads == 1)
      vpr_printf(p, "\nVorpex running multiple algorithms with 1 thread.\n\n");
    else
      vpr_printf(p, "\nVorpex running multiple algorithms in parallel with %i threads.\n\n",
                 threads);
    vpr_printf(p, "   Alg      Status    Objective      FeasError   OptError   Real Time\n");
    vpr_printf(p, "--------  --------- --------------  ----------  ---------- ----------\n");
  };
  runDriverRegion(rs, kNumAlgorithms, setRunFailure, heading,
                  [&rs, s](WorkerThread &w, int64_t i) { iteration(rs, *s, w, (int)i); });
}

}  // namespace

int maPuts(const char *text, void *subsolveOutput) {
  return subsolvePuts(text, subsolveOutput, &OptionValues::ma_outsub);
}

// The order of the tests decides the message: with ma_terminate 1 and four solves done, an optimal
// outcome is reported first, and without one the text says that the solves have completed. A
// return of 0 means nothing was copied back.
int multiAlgComplete(VPR_context *ctx, MultiAlgState *s, int32_t *counters, TimerRecord *) {
  const int term = ctx->opt.ma_terminate;
  const char *msg;
  if (term == 3 && s->numSolvesCompleted >= 1) {
    msg = "Multiple algorithms stopping after first completed solve.\n";
  } else if (term == 1 && s->optimalFound) {
    msg = "Multiple algorithms stopping, found local optimal solution.\n";
  } else if (term == 2 && s->feasibleFound) {
    msg = "Multiple algorithms stopping, found feasible solution estimate.\n";
  } else if (term != 3 && s->numSolvesCompleted > 3) {
    msg = "Multiple algorithms stopping, all solves have completed.\n";
  } else if (timeLimitReached(ctx)) {
    // A best result with status 0 keeps it even when time ran out; other statuses become a
    // time-limit code.
    if (s->resultStatus != 0)
      s->resultStatus = atomicRead(&ctx->par.maFeasibleFound) ? VPR_RC_TIME_LIMIT_FEASIBLE
                                                               : VPR_RC_TIME_LIMIT_INFEASIBLE;
    msg = "Multiple algorithms stopping, reached time limit.\n";
  } else {
    return 0;
  }
  if (ctx->opt.outlev > 1) vpr_printf(ctx, "%s", msg);
  copyBackState(ctx, *s, counters);
  return 1;
}

void freeMultiAlgMemory(VPR_context *, void **record) {
  MultiAlgState *s = static_cast<MultiAlgState *>(*record);
  if (!s) return;
  freeResultArrays(*s);
  vpr_free_typed(&s);
  *record = nullptr;
}

int runMultiAlg(VPR_context *ctx, void **record, TimerRecord *timers, int32_t *counters,
                int evalStatus, double *obj) {
  VPR_context *p = ctx;
  if (p->opt.debug == 2) vpr_printf(p, "--- Debug: MA, entered multiAlgSolve\n");
  const DriverSizes sz = driverSizes(p);
  MultiAlgState *s = nullptr;
  try {
    // The record is published through *record before the arrays are allocated, so the handler
    // below can release it if a later allocation throws.
    vpr_malloc_typed(p, &s, 1);
    *record = s;
    allocResultArrays(*s, p, sz);
    initResultPart(*s, p, sz, -200);
  } catch (...) {
    freeMultiAlgMemory(p, record);
    throw;
  }
  // Cleared before the first completion test, which may already read maFeasibleFound if the time
  // limit has passed.
  atomicClear(&p->ps.stopSubsolves);
  atomicClear(&p->par.maFeasibleFound);
  // When the limit is already reached on entry, no region is started. After a region, the result
  // is copied back unless the run ended in an internal failure.
  if (!multiAlgComplete(p, s, counters, timers)) {
    runRegion(p, s, evalStatus, obj ? *obj : 0.0);
    if (p->ps.returnCode != VPR_RC_INTERNAL_FAILURE) multiAlgComplete(p, s, counters, timers);
  }
  freeMultiAlgMemory(p, record);
  p->ps.solveState = SOLVE_STATE_FINISHED;
  return p->ps.returnCode;
}
