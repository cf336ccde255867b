// MA27 solve: forward pass with L block by block, backward pass with D^-1 and L^T in reverse
// order. Each block works either on a gathered dense copy of its components (direct addressing)
// or on the right-hand side through its index list (indirect addressing), by the thresholds in
// ICNTL(6..25).
#include <cstdio>

#include "factor/factor_arrays.h"
#include "factor/ma27.h"

namespace {

// One block record: its column count, pivot count and the position of its first index.
struct Block {
  hslint nfront, npiv, first, next;
};

Block readBlock(Arr1 iw, hslint at) {
  Block b;
  const hslint x = iw[at];
  if (x < 0) {
    b.nfront = -x;
    b.npiv = 1;
    b.first = at + 1;
  } else {
    b.nfront = x;
    b.npiv = iw[at + 1];
    b.first = at + 2;
  }
  b.next = b.first + b.nfront;
  return b;
}

hslint absolute(hslint v) { return v < 0 ? -v : v; }

// Component j (1..NFRONT) of the block: the gathered copy, or the right-hand side entry.
struct Direct {
  double *w;
  double &operator()(hslint j) const { return w[j - 1]; }
};
struct Indirect {
  DArr1 rhs;
  Arr1 iw;
  hslint first;
  double &operator()(hslint j) const { return rhs[absolute(iw[first + j - 1])]; }
};

// Forward pass over one block whose rows start at apos; returns the position after them.
template <typename V>
hslint forwardBlock(const Block &b, Arr1 iw, DArr1 a, hslint apos, V val) {
  const hslint nf = b.nfront;
  hslint i = 1;
  while (i <= b.npiv) {
    if (iw[b.first + i - 1] < 0) {  // 2x2 pivot on i, i+1
      const hslint r1 = apos, r2 = apos + (nf - i + 1);
      const double w1 = val(i), w2 = val(i + 1);
      for (hslint j = i + 2; j <= nf; j++) val(j) += a[r1 + (j - i)] * w1 + a[r2 + (j - i - 1)] * w2;
      apos = r2 + (nf - i);
      i += 2;
    } else {
      const double wi = val(i);
      if (wi != 0.0)
        for (hslint j = i + 1; j <= nf; j++) val(j) += a[apos + (j - i)] * wi;
      apos += nf - i + 1;
      i++;
    }
  }
  return apos;
}

// Backward pass over one block whose rows start at start.
template <typename V>
void backwardBlock(const Block &b, Arr1 iw, DArr1 a, hslint start, V val) {
  const hslint nf = b.nfront;
  auto rowPos = [&](hslint i) { return start + (i - 1) * nf - (i - 1) * (i - 2) / 2; };
  hslint i = b.npiv;
  while (i >= 1) {
    if (i >= 2 && iw[b.first + i - 2] < 0) {  // 2x2 pivot on i-1, i
      const hslint p = i - 1, r1 = rowPos(p), r2 = rowPos(i);
      double s1 = a[r1] * val(p) + a[r1 + 1] * val(i);
      double s2 = a[r1 + 1] * val(p) + a[r2] * val(i);
      for (hslint j = i + 1; j <= nf; j++) {
        s1 += a[r1 + (j - p)] * val(j);
        s2 += a[r2 + (j - i)] * val(j);
      }
      val(p) = s1;
      val(i) = s2;
      i -= 2;
    } else {
      const hslint r = rowPos(i);
      double s = a[r] * val(i);
      for (hslint j = i + 1; j <= nf; j++) s += a[r + (j - i)] * val(j);
      val(i) = s;
      i--;
    }
  }
}

void gather(const Block &b, Arr1 iw, DArr1 rhs, double *w) {
  for (hslint j = 1; j <= b.nfront; j++) w[j - 1] = rhs[absolute(iw[b.first + j - 1])];
}
void scatter(const Block &b, Arr1 iw, DArr1 rhs, const double *w) {
  for (hslint j = 1; j <= b.nfront; j++) rhs[absolute(iw[b.first + j - 1])] = w[j - 1];
}

void printRhs(hslint n, const double *rhs, hslint level) {
  if (n <= 0) return;
  const hslint k = level >= 2 ? n : (n < 10 ? n : 10);
  printf("RHS");
  for (hslint i = 0; i < k; i++) printf(" %e", rhs[i]);
  putchar('\n');
}

void printEntry(hslint n, DArr1 a, hslint la, Arr1 iw, hslint liw, hslint maxfrt, hslint nsteps, const double *rhs,
                Arr1 icntl) {
  printf("\n\nENTERING MA27CD WITH N=%lld LA=%lld LIW=%lld MAXFRT=%lld NSTEPS=%lld\n", n, la, liw, maxfrt, nsteps);
  const hslint nblk = absolute(iw[1]);
  hslint at = 2, apos = 1;
  for (hslint k = 1; k <= nblk; k++) {
    const Block b = readBlock(iw, at);
    if (k == 1 || icntl[3] > 1) {
      printf("BLOCK PIVOT = %lld NROWS = %lld NCOLS = %lld", k, b.npiv, b.nfront);
      printf("COLUMN INDICES =");
      for (hslint q = 0; q < b.nfront; q++) printf(" %lld", iw[b.first + q]);
      putchar('\n');
      puts("REAL ENTRIES .. EACH ROW STARTS ON A NEW LINE");
      hslint p = apos;
      for (hslint r = 1; r <= b.npiv; r++) {
        for (hslint c = r; c <= b.nfront; c++) printf("%e ", a[p++]);
        putchar('\n');
      }
    }
    apos += b.npiv * (2 * b.nfront - b.npiv + 1) / 2;
    at = b.next;
  }
  printRhs(n, rhs, icntl[3]);
}

}  // namespace

