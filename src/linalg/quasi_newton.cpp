#include "linalg/quasi_newton.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "context/runtime.h"
#include "context/scoped_slot.h"
#include "linalg/blas_values.h"
#include "linalg/lapack.h"
#include "linalg/linpack.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr int kMax = LBFGS_MAX_PAIRS;

enum QuasiNewtonKind { QN_BFGS = 2, QN_SR1 = 3, QN_LBFGS = 6 };

// Position of pair number j (0-based, age order) in the ring buffer: a 0-based column.
inline int ringColumn(int oldest, int j, int lmsize) { return (oldest - 1 + j) % lmsize; }

// The gradient of the Lagrangian: grad + J^T lambda_c + lambda_b (the dual residual).
void lagrangianGradient(int n, long long nnzJ, const int32_t *jcons, const int32_t *jvars,
                        const double *jac, const double *lambda, int m, const double *grad,
                        double *out) {
  for (int j = 0; j < n; j++) out[j] = grad[j];
  for (long long k = 0; k < nnzJ; k++) out[jvars[k]] += jac[k] * lambda[jcons[k]];
  for (int j = 0; j < n; j++) out[j] += lambda[m + j];
}

// Objective gradient as the update sees it: scaled by the barrier's objective penalty or zero in
// feasibility mode; with SR1 on a complementarity problem in the barrier, plus the penalty terms.
void updateGradient(VPR_context *ctx, int n, const double *objGrad, const double *ccPen,
                    int hessopt, double *out) {
  const BarrierData &bar = ctx->ps.bar;
  const TransformData &tr = ctx->tr;
  if (bar.inFeasibilityMode) {
    cdset(ctx, n, out, 1, 0.0);
  } else {
    cdcopy(ctx, n, objGrad, 1, out, 1);
    if (bar.objScaleActive) cdscal(ctx, n, out, 1, bar.objScalePen);
  }
  const bool barrier = ctx->algorithmInUse == 1 || ctx->algorithmInUse == 2;
  if (hessopt == QN_SR1 && tr.isMPEC && tr.numCompConsInternal > 0 && barrier && ccPen) {
    for (int i = 0; i < tr.numCompConsInternal; i++) {
      out[tr.ccList1Internal[i]] += ccPen[tr.ccList1Internal[i]];
      out[tr.ccList2Internal[i]] += ccPen[tr.ccList2Internal[i]];
    }
  }
}

// Step 1 of formQN: the gradients of the Lagrangian at the new and the previous point, both with
// the current multipliers.
void formLagrangianGradients(VPR_context *ctx, int n, int hessopt, double *lagGradNew,
                             double *lagGradPrev) {
  const TransformData &tr = ctx->tr;
  const BarrierData &bar = ctx->ps.bar;
  ScopedSlot<double> g(ctx, n);
  updateGradient(ctx, n, tr.objGradInternal, bar.ccPenGradNew, hessopt, g.get());
  lagrangianGradient(n, tr.nnzJInternal, tr.jacIndexConsInternal, tr.jacIndexVarsInternal,
                     tr.jacInternal, tr.lambdaInternal, tr.mInternal, g.get(), lagGradNew);
  updateGradient(ctx, n, ctx->qn.objGradPrev, bar.ccPenGradPrev, hessopt, g.get());
  lagrangianGradient(n, tr.nnzJInternal, tr.jacIndexConsInternal, tr.jacIndexVarsInternal,
                     ctx->qn.jacPrevInternal, tr.lambdaInternal, tr.mInternal, g.get(),
                     lagGradPrev);
}

// B := scale * I in the packed upper-triangle-by-rows storage.
void setPackedIdentity(VPR_context *ctx, int n, double *B, double scale) {
  cdset_nnzint(ctx, static_cast<nnzint>(n) * (n + 1) / 2, B, 1, 0.0);
  long long pos = 0;
  for (int i = 0; i < n; i++) {
    B[pos] = scale;
    pos += n - i;
  }
}

