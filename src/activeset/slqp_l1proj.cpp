// Projection of a vector onto the null space of the working-set Jacobian, and the tangential
// step built on it (the steepest l-infinity descent direction, projected).
#include <algorithm>

#include "activeset/activeset.h"
#include "activeset/slqp_cauchy.h"
#include "context/runtime.h"
#include "linalg/qr.h"

namespace {

// out := P v with P the projection onto {w : A_W w = 0}: with the dense QR Q2 Q2^T v, otherwise
// the first n entries of the solution of K_A (w, y) = (v, 0).
void projectOntoNullSpace(VPR_context *ctx, int n, int N, double *work, const double *v,
                          double *out, int tag) {
  ActiveSetData &as = ctx->ps.as;
  if (as.wsSize == 0) {
    std::copy(v, v + n, out);
    return;
  }
  if (ctx->linsolverInUse == LINSOLVER_QR) {
    QRFactorSet &q = as.qr;
    QRprojection(ctx, n, as.wsSize, as.slqpQrRank, q.qrA, q.qrQ, n, q.qrJpvt, q.qrTau, q.qrWork,
                 q.qrLwork, v, out);
    return;
  }
  std::copy(v, v + n, work);
  std::fill(work + n, work + N, 0.0);
  slqpAUGsolve(ctx, work, 0, tag);
  std::copy(work, work + n, out);
}

}  // namespace

void l1proj(VPR_context *ctx, int n, int N, double *work, const double *v, double *out) {
  projectOntoNullSpace(ctx, n, N, work, v, out, 2);
}

void slqpTangentialStep(VPR_context *ctx, double *out) {
  ActiveSetData &as = ctx->ps.as;
  const int n = ctx->tr.nInternal;
  if (ctx->linsolverInUse == LINSOLVER_QR) {
    vpr_printf(ctx, "ERROR: QR option not yet implemented for this feature.\n");
    vpr_error_exit(ctx, VPR_RC_INTERNAL_FAILURE);
  }
  double *v = as.slqpWorkN2;
  for (int j = 0; j < n; j++) {
    const double g = as.slqpGrad[j];
    v[j] = g > 0 ? -as.normGradInf : g < 0 ? as.normGradInf : 0.0;
  }
  projectOntoNullSpace(ctx, n, n + as.wsSize, as.slqpWork2nm, v, out, 5);
}
