// Switching between the main mode and the restoration mode of the barrier method. Each switch
// ends the current run with barrierRestart set; the solve driver re-runs the method and the next
// set-up lays out the problem for the new mode and takes its start point from here.
//
// Restoration penalises every constraint with elastic variables and replaces the objective by a
// proximal term around the point where it began (xRef); main mode resumes from the restored
// point once the rows without their elastic terms (cBarOrig) have dropped enough.
#include <algorithm>
#include <cmath>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/penalty.h"
#include "transform/complementarity.h"
#include "transform/error_measures.h"

namespace {

// switchInitialize counts the entries; once the limit is reached the check refuses another one, so
// the two modes cannot alternate without end.
constexpr int kMaxRestorations = 10;

double norm2(const double *v, long long n) {
  double s = 0.0;
  for (long long i = 0; i < n; i++) s += v[i] * v[i];
  return std::sqrt(s);
}

// Each elastic variable owns one bound row and each relaxation variable two; they follow those of
// the problem variables, whose number is what remains.
int numProblemBndRows(const BarrierData &b) { return b.numBndRows - b.numElastic - 2 * b.numRelax; }
// The slacks follow the x part in this order: inequality rows, cones, then bound rows.
int firstBndSlack(const BarrierData &b) { return b.numX + b.numIneqRows + b.coneDimTotal; }

// |rows + J d| over all barrier rows.
double linearisedRowNorm(VPR_context *ctx, const double *d) {
  BarrierData &b = ctx->ps.bar;
  std::vector<double> t(b.cBar, b.cBar + b.barNumRows);
  // The Jacobian triplets carry 1-based rows and columns, hence the shifts.
  for (long long k = 0; k < b.jacNnz; k++) t[b.jacRow[k] - 1] += b.jacBar[k] * d[b.jacCol[k] - 1];
  return norm2(t.data(), b.barNumRows);
}

// Copies v (len entries) into the slot, replacing what it held.
void keepVector(VPR_context *ctx, double **slot, int32_t *slotLen, const double *v, int len) {
  // The old storage goes first, so v must not point into the slot. Room for at least one entry is
  // requested even when len is 0.
  vpr_free_double(slot);
  vpr_malloc_double(ctx, slot, (uint64_t)std::max(len, 1));
  std::copy(v, v + len, *slot);
  *slotLen = len;
}

// Must run before switchRestorationInit overwrites the options; savedValid lets
// switchRestoreOptions put them back exactly once.
void saveOptions(VPR_context *ctx) {
  BarrierSwitchState &sw = ctx->ps.bar.sw;
  sw.savedPenaltyParam = ctx->penaltyParam;
  sw.savedMeritPenaltyLow = ctx->ps.bar.meritPenaltyLow;
  sw.savedBarFeasible = ctx->opt.bar_feasible;
  sw.savedPenaltycons = ctx->barPenaltyconsInUse;
  sw.savedHonorbnds = ctx->honorbndsInUse;
  sw.savedMurule = ctx->barMuruleInUse;
  sw.savedRelaxcons = ctx->opt.bar_relaxcons;
  sw.savedValid = 1;
}

// Ends the run so that the driver starts the next one in the new mode.
void endRunForSwitch(VPR_context *ctx, int mode) {
  BarrierData &b = ctx->ps.bar;
  ctx->ps.barrierRestart = 1;
  b.barrierMode = mode;
  b.loop.itersSinceRestart = 0;
  // Makes the next switchFree keep xRef, proxDiag and xMainSaved, from which the new run builds
  // its start point.
  b.sw.keepAcrossRerun = 1;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
}

}  // namespace

double switchProxWeight(VPR_context *ctx, double mu) {
  const int n = ctx->tr.nInternal;
  if (!ctx->ps.bar.proxOn || n <= 0) return 0.0;
  // The square root is capped at 0.01: for n = 10, mu = 1e-6 gives 1e-4, while every mu from 1e-4
  // upwards gives 1e-3.
  return std::min(std::sqrt(std::max(mu, 0.0)), 0.01) / n;
}

