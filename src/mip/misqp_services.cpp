// Services of the mixed-integer SQP method (see misqp.h).
#include <cfloat>
#include <cmath>
#include <cstring>

#include "context/scoped_slot.h"
#include "mip/misqp.h"
#include "transform/transform_maps.h"

// Helpers that keep a mixed-integer SQP iteration consistent: they measure and limit steps, shrink
// a quasi-Newton matrix, repair points and track the best feasible point. They meet in the context
// rather than calling one another. misqpCheckIncumbent maps an internal iterate to application
// space and publishes the incumbent flag and objective that misqpPrintIter reads, so a new
// incumbent shows in an iteration's log line only if the check runs first.
double misqpGetNormdI(VPR_context *ctx, const double *d) {
  const TransformData &t = ctx->tr;
  double norm = 0.0;
  if (t.nInternal <= 0 || !t.xTypesInternal) return 0.0;
  for (int i = 0; i < t.nInternal; i++) {
    const int type = t.xTypesInternal[i];
    if (type == VPR_VARTYPE_INTEGER || type == VPR_VARTYPE_BINARY) norm = std::fmax(norm, std::fabs(d[i]));
  }
  return norm;
}

int misqpRescaleB(VPR_context *ctx, int n, double *B, double target, double *value) {
  const int hessopt = ctx->opt.hessopt;
  if ((hessopt != 2 && hessopt != 3) || n <= 0) {
    *value = target;
    return 0;
  }
  // Widening before the multiplication keeps n * (n + 1) from overflowing int for large n.
  const long long count = (long long)n * (n + 1) / 2;
  double a = 0.0;
  for (long long k = 0; k < count; k++) a = std::fmax(a, std::fabs(B[k]));
  const double s = target / n;
  // For n = 4 and target = 8, s is 2; a largest entry of 10 gives factor 0.2, so that entry
  // becomes 2. The lower limit on s prevents scaling the matrix to almost nothing and guarantees a
  // > 0 for the division.
  if (a > s && s > 1e-8) {
    const double factor = s / a;
    for (long long k = 0; k < count; k++) B[k] *= factor;
    *value = factor;
    return 1;
  }
  *value = s;
  return 0;
}

// With 9 internal variables and delta = 1.5, r is 3, the trust radius 4.5, both integer radii 4,
// and deltaLP is deltaLPRatio * 1.5.
void misqpRestart(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  const double r = std::sqrt((double)ctx->tr.nInternal);
  as.slqpTrustRadius = r * ctx->opt.delta;
  as.intTrustRadius = as.intTrustRadiusPrinted = std::floor(as.slqpTrustRadius);
  // Without internal variables r is 0; the LP radius then keeps the ratio to Delta.
  as.deltaLP = as.deltaLPRatio * as.slqpTrustRadius / (r > 0 ? r : 1.0);
}

int misqpCheckVars(VPR_context *ctx, int repair, int n, const int *xType, const double *xLo,
                   const double *xUp, double *x) {
  (void)ctx;
  int result = 0;
  for (int i = 0; i < n; i++) {
    if (x[i] < xLo[i]) {
      result = -1;
      if (repair) x[i] = xLo[i];
    }
    if (x[i] > xUp[i]) {
      result = -1;
      if (repair) x[i] = xUp[i];
    }
    // Clamping comes first so that rounding starts from the bounded value; continuous variables
    // are finished here.
    if (!xType || (xType[i] != VPR_VARTYPE_INTEGER && xType[i] != VPR_VARTYPE_BINARY)) continue;
    const double down = std::floor(x[i]), up = std::ceil(x[i]);
    if (x[i] == down || x[i] == up) continue;
    result = -1;
    if (!repair) continue;
    bool takeDown = x[i] - down <= up - x[i];
    // With bounds [2.2, 5], x = 2.4 is nearer to 2, but 2 is below the lower bound, so 3 is taken.
    if (takeDown && down < xLo[i]) takeDown = false;
    else if (!takeDown && up > xUp[i]) takeDown = true;
    x[i] = takeDown ? down : up;
  }
  return result;
}

