// The direct step of the interior-point method (see direct_step.h).
#include "interior/direct_step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/cone/cone_barrier.h"
#include "linalg/blas.h"
#include "linalg/sparse.h"
#include "report/debug_files.h"

namespace {


void ensure(VPR_context *ctx, double **slot, long long count) {
  if (!*slot) vpr_malloc_double(ctx, slot, (uint64_t)std::max(count, 1LL));
}

void allocateWork(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierDirect &d = b.dir;
  const long long np = b.numPrimal, rows = b.barNumRows, all = np + rows + 1;
  ensure(ctx, &d.stepXAff, np), ensure(ctx, &d.stepLambdaAff, rows);
  ensure(ctx, &d.stepXCC, np), ensure(ctx, &d.stepLambdaCC, rows);
  ensure(ctx, &d.stepXCen, np), ensure(ctx, &d.stepLambdaCen, rows);
  ensure(ctx, &d.kktRhs, all), ensure(ctx, &d.gradLagPrimal, np);
  ensure(ctx, &d.kktWork1, all), ensure(ctx, &d.kktWork2, all), ensure(ctx, &d.kktWork3, all);
  ensure(ctx, &d.kktScratch, all);
  if (!b.stepLambda) vpr_malloc_double(ctx, &b.stepLambda, (uint64_t)std::max(rows, 1LL));
  if (!b.slackStepRatio)
    vpr_malloc_double(ctx, &b.slackStepRatio, (uint64_t)std::max(b.numSlacks, 1));
}

bool tableOn(const VPR_context *ctx) {
  const BarrierDebugFiles *f = ctx->ps.barDebugFiles;
  return ctx->opt.debug == 1 && ctx->opt.outlev > 0 && f && f->direct;
}

void tableHeader(VPR_context *ctx) {
  if (!tableOn(ctx)) return;
  if (ctx->counters[SC_numMajorIters] != 0 || ctx->counters[SC_numMinorIters] != 0) return;
  FILE *f = ctx->ps.barDebugFiles->direct;
  char release[15] = {0};
  VPR_get_release(14, release);
  std::fprintf(f, "%s (Barrier Algorithm)\nDirect Step information\n\n", release);
  std::fprintf(f, "  Iter     mu      muDYN     cutAS_P   cutAS_D   ||dAS||  ||dlAS||");
  std::fprintf(f, "  ||dCC||  ||dlCC||  |    ||d||    ||dl||    alpha_P   alpha_D   Result");
  std::fprintf(f, "    pertH   regKKT\n");
  std::fprintf(f, "------------------------------------------------------------------------");
  std::fprintf(f, "------------\n");
}

double norm2(VPR_context *ctx, int n, const double *v) { return n > 0 ? cdnrm2(ctx, n, v, 1) : 0.0; }

// The merit function credits a direct step with the reduction alphaP ||c|| of its rows, which a
// Newton step makes on its linearisation. A step solved with the constraint block regularised (a
// zero pivot: rows whose linearisation has no solution) need not: at an infeasible point it may
// give less than a tenth of that reduction, and its iterates then crawl (the multipliers grow
// with 1/delta while x moves by less than 1e-6 relative) although every step passes the ratio
// test. Such a step is not usable; the iteration takes a CG step instead, whose normal step
// reduces ||c + J d|| within the trust region.
bool linearisationStalls(VPR_context *ctx, double alphaP) {
  const BarrierData &b = ctx->ps.bar;
  if (b.lin.kktReg <= 0.0 || b.barNumRows == 0 || ctx->isFeasibleNow) return false;
  const double c = norm2(ctx, b.barNumRows, b.cBar);
  if (!(c > 1e-6) || !(alphaP * norm2(ctx, b.numX, b.stepX) < 1e-6 * (1.0 + b.xNorm)))
    return false;
  std::vector<double> t(b.cBar, b.cBar + b.barNumRows);
  for (long long k = 0; k < b.jacNnz; k++)
    t[b.jacRow[k] - 1] += alphaP * b.jacBar[k] * b.stepX[b.jacCol[k] - 1];
  return c - norm2(ctx, b.barNumRows, t.data()) < 0.1 * alphaP * c;
}

// At an infeasible point whose linearised rows keep asking the slacks for more than the fraction
// to the boundary allows, the primal step is cut short while the dual step is taken in full: the
// row multipliers then grow several-fold per iteration (and mu after them, with the adaptive
// rules) without bound, since no multipliers exist that make such a point stationary. Before they
// overflow and the merit function turns NaN, such a step is not usable either: the iteration
// takes a CG step, whose normal step and the switching rule lead to restoration.
constexpr double kMaxRowMultiplier = 1e14;

bool multipliersRunAway(VPR_context *ctx, double alphaD) {
  const BarrierData &b = ctx->ps.bar;
  if (b.barNumRows == 0 || ctx->isFeasibleNow) return false;
  for (int i = 0; i < b.barNumRows; i++) {
    const double l = b.lambdaBar[i] + alphaD * b.stepLambda[i];
    if (!(std::fabs(l) <= kMaxRowMultiplier)) return true;
  }
  return false;
}

// The number of negative eigenvalues the KKT matrix must have.
long long expectedNegative(const BarrierData &b) {
  return b.kktForm == MATFORM_BOUNDS_ELIMINATED ? b.barNumRows - b.numBndRows : b.barNumRows;
}

// ---- Inertia correction ---------------------------------------------------------------------

int attemptLimit(VPR_context *ctx) {
  const BarrierData &b = ctx->ps.bar;
  int A;
  if (ctx->opt.bar_maxrefactor >= 0) A = ctx->opt.bar_maxrefactor;
  else A = b.dir.hessPertLast <= 1e6 ? 3 : 0;
  if (ctx->opt.bar_directinterval >= 0 && b.cgStepRun >= ctx->opt.bar_directinterval)
    A = std::max(A, 5);
  if (b.lin.augReg > 0.0 || b.cgTrouble) A = std::max(A, 2);
  if (b.refineCount > 0) A = std::max(A, 5);
  if (b.watchdogState == 2) A = std::max(A, 5);
  return A;
}

// Forms and factors the system for the current perturbation; true when the inertia is right.
bool factorAttempt(VPR_context *ctx, int attempt) {
  BarrierData &b = ctx->ps.bar;
  BarrierLinSys &L = b.lin;
  if (b.kktSolverKind == LINSOLVER_QR) {
    const int d = std::max(b.numPrimal - b.qrRank, 0);
    const int dim = b.barNumRows < 1 ? b.numPrimal : d;
    if (dim == 0) {
      // Nothing to factor, but the multipliers still see the limited-memory Hessian.
      barrierLmKKTupdate(ctx);
      return true;
    }
    if (attempt == 0) {
      formReducedHess(ctx, b.qr.qrQ + (size_t)b.qrRank * (size_t)b.numPrimal, L.reducedHess);
    } else {
      updateReducedHess(ctx, dim, L.reducedHess, b.hessPert - b.dir.lastQrPert);
    }
    b.dir.lastQrPert = b.hessPert;
    std::copy(L.reducedHess, L.reducedHess + (size_t)dim * dim, L.reducedHessFactor);
    return factorReducedHess(ctx, dim, L.reducedHessFactor) == 0;
  }
  barrierKKTform(ctx, 1);
  barrierKKTfactor(ctx, expectedNegative(b));
  if (L.kktFactorFailed) return false;
  return L.kktNegEig <= expectedNegative(b);
}

// Inertia correction; false when the step is rejected for wrong inertia.
bool correctInertia(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierDirect &d = b.dir;
  b.useCorrector = 0;
  b.lin.kktNegEig = 0;
  b.hessPert = 0.0;
  d.lastQrPert = 0.0;
  const int A = attemptLimit(ctx);
  bool ok = factorAttempt(ctx, 0);
  for (int k = 1; k <= A && !ok; k++) {
    if (k == 1) {
      b.hessPert = d.hessPertLast > 1e-15 ? std::max(1e-15, 0.4 * d.hessPertLast) : 1e-4;
    } else {
      b.hessPert *= d.hessPertLast > 1e-15 ? 8.0 : 100.0;
    }
    ok = factorAttempt(ctx, k);
  }
  d.hessPertLast = b.hessPert;
  d.inertiaOk = ok ? 1 : 0;
  if (ok) return true;
  // Dense BFGS and linear programs take the step anyway with the sparse kinds.
  const bool anyway = (ctx->opt.hessopt == 2 || ctx->tr.isLP) && b.kktSolverKind != LINSOLVER_QR &&
                      !b.lin.kktFactorFailed;
  return anyway;
}

// ---- Systems ------------------------------------------------------------------------------

// kktRhs := -(gradPhi - J^T lambda; cBar) with the slack part of gradPhi dropped when asked.
void firstRightHandSide(VPR_context *ctx, bool xPartOnly) {
  BarrierData &b = ctx->ps.bar;
  BarrierDirect &d = b.dir;
  const int np = b.numPrimal, rows = b.barNumRows;
  double *rhs = d.kktRhs;
  for (int k = 0; k < np; k++) rhs[k] = (xPartOnly && k >= b.numX) ? 0.0 : b.gradPhi[k];
  if (rows > 0) {
    for (long long e = 0; e < b.jacNnz; e++)
      rhs[b.jacCol[e] - 1] -= b.jacBar[e] * b.lambdaBar[b.jacRow[e] - 1];
    for (int i = 0; i < rows; i++) rhs[np + i] = b.cBar[i];
  }
  for (int k = 0; k < np; k++) d.gradLagPrimal[k] = rhs[k];
  for (int i = 0; i < np + rows; i++) rhs[i] = -rhs[i];
}

void solveInto(VPR_context *ctx, double *dx, double *dlambda) {
  BarrierDirect &d = ctx->ps.bar.dir;
  barrierKKTsolve(ctx, d.kktScratch, dx, dlambda, d.kktRhs, d.kktWork1, d.kktWork2, d.kktWork3,
                  0, 0);
}

// The second system of the predictor-corrector rules: slack entries only.
void secondSystem(VPR_context *ctx, int rule, double target, double cutP, double cutD) {
  BarrierData &b = ctx->ps.bar;
  BarrierDirect &d = b.dir;
  const int np = b.numPrimal, rows = b.barNumRows;
  for (int i = 0; i < np + rows; i++) d.kktRhs[i] = 0.0;
  const double *s = b.xBar + b.numX;
  for (int k = 0; k < b.numSlacks; k++) {
    const int p = barrierSlackPos(b, k), r = barrierSlackRow(b, k);
    const double c = s[p] * d.stepXAff[b.numX + p] * d.stepLambdaAff[r];
    double v = target;
    if (rule == 4) v = target - cutP * cutD * c;
    else if (rule == 5) v = target - c;
    d.kktRhs[b.numX + p] = v;
  }
  SOConeCorrectorRhs(ctx, rule == 4 || rule == 5, target, rule == 4 ? cutP * cutD : 1.0,
                     d.stepXAff, d.stepLambdaAff, d.kktRhs + b.numX + b.numIneqRows);
  solveInto(ctx, d.stepXCC, d.stepLambdaCC);
}

// ---- Step lengths and the quality search ----------------------------------------------------

void zeroHonoredFixed(VPR_context *ctx, double *dx) {
  BarrierData &b = ctx->ps.bar;
  const int32_t *honor = ctx->tr.honorBndsInternal;
  for (int k = 0; k < b.numFixedRows; k++) {
    const int v = b.fixedVarIdx[k] - 1;
    if ((honor && honor[v] == 1) || (!honor && ctx->honorbndsInUse == 1)) dx[v] = 0.0;
  }
}

void lengthsOfStep(VPR_context *ctx, const double *dx, const double *dl, double *aP, double *aD,
                   double *len) {
  BarrierData &b = ctx->ps.bar;
  barrierStepLengths(ctx, b.xBar, dx, b.lambdaBar, dl, len, b.tauBoundary, aP, aD);
  for (int k = 0; k < b.numSlacks; k++) {
    const double dk = dx[b.numX + barrierSlackPos(b, k)];
    b.slackStepRatio[k] = dk < 0.0 ? std::min(1.0, -b.tauBoundary / dk) : 1.0;
  }
}

struct QualityPoint {
  double q, aP, aD, len;
};

// q(sigma) of the quality rule for the step aff + sigma cen.
QualityPoint qualityAt(VPR_context *ctx, double sigma) {
  BarrierData &b = ctx->ps.bar;
  BarrierDirect &d = b.dir;
  const int np = b.numPrimal, rows = b.barNumRows;
  for (int k = 0; k < np; k++) b.stepX[k] = d.stepXAff[k] + sigma * d.stepXCen[k];
  for (int i = 0; i < rows; i++) b.stepLambda[i] = d.stepLambdaAff[i] + sigma * d.stepLambdaCen[i];
  zeroHonoredFixed(ctx, b.stepX);
  QualityPoint p{};
  lengthsOfStep(ctx, b.stepX, b.stepLambda, &p.aP, &p.aD, &p.len);
  std::vector<double> xt(np), lt(rows);
  for (int k = 0; k < b.numX; k++) xt[k] = b.xBar[k] + p.aP * b.stepX[k];
  for (int k = b.numX; k < np; k++)
    xt[k] = std::max(0.0, b.xBar[k] * (1.0 + p.aP * b.stepX[k]));
  for (int i = 0; i < rows; i++) lt[i] = b.lambdaBar[i] + p.aD * b.stepLambda[i];
  double m, mx, C;
  getDualityGap(ctx, xt.data(), lt.data(), 1, &m, &mx, &C);
  const double t1 = (1.0 - p.aP) * ctx->ps.absFeasError / ctx->ps.feasScale;
  const double t2 = (1.0 - p.aD) * b.stop.dualErrBest / ctx->ps.optScale;
  const double t3 = C / ctx->ps.optScale;
  p.q = t1 * t1 + t2 * t2 + t3 * t3;
  return p;
}

// Golden-section search over sigma; leaves the best step in stepX, stepLambda.
void qualitySearch(VPR_context *ctx, double complAvg) {
  BarrierData &b = ctx->ps.bar;
  const double sigmaMin =
      std::max(std::max(enforceMinMu(ctx, 3e-16), b.muLowerBound) / complAvg, 1e-8);
  const double sigmaMax = std::min(1e16 / complAvg, 1000.0);
  double x2 = 1.0, x1 = 0.99;
  QualityPoint P2 = qualityAt(ctx, x2), P1 = qualityAt(ctx, x1);
  double f2 = P2.q, f1 = P1.q;
  double a, bb;
  if (f2 <= f1) {
    a = 1.0;
    bb = std::max(sigmaMax, sigmaMin < 1.0 ? sigmaMin : 1.0);
  } else if (sigmaMin < 0.99) {
    a = sigmaMin, bb = 0.99;
  } else {
    a = bb = 0.99;
  }
  x1 = a + 0.382 * (bb - a);
  x2 = a + 0.618 * (bb - a);
  P2 = qualityAt(ctx, x2), f2 = P2.q;
  P1 = qualityAt(ctx, x1), f1 = P1.q;
  int count = 4;
  auto best = [&]() { return f1 > f2 ? std::make_pair(x2, P2) : std::make_pair(x1, P1); };
  for (;;) {
    const double bestQ = best().second.q;
    const bool goOn = count <= 2 || (bb - a > 0.01 * bb && count <= 11) ||
                      (bestQ > 0.0 && count >= 12 && count <= 24);
    if (!goOn || count >= 25) break;
    if (f1 > f2) {
      a = x1, x1 = x2, f1 = f2, P1 = P2;
      x2 = a + 0.618 * (bb - a);
      P2 = qualityAt(ctx, x2), f2 = P2.q;
    } else {
      bb = x2, x2 = x1, f2 = f1, P2 = P1;
      x1 = a + 0.382 * (bb - a);
      P1 = qualityAt(ctx, x1), f1 = P1.q;
    }
    count++;
  }
  const auto bst = best();
  qualityAt(ctx, bst.first);  // rebuild the step for the best sigma
  b.mer.alphaPrimal = bst.second.aP;
  b.dir.alphaDual = bst.second.aD;
  b.muSt.muPredictor = bst.first * complAvg;
  b.tauBoundary = barrierUpdateRho(ctx, b.muSt.muPredictor);
  b.dir.stepLen = std::min(b.mer.alphaPrimal, b.dir.alphaDual);
}

// ---- Mu update of the predictor-corrector rules --------------------------------------------

void predictorMuUpdate(VPR_context *ctx, bool accepted) {
  BarrierData &b = ctx->ps.bar;
  if (accepted) {
    b.barMu = b.muSt.muPredictor;
  } else {
    double mu = b.barMu;
    adaptivemu(ctx, b.xBar, b.lambdaBar, &mu, b.muSt.muPrev);
    b.barMu = mu;
  }
  b.muTol = b.barMu;
  b.muSt.muPow04 = std::pow(b.barMu, 0.4);
  b.tauBoundary = barrierUpdateRho(ctx, b.barMu);
  double objPart, phi;
  barrierUpdateFG(ctx, b.numX, b.numPrimal, b.barNumRows, b.numIneqRows, b.barMu,
                  ctx->tr.objInternal, &objPart, &phi, b.gradPhi, b.xBar);
  b.barObjCurrent = phi;
  b.barObjNoBarrier = objPart;
  b.subIterCount = 0;
  b.subAcceptCount = 0;
}

const char *label(double a, double aP, double aD, bool accepted) {
  const bool cutS = a < 1.0 && equalFloats(a, aP, 1e-15);
  const bool cutL = a < 1.0 && !cutS && equalFloats(a, aD, 1e-15);
  if (accepted) return cutS ? "TRY_CUT_S" : cutL ? "TRY_CUT_L" : "TRY_FULL ";
  return cutS ? "REJ_CUT_S" : cutL ? "REJ_CUT_L" : "REJ_CUT";
}

}  // namespace