// Adds a * u_i u_j + c * w_i w_j to every stored entry (i, j), j >= i, keeping an entry whose new
// value would not be finite.
void packedRankTwoUpdate(int n, double *B, double a, const double *u, double c, const double *w) {
  long long pos = 0;
  for (int i = 0; i < n; i++) {
    for (int j = i; j < n; j++, pos++) {
      double v = B[pos] + a * u[i] * u[j] + c * w[i] * w[j];
      if (std::isfinite(v)) B[pos] = v;
    }
  }
}

// Damping threshold of BFGS step 2; kappa is raised to eps when it is not above it.
double dampingThreshold(double *kappa) {
  if (*kappa > kEps) return 0.2 * *kappa;
  *kappa = kEps;
  return 4.4408920985006264e-17;
}

// The common skip rule of BFGS step 4. A pair with a non-finite product or norm (an overflow or
// a NaN in the gradients) fails every comparison of the rule and is skipped as well: otherwise
// its NaN would enter the matrix.
bool skipBfgs(double kappa, double sy, double ynorm, double snorm) {
  if (!std::isfinite(kappa) || !std::isfinite(sy) || !std::isfinite(ynorm) ||
      !std::isfinite(snorm))
    return true;
  return kappa <= 0.0 || sy <= kEps * ynorm * snorm || ynorm <= 0.0 || snorm <= 0.0;
}

void bfgsUpdate(VPR_context *ctx, int n, const double *s, double *y, double *B, double sy,
                double yy, double *Bs) {
  blasv::spmv(ctx, BLAS_LOWER, n, 1.0, B, s, 1, 0.0, Bs, 1);
  double kappa = cddot(ctx, n, s, 1, Bs, 1);
  double threshold = dampingThreshold(&kappa);
  if (sy < threshold) damping(kappa, ctx, n, Bs, y, &sy, &yy);
  if (skipBfgs(kappa, sy, cdnrm2(ctx, n, y, 1), cdnrm2(ctx, n, s, 1))) return;
  packedRankTwoUpdate(n, B, -1.0 / kappa, Bs, 1.0 / sy, y);
}

void sr1Update(VPR_context *ctx, int n, const double *s, const double *y, double *B, double *Bs,
               double *r) {
  blasv::spmv(ctx, BLAS_LOWER, n, 1.0, B, s, 1, 0.0, Bs, 1);
  for (int i = 0; i < n; i++) r[i] = y[i] - Bs[i];
  double rho = cddot(ctx, n, r, 1, s, 1);
  double rnorm = cdnrm2(ctx, n, r, 1), snorm = cdnrm2(ctx, n, s, 1);
  if (!std::isfinite(rho) || !std::isfinite(rnorm) || !std::isfinite(snorm)) return;
  if (std::fabs(rho) < 1e-4 * rnorm * snorm || std::fabs(rho) < 1e-15) return;
  packedRankTwoUpdate(n, B, 1.0 / rho, r, 0.0, r);
}

// Everything a limited-memory update changes, so that a failed update can be undone.
struct LbfgsSnapshot {
  std::vector<double> M, SS, L, D, sCol, yCol;
  int32_t updates, stored, oldest, newest;
  double sigma;
  int column;  // 0-based ring column about to be overwritten
};

void takeSnapshot(VPR_context *ctx, int n, int lmsize, int mdim, const double *S, const double *Y,
                  const double *M, const double *sigma, const int32_t *updates, int column,
                  LbfgsSnapshot *snap) {
  const QuasiNewtonData &qn = ctx->qn;
  snap->M.assign(M, M + static_cast<long>(mdim) * mdim);
  snap->SS.assign(qn.lbfgsSS, qn.lbfgsSS + kMax * kMax);
  snap->L.assign(qn.lbfgsL, qn.lbfgsL + kMax * kMax);
  snap->D.assign(qn.lbfgsD, qn.lbfgsD + kMax);
  snap->sCol.resize(n);
  snap->yCol.resize(n);
  for (int i = 0; i < n; i++) {
    snap->sCol[i] = S[static_cast<long>(i) * lmsize + column];
    snap->yCol[i] = Y[static_cast<long>(i) * lmsize + column];
  }
  snap->updates = *updates;
  snap->stored = qn.lbfgsStored;
  snap->oldest = qn.lbfgsOldest;
  snap->newest = qn.lbfgsNewest;
  snap->sigma = *sigma;
  snap->column = column;
}

