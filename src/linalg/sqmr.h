// Unpreconditioned symmetric QMR for A x = b, A square and symmetric in 0-based compressed rows
// (64-bit row pointers, int column indices, both triangles stored). No solver path uses it.
#pragma once

#include <cstdint>

struct VPR_context;
typedef long long nnzint;

struct SqmrSettings {
  // Set by sqmr_set_defaults, read by sqmr_solve.
  int printLevel;        // 0 silent; >0 breakdowns, >1 each iteration, >3 x, >=5 initial r
  int maxIter;           // iteration limit over all passes
  double resTol;         // positive: stop when |b - A x| is below it; otherwise not used
  double qresTol;        // stop when the quasi-residual norm is below it (resTol not positive)
  double sigmaTiny;      // |q^T A q| below it: sigma breakdown
  double rhoTiny;        // |r^T r| below it: rho breakdown
  int maxSigmaRestarts;  // restarts allowed after sigma breakdowns
  int maxRhoRestarts;    // restarts allowed after rho breakdowns
  // Set by sqmr_solve.
  int iter;              // iterations done, all passes
  int sigmaBreakdowns;
  int rhoBreakdowns;
  double rnorm;          // last true residual norm (computed only with a positive resTol)
  double tnorm;          // last quasi-residual norm
};

// Print level 0, 1000 iterations, resTol -1e-6, qresTol 1e-6, sigmaTiny = rhoTiny = 1e-20,
// 3 restarts after each kind of breakdown; the outputs cleared.
void sqmr_set_defaults(SqmrSettings *settings);

// Solves A x = b from the start point in x; x receives the result. A breakdown restarts from the
// current x while both breakdown counters are below their limits. Returns 0 (converged), -1 (the
// iteration limit), -10 (sigma breakdown) or -11 (rho breakdown). Work vectors come from the
// allocation helpers (-503 through the error exit on exhaustion).
int sqmr_solve(VPR_context *ctx, SqmrSettings *settings, int n, const double *vals,
               const int *cols, const nnzint *rowPtr, const double *b, double *x);

// y := A x for the n x n compressed-row matrix.
void matvec(int n, const double *vals, const int *cols, const nnzint *rowPtr, const double *x,
            double *y);

// y := a y + b x (y is not scaled when a is 1).
void addvec(VPR_context *ctx, int n, double *y, const double *x, double a, double b);
