/*
 * Releases the arrays of the internal problem and of the presolve records kept in the context,
 * then zeroes the counts that describe them. Each array is handed over by the address of its slot
 * to the helper for its element type; the long long row pointers go through the typed helper. The
 * row-wise Jacobian copy is the one special case, because its index and value arrays may be
 * borrowed from the application problem, and a flag decides whether they are freed or only
 * forgotten.
 */
#include "transform/internal_problem.h"

#include "context/context.h"
#include "context/runtime.h"

void transformFreeArrays(VPR_context *ctx) {
  TransformData &t = ctx->tr;
  // Variables, constraints, Jacobian, multipliers.
  vpr_free_double(&t.xInternal);
  vpr_free_double(&t.xLoInternal);
  vpr_free_double(&t.xUpInternal);
  vpr_free_double(&t.objGradInternal);
  vpr_free_int(&t.xTypesInternal);
  vpr_free_int(&t.honorBndsInternal);
  vpr_free_double(&t.cInternal);
  vpr_free_double(&t.cLoInternal);
  vpr_free_double(&t.cUpInternal);
  vpr_free_int(&t.cTypeInternal);
  vpr_free_double(&t.jacInternal);
  vpr_free_int(&t.jacIndexVarsInternal);
  vpr_free_int(&t.jacIndexConsInternal);
  vpr_free_double(&t.lambdaInternal);
  // Hessian.
  vpr_free_double(&t.hessInternal);
  vpr_free_typed(&t.hessRowPtrInternal);
  vpr_free_int(&t.hessIndexRowsInternal);
  vpr_free_int(&t.hessIndexColsInternal);
  vpr_free_double(&t.hessVectorInternal);
  // Complementarity, scaling, least squares, kept copies, kinds.
  vpr_free_int(&t.ccList1Internal);
  vpr_free_int(&t.ccList2Internal);
  vpr_free_int(&t.ccPartnerInternal);
  vpr_free_double(&t.xScaleFactorsInternal);
  vpr_free_double(&t.xScaleCentersInternal);
  vpr_free_double(&t.cScaleFactorsInternal);
  vpr_free_double(&t.scaleFactors);
  vpr_free_double(&t.rsdJacInternal);
  vpr_free_typed(&t.rsdJacInternalRowPtr);
  vpr_free_int(&t.rsdJacInternalVars);
  vpr_free_double(&t.cInternalKept);
  vpr_free_double(&t.lambdaInternalKept);
  vpr_free_int(&t.xBndTypeInternal);
  vpr_free_int(&t.cBndTypeInternal);
  // Presolve records.
  vpr_free_int(&t.varRemoved);
  vpr_free_int(&t.varRemoveReason);
  vpr_free_int(&t.conRemoved);
  vpr_free_int(&t.conRemoveReason);
  vpr_free_int(&t.varShift);
  vpr_free_int(&t.conShift);
  vpr_free_double(&t.xLoSaved);
  vpr_free_double(&t.xUpSaved);
  vpr_free_int(&t.conSplit);
  vpr_free_int(&t.splitPartner);
  vpr_free_typed(&t.substJacRowPtr);
  vpr_free_int(&t.substJacFill);
  // buildRowCopy sets this flag when it points substJacVar and substJacVal at the application's
  // jacIndexVars and jac. The pointers and the flag must be cleared together: a flag left at 1
  // would make the next release skip arrays that had since been allocated here.
  if (t.substJacAliased) {
    // The model-building context lends its own Jacobian arrays; they are not ours to free.
    t.substJacVar = nullptr;
    t.substJacVal = nullptr;
    t.substJacAliased = 0;
  } else {
    vpr_free_int(&t.substJacVar);
    vpr_free_double(&t.substJacVal);
  }
  vpr_free_int(&t.singletonRowList);
  vpr_free_int(&t.singletonRowVar);
  vpr_free_double(&t.singletonRowCoef);
  vpr_free_int(&t.lowerBndRow);
  vpr_free_int(&t.upperBndRow);
  vpr_free_double(&t.xLoAfterSingletons);
  vpr_free_double(&t.xUpAfterSingletons);
  vpr_free_int(&t.doubletonRow);
  vpr_free_int(&t.doubletonSubstVar);
  vpr_free_int(&t.doubletonOtherVar);
  vpr_free_int(&t.doubletonBndFlags);
  vpr_free_int(&t.substRow);
  vpr_free_double(&t.substCoef);
  vpr_free_double(&t.substObjCoef);
  // Loops bounded by these counts must not run once the arrays are gone. The next analysis fills
  // them in again.
  t.nnzHInternal = 0;
  t.nnzJInternal = 0;
  t.hasSubstitutedVars = 0;
  t.numSingletonRows = 0;
  t.numDoubletons = 0;
}
