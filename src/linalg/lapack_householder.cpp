// The Householder family: reflector generation and application, block reflectors, QR
// factorization, forming Q and applying Q.
#include <algorithm>
#include <cmath>

#include "linalg/blas_values.h"
#include "linalg/lapack.h"

#define ELT(X, ld, i, j) (X)[((i) - 1) + ((j) - 1) * static_cast<long>(ld)]

namespace {

// Safe minimum divided by the precision, and its inverse (1.0e-308 / 2^-52 and back).
constexpr double kSmallNum = 4.5035996273704956e-293;
// Multiplying by this and later by kSmallNum restores the original scale, as cdlarfp does for tiny
// vectors.
constexpr double kBigNum = 2.220446049250313e+292;

// Zero counts as positive here, so alpha = 0 yields a positive result.
inline double signOf(double magnitude, double alpha) { return alpha < 0.0 ? -magnitude : magnitude; }

}  // namespace

// v has an implied leading 1 and only its tail is stored in x. For alpha = 3, x = (4): beta = 5,
// tau = 0.4, tail = -2. For alpha = -3: beta = 5, tau = 1.6, tail = -0.5.
int cdlarfp(VPR_context *ctx, const int *n, double *alpha, double *x, const int *incx,
            double *tau) {
  const int nn = *n, inc = *incx;
  if (nn <= 0) {
    *tau = 0.0;
    return 0;
  }
  // For n = 1 the tail is empty and its norm is 0, so a single element is handled by the branch
  // below and a negative one still has its sign flipped.
  double xnorm = cdnrm2(ctx, nn - 1, x, inc);
  if (xnorm == 0.0) {
    if (*alpha >= 0.0) {
      *tau = 0.0;
    } else {
      // H = 2 e1 e1^T flips the sign of alpha so that beta stays non-negative.
      *tau = 2.0;
      for (int j = 0; j < nn - 1; j++) x[static_cast<long>(j) * inc] = 0.0;
      *alpha = -*alpha;
    }
    return 0;
  }

  // beta temporarily takes the sign of alpha, so the later sum alpha + beta adds two numbers of
  // equal sign and loses no digits by cancellation.
  double beta = signOf(cdlapy2(alpha, &xnorm), *alpha);
  int knt = 0;
  // A tiny beta would make the divisions below inaccurate, so x, alpha and beta are scaled up
  // together and knt records how often. tau and v do not depend on the scale; only beta must be
  // scaled back.
  while (std::fabs(beta) < kSmallNum) {
    knt++;
    cdscal(ctx, nn - 1, x, inc, kBigNum);
    beta *= kBigNum;
    *alpha *= kBigNum;
  }
  // The norm taken from tiny values may have lost digits, so it is computed again from the scaled
  // vector.
  if (knt > 0) {
    xnorm = cdnrm2(ctx, nn - 1, x, inc);
    beta = signOf(cdlapy2(alpha, &xnorm), *alpha);
  }

  *alpha += beta;
  // The scale of v is alpha - |beta|. For negative alpha that is the sum just formed. For positive
  // alpha it would cancel, so it is rewritten as -xnorm^2 / (alpha + beta): with alpha = 3 and
  // xnorm = 4 this is -4 * (4 / 8) = -2. Dividing before multiplying avoids squaring xnorm.
  if (beta < 0.0) {
    beta = -beta;
    *tau = -*alpha / beta;
  } else {
    *alpha = xnorm * (xnorm / *alpha);
    *tau = *alpha / beta;
    *alpha = -*alpha;
  }
  // Must precede the final store to alpha, which still holds the divisor that makes the leading
  // element of v equal to 1.
  cdscal(ctx, nn - 1, x, inc, 1.0 / *alpha);
  for (int j = 0; j < knt; j++) beta *= kSmallNum;
  *alpha = beta;
  return 0;
}

