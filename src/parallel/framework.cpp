// The pieces the parallel solve drivers share: thread set-up and clean-up, sub-context
// configuration and solve, outcome reading and classification, copy-back and the forwarding
// routines of a classic parent's sub-contexts.
#include "parallel/framework.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>

#include "eval/evaluation.h"
#include "linalg/blas.h"
#include "model/model.h"
#include "model/vx_api.h"
#include "options/options_snapshot.h"
#include "platform/platform.h"

namespace {

// Carries one parallel run from start to end. initRegionShared fills the shared record, then
// runDriverRegion opens the thread team, where each thread builds its own sub-context, draws
// iterations and cleans up after itself. A driver's iteration can rearm, configure and solve that
// sub-context, read and classify the outcome, and end the sub-solve; copyBackResult stores a
// chosen result in the parent. While a classic parent's sub-contexts solve, their evaluations
// return to the parent's callbacks through the forward routines. Threads share the parent, the
// RegionShared record and its stop and log flags, which are read and raised atomically.
double wallNow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Yields null when there is no output record; the forwarding routines turn that into a callback
// failure before they touch anything else.
VPR_context *parentOf(void *up) {
  const SubsolveOutput *so = static_cast<const SubsolveOutput *>(up);
  return so ? so->parentCtx : nullptr;
}

// Result of a forwarded function evaluation: the codes the sub-solve acts on pass, every other
// failure becomes -500.
int valuesOutcome(int r) {
  if (r >= 0) return r;
  switch (r) {
    case VPR_RC_USER_STOP:
    case VPR_RC_EVALUATION_FAILURE:
    case VPR_RC_TIME_LIMIT_FEASIBLE:
    case VPR_RC_TIME_LIMIT_INFEASIBLE:
      return r;
    default:
      return VPR_RC_CALLBACK_FAILURE;
  }
}

// vx_copy_problem allocates through the parent's helpers, whose failure takes the parent's error
// exit; the copies of the threads are therefore made one at a time and every exception is caught
// here, in the worker, as a set-up failure.
bool copyProblemInto(VPR_context *parent, VPR_context *sub) {
  bool ok = true;
#pragma omp critical(drvsetup)
  {
    // OpenMP requires an exception raised inside a critical section to be caught inside it, so the
    // try block must stay within the section.
    try {
      ok = vx_copy_problem(parent, sub, 0) == 0;
    } catch (...) {
      ok = false;
    }
  }
  return ok;
}

// Gives the sub-context a forwarder only for the callbacks the parent has, in either index width.
// With par_concurrent_evals at 0 the serialising variants are chosen, so the user's routines run
// one at a time. After the first nonzero code the remaining registrations are skipped.
bool registerForwarders(const RegionShared &rs, VPR_context *sub) {
  const VPR_context *p = rs.parent;
  const DriverSpec &s = rs.spec;
  const bool crit = p->opt.par_concurrent_evals == 0;
  int rc = 0;
  if (p->func_callback || p->func_callback64)
    rc = rc ? rc : VPR_set_func_callback64(sub, crit ? s.fcCrit : s.fc);
  if (p->grad_callback || p->grad_callback64)
    rc = rc ? rc : VPR_set_grad_callback64(sub, crit ? s.gaCrit : s.ga);
  if (p->hess_callback || p->hess_callback64)
    rc = rc ? rc : VPR_set_hess_callback64(sub, crit ? s.hCrit : s.h);
  if (p->vnlsres_callback || p->vnlsres_callback64)
    rc = rc ? rc : VPR_lsq_set_res_callback64(sub, crit ? s.nlsrCrit : s.nlsr);
  if (p->vnlsjac_callback || p->vnlsjac_callback64)
    rc = rc ? rc : VPR_lsq_set_jac_callback64(sub, crit ? s.nlsjCrit : s.nlsj);
  // The new-point forwarder is needed only when newpoint is 3, and it has no serialising variant.
  if (p->opt.newpoint == 3 && (p->newpt_callback || p->newpt_callback64))
    rc = rc ? rc : VPR_set_newpt_callback64(sub, s.np);
  return rc == 0;
}

}  // namespace

