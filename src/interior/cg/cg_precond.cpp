// Incomplete-Cholesky preconditioner of the CG step (see cg_precond.h): pattern set-up once per
// run, forming and factoring M once per iterate, and the dense equality correction with its
// minimum-norm Gram solve that the projection of the projected conjugate gradients calls.
#include "interior/cg/cg_precond.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "linalg/blas.h"
#include "linalg/icf.h"
#include "linalg/qr.h"

namespace {

bool precondWanted(const VPR_context *ctx) {
  return ctx->opt.cg_precond == 1 && (ctx->algorithmInUse == 1 || ctx->algorithmInUse == 2) &&
         !ctx->ps.bar.inFeasibilityMode;
}

template <class T>
void alloc(VPR_context *ctx, T **slot, long long count) {
  vpr_malloc_typed(ctx, slot, (uint64_t)std::max(count, 1LL));
}

// Segment of a barrier row: its slack index k (J_I row) or its equality index (J_E row), or -1.
struct RowClass {
  int slack = -1;
  int eq = -1;
};

RowClass classifyRow(const BarrierData &b, int r) {
  RowClass c;
  const int ineqEnd = b.numEqRows + b.numIneqRows;
  const int fixedStart = b.numConRows, bndStart = b.numConRows + b.numFixedRows;
  if (r < b.numEqRows) c.eq = r;
  else if (r < ineqEnd) c.slack = r - b.numEqRows;
  else if (r >= fixedStart && r < bndStart) c.eq = b.numEqRows + (r - fixedStart);
  else if (r >= bndStart && r < b.barNumRows) c.slack = b.numIneqRows + (r - bndStart);
  return c;
}

// Entries of the barrier Jacobian in the x part, split into J_I (by slack index) and J_E.
void splitJacobian(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierPrecond &pc = b.prec;
  CgPrecondWork &w = b.precw;
  long long ni = 0, ne = 0;
  for (long long k = 0; k < b.jacNnz; k++) {
    if (b.jacCol[k] > b.numX) continue;
    const RowClass c = classifyRow(b, b.jacRow[k] - 1);
    if (c.slack >= 0) ni++;
    else if (c.eq >= 0) ne++;
  }
  pc.numIneqRows = b.numSlacks;
  pc.jiNnz = ni;
  pc.precNumEq = ne > 0 ? b.numEqRows + b.numFixedRows : 0;
  pc.jeNnz = ne;
  alloc(ctx, &pc.jiVal, ni);
  alloc(ctx, &pc.jiRow, ni);
  alloc(ctx, &pc.jiCol, ni);
  alloc(ctx, &w.jiPos, ni);
  alloc(ctx, &w.jiRoot, ni);
  alloc(ctx, &pc.jeRow, ne);
  alloc(ctx, &pc.jeCol, ne);
  alloc(ctx, &pc.jeVal, ne);
  alloc(ctx, &w.jePos, ne);
  ni = ne = 0;
  for (long long k = 0; k < b.jacNnz; k++) {
    if (b.jacCol[k] > b.numX) continue;
    const RowClass c = classifyRow(b, b.jacRow[k] - 1);
    if (c.slack >= 0) {
      pc.jiRow[ni] = c.slack;
      pc.jiCol[ni] = b.jacCol[k] - 1;
      w.jiPos[ni++] = k;
    } else if (c.eq >= 0) {
      pc.jeRow[ne] = c.eq;
      pc.jeCol[ne] = b.jacCol[k] - 1;
      w.jePos[ne++] = k;
    }
  }
}

// Counting sort of the entries 0..count-1 by key into ptr (buckets + 1) and order.
void bucketSort(VPR_context *ctx, int buckets, long long count, const int32_t *key,
                long long **ptr, long long **order) {
  alloc(ctx, ptr, (long long)buckets + 1);
  alloc(ctx, order, count);
  long long *p = *ptr;
  std::fill(p, p + buckets + 1, 0LL);
  for (long long k = 0; k < count; k++) p[key[k] + 1]++;
  for (int j = 0; j < buckets; j++) p[j + 1] += p[j];
  std::vector<long long> next(p, p + buckets);
  for (long long k = 0; k < count; k++) (*order)[next[key[k]]++] = k;
}

// The internal Hessian (upper triangle, 0-based) by lower-triangle column.
void hessianColumns(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  CgPrecondWork &w = b.precw;
  const TransformData &t = ctx->tr;
  const long long nnz = t.hessInternal ? t.nnzHInternal : 0;
  std::vector<int32_t> col((size_t)std::max(nnz, 1LL));
  alloc(ctx, &w.hRow, nnz);
  for (long long k = 0; k < nnz; k++) {
    const int r = t.hessIndexRowsInternal[k], c = t.hessIndexColsInternal[k];
    col[k] = std::min(r, c);
    w.hRow[k] = std::max(r, c);
  }
  bucketSort(ctx, w.numX, nnz, col.data(), &w.hColPtr, &w.hByCol);
}

// Rows of column j of the lower triangle of M (diagonal first), each once; returns the count.
// mark holds j + 1 at the rows already taken.
long long mergeColumn(const BarrierData &b, int j, int32_t *mark, int32_t *out) {
  const CgPrecondWork &w = b.precw;
  const BarrierPrecond &pc = b.prec;
  long long cnt = 0;
  auto take = [&](int r) {
    if (mark[r] == j + 1) return;
    mark[r] = j + 1;
    if (out) out[cnt] = r;
    cnt++;
  };
  take(j);
  for (long long q = w.hColPtr[j]; q < w.hColPtr[j + 1]; q++) take(w.hRow[w.hByCol[q]]);
  for (long long q = w.jiColPtr[j]; q < w.jiColPtr[j + 1]; q++) {
    const int i = pc.jiRow[w.jiByCol[q]];
    for (long long e = w.jiRowPtr[i]; e < w.jiRowPtr[i + 1]; e++) {
      const int c = pc.jiCol[w.jiByRow[e]];
      if (c >= j) take(c);
    }
  }
  return cnt;
}

void mergedPattern(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  CgPrecondWork &w = b.precw;
  const int nx = w.numX;
  std::vector<int32_t> mark((size_t)nx, 0);
  alloc(ctx, &w.mColPtr, (long long)nx + 1);
  w.mColPtr[0] = 0;
  for (int j = 0; j < nx; j++) w.mColPtr[j + 1] = w.mColPtr[j] + mergeColumn(b, j, mark.data(), nullptr);
  const long long total = w.mColPtr[nx];
  if (total - nx > 2147483647LL - (long long)nx * std::max(w.precMem, 0)) {
    std::fprintf(stderr, "ERROR : Cholesky preconditioner exceeds maximum size.\n");
    vpr_error_exit(ctx, VPR_RC_INTERNAL_FAILURE);
  }
  alloc(ctx, &w.mRowIdx, total);
  alloc(ctx, &w.mVal, total);
  std::fill(mark.begin(), mark.end(), 0);
  for (int j = 0; j < nx; j++) {
    int32_t *col = w.mRowIdx + w.mColPtr[j];
    const long long cnt = mergeColumn(b, j, mark.data(), col);
    std::sort(col + 1, col + cnt);
  }
  // The strictly lower part, 1-based, for the incomplete factorization.
  w.lowerNnz = total - nx;
  w.lCap = w.lowerNnz + (long long)nx * std::max(w.precMem, 0);
  alloc(ctx, &w.aColPtr, (long long)nx + 1);
  alloc(ctx, &w.aRowIdx, w.lowerNnz);
  alloc(ctx, &w.aVal, w.lowerNnz);
  alloc(ctx, &w.aDiag, nx);
  w.aColPtr[0] = 1;
  long long pos = 0;
  for (int j = 0; j < nx; j++) {
    for (long long q = w.mColPtr[j] + 1; q < w.mColPtr[j + 1]; q++) w.aRowIdx[pos++] = w.mRowIdx[q] + 1;
    w.aColPtr[j + 1] = pos + 1;
  }
}

void allocateFactor(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierPrecond &pc = b.prec;
  CgPrecondWork &w = b.precw;
  const int nx = w.numX;
  alloc(ctx, &pc.icfL, w.lCap);
  alloc(ctx, &pc.icfRowInd, w.lCap);
  alloc(ctx, &pc.icfDiag, nx);
  alloc(ctx, &pc.icfColPtr, (long long)nx + 1);
  alloc(ctx, &w.iwork, 3LL * nx);
  alloc(ctx, &w.work1, nx);
  alloc(ctx, &w.work2, nx);
  alloc(ctx, &w.dense, nx);
  alloc(ctx, &pc.workX, nx);
  if (pc.precNumEq > 0) {
    alloc(ctx, &pc.linvJeT, (long long)pc.precNumEq * nx);
    alloc(ctx, &pc.workE, pc.precNumEq);
    qrFactorSetAllocate(ctx, &w.gram, pc.precNumEq, pc.precNumEq);
  }
}

// Column j of M into mVal, through the dense work column; only the rows of the column's pattern
// are set and cleared again.
void formColumn(VPR_context *ctx, int j) {
  BarrierData &b = ctx->ps.bar;
  CgPrecondWork &w = b.precw;
  const BarrierPrecond &pc = b.prec;
  const TransformData &t = ctx->tr;
  double *d = w.dense;
  for (long long q = w.hColPtr[j]; q < w.hColPtr[j + 1]; q++) {
    const long long k = w.hByCol[q];
    d[w.hRow[k]] += t.hessInternal[k];
  }
  for (long long q = w.jiColPtr[j]; q < w.jiColPtr[j + 1]; q++) {
    const long long ej = w.jiByCol[q];
    const int i = pc.jiRow[ej];
    for (long long e = w.jiRowPtr[i]; e < w.jiRowPtr[i + 1]; e++) {
      const long long ec = w.jiByRow[e];
      if (pc.jiCol[ec] >= j) d[pc.jiCol[ec]] += w.jiRoot[ec] * w.jiRoot[ej];
    }
  }
  w.denseTouched = (int32_t)(w.mColPtr[j + 1] - w.mColPtr[j]);
  for (long long q = w.mColPtr[j]; q < w.mColPtr[j + 1]; q++) {
    const int r = w.mRowIdx[q];
    w.mVal[q] = d[r];
    d[r] = 0.0;
  }
}

// Step 1 of the forming: the scaled inequality entries at the current iterate.
void scaleInequalityEntries(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierPrecond &pc = b.prec;
  CgPrecondWork &w = b.precw;
  for (long long k = 0; k < pc.jiNnz; k++) {
    const int i = pc.jiRow[k];
    const double s = b.xBar[b.numX + barrierSlackPos(b, i)];
    const double lambda = std::max(b.lambdaBar[barrierSlackRow(b, i)], 0.0);
    const double jv = b.jacBar[w.jiPos[k]];
    pc.jiVal[k] = jv / s;
    w.jiRoot[k] = std::sqrt(lambda / s) * jv;
  }
  for (long long k = 0; k < pc.jeNnz; k++) pc.jeVal[k] = b.jacBar[w.jePos[k]];
}

}  // namespace

