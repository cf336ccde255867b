/* A small constrained problem defined through the public header only, compiled as C:
 * definition, callback registration, per-item data, getters, bound changes and refusals. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "vorpex.h"

/* Drives the define-time calls of one context and compares their return codes and message text
   exactly. Library messages arrive through the puts callback and pile up in a buffer; CHECK_TEXT
   compares the whole buffer and empties it, so a text check covers what was printed since the last
   one. The order of calls matters: refusals before the definition, then the definition, then
   getters, per-item data and bound changes, and last a second definition that spoils the context.
   A second context then covers a definition that fails. No solve is started. */
static char captured[8192];

static int capture(const char *text, void *user) {
  (void)user;
  /* strncat adds its terminator after the copied characters, hence the extra one taken off. With
     100 characters held, at most 8192 - 100 - 1 = 8091 more are appended and the rest is cut. */
  strncat(captured, text, sizeof captured - strlen(captured) - 1);
  return 0;
}

/* Returns from the enclosing function, so it fits functions returning int; a failure skips the
   VPR_free calls further down. */
#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                       \
    }                                                                 \
  } while (0)

/* Empties the buffer after a match, so CHECK_TEXT("") asserts that nothing was printed since the
   previous text check. */
#define CHECK_TEXT(expected)                                                          \
  do {                                                                                \
    if (strcmp(captured, expected) != 0) {                                            \
      fprintf(stderr, "%s:%d: text was\n[%s]\nexpected\n[%s]\n", __FILE__, __LINE__, \
              captured, expected);                                                    \
      return 1;                                                                       \
    }                                                                                 \
    captured[0] = '\0';                                                               \
  } while (0)

/* min x0*x3*(x0+x1+x2) + x2  s.t.  x0*x1*x2*x3 >= 25,  sum x_i^2 = 40,  1 <= x <= 5. */
static int evalFC(const int req, const int n, const int m, const int nnzJ, const int nnzH,
                  const double *const x, const double *const lambda, double *const obj,
                  double *const c, double *const objGrad, double *const jac,
                  double *const hess, double *const hessVector, void *user) {
  (void)req; (void)n; (void)m; (void)nnzJ; (void)nnzH; (void)lambda; (void)objGrad;
  (void)jac; (void)hess; (void)hessVector; (void)user;
  *obj = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
  /* The order of c must match cType, cLo and cUp: the product is constraint 0, the sum of squares
     constraint 1. */
  c[0] = x[0] * x[1] * x[2] * x[3];
  c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
  return 0;
}