// lsqSettings fills the sizes and tells whether this is a least-squares problem. It also hands out
// two array pointers, which are not needed here.
DriverSizes driverSizes(VPR_context *parent) {
  DriverSizes sz{};
  double *rows = nullptr, *jac = nullptr;
  sz.lsq = lsqSettings(parent, &sz.n, &sz.mC, &sz.nLambda, &sz.nnzJ, &rows, &jac);
  return sz;
}

// Returns zeroed memory, or null on failure. The request counter is shared by the whole team, so
// allocFailAt set to 3 makes the third request of the run fail, whichever thread makes it; 0 turns
// this off.
void *workerAlloc(RegionShared &rs, size_t count, size_t size) {
  const int64_t k = __atomic_add_fetch(&rs.allocCount, 1, __ATOMIC_RELAXED);
  if (rs.allocFailAt > 0 && k == rs.allocFailAt) return nullptr;
  // Rejects a product that would wrap: with size 8, any count above SIZE_MAX / 8 is refused.
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return calloc(count, size);
}

// Stops at the first failure and leaves what was already built in w, so the caller must run
// workerCleanUp whether this succeeds or not.
bool workerSetUp(RegionShared &rs, WorkerThread &w, bool copyProblem) {
  VPR_context *p = rs.parent;
  w.out = workerAllocArray<SubsolveOutput>(rs, 1);
  if (!w.out) return false;
  w.out->parentCtx = p;
  w.out->parentDebug = p->opt.debug;
  w.out->parentOutlev = p->opt.outlev;
  w.out->logFile = nullptr;
  w.out->logsOff = &rs.logsOff;
  w.out->printOnParent = rs.spec.printOnParent;
  // The output record is handed over at creation and must therefore outlive the sub-context.
  w.sub = p->isModelApi ? vx_new_puts_subproblem(rs.spec.puts, w.out, rs.spec.subKind)
                        : VPR_new_puts_subproblem(rs.spec.puts, w.out, rs.spec.subKind);
  if (!w.sub) return false;
  // A model parent's problem is copied in every case, a classic parent's only on request. A
  // classic sub-context also needs the forwarders, because its evaluations go back to the parent's
  // routines.
  if ((copyProblem || p->isModelApi) && !copyProblemInto(p, w.sub)) return false;
  if (!p->isModelApi && !registerForwarders(rs, w.sub)) return false;
  w.x = workerAllocArray<double>(rs, (size_t)std::max(rs.sz.n, 0));
  w.lambda = workerAllocArray<double>(rs, (size_t)std::max(rs.sz.nLambda, 0));
  w.c = workerAllocArray<double>(rs, (size_t)std::max(rs.sz.mC, 0));
  if (!w.x || !w.lambda || !w.c) return false;
  if (rs.sz.n > 0 && p->prob.x) memcpy(w.x, p->prob.x, sizeof(double) * (size_t)rs.sz.n);
  w.obj = rs.objStart;
  return true;
}

// Accepts a partly built worker, since null pointers are skipped or harmless to free. The
// sub-context goes before the log and the output record because it was created with that record as
// its print target.
void workerCleanUp(WorkerThread &w) {
  free(w.x);
  free(w.lambda);
  free(w.c);
  free(w.trialGrad);
  free(w.trialJac);
  free(w.nearX);
  free(w.xCopy);
  w.x = w.lambda = w.c = w.trialGrad = w.trialJac = w.nearX = w.xCopy = nullptr;
  if (w.sub) {
    if (w.sub->isModelApi)
      VX_free(&w.sub);
    else
      VPR_free(&w.sub);
  }
  free(w.timer);
  w.timer = nullptr;
  closeSubsolveLog(w);
  free(w.out);
  w.out = nullptr;
}

