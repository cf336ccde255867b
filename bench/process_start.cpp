// A whole short program that links libvorpex.so (the shared library, as an application links
// it): start, one small solve, exit. Each sample executes this binary afresh and measures the
// process from fork to exit, wall time and the processor time of all its threads (user and
// system, from wait4).
//
// The reference is the same program with OPENBLAS_NUM_THREADS=1 in its environment, where no
// BLAS thread pool can start at all: libvorpex.so loads Clp, whose CoinUtils needs
// liblapack.so.3, and where OpenBLAS provides that, OpenBLAS starts a pool of spinning threads
// when it loads. Ratios near 1 say the library's load leaves no such cost behind; a pool left
// spinning shows as a processor-time ratio of several (one spinning thread per processor for a
// tenth of a second), and as system time above user time. Kinds alternate; medians with min-max.
//
//   bench_process_start [samples]     default 21 per kind
//   bench_process_start once NAME ALG one solve in this process (what each sample runs)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

double nowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int solveOnce(const char *name, int algorithm) {
  std::unique_ptr<nlp::Problem> p = nlp::byName(name);
  VPR_context *ctx = VPR_new();
  if (ctx == nullptr) return -999;
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, algorithm);
  int rc = nlp::defineClassic(ctx, *p);
  if (rc == 0) {
    std::vector<double> x((size_t)p->n), lambda((size_t)(p->n + p->m));
    double obj = 0;
    rc = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                   nullptr, p.get());
    const double tol = 1e-6 * std::max(1.0, std::fabs(p->fOpt));
    if (rc == 0 && !std::isnan(p->fOpt) && !(std::fabs(obj - p->fOpt) <= tol))
      rc = -998;  // a wrong optimum fails the sample
  }
  VPR_free(&ctx);
  return rc;
}

struct Sample {
  double wallMs = 0, userMs = 0, sysMs = 0;
  bool ok = false;
};

// Executes this binary in "once" mode, with OPENBLAS_NUM_THREADS=1 when pinned.
Sample runProcess(const char *self, const char *name, const char *algorithm, bool pinned) {
  Sample s;
  const double t0 = nowMs();
  const pid_t pid = fork();
  if (pid == 0) {
    if (pinned)
      setenv("OPENBLAS_NUM_THREADS", "1", 1);
    else
      unsetenv("OPENBLAS_NUM_THREADS");
    execl(self, self, "once", name, algorithm, static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return s;
  s.wallMs = nowMs() - t0;
  s.userMs = ru.ru_utime.tv_sec * 1e3 + ru.ru_utime.tv_usec / 1e3;
  s.sysMs = ru.ru_stime.tv_sec * 1e3 + ru.ru_stime.tv_usec / 1e3;
  s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return s;
}


void line(const char *self, const char *name, int algorithm, const char *algName, int samples) {
  const std::string alg = std::to_string(algorithm);
  std::vector<double> wall[2], cpu[2], user[2], sys[2];
  int bad = 0;
  for (int s = 0; s < samples; s++)
    for (int k = 0; k < 2; k++) {
      const int kind = (s + k) % 2;  // 0 as installed, 1 the pinned reference; first alternates
      const Sample x = runProcess(self, name, alg.c_str(), kind == 1);
      if (!x.ok) {
        bad++;
        continue;
      }
      wall[kind].push_back(x.wallMs);
      cpu[kind].push_back(x.userMs + x.sysMs);
      user[kind].push_back(x.userMs);
      sys[kind].push_back(x.sysMs);
    }
  if (wall[0].empty() || wall[1].empty()) {
    std::printf("%-14s %-7s failed (%d bad samples)\n", name, algName, bad);
    return;
  }
  const BenchSpread w0 = benchSpread(wall[0]), w1 = benchSpread(wall[1]);
  const BenchSpread c0 = benchSpread(cpu[0]), c1 = benchSpread(cpu[1]);
  std::printf("%-14s %-7s | wall %6.1f (%5.1f-%6.1f)  cpu %6.1f (%5.1f-%6.1f)  user/sys %5.1f/%5.1f"
              " | wall %6.1f (%5.1f-%6.1f)  cpu %6.1f (%5.1f-%6.1f)  user/sys %5.1f/%5.1f"
              " | %5.2f %5.2f%s\n",
              name, algName, w0.median, w0.lo, w0.hi, c0.median, c0.lo, c0.hi,
              benchSpread(user[0]).median, benchSpread(sys[0]).median, w1.median, w1.lo, w1.hi,
              c1.median, c1.lo, c1.hi, benchSpread(user[1]).median, benchSpread(sys[1]).median,
              w0.median / w1.median, c0.median / c1.median, bad ? "  (some samples failed)" : "");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 4 && std::strcmp(argv[1], "once") == 0)
    return solveOnce(argv[2], std::atoi(argv[3])) == 0 ? 0 : 1;
  const int samples = argc >= 2 ? std::max(3, std::atoi(argv[1])) : 21;
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) {
    std::perror("/proc/self/exe");
    return 1;
  }
  self[len] = '\0';
  double load[3] = {0, 0, 0};
  if (FILE *f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(f);
  }
  std::printf("Whole process (start, one solve, exit) linking libvorpex.so, %d samples per kind,\n"
              "milliseconds, median (min-max); reference: OPENBLAS_NUM_THREADS=1; load %.2f\n\n",
              samples, load[0]);
  std::printf("%-14s %-7s | %-70s | %-70s | %s\n", "problem", "alg", "as installed",
              "reference (no BLAS pool)", "wall  cpu ratios");
  line(self, "hs071", VPR_ALGORITHM_DIRECT, "direct", samples);
  line(self, "hs071", VPR_ALGORITHM_SQP, "sqp", samples);
  line(self, "transport_lp", VPR_ALGORITHM_ACTIVE, "active", samples);
  return 0;
}
