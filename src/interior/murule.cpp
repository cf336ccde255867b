// Barrier parameter rules (see murule.h).
#include "interior/murule.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "context/context.h"
#include "interior/barrier.h"
#include "interior/cone/cone_barrier.h"
#include "interior/cone/cone_ops.h"
#include "context/runtime.h"
#include "interior/multipliers.h"

namespace {

// Smallest value that the limits and clamps below use for mu.
constexpr double kMuFloor = 3e-16;


// The fallback counts as monotone only from its second iteration on; updatemutol handles the first
// one in a branch of its own.
bool monotoneBehaviour(const VPR_context *ctx) {
  const BarrierData &b = ctx->ps.bar;
  return ctx->barMuruleInUse == 1 || (b.muMonotoneFallback && b.muFallbackIters > 1);
}

// The clamp of the adaptive and predictor values around muPrev.
double clampAroundPrev(double mu, double muPrev) {
  // For muPrev = 0.01 the range is 1e-10 to 1e6. The square takes over as lower end once muPrev is
  // below 1e-8, but the floor soon replaces it: muPrev = 1e-10 gives 3e-16 to 0.01.
  const double lo = std::max(kMuFloor, std::min(1e-8 * muPrev, muPrev * muPrev));
  const double hi = std::min(1e16, std::max(std::sqrt(muPrev), 1e8 * muPrev));
  return std::min(std::max(mu, lo), hi);
}

}  // namespace

// Ties the lower limit to the larger of dual and primal infeasibility, so mu cannot run far ahead
// of them. A violation of 0.001 gives a limit of 1e-9; from 0.01 upwards the limit stays at 1e-8.
double enforceMinMu(VPR_context *ctx, double mu) {
  const BarrierData &b = ctx->ps.bar;
  const int hessopt = ctx->opt.hessopt;
  double limit;
  if (ctx->barMuruleInUse == 1 || b.muSt.muFloorCount >= 2 ||
      (ctx->tr.numCompConsInternal > 0 && (hessopt == 2 || hessopt == 3 || hessopt == 6))) {
    limit = kMuFloor;
  } else {
    const double v = std::max(b.muSt.dualInfeas, b.maxConViol);
    limit = v > 0.01 ? 1e-8 : std::max(kMuFloor, 1e-6 * v);
  }
  return std::max(mu, limit);
}

// The fraction stays at 0.995 until both mu and the KKT error are below 0.005, then approaches 1.
// With mu = 1e-4 and an error of 1e-3 it is 0.999.
double barrierUpdateRho(VPR_context *ctx, double mu) {
  return std::max(0.995, std::min(1.0 - mu, 1.0 - ctx->ps.bar.muSt.kktErrAbs));
}

double getDualityGap(VPR_context *ctx, const double *x, const double *lambda, int flag,
                     double *minComp, double *maxComp, double *aveComp) {
  const BarrierData &b = ctx->ps.bar;
  // A cone counts as one complementarity pair whatever its dimension, so the average is per cone
  // or slack, not per entry.
  const int count = b.numCones + b.numSlacks;
  if (b.coneDimTotal == 0 && b.numSlacks == 0) {
    *minComp = *maxComp = *aveComp = 0.0;
    return 0.0;
  }
  double lo = DBL_MAX, hi = -DBL_MAX, sum = 0.0;
  // Each cone block contributes the inner product of its slack and multiplier blocks.
  sum += SOConeGap(ctx, x, lambda, &lo, &hi);
  const double *s = x + b.numX;
  for (int k = 0; k < b.numSlacks; k++) {
    const double sk = std::max(s[barrierSlackPos(b, k)], 0.0);
    double prod = std::max(lambda[barrierSlackRow(b, k)], 0.0) * sk;
    // With flag 0 the multiplier counts as at most 1, so a huge multiplier on a small slack does
    // not dominate the measure. The calls in murule.cpp pass 1.
    if (flag == 0) prod = std::min(prod, sk);
    lo = std::min(lo, prod), hi = std::max(hi, prod);
    sum += prod;
  }
  *minComp = std::max(lo, 0.0);
  *maxComp = std::max(hi, 0.0);
  const double total = std::max(sum, 0.0);
  *aveComp = count > 0 ? total / count : 0.0;
  return total;
}

