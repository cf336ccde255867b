// MA57 iterative refinement: residuals computed with the matrix entries, corrections with the
// factors, componentwise backward errors (two categories of rows), and on request condition
// numbers and an error bound from a 1-norm estimator run by reverse communication.
//
// Work space: WORK(1..4N) and IWORK(1..N) as below; the condition estimates (ICNTL(10) > 0)
// also need WORK(4N+1..5N) and IWORK(N+1..2N) for their solves.
#include <cmath>

#include "factor/factor_arrays.h"
#include "factor/ma57.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52, the relative machine precision
constexpr int kMaxEstimatorProducts = 40;

// One call's arrays and results, shared by the methods. WORK changes roles: 1..N holds |A||X| but
// is also scratch for the solve, N+1..2N the last accepted X, 2N+1..3N the row sums of |A|.
// IWORK(1..N) holds the row categories, also overwritten by each solve there. The condition
// estimates then reuse all of these, so they must come last.
struct Refine {
  VPR_context *ctx;
  hslint n, ne;
  DArr1 a, b, x, resid, work;
  IArr1 irn, jcn;
  Arr1 iwork, icntl, info;
  double *fact;
  hslint *lfact, *ifact, *lifact;
  double omega1 = 0.0, omega2 = 0.0, xnorm = 0.0;

  // v := A^-1 v with the factors; WORK(ws..ws+N-1) and IWORK(iws..) as the solve's work space.
  hslint solve(double *v, hslint ws, hslint iws) {
    // The solver writes its status to the local sinfo, so INFO is touched only when the solve
    // fails; the caller's earlier INFO values survive a successful one.
    hslint job = 1, nrhs = 1, ldv = n, lw = n, sinfo[40] = {0};
    vpr_ma57cd_(&job, &n, fact, lfact, ifact, lifact, &nrhs, v, &ldv, &work[ws], &lw, &iwork[iws], icntl.base,
                sinfo, ctx);
    if (sinfo[0] < 0) {
      info[1] = sinfo[0];
      info[2] = sinfo[1];
    }
    return sinfo[0];
  }

  bool inRange(hslint k) const {
    const hslint i = irn[k], j = jcn[k];
    return i >= 1 && j >= 1 && i <= n && j <= n;
  }

  // RESID := b - A X; with sums: WORK(i) = (|A||X|)_i and, the first time, WORK(2N+i) = (|A|)_i.
  void residual(bool sums, bool first) {
    for (hslint i = 1; i <= n; i++) resid[i] = b[i];
    if (sums) {
      for (hslint i = 1; i <= n; i++) work[i] = 0.0;
      if (first)
        for (hslint i = 1; i <= n; i++) work[2 * n + i] = 0.0;
    }
    for (hslint k = 1; k <= ne; k++) {
      if (!inRange(k)) continue;
      const hslint i = irn[k], j = jcn[k];
      const double v = a[k];
      // A stored entry stands for both a(i,j) and a(j,i). With v = 2 at (3,1), RESID(1) loses
      // 2*X(3) here and RESID(3) loses 2*X(1) below; a diagonal entry must count once, hence the i
      // != j test.
      resid[j] -= v * x[i];
      if (sums) {
        work[j] += std::fabs(v * x[i]);
        if (first) work[2 * n + j] += std::fabs(v);
      }
      if (i != j) {
        resid[i] -= v * x[j];
        if (sums) {
          work[i] += std::fabs(v * x[j]);
          if (first) work[2 * n + i] += std::fabs(v);
        }
      }
    }
  }

