// MA57 numerical factorization: P A P^T = L D L^T by the multifrontal method over the assembly
// tree of the analysis, with 1x1 and 2x2 pivots chosen in each front (ma57_pivot.cpp), the
// factors compacted in place below the front, and the contribution blocks on a stack at the
// top of FACT and IFACT (space checks, compression and restart in ma57_space.cpp).
//
// The factors (read by the solve): IFACT(1) one past the block data, IFACT(2) the last entry of
// the 2x2 area, IFACT(3) the number of blocks; from IFACT(4) one record per block: NCOLS,
// NROWS, then NCOLS variables (pivots first, both members of a 2x2 pivot negated). FACT holds
// per block the packed pivot block (D^-1 on the diagonal, L11 below it) and then -L21 by
// columns; the off-diagonal entries of the inverse 2x2 pivots follow the block data.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "context/context.h"
#include "factor/ma57.h"
#include "factor/ma57_factor.h"
#include "factor/ma57_scale.h"
#include "linalg/blas.h"
#include "platform/platform.h"

namespace {

hslint tri(hslint m) { return m * (m + 1) / 2; }

// ---- Threads on large fronts -------------------------------------------------------------------
//
// The dense work of a large front is a row of independent panel products (each writes its own
// columns of the front and reads only pivot columns that no panel writes). A team of threads
// shares the panels out, each member running its products sequentially: every panel gets the
// same call with the same data as on one thread, so the factors are the same at every thread
// count. The team size is the BLAS layer's choice for products shared out in a team (none below
// the work where a member pays, at most the count the solve asked for), at most one thread per
// panel; smaller fronts stay on the calling thread. A BLAS library loaded at run time is left to one calling thread, since it need not
// be safe to call from several at once.
int teamFor(const Ma57Fact &st, double work, hslint panels) {
  if (panels < 2 || st.ctx == nullptr || st.ctx->opt.blasoption == BLASOPTION_DYNAMIC) return 1;
  const int t = platformBlasThreadsFor(work, 4);
  return t > panels ? static_cast<int>(panels) : t;
}

// Clearing a front's entry, adding a child's entry to it or copying it to the stack, counted in
// multiply-adds of a product for the team's grain: these moves run at the speed of memory, some
// eight times slower per entry than a product's multiply-adds. Columns are moved in chunks.
constexpr double kMoveWork = 8.0;
constexpr hslint kColumnsPerChunk = 32;
constexpr double kAloneGrains = 4.0;

// Runs body(q) for q = 0..count-1, on a team of nt threads when nt > 1 (panels in order, each
// taken by the next free member: the first panels are the largest).
template <class Body>
void forPanels(int nt, hslint count, const Body &body) {
  if (nt <= 1) {
    for (hslint q = 0; q < count; q++) body(q);
    return;
  }
#pragma omp parallel for num_threads(nt) schedule(dynamic, 1)
  for (hslint q = 0; q < count; q++) body(q);
}

// ---- Entry checks and set-up -----------------------------------------------------------------

bool entryChecks(Ma57Fact &st) {
  hslint *info = st.info;
  info[16] = info[17] = 0;
  if (st.n < 1) { info[0] = -1; info[1] = st.n; return false; }
  if (st.ne < 0) { info[0] = -2; info[1] = st.ne; return false; }
  if (st.lkeep < ma57MinLkeep(st.n, st.ne)) { info[0] = -15; info[1] = st.lkeep; return false; }
  if (st.kind < 1 || st.kind > 4) { info[0] = -10; info[1] = st.kind; return false; }
  return true;
}

void shortReals(Ma57Fact &st) {
  hslint need = std::max(st.info[16], st.T + st.L + 1);
  if (st.scaling) need = std::max(need, 3 * (st.L + st.n) + st.T);
  st.info[0] = -3;
  st.info[1] = st.lfact;
  st.info[16] = need;
}

void shortInts(Ma57Fact &st) {
  hslint need = std::max(st.info[17], st.n + 5 + st.L);
  if (st.scaling) need = std::max(need, 5 * st.n + 3 * st.L + 1);
  st.info[0] = -4;
  st.info[1] = st.lifact;
  st.info[17] = need;
}

bool spaceChecks(Ma57Fact &st) {
  st.L = st.K(ma57KeepStructSize(st.n));
  st.T = 1 + (st.kind == 4 ? st.n + 5 : 0) + (st.scaling ? st.n : 0);
  st.LL = st.lfact - st.T;
  if (st.LL < st.L + 1) { shortReals(st); return false; }
  if (st.lifact < st.L + st.n + 5) { shortInts(st); return false; }
  if (st.scaling && st.lfact < 3 * (st.L + st.n) + st.T) { shortReals(st); return false; }
  if (st.scaling && st.lifact < 5 * st.n + 3 * st.L + 1) { shortInts(st); return false; }
  return true;
}

// Values to their slots of the permuted structure at the top of FACT, indices at the top of
// IFACT, and the inverse of the pivot order in IWORK.
void placeInput(Ma57Fact &st) {
  const hslint L = st.L, n = st.n;
  for (hslint q = st.LL - L + 1; q <= st.LL; q++) st.F(q) = 0.0;
  const hslint map = ma57KeepMap(n);
  double amax = 0.0;
  for (hslint k = 1; k <= st.ne; k++) {
    st.F(st.LL - L + st.K(map + k - 1)) = st.a[k - 1];
    amax = std::max(amax, std::fabs(st.a[k - 1]));
  }
  st.F(st.lfact) = amax;
  st.rinfo[17] = amax;
  const hslint str = ma57KeepStructure(n, st.ne);
  for (hslint q = 1; q <= L; q++) st.I(st.lifact - L + q) = st.K(str + q - 1);
  for (hslint v = 1; v <= n; v++) st.iwork[st.K(v) - 1] = v;
}

// Matching-based symmetric scaling of the input values (ICNTL(15) = 1): the scale factors go to
// FACT(LFACT-N..LFACT-1), the free parts of FACT and IFACT serve as work space (the space
// checks reserved enough), and FACT(LFACT) becomes the largest scaled modulus. Without it the
// extreme scale factors are 1.
void scaleInput(Ma57Fact &st) {
  if (!st.scaling) {
    st.rinfo[15] = st.rinfo[16] = 1.0;
    return;
  }
  const hslint n = st.n, L = st.L;
  double smin = 1.0, smax = 1.0;
  st.F(st.lfact) = ma57MatchingScale(n, L, &st.K(ma57KeepRowLengths(n)), &st.I(st.lifact - L + 1),
                                     &st.F(st.LL - L + 1), st.keep, st.iwork, st.ifact, st.fact,
                                     &st.F(st.lfact - n), &smin, &smax);
  st.rinfo[15] = smin;
  st.rinfo[16] = smax;
}

void parameters(Ma57Fact &st) {
  const double c1 = st.cntl[0];
  st.u0 = c1 < 0.0 ? 0.0 : (c1 < 0.5 ? c1 : 0.5);
  st.tol = std::max(0.0, st.cntl[1]);
  st.nb0 = std::max<hslint>(1, st.icntl[10]);
  if (st.cntl[3] > 0.0) {
    st.staticValue = st.cntl[3] * st.F(st.lfact);
    st.thresholdFloor = std::sqrt(st.u0 * st.cntl[3]);
    st.staticActive = st.cntl[4] == 0.0;
  } else {
    st.staticValue = st.thresholdFloor = 0.0;
    st.staticActive = false;
  }
}

void freshInit(Ma57Fact &st) {
  hslint *info = st.info;
  info[0] = info[1] = 0;
  for (int i = 13; i <= 34; i++) info[i] = 0;
  info[39] = 0;
  st.rinfo[2] = st.rinfo[3] = st.rinfo[4] = st.rinfo[13] = st.rinfo[14] = 0.0;
  for (hslint v = 1; v <= st.n; v++) st.K(v) = st.n + 1;
  for (hslint i = 1; i <= 5; i++) st.I(i) = 0;
  st.ife = 6;
  st.fe = 1;
  st.riS = st.rrp = st.LL - st.L + 1;
  st.rss = st.riS - 1;
  st.iiS = st.irp = st.lifact - st.L + 1;
  st.iss = st.iiS - 1;
  st.needRc = st.needRnc = st.L;
  st.needIc = st.needInc = st.n + 5 + st.L;
  st.nblk = st.n2x2 = st.ndelay = st.neg = st.maxFront = 0;
  st.npiv = st.ownSoFar = st.ownCur = st.node = st.p = 0;
  st.signRef = 0;
  st.phase = 1;
  st.zPiv = st.zOff = st.zRows = st.nStatic = 0;
  st.opsAssembly = st.opsElim = st.opsBlas = 0.0;
  if (st.kind == 4) ma57KindFourSetup(st);
}

// ---- One node ----------------------------------------------------------------------------------

bool inFront(Ma57Fact &st, hslint v) { return st.K(v) != st.n + 1; }

void appendToFront(Ma57Fact &st, hslint v) {
  st.list()[st.f] = v;
  st.f++;
  st.K(v) = st.f;
}

// Own variables, delayed pivots of the children, then the other variables of the front.
void buildFrontList(Ma57Fact &st) {
  const hslint n = st.n, t = st.node;
  st.f = 0;
  st.ownCur = 0;
  while (st.ownSoFar + st.ownCur < n) {
    const hslint v = st.iwork[st.ownSoFar + st.ownCur];
    if (st.K(ma57KeepNodeOfVar(n) + v - 1) > t) break;
    appendToFront(st, v);
    st.ownCur++;
  }
  st.nElems = st.K(ma57KeepChildCounts(n) + t - 1);
  hslint ptr = st.iss + 1;
  for (hslint el = 0; el < st.nElems; el++) {
    const hslint cnt = st.I(ptr);
    for (hslint j = 1; j <= cnt; j++) {
      const hslint v = st.I(ptr + j);
      if (st.K(ma57KeepNodeOfVar(n) + v - 1) <= t && !inFront(st, v)) appendToFront(st, v);
    }
    ptr += cnt + 1;
  }
  st.s = st.f;
  hslint pos = st.irp;
  for (hslint j = 0; j < st.ownCur; j++) {
    const hslint len = st.K(ma57KeepRowLengths(n) + st.ownSoFar + j);
    for (hslint q = 0; q < len; q++) {
      const hslint v = st.I(pos + q);
      if (!inFront(st, v)) appendToFront(st, v);
    }
    pos += len;
  }
  ptr = st.iss + 1;
  for (hslint el = 0; el < st.nElems; el++) {
    const hslint cnt = st.I(ptr);
    for (hslint j = 1; j <= cnt; j++)
      if (!inFront(st, st.I(ptr + j))) appendToFront(st, st.I(ptr + j));
    ptr += cnt + 1;
  }
  st.maxFront = std::max(st.maxFront, st.f);
}

// Input rows of the own variables, then the children's contribution blocks (popped).
void assemble(Ma57Fact &st) {
  const hslint n = st.n, f = st.f;
  double *w = st.front();
  // Only the lower triangle holds the front; the upper one receives the multipliers' copies,
  // each written before it is read, so it needs no clearing.
  {
    const hslint chunks = (f + kColumnsPerChunk - 1) / kColumnsPerChunk;
    forPanels(teamFor(st, kMoveWork * static_cast<double>(tri(f)), chunks), chunks, [&](hslint q) {
      const hslint j1 = std::min(f, (q + 1) * kColumnsPerChunk);
      for (hslint j = q * kColumnsPerChunk; j < j1; j++) std::fill(w + j * f + j, w + (j + 1) * f, 0.0);
    });
  }
  for (hslint j = 0; j < st.ownCur; j++) {
    const hslint len = st.K(ma57KeepRowLengths(n) + st.ownSoFar + j);
    const hslint col = st.K(st.iwork[st.ownSoFar + j]) - 1;
    for (hslint q = 0; q < len; q++) {
      const hslint row = st.K(st.I(st.irp + q)) - 1;
      w[row + col * f] += st.F(st.rrp + q);
    }
    st.irp += len;
    st.rrp += len;
    st.opsAssembly += static_cast<double>(len);
  }
  for (hslint el = 0; el < st.nElems; el++) {
    const hslint cnt = st.I(st.iss + 1);
    hslint *idx = st.ifact + st.iss + 1;   // idx[0..cnt-1] are the indices
    const double *val = st.fact + st.rss;  // packed lower triangle
    // The child's indices are read here for the last time (its element is popped below), so
    // each is replaced by its front position (0-based) once, instead of being looked up again
    // for every entry of its row.
    for (hslint ii = 0; ii < cnt; ii++) idx[ii] = st.keep[idx[ii] - 1] - 1;
    // Distinct entries of one child go to distinct places of the front, so its columns can be
    // added by several threads; the children follow one another.
    const hslint chunks = (cnt + kColumnsPerChunk - 1) / kColumnsPerChunk;
    forPanels(teamFor(st, kMoveWork * static_cast<double>(tri(cnt)), chunks), chunks, [&](hslint q) {
      const hslint j0 = q * kColumnsPerChunk, j1 = std::min(cnt, j0 + kColumnsPerChunk);
      hslint k = j0 * cnt - j0 * (j0 - 1) / 2;  // start of column j0 in the packed triangle
      for (hslint jj = j0; jj < j1; jj++) {
        const hslint pj = idx[jj];
        for (hslint ii = jj; ii < cnt; ii++, k++) {
          const hslint pi = idx[ii];
          w[std::max(pi, pj) + std::min(pi, pj) * f] += val[k];
        }
      }
    });
    st.iss += cnt + 1;
    st.rss += tri(cnt);
    st.opsAssembly += static_cast<double>(tri(cnt));
  }
  st.ownSoFar += st.ownCur;
}

// Multipliers of the rows beyond s in the pivot columns (unscaled copies kept in the upper
// triangle), then the Schur update of the trailing block, all in the front.
void updateContribution(Ma57Fact &st) {
  const hslint f = st.f, s = st.s, p = st.p;
  if (p == 0 || f == s) return;
  const hslint *lst = st.list();
  const hslint m = f - s;
  const bool blocked = m > st.nb0 && p >= st.nb0;
  const hslint panels = blocked ? (m + st.nb0 - 1) / st.nb0 : 1;
  const int nt = blocked ? teamFor(st, static_cast<double>(p) * m * m / 2, panels) : 1;
  // Rows s..f-1 in chunks: the multipliers of chunk q, for every pivot column.
  const hslint chunk = nt > 1 ? 64 : m;
  forPanels(nt, (m + chunk - 1) / chunk, [&](hslint q) {
    const hslint i0 = s + q * chunk, i1 = std::min(f, i0 + chunk);
    double *w = st.front();
    for (hslint k = 0; k < p;) {
      double *ck = w + k * f;
      if (lst[k] < 0) {
        double *ck1 = ck + f;
        const double d11 = ck[k], d21 = ck[k + 1], d22 = ck1[k + 1];
        for (hslint i = i0; i < i1; i++) {
          const double a1 = ck[i], a2 = ck1[i];
          w[k + i * f] = a1;
          w[k + 1 + i * f] = a2;
          ck[i] = -(d11 * a1 + d21 * a2);
          ck1[i] = -(d21 * a1 + d22 * a2);
        }
        k += 2;
      } else {
        const double dinv = ck[k];
        for (hslint i = i0; i < i1; i++) {
          const double a1 = ck[i];
          w[k + i * f] = a1;
          ck[i] = -a1 * dinv;
        }
        k += 1;
      }
    }
  });
  st.opsElim += static_cast<double>(p) * static_cast<double>(m) * static_cast<double>(m + 1);
  if (blocked) {
    const double one = 1.0;
    const int ld = static_cast<int>(f), kk = static_cast<int>(p);
    for (hslint c0 = s; c0 < f; c0 += st.nb0) {
      const hslint cols = std::min(c0 + st.nb0, f) - c0;
      st.opsBlas += static_cast<double>((cols - 1) * cols) * static_cast<double>(p);
    }
    forPanels(nt, panels, [&](hslint q) {
      const hslint c0 = s + q * st.nb0, c1 = std::min(c0 + st.nb0, f);
      const int rows = static_cast<int>(f - c0), cols = static_cast<int>(c1 - c0);
      cdgemm(st.ctx, BLAS_NOTRANS, BLAS_NOTRANS, &rows, &cols, &kk, &one, &st.W(c0, 0), &ld, &st.W(0, c0), &ld,
             &one, &st.W(c0, c0), &ld);
    });
    return;
  }
  double *w = st.front();
  for (hslint j = s; j < f; j++)
    for (hslint k = 0; k < p; k++) {
      const double ukj = w[k + j * f];
      if (ukj == 0.0) continue;
      const double *mk = w + k * f;
      double *cj = w + j * f;
      for (hslint i = j; i < f; i++) cj[i] += mk[i] * ukj;
    }
}

// Lower triangle of positions p+z..f-1 onto the real stack, last column first, downward.
// The stack may reach down into the front's own last columns; the order of the copy keeps every
// entry read before its place is written. Where the two do not meet, the columns are copied by
// several threads (column j lands below the tri(f-1-j) entries of the columns right of it).
void pushContribution(Ma57Fact &st) {
  const hslint f = st.f, first = st.p + st.zAside, c = f - first;
  const hslint top = st.rss;
  const bool apart = top - tri(c) >= st.aFront - 1 + f * f;
  const hslint chunks = (c + kColumnsPerChunk - 1) / kColumnsPerChunk;
  const int nt = apart ? teamFor(st, kMoveWork * static_cast<double>(tri(c)), chunks) : 1;
  if (nt <= 1) {
    hslint dest = top;
    for (hslint j = f - 1; j >= first; j--)
      for (hslint i = f - 1; i >= j; i--) st.F(dest--) = st.W(i, j);
  } else {
    forPanels(nt, chunks, [&](hslint q) {
      const hslint j1 = f - q * kColumnsPerChunk, j0 = std::max(first, j1 - kColumnsPerChunk);
      for (hslint j = j1 - 1; j >= j0; j--) {
        hslint dest = top - tri(f - 1 - j);
        for (hslint i = f - 1; i >= j; i--) st.F(dest--) = st.W(i, j);
      }
    });
  }
  st.rss = top - tri(c);
}

// Contribution indices onto the integer stack; the unpivoted variables leave the front.
void pushIndices(Ma57Fact &st) {
  const hslint f = st.f, first = st.p + st.zAside, c = f - first;
  const hslint *lst = st.list();
  if (c > 0) {
    for (hslint j = 0; j < c; j++) st.I(st.iss - c + 1 + j) = lst[first + j];
    st.I(st.iss - c) = c;
    st.iss -= c + 1;
  }
  for (hslint j = st.p; j < f; j++) st.K(std::llabs(lst[j])) = st.n + 1;
}

// Block record and block data of a node with pivots.
void storeBlock(Ma57Fact &st) {
  const hslint f = st.f, p = st.p;
  if (p == 0) return;
  st.I(st.ife - 2) = f;
  st.I(st.ife - 1) = p;
  st.nblk++;
  if (st.counting()) {
    st.info[39] += p * (2 * f - p + 1) / 2;
  } else {
    hslint out = st.fe;
    for (hslint j = 0; j < p; j++)
      for (hslint i = j; i < p; i++) {
        const double v = st.W(i, j);
        if (v == 0.0) st.zPiv++;
        st.F(out++) = v;
      }
    for (hslint j = 0; j < p; j++)
      for (hslint i = p; i < f; i++) {
        const double v = st.W(i, j);
        if (v == 0.0) st.zOff++;
        st.F(out++) = v;
      }
    const hslint ld = f - p;
    for (hslint i = 0; i < ld; i++) {
      bool allZero = true;
      for (hslint j = 0; j < p && allZero; j++) allZero = st.F(st.fe + tri(p) + i + j * ld) == 0.0;
      if (allZero) st.zRows++;
    }
    st.fe = out;
  }
  st.ife += f + 2;
}

// Places the front (checking the real space) and assembles, pivots and updates it.
Ma57Step factorFront(Ma57Fact &st) {
  st.aFront = st.counting() ? 1 : ma57FrontStart(st.fe + tri(st.s));
  Ma57Step r = ma57CheckFrontSpace(st) ? MA57_GO_ON : (st.info[0] == 10 ? MA57_RETURN : MA57_STOP);
  if (r != MA57_GO_ON) return r;
  assemble(st);
  if (ma57PivotFront(st) != MA57_GO_ON) return MA57_STOP;
  ma57SetZeroRowsAside(st);
  if (st.node != st.K(ma57KeepNodes(st.n))) st.ndelay += st.s - st.p;
  ma57StaticTrigger(st);
  updateContribution(st);
  if (st.f - st.p - st.zAside > 0) pushContribution(st);
  return MA57_GO_ON;
}

// A front whose whole dense work (the Schur updates of eliminating its s fully summed columns
// from the f rows, in multiply-adds) is below 2 * kAloneGrains team grains (2^28 multiply-adds
// by default, some 30-60 ms on one thread) runs every kernel on the calling thread.
// Threads are started per kernel call (a panel product of the platform BLAS, a team for the
// panels), and between the calls of a front the pivot search runs on the calling thread alone:
// in fronts of a few hundred rows each team is started and joined for a millisecond or less of
// work, and on a busy machine a join waits for descheduled members longer than that: such
// fronts (those of the interior point's KKT matrices have up to ~1400 rows) gain nothing from
// threads and can lose. The sequential kernels are the ones one thread runs, so the factors do
// not change; the threshold depends on the front's sizes and the thread setting only.
bool frontRunsAlone(hslint f, hslint s) {
  const double fd = static_cast<double>(f), rest = static_cast<double>(f - s);
  return platformBlasThreadsFor((fd * fd * fd - rest * rest * rest) / 6.0 / kAloneGrains, 4) <= 1;
}

struct SequentialBlas {
  SequentialBlas() { platformBlasSequentialBegin(); }
  ~SequentialBlas() { platformBlasSequentialEnd(); }
  SequentialBlas(const SequentialBlas &) = delete;
  SequentialBlas &operator=(const SequentialBlas &) = delete;
};

Ma57Step factorNode(Ma57Fact &st) {
  if (!frontRunsAlone(st.f, st.s)) return factorFront(st);
  SequentialBlas alone;
  return factorFront(st);
}

Ma57Step finishNode(Ma57Fact &st) {
  if (!ma57CheckIndexSpace(st)) return st.info[0] == 11 ? MA57_RETURN : MA57_STOP;
  pushIndices(st);
  storeBlock(st);
  return MA57_GO_ON;
}

// ---- Final stage -----------------------------------------------------------------------------

// Every variable without a block record gets one of its own with the value 1.0.
void recordsForUnpivoted(Ma57Fact &st) {
  const hslint n = st.n;
  for (hslint v = 1; v <= n; v++) st.K(v) = 0;
  hslint pos = 4;
  for (hslint b = 0; b < st.nblk; b++) {
    const hslint nc = st.I(pos);
    for (hslint j = 0; j < nc; j++) st.K(std::llabs(st.I(pos + 2 + j))) = 1;
    pos += nc + 2;
  }
  for (hslint v = 1; v <= n; v++) {
    if (st.K(v)) continue;
    st.I(st.ife - 2) = 1;
    st.I(st.ife - 1) = 1;
    st.I(st.ife) = v;
    st.ife += 3;
    st.F(st.fe++) = 1.0;
    st.nblk++;
  }
}

// The off-diagonal entries of the inverse 2x2 pivots move to the 2x2 area; the entries below
// the diagonal of the pivot blocks are negated so that they hold L11.
void finalPass(Ma57Fact &st) {
  hslint pos = 4, data = 1, area = st.fe;
  for (hslint b = 0; b < st.nblk; b++) {
    const hslint nc = st.I(pos), nr = st.I(pos + 1);
    const hslint *idx = st.ifact + pos + 1;  // idx[0..nc-1]
    hslint col = data;
    for (hslint j = 0; j < nr; j++) {
      const hslint len = nr - j;
      for (hslint i = 1; i < len; i++) st.F(col + i) = -st.F(col + i);
      col += len;
    }
    col = data;
    for (hslint j = 0; j < nr; j++) {
      const hslint len = nr - j;
      if (idx[j] < 0 && j + 1 < nr && idx[j + 1] < 0) {
        st.F(area++) = -st.F(col + 1);  // undo the negation: the entry of D^-1 itself
        st.F(col + 1) = 0.0;
        col += len + (len - 1);
        j++;
        continue;
      }
      col += len;
    }
    data += tri(nr) + (nc - nr) * nr;
    pos += nc + 2;
  }
}

Ma57Step finalStage(Ma57Fact &st) {
  st.info[34] = st.nStatic;
  if (st.counting()) {
    // the final stage adds a record of 1.0 per unpivoted variable and the 2x2 area
    st.needRc = std::max(st.needRc, st.info[39] + (st.n - st.npiv) + st.n2x2);
    if (st.kind == 4) st.needRc += st.n;
    return MA57_STOP;
  }
  if (!ma57CheckFinalSpace(st)) return st.info[0] > 0 ? MA57_RETURN : MA57_STOP;
  if (st.npiv < st.n) {
    st.info[0] = 4;
    recordsForUnpivoted(st);
  }
  st.I(1) = st.fe;
  st.I(2) = st.fe - 1 + st.n2x2;
  st.I(3) = st.nblk;
  st.info[13] = st.fe - 1;
  st.info[14] = st.I(2);
  st.info[15] = st.ife - 3;
  st.info[30] = st.nblk;
  finalPass(st);
  return MA57_GO_ON;
}

void writeStatistics(Ma57Fact &st) {
  hslint *info = st.info;
  info[20] = st.maxFront;
  info[21] = st.n2x2;
  info[22] = st.ndelay;
  info[23] = st.neg;
  info[24] = st.npiv;
  info[27] = st.ncmpR;
  info[28] = st.ncmpI;
  info[31] = st.zPiv;
  info[32] = st.zOff;
  info[33] = st.zRows;
  st.rinfo[2] = st.opsAssembly;
  st.rinfo[3] = st.opsElim;
  st.rinfo[4] = st.opsBlas;
  if (st.kind == 4 && info[26] > 0) {
    double m = 0.0;
    for (hslint v = 1; v <= st.n; v++) m = std::max(m, st.mod(5 + v));
    st.rinfo[13] = m;
  }
  if (st.kind != 4) st.rinfo[14] = 0.0;
}

// Step 10: pivot order back into KEEP, space figures with the reserved space.
void finishCall(Ma57Fact &st) {
  hslint *info = st.info;
  for (hslint q = 1; q <= st.n; q++) st.K(st.iwork[q - 1]) = q;
  st.R(1) = MA57_RESTART_NONE;
  writeStatistics(st);
  info[16] = st.needRc;
  info[17] = st.needIc;
  info[18] = st.needRnc;
  info[19] = st.needInc;
  info[16] += st.T;
  info[18] += st.T;
  if (st.scaling) {
    info[16] = std::max(info[16], 3 * (st.L + st.n) + st.T);
    info[18] = std::max(info[18], 3 * (st.L + st.n) + st.T);
    info[17] = std::max(info[17], 5 * st.n + 3 * st.L + 1);
    info[19] = std::max(info[19], 5 * st.n + 3 * st.L + 1);
  }
  if (info[0] == -3) shortReals(st);
  if (info[0] == -4) shortInts(st);
}

// The loop over the nodes, entered fresh or at the point a restart record names.
Ma57Step runNodes(Ma57Fact &st, hslint resumeKind) {
  const hslint nodes = st.K(ma57KeepNodes(st.n));
  if (resumeKind != MA57_RESTART_FINAL) {
    hslint entry = resumeKind;
    for (;;) {
      if (entry == MA57_RESTART_NONE) {
        if (st.node == nodes) break;
        st.node++;
        buildFrontList(st);
      }
      if (entry != MA57_RESTART_INDEX) {
        Ma57Step r = factorNode(st);
        if (r != MA57_GO_ON) return r;
      }
      Ma57Step r = finishNode(st);
      if (r != MA57_GO_ON) return r;
      entry = MA57_RESTART_NONE;
    }
  }
  return finalStage(st);
}

}  // namespace

