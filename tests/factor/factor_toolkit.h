// Test toolkit of the sparse symmetric factorizations: pattern generators, a dense LDL^T
// reference with inertia (Bunch-Kaufman pivoting), the symbolic fill of a pivot order, and a
// checker of the analysis result in KEEP (permutation, postorder, assembly tree, entry map).
// Header-only, so that every factorization test folder can include "factor/factor_toolkit.h".
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "factor/hslint.h"

namespace factor_tk {

// A symmetric sparsity pattern as 1-based coordinate pairs (I, J), I >= J as the callers of the
// library give them (I = J for a diagonal entry).
struct Pattern {
  hslint n = 0;
  std::vector<int> irn, jcn;
  hslint ne() const { return static_cast<hslint>(irn.size()); }
  void add(int i, int j) {
    irn.push_back(std::max(i, j));
    jcn.push_back(std::min(i, j));
  }
};

// Only the diagonal entries 1..n.
inline Pattern diagonal(int n) {
  Pattern p;
  p.n = n;
  for (int i = 1; i <= n; i++) p.add(i, i);
  return p;
}

// Variable 1 joined to every other variable; with the diagonal when asked.
inline Pattern arrow(int n, bool withDiagonal = false) {
  Pattern p;
  p.n = n;
  for (int i = 2; i <= n; i++) p.add(i, 1);
  if (withDiagonal)
    for (int i = 1; i <= n; i++) p.add(i, i);
  return p;
}

// 5-point Laplacian on an nx x ny grid (diagonal included), variables numbered row by row.
inline Pattern grid2d(int nx, int ny) {
  Pattern p;
  p.n = static_cast<hslint>(nx) * ny;
  auto id = [&](int x, int y) { return 1 + x + nx * y; };
  for (int y = 0; y < ny; y++)
    for (int x = 0; x < nx; x++) {
      p.add(id(x, y), id(x, y));
      if (x > 0) p.add(id(x, y), id(x - 1, y));
      if (y > 0) p.add(id(x, y), id(x, y - 1));
    }
  return p;
}

// 7-point Laplacian on an nx x ny x nz grid (diagonal included).
inline Pattern grid3d(int nx, int ny, int nz) {
  Pattern p;
  p.n = static_cast<hslint>(nx) * ny * nz;
  auto id = [&](int x, int y, int z) { return 1 + x + nx * (y + ny * z); };
  for (int z = 0; z < nz; z++)
    for (int y = 0; y < ny; y++)
      for (int x = 0; x < nx; x++) {
        p.add(id(x, y, z), id(x, y, z));
        if (x > 0) p.add(id(x, y, z), id(x - 1, y, z));
        if (y > 0) p.add(id(x, y, z), id(x, y - 1, z));
        if (z > 0) p.add(id(x, y, z), id(x, y, z - 1));
      }
  return p;
}

// KKT pattern [H A^T; A 0] with nh primal variables and m constraint rows: H holds its diagonal
// and about hPerRow random off-diagonal entries per row, A about aPerRow entries per row (at
// least one). Variables 1..nh are primal, nh+1..nh+m the rows. No repeated entries.
inline Pattern randomKkt(int nh, int m, int hPerRow, int aPerRow, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> col(1, nh);
  Pattern p;
  p.n = nh + m;
  std::set<std::pair<int, int>> seen;
  auto addOnce = [&](int i, int j) {
    std::pair<int, int> key(std::max(i, j), std::min(i, j));
    if (seen.insert(key).second) p.add(key.first, key.second);
  };
  for (int i = 1; i <= nh; i++) {
    addOnce(i, i);
    for (int k = 0; k < hPerRow; k++) {
      int j = col(rng);
      if (j != i) addOnce(i, j);
    }
  }
  for (int r = 1; r <= m; r++)
    for (int k = 0; k < std::max(1, aPerRow); k++) addOnce(nh + r, col(rng));
  return p;
}

// Values for a pattern: a symmetric matrix whose diagonal dominates (positive definite) when
// `definite`, otherwise random values with the zero (2,2) block left as given.
inline std::vector<double> randomValues(const Pattern &p, unsigned seed, bool definite) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> v(p.irn.size());
  std::vector<double> rowsum(p.n + 1, 0.0);
  for (size_t k = 0; k < v.size(); k++) {
    if (p.irn[k] == p.jcn[k]) continue;
    v[k] = d(rng);
    rowsum[p.irn[k]] += std::fabs(v[k]);
    rowsum[p.jcn[k]] += std::fabs(v[k]);
  }
  for (size_t k = 0; k < v.size(); k++)
    if (p.irn[k] == p.jcn[k]) v[k] = definite ? rowsum[p.irn[k]] + 1.0 : d(rng);
  return v;
}

