// The gradient entry and the finite-difference gradients: forward and central differences of
// function values, for all variables in one OpenMP region, with bound-aware steps, whole-unit
// steps for integer variables and best-point tracking for mixed-integer searches.
#pragma once

#include <cstdint>

struct VPR_context;
struct VXCB;

// Map from each variable to its derivative entries (output position and row), in increasing
// pattern order, so that a finite-difference gradient costs O(n + nnz) beyond its evaluations.
// For a callback structure it also counts each variable's occurrences in the structure's
// objective-gradient list.
struct FinDiffMap {
  int64_t nVars;
  int64_t nnz;
  const void *key;     // the pattern array the map was built from
  int64_t *start;      // nVars + 1
  int64_t *pos;        // nnz: position in the output value array
  int32_t *row;        // nnz: constraint or residual of the entry
  int32_t *objCount;   // nVars (callback structures only)
};

void finDiffMapFree(FinDiffMap **map);
// The map of the context's constraint Jacobian pattern (n variables, nnzJ entries), built on first use.
const FinDiffMap *finDiffJacobianMap(VPR_context *ctx);
// Drops the maps of the context and of its callback structures; the problem definition and the
// model conversion call it when a pattern changes (the maps are rebuilt on the next run).
void finDiffMapsInvalidate(VPR_context *ctx);

// Evaluation at the context's own start point; 0, -1 or -2 (evaluation error of the values).
int callbackEvalFCGAatX0(VPR_context *ctx, int32_t *state, int evalValues);
// The gradient entry of the algorithms: user derivatives or finite differences; 0 or -1.
int evaluateGA(VPR_context *ctx, const double *x, double *lambda, double *obj, double *c,
               double *objGrad, double *jac, double *hess, double *hessVector, double *fdBestX,
               double *fdBestObj, double *fdBestC, void *userParams);
// Finite-difference first derivatives at x; 1 on success, 0 on failure (solveState 5).
int computeFinDiffGACallback(VPR_context *ctx, VXCB *cb, const double *x, double *objGrad,
                             double *jac, double *fdBestX, double *fdBestObj, double *fdBestC,
                             void *userParams);
// Signed step for variable j (direction 1: +h, 2: -h for central differences). Never zero.
double getFinDiffDelta(VPR_context *ctx, VXCB *cb, int j, const double *x, int direction,
                       int forward);
// xp := x + delta v with delta := (||x||_2 + 1) 1e-7 (also returned through *delta).
void setxpv(VPR_context *ctx, int n, const double *x, const double *v, double *xp, double *delta);