// ---- Elimination kernels -----------------------------------------------------------------------

// Symmetric interchange of front positions x and y (rows, columns, the pivoted columns' rows
// and their unscaled copies in the upper triangle, the index list and the front positions).
void ma57Interchange(Ma57Fact &st, hslint x, hslint y) {
  if (x == y) return;
  if (x > y) std::swap(x, y);
  const hslint f = st.f;
  double *w = st.front();
  auto at = [&](hslint i, hslint j) -> double & { return w[i + j * f]; };
  for (hslint c = 0; c < x; c++) {
    std::swap(at(x, c), at(y, c));
    std::swap(at(c, x), at(c, y));
  }
  std::swap(at(x, x), at(y, y));
  for (hslint c = x + 1; c < y; c++) std::swap(at(c, x), at(y, c));
  for (hslint i = y + 1; i < f; i++) std::swap(at(i, x), at(i, y));
  hslint *lst = st.list();
  std::swap(lst[x], lst[y]);
  st.K(std::llabs(lst[x])) = x + 1;
  st.K(std::llabs(lst[y])) = y + 1;
}

namespace {
// Raises the count of negative pivots and reports whether the caller's limit still holds.
bool countNegative(Ma57Fact &st, hslint by) {
  st.neg += by;
  if (st.noNegLimit) return true;
  const long long limit = st.ctx ? static_cast<long long>(st.ctx->ps.negPivotLimit) : st.n + 1;
  if (st.neg > limit) {
    st.info[23] = st.neg;
    st.negStop = true;
    return false;
  }
  return true;
}
}  // namespace

