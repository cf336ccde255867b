/*
 * classic_constrained.c -- define a small constrained problem through the classic interface,
 * register its evaluation routines and solve it.
 *
 *   minimize    f(x) = 1000 - x0^2 - 2 x1^2 - x2^2 - x0 x1 - x0 x2
 *   subject to  c0(x) = 8 x0 + 14 x1 + 7 x2           = 56   (linear)
 *               c1(x) = x0^2 + x1^2 + x2^2            = 25   (quadratic)
 *               x0, x1, x2 >= 0
 *
 * The program checks the first and second derivatives of its routines against finite
 * differences before the solve, then prints the outcome. Build and run:
 *
 *   cmake -S . -B build && cmake --build build -j && build/examples/classic_constrained
 */
#include <stdio.h>
#include <stdlib.h>

#include "vorpex.h"

/* Objective and constraint values (request VPR_EVALFC). */
static int evaluate_fc(const int request, const int n, const int m, const int nnzJ,
                       const int nnzH, const double *const x, const double *const lambda,
                       double *const obj, double *const c, double *const objGrad,
                       double *const jac, double *const hess, double *const hessVector,
                       void *userParams) {
  (void)n, (void)m, (void)nnzJ, (void)nnzH, (void)lambda, (void)objGrad, (void)jac, (void)hess,
      (void)hessVector, (void)userParams;
  if (request != VPR_EVALFC) return -1;
  *obj = 1000 - x[0] * x[0] - 2 * x[1] * x[1] - x[2] * x[2] - x[0] * x[1] - x[0] * x[2];
  c[0] = 8 * x[0] + 14 * x[1] + 7 * x[2];
  c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
  return 0;
}

/* Objective gradient and Jacobian in the order of the pattern given to VPR_init_problem
 * (request VPR_EVALGA). */
static int evaluate_ga(const int request, const int n, const int m, const int nnzJ,
                       const int nnzH, const double *const x, const double *const lambda,
                       double *const obj, double *const c, double *const objGrad,
                       double *const jac, double *const hess, double *const hessVector,
                       void *userParams) {
  (void)n, (void)m, (void)nnzJ, (void)nnzH, (void)lambda, (void)obj, (void)c, (void)hess,
      (void)hessVector, (void)userParams;
  if (request != VPR_EVALGA) return -1;
  objGrad[0] = -2 * x[0] - x[1] - x[2];
  objGrad[1] = -4 * x[1] - x[0];
  objGrad[2] = -2 * x[2] - x[0];
  jac[0] = 8;           /* c0, x0 */
  jac[1] = 14;          /* c0, x1 */
  jac[2] = 7;           /* c0, x2 */
  jac[3] = 2 * x[0];    /* c1, x0 */
  jac[4] = 2 * x[1];    /* c1, x1 */
  jac[5] = 2 * x[2];    /* c1, x2 */
  return 0;
}

/* Upper triangle of the Hessian of the Lagrangian sigma f + lambda0 c0 + lambda1 c1, with
 * sigma 1 for VPR_EVALH and 0 for VPR_EVALH_NO_F. */
static int evaluate_h(const int request, const int n, const int m, const int nnzJ,
                      const int nnzH, const double *const x, const double *const lambda,
                      double *const obj, double *const c, double *const objGrad,
                      double *const jac, double *const hess, double *const hessVector,
                      void *userParams) {
  double sigma;
  (void)n, (void)m, (void)nnzJ, (void)nnzH, (void)x, (void)obj, (void)c, (void)objGrad,
      (void)jac, (void)hessVector, (void)userParams;
  if (request != VPR_EVALH && request != VPR_EVALH_NO_F) return -1;
  sigma = request == VPR_EVALH ? 1.0 : 0.0;
  hess[0] = -2 * sigma + 2 * lambda[1]; /* (0,0) */
  hess[1] = -sigma;                     /* (0,1) */
  hess[2] = -sigma;                     /* (0,2) */
  hess[3] = -4 * sigma + 2 * lambda[1]; /* (1,1) */
  hess[4] = -2 * sigma + 2 * lambda[1]; /* (2,2) */
  return 0;
}

int main(void) {
  const int n = 3, m = 2;
  const double xLo[3] = {0, 0, 0};
  const double xUp[3] = {VPR_INFBOUND, VPR_INFBOUND, VPR_INFBOUND};
  const int cType[2] = {VPR_CONTYPE_LINEAR, VPR_CONTYPE_QUADRATIC};
  const double cLo[2] = {56, 25};
  const double cUp[2] = {56, 25};
  const int jacCons[6] = {0, 0, 0, 1, 1, 1};
  const int jacVars[6] = {0, 1, 2, 0, 1, 2};
  const int hessRows[5] = {0, 0, 0, 1, 2};
  const int hessCols[5] = {0, 1, 2, 1, 2};
  const double x0[3] = {2, 2, 2};
  double x[3], lambda[5], obj = 0;
  int rc;

  VPR_context *ctx = VPR_new();
  if (!ctx) return EXIT_FAILURE;
  /* Check every derivative with central differences before solving. */
  VPR_set_int_param(ctx, VPR_PARAM_DERIVCHECK, VPR_DERIVCHECK_ALL);
  VPR_set_int_param(ctx, VPR_PARAM_DERIVCHECK_TYPE, VPR_DERIVCHECK_TYPE_CENTRAL);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, VPR_OUTLEV_ITER);
  /* The direct interior-point algorithm with the platform's sparse direct solver. */
  VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, VPR_ALGORITHM_DIRECT);
  VPR_set_char_param_by_name(ctx, "linsolver", "mklpardiso");

  rc = VPR_init_problem(ctx, n, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_QUADRATIC, xLo, xUp, m, cType,
                        cLo, cUp, 6, jacVars, jacCons, 5, hessRows, hessCols, x0, NULL);
  if (rc != 0) {
    fprintf(stderr, "VPR_init_problem failed with %d\n", rc);
    VPR_free(&ctx);
    return EXIT_FAILURE;
  }
  VPR_set_func_callback(ctx, evaluate_fc);
  VPR_set_grad_callback(ctx, evaluate_ga);
  VPR_set_hess_callback(ctx, evaluate_h);

  rc = VPR_solve(ctx, x, lambda, 0, &obj, NULL, NULL, NULL, NULL, NULL, NULL);
  printf("VPR_solve returned %d\n", rc);
  if (rc == 0) {
    printf("x = (%.8f, %.8f, %.8f), f(x) = %.8f\n", x[0], x[1], x[2], obj);
  }
  VPR_free(&ctx);
  return EXIT_SUCCESS;
}
