// Shared helpers of the numerical-kernel tests: a context prepared for one implementation of the
// BLAS layer, captured output, strided vectors with guard cells, dense reference computations.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "context/runtime.h"
#include "linalg/blas.h"

#ifndef VPR_RTBLAS_PATH
#error "the run-time BLAS fixture path must be defined by the build"
#endif

namespace vt {

enum class Impl { Own = 0, Platform = 1, Dynamic = 2 };

inline const char *implName(Impl impl) {
  switch (impl) {
    case Impl::Own: return "own";
    case Impl::Platform: return "platform";
    default: return "dynamic";
  }
}

inline const Impl kAllImpls[] = {Impl::Own, Impl::Platform, Impl::Dynamic};

// Text printed through the context.
inline int capturePuts(const char *s, void *user) {
  static_cast<std::string *>(user)->append(s);
  return static_cast<int>(std::char_traits<char>::length(s));
}

// A context whose output is captured; optionally prepared for one implementation. While a
// context prepared for the platform implementation lives, the platform library takes calls of
// every size (blasoption 1 otherwise runs small calls in the own loops), so that the kernels'
// tests reach it on their small matrices.
class Ctx {
 public:
  Ctx() { ctx_ = VPR_new_puts(capturePuts, &out_); }
  explicit Ctx(Impl impl) : Ctx() {
    prepare(static_cast<int>(impl), impl == Impl::Dynamic ? VPR_RTBLAS_PATH : nullptr);
    if (ctx_->opt.blasoption != static_cast<int>(impl))
      ADD_FAILURE() << "could not prepare the " << implName(impl) << " implementation: " << out_;
    if (impl == Impl::Platform && platformContexts()++ == 0) blasTestPlatformForAllSizes(true);
    platform_ = impl == Impl::Platform;
  }
  ~Ctx() {
    if (platform_ && --platformContexts() == 0) blasTestPlatformForAllSizes(false);
    VPR_free(&ctx_);
  }
  Ctx(const Ctx &) = delete;
  Ctx &operator=(const Ctx &) = delete;

  // Sets blasoption and blasoptionlib and runs the solve-start preparation.
  void prepare(int option, const char *lib) {
    ctx_->opt.blasoption = option;
    if (lib) vpr_strdup(ctx_, &ctx_->opt.blasoptionlib, lib);
    ctx_->blasInitialized = 0;
    initBlasLapack(ctx_, &ctx_->opt.blasoption, ctx_->opt.blasoptionlib, &ctx_->blasInitialized,
                   &ctx_->blasTable);
  }
  VPR_context *get() const { return ctx_; }
  operator VPR_context *() const { return ctx_; }
  VPR_context *operator->() const { return ctx_; }
  std::string &out() { return out_; }
  int blasCalls() const { return ctx_->counters[SC_numBlasCalls]; }

 private:
  static int &platformContexts() {
    static int count = 0;
    return count;
  }
  std::string out_;
  VPR_context *ctx_ = nullptr;
  bool platform_ = false;
};

// Call counters of the run-time library fixture (already loaded by a context).
class FixtureCounters {
 public:
  explicit FixtureCounters(const char *path) {
    handle_ = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!handle_) return;
    calls_ = reinterpret_cast<int (*)(const char *)>(dlsym(handle_, "VPR_fixture_calls"));
    total_ = reinterpret_cast<int (*)()>(dlsym(handle_, "VPR_fixture_total_calls"));
    dry_ = reinterpret_cast<void (*)(int)>(dlsym(handle_, "VPR_fixture_set_dry_copy"));
  }
  ~FixtureCounters() {
    if (dry_) dry_(0);
    if (handle_) dlclose(handle_);
  }
  FixtureCounters(const FixtureCounters &) = delete;
  FixtureCounters &operator=(const FixtureCounters &) = delete;
  bool ok() const { return calls_ && total_ && dry_; }
  int calls(const char *name) const { return calls_(name); }
  int total() const { return total_(); }
  void setDryCopy(bool on) const { dry_(on ? 1 : 0); }

 private:
  void *handle_ = nullptr;
  int (*calls_)(const char *) = nullptr;
  int (*total_)() = nullptr;
  void (*dry_)(int) = nullptr;
};

// |a - b| <= tol * max(1, |a|, |b|); NaN matches only NaN.
inline bool near(double a, double b, double tol = 1e-12) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (a == b) return true;
  return std::fabs(a - b) <= tol * std::max({1.0, std::fabs(a), std::fabs(b)});
}

inline std::vector<double> randomVector(std::mt19937 &rng, size_t n, double lo = -1.0,
                                        double hi = 1.0) {
  std::uniform_real_distribution<double> d(lo, hi);
  std::vector<double> v(n);
  for (double &x : v) x = d(rng);
  return v;
}

