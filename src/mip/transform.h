// The integer-variable model transformation: integer variables given the strategy relax become
// continuous, binaries given mpec become complementarity pairs x_i + y_k = 1, x_i _|_ y_k with a
// new continuous y_k in [0, 1]. The transformed problem lives in a model context (a sub-context
// of kind 6), is solved there with the ordinary solver, and its results are copied back into the
// caller's context.
#pragma once

#include <cstdint>

#include "context/runtime.h"

// User pointer of the model context's output routine and forwarding routines.
//
// The forwarding routines map the transformed point to the caller's point in buffers of their
// own call, never in shared arrays: parallel finite differences or multistart in the model
// context evaluate from several threads at once, each at its own x.
struct ModelEvalWrapper {
  int32_t n, m;            // sizes of the untransformed problem
  long long nnzJ, nnzH;    // its nonzeros; the added Jacobian entries start at index nnzJ
  VPR_context *modelCtx;   // the model context
  VPR_context *parent;     // the caller's context
  int32_t *varKind;        // kind of each untransformed variable (the record's array)
  void *userParams;        // the caller's user pointer, handed to the caller's routines
};

struct MODELrecord {
  VPR_context *ctx;           // the caller's context (the untransformed problem)
  ModelEvalWrapper *wrapper;  // user data of the model context
  VPR_context *modelCtx;      // the model context
  double *xModel;             // n + p: solution of the transformed problem (classic model)
  double *lambdaModel;        // m + p + n + p: its multipliers (classic model)
  int32_t *varKind;           // n: 2 transformed binary, 1 relaxed, 0 unchanged
};

enum ModelVarKind : int32_t {
  MODEL_VAR_UNCHANGED = 0,
  MODEL_VAR_RELAXED = 1,
  MODEL_VAR_TRANSFORMED = 2,
};

// Life cycle: a zeroed record for ctx; MODELfree releases the model context, the wrapper and the
// arrays (the record stays); MODELdestruct releases the record (NULL ignored).
MODELrecord *MODELconstruct(VPR_context *ctx);
void MODELfree(MODELrecord *record);
void MODELdestruct(MODELrecord *record);

// Builds the model context with the transformed problem: 0, -503 (memory exhausted) or -600.
int MODELinit(VPR_context *ctx, MODELrecord *record);
// Solves the transformed problem and copies its results into the caller's context; x, lambda and
// objOut (each may be NULL) receive the caller's solution. Returns the model solve's status.
int MODELsolve(MODELrecord *record, double *x, double *lambda, double *objOut, void *userParams);
// Copies the results of the model context src into the caller's context dst.
void copySolution(VPR_context *dst, VPR_context *src);

// The road of VPR_mip_solve through the transformation (construct, init, solve, free).
int MODELtransformAndSolve(VPR_context *ctx, double *x, double *lambda, double *obj,
                           void *userParams);

// Forwarding routines of a classic model context and its output routine.
int modelCallbackFC(int evalRequestCode, int n, int m, long long nnzJ, long long nnzH,
                    const double *x, const double *lambda, double *obj, double *c,
                    double *objGrad, double *jac, double *hess, double *hessVector,
                    void *userParams);
int modelCallbackGA(int evalRequestCode, int n, int m, long long nnzJ, long long nnzH,
                    const double *x, const double *lambda, double *obj, double *c,
                    double *objGrad, double *jac, double *hess, double *hessVector,
                    void *userParams);
int modelCallbackH(int evalRequestCode, int n, int m, long long nnzJ, long long nnzH,
                   const double *x, const double *lambda, double *obj, double *c,
                   double *objGrad, double *jac, double *hess, double *hessVector,
                   void *userParams);
int modelCallbackMipNode(int evalRequestCode, int n, int m, long long nnzJ, long long nnzH,
                         const double *x, const double *lambda, double *obj, double *c,
                         double *objGrad, double *jac, double *hess, double *hessVector,
                         void *userParams);
int modelCallbackNP(VPR_context *modelCtx, int n, int m, long long nnzJ, const double *x,
                    const double *lambda, double obj, const double *c, const double *objGrad,
                    const double *jac, void *userParams);
int modelPuts(const char *text, void *wrapper);
