// Applying a step to a primal vector and moving slacks towards the values the constraints give
// them, keeping the barrier objective, the row functions and the squared row sum consistent.
#include <algorithm>
#include <cmath>

#include "context/runtime.h"
#include "interior/barrier_steps.h"
#include "interior/cone/cone_ops.h"

void updateIterate(VPR_context *ctx, int numX, int numPrimal, const double *d, double *x) {
  const BarrierData &b = ctx->ps.bar;
  for (int j = 0; j < numX; j++) x[j] += d[j];
  const int coneStart = numX + b.numIneqRows, coneEnd = coneStart + b.coneDimTotal;
  for (int j = numX; j < numPrimal; j++) {
    if (j >= coneStart && j < coneEnd) {
      x[j] += d[j];  // cone slacks are plain variables
      continue;
    }
    x[j] *= 1.0 + d[j];
    if (x[j] <= 0.0 && ctx->opt.debug == 1)
      vpr_printf(ctx, "ERROR: non-positive slack! xTrial[%d]=%g\n", j, x[j]);
    x[j] = std::max(x[j], b.slackFloor);
  }
  // Each cone block inside its cone by at least the slack floor.
  if (b.numCones > 0) SOConeShiftByMargin(ctx, x + coneStart, b.slackFloor);
}

namespace {

// The running state of one reset: barrier objective, row functions and squared row sum.
struct ResetState {
  VPR_context *ctx;
  double *x;
  double *phi;
  double *r;
  double mu;
  double nu;
  double S;
  double N;
};

// Slack at position p goes from s to t, row function of row `row` to 0.
void resetTo(ResetState &st, int p, int row, double t) {
  BarrierData &b = st.ctx->ps.bar;
  *st.phi += st.mu * std::log(st.x[p]) - st.mu * std::log(t);
  st.x[p] = t;
  st.r[row] = 0.0;
  st.S -= b.sqResidual[row];
  b.sqResidual[row] = 0.0;
  st.N = std::sqrt(std::max(st.S, 0.0));
}

// The rules of a slack whose bound need not be honoured: shrink (when asked and the merit
// function gains), raise to the target when below it, or enlarge a slack that the fraction to
// the boundary held back.
void resetFree(ResetState &st, int p, int row, double t, int ratioIndex, bool shrink,
               bool enlargeAllowed) {
  BarrierData &b = st.ctx->ps.bar;
  const double s = st.x[p];
  const double ratio = b.slackStepRatio[ratioIndex];
  if (shrink && s > t) {
    const double floor = std::max(5e-16, (1.0 - b.tauBoundary) * b.xBar[p]);
    if (t >= floor && ratio >= 1.0 &&
        st.nu * st.N - st.mu * std::log(s) >=
            st.nu * std::sqrt(std::max(st.S - b.sqResidual[row], 0.0)) - st.mu * std::log(t)) {
      resetTo(st, p, row, t);
      return;
    }
  }
  if (s < t) {
    resetTo(st, p, row, t);
    return;
  }
  if (s > t && enlargeAllowed && ratio < 0.01) {
    for (double q = std::min(1.0 / ratio, 1e6); q > 1.0; q /= 10.0) {
      const double sNew = q * s, e = t - sNew;
      const double SNew = st.S - b.sqResidual[row] + e * e;
      if (st.nu * st.N - st.mu * std::log(s) >= st.nu * std::sqrt(std::max(SNew, 0.0)) -
                                                   st.mu * std::log(sNew)) {
        *st.phi += st.mu * std::log(s) - st.mu * std::log(sNew);
        st.x[p] = sNew;
        st.r[row] = e;
        b.sqResidual[row] = e * e;
        st.S = SNew;
        st.N = std::sqrt(std::max(SNew, 0.0));
        return;
      }
    }
  }
}

// A slack that must equal its constraint distance: no merit test, S left as it is.
void resetForced(ResetState &st, int p, int row, double t, const char *kind) {
  const double s = st.x[p];
  if (s > 0.0) *st.phi += st.mu * std::log(s);
  st.x[p] = t;
  st.r[row] = 0.0;
  if (t > 0.0) {
    *st.phi -= st.mu * std::log(t);
  } else if (st.ctx->opt.debug == 1) {
    if (kind)
      vpr_printf(st.ctx, "ERROR: non-positive slack! x[%d]=%e <resetSlacks>\n", p, t);
    else
      vpr_printf(st.ctx, "ERROR: non-positive slack! %e <resetSlacks>\n", t);
  }
}

}  // namespace

