// MA27 numerical factorization: multifrontal LDL^T with 1x1 and 2x2 threshold pivots, delayed
// pivots passed to the parent front, and growth of the selected system's context arrays when the
// real or integer space runs out in the middle of the factorization.
//
// Layout of A during the factorization: the factors from A(1) up (next free POSFAC); the input
// rows, sorted into pivot order, at the top (next unconsumed AINPUT); the stack of contribution
// blocks just below them, growing downward (top ASTK, bottom ASTK2). IW likewise: IW(1) reserved,
// the block records from IW(2) up (IWPOS), the input indices at the top (IINPUT) and the index
// stack below them (ISTK, ISTK2). A front is a packed upper triangle by rows from POSFAC; its
// first NPIV rows become the factor rows in place and its trailing rows the contribution block.
// Delayed pivots whose rows are exactly zero are kept out of the reals (see gatherFront).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "context/context.h"
#include "factor/factor_arrays.h"
#include "factor/ma27.h"
#include "factor/ma27_internal.h"

int ma27pd_(double *a, hslint *iw, hslint *first, hslint *last, hslint *top, hslint *which, hslint *ncmpr,
            hslint *ncmpi) {
  if (*last == *top - 1) return 0;
  const hslint shift = *top - 1 - *last;
  for (hslint p = *last; p >= *first; p--) {
    if (*which == 1)
      a[p + shift - 1] = a[p - 1];
    else
      iw[p + shift - 1] = iw[p - 1];
  }
  *first += shift;
  *last = *top - 1;
  if (*which == 1)
    (*ncmpr)++;
  else
    (*ncmpi)++;
  return 0;
}

namespace {

hslint hmax(hslint a, hslint b) { return a > b ? a : b; }
hslint hmin(hslint a, hslint b) { return a < b ? a : b; }

struct Factor {
  hslint n, nz;
  const int *irn, *icn;
  double *a;
  hslint *la;
  hslint *iw;
  hslint *liw;
  Arr1 perm, nelimOf, nstkOf;
  hslint nsteps;
  hslint *maxfrt;
  Arr1 iw1, icntl;
  DArr1 cntl;
  Arr1 info;
  VPR_context *ctx;
  int selector;

  hslint nz1 = 0;
  hslint ainput = 0, astk = 0, astk2 = 0, iinput = 0, istk = 0, istk2 = 0;
  hslint iwpos = 2, posfac = 1, numorg = 0, pivots = 0;
  hslint nblk = 0, ntwo = 0, nneg = 0, ncmpr = 0, ncmpi = 0;
  double u = 0.1;
  int firstSign = 0;
  // the current front. Rows of delayed pivots that are exactly zero stay in the front only as
  // place holders (see below): nlog counts them, nfront, ncass and ndelayed do not.
  hslint nfront = 0, nass = 0, npiv = 0, ndelayed = 0;
  hslint nlog = 0, ncass = 0;

  double &A(hslint p) const { return a[p - 1]; }
  hslint &I(hslint p) const { return iw[p - 1]; }

  // ---- messages ------------------------------------------------------------------------------
  void errorHeader() const {
    if (icntl[1] > 0) printf("**** ERROR return from ma27bd() **** INFO(1)=%lld\n", info[1]);
  }
  void shortIw(hslint need) {
    info[1] = -3;
    info[2] = need;
    errorHeader();
    if (icntl[1] > 0) printf("LIW TOO SMALL, MUST BE INCREASED FROM %lld TO AT LEAST %lld\n", *liw, need);
  }
  void shortA(hslint need) {
    info[1] = -4;
    info[2] = need;
    errorHeader();
    if (icntl[1] > 0) printf("LA TOO SMALL, MUST BE INCREASED FROM %lld TO AT LEAST %lld\n", *la, need);
  }

  // ---- 1. entry checks -----------------------------------------------------------------------
  bool entryChecks() {
    if (n < 1 || n > icntl[4]) {
      info[1] = -1;
      errorHeader();
      if (icntl[1] > 0) printf("VALUE OF N OUT OF RANGE ... = %lld\n", n);
      return false;
    }
    if (nz < 0) {
      info[1] = -2;
      errorHeader();
      if (icntl[1] > 0) printf("VALUE OF NZ OUT OF RANGE .. = %lld\n", nz);
      return false;
    }
    if (*liw < nz) {
      shortIw(nz);
      return false;
    }
    if (*la < n + nz) {
      shortA(n + nz);
      return false;
    }
    if (nsteps < 1 || nsteps > n) {
      info[1] = -7;
      errorHeader();
      if (icntl[1] > 0) puts("NSTEPS is out of range");
      return false;
    }
    info[1] = 0;
    return true;
  }

  // ---- 2. sort of the entries into pivot order -------------------------------------------------
  bool inRange(hslint i, hslint j) const { return i >= 1 && i <= n && j >= 1 && j <= n; }

