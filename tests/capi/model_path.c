/* The whole model-building path from C, solved end to end: hs071 built from a callback (the
 * product term of the objective and the constraint x0 x1 x2 x3 >= 25, with exact first and
 * second derivatives), a linear objective term x2 and the quadratic constraint sum x^2 = 40;
 * options through the VX_ option functions; VX_solve with the direct interior-point algorithm;
 * the results through the VX_ getters (checked against the known optimum and recomputed from
 * the returned point); a second solve after a changed bound; an L2-norm record on a fresh
 * model. */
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

static int silent(const char *text, void *user) {
  (void)text;
  (void)user;
  return 0;
}

static int funcs(VPR_context_ptr ctx, VXCB *cb, const evalRequest *const req,
                 evalResult *const res, void *user) {
  const double *x = req->x;
  (void)ctx; (void)cb; (void)user;
  *res->obj = x[0] * x[3] * (x[0] + x[1] + x[2]);
  res->c[0] = x[0] * x[1] * x[2] * x[3];
  return 0;
}

static int grads(VPR_context_ptr ctx, VXCB *cb, const evalRequest *const req,
                 evalResult *const res, void *user) {
  const double *x = req->x;
  (void)ctx; (void)cb; (void)user;
  res->objGrad[0] = x[3] * (2 * x[0] + x[1] + x[2]);
  res->objGrad[1] = x[0] * x[3];
  res->objGrad[2] = x[0] * x[3];
  res->objGrad[3] = x[0] * (x[0] + x[1] + x[2]);
  res->jac[0] = x[1] * x[2] * x[3];
  res->jac[1] = x[0] * x[2] * x[3];
  res->jac[2] = x[0] * x[1] * x[3];
  res->jac[3] = x[0] * x[1] * x[2];
  return 0;
}

/* Dense upper triangle by rows: (0,0) (0,1) (0,2) (0,3) (1,1) (1,2) (1,3) (2,2) (2,3) (3,3). */
static int hessian(VPR_context_ptr ctx, VXCB *cb, const evalRequest *const req,
                   evalResult *const res, void *user) {
  const double *x = req->x, *l = req->lambda, s = *req->sigma;
  double *h = res->hess;
  (void)ctx; (void)cb; (void)user;
  h[0] = s * 2 * x[3];
  h[1] = s * x[3] + l[0] * x[2] * x[3];
  h[2] = s * x[3] + l[0] * x[1] * x[3];
  h[3] = s * (2 * x[0] + x[1] + x[2]) + l[0] * x[1] * x[2];
  h[5] = l[0] * x[0] * x[3];
  h[6] = s * x[0] + l[0] * x[0] * x[2];
  h[8] = s * x[0] + l[0] * x[0] * x[1];
  return 0;
}

