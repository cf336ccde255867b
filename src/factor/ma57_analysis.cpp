// MA57 default controls and symbolic analysis: pattern set-up, ordering, assembly tree,
// amalgamation, entry map and forecasts. Everything the analysis produces goes into KEEP, the
// forecasts into INFO and RINFO. No allocation: KEEP and IWORK are the only work space.
#include <algorithm>

#include "factor/factor_arrays.h"
#include "factor/ma57.h"
#include "factor/ma57_internal.h"

int vpr_ma57id_(double *cntl, hslint *icntl) {
  static const double kCntl[5] = {0.01, 1e-20, 0.5, 0.0, 0.0};
  static const hslint kIcntl[20] = {6, 6, 6, -1, 2, 5, 1, 0, 10, 0, 16, 16, 10, 100, 1, 0, 0, 0, 0, 0};
  for (int k = 0; k < 5; k++) cntl[k] = kCntl[k];
  for (int k = 0; k < 20; k++) icntl[k] = kIcntl[k];
  return 0;
}

// ---- pattern for the minimum degree orderings ------------------------------------------------

int ma57gd_(hslint *n_, hslint *ne_, int *irn, int *jcn, hslint *iw_, hslint *ipe_, hslint *count_, hslint *flag_,
            hslint *iwfr, hslint * /*icntl*/, hslint *info_) {
  const hslint n = *n_, ne = *ne_;
  Arr1 iw(iw_), ipe(ipe_), len(count_), flag(flag_), info(info_);
  info[1] = 0;
  info[3] = 0;
  for (hslint i = 1; i <= n; i++) {
    flag[i] = 0;
    len[i] = 0;
  }
  for (hslint k = 0; k < ne; k++) {
    hslint i = irn[k], j = jcn[k];
    if (std::min(i, j) < 1 || std::max(i, j) > n) {
      info[3]++;
      info[1] = 1;
    } else if (i != j) {
      len[i]++;
      len[j]++;
    }
  }
  hslint end = 1;
  for (hslint i = 1; i <= n; i++) {
    end += len[i];
    ipe[i] = end;
  }
  for (hslint k = 0; k < ne; k++) {
    hslint i = irn[k], j = jcn[k];
    if (std::min(i, j) < 1 || std::max(i, j) > n || i == j) continue;
    ipe[i]--;
    iw[ipe[i]] = j;
    ipe[j]--;
    iw[ipe[j]] = i;
  }
  hslint pos = 1;
  for (hslint i = 1; i <= n; i++) {
    const hslint start = ipe[i], ln = len[i];
    ipe[i] = pos;
    for (hslint p = start; p < start + ln; p++) {
      hslint j = iw[p];
      if (flag[j] != i) {
        flag[j] = i;
        iw[pos++] = j;
      } else if (i < j) {
        info[4]++;
      }
    }
    len[i] = pos - ipe[i];
  }
  *iwfr = pos;
  if (info[4] > 0) info[1] += 2;
  return 0;
}

// ---- pattern for a given order ---------------------------------------------------------------

int ma57jd_(hslint *n_, hslint *ne_, int *irn, int *jcn, hslint *perm_, hslint *iw_, hslint *ipe_, hslint *count_,
            hslint *flag_, hslint *iwfr, hslint * /*icntl*/, hslint *info_) {
  const hslint n = *n_, ne = *ne_;
  Arr1 perm(perm_), iw(iw_), ipe(ipe_), count(count_), flag(flag_), info(info_);
  info[1] = 0;
  info[3] = 0;
  for (hslint i = 1; i <= n; i++) {
    flag[i] = 0;
    count[i] = 0;
  }
  auto owner = [&](hslint i, hslint j) { return perm[i] <= perm[j] ? i : j; };
  for (hslint k = 0; k < ne; k++) {
    hslint i = irn[k], j = jcn[k];
    if (std::min(i, j) < 1 || std::max(i, j) > n) {
      info[3]++;
      info[1] = 1;
      irn[k] = 0;
      jcn[k] = 0;
    } else {
      count[owner(i, j)]++;
    }
  }
  // each row: a header position, then its entries, filled from the end
  hslint end = 1;
  for (hslint i = 1; i <= n; i++) {
    end += count[i] + 1;
    ipe[i] = end;
  }
  for (hslint k = 0; k < ne; k++) {
    hslint i = irn[k], j = jcn[k];
    if (i == 0) continue;
    hslint r = owner(i, j);
    ipe[r]--;
    iw[ipe[r]] = (r == i) ? j : i;
  }
  hslint pos = 1;
  for (hslint i = 1; i <= n; i++) {
    if (count[i] == 0) {
      ipe[i] = 0;
      continue;
    }
    const hslint start = ipe[i], ln = count[i];
    const hslint header = pos++;
    hslint kept = 0;
    for (hslint p = start; p < start + ln; p++) {
      hslint j = iw[p];
      if (flag[j] != i) {
        flag[j] = i;
        iw[pos++] = j;
        kept++;
      } else if (i < j) {
        info[4]++;
      }
    }
    iw[header] = kept;
    ipe[i] = header;
  }
  *iwfr = pos;
  if (info[4] > 0) info[1] += 2;
  return 0;
}

