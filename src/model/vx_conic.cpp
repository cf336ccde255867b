// L2-norm constraints of the model-building interface: the record of one term ||A x + b||_2 and
// its adder. The evaluators never compute the norm: the interior-point method turns each record,
// with the constraint's linear terms, constant and upper bound, into a second-order cone. Only
// the values reported after a solve are completed here with the norm.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/vx_api.h"

// Allocates a zeroed record with room for nnz entries and nCoords constants. The counts nCoords
// and nnzL2 stay 0 here; the caller sets them once the arrays are filled. Returns null if an
// allocation fails; otherwise the caller owns the result.
VXCONIC *VXCONICconstruct(VPR_context *ctx, VXMOD *model, int nCoords, int64_t nnz) {
  (void)model;
  VXCONIC *rec = static_cast<VXCONIC *>(calloc(1, sizeof(VXCONIC)));
  if (!rec) return nullptr;
  rec->ctx = ctx;
  // calloc would leave 0, which is a valid constraint index. -1 marks the record as not yet
  // attached, and VXCONICreportValues skips it.
  rec->indexCon = -1;
  // At least one element is requested, because calloc may return null for size zero and the test
  // below would take that for exhausted memory.
  const size_t entries = (size_t)(nnz > 0 ? nnz : 1), coords = (size_t)(nCoords > 0 ? nCoords : 1);
  rec->indexCoords = static_cast<int32_t *>(calloc(entries, sizeof(int32_t)));
  rec->indexVars = static_cast<int32_t *>(calloc(entries, sizeof(int32_t)));
  rec->coefs = static_cast<double *>(calloc(entries, sizeof(double)));
  rec->constants = static_cast<double *>(calloc(coords, sizeof(double)));
  if (!rec->indexCoords || !rec->indexVars || !rec->coefs || !rec->constants) {
    // calloc zeroed the pointers, so those whose allocation failed are null and free ignores them.
    VXCONICdestruct(rec);
    return nullptr;
  }
  return rec;
}

void VXCONICdestruct(VXCONIC *rec) {
  if (!rec) return;
  free(rec->indexCoords);
  free(rec->indexVars);
  free(rec->coefs);
  free(rec->constants);
  free(rec);
}

// Recomputes p.c for the constraints that have a norm record, as constant + linear terms + norms.
// With constant 1, a linear term 2*x at x = 3, and y = (3, 4), the value is 1 + 6 + 5 = 12. Other
// constraints keep their p.c.
void VXCONICreportValues(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  const VXMOD *md = ctx->modelRecord;
  if (!md || md->numConics <= 0 || !p.c || !p.x || p.m <= 0) return;
  // Such a constraint holds nothing but linear terms, a constant and its norm terms (the
  // conversion refuses quadratic and callback parts), so its value is rebuilt whole at x: the
  // same values however often this runs.
  std::vector<char> normCon((size_t)p.m, 0);
  std::vector<double> value((size_t)p.m, 0.0);
  for (int k = 0; k < md->numConics; k++) {
    const int g = md->conicList[k]->indexCon;
    if (g >= 0 && g < p.m) normCon[(size_t)g] = 1;
  }
  for (int g = 0; g < p.m; g++)
    if (normCon[(size_t)g] && p.cConstants) value[(size_t)g] = p.cConstants[g];
  const VXLIN *lin = md->lin;
  if (lin && lin->conLinCons) {
    for (int64_t e = 0; e < lin->nnzConLin; e++) {
      const int g = lin->conLinCons[e];
      if (normCon[(size_t)g]) value[(size_t)g] += lin->conLinCoefs[e] * p.x[lin->conLinVars[e]];
    }
  }
  for (int k = 0; k < md->numConics; k++) {
    const VXCONIC *rec = md->conicList[k];
    if (rec->indexCon < 0 || rec->indexCon >= p.m) continue;
    // y starts as b and gathers A x entry by entry, so several entries for one coordinate add up.
    // addRecord sets the counts only after the entries passed their range tests, which keeps these
    // indices inside y.
    std::vector<double> y(rec->constants, rec->constants + rec->nCoords);
    for (int64_t e = 0; e < rec->nnzL2; e++) y[(size_t)rec->indexCoords[e]] += rec->coefs[e] * p.x[rec->indexVars[e]];
    double sum = 0.0;
    for (double v : y) sum += v * v;
    value[(size_t)rec->indexCon] += std::sqrt(sum);
  }
  // p.c is replaced rather than increased, so a value left from an earlier run does not count
  // twice.
  for (int g = 0; g < p.m; g++)
    if (normCon[(size_t)g]) p.c[g] = value[(size_t)g];
}

