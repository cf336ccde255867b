// Merit function and penalty parameter of the barrier methods (see merit.h).
#include "interior/merit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/cone/cone_barrier.h"
#include "linalg/blas.h"
#include "report/debug_files.h"
#include "transform/error_measures.h"

namespace {

constexpr double kEps52 = 2.220446049250313e-16;  // 2^-52
constexpr double kTiny = 2.22e-15;                // "tiny" reductions of the ratio test
constexpr double kRatioAccept = 1e-8;             // sufficient-reduction ratio

bool flexRule(const VPR_context *ctx) { return ctx->barPenaltyruleInUse == 2; }

// Writes one line to the barrier summary debug file (debug problem, outlev > 0).
void summaryNote(VPR_context *ctx, const char *fmt, double value) {
  if (ctx->opt.debug != 1 || ctx->opt.outlev <= 0) return;
  BarrierDebugFiles *f = ctx->ps.barDebugFiles;
  if (!f || !f->summary) return;
  std::fprintf(f->summary, fmt, value);
}

// The ratio a / p of the test, with a pair of tiny values counted as 1.
double ratioOf(double a, double p) {
  if (p > 0.0 || std::isnan(p)) return a / p;
  return 0.0;
}

// Reductions with nu_low and nu_high (flexible rule).
void flexReductions(BarrierData &b, BarrierMerit &r) {
  r.aredLow = r.objRed + b.meritPenaltyLow * r.actualRedFeas;
  r.aredHigh = r.objRed + b.meritPenaltyHigh * r.actualRedFeas;
}

}  // namespace

// ---- Barrier objective and gradient ----------------------------------------------------------

void barrierUpdateFG(VPR_context *ctx, int numX, int numPrimal, int barNumRows, int numIneqRows,
                     double mu, double f, double *objPart, double *phiOut, double *grad,
                     const double *x) {
  (void)barNumRows;
  BarrierData &b = ctx->ps.bar;
  const int n = ctx->tr.nInternal;
  // 1. The internal objective and its gradient.
  double phi = f;
  for (int j = 0; j < n; j++) grad[j] = ctx->tr.objGradInternal[j];
  // 2. Penalty-barrier scaling, or the objective of the feasibility phase.
  if (b.penaltyBarrierMode && !b.inFeasibilityMode) {
    phi *= b.objScalePen;
    for (int j = 0; j < n; j++) grad[j] *= b.objScalePen;
  } else if (b.inFeasibilityMode) {
    phi = 0.0;
    for (int j = 0; j < n; j++) grad[j] = 0.0;
    if (b.barrierMode == BAR_MODE_RESTORATION && ctx->opt.bar_switchobj != 0 && b.xRef) {
      const double rho = b.proxWeight;
      const double z2 = b.proxScale * b.proxScale;
      for (int j = 0; j < n; j++) {
        const double d = x[j] - b.xRef[j];
        const double w = ctx->opt.bar_switchobj == 1 ? rho * z2 : rho * b.proxDiag[j];
        phi += 0.5 * w * d * d;
        grad[j] = w * d;
      }
    }
  }
  // 3. Elastic variables carry the penalty pi; relaxation variables and slacks start at 0.
  for (int j = n; j < n + b.numElastic; j++) {
    phi += b.elasticPenalty * x[j];
    grad[j] = b.elasticPenalty;
  }
  for (int j = n + b.numElastic; j < numPrimal; j++) grad[j] = 0.0;
  // 4. Complementarity pairs: the product sum times the penalty (1 in the feasibility phase).
  const int numPairs = ctx->tr.numCompConsInternal;
  if (numPairs > 0 && ctx->tr.ccList1Internal) {
    const double pen = b.inFeasibilityMode ? 1.0 : b.mpecPenalty;
    double P = 0.0;
    for (int k = 0; k < numPairs; k++) {
      const int i = ctx->tr.ccList1Internal[k], j = ctx->tr.ccList2Internal[k];
      P += x[i] * x[j];
      grad[i] += pen * x[j];
      grad[j] += pen * x[i];
    }
    b.mpecDotTrial = P;
    b.mpecTerm = P * pen;
    phi += b.mpecTerm;
  }
  // 5. The objective part ends here.
  *objPart = phi;
  // 6. Log barrier of the inequality and bound slacks (scaled variables: gradient -mu each).
  const int ineqEnd = numX + numIneqRows;
  const int bndStart = numPrimal - b.numBndRows;
  auto logTerm = [&](int k) {
    const double s = x[k];
    grad[k] = -mu;
    if (s > 0.0) {
      phi -= mu * std::log(s);
    } else if (ctx->opt.debug == 1) {
      vpr_printf(ctx, "ERROR: non-positive slack: %d, %g <updatefg>\n", k, s);
    }
  };
  for (int k = numX; k < ineqEnd; k++) logTerm(k);
  for (int k = bndStart; k < numPrimal; k++) logTerm(k);
  // 7. Second-order cone slacks (between the two blocks): -mu/2 log det and gradient -mu s^-1.
  SOConeBarrierTerm(ctx, x, mu, &phi, grad);
  *phiOut = phi;
}

