// The derivative checker (see derivcheck.h), the public first-derivative check with its reverse
// communication, and the setter of the finite-difference relative steps.
#include "eval/derivcheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "eval/evaluation.h"
#include "eval/findiff.h"
#include "model/model.h"

namespace {

constexpr double kForwardRelStep = 1.4901161193847656e-08;  // 2^-26
constexpr double kEps = 2.220446049250313e-16;               // 2^-52
// Used where no matrix element exists to compare with. A difference quotient no larger in
// magnitude than this, ten times kEps, counts as zero there. The test is absolute and ignores the
// caller's tolerances.
constexpr double kMissingThreshold = 2.220446049250313e-15;
constexpr double kEqualBoundTol = 4.440892098500626e-16;     // 2^-51
const char *const kRule = "-------------------------------------------------------------------------\n";

// The cube root of the machine precision, about 6.06e-6, balances the truncation error of a
// central difference, which shrinks with the square of the step, against rounding. It is computed
// once, on the first call.
double centralRelStep() {
  static const double step = std::pow(kEps, 0.333333);
  return step;
}

// Absolute step for a coordinate at xi. The floor of 1.0 keeps the step from vanishing near zero:
// a forward check uses about 1.49e-8 at xi = 0.001 and about 1.49e-6 at xi = 100. The result is
// positive for finite xi, and type 2 selects the central step.
double checkStep(double xi, int type) {
  return (type == 1 ? kForwardRelStep : centralRelStep()) * std::max(1.0, std::fabs(xi));
}

// Null when no names are set or this variable has none. The reports then leave the name out or
// print the index instead.
const char *varName(const VPR_context *ctx, int j) {
  return ctx->prob.xNames ? ctx->prob.xNames[j] : nullptr;
}
const char *conName(const VPR_context *ctx, int i) {
  return ctx->prob.cNames ? ctx->prob.cNames[i] : nullptr;
}

// Tolerance line and value lines of one reported element.
void printToleranceLine(VPR_context *ctx, bool relFail, bool absFail, double relTol, double absTol) {
  // The last branch assumes a relative failure, so call this only for an element that failed at
  // least one test.
  if (relFail && absFail)
    vpr_printf(ctx, "     exceeds the derivative check relative and absolute tolerances of %e / %e.\n", relTol, absTol);
  else if (absFail)
    vpr_printf(ctx, "     exceeds the derivative check absolute tolerance of %e.\n", absTol);
  else
    vpr_printf(ctx, "     exceeds the derivative check relative tolerance of %e.\n", relTol);
}

void printValueLines(VPR_context *ctx, double a, double d, double rel, double abs) {
  vpr_printf(ctx, "     analytic (user-supplied) value = %20.12e,\n", a);
  vpr_printf(ctx, "     finite-difference value        = %20.12e,\n", d);
  vpr_printf(ctx, "     |rel diff| = %11.4e, |abs diff| = %11.4e\n", rel, abs);
}

// One comparison: analytic a against finite difference d. A value that is not a finite number
// can never be confirmed: it counts as an infinite difference, reported by both tests.
struct Comparison {
  // The scale comes from the analytic value alone and is at least 1, so below magnitude 1 the
  // relative test acts as an absolute one. With a = 200 and d = 201, abs is 1, scale 200 and rel
  // 0.005: a relTol of 0.01 passes, while an absTol of 0.1 fails in mode 1.
  double abs, scale, rel;
  bool relFail, absFail, nonFinite;
  Comparison(double a, double d, int mode, double absTol, double relTol) {
    // The explicit flag is needed because comparisons with NaN are false, so a NaN difference
    // would otherwise pass both tests unnoticed.
    nonFinite = !std::isfinite(a) || !std::isfinite(d);
    abs = nonFinite ? HUGE_VAL : std::fabs(d - a);
    // An infinite a must not become the scale: infinity divided by infinity is NaN, and rel would
    // then be lost in the running maximum.
    scale = std::isfinite(a) ? std::max(1.0, std::fabs(a)) : 1.0;
    rel = abs / scale;
    relFail = nonFinite || abs > scale * relTol;
    // Mode 1, used by VPR_check_first_ders, applies the absolute tolerance as well. Mode 0, used
    // by the solve-start check and the second derivatives, leaves it out.
    absFail = mode == 1 && (nonFinite || abs > absTol);
  }
  bool reported() const { return relFail || absFail; }
};

// Work arrays of the checker, released together.
void releaseWork(VPR_context *ctx) {
  // Some paths come here twice, for example when terminateCheck has run before the end of
  // checkDerivsByCallback.
  vpr_free_double(&ctx->ev.dcRows);
  vpr_free_double(&ctx->ev.dcGrad);
  vpr_free_double(&ctx->ev.dcJac);
}

// Empty parts are skipped, so the array of a part with no elements is not allocated here. The code
// that fills or reads these arrays has to respect the same zero counts.
void allocateWork(VPR_context *ctx, int nRows, int nVars, long long nnz) {
  if (nRows > 0) vpr_malloc_double(ctx, &ctx->ev.dcRows, (uint64_t)nRows);
  if (nVars > 0) vpr_malloc_double(ctx, &ctx->ev.dcGrad, (uint64_t)nVars);
  if (nnz > 0) vpr_malloc_double(ctx, &ctx->ev.dcJac, (uint64_t)nnz);
}

// Owned scratch array through the allocation helpers, released at scope end.
struct Scratch {
  // Stays null for a count of zero, which callers use to switch off an array they do not need. The
  // destructor covers the early returns too. Do not copy a Scratch: both copies would release the
  // same pointer.
  double *p = nullptr;
  Scratch(VPR_context *ctx, long long count) {
    if (count > 0) vpr_malloc_double(ctx, &p, (uint64_t)count);
  }
  ~Scratch() { vpr_free_double(&p); }
};

// Common exit after a failed callback. The cause is taken from ps: an evaluation error gives its
// own code, and otherwise the return code already stored there is passed on.
int terminateCheck(VPR_context *ctx) {
  releaseWork(ctx);
  if (ctx->ps.evalOk == 0) {
    vpr_printf(ctx, "WARNING: Evaluation error in derivative check.\n");
    vpr_printf(ctx, "         Terminating derivative check.\n");
    return VPR_RC_EVALUATION_FAILURE;
  }
  vpr_printf(ctx, "WARNING: Error in derivative check.\n");
  vpr_printf(ctx, "         Terminating derivative check.\n");
  return ctx->ps.returnCode;
}

// Random point of the solve-start check (generator state 0).
void randomPoint(VPR_context *ctx, int n, double *x) {
  const ProblemData &p = ctx->prob;
  const double big = ctx->opt.bndrange;
  // The fixed start state makes the point the same on each run for the same bounds, so a reported
  // discrepancy can be reproduced.
  int32_t state = 0;
  for (int i = 0; i < n; i++) {
    const double lo = p.xLoBnds ? p.xLoBnds[i] : -big, up = p.xUpBnds ? p.xUpBnds[i] : big;
    // A fixed variable takes its bound and draws no number, so the generator does not advance for
    // it.
    if (equalFloats(lo, up, kEqualBoundTol)) {
      x[i] = up;
      continue;
    }
    const double e = genRanNum(&state);
    const bool hasLo = lo > -big, hasUp = up < big;
    // With a draw e of 0.25, bounds 2 and 6 give 3. With only a lower bound, e itself is used if
    // it lies above the bound, else the bound is shifted: lower bound -2 gives 0.25 and lower
    // bound 5 gives 5.25. The case with only an upper bound mirrors this, so upper bound -4 gives
    // -4.25.
    if (hasLo && hasUp)
      x[i] = lo + (up - lo) * e;
    else if (hasLo)
      x[i] = e > lo ? e : lo + e;
    else if (hasUp)
      x[i] = e < up ? e : up - e;
    else
      x[i] = e;
  }
}

// ---------------------------------------------------------------------------------------------
// Second derivatives.
// ---------------------------------------------------------------------------------------------
struct SecondOrderCheck {
  VPR_context *ctx;
  void *userParams;
  int n;
  bool lsq;
  double *lambda;
  // Buffers for the raw callback results, overwritten by each evaluation, including the Hessian
  // callbacks of checkSecondDerivatives. Anything needed later must be copied out, as
  // lagrangianGradient does into g.
  Scratch rows, grad, jac;
  SecondOrderCheck(VPR_context *c, void *up, int nVars, int nRows, long long nnz, bool isLsq, double *lam)
      : ctx(c), userParams(up), n(nVars), lsq(isLsq), lambda(lam), rows(c, nRows), grad(c, nVars), jac(c, nnz) {}

