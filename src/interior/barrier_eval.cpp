// Barrier objective, row functions, gradient and Jacobian values; strict-feasibility tests and
// the right-hand side of the Cauchy step.
#include <algorithm>
#include <cmath>

#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/barrier_steps.h"
#include "interior/cone/cone_barrier.h"
#include "linalg/qr.h"
#include "eval/evaluation.h"
#include "eval/findiff.h"
#include "linalg/sparse.h"
#include "transform/presolve.h"

namespace {

// NaN and both infinities count as undefined, so one test rejects every kind of unusable
// derivative entry.
bool undefined(double v) { return !std::isfinite(v); }

// Objective part of the barrier objective at x (problem variables) for objective value f.
double objectivePart(VPR_context *ctx, const double *x, double f) {
  BarrierData &b = ctx->ps.bar;
  // In penalty-barrier mode f is scaled by objScalePen, and in infeasibility mode it drops out
  // altogether, leaving either the proximal term below or zero.
  if (!b.penaltyBarrierMode) return f;
  if (!b.inFeasibilityMode) return f * b.objScalePen;
  if (b.barrierMode != BAR_MODE_RESTORATION || ctx->opt.bar_switchobj == 0) return 0.0;
  const int n = ctx->tr.nInternal;
  double sum = 0.0;
  for (int i = 0; i < n; i++) {
    b.proxDiff[i] = x[i] - b.xRef[i];
    // Switch value 1 gives every variable the same squared scale; any other nonzero value takes a
    // weight per variable from proxDiag.
    const double w = ctx->opt.bar_switchobj == 1 ? b.proxScale * b.proxScale : b.proxDiag[i];
    sum += w * b.proxDiff[i] * b.proxDiff[i];
  }
  // The factor 0.5 makes objectiveGradPart the exact derivative. With proxWeight 2, w 1 and a
  // difference of 3, the value is 9 and the gradient entry 2 * 1 * 3 = 6.
  return 0.5 * b.proxWeight * sum;
}

// Objective part of the barrier gradient, written into grad[0..n).
void objectiveGradPart(VPR_context *ctx, const double *x, const double *objGrad, double *grad) {
  BarrierData &b = ctx->ps.bar;
  const int n = ctx->tr.nInternal;
  // The branches must stay in step with objectivePart: if one scales or drops f differently, the
  // gradient no longer belongs to the barrier objective.
  if (!b.penaltyBarrierMode) {
    for (int i = 0; i < n; i++) grad[i] = objGrad[i];
  } else if (!b.inFeasibilityMode) {
    for (int i = 0; i < n; i++) grad[i] = objGrad[i] * b.objScalePen;
  } else if (b.barrierMode == BAR_MODE_RESTORATION && ctx->opt.bar_switchobj != 0) {
    for (int i = 0; i < n; i++) {
      b.proxDiff[i] = x[i] - b.xRef[i];
      const double w = ctx->opt.bar_switchobj == 1 ? b.proxScale * b.proxScale : b.proxDiag[i];
      grad[i] = b.proxWeight * w * b.proxDiff[i];
    }
  } else {
    for (int i = 0; i < n; i++) grad[i] = 0.0;
  }
}

// Log barrier term of one slack: -mu log s, nothing for a slack that is not positive.
double logTerm(VPR_context *ctx, int pos, double s, double mu) {
  // A NaN slack fails this comparison too, so the logarithm is taken of positive values only.
  if (s > 0.0) return -mu * std::log(s);
  if (ctx->opt.debug == 1) vpr_printf(ctx, "ERROR: non-positive slack: %d, %g <formfc>\n", pos, s);
  return 0.0;
}

}  // namespace

