// MA27 controls and analysis: pivot order (minimum degree, or the caller's order), assembly tree
// of elimination steps with amalgamation, and the forecasts of storage and operations for the
// factorization.
//
// Work space during the analysis (N = order, LW = LIW - 2N):
// - minimum degree: the lists in IW(1..LIW-N), front sizes in IW(LIW-N+1..LIW), tree pointers
//   in IW1(.,2), degree lists and markers in IKEEP and IW1(.,1);
// - given order: the rows in IW(1..LW), tree pointers in IW(LW+1..LW+N), front sizes in
//   IW(LW+N+1..LIW), the order's inverse and the markers in IKEEP and IW1;
// - tree search: tree pointers (later the counts of sons with eliminations) in IW(1..N), front
//   sizes in IW(N+1..2N), first sons in IW(2N+1..3N), brothers (later parents) in IW1(.,1) and
//   the front order of each step in IW1(.,2);
// - forecast: row counts in IW(1..N), the integer and real sizes of the stacked contribution
//   blocks in IW(N+1..2N) and IW(2N+1..3N).
#include <cstdio>
#include <cstring>

#include "factor/factor_arrays.h"
#include "factor/ma27.h"
#include "factor/ma27_internal.h"
#include "factor/ma57_internal.h"

namespace {

struct Analysis {
  hslint n, nz;
  const int *irn, *icn;
  Arr1 iw;
  hslint liw;
  Arr1 ikeep1, ikeep2, ikeep3;  // the three columns of IKEEP
  Arr1 iw11, iw12;              // the two columns of IW1
  Arr1 icntl;
  DArr1 cntl;
  Arr1 info;
  hslint nsteps = 0;
  double ops = 0.0;

  bool inRange(hslint i, hslint j) const { return i >= 1 && i <= n && j >= 1 && j <= n; }

  // ---- entry checks and ignored entries ------------------------------------------------------
  void errorHeader(hslint code) const {
    if (icntl[1] > 0) printf("**** ERROR RETURN FROM MA27AD **** INFO(1)=%lld\n", code);
  }

  // Counts the entries out of range into INFO(2) (warning 1), printing the first ten.
  void scanEntries() {
    info[2] = 0;
    for (hslint k = 1; k <= nz; k++) {
      const hslint i = irn[k - 1], j = icn[k - 1];
      if (inRange(i, j)) continue;
      info[2]++;
      if (info[1] != 1 && icntl[2] > 0) printf("*** WARNING MESSAGE FROM SUBROUTINE MA27AD  *** INFO(1) = %lld\n", 1LL);
      info[1] = 1;
      if (info[2] <= 10 && icntl[2] > 0) printf("%lldTH NON-ZERO (IN ROW %lld AND COLUMN %lld) IGNORED\n", k, i, j);
    }
  }

  // ---- minimum degree order ------------------------------------------------------------------
  // The lists get all of IW but its last N entries (the front sizes); the tree pointers go to
  // IW1(.,2). The pivot's list stays in use while its element is built behind the other lists,
  // and the room above the 2NZ + N entries of the initial lists covers that element.
  void minimumDegree() {
    const hslint lw = liw - n;
    hslint ncmp = 0;
    ma27MinimumDegree(n, nz, irn, icn, &iw[1], lw, &iw12[1], &iw[lw + 1], &ikeep1[1], &ikeep2[1], &ikeep3[1],
                      &iw11[1], cntl[2], &ncmp);
    info[11] = ncmp;
    memmove(&iw[n + 1], &iw[lw + 1], sizeof(hslint) * (size_t)n);
    memmove(&iw[1], &iw12[1], sizeof(hslint) * (size_t)n);
  }

  // Tree pointers and front sizes from the end of IW to IW(1..2N).
  void moveTreeToFront(hslint lw) {
    memmove(&iw[1], &iw[lw + 1], sizeof(hslint) * (size_t)n);
    memmove(&iw[n + 1], &iw[lw + n + 1], sizeof(hslint) * (size_t)n);
  }

  // ---- given order ---------------------------------------------------------------------------
  // The caller's order must be a permutation of 1..N (checked before any work is done).
  bool validOrder() {
    for (hslint k = 1; k <= n; k++) iw12[k] = 0;
    for (hslint i = 1; i <= n; i++) {
      const hslint p = ikeep1[i];
      if (p < 1 || p > n || iw12[p] != 0) {
        info[1] = -9;
        info[2] = i;
        errorHeader(-9);
        if (icntl[1] > 0) printf("IKEEP(%lld,1) = %lld IS NOT PART OF A PERMUTATION OF 1..N\n", i, p);
        return false;
      }
      iw12[p] = i;  // inverse order
    }
    return true;
  }

