/* The first-derivative check through the public interface only: reverse communication on a
 * problem defined with VPR_init_problem, then the callback mode, with a routine that calls back
 * into the library while the check holds the context. Exit 0 on success. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "vorpex.h"
#include "check.h"

static char logText[1 << 16];
static int logFull;

static int capture(const char *text, void *user) {
  (void)user;
  size_t have = strlen(logText), add = strlen(text);
  if (have + add + 1 > sizeof logText) {
    logFull = 1;
    return 0;
  }
  memcpy(logText + have, text, add + 1);
  return (int)add;
}

static VPR_context *theContext;
static int reentryResults[2];

/* f = x0^2 + x0 x1, c0 = x0 - x1^2; the gradient entry of x1 is off by 0.25. */
static int routine(const int code, const int n, const int m, const int nnzJ, const int nnzH,
                   const double *const x, const double *const lambda, double *const obj,
                   double *const c, double *const g, double *const jac, double *const h,
                   double *const hv, void *user) {
  (void)n; (void)m; (void)nnzJ; (void)nnzH; (void)lambda; (void)h; (void)hv; (void)user;
  if (code == VPR_EVALFC) {
    *obj = x[0] * x[0] + x[0] * x[1];
    c[0] = x[0] - x[1] * x[1];
    reentryResults[0] = VPR_set_findiff_relstepsizes(theContext, NULL);
    reentryResults[1] = VPR_free(&theContext);
  } else if (code == VPR_EVALGA) {
    g[0] = 2 * x[0] + x[1];
    g[1] = x[0] + 0.25;
    jac[0] = 1;
    jac[1] = -2 * x[1];
  }
  return 0;
}


int main(void) {
  VPR_context *ctx = VPR_new_puts(capture, NULL);
  CHECK(ctx != NULL);
  const int jacVars[2] = {0, 1}, jacCons[2] = {0, 0}, cType[1] = {0};
  const double x0[2] = {0.6, 0.9}, xLo[2] = {-10, -10}, xUp[2] = {10, 10}, cLo[1] = {-5}, cUp[1] = {5};
  int rc = VPR_init_problem(ctx, 2, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_GENERAL, xLo, xUp, 1, cType, cLo, cUp,
                            2, jacVars, jacCons, 0, NULL, NULL, x0, NULL);
  if (rc != 0) fprintf(stderr, "%d %s", rc, logText);
  CHECK(rc == 0);
  logText[0] = '\0';

  /* Reverse communication, forward differences: values, gradients, then one value per variable. */
  double x[2] = {0.6, 0.9}, obj = 0, c[1], g[2], jac[2];
  const int expected[5] = {1, 2, 1, 1, 0};
  int r = VPR_check_first_ders(ctx, x, 1, 1e-6, 1e-6, 0, 0, NULL, NULL, NULL, NULL);
  for (int step = 0; step < 5; step++) {
    CHECK(r == expected[step]);
    if (r == 0) break;
    routine(r == 1 ? VPR_EVALFC : VPR_EVALGA, 2, 1, 2, 0, x, NULL, &obj, c, g, jac, NULL, NULL, NULL);
    r = VPR_check_first_ders(ctx, x, 1, 1e-6, 1e-6, 0, obj, c, g, jac, NULL);
  }
  CHECK(x[0] == 0.6 && x[1] == 0.9);
  CHECK(strstr(logText, "WARNING: The discrepancy for objective gradient element objGrad[1]\n") != NULL);

  /* Callback mode: the routine's calls into the library are refused instead of deadlocking. */
  theContext = ctx;
  logText[0] = '\0';
  CHECK(VPR_set_func_callback(ctx, routine) == 0);
  CHECK(VPR_set_grad_callback(ctx, routine) == 0);
  CHECK(VPR_check_first_ders(ctx, x, 2, 1e-6, 1e-6, 0, 0, NULL, NULL, NULL, NULL) == 0);
  CHECK(reentryResults[0] == VPR_RC_CALL_NOT_ALLOWED);
  CHECK(reentryResults[1] == VPR_RC_CALL_NOT_ALLOWED);
  CHECK(theContext == ctx);
  CHECK(strstr(logText, "Check 1st Derivatives with Central Finite Differences\n") != NULL);
  CHECK(strstr(logText, "objGrad[1]") != NULL);
  CHECK(!logFull);
  CHECK(VPR_free(&ctx) == 0);
  return 0;
}