// Turns the transitional mode left by endRunForSwitch into the lasting one and counts an entry
// into restoration here. Clearing barrierRestart marks the request as served. The zero in
// numRestorationIters also makes penaltyBarUpdatePi clear its norm history when restoration
// begins.
void switchInitialize(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  ctx->ps.barrierRestart = 0;
  b.leaveRestorationPending = 0;
  if (b.barrierMode == BAR_MODE_ENTER_RESTORATION) {
    b.barrierMode = BAR_MODE_RESTORATION;
    b.restorationCount += 1;
  } else if (b.barrierMode == BAR_MODE_LEAVE_RESTORATION || b.barrierMode == BAR_MODE_START) {
    b.barrierMode = BAR_MODE_MAIN;
    b.sw.restoreTriggerCount = 0;
  }
  b.numMainModeIters = 0;
  b.numRestorationIters = 0;
  b.sw.mainStallCount = 0;
}

// Asks for restoration when the constraint rows have stopped improving for restoreTriggerLimit
// qualifying iterations in a row. It measures the rows three ways: now (C), as the linear model
// predicts after the step (L), and at the trial point (T).
int switchToRestorationCheck(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierSwitchState &sw = b.sw;
  const TransformData &t = ctx->tr;
  if (b.barrierMode == BAR_MODE_RESTORATION || b.restorationCount >= kMaxRestorations) return 0;
  // 1. Feasibility history of the accepted trial points (internal problem).
  if (b.stepResult == STEP_ACCEPTED) {
    // Shifted before the early return for the first iterations, so the history is filled from the
    // start. Rejected steps leave it unchanged.
    sw.feasErrHistory[2] = sw.feasErrHistory[1];
    sw.feasErrHistory[1] = sw.feasErrHistory[0];
    sw.feasErrHistory[0] = getFeaserr(ctx, t.nInternal, t.mInternal, b.xBarTrial, t.xLoInternal,
                                      t.xUpInternal, t.cInternal, t.cLoInternal, t.cUpInternal,
                                      nullptr, nullptr);
  }
  // 2.
  if (ctx->counters[SC_numMajorIters] < 4) return 0;
  // 3. Linearised, current and trial row norms; with complementarity pairs their product sum
  // counts as one more row.
  const bool pairs = t.numCompConsInternal > 0;
  double L, C = b.cNorm, T = b.mer.cNormTrial;
  if (b.isDirectStep) {
    // Under this rule direct steps are not judged at all; an accepted one only breaks the run of
    // qualifying iterations.
    if (ctx->barSwitchruleInUse == 2) {
      if (b.stepResult == STEP_ACCEPTED) sw.restoreTriggerCount = 0;
      return 0;
    }
    L = linearisedRowNorm(ctx, b.stepX);
    sw.linConNorm = L;
    if (pairs && b.mpecGradRaw) {
      sw.mpecDot = mpecDotProduct(ctx, b.xBar);
      // The product sum is linearised along the step like any other row and joins the norm as one
      // more squared term.
      double lin = sw.mpecDot;
      for (int k = 0; k < b.numPrimal; k++) lin += b.stepX[k] * b.mpecGradRaw[k];
      sw.linConNormMpec = std::sqrt(L * L + lin * lin);
      sw.conNormMpec = std::sqrt(C * C + sw.mpecDot * sw.mpecDot);
      L = sw.linConNormMpec;
      C = sw.conNormMpec;
    }
  } else {
    // Without a normal step the model predicts no reduction, so L is the norm of the rows
    // themselves.
    L = b.normalStep ? linearisedRowNorm(ctx, b.normalStep) : norm2(b.cBar, b.barNumRows);
    sw.linConNorm = L;
    if (pairs) {
      L = sw.linConNormMpec;
      C = sw.conNormMpec;
    }
  }
  if (pairs) T = std::sqrt(T * T + b.mpecDotTrial * b.mpecDotTrial);
  // 4. Qualifying iterations.
  int result = 0;
  if (b.switchEnabled && t.mInternal > 0 && b.numElastic == 0) {
    const double threshold = ctx->isFeasibleNow ? 1e-4 : 1e-8;
    // With C = 1, L = 0.95 and T = 0.995 count as no progress, since neither the model nor the
    // trial point reduces the rows enough. L = 0.85 would fail the test and reset the counter. A
    // point that passes as feasible needs a larger absolute error, above 1e-4, to qualify.
    const bool qualifies = ctx->ps.absFeasError > threshold && L >= 0.9 * C &&
                           (T > 0.99 * C || b.stepResult == STEP_REJECTED) &&
                           b.numMainModeIters > 2;
    if (qualifies) {
      sw.restoreTriggerCount += 1;
      result = sw.restoreTriggerCount >= b.restoreTriggerLimit;
    } else {
      sw.restoreTriggerCount = 0;
    }
  } else {
    sw.restoreTriggerCount = 0;
  }
  // 5. A node of the mixed-integer search that stays infeasible for long.
  if (ctx->isMipNodeSub && !ctx->isRootNode && b.switchEnabled && t.mInternal > 0 &&
      b.numElastic == 0 && !ctx->isFeasibleNow && b.restorationCount == 0 &&
      ctx->counters[SC_numMajorIters] > 99)
    result = 1;
  return result;
}