  // Symbolic elimination in the given order: the elimination tree (each variable's father is
  // the first later variable its column of L reaches) and the column counts of L, which are the
  // front sizes. The rows listed here hold, for each variable, its neighbours earlier in the
  // order (duplicates are harmless: the markers count each once).
  void givenOrder() {
    const hslint lw = liw - 2 * n;
    Arr1 father = iw.from(lw + 1), nv = iw.from(lw + n + 1);
    Arr1 perm = ikeep1, invp = iw12, ancestor = ikeep2, mark = ikeep3, start = iw11;
    for (hslint i = 1; i <= n; i++) nv[i] = 0;
    for (hslint k = 0; k < nz; k++) {
      const hslint i = irn[k], j = icn[k];
      if (!inRange(i, j) || i == j) continue;
      nv[perm[i] > perm[j] ? i : j]++;
    }
    hslint pos = 1;
    for (hslint i = 1; i <= n; i++) {
      start[i] = pos;
      iw[pos] = 0;
      pos += nv[i] + 1;
    }
    for (hslint k = 0; k < nz; k++) {
      const hslint i = irn[k], j = icn[k];
      if (!inRange(i, j) || i == j) continue;
      const hslint later = perm[i] > perm[j] ? i : j;
      iw[start[later] + (++iw[start[later]])] = later == i ? j : i;
    }
    // elimination tree, with path compression through the ancestors
    for (hslint i = 1; i <= n; i++) {
      father[i] = 0;
      ancestor[i] = 0;
    }
    for (hslint q = 1; q <= n; q++) {
      const hslint k = invp[q];
      for (hslint p = start[k] + 1; p <= start[k] + iw[start[k]]; p++) {
        hslint r = iw[p];
        while (ancestor[r] != 0 && ancestor[r] != k) {
          const hslint t = ancestor[r];
          ancestor[r] = k;
          r = t;
        }
        if (ancestor[r] == 0) {
          ancestor[r] = k;
          father[r] = k;
        }
      }
    }
    // column counts: row k of L reaches every node on the paths from its entries up to k
    for (hslint i = 1; i <= n; i++) {
      nv[i] = 1;
      mark[i] = 0;
    }
    for (hslint q = 1; q <= n; q++) {
      const hslint k = invp[q];
      mark[k] = k;
      for (hslint p = start[k] + 1; p <= start[k] + iw[start[k]]; p++) {
        for (hslint r = iw[p]; mark[r] != k; r = father[r]) {
          nv[r]++;
          mark[r] = k;
        }
      }
    }
    for (hslint i = 1; i <= n; i++) father[i] = -father[i];
    moveTreeToFront(lw);
  }

  // ---- tree search and amalgamation ------------------------------------------------------------
  void treeSearch() {
    Arr1 father = iw, nv = iw.from(n + 1), son = iw.from(2 * n + 1);
    Arr1 link = iw11, front = iw12;
    for (hslint i = 1; i <= n; i++) {
      son[i] = 0;
      link[i] = 0;
    }
    for (hslint i = 1; i <= n; i++) {
      if (nv[i] != 0) continue;
      const hslint f = -father[i];
      link[i] = son[f];
      son[f] = i;
    }
    hslint roots = 0;
    for (hslint i = 1; i <= n; i++) {
      if (nv[i] == 0) continue;
      if (father[i] < 0) {
        const hslint f = -father[i];
        link[i] = son[f];
        son[f] = i;
      } else {
        link[i] = roots;
        roots = i;
      }
    }
    Arr1 count = father;  // sons with eliminations, per node
    for (hslint i = 1; i <= n; i++) {
      count[i] = 0;
      ikeep2[i] = 0;
      ikeep3[i] = 0;
    }
    hslint k = 0, s = 1;
    while (roots != 0) {
      hslint node = roots;
      roots = link[roots];
      link[node] = 0;  // from here on link holds the parent of a node being searched
      for (;;) {
        while (son[node] != 0) {
          const hslint y = son[node];
          son[node] = link[y];
          link[y] = node;
          node = y;
        }
        ikeep1[node] = ++k;
        ikeep2[s]++;
        const hslint parent = link[node];
        if (nv[node] > 0) {
          ikeep3[s] = count[node];
          front[s] = nv[node];
          if (parent != 0) count[parent]++;
          if (!mergeStep(s, front)) s++;
        }
        if (parent == 0) break;
        node = parent;
      }
    }
    nsteps = s - 1;
  }

