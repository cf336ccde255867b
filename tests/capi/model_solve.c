/* The model-building path through VX_solve, compiled as C: linear, quadratic and callback
 * structure, the callback's patterns and settings, the conversion and the hand-over to the
 * classic solve with the optimum derived by hand, then the refusal of structural calls and
 * a second solve after a bound change. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "vorpex.h"

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                                \
    }                                                                          \
  } while (0)

static char captured[16384];

static int capture(const char *text, void *user) {
  (void)user;
  strncat(captured, text, sizeof captured - strlen(captured) - 1);
  return 0;
}

/* The nonlinear part x0 * x2 of c1 and its two derivatives. */
static int evalFC(VPR_context_ptr ctx, VXCB *cb, const evalRequest *const req,
                  evalResult *const res, void *user) {
  (void)ctx; (void)cb; (void)user;
  if (req->requestCode == 1) res->c[0] = req->x[0] * req->x[2];
  return 0;
}

static int evalGA(VPR_context_ptr ctx, VXCB *cb, const evalRequest *const req,
                  evalResult *const res, void *user) {
  (void)ctx; (void)cb; (void)user;
  res->jac[0] = req->x[2];
  res->jac[1] = req->x[0];
  return 0;
}

int main(void) {
  VPR_context_ptr ctx = NULL;
  VXCB *cb = NULL;
  int i, status = 0;
  long long nnz = 0;
  double obj = 0;
  /* min x0^2 + x1^2 + x2  s.t.  x0 + x1 = 1 (c0),  x0 x2 + x1 >= 0 (c1),  x0 >= 1/4.
   * With x0 = a, x1 = 1 - a and x2 = -(1 - a)/a the objective is a^2 + (1-a)^2 - (1-a)/a,
   * increasing on [1/4, 1]: the optimum is (1/4, 3/4, -3) with f = -2.375. */
  double x[3];
  const int qv[2] = {0, 1};
  const double qc[2] = {1.0, 1.0};
  const int lv[2] = {0, 1}, lc[2] = {0, 0};
  const double ones[2] = {1.0, 1.0};
  const int objVar = 2, c1 = 1, c1Var = 1;
  const double one = 1.0;
  const int jc[2] = {1, 1}, jv[2] = {0, 2};

  CHECK(VX_new(&ctx) == 0);
  CHECK(VX_set_puts_callback(ctx, capture, NULL) == 0);
  CHECK(VX_add_vars(ctx, 3, NULL) == 0);
  CHECK(VX_add_cons(ctx, 2, NULL) == 0);
  CHECK(VX_add_obj_quadratic_struct(ctx, 2, qv, qv, qc) == 0);
  CHECK(VX_add_obj_linear_struct(ctx, 1, &objVar, &one) == 0);
  CHECK(VX_add_con_linear_struct(ctx, 2, lc, lv, ones) == 0);
  CHECK(VX_set_con_eqbnd(ctx, 0, 1.0) == 0);
  CHECK(VX_add_con_linear_struct_one(ctx, 1, c1, &c1Var, &one) == 0);
  CHECK(VX_set_con_lobnd(ctx, 1, 0.0) == 0);
  CHECK(VX_add_eval_callback_one(ctx, 1, evalFC, &cb) == 0 && cb != NULL);
  CHECK(VX_set_cb_grad(ctx, cb, 0, NULL, 2, jc, jv, evalGA) == 0);
  CHECK(VX_get_cb_jacobian_nnz(ctx, cb, &nnz) == 0 && nnz == 2);
  CHECK(VX_set_cb_relstepsize(ctx, cb, 0, 1e-6) == 0);
  CHECK(VX_set_var_lobnd(ctx, 0, 0.25) == 0);
  for (i = 0; i < 3; i++) CHECK(VX_set_var_primal_init_value(ctx, i, 0.5) == 0);
  CHECK(VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0) == 0);

  CHECK(VX_solve(ctx) == 0);
  CHECK(VPR_get_solution(ctx, &status, &obj, x, NULL) == 0);
  CHECK(status == 0);
  CHECK(fabs(obj + 2.375) < 1e-6);
  CHECK(fabs(x[0] - 0.25) < 1e-6 && fabs(x[1] - 0.75) < 1e-6 && fabs(x[2] + 3.0) < 1e-5);

  /* After the conversion: structural calls refused with the restart text, values allowed. */
  captured[0] = '\0';
  CHECK(VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 2) == 0);
  CHECK(VX_add_var(ctx, NULL) == VPR_RC_CALL_NOT_ALLOWED);
  CHECK(strcmp(captured, "ERROR: VX_add_vars() cannot be called to modify the existing problem\n"
                         "       after a solve.\n") == 0);
  CHECK(VX_free(&ctx) == 0 && ctx == NULL);

  /* A second solve after a value change keeps the conversion: min x0^2 + x1^2 with a free
   * row x0 + x1, at (0, 0) before and after the bound change. */
  CHECK(VX_new(&ctx) == 0);
  CHECK(VX_add_vars(ctx, 2, NULL) == 0);
  CHECK(VX_add_cons(ctx, 1, NULL) == 0);
  CHECK(VX_add_con_linear_struct(ctx, 2, lc, lv, ones) == 0);
  CHECK(VX_add_obj_quadratic_struct(ctx, 2, qv, qv, qc) == 0);
  CHECK(VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0) == 0);
  CHECK(VX_solve(ctx) == 0);
  CHECK(VPR_get_solution(ctx, &status, &obj, NULL, NULL) == 0 && fabs(obj) < 1e-8);
  CHECK(VX_set_var_upbnd(ctx, 1, 3.0) == 0);
  CHECK(VX_solve(ctx) == 0);
  CHECK(VPR_get_solution(ctx, &status, &obj, NULL, NULL) == 0 && fabs(obj) < 1e-8);
  CHECK(VX_free(&ctx) == 0);
  printf("model_solve: ok\n");
  return 0;
}
