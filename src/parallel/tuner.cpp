// The tuner (see tuner.h). Iteration k solves combination k: option i takes its value of index
// (k / stride_i) mod count_i. A combination that sets the same values as its predecessor (the
// options it changes are all left out for its algorithm) is not solved again.
//
// A repeat is skipped by itself only: the region hands the iterations out dynamically, so
// stopping all later solves when the last combination turns out to be a repeat would drop
// combinations that other threads had not started yet, depending on timing. The phase becomes 2
// once the region has ended, so the closing test counts the run as done.
//
// Named sections: "tunercount" (sums), "tunerprint" (the parent's output and the summary files),
// "tunersol" (the state record with its statistics, the parent's returnCode and solveState).
#include "parallel/tuner.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <strings.h>

#include "options/options_echo.h"
#include "options/options_snapshot.h"
#include "parallel/framework.h"
#include "platform/platform.h"

// Solves the caller's problem once for each distinct combination of option values, on the threads
// of one region, and hands the best result back to the parent context. runTuner allocates the
// state, builds a default tuning set if no file was loaded, and lets runRegion deal out iteration
// numbers. Each iteration turns its number into option values, solves on the worker's own
// sub-context and records the outcome under a lock. The shared TunerState collects counts,
// statistics and the best solve, and tunerComplete reads it for the closing report. The state must
// therefore outlive the region and that report, and phase may become 2 only between the two.
VPR_DRIVER_FORWARDERS(tuner, checkTimeLimitTuner)

