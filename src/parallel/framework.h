// What the parallel solve drivers share: the sizes of the problem they solve, the description of
// a driver (sub-context kind, timers, limits, output routine, forwarding routines), what each
// thread of the driver's region owns, the configuration of a sub-context before each sub-solve,
// the classification of an outcome, the best-result copy and the copy-back into the parent.
//
// Threads and locks. A driver runs one OpenMP region. Everything a thread owns (its sub-context,
// its arrays, its SubsolveOutput) is touched by that thread only. The shared state record is
// written inside the driver's named sections only; the run's stop flags (regionStop and the
// parent's stopSubsolves) and the feasible flag are atomic and only ever go from 0 to 1. Worker
// threads never allocate through the parent's allocation helpers and never take the parent's
// error exit: their allocations come from workerAlloc, which reports a failure as NULL.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <functional>

#include "context/runtime.h"
#include "parallel/parallel.h"

// Sizes of the problem a driver solves (lsqSettings): for a least-squares problem with residuals
// n = lsqN, mC = the residual count and nLambda = lsqN; otherwise n, m and n + m.
struct DriverSizes {
  int n;
  int mC;
  int nLambda;
  long long nnzJ;  // Jacobian (or residual-Jacobian) nonzeros
  int lsq;
};
DriverSizes driverSizes(VPR_context *parent);

// Everything in which the three drivers differ as far as the framework is concerned.
struct DriverSpec {
  int subKind;  // SUBCTX_TUNER, SUBCTX_MULTIALG or SUBCTX_MULTISTART
  int cpuSlot;
  int wallSlot;
  double cpuLimit;   // the driver's run time limits, read at entry
  double wallLimit;
  int (*checkTimeLimit)(VPR_context *parent);
  int32_t *feasibleFlag;  // the parent's feasible flag of the driver
  VPR_puts *puts;
  int outsubOption;  // the parent's sub-solve log option at entry
  // Prints text on the parent inside the driver's print section.
  void (*printOnParent)(VPR_context *parent, const char *text);
  // Forwarding routines registered in a classic parent's sub-contexts.
  VPR_callback64 *fc, *fcCrit, *ga, *gaCrit, *h, *hCrit;
  VPR_lsq_res_callback64 *nlsr, *nlsrCrit, *nlsj, *nlsjCrit;
  VPR_newpt_callback64 *np;
};

// Values shared by the threads of one region.
struct RegionShared {
  VPR_context *parent;
  DriverSpec spec;
  DriverSizes sz;
  int evalStatus;      // the caller's evaluation status, passed to every classic sub-solve
  double objStart;     // the caller's objective value
  int32_t regionThreads;
  int32_t regionStop;  // atomic: once 1, every later iteration does nothing
  int32_t logsOff;     // atomic: a sub-solve log could not be opened, no later one is tried
  int64_t allocFailAt;   // test hook (ParallelData::testWorkerAllocFailAt at entry)
  int64_t allocCount;    // atomic count of worker allocations
  int64_t nextIteration;  // atomic: the next iteration number of the loop not yet handed out
};

// The region's loop, scheduled dynamically with chunk 1: each thread takes the next iteration
// number as soon as it is free. Once the run has stopped no further number is handed out, so a
// stopped loop ends at once instead of walking its remaining iterations.
inline bool takeIteration(RegionShared &rs, int64_t count, int64_t *i) {
  if (__atomic_load_n(&rs.regionStop, __ATOMIC_ACQUIRE)) return false;
  const int64_t k = __atomic_fetch_add(&rs.nextIteration, 1, __ATOMIC_RELAXED);
  if (k >= count) return false;
  *i = k;
  return true;
}
// Iterations handed out by the last loop (at most count).
inline int64_t iterationsTaken(const RegionShared &rs, int64_t count) {
  const int64_t k = __atomic_load_n(&rs.nextIteration, __ATOMIC_RELAXED);
  return k < count ? k : count;
}

// Fills the fields every driver sets the same way: the parent, its sizes, the caller's
// evaluation status and objective, and the worker allocation test hook (which is consumed: the
// parent's hook is cleared). The driver fills rs.spec itself.
void initRegionShared(RegionShared &rs, VPR_context *parent, int evalStatus, double objStart);

