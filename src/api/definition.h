// Problem definition of the classic interface: the common core shared with the mixed-integer
// definition, the least-squares cores and the validation helpers that the model-building
// conversion reuses.
#pragma once

#include <cstdint>

struct VPR_context;

// The common definition. The caller holds the context mutex. isMip 1 only when at least one
// variable is integer or binary; xTypes and cFnType are read only then. Returns 0 or a
// negative return code; on failure the context is unusable.
int vpr_init_problem(VPR_context *ctx, int isMip, int n, int objGoal, int objType, int objFnType,
                     const int *xTypes, const double *xLoBnds, const double *xUpBnds, int m,
                     const int *cType, const int *cFnType, const double *cLoBnds,
                     const double *cUpBnds, long long nnzJ, const int *jacIndexVars,
                     const int *jacIndexCons, long long nnzH, const int *hessIndexRows,
                     const int *hessIndexCols, const double *xInitial,
                     const double *lambdaInitial);

// Least-squares definition from 32-bit index arrays, with the data checks.
int vpr_lsq_init_problem(VPR_context *ctx, int n, const double *xLoBnds, const double *xUpBnds,
                         int nR, long long nnzJ, const int *jacIndexVars,
                         const int *jacIndexRsds, const double *xInitial,
                         const double *lambdaInitial);
// The same from 64-bit index arrays, without the data checks (copies into sub-contexts).
int vpr_lsq_init_problem64(VPR_context *ctx, int n, const double *xLoBnds,
                           const double *xUpBnds, int nR, long long nnzJ,
                           const long long *jacIndexVars, const long long *jacIndexRsds,
                           const double *xInitial, const double *lambdaInitial);

// Bound validation of the stored problem (variables, constraints) and, for a mixed-integer
// definition, integer rounding of the bounds and the binary/integer type repair.
// Returns 0, -204, -205, -513 or -514.
int checkProblemDefinition(VPR_context *ctx, int isMip);
// Variable bounds: 0, -205 or -514. Clamps the arrays in place in a node sub-context.
int checkVarBnds(VPR_context *ctx, int n, double *xLoBnds, double *xUpBnds);
// Jacobian indices in range: 0 or -511.
int checkSparseJacobianRange(VPR_context *ctx, int n, int m, long long nnz, const int *indexCons,
                             const int *indexVars);
// Duplicate (row, column) pairs in linear time. work holds at least nnz ints. Returns 0, or
// -1 with the first duplicate's row and column in *dupRow and *dupCol (both -1 otherwise).
int checkForDuplicateEntries(VPR_context *ctx, int nCols, int nRows, long long nnz,
                             const int *rowIndex, const int *colIndex, int *work, int *dupRow,
                             int *dupCol);
// Number of linear constraints (type 1); 0 when m <= 0.
int getNumLinearCons(VPR_context *ctx, int m, const int32_t *cTypes);
// Number of range constraints (kind 3) and of the Jacobian entries in them.
void getRangeConsInfo(VPR_context *ctx, int m, const int32_t *cBndType, long long nnzJ,
                      const int32_t *jacIndexVars, const int32_t *jacIndexCons,
                      int32_t *numRange, long long *numRangeNnz);
// Bound kinds with R = bndrange: variables into xBndType, then constraints into cBndType.
void setConstraintBndType(VPR_context *ctx, int n, int m, const double *xLoBnds,
                          const double *xUpBnds, const double *cLoBnds, const double *cUpBnds,
                          int32_t *cBndType, int32_t *xBndType);
// Bound kind of one item against the infinity threshold R.
int32_t boundKind(double lo, double up, double R);