// Works in two steps: a matrix-vector product into work, then a rank-one update of C. v must
// contain its leading 1 explicitly, which is why callers overwrite the diagonal element for the
// duration of the call.
int cdlarf(VPR_context *ctx, int side, const int *m, const int *n, const double *v,
           const int *incv, const double *tau, double *C, const int *ldc, double *work) {
  const bool left = side == 1;
  const int inc = *incv;
  int lastv = 0, lastc = 0;
  // With tau = 0, H is the identity; lastv stays 0 and the function returns without touching C.
  if (*tau != 0.0) {
    // Skip the trailing zeros of v and the zero columns (left) or rows (right) of C.
    lastv = left ? *m : *n;
    long i = inc > 0 ? 1 + static_cast<long>(lastv - 1) * inc : 1;
    while (lastv > 0 && v[i - 1] == 0.0) {
      lastv--;
      i -= inc;
    }
    // Only the part of C that meets the shortened v is searched, since the other rows or columns
    // are not changed by H.
    lastc = left ? ciladlc(&lastv, n, C, ldc) : ciladlr(m, &lastv, C, ldc);
  }
  if (lastv == 0) return 0;
  if (left) {
    // work := C^T v, then C := C - tau v work^T.
    blasv::gemv(ctx, BLAS_TRANS, lastv, lastc, 1.0, C, *ldc, v, inc, 0.0, work, 1);
    blasv::ger(ctx, lastv, lastc, -*tau, v, inc, work, 1, C, *ldc);
  } else {
    // work := C v, then C := C - tau work v^T.
    blasv::gemv(ctx, BLAS_NOTRANS, lastc, lastv, 1.0, C, *ldc, v, inc, 0.0, work, 1);
    blasv::ger(ctx, lastc, lastv, -*tau, work, 1, v, inc, C, *ldc);
  }
  return 0;
}

// Builds T so that the product of the k reflectors equals I - V T V^T (columnwise) or I - V^T T V
// (rowwise). T is upper triangular for forward order and lower for backward; the other triangle is
// not set. For two forward reflectors, T(1,2) = -tau1 tau2 v1^T v2. V is written to temporarily,
// so it must not be shared with a concurrent reader.
int cdlarft(VPR_context *ctx, int direct, int storev, const int *n, const int *k, double *V,
            const int *ldv, const double *tau, double *T, const int *ldt) {
  const int nn = *n, kk = *k, lv = *ldv, lt = *ldt;
  if (nn == 0) return 0;
  const bool colwise = storev == 1;
  if (direct == 1) {
    // Upper bound on the last non-zero position among the earlier vectors, used to shorten the
    // inner products.
    int prevlastv = nn;
    for (int i = 1; i <= kk; i++) {
      prevlastv = std::max(i, prevlastv);
      // This reflector is the identity, so a zero column in T removes it from the product.
      if (tau[i - 1] == 0.0) {
        for (int j = 1; j <= i; j++) ELT(T, lt, j, i) = 0.0;
        continue;
      }
      // The diagonal position of V holds another value, such as an entry of R, so it is replaced
      // by the implied 1 and put back after the product.
      double vii = ELT(V, lv, i, i);
      ELT(V, lv, i, i) = 1.0;
      int lastv = nn;
      if (colwise) {
        while (lastv > i && ELT(V, lv, lastv, i) == 0.0) lastv--;
        // Beyond the shorter of the two extents one factor is zero, so the product can stop there.
        int j = std::min(lastv, prevlastv);
        // T(1:i-1,i) := -tau(i) V(i:j,1:i-1)^T V(i:j,i)
        blasv::gemv(ctx, BLAS_TRANS, j - i + 1, i - 1, -tau[i - 1], &ELT(V, lv, i, 1), lv,
                    &ELT(V, lv, i, i), 1, 0.0, &ELT(T, lt, 1, i), 1);
      } else {
        while (lastv > i && ELT(V, lv, i, lastv) == 0.0) lastv--;
        int j = std::min(lastv, prevlastv);
        // T(1:i-1,i) := -tau(i) V(1:i-1,i:j) V(i,i:j)^T
        blasv::gemv(ctx, BLAS_NOTRANS, i - 1, j - i + 1, -tau[i - 1], &ELT(V, lv, 1, i), lv,
                    &ELT(V, lv, i, i), lv, 0.0, &ELT(T, lt, 1, i), 1);
      }
      ELT(V, lv, i, i) = vii;
      // Multiplies by the leading (i-1) x (i-1) block of T, which is complete because columns are
      // built from left to right.
      blasv::trmv(ctx, BLAS_UPPER, BLAS_NOTRANS, BLAS_NONUNIT, i - 1, T, lt, &ELT(T, lt, 1, i), 1);
      ELT(T, lt, i, i) = tau[i - 1];
      prevlastv = i > 1 ? std::max(prevlastv, lastv) : lastv;
    }
    return 0;
  }

  // Backward order runs from the last reflector to the first, since column i of T depends on the
  // columns to its right.
  int prevlastv = 1;
  for (int i = kk; i >= 1; i--) {
    if (tau[i - 1] == 0.0) {
      for (int j = i; j <= kk; j++) ELT(T, lt, j, i) = 0.0;
      continue;
    }
    // The last reflector has no successors, so its column of T is just tau on the diagonal.
    if (i < kk) {
      const int unit = nn - kk + i;  // position of v_i's unit element
      int lastv = 1;
      if (colwise) {
        double vii = ELT(V, lv, unit, i);
        ELT(V, lv, unit, i) = 1.0;
        while (lastv < i && ELT(V, lv, lastv, i) == 0.0) lastv++;
        // Here the zeros lead rather than trail, so the product starts at the later of the two
        // starting positions.
        int j = std::max(lastv, prevlastv);
        // T(i+1:k,i) := -tau(i) V(j:unit,i+1:k)^T V(j:unit,i)
        blasv::gemv(ctx, BLAS_TRANS, unit - j + 1, kk - i, -tau[i - 1], &ELT(V, lv, j, i + 1), lv,
                    &ELT(V, lv, j, i), 1, 0.0, &ELT(T, lt, i + 1, i), 1);
        ELT(V, lv, unit, i) = vii;
      } else {
        double vii = ELT(V, lv, i, unit);
        ELT(V, lv, i, unit) = 1.0;
        while (lastv < i && ELT(V, lv, i, lastv) == 0.0) lastv++;
        int j = std::max(lastv, prevlastv);
        // T(i+1:k,i) := -tau(i) V(i+1:k,j:unit) V(i,j:unit)^T
        blasv::gemv(ctx, BLAS_NOTRANS, kk - i, unit - j + 1, -tau[i - 1], &ELT(V, lv, i + 1, j),
                    lv, &ELT(V, lv, i, j), lv, 0.0, &ELT(T, lt, i + 1, i), 1);
        ELT(V, lv, i, unit) = vii;
      }
      // Uses the trailing block of T, already finished for reflectors i+1..k.
      blasv::trmv(ctx, BLAS_LOWER, BLAS_NOTRANS, BLAS_NONUNIT, kk - i, &ELT(T, lt, i + 1, i + 1),
                  lt, &ELT(T, lt, i + 1, i), 1);
      prevlastv = i > 1 ? std::min(prevlastv, lastv) : lastv;
    }
    ELT(T, lt, i, i) = tau[i - 1];
  }
  return 0;
}

