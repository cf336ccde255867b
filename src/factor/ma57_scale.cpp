// Matching-based scaling: expansion of a one-triangle symmetric matrix to both triangles, and
// the minimum-cost bipartite matching by shortest augmenting paths (Dijkstra over alternating
// paths with reduced costs kept non-negative by the row duals), with a binary heap of rows.
#include "factor/ma57_scale.h"

#include <limits>

#include "factor/factor_arrays.h"

namespace {

// The "infinite" cost: the largest finite double.
constexpr double kInf = std::numeric_limits<double>::max();

// ---- heap of rows keyed by D (min-heap for IWAY 2, max-heap for IWAY 1) ---------------------

bool heapAbove(double child, double parent, hslint iway) { return iway == 1 ? child > parent : child < parent; }

// Sifts the row at position pos down the heap Q(1..qlen).
void heapSiftDown(hslint pos, hslint qlen, Arr1 q, DArr1 d, Arr1 l, hslint iway) {
  const hslint i = q[pos];
  const double di = d[i];
  for (;;) {
    hslint c = 2 * pos;
    if (c > qlen) break;
    if (c < qlen && heapAbove(d[q[c + 1]], d[q[c]], iway)) c++;
    if (!heapAbove(d[q[c]], di, iway)) break;
    q[pos] = q[c];
    l[q[pos]] = pos;
    pos = c;
  }
  q[pos] = i;
  l[i] = pos;
}

// Removes the root of the heap (returned) and restores the heap.
hslint heapPopRoot(hslint &qlen, hslint n, Arr1 q, DArr1 d, Arr1 l, hslint iway) {
  const hslint root = q[1];
  l[root] = 0;
  const hslint last = q[qlen];
  qlen--;
  if (qlen >= 1 && last != root) {
    q[1] = last;
    l[last] = 1;
    heapSiftDown(1, qlen, q, d, l, iway);
  }
  (void)n;
  return root;
}

// Removes the row at position pos of the heap and restores the heap.
void heapRemoveAt(hslint pos, hslint &qlen, hslint n, Arr1 q, DArr1 d, Arr1 l, hslint iway) {
  const hslint gone = q[pos];
  l[gone] = 0;
  if (pos == qlen) {
    qlen--;
    return;
  }
  const hslint last = q[qlen];
  qlen--;
  q[pos] = last;
  l[last] = pos;
  if (pos > 1 && heapAbove(d[last], d[q[pos / 2]], iway)) {
    hslint row = last, nn = n;
    mc64dd_(&row, &nn, q.base, d.base, l.base, &iway);
  } else {
    heapSiftDown(pos, qlen, q, d, l, iway);
  }
}

// ---- steps of the matching ---------------------------------------------------------------

struct Matching {
  hslint n;
  Arr1 ip, irn, iperm, jperm, out, pr, q, l;
  DArr1 a, u, d;
  hslint num = 0;

  hslint colBegin(hslint j) const { return ip[j]; }
  hslint colEnd(hslint j) const { return ip[j + 1]; }  // one past the last entry

  void initialise() {
    for (hslint k = 1; k <= n; k++) {
      u[k] = kInf;
      d[k] = 0.0;
      iperm[k] = 0;
      jperm[k] = 0;
      l[k] = 0;
      pr[k] = ip[k];
    }
    num = 0;
  }

  // Row minima of the costs, then the cheap assignment of each row to its cheapest column.
  void rowMinimaAndCheapAssignment() {
    for (hslint j = 1; j <= n; j++)
      for (hslint k = colBegin(j); k < colEnd(j); k++) {
        const hslint i = irn[k];
        if (a[k] <= u[i]) {
          u[i] = a[k];
          iperm[i] = j;
          l[i] = k;
        }
      }
    for (hslint i = 1; i <= n; i++) {
      const hslint j = iperm[i];
      if (j == 0) continue;
      iperm[i] = 0;
      if (jperm[j] != 0) continue;
      if (n > 50 && colEnd(j) - colBegin(j) > n / 10) continue;
      num++;
      iperm[i] = j;
      jperm[j] = l[i];
    }
    for (hslint i = 1; i <= n; i++) l[i] = 0;
  }