bool ma57Eliminate1(Ma57Fact &st, hslint e, bool lastBlock) {
  const hslint k = st.p, f = st.f, s = st.s;
  double *w = st.front();
  double *ck = w + k * f;
  const double dinv = 1.0 / ck[k];
  ck[k] = dinv;
  // Columns two at a time where both take the update, so that the pivot column is read once
  // for both; each entry gets the same operation as column by column.
  const double *__restrict piv = ck;
  for (hslint c = k + 1; c < e; c++) {
    const double fct = piv[c] * dinv;
    if (fct == 0.0) continue;
    double *__restrict cc = w + c * f;
    const double fct2 = c + 1 < e ? piv[c + 1] * dinv : 0.0;
    if (fct2 == 0.0) {
      for (hslint i = c; i < f; i++) cc[i] -= piv[i] * fct;
      continue;
    }
    double *__restrict cn = cc + f;
    cc[c] -= piv[c] * fct;
    for (hslint i = c + 1; i < f; i++) {
      const double x = piv[i];
      cc[i] -= x * fct;
      cn[i] -= x * fct2;
    }
    c++;
  }
  for (hslint j = k + 1; j < s; j++) {
    const double a = ck[j];
    if (!lastBlock) w[k + j * f] = a;
    ck[j] = -a * dinv;
  }
  st.opsElim += 1.0 + static_cast<double>(s - k - 1) +
                2.0 * static_cast<double>(e - k - 1) * static_cast<double>(f - k);
  st.p++;
  st.npiv++;
  if (dinv < 0.0) return countNegative(st, 1);
  return true;
}

