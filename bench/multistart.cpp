// Multistart on 1, 2, 4, 6 and 8 threads: 64 solves of a bounded nonconvex problem (n = 8,
// f = sum sin(3 x_i) + 0.1 x_i^2 on [-3, 3]^n) with cheap callbacks and with expensive ones (each
// evaluation spins for about 100 microseconds of wall time, or the second argument). The reference
// is the same run, through the same code, on one thread: the benchmark prints the median wall time
// (min-max), the speedup and parallel efficiency against it, and where the threads' time went:
// the mean wall time of one solve, the share of the threads' time spent in solves, the start of
// the region (team start, heading, set-up) until the last thread takes its first solve, the tail
// from the first thread running out of solves to the region's end, and the time the threads spent
// waiting to enter multistart's named sections. Numbering is deterministic, so every thread count
// solves from the same 64 points; every run must end with status 0 and the same best objective
// before a time is printed. One untimed run of each thread count comes first, so that loading the
// math library and the process's first moments are not part of any figure.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "context/context.h"
#include "vorpex.h"

namespace {

constexpr int kN = 8;
constexpr int kSolves = 64;

struct Work {
  double spinSeconds;  // extra work per evaluation
};

void spin(const Work *w) {
  if (w->spinSeconds <= 0) return;
  const auto t0 = std::chrono::steady_clock::now();
  volatile double acc = 0;
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() <
         w->spinSeconds)
    for (int k = 0; k < 64; k++) acc = acc + std::sqrt((double)k + acc);
}

int fc(const int, const int n, const int, const int, const int, const double *const x,
       const double *const, double *const obj, double *const, double *const, double *const,
       double *const, double *const, void *user) {
  spin(static_cast<Work *>(user));
  double s = 0;
  for (int i = 0; i < n; i++) s += std::sin(3 * x[i]) + 0.1 * x[i] * x[i];
  *obj = s;
  return 0;
}
int ga(const int, const int n, const int, const int, const int, const double *const x,
       const double *const, double *const, double *const, double *const g, double *const,
       double *const, double *const, void *user) {
  spin(static_cast<Work *>(user));
  for (int i = 0; i < n; i++) g[i] = 3 * std::cos(3 * x[i]) + 0.2 * x[i];
  return 0;
}
int hs(const int req, const int n, const int, const int, const int, const double *const x,
       const double *const, double *const, double *const, double *const, double *const,
       double *const h, double *const hv, void *user) {
  spin(static_cast<Work *>(user));
  const double sigma = (req == VPR_EVALH_NO_F || req == VPR_EVALHV_NO_F) ? 0.0 : 1.0;
  for (int i = 0; i < n; i++) {
    const double d = sigma * (-9 * std::sin(3 * x[i]) + 0.2);
    if (req == VPR_EVALHV || req == VPR_EVALHV_NO_F)
      hv[i] *= d;
    else
      h[i] = d;
  }
  return 0;
}

struct Run {
  int rc;
  double obj, seconds, waitSeconds;
  double solveSeconds;  // mean wall time of one solve
  double inSolves;      // share of the threads' region time spent in solves
  double startSeconds, tailSeconds;
  double onCpu;  // share of the threads' region time they had a processor (spinning included)
};

