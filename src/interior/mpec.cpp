// Complementarity penalty of the interior-point method (see mpec.h).
#include "interior/mpec.h"

#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "transform/complementarity.h"

namespace {
constexpr double kPiCap = 1e20;

bool exactHessian(const VPR_context *ctx) { return ctx->opt.hessopt == 1 || ctx->opt.hessopt == 7; }
}  // namespace

double mpecWeight(const VPR_context *ctx) {
  const BarrierData &b = ctx->ps.bar;
  return b.inFeasibilityMode ? 1.0 : b.mpecPenalty;
}

int mpecFormHess(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  const TransformData &t = ctx->tr;
  const int numPairs = t.numCompConsInternal;
  const long long nnzH = t.nnzHInternal;
  vpr_free_int(&b.mpecHessPair);
  vpr_free_typed(&b.mpecHessPos);
  vpr_malloc_int(ctx, &b.mpecHessPair, (uint64_t)std::max(nnzH, 1LL));
  vpr_malloc_typed(ctx, &b.mpecHessPos, (uint64_t)std::max(numPairs, 1));
  std::fill(b.mpecHessPair, b.mpecHessPair + std::max(nnzH, 1LL), -1);
  std::fill(b.mpecHessPos, b.mpecHessPos + std::max(numPairs, 1), -1LL);
  b.mpecHessAdded = 0;
  // The pair of each variable, so that one pass over the Hessian entries finds the first entry
  // coupling each pair (a search per pair would be quadratic in the number of pairs).
  int32_t *pairOf = nullptr;
  vpr_malloc_int(ctx, &pairOf, (uint64_t)std::max(t.nInternal, 1));
  std::fill(pairOf, pairOf + std::max(t.nInternal, 1), -1);
  for (int p = 0; p < numPairs; p++) {
    pairOf[t.ccList1Internal[p]] = p;
    pairOf[t.ccList2Internal[p]] = p;
  }
  const int32_t *hr = t.hessIndexRowsInternal, *hc = t.hessIndexColsInternal;
  for (long long k = 0; hr && hc && k < nnzH; k++) {
    const int i = hr[k], j = hc[k];
    if (i == j || i >= t.nInternal || j >= t.nInternal) continue;
    const int p = pairOf[i];
    if (p < 0 || pairOf[j] != p || b.mpecHessPos[p] >= 0) continue;
    b.mpecHessPos[p] = k;
    b.mpecHessPair[k] = p;
  }
  vpr_free_int(&pairOf);
  for (int p = 0; p < numPairs; p++) {
    if (b.mpecHessPos[p] >= 0) continue;
    b.mpecHessPos[p] = nnzH + b.hessDiagAdded + b.mpecHessAdded;
    b.mpecHessAdded += 1;
  }
  return 0;
}

void mpecUpdateWv(VPR_context *ctx, const double *v, double *Wv) {
  const TransformData &t = ctx->tr;
  const double w = mpecWeight(ctx);
  for (int k = 0; k < t.numCompConsInternal; k++) {
    const int a = t.ccList1Internal[k], c = t.ccList2Internal[k];
    Wv[a] += w * v[c];
    Wv[c] += w * v[a];
  }
}

void mpecUpdateKKT(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  const TransformData &t = ctx->tr;
  if (!t.isMPEC || t.numCompConsInternal == 0 || !exactHessian(ctx) || !b.mpecHessPos) return;
  BarrierLinSys &L = b.lin;
  const double w = mpecWeight(ctx);
  int32_t *count = nullptr;
  vpr_malloc_int(ctx, &count, (uint64_t)std::max(b.numX, 1));
  std::fill(count, count + std::max(b.numX, 1), 0);
  auto next = [&](int r) { return L.kktRowPtr[r] - 1 + count[r]; };
  // 1. The Hessian entries of each row, in storage order.
  const int32_t *hr = t.hessIndexRowsInternal, *hc = t.hessIndexColsInternal;
  for (long long k = 0; hr && hc && k < t.nnzHInternal; k++) {
    const int r = std::min(hr[k], hc[k]);
    if (b.mpecHessPair[k] >= 0) L.kktVal[next(r)] += w;
    count[r] += 1;
  }
  // 2. The added diagonal entries.
  for (int j = 0; j < b.numX; j++)
    if (b.hessDiagMissing[j]) count[j] += 1;
  // 3. The extra entries of the pairs without a Hessian entry.
  for (int p = 0; p < t.numCompConsInternal; p++) {
    if (b.mpecHessPos[p] < t.nnzHInternal) continue;
    const int r = std::min(t.ccList1Internal[p], t.ccList2Internal[p]);
    L.kktVal[next(r)] = w;
    count[r] += 1;
  }
  vpr_free_int(&count);
}

void mpecUpdatePi(VPR_context *ctx, const double *x) {
  BarrierData &b = ctx->ps.bar;
  const TransformData &t = ctx->tr;
  // 1. Without an objective there is nothing to weigh the pairs against.
  if (t.objTypeInternal == -1) return;
  // 2. The pair products.
  const double cs = mpecDotProduct(ctx, x);
  b.mpecCompSum = cs;
  // 3. Candidate: only the pairs are violated, or their violation exceeds the scale of mu^0.4.
  const bool onlyPairs = b.feasErrorNoComp <= ctx->ps.feasTolInUse && !ctx->isFeasibleNow;
  const bool candidate = onlyPairs || b.mpecFeasErrorCur > ctx->ps.feasScale * b.muSt.muPow04;
  // 4. Increase when the subproblem is solved, or the products stall.
  if (candidate && b.mpecPenalty < kPiCap) {
    const int major = ctx->counters[SC_numMajorIters];
    const BarrierStopState &st = b.stop;
    bool consider = false;
    if (major >= 1 && st.muSubproblemSolved) consider = true;
    else if (major >= 2 && cs > 0.9 * std::fabs(b.mpecCompSumPrev)) consider = true;
    if (consider && (st.muSubproblemSolved || st.subKktErr <= b.mpecPiThreshold)) {
      b.mpecPenalty = std::min(10.0 * b.mpecPenalty, kPiCap);
      b.mpecPiThreshold = std::max(st.subKktErr, 1e-7);
    }
  }
  // 5. The products of this update, for the next stall test.
  b.mpecCompSumPrev = cs;
}
