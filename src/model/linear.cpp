// Evaluation of the linear structure of a model: additions into outputs the caller prepared.
#include "model/model.h"
#include "model/vx_api.h"

// Adds the linear terms of objective, constraints and residuals to values and first derivatives.
// Each evaluator walks parallel coefficient and index arrays with +=, so repeated entries sum, and
// a null record adds nothing. The derivative of coef*x is coef, which is why the gradient and
// Jacobian passes ignore x and write straight to stored positions.
void VXLINevalFC(const VXLIN *lin, const double *x, double *obj, double *c) {
  if (!lin) return;
  for (int64_t k = 0; k < lin->nnzObjLin; k++) *obj += lin->objLinCoefs[k] * x[lin->objLinVars[k]];
  for (int64_t i = 0; i < lin->nnzConLin; i++)
    c[lin->conLinCons[i]] += lin->conLinCoefs[i] * x[lin->conLinVars[i]];
}

void VXLINevalGA(const VXLIN *lin, const double *x, double *objGrad, double *jac) {
  (void)x;
  if (!lin) return;
  for (int64_t k = 0; k < lin->nnzObjLin; k++) objGrad[lin->objLinVars[k]] += lin->objLinCoefs[k];
  for (int64_t i = 0; i < lin->nnzConLin; i++) jac[lin->conLinPositions[i]] += lin->conLinCoefs[i];
}

void VXLINevalR(const VXLIN *lin, const double *x, double *rsd) {
  if (!lin) return;
  for (int64_t i = 0; i < lin->nnzRsdLin; i++)
    rsd[lin->rsdLinRsds[i]] += lin->rsdLinCoefs[i] * x[lin->rsdLinVars[i]];
}

void VXLINevalRJ(const VXLIN *lin, const double *x, double *rsdJac) {
  (void)x;
  if (!lin) return;
  for (int64_t i = 0; i < lin->nnzRsdLin; i++)
    rsdJac[lin->rsdLinPositions[i]] += lin->rsdLinCoefs[i];
}

void VXLINupdate(VXLIN *lin, int count) {
  if (!lin || count <= 0) return;
  VPR_context *ctx = lin->ctx;
  const int64_t m = ctx->prob.m;
  // Must run while prob.m still holds the old count: with m = 3 and count = 2 the array grows to 5
  // and flags 3 and 4 are cleared.
  vxEnsureCreate(ctx, &lin->conHasLin, m, m + count);
  for (int64_t i = m; i < m + count; i++) lin->conHasLin[i] = 0;
}
