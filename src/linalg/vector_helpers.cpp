// Vector fill and copy helpers for double, int and 64-bit integer elements, the infinity norm
// and the scaled copy. Plain loops with the stride rules of the reference level-1 routines;
// only cdcopy_hslint (and cdcopy_nnzint through it) hands the work to a library by blasoption.
// With debug 1 each call that writes anything is counted in numBlasCalls and timed in slot 8.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "linalg/blas.h"
#include "linalg/blas_internal.h"

namespace {

// Fill: a zero value in unit stride is one block of zero bytes (so -0.0 is stored as +0.0);
// otherwise unit stride fills the leading n mod 5 elements and then groups of five; any other
// stride writes the positions 0, inc, 2*inc, ... below n*inc, which is nothing for inc <= 0.
// The strided walk counts elements rather than forming n*inc, so no product can overflow.
template <class T>
void ownFill(nnzint n, T value, T *x, int incx) {
  if (value == T(0) && incx == 1) {
    std::memset(x, 0, static_cast<size_t>(n) * sizeof(T));
    return;
  }
  if (incx == 1) {
    const nnzint m = n % 5;
    for (nnzint i = 0; i < m; i++) x[i] = value;
    for (nnzint i = m; i < n; i += 5) {
      x[i] = value;
      x[i + 1] = value;
      x[i + 2] = value;
      x[i + 3] = value;
      x[i + 4] = value;
    }
    return;
  }
  if (incx <= 0) return;
  T *p = x;
  for (nnzint i = 0; i < n; i++, p += incx) *p = value;
}

// Copy: unit strides copy the leading n mod 7 elements and then groups of seven; otherwise a
// negative stride starts at element (1 - n)*inc and walks backwards, a zero source stride copies
// the first element n times.
template <class T>
void ownCopy(nnzint n, const T *x, int incx, T *y, int incy) {
  if (incx == 1 && incy == 1) {
    // Ranges that do not overlap are copied as one block: the same elements land in the same
    // places. Overlapping ranges keep the sequential loop.
    const auto px = reinterpret_cast<uintptr_t>(x), py = reinterpret_cast<uintptr_t>(y);
    const uintptr_t bytes = static_cast<uintptr_t>(n) * sizeof(T);
    if (px + bytes <= py || py + bytes <= px) {
      std::memcpy(y, x, bytes);
      return;
    }
    copyInOrder(n, x, y);
    return;
  }
  nnzint ix = blasStart(n, incx), iy = blasStart(n, incy);
  for (nnzint i = 0; i < n; i++, ix += incx, iy += incy) y[iy] = x[ix];
}

// Largest count handed to a library, whose interface carries 32-bit counts.
constexpr nnzint kMaxLibraryCopy = 2147483646;

}  // namespace

void cdset_nnzint(VPR_context *ctx, nnzint n, double *x, int incx, double value) {
  if (n < 1) return;
  BlasCallScope scope(ctx);
  ownFill(n, value, x, incx);
}

void cdset(VPR_context *ctx, int n, double *x, int incx, double value) {
  cdset_nnzint(ctx, static_cast<nnzint>(n), x, incx, value);
}

void ciset(VPR_context *ctx, int n, int value, int *x, int incx) {
  if (n < 1) return;
  BlasCallScope scope(ctx);
  ownFill(static_cast<nnzint>(n), value, x, incx);
}

void ciset_nnzint(VPR_context *ctx, nnzint n, nnzint value, nnzint *x, int incx) {
  if (n < 1) return;
  BlasCallScope scope(ctx);
  ownFill(n, value, x, incx);
}

void cicopy_nnzn(VPR_context *ctx, nnzint n, const int *x, int incx, int *y, int incy) {
  if (n < 1) return;
  BlasCallScope scope(ctx);
  ownCopy(n, x, incx, y, incy);
}

void cicopy(VPR_context *ctx, int n, const int *x, int incx, int *y, int incy) {
  cicopy_nnzn(ctx, static_cast<nnzint>(n), x, incx, y, incy);
}

void cicopy64(VPR_context *ctx, nnzint n, const nnzint *x, int incx, nnzint *y, int incy) {
  if (n < 1) return;
  BlasCallScope scope(ctx);
  ownCopy(n, x, incx, y, incy);
}

void cicopy_nnzint(VPR_context *ctx, nnzint n, const nnzint *x, int incx, nnzint *y, int incy) {
  cicopy64(ctx, n, x, incx, y, incy);
}

void cicopy_hslint(VPR_context *ctx, hslint n, const hslint *x, int incx, hslint *y, int incy) {
  if (n < 1) return;
  BlasCallScope scope(ctx);
  ownCopy(n, x, incx, y, incy);
}

void cdcopy_hslint(VPR_context *ctx, hslint n, const double *x, int incx, double *y, int incy) {
  if (n < 1) return;
  BlasCallScope scope(ctx);
  const int choice = n <= kMaxLibraryCopy
                         ? blasChoiceFor(ctx, static_cast<double>(n), kPlatformLeastVector)
                         : BLASOPTION_OWN;
  switch (choice) {
    case BLASOPTION_PLATFORM: platformDcopy(n, x, incx, y, incy); return;
    case BLASOPTION_DYNAMIC: ctx->blasTable->dcopy(static_cast<int>(n), x, incx, y, incy); return;
    default: ownCopy(n, x, incx, y, incy); return;
  }
}

void cdcopy_nnzint(VPR_context *ctx, nnzint n, const double *x, int incx, double *y, int incy) {
  cdcopy_hslint(ctx, n, x, incx, y, incy);
}

double cdnrminf(VPR_context *ctx, int n, const double *x, int incx) {
  if (n < 1) return 0.0;  // an empty vector: nothing to read
  const int k = cidamax(ctx, n, x, incx);
  return std::fabs(x[static_cast<long long>(k) * incx]);
}

void cdscal2(VPR_context *ctx, int n, const double *x, int inc, double *y, double alpha) {
  if (n < 1 || inc < 1) return;
  BlasCallScope scope(ctx);
  if (inc == 1) {
    const int m = n % 5;
    for (int i = 0; i < m; i++) y[i] = x[i] * alpha;
    for (int i = m; i < n; i += 5) {
      y[i] = x[i] * alpha;
      y[i + 1] = x[i + 1] * alpha;
      y[i + 2] = x[i + 2] * alpha;
      y[i + 3] = x[i + 3] * alpha;
      y[i + 4] = x[i + 4] * alpha;
    }
    return;
  }
  long long p = 0;
  for (int i = 0; i < n; i++, p += inc) y[p] = x[p] * alpha;
}
