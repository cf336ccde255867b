/* A small model built through the model-building calls of the public header only, compiled as
 * C: variables, constraints, complementarity pairs, objective attributes, residual constants,
 * integer settings, the multiplier layout read back through the classic getter, a refusal that
 * makes the context unusable, and the release of the context. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "vorpex.h"

/* Builds a model piece by piece and checks it without solving. Variables and constraints are added
   first, since later calls address them by the indices handed out; start values and multipliers
   are then read back through VPR_get_solution. Messages collect in a buffer that CHECK_TEXT
   compares and empties. Harmless mistakes come first, because the bad variable index near the end
   makes the context refuse further setters. */
static char captured[8192];

static int capture(const char *text, void *user) {
  (void)user;
  /* Text beyond the free room is cut, with one byte kept for the terminator. */
  strncat(captured, text, sizeof captured - strlen(captured) - 1);
  return 0;
}

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                                \
    }                                                                          \
  } while (0)

/* The buffer is emptied after a match, so messages must be checked in the order they are printed. */
#define CHECK_TEXT(expected)                                                          \
  do {                                                                                \
    if (strcmp(captured, expected) != 0) {                                            \
      fprintf(stderr, "%s:%d: text was\n[%s]\nexpected\n[%s]\n", __FILE__, __LINE__, \
              captured, expected);                                                    \
      return 1;                                                                       \
    }                                                                                 \
    captured[0] = '\0';                                                               \
  } while (0)