// ---- symbolic elimination in a given order ---------------------------------------------------

void ma57CompressLists(hslint n, hslint *ipe_, hslint *iw_, hslint &start, hslint &iwfr) {
  Arr1 ipe(ipe_), iw(iw_);
  for (hslint x = 1; x <= n; x++) {
    hslint hdr = ipe[x];
    if (hdr > 0) {
      ipe[x] = iw[hdr];
      iw[hdr] = -x;
    }
  }
  hslint dst = 1, src = 1;
  while (src < start) {
    if (iw[src] < 0) {
      hslint x = -iw[src];
      hslint ln = ipe[x];
      iw[dst] = ln;
      ipe[x] = dst;
      for (hslint k = 1; k <= ln; k++) iw[dst + k] = iw[src + k];
      dst += ln + 1;
      src += ln + 1;
    } else {
      src++;
    }
  }
  const hslint built = iwfr - start;
  for (hslint k = 0; k < built; k++) iw[dst + k] = iw[start + k];
  start = dst;
  iwfr = dst + built;
}

int ma57kd_(hslint *n_, hslint *ipe_, hslint *iw_, hslint *lw_, hslint *iwfr_, hslint *perm_, hslint *ips_,
            hslint *nv_, hslint *flag_, hslint *ncmpa, hslint *chain_) {
  const hslint n = *n_, lw = *lw_;
  Arr1 ipe(ipe_), iw(iw_), perm(perm_), ips(ips_), nv(nv_), flag(flag_), chain(chain_);
  hslint iwfr = *iwfr_;
  *ncmpa = 0;
  for (hslint i = 1; i <= n; i++) {
    ips[perm[i]] = i;
    flag[i] = 0;
    nv[i] = 0;
    chain[i] = 0;
  }
  for (hslint ml = 1; ml <= n; ml++) {
    const hslint v = ips[ml];
    flag[v] = v;
    hslint start = iwfr;
    hslint minpos = n + 1, minvar = 0;
    // v's own row, then every element that chose v as its father
    hslint src = ipe[v] > 0 ? v : chain[v];
    bool ownRow = ipe[v] > 0;
    while (src != 0) {
      const hslint ln = iw[ipe[src]];
      for (hslint k = 1; k <= ln; k++) {
        hslint j = iw[ipe[src] + k];
        if (flag[j] == v) continue;
        flag[j] = v;
        if (iwfr >= lw) {
          ma57CompressLists(n, ipe_, iw_, start, iwfr);
          (*ncmpa)++;
        }
        iw[iwfr++] = j;
        if (perm[j] < minpos) {
          minpos = perm[j];
          minvar = j;
        }
      }
      hslint next;
      if (ownRow) {
        next = chain[v];
        ownRow = false;
      } else {
        next = nv[src];
      }
      src = next;
    }
    // the elements met are absorbed: father v, front size (list length + 1)
    for (hslint e = chain[v]; e != 0;) {
      hslint next = nv[e];
      nv[e] = iw[ipe[e]] + 1;
      ipe[e] = -v;
      e = next;
    }
    ipe[v] = 0;  // v's row is consumed
    const hslint ln = iwfr - start;
    if (ln > 0) {
      if (iwfr >= lw) {
        ma57CompressLists(n, ipe_, iw_, start, iwfr);
        (*ncmpa)++;
      }
      iw[iwfr] = iw[start];
      iw[start] = ln;
      ipe[v] = start;
      iwfr = start + ln + 1;
      nv[v] = chain[minvar];
      chain[minvar] = v;
    } else {
      nv[v] = 1;  // a root
    }
  }
  *iwfr_ = iwfr;
  return 0;
}

