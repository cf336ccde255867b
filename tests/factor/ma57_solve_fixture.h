// Hand-built MA57 factors for the solve and refinement tests: a random pivot order cut into
// blocks, random 1x1 and 2x2 pivots, random L, written to FACT/IFACT in the block format the
// solve reads, together with the dense matrices they stand for, so that every result can be
// checked by independent dense computations in pivot order.
#pragma once

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "factor/hslint.h"

namespace ma57_fx {

struct Options {
  int n = 20;
  int maxBlock = 6;       // pivots per block, 1..maxBlock
  double pairProb = 0.3;  // chance that a pivot starts a 2x2 pair
  double rowProb = 0.4;   // chance that a later variable is a non-pivot row of a block
  bool scaled = false;    // scale factors at the end of FACT
  bool emptyRecord = false;  // a record without pivots before the first block
  int fixedBlock = 0;     // when > 0: every block has this many pivots
  int fixedRows = -1;     // when >= 0: every block has this many non-pivot rows (when available)
};

struct Factors {
  int n = 0;
  std::vector<double> fact;
  std::vector<hslint> ifact;
  hslint lfact = 0, lifact = 0;
  std::vector<int> order;    // order[q] = variable (1-based) at pivot position q (0-based q)
  std::vector<double> L;     // n x n unit lower triangular, pivot order, column-major
  std::vector<double> D;     // n x n block diagonal, pivot order
  std::vector<double> s;     // scale factor of each variable (1 without scaling)
  int nblk = 0, npairs = 0;

  double l(int i, int j) const { return L[i + static_cast<size_t>(n) * j]; }
  double d(int i, int j) const { return D[i + static_cast<size_t>(n) * j]; }

  // A = S^-1 P^T L D L^T P S^-1, dense, original numbering, column-major.
  std::vector<double> dense() const {
    std::vector<double> ld(static_cast<size_t>(n) * n, 0.0), m(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        double t = 0.0;
        for (int k = 0; k < n; k++) t += l(i, k) * d(k, j);
        ld[i + static_cast<size_t>(n) * j] = t;
      }
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        double t = 0.0;
        for (int k = 0; k < n; k++) t += ld[i + static_cast<size_t>(n) * k] * l(j, k);
        const int vi = order[i] - 1, vj = order[j] - 1;
        a[vi + static_cast<size_t>(n) * vj] = t / (s[vi] * s[vj]);
      }
    return a;
  }

  // Dense references of the four jobs, right-hand side in the original numbering.
  std::vector<double> toPivot(const std::vector<double> &b, bool mulS, bool divS) const {
    std::vector<double> y(n);
    for (int q = 0; q < n; q++) {
      const int v = order[q] - 1;
      y[q] = b[v] * (mulS ? s[v] : 1.0) / (divS ? s[v] : 1.0);
    }
    return y;
  }
  std::vector<double> fromPivot(const std::vector<double> &y, bool mulS, bool divS) const {
    std::vector<double> x(n);
    for (int q = 0; q < n; q++) {
      const int v = order[q] - 1;
      x[v] = y[q] * (mulS ? s[v] : 1.0) / (divS ? s[v] : 1.0);
    }
    return x;
  }
  void lSolve(std::vector<double> &y) const {
    for (int i = 0; i < n; i++)
      for (int j = 0; j < i; j++) y[i] -= l(i, j) * y[j];
  }
  void ltSolve(std::vector<double> &y) const {
    for (int i = n - 1; i >= 0; i--)
      for (int j = i + 1; j < n; j++) y[i] -= l(j, i) * y[j];
  }
  void dSolve(std::vector<double> &y) const {
    for (int q = 0; q < n; q++) {
      if (q + 1 < n && d(q + 1, q) != 0.0) {
        const double a = d(q, q), b = d(q + 1, q), c = d(q + 1, q + 1), det = a * c - b * b;
        const double u = y[q], v = y[q + 1];
        y[q] = (c * u - b * v) / det;
        y[q + 1] = (-b * u + a * v) / det;
        q++;
      } else {
        y[q] /= d(q, q);
      }
    }
  }
  // JOB 1: A^-1 b; 2: S^-1 P^T L^-1 P S b; 3: S P^T D^-1 P S b; 4: S P^T L^-T P S^-1 b.
  std::vector<double> reference(int job, const std::vector<double> &b) const {
    job = std::min(std::max(job, 1), 4);
    if (job == 4) {
      std::vector<double> y = toPivot(b, false, true);
      ltSolve(y);
      return fromPivot(y, true, false);
    }
    std::vector<double> y = toPivot(b, true, false);
    if (job <= 2) lSolve(y);
    if (job == 2) return fromPivot(y, false, true);
    dSolve(y);
    if (job == 1) ltSolve(y);
    return fromPivot(y, true, false);
  }
};

