// The primal-dual KKT matrix of the direct step: controls, pattern, values, factorization with
// regularisation and pivoting retries, and the condensed solve with refinement.
#include "interior/linsys/kkt.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "context/runtime.h"
#include "factor/factor_routines.h"
#include "interior/cone/cone_barrier.h"
#include "interior/linsys/linsys_common.h"
#include "interior/linsys/linsys_inputs.h"
#include "interior/mpec.h"
#include "interior/penalty.h"
#include "linalg/quasi_newton.h"

// ---------------------------------------------------------------------------------------------
// Shared work and release.
// ---------------------------------------------------------------------------------------------
void barrierLinSysAllocate(VPR_context *ctx, int directAlgorithm) {
  BarrierData &b = ctx->ps.bar;
  BarrierLinSys &L = b.lin;
  const long long N = (long long)b.numPrimal + b.barNumRows;
  L.hslSolveWorkLen = std::max(4 * N, 1LL);
  vpr_malloc_double(ctx, &L.hslSolveWork, (uint64_t)L.hslSolveWorkLen);
  vpr_malloc_double(ctx, &L.pardisoSolWork, (uint64_t)std::max(N, 1LL));
  b.kktNeedsAnalysis = 1;
  b.augNeedsAnalysis = 1;
  L.kktRegCount = 0;
  L.kktRegEvenCount = 0;
  L.kktRegPending = 0;
  b.hessPert = 0.0;
  L.kktFailCount = 0;
  L.augFailCount = 0;
  if (directAlgorithm && b.kktSolverKind == LINSOLVER_QR) {
    const int np = b.numPrimal, rows = b.barNumRows;
    L.reducedHessCap = std::min(np, std::max(100, std::max(np - rows, 0) + rows / 4));
    const uint64_t cap2 = (uint64_t)L.reducedHessCap * (uint64_t)L.reducedHessCap;
    vpr_malloc_double(ctx, &L.reducedHess, std::max<uint64_t>(cap2, 1));
    vpr_malloc_double(ctx, &L.reducedHessFactor, std::max<uint64_t>(cap2, 1));
  }
}

void barrierLinSysFree(VPR_context *ctx) {
  BarrierLinSys &L = ctx->ps.bar.lin;
  linSysPardisoRelease(ctx, L.kktPardisoPt, L.kktIparm, &L.kktPardisoLive);
  linSysPardisoRelease(ctx, L.augPardisoPt, L.augIparm, &L.augPardisoLive);
  vpr_free_nnzint(&L.kktRowPtr);
  vpr_free_int(&L.kktRowCount);
  vpr_free_int(&L.kktIrn);
  vpr_free_int(&L.kktJcn);
  vpr_free_nnzint(&L.kktColIdx);
  vpr_free_nnzint(&L.kktPerm);
  vpr_free_double(&L.kktVal);
  vpr_free_nnzint(&L.kktDiagPos);
  vpr_free_double(&L.kktBndDiag);
  vpr_free_double(&L.kktBndRhs);
  vpr_free_work_hslint(&L.kktKeep);
  vpr_free_work_hslint(&L.kktIwork);
  vpr_free_work_hslint(&L.kktIfact);
  vpr_free_work_double(&L.kktFact);
  vpr_free_double(&L.hslSolveWork);
  vpr_free_double(&L.pardisoSolWork);
  vpr_free_nnzint(&L.slackJacPos);
  vpr_free_nnzint(&L.bndJacPos);
  vpr_free_double(&L.augVal);
  vpr_free_nnzint(&L.augRowPtr);
  vpr_free_int(&L.augIrn);
  vpr_free_int(&L.augJcn);
  vpr_free_nnzint(&L.augColIdx);
  vpr_free_nnzint(&L.augPerm);
  vpr_free_int(&L.augRowCount);
  vpr_free_double(&L.augBndDiag);
  vpr_free_double(&L.augBndRhs);
  vpr_free_work_hslint(&L.augKeep);
  vpr_free_work_hslint(&L.augIfact);
  vpr_free_work_double(&L.augFact);
  ma57FreeSubtreeWork(&L.ma57Subtrees);
  vpr_free_work_hslint(&L.augIwork);
  vpr_free_double(&L.reducedHess);
  vpr_free_double(&L.reducedHessFactor);
}

