// Minimum degree ordering in the manner of MA27 (ordering 3 of the MA57 analysis): generalized
// elements, exact degrees (each variable counting itself), supervariables found among the
// variables of equal degree, and a block of dense variables ordered last as one supervariable.
//
// Storage: every live variable and every live element has a list in IW headed by its length,
// starting at FATHER(x) > 0; an absorbed element or merged variable has FATHER(x) = -(the one
// that took it over); 0 marks a root. Markers: positive for a live variable (the value
// kFresh, or the current counting mark), 0 for a member of the element being built, below -1
// for a live element, -1 for an absorbed element or an eliminated variable without element.
#include <cmath>

#include "context/runtime.h"
#include "factor/factor_arrays.h"
#include "factor/ma57_internal.h"

namespace {

const hslint kFresh = 2139062143;

struct MinDeg {
  hslint n, ne;
  const int *irn, *jcn;
  Arr1 iw;
  hslint lw;
  Arr1 father, nv;
  Arr1 next, prev, head, mark;  // degree lists (prev of a list head holds -degree) and markers
  hslint densePercent;
  Arr1 info;
  // >= 0: the dense threshold is the integer part of (N - eliminated) x fraction + 0.49 instead
  // of the rounded percentage (the rule of the MA27 analysis).
  double denseFraction = -1.0;

  hslint pfree = 1;
  hslint nel = 0;
  hslint mindeg = 1;
  hslint denseHead = 0;
  hslint cur = kFresh - 1;  // counting mark, counts down

  // ---- degree lists --------------------------------------------------------------------------
  void insertHead(hslint deg, hslint i) {
    hslint h = head[deg];
    next[i] = h;
    prev[i] = -deg;
    if (h != 0) prev[h] = i;
    head[deg] = i;
    if (deg < mindeg) mindeg = deg;
  }
  void remove(hslint i) {
    hslint nx = next[i], pv = prev[i];
    if (pv < 0) head[-pv] = nx;
    else next[pv] = nx;
    if (nx != 0) prev[nx] = pv;
    prev[i] = 0;
    next[i] = 0;
  }
  bool inList(hslint i) const { return prev[i] != 0; }

  // ---- pattern -------------------------------------------------------------------------------
  bool outOfRange(hslint i, hslint j) const { return (i < j ? i : j) < 1 || (i > j ? i : j) > n; }

  void buildPattern() {
    info[2] = 0;
    for (hslint i = 1; i <= n; i++) next[i] = 0;  // counts
    for (hslint k = 0; k < ne; k++) {
      hslint i = irn[k], j = jcn[k];
      if (outOfRange(i, j)) {
        info[2]++;
        info[1] = 1;
      } else if (i != j) {
        next[i]++;
        next[j]++;
      }
    }
    hslint pos = 1;
    for (hslint i = 1; i <= n; i++) {
      father[i] = pos;  // header position
      iw[pos] = 0;
      pos += next[i] + 1;
    }
    pfree = pos;
    for (hslint k = 0; k < ne; k++) {
      hslint i = irn[k], j = jcn[k];
      if (outOfRange(i, j) || i == j) continue;
      iw[father[i] + (++iw[father[i]])] = j;
      iw[father[j] + (++iw[father[j]])] = i;
    }
    // repeated entries are removed; the lists keep their place
    for (hslint i = 1; i <= n; i++) mark[i] = 0;
    for (hslint i = 1; i <= n; i++) {
      hslint p = father[i], ln = iw[p], kept = 0;
      for (hslint q = p + 1; q <= p + ln; q++) {
        hslint j = iw[q];
        if (mark[j] == i) continue;
        mark[j] = i;
        iw[p + 1 + kept] = j;
        kept++;
      }
      iw[p] = kept;
    }
  }

  void start() {
    for (hslint i = 1; i <= n; i++) {
      head[i] = 0;
      next[i] = 0;
      prev[i] = 0;
    }
    mindeg = n + 1;
    for (hslint i = 1; i <= n; i++) {
      nv[i] = 1;
      mark[i] = kFresh;
      hslint ln = iw[father[i]];
      if (ln == 0) {
        nel++;
        mark[i] = -1;
        father[i] = 0;  // a root of front size 1
      } else {
        insertHead(ln + 1, i);
      }
    }
    if (mindeg > n) mindeg = 1;
  }

