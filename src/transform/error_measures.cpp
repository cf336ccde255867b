// Feasibility, optimality and complementarity error measures.
#include "transform/error_measures.h"

#include <cmath>

#include "context/runtime.h"

// Raises err to v; a NaN v never raises it (comparisons with NaN fail).
static inline void raiseTo(double &err, double v) {
  if (v > err) err = v;
}

// A NaN yields 0 here, so it does not spread into a sum.
static inline double positivePart(double v) { return v > 0.0 ? v : 0.0; }

static inline double min3(double a, double b, double c) {
  double r = a < b ? a : b;
  return r < c ? r : c;
}

// Largest violation of items with values v and bounds lo, up (finite when inside R).
static double maxViolation(int count, const double *v, const double *lo, const double *up,
                           double R) {
  double err = 0.0;
  for (int i = 0; i < count; i++) {
    // A bound at or beyond R counts as absent and is skipped. Value 5 with bounds 0 and 3 gives 2;
    // a value inside its bounds gives negative differences, which leave err at 0.
    if (up[i] < R) raiseTo(err, v[i] - up[i]);
    if (lo[i] > -R) raiseTo(err, lo[i] - v[i]);
  }
  return err;
}

// Uses the same finite-bound rule as maxViolation but accumulates: violations of 2 and 0.5 give
// 2.5 rather than 2.
static double sumViolation(int count, const double *v, const double *lo, const double *up,
                           double R) {
  double sum = 0.0;
  for (int i = 0; i < count; i++) {
    if (up[i] < R) sum += positivePart(v[i] - up[i]);
    if (lo[i] > -R) sum += positivePart(lo[i] - v[i]);
  }
  return sum;
}

double getFeaserr(VPR_context *ctx, int n, int m, const double *x, const double *xLo,
                  const double *xUp, const double *c, const double *cLo, const double *cUp,
                  double *xErr, double *cErr) {
  const double R = ctx->opt.bndrange;
  const double ce = maxViolation(m, c, cLo, cUp, R);
  const double xe = maxViolation(n, x, xLo, xUp, R);
  if (cErr) *cErr = ce;
  if (xErr) *xErr = xe;
  return ce > xe ? ce : xe;
}

double getFeaserr1(VPR_context *ctx, int n, int m, const double *x, const double *xLo,
                   const double *xUp, const double *c, const double *cLo, const double *cUp,
                   double *xErr, double *cErr) {
  const double R = ctx->opt.bndrange;
  const double ce = sumViolation(m, c, cLo, cUp, R);
  const double xe = sumViolation(n, x, xLo, xUp, R);
  if (cErr) *cErr = ce;
  if (xErr) *xErr = xe;
  return ce + xe;
}

// Tolerance of item i: its own entry when the list exists and the entry is positive, else tol.
static inline double itemTol(const double *list, int i, double tol) {
  // An entry of 0 falls back to tol, so with tol 1e-6 the list {0, 1e-3} gives tolerances 1e-6 and
  // 1e-3.
  return (list && list[i] > 0.0) ? list[i] : tol;
}

// True when no item is outside its bounds by more than its tolerance.
static bool itemsWithinTols(int count, const double *v, const double *lo, const double *up,
                            const double *tols, double tol, double R) {
  for (int i = 0; i < count; i++) {
    const double t = itemTol(tols, i, tol);
    if (up[i] < R && v[i] - up[i] > t) return false;
    if (lo[i] > -R && lo[i] - v[i] > t) return false;
  }
  return true;
}

int isFeasible(VPR_context *ctx, int n, int m, const double *x, const double *xLo,
               const double *xUp, double feasErr, double tol, const double *c, const double *cLo,
               const double *cUp) {
  const ProblemData &p = ctx->prob;
  // Without per-item tolerances the caller's feasErr alone decides and the arrays are not read.
  // With them feasErr is ignored and every item is tested again, since one maximum cannot be
  // compared with differing tolerances.
  if (!p.feasTolsSet) return feasErr <= tol ? 1 : 0;
  const double R = ctx->opt.bndrange;
  if (!itemsWithinTols(m, c, cLo, cUp, p.cFeasTols, tol, R)) return 0;
  if (!itemsWithinTols(n, x, xLo, xUp, p.xFeasTols, tol, R)) return 0;
  for (int k = 0; k < p.numCompCons; k++) {
    const double a = x[p.ccIndexList1[k]], b = x[p.ccIndexList2[k]];
    // Only the smaller member has to be near zero. A negative one passes here; the variable bounds
    // were already tested above.
    if ((a < b ? a : b) > itemTol(p.ccFeasTols, k, tol)) return 0;
  }
  return 1;
}

