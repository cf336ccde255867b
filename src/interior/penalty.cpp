// Penalty-barrier constraints: the choice of the penalised constraints, the start values of the
// elastic and relaxation variables, the update of the elastic penalty pi and the objective factor
// omega (with the penalty feasibility phase), and the elastic values that make the rows
// consistent when restoration starts.
#include "interior/penalty.h"

#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"

namespace {

// Also the level at or below which omega counts as zero: the objective is then switched off and
// the feasibility phase of penaltyBarUpdatePi may begin.
constexpr double kEps = 2.220446049250313e-16;  // 2^-52
constexpr double kFloor = 5e-16;                 // smallest elastic value or slack set here

// Both directions act on the ratio pi/omega. Increase multiplies pi by 10 below the threshold and
// cuts omega at or above it; Decrease leaves pi alone and raises omega.
enum class PiChange { None, Increase, Decrease };

// Threshold P and cap C of pi.
void piLimits(const VPR_context *ctx, double *P, double *C) {
  const BarrierData &b = ctx->ps.bar;
  if (ctx->isMipNodeSub && !b.switchEnabled) {
    *P = std::max(b.elasticPenaltyMaxNode, 1e10 * b.barMu);
    // With barMu = 1e12 the product is 1e22, so P is cut to 1e20. C stays ten times P in every
    // branch.
    if (*P > 1e20) {
      *P = 1e20;
      *C = 1e21;
    } else {
      *C = 10.0 * *P;
    }
  } else {
    *P = b.elasticPenaltyMax;
    *C = 10.0 * *P;
  }
}

// At a feasible point: lower pi's weight on the objective only when pi is at its threshold and
// omega has fallen far below it (never in restoration, whose objective is not the problem's).
PiChange feasibleDecision(const BarrierData &b, double pi, double omega, double P) {
  if (omega >= 1.0) return PiChange::None;
  // For pi = P = 1e3 and omega = 1e-4 the test reads 100 < 1000, and step 7 of the update then
  // sets omega to 1e3 / 1e6 = 1e-3.
  if (pi >= P && 1e6 * omega < pi && b.barrierMode != BAR_MODE_RESTORATION)
    return PiChange::Decrease;
  return PiChange::None;
}

double newestMax(const double *h, int count) {
  double u = 0.0;
  for (int k = 0; k < count; k++) u = std::max(u, h[k]);
  return u;
}

}  // namespace

// The counters are zeroed before the early return, so an unsuitable mode or algorithm leaves the
// penalty off. Mode 3 takes kind 4 rows only, mode 2 the inequalities as well. Kinds 4, 1, 4 under
// mode 2 give three penalised rows and 2 + 1 + 2 = 5 elastic variables. The order of penalizedCons
// fixes which elastic variable belongs to which row, and later walks over the list depend on it.
void penaltyBarSetup(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierSwitchState &sw = b.sw;
  const TransformData &t = ctx->tr;
  sw.numPenalizedEq = sw.numPenalizedIneq = 0;
  b.numPenalized = b.numElastic = 0;
  b.penaltyBarrierMode = 0;
  const int mode = ctx->barPenaltyconsInUse;
  const bool barrierAlg = ctx->algorithmInUse == 1 || ctx->algorithmInUse == 2;
  if ((mode != 2 && mode != 3) || !barrierAlg || t.mInternal <= 0) return;
  vpr_malloc_int(ctx, &b.penalizedCons, (uint64_t)t.mInternal);
  for (int i = 0; i < t.mInternal; i++) {
    const int kind = t.cBndTypeInternal[i];
    if (kind == 4) {
      b.penalizedCons[b.numPenalized++] = i;
      sw.numPenalizedEq++;
    } else if (mode == 2 && (kind == 1 || kind == 2 || kind == 3)) {
      b.penalizedCons[b.numPenalized++] = i;
      sw.numPenalizedIneq++;
    }
  }
  b.numElastic = 2 * sw.numPenalizedEq + sw.numPenalizedIneq;
  b.penaltyBarrierMode = b.numElastic > 0;
}

void penaltyBarInitVars(VPR_context *ctx, int flag, double *x) {
  (void)flag;
  const BarrierData &b = ctx->ps.bar;
  // The elastic variables fill x from nInternal up to numXElastic. They start positive because the
  // slacks of their own bound rows are copied from them.
  for (int j = ctx->tr.nInternal; j < b.numXElastic; j++) x[j] = 0.1;
}

