/*
 * options_tour.c -- create a solver context, set options by id, read back what they mean.
 *
 * Build and run:  cmake -S . -B build && cmake --build build -j && build/examples/options_tour
 */
#include <stdio.h>

#include "vorpex.h"

/* Prints an option's name, its current value and the names of its values. */
static void describe_int_option(VPR_context *ctx, int id) {
  char name[64], value_name[160];
  int value = 0, count = 0, v;
  if (VPR_get_param_name(ctx, id, name, sizeof name) != 0) return;
  VPR_get_int_param(ctx, id, &value);
  VPR_get_num_param_values(ctx, id, &count);
  printf("%-12s = %d", name, value);
  if (count > 0 && VPR_get_param_value_doc(ctx, id, value, value_name, sizeof value_name) == 0)
    printf(" (%s)", value_name);
  printf("\n");
  for (v = 0; v < count; v++) {
    if (VPR_get_param_value_doc(ctx, id, v, value_name, sizeof value_name) == 0 && value_name[0])
      printf("    %d: %s\n", v, value_name);
  }
}

int main(void) {
  char release[32];
  char doc[1000];
  double tol = 0.0;
  VPR_context *ctx;

  VPR_get_release((int)sizeof release, release);
  printf("%s\n\n", release);

  ctx = VPR_new();
  if (ctx == NULL) return 1;

  /* Options are set by id; the named values have constants in vorpex.h. */
  VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, VPR_ALGORITHM_ACTIVE);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, VPR_OUTLEV_ITER);
  VPR_set_double_param(ctx, VPR_PARAM_FEASTOL, 1e-8);

  describe_int_option(ctx, VPR_PARAM_ALGORITHM);
  describe_int_option(ctx, VPR_PARAM_OUTLEV);
  VPR_get_double_param(ctx, VPR_PARAM_FEASTOL, &tol);
  printf("%-12s = %g\n\n", "feastol", tol);

  if (VPR_get_param_doc(ctx, VPR_PARAM_HONORBNDS, doc, sizeof doc) == 0) printf("%s\n", doc);

  /* An unknown id is refused with a message and VPR_RC_OPTION_INVALID. */
  if (VPR_set_int_param(ctx, 1005, 1) != VPR_RC_OPTION_INVALID) return 1;

  VPR_reset_params_to_defaults(ctx);
  describe_int_option(ctx, VPR_PARAM_ALGORITHM);

  return VPR_free(&ctx);
}
