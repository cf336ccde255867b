// Evaluation of the model's callback structures: each structure's routine is called with a
// request and a zero-filled compact result, and its answer is added into the merged arrays of the
// whole problem at the positions the structure holds.
#include <cstring>

#include "context/runtime.h"
#include "model/model.h"
#include "platform/platform.h"

namespace {

// Runs user routines structure by structure and scatters their compact answers into arrays for the
// whole problem. Each pass builds a request, lends the routine temporary arrays, adds the results
// through the structure's index lists and folds the return code into one status. Because
// everything is added, several structures may contribute to the same entry, and the caller must
// set the starting values of the merged arrays. In the passes over a whole model, a missing
// routine marks the pass as failed but does not stop it, so the remaining structures are still
// evaluated.
bool suppliesDerivatives(const VXCB *cb) {
  return cb->gradopt == 1 || cb->gradopt == 4 || cb->gradopt == 5;
}

// Result arrays of one structure, allocated zero-filled through the context's helpers and
// released when the scope ends (also when an allocation failure leaves through the error exit).
struct CompactArrays {
  // Both pointers are owned by the object, so copying one would release the same arrays twice.
  double *a = nullptr, *b = nullptr;
  ~CompactArrays() {
    vpr_free_double(&a);
    vpr_free_double(&b);
  }
};

// Zero-filled array of count doubles in *slot (NULL for count 0).
void zeroArray(VPR_context *ctx, double **slot, int64_t count) {
  // Leaves the slot as it was, so a structure without such entries hands its routine a NULL array.
  if (count <= 0) return;
  vpr_malloc_double(ctx, slot, (uint64_t)count);
  memset(*slot, 0, sizeof(double) * (size_t)count);
}

evalRequest makeRequest(int code, const double *x) {
  // Value initialization leaves lambda, sigma and vec NULL; only VXCBevalH fills them in.
  evalRequest req{};
  req.requestCode = code;
  req.threadId = platformOmpThreadNum();
  req.x = x;
  return req;
}

}  // namespace

// Adds objective and constraint values and, when eval_fcga is 1, also the first derivatives of the
// structures that supply them. Without that option objGrad and jac are not touched. No model or no
// structures counts as success.
int VXCBevalFC(VPR_context *ctx, VXMOD *model, const double *x, double *obj, double *c,
               double *objGrad, double *jac) {
  if (!model || model->numCallbacks == 0) return 0;
  VXFold fold;
  CompactArrays cell;
  zeroArray(ctx, &cell.a, 1);
  const bool fcga = ctx->opt.eval_fcga == 1;
  for (int s = 0; s < model->numCallbacks; s++) {
    VXCB *cb = model->cbList[s];
    if (!cb->funcCallback) {
      vpr_printf(ctx, "ERROR: User routine for funcCallback undefined.\n");
      fold.failed = true;
      continue;
    }
    // Decided per structure, so one pass can mix combined requests with plain EVALFC requests.
    const bool both = fcga && suppliesDerivatives(cb);
    evalRequest req = makeRequest(both ? EVALFCGA : EVALFC, x);
    evalResult res{};
    // Declared inside the loop so that each structure gets arrays of its own sizes, released
    // before the next one starts.
    CompactArrays vals, ders;
    zeroArray(ctx, &vals.a, cb->nC);
    if (both) {
      zeroArray(ctx, &ders.a, cb->nnzObjGrad);
      zeroArray(ctx, &ders.b, cb->nnzJac);
    }
    res.obj = cell.a;
    res.c = vals.a;
    res.objGrad = ders.a;
    res.jac = ders.b;
    int r = cb->funcCallback(ctx, cb, &req, &res, cb->userParams);
    if (cb->evalObj == 1) *obj += *cell.a;
    // Entry j of the compact result belongs to constraint indexCons[j]: with indexCons = {4, 1},
    // the second value is added to c[1].
    for (int j = 0; j < cb->nC; j++) c[cb->indexCons[j]] += vals.a[j];
    if (both) {
      for (int64_t j = 0; j < cb->nnzObjGrad; j++) objGrad[cb->objGradIndexVars[j]] += ders.a[j];
      // jacPositions maps to places in the merged nonzero array, not to rows or columns.
      for (int64_t j = 0; j < cb->nnzJac; j++) jac[cb->jacPositions[j]] += ders.b[j];
    }
    fold.add(r);
  }
  return fold.code();
}

