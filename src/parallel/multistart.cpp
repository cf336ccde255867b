// Multistart (see multistart.h): solve 1 from the caller's point, every further solve from a
// point drawn inside the variable bounds (or around the start point for wide bounds, and around
// the best point after repeated evaluation failures), distinct feasible results kept in the
// point repository, the best result copied back.
//
// Named sections: "mscount" (sums), "msprint" (the parent's output), "mssol" (the state record,
// the parent's returnCode and solveState, the repository, the process routine), "trialctr"
// (numSolvesStarted), "msstartpt" (point generation and numbering in deterministic mode).
// Shared result fields are read under "mssol" only, also by the near-best mode and for the solve
// number handed to the initial-point routine.
#include "parallel/multistart.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/definition.h"
#include "eval/evaluation.h"
#include "mip/misqp.h"
#include "model/model.h"
#include "model/vx_api.h"
#include "options/validation.h"
#include "parallel/framework.h"
#include "platform/platform.h"

VPR_DRIVER_FORWARDERS(ms, checkTimeLimitMS)

namespace {

struct MsShared {
  MultiStartState *s;
  int maxSolves;
  int deterministic;
  int32_t seedBase;        // randomState at region start
  int32_t nextSolveNumber;  // deterministic numbering (inside "msstartpt"); atomic otherwise
  int classicHasValues;     // a classic parent with a function or vector residual routine
  int32_t headingDone;      // atomic: thread 0 has printed the heading and stored seedBase
};

double wallNow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// CPU seconds the calling thread has used.
double threadCpuNow() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

void msPrintOnParent(VPR_context *parent, const char *text) {
#pragma omp critical(msprint)
  vpr_printf(parent, "%s", text);
}

bool timeLimitReached(VPR_context *p) {
  return cpuTimeReached(p->timers, CPU_TIMER_MULTISTART, p->opt.ms_maxtime_cpu) ||
         (double)getElapsedTime(p->timers, TIMER_MULTISTART) >= p->opt.ms_maxtime_real;
}

void setRunFailure(RegionShared &rs, int code, bool markUnusable) {
#pragma omp critical(mssol)
  {
    VPR_context *p = rs.parent;
    if (markUnusable) p->fatalError = 1;
    p->ps.returnCode = code;
    stopRun(rs);
  }
}

// The caller's initial-point routine of the interface in use, or NULL.
bool hasInitPoint(const VPR_context *p) {
  return p->isModelApi ? p->vxMsInitptCallback != nullptr : p->ms_initpt_callback != nullptr;
}

int callInitPoint(VPR_context *p, int solveNumber, double *x) {
  const DriverSizes sz = driverSizes(p);
  if (p->isModelApi)
    return reinterpret_cast<VX_ms_initpt_callback *>(p->vxMsInitptCallback)(
        p, solveNumber, x, p->prob.lambda, p->vxMsInitptUserParams);
  return reinterpret_cast<VPR_ms_initpt_callback *>(p->ms_initpt_callback)(
      solveNumber, sz.n, sz.mC, p->prob.xLoBnds, p->prob.xUpBnds, x, p->prob.lambda,
      p->userParams);
}

// The process routine after a recorded outcome (inside "mssol"): 0, -504 or -500.
int processOutcome(RegionShared &rs, WorkerThread &w) {
  VPR_context *p = rs.parent;
  const ProblemData &pr = p->prob;
  int r;
  if (p->isModelApi) {
    if (!p->vxMsProcessCallback) return 0;
    r = reinterpret_cast<VX_user_callback *>(p->vxMsProcessCallback)(w.sub, w.x, w.lambda,
                                                                      p->vxMsProcessUserParams);
  } else if (p->ms_process_callback) {
    const int nnzJ = pr.nnzJ > INT32_MAX ? INT32_MAX : (int)pr.nnzJ;
    const int nnzH = pr.nnzH > INT32_MAX ? INT32_MAX : (int)pr.nnzH;
    r = reinterpret_cast<VPR_callback *>(p->ms_process_callback)(
        11, pr.n, pr.m, nnzJ, nnzH, w.x, w.lambda, &w.obj, w.c, nullptr, nullptr, nullptr, nullptr,
        p->userParams);
  } else if (p->ms_process_callback64) {
    r = reinterpret_cast<VPR_callback64 *>(p->ms_process_callback64)(
        11, pr.n, pr.m, pr.nnzJ, pr.nnzH, w.x, w.lambda, &w.obj, w.c, nullptr, nullptr, nullptr,
        nullptr, p->userParams);
  } else {
    return 0;
  }
  if (r >= 0) return 0;
  if (r == VPR_RC_USER_STOP) {
    vpr_printf(p, "\nEXIT: User routine for ms_process_callback returned %d.\n", r);
    return VPR_RC_USER_STOP;
  }
  vpr_printf(p, "\nERROR: User routine for ms_process_callback returned %d.\n", r);
  vpr_printf(p, "       User's operation apparently failed.\n");
  return VPR_RC_CALLBACK_FAILURE;
}

// Classification, repository, best rule, flags, process routine and stop rule of one outcome
// (inside "mssol", while the region runs).
void recordOutcome(RegionShared &rs, MsShared &ms, WorkerThread &w, Outcome &o) {
  VPR_context *p = rs.parent;
  MultiStartState &s = *ms.s;
  s.numSolvesCompleted++;
  classifyOutcome(w.sub, o);
  if (o.feasible)
    MSREPaddPoint(s.repository, p, w.x, w.lambda, o.status, s.numSolvesCompleted, o.obj, o.absFeas,
                  o.relFeas, o.absOpt, o.relOpt);
  // An outcome that equals the best one bit for bit in the measure that decides goes to the
  // smaller solve number, so the result does not depend on the order in which solves complete.
  const bool earlier = w.solveNumber < s.bestSolveNumber;
  bool best = s.numSolvesCompleted == 1;
  if (!best && !s.feasibleFound)
    best = o.feasible || o.absFeas < s.resultAbsFeasError ||
           (o.absFeas == s.resultAbsFeasError && earlier);
  if (!best && s.feasibleFound && o.feasible)
    best = improvesObjective(p->prob.objGoal, o.obj, s.resultObj) ||
           (o.obj == s.resultObj && earlier);
  if (best) {
    takeAsBest(s, rs, w, o);
    s.bestSolveNumber = w.solveNumber;
  }
  if (p->opt.debug == 2)
    vpr_printf(p, best ? "--- Debug:   multistart making this the new best solution\n"
                       : "--- Debug:   multistart ignoring solution because it's no better\n");
  setOutcomeFlags(s, rs.spec, o);
  const int pr = processOutcome(rs, w);
  const int term = p->opt.ms_terminate;
  bool stop;
  if (term == 3)
    stop = true;
  else
    stop = (term == 1 && s.optimalFound) || (term == 2 && s.feasibleFound) ||
           s.numSolvesCompleted >= ms.maxSolves;
  if (!stop) stop = timeLimitReached(p) || pr < 0;
  if (stop) {
    p->ps.returnCode = pr;
    stopRun(rs);
  }
}

// Evaluates the thread's start point (the trial evaluation): the time-limit test, then the
// function values with per-thread scratch for the objective gradient and the Jacobian. -503 when
// that scratch cannot be had.
int trialEvaluation(RegionShared &rs, MsShared &ms, WorkerThread &w) {
  VPR_context *p = rs.parent;
  int r = checkTimeLimitMS(p);
  if (r != 0) return r;
  startTimer(w.timer, TIMER_MS_THREAD);
  const double t0 = wallNow();
  if (!atomicRead(&p->ps.stopSubsolves)) {
    if (!w.trialGrad) w.trialGrad = workerAllocArray<double>(rs, (size_t)std::max(rs.sz.n, 0));
    if (w.trialGrad && !w.trialJac)
      w.trialJac = workerAllocArray<double>(rs, (size_t)std::max(rs.sz.nnzJ, 0LL));
    if (!w.trialGrad || !w.trialJac) return VPR_RC_MEMORY_EXHAUSTED;
    if (p->isModelApi) {
      // The thread's sub-context holds its own copy of the model and its callback structures;
      // its counters and evaluation times are left as they were (the copy-back counts trial
      // evaluations through numSolvesStarted).
      VPR_context *sub = w.sub;
      const int32_t fc = sub->counters[SC_numFCevals], ga = sub->counters[SC_numGAevals];
      float saved[VPR_NUM_TIMERS];
      memcpy(saved, sub->timers->wallTotal, sizeof saved);
      r = vpr_guard(sub, [&] {
        return callbackForFC(sub, EVALFC, w.x, nullptr, &w.obj, w.c, w.trialGrad, w.trialJac,
                             nullptr, nullptr, sub->userParams);
      });
      sub->counters[SC_numFCevals] = fc;
      sub->counters[SC_numGAevals] = ga;
      memcpy(sub->timers->wallTotal, saved, sizeof saved);
    } else {
      // The parent's dispatch in its forwarded form: messages through the print section, the
      // parent's solve state left alone.
      r = inEvalsSection(p->opt.par_concurrent_evals == 0, [&] {
        EvalForward fe{msPrintOnParent, 0};
        return callbackForFC(p, EVALFC, w.x, nullptr, &w.obj, w.c, w.trialGrad, w.trialJac,
                             nullptr, nullptr, p->userParams, &fe);
      });
    }
    if (r == VPR_RC_MEMORY_EXHAUSTED) return r;
  }
  if (r >= 0) r = checkTimeLimitMS(p);
  stopTimer(w.timer, TIMER_MS_THREAD);
  const float dt = (float)(wallNow() - t0);
  const double t1 = wallNow();
#pragma omp critical(mscount)
  {
    w.sectionWait += wallNow() - t1;
    ms.s->trialEvalTime += dt;
  }
  return r;
}

enum class StartPoint { Solve, Skip, OutOfMemory };

// The start point of an iteration i > 0 (the trial loop).
StartPoint obtainStartPoint(RegionShared &rs, MsShared &ms, WorkerThread &w) {
  VPR_context *p = rs.parent;
  MultiStartState &s = *ms.s;
  for (;;) {
    // The near-best mode needs the best point so far: copied under the section that writes it.
    const double *nearBest = nullptr;
    if (!ms.deterministic && w.failureCount > (s.failureLimit + 1) / 2) {
      bool have = false;
      const double t0 = wallNow();
#pragma omp critical(mssol)
      {
        w.sectionWait += wallNow() - t0;
        if (s.numFeasibleSolves > 0) {
          have = true;
          if (rs.sz.n > 0) memcpy(w.nearX, s.resultX, sizeof(double) * (size_t)rs.sz.n);
        }
      }
      if (have) nearBest = w.nearX;
    }
    if (ms.deterministic) {
      const double t0 = wallNow();
#pragma omp critical(msstartpt)
      {
        w.sectionWait += wallNow() - t0;
        generateNewStartPoint(p, &s, w.failureCount, &p->randomState, w.x, nullptr);
        w.solveNumber = ++ms.nextSolveNumber;
      }
    } else {
      // The initial-point routine is called with the thread's generated point; the solve number
      // it receives is read under "mssol" inside generateNewStartPoint.
      generateNewStartPoint(p, &s, w.failureCount, &w.threadSeed, w.x, nearBest);
    }
    if (!p->isModelApi && !ms.classicHasValues) return StartPoint::Solve;
    const int r = trialEvaluation(rs, ms, w);
    if (r == VPR_RC_MEMORY_EXHAUSTED) return StartPoint::OutOfMemory;
    if (r >= 0 || r == VPR_RC_EVALUATION_FAILURE) {
      storeTrialResult(p, &s, 0, &w.failureCount);
      return StartPoint::Solve;
    }
    storeTrialResult(p, &s, -1, &w.failureCount);
    if (w.failureCount >= s.failureLimit) {
#pragma omp critical(mssol)
      {
        s.consecutiveFailures = w.failureCount;
        stopRun(rs);
      }
      return StartPoint::Skip;
    }
    // A point whose evaluation failed is not solved (its sub-solve would fail at once and leave
    // the sub-context unusable): the next point is drawn, in deterministic mode from the shared
    // stream with the next solve number, so numbers and points still agree for any thread count.
    if (atomicRead(&p->ps.stopSubsolves)) return StartPoint::Solve;
  }
}

// Defines a classic parent's problem in the thread's sub-context (its first sub-solve), with the
// thread's x as start point and no multipliers, then the per-item data the parent has.
int defineClassicProblem(RegionShared &rs, WorkerThread &w) {
  VPR_context *p = rs.parent, *sub = w.sub;
  const ProblemData &s = p->prob;
  int rc;
  if (rs.sz.lsq) {
    rc = vpr_guard(sub, [&] {
      VprLock lock(sub);
      return vpr_lsq_init_problem64(sub, s.lsqN, s.xLoBnds, s.xUpBnds, s.lsqNumRes, s.lsqNnzJ,
                                    s.rsdJacIndexVars, s.rsdJacIndexRsds, w.x, nullptr);
    });
  } else if (p->isMip) {
    rc = VPR_mip_init_problem64(sub, s.n, s.objGoal, s.objType, s.objFnType, s.xTypes, s.xLoBnds,
                                s.xUpBnds, s.m, s.cTypes, s.cFnTypes, s.cLoBnds, s.cUpBnds,
                                s.nnzJ, s.jacIndexVars, s.jacIndexCons, s.nnzH, s.hessIndexRows,
                                s.hessIndexCols, w.x, nullptr);
  } else {
    rc = VPR_init_problem64(sub, s.n, s.objGoal, s.objType, s.xLoBnds, s.xUpBnds, s.m, s.cTypes,
                            s.cLoBnds, s.cUpBnds, s.nnzJ, s.jacIndexVars, s.jacIndexCons, s.nnzH,
                            s.hessIndexRows, s.hessIndexCols, w.x, nullptr);
  }
  sub->threadingInitialized = 1;
  if (rc) return rc;
  if (s.numCompCons >= 1) rc = VPR_addcompcons(sub, s.numCompCons, s.ccIndexList1, s.ccIndexList2);
  if (!rc && s.findiffRelStep) rc = VPR_set_findiff_relstepsizes(sub, s.findiffRelStep);
  if (!rc && s.feasTolsSet) rc = VPR_set_feastols(sub, s.cFeasTols, s.xFeasTols, s.ccFeasTols);
  if (!rc && s.varScalingsSet) rc = VPR_set_var_scalings(sub, s.xScaleFactors, s.xScaleCenters);
  if (!rc && s.conScalingsSet) rc = VPR_set_con_scalings(sub, s.cScaleFactors, s.ccScaleFactors);
  if (!rc && s.objScaleSet) rc = VPR_set_obj_scaling(sub, s.objScaleFactor);
  if (!rc && s.linearVarsSet) rc = VPR_set_linearvars(sub, s.linearVars);
  if (!rc && s.namesSet) rc = VPR_set_names(sub, s.objName, s.xNames, s.cNames);
  return rc;
}

void printSolveLine(RegionShared &rs, WorkerThread &w, const Outcome &o, double seconds) {
  const double t0 = wallNow();
#pragma omp critical(msprint)
  {
    w.sectionWait += wallNow() - t0;
    // No optimality column for a mixed-integer definition. The time is the sub-solve's own wall
    // time: the mixed-integer timer slot is not started by every kind of sub-solve.
    if (rs.parent->isMip)
      vpr_printf(rs.parent, "%8u  %8u  %6d  %14.6e %11.3e %10.3f\n", (unsigned)w.solveNumber,
                 (unsigned)w.t, o.status, o.obj, o.absFeas, seconds);
    else
      vpr_printf(rs.parent, "%8u  %8u  %6d  %14.6e %11.3e %11.3e %10.3f\n",
                 (unsigned)w.solveNumber, (unsigned)w.t, o.status, o.obj, o.absFeas, o.absOpt,
                 seconds);
  }
}

void releaseSubsolveWork(WorkerThread &w) {
  closeSubsolveLog(w);
  VprLock lock(w.sub);
  vpr_free_tempwork_locked(w.sub);
}

// One iteration i of the loop.
void iteration(RegionShared &rs, MsShared &ms, WorkerThread &w, int i) {
  VPR_context *p = rs.parent;
  MultiStartState &s = *ms.s;
  if (!ms.deterministic) {
    w.solveNumber = i + 1;
    __atomic_store_n(&ms.nextSolveNumber, i + 1, __ATOMIC_RELAXED);
  }
  if (atomicRead(&rs.regionStop)) return;
  bool outOfMemory = false;
  if (i > 0) {
    const StartPoint sp = obtainStartPoint(rs, ms, w);
    if (sp == StartPoint::Skip) return;
    outOfMemory = sp == StartPoint::OutOfMemory;
  }
  if (p->opt.ms_outsub >= 1)
    openSubsolveLog(rs, w, "vorpex_ms_%lld.log", w.solveNumber,
                    "*** Could not open 'vorpex_ms.log' for output.\n");
  {
    const double t0 = wallNow();
#pragma omp critical(trialctr)
    {
      w.sectionWait += wallNow() - t0;
      s.numSolvesStarted++;
    }
  }
  if (p->opt.outlev > 1 && p->opt.ms_outsub > 0 && w.out->logFile) {
    vpr_printf(w.sub, "\n");
    vpr_printf(w.sub, "Solving from new start point (number %d of %d) <multistart>.\n\n",
               w.solveNumber, ms.maxSolves);
  }
  Outcome o{};
  double seconds = 0.0;
  if (outOfMemory) {
    // The scratch of the trial evaluation could not be had: this sub-solve ends here, on this
    // thread, with -503; the run goes on.
    o.status = VPR_RC_MEMORY_EXHAUSTED;
  } else {
    configureSubcontext(rs, w);
    w.sub->opt.ms_maxsolves = 0;
    int rc = 0;
    if (p->isModelApi) {
      if (p->prob.x) rc = VX_set_var_primal_init_values_all(w.sub, w.x);
    } else if (!w.problemLoaded) {
      rc = defineClassicProblem(rs, w);
      if (rc == 0) w.problemLoaded = 1;
      if (rc > 0) rc = -rc;
    } else {
      rc = VPR_restart(w.sub, w.x, nullptr);
    }
    if (rc < 0) {
      setRunFailure(rs, rc, true);
      closeSubsolveLog(w);
      return;
    }
    // A classic mixed-integer parent's sub-contexts solve through the mixed-integer entry.
    o.status = solveSubcontext(rs, w, p->isMip && !p->isModelApi, &seconds);
    const SubsolveCounts k = readCounts(w.sub);
    const double t0 = wallNow();
#pragma omp critical(mscount)
    {
      w.sectionWait += wallNow() - t0;
      addCounts(s, k);
    }
    w.solvesRun++;
    if (w.sub->fatalError) setRunFailure(rs, o.status, false);
  }
  o.obj = w.obj;
  if (atomicRead(&p->ps.stopSubsolves)) {
    o.absFeas = o.relFeas = o.absOpt = o.relOpt = DBL_MAX;
  } else {
    if (outOfMemory)
      o.absFeas = o.relFeas = o.absOpt = o.relOpt = DBL_MAX;
    else
      readOutcome(rs, w, o);
    printSolveLine(rs, w, o, seconds);
  }
  const double t0 = wallNow();
#pragma omp critical(mssol)
  {
    w.sectionWait += wallNow() - t0;
    if (!atomicRead(&rs.regionStop)) recordOutcome(rs, ms, w, o);
  }
  releaseSubsolveWork(w);
}

void printHeading(VPR_context *p, int threads) {
  if (threads == 1)
    vpr_printf(p, "\nVorpex multistart will run with 1 thread.\n\n");
  else
    vpr_printf(p, "\nVorpex parallel multistart will run with %i threads.\n\n", threads);
  if (p->isMip) {
    vpr_printf(p, " Solve #  ThreadID  Status     Objective     FeasError   Real Time \n");
    vpr_printf(p, "--------  --------  ------  --------------  ----------  ----------\n");
    return;
  }
  vpr_printf(p, " Solve #  ThreadID  Status     Objective     FeasError   OptError   Real Time \n");
  vpr_printf(p, "--------  --------  ------  --------------  ----------  ---------- ----------\n");
}

void runRegion(VPR_context *p, MultiStartState *s, int evalStatus, double objStart) {
  // Both thread counts are capped as the solve's thread set-up caps par_numthreads (which has
  // already warned about it); the nested share of each thread comes from the capped count.
  const int most = maxUsableThreads();
  const int P = std::min(p->opt.par_numthreads, most);
  int T = p->opt.par_msnumthreads > 0 ? p->opt.par_msnumthreads : P > 0 ? P : 1;
  if (T > most) {
    vpr_printf(p,
               "WARNING: par_msnumthreads=%d is more threads than this machine can run; "
               "using %d.\n",
               T, most);
    T = most;
  }
  RegionShared rs{};
  initRegionShared(rs, p, evalStatus, objStart);
  DriverSpec &sp = rs.spec;
  sp.subKind = SUBCTX_MULTISTART;
  sp.cpuSlot = CPU_TIMER_MULTISTART;
  sp.wallSlot = TIMER_MULTISTART;
  sp.cpuLimit = p->opt.ms_maxtime_cpu;
  sp.wallLimit = p->opt.ms_maxtime_real;
  sp.checkTimeLimit = checkTimeLimitMS;
  sp.feasibleFlag = &p->par.msFeasibleFound;
  sp.puts = msPuts;
  sp.outsubOption = p->opt.ms_outsub;
  sp.printOnParent = msPrintOnParent;
  VPR_DRIVER_SPEC_FORWARDERS(sp, ms);
  double waitTotal = 0.0;
  MsShared ms{};
  ms.s = s;
  ms.maxSolves = p->opt.ms_maxsolves;
  ms.deterministic = p->opt.ms_deterministic == 1;
  ms.nextSolveNumber = 1;
  ms.classicHasValues = (p->func_callback || p->func_callback64 || p->vnlsres_callback ||
                         p->vnlsres_callback64)
                            ? 1
                            : 0;
  // Phases of the region for the benchmark's profile (seconds from the region's start).
  const double regionStart = wallNow();
  double loopStartLast = 0.0, loopEndFirst = DBL_MAX, busyTotal = 0.0, cpuTotal = 0.0;
#pragma omp parallel num_threads(T)
  {
    const double cpuStart = threadCpuNow();
    const int t = platformOmpThreadNum();
    const int q = P / T;
    platformOmpSetNumThreads(q < 1 ? 1 : (T * q + t < P ? q + 1 : q));
    // Thread 0 prints the heading before any solve line and publishes the thread count and the
    // seed; the others wait for that alone, not for one another, so a thread that starts late
    // (a new thread of the team, or one waiting for a processor) holds up nobody.
    if (t == 0) {
      rs.regionThreads = platformOmpNumThreads();
      ms.seedBase = p->randomState;
      printHeading(p, rs.regionThreads);
      __atomic_store_n(&ms.headingDone, 1, __ATOMIC_RELEASE);
    } else {
      while (!__atomic_load_n(&ms.headingDone, __ATOMIC_ACQUIRE)) sched_yield();
    }
    // The thread's sub-solves follow one another on the same sub-context: the work space each
    // releases is kept on the thread for the next instead of going back to the system (which
    // would interrupt every other thread of the region to flush its address translations).
    const VprWorkCacheScope keepWorkSpace;
    WorkerThread w{};
    w.t = t;
    w.solveNumber = 1;
    w.failureCount = 0;
    w.threadSeed = (rs.regionThreads == 1 || ms.deterministic) ? ms.seedBase : ms.seedBase + t;
    bool ok = false;
    try {
      ok = workerSetUp(rs, w, false);
      if (ok) {
        w.timer = workerAllocArray<TimerRecord>(rs, 1);
        w.nearX = workerAllocArray<double>(rs, (size_t)std::max(rs.sz.n, 0));
        w.xCopy = workerAllocArray<double>(rs, (size_t)std::max(rs.sz.n, 0));
        ok = w.timer && w.nearX && w.xCopy;
      }
    } catch (...) {
      ok = false;
    }
    if (!ok) setRunFailure(rs, VPR_RC_INTERNAL_FAILURE, false);
    // Every thread's set-up (which reads the parent's random state and copies its model) ends
    // before any thread generates a point, and a set-up failure is known before any solve
    // starts: the run then ends with that failure, not with the outcome of a solve it stopped.
#pragma omp barrier
    const double loopStart = wallNow();
    double busy = 0.0;
    for (int64_t i; takeIteration(rs, ms.maxSolves, &i);) {
      if (!ok) continue;
      const double t0 = wallNow();
      try {
        iteration(rs, ms, w, (int)i);
      } catch (...) {
        setRunFailure(rs, VPR_RC_INTERNAL_FAILURE, false);
      }
      busy += wallNow() - t0;
    }
    const double loopEnd = wallNow();
    workerCleanUp(w);
    const double cpu = threadCpuNow() - cpuStart;
#pragma omp critical(mscount)
    {
      waitTotal += w.sectionWait;
      busyTotal += busy;
      cpuTotal += cpu;
      loopStartLast = std::max(loopStartLast, loopStart - regionStart);
      loopEndFirst = std::min(loopEndFirst, loopEnd - regionStart);
    }
  }
  const double regionSeconds = wallNow() - regionStart;
  p->par.lastSectionWait = waitTotal;
  p->par.lastMsProfile.regionSeconds = regionSeconds;
  p->par.lastMsProfile.startSeconds = loopStartLast;
  p->par.lastMsProfile.tailSeconds = std::max(0.0, regionSeconds - loopEndFirst);
  p->par.lastMsProfile.busySeconds = busyTotal;
  p->par.lastMsProfile.cpuSeconds = cpuTotal;
  p->par.lastIterationsTaken = iterationsTaken(rs, ms.maxSolves);
}

}  // namespace

