// Second-order check of an optimal verdict at a bound whose multiplier is zero.
//
// A variable at a bound with a zero multiplier leaves the first-order test blind: the iterate
// meets it whether or not the Lagrangian curves down along the direction that frees the
// variable. The working set keeps the bound, so neither the LP nor the EQP step ever looks
// along that direction, and with a quasi-Newton Hessian the curvature there is never sampled.
// Before such a verdict stands, each weakly active bound is probed: the point moves off the
// bound along the direction that keeps the other active constraints at first order, is pulled
// back onto those constraints, and becomes the next iterate when it lowers the merit function.
#include <algorithm>
#include <cmath>
#include <vector>

#include "activeset/activeset.h"
#include "activeset/slqp_steps.h"
#include "context/runtime.h"

namespace {

constexpr int kMaxEscapes = 5;     // moves per solve
constexpr int kMaxProbedBounds = 10;
constexpr double kDenseLimit = 4e6;  // active rows times variables of the dense projection
constexpr double kWorkLimit = 2e8;   // operations of the projections of all candidates

// Rows of the active constraints (restricted to the free variables), orthonormalised by
// modified Gram-Schmidt: A = L Q with Q's rows orthonormal; a dependent row is dropped.
struct ActiveRows {
  int n = 0;
  std::vector<int> rows;         // row-form index of each kept row
  std::vector<double> q;         // kept rows of Q, n each
  std::vector<double> l;         // L, lower triangular, kept x kept, row-major
  std::vector<int> keep;         // for each active row: its position in Q, or -1

  // Minimum-norm s (on the free variables) with A s = b, b over the active rows.
  void minNorm(const std::vector<double> &b, std::vector<double> &s) const {
    const int k = (int)keep.size(), r = (int)rows.size();
    std::vector<double> y(r, 0.0);
    for (int i = 0, pos = 0; i < k; i++) {
      if (keep[i] < 0) continue;
      double v = b[i];
      for (int p = 0; p < pos; p++) v -= l[(size_t)pos * r + p] * y[p];
      y[pos] = v / l[(size_t)pos * r + pos];
      pos++;
    }
    std::fill(s.begin(), s.end(), 0.0);
    for (int p = 0; p < r; p++)
      for (int j = 0; j < n; j++) s[j] += y[p] * q[(size_t)p * n + j];
  }
};

double norm2(const double *v, int n) {
  double s = 0;
  for (int i = 0; i < n; i++) s += v[i] * v[i];
  return std::sqrt(s);
}

}  // namespace

