// EQP step on the working set (direct with inertia shifts, or projected conjugate gradients),
// its truncation at the variable bounds, the line search along the segment from the Cauchy
// point, the total step, the second-order correction and the step length of the SQP merit
// line search.
#include "activeset/slqp_eqp.h"

#include <algorithm>
#include <cmath>

#include "activeset/activeset.h"
#include "activeset/slqp_cauchy.h"
#include "activeset/slqp_linsys.h"
#include "activeset/slqp_steps.h"
#include "context/runtime.h"
#include "interior/cg/pcg_services.h"
#include "linalg/pcg.h"
#include "linalg/qr.h"

namespace {

// One hundred times the spacing of doubles at 1. A variable whose bound cuts the segment to a
// smaller fraction than this counts as blocked at its start.
constexpr double kBlockedAtOnce = 2.220446049250313e-14;

double dot(const double *a, const double *b, int n) {
  double s = 0;
  for (int i = 0; i < n; i++) s += a[i] * b[i];
  return s;
}

double norm2(const double *a, int n) { return std::sqrt(dot(a, a, n)); }

// Right-hand side of the working-set block from entry `from` on, in member order: rows by their
// member number, then bound members in variable order, at the point x with row values c.
void memberResiduals(const VPR_context *ctx, const double *x, const double *c, double *work,
                     int from) {
  const ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  // Each row is placed by its 1-based member number while k merely counts the rows, so the bound
  // members start right after them. With from = 3, a row of member number 2 lands in work[4].
  int k = from;
  for (int r = 0; r < as.slqpNumRows; r++)
    if (as.wsConStatus[r] != 0) work[from + as.wsConStatus[r] - 1] = -c[r], k++;
  for (int j = 0; j < t.nInternal; j++) {
    const int s = as.wsVarStatus[j];
    // An upper bound enters with its sign turned, as -d = x - xUp, so its residual has the same
    // form as that of a lower bound, d = xLo - x.
    if (s < 0)
      work[k++] = t.xLoInternal[j] - x[j];
    else if (s > 0)
      work[k++] = x[j] - t.xUpInternal[j];
  }
}

// Direct path: K_H with the smallest shift sigma (0 first) that gives the right inertia, then the
// solve. Returns false when the inertia stayed wrong after six factorizations.
bool eqpDirect(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal, w = as.wsSize;
  double sigma = 0.0;
  as.eqpHessShift = sigma;
  slqpKKTform(ctx, 0, 0, sigma);
  slqpKKTfactor(ctx);
  // The shift left by the previous direct solve, read before it is overwritten below. If it was 0,
  // the trials are 0, 1e-4, 1e-2, 1, 100 and 1e4; if it was 1, they are 0, 0.4, 3.2, 25.6, 204.8
  // and 1638.4.
  const double prev = as.eqpShift2;
  // The inertia counts as right while K_H has no more negative eigenvalues than working-set
  // members.
  for (int attempt = 0; as.kktNegEigAS > w && attempt < 5; attempt++) {
    if (attempt == 0)
      sigma = prev > 1e-15 ? std::max(1e-15, 0.4 * prev) : 1e-4;
    else
      sigma *= prev > 1e-15 ? 8.0 : 100.0;
    as.eqpHessShift = sigma;
    slqpKKTform(ctx, 0, 0, sigma);
    slqpKKTfactor(ctx);
  }
  // Stored on failure too, so the next call starts its shifts from 0.4 times the last one tried.
  as.eqpShift2 = sigma;
  if (as.kktNegEigAS > w) {
    as.eqpInertiaFail = 1;
    return false;
  }
  double *rhs = as.kktRhsAS;
  for (int j = 0; j < n; j++) rhs[j] = -as.gEQP[j];
  // Zeros keep the linearised members at their present values. With lpSkip the residuals at slqpX
  // replace them, so that dEQP itself moves onto the members.
  std::fill(rhs + n, rhs + n + w, 0.0);
  if (as.lpSkip) memberResiduals(ctx, as.slqpX, as.slqpC, rhs, n);
  slqpKKTsolve(ctx, rhs, 0, 3);
  // The solve overwrites its right-hand side: the first n entries are now the step and the next w
  // the multipliers, in the member order that eqpRowMultipliers expects in eqpWork3.
  std::copy(rhs, rhs + n, as.dEQP);
  std::copy(rhs + n, rhs + n + w, as.eqpWork3);
  return true;
}

// Projected-CG path; 0 done, 1 the solve must end (its code stored on a time limit).
int eqpProjectedCG(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  TransformData &t = ctx->tr;
  PcgProblem prob{};
  prob.n = t.nInternal;
  prob.m = as.wsSize;
  prob.nnzA = as.wsNnz;
  prob.Aval = as.wsJac;
  prob.Arow = as.wsJacRow;
  prob.Acol = as.wsJacCol;
  prob.rowNorms = as.wsRowNorms;
  prob.g = as.gEQP;
  prob.lambda = as.slqpLambda;
  prob.nnzH = t.nnzHInternal;
  prob.Hval = t.hessInternal;
  prob.Hrow = t.hessIndexRowsInternal;
  prob.HrowPtr = t.hessRowPtrInternal;
  prob.Hcol = t.hessIndexColsInternal;
  prob.delta2 = as.deltaEQP * as.deltaEQP;
  // Work vectors that neither the Hessian products (slqpWork2nm, solveAccum, solveBest) nor the
  // augmented solves (solveWork) touch.
  PcgVectors vec{};
  vec.w = as.dEQP;
  vec.w1 = as.eqpWork5;
  vec.r = as.eqpWork6;
  vec.gt = as.slqpWorkN1;
  vec.p = as.slqpWorkN2;
  vec.Hp = as.eqpWork1;
  vec.nWork[0] = as.eqpWork2;
  vec.nWork[1] = as.eqpWork4;
  vec.nWork[2] = as.slqpWorkN3;
  // The multipliers go to the same array as on the direct path, so eqpRowMultipliers serves both.
  vec.y = as.eqpWork3;
  vec.mWork[0] = as.cLin;
  vec.mWork[1] = as.slqpWorkR1;
  vec.mWork[2] = as.slqpWorkR3;
  vec.augWork[0] = as.kktRhsAS;
  std::fill(as.eqpWork3, as.eqpWork3 + std::max(as.wsSize, 1), 0.0);
  int status = 0, reanalysis = 0, iterations = 0;
  double tol = 0.0;
  const int rc = projectedCG(ctx, &prob, &vec, &status, &tol, &reanalysis, &iterations);
  // The flag is raised here but not cleared, so a request for a new analysis that is still pending
  // survives a run that needs none.
  if (reanalysis) as.augNeedsAnalysis = 1;
  as.eqpStatus = status;
  as.eqpCGIters = iterations;
  as.eqpCgTol = tol;
  // A negative code is the time limit, and the return code depends on whether the current point is
  // feasible. A positive code ends the solve as well, but the return code is left as it stands.
  if (rc < 0) {
    ctx->ps.returnCode =
        ctx->isFeasibleNow ? VPR_RC_TIME_LIMIT_FEASIBLE : VPR_RC_TIME_LIMIT_INFEASIBLE;
    ctx->ps.solveState = SOLVE_STATE_FINISHED;
    return 1;
  }
  if (rc > 0) {
    ctx->ps.solveState = SOLVE_STATE_FINISHED;
    return 1;
  }
  return 0;
}

// The EQP multipliers in row form from the working-set multipliers (member order).
void eqpRowMultipliers(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const int rows = as.slqpNumRows, n = t.nInternal;
  const double tol = ctx->opt.opttol;
  std::fill(as.lambdaEqp, as.lambdaEqp + rows + n, 0.0);
  for (int r = 0; r < rows; r++) {
    if (as.wsConStatus[r] == 0) continue;
    double v = -as.eqpWork3[as.wsConStatus[r] - 1];
    // The sign is turned against the working-set multiplier, and an inequality keeps no value
    // below -tol. With tol = 1e-6, an entry of 0.5 gives -0.5 and is stored as 0, while -5e-7
    // stays. Equality rows keep either sign.
    if (r >= t.numEqCons && v < -tol) v = 0.0;
    as.lambdaEqp[r] = v;
  }
  // Bound multipliers follow all row members, in variable order. This walk must match the one in
  // memberResiduals, or multipliers would be given to the wrong variables.
  int k = as.wsNumEq + as.wsNumIneq;
  for (int j = 0; j < n; j++) {
    const int s = as.wsVarStatus[j];
    if (s == 0) continue;
    double v = -as.eqpWork3[k++];
    // Bounds with status 2 or -2, which addActivities gives to variables of bound type 4, keep
    // either sign like the equality rows.
    if (v < -tol && s != 2 && s != -2) v = 0.0;
    as.lambdaEqp[rows + j] = v;
  }
}

// One trial of the projected search at length a: w = b + (a p cut to the bounds), its model
// value, linear model value and linearised violation.
int projectedTrial(VPR_context *ctx, double nu, double a, const double *p, const double *b,
                   double *q) {
  ActiveSetData &as = ctx->ps.as;
  TransformData &t = ctx->tr;
  const int n = t.nInternal;
  double *w = as.slqpWorkN1;
  for (int j = 0; j < n; j++) {
    // The cut is applied to each component, so a blocked variable stops at its bound while the
    // others go on. With x = 1, b = 0.5, upper bound 2 and a p = 2, s becomes 0.5 and w = 1.
    double s = a * p[j];
    s = std::min(s, t.xUpInternal[j] - as.slqpX[j] - b[j]);
    s = std::max(s, t.xLoInternal[j] - as.slqpX[j] - b[j]);
    w[j] = b[j] + s;
  }
  double lin = 0, viol = 0;
  if (quadl1(ctx, n, as.slqpNumRows, as.slqpNnzA, as.lpNnz, t.nnzHInternal, nu, w, as.slqpGrad,
             t.hessInternal, t.hessIndexRowsInternal, t.hessRowPtrInternal,
             t.hessIndexColsInternal, as.slqpJac, as.slqpJacRow, as.slqpJacCol, as.slqpC, &lin, q,
             t.numEqCons, as.slqpNumIneqRows, as.slqpWorkN2, as.cLin, &viol))
    return 1;
  // The caller reads these from the context after each trial, and w itself from slqpWorkN1.
  as.lpLinModelValue = lin;
  as.lsProjViol = viol;
  as.lsProjCount++;
  return 0;
}

}  // namespace

