// What the linear systems read from the rest of the barrier method and the internal problem,
// gathered in one place: the internal Hessian pattern and values, the stay-feasible mode and the
// bound rows that carry no regularisation.
#pragma once

#include <cstdint>

#include "context/context.h"

// Internal Hessian (upper triangle, 0-based coordinates) in the order of hessInternal.
inline long long linSysHessNnz(VPR_context *ctx) {
  return ctx->tr.hessIndexRowsInternal ? ctx->tr.nnzHInternal : 0;
}
inline const int32_t *linSysHessRows(VPR_context *ctx) { return ctx->tr.hessIndexRowsInternal; }
inline const int32_t *linSysHessCols(VPR_context *ctx) { return ctx->tr.hessIndexColsInternal; }
inline const double *linSysHessVals(VPR_context *ctx) { return ctx->tr.hessInternal; }

// The stay-feasible mode is on: its rows carry no delta_c.
inline bool linSysStayFeasible(VPR_context *ctx) {
  return ctx->ps.bar.stayFeasRequested && ctx->ps.bar.stayFeasOn;
}

// The bound row of x-part variable var is exempt from delta_c: a problem variable that must
// honour its bounds or has a complementarity partner, or an elastic variable in penalty-barrier
// mode.
inline bool linSysBoundRowExempt(VPR_context *ctx, int var) {
  const BarrierData &b = ctx->ps.bar;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal;
  if (var < n)
    return (t.honorBndsInternal && t.honorBndsInternal[var] == 1) ||
           (t.ccPartnerInternal && t.ccPartnerInternal[var] >= 0);
  if (var < b.numXElastic) return b.penaltyBarrierMode != 0;
  return false;
}

// Calls put(column, row, k) (0-based) for every entry k of the barrier Jacobian in an x column,
// in storage order; with boundsEliminated (formulation 2) the bound rows' entries are left out.
template <class Put>
void linSysForEachXJacobianEntry(VPR_context *ctx, bool boundsEliminated, Put &&put) {
  const BarrierData &b = ctx->ps.bar;
  const int firstBndRow = b.numConRows + b.numFixedRows;
  for (long long k = 0; k < b.jacNnz; k++) {
    const int col = b.jacCol[k] - 1, row = b.jacRow[k] - 1;
    if (col >= b.numX) continue;
    if (boundsEliminated && row >= firstBndRow) continue;
    put(col, row, k);
  }
}