void restoreSnapshot(VPR_context *ctx, int n, int lmsize, double *S, double *Y, double *M,
                     double *sigma, int32_t *updates, const LbfgsSnapshot &snap) {
  QuasiNewtonData &qn = ctx->qn;
  std::copy(snap.M.begin(), snap.M.end(), M);
  std::copy(snap.SS.begin(), snap.SS.end(), qn.lbfgsSS);
  std::copy(snap.L.begin(), snap.L.end(), qn.lbfgsL);
  std::copy(snap.D.begin(), snap.D.end(), qn.lbfgsD);
  for (int i = 0; i < n; i++) {
    S[static_cast<long>(i) * lmsize + snap.column] = snap.sCol[i];
    Y[static_cast<long>(i) * lmsize + snap.column] = snap.yCol[i];
  }
  *updates = snap.updates;
  qn.lbfgsStored = snap.stored;
  qn.lbfgsOldest = snap.oldest;
  qn.lbfgsNewest = snap.newest;
  *sigma = snap.sigma;
}

// Step 5: drops the oldest pair's row and column of SS, L and D.
void shiftBlocks(int k, double *SS, double *L, double *D) {
  for (int i = 0; i + 1 < k; i++) {
    for (int j = 0; j + 1 < k; j++) {
      SS[i * kMax + j] = SS[(i + 1) * kMax + j + 1];
      L[i * kMax + j] = L[(i + 1) * kMax + j + 1];
    }
    D[i] = D[i + 1];
  }
}

// Step 10: turns the Cholesky factor J (lower, leading k x k block) into the upper triangular
// 2k x 2k factor U = [[D^1/2, -D^-1/2 L^T], [0, J^T]].
void arrangeFactor(int k, int ld, double *M, const double *L, const double *D) {
  auto at = [&](int i, int j) -> double & { return M[i + static_cast<long>(j) * ld]; };
  for (int j = 0; j < k; j++) {
    for (int i = j; i < k; i++) {
      at(k + j, k + i) = at(i, j);  // J^T into the trailing block
      at(i, j) = 0.0;
    }
  }
  for (int t = 0; t < k; t++) {
    double root = D[t] > 0.0 ? std::sqrt(D[t]) : kEps;
    at(t, t) = root;
    if (std::fabs(root) < 1e-15) continue;
    for (int i = t + 1; i < k; i++) at(t, k + i) = -L[i * kMax + t] / root;
  }
}