int EQPsolve(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const int n = ctx->tr.nInternal;
  as.eqpInertiaFail = 0;
  if (as.qpStepOn) {
    as.eqpStatus = 0;
    as.eqpCGIters = 0;
    as.eqpCgTol = 0.0;
    // An inertia failure also returns 0, but leaves normStepEQP, lambdaEqp and the step count as
    // they were. The caller has to look at eqpInertiaFail before using dEQP.
    if (!eqpDirect(ctx)) return 0;
  } else if (int rc = eqpProjectedCG(ctx); rc != 0) {
    return rc;
  }
  as.numEqpStepsTotal++;
  as.normStepEQP = norm2(as.dEQP, n);
  eqpRowMultipliers(ctx);
  return 0;
}

void EQPtruncateStep(VPR_context *ctx, const double *dC, const double *p, const double *x,
                     const double *xLo, const double *xUp, double *tauEQP,
                     const int32_t *wsVarStatus, int eqpStepOn) {
  ActiveSetData &as = ctx->ps.as;
  const int n = ctx->tr.nInternal;
  double tau = 1.0;
  if (eqpStepOn) {
    // The marks are cleared just when an EQP step is on; otherwise tauEQP is 1 and the marks of an
    // earlier call remain.
    std::fill(as.eqpTruncWork, as.eqpTruncWork + n, 0.0);
    for (int j = 0; j < n; j++) {
      if (wsVarStatus[j] != 0) continue;
      if (!std::isfinite(p[j])) {  // an unusable segment is cut to nothing
        tau = 0.0;
        continue;
      }
      if (p[j] > 0) {
        const double b = xUp[j] - x[j] - dC[j];
        // An overshoot of up to violTol does not shorten the segment. Beyond that the fraction is
        // room over movement: room 0.5 with p = 2 gives 0.25. The max with 0 covers a Cauchy point
        // already past the bound.
        if (b - p[j] < -as.violTol) {
          const double s = std::max(0.0, b / p[j]);
          tau = std::min(tau, s);
          if (s < kBlockedAtOnce) as.eqpTruncWork[j] = 1;
        }
      } else if (p[j] < 0) {
        if (x[j] + dC[j] + p[j] - xLo[j] < -as.violTol) {
          // Both terms are negative or zero inside the bounds, so the quotient is again a fraction
          // from 0 upwards. The mark is -1 for a lower bound and 1 for an upper one.
          const double s = std::max(0.0, (xLo[j] - x[j] - dC[j]) / p[j]);
          tau = std::min(tau, s);
          if (s < kBlockedAtOnce) as.eqpTruncWork[j] = -1;
        }
      }
    }
  }
  *tauEQP = tau;
}

