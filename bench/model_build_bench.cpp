// Building a model through the model-building calls: 10^6 variables, then 10^6 constraints,
// added in chunks of 1, 100 and 10^6 entries. Prints the time per entry (median and min-max of
// alternated repetitions) and the peak memory per entry, next to a reference that appends the
// same per-item arrays to std::vector containers (the cost of the storage alone). The time per
// entry at chunk 1 is also printed for 10^5 entries, so that a growth that is not amortized
// O(1) per entry shows as a rising figure. Times are processor time of the (single) working
// thread, which the load of a shared machine disturbs less than wall time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_child.h"
#include "bench_util.h"
#include "context/context.h"
#include "model/model.h"

namespace {

long long statusKb(const char *key) {
  FILE *f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long long kb = 0;
  const size_t len = strlen(key);
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, key, len) == 0) kb = atoll(line + len);
  }
  fclose(f);
  return kb;
}

bool resetPeak() {
  FILE *f = fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool ok = fputs("5", f) >= 0;
  return fclose(f) == 0 && ok;
}

// What one build leaves behind, for the check that both sides agree.
struct Result {
  int n = 0, m = 0;
  double lastLo = 0, lastCUp = 0, lambdaSum = 0;
  double seconds = 0, peakBytes = 0;
};

Result buildModel(int nVars, int nCons, int chunk) {
  Result r;
  const bool canReset = resetPeak();
  const long long base = statusKb("VmRSS:");
  const double t0 = benchCpuNow();
  VPR_context *ctx = nullptr;
  if (VX_new(&ctx) != 0) {
    fprintf(stderr, "VX_new failed\n");
    exit(1);
  }
  ctx->opt.outlev = 0;
  for (int done = 0; done < nVars; done += chunk) {
    if (VX_add_vars(ctx, std::min(chunk, nVars - done), nullptr) != 0) exit(1);
  }
  for (int done = 0; done < nCons; done += chunk) {
    if (VX_add_cons(ctx, std::min(chunk, nCons - done), nullptr) != 0) exit(1);
  }
  r.seconds = benchCpuNow() - t0;
  r.peakBytes = canReset ? (double)(statusKb("VmHWM:") - base) * 1024.0 : -1;
  const ProblemData &p = ctx->prob;
  r.n = p.n;
  r.m = p.m;
  r.lastLo = p.xLoBnds[p.n - 1];
  r.lastCUp = p.cUpBnds[p.m - 1];
  for (int i = 0; i < p.m + p.n; i++) r.lambdaSum += p.lambda[i];
  VX_free(&ctx);
  return r;
}

// The same per-item arrays with their defaults, appended to vectors chunk by chunk.
Result buildReference(int nVars, int nCons, int chunk) {
  Result r;
  const bool canReset = resetPeak();
  const long long base = statusKb("VmRSS:");
  const double t0 = benchCpuNow();
  {
    std::vector<double> x, lo, up, g, hv, lamV, c, cc, clo, cup, lamC;
    std::vector<int> types, ctypes, cfn, hasLin, hasQuad;
    std::vector<long long> starts{0};
    for (int done = 0; done < nVars; done += chunk) {
      const int k = std::min(chunk, nVars - done);
      for (int i = 0; i < k; i++) {
        x.push_back(0);
        types.push_back(0);
        lo.push_back(-1.7976931348623157e308);
        up.push_back(1.7976931348623157e308);
        g.push_back(0);
        hv.push_back(0);
        lamV.push_back(0);
      }
    }
    for (int done = 0; done < nCons; done += chunk) {
      const int k = std::min(chunk, nCons - done);
      for (int i = 0; i < k; i++) {
        c.push_back(0);
        cc.push_back(0);
        ctypes.push_back(-1);
        cfn.push_back(0);
        clo.push_back(-1.7976931348623157e308);
        cup.push_back(1.7976931348623157e308);
        lamC.push_back(0);
        hasLin.push_back(0);
        hasQuad.push_back(0);
        starts.push_back(starts.back());
      }
    }
    r.seconds = benchCpuNow() - t0;
    r.peakBytes = canReset ? (double)(statusKb("VmHWM:") - base) * 1024.0 : -1;
    r.n = (int)x.size();
    r.m = (int)c.size();
    r.lastLo = lo.back();
    r.lastCUp = cup.back();
    for (double v : lamC) r.lambdaSum += v;
    for (double v : lamV) r.lambdaSum += v;
  }
  return r;
}

void run(int nVars, int nCons, int chunk, int reps) {
  std::vector<double> ours, ref, oursMem, refMem;
  for (int r = 0; r < reps; r++) {
    // Alternate the order of the two sides between repetitions.
    Result a, b;
    if (r % 2 == 0) {
      a = buildModel(nVars, nCons, chunk);
      b = buildReference(nVars, nCons, chunk);
    } else {
      b = buildReference(nVars, nCons, chunk);
      a = buildModel(nVars, nCons, chunk);
    }
    if (a.n != b.n || a.m != b.m || a.lastLo != b.lastLo || a.lastCUp != b.lastCUp ||
        a.lambdaSum != b.lambdaSum) {
      fprintf(stderr, "results differ: n %d/%d m %d/%d\n", a.n, b.n, a.m, b.m);
      exit(1);
    }
    const double entries = (double)nVars + nCons;
    ours.push_back(a.seconds / entries * 1e9);
    ref.push_back(b.seconds / entries * 1e9);
    oursMem.push_back(a.peakBytes / entries);
    refMem.push_back(b.peakBytes / entries);
  }
  const BenchSpread o = benchSpread(ours), f = benchSpread(ref);
  const BenchSpread om = benchSpread(oursMem), fm = benchSpread(refMem);
  printf("%9d %9d %8d | %8.1f [%6.1f-%6.1f] %8.1f [%6.1f-%6.1f] %6.2f | %7.1f %7.1f %6.2f\n", nVars,
         nCons, chunk, o.median, o.lo, o.hi, f.median, f.lo, f.hi, o.median / f.median, om.median,
         fm.median, om.median / fm.median);
}

}  // namespace

int main(int argc, char **argv) {
  const int reps = argc > 1 ? atoi(argv[1]) : 5;
  printf("Model build: variables then constraints; ns per entry (median [min-max]) and peak bytes\n");
  printf("per entry; reference = the same per-item arrays appended to std::vector.\n");
  printf("%9s %9s %8s | %29s %29s %6s | %7s %7s %6s\n", "vars", "cons", "chunk", "ours ns/entry",
         "reference ns/entry", "ratio", "ours B", "ref B", "ratio");
  run(100000, 100000, 1, reps);
  run(1000000, 1000000, 1, reps);
  run(1000000, 1000000, 100, reps);
  run(1000000, 1000000, 1000000, reps);
  return 0;
}