  void backwardErrors() {
    xnorm = 0.0;
    for (hslint i = 1; i <= n; i++) xnorm = std::max(xnorm, std::fabs(x[i]));
    omega1 = omega2 = 0.0;
    for (hslint i = 1; i <= n; i++) {
      const double bi = std::fabs(b[i]);
      // Threshold that sorts the rows: for n = 1000 the factor is about 2.2e-10, so a row falls
      // into category 2 when |b_i| + (|A||X|)_i is that small beside |b_i| + xnorm * (row sum of
      // |A|). Dividing by so small a value would inflate the error, so those rows get a larger
      // denominator.
      const double tau = (bi + xnorm * work[2 * n + i]) * static_cast<double>(n) * 1000.0 * kEps;
      if (bi + work[i] > tau) {
        iwork[i] = 1;
        omega1 = std::max(omega1, std::fabs(resid[i]) / (bi + work[i]));
      } else {
        iwork[i] = 2;
        // tau is zero for a row with zero b_i and nothing in |A| times xnorm; the guard avoids 0/0
        // there.
        if (tau > 0.0) omega2 = std::max(omega2, std::fabs(resid[i]) / (work[i] + xnorm * work[2 * n + i]));
      }
    }
  }

  // One correction: A d = RESID (d left in RESID), X := X + d.
  hslint correct() {
    // RESID is consumed: it holds the correction until residual() runs again. When the solve
    // fails, X is left unchanged.
    const hslint st = solve(&resid[1], 1, 1);
    if (st < 0) return st;
    for (hslint i = 1; i <= n; i++) x[i] += resid[i];
    return 0;
  }

  // Refinement loop; returns the iteration counter reported in INFO(30).
  hslint refine(double cntl3) {
    residual(true, true);
    backwardErrors();
    if (omega1 + omega2 <= kEps) return 0;
    const hslint maxIt = icntl[9];
    for (hslint i = 1; i <= n; i++) work[n + i] = x[i];
    double prevSum = omega1 + omega2, prev1 = omega1, prev2 = omega2;
    hslint counter = 1;
    for (;;) {
      if (correct() < 0) return counter;
      // WORK(1..N) was scratch for the solve and X has moved, so |A||X| is rebuilt; the row sums
      // of |A| do not depend on X and are kept.
      residual(true, false);
      backwardErrors();
      const double sum = omega1 + omega2;
      // True once the sum vanishes when added to 1, near 1.1e-16, which is tighter than the kEps
      // test before the loop.
      if (1.0 + sum <= 1.0) return counter;
      // Too little progress ends the loop. With cntl3 = 0.5 and prevSum = 1e-10, a sum of 8e-11
      // stops but keeps the new X, while 2e-10 stops and goes back to the saved X.
      if (sum > cntl3 * prevSum) {
        if (sum > prevSum) {
          for (hslint i = 1; i <= n; i++) x[i] = work[n + i];
          omega1 = prev1;
          omega2 = prev2;
        }
        return counter;
      }
      for (hslint i = 1; i <= n; i++) work[n + i] = x[i];
      prevSum = sum;
      prev1 = omega1;
      prev2 = omega2;
      counter++;
      // With maxIt = 3, a third correction that still improves enough raises the counter to 4 and
      // ends with -8; the newest X is kept.
      if (counter > maxIt) {
        info[1] = -8;
        return counter;
      }
    }
  }

  void report(DArr1 rinfo) {
    double rowMax = 0.0, residMax = 0.0;
    for (hslint i = 1; i <= n; i++) {
      rowMax = std::max(rowMax, work[2 * n + i]);
      residMax = std::max(residMax, std::fabs(resid[i]));
    }
    rinfo[6] = omega1;
    rinfo[7] = omega2;
    rinfo[8] = rowMax;
    rinfo[9] = xnorm;
    const double denom = rowMax * xnorm;
    // Residual relative to norm(A) * norm(X), or the plain residual when that product is zero.
    rinfo[10] = denom != 0.0 ? residMax / denom : residMax;
  }

  // ---- 1-norm estimate of diag(wt) A^-1 (wt = WORK(wofs+1..wofs+N)) ------------------------
  // v := diag(wt) A^-1 v (first) or v := A^-1 diag(wt) v (second); v is WORK(2N+1..3N).
  bool product(bool first, hslint wofs, int &count) {
    double *v = &work[2 * n + 1];
    if (++count > kMaxEstimatorProducts) return false;
    // A is symmetric, so A^-1 diag(wt) is the transpose of diag(wt) A^-1. Weighting before or
    // after the same solve therefore gives both products the estimator needs.
    if (!first)
      for (hslint i = 1; i <= n; i++) v[i - 1] *= work[wofs + i];
    solve(v, 4 * n + 1, n + 1);
    if (first)
      for (hslint i = 1; i <= n; i++) v[i - 1] *= work[wofs + i];
    return true;
  }

