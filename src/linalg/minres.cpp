#include "linalg/minres.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "context/runtime.h"
#include "linalg/blas.h"
#include "linalg/sparse.h"

void minres_(const int *n_, const double *b, double *r1, double *r2, double *v, double *w,
             double *w1, double *w2, double *x, double *y, const nnzint *nnz, const double *vals,
             const int *rows, const int *cols, const int *checkA, const int *precon,
             const double *shift_, const int *nout, const int *itnlim_, const double *rtol_,
             int *istop, int *itn, double *anorm, double *acond, double *rnorm, double *ynorm,
             VPR_context *ctx) {
  (void)nout;
  const double eps = 2.22e-16;
  const int n = *n_;
  const double shift = *shift_;
  const int itnlim = *itnlim_;
  const double rtol = *rtol_;
  if (*precon) {
    printf("MINRES Preconditioner not implemented yet!\n");
    fflush(stdout);
    vpr_error_exit(ctx, VPR_RC_INTERNAL_FAILURE);
  }
  auto applyH = [&](const double *in, double *out) {
    multiplyHv(ctx, 0, n, *nnz, vals, rows, cols, in, out);
  };

  *istop = 0;
  *itn = 0;
  *anorm = 0.0;
  *acond = 0.0;
  *rnorm = 0.0;
  *ynorm = 0.0;
  cdset(ctx, n, x, 1, 0.0);

  // First Lanczos vector: beta1 v1 = b.
  cdcopy(ctx, n, b, 1, y, 1);
  cdcopy(ctx, n, b, 1, r1, 1);
  double beta1 = cddot(ctx, n, b, 1, y, 1);
  if (beta1 < 0.0) {
    *istop = 8;
    return;
  }
  if (beta1 == 0.0) return;
  beta1 = std::sqrt(beta1);

  if (*checkA) {
    // y^T H (H y) must equal (H y)^T (H y) for a symmetric H.
    applyH(y, w);
    applyH(w, r2);
    const double s = cddot(ctx, n, w, 1, w, 1);
    const double t = cddot(ctx, n, y, 1, r2, 1);
    const double z = std::fabs(s - t);
    const double epsa = (s + eps) * std::pow(eps, 0.33333);
    if (z > epsa) {
      *istop = 6;
      return;
    }
  }

  double oldb = 0.0, beta = beta1, dbar = 0.0, epsln = 0.0, phibar = beta1;
  double rhs1 = beta1, rhs2 = 0.0, tnorm2 = 0.0, ynorm2 = 0.0, cs = -1.0, sn = 0.0;
  double gmax = 0.0, gmin = 0.0;
  cdset(ctx, n, w, 1, 0.0);
  cdset(ctx, n, w2, 1, 0.0);
  cdcopy(ctx, n, r1, 1, r2, 1);

  while (true) {
    ++*itn;
    // Lanczos step: v = y / beta, y = (H - shift I) v - (beta/oldb) r1 - (alfa/beta) r2.
    cdcopy(ctx, n, y, 1, v, 1);
    cdscal(ctx, n, v, 1, 1.0 / beta);
    applyH(v, y);
    cdaxpy(ctx, n, v, 1, y, 1, -shift);
    if (*itn >= 2) cdaxpy(ctx, n, r1, 1, y, 1, -beta / oldb);
    const double alfa = cddot(ctx, n, v, 1, y, 1);
    cdaxpy(ctx, n, r2, 1, y, 1, -alfa / beta);
    cdcopy(ctx, n, r2, 1, r1, 1);
    cdcopy(ctx, n, y, 1, r2, 1);
    oldb = beta;
    beta = cddot(ctx, n, r2, 1, y, 1);
    if (beta < 0.0) {
      *istop = 6;
      break;
    }
    beta = std::sqrt(beta);
    tnorm2 += alfa * alfa + oldb * oldb + beta * beta;
    if (*itn == 1) {
      // The Krylov space stops growing: this step gives the solution; stop after it.
      if (beta / beta1 <= 10.0 * eps) *istop = -1;
      gmax = std::fabs(alfa);
      gmin = gmax;
    }

    // Apply the previous rotation, then form and apply the new one.
    const double oldeps = epsln;
    const double delta = cs * dbar + sn * alfa;
    const double gbar = sn * dbar - cs * alfa;
    epsln = sn * beta;
    dbar = -cs * beta;
    double gamma = std::sqrt(gbar * gbar + beta * beta);
    gamma = std::max(gamma, eps);
    cs = gbar / gamma;
    sn = beta / gamma;
    const double phi = cs * phibar;
    phibar = sn * phibar;

    // Update x through the search directions: w = (v - oldeps w1 - delta w2) / gamma.
    const double denom = 1.0 / gamma;
    cdcopy(ctx, n, w2, 1, w1, 1);
    cdcopy(ctx, n, w, 1, w2, 1);
    cdcopy(ctx, n, v, 1, w, 1);
    cdaxpy(ctx, n, w1, 1, w, 1, -oldeps);
    cdaxpy(ctx, n, w2, 1, w, 1, -delta);
    cdscal(ctx, n, w, 1, denom);
    cdaxpy(ctx, n, w, 1, x, 1, phi);

    gmax = std::max(gmax, gamma);
    gmin = std::min(gmin, gamma);
    const double z = rhs1 / gamma;
    ynorm2 += z * z;
    rhs1 = rhs2 - delta * z;
    rhs2 = -epsln * z;

    *anorm = std::sqrt(tnorm2);
    *ynorm = std::sqrt(ynorm2);
    *rnorm = phibar;
    *acond = gmax / gmin;
    const double epsx = *anorm * *ynorm * eps;
    const double epsr = *anorm * *ynorm * rtol;

    if (*istop == 0) {
      // Later tests override earlier ones: convergence wins over the limits.
      if (*itn >= itnlim) *istop = 5;
      if (*acond >= 0.1 / eps) *istop = 4;
      if (epsx >= beta1) *istop = 3;
      if (*rnorm <= epsx) *istop = 2;
      if (*rnorm <= epsr) *istop = 1;
    }
    if (*istop != 0) break;
  }
}