int msPuts(const char *text, void *subsolveOutput) {
  return subsolvePuts(text, subsolveOutput, &OptionValues::ms_outsub);
}

void safeguardNewPoint(const VPR_context *ctx, int i, double *x) {
  const double B = ctx->opt.bndrange;
  double v = x[i];
  v = std::max(v, ctx->prob.xLoBnds[i]);
  v = std::min(v, ctx->prob.xUpBnds[i]);
  v = std::max(v, -B);
  v = std::min(v, B);
  x[i] = v;
}

void storeTrialResult(VPR_context *ctx, MultiStartState *, int result, int *failureCount) {
  if (result == 0) {
    *failureCount = 0;
    return;
  }
  ++*failureCount;
  if (ctx->opt.debug == 2) {
#pragma omp critical(msprint)
    vpr_printf(ctx, "--- Debug:   eval FC error, have failed %d consecutive times\n",
               *failureCount);
  }
}

void generateStartPointValues(VPR_context *ctx, MultiStartState *s, int failureCount,
                              int32_t *state, double *x, const double *nearBest);

// A generated start point; for a mixed-integer problem it is moved into the bounds and its
// integer variables are rounded.
void generateNewStartPoint(VPR_context *ctx, MultiStartState *s, int failureCount,
                           int32_t *state, double *x, const double *nearBest) {
  generateStartPointValues(ctx, s, failureCount, state, x, nearBest);
  const ProblemData &p = ctx->prob;
  if (ctx->isMip) misqpCheckVars(ctx, 1, driverSizes(ctx).n, p.xTypes, p.xLoBnds, p.xUpBnds, x);
}