  // ---- counting marks ------------------------------------------------------------------------
  void nextMark() {
    cur--;
    if (cur < 3) {
      for (hslint i = 1; i <= n; i++) {
        if (mark[i] > 0) mark[i] = kFresh;
        else if (mark[i] < -1) mark[i] = -kFresh;
      }
      cur = kFresh - 1;
    }
  }

  // The variable an entry stands for: itself, the dense block's head for a variable merged into
  // the block, 0 for a variable merged into another supervariable.
  hslint standsFor(hslint v) const {
    if (nv[v] != 0 || mark[v] < 0) return v;
    hslint r = v;
    while (nv[r] == 0 && father[r] < 0) r = -father[r];
    return (denseHead != 0 && r == denseHead) ? denseHead : 0;
  }

  // Appends x to the list being built at pfree, compressing IW first when it is full.
  void append(hslint &startPos, hslint x) {
    if (pfree >= lw - 1) {
      ma57CompressLists(n, &father[1], &iw[1], startPos, pfree);
      info[13]++;
    }
    iw[pfree++] = x;
  }

  // ---- one elimination -----------------------------------------------------------------------
  hslint pickPivot() {
    while (mindeg <= n && head[mindeg] == 0) mindeg++;
    return mindeg <= n ? head[mindeg] : 0;
  }

  void takeMember(hslint &startPos, hslint v, hslint &size) {
    v = standsFor(v);
    if (v == 0 || mark[v] <= 0) return;  // merged away, a member already, or an element
    if (inList(v)) remove(v);
    mark[v] = 0;
    size += nv[v];
    append(startPos, v);
  }

  // Builds the new element of pivot me at pfree; returns its size (sum of member sizes).
  hslint buildElement(hslint me, hslint &startPos, hslint &members) {
    startPos = pfree;
    append(startPos, 0);  // header
    hslint size = 0;
    mark[me] = 0;
    const hslint ln = iw[father[me]];
    for (hslint k = 1; k <= ln; k++) {
      hslint x = iw[father[me] + k];
      if (mark[x] < -1) {  // a live element: its variables join, the element is absorbed
        const hslint eln = iw[father[x]];
        for (hslint q = 1; q <= eln; q++) takeMember(startPos, iw[father[x] + q], size);
        father[x] = -me;
        mark[x] = -1;
      } else if (mark[x] > 0 || nv[x] == 0) {
        takeMember(startPos, x, size);
      }
    }
    members = pfree - startPos - 1;
    iw[startPos] = members;
    father[me] = startPos;
    return size;
  }

  // Degree of member is, with its list rewritten to the entries that still count.
  hslint updateMember(hslint me, hslint is, hslint elementSize) {
    nextMark();
    hslint deg = elementSize;
    const hslint p = father[is];
    const hslint ln = iw[p];
    hslint kept = 0;
    for (hslint k = 1; k <= ln; k++) {
      hslint x = iw[p + k];
      if (x == me) continue;
      if (mark[x] < -1) {
        if (mark[x] == -cur) continue;
        mark[x] = -cur;
        bool outside = false;
        const hslint eln = iw[father[x]];
        for (hslint q = 1; q <= eln; q++) {
          hslint v = standsFor(iw[father[x] + q]);
          if (v == 0 || mark[v] == 0) continue;
          outside = true;
          if (mark[v] != cur) {
            mark[v] = cur;
            deg += nv[v];
          }
        }
        if (!outside) {  // inside the new element: absorbed into the pivot
          father[x] = -me;
          mark[x] = -1;
          continue;
        }
        iw[p + 1 + kept++] = x;
      } else if (mark[x] == -1) {
        continue;
      } else {
        hslint v = standsFor(x);
        if (v == 0 || mark[v] == 0 || mark[v] == cur) continue;
        mark[v] = cur;
        deg += nv[v];
        iw[p + 1 + kept++] = v;
      }
    }
    // the new element first
    iw[p + 1 + kept] = kept > 0 ? iw[p + 1] : me;
    iw[p + 1] = me;
    iw[p] = kept + 1;
    return deg;
  }

  // A variable of the degree list whose list begins with the new element and whose other
  // entries were all reached while is's degree was counted; 0 if there is none. The variables
  // updated for this element entered their lists at the head, so the walk stops at the first
  // variable whose list does not begin with the new element.
  hslint findIndistinguishable(hslint me, hslint deg) const {
    for (hslint j = head[deg]; j != 0; j = next[j]) {
      const hslint p = father[j];
      const hslint ln = iw[p];
      if (ln < 1 || iw[p + 1] != me) break;
      bool all = true;
      for (hslint q = p + 2; all && q <= p + ln; q++) {
        hslint x = iw[q];
        all = (mark[x] == cur) || (mark[x] == -cur);
      }
      if (all) return j;
    }
    return 0;
  }