void initmutol(VPR_context *ctx, int numSlacks, double *barMu, double initMu, double *muPrev,
               double *muTol, double opttol, double feastol) {
  BarrierData &b = ctx->ps.bar;
  // Without slacks there is no barrier term: mu is 0 and the tolerance falls back to the final
  // tolerances.
  if (numSlacks == 0 && b.coneDimTotal == 0) {
    *barMu = 0.0;
    *muTol = std::min(opttol, feastol);
  } else {
    double mu = initMu;
    // A restart into or out of restoration resumes from the mu saved for that phase instead of
    // initMu. Entering for the first time has no saved value, hence the test on restorationCount.
    if (ctx->ps.barrierRestart == 1) {
      if (b.barrierMode == BAR_MODE_LEAVE_RESTORATION) mu = b.muSt.muAtRestoration;
      else if (b.barrierMode == BAR_MODE_ENTER_RESTORATION && b.restorationCount > 0)
        mu = b.muSt.muAtMainReturn;
    }
    *barMu = mu;
    *muTol = mu;
  }
  *muPrev = *barMu;
  b.muSt.muPow04 = std::pow(*barMu, 0.4);
}

void initRestorationMu(VPR_context *ctx, double *barMu, double *muPrev, double *muTol) {
  BarrierData &b = ctx->ps.bar;
  double mu = enforceMinMu(ctx, b.muSt.muAtRestoration);
  mu = std::min(std::max(mu, kMuFloor), 1e16);
  *barMu = *muPrev = *muTol = mu;
  b.muSt.muPow04 = std::pow(mu, 0.4);
}

// Sets mu to sigma times the average complementarity, where sigma depends on xi, the smallest
// product over the average. Well-centred products allow a strong decrease, uneven ones hold mu up.
void adaptivemu(VPR_context *ctx, const double *x, const double *lambda, double *mu,
                double muPrev) {
  double m, mx, a;
  getDualityGap(ctx, x, lambda, 1, &m, &mx, &a);
  double sigma;
  if (std::fabs(a) < 1e-15) {
    sigma = 0.0;
  } else if (std::fabs(m / a) < 1e-15) {
    // This is the value the formula below reaches for small xi, taken directly to avoid dividing
    // by zero.
    sigma = 0.8;
  } else {
    const double xi = m / a;
    // For xi = 0.5 the inner term is 0.05 and sigma is 1.25e-5. For xi = 0.01 the term 4.95 is cut
    // to 2, giving the maximum 0.1 * 8 = 0.8.
    sigma = 0.1 * std::pow(std::min(0.05 * (1.0 - xi) / xi, 2.0), 3);
  }
  double v = clampAroundPrev(sigma * a, muPrev);
  *mu = std::max(enforceMinMu(ctx, v), ctx->ps.bar.muLowerBound);
}

void computeDynamicMu(VPR_context *ctx, double g, const double *x, const double *lambda,
                      const double *dx, const double *dlambda, double muPrev,
                      double *muPredictor, double alphaP, double alphaD) {
  // Measures how far the affine step would reduce the gap g and derives mu from that. It stores
  // the predictor but leaves barMu alone.
  BarrierData &b = ctx->ps.bar;
  const int np = b.numPrimal, rows = b.barNumRows;
  // One buffer holds the trial primal point, followed at offset np by the trial multipliers.
  if (!b.muSt.work) vpr_malloc_double(ctx, &b.muSt.work, (uint64_t)(np + rows) + 1);
  double *xa = b.muSt.work, *la = b.muSt.work + np;
  // 2. The affine primal point: additive on the x part, relative on the scaled slacks.
  for (int k = 0; k < b.numX; k++) xa[k] = x[k] + alphaP * dx[k];
  const int coneStart = b.numX + b.numIneqRows, coneEnd = coneStart + b.coneDimTotal;
  for (int k = b.numX; k < np; k++) {
    if (k >= coneStart && k < coneEnd) {
      xa[k] = x[k] + alphaP * dx[k];  // cone slacks move additively
      continue;
    }
    // Step entries of these slacks are relative: a slack of 0.5 with a scaled step of -0.4 becomes
    // 0.3, and any step below -1 ends at 0.
    xa[k] = x[k] * (1.0 + alphaP * dx[k]);
    if (xa[k] < 0.0) xa[k] = 0.0;
  }
  if (b.numCones > 0) SOConeSetInfeasibleToZero(ctx, xa + coneStart);
  // 3. Affine multipliers, projected.
  for (int i = 0; i < rows; i++) la[i] = lambda[i] + alphaD * dlambda[i];
  if (rows > 0) {
    std::vector<double> work(rows);
    replaceNegByZero(ctx, rows, b.numSlacks, b.numEqRows, b.numFixedRows, b.numBndRows, la,
                     work.data());
  }
  // 4-5. The predictor value.
  double m, mx, a;
  const double gA = getDualityGap(ctx, xa, la, 1, &m, &mx, &a);
  const int count = b.numCones + b.numSlacks;
  // With g = 1, gA = 0.2 and ten pairs this gives 0.008 * 0.1 = 8e-4. A nonpositive g would make
  // the ratio meaningless, so the value is 0 and the clamp below lifts it.
  double v = (g <= 0.0 || count == 0) ? 0.0 : std::pow(gA / g, 3) * g / count;
  // 6. Clamp and lower limits.
  v = clampAroundPrev(v, muPrev);
  b.muSt.muPredictor = *muPredictor = std::max(enforceMinMu(ctx, v), b.muLowerBound);
}