// ---------------------------------------------------------------------------------------------
// Positions of the slack entries and of the bound rows' x entries in the barrier Jacobian.
// ---------------------------------------------------------------------------------------------
void linSysLocateJacobianEntries(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierLinSys &L = b.lin;
  const int nSlackCols = b.numSlacks + b.coneDimTotal;
  vpr_malloc_nnzint(ctx, &L.slackJacPos, (uint64_t)std::max(nSlackCols, 1));
  vpr_malloc_nnzint(ctx, &L.bndJacPos, (uint64_t)std::max(b.numBndRows, 1));
  std::fill(L.slackJacPos, L.slackJacPos + std::max(nSlackCols, 1), -1LL);
  std::fill(L.bndJacPos, L.bndJacPos + std::max(b.numBndRows, 1), -1LL);
  const int firstBndRow = b.numConRows + b.numFixedRows;
  for (long long k = 0; k < b.jacNnz; k++) {
    const int col = b.jacCol[k] - 1, row = b.jacRow[k] - 1;
    if (col >= b.numX) {
      L.slackJacPos[col - b.numX] = k;
    } else if (row >= firstBndRow) {
      L.bndJacPos[row - firstBndRow] = k;
    }
  }
}

namespace {
// Slack entry a of inequality slack k (k < numIneqRows) or bound slack k (numIneqRows <= k).
double slackEntry(const BarrierData &b, int k) {
  const int col = k < b.numIneqRows ? k : k + b.coneDimTotal;
  const long long pos = b.lin.slackJacPos[col];
  return pos >= 0 ? b.jacBar[pos] : 0.0;
}

bool exactOrGaussNewton(VPR_context *ctx) {
  return ctx->opt.hessopt == 1 || ctx->opt.hessopt == 7;
}
bool limitedMemory(VPR_context *ctx) { return ctx->opt.hessopt == 6; }

// Walks the KKT layout in its fixed order, calling put(larger, smaller, isDiagOfX) for every
// entry. Used once to count the segments and once to place the entries.
template <class Put>
void walkKKTLayout(VPR_context *ctx, Put &&put) {
  BarrierData &b = ctx->ps.bar;
  const int numX = b.numX;
  // Hessian block.
  if (limitedMemory(ctx)) {
    for (int j = 0; j < numX; j++) put((long long)j, (long long)j, true);
  } else {
    const long long nnzH = linSysHessNnz(ctx);
    const int32_t *hr = linSysHessRows(ctx), *hc = linSysHessCols(ctx);
    std::vector<char> hasDiag((size_t)numX, 0);
    for (long long k = 0; k < nnzH; k++) {
      const long long i = std::max(hr[k], hc[k]), j = std::min(hr[k], hc[k]);
      if (i == j && i < numX) hasDiag[(size_t)i] = 1;
      put(i, j, i == j);
    }
    if (exactOrGaussNewton(ctx))
      for (int j = 0; j < numX; j++)
        if (!hasDiag[(size_t)j]) put((long long)j, (long long)j, true);
    // Complementarity pairs without a Hessian entry of their own get one.
    const TransformData &t = ctx->tr;
    if (exactOrGaussNewton(ctx) && b.mpecHessPos)
      for (int p = 0; p < t.numCompConsInternal; p++)
        if (b.mpecHessPos[p] >= t.nnzHInternal) {
          const int a = t.ccList1Internal[p], c = t.ccList2Internal[p];
          put((long long)std::max(a, c), (long long)std::min(a, c), false);
        }
  }
  // Jacobian x entries (bound rows excluded in formulation 2).
  const int firstBndRow = b.numConRows + b.numFixedRows;
  linSysForEachXJacobianEntry(ctx, b.kktForm == 2, [&](int col, int row, long long) {
    put((long long)numX + row, (long long)col, false);
  });
  // Row diagonals: inequality rows, bound rows (formulation 1), equality rows, fixed rows.
  for (int k = 0; k < b.numIneqRows; k++) {
    const long long r = (long long)numX + b.numEqRows + k;
    put(r, r, false);
  }
  SOConeWalkKKT(b.numCones, b.coneSize, (long long)numX + b.numEqRows + b.numIneqRows,
                [&](long long big, long long s) { put(big, s, false); });
  if (b.kktForm != 2)
    for (int k = 0; k < b.numBndRows; k++) {
      const long long r = (long long)numX + firstBndRow + k;
      put(r, r, false);
    }
  for (int k = 0; k < b.numEqRows; k++) {
    const long long r = (long long)numX + k;
    put(r, r, false);
  }
  for (int k = 0; k < b.numFixedRows; k++) {
    const long long r = (long long)numX + b.numConRows + k;
    put(r, r, false);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Controls and pattern.
// ---------------------------------------------------------------------------------------------
namespace {
void kktControls(VPR_context *ctx) {
  BarrierLinSys &L = ctx->ps.bar.lin;
  LinSysView v = linSysView(ctx, LINSYS_KKT);
  linSysInitControls(ctx, v, &L.kktPardisoLive, &L.kktPardisoPhase);
  // ICNTL(9) of the KKT matrix only; the augmented matrix keeps the default.
  if (v.kind == LINSOLVER_MA57) L.kktIcntl[8] = 3;
}

}  // namespace

void barrierKKTinit(VPR_context *ctx) {
  if (ctx->ps.bar.kktSolverKind == LINSOLVER_QR) return;
  kktControls(ctx);
  linSysLocateJacobianEntries(ctx);
  // Segment sizes, then the entries in layout order (a segment per smaller index, the x
  // diagonals' positions recorded); PARDISO gets ascending columns in every segment.
  linSysLayOutPattern(ctx, LINSYS_KKT, [&](auto &&put) {
    walkKKTLayout(ctx, [&](long long big, long long s, bool xDiag) { put(s, big, xDiag); });
  });
}

// ---------------------------------------------------------------------------------------------
// Values.
// ---------------------------------------------------------------------------------------------
namespace {
void kktDeltaC(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierLinSys &L = b.lin;
  const bool active = L.kktRegCount > 2 || L.kktRegEvenCount > 2 || L.kktRegPending == 1;
  if (!active) {
    L.conReg = 0.0;
  } else {
    if (L.kktRegEvenCount > 2 || (L.kktRegPending == 1 && (L.kktReg > 0 || b.barNumRows == 0)))
      b.hessPert = std::max(b.hessPert, 1e-15);
    L.conReg = 0.01 * std::max(ctx->ps.absFeasError, ctx->ps.absOptError);
    if (b.numSlacks + b.coneDimTotal > 0) L.conReg = std::min(L.conReg, b.barMu);
    L.conReg = std::min(L.conReg, 1e-8);
  }
  const bool noPivoting = b.kktSolverKind == LINSOLVER_MA57 &&
                          (L.kktIcntl[6] == 2 || L.kktIcntl[6] == 3);
  if (noPivoting || ctx->opt.linsolver_pivottol <= 0) L.conReg = std::max(L.conReg, 1e-15);
  L.kktReg = L.conReg;
  if (linSysStayFeasible(ctx)) L.conReg = 0.0;
}
}  // namespace

void barrierKKTform(VPR_context *ctx, int regularise) {
  BarrierData &b = ctx->ps.bar;
  BarrierLinSys &L = b.lin;
  if (b.kktSolverKind == LINSOLVER_QR) return;
  if (regularise) kktDeltaC(ctx);
  const long long order = b.kktOrder;
  std::fill(L.kktRowCount, L.kktRowCount + order, 0);
  double *val = L.kktVal;
  auto put = [&](long long s, double v) { val[L.kktRowPtr[s] - 1 + L.kktRowCount[s]++] = v; };
  const int numX = b.numX;
  const int n = ctx->tr.nInternal;
  // Hessian block.
  if (limitedMemory(ctx)) {
    for (int j = 0; j < numX; j++) put(j, j < n ? ctx->qn.lbfgsSigma : 0.0);
  } else {
    const long long nnzH = linSysHessNnz(ctx);
    const int32_t *hr = linSysHessRows(ctx), *hc = linSysHessCols(ctx);
    const double *hv = linSysHessVals(ctx);
    std::vector<char> hasDiag((size_t)numX, 0);
    for (long long k = 0; k < nnzH; k++) {
      const long long j = std::min(hr[k], hc[k]);
      const bool diag = hr[k] == hc[k];
      if (diag && j < numX) hasDiag[(size_t)j] = 1;
      put(j, (hv ? hv[k] : 0.0) + (diag ? b.hessPert : 0.0));
    }
    if (exactOrGaussNewton(ctx))
      for (int j = 0; j < numX; j++)
        if (!hasDiag[(size_t)j]) put(j, b.hessPert);
    const TransformData &t = ctx->tr;
    if (exactOrGaussNewton(ctx) && b.mpecHessPos)
      for (int p = 0; p < t.numCompConsInternal; p++)
        if (b.mpecHessPos[p] >= t.nnzHInternal)
          put(std::min(t.ccList1Internal[p], t.ccList2Internal[p]), 0.0);  // set below
  }
  // Jacobian x entries.
  const int firstBndRow = b.numConRows + b.numFixedRows;
  linSysForEachXJacobianEntry(ctx, b.kktForm == 2,
                              [&](int col, int, long long k) { put(col, b.jacBar[k]); });
  // Inequality rows.
  for (int k = 0; k < b.numIneqRows; k++) {
    const double a = slackEntry(b, k);
    put((long long)numX + b.numEqRows + k, -(a * a / b.slackDiag[k]) - L.conReg);
  }
  // Cone blocks: -(P(w) + delta_c I) with the Nesterov-Todd scaling point w.
  {
    long long D = 0;
    for (int c = 0; c < b.numCones; c++) {
      const int l = b.coneSize[c];
      const long long f = (long long)numX + b.numEqRows + b.numIneqRows + D;
      for (int j = 0; j < l; j++)
        for (int k = j; k < l; k++) put(f + j, SOConeKKTValue(ctx, D, c, k, j, L.conReg));
      D += l;
    }
  }
  // Bound rows.
  for (int k = 0; k < b.numBndRows; k++) {
    const int sk = b.numIneqRows + k;
    const double a = slackEntry(b, sk);
    const int var = b.bndRowVar[k] - 1;
    if (b.kktForm != 2) {
      double v = -(a * a / b.slackDiag[sk]);
      if (!linSysBoundRowExempt(ctx, var)) v -= L.conReg;
      put((long long)numX + firstBndRow + k, v);
    } else {
      const double ratio = a * a / b.slackDiag[sk];
      L.kktBndDiag[k] = ratio > 0 ? b.slackDiag[sk] / (a * a) : 1e20;
    }
  }
  for (int k = 0; k < b.numEqRows; k++) put((long long)numX + k, -L.kktReg);
  for (int k = 0; k < b.numFixedRows; k++) put((long long)numX + b.numConRows + k, -L.conReg);
  // Formulation 2: the eliminated bound rows on the x diagonal.
  if (b.kktForm == 2)
    for (int k = 0; k < b.numBndRows; k++) {
      const long long pos = L.kktDiagPos[b.bndRowVar[k] - 1];
      // The set-up gives every bounded variable a diagonal entry; without one the bound's term
      // would be lost, so the solve ends instead of using a wrong matrix.
      if (pos < 0) {
        vpr_printf(ctx, "ERROR: KKT matrix without a diagonal entry for bounded variable %d.\n",
                   b.bndRowVar[k]);
        vpr_error_exit(ctx, VPR_RC_INTERNAL_FAILURE);
      }
      val[pos] += L.kktBndDiag[k];
    }
  // The complementarity penalty's entries, while the values are in layout order.
  if (!limitedMemory(ctx)) mpecUpdateKKT(ctx);
  proximalityUpdateKKT(ctx, val);
  if (b.kktSolverKind == LINSOLVER_MKLPARDISO)
    linSysPermuteValues(ctx, order, L.kktRowPtr, L.kktPerm, val);
}

// ---------------------------------------------------------------------------------------------
// Factorization.
// ---------------------------------------------------------------------------------------------
namespace {
// PARDISO's perturbed pivots alone do not make the KKT matrix singular.
bool kktSingular(VPR_context *ctx, const LinSysView &v, long long status) {
  return linSysSingular(ctx, v, status, false);
}

// MA27 takes a pivot as zero only below this magnitude. An absolute zero test misses the rank
// deficiency of dependent constraint rows: their last pivot is the rounding residue of a
// cancellation (a few ulps of the entries), and dividing by it sends the multipliers of those
// rows to +-1e15 along the null space of J^T. The multipliers stay there, and every Lagrangian
// gradient formed with them loses all its digits to cancellation. A pivot at the rounding level
// of the largest off-diagonal entry (Hessian and Jacobian, not the barrier terms of the
// diagonal, which grow without bound near a solution and would make genuine pivots look zero)
// is therefore treated as zero, so that the singular-matrix path regularises.
double kktZeroPivotTolerance(const LinSysView &v) {
  double amax = 0.0;
  for (long long k = 0; k < v.nnz; k++)
    if (v.irn[k] != v.jcn[k]) amax = std::max(amax, std::fabs(v.val[k]));
  return 64.0 * std::ldexp(1.0, -52) * amax;
}
}  // namespace

void barrierKKTfactor(VPR_context *ctx, long long expectedNeg) {
  BarrierData &b = ctx->ps.bar;
  BarrierLinSys &L = b.lin;
  LinSysView v = linSysView(ctx, LINSYS_KKT);
  const bool debug = ctx->opt.debug == 1;
  int p = 0;
  bool later = false;
  long long status = 0;
  bool failed = false;
  b.lmKKTPairs = 0;  // a correction belongs to the factors it was formed with
  for (;;) {
    // 1. Analysis.
    if (b.kktNeedsAnalysis == 1 || later) {
      if (debug) {
        startTimer(ctx->timers, TIMER_KKT_FORM);
        ctx->counters[SC_numKktAnalyse]++;
      }
      status = linSysAnalyse(ctx, v);
      if (debug) stopTimer(ctx->timers, TIMER_KKT_FORM);
      if (v.kind != LINSOLVER_MKLPARDISO) {
        if (status < 0) {
          linSysDebug(ctx, "*** KKT analyze failed with status %d (barrierKKTfactor))\n",
                      (int)status);
          failed = true;
          break;
        }
        if (status > 0)
          linSysDebug(ctx, "*** KKT analyze warning status %d (barrierKKTfactor)\n", (int)status);
      }
      b.kktNeedsAnalysis = 0;
    }
    later = true;
    // 2. Factorization.
    if (debug) {
      startTimer(ctx->timers, TIMER_KKT_FACTOR);
      ctx->counters[SC_numKktFactor]++;
    }
    ctx->ps.negPivotLimit =
        (int32_t)(ctx->tr.isLP ? b.kktOrder + 1 : std::min<long long>(expectedNeg, INT32_MAX));
    if (v.kind == LINSOLVER_MA27) v.cntl[2] = kktZeroPivotTolerance(v);
    status = linSysFactor(ctx, v);
    if (debug) stopTimer(ctx->timers, TIMER_KKT_FACTOR);
    // 3.-4. Singular matrix: regularise and try again while the budget allows.
    if (kktSingular(ctx, v, status)) {
      const bool giveUp = (L.kktRegCount > 2 && L.kktRegEvenCount > 2) ||
                          (L.kktReg > 0 && b.hessPert > 0);
      if (!giveUp) {
        if (p == 0) {
          p = 1;
          L.kktRegCount++;
        } else {
          L.kktRegEvenCount++;
          p = 0;
        }
        L.kktRegPending = 1;
        linSysBeforeRegularisedRetry(ctx, v, L.kktRegCount);
        if (v.kind == LINSOLVER_MA57 && v.icntl[6] > 1) {
          linSysDebug(ctx, "Enable pivoting for WA: KKT singular\n");
          v.icntl[6] = 1;
          v.cntl[0] = std::max(v.cntl[0], 1e-15);
        }
        barrierKKTform(ctx, 1);
        L.kktRegPending = 0;
        continue;
      }
    }
    // 5. Pivot failure without pivoting: switch threshold pivoting on once and start again.
    if (linSysSwitchPivotingOn(ctx, v, status)) {
      L.kktRegPending = 0;
      p = 0;
      continue;
    }
    break;
  }
  // 6. Result.
  if (!failed) {
    const long long reported = v.kind == LINSOLVER_MKLPARDISO ? 0 : status;
    if (reported < 0)
      linSysDebug(ctx, "*** KKT factorization failed with status %d (barrierKKTfactor)\n",
                  (int)reported);
    else if (reported > 0)
      linSysDebug(ctx, "*** KKT factorization warning status %d (barrierKKTfactor)\n",
                  (int)reported);
    if (v.kind == LINSOLVER_MA27)
      L.kktNegEig = L.hslInfo[14];
    else if (v.kind == LINSOLVER_MA57)
      L.kktNegEig = L.hslInfo[23];
    else
      L.kktNegEig = L.kktIparm[22];
    // A failed factorization leaves no usable factors: it must never pass the caller's inertia
    // test. One that stopped early at the negative-pivot limit reports more negative pivots
    // than the limit, which the inertia test rejects by itself.
    if (v.kind != LINSOLVER_MKLPARDISO && status < 0 && !kktSingular(ctx, v, status)) failed = true;
  }
  if (!failed) barrierLmKKTupdate(ctx);
  if (failed) {
    L.kktNegEig = std::max(expectedNeg, (long long)b.kktOrder) + 1;
    L.kktFactorFailed = 1;
    if (++L.kktFailCount >= BARRIER_FACTOR_FAIL_LIMIT)
      linSysPersistentFailure(ctx, "KKT", status);
  } else {
    L.kktFactorFailed = 0;
    L.kktFailCount = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Limited-memory BFGS: the low-rank correction of the factors (the KKT matrix holds sigma I).
// ---------------------------------------------------------------------------------------------
void barrierLmKKTupdate(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  QuasiNewtonData &q = ctx->qn;
  b.lmKKTPairs = 0;
  if (ctx->opt.hessopt != 6 || !b.lmKKTG || q.lbfgsStored <= 0) return;
  if (2 * q.lbfgsStored > b.lmKKTLd) return;  // no correction blocks (not the direct algorithm)
  const int n = ctx->tr.nInternal, lmsize = ctx->opt.lmsize;
  std::vector<double> work((size_t)std::max(b.lmKKTRows, 1));
  lmKKTupdate(ctx, &n, &lmsize, &q.lbfgsMDim, &b.lmKKTLd, &b.lmKKTRows, q.lbfgsS, q.lbfgsY,
              q.lbfgsM, b.lmKKTG, b.lmKKTV, b.lmKKTZ, work.data(), &q.lbfgsSigma, q.lbfgsStored,
              q.lbfgsOldest);
  b.lmKKTPairs = q.lbfgsStored;
}

namespace {
void lmCorrect(VPR_context *ctx, double *x) {
  BarrierData &b = ctx->ps.bar;
  // The correction belongs to the factorization it was formed with, and to its pair count.
  if (ctx->opt.hessopt != 6 || !b.lmKKTG || b.lmKKTPairs <= 0) return;
  lmKKTsolve(ctx, &b.lmKKTLd, &b.lmKKTRows, b.lmKKTG, b.lmKKTV, b.lmKKTZ, x, b.lmKKTPairs);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Solve.
// ---------------------------------------------------------------------------------------------
int barrierKKTsolve(VPR_context *ctx, void *scratchArg, double *dxOut, double *dlambdaOut,
                    double *rhs, double *w1, double *w2, double *w3, int maxRefine,
                    int noLbfgs) {
  BarrierData &b = ctx->ps.bar;
  BarrierLinSys &L = b.lin;
  const bool debug = ctx->opt.debug == 1;
  const int numX = b.numX, np = b.numPrimal, rows = b.barNumRows;
  // The limited-memory correction solves without a scratch vector of its own.
  std::vector<double> ownScratch;
  double *scratch = static_cast<double *>(scratchArg);
  if (!scratch) {
    ownScratch.resize((size_t)np + 1);
    scratch = ownScratch.data();
  }
  // 1. Null-space path.
  if (b.kktSolverKind == LINSOLVER_QR) {
    if (debug) {
      startTimer(ctx->timers, TIMER_KKT_SOLVE);
      ctx->counters[SC_numKktSolve]++;
    }
    const int r = b.qrRank;
    std::vector<double> wa((size_t)np + 1), wb((size_t)np + 1);
    solveKKTnullSpace(ctx, np, rows, r, wa.data(), wb.data(), b.qr.qrQ,
                      b.qr.qrQ + (size_t)r * (size_t)np, b.jacDense, L.reducedHessFactor, rhs,
                      rhs + np, dxOut, dlambdaOut);
    for (int i = 0; i < np; i++) rhs[i] = dxOut[i];
    for (int i = 0; i < rows; i++) rhs[np + i] = -dlambdaOut[i];
    if (noLbfgs != 1) {
      lmCorrect(ctx, rhs);
      for (int i = 0; i < np; i++) dxOut[i] = rhs[i];
      for (int i = 0; i < rows; i++) dlambdaOut[i] = -rhs[np + i];
    }
    if (debug) stopTimer(ctx->timers, TIMER_KKT_SOLVE);
    return 0;
  }
  LinSysView v = linSysView(ctx, LINSYS_KKT);
  const long long order = b.kktOrder;
  const int firstBndRow = b.numConRows + b.numFixedRows;
  const bool condense = b.kktForm != 0 && (b.numSlacks + b.coneDimTotal > 0);
  // 2. Keep the primal right-hand side.
  for (int i = 0; i < np; i++) scratch[i] = rhs[i];
  // 3. Condensation.
  if (!condense) {
    for (long long i = 0; i < order; i++) w1[i] = rhs[i];
  } else {
    for (int i = 0; i < numX; i++) w1[i] = rhs[i];
    for (int r = 0; r < rows; r++) w1[numX + r] = rhs[np + r];
    for (int k = 0; k < b.numIneqRows; k++) {
      const double t = rhs[numX + k] / b.slackDiag[k];
      w1[numX + b.numEqRows + k] += b.xBar[numX + k] * t;
    }
    SOConeCondense(ctx, rhs + numX + b.numIneqRows, w1 + numX + b.numEqRows + b.numIneqRows);
    const int bndSlack0 = numX + b.numIneqRows + b.coneDimTotal;
    for (int k = 0; k < b.numBndRows; k++) {
      const double t = rhs[bndSlack0 + k] / b.slackDiag[b.numIneqRows + k];
      w1[numX + firstBndRow + k] += b.xBar[bndSlack0 + k] * t;
    }
    if (b.kktForm == 2) {
      for (int k = 0; k < b.numBndRows; k++) {
        L.kktBndRhs[k] = w1[numX + firstBndRow + k];
        const double a = b.jacBar[L.bndJacPos[k]];
        w1[b.bndRowVar[k] - 1] += a * L.kktBndRhs[k] * L.kktBndDiag[k];
      }
    }
  }
  const double rnorm = linSysNorm2(w1, order);
  for (long long i = 0; i < order; i++) w3[i] = w1[i];
  // 4. Solve with refinement (the solution lives in rhs).
  const double scale = std::max(1.0, rnorm);
  double q = 1e20;
  if (v.kind == LINSOLVER_MA57) maxRefine = std::max(maxRefine, 2);
  for (int i = 1;; i++) {
    if (debug) {
      startTimer(ctx->timers, TIMER_KKT_SOLVE);
      ctx->counters[SC_numKktSolve]++;
    }
    linSysSolveOnce(ctx, v, w3);
    if (debug) stopTimer(ctx->timers, TIMER_KKT_SOLVE);
    if (v.kind == LINSOLVER_MA57 && L.hslInfo[0] != 0)
      linSysDebug(ctx, "MA57CD: KKT INFO[0]=%lld\n", L.hslInfo[0]);
    if (i == 1)
      for (long long k = 0; k < order; k++) rhs[k] = w3[k];
    else
      for (long long k = 0; k < order; k++) rhs[k] += w3[k];
    if ((v.kind == LINSOLVER_MKLPARDISO && b.pardisoInexactOn) || maxRefine <= 0) break;
    linSysResidual(v, w1, rhs, w3);
    const double res = linSysNorm2(w3, order) / scale;
    if (res <= 1e-6) break;
    L.kktRegCount++;
    if (i == 1) {
      for (long long k = 0; k < order; k++) w2[k] = rhs[k];
      q = res;
      continue;
    }
    if (res < q) {
      for (long long k = 0; k < order; k++) w2[k] = rhs[k];
      if (i <= maxRefine) {
        q = res;
        continue;
      }
    }
    for (long long k = 0; k < order; k++) rhs[k] = w2[k];
    break;
  }
  // 5. Formulation 2: multipliers of the eliminated bound rows.
  if (b.kktForm == 2) {
    for (int k = 0; k < b.numBndRows; k++) {
      const double a = b.jacBar[L.bndJacPos[k]];
      rhs[numX + firstBndRow + k] =
          L.kktBndDiag[k] * (a * rhs[b.bndRowVar[k] - 1] - L.kktBndRhs[k]);
    }
  }
  // 6. Expansion into the full primal step and the row multipliers.
  if (condense) {
    for (int i = 0; i < numX; i++) dxOut[i] = rhs[i];
    for (int i = numX; i < np; i++) dxOut[i] = scratch[i];
    for (int k = 0; k < b.numIneqRows; k++) {
      dxOut[numX + k] += b.xBar[numX + k] * rhs[numX + b.numEqRows + k];
      dxOut[numX + k] /= b.slackDiag[k];
    }
    SOConeExpand(ctx, scratch + numX + b.numIneqRows, rhs + numX + b.numEqRows + b.numIneqRows,
                 dxOut + numX + b.numIneqRows);
    const int bndSlack0 = numX + b.numIneqRows + b.coneDimTotal;
    for (int k = 0; k < b.numBndRows; k++) {
      dxOut[bndSlack0 + k] += b.xBar[bndSlack0 + k] * rhs[numX + firstBndRow + k];
      dxOut[bndSlack0 + k] /= b.slackDiag[b.numIneqRows + k];
    }
    for (int r = rows - 1; r >= 0; r--) rhs[np + r] = rhs[numX + r];
    for (int i = 0; i < np; i++) rhs[i] = dxOut[i];
  }
  // 7. Limited-memory correction of the whole solution.
  if (noLbfgs != 1) lmCorrect(ctx, rhs);
  // 8. Outputs.
  for (int i = 0; i < np; i++) dxOut[i] = rhs[i];
  for (int r = 0; r < rows; r++) dlambdaOut[r] = -rhs[np + r];
  return 0;
}
