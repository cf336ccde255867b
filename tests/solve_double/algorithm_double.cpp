// Definitions of the algorithm entries and the parallel drivers for test_solve_double.
#include "solve_double/algorithm_double.h"

#include "activeset/slqp_main.h"
#include "context/runtime.h"
#include "interior/barrier_main.h"
#include "parallel/drivers.h"

// Every algorithm entry and parallel driver below reports to this one shared object and then runs
// the behaviour that a test has installed, or a default that finishes at once. Tests install
// behaviours before the solve and read the records after it. The records pile up until
// resetAlgorithmDouble replaces the object, so a reset has to come first.
static AlgorithmDouble theDouble;

AlgorithmDouble &algorithmDouble() { return theDouble; }
void resetAlgorithmDouble() { theDouble = AlgorithmDouble{}; }

void finishWith(VPR_context *ctx, int returnCode) {
  ctx->ps.algorithmStarted = 1;
  ctx->counters[SC_numMajorIters] += 1;
  ctx->ps.returnCode = returnCode;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
}

static AlgorithmRun snapshot(VPR_context *ctx) {
  return AlgorithmRun{ctx->algorithmInUse, ctx->ps.solveState, ctx->ps.crossoverMode,
                      ctx->counters[SC_numMinorIters], ctx->counters[SC_numRestarts],
                      ctx->ps.barrierRestart};
}

void barrierMain(VPR_context *ctx) {
  // Recorded before the behaviour runs, so the snapshot shows what the solve driver set up. A
  // behaviour can also read barrierRuns.size() as its own run number, 1 on the first run.
  theDouble.barrierRuns.push_back(snapshot(ctx));
  if (theDouble.barrier)
    theDouble.barrier(ctx);
  else
    finishWith(ctx, 0);
}

void slqpMain(VPR_context *ctx) {
  theDouble.slqpRuns.push_back(snapshot(ctx));
  if (theDouble.slqp)
    theDouble.slqp(ctx);
  else
    finishWith(ctx, 0);
}

static int runDriver(VPR_context *ctx) {
  theDouble.driverRuns++;
  if (theDouble.driver) return theDouble.driver(ctx);
  // The default sets the finished state but leaves returnCode and the iteration counter untouched.
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  return 0;
}

int tunerSolve(VPR_context *ctx, void **, TimerRecord *, int32_t *, double *, double *, int,
               double *, double *, double *, double *, double *, double *) {
  return runDriver(ctx);
}
int multiAlgSolve(VPR_context *ctx, void **, TimerRecord *, int32_t *, double *, double *, int,
                  double *, double *, double *, double *, double *, double *) {
  return runDriver(ctx);
}
int parallelMultiStart(VPR_context *ctx, void **, TimerRecord *, int32_t *, double *, double *,
                       int, double *, double *, double *, double *, double *, double *) {
  return runDriver(ctx);
}