void misqpCheckIncumbent(VPR_context *ctx, const double *x, const double *c, double f) {
  ProblemData &p = ctx->prob;
  ActiveSetData &as = ctx->ps.as;
  ScopedSlot<double> xApp(ctx, p.n), cApp(ctx, p.m);
  // Entries the mapping leaves alone (substituted variables) keep the current point's values.
  if (p.x && p.n > 0) memcpy(xApp.get(), p.x, sizeof(double) * (size_t)p.n);
  const double fApp = presolveObjPreToApp(ctx, f);
  presolveXPreToApp(ctx, x, xApp.get());
  if (p.m > 0) presolveCPreToApp(ctx, c, cApp.get());
  const bool minimize = p.objGoal == VPR_OBJGOAL_MINIMIZE, maximize = p.objGoal == VPR_OBJGOAL_MAXIMIZE;
  if (!minimize && !maximize) return;
  if (ctx->isFeasibleNow) {
    // The comparison is strict, so a tie keeps the earlier point. Both sides are application
    // objectives, which is why f is mapped first.
    const bool improves = minimize ? fApp < as.misqpBestObj : fApp > as.misqpBestObj;
    if (improves) {
      as.misqpBestObj = fApp;
      if (as.misqpBestX && p.n > 0) memcpy(as.misqpBestX, xApp.get(), sizeof(double) * (size_t)p.n);
      if (as.misqpBestC && p.m > 0) memcpy(as.misqpBestC, cApp.get(), sizeof(double) * (size_t)p.m);
      storeBestSolution(ctx, xApp.get(), p.lambda, cApp.get(), p.objGrad, p.jac,
                        ctx->ps.absFeasError, ctx->ps.absOptError, fApp);
    }
  }
  // The extreme value on the losing side of the goal means no incumbent yet. This runs outside the
  // feasibility test, so an infeasible iterate still republishes an earlier incumbent.
  const bool exists = minimize ? as.misqpBestObj < DBL_MAX : as.misqpBestObj > -DBL_MAX;
  if (exists) {
    p.mipHasIncumbent = 1;
    ctx->mip.incumbentObj = as.misqpBestObj;
    if (p.mipIncumbentX && as.misqpBestX && p.n > 0)
      memcpy(p.mipIncumbentX, as.misqpBestX, sizeof(double) * (size_t)p.n);
  }
}

void misqpPrintIter(VPR_context *ctx) {
  const ActiveSetData &as = ctx->ps.as;
  const ProblemData &p = ctx->prob;
  const int level = ctx->opt.mip_outlevel;
  if (level == 0) return;
  const int iters = ctx->counters[SC_numMajorIters];
  // An interval below 1 (a classic caller may set it after the definition) lists every line.
  const int interval = ctx->opt.mip_outinterval;
  // Testing interval < 1 first keeps the modulo from dividing by zero; an interval of 10 selects
  // iterations 0, 10, 20.
  const bool onInterval = interval < 1 || iters % interval == 0;
  if (!(onInterval || ctx->isFeasibleNow || ctx->ps.solveState == SOLVE_STATE_FINISHED)) return;
  if (as.stepAccepted != 1 && as.stepAccepted != 4) return;
  vpr_printf(ctx, "%8u  %8u  %10.2e  %9.2e", (unsigned)iters,
             (unsigned)ctx->counters[SC_numFCevals], presolveObjPreToApp(ctx, as.objValue),
             ctx->ps.absFeasError);
  // The blank branch is as wide as the number, which keeps the step columns aligned.
  if (p.mipHasIncumbent)
    vpr_printf(ctx, "  %10.2e", ctx->mip.incumbentObj);
  else
    vpr_printf(ctx, "            ");
  if (iters == 0)
    vpr_printf(ctx, "\n");
  else
    vpr_printf(ctx, " %9.1e %9.1e\n", as.normStep, as.normStepInt);
}