// ---- tree processing -------------------------------------------------------------------------

int ma57ld_(hslint *n_, hslint *ipe_, hslint *nv_, hslint *ips_, hslint *ne_, hslint *na_, hslint *node_,
            hslint *perm_, hslint *nsteps, hslint *fils_, hslint *frere_, hslint *nd_, hslint *nemin_,
            hslint *subord_) {
  // ipe: father links in; nv: front sizes in; ips: first child (work); ne: eliminations per
  // node (out); na: child counts per node (out); node: node of each variable (out); perm: pivot
  // positions (out); fils: child iterator (work); frere: sibling / merge-chain / root links
  // (work); nd: front size per node (out); subord: heads of the merge chains (work).
  const hslint n = *n_, nemin = *nemin_;
  Arr1 ipe(ipe_), nv(nv_), fchild(ips_), nelim(ne_), nstk(na_), node(node_), perm(perm_), iter(fils_),
      link(frere_), nfront(nd_), chainHead(subord_);
  for (hslint i = 1; i <= n; i++) {
    fchild[i] = 0;
    chainHead[i] = 0;
    link[i] = 0;
  }
  // 1. classify: merged variables into their principal's chain, roots onto the root list,
  //    others at the head of their father's child list
  hslint rootList = 0;
  for (hslint i = 1; i <= n; i++) {
    if (nv[i] == 0) {
      hslint pr = -ipe[i];
      link[i] = chainHead[pr];
      chainHead[pr] = i;
    } else if (ipe[i] == 0) {
      link[i] = rootList;
      rootList = i;
    } else {
      hslint f = -ipe[i];
      link[i] = fchild[f];
      fchild[f] = i;
    }
  }
  // 2. one exchange pass over every child list: a child changes places with the sibling after
  //    it when that sibling's front size is strictly smaller
  for (hslint f = 1; f <= n; f++) {
    hslint prev = 0, cur = fchild[f];
    while (cur != 0 && link[cur] != 0) {
      hslint nxt = link[cur];
      if (nv[nxt] < nv[cur]) {
        link[cur] = link[nxt];
        link[nxt] = cur;
        if (prev == 0) fchild[f] = nxt;
        else link[prev] = nxt;
        prev = nxt;
      } else {
        prev = cur;
        cur = nxt;
      }
    }
  }
  // 3./4. postorder numbering with amalgamation
  for (hslint i = 1; i <= n; i++) iter[i] = fchild[i];
  hslint k = 0, pos = 0;
  for (hslint r = rootList; r != 0; r = link[r]) {
    hslint v = r;
    while (true) {
      if (iter[v] != 0) {
        hslint c = iter[v];
        iter[v] = link[c];
        v = c;
        continue;
      }
      // v's subtree is finished: v opens a node
      hslint children = 0, merged = 0;
      for (hslint c = fchild[v]; c != 0; c = link[c]) children++;
      for (hslint c = chainHead[v]; c != 0; c = link[c]) merged++;
      k++;
      nelim[k] = 1 + merged;
      nfront[k] = nv[v];
      nstk[k] = children;
      node[v] = k;
      perm[v] = ++pos;
      for (hslint c = chainHead[v]; c != 0; c = link[c]) {
        node[c] = k;
        perm[c] = ++pos;
      }
      if (k > 1) {
        bool ruleA = children == 1 && nfront[k - 1] - nelim[k - 1] == nfront[k];
        bool ruleB = children >= 1 && nelim[k] < nemin && nelim[k - 1] < nemin;
        if (ruleA || ruleB) {
          nstk[k - 1] = nstk[k - 1] + nstk[k] - 1;
          nfront[k - 1] = nfront[k] + nelim[k - 1];
          nelim[k - 1] += nelim[k];
          node[v] = k - 1;
          for (hslint c = chainHead[v]; c != 0; c = link[c]) node[c] = k - 1;
          k--;
        }
      }
      if (v == r) break;
      v = -ipe[v];
    }
  }
  *nsteps = k;
  return 0;
}

