// MA57 factor space: the checks made while the factorization places a front, stores a node's
// index data and runs its final stage; the in-place compression of the stacks against the
// unread input; the restart record that lets a call resume after the caller enlarged FACT or
// IFACT; the move of the data in use after such an enlargement (vpr_ma57ed_); and the machine
// constants.
#include <algorithm>
#include <cfloat>

#include "factor/ma57.h"
#include "factor/ma57_factor.h"

int ma57pd_(double *fact, hslint *ifact, hslint *j1, hslint *j2, hslint *itop, int *real) {
  if (*j2 == *itop) return 0;
  const hslint shift = *itop - *j2;
  if (*real) {
    for (hslint j = *j2 - 1; j >= *j1 + 1; j--) fact[j + shift - 1] = fact[j - 1];
  } else {
    for (hslint j = *j2 - 1; j >= *j1 + 1; j--) ifact[j + shift - 1] = ifact[j - 1];
  }
  *j1 += shift;
  *j2 = *itop;
  return 0;
}

double fd15ad_(int code) {
  switch (code) {
    case 1: return DBL_EPSILON;
    case 2: return DBL_MIN;
    case 3: return DBL_MAX;
    default: return 0.0;
  }
}

namespace {

hslint square(hslint m) { return m * m; }

void compressReals(Ma57Fact &st) {
  int real = 1;
  ma57pd_(st.fact, st.ifact, &st.rss, &st.riS, &st.rrp, &real);
  st.ncmpR++;
}

void compressInts(Ma57Fact &st) {
  int real = 0;
  ma57pd_(st.fact, st.ifact, &st.iss, &st.iiS, &st.irp, &real);
  st.ncmpI++;
}

// The real need reported when counting mode ends the call.
void finalRealNeed(Ma57Fact &st) {
  if (st.kind == 4) st.needRc += st.n;
}

}  // namespace

void ma57TrackRealNeed(Ma57Fact &st) {
  // In counting mode the front sits at 1 and INFO(40) holds the block data not stored: the
  // front would have started s(s+1)/2 above that data, on the next line.
  const hslint a = st.counting() ? ma57FrontStart(1 + st.info[39] + st.s * (st.s + 1) / 2) - st.info[39] : st.aFront;
  const hslint base = a + st.info[39] - 1 + square(st.f) + st.realStack();
  st.needRc = std::max(st.needRc, base + st.realUnread());
  st.needRnc = std::max(st.needRnc, base + st.L);
  if (st.phasedNeeds && !st.counting()) {
    // the block data placed c positions further on (c mod 8 = ph): the front starts on the
    // line at or after that of fe + c + s(s+1)/2
    const hslint from = st.fe + st.s * (st.s + 1) / 2;
    for (hslint ph = 0; ph < 8; ph++) {
      const hslint at = ma57FrontStart(from + ph) - ph;
      const hslint b = at + st.info[39] - 1 + square(st.f) + st.realStack();
      st.needRcAt[ph] = std::max(st.needRcAt[ph], b + st.realUnread());
      st.needRncAt[ph] = std::max(st.needRncAt[ph], b + st.L);
    }
  }
}

// The integer need is what the index check asks for with the stack compressed against the
// unread input, so that a call with LIFACT = INFO(18) passes every check (the last node's
// included).
void ma57TrackIntNeed(Ma57Fact &st) {
  const hslint c = st.f - st.p - st.zAside;
  const hslint base = st.ife + st.f - 1 + (c > 0 ? c + 1 : 0) + st.n + 2 - st.npiv + st.intStack();
  st.needIc = std::max(st.needIc, base + st.intUnread());
  st.needInc = std::max(st.needInc, base + st.L);
}