namespace {

// Arguments shared by the eight cases of cdlarfb.
struct BlockReflector {
  VPR_context *ctx;
  int trans;  // 1 applies H, 2 applies H^T
  int m, n, k;
  const double *V;
  int ldv;
  const double *T;
  int ldt;
  double *C;
  int ldc;
  // Scratch matrix of lastc x k, so ldw must be at least the number of columns (left) or rows
  // (right) of C.
  double *W;
  int ldw;
};

// W(:,j) := row or column r of C for j = 1..k (left: rows, right: columns), over lastc entries.
void copyToWork(const BlockReflector &b, bool left, int firstRow, int lastc) {
  // In the left case rows of C become columns of W, so both sides can share the same right-hand
  // multiplications afterwards.
  for (int j = 1; j <= b.k; j++) {
    if (left) {
      cdcopy(b.ctx, lastc, &ELT(b.C, b.ldc, firstRow + j - 1, 1), b.ldc, &ELT(b.W, b.ldw, 1, j), 1);
    } else {
      cdcopy(b.ctx, lastc, &ELT(b.C, b.ldc, 1, firstRow + j - 1), 1, &ELT(b.W, b.ldw, 1, j), 1);
    }
  }
}

// C(first..first+k-1, 1..lastc) -= W^T (left) or C(1..lastc, first..first+k-1) -= W (right).
void subtractWork(const BlockReflector &b, bool left, int first, int lastc) {
  // Last step of both storage forms: W by then holds the full correction for the part of C facing
  // the unit triangle.
  for (int j = 1; j <= b.k; j++) {
    for (int i = 1; i <= lastc; i++) {
      if (left) {
        ELT(b.C, b.ldc, first + j - 1, i) -= ELT(b.W, b.ldw, i, j);
      } else {
        ELT(b.C, b.ldc, i, first + j - 1) -= ELT(b.W, b.ldw, i, j);
      }
    }
  }
}

// V stored columnwise: V is lastv x k, its unit triangle at rows first..first+k-1 (forward: the
// top, unit lower; backward: the bottom, unit upper), the rectangular part in the other rows.
void larfbColumnwise(const BlockReflector &b, bool left, bool forward) {
  int order = left ? b.m : b.n;
  // In forward storage the rows past the last non-zero of V leave C unchanged and are dropped. At
  // least k rows are kept, because the unit diagonal counts even when the stored entries are zero.
  int lastv = std::max(b.k, ciladlr(&order, &b.k, b.V, &b.ldv));
  int lastc;
  if (left) {
    lastc = ciladlc(&lastv, &b.n, b.C, &b.ldc);
  } else {
    lastc = ciladlr(&b.m, &lastv, b.C, &b.ldc);
  }
  const int k = b.k, rect = lastv - k;
  const int first = forward ? 1 : lastv - k + 1;       // rows of the unit triangle
  const int rectFirst = forward ? k + 1 : 1;           // rows of the rectangular part
  const int triUplo = forward ? BLAS_LOWER : BLAS_UPPER;
  const int tUplo = forward ? BLAS_UPPER : BLAS_LOWER;
  const double *Vtri = &ELT(b.V, b.ldv, first, 1);
  const double *Vrect = &ELT(b.V, b.ldv, rectFirst, 1);
  VPR_context *ctx = b.ctx;

  copyToWork(b, left, first, lastc);
  // W holds the part of C facing the unit triangle, multiplied here by that triangle; the
  // rectangular part is added next. BLAS_UNIT keeps the stored diagonal, which may belong to R,
  // from being read.
  blasv::trmm(ctx, BLAS_RIGHT, triUplo, BLAS_NOTRANS, BLAS_UNIT, lastc, k, 1.0, Vtri, b.ldv, b.W,
              b.ldw);
  if (left) {
    // W := C^T V, then W := W T^T (apply H) or W T (apply H^T), then C := C - V W^T.
    double *Crect = &ELT(b.C, b.ldc, rectFirst, 1);
    if (rect > 0) {
      blasv::gemm(ctx, BLAS_TRANS, BLAS_NOTRANS, lastc, k, rect, 1.0, Crect, b.ldc, Vrect, b.ldv,
                  1.0, b.W, b.ldw);
    }
    // W is a transposed quantity on the left side, so applying H takes T^T and applying H^T takes
    // T, the reverse of the right side.
    int transt = b.trans == 1 ? BLAS_TRANS : BLAS_NOTRANS;
    blasv::trmm(ctx, BLAS_RIGHT, tUplo, transt, BLAS_NONUNIT, lastc, k, 1.0, b.T, b.ldt, b.W,
                b.ldw);
    if (rect > 0) {
      blasv::gemm(ctx, BLAS_NOTRANS, BLAS_TRANS, rect, lastc, k, -1.0, Vrect, b.ldv, b.W, b.ldw,
                  1.0, Crect, b.ldc);
    }
  } else {
    // W := C V, then W := W T (apply H) or W T^T (apply H^T), then C := C - W V^T.
    double *Crect = &ELT(b.C, b.ldc, 1, rectFirst);
    if (rect > 0) {
      blasv::gemm(ctx, BLAS_NOTRANS, BLAS_NOTRANS, lastc, k, rect, 1.0, Crect, b.ldc, Vrect,
                  b.ldv, 1.0, b.W, b.ldw);
    }
    int tr = b.trans == 1 ? BLAS_NOTRANS : BLAS_TRANS;
    blasv::trmm(ctx, BLAS_RIGHT, tUplo, tr, BLAS_NONUNIT, lastc, k, 1.0, b.T, b.ldt, b.W, b.ldw);
    if (rect > 0) {
      blasv::gemm(ctx, BLAS_NOTRANS, BLAS_TRANS, lastc, rect, k, -1.0, b.W, b.ldw, Vrect, b.ldv,
                  1.0, Crect, b.ldc);
    }
  }
  // Turns W into the correction for the triangle's part of C. It overwrites W, so the rectangular
  // part of C has to be updated before it.
  blasv::trmm(ctx, BLAS_RIGHT, triUplo, BLAS_TRANS, BLAS_UNIT, lastc, k, 1.0, Vtri, b.ldv, b.W,
              b.ldw);
  subtractWork(b, left, first, lastc);
}

// V stored rowwise: V is k x lastv, its unit triangle at columns first..first+k-1 (forward: unit
// upper at the left; backward: unit lower at the right).
void larfbRowwise(const BlockReflector &b, bool left, bool forward) {
  int order = left ? b.m : b.n;
  // The roles of rows and columns are exchanged compared with larfbColumnwise: the extent of V is
  // now its last non-zero column.
  int lastv = std::max(b.k, ciladlc(&b.k, &order, b.V, &b.ldv));
  int lastc;
  if (left) {
    lastc = ciladlc(&lastv, &b.n, b.C, &b.ldc);
  } else {
    lastc = ciladlr(&b.m, &lastv, b.C, &b.ldc);
  }
  const int k = b.k, rect = lastv - k;
  const int first = forward ? 1 : lastv - k + 1;
  const int rectFirst = forward ? k + 1 : 1;
  const int triUplo = forward ? BLAS_UPPER : BLAS_LOWER;
  const int tUplo = forward ? BLAS_UPPER : BLAS_LOWER;
  const double *Vtri = &ELT(b.V, b.ldv, 1, first);
  const double *Vrect = &ELT(b.V, b.ldv, 1, rectFirst);
  VPR_context *ctx = b.ctx;

  copyToWork(b, left, first, lastc);
  // V itself is stored transposed, so the transpose flags on V are the opposite of the columnwise
  // case, here and in the final multiplication.
  blasv::trmm(ctx, BLAS_RIGHT, triUplo, BLAS_TRANS, BLAS_UNIT, lastc, k, 1.0, Vtri, b.ldv, b.W,
              b.ldw);
  if (left) {
    // W := C^T V^T, W := W T^T or W T, C := C - V^T W^T.
    double *Crect = &ELT(b.C, b.ldc, rectFirst, 1);
    if (rect > 0) {
      blasv::gemm(ctx, BLAS_TRANS, BLAS_TRANS, lastc, k, rect, 1.0, Crect, b.ldc, Vrect, b.ldv,
                  1.0, b.W, b.ldw);
    }
    int transt = b.trans == 1 ? BLAS_TRANS : BLAS_NOTRANS;
    blasv::trmm(ctx, BLAS_RIGHT, tUplo, transt, BLAS_NONUNIT, lastc, k, 1.0, b.T, b.ldt, b.W,
                b.ldw);
    if (rect > 0) {
      blasv::gemm(ctx, BLAS_TRANS, BLAS_TRANS, rect, lastc, k, -1.0, Vrect, b.ldv, b.W, b.ldw,
                  1.0, Crect, b.ldc);
    }
  } else {
    // W := C V^T, W := W T or W T^T, C := C - W V.
    double *Crect = &ELT(b.C, b.ldc, 1, rectFirst);
    if (rect > 0) {
      blasv::gemm(ctx, BLAS_NOTRANS, BLAS_TRANS, lastc, k, rect, 1.0, Crect, b.ldc, Vrect, b.ldv,
                  1.0, b.W, b.ldw);
    }
    int tr = b.trans == 1 ? BLAS_NOTRANS : BLAS_TRANS;
    blasv::trmm(ctx, BLAS_RIGHT, tUplo, tr, BLAS_NONUNIT, lastc, k, 1.0, b.T, b.ldt, b.W, b.ldw);
    if (rect > 0) {
      blasv::gemm(ctx, BLAS_NOTRANS, BLAS_NOTRANS, lastc, rect, k, -1.0, b.W, b.ldw, Vrect, b.ldv,
                  1.0, Crect, b.ldc);
    }
  }
  blasv::trmm(ctx, BLAS_RIGHT, triUplo, BLAS_NOTRANS, BLAS_UNIT, lastc, k, 1.0, Vtri, b.ldv, b.W,
              b.ldw);
  subtractWork(b, left, first, lastc);
}

}  // namespace

