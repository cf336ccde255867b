/*
 * Solves a symmetric sparse linear system iteratively, with one search direction and a smoothed
 * update of x. sqmr_solve repeats sqmrPass: a pass rebuilds the residual from the current x and
 * iterates until convergence, the iteration limit or a breakdown, and after a breakdown the next
 * pass keeps x but drops the old directions. SqmrSettings carries limits and tolerances in and
 * counters and norms out, so its inputs must be filled before the solve.
 */
#include "linalg/sqmr.h"

#include <cmath>

#include "context/runtime.h"
#include "linalg/blas.h"

void sqmr_set_defaults(SqmrSettings *s) {
  s->printLevel = 0;
  s->maxIter = 1000;
  // Not positive, so converged tests tnorm against qresTol instead of the true residual.
  s->resTol = -1e-6;
  s->qresTol = 1e-6;
  s->sigmaTiny = 1e-20;
  s->rhoTiny = 1e-20;
  s->maxSigmaRestarts = 3;
  s->maxRhoRestarts = 3;
  s->iter = 0;
  s->sigmaBreakdowns = 0;
  s->rhoBreakdowns = 0;
  s->rnorm = 0.0;
  s->tnorm = 0.0;
}

// y must not overlap x, because y[i] is written while later rows still read x. An empty row gives
// 0.
void matvec(int n, const double *vals, const int *cols, const nnzint *rowPtr, const double *x,
            double *y) {
  for (int i = 0; i < n; i++) {
    double sum = 0.0;
    for (nnzint k = rowPtr[i]; k < rowPtr[i + 1]; k++) sum += vals[k] * x[cols[k]];
    y[i] = sum;
  }
}

void addvec(VPR_context *ctx, int n, double *y, const double *x, double a, double b) {
  if (a != 1.0) cdscal(ctx, n, y, 1, a);
  cdaxpy(ctx, n, x, 1, y, 1, b);
}

