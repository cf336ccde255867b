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
  double *hessInternal;           // Hessian values; the dense quasi-Newton matrix when bfgs/sr1

  // Internal problem data read by the quasi-Newton update (gradient of the Lagrangian).
  double *objGradInternal;        // objective gradient (nInternal)
  long long nnzJInternal;         // Jacobian entries
  int32_t *jacIndexConsInternal;  // Jacobian constraint indices, 0-based (nnzJInternal)
  int32_t *jacIndexVarsInternal;  // Jacobian variable indices, 0-based (nnzJInternal)
  double *jacInternal;            // Jacobian values (nnzJInternal)
  double *lambdaInternal;         // multipliers, constraints then bounds (mInternal + nInternal)
  int32_t isMPEC;                 // problem with complementarity constraints
  int32_t numCompConsInternal;    // complementarity pairs
  int32_t *ccList1Internal;       // first variable of each pair
  int32_t *ccList2Internal;       // second variable of each pair
  // Singleton variables removed by presolve (finite differences re-evaluate the base).
  int32_t numPresolveSingletons;
};

// Releases the internal problem's arrays and maps.
void transformFreeArrays(VPR_context *ctx);
