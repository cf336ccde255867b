// The BLAS layer: per-call choice between our own loops, the linked platform BLAS and a library
// loaded at run time (option blasoption).
#pragma once

struct VPR_context;

// The run-time BLAS library's handle and routine addresses, owned by the context.
struct BlasFunctionTable {
  void *handle;  // dynamic-loader handle of the library
};

// Unloads the run-time library and frees its table; clears *table.
void endBlasLapack(VPR_context *ctx, BlasFunctionTable **table);