namespace {

bool probe(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  SolveTail &ps = ctx->ps;
  TransformData &t = ctx->tr;
  const int n = t.nInternal, m = t.mInternal, rows = as.slqpNumRows;
  if (as.saddleEscapes >= kMaxEscapes || as.misqpMode || ps.crossoverMode || t.isLP ||
      ctx->isQpSub || ctx->fstopReached || t.numCompConsInternal > 0 || n == 0)
    return false;
  const double *x = as.slqpX, *lo = t.xLoInternal, *up = t.xUpInternal;
  const double *lam = t.lambdaInternal;
  // Variables at a bound, and the candidates among them: a zero multiplier and room to move.
  auto atLo = [&](int j) { return std::fabs(x[j] - lo[j]) <= 1e-10 * (1.0 + std::fabs(lo[j])); };
  auto atUp = [&](int j) { return std::fabs(x[j] - up[j]) <= 1e-10 * (1.0 + std::fabs(up[j])); };
  const double lamTol = 10.0 * ctx->opt.opttol * std::max(1.0, ps.optScale);
  std::vector<int> fixedVar(n, 0), cand;
  for (int j = 0; j < n; j++) {
    const bool l = atLo(j), u = atUp(j);
    if (!l && !u) continue;
    fixedVar[j] = 1;
    if (l && u) continue;
    if (std::fabs(lam[m + j]) <= lamTol && (int)cand.size() < kMaxProbedBounds)
      cand.push_back(l ? j + 1 : -(j + 1));
  }
  if (cand.empty()) return false;
  // Active rows: equalities, and inequalities (row value >= 0) at zero.
  const double *r0 = as.slqpC;
  const double rowTol = std::max(ps.feasTolInUse, 1e-10);
  std::vector<int> active;
  for (int i = 0; i < rows; i++)
    if (i < t.numEqCons || std::fabs(r0[i]) <= rowTol) active.push_back(i);
  const int k = (int)active.size();
  // Each candidate orthonormalises the active rows densely (about k^2 n operations).
  if ((double)k * n > kDenseLimit || (double)k * k * n * cand.size() > kWorkLimit) return false;
  std::vector<int> rowPos(rows, -1);
  for (int i = 0; i < k; i++) rowPos[active[i]] = i;
  std::vector<double> a((size_t)k * n, 0.0);
  const long long nnz = as.jacColPtr[n] - 1;
  for (long long p = 0; p < nnz; p++) {
    const int i = as.slqpJacRow[p] - 1, j = as.slqpJacCol[p] - 1;
    if (i >= 0 && i < rows && rowPos[i] >= 0 && !fixedVar[j]) a[(size_t)rowPos[i] * n + j] = as.slqpJac[p];
  }
  const double fOld = as.slqpObj, nu = ctx->penaltyParam;
  const double violOld = as.feasErr1, meritOld = fOld + nu * violOld;
  const double fScale = 1.0 + std::fabs(fOld);
  std::vector<double> xt(n), ct(rows), b(k), s(n), d(n), best(n);
  bool evaluated = false, found = false;
  for (int c : cand) {
    const int j = std::abs(c) - 1;
    const double dir = c > 0 ? 1.0 : -1.0;
    fixedVar[j] = 0;
    // Orthonormalise the active rows on the free variables (variable j freed).
    ActiveRows ar;
    ar.n = n;
    ar.keep.assign(k, -1);
    std::vector<double> raw((size_t)k * k, 0.0);  // coefficients of L before compaction
    std::vector<double> v(n);
    for (int i = 0; i < k; i++) {
      for (int jj = 0; jj < n; jj++) v[jj] = fixedVar[jj] ? 0.0 : a[(size_t)i * n + jj];
      // Column j of the active rows was zeroed as fixed: put it back.
      v[j] = 0.0;
      for (long long p = as.jacColPtr[j] - 1; p < as.jacColPtr[j + 1] - 1; p++) {
        const int r = as.slqpJacRow[p] - 1;
        if (r == active[i]) v[j] = as.slqpJac[p];
      }
      const double size = norm2(v.data(), n);
      const int kept = (int)ar.rows.size();
      for (int p = 0; p < kept; p++) {
        double dot = 0;
        for (int jj = 0; jj < n; jj++) dot += ar.q[(size_t)p * n + jj] * v[jj];
        raw[(size_t)i * k + p] = dot;
        for (int jj = 0; jj < n; jj++) v[jj] -= dot * ar.q[(size_t)p * n + jj];
      }
      const double rest = norm2(v.data(), n);
      if (!(rest > 1e-10 * std::max(1.0, size))) continue;
      raw[(size_t)i * k + kept] = rest;
      ar.keep[i] = kept;
      ar.rows.push_back(active[i]);
      for (int jj = 0; jj < n; jj++) ar.q.push_back(v[jj] / rest);
    }
    const int r = (int)ar.rows.size();
    ar.l.assign((size_t)r * r, 0.0);
    for (int i = 0; i < k; i++)
      if (ar.keep[i] >= 0)
        for (int p = 0; p <= ar.keep[i]; p++) ar.l[(size_t)ar.keep[i] * r + p] = raw[(size_t)i * k + p];
    // Direction: e_j (into the box) projected onto the null space of the active rows.
    std::fill(d.begin(), d.end(), 0.0);
    d[j] = dir;
    for (int p = 0; p < r; p++) {
      const double qj = ar.q[(size_t)p * n + j] * dir;
      for (int jj = 0; jj < n; jj++) d[jj] -= qj * ar.q[(size_t)p * n + jj];
    }
    fixedVar[j] = 1;
    if (!(std::fabs(d[j]) > 1e-6)) continue;  // the bound is implied by the other constraints
    const double dn = norm2(d.data(), n);
    for (int jj = 0; jj < n; jj++) d[jj] /= dn;
    for (double frac : {1e-1, 1e-2, 1e-3}) {
      const double len = frac * (1.0 + std::fabs(x[j]));
      bool inside = true;
      for (int jj = 0; jj < n; jj++) {
        xt[jj] = x[jj] + len * d[jj];
        if (xt[jj] < lo[jj] || xt[jj] > up[jj]) inside = false;
      }
      if (!inside) continue;
      // Back onto the active constraints by chord steps with the Jacobian of the iterate.
      double ft = 0;
      bool ok = true;
      for (int it = 0; it < 6 && ok; it++) {
        if (slqpComputeFC(ctx, xt.data(), &ft, ct.data())) return false;
        evaluated = true;
        if (ctx->ps.evalOk == 0) {
          ok = false;
          break;
        }
        double res = 0;
        for (int i = 0; i < k; i++) {
          const int row = active[i];
          // Equalities go back to zero; an inequality only when it is violated or its row
          // was kept (a slack inequality may stay slack).
          b[i] = -ct[row];
          if (row >= t.numEqCons && ct[row] > 0 && ar.keep[i] < 0) b[i] = 0;
          res = std::max(res, std::fabs(b[i]));
        }
        if (res <= 1e-12 * (1.0 + len) || it == 5) break;
        ar.minNorm(b, s);
        for (int jj = 0; jj < n; jj++) {
          xt[jj] += s[jj];
          if (xt[jj] < lo[jj] || xt[jj] > up[jj]) ok = false;
        }
      }
      if (!ok) continue;
      const double violT = slqpGetFeasErr1(ctx, ct.data());
      const double meritT = ft + nu * violT;
      if (meritT < meritOld - 1e-8 * fScale && violT <= std::max(violOld, rowTol)) {
        best = xt;
        found = true;
        break;
      }
    }
    if (found) break;
  }
  if (found) {
    for (int jj = 0; jj < n; jj++) {
      as.xTrial[jj] = best[jj];
      as.slqpStep[jj] = best[jj] - x[jj];
    }
    as.saddleEscapes++;
    as.saddleTrial = 1;
    return true;
  }
  // The probes evaluated other points: the application arrays go back to the iterate.
  if (evaluated) {
    double f = 0;
    if (slqpComputeFC(ctx, x, &f, ct.data())) return false;
  }
  return false;
}

}  // namespace

bool slqpEscapeSaddle(VPR_context *ctx) {
  // The probes evaluate the problem, which sets the solve state of an evaluation: the verdict
  // that stands keeps the state it had.
  const int state = ctx->ps.solveState;
  if (probe(ctx)) return true;
  ctx->ps.solveState = state;
  return false;
}
