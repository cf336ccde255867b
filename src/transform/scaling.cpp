// Scaling of the internal problem: the choice of the row and objective factors at the first
// transform, and the per-evaluation scaling and unscaling.
#include "transform/scaling.h"

#include <cmath>

#include "context/runtime.h"

namespace {

constexpr double kTiny = 4.440892098500626e-16;    // 2^-51: smaller factors count as absent
constexpr double kUnitTol = 2.220446049250313e-16;  // 2^-52: a factor this close to 1 is 1

// A row or objective whose largest derivative magnitude is big is scaled down to 100, never by
// less than 1e-8; a small or empty one keeps factor 1.
double factorFromLargest(double largest) {
  if (largest < kTiny) return 1.0;
  const double t = 100.0 / largest;
  if (t > 1.0) return 1.0;
  return t > 1e-8 ? t : 1e-8;
}

bool differsFromOne(double sigma) { return std::fabs(sigma - 1.0) >= kUnitTol; }

// Chooses s_0 .. s_{m-1} and sigma from the internal Jacobian and gradient of the start point
// (before scaling), the caller's factors and the options, then scales the bounds once.
void chooseFactors(VPR_context *ctx, double *sf, int m, int n, double *cLo, double *cUp,
                   long long nnzJ, const double *jac, const int32_t *jacRows,
                   const double *objGrad) {
  const int scale = ctx->opt.scale;
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  for (int i = 0; i <= m; i++) sf[i] = scale == 2 ? 1.0 : 0.0;
  const bool computed = scale == 1 || scale == 3, callers = scale == 1 || scale == 2;
  if (computed) {
    for (long long k = 0; k < nnzJ; k++) {
      const double a = std::fabs(jac[k]);
      if (a > sf[jacRows[k]]) sf[jacRows[k]] = a;
    }
    for (int i = 0; i < m; i++) sf[i] = factorFromLargest(sf[i]);
  }
  if (callers && t.cScaleFactorsInternal) {
    for (int i = 0; i < m; i++) {
      if (t.cScaleFactorsInternal[i] >= kTiny) sf[i] = t.cScaleFactorsInternal[i];
    }
  }
  if (computed) {
    double largest = sf[m];
    for (int j = 0; objGrad && j < n; j++) {
      if (std::fabs(objGrad[j]) > largest) largest = std::fabs(objGrad[j]);
    }
    sf[m] = factorFromLargest(largest);
  }
  if (callers && p.objScaleSet && p.objScaleFactor >= kTiny) sf[m] = p.objScaleFactor;
  if (ctx->opt.hessopt == 7) sf[m] = 1.0;  // Gauss-Newton keeps the residual form
  const double R = ctx->opt.bndrange;
  for (int i = 0; i < m; i++) {
    if (cLo[i] > -R) cLo[i] *= sf[i];
    if (cUp[i] < R) cUp[i] *= sf[i];
  }
  scaleVariableBounds(ctx, n, t.xScaleFactorsInternal, t.xScaleCentersInternal, t.xLoInternal,
                      t.xUpInternal);
}

}  // namespace

