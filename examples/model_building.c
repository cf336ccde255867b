/*
 * model_building.c -- build a small model piece by piece with the model-building interface
 * (VX_ functions) and solve it.
 *
 *   minimize    x0^2 + x1^2 + x2^2                 (quadratic structure)
 *   subject to  x0 x1 x2        = 1                 (evaluation callback, exact derivatives)
 *               x0 + x1 + x2   <= 4                 (linear structure)
 *               0.1 <= x0, x1, x2 <= 10
 *
 * The optimum is x = (1, 1, 1) with objective 3 (the linear constraint is not active there). The
 * callback evaluates only the product
 * constraint; the solver adds the quadratic and linear parts itself. Build and run:
 *
 *   cmake -S . -B build && cmake --build build -j && build/examples/model_building
 */
#include <stdio.h>

#include "vorpex.h"

/* Value of the product constraint (request 1). The result arrays are compact: c holds the
 * constraints of this callback structure only, here one. */
static int product(VPR_context_ptr ctx, VXCB *cb, const evalRequest *const req,
                   evalResult *const res, void *userParams) {
  const double *x = req->x;
  (void)ctx, (void)cb, (void)userParams;
  res->c[0] = x[0] * x[1] * x[2];
  return 0;
}

/* Its gradient, in the order of the Jacobian pattern given to VX_set_cb_grad. */
static int productGrad(VPR_context_ptr ctx, VXCB *cb, const evalRequest *const req,
                       evalResult *const res, void *userParams) {
  const double *x = req->x;
  (void)ctx, (void)cb, (void)userParams;
  res->jac[0] = x[1] * x[2];
  res->jac[1] = x[0] * x[2];
  res->jac[2] = x[0] * x[1];
  return 0;
}

/* Its Hessian times the constraint's multiplier, in the order of the Hessian pattern
 * (0,1), (0,2), (1,2). The objective factor is not needed: the callback has no objective. */
static int productHess(VPR_context_ptr ctx, VXCB *cb, const evalRequest *const req,
                       evalResult *const res, void *userParams) {
  const double *x = req->x, l = req->lambda[0];
  (void)ctx, (void)cb, (void)userParams;
  res->hess[0] = l * x[2];
  res->hess[1] = l * x[1];
  res->hess[2] = l * x[0];
  return 0;
}

int main(void) {
  VPR_context_ptr ctx = NULL;
  VXCB *cb = NULL;
  const int vars[3] = {0, 1, 2}, zeros[3] = {0, 0, 0};
  const double ones[3] = {1, 1, 1}, lo[3] = {0.1, 0.1, 0.1}, up[3] = {10, 10, 10};
  const double start[3] = {2, 2, 2};
  const int h1[3] = {0, 0, 1}, h2[3] = {1, 2, 2};
  double x[3], obj = 0;
  int status = 0, rc;

  if (VX_new(&ctx) != 0) return 1;
  /* The direct interior-point algorithm with the platform's sparse direct solver. */
  VX_set_int_param(ctx, VPR_PARAM_ALGORITHM, VPR_ALGORITHM_DIRECT);
  VX_set_char_param_by_name(ctx, "linsolver", "mklpardiso");

  VX_add_vars(ctx, 3, NULL);
  VX_set_var_lobnds_all(ctx, lo);
  VX_set_var_upbnds_all(ctx, up);
  VX_set_var_primal_init_values_all(ctx, start);
  VX_add_cons(ctx, 2, NULL);

  /* Objective: coefficient 1 on each pair (j, j). */
  VX_add_obj_quadratic_struct(ctx, 3, vars, vars, ones);

  /* Constraint 0 from a callback with its first and second derivatives. */
  VX_add_eval_callback_one(ctx, 0, product, &cb);
  VX_set_cb_grad(ctx, cb, 0, NULL, 3, zeros, vars, productGrad);
  VX_set_cb_hess(ctx, cb, 3, h1, h2, productHess);
  VX_set_con_eqbnd(ctx, 0, 1.0);

  /* Constraint 1: x0 + x1 + x2 <= 4. */
  VX_add_con_linear_struct_one(ctx, 3, 1, vars, ones);
  VX_set_con_upbnd(ctx, 1, 4.0);

  rc = VX_solve(ctx);
  VX_get_solution(ctx, &status, &obj, x, NULL);
  printf("VX_solve returned %d\n", rc);
  printf("objective %.6f at x = (%.5f, %.5f, %.5f)\n", obj, x[0], x[1], x[2]);
  VX_free(&ctx);
  return rc == 0 ? 0 : 1;
}