// With useOutappend at 1 the outappend option decides between appending and truncating; otherwise
// the append argument does. For example, (1, -1) with outappend 0 opens with "w". The directory
// and name are joined as they stand, with no separator added.
FILE *openOutputFileInWorker(const VPR_context *ctx, const char *name, int useOutappend,
                             int append) {
  const char *dir = ctx->opt.outdir ? ctx->opt.outdir : "";
  char path[4096];
  const int len = snprintf(path, sizeof path, "%s%s", dir, name);
  const bool appendMode =
      (useOutappend == 1 && ctx->opt.outappend == 1) || (useOutappend != 1 && append == 1);
  // snprintf returns the full length even when it cuts the text, so a 5000-character path gives
  // 5000, fails the test against 4096 and is not opened under a shortened name.
  FILE *f = (len >= 0 && (size_t)len < sizeof path) ? fopen(path, appendMode ? "a" : "w") : nullptr;
  if (!f) fprintf(stderr, "Error opening %s%s.\n", dir, name);
  return f;
}

void openSubsolveLog(RegionShared &rs, WorkerThread &w, const char *nameFormat, long long number,
                     const char *failureMessage) {
  VPR_context *p = rs.parent;
  // Does nothing once the parent's output level is below 1 or another thread has already switched
  // the logs off.
  if (p->opt.outlev < 1 || atomicRead(&rs.logsOff)) return;
  char name[64];
  snprintf(name, sizeof name, nameFormat, number);
  w.out->logFile = openOutputFileInWorker(p, name, 1, -1);
  if (w.out->logFile) return;
  // This is the worker's own copy of the level; at 0 it makes subsolvePuts drop this worker's
  // text.
  w.out->parentOutlev = 0;
  // The parent's output option is not written from a worker: the run's own flag switches the
  // logs off, and only the thread that raised it prints the message.
  if (__atomic_exchange_n(&rs.logsOff, 1, __ATOMIC_ACQ_REL) == 0)
    rs.spec.printOnParent(p, failureMessage);
}

// Clearing the pointer makes repeated calls harmless, which matters because endSubsolve,
// rearmBeforeSolve and workerCleanUp may all close the same log.
void closeSubsolveLog(WorkerThread &w) {
  if (w.out && w.out->logFile) {
    fclose(w.out->logFile);
    w.out->logFile = nullptr;
  }
}

// The order matters: defaults first, then the parent's changed options, then the overrides below.
// An override placed before the copy could be overwritten by the parent's value.
void configureSubcontext(RegionShared &rs, WorkerThread &w) {
  VPR_context *p = rs.parent, *sub = w.sub;
  VPR_reset_params_to_defaults(sub);
  copyNondefaultOptions(p, sub);
  sub->opt.par_lsnumthreads = p->opt.par_lsnumthreads;
  if (p->isModelApi) sub->opt.par_concurrent_evals = p->opt.par_concurrent_evals;
  // Each sub-solve gets the smaller of the parent's own limit and what remains of the driver's
  // limit, never less than zero. With a driver limit of 100, 70 elapsed and maxtime_real 50, it
  // gets 30; with 120 elapsed it gets 0.
  const double cpuLeft = rs.spec.cpuLimit - (double)getElapsedTimeCPU(p->timers, rs.spec.cpuSlot);
  const double wallLeft = rs.spec.wallLimit - (double)getElapsedTime(p->timers, rs.spec.wallSlot);
  sub->opt.maxtimecpu = std::max(0.0, std::min(p->opt.maxtimecpu, cpuLeft));
  sub->opt.maxtime_real = std::max(0.0, std::min(p->opt.maxtime_real, wallLeft));
  // Without this a sub-solve of a multistart parent would inherit ms_enable and could start a
  // multistart of its own.
  sub->opt.ms_enable = 0;
  sub->opt.datacheck = 0;
  sub->opt.derivcheck = 0;
  sub->opt.out_csvinfo = 0;
}

