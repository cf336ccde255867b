// Evaluations of the active-set method through the evaluation dispatch: function values, first
// derivatives into the row form, the Hessian of the Lagrangian (or its quasi-Newton update) and
// Hessian-vector products by every Hessian option.
#include <algorithm>
#include <cmath>
#include <vector>

#include "activeset/later_steps.h"
#include "activeset/slqp_steps.h"
#include "context/runtime.h"
#include "eval/evaluation.h"
#include "eval/findiff.h"
#include "linalg/quasi_newton.h"
#include "transform/error_measures.h"
#include "transform/presolve.h"

namespace {

bool isLsqRes(const VPR_context *ctx) { return ctx->isLsq && ctx->prob.lsqNumRes > 0; }

// User Hessian-vector product (hessopt product): Hv := H v at x.
int userHv(VPR_context *ctx, int request, int n, const double *x, const double *v, double *Hv) {
  TransformData &t = ctx->tr;
  ProblemData &p = ctx->prob;
  ctx->ps.solveState = EVALHV;
  std::copy(v, v + n, t.hessVectorInternal);
  std::copy(x, x + n, t.xInternal);
  presolveUntransform(ctx);
  bool failed;
  if (ctx->isQpSub)
    failed = callbackForH(ctx, request, p.x, p.lambda, &p.obj, p.c, p.objGrad, p.jac, p.hess,
                          p.hessVector, ctx->userParams) != 1;
  else
    failed = callbackForH(ctx, request, p.x, p.lambda, nullptr, nullptr, nullptr, nullptr,
                          p.hess, p.hessVector, ctx->userParams) != 1;
  if (!failed) failed = evalHessVectorUndefined(ctx);
  presolveTransform(ctx);
  std::copy(t.hessVectorInternal, t.hessVectorInternal + n, Hv);
  return failed ? 1 : 0;
}

// Finite-difference product (hessopt product_findiff) from gradients at x + h v.
int findiffHv(VPR_context *ctx, int n, const double *x, const double *lambda, const double *v,
              double *Hv) {
  TransformData &t = ctx->tr;
  ProblemData &p = ctx->prob;
  ActiveSetData &as = ctx->ps.as;
  ctx->ps.solveState = EVALGA;
  if (t.isLP) {
    std::fill(Hv, Hv + n, 0.0);
    return 0;
  }
  setxpv(ctx, n, x, v, t.xInternal, &as.hvFindiffStep);
  presolveUntransform(ctx);
  const bool lsq = isLsqRes(ctx);
  const int rc = evaluateGA(ctx, p.x, p.lambda, &p.obj, lsq ? p.rsd : p.c, p.objGrad,
                            lsq ? p.rsdJac : p.jac, p.hess, p.hessVector, nullptr, nullptr,
                            nullptr, ctx->userParams);
  presolveTransform(ctx);
  if (rc != 0 && !ctx->ps.crossoverMode) return 1;
  const int r = slqpFiniteDiffHv(ctx, as.hvFindiffStep, n, t.mInternal, t.nnzJInternal,
                                 t.objGradInternal, t.jacInternal, t.jacIndexConsInternal,
                                 t.jacIndexVarsInternal, as.slqpGrad, as.slqpJac, lambda,
                                 t.cBndTypeInternal, Hv, as.conRowMap, ctx->opt.outlev);
  ctx->ps.returnCode = r;
  if (r < 0) {
    ctx->ps.solveState = SOLVE_STATE_FINISHED;
    return 1;
  }
  return 0;
}

// Quasi-Newton update of the stored Hessian approximation after an accepted step: Lagrangian
// gradients (internal convention) at the new and the previous point with the current
// multipliers, and the accepted step.
void quasiNewtonUpdate(VPR_context *ctx) {
  TransformData &t = ctx->tr;
  ActiveSetData &as = ctx->ps.as;
  QuasiNewtonData &q = ctx->qn;
  const int n = t.nInternal, m = t.mInternal;
  if (!q.objGradPrev || !q.jacPrevInternal) return;
  // One update per accepted step, with that step and the gradient change across it. The
  // Hessian is requested again after a rejected trial, when slqpStep holds the rejected step
  // and the gradients are still those of the last accepted pair: another update would pair
  // them wrongly (and repeats of it drive the matrix to overflow and indefiniteness).
  const long long iter = ctx->counters[SC_numMajorIters];
  if (iter > 0) {
    if (!as.stepAccepted || as.qnUpdatedIter == iter) return;
    as.qnUpdatedIter = iter;
  }
  double *lagNew = as.solveAccum, *lagPrev = as.solveBest;
  getDualFeas(ctx, n, m, t.nnzJInternal, t.jacIndexConsInternal, t.jacIndexVarsInternal,
              t.jacInternal, t.objGradInternal, t.lambdaInternal, t.cBndTypeInternal, lagNew);
  getDualFeas(ctx, n, m, t.nnzJInternal, t.jacIndexConsInternal, t.jacIndexVarsInternal,
              q.jacPrevInternal, q.objGradPrev, t.lambdaInternal, t.cBndTypeInternal, lagPrev);
  formQN(ctx, n, lagNew, lagPrev, as.slqpStep, t.hessInternal, ctx->counters[SC_numMajorIters],
         as.eqpWork4, as.eqpWork5, as.eqpWork6, ctx->opt.lmsize, q.lbfgsS, q.lbfgsY, q.lbfgsM,
         q.lbfgsRows, q.lbfgsMDim, ctx->opt.hessopt, &q.lbfgsSigma, &q.lbfgsUpdates);
}

// Flag 1 at iteration 0: a start multiplier of a one-sided constraint gets its sign and size.
void forceStartMultipliers(VPR_context *ctx) {
  TransformData &t = ctx->tr;
  if (ctx->counters[SC_numMajorIters] != 0) return;
  for (int i = 0; i < t.mInternal; i++) {
    if (t.cBndTypeInternal[i] == BND_LOWER)
      t.lambdaInternal[i] = std::min(t.lambdaInternal[i], -1.0);
    else if (t.cBndTypeInternal[i] == BND_UPPER)
      t.lambdaInternal[i] = std::max(t.lambdaInternal[i], 1.0);
  }
}

}  // namespace

