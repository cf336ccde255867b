// src/eval/: evaluation -- the dispatch to the caller's routines, finite differences and the
// derivative checker.
//
// The evaluation dispatch: the only way the system obtains values of the problem's functions and
// derivatives. Classic contexts call the registered routines; model-building contexts call every
// callback structure and then add the model's constants, linear and quadratic structure. The
// dispatch counts and times evaluations, applies maxfevals, turns non-finite values into
// evaluation errors and translates user return codes into the solve's return code.
#pragma once

#include <type_traits>

#include "context/runtime.h"

struct VXCB;

// An evaluation of a classic context made on behalf of a parallel driver's sub-context, on a
// worker thread while other workers evaluate too. The dispatch then prints its messages and
// traces through print (the driver's output lock), writes nothing of the context's solve state
// (returnCode, solveState, evalOk) and leaves the failure code of this one call in code. The
// record belongs to the calling thread.
struct EvalForward {
  void (*print)(VPR_context *ctx, const char *text);
  int code;
};

// Function values: 0 on success, else a negative code (-502 evaluation error, -504 user stop,
// -401/-411 time limit, -402/-412 evaluation limit, or the routine's own failure code).
int callbackForFC(VPR_context *ctx, int evalRequestCode, const double *x, double *lambda,
                  double *obj, double *c, double *objGrad, double *jac, double *hess,
                  double *hessVector, void *userParams, EvalForward *fwd = nullptr);
// First derivatives: 1 on success, 0 on failure (code in returnCode, or in fwd->code).
int callbackForGA(VPR_context *ctx, const double *x, double *lambda, double *obj, double *c,
                  double *objGrad, double *jac, double *hess, double *hessVector,
                  void *userParams, EvalForward *fwd = nullptr);
// Hessian or Hessian-vector product: 1 on success (also when nothing is evaluated), 0 on failure.
int callbackForH(VPR_context *ctx, int evalRequestCode, const double *x, double *lambda,
                 double *obj, double *c, double *objGrad, double *jac, double *hess,
                 double *hessVector, void *userParams, EvalForward *fwd = nullptr);
// New-point notification: 1 to go on, 0 to stop.
int callbackForNewPoint(VPR_context *ctx, VPR_context *userHandle, const double *x,
                        double *lambda, double *c, double *objGrad, double obj, double *jac,
                        void *userParams);
// Values then first derivatives at the same point: 0 when the values failed, else callbackForGA.
int callbackForFCGA(VPR_context *ctx, const double *x, double *lambda, double *obj, double *c,
                    double *objGrad, double *jac, double *hess, double *hessVector,
                    void *userParams);
// Values for finite differences: one structure only when the context is model-building and
// allStructures is 0, otherwise callbackForFC.
int callbackForFinDiffFC(VPR_context *ctx, VXCB *cb, int allStructures, const double *x,
                         double *lambda, double *obj, double *c, double *objGrad, double *jac,
                         double *hess, double *hessVector, void *userParams);
// Forwarded least-squares evaluations through the vector routines only: NLSR returns like
// callbackForFC, NLSJ like callbackForGA.
int callbackForNLSR(VPR_context *ctx, const double *x, double *rsd, void *unused,
                    void *userParams, EvalForward *fwd = nullptr);
int callbackForNLSJ(VPR_context *ctx, const double *x, double *rsd, double *rsdJac,
                    void *userParams, EvalForward *fwd = nullptr);
// Model-building: adds the objective constant, cConstants, linear and quadratic structure at x;
// 0. Classic: nothing, -1.
int addFCstructures(VPR_context *ctx, const double *x, double *obj, double *c);
// Sizes and arrays of the first-derivative data; 1 for least squares with residuals, else 0.
int lsqSettings(VPR_context *ctx, int *nVars, int *nRows, int *nMult, long long *nnz,
                double **rowVals, double **jacVals);
// The tests applied after every function evaluation.
int checkEvalLimit(VPR_context *ctx, int code);
int checkEvalError(VPR_context *ctx, double obj, const double *c, int code);

// Tests of the application's derivative values after an evaluation. evalCheckAppDerivatives:
// 0 when the objective gradient and the nnz Jacobian values jac are finite, else 1 (gradient) or
// 2 (Jacobian), with returnCode -500 and the message at outlev > 0. evalHessVectorUndefined:
// true when the Hessian-vector product has an undefined entry (returnCode -500, solveState 5,
// message). evalZeroUndefinedHessian: undefined Hessian values become 0, each announced at
// outlev > 3 when announce is set.
int evalCheckAppDerivatives(VPR_context *ctx, const double *jac, long long nnz);
bool evalHessVectorUndefined(VPR_context *ctx);
void evalZeroUndefinedHessian(VPR_context *ctx, bool announce);

// ---------------------------------------------------------------------------------------------
// Pieces shared with the finite-difference engine.
// ---------------------------------------------------------------------------------------------

// Checks the registered classic function routines; 0 when usable, else prints the message, sets
// solveState 5 and returnCode -500 and returns -500.
int validateClassicFC(VPR_context *ctx, const double *c, EvalForward *fwd = nullptr);

// Scratch of one worker thread for a single-structure evaluation.
struct FcScratch {
  double *objCell;  // 1 value
  double *compact;  // nC (or nR) values of the structure
};

// Function values without any message or write to the solve state: calls the classic routine
// (cb NULL) or one callback structure (cb given), counts and times the evaluation inside the
// critical section "counts_and_timer", and applies the limit and finiteness tests. Returns the
// code after the tests. Safe on worker threads once the routines have been validated.
int evalValuesQuiet(VPR_context *ctx, VXCB *cb, const double *x, double *obj, double *rows,
                    const FcScratch *scratch, void *userParams);

// Effects of a function evaluation's outcome on the solving thread (message, evalOk,
// solveState, returnCode); returns the dispatch result. findiffNames selects the texts that name
// funcCallback instead of func_callback; timeLimitPasses lets -401/-411 through as the solve's
// code (the full function evaluation only), otherwise they are failures like any other code.
int applyFCOutcome(VPR_context *ctx, int code, bool findiffNames, bool timeLimitPasses,
                   EvalForward *fwd = nullptr);

// Runs f inside the critical section "evals" when serialize is set. An exception thrown by f is
// carried out of the section and rethrown after it.
int runInEvalsSection(bool serialize, int (*f)(void *), void *arg);
template <class F>
int inEvalsSection(bool serialize, F &&f) {
  using Fn = std::remove_reference_t<F>;
  return runInEvalsSection(serialize, [](void *p) { return (*static_cast<Fn *>(p))(); }, &f);
}

// ---------------------------------------------------------------------------------------------
// The new-point notification of a classic context on behalf of a parallel driver's sub-context
// (worker threads, several at once): returns the routine's own outcome, without printing and
// without writing anything of the context's solve state. The evaluations go through the dispatch
// with an EvalForward record.
// ---------------------------------------------------------------------------------------------
// The caller's new-point routine with userHandle as its context: the routine's own code (-500
// when none is registered).
int forwardNewPoint(VPR_context *ctx, VPR_context *userHandle, const double *x,
                    const double *lambda, const double *c, const double *objGrad, double obj,
                    const double *jac, void *userParams);