// Stores everything that restoration refers back to, then changes the options for the next set-up,
// and ends the run last. The iterate, mu and the options must be saved before any of them is
// altered.
void switchRestorationInit(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierSwitchState &sw = b.sw;
  const int n = ctx->tr.nInternal;
  keepVector(ctx, &b.xRef, &sw.xRefLen, b.xBar, b.numPrimal);
  // The whole iterate is kept, slacks included. The next layout has a larger x part, so the old
  // numX is needed to find those slacks in xRef.
  sw.xRefNumX = b.numX;
  b.muSt.muAtRestoration = b.barMu;
  saveOptions(ctx);
  sw.mainStallCount = 0;
  ctx->opt.bar_relaxcons = 0;
  // With mode 2, penaltyBarSetup penalises inequalities as well as equalities.
  ctx->barPenaltyconsInUse = 2;
  ctx->opt.bar_feasible = 2;
  b.inFeasibilityMode = 1;
  b.stepResult = STEP_REJECTED;
  // The return to main mode normally requires the error to fall to a tenth of this value.
  sw.feasErrAtRestoration = ctx->ps.absFeasError;
  const int obj = ctx->opt.bar_switchobj;
  if (obj != 0) {
    b.proxWeight = switchProxWeight(ctx, b.barMu);
    double xmax = 0.0;
    for (int i = 0; i < n; i++) xmax = std::max(xmax, std::fabs(b.xRef[i]));
    // For xRef = (100, 0.5), choice 1 uses the scale 0.01 for both variables, a diagonal weight of
    // 1e-4 each. Choice 2 weights them separately, 1e-4 and 1, so small variables are held as
    // firmly as large ones in relative terms.
    b.proxScale = 1.0 / std::max(1.0, xmax);
    if (obj == 2) {
      vpr_free_double(&b.proxDiag);
      vpr_malloc_double(ctx, &b.proxDiag, (uint64_t)std::max(n, 1));
      for (int i = 0; i < n; i++) b.proxDiag[i] = 1.0 / std::max(1.0, b.xRef[i] * b.xRef[i]);
    }
  }
  endRunForSwitch(ctx, BAR_MODE_ENTER_RESTORATION);
}