double penaltyErrorInfNorm(VPR_context *ctx, const double *x) {
  const BarrierData &b = ctx->ps.bar;
  double v = 0.0;
  for (int j = ctx->tr.nInternal; j < b.numXElastic; j++) v = std::max(v, x[j]);
  return v;
}

double penaltyErrorOneNorm(VPR_context *ctx, const double *x, int positivePart) {
  const BarrierData &b = ctx->ps.bar;
  double s = 0.0;
  for (int j = ctx->tr.nInternal; j < b.numXElastic; j++)
    s += positivePart ? std::max(0.0, x[j]) : x[j];
  return s;
}

// Compares the current elastic norms with those of earlier iterations, picks one change, applies
// it, and then enters or leaves the feasibility phase. Besides pi and omega it may change barMu,
// penaltyParam, the mu rule in use and the return code, so the order of the steps matters.
void penaltyBarUpdatePi(VPR_context *ctx, const double *x, double *pi, double *omega) {
  BarrierData &b = ctx->ps.bar;
  BarrierSwitchState &sw = b.sw;
  const bool restoration = b.barrierMode == BAR_MODE_RESTORATION;
  const double vInf = penaltyErrorInfNorm(ctx, x);
  const double v1 = penaltyErrorOneNorm(ctx, x, 1);
  const int k = ctx->counters[SC_numMajorIters];
  const int kp = restoration ? b.numRestorationIters : k;
  const bool feasible = ctx->isFeasibleNow != 0;
  // 1. Threshold and cap.
  double P, C;
  piLimits(ctx, &P, &C);
  // 2. A restoration phase starts its own history.
  if (restoration && b.numRestorationIters == 0)
    std::fill(sw.elasticNormHistory, sw.elasticNormHistory + kElasticHistoryLen, 0.0);
  // 3. Decide.
  PiChange change = PiChange::None;
  const bool firstOfRun = k == 0 || b.loop.itersSinceRestart == 0;
  if (firstOfRun && b.getFeasRequested) {
    if (!feasible)
      b.piResetPending = 1;
    else
      change = feasibleDecision(b, *pi, *omega, P);
  } else if (feasible) {
    change = feasibleDecision(b, *pi, *omega, P);
  } else if (vInf <= ctx->ps.feasScale * b.muTol) {
    change = PiChange::None;
  } else if (*pi >= P && *omega <= kEps) {
    // Pi has reached its threshold and the objective is already off, so a further increase would
    // gain nothing.
    change = PiChange::None;
  } else if (k > 0 && b.stop.muSubproblemSolved == 1) {
    change = PiChange::Increase;
  } else if (kp > 3) {
    // With recent norms 5, 4, 3 the limit is 4.5: a present norm of 4.6 raises the penalty, 4.4
    // does not.
    if (v1 > 0.9 * newestMax(sw.elasticNormHistory, 3)) change = PiChange::Increase;
  }
  // 4. Cap: pi back to its threshold, the ratio pi/omega kept.
  if (*pi > C) {
    // With P = 1e3, pi = 2e4 and omega = 1 become 1e3 and 0.05, the same ratio. Step 7 multiplies
    // only a pi below P, so its result stays below 10 P; the cap matters when P itself has
    // dropped.
    const double piOld = *pi;
    *pi = P;
    if (*omega > kEps) *omega = std::max(kEps, *omega * P / piOld);
  }
  // 5. Long stall of the elastic one-norm.
  const double u = kp > 100 ? newestMax(sw.elasticNormHistory, kElasticHistoryLen) : 0.0;
  if (kp > 100 && change == PiChange::None && !feasible && !b.inFeasibilityMode &&
      v1 > 0.999999 * u)
    change = PiChange::Increase;
  // 6. History, newest first.
  std::copy_backward(sw.elasticNormHistory, sw.elasticNormHistory + kElasticHistoryLen - 1,
                     sw.elasticNormHistory + kElasticHistoryLen);
  // Stored after steps 3 and 5, so that those compare the present norm with earlier ones only.
  sw.elasticNormHistory[0] = v1;
  // 7. Apply.
  const bool reset = b.piResetPending != 0;
  if (change != PiChange::None || reset) {
    if (*pi < P || reset) {
      if (reset)
        *pi = std::max(*pi, P);
      else if (change == PiChange::Increase)
        *pi = 10.0 * *pi;
    }
    // Tested with the new pi: for P = 1000, pi = 100 and omega = 1, an increase gives pi = 1000
    // and omega = 0.1 in the same call. From omega = 1, sixteen such cuts bring it below kEps.
    if (*pi >= P || reset) {
      if (change == PiChange::Decrease)
        *omega = std::min(1.0, *pi / 1e6);
      else if (reset)
        *omega = std::min(*omega, kEps);
      else if (change == PiChange::Increase)
        *omega = *omega * 0.1;
    }
    // The penalty now defines another subproblem, so the old one's solved flag must not trigger a
    // further increase.
    b.stop.muSubproblemSolved = 0;
    if (ctx->barMuruleInUse == 1 || (b.muMonotoneFallback && b.muFallbackIters > 1))
      b.muUpdatePending = 0;
  }
  // 8. The penalty feasibility phase.
  if (*pi < P || *omega > kEps) {
    if (b.inFeasibilityMode && !b.switchEnabled && !restoration) {
      ctx->penaltyParam = b.savedPenaltyParam;
      b.barMu = sw.savedMu;
    }
    if (!restoration) b.inFeasibilityMode = 0;
    sw.feasModeIters = 0;
  } else {
    // Saved on entry only; later iterations of the phase would overwrite the values that leaving
    // it puts back.
    if (!b.inFeasibilityMode) {
      b.savedPenaltyParam = ctx->penaltyParam;
      sw.savedMu = b.barMu;
    }
    ctx->barMuruleInUse = 1;
    b.inFeasibilityMode = 1;
    sw.feasModeIters += 1;
    if (ctx->isMipNodeSub && !feasible && v1 > 0.999999 * u && sw.feasModeIters > 100) {
      ctx->ps.returnCode = VPR_RC_INFEASIBLE_STATIONARY;
      b.stepResult = STEP_FACTOR_FAILED;
    }
  }
  // 9.
  b.piResetPending = 0;
}