// Evaluates one structure in buffers supplied by the caller, so repeated calls need no allocation.
// compact must hold nR entries for EVALR and nC otherwise, and may be NULL when that count is
// zero. The caller must have checked that the routine exists, and concurrent calls need separate
// buffers.
int vxcbEvalOneScratch(VPR_context *ctx, VXCB *cb, int requestCode, const double *x, double *obj,
                       double *vals, double *objCell, double *compact) {
  const bool rsd = requestCode == EVALR;
  const int count = rsd ? cb->nR : cb->nC;
  evalRequest req = makeRequest(requestCode, x);
  evalResult res{};
  *objCell = 0.0;
  // Cleared on every call because the buffer may still hold the previous answer, which would be
  // added again wherever the routine writes nothing.
  if (count > 0) memset(compact, 0, sizeof(double) * (size_t)count);
  int r;
  if (rsd) {
    res.rsd = count > 0 ? compact : nullptr;
    r = cb->rsdCallback(ctx, cb, &req, &res, cb->userParams);
    for (int j = 0; j < count; j++) vals[cb->indexRsds[j]] += compact[j];
  } else {
    res.obj = objCell;
    res.c = count > 0 ? compact : nullptr;
    r = cb->funcCallback(ctx, cb, &req, &res, cb->userParams);
    if (cb->evalObj == 1) *obj += *objCell;
    for (int j = 0; j < count; j++) vals[cb->indexCons[j]] += compact[j];
  }
  // Passes the single return code through the same fold as the whole-model passes, so both report
  // status alike.
  VXFold fold;
  fold.add(r);
  return fold.code();
}

// The single-structure pass with its own zeroed objective cell and compact array.
static int evalOne(VPR_context *ctx, VXCB *cb, int requestCode, const double *x, double *obj,
                   double *vals) {
  CompactArrays cell, compact;
  zeroArray(ctx, &cell.a, 1);
  zeroArray(ctx, &compact.a, requestCode == EVALR ? cb->nR : cb->nC);
  return vxcbEvalOneScratch(ctx, cb, requestCode, x, obj, vals, cell.a, compact.a);
}

// Asks for values only, whatever eval_fcga says, and returns before any allocation if the routine
// is missing.
int VXCBevalFC_one(VPR_context *ctx, VXCB *cb, const double *x, double *obj, double *c) {
  if (!cb->funcCallback) {
    vpr_printf(ctx, "ERROR: User routine for funcCallback undefined.\n");
    return VPR_RC_CALLBACK_FAILURE;
  }
  return evalOne(ctx, cb, EVALFC, x, obj, c);
}

int VXCBevalR_one(VPR_context *ctx, VXCB *cb, const double *x, double *rsd) {
  if (!cb->rsdCallback) {
    vpr_printf(ctx, "ERROR: User routine for rsdCallback undefined.\n");
    return VPR_RC_CALLBACK_FAILURE;
  }
  // Only fills the parameter; the residual branch never reads or writes the objective.
  double unusedObj = 0.0;
  return evalOne(ctx, cb, EVALR, x, &unusedObj, rsd);
}

// Allocates fresh scratch for each structure through evalOne, and adds each residual at its place
// in indexRsds.
int VXCBevalR(VPR_context *ctx, VXMOD *model, const double *x, double *rsd) {
  if (!model || model->numCallbacks == 0) return 0;
  VXFold fold;
  for (int s = 0; s < model->numCallbacks; s++) {
    VXCB *cb = model->cbList[s];
    if (!cb->rsdCallback) {
      vpr_printf(ctx, "ERROR: User routine for rsdCallback undefined.\n");
      fold.failed = true;
      continue;
    }
    double unusedObj = 0.0;
    fold.add(evalOne(ctx, cb, EVALR, x, &unusedObj, rsd));
  }
  return fold.code();
}

