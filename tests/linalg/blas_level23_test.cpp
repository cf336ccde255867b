// Level-2 and level-3 kernels in all three implementations against plain dense computations, for
// every code combination, sizes 0 and 1 and a few more, positive and negative strides; the
// argument checks; the zero-skip rules of the own loops.
#include "linalg_test_util.h"

using namespace vt;

namespace {

// The Impl parameter picks the implementation: each TEST_P body builds its Ctx from GetParam(), so
// the same sweep runs once per entry of kAllImpls.
class Level23 : public ::testing::TestWithParam<Impl> {};

// Marks cells a kernel must not read. NaN survives addition and multiplication, even by 0, so one
// stray read spoils the computed result.
const double kQNaN = std::numeric_limits<double>::quiet_NaN();

// Expected y := alpha*v + beta*y for the logical elements (beta 0 ignores the old y).
std::vector<double> axpby(const std::vector<long double> &v, double alpha,
                          const std::vector<double> &y, double beta) {
  std::vector<double> out(y.size());
  // Works in long double and rounds to double once per element. The beta 0 branch adds a literal
  // zero because 0 * NaN would be NaN. v must have at least as many elements as y.
  for (size_t i = 0; i < y.size(); i++)
    out[i] = static_cast<double>(alpha * v[i] + (beta == 0.0 ? 0.0L : (long double)beta * y[i]));
  return out;
}

// Plain row-by-column product, accumulated in long double. The caller passes a.t() for a
// transposed product, and x must hold a.c elements. With a.c == 0 each result element stays 0.
std::vector<long double> matvec(const Dense &a, const std::vector<double> &x) {
  std::vector<long double> out(a.r, 0.0L);
  for (int i = 0; i < a.r; i++)
    for (int j = 0; j < a.c; j++) out[i] += a(i, j) * x[j];
  return out;
}

void expectNear(const std::vector<double> &got, const std::vector<double> &want,
                double tol = 1e-12) {
  // The fatal form keeps the loop below from indexing past a shorter want. It leaves this helper
  // only; the calling test goes on with its next check.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++)
    EXPECT_TRUE(near(got[i], want[i], tol)) << "element " << i << ": " << got[i] << " vs " << want[i];
}

// The dimensions come from want, so cells of got beyond want.r by want.c are not compared here.
void expectNear(const Mat &got, const Dense &want, double tol = 1e-12) {
  for (int i = 0; i < want.r; i++)
    for (int j = 0; j < want.c; j++)
      EXPECT_TRUE(near(got(i, j), (double)want(i, j), tol))
          << "(" << i << "," << j << "): " << got(i, j) << " vs " << (double)want(i, j);
  // Runs even when want has no rows or columns. For those sizes the loops above compare nothing
  // and this is the whole check.
  EXPECT_TRUE(got.guardsIntact());
}

struct AlphaBeta {
  double alpha, beta;
};
// The pairs cover overwriting (beta 0), accumulating (beta 1), general scaling, scaling without a
// product (alpha 0, beta 0.5) and clearing (both 0).
const AlphaBeta kAlphaBeta[] = {{0.7, 0.0}, {0.7, 1.0}, {-1.2, 0.5}, {0.0, 0.5}, {0.0, 0.0}};

// Builds the text for SCOPED_TRACE. Integer codes and sizes are converted to double, so m = 3
// prints as "m=3.000000 ".
std::string trace(std::initializer_list<std::pair<const char *, double>> kv) {
  std::string s;
  for (auto &p : kv) s += std::string(p.first) + "=" + std::to_string(p.second) + " ";
  return s;
}

// ---------------------------------------------------------------------------------------------
// Matrix-vector kernels.
// ---------------------------------------------------------------------------------------------
TEST_P(Level23, Gemv) {
  Ctx ctx(GetParam());
  // The seed is fixed and the generator is local to the test body, so a failing combination comes
  // back on a rerun and each implementation is given the same numbers.
  std::mt19937 rng(21);
  for (int trans : {1, 2, 3})
    for (int m : {0, 1, 3, 5})
      for (int n : {0, 1, 4})
        for (int incx : kStrides)
          for (int incy : {1, -2})
            for (const AlphaBeta &ab : kAlphaBeta) {
              SCOPED_TRACE(trace({{"trans", trans}, {"m", m}, {"n", n}, {"incx", incx},
                                  {"incy", incy}, {"alpha", ab.alpha}, {"beta", ab.beta}}));
              // The leading dimension is one more than the minimum max(1, m), which is 1 even for
              // m = 0. A kernel that stepped between columns by m instead of ld would pick up
              // wrong cells.
              Mat A(m, n, std::max(1, m) + 1);
              A.fillRandom(rng);
              // Transposing swaps the vector lengths: for m = 3, n = 4, trans 1 takes x of 4 and y
              // of 3, while trans 2 and 3 take x of 3 and y of 4.
              const int lenx = trans == 1 ? n : m, leny = trans == 1 ? m : n;
              const std::vector<double> xs = randomVector(rng, lenx), ys = randomVector(rng, leny);
              StridedVec x(xs, incx), y(ys, incy);
              cdgemv(ctx, trans, &m, &n, &ab.alpha, A.ptr(), &A.ld, x.ptr(), &incx, &ab.beta,
                     y.ptr(), &incy);
              // Codes 2 and 3 share one expectation, since for real numbers the conjugate
              // transpose is the transpose.
              const Dense op = trans == 1 ? toDense(A) : toDense(A).t();
              // An empty matrix leaves y alone whatever beta is. With m = 0, n = 4 and trans 2, y
              // has four elements and they must keep their values even for beta 0 or 0.5.
              const bool quick = m == 0 || n == 0 || (ab.alpha == 0.0 && ab.beta == 1.0);
              expectNear(y.logical(), quick ? ys : axpby(matvec(op, xs), ab.alpha, ys, ab.beta));
              EXPECT_TRUE(y.guardsIntact());
            }
}

TEST_P(Level23, GemvRowwise) {
  Ctx ctx(GetParam());
  std::mt19937 rng(22);
  // Code 3 is left out: the row-wise kernel refuses it as bad parameter 1, as the argument-check
  // test below expects, while cdgemv accepts it.
  for (int trans : {1, 2})
    for (int m : {1, 3, 5})
      for (int n : {1, 4})
        for (int incx : kStrides)
          for (int incy : {1, -2})
            for (const AlphaBeta &ab : kAlphaBeta) {
              SCOPED_TRACE(trace({{"trans", trans}, {"m", m}, {"n", n}, {"incx", incx},
                                  {"incy", incy}, {"alpha", ab.alpha}, {"beta", ab.beta}}));
              // Element (i, j) sits at i * lda + j. For m = 3, n = 4 the stride is 6, so a(1, 2)
              // is A[8]; the last two cells of each row are padding that takes no part in the
              // expected result.
              const int lda = n + 2;  // row stride
              std::vector<double> A = randomVector(rng, static_cast<size_t>(m) * lda);
              Dense a(m, n);
              for (int i = 0; i < m; i++)
                for (int j = 0; j < n; j++) a(i, j) = A[i * lda + j];
              // trans refers to the logical matrix, not to its storage: trans 1 is still A * x
              // with x of length n, although the rows are contiguous.
              const int lenx = trans == 1 ? n : m, leny = trans == 1 ? m : n;
              const std::vector<double> xs = randomVector(rng, lenx), ys = randomVector(rng, leny);
              StridedVec x(xs, incx), y(ys, incy);
              cdgemv_rowwise(ctx, trans, m, n, A.data(), m, ab.alpha, ab.beta, lda, x.ptr(), incx,
                             y.ptr(), incy);
              const bool quick = ab.alpha == 0.0 && ab.beta == 1.0;
              expectNear(y.logical(),
                         quick ? ys : axpby(matvec(trans == 1 ? a : a.t(), xs), ab.alpha, ys, ab.beta));
              EXPECT_TRUE(y.guardsIntact());
            }
}

TEST_P(Level23, Ger) {
  Ctx ctx(GetParam());
  std::mt19937 rng(23);
  for (int m : {0, 1, 3, 5})
    for (int n : {0, 1, 4})
      for (int incx : kStrides)
        for (int incy : kStrides)
          for (double alpha : {0.0, 1.0, -0.6}) {
            SCOPED_TRACE(trace({{"m", m}, {"n", n}, {"incx", incx}, {"incy", incy}, {"alpha", alpha}}));
            // Two spare rows per column, so the column step differs from m and a mix-up of the two
            // puts updates in wrong cells.
            Mat A(m, n, std::max(1, m) + 2);
            A.fillRandom(rng);
            // cdger updates A in place, so the old contents have to be saved before the call to
            // build the expectation from.
            const Dense before = toDense(A);
            const std::vector<double> xs = randomVector(rng, m), ys = randomVector(rng, n);
            StridedVec x(xs, incx), y(ys, incy);
            cdger(ctx, &m, &n, &alpha, x.ptr(), &incx, y.ptr(), &incy, A.ptr(), &A.ld);
            Dense want = before;
            // Rank-one update: x runs over the rows and y over the columns, each in logical order
            // whatever its stride. For alpha 0 want stays equal to before.
            for (int i = 0; i < m; i++)
              for (int j = 0; j < n; j++) want(i, j) += (long double)alpha * xs[i] * ys[j];
            expectNear(A, want);
          }
}

// Band storage of a symmetric matrix with k super-diagonals; cells outside the band hold NaN,
// so that reading one shows in the result.
Mat bandOf(const Dense &S, int n, int k, int uplo) {
  // One row per diagonal, k + 1 in all, with a leading dimension one larger. For k >= n some rows
  // lie wholly outside the matrix and stay NaN.
  Mat A(k + 1, n, k + 2);
  for (int j = 0; j < n; j++)
    for (int r = 0; r <= k; r++) A(r, j) = kQNaN;
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      // Besides skipping cells outside the band, this keeps the row indices below within 0..k.
      if (std::abs(i - j) > k) continue;
      // The main diagonal lands in row k for upper and in row 0 for lower storage. With k = 1,
      // S(0, 1) goes to A(0, 1) for upper and S(1, 0) to A(1, 0) for lower; the unused corner A(0,
      // 0) of the upper form keeps its NaN.
      if (uplo == BLAS_UPPER && i <= j) A(k + i - j, j) = (double)S(i, j);
      if (uplo == BLAS_LOWER && i >= j) A(i - j, j) = (double)S(i, j);
    }
  return A;
}