// ---- entry map and permuted structure --------------------------------------------------------

int ma57md_(hslint *n_, hslint *ne_, int *irn, int *jcn, hslint *map_, hslint *irnprm_, hslint *lrow_,
            hslint *perm_, hslint *iw2_, hslint *iw_) {
  // iw: per pivot position the slot count, then the running row ends; iw2: per pivot position
  // the number of diagonal entries seen (iw2(1) returns S at the end).
  const hslint n = *n_, ne = *ne_;
  Arr1 map(map_), irnprm(irnprm_), lrow(lrow_), perm(perm_), iw2(iw2_), cnt(iw_);
  for (hslint q = 1; q <= n; q++) {
    cnt[q] = 1;
    iw2[q] = 0;
  }
  hslint s = n + ne;
  for (hslint k = 0; k < ne; k++) {
    hslint i = irn[k], j = jcn[k];
    if (std::min(i, j) < 1 || std::max(i, j) > n) {
      s--;
    } else if (i == j) {
      hslint q = perm[i];
      if (iw2[q] == 0) s--;
      else cnt[q]++;
      iw2[q]++;
    } else {
      cnt[std::min(perm[i], perm[j])]++;
    }
  }
  hslint end = 0;
  for (hslint q = 1; q <= n; q++) {
    lrow[q] = cnt[q];
    end += cnt[q];
    cnt[q] = end;  // last slot of row q
  }
  // var of each pivot position, through the diagonal slots: every diagonal slot of a row holds
  // the row's own variable (a repeated diagonal entry has a slot of its own, and a slot left
  // unwritten would hand the factorization a stale index)
  for (hslint v = 1; v <= n; v++) {
    hslint q = perm[v];
    hslint first = cnt[q] - lrow[q] + 1;
    hslint ndiag = std::max<hslint>(1, iw2[q]);
    for (hslint slot = first; slot < first + ndiag; slot++) irnprm[slot] = v;
    // iw2 becomes the current last diagonal slot of the row
    iw2[q] = first + ndiag - 1;
  }
  for (hslint k = 0; k < ne; k++) {
    hslint i = irn[k], j = jcn[k];
    if (std::min(i, j) < 1 || std::max(i, j) > n) {
      map[k + 1] = 0;
    } else if (i == j) {
      hslint q = perm[i];
      map[k + 1] = iw2[q];
      iw2[q]--;
    } else {
      hslint q = std::min(perm[i], perm[j]);
      hslint slot = cnt[q];
      cnt[q]--;
      irnprm[slot] = (perm[i] == q) ? j : i;
      map[k + 1] = slot;
    }
  }
  iw2[1] = s;
  return 0;
}

// ---- forecasts -------------------------------------------------------------------------------

