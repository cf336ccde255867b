// A small timer harness for benchmarks that compare our code with a reference in one run: the
// two are sampled alternately and the ratio of their median times is printed.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {

// Seconds per call of f, as the median of several samples of enough calls to last ~sampleSec.
template <class F>
double secondsPerCall(F &&f, long long calls) {
  const auto t0 = std::chrono::steady_clock::now();
  for (long long i = 0; i < calls; i++) f();
  const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
  return d.count() / static_cast<double>(calls);
}

template <class F>
long long calibrate(F &&f, double sampleSec) {
  long long calls = 1;
  for (;;) {
    const double t = secondsPerCall(f, calls) * static_cast<double>(calls);
    if (t >= sampleSec || calls >= (1LL << 40)) break;
    calls *= t > 0 ? std::max(2LL, static_cast<long long>(sampleSec / t * 1.2)) : 10;
  }
  return calls;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Result {
  double ours, reference;  // seconds per call (medians)
  double ratio() const { return ours / reference; }
};

// Samples ours and reference alternately; returns their median seconds per call.
template <class A, class B>
Result compare(A &&ours, B &&reference, int samples = 11, double sampleSec = 0.02) {
  const long long ca = calibrate(ours, sampleSec), cb = calibrate(reference, sampleSec);
  std::vector<double> ta, tb;
  for (int s = 0; s < samples; s++) {  // alternate which goes first
    if (s % 2 == 0) {
      ta.push_back(secondsPerCall(ours, ca));
      tb.push_back(secondsPerCall(reference, cb));
    } else {
      tb.push_back(secondsPerCall(reference, cb));
      ta.push_back(secondsPerCall(ours, ca));
    }
  }
  return {median(ta), median(tb)};
}

// Keeps a value alive so that the computation producing it is not removed.
template <class T>
inline void keep(T const &value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

}  // namespace bench
