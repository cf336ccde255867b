// Postsolve: multipliers for what presolve removed, so that the application problem's
// stationarity conditions hold at the returned point; and the start-point reset of the
// variables that presolve defines through a row.
//
// The dual residual r_j = objGrad_j + sum over column j of jac * lambda(row) + lambda[m + j] is
// kept current as multipliers change; at a stationary point it is 0.
#include "transform/postsolve.h"

#include <algorithm>
#include <vector>

#include "context/runtime.h"
#include "transform/error_measures.h"

namespace {

constexpr double kBig = 1.7976931348623157e308;
constexpr double kFixedTol = 4.440892098500626e-16;  // 2^-51

struct Residual {
  std::vector<double> r;
  void compute(VPR_context *ctx) {
    const ProblemData &p = ctx->prob;
    r.assign((size_t)p.n, 0.0);
    getDualFeas(ctx, p.n, p.m, p.nnzJ, p.jacIndexCons, p.jacIndexVars, p.jac, p.objGrad, p.lambda,
                p.cBndType, r.data());
  }
  double &operator[](int j) { return r[(size_t)j]; }
};

// Position of a variable relative to its bounds (finiteness against bndrange).
struct Side {
  bool lower, upper;
};
Side nearSide(double lo, double up, double x, double R) {
  const bool hasLo = lo > -R, hasUp = up < R;
  if (hasLo && hasUp && equalFloats(lo, up, kFixedTol)) return {true, true};
  const bool lower = hasLo && (!hasUp || x - lo < up - x);
  const bool upper = hasUp && (!hasLo || up - x <= x - lo);
  return {lower, upper};
}

// Sum of the coefficients of variable v in row i of the row-wise copy.
double rowCoef(const TransformData &t, int i, int v) {
  double a = 0.0;
  for (long long e = t.substJacRowPtr[i]; e < t.substJacRowPtr[i + 1]; e++)
    if (t.substJacVar[e] == v) a += t.substJacVal[e];
  return a;
}

template <class F>
void forEachRowEntry(const TransformData &t, int i, F &&f) {
  for (long long e = t.substJacRowPtr[i]; e < t.substJacRowPtr[i + 1]; e++)
    f(t.substJacVar[e], t.substJacVal[e]);
}

// Doubletons, last to first: a bound that the doubleton step moved from the substituted
// variable S onto O returns its multiplier to S through the row.
void postsolveDoubletons(VPR_context *ctx, Residual &r, double sgn) {
  ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  const double R = ctx->opt.bndrange;
  double *lam = p.lambda;
  const int m = p.m;
  for (int k = t.numDoubletons - 1; k >= 0; k--) {
    const int i = t.doubletonRow[k], S = t.doubletonSubstVar[k], O = t.doubletonOtherVar[k];
    if (O < 0) continue;
    const double aS = rowCoef(t, i, S), aO = rowCoef(t, i, O);
    const Side side = nearSide(t.xLoSaved[O], t.xUpSaved[O], p.x[O], R);
    const int flags = t.doubletonBndFlags[k];
    bool transfer = false;
    if (side.lower || (sgn * lam[m + O] < 0.0 && p.xLoBnds[O] <= -R)) {
      transfer = flags == 1 || flags == 3;
    } else if (side.upper || (sgn * lam[m + O] > 0.0 && p.xUpBnds[O] >= R)) {
      transfer = flags == 2 || flags == 3;
    }
    r[O] -= aO * lam[i] + lam[m + O];
    r[S] -= aS * lam[i] + lam[m + S];
    if (transfer) {
      lam[m + O] = 0.0;
      lam[i] = -r[O] / aO;
      lam[m + S] = -p.objGrad[S] - aS * lam[i];
    } else {
      lam[m + S] = 0.0;
      lam[i] = -p.objGrad[S] / aS;
    }
    r[O] += aO * lam[i] + lam[m + O];
    r[S] += aS * lam[i] + lam[m + S];
  }
}

// Forcing rows take the multiplier that keeps every entry's residual of the right sign;
// redundant rows get 0. Then the fixed variables of forcing rows absorb what is left.
void postsolveForcingRows(VPR_context *ctx, Residual &r, double sgn) {
  ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  double *lam = p.lambda;
  const bool minimize = sgn > 0.0;
  for (int i = p.m - 1; i >= 0; i--) {
    if (!t.conRemoved[i]) continue;
    const int reason = t.conRemoveReason[i];
    if (reason == CON_REDUNDANT) {
      lam[i] = 0.0;
      continue;
    }
    if (reason != CON_FORCING_AT_LOWER && reason != CON_FORCING_AT_UPPER) continue;
    const bool equality = p.cBndType[i] == BND_FIXED;
    const bool takeMin = (reason == CON_FORCING_AT_LOWER) == minimize;
    double l = equality ? (reason == CON_FORCING_AT_LOWER ? sgn : -sgn) * kBig : 0.0;
    forEachRowEntry(t, i, [&](int v, double a) {
      if (a == 0.0) return;
      const double cand = -r[v] / a;
      l = takeMin ? std::min(l, cand) : std::max(l, cand);
    });
    lam[i] = l;
    forEachRowEntry(t, i, [&](int v, double a) { r[v] += a * l; });
  }
  for (int i = p.m - 1; i >= 0; i--) {
    const int reason = t.conRemoved[i] ? t.conRemoveReason[i] : 0;
    if (reason != CON_FORCING_AT_LOWER && reason != CON_FORCING_AT_UPPER) continue;
    forEachRowEntry(t, i, [&](int v, double a) {
      if (a == 0.0) return;
      lam[p.m + v] -= r[v];
      r[v] = 0.0;
    });
  }
}

// A singleton row whose bound is the active bound of its variable takes over the bound
// multiplier; any other singleton row gets 0.
void postsolveSingletonRows(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  const double R = ctx->opt.bndrange;
  double *lam = p.lambda;
  for (int k = t.numSingletonRows - 1; k >= 0; k--) {
    const int i = t.singletonRowList[k], j = t.singletonRowVar[k];
    if (j < 0) continue;
    const double a = t.singletonRowCoef[k];
    const Side side = nearSide(t.xLoAfterSingletons[j], t.xUpAfterSingletons[j], p.x[j], R);
    if ((side.lower && t.lowerBndRow[j] == i) || (side.upper && t.upperBndRow[j] == i)) {
      lam[i] = lam[p.m + j] / a;
      lam[p.m + j] = 0.0;
    } else {
      lam[i] = 0.0;
    }
  }
}

}  // namespace