// Builds each row residual in place, so the order matters: constraint value, elastic terms,
// right-hand side, then slack. A row measured from a bound ends at zero when its slack equals the
// distance to that bound. phi grows alongside, and objNoBarrier is taken from it before the first
// log term. conToRow, fixedVarIdx and bndRowVar are 1-based, with 0 in conToRow for a constraint
// without a row.
void barrierFormFC(VPR_context *ctx, const double *x, const double *c, double *objNoBarrier,
                   double *barObj, double *rows, double mu, double f, double *rowBndDist,
                   int32_t *count) {
  BarrierData &b = ctx->ps.bar;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal;
  const double range = ctx->opt.bndrange;
  // 1. Constraint values into their rows (a free constraint has none).
  for (int i = 0; i < t.mInternal; i++)
    if (b.conToRow[i] > 0 && b.conToRow[i] <= b.numEqRows + b.numIneqRows)
      rows[b.conToRow[i] - 1] = c[i];
  // 2-4. Objective part, elastic penalty and complementarity penalty.
  double phi = objectivePart(ctx, x, f);
  // The cost is linear, which is why barrierFormGA can write elasticPenalty itself as the gradient
  // of these variables.
  for (int j = n; j < b.numXElastic; j++) phi += b.elasticPenalty * x[j];
  if (t.numCompConsInternal > 0) {
    double dot = 0.0;
    for (int k = 0; k < t.numCompConsInternal; k++)
      dot += x[t.ccList1Internal[k]] * x[t.ccList2Internal[k]];
    b.mpecDotTrial = dot;
    // The unweighted products stay in mpecDotTrial; infeasibility mode uses weight 1 here, as
    // barrierFormGA does.
    b.mpecTerm = b.inFeasibilityMode ? dot : b.mpecPenalty * dot;
    phi += b.mpecTerm;
  }
  // 5. The value without log terms.
  *objNoBarrier = phi;
  // 6. Elastic terms.
  int j = n;
  // j walks the elastic variables in the order of penalizedCons, two for an equality row and one
  // for an inequality row. The constant Jacobian entries in barrierFormGA follow the same walk, so
  // the two loops must change together.
  for (int k = 0; k < b.numPenalized; k++) {
    const int r = b.conToRow[b.penalizedCons[k]] - 1;
    if (r < b.numEqRows) {
      rows[r] += -x[j] + x[j + 1];
      j += 2;
    } else {
      // On a row measured from above the elastic is subtracted here and the whole row is negated
      // later, so the finished residual contains +x[j] on either side. That is why its Jacobian
      // entry is 1 in both cases.
      rows[r] += b.rowSide[r] == 1 ? -x[j] : x[j];
      j++;
    }
  }
  // 7-8. Relaxation variables and right-hand sides of the equality rows.
  for (int k = 0; k < b.numEqRows; k++) {
    if (b.relaxEqOn) rows[k] -= x[b.numXElastic + k];
    rows[k] -= b.rowLo[k];
  }
  // 9. Inequality rows, measured from their finite bound.
  int violated = 0;
  for (int k = 0; k < b.numIneqRows; k++) {
    const int r = b.numEqRows + k, p = b.numX + k;
    const double s = x[p], v = rows[r];
    // A finite lower bound takes precedence over an upper one. Lying exactly on the bound counts
    // as violated, because the barrier needs a strict interior.
    if (b.rowLo[r] > -range) {
      if (v <= b.rowLo[r]) violated++;
      rowBndDist[r] = v - b.rowLo[r];
      rows[r] = rowBndDist[r] - s;
    } else {
      if (b.rowUp[r] <= v) violated++;
      // The stored distance keeps its sign: negative inside an upper bound, positive inside a
      // lower one. With v = 3, upper bound 5 and slack 2, the distance is -2 and the residual 2 -
      // 2 = 0.
      rowBndDist[r] = v - b.rowUp[r];
      rows[r] = -rowBndDist[r] - s;
    }
    phi += logTerm(ctx, p, s, mu);
  }
  // 10. Cone rows and the log-determinant barrier of the cone slacks.
  SOConeFormRows(ctx, x, rows, rowBndDist, mu, &phi);
  // 11. Fixed-variable rows.
  for (int k = 0; k < b.numFixedRows; k++)
    rows[b.numConRows + k] = x[b.fixedVarIdx[k] - 1] - b.fixedVal[k];
  // 12. Bound rows.
  const int firstRow = b.numConRows + b.numFixedRows;
  // Slacks follow the numX variables in the order inequality, cone, bound; barrierFormGA relies on
  // the same layout.
  const int firstSlack = b.numX + b.numIneqRows + b.coneDimTotal;
  for (int k = 0; k < b.numBndRows; k++) {
    const int r = firstRow + k, p = firstSlack + k, v = b.bndRowVar[k] - 1;
    const double s = x[p];
    rowBndDist[r] = x[v] - b.bndRowVal[k];
    if (b.bndRowSide[k] == 1) {
      if (x[v] <= b.bndRowVal[k]) violated++;
      rows[r] = rowBndDist[r] - s;
    } else {
      if (b.bndRowVal[k] <= x[v]) violated++;
      rows[r] = -rowBndDist[r] - s;
    }
    phi += logTerm(ctx, p, s, mu);
  }
  *count = violated;
  *barObj = phi;
}

