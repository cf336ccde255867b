// Two ways of improving a poor EQP step that keep a saved copy of the EQP state: projecting the
// EQP point onto the linearised constraints by an l1 LP, and adding the bounds that the EQP
// segment meets to the working set so that the EQP can be solved again on the larger set.
#include <algorithm>
#include <cmath>
#include <vector>

#include "activeset/activeset.h"
#include "activeset/slqp_eqp.h"
#include "activeset/slqp_workingset.h"
#include "context/runtime.h"
#include "linalg/sparse.h"
#include "lp/lp_solve.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52

// Working-set status arrays and counts differ from their saved copies.
bool membersDiffer(const ActiveSetData &as, int n) {
  if (as.wsSize != as.eqpSavedWsSize || as.wsNumEq != as.eqpSavedWsNumEq ||
      as.wsNumIneq != as.eqpSavedWsNumIneq || as.wsNumBnds != as.eqpSavedWsNumBnds)
    return true;
  return !std::equal(as.wsConStatus, as.wsConStatus + as.slqpNumRows, as.wsConStatusSaved) ||
         !std::equal(as.wsVarStatus, as.wsVarStatus + n, as.wsVarStatusSaved);
}

}  // namespace

void EQPstoreInfo(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const int n = ctx->tr.nInternal;
  std::copy(as.dN, as.dN + n, as.eqpSaved1);
  std::copy(as.dEQP, as.dEQP + n, as.eqpSaved2);
  std::copy(as.eqpSegment, as.eqpSegment + n, as.eqpSaved3);
  as.eqpSavedModelValue = as.eqpModelValue;
  as.eqpSavedTau = as.tauEQP;
  as.eqpSavedAlpha = as.alphaEQP;
  as.eqpSavedAlphaFull = as.alphaFull;
  as.eqpSavedLinModel = as.linModelAtEQP;
  std::copy(as.wsConStatus, as.wsConStatus + as.slqpNumRows, as.wsConStatusSaved);
  std::copy(as.wsVarStatus, as.wsVarStatus + n, as.wsVarStatusSaved);
  as.eqpSavedWsSize = as.wsSize;
  as.eqpSavedWsNumEq = as.wsNumEq;
  as.eqpSavedWsNumIneq = as.wsNumIneq;
  as.eqpSavedWsNumBnds = as.wsNumBnds;
}

void EQPrestoreInfo(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const int n = ctx->tr.nInternal;
  const bool rebuild = membersDiffer(as, n);
  std::copy(as.eqpSaved1, as.eqpSaved1 + n, as.dN);
  std::copy(as.eqpSaved2, as.eqpSaved2 + n, as.dEQP);
  std::copy(as.eqpSaved3, as.eqpSaved3 + n, as.eqpSegment);
  as.eqpModelValue = as.eqpSavedModelValue;
  as.tauEQP = as.eqpSavedTau;
  as.alphaEQP = as.eqpSavedAlpha;
  as.alphaFull = as.eqpSavedAlphaFull;
  as.linModelAtEQP = as.eqpSavedLinModel;
  std::copy(as.wsConStatusSaved, as.wsConStatusSaved + as.slqpNumRows, as.wsConStatus);
  std::copy(as.wsVarStatusSaved, as.wsVarStatusSaved + n, as.wsVarStatus);
  as.wsSize = as.eqpSavedWsSize;
  as.wsNumEq = as.eqpSavedWsNumEq;
  as.wsNumIneq = as.eqpSavedWsNumIneq;
  as.wsNumBnds = as.eqpSavedWsNumBnds;
  // A_W must describe the members it is used with: after members were added since the store,
  // it is rebuilt for the restored set.
  if (rebuild) updateAwork(ctx);
}

int EQPprojectStep(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal, rows = as.slqpNumRows;
  if (as.eqpProjectFlag && as.eqpStepOn && rows > 0 && (as.newViol > 0 || as.tauEQP < 1) &&
      as.alphaEQP < 0.9) {
    EQPstoreInfo(ctx);
    // The projection starts at the Cauchy point: rows c + A dC, point x + dC.
    multiplyAv(ctx, 1, n, rows, as.slqpNnzA, as.slqpJac, as.slqpJacRow, as.slqpJacCol, as.dC,
               as.cLin);
    for (int i = 0; i < rows; i++) as.cLin[i] += as.slqpC[i];
    for (int j = 0; j < n; j++) as.slqpWorkN1[j] = as.slqpX[j] + as.dC[j];
    vpr_printf(ctx, "Solving LP projection...\n");
    const int rc = LPsolveProjection(ctx, as.slqpWorkN1, as.cLin, as.eqpSegment, as.eqpProjWork);
    as.eqpProjectFlag = 0;
    as.eqpProjectFlag2 += 1;
    if (rc != 0) {
      vpr_printf(ctx, "LP Projection failed. Restore previous EQP...\n");
      EQPrestoreInfo(ctx);
      return 0;
    }
    std::copy(as.eqpProjWork, as.eqpProjWork + n, as.eqpSegment);
    as.tauEQP = as.alphaFull = 1.0;
    return 1;
  }
  if (as.eqpProjectFlag2 > 0 && as.eqpSavedModelValue < as.eqpModelValue) {
    vpr_printf(ctx, "Restore previous EQP...\n");
    EQPrestoreInfo(ctx);
  }
  return 0;
}

