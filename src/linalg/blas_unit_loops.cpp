// Unit-stride element-wise loops of the own level-1 kernels (copy, axpy, scal, swap). Each element
// is computed exactly as in the reference loop (no reassociation, no fused multiply-add), so the
// results are the same bit for bit whichever form runs; processors with AVX2 get a form that
// handles four elements per instruction. Ranges that overlap other than exactly run the plain
// sequential loop, whose semantics for such calls are those of the reference.
#include <cstdint>
#include <cstring>
#include <utility>

#include "linalg/blas_internal.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VPR_HAVE_AVX2_PATH 1
#else
#define VPR_HAVE_AVX2_PATH 0
#endif

namespace {

// True when [a, a+n) and [b, b+n) share elements without being the same range.
bool partialOverlap(const double *a, const double *b, long long n) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  const uintptr_t bytes = static_cast<uintptr_t>(n) * sizeof(double);
  return pa != pb && pa < pb + bytes && pb < pa + bytes;
}

// Plain forms: the leading n mod u elements one by one, then u per step.
void axpyPlain(long long n, double alpha, const double *x, double *y) {
  const long long m = n % 4;
  if (alpha == 1.0) {
    for (long long i = 0; i < m; i++) y[i] += x[i];
    for (long long i = m; i < n; i += 4) {
      y[i] += x[i];
      y[i + 1] += x[i + 1];
      y[i + 2] += x[i + 2];
      y[i + 3] += x[i + 3];
    }
    return;
  }
  for (long long i = 0; i < m; i++) y[i] += alpha * x[i];
  for (long long i = m; i < n; i += 4) {
    y[i] += alpha * x[i];
    y[i + 1] += alpha * x[i + 1];
    y[i + 2] += alpha * x[i + 2];
    y[i + 3] += alpha * x[i + 3];
  }
}

void scalPlain(long long n, double alpha, double *x) {
  const long long m = n % 5;
  for (long long i = 0; i < m; i++) x[i] = alpha * x[i];
  for (long long i = m; i < n; i += 5) {
    x[i] = alpha * x[i];
    x[i + 1] = alpha * x[i + 1];
    x[i + 2] = alpha * x[i + 2];
    x[i + 3] = alpha * x[i + 3];
    x[i + 4] = alpha * x[i + 4];
  }
}

void swapPlain(long long n, double *x, double *y) {
  const long long m = n % 3;
  for (long long i = 0; i < m; i++) std::swap(x[i], y[i]);
  for (long long i = m; i < n; i += 3) {
    std::swap(x[i], y[i]);
    std::swap(x[i + 1], y[i + 1]);
    std::swap(x[i + 2], y[i + 2]);
  }
}

#if VPR_HAVE_AVX2_PATH
bool cpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool kAvx2 = cpuHasAvx2();

__attribute__((target("avx2"))) void axpyAvx2(long long n, double alpha, const double *x,
                                              double *y) {
  long long i = 0;
  if (alpha == 1.0) {
    for (; i + 8 <= n; i += 8) {
      const __m256d a = _mm256_add_pd(_mm256_loadu_pd(y + i), _mm256_loadu_pd(x + i));
      const __m256d b = _mm256_add_pd(_mm256_loadu_pd(y + i + 4), _mm256_loadu_pd(x + i + 4));
      _mm256_storeu_pd(y + i, a);
      _mm256_storeu_pd(y + i + 4, b);
    }
    for (; i < n; i++) y[i] += x[i];
    return;
  }
  const __m256d va = _mm256_set1_pd(alpha);
  for (; i + 8 <= n; i += 8) {
    const __m256d a =
        _mm256_add_pd(_mm256_loadu_pd(y + i), _mm256_mul_pd(va, _mm256_loadu_pd(x + i)));
    const __m256d b =
        _mm256_add_pd(_mm256_loadu_pd(y + i + 4), _mm256_mul_pd(va, _mm256_loadu_pd(x + i + 4)));
    _mm256_storeu_pd(y + i, a);
    _mm256_storeu_pd(y + i + 4, b);
  }
  for (; i < n; i++) y[i] += alpha * x[i];
}

__attribute__((target("avx2"))) void scalAvx2(long long n, double alpha, double *x) {
  const __m256d va = _mm256_set1_pd(alpha);
  long long i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_pd(x + i, _mm256_mul_pd(va, _mm256_loadu_pd(x + i)));
    _mm256_storeu_pd(x + i + 4, _mm256_mul_pd(va, _mm256_loadu_pd(x + i + 4)));
  }
  for (; i < n; i++) x[i] = alpha * x[i];
}

__attribute__((target("avx2"))) void swapAvx2(long long n, double *x, double *y) {
  long long i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d a = _mm256_loadu_pd(x + i), b = _mm256_loadu_pd(y + i);
    _mm256_storeu_pd(x + i, b);
    _mm256_storeu_pd(y + i, a);
  }
  for (; i < n; i++) std::swap(x[i], y[i]);
}
#else
constexpr bool kAvx2 = false;
#endif

}  // namespace

void unitCopy(long long n, const double *x, double *y) {
  if (x == y) return;
  if (!partialOverlap(x, y, n)) {
    std::memcpy(y, x, static_cast<size_t>(n) * sizeof(double));
    return;
  }
  copyInOrder(n, x, y);
}

void unitAxpy(long long n, double alpha, const double *x, double *y) {
#if VPR_HAVE_AVX2_PATH
  if (kAvx2 && !partialOverlap(x, y, n)) return axpyAvx2(n, alpha, x, y);
#endif
  axpyPlain(n, alpha, x, y);
}

void unitScal(long long n, double alpha, double *x) {
#if VPR_HAVE_AVX2_PATH
  if (kAvx2) return scalAvx2(n, alpha, x);
#endif
  scalPlain(n, alpha, x);
}

void unitSwap(long long n, double *x, double *y) {
#if VPR_HAVE_AVX2_PATH
  if (kAvx2 && !partialOverlap(x, y, n)) return swapAvx2(n, x, y);
#endif
  swapPlain(n, x, y);
}
