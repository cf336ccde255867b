// Presolve analysis of a large sparse linear problem against one pass that only copies the
// Jacobian (the least any analysis must do). The analysis must be linear in the entries: the
// time per entry is printed for two sizes, with the extra memory per entry.
//
// Problem: n = m variables and rows, five entries per row on average: every 100th row is a
// singleton x_i <= 2 (the next row takes its four missing entries), every 7th row is redundant,
// the others are range rows 1 <= sum <= 30 over variables in [0, 10] (split in two), and every
// 50th variable is fixed at 1.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_util.h"
#include "context/context.h"
#include "transform/presolve.h"

namespace {

struct Built {
  VPR_context *ctx;
  int singletons = 0, redundant = 0, fixed = 0;
};

Built build(int n) {
  const int m = n;
  std::vector<int> cons, vars;
  cons.reserve((size_t)m * 5), vars.reserve((size_t)m * 5);
  Built b{};
  std::vector<double> cLo(m), cUp(m);
  std::vector<int> cBnd(m);
  long long rangeNnz = 0;
  int ranges = 0;
  for (int i = 0; i < m; i++) {
    const int len = i % 100 == 0 ? 1 : (i % 100 == 1 ? 9 : 5);
    const size_t first = vars.size();
    for (int k = 0; k < len; k++) cons.push_back(i), vars.push_back((i + 3 * k) % n);
    if (len == 1) {
      cLo[i] = -1e20, cUp[i] = 2, cBnd[i] = 2, b.singletons++;
    } else if (i % 7 == 0) {
      cLo[i] = -1e20, cUp[i] = 1e6, cBnd[i] = 2, b.redundant++;
    } else {
      cLo[i] = 1, cUp[i] = 30, cBnd[i] = 3, ranges++, rangeNnz += (long long)(vars.size() - first);
    }
  }
  VPR_context *ctx = benchContext(n, m, cons, vars);
  ProblemData &p = ctx->prob;
  std::vector<double> lo((size_t)n, 0.0), up((size_t)n, 10.0);
  std::vector<int> xBnd((size_t)n, 3);
  for (int j = 0; j < n; j += 50) lo[j] = up[j] = 1, xBnd[j] = 4, b.fixed++;
  benchFill(ctx, &p.xLoBnds, lo);
  benchFill(ctx, &p.xUpBnds, up);
  benchFill(ctx, &p.xBndType, xBnd);
  benchFill(ctx, &p.cLoBnds, cLo);
  benchFill(ctx, &p.cUpBnds, cUp);
  benchFill(ctx, &p.cBndType, cBnd);
  benchFill(ctx, &p.cTypes, std::vector<int>((size_t)m, 1));
  benchFill(ctx, &p.cConstants, std::vector<double>((size_t)m, 0.0));
  benchFill(ctx, &p.jac, std::vector<double>(cons.size(), 1.0));
  benchFill(ctx, &p.objGrad, std::vector<double>((size_t)n, 1.0));
  std::vector<double> c((size_t)m, 0.0);  // row values at x = 0.5
  for (size_t k = 0; k < cons.size(); k++) c[cons[k]] += 0.5;
  benchFill(ctx, &p.c, c);
  p.objType = 0;  // general objective: no column-singleton step
  p.numLinearCons = m;
  p.numAppRangeCons = ranges;
  p.numAppRangeJacNnz = rangeNnz;
  ctx->opt.hessopt = 6;
  b.ctx = ctx;
  return b;
}

long maxRssKb() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

struct Figures {
  double med, lo, hi;
};
Figures stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

void runSize(int n, int samples) {
  Built b = build(n);
  VPR_context *ctx = b.ctx;
  const ProblemData &p = ctx->prob;
  const long long nnz = p.nnzJ;
  std::vector<int> cv((size_t)nnz), vv((size_t)nnz);
  std::vector<double> jv((size_t)nnz);
  auto copyPass = [&] {
    memcpy(cv.data(), p.jacIndexCons, sizeof(int) * nnz);
    memcpy(vv.data(), p.jacIndexVars, sizeof(int) * nnz);
    memcpy(jv.data(), p.jac, sizeof(double) * nnz);
  };
  auto analysis = [&] {
    ctx->presolveDone = 0;
    return presolveAnalyze(ctx);
  };
  // First run: memory and the answer.
  const long rss0 = maxRssKb();
  const int rc = analysis();
  const long rss1 = maxRssKb();
  copyPass();
  const TransformData &t = ctx->tr;
  const int rowsExpected = p.m - b.singletons - b.redundant;
  if (rc != 1 || t.nInternal != n - b.fixed || t.splitRowStart != rowsExpected ||
      memcmp(cv.data(), p.jacIndexCons, sizeof(int) * nnz) != 0 ||
      memcmp(jv.data(), p.jac, sizeof(double) * nnz) != 0) {
    printf("MISMATCH: rc %d, nInternal %d (expected %d), rows %d (expected %d)\n", rc,
           t.nInternal, n - b.fixed, t.splitRowStart, rowsExpected);
    benchRelease(ctx);
    return;
  }
  // Processor time of this (single-threaded) process: the shared machine's load does not enter.
  auto cpuTime = [](auto &&f) {
    const double t0 = benchCpuNow();
    f();
    return benchCpuNow() - t0;
  };
  std::vector<double> ta, tc;
  for (int s = 0; s < samples; s++) {
    if (s % 2 == 0) {
      ta.push_back(cpuTime(analysis));
      tc.push_back(cpuTime(copyPass));
    } else {
      tc.push_back(cpuTime(copyPass));
      ta.push_back(cpuTime(analysis));
    }
  }
  const Figures a = stats(ta), c = stats(tc);
  printf("n = m = %d, %lld entries: analysis %.3f s (%.3f-%.3f), copy %.4f s (%.4f-%.4f), "
         "ratio %.1f; %.1f ns per entry; extra memory %.1f bytes per entry\n",
         n, nnz, a.med, a.lo, a.hi, c.med, c.lo, c.hi, a.med / c.med, a.med / nnz * 1e9,
         (double)(rss1 - rss0) * 1024.0 / (double)nnz);
  printf("   internal problem: %d variables, %d rows (%d after splitting), %lld Jacobian entries\n",
         t.nInternal, t.splitRowStart, t.mInternal, t.nnzJInternal);
  benchRelease(ctx);
}

}  // namespace

int main() {
  printf("Presolve analysis vs. one copy of the Jacobian (CPU seconds, medians of alternated samples, min-max)\n");
  runSize(200000, 7);
  runSize(500000, 5);
  runSize(1000000, 5);
  return 0;
}
