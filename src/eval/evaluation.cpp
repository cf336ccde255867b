// The evaluation dispatch (see evaluation.h): function values, first derivatives, Hessians,
// new-point notifications and the forwarded least-squares evaluations, for classic and
// model-building contexts.
#include "eval/evaluation.h"

#include <time.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "eval/subcontext.h"
#include "linalg/sparse.h"
#include "model/model.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Counting and timing. Concurrent evaluations never share a start stamp: each measures its own
// elapsed time and adds it to the slot total inside "counts_and_timer".
// ---------------------------------------------------------------------------------------------
struct Stopwatch {
  // The monotonic clock is unaffected by changes of the system time, so an elapsed time cannot
  // come out negative.
  timespec t0;
  Stopwatch() { clock_gettime(CLOCK_MONOTONIC, &t0); }
  float seconds() const {
    timespec t1;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    // The difference is formed in double and narrowed only at the end. A negative nanosecond part
    // corrects itself: from 10 s 900000000 ns to 12 s 100000000 ns gives 2 - 0.8 = 1.2 s.
    return (float)((double)(t1.tv_sec - t0.tv_sec) + 1e-9 * (double)(t1.tv_nsec - t0.tv_nsec));
  }
};

// Adds dt to the slot's total (refreshing the evaluation total of slot 5 when the slot is one of
// the evaluation slots), adds the increments to the counters and returns numFCevals afterwards.
int recordEval(VPR_context *ctx, int slot, float dt, int counter, int inc, int counter2 = -1,
               int inc2 = 0) {
  int fcCount;
  TimerRecord *t = ctx->timers;
#pragma omp critical(counts_and_timer)
  {
    // A context without timers still counts its evaluations.
    if (t) {
      t->wallTotal[slot] += dt;
      if (slot == TIMER_EVAL_FC || slot == TIMER_EVAL_GA || slot == TIMER_EVAL_H)
        t->wallTotal[TIMER_EVAL_ALL] =
            t->wallTotal[TIMER_EVAL_FC] + t->wallTotal[TIMER_EVAL_GA] + t->wallTotal[TIMER_EVAL_H];
    }
    if (counter >= 0) ctx->counters[counter] += inc;
    if (counter2 >= 0) ctx->counters[counter2] += inc2;
    // Read inside the section, right after this thread's own increment. A read after the section
    // could already include evaluations of other threads, and the limit test would then blame the
    // wrong evaluation.
    fcCount = ctx->counters[SC_numFCevals];
  }
  return fcCount;
}

// Time spent on the model's own structure (slot 46).
struct StructureTimer {
  VPR_context *ctx;
  Stopwatch sw;
  explicit StructureTimer(VPR_context *c) : ctx(c) {}
  // Recording in the destructor books the time on every way out of the scope. Counter -1 means
  // that no evaluation is counted.
  ~StructureTimer() { recordEval(ctx, TIMER_MODEL_STRUCT, sw.seconds(), -1, 0); }
};

// Saturates instead of wrapping, for the routines that take int sizes: 3000000000 nonzeros are
// passed as 2147483647. The 64-bit routines receive the full count.
int narrowInt(long long v) { return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : (int)v); }

// True for a context that runs a driver over sub-solves. The sub-context flags are tested first,
// so a sub-solve of the multistart, multi-algorithm or tuner driver never counts as top level,
// whatever its options say.
bool isDriverTopLevel(const VPR_context *ctx) {
  if (ctx->isMultistartSub || ctx->isMultiAlgSub || ctx->isTunerSub) return false;
  return (ctx->isMip && ctx->opt.mip_method != 3) || ctx->opt.algorithm == 5 ||
         ctx->opt.ms_enable == 1 || ctx->opt.tuner == 1;
}

// The limit test with the evaluation count taken where the counter was incremented.
int checkEvalLimitCount(const VPR_context *ctx, int code, int fcCount) {
  if (isDriverTopLevel(ctx)) return code;
  // A limit of zero or less means no limit. With maxfevals 100 the 100th evaluation itself already
  // returns the limit code, which replaces whatever code came in, including a failure.
  if (ctx->opt.maxfevals > 0 && fcCount >= ctx->opt.maxfevals)
    return ctx->isFeasibleNow ? VPR_RC_EVALUATION_LIMIT_FEASIBLE : VPR_RC_EVALUATION_LIMIT_INFEASIBLE;
  return code;
}

// Length of the array that receives the function values: a least-squares context stores residuals
// there, any other context stores constraint values.
int valueRows(const VPR_context *ctx) { return ctx->isLsq ? ctx->prob.lsqNumRes : ctx->prob.m; }

// The limit test and the finiteness test of one function evaluation. The limit code wins (the
// solve ends), but an evaluation that failed (the routine reported -502, or a value is NaN or
// infinite) still leaves evalOk at 0: its values are undefined and no algorithm may take the
// point as its last one.
int checkEvalLimitAndError(VPR_context *ctx, double obj, const double *rows, int code,
                           int fcCount) {
  const int checked = checkEvalError(ctx, obj, rows, code);
  const int limited = checkEvalLimitCount(ctx, checked, fcCount);
  // Needed only where the limit code has hidden the failure. A failure code that survives reaches
  // applyFCOutcome, which clears evalOk itself.
  if (limited != checked && checked == VPR_RC_EVALUATION_FAILURE) ctx->ps.evalOk = 0;
  return limited;
}

// Ends the solve by setting its state and return code. A forwarded evaluation runs on a worker
// thread, so it only leaves the code in its own record and does not touch the context's solve
// state.
void fatal(VPR_context *ctx, int code, EvalForward *fwd = nullptr) {
  if (fwd) {
    fwd->code = code;
    return;
  }
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  ctx->ps.returnCode = code;
}

// A message of the dispatch: on the context's output, or through the driver's output lock for a
// forwarded evaluation.
__attribute__((format(printf, 3, 4))) void say(VPR_context *ctx, EvalForward *fwd,
                                               const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // A message longer than 511 characters is cut here and still terminated. The finished text is
  // later printed through "%s", so a percent sign in it is not read as a format again.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (fwd)
    fwd->print(ctx, text);
  else
    vpr_printf(ctx, "%s", text);
}

// Like fatal, leaves the context alone for a forwarded evaluation, because evalOk describes the
// last point of the context's own solve.
void setEvalOk(VPR_context *ctx, EvalForward *fwd, int value) {
  if (!fwd) ctx->ps.evalOk = value;
}

// ---------------------------------------------------------------------------------------------
// Classic routines.
// ---------------------------------------------------------------------------------------------
bool hasFuncRoutine(const VPR_context *ctx) { return ctx->func_callback || ctx->func_callback64; }
bool hasVectorResidual(const VPR_context *ctx) {
  return ctx->vnlsres_callback || ctx->vnlsres_callback64;
}
bool hasVectorResidualJac(const VPR_context *ctx) {
  return ctx->vnlsjac_callback || ctx->vnlsjac_callback64;
}