int vpr_ma27cd_(hslint *n_, double *a_, hslint *la, hslint *iw_, hslint *liw, double *w, hslint *maxfrt, double *rhs_,
                hslint *iw1_, hslint *nsteps, hslint *icntl_, hslint *info_) {
  const hslint n = *n_;
  DArr1 a(a_), rhs(rhs_);
  Arr1 iw(iw_), iw1(iw1_), icntl(icntl_), info(info_);
  const bool verbose = icntl[3] > 0 && icntl[2] > 0;
  info[1] = 0;
  if (verbose) printEntry(n, a, *la, iw, *liw, *maxfrt, *nsteps, rhs_, icntl);
  const hslint nblk = absolute(iw[1]);
  if (nblk == 0) {
    for (hslint i = 1; i <= n; i++) rhs[i] = 0.0;
  } else {
    hslint at = 2, apos = 1;
    for (hslint k = 1; k <= nblk; k++) {
      iw1[k] = at;
      const Block b = readBlock(iw, at);
      const hslint p = b.npiv < 10 ? b.npiv : 10;
      if (b.nfront >= icntl[5 + p]) {
        gather(b, iw, rhs, w);
        apos = forwardBlock(b, iw, a, apos, Direct{w});
        scatter(b, iw, rhs, w);
      } else {
        apos = forwardBlock(b, iw, a, apos, Indirect{rhs, iw, b.first});
      }
      at = b.next;
    }
    for (hslint k = nblk; k >= 1; k--) {
      const Block b = readBlock(iw, iw1[k]);
      const hslint p = b.npiv < 10 ? b.npiv : 10;
      apos -= b.npiv * (2 * b.nfront - b.npiv + 1) / 2;
      if (b.nfront >= icntl[15 + p]) {
        gather(b, iw, rhs, w);
        backwardBlock(b, iw, a, apos, Direct{w});
        scatter(b, iw, rhs, w);
      } else {
        backwardBlock(b, iw, a, apos, Indirect{rhs, iw, b.first});
      }
    }
  }
  if (verbose) {
    puts("\n\nLEAVING MA27CD WITH");
    printRhs(n, rhs_, icntl[3]);
  }
  return 0;
}