namespace {

// What the region's threads share besides RegionShared. runTuner owns the state and both files and
// closes the files after the closing report. Either file pointer is NULL when its summary is
// switched off or could not be opened, so test it before writing.
struct TunerShared {
  TunerState *s;
  FILE *log;
  FILE *csv;
};

// Takes the "tunerprint" section itself. OpenMP critical sections are not reentrant, so a thread
// already inside "tunerprint" would wait for itself forever if it called this.
void tunerPrintOnParent(VPR_context *parent, const char *text) {
#pragma omp critical(tunerprint)
  vpr_printf(parent, "%s", text);
}

// Failure handler given to runDriverRegion and rearmBeforeSolve. It enters "tunersol" so that a
// failure cannot interleave with recordOutcome, which also means that code already inside
// "tunersol" must not call it.
void setRunFailure(RegionShared &rs, int code, bool markUnusable) {
#pragma omp critical(tunersol)
  failRun(rs, code, markUnusable);
}

// One combination: value indices and values of every option, its algorithm and which options
// are left out (linsolver 1; the "bar_" options when the tuned algorithm is 3 or 4).
struct Combination {
  int64_t idx[VPR_TUNER_MAX_OPTIONS];
  double value[VPR_TUNER_MAX_OPTIONS];
  bool skipped[VPR_TUNER_MAX_OPTIONS];
};

// Decodes k as a mixed-radix number in which the first option varies fastest. With counts 2 and 3
// the strides are 1 and 2, so k = 3 gives index (3/1)%2 = 1 for the first option and (3/2)%3 = 1
// for the second. The result depends on the arguments alone, so a thread can decode a combination
// without asking the others.
void combination(const TuningSet &t, int64_t k, int subAlgorithm, Combination &c) {
  const int L = t.tunerNumOptions;
  for (int i = 0; i < L; i++) {
    c.idx[i] = (k / t.tunerStride[i]) % t.tunerValueCount[i];
    c.value[i] = t.tunerValues[i][c.idx[i]];
  }
  // A tuned algorithm has to be the last option of the set, because its value is read from slot L
  // - 1. buildDefaultTuningSet keeps to this by appending "algorithm" last.
  const int A = (t.tunerAlgorithmTuned && L > 0) ? (int)c.value[L - 1] : subAlgorithm;
  for (int i = 0; i < L; i++) {
    const char *name = t.tunerOptionName[i];
    c.skipped[i] = (strcasecmp(name, "linsolver") == 0 && (int)c.value[i] == 1) ||
                   ((A == 3 || A == 4) && isBarrierOption(name));
  }
}

// The options set for a solve leave the "bar_" options out only when the algorithm is itself
// tuned; the statistics leave them out by the sub-context's algorithm too.
void applySkipRuleForSolve(const TuningSet &t, Combination &c) {
  // With a tuned algorithm the flags from combination() stand. Otherwise the loop clears the flag
  // of the "bar_" options, since no such name equals "linsolver", and the solve receives their
  // values even under algorithm 3 or 4.
  if (t.tunerAlgorithmTuned) return;
  for (int i = 0; i < t.tunerNumOptions; i++)
    if (isBarrierOption(t.tunerOptionName[i]))
      c.skipped[i] = strcasecmp(t.tunerOptionName[i], "linsolver") == 0 && (int)c.value[i] == 1;
}

// Writes the values of left-out options too, so each row has the same number of columns. The text
// form is 12 characters and a blank per value, matching the dashes drawn by printRegionHeading.
// Flushing after each row lets the files be followed during a long run.
void writeOptionValues(FILE *f, const TuningSet &t, const Combination &c, bool csv) {
  for (int i = 0; i < t.tunerNumOptions; i++) {
    if (t.tunerValueType[i] == 1)
      fprintf(f, csv ? "%d," : "%12d ", (int)c.value[i]);
    else
      fprintf(f, csv ? "%12.2e," : "%12.2e ", c.value[i]);
  }
  fputc('\n', f);
  fflush(f);
}

bool timeLimitReached(VPR_context *p) {
  return driverTimeLimitReached(p, CPU_TIMER_TUNER, TIMER_TUNER, p->opt.tuner_maxtime_cpu,
                                p->opt.tuner_maxtime_real);
}

struct SolveTimes {
  double cpu, wall;
};

// Best rule, flags, statistics and stop rule of one outcome (inside "tunersol").
void recordOutcome(RegionShared &rs, TunerState &s, WorkerThread &w, Outcome &o, int64_t k,
                   const SolveTimes &tm, const Combination &statsComb, int32_t fcEvals,
                   int32_t iters) {
  VPR_context *p = rs.parent;
  // Counts solves that were really run. Skipped repeats never get here, so the total can stay
  // below numCombinations even after a full run.
  s.numSolvesCompleted++;
  classifyOutcome(w.sub, o);
  const bool better = improvesObjective(p->prob.objGoal, o.obj, s.resultObj);
  const bool best = replacesBest(s, o, better, tm.wall < s.bestRealTime);
  if (best) {
    takeAsBest(s, rs, w, o);
    // Solve numbers start at 1 in the output and the log names, which leaves 0 to mean that no
    // best solve exists yet.
    s.bestSolveNumber = k + 1;
    s.bestCpuTime = tm.cpu;
    s.bestRealTime = tm.wall;
    // The record exists from the driver's entry; only its texts are renewed here. A failure
    // must not leave the named section: the previous snapshot is kept.
    try {
      storeOptions(w.sub, &s.bestOptions);
    } catch (...) {
    }
  }
  if (p->opt.debug == 2)
    vpr_printf(p, best ? "--- Debug:   tuner making this the new best solution\n"
                       : "--- Debug:   tuner ignoring solution because it's no better\n");
  setOutcomeFlags(s, rs.spec, o);
  const TuningSet &t = p->tuning;
  for (int i = 0; i < t.tunerNumOptions; i++) {
    // One solve counts towards the chosen value of every option that took part in it. A left-out
    // option had no influence, so counting it would distort the averages of its values.
    if (statsComb.skipped[i]) continue;
    const int64_t j = statsComb.idx[i];
    s.stats->runs[i][j] += 1;
    // Time, evaluations and iterations are summed over optimal solves only. The averages must
    // therefore be divided by the optimal count, not by runs.
    if (o.optimal) {
      s.stats->optimal[i][j] += 1.0;
      s.stats->time[i][j] += tm.wall;
      s.stats->fcEvals[i][j] += fcEvals;
      s.stats->iters[i][j] += iters;
    }
  }
  bool stop;
  switch (p->opt.tuner_terminate) {
    case 1: stop = s.optimalFound != 0; break;
    case 2: stop = s.feasibleFound != 0; break;
    case 3: stop = true; break;
    default: stop = false; break;
  }
  // The terminate rule comes first. When it does not fire, the run still ends once as many solves
  // as combinations have completed or a time limit is reached.
  if (!stop) stop = s.numSolvesCompleted >= s.numCombinations || timeLimitReached(p);
  if (stop) stopRun(rs);
}

// Runs combination k on this worker's sub-context, from decoding to recording. It returns early
// when the run has stopped, when k repeats its predecessor or when the sub-context cannot be made
// ready, and such an iteration leaves the counts and statistics untouched.
void iteration(RegionShared &rs, TunerShared &ts, WorkerThread &w, int64_t k) {
  VPR_context *p = rs.parent;
  TunerState &s = *ts.s;
  const TuningSet &t = p->tuning;
  if (atomicRead(&rs.regionStop)) return;
  configureSubcontext(rs, w);
  VPR_context *sub = w.sub;
  // The sub-context has to solve the problem itself, so tuning and its per-solve logs are switched
  // off in it.
  sub->opt.tuner = 0;
  sub->opt.tuner_outsub = 0;
  sub->isSolving = 0;
  Combination c, prev;
  combination(t, k, sub->opt.algorithm, c);
  // The copy must be taken before applySkipRuleForSolve changes c. If the algorithm is not tuned
  // and is 3, for example, "bar_" values are set for the solve but stay out of the statistics.
  Combination statsComb = c;  // the statistics leave out "bar_" options by the sub's algorithm
  applySkipRuleForSolve(t, c);
  bool changed = k == 0;
  // The comparison is with combination k - 1, not with the last one solved, so the choice does not
  // depend on thread timing. Take option counts 2, 3, 4 and 4, the first two "bar_" options, then
  // linsolver and algorithm with values 1 to 4. At k = 49 the algorithm is 3 and only the first
  // index differs from k = 48; that option is left out, so 49 is a repeat. At k = 54 the linsolver
  // index moves from 0 to 1 and the solve runs.
  if (k > 0) {
    combination(t, k - 1, sub->opt.algorithm, prev);
    for (int i = 0; i < t.tunerNumOptions && !changed; i++)
      if (!c.skipped[i] && c.idx[i] != prev.idx[i]) changed = true;
  }
  for (int i = 0; i < t.tunerNumOptions; i++) {
    if (c.skipped[i]) continue;
    if (t.tunerValueType[i] == 1)
      VPR_set_int_param_by_name(sub, t.tunerOptionName[i], (int)c.value[i]);
    else
      VPR_set_double_param_by_name(sub, t.tunerOptionName[i], c.value[i]);
  }
  if (!changed) return;
  if (__atomic_load_n(&s.phase, __ATOMIC_ACQUIRE) == 2) return;
  if (p->opt.tuner_outsub == 2)
    openSubsolveLog(rs, w, "vorpex_tuner_%lld.log", (long long)(k + 1),
                    "*** Could not open 'vorpex_tuner.log' for output.\n");
  if (p->opt.outlev > 1 && w.out->logFile) {
    vpr_printf(sub, "\n");
    vpr_printf(sub, "Solving with Tuner option settings %lld <tuner>.\n\n", (long long)(k + 1));
  }
  if (!rearmBeforeSolve(rs, w, setRunFailure)) return;
  Outcome o{};
  SolveTimes tm{};
  o.status = solveSubcontext(rs, w, false, &tm.wall);
  tm.cpu = (double)getElapsedTimeCPU(sub->timers, CPU_TIMER_SOLVE);
  o.obj = w.obj;
  // Evaluation counts are added even for a solve that was interrupted by the stop flag, because
  // the work was done and belongs in the parent's totals.
  const SubsolveCounts counts = readCounts(sub);
#pragma omp critical(tunercount)
  addCounts(s, counts);
  w.solvesRun++;
  const int32_t fc = VPR_get_number_FC_evals(sub);
  const int32_t iters = VPR_get_number_iters(sub);
  // A solve that ends after the stop flag was raised may have been cut short. Its errors and times
  // become DBL_MAX, so it cannot look accurate or fast, and it gets no row in the output.
  if (atomicRead(&p->ps.stopSubsolves)) {
    o.absFeas = o.relFeas = o.absOpt = o.relOpt = DBL_MAX;
    tm.cpu = tm.wall = DBL_MAX;
  } else {
    readOutcome(rs, w, o);
    const long long num = (long long)(k + 1);
#pragma omp critical(tunerprint)
    {
      // The parent's line and both file rows are written in one section, so the three outputs list
      // the solves in the same order. That order is completion order, not solve number.
      vpr_printf(p, "%8lld  %6d %14.6e %11.3e %11.3e %10u %10.3f\n", num, o.status, o.obj,
                 o.absFeas, o.absOpt, (unsigned)fc, tm.wall);
      if (ts.log) {
        fprintf(ts.log, "%8lld  %6d %14.6e %11.3e %11.3e %10u %10.3f | ", num, o.status, o.obj,
                o.absFeas, o.absOpt, (unsigned)fc, tm.wall);
        writeOptionValues(ts.log, t, c, false);
      }
      if (ts.csv) {
        fprintf(ts.csv, "%lld,%d,%14.6e,%11.3e,%11.3e,%u,%10.3f,", num, o.status, o.obj,
                o.absFeas, o.absOpt, (unsigned)fc, tm.wall);
        writeOptionValues(ts.csv, t, c, true);
      }
    }
  }
#pragma omp critical(tunersol)
  {
    // The flag is tested again inside the section because another thread may have ended the run
    // while this one was solving or waiting. Late outcomes are dropped, so they cannot replace the
    // result on which the run stopped.
    if (!atomicRead(&rs.regionStop)) recordOutcome(rs, s, w, o, k, tm, statsComb, fc, iters);
  }
  endSubsolve(w);
}

void printRegionHeading(VPR_context *p, TunerShared &ts, int threads) {
  const TuningSet &t = p->tuning;
  if (p->tunerFileLoaded)
    vpr_printf(p, "\nVorpex Tuner using options file %s to tune.\n",
               p->opt.tuner_optionsfile ? p->opt.tuner_optionsfile : "");
  else
    vpr_printf(p, "\nVorpex Tuner using default tuning options.\n");
  vpr_printf(p, "Vorpex Tuner will explore up to %lld option combinations.\n",
             (long long)t.tunerNumCombinations);
  if (threads == 1)
    vpr_printf(p, "Vorpex running Tuner with 1 thread.\n\n");
  else
    vpr_printf(p, "Vorpex running Tuner in parallel with %i threads.\n\n", threads);
  vpr_printf(p, "  Solve   Status   Objective      FeasError   OptError  #FuncEvals  Real Time\n");
  vpr_printf(p, "--------  ------ --------------  ----------  ---------- ---------- ----------\n");
  if (ts.log) {
    fprintf(ts.log,
            "  Solve   Status   Objective      FeasError   OptError  #FuncEvals  Real Time | ");
    for (int i = 0; i < t.tunerNumOptions; i++) {
      const char *name = t.tunerOptionName[i];
      fprintf(ts.log, strlen(name) < 11 ? "%12s " : "%.12s ", name);
    }
    fprintf(ts.log, "\n");
    fprintf(ts.log,
            "--------  ------ --------------  ----------  ---------- ---------- ---------- | ");
    for (int i = 0; i < t.tunerNumOptions; i++) fprintf(ts.log, "------------ ");
    fprintf(ts.log, "\n");
    fflush(ts.log);
  }
  if (ts.csv) {
    fprintf(ts.csv, "Solve,Status,Objective,FeasError,OptError,#FuncEvals,Real Time,");
    for (int i = 0; i < t.tunerNumOptions; i++) fprintf(ts.csv, "%s,", t.tunerOptionName[i]);
    fprintf(ts.csv, "\n");
    fflush(ts.csv);
  }
}

// Fills the driver description with the tuner's limits, timers, flag and callbacks, then runs the
// loop over the combinations. The lambdas hold references to locals of this call and to ts, so
// they must not be kept beyond it.
void runRegion(VPR_context *p, TunerShared &ts, int evalStatus, double objStart) {
  RegionShared rs{};
  initRegionShared(rs, p, evalStatus, objStart);
  DriverSpec &sp = rs.spec;
  sp.subKind = SUBCTX_TUNER;
  sp.cpuSlot = CPU_TIMER_TUNER;
  sp.wallSlot = TIMER_TUNER;
  sp.cpuLimit = p->opt.tuner_maxtime_cpu;
  sp.wallLimit = p->opt.tuner_maxtime_real;
  sp.checkTimeLimit = checkTimeLimitTuner;
  sp.feasibleFlag = &p->par.tunerFeasibleFound;
  sp.puts = tunerPuts;
  sp.outsubOption = p->opt.tuner_outsub;
  sp.printOnParent = tunerPrintOnParent;
  VPR_DRIVER_SPEC_FORWARDERS(sp, tuner);
  const int64_t N = ts.s->numCombinations;
  runDriverRegion(
      rs, N, setRunFailure, [p, &ts](int threads) { printRegionHeading(p, ts, threads); },
      [&rs, &ts](WorkerThread &w, int64_t k) { iteration(rs, ts, w, k); });
  p->par.lastIterationsTaken = iterationsTaken(rs, N);
  // Records whether iterations were left undealt. Completed solves cannot show this, because
  // repeats are dealt but not solved. In a set of 96 combinations, 40 of them repeats, a full run
  // completes 56 solves yet takes 96 iterations, so the value is 0.
  ts.s->stoppedEarly = iterationsTaken(rs, N) < N ? 1 : 0;
}

// Adds one integer-valued option. Its stride is the number of combinations built so far, so that
// number must be 1 before the first call. Adding {0, 10} and then {1, 4, 5} gives strides 1 and 2
// and 6 combinations. Appending in this order keeps the decoding in combination() valid.
void appendDefault(TuningSet &t, const char *name, std::initializer_list<double> values) {
  const int k = t.tunerNumOptions;
  snprintf(t.tunerOptionName[k], VPR_TUNER_NAME_SIZE, "%s", name);
  t.tunerValueCount[k] = (int64_t)values.size();
  t.tunerStride[k] = t.tunerNumCombinations;
  t.tunerValueType[k] = 1;
  int j = 0;
  for (double v : values) t.tunerValues[k][j++] = v;
  t.tunerNumCombinations *= (int64_t)values.size();
  t.tunerNumOptions = k + 1;
}

// A summary file is optional: an exception while opening it is turned into NULL and a message, and
// the run goes on without that file.
FILE *openSummary(VPR_context *p, const char *name) {
  FILE *f = nullptr;
  try {
    f = openOutputFile(p, name, 1, -1);
  } catch (...) {
    f = nullptr;
  }
  if (!f) vpr_printf(p, "*** Could not open '%s' for output.\n", name);
  return f;
}

const char *const kStatsRule =
    "---------------------------------------------------------------------------------------\n";

// The statistics block into the summary log f, or on the parent when f is NULL.
void printStatsBlock(VPR_context *p, FILE *f, const TunerStats &st) {
  const TuningSet &t = p->tuning;
  auto out = [&](const char *fmt, auto... args) {
    if (f)
      fprintf(f, fmt, args...);
    else
      vpr_printf(p, fmt, args...);
  };
  out("%s", "Summary Statistics\n");
  out("%s", kStatsRule);
  out("%s", "                                            Percent     Average     Average     Average\n");
  out("%s", "    Option Name          Value      #Runs   Optimal      #Iters  #FuncEvals        Time\n");
  for (int i = 0; i < t.tunerNumOptions; i++) {
    out("%s", "--------------------  ----------  --------  -------  ----------  ----------  ----------\n");
    const char *name = t.tunerOptionName[i];
    for (int64_t j = 0; j < t.tunerValueCount[i]; j++) {
      const double v = t.tunerValues[i][j];
      // The solver value 1 is left out of the statistics, so its row would show 0 runs. The CSV
      // writer keeps that row.
      if (strcasecmp(name, "linsolver") == 0 && (int)v == 1) continue;
      if (t.tunerValueType[i] == 1)
        out("%20s  %10d", name, (int)v);
      else
        out("%20s  %10.2e", name, v);
      const int runs = st.runs[i][j];
      const double opt = st.optimal[i][j];
      out("  %8d", runs);
      // Percentages divide by runs and averages by optimal solves, each guarded against zero. With
      // 4 runs, 3 of them optimal with times 1, 2 and 3, the row shows 75.00 percent and an
      // average time of 2.000.
      if (runs >= 1)
        out("  %7.2f", 100.0 * opt / runs);
      else
        out("%s", "   ------");
      if (opt > 0) {
        out("  %10.1f", st.iters[i][j] / opt);
        out("  %10.1f", st.fcEvals[i][j] / opt);
        out("  %10.3f\n", st.time[i][j] / opt);
      } else {
        out("%s", "      ------");
        out("%s", "      ------");
        out("%s", "      ------\n");
      }
    }
  }
  out("%s", kStatsRule);
}

// Same figures as printStatsBlock, but a missing percentage or average becomes an empty field, so
// the columns stay aligned for a reader of the file.
void writeStatsCsv(const TuningSet &t, FILE *f, const TunerStats &st) {
  fprintf(f, "\nSummary Statistics\n");
  fprintf(f, "Option Name,Value,#Runs,Percent Optimal,Average #Iters,Average #FuncEvals,"
             "Average Time\n");
  for (int i = 0; i < t.tunerNumOptions; i++) {
    const char *name = t.tunerOptionName[i];
    for (int64_t j = 0; j < t.tunerValueCount[i]; j++) {
      const double v = t.tunerValues[i][j];
      if (t.tunerValueType[i] == 1)
        fprintf(f, "%s,%d,", name, (int)v);
      else
        fprintf(f, "%s,%10.2e,", name, v);
      const int runs = st.runs[i][j];
      const double opt = st.optimal[i][j];
      fprintf(f, "%d,", runs);
      if (runs >= 1)
        fprintf(f, "%7.2f,", 100.0 * opt / runs);
      else
        fprintf(f, ",");
      if (opt > 0)
        fprintf(f, "%10.1f,%10.1f,%10.3f\n", st.iters[i][j] / opt, st.fcEvals[i][j] / opt,
                st.time[i][j] / opt);
      else
        fprintf(f, ",,\n");
    }
  }
  fflush(f);
}

}  // namespace