bool ma57Eliminate2(Ma57Fact &st, hslint e, bool lastBlock) {
  const hslint k = st.p, f = st.f, s = st.s;
  double *w = st.front();
  double *c1 = w + k * f, *c2 = w + (k + 1) * f;
  const double a11 = c1[k], a21 = c1[k + 1], a22 = c2[k + 1];
  const double det = a11 * a22 - a21 * a21;
  const double d11 = a22 / det, d21 = -a21 / det, d22 = a11 / det;
  c1[k] = d11;
  c1[k + 1] = d21;
  c2[k + 1] = d22;
  hslint *lst = st.list();
  lst[k] = -std::llabs(lst[k]);
  lst[k + 1] = -std::llabs(lst[k + 1]);
  // Columns two at a time, so that the pivot columns are read once for both; each entry gets
  // the same operations as column by column.
  const double *__restrict p1 = c1, *__restrict p2 = c2;
  hslint c = k + 2;
  for (; c + 1 < e; c += 2) {
    const double x1 = p1[c], x2 = p2[c], y1 = p1[c + 1], y2 = p2[c + 1];
    const double m1 = -(d11 * x1 + d21 * x2), m2 = -(d21 * x1 + d22 * x2);
    const double n1 = -(d11 * y1 + d21 * y2), n2 = -(d21 * y1 + d22 * y2);
    double *__restrict cc = w + c * f;
    double *__restrict cn = cc + f;
    cc[c] += p1[c] * m1 + p2[c] * m2;
    for (hslint i = c + 1; i < f; i++) {
      const double a1 = p1[i], a2 = p2[i];
      cc[i] += a1 * m1 + a2 * m2;
      cn[i] += a1 * n1 + a2 * n2;
    }
  }
  for (; c < e; c++) {
    const double x1 = p1[c], x2 = p2[c];
    const double m1 = -(d11 * x1 + d21 * x2), m2 = -(d21 * x1 + d22 * x2);
    double *cc = w + c * f;
    for (hslint i = c; i < f; i++) cc[i] += p1[i] * m1 + p2[i] * m2;
  }
  for (hslint j = k + 2; j < s; j++) {
    const double x1 = c1[j], x2 = c2[j];
    if (!lastBlock) {
      w[k + j * f] = x1;
      w[k + 1 + j * f] = x2;
    }
    c1[j] = -(d11 * x1 + d21 * x2);
    c2[j] = -(d21 * x1 + d22 * x2);
  }
  st.opsElim += 6.0 + 2.0 * static_cast<double>(s - k - 2) +
                4.0 * static_cast<double>(std::max<hslint>(0, e - k - 2)) * static_cast<double>(f - k);
  st.p += 2;
  st.npiv += 2;
  st.n2x2++;
  if (det < 0.0) return countNegative(st, 1);
  if (a22 < 0.0) return countNegative(st, 2);
  return true;
}