void generateStartPointValues(VPR_context *ctx, MultiStartState *s, int failureCount,
                              int32_t *state, double *x, const double *nearBest) {
  const ProblemData &p = ctx->prob;
  const double *lo = p.xLoBnds, *up = p.xUpBnds;
  const double M = ctx->opt.ms_maxbndrange, R = ctx->opt.ms_startptrange, B = ctx->opt.bndrange;
  const int n = driverSizes(ctx).n;
  const double fixedTol = 4.440892098500626e-16;
  if (nearBest) {
    const double scale =
        std::max(0.1, 1.0 - (double)failureCount / (double)std::max(1, s->failureLimit));
    for (int i = 0; i < n; i++) {
      if (equalFloats(lo[i], up[i], fixedTol)) {
        x[i] = up[i];
        continue;
      }
      const double r = genRanNum(state);
      const double cap = (lo[i] <= -B && up[i] >= B) ? std::min(B, R) : std::min(M, R);
      const double w = std::min(up[i] - lo[i], cap);
      x[i] = nearBest[i] + 2.0 * (0.5 - r) * w * scale;
      safeguardNewPoint(ctx, i, x);
    }
    return;
  }
  for (int i = 0; i < n; i++) {
    if (equalFloats(lo[i], up[i], fixedTol)) {
      x[i] = up[i];
      continue;
    }
    const double r = genRanNum(state);
    const double c = s->startX[i];
    if (R >= B) {
      if (lo[i] > -B && up[i] < B) {
        x[i] = lo[i] + (up[i] - lo[i]) * r;
      } else {
        double w = r >= 0.5 ? 2.0 * (up[i] - c) : 2.0 * (c - lo[i]);
        w = std::min(w, M);
        x[i] = c + w * (r - 0.5);
        safeguardNewPoint(ctx, i, x);
      }
    } else if (up[i] - lo[i] <= R) {
      x[i] = lo[i] + (up[i] - lo[i]) * r;
    } else {
      double w = r < 0.5 ? 2.0 * (c - lo[i]) : 2.0 * (up[i] - c);
      w = std::min(w, std::min(R, M));
      x[i] = c + w * (r - 0.5);
      safeguardNewPoint(ctx, i, x);
    }
  }
  if (!hasInitPoint(ctx)) return;
  // The solve number is read under the section that writes it.
  int solveNumber;
#pragma omp critical(mssol)
  solveNumber = s->numSolvesCompleted + 1;
  std::vector<double> copy(x, x + n);
  const int r = callInitPoint(ctx, solveNumber, x);
  if (r < 0) {
#pragma omp critical(msprint)
    {
      vpr_printf(ctx, "ERROR: User routine for ms_initpt_callback returned %d.\n", r);
      vpr_printf(ctx, "       Using Vorpex generated start point for this solve.\n");
    }
    std::copy(copy.begin(), copy.end(), x);
  }
}

