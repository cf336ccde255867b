#include "linalg/blas.h"

#include <dlfcn.h>

#include "context/runtime.h"

void endBlasLapack(VPR_context *ctx, BlasFunctionTable **table) {
  (void)ctx;
  if (!table || !*table) return;
  if ((*table)->handle) dlclose((*table)->handle);
  vpr_free_typed(table);
}