void updatemutol(VPR_context *ctx) {
  // The branches are tried in order and the first match wins; if none applies, mu changes only
  // through the lower limits.
  BarrierData &b = ctx->ps.bar;
  BarrierMuState &st = b.muSt;
  double mu = b.barMu;
  // 1. The convex start: mu from the residuals of the first direct step.
  if (b.initialMuPending) {
    const int np = b.numPrimal;
    std::vector<double> r(np, 0.0);
    // Only the x entries take gradPhi. The slack entries of r start at 0 and so hold the
    // multiplier terms alone, whose average size serves as the complementarity measure.
    for (int k = 0; k < b.numX; k++) r[k] = b.gradPhi[k];
    for (long long e = 0; e < b.jacNnz; e++)
      r[b.jacCol[e] - 1] -= b.jacBar[e] * b.lambdaBar[b.jacRow[e] - 1];
    double d = 0.0;
    for (int k = 0; k < b.numX; k++) d = std::max(d, std::fabs(r[k]));
    double a = 0.0;
    for (int k = 0; k < b.numSlacks; k++) a += std::fabs(r[b.numX + barrierSlackPos(b, k)]);
    const int count = b.numCones + b.numSlacks;
    a = count > 0 ? a / count : 0.0;
    // Takes the largest of complementarity, dual residual and constraint violation, so mu starts
    // on the scale of the worst one.
    if (ctx->barInitptInUse == 1) mu = std::max({a, d, b.maxConViol});
    mu = std::max(enforceMinMu(ctx, mu), b.muLowerBound);
    b.barMu = mu;
    b.muTol = 0.1 * mu;
    st.muPrev = mu;
    b.initialMuPending = 0;
    return;
  }
  if (st.muFloorCount >= 2 || b.refineCount > 0) {
    // 2. Forced to the floor.
    st.muPrev = b.barMu;
    mu = kMuFloor;
  } else if (monotoneBehaviour(ctx)) {
    // 3. Monotone: fast decrease after a short subproblem.
    st.muPrev = b.barMu;
    // A subproblem solved in fewer than 3 iterations suggests mu can fall faster: 0.1 drops to
    // 0.001 instead of 0.02.
    if (b.subIterCount < 3) {
      mu *= 0.01;
      st.muFastDecrease = 1;
    } else {
      mu *= 0.2;
      st.muFastDecrease = 0;
    }
  } else if (b.muMonotoneFallback && b.muFallbackIters == 1) {
    // 4. First iteration of the monotone fallback.
    double m, mx, a;
    getDualityGap(ctx, b.xBar, b.lambdaBar, 1, &m, &mx, &a);
    // Restarts from 80 percent of the smaller of the current average and compErrBest, so the
    // fallback does not begin above the best complementarity recorded.
    mu = std::min(std::max(0.8 * std::min(a, st.compErrBest), kMuFloor), 1e16);
  } else if (ctx->barMuruleInUse == 2) {
    // 5. Adaptive rule.
    st.muPrev = b.barMu;
    adaptivemu(ctx, b.xBar, b.lambdaBar, &mu, st.muPrev);
  }
  // 6. Lower limits and the derived values.
  mu = std::max(enforceMinMu(ctx, mu), b.muLowerBound);
  b.barMu = mu;
  b.muTol = mu;
  st.muPow04 = std::pow(mu, 0.4);
  b.tauBoundary = barrierUpdateRho(ctx, mu);
}