// Returns 0 for NULL. The prefix test is case-sensitive and covers exactly the first four
// characters.
int isBarrierOption(const char *name) { return name && strncmp(name, "bar_", 4) == 0 ? 1 : 0; }

// An option enters the set only if the caller left it at the value tested here and the current
// algorithm falls in the matching group; a different setting is respected. With algorithm 0,
// bar_directinterval 10, bar_murule 0 and linsolver 0, the set has 2 * 3 * 4 * 4 = 96
// combinations.
void buildDefaultTuningSet(VPR_context *ctx) {
  tuningSetAllocate(ctx);
  tuningSetClear(ctx);
  TuningSet &t = ctx->tuning;
  const OptionValues &o = ctx->opt;
  const int a = o.algorithm;
  const bool direct = a == 0 || a == 1 || a == 5;
  const bool barrier = a == 1 || a == 2;
  if (o.bar_directinterval == 10 && direct) appendDefault(t, "bar_directinterval", {0, 10});
  if (o.bar_murule == 0 && direct) appendDefault(t, "bar_murule", {1, 4, 5});
  if (o.bar_murule == 0 && a == 2) appendDefault(t, "bar_murule", {1, 2});
  if (o.bar_feasible == 0 && barrier) appendDefault(t, "bar_feasible", {0, 1, 2});
  if (barrier && o.bar_penaltycons == 0) appendDefault(t, "bar_penaltycons", {1, 2});
  if (barrier && o.bar_switchrule == 0) appendDefault(t, "bar_switchrule", {1, 2});
  if (o.linsolver == 0 || o.linsolver == 1) appendDefault(t, "linsolver", {2, 4, 5, 6});
  if (o.honorbnds == 2 && barrier) appendDefault(t, "honorbnds", {0, 1, 2});
  if (a == 0 || a == 5)
    appendDefault(t, "algorithm", {1, 2, 3, 4});
  else
    appendDefault(t, "algorithm", {(a >= 1 && a <= 4) ? (double)a : 1.0});
  t.tunerAlgorithmTuned = 1;
}

