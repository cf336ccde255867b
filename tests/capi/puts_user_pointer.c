/* The output routine's user pointer: the constructor's until the first solve, then the one given
 * to VPR_solve, for the solve's own text and for every text after it. Exit 0 on success. */
#include <stdio.h>
#include <string.h>

#include "vorpex.h"

#define CHECK(cond)                                                        \
  do {                                                                     \
    if (!(cond)) {                                                         \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                            \
    }                                                                      \
  } while (0)

/* Each sink counts the texts it received with its own pointer. */
struct Sink {
  int calls;
  char last[256];
};

static int capture(const char *text, void *user) {
  struct Sink *sink = (struct Sink *)user;
  sink->calls++;
  snprintf(sink->last, sizeof sink->last, "%s", text);
  return (int)strlen(text);
}

static int routine(const int code, const int n, const int m, const int nnzJ, const int nnzH,
                   const double *const x, const double *const lambda, double *const obj,
                   double *const c, double *const g, double *const jac, double *const h,
                   double *const hv, void *user) {
  (void)n; (void)m; (void)nnzJ; (void)nnzH; (void)lambda; (void)c; (void)jac; (void)h;
  (void)hv; (void)user;
  if (code == VPR_EVALFC) *obj = x[0] * x[0];
  if (code == VPR_EVALGA) g[0] = 2 * x[0];
  return 0;
}

int main(void) {
  struct Sink fromNew = {0, ""}, fromSolve = {0, ""};
  VPR_context_ptr ctx = VPR_new_puts(capture, &fromNew);
  CHECK(ctx != NULL);
  int value;
  CHECK(VPR_get_int_param(ctx, 123456, &value) == VPR_RC_OPTION_INVALID);
  CHECK(fromNew.calls == 1 && fromSolve.calls == 0);

  const double lo[1] = {-1}, up[1] = {1}, x0[1] = {0.5};
  CHECK(VPR_set_int_param(ctx, VPR_PARAM_HESSOPT, 2) == 0);
  CHECK(VPR_init_problem(ctx, 1, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_GENERAL, lo, up, 0, NULL, NULL,
                         NULL, 0, NULL, NULL, 0, NULL, NULL, x0, NULL) == 0);
  CHECK(VPR_set_func_callback(ctx, routine) == 0);
  CHECK(VPR_set_grad_callback(ctx, routine) == 0);
  const int before = fromNew.calls;
  double x[1], lambda[1], obj;
  int rc = VPR_solve(ctx, x, lambda, 0, &obj, NULL, NULL, NULL, NULL, NULL, &fromSolve);
  CHECK(rc == VPR_RC_INTERNAL_FAILURE || rc == VPR_RC_LOCAL_OPTIMUM);
  CHECK(fromNew.calls == before && fromSolve.calls > 0); /* the solve's banner and exit text */

  /* After the solve the solve's pointer stays. */
  const int during = fromSolve.calls;
  CHECK(VPR_get_int_param(ctx, 123456, &value) == VPR_RC_OPTION_INVALID);
  CHECK(fromSolve.calls == during + 1 && fromNew.calls == before);
  CHECK(strstr(fromSolve.last, "Unknown parameter 123456") != NULL);
  CHECK(VPR_free(&ctx) == 0);
  return 0;
}