int solveSubcontext(RegionShared &rs, WorkerThread &w, bool mip, double *wallSeconds) {
  VPR_context *sub = w.sub;
  // Restarting this total makes the evaluation time that readCounts picks up belong to this solve
  // alone.
  sub->timers->wallTotal[TIMER_EVAL_ALL] = 0.0f;
  const double t0 = wallNow();
  int status;
  if (rs.parent->isModelApi) {
    // The model interface has no argument for the output record, so it travels in userParams; the
    // classic calls below pass it as their last argument. The mip flag matters only to those
    // classic calls.
    sub->userParams = w.out;
    status = VX_solve(sub);
    int solStatus = 0;
    VX_get_solution(sub, &solStatus, &w.obj, w.x, w.lambda);
  } else if (mip) {
    status = VPR_mip_solve(sub, w.x, w.lambda, rs.evalStatus, &w.obj, nullptr, nullptr, nullptr,
                           nullptr, nullptr, w.out);
  } else {
    status = VPR_solve(sub, w.x, w.lambda, rs.evalStatus, &w.obj, nullptr, nullptr, nullptr,
                       nullptr, nullptr, w.out);
  }
  *wallSeconds = wallNow() - t0;
  return status;
}

void readOutcome(RegionShared &rs, WorkerThread &w, Outcome &o) {
  VPR_context *sub = w.sub;
  o.absFeas = VPR_get_abs_feas_error(sub);
  o.relFeas = VPR_get_rel_feas_error(sub);
  o.absOpt = VPR_get_abs_opt_error(sub);
  o.relOpt = VPR_get_rel_opt_error(sub);
  // In a least-squares problem the row values are the residuals. Both branches require the
  // sub-context's row count to equal mC, the length of w.c; on a mismatch w.c keeps its earlier
  // contents.
  if (rs.sz.lsq) {
    if (sub->prob.rsd && sub->prob.lsqNumRes == rs.sz.mC && rs.sz.mC > 0)
      memcpy(w.c, sub->prob.rsd, sizeof(double) * (size_t)rs.sz.mC);
  } else if (sub->prob.c && sub->prob.m == rs.sz.mC) {
    VPR_get_constraint_values(sub, w.c);
  }
}

// Needs the status and the four errors already in o. The scales are recovered as absolute over
// relative error, or 1 when the relative error is zero. With absFeas 1e-3 and relFeas 1e-5 the
// scale is 100, so a feastol of 1e-6 allows 1e-4, unless feastolabs is smaller.
void classifyOutcome(const VPR_context *sub, Outcome &o) {
  o.feasScale = o.relFeas > 0.0 ? o.absFeas / o.relFeas : 1.0;
  o.optScale = o.relOpt > 0.0 ? o.absOpt / o.relOpt : 1.0;
  const double tol = std::min(o.feasScale * sub->opt.feastol, sub->opt.feastolabs);
  const int s = o.status;
  // Codes 0 to -199, -300 and -400 to -409 count as feasible whatever the error. Any other code,
  // such as -205, counts only when the absolute error is within the tolerance.
  o.feasible = ((s >= -199 && s <= 0) || s == -300 || (s >= -409 && s <= -400) ||
                o.absFeas <= tol)
                   ? 1
                   : 0;
  o.optimal = (o.feasible && s == 0) ? 1 : 0;
}

SubsolveCounts readCounts(VPR_context *sub) {
  SubsolveCounts k;
  k.iters = VPR_get_number_iters(sub);
  k.minorIters = VPR_get_number_minor_iters(sub);
  k.cgIters = VPR_get_number_cg_iters(sub);
  k.fc = VPR_get_number_FC_evals(sub);
  k.ga = VPR_get_number_GA_evals(sub);
  k.h = VPR_get_number_H_evals(sub);
  k.hv = VPR_get_number_HV_evals(sub);
  k.evalTime = sub->timers->wallTotal[TIMER_EVAL_ALL];
  return k;
}