void vprMallocForPrecond(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  CgPrecondWork &w = b.precw;
  if (!precondWanted(ctx) || w.ready) return;
  if (b.coneDimTotal > 0) {
    // Cone slacks break the slack segment the projection reads; no CG step meets cones anyway.
    vpr_printf(ctx, "WARNING: cg_precond is not used with second-order cones.\n");
    ctx->opt.cg_precond = 0;
    return;
  }
  w.numX = b.numX;
  w.precMem = std::max(ctx->opt.cg_pmem, 0);
  splitJacobian(ctx);
  bucketSort(ctx, b.numSlacks, b.prec.jiNnz, b.prec.jiRow, &w.jiRowPtr, &w.jiByRow);
  bucketSort(ctx, b.numX, b.prec.jiNnz, b.prec.jiCol, &w.jiColPtr, &w.jiByCol);
  hessianColumns(ctx);
  mergedPattern(ctx);
  allocateFactor(ctx);
  w.ready = 1;
}

void formAndFactorPrecond(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierPrecond &pc = b.prec;
  CgPrecondWork &w = b.precw;
  vprMallocForPrecond(ctx);
  if (!w.ready) return;
  const int nx = w.numX;
  // 1.-3. M column by column.
  scaleInequalityEntries(ctx);
  for (int j = 0; j < nx; j++) formColumn(ctx, j);
  // 4. Diagonal apart, the strictly lower values in line with the pattern.
  long long pos = 0;
  for (int j = 0; j < nx; j++) {
    w.aDiag[j] = w.mVal[w.mColPtr[j]];
    for (long long q = w.mColPtr[j] + 1; q < w.mColPtr[j + 1]; q++) w.aVal[pos++] = w.mVal[q];
  }
  // 5. Incomplete factorization with a diagonal shift.
  if (nx > 0) {
    int n = nx, p = w.precMem;
    long long nnz = w.lowerNnz;
    w.precShift = 0.0;
    std::fill(w.work1, w.work1 + nx, 0.0);
    std::fill(w.work2, w.work2 + nx, 0.0);
    const int info = dicfs_(&n, &nnz, w.aVal, w.aDiag, w.aColPtr, w.aRowIdx, pc.icfL, pc.icfDiag,
                            pc.icfColPtr, pc.icfRowInd, &p, &w.precShift, w.iwork, w.work1,
                            w.work2);
    if (info != 0) {
      // No factor (a value that is not a finite number): the identity keeps the projection
      // exact, only unpreconditioned.
      std::fill(pc.icfDiag, pc.icfDiag + nx, 1.0);
      std::fill(pc.icfColPtr, pc.icfColPtr + nx + 1, 1LL);
    }
  }
  // 6.
  b.precFormed = 1;
  if (pc.precNumEq > 0 && pc.jeNnz > 0) barrierAWformAndFactorQR(ctx);
}

