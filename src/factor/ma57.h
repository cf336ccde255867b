// MA57: multifrontal LDL^T factorization of sparse symmetric (indefinite) matrices.
//
// Calling conventions shared by every routine of the family:
// - every argument, scalars included, is passed by address;
// - arrays are numbered from 1 in the comments (entry 1 is the first element in memory);
// - integers are hslint (64-bit) except the 32-bit entry index arrays IRN and JCN;
// - the outcome is INFO(1): 0 success, positive a warning or a resumable shortage of space,
//   negative an error, with the offending value or needed size in INFO(2); the function value
//   carries no meaning;
// - nothing is printed and no state is kept between calls in the routines themselves: the
//   analysis result and the restart record of an interrupted factorization live in KEEP (the
//   factorization on several threads keeps its buffers in the context's record, see below).
//
// Array lengths: ICNTL 20, CNTL 5, INFO 40, RINFO 20, IWORK 5N (analysis and factorization),
// KEEP at least NE + 5N + max(N, NE) + 42.
#pragma once

#include "factor/hslint.h"

struct VPR_context;

// Default controls. Note the order: the real array first.
int vpr_ma57id_(double *cntl, hslint *icntl);

// Symbolic analysis of the pattern (IRN(k), JCN(k)), k = 1..NE: pivot order, assembly tree,
// entry map and forecasts (INFO(5..13), RINFO(1..2)), all into KEEP.
int vpr_ma57ad_(hslint *n, hslint *ne, int *irn, int *jcn, hslint *lkeep, hslint *keep, hslint *iwork,
                hslint *icntl, hslint *info, double *rinfo);

// Numerical factorization of the values A(1..NE) with the analysis in KEEP.
int vpr_ma57bd_(hslint *n, hslint *ne, double *a, double *fact, hslint *lfact, hslint *ifact, hslint *lifact,
                hslint *lkeep, hslint *keep, hslint *iwork, hslint *icntl, double *cntl, hslint *info, double *rinfo,
                VPR_context *ctx);

// Solve with the factors; JOB 1 solves A x = b in place of RHS.
int vpr_ma57cd_(hslint *job, hslint *n, double *fact, hslint *lfact, hslint *ifact, hslint *lifact, hslint *nrhs,
                double *rhs, hslint *lrhs, double *w, hslint *lw, hslint *iwork, hslint *icntl, hslint *info,
                VPR_context *ctx);

// Iterative refinement of a solution obtained with the factors. WORK holds 4N reals and IWORK N
// integers; the condition estimates (ICNTL(10) > 0) need 5N reals and 2N integers.
int vpr_ma57dd_(hslint *job, hslint *n, hslint *ne, double *a, int *irn, int *jcn, double *fact, hslint *lfact,
                hslint *ifact, hslint *lifact, double *rhs, double *x, double *resid, double *work, hslint *iwork,
                hslint *icntl, double *cntl, hslint *info, double *rinfo, VPR_context *ctx);

// Buffers of the factorization on several threads (independent subtrees of the assembly tree),
// kept between the calls of a solve in the record that also holds FACT and IFACT: the
// factorization creates and grows them there through its context; the owner of the record
// releases them with its other work.
struct Ma57SubtreeWork;
void ma57FreeSubtreeWork(Ma57SubtreeWork **slot);

// After FACT (IC 0) or IFACT (IC 1) was enlarged, moves the data in use to the new length so
// that vpr_ma57bd_ can resume.
int vpr_ma57ed_(hslint *n, hslint *ic, hslint *keep, double *fact, hslint *lfact, double *newfac, hslint *lnew,
                hslint *ifact, hslint *lifact, hslint *newifc, hslint *linew, hslint *info);

// Approximate minimum degree ordering with dense-row treatment (used by the analysis for its
// orderings 0 and 2). ICNTL, INFO and RINFO have 10 entries.
int mc47bd_(hslint *n, hslint *iwlen, hslint *pe, hslint *pfree, hslint *len, hslint *iw, hslint *nv, hslint *elen,
            hslint *last, hslint *degree, hslint *head, hslint *denxt, hslint *w, hslint *icntl, hslint *info,
            double *rinfo);

// Positions in KEEP of the sections written by the analysis (1-based, for order N).
inline hslint ma57KeepNodes(hslint n) { return n + 1; }
inline hslint ma57KeepStructSize(hslint n) { return n + 2; }
inline hslint ma57KeepRestart(hslint n) { return n + 3; }
inline hslint ma57KeepRowLengths(hslint n) { return n + 43; }
inline hslint ma57KeepNodeOfVar(hslint n) { return 2 * n + 43; }
inline hslint ma57KeepChildCounts(hslint n) { return 3 * n + 43; }
inline hslint ma57KeepMap(hslint n) { return 4 * n + 43; }
inline hslint ma57KeepStructure(hslint n, hslint ne) { return 4 * n + 43 + (n > ne ? n : ne); }
// Smallest LKEEP the analysis accepts.
inline hslint ma57MinLkeep(hslint n, hslint ne) { return ne + 5 * n + (n > ne ? n : ne) + 42; }
