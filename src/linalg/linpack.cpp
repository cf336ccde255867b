#include "linalg/linpack.h"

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