// What one thread of the region owns.
struct WorkerThread {
  int t;
  SubsolveOutput *out;
  VPR_context *sub;
  double *x;       // n
  double *lambda;  // nLambda
  double *c;       // mC
  double obj;
  int solvesRun;
  int setUpOk;
  int problemLoaded;  // the classic sub-context's problem is defined
  // Multistart.
  TimerRecord *timer;
  double *trialGrad;  // n: objective gradient of trial evaluations (allocated on first use)
  double *trialJac;   // nnzJ: their Jacobian
  double *nearX;      // n: copy of the best point for the near-best mode
  double *xCopy;      // n: the generated point while the initial-point routine runs
  int solveNumber;
  int32_t threadSeed;
  int failureCount;
  double sectionWait;  // seconds spent waiting to enter the driver's named sections
};

// A zero-filled block of count elements of the given size, or NULL (lack of memory, or the test
// hook). Never throws and never touches the parent.
void *workerAlloc(RegionShared &rs, size_t count, size_t size);
template <class T>
T *workerAllocArray(RegionShared &rs, size_t count) {
  return static_cast<T *>(workerAlloc(rs, count ? count : 1, sizeof(T)));
}

// Thread set-up (SubsolveOutput, sub-context, forwarding routines, arrays); copyProblem asks for
// vx_copy_problem (always for a model-building parent). Returns true on success; on failure the
// parent's returnCode becomes -600 and regionStop 1. Must not be called inside a named section.
bool workerSetUp(RegionShared &rs, WorkerThread &w, bool copyProblem);
// Thread clean-up: arrays, sub-context, log, SubsolveOutput.
void workerCleanUp(WorkerThread &w);

// The output-file opener for worker threads: the same path (inside outdir) and the same append
// rule as openOutputFile, without the context's allocation helpers (so no error exit and no
// write to the context). NULL, with the message on standard error, when it cannot be opened.
FILE *openOutputFileInWorker(const VPR_context *ctx, const char *name, int useOutappend,
                             int append);

// Opens the sub-solve log of one sub-solve (name formatted with number) when the driver's output
// option asks for it and outlev >= 1; when it cannot be opened, prints failureMessage on the
// parent (through the driver's print routine) and switches the logs off for the rest of the run.
void openSubsolveLog(RegionShared &rs, WorkerThread &w, const char *nameFormat, long long number,
                     const char *failureMessage);
void closeSubsolveLog(WorkerThread &w);

// The output routine of the drivers' sub-contexts: text goes to the open sub-solve log only,
// while the parent's option outsub (the driver's sub-solve log option) is not 0, the logs are on
// and the parent's outlev was not 0.
int subsolvePuts(const char *text, void *subsolveOutput, int32_t OptionValues::*outsub);

// Re-arms a sub-context that has solved before with the caller's start point and multipliers;
// returns the status of the setter that failed last (0 on success).
int rearmSubcontext(RegionShared &rs, WorkerThread &w);

// Step "configure": option reset and copy, thread and time limits, the forced options.
void configureSubcontext(RegionShared &rs, WorkerThread &w);

// Runs the sub-solve of a classic or model-building parent; returns its status. The sub-context's
// evaluation total (timer slot 5) is cleared before, so afterwards it holds this sub-solve's time.
int solveSubcontext(RegionShared &rs, WorkerThread &w, bool mip, double *wallSeconds);

// Errors and constraint values of a finished sub-solve (c: residuals for least squares).
struct Outcome {
  int status;
  double obj;
  double absFeas, relFeas, absOpt, relOpt;
  double feasScale, optScale;
  int feasible;
  int optimal;
};
void readOutcome(RegionShared &rs, WorkerThread &w, Outcome &o);
// Classification: scales, tolerance min(feasScale * feastol, feastolabs) of the sub-context.
void classifyOutcome(const VPR_context *sub, Outcome &o);

// Sums of a sub-solve's counters, in the caller's count section.
struct SubsolveCounts {
  int32_t iters, minorIters, cgIters, fc, ga, h, hv;
  float evalTime;
};
SubsolveCounts readCounts(VPR_context *sub);

// Whether obj is better than best for the objective goal (0 minimise, 1 maximise).
inline bool improvesObjective(int goal, double obj, double best) {
  return (goal == 0 && obj < best) || (goal == 1 && obj > best);
}