// Writes Jacobian values only, so their order must match the stored pattern: equality entries,
// inequality entries, cone, elastic, relaxation, fixed, bound, and last the slacks. Returns 0 or
// VPR_RC_EVALUATION_FAILURE; when a Jacobian entry is undefined, grad and part of jacVals have
// already been overwritten.
int barrierFormGA(VPR_context *ctx, const double *x, const double *objGrad, const double *jacInt,
                  double *grad, double *jacVals, double mu, double *gradObjMax) {
  BarrierData &b = ctx->ps.bar;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal;
  // 1. The objective gradient must be defined.
  for (int i = 0; i < n; i++) {
    // The test also runs in infeasibility mode, where the objective gradient does not enter grad.
    if (undefined(objGrad[i])) {
      vpr_printf(ctx, "\nERROR: Objective gradient undefined at current point.\n");
      vpr_printf(ctx, "       No further progress can be made.\n");
      return VPR_RC_EVALUATION_FAILURE;
    }
  }
  // 2. Objective part, 3. complementarity penalty.
  objectiveGradPart(ctx, x, objGrad, grad);
  if (t.numCompConsInternal > 0) {
    const double w = b.inFeasibilityMode ? 1.0 : b.mpecPenalty;
    if (b.switchEnabled)
      for (int p = 0; p < b.numPrimal; p++) b.mpecGradRaw[p] = 0.0;
    for (int p = 0; p < b.numPrimal; p++) b.mpecGrad[p] = 0.0;
    for (int k = 0; k < t.numCompConsInternal; k++) {
      const int i = t.ccList1Internal[k], jj = t.ccList2Internal[k];
      // The derivative of w * x_i * x_jj with respect to one factor is w times the other. With w =
      // 10, x_i = 2 and x_jj = 3, the entries are 30 and 20.
      b.mpecGrad[i] = w * x[jj];
      b.mpecGrad[jj] = w * x[i];
      grad[i] += b.mpecGrad[i];
      grad[jj] += b.mpecGrad[jj];
      if (b.switchEnabled) {
        b.mpecGradRaw[i] = x[jj];
        b.mpecGradRaw[jj] = x[i];
      }
    }
  }
  // 4. Elastic and relaxation variables.
  for (int j = n; j < b.numXElastic; j++) grad[j] = b.elasticPenalty;
  for (int j = b.numXElastic; j < b.numX; j++) grad[j] = 0.0;
  // 5. Entries of the internal Jacobian in pattern order, negated on rows measured from above.
  long long pe = 0, pi = b.jacEqNnz;
  // Two cursors split the entries into an equality and an inequality block in a single pass. With
  // jacEqNnz = 2 and entries from an equality, an inequality and an equality row, the positions
  // are 0, 2 and 1. Skipped entries must not advance a cursor.
  for (long long k = 0; k < t.nnzJInternal; k++) {
    const int row = b.conToRow[t.jacIndexConsInternal[k]];
    if (row == 0 || row > b.numEqRows + b.numIneqRows) continue;  // free or cone constraint
    if (undefined(jacInt[k])) {
      vpr_printf(ctx, "\nERROR: Jacobian undefined at current point.\n");
      vpr_printf(ctx, "       No further progress can be made.\n");
      return VPR_RC_EVALUATION_FAILURE;
    }
    if (row <= b.numEqRows)
      jacVals[pe++] = jacInt[k];
    else
      jacVals[pi++] = b.rowSide[row - 1] == 1 ? -jacInt[k] : jacInt[k];
  }
  // 6. The constant entries, in pattern order.
  long long p = b.jacEqNnz + b.jacIneqNnz;
  for (long long k = 0; k < b.coneJacNnz; k++) jacVals[p++] = b.coneJacVal[k];
  for (int k = 0; k < b.numPenalized; k++) {
    if (b.conToRow[b.penalizedCons[k]] <= b.numEqRows) {
      // The signs repeat the pair -x[j] + x[j + 1] that barrierFormFC adds to an equality row.
      jacVals[p++] = -1.0;
      jacVals[p++] = 1.0;
    } else {
      jacVals[p++] = 1.0;
    }
  }
  for (int k = 0; k < b.numRelax; k++) jacVals[p++] = -1.0;
  for (int k = 0; k < b.numFixedRows; k++) jacVals[p++] = 1.0;
  const int firstBnd = b.numConRows + b.numFixedRows;
  for (int k = 0; k < b.numBndRows; k++) jacVals[p++] = b.rowSide[firstBnd + k] == 1 ? -1.0 : 1.0;
  // 7. Slacks: scaled ones have gradient -mu and Jacobian -s.
  for (int k = 0; k < b.numIneqRows; k++) {
    // Scaling multiplies each slack derivative by s: -mu / s becomes -mu, and the row entry -1
    // becomes -s. With mu = 0.1 and s = 0.5, the gradient goes from -0.2 to -0.1.
    grad[b.numX + k] = -mu;
    jacVals[p++] = -x[b.numX + k];
  }
  // Cone slacks are not scaled here, so their entries stay at -1.
  for (int k = 0; k < b.coneDimTotal; k++) jacVals[p++] = -1.0;
  SOConeFormGrad(ctx, x, grad, mu);
  const int firstSlack = b.numX + b.numIneqRows + b.coneDimTotal;
  for (int k = 0; k < b.numBndRows; k++) {
    grad[firstSlack + k] = -mu;
    jacVals[p++] = -x[firstSlack + k];
  }
  // 8. Largest objective gradient entry.
  double gmax = 0.0;
  // The maximum is taken over the raw objective gradient, before penalty scaling and
  // complementarity terms.
  for (int i = 0; i < n; i++) gmax = std::max(gmax, std::fabs(objGrad[i]));
  *gradObjMax = gmax;
  return 0;
}

