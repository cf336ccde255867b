// MA57 solve: A X = B, or one factor alone, with the block factors the numerical factorization
// leaves in FACT and IFACT. Small blocks are treated by indirect-addressing loops on the
// right-hand sides; large blocks are gathered into WORK and handed to the BLAS layer.
#include <algorithm>

#include "factor/factor_arrays.h"
#include "factor/ma57.h"
#include "factor/ma57_internal.h"
#include "linalg/blas.h"

namespace {

// Position of the diagonal of pivot column j (1-based) of a packed lower triangle of order p.
inline hslint packedDiag(hslint p, hslint j) { return (j - 1) * p - (j - 1) * (j - 2) / 2; }

// Holds one solve call, with the caller's arrays indexed from 1. IFACT(1) is the position in FACT
// just past the last block, where the off-diagonal entries of the 2x2 pivots start, IFACT(2) the
// last of these and IFACT(3) the block count. Records start at IFACT(4): column count, pivot
// count, then the variables, pivots first. A block in FACT is a packed lower triangle by columns
// with D^-1 on its diagonal, followed by the rectangle F of ncols - nrows rows and nrows columns.
struct Solve {
  VPR_context *ctx;
  hslint n, nrhs, lrhs, ldw, icntl13;
  DArr1 fact, rhs, work;
  Arr1 ifact, iwork;

  hslint nblk() const { return ifact[3]; }
  // Variable of position c (1-based) of the block record at rpos.
  hslint var(hslint rpos, hslint c) const {
    // A negative entry marks a member of a 2x2 pivot, so the sign has to go before the value can
    // serve as a row index.
    const hslint v = ifact[rpos + 1 + c];
    return v < 0 ? -v : v;
  }
  bool negated(hslint rpos, hslint c) const { return ifact[rpos + 1 + c] < 0; }
  // Both limits must be exceeded: with ICNTL(13) = 10, a block of 5 pivots and 11 columns goes to
  // the BLAS, while 4 pivots or 10 columns stay in the loops.
  bool dense(hslint ncols, hslint nrows) const { return nrows > 4 && ncols > icntl13; }
  double &x(hslint row, hslint k) const { return rhs[row + (k - 1) * lrhs]; }
  double &w(hslint pos, hslint k) const { return work[pos + (k - 1) * ldw]; }

