// Working-set linear systems: K_A and K_H formed, factorized and solved by MA27, MA57 and
// PARDISO on generated working sets (full rank and with duplicate rows), checked against a dense
// elimination and the dense QR of A_W, with the inertia; the regularised re-form, the
// refinement (iterations, best iterate, non-finite entries), the MA57 storage retries and the
// factors that must not be solved with.
#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "activeset/activeset.h"
#include "activeset/slqp_linsys.h"
#include "as_fixture.h"
#include "factor/factor_routines.h"
#include "factor/ma57_internal.h"

using namespace as_test;

namespace {

constexpr int kSparseKinds[] = {LINSOLVER_MA27, LINSOLVER_MA57, LINSOLVER_MKLPARDISO};

// Equality rows sum_k a_k x_{j_k} = 0 over n variables in [-10, 10].
struct Rows {
  int n = 0;
  std::vector<std::vector<std::pair<int, double>>> rows;
};

TestProblem problemOf(const Rows &R) {
  TestProblem p;
  p.n = R.n;
  p.m = (int)R.rows.size();
  p.xLo.assign(p.n, -10.0);
  p.xUp.assign(p.n, 10.0);
  p.xKind.assign(p.n, 3);
  p.cLo.assign(p.m, 0.0);
  p.cUp.assign(p.m, 0.0);
  p.cKind.assign(p.m, 4);
  std::vector<double> vals;
  for (int i = 0; i < p.m; i++)
    for (auto &e : R.rows[i]) {
      p.jCon.push_back(i);
      p.jVar.push_back(e.first);
      vals.push_back(e.second);
    }
  p.f = [](const double *) { return 0.0; };
  p.grad = [n = p.n](const double *, double *g) { std::fill(g, g + n, 0.0); };
  p.cons = [R](const double *x, double *c) {
    for (size_t i = 0; i < R.rows.size(); i++) {
      c[i] = 0;
      for (auto &e : R.rows[i]) c[i] += e.second * x[e.first];
    }
  };
  p.jac = [vals](const double *, double *v) { std::copy(vals.begin(), vals.end(), v); };
  return p;
}

// mr rows, each with 4 at variable i (the leading square block is diagonally dominant, so the
// rows are independent) and two entries in [-1, 1] elsewhere; `dups` further rows copy rows
// 0, 1, ... (rank deficiency).
Rows generatedRows(int n, int mr, int dups, unsigned seed) {
  std::mt19937 gen(seed);
  int centre = 0;
  std::uniform_int_distribution<int> off(-30, 30);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  // Off-diagonal entries within 30 places of i: sparse factors at every size.
  auto var = [&](std::mt19937 &g) { return std::min(n - 1, std::max(0, centre + off(g))); };
  Rows R;
  R.n = n;
  for (int i = 0; i < mr; i++) {
    centre = i;
    std::vector<std::pair<int, double>> row;
    // Unsorted storage order on purpose: off-diagonal entries first.
    for (int k = 0; k < 2; k++) {
      int j;
      do j = var(gen);
      while (j == i || std::any_of(row.begin(), row.end(), [&](auto &e) { return e.first == j; }));
      row.push_back({j, val(gen)});
    }
    row.push_back({i, 4.0});
    R.rows.push_back(row);
  }
  for (int d = 0; d < dups; d++) R.rows.push_back(R.rows[d]);
  return R;
}

// A problem loaded and initialised with the linear solver `kind` and the working set made of
// every row and of the lower bounds of the variables in `bounds` (A_W as the working-set
// update builds it: rows in order, then bound rows +e_j).
struct WsScene {
  Rows R;
  Scene s;
  std::vector<int> bounds;
  WsScene(const Rows &rows, std::vector<int> bnds, int kind, int algorithm = 3,
          std::function<void(VPR_context *)> beforeInit = nullptr)
      : R(rows), s(problemOf(rows), std::vector<double>(rows.n, 0.0), algorithm,
                   std::vector<int>(std::max<size_t>(rows.rows.size(), 1), 1)),
        bounds(std::move(bnds)) {
    s.ctx()->linsolverInUse = kind;
    if (beforeInit) beforeInit(s.ctx());
    EXPECT_EQ(slqpInitialize(s.ctx(), 0), 1);
    setWorkingSet(bounds, 1.0);
  }
  // A_W of every row (its values times scale) and of the lower bounds in `bnds`.
  void setWorkingSet(const std::vector<int> &bnds, double scale) {
    ActiveSetData &as = s.as();
    long long k = 0;
    int member = 0;
    for (auto &row : R.rows) {
      member++;
      for (auto &e : row) {
        as.wsJac[k] = scale * e.second;
        as.wsJacRow[k] = member;
        as.wsJacCol[k++] = e.first + 1;
      }
    }
    for (int j : bnds) {
      member++;
      as.wsJac[k] = 1.0;
      as.wsJacRow[k] = member;
      as.wsJacCol[k++] = j + 1;
    }
    as.wsNnz = k;
    as.wsSize = member;
    as.augOrderAS = R.n + member;
  }
  VPR_context *ctx() { return s.ctx(); }
  ActiveSetData &as() { return s.as(); }
  int n() const { return R.n; }
  int N() { return s.as().augOrderAS; }
  void formFactorAug() {
    ActiveSetData &a = as();
    slqpAUGform(ctx(), 0, n(), a.slqpNumRows, a.wsSize, &a.augNnzAS, a.augMaxNnzAS, a.augValAS,
                a.augRowAS, a.augColAS, a.wsNnz, a.wsJac, a.wsJacRow, a.wsJacCol);
    slqpAUGfactor(ctx(), 0);
  }
  // Dense A_W (wsSize x n).
  std::vector<double> denseAw() {
    ActiveSetData &a = as();
    std::vector<double> A((size_t)a.wsSize * n(), 0.0);
    for (long long k = 0; k < a.wsNnz; k++)
      A[(size_t)(a.wsJacRow[k] - 1) * n() + a.wsJacCol[k] - 1] += a.wsJac[k];
    return A;
  }
};

// Negative eigenvalues reported by the last factorization of the kind.
long long negativePivots(const WsScene &w, int kind, bool kkt) {
  const ActiveSetData &a = w.s.L.ctx->ps.as;
  if (kind == LINSOLVER_MA27) return a.augInfoAS[14];
  if (kind == LINSOLVER_MA57) return a.augInfoAS[23];
  return kkt ? a.kktIparmAS[22] : a.augIparmAS[22];
}

// Solves a dense system by elimination with partial pivoting (reference).
std::vector<double> denseSolve(std::vector<double> K, std::vector<double> b) {
  const int N = (int)b.size();
  for (int c = 0; c < N; c++) {
    int p = c;
    for (int r = c + 1; r < N; r++)
      if (std::fabs(K[(size_t)r * N + c]) > std::fabs(K[(size_t)p * N + c])) p = r;
    for (int k = 0; k < N; k++) std::swap(K[(size_t)c * N + k], K[(size_t)p * N + k]);
    std::swap(b[c], b[p]);
    for (int r = c + 1; r < N; r++) {
      const double f = K[(size_t)r * N + c] / K[(size_t)c * N + c];
      if (f == 0) continue;
      for (int k = c; k < N; k++) K[(size_t)r * N + k] -= f * K[(size_t)c * N + k];
      b[r] -= f * b[c];
    }
  }
  for (int c = N - 1; c >= 0; c--) {
    for (int k = c + 1; k < N; k++) b[c] -= K[(size_t)c * N + k] * b[k];
    b[c] /= K[(size_t)c * N + c];
  }
  return b;
}

double relDiff(const std::vector<double> &a, const std::vector<double> &b) {
  double d = 0, s = 0;
  for (size_t i = 0; i < a.size(); i++) {
    d = std::max(d, std::fabs(a[i] - b[i]));
    s = std::max(s, std::fabs(b[i]));
  }
  return d / std::max(s, 1e-300);
}

std::vector<double> randomVector(size_t len, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(len);
  for (double &x : v) x = u(gen);
  return v;
}

// Right-hand side (g; b) with b = A_W u in the range of A_W (consistent also with duplicates).
std::vector<double> rangeRhs(WsScene &w, unsigned seed) {
  ActiveSetData &a = w.as();
  std::vector<double> rhs = randomVector(w.N(), seed);
  std::vector<double> u = randomVector(w.n(), seed + 1);
  std::fill(rhs.begin() + w.n(), rhs.end(), 0.0);
  for (long long k = 0; k < a.wsNnz; k++)
    rhs[w.n() + a.wsJacRow[k] - 1] += a.wsJac[k] * u[a.wsJacCol[k] - 1];
  return rhs;
}

// K_A x with the given regularisation, from A_W directly.
std::vector<double> augApply(WsScene &w, const std::vector<double> &x, double dc) {
  ActiveSetData &a = w.as();
  const int n = w.n();
  std::vector<double> y(x.size(), 0.0);
  for (int i = 0; i < n; i++) y[i] = x[i];
  for (int i = 0; i < a.wsSize; i++) y[n + i] = -dc * x[n + i];
  for (long long k = 0; k < a.wsNnz; k++) {
    const int i = a.wsJacRow[k] - 1, j = a.wsJacCol[k] - 1;
    y[j] += a.wsJac[k] * x[n + i];
    y[n + i] += a.wsJac[k] * x[j];
  }
  return y;
}

// Relative residual ||K x - rhs||_2 / max(1, ||rhs||_2) (the measure of the refinement).
double relResidual(const std::vector<double> &Kx, const std::vector<double> &rhs) {
  double r = 0, b = 0;
  for (size_t i = 0; i < rhs.size(); i++) {
    r += (Kx[i] - rhs[i]) * (Kx[i] - rhs[i]);
    b += rhs[i] * rhs[i];
  }
  return std::sqrt(r) / std::max(1.0, std::sqrt(b));
}

double augResidual(WsScene &w, const std::vector<double> &x, const std::vector<double> &rhs,
                   double dc) {
  return relResidual(augApply(w, x, dc), rhs);
}

// The exact solution with the factors of one solver: its refined solve, then further steps of
// refinement driven by the test (solves with maxRefine 0) until the residual is at rounding
// level; two solvers that factorized the same matrix then agree to its conditioning.
std::vector<double> polished(const std::vector<double> &rhs,
                             const std::function<void(double *, int)> &solve,
                             const std::function<std::vector<double>(const std::vector<double> &)> &apply) {
  std::vector<double> x(rhs);
  solve(x.data(), 5);
  for (int it = 0; it < 10; it++) {
    std::vector<double> r = apply(x);
    for (size_t i = 0; i < r.size(); i++) r[i] = rhs[i] - r[i];
    if (relResidual(apply(x), rhs) < 1e-15) break;
    solve(r.data(), 0);
    for (size_t i = 0; i < r.size(); i++) x[i] += r[i];
  }
  return x;
}

// Agreement of two solutions of one system: the primal block (first n entries) to 1e-10
// relative; the whole vector to 1e-10 on full-rank working sets and to 1e-7 with duplicate rows,
// whose regularised matrix has a condition near 1/dc = 1e8 along the multipliers that the
// duplicates leave undetermined.
void expectSameSolution(const std::vector<double> &a, const std::vector<double> &b, int n,
                        bool rankDeficient) {
  EXPECT_LT(relDiff(std::vector<double>(a.begin(), a.begin() + n),
                    std::vector<double>(b.begin(), b.begin() + n)),
            1e-10);
  EXPECT_LT(relDiff(a, b), rankDeficient ? 1e-7 : 1e-10);
}

struct WsCase {
  const char *name;
  int n, rows, dups, bounds;
};

// Generated working sets: 10 %, 50 % and 90 % of n members, full rank and with duplicate rows.
const WsCase kCases[] = {
    {"small_full", 40, 20, 0, 10},      {"small_dup", 40, 20, 3, 10},
    {"n2000_10pct", 2000, 150, 0, 50},  {"n2000_90pct", 2000, 1200, 0, 600},
    {"n2000_dup", 2000, 900, 40, 100},  {"n10000_50pct", 10000, 3000, 0, 2000},
    {"n10000_90pct_dup", 10000, 6000, 200, 2800},
};

std::vector<int> boundVars(const WsCase &c) {
  // Bounds on the variables after the rows' diagonal block keep the full-rank construction.
  std::vector<int> b;
  for (int k = 0; k < c.bounds; k++) b.push_back(c.rows + k);
  return b;
}

class AugAcrossSolvers : public ::testing::TestWithParam<WsCase> {};

TEST_P(AugAcrossSolvers, SameSolutionAndInertia) {
  const WsCase c = GetParam();
  const Rows R = generatedRows(c.n, c.rows, c.dups, 7);
  std::vector<std::vector<double>> sols;
  std::vector<double> rhs;
  for (int kind : kSparseKinds) {
    SCOPED_TRACE(kind);
    WsScene w(R, boundVars(c), kind);
    w.formFactorAug();
    ActiveSetData &a = w.as();
    ASSERT_EQ(a.augFactorsValid, 1);
    // Duplicate rows make K_A singular: one regularised re-form in the call.
    EXPECT_EQ(a.augRegCount, c.dups > 0 ? 1 : 0);
    EXPECT_EQ(a.conReg, c.dups > 0 ? 1e-8 : 0.0);
    EXPECT_EQ(negativePivots(w, kind, false), a.wsSize);
    rhs = rangeRhs(w, 11);
    std::vector<double> x(rhs);
    slqpAUGsolve(w.ctx(), x.data(), 5, 3);
    EXPECT_LE(augResidual(w, x, rhs, a.conReg), 1e-6);  // what the refinement promises
    x = polished(
        rhs, [&](double *v, int r) { slqpAUGsolve(w.ctx(), v, r, 3); },
        [&](const std::vector<double> &z) { return augApply(w, z, a.conReg); });
    EXPECT_LT(augResidual(w, x, rhs, a.conReg), 1e-13);
    sols.push_back(x);
    if (c.n <= 60) {
      // Dense reference of the same matrix.
      const int N = w.N(), n = w.n();
      std::vector<double> K((size_t)N * N, 0.0), A = w.denseAw();
      for (int i = 0; i < n; i++) K[(size_t)i * N + i] = 1.0;
      for (int i = 0; i < a.wsSize; i++) {
        K[(size_t)(n + i) * N + n + i] = -a.conReg;
        for (int j = 0; j < n; j++)
          K[(size_t)(n + i) * N + j] = K[(size_t)j * N + n + i] = A[(size_t)i * n + j];
      }
      expectSameSolution(x, denseSolve(K, rhs), n, c.dups > 0);
    }
  }
  expectSameSolution(sols[1], sols[0], c.n, c.dups > 0);
  expectSameSolution(sols[2], sols[0], c.n, c.dups > 0);
}

INSTANTIATE_TEST_SUITE_P(Generated, AugAcrossSolvers, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// With the qr solver the least-squares multipliers and the minimum-norm step come from the
// dense QR of A_W; on a full-rank working set they equal the blocks of the K_A solutions.
TEST(SlqpAugQr, MatchesAugmentedSolutions) {
  const Rows R = generatedRows(40, 20, 0, 3);
  const std::vector<int> bnds = {25, 30, 31};
  WsScene q(R, bnds, LINSOLVER_QR);
  ActiveSetData &qa = q.as();
  q.formFactorAug();
  EXPECT_EQ(qa.slqpQrRank, qa.wsSize);
  const int n = q.n(), w = qa.wsSize;
  const std::vector<double> g = randomVector(n, 5), b = randomVector(w, 6);
  std::vector<double> y(w), d(n);
  QRFactorSet &F = qa.qr;
  QRleastSquaresSolve(q.ctx(), n, w, qa.slqpQrRank, F.qrA, n, F.qrJpvt, F.qrTau, F.qrWork,
                      F.qrLwork, g.data(), y.data());
  QRminNormSolve(q.ctx(), n, w, qa.slqpQrRank, F.qrA, F.qrQ, n, F.qrInvPerm, F.qrTau, F.qrWork,
                 F.qrLwork, b.data(), d.data());
  for (int kind : kSparseKinds) {
    SCOPED_TRACE(kind);
    WsScene s(R, bnds, kind);
    s.formFactorAug();
    std::vector<double> v1(n + w, 0.0), v2(n + w, 0.0);
    std::copy(g.begin(), g.end(), v1.begin());
    slqpAUGsolve(s.ctx(), v1.data(), 5, 3);
    EXPECT_LT(relDiff(std::vector<double>(v1.begin() + n, v1.end()), y), 1e-10);
    std::copy(b.begin(), b.end(), v2.begin() + n);
    slqpAUGsolve(s.ctx(), v2.data(), 0, 2);
    EXPECT_LT(relDiff(std::vector<double>(v2.begin(), v2.begin() + n), d), 1e-10);
  }
}

// MA27 keeps the ordering of its last analysis while the pattern of K_A is unchanged. A chain
// of working sets on one context: new values on the same pattern, a working set of the same
// size and entry count but other bound columns, a smaller one, and the first one again; each
// factorization must solve its own matrix (against a dense elimination of it).
TEST(SlqpAug, Ma27OrderingReusedOnlyForItsPattern) {
  const Rows R = generatedRows(40, 20, 0, 5);
  WsScene w(R, {20, 21, 22, 23, 24, 25}, LINSOLVER_MA27);
  struct Step {
    const char *what;
    std::vector<int> bounds;
    double scale;
  } steps[] = {
      {"first working set", {20, 21, 22, 23, 24, 25}, 1.0},
      {"same pattern, new values", {20, 21, 22, 23, 24, 25}, -2.5},
      {"same size, other bound columns", {30, 31, 32, 33, 34, 35}, 1.0},
      {"smaller working set", {36, 37}, 0.5},
      {"first working set again", {20, 21, 22, 23, 24, 25}, 3.0},
  };
  for (const Step &st : steps) {
    SCOPED_TRACE(st.what);
    w.setWorkingSet(st.bounds, st.scale);
    w.formFactorAug();
    ActiveSetData &a = w.as();
    ASSERT_EQ(a.augFactorsValid, 1);
    EXPECT_EQ(negativePivots(w, LINSOLVER_MA27, false), a.wsSize);
    const std::vector<double> rhs = rangeRhs(w, 13);
    std::vector<double> x(rhs);
    slqpAUGsolve(w.ctx(), x.data(), 0, 3);  // no refinement: the factors alone
    const int N = w.N(), n = w.n();
    std::vector<double> K((size_t)N * N, 0.0), A = w.denseAw();
    for (int i = 0; i < n; i++) K[(size_t)i * N + i] = 1.0;
    for (int i = 0; i < a.wsSize; i++)
      for (int j = 0; j < n; j++)
        K[(size_t)(n + i) * N + j] = K[(size_t)j * N + n + i] = A[(size_t)i * n + j];
    expectSameSolution(x, denseSolve(K, rhs), n, false);
  }
}

TEST(SlqpAug, EmptyWorkingSetIsTheIdentity) {
  Rows R = generatedRows(6, 2, 0, 1);
  for (int kind : kSparseKinds) {
    SCOPED_TRACE(kind);
    WsScene w(R, {}, kind);
    ActiveSetData &a = w.as();
    a.wsSize = 0;
    a.wsNnz = 0;
    a.augOrderAS = 6;
    w.formFactorAug();
    ASSERT_EQ(a.augNnzAS, 6);
    for (int k = 0; k < 6; k++) {
      EXPECT_EQ(a.augValAS[k], 1.0);
      if (kind == LINSOLVER_MKLPARDISO) {
        EXPECT_EQ(a.augPardisoIaAS[k], k + 1);
        EXPECT_EQ(a.augPardisoJaAS[k], k + 1);
      } else {
        EXPECT_EQ(a.augRowAS[k], k + 1);
        EXPECT_EQ(a.augColAS[k], k + 1);
      }
    }
    std::vector<double> v = {1, -2, 3, -4, 5, -6}, v0 = v;
    slqpAUGsolve(w.ctx(), v.data(), 0, 2);
    EXPECT_LT(relDiff(v, v0), 1e-15);
  }
}

// Triplet layout: identity, A_W entries in storage order, member diagonals present with 0;
// compressed rows: each row ascending although A_W is stored out of order.
TEST(SlqpAug, LayoutOfBothForms) {
  Rows R;
  R.n = 3;
  R.rows = {{{2, 5.0}, {0, 1.0}}, {{1, -2.0}, {0, 3.0}}};
  {
    WsScene w(R, {2}, LINSOLVER_MA57);
    w.formFactorAug();
    const ActiveSetData &a = w.as();
    ASSERT_EQ(a.augNnzAS, 3 + 5 + 3);
    const std::vector<int> rows(a.augRowAS, a.augRowAS + 11), cols(a.augColAS, a.augColAS + 11);
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 3, 3, 1, 2, 1, 3, 4, 5, 6}));
    EXPECT_EQ(cols, (std::vector<int>{1, 2, 3, 4, 4, 5, 5, 6, 4, 5, 6}));
    EXPECT_EQ(std::vector<double>(a.augValAS + 8, a.augValAS + 11),
              (std::vector<double>{-0.0, -0.0, -0.0}));
  }
  {
    WsScene w(R, {2}, LINSOLVER_MKLPARDISO);
    // A_W stored in reverse: every variable row then needs its columns sorted.
    ActiveSetData &m = w.as();
    std::reverse(m.wsJac, m.wsJac + m.wsNnz);
    std::reverse(m.wsJacRow, m.wsJacRow + m.wsNnz);
    std::reverse(m.wsJacCol, m.wsJacCol + m.wsNnz);
    w.formFactorAug();
    const ActiveSetData &a = w.as();
    ASSERT_EQ(a.augNnzAS, 11);
    EXPECT_EQ(std::vector<long long>(a.augPardisoIaAS, a.augPardisoIaAS + 7),
              (std::vector<long long>{1, 4, 6, 9, 10, 11, 12}));
    EXPECT_EQ(std::vector<long long>(a.augPardisoJaAS, a.augPardisoJaAS + 11),
              (std::vector<long long>{1, 4, 5, 2, 5, 3, 4, 6, 4, 5, 6}));
    EXPECT_EQ(std::vector<double>(a.augValAS, a.augValAS + 8),
              (std::vector<double>{1, 1, 3, 1, -2, 1, 5, 1}));
  }
}

