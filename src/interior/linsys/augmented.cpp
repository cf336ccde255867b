// The augmented matrix [I J^T; J -D] of the CG steps, the normal steps and the multiplier
// estimates, with its slack columns (and, for bound-constrained problems, its bound rows)
// eliminated: pattern, values, factorization with one regularised retry, and solves with
// optional refinement.
#include <algorithm>
#include <cmath>
#include <vector>

#include "context/runtime.h"
#include "factor/factor_routines.h"
#include "interior/linsys/kkt.h"
#include "interior/linsys/linsys_common.h"
#include "interior/linsys/linsys_inputs.h"

// Solves the symmetric systems behind these steps in three stages that share the BarrierLinSys
// record. barrierAUGinit fixes the pattern through walkAugLayout. barrierAUGformAndFactor then
// picks a regularisation, fills the values through barrierAUGform, factors them and leaves the
// outcome in augFactorFailed. barrierAUGsolve condenses a right-hand side, solves and expands the
// result. Values are appended in the order in which the pattern was walked, so both walks must
// change together. The solve also reads jacBar, xBar and augBndDiag, which must still match the
// factored matrix.
void linSysLocateJacobianEntries(VPR_context *ctx);

namespace {
// Here col counts from the first slack column: inequality slacks, then cone slacks, then bound
// slacks. A stored position of -1 means that the Jacobian has no entry for the column, which then
// counts as 0.
double slackColumnEntry(const BarrierData &b, int col) {
  const long long pos = b.lin.slackJacPos[col];
  return pos >= 0 ? b.jacBar[pos] : 0.0;
}

// Calls put(row, colIndex) for every entry in fill order: x diagonals, x-part Jacobian entries
// (in the row of their variable), kept row diagonals.
template <class Put>
void walkAugLayout(VPR_context *ctx, Put &&put) {
  BarrierData &b = ctx->ps.bar;
  const int numX = b.numX;
  const int firstBndRow = b.numConRows + b.numFixedRows;
  // The diagonal must come first in each x segment, because barrierAUGform adds the bound terms at
  // the segment's first position. Just one triangle is stored: a Jacobian entry goes to (variable,
  // numX + row).
  for (int j = 0; j < numX; j++) put((long long)j, (long long)j);
  linSysForEachXJacobianEntry(ctx, b.augForm == 2, [&](int col, int row, long long) {
    put((long long)col, (long long)numX + row);
  });
  // In formulation 2 the bound rows are folded into the x diagonals, so neither their Jacobian
  // entries nor their diagonals appear.
  const int keptRows = b.augForm == 2 ? firstBndRow : b.barNumRows;
  for (int r = 0; r < keptRows; r++) put((long long)numX + r, (long long)numX + r);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Set-up.
// ---------------------------------------------------------------------------------------------
void barrierAUGinit(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierLinSys &L = b.lin;
  const int kind = b.augSolverKind == LINSOLVER_INTERNAL ? LINSOLVER_MA27 : b.augSolverKind;
  if (kind == LINSOLVER_QR) return;
  // 1. Controls.
  if (kind == LINSOLVER_MKLPARDISO) L.pardisoError = 0;
  LinSysView v = linSysView(ctx, LINSYS_AUG);
  linSysInitControls(ctx, v, &L.augPardisoLive, &L.augPardisoPhase);
  // The positions do not depend on which matrix uses them, so those already located by
  // barrierKKTinit are reused.
  if (!L.slackJacPos) linSysLocateJacobianEntries(ctx);
  // 2.-6. Pattern in fill order (a segment per row of the matrix).
  linSysLayOutPattern(ctx, LINSYS_AUG, [&](auto &&put) {
    // The false flag leaves the x diagonals unrecorded; here they are found as the first entry of
    // their segment.
    walkAugLayout(ctx, [&](long long row, long long col) { put(row, col, false); });
  });
  b.augNeedsAnalysis = 1;
}

// ---------------------------------------------------------------------------------------------
// Values.
// ---------------------------------------------------------------------------------------------
namespace {
// Chooses the size of the negative row diagonals. It stays 0 until a retry is pending or three
// regularised retries have been counted; from then on each regularising form gets it. With barMu
// 0.1 and a larger error of 1e-3, delta is 1e-8 * 1e-3 = 1e-11.
void augDelta(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierLinSys &L = b.lin;
  const int kind = b.augSolverKind == LINSOLVER_INTERNAL ? LINSOLVER_MA27 : b.augSolverKind;
  double delta = 0.0;
  if (b.augRegCount >= 3 || L.augRegPending) {
    const double err = std::max(ctx->ps.absFeasError, ctx->ps.absOptError);
    delta = b.barMu > 0 ? 1e-8 * std::min(b.barMu, err) : 1e-8 * err;
    // Before the first minor iteration a delta of 5e-16 or less would be lost next to unit
    // entries, so the cap of 1e-8 is used instead.
    if (ctx->counters[SC_numMinorIters] == 0 && !(delta > 5e-16)) delta = 1e-8;
    delta = std::min(delta, 1e-8);
  }
  const bool noPivoting = kind == LINSOLVER_MA57 && (L.augIcntl[6] == 2 || L.augIcntl[6] == 3);
  // Without threshold pivoting a zero diagonal could become a pivot, so a tiny nonzero value is
  // kept even when no regularisation was asked for.
  if (noPivoting || ctx->opt.linsolver_pivottol <= 0) delta = std::max(delta, 1e-15);
  L.augReg = delta;
  // conReg is also written by kktDeltaC for the KKT matrix. With regularise 0, barrierAUGform
  // therefore uses whatever value was set last.
  L.conReg = linSysStayFeasible(ctx) ? 0.0 : delta;
}
}  // namespace

// Fills augVal segment by segment, with augRowCount as the write cursor of each row. A nonzero
// regularise recomputes the deltas first; otherwise the stored ones apply.
void barrierAUGform(VPR_context *ctx, int regularise) {
  BarrierData &b = ctx->ps.bar;
  BarrierLinSys &L = b.lin;
  if (regularise) augDelta(ctx);
  const long long order = b.augOrder;
  const int numX = b.numX;
  const int firstBndRow = b.numConRows + b.numFixedRows;
  std::fill(L.augRowCount, L.augRowCount + order, 0);
  double *val = L.augVal;
  // augRowPtr is 1-based: a row pointer of 4 with a count of 0 writes val[3].
  auto put = [&](long long row, double v) { val[L.augRowPtr[row] - 1 + L.augRowCount[row]++] = v; };
  // Formulation 2: the eliminated bound rows' diagonal terms.
  if (b.augForm == 2)
    for (int k = 0; k < b.numBndRows; k++) {
      // The square is tested rather than t, since a tiny t can underflow to 0 when squared; 1e20
      // then replaces the division. For t = 0.5 the term is 4.
      const double t = slackColumnEntry(b, b.numIneqRows + b.coneDimTotal + k);
      L.augBndDiag[k] = t * t > 0 ? 1.0 / (t * t) : 1e20;
    }
  // x diagonals (the first entry of each x segment).
  for (int j = 0; j < numX; j++) put(j, 1.0);
  // Eliminating e*x - t*t*y = rb adds e*e/(t*t) to the x diagonal. The factor e*e is not
  // multiplied in, so this relies on bound entries of magnitude one.
  if (b.augForm == 2)
    for (int k = 0; k < b.numBndRows; k++)
      val[L.augRowPtr[b.bndRowVar[k] - 1] - 1] += L.augBndDiag[k];
  // x-part Jacobian entries.
  linSysForEachXJacobianEntry(ctx, b.augForm == 2,
                              [&](int col, int, long long k) { put(col, b.jacBar[k]); });
  // Row diagonals.
  for (int r = 0; r < b.numEqRows; r++) put((long long)numX + r, -L.augReg);
  // Eliminating a slack with unit diagonal and Jacobian entry a leaves -a*a on its row's diagonal;
  // a = 0.5 gives -0.25 before regularisation.
  for (int k = 0; k < b.numIneqRows + b.coneDimTotal; k++) {
    const double a = slackColumnEntry(b, k);
    put((long long)numX + b.numEqRows + k, -(a * a + L.conReg));
  }
  // Fixed rows have no slack, so their diagonal is pure regularisation and becomes 0 when conReg
  // does.
  for (int k = 0; k < b.numFixedRows; k++) put((long long)numX + b.numConRows + k, -L.conReg);
  if (b.augForm != 2)
    for (int k = 0; k < b.numBndRows; k++) {
      const double a = slackColumnEntry(b, b.numIneqRows + b.coneDimTotal + k);
      const bool exempt = linSysBoundRowExempt(ctx, b.bndRowVar[k] - 1);
      put((long long)numX + firstBndRow + k, -(a * a + (exempt ? 0.0 : L.conReg)));
    }
  // This has to be the last step: the writes above address values in layout order, which the
  // permutation gives up.
  if (b.augSolverKind == LINSOLVER_MKLPARDISO)
    linSysPermuteValues(ctx, order, L.augRowPtr, L.augPerm, val);
}

// ---------------------------------------------------------------------------------------------
// Analysis and factorization.
// ---------------------------------------------------------------------------------------------
namespace {
// PARDISO's perturbed pivots count as a singular matrix here too.
bool augSingular(VPR_context *ctx, const LinSysView &v, long long status) {
  return linSysSingular(ctx, v, status, true);
}

// augFailCount counts failures in a row, since a success resets it. A failure also makes
// barrierAUGsolve return zeros until a later factorization succeeds.
void augRecordOutcome(VPR_context *ctx, bool failed, long long status) {
  BarrierData &b = ctx->ps.bar;
  BarrierLinSys &L = b.lin;
  if (!failed) {
    L.augFactorFailed = 0;
    L.augFailCount = 0;
    return;
  }
  // No usable factors: the main loop sees a factorization failure, never a success.
  L.augFactorFailed = 1;
  b.stepResult = 3;
  if (++L.augFailCount >= BARRIER_FACTOR_FAIL_LIMIT)
    linSysPersistentFailure(ctx, "augmented", status);
}
}  // namespace

void barrierAUGformAndFactor(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierLinSys &L = b.lin;
  // 1. Nothing to factor without rows or with the dense QR.
  if (b.barNumRows < 1 || b.augSolverKind == LINSOLVER_QR) return;
  barrierAUGform(ctx, 1);
  LinSysView v = linSysView(ctx, LINSYS_AUG);
  const bool debug = ctx->opt.debug == 1;
  // 2. Zero-pivot tolerance of MA57.
  if (v.kind == LINSOLVER_MA57)
    v.cntl[1] = std::min(1e-8 * std::max(ctx->ps.absOptError, ctx->ps.absFeasError), 1e-12);
  // 3.
  bool firstTry = true;
  // The stored pattern flag decides the first pass; both kinds of retry below force a new
  // analysis.
  bool analyse = b.augNeedsAnalysis != 0;
  long long status = 0;
  for (;;) {
    // 4. Analysis.
    if (analyse) {
      if (debug) startTimer(ctx->timers, TIMER_AUG_FORM);
      status = linSysAnalyse(ctx, v);
      if (debug) {
        stopTimer(ctx->timers, TIMER_AUG_FORM);
        ctx->ps.barDbg.numAugAnalyse++;
      }
      if (v.kind != LINSOLVER_MKLPARDISO) {
        if (status < 0) {
          linSysDebug(ctx, "*** AUG analyze failed with status %d (factoraug)\n", (int)status);
          augRecordOutcome(ctx, true, status);
          return;
        }
        if (status > 0)
          linSysDebug(ctx, "*** AUG analyze warning status %d (factoraug)\n", (int)status);
      }
      // A failed analysis returns before this point and leaves the flag as it was, so a pattern
      // still waiting for analysis is analysed again on the next call.
      b.augNeedsAnalysis = 0;
    }
    // 5. Factorization.
    if (debug) startTimer(ctx->timers, TIMER_AUG_FACTOR);
    // A matrix of this order cannot have order + 1 negative pivots, so the limit does not stop the
    // factorization early. It is set on each pass because barrierKKTfactor stores its own limit in
    // the same field.
    ctx->ps.negPivotLimit = (int32_t)std::min<long long>(b.augOrder + 1, INT32_MAX);
    status = linSysFactor(ctx, v);
    if (debug) {
      stopTimer(ctx->timers, TIMER_AUG_FACTOR);
      ctx->ps.barDbg.numAugFactor++;
    }
    // 6. Outcome.
    if (augSingular(ctx, v, status) && firstTry && b.augRegCount <= 2 && L.augReg <= 0) {
      // The retry needs a matrix that was formed without regularisation. The third one raises the
      // count from 2 to 3, after which augDelta regularises without waiting for a singular matrix.
      b.augRegCount++;
      L.augRegPending = 1;
      linSysBeforeRegularisedRetry(ctx, v, b.augRegCount);
      barrierAUGform(ctx, 1);
      // The request covers just the form above; left set, it would regularise later matrices too.
      L.augRegPending = 0;
      firstTry = false;
      analyse = true;
      continue;
    }
    // A pivot failure without pivoting switches threshold pivoting on, once.
    if (linSysSwitchPivotingOn(ctx, v, status)) {
      L.augRegPending = 0;
      firstTry = false;
      analyse = true;
      continue;
    }
    break;
  }
  bool failed = false;
  if (v.kind != LINSOLVER_MKLPARDISO) {
    if (status < 0)
      linSysDebug(ctx, "*** AUG factorization failed with status %d (factoraug)\n", (int)status);
    else if (status > 0)
      linSysDebug(ctx, "*** AUG factorization warning status %d (factoraug)\n", (int)status);
    // A singular matrix that could not be regularised again stays as factorised; any other
    // negative status leaves no factors to solve with.
    failed = status < 0 && !augSingular(ctx, v, status);
  }
  augRecordOutcome(ctx, failed, status);
}

// ---------------------------------------------------------------------------------------------
// Solve.
// ---------------------------------------------------------------------------------------------
namespace {
// Solves in place: x enters as the right-hand side and leaves as the solution. A nonzero MA57
// status is reported but does not stop the caller.
void augSolveCounted(VPR_context *ctx, LinSysView &v, double *x, const char *ma57Message) {
  const bool debug = ctx->opt.debug == 1;
  if (debug) startTimer(ctx->timers, TIMER_AUG_SOLVE);
  linSysSolveOnce(ctx, v, x);
  if (debug) {
    stopTimer(ctx->timers, TIMER_AUG_SOLVE);
    ctx->ps.barDbg.numAugSolve++;
  }
  if (v.kind == LINSOLVER_MA57 && ctx->ps.bar.lin.hslInfo[0] != 0)
    linSysDebug(ctx, ma57Message, ctx->ps.bar.lin.hslInfo[0]);
}
}  // namespace

// Computes p and y for the right-hand side (rp, ry). w must hold augOrder entries, and so must
// rhsSave, best and corr when refinement runs.
void barrierAUGsolve(VPR_context *ctx, double *p, double *y, const double *rp, const double *ry,
                     double *w, double *rhsSave, double *best, double *corr, int maxRefine) {
  BarrierData &b = ctx->ps.bar;
  BarrierLinSys &L = b.lin;
  const int numX = b.numX, np = b.numPrimal, rows = b.barNumRows;
  const int firstBndRow = b.numConRows + b.numFixedRows;
  const long long order = b.augOrder;
  const bool slacks = b.numSlacks + b.coneDimTotal > 0;
  const int bndSlack0 = numX + b.numIneqRows + b.coneDimTotal;
  // Without usable factors the solution is zero rather than whatever the solver left behind.
  if (L.augFactorFailed) {
    std::fill(p, p + np, 0.0);
    std::fill(y, y + rows, 0.0);
    return;
  }
  LinSysView v = linSysView(ctx, LINSYS_AUG);
  // 1. Reduced right-hand side.
  if (slacks) {
    for (int i = 0; i < numX; i++) w[i] = rp[i];
    const int keptRows = b.augForm == 2 ? firstBndRow : rows;
    for (int r = 0; r < keptRows; r++) w[numX + r] = ry[r];
    // The plus signs here and in the back-substitution correspond to a slack column entry of
    // -xBar, and of -1 for cones. With xBar 0.5, rp 2 and ry 1 the reduced entry is 2.
    for (int k = 0; k < b.numIneqRows; k++)
      w[numX + b.numEqRows + k] += b.xBar[numX + k] * rp[numX + k];
    for (int k = 0; k < b.coneDimTotal; k++)
      w[numX + b.numEqRows + b.numIneqRows + k] += rp[numX + b.numIneqRows + k];
    for (int k = 0; k < b.numBndRows; k++) {
      const double rb = ry[firstBndRow + k] + b.xBar[bndSlack0 + k] * rp[bndSlack0 + k];
      if (b.augForm == 2) {
        // The condensed value is kept because the back-substitution needs it to recover the
        // multiplier of the eliminated row.
        L.augBndRhs[k] = rb;
        const double e = b.jacBar[L.bndJacPos[k]];
        w[b.bndRowVar[k] - 1] += e * rb * L.augBndDiag[k];
      } else {
        w[numX + firstBndRow + k] = rb;
      }
    }
  } else {
    for (int i = 0; i < np; i++) w[i] = rp[i];
    for (int r = 0; r < rows; r++) w[np + r] = ry[r];
  }
  if (b.pardisoInexactOn) maxRefine = 0;
  if (maxRefine <= 0) {
    // 2. Single solve.
    augSolveCounted(ctx, v, w, "MA57CDb: AUG INFO[0]=%lld\n");
  } else {
    // 3. Refinement: the first solution whose residual is small, else the best one.
    for (long long i = 0; i < order; i++) rhsSave[i] = corr[i] = w[i];
    // The floor of 1 makes the test absolute for small right-hand sides.
    const double bnorm = std::max(linSysNorm2(w, order), 1.0);
    double bestRel = 0.0;
    bool done = false;
    // At most maxRefine + 1 solves are made. corr holds the right-hand side at first and the
    // residual afterwards, so each later solve yields a correction to w. A worse iterate does not
    // end the loop; best keeps the earlier one.
    for (int s = 0; s <= maxRefine && !done; s++) {
      augSolveCounted(ctx, v, corr, "MA57CDa: AUG INFO[0]=%lld\n");
      if (s == 0)
        for (long long i = 0; i < order; i++) w[i] = corr[i];
      else
        for (long long i = 0; i < order; i++) w[i] += corr[i];
      linSysResidual(v, rhsSave, w, corr);
      const double rel = linSysNorm2(corr, order) / bnorm;
      if (rel <= 1e-6) {
        done = true;
      } else if (s == 0 || rel < bestRel) {
        for (long long i = 0; i < order; i++) best[i] = w[i];
        bestRel = rel;
      }
    }
    if (!done)
      for (long long i = 0; i < order; i++) w[i] = best[i];
  }
  // 4. Back-substitution.
  if (!slacks) {
    for (int i = 0; i < np; i++) p[i] = w[i];
    for (int r = 0; r < rows; r++) y[r] = w[np + r];
    return;
  }
  for (int r = 0; r < (b.augForm == 2 ? firstBndRow : rows); r++) y[r] = w[numX + r];
  if (b.augForm == 2)
    for (int k = 0; k < b.numBndRows; k++) {
      const double e = b.jacBar[L.bndJacPos[k]];
      // Solves the eliminated row for its multiplier. With t = 0.5 the stored term is 4, so e = 1,
      // x = 2 and rb = 1.5 give y = 2, and indeed 2 - 0.25 * 2 = 1.5.
      y[firstBndRow + k] = (e * w[b.bndRowVar[k] - 1] - L.augBndRhs[k]) * L.augBndDiag[k];
    }
  for (int i = 0; i < numX; i++) p[i] = w[i];
  // Slack steps start from their own right-hand side and then gain the multiplier terms, so y must
  // be complete, eliminated bound rows included.
  for (int i = numX; i < np; i++) p[i] = rp[i];
  for (int k = 0; k < b.numIneqRows; k++) p[numX + k] += b.xBar[numX + k] * y[b.numEqRows + k];
  for (int k = 0; k < b.coneDimTotal; k++)
    p[numX + b.numIneqRows + k] += y[b.numEqRows + b.numIneqRows + k];
  for (int k = 0; k < b.numBndRows; k++) p[bndSlack0 + k] += b.xBar[bndSlack0 + k] * y[firstBndRow + k];
}