  void joinDense(hslint is) {
    if (denseHead == 0) {
      denseHead = is;
      return;
    }
    father[is] = -denseHead;
    nv[denseHead] += nv[is];
    nv[is] = 0;
  }

  void eliminate(hslint me) {
    remove(me);
    nel += nv[me];
    hslint startPos = 0, members = 0;
    const hslint size = buildElement(me, startPos, members);
    nv[me] += size;  // front size
    if (members == 0) {
      father[me] = 0;  // a root
      mark[me] = -1;
      return;
    }
    mark[me] = -kFresh;
    const hslint t =
        denseFraction >= 0.0
            ? static_cast<hslint>(static_cast<double>(n - nel) * denseFraction + 0.49)
            : roundToInteger(static_cast<double>(n - nel) * static_cast<double>(densePercent) / 100.0);
    const hslint p = father[me];
    for (hslint k = 1; k <= members; k++) {
      const hslint is = iw[p + k];
      if (is == denseHead) continue;
      const hslint deg = updateMember(me, is, size);
      if (deg >= t) {
        joinDense(is);
        continue;
      }
      const hslint j = findIndistinguishable(me, deg);
      if (j != 0) {
        // j is merged into is, which takes j's place in the list
        father[j] = -is;
        nv[is] += nv[j];
        nv[j] = 0;
        next[is] = next[j];
        prev[is] = prev[j];
        if (prev[j] < 0) head[deg] = is;
        else next[prev[j]] = is;
        if (next[j] != 0) prev[next[j]] = is;
        prev[j] = 0;
        next[j] = 0;
      } else {
        insertHead(deg, is);
      }
    }
    for (hslint k = 1; k <= members; k++) {
      hslint v = iw[p + k];
      if (mark[v] == 0) mark[v] = kFresh;
    }
  }

  hslint denseSize() const { return denseHead != 0 ? nv[denseHead] : 0; }

  void finish() {
    for (hslint d = 1; d <= n; d++) {
      while (head[d] != 0) {
        hslint i = head[d];
        remove(i);
        joinDense(i);
      }
    }
    if (denseHead != 0) father[denseHead] = 0;
    // live elements hold only variables of the dense block: their contribution blocks are
    // assembled at the block's front, so the block is their father
    for (hslint e = 1; e <= n; e++)
      if (mark[e] < -1 && father[e] > 0) father[e] = denseHead != 0 ? -denseHead : 0;
    // merged variables point straight at their principal variable
    for (hslint i = 1; i <= n; i++) {
      if (nv[i] != 0) continue;
      hslint r = -father[i];
      while (nv[r] == 0) r = -father[r];
      father[i] = -r;
    }
  }

  void run() {
    buildPattern();
    start();
    while (nel + denseSize() + 1 < n) {
      hslint me = pickPivot();
      if (me == 0) break;
      eliminate(me);
    }
    finish();
  }
};

}  // namespace

void ma57MinimumDegree(hslint n, hslint ne, const int *irn, const int *jcn, hslint *iw, hslint lw, hslint *father,
                       hslint *nv, hslint *work, hslint densePercent, hslint *info) {
  MinDeg m{n,
           ne,
           irn,
           jcn,
           Arr1(iw),
           lw,
           Arr1(father),
           Arr1(nv),
           Arr1(work),
           Arr1(work + n),
           Arr1(work + 2 * n),
           Arr1(work + 3 * n),
           densePercent,
           Arr1(info)};
  m.run();
}

void ma27MinimumDegree(hslint n, hslint nz, const int *irn, const int *icn, hslint *iw, hslint lw, hslint *father,
                       hslint *nv, hslint *next, hslint *prev, hslint *head, hslint *mark, double denseFraction,
                       hslint *ncmp) {
  hslint info[20] = {0};
  MinDeg m{n,       nz,       irn,      icn,      Arr1(iw), lw, Arr1(father), Arr1(nv), Arr1(next), Arr1(prev),
           Arr1(head), Arr1(mark), 100,      Arr1(info)};
  m.denseFraction = denseFraction;
  m.run();
  *ncmp = info[12];
}