// Applies k reflectors at once through matrix-matrix products. C, T and the stored V must describe
// the same order, side and storage as given to cdlarft.
int cdlarfb(VPR_context *ctx, int side, int trans, int direct, int storev, const int *m,
            const int *n, const int *k, const double *V, const int *ldv, const double *T,
            const int *ldt, double *C, const int *ldc, double *work, const int *ldwork) {
  if (*m <= 0 || *n <= 0) return 0;
  // Unknown side or storev codes leave C unchanged without any report; trans and direct are not
  // checked, and values other than 1 act as H^T and backward.
  if ((side != 1 && side != 2) || (storev != 1 && storev != 2)) return 0;
  BlockReflector b{ctx, trans, *m, *n, *k, V, *ldv, T, *ldt, C, *ldc, work, *ldwork};
  const bool left = side == 1, forward = direct == 1;
  if (storev == 1) {
    larfbColumnwise(b, left, forward);
  } else {
    larfbRowwise(b, left, forward);
  }
  return 0;
}

// Reduces one column at a time: R replaces the upper triangle, and the tails of the reflectors
// stay below the diagonal with their factors in tau. The diagonal of R is non-negative because
// cdlarfp returns beta >= 0. work needs n entries.
int cdgeqr2(VPR_context *ctx, const int *m, const int *n, double *A, const int *lda, double *tau,
            double *work, int *info) {
  const int mm = *m, nn = *n, ld = *lda;
  *info = 0;
  if (mm < 0) {
    *info = -1;
  } else if (nn < 0) {
    *info = -2;
  } else if (ld < std::max(1, mm)) {
    *info = -4;
  }
  if (*info != 0) return 0;
  const int k = std::min(mm, nn);
  int one = 1;
  for (int i = 1; i <= k; i++) {
    int len = mm - i + 1;
    // In the last row i + 1 would lie past the column, so the index is capped at m; the tail is
    // empty then and the pointer is not used for data.
    cdlarfp(ctx, &len, &ELT(A, ld, i, i), &ELT(A, ld, std::min(i + 1, mm), i), &one, &tau[i - 1]);
    if (i < nn) {
      // The diagonal element serves as the leading 1 of v during the update and gets its entry of
      // R back afterwards.
      double aii = ELT(A, ld, i, i);
      ELT(A, ld, i, i) = 1.0;
      int cols = nn - i;
      cdlarf(ctx, 1, &len, &cols, &ELT(A, ld, i, i), &one, &tau[i - 1], &ELT(A, ld, i, i + 1), lda,
             work);
      ELT(A, ld, i, i) = aii;
    }
  }
  return 0;
}

