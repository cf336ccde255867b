// The first solve of a fresh process against a warm one. Each sample runs in a forked child
// (which has not loaded the math kernel library): the child times the whole first solve
// (context, definition, solve, free), then the same again (warm), and reports both and whether
// the solve loaded the library. The reference line takes the same child but loads the library
// before the first solve, as context creation used to: its first-solve excess is what a cold
// start cost then.
//
//   bench_cold_start [samples]       default 15 samples per line
//   bench_cold_start once NAME ALG   one cold solve in this process (for strace -c -f)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_child.h"
#include "bench_timer.h"
#include "platform/mkl_loader.h"
#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

struct Outcome {
  int ran, signal;
  int rc[2];
  double obj[2];
  double ms[2];       // first and second solve, wall
  double cpuMs[2];    // the same, processor time of the whole process (every thread)
  long faults[2];     // the same, minor page faults
  double loadMs;      // the library's load before the first solve (reference line only)
  int loadedByFirst;  // the library was loaded after the first solve
};

long faultsNow() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

double cpuNow() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double now() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int solveOnce(const std::string &name, int algorithm, double *obj) {
  std::unique_ptr<nlp::Problem> p = nlp::byName(name);
  VPR_context_ptr ctx = VPR_new();
  if (!ctx) return -999;
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, algorithm);
  int rc = nlp::defineClassic(ctx, *p);
  if (rc == 0) {
    std::vector<double> x((size_t)p->n), lambda((size_t)(p->n + p->m));
    rc = VPR_solve(ctx, x.data(), lambda.data(), 0, obj, nullptr, nullptr, nullptr, nullptr,
                   nullptr, p.get());
  }
  VPR_free(&ctx);
  return rc;
}

Outcome child(const std::string &name, int algorithm, bool loadFirst) {
  Outcome o{};
  if (loadFirst) {
    const double t0 = now();
    platformMklLoad();
    o.loadMs = now() - t0;
  }
  for (int k = 0; k < 2; k++) {
    const long f0 = faultsNow();
    const double c0 = cpuNow(), t0 = now();
    o.rc[k] = solveOnce(name, algorithm, &o.obj[k]);
    o.ms[k] = now() - t0;
    o.cpuMs[k] = cpuNow() - c0;
    o.faults[k] = faultsNow() - f0;
    if (k == 0) o.loadedByFirst = platformMklLoaded() ? 1 : 0;
  }
  return o;
}


void line(const std::string &name, int algorithm, const char *algName, int samples) {
  // Both kinds of child alternate, so that the machine's load falls on both alike.
  std::vector<double> first[2], warm[2], excess[2], load, cpuFirst, cpuWarm, faultsFirst,
      faultsWarm;
  int loaded = 0, bad = 0;
  double objRef = NAN;
  for (int s = 0; s < samples; s++) {
    for (int kind = 0; kind < 2; kind++) {
      Outcome o = benchInChild<Outcome>(
          60, [] {}, [&] { return child(name, algorithm, kind == 1); }, nullptr);
      if (!o.ran || o.rc[0] != o.rc[1] || o.obj[0] != o.obj[1]) {
        bad++;
        continue;
      }
      if (std::isnan(objRef)) objRef = o.obj[0];
      if (o.obj[0] != objRef) bad++;  // the same bits whether the library was loaded or not
      first[kind].push_back(o.ms[0]);
      warm[kind].push_back(o.ms[1]);
      excess[kind].push_back(o.ms[0] - o.ms[1]);
      if (kind == 0) {
        loaded += o.loadedByFirst;
        cpuFirst.push_back(o.cpuMs[0]);
        cpuWarm.push_back(o.cpuMs[1]);
        faultsFirst.push_back(static_cast<double>(o.faults[0]));
        faultsWarm.push_back(static_cast<double>(o.faults[1]));
      }
      if (kind == 1) load.push_back(o.loadMs);
    }
  }
  if (first[0].empty() || first[1].empty()) {
    std::printf("%-22s %-7s failed (%d bad samples)\n", name.c_str(), algName, bad);
    return;
  }
  const BenchSpread f = benchSpread(first[0]), w = benchSpread(warm[0]);
  const BenchSpread e = benchSpread(excess[0]);
  const BenchSpread er = benchSpread(excess[1]), l = benchSpread(load);
  const BenchSpread cf = benchSpread(cpuFirst), cw = benchSpread(cpuWarm);
  const BenchSpread pf = benchSpread(faultsFirst), pw = benchSpread(faultsWarm);
  std::printf("%-22s %-7s cold %7.2f ms  warm %7.2f ms  cold-warm %6.2f ms (%.2f..%.2f)  "
              "cpu cold/warm %6.2f/%6.2f ms  page faults cold/warm %.0f/%.0f  library loaded "
              "%d/%zu\n"
              "%-30s eager load (reference): load %6.2f ms (%.2f..%.2f), then cold-warm %6.2f "
              "ms; cold total %6.2f ms%s\n",
              name.c_str(), algName, f.median, w.median, e.median, e.lo, e.hi, cf.median,
              cw.median, pf.median, pw.median, loaded, first[0].size(), "", l.median, l.lo, l.hi,
              er.median, benchSpread(first[1]).median + l.median,
              bad ? "  (some samples disagreed)" : "");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 4 && std::strcmp(argv[1], "once") == 0) {
    double obj = 0;
    const double t0 = now();
    const int rc = solveOnce(argv[2], std::atoi(argv[3]), &obj);
    std::printf("%s algorithm %s: rc %d obj %.10g in %.2f ms, library loaded: %s\n", argv[2],
                argv[3], rc, obj, now() - t0, platformMklLoaded() ? "yes" : "no");
    return rc == 0 ? 0 : 1;
  }
  const int samples = argc >= 2 ? std::max(3, std::atoi(argv[1])) : 15;
  std::printf("First solve of a fresh process vs a warm one (medians of %d children, min..max);\n"
              "reference: the same with the math kernel library loaded before the first solve\n\n",
              samples);
  line("hs071", VPR_ALGORITHM_DIRECT, "direct", samples);
  line("hs071", VPR_ALGORITHM_SQP, "sqp", samples);
  line("transport_lp", VPR_ALGORITHM_ACTIVE, "active", samples);
  line("convex_qp", VPR_ALGORITHM_ACTIVE, "active", samples);
  line("chained_rosenbrock_1000", VPR_ALGORITHM_DIRECT, "direct", samples);
  return 0;
}
