// Incomplete Cholesky factorization with limited memory: exactness where no entry is dropped,
// the shift schedule, the bounded shift search, selection and sorting helpers, triangular solves.
#include <limits>

#include "linalg/dense_reference.h"
#include "linalg/icf.h"

using dense::Vec;

namespace {

// A symmetric matrix in the lower compressed-column form (1-based) built from a dense one.
struct Lower {
  int n;
  Vec a, diag;
  std::vector<long long> colptr;
  std::vector<int> rowind;
};

Lower fromDense(const Vec &A, int n) {
  Lower L{n, {}, Vec(n), std::vector<long long>(n + 1), {}};
  L.colptr[0] = 1;
  for (int j = 0; j < n; j++) {
    L.diag[j] = A[j + j * n];
    for (int i = j + 1; i < n; i++)
      if (A[i + j * n] != 0.0) {
        L.a.push_back(A[i + j * n]);
        L.rowind.push_back(i + 1);
      }
    L.colptr[j + 1] = static_cast<long long>(L.a.size()) + 1;
  }
  return L;
}

struct Factor {
  int rc;
  double alpha;
  Vec l, ldiag;
  std::vector<long long> colptr;
  std::vector<int> rowind;
  Vec scale;
};

Factor factor(Lower A, int p, double alpha) {
  int n = A.n;
  long long nnz = static_cast<long long>(A.a.size());
  size_t room = A.a.size() + static_cast<size_t>(n) * p + 1;
  Factor F{0, alpha, Vec(room), Vec(n), std::vector<long long>(n + 1), std::vector<int>(room), Vec(n)};
  std::vector<int> iwa(3 * n + 1);
  Vec wa1(n + 1);
  A.a.resize(room);
  A.rowind.resize(room);
  F.rc = dicfs_(&n, &nnz, A.a.data(), A.diag.data(), A.colptr.data(), A.rowind.data(), F.l.data(),
                F.ldiag.data(), F.colptr.data(), F.rowind.data(), &p, &F.alpha, iwa.data(),
                wa1.data(), F.scale.data());
  return F;
}

// L L^T as a dense matrix.
Vec product(const Factor &F, int n) {
  Vec L(static_cast<size_t>(n) * n, 0.0);
  for (int j = 0; j < n; j++) {
    L[j + j * n] = F.ldiag[j];
    for (long long q = F.colptr[j]; q < F.colptr[j + 1]; q++) L[(F.rowind[q - 1] - 1) + j * n] = F.l[q - 1];
  }
  return dense::matmul(L, dense::transpose(L, n, n), n, n, n);
}

TEST(Icf, DiagonalMatrixIsExactWithoutShift) {
  Lower A{3, {}, {4, 9, 0.25}, {1, 1, 1, 1}, {}};
  Factor F = factor(A, 2, 0.0);
  EXPECT_EQ(F.rc, 0);
  EXPECT_EQ(F.alpha, 0.0);
  EXPECT_TRUE(dense::allNear(F.ldiag, {2, 3, 0.5}, 1e-15));
}

// With room for every fill entry the factor is the complete Cholesky factor: L L^T = A.
TEST(Icf, UnlimitedFillIsCompleteCholesky) {
  std::mt19937 rng(9);
  for (int n : {1, 5, 30}) {
    Vec A = dense::randomSpd(rng, n);
    for (int j = 0; j < n; j++)  // sparsify, keeping symmetry and definiteness
      for (int i = j + 1; i < n; i++)
        if ((i * 7 + j * 3) % 4 == 0) A[i + j * n] = A[j + i * n] = 0.0;
    Factor F = factor(fromDense(A, n), n, 0.0);
    ASSERT_EQ(F.rc, 0);
    EXPECT_EQ(F.alpha, 0.0);
    EXPECT_TRUE(dense::allNear(product(F, n), A, 1e-12));
    for (int j = 0; j < n; j++)  // kept row indices ascend
      for (long long q = F.colptr[j]; q + 1 < F.colptr[j + 1]; q++) EXPECT_LT(F.rowind[q - 1], F.rowind[q]);
  }
}

// A zero diagonal entry: the shift starts at 0.001 and drops twice by 512 while the factorization
// keeps succeeding; the third success is returned.
TEST(Icf, ShiftScheduleOnZeroDiagonal) {
  Vec A = {0, 0, 0, 1};  // diag(0, 1)
  Factor F = factor(fromDense(A, 2), 1, 0.0);
  EXPECT_EQ(F.rc, 0);
  EXPECT_DOUBLE_EQ(F.alpha, 0.001 / 262144.0);
  // Unscaled, L L^T = A + alpha D^-2 with D^-2 = column norms (1 for the zero column: scale 1).
  EXPECT_TRUE(dense::near(F.ldiag[0] * F.ldiag[0], F.alpha, 1e-12));
}

// An indefinite matrix needs larger shifts: the doubling starts from the lower bound and the
// returned factor is the first success.
TEST(Icf, ShiftDoublesUntilSuccess) {
  Vec A = {1, 2, 2, 1};  // eigenvalues 3 and -1
  Factor F = factor(fromDense(A, 2), 0, 0.0);
  EXPECT_EQ(F.rc, 0);
  // Scaled matrix [[1/sqrt5, 2/sqrt5],[2/sqrt5, 1/sqrt5]]; it factors once 1/sqrt5 + alpha > 2/sqrt5.
  double s = 1.0 / std::sqrt(5.0);
  EXPECT_GT(s + F.alpha, 2.0 * s);
  EXPECT_LE(s + F.alpha / 2.0, 2.0 * s);  // the shift before it failed
}

// Non-finite input, and a matrix that no shift can rescue, end with failure instead of looping.
TEST(Icf, NonFiniteInputFailsInsteadOfLooping) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    Vec A = {4, bad, bad, 4};
    Factor F = factor(fromDense(A, 2), 1, 0.0);
    EXPECT_EQ(F.rc, -1);
    Vec D = {bad, 0, 0, 1};
    EXPECT_EQ(factor(fromDense(D, 2), 1, 0.0).rc, -1);
  }
}