// ---- Counting and scripted doubles of the factorization routines.
struct Doubles {
  static Doubles *&cur() {
    static Doubles *d = nullptr;
    return d;
  }
  FactorRoutines table = factorLibraryRoutines();
  int analyses = 0, factors = 0, solves = 0, ma57Short = 0, ed = 0;
  // solve k (1-based) scales the true solution by scale(k); NaN at entry 0 when nanAt == k.
  std::function<double(int)> scale;
  int nanAt = 0;
  bool invalidate = false;  // mark MA57 factors unusable after a complete factorization
  std::vector<double> cntlSeen, cntl4Seen;
  std::vector<long long> icntl8Seen, lfactSeen;
  static int ma27ad(hslint *n, hslint *nz, int *irn, int *icn, hslint *iw, hslint *liw,
                    hslint *ik, hslint *iw1, hslint *ns, hslint *ifl, hslint *ic, double *c,
                    hslint *info, double *ops) {
    cur()->analyses++;
    return vpr_ma27ad_(n, nz, irn, icn, iw, liw, ik, iw1, ns, ifl, ic, c, info, ops);
  }
  static int ma57ad(hslint *n, hslint *ne, int *irn, int *jcn, hslint *lk, hslint *k,
                    hslint *iw, hslint *ic, hslint *info, double *ri) {
    cur()->analyses++;
    return vpr_ma57ad_(n, ne, irn, jcn, lk, k, iw, ic, info, ri);
  }
  static int ma57bd(hslint *n, hslint *ne, double *a, double *f, hslint *lf, hslint *ifa,
                    hslint *lif, hslint *lk, hslint *k, hslint *iw, hslint *ic, double *c,
                    hslint *info, double *ri, VPR_context *ctx) {
    Doubles *d = cur();
    d->factors++;
    d->cntlSeen.push_back(c[0]);
    d->cntl4Seen.push_back(c[3]);
    d->icntl8Seen.push_back(ic[7]);
    d->lfactSeen.push_back(*lf);
    if (d->ma57Short > 0) {
      d->ma57Short--;
      info[0] = 10;
      return 0;
    }
    const int r = vpr_ma57bd_(n, ne, a, f, lf, ifa, lif, lk, k, iw, ic, c, info, ri, ctx);
    if (d->invalidate) ma57MarkFactorsUnusable(ifa);
    return r;
  }
  static int ma57ed(hslint *, hslint *, hslint *, double *, hslint *, double *, hslint *,
                    hslint *, hslint *, hslint *, hslint *, hslint *) {
    cur()->ed++;  // nothing to move: the scripted shortage left no factors
    return 0;
  }
  void after(double *rhs, hslint n) {
    solves++;
    if (scale)
      for (hslint i = 0; i < n; i++) rhs[i] *= scale(solves);
    if (nanAt == solves) rhs[0] = std::nan("");
  }
  static int ma27cd(hslint *n, double *a, hslint *la, hslint *iw, hslint *liw, double *w,
                    hslint *mf, double *rhs, hslint *iw1, hslint *ns, hslint *ic, hslint *info) {
    const int r = vpr_ma27cd_(n, a, la, iw, liw, w, mf, rhs, iw1, ns, ic, info);
    cur()->after(rhs, *n);
    return r;
  }
  static int ma57cd(hslint *job, hslint *n, double *f, hslint *lf, hslint *ifa, hslint *lif,
                    hslint *nrhs, double *rhs, hslint *lr, double *w, hslint *lw, hslint *iw,
                    hslint *ic, hslint *info, VPR_context *ctx) {
    const int r = vpr_ma57cd_(job, n, f, lf, ifa, lif, nrhs, rhs, lr, w, lw, iw, ic, info, ctx);
    cur()->after(rhs, *n);
    return r;
  }
  Doubles(bool scriptEd = false) {
    table.ma27ad = ma27ad;
    table.ma57ad = ma57ad;
    table.ma57bd = ma57bd;
    if (scriptEd) table.ma57ed = ma57ed;
    table.ma27cd = ma27cd;
    table.ma57cd = ma57cd;
    cur() = this;
    vpr_test_set_factor_routines(&table);
  }
  ~Doubles() {
    vpr_test_set_factor_routines(nullptr);
    cur() = nullptr;
  }
};

