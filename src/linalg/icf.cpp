#include "linalg/icf.h"

#include <cmath>
#include <utility>

// All loops below use 1-based positions; the accessors subtract one.
namespace {

// Low 32 bits of a column pointer or count (the routines work with int positions).
inline int low32(long long v) { return static_cast<int>(v); }

// Column norms of the full symmetric matrix (step 1 of dicfs_), into wa1.
void columnNorms(int n, const double *a, const double *adiag, const long long *acolptr,
                 const int *arowind, double *wa1) {
  for (int i = 1; i <= n; i++) wa1[i - 1] = adiag[i - 1] * adiag[i - 1];
  for (int j = 1; j <= n; j++) {
    for (int k = low32(acolptr[j - 1]); k <= low32(acolptr[j]) - 1; k++) {
      int i = arowind[k - 1];
      double sq = a[k - 1] * a[k - 1];
      wa1[j - 1] += sq;
      wa1[i - 1] += sq;
    }
  }
  for (int i = 1; i <= n; i++) wa1[i - 1] = std::sqrt(wa1[i - 1]);
}

// The initial shift (step 4 of dicfs_).
double initialShift(int n, const double *adiag, const double *wa2, double alphaS) {
  double alpha = 0.0;
  for (int i = 1; i <= n; i++) {
    if (adiag[i - 1] == 0.0) {
      alpha = alphaS;
    } else {
      alpha = std::fmax(alpha, -adiag[i - 1] * wa2[i - 1] * wa2[i - 1]);
    }
  }
  if (alpha > 0.0) alpha = std::fmax(alpha, alphaS);
  return alpha;
}

// Loads the scaled, shifted matrix into L's arrays before an attempt.
void loadScaled(int n, int nnz, const double *a, const double *adiag, const long long *acolptr,
                const int *arowind, const double *wa2, double alpha, double *l, double *ldiag,
                long long *lcolptr, int *lrowind) {
  for (int j = 1; j <= n + 1; j++) lcolptr[j - 1] = acolptr[j - 1];
  for (int k = 1; k <= nnz; k++) lrowind[k - 1] = arowind[k - 1];
  for (int j = 1; j <= n; j++) {
    ldiag[j - 1] = adiag[j - 1] * wa2[j - 1] * wa2[j - 1] + alpha;
    for (int k = low32(acolptr[j - 1]); k <= low32(acolptr[j]) - 1; k++) {
      l[k - 1] = a[k - 1] * wa2[j - 1] * wa2[arowind[k - 1] - 1];
    }
  }
}

bool allFinite(int n, int nnz, const double *a, const double *adiag) {
  for (int i = 0; i < n; i++) {
    if (!std::isfinite(adiag[i])) return false;
  }
  for (int k = 0; k < nnz; k++) {
    if (!std::isfinite(a[k])) return false;
  }
  return true;
}

}  // namespace

int dicfs_(int *n, long long *nnz, double *a, double *adiag, long long *acolptr, int *arowind,
           double *l, double *ldiag, long long *lcolptr, int *lrowind, int *p, double *alpha,
           int *iwa, double *wa1, double *wa2) {
  const int nn = *n;
  const int nz = low32(*nnz);
  // A matrix with a non-finite entry never factors: every shift fails or yields NaN.
  if (!allFinite(nn, nz, a, adiag)) return -1;

  columnNorms(nn, a, adiag, acolptr, arowind, wa1);
  for (int i = 1; i <= nn; i++) wa2[i - 1] = wa1[i - 1] > 0.0 ? 1.0 / std::sqrt(wa1[i - 1]) : 1.0;

  double alphaS = *alpha > 0.0 ? *alpha : 0.001;
  double shift = initialShift(nn, adiag, wa2, alphaS);

  int nb = 1;
  int failed = 0;
  for (;;) {
    loadScaled(nn, nz, a, adiag, acolptr, arowind, wa2, shift, l, ldiag, lcolptr, lrowind);
    int info = 0;
    dicf_(n, nnz, l, ldiag, lcolptr, lrowind, p, &info, iwa, iwa + nn, iwa + 2 * nn, wa1);
    if (info < 0) {
      // Bounded search: give up instead of doubling for ever.
      if (++failed >= ICF_MAX_FAILED_ATTEMPTS) {
        *alpha = shift;
        return -1;
      }
      shift = std::fmax(2.0 * shift, alphaS);
      if (!std::isfinite(shift)) {
        *alpha = shift;
        return -1;
      }
      continue;
    }
    if (shift == alphaS && nb <= 2) {
      alphaS *= 0.001953125;  // lower the bound by the factor 512
      shift = alphaS;
      nb++;
      continue;
    }
    break;
  }

  for (int i = 1; i <= nn; i++) ldiag[i - 1] /= wa2[i - 1];
  int last = nn > 0 ? low32(lcolptr[nn]) - 1 : 0;
  for (int k = 1; k <= last; k++) l[k - 1] /= wa2[lrowind[k - 1] - 1];
  *alpha = shift;
  return 0;
}

