// Storage handling around the sparse symmetric indefinite factorizations, shared by every linear
// system that drives them (the interior-point KKT and augmented matrices, the active-set
// working-set systems): growth of the solver's work arrays, and MA57's numerical factorization
// with its retries after a shortage of real or integer storage.
#pragma once

#include <cstdint>

#include "factor/hslint.h"

struct VPR_context;

// The divisor of the growth rule: an array grows to need + need / divisor (4 unless a test set
// the context's hslGrowthDivisor).
long long factorGrowthDivisor(const VPR_context *ctx);
// Grows a solver array to need + need / divisor when it is shorter than need (or missing),
// through the context's allocation helpers.
void factorGrowDouble(VPR_context *ctx, double **arr, long long *len, long long need);
void factorGrowHsl(VPR_context *ctx, hslint **arr, long long *len, long long need);

// The arguments of one MA57 numerical factorization: values, analysis (KEEP), work and factor
// arrays with their length slots, controls and information arrays.
struct Ma57FactorArgs {
  hslint n;
  hslint ne;
  double *val;
  double **fact;
  hslint *lfact;
  hslint **ifact;
  hslint *lifact;
  hslint *lkeep;
  hslint *keep;
  hslint *iwork;
  hslint *icntl;
  double *cntl;
  hslint *info;
  double *rinfo;
};

// MA57's numerical factorization, started again after every shortage: real storage (-3, or 10
// when the factorization would otherwise go on with too little) grows the factors through
// MA57ED, integer storage (-4, 11) the integer factors. With a counter of real-storage retries
// (realRetries not null) the pivot threshold CNTL(1) drops to at most 1e-10 at the second retry
// and 1e-12 at the fifth, and at the tenth (10) or eleventh (-3) retry static pivoting
// (CNTL(4)) takes over with the storage as it is. note, when given, is told every non-zero
// status. Returns INFO(1) of the last call.
long long ma57FactorWithRetries(VPR_context *ctx, Ma57FactorArgs &a, int32_t *realRetries,
                                void (*note)(VPR_context *ctx, long long status, const void *data),
                                const void *noteData);