int slqpLSmodelProjected(VPR_context *ctx, double nu, double qBase, double sigma,
                         double alphaMax, const double *p, const double *b, double *alpha,
                         double *q) {
  ActiveSetData &as = ctx->ps.as;
  const int n = ctx->tr.nInternal;
  const double *g = as.slqpGrad;
  as.lsProjCount = 0;
  as.lsProjExpand = 0;
  // Doubled here because the first trial below halves it again, so that trial is made at alphaMax.
  double a = 2.0 * alphaMax, qv = qBase;
  // Tests the trial last written to slqpWorkN1, so it must follow the projectedTrial call that
  // gave qq. A NaN model value fails the comparison and leads to further halving.
  auto enough = [&](double qq) {
    return qq <= qBase - sigma * std::max(0.0, -dot(g, as.slqpWorkN1, n));
  };
  // First trial, then backtracking or expansion.
  a /= 2.0;
  if (projectedTrial(ctx, nu, a, p, b, &qv)) return 1;
  as.linModelAtEQP = as.lpLinModelValue;
  const double firstSlack = qBase - sigma * std::max(0.0, -dot(g, as.slqpWorkN1, n));
  // A longer step is worth trying when the bounds truncated the segment and the first trial beats
  // the acceptance level strictly.
  if (qv < firstSlack && as.tauEQP < 1.0) {
    as.lsProjExpand = 1;
    for (;;) {
      as.lsProjAlphaSaved = a;
      as.lsProjModelSaved = qv;
      as.lsProjViolSaved = as.lsProjViol;
      // From a = 0.3 the trials go to 0.6 and then 1, the full segment. The saved values above
      // allow a return to the previous length.
      a = std::max(1e-8, std::min(1.0, 2.0 * a));
      if (projectedTrial(ctx, nu, a, p, b, &qv)) return 1;
      // A longer trial must not raise the model value, nor raise the violation above the larger of
      // 1e-8 and the previous one.
      const bool good = qv <= as.lsProjModelSaved &&
                        as.lsProjViol <= std::max(1e-8, as.lsProjViolSaved);
      // Expansion ends at the full segment, after 30 trials counting the first, or at the first
      // trial that is not good, which is undone by going back to the saved one.
      if (!(good && a < 1.0 && as.lsProjCount <= 29)) {
        if (!good) {
          a = as.lsProjAlphaSaved;
          qv = as.lsProjModelSaved;
          as.lsProjViol = as.lsProjViolSaved;
        }
        break;
      }
    }
  } else {
    while (!enough(qv)) {
      if (a < 2e-16) break;
      a /= 2.0;
      if (projectedTrial(ctx, nu, a, p, b, &qv)) return 1;
    }
    // A length this small counts as no step even if its trial passed the test, so the Cauchy point
    // and its model value are returned.
    if (a < 2e-16) {
      a = 0.0;
      qv = qBase;
    }
  }
  *alpha = a;
  *q = qv;
  return 0;
}