  // Start (relative to the top region) of the row at pivot position r once IW1(r) holds the
  // start of row r+1.
  hslint rowStart(hslint r) const { return r == 1 ? 1 : iw1[r - 1]; }

  bool sortEntries() {
    info[2] = 0;
    nz1 = n;
    for (hslint r = 1; r <= n; r++) iw1[r] = 1;
    for (hslint k = 1; k <= nz; k++) {
      const hslint i = irn[k - 1], j = icn[k - 1];
      if (!inRange(i, j)) {
        info[2]++;
        if (info[1] != 1 && icntl[2] > 0)
          printf("*** WARNING MESSAGE FROM SUBROUTINE MA27BD  *** INFO(1) = %lld", 1LL);
        info[1] = 1;
        if (info[2] <= 10 && icntl[2] > 0)
          printf("%lldTH NON-ZERO (IN ROW %d AND COLUMN %d) IGNORED\n", k, (int)i, (int)j);
        continue;
      }
      if (i == j) continue;
      nz1++;
      iw1[hmin(perm[i], perm[j])]++;
    }
    if (*liw < nz1) {
      const hslint warn = info[1];
      shortIw(nz1);
      (void)warn;
      return false;
    }
    if (*la < nz1 + n) {
      shortA(nz1 + n);
      return false;
    }
    // IW1(r): next free slot of row r, relative to the top region (row starts with its diagonal)
    hslint pos = 1;
    for (hslint r = 1; r <= n; r++) {
      const hslint len = iw1[r];
      iw1[r] = pos + 1;
      pos += len;
    }
    const hslint abase = *la - nz1, ibase = *liw - nz1, vbase = *la - nz;
    // values to the top of A, diagonal sums to A(1..N)
    if (nz > 0) memmove(&A(vbase + 1), &A(1), sizeof(double) * (size_t)nz);
    for (hslint i = 1; i <= n; i++) A(i) = 0.0;
    for (hslint k = 1; k <= nz; k++) {
      const hslint i = irn[k - 1], j = icn[k - 1];
      I(k) = 0;
      if (!inRange(i, j)) continue;
      if (i == j) {
        A(i) += A(vbase + k);
        continue;
      }
      I(k) = abase + iw1[hmin(perm[i], perm[j])]++;  // destination of the value of entry k
    }
    // off-diagonal values to their destinations, following the cycles of the move in place
    for (hslint k = 1; k <= nz; k++) {
      if (I(k) == 0) continue;
      double v = A(vbase + k);
      hslint t = I(k);
      I(k) = 0;
      for (;;) {
        const hslint kk = t - vbase;
        if (kk >= 1 && kk <= nz && I(kk) != 0) {
          const double held = A(t);
          A(t) = v;
          v = held;
          t = I(kk);
          I(kk) = 0;
        } else {
          A(t) = v;
          break;
        }
      }
    }
    for (hslint i = 1; i <= n; i++) A(abase + rowStart(perm[i])) = A(i);
    // indices: -i at the start of row of variable i, then the other variables
    for (hslint r = n; r >= 1; r--) iw1[r] = rowStart(r) + 1;
    for (hslint k = 1; k <= nz; k++) {
      const hslint i = irn[k - 1], j = icn[k - 1];
      if (!inRange(i, j) || i == j) continue;
      const hslint r = hmin(perm[i], perm[j]);
      I(ibase + iw1[r]++) = perm[i] == r ? j : i;
    }
    for (hslint i = 1; i <= n; i++) I(ibase + rowStart(perm[i])) = -i;
    return true;
  }

  // ---- 3. start ------------------------------------------------------------------------------
  void start() {
    *maxfrt = 0;
    for (hslint i = 1; i <= n; i++) iw1[i] = 0;
    ainput = *la - nz1 + 1;
    astk = ainput;
    astk2 = ainput - 1;
    iinput = *liw - nz1 + 1;
    istk = iinput;
    istk2 = iinput - 1;
    u = std::min(0.5, std::max(-0.5, cntl[1]));
  }

  // ---- compression and growth ----------------------------------------------------------------
  void compressReal() {
    if (astk > astk2) {  // empty stack: it restarts just below the input
      astk = ainput;
      astk2 = ainput - 1;
      return;
    }
    hslint which = 1, top = ainput;
    ma27pd_(a, iw, &astk, &astk2, &top, &which, &ncmpr, &ncmpi);
  }
  void compressInt() {
    if (istk > istk2) {
      istk = iinput;
      istk2 = iinput - 1;
      return;
    }
    hslint which = 2, top = iinput;
    ma27pd_(a, iw, &istk, &istk2, &top, &which, &ncmpr, &ncmpi);
  }

  bool canGrow() const { return ctx != nullptr && (selector == 1 || selector == 2); }