int multiStartComplete(VPR_context *ctx, MultiStartState *s, int32_t *counters,
                       TimerRecord *timers) {
  (void)timers;
  const char *msg = nullptr;
  if (ctx->opt.msStopOverride == 1) {
    if (s->numSolvesCompleted < 2) return 0;
  } else if (s->consecutiveFailures >= s->failureLimit) {
    msg = "Multistart stopping, too many evaluation errors.\n";
  } else if (ctx->opt.ms_terminate == 3 && s->numSolvesCompleted >= 1) {
    msg = "Multistart stopping after first completed solve.\n";
  } else if (ctx->opt.ms_terminate == 1 && s->optimalFound) {
    msg = "Multistart stopping, found local optimal solution.\n";
  } else if (ctx->opt.ms_terminate == 2 && s->feasibleFound) {
    msg = "Multistart stopping, found feasible solution estimate.\n";
  } else if (s->numSolvesCompleted >= ctx->opt.ms_maxsolves) {
    msg = "Multistart stopping, reached ms_maxsolves limit.\n";
  } else if (timeLimitReached(ctx)) {
    if (s->resultStatus != 0)
      s->resultStatus = atomicRead(&ctx->par.msFeasibleFound) ? VPR_RC_TIME_LIMIT_FEASIBLE
                                                               : VPR_RC_TIME_LIMIT_INFEASIBLE;
    msg = "Multistart stopping, reached time limit.\n";
  } else if (ctx->ps.returnCode == VPR_RC_USER_STOP) {
    msg = "Multistart stopping, user callback termination.\n";
  } else {
    return 0;
  }
  if (msg && ctx->opt.outlev > 1) vpr_printf(ctx, "%s", msg);
  const bool countTrials =
      !ctx->isModelApi || (ctx->modelRecord && ctx->modelRecord->numCallbacks > 0);
  copyBackState(ctx, *s, counters, countTrials ? s->numSolvesStarted : 0, s->trialEvalTime);
  return 1;
}

