// The l1 merit function of the row form and its models: violation, actual and predicted
// reduction, directional derivative, linear and quadratic model values, the bookkeeping of an
// accepted step and the penalty-parameter update.
//
// Rows are equalities r = 0 (the first numEq) and inequalities r >= 0 (the numIneq after them);
// v(x) = sum |r_eq| + sum max(0, -r_ineq), phi = f + nu v.
#include <algorithm>
#include <cmath>

#include "activeset/activeset.h"
#include "activeset/slqp_steps.h"
#include "context/runtime.h"
#include "linalg/blas.h"
#include "linalg/sparse.h"

namespace {

// Rates points and steps by the penalised function f + nu v and keeps the books when a step is
// taken. violation is applied both to true row values and to the linearised rows r + A p, so model
// and reality use one measure. quadl1 and slqpMeritPred first need a Hessian product at slqpX with
// slqpLambda, and return 1 without setting their model values if it fails. slqpStepAccept moves
// the trial point into the current one and maintains penaltyLowerCount, which penaltyUpdate reads
// to decide whether to lower ctx->penaltyParam.
constexpr double kEps = 2.220446049250313e-16;  // 2^-52

double violation(const double *r, int numEq, int numIneq) {
  double v = 0.0;
  for (int i = 0; i < numEq; i++) v += std::fabs(r[i]);
  for (int i = numEq; i < numEq + numIneq; i++) v += std::max(0.0, -r[i]);
  return v;
}

double dot(const double *a, const double *b, int n) {
  double s = 0.0;
  for (int i = 0; i < n; i++) s += a[i] * b[i];
  return s;
}

// rLin := r + A p over the rows.
void linearisedRows(VPR_context *ctx, int n, int rows, long long nnzA, const double *aVal,
                    const int32_t *aRow, const int32_t *aCol, const double *r, const double *p,
                    double *rLin) {
  // The product is written to rLin before r is added, so rLin must not share storage with r.
  multiplyAv(ctx, 1, n, rows, nnzA, aVal, aRow, aCol, p, rLin);
  for (int i = 0; i < rows; i++) rLin[i] += r[i];
}

}  // namespace

double slqpGetFeasErr1(VPR_context *ctx, const double *r) {
  const ActiveSetData &as = ctx->ps.as;
  return violation(r, ctx->tr.numEqCons, as.slqpNumIneqRows);
}

// Positive means the merit function fell. Differences are taken row by row, so an unchanged row
// adds exactly zero. With nu = 10, f going from 5 to 4 and one equality row from 0.3 to 0.1, the
// result is 1 + 10 * 0.2 = 3.
double slqpMeritAred(double nu, double f, double fTrial, int numEq, int numIneq, const double *r,
                     const double *rTrial) {
  double s = 0.0;
  for (int i = 0; i < numEq; i++) s += std::fabs(r[i]) - std::fabs(rTrial[i]);
  for (int i = numEq; i < numEq + numIneq; i++)
    s += std::max(0.0, -r[i]) - std::max(0.0, -rTrial[i]);
  return (f - fTrial) + nu * s;
}

double meritDirectDeriv(VPR_context *ctx, const double *p, double *w, double nu) {
  const ActiveSetData &as = ctx->ps.as;
  const int n = ctx->tr.nInternal, numEq = ctx->tr.numEqCons;
  const int rows = as.slqpNumRows;
  multiplyAv(ctx, 1, n, rows, as.slqpNnzA, as.slqpJac, as.slqpJacRow, as.slqpJacCol, p, w);
  double s = 0.0;
  for (int i = 0; i < numEq; i++) {
    const double r = as.slqpC[i];
    // At r = 0 the absolute value has a kink: moving either way raises it at rate |w|, so the
    // one-sided derivative is used there.
    s += r > 0.0 ? w[i] : (r < 0.0 ? -w[i] : std::fabs(w[i]));
  }
  // A violated inequality changes by -w, one exactly at zero counts only when p pushes it
  // negative, and one with r > 0 adds nothing because a small enough step keeps it satisfied.
  for (int i = numEq; i < numEq + as.slqpNumIneqRows; i++) {
    const double r = as.slqpC[i];
    if (r < 0.0)
      s -= w[i];
    else if (r == 0.0)
      s += std::max(0.0, -w[i]);
  }
  return dot(as.slqpGrad, p, n) + nu * s;
}