// Duplicate rows: singular, re-formed with regularisation once per call (two analyses), while
// the counter is at most 2; from the third on every form carries the regularisation.
TEST(SlqpAug, DuplicateRowsRegularisedOncePerCall) {
  const Rows R = generatedRows(12, 4, 2, 9);
  for (int kind : {LINSOLVER_MA27, LINSOLVER_MA57}) {
    SCOPED_TRACE(kind);
    WsScene w(R, {6, 7}, kind);
    Doubles d;
    ActiveSetData &a = w.as();
    const std::vector<int> expectCount = {1, 2, 3, 3};
    // MA57 analyses each form; MA27 only the first, as the regularised re-forms keep the
    // pattern (the -dc entries are always stored) and its ordering depends on nothing else.
    const std::vector<int> expectAnalyses =
        kind == LINSOLVER_MA27 ? std::vector<int>{1, 0, 0, 0} : std::vector<int>{2, 2, 2, 1};
    for (int call = 0; call < 4; call++) {
      d.analyses = 0;
      w.formFactorAug();
      EXPECT_EQ(a.augRegCount, expectCount[call]) << call;
      EXPECT_EQ(d.analyses, expectAnalyses[call]) << call;
      EXPECT_EQ(a.augRegPending, 0);
      EXPECT_EQ(a.conReg, 1e-8);  // the last form of the call was regularised
      EXPECT_EQ(a.augFactorsValid, 1);
      EXPECT_EQ(a.augValAS[a.augNnzAS - 1], -1e-8);
    }
    // A counter reset by the main loop switches the regularisation off again.
    a.augRegCount = 0;
    slqpAUGform(w.ctx(), 0, w.n(), a.slqpNumRows, a.wsSize, &a.augNnzAS, a.augMaxNnzAS,
                a.augValAS, a.augRowAS, a.augColAS, a.wsNnz, a.wsJac, a.wsJacRow, a.wsJacCol);
    EXPECT_EQ(a.conReg, 0.0);
  }
}

