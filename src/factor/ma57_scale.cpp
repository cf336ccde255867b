// Matching-based scaling: expansion of a one-triangle symmetric matrix to both triangles, and
// the minimum-cost bipartite matching by shortest augmenting paths (Dijkstra over alternating
// paths with reduced costs kept non-negative by the row duals), with a binary heap of rows.
#include "factor/ma57_scale.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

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

// ---- the symmetric scaling of the factorization ---------------------------------------------

namespace {

struct ScaleInput {
  hslint n, l;
  Arr1 lrow, keep, var;
  const hslint *sidx;
  double *sval;
};

// Lower triangle by columns of the positions selected by idx (idx(q) > 0: the new number of
// position q), duplicates summed, exact zeros creating no entry. Columns go to COLST(1..nc+1),
// rows to IRN, values to A; MARK (nc entries) is work. Returns the number of entries.
hslint buildLower(const ScaleInput &in, const std::function<hslint(hslint)> &idx, hslint nc, Arr1 colst, Arr1 irn,
                  DArr1 a, Arr1 mark) {
  for (hslint c = 1; c <= nc; c++) mark[c] = 0;
  // Entries are generated per row of the structure, which is a column of the lower triangle.
  hslint t = 1, ne = 0;
  hslint prevCol = 0;
  for (hslint q = 1; q <= in.n; q++) {
    const hslint c = idx(q);
    const hslint len = in.lrow[q];
    if (c > 0) {
      // Columns are numbered in the order of the positions, so they are filled in order.
      for (hslint cc = prevCol + 1; cc <= c; cc++) colst[cc] = ne + 1;
      prevCol = c;
      const hslint vq = in.var[q] < 0 ? -in.var[q] : in.var[q];
      for (hslint s = t; s < t + len; s++) {
        const hslint o = in.sidx[s - 1];
        const hslint r = o == vq ? c : idx(in.keep[o]);
        if (r <= 0) continue;
        const double v = in.sval[s - 1];
        if (mark[r] >= colst[c] && mark[r] >= 1) {
          a[mark[r]] += v;
        } else if (v != 0.0) {
          ne++;
          irn[ne] = r;
          a[ne] = v;
          mark[r] = ne;
        }
      }
    }
    t += len;
  }
  for (hslint cc = prevCol + 1; cc <= nc + 1; cc++) colst[cc] = ne + 1;
  return ne;
}

// Expansion, costs, matching. U and D receive the duals, G the column maxima (in D's place
// until the matching runs, then kept in G). Returns the matching size; IPERM the matching.
hslint matchLower(hslint nc, Arr1 colst, Arr1 irn, DArr1 a, Arr1 iperm, Arr1 work5, DArr1 u, DArr1 d, DArr1 g) {
  hslint n = nc;
  int yes = 1;
  mc34ad_(&n, irn.base, colst.base, &yes, a.base, work5.base);
  for (hslint j = 1; j <= nc; j++) {
    double gj = 0.0;
    for (hslint k = colst[j]; k < colst[j + 1]; k++) {
      a[k] = std::fabs(a[k]);
      gj = std::max(gj, a[k]);
    }
    g[j] = gj;
    for (hslint k = colst[j]; k < colst[j + 1]; k++) a[k] = std::log(gj) - std::log(a[k]);
  }
  hslint ne = colst[nc + 1] - 1, num = 0;
  mc64wd_(&n, &ne, colst.base, irn.base, a.base, iperm.base, &num, work5.base, work5.base + nc, work5.base + 2 * nc,
          work5.base + 3 * nc, work5.base + 4 * nc, u.base, d.base);
  return num;
}

}  // namespace

