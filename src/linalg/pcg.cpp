#include "linalg/pcg.h"

#include <algorithm>
#include <cmath>

#include "context/runtime.h"
#include "linalg/blas.h"
#include "linalg/icf.h"
#include "linalg/qr.h"
#include "linalg/sparse.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr int kMaxRefinements = 7;

// What the run reads of the calling algorithm.
struct PcgMode {
  bool barrier;      // algorithmInUse 1 or 2
  bool precond;      // barrier, cg_precond 1, not in feasibility mode
  bool convexStart;  // barrier convex-start step
  bool qr;           // linsolver qr
  double pivotThreshold;
};

PcgMode pcgMode(VPR_context *ctx) {
  PcgMode md;
  const BarrierData &bar = ctx->ps.bar;
  md.barrier = ctx->algorithmInUse == 1 || ctx->algorithmInUse == 2;
  md.precond = md.barrier && ctx->opt.cg_precond == 1 && bar.inFeasibilityMode == 0;
  md.convexStart = md.barrier && bar.initialMuPending != 0 && ctx->barInitptInUse == 1;
  md.qr = ctx->linsolverInUse == LINSOLVER_QR;
  md.pivotThreshold = md.barrier ? bar.augCntl[0] : ctx->ps.as.slqpAugCntl[0];
  return md;
}

// ---------------------------------------------------------------------------------------------
// Projection.
// ---------------------------------------------------------------------------------------------

// The QR factor set of the calling algorithm with its dimensions, factored matrix and rank (the
// barrier keeps its factored Jacobian in jacDense and its rank in qrRank, beside the set).
struct QrView {
  QRFactorSet *set;
  int n, m;
  double *A;
  int rank;
};

QrView qrView(VPR_context *ctx, const PcgProblem *prob, const PcgMode &md) {
  if (md.barrier) {
    BarrierData &b = ctx->ps.bar;
    return {&b.qr, b.numPrimal, b.barNumRows, b.jacDense, b.qrRank};
  }
  QRFactorSet *s = &ctx->ps.as.qr;
  return {s, prob->n, prob->m, s->qrA, s->qrRank};
}

// (out, mult) := projection of a onto the null space of A and its multipliers, with the right-hand
// side b of the constraint rows (the qr variant uses a only).
void projectOnce(VPR_context *ctx, const PcgProblem *prob, PcgVectors *vec, const PcgMode &md,
                 const PcgCallbacks *cb, const double *a, const double *b, double *out,
                 double *mult) {
  if (md.qr) {
    QrView q = qrView(ctx, prob, md);
    QRFactorSet *s = q.set;
    QRprojection(ctx, q.n, q.m, q.rank, q.A, s->qrQ, q.n, s->qrJpvt, s->qrTau, s->qrWork,
                 s->qrLwork, a, out);
    QRleastSquaresSolve(ctx, q.n, q.m, q.rank, q.A, q.n, s->qrJpvt, s->qrTau, s->qrWork,
                        s->qrLwork, a, mult);
  } else {
    cb->augSolve(ctx, prob, a, b, out, mult, vec, cb->user);
  }
}

// The projection with the barrier's incomplete-Cholesky preconditioner.
void projectPreconditioned(VPR_context *ctx, const PcgProblem *, PcgVectors *vec,
                           const PcgCallbacks *cb, const double *r, double *gt) {
  BarrierData &bar = ctx->ps.bar;
  BarrierPrecond &pc = bar.prec;
  int nx = bar.numX;
  const double *rs = r + nx;
  double *t = vec->nWork[1];
  int lower = 1, upper = 2;

  // t := L^-1 (r_x + J_I^T r_s)
  multiplyATv(ctx, 0, nx, pc.numIneqRows, pc.jiNnz, pc.jiVal, pc.jiRow, pc.jiCol, rs, pc.workX);
  for (int i = 0; i < nx; i++) t[i] = r[i] + pc.workX[i];
  if (nx > 0) dstrsol_(&nx, pc.icfL, pc.icfDiag, pc.icfColPtr, pc.icfRowInd, t, &lower);

  if (pc.precNumEq > 0 && pc.jeNnz > 0) {
    // Remove the component along the equality rows in the preconditioned metric.
    double *u = vec->nWork[2];
    cdcopy(ctx, nx, t, 1, u, 1);
    if (nx > 0) dstrsol_(&nx, pc.icfL, pc.icfDiag, pc.icfColPtr, pc.icfRowInd, t, &upper);
    multiplyAv(ctx, 0, nx, pc.precNumEq, pc.jeNnz, pc.jeVal, pc.jeRow, pc.jeCol, t, pc.workE);
    cb->awSolveQR(ctx, pc.workE, cb->user);
    cdgemv_rowwise(ctx, 2, pc.precNumEq, nx, pc.linvJeT, pc.precNumEq, -1.0, 1.0, nx, pc.workE, 1,
                   u, 1);
    cdcopy(ctx, nx, u, 1, gt, 1);
  } else {
    cdcopy(ctx, nx, t, 1, gt, 1);
  }
  if (nx > 0) dstrsol_(&nx, pc.icfL, pc.icfDiag, pc.icfColPtr, pc.icfRowInd, gt, &upper);
  multiplyAv(ctx, 0, nx, pc.numIneqRows, pc.jiNnz, pc.jiVal, pc.jiRow, pc.jiCol, gt, gt + nx);
}

