// Maps between the application and the internal problem: one linear pass over the application
// arrays per evaluation, with a running counter for the internal index.
#include "transform/transform_maps.h"

#include <memory>
#include <vector>

#include "context/runtime.h"
#include "transform/scaling.h"

namespace {

inline bool varRemoved(const TransformData &t, int j) { return t.varRemoved && t.varRemoved[j]; }
inline bool conRemoved(const TransformData &t, int i) { return t.conRemoved && t.conRemoved[i]; }
inline int varReason(const TransformData &t, int j) {
  return t.varRemoveReason ? t.varRemoveReason[j] : 0;
}
inline int conReason(const TransformData &t, int i) {
  return t.conRemoveReason ? t.conRemoveReason[i] : 0;
}
// A kept range row carried as two internal rows.
inline bool rowSplit(const TransformData &t, const ProblemData &p, int i) {
  return t.conSplit && t.conSplit[i] == 1 && p.cBndType && p.cBndType[i] == BND_BOTH;
}
inline bool scaleOn(const VPR_context *ctx) {
  return ctx->opt.scale != 0 && ctx->tr.scaleFactors != nullptr;
}
inline bool hessianRequest(const VPR_context *ctx) {
  const int h = ctx->opt.hessopt, s = ctx->ps.solveState;
  return (h == 1 || h == 7) && (s == EVALH || s == EVALH_NO_F);
}
inline bool productRequest(const VPR_context *ctx) {
  const int s = ctx->ps.solveState;
  return ctx->opt.hessopt == 5 && (s == EVALHV || s == EVALHV_NO_F);
}
// The requests that evaluate neither the gradient nor the Jacobian: the internal gradient and
// Jacobian still hold the values of the last derivative evaluation, which are the ones in the
// application arrays, so they are not carried again (nor negated or scaled again).
inline bool derivativesUnchanged(const VPR_context *ctx) {
  if (!ctx->scalingDone && ctx->opt.scale != 0) return false;  // the factors need them
  const int s = ctx->ps.solveState;
  return s == EVALFC || s == EVALH || s == EVALH_NO_F || s == EVALHV || s == EVALHV_NO_F;
}

// Once the scale factors are chosen, the Jacobian is scaled while it is carried (one pass over
// the entries instead of two); the factor of an entry is d(variable) * s(internal row).
bool scaleWhileCarrying(const VPR_context *ctx) {
  const TransformData &t = ctx->tr;
  const bool splits = t.mInternal > t.splitRowStart;
  return ctx->opt.scale != 0 && ctx->scalingDone && t.scaleFactors && t.varShift && t.conShift &&
         (!splits || t.splitPartner);
}

// Step 3: the row-wise copy of the Jacobian and the kept entries (and those of the duplicate
// rows) into the internal Jacobian, scaled when `scaled` is set.
void carryJacobian(VPR_context *ctx, bool scaled) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  // The row-wise copy feeds the substitution of step 5 at every evaluation; the other rows it
  // serves (removed by reductions, which take linear rows only) keep their coefficients, so
  // without substituted variables it is not rewritten.
  const bool rowCopy = t.hasSubstitutedVars && t.numPresolveSingletons > 0 && !t.substJacAliased &&
                       t.substJacVal;
  if (rowCopy) {
    for (int i = 0; i < p.m; i++) t.substJacFill[i] = 0;
  }
  const int32_t *rows = p.jacIndexCons, *vars = p.jacIndexVars;
  const double *val = p.jac;
  double *out = t.jacInternal;
  long long pos = 0, dup = t.splitJacStart;
  if (!scaled) {
    const int32_t *vRem = t.varRemoved, *cRem = t.conRemoved;
    const int32_t *split = t.conSplit, *kinds = p.cBndType;
    auto isSplit = [&](int r) { return split && split[r] == 1 && kinds && kinds[r] == BND_BOTH; };
    if (rowCopy) {
      for (long long k = 0; k < p.nnzJ; k++) {
        const int r = rows[k], j = vars[k];
        const double v = val[k];
        t.substJacVal[t.substJacRowPtr[r] + t.substJacFill[r]++] = v;
        if ((vRem && vRem[j]) || (cRem && cRem[r])) continue;
        out[pos++] = v;
        if (isSplit(r)) out[dup++] = v;
      }
    } else {
      for (long long k = 0; k < p.nnzJ; k++) {
        const int r = rows[k], j = vars[k];
        const double v = val[k];
        if ((vRem && vRem[j]) || (cRem && cRem[r])) continue;
        out[pos++] = v;
        if (isSplit(r)) out[dup++] = v;
      }
    }
  } else {
    // Internal row (or -1 when removed) and duplicate row (or -1) of each application row,
    // internal variable (or -1) of each application variable.
    // Uninitialized on purpose: every entry is written below.
    std::unique_ptr<int32_t[]> rowTo(new int32_t[(size_t)p.m + 1]),
        dupTo(new int32_t[(size_t)p.m + 1]), varTo(new int32_t[(size_t)p.n + 1]);
    for (int i = 0; i < p.m; i++) {
      const bool kept = !conRemoved(t, i);
      rowTo[i] = kept ? i - t.conShift[i] : -1;
      dupTo[i] = kept && rowSplit(t, p, i) ? t.splitPartner[i - t.conShift[i]] : -1;
    }
    for (int j = 0; j < p.n; j++) varTo[j] = varRemoved(t, j) ? -1 : j - t.varShift[j];
    const double *s = t.scaleFactors, *d = t.xScaleFactorsInternal;
    for (long long k = 0; k < p.nnzJ; k++) {
      const int r = rows[k], j = vars[k];
      const double v = val[k];
      if (rowCopy) t.substJacVal[t.substJacRowPtr[r] + t.substJacFill[r]++] = v;
      const int ri = rowTo[r], ji = varTo[j];
      if ((ri | ji) < 0) continue;
      const double dj = d ? d[ji] : 1.0;
      out[pos++] = v * (d ? dj * s[ri] : s[ri]);
      const int rd = dupTo[r];
      if (rd >= 0) out[dup++] = v * (d ? dj * s[rd] : s[rd]);
    }
  }
  // With an aliased row copy only the fill counts are needed.
  if (t.hasSubstitutedVars && t.substJacAliased && t.substJacFill) {
    for (int i = 0; i < p.m; i++)
      t.substJacFill[i] = (int32_t)(t.substJacRowPtr[i + 1] - t.substJacRowPtr[i]);
  }
}