// The regularisation value follows the error measures once the start is past.
TEST(SlqpAug, RegularisationValue) {
  const Rows R = generatedRows(8, 3, 0, 2);
  WsScene w(R, {}, LINSOLVER_MA27);
  ActiveSetData &a = w.as();
  a.augRegCount = 3;
  auto form = [&] {
    slqpAUGform(w.ctx(), 0, w.n(), a.slqpNumRows, a.wsSize, &a.augNnzAS, a.augMaxNnzAS,
                a.augValAS, a.augRowAS, a.augColAS, a.wsNnz, a.wsJac, a.wsJacRow, a.wsJacCol);
    return a.conReg;
  };
  VPR_context *ctx = w.ctx();
  ctx->ps.absFeasError = 1e-3;
  ctx->ps.absOptError = 2e-4;
  EXPECT_DOUBLE_EQ(form(), 1e-11);
  ctx->ps.absFeasError = 10.0;
  EXPECT_DOUBLE_EQ(form(), 1e-8);
  ctx->ps.absFeasError = ctx->ps.absOptError = 1e-9;  // v = 1e-17: 1e-8 at the start only
  ctx->counters[SC_numMinorIters] = 0;
  EXPECT_DOUBLE_EQ(form(), 1e-8);
  ctx->counters[SC_numMinorIters] = 4;
  EXPECT_DOUBLE_EQ(form(), 1e-17);
  ctx->ps.absFeasError = std::nan("");
  EXPECT_DOUBLE_EQ(form(), 1e-8);
}