int tunerPuts(const char *text, void *subsolveOutput) {
  return subsolvePuts(text, subsolveOutput, &OptionValues::tuner_outsub);
}

// Called before the region, where 0 means that solving may begin, and again after it, where it
// reports and returns 1. Its branches follow the terminate rule first, then the time limit, then
// normal completion. The state must still be allocated, as the result, options and statistics are
// read from it.
int tunerComplete(VPR_context *ctx, TunerState *s, int32_t *counters, TimerRecord *timers,
                  FILE *summaryLog, FILE *summaryCsv) {
  const double cpu = (double)getElapsedTimeCPU(timers, CPU_TIMER_TUNER);
  const double wall = (double)getElapsedTime(timers, TIMER_TUNER);
  // The stop rule treats a value outside 1-3 as 0; so do the messages and the verdict.
  const int term = ctx->opt.tuner_terminate >= 1 && ctx->opt.tuner_terminate <= 3
                       ? ctx->opt.tuner_terminate
                       : 0;
  const bool talk = ctx->opt.outlev > 1;
  const char *msg;
  if (term == 3 && s->numSolvesCompleted >= 1) {
    msg = "Tuner stopping after first completed solve.\n";
  } else if (term == 1 && s->optimalFound) {
    msg = "Tuner stopping, found local optimal solution.\n";
  } else if (term == 2 && s->feasibleFound) {
    msg = "Tuner stopping, found feasible solution estimate.\n";
  } else if (s->numSolvesCompleted < s->numCombinations &&
             (s->phase != 2 || (s->stoppedEarly && (cpu >= ctx->opt.tuner_maxtime_cpu ||
                                                   wall >= ctx->opt.tuner_maxtime_real)))) {
    // Before the region, and after a region whose loop the time limit ended early.
    if (cpu < ctx->opt.tuner_maxtime_cpu && wall < ctx->opt.tuner_maxtime_real) return 0;
    // A best result with status 0 keeps that status even though time ran out. Other results take
    // the time-limit code that fits whether a feasible solve was found.
    if (s->resultStatus != 0)
      s->resultStatus = atomicRead(&ctx->par.tunerFeasibleFound) ? VPR_RC_TIME_LIMIT_FEASIBLE
                                                                  : VPR_RC_TIME_LIMIT_INFEASIBLE;
    msg = "Tuner stopping, reached time limit.\n";
  } else {
    msg = "Tuner stopping, all solves have completed.\n";
  }
  if (talk) vpr_printf(ctx, "%s", msg);
  // The result goes back to the caller before the output level is considered, so a silent run
  // returns the same solution as a talkative one.
  copyBackState(ctx, *s, counters);
  if (!talk) {
    // The summary files get their statistics whatever the caller's own output shows.
    if (term == 0 && s->optimalFound) {
      if (summaryLog) {
        fprintf(summaryLog, "\n");
        printStatsBlock(ctx, summaryLog, *s->stats);
        fflush(summaryLog);
      }
      if (summaryCsv) writeStatsCsv(ctx->tuning, summaryCsv, *s->stats);
    }
    return 1;
  }
  vpr_printf(ctx, "Tuner total time (secs) =  %12.5f (%10.3f CPU time)\n", wall, cpu);
  const char *verdict = nullptr;
  if (term == 3 && s->numSolvesCompleted >= 1)
    verdict = "\nThe first completed optimization was performed by Solve %lld\n";
  else if (term == 1 && s->optimalFound)
    verdict = "\nThe first locally optimal solution was found by Solve %lld\n";
  else if (term == 2 && s->feasibleFound)
    verdict = "\nThe first feasible solution estimate was found by Solve %lld\n";
  else if (term == 0 && s->optimalFound)
    verdict = "\nThe fastest locally optimal solution was found by Solve %lld\n";
  if (verdict) {
    vpr_printf(ctx, verdict, (long long)s->bestSolveNumber);
    vpr_printf(ctx, "Tuner non-default option settings for this solve are:\n");
    printTunerOptions(ctx, s->bestOptions);
    if (term == 0 && s->optimalFound) {
      vpr_printf(ctx, "\n");
      printStatsBlock(ctx, nullptr, *s->stats);
      if (summaryLog) {
        fprintf(summaryLog, "\n");
        printStatsBlock(ctx, summaryLog, *s->stats);
        fflush(summaryLog);
      }
      if (summaryCsv) writeStatsCsv(ctx->tuning, summaryCsv, *s->stats);
    }
  } else {
    vpr_printf(ctx, "\nTuner was unable to find a locally optimal solution.\n");
  }
  vpr_printf(ctx,
             "\n===============================================================================\n");
  return 1;
}

