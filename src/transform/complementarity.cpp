// Complementarity pairs: the solve-start check of their bounds.
#include "transform/complementarity.h"

#include <cmath>

#include "context/runtime.h"

// Checks complementarity pairs before a solve and measures how well a point satisfies them during
// one. The check walks the application's pair lists, repairs negative lower bounds in the caller's
// array and stops at the first pair that cannot have a zero member. The measures instead walk the
// internal pair lists and take the internal point x. The two that use multipliers find one per
// pair at the tail of the row multipliers, where the dual measure also writes its updated values.
static void reportStrictlyPositivePair(VPR_context *ctx, int a, int b) {
  const ProblemData &p = ctx->prob;
  vpr_printf(ctx, "ERROR: Infeasible problem specification.\n");
  if (p.namesSet && p.xNames) {
    vpr_printf(ctx, "       Variables %s and %s are complementary but\n", p.xNames[a], p.xNames[b]);
  } else {
    vpr_printf(ctx, "       Variables x[%d] and x[%d] are complementary but\n", a, b);
  }
  vpr_printf(ctx, "       constrained to be strictly positive.  At least one\n");
  vpr_printf(ctx, "       of these variables must be 0 at the solution.\n");
}

int chkProbDefChanges(VPR_context *ctx, double *xLo) {
  const ProblemData &p = ctx->prob;
  bool raised = false;
  for (int k = 0; k < p.numCompCons; k++) {
    const int a = p.ccIndexList1[k], b = p.ccIndexList2[k];
    for (int v : {a, b}) {
      // Both members are raised before the test below. A bound raised to exactly 0 still lets its
      // variable be zero, so lower bounds -5 and 2 become 0 and 2 and pass, while 1 and 2 are
      // refused.
      if (xLo[v] < 0.0) {
        xLo[v] = 0.0;
        raised = true;
      }
    }
    if (xLo[a] > 0.0 && xLo[b] > 0.0) {
      reportStrictlyPositivePair(ctx, a, b);
      return 0;
    }
  }
  if (raised) vpr_printf(ctx, "Vorpex modified bounds for complementarity constraints.\n");
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Pair measures of the internal problem.
// ---------------------------------------------------------------------------------------------

double mpecDotProduct(VPR_context *ctx, const double *x) {
  const TransformData &t = ctx->tr;
  double sum = 0.0;
  for (int p = 0; p < t.numCompConsInternal; p++)
    sum += x[t.ccList1Internal[p]] * x[t.ccList2Internal[p]];
  return sum;
}

double mpecFeasError(VPR_context *ctx, const double *x) {
  const TransformData &t = ctx->tr;
  double err = 0.0;
  for (int p = 0; p < t.numCompConsInternal; p++) {
    const double a = x[t.ccList1Internal[p]], b = x[t.ccList2Internal[p]];
    // The smaller member is the distance from having a zero in the pair: (3, 0.5) gives 0.5. A
    // negative minimum never counts, because err starts at 0.
    const double v = a < b ? a : b;
    if (v > err) err = v;
  }
  return err;
}

static constexpr double kMachEps = 2.220446049250313e-16;  // 2^-52

double mpecDualFeas(VPR_context *ctx, int numRows, const double *x, double *lambda,
                    double *lagGrad) {
  const TransformData &t = ctx->tr;
  // With 10 rows and 3 pairs, mu starts at lambda[7]. Writing through it changes the caller's
  // multipliers.
  double *mu = lambda + numRows - t.numCompConsInternal;
  for (int p = 0; p < t.numCompConsInternal; p++) {
    const int a = t.ccList1Internal[p], b = t.ccList2Internal[p];
    const double xa = x[a], xb = x[b];
    double m = mu[p];
    // The multiplier cancels the gradient of the variable that is away from zero.
    if (xa > xb && xa > kMachEps)
      m = -lagGrad[b] / xa;
    else if (xb > xa && xb > kMachEps)
      m = -lagGrad[a] / xb;
    // The term added to b is m * xa, so with xa = 2, xb = 0 and lagGrad[b] = -6, m = 3 brings b's
    // gradient to 0. With +6 the result -3 is clamped to 0 and the 6 remains. When neither branch
    // above applies, such as on a tie, the incoming multiplier is kept, subject to this clamp.
    if (m < 0.0) m = 0.0;
    mu[p] = m;
    lagGrad[a] += m * xb;
    lagGrad[b] += m * xa;
  }
  double largest = 0.0;
  for (int j = 0; j < t.nInternal; j++) {
    const double g = std::fabs(lagGrad[j]);
    if (g > largest) largest = g;
  }
  return largest;
}

double mpecCompError(VPR_context *ctx, int numRows, const double *x, const double *lambda) {
  const TransformData &t = ctx->tr;
  const double *mu = lambda + numRows - t.numCompConsInternal;
  double err = 0.0;
  for (int p = 0; p < t.numCompConsInternal; p++) {
    const double prod = x[t.ccList1Internal[p]] * x[t.ccList2Internal[p]];
    // Taking the least of the three keeps one large factor from dominating: mu = 0.01 and a
    // product of 5 give 0.01.
    double e = std::fabs(mu[p] * prod);
    if (std::fabs(prod) < e) e = std::fabs(prod);
    if (std::fabs(mu[p]) < e) e = std::fabs(mu[p]);
    if (e > err) err = e;
  }
  return err;
}
