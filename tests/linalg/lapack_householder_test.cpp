// Householder QR family and column-pivoted QR against MKL's LAPACK and dense reconstructions, on
// random, rank-deficient and ill-conditioned matrices across the block and crossover sizes.
#include <mkl.h>

#include <numeric>

#include "linalg/dense_reference.h"
#include "linalg/lapack.h"

using dense::Vec;

namespace {

// Factors generated matrices with the Householder QR routines, multiplies the factors back
// together densely and compares the product with the input, and for the shape-driven tests also
// with MKL. The usual path is testMatrix or random data, then a factorization, then formQ and
// upperR on its output, then a dense product. Factors and tau must come from the same call,
// because formQ rebuilds Q from both. Later tests check single reflectors, block reflectors and
// argument codes on small inputs. Each test builds its own generator and Context, so none depends
// on another's state.
enum Kind { RANDOM, RANK_DEFICIENT, ILL_CONDITIONED };

// An m x n test matrix of the given kind.
Vec testMatrix(std::mt19937 &rng, int m, int n, Kind kind) {
  if (kind == RANDOM) return dense::random(rng, static_cast<size_t>(m) * n);
  // The inner dimension caps the rank at half the smaller side: 31 x 33 gives r = 15. The lower
  // bound of 1 means a matrix with a single row or column is not really deficient.
  int r = std::max(1, std::min(m, n) / 2);
  Vec A;
  if (kind == RANK_DEFICIENT) {
    A = dense::matmul(dense::random(rng, static_cast<size_t>(m) * r), dense::random(rng, static_cast<size_t>(r) * n), m, r, n);
  } else {
    A = dense::random(rng, static_cast<size_t>(m) * n);
    // Column scales fall evenly in the exponent from 1 for the first column to 1e-12 for the last.
    // The divisor is at least 1, so a single column keeps factor 1 instead of dividing by zero.
    for (int j = 0; j < n; j++)
      for (int i = 0; i < m; i++) A[i + j * m] *= std::pow(10.0, -12.0 * j / std::max(1, n - 1));
  }
  return A;
}

// Q (m x m) from reflectors in A via cdorgqr.
Vec formQ(VPR_context *ctx, const Vec &Afac, const Vec &tau, int m, int n) {
  int k = std::min(m, n), ld = std::max(1, m), info = 0;
  // Q is allocated as a full m x m matrix although only k reflectors exist, so callers can test
  // orthogonality and multiply by an m x n R.
  Vec Q(static_cast<size_t>(ld) * std::max(m, 1), 0.0);
  // Only the first k columns hold reflectors. When n > m, the remaining columns of Afac are pure R
  // and would not fit in Q.
  std::copy(Afac.begin(), Afac.begin() + static_cast<long>(m) * k, Q.begin());
  int lwork = std::max(1, m) * 32;
  Vec work(lwork);
  cdorgqr(ctx, &m, &m, &k, Q.data(), &ld, tau.data(), work.data(), &lwork, &info);
  EXPECT_EQ(info, 0);
  return Q;
}

// Copies the upper trapezoid and leaves zeros below it, where the factored matrix stores reflector
// vectors instead of R. The bound min(j, m - 1) keeps columns beyond the m-th inside the matrix
// when n > m.
Vec upperR(const Vec &Afac, int m, int n) {
  Vec R(static_cast<size_t>(m) * n, 0.0);
  for (int j = 0; j < n; j++)
    for (int i = 0; i <= std::min(j, m - 1); i++) R[i + j * m] = Afac[i + j * m];
  return R;
}

// Checks Q^T Q against the identity with a tolerance that grows with m. The ASSERT leaves only
// this helper, so a calling test carries on after a failure here.
void expectOrthogonal(const Vec &Q, int m) {
  Vec QtQ = dense::matmul(dense::transpose(Q, m, m), Q, m, m, m);
  for (int j = 0; j < m; j++)
    for (int i = 0; i < m; i++) ASSERT_NEAR(QtQ[i + j * m], i == j ? 1.0 : 0.0, 1e-12 * m);
}

// One parameter set shared by both fixtures; blasoption goes to the Context constructor and kind
// selects the branch in testMatrix.
struct QrCase {
  int m, n, blasoption;
  Kind kind;
};

// Crosses 14 shapes with two BLAS options and three kinds, 84 cases in all. The shapes cover empty
// and single-row or single-column matrices, both sides of the block size 32, and min(m, n) of 127,
// 128 and 129 around the crossover at 128.
std::vector<QrCase> qrCases() {
  std::vector<QrCase> cases;
  const int sizes[][2] = {{0, 0}, {1, 1}, {3, 0}, {0, 3}, {1, 5}, {5, 1}, {31, 33}, {33, 31},
                          {127, 127}, {128, 130}, {129, 129}, {140, 131}, {131, 170}, {190, 160}};
  for (auto &s : sizes)
    for (int opt : {0, 1})
      for (Kind k : {RANDOM, RANK_DEFICIENT, ILL_CONDITIONED}) cases.push_back({s[0], s[1], opt, k});
  return cases;
}

class HouseholderQr : public ::testing::TestWithParam<QrCase> {};

// cdgeqrf + cdorgqr reconstruct A with a non-negative R diagonal whose magnitudes are MKL's.
TEST_P(HouseholderQr, GeqrfOrgqrReconstructAndMatchMkl) {
  const QrCase c = GetParam();
  std::mt19937 rng(11 * c.m + c.n);
  dense::Context ctx(c.blasoption);
  const int m = c.m, n = c.n, lda = std::max(1, m), k = std::min(m, n);
  Vec A = testMatrix(rng, m, n, c.kind), Afac = A;
  // An empty vector may return a null data pointer, so one element is kept to pass a real address
  // even for zero sizes.
  if (Afac.empty()) Afac.resize(1);
  Vec tau(std::max(k, 1)), work(1);
  int info = 0, query = -1;
  // With lwork = -1 the call only reports the wanted workspace in work[0], which is why a
  // one-element work is enough here.
  cdgeqrf(ctx.get(), &m, &n, Afac.data(), &lda, tau.data(), work.data(), &query, &info);
  EXPECT_EQ(work[0], n * 32.0);
  // For n = 0 the query reports 0, but the real call still gets a workspace of at least 1.
  int lwork = std::max(1, n * 32);
  work.assign(lwork, 0.0);
  cdgeqrf(ctx.get(), &m, &n, Afac.data(), &lda, tau.data(), work.data(), &lwork, &info);
  ASSERT_EQ(info, 0);
  // After a real run work[0] tells which path was planned: 128 x 130 has k = 128 and expects 130,
  // while 129 x 129 has k = 129 and expects 129 * 32 = 4128.
  EXPECT_EQ(work[0], k == 0 ? 1.0 : (k > 128 ? n * 32.0 : n));
  if (m == 0 || n == 0) return;

  for (int i = 0; i < k; i++) EXPECT_GE(Afac[i + i * m], 0.0);
  Vec Q = formQ(ctx.get(), Afac, tau, m, n);
  expectOrthogonal(Q, m);
  Vec QR = dense::matmul(Q, upperR(Afac, m, n), m, m, n);
  // The error bound follows the largest entry but never drops below an absolute floor, so matrices
  // with small entries are not held to an unreachable limit.
  double scale = std::max(1.0, dense::maxAbs(A));
  for (size_t i = 0; i < A.size(); i++) ASSERT_NEAR(QR[i], A[i], 1e-12 * scale * (m + n));

  Vec ref = A, reftau(k);
  ASSERT_EQ(LAPACKE_dgeqrf(LAPACK_COL_MAJOR, m, n, ref.data(), lda, reftau.data()), 0);
  // Only magnitudes are compared: R is fixed up to the sign of each row, and MKL's dgeqrf does not
  // force a non-negative diagonal. Entries below the diagonal are skipped because the reflectors
  // differ with that sign choice.
  for (int j = 0; j < n; j++)
    for (int i = 0; i <= std::min(j, m - 1); i++)
      ASSERT_NEAR(std::fabs(Afac[i + j * m]), std::fabs(ref[i + j * m]), 1e-10 * scale * (m + n));
}

// The same matrix factored with a reduced workspace (block size lwork/n) and with the least
// workspace (unblocked) gives the same factors up to rounding.
TEST(HouseholderWorkspace, ReducedWorkspaceSameFactors) {
  // Both shapes have min(m, n) above 128, so the full workspace takes the blocked path. Smaller
  // shapes would run unblocked each time and compare nothing new.
  const int shapes[][2] = {{140, 131}, {190, 160}};
  for (auto &s : shapes)
    for (int opt : {0, 1}) {
      std::mt19937 rng(5);
      dense::Context ctx(opt);
      const int m = s[0], n = s[1];
      Vec A = dense::random(rng, static_cast<size_t>(m) * n);
      // The three runs share tau and work, so only the matrices can be compared afterwards; tau
      // ends up holding the values of the last run.
      Vec full = A, reduced = A, least = A, tau(n), work(n * 32);
      int info = 0, lfull = n * 32, lred = n * 5, lleast = n;
      cdgeqrf(ctx.get(), &m, &n, full.data(), &m, tau.data(), work.data(), &lfull, &info);
      cdgeqrf(ctx.get(), &m, &n, reduced.data(), &m, tau.data(), work.data(), &lred, &info);
      cdgeqrf(ctx.get(), &m, &n, least.data(), &m, tau.data(), work.data(), &lleast, &info);
      EXPECT_TRUE(dense::allNear(full, reduced, 1e-11));
      EXPECT_TRUE(dense::allNear(full, least, 1e-11));
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, HouseholderQr, ::testing::ValuesIn(qrCases()));

class PivotedQr : public ::testing::TestWithParam<QrCase> {};

// cdgeqp3: A P = Q R, jpvt a permutation, non-negative non-increasing |R| diagonal; the pivot
// order and |diag R| equal MKL's dgeqp3.
TEST_P(PivotedQr, ReconstructsAndMatchesMkl) {
  const QrCase c = GetParam();
  std::mt19937 rng(17 * c.m + c.n);
  dense::Context ctx(c.blasoption);
  const int m = c.m, n = c.n, lda = std::max(1, m), k = std::min(m, n);
  Vec A = testMatrix(rng, m, n, c.kind), Afac = A;
  if (Afac.empty()) Afac.resize(1);
  // Zero marks a column as free to move. The call overwrites the array with the 1-based
  // permutation.
  std::vector<int> jpvt(std::max(n, 1), 0);
  Vec tau(std::max(k, 1)), work(1);
  int info = 0, query = -1;
  cdgeqp3(ctx.get(), &m, &n, Afac.data(), &lda, jpvt.data(), tau.data(), work.data(), &query, &info);
  // 34n + 32 is 2n + 32(n + 1), room for the column norms plus a block of 32; n = 129 gives 4418.
  // With no rows or no columns the answer is 1.
  EXPECT_EQ(work[0], k == 0 ? 1.0 : 34.0 * n + 32);
  int lwork = static_cast<int>(work[0]);
  work.assign(lwork, 0.0);
  cdgeqp3(ctx.get(), &m, &n, Afac.data(), &lda, jpvt.data(), tau.data(), work.data(), &lwork, &info);
  ASSERT_EQ(info, 0);
  if (k == 0) return;

  // Sorting a copy and expecting 1..n proves that no column was lost or repeated, while jpvt keeps
  // its order for the checks below.
  std::vector<int> sorted(jpvt.begin(), jpvt.begin() + n);
  std::sort(sorted.begin(), sorted.end());
  for (int j = 0; j < n; j++) ASSERT_EQ(sorted[j], j + 1);
  for (int i = 0; i < k; i++) EXPECT_GE(Afac[i + i * m], 0.0);

  Vec Q = formQ(ctx.get(), Afac, tau, m, n);
  Vec QR = dense::matmul(Q, upperR(Afac, m, n), m, m, n);
  double scale = std::max(1.0, dense::maxAbs(A));
  // Column j of Q R is the original column jpvt[j], hence the shift by one to a 0-based index into
  // A.
  for (int j = 0; j < n; j++)
    for (int i = 0; i < m; i++)
      ASSERT_NEAR(QR[i + j * m], A[i + (jpvt[j] - 1) * m], 1e-12 * scale * (m + n)) << i << "," << j;

  Vec ref = A, reftau(k);
  // MKL is used here with 64-bit integers, so its pivot array needs long long while ours is int.
  // The zeros leave all columns free for MKL too.
  std::vector<long long> refpvt(n, 0);
  ASSERT_EQ(LAPACKE_dgeqp3(LAPACK_COL_MAJOR, m, n, ref.data(), lda, refpvt.data(), reftau.data()), 0);
  // For 190 x 160 this is 3.5e-7 * scale, still below the 1e-6 * scale cut under which pivots are
  // no longer compared.
  const double rtol = 1e-9 * scale * (m + n);
  for (int i = 0; i < k; i++) {
    // Our diagonal is taken without fabs, so a clearly negative entry fails here as well.
    ASSERT_NEAR(Afac[i + i * m], std::fabs(ref[i + i * m]), rtol) << "diag " << i;
    // The pivots agree while the diagonal is clearly above rounding (afterwards ties decide).
    if (std::fabs(ref[i + i * m]) > 1e-6 * scale) {
      ASSERT_EQ(jpvt[i], refpvt[i]) << "pivot " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PivotedQr, ::testing::ValuesIn(qrCases()));

TEST(PivotedQrEdges, LargestNormFirstAndTiesLeftmost) {
  dense::Context ctx;
  int m = 2, n = 3, lwork = 200, info = 0;
  Vec work(lwork), tau(2);
  Vec A = {1, 0, 0, 3, 2, 0};  // column 2 has the largest norm
  std::vector<int> jpvt(3, 0);
  cdgeqp3(ctx.get(), &m, &n, A.data(), &m, jpvt.data(), tau.data(), work.data(), &lwork, &info);
  EXPECT_EQ(jpvt[0], 2);
  Vec B = {0, 1, 1, 0, 0, 1};  // three columns of equal norm
  // The array still holds the permutation from the first call, and its non-zero entries would mark
  // columns as fixed, so it has to be cleared before reuse.
  std::fill(jpvt.begin(), jpvt.end(), 0);
  cdgeqp3(ctx.get(), &m, &n, B.data(), &m, jpvt.data(), tau.data(), work.data(), &lwork, &info);
  EXPECT_EQ(jpvt[0], 1);
}

// A column marked in jpvt stays in front even when others are larger.
TEST(PivotedQrEdges, FixedColumnsStayInFront) {
  std::mt19937 rng(2);
  dense::Context ctx;
  int m = 6, n = 5, lwork = 400, info = 0;
  Vec A = dense::random(rng, 30), Afac = A, work(lwork), tau(5);
  // Afac was copied before the scaling, so both matrices must be scaled alike or the
  // reconstruction would be compared with a different input. The small column would not be picked
  // first by its norm.
  for (int i = 0; i < m; i++) A[i + 3 * m] *= 1e-3, Afac[i + 3 * m] *= 1e-3;
  std::vector<int> jpvt = {0, 0, 0, 1, 0};
  cdgeqp3(ctx.get(), &m, &n, Afac.data(), &m, jpvt.data(), tau.data(), work.data(), &lwork, &info);
  EXPECT_EQ(jpvt[0], 4);
  Vec Q = formQ(ctx.get(), Afac, tau, m, n);
  Vec QR = dense::matmul(Q, upperR(Afac, m, n), m, m, n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < m; i++) ASSERT_NEAR(QR[i + j * m], A[i + (jpvt[j] - 1) * m], 1e-13);
}

TEST(Reflectors, LarfpEdgeCases) {
  dense::Context ctx;
  struct C {
    double alpha;
    double tau, beta;
  };
  // With x = 0 the reflector only touches alpha: tau = 2 maps -3 to -3 - 2 * (-3) = 3, and tau = 0
  // leaves 3 alone. The -0.0 case accepts a zero of either sign, since == treats them as equal.
  for (C c : {C{-3, 2, 3}, C{3, 0, 3}, C{-0.0, 0, 0}}) {
    // The length counts alpha as well, so n = 3 goes with two entries in x.
    int n = 3, inc = 1;
    double alpha = c.alpha, tau = -1;
    Vec x = {0, 0};
    cdlarfp(ctx.get(), &n, &alpha, x.data(), &inc, &tau);
    EXPECT_EQ(tau, c.tau);
    EXPECT_EQ(alpha, c.beta);
    EXPECT_EQ(x, Vec({0, 0}));
  }
  // R(1,1) of the column (-3, 4) is 5, never -5.
  int m = 2, n = 1, info = 0;
  Vec A = {-3, 4}, tau(1), work(1);
  cdgeqr2(ctx.get(), &m, &n, A.data(), &m, tau.data(), work.data(), &info);
  EXPECT_DOUBLE_EQ(A[0], 5.0);
  // Tiny entries are rescaled: H^T (alpha; x) = (beta; 0) still holds.
  int len = 3, inc = 1;
  double alpha = 1e-300, t = 0;
  Vec x = {-2e-300, 2e-300};
  // sqrt(1 + 4 + 4) = 3, times 1e-300. Squaring the entries directly would underflow to zero,
  // which is what makes this input need rescaling.
  double expect = 3e-300;
  cdlarfp(ctx.get(), &len, &alpha, x.data(), &inc, &t);
  // Dividing both sides by 1e-300 brings them near 3, so the tolerance works on ordinary
  // magnitudes.
  EXPECT_TRUE(dense::near(alpha / 1e-300, expect / 1e-300, 1e-14));
}

// cdormqr applies Q, Q^T from both sides, blocked and unblocked alike, as the explicit Q does.
TEST(ApplyQ, OrmqrMatchesExplicitQ) {
  std::mt19937 rng(23);
  for (int opt : {0, 1}) {
    dense::Context ctx(opt);
    const int nq = 60, k = 40, other = 7;
    Vec A = dense::random(rng, nq * k), tau(k), work(nq * 32);
    int info = 0, lwork = nq * 32;
    cdgeqrf(ctx.get(), &nq, &k, A.data(), &nq, tau.data(), work.data(), &lwork, &info);
    Vec Q = formQ(ctx.get(), A, tau, nq, k);
    for (int side : {1, 2})
      for (int trans : {1, 2}) {
        // C is 60 x 7 when Q acts from the left and 7 x 60 from the right. nw is the dimension of
        // C that Q does not act on, 7 in both cases, and the workspace is counted in multiples of
        // it.
        int m = side == 1 ? nq : other, n = side == 1 ? other : nq, nw = side == 1 ? n : m;
        Vec C = dense::random(rng, m * n);
        Vec Qop = trans == 1 ? Q : dense::transpose(Q, nq, nq);
        Vec expect = side == 1 ? dense::matmul(Qop, C, m, m, n) : dense::matmul(C, Qop, m, n, n);
        // The sizes are 224, 223 and 7: the queried amount, one short of a full block of 32, and a
        // single column of workspace.
        for (int lw : {nw * 32, nw * 32 - 1, nw}) {
          Vec X = C, wk(std::max(lw, 1));
          int q = -1;
          // The query gets the same X as the real call after it, so a query that modified X would
          // make the final comparison fail.
          cdormqr(ctx.get(), side, trans, &m, &n, &k, A.data(), &nq, tau.data(), X.data(), &m,
                  wk.data(), &q, &info);
          EXPECT_EQ(wk[0], nw * 32.0);
          cdormqr(ctx.get(), side, trans, &m, &n, &k, A.data(), &nq, tau.data(), X.data(), &m,
                  wk.data(), &lw, &info);
          ASSERT_EQ(info, 0);
          EXPECT_TRUE(dense::allNear(X, expect, 1e-12)) << side << trans << " lwork " << lw;
        }
      }
  }
}

// cdlarfb in all eight combinations equals I - V T V^T (or its transpose) applied densely, with
// V's unit triangle and zeros made explicit.
TEST(BlockReflector, LarfbAllCombinationsMatchDense) {
  std::mt19937 rng(31);
  dense::Context ctx;
  const int order = 9, k = 3, other = 4;
  for (int side : {1, 2})
    for (int trans : {1, 2})
      for (int direct : {1, 2})
        for (int storev : {1, 2}) {
          bool colw = storev == 1;
          int vr = colw ? order : k, vc = colw ? k : order;
          // V and T are filled completely, including V's implied ones and zeros. If cdlarfb read
          // those places, its result would differ from the dense one. T is unrelated to V, as the
          // identity is plain algebra and needs no orthogonal H.
          Vec V = dense::random(rng, vr * vc), T = dense::random(rng, k * k);
          // Explicit order x k reflector matrix.
          Vec Vf(order * k);
          for (int j = 0; j < k; j++)
            for (int i = 0; i < order; i++) {
              double v = colw ? V[i + j * vr] : V[j + i * vr];
              // Forward storage puts the ones at rows 0, 1, 2 with zeros above them; backward
              // storage puts them at rows 6, 7, 8 with zeros below.
              int unit = direct == 1 ? j : order - k + j;
              bool zero = direct == 1 ? i < unit : i > unit;
              Vf[i + j * order] = i == unit ? 1.0 : (zero ? 0.0 : v);
            }
          // T is upper triangular for direct 1 and lower triangular for direct 2. The other half
          // is cleared because the dense product below reads every entry.
          for (int j = 0; j < k; j++)
            for (int i = 0; i < k; i++)
              if (direct == 1 ? i > j : i < j) T[i + j * k] = 0.0;
          Vec Top = trans == 1 ? T : dense::transpose(T, k, k);
          Vec H = dense::matmul(dense::matmul(Vf, Top, order, k, k), dense::transpose(Vf, order, k), order, k, order);
          // Index i is on the diagonal when it is a multiple of order + 1, here 0, 10, 20 up to
          // 80.
          for (int i = 0; i < order * order; i++) H[i] = (i % (order + 1) == 0 ? 1.0 : 0.0) - H[i];
          int m = side == 1 ? order : other, n = side == 1 ? other : order;
          Vec C = dense::random(rng, m * n);
          Vec expect = side == 1 ? dense::matmul(H, C, m, m, n) : dense::matmul(C, H, m, n, n);
          Vec work(other * k);
          int ldv = vr, ldt = k, ldw = other;
          cdlarfb(ctx.get(), side, trans, direct, storev, &m, &n, &k, V.data(), &ldv, T.data(), &ldt,
                  C.data(), &m, work.data(), &ldw);
          EXPECT_TRUE(dense::allNear(C, expect, 1e-12))
              << "side " << side << " trans " << trans << " direct " << direct << " storev " << storev;
        }
}

// cdlarft gives the T with I - V T V^T equal to the product of the reflectors, both directions.
TEST(BlockReflector, LarftMatchesProductOfReflectors) {
  std::mt19937 rng(37);
  dense::Context ctx;
  const int order = 8, k = 3;
  for (int direct : {1, 2}) {
    // T starts at zero because the dense check multiplies the full k x k array, including the
    // triangle that carries no factor. The identity holds for any tau, so the values need not make
    // the reflectors orthogonal.
    Vec V = dense::random(rng, order * k), tau = dense::random(rng, k, 0.5, 1.5), T(k * k, 0.0);
    int n = order, kk = k, ldv = order, ldt = k;
    cdlarft(ctx.get(), direct, 1, &n, &kk, V.data(), &ldv, tau.data(), T.data(), &ldt);
    Vec Vf(order * k), P(order * order, 0.0);
    for (int i = 0; i < order; i++) P[i * (order + 1)] = 1.0;
    for (int j = 0; j < k; j++)
      for (int i = 0; i < order; i++) {
        int unit = direct == 1 ? j : order - k + j;
        Vf[i + j * order] = i == unit ? 1.0 : ((direct == 1 ? i < unit : i > unit) ? 0.0 : V[i + j * order]);
      }
    // Forward: H1 H2 H3; backward: H3 H2 H1 ... the product in reflector order.
    for (int s = 0; s < k; s++) {
      int j = direct == 1 ? s : k - 1 - s;
      Vec Hj(order * order);
      for (int b = 0; b < order; b++)
        for (int a = 0; a < order; a++)
          Hj[a + b * order] = (a == b ? 1.0 : 0.0) - tau[j] * Vf[a + j * order] * Vf[b + j * order];
      // Each reflector is multiplied on the right, so the first one visited ends up leftmost in
      // the product.
      P = dense::matmul(P, Hj, order, order, order);
    }
    Vec VT = dense::matmul(dense::matmul(Vf, T, order, k, k), dense::transpose(Vf, order, k), order, k, order);
    for (int i = 0; i < order * order; i++) VT[i] = (i % (order + 1) == 0 ? 1.0 : 0.0) - VT[i];
    EXPECT_TRUE(dense::allNear(VT, P, 1e-13)) << "direct " << direct;
  }
}

// An error code is minus the argument's position counted after the context: in cdgeqrf lda is
// fourth, giving -4, and lwork seventh, giving -7. Each call breaks one argument and keeps the
// rest valid, so the expected code does not depend on the order of the checks.
TEST(HouseholderArguments, BadArgumentCodesAndQueries) {
  dense::Context ctx;
  Vec A(100, 1.0), tau(10), work(400);
  std::vector<int> jpvt(10, 0);
  int info = 0, m = 5, n = 4, k = 3, neg = -1, small = 2, big = 9, lw = 400, lwsmall = 1;
  cdgeqrf(ctx.get(), &neg, &n, A.data(), &m, tau.data(), work.data(), &lw, &info);
  EXPECT_EQ(info, -1);
  cdgeqrf(ctx.get(), &m, &n, A.data(), &small, tau.data(), work.data(), &lw, &info);
  EXPECT_EQ(info, -4);
  cdgeqrf(ctx.get(), &m, &n, A.data(), &m, tau.data(), work.data(), &lwsmall, &info);
  EXPECT_EQ(info, -7);
  // big = 9 breaks a different rule in each call: here n exceeds m = 5, in the next call k exceeds
  // n = 4, and in cdormqr k exceeds the order of Q, which is m for side 1.
  cdorgqr(ctx.get(), &m, &big, &k, A.data(), &m, tau.data(), work.data(), &lw, &info);
  EXPECT_EQ(info, -2);
  cdorgqr(ctx.get(), &m, &n, &big, A.data(), &m, tau.data(), work.data(), &lw, &info);
  EXPECT_EQ(info, -3);
  cdorgqr(ctx.get(), &m, &n, &k, A.data(), &m, tau.data(), work.data(), &lwsmall, &info);
  EXPECT_EQ(info, -8);
  cdormqr(ctx.get(), 3, 1, &m, &n, &k, A.data(), &m, tau.data(), A.data(), &m, work.data(), &lw, &info);
  EXPECT_EQ(info, -1);
  cdormqr(ctx.get(), 1, 3, &m, &n, &k, A.data(), &m, tau.data(), A.data(), &m, work.data(), &lw, &info);
  EXPECT_EQ(info, -2);
  cdormqr(ctx.get(), 1, 1, &m, &n, &big, A.data(), &m, tau.data(), A.data(), &m, work.data(), &lw, &info);
  EXPECT_EQ(info, -5);
  cdormqr(ctx.get(), 1, 1, &m, &n, &k, A.data(), &m, tau.data(), A.data(), &small, work.data(), &lw, &info);
  EXPECT_EQ(info, -10);
  cdormqr(ctx.get(), 1, 1, &m, &n, &k, A.data(), &m, tau.data(), A.data(), &m, work.data(), &small, &info);
  EXPECT_EQ(info, -12);
  int lw3 = 3 * n;  // one below the minimum 3n+1
  cdgeqp3(ctx.get(), &m, &n, A.data(), &m, jpvt.data(), tau.data(), work.data(), &lw3, &info);
  EXPECT_EQ(info, -8);
  cdgeqp3(ctx.get(), &m, &neg, A.data(), &m, jpvt.data(), tau.data(), work.data(), &lw, &info);
  EXPECT_EQ(info, -2);
  // Queries write only work[0]: zero sizes report 0 (geqrf), 1 (geqp3) and 32 (ormqr).
  Vec before = A;
  int zero = 0, query = -1;
  cdgeqrf(ctx.get(), &m, &zero, A.data(), &m, tau.data(), work.data(), &query, &info);
  EXPECT_EQ(work[0], 0.0);
  // n is still 4, yet the answer is 1 and not 34 * 4 + 32 = 168, because without rows there is
  // nothing to factor.
  cdgeqp3(ctx.get(), &zero, &n, A.data(), &m, jpvt.data(), tau.data(), work.data(), &query, &info);
  EXPECT_EQ(work[0], 1.0);
  cdorgqr(ctx.get(), &m, &n, &k, A.data(), &m, tau.data(), work.data(), &query, &info);
  EXPECT_EQ(work[0], n * 32.0);
  EXPECT_EQ(A, before);
}

}  // namespace

namespace {

// Fixed columns with the least workspace that still plans the blocked path: the factorization
// stays within the workspace (checked under the address sanitizer) and reconstructs A P.
TEST(PivotedQrEdges, FixedColumnsWithReducedWorkspace) {
  std::mt19937 rng(29);
  dense::Context ctx;
  const int m = 200, n = 180, nf = 20, sn = n - nf;
  Vec A = dense::random(rng, static_cast<size_t>(m) * n), Afac = A, tau(n);
  std::vector<int> jpvt(n, 0);
  // Marks columns 0, 3, ..., 57, so the fixed columns are scattered and have to be moved to the
  // front before they are factored.
  for (int j = 0; j < nf; j++) jpvt[j * 3] = 1;
  // 2 * 160 + 161 * 4 = 964, which leaves a block size of 4. That is above the minimum 3n + 1 =
  // 541 and far below the full 34n + 32 = 6152.
  int lwork = 2 * sn + (sn + 1) * 4, info = 0;  // reduced block size, fixed columns present
  // The vector has exactly lwork elements, so a write past the declared workspace leaves the
  // allocation and the sanitizer can see it.
  std::vector<double> work(lwork);
  cdgeqp3(ctx.get(), &m, &n, Afac.data(), &m, jpvt.data(), tau.data(), work.data(), &lwork, &info);
  ASSERT_EQ(info, 0);
  Vec Q = formQ(ctx.get(), Afac, tau, m, n);
  Vec QR = dense::matmul(Q, upperR(Afac, m, n), m, m, n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < m; i++) ASSERT_NEAR(QR[i + j * m], A[i + (jpvt[j] - 1) * m], 1e-11);
}

}  // namespace