  // ---- forward sweep: L^-1 block by block, IWORK(b) = record position ----------------------
  void forwardBlock(hslint rpos, hslint apos) {
    // Solves with the unit triangle for the pivot values, then adds F times these values to the
    // rows below. F is added, not subtracted, because it is stored with its sign already reversed.
    const hslint ncols = ifact[rpos], nrows = ifact[rpos + 1];
    const hslint m = ncols - nrows;
    const hslint fpos = apos + nrows * (nrows + 1) / 2;
    if (nrows <= 0) return;
    if (dense(ncols, nrows)) {
      for (hslint k = 1; k <= nrhs; k++)
        for (hslint c = 1; c <= ncols; c++) w(c, k) = x(var(rpos, c), k);
      const int p = static_cast<int>(nrows), one = 1;
      // The packed diagonal holds D^-1 instead of ones, so BLAS_UNIT is needed to keep these
      // entries out of the triangular solve.
      for (hslint k = 1; k <= nrhs; k++)
        cdtpsv(ctx, BLAS_LOWER, BLAS_NOTRANS, BLAS_UNIT, &p, &fact[apos], &w(1, k), &one);
      if (m > 0) {
        const int mi = static_cast<int>(m), ldw32 = static_cast<int>(ldw), nr = static_cast<int>(nrhs);
        const double alpha = 1.0, beta = 1.0;
        if (nrhs == 1)
          cdgemv(ctx, BLAS_NOTRANS, &mi, &p, &alpha, &fact[fpos], &mi, &w(1, 1), &one, &beta, &w(nrows + 1, 1), &one);
        else
          cdgemm(ctx, BLAS_NOTRANS, BLAS_NOTRANS, &mi, &nr, &p, &alpha, &fact[fpos], &mi, &w(1, 1), &ldw32, &beta,
                 &w(nrows + 1, 1), &ldw32);
      }
      // The rows below the pivots go back as well, since later blocks continue from their updated
      // values.
      for (hslint k = 1; k <= nrhs; k++)
        for (hslint c = 1; c <= ncols; c++) x(var(rpos, c), k) = w(c, k);
      return;
    }
    // Own loops: unit lower triangle of the pivot block, then F times the pivot values.
    for (hslint j = 1; j <= nrows; j++) {
      // With 3 pivots the diagonals lie 0, 3 and 5 places after apos, and row i of column j lies i
      // - j places after its diagonal.
      const hslint dj = apos + packedDiag(nrows, j);
      const hslint vj = var(rpos, j);
      for (hslint k = 1; k <= nrhs; k++) {
        const double wj = x(vj, k);
        for (hslint i = j + 1; i <= nrows; i++) x(var(rpos, i), k) -= fact[dj + (i - j)] * wj;
      }
    }
    if (m <= 0) return;
    if (nrhs == 1) {
      hslint j = 1;
      // Two columns of F are applied per pass over the rows: 5 pivots give the passes 1-2 and 3-4
      // and leave j = 5 to the single step after the loop.
      for (; j + 1 <= nrows; j += 2) {
        const double w1 = x(var(rpos, j), 1), w2 = x(var(rpos, j + 1), 1);
        const hslint f1 = fpos + (j - 1) * m, f2 = f1 + m;
        for (hslint r = 1; r <= m; r++) {
          double &row = x(var(rpos, nrows + r), 1);
          row = (w1 * fact[f1 + r - 1] + row) + w2 * fact[f2 + r - 1];
        }
      }
      if (j == nrows) {
        const double w1 = x(var(rpos, j), 1);
        const hslint f1 = fpos + (j - 1) * m;
        for (hslint r = 1; r <= m; r++) x(var(rpos, nrows + r), 1) += w1 * fact[f1 + r - 1];
      }
      return;
    }
    for (hslint j = 1; j <= nrows; j++) {
      const hslint f1 = fpos + (j - 1) * m;
      for (hslint k = 1; k <= nrhs; k++) {
        const double wj = x(var(rpos, j), k);
        for (hslint r = 1; r <= m; r++) x(var(rpos, nrows + r), k) += wj * fact[f1 + r - 1];
      }
    }
  }

  void forwardSweep() {
    hslint apos = 1, rpos = 4;
    for (hslint b = 1; b <= nblk(); b++) {
      // Records differ in length and cannot be walked from the end, so the backward sweep relies
      // on the positions saved here.
      iwork[b] = rpos;
      const hslint ncols = ifact[rpos], nrows = ifact[rpos + 1];
      forwardBlock(rpos, apos);
      // A block of 5 columns and 3 pivots takes 6 + 6 = 12 reals, and its record 7 integers.
      apos += nrows * (nrows + 1) / 2 + nrows * (ncols - nrows);
      rpos += ncols + 2;
    }
  }

  // ---- D^-1 of one block, last pivot first; values read from RHS, written to out(c, k) ------
  template <typename Out>
  void applyInverseD(hslint rpos, hslint apos, hslint nrows, hslint &p2, Out out) {
    // Pivots run backwards because p2 stands at the last unused 2x2 off-diagonal and steps down,
    // carried by reference from block to block. For the indices 5, -2, -7, j = 3 handles pivots 2
    // and 3 with the diagonals at offsets 3 and 5, and j = 1 is then a single pivot.
    for (hslint j = nrows; j >= 1; j--) {
      const hslint vj = var(rpos, j);
      const double c = fact[apos + packedDiag(nrows, j)];
      // The test j == 1 keeps a pair from reaching for a pivot in front of the block.
      if (!negated(rpos, j) || j == 1) {
        for (hslint k = 1; k <= nrhs; k++) out(j, k) = x(vj, k) * c;
        continue;
      }
      // Later member of a 2x2 pair: the symmetric block [a b; b c] applied to (u, v).
      const hslint ve = var(rpos, j - 1);
      const double a = fact[apos + packedDiag(nrows, j - 1)];
      const double b = fact[p2];
      p2--;
      for (hslint k = 1; k <= nrhs; k++) {
        const double u = x(ve, k), v = x(vj, k);
        out(j, k) = u * b + v * c;
        out(j - 1, k) = u * a + v * b;
      }
      j--;
    }
  }