// The result part of a driver's state record (every state record embeds these fields with these
// names); the helpers below are templates so that each driver keeps its own record.
template <class State>
void initResultPart(State &s, VPR_context *parent, const DriverSizes &sz, int startStatus) {
  s.numSolvesCompleted = 0;
  s.numFeasibleSolves = 0;
  s.optimalFound = 0;
  s.feasibleFound = 0;
  s.resultObj = parent->prob.objGoal == 1 ? -parent->opt.objrange : parent->opt.objrange;
  s.resultAbsFeasError = DBL_MAX;
  s.resultFeasScale = 1.0;
  s.resultAbsOptError = DBL_MAX;
  s.resultOptScale = 1.0;
  s.resultStatus = startStatus;
  s.sumMajorIters = s.sumMinorIters = s.sumCGiters = 0;
  s.sumFCevals = s.sumGAevals = s.sumHevals = s.sumHVevals = 0;
  s.subsolveEvalTime = 0.0f;
  (void)sz;
}

// Allocates the result arrays of the state record (on the parent, through its error exit).
template <class State>
void allocResultArrays(State &s, VPR_context *parent, const DriverSizes &sz) {
  const uint64_t n = (uint64_t)(sz.n > 0 ? sz.n : 0);
  vpr_malloc_double(parent, &s.resultX, n);
  vpr_malloc_double(parent, &s.resultLambda, (uint64_t)(sz.nLambda > 0 ? sz.nLambda : 0));
  vpr_malloc_double(parent, &s.resultC, (uint64_t)(sz.mC > 0 ? sz.mC : 0));
  vpr_malloc_double(parent, &s.resultObjGrad, n);
}

template <class State>
void freeResultArrays(State &s) {
  vpr_free_double(&s.resultX);
  vpr_free_double(&s.resultLambda);
  vpr_free_double(&s.resultC);
  vpr_free_double(&s.resultObjGrad);
}

// The best rule of the multi-algorithm run and the tuner: the first outcome; before a feasible
// one, a feasible or less infeasible one; before an optimal one, an optimal one or a feasible one
// with a better objective; afterwards an optimal one that wins by the driver's own measure.
template <class State>
bool replacesBest(const State &s, const Outcome &o, bool betterObjective, bool winsAmongOptimal) {
  if (s.numSolvesCompleted == 1) return true;
  if (!s.feasibleFound) return o.feasible || o.absFeas < s.resultAbsFeasError;
  if (!s.optimalFound) return o.optimal || (o.feasible && betterObjective);
  return o.optimal && winsAmongOptimal;
}

template <class State>
void addCounts(State &s, const SubsolveCounts &k) {
  s.sumMajorIters += k.iters;
  s.sumMinorIters += k.minorIters;
  s.sumCGiters += k.cgIters;
  s.sumFCevals += k.fc;
  s.sumGAevals += k.ga;
  s.sumHevals += k.h;
  s.sumHVevals += k.hv;
  s.subsolveEvalTime += k.evalTime;
}

// Makes the thread's outcome the best result.
template <class State>
void takeAsBest(State &s, const RegionShared &rs, const WorkerThread &w, const Outcome &o) {
  s.resultObj = o.obj;
  if (rs.sz.n > 0) memcpy(s.resultX, w.x, sizeof(double) * (size_t)rs.sz.n);
  if (rs.sz.nLambda > 0) memcpy(s.resultLambda, w.lambda, sizeof(double) * (size_t)rs.sz.nLambda);
  if (rs.sz.mC > 0) memcpy(s.resultC, w.c, sizeof(double) * (size_t)rs.sz.mC);
  if (rs.sz.n > 0) {
    if (w.sub && w.sub->prob.objGrad && w.sub->prob.n == rs.sz.n)
      memcpy(s.resultObjGrad, w.sub->prob.objGrad, sizeof(double) * (size_t)rs.sz.n);
  }
  s.resultAbsFeasError = o.absFeas;
  s.resultFeasScale = o.feasScale;
  s.resultAbsOptError = o.absOpt;
  s.resultOptScale = o.optScale;
  s.resultStatus = o.status;
}

// Counts a recorded outcome as feasible / optimal in the state and the parent's feasible flag.
template <class State>
void setOutcomeFlags(State &s, const DriverSpec &spec, const Outcome &o) {
  if (o.feasible) {
    s.numFeasibleSolves++;
    s.feasibleFound = 1;
    atomicRaise(spec.feasibleFlag);
  }
  if (o.optimal) s.optimalFound = 1;
}