// The orthogonality measure of a projection and the sign of r'g~.
bool projectionAccurate(VPR_context *ctx, const PcgProblem *prob, const double *r,
                        const double *gt, double *Av, double tolerance, double *cosine) {
  *cosine = get_cos(ctx, prob->n, prob->m, prob->nnzA, prob->Aval, prob->Arow, prob->Acol,
                    prob->rowNorms, gt, Av, cdnrm2(ctx, prob->n, gt, 1));
  double rho = cddot(ctx, prob->n, r, 1, gt, 1);
  return std::fabs(*cosine) <= tolerance && rho >= 0.0;
}

// ---------------------------------------------------------------------------------------------
// The CG iteration.
// ---------------------------------------------------------------------------------------------

// w := w + tau p with ||w + tau p||^2 = delta2, the positive root.
void moveToBoundary(VPR_context *ctx, int n, double *w, const double *p, double delta2) {
  double pp = cddot(ctx, n, p, 1, p, 1);
  double ww = cddot(ctx, n, w, 1, w, 1);
  double wp = cddot(ctx, n, w, 1, p, 1);
  double d = wp * wp + delta2 * pp - pp * ww;
  if (d < 0.0) {
    if (ctx->opt.debug == 1) vpr_printf(ctx, "ERROR: negative square root!\n");
    d = 0.0;
  }
  double tau = pp > 0.0 ? (std::sqrt(d) - wp) / pp : 0.0;
  cdaxpy(ctx, n, p, 1, w, 1, tau);
}

// p := g~ + beta p with beta = r'g~ / (previous r'g~).
void updateDirection(VPR_context *ctx, int n, const PcgMode &md, const double *gt, double *p) {
  PcgData &st = ctx->ps.pcg;
  double beta = st.cgRtG / st.cgRtGPrev;
  st.cgRtGPrev = st.cgRtG;
  for (int i = 0; i < n; i++) p[i] = gt[i] + beta * p[i];
  if (!md.precond) st.cgRtG = cddot(ctx, n, gt, 1, p, 1);
}

int iterationLimit(VPR_context *ctx, int n, int m) {
  if (ctx->opt.cg_maxit >= 1) return ctx->opt.cg_maxit - 1;
  return ctx->algorithmInUse == 1 ? n - m : 2 * (n - m);
}

bool timeLimitReached(VPR_context *ctx) {
  if (!ctx->timers) return false;
  return getElapsedTimeCPU(ctx->timers, CPU_TIMER_SOLVE) >= ctx->opt.maxtimecpu ||
         getElapsedTime(ctx->timers, TIMER_SOLVE) >= ctx->opt.maxtime_real;
}

