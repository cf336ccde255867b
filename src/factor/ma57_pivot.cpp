// MA57 pivot selection inside a front: threshold 1x1/2x2 pivoting (kind 1), pivots in order
// with a zero or sign test (kinds 2 and 3), pivots in order with a diagonal modification that
// keeps every pivot positive (kind 4), static pivoting of the last candidates of a front, the
// static trigger and the setting aside of zero rows.
#include <algorithm>
#include <cmath>

#include "factor/ma57_factor.h"

namespace {

enum Verdict { REJECT = 0, ONE_BY_ONE = 1, TWO_BY_TWO = 2, FAIL = -1 };

// Largest modulus of the n doubles at v. Four running maxima let the loads overlap; a maximum
// does not depend on the order of its terms, so the result is exactly that of one running
// maximum (a NaN is never taken, as with std::max).
double maxAbs(const double *v, hslint n) {
  double m0 = 0.0, m1 = 0.0, m2 = 0.0, m3 = 0.0;
  hslint i = 0;
  for (; i + 4 <= n; i += 4) {
    m0 = std::max(m0, std::fabs(v[i]));
    m1 = std::max(m1, std::fabs(v[i + 1]));
    m2 = std::max(m2, std::fabs(v[i + 2]));
    m3 = std::max(m3, std::fabs(v[i + 3]));
  }
  for (; i < n; i++) m0 = std::max(m0, std::fabs(v[i]));
  return std::max(std::max(m0, m1), std::max(m2, m3));
}

// Largest modulus of column k over the unpivoted rows p..f-1 other than k and skip (row k's
// entries left of the diagonal included). Row k is read across the columns; column k below the
// diagonal is contiguous and is scanned around skip.
double columnMaxExcept(Ma57Fact &st, hslint k, hslint skip) {
  double m = 0.0;
  for (hslint i = st.p; i < k; i++)
    if (i != skip) m = std::max(m, std::fabs(st.W(k, i)));
  const double *col = &st.W(0, k);
  if (skip > k && skip < st.f) {
    m = std::max(m, maxAbs(col + k + 1, skip - k - 1));
    m = std::max(m, maxAbs(col + skip + 1, st.f - skip - 1));
  } else {
    m = std::max(m, maxAbs(col + k + 1, st.f - k - 1));
  }
  return m;
}

// Kind 1: the threshold tests of column k in the block ending at e. On TWO_BY_TWO, q is the
// partner column.
Verdict testThreshold(Ma57Fact &st, hslint k, hslint e, hslint &q) {
  const double akk = st.W(k, k);
  double amax = 0.0;
  hslint jmax = -1;
  for (hslint c = k - 1; c >= st.p; c--) {
    double v = std::fabs(st.W(k, c));
    if (v > amax) { amax = v; jmax = c; }
  }
  for (hslint i = k + 1; i < e; i++) {
    double v = std::fabs(st.W(i, k));
    if (v > amax) { amax = v; jmax = i; }
  }
  double rmax = e < st.f ? maxAbs(&st.W(e, k), st.f - e) : 0.0;
  if (std::max(std::fabs(akk), amax) <= st.tol) return REJECT;
  if (std::fabs(akk) > st.u * std::max(amax, rmax)) return ONE_BY_ONE;
  if (st.p + 1 == st.s || amax <= st.tol || jmax < 0) return REJECT;
  q = jmax;
  if (rmax < amax) rmax = columnMaxExcept(st, k, q);
  const double tmax = columnMaxExcept(st, q, k);
  const double aqq = st.W(q, q);
  const double akq = q < k ? st.W(k, q) : st.W(q, k);
  const double delta = akk * aqq - akq * akq;
  double m = std::max(std::fabs(akk), std::fabs(aqq));
  if (m == 0.0) m = 1.0;
  const double ad = std::fabs(delta);
  if (ad / m <= st.tol) return REJECT;
  if (st.u * (std::fabs(aqq) * rmax + amax * tmax) > ad) return REJECT;
  if (st.u * (std::fabs(akk) * tmax + amax * rmax) > ad) return REJECT;
  return TWO_BY_TWO;
}

void failPivot(Ma57Fact &st, hslint code) {
  st.info[0] = code;
  st.info[1] = st.npiv + 1;
}

// Kinds 2 and 3: zero test and sign reference of the next pivot in order.
Verdict testInOrder(Ma57Fact &st, hslint k) {
  const double akk = st.W(k, k);
  if (std::fabs(akk) <= st.tol) {
    failPivot(st, -5);
    return FAIL;
  }
  const hslint sign = akk > 0 ? 1 : -1;
  if (st.signRef == 0) {
    st.signRef = sign;
  } else if (sign != st.signRef) {
    if (st.kind == 2) {
      failPivot(st, -6);
      return FAIL;
    }
    st.info[25]++;
    st.signRef = sign;
  }
  return ONE_BY_ONE;
}

// Kind 4, phase 2: the pivot is raised to at least max(sum of its column, tau*gamma).
Verdict modifyPivot(Ma57Fact &st, hslint k, hslint v) {
  st.phase = 2;
  if (st.info[26] == 0) st.info[26] = st.npiv + 1;
  double sigma = 0.0;
  for (hslint i = k + 1; i < st.f; i++) sigma += std::fabs(st.W(i, k));
  const double tg = st.mod(2) * st.mod(1);
  const double delta = std::max(0.0, std::max(sigma, tg) - st.W(k, k));
  st.W(k, k) += delta;
  if (st.W(k, k) == 0.0) {
    failPivot(st, -5);
    return FAIL;
  }
  st.rinfo[14] = std::min(st.rinfo[14], st.W(k, k));
  st.mod(5 + v) = delta;
  return ONE_BY_ONE;
}

// Kind 4, phase 1: the pivot stays as it is while the estimated diagonals of the rows it
// updates stay above -mu*gamma; otherwise the factorization moves to phase 2 for good.
Verdict testKindFour(Ma57Fact &st, hslint k) {
  const hslint v = std::llabs(st.list()[k]);
  if (st.phase == 2) return modifyPivot(st, k, v);
  const double akk = st.W(k, k);
  if (std::fabs(akk) <= st.tol) return modifyPivot(st, k, v);
  if (st.signRef == 0) st.signRef = akk > 0 ? 1 : -1;
  const double gamma = st.mod(1), tau = st.mod(2), mu = st.mod(3);
  if (!(akk >= tau * gamma && -mu * st.mod(4) <= st.mod(5))) return modifyPivot(st, k, v);
  st.mod(4) = 0.0;
  st.mod(5) = 0.0;
  for (hslint i = k + 1; i < st.f; i++) {
    const hslint w = std::llabs(st.list()[i]);
    const double aik = st.W(i, k);
    double &est = st.mod(5 + w);
    est -= aik * aik / akk;
    st.mod(4) = std::max(st.mod(4), est);
    st.mod(5) = std::min(st.mod(5), est);
    if (est < -mu * gamma) return modifyPivot(st, k, v);
  }
  st.mod(5 + v) = 0.0;
  st.rinfo[14] = std::min(st.rinfo[14], akk);
  return ONE_BY_ONE;
}

// One cycle of candidates over the unpivoted columns of the block ending at e; every accepted
// pivot is moved to position p and eliminated at once. Returns the number of pivots, or -1 on a
// stop.
hslint searchBlock(Ma57Fact &st, hslint e, bool last) {
  hslint found = 0;
  hslint cand = st.p;
  hslint tries = e - st.p;
  while (st.p < e && tries > 0) {
    const hslint k = cand < e ? cand : st.p;
    hslint q = -1;
    Verdict v;
    if (st.kind == 1)
      v = testThreshold(st, k, e, q);
    else if (st.kind == 4)
      v = testKindFour(st, k);
    else
      v = testInOrder(st, k);
    if (v == FAIL) return -1;
    if (v == REJECT) {
      tries--;
      cand = k + 1;
      continue;
    }
    if (v == ONE_BY_ONE) {
      ma57Interchange(st, k, st.p);
      if (!ma57Eliminate1(st, e, last)) return -1;
      found += 1;
      cand = k + 1;
    } else {
      hslint lo = std::min(k, q), hi = std::max(k, q);
      ma57Interchange(st, lo, st.p);
      if (hi == st.p) hi = lo;
      ma57Interchange(st, hi, st.p + 1);
      if (!ma57Eliminate2(st, e, last)) return -1;
      found += 2;
      cand = std::max(k, q) + 1;
    }
    if (cand < st.p) cand = st.p;
    tries = e - st.p;
  }
  return found;
}

// The remaining fully summed columns pivoted in order, tiny ones replaced by the static value.
bool staticPivots(Ma57Fact &st) {
  while (st.p < st.s) {
    double &akk = st.W(st.p, st.p);
    if (std::fabs(akk) < st.staticValue) {
      akk = akk < 0 ? -st.staticValue : st.staticValue;
      st.nStatic++;
    }
    if (!ma57Eliminate1(st, st.s, true)) return false;
  }
  return true;
}

}  // namespace