  // Merges step s into step s-1 when (a) its only child adds no variable of its own, or (b)
  // both have fewer eliminations than ICNTL(5).
  bool mergeStep(hslint s, Arr1 front) {
    if (s < 2) return false;
    const bool a = ikeep3[s] == 1 && front[s - 1] - ikeep2[s - 1] == front[s];
    const bool b = ikeep2[s] < icntl[5] && ikeep3[s] > 0 && ikeep2[s - 1] < icntl[5];
    if (!a && !b) return false;
    ikeep3[s - 1] += ikeep3[s] - 1;
    front[s - 1] = front[s] + ikeep2[s - 1];
    ikeep2[s - 1] += ikeep2[s];
    ikeep2[s] = 0;
    ikeep3[s] = 0;
    return true;
  }

  // ---- forecast ------------------------------------------------------------------------------
  void forecast() {
    Arr1 c = iw, stackInt = iw.from(n + 1), stackReal = iw.from(2 * n + 1), front = iw12;
    for (hslint r = 1; r <= n; r++) c[r] = 1;
    hslint nz1 = n;
    for (hslint k = 0; k < nz; k++) {
      const hslint i = irn[k], j = icn[k];
      if (!inRange(i, j) || i == j) continue;
      const hslint pi = ikeep1[i], pj = ikeep1[j];
      c[pi < pj ? pi : pj]++;
      nz1++;
    }
    hslint nz2 = nz1, si = 0, sr = 0, nrladu = 0, niradu = 1;
    hslint nirtot = nz1, nirnec = nz1, nrltot = nz1, nrlnec = nz1, elim = 0, depth = 0;
    double opsSum = 0.0;
    for (hslint s = 1; s <= nsteps; s++) {
      const hslint e = ikeep2[s], f = front[s], b = ikeep3[s];
      hslint r = f * (f + 1) / 2;
      if (b > 0 && depth > 0) r -= stackReal[depth] - 1;
      nirtot = max(nirtot, niradu + f + 2 + si + nz1);
      nirnec = max(nirnec, niradu + f + 2 + si + nz2);
      nrltot = max(nrltot, nrladu + r + sr + nz1);
      nrlnec = max(nrlnec, nrladu + r + sr + nz2);
      for (hslint q = elim + 1; q <= elim + e; q++) nz2 -= c[q];
      for (hslint q = 0; q < b && depth > 0; q++, depth--) {
        si -= stackInt[depth];
        sr -= stackReal[depth];
      }
      const double fd = (double)f, ed = (double)e;
      opsSum += (fd * ed * (fd + 1.0) - (2.0 * fd + 1.0) * ed * (ed + 1.0) / 2.0 +
                 ed * (ed + 1.0) * (2.0 * ed + 1.0) / 6.0) /
                2.0;
      niradu += e == 1 ? f + 1 : f + 2;
      if (s < nsteps && f != e) {
        depth++;
        stackInt[depth] = f - e + 1;
        stackReal[depth] = (f - e) * (f - e + 1) / 2;
        si += stackInt[depth];
        sr += stackReal[depth];
        nirnec = max(nirnec, niradu + si + nz2);
        nirtot = max(nirtot, niradu + si + nz1);
      }
      nrladu += e * (2 * f - e + 1) / 2;
      elim += e;
    }
    const hslint base = n + max(nz, nz1);
    info[3] = max(nrltot, base);
    info[5] = min(max(nrlnec, base), info[3]);
    info[4] = max(nirtot, nz);
    info[6] = min(max(nirnec, nz), info[4]);
    info[7] = nrladu;
    info[8] = niradu;
    ops = opsSum;
  }

  static hslint max(hslint a, hslint b) { return a > b ? a : b; }
  static hslint min(hslint a, hslint b) { return a < b ? a : b; }

  // ---- diagnostics ---------------------------------------------------------------------------
  bool verbose() const { return icntl[3] > 0 && icntl[2] > 0; }

  void printEntry(hslint iflag) const {
    printf("\n\nENTERING MA27AD WITH N=%lld NZ=%lld LIW=%lld IFLAG=%lld\n", n, nz, liw, iflag);
    if (nz > 0) {
      const hslint shown = icntl[3] >= 2 ? nz : min(8, nz);
      puts("MATRIX NON-ZEROS");
      for (hslint k = 0; k < shown; k++) printf("%d %d\n", irn[k], icn[k]);
      putchar('\n');
    }
    if (iflag == 1 && n >= 1) {
      const hslint shown = icntl[3] >= 2 ? n : min(10, n);
      printf("IKEEP(.,1)=");
      for (hslint i = 1; i <= shown; i++) printf(" %lld", ikeep1[i]);
      putchar('\n');
    }
  }