// Draws one number per pair and writes it to both halves, so S is exactly symmetric. Cells further
// than band from the diagonal are not written here; the expected products rely on Dense starting
// them at zero.
Dense randomSymmetric(std::mt19937 &rng, int n, int band) {
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  Dense S(n, n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i <= j; i++)
      if (j - i <= band) S(i, j) = S(j, i) = d(rng);
  return S;
}

TEST_P(Level23, Sbmv) {
  Ctx ctx(GetParam());
  std::mt19937 rng(24);
  for (int uplo : {1, 2})
    for (int n : {0, 1, 4, 7})
      for (int k : {0, 1, 2, 5})
        for (int inc : kStrides)
          for (const AlphaBeta &ab : kAlphaBeta) {
            SCOPED_TRACE(trace({{"uplo", uplo}, {"n", n}, {"k", k}, {"inc", inc},
                                {"alpha", ab.alpha}, {"beta", ab.beta}}));
            const Dense S = randomSymmetric(rng, n, k);
            Mat A = bandOf(S, n, k, uplo);
            const std::vector<double> xs = randomVector(rng, n), ys = randomVector(rng, n);
            // The two vectors run in opposite directions, so a kernel that mixed up the strides or
            // their start offsets would pair the wrong elements.
            const int incy = -inc;
            StridedVec x(xs, inc), y(ys, incy);
            cdsbmv(ctx, uplo, &n, &k, &ab.alpha, A.ptr(), &A.ld, x.ptr(), &inc, &ab.beta, y.ptr(),
                   &incy);
            const bool quick = n == 0 || (ab.alpha == 0.0 && ab.beta == 1.0);
            // The product is taken over the full S although A stores one triangle, so the kernel
            // has to use each off-diagonal element twice, once for each half.
            expectNear(y.logical(), quick ? ys : axpby(matvec(S, xs), ab.alpha, ys, ab.beta));
            EXPECT_TRUE(y.guardsIntact());
          }
}

// Packed storage of the uplo triangle, column by column.
std::vector<double> packed(const Dense &S, int n, int uplo) {
  std::vector<double> ap;
  for (int j = 0; j < n; j++) {
    // Inclusive row bounds of column j. For n = 3, upper gives S00, S01, S11, S02, S12, S22 and
    // lower gives S00, S10, S20, S11, S21, S22: n(n+1)/2 = 6 values either way.
    const int i0 = uplo == BLAS_UPPER ? 0 : j, i1 = uplo == BLAS_UPPER ? j : n - 1;
    for (int i = i0; i <= i1; i++) ap.push_back((double)S(i, j));
  }
  return ap;
}

