/*
 * Sizes solver work arrays with headroom and repeats a factorization until its status is no longer
 * a storage shortage. The growth helpers and the retry loop share one divisor from the context.
 * The loop writes new arrays, lengths and changed controls through the caller's pointers, so they
 * outlast the call.
 */
#include "factor/factor_storage.h"

#include <algorithm>
#include <cmath>

#include "context/runtime.h"
#include "factor/factor_routines.h"

long long factorGrowthDivisor(const VPR_context *ctx) {
  // Zero or negative settings fall back to 4, so the growth divisions never divide by zero.
  return ctx->ps.hslGrowthDivisor > 0 ? ctx->ps.hslGrowthDivisor : 4;
}

void factorGrowDouble(VPR_context *ctx, double **arr, long long *len, long long need) {
  if (*len >= need && *arr) return;
  // Need 100 with length 40 and divisor 4 gives 125.
  const long long n = std::max(need, *len);
  *len = n + n / factorGrowthDivisor(ctx);
  vpr_malloc_work_double(ctx, arr, (uint64_t)*len);
}

void factorGrowHsl(VPR_context *ctx, hslint **arr, long long *len, long long need) {
  if (*len >= need && *arr) return;
  const long long n = std::max(need, *len);
  *len = n + n / factorGrowthDivisor(ctx);
  vpr_malloc_work_hslint(ctx, arr, (uint64_t)*len);
}

long long ma57FactorWithRetries(VPR_context *ctx, Ma57FactorArgs &a, int32_t *realRetries,
                                void (*note)(VPR_context *ctx, long long status, const void *data),
                                const void *noteData) {
  const FactorRoutines &r = factorRoutines();
  hslint *info = a.info;
  const long long div = factorGrowthDivisor(ctx);
  for (;;) {
    r.ma57bd(&a.n, &a.ne, a.val, *a.fact, a.lfact, *a.ifact, a.lifact, a.lkeep, a.keep, a.iwork,
             a.icntl, a.cntl, info, a.rinfo, ctx);
    const long long s = info[0];
    if (s != 0 && note) note(ctx, s, noteData);
    if (s == -3 || s == 10) {
      int retries = 0;
      // The caller owns this counter, so it carries over between calls unless reset there.
      if (realRetries) {
        retries = ++*realRetries;
        if (retries == 2) a.cntl[0] = std::min(a.cntl[0], 1e-10);
        if (retries == 5) a.cntl[0] = std::min(a.cntl[0], 1e-12);
      }
      long long old = *a.lfact;
      long long len;
      if (s == -3) {
        // Length 1000 with INFO(17) = 1200 and divisor 4 gives 1500; status 10 grows from the
        // current length alone, to 1250.
        const long long m = std::max(info[16], old);
        len = m + m / div;
      } else {
        len = old + old / div;
      }
      if (realRetries && ((s == -3 && retries == 11) || (s == 10 && retries == 10))) {
        if (s == 10) a.icntl[7] = 0;
        a.cntl[3] = std::ldexp(1.0, -53);
        // An unchanged length skips the growth below, so the next pass differs only in its
        // controls.
        len = old;
      }
      if (len > old) {
        vpr_malloc_work_double(ctx, a.fact, (uint64_t)len);
        *a.lfact = len;
        hslint ic = 0;
        r.ma57ed(&a.n, &ic, a.keep, *a.fact, &old, *a.fact, &len, *a.ifact, a.lifact, *a.ifact,
                 a.lifact, info);
      }
      continue;
    }
    if (s == -4 || s == 11) {
      long long old = *a.lifact;
      // Only -4 takes the size in INFO(18); integer retries are not counted and leave the pivot
      // controls alone.
      const long long m = s == -4 ? std::max(info[17], old) : old;
      long long len = m + m / div;
      vpr_malloc_work_hslint(ctx, a.ifact, (uint64_t)len);
      *a.lifact = len;
      hslint ic = 1;
      r.ma57ed(&a.n, &ic, a.keep, *a.fact, a.lfact, *a.fact, a.lfact, *a.ifact, &old, *a.ifact,
               &len, info);
      continue;
    }
    return s;
  }
}