// Refinement: maxRefine 0 makes one solve; a solve that never converges makes maxRefine + 1
// solves and returns the best iterate; a refined solve never returns a non-finite entry.
TEST(SlqpAug, RefinementSolvesAndBestIterate) {
  const Rows R = generatedRows(10, 4, 0, 4);
  for (int kind : {LINSOLVER_MA27, LINSOLVER_MA57}) {
    SCOPED_TRACE(kind);
    WsScene w(R, {5}, kind);
    w.formFactorAug();
    const std::vector<double> rhs = rangeRhs(w, 3);
    std::vector<double> exact(rhs);
    slqpAUGsolve(w.ctx(), exact.data(), 5, 3);
    Doubles d;
    {
      std::vector<double> v(rhs);
      d.solves = 0;
      slqpAUGsolve(w.ctx(), v.data(), 0, 2);
      EXPECT_EQ(d.solves, 1);
    }
    {
      // Each solve halves: the accumulated iterate is (1 - 2^-k) x, never within 1e-6.
      d.solves = 0;
      d.scale = [](int) { return 0.5; };
      std::vector<double> v(rhs);
      slqpAUGsolve(w.ctx(), v.data(), 5, 3);
      EXPECT_EQ(d.solves, 6);
      std::vector<double> want(exact);
      for (double &x : want) x *= 1 - std::ldexp(1.0, -6);
      EXPECT_LT(relDiff(v, want), 1e-12);
    }
    {
      // The first iterate (x/2) is the best; later ones overshoot and are worse.
      d.solves = 0;
      d.scale = [](int k) { return k == 1 ? 0.5 : 3.0; };
      std::vector<double> v(rhs);
      slqpAUGsolve(w.ctx(), v.data(), 2, 3);
      EXPECT_EQ(d.solves, 3);
      std::vector<double> want(exact);
      for (double &x : want) x *= 0.5;
      EXPECT_LT(relDiff(v, want), 1e-12);
    }
    {
      // A NaN of a single solve stays: a step made from it must be seen as unusable, not
      // pass with the entry silently set to 0.
      d.solves = 0;
      d.scale = nullptr;
      d.nanAt = 1;
      std::vector<double> v(rhs);
      slqpAUGsolve(w.ctx(), v.data(), 0, 2);
      EXPECT_TRUE(std::isnan(v[0]));
      for (size_t i = 1; i < v.size(); i++) EXPECT_TRUE(std::isfinite(v[i]));
      d.nanAt = 1;
      d.solves = 0;
      v = rhs;
      slqpAUGsolve(w.ctx(), v.data(), 5, 3);  // refinement repairs the zeroed entry
      for (double x : v) EXPECT_TRUE(std::isfinite(x));
      EXPECT_LT(relDiff(v, exact), 1e-10);
      d.nanAt = 0;
    }
  }
}

