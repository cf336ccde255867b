// Least-squares set-up: the pattern of the Gauss-Newton Hessian J^T J (upper triangle) as the
// problem's Hessian pattern, with the compressed forms that let each Hessian request recompute
// the values on that pattern; or, for the methods that use Hessian-vector products only, the
// mode in which J^T J is never formed.
#pragma once

#include <cstdint>

struct VPR_context;

// Arrays owned by the context, built by LSQinitialize and released by LSQfree.
struct LsqSetupData {
  long long lsqNnzJTJ;        // entries of the full product J^T J (both triangles)
  double *lsqJacCsrVal;       // J in 1-based compressed rows: values (lsqNnzJ)
  long long *lsqJacCsrCol;    // columns (lsqNnzJ)
  long long *lsqJacCsrRowPtr; // row pointers (lsqNumRes + 1)
  double *lsqJTJCsrVal;       // J^T J in 1-based compressed rows: values (lsqNnzJTJ)
  long long *lsqJTJCol;       // columns (lsqNnzJTJ)
  long long *lsqJTJRowPtr;    // row pointers (lsqN + 1)
  double *lsqJTJCooVal;       // J^T J in 0-based coordinates: values, rows, columns
  long long *lsqJTJRows;
  long long *lsqJTJCols;
};

// Set-up at every solve of a least-squares problem, before the start point is evaluated.
void LSQinitialize(VPR_context *ctx, int32_t *productsOnly);
// Releases the arrays of LsqSetupData (the Hessian pattern belongs to the problem).
void LSQfree(VPR_context *ctx);
// Gauss-Newton Hessian values J^T J at the current residual Jacobian, written for the upper
// triangle pattern built by LSQinitialize, in that order, into hess.
void LSQhessValues(VPR_context *ctx, double *hess);
