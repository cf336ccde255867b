/*
 * mixed_integer_model.c -- a small convex mixed-integer problem built with the model-building
 * interface (VX_ functions) and solved by branch and bound.
 *
 *   minimize    (x0 - 2.6)^2 + (x1 - 1.3)^2
 *   subject to  x0 + x1 <= 3.5
 *               0 <= x0, x1 <= 5,  x0 integer
 *
 * The continuous relaxation's optimum (2.4, 1.1) is not integral. With x0 = 2 the best x1 is 1.3
 * (objective 0.36); x0 = 3 allows x1 <= 0.5 only (objective 0.8), so the optimum is
 * x = (2, 1.3) with objective 0.36. The whole objective and the constraint are given as
 * structure, so the model needs no evaluation callback. Build and run:
 *
 *   cmake -S . -B build && cmake --build build -j && build/examples/mixed_integer_model
 */
#include <stdio.h>

#include "vorpex.h"

int main(void) {
  VPR_context_ptr ctx = NULL;
  const int vars[2] = {0, 1};
  const double twos[2] = {1.0, 1.0}, lin[2] = {-5.2, -2.6}, ones[2] = {1.0, 1.0};
  const double lo[2] = {0.0, 0.0}, up[2] = {5.0, 5.0};
  double x[2] = {0.0, 0.0}, obj = 0.0;
  int status = 0, rc;

  if (VX_new(&ctx) != 0) return 1;
  VX_set_int_param(ctx, VPR_PARAM_OUTLEV, VPR_OUTLEV_NONE);
  VX_set_int_param(ctx, VPR_PARAM_MIP_METHOD, VPR_MIP_METHOD_BB);
  VX_add_vars(ctx, 2, NULL);
  VX_set_var_lobnds_all(ctx, lo);
  VX_set_var_upbnds_all(ctx, up);
  VX_set_var_type(ctx, 0, VPR_VARTYPE_INTEGER);
  /* (x0 - 2.6)^2 + (x1 - 1.3)^2 = x0^2 + x1^2 - 5.2 x0 - 2.6 x1 + 8.45 */
  VX_add_obj_quadratic_struct(ctx, 2, vars, vars, twos);
  VX_add_obj_linear_struct(ctx, 2, vars, lin);
  VX_add_obj_constant(ctx, 8.45);
  VX_add_cons(ctx, 1, NULL);
  VX_add_con_linear_struct_one(ctx, 2, 0, vars, ones);
  VX_set_con_upbnd(ctx, 0, 3.5);

  rc = VX_solve(ctx);
  VX_get_solution(ctx, &status, &obj, x, NULL);
  printf("VX_solve returned %d\n", rc);
  if (rc == VPR_RC_INTERNAL_FAILURE) {
    /* A build without the mixed-integer search methods ends here; the test counts it as
     * skipped (exit code 77), not as passed. */
    printf("mixed-integer search methods not in this build\n");
    VX_free(&ctx);
    return 77;
  }
  printf("objective %.6f at x = (%.5f, %.5f)\n", obj, x[0], x[1]);
  VX_free(&ctx);
  return rc == 0 ? 0 : 1;
}