// ---- Dense reference ------------------------------------------------------------------------

// Dense symmetric n x n matrix (column-major) of the pattern with the values; repeated entries
// are summed, entries out of range ignored.
inline std::vector<double> toDense(const Pattern &p, const std::vector<double> &v) {
  const hslint n = p.n;
  std::vector<double> a(static_cast<size_t>(n * n), 0.0);
  for (size_t k = 0; k < p.irn.size(); k++) {
    hslint i = p.irn[k], j = p.jcn[k];
    if (i < 1 || j < 1 || i > n || j > n) continue;
    a[(i - 1) + n * (j - 1)] += v[k];
    if (i != j) a[(j - 1) + n * (i - 1)] += v[k];
  }
  return a;
}

struct Inertia {
  int pos = 0, neg = 0, zero = 0;
};

// P A P^T = L D L^T with Bunch-Kaufman pivoting (1x1 and 2x2 blocks of D).
struct DenseLdlt {
  int n = 0;
  std::vector<double> w;      // column-major: unit lower L below the diagonal, D on and next to it
  std::vector<int> perm;      // row perm[i] of A is row i of P A P^T
  std::vector<int> blockSize; // 1 or 2 at the first index of each block, 0 at the second
  Inertia inertia;

  // Factorizes a (n x n, column-major, symmetric). A pivot block whose magnitude is at most
  // zeroTol times the largest entry of A counts as zero (it is then skipped in solves).
  void factor(const std::vector<double> &a, int order, double zeroTol = 1e-13) {
    n = order;
    w = a;
    perm.resize(n);
    std::iota(perm.begin(), perm.end(), 0);
    blockSize.assign(n, 1);
    inertia = Inertia();
    double amax = 0.0;
    for (double x : a) amax = std::max(amax, std::fabs(x));
    const double tiny = zeroTol * std::max(amax, 1e-300);
    const double alpha = (1.0 + std::sqrt(17.0)) / 8.0;
    auto at = [&](int i, int j) -> double & { return w[i + static_cast<size_t>(n) * j]; };
    auto swapSym = [&](int p, int q) {  // swap indices p, q (rows of the L columns too)
      if (p == q) return;
      for (int j = 0; j < n; j++) std::swap(at(p, j), at(q, j));
      for (int i = 0; i < n; i++) std::swap(at(i, p), at(i, q));
      std::swap(perm[p], perm[q]);
    };
    int k = 0;
    while (k < n) {
      double absakk = std::fabs(at(k, k));
      int r = k;
      double colmax = 0.0;
      for (int i = k + 1; i < n; i++)
        if (std::fabs(at(i, k)) > colmax) { colmax = std::fabs(at(i, k)); r = i; }
      int size = 1;
      if (std::max(absakk, colmax) <= tiny) {
        inertia.zero++;  // whole column negligible: a zero pivot, nothing to eliminate
        at(k, k) = 0.0;
        for (int i = k + 1; i < n; i++) at(i, k) = 0.0;
        k++;
        continue;
      }
      if (absakk < alpha * colmax) {
        double rowmax = 0.0;
        for (int j = k; j < n; j++)
          if (j != r) rowmax = std::max(rowmax, std::fabs(at(r, j)));
        if (absakk * rowmax >= alpha * colmax * colmax) {
          // 1x1 at k
        } else if (std::fabs(at(r, r)) >= alpha * rowmax) {
          swapSym(k, r);
        } else {
          swapSym(k + 1, r);
          size = 2;
        }
      }
      if (size == 1) {
        double d = at(k, k);
        if (std::fabs(d) <= tiny) {
          inertia.zero++;
          at(k, k) = 0.0;
          for (int i = k + 1; i < n; i++) at(i, k) = 0.0;
        } else {
          (d > 0 ? inertia.pos : inertia.neg)++;
          for (int i = k + 1; i < n; i++) at(i, k) /= d;
          for (int j = k + 1; j < n; j++)
            for (int i = k + 1; i < n; i++) at(i, j) -= at(i, k) * d * at(j, k);
        }
        k++;
      } else {
        double a11 = at(k, k), a21 = at(k + 1, k), a22 = at(k + 1, k + 1);
        double det = a11 * a22 - a21 * a21;
        if (det < 0) { inertia.pos++; inertia.neg++; }
        else if (a11 + a22 > 0) inertia.pos += 2;
        else inertia.neg += 2;
        blockSize[k] = 2;
        blockSize[k + 1] = 0;
        // rows i > k+1: (l1, l2) = (a_ik, a_i,k+1) D^-1
        std::vector<double> c1(n), c2(n);
        for (int i = k + 2; i < n; i++) { c1[i] = at(i, k); c2[i] = at(i, k + 1); }
        for (int i = k + 2; i < n; i++) {
          at(i, k) = (a22 * c1[i] - a21 * c2[i]) / det;
          at(i, k + 1) = (-a21 * c1[i] + a11 * c2[i]) / det;
        }
        for (int j = k + 2; j < n; j++)
          for (int i = k + 2; i < n; i++) at(i, j) -= at(i, k) * c1[j] + at(i, k + 1) * c2[j];
        at(k, k + 1) = a21;
        k += 2;
      }
    }
  }