int ma57nd_(hslint *n_, hslint *lenr_, hslint *na_, hslint *ne_, hslint *nd_, hslint *nsteps_, hslint *lstki_,
            hslint *lstkr_, hslint *info_, double *rinfo) {
  const hslint n = *n_, nsteps = *nsteps_;
  Arr1 lenr(lenr_), nstk(na_), nelim(ne_), nfront(nd_), stki(lstki_), stkr(lstkr_), info(info_);
  hslint total = 0;
  for (hslint q = 1; q <= n; q++) total += lenr[q];
  const hslint L = total;
  hslint top = 0, rs = 0, is = 0, r = 0, f0 = 3, lr = L, d = 0;
  info[9] = info[11] = L;
  info[10] = info[12] = n + L + 5;
  for (hslint k = 1; k <= nsteps; k++) {
    const hslint p = nelim[k], f = nfront[k], c = nstk[k];
    const hslint u = p * (p + 1) / 2 + f * f + r + rs;
    info[11] = std::max(info[11], u + lr);
    info[9] = std::max(info[9], u + L);
    for (hslint q = d + 1; q <= d + p; q++) {
      lr -= lenr[q];
      rinfo[0] += static_cast<double>(lenr[q]);
    }
    for (hslint t = 0; t < c && top > 0; t++, top--) {
      is -= stki[top];
      rs -= stkr[top];
      rinfo[0] += static_cast<double>(stkr[top]);
    }
    const double fd = static_cast<double>(f), pd = static_cast<double>(p);
    rinfo[1] += (12.0 * fd + 6.0 * fd * fd - (pd + 1.0) * (6.0 * fd + 6.0 - (2.0 * pd + 1.0))) * pd / 6.0 + pd;
    if (p < f) {
      top++;
      stkr[top] = (f - p) * (f - p + 1) / 2;
      stki[top] = f - p + 1;
      rs += stkr[top];
      is += stki[top];
    }
    const hslint g = f0 + f + 2;
    const hslint used = (k == nsteps) ? is + g : f0 + f + (n - d - p) + is + 4;
    info[12] = std::max(info[12], lr + used);
    info[10] = std::max(info[10], L + used);
    r += p * (p + 1) / 2 + (f - p) * p;
    info[7] = std::max(info[7], f);
    d += p;
    f0 = g;
  }
  info[5] = r;
  info[6] = f0;
  info[8] = nsteps;
  return 0;
}

// ---- the analysis ----------------------------------------------------------------------------

namespace {

// Orderings 0 and 2: adjacency structure, then the approximate minimum degree ordering. The
// tree comes back as father links in KEEP(N+43..) and front sizes in IWORK(4N+1..).
void orderByAmd(hslint n, hslint ne, int *irn, int *jcn, hslint lkeep, Arr1 keep, Arr1 iwork, bool dense,
                Arr1 info) {
  hslint *iw = &keep[4 * n + 43];
  hslint iwlen = lkeep - 4 * n - 42;
  hslint *pe = &keep[n + 43];
  hslint *len = &keep[3 * n + 43];
  hslint pfree = 0;
  hslint dummy[20] = {0};
  ma57gd_(&n, &ne, irn, jcn, iw, pe, len, &iwork[1], &pfree, dummy, &info[1]);
  hslint icntl[10] = {6, 6, -1, dense ? 1 : -1, 2139062143, 0, 0, 0, 0, 0};
  hslint ainfo[10];
  double arinfo[10];
  mc47bd_(&n, &iwlen, pe, &pfree, len, iw, &iwork[4 * n + 1], &iwork[n + 1], &iwork[2 * n + 1],
          &iwork[3 * n + 1], &iwork[1], &keep[1], &keep[2 * n + 43], icntl, ainfo, arinfo);
  info[13] = ainfo[1];
}

// Ordering 1: the order given in KEEP(1..N).
void orderGiven(hslint n, hslint ne, int *irn, int *jcn, hslint lkeep, Arr1 keep, Arr1 iwork, Arr1 info) {
  hslint *iw = &keep[4 * n + 43];
  hslint lw = lkeep - 4 * n - 42;
  hslint iwfr = 0;
  hslint dummy[20] = {0};
  ma57jd_(&n, &ne, irn, jcn, &keep[1], iw, &keep[n + 43], &keep[3 * n + 43], &iwork[n + 1], &iwfr, dummy, &info[1]);
  hslint ncmpa = 0;
  ma57kd_(&n, &keep[n + 43], iw, &lw, &iwfr, &keep[1], &iwork[1], &iwork[4 * n + 1], &iwork[n + 1], &ncmpa,
          &iwork[2 * n + 1]);
  info[13] = ncmpa;
}

// Ordering 3: minimum degree in the manner of MA27, in KEEP(2N+43..LKEEP) and IWORK.
void orderMinimumDegree(hslint n, hslint ne, int *irn, int *jcn, hslint lkeep, Arr1 keep, Arr1 iwork,
                        hslint densePercent, Arr1 info) {
  ma57MinimumDegree(n, ne, irn, jcn, &keep[2 * n + 43], lkeep - 2 * n - 42, &keep[n + 43], &iwork[4 * n + 1],
                    &iwork[1], densePercent, &info[1]);
}

}  // namespace