TEST_P(Level23, Spmv) {
  Ctx ctx(GetParam());
  std::mt19937 rng(25);
  for (int uplo : {1, 2})
    for (int n : {0, 1, 4, 7})
      for (int incx : kStrides)
        for (int incy : {1, -2})
          for (const AlphaBeta &ab : kAlphaBeta) {
            SCOPED_TRACE(trace({{"uplo", uplo}, {"n", n}, {"incx", incx}, {"incy", incy},
                                {"alpha", ab.alpha}, {"beta", ab.beta}}));
            // A band of n admits each pair i <= j, so S is a full symmetric matrix.
            const Dense S = randomSymmetric(rng, n, n);
            std::vector<double> ap = packed(S, n, uplo);
            ap.push_back(kQNaN);  // one past the packed triangle: never read
            const std::vector<double> xs = randomVector(rng, n), ys = randomVector(rng, n);
            StridedVec x(xs, incx), y(ys, incy);
            cdspmv(ctx, uplo, &n, &ab.alpha, ap.data(), x.ptr(), &incx, &ab.beta, y.ptr(), &incy);
            const bool quick = n == 0 || (ab.alpha == 0.0 && ab.beta == 1.0);
            expectNear(y.logical(), quick ? ys : axpby(matvec(S, xs), ab.alpha, ys, ab.beta));
            EXPECT_TRUE(y.guardsIntact());
          }
}

// A triangular matrix in column-major storage: the other triangle, and for diag 1 the diagonal,
// hold NaN, so that reading them shows in the result.
Mat triangularMat(std::mt19937 &rng, int n, int uplo, int diag) {
  // The NaN cells are written last, after fillRandom and makeSolvable, so neither of them can
  // overwrite a mark or compute with one.
  Mat A(n, n, std::max(1, n) + 1);
  A.fillRandom(rng);
  makeSolvable(A, n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      // Strict triangle only; the diagonal is decided separately by diag. For n = 2, upper and
      // unit diagonal, A(0, 1) is the single cell left readable.
      const bool inTri = uplo == BLAS_UPPER ? i < j : i > j;
      if ((i != j && !inTri) || (i == j && diag == BLAS_UNIT)) A(i, j) = kQNaN;
    }
  return A;
}

TEST_P(Level23, TrmvAndTpsv) {
  Ctx ctx(GetParam());
  std::mt19937 rng(26);
  for (int uplo : {1, 2})
    for (int trans : {1, 2, 3})
      for (int diag : {1, 2})
        for (int n : {0, 1, 4, 7})
          for (int inc : kStrides) {
            SCOPED_TRACE(trace({{"uplo", uplo}, {"trans", trans}, {"diag", diag}, {"n", n}, {"inc", inc}}));
            Mat A = triangularMat(rng, n, uplo, diag);
            // T feeds the expected products, so it must hold plain zeros and, for a unit diagonal,
            // ones where A holds NaN. The kernels themselves get A with its NaN cells.
            const Dense T = triangle(A, n, uplo, diag);
            const Dense op = trans == 1 ? T : T.t();
            const std::vector<double> xs = randomVector(rng, n);

            StridedVec x(xs, inc);
            // The product overwrites x in place, which is why the expectation below is computed
            // from the separate copy xs.
            cdtrmv(ctx, uplo, trans, diag, &n, A.ptr(), &A.ld, x.ptr(), &inc);
            std::vector<double> want(n);
            const std::vector<long double> prod = matvec(op, xs);
            for (int i = 0; i < n; i++) want[i] = (double)prod[i];
            expectNear(x.logical(), want);
            EXPECT_TRUE(x.guardsIntact());

            // Packed solve: op(T) z = xs, checked by multiplying back.
            std::vector<double> ap;
            // Packs in the same column order as packed(), but from A instead of T, so for a unit
            // diagonal the packed diagonal holds NaN and reading it would show.
            for (int j = 0; j < n; j++) {
              const int i0 = uplo == BLAS_UPPER ? 0 : j, i1 = uplo == BLAS_UPPER ? j : n - 1;
              for (int i = i0; i <= i1; i++) ap.push_back(A(i, j));
            }
            StridedVec z(xs, inc);
            cdtpsv(ctx, uplo, trans, diag, &n, ap.data(), z.ptr(), &inc);
            // The solution is not compared with a known one. Multiplying it by op must give the
            // right-hand side back, which avoids writing a second solver in the test.
            const std::vector<long double> back = matvec(op, z.logical());
            // The tolerance is looser than the 1e-12 default of expectNear because rounding from
            // the solve is carried through the multiplication.
            for (int i = 0; i < n; i++) EXPECT_TRUE(near((double)back[i], xs[i], 1e-11)) << i;
            EXPECT_TRUE(z.guardsIntact());
          }
}

// ---------------------------------------------------------------------------------------------
// Matrix-matrix kernels.
// ---------------------------------------------------------------------------------------------
TEST_P(Level23, Gemm) {
  Ctx ctx(GetParam());
  std::mt19937 rng(27);
  for (int ta : {1, 2})
    for (int tb : {1, 2})
      for (int m : {0, 1, 4})
        for (int n : {0, 1, 3})
          for (int k : {0, 1, 5})
            for (const AlphaBeta &ab : kAlphaBeta) {
              SCOPED_TRACE(trace({{"ta", ta}, {"tb", tb}, {"m", m}, {"n", n}, {"k", k},
                                  {"alpha", ab.alpha}, {"beta", ab.beta}}));
              // Dimensions as stored, before op is applied. For m = 4, k = 5, ta = 2 stores A as 5
              // by 4, and op(A) is 4 by 5 again.
              const int ar = ta == 1 ? m : k, ac = ta == 1 ? k : m;
              const int br = tb == 1 ? k : n, bc = tb == 1 ? n : k;
              // Each leading dimension is padded beyond its row count, and B by a different amount
              // than A and C, so an exchanged ld is likely to address wrong cells.
              Mat A(ar, ac, std::max(1, ar) + 1), B(br, bc, std::max(1, br) + 2), C(m, n, std::max(1, m) + 1);
              A.fillRandom(rng);
              B.fillRandom(rng);
              C.fillRandom(rng);
              const Dense c0 = toDense(C);
              cdgemm(ctx, ta, tb, &m, &n, &k, &ab.alpha, A.ptr(), &A.ld, B.ptr(), &B.ld, &ab.beta,
                     C.ptr(), &C.ld);
              const Dense prod = matmul(ta == 1 ? toDense(A) : toDense(A).t(),
                                        tb == 1 ? toDense(B) : toDense(B).t());
              // An empty inner dimension is not by itself a reason to return: with k = 0 and beta
              // 0.5, C must still be halved, and with beta 0 it must be cleared. Just beta 1
              // leaves nothing to do then.
              const bool quick = m == 0 || n == 0 || ((ab.alpha == 0.0 || k == 0) && ab.beta == 1.0);
              // Starting from the old contents makes the quick-return case right without a branch
              // of its own.
              Dense want = c0;
              if (!quick)
                for (int i = 0; i < m; i++)
                  for (int j = 0; j < n; j++)
                    want(i, j) = ab.alpha * prod(i, j) + (ab.beta == 0.0 ? 0.0L : ab.beta * c0(i, j));
              expectNear(C, want);
            }
}