// ---- Predicted reduction -------------------------------------------------------------------

void compute_objred(VPR_context *ctx, double lsAlpha, double penaltyParam, double feasFactor,
                    double feasPred, int numPrimal, const double *gradPhi, const double *hessStep,
                    const double *stepX, int directStep) {
  BarrierMerit &r = ctx->ps.bar.mer;
  const double e = lsAlpha * cddot(ctx, numPrimal, gradPhi, 1, stepX, 1);
  const double q = lsAlpha * lsAlpha * cddot(ctx, numPrimal, stepX, 1, hessStep, 1);
  if (!directStep) {
    r.objPred = -0.5 * q - e;
  } else if (q >= 0.0 || std::isnan(q)) {
    if (e >= kEps52) {
      r.objPred = -e - std::min(0.5 * q, 1000.0 * e);
    } else {
      r.objPred =
          -e - std::min(0.5 * q, std::max(0.0, penaltyParam * 1000.0 * feasPred / feasFactor - e));
    }
  } else {
    r.objPred = -e;
  }
  r.meritSlope = e / (lsAlpha * r.alphaPrimal);
}

void compute_nu_pred(VPR_context *ctx, int directStep) {
  BarrierData &b = ctx->ps.bar;
  BarrierMerit &r = b.mer;
  // 1. After a watchdog restore the prediction of the stored step stands.
  if (b.watchdogState == 2) return;
  const double cNormNow = b.barNumRows > 0 ? cdnrm2(ctx, b.barNumRows, b.cBar, 1) : 0.0;
  // 2. The direct step predicts the full linearized decrease of the rows.
  if (directStep) r.feasPred = r.alphaPrimal * b.lsAlpha * cNormNow;
  // 3. The objective model.
  compute_objred(ctx, b.lsAlpha, ctx->penaltyParam, 1.5, r.feasPred, b.numPrimal, b.gradPhi,
                 r.hessStep, b.stepX, directStep);
  bool negative = false;
  if (b.barNumRows == 0) {
    // 4. No rows: nu is 0 and the prediction is moved away from zero.
    b.meritNu = 0.0;
    double pred = r.objPred;
    if (std::fabs(pred) < kEps52) pred = pred <= 0.0 ? -kEps52 : kEps52;
    r.barPredRed = pred;
    negative = pred < 0.0;
  } else {
    if (r.feasPred <= 0.0) {
      // 5. No predicted decrease of the rows.
      r.feasPred = 0.0;
      b.meritNu = ctx->penaltyParam;
      r.barPredRed = r.objPred;
      negative = r.barPredRed < 0.0;
    } else {
      // 6. The penalty that makes the prediction sufficiently positive.
      double nuTrial = -1.5 * r.objPred / r.feasPred;
      if (b.penaltyBarrierMode && !b.switchEnabled)
        nuTrial = std::max(nuTrial, std::min(0.01 * b.elasticPenalty, 1000.0 * nuTrial));
      if (flexRule(ctx)) b.meritPenaltyHigh = std::max(b.meritPenaltyLow, nuTrial);
      bool lowering = false;
      if (b.subIterCount == 0) {
        lowering = directStep || (0.08 * b.trRadius > r.normalStepSq &&
                                  1000.0 * b.muTol > b.maxConViol &&
                                  ctx->penaltyParam > b.meritNuFloor);
      }
      if (lowering) {
        b.meritNu = std::max(b.meritNuFloor, nuTrial);
        if (flexRule(ctx)) b.meritPenaltyLow = std::min(b.meritPenaltyLow, b.meritNu);
      } else {
        b.meritNu = std::max(ctx->penaltyParam, nuTrial);
      }
      const double nuPred = flexRule(ctx) ? b.meritPenaltyHigh : b.meritNu;
      r.barPredRed = nuPred * r.feasPred + r.objPred;
      negative = r.barPredRed < 0.0;
      if (r.barPredRed < kEps52) r.barPredRed = kEps52;
    }
    r.meritSlope -= cNormNow * b.meritNu;
  }
  // 7. The single rule keeps nu_low with nu.
  if (!flexRule(ctx)) b.meritPenaltyLow = b.meritNu;
  // 8. A negative prediction switches backtracking off for this search.
  if (negative) {
    b.lsBacktrackOn = 0;
    summaryNote(ctx,
                directStep ? "WARNING: increase direction for merit! pred = %e\n"
                           : "WARNING: negative predicted reduction! pred = %e\n",
                r.barPredRed < 0.0 ? r.barPredRed : r.objPred);
  }
}

