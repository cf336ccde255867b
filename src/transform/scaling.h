// Scaling of the internal problem: one factor per internal row and one for the objective,
// chosen once per problem definition at the first transform (the start point) or given by the
// caller, and the caller's variable factors and centres (x = d * x_internal + centre).
//
// The internal problem is: objective sigma*f, rows s_i*c_i with bounds s_i*cLo_i, s_i*cUp_i,
// gradient sigma*d_j*df/dx_j, Jacobian s_i*d_j*dc_i/dx_j, Hessian sigma*d_j*d_k*H_jk,
// constraint multipliers sigma*lambda_i/s_i and bound multipliers sigma*d_j*lambda_{m+j}.
// scaleFactors holds s_0 .. s_{m-1} and then sigma.
#pragma once

#include <cstdint>

struct VPR_context;

// Chooses the factors when they are not chosen yet (and then scales the internal bounds once),
// then scales one evaluation of the internal problem in place. Returns at once when the option
// scale is 0. Variable indices of the Jacobian, the Hessian pattern, the variable factors and
// centres and the internal residual Jacobian are read from the context.
void scaleAll(VPR_context *ctx, double *scaleFactors, int m, int n, double *obj, double *x,
              double *c, double *cLo, double *cUp, long long nnzJ, double *jac,
              const int32_t *jacRows, long long nnzH, double *hess, double *lambda,
              double *hessVector, double *objGrad);
// Internal x and multipliers back to application units, in place.
void unscaleAll(VPR_context *ctx, const double *scaleFactors, int m, int n, double *x,
                double *lambda);
// x_j := (x_j - c_j) / d_j; either list may be NULL.
void scaleX(VPR_context *ctx, int n, const double *factors, const double *centers, double *x);
// x_j := x_j * d_j + c_j; either list may be NULL.
void unscaleX(VPR_context *ctx, int n, const double *factors, const double *centers, double *x);
// Finite bounds only: subtract the centre, then divide by the factor.
void scaleVariableBounds(VPR_context *ctx, int n, const double *factors, const double *centers,
                         double *lo, double *up);
// H_k := d_row * d_col * H_k where variable factors exist, then sigma * H_k when sigma differs
// from 1 by at least 2^-52.
void scaleH(VPR_context *ctx, const double *xFactors, int m, const double *scaleFactors,
            long long nnzH, double *hess, const int32_t *rows, const int32_t *cols);