int vpr_ma57ad_(hslint *n_, hslint *ne_, int *irn, int *jcn, hslint *lkeep_, hslint *keep_, hslint *iwork_,
                hslint *icntl_, hslint *info_, double *rinfo_) {
  Arr1 keep(keep_), iwork(iwork_), icntl(icntl_), info(info_);
  DArr1 rinfo(rinfo_);
  for (int k = 1; k <= 40; k++) info[k] = 0;
  for (int k = 1; k <= 20; k++) rinfo[k] = 0.0;
  hslint n = *n_, ne = *ne_;
  const hslint lkeep = *lkeep_;
  if (n < 1) {
    info[1] = -1;
    info[2] = n;
    return 0;
  }
  if (ne < 0) {
    info[1] = -2;
    info[2] = ne;
    return 0;
  }
  if (lkeep < ma57MinLkeep(n, ne)) {
    info[1] = -15;
    info[2] = lkeep;
    return 0;
  }
  if (icntl[6] == 1) {
    for (hslint i = 1; i <= n; i++) iwork[i] = 0;
    for (hslint i = 1; i <= n; i++) {
      hslint k = keep[i];
      if (k < 1 || k > n || iwork[k] != 0) {
        info[1] = -9;
        info[2] = i;
        return 0;
      }
      iwork[k] = i;
    }
  }
  keep[n + 3] = 0;  // no interrupted factorization pending
  hslint o = std::min<hslint>(icntl[6], 5);
  if (o == 4) {
    info[1] = -18;  // nested dissection is not part of this library
    return 0;
  }
  if (o == 5) o = 2;
  if (o == 0 || o == 1 || o == 3) {
    // used as it is
  } else {
    o = 2;
  }
  hslint reported = (icntl[6] < 0) ? icntl[6] : o;
  if (o == 0 || o == 2) orderByAmd(n, ne, irn, jcn, lkeep, keep, iwork, o == 2, info);
  else if (o == 1) orderGiven(n, ne, irn, jcn, lkeep, keep, iwork, info);
  else orderMinimumDegree(n, ne, irn, jcn, lkeep, keep, iwork, icntl[14], info);

  // Tree: father links KEEP(N+43..), front sizes IWORK(4N+1..). Results: eliminations per node
  // IWORK(1..N), front size per node IWORK(N+1..2N); work in IWORK(2N+1..4N) and the list area.
  hslint nsteps = 0, nemin = icntl[12];
  hslint *area = &keep[4 * n + 43];
  ma57ld_(&n, &keep[n + 43], &iwork[4 * n + 1], &iwork[2 * n + 1], &iwork[1],
          &keep[3 * n + 43], &keep[2 * n + 43], &keep[1], &nsteps, &iwork[3 * n + 1], area, &iwork[n + 1], &nemin,
          area + n);
  keep[n + 1] = nsteps;

  ma57md_(&n, &ne, irn, jcn, &keep[4 * n + 43],
          &keep[4 * n + 43 + std::max(n, ne)], &keep[n + 43], &keep[1], &iwork[3 * n + 1], &iwork[2 * n + 1]);
  const hslint s = iwork[3 * n + 1];
  keep[n + 2] = s;

  ma57nd_(&n, &keep[n + 43], &keep[3 * n + 43], &iwork[1], &iwork[n + 1], &nsteps,
          &iwork[2 * n + 1], &iwork[3 * n + 1], info_, rinfo_);

  info[36] = reported;
  hslint t = 1;
  if (icntl[7] == 4) t = n + 6;
  if (icntl[15] == 1) t += n;
  info[9] = std::max(info[9] + t, s + 1 + t);
  info[11] = std::max(info[11] + t, s + 1 + t);
  info[10] = std::max(info[10], n + 5 + s);
  info[12] = std::max(info[12], n + 5 + s);
  if (icntl[15] == 1) {
    info[9] = std::max(info[9], t + 3 * (n + s));
    info[11] = std::max(info[11], t + 3 * (n + s));
    info[10] = std::max(info[10], 5 * n + 1 + 3 * s);
    info[12] = std::max(info[12], 5 * n + 1 + 3 * s);
  }
  return 0;
}