void resetSlacks(VPR_context *ctx, int numPrimal, int barNumRows, double *x, double *phi,
                 double *r, double mu, double *rowBndDist, const double *rowLo,
                 const double *rowUp, int numFixedRows, int numEqRows, int numBndRows,
                 const int32_t *bndRowSide, int numX, int numConRows, const double *bndRowVal,
                 const int32_t *bndRowVar, int stayFeasRequested, int stayFeasOn, int shrink) {
  (void)numPrimal;
  (void)barNumRows;
  BarrierData &b = ctx->ps.bar;
  const TransformData &t = ctx->tr;
  if (b.numSlacks == 0 && b.numCones == 0) return;
  const double range = ctx->opt.bndrange;
  const bool stay = stayFeasRequested && stayFeasOn;
  const bool enlarge =
      ctx->isFeasibleNow == 0 && !b.inFeasibilityMode && b.restorationCount == 0;
  ResetState st{ctx, x, phi, r, mu, b.meritNu, b.sqResidualSum, 0.0};
  st.N = std::sqrt(std::max(st.S, 0.0));
  // 1. Inequality rows.
  for (int k = 0; k < b.numIneqRows; k++) {
    const int row = numEqRows + k, p = numX + k;
    const bool lo = rowLo[row] > -range, up = rowUp[row] < range;
    if (stay) {
      if (lo || up) resetForced(st, p, row, lo ? rowBndDist[row] : -rowBndDist[row], nullptr);
      else r[row] = 0.0;
      continue;
    }
    if (!lo && !up) continue;
    resetFree(st, p, row, lo ? rowBndDist[row] : -rowBndDist[row], k, shrink != 0, enlarge);
  }
  // 3-4. Bound rows of the problem variables, then of the elastic variables.
  const int firstRow = numConRows + numFixedRows;
  const int firstSlack = numX + b.numIneqRows + b.coneDimTotal;
  const int numProblemBnd = numBndRows - b.numElastic - 2 * b.numRelax;
  for (int m = 0; m < numProblemBnd + b.numElastic; m++) {
    const int row = firstRow + m, p = firstSlack + m, v = bndRowVar[m] - 1;
    const bool honoured = m >= numProblemBnd || stay ||
                          (v < t.nInternal && t.ccPartnerInternal && t.ccPartnerInternal[v] >= 0) ||
                          (v < t.nInternal && t.honorBndsInternal && t.honorBndsInternal[v] == 1);
    if (honoured) {
      rowBndDist[row] = x[v] - bndRowVal[m];
      resetForced(st, p, row, bndRowSide[m] == 1 ? rowBndDist[row] : -rowBndDist[row], "x");
    } else {
      const double target = bndRowSide[m] == 1 ? rowBndDist[row] : -rowBndDist[row];
      resetFree(st, p, row, target, b.numIneqRows + m, shrink != 0, enlarge);
    }
  }
  // 5. Bound rows of the relaxation variables are left alone.
  b.sqResidualSum = st.S;
}

void computeshift(VPR_context *ctx, int numX, int numConRows, int numPrimal, int barNumRows,
                  int numSlacks, int numEqRows, int numFixedRows, int numBndRows, double *xTrial,
                  const double *stepX, const double *stepLambda, double *work,
                  double *lambdaTrial, const double *xCur) {
  (void)numPrimal;
  const BarrierData &b = ctx->ps.bar;
  const TransformData &t = ctx->tr;
  // 1. Multiplier base.
  for (int r = 0; r < barNumRows; r++) work[r] = b.lambdaBar[r] + stepLambda[r];
  // Positions of slack k: primal index and row.
  auto slackPos = [&](int k) {
    return k < b.numIneqRows ? numX + k : numX + b.coneDimTotal + k;
  };
  auto slackRow = [&](int k) {
    return k < b.numIneqRows ? numEqRows + k : numConRows + numFixedRows + (k - b.numIneqRows);
  };
  // 2. Trial point: the x part stays, scaled slacks take their relative step.
  for (int j = 0; j < numX; j++) xTrial[j] = xCur[j];
  for (int j = numX + b.numIneqRows; j < numX + b.numIneqRows + b.coneDimTotal; j++)
    xTrial[j] = xCur[j] + stepX[j];
  double minSlack = 0.0, minLambda = 0.0;
  for (int k = 0; k < numSlacks; k++) {
    const int p = slackPos(k);
    xTrial[p] = xCur[p] * (1.0 + stepX[p]);
    minSlack = std::min(minSlack, xTrial[p]);
    minLambda = std::min(minLambda, work[slackRow(k)]);
  }
  // 3-5. Shift amounts, each at least 1.
  const double sS = std::min(1e12, 2.0 * std::max(0.0, -minSlack) + 1.0);
  const double sL = std::min(1e12, 2.0 * std::max(0.0, -minLambda) + 1.0);
  // 6. Slacks that must keep their value; every other slack is shifted.
  const bool stay = b.stayFeasRequested && b.stayFeasOn;
  const int numProblemBnd = numBndRows - b.numElastic - 2 * b.numRelax;
  for (int k = 0; k < numSlacks; k++) {
    const int p = slackPos(k);
    bool keep = stay;
    const int j = k - b.numIneqRows;
    if (j >= 0 && j < numProblemBnd) {
      const int v = b.bndRowVar[j] - 1;
      if ((t.honorBndsInternal && t.honorBndsInternal[v] == 1) ||
          (t.ccPartnerInternal && t.ccPartnerInternal[v] >= 0))
        keep = true;
    }
    if (b.penaltyBarrierMode && k >= b.numOrigSlacks && k < b.numOrigSlacks + b.numElastic)
      keep = true;
    xTrial[p] = keep ? xCur[p] : xTrial[p] + sS;
    if (xTrial[p] <= 0.0 && ctx->opt.debug == 1)
      vpr_printf(ctx, "ERROR: non-positive slack: %d, %g\n", p, xTrial[p]);
  }
  // 7. Multipliers of the rows that own a slack.
  for (int k = 0; k < numSlacks; k++) lambdaTrial[slackRow(k)] = work[slackRow(k)] + sL;
}
