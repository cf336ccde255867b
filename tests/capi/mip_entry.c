/* The mixed-integer entry points through the public header, compiled as C and linked against
 * the shared library: definition, priorities, a strategy refusal, getters before any solve,
 * and the refusal of a second solve on a finished context. */
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "check.h"
#include "vorpex.h"

static char captured[16384];

static int capture(const char *text, void *user) {
  (void)user;
  strncat(captured, text, sizeof captured - strlen(captured) - 1);
  return 0;
}

static int eval(const int req, const int n, const int m, const int nnzJ, const int nnzH,
                const double *const x, const double *const lambda, double *const obj,
                double *const c, double *const grad, double *const jac, double *const hess,
                double *const hv, void *user) {
  (void)n, (void)m, (void)nnzJ, (void)nnzH, (void)lambda, (void)hv, (void)user;
  if (req == VPR_EVALFC) {
    *obj = (x[0] - 0.4) * (x[0] - 0.4) + x[1] * x[1];
    c[0] = x[0] + x[1];
  } else if (req == VPR_EVALGA) {
    grad[0] = 2.0 * (x[0] - 0.4);
    grad[1] = 2.0 * x[1];
    jac[0] = jac[1] = 1.0;
  } else if (req == VPR_EVALH) {
    hess[0] = hess[1] = 2.0;
  }
  return 0;
}

int main(void) {
  const int types[2] = {1, 0}, cType[1] = {VPR_CONTYPE_LINEAR}, cFn[1] = {1};
  const double lo[2] = {0, 0}, up[2] = {3, 3}, cLo[1] = {-VPR_INFBOUND}, cUp[1] = {5};
  const int jv[2] = {0, 1}, jc[2] = {0, 0}, hr[2] = {0, 1}, hc[2] = {0, 1};
  const int prio[2] = {4, 9};
  double x[2] = {7, 7}, lambda[3] = {7, 7, 7}, obj = 7, bound;
  int rc, solves;
  VPR_context_ptr ctx = VPR_new_puts(capture, NULL);
  CHECK(ctx != NULL);
  CHECK(VPR_mip_init_problem(ctx, 2, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_QUADRATIC, 1, types, lo,
                             up, 1, cType, cFn, cLo, cUp, 2, jv, jc, 2, hr, hc, NULL, NULL) == 0);
  CHECK(VPR_mip_set_branching_priorities(ctx, prio) == 0);
  CHECK(VPR_mip_set_intvar_strategy(ctx, 0, 5) == -515);
  CHECK(VPR_get_mip_abs_gap(ctx) == 1e20);
  CHECK(VPR_get_mip_incumbent_x(ctx, x) == 0 && x[0] == 7);
  CHECK(VPR_set_func_callback(ctx, eval) == 0);
  CHECK(VPR_set_grad_callback(ctx, eval) == 0);
  CHECK(VPR_set_hess_callback(ctx, eval) == 0);
  /* Branch and bound: the root (0.4, 0) branches on x0; x0 <= 0 gives the optimum (0, 0) with
   * 0.16, x0 >= 1 gives 0.36, after which the root's bound meets the incumbent: 0. Then a
   * refused second call that changes nothing. */
  rc = VPR_mip_solve(ctx, x, lambda, 0, &obj, NULL, NULL, NULL, NULL, NULL, NULL);
  CHECK(rc == 0);
  CHECK(x[0] == 0.0 && fabs(x[1]) < 1e-3 && fabs(obj - 0.16) < 1e-6);
  CHECK(fabs(VPR_get_mip_incumbent_obj(ctx) - 0.16) < 1e-6);
  solves = VPR_get_mip_num_solves(ctx);
  bound = VPR_get_mip_relaxation_bnd(ctx);
  x[0] = 7;
  obj = 7;
  CHECK(VPR_mip_solve(ctx, x, lambda, 0, &obj, NULL, NULL, NULL, NULL, NULL, NULL) == -515);
  CHECK(x[0] == 7 && obj == 7);
  CHECK(VPR_get_mip_num_solves(ctx) == solves);
  CHECK(VPR_get_mip_relaxation_bnd(ctx) == bound);
  CHECK(VPR_free(&ctx) == 0);
  printf("mip_entry: ok\n");
  return 0;
}