  // Moves positions from..old of X up so that they end at newLen, zeroing each old position
  // once it is copied.
  template <typename T>
  static void moveTop(T *x, hslint from, hslint old, hslint newLen) {
    const hslint d = newLen - old;
    for (hslint p = old; p >= from; p--) {
      x[p + d - 1] = x[p - 1];
      x[p - 1] = 0;
    }
  }

  // Grows the real (isInt false) or integer array of the selected system to
  // need + need / hslGrowthDivisor, keeping the stack and the unconsumed input at its top.
  // Without an array to grow, ends with -4 or -3 and the needed length.
  bool grow(bool isInt, hslint need) {
    if (!canGrow()) {
      if (isInt)
        shortIw(need);
      else
        shortA(need);
      return false;
    }
    const hslint keep1 = info[1], keep2 = info[2];
    info[1] = isInt ? -3 : -4;
    info[2] = need;
    const hslint old = isInt ? *liw : *la;
    icntl[29] = old;
    icntl[30] = isInt ? 1 : 2;
    hslint newLen;
    if (isInt) {
      iw = barrierMa27GrowInt(ctx, selector, need);
      newLen = barrierMa27Length(ctx, selector, 1);
      *liw = newLen;
      moveTop(iw, istk, old, newLen);
      const hslint d = newLen - old;
      istk += d;
      istk2 += d;
      iinput += d;
    } else {
      a = barrierMa27GrowReal(ctx, selector, need);
      newLen = barrierMa27Length(ctx, selector, 0);
      *la = newLen;
      moveTop(a, astk, old, newLen);
      const hslint d = newLen - old;
      astk += d;
      astk2 += d;
      ainput += d;
    }
    icntl[30] = 0;
    // the growth is invisible to the caller: a warning status stands
    info[1] = keep1;
    info[2] = keep2;
    return true;
  }

  // ---- 4. one step ---------------------------------------------------------------------------
  // A delayed pivot whose row is exactly zero can never be pivoted: eliminations change its
  // entries only through its own (zero) entries, and it receives nothing outside the subtree it
  // was delayed from. Carried along with the other delayed pivots, such rows make every front up
  // to the root as large as their number, which costs time cubic in it on rank-deficient
  // matrices (equality rows in duplicate pairs). Such a row is therefore kept out of the real
  // storage, of the factors' column lists and of the stacked blocks' reals: it travels only as
  // a place holder in the front's index list and in the index stack, coded as -(N + variable),
  // so that the pivot search sees the same positions, passes and interchanges as with the row
  // in place and chooses the same pivots in the same order. The numerical front holds the other
  // variables in the same relative order, so every operation on them is the same.
  bool isZero(hslint x) const { return x < -n; }
  hslint zeroVar(hslint x) const { return -x - n; }
  hslint zeroCode(hslint v) const { return -(n + v); }
  // Number of leading non-place-holder indices of the stacked block whose index entry is at p.
  hslint blockReals(hslint p) const {
    const hslint m = I(p);
    hslint c = 0;
    while (c < m && I(p + 1 + c) > 0) c++;
    return c;
  }
  // True when row r of the packed triangle of order m at A(ap) is exactly zero.
  bool zeroRow(hslint ap, hslint m, hslint r) const {
    for (hslint c = 1; c < r; c++)
      if (A(ap + (c - 1) * m - (c - 1) * (c - 2) / 2 + (r - c)) != 0.0) return false;
    const hslint at = ap + (r - 1) * m - (r - 1) * (r - 2) / 2;
    for (hslint c = 0; c <= m - r; c++)
      if (A(at + c) != 0.0) return false;
    return true;
  }

  // Calls f for every variable of the NELIM next input rows (the row's own variable first).
  template <typename F>
  void forInputVariables(hslint nelim, F f) const {
    hslint p = iinput;
    for (hslint r = 0; r < nelim; r++) {
      f(-I(p));
      for (p++; p <= *liw && I(p) > 0; p++) f(I(p));
    }
  }