// Steps 3 to 7: a fresh start. Returns true when the run ends here (status 1).
bool startRun(VPR_context *ctx, const PcgProblem *prob, PcgVectors *vec, const PcgMode &md,
              const PcgCallbacks *cb, int *status, double *tol, int *reanalysis, int *iterations) {
  const int n = prob->n;
  PcgData &st = ctx->ps.pcg;
  *iterations = 0;
  *status = 0;
  cdset(ctx, n, vec->w, 1, 0.0);
  cdset(ctx, n, vec->w1, 1, 0.0);
  for (int i = 0; i < n; i++) vec->r[i] = -prob->g[i];
  // Size of the model gradient before the shift below: the scale of a negligible residual.
  const double gNorm = cdnrm2(ctx, n, prob->g, 1);

  // Shift by A^T lambda: the projection is unchanged, the residual smaller.
  if (md.barrier && !md.convexStart && !md.precond && prob->m > 0) {
    multiplyATv(ctx, 1, n, prob->m, prob->nnzA, prob->Aval, prob->Arow, prob->Acol, prob->lambda,
                vec->nWork[2]);
    cdaxpy(ctx, n, vec->nWork[2], 1, vec->r, 1, 1.0);
  }

  project_rWith(ctx, prob, vec, vec->r, vec->gt, vec->y, reanalysis, cb);
  cdcopy(ctx, n, vec->gt, 1, vec->p, 1);
  double rg = cddot(ctx, n, vec->r, 1, vec->gt, 1);
  st.cgRtG = st.cgRtGPrev = rg;

  if (rg < 0.0) {
    ctx->ps.bar.cgTrouble = 1;
    if (rg < -1e-8 && md.pivotThreshold <= 0.5) *reanalysis = 1;
    *status = PCG_ZERO;
    return true;
  }
  if (rg >= 1e20) ctx->ps.bar.cgTrouble = 1;
  if (rg >= 1e100) {
    *reanalysis = 1;
    *status = PCG_ZERO;
    return true;
  }
  // A negligible residual: below 1e-10, or 1e-10 of the gradient when the gradient is smaller
  // than 1. An objective scaled small (a control problem carries the grid factor h^2, and the
  // caller may scale it further) has a projected gradient of 1e-10 long before its optimality
  // error meets the stop test's tolerance, which is relative to the objective's gradient; an
  // absolute cut-off would give no step there and stall the solve short of its optimum. A zero
  // residual is always negligible.
  if (rg == 0.0 || std::sqrt(rg) < 1e-10 * std::min(1.0, gNorm)) {
    *status = PCG_ZERO;
    return true;
  }
  *tol = md.convexStart ? std::max(1e-10, 1e-6 * std::sqrt(rg))
                        : std::sqrt(rg) * ctx->opt.cg_stoptol;
  return false;
}

}  // namespace

double get_cos(VPR_context *ctx, int n, int m, nnzint nnzA, const double *Aval,
               const int32_t *Arow, const int32_t *Acol, const double *rowNorms, const double *v,
               double *Av, double vnorm) {
  if (vnorm <= 0.0) {
    cdset(ctx, m, Av, 1, 0.0);
    return 0.0;
  }
  if (m <= 0) return 0.0;
  multiplyAv(ctx, 1, n, m, nnzA, Aval, Arow, Acol, v, Av);
  double best = 0.0;
  for (int i = 0; i < m; i++) {
    double ratio = rowNorms[i] <= 1e-15 ? 1e16 : Av[i] / rowNorms[i];
    if (i == 0 || ratio > best) best = ratio;
  }
  return best / vnorm;
}

void project_rWith(VPR_context *ctx, const PcgProblem *prob, PcgVectors *vec, const double *r,
                   double *gt, double *y, int *reanalysis, const PcgCallbacks *cb) {
  const PcgMode md = pcgMode(ctx);
  const int n = prob->n, m = prob->m;
  if (m == 0 && !md.precond) {
    cdcopy(ctx, n, r, 1, gt, 1);
    return;
  }
  double *t = vec->nWork[1];
  double *zero = vec->mWork[2];
  cdcopy(ctx, n, r, 1, t, 1);
  cdset(ctx, m, zero, 1, 0.0);
  if (md.precond) {
    projectPreconditioned(ctx, prob, vec, cb, r, gt);
    return;
  }

  projectOnce(ctx, prob, vec, md, cb, t, zero, gt, y);
  double *Av = vec->mWork[1];
  double cosine = 0.0;
  if (projectionAccurate(ctx, prob, r, gt, Av, 100.0 * kEps, &cosine)) return;

  // Iterative refinement of the projection and its multipliers.
  double *dg = vec->nWork[0], *rr = vec->nWork[2], *dy = vec->mWork[0];
  bool accurate = false;
  for (int pass = 0; pass < kMaxRefinements && !accurate; pass++) {
    multiplyATv(ctx, 1, n, m, prob->nnzA, prob->Aval, prob->Arow, prob->Acol, y, rr);
    for (int i = 0; i < n; i++) rr[i] = t[i] - gt[i] - rr[i];
    cdscal(ctx, m, Av, 1, -1.0);
    projectOnce(ctx, prob, vec, md, cb, rr, Av, dg, dy);
    cdaxpy(ctx, n, dg, 1, gt, 1, 1.0);
    cdaxpy(ctx, m, dy, 1, y, 1, 1.0);
    accurate = projectionAccurate(ctx, prob, r, gt, Av, kEps, &cosine);
  }
  if (!accurate && std::fabs(cosine) > 1e-4) {
    if (md.barrier) ctx->ps.bar.cgTrouble = 1;
    if (md.pivotThreshold <= 0.5) *reanalysis = 1;
  }
}