TEST_P(Level23, Syrk) {
  Ctx ctx(GetParam());
  std::mt19937 rng(28);
  for (int uplo : {1, 2})
    for (int trans : {1, 2, 3})
      for (int n : {0, 1, 4})
        for (int k : {0, 1, 3})
          for (const AlphaBeta &ab : kAlphaBeta) {
            SCOPED_TRACE(trace({{"uplo", uplo}, {"trans", trans}, {"n", n}, {"k", k},
                                {"alpha", ab.alpha}, {"beta", ab.beta}}));
            // A is stored n by k for trans 1 and k by n otherwise; C is n by n in both cases.
            const int ar = trans == 1 ? n : k, ac = trans == 1 ? k : n;
            Mat A(ar, ac, std::max(1, ar) + 1), C(n, n, std::max(1, n) + 1);
            A.fillRandom(rng);
            C.fillRandom(rng);
            const Dense c0 = toDense(C);
            cdsyrk(ctx, uplo, trans, &n, &k, &ab.alpha, A.ptr(), &A.ld, &ab.beta, C.ptr(), &C.ld);
            // Turned so that a is n by k for each code, which lets one formula, a * a^T, serve
            // both A * A^T and A^T * A.
            const Dense a = trans == 1 ? toDense(A) : toDense(A).t();
            const Dense prod = matmul(a, a.t());
            const bool quick = n == 0 || ((ab.alpha == 0.0 || k == 0) && ab.beta == 1.0);
            Dense want = c0;  // the other triangle stays as it was
            // beta is applied to the chosen triangle alone, diagonal included. With beta 0.5 a
            // cell of the other triangle is expected at its old value, not at half of it.
            if (!quick)
              for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++)
                  if (uplo == BLAS_UPPER ? i <= j : i >= j)
                    want(i, j) = ab.alpha * prod(i, j) + (ab.beta == 0.0 ? 0.0L : ab.beta * c0(i, j));
            expectNear(C, want);
          }
}

TEST_P(Level23, TrmmAndTrsm) {
  Ctx ctx(GetParam());
  std::mt19937 rng(29);
  for (int side : {1, 2})
    for (int uplo : {1, 2})
      for (int transa : {1, 2, 3})
        for (int diag : {1, 2})
          for (int m : {0, 1, 4})
            for (int n : {0, 1, 3})
              for (double alpha : {0.7, 1.0, 0.0}) {
                SCOPED_TRACE(trace({{"side", side}, {"uplo", uplo}, {"transa", transa},
                                    {"diag", diag}, {"m", m}, {"n", n}, {"alpha", alpha}}));
                // The order of the triangular matrix follows its side: for m = 4, n = 3, A is 4 by
                // 4 on the left and 3 by 3 on the right.
                const int na = side == 1 ? m : n;
                Mat A = triangularMat(rng, na, uplo, diag);
                const Dense T = triangle(A, na, uplo, diag);
                const Dense op = transa == 1 ? T : T.t();
                Mat B(m, n, std::max(1, m) + 1);
                B.fillRandom(rng);
                const Dense b0 = toDense(B);
                // alpha 0 is deliberately no part of this: such a call still has work to do,
                // because B has to become zero.
                const bool quick = m == 0 || n == 0;

                // Both kernels overwrite their B argument, so each gets its own copy and the solve
                // does not start from the product.
                Mat P = B;
                cdtrmm(ctx, side, uplo, transa, diag, &m, &n, &alpha, A.ptr(), &A.ld, P.ptr(), &P.ld);
                Dense want = side == 1 ? matmul(op, b0) : matmul(b0, op);
                for (long double &v : want.v) v *= alpha;
                expectNear(P, quick ? b0 : want);

                Mat X = B;
                cdtrsm(ctx, side, uplo, transa, diag, &m, &n, &alpha, A.ptr(), &A.ld, X.ptr(), &X.ld);
                // An empty B has no system to check. The overload used here has already looked at
                // the guards of X, so moving on to the next alpha skips no check.
                if (quick) {
                  expectNear(X, b0);
                  continue;
                }
                // op(A) X = alpha B (left) or X op(A) = alpha B (right).
                const Dense x = toDense(X);
                // Multiplying back must reproduce alpha * B. For alpha 0 the right-hand side is
                // all zeros.
                const Dense back = side == 1 ? matmul(op, x) : matmul(x, op);
                Dense rhs = b0;
                for (long double &v : rhs.v) v *= alpha;
                for (int i = 0; i < m; i++)
                  for (int j = 0; j < n; j++)
                    EXPECT_TRUE(near((double)back(i, j), (double)rhs(i, j), 1e-11)) << i << "," << j;
                // Checked by hand because the comparison above goes through Dense copies and not
                // through expectNear, which would have looked at the guards.
                EXPECT_TRUE(X.guardsIntact());
              }
}

INSTANTIATE_TEST_SUITE_P(AllImplementations, Level23, ::testing::ValuesIn(kAllImpls),
                         [](const ::testing::TestParamInfo<Impl> &i) {
                           // The name becomes part of the test name, so googletest needs it to be
                           // unique for each implementation and made of letters, digits and
                           // underscores.
                           return std::string(implName(i.param));
                         });

