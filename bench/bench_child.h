// Running one solve in a forked child, so that a crash, a hang or a leak of one solver cannot
// spoil the other's figures: the child writes its outcome record back through a pipe.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Runs f() in a forked child and returns the outcome it wrote back, with ran = 1. When the child
// wrote no whole record, a zeroed outcome whose signal is the signal that ended the child (-1:
// none). childSetUp() runs in the child before f; an alarm ends the child after alarmSeconds.
// The child's resource usage goes to *usage when usage is not NULL. Outcome is a plain record
// with the fields ran and signal; when no pipe can be made, a zeroed outcome without a child.
template <class Outcome, class Setup, class F>
Outcome benchInChild(double alarmSeconds, Setup &&childSetUp, F &&f, rusage *usage) {
  int fd[2];
  if (pipe(fd) != 0) return Outcome{};
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    childSetUp();
    alarm((unsigned)alarmSeconds);
    Outcome o = f();
    o.ran = 1;
    ssize_t w = write(fd[1], &o, sizeof o);
    _exit(w == (ssize_t)sizeof o ? 0 : 1);
  }
  close(fd[1]);
  Outcome o;
  size_t got = 0;
  while (got < sizeof o) {
    ssize_t r = read(fd[0], reinterpret_cast<char *>(&o) + got, sizeof o - got);
    if (r <= 0) break;
    got += (size_t)r;
  }
  close(fd[0]);
  int st = 0;
  wait4(pid, &st, 0, usage);
  if (got != sizeof o) {
    o = Outcome{};
    o.signal = WIFSIGNALED(st) ? WTERMSIG(st) : -1;
  }
  return o;
}

// One thread for the reference's BLAS and for every OpenMP runtime unless a run sets its own
// count: the environment must be in place before the libraries load, so the process re-executes
// itself once with it (VPR_BENCH_PINNED marks the second run).
inline void benchPinOneThread(char **argv) {
  if (getenv("VPR_BENCH_PINNED")) return;
  setenv("OMP_NUM_THREADS", "1", 1);
  setenv("OPENBLAS_NUM_THREADS", "1", 1);
  setenv("VPR_BENCH_PINNED", "1", 1);
  execv("/proc/self/exe", argv);
  std::perror("re-executing with one thread");
}

// Median, minimum and maximum of a set of samples (at least one).
struct BenchSpread {
  double median, lo, hi;
};
inline BenchSpread benchSpread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// The comma-separated items of a command-line value ("a,b,c"); empty items are left out.
inline std::vector<std::string> benchSplitList(const std::string &s) {
  std::vector<std::string> out;
  for (size_t s0 = 0; s0 <= s.size();) {
    size_t e = s.find(',', s0);
    if (e == std::string::npos) e = s.size();
    if (e > s0) out.push_back(s.substr(s0, e - s0));
    s0 = e + 1;
  }
  return out;
}