bool ma57CheckFrontSpace(Ma57Fact &st) {
  ma57TrackRealNeed(st);
  auto fits = [&]() { return st.aFront - 1 + square(st.f) <= st.rss; };
  if (fits()) return true;
  compressReals(st);
  if (fits()) return true;
  if (st.icntl[7] == 0) {
    if (!st.counting()) {
      // the block data stored so far is what counting mode discards
      st.info[39] += st.fe - 1;
      st.info[0] = -3;
    }
    st.aFront = 1;
    st.fe = 1;
    if (fits()) return true;
    // Counting ends here, so the need of the later fronts is unknown: report at least the
    // analysis' forecast (INFO(9), still as the analysis left it), so that the caller's next
    // attempt gets past this front instead of creeping up on it.
    st.needRc = std::max(st.needRc, st.info[8] - st.T);
    finalRealNeed(st);
    return false;
  }
  ma57SaveRestart(st, MA57_RESTART_FRONT);
  st.info[0] = 10;
  return false;
}

bool ma57CheckIndexSpace(Ma57Fact &st) {
  ma57TrackIntNeed(st);
  const hslint c = st.f - st.p - st.zAside;
  auto fits = [&]() { return st.ife + st.f - 1 + (c > 0 ? c + 1 : 0) + st.n + 2 - st.npiv <= st.iss; };
  if (fits()) return true;
  compressInts(st);
  if (fits()) return true;
  if (st.icntl[7] == 0) {
    // the later nodes are not reached: report at least the analysis' forecast (INFO(10))
    st.info[0] = -4;
    st.needIc = std::max(st.needIc, st.info[9]);
    return false;
  }
  ma57SaveRestart(st, MA57_RESTART_INDEX);
  st.info[0] = 11;
  return false;
}

bool ma57CheckFinalSpace(Ma57Fact &st) {
  const hslint r = st.n - st.npiv;
  const hslint intNeed = 3 * r + st.ife - 3;
  const hslint realNeed = st.fe - 1 + r + st.n2x2;
  st.needIc = std::max(st.needIc, intNeed);
  st.needInc = std::max(st.needInc, intNeed);
  st.needRc = std::max(st.needRc, realNeed);
  st.needRnc = std::max(st.needRnc, realNeed);
  const bool intsOk = intNeed <= st.lifact, realsOk = realNeed <= st.LL;
  if (intsOk && realsOk) return true;
  if (st.icntl[7] == 0) {
    if (!intsOk) {
      st.info[0] = -4;
      st.needIc = std::max(st.needIc, intNeed);
    } else {
      st.info[0] = -3;
      st.needRc = std::max(st.needRc, realNeed);
      finalRealNeed(st);
    }
    return false;
  }
  ma57SaveRestart(st, MA57_RESTART_FINAL);
  st.info[0] = realsOk ? 11 : 10;
  return false;
}

void ma57SaveRestart(Ma57Fact &st, hslint kind) {
  st.info[34] = st.nStatic;
  st.R(1) = kind;
  st.R(2) = st.nblk;
  st.R(3) = st.n2x2;
  st.R(4) = st.ndelay;
  st.R(5) = st.ncmpI;
  st.R(6) = st.neg;
  st.R(7) = st.maxFront;
  st.R(8) = st.ife;
  st.R(9) = st.aFront;
  st.R(10) = st.fe;
  st.R(11) = st.realStack() + st.realUnread();
  st.R(12) = st.intStack() + st.intUnread();
  st.R(13) = st.riS;
  st.R(14) = st.iiS;
  st.R(15) = st.iss;
  st.R(16) = st.rss;
  st.R(17) = st.needIc;
  st.R(18) = st.needRc;
  st.R(19) = st.irp;
  st.R(20) = st.rrp;
  st.R(21) = st.npiv;
  st.R(22) = st.ownSoFar;
  st.R(23) = st.ownCur;
  st.R(24) = st.f;
  st.R(25) = st.s;
  st.R(26) = st.zAside;
  st.R(27) = kind == MA57_RESTART_FRONT ? st.nElems : st.p;
  st.R(28) = st.node;
  st.R(29) = st.needInc;
  st.R(30) = st.needRnc;
  st.R(31) = st.realStack() + st.L;
  st.R(32) = st.intStack() + st.L;
  st.R(33) = st.realStack();
  st.R(34) = st.intStack();
  if (st.kind == 2 || st.kind == 3) st.R(35) = st.signRef;
  if (st.kind == 4) st.R(36) = st.phase;
  st.R(37) = st.zPiv;
  st.R(38) = st.zOff;
  st.R(39) = st.zRows;
  st.R(40) = st.nStatic;
  st.rinfo[2] = st.opsAssembly;
  st.rinfo[3] = st.opsElim;
  st.rinfo[4] = st.opsBlas;
}