int quadl1(VPR_context *ctx, int n, int rows, long long nnzA, long long, long long nnzH,
           double nu, const double *p, const double *g, double *hval, int32_t *hrow,
           long long *hrowPtr, int32_t *hcol, const double *aVal, const int32_t *aRow,
           const int32_t *aCol, const double *r, double *lin, double *quad, int numEq,
           int numIneq, double *Hp, double *rLin, double *vLin) {
  ActiveSetData &as = ctx->ps.as;
  if (slqpComputeHv(ctx, EVALHV, n, nnzH, hval, hrow, hrowPtr, hcol, as.slqpX, as.slqpLambda, p,
                    Hp))
    return 1;
  // f itself is left out of both models, so at p = 0 they equal nu v(r), and their values compare
  // only with others taken at the same point.
  const double curvature = dot(p, Hp, n), slope = dot(g, p, n);
  linearisedRows(ctx, n, rows, nnzA, aVal, aRow, aCol, r, p, rLin);
  *vLin = violation(rLin, numEq, numIneq);
  *lin = nu * *vLin + slope;
  *quad = *lin + 0.5 * curvature;
  return 0;
}

int slqpMeritPred(VPR_context *ctx, int n, int rows, long long nnzH, long long nnzA, long long,
                  double nu, const double *d, const double *g, double *hval, int32_t *hrow,
                  long long *hrowPtr, int32_t *hcol, const double *aVal, const int32_t *aRow,
                  const int32_t *aCol, const double *r, int numEq, int numIneq, double *pred,
                  double *Hd, double *rLin) {
  ActiveSetData &as = ctx->ps.as;
  if (slqpComputeHv(ctx, EVALHV, n, nnzH, hval, hrow, hrowPtr, hcol, as.slqpX, as.slqpLambda, d,
                    Hd))
    return 1;
  linearisedRows(ctx, n, rows, nnzA, aVal, aRow, aCol, r, d, rLin);
  const double T = violation(r, numEq, numIneq) - violation(rLin, numEq, numIneq);
  // w is the decrease of the quadratic objective model. Unless lpSkip is set, a growing linearised
  // violation counts as zero and the result is at least kEps, so pred stays positive. With nu =
  // 10, T = -0.01 and w = 0.02 that gives 0.02, while lpSkip gives -0.08.
  const double w = -(dot(g, d, n) + 0.5 * dot(d, Hd, n));
  *pred = as.lpSkip ? nu * T + w : std::max(kEps, nu * std::max(0.0, T) + w);
  return 0;
}

// xTrial, cTrial, slqpObjTrial and feasErrTrial must all belong to the same point. The gradient
// and Jacobian are not refreshed here.
void slqpStepAccept(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  TransformData &t = ctx->tr;
  const int n = t.nInternal;
  std::copy(as.xTrial, as.xTrial + n, as.slqpX);
  std::copy(as.cTrial, as.cTrial + as.slqpNumRows, as.slqpC);
  if (t.cInternalKept) std::copy(t.cInternal, t.cInternal + t.mInternal, t.cInternalKept);
  as.slqpObj = as.objValue = as.slqpObjTrial;
  as.feasErr1 = as.feasErrTrial;
  as.normX = cdnrm2(ctx, n, as.slqpX, 1);
  const double nu = ctx->penaltyParam;
  if (nu > as.penaltyAtIterStart) as.penaltyRaiseRequest = as.penaltyLowerCount = 0;
  // Counts accepted steps in a row at which nu exceeds about 100 times the largest multiplier, for
  // example 200 when normLambda is 2. One step below that restarts the count, and 1e-8 keeps the
  // threshold positive when the multipliers are zero.
  if (nu > 100.0 * (as.normLambda + 1e-8) && as.numPenaltyLowers < as.maxPenaltyLowers)
    as.penaltyLowerCount++;
  else
    as.penaltyLowerCount = 0;
  // Adds dSOC to the stored step, after which both norms must be recomputed to match it.
  if (as.stepType == 3) {
    for (int i = 0; i < n; i++) as.slqpStep[i] += as.dSOC[i];
    as.normStep = cdnrm2(ctx, n, as.slqpStep, 1);
    double m = 0.0;
    for (int i = 0; i < n; i++) m = std::max(m, std::fabs(as.slqpStep[i]));
    as.normStepInf = m;
  }
  as.lsAlphaMode = as.useQPStep ? 2 : 1;
  as.stepAccepted = 1;
  as.trialReady = 0;
}

// A raise takes precedence over a lowering. The result 1 means a branch was taken, even if
// penaltyMax left nu unchanged.
int penaltyUpdate(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  double &nu = ctx->penaltyParam;
  if (as.stepAccepted && !ctx->isFeasibleNow) as.penaltyLowerCount = 0;
  if (as.penaltyRaiseRequest == 1) {
    nu = std::min(10.0 * nu, as.penaltyMax);
    as.penaltyLowerCount = 0;
    return 1;
  }
  // The new value stays just above the largest multiplier, as an exact l1 penalty requires, unless
  // penaltyMax is smaller: normLambda = 2 gives about 2.4.
  if (as.penaltyLowerCount >= 5) {
    nu = std::min(1.2 * (as.normLambda + 1e-8), as.penaltyMax);
    as.numPenaltyLowers++;
    as.penaltyLowerCount = 0;
    return 1;
  }
  return 0;
}