inline Factors build(const Options &o, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto sym = [&](double lo, double hi) { return (u(rng) < 0.5 ? -1.0 : 1.0) * (lo + (hi - lo) * u(rng)); };
  Factors f;
  const int n = o.n;
  f.n = n;
  f.order.resize(n);
  std::iota(f.order.begin(), f.order.end(), 1);
  std::shuffle(f.order.begin(), f.order.end(), rng);
  f.L.assign(static_cast<size_t>(n) * n, 0.0);
  f.D.assign(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; i++) f.L[i + static_cast<size_t>(n) * i] = 1.0;
  f.s.assign(n, 1.0);
  if (o.scaled)
    for (double &x : f.s) x = std::pow(2.0, 4.0 * u(rng) - 2.0);

  std::vector<double> data;         // block data
  std::vector<double> pairOff;      // off-diagonal entries of the inverse 2x2 pivots
  std::vector<hslint> rec = {0, 0, 0};
  if (o.emptyRecord && n >= 2) {
    rec.push_back(2);
    rec.push_back(0);
    rec.push_back(f.order[0]);
    rec.push_back(f.order[1]);
    f.nblk++;
  }
  int q0 = 0;
  while (q0 < n) {
    int p = o.fixedBlock > 0 ? o.fixedBlock : 1 + static_cast<int>(u(rng) * o.maxBlock);
    p = std::min(p, n - q0);
    // Pair structure.
    std::vector<int> kind(p, 1);  // 1: 1x1, 2: first of a pair, 3: second of a pair
    for (int j = 0; j < p; j++)
      if (j + 1 < p && u(rng) < o.pairProb) {
        kind[j] = 2;
        kind[j + 1] = 3;
        j++;
      }
    // Non-pivot rows: later positions.
    std::vector<int> rows;
    for (int r = q0 + p; r < n; r++)
      if (o.fixedRows >= 0 ? static_cast<int>(rows.size()) < o.fixedRows : u(rng) < o.rowProb) rows.push_back(r);
    std::shuffle(rows.begin(), rows.end(), rng);
    const int m = static_cast<int>(rows.size());
    // D and L.
    std::vector<double> dinv(p), off;
    for (int j = 0; j < p; j++) {
      const int q = q0 + j;
      if (kind[j] == 1) {
        const double dv = sym(0.5, 2.0);
        f.D[q + static_cast<size_t>(n) * q] = dv;
        dinv[j] = 1.0 / dv;
      } else if (kind[j] == 2) {
        double a, b, c;
        if (u(rng) < 0.5) {
          a = sym(0.0, 1.0);
          c = sym(0.0, 1.0);
          b = sym(1.5, 2.0);
        } else {
          const double sg = u(rng) < 0.5 ? -1.0 : 1.0;
          a = sg * (2.0 + u(rng));
          c = sg * (2.0 + u(rng));
          b = sym(0.0, 1.0);
        }
        const double det = a * c - b * b;
        f.D[q + static_cast<size_t>(n) * q] = a;
        f.D[q + 1 + static_cast<size_t>(n) * q] = b;
        f.D[q + static_cast<size_t>(n) * (q + 1)] = b;
        f.D[q + 1 + static_cast<size_t>(n) * (q + 1)] = c;
        dinv[j] = c / det;
        dinv[j + 1] = a / det;
        pairOff.push_back(-b / det);
        f.npairs++;
      }
    }
    for (int j = 0; j < p; j++)
      for (int i = j + 1; i < p; i++) {
        // The factorization stores 0 at the link of a pair; the solve treats it as any L11 entry.
        const double v = (kind[j] == 2 && i == j + 1) ? 0.0 : sym(0.0, 1.0);
        f.L[(q0 + i) + static_cast<size_t>(n) * (q0 + j)] = v;
      }
    for (int j = 0; j < p; j++)
      for (int r : rows) f.L[r + static_cast<size_t>(n) * (q0 + j)] = sym(0.0, 1.0);
    // Block data: packed pivot block (D^-1 on the diagonal, L11 below), then -L21.
    for (int j = 0; j < p; j++) {
      data.push_back(dinv[j]);
      for (int i = j + 1; i < p; i++) data.push_back(f.l(q0 + i, q0 + j));
    }
    for (int j = 0; j < p; j++)
      for (int r : rows) data.push_back(-f.l(r, q0 + j));
    // Record.
    rec.push_back(p + m);
    rec.push_back(p);
    for (int j = 0; j < p; j++) rec.push_back(kind[j] == 1 ? f.order[q0 + j] : -f.order[q0 + j]);
    for (int r : rows) rec.push_back(f.order[r]);
    f.nblk++;
    q0 += p;
  }
  const hslint end = static_cast<hslint>(data.size()) + 1;
  for (double x : pairOff) data.push_back(x);
  rec[0] = end;
  rec[1] = end - 1 + f.npairs;
  rec[2] = f.nblk;
  if (o.scaled) {
    for (int v = 0; v < n; v++) data.push_back(f.s[v]);
    data.push_back(1.0);  // largest modulus slot
  }
  f.fact = data;
  f.ifact = rec;
  f.lfact = static_cast<hslint>(f.fact.size());
  f.lifact = static_cast<hslint>(f.ifact.size());
  return f;
}

}  // namespace ma57_fx