// The fully summed columns right of a finished block (from e to s) receive the block's pivots
// (columns first..p-1), in panels of nb columns by two matrix products each.
void ma57BlockUpdate(Ma57Fact &st, hslint first, hslint e, hslint nb) {
  const hslint f = st.f, s = st.s, np = st.p - first;
  if (np == 0 || e >= s) return;
  const double one = 1.0;
  const int ld = static_cast<int>(f), kk = static_cast<int>(np);
  for (hslint c0 = e; c0 < s; c0 += nb) {
    const hslint cols = std::min(c0 + nb, s) - c0;
    st.opsBlas += static_cast<double>((cols - 1) * cols) * static_cast<double>(np);
  }
  const hslint panels = (s - e + nb - 1) / nb;
  const double h = static_cast<double>(s - e);
  const int nt = teamFor(st, static_cast<double>(np) * h * (h / 2 + static_cast<double>(f - s)), panels);
  forPanels(nt, panels, [&](hslint q) {
    const hslint c0 = e + q * nb, c1 = std::min(c0 + nb, s);
    const int cols = static_cast<int>(c1 - c0), rows = static_cast<int>(s - c0);
    cdgemm(st.ctx, BLAS_NOTRANS, BLAS_NOTRANS, &rows, &cols, &kk, &one, &st.W(c0, first), &ld, &st.W(first, c0),
           &ld, &one, &st.W(c0, c0), &ld);
    if (f > s) {
      const int rest = static_cast<int>(f - s);
      cdgemm(st.ctx, BLAS_NOTRANS, BLAS_TRANS, &rest, &cols, &kk, &one, &st.W(s, first), &ld, &st.W(c0, first),
             &ld, &one, &st.W(s, c0), &ld);
    }
  });
}

// ---- Independent subtrees on several threads ---------------------------------------------------
//
// The subtrees of a static split of the assembly tree (ma57SplitTree) share no front: each is
// factored on a thread of its own into private buffers by the same node loop, with the same
// kernels (run sequentially) as on one thread. The results are then laid into FACT and IFACT in
// node order, as the serial loop would have stored them, between the nodes above the subtrees,
// which run on the calling thread as before. A subtree's space needs are its private ones plus
// fixed offsets (the factor end, the stack depth and the unread input when it starts). From the
// first subtree at whose nodes the serial loop would have compressed a stack, restarted, started
// counting or stopped, the calling thread factors the remaining nodes itself, so the outcome is
// always that of the serial loop. The buffers stay with the caller's record between calls
// (Ma57SubtreeWork).

void (*ma57SubtreeRangesHook)(int ranges) = nullptr;
bool (*ma57SubtreeBufferFailHook)() = nullptr;

namespace {

// Input entries below which a factorization stays on the serial path. Measured per call in
// the barrier solves of elliptic control (KKT matrices of 0.65e5 to 6.5e5 entries, buffers kept
// between calls, 2 to 8 threads against one): at two threads the path lost 8-10% at 0.65e5 and
// 1.3e5 entries and won 8% at 1.9e5, 27% at 3.2e5 and 15% at 6.5e5; four and eight threads won
// from 1.3e5 on. Below the threshold the work outside the fronts (the split, the copies in and
// out of the buffers, the merge) is too large a part of the call for two threads to win.
constexpr hslint kSubtreeMinEntriesDefault = 200000;
hslint subtreeMinEntries = kSubtreeMinEntriesDefault;

}  // namespace

void ma57SetSubtreeMinEntries(hslint entries) {
  subtreeMinEntries = entries > 0 ? entries : kSubtreeMinEntriesDefault;
}

// The subtree path's buffers, kept between the calls of a solve in the slot of the caller's
// record that also holds FACT and IFACT (the barrier's linear systems, BarrierLinSys): a later
// call with the same matrices finds its buffers mapped and faulted in already, where fresh
// buffers would cost a page fault per 4 kB page of every call. They only ever grow, and go with
// the record's other work (ma57FreeSubtreeWork).
struct Ma57SubtreeWork {
  // A subtree of the call.
  struct Run {
    hslint first = 0, last = 0;  // nodes of the subtree
    hslint own0 = 0, own1 = 0;   // its pivot candidates: IWORK(own0+1..own1)
    hslint in0 = 0, len = 0;     // its input entries: offset from the input start, count
    Ma57Fact st;                 // its final counts and space needs (buffers no longer valid)
    // What the serial loop would have left: block data, block records, the front positions of
    // the pivots (variable, position), the root's contribution block (values, indices).
    std::vector<double> data, stackR;
    std::vector<hslint> records, stackI, pivotPos;
    bool ok = false;
  };
  // The buffers of a member of the team for the subtrees it factors, one after the other: a
  // copy of KEEP (front positions are set per variable, and ancestors' variables occur in
  // several subtrees) and private FACT and IFACT.
  struct Space {
    std::vector<hslint> keep, info;
    std::vector<double> rinfo;
    std::unique_ptr<double[]> fact;
    std::unique_ptr<hslint[]> ifact;
    hslint realLen = 0, intLen = 0;  // usable lengths
    size_t shift = 0;                // FACT(1) is fact[shift]
    bool keepCopied = false;         // keep holds this call's KEEP
  };
  std::vector<Space> spaces;  // by the member's number in the team
  std::vector<Run> runs;      // by subtree, in node order
  // The split of the last call and what it depends on: the thread count and the tree, which
  // the child counts of the nodes (in postorder) determine. A later call on the same tree uses
  // it again (a split that balances another matrix's work less well still gives that call the
  // outcome of the serial loop: only whole subtrees are factored apart).
  Ma57Subtrees split;
  std::vector<hslint> splitChildCounts;
  hslint splitN = -1;
  int splitThreads = 0;
  // Longest buffers any subtree has needed so far: every member starts a call with them, so
  // that a call like an earlier one allocates nothing, whichever member takes which subtree.
  hslint realWant = 0, intWant = 0;
};

void (*ma57SubtreeAllocHook)() = nullptr;

void ma57FreeSubtreeWork(Ma57SubtreeWork **slot) {
  delete *slot;
  *slot = nullptr;
}