// Builds the start point in the layout that includes the elastic variables. The x part comes
// first, then the elastic variables and inequality slacks, and the bound slacks last because some
// are copied from the elastic values.
void switchRestorationXbarInit(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierSwitchState &sw = b.sw;
  TransformData &t = ctx->tr;
  double *x = b.xBar;
  const int n = t.nInternal;
  // The point saved on leaving an earlier restoration is resumed whole, but only if its length
  // fits the present layout.
  if (b.numMainModeIters == 0 && b.restorationCount > 0 && sw.xMainSaved &&
      sw.xMainSavedLen == b.numPrimal) {
    std::copy(sw.xMainSaved, sw.xMainSaved + b.numPrimal, x);
    return;
  }
  for (int j = 0; j < n; j++) x[j] = t.xInternal[j];
  for (int j = n; j < b.numPrimal; j++) x[j] = 0.0;
  penaltyBarResetVars(ctx, 0, t.cInternal, t.cLoInternal, t.cUpInternal, x,
                      b.muSt.muAtRestoration);
  barrierRelaxInitVars(ctx, x);
  // Bound slacks: problem variables from xRef, elastic variables their own value, relaxation
  // variables the relaxation width.
  const int nb = numProblemBndRows(b), first = firstBndSlack(b);
  const long long refFirst = (long long)sw.xRefNumX + b.numIneqRows;
  for (int k = 0; k < nb; k++) {
    // A position past the end of xRef gives 0, and the floor keeps every slack positive.
    const long long pos = refFirst + k;
    const double s = b.xRef && pos < sw.xRefLen ? b.xRef[pos] : 0.0;
    x[first + k] = std::max(s, b.slackFloor > 0 ? b.slackFloor : 5e-16);
  }
  // Each elastic variable equals its own slack, so these bound rows hold exactly at the start.
  for (int k = 0; k < b.numElastic; k++) x[first + nb + k] = x[n + k];
  // The relaxation variables start at 0, in the middle of their range, so both slacks equal its
  // half-width.
  for (int k = 0; k < 2 * b.numRelax; k++) x[first + nb + b.numElastic + k] = b.relaxEqTol;
}

// Returns 1 once the rows without elastic terms have recovered. Needs switchComputeCbarOrig and
// switchComputeLinCbarOrig to have filled the norms and products it reads.
int switchToMainModeCheck(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierSwitchState &sw = b.sw;
  if (b.barrierMode != BAR_MODE_RESTORATION || !sw.cBarOrig) return 0;
  double a = norm2(sw.cBarOrig, sw.numOrigRows);
  double lin = sw.linCbarOrigNorm;
  if (ctx->tr.numCompConsInternal > 0) {
    a = std::sqrt(a * a + sw.mpecDotOrig * sw.mpecDotOrig);
    lin = std::sqrt(lin * lin + sw.mpecDotLinOrig * sw.mpecDotLinOrig);
  }
  sw.cBarOrigNorm = a;
  const double feasErr = ctx->ps.absFeasError;
  int result = 0;
  // With a = 2, lin = 0.15 and an error that fell from 5 to 0.4, both limits (0.2 and 0.5) are met
  // and main mode resumes. A feasible point returns at once, whatever the norms say.
  if ((lin <= 0.1 * a && feasErr <= 0.1 * sw.feasErrAtRestoration) || ctx->isFeasibleNow) {
    result = 1;
  } else if (b.numRestorationIters > 1) {
    // A stall needs both measures to stand still; progress in either one resets the counter. The
    // counter does not affect the result here.
    if (a >= 0.999999 * sw.cBarOrigNormPrev && feasErr >= 0.999999 * b.stop.absFeasErrorPrev)
      sw.mainStallCount += 1;
    else
      sw.mainStallCount = 0;
  }
  sw.cBarOrigNormPrev = a;
  return result;
}

// Keeps the final iterate in the restoration layout, puts the options back before the next set-up
// reads them, and returns both penalty weights to 1.
void switchMainModeInit(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierSwitchState &sw = b.sw;
  keepVector(ctx, &sw.xMainSaved, &sw.xMainSavedLen, b.xBar, b.numPrimal);
  sw.xMainSavedNumX = b.numX;
  b.muSt.muAtMainReturn = b.barMu;
  sw.numRelaxSaved = b.numRelax;
  switchRestoreOptions(ctx);
  b.objScalePen = 1.0;
  b.elasticPenalty = 1.0;
  b.inFeasibilityMode = 0;
  sw.restoreTriggerCount = 0;
  endRunForSwitch(ctx, BAR_MODE_LEAVE_RESTORATION);
}