int EQPlineSearch(VPR_context *ctx, double *alphaEQP) {
  ActiveSetData &as = ctx->ps.as;
  as.cauchyFlag = 0;
  as.cauchyBacktrack = 0.0;
  const bool timed = ctx->opt.debug == 1 && ctx->timers;
  if (timed) startTimer(ctx->timers, TIMER_AS_LINESEARCH);
  const double nu = ctx->penaltyParam;
  int rc;
  // With the whole segment inside the bounds, plain backtracking needs no projection; eqpLSFlag
  // forces that search. Both searches get sigma = 0, so a trial passes once its model value is no
  // higher than at the Cauchy point.
  if (as.tauEQP >= 1.0 || as.eqpLSFlag)
    rc = slqpLSmodelBacktrack(ctx, nu, as.cauchyModelValue, 0.0, as.alphaFull, as.eqpSegment,
                              as.dC, alphaEQP, &as.eqpModelValue);
  else
    rc = slqpLSmodelProjected(ctx, nu, as.cauchyModelValue, 0.0, as.alphaFull, as.eqpSegment,
                              as.dC, alphaEQP, &as.eqpModelValue);
  if (timed) stopTimer(ctx->timers, TIMER_AS_LINESEARCH);
  if (rc == 0 && ctx->opt.debug == 1 && as.eqpModelValue > as.cauchyModelValue)
    vpr_printf(ctx, "Bad EQP line search. qCauchy=%g, qd=%g\n", as.cauchyModelValue,
               as.eqpModelValue);
  return rc;
}