namespace {

using RangeRun = Ma57SubtreeWork::Run;
using RangeSpace = Ma57SubtreeWork::Space;

void noteAllocation() {
  if (ma57SubtreeAllocHook) ma57SubtreeAllocHook();
}

// vector::assign into kept capacity, growing it (and telling the test hook) only where short.
template <class T, class It>
void keptAssign(std::vector<T> &v, It first, It last) {
  const size_t need = static_cast<size_t>(last - first);
  if (v.capacity() < need) {
    noteAllocation();
    v.reserve(need);
  }
  v.assign(first, last);
}

// The offset in a buffer from new[] that puts its FACT(1) at the same place of a 64-byte line as
// the call's (fronts start whole lines above FACT(1), so the dense kernels see the same
// alignment in both).
size_t lineShift(const double *buffer, const double *callFact) {
  const uintptr_t want = reinterpret_cast<uintptr_t>(callFact) % 64;
  const uintptr_t at = reinterpret_cast<uintptr_t>(buffer) % 64;
  return static_cast<size_t>((want + 64 - at) % 64 / sizeof(double));
}

// Makes the member's buffers at least REAL and INTS long (eight more reals for the shift) and
// places FACT(1) for this call; false where the memory is not there (the calling thread then
// factors the subtrees itself).
bool reserveRangeSpace(RangeSpace &w, const double *callFact, hslint real, hslint ints) {
  if (ma57SubtreeBufferFailHook && ma57SubtreeBufferFailHook()) return false;
  if (w.realLen < real) {
    w.fact.reset();
    w.realLen = 0;
    noteAllocation();
    w.fact.reset(new (std::nothrow) double[static_cast<size_t>(real) + 8]);
    if (!w.fact) return false;
    w.realLen = real;
  }
  w.shift = lineShift(w.fact.get(), callFact);
  if (w.intLen < ints) {
    w.ifact.reset();
    w.intLen = 0;
    noteAllocation();
    w.ifact.reset(new (std::nothrow) hslint[static_cast<size_t>(ints)]);
    if (!w.ifact) return false;
    w.intLen = ints;
  }
  return true;
}

// Threads for the subtrees of a fresh call. Several only for kind 1 without static pivots or
// rows set aside, for an input large enough to pay for the set-up, with our own loops or the
// platform BLAS (a library loaded at run time is left to one calling thread); at most the count
// the solve asked for (one inside a sequential scope).
int subtreeThreads(const Ma57Fact &st) {
  if (st.kind != 1 || st.cntl[3] > 0.0 || st.icntl[15] == 1 || st.L < subtreeMinEntries) return 1;
  if (st.ctx == nullptr || st.ctx->opt.blasoption == BLASOPTION_DYNAMIC) return 1;
  // A member of a running team (a sub-solve of a parallel driver) keeps to its own thread.
  if (platformOmpNumThreads() > 1) return 1;
  return platformBlasThreadsFor(1e300, 4);
}

// A member's buffers ready for any subtree of the call: FACT and IFACT at least REAL and INTS
// long, room for its copies of KEEP, INFO and RINFO. False where the memory is not there.
bool prepareMember(RangeSpace &w, const Ma57Fact &g, hslint real, hslint ints) {
  if (!reserveRangeSpace(w, g.fact, real, ints)) return false;
  try {
    auto room = [](auto &v, size_t need) {
      if (v.capacity() < need) {
        noteAllocation();
        v.reserve(need);
      }
    };
    room(w.keep, static_cast<size_t>(std::min(g.lkeep, ma57KeepMap(g.n) - 1)));
    room(w.info, 40);
    room(w.rinfo, 20);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

// Pivot candidates and input entries of each subtree: the serial loop takes the candidates of
// node t while their node is at most t, and reads their input rows in that order. The kept runs
// never shrink (a call with fewer subtrees leaves the others' buffers for a later call).
void placeRanges(const Ma57Fact &g, const Ma57Subtrees &split, std::vector<RangeRun> &runs) {
  const hslint n = g.n;
  const hslint *nodeOf = g.keep + ma57KeepNodeOfVar(n) - 1, *rowLen = g.keep + ma57KeepRowLengths(n) - 1;
  hslint pos = 0, in = 0;
  if (runs.size() < split.ranges.size()) {
    noteAllocation();
    runs.resize(split.ranges.size());
  }
  for (size_t k = 0; k < split.ranges.size(); k++) {
    RangeRun &r = runs[k];
    r.first = split.ranges[k].first;
    r.last = split.ranges[k].second;
    while (pos < n && nodeOf[g.iwork[pos] - 1] < r.first) in += rowLen[pos++];
    r.own0 = pos;
    r.in0 = in;
    while (pos < n && nodeOf[g.iwork[pos] - 1] <= r.last) in += rowLen[pos++];
    r.own1 = pos;
    r.len = in - r.in0;
    r.ok = false;
  }
}

// Moves a subtree's state into longer buffers, the block data and records staying at the
// bottom and the stacks and the unread input moving to the new top (as after an enlargement of
// FACT or IFACT between calls), so that the front of the current node and its index data fit
// without compressing a stack. False where that would take more than the call's own lengths
// (the serial loop compresses there too) or the memory is not there.
bool growRange(Ma57Fact &p, RangeSpace &w, const double *callFact, hslint realCap, hslint intCap) {
  const hslint aFront = ma57FrontStart(p.fe + tri(p.s));
  const hslint realNeed = aFront - 1 + p.f * p.f - p.rss;
  // index data: the list, the contribution block's indices (at most f + 1) and the reserve for
  // the unpivoted variables, with the pivots of this node not yet counted
  const hslint intNeed = p.ife + 2 * p.f + 1 + p.n + 2 - p.npiv - p.iss;
  if (realNeed > 0) {
    const hslint len = std::max(p.LL + realNeed, std::min(realCap, 2 * p.LL));
    if (len > realCap) return false;
    if (ma57SubtreeBufferFailHook && ma57SubtreeBufferFailHook()) return false;
    noteAllocation();
    std::unique_ptr<double[]> to(new (std::nothrow) double[static_cast<size_t>(len) + 8]);
    if (!to) return false;
    const size_t shift = lineShift(to.get(), callFact);
    double *f = to.get() + shift;
    const hslint d = len - p.LL;
    std::copy(p.fact, p.fact + (p.fe - 1), f);
    std::copy(p.fact + p.rss, p.fact + p.LL, f + p.rss + d);
    w.fact = std::move(to);
    w.shift = shift;
    w.realLen = len;
    p.fact = f;
    p.LL = len;
    p.lfact = len + p.T;
    p.rss += d;
    p.riS += d;
    p.rrp += d;
  }
  if (intNeed > 0) {
    const hslint len = std::max(p.lifact + intNeed, std::min(intCap, 2 * p.lifact));
    if (len > intCap) return false;
    if (ma57SubtreeBufferFailHook && ma57SubtreeBufferFailHook()) return false;
    noteAllocation();
    std::unique_ptr<hslint[]> to(new (std::nothrow) hslint[static_cast<size_t>(len)]);
    if (!to) return false;
    const hslint d = len - p.lifact;
    std::copy(p.ifact, p.ifact + (p.ife - 1 + p.f), to.get());
    std::copy(p.ifact + p.iss, p.ifact + p.lifact, to.get() + p.iss + d);
    w.ifact = std::move(to);
    w.intLen = len;
    p.ifact = w.ifact.get();
    p.lifact = len;
    p.iss += d;
    p.iiS += d;
    p.irp += d;
  }
  return true;
}

// Private state of a subtree: the call's fixed values, empty factors and stacks, and the
// subtree's input at the top of the member's buffers.
void setUpRange(const Ma57Fact &g, RangeRun &r, RangeSpace &w) {
  Ma57Fact &p = r.st;
  p = g;
  p.lkeep = std::min(g.lkeep, ma57KeepMap(g.n) - 1);
  p.LL = w.realLen;
  p.lfact = w.realLen + g.T;
  p.lifact = w.intLen;
  if (!w.keepCopied) {
    // The node loop reads KEEP up to the child counts (the entry map and the structure behind
    // them only placed the input). Once per call: the analysis may differ from the last call's.
    keptAssign(w.keep, g.keep, g.keep + p.lkeep);
    w.keepCopied = true;
  }
  keptAssign(w.info, g.info, g.info + 40);
  keptAssign(w.rinfo, g.rinfo, g.rinfo + 20);
  p.keep = w.keep.data();
  p.info = w.info.data();
  p.rinfo = w.rinfo.data();
  p.fact = w.fact.get() + w.shift;
  p.ifact = w.ifact.get();
  p.riS = p.rrp = p.LL - r.len + 1;
  p.rss = p.riS - 1;
  p.iiS = p.irp = p.lifact - r.len + 1;
  p.iss = p.iiS - 1;
  std::copy(g.fact + (g.riS - 1 + r.in0), g.fact + (g.riS - 1 + r.in0 + r.len), p.fact + (p.riS - 1));
  std::copy(g.ifact + (g.iiS - 1 + r.in0), g.ifact + (g.iiS - 1 + r.in0 + r.len), p.ifact + (p.iiS - 1));
  p.ife = 6;
  p.fe = 1;
  p.needRc = p.needRnc = p.needIc = p.needInc = 0;
  p.phasedNeeds = true;
  std::fill(p.needRcAt, p.needRcAt + 8, 0);
  std::fill(p.needRncAt, p.needRncAt + 8, 0);
  p.nblk = p.n2x2 = p.ndelay = p.neg = p.maxFront = 0;
  p.npiv = p.ownCur = p.p = 0;
  p.ownSoFar = r.own0;
  p.node = r.first - 1;
  p.zPiv = p.zOff = p.zRows = p.nStatic = 0;
  p.ncmpR = p.ncmpI = 0;
  p.opsAssembly = p.opsElim = p.opsBlas = 0.0;
  p.negStop = false;
  p.noNegLimit = true;
}

// Negative pivots found so far by all the subtrees of a call. The count only grows along the
// serial loop, so once the subtrees together have found more than the caller's limit the serial
// loop stops somewhere, and the calling thread factors the nodes from the first subtree not laid
// in up to that place: the other subtrees need not go on.
struct NegativeTally {
  std::atomic<long long> seen{0};
  long long limit = 0;
  bool passed() const { return seen.load(std::memory_order_relaxed) > limit; }
};

// The subtree's node loop in the member's buffers (grown where a node needs it), every kernel on
// this thread, then its results out of the buffers (whose front positions are cleared again for
// the next subtree). It fails where it would compress a stack or stop, or where the tally has
// passed the limit.
bool tryRange(const Ma57Fact &g, RangeRun &r, RangeSpace &w, NegativeTally &tally) {
  setUpRange(g, r, w);
  Ma57Fact &p = r.st;
  bool ok = true;
  hslint told = 0;
  const hslint realCap = g.LL, intCap = g.lifact + g.n;
  for (hslint t = r.first; t <= r.last && ok; t++) {
    p.node = t;
    buildFrontList(p);
    ok = growRange(p, w, g.fact, realCap, intCap) && factorFront(p) == MA57_GO_ON && finishNode(p) == MA57_GO_ON && p.ncmpR == 0 && p.ncmpI == 0 && !p.negStop;
    if (p.neg > told) {
      tally.seen.fetch_add(p.neg - told, std::memory_order_relaxed);
      told = p.neg;
    }
    if (tally.passed()) ok = false;
  }
  if (!ok) {
    // a failed subtree may leave front positions anywhere: the next attempt copies KEEP afresh
    w.keepCopied = false;
    return false;
  }
  keptAssign(r.data, p.fact, p.fact + (p.fe - 1));
  keptAssign(r.records, p.ifact + 3, p.ifact + (p.ife - 3));
  keptAssign(r.stackR, p.fact + p.rss, p.fact + (p.riS - 1));
  keptAssign(r.stackI, p.ifact + p.iss, p.ifact + (p.iiS - 1));
  // Front positions: the pivots keep theirs (recorded), every other variable is out of the
  // fronts again; then all are cleared for the member's next subtree.
  r.pivotPos.clear();
  if (r.pivotPos.capacity() < static_cast<size_t>(2 * p.npiv)) {
    noteAllocation();
    r.pivotPos.reserve(static_cast<size_t>(2 * p.npiv));
  }
  hslint pos = 4;
  for (hslint b = 0; b < p.nblk; b++) {
    const hslint nc = p.I(pos), nr = p.I(pos + 1);
    for (hslint j = 0; j < nr; j++) {
      const hslint v = std::llabs(p.I(pos + 2 + j));
      r.pivotPos.push_back(v);
      r.pivotPos.push_back(p.K(v));
    }
    for (hslint j = 0; j < nc; j++) p.K(std::llabs(p.I(pos + 2 + j))) = p.n + 1;
    pos += nc + 2;
  }
  p.fact = nullptr;
  p.ifact = nullptr;
  p.keep = nullptr;
  p.info = nullptr;
  p.rinfo = nullptr;
  return p.ownSoFar == r.own1;
}

// Buffer lengths a subtree starts with: its share of the call's space beyond the input (by
// input entries, with a margin), at most the call's own lengths (the integer one widened by N
// for the index check's N + 2 - NPIV term, which counts the pivots of the whole call: the
// subtree counts from 0).
void rangeStartLengths(const Ma57Fact &g, const RangeRun &r, hslint &real, hslint &ints) {
  const double share = 1.25 * static_cast<double>(r.len) / static_cast<double>(std::max<hslint>(g.L, 1));
  real = std::min(g.LL, r.len + 1024 + static_cast<hslint>(share * static_cast<double>(g.LL - g.L)));
  ints = std::min(g.lifact + g.n, r.len + g.n + 1024 + static_cast<hslint>(share * static_cast<double>(g.lifact - g.L)));
}

// Factors a subtree on this thread, in the member's buffers (grown where a node needs more).
void runRange(const Ma57Fact &g, RangeRun &r, RangeSpace &w, NegativeTally &tally) {
  SequentialBlas alone;
  r.ok = false;
  try {
    hslint real = 0, ints = 0;
    rangeStartLengths(g, r, real, ints);
    if (!reserveRangeSpace(w, g.fact, real, ints)) return;
    r.ok = tryRange(g, r, w, tally);
  } catch (...) {
    // out of memory for a copy: the calling thread factors this subtree itself
    w.keepCopied = false;
  }
}

// Lays a factored subtree into the call's arrays as the serial loop would have left them, if
// every node of it fits there without compression.
bool mergeRange(Ma57Fact &g, RangeRun &r) {
  Ma57Fact &p = r.st;
  // The count of negative pivots only grows, so the serial loop would have stopped inside this
  // subtree exactly when the count after it exceeds the caller's limit: the calling thread then
  // factors its nodes itself and stops where the serial loop stops.
  const long long limit = g.ctx ? static_cast<long long>(g.ctx->ps.negPivotLimit) : g.n + 1;
  if (g.neg + p.neg > limit) return false;
  // Largest front placement plus stack, and largest index check, over the subtree's nodes, for
  // the place its block data takes on a line.
  const size_t ph = static_cast<size_t>((g.fe - 1) % 8);
  if (p.needRncAt[ph] - g.L + g.fe - 1 > g.rss) return false;
  if (p.needInc - g.L + g.ife - 6 - g.npiv > g.iss) return false;
  const hslint realStack = g.realStack(), intStack = g.intStack();
  g.needRc = std::max(g.needRc, p.needRcAt[ph] + (g.fe - 1) + realStack + g.realUnread() - r.len);
  g.needRnc = std::max(g.needRnc, p.needRncAt[ph] + (g.fe - 1) + realStack);
  g.needIc = std::max(g.needIc, p.needIc + (g.ife - 6) - g.npiv + intStack + g.intUnread() - r.len);
  g.needInc = std::max(g.needInc, p.needInc + (g.ife - 6) - g.npiv + intStack);
  // Block data and records.
  std::copy(r.data.begin(), r.data.end(), g.fact + (g.fe - 1));
  g.fe += static_cast<hslint>(r.data.size());
  std::copy(r.records.begin(), r.records.end(), g.ifact + (g.ife - 3));
  g.ife += static_cast<hslint>(r.records.size());
  // The pivots keep their front positions, as after the serial loop.
  for (size_t k = 0; k < r.pivotPos.size(); k += 2) g.K(r.pivotPos[k]) = r.pivotPos[k + 1];
  // The root's contribution block onto the stacks.
  const hslint cr = static_cast<hslint>(r.stackR.size()), ci = static_cast<hslint>(r.stackI.size());
  std::copy(r.stackR.begin(), r.stackR.end(), g.fact + (g.rss - cr));
  g.rss -= cr;
  std::copy(r.stackI.begin(), r.stackI.end(), g.ifact + (g.iss - ci));
  g.iss -= ci;
  g.rrp += r.len;
  g.irp += r.len;
  g.ownSoFar = r.own1;
  g.node = r.last;
  g.nblk += p.nblk;
  g.n2x2 += p.n2x2;
  g.ndelay += p.ndelay;
  g.neg += p.neg;
  g.npiv += p.npiv;
  g.maxFront = std::max(g.maxFront, p.maxFront);
  g.zPiv += p.zPiv;
  g.zOff += p.zOff;
  g.zRows += p.zRows;
  g.opsAssembly += p.opsAssembly;
  g.opsElim += p.opsElim;
  g.opsBlas += p.opsBlas;
  return true;
}

// The fresh call over subtrees on several threads, in the buffers kept in WORK, with the
// outcome of the serial loop (runNodes). The subtrees are factored apart first; then the node
// loop runs on this thread in node order, laying in each subtree's results in place of its
// nodes. Until the first subtree that cannot be laid in (it failed, or the serial loop would
// have compressed a stack, stopped or run out of space inside it) the call's state is at every
// step that of the serial loop, so from there on the loop simply factors the remaining nodes
// itself, exactly as the serial loop does (nothing is redone). Sets *merged to the number of
// subtrees laid in.
Ma57Step runNodesInSubtrees(Ma57Fact &g, Ma57SubtreeWork &work, const Ma57Subtrees &split, int threads,
                            int *merged) {
  *merged = 0;
  std::vector<RangeRun> &runs = work.runs;
  try {
    placeRanges(g, split, runs);
    if (work.spaces.size() < static_cast<size_t>(threads)) {
      noteAllocation();
      work.spaces.resize(static_cast<size_t>(threads));
    }
  } catch (const std::bad_alloc &) {
    return runNodes(g, MA57_RESTART_NONE);
  }
  const int count = static_cast<int>(split.ranges.size());
  // Every member starts with buffers that hold any subtree of the call, or the longest that
  // any subtree grew to before, so that which member takes which subtree changes nothing.
  hslint realStart = work.realWant, intStart = work.intWant;
  for (int k = 0; k < count; k++) {
    hslint real = 0, ints = 0;
    rangeStartLengths(g, runs[static_cast<size_t>(k)], real, ints);
    realStart = std::max(realStart, real);
    intStart = std::max(intStart, ints);
  }
  for (int m = 0; m < threads; m++) work.spaces[static_cast<size_t>(m)].keepCopied = false;
  NegativeTally tally;
  tally.limit = g.ctx ? static_cast<long long>(g.ctx->ps.negPivotLimit) : g.n + 1;
  std::atomic<bool> refused{false};
#pragma omp parallel num_threads(threads)
  {
    const int m = platformOmpThreadNum();
    RangeSpace &w = work.spaces[static_cast<size_t>(m)];
    if (!prepareMember(w, g, realStart, intStart)) refused.store(true, std::memory_order_relaxed);
#pragma omp for schedule(dynamic, 1)
    for (int k = 0; k < count; k++) {
      if (!refused.load(std::memory_order_relaxed)) runRange(g, runs[static_cast<size_t>(k)], w, tally);
    }
  }
  // Where a subtree grew its member's buffers, the others grow to the same lengths now, so that
  // the next call on these matrices allocates nothing (a refusal is left to that call).
  for (int m = 0; m < threads; m++) {
    work.realWant = std::max(work.realWant, work.spaces[static_cast<size_t>(m)].realLen);
    work.intWant = std::max(work.intWant, work.spaces[static_cast<size_t>(m)].intLen);
  }
  for (int m = 0; m < threads && !refused.load(); m++)
    prepareMember(work.spaces[static_cast<size_t>(m)], g, work.realWant, work.intWant);
  const hslint nodes = g.K(ma57KeepNodes(g.n));
  int k = 0;
  bool serial = false;  // a subtree could not be laid in: every later node on this thread
  for (hslint t = 1; t <= nodes;) {
    if (!serial && k < count && runs[static_cast<size_t>(k)].first == t) {
      RangeRun &r = runs[static_cast<size_t>(k)];
      // (mergeRange changes nothing where it refuses)
      if (r.ok && mergeRange(g, r)) {
        t = r.last + 1;
        k++;
        (*merged)++;
        continue;
      }
      serial = true;
    }
    g.node = t;
    buildFrontList(g);
    Ma57Step step = factorNode(g);
    if (step != MA57_GO_ON) return step;
    step = finishNode(g);
    if (step != MA57_GO_ON) return step;
    t++;
  }
  return finalStage(g);
}

// The split of the assembly tree for THREADS threads, from WORK where the tree and the count
// are those of its last split; null where there is no memory for it.
const Ma57Subtrees *subtreeSplit(Ma57SubtreeWork &work, hslint n, const hslint *keep, int threads) {
  const hslint nodes = keep[ma57KeepNodes(n) - 1];
  const hslint *childCount = keep + ma57KeepChildCounts(n) - 1;
  const bool same = work.splitN == n && work.splitThreads == threads &&
                    static_cast<hslint>(work.splitChildCounts.size()) == nodes &&
                    std::equal(childCount, childCount + nodes, work.splitChildCounts.begin());
  if (!same) {
    work.splitN = -1;
    try {
      noteAllocation();
      work.split = ma57SplitTree(n, keep, threads);
      keptAssign(work.splitChildCounts, childCount, childCount + nodes);
    } catch (const std::bad_alloc &) {
      return nullptr;
    }
    work.splitN = n;
    work.splitThreads = threads;
  }
  return &work.split;
}

// The slot of the caller's record for the subtree path's buffers (created on first use); null
// where there is no record or no memory for it (the call then stays serial).
Ma57SubtreeWork *subtreeWork(VPR_context *ctx) {
  if (ctx == nullptr) return nullptr;
  Ma57SubtreeWork *&slot = ctx->ps.bar.lin.ma57Subtrees;
  if (slot == nullptr) {
    noteAllocation();
    slot = new (std::nothrow) Ma57SubtreeWork;
  }
  return slot;
}

}  // namespace

// ---- Entry point -------------------------------------------------------------------------------

int vpr_ma57bd_(hslint *n, hslint *ne, double *a, double *fact, hslint *lfact, hslint *ifact, hslint *lifact,
                hslint *lkeep, hslint *keep, hslint *iwork, hslint *icntl, double *cntl, hslint *info, double *rinfo,
                VPR_context *ctx) {
  Ma57Fact st;
  st.n = *n;
  st.ne = *ne;
  st.a = a;
  st.fact = fact;
  st.lfact = *lfact;
  st.ifact = ifact;
  st.lifact = *lifact;
  st.lkeep = *lkeep;
  st.keep = keep;
  st.iwork = iwork;
  st.icntl = icntl;
  st.cntl = cntl;
  st.info = info;
  st.rinfo = rinfo;
  st.ctx = ctx;
  st.kind = icntl[6];
  st.scaling = icntl[14] == 1;
  if (!entryChecks(st)) return 0;
  if (!spaceChecks(st)) return 0;
  const hslint resumeKind = st.R(1);
  const bool resume = resumeKind >= MA57_RESTART_FRONT && resumeKind <= MA57_RESTART_FINAL;
  // Subtrees on several threads: split with KEEP as the analysis left it (KEEP(1..N) the pivot
  // positions).
  const int threads = resume ? 1 : subtreeThreads(st);
  Ma57SubtreeWork *work = threads >= 2 ? subtreeWork(ctx) : nullptr;
  const Ma57Subtrees *split = work != nullptr ? subtreeSplit(*work, st.n, keep, threads) : nullptr;
  if (split != nullptr && split->ranges.size() < 2) split = nullptr;
  if (resume) {
    ma57LoadRestart(st);
  } else {
    placeInput(st);
    scaleInput(st);
  }
  parameters(st);
  if (!resume) freshInit(st);
  Ma57Step r = MA57_GO_ON;
  if (split != nullptr) {
    int merged = 0;
    r = runNodesInSubtrees(st, *work, *split, threads, &merged);
    if (ma57SubtreeRangesHook && merged > 0) ma57SubtreeRangesHook(merged);
  } else {
    r = runNodes(st, resume ? resumeKind : MA57_RESTART_NONE);
  }
  if (r == MA57_RETURN) return 0;
  if (st.negStop) {
    // Negative-pivot stop: the factors are incomplete; an empty header tells the solve so.
    st.I(1) = st.I(2) = st.I(3) = 0;
  }
  finishCall(st);
  return 0;
}