// Copy-back into the parent (the completion test calls it once the run is complete).
void copyBackResult(VPR_context *parent, const DriverSizes &sz, int status, double obj,
                    const double *x, const double *lambda, const double *c, const double *objGrad,
                    double absFeas, double feasScale, double absOpt, double optScale,
                    int32_t *counters, const int32_t sums[7], float evalTime);

// copyBackResult with the state record's result part and sums; extraFC is added to the function
// evaluation count and extraEvalTime to the evaluation time.
template <class State>
void copyBackState(VPR_context *parent, const State &s, int32_t *counters, int32_t extraFC = 0,
                   float extraEvalTime = 0.0f) {
  const int32_t sums[7] = {s.sumMajorIters, s.sumMinorIters, s.sumCGiters, s.sumFCevals + extraFC,
                           s.sumGAevals,    s.sumHevals,     s.sumHVevals};
  copyBackResult(parent, driverSizes(parent), s.resultStatus, s.resultObj, s.resultX,
                 s.resultLambda, s.resultC, s.resultObjGrad, s.resultAbsFeasError,
                 s.resultFeasScale, s.resultAbsOptError, s.resultOptScale, counters, sums,
                 s.subsolveEvalTime + extraEvalTime);
}

// The run's stop: parent stopSubsolves 1 and solveState 5, regionStop 1 (inside the result
// section).
void stopRun(RegionShared &rs);

// A driver's failure routine: it takes the driver's result section (a named section, so each
// driver has its own) and calls failRun inside it.
using RunFailureFn = void (*)(RegionShared &rs, int code, bool markUnusable);
// The run ends with code as the parent's returnCode; markUnusable also sets the parent's
// fatalError (a sub-context could not be re-armed). Inside the driver's result section.
void failRun(RegionShared &rs, int code, bool markUnusable);

// Whether the parent's driver timers have reached the run's time limits.
bool driverTimeLimitReached(VPR_context *parent, int cpuSlot, int wallSlot, double cpuLimit,
                            double wallLimit);

// The region of the multi-algorithm run and the tuner, with the runtime's default thread count:
// thread 0 records the team size and calls heading with it; after a barrier every thread sets
// itself up (copying the problem), and after a second barrier the threads take the iterations
// 0 .. count-1 as they come and run them. A failed set-up, or an exception out of an iteration,
// ends the run with -600 through fail; a thread whose set-up failed runs no iteration.
void runDriverRegion(RegionShared &rs, int64_t count, RunFailureFn fail,
                     const std::function<void(int threads)> &heading,
                     const std::function<void(WorkerThread &w, int64_t i)> &iteration);

// Before each sub-solve of a thread but its first: re-arms its sub-context (rearmSubcontext).
// When that fails the run ends through fail (parent marked unusable), the sub-solve log is
// closed and false is returned: the iteration goes no further.
bool rearmBeforeSolve(RegionShared &rs, WorkerThread &w, RunFailureFn fail);

// After a sub-solve: closes its log and frees the sub-context's scratch under its lock.
void endSubsolve(WorkerThread &w);

// The forwarding routines' bodies; check is the driver's time-limit test and crit selects the
// serialising form (the whole parent evaluation inside the named section "evals").
// VPR_DRIVER_FORWARDERS(prefix, check) defines a driver's eleven routines prefixCallbackFC,
// prefixCallbackFCcrit, ..., prefixCallbackNP with the signatures of the caller's routines.
int forwardFC(bool crit, int (*check)(VPR_context *), const double *x, double *obj, double *c,
              double *objGrad, double *jac, void *up);
int forwardGA(bool crit, const double *x, double *obj, double *c, double *objGrad, double *jac,
              void *up);
int forwardH(bool crit, int code, const double *x, const double *lambda, double *obj, double *c,
             double *objGrad, double *jac, double *hess, double *hessVector, void *up);
int forwardNLSR(bool crit, const double *x, double *rsd, void *up);
int forwardNLSJ(bool crit, const double *x, double *rsd, double *rsdJac, void *up);
int forwardNP(VPR_context *sub, const double *x, const double *lambda, double obj,
              const double *c, const double *objGrad, const double *jac, void *up);

