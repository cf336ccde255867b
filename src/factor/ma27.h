// MA27: multifrontal LDL^T factorization of sparse symmetric (indefinite) matrices.
//
// Conventions: every argument is passed by address; arrays are numbered from 1 in the
// comments; integers are hslint (64-bit) except the 32-bit entry index arrays IRN and ICN;
// IKEEP is N x 3 and IW1 is N x 2, stored column by column. Array lengths: ICNTL 30, CNTL 5,
// INFO 20 (callers reserve 40). Diagnostics go to standard output only when ICNTL asks.
#pragma once

#include "factor/hslint.h"

struct VPR_context;

// Default controls.
int vpr_ma27id_(hslint *icntl, double *cntl);

// Analysis: pivot order (IFLAG 1: given in IKEEP(.,1)), tree steps and forecasts.
int vpr_ma27ad_(hslint *n, hslint *nz, int *irn, int *icn, hslint *iw, hslint *liw, hslint *ikeep, hslint *iw1,
                hslint *nsteps, hslint *iflag, hslint *icntl, double *cntl, hslint *info, double *ops);

// Numerical factorization in place in A. The selector names the context arrays (passed as A,
// LA, IW, LIW) that the routine grows itself when they run short: 1 barrier augmented,
// 2 barrier KKT, 3 active-set augmented, 4 active-set KKT.
int vpr_ma27bd_(hslint *n, hslint *nz, int *irn, int *icn, double *a, hslint *la, hslint *iw, hslint *liw,
                hslint *ikeep, hslint *nsteps, hslint *maxfrt, hslint *iw1, hslint *icntl, double *cntl, hslint *info,
                VPR_context *ctx, int *selector);

// Growth of the factor arrays from inside the factorization, defined by the interior-point
// linear systems, which own the arrays: selector 1 names the augmented matrix's arrays, 2 the
// KKT matrix's. The real array (A, LA) or the integer array (IW, LIW) grows to at least need
// plus need / hslGrowthDivisor, keeping its contents; the new array is returned and its length
// stored in the context, where barrierMa27Length (isInt 1: LIW, 0: LA) reads it.
double *barrierMa27GrowReal(VPR_context *ctx, long long selector, long long need);
long long *barrierMa27GrowInt(VPR_context *ctx, long long selector, long long need);
long long barrierMa27Length(VPR_context *ctx, long long selector, int isInt);

// Solve A x = b with the factors; RHS is overwritten by the solution.
int vpr_ma27cd_(hslint *n, double *a, hslint *la, hslint *iw, hslint *liw, double *w, hslint *maxfrt, double *rhs,
                hslint *iw1, hslint *nsteps, hslint *icntl, hslint *info);
