// The QP subproblem of the SQP method, solved by running the solver itself on a sub-context of
// kind SUBCTX_QP whose evaluation routines evaluate the quadratic model
//   min 0.5 d'Hd + g'd  s.t.  rowLo <= A d <= rowUp,  colLo <= d <= colUp
// over the LP's columns (the n step columns, then the elastic columns). The inner solve catches
// its own errors: whatever happens inside it comes back here as its return code.
#pragma once

#include <cstdint>

#include "context/runtime.h"
#include "vorpex.h"

struct VPR_context;

// The user record of the QP sub-context (one per QPsolve). The arrays belong to the caller; the
// new-point routine changes the caller's Hessian values in place (the diagonal shift).
struct QpSubproblemData {
  VPR_context *parent;
  int32_t debug, outlev;
  int32_t nv, mr;
  const double *g;
  long long nnzA;
  const int32_t *aCol, *aRow;  // 0-based
  const double *aVal;
  long long nnzH;
  const int32_t *hRow, *hCol;  // 0-based, one triangle
  double *hVal;
  // Work of the evaluation routines, sized before the inner solve starts (the routines never
  // allocate): H x, and the scratch of the limited-memory product.
  double *hx;
  double *lbfgsWork;
  // Set by a routine that met a parent hessopt the quadratic model cannot serve.
  int32_t hessoptUnsupported;
  // The least diagonal shift of this QP: raised by QPsolve when a step of the inner solve showed
  // negative curvature of the model; the new-point routine never lowers the shift below it.
  double shiftFloor;
};

// The Rayleigh quotient d'Hd / d'd of the QP Hessian (nnzH entries, one triangle, 0-based,
// over nv columns) along the first n entries of the step d; NaN for a zero or non-finite step.
// work holds nv entries.
double qpStepCurvature(VPR_context *ctx, int n, int nv, long long nnzH, const int32_t *hRow,
                       const int32_t *hCol, const double *hVal, const double *d, double *work);

// Solver choice 1 runs the inner solve and returns its code (-600 when the sub-context cannot be
// set up, the definition's code when the QP is refused); 2 prints "qpOASES SOLVER not enabled."
// and returns 0; anything else prints "BAD QP SOLVER!" and returns -1. The update mode, the
// column starts and the Hessian row starts are not used. d holds the start on entry and the
// step on exit; the multipliers come back with the signs of the LP layer; every basis code
// (nv + mr) is 3. A parent hessopt the model cannot serve ends the parent's solve with -600
// through its error exit, after the sub-context has been freed. The factor memory of the
// parent's working-set PARDISO handles is released first (the loop factorizes again after the
// QP); the handles stay ready for their next analysis.
int QPsolve(VPR_context *ctx, int solverChoice, int updateMode, int nv, const double *g,
            const double *colLo, const double *colUp, int mr, const double *rowLo,
            const double *rowUp, long long nnzA, const int32_t *aCol, const int32_t *aRow,
            const long long *aColStart, const double *aVal, long long nnzH, const int32_t *hRow,
            const int32_t *hCol, const long long *hRowStart, double *hVal, int32_t *basis,
            double *d, double *rowMult, double *bndMult);

// Form 1: the first baseNnz entries of the working-set KKT matrix (rows 0-based; columns from
// baseCol32, or from the 1-based compressed-row columns baseCol64 when baseCol32 is null),
// then a 1e-8 diagonal entry for each column n .. nv-1, 0-based, totalNnz entries in all.
// Form 2: the same matrix with both triangles in compressed columns (outRowStart: nv + 1
// 64-bit starts from 0; outRows 0-based). Returns 0, or -1 for an unknown form.
int QPformHess(VPR_context *ctx, int form, int n, long long baseNnz, const int32_t *baseRow,
               const int32_t *baseCol32, const long long *baseCol64, const double *baseVal,
               int nv, long long totalNnz, int32_t *outRows, int32_t *outCols,
               long long *outRowStart, double *outVals);

// Options of the QP sub-context, written directly (no validation): the parent's linear solver,
// BLAS and thread counts, its remaining time, the QP algorithm of the parent, exact Hessians
// (products when the parent keeps limited-memory pairs), tight tolerances, quiet output and the
// new-point routine; with mip also the branch-and-bound settings.
void qpSubOptions(VPR_context *ctx, VPR_context *sub, int mip);

// 1 when a stop was requested on ctx, or on the driver of a multistart, multi-algorithm or
// tuner sub-context; else 0.
int checkGlobalTerminate(const VPR_context *ctx);

// Test switch: 1 keeps the parent's PARDISO factors through the QP solves instead of releasing
// them first (the answers must not depend on it); 0 restores the release.
void qpKeepParentFactorsForTest(int keep);

// No QP set-up is needed before the first solve.
int QPinitialize(VPR_context *ctx);
// The anti-degeneracy QP is not available: choice 1 ends the solve with -600, 2 returns 0,
// others -1, each with its message.
int QPdegSolve(VPR_context *ctx, int solverChoice);

// Evaluation routines of the QP sub-context (classic 64-bit signatures; user = the record).
int qpCallbackFC(int req, int n, int m, long long nnzJ, long long nnzH, const double *x,
                 const double *lambda, double *obj, double *c, double *objGrad, double *jac,
                 double *hess, double *hessVector, void *user);
int qpCallbackGA(int req, int n, int m, long long nnzJ, long long nnzH, const double *x,
                 const double *lambda, double *obj, double *c, double *objGrad, double *jac,
                 double *hess, double *hessVector, void *user);
int qpCallbackH(int req, int n, int m, long long nnzJ, long long nnzH, const double *x,
                const double *lambda, double *obj, double *c, double *objGrad, double *jac,
                double *hess, double *hessVector, void *user);
int qpCallbackNP(VPR_context *sub, int n, int m, long long nnzJ, const double *x,
                 const double *lambda, double obj, const double *c, const double *objGrad,
                 const double *jac, void *user);
// Output routine of the sub-context: discards every text (the context's own discarding
// routine, so that the texts are not even formatted).
inline constexpr VPR_puts *qpPuts = vpr_discard_puts;