void lbfgsUpdate(VPR_context *ctx, int n, const double *s, double *y, double sy, double yy,
                 int lmsize, double *S, double *Y, double *M, int mdim, double *sigma,
                 int32_t *updates, double *Bs, double *work) {
  QuasiNewtonData &qn = ctx->qn;
  // 1. Damping and skip rules with the current memory.
  getbv(ctx, n, lmsize, n, mdim, s, S, Y, M, Bs, sigma, qn.lbfgsStored, qn.lbfgsOldest, work);
  double kappa = cddot(ctx, n, s, 1, Bs, 1);
  double threshold = dampingThreshold(&kappa);
  if (sy < threshold) damping(kappa, ctx, n, Bs, y, &sy, &yy);
  if (skipBfgs(kappa, sy, cdnrm2(ctx, n, y, 1), cdnrm2(ctx, n, s, 1)) || !std::isfinite(yy)) return;

  // 2.-3. Save, then advance the ring buffer.
  const bool wasFull = *updates >= lmsize;
  int newest = wasFull ? qn.lbfgsNewest % lmsize + 1 : *updates + 1;
  LbfgsSnapshot snap;
  takeSnapshot(ctx, n, lmsize, mdim, S, Y, M, sigma, updates, newest - 1, &snap);
  (*updates)++;
  if (*updates > lmsize) {
    qn.lbfgsStored = lmsize;
    qn.lbfgsNewest = newest;
    qn.lbfgsOldest = qn.lbfgsOldest % lmsize + 1;
  } else {
    qn.lbfgsStored = *updates;
    qn.lbfgsNewest = *updates;
    qn.lbfgsOldest = 1;
  }

  // 4. Store the pair.
  cdcopy(ctx, n, s, 1, S + (newest - 1), lmsize);
  cdcopy(ctx, n, y, 1, Y + (newest - 1), lmsize);

  // 5.-6. SS, L and D in age order.
  const int k = qn.lbfgsStored;
  double *SS = qn.lbfgsSS, *L = qn.lbfgsL, *D = qn.lbfgsD;
  if (wasFull) shiftBlocks(k, SS, L, D);
  for (int j = 0; j < k; j++) {
    int c = ringColumn(qn.lbfgsOldest, j, lmsize);
    SS[j * kMax + (k - 1)] = cddot(ctx, n, s, 1, S + c, lmsize);
    if (j < k - 1) {
      L[(k - 1) * kMax + j] = cddot(ctx, n, s, 1, Y + c, lmsize);
    } else {
      D[k - 1] = std::max(kEps, sy);
    }
  }

  // 7. sigma.
  *sigma = std::fabs(sy) < 1e-15 ? 1.0 : yy / sy;

  // 8. T := sigma SS + L D^-1 L^T (lower triangle) and its Cholesky factor. Every D entry is at
  // least eps and enters the factor of step 10 as D^1/2 and D^-1/2 L^T, so every pair's term
  // belongs in T as well: leaving out a pair of tiny curvature here would leave -L D^-1 L^T in
  // the matrix that the factor represents, a huge negative curvature in B.
  for (int j = 0; j < 2 * k; j++) cdset(ctx, 2 * k, M + static_cast<long>(j) * mdim, 1, 0.0);
  for (int j = 0; j < k; j++) {
    for (int i = j; i < k; i++) {
      double v = *sigma * SS[j * kMax + i];
      for (int t = 0; t < j; t++) v += L[i * kMax + t] * L[j * kMax + t] / D[t];
      M[i + static_cast<long>(j) * mdim] = v;
    }
  }
  int info = 0;
  cdpotrf(ctx, BLAS_LOWER, &k, M, &mdim, &info);

  // 9. A failed factorization undoes the update.
  if (info != 0) {
    if (ctx->opt.debug == 1) vpr_printf(ctx, "Cholesky info = %d\n", info);
    restoreSnapshot(ctx, n, lmsize, S, Y, M, sigma, updates, snap);
    if (ctx->opt.debug == 1) vpr_printf(ctx, "Skipping L-BFGS update: Cholesky=%d\n", info);
    return;
  }

  // 10. The factor of K.
  arrangeFactor(k, mdim, M, L, D);
}

}  // namespace