void steplengthsToBoundary(VPR_context *ctx, const double *dC, const double *p, double *len) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal, rows = as.slqpNumRows;
  if (rows > 0) {
    std::vector<double> at(static_cast<size_t>(rows)), rate(static_cast<size_t>(rows));
    multiplyAv(ctx, 1, n, rows, as.slqpNnzA, as.slqpJac, as.slqpJacRow, as.slqpJacCol, dC,
               at.data());
    multiplyAv(ctx, 1, n, rows, as.slqpNnzA, as.slqpJac, as.slqpJacRow, as.slqpJacCol, p,
               rate.data());
    for (int i = 0; i < rows; i++) {
      double s = 1.0;  // a member, a row that does not move, or one moving away from zero
      if (as.wsConStatus[i] == 0 && std::fabs(rate[i]) >= 3 * kEps) {
        const double v = -(as.slqpC[i] + at[i]) / rate[i];
        if (v >= 0) s = v;
      }
      len[i] = s;
    }
  }
  for (int j = 0; j < n; j++) {
    double s = 1.0;
    const int kind = t.xBndTypeInternal[j];
    if (as.wsVarStatus[j] == 0 && kind != 0 && std::fabs(p[j]) > kEps) {
      const double base = as.slqpX[j] + dC[j];
      const bool lower = kind == 1 || ((kind == 3 || kind == 4) && p[j] < 0);
      const bool upper = kind == 2 || ((kind == 3 || kind == 4) && p[j] > 0);
      double v = -1.0;
      if (lower) v = (t.xLoInternal[j] - base) / p[j];
      if (upper) v = (t.xUpInternal[j] - base) / p[j];
      if (v >= 0) s = v;
    }
    len[rows + j] = s;
  }
}

void addActivities(VPR_context *ctx, const double *p, const double *len, double fraction) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal, rows = as.slqpNumRows, numEq = t.numEqCons;
  std::vector<int> order(static_cast<size_t>(rows) + n);
  for (int k = 0; k < rows + n; k++) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [len](int a, int b) { return len[a] < len[b]; });
  for (int k : order) {
    if (!(len[k] < fraction) || as.wsSize >= n) break;
    if (k < rows) {
      if (as.wsConStatus[k] != 0) continue;
      // Position after the members of the same kind that precede the row; later positions
      // move up by one.
      int pos = k < numEq ? 1 : as.wsNumEq + 1;
      for (int i = k < numEq ? 0 : numEq; i < k; i++)
        if (as.wsConStatus[i] != 0) pos++;
      for (int i = 0; i < rows; i++)
        if (as.wsConStatus[i] >= pos) as.wsConStatus[i]++;
      as.wsConStatus[k] = pos;
      (k < numEq ? as.wsNumEq : as.wsNumIneq)++;
    } else {
      const int j = k - rows;
      if (as.wsVarStatus[j] != 0 || p[j] == 0) continue;
      const int kind = t.xBndTypeInternal[j];
      int s;
      if (kind == 1)
        s = -1;
      else if (kind == 2)
        s = 1;
      else if (kind == 3 || kind == 4)
        s = p[j] > 0 ? 1 : -1;
      else
        continue;
      as.wsVarStatus[j] = kind == 4 ? 2 * s : s;
      as.wsNumBnds++;
    }
    as.wsSize++;
  }
}

int EQPaddConstraints(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  if (!t.isBoundConstrained) return 0;
  const int n = t.nInternal;
  const int k = as.numEQPSolves;
  if (k < 1) return 0;  // no EQP step of this iteration to improve on
  if (k == 1) {
    if (as.alphaEQP >= 0.9) return 0;
  } else {
    if (as.eqpModelValue < as.eqpSavedModelValue) return 0;  // the larger set did better
    if (k > 9 || as.eqpAddFactor <= 1e-6) {
      EQPrestoreInfo(ctx);
      return 0;
    }
  }
  as.eqpStatus = 0;
  int limit;
  if (k == 1) {
    EQPstoreInfo(ctx);
    steplengthsToBoundary(ctx, as.dC, as.eqpSegment, as.stepBoundWork);
    as.eqpAddFactor = 4.5;
    limit = n + 1;
  } else {
    limit = as.wsSize;
  }
  const int saved = as.eqpSavedWsSize;
  do {
    EQPrestoreInfo(ctx);
    as.eqpAddFactor *= 0.2;
    addActivities(ctx, as.eqpSegment, as.stepBoundWork, as.eqpAddFactor);
    if (as.wsSize != limit) {
      if (as.wsSize > saved && as.wsSize < limit) {
        updateAwork(ctx);
        return 1;
      }
      break;
    }
  } while (as.wsSize > saved && as.eqpAddFactor > 1e-6);
  // Nothing was added: for k > 1 the model value did not improve, so the saved step stands.
  if (k > 1) EQPrestoreInfo(ctx);
  return 0;
}