// The least-squares objective: residuals (3, 4) give 0.5 * (9 + 16) = 12.5, and no residuals give
// 0.
double halfSquaredNorm(const double *r, int count) {
  double s = 0.0;
  for (int i = 0; i < count; i++) s += r[i] * r[i];
  return 0.5 * s;
}

// Calls the registered function routine (or the residual routines, forming 0.5 |r|^2).
int classicValues(VPR_context *ctx, const double *x, double *obj, double *c, double *objGrad,
                  double *jac, void *up) {
  // Takes the first registered routine in a fixed order: function routine, its 64-bit form, single
  // residuals, residual vector. The last branch calls the 64-bit vector routine without a test, so
  // at least one routine must be registered; validateClassicFC checks this for callbackForFC.
  const ProblemData &p = ctx->prob;
  if (ctx->func_callback)
    return ctx->func_callback(EVALFC, p.n, p.m, narrowInt(p.nnzJ), narrowInt(p.nnzH), x, nullptr,
                              obj, c, objGrad, jac, nullptr, nullptr, up);
  if (ctx->func_callback64)
    return ctx->func_callback64(EVALFC, p.n, p.m, p.nnzJ, p.nnzH, x, nullptr, obj, c, objGrad, jac,
                                nullptr, nullptr, up);
  int code = 0;
  if (ctx->nlsres_callback) {
    // One call per residual, each writing its own c[i]. The loop goes on after a failure, so the
    // routine is always called lsqNumRes times.
    for (int i = 0; i < p.lsqNumRes; i++) {
      int r = ctx->nlsres_callback(EVALFC, p.lsqN, p.lsqNumRes, narrowInt(p.lsqNnzJ), x, &c[i],
                                   nullptr, i, nullptr, up);
      if (r < 0 && code >= 0) code = r;  // the first failing residual decides
    }
  } else if (ctx->vnlsres_callback) {
    code = ctx->vnlsres_callback(p.lsqN, p.lsqNumRes, narrowInt(p.lsqNnzJ), x, c, nullptr, up);
  } else {
    code = ctx->vnlsres_callback64(p.lsqN, p.lsqNumRes, p.lsqNnzJ, x, c, nullptr, up);
  }
  *obj = halfSquaredNorm(c, p.lsqNumRes);
  return code;
}

// objGrad := J^T r over the residual-Jacobian pattern (overwriting its lsqN entries).
void formJtr(VPR_context *ctx, const double *rsdJac, const double *r, double *objGrad) {
  const ProblemData &p = ctx->prob;
  // J^T r is the gradient of 0.5 |r|^2, so the result matches the objective from halfSquaredNorm
  // only if r and the Jacobian belong to the same point. The column count falls back to n when
  // lsqN is not set.
  const int nv = p.lsqN > 0 ? p.lsqN : p.n;
  multiplyATv64(ctx, 0, nv, p.lsqNumRes, p.lsqNnzJ, rsdJac, p.rsdJacIndexRsds, p.rsdJacIndexVars,
                r, objGrad);
}

// ---------------------------------------------------------------------------------------------
// Model-building pieces.
// ---------------------------------------------------------------------------------------------
bool serializeEvals(const VPR_context *ctx) { return ctx->opt.par_concurrent_evals == 0; }

// The node record of a node sub-context marked NLP-F or feasibility pump, else NULL.
const EvalWrapper *markedNode(const VPR_context *ctx) {
  // The flag must be tested before the cast: userParams holds an EvalWrapper only in a node
  // sub-context, while the sub-contexts of the parallel drivers keep a SubsolveOutput there.
  if (!ctx->isMipNodeSub || !ctx->userParams) return nullptr;
  const EvalWrapper *w = static_cast<const EvalWrapper *>(ctx->userParams);
  return (w->isNLPF == 1 || w->isFeasPump == 1) ? w : nullptr;
}

// Tests of a model-building sub-context of a parallel driver before it evaluates: 0 to go on.
int subcontextPrecheck(VPR_context *ctx) {
  // If several flags are set, the tuner wins over multistart and multistart over multi-algorithm.
  // The kind selects which time limit applies.
  int kind = ctx->isTunerSub ? 1 : ctx->isMultistartSub ? 2 : ctx->isMultiAlgSub ? 3 : 0;
  if (kind == 0) return 0;
  const SubsolveOutput *so = static_cast<const SubsolveOutput *>(ctx->userParams);
  if (!so || !so->parentCtx) return VPR_RC_CALLBACK_FAILURE;
  VPR_context *parent = so->parentCtx;
  // The flag lives in the parent, which other threads can change during this sub-solve, hence the
  // atomic read. Testing it before every model evaluation lets a running sub-solve stop at its
  // next evaluation.
  if (atomicRead(&parent->ps.stopSubsolves)) return VPR_RC_USER_STOP;
  // The limit tested is the parent driver's, not one of the sub-context.
  return kind == 1 ? checkTimeLimitTuner(parent)
                   : kind == 2 ? checkTimeLimitMS(parent) : checkTimeLimitMA(parent);
}

// Allocates on first use and keeps the arrays for later evaluations; evalFreeArrays releases them.
// An empty part stays NULL, and modelGA relies on that when it copies the parts.
void ensureFcgaArrays(VPR_context *ctx) {
  const long long nnz = ctx->isLsq ? ctx->prob.lsqNnzJ : ctx->prob.nnzJ;
  if (!ctx->ev.fcgaObjGrad && ctx->prob.n > 0)
    vpr_malloc_double(ctx, &ctx->ev.fcgaObjGrad, (uint64_t)ctx->prob.n);
  if (!ctx->ev.fcgaJac && nnz > 0) vpr_malloc_double(ctx, &ctx->ev.fcgaJac, (uint64_t)nnz);
}

// Does nothing for a NULL array or a count of zero or less, so callers can pass empty parts
// unchecked. All-zero bytes represent 0.0.
void zeroFill(double *a, long long count) {
  if (a && count > 0) memset(a, 0, sizeof(double) * (size_t)count);
}