  // Solves A x = b (b in the original numbering); zero pivots give zero components.
  std::vector<double> solve(const std::vector<double> &b) const {
    auto at = [&](int i, int j) { return w[i + static_cast<size_t>(n) * j]; };
    std::vector<double> y(n);
    for (int i = 0; i < n; i++) y[i] = b[perm[i]];
    for (int k = 0; k < n; k++) {  // L y = P b
      if (blockSize[k] == 0) continue;
      int s = blockSize[k];
      for (int i = k + s; i < n; i++) {
        y[i] -= at(i, k) * y[k];
        if (s == 2) y[i] -= at(i, k + 1) * y[k + 1];
      }
    }
    for (int k = 0; k < n; k++) {  // D z = y
      if (blockSize[k] == 1) {
        y[k] = at(k, k) == 0.0 ? 0.0 : y[k] / at(k, k);
      } else if (blockSize[k] == 2) {
        double a11 = at(k, k), a21 = at(k + 1, k), a22 = at(k + 1, k + 1);
        double det = a11 * a22 - a21 * a21;
        double y1 = y[k], y2 = y[k + 1];
        y[k] = (a22 * y1 - a21 * y2) / det;
        y[k + 1] = (-a21 * y1 + a11 * y2) / det;
      }
    }
    for (int k = n - 1; k >= 0; k--) {  // L^T x = z
      if (blockSize[k] == 0) continue;
      int s = blockSize[k];
      for (int i = k + s; i < n; i++) {
        y[k] -= at(i, k) * y[i];
        if (s == 2) y[k + 1] -= at(i, k + 1) * y[i];
      }
    }
    std::vector<double> x(n);
    for (int i = 0; i < n; i++) x[perm[i]] = y[i];
    return x;
  }
};

// Product y = A x of the symmetric pattern with values (1-based entries, repeats summed).
inline std::vector<double> symMatVec(const Pattern &p, const std::vector<double> &v, const std::vector<double> &x) {
  std::vector<double> y(p.n, 0.0);
  for (size_t k = 0; k < p.irn.size(); k++) {
    hslint i = p.irn[k], j = p.jcn[k];
    if (i < 1 || j < 1 || i > p.n || j > p.n) continue;
    y[i - 1] += v[k] * x[j - 1];
    if (i != j) y[j - 1] += v[k] * x[i - 1];
  }
  return y;
}