// ---------------------------------------------------------------------------------------------
// Argument checks: warning with the parameter number, outputs untouched, nothing counted.
// ---------------------------------------------------------------------------------------------
struct BadCall {
  // Kernel name and parameter number, exactly as they end the expected warning line.
  const char *message;
  // Each lambda writes to just one of the two outputs, but the loop below checks both, so one
  // signature fits all the kernels.
  std::function<void(VPR_context *, double *, double *)> call;  // (ctx, matrix out, vector out)
};

TEST(Level23Checks, BadArgumentsWarnAndChangeNothing) {
  // Static storage starts out as zeros and can be named in the lambdas without being captured.
  // Both arrays serve as inputs only.
  static double A[64];
  static double x[8];
  // Named constants because the kernels take sizes, leading dimensions and strides by pointer.
  const int z = 0, one = 1, two = 2, four = 4, neg = -1;
  // With beta 0 and zero inputs, a gemv that carried on after its warning would store zeros over
  // the starting values of y, so the change would be seen.
  const double al = 1.0, be = 0.0;
  // One argument is wrong per case, so the expected number is unambiguous. Numbers count from the
  // argument after the context: in cdgemv, lda is 6 and incy is 11. The row-wise form orders its
  // arguments differently but reports by the same numbers. Leading dimensions have the floor
  // max(1, rows): "dgemm: 13" has m = 0 and still refuses an ldc of 0.
  const BadCall cases[] = {
      {"dgemv: 1", [&](VPR_context *c, double *, double *y) { cdgemv(c, 4, &two, &two, &al, A, &four, x, &one, &be, y, &one); }},
      {"dgemv: 2", [&](VPR_context *c, double *, double *y) { cdgemv(c, 1, &neg, &two, &al, A, &four, x, &one, &be, y, &one); }},
      {"dgemv: 3", [&](VPR_context *c, double *, double *y) { cdgemv(c, 1, &two, &neg, &al, A, &four, x, &one, &be, y, &one); }},
      {"dgemv: 6", [&](VPR_context *c, double *, double *y) { cdgemv(c, 1, &four, &two, &al, A, &two, x, &one, &be, y, &one); }},
      {"dgemv: 8", [&](VPR_context *c, double *, double *y) { cdgemv(c, 1, &two, &two, &al, A, &four, x, &z, &be, y, &one); }},
      {"dgemv: 11", [&](VPR_context *c, double *, double *y) { cdgemv(c, 1, &two, &two, &al, A, &four, x, &one, &be, y, &z); }},
      {"dgemv: 1", [&](VPR_context *c, double *, double *y) { cdgemv_rowwise(c, 3, 2, 2, A, 2, al, be, 2, x, 1, y, 1); }},
      {"dgemv: 2", [&](VPR_context *c, double *, double *y) { cdgemv_rowwise(c, 2, -1, 2, A, 2, al, be, 2, x, 1, y, 1); }},
      {"dgemv: 3", [&](VPR_context *c, double *, double *y) { cdgemv_rowwise(c, 2, 2, -1, A, 2, al, be, 2, x, 1, y, 1); }},
      {"dgemv: 6", [&](VPR_context *c, double *, double *y) { cdgemv_rowwise(c, 2, 0, 2, A, 0, al, be, 2, x, 1, y, 1); }},
      {"dgemv: 8", [&](VPR_context *c, double *, double *y) { cdgemv_rowwise(c, 2, 2, 2, A, 2, al, be, 2, x, 0, y, 1); }},
      {"dgemv: 11", [&](VPR_context *c, double *, double *y) { cdgemv_rowwise(c, 2, 2, 2, A, 2, al, be, 2, x, 1, y, 0); }},
      {"dger: 1", [&](VPR_context *c, double *M, double *) { cdger(c, &neg, &two, &al, x, &one, x, &one, M, &four); }},
      {"dger: 2", [&](VPR_context *c, double *M, double *) { cdger(c, &two, &neg, &al, x, &one, x, &one, M, &four); }},
      {"dger: 5", [&](VPR_context *c, double *M, double *) { cdger(c, &two, &two, &al, x, &z, x, &one, M, &four); }},
      {"dger: 7", [&](VPR_context *c, double *M, double *) { cdger(c, &two, &two, &al, x, &one, x, &z, M, &four); }},
      {"dger: 9", [&](VPR_context *c, double *M, double *) { cdger(c, &four, &two, &al, x, &one, x, &one, M, &two); }},
      {"dsbmv: 1", [&](VPR_context *c, double *, double *y) { cdsbmv(c, 0, &two, &one, &al, A, &two, x, &one, &be, y, &one); }},
      {"dsbmv: 2", [&](VPR_context *c, double *, double *y) { cdsbmv(c, 1, &neg, &one, &al, A, &two, x, &one, &be, y, &one); }},
      {"dsbmv: 3", [&](VPR_context *c, double *, double *y) { cdsbmv(c, 1, &two, &neg, &al, A, &two, x, &one, &be, y, &one); }},
      {"dsbmv: 6", [&](VPR_context *c, double *, double *y) { cdsbmv(c, 1, &two, &one, &al, A, &one, x, &one, &be, y, &one); }},
      {"dsbmv: 8", [&](VPR_context *c, double *, double *y) { cdsbmv(c, 1, &two, &one, &al, A, &two, x, &z, &be, y, &one); }},
      {"dsbmv: 11", [&](VPR_context *c, double *, double *y) { cdsbmv(c, 1, &two, &one, &al, A, &two, x, &one, &be, y, &z); }},
      {"dspmv: 1", [&](VPR_context *c, double *, double *y) { cdspmv(c, 3, &two, &al, A, x, &one, &be, y, &one); }},
      {"dspmv: 2", [&](VPR_context *c, double *, double *y) { cdspmv(c, 1, &neg, &al, A, x, &one, &be, y, &one); }},
      {"dspmv: 6", [&](VPR_context *c, double *, double *y) { cdspmv(c, 1, &two, &al, A, x, &z, &be, y, &one); }},
      {"dspmv: 9", [&](VPR_context *c, double *, double *y) { cdspmv(c, 1, &two, &al, A, x, &one, &be, y, &z); }},
      {"dtrmv: 1", [&](VPR_context *c, double *, double *y) { cdtrmv(c, 0, 1, 1, &two, A, &four, y, &one); }},
      {"dtrmv: 2", [&](VPR_context *c, double *, double *y) { cdtrmv(c, 1, 4, 1, &two, A, &four, y, &one); }},
      {"dtrmv: 3", [&](VPR_context *c, double *, double *y) { cdtrmv(c, 1, 1, 3, &two, A, &four, y, &one); }},
      {"dtrmv: 4", [&](VPR_context *c, double *, double *y) { cdtrmv(c, 1, 1, 1, &neg, A, &four, y, &one); }},
      {"dtrmv: 6", [&](VPR_context *c, double *, double *y) { cdtrmv(c, 1, 1, 1, &four, A, &two, y, &one); }},
      {"dtrmv: 8", [&](VPR_context *c, double *, double *y) { cdtrmv(c, 1, 1, 1, &two, A, &four, y, &z); }},
      {"dtpsv: 1", [&](VPR_context *c, double *, double *y) { cdtpsv(c, 3, 1, 1, &two, A, y, &one); }},
      {"dtpsv: 2", [&](VPR_context *c, double *, double *y) { cdtpsv(c, 1, 0, 1, &two, A, y, &one); }},
      {"dtpsv: 3", [&](VPR_context *c, double *, double *y) { cdtpsv(c, 1, 1, 0, &two, A, y, &one); }},
      {"dtpsv: 4", [&](VPR_context *c, double *, double *y) { cdtpsv(c, 1, 1, 1, &neg, A, y, &one); }},
      {"dtpsv: 7", [&](VPR_context *c, double *, double *y) { cdtpsv(c, 1, 1, 1, &two, A, y, &z); }},
      {"dgemm: 1", [&](VPR_context *c, double *M, double *) { cdgemm(c, 3, 1, &two, &two, &two, &al, A, &four, A, &four, &be, M, &four); }},
      {"dgemm: 2", [&](VPR_context *c, double *M, double *) { cdgemm(c, 1, 3, &two, &two, &two, &al, A, &four, A, &four, &be, M, &four); }},
      {"dgemm: 3", [&](VPR_context *c, double *M, double *) { cdgemm(c, 1, 1, &neg, &two, &two, &al, A, &four, A, &four, &be, M, &four); }},
      {"dgemm: 4", [&](VPR_context *c, double *M, double *) { cdgemm(c, 1, 1, &two, &neg, &two, &al, A, &four, A, &four, &be, M, &four); }},
      {"dgemm: 5", [&](VPR_context *c, double *M, double *) { cdgemm(c, 1, 1, &two, &two, &neg, &al, A, &four, A, &four, &be, M, &four); }},
      {"dgemm: 8", [&](VPR_context *c, double *M, double *) { cdgemm(c, 2, 1, &two, &two, &four, &al, A, &two, A, &four, &be, M, &four); }},
      {"dgemm: 10", [&](VPR_context *c, double *M, double *) { cdgemm(c, 1, 2, &two, &four, &two, &al, A, &four, A, &two, &be, M, &four); }},
      {"dgemm: 13", [&](VPR_context *c, double *M, double *) { cdgemm(c, 1, 1, &z, &two, &two, &al, A, &four, A, &four, &be, M, &z); }},
      {"dsyrk: 1", [&](VPR_context *c, double *M, double *) { cdsyrk(c, 0, 1, &two, &two, &al, A, &four, &be, M, &four); }},
      {"dsyrk: 2", [&](VPR_context *c, double *M, double *) { cdsyrk(c, 1, 4, &two, &two, &al, A, &four, &be, M, &four); }},
      {"dsyrk: 3", [&](VPR_context *c, double *M, double *) { cdsyrk(c, 1, 1, &neg, &two, &al, A, &four, &be, M, &four); }},
      {"dsyrk: 4", [&](VPR_context *c, double *M, double *) { cdsyrk(c, 1, 1, &two, &neg, &al, A, &four, &be, M, &four); }},
      {"dsyrk: 7", [&](VPR_context *c, double *M, double *) { cdsyrk(c, 1, 2, &two, &four, &al, A, &two, &be, M, &four); }},
      {"dsyrk: 10", [&](VPR_context *c, double *M, double *) { cdsyrk(c, 1, 1, &four, &two, &al, A, &four, &be, M, &two); }},
      {"dtrmm: 1", [&](VPR_context *c, double *M, double *) { cdtrmm(c, 0, 1, 1, 1, &two, &two, &al, A, &four, M, &four); }},
      {"dtrmm: 2", [&](VPR_context *c, double *M, double *) { cdtrmm(c, 1, 3, 1, 1, &two, &two, &al, A, &four, M, &four); }},
      {"dtrmm: 3", [&](VPR_context *c, double *M, double *) { cdtrmm(c, 1, 1, 4, 1, &two, &two, &al, A, &four, M, &four); }},
      {"dtrmm: 4", [&](VPR_context *c, double *M, double *) { cdtrmm(c, 1, 1, 1, 0, &two, &two, &al, A, &four, M, &four); }},
      {"dtrmm: 5", [&](VPR_context *c, double *M, double *) { cdtrmm(c, 1, 1, 1, 1, &neg, &two, &al, A, &four, M, &four); }},
      {"dtrmm: 6", [&](VPR_context *c, double *M, double *) { cdtrmm(c, 1, 1, 1, 1, &two, &neg, &al, A, &four, M, &four); }},
      {"dtrmm: 9", [&](VPR_context *c, double *M, double *) { cdtrmm(c, 2, 1, 1, 1, &two, &four, &al, A, &two, M, &four); }},
      {"dtrmm: 11", [&](VPR_context *c, double *M, double *) { cdtrmm(c, 1, 1, 1, 1, &four, &two, &al, A, &four, M, &two); }},
      {"dtrsm: 1", [&](VPR_context *c, double *M, double *) { cdtrsm(c, 3, 1, 1, 1, &two, &two, &al, A, &four, M, &four); }},
      {"dtrsm: 9", [&](VPR_context *c, double *M, double *) { cdtrsm(c, 1, 1, 1, 1, &four, &two, &al, A, &two, M, &four); }},
      {"dtrsm: 11", [&](VPR_context *c, double *M, double *) { cdtrsm(c, 2, 1, 1, 1, &four, &two, &al, A, &four, M, &two); }},
  };
  for (Impl impl : kAllImpls) {
    Ctx ctx(impl);
    ctx->opt.debug = 1;
    for (const BadCall &c : cases) {
      // The implementation name is needed since all of them share this loop, and some messages,
      // such as "dgemv: 1", occur in two cases.
      SCOPED_TRACE(std::string(implName(impl)) + " " + c.message);
      // Refilled for each case with values that differ from cell to cell, so a write left over
      // from one call cannot hide or cause a failure in the next.
      double M[64], y[8];
      for (int i = 0; i < 64; i++) M[i] = 3.0 + i;
      for (int i = 0; i < 8; i++) y[i] = 5.0 + i;
      // Captured output would otherwise pile up, and the exact comparison below would also see the
      // warnings of earlier cases.
      ctx.out().clear();
      c.call(ctx, M, y);
      // Equality instead of a search: the call must print this one line, two spaces after the
      // colon included, and no further warning.
      EXPECT_EQ(ctx.out(), std::string("WARNING:  Bad parameter for ") + c.message + "\n");
      // The fatal form ends the whole test at the first changed cell, so the remaining cases and
      // implementations do not run after such a failure.
      for (int i = 0; i < 64; i++) ASSERT_EQ(M[i], 3.0 + i);
      for (int i = 0; i < 8; i++) ASSERT_EQ(y[i], 5.0 + i);
    }
    // The context lives through all the cases, so this single check covers them together; a
    // failure here does not tell which call was counted.
    EXPECT_EQ(ctx.blasCalls(), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Own loops: a zero multiplier contributes nothing, even against an infinite or NaN partner;
// alpha 0 and beta 0 store zeros rather than multiplying.
// ---------------------------------------------------------------------------------------------
TEST(Level23Own, ZeroMultipliersAreSkipped) {
  Ctx ctx(Impl::Own);
  const int one = 1, two = 2;
  const double al = 1.0, be = 0.0;
  // False as soon as one element is NaN or infinite, the two traces a multiplication that should
  // have been skipped can leave.
  auto finite = [](const double *v, int n) {
    for (int i = 0; i < n; i++)
      if (!std::isfinite(v[i])) return false;
    return true;
  };
  {  // gemv, column form: x(0) = 0 skips a NaN column of A
    // Column-major: column 0 is {NaN, NaN} and column 1 is {1, 2}. The result is 1 * column 1 =
    // {1, 2}, whereas adding 0 * NaN would turn both elements into NaN.
    const double A[4] = {kQNaN, kQNaN, 1.0, 2.0}, x[2] = {0.0, 1.0};
    double y[2] = {9.0, 9.0};
    cdgemv(ctx, 1, &two, &two, &al, A, &two, x, &one, &be, y, &one);
    EXPECT_TRUE(finite(y, 2));
    EXPECT_EQ(y[0], 1.0);
    EXPECT_EQ(y[1], 2.0);
  }
  {  // gemv_rowwise, column form
    // The same matrix as above, now stored by rows: {NaN, 1} and {NaN, 2}, with row stride 2.
    const double A[4] = {kQNaN, 1.0, kQNaN, 2.0}, x[2] = {0.0, 1.0};
    double y[2] = {0.0, 0.0};
    cdgemv_rowwise(ctx, 1, 2, 2, A, 2, 1.0, 0.0, 2, x, 1, y, 1);
    EXPECT_TRUE(finite(y, 2));
  }
  {  // ger: y(j) = 0 leaves column j alone against an infinite x
    // Adding x * 0 to column 0 would compute infinity * 0 = NaN in A[0]. Column 1 does receive an
    // infinity, so just the first two cells are checked.
    const double x[2] = {INFINITY, 1.0}, y[2] = {0.0, 1.0};
    double A[4] = {1, 2, 3, 4};
    cdger(ctx, &two, &two, &al, x, &one, y, &one, A, &two);
    EXPECT_EQ(A[0], 1.0);
    EXPECT_EQ(A[1], 2.0);
  }
  {  // trmv and tpsv, column forms: x(j) = 0 skips column j
    // The diagonal is not taken as unit here (code 2), so A(1, 1) is a NaN the kernel might
    // multiply by; skipping column 1 avoids that and leaves x as {3, 0}.
    const double A[4] = {1.0, 0.0, kQNaN, kQNaN};  // upper, column 1 all NaN
    double x[2] = {3.0, 0.0};
    cdtrmv(ctx, 1, 1, 2, &two, A, &two, x, &one);
    EXPECT_TRUE(finite(x, 2));
    // Packed order is (0,0), (0,1), (1,1). Back substitution starts at z(1) = 0 and must skip even
    // the division by the NaN diagonal; z(0) is then 4 / 2 = 2.
    const double AP[3] = {2.0, kQNaN, kQNaN};  // upper packed: column 1 holds NaN
    double z[2] = {4.0, 0.0};
    cdtpsv(ctx, 1, 1, 2, &two, AP, z, &one);
    EXPECT_TRUE(finite(z, 2));
    EXPECT_EQ(z[0], 2.0);
  }
  {  // gemm: B(l, j) = 0 skips column l of A, for both forms of B
    // B(0, j) = 0 for every j (row 0 zero); its transposed form has column 0 zero.
    const double A[4] = {kQNaN, kQNaN, 1.0, 1.0}, B[4] = {0.0, 1.0, 0.0, 1.0};
    // Column 0 of Bt is row 0 of B, so both passes form the same product: column 1 of A times 1.
    const double Bt[4] = {0.0, 0.0, 1.0, 1.0};
    for (int tb : {1, 2}) {
      // Starting from NaN tests beta 0 in the same call: the old C must be replaced, not
      // multiplied by 0.
      double C[4] = {kQNaN, kQNaN, kQNaN, kQNaN};
      cdgemm(ctx, 1, tb, &two, &two, &two, &al, A, &two, tb == 1 ? B : Bt, &two, &be, C, &two);
      EXPECT_TRUE(finite(C, 4)) << tb;
    }
  }
  {  // alpha 0, beta 0 on a C full of NaN gives zeros; k 0 with beta 0 as well
    // Two ways of having no product: k = 2 with alpha 0, and k = 0 with alpha 1. Each must still
    // clear C.
    for (int k : {2, 0}) {
      const double alpha = k == 0 ? 1.0 : 0.0;
      double C[4] = {kQNaN, kQNaN, kQNaN, kQNaN};
      const double A[4] = {1, 1, 1, 1};
      cdgemm(ctx, 1, 1, &two, &two, &k, &alpha, A, &two, A, &two, &be, C, &two);
      for (double c : C) EXPECT_EQ(c, 0.0);
    }
  }
  {  // syrk, non-transposed: A(j, l) = 0 skips column l for column j of C
    // Lower triangle, one column. C(1, 1) rightly becomes infinite through A(1, 0) squared, so it
    // is not checked.
    const double A[2] = {0.0, INFINITY};  // n = 2, k = 1
    double C[4] = {1, 1, 1, 1};
    cdsyrk(ctx, 2, 1, &two, &one, &al, A, &two, &be, C, &two);
    EXPECT_EQ(C[0], 0.0);
    EXPECT_EQ(C[1], 0.0);  // C(1,0): the zero A(0,0) skips the infinite A(1,0)
    double D[4] = {kQNaN, kQNaN, kQNaN, kQNaN};
    const double zero = 0.0;
    cdsyrk(ctx, 1, 1, &two, &one, &zero, A, &two, &be, D, &two);  // alpha 0, beta 0: zeros
    // In column-major order D[0], D[2] and D[3] are (0,0), (0,1) and (1,1), the upper triangle;
    // D[1] is (1,0).
    EXPECT_EQ(D[0], 0.0);
    EXPECT_EQ(D[2], 0.0);
    EXPECT_EQ(D[3], 0.0);
    EXPECT_TRUE(std::isnan(D[1]));  // the other triangle untouched
  }
  {  // trmm and trsm, left: B(k, j) = 0 skips column k of A
    for (int solve : {0, 1}) {
      // B(1) = 0 shields the NaN in A(0, 1). B(0) becomes 2 * 3 = 6 for the product and 3 / 2 =
      // 1.5 for the solve, so both stay finite.
      double B[2] = {3.0, 0.0};  // m = 2, n = 1
      const double Au[4] = {2.0, kQNaN, kQNaN, 1.0};  // upper: A(0,1) NaN, seen only via B(1)
      if (solve)
        cdtrsm(ctx, 1, 1, 1, 2, &two, &one, &al, Au, &two, B, &two);
      else
        cdtrmm(ctx, 1, 1, 1, 2, &two, &one, &al, Au, &two, B, &two);
      EXPECT_TRUE(finite(B, 2)) << solve;
    }
  }
  {  // trmm and trsm, right: A(k, j) = 0 skips column k of B
    const double A[4] = {1.0, 0.0, 0.0, 1.0};  // identity, upper and lower alike
    for (int solve : {0, 1})
      for (int uplo : {1, 2})
        for (int transa : {1, 2}) {
          // Multiplying by or solving with the identity must leave column 0 at {1, 2}. If the zero
          // off-diagonal of A were multiplied by the infinite column, the NaN would spread into
          // column 0.
          double B[4] = {1.0, 2.0, INFINITY, INFINITY};  // m = 2, n = 2: column 1 infinite
          if (solve)
            cdtrsm(ctx, 2, uplo, transa, 2, &two, &two, &al, A, &two, B, &two);
          else
            cdtrmm(ctx, 2, uplo, transa, 2, &two, &two, &al, A, &two, B, &two);
          EXPECT_EQ(B[0], 1.0) << solve << uplo << transa;
          EXPECT_EQ(B[1], 2.0) << solve << uplo << transa;
        }
  }
  {  // trmm and trsm with alpha 0 set B to zero, NaN included
    // One kernel runs on the left without transposing and the other on the right with it, so the
    // clearing is seen on two different paths.
    const double zero = 0.0, A[4] = {1, 0, 0, 1};
    double B[4] = {kQNaN, kQNaN, kQNaN, kQNaN};
    cdtrmm(ctx, 1, 1, 1, 2, &two, &two, &zero, A, &two, B, &two);
    for (double b : B) EXPECT_EQ(b, 0.0);
    double B2[4] = {kQNaN, kQNaN, kQNaN, kQNaN};
    cdtrsm(ctx, 2, 2, 2, 2, &two, &two, &zero, A, &two, B2, &two);
    for (double b : B2) EXPECT_EQ(b, 0.0);
  }
}

TEST(Level23Own, SbmvDiagonalOnly) {
  // k = 0: y := alpha*D*x + beta*y with the diagonal in the first row of A (lda 1).
  Ctx ctx(Impl::Own);
  // lda 1 is the smallest value allowed, k + 1.
  const int n = 3, k = 0, lda = 1, one = 1;
  const double D[3] = {2.0, -1.0, 4.0}, x[3] = {1.0, 2.0, 3.0}, alpha = 2.0, beta = 1.0;
  double y[3] = {1.0, 1.0, 1.0};
  for (int uplo : {1, 2}) {
    // A new copy for each uplo: the kernel updates y in place, and with beta 1 the second pass
    // would add to the first result.
    double yy[3] = {y[0], y[1], y[2]};
    cdsbmv(ctx, uplo, &n, &k, &alpha, D, &lda, x, &one, &beta, yy, &one);
    // 2 * 2 * 1 + 1 = 5, then 2 * (-1) * 2 + 1 = -3 and 2 * 4 * 3 + 1 = 25. Without off-diagonals
    // upper and lower storage coincide, so both codes expect the same values.
    EXPECT_EQ(yy[0], 5.0);
    EXPECT_EQ(yy[1], -3.0);
    EXPECT_EQ(yy[2], 25.0);
  }
}

TEST(Level23Own, LargerProductsAgainstDense) {
  // Sizes past any small-case path, with leading dimensions larger than the row counts.
  Ctx ctx(Impl::Own);
  std::mt19937 rng(30);
  // Three different primes: a mix-up of dimensions cannot cancel out, and no block width from 2 to
  // 28 divides any of them, so remainder handling runs as well.
  const int m = 37, n = 29, k = 41;
  Mat A(m, k, m + 3), B(k, n, k + 1), C(m, n, m + 2);
  A.fillRandom(rng);
  B.fillRandom(rng);
  C.fillRandom(rng);
  const Dense c0 = toDense(C);
  // Neither factor is 0 or 1, so no shortcut applies and both the product and the old C count.
  const double alpha = 0.9, beta = -0.4;
  cdgemm(ctx, 1, 1, &m, &n, &k, &alpha, A.ptr(), &A.ld, B.ptr(), &B.ld, &beta, C.ptr(), &C.ld);
  const Dense prod = matmul(toDense(A), toDense(B));
  Dense want = c0;
  // Unlike in the Gemm test, beta is fixed and nonzero, so beta * c0 needs no special case.
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) want(i, j) = alpha * prod(i, j) + beta * c0(i, j);
  expectNear(C, want);
}

}  // namespace