// MA57 factors marked unusable (as after the negative-pivot stop) are never solved with: the
// solve gives the zero vector without calling the solver.
TEST(SlqpAug, UnusableMa57FactorsAreNotSolvedWith) {
  const Rows R = generatedRows(10, 4, 0, 4);
  WsScene w(R, {5}, LINSOLVER_MA57);
  Doubles d;
  d.invalidate = true;
  w.formFactorAug();
  EXPECT_EQ(w.as().augFactorsValid, 0);
  std::vector<double> v = rangeRhs(w, 3);
  d.solves = 0;
  slqpAUGsolve(w.ctx(), v.data(), 5, 3);
  EXPECT_EQ(d.solves, 0);
  for (double x : v) EXPECT_EQ(x, 0.0);
  d.invalidate = false;
  w.formFactorAug();
  EXPECT_EQ(w.as().augFactorsValid, 1);
  EXPECT_EQ(w.ctx()->ps.negPivotLimit, w.N() + 1);
}

// MA57 reports too little real space: the pivot threshold drops to 1e-10 at the second retry and
// to 1e-12 at the fifth; at the tenth (INFO(1) 10) static pivoting comes on, the restart facility
// goes off and the array is not grown that time.
TEST(SlqpAug, Ma57RetryLadder) {
  const Rows R = generatedRows(10, 4, 0, 4);
  WsScene w(R, {5}, LINSOLVER_MA57);
  ActiveSetData &a = w.as();
  a.augCntlAS[0] = 0.01;
  Doubles d(true);
  d.ma57Short = 10;
  w.formFactorAug();
  ASSERT_EQ(d.factors, 11);
  EXPECT_EQ(a.augMa57State, 10);
  EXPECT_EQ(d.cntlSeen[1], 0.01);   // seen by the second call, before the first retry counted
  EXPECT_EQ(d.cntlSeen[2], 1e-10);  // after the second retry
  EXPECT_EQ(d.cntlSeen[5], 1e-12);  // after the fifth
  EXPECT_EQ(d.icntl8Seen[9], 1);
  EXPECT_EQ(d.icntl8Seen[10], 0);
  EXPECT_EQ(d.cntl4Seen[9], 0.0);
  EXPECT_EQ(d.cntl4Seen[10], std::ldexp(1.0, -53));
  EXPECT_EQ(d.lfactSeen[10], d.lfactSeen[9]);  // not grown at the tenth
  EXPECT_GT(d.lfactSeen[9], d.lfactSeen[0]);
  EXPECT_EQ(d.ed, 9);
  EXPECT_EQ(a.augFactorsValid, 1);
  std::vector<double> v = rangeRhs(w, 3), rhs = v;
  slqpAUGsolve(w.ctx(), v.data(), 5, 3);
  EXPECT_LT(augResidual(w, v, rhs, 0.0), 1e-10);
}

// ---- KKT system.

// Tridiagonal Hessian (diagonal `diag`, off-diagonal 1) as the internal pattern; variables in
// `noDiag` have no diagonal entry.
void setHessian(VPR_context *ctx, int n, std::vector<double> diag, std::vector<int> noDiag = {}) {
  TransformData &t = ctx->tr;
  std::vector<int> r, c;
  std::vector<double> v;
  for (int j = 0; j < n; j++) {
    if (std::find(noDiag.begin(), noDiag.end(), j) == noDiag.end()) {
      r.push_back(j);
      c.push_back(j);
      v.push_back(diag[j]);
    }
    if (j + 1 < n) {
      r.push_back(j + 1);  // lower-triangle storage on purpose
      c.push_back(j);
      v.push_back(1.0);
    }
  }
  t.nnzHInternal = (long long)v.size();
  vpr_malloc_int(ctx, &t.hessIndexRowsInternal, r.size());
  vpr_malloc_int(ctx, &t.hessIndexColsInternal, c.size());
  vpr_malloc_double(ctx, &t.hessInternal, v.size());
  std::copy(r.begin(), r.end(), t.hessIndexRowsInternal);
  std::copy(c.begin(), c.end(), t.hessIndexColsInternal);
  std::copy(v.begin(), v.end(), t.hessInternal);
}

struct KktCase {
  const char *name;
  int n, rows, dups, bounds, negDiag;
};
const KktCase kKkt[] = {
    {"small_pd", 30, 10, 0, 5, 0},
    {"small_indef_empty", 30, 0, 0, 0, 4},
    {"n2000_pd_dup", 2000, 800, 20, 300, 0},
    {"n10000_pd", 10000, 4000, 0, 3000, 0},
};

class KktAcrossSolvers : public ::testing::TestWithParam<KktCase> {};

TEST_P(KktAcrossSolvers, SameSolutionAndInertia) {
  const KktCase c = GetParam();
  const Rows R = generatedRows(c.n, c.rows, c.dups, 13);
  std::vector<int> bnds;
  for (int k = 0; k < c.bounds; k++) bnds.push_back(c.rows + k);
  std::vector<double> diag(c.n, 4.0);
  for (int j = 0; j < c.negDiag; j++) diag[2 * j] = -4.0;  // each -4 adds one negative eigenvalue
  std::vector<std::vector<double>> sols;
  for (int kind : kSparseKinds) {
    SCOPED_TRACE(kind);
    WsScene w(R, bnds, kind, 4, [&](VPR_context *ctx) { setHessian(ctx, c.n, diag); });
    ActiveSetData &a = w.as();
    slqpKKTform(w.ctx(), 0, 0, 0.0);
    EXPECT_EQ(a.kktOrderAS, c.n + a.wsSize);
    slqpKKTfactor(w.ctx());
    ASSERT_EQ(a.kktFactorsValid, 1);
    EXPECT_EQ(a.kktRegCount, c.dups > 0 ? 1 : 0);
    EXPECT_EQ(a.kktNegEigAS, a.wsSize + c.negDiag);
    std::vector<double> rhs = randomVector(a.kktOrderAS, 21);
    if (c.dups) {  // consistent constraint block
      std::fill(rhs.begin() + c.n, rhs.end(), 0.0);
      const std::vector<double> u = randomVector(c.n, 22);
      for (long long k = 0; k < a.wsNnz; k++)
        rhs[c.n + a.wsJacRow[k] - 1] += a.wsJac[k] * u[a.wsJacCol[k] - 1];
    }
    auto apply = [&](const std::vector<double> &z) {
      std::vector<double> y = augApply(w, z, a.conReg);
      for (int j = 0; j < c.n; j++) {
        y[j] += (diag[j] - 1.0) * z[j];
        if (j + 1 < c.n) {
          y[j] += z[j + 1];
          y[j + 1] += z[j];
        }
      }
      return y;
    };
    std::vector<double> x(rhs);
    slqpKKTsolve(w.ctx(), x.data(), 5, 0);
    EXPECT_LE(relResidual(apply(x), rhs), 1e-6);
    x = polished(
        rhs, [&](double *v, int r) { slqpKKTsolve(w.ctx(), v, r, 0); }, apply);
    EXPECT_LT(relResidual(apply(x), rhs), 1e-13);
    sols.push_back(x);
    if (c.n <= 60) {
      const int N = a.kktOrderAS, n = c.n;
      std::vector<double> K((size_t)N * N, 0.0), A = w.denseAw();
      for (int j = 0; j < n; j++) {
        K[(size_t)j * N + j] = diag[j];
        if (j + 1 < n) K[(size_t)j * N + j + 1] = K[(size_t)(j + 1) * N + j] = 1.0;
      }
      for (int i = 0; i < a.wsSize; i++)
        for (int j = 0; j < n; j++)
          K[(size_t)(n + i) * N + j] = K[(size_t)j * N + n + i] = A[(size_t)i * n + j];
      expectSameSolution(x, denseSolve(K, rhs), n, c.dups > 0);
    }
  }
  expectSameSolution(sols[1], sols[0], c.n, c.dups > 0);
  expectSameSolution(sols[2], sols[0], c.n, c.dups > 0);
}