void quasiNewtonAllocWork(VPR_context *ctx, int n, long long nnzJ, int hessopt, int lmsize) {
  if (hessopt != QN_BFGS && hessopt != QN_SR1 && hessopt != QN_LBFGS) return;
  QuasiNewtonData &qn = ctx->qn;
  const uint64_t nn = static_cast<uint64_t>(std::max(n, 1));
  vpr_malloc_double(ctx, &qn.lagGradNew, nn);
  vpr_malloc_double(ctx, &qn.lagGradPrev, nn);
  vpr_malloc_double(ctx, &qn.objGradPrev, nn);
  vpr_malloc_double(ctx, &qn.jacPrevInternal, static_cast<uint64_t>(std::max(nnzJ, 1LL)));
  const bool lm = hessopt == QN_LBFGS;
  const int pairs = lm ? lmsize : 1;
  qn.lbfgsRows = lm ? n : 1;
  qn.lbfgsMDim = lm ? 2 * lmsize : 1;
  vpr_malloc_double(ctx, &qn.lbfgsS, static_cast<uint64_t>(std::max(qn.lbfgsRows, 1)) * pairs);
  vpr_malloc_double(ctx, &qn.lbfgsY, static_cast<uint64_t>(std::max(qn.lbfgsRows, 1)) * pairs);
  vpr_malloc_double(ctx, &qn.lbfgsM, static_cast<uint64_t>(qn.lbfgsMDim) * qn.lbfgsMDim);
  vpr_malloc_double(ctx, &qn.lbfgsSS, kMax * kMax);
  vpr_malloc_double(ctx, &qn.lbfgsL, kMax * kMax);
  vpr_malloc_double(ctx, &qn.lbfgsD, kMax);
  qn.lbfgsUpdates = 0;
  qn.lbfgsStored = 0;
  qn.lbfgsOldest = 1;
  qn.lbfgsNewest = 1;
  qn.lbfgsSigma = 1.0;
}

void quasiNewtonFreeWork(VPR_context *ctx) {
  QuasiNewtonData &qn = ctx->qn;
  vpr_free_double(&qn.lagGradNew);
  vpr_free_double(&qn.lagGradPrev);
  vpr_free_double(&qn.objGradPrev);
  vpr_free_double(&qn.jacPrevInternal);
  vpr_free_double(&qn.lbfgsS);
  vpr_free_double(&qn.lbfgsY);
  vpr_free_double(&qn.lbfgsM);
  vpr_free_double(&qn.lbfgsSS);
  vpr_free_double(&qn.lbfgsL);
  vpr_free_double(&qn.lbfgsD);
  qn.lbfgsUpdates = 0;
  qn.lbfgsStored = 0;
}

void damping(double sBs, VPR_context *ctx, int n, const double *Bs, double *y, double *sy,
             double *yy) {
  const double kappa = sBs;
  double theta = std::fabs(kappa - *sy) >= 1e-15 ? 0.8 * kappa / (kappa - *sy) : 1.0;
  for (int i = 0; i < n; i++) y[i] = theta * y[i] + (1.0 - theta) * Bs[i];
  *sy = theta * *sy + (1.0 - theta) * kappa;
  if (ctx->opt.debug == 1 && *sy <= -kEps) {
    vpr_printf(ctx, "WARNING: negative ys after damping! ys = %e\n", *sy);
  }
  *sy = std::max(*sy, kEps);
  *yy = cddot(ctx, n, y, 1, y, 1);
}