  // Takes a 0-based array but returns a 1-based index; ties go to the lowest one.
  static hslint firstLargest(const double *v, hslint n) {
    hslint j = 1;
    double best = std::fabs(v[0]);
    for (hslint i = 2; i <= n; i++)
      if (std::fabs(v[i - 1]) > best) {
        best = std::fabs(v[i - 1]);
        j = i;
      }
    return j;
  }

  // Overwrites WORK(2N+1..4N) and IWORK(1..N), so the weights must already be formed and the row
  // sums no longer needed.
  double estimate(hslint wofs) {
    double *v = &work[2 * n + 1];
    double *u = &work[3 * n + 1];
    int count = 0;
    double est = 0.0;
    auto exhausted = [&]() {
      info[1] = -14;
      est = 0.0;
      for (hslint i = 0; i < n; i++) est += std::fabs(u[i]);
      return est;
    };
    for (hslint i = 0; i < n; i++) v[i] = 1.0 / static_cast<double>(n);
    for (hslint i = 0; i < n; i++) u[i] = 0.0;
    if (!product(true, wofs, count)) return exhausted();
    // The single product is exact for a 1 by 1 matrix, and leaving here avoids dividing by n - 1 =
    // 0 below.
    if (n == 1) {
      u[0] = v[0];
      return std::fabs(v[0]);
    }
    for (hslint i = 0; i < n; i++) {
      v[i] = v[i] >= 0.0 ? 1.0 : -1.0;
      iwork[i + 1] = v[i] >= 0.0 ? 1 : -1;
    }
    if (!product(false, wofs, count)) return exhausted();
    hslint j = firstLargest(v, n);
    int iter = 2;
    for (;;) {
      for (hslint i = 0; i < n; i++) v[i] = 0.0;
      // A unit vector makes the product column j of the matrix, whose 1-norm is a lower bound for
      // the norm sought.
      v[j - 1] = 1.0;
      if (!product(true, wofs, count)) return exhausted();
      for (hslint i = 0; i < n; i++) u[i] = v[i];
      bool same = true;
      // An unchanged sign pattern would only lead back to the same column, so the search ends.
      for (hslint i = 0; i < n; i++)
        if ((v[i] >= 0.0 ? 1 : -1) != iwork[i + 1]) same = false;
      if (same) break;
      for (hslint i = 0; i < n; i++) {
        v[i] = v[i] >= 0.0 ? 1.0 : -1.0;
        iwork[i + 1] = v[i] >= 0.0 ? 1 : -1;
      }
      if (!product(false, wofs, count)) return exhausted();
      const hslint prevj = j;
      j = firstLargest(v, n);
      // Goes on only if another column looks better than the last one; iter running from 2 to 5
      // allows at most four passes.
      if (std::fabs(v[prevj - 1]) != std::fabs(v[j - 1]) && iter < 5) {
        iter++;
        continue;
      }
      break;
    }
    est = 0.0;
    for (hslint i = 0; i < n; i++) est += std::fabs(u[i]);
    for (hslint i = 0; i < n; i++) {
      const double sign = (i % 2 == 0) ? 1.0 : -1.0;
      // Alternating test vector, to catch cases where cancellation hid a large norm. For n = 4 it
      // is 1, -4/3, 5/3, -2, with 1-norm 6 = 3n/2, which is why t is scaled by 2/(3n).
      v[i] = sign * (1.0 + static_cast<double>(i) / static_cast<double>(n - 1));
    }
    if (!product(true, wofs, count)) return exhausted();
    double t = 0.0;
    for (hslint i = 0; i < n; i++) t += std::fabs(v[i]);
    t = 2.0 * t / (3.0 * static_cast<double>(n));
    if (t > est) {
      for (hslint i = 0; i < n; i++) u[i] = v[i];
      est = t;
    }
    return est;
  }