// Only the x part and the slacks come from restoration. Any elastic variables of the main mode
// start afresh, and must be set before their bound slacks are copied from them.
void switchMainModeXbarInit(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierSwitchState &sw = b.sw;
  TransformData &t = ctx->tr;
  double *x = b.xBar;
  const int n = t.nInternal;
  for (int j = 0; j < n; j++) x[j] = t.xInternal[j];
  for (int j = n; j < b.numPrimal; j++) x[j] = 0.0;
  penaltyBarInitVars(ctx, 0, x);
  barrierRelaxInitVars(ctx, x);
  const int nb = numProblemBndRows(b), first = firstBndSlack(b);
  auto saved = [&](long long pos) {
    // Reads the saved restoration iterate; an absent vector or a position outside it gives 0,
    // which the callers raise to 5e-16.
    return sw.xMainSaved && pos >= 0 && pos < sw.xMainSavedLen ? sw.xMainSaved[pos] : 0.0;
  };
  // Inequality slacks, then the bound slacks of the problem variables (restoration layout: no
  // cones; its slacks follow its x part).
  for (int k = 0; k < b.numIneqRows; k++)
    x[b.numX + k] = std::max(5e-16, saved((long long)sw.xMainSavedNumX + k));
  for (int k = 0; k < nb; k++)
    x[first + k] = std::max(5e-16, saved((long long)sw.xMainSavedNumX + b.numIneqRows + k));
  for (int k = 0; k < b.numElastic; k++) x[first + nb + k] = x[n + k];
  for (int k = 0; k < 2 * b.numRelax; k++) x[first + nb + b.numElastic + k] = b.relaxEqTol;
}

void switchComputeCbarOrig(VPR_context *ctx, const double *rows, const double *x,
                           double *cBarOrig) {
  BarrierData &b = ctx->ps.bar;
  if (!cBarOrig) return;
  const int n = ctx->tr.nInternal;
  const int lead = b.numConRows + b.numFixedRows;
  // The rows of the elastic and relaxation bounds stand last and are left out, as they say nothing
  // about the original problem.
  const int count = lead + numProblemBndRows(b);
  std::copy(rows, rows + count, cBarOrig);
  // An inequality row holds +e whichever bound it is measured from; an equality row -e1 + e2.
  int e = n;
  // e must advance exactly as in penaltyBarResetVars, two places for an equality and one for an
  // inequality, or terms would be taken from the wrong row.
  for (int k = 0; k < b.numPenalized; k++) {
    const int r = b.conToRow[b.penalizedCons[k]] - 1;
    if (r < b.numEqRows) {
      // For an equality with c - cLo = 3 and elastic values 6 and 3, the row holds 3 - 6 + 3 = 0;
      // adding 6 - 3 brings back the true violation of 3.
      cBarOrig[r] += x[e] - x[e + 1];
      e += 2;
    } else {
      cBarOrig[r] -= x[e];
      e += 1;
    }
  }
  if (ctx->tr.numCompConsInternal > 0) b.sw.mpecDotOrig = mpecDotProduct(ctx, x);
}

