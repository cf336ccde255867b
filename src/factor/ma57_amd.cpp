// Approximate minimum degree ordering on the quotient graph, with dense-row treatment: rows
// much denser than the rest are set aside and ordered last, and the dense set is re-examined
// each time only dense rows are left. Returns, besides the order, the elimination tree as
// father links (PE) and front sizes (NV), which the MA57 analysis turns into its assembly tree.
//
// Variables and elements share the index space 1..N: an eliminated pivot's index becomes the
// index of its element. No allocation; every work array is the caller's.
#include <cmath>

#include "factor/factor_arrays.h"
#include "factor/ma57.h"

namespace {

// Single-precision value of 0.01 taken into double precision, as the threshold formula uses it.
const double kThresholdShift = 0.009999999776482582;

// The dense-row threshold formula from a mean and a standard deviation of row lengths.
hslint denseThreshold(double mu, double sigma) {
  const double c = kThresholdShift;
  double t = 9.0 * mu + 0.5 * sigma * std::pow(sigma / (mu + c), 1.5) + 2.0 * mu * mu / (sigma + c) + 1.0;
  return static_cast<hslint>(t);
}

struct Amd {
  hslint n;
  hslint iwlen;
  Arr1 pe, len, iw, nv, elen, last, degree, head, denxt, w;
  hslint *icntl;  // 1-based through ic()
  hslint *info;
  double *rinfo;

  hslint pfree = 0;
  hslint wflg = 2;
  hslint nel = 0;
  hslint mindeg = 1;
  hslint lemax = 0;
  hslint dt = 0;        // total size of the dense and full variables
  hslint df = 0;        // total size of the full variables
  hslint tt = -1;       // threshold used during the elimination
  hslint tailN = 0;     // last variable of list N
  hslint released = 0;  // positions given back by compressions
  // element being built
  hslint me = 0, pme1 = 0, pme2 = 0, degme = 0, nvpiv = 0;

  hslint ic(int k) const { return icntl[k - 1]; }
  hslint markCeiling() const { return ic(5); }

  // ---- degree lists --------------------------------------------------------------------------
  void insertHead(hslint d, hslint i) {
    hslint inext = head[d];
    if (inext > 0) last[inext] = i;
    denxt[i] = inext > 0 ? inext : 0;
    last[i] = 0;
    head[d] = i;
    if (d == n && inext <= 0) tailN = i;
  }
  void appendN(hslint i) {
    denxt[i] = 0;
    if (head[n] <= 0) {
      last[i] = 0;
      head[n] = i;
    } else {
      last[i] = tailN;
      denxt[tailN] = i;
    }
    tailN = i;
  }
  void removeFromList(hslint d, hslint i) {
    hslint ilast = last[i], inext = denxt[i];
    if (inext != 0) last[inext] = ilast;
    if (ilast != 0) denxt[ilast] = inext;
    else head[d] = inext;
    if (d == n && tailN == i) tailN = ilast;
  }
  hslint listOf(hslint i) const { return degree[i] > n ? n : degree[i]; }

  void resetMarks() {
    for (hslint x = 1; x <= n; x++)
      if (w[x] != 0) w[x] = 1;
  }

  // ---- initialisation ------------------------------------------------------------------------
  void initialise() {
    for (int k = 0; k < 10; k++) {
      info[k] = 0;
      rinfo[k] = 0.0;
    }
    wflg = 2;
    nel = 0;
    for (hslint i = 1; i <= n; i++) {
      last[i] = 0;
      head[i] = 0;
      nv[i] = 1;
      degree[i] = len[i];
      if (len[i] == 0) {
        nel++;
        elen[i] = -nel;
        pe[i] = 0;
        w[i] = 0;
        rinfo[0] += 1.0;
      } else {
        elen[i] = 0;
        w[i] = 1;
      }
    }
    rinfo[1] = static_cast<double>(nel);
  }

  hslint initialThreshold() const {
    hslint t;
    if (ic(4) >= 1) {
      const hslint m = n - nel;
      double sum = 0.0, sum2 = 0.0;
      for (hslint i = 1; i <= n; i++) {
        if (len[i] == 0) continue;
        double l = static_cast<double>(len[i]);
        sum += l;
        sum2 += l * l;
      }
      double mu = sum / static_cast<double>(m);
      double sigma = std::sqrt(std::fabs(sum2 / static_cast<double>(m) - mu * mu));
      if (mu >= sigma) return -1;
      t = denseThreshold(mu, sigma);
      // The formula grows faster than N when a few rows are far longer than the rest (an arrow
      // of order N gives about 0.18 N^1.25, above N from N = 1100 on), so on such patterns it
      // would treat no row as dense, and every elimination next to a long row would rescan it:
      // quadratic time. There the rows longer than 10 sqrt(N) are set aside instead; when that
      // bound is not below N either, no row is dense.
      if (t >= n) t = static_cast<hslint>(10.0 * std::sqrt(static_cast<double>(n)));
      if (t >= n) return -1;
    } else {
      t = ic(4);
    }
    if (t == 0) t = n;
    return t;
  }