  // Looks in column jj, from its scan pointer on, for an unmatched row that column jj can take
  // at its current reduced cost; the scan pointer moves past what was looked at.
  bool rematchColumn(hslint jj) {
    for (hslint kk = pr[jj]; kk < colEnd(jj); kk++) {
      const hslint ii = irn[kk];
      if (iperm[ii] > 0) continue;
      if (a[kk] - u[ii] <= d[jj]) {
        jperm[jj] = kk;
        iperm[ii] = jj;
        pr[jj] = kk + 1;
        return true;
      }
    }
    pr[jj] = colEnd(jj);
    return false;
  }

  // Column reduced costs and the direct or length-2 augmentations of each free column.
  void columnReduction() {
    for (hslint j = 1; j <= n; j++) {
      if (jperm[j] != 0 || colBegin(j) >= colEnd(j)) continue;
      hslint k0 = colBegin(j), i0 = irn[k0];
      double dmin = a[k0] - u[i0];
      for (hslint k = colBegin(j) + 1; k < colEnd(j); k++) {
        const hslint i = irn[k];
        const double dnew = a[k] - u[i];
        if (dnew > dmin) continue;
        if (dnew < dmin || (dnew != kInf && iperm[i0] != 0 && iperm[i] == 0)) {
          dmin = dnew;
          k0 = k;
          i0 = i;
        }
      }
      d[j] = dmin;
      if (iperm[i0] == 0) {
        num++;
        jperm[j] = k0;
        iperm[i0] = j;
        pr[j] = k0 + 1;
        continue;
      }
      for (hslint k = k0; k < colEnd(j); k++) {
        const hslint i = irn[k];
        if (a[k] - u[i] > dmin) continue;
        const hslint jj = iperm[i];
        if (rematchColumn(jj)) {
          jperm[j] = k;
          iperm[i] = j;
          num++;
          break;
        }
      }
    }
  }

