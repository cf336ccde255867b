// src/context/: the bottom of the system -- the context record (context.h) with the subsystem
// records it embeds (records/), construction and sub-contexts (context.cpp), the runtime services
// (runtime.h: error exit, allocation, locks, timers, random numbers) and the text sink and output
// files (output.cpp).
//
// The solver context record: one heap block per solver instance holding everything of one solve.
//
// The record is standard layout and is allocated zero-filled in one piece. Each subsystem keeps
// its fields in a nested struct. The context sits at the bottom of the system, beside options,
// linalg and platform, and includes no header of a folder above them: the structs it embeds are
// declared in context/records/ (one header per subsystem, which the subsystem's own header
// includes), the records it only points to are forward declarations, and the work of the
// subsystems above it is released through the routine the solve driver installs
// (releaseSolveWork). Everything of variable size hangs
// from pointer slots managed by the allocation helpers (runtime.h). The per-solve tail at the end
// is cleared with one assignment at every cold solve; the debug checksum runs over the bytes of
// the record.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <cstdio>

#include "vorpex.h"
#include "context/records/activeset_record.h"
#include "context/records/barrier_record.h"
#include "context/records/eval_record.h"
#include "context/records/lp_record.h"
#include "context/records/mip_record.h"
#include "context/records/parallel_record.h"
#include "context/records/problem_record.h"
#include "context/records/report_record.h"
#include "context/records/transform_record.h"
#include "linalg/pcg.h"
#include "linalg/quasi_newton.h"
#include "options/options_table.h"
#include "options/tuner_file.h"

struct TimerRecord;
struct BarrierDebugFiles;  // report/debug_files.h
struct SlqpDebugFiles;
struct BlasFunctionTable;
struct VXMOD;

// Written at creation, tested by vpr_magic_check on every public call.
constexpr int32_t VPR_MAGIC_TAG = 0x56505278;  // "VPRx"

// Evaluation request codes and solve states held in solveState.
enum EvalRequest : int32_t {
  EVALFC = 1,
  EVALGA = 2,
  EVALH = 3,
  SOLVE_STATE_RUNNING = 4,
  SOLVE_STATE_FINISHED = 5,
  NEWPOINT = 6,
  EVALHV = 7,
  EVALH_NO_F = 8,
  EVALHV_NO_F = 9,
  EVALR = 10,
  EVALRJ = 11,
  EVALFCGA = 12,
};

// Sub-context kinds of VPR_new_puts_subproblem.
enum SubcontextKind : int32_t {
  SUBCTX_MINLP_NODE = 1,
  SUBCTX_MULTISTART = 2,
  SUBCTX_MULTIALG = 3,
  SUBCTX_TUNER = 4,
  SUBCTX_QP = 5,
  SUBCTX_MINLP_MODEL = 6,
};

// Linear-solver kinds shared by the option linsolver and both algorithm families.
enum LinsolverKind : int32_t {
  LINSOLVER_INTERNAL = 1,
  LINSOLVER_HYBRID = 2,
  LINSOLVER_QR = 3,
  LINSOLVER_MA27 = 4,
  LINSOLVER_MA57 = 5,
  LINSOLVER_MKLPARDISO = 6,
};

// Indices of the 47 solve counters. The indices that subsystems 5 and 7 own are named by them.
enum SolveCounters : int {
  SC_numMajorIters = 0,
  SC_numFCevals = 1,
  SC_numGAevals = 2,
  SC_numHevals = 3,
  SC_numHVevals = 4,
  SC_numMinorIters = 5,
  SC_cgItersLastIter = 6,
  SC_numCGitersIter = 7,
  SC_numCGiters = 8,
  SC_numKktAnalyse = 22,
  SC_numKktFactor = 23,
  SC_numKktSolve = 24,
  SC_numBlasCalls = 29,
  SC_numLinpackCalls = 30,
  SC_mipNodeCount = 32,
  SC_mipSubsolveCount = 33,
  SC_numRestarts = 34,
  // Sparse products counted with debug 1 (linalg/sparse.h).
  SC_numAvProducts = 42,
  SC_numATvProducts = 43,
  SC_numHvProducts = 44,
  SC_numATAProducts = 45,
  SC_numATANnzCounts = 46,
  SC_NUM_COUNTERS = 47,
};