// Builds the values in layers: zeros, the user callbacks' part, then the model's constants, linear
// and quadratic terms. A marked node finally replaces the objective. The return value follows
// applyFCOutcome: 0 to go on, otherwise the negative code.
int modelFC(VPR_context *ctx, const double *x, double *obj, double *c) {
  int pre = subcontextPrecheck(ctx);
  if (pre == VPR_RC_CALLBACK_FAILURE) {
    fatal(ctx, pre);  // no message: the sub-context has lost its parent
    return pre;
  }
  // A stop or a time limit goes through the usual outcome handling without any evaluation; obj and
  // c keep their earlier contents.
  if (pre != 0) return applyFCOutcome(ctx, pre, false, true);
  VXMOD *model = ctx->modelRecord;
  const bool lsq = ctx->isLsq == 1;
  const bool fcga = ctx->opt.eval_fcga == 1;
  const int rows = valueRows(ctx);
  *obj = 0.0;
  // The layers below add to the rows, so values left from the previous point must be cleared
  // first.
  zeroFill(c, rows);
  // In combined mode the callbacks deliver derivatives together with the values. They are parked
  // in the context until modelGA copies them, so a gradient request must follow the value request
  // at the same point.
  if (fcga) {
    ensureFcgaArrays(ctx);
    zeroFill(ctx->ev.fcgaObjGrad, ctx->prob.n);
    zeroFill(ctx->ev.fcgaJac, lsq ? ctx->prob.lsqNnzJ : ctx->prob.nnzJ);
  }
  // Set before the evaluation so that a failure at an earlier point does not stick; the outcome
  // handling clears it again on failure.
  ctx->ps.evalOk = 1;
  int code = 0;
  // A model without callbacks consists of its structures only; evaluating it counts neither as a
  // function evaluation nor towards the limit.
  if (model && model->numCallbacks > 0) {
    Stopwatch sw;
    code = inEvalsSection(serializeEvals(ctx), [&] {
      return lsq ? VXCBevalR(ctx, model, x, c)
                 : VXCBevalFC(ctx, model, x, obj, c, ctx->ev.fcgaObjGrad, ctx->ev.fcgaJac);
    });
    // A combined evaluation also counts as a gradient evaluation. Otherwise the second counter is
    // -1, which recordEval skips.
    int count = recordEval(ctx, TIMER_EVAL_FC, sw.seconds(), SC_numFCevals, 1,
                           fcga ? SC_numGAevals : -1, 1);
    code = checkEvalLimitAndError(ctx, *obj, c, code, count);
  }
  // After a failure the callback values are undefined, so nothing is added to them.
  if (code == 0 && model) {
    StructureTimer st(ctx);
    if (lsq) {
      const ProblemData &p = ctx->prob;
      if (p.rsdConstants)
        for (int i = 0; i < p.lsqNumRes; i++) c[i] += p.rsdConstants[i];
      // The squared norm needs finished residuals: the callbacks' part, the constants and the
      // linear terms must all be in c before it is formed.
      VXLINevalR(model->lin, x, c);
      *obj = halfSquaredNorm(c, p.lsqNumRes);
    } else {
      addFCstructures(ctx, x, obj, c);
    }
  }
  // A marked node minimizes the sum of its added variables, at indices n to subN - 1, instead of
  // the model's objective. With n = 3 and subN = 5 the objective becomes x[3] + x[4]; the
  // constraint values stay as computed.
  if (const EvalWrapper *w = markedNode(ctx)) {
    double s = 0.0;
    for (int i = w->n; i < w->subN; i++) s += x[i];
    *obj = s;
  }
  return applyFCOutcome(ctx, code, false, true);
}

// ---------------------------------------------------------------------------------------------
// Failure messages of the derivative routines.
// ---------------------------------------------------------------------------------------------
int gradientFailure(VPR_context *ctx, int code, EvalForward *fwd = nullptr) {
  // Derivative operations return 1 on success and 0 on failure, unlike the function evaluations,
  // which return 0 on success. The code itself therefore reaches the caller only through fatal.
  say(ctx, fwd, "ERROR: User routine for grad_callback returned %d.\n", code);
  say(ctx, fwd, "       Could not evaluate first derivatives at the current point.\n");
  say(ctx, fwd, "       No further progress can be made.\n");
  // Only an evaluation failure keeps its own code; any other negative value from the routine ends
  // the solve as a callback failure.
  fatal(ctx, code == VPR_RC_EVALUATION_FAILURE ? VPR_RC_EVALUATION_FAILURE : VPR_RC_CALLBACK_FAILURE,
        fwd);
  return 0;
}

int hessianFailure(VPR_context *ctx, int code, EvalForward *fwd = nullptr) {
  say(ctx, fwd, "ERROR: User routine for hess_callback returned %d.\n", code);
  say(ctx, fwd, "       Could not evaluate second derivatives at the current point.\n");
  say(ctx, fwd, "       No further progress can be made.\n");
  // Codes are mapped as in gradientFailure, so both derivative orders end a solve in the same way.
  fatal(ctx, code == VPR_RC_EVALUATION_FAILURE ? VPR_RC_EVALUATION_FAILURE : VPR_RC_CALLBACK_FAILURE,
        fwd);
  return 0;
}

// For a missing or contradictory set of routines. The 0 returned means failure to the derivative
// and new-point operations, which pass it straight on.
int routineSetError(VPR_context *ctx, const char *text, EvalForward *fwd = nullptr) {
  say(ctx, fwd, "%s", text);
  fatal(ctx, VPR_RC_CALLBACK_FAILURE, fwd);
  return 0;
}

// Counting of a classic gradient evaluation by gradopt: user differences count as function
// evaluations (the routine computed its own differences).
void countClassicGradient(VPR_context *ctx, float dt) {
  // With n = 10, gradopt 4 adds 10 function evaluations and gradopt 5 adds 20. The count returned
  // by recordEval is dropped here, so exceeding the limit this way shows only at a later limit
  // test. Other settings record the time alone.
  const int n = ctx->prob.n;
  switch (ctx->opt.gradopt) {
    case 4: recordEval(ctx, TIMER_EVAL_GA, dt, SC_numFCevals, n); break;
    case 5: recordEval(ctx, TIMER_EVAL_GA, dt, SC_numFCevals, 2 * n); break;
    case 1: recordEval(ctx, TIMER_EVAL_GA, dt, SC_numGAevals, 1); break;
    default: recordEval(ctx, TIMER_EVAL_GA, dt, -1, 0); break;
  }
}

int classicGA(VPR_context *ctx, const double *x, double *obj, double *c, double *objGrad,
              double *jac, void *up, EvalForward *fwd) {
  if (ctx->opt.debug == 2) say(ctx, fwd, "--- Debug: calling back, requesting EVALGA\n");
  const bool grad = ctx->grad_callback || ctx->grad_callback64;
  const bool anyRsdJac = ctx->nlsjac_callback || hasVectorResidualJac(ctx);
  // The gradient must have exactly one source: either a gradient routine that fills objGrad
  // itself, or one residual-Jacobian routine from which it is formed. Contradictions are refused
  // before any user code runs.
  if (grad && anyRsdJac)
    return routineSetError(ctx, "ERROR: User routine for grad_callback and nonlinear least-squares residuals jacobian both defined.\n", fwd);
  if (ctx->nlsjac_callback && hasVectorResidualJac(ctx))
    return routineSetError(ctx, "ERROR: User routine for nonlinear least-squares jacobian defined twice.\n", fwd);
  if (!grad && !anyRsdJac) return routineSetError(ctx, "ERROR: User routine for grad_callback undefined.\n", fwd);
  const ProblemData &p = ctx->prob;
  Stopwatch sw;
  int code = 0;
  if (ctx->grad_callback) {
    code = ctx->grad_callback(EVALGA, p.n, p.m, narrowInt(p.nnzJ), narrowInt(p.nnzH), x, nullptr,
                              obj, c, objGrad, jac, nullptr, nullptr, up);
  } else if (ctx->grad_callback64) {
    code = ctx->grad_callback64(EVALGA, p.n, p.m, p.nnzJ, p.nnzH, x, nullptr, obj, c, objGrad, jac,
                                nullptr, nullptr, up);
  } else {
    if (ctx->nlsjac_callback) {
      // The single-residual routine expects one more output cell; whatever it writes there is not
      // used.
      double scratch = 0.0;
      for (int i = 0; i < p.lsqNumRes; i++) {
        int r = ctx->nlsjac_callback(EVALGA, p.lsqN, p.lsqNumRes, narrowInt(p.lsqNnzJ), x, c, jac, i,
                                     &scratch, up);
        // As for the residuals, the first failing call decides the code and the remaining calls
        // are still made.
        if (r < 0 && code >= 0) code = r;
      }
    } else if (ctx->vnlsjac_callback) {
      code = ctx->vnlsjac_callback(p.lsqN, p.lsqNumRes, narrowInt(p.lsqNnzJ), x, c, jac, up);
    } else {
      code = ctx->vnlsjac_callback64(p.lsqN, p.lsqNumRes, p.lsqNnzJ, x, c, jac, up);
    }
    // Residual routines deliver only the Jacobian, so the objective gradient is derived from it
    // here. This reads c as the residuals at x, which must therefore have been evaluated at the
    // same point before.
    if (code >= 0) formJtr(ctx, jac, c, objGrad);
  }
  // Counted before the failure test, so a failed call is counted as well.
  countClassicGradient(ctx, sw.seconds());
  if (code < 0) return gradientFailure(ctx, code, fwd);
  return 1;
}

