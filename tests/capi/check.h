/* CHECK(cond) for the C test programs: on failure prints the place and the condition on
 * standard error and returns 1 from the calling function (main). */
#ifndef VPR_TEST_CAPI_CHECK_H
#define VPR_TEST_CAPI_CHECK_H

#include <stdio.h>

#define CHECK(cond)                                                        \
  do {                                                                     \
    if (!(cond)) {                                                         \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                            \
    }                                                                      \
  } while (0)

#endif
