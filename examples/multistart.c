/*
 * multistart.c -- a nonconvex problem with many local minima solved from many start points
 * (multistart) through the classic interface. The Hessian is that of the Lagrangian, sigma f with
 * sigma 1 (VPR_EVALH) or 0 (VPR_EVALH_NO_F), the problem having no constraints.
 *
 *   minimize    sum_i ( sin(3 x_i) + 0.1 x_i^2 ),   -3 <= x_i <= 3,  i = 0, 1
 *
 * Each coordinate has three local minima in [-3, 3]; from the start point x = (2, 2) a single
 * solve ends in the local minimum near 1.5. The global minimum is at x_i = -0.512214 with value
 * -0.973180 per coordinate, -1.946361 in all. Multistart solves from 20 points drawn inside the
 * bounds, on up to four threads, and keeps the best result. Build and run:
 *
 *   cmake -S . -B build && cmake --build build -j && build/examples/multistart
 */
#include <math.h>
#include <stdio.h>

#include "vorpex.h"

enum { N = 2 };

static int callback(const int evalRequestCode, const int n, const int m, const int nnzJ,
                    const int nnzH, const double *const x, const double *const lambda,
                    double *const obj, double *const c, double *const objGrad,
                    double *const jac, double *const hessian, double *const hessVector,
                    void *userParams) {
  int i;
  (void)m, (void)nnzJ, (void)nnzH, (void)lambda, (void)c, (void)jac, (void)hessVector;
  (void)userParams;
  if (evalRequestCode == VPR_EVALFC) {
    *obj = 0.0;
    for (i = 0; i < n; i++) *obj += sin(3.0 * x[i]) + 0.1 * x[i] * x[i];
  } else if (evalRequestCode == VPR_EVALGA) {
    for (i = 0; i < n; i++) objGrad[i] = 3.0 * cos(3.0 * x[i]) + 0.2 * x[i];
  } else if (evalRequestCode == VPR_EVALH || evalRequestCode == VPR_EVALH_NO_F) {
    const double sigma = evalRequestCode == VPR_EVALH ? 1.0 : 0.0;
    for (i = 0; i < n; i++) hessian[i] = sigma * (-9.0 * sin(3.0 * x[i]) + 0.2);
  } else {
    return VPR_RC_CALLBACK_FAILURE;
  }
  return 0;
}

int main(void) {
  double lo[N] = {-3.0, -3.0}, up[N] = {3.0, 3.0}, x0[N] = {2.0, 2.0};
  double x[N], lambda[N], obj = 0.0;
  int hr[N] = {0, 1}, hc[N] = {0, 1};
  int rc;
  VPR_context_ptr ctx = VPR_new();
  if (!ctx) return 1;
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, VPR_OUTLEV_NONE);
  VPR_init_problem(ctx, N, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_GENERAL, lo, up, 0, NULL, NULL, NULL,
                   0, NULL, NULL, N, hr, hc, x0, NULL);
  VPR_set_func_callback(ctx, callback);
  VPR_set_grad_callback(ctx, callback);
  VPR_set_hess_callback(ctx, callback);
  VPR_set_int_param(ctx, VPR_PARAM_MS_ENABLE, 1);
  VPR_set_int_param(ctx, VPR_PARAM_MS_MAXSOLVES, 20);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 4);
  rc = VPR_solve(ctx, x, lambda, 0, &obj, NULL, NULL, NULL, NULL, NULL, NULL);
  printf("VPR_solve returned %d\n", rc);
  printf("objective %.6f at x = (%.5f, %.5f)\n", obj, x[0], x[1]);
  VPR_free(&ctx);
  return rc == 0 ? 0 : 1;
}
