// Working set from the LP basis codes and after a QP, A_W, the violated set and the crossover
// start, on small problems worked out by hand.
#include <algorithm>
#include <cfloat>
#include <tuple>
#include <vector>

#include "activeset/slqp_workingset.h"
#include "as_fixture.h"

using namespace as_test;
using barrier_test::INF;

namespace {

// c0: x0 + x1 = 1; c1: x1 + x2 >= 1; c2: 0 <= x0 - x2 <= 2; x0 in [0, 10], x1 fixed at 1,
// x2 free. Rows: 0 (c0), 1 (c1), 2 (c2 - 0), 3 (2 - c2).
TestProblem wsProblem() {
  TestProblem p;
  p.n = 3;
  p.m = 3;
  p.xLo = {0, 1, -INF};
  p.xUp = {10, 1, INF};
  p.xKind = {3, 4, 0};
  p.cLo = {1, 1, 0};
  p.cUp = {1, INF, 2};
  p.cKind = {4, 1, 3};
  p.jCon = {0, 0, 1, 1, 2, 2};
  p.jVar = {0, 1, 1, 2, 0, 2};
  p.f = [](const double *x) { return x[0] + x[1] + x[2]; };
  p.grad = [](const double *, double *g) { g[0] = g[1] = g[2] = 1; };
  p.cons = [](const double *x, double *c) {
    c[0] = x[0] + x[1];
    c[1] = x[1] + x[2];
    c[2] = x[0] - x[2];
  };
  p.jac = [](const double *, double *v) {
    v[0] = v[1] = v[2] = v[3] = v[4] = 1;
    v[5] = -1;
  };
  return p;
}

using Trip = std::tuple<int, int, double>;
std::vector<Trip> awork(const ActiveSetData &a) {
  std::vector<Trip> v;
  for (long long k = 0; k < a.wsNnz; k++) v.emplace_back(a.wsJacRow[k], a.wsJacCol[k], a.wsJac[k]);
  std::sort(v.begin(), v.end());
  return v;
}

struct WsFixture {
  Scene s;
  explicit WsFixture(std::vector<double> x0) : s(wsProblem(), std::move(x0)) {
    EXPECT_EQ(slqpInitialize(s.ctx(), 0), 1);
    ActiveSetData &a = s.as();
    EXPECT_EQ(a.lpPenaltyMode, 1);
    EXPECT_EQ(a.lpNumCols, 3 + 2 + 3);
    std::fill(a.dLP, a.dLP + 3, 0.0);
    // Every column basic, every row basic: nothing active until a test says so.
    std::fill(a.lpBasisStatus, a.lpBasisStatus + a.lpNumCols + a.lpNumRows, 3);
  }
  ActiveSetData &as() { return s.as(); }
  int32_t *code() { return s.as().lpBasisStatus; }
  int32_t *rowCode() { return s.as().lpBasisStatus + s.as().lpNumCols; }
  void elasticAtZero() {
    for (int c = 3; c < 8; c++) code()[c] = 0;
  }
};

// Rows 0-2 active with x0 and x1 at their bounds: n = 3 members are reached by the rows, so the
// bounds are left out and counted as degenerate.
TEST(SlqpWorkingSet, AtMostNMembers) {
  WsFixture f({0, 1, 0});
  f.elasticAtZero();
  f.rowCode()[0] = 0;
  f.rowCode()[1] = 0;
  f.rowCode()[2] = 0;
  f.code()[0] = 0;
  f.code()[1] = 0;
  workingset(f.s.ctx());
  const ActiveSetData &a = f.as();
  EXPECT_EQ(a.wsSize, 3);
  EXPECT_EQ(a.wsNumEq, 1);
  EXPECT_EQ(a.wsNumIneq, 2);
  EXPECT_EQ(a.wsNumBnds, 0);
  EXPECT_EQ(std::vector<int>(a.wsConStatus, a.wsConStatus + 4), (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(std::vector<int>(a.wsVarStatus, a.wsVarStatus + 3), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(a.wsNumDegBnds, 2);
  EXPECT_EQ(a.wsNumDegIneq, 0);  // row 3 has value 2
  EXPECT_EQ(std::vector<int>(a.wsVarWork, a.wsVarWork + 3), (std::vector<int>{-1, -1, 0}));
  EXPECT_EQ(a.wsNumTR, 2);
  EXPECT_EQ(a.wsChanges, 3);
  EXPECT_EQ(awork(a), (std::vector<Trip>{{1, 1, 1}, {1, 2, 1}, {2, 2, 1}, {2, 3, 1}, {3, 1, 1},
                                         {3, 3, -1}}));
  // The same update again changes nothing.
  workingset(f.s.ctx());
  EXPECT_EQ(a.wsChanges, 0);
  EXPECT_EQ(a.slqpWorkUnchangedIters, 1);
}

// A row whose elastic column is not at zero is not active; the fixed variable enters with -2
// (+2 at its upper bound) and gives a +1 (-1) row of A_W.
TEST(SlqpWorkingSet, ElasticColumnsAndFixedVariable) {
  WsFixture f({0, 1, 0});
  f.elasticAtZero();
  f.rowCode()[0] = 0;
  f.rowCode()[1] = 0;
  f.code()[5] = 3;  // row 1's elastic column basic
  f.code()[0] = 0;
  f.code()[1] = 0;
  workingset(f.s.ctx());
  const ActiveSetData &a = f.as();
  EXPECT_EQ(a.wsNumEq, 1);
  EXPECT_EQ(a.wsNumIneq, 0);
  EXPECT_EQ(std::vector<int>(a.wsVarStatus, a.wsVarStatus + 3), (std::vector<int>{-1, -2, 0}));
  EXPECT_EQ(a.wsSize, 3);
  EXPECT_EQ(awork(a), (std::vector<Trip>{{1, 1, 1}, {1, 2, 1}, {2, 1, 1}, {3, 2, 1}}));
  f.code()[1] = 1;  // the fixed variable at its upper bound
  workingset(f.s.ctx());
  EXPECT_EQ(a.wsVarStatus[1], 2);
  EXPECT_EQ(awork(a), (std::vector<Trip>{{1, 1, 1}, {1, 2, 1}, {2, 1, 1}, {3, 2, -1}}));
}

// After a QP the activity is relative: |f| = 5e-5 with |r| = 0.1 is active (S = 1e-4); after an
// LP the same row is judged by its basis code alone.
TEST(SlqpWorkingSet, QpRelativeActivityAndLpCodes) {
  WsFixture f({0.1, 1, 0});  // row 0 = 0.1
  ActiveSetData &a = f.as();
  a.dLP[0] = -0.09995;        // f_0 = 5e-5
  a.useQPStep = 1;
  workingset(f.s.ctx());
  EXPECT_EQ(a.wsConStatus[0], 1);
  EXPECT_NEAR(a.cLP[0], 5e-5, 1e-15);
  a.dLP[0] = -0.0998;  // f_0 = 2e-4: not active
  workingset(f.s.ctx());
  EXPECT_EQ(a.wsConStatus[0], 0);
  a.useQPStep = 0;
  a.dLP[0] = -0.09995;
  workingset(f.s.ctx());  // LP: the row is basic (code 3)
  EXPECT_EQ(a.wsConStatus[0], 0);
  f.elasticAtZero();
  f.rowCode()[0] = 0;
  a.dLP[0] = 0.5;  // far from zero, but nonbasic with its elastic columns at zero
  workingset(f.s.ctx());
  EXPECT_EQ(a.wsConStatus[0], 1);
}

TEST(SlqpWorkingSet, ViolatedSetAndItsChange) {
  WsFixture f({0, 1, 0});
  ActiveSetData &a = f.as();
  std::fill(a.wsConStatus, a.wsConStatus + 4, 0);
  a.violTol = 1e-8;
  a.wsConStatus[3] = 1;  // row 3 in the working set: always 0
  const double v[4] = {-2e-8, -2e-8, 5e-9, -1};
  violatedSetCompute(f.s.ctx(), v);
  EXPECT_EQ(std::vector<int>(a.violSet, a.violSet + 4), (std::vector<int>{-1, 1, 0, 0}));
  EXPECT_EQ(violatedSetDiff(f.s.ctx(), v), 0);
  // Equality now satisfied, row 1 still violated, row 2 newly violated, row 3 ignored.
  const double w[4] = {0, -1, -1, 5};
  EXPECT_EQ(violatedSetDiff(f.s.ctx(), w), 2);
  const double u[4] = {3e-8, -1, 0, 5};  // equality violated the other way: a change
  EXPECT_EQ(violatedSetDiff(f.s.ctx(), u), 1);
}

// c0: x0^2 >= -1 (zero gradient at x0 = 0), c1: x0 + x1 >= -1, c2: -1 <= x1 <= 3;
// x0 in [-5, 5], x1 free.
TestProblem crossProblem() {
  TestProblem p;
  p.n = 2;
  p.m = 3;
  p.xLo = {-5, -INF};
  p.xUp = {5, INF};
  p.xKind = {3, 0};
  p.cLo = {-1, -1, -1};
  p.cUp = {INF, INF, 3};
  p.cKind = {1, 1, 3};
  p.jCon = {0, 1, 1, 2};
  p.jVar = {0, 0, 1, 1};
  p.f = [](const double *) { return 0.0; };
  p.grad = [](const double *, double *g) { g[0] = g[1] = 0; };
  p.cons = [](const double *x, double *c) {
    c[0] = x[0] * x[0];
    c[1] = x[0] + x[1];
    c[2] = x[1];
  };
  p.jac = [](const double *x, double *v) {
    v[0] = 2 * x[0];
    v[1] = v[2] = v[3] = 1;
  };
  return p;
}

TEST(SlqpCrossover, StartWorkingSetAndRadius) {
  Scene s(crossProblem(), {0, 2.5});
  ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
  ActiveSetData &a = s.as();
  double *lam = s.ctx()->tr.lambdaInternal;
  std::fill(lam, lam + 5, 0.0);
  a.normStep = 0.0;
  // Rows: 0 (c0 + 1 = 1, norm 0), 1 (c1 + 1 = 3.5, norm 2), 2 (c2 + 1 = 3.5), 3 (3 - c2 = 0.5).
  crossoverActiveSet(s.ctx());
  EXPECT_EQ(std::vector<int>(a.wsConStatus, a.wsConStatus + 4), (std::vector<int>{1, 0, 0, 0}));
  EXPECT_EQ(a.wsSize, 1);
  EXPECT_EQ(std::vector<int>(a.wsVarStatus, a.wsVarStatus + 2), (std::vector<int>{0, 0}));
  // Limits: row 1 0.9 * 3.5 / 2, row 2 0.9 * 3.5, row 3 0.9 * 0.5, x0 0.9 * 5.
  EXPECT_DOUBLE_EQ(crossoverDeltaLP(s.ctx()), 0.45);
  a.normStep = 1.0;
  EXPECT_DOUBLE_EQ(crossoverDeltaLP(s.ctx()), 1.2);
  // A multiplier above 1e-3 keeps the ranged constraint's smaller row (the upper one) and the
  // bound of x0 (the lower one on a tie).
  lam[2] = 0.5;
  lam[3] = -0.01;
  crossoverActiveSet(s.ctx());
  EXPECT_EQ(std::vector<int>(a.wsConStatus, a.wsConStatus + 4), (std::vector<int>{1, 0, 0, 2}));
  EXPECT_EQ(std::vector<int>(a.wsVarStatus, a.wsVarStatus + 2), (std::vector<int>{0, 0}));
  EXPECT_EQ(a.wsSize, 2);  // n reached: the bound is not taken
}

TEST(SlqpCrossover, NoInactiveRowGivesTheLargestRadius) {
  TestProblem p = crossProblem();
  p.m = 1;
  p.cLo.resize(1);
  p.cUp.resize(1);
  p.cKind.resize(1);
  p.jCon = {0};
  p.jVar = {0};
  p.xKind = {0, 0};
  p.xLo = {-INF, -INF};
  p.xUp = {INF, INF};
  p.cons = [](const double *x, double *c) { c[0] = x[0] * x[0]; };
  p.jac = [](const double *x, double *v) { v[0] = 2 * x[0]; };
  Scene s(p, {0, 2.5});
  ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
  ActiveSetData &a = s.as();
  std::fill(s.ctx()->tr.lambdaInternal, s.ctx()->tr.lambdaInternal + 3, 0.0);
  crossoverActiveSet(s.ctx());
  EXPECT_EQ(a.wsConStatus[0], 1);
  a.normStep = 0.0;
  EXPECT_EQ(crossoverDeltaLP(s.ctx()), 1e12);
  a.normStep = 1e13;
  EXPECT_EQ(crossoverDeltaLP(s.ctx()), 1.2e13);
}

}  // namespace

namespace {

// c0: x0 + x1 + x2 >= 0 with free variables; the row in the working set, no bound. Codes:
// columns 0-2, the elastic column 3, the row at 4.
TEST(SlqpCrossover, StartingBasis) {
  TestProblem p;
  p.n = 3;
  p.m = 1;
  p.xLo = {-INF, -INF, -INF};
  p.xUp = {INF, INF, INF};
  p.xKind = {0, 0, 0};
  p.cLo = {0};
  p.cUp = {INF};
  p.cKind = {1};
  p.jCon = {0, 0, 0};
  p.jVar = {0, 1, 2};
  p.f = [](const double *x) { return -x[0] + 2 * x[1] - 3 * x[2]; };
  p.grad = [](const double *, double *g) {
    g[0] = -1;
    g[1] = 2;
    g[2] = -3;
  };
  p.cons = [](const double *x, double *c) { c[0] = x[0] + x[1] + x[2]; };
  p.jac = [](const double *, double *v) { v[0] = v[1] = v[2] = 1; };
  for (int isLP : {0, 1}) {
    SCOPED_TRACE(isLP);
    Scene s(p, {0, 0, 0});
    ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
    ActiveSetData &a = s.as();
    ASSERT_EQ(a.lpPenaltyMode, 1);
    ASSERT_EQ(a.lpNumCols, 4);
    s.ctx()->tr.isLP = isLP;
    a.wsConStatus[0] = 1;
    std::fill(a.wsVarStatus, a.wsVarStatus + 3, 0);
    a.deltaLP = 1.0;
    std::fill(a.lpColLower, a.lpColLower + 3, -1.0);
    std::fill(a.lpColUpper, a.lpColUpper + 3, 1.0);
    warmStartBasisCrossover(s.ctx());
    // Two nonbasic (elastic column, row) of four columns: two variables are added in order of
    // the ratios 1 (x0), 1/2 (x1), 1/3 (x2): x2 at its upper side, x1 at its lower side.
    const std::vector<int> want =
        isLP ? std::vector<int>{3, 3, 3, 0, 0} : std::vector<int>{3, 0, 1, 0, 0};
    EXPECT_EQ(std::vector<int>(a.lpBasisStatus, a.lpBasisStatus + 5), want);
  }
}

}  // namespace