  // Finds the variables of the front (the NSTK top blocks and the NELIM next input rows),
  // detects the delayed rows that arrive exactly zero, and writes the front's index list at
  // IW(IWPOS+2 ..) sorted by pivot position, place holders included; IW1 maps each other
  // variable to its position in the numerical front. False when IW cannot be grown.
  bool gatherFront(hslint nelim, hslint nstk) {
    hslint count = 0, oldZero = 0, newZero = 0;
    bool twice = false;  // a delayed variable in two blocks: no zero detection in this front
    hslint p = istk;
    for (hslint b = 0; b < nstk; b++) {
      const hslint m = I(p);
      for (hslint q = 1; q <= m; q++) {
        const hslint v = I(p + q);
        if (v < 0) {
          oldZero++;
        } else if (iw1[v] == 0) {
          iw1[v] = -1;
          count++;
        } else if (perm[v] <= numorg) {
          twice = true;
        }
      }
      p += m + 1;
    }
    forInputVariables(nelim, [&](hslint v) {
      if (iw1[v] == 0) {
        iw1[v] = -1;
        count++;
      }
    });
    if (!twice && u > 0) {
      hslint ip = istk, ap = astk;
      for (hslint b = 0; b < nstk; b++) {
        const hslint m = I(ip), mc = blockReals(ip);
        for (hslint r = 1; r <= mc; r++) {
          const hslint v = I(ip + r);
          if (perm[v] <= numorg && iw1[v] == -1 && zeroRow(ap, mc, r)) {
            iw1[v] = -3;
            count--;
            newZero++;
          }
        }
        ip += m + 1;
        ap += mc * (mc + 1) / 2;
      }
    }
    nfront = count;
    nlog = count + oldZero + newZero;
    if (!integerSpace()) return false;
    // the variables and the new place holders at the top of the list, sorted by pivot position
    const hslint base = iwpos + 2, top = base + oldZero;
    hslint w = top;
    p = istk;
    for (hslint b = 0; b < nstk; b++) {
      const hslint m = I(p);
      for (hslint q = 1; q <= m; q++) {
        const hslint v = I(p + q);
        if (v < 0) continue;
        if (iw1[v] == -1) {
          iw1[v] = -2;
          I(w++) = v;
        } else if (iw1[v] == -3) {
          iw1[v] = -4;
          I(w++) = zeroCode(v);
        }
      }
      p += m + 1;
    }
    forInputVariables(nelim, [&](hslint v) {
      if (iw1[v] == -1) {
        iw1[v] = -2;
        I(w++) = v;
      }
    });
    Arr1 pm = perm;
    const hslint nn = n;
    auto key = [pm, nn](hslint x) { return pm[x < -nn ? -x - nn : x]; };
    std::sort(&I(top), &I(top) + (nlog - oldZero), [key](hslint x, hslint y) { return key(x) < key(y); });
    if (oldZero > 0) {
      // the blocks' place holders, each block's run sorted by pivot position
      hslint runs = 0, runAt = 0, ip = istk;
      for (hslint b = 0; b < nstk; b++) {
        const hslint m = I(ip), mc = blockReals(ip);
        if (mc < m) {
          runs++;
          runAt = ip + 1 + mc;
        }
        ip += m + 1;
      }
      if (runs == 1) {
        // one run (the usual case): merge it with the sorted top part, writing from the front
        hslint a = runAt, aEnd = runAt + oldZero, t = top, out = base;
        const hslint tEnd = base + nlog;
        while (a < aEnd && t < tEnd) I(out++) = key(I(a)) < key(I(t)) ? I(a++) : I(t++);
        while (a < aEnd) I(out++) = I(a++);
      } else {
        hslint out = base;
        ip = istk;
        for (hslint b = 0; b < nstk; b++) {
          const hslint m = I(ip), mc = blockReals(ip);
          for (hslint q = mc + 1; q <= m; q++) I(out++) = I(ip + q);
          ip += m + 1;
        }
        std::sort(&I(base), &I(base) + nlog, [key](hslint x, hslint y) { return key(x) < key(y); });
      }
    }
    // positions in the numerical front; the delayed count with and without place holders
    ndelayed = 0;
    hslint delayedLog = 0, c = 0;
    for (hslint q = base; q < base + nlog; q++) {
      const hslint x = I(q);
      if (isZero(x)) {
        iw1[zeroVar(x)] = 0;
        delayedLog++;
        continue;
      }
      iw1[x] = ++c;
      if (perm[x] <= numorg) {
        ndelayed++;
        delayedLog++;
      }
    }
    nass = nelim + delayedLog;
    ncass = nelim + ndelayed;
    return true;
  }
  // Position in A of front entry (i, j), i <= j.
  hslint pos(hslint i, hslint j) const { return posfac + (i - 1) * nfront - (i - 1) * (i - 2) / 2 + (j - i); }
  double &F(hslint i, hslint j) const { return i <= j ? A(pos(i, j)) : A(pos(j, i)); }
  hslint &index(hslint i) const { return I(iwpos + 1 + i); }

  bool integerSpace() {
    if (iwpos + 1 + nlog >= istk) compressInt();
    if (iwpos + 1 + nlog >= istk) return grow(true, *liw + iwpos + 1 + nlog + 1 - istk);
    return true;
  }

