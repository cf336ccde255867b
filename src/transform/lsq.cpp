// Least-squares set-up: the Gauss-Newton Hessian pattern J^T J through the platform sparse BLAS.
#include "transform/lsq.h"

#include "context/runtime.h"
#include "linalg/sparse.h"

void LSQfree(VPR_context *ctx) {
  LsqSetupData &s = ctx->lsq;
  vpr_free_double(&s.lsqJTJCooVal);
  vpr_free_double(&s.lsqJTJCsrVal);
  vpr_free_double(&s.lsqJacCsrVal);
  vpr_free_nnzint(&s.lsqJacCsrRowPtr);
  vpr_free_nnzint(&s.lsqJacCsrCol);
  vpr_free_nnzint(&s.lsqJTJRows);
  vpr_free_nnzint(&s.lsqJTJCols);
  vpr_free_nnzint(&s.lsqJTJRowPtr);
  vpr_free_nnzint(&s.lsqJTJCol);
  s.lsqNnzJTJ = 0;
}

// The upper triangle (row <= column) of the product, in product order, becomes the problem's
// Hessian pattern; any pattern the caller gave is replaced.
static void adoptUpperTriangle(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  const LsqSetupData &s = ctx->lsq;
  long long count = 0;
  for (long long k = 0; k < s.lsqNnzJTJ; k++) count += s.lsqJTJRows[k] <= s.lsqJTJCols[k];
  p.nnzH = count;
  vpr_malloc_int(ctx, &p.hessIndexRows, (uint64_t)count);
  vpr_malloc_int(ctx, &p.hessIndexCols, (uint64_t)count);
  vpr_malloc_double(ctx, &p.hess, (uint64_t)count);
  long long e = 0;
  for (long long k = 0; k < s.lsqNnzJTJ; k++) {
    if (s.lsqJTJRows[k] > s.lsqJTJCols[k]) continue;
    p.hessIndexRows[e] = (int32_t)s.lsqJTJRows[k];
    p.hessIndexCols[e] = (int32_t)s.lsqJTJCols[k];
    e++;
  }
}

void LSQinitialize(VPR_context *ctx, int32_t *productsOnly) {
  LSQfree(ctx);
  *productsOnly = 0;
  if (ctx->opt.hessopt != 7) return;
  // The CG and active-set methods use Hessian-vector products J^T (J v) only.
  if (ctx->opt.algorithm == 2 || ctx->opt.algorithm == 3) {
    *productsOnly = 1;
    return;
  }
  ProblemData &p = ctx->prob;
  LsqSetupData &s = ctx->lsq;
  // Unit values: the symbolic product cannot lose an entry by cancellation. The next
  // evaluation overwrites them.
  for (long long k = 0; k < p.lsqNnzJ; k++) p.rsdJac[k] = 1.0;
  vpr_malloc_double(ctx, &s.lsqJacCsrVal, (uint64_t)p.lsqNnzJ);
  vpr_malloc_nnzint(ctx, &s.lsqJacCsrRowPtr, (uint64_t)p.lsqNumRes + 1);
  vpr_malloc_nnzint(ctx, &s.lsqJacCsrCol, (uint64_t)p.lsqNnzJ);
  vpr_malloc_nnzint(ctx, &s.lsqJTJRowPtr, (uint64_t)p.lsqN + 1);
  getNNZ_ATA_MKL(ctx, p.lsqNumRes, p.lsqN, p.lsqNnzJ, &s.lsqNnzJTJ, s.lsqJacCsrVal, p.rsdJac,
                 p.rsdJacIndexRsds, p.rsdJacIndexVars, s.lsqJacCsrCol, s.lsqJacCsrRowPtr,
                 s.lsqJTJRowPtr);
  const uint64_t count = (uint64_t)s.lsqNnzJTJ;
  vpr_malloc_double(ctx, &s.lsqJTJCooVal, count);
  vpr_malloc_double(ctx, &s.lsqJTJCsrVal, count);
  vpr_malloc_nnzint(ctx, &s.lsqJTJRows, count);
  vpr_malloc_nnzint(ctx, &s.lsqJTJCols, count);
  vpr_malloc_nnzint(ctx, &s.lsqJTJCol, count);
  if (count > 0) {
    multiplyATA_MKL(ctx, 0, 0, p.lsqNumRes, p.lsqN, p.lsqNnzJ, &s.lsqNnzJTJ, s.lsqJacCsrVal,
                    p.rsdJac, p.rsdJacIndexRsds, p.rsdJacIndexVars, s.lsqJacCsrCol,
                    s.lsqJacCsrRowPtr, s.lsqJTJCsrVal, s.lsqJTJCooVal, s.lsqJTJCol,
                    s.lsqJTJRowPtr, s.lsqJTJRows, s.lsqJTJCols, nullptr);
  }
  adoptUpperTriangle(ctx);
}

void LSQhessValues(VPR_context *ctx, double *hess) {
  ProblemData &p = ctx->prob;
  LsqSetupData &s = ctx->lsq;
  if (s.lsqNnzJTJ == 0 || !s.lsqJTJRows) return;
  multiplyATA_MKL(ctx, 1, 0, p.lsqNumRes, p.lsqN, p.lsqNnzJ, &s.lsqNnzJTJ, s.lsqJacCsrVal,
                  p.rsdJac, p.rsdJacIndexRsds, p.rsdJacIndexVars, s.lsqJacCsrCol,
                  s.lsqJacCsrRowPtr, s.lsqJTJCsrVal, s.lsqJTJCooVal, s.lsqJTJCol, s.lsqJTJRowPtr,
                  s.lsqJTJRows, s.lsqJTJCols, hess);
}