// Complementarity error of one item with value v, bounds lo and up and multiplier lam.
static double itemCompError(double v, double lo, double up, double lam, double R) {
  const bool hasLo = lo > -R, hasUp = up < R;
  if (!hasLo) {
    // Without a finite bound there is no slack to pair with the multiplier, so the item
    // contributes nothing.
    if (!hasUp) return 0.0;
    const double s = up - v;
    return min3(std::fabs(s * lam), std::fabs(s), std::fabs(lam));
  }
  if (hasUp) {
    const double dl = std::fabs(v - lo), du = std::fabs(up - v);
    // With two finite bounds the nearer one supplies the slack. For bounds 0 and 10, value 9 and
    // multiplier 0.5, the slack is 1 and the error min(0.5, 1, 0.5) = 0.5.
    const double s = dl < du ? dl : du;
    return min3(s * std::fabs(lam), s, std::fabs(lam));
  }
  const double s = v - lo;
  return min3(std::fabs(s * lam), std::fabs(s), std::fabs(lam));
}

double getCompError(VPR_context *ctx, int n, int m, const double *lambda, const int32_t *cBndType,
                    const double *cLo, const double *cUp, const int32_t *xBndType,
                    const double *xLo, const double *xUp, const double *x, const double *c) {
  const double R = ctx->opt.bndrange;
  double comp = 0.0;
  for (int i = 0; i < m; i++) {
    // Kind 4 marks equality rows, and fixed variables in the loop below; they have no inequality
    // slack to measure.
    if (cBndType[i] == 4) continue;
    raiseTo(comp, itemCompError(c[i], cLo[i], cUp[i], lambda[i], R));
  }
  for (int j = 0; j < n; j++) {
    if (xBndType[j] == 4) continue;
    raiseTo(comp, itemCompError(x[j], xLo[j], xUp[j], lambda[m + j], R));
  }
  return comp;
}

// Trades the gradient residual |g + lam| against the complementarity error, which grows with d and
// |lam|. The branches are ordered: each later one relies on the earlier tests having failed.
void resetOptErrLambda(double s, double d, double g, double *lambda) {
  double &lam = *lambda;
  if (s * g <= 0.0) {
    // The gradient is consistent with an active bound.
    const double a = std::fabs(lam);
    // A multiplier larger than the gradient needs is cut back to exact cancellation: g = 2 and lam
    // = -5 give lam = -2.
    if (a > std::fabs(g)) {
      lam = -g;
    } else if (a < d) {
      // the multiplier stays
    } else if (a * d >= d) {
      // Here |lam| >= d already holds, so this test passes when d is 0 or |lam| is at least 1, and
      // the residual is cancelled completely.
      lam = -g;
    } else if (std::fabs(lam + g) > a * d) {
      // Dividing by d + 1 makes the residual equal to slack times multiplier. For d = 0.5, g = 1.2
      // and lam = -0.6 the new value is -0.8, leaving a residual of 0.4 and a product of 0.5 * 0.8
      // = 0.4.
      lam = -g / (d + 1.0);
    }
  } else if (s * lam > 0.0) {
    // The multiplier has the same sign as g and would only enlarge the residual: g = 2 with lam =
    // 1 gives 3, and dropping lam gives 2.
    lam = 0.0;
  }
}

// Adds J^T lambda_c to lagGrad, skipping rows of bound kind 5 (cones), and the cone terms of
// the interior-point method with direct steps.
static void addJacobianTerms(VPR_context *ctx, int n, int m, long long nnzJ, const double *lambda,
                             const double *jac, const int32_t *jacIndexVars,
                             const int32_t *jacIndexCons, const int32_t *cBndType,
                             double *lagGrad) {
  for (long long k = 0; k < nnzJ; k++) {
    const int r = jacIndexCons[k];
    if (cBndType[r] == 5) continue;
    lagGrad[jacIndexVars[k]] += jac[k] * lambda[r];
  }
  const BarrierData &bar = ctx->ps.bar;
  // Cone multipliers follow the m + n others, so lambda must be long enough to hold them whenever
  // this branch runs. Their terms are subtracted, unlike the Jacobian terms above.
  if (ctx->algorithmInUse == VPR_ALGORITHM_DIRECT && bar.coneJacNnz > 0) {
    const double *coneLambda = lambda + m + n;
    for (long long k = 0; k < bar.coneJacNnz; k++) {
      lagGrad[bar.coneJacVar[k]] -= bar.coneJacVal[k] * coneLambda[bar.coneJacRow[k]];
    }
  }
}