// ---- Symbolic fill --------------------------------------------------------------------------

// Number of entries of the factor L (diagonal included) when the pattern is eliminated in the
// order pos (pos[i-1] = pivot position of variable i, 1..n), without pivoting. Computed from the
// elimination tree and the row subtrees (O(nnz(L)) time), independently of any analysis code.
inline long long symbolicFactorEntries(const Pattern &p, const std::vector<hslint> &pos) {
  const hslint n = p.n;
  // adjacency in permuted numbering, entries (i, j) with j < i only
  std::vector<std::vector<hslint>> lower(n);
  for (size_t k = 0; k < p.irn.size(); k++) {
    hslint a = p.irn[k], b = p.jcn[k];
    if (a < 1 || b < 1 || a > n || b > n || a == b) continue;
    hslint pa = pos[a - 1] - 1, pb = pos[b - 1] - 1;
    lower[std::max(pa, pb)].push_back(std::min(pa, pb));
  }
  std::vector<hslint> parent(n, -1), ancestor(n, -1), mark(n, -1);
  long long count = n;
  for (hslint i = 0; i < n; i++) {
    // elimination tree (Liu, path compression)
    for (hslint j : lower[i]) {
      hslint r = j;
      while (ancestor[r] != -1 && ancestor[r] != i) {
        hslint next = ancestor[r];
        ancestor[r] = i;
        r = next;
      }
      if (ancestor[r] == -1) { ancestor[r] = i; parent[r] = i; }
    }
    // row i of L: union of the tree paths from each j up to i
    mark[i] = i;
    for (hslint j : lower[i]) {
      for (hslint r = j; r != -1 && mark[r] != i; r = parent[r]) {
        mark[r] = i;
        count++;
      }
    }
  }
  return count;
}

// ---- Checker of the MA57 analysis result ----------------------------------------------------

