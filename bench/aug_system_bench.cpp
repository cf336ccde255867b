// The augmented system K_A = [I A_W^T; A_W 0] of the active-set method: form, factorization
// (analysis included, as the method does for every working set) and one solve with up to five
// refinement steps, with the default linear solver of the method (hybrid: MA27 up to n = 9999,
// MA57 above) against PARDISO through the same operations, on generated working sets of
// n = 1e3 .. 1e5 variables with 10 %, 50 % and 90 % of n members (rows with a dominant entry and
// two entries within 30 places, and bounds). Sides alternate; each prints the median (min-max)
// over the repetitions. No time is printed unless both solutions meet the refinement's own
// target (relative residual <= 1e-6) and agree to 1e-6 relative; the residuals of both are
// printed.
//
// Usage: bench_aug_system [max_n [reps]] (defaults 1e5, 5).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "activeset/activeset.h"
#include "activeset/slqp_linsys.h"
#include "activeset/slqp_steps.h"
#include "bench_timer.h"
#include "bench_util.h"
#include "context/runtime.h"
#include "platform/platform.h"

namespace {

int maxThreads = 0;
void recordThreads(long long, int threads) { maxThreads = std::max(maxThreads, threads); }

struct WorkingSet {
  int n = 0, size = 0;
  std::vector<int> row, col;  // 1-based member and variable
  std::vector<double> val;
};

WorkingSet generate(int n, double fraction, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> off(-30, 30);
  std::uniform_real_distribution<double> u(-1, 1);
  WorkingSet w;
  w.n = n;
  const int members = (int)(fraction * n);
  const int rows = 2 * members / 3, bounds = members - rows;
  for (int i = 0; i < rows; i++) {
    std::vector<int> used = {i};
    for (int k = 0; k < 2; k++) {
      int j;
      do j = std::min(n - 1, std::max(0, i + off(gen)));
      while (std::find(used.begin(), used.end(), j) != used.end());
      used.push_back(j);
      w.row.push_back(i + 1);
      w.col.push_back(j + 1);
      w.val.push_back(u(gen));
    }
    w.row.push_back(i + 1);
    w.col.push_back(i + 1);
    w.val.push_back(4.0);
  }
  for (int b = 0; b < bounds; b++) {
    w.row.push_back(rows + b + 1);
    w.col.push_back(rows + b + 1);
    w.val.push_back(1.0);
  }
  w.size = members;
  return w;
}

// A context holding the working set and the augmented-system arrays for the solver `kind`.
VPR_context *setUp(const WorkingSet &w, int kind) {
  VPR_context *ctx = VPR_new();
  ctx->opt.outlev = 0;
  ctx->algorithmInUse = 3;
  ctx->linsolverInUse = kind;
  ctx->tr.nInternal = w.n;
  ActiveSetData &as = ctx->ps.as;
  as.linsolverAS = kind;
  const long long n = w.n, nnz = (long long)w.val.size(), S = 2 * n + w.size;
  as.slqpNumRows = w.size;
  as.wsSize = w.size;
  as.wsNnz = nnz;
  vpr_malloc_int(ctx, &as.wsJacRow, nnz);
  vpr_malloc_int(ctx, &as.wsJacCol, nnz);
  vpr_malloc_double(ctx, &as.wsJac, nnz);
  std::copy(w.row.begin(), w.row.end(), as.wsJacRow);
  std::copy(w.col.begin(), w.col.end(), as.wsJacCol);
  std::copy(w.val.begin(), w.val.end(), as.wsJac);
  as.augMaxNnzAS = nnz + 3 * n;
  as.augWorkLenAS = S;
  if (kind == LINSOLVER_MA57) {
    as.augKeepLenAS = 2 * (3 * S + as.augMaxNnzAS) + 42;
    as.augIworkLenAS = 5 * S;
  } else {
    as.augKeepLenAS = 3 * S;
    as.augIworkLenAS = 2 * S;
  }
  const long long F = 3 * S + 1 + 2 * as.augMaxNnzAS;
  as.augLaAS = std::max(100000LL, F);
  as.augLiwAS = std::max(100000LL, F + F / 2);
  vpr_malloc_double(ctx, &as.augValAS, as.augMaxNnzAS);
  for (double **s : {&as.solveWork, &as.solveAccum, &as.solveBest}) vpr_malloc_double(ctx, s, S);
  if (kind == LINSOLVER_MKLPARDISO) {
    vpr_malloc_double(ctx, &as.pardisoXAS, S);
    vpr_malloc_nnzint(ctx, &as.augPardisoIaAS, S + 1);
    vpr_malloc_nnzint(ctx, &as.augPardisoJaAS, as.augMaxNnzAS);
  } else {
    vpr_malloc_int(ctx, &as.augRowAS, as.augMaxNnzAS);
    vpr_malloc_int(ctx, &as.augColAS, as.augMaxNnzAS);
    vpr_malloc_hslint(ctx, &as.augKeepAS, as.augKeepLenAS);
    vpr_malloc_hslint(ctx, &as.augIwAS, as.augLiwAS);
    vpr_malloc_hslint(ctx, &as.augIworkAS, as.augIworkLenAS);
    vpr_malloc_double(ctx, &as.augFactAS, as.augLaAS);
    vpr_malloc_double(ctx, &as.augWorkAS, S);
  }
  slqpLinsolverControls(ctx);
  as.augOrderAS = (int32_t)(n + w.size);
  return ctx;
}

// Form, factor and one refined solve; returns the seconds and leaves the solution in x.
double run(VPR_context *ctx, const std::vector<double> &rhs, std::vector<double> &x) {
  ActiveSetData &as = ctx->ps.as;
  x = rhs;
  const double t0 = benchNow();
  slqpAUGform(ctx, 0, ctx->tr.nInternal, as.slqpNumRows, as.wsSize, &as.augNnzAS,
              as.augMaxNnzAS, as.augValAS, as.augRowAS, as.augColAS, as.wsNnz, as.wsJac,
              as.wsJacRow, as.wsJacCol);
  slqpAUGfactor(ctx, 0);
  slqpAUGsolve(ctx, x.data(), 5, 3);
  return benchNow() - t0;
}

double residual(const WorkingSet &w, const std::vector<double> &x, const std::vector<double> &b) {
  std::vector<double> r(b);
  const int n = w.n;
  for (int i = 0; i < n; i++) r[i] -= x[i];
  for (size_t k = 0; k < w.val.size(); k++) {
    const int i = w.row[k] - 1, j = w.col[k] - 1;
    r[j] -= w.val[k] * x[n + i];
    r[n + i] -= w.val[k] * x[j];
  }
  double rn = 0, bn = 0;
  for (size_t i = 0; i < r.size(); i++) rn = std::max(rn, std::fabs(r[i])), bn = std::max(bn, std::fabs(b[i]));
  return rn / std::max(1.0, bn);
}

struct Stat {
  double med, lo, hi;
};
Stat stat(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace

int main(int argc, char **argv) {
  const int maxN = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  platformPardisoThreadsHook = recordThreads;
  std::printf("K_A form + factor + solve (refined): default solver vs PARDISO, seconds\n");
  std::printf("%8s %5s %8s | %-8s %24s | %24s | %6s | %s\n", "n", "ws%", "order", "default",
              "median (min-max)", "PARDISO median (min-max)", "ratio", "residuals");
  for (int n : {1000, 10000, 100000}) {
    if (n > maxN) break;
    for (double f : {0.1, 0.5, 0.9}) {
      const WorkingSet w = generate(n, f, 17);
      const int ours = n <= 9999 ? LINSOLVER_MA27 : LINSOLVER_MA57;
      VPR_context *a = setUp(w, ours), *b = setUp(w, LINSOLVER_MKLPARDISO);
      std::vector<double> rhs(n + w.size);
      std::mt19937 gen(5);
      std::uniform_real_distribution<double> u(-1, 1);
      for (double &v : rhs) v = u(gen);
      std::vector<double> xa, xb, ta, tb;
      for (int r = 0; r < reps; r++) {
        if (r % 2 == 0) {
          ta.push_back(run(a, rhs, xa));
          tb.push_back(run(b, rhs, xb));
        } else {
          tb.push_back(run(b, rhs, xb));
          ta.push_back(run(a, rhs, xa));
        }
      }
      const double ra = residual(w, xa, rhs), rb = residual(w, xb, rhs);
      double d = 0, s = 0;
      for (size_t i = 0; i < xa.size(); i++) d = std::max(d, std::fabs(xa[i] - xb[i])), s = std::max(s, std::fabs(xb[i]));
      if (ra > 1e-6 || rb > 1e-6 || d > 1e-6 * s) {
        std::printf("%8d %5.0f %8d | check failed: residuals %.1e %.1e, difference %.1e\n", n,
                    100 * f, n + w.size, ra, rb, d / s);
      } else {
        const Stat A = stat(ta), B = stat(tb);
        std::printf("%8d %5.0f %8d | %-8s %8.4f (%.4f-%.4f) | %8.4f (%.4f-%.4f) | %6.2f | %.0e %.0e\n",
                    n, 100 * f, n + w.size, ours == LINSOLVER_MA27 ? "ma27" : "ma57", A.med,
                    A.lo, A.hi, B.med, B.lo, B.hi, A.med / B.med, ra, rb);
      }
      activeSetFreeWork(a);
      activeSetFreeWork(b);
      VPR_free(&a);
      VPR_free(&b);
    }
  }
  std::printf("largest PARDISO thread count used: %d\n", maxThreads);
  return 0;
}