void scaleAll(VPR_context *ctx, double *scaleFactors, int m, int n, double *obj, double *x,
              double *c, double *cLo, double *cUp, long long nnzJ, double *jac,
              const int32_t *jacRows, long long nnzH, double *hess, double *lambda,
              double *hessVector, double *objGrad) {
  if (ctx->opt.scale == 0) return;
  TransformData &t = ctx->tr;
  if (!ctx->scalingDone) {
    // A node solve that keeps the previous solve's work keeps its factors and scaled bounds.
    if (ctx->warmStart != 2)
      chooseFactors(ctx, scaleFactors, m, n, cLo, cUp, nnzJ, jac, jacRows, objGrad);
    ctx->scalingDone = 1;
  }
  const double *d = t.xScaleFactorsInternal;
  const double sigma = scaleFactors[m];
  const double *s = scaleFactors;
  scaleX(ctx, n, d, t.xScaleCentersInternal, x);
  *obj *= sigma;
  for (int i = 0; i < m; i++) c[i] *= s[i];
  if (objGrad) {
    if (d)
      for (int j = 0; j < n; j++) objGrad[j] *= d[j];
    if (sigma != 1.0)
      for (int j = 0; j < n; j++) objGrad[j] *= sigma;
  }
  if (d) {
    const int32_t *vars = t.jacIndexVarsInternal;
    for (long long k = 0; k < nnzJ; k++) jac[k] *= d[vars[k]] * s[jacRows[k]];
  } else {
    for (long long k = 0; k < nnzJ; k++) jac[k] *= s[jacRows[k]];
  }
  const int h = ctx->opt.hessopt, state = ctx->ps.solveState;
  if ((h == 1 || h == 7) && (state == EVALH || state == EVALH_NO_F)) {
    if (hess && t.hessIndexRowsInternal && t.hessIndexColsInternal)
      scaleH(ctx, d, m, scaleFactors, nnzH, hess, t.hessIndexRowsInternal,
             t.hessIndexColsInternal);
  } else if (h == 5 && (state == EVALHV || state == EVALHV_NO_F) && differsFromOne(sigma)) {
    for (int j = 0; hessVector && j < n; j++) hessVector[j] *= sigma;
  }
  for (int i = 0; i < m; i++) lambda[i] /= s[i];
  // The bound multiplier of x~ = (x - c) / d is d times that of x: stationarity in x~ is d times
  // stationarity in x.
  if (d)
    for (int j = 0; j < n; j++) lambda[m + j] *= d[j];
  if (differsFromOne(sigma)) {
    const long long count = (long long)m + n;
    for (long long i = 0; i < count; i++) lambda[i] *= sigma;
  }
  // The residual Jacobian of a Gauss-Newton problem, carried with the other derivatives.
  if (objGrad && d && ctx->isLsq && h == 7 && t.rsdJacInternal && ctx->prob.rsdJac) {
    for (long long k = 0; k < t.lsqNnzJInternal; k++) t.rsdJacInternal[k] *= d[t.rsdJacInternalVars[k]];
  }
}

void unscaleAll(VPR_context *ctx, const double *scaleFactors, int m, int n, double *x,
                double *lambda) {
  if (ctx->opt.scale == 0) return;
  const TransformData &t = ctx->tr;
  unscaleX(ctx, n, t.xScaleFactorsInternal, t.xScaleCentersInternal, x);
  for (int i = 0; i < m; i++) lambda[i] *= scaleFactors[i];
  if (const double *d = t.xScaleFactorsInternal)
    for (int j = 0; j < n; j++) lambda[m + j] /= d[j];
  const double sigma = scaleFactors[m];
  if (differsFromOne(sigma)) {
    const long long count = (long long)m + n;
    for (long long i = 0; i < count; i++) lambda[i] /= sigma;
  }
}

void scaleH(VPR_context *ctx, const double *xFactors, int m, const double *scaleFactors,
            long long nnzH, double *hess, const int32_t *rows, const int32_t *cols) {
  (void)ctx;
  if (xFactors) {
    for (long long k = 0; k < nnzH; k++) hess[k] *= xFactors[rows[k]] * xFactors[cols[k]];
  }
  const double sigma = scaleFactors[m];
  if (differsFromOne(sigma)) {
    for (long long k = 0; k < nnzH; k++) hess[k] *= sigma;
  }
}

void scaleX(VPR_context *ctx, int n, const double *factors, const double *centers, double *x) {
  (void)ctx;
  if (centers)
    for (int j = 0; j < n; j++) x[j] -= centers[j];
  if (factors)
    for (int j = 0; j < n; j++) x[j] /= factors[j];
}

void unscaleX(VPR_context *ctx, int n, const double *factors, const double *centers, double *x) {
  (void)ctx;
  if (factors)
    for (int j = 0; j < n; j++) x[j] *= factors[j];
  if (centers)
    for (int j = 0; j < n; j++) x[j] += centers[j];
}

void scaleVariableBounds(VPR_context *ctx, int n, const double *factors, const double *centers,
                         double *lo, double *up) {
  const double B = ctx->opt.bndrange;
  if (centers) {
    for (int j = 0; j < n; j++) {
      if (lo[j] > -B) lo[j] -= centers[j];
      if (up[j] < B) up[j] -= centers[j];
    }
  }
  if (factors) {
    for (int j = 0; j < n; j++) {
      if (lo[j] > -B) lo[j] /= factors[j];
      if (up[j] < B) up[j] /= factors[j];
    }
  }
}