  // ---- backward sweep, with D^-1 (withD) or without -----------------------------------------
  void backwardBlock(hslint rpos, hslint apos, hslint &p2, bool withD) {
    // Applies D^-1 if asked, then F transposed, then the transposed triangle. The rows below the
    // pivots must already hold their final values, which the last-to-first order of the sweep
    // provides.
    const hslint ncols = ifact[rpos], nrows = ifact[rpos + 1];
    const hslint m = ncols - nrows;
    const hslint fpos = apos + nrows * (nrows + 1) / 2;
    if (nrows <= 0) return;
    if (dense(ncols, nrows)) {
      if (withD) {
        applyInverseD(rpos, apos, nrows, p2, [&](hslint c, hslint k) -> double & { return w(c, k); });
      } else {
        for (hslint k = 1; k <= nrhs; k++)
          for (hslint c = 1; c <= nrows; c++) w(c, k) = x(var(rpos, c), k);
      }
      for (hslint k = 1; k <= nrhs; k++)
        for (hslint c = nrows + 1; c <= ncols; c++) w(c, k) = x(var(rpos, c), k);
      const int p = static_cast<int>(nrows), one = 1;
      if (m > 0) {
        const int mi = static_cast<int>(m), ldw32 = static_cast<int>(ldw), nr = static_cast<int>(nrhs);
        const double alpha = 1.0, beta = 1.0;
        if (nrhs == 1 && withD)
          cdgemv(ctx, BLAS_TRANS, &mi, &p, &alpha, &fact[fpos], &mi, &w(nrows + 1, 1), &one, &beta, &w(1, 1), &one);
        else
          cdgemm(ctx, BLAS_TRANS, BLAS_NOTRANS, &p, &nr, &mi, &alpha, &fact[fpos], &mi, &w(nrows + 1, 1), &ldw32,
                 &beta, &w(1, 1), &ldw32);
      }
      for (hslint k = 1; k <= nrhs; k++)
        cdtpsv(ctx, BLAS_LOWER, BLAS_TRANS, BLAS_UNIT, &p, &fact[apos], &w(1, k), &one);
      // Just the pivot rows are written back, as the rows below served as input and did not
      // change.
      for (hslint k = 1; k <= nrhs; k++)
        for (hslint c = 1; c <= nrows; c++) x(var(rpos, c), k) = w(c, k);
      return;
    }
    if (withD) {
      // Results go to a scratch column per pivot first, since a 2x2 pair reads both old values.
      applyInverseD(rpos, apos, nrows, p2, [&](hslint c, hslint k) -> double & { return w(c, k); });
      for (hslint k = 1; k <= nrhs; k++)
        for (hslint c = 1; c <= nrows; c++) x(var(rpos, c), k) = w(c, k);
    }
    if (m > 0) {
      if (nrhs == 1 && withD) {
        hslint j = 1;
        for (; j + 1 <= nrows; j += 2) {
          const hslint f1 = fpos + (j - 1) * m, f2 = f1 + m;
          double s1 = x(var(rpos, j), 1), s2 = x(var(rpos, j + 1), 1);
          for (hslint r = 1; r <= m; r++) {
            const double xr = x(var(rpos, nrows + r), 1);
            s1 += fact[f1 + r - 1] * xr;
            s2 += fact[f2 + r - 1] * xr;
          }
          x(var(rpos, j), 1) = s1;
          x(var(rpos, j + 1), 1) = s2;
        }
        if (j == nrows) {
          const hslint f1 = fpos + (j - 1) * m;
          double s1 = x(var(rpos, j), 1);
          for (hslint r = 1; r <= m; r++) s1 += fact[f1 + r - 1] * x(var(rpos, nrows + r), 1);
          x(var(rpos, j), 1) = s1;
        }
      } else {
        for (hslint j = 1; j <= nrows; j++) {
          const hslint f1 = fpos + (j - 1) * m;
          for (hslint k = 1; k <= nrhs; k++) {
            double s = x(var(rpos, j), k);
            for (hslint r = 1; r <= m; r++) s += fact[f1 + r - 1] * x(var(rpos, nrows + r), k);
            x(var(rpos, j), k) = s;
          }
        }
      }
    }
    // Transposed unit triangle, last pivot first.
    for (hslint j = nrows; j >= 1; j--) {
      // Rows i > j of the block already hold their results here, so column j can be eliminated by
      // a dot product with them.
      const hslint dj = apos + packedDiag(nrows, j);
      const hslint vj = var(rpos, j);
      for (hslint k = 1; k <= nrhs; k++) {
        double s = x(vj, k);
        for (hslint i = j + 1; i <= nrows; i++) s -= fact[dj + (i - j)] * x(var(rpos, i), k);
        x(vj, k) = s;
      }
    }
  }