// Factors panels with cdgeqr2 and applies each to the remaining columns as a block. The result has
// the same layout as that of cdgeqr2, whichever path is taken.
int cdgeqrf(VPR_context *ctx, const int *m, const int *n, double *A, const int *lda, double *tau,
            double *work, const int *lwork, int *info) {
  const int mm = *m, nn = *n, ld = *lda, lw = *lwork;
  const bool query = lw == -1;
  int nb = LAPACK_QR_BLOCK;
  *info = 0;
  if (mm < 0) {
    *info = -1;
  } else if (nn < 0) {
    *info = -2;
  } else if (ld < std::max(1, mm)) {
    *info = -4;
  } else if (lw < std::max(1, nn) && !query) {
    *info = -7;
  }
  if (*info != 0) return 0;
  work[0] = static_cast<double>(nn) * nb;
  if (query) return 0;

  const int k = std::min(mm, nn);
  if (k == 0) {
    work[0] = 1.0;
    return 0;
  }
  int nx = 0, iws = nn, ldwork = nn;
  // Blocking starts only when k exceeds the crossover. A short workspace shrinks the block instead
  // of failing: n = 200 with lwork = 1000 gives nb = 5, and lwork = 300 gives nb = 1, which
  // selects the unblocked path.
  if (nb > 1 && nb < k) {
    nx = LAPACK_QR_CROSSOVER;
    if (nx < k) {
      iws = ldwork * nb;
      if (lw < iws) nb = lw / ldwork;
    }
  }

  int i = 1, iinfo = 0;
  if (nb >= 2 && nb < k && nx < k) {
    // For k = 200 and nb = 32 the panels start at 1, 33 and 65; i then stands at 97 and the last
    // 104 reflectors are left to the unblocked code.
    for (i = 1; i <= k - nx; i += nb) {
      int ib = std::min(k - i + 1, nb);
      int rows = mm - i + 1;
      cdgeqr2(ctx, &rows, &ib, &ELT(A, ld, i, i), lda, &tau[i - 1], work, &iinfo);
      if (i + ib <= nn) {
        int cols = nn - i - ib + 1;
        // T occupies the first ib rows of work and the scratch matrix of cdlarfb starts at row ib
        // + 1, both with leading dimension n. They fit side by side because at most n - ib columns
        // remain to be updated.
        cdlarft(ctx, 1, 1, &rows, &ib, &ELT(A, ld, i, i), lda, &tau[i - 1], work, &ldwork);
        // trans 2 applies H^T, since R = Q^T A.
        cdlarfb(ctx, 1, 2, 1, 1, &rows, &cols, &ib, &ELT(A, ld, i, i), lda, work, &ldwork,
                &ELT(A, ld, i, i + ib), lda, work + ib, &ldwork);
      }
    }
  }
  // Handles the remaining columns, or the whole matrix when no blocking took place.
  if (i <= k) {
    int rows = mm - i + 1, cols = nn - i + 1;
    cdgeqr2(ctx, &rows, &cols, &ELT(A, ld, i, i), lda, &tau[i - 1], work, &iinfo);
  }
  // work was used as scratch, so the length is stored again at the end.
  work[0] = iws;
  return 0;
}