INSTANTIATE_TEST_SUITE_P(Generated, KktAcrossSolvers, ::testing::ValuesIn(kKkt),
                         [](const auto &info) { return std::string(info.param.name); });

// H + sigma I alone, numbered from 0, with the missing diagonals of an exact Hessian added; qr
// forms the same triplets (the SQP QP takes its curvature from them) although it has no KKT
// matrix for the steps.
TEST(SlqpKkt, HessianOnlyZeroBasedWithMissingDiagonals) {
  const Rows R = generatedRows(4, 1, 0, 1);
  for (int kind : {LINSOLVER_MA27, LINSOLVER_MA57, LINSOLVER_QR}) {
    SCOPED_TRACE(kind);
    WsScene w(R, {}, kind, 4, [](VPR_context *ctx) {
      ctx->opt.hessopt = 1;
      setHessian(ctx, 4, {4, 4, 4, 4}, {1, 3});
    });
    ActiveSetData &a = w.as();
    slqpKKTform(w.ctx(), 1, 1, 1e-8);
    EXPECT_EQ(a.kktOrderAS, 4);
    // Pattern: (0,0) (1,0) (2,1) (2,2) (3,2), then the diagonals of 1 and 3.
    ASSERT_EQ(a.kktNnzAS, 7);
    EXPECT_EQ(std::vector<int>(a.kktRowAS, a.kktRowAS + 7),
              (std::vector<int>{0, 0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(std::vector<int>(a.kktColAS, a.kktColAS + 7),
              (std::vector<int>{0, 1, 2, 2, 3, 1, 3}));
    EXPECT_EQ(std::vector<double>(a.kktValAS, a.kktValAS + 7),
              (std::vector<double>{4 + 1e-8, 1, 1, 4 + 1e-8, 1, 1e-8, 1e-8}));
    if (kind == LINSOLVER_QR) {
      slqpKKTform(w.ctx(), 0, 0, 0.0);  // the steps' KKT system: none with qr
      EXPECT_EQ(a.kktNnzAS, 0);
    }
  }
}

}  // namespace

namespace {

// Mixed-integer SQP with dropIntegers: the integer variable's identity entry and its A_W
// entries are left out and the kept variables renumbered; the order is numContVars + wsSize.
TEST(SlqpAug, DroppedIntegerVariables) {
  Rows R;
  R.n = 3;
  R.rows = {{{0, 2.0}, {1, 5.0}, {2, 3.0}}};
  for (int kind : kSparseKinds) {
    SCOPED_TRACE(kind);
    WsScene w(R, {2}, kind);
    VPR_context *ctx = w.ctx();
    ActiveSetData &a = w.as();
    TransformData &t = ctx->tr;
    vpr_malloc_int(ctx, &t.xTypesInternal, 3);
    t.xTypesInternal[0] = t.xTypesInternal[2] = 0;
    t.xTypesInternal[1] = 1;
    t.numIntVars = 1;
    t.numContVars = 2;
    a.misqpMode = 1;
    a.augOrderAS = t.numContVars + a.wsSize;
    slqpAUGform(ctx, 1, 3, a.slqpNumRows, a.wsSize, &a.augNnzAS, a.augMaxNnzAS, a.augValAS,
                a.augRowAS, a.augColAS, a.wsNnz, a.wsJac, a.wsJacRow, a.wsJacCol);
    // K_A over (x0, x2; row, bound of x2) = [1 0 2 0; 0 1 3 1; 2 3 0 0; 0 1 0 0].
    ASSERT_EQ(a.augNnzAS, 2 + 3 + 2);
    if (kind != LINSOLVER_MKLPARDISO) {
      EXPECT_EQ(std::vector<int>(a.augRowAS, a.augRowAS + 7), (std::vector<int>{1, 2, 1, 2, 2, 3, 4}));
      EXPECT_EQ(std::vector<int>(a.augColAS, a.augColAS + 7), (std::vector<int>{1, 2, 3, 3, 4, 3, 4}));
    }
    slqpAUGfactor(ctx, 1);
    ASSERT_EQ(a.augFactorsValid, 1);
    // Right-hand side K (1, 2, 3, 4) = (7, 15, 8, 2).
    std::vector<double> v = {7, 15, 8, 2};
    slqpAUGsolve(ctx, v.data(), 5, 3);
    EXPECT_LT(relDiff(v, {1, 2, 3, 4}), 1e-14);
    // Without mixed-integer mode the flag has no effect.
    a.misqpMode = 0;
    a.augOrderAS = 3 + a.wsSize;
    slqpAUGform(ctx, 1, 3, a.slqpNumRows, a.wsSize, &a.augNnzAS, a.augMaxNnzAS, a.augValAS,
                a.augRowAS, a.augColAS, a.wsNnz, a.wsJac, a.wsJacRow, a.wsJacCol);
    EXPECT_EQ(a.augNnzAS, 3 + 4 + 2);
  }
}

}  // namespace

// ---- PARDISO failures in the working-set systems.

namespace {

// The platform's PARDISO with errors injected after the call by phase (each scripted error
// used once), counting the calls per phase.
struct PardisoScript {
  static PardisoScript *&cur() {
    static PardisoScript *p = nullptr;
    return p;
  }
  FactorRoutines table = factorLibraryRoutines();
  decltype(&platformPardiso64) real = table.pardiso64;
  std::map<long long, std::deque<long long>> errors;
  std::map<long long, int> calls;
  static void pardiso(void *pt[64], const long long *maxfct, const long long *mnum,
                      const long long *mtype, const long long *phase, const long long *n,
                      const double *a, const long long *ia, const long long *ja, long long *perm,
                      const long long *nrhs, long long *iparm, const long long *msglvl, double *b,
                      double *x, long long *error) {
    PardisoScript *s = cur();
    s->calls[*phase]++;
    s->real(pt, maxfct, mnum, mtype, phase, n, a, ia, ja, perm, nrhs, iparm, msglvl, b, x, error);
    auto it = s->errors.find(*phase);
    if (it != s->errors.end() && !it->second.empty()) {
      *error = it->second.front();
      it->second.pop_front();
    }
  }
  PardisoScript() {
    table.pardiso64 = pardiso;
    cur() = this;
    vpr_test_set_factor_routines(&table);
  }
  ~PardisoScript() {
    vpr_test_set_factor_routines(nullptr);
    cur() = nullptr;
  }
};

int captureText(const char *text, void *user) {
  static_cast<std::string *>(user)->append(text);
  return 0;
}

// One working-set system (K_A, or K_H of the SQP algorithm) with PARDISO: form and factor,
// solve, and the validity mark of its factors.
struct PardisoSystem {
  bool kkt;
  WsScene w;
  std::string out;
  PardisoSystem(const Rows &R, bool k)
      : kkt(k), w(R, {5}, LINSOLVER_MKLPARDISO, k ? 4 : 3, [&](VPR_context *ctx) {
          if (k) setHessian(ctx, R.n, std::vector<double>(R.n, 4.0));
        }) {
    w.ctx()->putsCallback = captureText;
    w.ctx()->userParams = &out;
    w.ctx()->opt.outlev = 1;
  }
  int factor() {
    return vpr_guard(w.ctx(), [&] {
      if (kkt) {
        slqpKKTform(w.ctx(), 0, 0, 0.0);
        slqpKKTfactor(w.ctx());
      } else {
        w.formFactorAug();
      }
      return 0;
    });
  }
  int solve(std::vector<double> &v, int maxRefine) {
    return vpr_guard(w.ctx(), [&] {
      if (kkt)
        slqpKKTsolve(w.ctx(), v.data(), maxRefine, 0);
      else
        slqpAUGsolve(w.ctx(), v.data(), maxRefine, 3);
      return 0;
    });
  }
  int valid() { return kkt ? w.as().kktFactorsValid : w.as().augFactorsValid; }
  int order() { return kkt ? w.as().kktOrderAS : w.as().augOrderAS; }
};

}  // namespace

// A fatal PARDISO error in the analysis, the factorization or the solve ends the solve with
// its code and text, and the factors are marked unusable: those of the previous matrix are not
// taken for the new one's.
TEST(SlqpPardiso, FatalErrorsEndTheSolveAndInvalidateTheFactors) {
  const Rows R = generatedRows(10, 4, 0, 4);
  struct Case {
    long long phase, error;
    int rc;
    const char *text;
  } cases[] = {
      {11, -3, VPR_RC_LINEAR_SOLVER_FAILURE, "ERROR: Fatal failure from MKL PARDISO routine. (-3)\n"},
      {22, -2, VPR_RC_MEMORY_EXHAUSTED, "ERROR: MKL PARDISO linear solver ran out of memory.\n"},
      {22, -11, VPR_RC_LINEAR_SOLVER_FAILURE, "ERROR: Fatal failure from MKL PARDISO routine.\n"},
      {33, -3, VPR_RC_LINEAR_SOLVER_FAILURE, "ERROR: Fatal failure from MKL PARDISO routine. (-3)\n"},
  };
  for (bool kkt : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << (kkt ? "KKT" : "AUG") << " phase " << c.phase << " error "
                                      << c.error);
      PardisoSystem sys(R, kkt);
      PardisoScript script;
      ASSERT_EQ(sys.factor(), 0);
      ASSERT_EQ(sys.valid(), 1);
      script.errors[c.phase] = {c.error};
      std::vector<double> v = randomVector(sys.order(), 3);
      const int rc = c.phase == 33 ? sys.solve(v, 0) : sys.factor();
      EXPECT_EQ(rc, c.rc);
      EXPECT_EQ(sys.out, c.text);
      EXPECT_EQ(sys.valid(), 0);
      // Nothing is solved with the marked factors.
      const int solves = script.calls[33];
      v = randomVector(sys.order(), 4);
      EXPECT_EQ(sys.solve(v, 2), 0);
      EXPECT_EQ(script.calls[33], solves);
      for (double x : v) EXPECT_EQ(x, 0.0);
    }
  }
}

