// Scaling of the internal problem.
#include "transform/scaling.h"

#include "context/runtime.h"

void scaleX(VPR_context *ctx, int n, const double *factors, const double *centers, double *x) {
  (void)ctx;
  for (int j = 0; j < n; j++) {
    if (centers) x[j] -= centers[j];
    if (factors) x[j] /= factors[j];
  }
}

void unscaleX(VPR_context *ctx, int n, const double *factors, const double *centers, double *x) {
  (void)ctx;
  for (int j = 0; j < n; j++) {
    if (factors) x[j] *= factors[j];
    if (centers) x[j] += centers[j];
  }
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
