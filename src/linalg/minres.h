// MINRES (Paige and Saunders) for (H - shift I) x = b with H symmetric, given as one triangle in
// 0-based coordinate form and applied through multiplyHv. No solver path uses it.
//
// Every argument is passed by address, in the order of the method's published reference
// interface; the output unit (nout) keeps its place there but is not used. The context comes last.
#pragma once

#include <cstdint>

struct VPR_context;
typedef long long nnzint;

// n: order; b: right-hand side; r1, r2, v, w, w1, w2, y: work vectors of n entries; x: the
// solution (started from 0). nnz, vals, rows, cols: the triangle of H. checkA non-zero first checks
// the symmetry of the operator (istop 6 when it fails). precon non-zero is refused: the message
// "MINRES Preconditioner not implemented yet!" goes to standard output and the call leaves through
// the error exit with -600. itnlim: iteration limit; rtol: relative residual tolerance.
//
// istop on return: -1 the second Lanczos vector vanished (x is then exact for a Krylov space of
// dimension 1), 0 b is zero (x = 0), 1 rnorm <= rtol*anorm*ynorm, 2 rnorm <= eps*anorm*ynorm,
// 3 eps*anorm*ynorm >= |b| (x is very large), 4 acond >= 0.1/eps, 5 the iteration limit was
// reached, 6 H failed the symmetry check, 8 b^T b < 0. itn: iterations done; anorm, acond:
// estimates of the norm and condition of H - shift I; rnorm: estimate of |b - (H - shift I) x|;
// ynorm: |x|.
void minres_(const int *n, const double *b, double *r1, double *r2, double *v, double *w,
             double *w1, double *w2, double *x, double *y, const nnzint *nnz, const double *vals,
             const int *rows, const int *cols, const int *checkA, const int *precon,
             const double *shift, const int *nout, const int *itnlim, const double *rtol,
             int *istop, int *itn, double *anorm, double *acond, double *rnorm, double *ynorm,
             VPR_context *ctx);
