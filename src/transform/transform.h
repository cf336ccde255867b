// The internal (presolved, scaled, minimizing) problem and its index maps. Until presolve and
// scaling exist the internal problem is the caller's problem; fields are added as they are built.
#pragma once

#include <cstdint>

struct VPR_context;

struct TransformData {
  int32_t nInternal;      // internal variables
  int32_t mInternal;      // internal constraints
  double *xLoInternal;    // internal variable lower bounds (nInternal)
  double *xUpInternal;    // internal variable upper bounds (nInternal)
  // Hessian values of the internal problem (upper triangle), reported by
  // VPR_get_hessian_values for the dense quasi-Newton Hessians.
  long long nnzHInternal;
  double *hessInternal;
  int32_t numPresolveSingletons;  // singleton variables removed by presolve (finite differences re-evaluate the base)
};

// Releases the internal problem's arrays and maps.
void transformFreeArrays(VPR_context *ctx);