// Strict test: a variable closer to a bound than margin, or exactly at that distance, fails. Both
// output flags drop for any such variable, whereas boundsOk drops only if the variable's bounds
// have to be honoured or it is an elastic variable.
void checkBounds(VPR_context *ctx, int n, int numXElastic, const double *x, const double *lo,
                 const double *up, double margin, const int32_t *xKind, int32_t *feasible,
                 int32_t *inside) {
  BarrierData &b = ctx->ps.bar;
  const TransformData &t = ctx->tr;
  *feasible = *inside = 1;
  b.boundsOk = 1;
  for (int i = 0; i < n; i++) {
    // Kind 4 marks a fixed variable, which has no strict interior and would always fail.
    if (xKind[i] == 4) continue;
    if (x[i] - lo[i] <= margin || up[i] - x[i] <= margin) {
      *feasible = *inside = 0;
      const bool honour = (t.honorBndsInternal && t.honorBndsInternal[i] == 1) ||
                          (b.stayFeasRequested && b.stayFeasOn) ||
                          (t.ccPartnerInternal && t.ccPartnerInternal[i] >= 0);
      if (honour) b.boundsOk = 0;
    }
  }
  for (int j = n; j < numXElastic; j++) {
    if (x[j] <= 0.0) *feasible = *inside = b.boundsOk = 0;
  }
}