void slqpTotalStep(double alpha, VPR_context *ctx, int n, const double *x, const double *dEQP,
                   double *d, const double *dN, const double *dC, const double *p, int lpSkip) {
  const TransformData &t = ctx->tr;
  if (lpSkip) {
    for (int j = 0; j < n; j++) d[j] = alpha * (dEQP[j] + dN[j]);
    return;
  }
  for (int j = 0; j < n; j++) {
    double s = alpha * p[j];
    // The same cut as in projectedTrial with b = dC. The two must agree, or the model value found
    // by the projected search would belong to a different step.
    s = std::min(std::max(s, t.xLoInternal[j] - x[j] - dC[j]), t.xUpInternal[j] - x[j] - dC[j]);
    d[j] = dC[j] + s;
  }
}

int slqpSOCstep(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  TransformData &t = ctx->tr;
  const int n = t.nInternal;
  // In mixed-integer SQP mode the integer variables stay where the trial put them: the
  // correction is the minimum-norm one over the continuous variables. The KKT path works on all
  // n variables, so it is taken only when no variable is dropped.
  const bool dropped = as.misqpMode && t.numBinVars + t.numIntVars > 0 &&
                       ctx->linsolverInUse != LINSOLVER_QR;
  // Number of variables in the system, and so the place where the member residuals start in work.
  // With 5 variables of which 2 are integer, they start at work[3].
  const int p = dropped ? t.numContVars : n;
  if (dropped) {
    // The order must be set to the reduced size before the matrix is formed and factorized; it is
    // put back at the end of the method.
    as.augOrderAS = t.numContVars + as.wsSize;
    slqpAUGform(ctx, 1, n, as.slqpNumRows, as.wsSize, &as.augNnzAS, as.augMaxNnzAS, as.augValAS,
                as.augRowAS, as.augColAS, as.wsNnz, as.wsJac, as.wsJacRow, as.wsJacCol);
    slqpAUGfactor(ctx, 1);
  }
  double *work = as.slqpWork2nm;
  // Zeros in the variable block together with the residuals at the trial point ask for the
  // shortest step that restores the linearised members.
  std::fill(work, work + p + as.wsSize, 0.0);
  memberResiduals(ctx, as.xTrial, as.cTrial, work, p);
  double *dSOC = as.dSOC;
  int rc = 0;
  if (ctx->linsolverInUse == LINSOLVER_QR) {
    std::fill(dSOC, dSOC + n, 0.0);
    // An empty working set has nothing to correct, and dSOC stays zero.
    if (as.wsSize > 0) {
      QRFactorSet &q = as.qr;
      QRminNormSolve(ctx, n, as.wsSize, as.slqpQrRank, q.qrA, q.qrQ, n, q.qrInvPerm, q.qrTau,
                     q.qrWork, q.qrLwork, work + n, dSOC);
    }
  } else {
    if (!dropped && as.qpStepOn && as.eqpStepOn) {
      double *Hd = as.eqpWork1;
      if (slqpComputeHv(ctx, EVALHV, n, t.nnzHInternal, t.hessInternal, t.hessIndexRowsInternal,
                        t.hessRowPtrInternal, t.hessIndexColsInternal, as.slqpX, as.slqpLambda,
                        as.dEQP, Hd)) {
        rc = 1;
      } else {
        // After a direct EQP step the factors of K_H are used again. The right-hand side is then
        // minus the gradient of the quadratic model at dEQP, in place of the zeros.
        for (int j = 0; j < n; j++) work[j] = -(Hd[j] + as.gEQP[j]);
        slqpKKTsolve(ctx, work, 0, 4);
      }
    } else {
      slqpAUGsolve(ctx, work, 0, 4);
    }
    if (rc == 0) {
      if (dropped) {
        int k = 0;
        // The reduced solution is packed in variable order, so k advances on continuous variables
        // alone.
        for (int j = 0; j < n; j++) dSOC[j] = t.xTypesInternal[j] == 0 ? work[k++] : 0.0;
      } else {
        std::copy(work, work + n, dSOC);
      }
    }
  }
  if (rc == 0) {
    double tau = 1.0;
    for (int j = 0; j < n; j++) {
      const double room = dSOC[j] > 0 ? t.xUpInternal[j] - as.xTrial[j]
                                       : t.xLoInternal[j] - as.xTrial[j];
      // One factor shortens the whole correction and keeps its direction. A component of 0.4 with
      // room 0.1 gives 0.25; a component pointing out of a bound already reached reduces the
      // correction to zero.
      if (dSOC[j] != 0) tau = std::min(tau, std::max(0.0, room / dSOC[j]));
    }
    for (int j = 0; j < n; j++) dSOC[j] *= tau;
  }
  // Puts back the order, matrix and factors over all n variables, which later solves with K_A rely
  // on.
  if (dropped) {
    as.augOrderAS = n + as.wsSize;
    slqpAUGform(ctx, 0, n, as.slqpNumRows, as.wsSize, &as.augNnzAS, as.augMaxNnzAS, as.augValAS,
                as.augRowAS, as.augColAS, as.wsNnz, as.wsJac, as.wsJacRow, as.wsJacCol);
    slqpAUGfactor(ctx, 0);
  }
  return rc;
}