  void placeInitialVariables(hslint t) {
    for (hslint i = 1; i <= n; i++) {
      if (len[i] == 0) continue;
      if (t < 0 || (len[i] + 1 < t && len[i] + 1 < n - nel)) {
        insertHead(len[i], i);
      } else if (len[i] + 1 == n - nel) {
        degree[i] = n + 1;  // full: joined to every other non-empty row
        appendN(i);
        dt++;
        df++;
      } else {
        degree[i] = n + 1 + len[i];
        insertHead(n, i);
        dt++;
      }
    }
    if (dt > 0) tt = t;
    else tt = (ic(4) == 0) ? n : -1;
  }

  // ---- compression of IW while an element is built at pfree ----------------------------------
  // p/pj: read positions in me's list and in the list of e; returns them updated.
  void compress(hslint knt1, hslint knt2, hslint e, hslint ln, hslint &p, hslint &pj) {
    pe[me] = p;
    len[me] -= knt1;
    if (len[me] == 0) pe[me] = 0;
    pe[e] = pj;
    len[e] = ln - knt2;
    if (len[e] == 0) pe[e] = 0;
    info[0]++;
    const hslint before = pfree;
    // mark the start of every live list with its negated owner, saving the displaced entry
    for (hslint j = 1; j <= n; j++) {
      hslint pn = pe[j];
      if (pn > 0) {
        pe[j] = iw[pn];
        iw[pn] = -j;
      }
    }
    hslint pdst = 1, psrc = 1, pend = pme1 - 1;
    while (psrc <= pend) {
      hslint j = -iw[psrc];
      psrc++;
      if (j > 0) {
        iw[pdst] = pe[j];
        pe[j] = pdst;
        pdst++;
        hslint lenj = len[j];
        for (hslint k = 0; k <= lenj - 2; k++) {
          iw[pdst] = iw[psrc];
          pdst++;
          psrc++;
        }
      }
    }
    // move the part of the new element already built behind the live lists
    hslint p1 = pdst;
    for (hslint psrc2 = pme1; psrc2 <= pfree - 1; psrc2++) {
      iw[pdst] = iw[psrc2];
      pdst++;
    }
    pme1 = p1;
    pfree = pdst;
    released += before - pfree;
    pj = pe[e];
    p = pe[me];
  }

  // Takes variable i into the new element (size added to degme; dense ones counted in DENXT(me)).
  void takeIntoElement(hslint i, hslint nvi) {
    degme += nvi;
    nv[i] = -nvi;
    if (degree[i] > n) denxt[me] += nvi;
    else removeFromList(degree[i], i);
  }

  // ---- eliminating a pivot -------------------------------------------------------------------
  void buildElement() {
    const hslint elenme = elen[me];
    if (elenme == 0) {
      pme1 = pe[me];
      pme2 = pme1 - 1;
      for (hslint p = pme1; p <= pme1 + len[me] - 1; p++) {
        hslint i = iw[p];
        hslint nvi = nv[i];
        if (nvi > 0) {
          takeIntoElement(i, nvi);
          pme2++;
          iw[pme2] = i;
        }
      }
    } else {
      hslint p = pe[me];
      pme1 = pfree;
      const hslint slenme = len[me] - elenme;
      for (hslint knt1 = 1; knt1 <= elenme + 1; knt1++) {
        hslint e, pj, ln;
        if (knt1 > elenme) {
          e = me;
          pj = p;
          ln = slenme;
        } else {
          e = iw[p];
          p++;
          pj = pe[e];
          ln = len[e];
        }
        for (hslint knt2 = 1; knt2 <= ln; knt2++) {
          hslint i = iw[pj];
          pj++;
          hslint nvi = nv[i];
          if (nvi > 0) {
            if (pfree > iwlen) compress(knt1, knt2, e, ln, p, pj);
            takeIntoElement(i, nvi);
            iw[pfree] = i;
            pfree++;
          }
        }
        if (e != me) {
          pe[e] = -me;  // absorbed
          w[e] = 0;
        }
      }
      pme2 = pfree - 1;
    }
    degree[me] = degme;
    pe[me] = pme1;
    len[me] = pme2 - pme1 + 1;
  }