  void conditionEstimates(DArr1 rinfo) {
    bool has[3] = {false, false, false};
    for (hslint i = 1; i <= n; i++) {
      // Each row gives its weight to one category and zero to the other: WORK(1..N) serves
      // category 1, WORK(N+1..2N) category 2. This must finish before the first estimate destroys
      // IWORK and the row sums.
      if (iwork[i] == 1) {
        work[i] += std::fabs(b[i]);
        work[n + i] = 0.0;
        has[1] = true;
      } else {
        work[n + i] = xnorm * work[2 * n + i] + work[i];
        work[i] = 0.0;
        has[2] = true;
      }
    }
    double cond[3] = {0.0, 0.0, 0.0}, error = 0.0;
    const double omega[3] = {0.0, omega1, omega2};
    for (int k = 1; k <= 2; k++) {
      if (!has[k]) continue;
      cond[k] = estimate(k == 1 ? 0 : n);
      if (xnorm > 0.0) cond[k] /= xnorm;
      // Each backward error times its condition number; the sum estimates a bound on the relative
      // error in X.
      error += omega[k] * cond[k];
    }
    rinfo[11] = cond[1];
    rinfo[12] = cond[2];
    rinfo[13] = error;
  }
};

}  // namespace

int vpr_ma57dd_(hslint *job_, hslint *n_, hslint *ne_, double *a, int *irn, int *jcn, double *fact, hslint *lfact,
                hslint *ifact, hslint *lifact, double *rhs, double *x_, double *resid_, double *work_, hslint *iwork_,
                hslint *icntl_, double *cntl, hslint *info_, double *rinfo_, VPR_context *ctx) {
  const hslint job = *job_, n = *n_, ne = *ne_;
  Arr1 icntl(icntl_), info(info_);
  DArr1 rinfo(rinfo_), x(x_), resid(resid_);
  info[1] = 0;
  if (n < 1) {
    info[1] = -1;
    info[2] = n;
    return 0;
  }
  if (ne < 0) {
    info[1] = -2;
    info[2] = ne;
    return 0;
  }
  if (icntl[9] < 1) {
    info[1] = -13;
    info[2] = icntl[9];
    return 0;
  }
  // More than one refinement step is accepted only for job 0, which solves first, and job 2, which
  // starts from the caller's X.
  if (job < 0 || job > 4 || (icntl[9] > 1 && job != 0 && job != 2)) {
    info[1] = -12;
    info[2] = job;
    return 0;
  }
  if (ne == 0) {
    for (hslint i = 1; i <= n; i++) {
      x[i] = 0.0;
      if (job != 3) resid[i] = 0.0;
    }
    info[30] = 0;
    for (int k = 6; k <= 13; k++) rinfo[k] = 0.0;
    return 0;
  }
  Refine r{ctx,    n,           ne,          DArr1(a),     DArr1(rhs), DArr1(x_), DArr1(resid_), DArr1(work_),
           IArr1(irn), IArr1(jcn), Arr1(iwork_), icntl,      info,       fact,      lfact,         ifact,
           lifact};
  if (job == 0 || job == 1) {
    // The solve works in place, so it runs on a copy in X; RHS stays intact for the residuals.
    for (hslint i = 1; i <= n; i++) x[i] = rhs[i - 1];
    if (r.solve(x_, 1, 1) < 0) return 0;
  }
  if (icntl[9] == 1) {
    // Jobs 3 and 4 use RESID as passed in for the right-hand side of the correction.
    if (job != 3 && job != 4) r.residual(false, false);
    if (job == 0) return 0;
    if (r.correct() < 0) return 0;
    // Only job 4 recomputes the residual after correcting; jobs 1 to 3 return with the correction
    // in RESID.
    if (job == 4) r.residual(false, false);
    return 0;
  }
  info[30] = r.refine(cntl[2]);
  r.report(rinfo);
  if (info[1] < 0 || icntl[10] <= 0) return 0;
  r.conditionEstimates(rinfo);
  return 0;
}
