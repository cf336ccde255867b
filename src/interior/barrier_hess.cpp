// Second-order information of the barrier problem: the column counts of the Hessian block, the
// slack diagonal and the products W v of the barrier Hessian for every hessopt.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/barrier_steps.h"
#include "interior/mpec.h"
#include "linalg/quasi_newton.h"
#include "linalg/sparse.h"
#include "eval/evaluation.h"
#include "eval/findiff.h"
#include "transform/presolve.h"

namespace {
constexpr double kEps = 2.220446049250313e-16;  // 2^-52
}  // namespace

void barrierHessInit(VPR_context *ctx, long long nnzH, int32_t *hrow, int32_t *hcol,
                     int numPairs, const int32_t *ccList1, const int32_t *ccList2,
                     const long long *mpecHessPos, const int32_t *hessDiagMissing,
                     int32_t *hessColCount) {
  BarrierData &b = ctx->ps.bar;
  const int n = ctx->tr.nInternal;
  const int h = ctx->opt.hessopt;
  for (int p = 0; p < b.numPrimal; p++) hessColCount[p] = 0;
  // 2-3. The quasi-Newton matrices are dense: their pattern is the whole upper triangle, and
  // column j holds the n - j entries (j, j..n-1). Otherwise each entry counts in the column of
  // its upper-triangle position.
  if (h == 2 || h == 3) {
    long long e = 0;
    for (int j = 0; j < n; j++) {
      hessColCount[j] += n - j;
      if (!hrow || !hcol) continue;
      for (int k = j; k < n; k++) {
        hrow[e] = j;
        hcol[e] = k;
        e++;
      }
    }
  } else if (hrow && hcol) {
    for (long long e = 0; e < nnzH; e++) hessColCount[std::min(hrow[e], hcol[e])]++;
  }
  // 4. Explicit diagonal entries and complementarity entries that the KKT matrix adds.
  if (h == 1 || h == 7) {
    for (int j = 0; j < b.numX; j++)
      if (hessDiagMissing[j]) hessColCount[j]++;
    for (int k = 0; mpecHessPos && k < numPairs; k++)
      if (mpecHessPos[k] >= ctx->tr.nnzHInternal) hessColCount[std::min(ccList1[k], ccList2[k])]++;
  }
  // 5. Slack columns.
  for (int p = b.numX; p < b.numPrimal; p++) hessColCount[p] = 1;
}

void barrierSlackDiag(VPR_context *ctx, const double *x, const double *lambda, double *slackDiag) {
  const BarrierData &b = ctx->ps.bar;
  for (int k = 0; k < b.numIneqRows; k++) {
    const double d = x[b.numX + k] * lambda[b.numEqRows + k];
    slackDiag[k] = d > 0.0 ? d : kEps;
  }
  const int firstSlack = b.numX + b.numIneqRows + b.coneDimTotal;
  const int firstRow = b.numConRows + b.numFixedRows;
  for (int j = 0; j < b.numBndRows; j++) {
    const double d = x[firstSlack + j] * lambda[firstRow + j];
    slackDiag[b.numIneqRows + j] = d > 0.0 ? d : kEps;
  }
}

void barrierUpdateWv(VPR_context *ctx, int n, int numSlacks, const double *slackDiag,
                     const double *v, double *Wv) {
  const BarrierData &b = ctx->ps.bar;
  const TransformData &t = ctx->tr;
  // 1. Complementarity penalty: the Hessian of w x_i x_j.
  if (t.numCompConsInternal > 0) mpecUpdateWv(ctx, v, Wv);
  // 2. Proximal term of the restoration objective.
  if (b.barrierMode == BAR_MODE_RESTORATION && b.inFeasibilityMode &&
      ctx->opt.bar_switchobj != 0) {
    for (int i = 0; i < n; i++) {
      const double w = ctx->opt.bar_switchobj == 1 ? b.proxScale * b.proxScale : b.proxDiag[i];
      Wv[i] += b.proxWeight * w * v[i];
    }
  }
  // 3. No curvature in the elastic and relaxation variables.
  for (int j = n; j < b.numX; j++) Wv[j] = 0.0;
  // 4. Scaled slacks.
  for (int k = 0; k < b.numIneqRows; k++) Wv[b.numX + k] = slackDiag[k] * v[b.numX + k];
  const int firstSlack = b.numX + b.numIneqRows + b.coneDimTotal;
  for (int j = 0; j < numSlacks - b.numIneqRows; j++)
    Wv[firstSlack + j] = slackDiag[b.numIneqRows + j] * v[firstSlack + j];
}