  bool realSpace(hslint nstk) {
    const hslint tri = nfront * (nfront + 1) / 2;
    hslint ltop = 1, ld = 0;
    auto fits = [&]() {
      if (nstk > 0) {
        const hslint m = blockReals(istk);
        ltop = m * (m + 1) / 2;
        ld = ndelayed * (2 * nfront - ndelayed + 1) / 2;
      }
      return posfac + ld - 1 < astk && posfac + tri - 1 < astk + ltop - 1;
    };
    if (fits()) return true;
    compressReal();
    if (fits()) return true;
    return grow(false, *la + hmax(posfac + ld, posfac + tri + 1 - ltop) - astk);
  }

  void assemble(hslint nelim, hslint nstk) {
    const hslint tri = nfront * (nfront + 1) / 2;
    const hslint clearTo = hmin(astk - 1, posfac + tri - 1);
    for (hslint p = posfac; p <= clearTo; p++) A(p) = 0.0;
    for (hslint b = 0; b < nstk; b++) {
      const hslint m = I(istk), mc = blockReals(istk);
      for (hslint r = 1; r <= mc; r++) {
        const hslint fr = iw1[I(istk + r)];
        if (fr == 0) {  // a row found zero on arrival: nothing to add
          for (hslint c = r; c <= mc; c++) A(astk++) = 0.0;
          continue;
        }
        for (hslint c = r; c <= mc; c++) {
          const double v = A(astk);
          A(astk) = 0.0;
          astk++;
          const hslint fc = iw1[I(istk + c)];
          if (fc != 0) A(fr <= fc ? pos(fr, fc) : pos(fc, fr)) += v;
        }
      }
      istk += m + 1;
    }
    for (hslint r = 0; r < nelim; r++) {
      const hslint fr = iw1[-I(iinput)];
      A(pos(fr, fr)) += A(ainput);
      for (iinput++, ainput++; iinput <= *liw && I(iinput) > 0; iinput++, ainput++)
        A(pos(fr, iw1[I(iinput)])) += A(ainput);
    }
    for (hslint q = 1; q <= nlog; q++)
      if (!isZero(index(q))) iw1[index(q)] = 0;
  }

  // Symmetric interchange of front positions x < y (rows, columns and indices).
  void swapFront(hslint x, hslint y) {
    if (x == y) return;
    swapValues(x, y);
    std::swap(index(x), index(y));
  }
  // The same for the values only.
  void swapValues(hslint x, hslint y, hslint from = 1) {
    if (x == y) return;
    std::swap(A(pos(x, x)), A(pos(y, y)));
    for (hslint k = from; k < x; k++) std::swap(A(pos(k, x)), A(pos(k, y)));
    for (hslint k = x + 1; k < y; k++) std::swap(A(pos(x, k)), A(pos(k, y)));
    for (hslint k = y + 1; k <= nfront; k++) std::swap(A(pos(x, k)), A(pos(y, k)));
  }

  void eliminate1x1(hslint p) {
    double *row = &A(pos(p, p));
    const double inv = 1.0 / row[0];
    row[0] = inv;
    if (inv < 0) nneg++;
    for (hslint j = p + 1; j <= nfront; j++) {
      const double apj = row[j - p];
      const double m = -apj * inv;
      if (m != 0.0) {
        double *rj = &A(pos(j, j));
        for (hslint k = j; k <= nfront; k++) rj[k - j] += m * row[k - p];
      }
      row[j - p] = m;
    }
    npiv++;
    pivots++;
  }

  void eliminate2x2(hslint p) {
    double *r1 = &A(pos(p, p));
    double *r2 = &A(pos(p + 1, p + 1));
    const double a11 = r1[0], a12 = r1[1], a22 = r2[0];
    const double det = a11 * a22 - a12 * a12;
    const double e11 = a22 / det, e12 = -a12 / det, e22 = a11 / det;
    if (det < 0)
      nneg++;
    else if (a22 < 0)
      nneg += 2;
    for (hslint j = p + 2; j <= nfront; j++) {
      const double b1 = r1[j - p], b2 = r2[j - p - 1];
      const double m1 = -(e11 * b1 + e12 * b2), m2 = -(e12 * b1 + e22 * b2);
      double *rj = &A(pos(j, j));
      for (hslint k = j; k <= nfront; k++) rj[k - j] += m1 * r1[k - p] + m2 * r2[k - p - 1];
      r1[j - p] = m1;
      r2[j - p - 1] = m2;
    }
    r1[0] = e11;
    r1[1] = e12;
    r2[0] = e22;
    index(p) = -index(p);
    ntwo++;
    npiv += 2;
    pivots += 2;
  }