// Step 5: each substituted variable is recomputed so that its row sits on its bound; the
// objective and (into w, when given) the gradients of the row's other variables carry its
// contribution.
void substituteVariables(VPR_context *ctx, double *w) {
  ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  for (int k = 0; k < p.n; k++) {
    if (!varRemoved(t, k) || varReason(t, k) != VAR_FREE_COLUMN_SINGLETON) continue;
    const int r = t.substRow[k];
    const double a = t.substCoef[k], g = t.substObjCoef[k];
    const double rest = p.c[r] - a * p.x[k];
    const double b = p.cBndType[r] == BND_UPPER ? p.cUpBnds[r] : p.cLoBnds[r];
    const double xk = (b - rest) / a;
    p.obj = p.obj - p.x[k] * g + xk * g;
    if (w) {
      const long long start = t.substJacRowPtr[r], end = start + t.substJacFill[r];
      for (long long e = start; e < end; e++) {
        if (t.substJacVar[e] != k) w[t.substJacVar[e]] -= (g / a) * t.substJacVal[e];
      }
    }
    p.x[k] = xk;
    p.c[r] = a * xk + rest;
  }
  t.objInternal = p.obj;
}

// Step 9: the residual Jacobian entries of kept variables, by residual.
void carryResidualJacobian(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  std::vector<long long> fill((size_t)p.lsqNumRes, 0);
  for (long long k = 0; k < p.lsqNnzJ; k++) {
    const int j = (int)p.rsdJacIndexVars[k];
    if (varRemoved(t, j)) continue;
    const long long r = p.rsdJacIndexRsds[k];
    t.rsdJacInternal[t.rsdJacInternalRowPtr[r] + fill[(size_t)r]++] = p.rsdJac[k];
  }
}

}  // namespace