void formQN(VPR_context *ctx, int n, double *lagGradNew, double *lagGradPrev, const double *s,
            double *B, int iterCount, double *work1, double *work2, double *work3, int lmsize,
            double *lbfgsS, double *lbfgsY, double *lbfgsM, int lbfgsRows, int lbfgsMDim,
            int hessopt, double *sigma, int32_t *updates) {
  (void)lbfgsRows;
  // 1. Gradients of the Lagrangian.
  if (iterCount > 0) formLagrangianGradients(ctx, n, hessopt, lagGradNew, lagGradPrev);

  // 2. Reset at the start of a solve and after a switch of barrier mode.
  const BarrierData &bar = ctx->ps.bar;
  if (iterCount == 0 || (bar.barrierMode == 2 && bar.numMainModeIters == 0) ||
      (bar.barrierMode == 3 && bar.numRestorationIters == 0)) {
    if (hessopt == QN_BFGS || hessopt == QN_SR1) {
      setPackedIdentity(ctx, n, B, 1.0);
    } else if (hessopt == QN_LBFGS) {
      *sigma = 1.0;
      *updates = 0;
      ctx->qn.lbfgsStored = 0;
      cdset_nnzint(ctx, static_cast<nnzint>(n) * lmsize, lbfgsS, 1, 0.0);
      cdset_nnzint(ctx, static_cast<nnzint>(n) * lmsize, lbfgsY, 1, 0.0);
    }
    return;
  }

  // 3. The gradient change.
  double *y = work1;
  for (int i = 0; i < n; i++) y[i] = lagGradNew[i] - lagGradPrev[i];
  double sy = cddot(ctx, n, s, 1, y, 1);
  double yy = cddot(ctx, n, y, 1, y, 1);

  // 4. The first dense BFGS update starts from a scaled identity.
  if (iterCount == 1 && hessopt == QN_BFGS) {
    if (sy > 1e-8 * cdnrm2(ctx, n, s, 1) * std::sqrt(yy)) {
      setPackedIdentity(ctx, n, B, std::min(1.0, yy / sy));
    }
  }

  // 5. Dispatch.
  switch (hessopt) {
    case QN_BFGS:
      bfgsUpdate(ctx, n, s, y, B, sy, yy, work2);
      break;
    case QN_SR1:
      sr1Update(ctx, n, s, y, B, work2, work3);
      break;
    case QN_LBFGS: {
      std::vector<double> pwork(2 * static_cast<size_t>(std::max(lmsize, 1)));
      lbfgsUpdate(ctx, n, s, y, sy, yy, lmsize, lbfgsS, lbfgsY, lbfgsM, lbfgsMDim, sigma,
                  updates, work2, pwork.data());
      break;
    }
    default:
      if (ctx->opt.debug == 1) vpr_printf(ctx, "ERROR: undefined Quasi-Newton method!\n");
      break;
  }
}

void mmv(VPR_context *ctx, double *lbfgsM, int ld, double *p, int k) {
  const int dim = 2 * k;
  if (dim == 0) return;
  blasv::trsm(ctx, BLAS_LEFT, BLAS_UPPER, BLAS_TRANS, BLAS_NONUNIT, dim, 1, 1.0, lbfgsM, ld, p,
              dim);
  // K = U^T diag(-I, I) U: solve with the first k rows of U negated, then restore them.
  for (int j = 0; j < dim; j++) cdscal(ctx, k, lbfgsM + static_cast<long>(j) * ld, 1, -1.0);
  blasv::trsm(ctx, BLAS_LEFT, BLAS_UPPER, BLAS_NOTRANS, BLAS_NONUNIT, dim, 1, 1.0, lbfgsM, ld, p,
              dim);
  for (int j = 0; j < dim; j++) cdscal(ctx, k, lbfgsM + static_cast<long>(j) * ld, 1, -1.0);
}

void getbv(VPR_context *ctx, int n, int lmsize, int lbfgsRows, int lbfgsMDim, const double *v,
           const double *lbfgsS, const double *lbfgsY, const double *lbfgsM, double *out,
           const double *sigma, int k, int oldest, double *work) {
  (void)lbfgsRows;
  if (k == 0) {
    cdcopy(ctx, n, v, 1, out, 1);
    return;
  }
  const double sg = *sigma;
  for (int j = 0; j < k; j++) {
    int c = ringColumn(oldest, j, lmsize);
    work[j] = cddot(ctx, n, lbfgsY + c, lmsize, v, 1);
    work[k + j] = sg * cddot(ctx, n, lbfgsS + c, lmsize, v, 1);
  }
  // mmv restores the factor after its temporary sign change.
  mmv(ctx, const_cast<double *>(lbfgsM), lbfgsMDim, work, k);
  cdcopy(ctx, n, v, 1, out, 1);
  cdscal(ctx, n, out, 1, sg);
  for (int j = 0; j < k; j++) {
    int c = ringColumn(oldest, j, lmsize);
    cdaxpy(ctx, n, lbfgsY + c, lmsize, out, 1, -work[j]);
    cdaxpy(ctx, n, lbfgsS + c, lmsize, out, 1, -sg * work[k + j]);
  }
}