// State of one solve, cleared as a whole at every cold solve. It must stay the last member of
// the record, and debugChecksum its last field.
struct SolveTail {
  int32_t algorithmStarted;
  int32_t quasiNewtonInUse;
  BarrierData bar;
  ActiveSetData as;
  LpLayerData lp;
  int32_t barrierTerminate;
  int32_t crossoverMode;
  int32_t hslGrowthDivisor;
  int32_t stopSubsolves;
  int32_t negPivotLimit;
  // Solve driver: start-point measures, re-run and crossover state, stop-test counters.
  double feasTolInUse;            // min(feasScale * feastol, feastolabs)
  int32_t barrierRestart;         // the interior-point method asks to be run again
  int32_t crossoverBarrierStatus;  // interior-point return code saved when crossover starts
  double normStep;                // largest magnitude of the last interior-point step (crossover)
  int32_t stopFeasibleIters;      // consecutive-iteration counters of the stop tests
  int32_t stopFtolIters;
  int32_t stopXtolIters;
  int32_t tinyStepAccepts;        // line-search acceptance counters
  int32_t nonmonotoneAccepts;
  int32_t nonmonotoneGoodRun;
  int32_t tinyRatioCount;
  // Debug files of the algorithms and the values their tables print.
  BarrierDebugFiles *barDebugFiles;
  SlqpDebugFiles *slqpDebugFiles;
  BarrierDebugValues barDbg;
  SlqpDebugValues asDbg;
  double absFeasError;
  double feasScale;
  double absOptError;
  double optScale;
  PcgData pcg;  // projected-CG state carried between iterations and into a resumed run
  int32_t returnCode;
  int32_t solveState;
  int32_t evalOk;
  int32_t debugChecksum;
};

typedef int VPR_newpoint_fn(VPR_context *ctx, const double *x, const double *lambda, void *user);

struct VPR_context {
  // 1. Header.
  int32_t magicTag;

  // 2. Flags.
  int32_t isMip;
  int32_t isMipNodeSub;
  int32_t isMinlpModelSub;
  int32_t isRootNode;
  int32_t isMultistartSub;
  int32_t isMultiAlgSub;
  int32_t isTunerSub;
  int32_t isQpSub;
  int32_t problemDefined;
  int32_t isLsq;
  int32_t noInitialX;
  int32_t noInitialLambda;
  int32_t isSolving;
  int32_t presolveDone;
  int32_t problemChanged;  // complementarity pairs were added: presolve must run again
  int32_t scalingDone;
  int32_t solvePhase;
  int32_t fatalError;
  int32_t quietSetup;
  int32_t x0EvalState;
  int32_t warmStart;
  int32_t hasIntegerVars;
  int32_t tunerFileLoaded;
  int32_t fstopReached;

  // 3. Options (fields generated from the catalogue).
  OptionValues opt;

  // 4. Values in use for the current solve.
  int32_t algorithmInUse;
  int32_t honorbndsInUse;
  int32_t maxitInUse;
  int32_t barMuruleInUse;
  int32_t barInitptInUse;
  int32_t barPenaltyruleInUse;
  int32_t barPenaltyconsInUse;
  int32_t linsolverInUse;
  int32_t barSwitchruleInUse;
  int32_t actQpalgInUse;
  int32_t linesearchInUse;
  int32_t convexInUse;
  double penaltyParam;

  // 5. The one non-recursive mutex of the context.
  pthread_mutex_t mutex;
  // The thread that holds mutex (its pthread_t), 0 while nobody does; read and written with
  // atomic builtins so that an entry can tell whether its own thread already holds the lock.
  uint64_t mutexOwner;