// Parent arrays that are not allocated are skipped. The entries of sums must come in the order
// major, minor and CG iterations, then FC, GA, H and HV evaluations, because they are stored by
// position.
void copyBackResult(VPR_context *parent, const DriverSizes &sz, int status, double obj,
                    const double *x, const double *lambda, const double *c, const double *objGrad,
                    double absFeas, double feasScale, double absOpt, double optScale,
                    int32_t *counters, const int32_t sums[7], float evalTime) {
  ProblemData &p = parent->prob;
  parent->ps.returnCode = status;
  p.obj = obj;
  if (p.x) cdcopy(parent, sz.n, x, 1, p.x, 1);
  if (p.lambda) cdcopy(parent, sz.nLambda, lambda, 1, p.lambda, 1);
  // The row values go where the problem type keeps them: residuals for least squares, constraint
  // values otherwise.
  double *rows = sz.lsq ? p.rsd : p.c;
  if (rows) cdcopy(parent, sz.mC, c, 1, rows, 1);
  if (p.objGrad) cdcopy(parent, sz.n, objGrad, 1, p.objGrad, 1);
  parent->ps.absFeasError = absFeas;
  parent->ps.feasScale = feasScale;
  parent->ps.absOptError = absOpt;
  parent->ps.optScale = optScale;
  counters[SC_numMajorIters] = sums[0];
  counters[SC_numMinorIters] = sums[1];
  counters[SC_numCGiters] = sums[2];
  counters[SC_numFCevals] = sums[3];
  counters[SC_numGAevals] = sums[4];
  counters[SC_numHevals] = sums[5];
  counters[SC_numHVevals] = sums[6];
  parent->timers->wallTotal[TIMER_EVAL_ALL] = evalTime;
}

void initRegionShared(RegionShared &rs, VPR_context *parent, int evalStatus, double objStart) {
  rs.parent = parent;
  rs.sz = driverSizes(parent);
  rs.evalStatus = evalStatus;
  rs.objStart = objStart;
  // The failure setting is taken over and cleared in the parent, so it applies to one run only.
  rs.allocFailAt = parent->par.testWorkerAllocFailAt;
  parent->par.testWorkerAllocFailAt = 0;
}

// The member pointer lets each driver name the option that governs its own sub-solve output. The
// result is 0 whether the text was written or dropped.
int subsolvePuts(const char *text, void *subsolveOutput, int32_t OptionValues::*outsub) {
  const SubsolveOutput *so = static_cast<const SubsolveOutput *>(subsolveOutput);
  if (!so || !so->parentCtx || !so->logFile) return 0;
  if (so->parentCtx->opt.*outsub == 0 || (so->logsOff && atomicRead(so->logsOff))) return 0;
  if (so->parentOutlev == 0) return 0;
  fputs(text, so->logFile);
  // Flushing after each piece keeps the log current even if the process ends early.
  fflush(so->logFile);
  return 0;
}

// Puts the sub-context back at the parent's starting point before another solve, through one
// restart call for a classic problem or through separate initial values for a model.
int rearmSubcontext(RegionShared &rs, WorkerThread &w) {
  VPR_context *p = rs.parent, *sub = w.sub;
  if (!p->isModelApi) return VPR_restart(sub, p->prob.x, p->prob.lambda);
  int rc = 0;
  if (p->prob.x) rc = VX_set_var_primal_init_values_all(sub, p->prob.x);
  if (p->prob.lambda) {
    const int m = p->prob.m;
    if (m > 0) rc = VX_set_con_dual_init_values_all(sub, p->prob.lambda);
    // The parent's multipliers hold the m constraint entries first and the variable entries after
    // them, so with m = 3 the variable part starts at index 3.
    rc = VX_set_var_dual_init_values_all(sub, p->prob.lambda + m);
  }
  return rc;
}

// The parent's flag makes the function, residual and new-point forwarders answer with a user stop,
// which reaches sub-solves already under way; regionStop belongs to the run itself.
void stopRun(RegionShared &rs) {
  atomicRaise(&rs.parent->ps.stopSubsolves);
  rs.parent->ps.solveState = SOLVE_STATE_FINISHED;
  atomicRaise(&rs.regionStop);
}