  // Gradient of the Lagrangian at y into g; false when an evaluation failed.
  bool lagrangianGradient(const double *y, double *g) {
    double f = 0.0;
    if (!callbackForFCGA(ctx, y, lambda, &f, rows.p, grad.p, jac.p, nullptr, nullptr, userParams)) return false;
    for (int i = 0; i < n; i++) g[i] = grad.p[i];
    // Adds the multiplier-weighted Jacobian rows, giving the gradient of f plus the sum of
    // lambda[i] * c[i]. Bound multipliers can be left out because their terms are linear in x and
    // cancel in the gradient differences. In the least-squares case the callback's gradient is
    // used unchanged.
    if (!lsq) {
      const ProblemData &p = ctx->prob;
      for (long long k = 0; k < p.nnzJ; k++) g[p.jacIndexVars[k]] += jac.p[k] * lambda[p.jacIndexCons[k]];
    }
    return true;
  }
};

// Returns -1 when the part could not be performed, else 1 when something was reported, 0 if not.
int checkSecondDerivatives(VPR_context *ctx, double *x, double *lambdaIn, int type, void *userParams,
                           double relTol, double *maxDiff) {
  ProblemData &p = ctx->prob;
  int nV, nR, nMult;
  long long nnz;
  double *unusedRows, *unusedJac;
  const bool lsq = lsqSettings(ctx, &nV, &nR, &nMult, &nnz, &unusedRows, &unusedJac) == 1;
  const int multCount = lsq ? p.lsqN : p.n + p.m;
  Scratch randomLambda(ctx, lambdaIn ? 0 : multCount);
  double *lambda = lambdaIn;
  if (!lambda) {
    int32_t state = 0;
    // The shift by 1.0 moves the draws away from zero, since a zero multiplier would hide the
    // curvature of its constraint. A draw of 0.25 gives 1.25.
    for (int i = 0; i < multCount; i++) randomLambda.p[i] = genRanNum(&state) + 1.0;
    lambda = randomLambda.p;
  }
  SecondOrderCheck lag(ctx, userParams, nV, nR, nnz, lsq, lambda);
  // Chooses between two tests: the stored Hessian compared column by column, or one Hessian-vector
  // product along a random direction. Only the arrays of the chosen test are allocated below.
  const bool exact = ctx->opt.hessopt == 1;
  Scratch hess(ctx, exact ? p.nnzH : 0), v(ctx, exact ? 0 : nV), hv(ctx, exact ? 0 : nV);
  Scratch g0(ctx, nV), gA(ctx, nV), gB(ctx, nV), y(ctx, nV);
  double f = 0.0;
  if (exact) {
    if (!callbackForH(ctx, EVALH, x, lambda, &f, lag.rows.p, lag.grad.p, lag.jac.p, hess.p, nullptr, userParams))
      return -1;
  } else {
    int32_t state = 0;
    // The callback reads the direction from hv and puts the product in the same array, so v keeps
    // a copy of the direction for the displaced points below.
    for (int i = 0; i < nV; i++) v.p[i] = hv.p[i] = genRanNum(&state);
    if (!callbackForH(ctx, EVALHV, x, lambda, &f, lag.rows.p, lag.grad.p, lag.jac.p, nullptr, hv.p, userParams))
      return -1;
  }
  // Only the forward formula needs the gradient at x itself. The central one uses two displaced
  // points and saves this evaluation.
  if (type == 1 && !lag.lagrangianGradient(x, g0.p)) return -1;
  int reported = 0;
  if (exact) {
    // Each variable costs one gradient evaluation with forward differences and two with central
    // ones. Moving x[i] alone yields column i of the Hessian.
    for (int i = 0; i < nV; i++) {
      const double saved = x[i], h = checkStep(saved, type);
      x[i] = saved + h;
      bool ok = lag.lagrangianGradient(x, type == 1 ? gB.p : gA.p);
      if (ok && type == 2) {
        x[i] = saved - h;
        ok = lag.lagrangianGradient(x, gB.p);
      }
      // Puts back the saved value, since subtracting h could leave a rounding error. It comes
      // before the failure test so that the caller's x is intact on every exit.
      x[i] = saved;
      if (!ok) return -1;
      // The divisor is the second point minus the first. In the central case gA belongs to x + h
      // and gB to x - h, hence -2h. For a gradient x*x at x = 3 with h = 0.5, (6.25 - 12.25) / -1
      // gives 6, the exact derivative.
      if (type == 1)
        reported |= computeAndCompareDer2(ctx, i, EVALH, g0.p, gB.p, hess.p, relTol, h, maxDiff);
      else
        reported |= computeAndCompareDer2(ctx, i, EVALH, gA.p, gB.p, hess.p, relTol, -2 * h, maxDiff);
    }
    return reported;
  }
  double norm = 0.0;
  for (int i = 0; i < nV; i++) norm += x[i] * x[i];
  norm = std::sqrt(norm);
  // One step serves the whole direction, so it is scaled by the length of x. For x = (3, 4) the
  // norm is 5 and the forward step is 6 * 2^-26, about 8.9e-8. The displaced points go into y, and
  // x is not touched.
  const double d = (norm + 1.0) * (type == 1 ? kForwardRelStep : centralRelStep());
  for (int i = 0; i < nV; i++) y.p[i] = x[i] + d * v.p[i];
  if (!lag.lagrangianGradient(y.p, type == 1 ? gB.p : gA.p)) return -1;
  if (type == 1) return computeAndCompareDer2(ctx, 0, EVALHV, g0.p, gB.p, hv.p, relTol, d, maxDiff);
  for (int i = 0; i < nV; i++) y.p[i] = x[i] - d * v.p[i];
  if (!lag.lagrangianGradient(y.p, gB.p)) return -1;
  return computeAndCompareDer2(ctx, 0, EVALHV, gA.p, gB.p, hv.p, relTol, -2 * d, maxDiff);
}

// Needs the x pointer as the caller gave it: a null x selects the message about a random point, so
// this has to run before checkDerivsByCallback substitutes its own point.
void printCheckHeader(VPR_context *ctx, const double *x, int type, double relTol) {
  const int which = ctx->opt.derivcheck;
  const char *kind = type == 2 ? "central" : "forward";
  vpr_printf(ctx, "%s", kRule);
  vpr_printf(ctx, "Vorpex Derivative Check Information\n\n");
  if (which == 1)
    vpr_printf(ctx, "Checking 1st derivatives with %s finite differences.\n", kind);
  else if (which == 2)
    vpr_printf(ctx, "Checking 2nd derivatives (Hessian) with %s finite differences.\n", kind);
  else
    vpr_printf(ctx, "Checking all derivatives with %s finite differences.\n", kind);
  if (x)
    vpr_printf(ctx, "Derivative check performed at user-supplied initial 'x' point.\n");
  else
    vpr_printf(ctx, "Derivative check performed at randomly generated 'x' point.\n");
  if (which == 2 || which == 3) {
    if (ctx->noInitialLambda)
      vpr_printf(ctx, "Derivative check performed at randomly generated 'lambda'.\n");
    else
      vpr_printf(ctx, "Derivative check performed at user-supplied initial 'lambda'.\n");
  }
  vpr_printf(ctx, "Printing relative differences > %12.4e.\n", relTol);
}

// When this is false there is nothing of the user's to compare, and checkDerivsByCallback returns
// 0 without printing. A model context with no model record counts as false.
bool userSuppliesFirstDerivatives(const VPR_context *ctx) {
  if (ctx->isModelApi) return ctx->modelRecord && ctx->modelRecord->userDerivs;
  return ctx->opt.gradopt == 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Comparisons.
// ---------------------------------------------------------------------------------------------
int computeAndCompareDer1(VPR_context *ctx, int j, int reportMode, const double *analyticGrad,
                          const double *A, const double *B, double absTol, double relTol, double h,
                          double fA, double fB, const double *analyticJac, double *maxObjGradDiff,
                          double *maxJacDiff) {
  int reported = 0;
  {
    // h is the signed distance from the point of fA and A to the point of fB and B. It is negative
    // in central checks, where the first point is the upper one.
    const double a = analyticGrad[j], d = (fB - fA) / h;
    Comparison cmp(a, d, reportMode, absTol, relTol);
    if (cmp.nonFinite) ctx->ev.dcNonFinite = 1;
    *maxObjGradDiff = std::max(*maxObjGradDiff, cmp.rel);
    if (cmp.reported()) {
      reported = 1;
      vpr_printf(ctx, "\nWARNING: The discrepancy for objective gradient element objGrad[%d]\n", j);
      if (const char *name = varName(ctx, j)) vpr_printf(ctx, "     corresponding to variable %s,\n", name);
      printToleranceLine(ctx, cmp.relFail, cmp.absFail, relTol, absTol);
      printValueLines(ctx, a, d, cmp.rel, cmp.abs);
    }
  }
  if (ctx->isLsq || ctx->prob.m == 0) return reported;
  const FinDiffMap *map = finDiffJacobianMap(ctx);
  const ProblemData &p = ctx->prob;
  std::vector<char> hasEntry((size_t)p.m, 0);
  // The map lists the Jacobian entries by variable: those of j lie from start[j] up to, but not
  // including, start[j + 1]. pos gives the index into the user's jac array and row the constraint.
  // With starts 0, 2, 3, variable 1 has the single entry 2.
  for (int64_t e = map->start[j]; e < map->start[j + 1]; e++) {
    const int64_t k = map->pos[e];
    const int row = map->row[e];
    hasEntry[(size_t)row] = 1;
    const double a = analyticJac[k], d = (B[row] - A[row]) / h;
    Comparison cmp(a, d, reportMode, absTol, relTol);
    if (cmp.nonFinite) ctx->ev.dcNonFinite = 1;
    *maxJacDiff = std::max(*maxJacDiff, cmp.rel);
    if (!cmp.reported()) continue;
    reported = 1;
    vpr_printf(ctx, "\nWARNING: The discrepancy for Jacobian element jac[%lld]\n", (long long)k);
    const char *cn = conName(ctx, row), *vn = varName(ctx, j);
    if (!cmp.absFail) {
      vpr_printf(ctx, "     corresponding to");
      if (cn) vpr_printf(ctx, "     Constraint %s,", cn); else vpr_printf(ctx, "     Constraint c[%d],", row);
      if (vn) vpr_printf(ctx, " Variable %s,\n", vn); else vpr_printf(ctx, " Variable x[%d],\n", j);
    } else {
      vpr_printf(ctx, "     corresponding to:\n");
      if (cn) vpr_printf(ctx, "     Constraint %15s,", cn); else vpr_printf(ctx, "     Constraint %8d,", row);
      if (vn) vpr_printf(ctx, "  Variable   %15s,\n", vn); else vpr_printf(ctx, "  Variable   %8d,\n", j);
    }
    printToleranceLine(ctx, cmp.relFail, cmp.absFail, relTol, absTol);
    printValueLines(ctx, a, d, cmp.rel, cmp.abs);
  }
  bool first = true;
  // Constraints without a declared entry for this variable should not react to the step. A
  // difference above the threshold suggests an element absent from the sparsity pattern.
  for (int i = 0; i < p.m; i++) {
    if (hasEntry[(size_t)i]) continue;
    const double d = (B[i] - A[i]) / h;
    if (std::fabs(d) <= kMissingThreshold) continue;
    // A NaN reaches this point because the threshold comparison above is false for it. It enters
    // the maximum as infinity, since std::max would keep the old value and drop the NaN.
    if (!std::isfinite(d)) ctx->ev.dcNonFinite = 1;
    *maxJacDiff = std::max(*maxJacDiff, std::isnan(d) ? HUGE_VAL : std::fabs(d));
    reported = 1;
    if (first) {
      vpr_printf(ctx, "WARNING: Nonzero constraint derivative found with no Jacobian element.\n");
      vpr_printf(ctx, "         Sparsity pattern of Jacobian may be wrong.\n");
      first = false;
    }
    vpr_printf(ctx, "         @c[%d]/@x[%d] = %15.7e\n", i, j, d);
  }
  return reported;
}

int computeAndCompareDer2(VPR_context *ctx, int j, int requestCode, const double *gA,
                          const double *gB, const double *analytic, double relTol, double h,
                          double *maxDiff) {
  const ProblemData &p = ctx->prob;
  int reported = 0;
  // The product is compared as one vector, so j plays no part and callers pass 0.
  if (requestCode == EVALHV) {
    for (int i = 0; i < p.n; i++) {
      const double a = analytic[i], d = (gB[i] - gA[i]) / h;
      Comparison cmp(a, d, 0, 0.0, relTol);
      if (cmp.nonFinite) ctx->ev.dcNonFinite = 1;
      *maxDiff = std::max(*maxDiff, cmp.rel);
      if (!cmp.reported()) continue;
      reported = 1;
      vpr_printf(ctx, "\nWARNING: The discrepancy for Hessian-vector product element hessvec[%d]\n", i);
      vpr_printf(ctx, "     corresponding to");
      if (const char *vn = varName(ctx, i)) vpr_printf(ctx, " Variable Index  %15s,\n", vn);
      else vpr_printf(ctx, " Variable Index  %8d,\n", i);
      printToleranceLine(ctx, true, false, relTol, 0.0);
      printValueLines(ctx, a, d, cmp.rel, cmp.abs);
    }
    return reported;
  }
  // Marks which rows 0 to j of column j have a stored element, for the search for absent ones
  // below.
  std::vector<char> hasEntry((size_t)j + 1, 0);
  for (long long k = 0; k < p.nnzH; k++) {
    // The Hessian elements are in no assumed order, so the whole list is scanned for each column.
    if (p.hessIndexCols[k] != j) continue;
    const int row = p.hessIndexRows[k];
    if (row >= 0 && row <= j) hasEntry[(size_t)row] = 1;
    const double a = analytic[k], d = (gB[row] - gA[row]) / h;
    Comparison cmp(a, d, 0, 0.0, relTol);
    if (cmp.nonFinite) ctx->ev.dcNonFinite = 1;
    *maxDiff = std::max(*maxDiff, cmp.rel);
    if (!cmp.reported()) continue;
    reported = 1;
    vpr_printf(ctx, "\nWARNING: The discrepancy for Hessian element hess[%lld]\n", k);
    vpr_printf(ctx, "     corresponding to");
    const char *rn = varName(ctx, row), *cn = varName(ctx, j);
    if (rn) vpr_printf(ctx, "     Row Index    %15s,", rn); else vpr_printf(ctx, "     Row Index    %8d,", row);
    if (cn) vpr_printf(ctx, " Column Index  %15s,\n", cn); else vpr_printf(ctx, " Column Index  %8d,\n", j);
    printToleranceLine(ctx, true, false, relTol, 0.0);
    printValueLines(ctx, a, d, cmp.rel, cmp.abs);
  }
  bool first = true;
  // Only the upper triangle is searched, because the Hessian is symmetric. With three variables,
  // column 1 looks at rows 0 and 1, and the pair of variables 1 and 2 is examined when column 2 is
  // processed.
  for (int i = 0; i <= j; i++) {
    if (hasEntry[(size_t)i]) continue;
    const double d = (gB[i] - gA[i]) / h;
    if (std::fabs(d) <= kMissingThreshold) continue;
    if (!std::isfinite(d)) ctx->ev.dcNonFinite = 1;
    *maxDiff = std::max(*maxDiff, std::isnan(d) ? HUGE_VAL : std::fabs(d));
    reported = 1;
    if (first) {
      vpr_printf(ctx, "WARNING: Nonzero second derivative found with no Hessian element.\n");
      vpr_printf(ctx, "         Sparsity pattern of Hessian may be wrong.\n");
      first = false;
    }
    vpr_printf(ctx, "         Hess[%d,%d] = %15.7e\n", i, j, d);
  }
  return reported;
}

// ---------------------------------------------------------------------------------------------
// First derivatives.
// ---------------------------------------------------------------------------------------------
int checkDer1ByCallback(VPR_context *ctx, double *x, int type, int reportMode,
                        double *maxObjGradDiff, double *maxJacDiff, double absTol, double relTol,
                        void *userParams) {
  int nV, nR, nMult;
  long long nnz;
  double *unusedRows, *unusedJac;
  lsqSettings(ctx, &nV, &nR, &nMult, &nnz, &unusedRows, &unusedJac);
  allocateWork(ctx, nR, nV, nnz);
  EvalData &ev = ctx->ev;
  double fA = 0.0;
  // One call at the unperturbed x supplies the analytic gradient and Jacobian for both methods,
  // and also the base values that forward differences reuse for each variable.
  if (!callbackForFCGA(ctx, x, nullptr, &fA, ev.dcRows, ev.dcGrad, ev.dcJac, nullptr, nullptr, userParams))
    return terminateCheck(ctx);
  if (nV == 0) return 0;
  Scratch rowsB(ctx, nR);
  int reported = 0;
  for (int i = 0; i < nV; i++) {
    const double saved = x[i], h = checkStep(saved, type);
    double fB = 0.0, divisor = h;
    x[i] = saved + h;
    int code;
    if (type == 1) {
      code = callbackForFC(ctx, EVALFC, x, nullptr, &fB, rowsB.p, nullptr, nullptr, nullptr, nullptr, userParams);
    } else {
      // The central method overwrites fA and dcRows with the values at the upper point. The
      // analytic arrays are not passed to these calls, so they keep the derivatives taken at x.
      code = callbackForFC(ctx, EVALFC, x, nullptr, &fA, ev.dcRows, nullptr, nullptr, nullptr, nullptr, userParams);
      if (code == 0) {
        x[i] = saved - h;
        code = callbackForFC(ctx, EVALFC, x, nullptr, &fB, rowsB.p, nullptr, nullptr, nullptr, nullptr, userParams);
      }
      divisor = -2 * h;
    }
    // Restored before the code is looked at, so a failed evaluation also leaves x as it was.
    x[i] = saved;
    if (code != 0) return terminateCheck(ctx);
    reported |= computeAndCompareDer1(ctx, i, reportMode, ev.dcGrad, ev.dcRows, rowsB.p, absTol, relTol,
                                      divisor, fA, fB, ev.dcJac, maxObjGradDiff, maxJacDiff);
  }
  return reported;
}

int checkDerivsByCallback(VPR_context *ctx, double *x, double *lambda, int derivcheckType,
                          void *userParams, double absTol, double relTol) {
  if (!userSuppliesFirstDerivatives(ctx)) return 0;
  const int which = ctx->opt.derivcheck;
  const bool first = which == 1 || which == 3, second = which == 2 || which == 3;
  printCheckHeader(ctx, x, derivcheckType, relTol);
  int nV, nR, nMult;
  long long nnz;
  double *unusedRows, *unusedJac;
  const bool lsq = lsqSettings(ctx, &nV, &nR, &nMult, &nnz, &unusedRows, &unusedJac) == 1;
  allocateWork(ctx, nR, nV, nnz);
  Scratch point(ctx, x ? 0 : nV);
  if (!x) {
    randomPoint(ctx, nV, point.p);
    x = point.p;
  }
  double maxObj = 0.0, maxJac = 0.0, maxHess = 0.0;
  int d1 = 0;
  if (first) d1 = checkDer1ByCallback(ctx, x, derivcheckType, 0, &maxObj, &maxJac, absTol, relTol, userParams);
  int d2 = 0;
  bool secondPerformed = false;
  if (second) {
    const int hessopt = ctx->opt.hessopt;
    // Only option 1, the full Hessian, and option 5, the Hessian-vector product, have a user
    // routine that checkSecondDerivatives can compare.
    if (hessopt != 1 && hessopt != 5) {
      vpr_printf(ctx, "\nWARNING: Hessian derivative check requires user-supplied Hessian option.\n");
      vpr_printf(ctx, "         Skipping the Hessian derivative check.\n");
    } else {
      const bool noLambda = ctx->noInitialLambda || !lambda;
      // A null lambda makes checkSecondDerivatives draw its own multipliers. It works with its own
      // arrays, so it can run even after the first part has ended early and released the shared
      // ones.
      int r = checkSecondDerivatives(ctx, x, noLambda ? nullptr : lambda, derivcheckType, userParams, relTol, &maxHess);
      secondPerformed = r >= 0;
      d2 = r > 0 ? 1 : 0;
    }
  }
  if (first && d1 >= 0) {
    vpr_printf(ctx, "\nMaximum relative difference in the objective gradient = %12.4e.\n", maxObj);
    if (!lsq && ctx->prob.m > 0)
      vpr_printf(ctx, "Maximum relative difference in the Jacobian           = %12.4e.\n", maxJac);
  }
  if (second && secondPerformed) {
    if (!first) vpr_printf(ctx, "\n");
    if (ctx->opt.hessopt == 1)
      vpr_printf(ctx, "Maximum relative difference in the Hessian            = %12.4e.\n", maxHess);
    else
      vpr_printf(ctx, "Maximum relative difference in the Hessian product    = %12.4e.\n", maxHess);
  }
  // A negative d1 with no second-derivative discrepancy prints neither verdict, because the first
  // part was broken off.
  if (d1 > 0 || d2 > 0) {
    ctx->ps.returnCode = VPR_RC_DERIVCHECK_FAILURE;
    vpr_printf(ctx, "Derivative check failed.\n");
  } else if (d1 >= 0) {
    vpr_printf(ctx, "Derivative check passed.\n");
  }
  vpr_printf(ctx, "%s", kRule);
  vpr_printf(ctx, "\n");
  releaseWork(ctx);
  // 0 means no discrepancy, 1 first derivatives, 2 second derivatives and 3 both. A negative code
  // from the first part is returned unchanged.
  return d1 + ((d2 > 0 && d1 >= 0) ? 2 : 0);
}

// ---------------------------------------------------------------------------------------------
// VPR_check_first_ders.
// ---------------------------------------------------------------------------------------------
namespace {

// Ends a reverse-communication check: the perturbed coordinate is put back, the work arrays are
// released and the state returns to idle.
int endReverseCheck(VPR_context *ctx, double *x, int code) {
  EvalData &ev = ctx->ev;
  // State 3 has a displaced coordinate with either method. State 2 has one only in the central
  // method, since the forward method is then still waiting for derivatives at the original point.
  const bool perturbed = ev.dcState == 3 || (ev.dcMethod == 2 && ev.dcState == 2);
  if (perturbed && x && ev.dcVarIndex >= 0 && ev.dcVarIndex < ctx->prob.n) x[ev.dcVarIndex] = ev.dcSavedX;
  releaseWork(ctx);
  ev.dcState = 0;
  return code;
}

// Result of a finished VPR_check_first_ders: 0, or -523 when a value was not a finite number
// (such an element was reported like any discrepancy; it can never pass).
int finishedCheckResult(VPR_context *ctx) {
  // The flag gathers over all variables of one check and is cleared when the next one starts.
  // Finite discrepancies are only printed and do not change the result.
  if (!ctx->ev.dcNonFinite) return 0;
  vpr_printf(ctx, "ERROR: The derivative check met values that are not finite numbers (NaN or infinite).\n");
  return VPR_RC_DERIVCHECK_FAILURE;
}

// Moves x_i by the check's step and remembers the coordinate.
double perturb(VPR_context *ctx, double *x, int i) {
  // The coordinate moved before must already be restored, because only one index and one saved
  // value are kept.
  EvalData &ev = ctx->ev;
  ev.dcVarIndex = i;
  ev.dcSavedX = x[i];
  const double h = checkStep(x[i], ev.dcMethod);
  x[i] = ev.dcSavedX + h;
  return h;
}

int firstDersHeaderAndStart(VPR_context *ctx, double *x, int method, double absThreshold,
                            double relThreshold, void *userParams) {
  if (!x) {
    vpr_printf(ctx, "ERROR: VPR_check_first_ders given a NULL pointer for x.\n");
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  if (method != 1 && method != 2) {
    vpr_printf(ctx, "ERROR: Bad value %d for 'finiteDiffMethod' in VPR_check_first_ders.\n", method);
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  char release[14];
  VPR_get_release(14, release);
  vpr_printf(ctx, "\n");
  vpr_printf(ctx, "-----------------------------------------------------\n");
  vpr_printf(ctx, "                 %s\n", release);
  if (method == 1)
    vpr_printf(ctx, "Check 1st Derivatives with Forward Finite Differences\n");
  else
    vpr_printf(ctx, "Check 1st Derivatives with Central Finite Differences\n");
  vpr_printf(ctx, "    Print absolute differences > %12.4e\n", absThreshold);
  vpr_printf(ctx, "      and relative differences > %12.4e\n", relThreshold);
  vpr_printf(ctx, "-----------------------------------------------------\n\n");
  const ProblemData &p = ctx->prob;
  ctx->ev.dcNonFinite = 0;
  allocateWork(ctx, p.m, p.n, p.nnzJ);
  // Both routines must come from the same pair, either the plain or the 64 variants. The whole
  // check then finishes within this one call, with no reverse communication.
  const bool full = (ctx->func_callback && ctx->grad_callback) || (ctx->func_callback64 && ctx->grad_callback64);
  const bool any = ctx->func_callback || ctx->grad_callback || ctx->func_callback64 || ctx->grad_callback64;
  if (full) {
    // The routines run under the context's mutex: marking the context as solving makes a setter
    // or VPR_free called from inside them refuse with -515 instead of waiting on that mutex.
    struct SolvingMark {
      // The destructor puts the flag back on every way out, including an exception that leaves the
      // check.
      VPR_context *ctx;
      int32_t saved;
      ~SolvingMark() { ctx->isSolving = saved; }
    } mark{ctx, ctx->isSolving};
    ctx->isSolving = 1;
    double maxObj = 0.0, maxJac = 0.0;
    int r = checkDer1ByCallback(ctx, x, method, 1, &maxObj, &maxJac, absThreshold, relThreshold, userParams);
    releaseWork(ctx);
    // A result of 1 only says that discrepancies were printed, so it is replaced by the finished
    // result. Negative codes pass through.
    return r >= 0 ? finishedCheckResult(ctx) : r;
  }
  if (any) {
    vpr_printf(ctx, "ERROR: VPR_check_first_ders cannot run with partial callbacks.\n");
    vpr_printf(ctx, "       Must set both func_callback and grad_callback, or neither.\n");
    releaseWork(ctx);
    return VPR_RC_CALLBACK_FAILURE;
  }
  ctx->ev.dcState = 1;
  ctx->ev.dcMethod = method;
  // A return of 1 asks the caller for function values at the current x, and 2 asks for first
  // derivatives. The forward method starts with the values and the central one with the
  // derivatives.
  return method == 1 ? 1 : 2;
}

int firstDersStep(VPR_context *ctx, double *x, double absThreshold, double relThreshold,
                  int evalStatus, double obj, const double *c, const double *objGrad,
                  const double *jac) {
  EvalData &ev = ctx->ev;
  const ProblemData &p = ctx->prob;
  if (!x) return endReverseCheck(ctx, x, VPR_RC_NULL_ARGUMENT);
  if (evalStatus != 0) return endReverseCheck(ctx, x, VPR_RC_EVALUATION_FAILURE);
  const bool forward = ev.dcMethod == 1;
  // Works out what the caller was asked for. State 3 always expects values. State 1 expects them
  // in the forward method and state 2 in the central one, and the remaining two cases expect
  // derivatives.
  const bool needValues = ev.dcState == 3 || (ev.dcState == 1) == forward;
  // Null arrays are accepted where the problem has no such elements, for example c with no
  // constraints.
  if (needValues && !c && p.m > 0) return endReverseCheck(ctx, x, VPR_RC_NULL_ARGUMENT);
  if (!needValues && ((!objGrad && p.n > 0) || (!jac && p.nnzJ > 0)))
    return endReverseCheck(ctx, x, VPR_RC_NULL_ARGUMENT);
  // In the forward method this runs once and stores the base point. In the central method it runs
  // for each variable and stores the upper point.
  auto saveValues = [&] {
    ev.dcObj = obj;
    if (p.m > 0) memcpy(ev.dcRows, c, sizeof(double) * (size_t)p.m);
  };
  auto saveDerivatives = [&] {
    if (p.n > 0) memcpy(ev.dcGrad, objGrad, sizeof(double) * (size_t)p.n);
    if (p.nnzJ > 0) memcpy(ev.dcJac, jac, sizeof(double) * (size_t)p.nnzJ);
  };
  if (ev.dcState == 1) {
    if (forward) {
      saveValues();
      ev.dcState = 2;
      return 2;
    }
    saveDerivatives();
    if (p.n == 0) return endReverseCheck(ctx, x, 0);
    perturb(ctx, x, 0);
    ev.dcState = 2;
    return 1;
  }
  if (ev.dcState == 2) {
    if (forward) {
      saveDerivatives();
      if (p.n == 0) return endReverseCheck(ctx, x, 0);
      ev.dcDivisor = perturb(ctx, x, 0);
      ev.dcState = 3;
      return 1;
    }
    saveValues();
    // The step is computed from the saved coordinate, because x now holds the displaced one. This
    // gives the same h as perturb, so the two points lie symmetrically about the original.
    const double h = checkStep(ev.dcSavedX, 2);
    x[ev.dcVarIndex] = ev.dcSavedX - h;
    ev.dcDivisor = -2 * h;
    ev.dcState = 3;
    return 1;
  }
  // State 3: values at the second point of variable i.
  const int i = ev.dcVarIndex;
  double maxObj = 0.0, maxJac = 0.0;
  // The stored values are the first point and the arguments of this call the second, matching the
  // sign of dcDivisor. The return value is not needed because discrepancies are reported by
  // printing.
  computeAndCompareDer1(ctx, i, 1, ev.dcGrad, ev.dcRows, c, absThreshold, relThreshold, ev.dcDivisor,
                        ev.dcObj, obj, ev.dcJac, &maxObj, &maxJac);
  x[i] = ev.dcSavedX;
  if (i + 1 >= p.n) {
    releaseWork(ctx);
    ev.dcState = 0;
    return finishedCheckResult(ctx);
  }
  // Moves on to the next variable. The forward method stays in state 3, since its base values
  // still hold, while the central method returns to state 2 to collect a new upper point.
  const double h = perturb(ctx, x, i + 1);
  if (forward) {
    ev.dcDivisor = h;
    return 1;
  }
  ev.dcState = 2;
  return 1;
}

}  // namespace

// Without callbacks the caller repeats the call, evaluating at the x left by the previous one,
// until the result is 0 or negative. For two variables the forward method returns 1, 2, 1, 1, 0;
// for one variable the central method returns 2, 1, 1, 0. x must stay unchanged between calls, as
// its coordinates are displaced and restored here. finiteDiffMethod and userParams are read only
// by the starting call, the thresholds by each call.
extern "C" VPR_API int VPR_check_first_ders(VPR_context_ptr ctx, double *const x,
                                            const int finiteDiffMethod, const double absThreshold,
                                            const double relThreshold, const int evalStatus,
                                            const double obj, const double *const c,
                                            const double *const objGrad, const double *const jac,
                                            void *userParams) {
  if (vpr_magic_check(ctx, 0, "VPR_check_first_ders")) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError || !ctx->problemDefined) return VPR_RC_CALL_NOT_ALLOWED;
  if (ctx->isSolving) {
    vpr_printf(ctx, "WARNING: Cannot call VPR_check_first_ders while solving.\n");
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  // Tested before the lock below, so that a call from a thread already inside the context is
  // refused and does not wait for itself.
  if (vpr_mutex_held_here(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  int rc = vpr_guard(ctx, [&] {
    VprLock lock(ctx);
    if (ctx->ev.dcState == 0)
      return firstDersHeaderAndStart(ctx, x, finiteDiffMethod, absThreshold, relThreshold, userParams);
    return firstDersStep(ctx, x, absThreshold, relThreshold, evalStatus, obj, c, objGrad, jac);
  });
  // Memory may run out in the middle of a sequence. The lock taken inside the guarded function is
  // gone by now, so it is taken again to restore x, release the arrays and return to the idle
  // state.
  if (rc == VPR_RC_MEMORY_EXHAUSTED) {
    VprLock lock(ctx);
    endReverseCheck(ctx, x, rc);
  }
  return rc;
}

extern "C" VPR_API int VPR_set_findiff_relstepsizes(VPR_context_ptr ctx,
                                                    const double *const xRelStepSizes) {
  if (vpr_magic_check(ctx, 0, "VPR_set_findiff_relstepsizes")) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  if (!ctx->problemDefined) {
    vpr_printf(ctx, "ERROR: Cannot call VPR_set_findiff_relstepsizes before VPR_init_problem/VPR_mip_init_problem.\n");
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  if (ctx->isSolving) {
    vpr_printf(ctx, "ERROR: Cannot call VPR_set_findiff_relstepsizes while solving.\n");
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  if (vpr_mutex_held_here(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  return vpr_guard(ctx, [&] {
    VprLock lock(ctx);
    ProblemData &p = ctx->prob;
    // A null array removes the stored steps and counts as success.
    if (!xRelStepSizes) {
      vpr_free_double(&p.findiffRelStep);
      return 0;
    }
    if (p.n > 0) {
      // The n steps are copied as given, so the caller's array is not needed after the call.
      vpr_malloc_double(ctx, &p.findiffRelStep, (uint64_t)p.n);
      memcpy(p.findiffRelStep, xRelStepSizes, sizeof(double) * (size_t)p.n);
    }
    return 0;
  });
}