double ma57MatchingScale(hslint n, hslint l, const hslint *lrow_, const hslint *sidx, double *sval, hslint *keep_,
                         hslint *var_, hslint *iw_, double *w_, double *scale_, double *smin, double *smax) {
  ScaleInput in{n, l, Arr1(const_cast<hslint *>(lrow_)), Arr1(keep_), Arr1(var_), sidx, sval};
  Arr1 iw(iw_);
  DArr1 w(w_), scale(scale_);
  // Integer work: COLST (N+1), five matching arrays (5N), rows (2L - N at most).
  Arr1 colst = iw.from(1), work5 = iw.from(n + 2), irn = iw.from(6 * n + 2);
  // Real work: row duals U (N), column duals D (N), values and costs (2L - N at most); the
  // column maxima are kept in SCALE until the factors are formed.
  DArr1 u = w.from(1), d = w.from(n + 1), a = w.from(2 * n + 1);
  auto all = [](hslint q) { return q; };
  buildLower(in, all, n, colst, irn, a, work5.from(3 * n + 1));
  // IPERM over KEEP(1..N): the pivot positions are restored from VAR afterwards.
  const hslint num = matchLower(n, colst, irn, a, in.keep, work5, u, d, scale);
  if (num == n) {
    // Column maxima are in SCALE by position; the factor of the variable at position j.
    for (hslint j = 1; j <= n; j++) d[j] = d[j] - std::log(scale[j]);
    for (hslint j = 1; j <= n; j++) a[j] = std::sqrt(std::exp(u[j] + d[j]));  // rows are free now
    for (hslint j = 1; j <= n; j++) scale[in.var[j]] = a[j];
    for (hslint q = 1; q <= n; q++) in.keep[in.var[q]] = q;
  } else {
    // Unmatched positions (rows of the matching) are marked in VAR. The second pass needs the
    // pivot positions, the consecutive numbers of the matched positions and its own matching:
    // 3N integers of scratch in this structurally singular case of an option that no solve of
    // the system switches on.
    for (hslint i = 1; i <= n; i++)
      if (in.keep[i] < 0) in.var[i] = -in.var[i];
    std::vector<hslint> posOf(static_cast<size_t>(n) + 1), newNum(static_cast<size_t>(n) + 1),
        iperm2(static_cast<size_t>(n) + 1);
    hslint nm = 0;
    for (hslint q = 1; q <= n; q++) {
      posOf[static_cast<size_t>(in.var[q] < 0 ? -in.var[q] : in.var[q])] = q;
      newNum[static_cast<size_t>(q)] = in.var[q] < 0 ? 0 : ++nm;
    }
    ScaleInput in2 = in;
    in2.keep = Arr1(posOf.data() + 1);
    buildLower(in2, [&](hslint q) { return newNum[static_cast<size_t>(q)]; }, nm, colst, irn, a,
               work5.from(3 * n + 1));
    if (nm > 0) matchLower(nm, colst, irn, a, Arr1(iperm2.data()), work5, u, d, scale);
    // Matched variables: sqrt(exp(u)) (the column duals of the second matching left out).
    for (hslint c = 1; c <= nm; c++) a[c] = std::sqrt(std::exp(u[c]));
    for (hslint q = 1; q <= n; q++) {
      const hslint v = in.var[q];
      if (v > 0) scale[v] = a[newNum[static_cast<size_t>(q)]];
    }
    for (hslint q = 1; q <= n; q++)
      if (in.var[q] < 0) scale[-in.var[q]] = 0.0;
    const Arr1 posKeep = in2.keep;
    // Unmatched variables: the largest |a_ij| s_j over their off-diagonal entries.
    hslint t = 1;
    for (hslint q = 1; q <= n; q++) {
      const hslint vq = in.var[q] < 0 ? -in.var[q] : in.var[q];
      const bool uq = in.var[q] < 0;
      for (hslint s = t; s < t + in.lrow[q]; s++) {
        const hslint o = sidx[s - 1];
        if (o == vq) continue;
        const bool uo = in.var[posKeep[o]] < 0;
        const double v = std::fabs(sval[s - 1]);
        if (uq) scale[vq] = std::max(scale[vq], v * scale[o]);
        if (uo) scale[o] = std::max(scale[o], v * scale[vq]);
      }
      t += in.lrow[q];
    }
    for (hslint q = 1; q <= n; q++)
      if (in.var[q] < 0) {
        const hslint v = -in.var[q];
        scale[v] = scale[v] > 0.0 ? 1.0 / scale[v] : 1.0;
        in.var[q] = v;
      }
    for (hslint q = 1; q <= n; q++) in.keep[in.var[q]] = q;
  }
  // Extremes, and the values scaled in place.
  *smin = *smax = scale[1];
  for (hslint v = 1; v <= n; v++) {
    *smin = std::min(*smin, scale[v]);
    *smax = std::max(*smax, scale[v]);
  }
  double amax = 0.0;
  hslint t = 1;
  for (hslint q = 1; q <= n; q++) {
    const hslint vq = in.var[q];
    for (hslint s = t; s < t + in.lrow[q]; s++) {
      sval[s - 1] *= scale[vq] * scale[sidx[s - 1]];
      amax = std::max(amax, std::fabs(sval[s - 1]));
    }
    t += in.lrow[q];
  }
  return amax;
}