// Structures whose gradopt is not 1, 4 or 5 are passed over without an error, and their entries in
// objGrad and jac get nothing added here.
int VXCBevalGA(VPR_context *ctx, VXMOD *model, const double *x, double *objGrad, double *jac) {
  if (!model || model->numCallbacks == 0) return 0;
  VXFold fold;
  for (int s = 0; s < model->numCallbacks; s++) {
    VXCB *cb = model->cbList[s];
    if (!suppliesDerivatives(cb)) continue;
    if (!cb->gradCallback) {
      vpr_printf(ctx, "ERROR: User routine for gradCallback undefined.\n");
      fold.failed = true;
      continue;
    }
    evalRequest req = makeRequest(EVALGA, x);
    evalResult res{};
    CompactArrays ders;
    zeroArray(ctx, &ders.a, cb->nnzObjGrad);
    zeroArray(ctx, &ders.b, cb->nnzJac);
    res.objGrad = ders.a;
    res.jac = ders.b;
    int r = cb->gradCallback(ctx, cb, &req, &res, cb->userParams);
    // Added before the return code is looked at, so after a failure the arrays may hold partial
    // sums and the returned status decides whether they can be used.
    for (int64_t j = 0; j < cb->nnzObjGrad; j++) objGrad[cb->objGradIndexVars[j]] += ders.a[j];
    for (int64_t j = 0; j < cb->nnzJac; j++) jac[cb->jacPositions[j]] += ders.b[j];
    fold.add(r);
  }
  return fold.code();
}

// The residual counterpart of VXCBevalGA, with the same rule for skipping structures; its only
// output is the Jacobian, placed through rsdJacPositions.
int VXCBevalRJ(VPR_context *ctx, VXMOD *model, const double *x, double *rsdJac) {
  if (!model || model->numCallbacks == 0) return 0;
  VXFold fold;
  for (int s = 0; s < model->numCallbacks; s++) {
    VXCB *cb = model->cbList[s];
    if (!suppliesDerivatives(cb)) continue;
    if (!cb->rsdJacCallback) {
      vpr_printf(ctx, "ERROR: User routine for rsdJacCallback undefined.\n");
      fold.failed = true;
      continue;
    }
    evalRequest req = makeRequest(EVALRJ, x);
    evalResult res{};
    CompactArrays ders;
    zeroArray(ctx, &ders.a, cb->nnzRsdJac);
    res.rsdJac = ders.a;
    int r = cb->rsdJacCallback(ctx, cb, &req, &res, cb->userParams);
    for (int64_t j = 0; j < cb->nnzRsdJac; j++) rsdJac[cb->rsdJacPositions[j]] += ders.a[j];
    fold.add(r);
  }
  return fold.code();
}

// Serves both the Hessian itself and its product with vec, chosen by the request code; only the
// matching output array is written. Unlike the gradient passes it skips no structure by gradopt,
// so each one needs a hessCallback.
int VXCBevalH(VPR_context *ctx, VXMOD *model, int requestCode, const double *x,
              const double *lambda, const double *sigma, const double *vec, double *hess,
              double *hessVector) {
  if (!model || model->numCallbacks == 0) return 0;
  const bool product = requestCode == EVALHV || requestCode == EVALHV_NO_F;
  // Rejects any other code before a user routine runs.
  if (!product && requestCode != EVALH && requestCode != EVALH_NO_F) return VPR_RC_CALLBACK_FAILURE;
  const int n = ctx->prob.n;
  VXFold fold;
  for (int s = 0; s < model->numCallbacks; s++) {
    VXCB *cb = model->cbList[s];
    if (!cb->hessCallback) {
      vpr_printf(ctx, "ERROR: User routine for hess_callback undefined.\n");
      fold.failed = true;
      continue;
    }
    evalRequest req = makeRequest(requestCode, x);
    req.lambda = lambda;
    req.sigma = sigma;
    req.vec = product ? vec : nullptr;
    evalResult res{};
    CompactArrays out;
    // A product is a dense vector over all n variables, while a Hessian answer holds just the
    // structure's own nonzeros.
    zeroArray(ctx, &out.a, product ? n : cb->nnzHess);
    if (product)
      res.hessVector = out.a;
    else
      res.hess = out.a;
    int r = cb->hessCallback(ctx, cb, &req, &res, cb->userParams);
    if (product) {
      // The product needs no position list, as entry j already belongs to variable j.
      for (int j = 0; j < n; j++) hessVector[j] += out.a[j];
    } else {
      for (int64_t j = 0; j < cb->nnzHess; j++) hess[cb->hessPositions[j]] += out.a[j];
    }
    fold.add(r);
  }
  return fold.code();
}