void switchComputeLinCbarOrig(VPR_context *ctx, const double *d) {
  BarrierData &b = ctx->ps.bar;
  BarrierSwitchState &sw = b.sw;
  if (!sw.cBarOrig) return;
  const int n = ctx->tr.nInternal;
  const int count = sw.numOrigRows;
  const int nb = numProblemBndRows(b), first = firstBndSlack(b);
  std::vector<double> t(sw.cBarOrig, sw.cBarOrig + count);
  for (long long k = 0; k < b.jacNnz; k++) {
    const int row = b.jacRow[k] - 1, col = b.jacCol[k] - 1;
    if (row >= count) continue;
    // Steps in the elastic variables and in their bound slacks are skipped, so the result shows
    // what the step does for the original rows rather than what the elastic variables absorb.
    const bool elasticCol = (col >= n && col < b.numXElastic) ||
                            (col >= first + nb && col < first + nb + b.numElastic);
    if (elasticCol) continue;
    t[row] += b.jacBar[k] * d[col];
  }
  sw.linCbarOrigNorm = norm2(t.data(), count);
  // The pair products linearised along the step from the iterate.
  const TransformData &tr = ctx->tr;
  if (tr.numCompConsInternal > 0 && b.mpecGradRaw) {
    // Only the variables of the pairs enter the gradient of the product sum, so looping over the
    // pairs is enough.
    double lin = mpecDotProduct(ctx, b.xBar);
    for (int k = 0; k < tr.numCompConsInternal; k++) {
      const int i = tr.ccList1Internal[k], j = tr.ccList2Internal[k];
      lin += d[i] * b.mpecGradRaw[i] + d[j] * b.mpecGradRaw[j];
    }
    sw.mpecDotLinOrig = lin;
  }
}

// Call after the row counts of the run are set, since they size the vector. Without switching it
// is not allocated, and the functions that use it return early on a null pointer.
void switchAllocate(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierSwitchState &sw = b.sw;
  sw.numOrigRows = b.numConRows + b.numFixedRows + numProblemBndRows(b);
  vpr_free_double(&sw.cBarOrig);
  if (b.switchEnabled) vpr_malloc_double(ctx, &sw.cBarOrig, (uint64_t)std::max(sw.numOrigRows, 1));
  sw.linCbarOrigNorm = 0.0;
}

void switchFree(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierSwitchState &sw = b.sw;
  // Released in every case, because its length belongs to the layout of the run that ends.
  vpr_free_double(&sw.cBarOrig);
  // Kept only for the re-run the switch asked for; a solve that ends (with an error after the
  // switch, or on release of the context) frees them.
  if (sw.keepAcrossRerun && ctx->ps.barrierRestart == 1 && ctx->ps.returnCode >= 0) {
    sw.keepAcrossRerun = 0;  // a second release (the solve ends after all) frees them
    return;
  }
  sw.keepAcrossRerun = 0;
  vpr_free_double(&b.xRef);
  vpr_free_double(&b.proxDiag);
  vpr_free_double(&sw.xMainSaved);
  sw.xRefLen = sw.xMainSavedLen = 0;
}

void switchRestoreOptions(VPR_context *ctx) {
  BarrierSwitchState &sw = ctx->ps.bar.sw;
  // Makes a second call harmless: the options are put back once and later changes to them are not
  // overwritten.
  if (!sw.savedValid) return;
  ctx->barPenaltyconsInUse = sw.savedPenaltycons;
  ctx->opt.bar_feasible = sw.savedBarFeasible;
  ctx->honorbndsInUse = sw.savedHonorbnds;
  ctx->barMuruleInUse = sw.savedMurule;
  ctx->opt.bar_relaxcons = sw.savedRelaxcons;
  sw.savedValid = 0;
}

// Adds to the values already in kktVal, so it must run once on each freshly filled matrix; a
// second call would double the term.
void proximalityUpdateKKT(VPR_context *ctx, double *kktVal) {
  BarrierData &b = ctx->ps.bar;
  const int obj = ctx->opt.bar_switchobj, h = ctx->opt.hessopt;
  if (b.barrierMode != BAR_MODE_RESTORATION || !b.inFeasibilityMode || obj == 0) return;
  if (!(h == 1 || h == 7) || !b.lin.kktDiagPos) return;
  if (obj == 2 && !b.proxDiag) return;
  for (int j = 0; j < ctx->tr.nInternal; j++) {
    const long long pos = b.lin.kktDiagPos[j];
    // A negative position means the variable has no diagonal entry to add to.
    if (pos < 0) continue;
    const double w = obj == 1 ? b.proxScale * b.proxScale : b.proxDiag[j];
    kktVal[pos] += b.proxWeight * w;
  }
}