// Starts from the callbacks' derivatives or from zeros and then adds the structures. For least
// squares only the Jacobian is filled and objGrad stays zero; callbackForFCGA forms the gradient
// afterwards from the Jacobian and the residuals.
int modelGA(VPR_context *ctx, const double *x, double *objGrad, double *jac) {
  VXMOD *model = ctx->modelRecord;
  const bool lsq = ctx->isLsq == 1;
  const bool fcga = ctx->opt.eval_fcga == 1;
  const int n = ctx->prob.n;
  const long long nnz = lsq ? ctx->prob.lsqNnzJ : ctx->prob.nnzJ;
  // The combined arrays exist only for their non-empty parts (no Jacobian array without
  // constraint nonzeros), so each part is copied on its own.
  if (fcga && ctx->ev.fcgaObjGrad && n > 0)
    memcpy(objGrad, ctx->ev.fcgaObjGrad, sizeof(double) * (size_t)n);
  else
    zeroFill(objGrad, n);
  if (fcga && ctx->ev.fcgaJac && nnz > 0)
    memcpy(jac, ctx->ev.fcgaJac, sizeof(double) * (size_t)nnz);
  else
    zeroFill(jac, nnz);
  int code = 0;
  // In combined mode the callbacks' part has just been copied from the context, so they are not
  // called a second time. Without user derivatives no callback is called, and the result holds the
  // structures' part only.
  if (model && model->numCallbacks > 0 && model->userDerivs && !fcga) {
    Stopwatch sw;
    code = inEvalsSection(serializeEvals(ctx), [&] {
      return lsq ? VXCBevalRJ(ctx, model, x, jac) : VXCBevalGA(ctx, model, x, objGrad, jac);
    });
    recordEval(ctx, TIMER_EVAL_GA, sw.seconds(), SC_numGAevals, 1);
  }
  if (code >= 0 && model) {
    StructureTimer st(ctx);
    if (lsq) {
      VXLINevalRJ(model->lin, x, jac);
    } else {
      VXLINevalGA(model->lin, x, objGrad, jac);
      VXQUADevalGA(model->quad, x, objGrad, jac);
    }
  }
  // Matches the objective that modelFC gives a marked node: slope 0 in the first n variables and 1
  // in the added ones. The extra bound on i keeps the loops inside objGrad.
  if (const EvalWrapper *w = markedNode(ctx)) {
    for (int i = 0; i < w->n && i < n; i++) objGrad[i] = 0.0;
    for (int i = w->n; i < w->subN && i < n; i++) objGrad[i] = 1.0;
  }
  if (code < 0) return gradientFailure(ctx, code);
  return 1;
}

// hess := upper triangle of J^T J at the Hessian pattern, from the residual Jacobian held in the
// context. Pattern entries that repeat a (row, column) pair take the value at the first one.
void formGaussNewton(VPR_context *ctx, double *hess) {
  const ProblemData &p = ctx->prob;
  // Without a Hessian array or pattern there is nothing to fill.
  if (!hess || p.nnzH <= 0) return;
  zeroFill(hess, p.nnzH);
  const int nv = p.n;
  // Hessian pattern by row, columns sorted, for the lookup of (row, column).
  std::vector<long long> rowStart((size_t)nv + 1, 0), order((size_t)p.nnzH);
  // Counting sort by row. Counts are stored one place ahead so that the running sum gives the row
  // starts: entries in rows 0, 0, 2 with three rows count as 0, 2, 0, 1 and become 0, 2, 2, 3,
  // which leaves row 1 empty.
  for (long long k = 0; k < p.nnzH; k++) rowStart[(size_t)p.hessIndexRows[k] + 1]++;
  for (int i = 0; i < nv; i++) rowStart[(size_t)i + 1] += rowStart[(size_t)i];
  {
    // The cursors advance while entries are placed, so they work on a copy; rowStart is still
    // needed for the sort and the lookup.
    std::vector<long long> fill(rowStart.begin(), rowStart.end() - 1);
    for (long long k = 0; k < p.nnzH; k++) order[(size_t)fill[(size_t)p.hessIndexRows[k]]++] = k;
  }
  // Sorted columns allow the binary search below. The sort must be stable: it keeps repeated
  // columns in pattern order, so the search lands on the first of them.
  for (int i = 0; i < nv; i++) {
    std::stable_sort(order.begin() + rowStart[(size_t)i], order.begin() + rowStart[(size_t)i + 1],
                     [&](long long a, long long b) { return p.hessIndexCols[a] < p.hessIndexCols[b]; });
  }
  // Returns the index of the pair in the caller's pattern, not its sorted place, or -1 when the
  // pattern does not contain it.
  auto position = [&](int r, int c) -> long long {
    auto first = order.begin() + rowStart[(size_t)r], last = order.begin() + rowStart[(size_t)r + 1];
    auto it = std::lower_bound(first, last, c, [&](long long k, int col) { return p.hessIndexCols[k] < col; });
    return (it != last && p.hessIndexCols[*it] == c) ? *it : -1;
  };
  // Residual-Jacobian entries grouped by residual.
  std::vector<long long> rs((size_t)p.lsqNumRes + 1, 0), byRsd((size_t)p.lsqNnzJ);
  // The same counting sort, this time grouping the Jacobian entries by residual, because J^T J is
  // a sum of one outer product per residual.
  for (long long k = 0; k < p.lsqNnzJ; k++) rs[(size_t)p.rsdJacIndexRsds[k] + 1]++;
  for (int i = 0; i < p.lsqNumRes; i++) rs[(size_t)i + 1] += rs[(size_t)i];
  {
    std::vector<long long> fill(rs.begin(), rs.end() - 1);
    for (long long k = 0; k < p.lsqNnzJ; k++) byRsd[(size_t)fill[(size_t)p.rsdJacIndexRsds[k]]++] = k;
  }
  // A residual with entries 2 at variable 0 and 3 at variable 1 adds 4 to (0,0), 6 to (0,1) and 9
  // to (1,1). The work grows with the square of the entries per residual, so dense residuals are
  // costly.
  for (int r = 0; r < p.lsqNumRes; r++) {
    for (long long a = rs[(size_t)r]; a < rs[(size_t)r + 1]; a++) {
      for (long long b = rs[(size_t)r]; b < rs[(size_t)r + 1]; b++) {
        const long long ka = byRsd[(size_t)a], kb = byRsd[(size_t)b];
        const int va = (int)p.rsdJacIndexVars[ka], vb = (int)p.rsdJacIndexVars[kb];
        // Each unordered pair of different variables turns up twice, as (a, b) and (b, a); only
        // the one in the upper triangle is kept, so the product is not added twice.
        if (va > vb) continue;
        long long pos = position(va, vb);
        // Products outside the Hessian pattern are dropped.
        if (pos >= 0) hess[pos] += p.rsdJac[ka] * p.rsdJac[kb];
      }
    }
  }
}