// Checks the sections of KEEP after a successful analysis of pattern p:
// - KEEP(1..N) is a permutation;
// - KEEP(N+1) nodes, each variable's node in range, the pivots of a node contiguous and the
//   nodes in pivot order;
// - the child counts describe a postordered forest (replayed with a stack);
// - the tree is an assembly tree of the pattern: for each off-diagonal entry the node of the
//   later pivot is the node of the earlier one or an ancestor of it;
// - the entry map and the permuted structure: S = KEEP(N+2) = sum of row lengths, every
//   in-range entry has its own slot in the row of its earlier pivot, holding the other index,
//   each row starts with its diagonal slot, out-of-range entries map to 0.
inline ::testing::AssertionResult checkMa57Keep(const Pattern &p, const std::vector<hslint> &keep) {
  const hslint n = p.n, ne = p.ne();
  auto K = [&](hslint i) { return keep[i - 1]; };
  std::ostringstream err;
  // permutation
  std::vector<hslint> var(n + 1, 0);
  for (hslint i = 1; i <= n; i++) {
    hslint k = K(i);
    if (k < 1 || k > n || var[k] != 0)
      return ::testing::AssertionFailure() << "KEEP(" << i << ") = " << k << " is not a permutation entry";
    var[k] = i;
  }
  const hslint nodes = K(n + 1);
  if (nodes < 1 || nodes > n) return ::testing::AssertionFailure() << "node count " << nodes;
  // nodes of the pivots in pivot order: nondecreasing, contiguous, starting at 1, ending at nodes
  std::vector<hslint> nodeOfPos(n + 1);
  for (hslint q = 1; q <= n; q++) {
    hslint nd = K(2 * n + 42 + var[q]);
    if (nd < 1 || nd > nodes) return ::testing::AssertionFailure() << "node " << nd << " of variable " << var[q];
    nodeOfPos[q] = nd;
    hslint prev = q == 1 ? 1 : nodeOfPos[q - 1];
    if (nd != prev && nd != prev + 1)
      return ::testing::AssertionFailure() << "pivot " << q << " at node " << nd << " after node " << prev;
  }
  if (nodeOfPos[1] != 1 || nodeOfPos[n] != nodes)
    return ::testing::AssertionFailure() << "nodes do not cover 1.." << nodes;
  // postorder replay
  std::vector<hslint> parent(nodes + 1, 0), stack;
  for (hslint k = 1; k <= nodes; k++) {
    hslint c = K(3 * n + 42 + k);
    if (c < 0 || c > static_cast<hslint>(stack.size()))
      return ::testing::AssertionFailure() << "node " << k << " has " << c << " children, stack " << stack.size();
    for (hslint t = 0; t < c; t++) {
      parent[stack.back()] = k;
      stack.pop_back();
    }
    stack.push_back(k);
  }
  // assembly tree covers the pattern (ancestor test through the parent links; parents > child)
  for (hslint e = 0; e < ne; e++) {
    hslint a = p.irn[e], b = p.jcn[e];
    if (a < 1 || b < 1 || a > n || b > n || a == b) continue;
    hslint na = nodeOfPos[K(a)], nb = nodeOfPos[K(b)];
    hslint lo = std::min(na, nb), hi = std::max(na, nb);
    hslint r = lo;
    while (r != 0 && r < hi) r = parent[r];
    if (r != hi)
      return ::testing::AssertionFailure() << "entry (" << a << "," << b << "): node " << hi
                                           << " is not an ancestor of node " << lo;
  }
  // entry map and structure
  const hslint S = K(n + 2);
  std::vector<hslint> rowStart(n + 2, 1);
  hslint total = 0;
  for (hslint q = 1; q <= n; q++) {
    hslint len = K(n + 42 + q);
    if (len < 1) return ::testing::AssertionFailure() << "row " << q << " length " << len;
    rowStart[q] = total + 1;
    total += len;
  }
  rowStart[n + 1] = total + 1;
  if (total != S) return ::testing::AssertionFailure() << "row lengths sum " << total << " != S " << S;
  if (static_cast<hslint>(keep.size()) < 4 * n + 42 + std::max(n, ne) + S)
    return ::testing::AssertionFailure() << "KEEP too short for the structure";
  auto structAt = [&](hslint slot) { return K(4 * n + 42 + std::max(n, ne) + slot); };
  for (hslint q = 1; q <= n; q++)
    if (structAt(rowStart[q]) != var[q])
      return ::testing::AssertionFailure() << "row " << q << " does not start with its diagonal slot";
  std::vector<char> used(S + 1, 0);
  hslint inRange = 0, diagRows = 0;
  std::vector<char> hasDiag(n + 1, 0);
  for (hslint e = 0; e < ne; e++) {
    hslint a = p.irn[e], b = p.jcn[e];
    hslint m = K(4 * n + 42 + e + 1);
    if (a < 1 || b < 1 || a > n || b > n) {
      if (m != 0) return ::testing::AssertionFailure() << "out-of-range entry " << e + 1 << " maps to " << m;
      continue;
    }
    inRange++;
    if (a == b && !hasDiag[a]) { hasDiag[a] = 1; diagRows++; }
    if (m < 1 || m > S || used[m]) return ::testing::AssertionFailure() << "entry " << e + 1 << " maps to " << m;
    used[m] = 1;
    hslint q = std::min(K(a), K(b));
    if (m < rowStart[q] || m >= rowStart[q + 1])
      return ::testing::AssertionFailure() << "entry " << e + 1 << " not in row " << q;
    hslint other = (K(a) == q) ? b : a;
    if (structAt(m) != other)
      return ::testing::AssertionFailure() << "entry " << e + 1 << " slot holds " << structAt(m) << ", not " << other;
  }
  if (S != n + inRange - diagRows)
    return ::testing::AssertionFailure() << "S = " << S << ", expected " << n + inRange - diagRows;
  return ::testing::AssertionSuccess();
}

// Result of an MA57-style analysis run by the tests.
struct Analysis {
  std::vector<hslint> keep, iwork, icntl, info;
  std::vector<double> cntl, rinfo;
};

// Pivot positions KEEP(1..N) as a vector.
inline std::vector<hslint> pivotPositions(const Analysis &an, hslint n) {
  return std::vector<hslint>(an.keep.begin(), an.keep.begin() + n);
}

}  // namespace factor_tk