void freeMultiStartMemory(VPR_context *, void **record) {
  MultiStartState *s = static_cast<MultiStartState *>(*record);
  if (!s) return;
  vpr_free_double(&s->startX);
  freeResultArrays(*s);
  MSREPdestruct(s->repository);
  s->repository = nullptr;
  vpr_free_typed(&s);
  *record = nullptr;
}

int runMultiStart(VPR_context *ctx, void **record, TimerRecord *timers, int32_t *counters,
                  int evalStatus, double *obj) {
  VPR_context *p = ctx;
  if (p->opt.debug == 2) vpr_printf(p, "--- Debug: MS, entered parallelMultiStart\n");
  // An illegal multistart value (a negative ms_maxsolves would start no solve at all) is
  // replaced here with the usual warning, as the solve's own tests would.
  chkspecsMultistart(p);
  const DriverSizes sz = driverSizes(p);
  MultiStartState *s = nullptr;
  try {
    vpr_malloc_typed(p, &s, 1);
    *record = s;
    const uint64_t n = (uint64_t)std::max(sz.n, 0);
    vpr_malloc_double(p, &s->startX, n);
    allocResultArrays(*s, p, sz);
    initResultPart(*s, p, sz, -203);
    s->numSolvesStarted = 0;
    s->consecutiveFailures = 0;
    s->failureLimit = std::max(3, (int)(0.2 * p->opt.ms_maxsolves));
    s->trialEvalTime = 0.0f;
    if (p->prob.x && n > 0) memcpy(s->startX, p->prob.x, sizeof(double) * n);
    s->repository = MSREPconstruct(p->opt.ms_savetol, p, p->opt.ms_num_to_save, 1,
                                   p->prob.objGoal, sz.n, sz.mC);
    if (s->repository && sz.lsq) s->repository->lambdaSupplied = sz.nLambda;
  } catch (...) {
    freeMultiStartMemory(p, record);
    throw;
  }
  atomicClear(&p->ps.stopSubsolves);
  atomicClear(&p->par.msFeasibleFound);
  if (p->opt.ms_maxsolves == 0) p->opt.ms_maxsolves = std::min(200, 10 * sz.n);
  if (p->opt.outlev >= 2) {
    const double B = p->opt.bndrange, R = p->opt.ms_startptrange, M = p->opt.ms_maxbndrange;
    int within = 0;
    for (int i = 0; i < sz.n; i++) {
      const double lo = p->prob.xLoBnds[i], up = p->prob.xUpBnds[i];
      if (lo > -B && up < B && up - lo <= R) within++;
    }
    vpr_printf(p, "\nMultistart will generate %d start points as follows:\n",
               p->opt.ms_maxsolves);
    vpr_printf(p, "  %5d variables will vary within their upper and lower bounds\n", within);
    vpr_printf(p, "  %5d variables will vary over a range of %g\n", sz.n - within, std::min(M, R));
  }
  if (hasInitPoint(p) && p->prob.x) {
    callInitPoint(p, 1, p->prob.x);
    memcpy(s->startX, p->prob.x, sizeof(double) * (size_t)std::max(sz.n, 0));
  }
  if (!multiStartComplete(p, s, counters, timers)) {
    platformOmpSetMaxActiveLevels(2);
    runRegion(p, s, evalStatus, obj ? *obj : 0.0);
    if (p->ps.returnCode != VPR_RC_INTERNAL_FAILURE) multiStartComplete(p, s, counters, timers);
  }
  freeMultiStartMemory(p, record);
  p->ps.solveState = SOLVE_STATE_FINISHED;
  return p->ps.returnCode;
}