void ma57LoadRestart(Ma57Fact &st) {
  const hslint kind = st.R(1);
  st.info[0] = 0;
  st.info[1] = 0;
  st.nblk = st.R(2);
  st.n2x2 = st.R(3);
  st.ndelay = st.R(4);
  st.neg = st.R(6);
  st.maxFront = st.R(7);
  st.ife = st.R(8);
  st.aFront = st.R(9);
  st.fe = st.R(10);
  st.riS = st.R(13);
  st.iiS = st.R(14);
  st.iss = st.R(15);
  st.rss = st.R(16);
  st.needIc = st.R(17);
  st.needRc = st.R(18);
  st.irp = st.R(19);
  st.rrp = st.R(20);
  st.npiv = st.R(21);
  st.ownSoFar = st.R(22);
  st.ownCur = st.R(23);
  st.f = st.R(24);
  st.s = st.R(25);
  st.zAside = st.R(26);
  st.nElems = kind == MA57_RESTART_FRONT ? st.R(27) : 0;
  st.p = kind == MA57_RESTART_FRONT ? 0 : st.R(27);
  st.node = st.R(28);
  st.needInc = st.R(29);
  st.needRnc = st.R(30);
  st.signRef = (st.kind == 2 || st.kind == 3) ? st.R(35) : 0;
  st.phase = st.kind == 4 ? st.R(36) : 1;
  st.zPiv = st.R(37);
  st.zOff = st.R(38);
  st.zRows = st.R(39);
  st.nStatic = st.R(40);
  st.info[22] = st.ndelay;
  st.info[31] = st.zPiv;
  st.info[32] = st.zOff;
  st.info[33] = st.zRows;
  st.ncmpR = st.ncmpI = 0;
  st.opsAssembly = st.rinfo[2];
  st.opsElim = st.rinfo[3];
  st.opsBlas = st.rinfo[4];
  st.R(1) = MA57_RESTART_NONE;
}

int vpr_ma57ed_(hslint *n, hslint *ic, hslint *keep, double *fact, hslint *lfact, double *newfac, hslint *lnew,
                hslint *ifact, hslint *lifact, hslint *newifc, hslint *linew, hslint *info) {
  info[0] = info[1] = 0;
  auto R = [&](hslint i) -> hslint & { return keep[*n + 1 + i]; };
  if (*ic > 0) {
    if (*lifact >= *linew) {
      info[0] = -7;
      info[1] = *linew;
      return 0;
    }
    const hslint d = *linew - *lifact;
    const hslint low = std::max<hslint>(R(15) + 1, 1);
    for (hslint j = *lifact; j >= low; j--) newifc[j + d - 1] = ifact[j - 1];
    R(14) += d;
    R(15) += d;
    R(19) += d;
    if (*ic == 1) return 0;
  }
  if (*lfact >= *lnew) {
    info[0] = -7;
    info[1] = *lnew;
    return 0;
  }
  const hslint d = *lnew - *lfact;
  const hslint low = std::max<hslint>(R(16) + 1, 1);
  for (hslint j = *lfact; j >= low; j--) newfac[j + d - 1] = fact[j - 1];
  R(13) += d;
  R(16) += d;
  R(20) += d;
  return 0;
}