void copyJacEq2DenseForm(VPR_context *, int n, long long size, int, long long count,
                         const int32_t *row, const int32_t *col, const double *val,
                         double *dense) {
  std::fill(dense, dense + size, 0.0);
  for (long long k = 0; k < count; k++) dense[(long long)row[k] * n + col[k]] += val[k];
}

void applyFwDenseJacEq(VPR_context *, int rows, int n, double *dense, double *l, double *ldiag,
                       long long *lcolptr, int32_t *lrowind) {
  int task = 1, order = n;
  if (n < 1) return;
  for (int i = 0; i < rows; i++)
    dstrsol_(&order, l, ldiag, lcolptr, lrowind, dense + (long long)i * n, &task);
}

void barrierAWformAndFactorQR(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierPrecond &pc = b.prec;
  CgPrecondWork &w = b.precw;
  const int p = pc.precNumEq, nx = w.numX;
  // 1.-2. W^T = L^-1 J_E^T by rows.
  copyJacEq2DenseForm(ctx, nx, (long long)p * nx, p, pc.jeNnz, pc.jeRow, pc.jeCol, pc.jeVal,
                      pc.linvJeT);
  applyFwDenseJacEq(ctx, p, nx, pc.linvJeT, pc.icfL, pc.icfDiag, pc.icfColPtr, pc.icfRowInd);
  // 3. G = D D^T with D the p x nx row-major matrix (column-major: D^T, nx x p).
  const double one = 1.0, zero = 0.0;
  int mm = p, kk = std::max(nx, 1), ld = std::max(nx, 1), ldc = std::max(p, 1);
  cdgemm(ctx, BLAS_TRANS, BLAS_NOTRANS, &mm, &mm, &kk, &one, pc.linvJeT, &ld, pc.linvJeT, &ld,
         &zero, w.gram.qrA, &ldc);
  // 4. Pivoted QR with the barrier's rank tolerance.
  QRFactorSet &g = w.gram;
  const int status = QRfactor(ctx, p, p, g.qrA, g.qrQ, p, b.qrTol > 0.0 ? b.qrTol : 1e-14,
                              g.qrJpvt, g.qrInvPerm, g.qrTau, &w.gramRank, g.qrWork, g.qrLwork);
  if (status < 0) {
    vpr_printf(ctx, "***** Dense QR in preconditioner projection failed with status %d\n", status);
    vpr_error_exit(ctx, VPR_RC_INTERNAL_FAILURE);
  }
}