void lmKKTupdateWith(VPR_context *ctx, const int *n, const int *lmsize, const int *lbfgsMDim,
                     const int *lmKKTLd, const int *lmKKTRows, const double *lbfgsS,
                     const double *lbfgsY, double *lbfgsM, double *lmKKTG, double *lmKKTV,
                     double *lmKKTZ, double *work, const double *sigma, int k, int oldest,
                     LmKKTSolveFn *solve, void *user) {
  if (k <= 0) return;
  const int nn = *n, lm = *lmsize, ld = *lmKKTLd, rows = *lmKKTRows, dim = 2 * k;
  const double sg = *sigma;
  const nnzint size = static_cast<nnzint>(rows) * ld;

  // 1. Clear the work vector and both tall matrices.
  cdset(ctx, rows, work, 1, 0.0);
  cdset_nnzint(ctx, size, lmKKTV, 1, 0.0);
  cdset_nnzint(ctx, size, lmKKTZ, 1, 0.0);

  // 2. V := K0^-1 W, column by column (W = [Y sigma S] padded with zeros to N rows).
  for (int c = 0; c < dim; c++) {
    cdset(ctx, rows, work, 1, 0.0);
    int col = ringColumn(oldest, c % k, lm);
    if (c < k) {
      cdcopy(ctx, nn, lbfgsY + col, lm, work, 1);
    } else {
      cdcopy(ctx, nn, lbfgsS + col, lm, work, 1);
      cdscal(ctx, nn, work, 1, sg);
    }
    solve(ctx, work, user);
    cdcopy(ctx, rows, work, 1, lmKKTV + c, ld);
  }

  // 3. Z := -W K^-1, row by row over the variables.
  double w[2 * LBFGS_MAX_PAIRS];
  for (int i = 0; i < nn; i++) {
    for (int j = 0; j < k; j++) {
      int col = ringColumn(oldest, j, lm);
      w[j] = lbfgsY[static_cast<long>(i) * lm + col];
      w[k + j] = sg * lbfgsS[static_cast<long>(i) * lm + col];
    }
    mmv(ctx, lbfgsM, *lbfgsMDim, w, k);
    for (int c = 0; c < dim; c++) lmKKTZ[static_cast<long>(i) * ld + c] = -w[c];
  }

  // 4. G := I + Z^T V, stored by rows (leading dimension ld), and its LU factors. Only the first
  // n rows of Z are nonzero, so the product runs over those.
  blasv::gemm(ctx, BLAS_NOTRANS, BLAS_TRANS, dim, dim, nn, 1.0, lmKKTV, ld, lmKKTZ, ld, 0.0,
              lmKKTG, ld);
  for (int c = 0; c < dim; c++) lmKKTG[static_cast<long>(c) * ld + c] += 1.0;
  int info = 0;
  cdgefa(ctx, lmKKTG, ld, dim, ctx->ps.bar.lmKKTPivots, &info);
}

void lmKKTsolve(VPR_context *ctx, const int *lmKKTLd, const int *lmKKTRows, const double *lmKKTG,
                const double *lmKKTV, const double *lmKKTZ, double *x, int k) {
  if (k <= 0) return;
  const int ld = *lmKKTLd, rows = *lmKKTRows, dim = 2 * k;
  double t[2 * LBFGS_MAX_PAIRS];
  blasv::gemv(ctx, BLAS_NOTRANS, dim, rows, 1.0, lmKKTZ, ld, x, 1, 0.0, t, 1);
  cdgesl(ctx, lmKKTG, ld, dim, ctx->ps.bar.lmKKTPivots, t, 0);
  blasv::gemv(ctx, BLAS_TRANS, dim, rows, -1.0, lmKKTV, ld, t, 1, 1.0, x, 1);
}