// p = 0 keeps as many entries as A's column has, the largest in magnitude, fill included.
TEST(Icf, FillDisplacesSmallerEntry) {
  // Column 1 couples to 2 and 3 strongly; column 2 has one small entry (row 4) and receives
  // fill (row 3) from column 1, which is larger and displaces it.
  Vec A = {4, 2, 2, 0, 2, 4, 0, 0.01, 2, 0, 4, 0, 0, 0.01, 0, 4};
  Factor F = factor(fromDense(A, 4), 0, 0.0);
  ASSERT_EQ(F.rc, 0);
  ASSERT_EQ(F.colptr[2] - F.colptr[1], 1);
  EXPECT_EQ(F.rowind[F.colptr[1] - 1], 3);
}

TEST(Icf, SelectionAndSorting) {
  std::mt19937 rng(3);
  for (int n : {1, 2, 5, 21, 100}) {
    Vec x = dense::random(rng, n);
    for (int k = 1; k <= n; k++) {
      std::vector<int> keys(n);
      for (int i = 0; i < n; i++) keys[i] = i + 1;
      std::shuffle(keys.begin(), keys.end(), rng);
      dsel2_(&n, x.data(), keys.data(), &k);
      double pivot = std::fabs(x[keys[k - 1] - 1]);
      for (int i = 0; i < n; i++) {
        double v = std::fabs(x[keys[i] - 1]);
        if (i < k - 1) {
          ASSERT_LE(v, pivot);
        } else if (i > k - 1) {
          ASSERT_GE(v, pivot);
        }
      }
      std::vector<int> sorted(keys);
      std::sort(sorted.begin(), sorted.end());
      std::vector<int> a(keys), b(keys);
      insort_(&n, a.data());
      ihsort_(&n, b.data());
      EXPECT_EQ(a, sorted);
      EXPECT_EQ(b, sorted);
    }
  }
  // Many equal magnitudes still select correctly.
  Vec eq(50, 1.0);
  eq[10] = -0.5;
  std::vector<int> keys(50);
  for (int i = 0; i < 50; i++) keys[i] = 50 - i;
  int n = 50, k = 1;
  dsel2_(&n, eq.data(), keys.data(), &k);
  EXPECT_EQ(keys[0], 11);
}

TEST(Icf, TriangularSolvesApplyInverse) {
  std::mt19937 rng(5);
  const int n = 12;
  Vec A = dense::randomSpd(rng, n);
  Factor F = factor(fromDense(A, n), n, 0.0);
  ASSERT_EQ(F.rc, 0);
  Vec b = dense::random(rng, n), r = b;
  int nn = n, t1 = 1, t2 = 2, other = 3;
  dstrsol_(&nn, F.l.data(), F.ldiag.data(), F.colptr.data(), F.rowind.data(), r.data(), &t1);
  dstrsol_(&nn, F.l.data(), F.ldiag.data(), F.colptr.data(), F.rowind.data(), r.data(), &t2);
  EXPECT_TRUE(dense::allNear(r, dense::solve(A, b, n), 1e-11));
  Vec untouched = r;
  dstrsol_(&nn, F.l.data(), F.ldiag.data(), F.colptr.data(), F.rowind.data(), r.data(), &other);
  EXPECT_EQ(r, untouched);
}

}  // namespace