// Registers the eleven routines of VPR_DRIVER_FORWARDERS(prefix, ...) in a DriverSpec.
#define VPR_DRIVER_SPEC_FORWARDERS(spec, prefix)                                                   \
  do {                                                                                             \
    (spec).fc = prefix##CallbackFC, (spec).fcCrit = prefix##CallbackFCcrit;                        \
    (spec).ga = prefix##CallbackGA, (spec).gaCrit = prefix##CallbackGAcrit;                        \
    (spec).h = prefix##CallbackH, (spec).hCrit = prefix##CallbackHcrit;                            \
    (spec).nlsr = prefix##CallbackNLSR, (spec).nlsrCrit = prefix##CallbackNLSRcrit;                \
    (spec).nlsj = prefix##CallbackNLSJ, (spec).nlsjCrit = prefix##CallbackNLSJcrit;                \
    (spec).np = prefix##CallbackNP;                                                                \
  } while (0)

#define VPR_DRIVER_FORWARDERS(prefix, check)                                                      \
  static int prefix##CallbackFCImpl(bool crit, const double *x, double *obj, double *c,           \
                                    double *g, double *j, void *up) {                             \
    return forwardFC(crit, check, x, obj, c, g, j, up);                                           \
  }                                                                                               \
  int prefix##CallbackFC(const int, const int, const int, const long long, const long long,       \
                         const double *const x, const double *const, double *const obj,           \
                         double *const c, double *const g, double *const j, double *const,        \
                         double *const, void *up) {                                               \
    return prefix##CallbackFCImpl(false, x, obj, c, g, j, up);                                    \
  }                                                                                               \
  int prefix##CallbackFCcrit(const int, const int, const int, const long long, const long long,   \
                             const double *const x, const double *const, double *const obj,       \
                             double *const c, double *const g, double *const j, double *const,    \
                             double *const, void *up) {                                           \
    return prefix##CallbackFCImpl(true, x, obj, c, g, j, up);                                     \
  }                                                                                               \
  int prefix##CallbackGA(const int, const int, const int, const long long, const long long,       \
                         const double *const x, const double *const, double *const obj,           \
                         double *const c, double *const g, double *const j, double *const,        \
                         double *const, void *up) {                                               \
    return forwardGA(false, x, obj, c, g, j, up);                                                 \
  }                                                                                               \
  int prefix##CallbackGAcrit(const int, const int, const int, const long long, const long long,   \
                             const double *const x, const double *const, double *const obj,       \
                             double *const c, double *const g, double *const j, double *const,    \
                             double *const, void *up) {                                           \
    return forwardGA(true, x, obj, c, g, j, up);                                                  \
  }                                                                                               \
  int prefix##CallbackH(const int code, const int, const int, const long long, const long long,   \
                        const double *const x, const double *const l, double *const obj,          \
                        double *const c, double *const g, double *const j, double *const h,       \
                        double *const hv, void *up) {                                             \
    return forwardH(false, code, x, l, obj, c, g, j, h, hv, up);                                  \
  }                                                                                               \
  int prefix##CallbackHcrit(const int code, const int, const int, const long long,                \
                            const long long, const double *const x, const double *const l,        \
                            double *const obj, double *const c, double *const g, double *const j, \
                            double *const h, double *const hv, void *up) {                        \
    return forwardH(true, code, x, l, obj, c, g, j, h, hv, up);                                   \
  }                                                                                               \
  int prefix##CallbackNLSR(const int, const int, const long long, const double *const x,          \
                           double *const r, double *const, void *up) {                            \
    return forwardNLSR(false, x, r, up);                                                          \
  }                                                                                               \
  int prefix##CallbackNLSRcrit(const int, const int, const long long, const double *const x,      \
                               double *const r, double *const, void *up) {                        \
    return forwardNLSR(true, x, r, up);                                                           \
  }                                                                                               \
  int prefix##CallbackNLSJ(const int, const int, const long long, const double *const x,          \
                           double *const r, double *const j, void *up) {                          \
    return forwardNLSJ(false, x, r, j, up);                                                       \
  }                                                                                               \
  int prefix##CallbackNLSJcrit(const int, const int, const long long, const double *const x,      \
                               double *const r, double *const j, void *up) {                      \
    return forwardNLSJ(true, x, r, j, up);                                                        \
  }                                                                                               \
  int prefix##CallbackNP(VPR_context_ptr sub, const int, const int, const long long,              \
                         const double *const x, const double *const l, const double obj,          \
                         const double *const c, const double *const g, const double *const j,     \
                         void *up) {                                                              \
    return forwardNP(sub, x, l, obj, c, g, j, up);                                                \
  }