void failRun(RegionShared &rs, int code, bool markUnusable) {
  VPR_context *p = rs.parent;
  if (markUnusable) p->fatalError = 1;
  // The code is stored before stopRun raises the flags that other threads watch.
  p->ps.returnCode = code;
  stopRun(rs);
}

// Reaching either limit is enough, and equality counts, so a limit of 0 is reached at once.
bool driverTimeLimitReached(VPR_context *parent, int cpuSlot, int wallSlot, double cpuLimit,
                            double wallLimit) {
  return (double)getElapsedTimeCPU(parent->timers, cpuSlot) >= cpuLimit ||
         (double)getElapsedTime(parent->timers, wallSlot) >= wallLimit;
}

void runDriverRegion(RegionShared &rs, int64_t count, RunFailureFn fail,
                     const std::function<void(int threads)> &heading,
                     const std::function<void(WorkerThread &w, int64_t i)> &iteration) {
#pragma omp parallel
  {
    const int t = platformOmpThreadNum();
    // One thread records the team size and prints the heading; the barrier holds the others until
    // both are done.
    if (t == 0) {
      rs.regionThreads = platformOmpNumThreads();
      heading(rs.regionThreads);
    }
#pragma omp barrier
    WorkerThread w{};
    w.t = t;
    bool ok = false;
    // An exception may not leave an OpenMP parallel region, so set-up and each iteration catch
    // their own and report it as an internal failure.
    try {
      ok = workerSetUp(rs, w, true);
    } catch (...) {
      ok = false;
    }
    // The barrier after this report keeps every thread from starting an iteration until all
    // set-ups have ended.
    if (!ok) fail(rs, VPR_RC_INTERNAL_FAILURE, false);
#pragma omp barrier
    for (int64_t i; takeIteration(rs, count, &i);) {
      // A thread whose set-up failed goes through the loop without solving, then still reaches the
      // clean-up.
      if (!ok) continue;
      try {
        iteration(w, i);
      } catch (...) {
        fail(rs, VPR_RC_INTERNAL_FAILURE, false);
      }
    }
    workerCleanUp(w);
  }
}

// A new sub-context needs no rearming. On false the run has been failed as unusable and the log
// closed, so the caller must skip its solve.
bool rearmBeforeSolve(RegionShared &rs, WorkerThread &w, RunFailureFn fail) {
  if (w.solvesRun == 0) return true;
  const int rc = rearmSubcontext(rs, w);
  if (rc >= 0) return true;
  fail(rs, rc, true);
  closeSubsolveLog(w);
  return false;
}

void endSubsolve(WorkerThread &w) {
  closeSubsolveLog(w);
  // The lock must be held while the work memory is freed and is released when the function
  // returns.
  VprLock lock(w.sub);
  vpr_free_tempwork_locked(w.sub);
}

// ---------------------------------------------------------------------------------------------
// Forwarding routines. They reach the parent's routines through the parent's evaluation dispatch
// in its forwarded form: the dispatch's messages and traces go through the driver's output
// section, each call returns its own failure code and the parent's solve state is left alone, so
// that several threads may forward at once.
// ---------------------------------------------------------------------------------------------
static void printOnParentLocked(VPR_context *parent, const char *text) {
#pragma omp critical(drvprint)
  // Passing the text through "%s" keeps percent signs in it from being read as format directives.
  vpr_printf(parent, "%s", text);
}

// A record without the driver's print routine prints under a section of its own.
static EvalForward forwardRecord(void *up) {
  // The record is used without a null test, so callers must have had a parent back from parentOf
  // first.
  const SubsolveOutput *so = static_cast<const SubsolveOutput *>(up);
  return EvalForward{so->printOnParent ? so->printOnParent : printOnParentLocked, 0};
}