  void backwardSweep(bool withD) {
    // Starting one past the last block, each block's size is subtracted before use, which recovers
    // the forward positions in reverse. IWORK must have been filled by forwardSweep or
    // rebuildRecordPositions; without D^-1, p2 stays unused.
    hslint apos = ifact[1], p2 = ifact[2];
    for (hslint b = nblk(); b >= 1; b--) {
      const hslint rpos = iwork[b];
      const hslint ncols = ifact[rpos], nrows = ifact[rpos + 1];
      apos -= nrows * (ncols - nrows);
      apos -= nrows * (nrows + 1) / 2;
      backwardBlock(rpos, apos, p2, withD);
    }
  }

  void rebuildRecordPositions() {
    if (nblk() < 1) return;
    // A record is ncols + 2 integers long, so a first record with 5 columns puts the second one at
    // 4 + 5 + 2 = 11.
    iwork[1] = 4;
    for (hslint b = 1; b < nblk(); b++) iwork[b + 1] = iwork[b] + ifact[iwork[b]] + 2;
  }

  // ---- D^-1 alone, blocks in order --------------------------------------------------------
  void diagonalSweep() {
    // Blocks are taken first to last here, so the 2x2 off-diagonals are read upwards from the
    // first one, the reverse of applyInverseD.
    hslint apos = 1, rpos = 4, p2 = ifact[1];
    for (hslint b = 1; b <= nblk(); b++) {
      const hslint ncols = ifact[rpos], nrows = ifact[rpos + 1];
      const bool dn = dense(ncols, nrows);
      hslint dpos = apos;
      for (hslint j = 1; j <= nrows; j++) {
        const hslint vj = var(rpos, j);
        // In this direction the first negated index opens the pair, whereas applyInverseD meets
        // the second one first, so both members must carry the sign. A negated last pivot is
        // treated as a single one.
        if (!negated(rpos, j) || j == nrows) {
          for (hslint k = 1; k <= nrhs; k++) {
            const double r = x(vj, k) * fact[dpos];
            if (dn) w(j, k) = r; else x(vj, k) = r;
          }
          dpos += nrows - j + 1;
          continue;
        }
        const hslint vl = var(rpos, j + 1);
        const double a = fact[dpos];
        const double c = fact[dpos + (nrows - j + 1)];
        const double bb = fact[p2];
        p2++;
        for (hslint k = 1; k <= nrhs; k++) {
          // Both old values are read before either result is stored, since x may be overwritten in
          // place.
          const double u = x(vj, k), v = x(vl, k);
          const double first = u * a + v * bb, second = u * bb + v * c;
          if (dn) {
            w(j, k) = first;
            w(j + 1, k) = second;
          } else {
            x(vj, k) = first;
            x(vl, k) = second;
          }
        }
        // Skips the columns of both members: with 3 pivots and a pair at j = 1, 3 + 2 = 5 leads to
        // the diagonal of column 3.
        dpos += (nrows - j + 1) + (nrows - j);
        j++;
      }
      if (dn)
        for (hslint k = 1; k <= nrhs; k++)
          for (hslint c = 1; c <= nrows; c++) x(var(rpos, c), k) = w(c, k);
      apos += nrows * (nrows + 1) / 2 + nrows * (ncols - nrows);
      rpos += ncols + 2;
    }
  }