void barrierGetWv(VPR_context *ctx, int n, int numSlacks, const double *hval,
                  const long long *hrowPtr, const int32_t *hcol, const double *slackDiag,
                  const double *v, double *Wv) {
  multiplyHv_csr(ctx, 0, n, hval, hrowPtr, hcol, v, Wv);
  barrierUpdateWv(ctx, n, numSlacks, slackDiag, v, Wv);
}

namespace {

// Objective part of the barrier gradient at the perturbed point (problem variables), as the
// barrier gradient forms it, plus the complementarity term of the iterate.
void perturbedObjectiveGrad(VPR_context *ctx, const double *xp, double *out) {
  BarrierData &b = ctx->ps.bar;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal;
  for (int i = 0; i < n; i++) {
    double g;
    if (!b.penaltyBarrierMode) {
      g = t.objGradInternal[i];
    } else if (!b.inFeasibilityMode) {
      g = t.objGradInternal[i] * b.objScalePen;
    } else if (b.barrierMode == BAR_MODE_RESTORATION && ctx->opt.bar_switchobj != 0) {
      const double w = ctx->opt.bar_switchobj == 1 ? b.proxScale * b.proxScale : b.proxDiag[i];
      g = b.proxWeight * w * (xp[i] - b.xRef[i]);
    } else {
      g = 0.0;
    }
    if (t.numCompConsInternal > 0) g += b.mpecGrad[i];
    out[i] = g;
  }
}

// Multipliers of the internal problem (constraints, then variables) from the barrier
// multipliers: a row measured from a lower bound or an equality row gives -lambda, a row
// measured from an upper bound +lambda; a constraint without a row (neither bound finite) and a
// cone constraint get 0; a variable takes its fixed-variable row or its bound rows.
void lambdaBarToInternal(VPR_context *ctx, const double *lambda) {
  const BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  const int n = t.nInternal, m = t.mInternal;
  const double B = ctx->opt.bndrange;
  for (int i = 0; i < m; i++) {
    const int row = b.conToRow[i];
    if (row == 0 || row > b.numEqRows + b.numIneqRows)
      t.lambdaInternal[i] = 0.0;
    else
      t.lambdaInternal[i] = (row > b.numEqRows && b.rowSide[row - 1] == 1) ? lambda[row - 1]
                                                                          : -lambda[row - 1];
  }
  int fixedRow = b.numConRows, bndRow = b.numConRows + b.numFixedRows;
  for (int j = 0; j < n; j++) {
    const bool lo = t.xLoInternal[j] > -B, up = t.xUpInternal[j] < B;
    double v = 0.0;
    if (lo && up && t.xBndTypeInternal[j] == 4) {
      v = -lambda[fixedRow++];
    } else if (lo && up) {
      v = lambda[bndRow + 1] - lambda[bndRow];
      bndRow += 2;
    } else if (up) {
      v = lambda[bndRow++];
    } else if (lo) {
      v = -lambda[bndRow++];
    }
    t.lambdaInternal[m + j] = v;
  }
}

// Product of the Hessian of the Lagrangian over the problem variables by a difference of
// barrier gradients at x + delta v and at x; 0, or 1 when the solve must end.
int hvFiniteDifference(VPR_context *ctx, int n, const double *x, const double *lambda,
                       const double *v, double *Wv) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  ProblemData &p = ctx->prob;
  ctx->ps.solveState = EVALGA;
  if (t.isLP) {
    for (int i = 0; i < n; i++) Wv[i] = 0.0;
    return 0;
  }
  setxpv(ctx, n, x, v, t.xInternal, &b.hvDelta);
  for (int i = 0; i < n; i++) b.objGradSaved[i] = t.objGradInternal[i];
  presolveUntransform(ctx);
  const bool lsq = ctx->isLsq && p.lsqNumRes > 0;  // least squares: residuals and their Jacobian
  const int rc = evaluateGA(ctx, p.x, p.lambda, &p.obj, lsq ? p.rsd : p.c, p.objGrad,
                            lsq ? p.rsdJac : p.jac, p.hess, p.hessVector, nullptr, nullptr,
                            nullptr, ctx->userParams);
  presolveTransform(ctx);
  if (rc != 0) {
    for (int i = 0; i < n; i++) t.objGradInternal[i] = b.objGradSaved[i];
    return 1;
  }
  int code = 0;
  perturbedObjectiveGrad(ctx, t.xInternal, b.gradPerturbed);
  for (int i = 0; i < n && code == 0; i++) {
    if (!std::isfinite(b.gradPerturbed[i])) {
      if (ctx->opt.outlev > 0)
        vpr_printf(ctx,
                   "ERROR: Objective gradient element objGrad[%d] undefined at perturbed point.\n",
                   i);
      code = VPR_RC_EVALUATION_FAILURE;
    }
    Wv[i] = b.gradPerturbed[i] - b.gradPhi[i];
  }
  long long pe = 0, pi = b.jacEqNnz;
  for (long long k = 0; k < t.nnzJInternal && code == 0; k++) {
    const int row = b.conToRow[t.jacIndexConsInternal[k]];
    if (row == 0 || row > b.numEqRows + b.numIneqRows) continue;
    const long long pos = row <= b.numEqRows ? pe++ : pi++;
    if (!std::isfinite(t.jacInternal[k])) {
      if (ctx->opt.outlev > 0)
        vpr_printf(ctx, "ERROR: Jacobian element jac[%lld] undefined at perturbed point.\n", k);
      code = VPR_RC_EVALUATION_FAILURE;
      break;
    }
    const double s = b.rowSide[row - 1] == 1 ? -1.0 : 1.0;
    Wv[t.jacIndexVarsInternal[k]] -= (s * t.jacInternal[k] - b.jacBar[pos]) * lambda[row - 1];
  }
  for (int i = 0; i < n; i++) Wv[i] /= b.hvDelta;
  ctx->ps.returnCode = code;
  for (int i = 0; i < n; i++) t.objGradInternal[i] = b.objGradSaved[i];
  if (code != 0) {
    if (ctx->opt.outlev > 0) vpr_printf(ctx, "       No further progress can be made.\n");
    ctx->ps.solveState = SOLVE_STATE_FINISHED;
    return 1;
  }
  return 0;
}

