// The direct step's KKT system for linsolver qr: with the dense pivoted QR of the transposed
// barrier Jacobian (J^T P = Q R, Q = [Q1 Z]) the step splits into a range-space part, a
// null-space part solved with the Cholesky factor of the reduced Hessian Z^T W Z, and a
// least-squares multiplier estimate.
#include <algorithm>
#include <vector>

#include "context/runtime.h"
#include "interior/cone/cone_ops.h"
#include "interior/linsys/kkt.h"
#include "interior/linsys/linsys_common.h"
#include "interior/linsys/linsys_inputs.h"
#include "linalg/blas.h"
#include "linalg/lapack.h"
#include "linalg/sparse.h"

namespace {
// out := W v over the primal vector: the internal Hessian (or sigma I with limited-memory BFGS)
// on the x part, slackDiag on the inequality and bound slacks, and on each cone slack block the
// curvature P(w)^-1 = P(w^-1) of the cone barrier in the Nesterov-Todd scaling (the sparse KKT
// matrix carries its inverse, -P(w), on the cone rows once the cone slacks are condensed out).
void applyW(VPR_context *ctx, const double *v, double *out) {
  BarrierData &b = ctx->ps.bar;
  const int numX = b.numX, np = b.numPrimal;
  std::fill(out, out + np, 0.0);
  if (ctx->opt.hessopt == 6) {
    for (int i = 0; i < numX; i++) out[i] = ctx->qn.lbfgsSigma * v[i];
  } else if (linSysHessNnz(ctx) > 0 && linSysHessVals(ctx)) {
    multiplyHv(ctx, 0, ctx->tr.nInternal, linSysHessNnz(ctx), linSysHessVals(ctx),
               linSysHessRows(ctx), linSysHessCols(ctx), v, out);
  }
  // Inequality slacks, then the bound slacks after the cone block.
  for (int j = 0; j < b.numSlacks; j++) {
    const int p = numX + j + (j < b.numIneqRows ? 0 : b.coneDimTotal);
    if (p < np) out[p] = b.slackDiag[j] * v[p];
  }
  if (b.numCones > 0 && b.coneDimTotal > 0) {
    const int c0 = numX + b.numIneqRows, total = b.coneDimTotal;
    std::vector<double> winv((size_t)total);
    SOConeInv(ctx, b.coneScalingPoint, winv.data());
    SOConeQuadXv(ctx, winv.data(), v + c0, out + c0);
  }
}

void nullSpaceDebug(VPR_context *ctx, int info) {
  if (info != 0 && ctx->opt.outlev > 0) linSysDebug(ctx, "*** KKT null space error %d\n", info);
}
}  // namespace

void formReducedHess(VPR_context *ctx, const double *Z, double *out) {
  BarrierData &b = ctx->ps.bar;
  BarrierLinSys &L = b.lin;
  const int np = b.numPrimal;
  if (b.barNumRows < 1) {
    // Without rows the reduced Hessian is W itself.
    std::fill(out, out + (size_t)np * (size_t)np, 0.0);
    if (ctx->opt.hessopt == 6) {
      for (int i = 0; i < np; i++) out[(size_t)i * np + i] = ctx->qn.lbfgsSigma;
    } else {
      const long long nnzH = linSysHessNnz(ctx);
      const int32_t *hr = linSysHessRows(ctx), *hc = linSysHessCols(ctx);
      const double *hv = linSysHessVals(ctx);
      for (long long k = 0; k < nnzH; k++) {
        out[(size_t)hr[k] + (size_t)hc[k] * np] = hv[k];
        out[(size_t)hc[k] + (size_t)hr[k] * np] = hv[k];
      }
    }
    return;
  }
  const int d = std::max(np - b.qrRank, 0);
  if (d == 0) return;
  if (d > L.reducedHessCap) {
    L.reducedHessCap = std::min(np, d + d / 4);
    const uint64_t cap2 = (uint64_t)L.reducedHessCap * (uint64_t)L.reducedHessCap;
    const bool intoOwn = out == L.reducedHess;
    vpr_malloc_double(ctx, &L.reducedHess, cap2);
    vpr_malloc_double(ctx, &L.reducedHessFactor, cap2);
    if (intoOwn) out = L.reducedHess;
  }
  std::vector<double> T((size_t)np * (size_t)d);
  for (int i = 0; i < d; i++) applyW(ctx, Z + (size_t)i * np, T.data() + (size_t)i * np);
  const double one = 1.0, zero = 0.0;
  cdgemm(ctx, BLAS_TRANS, BLAS_NOTRANS, &d, &d, &np, &one, Z, &np, T.data(), &np, &zero, out, &d);
}

