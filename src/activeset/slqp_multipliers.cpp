// Multiplier estimates of the active-set method: least-squares multipliers of the working set
// (through K_A or the dense QR of A_W) in the row form, and their transform to the internal
// problem's form (one per constraint, then one per variable) with the penalty parameter on
// violated rows and a second estimate from the last LP's multipliers.
#include "activeset/slqp_multipliers.h"

#include <algorithm>
#include <cmath>

#include "activeset/activeset.h"
#include "activeset/slqp_linsys.h"
#include "context/runtime.h"
#include "linalg/qr.h"

// Fits g by the gradients of the working set and converts row-form multipliers to the signs of the
// internal problem. computeLambdaAS solves for one multiplier per working-set member and scatters
// them over rows, then variables, so the nonzero statuses must agree with wsSize and with the
// factors in use. slqpLambdaTransformToPre reads a vector of that layout, finds each constraint's
// rows through conRowMap and writes three variants, two from the given multipliers and one from
// the LP duals.
void computeLambdaAS(VPR_context *ctx, double opttol, const double *g, double *lambda,
                     double *normLambda) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal, rows = as.slqpNumRows, w = as.wsSize;
  const int N = n + w;
  std::fill(lambda, lambda + rows + n, 0.0);
  slqpAllocStepArrays(ctx);
  double *work = as.slqpWork2nm;
  // Both solvers leave the multipliers from work + n on: the QR path writes them there directly,
  // while the K_A path solves with (g, 0) in place.
  std::copy(g, g + n, work);
  std::fill(work + n, work + N, 0.0);
  if (ctx->linsolverInUse == LINSOLVER_QR) {
    if (w > 0) {
      QRFactorSet &q = as.qr;
      QRleastSquaresSolve(ctx, n, w, as.slqpQrRank, q.qrA, n, q.qrJpvt, q.qrTau, q.qrWork,
                          q.qrLwork, g, work + n);
    }
  } else {
    slqpAUGsolve(ctx, work, 5, 3);
  }
  // k walks the members in the order rows, then variables. With n = 3 and row 1 and variable 0
  // active, work[3] goes to lambda[1] and work[4] to lambda[rows].
  int k = n;
  for (int r = 0; r < rows; r++)
    if (as.wsConStatus[r] != 0) lambda[r] = work[k++];
  for (int j = 0; j < n; j++)
    if (as.wsVarStatus[j] != 0) lambda[rows + j] = work[k++];
  const int numEq = t.numEqCons;
  // Equality rows are skipped because their multipliers may have either sign. Slightly negative
  // values down to -opttol survive.
  for (int r = numEq; r < numEq + as.slqpNumIneqRows; r++)
    if (lambda[r] < -opttol) lambda[r] = 0.0;
  for (int j = 0; j < n; j++)
    if (lambda[rows + j] < -opttol && std::abs(as.wsVarStatus[j]) != 2) lambda[rows + j] = 0.0;
  double m = 0.0;
  for (int i = 0; i < rows + n; i++) m = std::max(m, std::fabs(lambda[i]));
  *normLambda = m;
}

void slqpLambdaTransformToPre(VPR_context *ctx, double nu, const double *x,
                              const double *rowLambda, double *out, double *outPre,
                              double *outAlt) {
  ActiveSetData &as = ctx->ps.as;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal, m = t.mInternal, rows = as.slqpNumRows;
  const double *p = as.lpRowDuals, *z = as.lpReducedCosts;
  const int32_t *viol = as.violSet;
  std::fill(out, out + m, 0.0);
  for (int k = 0; k < m; k++) {
    const int r = as.conRowMap[k] - 1;
    switch (t.cBndTypeInternal[k]) {
      // In the internal form, gradient f plus J^T out vanishes at a stationary point, hence the
      // minus sign. On a violated row the derivative of nu |r| replaces the multiplier: +nu for
      // positive r, -nu for negative.
      case 4:
        out[k] = viol[r] == 1 ? nu : (viol[r] == -1 ? -nu : -rowLambda[r]);
        outPre[k] = -rowLambda[r];
        outAlt[k] = -p[r];
        break;
      case 1:
        out[k] = viol[r] == 1 ? -nu : -rowLambda[r];
        outPre[k] = -rowLambda[r];
        outAlt[k] = p[r] >= 0 ? -p[r] : 0.0;
        break;
      case 2:
        out[k] = viol[r] == 1 ? nu : rowLambda[r];
        outPre[k] = rowLambda[r];
        outAlt[k] = p[r] >= 0 ? p[r] : 0.0;
        break;
      // Row r is the lower side and r + 1 the upper. Row multipliers 0 and 3 give +3, while 3 and
      // 0 give -3.
      case 3:
        out[k] = viol[r] == 1 ? -nu : (viol[r + 1] == 1 ? nu : rowLambda[r + 1] - rowLambda[r]);
        outPre[k] = rowLambda[r + 1] - rowLambda[r];
        outAlt[k] = p[r + 1] - p[r];
        break;
      default:
        if (ctx->opt.debug == 1) vpr_printf(ctx, "Bad value for conType\n");
        break;
    }
  }
  for (int j = 0; j < n; j++) {
    const double mu = rowLambda[rows + j], zj = z[j];
    // Negative status means the lower bound and positive the upper. Magnitude 1 lets the LP
    // estimate keep only the sign fitting that bound, other magnitudes take -zj as it is.
    const int s = as.wsVarStatus[j];
    double *o = out + m + j, *pre = outPre + m + j, *alt = outAlt + m + j;
    if (s < 0) {
      *o = *pre = -mu;
      *alt = s == -1 ? (zj >= 0 ? -zj : 0.0) : -zj;
    } else if (s > 0) {
      *o = *pre = mu;
      *alt = s == 1 ? (zj <= 0 ? -zj : 0.0) : -zj;
    } else {
      *o = *pre = 0.0;
      // For a variable outside the working set, the LP estimate is kept only if its sign suits a
      // bound: lowerOnly never gives a positive value, upperOnly never a negative one.
      auto lowerOnly = [&] { return zj < 0 ? 0.0 : -zj; };
      auto upperOnly = [&] { return zj > 0 ? 0.0 : -zj; };
      switch (t.xBndTypeInternal[j]) {
        case 0: *alt = 0.0; break;
        case 1: *alt = lowerOnly(); break;
        case 2: *alt = upperOnly(); break;
        // The nearer bound decides, and a tie goes to the lower. With x = 1 in [0, 5], zj = 2
        // gives -2 and zj = -2 gives 0.
        case 3:
          *alt = std::fabs(x[j] - t.xLoInternal[j]) <= std::fabs(t.xUpInternal[j] - x[j])
                     ? lowerOnly()
                     : upperOnly();
          break;
        default: *alt = -zj; break;
      }
    }
  }
}