  // Threshold test of the candidate at front position p, with fully summed positions up to
  // last: 1 for a 1x1 pivot, 2 for a 2x2 pivot with the position q, 0 when rejected.
  int testCandidate(hslint p, hslint last, hslint &q) const {
    const double tol = cntl[3];
    double amax = 0.0, tmax = 0.0, rmax = 0.0;
    q = 0;
    for (hslint j = p + 1; j <= nfront; j++) {
      const double v = std::fabs(A(pos(p, j)));
      if (j <= last) {
        if (v > amax) {
          amax = v;
          q = j;
        }
      } else if (v > tmax) {
        tmax = v;
      }
    }
    for (hslint k = npiv + 1; k < p; k++) rmax = std::max(rmax, std::fabs(A(pos(k, p))));
    rmax = std::max(rmax, std::max(amax, tmax));
    const double app = std::fabs(A(pos(p, p)));
    if (app > std::max(tol, u * rmax)) return 1;
    if (q != 0 && amax > tol) {
      const double aqq = std::fabs(A(pos(q, q)));
      const double det = A(pos(p, p)) * A(pos(q, q)) - amax * amax;
      const double thresh = std::fabs(det) / (u * (std::max(app, aqq) + amax));
      double rmaxq = 0.0;
      for (hslint k = npiv + 1; k < q; k++)
        if (k != p) rmaxq = std::max(rmaxq, std::fabs(A(pos(k, q))));
      for (hslint j = q + 1; j <= nfront; j++) rmaxq = std::max(rmaxq, std::fabs(A(pos(q, j))));
      if (thresh > rmax && thresh > rmaxq) return 2;
    }
    return 0;
  }

  // Threshold pivoting over the fully summed rows, in passes.
  void pivotThreshold() {
    for (hslint pass = 1; pass <= nass && npiv < nass; pass++) {
      const hslint before = npiv;
      hslint p = npiv + 1;
      while (p <= nass) {
        hslint q = 0;
        const int kind = testCandidate(p, nass, q);
        if (kind == 1) {
          swapFront(npiv + 1, p);
          eliminate1x1(npiv + 1);
          p++;
          continue;
        }
        if (kind == 2) {
          swapFront(npiv + 1, p);
          swapFront(npiv + 2, q);
          eliminate2x2(npiv + 1);
          p += 2;
          continue;
        }
        p++;
      }
      if (npiv == before) break;
    }
  }

  // ---- pivoting with place holders of zero rows -----------------------------------------------
  // The index list (positions 1..nlog) holds the place holders where the zero rows would stand;
  // the numerical front holds the other variables in the same relative order. Both agree on
  // positions 1..npiv (pivots only).
  hslint realBefore(hslint x) const {  // variables (not place holders) at positions 1..x
    hslint c = 0;
    for (hslint k = 1; k <= x; k++)
      if (!isZero(index(k))) c++;
    return c;
  }
  // Interchange of positions x < y of the index list, carried to the numerical front so that it
  // keeps the relative order of the list: a variable moving over place holders is rotated.
  void swapWithHolders(hslint x, hslint y) {
    if (x == y) return;
    const bool zx = isZero(index(x)), zy = isZero(index(y));
    if (!zx && !zy) {
      swapValues(realBefore(x), realBefore(y));
    } else if (zx && !zy) {
      rotateValues(realBefore(y), realBefore(x - 1) + 1);
    } else if (!zx && zy) {
      rotateValues(realBefore(x), realBefore(y));
    }
    std::swap(index(x), index(y));
  }

  // Moves the variable at front position from to position to, the ones in between moving by
  // one towards from's place: a chain of adjacent interchanges, with the rows above both
  // positions rotated in one pass over each row's contiguous segment.
  void rotateValues(hslint from, hslint to) {
    if (from == to) return;
    const hslint lo = std::min(from, to), hi = std::max(from, to);
    for (hslint i = 1; i < lo; i++) {
      double *seg = &A(pos(i, lo));
      if (from > to)
        std::rotate(seg, seg + (hi - lo), seg + (hi - lo) + 1);
      else
        std::rotate(seg, seg + 1, seg + (hi - lo) + 1);
    }
    if (from > to)
      for (hslint k = from; k > to; k--) swapValues(k - 1, k, lo);
    else
      for (hslint k = from; k < to; k++) swapValues(k, k + 1, lo);
  }

  // The passes of pivotThreshold over the index list: a place holder is rejected as its zero
  // row would be (no entry exceeds the tolerance), the others are tested in the numerical front.
  void pivotWithPlaceHolders() {
    for (hslint pass = 1; pass <= nass && npiv < nass; pass++) {
      const hslint before = npiv;
      hslint p = npiv + 1;
      hslint c = npiv;  // variables at positions 1..p-1
      while (p <= nass) {
        if (isZero(index(p))) {
          p++;
          continue;
        }
        c++;
        hslint q = 0;
        const int kind = testCandidate(c, ncass, q);
        if (kind == 1) {
          swapWithHolders(npiv + 1, p);
          eliminate1x1(npiv + 1);
          p++;
          continue;
        }
        if (kind == 2) {
          hslint lq = p, k = c;  // position of the q-th variable in the index list
          while (k < q) {
            lq++;
            if (!isZero(index(lq))) k++;
          }
          swapWithHolders(npiv + 1, p);
          swapWithHolders(npiv + 2, lq);
          eliminate2x2(npiv + 1);
          p += 2;
          c = realBefore(p - 1);
          continue;
        }
        p++;
      }
      if (npiv == before) break;
    }
  }