int factorReducedHess(VPR_context *ctx, int d, double *A) {
  int info = 0;
  if (d < 1) return 0;
  ctx->ps.bar.lmKKTPairs = 0;  // a correction belongs to the factor it was formed with
  cdpotrf(ctx, BLAS_LOWER, &d, A, &d, &info);
  if (info == 0) barrierLmKKTupdate(ctx);
  return info;
}

void updateReducedHess(VPR_context *, int d, double *A, double delta) {
  for (int i = 0; i < d; i++) A[(size_t)i * d + i] += delta;
}

void solveKKTnullSpace(VPR_context *ctx, int N, int M, int r, double *wa, double *wb,
                       const double *Q1, const double *Z, const double *R, const double *L,
                       const double *rx, const double *rc, double *dxOut, double *yOut) {
  BarrierData &b = ctx->ps.bar;
  const int one = 1;
  int info = 0;
  // 1. No rows: dx = W^-1 rx.
  if (M < 1) {
    std::copy(rx, rx + N, dxOut);
    cdpotrs(ctx, BLAS_LOWER, &N, &one, L, &N, dxOut, &N, &info);
    nullSpaceDebug(ctx, info);
    return;
  }
  // 2. Range-space step p = Q1 R1^-T P^T rc.
  std::vector<double> t((size_t)M, 0.0);
  for (int i = 0; i < M; i++) t[(size_t)b.qr.qrInvPerm[i]] = rc[i];
  const int ldt = std::max(r, 1);
  if (r > 0) cdtrtrs(ctx, BLAS_UPPER, BLAS_TRANS, 2, &r, &one, R, &N, t.data(), &ldt, &info);
  std::fill(t.begin() + r, t.end(), 0.0);
  std::vector<double> p((size_t)N, 0.0);
  for (int j = 0; j < r; j++)
    for (int i = 0; i < N; i++) p[(size_t)i] += Q1[(size_t)j * N + i] * t[(size_t)j];
  // 3. Null-space step.
  const int d = N - r;
  if (d >= 1) {
    applyW(ctx, p.data(), wb);
    for (int i = 0; i < N; i++) wa[i] = rx[i] - wb[i];
    std::vector<double> w((size_t)d, 0.0);
    for (int k = 0; k < d; k++) {
      double s = 0.0;
      for (int i = 0; i < N; i++) s += Z[(size_t)k * N + i] * wa[i];
      w[(size_t)k] = s;
    }
    cdpotrs(ctx, BLAS_LOWER, &d, &one, L, &d, w.data(), &d, &info);
    nullSpaceDebug(ctx, info);
    for (int i = 0; i < N; i++) {
      double s = 0.0;
      for (int k = 0; k < d; k++) s += Z[(size_t)k * N + i] * w[(size_t)k];
      dxOut[i] = p[(size_t)i] + s;
    }
  } else {
    std::copy(p.begin(), p.end(), dxOut);
  }
  // 4. Multipliers: R1 g' = Q1^T (W dx - rx), pivoted back.
  applyW(ctx, dxOut, wa);
  for (int i = 0; i < N; i++) wa[i] -= rx[i];
  std::vector<double> g((size_t)std::max(M, r), 0.0);
  for (int j = 0; j < r; j++) {
    double s = 0.0;
    for (int i = 0; i < N; i++) s += Q1[(size_t)j * N + i] * wa[i];
    g[(size_t)j] = s;
  }
  if (r > 0) cdtrtrs(ctx, BLAS_UPPER, BLAS_NOTRANS, 2, &r, &one, R, &N, g.data(), &ldt, &info);
  std::fill(g.begin() + r, g.end(), 0.0);
  for (int i = 0; i < M; i++) yOut[b.qr.qrJpvt[i] - 1] = g[(size_t)i];
}