namespace {

int checkOrgqr(int m, int n, int k, int lda) {
  // Position 4 is the matrix. n may not exceed m, because at most m columns of length m can be
  // orthonormal.
  if (m < 0) return -1;
  if (n < 0 || n > m) return -2;
  if (k < 0 || k > n) return -3;
  if (lda < std::max(1, m)) return -5;
  return 0;
}

}  // namespace

// Overwrites the reflectors with Q by multiplying them onto unit columns from the last to the
// first. Going backward means each reflector meets only columns i..n and rows i..m, as the rest is
// still zero or unit.
int cdorg2r(VPR_context *ctx, const int *m, const int *n, const int *k, double *A, const int *lda,
            const double *tau, double *work, int *info) {
  const int mm = *m, nn = *n, kk = *k, ld = *lda;
  *info = checkOrgqr(mm, nn, kk, ld);
  if (*info != 0 || nn <= 0) return 0;
  // Columns k+1..n start as columns of the unit matrix.
  for (int j = kk + 1; j <= nn; j++) {
    for (int l = 1; l <= mm; l++) ELT(A, ld, l, j) = 0.0;
    ELT(A, ld, j, j) = 1.0;
  }
  int one = 1;
  for (int i = kk; i >= 1; i--) {
    if (i < nn) {
      ELT(A, ld, i, i) = 1.0;
      int rows = mm - i + 1, cols = nn - i;
      cdlarf(ctx, 1, &rows, &cols, &ELT(A, ld, i, i), &one, &tau[i - 1], &ELT(A, ld, i, i + 1),
             lda, work);
    }
    // Column i becomes H(i) times the unit vector, that is 1 - tau on the diagonal and -tau v
    // below. With tau = 0.4 and tail -2 this gives (0.6, 0.8).
    if (i < mm) cdscal(ctx, mm - i, &ELT(A, ld, i + 1, i), 1, -tau[i - 1]);
    ELT(A, ld, i, i) = 1.0 - tau[i - 1];
    for (int l = 1; l <= i - 1; l++) ELT(A, ld, l, i) = 0.0;
  }
  return 0;
}

