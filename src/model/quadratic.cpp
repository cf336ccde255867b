// Evaluation of the quadratic structure of a model: function values, first derivatives, Hessian
// values and Hessian-vector products, added into outputs the caller prepared. Entry values are
// Hessian entries (2*coef on the diagonal), so a term contributes v*x_r*x_c off the diagonal and
// 0.5*v*x_r^2 on it.
#include "context/runtime.h"
#include "model/model.h"
#include "model/vx_api.h"

namespace {

double termValue(const VXQUAD *q, int64_t e, const double *x) {
  const int r = q->quadRows[e], c = q->quadCols[e];
  const double v = q->quadValues[e];
  return r == c ? 0.5 * v * x[r] * x[r] : v * x[r] * x[c];
}

// w += H u over entries [first, last): each off-diagonal entry acts on its row and its column.
void multiplyHvAdd(const VXQUAD *q, int64_t first, int64_t last, const double *u, double *w) {
  for (int64_t e = first; e < last; e++) {
    const int r = q->quadRows[e], c = q->quadCols[e];
    const double v = q->quadValues[e];
    w[r] += v * u[c];
    if (r != c) w[c] += v * u[r];
  }
}

int numCons(const VXQUAD *q) { return q->ctx ? q->ctx->prob.m : 0; }

// Work vector of n doubles through the context's allocation helpers, released at scope end.
struct Work {
  double *w = nullptr;
  Work(VPR_context *ctx, int n) { vpr_malloc_double(ctx, &w, (uint64_t)(n > 0 ? n : 1)); }
  ~Work() { vpr_free_double(&w); }
};

// w := H_j u at the variables of constraint j's implied Jacobian entries (exact there).
void constraintProduct(const VXQUAD *q, int j, const double *u, double *w) {
  for (int64_t k = q->quadJacStarts[j]; k < q->quadJacStarts[j + 1]; k++) w[q->quadJacVars[k]] = 0.0;
  multiplyHvAdd(q, q->conQuadStarts[j], q->conQuadStarts[j + 1], u, w);
}

bool hasEntries(const VXQUAD *q, int j) { return q->conQuadStarts[j + 1] > q->conQuadStarts[j]; }

}  // namespace

void VXQUADevalFC(const VXQUAD *q, const double *x, double *obj, double *c) {
  if (!q || q->nnzQuad == 0) return;
  for (int64_t e = q->objQuadRange[0]; e < q->objQuadRange[1]; e++) *obj += termValue(q, e, x);
  const int m = numCons(q);
  for (int j = 0; j < m; j++) {
    for (int64_t e = q->conQuadStarts[j]; e < q->conQuadStarts[j + 1]; e++) c[j] += termValue(q, e, x);
  }
}

void VXQUADevalGA(const VXQUAD *q, const double *x, double *objGrad, double *jac) {
  if (!q || q->nnzQuad == 0) return;
  const int n = q->ctx->prob.n, m = numCons(q);
  Work work(q->ctx, n);
  double *w = work.w;
  if (q->nnzObjQuad > 0) {
    for (int i = 0; i < n; i++) w[i] = 0.0;
    multiplyHvAdd(q, q->objQuadRange[0], q->objQuadRange[1], x, w);
    for (int i = 0; i < n; i++) objGrad[i] += w[i];
  }
  for (int j = 0; j < m; j++) {
    if (!hasEntries(q, j)) continue;
    constraintProduct(q, j, x, w);
    for (int64_t k = q->quadJacStarts[j]; k < q->quadJacStarts[j + 1]; k++)
      jac[q->quadJacPositions[k]] += w[q->quadJacVars[k]];
  }
}

void VXQUADevalH(const VXQUAD *q, int requestCode, const double *x, const double *lambda,
                 const double *sigma, const double *vec, double *hess, double *hessVector) {
  (void)x;
  (void)sigma;  // the request code decides whether the objective part is included
  if (!q || q->nnzQuad == 0) return;
  const int n = q->ctx->prob.n, m = numCons(q);
  if (requestCode == EVALH || requestCode == EVALH_NO_F) {
    if (requestCode == EVALH) {
      for (int64_t e = q->objQuadRange[0]; e < q->objQuadRange[1]; e++)
        hess[q->quadPositions[e]] += q->quadValues[e];
    }
    for (int j = 0; j < m; j++) {
      for (int64_t e = q->conQuadStarts[j]; e < q->conQuadStarts[j + 1]; e++)
        hess[q->quadPositions[e]] += lambda[j] * q->quadValues[e];
    }
    return;
  }
  if (requestCode != EVALHV && requestCode != EVALHV_NO_F) return;
  Work work(q->ctx, n);
  double *w = work.w;
  if (requestCode == EVALHV && q->nnzObjQuad > 0) {
    for (int i = 0; i < n; i++) w[i] = 0.0;
    multiplyHvAdd(q, q->objQuadRange[0], q->objQuadRange[1], vec, w);
    for (int i = 0; i < n; i++) hessVector[i] += w[i];
  }
  for (int j = 0; j < m; j++) {
    if (!hasEntries(q, j)) continue;
    constraintProduct(q, j, vec, w);
    for (int64_t k = q->quadJacStarts[j]; k < q->quadJacStarts[j + 1]; k++) {
      const int v = q->quadJacVars[k];
      hessVector[v] += lambda[j] * w[v];
    }
  }
}

void VXQUADupdate(VXQUAD *quad, int count) {
  if (!quad || count <= 0) return;
  VPR_context *ctx = quad->ctx;
  const int64_t m = ctx->prob.m;
  vxEnsureCreate(ctx, &quad->conHasQuad, m, m + count);
  vxEnsureCreate(ctx, &quad->conQuadStarts, m + 1, m + count + 1);
  for (int64_t i = m; i < m + count; i++) quad->conHasQuad[i] = 0;
  if (m == 0) quad->conQuadStarts[0] = 0;
  // The new constraints have no entries: each start repeats the one before it.
  for (int64_t i = m + 1; i <= m + count; i++) quad->conQuadStarts[i] = quad->conQuadStarts[m];
}
