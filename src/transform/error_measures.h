// Feasibility, optimality and complementarity error measures shared by every stop test. Plain
// functions over the arrays they are given; besides their arguments they read only bndrange,
// the per-item feasibility tolerances and complementarity pairs of the application problem, and
// the cone Jacobian with the algorithm in use. They print nothing and allocate nothing.
//
// A lower bound lo is finite when lo > -bndrange, an upper bound up when up < bndrange.
// Multipliers: m constraint multipliers, then n bound multipliers (then cone multipliers).
#pragma once

#include <cstdint>

struct VPR_context;

// Largest bound violation of the constraints (*cErr) and the variables (*xErr); returns the
// larger of the two. Either output may be NULL.
double getFeaserr(VPR_context *ctx, int n, int m, const double *x, const double *xLo,
                  const double *xUp, const double *c, const double *cLo, const double *cUp,
                  double *xErr, double *cErr);
// Sum of the bound violations (1-norm); *xErr and *cErr receive the two sums.
double getFeaserr1(VPR_context *ctx, int n, int m, const double *x, const double *xLo,
                   const double *xUp, const double *c, const double *cLo, const double *cUp,
                   double *xErr, double *cErr);
// 1 when the point counts as feasible: feasErr <= tol, or with per-item tolerances every
// constraint, variable and complementarity pair within its own tolerance.
int isFeasible(VPR_context *ctx, int n, int m, const double *x, const double *xLo,
               const double *xUp, double feasErr, double tol, const double *c, const double *cLo,
               const double *cUp);
// Optimality error max(dualErr, compErr). Adjusts the bound multipliers in lambda and leaves
// the Lagrangian gradient with the adjusted multipliers in lagGrad.
double getOpterr(VPR_context *ctx, int objGoal, int n, int m, long long nnzJ, double *lambda,
                 const double *jac, const int32_t *jacIndexVars, const int32_t *jacIndexCons,
                 const double *objGrad, const int32_t *cBndType, const double *cLo,
                 const double *cUp, const int32_t *xBndType, const double *xLo, const double *xUp,
                 const double *x, const double *c, double *lagGrad, double *dualErr,
                 double *compErr);
// Complementarity error: the largest min(|slack * multiplier|, |slack|, |multiplier|) over
// the inequality rows and the variables that are not fixed.
double getCompError(VPR_context *ctx, int n, int m, const double *lambda, const int32_t *cBndType,
                    const double *cLo, const double *cUp, const int32_t *xBndType,
                    const double *xLo, const double *xUp, const double *x, const double *c);
// Gradient of the Lagrangian, objGrad + J^T lambda_c + lambda_x, into out; returns its largest
// absolute component (0 when n is 0). ctx and cBndType are not read.
double getDualFeas(VPR_context *ctx, int n, int m, long long nnzJ, const int32_t *jacIndexCons,
                   const int32_t *jacIndexVars, const double *jac, const double *objGrad,
                   const double *lambda, const int32_t *cBndType, double *out);
// Projects the multipliers onto the signs allowed by the bound kinds (minimization).
void checkLambdaSign(VPR_context *ctx, int m, const int32_t *cBndType, const double *cLo,
                     const double *cUp, const double *c, int n, const int32_t *xBndType,
                     const double *xLo, const double *xUp, const double *x, double *lambda);
// Adjusts one bound multiplier for expected sign s, distance d to the bound and Lagrangian
// gradient component g (without the multiplier).
void resetOptErrLambda(double s, double d, double g, double *lambda);