int slqpComputeFC(VPR_context *ctx, const double *x, double *obj, double *r) {
  TransformData &t = ctx->tr;
  ProblemData &p = ctx->prob;
  ActiveSetData &as = ctx->ps.as;
  ctx->ps.evalOk = 1;
  ctx->ps.solveState = EVALFC;
  std::copy(x, x + t.nInternal, t.xInternal);
  presolveUntransform(ctx);
  const int rc = callbackForFC(ctx, EVALFC, p.x, p.lambda, &p.obj, isLsqRes(ctx) ? p.rsd : p.c,
                               p.objGrad, p.jac, nullptr, nullptr, ctx->userParams);
  presolveTransform(ctx);
  if (rc != 0 && rc != VPR_RC_EVALUATION_FAILURE && rc != -402 && rc != -412) return 1;
  *obj = t.objInternal;
  if (!std::isfinite(*obj)) ctx->ps.evalOk = 0;
  if (slqpFormC(ctx, as.slqpNumRows, t.mInternal, t.numEqCons, t.cInternal, t.cLoInternal,
                t.cUpInternal, t.cBndTypeInternal, r, x) >= 0)
    ctx->ps.evalOk = 0;
  return 0;
}

int slqpComputeGA(VPR_context *ctx, const double *x, double *g, double *normG, double *aVal) {
  TransformData &t = ctx->tr;
  ProblemData &p = ctx->prob;
  ActiveSetData &as = ctx->ps.as;
  ctx->ps.solveState = EVALGA;
  if (!(t.isLP && ctx->counters[SC_numGAevals] >= 1)) {
    std::copy(x, x + t.nInternal, t.xInternal);
    presolveUntransform(ctx);
    const bool lsq = isLsqRes(ctx);
    double *jac = lsq ? p.rsdJac : p.jac;
    const int rc = evaluateGA(ctx, p.x, p.lambda, &p.obj, lsq ? p.rsd : p.c, p.objGrad, jac,
                              p.hess, p.hessVector, as.misqpMode ? as.misqpBestX : nullptr,
                              as.misqpMode ? &as.misqpBestObj : nullptr,
                              as.misqpMode ? as.misqpBestC : nullptr, ctx->userParams);
    if (rc != 0 && !ctx->ps.crossoverMode) {
      presolveTransform(ctx);
      return 1;
    }
    const bool bad = evalCheckAppDerivatives(ctx, jac, lsq ? 0 : p.nnzJ) != 0;
    presolveTransform(ctx);
    if (bad) return 1;
  }
  if (ctx->ps.returnCode < 0) return 1;
  ctx->ps.returnCode =
      slqpFormGA(ctx, t.nInternal, t.mInternal, as.slqpNumRows, t.nnzJInternal, t.jacInternal,
                 t.jacIndexVarsInternal, t.jacIndexConsInternal, aVal, as.slqpJacRow,
                 as.slqpJacCol, g, t.cBndTypeInternal, as.jacColPtr, as.slqpIntWork,
                 as.conRowMap, normG, ctx->opt.outlev, t.objGradInternal, x);
  return ctx->ps.returnCode < 0 ? 1 : 0;
}