// Blocked counterpart of cdorg2r. Its block size need not match the one used in the factorization,
// because T is rebuilt here from V and tau.
int cdorgqr(VPR_context *ctx, const int *m, const int *n, const int *k, double *A, const int *lda,
            const double *tau, double *work, const int *lwork, int *info) {
  const int mm = *m, nn = *n, kk = *k, ld = *lda, lw = *lwork;
  const bool query = lw == -1;
  int nb = LAPACK_QR_BLOCK;
  *info = checkOrgqr(mm, nn, kk, ld);
  if (*info == 0 && lw < std::max(1, nn) && !query) *info = -8;
  if (*info != 0) return 0;
  work[0] = static_cast<double>(std::max(1, nn)) * nb;
  if (query) return 0;
  if (nn <= 0) {
    work[0] = 1.0;
    return 0;
  }

  int nx = 0, iws = nn, ldwork = nn;
  if (nb > 1 && nb < kk) {
    nx = LAPACK_QR_CROSSOVER;
    if (nx < kk) {
      iws = ldwork * nb;
      if (lw < iws) nb = lw / ldwork;
    }
  }

  int ki = 0, kk0 = 0, iinfo = 0;
  const bool blocked = nb >= 2 && nb < kk && nx < kk;
  if (blocked) {
    // The last block is done by the unblocked code, the rest block by block from the end.
    ki = ((kk - nx - 1) / nb) * nb;
    kk0 = std::min(kk, ki + nb);
    // For k = 200 and nb = 32, ki = 64 and kk0 = 96: reflectors 97..200 go to cdorg2r and the
    // blocks start at 65, 33 and 1. The rows above the trailing part are cleared here because
    // cdorg2r sees only rows kk0+1..m.
    for (int j = kk0 + 1; j <= nn; j++) {
      for (int l = 1; l <= kk0; l++) ELT(A, ld, l, j) = 0.0;
    }
  }
  if (kk0 < nn) {
    int rows = mm - kk0, cols = nn - kk0, refl = kk - kk0;
    cdorg2r(ctx, &rows, &cols, &refl, &ELT(A, ld, kk0 + 1, kk0 + 1), lda, &tau[kk0], work, &iinfo);
  }
  if (kk0 > 0) {
    for (int i = ki + 1; i >= 1; i -= nb) {
      int ib = std::min(nb, kk - i + 1);
      int rows = mm - i + 1;
      // The block must be applied to the columns on its right before its own columns are formed,
      // since cdorg2r overwrites the reflectors it is built from.
      if (i + ib <= nn) {
        int cols = nn - i - ib + 1;
        cdlarft(ctx, 1, 1, &rows, &ib, &ELT(A, ld, i, i), lda, &tau[i - 1], work, &ldwork);
        cdlarfb(ctx, 1, 1, 1, 1, &rows, &cols, &ib, &ELT(A, ld, i, i), lda, work, &ldwork,
                &ELT(A, ld, i, i + ib), lda, work + ib, &ldwork);
      }
      cdorg2r(ctx, &rows, &ib, &ib, &ELT(A, ld, i, i), lda, &tau[i - 1], work, &iinfo);
      // The entries above the block still hold R and have to become zero in Q.
      for (int j = i; j <= i + ib - 1; j++) {
        for (int l = 1; l <= i - 1; l++) ELT(A, ld, l, j) = 0.0;
      }
    }
  }
  work[0] = iws;
  return 0;
}