// Bounds go first because checkBounds resets both flags; constraints then lower feasible only,
// never inside. With skipBounds set, boundsOk keeps its earlier value.
void checkFeasibility(VPR_context *ctx, const double *x, const double *xLo, const double *xUp,
                      const double *c, const double *cLo, double bndMargin, double conMargin,
                      const double *cUp, int skipBounds, int32_t *feasible, int32_t *inside) {
  const TransformData &t = ctx->tr;
  *feasible = *inside = 1;
  if (!skipBounds)
    checkBounds(ctx, t.nInternal, ctx->ps.bar.numXElastic, x, xLo, xUp, bndMargin,
                t.xBndTypeInternal, feasible, inside);
  for (int i = 0; i < t.mInternal; i++) {
    const int k = t.cBndTypeInternal[i];
    // Kinds 1, 2 and 3 mean a lower bound, an upper bound and both; other kinds are not tested.
    // With lower bound 1 and margin 0.01, a value of 1.005 fails although it satisfies the bound.
    if (((k == 1 || k == 3) && c[i] - cLo[i] <= conMargin) ||
        ((k == 2 || k == 3) && cUp[i] - c[i] <= conMargin)) {
      *feasible = 0;
      return;
    }
  }
}

// Clears the entries of r for rows that the Cauchy step should leave unchanged to first order.
// formCauchyRHS calls it between the products and the sign change.
void cauchyZeroKeptRows(VPR_context *ctx, int numConRows, int numEqRows, int numFixedRows,
                        int stayFeasRequested, int stayFeasOn, double *r) {
  const BarrierData &b = ctx->ps.bar;
  const TransformData &t = ctx->tr;
  const bool stay = stayFeasRequested && stayFeasOn;
  // The index test comes first because honorBndsInternal covers problem variables only.
  auto honoured = [&](int v) {
    return v < t.nInternal && t.honorBndsInternal && t.honorBndsInternal[v] == 1;
  };
  // Inequality and cone rows in the stay-feasible mode.
  if (stay)
    for (int i = numEqRows; i < numConRows; i++) r[i] = 0.0;
  // Fixed-variable rows of honoured variables.
  for (int k = 0; k < numFixedRows; k++)
    if (honoured(b.fixedVarIdx[k] - 1)) r[numConRows + k] = 0.0;
  // Bound rows of problem variables and elastic variables.
  const int first = numConRows + numFixedRows;
  // Bound rows are ordered as problem variables, elastics, then two per relaxation variable. With
  // 10 rows, 3 elastics and 2 relaxation variables, rows 0 to 2 belong to problem variables, 3 to
  // 5 to elastics, and 6 to 9 are left untouched.
  const int numProblemBnd = b.numBndRows - b.numElastic - 2 * b.numRelax;
  for (int k = 0; k < numProblemBnd; k++) {
    const int v = b.bndRowVar[k] - 1;
    const bool pair = t.ccPartnerInternal && t.ccPartnerInternal[v] >= 0;
    if (stay || honoured(v) || pair) r[first + k] = 0.0;
  }
  // Elastic rows are cleared in every mode, since elastics must stay positive whatever the bound
  // options say.
  for (int k = numProblemBnd; k < numProblemBnd + b.numElastic; k++) r[first + k] = 0.0;
}