int main(void) {
  VPR_context_ptr ctx = NULL;
  /* one and status start at values the later checks reject, which shows that the calls really
     wrote them. */
  int vars[4], cons[2], rsds[2], one = -1, status = 1, i;
  const int allIdx[4] = {0, 1, 2, 3};
  const double lo[4] = {0, 0, -1, 0}, up[4] = {10, 10, 1, 1};
  const int types[4] = {0, 0, 0, 2};
  const char *names[4] = {"x", "y", "z", "b"};
  const double duals[4] = {0.5, 1.5, 2.5, 3.5};
  const int ccTypes[1] = {VX_CCTYPE_VAR}, cc1[1] = {0}, cc2[1] = {1};
  double x[4], lambda[7], obj = 0;

  CHECK(VX_new(&ctx) == 0 && ctx != NULL);
  CHECK(VX_set_puts_callback(ctx, capture, NULL) == 0);

  /* Constraints may come before variables. */
  CHECK(VX_add_cons(ctx, 2, cons) == 0 && cons[0] == 0 && cons[1] == 1);
  CHECK(VX_add_vars(ctx, 3, vars) == 0 && vars[2] == 2);
  /* Numbering continues across calls: three variables took 0 to 2, so this one gets 3. */
  CHECK(VX_add_var(ctx, &vars[3]) == 0 && vars[3] == 3);
  CHECK(VX_set_var_lobnds(ctx, 4, allIdx, lo) == 0);
  CHECK(VX_set_var_upbnds_all(ctx, up) == 0);
  CHECK(VX_set_var_types_all(ctx, types) == 0);
  CHECK(VX_set_var_names_all(ctx, names) == 0);
  CHECK(VX_set_var_primal_init_value(ctx, 2, 0.25) == 0);
  /* An undefined value is not an error: the call returns 0, and x[1] is still 0.0 when read back
     below. */
  CHECK(VX_set_var_primal_init_value(ctx, 1, NAN) == 0);
  CHECK_TEXT("WARNING: Initial primal value x[1] is undefined.\n"
             "         Skip initializing this variable.\n");
  CHECK(VX_set_var_dual_init_values_all(ctx, duals) == 0);
  /* The factor -1.0 is likewise reported and skipped with return code 0. */
  CHECK(VX_set_var_scaling(ctx, 0, -1.0, 0.0) == 0);
  CHECK_TEXT("WARNING: xScaleFactors[0] corresponding to variable 0\n"
             "         is non-positive.  The default scaling will be used.\n");

  /* Constraint data; one more constraint moves the bound multipliers up. */
  CHECK(VX_set_con_eqbnd(ctx, 0, 1.0) == 0);
  CHECK(VX_set_con_lobnd(ctx, 1, -2.0) == 0);
  CHECK(VX_set_con_property(ctx, 1, 1) == 0);
  CHECK(VX_add_con_constant(ctx, 1, 0.5) == 0);
  CHECK(VX_set_con_dual_init_value(ctx, 1, -7.0) == 0);
  CHECK(VX_add_con(ctx, &one) == 0 && one == 2);
  CHECK(VPR_get_solution(ctx, &status, &obj, x, lambda) == 0);
  CHECK(x[0] == 0.0 && x[1] == 0.0 && x[2] == 0.25 && x[3] == 0.0);
  {
    /* Constraint multipliers come first, then those of the variables. With 3 constraints, duals[0]
       = 0.5 sits at index 3; before the third constraint was added its place was index 2. The -7
       belongs to constraint 1. */
    const double want[7] = {0, -7, 0, 0.5, 1.5, 2.5, 3.5};
    for (i = 0; i < 7; i++) CHECK(lambda[i] == want[i]);
  }

  /* Complementarity: a repeated variable is refused without harm, then the pair is declared. */
  {
    /* The pairs are (0, 1) and (1, 2), so variable 1 occurs in both. */
    const int t2[2] = {0, 0}, a2[2] = {0, 1}, b2[2] = {1, 2};
    CHECK(VX_set_compcons(ctx, 2, t2, a2, b2) == VPR_RC_CONSTRAINT_INDEX_INVALID);
    CHECK_TEXT("ERROR: Vorpex only allows a variable to appear once in a complementarity "
               "constraint.\nVariable 1 appears more than once.  Please reformulate.\n");
  }
  /* Succeeds after the refused list, which shows that the refusal neither declared any pair nor
     spoiled the context. */
  CHECK(VX_set_compcons(ctx, 1, ccTypes, cc1, cc2) == 0);
  CHECK(VX_set_compcon_name(ctx, 0, "x_perp_y") == 0);
  CHECK(VX_set_compcon_feastols_all(ctx, duals) == 0);

  /* Objective, residuals and integer settings. */
  CHECK(VX_set_obj_name(ctx, "cost") == 0);
  CHECK(VX_set_obj_goal(ctx, 1) == 0);
  CHECK(VX_add_obj_constant(ctx, 2.0) == 0);
  CHECK(VX_add_rsds(ctx, 2, rsds) == 0 && rsds[1] == 1);
  CHECK(VX_add_rsd_constant(ctx, 1, 3.0) == 0);
  /* Variable 3 is the one given type 2 above; the other variables have type 0. */
  CHECK(VX_set_mip_branching_priority(ctx, 3, 4) == 0);
  CHECK(VX_set_mip_intvar_strategy(ctx, 3, 1) == 0);
  /* Covers every call since the complementarity message, so none of them may print anything. */
  CHECK_TEXT("");

  /* A bad index makes the context unusable: later setters answer -515 silently. */
  CHECK(VX_set_var_upbnd(ctx, 9, 1.0) == VPR_RC_VARIABLE_INDEX_INVALID);
  CHECK_TEXT("ERROR: Variable index 9 outside of range.\n"
             "       The index should be less than 4 and non-negative.\n");
  CHECK(VX_set_var_upbnd(ctx, 0, 1.0) == VPR_RC_CALL_NOT_ALLOWED);
  /* The NULL index array is not the cause, since VX_add_vars accepts one on a usable context; the
     spoiled state is. */
  CHECK(VX_add_vars(ctx, 1, NULL) == VPR_RC_CALL_NOT_ALLOWED);
  CHECK_TEXT("");
  CHECK(VPR_get_solution(ctx, &status, &obj, NULL, NULL) == 0);
  /* The code of the first fatal error remains readable as the status, even after the refused
     setters. */
  CHECK(status == VPR_RC_VARIABLE_INDEX_INVALID);

  CHECK(VX_free(&ctx) == 0 && ctx == NULL);
  /* The first release set ctx to NULL, so a repeated release is answered with an error code rather
     than freeing twice. */
  CHECK(VX_free(&ctx) == VPR_RC_CONTEXT_INVALID);
  CHECK(VX_add_vars(NULL, 1, NULL) == VPR_RC_CONTEXT_INVALID);
  printf("model_build: ok\n");
  return 0;
}
