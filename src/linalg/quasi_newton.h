// Quasi-Newton Hessian approximations: the dense BFGS and SR1 matrices, limited-memory BFGS in
// compact form B = sigma I - W K^-1 W^T (W = [Y sigma S]) with its ring buffer of pairs, and the
// low-rank correction of the barrier KKT solves with the limited-memory matrix.
#pragma once

#include <cstdint>

struct VPR_context;

// The fixed upper bound of lmsize; the SS, L and D blocks and the local work of the KKT
// correction have this size.
constexpr int LBFGS_MAX_PAIRS = 100;

struct QuasiNewtonData {
  int32_t unused_;  // fields are added here as the subsystem is built

  // Gradient vectors of the update (n each; jacPrevInternal one per Jacobian entry).
  double *lagGradNew;       // gradient of the Lagrangian at the new point
  double *lagGradPrev;      // gradient of the Lagrangian at the previous point
  double *objGradPrev;      // objective gradient of the previous point (saved by the algorithms)
  double *jacPrevInternal;  // Jacobian values of the previous point (saved by the algorithms)

  // Limited-memory state.
  double *lbfgsS;           // lbfgsRows x lmsize: pair c (1-based) keeps entry i at i*lmsize+c-1
  double *lbfgsY;           // the same for the gradient changes
  double *lbfgsM;           // (2 lmsize)^2, leading dimension 2 lmsize: triangular factor of K
  int32_t lbfgsRows;        // n with lbfgs, else 1
  int32_t lbfgsMDim;        // 2 lmsize with lbfgs, else 1
  int32_t lbfgsUpdates;     // updates accepted since the last reset
  int32_t lbfgsStored;      // pairs stored: min(lbfgsUpdates, lmsize)
  int32_t lbfgsOldest;      // 1-based column of the oldest pair
  int32_t lbfgsNewest;      // 1-based column of the newest pair
  double lbfgsSigma;        // y'y/s'y of the newest pair (1 after a reset)
  double *lbfgsSS;          // 100 x 100 row-major: S^T S in age order, upper triangle
  double *lbfgsL;           // 100 x 100 row-major: strictly lower part of S^T Y in age order
  double *lbfgsD;           // 100: max(eps, s_i'y_i)
};

// Allocates the quasi-Newton work of a solve for n variables and nnzJ Jacobian entries when
// hessopt is bfgs (2), sr1 (3) or lbfgs (6); nothing otherwise.
void quasiNewtonAllocWork(VPR_context *ctx, int n, long long nnzJ, int hessopt, int lmsize);
// Releases the quasi-Newton work of the current solve.
void quasiNewtonFreeWork(VPR_context *ctx);

// Update after an accepted iteration (see quasi_newton.cpp). s is the accepted step, B the
// packed dense matrix (hessInternal), iterCount numMajorIters.
void formQN(VPR_context *ctx, int n, double *lagGradNew, double *lagGradPrev, const double *s,
            double *B, int iterCount, double *work1, double *work2, double *work3, int lmsize,
            double *lbfgsS, double *lbfgsY, double *lbfgsM, int lbfgsRows, int lbfgsMDim,
            int hessopt, double *sigma, int32_t *updates);

// Powell's damping of y with kappa = s'Bs: modifies y, s'y and y'y.
void damping(double sBs, VPR_context *ctx, int n, const double *Bs, double *y, double *sy,
             double *yy);

// out := B v with the limited-memory matrix of k pairs (the identity when k is 0).
void getbv(VPR_context *ctx, int n, int lmsize, int lbfgsRows, int lbfgsMDim, const double *v,
           const double *lbfgsS, const double *lbfgsY, const double *lbfgsM, double *out,
           const double *sigma, int k, int oldest, double *work);

// p := K^-1 p (2k entries) with the factor U in lbfgsM (leading dimension ld).
void mmv(VPR_context *ctx, double *lbfgsM, int ld, double *p, int k);

// Forms the correction of a just-factored KKT matrix K0 (Hessian block sigma I): lmKKTV = K0^-1 W
// (padded), lmKKTZ = -W K^-1, and the LU factors of G = I + Z^T V. solve(rhs) overwrites rhs
// (N entries) by K0^-1 rhs (the barrier passes its KKT solve: lmKKTupdate of interior/linsys/kkt.h).
typedef void LmKKTSolveFn(VPR_context *ctx, double *rhs, void *user);
void lmKKTupdateWith(VPR_context *ctx, const int *n, const int *lmsize, const int *lbfgsMDim,
                     const int *lmKKTLd, const int *lmKKTRows, const double *lbfgsS,
                     const double *lbfgsY, double *lbfgsM, double *lmKKTG, double *lmKKTV,
                     double *lmKKTZ, double *work, const double *sigma, int k, int oldest,
                     LmKKTSolveFn *solve, void *user);

// x (N) := x - V G^-1 Z^T x, the corrected KKT solution.
void lmKKTsolve(VPR_context *ctx, const int *lmKKTLd, const int *lmKKTRows, const double *lmKKTG,
                const double *lmKKTV, const double *lmKKTZ, double *x, int k);
