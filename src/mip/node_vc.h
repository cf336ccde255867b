// The node sub-context: creation and configuration for one node (createNewVorpex), the classic
// loader of a node sub-problem, and what the sub-context calls back: the output routine and,
// for a classic parent, the evaluation routines that evaluate the parent's functions and add
// the rows and slack terms of the node's kind, its GUB branch rows and the cut rows.
#pragma once

#include <cstdint>

#include "context/runtime.h"
#include "mip/mip.h"

struct NODErecord;

// Creates (or, for a warm-started node, reuses) the node's sub-context and adjusts its options;
// 1 on success, 0 when the sub-context cannot be made or a callback cannot be registered.
// Allocation failures of the parent leave through the parent's error exit with -503.
int createNewVorpex(VPR_context *parent, int subN, int subM, int64_t subNnzJ, int64_t subNnzH,
                    int isRoot, NODErecord *node);

// Evaluation routines registered on a classic node sub-context (userParams: the wrapper).
// 0 (or the parent's non-negative code), -502 from the function routine for an evaluation error
// of the parent, -500 on failure, -503 when scratch memory of a worker thread is not available.
int minlpCallbackFC(const int evalRequestCode, const int n, const int m, const long long nnzJ,
                    const long long nnzH, const double *const x, const double *const lambda,
                    double *const obj, double *const c, double *const objGrad, double *const jac,
                    double *const hessian, double *const hessVector, void *userParams);
int minlpCallbackGA(const int evalRequestCode, const int n, const int m, const long long nnzJ,
                    const long long nnzH, const double *const x, const double *const lambda,
                    double *const obj, double *const c, double *const objGrad, double *const jac,
                    double *const hessian, double *const hessVector, void *userParams);
int minlpCallbackH(const int evalRequestCode, const int n, const int m, const long long nnzJ,
                   const long long nnzH, const double *const x, const double *const lambda,
                   double *const obj, double *const c, double *const objGrad, double *const jac,
                   double *const hessian, double *const hessVector, void *userParams);

// Output routine of every node sub-context (userParams: the wrapper); returns 0.
int minlpPuts(const char *text, void *wrapper);

// Defines a classic sub-problem and gives it the parent's complementarity pairs, relative
// finite-difference steps, feasibility tolerances, scalings and linear-variable marks. Returns 0
// or the first nonzero code of the calls it makes.
int loadRelaxedSubproblem(VPR_context *parent, VPR_context *sub, int n, int objGoal, int objType,
                          const double *xLo, const double *xUp, int m, const int *cType,
                          const double *cLo, const double *cUp, int64_t nnzJ,
                          const int *jacIndexVars, const int *jacIndexCons, int64_t nnzH,
                          const int *hessIndexRows, const int *hessIndexCols,
                          const double *xInit, const double *lambdaInit);

// kind 1: branch-row values into c; kind 2: branch-row Jacobian values into jac.
void evalBranchConstraints(int kind, const EvalWrapper *w, const double *x, double *c,
                           double *jac);

// Objective gradient and Jacobian parts of the master LP and of the kinds' extra terms.
void hqgmrEvalGA(const EvalWrapper *w, const double *x, double *objGrad, double *jac);
void hqgFeasModifyGA(const EvalWrapper *w, const double *x, double *objGrad, double *jac);
void feasPumpModifyGA(const EvalWrapper *w, const double *x, double *objGrad, double *jac);
void mpecModifyGA(const EvalWrapper *w, const double *x, double *objGrad, double *jac);

// Bound kind of application row j of the parent (0 free, 1 lower only, 2 upper only, 3 range,
// 4 equality), as the internal problem classified it; the builders and the callbacks agree on it.
int nodeRowBoundKind(const VPR_context *parent, int j);