int slqpComputeH(VPR_context *ctx, int initFlag, int request, const double *x,
                 const double *lambda, double *) {
  TransformData &t = ctx->tr;
  ProblemData &p = ctx->prob;
  ActiveSetData &as = ctx->ps.as;
  ctx->ps.solveState = request;
  std::copy(x, x + t.nInternal, t.xInternal);
  if (initFlag == 0) {
    // The row multipliers reach the internal problem through the mapping.
    as.lambdaMapX = x;
    as.lambdaMapRow = lambda;
    if (slqpLaterStep(ctx, STEP_slqpLambdaTransformToPre)) return 1;
    const bool needed = !t.isLP && (as.stepAccepted || as.slqpNumRows > 0) &&
                        as.lpSolveMode < 2 && as.multiLPCount < 2 && as.useQPStep == 0;
    if (!needed) return 0;
  } else {
    forceStartMultipliers(ctx);
    // A linear program has no curvature: its QP step (mixed-integer SQP only) has the zero
    // Hessian, and the problem defines no Hessian to evaluate.
    if (t.isLP) return 0;
  }
  const int h = ctx->opt.hessopt;
  if ((request == EVALH || request == EVALH_NO_F) && (h == 2 || h == 3 || h == 6)) {
    quasiNewtonUpdate(ctx);
    return 0;
  }
  if (h != 1 && h != 7) return 0;
  presolveUntransform(ctx);
  if ((request == EVALH || request == EVALH_NO_F) && ctx->counters[SC_numHevals] >= 1 &&
      (t.isLP || t.isQP) && !ctx->isQpSub) {
    presolveTransform(ctx);
    return 0;
  }
  int rc;
  if (ctx->isQpSub)
    rc = callbackForH(ctx, request, p.x, p.lambda, &p.obj, p.c, p.objGrad, p.jac, p.hess,
                      p.hessVector, ctx->userParams);
  else
    rc = callbackForH(ctx, request, p.x, p.lambda, nullptr, nullptr, nullptr, nullptr, p.hess,
                      p.hessVector, ctx->userParams);
  if (rc != 1) {
    presolveTransform(ctx);
    return 1;
  }
  evalZeroUndefinedHessian(ctx, initFlag == 0);
  presolveTransform(ctx);
  return 0;
}

int slqpComputeHv(VPR_context *ctx, int request, int n, long long nnzH, double *hval,
                  int32_t *hrow, long long *hrowPtr, int32_t *hcol, double *x, double *lambda,
                  const double *v, double *Hv) {
  switch (ctx->opt.hessopt) {
    case 1:
    case 2:
    case 3:
    case 7:
      slqpGetHv(ctx, n, nnzH, hval, hrow, hrowPtr, hcol, lambda, v, Hv);
      return 0;
    case 6: {
      // The product's work holds two entries per stored pair (up to 2 lmsize), which may exceed
      // the active-set work vectors of a small problem.
      QuasiNewtonData &q = ctx->qn;
      std::vector<double> work(2 * static_cast<size_t>(std::max(q.lbfgsStored, 1)));
      getbv(ctx, n, ctx->opt.lmsize, q.lbfgsRows, q.lbfgsMDim, v, q.lbfgsS, q.lbfgsY, q.lbfgsM,
            Hv, &q.lbfgsSigma, q.lbfgsStored, q.lbfgsOldest, work.data());
      return 0;
    }
    case 4:
      return findiffHv(ctx, n, x, lambda, v, Hv);
    case 5:
      return userHv(ctx, request, n, x, v, Hv);
    default:
      return 0;
  }
}