  void scaleRows(hslint lfact, bool reciprocal) {
    for (hslint i = 1; i <= n; i++) {
      // The N scale factors occupy FACT(LFACT - N) to FACT(LFACT - 1).
      const double s = fact[lfact - n - 1 + i];
      const double f = reciprocal ? 1.0 / s : s;
      for (hslint k = 1; k <= nrhs; k++) x(i, k) *= f;
    }
  }
};

}  // namespace

// Overwrites RHS with the result and reports the outcome in INFO(1), as the return value is 0 on
// every path. JOB 1 runs the whole solve, 2 applies L^-1, 3 D^-1 and 4 the transposed L^-1; other
// values are clamped to this range.
int vpr_ma57cd_(hslint *job_, hslint *n_, double *fact, hslint *lfact, hslint *ifact, hslint * /*lifact*/,
                hslint *nrhs_, double *rhs, hslint *lrhs_, double *w, hslint *lw, hslint *iwork, hslint *icntl,
                hslint *info, VPR_context *ctx) {
  const hslint n = *n_, nrhs = *nrhs_, lrhs = *lrhs_;
  info[0] = 0;
  if (n < 1) {
    info[0] = -1;
    info[1] = n;
    return 0;
  }
  if (nrhs < 1) {
    info[0] = -16;
    info[1] = nrhs;
    return 0;
  }
  if (lrhs < n) {
    info[0] = -11;
    info[1] = lrhs;
    return 0;
  }
  if (*lw < n * nrhs) {
    info[0] = -17;
    info[1] = n * nrhs;
    return 0;
  }
  // Factors of a factorization that stopped early must not be used: refuse them rather than
  // hand back the right-hand side as if it were a solution.
  if (!ma57FactorsUsable(ifact)) {
    info[0] = kMa57UnusableFactors;
    info[1] = ifact[0];
    return 0;
  }
  const hslint job = std::min<hslint>(std::max<hslint>(*job_, 1), 4);
  // The check on LW above makes LW / NRHS at least N, so a gathered column of a block fits in its
  // column of W.
  Solve s{ctx, n, nrhs, lrhs, *lw / nrhs, icntl[12], DArr1(fact), DArr1(rhs), DArr1(w), Arr1(ifact), Arr1(iwork)};
  const bool scaled = icntl[14] == 1;
  // The factors are those of S A S, so a full solve multiplies by S before and after. Job 2
  // divides by S at its end and job 4 at its start, so the jobs 2, 3 and 4 run in turn form the
  // same product as job 1.
  if (scaled) s.scaleRows(*lfact, job >= 4);
  if (job <= 2) s.forwardSweep();
  if (job <= 1) s.backwardSweep(true);
  if (job == 3) s.diagonalSweep();
  if (job >= 4) {
    // No forward sweep has filled IWORK in this call.
    s.rebuildRecordPositions();
    s.backwardSweep(false);
  }
  if (scaled) s.scaleRows(*lfact, job == 2);
  return 0;
}