int main(void) {
  VPR_context_ptr ctx = NULL;
  VXCB *cb = NULL;
  const double lo[4] = {1, 1, 1, 1}, up[4] = {5, 5, 5, 5}, x0[4] = {1, 5, 5, 1};
  const double ones[4] = {1, 1, 1, 1};
  const int all[4] = {0, 1, 2, 3}, jc[4] = {0, 0, 0, 0}, con0 = 0, var2 = 2;
  double x[4], lambda[6], obj = 0, c[2], f = 0, feas = 1;
  int status = 1, i, iters = 0, ids[2] = {0, 1}, types[2], nV = 0, nC = 0, id = 0, outlev = -1;
  int jcOut[8], jvOut[8];
  double jac[8];
  long long nnzJ = 0;
  char release[32];

  CHECK(VX_new(&ctx) == 0);
  CHECK(VX_set_puts_callback(ctx, silent, NULL) == 0);
  CHECK(VX_set_int_param_by_name(ctx, "outlev", 0) == 0);
  CHECK(VX_set_int_param(ctx, VPR_PARAM_ALGORITHM, VPR_ALGORITHM_DIRECT) == 0);
  CHECK(VX_set_char_param_by_name(ctx, "linsolver", "mklpardiso") == 0);
  CHECK(VX_get_param_id(ctx, "outlev", &id) == 0 && id == VPR_PARAM_OUTLEV);
  CHECK(VX_get_int_param(ctx, id, &outlev) == 0 && outlev == 0);

  CHECK(VX_add_vars(ctx, 4, NULL) == 0);
  CHECK(VX_add_cons(ctx, 2, NULL) == 0);
  CHECK(VX_set_var_lobnds_all(ctx, lo) == 0);
  CHECK(VX_set_var_upbnds_all(ctx, up) == 0);
  CHECK(VX_set_var_primal_init_values_all(ctx, x0) == 0);
  CHECK(VX_set_con_lobnd(ctx, 0, 25.0) == 0);
  CHECK(VX_set_con_eqbnd(ctx, 1, 40.0) == 0);
  CHECK(VX_add_eval_callback(ctx, 1, 1, &con0, funcs, &cb) == 0 && cb != NULL);
  CHECK(VX_set_cb_grad(ctx, cb, -1, NULL, 4, jc, all, grads) == 0);
  CHECK(VX_set_cb_hess(ctx, cb, -2, NULL, NULL, hessian) == 0);
  CHECK(VX_add_obj_linear_struct(ctx, 1, &var2, ones) == 0);
  CHECK(VX_add_con_quadratic_struct_one(ctx, 4, 1, all, all, ones) == 0);

  CHECK(VX_solve(ctx) == 0);
  CHECK(VX_get_solution(ctx, &status, &obj, x, lambda) == 0);
  CHECK(status == 0);
  CHECK(fabs(obj - 17.0140173) < 1e-5);
  /* The objective and the constraints recomputed from the returned point. */
  f = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
  CHECK(fabs(f - obj) < 1e-8 * obj);
  CHECK(VX_get_con_values(ctx, 2, ids, c) == 0);
  CHECK(fabs(c[0] - x[0] * x[1] * x[2] * x[3]) < 1e-8 * c[0]);
  CHECK(fabs(c[1] - (x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3])) < 1e-8 * c[1]);
  CHECK(c[0] >= 25.0 - 1e-6 && fabs(c[1] - 40.0) < 1e-6);
  CHECK(VX_get_con_types_all(ctx, types) == 0);
  CHECK(types[0] == 0 && types[1] == 2);
  CHECK(VX_get_number_vars(ctx, &nV) == 0 && nV == 4);
  CHECK(VX_get_number_cons(ctx, &nC) == 0 && nC == 2);
  CHECK(VX_get_number_iters(ctx, &iters) == 0 && iters > 0);
  CHECK(VX_get_abs_feas_error(ctx, &feas) == 0 && feas < 1e-6);
  /* Merged Jacobian: both rows over all four variables, in row order, with the values of the
   * returned point (or of a point close to it). */
  CHECK(VX_get_jacobian_nnz(ctx, &nnzJ) == 0 && nnzJ == 8);
  CHECK(VX_get_jacobian_values(ctx, jcOut, jvOut, jac) == 0);
  for (i = 0; i < 8; i++) CHECK(jcOut[i] == i / 4 && jvOut[i] == i % 4);
  for (i = 0; i < 4; i++) CHECK(fabs(jac[4 + i] - 2 * x[i]) < 1e-4);
  CHECK(VX_get_release(6, release) == 0 && strcmp(release, "Vorpex") == 0);

  /* A second solve after a changed bound keeps the patterns: x3 <= 1 fixes x3 at its lower
   * bound 1 and the answer moves. */
  CHECK(VX_set_var_upbnd(ctx, 3, 1.0) == 0);
  CHECK(VX_solve(ctx) == 0);
  CHECK(VX_get_solution(ctx, &status, &obj, x, NULL) == 0);
  CHECK(status == 0 && fabs(x[3] - 1.0) < 1e-6);
  CHECK(VX_get_jacobian_nnz(ctx, &nnzJ) == 0 && nnzJ == 8);
  CHECK(obj > 17.0140173);
  CHECK(VX_free(&ctx) == 0 && ctx == NULL);

  /* An L2-norm record: ||(x0, x1)|| <= 1 accepted on a linear constraint. */
  {
    const int rows[2] = {0, 1}, vars[2] = {0, 1};
    const double coefs[2] = {1, 1};
    CHECK(VX_new(&ctx) == 0);
    CHECK(VX_set_puts_callback(ctx, silent, NULL) == 0);
    CHECK(VX_add_vars(ctx, 2, NULL) == 0);
    CHECK(VX_add_con(ctx, NULL) == 0);
    CHECK(VX_add_con_L2norm(ctx, 0, 2, 2, rows, vars, coefs, NULL) == 0);
    CHECK(VX_get_con_type(ctx, 0, &types[0]) == 0 && types[0] == 3);
    CHECK(VX_add_con_L2norm(ctx, 0, 2, 2, rows, vars, coefs, NULL) == VPR_RC_CONSTRAINTS_INVALID);
    CHECK(VX_free(&ctx) == 0);
  }
  return 0;
}