// The caller must store the returned length in alphaLP before the next call, and start count at 0
// for each search, because the first call has no previous trial to interpolate with.
double slqpLSalpha(VPR_context *ctx, double Delta, double normD, double dphi0, double phi0,
                   double phi, int kind, int lsAlphaMode, int *count) {
  ActiveSetData &as = ctx->ps.as;
  *count += 1;
  as.lsAlphaCur = as.alphaLP;  // the length just tried
  double factor = 0.5;
  // The first cut can go straight to the trust region: Delta = 1 and normD = 4 give 0.25 instead
  // of 0.5.
  if (*count == 1 && lsAlphaMode == 1 && normD > 0) factor = std::min(0.5, Delta / normD);
  if (*count == 1) as.lsFirstFactor = factor;
  double next = factor * as.lsAlphaCur;
  // From the second rejection on, kind 2 replaces halving by a cubic through the last two trials.
  // The previous length and merit value must therefore be overwritten after this call, not before.
  if (*count >= 2 && kind == 2)
    next = cubicInterpAlpha(dphi0, phi0, phi, as.lsAlphaCur, as.lsPhiPrev, as.lsAlphaPrev);
  as.lsAlphaPrev = as.lsAlphaCur;
  as.lsPhiPrev = phi;
  as.lsAlphaCur = next;
  return next;
}