void penaltyBarResetVars(VPR_context *ctx, int flag, const double *c, const double *cLo,
                         const double *cUp, double *x, double mu) {
  (void)flag;
  BarrierData &b = ctx->ps.bar;
  const BarrierSwitchState &sw = b.sw;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal;
  int e = n;
  // The slack of inequality row r: in the new layout after numX, in xRef after its own x part.
  auto oldSlack = [&](int r) {
    // xRef was stored in the layout before the elastic variables were added, so its own numX gives
    // the offset. A position outside it yields 0, which the floor below lifts.
    const long long pos = (long long)sw.xRefNumX + (r - b.numEqRows);
    return b.xRef && pos >= 0 && pos < sw.xRefLen ? b.xRef[pos] : 0.0;
  };
  auto consistent = [&](double d, double tOld, double *slack, double *elastic) {
    // Each case keeps slack - elastic = d, up to the final floors. For d = -2 and an old slack of
    // 0.5 the elastic is 2.5; for d = 3 and an old slack of 1 the slack moves to 3 + 1e-8 and the
    // elastic is 1e-8.
    const double el = tOld - d;
    if (el >= 1e-8) {
      *slack = tOld;
      *elastic = el;
    } else if (el >= 0.0) {
      *slack = tOld + 1e-8;
      *elastic = el + 1e-8;
    } else {
      *slack = d + 1e-8;
      *elastic = 1e-8;
    }
    *slack = std::max(*slack, kFloor);
    *elastic = std::max(*elastic, kFloor);
  };
  for (int k = 0; k < b.numPenalized; k++) {
    const int i = b.penalizedCons[k];
    const int kind = t.cBndTypeInternal[i];
    const int r = b.conToRow[i] - 1;
    if (kind == 4) {
      const double d = c[i] - cLo[i];
      // Closed form of the pair p, q with p - q = d and mu/p + mu/q = 2, the minimiser of p + q -
      // mu (ln p + ln q). For d = 3 and mu = 4, R = 5, p = 6 and q = 3.
      const double R = std::sqrt(d * d + mu * mu);
      x[e] = std::max(kFloor, 0.5 * (mu + d) + 0.5 * R);
      x[e + 1] = std::max(kFloor, 0.5 * (mu - d) + 0.5 * R);
      e += 2;
      continue;
    }
    const double d = kind == 2 ? cUp[i] - c[i] : c[i] - cLo[i];
    double *slack = &x[b.numX + r - b.numEqRows];
    consistent(d, oldSlack(r), slack, &x[e]);
    e++;
  }
}

void barrierRelaxInitVars(VPR_context *ctx, double *x) {
  const BarrierData &b = ctx->ps.bar;
  for (int j = b.numXElastic; j < b.numX; j++) x[j] = 0.0;
}