void presolveTransform(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  const bool derivatives = !derivativesUnchanged(ctx);
  const bool product = productRequest(ctx);
  t.objInternal = p.obj;
  const bool jacobianScaled = scaleWhileCarrying(ctx);
  if (derivatives && p.nnzJ > 0 && t.jacInternal) carryJacobian(ctx, jacobianScaled);
  // Gradient with the substituted variables' contributions.
  const bool substitutes = t.hasSubstitutedVars && t.numPresolveSingletons > 0;
  std::vector<double> w;
  const double *grad = p.objGrad;
  if (substitutes) {
    if (derivatives) {
      w.assign(p.objGrad, p.objGrad + p.n);
      grad = w.data();
    }
    substituteVariables(ctx, derivatives ? w.data() : nullptr);
  }
  const int mI = t.mInternal;
  const bool carryGrad = derivatives && t.objGradInternal && grad;
  const bool carryProduct = product && t.hessVectorInternal && p.hessVector;
  {
    const int32_t *removed = t.varRemoved;
    const double *x = p.x, *lambdaX = p.lambda + p.m, *hv = p.hessVector;
    double *xI = t.xInternal, *gradI = t.objGradInternal, *hvI = t.hessVectorInternal;
    double *lambdaXI = t.lambdaInternal + mI;
    int j = 0;
    for (int k = 0; k < p.n; k++) {
      if (removed && removed[k]) continue;
      xI[j] = x[k];
      if (carryGrad) gradI[j] = grad[k];
      if (carryProduct) hvI[j] = hv[k];
      lambdaXI[j] = lambdaX[k];
      j++;
    }
  }
  int i2 = 0, s = t.splitRowStart;
  for (int i = 0; i < p.m; i++) {
    if (conRemoved(t, i)) continue;
    t.cInternal[i2] = p.c[i];
    if (rowSplit(t, p, i)) {
      t.cInternal[s] = p.c[i];
      t.lambdaInternal[s] = 0.0;
      s++;
    }
    t.lambdaInternal[i2] = p.lambda[i];
    i2++;
  }
  if (hessianRequest(ctx)) presolveHessAppToPre(ctx);
  if (derivatives && ctx->isLsq && ctx->opt.hessopt == 7 && p.rsdJac && t.rsdJacInternal)
    carryResidualJacobian(ctx);
  double *gradInternal = carryGrad ? t.objGradInternal : nullptr;
  if (p.objGoal == 1) {
    transformMaximizeToMinimize(ctx, mI, t.nInternal, &t.objInternal, gradInternal,
                                t.nnzHInternal, t.hessInternal, t.lambdaInternal,
                                t.hessVectorInternal);
  }
  if (ctx->opt.scale != 0 && t.scaleFactors) {
    scaleAll(ctx, t.scaleFactors, mI, t.nInternal, &t.objInternal, t.xInternal, t.cInternal,
             t.cLoInternal, t.cUpInternal,
             derivatives && !jacobianScaled && t.jacInternal && t.jacIndexConsInternal
                 ? t.nnzJInternal
                 : 0,
             t.jacInternal,
             t.jacIndexConsInternal, t.nnzHInternal, t.hessInternal, t.lambdaInternal,
             t.hessVectorInternal, gradInternal);
  }
}

void presolveHessAppToPre(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  const int h = ctx->opt.hessopt;
  if (!p.hess || !t.hessInternal || !(h == 1 || h == 7 || h == 2 || h == 3)) return;
  if (!t.hessRowPtrInternal) return;
  std::vector<long long> fill((size_t)t.nInternal, 0);
  for (long long k = 0; k < p.nnzH; k++) {
    const int row = p.hessIndexRows[k], col = p.hessIndexCols[k];
    if (varRemoved(t, row) || varRemoved(t, col)) continue;
    const int r = t.varShift ? row - t.varShift[row] : row;
    t.hessInternal[t.hessRowPtrInternal[r] + fill[(size_t)r]++] = p.hess[k];
  }
}