// Q is not formed; the reflectors act on C directly. The diagonal of A is changed during the call,
// so A must not be used by another thread meanwhile.
int cdormqr(VPR_context *ctx, int side, int trans, const int *m, const int *n, const int *k,
            double *A, const int *lda, const double *tau, double *C, const int *ldc, double *work,
            const int *lwork, int *info) {
  const int mm = *m, nn = *n, kk = *k, ld = *lda, lw = *lwork;
  const bool left = side == 1, notran = trans == 1, query = lw == -1;
  const int nq = left ? mm : nn;
  const int nw = left ? nn : mm;
  *info = 0;
  if (side != 1 && side != 2) {
    *info = -1;
  } else if (trans != 1 && trans != 2) {
    *info = -2;
  } else if (mm < 0) {
    *info = -3;
  } else if (nn < 0) {
    *info = -4;
  } else if (kk < 0 || kk > nq) {
    *info = -5;
  } else if (ld < std::max(1, nq)) {
    *info = -7;
  } else if (*ldc < std::max(1, mm)) {
    *info = -10;
  } else if (lw < std::max(1, nw) && !query) {
    *info = -12;
  }
  if (*info != 0) return 0;
  int nb = LAPACK_QR_BLOCK;
  const double lwkopt = static_cast<double>(std::max(1, nw)) * nb;
  work[0] = lwkopt;
  if (query) return 0;
  if (mm == 0 || nn == 0 || kk == 0) {
    work[0] = 1.0;
    return 0;
  }

  int ldwork = nw;
  // A workspace too small for full blocks lowers nb, and any value below the full size selects the
  // one-by-one path.
  if (nb < kk && lw < nw * nb) nb = lw / ldwork;  // always below the full block size
  // Q = H(1) H(2)...H(k), so Q^T C and C Q meet H(1) first, while Q C and C Q^T meet H(k) first.
  const bool forward = (left && !notran) || (!left && notran);

  if (nb < LAPACK_QR_BLOCK || nb >= kk) {
    // Unblocked: one reflector at a time.
    int one = 1;
    for (int step = 0; step < kk; step++) {
      int i = forward ? step + 1 : kk - step;
      // Reflector i has zeros before position i, so only rows or columns i and beyond of C change.
      int mi = left ? mm - i + 1 : mm;
      int ni = left ? nn : nn - i + 1;
      double *Cij = left ? &ELT(C, *ldc, i, 1) : &ELT(C, *ldc, 1, i);
      double aii = ELT(A, ld, i, i);
      ELT(A, ld, i, i) = 1.0;
      // trans is not needed here: a single reflector is symmetric, so transposing Q only reverses
      // the order of application.
      cdlarf(ctx, side, &mi, &ni, &ELT(A, ld, i, i), &one, &tau[i - 1], Cij, ldc, work);
      ELT(A, ld, i, i) = aii;
    }
  } else {
    // Blocked: blocks of nb reflectors with the block factor in a local array.
    double T[LAPACK_ORMQR_LDT * 64];
    int ldt = LAPACK_ORMQR_LDT;
    // Backward runs begin at the last, possibly short block: for k = 70 the blocks start at 65, 33
    // and 1 with sizes 6, 32 and 32.
    int first = forward ? 1 : ((kk - 1) / nb) * nb + 1;
    int stepSize = forward ? nb : -nb;
    for (int i = first; forward ? i <= kk : i >= 1; i += stepSize) {
      int ib = std::min(nb, kk - i + 1);
      int order = nq - i + 1;
      cdlarft(ctx, 1, 1, &order, &ib, &ELT(A, ld, i, i), lda, &tau[i - 1], T, &ldt);
      int mi = left ? mm - i + 1 : mm;
      int ni = left ? nn : nn - i + 1;
      double *Cij = left ? &ELT(C, *ldc, i, 1) : &ELT(C, *ldc, 1, i);
      // Within a block the order matters too, so trans is passed on to choose between T and its
      // transpose.
      cdlarfb(ctx, side, trans, 1, 1, &mi, &ni, &ib, &ELT(A, ld, i, i), lda, T, &ldt, Cij, ldc,
              work, &ldwork);
    }
  }
  work[0] = lwkopt;
  return 0;
}