void barrierDirectFree(VPR_context *ctx) {
  BarrierDirect &d = ctx->ps.bar.dir;
  double **slots[] = {&d.stepXAff, &d.stepLambdaAff, &d.stepXCC, &d.stepLambdaCC,
                      &d.stepXCen, &d.stepLambdaCen, &d.kktRhs, &d.gradLagPrimal,
                      &d.kktWork1, &d.kktWork2, &d.kktWork3, &d.kktScratch};
  for (double **s : slots) vpr_free_double(s);
}

void barrierStepLengths(VPR_context *ctx, const double *x, const double *dx, const double *lambda,
                        const double *dlambda, double *lenOut, double tau, double *alphaPOut,
                        double *alphaDOut) {
  const BarrierData &b = ctx->ps.bar;
  // 1. Primal over the scaled slacks (relative steps).
  double aP = 1.0;
  for (int k = 0; k < b.numSlacks; k++) {
    const double d = dx[b.numX + barrierSlackPos(b, k)];
    if (d < 0.0) aP = std::min(aP, -tau / d);
  }
  // 2. Dual over the slack-row multipliers.
  double aD = 1.0;
  for (int k = 0; k < b.numSlacks; k++) {
    const int r = barrierSlackRow(b, k);
    if (dlambda[r] < 0.0) aD = std::min(aD, -tau * lambda[r] / dlambda[r]);
  }
  // 3. Cones: slacks and multipliers stay inside with a centrality cut.
  SOConeStepLengths(ctx, x, dx, lambda, dlambda, &aP, &aD);
  // 4. The common length.
  double len = std::min(aP, aD);
  // 5. Variables that must stay inside their bounds.
  const int n = ctx->tr.nInternal;
  const double B = ctx->opt.bndrange;
  const bool stayFeas = b.stayFeasRequested && b.stayFeasOn;
  const int32_t *honor = ctx->tr.honorBndsInternal;
  const int32_t *partner = ctx->tr.ccPartnerInternal;  // internal numbering, like j
  double m = 1.0;
  auto limit = [&](int j, double lo, double up) {
    if (dx[j] < 0.0 && lo > -B) m = std::min(m, -tau * (x[j] - lo) / dx[j]);
    if (dx[j] > 0.0 && up < B) m = std::min(m, tau * (up - x[j]) / dx[j]);
  };
  for (int j = 0; j < n && j < b.numX; j++) {
    const bool take = stayFeas || (honor && honor[j] == 1) ||
                      (partner && ctx->tr.numCompConsInternal > 0 && partner[j] >= 0);
    if (take) limit(j, b.xBarLo[j], b.xBarUp[j]);
  }
  if (b.penaltyBarrierMode)
    for (int j = n; j < n + b.numElastic; j++) limit(j, b.xBarLo[j], b.xBarUp[j]);
  len = std::min(len, m);
  aP = std::min(aP, m);
  *lenOut = len;
  *alphaPOut = aP;
  *alphaDOut = aD;
}