Run runOnce(int threads, Work *work) {
  VPR_context *ctx = VPR_new();
  std::vector<double> lo(kN, -3), up(kN, 3), x0(kN, 0.3);
  std::vector<int> hr(kN), hc(kN);
  for (int i = 0; i < kN; i++) hr[i] = hc[i] = i;
  VPR_init_problem(ctx, kN, 0, 0, lo.data(), up.data(), 0, nullptr, nullptr, nullptr, 0, nullptr,
                   nullptr, kN, hr.data(), hc.data(), x0.data(), nullptr);
  VPR_set_func_callback(ctx, fc);
  VPR_set_grad_callback(ctx, ga);
  VPR_set_hess_callback(ctx, hs);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_MS_ENABLE, 1);
  VPR_set_int_param(ctx, VPR_PARAM_MS_MAXSOLVES, kSolves);
  VPR_set_int_param(ctx, VPR_PARAM_MS_DETERMINISTIC, 1);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_MSNUMTHREADS, threads);
  VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, VPR_ALGORITHM_DIRECT);
  std::vector<double> x(kN), lambda(kN);
  Run r{};
  const auto t0 = std::chrono::steady_clock::now();
  r.rc = VPR_solve(ctx, x.data(), lambda.data(), 0, &r.obj, nullptr, nullptr, nullptr, nullptr,
                   nullptr, work);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.waitSeconds = ctx->par.lastSectionWait;
  const auto &prof = ctx->par.lastMsProfile;
  r.solveSeconds = prof.busySeconds / kSolves;
  r.inSolves = prof.regionSeconds > 0 ? prof.busySeconds / (threads * prof.regionSeconds) : 0.0;
  r.startSeconds = prof.startSeconds;
  r.tailSeconds = prof.tailSeconds;
  r.onCpu = prof.regionSeconds > 0 ? prof.cpuSeconds / (threads * prof.regionSeconds) : 0.0;
  VPR_free(&ctx);
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string loadavg() {
  FILE *f = fopen("/proc/loadavg", "r");
  char buf[128] = {0};
  if (f) {
    if (!fgets(buf, sizeof buf, f)) buf[0] = 0;
    fclose(f);
  }
  std::string s(buf);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  // Arguments: samples per figure (7), work per expensive evaluation in microseconds (100).
  const int samples = argc > 1 ? std::atoi(argv[1]) : 7;
  const double expensive = (argc > 2 ? std::atof(argv[2]) : 100.0) * 1e-6;
  const int counts[] = {1, 2, 4, 6, 8};
  constexpr int kCounts = sizeof counts / sizeof counts[0];
  printf("multistart: %d solves, n = %d, deterministic numbering; %d samples per figure, thread "
         "counts alternated\n",
         kSolves, kN, samples);
  printf("load average before: %s (%ld cores online)\n", loadavg().c_str(),
         sysconf(_SC_NPROCESSORS_ONLN));
  for (double spinSeconds : {0.0, expensive}) {
    Work work{spinSeconds};
    std::vector<Run> runs[kCounts];
    double refObj = runOnce(1, &work).obj;
    bool ok = true;
    for (int s = -1; s < samples && ok; s++) {  // s = -1: the untimed warm-up round
      for (int k = 0; k < kCounts; k++) {
        const int idx = (s % 2 == 0) ? k : kCounts - 1 - k;  // alternate the order
        const Run r = runOnce(counts[idx], &work);
        if (r.rc != 0 || std::fabs(r.obj - refObj) > 1e-9) {
          printf("  FAILED: %d threads returned %d with objective %.12g (reference %.12g)\n",
                 counts[idx], r.rc, r.obj, refObj);
          ok = false;
          break;
        }
        if (s >= 0) runs[idx].push_back(r);
      }
    }
    if (!ok) return 1;
    printf("\n%s callbacks (%g us of work per evaluation), best objective %.12f\n",
           spinSeconds > 0 ? "expensive" : "cheap", spinSeconds * 1e6, refObj);
    printf("threads   wall s median (min-max)        speedup  efficiency | solve ms  in solves  "
           "on cpu  start ms  tail ms  section wait ms (medians)\n");
    auto med = [&](int k, double Run::*field) {
      std::vector<double> v;
      for (const Run &r : runs[k]) v.push_back(r.*field);
      return median(v);
    };
    const double base = med(0, &Run::seconds);
    for (int k = 0; k < kCounts; k++) {
      const double m = med(k, &Run::seconds);
      const auto mm = std::minmax_element(
          runs[k].begin(), runs[k].end(),
          [](const Run &a, const Run &b) { return a.seconds < b.seconds; });
      printf("%7d   %8.4f (%8.4f-%8.4f)   %7.2f  %10.2f | %8.3f  %8.1f%%  %5.0f%%  %8.2f  %7.2f  "
             "%8.3f\n",
             counts[k], m, mm.first->seconds, mm.second->seconds, base / m, base / m / counts[k],
             1e3 * med(k, &Run::solveSeconds), 100 * med(k, &Run::inSolves),
             100 * med(k, &Run::onCpu),
             1e3 * med(k, &Run::startSeconds), 1e3 * med(k, &Run::tailSeconds),
             1e3 * med(k, &Run::waitSeconds));
    }
  }
  printf("\nload average after: %s\n", loadavg().c_str());
  return 0;
}