int forwardFC(bool crit, int (*check)(VPR_context *), const double *x, double *obj, double *c,
              double *objGrad, double *jac, void *up) {
  VPR_context *p = parentOf(up);
  if (!p) return VPR_RC_CALLBACK_FAILURE;
  return inEvalsSection(crit, [&]() -> int {
    // Testing inside the section lets a thread that waited for its turn notice a stop raised in
    // the meantime.
    if (atomicRead(&p->ps.stopSubsolves)) return VPR_RC_USER_STOP;
    int r = check(p);
    if (r) return r;
    EvalForward fe = forwardRecord(up);
    r = valuesOutcome(callbackForFC(p, EVALFC, x, nullptr, obj, c, objGrad, jac, nullptr, nullptr,
                                    p->userParams, &fe));
    // In the serialised form the check runs again after a successful evaluation, and its result
    // replaces the evaluation's code.
    if (crit && r >= 0) return check(p);
    return r;
  });
}

int forwardGA(bool crit, const double *x, double *obj, double *c, double *objGrad, double *jac,
              void *up) {
  VPR_context *p = parentOf(up);
  if (!p) return VPR_RC_CALLBACK_FAILURE;
  // The dispatch reports success as true; on failure its code is left in the forward record, which
  // belongs to this call alone. forwardH and forwardNLSJ work the same way.
  return inEvalsSection(crit, [&] {
    EvalForward fe = forwardRecord(up);
    return callbackForGA(p, x, nullptr, obj, c, objGrad, jac, nullptr, nullptr, p->userParams,
                         &fe)
               ? 0
               : fe.code;
  });
}

int forwardH(bool crit, int code, const double *x, const double *lambda, double *obj, double *c,
             double *objGrad, double *jac, double *hess, double *hessVector, void *up) {
  VPR_context *p = parentOf(up);
  if (!p) return VPR_RC_CALLBACK_FAILURE;
  return inEvalsSection(crit, [&] {
    EvalForward fe = forwardRecord(up);
    // The cast only satisfies the dispatch's parameter type, since lambda arrives here as const.
    return callbackForH(p, code, x, const_cast<double *>(lambda), obj, c, objGrad, jac, hess,
                        hessVector, p->userParams, &fe)
               ? 0
               : fe.code;
  });
}

int forwardNLSR(bool crit, const double *x, double *rsd, void *up) {
  VPR_context *p = parentOf(up);
  if (!p) return VPR_RC_CALLBACK_FAILURE;
  if (atomicRead(&p->ps.stopSubsolves)) return VPR_RC_USER_STOP;
  return inEvalsSection(crit, [&] {
    EvalForward fe = forwardRecord(up);
    const int r = callbackForNLSR(p, x, rsd, nullptr, p->userParams, &fe);
    // Narrower than valuesOutcome: among negative codes only an evaluation failure passes
    // unchanged.
    return (r >= 0 || r == VPR_RC_EVALUATION_FAILURE) ? r : VPR_RC_CALLBACK_FAILURE;
  });
}

int forwardNLSJ(bool crit, const double *x, double *rsd, double *rsdJac, void *up) {
  VPR_context *p = parentOf(up);
  if (!p) return VPR_RC_CALLBACK_FAILURE;
  return inEvalsSection(crit, [&] {
    EvalForward fe = forwardRecord(up);
    return callbackForNLSJ(p, x, rsd, rsdJac, p->userParams, &fe) ? 0 : fe.code;
  });
}

int forwardNP(VPR_context *sub, const double *x, const double *lambda, double obj,
              const double *c, const double *objGrad, const double *jac, void *up) {
  VPR_context *p = parentOf(up);
  if (!p) return VPR_RC_CALLBACK_FAILURE;
  if (atomicRead(&p->ps.stopSubsolves)) return VPR_RC_USER_STOP;
  // Runs outside the evaluation section. A user stop passes through, other negative codes become a
  // callback failure and positive ones are reduced to 0.
  const int r = forwardNewPoint(p, sub, x, lambda, c, objGrad, obj, jac, p->userParams);
  if (r == VPR_RC_USER_STOP) return r;
  return r >= 0 ? 0 : VPR_RC_CALLBACK_FAILURE;
}