int classicH(VPR_context *ctx, int code, const double *x, double *lambda, double *obj, double *c,
             double *objGrad, double *jac, double *hess, double *hessVector, void *up,
             EvalForward *fwd) {
  if (ctx->opt.debug == 2) {
    const char *name = code == EVALH ? "EVALH" : code == EVALHV ? "EVALHV"
                       : code == EVALH_NO_F ? "EVALH_NO_F" : "EVALHV_NO_F";
    say(ctx, fwd, "--- Debug: calling back, requesting %s\n", name);
  }
  const int hessopt = ctx->opt.hessopt;
  // With other hessopt settings the user's Hessian is not wanted, and the request succeeds with
  // nothing written. A forwarded request skips this test, since the parent's setting does not
  // decide what the sub-solve needs.
  if (!fwd && hessopt != 1 && hessopt != 5) return 1;
  if (!ctx->hess_callback && !ctx->hess_callback64)
    return routineSetError(ctx, "ERROR: User routine for hess_callback undefined.\n", fwd);
  const ProblemData &p = ctx->prob;
  // Matrix and product requests share one routine and one timer slot but have separate counters.
  // Both output arrays are passed on, and the request code tells the routine which one to fill.
  const bool product = code == EVALHV || code == EVALHV_NO_F;
  Stopwatch sw;
  int r;
  if (ctx->hess_callback)
    r = ctx->hess_callback(code, p.n, p.m, narrowInt(p.nnzJ), narrowInt(p.nnzH), x, lambda, obj, c,
                           objGrad, jac, hess, hessVector, up);
  else
    r = ctx->hess_callback64(code, p.n, p.m, p.nnzJ, p.nnzH, x, lambda, obj, c, objGrad, jac, hess,
                             hessVector, up);
  // Recorded before the result is examined, so failed calls are counted too.
  recordEval(ctx, TIMER_EVAL_H, sw.seconds(), product ? SC_numHVevals : SC_numHevals, 1);
  if (r < 0) return hessianFailure(ctx, r, fwd);
  return 1;
}

int modelH(VPR_context *ctx, int code, const double *x, double *lambda, double *hess,
           double *hessVector) {
  const int hessopt = ctx->opt.hessopt;
  // For other settings this reports success and leaves both output arrays unchanged.
  if (hessopt != 1 && hessopt != 5) return 1;
  VXMOD *model = ctx->modelRecord;
  const ProblemData &p = ctx->prob;
  // The weight of the objective: the requests without the objective set it to 0, so that only the
  // constraints' part remains.
  const double sigma = (code == EVALH_NO_F || code == EVALHV_NO_F) ? 0.0 : 1.0;
  const bool product = code == EVALHV || code == EVALHV_NO_F;
  // In a product request hessVector carries the direction in and the result out. The direction is
  // copied here because hessVector is cleared before the parts are written into it.
  double *v = nullptr;
  // Frees the copy on every way out, including an exception that a callback throws through the
  // evaluation section.
  struct Release {
    double **slot;
    ~Release() { vpr_free_double(slot); }
  } release{&v};
  if (product) {
    vpr_malloc_double(ctx, &v, (uint64_t)std::max(p.n, 1));
    if (p.n > 0) memcpy(v, hessVector, sizeof(double) * (size_t)p.n);
    zeroFill(hessVector, p.n);
  } else {
    zeroFill(hess, p.nnzH);
  }
  // A marked node replaced the objective by a linear one: scaling the user constraints'
  // multipliers by 1e20 lets the objective part vanish when the result is scaled back.
  const EvalWrapper *w = markedNode(ctx);
  bool nodeCase = false, scaled = false;
  // Applies only where an objective part could enter: with weight 0 there is none to remove, and
  // without constraints nothing would be left to scale.
  if (w && w->parent && w->parent->prob.objType != 1 && sigma == 1.0 && w->m > 0) {
    nodeCase = true;
    for (int i = 0; i < w->m; i++) {
      // Scaling helps only if some constraint not of type 1 has a nonzero multiplier; otherwise
      // the result is simply set to zero below.
      if (w->parent->prob.cTypes[i] != 1 && lambda[i] != 0.0) scaled = true;
    }
    // With a multiplier of 2, constraint curvature h and objective curvature 5, the sum is 2e20 *
    // h + 5. Divided by 1e20 it gives 2h + 5e-20, where the objective's share is negligible.
    if (scaled)
      for (int i = 0; i < w->m; i++) lambda[i] *= 1e20;
  }
  int r = 0;
  if (model && model->numCallbacks > 0) {
    Stopwatch sw;
    r = inEvalsSection(serializeEvals(ctx), [&] {
      return VXCBevalH(ctx, model, code, x, lambda, &sigma, v, hess, hessVector);
    });
    recordEval(ctx, TIMER_EVAL_H, sw.seconds(), product ? SC_numHVevals : SC_numHevals, 1);
  }
  if (r == 0 && model) {
    StructureTimer st(ctx);
    VXQUADevalH(model->quad, code, x, lambda, &sigma, v, hess, hessVector);
  }
  // The multipliers belong to the caller and were scaled in place, so they are scaled back before
  // the failure test below can return.
  if (nodeCase) {
    if (scaled)
      for (int i = 0; i < w->m; i++) lambda[i] /= 1e20;
    // Only one of the two arrays was filled, with nnzH entries for the matrix or n for the
    // product, and only that one is corrected.
    double *out = code == EVALH ? hess : code == EVALHV ? hessVector : nullptr;
    const long long count = code == EVALH ? p.nnzH : p.n;
    if (out) {
      for (long long k = 0; k < count; k++) out[k] = scaled ? out[k] / 1e20 : 0.0;
    }
  }
  if (r < 0) return hessianFailure(ctx, r);
  return 1;
}