  bool scanned(hslint i) const { return !(dt > 0 && degree[i] > n); }

  void firstScan() {
    for (hslint pme = pme1; pme <= pme2; pme++) {
      hslint i = iw[pme];
      if (!scanned(i)) continue;
      hslint eln = elen[i];
      if (eln <= 0) continue;
      hslint s = -nv[i];
      for (hslint p = pe[i]; p <= pe[i] + eln - 1; p++) {
        hslint e = iw[p];
        hslint we = w[e];
        if (we >= wflg) {
          we -= s;
        } else if (we != 0) {
          we = degree[e] + wflg - s;
          if (dt > 0) we -= denxt[e];
        }
        w[e] = we;
      }
    }
  }

  void addToBucket(hslint i, hslint hash) {
    const hslint hmod = n - 1 > 1 ? n - 1 : 1;
    hslint b = hash % hmod + 1;
    hslint j = head[b];
    if (j <= 0) {
      denxt[i] = -j;
      head[b] = -i;
    } else {
      denxt[i] = last[j];
      last[j] = i;
    }
    last[i] = b;
  }

  void secondScan() {
    const bool allDenseInMe = (dt == 0 || denxt[me] == dt);
    for (hslint pme = pme1; pme <= pme2; pme++) {
      hslint i = iw[pme];
      if (!scanned(i)) continue;
      const hslint p1 = pe[i];
      const hslint p2 = p1 + elen[i] - 1;
      hslint pn = p1;
      hslint hash = 0, deg = 0;
      for (hslint p = p1; p <= p2; p++) {
        hslint e = iw[p];
        hslint we = w[e];
        if (we == 0) continue;
        hslint dext = we - wflg;
        if (dext > 0) {
          deg += dext;
          iw[pn++] = e;
          hash += e;
        } else if (dext == 0) {
          if (allDenseInMe) {
            pe[e] = -me;  // aggressive absorption
            w[e] = 0;
          } else {
            iw[pn++] = e;
            hash += e;
          }
        }
      }
      const hslint elenKept = pn - p1 + 1;
      const hslint p3 = pn;
      const hslint p4 = p1 + len[i];
      for (hslint p = p2 + 1; p <= p4 - 1; p++) {
        hslint j = iw[p];
        hslint nvj = nv[j];
        if (nvj > 0) {
          if (!(dt > 0 && degree[j] > n)) deg += nvj;
          iw[pn++] = j;
          hash += j;
        }
      }
      if (deg == 0 && allDenseInMe) {
        // mass elimination: i is eliminated together with me
        pe[i] = -me;
        hslint s = -nv[i];
        degme -= s;
        nvpiv += s;
        nel += s;
        nv[i] = 0;
        elen[i] = 0;
      } else {
        hslint bound = dt > 0 ? dt + deg - denxt[me] : deg;
        if (bound < degree[i]) degree[i] = bound;
        iw[pn] = iw[p3];
        iw[p3] = iw[p1];
        iw[p1] = me;
        len[i] = pn - p1 + 1;
        elen[i] = elenKept;
        addToBucket(i, hash);
      }
    }
  }

  hslint takeBucket(hslint b) {
    hslint j = head[b];
    if (j < 0) {
      head[b] = 0;
      return -j;
    }
    if (j > 0) {
      hslint k = last[j];
      last[j] = 0;
      return k;
    }
    return 0;
  }

  void detectSupervariables() {
    for (hslint pme = pme1; pme <= pme2; pme++) {
      hslint i = iw[pme];
      if (nv[i] >= 0 || degree[i] > n) continue;
      // members of a bucket already taken find it empty
      hslint k = takeBucket(last[i]);
      while (k != 0) {
        const hslint ln = len[k], eln = elen[k];
        for (hslint p = pe[k] + 1; p <= pe[k] + ln - 1; p++) w[iw[p]] = wflg;
        hslint jlast = k, j = denxt[k];
        while (j != 0) {
          bool same = (len[j] == ln && elen[j] == eln);
          for (hslint p = pe[j] + 1; same && p <= pe[j] + ln - 1; p++)
            if (w[iw[p]] != wflg) same = false;
          if (same) {
            pe[j] = -k;
            nv[k] += nv[j];
            nv[j] = 0;
            elen[j] = 0;
            j = denxt[j];
            denxt[jlast] = j;
          } else {
            jlast = j;
            j = denxt[j];
          }
        }
        wflg++;
        k = denxt[k];
      }
    }
  }