  void printExit() const {
    printf("\nLEAVING MA27AD WITH NSTEPS=%lld INFO(1)=%lld OPS=%e IERROR=%lld\nNRLTOT=%lld NIRTOT=%lld "
           "NRLNEC=%lld NIRNEC=%lld NRLADU=%lld\nNIRADU=%lld NCMPA=%lld\n",
           nsteps, info[1], ops, info[2], info[3], info[4], info[5], info[6], info[7], info[8], info[11]);
    const hslint k = icntl[3] >= 2 ? n : min(9, n);
    printf("IKEEP(.,1)=");
    for (hslint i = 1; i <= k; i++) printf(" %lld", ikeep1[i]);
    putchar('\n');
    const hslint m = min(nsteps, k);
    if (m > 0) {
      printf("IKEEP(.,2)=");
      for (hslint i = 1; i <= m; i++) printf("%lld\n", ikeep2[i]);
      putchar('\n');
      printf("IKEEP(.,3)=");
      for (hslint i = 1; i <= m; i++) printf(" %lld", ikeep3[i]);
      putchar('\n');
    }
  }

  // ---- driver --------------------------------------------------------------------------------
  void run(hslint iflag) {
    info[1] = 0;
    if (verbose()) printEntry(iflag);
    if (n < 1 || n > icntl[4]) {
      info[1] = -1;
      if (icntl[1] > 0) {
        printf("**** ERROR RETURN FROM MA27AD **** INFO(1)= %lld", -1LL);
        printf("VALUE OF N OUT OF RANGE ... = %lld", n);
      }
      return;
    }
    if (nz < 0) {
      info[1] = -2;
      errorHeader(-2);
      if (icntl[1] > 0) printf("VALUE OF NZ OUT OF RANGE .. = %lld\n", nz);
      return;
    }
    const hslint bound = iflag == 1 ? nz + 3 * n + 1 : 2 * nz + 3 * n + 1;
    if (liw < bound) {
      info[1] = -3;
      info[2] = bound;
      errorHeader(-3);
      if (icntl[1] > 0) printf("LIW TOO SMALL, MUST BE INCREASED FROM %lld TO AT LEAST %lld)", liw, bound);
      return;
    }
    info[2] = 0;
    info[11] = 0;
    if (iflag == 1 && !validOrder()) return;
    scanEntries();
    if (iflag == 1)
      givenOrder();
    else
      minimumDegree();
    treeSearch();
    forecast();
    if (verbose()) printExit();
  }
};

}  // namespace

int vpr_ma27id_(hslint *icntl, double *cntl) {
  static const hslint forward[10] = {32639, 32639, 32639, 32639, 14, 9, 8, 8, 9, 10};
  static const hslint backward[10] = {32639, 32639, 32639, 32689, 24, 11, 9, 8, 9, 10};
  for (int i = 0; i < 30; i++) icntl[i] = 0;
  icntl[0] = 6;
  icntl[1] = 6;
  icntl[2] = 0;
  icntl[3] = kMa27MaxOrder;
  icntl[4] = 1;
  for (int i = 0; i < 10; i++) {
    icntl[5 + i] = forward[i];
    icntl[15 + i] = backward[i];
  }
  cntl[0] = 0.1;
  cntl[1] = 1.0;
  cntl[2] = 0.0;
  cntl[3] = 0.0;
  cntl[4] = 0.0;
  return 0;
}

int vpr_ma27ad_(hslint *n, hslint *nz, int *irn, int *icn, hslint *iw, hslint *liw, hslint *ikeep, hslint *iw1,
                hslint *nsteps, hslint *iflag, hslint *icntl, double *cntl, hslint *info, double *ops) {
  const hslint nn = *n;
  const hslint cols = nn > 0 ? nn : 0;
  Analysis an{nn,
              *nz,
              irn,
              icn,
              Arr1(iw),
              *liw,
              Arr1(ikeep),
              Arr1(ikeep + cols),
              Arr1(ikeep + 2 * cols),
              Arr1(iw1),
              Arr1(iw1 + cols),
              Arr1(icntl),
              DArr1(cntl),
              Arr1(info)};
  an.run(*iflag);
  if (an.info[1] >= 0) {
    *nsteps = an.nsteps;
    *ops = an.ops;
  }
  return 0;
}
