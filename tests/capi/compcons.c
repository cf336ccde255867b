/* Complementarity pairs through the public header, compiled as C: a NULL list, a variable paired
 * with itself, VPR_set_compcons once and a second time. */
#include <stdio.h>
#include <string.h>

#include "vorpex.h"

/* Defines a four-variable problem without constraints, then declares complementarity pairs on it.
   Two refused VPR_addcompcons calls come first and leave the context usable, so the following
   VPR_set_compcons can succeed; repeating that call is refused. */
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

int main(void) {
  const double lo[4] = {1, 2, 0, -1}, up[4] = {5, 5, 5, 5};
  /* Lists are read in parallel: a and b give the pairs (0, 1) and (2, 3), while self used on both
     sides pairs variable 3 with itself. */
  const int a[2] = {0, 2}, b[2] = {1, 3}, self[1] = {3};
  VPR_context_ptr ctx = VPR_new_puts(capture, NULL);
  CHECK(ctx != NULL);
  CHECK(VPR_init_problem(ctx, 4, 0, 0, lo, up, 0, NULL, NULL, NULL, 0, NULL, NULL, 0, NULL, NULL,
                         NULL, NULL) == 0);
  captured[0] = '\0';
  CHECK(VPR_addcompcons(ctx, 1, NULL, b) == -517);
  CHECK(VPR_addcompcons(ctx, 1, self, self) == -510);
  /* Searches for a substring, so other text around the message does not matter. */
  CHECK(strstr(captured, "Variable 3 appears more than once.  Please reformulate.\n") != NULL);
  CHECK(VPR_set_compcons(ctx, 2, a, b) == 0);
  /* The same lists that were just accepted now fail, so the refusal comes from the repeated call
     and not from the data. */
  CHECK(VPR_set_compcons(ctx, 2, a, b) == -515);
  CHECK(VPR_free(&ctx) == 0);
  CHECK(ctx == NULL);
  printf("compcons: ok\n");
  return 0;
}