// The errors PARDISO reports without ending the solve: a singular factorization (-4) is formed
// again with regularisation once, and a second one leaves factors that are not solved with; an
// error of the solve phase gives no solution (PARDISO's vector is not returned) and marks the
// factors unusable.
TEST(SlqpPardiso, NonFatalErrorsGiveNoSolution) {
  const Rows R = generatedRows(10, 4, 0, 4);
  for (bool kkt : {false, true}) {
    SCOPED_TRACE(kkt ? "KKT" : "AUG");
    {
      PardisoSystem sys(R, kkt);
      PardisoScript script;
      script.errors[22] = {-4, -4};
      ASSERT_EQ(sys.factor(), 0);
      EXPECT_EQ(script.calls[22], 2);  // one regularised re-form
      EXPECT_EQ(kkt ? sys.w.as().kktRegCount : sys.w.as().augRegCount, 1);
      EXPECT_EQ(sys.valid(), 0);
      std::vector<double> v = randomVector(sys.order(), 3);
      EXPECT_EQ(sys.solve(v, 5), 0);
      EXPECT_EQ(script.calls[33], 0);
      for (double x : v) EXPECT_EQ(x, 0.0);
    }
    for (long long error : {-4LL, -7LL}) {
      SCOPED_TRACE(error);
      PardisoSystem sys(R, kkt);
      PardisoScript script;
      ASSERT_EQ(sys.factor(), 0);
      ASSERT_EQ(sys.valid(), 1);
      script.errors[33] = {error};
      std::vector<double> v = randomVector(sys.order(), 3);
      EXPECT_EQ(sys.solve(v, 0), 0);
      for (double x : v) EXPECT_EQ(x, 0.0);
      EXPECT_EQ(sys.valid(), 0);
      // A new factorization makes the system usable again.
      ASSERT_EQ(sys.factor(), 0);
      EXPECT_EQ(sys.valid(), 1);
      v = randomVector(sys.order(), 3);
      const std::vector<double> rhs = v;
      EXPECT_EQ(sys.solve(v, 5), 0);
      if (!kkt) {
        EXPECT_LT(augResidual(sys.w, v, rhs, sys.w.as().conReg), 1e-10);
      }
    }
  }
}