void dicf_(int *n, long long *nnz, double *a, double *diag, long long *colptr, int *rowind, int *p,
           int *info, int *indr, int *indf, int *list, double *w) {
  const int nn = *n;
  const int nz = low32(*nnz);
  const int pp = *p;
  *info = 0;
  for (int i = 1; i <= nn; i++) {
    indf[i - 1] = 0;
    list[i - 1] = 0;
  }

  // Make room for the fill: shift every column pointer by n*p and move the entries to the end.
  const int np = nn * pp;
  for (int j = 1; j <= nn + 1; j++) colptr[j - 1] += np;
  for (int k = nz; k >= 1; k--) {
    a[np + k - 1] = a[k - 1];
    rowind[np + k - 1] = rowind[k - 1];
  }

  int isj = low32(colptr[0]);
  colptr[0] = 1;
  for (int j = 1; j <= nn; j++) {
    // a. Load column j of A into w and the row list indr.
    int iej = low32(colptr[j]) - 1;
    int nlj = 0;
    for (int q = isj; q <= iej; q++) {
      int i = rowind[q - 1];
      w[i - 1] = a[q - 1];
      indr[nlj++] = i;
      indf[i - 1] = 1;
    }

    // b. Pivot.
    if (diag[j - 1] <= 0.0) {
      *info = -j;
      return;
    }
    diag[j - 1] = std::sqrt(diag[j - 1]);

    // c. Update with the earlier columns that have an entry in row j.
    int k = list[j - 1];
    while (k != 0) {
      int isk = indf[k - 1];
      int iek = low32(colptr[k]) - 1;
      double lval = a[isk - 1];
      int newk = list[k - 1];
      isk++;
      if (isk < iek) {
        indf[k - 1] = isk;
        int i = rowind[isk - 1];
        list[k - 1] = list[i - 1];
        list[i - 1] = k;
      }
      for (int q = isk; q <= iek; q++) {
        int i = rowind[q - 1];
        if (indf[i - 1] == 0) {
          indf[i - 1] = 1;
          indr[nlj++] = i;
          w[i - 1] = -lval * a[q - 1];
        } else {
          w[i - 1] -= lval * a[q - 1];
        }
      }
      k = newk;
    }

    // d. Divide by the pivot.
    for (int ip = 1; ip <= nlj; ip++) w[indr[ip - 1] - 1] /= diag[j - 1];

    // e. Keep the entries of A's column plus p, those of largest magnitude, rows ascending.
    int mlj = iej - isj + 1 + pp;
    if (mlj > nlj) mlj = nlj;
    int kth = nlj - mlj + 1;
    if (nlj >= 1) {
      dsel2_(&nlj, w, indr, &kth);
      if (mlj <= 20) {
        insort_(&mlj, indr + kth - 1);
      } else {
        ihsort_(&mlj, indr + kth - 1);
      }
    }

    // f. Store the kept entries.
    int newisj = low32(colptr[j - 1]);
    int newiej = newisj + mlj - 1;
    for (int q = newisj; q <= newiej; q++) {
      int i = indr[kth + q - newisj - 1];
      a[q - 1] = w[i - 1];
      rowind[q - 1] = i;
    }

    // g. Update the diagonal of the later columns.
    for (int ip = kth; ip <= nlj; ip++) {
      int i = indr[ip - 1];
      diag[i - 1] -= w[i - 1] * w[i - 1];
    }

    // h. Link column j into the list of the row of its first kept entry.
    if (newisj < newiej) {
      indf[j - 1] = newisj;
      int i = rowind[newisj - 1];
      list[j - 1] = list[i - 1];
      list[i - 1] = j;
    }

    // i. Clear the markers.
    for (int ip = 1; ip <= nlj; ip++) indf[indr[ip - 1] - 1] = 0;

    // j. Next column.
    isj = low32(colptr[j]);
    colptr[j] = newiej + 1;
  }
}

