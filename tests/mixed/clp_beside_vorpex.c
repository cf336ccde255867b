/* An application that links its own Clp next to Vorpex: its Clp calls bind to Clp (never to a
 * copy inside Vorpex) and give the known optimum before and after a Vorpex active-set solve,
 * which runs its LP layer on the same Clp library with models of its own.
 * Exit 0 on success. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "Clp_C_Interface.h"
#include "vorpex.h"
#include "../capi/check.h"

/* min -x - y  s.t.  x + 2y <= 4, 3x + y <= 6, 0 <= x, y <= 10: optimum -2.8. */
static double solveWithClp(void) {
  const int start[3] = {0, 2, 4}, index[4] = {0, 1, 0, 1};
  const double value[4] = {1, 3, 2, 1}, colLo[2] = {0, 0}, colUp[2] = {10, 10};
  const double obj[2] = {-1, -1}, rowLo[2] = {-1e30, -1e30}, rowUp[2] = {4, 6};
  Clp_Simplex *m = Clp_newModel();
  Clp_setLogLevel(m, 0);
  Clp_loadProblem(m, 2, 2, start, index, value, colLo, colUp, obj, rowLo, rowUp);
  Clp_initialSolve(m);
  const double v = Clp_status(m) == 0 ? Clp_objectiveValue(m) : NAN;
  Clp_deleteModel(m);
  return v;
}

static int vpRoutine(const int code, const int n, const int m, const int nnzJ, const int nnzH,
                     const double *const x, const double *const lambda, double *const obj,
                     double *const c, double *const g, double *const jac, double *const h,
                     double *const hv, void *user) {
  (void)n; (void)m; (void)nnzJ; (void)nnzH; (void)lambda; (void)h; (void)hv; (void)user;
  if (code == VPR_EVALFC) {
    *obj = (x[0] - 1) * (x[0] - 1) + (x[1] - 2) * (x[1] - 2);
    c[0] = x[0] + x[1];
  } else if (code == VPR_EVALGA) {
    g[0] = 2 * (x[0] - 1);
    g[1] = 2 * (x[1] - 2);
    jac[0] = 1;
    jac[1] = 1;
  } else {
    return VPR_RC_CALLBACK_FAILURE;
  }
  return 0;
}

int main(void) {
  Dl_info info;
  CHECK(dladdr((void *)Clp_newModel, &info) != 0);
  printf("Clp_newModel from %s\n", info.dli_fname);
  CHECK(strstr(info.dli_fname, "libClp") != NULL);

  CHECK(fabs(solveWithClp() + 2.8) < 1e-12);

  /* Vorpex, active-set algorithm (its LP layer creates Clp models of its own):
   * min (x0-1)^2 + (x1-2)^2  s.t.  x0 + x1 <= 1, optimum 2 at (0, 1). */
  VPR_context_ptr ctx = VPR_new();
  CHECK(ctx != NULL);
  CHECK(VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0) == 0);
  CHECK(VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, 3) == 0);
  CHECK(VPR_set_int_param(ctx, VPR_PARAM_HESSOPT, 2) == 0);
  const double xLo[2] = {-10, -10}, xUp[2] = {10, 10}, x0[2] = {0, 0};
  const double cLo[1] = {-VPR_INFBOUND}, cUp[1] = {1};
  const int cType[1] = {VPR_CONTYPE_LINEAR};
  const int jacVars[2] = {0, 1}, jacCons[2] = {0, 0};
  CHECK(VPR_init_problem(ctx, 2, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_GENERAL, xLo, xUp, 1, cType,
                         cLo, cUp, 2, jacVars, jacCons, 0, NULL, NULL, x0, NULL) == 0);
  CHECK(VPR_set_func_callback(ctx, vpRoutine) == 0);
  CHECK(VPR_set_grad_callback(ctx, vpRoutine) == 0);
  double x[2], lambda[3], obj = 0;
  int rc = VPR_solve(ctx, x, lambda, 0, &obj, NULL, NULL, NULL, NULL, NULL, NULL);
  printf("Vorpex: return code %d objective %.17g\n", rc, obj);
  CHECK(rc == VPR_RC_LOCAL_OPTIMUM && fabs(obj - 2) < 1e-6);
  CHECK(fabs(x[0]) < 1e-6 && fabs(x[1] - 1) < 1e-6);
  CHECK(VPR_free(&ctx) == 0);

  CHECK(fabs(solveWithClp() + 2.8) < 1e-12);
  return 0;
}