void presolveUntransform(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  const int mI = t.mInternal;
  if (ctx->opt.scale != 0 && t.scaleFactors)
    unscaleAll(ctx, t.scaleFactors, mI, t.nInternal, t.xInternal, t.lambdaInternal);
  if (p.objGoal == 1) transformMinimizeToMaximize(ctx, mI, t.nInternal, t.lambdaInternal);
  const int s = ctx->ps.solveState, h = ctx->opt.hessopt;
  const bool product = productRequest(ctx) && t.hessVectorInternal && p.hessVector;
  const bool noObjective = ((h == 1 || h == 7) && s == EVALH_NO_F) || (h == 5 && s == EVALHV_NO_F);
  int j = 0;
  for (int k = 0; k < p.n; k++) {
    if (!varRemoved(t, k)) {
      p.x[k] = t.xInternal[j];
      p.lambda[p.m + k] = t.lambdaInternal[mI + j];
      if (product) p.hessVector[k] = t.hessVectorInternal[j];
      j++;
      continue;
    }
    p.lambda[p.m + k] = 0.0;
    if (varReason(t, k) == VAR_FREE_COLUMN_SINGLETON) {
      // The row through which it was substituted carries the objective coefficient.
      p.lambda[t.substRow[k]] = noObjective ? 0.0 : -t.substObjCoef[k] / t.substCoef[k];
    } else {
      p.x[k] = t.xLoSaved[k];
    }
    if (product) p.hessVector[k] = 0.0;
  }
  int i2 = 0, d = t.splitRowStart;
  for (int i = 0; i < p.m; i++) {
    if (!conRemoved(t, i)) {
      double lam = t.lambdaInternal[i2++];
      if (rowSplit(t, p, i)) lam += t.lambdaInternal[d++];
      p.lambda[i] = lam;
    } else if (conReason(t, i) != CON_SUBSTITUTION_ROW) {
      p.lambda[i] = 0.0;
    }
  }
  // The objective of the internal point in application terms: the value the driver reports
  // after the final untransform (an evaluation that follows overwrites it).
  p.obj = presolveObjPreToApp(ctx, t.objInternal);
}

void transformMaximizeToMinimize(VPR_context *ctx, int m, int n, double *obj, double *grad,
                                 long long nnzH, double *hess, double *lambda,
                                 double *hessVector) {
  *obj = -*obj;
  if (grad)
    for (int j = 0; j < n; j++) grad[j] = -grad[j];
  if (hessianRequest(ctx)) {
    for (long long k = 0; hess && k < nnzH; k++) hess[k] = -hess[k];
  } else if (productRequest(ctx)) {
    for (int j = 0; hessVector && j < n; j++) hessVector[j] = -hessVector[j];
  }
  transformMinimizeToMaximize(ctx, m, n, lambda);
}

void transformMinimizeToMaximize(VPR_context *ctx, int m, int n, double *lambda) {
  (void)ctx;
  const long long count = (long long)m + n;
  for (long long i = 0; lambda && i < count; i++) lambda[i] = -lambda[i];
}

void presolveXAppToPre(VPR_context *ctx, const double *xApp, double *xPre) {
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  int j = 0;
  for (int k = 0; k < p.n; k++) {
    if (!varRemoved(t, k)) xPre[j++] = xApp[k];
  }
  if (scaleOn(ctx)) scaleX(ctx, t.nInternal, t.xScaleFactorsInternal, t.xScaleCentersInternal, xPre);
}

void presolveXPreToApp(VPR_context *ctx, const double *xPre, double *xApp) {
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  std::vector<double> unscaled;
  const double *v = xPre;
  if (scaleOn(ctx)) {
    unscaled.assign(xPre, xPre + t.nInternal);
    unscaleX(ctx, t.nInternal, t.xScaleFactorsInternal, t.xScaleCentersInternal, unscaled.data());
    v = unscaled.data();
  }
  int j = 0;
  for (int k = 0; k < p.n; k++) {
    if (!varRemoved(t, k))
      xApp[k] = v[j++];
    else if (varReason(t, k) != VAR_FREE_COLUMN_SINGLETON)
      xApp[k] = t.xLoSaved[k];
  }
}

void presolveCPreToApp(VPR_context *ctx, const double *cPre, double *cApp) {
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  const bool scaled = scaleOn(ctx);
  int i2 = 0;
  for (int i = 0; i < p.m; i++) {
    if (conRemoved(t, i)) {
      cApp[i] = p.c[i];
      continue;
    }
    cApp[i] = scaled ? cPre[i2] / t.scaleFactors[i2] : cPre[i2];
    i2++;
  }
}

double presolveObjScale(const VPR_context *ctx) {
  return transformObjScale(ctx->tr, ctx->opt.scale != 0);
}

double presolveObjPreToApp(VPR_context *ctx, double objPre) {
  const TransformData &t = ctx->tr;
  double f = objPre;
  if (scaleOn(ctx)) f /= t.scaleFactors[t.mInternal];
  if (ctx->prob.objGoal == 1) f = -f;
  return f;
}