  // 6. Evaluation routines of the classic interface, the output routine and user pointers.
  VPR_callback *func_callback;
  VPR_callback64 *func_callback64;
  VPR_callback *grad_callback;
  VPR_callback64 *grad_callback64;
  VPR_callback *hess_callback;
  VPR_callback64 *hess_callback64;
  VPR_callback *newpoint_callback;
  VPR_newpt_callback *newpt_callback;
  VPR_newpt_callback64 *newpt_callback64;
  void *mip_node_callback;
  void *mip_node_callback64;
  void *ms_process_callback;
  void *ms_process_callback64;
  void *ms_initpt_callback;
  VPR_lsq_res_callback_nvec *nlsres_callback;
  VPR_lsq_res_callback_nvec *nlsjac_callback;
  VPR_lsq_res_callback *vnlsres_callback;
  VPR_lsq_res_callback *vnlsjac_callback;
  VPR_lsq_res_callback64 *vnlsres_callback64;
  VPR_lsq_res_callback64 *vnlsjac_callback64;
  VPR_puts *putsCallback;
  void *putsUserParams;
  VPR_newpoint_fn *newptCallback;
  void *newptUserParams;
  void *vxMipNodeCallback;
  void *vxMipNodeUserParams;
  void *vxMsProcessCallback;
  void *vxMsProcessUserParams;
  void *vxMsInitptCallback;
  void *vxMsInitptUserParams;
  void *userParams;

  // 7. Error exit: how many entries have armed it on this context (see runtime.h).
  int32_t errorExitDepth;

  // 8. Output files, driver records, random state, model record.
  FILE *logFile;
  FILE *csvFile;
  void *maRecord;
  void *msRecord;
  void *tunerRecord;
  int32_t randomState;
  int32_t isModelApi;
  int32_t modelLoaded;  // set by the model-building solve once the model is in the classic problem
  VXMOD *modelRecord;

  // 9. The application problem.
  ProblemData prob;

  // 10. The internal problem and its index maps.
  TransformData tr;
  LsqSetupData lsq;  // Gauss-Newton Hessian pattern of a least-squares problem

  // 11. Results of the start-point evaluation.
  int32_t fcStatusX0;
  int32_t fcStatusX0Regen;
  double objX0;
  double feasErrX0;
  int32_t isFeasibleNow;  // feasibility test at the current point (written by the solve driver)

  // 12. Evaluation work, best point, mixed-integer results.
  EvalData ev;
  double bestFeasError;
  double bestOptError;
  double bestObj;
  double *bestX;
  double *bestLambda;
  double *bestC;
  double *bestObjGrad;
  double *bestJac;
  MipData mip;
  ParallelData par;  // feasible flags of the parallel drivers

  // 13. The tuning set.
  TuningSet tuning;

  // Quasi-Newton state (allocated by the solve driver, written by the updates).
  QuasiNewtonData qn;

  // Report state.
  ReportData rep;

  // 14. Solve counters.
  int32_t counters[SC_NUM_COUNTERS];

  // 15. Timers, BLAS layer, threading.
  TimerRecord *timers;
  int32_t blasInitialized;
  BlasFunctionTable *blasTable;
  int32_t numThreads;
  int32_t threadingInitialized;

  // Releases the per-solve work of the algorithms and the CSV log (see vpr_free_tempwork_locked);
  // installed by the solve driver when a solve starts, NULL before any solve.
  void (*releaseSolveWork)(VPR_context *ctx);

  // Plenor LP library bound at run time (src/lp/plenor_backend.h): its handle and the 23
  // entry-point slots; the initialisation slot being set means the binding is complete.
  void *plnrLibHandle;
  void *plnrFns[23];

  // Test hook: when positive, the allocation that brings it to 0 fails (see runtime.h).
  int64_t testAllocCountdown;

  // 16. The per-solve tail (last).
  SolveTail ps;
};

// Constructors (public: VPR_new, VPR_new_puts, VPR_new_puts_subproblem); the destructor VPR_free
// is in driver/lifecycle.cpp.
VPR_context *vpr_new_basic(VPR_puts *putsCallback, void *userParams, int *status);

// Releases every per-solve work array and handle; the caller holds the mutex. The work of the
// algorithms and the CSV log go through releaseSolveWork, so a context on which no solve has
// started releases only its quasi-Newton work and, outside a pending restart, its print file.
void vpr_free_tempwork_locked(VPR_context *ctx);
// Back to the ready state with a restart pending (VPR_restart, VPR_chgvarbnds).
void vpr_rearm_for_solve(VPR_context *ctx);
// Resets the values in use that are not options.
void reset_nonuser_params_to_defaults(VPR_context *ctx);
// 0 when ctx is a valid context, 1 otherwise (with a message on standard error unless quiet
// applies to a NULL context).
int vpr_magic_check(VPR_context *ctx, int quietOnNull, const char *fname);
// Debug checksum over the record's bytes (see vpr_magic_check).
int computeDebugCheckSum(VPR_context *ctx);

