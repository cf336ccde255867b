// Internal routines of the MA57 analysis (all arguments by address, arrays numbered from 1).
#pragma once

#include "factor/hslint.h"

// Full off-diagonal adjacency structure of the pattern for the minimum degree orderings.
int ma57gd_(hslint *n, hslint *ne, int *irn, int *jcn, hslint *iw, hslint *ipe, hslint *count, hslint *flag,
            hslint *iwfr, hslint *icntl, hslint *info);

// Lists of entries per row of the earlier-eliminated variable, for a given pivot order.
int ma57jd_(hslint *n, hslint *ne, int *irn, int *jcn, hslint *perm, hslint *iw, hslint *ipe, hslint *count,
            hslint *flag, hslint *iwfr, hslint *icntl, hslint *info);

// Symbolic elimination in a given order: father links (in IPE) and front sizes (NV). CHAIN is
// work space of N entries (the heads of the lists of elements per father).
int ma57kd_(hslint *n, hslint *ipe, hslint *iw, hslint *lw, hslint *iwfr, hslint *perm, hslint *ips, hslint *nv,
            hslint *flag, hslint *ncmpa, hslint *chain);

// Tree processing: sibling reordering, postorder, amalgamation and final pivot positions.
int ma57ld_(hslint *n, hslint *ipe, hslint *nv, hslint *ips, hslint *ne, hslint *na, hslint *node, hslint *perm,
            hslint *nsteps, hslint *fils, hslint *frere, hslint *nd, hslint *nemin, hslint *subord);

// Entry map and permuted structure; the structure size is returned in IW2(1).
int ma57md_(hslint *n, hslint *ne, int *irn, int *jcn, hslint *map, hslint *irnprm, hslint *lrow, hslint *perm,
            hslint *iw2, hslint *iw);

// Forecasts of space and operations.
int ma57nd_(hslint *n, hslint *lenr, hslint *na, hslint *ne, hslint *nd, hslint *nsteps, hslint *lstki,
            hslint *lstkr, hslint *info, double *rinfo);

// Minimum degree ordering in the manner of MA27 (ordering 3): father links in FATHER, front
// sizes in NV, work area IW(1..LW), degree lists and markers in the five N-arrays of WORK.
void ma57MinimumDegree(hslint n, hslint ne, const int *irn, const int *jcn, hslint *iw, hslint lw, hslint *father,
                       hslint *nv, hslint *work, hslint densePercent, hslint *info);

// Moves the live lists (IPE(x) > 0, each headed by its length) to the front of IW(1..) and the
// list being built, IW(start..iwfr-1), behind them; start and iwfr are updated.
void ma57CompressLists(hslint n, hslint *ipe, hslint *iw, hslint &start, hslint &iwfr);

// The same ordering with the dense threshold of the MA27 analysis (integer part of
// (N - eliminated) x denseFraction + 0.49) and the degree lists and markers in four separate
// N-arrays; NCMP returns the number of compressions of IW(1..LW).
void ma27MinimumDegree(hslint n, hslint nz, const int *irn, const int *icn, hslint *iw, hslint lw, hslint *father,
                       hslint *nv, hslint *next, hslint *prev, hslint *head, hslint *mark, double denseFraction,
                       hslint *ncmp);

// Factors that must not be used. vpr_ma57bd_ writes the header IFACT(1..3) (IFACT(1) = one past
// the block data, so at least 2 for N >= 1) only when the factorization completed (INFO(1) = 0
// or 4). Every other return, the negative-pivot stop included (INFO(1) stays 0 there, INFO(24)
// exceeds negPivotLimit), leaves IFACT(1) = IFACT(3) = 0. The solve refuses factors whose
// IFACT(1) is below 1 with kMa57UnusableFactors in INFO(1) (INFO(2) = IFACT(1)) and leaves the
// right-hand sides untouched.
constexpr hslint kMa57UnusableFactors = -19;
inline void ma57MarkFactorsUnusable(hslint *ifact) { ifact[0] = 0; }
inline bool ma57FactorsUsable(const hslint *ifact) { return ifact[0] >= 1; }