namespace {

// Work vectors of one pass, given back on every way out of the pass.
struct SqmrWork {
  double *r = nullptr, *q = nullptr, *t = nullptr, *d = nullptr, *res = nullptr;
  SqmrWork(VPR_context *ctx, int n) {
    vpr_malloc_double(ctx, &r, n);
    vpr_malloc_double(ctx, &q, n);
    vpr_malloc_double(ctx, &t, n);
    vpr_malloc_double(ctx, &d, n);
    vpr_malloc_double(ctx, &res, n);
  }
  ~SqmrWork() {
    vpr_free_double(&r);
    vpr_free_double(&q);
    vpr_free_double(&t);
    vpr_free_double(&d);
    vpr_free_double(&res);
  }
  SqmrWork(const SqmrWork &) = delete;
  SqmrWork &operator=(const SqmrWork &) = delete;
};

bool converged(const SqmrSettings *s) {
  // Both comparisons are strict, and a NaN norm counts as not converged.
  return s->resTol > 0.0 ? s->rnorm < s->resTol : s->tnorm < s->qresTol;
}

// One pass from the current x: 0, -1, -10 or -11.
int sqmrPass(VPR_context *ctx, SqmrSettings *s, int n, const double *vals, const int *cols,
             const nnzint *rowPtr, const double *b, double *x) {
  SqmrWork wk(ctx, n);
  double *r = wk.r, *q = wk.q, *t = wk.t, *d = wk.d, *res = wk.res;

  // r := b - A x.
  matvec(n, vals, cols, rowPtr, x, t);
  cdcopy(ctx, n, b, 1, r, 1);
  addvec(ctx, n, r, t, 1.0, -1.0);
  s->tnorm = cdnrm2(ctx, n, r, 1);
  // Without a positive resTol, rnorm keeps this value from the start of the pass.
  s->rnorm = s->tnorm;
  double tau = s->tnorm;
  if (s->printLevel > 1) vpr_printf(ctx, "SQMR: rnorm = tnorm = %e\n", s->tnorm);
  if (s->printLevel >= 5)
    for (int i = 0; i < n; i++) vpr_printf(ctx, "SQMR r[%d] = %23.16e\n", i, r[i]);
  // With positive tolerances a zero residual leaves here, before theta is divided by tau = 0.
  if (converged(s)) return 0;

  cdcopy(ctx, n, r, 1, q, 1);
  double rho = cddot(ctx, n, r, 1, r, 1);
  cdset(ctx, n, d, 1, 0.0);
  double theta = 0.0;
  while (true) {
    matvec(n, vals, cols, rowPtr, q, t);
    const double sigma = cddot(ctx, n, q, 1, t, 1);
    // Tested before the division by sigma; x and iter are still those of the previous step.
    if (std::fabs(sigma) < s->sigmaTiny) {
      if (s->printLevel > 0)
        vpr_printf(ctx, "SQMR: sigma = %e below sigma_tiny = %e\n", sigma, s->sigmaTiny);
      return -10;
    }
    const double alpha = rho / sigma;
    addvec(ctx, n, r, t, 1.0, -alpha);
    const double thetaOld = theta;
    theta = cdnrm2(ctx, n, r, 1) / tau;
    const double c = 1.0 / std::sqrt(1.0 + theta * theta);
    // With tau = 2 and a new residual norm of 1.5, theta = 0.75, c = 0.8 and tau becomes 1.2,
    // below both norms.
    tau = tau * theta * c;
    // d := c^2 theta_old^2 d + c^2 alpha q; x += d.
    addvec(ctx, n, d, q, c * c * thetaOld * thetaOld, c * c * alpha);
    addvec(ctx, n, x, d, 1.0, 1.0);
    s->iter++;

    // True residual (its norm only when it is the stop test) and the quasi-residual norm.
    matvec(n, vals, cols, rowPtr, x, res);
    // res holds A x, so scaling by -1 and adding b gives b - A x.
    addvec(ctx, n, res, b, -1.0, 1.0);
    if (s->resTol > 0.0) s->rnorm = cdnrm2(ctx, n, res, 1);
    s->tnorm = tau;
    if (converged(s)) return 0;

    // Guards the division in beta. It tests the rho this step began with, and x already includes
    // the step.
    if (std::fabs(rho) < s->rhoTiny) {
      if (s->printLevel > 0)
        vpr_printf(ctx, "SQMR: rho = %e below rho_tiny = %e\n", rho, s->rhoTiny);
      return -11;
    }
    const double rhoNew = cddot(ctx, n, r, 1, r, 1);
    const double beta = rhoNew / rho;
    addvec(ctx, n, q, r, beta, 1.0);
    rho = rhoNew;
    if (s->printLevel > 1)
      vpr_printf(ctx,
                 "SQMR: iter=%4d tau=%9.2e rho=%9.2e sigma=%9.2e alpha=%9.2e beta=%9.2e "
                 "theta=%9.2e rnorm=%9.2e tnorm=%9.2e\n",
                 s->iter, tau, rho, sigma, alpha, beta, theta, s->rnorm, s->tnorm);
    if (s->printLevel > 3)
      for (int i = 0; i < n; i++) vpr_printf(ctx, "SQMR x[%d] = %23.16e\n", i, x[i]);
    // Checked after convergence, so the last permitted iteration can still return 0.
    if (s->iter >= s->maxIter) return -1;
  }
}

}  // namespace

int sqmr_solve(VPR_context *ctx, SqmrSettings *settings, int n, const double *vals,
               const int *cols, const nnzint *rowPtr, const double *b, double *x) {
  settings->iter = 0;
  settings->sigmaBreakdowns = 0;
  settings->rhoBreakdowns = 0;
  while (true) {
    const int rc = sqmrPass(ctx, settings, n, vals, cols, rowPtr, b, x);
    if (rc == -10) settings->sigmaBreakdowns++;
    if (rc == -11) settings->rhoBreakdowns++;
    if (rc == 0 || rc == -1) return rc;
    // With a limit of 3, the third breakdown of one kind ends the solve. The limit also stops a
    // pass that fails before moving x: for A = [[0,1],[1,0]], b = (1,0), x = 0, sigma is 0 each
    // time and -10 is returned with iter 0.
    if (settings->sigmaBreakdowns >= settings->maxSigmaRestarts ||
        settings->rhoBreakdowns >= settings->maxRhoRestarts)
      return rc;
  }
}