int projectedCGWith(VPR_context *ctx, const PcgProblem *prob, PcgVectors *vec, int *status,
                    double *tol, int *reanalysis, int *iterations, const PcgCallbacks *cb) {
  const PcgMode md = pcgMode(ctx);
  const int n = prob->n;
  const int limit = iterationLimit(ctx, n, prob->m);
  PcgData &st = ctx->ps.pcg;
  double *w = vec->w, *p = vec->p, *r = vec->r, *gt = vec->gt, *Hp = vec->Hp;
  double *v = vec->nWork[0];

  if (*status == PCG_RESUME) {
    // A run interrupted by its iteration or time limit left before its direction update; doing
    // it now makes the resumed run continue exactly as an uninterrupted one.
    *status = 0;
    if (*iterations > 0) updateDirection(ctx, n, md, gt, p);
  } else if (startRun(ctx, prob, vec, md, cb, status, tol, reanalysis, iterations)) {
    return 0;
  }

  int rc = 0;
  for (;;) {
    ++*iterations;
    if (cb->hessVec(ctx, prob, p, Hp, cb->user) != 0) return 1;

    double kappa = cddot(ctx, n, p, 1, Hp, 1);
    if (kappa <= 0.0) {
      if (!md.convexStart) moveToBoundary(ctx, n, w, p, prob->delta2);
      *status = PCG_NCRV;
      break;
    }
    double alpha = st.cgRtG / kappa;
    cdcopy(ctx, n, w, 1, v, 1);
    cdaxpy(ctx, n, p, 1, v, 1, alpha);
    if (cddot(ctx, n, v, 1, v, 1) >= prob->delta2) {
      moveToBoundary(ctx, n, w, p, prob->delta2);
      *status = PCG_TRGN;
      break;
    }
    cdcopy(ctx, n, v, 1, w, 1);
    if (*iterations == 1) cdcopy(ctx, n, w, 1, vec->w1, 1);

    cdaxpy(ctx, n, Hp, 1, r, 1, -alpha);
    project_rWith(ctx, prob, vec, r, gt, vec->y, reanalysis, cb);
    if (!md.precond) {
      if (!md.convexStart) cdcopy(ctx, n, gt, 1, r, 1);
    } else {
      // The barrier's per-slack quantity: g~_k / x_k - r_k over the inequality rows.
      const BarrierData &bar = ctx->ps.bar;
      for (int i = 0; i < bar.prec.numIneqRows; i++) {
        int k = bar.numX + i;
        double xk = bar.xBar[k];
        vec->y[i] = gt[k] * xk / (xk * xk) - r[k];
      }
    }

    st.cgRtG = cddot(ctx, n, r, 1, gt, 1);
    if (st.cgRtG < 0.0) {
      st.cgRtG = 0.0;
      ctx->ps.bar.cgTrouble = 1;
    } else if (st.cgRtG >= 1e20) {
      ctx->ps.bar.cgTrouble = 1;
      cdcopy(ctx, n, vec->w1, 1, w, 1);
      *status = PCG_ILCD;
      break;
    }
    if (std::sqrt(st.cgRtG) <= *tol) {
      *status = PCG_EXCT;
      break;
    }
    if (*iterations > limit) {
      ctx->ps.bar.cgTrouble = 1;
      *status = PCG_MXIT;
      break;
    }
    if (timeLimitReached(ctx)) {
      *status = PCG_MXTM;
      rc = -1;
      break;
    }
    updateDirection(ctx, n, md, gt, p);
  }
  if (*iterations == 1) cdcopy(ctx, n, w, 1, vec->w1, 1);
  return rc;
}