  void becomeDenseOrFull(hslint i, hslint s, bool full, hslint deg) {
    for (hslint p = pe[i]; p <= pe[i] + elen[i] - 1; p++) denxt[iw[p]] += s;
    dt += s;
    if (full) {
      df += s;
      degree[i] = n + 1;
      appendN(i);
    } else {
      degree[i] = n + 1 + deg;
      insertHead(n, i);
    }
  }

  void restoreDegreeLists() {
    hslint p = pme1;
    const hslint nleft = n - nel;
    for (hslint pme = pme1; pme <= pme2; pme++) {
      hslint i = iw[pme];
      hslint s = -nv[i];
      if (s <= 0) continue;
      nv[i] = s;
      if (degree[i] > n) {
        iw[p++] = i;
        continue;
      }
      hslint ep = degree[i] + degme;
      if (ep > nleft) ep = nleft;
      hslint deg = ep - s;
      bool done = false;
      if (tt >= 0 && (ep >= tt || ep == nleft)) {
        bool full = elen[i] <= 2 && ep == nleft && dt == df;
        if (full || tt < n) {
          // The dense and full sets are the elements' DENXT counts: the element list is
          // scanned before the lists are relinked.
          becomeDenseOrFull(i, s, full, deg);
          done = true;
        }
      }
      if (!done) {
        if (deg < 1) deg = 1;
        degree[i] = deg;
        insertHead(deg, i);
        if (deg < mindeg) mindeg = deg;
      }
      iw[p++] = i;
    }
    // the element is finished
    nv[me] = degme + nvpiv;
    len[me] = p - pme1;
    if (len[me] == 0) {
      pe[me] = 0;
      w[me] = 0;
    }
    const hslint d = degme, q = nvpiv;
    rinfo[0] += static_cast<double>(d * q + d * q * q + d * d * q + (q * q * q) / 3 + (q * q) / 2 + q / 6 + q);
    rinfo[1] += static_cast<double>(d * q + q * (q + 1) / 2);
  }

  void eliminatePivot(hslint deg) {
    me = head[deg];
    hslint inext = denxt[me];
    if (inext != 0) last[inext] = 0;
    head[deg] = inext;
    nvpiv = nv[me];
    degme = 0;
    nv[me] = -nvpiv;
    denxt[me] = 0;
    buildElement();  // reads ELEN(me), the element count of me's list, before it is replaced
    elen[me] = -(nel + 1);
    nel += nvpiv;
    if (wflg > markCeiling() - n) {
      resetMarks();
      wflg = 2;
    }
    firstScan();
    secondScan();
    if (degme > lemax) lemax = degme;
    wflg += lemax;
    if (wflg >= markCeiling() - n) {
      resetMarks();
      wflg = 2;
    }
    detectSupervariables();
    restoreDegreeLists();
  }

  // ---- dense phase ---------------------------------------------------------------------------
  void finishWithFullVariables() {
    me = head[n];
    for (hslint e = 1; e <= n; e++)
      if (pe[e] > 0 && elen[e] < 0) pe[e] = -me;
    for (hslint i = head[n]; i != 0; i = denxt[i]) {
      if (i == me) continue;
      pe[i] = -me;
      elen[i] = 0;
      nv[i] = 0;
    }
    elen[me] = -(nel + 1);
    nv[me] = dt;
    pe[me] = 0;
    nel = n;
    const hslint q = dt;
    rinfo[0] += static_cast<double>((q * q * q) / 3 + (q * q) / 2 + q / 6 + q);
    rinfo[1] += static_cast<double>(q * (q + 1) / 2);
  }

  // The live element or variable an entry of a stale list stands for.
  hslint resolve(hslint x) const {
    while (pe[x] < 0) x = -pe[x];
    return x;
  }

  void denseReexamine() {
    if (wflg > markCeiling() - dt - 1) {
      resetMarks();
      wflg = 3;
    } else {
      wflg++;
    }
    double sumW = 0.0, sumW2 = 0.0;
    const hslint dtOld = dt;
    hslint count = 0;
    while (head[n] > 0 && degree[head[n]] != n + 1 && count < n) {
      hslint i = head[n];
      count++;
      removeFromList(n, i);
      hslint s = nv[i];
      hslint d = cleanDense(i, s);
      if (d + s < dtOld) {
        hslint deg = d > 1 ? d : 1;
        degree[i] = deg;
        insertHead(deg, i);
        if (deg < mindeg) mindeg = deg;
        double ds = static_cast<double>(d + s);
        sumW += static_cast<double>(s) * ds;
        sumW2 += static_cast<double>(s) * ds * ds;
      } else {
        degree[i] = n + 1;
        for (hslint p = pe[i]; p <= pe[i] + elen[i] - 1; p++) denxt[iw[p]] += s;
        df += s;
        appendN(i);
      }
      wflg++;
    }
    hslint tnew;
    if (dtOld == df) {
      tnew = 1;
    } else {
      const double Dt = static_cast<double>(dtOld), Df = static_cast<double>(df);
      double mu = (Dt * Df + sumW) / Dt;
      double sigma = std::sqrt(std::fabs((Dt * Dt * Df + sumW2) / Dt - mu * mu));
      tnew = denseThreshold(mu, sigma);
    }
    tt = tnew < dtOld ? tnew : dtOld;
    if (tt >= dtOld) tt = n;
    info[1]++;
    dt = df;
  }

