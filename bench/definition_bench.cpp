// Problem definition at scale: n = 10^6 variables, 10^7 Jacobian entries, duplicate check on.
// Prints the time and peak memory of the definition, the duplicate check's seconds per million
// entries at several sizes (linear growth) and the ratio against a sort-based reference check
// and a plain copy of the caller's arrays, all measured in this run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "api/definition.h"
#include "context/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Peak resident memory of the process in bytes (VmHWM), and a reset of that peak.
long long peakRssBytes() {
  FILE *f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long long kb = 0;
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, "VmHWM:", 6) == 0) kb = atoll(line + 6);
  }
  fclose(f);
  return kb * 1024;
}

bool resetPeakRss() {
  FILE *f = fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  bool ok = fputs("5", f) >= 0;
  return fclose(f) == 0 && ok;
}

// A pattern of nnz distinct entries over n variables and m constraints (nnz / m distinct
// variables per constraint, at most 10), in random order.
struct Pattern {
  int n = 0, m = 0;
  std::vector<int> vars, cons;
};

Pattern makePattern(int n, int m, long long nnz) {
  Pattern p;
  p.n = n;
  p.m = m;
  const long long perRow = nnz / m;
  p.vars.resize(nnz);
  p.cons.resize(nnz);
  std::vector<long long> order(nnz);
  std::iota(order.begin(), order.end(), 0LL);
  std::shuffle(order.begin(), order.end(), std::mt19937_64(42));
  for (long long k = 0; k < nnz; k++) {
    const long long e = order[k];
    const long long j = e / perRow, t = e % perRow;
    p.cons[k] = (int)j;
    p.vars[k] = (int)((j * 7919 + t * 100003) % n);
  }
  return p;
}

// Reference duplicate check: sort the (row, column) keys and compare neighbours.
bool sortedHasDuplicate(const Pattern &p) {
  std::vector<long long> keys(p.vars.size());
  for (size_t k = 0; k < keys.size(); k++) keys[k] = (long long)p.cons[k] * p.n + p.vars[k];
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

double timeOurCheck(VPR_context *ctx, const Pattern &p, int repeats) {
  std::vector<int> work(p.vars.size());
  double best = 1e30;
  for (int r = 0; r < repeats; r++) {
    int dr, dc;
    auto t0 = Clock::now();
    int rc = checkForDuplicateEntries(ctx, p.n, p.m, (long long)p.vars.size(), p.cons.data(),
                                      p.vars.data(), work.data(), &dr, &dc);
    auto t1 = Clock::now();
    if (rc != 0) fprintf(stderr, "unexpected duplicate [%d, %d]\n", dr, dc);
    best = std::min(best, seconds(t0, t1));
  }
  return best;
}

double timeReferenceCheck(const Pattern &p, int repeats) {
  double best = 1e30;
  for (int r = 0; r < repeats; r++) {
    auto t0 = Clock::now();
    if (sortedHasDuplicate(p)) fprintf(stderr, "reference found a duplicate\n");
    best = std::min(best, seconds(t0, Clock::now()));
  }
  return best;
}

// Defines the problem and returns (seconds, extra peak bytes over the state before the call).
std::pair<double, long long> timeDefinition(const Pattern &p, int datacheck) {
  VPR_context *ctx = VPR_new();
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_DATACHECK, datacheck);
  std::vector<double> xLo(p.n, -1.0), xUp(p.n, 1.0), cLo(p.m, -1.0), cUp(p.m, 1.0);
  std::vector<int> cType(p.m, VPR_CONTYPE_GENERAL);
  resetPeakRss();
  const long long before = peakRssBytes();
  auto t0 = Clock::now();
  int rc = VPR_init_problem64(ctx, p.n, 0, 0, xLo.data(), xUp.data(), p.m, cType.data(),
                              cLo.data(), cUp.data(), (long long)p.vars.size(), p.vars.data(),
                              p.cons.data(), 0, nullptr, nullptr, nullptr, nullptr);
  auto t1 = Clock::now();
  const long long after = peakRssBytes();
  if (rc != 0) fprintf(stderr, "definition failed: %d\n", rc);
  VPR_free(&ctx);
  return {seconds(t0, t1), after - before};
}

}  // namespace

int main() {
  const int n = 1000000;
  const long long nnz = 10000000;
  const int m = 1000000;
  printf("Problem definition, n = %d, m = %d, nnzJ = %lld\n\n", n, m, nnz);
  Pattern full = makePattern(n, m, nnz);

  auto on = timeDefinition(full, VPR_DATACHECK_YES);
  auto off = timeDefinition(full, VPR_DATACHECK_NO);
  // Reference: a plain copy of the caller's pattern into fresh arrays of the same sizes.
  auto t0 = Clock::now();
  {
    std::vector<int> v(full.vars), c(full.cons);
    std::vector<double> vals(nnz, 0.0);
    if (v[1] == -1 && c[1] == -1 && vals[1] == 1) printf("?");
  }
  const double copySeconds = seconds(t0, Clock::now());
  printf("definition, duplicate check on : %8.3f s  peak +%7.1f MB  (%.1f bytes/entry)\n",
         on.first, on.second / 1e6, (double)on.second / nnz);
  printf("definition, duplicate check off: %8.3f s  peak +%7.1f MB  (%.1f bytes/entry)\n",
         off.first, off.second / 1e6, (double)off.second / nnz);
  printf("reference: plain copy of pattern and values: %.3f s\n", copySeconds);
  printf("ratio definition (check on) / plain copy: %.2f\n\n", on.first / copySeconds);

  VPR_context *ctx = VPR_new();
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  printf("%12s %14s %14s %14s %10s\n", "entries", "ours s/M", "sort ref s/M", "ours s",
         "ref/ours");
  for (long long size : {1000000LL, 2000000LL, 5000000LL, 10000000LL}) {
    // Same rows and columns at every size: only the number of entries grows.
    Pattern p = size == nnz ? full : makePattern(n, m, size);
    const double ours = timeOurCheck(ctx, p, 3);
    const double ref = timeReferenceCheck(p, 1);
    printf("%12lld %14.4f %14.4f %14.4f %10.2f\n", size, ours / (size / 1e6), ref / (size / 1e6),
           ours, ref / ours);
  }
  VPR_free(&ctx);
  return 0;
}