// ---- Actual reduction ----------------------------------------------------------------------

void meritComputeAred(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierMerit &r = b.mer;
  const bool flex = flexRule(ctx);
  // 1. Row norm and feasibility error of the trial point.
  r.cNormTrial = b.barNumRows > 0 ? cdnrm2(ctx, b.barNumRows, b.cBarTrial, 1) : 0.0;
  TransformData &t = ctx->tr;
  r.barFeasErrTrial = getFeaserr1(ctx, t.nInternal, t.mInternal, b.xBarTrial, t.xLoInternal,
                                  t.xUpInternal, t.cInternal, t.cLoInternal, t.cUpInternal,
                                  nullptr, nullptr);
  // 2. Merit values; the watchdog compares with its stored point.
  const bool fromStored = b.watchdogState == 1 || b.watchdogState == 2;
  const double cNormRef = fromStored ? r.wdCNorm : b.cNorm;
  const double objRef = fromStored ? r.wdBarObj : b.barObjCurrent;
  r.meritCurrent = b.meritNu * cNormRef + objRef;
  r.meritTrial = b.meritNu * r.cNormTrial + b.barObjTrial;
  r.objRed = objRef - b.barObjTrial;
  r.actualRedFeas = cNormRef - r.cNormTrial;
  // 3. The actual reduction.
  if (b.barNumRows == 0) {
    r.actualRed = r.objRed;
    if (flex) r.aredLow = r.aredHigh = r.objRed;
  } else {
    r.actualRed = b.meritNu * r.actualRedFeas + r.objRed;
    if (flex) flexReductions(b, r);
  }
  // 4. Single rule: fall back to the carried penalty when it gives a positive reduction.
  if (!flex) {
    const double withCarried = ctx->penaltyParam * r.actualRedFeas + r.objRed;
    if (r.actualRed < 0.0 && b.meritNu < ctx->penaltyParam && withCarried > 0.0) {
      r.actualRed = withCarried;
      b.meritNu = ctx->penaltyParam;
    }
    if (!b.inFeasibilityMode) return;
  }
  const bool rowsNoElastic = b.barNumRows > 0 && b.numElastic == 0;
  // 5. Raise nu for a failing step that still reduced the infeasibility.
  if (rowsNoElastic && std::max(r.actualRed, r.aredLow) < kRatioAccept * r.barPredRed &&
      b.cNorm > kTiny) {
    const double tol =
        1e-5 * std::min(1.0, std::max(ctx->ps.absFeasError / ctx->ps.feasScale,
                                      ctx->ps.absOptError / ctx->ps.optScale));
    if (r.actualRedFeas >= tol * (b.cNorm + 1.0)) {
      const double nuNew = 1.1 * (kRatioAccept * r.barPredRed - r.objRed) / r.actualRedFeas;
      if (b.meritNu < nuNew && nuNew <= std::min(1e16, 1e5 * b.meritNu)) {
        b.meritNu = nuNew;
        r.actualRed = nuNew * r.actualRedFeas + r.objRed;
      }
    }
  }
  // 6. Raise nu_low for an acceptable step that leaves the point too infeasible.
  if ((flex || b.inFeasibilityMode) && rowsNoElastic &&
      std::max(r.actualRed, r.aredLow) >= kRatioAccept * r.barPredRed) {
    const bool tooInfeasible =
        b.inFeasibilityMode ? r.cNormTrial >= std::max(1e-4, 2.0 * b.cNorm)
                            : r.cNormTrial >= std::max(1.0, 1e5 * b.feasErrInitial);
    if (tooInfeasible) {
      const double nuNew = 1.1 * (kRatioAccept * r.barPredRed - r.objRed) / r.actualRedFeas;
      if (nuNew > b.meritPenaltyLow) {
        b.meritPenaltyLow = std::min({nuNew, 1e5 * b.meritPenaltyLow, 1e16});
        b.meritPenaltyHigh = std::max(b.meritNu, b.meritPenaltyLow);
        ctx->penaltyParam = std::max(ctx->penaltyParam, b.meritPenaltyLow);
        b.meritNu = std::max(b.meritNu, ctx->penaltyParam);
        flexReductions(b, r);
        r.actualRed = b.meritNu * r.actualRedFeas + r.objRed;
      }
    }
  }
  // 7. Flexible rule: the reduction with nu_low counts too.
  if (flex) {
    r.aredNu = r.actualRed;
    r.actualRed = std::max(r.actualRed, r.aredLow);
  }
}