  // Definite mode: the fully summed rows in order, without interchanges.
  bool pivotDefinite() {
    for (hslint p = npiv + 1; p <= nass; p++) {
      const double d = A(pos(p, p));
      if (std::fabs(d) <= cntl[3]) {
        info[1] = -5;
        info[2] = pivots + 1;
        errorHeader();
        if (icntl[1] > 0) printf("ZERO PIVOT AT STAGE %lld WHEN INPUT MATRIX DECLARED DEFINITE\n", info[2]);
        return false;
      }
      const int sign = d > 0 ? 1 : -1;
      if (firstSign == 0) {
        firstSign = sign;
      } else if (sign != firstSign) {
        if (info[1] != 2) info[2] = 0;
        info[1] = 2;
        info[2]++;
        if (icntl[2] > 0 && info[2] <= 10)
          printf("*** WARNING MESSAGE FROM SUBROUTINE MA27BD  *** INFO(1) = %lld\nPIVOT %lld HAS DIFFERENT SIGN "
                 "FROM THE PREVIOUS ONE)\n",
                 2LL, pivots + 1);
        if (u < 0) {
          info[1] = -6;
          info[2] = pivots + 1;
          errorHeader();
          if (icntl[1] > 0) puts("CHANGE IN SIGN OF PIVOT ENCOUNTERED WHEN FACTORING ALLEGEDLY DEFINITE MATRIX");
          return false;
        }
        firstSign = sign;
      }
      eliminate1x1(p);
    }
    return true;
  }

  // Writes the block record (if the front produced a pivot) and puts the contribution block on
  // the stacks unless nothing remains or this is the last step.
  bool recordAndStack(hslint s) {
    const hslint m = nfront - npiv, holders = nlog - nfront;
    if (holders > 0) {
      // the variables to the front of the list in their order, the place holders behind them
      // sorted by pivot position (as the parent's list wants them)
      hslint w = 1;
      for (hslint r = 1; r <= nlog; r++)
        if (!isZero(index(r))) std::swap(index(w++), index(r));
      for (hslint r = nfront + 2; r <= nlog; r++) {
        const hslint x = index(r), k = perm[zeroVar(x)];
        hslint t = r;
        for (; t > nfront + 1 && perm[zeroVar(index(t - 1))] > k; t--) index(t) = index(t - 1);
        index(t) = x;
      }
    }
    const hslint zeroStart = iwpos + 2 + nfront;  // the place holders, until they are stacked
    hslint indexStart = iwpos + 2;  // IW position of the front's first index
    hslint next = iwpos;
    if (npiv > 0) {
      nblk++;
      if (npiv == 1) {
        I(iwpos) = -nfront;
        memmove(&I(iwpos + 1), &I(iwpos + 2), sizeof(hslint) * (size_t)nfront);
        indexStart = iwpos + 1;
        next = iwpos + nfront + 1;
      } else {
        I(iwpos) = nfront;
        I(iwpos + 1) = npiv;
        next = iwpos + nfront + 2;
      }
    }
    const hslint oldPosfac = posfac;
    posfac += npiv * (2 * nfront - npiv + 1) / 2;
    const hslint mlog = m + holders;
    if (mlog > 0 && s < nsteps) {
      const hslint from = indexStart + npiv;
      if (istk - mlog - 1 < next) compressInt();
      if (istk - mlog - 1 < next && !grow(true, *liw + next + mlog + 1 - istk)) return false;
      // place holders first: they end below the stack, the variables below them
      if (holders > 0) memmove(&I(istk - holders), &I(zeroStart), sizeof(hslint) * (size_t)holders);
      memmove(&I(istk - mlog), &I(from), sizeof(hslint) * (size_t)m);
      istk -= mlog + 1;
      I(istk) = mlog;
      const hslint lcb = m * (m + 1) / 2;
      if (posfac + lcb != astk) memmove(&A(astk - lcb), &A(posfac), sizeof(double) * (size_t)lcb);
      astk -= lcb;
    }
    (void)oldPosfac;
    iwpos = next;
    return true;
  }

  bool step(hslint s) {
    const hslint nelim = nelimOf[s], nstk = nstkOf[s];
    if (!gatherFront(nelim, nstk)) return false;
    I(iwpos) = nfront;
    npiv = 0;
    *maxfrt = hmax(*maxfrt, nfront);
    if (!realSpace(nstk)) return false;
    assemble(nelim, nstk);
    if (u > 0 && nlog > nfront)
      pivotWithPlaceHolders();
    else if (u > 0)
      pivotThreshold();
    else if (!pivotDefinite())
      return false;
    if (!recordAndStack(s)) return false;
    numorg += nelim;
    return true;
  }