void ma57KindFourSetup(Ma57Fact &st) {
  // Initial diagonal estimate of each variable: the sum of its diagonal slots.
  for (hslint v = 1; v <= st.n; v++) st.mod(5 + v) = 0.0;
  hslint slot = 0;
  const hslint first = st.riS;
  for (hslint q = 1; q <= st.n; q++) {
    const hslint v = st.iwork[q - 1];
    const hslint len = st.K(st.n + 42 + q);
    for (hslint j = 0; j < len; j++, slot++)
      if (st.I(st.iiS + slot) == v) st.mod(5 + v) += st.F(first + slot);
  }
  double gamma = 1.0, dmin = 0.0;
  for (hslint v = 1; v <= st.n; v++) {
    gamma = std::max(gamma, std::fabs(st.mod(5 + v)));
    dmin = std::min(dmin, st.mod(5 + v));
  }
  st.mod(1) = gamma;
  st.mod(2) = std::cbrt(fd15ad_(1));
  st.mod(3) = static_cast<double>(0.1f);
  st.mod(4) = gamma;
  st.mod(5) = dmin;
  st.rinfo[14] = fd15ad_(3);
  st.phase = 1;
}

Ma57Step ma57PivotFront(Ma57Fact &st) {
  st.p = 0;
  st.zAside = 0;
  if (st.s == 0) return MA57_GO_ON;
  st.u = st.u0;
  hslint nb = std::min(st.nb0, st.s);
  hslint bstart = 0;
  for (;;) {
    const hslint e = std::min(bstart + nb, st.s);
    const bool last = e == st.s;
    const hslint first = st.p;
    const hslint found = searchBlock(st, e, last);
    if (found < 0) return MA57_STOP;
    if (!last) {
      if (found > 0) {
        ma57BlockUpdate(st, first, e, nb);
        bstart = st.p;
      } else {
        nb *= 2;
      }
      continue;
    }
    if (st.p == st.s || !st.staticActive) break;
    st.u /= 10.0;
    if (st.u < st.thresholdFloor) {
      if (!staticPivots(st)) return MA57_STOP;
      break;
    }
  }
  return MA57_GO_ON;
}

void ma57StaticTrigger(Ma57Fact &st) {
  if (st.cntl[3] > 0.0 && static_cast<double>(st.ndelay) > static_cast<double>(st.n) * st.cntl[4])
    st.staticActive = true;
}

// Unpivoted fully summed columns that are zero to within CNTL(2) are moved to the start of the
// unpivoted part (positions p..p+z-1) by symmetric interchanges, so that the front stays a
// consistent symmetric matrix; they are never pivoted and stay out of the contribution block.
void ma57SetZeroRowsAside(Ma57Fact &st) {
  st.zAside = 0;
  if (st.icntl[15] != 1 || st.p >= st.s) return;
  hslint j = st.s - 1;
  while (j >= st.p + st.zAside) {
    double m = columnMaxExcept(st, j, -1);
    m = std::max(m, std::fabs(st.W(j, j)));
    if (m <= st.tol) {
      ma57Interchange(st, j, st.p + st.zAside);
      st.zAside++;
      // position j now holds the column that was at p+z-1: examine it again
      if (j < st.p + st.zAside) break;
    } else {
      j--;
    }
  }
}