  // Cleans the stale list of dense variable i: absorbed elements and merged variables are
  // replaced by the live ones they became, each entry is kept once, elements first. Returns
  // i's degree: the sizes of the distinct variables reached through its elements and its list.
  hslint cleanDense(hslint i, hslint s) {
    w[i] = wflg;
    const hslint p1 = pe[i];
    const hslint ln = len[i];
    // pass 1: resolve in place, drop repeats (marked with wflg)
    hslint kept = 0;
    for (hslint p = p1; p < p1 + ln; p++) {
      hslint x = resolve(iw[p]);
      if (w[x] == wflg) continue;
      if (elen[x] >= 0 && nv[x] <= 0) continue;  // a variable that no longer stands for itself
      w[x] = wflg;
      iw[p1 + kept] = x;
      kept++;
    }
    // pass 2: elements to the front, variables behind
    hslint nelem = 0;
    for (hslint q = p1; q < p1 + kept; q++) {
      hslint x = iw[q];
      if (elen[x] < 0) {
        iw[q] = iw[p1 + nelem];
        iw[p1 + nelem] = x;
        nelem++;
      }
    }
    // degree: variables of the elements not yet marked, then the direct variable neighbours
    hslint d = 0;
    for (hslint q = p1 + nelem; q < p1 + kept; q++) d += nv[iw[q]];
    for (hslint q = p1; q < p1 + nelem; q++) {
      hslint e = iw[q];
      denxt[e] -= s;
      if (pe[e] <= 0) continue;
      for (hslint r = pe[e]; r < pe[e] + len[e]; r++) {
        hslint v = iw[r];
        if (nv[v] > 0 && elen[v] >= 0 && w[v] != wflg) {
          w[v] = wflg;
          d += nv[v];
        }
      }
    }
    elen[i] = nelem;
    len[i] = kept;
    return d;
  }

  // ---- output numbering ----------------------------------------------------------------------
  void number() {
    for (hslint i = 1; i <= n; i++) {
      if (elen[i] != 0) continue;
      hslint j = -pe[i];
      while (elen[j] >= 0) j = -pe[j];
      const hslint e = j;
      hslint k = -elen[e];
      j = i;
      while (elen[j] >= 0) {
        hslint jnext = -pe[j];
        pe[j] = -e;
        if (elen[j] == 0) {
          elen[j] = k;
          k++;
        }
        j = jnext;
      }
      elen[e] = -k;
    }
    for (hslint i = 1; i <= n; i++) {
      if (elen[i] < 0) elen[i] = -elen[i];
      last[elen[i]] = i;
    }
  }

  void run() {
    initialise();
    if (nel < n) {
      placeInitialVariables(initialThreshold());
      while (nel < n) {
        hslint deg = mindeg;
        while (deg < n && head[deg] <= 0) deg++;
        mindeg = deg;
        if (deg < n) {
          eliminatePivot(deg);
        } else if (degree[head[n]] == n + 1) {
          finishWithFullVariables();
        } else {
          denseReexamine();
        }
      }
    }
    number();
  }
};

}  // namespace

int mc47bd_(hslint *n, hslint *iwlen, hslint *pe, hslint *pfree, hslint *len, hslint *iw, hslint *nv, hslint *elen,
            hslint *last, hslint *degree, hslint *head, hslint *denxt, hslint *w, hslint *icntl, hslint *info,
            double *rinfo) {
  Amd a{*n,          *iwlen,       Arr1(pe),    Arr1(len),   Arr1(iw), Arr1(nv), Arr1(elen), Arr1(last),
        Arr1(degree), Arr1(head), Arr1(denxt), Arr1(w),     icntl,    info,     rinfo};
  a.pfree = *pfree;
  a.run();
  *pfree = a.pfree - 1 + a.released;
  return 0;
}