  // One shortest augmenting path search from the free column jord; augments when a path exists.
  void augmentFrom(hslint jord) {
    hslint iway = 2;
    double dmin = kInf, csp = kInf;
    hslint qlen = 0, low = n + 1, up = n + 1, isp = 0, jsp = 0;
    hslint j = jord;
    pr[j] = -1;
    // Rows reached directly from column jord: their distances first, then (second pass over the
    // column, each row once, through the entry that gave its distance) the heap and the list.
    for (hslint k = colBegin(j); k < colEnd(j); k++) {
      const hslint i = irn[k];
      const double dnew = a[k] - u[i];
      if (dnew >= csp) continue;
      if (iperm[i] == 0) {
        csp = dnew;
        isp = k;
        jsp = j;
      } else {
        if (dnew < dmin) dmin = dnew;
        if (dnew < d[i]) d[i] = dnew;
      }
    }
    for (hslint k = colBegin(j); k < colEnd(j); k++) {
      const hslint i = irn[k];
      if (iperm[i] == 0 || l[i] != 0 || d[i] == kInf || a[k] - u[i] != d[i]) continue;
      if (csp <= d[i]) {
        d[i] = kInf;
        continue;
      }
      if (d[i] <= dmin) {
        low--;
        q[low] = i;
        l[i] = low;
      } else {
        qlen++;
        l[i] = qlen;
        hslint row = i, nn = n;
        mc64dd_(&row, &nn, q.base, d.base, l.base, &iway);
      }
      const hslint jj = iperm[i];
      out[jj] = k;
      pr[jj] = j;
    }
    for (hslint step = 1; step <= num; step++) {
      if (low == up) {
        if (qlen == 0) break;
        if (d[q[1]] >= csp) break;
        dmin = d[q[1]];
        while (qlen > 0 && d[q[1]] <= dmin) {
          const hslint i = heapPopRoot(qlen, n, q, d, l, iway);
          low--;
          q[low] = i;
          l[i] = low;
        }
      }
      const hslint q0 = q[up - 1];
      const double dq0 = d[q0];
      if (dq0 >= csp) break;
      up--;
      j = iperm[q0];
      const double vj = dq0 - a[jperm[j]] + u[q0];
      for (hslint k = colBegin(j); k < colEnd(j); k++) {
        const hslint i = irn[k];
        if (l[i] >= up) continue;  // finished
        const double dnew = vj + a[k] - u[i];
        if (dnew >= csp) continue;
        if (iperm[i] == 0) {
          csp = dnew;
          isp = k;
          jsp = j;
          continue;
        }
        if (d[i] <= dnew || l[i] >= low) continue;
        d[i] = dnew;
        if (dnew <= dmin) {
          if (l[i] != 0) heapRemoveAt(l[i], qlen, n, q, d, l, iway);
          low--;
          q[low] = i;
          l[i] = low;
        } else {
          if (l[i] == 0) {
            qlen++;
            l[i] = qlen;
          }
          hslint row = i, nn = n;
          mc64dd_(&row, &nn, q.base, d.base, l.base, &iway);
        }
        const hslint jj = iperm[i];
        out[jj] = k;
        pr[jj] = j;
      }
    }
    if (csp != kInf) {
      num++;
      hslint i = irn[isp];
      iperm[i] = jsp;
      jperm[jsp] = isp;
      j = jsp;
      for (hslint step = 1; step <= num; step++) {
        const hslint jj = pr[j];
        if (jj == -1) break;
        const hslint k = out[j];
        i = irn[k];
        iperm[i] = jj;
        jperm[jj] = k;
        j = jj;
      }
      for (hslint t = up; t <= n; t++) {
        const hslint r = q[t];
        u[r] = u[r] + d[r] - csp;
      }
    }
    for (hslint t = low; t <= n; t++) {
      const hslint r = q[t];
      d[r] = kInf;
      l[r] = 0;
    }
    for (hslint t = 1; t <= qlen; t++) {
      const hslint r = q[t];
      d[r] = kInf;
      l[r] = 0;
    }
  }

  void shortestAugmentingPaths() {
    for (hslint i = 1; i <= n; i++) {
      d[i] = kInf;
      l[i] = 0;
    }
    for (hslint jord = 1; jord <= n; jord++) {
      if (jperm[jord] != 0 || colBegin(jord) >= colEnd(jord)) continue;
      augmentFrom(jord);
    }
  }

  void finalDuals() {
    for (hslint j = 1; j <= n; j++) {
      const hslint k = jperm[j];
      d[j] = k != 0 ? a[k] - u[irn[k]] : 0.0;
    }
    for (hslint i = 1; i <= n; i++)
      if (iperm[i] == 0) u[i] = 0.0;
  }

  // Unmatched rows, in increasing order, take the unmatched columns (negated), in increasing order.
  void completePermutation() {
    if (num == n) return;
    for (hslint j = 1; j <= n; j++) jperm[j] = 0;
    hslint cnt = 0;
    for (hslint i = 1; i <= n; i++) {
      if (iperm[i] == 0) {
        out[++cnt] = i;
      } else {
        jperm[iperm[i]] = i;
      }
    }
    cnt = 0;
    for (hslint j = 1; j <= n; j++) {
      if (jperm[j] != 0) continue;
      iperm[out[++cnt]] = -j;
    }
  }
};

}  // namespace