// Frees what the state owns before the state itself, then clears the caller's slot, so a second
// call finds NULL and does nothing.
void freeTunerMemory(VPR_context *, void **record) {
  TunerState *s = static_cast<TunerState *>(*record);
  if (!s) return;
  freeResultArrays(*s);
  freeOptionsRecord(&s->bestOptions);
  vpr_free_typed(&s->stats);
  vpr_free_typed(&s);
  *record = nullptr;
}

int runTuner(VPR_context *ctx, void **record, TimerRecord *timers, int32_t *counters,
             int evalStatus, double *obj) {
  VPR_context *p = ctx;
  if (p->opt.debug == 2) vpr_printf(p, "--- Debug: entered tunerSolve\n");
  const DriverSizes sz = driverSizes(p);
  TunerState *s = nullptr;
  try {
    vpr_malloc_typed(p, &s, 1);
    *record = s;
    // The record slot is filled before these further allocations, so if one of them throws, the
    // handler below can reach and release what already exists.
    allocResultArrays(*s, p, sz);
    vpr_malloc_typed(p, &s->stats, 1);  // zero-filled: every statistics cell starts at 0
    initResultPart(*s, p, sz, -200);
    s->phase = 1;
    s->bestCpuTime = -1.0;
    s->bestRealTime = -1.0;
    s->bestSolveNumber = 0;
    storeOptions(p, &s->bestOptions);
    if (!p->tunerFileLoaded) buildDefaultTuningSet(p);
  } catch (...) {
    freeTunerMemory(p, record);
    throw;
  }
  const TuningSet &t = p->tuning;
  if (t.tunerNumCombinations < 1) {
    vpr_printf(p, "\nERROR: The number of tuner option combinations exceeds LONG_MAX=%lld.\n",
               (long long)INT64_MAX);
    vpr_printf(p, "       Please decrease the number of options for tuning.\n\n");
    p->ps.returnCode = VPR_RC_TUNER_TOO_MANY_RUNS;
    freeTunerMemory(p, record);
    p->ps.solveState = SOLVE_STATE_FINISHED;
    return VPR_RC_TUNER_TOO_MANY_RUNS;
  }
  s->numCombinations = std::max<int64_t>(1, t.tunerNumCombinations);
  // Flags left raised by an earlier run on this context would stop the new run at once or give a
  // wrong time-limit code. They are cleared before the first completion test and before worker
  // threads exist.
  atomicClear(&p->ps.stopSubsolves);
  atomicClear(&p->par.tunerFeasibleFound);
  // If the time limits are already used up, the run ends here with a complete report, without
  // opening summary files or starting threads.
  if (tunerComplete(p, s, counters, timers, nullptr, nullptr)) {
    freeTunerMemory(p, record);
    p->ps.solveState = SOLVE_STATE_FINISHED;
    return p->ps.returnCode;
  }
  TunerShared ts{};
  ts.s = s;
  if (p->opt.tuner_outsub != 0 && p->opt.outlev != 0) {
    ts.log = openSummary(p, "vorpex_tuner_summary.log");
    ts.csv = openSummary(p, "vorpex_tuner_summary.csv");
    if (ts.log) fprintf(ts.log, "Vorpex Tuner Summary\n--------------------\n\n");
    if (ts.csv) fprintf(ts.csv, "Vorpex Tuner Summary\n\n");
  }
  runRegion(p, ts, evalStatus, obj ? *obj : 0.0);
  // Tells tunerComplete that the loop is over. With phase still 1, a run whose repeats kept the
  // completed count low would be taken for unfinished, and no report would appear.
  __atomic_store_n(&s->phase, 2, __ATOMIC_RELEASE);
  // After an internal failure the report is skipped and the failure code stays as the return
  // value. Memory is still released and the files are still closed below.
  if (p->ps.returnCode != VPR_RC_INTERNAL_FAILURE)
    tunerComplete(p, s, counters, timers, ts.log, ts.csv);
  freeTunerMemory(p, record);
  p->ps.solveState = SOLVE_STATE_FINISHED;
  if (ts.log) fclose(ts.log);
  if (ts.csv) fclose(ts.csv);
  return p->ps.returnCode;
}