// The user's product routine; 0, or 1 when the solve must end.
int hvUserProduct(VPR_context *ctx, int n, const double *x, const double *lambda,
                  const double *v, double *Wv) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  ProblemData &p = ctx->prob;
  for (int i = 0; i < n; i++) {
    t.hessVectorInternal[i] = v[i];
    t.xInternal[i] = x[i];
  }
  lambdaBarToInternal(ctx, lambda);
  const int request =
      ctx->opt.hessian_no_f == 1 && b.inFeasibilityMode ? EVALHV_NO_F : EVALHV;
  const long long nm = (long long)t.mInternal + t.nInternal;
  if (b.penaltyBarrierMode && request == EVALHV)
    for (long long i = 0; i < nm; i++) t.lambdaInternal[i] /= b.objScalePen;
  ctx->ps.solveState = request;
  presolveUntransform(ctx);  // carries the vector with the point
  bool failed = callbackForH(ctx, request, p.x, p.lambda, &p.obj, p.c, p.objGrad, p.jac, p.hess,
                             p.hessVector, ctx->userParams) != 1;
  if (!failed) failed = evalHessVectorUndefined(ctx);
  presolveTransform(ctx);  // carries the product into the internal problem
  const double scale =
      b.penaltyBarrierMode && b.objScalePen != 1.0 && request == EVALHV ? b.objScalePen : 1.0;
  for (int i = 0; i < n; i++) Wv[i] = t.hessVectorInternal[i] * scale;
  return failed ? 1 : 0;
}

}  // namespace

int barrierComputeHv(VPR_context *ctx, int, int n, int numSlacks, long long nnzH, double *hval,
                     int32_t *, long long *hrowPtr, int32_t *hcol, double *slackDiag,
                     double *xBar, double *lambdaBar, const double *v, double *Hv) {
  (void)nnzH;
  const TransformData &t = ctx->tr;
  int failed = 0;
  switch (ctx->opt.hessopt) {
    case 1:
    case 2:
    case 3:
      multiplyHv_csr(ctx, 0, n, hval, hrowPtr, hcol, v, Hv);
      break;
    case 4:
      failed = hvFiniteDifference(ctx, n, xBar, lambdaBar, v, Hv);
      break;
    case 5:
      failed = hvUserProduct(ctx, n, xBar, lambdaBar, v, Hv);
      break;
    case 6: {
      QuasiNewtonData &q = ctx->qn;
      std::unique_ptr<double[]> work(new double[2 * (size_t)std::max(1, q.lbfgsStored)]);
      getbv(ctx, n, ctx->opt.lmsize, q.lbfgsRows, q.lbfgsMDim, v, q.lbfgsS, q.lbfgsY, q.lbfgsM,
            Hv, &q.lbfgsSigma, q.lbfgsStored, q.lbfgsOldest, work.get());
      break;
    }
    case 7:
      if (ctx->prob.lsqProductsOnly) {
        const int nr = t.lsqNumResInternal;
        std::unique_ptr<double[]> r(new double[(size_t)std::max(1, nr)]);
        multiplyAv_csr(ctx, 0, n, nr, t.lsqNnzJInternal, t.rsdJacInternal,
                       t.rsdJacInternalRowPtr, t.rsdJacInternalVars, v, r.get());
        multiplyATv_csr(ctx, 0, n, nr, t.lsqNnzJInternal, t.rsdJacInternal,
                        t.rsdJacInternalRowPtr, t.rsdJacInternalVars, r.get(), Hv);
      } else {
        multiplyHv_csr(ctx, 0, n, hval, hrowPtr, hcol, v, Hv);
      }
      break;
    default:
      return 0;
  }
  barrierUpdateWv(ctx, n, numSlacks, slackDiag, v, Hv);
  return failed;
}

