#include "linalg/linpack.h"

#include <cmath>

#include "context/runtime.h"
#include "linalg/blas.h"

namespace {

// Starts the LINPACK timer and counts the call when debug is 1 (problem).
class LinpackTiming {
 public:
  explicit LinpackTiming(VPR_context *ctx) : ctx_(ctx->opt.debug == 1 ? ctx : nullptr) {
    if (!ctx_) return;
    ctx_->counters[SC_numLinpackCalls]++;
    if (ctx_->timers) startTimer(ctx_->timers, TIMER_LINPACK);
  }
  ~LinpackTiming() {
    if (ctx_ && ctx_->timers) stopTimer(ctx_->timers, TIMER_LINPACK);
  }
  LinpackTiming(const LinpackTiming &) = delete;
  LinpackTiming &operator=(const LinpackTiming &) = delete;

 private:
  VPR_context *ctx_;
};

}  // namespace

// Element (i, j), 1-based, of a matrix stored by rows.
#define RA(i, j) A[((i) - 1) * static_cast<long>(lda) + ((j) - 1)]

void cdgefa(VPR_context *ctx, double *A, int lda, int n, int *ipvt, int *info) {
  LinpackTiming timing(ctx);
  *info = 0;
  for (int k = 1; k <= n - 1; k++) {
    // Pivot: the first element of largest magnitude in column k at or below the diagonal.
    int l = k + cidamax(ctx, n - k + 1, &RA(k, k), lda);
    ipvt[k - 1] = l;
    if (RA(l, k) == 0.0) {
      *info = k;
      continue;
    }
    if (l != k) {
      double t = RA(l, k);
      RA(l, k) = RA(k, k);
      RA(k, k) = t;
    }
    // Negated multipliers below the diagonal.
    cdscal(ctx, n - k, &RA(k + 1, k), lda, -1.0 / RA(k, k));
    for (int j = k + 1; j <= n; j++) {
      double t = RA(l, j);
      if (l != k) {
        RA(l, j) = RA(k, j);
        RA(k, j) = t;
      }
      cdaxpy(ctx, n - k, &RA(k + 1, k), lda, &RA(k + 1, j), lda, t);
    }
  }
  ipvt[n - 1] = n;
  if (RA(n, n) == 0.0) *info = n;
}

void cdgesl(VPR_context *ctx, const double *A, int lda, int n, const int *ipvt, double *b,
            int job) {
  LinpackTiming timing(ctx);
  if (job == 0) {
    // L y = b, then U x = y.
    for (int k = 1; k <= n - 1; k++) {
      int l = ipvt[k - 1];
      double t = b[l - 1];
      if (l != k) {
        b[l - 1] = b[k - 1];
        b[k - 1] = t;
      }
      cdaxpy(ctx, n - k, &RA(k + 1, k), lda, &b[k], 1, t);
    }
    for (int k = n; k >= 1; k--) {
      b[k - 1] /= RA(k, k);
      cdaxpy(ctx, k - 1, &RA(1, k), lda, &b[0], 1, -b[k - 1]);
    }
  } else {
    // U^T y = b, then L^T x = y.
    for (int k = 1; k <= n; k++) {
      double t = cddot(ctx, k - 1, &RA(1, k), lda, &b[0], 1);
      b[k - 1] = (b[k - 1] - t) / RA(k, k);
    }
    for (int k = n - 1; k >= 1; k--) {
      b[k - 1] += cddot(ctx, n - k, &RA(k + 1, k), lda, &b[k], 1);
      int l = ipvt[k - 1];
      if (l != k) {
        double t = b[l - 1];
        b[l - 1] = b[k - 1];
        b[k - 1] = t;
      }
    }
  }
}

// Element (i, j), 1-based, of the triangle T stored by rows.
#define RT(i, j) T[((i) - 1) * static_cast<long>(ldt) + ((j) - 1)]

void cdtrsl(VPR_context *ctx, const double *T, int ldt, int n, double *b, int job, int *info) {
  LinpackTiming timing(ctx);
  *info = 0;
  if (n < 1) return;
  for (int i = 1; i <= n; i++) {
    if (RT(i, i) == 0.0) {
      *info = i;
      return;
    }
  }
  const bool upper = job % 10 != 0;
  const bool transposed = (job % 100) / 10 != 0;
  if (!upper && !transposed) {
    // T x = b, T lower: forward substitution by columns.
    b[0] /= RT(1, 1);
    for (int j = 2; j <= n; j++) {
      cdaxpy(ctx, n - j + 1, &RT(j, j - 1), ldt, &b[j - 1], 1, -b[j - 2]);
      b[j - 1] /= RT(j, j);
    }
  } else if (upper && !transposed) {
    // T x = b, T upper: back substitution by columns.
    b[n - 1] /= RT(n, n);
    for (int j = n - 1; j >= 1; j--) {
      cdaxpy(ctx, j, &RT(1, j + 1), ldt, &b[0], 1, -b[j]);
      b[j - 1] /= RT(j, j);
    }
  } else if (!upper && transposed) {
    // T^T x = b, T lower: T^T is upper, back substitution with dot products down the columns.
    b[n - 1] /= RT(n, n);
    for (int j = n - 1; j >= 1; j--) {
      b[j - 1] -= cddot(ctx, n - j, &RT(j + 1, j), ldt, &b[j], 1);
      b[j - 1] /= RT(j, j);
    }
  } else {
    // T^T x = b, T upper: T^T is lower, forward substitution with dot products.
    b[0] /= RT(1, 1);
    for (int j = 2; j <= n; j++) {
      b[j - 1] -= cddot(ctx, j - 1, &RT(1, j), ldt, &b[0], 1);
      b[j - 1] /= RT(j, j);
    }
  }
}

void cdpofa(VPR_context *ctx, double *A, int lda, int n, int *info) {
  LinpackTiming timing(ctx);
  for (int j = 1; j <= n; j++) {
    *info = j;
    double s = 0.0;
    for (int k = 1; k <= j - 1; k++) {
      double t = RA(k, j) - cddot(ctx, k - 1, &RA(1, k), lda, &RA(1, j), lda);
      t /= RA(k, k);
      RA(k, j) = t;
      s += t * t;
    }
    s = RA(j, j) - s;
    if (s <= 0.0) return;
    RA(j, j) = std::sqrt(s);
  }
  *info = 0;
}
