// Multifrontal sparse symmetric indefinite factorization, second generation: the entry points
// called by the barrier KKT and augmented systems. Integer arguments are 64-bit except the
// 1-based entry indices IRN and JCN; control and information arrays are numbered from 1 as in
// the published routines (INFO(1) is INFO[0]).
#pragma once

#include <cstdint>

struct VPR_context;
typedef long long hslint;

extern "C" {
// Default controls: 5 real controls, 20 integer controls.
void vpr_ma57id_(double *CNTL, hslint *ICNTL);
// Analysis. INFO(1) < 0 failure, > 0 warning; INFO(9) and INFO(10) forecast the lengths of
// FACT and IFACT.
void vpr_ma57ad_(const hslint *N, const hslint *NE, const int32_t *IRN, const int32_t *JCN,
                 const hslint *LKEEP, hslint *KEEP, hslint *IWORK, hslint *ICNTL, hslint *INFO,
                 double *RINFO);
// Factorization. INFO(1): -3 / 10 real storage short (INFO(17) needed), -4 / 11 integer
// storage short (INFO(18) needed), 4 rank deficient, -5 / -6 pivot failures without pivoting.
// INFO(24) negative eigenvalues, INFO(26) sign changes.
void vpr_ma57bd_(const hslint *N, const hslint *NE, const double *A, double *FACT,
                 const hslint *LFACT, hslint *IFACT, const hslint *LIFACT, const hslint *LKEEP,
                 hslint *KEEP, hslint *IWORK, hslint *ICNTL, double *CNTL, hslint *INFO,
                 double *RINFO, VPR_context *ctx);
// Solve; JOB 1 solves A x = b in place.
void vpr_ma57cd_(const hslint *JOB, const hslint *N, double *FACT, const hslint *LFACT,
                 hslint *IFACT, const hslint *LIFACT, const hslint *NRHS, double *RHS,
                 const hslint *LRHS, double *W, const hslint *LW, hslint *IWORK, hslint *ICNTL,
                 hslint *INFO, VPR_context *ctx);
// After the real (IC 0) or integer (IC 1) array was enlarged, moves the data in use to the new
// length so that the factorization can resume.
void vpr_ma57ed_(const hslint *N, const hslint *IC, hslint *KEEP, double *FACT,
                 const hslint *LFACT, double *NEWFAC, const hslint *LNEW, hslint *IFACT,
                 const hslint *LIFACT, hslint *NEWIFC, const hslint *LINEW, hslint *INFO);
}