  // ---- 8. completion and diagnostics ---------------------------------------------------------
  void complete() {
    I(1) = ntwo > 0 ? -nblk : nblk;
    info[9] = posfac - 1;
    info[10] = iwpos - 1;
    writeCounters();
    if (pivots < n) {
      info[1] = 3;
      info[2] = pivots;
      if (icntl[3] > 0)
        printf("*** warning message from ma27b() ***\ninfo(1) = %lld matrix is singular rank=%lld ", 3LL, pivots);
    }
  }
  void writeCounters() {
    info[12] = ncmpr;
    info[13] = ncmpi;
    info[14] = ntwo;
    info[15] = nneg;
  }

  bool verbose() const { return icntl[3] > 0 && icntl[2] > 0; }

  void printEntry() const {
    printf("\n\n Entering ma27bd() n=%lld nz=%lld la=%lld liw=%lld nsteps=%lld u=%e\n", n, nz, *la, *liw, nsteps,
           cntl[1]);
    if (nz > 0) {
      puts("matrix non-zeros");
      const hslint shown = icntl[3] >= 2 ? nz : hmin(6, nz);
      for (hslint k = 1; k <= shown; k++) printf("%e %d %d\n", A(k), irn[k - 1], icn[k - 1]);
    }
    const hslint k = icntl[3] >= 2 ? n : hmin(9, n);
    printf("ikeep(.,1)");
    for (hslint i = 1; i <= k; i++) printf(" %lld", perm[i]);
    putchar('\n');
    const hslint m = hmin(nsteps, k);
    if (m > 0) {
      printf("ikeep(.,2)");
      for (hslint i = 1; i <= m; i++) printf(" %lld", nelimOf[i]);
      putchar('\n');
      printf("ikeep(.,3)");
      for (hslint i = 1; i <= m; i++) printf(" %lld", nstkOf[i]);
      putchar('\n');
    }
  }

  void printExit() const {
    printf("\n LEAVING MA27BD WITH MAXFRT=%lld INFO(1)=%lld NRLBDU=%lld NIRBDU=%lld NCMPBR=%lld NCMPBI=%lld "
           "NTWO=%lld IERROR=%lld\n",
           *maxfrt, info[1], info[9], info[10], info[12], info[13], info[14], info[2]);
    const hslint blocks = I(1) < 0 ? -I(1) : I(1);
    hslint ip = 2, ap = 1;
    for (hslint b = 1; b <= blocks; b++) {
      hslint nf = I(ip), np = 1, first = ip + 1;
      if (nf < 0) {
        nf = -nf;
      } else {
        np = I(ip + 1);
        first = ip + 2;
      }
      if (b == 1 || icntl[3] > 1) {
        printf("BLOCK PIVOT = %lld NROWS = %lld NCOLS = %lld\n", b, np, nf);
        puts("COLUMN INDICES");
        for (hslint q = 0; q < nf; q++) printf(" %lld", I(first + q));
        putchar('\n');
        puts("REAL ENTRIES .. EACH ROW STARTS ON A NEW LINE");
        hslint p = ap;
        for (hslint r = 1; r <= np; r++) {
          for (hslint c = r; c <= nf; c++) printf("%e ", A(p++));
          putchar('\n');
        }
      }
      ap += np * (2 * nf - np + 1) / 2;
      ip = first + nf;
    }
  }

  void run() {
    if (verbose()) printEntry();
    if (!entryChecks()) return;
    if (!sortEntries()) return;
    start();
    for (hslint s = 1; s <= nsteps; s++) {
      if (!step(s)) {
        if (info[1] == -5 || info[1] == -6) {
          info[9] = 0;
          info[10] = 0;
          writeCounters();
        }
        return;
      }
    }
    complete();
    if (verbose()) printExit();
  }
};

}  // namespace

int vpr_ma27bd_(hslint *n, hslint *nz, int *irn, int *icn, double *a, hslint *la, hslint *iw, hslint *liw,
                hslint *ikeep, hslint *nsteps, hslint *maxfrt, hslint *iw1, hslint *icntl, double *cntl, hslint *info,
                VPR_context *ctx, int *selector) {
  const hslint nn = *n;
  const hslint cols = nn > 0 ? nn : 0;
  Factor f{nn,
           *nz,
           irn,
           icn,
           a,
           la,
           iw,
           liw,
           Arr1(ikeep),
           Arr1(ikeep + cols),
           Arr1(ikeep + 2 * cols),
           *nsteps,
           maxfrt,
           Arr1(iw1),
           Arr1(icntl),
           DArr1(cntl),
           Arr1(info),
           ctx,
           selector ? *selector : 0};
  f.run();
  return 0;
}