// g is the gradient of half the squared row norm, so -J g is the first-order change of the rows
// along -g. Clearing the kept rows alters r only; g still holds the full product.
void formCauchyRHS(VPR_context *ctx, int numConRows, int numPrimal, int barNumRows,
                   const double *rows, double *r, double *g, long long jacNnz,
                   const double *jacBar, const int32_t *jacRow, const int32_t *jacCol,
                   int numEqRows, int numFixedRows, int stayFeasRequested, int stayFeasOn) {
  // 1. g := J^T c, r := J g.
  multiplyATv(ctx, 1, numPrimal, barNumRows, jacNnz, jacBar, jacRow, jacCol, rows, g);
  // Needs the finished g from the product above, so the two calls cannot be swapped.
  multiplyAv(ctx, 1, numPrimal, barNumRows, jacNnz, jacBar, jacRow, jacCol, g, r);
  // 2-5. The kept rows.
  cauchyZeroKeptRows(ctx, numConRows, numEqRows, numFixedRows, stayFeasRequested, stayFeasOn, r);
  // 6.
  for (int i = 0; i < barNumRows; i++) r[i] = -r[i];
}

// ---------------------------------------------------------------------------------------------
// Evaluations through the dispatch, on the application problem and back.
// ---------------------------------------------------------------------------------------------

int barrierComputeFC(VPR_context *ctx, const double *x, double *barObj, double *rows) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  ProblemData &p = ctx->prob;
  const int n = t.nInternal;
  double *target = ctx->isLsq && p.lsqNumRes > 0 ? p.rsd : p.c;
  // Set before the callback, so that a 0 found further down refers to this evaluation.
  ctx->ps.evalOk = 1;
  ctx->ps.solveState = EVALFC;
  // Only the problem variables are passed on; elastics, relaxation variables and slacks have no
  // counterpart in the application problem.
  for (int i = 0; i < n; i++) t.xInternal[i] = x[i];
  presolveUntransform(ctx);
  const int rc = callbackForFC(ctx, EVALFC, p.x, p.lambda, &p.obj, target, nullptr, nullptr,
                               nullptr, nullptr, ctx->userParams);
  // Runs before the return code is examined, so the internal data is mapped back on the error path
  // as well.
  presolveTransform(ctx);
  if (rc != 0 && rc != VPR_RC_EVALUATION_FAILURE && rc != -402 && rc != -412) return 1;
  // After an evaluation error, keep later trial points where the functions were defined: every
  // fixed variable and every variable well inside both bounds has its bounds honoured.
  const int finiteVarBounds = b.numOrigSlacks - b.numIneqRows + b.numFixedRows;
  // A failed evaluation need not end the solve, but switching on bounds makes sense only if some
  // variable has a finite one.
  if (ctx->ps.evalOk == 0 && finiteVarBounds > 0) {
    for (int i = 0; i < n; i++) {
      // Distances are measured at the iterate xBar, not at the trial point x. With bounds 0 and 1,
      // a value of 0.5 is switched to honoured and 0.00005 is not.
      if (t.xBndTypeInternal[i] == 4 ||
          (b.xBarUp[i] - b.xBar[i] > 1e-4 && b.xBar[i] - b.xBarLo[i] > 1e-4))
        t.honorBndsInternal[i] = 1;
    }
    ctx->honorbndsInUse = 1;
  }
  if (b.stayFeasRequested) {
    // While the stay-feasible mode is on, constraints need only be strictly inside and the bound
    // test is skipped; before that they must clear their bounds by bar_feasmodetol.
    const double margin = b.stayFeasOn ? 0.0 : ctx->opt.bar_feasmodetol;
    checkFeasibility(ctx, x, t.xLoInternal, t.xUpInternal, t.cInternal, t.cLoInternal, 0.0,
                     margin, t.cUpInternal, b.stayFeasOn, &b.trialFeasible, &b.insideBounds);
  }
  barrierFormFC(ctx, x, t.cInternal, &b.barObjNoBarrierTrial, barObj, rows, b.barMu,
                t.objInternal, b.rowBndDist, &b.violatedRowCount);
  return 0;
}

