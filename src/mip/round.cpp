/*
 * Tries to turn a fractional point into one with integer values, first by rounding and then, if
 * the options allow, by solving the node with the integers fixed. ROUNDstart saves the point and
 * rewinds the state. The caller then calls ROUNDnext repeatedly, performing each evaluation it
 * returns as a positive code and passing the results back in; 0 or -1 ends the attempt. Since c
 * and jac are read as values at the saved point, x must stay unchanged until the rounded point has
 * been written.
 */
#include "mip/round.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "mip/minlp.h"
#include "mip/node.h"
#include "mip/node_builders.h"
#include "transform/error_measures.h"

namespace {

double nearer(double v) {
  const double lo = std::floor(v), hi = std::ceil(v);
  return hi - v < v - lo ? hi : lo;  // a tie goes to the floor
}

// Tolerance of the active-constraint test for the bound b.
double activeTol(double b) { return std::fabs(b) < 1.0 ? 0.01 : 0.01 * std::fabs(b); }

}  // namespace

double roundWithScore(double v, double score, double integerTol) {
  double iv = 0.0;
  if (MINLPintegralValue(integerTol, v, &iv)) return nearer(v);
  if (v - std::floor(v) <= 0.01 || std::ceil(v) - v <= 0.01) return nearer(v);
  if (score > 0.0) return std::ceil(v);
  if (score < 0.0) return std::floor(v);
  return nearer(v);
}

ROUNDrecord *ROUNDconstruct(VPR_context *ctx, int debugOn, FILE *debugFile) {
  ROUNDrecord *round = nullptr;
  vpr_malloc_typed(ctx, &round, 1);
  try {
    round->ctx = ctx;
    round->debugOn = debugOn;
    round->debugFile = debugFile;
    round->state = 0;
    const int n = ctx->prob.n;
    vpr_malloc_double(ctx, &round->savedPoint, n > 0 ? (uint64_t)n : 0);
  } catch (...) {
    ROUNDdestruct(round);  // not handed out: release what was built
    throw;
  }
  return round;
}

// Accepts null. The pointer comes by value, so the caller's own copy is not cleared.
void ROUNDdestruct(ROUNDrecord *round) {
  if (!round) return;
  vpr_free_double(&round->savedPoint);
  vpr_free_typed(&round);
}

// Needed before each new attempt, as a finished one leaves the state where it ended.
void ROUNDstart(const double *x, ROUNDrecord *round) {
  const int n = round->ctx->prob.n;
  if (n > 0) memcpy(round->savedPoint, x, (size_t)n * sizeof(double));
  round->state = 0;
}

void ROUNDrestorePoint(const ROUNDrecord *round, double *x) {
  const int n = round->ctx->prob.n;
  if (n > 0) memcpy(x, round->savedPoint, (size_t)n * sizeof(double));
}

int ROUNDnext(ROUNDrecord *round, MINLPrecord *minlp, NODErecord *node, MIPLCrecord *cutStore,
              double *x, double *lambda, int evalStatus, double *obj, double *c, double *objGrad,
              double *jac, double *hess, double *hessVector, void *userParams,
              double *absFeasErr, double *relFeasErr, double *absOptErr, double *relOptErr) {
  (void)objGrad, (void)hess, (void)hessVector;
  VPR_context *ctx = round->ctx;
  const OptionValues &o = ctx->opt;
  const ProblemData &p = ctx->prob;
  if (o.mip_rounding == 1) return -1;
  switch (round->state) {
    case 0:
      round->state = 1;
      return VPR_EVALFC;
    case 1:
      round->state = 2;
      return VPR_EVALGA;
    case 2: {
      const double big = o.bndrange;
      std::vector<double> norm((size_t)std::max(p.m, 0), 0.0), score((size_t)std::max(p.n, 0), 0.0);
      for (long long k = 0; k < p.nnzJ; k++) norm[p.jacIndexCons[k]] += jac[k] * jac[k];
      for (double &v : norm) v = std::sqrt(v);
      for (long long k = 0; k < p.nnzJ; k++) {
        const int i = p.jacIndexCons[k], j = p.jacIndexVars[k];
        // Scaling by the row norm stops rows with large coefficients from dominating. A zero norm
        // would divide by zero, so the raw entry is kept.
        const double a = jac[k], w = norm[i] > 0.0 ? a / norm[i] : a;
        const double lo = p.cLoBnds[i], up = p.cUpBnds[i];
        // The score points towards the feasible side, and violated rows count as active too. If 3x
        // + 4y <= 10 is active, the norm is 5 and the scores are -0.6 and -0.8, so both variables
        // round down.
        if (lo > -big && c[i] - lo <= activeTol(lo)) score[j] += w;
        if (up < big && up - c[i] <= activeTol(up)) score[j] -= w;
      }
      for (int j = 0; j < p.n; j++) {
        const double v = round->savedPoint[j];
        if (p.xTypes[j] != 1 && p.xTypes[j] != 2) {
          x[j] = v;
          continue;
        }
        // Clamping comes last, so rounding cannot push x outside its bounds.
        x[j] = std::min(p.xUpBnds[j],
                        std::max(p.xLoBnds[j], roundWithScore(v, score[j], o.mip_integer_tol)));
      }
      round->state = 3;
      return VPR_EVALFC;
    }
    case 3: {
      const bool evalFailed = evalStatus != 0 || ctx->ps.evalOk == 0;
      // NAN fails every comparison below, so a failed evaluation is never accepted as feasible.
      const double e = evalFailed ? NAN
                                  : getFeaserr(ctx, p.n, p.m, x, p.xLoBnds, p.xUpBnds, c,
                                               p.cLoBnds, p.cUpBnds, nullptr, nullptr);
      if (round->debugOn == 1 && round->debugFile)
        fprintf(round->debugFile,
                "Rounding heuristic computed a point where\n  f(x) = %24.16e, |c| = %16.8e\n",
                *obj, e);
      if (e <= 1e-8) {
        *absFeasErr = e;
        *relFeasErr = 0.0;
        *absOptErr = *relOptErr = DBL_MAX;
        return 0;
      }
      if (o.mip_rounding == 2) return -1;
      // Written as a negation so that NAN also stops here.
      if (o.mip_rounding == 3 && !(e <= 1e-4)) return -1;
      std::vector<double> values((size_t)std::max(p.n, 0));
      MINLPBgetIntegerValues(ctx, x, values.data());
      if (MINLPBcheckBeforeNewVorpex(minlp, "BB rounding MINLP(y_k)") != 0 ||
          NODEinitAppFixedInt(ctx, cutStore, minlp->workLoBnds, minlp->workUpBnds,
                              values.data(), node) < 0) {
        round->state = 5;
        return -1;
      }
      round->state = 4;
      [[fallthrough]];
    }
    case 4: {
      int lpIters = 0;
      float evalTime = 0;
      const int t = NODEsolveRelaxation(node, x, lambda, evalStatus, obj, c, userParams,
                                        &lpIters, absFeasErr, relFeasErr, absOptErr, relOptErr,
                                        &evalTime);
      MINLPBupdateVorpexInfo(t, minlp, node, lpIters, *obj, evalTime);
      // These codes go to the caller with the state still 4, so the next call resumes the same
      // solve.
      if ((t >= 1 && t <= 3) || (t >= 7 && t <= 9)) return t;
      round->state = 5;
      // A solve ending with -100 yields 0, one ending with -200 yields -1.
      return t >= -199 ? 0 : -1;
    }
    default:
      return -1;
  }
}
