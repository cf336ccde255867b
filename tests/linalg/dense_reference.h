// Small dense helpers shared by the LAPACK, QR, quasi-Newton and projected-CG tests: random
// matrices, plain column-major products and a context that runs a chosen BLAS implementation.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "context/runtime.h"

namespace dense {

using Vec = std::vector<double>;

// |a - b| <= tol * max(1, |a|, |b|).
inline bool near(double a, double b, double tol) {
  return std::fabs(a - b) <= tol * std::max({1.0, std::fabs(a), std::fabs(b)});
}

inline ::testing::AssertionResult allNear(const Vec &a, const Vec &b, double tol) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "size " << a.size() << " vs " << b.size();
  for (size_t i = 0; i < a.size(); i++) {
    if (!near(a[i], b[i], tol)) {
      return ::testing::AssertionFailure() << "entry " << i << ": " << a[i] << " vs " << b[i];
    }
  }
  return ::testing::AssertionSuccess();
}

inline Vec random(std::mt19937 &rng, size_t count, double lo = -1.0, double hi = 1.0) {
  std::uniform_real_distribution<double> d(lo, hi);
  Vec v(count);
  for (auto &x : v) x = d(rng);
  return v;
}

// C (m x n) := A (m x k) * B (k x n), all column-major with leading dimension = rows.
inline Vec matmul(const Vec &A, const Vec &B, int m, int k, int n) {
  Vec C(static_cast<size_t>(m) * n, 0.0);
  for (int j = 0; j < n; j++)
    for (int l = 0; l < k; l++)
      for (int i = 0; i < m; i++) C[i + j * m] += A[i + l * m] * B[l + j * k];
  return C;
}

inline Vec transpose(const Vec &A, int m, int n) {
  Vec T(static_cast<size_t>(m) * n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < m; i++) T[j + i * n] = A[i + j * m];
  return T;
}

// Random symmetric positive definite n x n matrix: B^T B + n I.
inline Vec randomSpd(std::mt19937 &rng, int n) {
  Vec B = random(rng, static_cast<size_t>(n) * n);
  Vec A = matmul(transpose(B, n, n), B, n, n, n);
  for (int i = 0; i < n; i++) A[i + i * n] += n;
  return A;
}

// Solves the dense n x n system A x = b by Gaussian elimination with partial pivoting.
inline Vec solve(Vec A, Vec b, int n) {
  for (int k = 0; k < n; k++) {
    int p = k;
    for (int i = k + 1; i < n; i++)
      if (std::fabs(A[i + k * n]) > std::fabs(A[p + k * n])) p = i;
    for (int j = 0; j < n; j++) std::swap(A[k + j * n], A[p + j * n]);
    std::swap(b[k], b[p]);
    for (int i = k + 1; i < n; i++) {
      double f = A[i + k * n] / A[k + k * n];
      for (int j = k; j < n; j++) A[i + j * n] -= f * A[k + j * n];
      b[i] -= f * b[k];
    }
  }
  for (int k = n - 1; k >= 0; k--) {
    for (int j = k + 1; j < n; j++) b[k] -= A[k + j * n] * b[j];
    b[k] /= A[k + k * n];
  }
  return b;
}

inline double maxAbs(const Vec &v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// A context whose kernels run our own loops (blasoption 0) or the platform library (1).
class Context {
 public:
  explicit Context(int blasoption = 0) {
    ctx_ = VPR_new();
    ctx_->opt.blasoption = blasoption;
    ctx_->blasInitialized = 1;
  }
  ~Context() { VPR_free(&ctx_); }
  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;
  VPR_context *get() { return ctx_; }
  VPR_context *operator->() { return ctx_; }

 private:
  VPR_context *ctx_;
};

}  // namespace dense