void presolvePostProcess(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  if (!t.varRemoved || p.n == 0) return;
  const double sgn = p.objGoal == 1 ? -1.0 : 1.0;
  Residual r;
  r.compute(ctx);
  if (t.hasSubstitutedVars == 1) {
    postsolveDoubletons(ctx, r, sgn);
    if (t.conRemoved) postsolveForcingRows(ctx, r, sgn);
    for (int j = 0; j < p.n; j++) {
      if (t.varRemoved[j] && t.varRemoveReason[j] == VAR_FIXED_BY_DEDUCTION) {
        p.lambda[p.m + j] -= r[j];
        r[j] = 0.0;
      }
    }
    postsolveSingletonRows(ctx);
    r.compute(ctx);
  }
  // Every fixed variable absorbs what is left of its residual. Its multiplier is usually 0
  // here; one that a forcing row already set is corrected, not overwritten.
  for (int j = 0; j < p.n; j++) {
    if (!t.varRemoved[j]) continue;
    const int reason = t.varRemoveReason[j];
    if (reason == VAR_FIXED_BY_BOUNDS || reason == VAR_FIXED_BY_DEDUCTION ||
        reason == VAR_FIXED_BY_FORCING_ROW)
      p.lambda[p.m + j] -= r[j];
  }
}

int presolveResetSingletonVar(VPR_context *ctx, int mode, int keepInBounds, const double *cLo,
                              const double *cUp, double *objGrad, double *c, double *obj,
                              double *x, double margin) {
  (void)objGrad;
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  if (!(ctx->opt.presolve != 0 || (p.numCompCons != 0 && p.numLinearCons != 0))) return 0;
  if (p.n < 1 || !t.varRemoved || !t.varRemoveReason || !t.substRow) return 0;
  const double R = ctx->opt.bndrange;
  int count = 0;
  if (mode == 1) {
    if (!p.mpecSlackVar || !t.substJacRowPtr) return 0;
    for (int j = 0; j < p.n; j++) {
      if (t.varRemoved[j] || t.varRemoveReason[j] != VAR_COMP_DOUBLETON || p.mpecSlackVar[j] != 1)
        continue;
      const int r = t.substRow[j];
      // The row's other entries enter with their own coefficients.
      double others = 0.0;
      forEachRowEntry(t, r, [&](int v, double a) {
        if (v != j) others += a * x[v];
      });
      const double constant = p.cConstants ? p.cConstants[r] : 0.0;
      const double value = (cLo[r] - constant - others) / t.substCoef[j];
      if (value == x[j]) continue;
      count++;
      x[j] = value;
      if (keepInBounds) {
        const double lo = p.xLoBnds[j], up = p.xUpBnds[j];
        if (lo > -R && up < R && up - lo <= margin)
          x[j] = (lo + up) / 2.0;
        else
          x[j] = std::min(std::max(value, lo + margin), up - margin);
      }
    }
    return count;
  }
  for (int j = 0; j < p.n; j++) {
    if (!t.varRemoved[j] || t.varRemoveReason[j] != VAR_FREE_COLUMN_SINGLETON) continue;
    const int r = t.substRow[j];
    const double a = t.substCoef[j], g = t.substObjCoef[j];
    const double rest = c[r] - a * x[j];
    const double b = p.cBndType[r] == BND_UPPER ? cUp[r] : cLo[r];
    const double value = (b - rest) / a;
    if (value == x[j]) continue;
    count++;
    *obj = *obj - g * x[j] + g * value;
    x[j] = value;
    c[r] = a * value + rest;
  }
  return count;
}
