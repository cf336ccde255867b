/* Least-squares definition through the public header, compiled as C. */
#include <stdio.h>
#include <string.h>

#include "vorpex.h"

/* Defines least-squares problems on four contexts in turn and checks the residual Jacobian values
   held before any solve, or the error a bad definition gives. The contexts share one message
   buffer that capture appends to, so it must be emptied between two expected messages. */
static char captured[4096];

static int capture(const char *text, void *user) {
  (void)user;
  strncat(captured, text, sizeof captured - strlen(captured) - 1);
  return 0;
}

#define CHECK(cond)                                                              \
  do {                                                                           \
    if (!(cond)) {                                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);  \
      return 1;                                                                  \
    }                                                                            \
  } while (0)

/* Fills the residuals and leaves jac untouched; it is registered on the first context, but main
   starts no solve. */
static int residuals(const int n, const int numRes, const int nnzJ, const double *const x,
                     double *const rsd, double *const jac, void *user) {
  (void)n; (void)numRes; (void)nnzJ; (void)jac; (void)user;
  rsd[0] = x[0] - 1.0;
  rsd[1] = x[1] - 2.0;
  rsd[2] = x[0] * x[1];
  return 0;
}

int main(void) {
  /* Sparse pattern of the residuals above: residual 0 uses x0, residual 1 uses x1 and residual 2
     uses both, giving 4 entries. */
  const int vars[4] = {0, 1, 0, 1}, rsds[4] = {0, 1, 2, 2};
  const int dupVars[2] = {1, 1}, dupRsds[2] = {0, 0};
  double jac[6];
  int k;
  VPR_context_ptr ctx = VPR_new_puts(capture, NULL);
  CHECK(ctx != NULL);
  CHECK(VPR_lsq_set_res_callback(ctx, residuals) == 0);
  CHECK(VPR_lsq_init_problem(ctx, 2, NULL, NULL, 3, NULL, 4, vars, rsds, NULL, NULL) == 0);
  CHECK(VPR_lsq_get_jacobian_values(ctx, jac) == 0);
  /* The getter reports 1.0 for the declared entries, not derivatives at a point. */
  for (k = 0; k < 4; k++) CHECK(jac[k] == 1.0);
  CHECK(VPR_lsq_get_jacobian_values(ctx, NULL) == VPR_RC_NULL_ARGUMENT);
  CHECK(strcmp(captured, "") == 0);
  CHECK(VPR_free(&ctx) == 0);

  /* Dense residual Jacobian (no index arrays) and a negative residual count. */
  ctx = VPR_new_puts(capture, NULL);
  CHECK(VPR_lsq_init_problem(ctx, 2, NULL, NULL, 3, NULL, 0, NULL, NULL, NULL, NULL) == 0);
  CHECK(VPR_lsq_get_jacobian_values(ctx, jac) == 0);
  /* Without index arrays the pattern is full: 3 residuals times 2 variables gives 6 values. */
  for (k = 0; k < 6; k++) CHECK(jac[k] == 1.0);
  CHECK(VPR_free(&ctx) == 0);

  ctx = VPR_new_puts(capture, NULL);
  CHECK(VPR_lsq_init_problem(ctx, 2, NULL, NULL, -3, NULL, 0, NULL, NULL, NULL, NULL) ==
        VPR_RC_RESIDUAL_INVALID);
  CHECK(strcmp(captured, "ERROR: VPR_lsq_init_problem given a bad problem size.\n") == 0);
  /* Without this reset the next exact comparison would also see the message about the problem
     size. */
  captured[0] = '\0';
  CHECK(VPR_free(&ctx) == 0);

  ctx = VPR_new_puts(capture, NULL);
  /* The 64-bit variant takes the entry count as a long long. Both entries are residual 0, variable
     1, hence [0, 1] in the message. */
  CHECK(VPR_lsq_init_problem64(ctx, 2, NULL, NULL, 1, NULL, 2LL, dupVars, dupRsds, NULL,
                               NULL) == VPR_RC_JACOBIAN_INVALID);
  CHECK(strcmp(captured, "ERROR: Jacobian index [0, 1] defined multiple times.\n") == 0);
  CHECK(VPR_free(&ctx) == 0);
  printf("classic_lsq: ok\n");
  return 0;
}
