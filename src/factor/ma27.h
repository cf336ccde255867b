// Multifrontal sparse symmetric indefinite factorization, first generation: the entry points
// called by the barrier KKT and augmented systems. Integer arguments are 64-bit except the
// 1-based entry indices IRN and ICN; control and information arrays are numbered from 1 as in
// the published routines (ICNTL(1) is ICNTL[0]).
#pragma once

#include <cstdint>

struct VPR_context;
typedef long long hslint;

extern "C" {
// Default controls: 30 integer controls, 5 real controls.
void vpr_ma27id_(hslint *ICNTL, double *CNTL);
// Analysis; IFLAG 0 chooses the pivot order. INFO(1) < 0 failure, > 0 warning; INFO(5) and
// INFO(6) forecast the real and integer storage of the factorization.
void vpr_ma27ad_(const hslint *N, const hslint *NZ, const int32_t *IRN, const int32_t *ICN,
                 hslint *IW, const hslint *LIW, hslint *IKEEP, hslint *IW1, hslint *NSTEPS,
                 const hslint *IFLAG, hslint *ICNTL, double *CNTL, hslint *INFO, double *OPS);
// Numerical factorization in place in A. selector names the context arrays the routine grows
// itself when A or IW run out (1 the barrier augmented matrix, 2 the barrier KKT matrix).
// INFO(1) 3 (rank deficient) and -5 (singular pivot) mark a singular matrix; INFO(15) is the
// number of negative eigenvalues.
void vpr_ma27bd_(const hslint *N, const hslint *NZ, const int32_t *IRN, const int32_t *ICN,
                 double *A, hslint *LA, hslint *IW, hslint *LIW, hslint *IKEEP, hslint *NSTEPS,
                 hslint *MAXFRT, hslint *IW1, hslint *ICNTL, double *CNTL, hslint *INFO,
                 VPR_context *ctx, const hslint *selector);
// Solve; RHS is overwritten by the solution.
void vpr_ma27cd_(const hslint *N, double *A, const hslint *LA, hslint *IW, const hslint *LIW,
                 double *W, const hslint *MAXFRT, double *RHS, hslint *IW1, const hslint *NSTEPS,
                 hslint *ICNTL, hslint *INFO);
}
