// Release of the application problem's arrays.
#include "api/problem.h"

#include "context/runtime.h"

// Frees a table of count owned strings, each string first, then the table.
static void freeNameTable(char ***table, int32_t count) {
  // A table that was never created is skipped; the loop would otherwise index through a null
  // pointer.
  if (!*table) return;
  // The strings are reachable only through the table, hence the order. count must match the
  // table's real length: a larger one reads past its end, a smaller one leaks the remaining
  // strings.
  for (int32_t i = 0; i < count; i++) vpr_free_char(&(*table)[i]);
  vpr_free_typed(table);
}

// Takes the table lengths from n, m and numCompCons, so it must run before those sizes are changed
// for a new problem.
void problemFreeNames(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  vpr_free_char(&p.objName);
  freeNameTable(&p.xNames, p.n);
  freeNameTable(&p.cNames, p.m);
  freeNameTable(&p.ccNames, p.numCompCons);
  p.namesSet = 0;
}

// Releases arrays only: n, m, nnzJ and the other counts keep their values. Each array is listed by
// hand, so a new owned pointer in ProblemData needs its own line here.
void problemFreeArrays(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  // Arrays of the definition.
  vpr_free_int(&p.xTypes);
  vpr_free_double(&p.xLoBnds);
  vpr_free_double(&p.xUpBnds);
  vpr_free_double(&p.objGrad);
  vpr_free_double(&p.hessVector);
  vpr_free_double(&p.x);
  vpr_free_int(&p.xBndType);
  vpr_free_double(&p.c);
  vpr_free_double(&p.cConstants);
  vpr_free_int(&p.cTypes);
  vpr_free_int(&p.cFnTypes);
  vpr_free_double(&p.cLoBnds);
  vpr_free_double(&p.cUpBnds);
  vpr_free_int(&p.cBndType);
  vpr_free_double(&p.lambda);
  vpr_free_int(&p.jacIndexVars);
  vpr_free_int(&p.jacIndexCons);
  vpr_free_double(&p.jac);
  vpr_free_int(&p.hessIndexRows);
  vpr_free_int(&p.hessIndexCols);
  vpr_free_double(&p.hess);
  vpr_free_double(&p.findiffLoBnds);
  vpr_free_double(&p.findiffUpBnds);
  vpr_free_double(&p.fdWorkC);
  vpr_free_int(&p.fdWorkCInt);
  // Arrays that setters may create at any time after the definition.
  vpr_free_int(&p.ccIndexList1);
  vpr_free_int(&p.ccIndexList2);
  vpr_free_int(&p.ccPartner);
  vpr_free_int(&p.xPriorities);
  vpr_free_int(&p.xStrategies);
  vpr_free_double(&p.findiffRelStep);
  vpr_free_double(&p.cFeasTols);
  vpr_free_double(&p.xFeasTols);
  vpr_free_double(&p.ccFeasTols);
  vpr_free_double(&p.cScaleFactors);
  vpr_free_double(&p.ccScaleFactors);
  vpr_free_double(&p.xScaleFactors);
  vpr_free_double(&p.xScaleCenters);
  vpr_free_int(&p.conStatus);
  vpr_free_int(&p.varStatus);
  vpr_free_int(&p.mpecSlackVar);
  vpr_free_int(&p.linearVars);
  vpr_free_int(&p.honorBnds);
  vpr_free_double(&p.mipIncumbentX);
  // Works at this point because nothing above has altered the sizes that give the name tables
  // their lengths.
  problemFreeNames(ctx);
  // Least-squares arrays.
  vpr_free_double(&p.rsd);
  vpr_free_double(&p.rsdJac);
  // The residual Jacobian indices go through the nnzint helper, unlike jacIndexVars and
  // jacIndexCons; the helper has to match the slot's element type.
  vpr_free_nnzint(&p.rsdJacIndexRsds);
  vpr_free_nnzint(&p.rsdJacIndexVars);
  vpr_free_double(&p.rsdConstants);
  vpr_free_int(&p.rsdTypes);
  vpr_free_double(&p.fdWorkRsd);
  vpr_free_int(&p.fdWorkRsdInt);
}