// ---- Ratio ---------------------------------------------------------------------------------

void meritComputeRatio(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierMerit &r = b.mer;
  // 1. The zero-step trial of the watchdog is accepted as it is.
  if (b.zeroStepTrial && b.lsAlpha <= 0.0) {
    r.aredRatio = 1.0;
    return;
  }
  // 2. The main ratio; two tiny values count as 1 at most five times per run.
  if (std::fabs(r.actualRed) < kTiny && std::fabs(r.barPredRed) < kTiny &&
      ctx->ps.tinyRatioCount < 5) {
    r.aredRatio = 1.0;
    ctx->ps.tinyRatioCount += 1;
  } else {
    r.aredRatio = ratioOf(r.actualRed, r.barPredRed);
  }
  if (!flexRule(ctx)) return;
  // 3. Ratios of the three flexible reductions.
  auto flexRatio = [&](double a) {
    if (std::fabs(a) < kTiny && std::fabs(r.barPredRed) < kTiny && ctx->ps.tinyRatioCount <= 4)
      return 1.0;
    return ratioOf(a, r.barPredRed);
  };
  r.ratioNu = flexRatio(r.aredNu);
  r.ratioHigh = flexRatio(r.aredHigh);
  r.ratioLow = flexRatio(r.aredLow);
  if (r.aredRatio >= kRatioAccept || r.tinyStepAccepted) {
    if (r.ratioNu < kRatioAccept && r.ratioLow >= kRatioAccept && r.actualRedFeas < 0.0) {
      r.objIncreaseCount += 1;
      r.objIncreaseSum -= r.actualRedFeas;
      const double limit = b.cNorm <= 1e-6 ? 1e-3 : 1000.0 * b.cNorm;
      if (r.objIncreaseCount > 2 && r.objIncreaseSum > limit && ctx->ps.absFeasError > 1e-3) {
        b.meritPenaltyLow =
            std::min(b.meritNu, std::max(b.meritPenaltyLow, (kRatioAccept * r.barPredRed -
                                                             r.objRed) / r.actualRedFeas));
        r.aredLow = r.objRed + b.meritPenaltyLow * r.actualRedFeas;
        r.ratioLow = flexRatio(r.aredLow);
        r.actualRed = kRatioAccept * r.barPredRed;
        r.aredRatio = kRatioAccept;
        r.objIncreaseCount = 0;
        r.objIncreaseSum = 0.0;
      }
    } else {
      r.objIncreaseCount = 0;
      r.objIncreaseSum = 0.0;
    }
  }
  b.nuTrialBound = -1.0;
}

// ---- Flexible update on acceptance ---------------------------------------------------------

void meritFlexUpdate(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierMerit &r = b.mer;
  if (!flexRule(ctx) || r.aredRatio < kRatioAccept) return;
  r.actualRed = std::max(r.aredHigh, kRatioAccept * r.barPredRed);
  r.aredRatio = std::max(r.ratioHigh, kRatioAccept);
  if (r.ratioNu >= kRatioAccept && r.ratioLow < kRatioAccept) {
    b.nuTrialBound = r.actualRedFeas == 0.0
                         ? b.meritNu
                         : std::min(b.meritNu, (kRatioAccept * r.barPredRed - r.objRed) /
                                                   r.actualRedFeas);
    const double base = std::max(b.meritPenaltyLow, kEps52);
    // A geometric step from nu_low a fifth of the way toward the bound (base 2.7182812).
    const double cand =
        std::pow(2.7182812, std::log(base) + 0.2 * std::log(b.nuTrialBound / base));
    b.meritPenaltyLow = std::min(b.meritNu, std::max(cand, b.meritPenaltyLow + 1e-4));
  }
}