void barrierAWsolveQR(VPR_context *ctx, double *v) {
  BarrierData &b = ctx->ps.bar;
  CgPrecondWork &w = b.precw;
  QRFactorSet &g = w.gram;
  const int p = b.prec.precNumEq;
  std::vector<double> x((size_t)std::max(p, 1));
  const int rc = QRminNormSolve(ctx, p, p, w.gramRank, g.qrA, g.qrQ, p, g.qrInvPerm, g.qrTau,
                                g.qrWork, g.qrLwork, v, x.data());
  if (rc < 0) {
    vpr_printf(ctx, "***** Dense QR solve returned error %d\n", rc);
    vpr_error_exit(ctx, VPR_RC_INTERNAL_FAILURE);
  }
  std::copy(x.begin(), x.begin() + p, v);
}

void cgPrecondFree(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  BarrierPrecond &pc = b.prec;
  CgPrecondWork &w = b.precw;
  vpr_free_double(&pc.jeVal);
  vpr_free_typed(&w.jiPos);
  vpr_free_double(&w.jiRoot);
  vpr_free_typed(&w.jiRowPtr);
  vpr_free_typed(&w.jiByRow);
  vpr_free_typed(&w.jiColPtr);
  vpr_free_typed(&w.jiByCol);
  vpr_free_typed(&w.jePos);
  vpr_free_typed(&w.hColPtr);
  vpr_free_typed(&w.hByCol);
  vpr_free_int(&w.hRow);
  vpr_free_typed(&w.mColPtr);
  vpr_free_int(&w.mRowIdx);
  vpr_free_double(&w.mVal);
  vpr_free_double(&w.dense);
  vpr_free_typed(&w.aColPtr);
  vpr_free_int(&w.aRowIdx);
  vpr_free_double(&w.aVal);
  vpr_free_double(&w.aDiag);
  vpr_free_int(&w.iwork);
  vpr_free_double(&w.work1);
  vpr_free_double(&w.work2);
  qrFactorSetFree(&w.gram);
  w = CgPrecondWork{};
}