// Turns the routine's code into the 1 to go on or 0 to end convention. Zero and positive codes go
// on. A user stop is a regular end, reported only at debug level 1; any other negative code is
// printed as an error and becomes a callback failure.
int newPointOutcome(VPR_context *ctx, int code) {
  if (code >= 0) return 1;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  if (code == VPR_RC_USER_STOP) {
    if (ctx->opt.debug == 1) vpr_printf(ctx, "\nEXIT: User routine for newptCallback returned %d.\n", code);
    ctx->ps.returnCode = VPR_RC_USER_STOP;
  } else {
    vpr_printf(ctx, "ERROR: User routine for newptCallback returned %d.\n", code);
    vpr_printf(ctx, "       User's newpoint operation failed.\n");
    ctx->ps.returnCode = VPR_RC_CALLBACK_FAILURE;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared pieces.
// ---------------------------------------------------------------------------------------------
int runInEvalsSection(bool serialize, int (*f)(void *), void *arg) {
  // The section is not reentrant: f must not ask for serialization again, or the thread would wait
  // for itself.
  if (!serialize) return f(arg);
  int r = 0;
  // OpenMP does not allow an exception to leave a critical section. It is caught inside, kept here
  // and thrown again once the section has been left.
  std::exception_ptr failure;
#pragma omp critical(evals)
  {
    try {
      r = f(arg);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  return r;
}

// Returns 0 when exactly one kind of value routine is registered and, for residual routines, there
// is an array to receive the residuals. The tests form a chain, so only the first problem found is
// reported.
int validateClassicFC(VPR_context *ctx, const double *c, EvalForward *fwd) {
  const bool func = hasFuncRoutine(ctx);
  const bool rsd = ctx->nlsres_callback || hasVectorResidual(ctx);
  const char *text = nullptr;
  if (func && rsd)
    text = "ERROR: User routine for func_callback and nlsres_callback both defined.\n";
  else if (ctx->nlsres_callback && hasVectorResidual(ctx))
    text = "ERROR: User routine for nlsres_callback and vnlsres_callback both defined.\n";
  else if (!func && !rsd)
    text = "ERROR: User routine for func_callback and nlsres_callback undefined.\n";
  else if (rsd && !c)
    text = "ERROR: Residual is not defined for nlsres_callback or vnlsres_callback.\n";
  if (!text) return 0;
  say(ctx, fwd, "%s", text);
  fatal(ctx, VPR_RC_CALLBACK_FAILURE, fwd);
  return VPR_RC_CALLBACK_FAILURE;
}

// Evaluates without messages and without touching the solve state; apart from timing and counting,
// the outcome is only the returned code, and the caller must act on it. With cb set only that
// callback's part is computed and scratch is read; without it the classic routines run and scratch
// is not used.
int evalValuesQuiet(VPR_context *ctx, VXCB *cb, const double *x, double *obj, double *rows,
                    const FcScratch *scratch, void *userParams) {
  Stopwatch sw;
  int code;
  if (cb) {
    *obj = 0.0;
    zeroFill(rows, valueRows(ctx));
    code = vxcbEvalOneScratch(ctx, cb, ctx->isLsq ? EVALR : EVALFC, x, obj, rows, scratch->objCell,
                              scratch->compact);
  } else {
    code = classicValues(ctx, x, obj, rows, ctx->prob.objGrad, ctx->prob.jac, userParams);
  }
  int count = recordEval(ctx, TIMER_EVAL_FC, sw.seconds(), SC_numFCevals, 1);
  // The limit goes first and may replace the routine's own failure code; checkEvalError then
  // passes any negative code through untouched. Unlike checkEvalLimitAndError, this order leaves
  // evalOk alone, so a caller cannot learn from evalOk that the values failed.
  code = checkEvalLimitCount(ctx, code, count);
  return checkEvalError(ctx, *obj, rows, code);
}

int applyFCOutcome(VPR_context *ctx, int code, bool findiffNames, bool timeLimitPasses,
                   EvalForward *fwd) {
  // Positive codes are treated as success and become 0.
  if (code >= 0) return 0;
  if (fwd) fwd->code = code;
  const char *name = findiffNames ? "funcCallback" : "func_callback";
  switch (code) {
    // Not fatal: the point is marked as bad and the solve state stays as it is, so the algorithm
    // can react, for example by trying another point.
    case VPR_RC_EVALUATION_FAILURE:
      if (ctx->opt.debug == 1)
        say(ctx, fwd, "WARNING: Evaluation error occurred in user routine for %s.\n", name);
      setEvalOk(ctx, fwd, 0);
      return code;
    case VPR_RC_USER_STOP:
      fatal(ctx, code, fwd);
      return code;
    case VPR_RC_TIME_LIMIT_FEASIBLE:
    case VPR_RC_TIME_LIMIT_INFEASIBLE:
      // Callers that do not expect a time limit from their evaluation pass false, and the code is
      // then reported as an error of the routine.
      if (!timeLimitPasses) break;
      if (!fwd) ctx->ps.returnCode = code;
      return code;
    case VPR_RC_EVALUATION_LIMIT_FEASIBLE:
    case VPR_RC_EVALUATION_LIMIT_INFEASIBLE:
      // Only the return code is set. Unlike a user stop, a limit does not mark the solve as
      // finished here; the negative result tells the caller to end it.
      if (!fwd) ctx->ps.returnCode = code;
      return code;
    default:
      break;
  }
  say(ctx, fwd, "ERROR: User routine for %s returned %d.\n", name, code);
  say(ctx, fwd, "       Could not evaluate objective or constraints at the current point.\n");
  // The context records a callback failure while the caller receives the routine's own code. A
  // forwarded evaluation has already stored that code above, and calling fatal for it would
  // overwrite the code.
  if (!fwd) fatal(ctx, VPR_RC_CALLBACK_FAILURE);
  return code;
}

// Uses the counter as it stands now, which with concurrent evaluations may include those of other
// threads. The operations in this folder that have just counted an evaluation pass their own count
// to checkEvalLimitCount instead.
int checkEvalLimit(VPR_context *ctx, int code) {
  return checkEvalLimitCount(ctx, code, ctx->counters[SC_numFCevals]);
}

// 1 when some value is NaN or infinite, that is, its exponent bits are all set: adding one unit
// to the exponent field then carries into the sign bit. An integer OR-reduction of plain adds
// and masks, which the compiler vectorizes (the test runs after every function evaluation).
static int anyNonFinite(const double *v, int count) {
  const uint64_t expMask = 0x7ff0000000000000ULL, expUnit = 0x0010000000000000ULL;
  uint64_t bad = 0;
  for (int i = 0; i < count; i++) {
    uint64_t bits;
    // Copies the bit pattern, because reading a double through an integer pointer would break the
    // aliasing rules.
    memcpy(&bits, &v[i], sizeof bits);
    // The mask also removes the sign, so negative numbers do not trigger the test. For 1.0 the
    // exponent field 0x3ff becomes 0x400 and the top bit stays clear; for infinity or NaN 0x7ff
    // becomes 0x800, which sets it.
    bad |= (bits & expMask) + expUnit;
  }
  return (bad >> 63) != 0;
}

// An earlier failure keeps its code. The rows are tested over the length that valueRows gives, and
// a NULL c limits the test to the objective.
int checkEvalError(VPR_context *ctx, double obj, const double *c, int code) {
  if (code < 0) return code;
  if (!std::isfinite(obj)) return VPR_RC_EVALUATION_FAILURE;
  if (c && anyNonFinite(c, valueRows(ctx))) return VPR_RC_EVALUATION_FAILURE;
  return code;
}

// Adds to obj and c without clearing them, so they must already hold the callbacks' part or zeros.
// Returns -1 with nothing changed when the context has no model.
int addFCstructures(VPR_context *ctx, const double *x, double *obj, double *c) {
  if (!ctx->isModelApi || !ctx->modelRecord) return -1;
  VXMOD *model = ctx->modelRecord;
  if (model->objConstant) *obj += *model->objConstant;
  if (ctx->prob.cConstants)
    for (int i = 0; i < ctx->prob.m; i++) c[i] += ctx->prob.cConstants[i];
  VXLINevalFC(model->lin, x, obj, c);
  VXQUADevalFC(model->quad, x, obj, c);
  return 0;
}

int lsqSettings(VPR_context *ctx, int *nVars, int *nRows, int *nMult, long long *nnz,
                double **rowVals, double **jacVals) {
  // Gives callers one view of both problem kinds. The array pointers are the context's own, not
  // copies. A least-squares problem has one multiplier per variable; otherwise there are n + m, so
  // n = 4 and m = 3 give 7. A least-squares context without residuals is described as an ordinary
  // problem.
  ProblemData &p = ctx->prob;
  if (ctx->isLsq && p.lsqNumRes >= 1) {
    *nVars = p.lsqN;
    *nRows = p.lsqNumRes;
    *nMult = p.lsqN;
    *nnz = p.lsqNnzJ;
    *rowVals = p.rsd;
    *jacVals = p.rsdJac;
    return 1;
  }
  *nVars = p.n;
  *nRows = p.m;
  *nMult = p.n + p.m;
  *nnz = p.nnzJ;
  *rowVals = p.c;
  *jacVals = p.jac;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The operations.
// ---------------------------------------------------------------------------------------------
int callbackForFC(VPR_context *ctx, int evalRequestCode, const double *x, double *lambda,
                  double *obj, double *c, double *objGrad, double *jac, double *hess,
                  double *hessVector, void *userParams, EvalForward *fwd) {
  (void)evalRequestCode;  // always EVALFC
  (void)lambda;
  (void)hess;
  (void)hessVector;
  // A model context finds its callbacks in the model record, so the classic routine checks,
  // userParams and the forwarding record play no part there.
  if (ctx->isModelApi) return modelFC(ctx, x, obj, c);
  if (ctx->opt.debug == 2) say(ctx, fwd, "--- Debug: calling back, requesting EVALFC\n");
  // Checked at each call, before evalOk is set or anything is counted; classicValues depends on
  // this check.
  if (validateClassicFC(ctx, c, fwd)) return VPR_RC_CALLBACK_FAILURE;
  setEvalOk(ctx, fwd, 1);
  Stopwatch sw;
  int code = classicValues(ctx, x, obj, c, objGrad, jac, userParams);
  int count = recordEval(ctx, TIMER_EVAL_FC, sw.seconds(), SC_numFCevals, 1);
  // A forwarded evaluation is counted; the evaluation limit belongs to the sub-solve (the parent
  // runs a driver, whose evaluations no limit ends).
  code = fwd ? checkEvalError(ctx, *obj, c, code)
             : checkEvalLimitAndError(ctx, *obj, c, code, count);
  if (fwd && code >= 0) return code;  // the forwarder passes the routine's own code on
  return applyFCOutcome(ctx, code, false, true, fwd);
}

int callbackForGA(VPR_context *ctx, const double *x, double *lambda, double *obj, double *c,
                  double *objGrad, double *jac, double *hess, double *hessVector,
                  void *userParams, EvalForward *fwd) {
  (void)lambda;
  (void)hess;
  (void)hessVector;
  // Both branches return 1 on success and 0 after the failure has been recorded.
  if (ctx->isModelApi) return modelGA(ctx, x, objGrad, jac);
  return classicGA(ctx, x, obj, c, objGrad, jac, userParams, fwd);
}

int callbackForH(VPR_context *ctx, int evalRequestCode, const double *x, double *lambda,
                 double *obj, double *c, double *objGrad, double *jac, double *hess,
                 double *hessVector, void *userParams, EvalForward *fwd) {
  // A forwarded request comes from a sub-solve that has decided to ask for the Hessian.
  if (!fwd && ctx->opt.hessopt == 7) {
    // Gauss-Newton uses the residual Jacobian stored in the context and ignores x, so that
    // Jacobian must already be the one of the current point. With products only, no matrix is
    // formed and hess stays untouched.
    if (!ctx->prob.lsqProductsOnly) formGaussNewton(ctx, hess);
    return 1;
  }
  if (ctx->isModelApi) return modelH(ctx, evalRequestCode, x, lambda, hess, hessVector);
  return classicH(ctx, evalRequestCode, x, lambda, obj, c, objGrad, jac, hess, hessVector,
                  userParams, fwd);
}

int callbackForNewPoint(VPR_context *ctx, VPR_context *userHandle, const double *x,
                        double *lambda, double *c, double *objGrad, double obj, double *jac,
                        void *userParams) {
  // For a model the notification is optional, and a missing routine counts as success. Its routine
  // gets the user pointer registered with it, not the userParams argument.
  if (ctx->isModelApi) {
    if (!ctx->newptCallback) return 1;
    return newPointOutcome(ctx, ctx->newptCallback(userHandle, x, lambda, ctx->newptUserParams));
  }
  if (ctx->opt.debug == 2)
    vpr_printf(ctx, "--- Debug: calling back, requesting user NEWPOINT routine\n");
  const ProblemData &p = ctx->prob;
  int code;
  if (ctx->newpt_callback) {
    code = ctx->newpt_callback(userHandle, p.n, p.m, narrowInt(p.nnzJ), x, lambda, obj, c, objGrad,
                               jac, userParams);
  } else if (ctx->newpt_callback64) {
    code = ctx->newpt_callback64(userHandle, p.n, p.m, p.nnzJ, x, lambda, obj, c, objGrad, jac,
                                 userParams);
  } else if (ctx->newpoint_callback) {
    // The old-style routine gets private copies so that it cannot change the solver's values.
    double objCopy = obj;
    double *cCopy = nullptr;
    // Frees the copy on each return path and also when the user routine throws.
    struct Release {
      double **slot;
      ~Release() { vpr_free_double(slot); }
    } release{&cCopy};
    // Without constraints no copy is made, and the routine receives NULL.
    if (p.m > 0) {
      vpr_malloc_double(ctx, &cCopy, (uint64_t)p.m);
      if (c) memcpy(cCopy, c, sizeof(double) * (size_t)p.m);
    }
    code = ctx->newpoint_callback(NEWPOINT, p.n, p.m, narrowInt(p.nnzJ), narrowInt(p.nnzH), x,
                                  lambda, &objCopy, cCopy, nullptr, nullptr, nullptr, nullptr,
                                  userParams);
  } else {
    // A classic context asks for this notification only by having a routine, so a missing one ends
    // the solve, unlike in the model case.
    return routineSetError(ctx, "ERROR: User routine for newpt_callback undefined.\n");
  }
  return newPointOutcome(ctx, code);
}

int callbackForFCGA(VPR_context *ctx, const double *x, double *lambda, double *obj, double *c,
                    double *objGrad, double *jac, double *hess, double *hessVector,
                    void *userParams) {
  // The values must come first: the gradient step may copy combined derivatives stored by this
  // call or form J^T r from c. The success value 0 of this call is turned into the 1 or 0
  // convention of the derivatives.
  if (callbackForFC(ctx, EVALFC, x, lambda, obj, c, objGrad, jac, hess, hessVector, userParams) != 0)
    return 0;
  int r = callbackForGA(ctx, x, lambda, obj, c, objGrad, jac, hess, hessVector, userParams);
  // modelGA left objGrad at zero for least squares. The classic path needs nothing here, because
  // classicGA has already formed its gradient.
  if (r && ctx->isModelApi && ctx->isLsq) formJtr(ctx, jac, c, objGrad);
  return r;
}

int callbackForFinDiffFC(VPR_context *ctx, VXCB *cb, int allStructures, const double *x,
                         double *lambda, double *obj, double *c, double *objGrad, double *jac,
                         double *hess, double *hessVector, void *userParams) {
  // Classic contexts have no separate callbacks to difference, so they evaluate everything, as
  // does a model when all structures are asked for.
  if (!ctx->isModelApi || allStructures)
    return callbackForFC(ctx, EVALFC, x, lambda, obj, c, objGrad, jac, hess, hessVector, userParams);
  const bool lsq = ctx->isLsq == 1;
  const char *missing = nullptr;
  if (!cb)
    missing = "ERROR: Callback structure undefined.\n";
  else if (lsq ? !cb->rsdCallback : !cb->funcCallback)
    missing = lsq ? "ERROR: User routine for rsdCallback undefined.\n"
                  : "ERROR: User routine for funcCallback undefined.\n";
  if (missing) {
    vpr_printf(ctx, "%s", missing);
    fatal(ctx, VPR_RC_CALLBACK_FAILURE);
    return VPR_RC_CALLBACK_FAILURE;
  }
  *obj = 0.0;
  // Only cb contributes after this. Constants, linear and quadratic terms are left out, so
  // differences of these values estimate the derivatives of this one callback.
  zeroFill(c, valueRows(ctx));
  ctx->ps.evalOk = 1;
  Stopwatch sw;
  int code = lsq ? VXCBevalR_one(ctx, cb, x, c) : VXCBevalFC_one(ctx, cb, x, obj, c);
  int count = recordEval(ctx, TIMER_EVAL_FC, sw.seconds(), SC_numFCevals, 1);
  code = checkEvalLimitAndError(ctx, *obj, c, code, count);
  // The flags select the name funcCallback for messages and treat a time-limit code as an error,
  // since no time limit is tested on this path.
  return applyFCOutcome(ctx, code, true, false);
}

int callbackForNLSR(VPR_context *ctx, const double *x, double *rsd, void *unused,
                    void *userParams, EvalForward *fwd) {
  (void)unused;
  if (ctx->opt.debug == 2) say(ctx, fwd, "--- Debug: calling back, requesting callbackForNLSR\n");
  // Only the residual-vector routines are accepted here; single-residual and function routines are
  // served by callbackForFC.
  if (!hasVectorResidual(ctx)) {
    say(ctx, fwd, "ERROR: User routine for vectorial nls residuals undefined.\n");
    fatal(ctx, VPR_RC_CALLBACK_FAILURE, fwd);
    return VPR_RC_CALLBACK_FAILURE;
  }
  const ProblemData &p = ctx->prob;
  setEvalOk(ctx, fwd, 1);
  Stopwatch sw;
  int code = ctx->vnlsres_callback
                 ? ctx->vnlsres_callback(p.lsqN, p.lsqNumRes, narrowInt(p.lsqNnzJ), x, rsd, nullptr, userParams)
                 : ctx->vnlsres_callback64(p.lsqN, p.lsqNumRes, p.lsqNnzJ, x, rsd, nullptr, userParams);
  int count = recordEval(ctx, TIMER_EVAL_FC, sw.seconds(), SC_numFCevals, 1);
  // No objective is formed here, so a finite 0.0 stands in for it and only the residuals decide
  // the finiteness test.
  code = fwd ? checkEvalError(ctx, 0.0, rsd, code)
             : checkEvalLimitAndError(ctx, 0.0, rsd, code, count);
  // As in callbackForFC, a forwarded success returns the routine's own code, which may be
  // positive, instead of 0.
  if (fwd && code >= 0) return code;
  return applyFCOutcome(ctx, code, false, false, fwd);
}

int callbackForNLSJ(VPR_context *ctx, const double *x, double *rsd, double *rsdJac,
                    void *userParams, EvalForward *fwd) {
  // Fills only the residual Jacobian; a caller that needs the objective gradient must still form
  // J^T r.
  if (!hasVectorResidualJac(ctx)) {
    return routineSetError(
        ctx, "ERROR: User routine for nonlinear least-squares jacobian not defined.\n", fwd);
  }
  const ProblemData &p = ctx->prob;
  Stopwatch sw;
  int code = ctx->vnlsjac_callback
                 ? ctx->vnlsjac_callback(p.lsqN, p.lsqNumRes, narrowInt(p.lsqNnzJ), x, rsd, rsdJac, userParams)
                 : ctx->vnlsjac_callback64(p.lsqN, p.lsqNumRes, p.lsqNnzJ, x, rsd, rsdJac, userParams);
  // Follows gradopt as classicGA does, so a routine that differences its own residuals is charged
  // as function evaluations.
  countClassicGradient(ctx, sw.seconds());
  if (code < 0) return gradientFailure(ctx, code, fwd);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Forwarded evaluations of a parallel driver (worker threads; nothing of the solve state).
// ---------------------------------------------------------------------------------------------
int forwardNewPoint(VPR_context *ctx, VPR_context *userHandle, const double *x,
                    const double *lambda, const double *c, const double *objGrad, double obj,
                    const double *jac, void *userParams) {
  // Returns the routine's code as it is: nothing is printed, timed or written to the solve state,
  // and the caller has to interpret the code.
  const ProblemData &p = ctx->prob;
  if (ctx->newpt_callback)
    return ctx->newpt_callback(userHandle, p.n, p.m, narrowInt(p.nnzJ), x, lambda, obj, c, objGrad,
                               jac, userParams);
  if (ctx->newpt_callback64)
    return ctx->newpt_callback64(userHandle, p.n, p.m, p.nnzJ, x, lambda, obj, c, objGrad, jac,
                                 userParams);
  // The old-style newpoint_callback is not served here, so a context that has only that one also
  // ends up with this code.
  return VPR_RC_CALLBACK_FAILURE;
}