int barrierComputeGA(VPR_context *ctx, const double *x, double *grad, double *gradObjMax,
                     double *jacVals, double *rowNorms) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  ProblemData &p = ctx->prob;
  const bool lsq = ctx->isLsq && p.lsqNumRes > 0;
  double *jacTarget = lsq ? p.rsdJac : p.jac;
  const long long jacLen = lsq ? p.lsqNnzJ : p.nnzJ;
  ctx->ps.solveState = EVALGA;
  // The derivatives of a linear program are constant, so one evaluation is enough; the barrier
  // gradient and slack entries are still formed anew below because they depend on x and mu.
  if (!(t.isLP && ctx->counters[SC_numGAevals] > 0)) {
    for (int i = 0; i < t.nInternal; i++) t.xInternal[i] = x[i];
    presolveUntransform(ctx);
    double *cTarget = lsq && p.lsqNumRes > 0 ? p.rsd : p.c;  // least squares: the residuals
    const int rc = evaluateGA(ctx, p.x, p.lambda, &p.obj, cTarget, p.objGrad, jacTarget, p.hess,
                              p.hessVector, nullptr, nullptr, nullptr, ctx->userParams);
    if (rc != 0) {
      presolveTransform(ctx);
      return 1;
    }
    const int bad = evalCheckAppDerivatives(ctx, jacTarget, lsq ? 0 : jacLen);
    // Comes before the test of bad, so both outcomes leave the internal arrays mapped back.
    presolveTransform(ctx);
    if (bad) return 1;
  }
  // The code is kept in returnCode for the caller, while this function itself reports failure as
  // 1.
  ctx->ps.returnCode =
      barrierFormGA(ctx, x, t.objGradInternal, t.jacInternal, grad, jacVals, b.barMu, gradObjMax);
  if (ctx->ps.returnCode < 0) return 1;
  computeMatrixRowNorms2(ctx, b.barNumRows, b.jacNnz, jacVals, b.jacRow, b.jacCol, rowNorms);
  // The factorization reads b.jacBar, so it reflects the values just formed only when jacVals is
  // that array.
  barrierFactorJacobianQR(ctx);
  return 0;
}

void barrierFactorJacobianQR(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  // Does nothing unless the QR solver is in use, there is at least one row and the dense array
  // exists.
  if (ctx->linsolverInUse != LINSOLVER_QR || b.barNumRows < 1 || !b.jacDense) return;
  const int np = b.numPrimal, rows = b.barNumRows;
  if (b.qr.qrMaxDim == 0) qrFactorSetAllocate(ctx, &b.qr, np, rows);
  // J^T (numPrimal x barNumRows, column-major): column r holds row r of the barrier Jacobian.
  std::fill(b.jacDense, b.jacDense + (size_t)np * (size_t)rows, 0.0);
  // Pattern indices are 1-based, and entries sharing a position are summed, which is why the array
  // is zeroed first. With np = 5, row 2 and column 3 land at 1 * 5 + 2 = 7.
  for (long long e = 0; e < b.jacNnz; e++)
    b.jacDense[(size_t)(b.jacRow[e] - 1) * np + (b.jacCol[e] - 1)] += b.jacBar[e];
  // A tolerance that is not positive falls back to 1e-14; the detected rank goes to qrRank.
  QRfactor(ctx, np, rows, b.jacDense, b.qr.qrQ, np, b.qrTol > 0.0 ? b.qrTol : 1e-14,
           b.qr.qrJpvt, b.qr.qrInvPerm, b.qr.qrTau, &b.qrRank, b.qr.qrWork, b.qr.qrLwork);
}
