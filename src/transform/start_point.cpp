// Start point: the generator used when the caller gave none, and the shift of a start point
// strictly inside its bounds for the interior-point methods.
#include "transform/start_point.h"

#include <cmath>
#include <vector>

#include "context/runtime.h"
#include "transform/scaling.h"

namespace {

// Algorithms in use that keep a generated start point at an active bound.
constexpr int ALG_ACTIVE = 3, ALG_SQP = 4;

// Start value for a variable bounded above only. With r between 0 and 1, u - 2 + r lies 1 to 2
// below the bound; mode 2 also backs off by a tenth of |u|: u = 100, r = 0.5 gives min(90, 98.5) =
// 90.
double initialUpperOnly(bool active, int mode, double x0, double u, double r) {
  if (active) return mode == 2 ? u : fmin(x0, u);
  if (mode != 2) return fmin(x0, u - 2 + r);
  if (u >= 1) return fmin(0.9 * u, u - 2 + r);
  if (u <= -1) return fmin(1.1 * u, u - 2 + r);
  return u - 2 + r;
}

// Mirror image of initialUpperOnly: l = 100, r = 0.5 in mode 2 gives max(110, 101.5) = 110.
double initialLowerOnly(bool active, int mode, double x0, double l, double r) {
  if (active) return mode == 2 ? l : fmax(x0, l);
  if (mode != 2) return fmax(x0, l + 2 - r);
  if (l >= 1) return fmax(1.1 * l, l + 2 - r);
  if (l <= -1) return fmax(0.9 * l, l + 2 - r);
  return l + 2 - r;
}

double initialBoth(bool active, int mode, double x0, double l, double u, double r) {
  if (l >= u) return l;
  if (active) return fmin(fmax(x0, l), u);
  const double d = u - l, mid = (l + u) / 2;
  // Narrow boxes start near the middle: width 2 gives w = 1.5, so r in 0 to 1 stays within 0.75 of
  // mid.
  if (d <= 10) {
    const double w = 0.75 * d;
    return w >= 2 ? mid + 2 * (r - 0.5) : mid + w * (r - 0.5);
  }
  const double c = fmax(fmin(x0, u - 2 + r), l + 2 - r);
  if (mode == 1) return c;
  const double y = mid + r;
  // The middle is dropped when it is huge: l = 0, u = 1e6, r = 0.5 in mode 3 gives y = 500000.5
  // against c = 1.5, so c is returned.
  return (fabs(y) > 10000 && fabs(y) > 10 * fabs(c)) ? c : y;
}

}  // namespace

void chooseInitialX(VPR_context *ctx, int32_t *state, int mode, const double *lo,
                    const double *up, double *x) {
  const double B = ctx->opt.bndrange;
  const bool active = ctx->algorithmInUse == ALG_ACTIVE || ctx->algorithmInUse == ALG_SQP;
  for (int i = 0; i < ctx->prob.n; i++) {
    // Drawn even where the bounds alone decide the value, so the number a variable gets does not
    // depend on the bounds of earlier ones.
    const double r = genRanNum(state);
    const double x0 = mode == 2 ? (r - 0.5) * 2e-6 : r;
    const double l = lo[i], u = up[i];
    const bool lf = l > -B, uf = u < B;
    if (!lf && !uf)
      x[i] = x0;
    else if (!lf)
      x[i] = initialUpperOnly(active, mode, x0, u, r);
    else if (!uf)
      x[i] = initialLowerOnly(active, mode, x0, l, r);
    else
      x[i] = initialBoth(active, mode, x0, l, u, r);
  }
}

// Tests and shifts happen in scaled units on copies of the bounds, so the caller's bounds stay
// unchanged; x is scaled in place and converted back before returning.
int startInsideBounds(VPR_context *ctx, int n, double *x, const double *lo, const double *up,
                      const int32_t *honorBnds) {
  const ProblemData &p = ctx->prob;
  const bool scaled = ctx->opt.scale != 0 && p.varScalingsSet;
  const double *factors = scaled ? p.xScaleFactors : nullptr;
  const double *centers = scaled ? p.xScaleCenters : nullptr;
  std::vector<double> l(lo, lo + n), u(up, up + n);
  scaleVariableBounds(ctx, n, factors, centers, l.data(), u.data());
  scaleX(ctx, n, factors, centers, x);
  const double t = (ctx->opt.bar_feasible == 1 || ctx->opt.bar_feasible == 3)
                       ? ctx->opt.bar_feasmodetol
                       : 1e-4;
  std::vector<char> partner(n > 0 ? (size_t)n : 0, 0);
  for (int k = 0; k < p.numCompCons && p.ccIndexList1 && p.ccIndexList2; k++) {
    if (p.ccIndexList1[k] >= 0 && p.ccIndexList1[k] < n) partner[(size_t)p.ccIndexList1[k]] = 1;
    if (p.ccIndexList2[k] >= 0 && p.ccIndexList2[k] < n) partner[(size_t)p.ccIndexList2[k]] = 1;
  }
  const double B = ctx->opt.bndrange;
  int count = 0;
  for (int i = 0; i < n; i++) {
    const int hb = honorBnds ? honorBnds[i] : 0;
    // Variables in a complementarity pair are shifted even when honorBnds does not ask for it.
    const bool applies = hb == 1 || hb == 2 || (p.numCompCons > 0 && partner[(size_t)i]);
    const bool lf = l[i] > -B, uf = u[i] < B;
    if (lf && !uf) {
      if (x[i] < l[i] + t && applies) x[i] = l[i] + 0.99, count++;
    } else if (lf && uf) {
      const bool equal = (p.xBndType && p.xBndType[i] == 4) || l[i] == u[i];
      const double mid = (l[i] + u[i]) / 2;
      // A fixed variable goes onto its bound whatever applies says, since it has no interior.
      if (equal) {
        if (x[i] != l[i]) x[i] = l[i], count++;
      } else if (x[i] < l[i] + t && applies) {
        // A step of 0.99 could pass the middle of a narrow box, so there the point stays just
        // beside it: bounds 0 and 1 give 0.45.
        x[i] = u[i] - l[i] > 2 ? l[i] + 0.99 : mid - 0.1 * (u[i] - mid);
        count++;
      } else if (x[i] > u[i] - t && applies) {
        x[i] = u[i] - l[i] > 2 ? u[i] - 0.99 : mid + 0.1 * (u[i] - mid);
        count++;
      }
    } else if (!lf && uf) {
      if (x[i] > u[i] - t && applies) x[i] = u[i] - 0.99, count++;
    }
  }
  unscaleX(ctx, n, factors, centers, x);
  return count;
}