void computeDirectStep(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierDirect &d = b.dir;
  allocateWork(ctx);
  tableHeader(ctx);
  FILE *table = tableOn(ctx) ? ctx->ps.barDebugFiles->direct : nullptr;
  const int iter = ctx->counters[SC_numMajorIters] + 1;
  const int rule = ctx->barMuruleInUse;
  const bool usePC = rule >= 3 && rule <= 6 && !b.muMonotoneFallback && b.watchdogState == 0 &&
                     b.numSlacks + b.coneDimTotal > 0;
  double complAvg = 0.0, gap = 0.0;
  if (usePC) {
    double m, mx;
    gap = getDualityGap(ctx, b.xBar, b.lambdaBar, 1, &m, &mx, &complAvg);
  }
  const bool convexPending = b.initialMuPending && ctx->barInitptInUse == 1;

  // Inertia correction.
  if (!correctInertia(ctx)) {
    b.isDirectStep = 0;
    if (ctx->barInitptInUse == 1) b.initialMuPending = 0;
    if (table) std::fprintf(table, "%6d \t\t\t\t\t\t\t\t\t\t       | \t\t\t\t\t %9s\n", iter, "REJ_INERT");
    if (usePC) predictorMuUpdate(ctx, false);
    return;
  }

  // First system.
  firstRightHandSide(ctx, usePC || convexPending);
  solveInto(ctx, b.stepX, b.stepLambda);
  if (convexPending) {
    b.isDirectStep = 1;
    return;
  }

  // Second system (predictor-corrector).
  const int np = b.numPrimal, rows = b.barNumRows;
  if (usePC) {
    std::copy(b.stepX, b.stepX + np, d.stepXAff);
    std::copy(b.stepLambda, b.stepLambda + rows, d.stepLambdaAff);
    double target, cutP = 1.0, cutD = 1.0;
    if (rule <= 5) {
      double lenAff;
      barrierStepLengths(ctx, b.xBar, d.stepXAff, b.lambdaBar, d.stepLambdaAff, &lenAff, 1.0,
                         &cutP, &cutD);
      double mup;
      computeDynamicMu(ctx, gap, b.xBar, b.lambdaBar, d.stepXAff, d.stepLambdaAff, b.muSt.muPrev,
                       &mup, cutP, cutD);
      target = mup;
      b.tauBoundary = barrierUpdateRho(ctx, target);
    } else {
      target = complAvg;
    }
    secondSystem(ctx, rule, target, cutP, cutD);
    if (rule <= 5) {
      if (table)
        std::fprintf(table, "%6d %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e", iter, b.barMu,
                     b.muSt.muPredictor, cutP, cutD, norm2(ctx, np, b.stepX),
                     norm2(ctx, rows, b.stepLambda), norm2(ctx, np, d.stepXCC),
                     norm2(ctx, rows, d.stepLambdaCC));
      for (int k = 0; k < np; k++) b.stepX[k] += d.stepXCC[k];
      for (int i = 0; i < rows; i++) b.stepLambda[i] += d.stepLambdaCC[i];
    } else {
      if (table) std::fprintf(table, "%6d \t\t\t\t\t\t\t\t\t\t     ", iter);
      std::copy(d.stepXCC, d.stepXCC + np, d.stepXCen);
      std::copy(d.stepLambdaCC, d.stepLambdaCC + rows, d.stepLambdaCen);
    }
  } else if (table) {
    std::fprintf(table, "%6d \t\t\t\t\t\t\t\t\t\t      ", iter);
  }

  // Step lengths (the quality rule searches over sigma).
  if (usePC && rule == 6) {
    qualitySearch(ctx, complAvg);
  } else {
    zeroHonoredFixed(ctx, b.stepX);
    lengthsOfStep(ctx, b.stepX, b.stepLambda, &b.mer.alphaPrimal, &d.alphaDual, &d.stepLen);
  }

  // Acceptance.
  const double a = d.stepLen;
  bool accepted;
  if (ctx->opt.bar_maxrefactor < 0 && b.cgStepRun < ctx->opt.bar_directinterval)
    accepted = !(a < 1e-10 || (d.hessPertLast > 1e-6 && a < 0.01));
  else
    accepted = !(a < 1e-10);
  if (accepted && linearisationStalls(ctx, b.mer.alphaPrimal)) accepted = false;
  if (accepted && multipliersRunAway(ctx, d.alphaDual)) accepted = false;
  b.isDirectStep = accepted ? 1 : 0;
  if (!accepted) b.useCorrector = 0;
  if (table) {
    std::fprintf(table, " | %9.2e %9.2e %9.2e %9.2e %9s %8.1e %8.1e\n", norm2(ctx, np, b.stepX),
                 norm2(ctx, rows, b.stepLambda), b.mer.alphaPrimal, d.alphaDual,
                 label(a, b.mer.alphaPrimal, d.alphaDual, accepted), b.hessPert, b.lin.kktReg);
    std::fflush(table);
  }
  if (accepted) {
    if (b.mer.alphaPrimal < 1.0)
      for (int k = 0; k < np; k++) b.stepX[k] *= b.mer.alphaPrimal;
    zeroHonoredFixed(ctx, b.stepX);
    if (d.alphaDual < 1.0)
      for (int i = 0; i < rows; i++) b.stepLambda[i] *= d.alphaDual;
  }
  if (usePC) predictorMuUpdate(ctx, accepted);
}