int mc64dd_(hslint *i_, hslint *n_, hslint *q_, double *d_, hslint *l_, hslint *iway_) {
  const hslint i = *i_, n = *n_, iway = *iway_;
  Arr1 q(q_), l(l_);
  DArr1 d(d_);
  const double di = d[i];
  hslint pos = l[i];
  for (hslint step = 1; step <= n && pos > 1; step++) {
    const hslint parent = pos / 2;
    const hslint qk = q[parent];
    if (!heapAbove(di, d[qk], iway)) break;
    q[pos] = qk;
    l[qk] = pos;
    pos = parent;
  }
  q[pos] = i;
  l[i] = pos;
  return 0;
}

int mc34ad_(hslint *n_, hslint *irn_, hslint *jcolst_, int *yesa_, double *a_, hslint *iw_) {
  const hslint n = *n_;
  const bool yesa = *yesa_ != 0;
  Arr1 irn(irn_), jcolst(jcolst_), iw(iw_);
  DArr1 a(a_);
  // 1. Entries per column of the full matrix; diagonal count; which triangle is given.
  for (hslint j = 1; j <= n; j++) iw[j] = 0;
  hslint ndiag = 0;
  bool upper = false;
  for (hslint j = 1; j <= n; j++)
    for (hslint k = jcolst[j]; k < jcolst[j + 1]; k++) {
      const hslint i = irn[k];
      iw[j]++;
      if (i == j) {
        ndiag++;
      } else {
        iw[i]++;
        if (i < j) upper = true;
      }
    }
  const hslint oldTotal = jcolst[n + 1] - 1;
  const hslint newTotal = 2 * oldTotal - ndiag;
  // 2. Own entries to the end of each column's new segment, last column first; JCOLST(j)
  //    becomes the start of the own entries and IW(j) their last position.
  hslint oldEnd = oldTotal;
  hslint pos = newTotal + 1;
  for (hslint j = n; j >= 1; j--) {
    const hslint oldStart = jcolst[j];
    const hslint own = oldEnd - oldStart + 1;
    const hslint mirrors = iw[j] - own;
    const hslint ownEnd = pos - 1;
    for (hslint k = oldEnd; k >= oldStart; k--) {
      pos--;
      irn[pos] = irn[k];
      if (yesa) a[pos] = a[k];
    }
    jcolst[j] = pos;
    iw[j] = ownEnd;
    pos -= mirrors;
    oldEnd = oldStart - 1;
  }
  // 3. Mirrors in front of the entries already in their column. Columns whose mirrors go to
  //    columns not yet read are read first, so that every column is read before it grows.
  auto mirrorColumn = [&](hslint j) {
    const hslint first = jcolst[j], last = iw[j];
    for (hslint k = last; k >= first; k--) {
      const hslint i = irn[k];
      if (i == j) continue;
      jcolst[i]--;
      irn[jcolst[i]] = j;
      if (yesa) a[jcolst[i]] = a[k];
    }
  };
  if (upper) {
    for (hslint j = 1; j <= n; j++) mirrorColumn(j);
  } else {
    for (hslint j = n; j >= 1; j--) mirrorColumn(j);
  }
  jcolst[n + 1] = newTotal + 1;
  return 0;
}

int mc64wd_(hslint *n_, hslint * /*ne*/, hslint *ip, hslint *irn, double *a, hslint *iperm, hslint *num,
            hslint *jperm, hslint *out, hslint *pr, hslint *q, hslint *l, double *u, double *d) {
  const hslint n = *n_;
  if (n < 1) {
    *num = 0;
    return 0;
  }
  Matching m{n, Arr1(ip), Arr1(irn), Arr1(iperm), Arr1(jperm), Arr1(out), Arr1(pr), Arr1(q), Arr1(l),
             DArr1(a), DArr1(u), DArr1(d)};
  m.initialise();
  m.rowMinimaAndCheapAssignment();
  if (m.num != n) {
    m.columnReduction();
    if (m.num != n) m.shortestAugmentingPaths();
  }
  m.finalDuals();
  m.completePermutation();
  *num = m.num;
  return 0;
}