namespace {

// Evaluates the Hessian of the Lagrangian through the dispatch and carries it into the internal
// problem; undefined entries become 0. 0, or 1 when the solve must end.
int evaluateHessian(VPR_context *ctx, int request) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  ProblemData &p = ctx->prob;
  const bool feasNoF = request == EVALH_NO_F && b.inFeasibilityMode;
  if (b.penaltyBarrierMode && !feasNoF) {
    const long long nm = (long long)t.mInternal + t.nInternal;
    for (long long i = 0; i < nm; i++) t.lambdaInternal[i] /= b.objScalePen;
  }
  presolveUntransform(ctx);
  int rc;
  if (ctx->isQpSub)
    rc = callbackForH(ctx, request, p.x, p.lambda, &p.obj, p.c, p.objGrad, p.jac, p.hess,
                      p.hessVector, ctx->userParams);
  else
    rc = callbackForH(ctx, request, p.x, p.lambda, nullptr, nullptr, nullptr, nullptr, p.hess,
                      nullptr, ctx->userParams);
  if (rc != 1) {
    presolveTransform(ctx);
    return 1;
  }
  evalZeroUndefinedHessian(ctx, true);
  presolveTransform(ctx);
  return 0;
}

}  // namespace

int barrierComputeH(VPR_context *ctx, int request, const double *x, const double *lambda,
                    double *slackDiag) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  const int n = t.nInternal;
  const int h = ctx->opt.hessopt;
  ctx->ps.solveState = request;
  for (int i = 0; i < n; i++) t.xInternal[i] = x[i];
  lambdaBarToInternal(ctx, lambda);
  const bool exactLike = (h == 1 || h == 7) && !t.isLP;
  if (exactLike) {
    if (!t.isQP || ctx->counters[SC_numHevals] < 1 || ctx->isQpSub) {
      if (evaluateHessian(ctx, request) != 0) return 1;
    } else if (b.inFeasibilityMode) {
      for (long long k = 0; k < t.nnzHInternal; k++) t.hessInternal[k] = 0.0;
    } else {
      presolveTransform(ctx);  // maps the stored application Hessian again
    }
  } else if (h == 2 || h == 3 || h == 6) {
    QuasiNewtonData &q = ctx->qn;
    // The objective part of the Lagrangian carries the barrier's objective factor exactly where
    // the barrier gradient does: in penalty-barrier mode.
    b.objScaleActive = b.penaltyBarrierMode ? 1 : 0;
    std::vector<double> w1(std::max(n, 1)), w2(std::max(n, 1)), w3(std::max(n, 1));
    formQN(ctx, n, q.lagGradNew, q.lagGradPrev, b.qnStep, t.hessInternal,
           ctx->counters[SC_numMajorIters], w1.data(), w2.data(), w3.data(), ctx->opt.lmsize,
           q.lbfgsS, q.lbfgsY, q.lbfgsM, q.lbfgsRows, q.lbfgsMDim, h, &q.lbfgsSigma,
           &q.lbfgsUpdates);
  }
  // The objective factor of penalty-barrier mode scales the objective part: the multipliers
  // were divided by it before the evaluation.
  if (b.penaltyBarrierMode && exactLike && b.objScalePen != 1.0 &&
      !(request == EVALH_NO_F && b.inFeasibilityMode))
    for (long long k = 0; k < t.nnzHInternal; k++) t.hessInternal[k] *= b.objScalePen;
  barrierSlackDiag(ctx, x, lambda, slackDiag);
  return 0;
}
