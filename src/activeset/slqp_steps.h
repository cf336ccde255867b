// Routines of the active-set (SLQP/SQP) method shared between its files: initialisation, row
// form and evaluations, merit function and penalty, main loop, LP step loop.
#pragma once

#include <cstdint>

struct VPR_context;

// ---- Initialisation (slqp_init.cpp).
// 1 when the solve may proceed (it may already be finished: check solveState), 0 on failure.
int slqpInitialize(VPR_context *ctx, int unused);
// Sizes of the row form and the LP subproblem from the internal problem (init step 4 and 6).
void slqpComputeSizes(VPR_context *ctx);
// Linear-solver controls of the working-set systems by linsolverAS.
void slqpLinsolverControls(VPR_context *ctx);
// Releases the factor memory of the PARDISO handles of the working-set systems and makes them
// ready for their next analysis; nothing for the other linear solvers.
void slqpReleasePardisoFactors(VPR_context *ctx);
// Number of live PARDISO handles of the active-set systems (test of the warm-start release).
int slqpLivePardisoHandles(const VPR_context *ctx);

// ---- Row form (slqp_rowform.cpp).
void slqpPermuteC(VPR_context *ctx, int m, int rows, int numEq, const int32_t *cBndType,
                  int32_t *conRowMap, int32_t *rowConMap);
void slqpGetAptrs(VPR_context *ctx, int n, int m, int rows, int numEq, long long nnzJ,
                  const int32_t *jacVars, const int32_t *jacCons, const int32_t *cBndType,
                  int32_t *colCount, long long *colPtr);
int slqpFormC(VPR_context *ctx, int rows, int m, int numEq, const double *c, const double *cLo,
              const double *cUp, const int32_t *cBndType, double *r, const double *x);
int slqpFormGA(VPR_context *ctx, int n, int m, int rows, long long nnzJ, const double *jac,
               const int32_t *jacVars, const int32_t *jacCons, double *aVal, int32_t *aRow,
               int32_t *aCol, double *g, const int32_t *cBndType, const long long *colPtr,
               int32_t *fill, const int32_t *conRowMap, double *normG, int outlev,
               const double *objGrad, const double *x);
void slqpGetHv(VPR_context *ctx, int n, long long nnzH, const double *hval, const int32_t *hrow,
               const long long *hrowPtr, const int32_t *hcol, const double *lambda,
               const double *v, double *Hv);
int slqpFiniteDiffHv(VPR_context *ctx, double h, int n, int m, long long nnzJ,
                     const double *gPert, const double *jacPert, const int32_t *jacCons,
                     const int32_t *jacVars, const double *gBase, const double *aBase,
                     const double *lambda, const int32_t *cBndType, double *Hv,
                     const int32_t *conRowMap, int outlev);
void slqpForml1G(VPR_context *ctx, int n, int rows, long long nnzA, const double *aVal,
                 double nu, const int32_t *aRow, const int32_t *aCol, const double *g,
                 double *out, const int32_t *signs, int numEq, int numIneq, double *work);
int slqpFormGeqp(VPR_context *ctx, int n, long long nnzH, double *hval, int32_t *hrow,
                 long long *hrowPtr, int32_t *hcol, const double *v, const double *g,
                 double *out);
void slqpFactorJac(VPR_context *ctx);

// ---- Evaluations (slqp_eval.cpp).
int slqpComputeFC(VPR_context *ctx, const double *x, double *obj, double *r);
int slqpComputeGA(VPR_context *ctx, const double *x, double *g, double *normG, double *aVal);
int slqpComputeH(VPR_context *ctx, int initFlag, int request, const double *x,
                 const double *lambda, double *hess);

// ---- Merit function and penalty (slqp_merit.cpp).
double slqpGetFeasErr1(VPR_context *ctx, const double *r);
// At an optimal verdict: a point off a bound with a zero multiplier that lowers the merit
// function, in xTrial and slqpStep (true), or false when the verdict stands.
bool slqpEscapeSaddle(VPR_context *ctx);
double slqpMeritAred(double nu, double f, double fTrial, int numEq, int numIneq, const double *r,
                     const double *rTrial);
double meritDirectDeriv(VPR_context *ctx, const double *p, double *w, double nu);
int quadl1(VPR_context *ctx, int n, int rows, long long nnzA, long long lpNnz, long long nnzH,
           double nu, const double *p, const double *g, double *hval, int32_t *hrow,
           long long *hrowPtr, int32_t *hcol, const double *aVal, const int32_t *aRow,
           const int32_t *aCol, const double *r, double *lin, double *quad, int numEq,
           int numIneq, double *Hp, double *rLin, double *vLin);
int slqpMeritPred(VPR_context *ctx, int n, int rows, long long nnzH, long long nnzA,
                  long long lpNnz, double nu, const double *d, const double *g, double *hval,
                  int32_t *hrow, long long *hrowPtr, int32_t *hcol, const double *aVal,
                  const int32_t *aRow, const int32_t *aCol, const double *r, int numEq,
                  int numIneq, double *pred, double *Hd, double *rLin);
void slqpStepAccept(VPR_context *ctx);
int penaltyUpdate(VPR_context *ctx);

// ---- Main loop (slqp_loop.cpp).
void slqpRun(VPR_context *ctx);
void restartInitialize(VPR_context *ctx);
void slqpFinished(VPR_context *ctx);

// ---- LP step loop (slqp_lpstep.cpp).
int LPstepModule(VPR_context *ctx);
void LPparametricInit(VPR_context *ctx);
int LPmultipleSolveInit(VPR_context *ctx);
void LPskipCheck(VPR_context *ctx);
// Linearised infeasibility of the LP step dLP (into cLin) and whether it counts as feasible.
double lpStepInfeasibility(VPR_context *ctx, int *linFeasible);