// Deep copy bound to ctx, which may differ from the source's context. Null means either a null src
// or a failed allocation, so a caller that must tell them apart has to test src first. An
// incomplete record copies as one, with counts 0 and indexCon -1.
VXCONIC *VXCONICcopy(VPR_context *ctx, const VXCONIC *src) {
  if (!src) return nullptr;
  VXCONIC *dst = VXCONICconstruct(ctx, nullptr, src->nCoords, src->nnzL2);
  if (!dst) return nullptr;
  // VXCONICconstruct uses the sizes for allocation only, so the counts have to be copied by hand.
  dst->nCoords = src->nCoords;
  dst->nnzL2 = src->nnzL2;
  dst->indexCon = src->indexCon;
  if (src->nnzL2 > 0) {
    memcpy(dst->indexCoords, src->indexCoords, (size_t)src->nnzL2 * sizeof(int32_t));
    memcpy(dst->indexVars, src->indexVars, (size_t)src->nnzL2 * sizeof(int32_t));
    memcpy(dst->coefs, src->coefs, (size_t)src->nnzL2 * sizeof(double));
  }
  if (src->nCoords > 0) memcpy(dst->constants, src->constants, (size_t)src->nCoords * sizeof(double));
  return dst;
}

namespace {

const char *const kName = "VX_add_con_L2norm";

// An empty matrix: the norm is the constant ||b||_2, added to the constraint's constant.
int addEmptyNorm(VPR_context *ctx, int indexCon, int nCoords, const double *constants) {
  // Without coordinates or without b there is nothing to add, and the call succeeds without a
  // change.
  if (nCoords < 1 || !constants) return 0;
  vpr_printf(ctx, "WARNING: The matrix passed to %s() is empty.  Adding constant structure.\n", kName);
  double sum = 0.0;
  for (int k = 0; k < nCoords; k++) {
    if (vxUndefined(constants[k])) {
      vpr_printf(ctx, "ERROR: L2 norm value constants[%d] is undefined.\n", k);
      return vx_fail(ctx, VPR_RC_CONSTRAINTS_INVALID);
    }
    sum += constants[k] * constants[k];
  }
  // For b = (3, 4) this adds sqrt(9 + 16) = 5. The range of indexCon is left to the checks behind
  // VX_add_con_constant.
  return VX_add_con_constant(ctx, indexCon, std::sqrt(sum));
}

// Steps 3 to 6: counts, the constraint, the arrays and the constraint's present form.
int argumentChecks(VPR_context *ctx, int indexCon, int nCoords, long long nnz,
                   const int *indexCoords, const int *indexVars, const double *coefs) {
  if (nnz < 0) {
    vpr_printf(ctx, "ERROR: The number of nonzero elements passed to %s() must be non-negative.\n", kName);
    return vx_fail(ctx, VPR_RC_COUNT_INVALID);
  }
  if (nCoords <= 0) {
    vpr_printf(ctx, "ERROR: The number of coordinates nCoords passed to %s() must be positive.\n", kName);
    return vx_fail(ctx, VPR_RC_COUNT_INVALID);
  }
  const int m = ctx->prob.m;
  if (indexCon < 0 || indexCon >= m) {
    vpr_printf(ctx, "ERROR: Constraint index %d passed to %s() outside of range.\n", indexCon, kName);
    vpr_printf(ctx, "       The index should be less than %d and non-negative.\n", m);
    return vx_fail(ctx, VPR_RC_CONSTRAINT_INDEX_INVALID);
  }
  // Later checks run only while rc is 0, so the first null array is the one reported.
  int rc = vxCheckNull(ctx, kName, indexCoords, "indexCoords");
  if (!rc) rc = vxCheckNull(ctx, kName, indexVars, "indexVars");
  if (!rc) rc = vxCheckNull(ctx, kName, coefs, "coefs");
  if (rc) return rc;
  // Read only after indexCon passed its range test. VX_add_cons starts a constraint at -1 and
  // addRecord sets 3, so a constraint that already has a norm is refused here.
  const int type = ctx->prob.cTypes[indexCon];
  if (type != -1 && type != 1) {
    vpr_printf(ctx, "ERROR: Currently L2 norm structure may only be added to constraints\n");
    vpr_printf(ctx, "       with linear or constant structure.\n");
    return vx_fail(ctx, VPR_RC_CONSTRAINTS_INVALID);
  }
  return 0;
}

// Steps 7 to 10 under the mutex: the record is appended first, then filled; a bad entry leaves
// it in the list incomplete (indexCon -1, counts 0).
int addRecord(VPR_context *ctx, int indexCon, int nCoords, long long nnz, const int *indexCoords,
              const int *indexVars, const double *coefs, const double *constants) {
  VXMOD *md = ctx->modelRecord;
  const int n = ctx->prob.n;
  void *grown = realloc(md->conicList, sizeof(VXCONIC *) * (size_t)(md->numConics + 1));
  VXCONIC *rec = nullptr;
  if (grown) {
    // Stored at once because realloc may have freed the old block. If the record then cannot be
    // built, numConics is unchanged and the extra slot stays unused.
    md->conicList = static_cast<VXCONIC **>(grown);
    rec = VXCONICconstruct(ctx, md, nCoords, nnz);
  }
  if (!rec) {
    vpr_printf(ctx, "ERROR: Unable to allocate memory to hold L2 norm structure in %s().\n", kName);
    return vx_fail(ctx, VPR_RC_MEMORY_EXHAUSTED);
  }
  md->conicList[md->numConics++] = rec;
  for (int k = 0; k < nCoords; k++) {
    // A null constants array stands for b = 0.
    const double b = constants ? constants[k] : 0.0;
    if (vxUndefined(b)) {
      vpr_printf(ctx, "ERROR: L2 norm value constants[%d] is undefined.\n", k);
      return vx_fail(ctx, VPR_RC_CONSTRAINTS_INVALID);
    }
    rec->constants[k] = b;
  }
  for (long long k = 0; k < nnz; k++) {
    const int r = indexCoords[k], v = indexVars[k];
    if (r < 0 || r >= nCoords) {
      vpr_printf(ctx, "ERROR: L2 norm matrix row/coordinate index %d in indexCoords[%lld] outside of range.\n", r, k);
      vpr_printf(ctx, "       The index should be less than %d and non-negative.\n", nCoords);
      return vx_fail(ctx, VPR_RC_CONSTRAINT_INDEX_INVALID);
    }
    if (v < 0 || v >= n) {
      vpr_printf(ctx, "ERROR: L2 norm matrix column/variable index %d in indexVars[%lld] outside of range.\n", v, k);
      vpr_printf(ctx, "       The index should be less than %d and non-negative.\n", n);
      return vx_fail(ctx, VPR_RC_VARIABLE_INDEX_INVALID);
    }
    if (vxUndefined(coefs[k])) {
      vpr_printf(ctx, "ERROR: L2 norm matrix coefficient %lld corresponding to\n", k);
      vpr_printf(ctx, "       coordinate index=%d, variable index=%d, is undefined.\n", r, v);
      return vx_fail(ctx, VPR_RC_CONSTRAINTS_INVALID);
    }
    rec->indexCoords[k] = r;
    rec->indexVars[k] = v;
    rec->coefs[k] = coefs[k];
  }
  // The counts, indexCon and the type are set last, so a record looks attached only when all its
  // entries are in.
  rec->nCoords = nCoords;
  rec->indexCon = indexCon;
  rec->nnzL2 = nnz;
  ctx->prob.cTypes[indexCon] = 3;
  return 0;
}

}  // namespace

extern "C" VPR_API int VX_add_con_L2norm(VPR_context_ptr ctx, const int indexCon, const int nCoords,
                                         const long long nnz, const int *const indexCoords,
                                         const int *const indexVars, const double *const coefs,
                                         const double *const constants) {
  int rc = vxPrecheck(ctx, kName, VX_NEED_VARS | VX_NEED_CONS, true);
  if (rc) return rc;
  // Taken before argumentChecks, so an empty matrix may come with null index arrays. It also stays
  // outside vxLocked, because VX_add_con_constant enters vxLocked itself.
  if (nnz == 0) return addEmptyNorm(ctx, indexCon, nCoords, constants);
  rc = argumentChecks(ctx, indexCon, nCoords, nnz, indexCoords, indexVars, coefs);
  if (rc) return rc;
  return vxLocked(ctx, [&] {
    return addRecord(ctx, indexCon, nCoords, nnz, indexCoords, indexVars, coefs, constants);
  });
}