int main(void) {
  const double xLo[4] = {1, 1, 1, 1}, xUp[4] = {5, 5, 5, 5};
  const int cType[2] = {VPR_CONTYPE_GENERAL, VPR_CONTYPE_QUADRATIC};
  /* Equal bounds of 40 make constraint 1 an equality, while VPR_INFBOUND leaves constraint 0 open
     above. */
  const double cLo[2] = {25, 40}, cUp[2] = {VPR_INFBOUND, 40};
  /* Entry k pairs jacCons[k] with jacVars[k]; entry 7 is constraint 1, variable 3. */
  const int jacVars[8] = {0, 1, 2, 3, 0, 1, 2, 3};
  const int jacCons[8] = {0, 0, 0, 0, 1, 1, 1, 1};
  /* Upper triangle of the symmetric 4 by 4 Hessian, row by row: 4 + 3 + 2 + 1 = 10 entries. */
  const int hessRows[10] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3};
  const int hessCols[10] = {0, 1, 2, 3, 1, 2, 3, 2, 3, 3};
  const double x0[4] = {1, 5, 5, 1};
  double x[4], lambda[6], jac[8];
  /* Starts nonzero so that the later check for 0 shows the getter wrote it. */
  int status = 1;
  double obj = 1;
  char n0[] = "x0", n1[] = "x1", n2[] = "x2", n3[] = "x3";
  char *names[4];
  const int honor[4] = {1, 0, 2, 7};
  VPR_context_ptr ctx = VPR_new_puts(capture, NULL);
  VPR_context_ptr dead;

  names[0] = n0; names[1] = n1; names[2] = n2; names[3] = n3;
  CHECK(ctx != NULL);

  /* Before the definition: per-item data is refused, routines may be registered. */
  CHECK(VPR_set_obj_scaling(ctx, 2.0) == VPR_RC_CALL_NOT_ALLOWED);
  /* This refusal does no lasting harm: the definition below succeeds on the same context. */
  CHECK_TEXT("ERROR: Cannot call VPR_set_obj_scaling before VPR_init_problem/VPR_mip_init_problem.\n");
  CHECK(VPR_set_func_callback(ctx, evalFC) == 0);

  CHECK(VPR_init_problem(ctx, 4, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_GENERAL, xLo, xUp, 2, cType,
                         cLo, cUp, 8, jacVars, jacCons, 10, hessRows, hessCols, x0, NULL) == 0);
  CHECK_TEXT("");

  /* Getters before any solve: the start point, zero multipliers, no counts. */
  CHECK(VPR_get_solution(ctx, &status, &obj, x, lambda) == 0);
  /* lambda holds 2 constraint multipliers followed by 4 for the variables, so index 5 is the last
     one. */
  CHECK(status == 0 && x[1] == 5.0 && lambda[5] == 0.0);
  CHECK(VPR_get_number_FC_evals(ctx) == 0 && VPR_get_number_iters(ctx) == 0);
  CHECK(VPR_get_rel_feas_error(ctx) == 0.0);
  CHECK(VPR_get_jacobian_values(ctx, jac) == 0 && jac[7] == 0.0);
  CHECK(VPR_get_jacobian_values(ctx, NULL) == VPR_RC_NULL_ARGUMENT);
  /* The NULL status is what gets refused; the call on the second context below leaves out x and
     lambda and still returns 0. */
  CHECK(VPR_get_solution(ctx, NULL, &obj, NULL, NULL) == VPR_RC_NULL_ARGUMENT);
  CHECK(VPR_get_hessian_values(ctx, NULL) == VPR_RC_NULL_ARGUMENT);

  /* Per-item data. */
  CHECK(VPR_set_names(ctx, "obj", names, NULL) == 0);
  /* The 7 given for variable 3 is reported and replaced, yet the call returns 0. */
  CHECK(VPR_set_honorbnds(ctx, honor) == 0);
  CHECK_TEXT("ERROR: A bad honorbnds value was specified for variable 3.\n"
             "       This variable will be marked as VPR_HONORBNDS_NO.\n");
  CHECK(VPR_set_feastols(ctx, NULL, NULL, NULL) == 0);

  /* Bound changes: a crossing pair is reported, the context stays usable. */
  {
    /* Only x[1] crosses, with lower bound 3 above upper bound 2. */
    const double lo2[4] = {1, 3, 1, 1}, up2[4] = {5, 2, 5, 5};
    CHECK(VPR_chgvarbnds(ctx, lo2, up2) == VPR_RC_VARIABLE_BOUNDS_INFEASIBLE);
    CHECK_TEXT("ERROR: Infeasible variable bound specified.\n"
               "       Variable: x[1]\n"
               "       upper bound =     2.00000000000000e+00 is less than\n"
               "       lower bound =     3.00000000000000e+00\n");
    CHECK(VPR_chgvarbnds(ctx, xLo, xUp) == 0);
    CHECK(VPR_set_obj_scaling(ctx, 2.0) == 0);
  }

  /* A second definition makes the context unusable; later setters are refused silently. */
  CHECK(VPR_init_problem(ctx, 4, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_GENERAL, xLo, xUp, 2, cType,
                         cLo, cUp, 8, jacVars, jacCons, 10, hessRows, hessCols, x0,
                         NULL) == VPR_RC_CALL_NOT_ALLOWED);
  /* Unlike the early setter refusal, this one lasts: the setters below fail without printing
     anything. */
  CHECK_TEXT("ERROR: VPR_init_problem has already been called.\n");
  CHECK(VPR_set_obj_scaling(ctx, 2.0) == VPR_RC_CALL_NOT_ALLOWED);
  CHECK(VPR_chgvarbnds(ctx, NULL, NULL) == VPR_RC_CALL_NOT_ALLOWED);
  CHECK_TEXT("");
  CHECK(VPR_get_number_FC_evals(ctx) == 0); /* getters still work */
  CHECK(VPR_free(&ctx) == 0 && ctx == NULL);

  /* A refused definition: duplicate Jacobian entry, with the reported indices. */
  dead = VPR_new_puts(capture, NULL);
  {
    /* Entries 0 and 2 are both constraint 1, variable 2, and are not adjacent. The message puts
       the constraint first. */
    const int dupVars[3] = {2, 0, 2}, dupCons[3] = {1, 0, 1};
    CHECK(VPR_init_problem(dead, 4, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_GENERAL, xLo, xUp, 2,
                           cType, cLo, cUp, 3, dupVars, dupCons, 0, NULL, NULL, NULL,
                           NULL) == VPR_RC_JACOBIAN_INVALID);
    CHECK_TEXT("ERROR: Jacobian index [1, 2] defined multiple times.\n");
    CHECK(VPR_get_solution(dead, &status, &obj, NULL, NULL) == 0);
    /* The failed definition's code is kept and handed back as the solution status. */
    CHECK(status == VPR_RC_JACOBIAN_INVALID);
    CHECK(VPR_set_honorbnds(dead, honor) == VPR_RC_CALL_NOT_ALLOWED);
    CHECK_TEXT("");
  }
  CHECK(VPR_free(&dead) == 0);

  /* Bad contexts. */
  CHECK(VPR_get_number_FC_evals(NULL) == VPR_RC_CONTEXT_INVALID);
  /* This getter returns a double, so its error code comes back as a floating-point value. */
  CHECK(VPR_get_abs_feas_error(NULL) == -516.0);
  CHECK(VPR_init_problem(NULL, 1, 0, 0, NULL, NULL, 0, NULL, NULL, NULL, 0, NULL, NULL, 0, NULL,
                         NULL, NULL, NULL) == VPR_RC_CONTEXT_INVALID);
  printf("classic_define: ok\n");
  return 0;
}