constexpr double kGuard = 4242.4242;  // value of cells a kernel must not touch

// A vector of n logical elements stored with stride inc (reference BLAS rule for negative
// strides), with guard cells around and between the elements.
struct StridedVec {
  int n, inc;
  std::vector<double> data;
  StridedVec(int n_, int inc_) : n(n_), inc(inc_) {
    const long long span = n > 0 ? 1 + static_cast<long long>(n - 1) * std::abs(inc) : 0;
    data.assign(static_cast<size_t>(span + 2), kGuard);  // one guard cell before and after
  }
  StridedVec(const std::vector<double> &logical, int inc_)
      : StridedVec(static_cast<int>(logical.size()), inc_) {
    for (int i = 0; i < n; i++) at(i) = logical[i];
  }
  long long index(int i) const {
    return inc >= 0 ? static_cast<long long>(i) * inc
                    : static_cast<long long>(1 - n + i) * inc;
  }
  double *ptr() { return data.data() + 1; }
  double &at(int i) { return ptr()[index(i)]; }
  double at(int i) const { return data[1 + index(i)]; }
  std::vector<double> logical() const {
    std::vector<double> v(n);
    for (int i = 0; i < n; i++) v[i] = at(i);
    return v;
  }
  // True when every cell that is not a logical element still holds the guard value.
  bool guardsIntact() const {
    std::vector<bool> used(data.size(), false);
    if (inc != 0)
      for (int i = 0; i < n; i++) used[1 + index(i)] = true;
    else if (n > 0)
      used[1] = true;
    for (size_t k = 0; k < data.size(); k++)
      if (!used[k] && data[k] != kGuard) return false;
    return true;
  }
};

// Dense column-major matrix with a leading dimension; cells beyond the rows are guards.
struct Mat {
  int rows, cols, ld;
  std::vector<double> data;
  Mat(int r, int c, int ld_) : rows(r), cols(c), ld(ld_) {
    data.assign(static_cast<size_t>(std::max(1, ld)) * std::max(1, c), kGuard);
  }
  double &operator()(int i, int j) { return data[i + static_cast<size_t>(j) * ld]; }
  double operator()(int i, int j) const { return data[i + static_cast<size_t>(j) * ld]; }
  double *ptr() { return data.data(); }
  void fillRandom(std::mt19937 &rng) {
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (int j = 0; j < cols; j++)
      for (int i = 0; i < rows; i++) (*this)(i, j) = d(rng);
  }
  bool guardsIntact() const {
    for (int j = 0; j < cols; j++)
      for (int i = rows; i < ld; i++)
        if ((*this)(i, j) != kGuard) return false;
    return true;
  }
};

// Plain dense matrix (row i, column j), the independent reference.
struct Dense {
  int r, c;
  std::vector<long double> v;
  Dense(int r_, int c_) : r(r_), c(c_), v(static_cast<size_t>(r_) * c_, 0.0L) {}
  long double &operator()(int i, int j) { return v[static_cast<size_t>(i) * c + j]; }
  long double operator()(int i, int j) const { return v[static_cast<size_t>(i) * c + j]; }
  Dense t() const {
    Dense out(c, r);
    for (int i = 0; i < r; i++)
      for (int j = 0; j < c; j++) out(j, i) = (*this)(i, j);
    return out;
  }
};

inline Dense matmul(const Dense &a, const Dense &b) {
  Dense out(a.r, b.c);
  for (int i = 0; i < a.r; i++)
    for (int j = 0; j < b.c; j++) {
      long double s = 0;
      for (int l = 0; l < a.c; l++) s += a(i, l) * b(l, j);
      out(i, j) = s;
    }
  return out;
}

inline Dense toDense(const Mat &m) {
  Dense d(m.rows, m.cols);
  for (int i = 0; i < m.rows; i++)
    for (int j = 0; j < m.cols; j++) d(i, j) = m(i, j);
  return d;
}

// Full triangular matrix held in the uplo triangle of A (unit diagonal for diag 1).
inline Dense triangle(const Mat &A, int n, int uplo, int diag) {
  Dense t(n, n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      const bool inTri = uplo == BLAS_UPPER ? i <= j : i >= j;
      if (i == j) t(i, j) = diag == BLAS_UNIT ? 1.0L : A(i, j);
      else if (inTri) t(i, j) = A(i, j);
    }
  return t;
}

// Well-conditioned triangle for the solves: diagonal away from zero.
inline void makeSolvable(Mat &A, int n) {
  for (int i = 0; i < n; i++) A(i, i) = 2.0 + 0.5 * i;
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++)
      if (i != j) A(i, j) *= 0.3;
}

inline const int kStrides[] = {1, 2, -1, -3};

}  // namespace vt
