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

  // Internal problem written by the presolve analysis and read by the driver and the reports.
  int32_t objTypeInternal;     // coded as objType
  double objInternal;          // internal objective value
  double *xInternal;           // nInternal
  double *lambdaInternal;      // mInternal + nInternal
  double *cInternal;           // mInternal
  double *cLoInternal;         // mInternal
  double *cUpInternal;         // mInternal
  int32_t *cTypeInternal;      // mInternal
  long long nnzJInternal;
  int32_t numCompConsInternal;
  int32_t lsqNumResInternal;
  long long lsqNnzJInternal;
  double *scaleFactors;        // mInternal constraint factors, then the objective factor

  // Counts and class flags of the internal problem.
  int32_t numFixedVars;
  int32_t numFreeVars;
  int32_t numFiniteVarBnds;    // 1 per one-sided bound, 2 per two-sided, 0 for fixed variables
  int32_t numLinEqCons;
  int32_t numNonlinEqCons;
  int32_t numLinIneqCons;
  int32_t numNonlinIneqCons;
  int32_t numEqCons;
  int32_t numIneqCons;
  int32_t numRangeCons;
  int32_t allConsLinear;
  int32_t isLP;
  int32_t isQP;
  int32_t isQCQP;
  int32_t isMPEC;
  int32_t isUnconstrained;
  int32_t isBoundConstrained;
  int32_t eqExceedVars;        // fixed variables plus equalities outnumber the variables

  // Presolve records per application variable.
  int32_t *varRemoved;         // n: 0 kept, -1 fixed by its own bounds, 1 removed by a reduction
  int32_t *varRemoveReason;    // n: 0 none, 1..5 as the reductions record them
  double *xLoSaved;            // n: presolved bounds (the value kept for a removed variable)
  double *xUpSaved;            // n
  int32_t numPresolveSingletons;  // singleton variables removed by presolve (finite differences re-evaluate the base)

  // Internal problem data read by the quasi-Newton update (gradient of the Lagrangian).
  double *objGradInternal;        // objective gradient (nInternal)
  int32_t *jacIndexConsInternal;  // Jacobian constraint indices, 0-based (nnzJInternal)
  int32_t *jacIndexVarsInternal;  // Jacobian variable indices, 0-based (nnzJInternal)
  double *jacInternal;            // Jacobian values (nnzJInternal)
  int32_t *ccList1Internal;       // first variable of each pair
  int32_t *ccList2Internal;       // second variable of each pair
};

// Releases the internal problem's arrays and maps.
void transformFreeArrays(VPR_context *ctx);