void dsel2_(int *n, double *x, int *keys, int *k) {
  const int nn = *n;
  const int kk = *k;
  if (nn <= 1 || kk <= 0 || kk > nn) return;
  auto mag = [&](int pos) { return std::fabs(x[keys[pos - 1] - 1]); };
  auto swapPos = [&](int i, int j) { std::swap(keys[i - 1], keys[j - 1]); };

  int l = 1;
  int u = nn;
  long long lenTwoBack = 2LL * nn;  // virtual length two steps before the start
  long long lenOneBack = 2LL * nn;
  while (l < u) {
    if (u - l < 4) {
      // Short interval: insertion sort by magnitude settles it.
      for (int i = l + 1; i <= u; i++) {
        for (int j = i; j > l && mag(j) < mag(j - 1); j--) swapPos(j, j - 1);
      }
      return;
    }
    // Median of five sampled positions, brought to position l.
    int pos[5] = {l, (3 * l + u) / 4, (l + u) / 2, (l + 3 * u) / 4, u};
    for (int i = 1; i < 5; i++) {
      for (int j = i; j > 0 && mag(pos[j]) < mag(pos[j - 1]); j--) swapPos(pos[j], pos[j - 1]);
    }
    swapPos(l, pos[2]);
    double pivot = mag(l);

    // Partition: smaller magnitudes before the pivot.
    int m = l;
    for (int i = l + 1; i <= u; i++) {
      if (mag(i) < pivot) swapPos(++m, i);
    }
    swapPos(l, m);
    if (m == kk) return;
    if (kk < m) {
      u = m - 1;
    } else {
      l = m + 1;
      if (u - l + 1 > (2 * lenTwoBack) / 3) {
        // Slow progress to the right: gather the entries equal to the pivot next to it.
        int e = m;
        for (int i = l; i <= u; i++) {
          if (mag(i) == pivot) swapPos(++e, i);
        }
        if (kk <= e) return;
        l = e + 1;
      }
    }
    lenTwoBack = lenOneBack;
    lenOneBack = u - l + 1;
  }
}

void insort_(int *n, int *keys) {
  for (int i = 2; i <= *n; i++) {
    int key = keys[i - 1];
    int j = i - 1;
    while (j >= 1 && keys[j - 1] > key) {
      keys[j] = keys[j - 1];
      j--;
    }
    keys[j] = key;
  }
}

namespace {
// Restores the max-heap property below position root of keys(1..end).
void siftDown(int *keys, int root, int end) {
  int key = keys[root - 1];
  int child = 2 * root;
  while (child <= end) {
    if (child < end && keys[child] > keys[child - 1]) child++;
    if (key >= keys[child - 1]) break;
    keys[root - 1] = keys[child - 1];
    root = child;
    child = 2 * root;
  }
  keys[root - 1] = key;
}
}  // namespace

void ihsort_(int *n, int *keys) {
  const int nn = *n;
  if (nn < 2) return;
  for (int root = nn / 2; root >= 1; root--) siftDown(keys, root, nn);
  for (int end = nn; end >= 2; end--) {
    std::swap(keys[0], keys[end - 1]);
    siftDown(keys, 1, end - 1);
  }
}

void dstrsol_(int *n, double *l, double *ldiag, long long *colptr, int *rowind, double *r,
              int *task) {
  const int nn = *n;
  if (*task == 1) {
    for (int j = 1; j <= nn; j++) {
      double t = r[j - 1] / ldiag[j - 1];
      for (int q = low32(colptr[j - 1]); q <= low32(colptr[j]) - 1; q++) {
        r[rowind[q - 1] - 1] -= l[q - 1] * t;
      }
      r[j - 1] = t;
    }
  } else if (*task == 2) {
    r[nn - 1] /= ldiag[nn - 1];
    for (int j = nn - 1; j >= 1; j--) {
      double t = 0.0;
      for (int q = low32(colptr[j - 1]); q <= low32(colptr[j]) - 1; q++) {
        t += l[q - 1] * r[rowind[q - 1] - 1];
      }
      r[j - 1] = (r[j - 1] - t) / ldiag[j - 1];
    }
  }
}
