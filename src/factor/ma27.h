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

// Solve A x = b with the factors; RHS is overwritten by the solution.
int vpr_ma27cd_(hslint *n, double *a, hslint *la, hslint *iw, hslint *liw, double *w, hslint *maxfrt, double *rhs,
                hslint *iw1, hslint *nsteps, hslint *icntl, hslint *info);