// Adjusts the bound multiplier of one variable with gradient component g (without it).
static void adjustBoundMultiplier(int kind, double sL, double sU, double x, double lo, double up,
                                  double g, double *lam) {
  switch (kind) {
    case 1:
      resetOptErrLambda(sL, std::fabs(x - lo), g, lam);
      break;
    case 2:
      resetOptErrLambda(sU, std::fabs(up - x), g, lam);
      break;
    case 3: {
      const double dL = std::fabs(x - lo), dU = std::fabs(up - x);
      // Only the strictly nearer bound is considered, and only if the multiplier's sign does not
      // point to the other one. Equal distances leave the multiplier unchanged.
      if (dU < dL && *lam >= 0.0) {
        resetOptErrLambda(sU, dU, g, lam);
      } else if (dL < dU && *lam <= 0.0) {
        resetOptErrLambda(sL, dL, g, lam);
      }
      break;
    }
    default:  // free and fixed variables keep their multipliers
      break;
  }
}

double getOpterr(VPR_context *ctx, int objGoal, int n, int m, long long nnzJ, double *lambda,
                 const double *jac, const int32_t *jacIndexVars, const int32_t *jacIndexCons,
                 const double *objGrad, const int32_t *cBndType, const double *cLo,
                 const double *cUp, const int32_t *xBndType, const double *xLo, const double *xUp,
                 const double *x, const double *c, double *lagGrad, double *dualErr,
                 double *compErr) {
  for (int j = 0; j < n; j++) lagGrad[j] = objGrad[j];
  addJacobianTerms(ctx, n, m, nnzJ, lambda, jac, jacIndexVars, jacIndexCons, cBndType, lagGrad);
  // With objGoal 0 a lower-bound multiplier is expected to be negative: minimizing x subject to x
  // >= 0 has gradient 1, which lam = -1 cancels. Other goals swap the signs.
  const double sL = objGoal == 0 ? -1.0 : 1.0, sU = -sL;
  double dual = 0.0;
  for (int j = 0; j < n; j++) {
    // The gradient is taken before the bound multiplier is added, because the adjustment needs the
    // value that the multiplier has to cancel.
    const double g = lagGrad[j];
    double *lam = &lambda[m + j];
    adjustBoundMultiplier(xBndType[j], sL, sU, x[j], xLo[j], xUp[j], g, lam);
    lagGrad[j] = g + *lam;
    raiseTo(dual, std::fabs(lagGrad[j]));
  }
  // Must come after the loop so that the complementarity error is measured with the adjusted bound
  // multipliers.
  const double comp =
      getCompError(ctx, n, m, lambda, cBndType, cLo, cUp, xBndType, xLo, xUp, x, c);
  if (dualErr) *dualErr = dual;
  if (compErr) *compErr = comp;
  return dual > comp ? dual : comp;
}

// Unlike getOpterr, this leaves lambda untouched and includes the rows of every bound kind, with
// no separate cone terms.
double getDualFeas(VPR_context *ctx, int n, int m, long long nnzJ, const int32_t *jacIndexCons,
                   const int32_t *jacIndexVars, const double *jac, const double *objGrad,
                   const double *lambda, const int32_t *cBndType, double *out) {
  (void)ctx;
  (void)cBndType;
  for (int j = 0; j < n; j++) out[j] = objGrad[j];
  // Entries are (row, variable, value) triples in any order; several entries for one variable
  // simply add up.
  for (long long k = 0; k < nnzJ; k++) out[jacIndexVars[k]] += jac[k] * lambda[jacIndexCons[k]];
  double largest = 0.0;
  for (int j = 0; j < n; j++) {
    out[j] += lambda[m + j];
    raiseTo(largest, std::fabs(out[j]));
  }
  return largest;
}

// Sign projection of one multiplier for an item with value v, bounds lo, up and kind.
static double projectSign(int kind, double v, double lo, double up, double lam) {
  switch (kind) {
    case 0: return 0.0;
    case 1: return lam < 0.0 ? lam : 0.0;
    case 2: return lam > 0.0 ? lam : 0.0;
    case 3:
      // Nearer the lower bound (ties included) it must be <= 0, else >= 0.
      if (std::fabs(v - lo) <= std::fabs(up - v)) return lam < 0.0 ? lam : 0.0;
      return lam > 0.0 ? lam : 0.0;
    default: return lam;  // equalities and cones keep theirs
  }
}

void checkLambdaSign(VPR_context *ctx, int m, const int32_t *cBndType, const double *cLo,
                     const double *cUp, const double *c, int n, const int32_t *xBndType,
                     const double *xLo, const double *xUp, const double *x, double *lambda) {
  (void)ctx;
  for (int i = 0; i < m; i++) lambda[i] = projectSign(cBndType[i], c[i], cLo[i], cUp[i], lambda[i]);
  for (int j = 0; j < n; j++) {
    // Bound multipliers start at offset m, after those of the constraints, and follow the same
    // sign rules.
    lambda[m + j] = projectSign(xBndType[j], x[j], xLo[j], xUp[j], lambda[m + j]);
  }
}
