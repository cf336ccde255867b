// Factorization and solves of the KKT and augmented systems: residuals of the full primal-dual
// systems built here from the description, inertia on convex and nonconvex Hessians, the delta_c
// regularisation of duplicated equalities, and the platform solver's failures.
#include <gtest/gtest.h>

#include "interior/barrier.h"
#include "interior/linsys_fixture.h"
#include "test_support/capture.h"
#include "test_support/factor_double.h"

using namespace linsys_test;

namespace {

struct KKTRun {
  Vec dx, dlambda, rhs;
};

KKTRun solveKKT(VPR_context *ctx, const Vec &rhsIn, int maxRefine = 0) {
  const BarrierData &b = ctx->ps.bar;
  const size_t np = (size_t)b.numPrimal, rows = (size_t)b.barNumRows, N = np + rows + 1;
  KKTRun out{Vec(np), Vec(rows), rhsIn};
  Vec scratch(np + 1), w1(N), w2(N), w3(N);
  EXPECT_EQ(guarded(ctx, [&] {
              barrierKKTsolve(ctx, scratch.data(), out.dx.data(), out.dlambda.data(),
                              out.rhs.data(), w1.data(), w2.data(), w3.data(), maxRefine, 0);
            }),
            0);
  return out;
}

Vec randomRhs(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Vec v(n);
  for (double &x : v) x = u(gen);
  return v;
}

void setUp(VPR_context *ctx, const Problem &p) {
  layOut(ctx, p);
  ASSERT_EQ(guarded(ctx, [&] {
              barrierKKTinit(ctx);
              barrierAUGinit(ctx);
            }),
            0);
}

long long expectedNeg(const VPR_context *ctx) {
  const BarrierData &b = ctx->ps.bar;
  return b.barNumRows - (b.kktForm == 2 ? b.numBndRows : 0);
}

struct SolverCase {
  int kind;
  int form;
};

class KKTSolveTest : public ::testing::TestWithParam<SolverCase> {};

// Convex problem: the solver reports exactly as many negative eigenvalues as rows; the step
// satisfies the full primal-dual system; a nonconvex Hessian reports more, and a large enough
// delta_w restores the expected count.
TEST_P(KKTSolveTest, ConvexStepResidualAndInertia) {
  const SolverCase c = GetParam();
  factor_double::Installed dbl;
  for (int nonconvex = 0; nonconvex < 2; nonconvex++) {
    Context cx;
    VPR_context *ctx = cx.get();
    Problem p = randomProblem(21u + (unsigned)c.form, c.form, nonconvex == 1);
    p.kind = c.kind;
    setUp(ctx, p);
    ASSERT_EQ(guarded(ctx, [&] {
                barrierKKTform(ctx, 1);
                barrierKKTfactor(ctx, expectedNeg(ctx));
              }),
              0);
    const long long neg = ctx->ps.bar.lin.kktNegEig;
    if (nonconvex) {
      EXPECT_GT(neg, expectedNeg(ctx));
      ctx->ps.bar.hessPert = 10.0;
      ASSERT_EQ(guarded(ctx, [&] {
                  barrierKKTform(ctx, 1);
                  barrierKKTfactor(ctx, expectedNeg(ctx));
                }),
                0);
    }
    EXPECT_EQ(ctx->ps.bar.lin.kktNegEig, expectedNeg(ctx));
    EXPECT_EQ(ctx->ps.bar.lin.kktFactorFailed, 0);
    const BarrierData &b = ctx->ps.bar;
    const Vec rhs = randomRhs((size_t)(b.numPrimal + b.barNumRows), 7u);
    KKTRun run = solveKKT(ctx, rhs);
    FullSystem full(p, b.hessPert);
    EXPECT_LE(full.relResidual(run.dx, run.dlambda, rhs), 1e-10) << "nonconvex " << nonconvex;
    // rhs ends holding (dx, y) with y = -dlambda.
    for (int i = 0; i < b.numPrimal; i++) EXPECT_DOUBLE_EQ(run.rhs[(size_t)i], run.dx[(size_t)i]);
    for (int r = 0; r < b.barNumRows; r++)
      EXPECT_DOUBLE_EQ(run.rhs[(size_t)(b.numPrimal + r)], -run.dlambda[(size_t)r]);
  }
}

// The augmented system [I J^T; J -D] solved through its condensed form, without and with
// refinement, against the full system.
TEST_P(KKTSolveTest, AugmentedSolveResidual) {
  const SolverCase c = GetParam();
  factor_double::Installed dbl;
  Context cx;
  VPR_context *ctx = cx.get();
  Problem p = randomProblem(31u + (unsigned)c.form, c.form);
  p.kind = c.kind;
  setUp(ctx, p);
  ASSERT_EQ(guarded(ctx, [&] { barrierAUGformAndFactor(ctx); }), 0);
  const BarrierData &b = ctx->ps.bar;
  EXPECT_EQ(b.lin.augFactorFailed, 0);
  Mat J = fullJacobian(p);
  const size_t np = (size_t)b.numPrimal, rows = (size_t)b.barNumRows;
  const Vec rp = randomRhs(np, 3u), ry = randomRhs(rows, 4u);
  for (int maxRefine : {0, 5}) {
    Vec pOut(np), yOut(rows), w1(np + rows), w2(np + rows), w3(np + rows), w4(np + rows);
    ASSERT_EQ(guarded(ctx, [&] {
                barrierAUGsolve(ctx, pOut.data(), yOut.data(), rp.data(), ry.data(), w1.data(),
                                w2.data(), w3.data(), w4.data(), maxRefine);
              }),
              0);
    // p + J^T y = rp, J p = ry (no regularisation at the first formation).
    Vec r1(rp), r2(ry);
    for (size_t i = 0; i < np; i++) r1[i] -= pOut[i];
    for (size_t r = 0; r < rows; r++)
      for (size_t j = 0; j < np; j++) {
        r1[j] -= J[r][j] * yOut[r];
        r2[r] -= J[r][j] * pOut[j];
      }
    Vec all(r1);
    all.insert(all.end(), r2.begin(), r2.end());
    Vec rhs(rp);
    rhs.insert(rhs.end(), ry.begin(), ry.end());
    EXPECT_LE(norm2(all) / norm2(rhs), 1e-10) << "maxRefine " << maxRefine;
  }
}

INSTANTIATE_TEST_SUITE_P(Solvers, KKTSolveTest,
                         ::testing::Values(SolverCase{LINSOLVER_MKLPARDISO, 1},
                                           SolverCase{LINSOLVER_MKLPARDISO, 2},
                                           SolverCase{LINSOLVER_MA57, 1},
                                           SolverCase{LINSOLVER_MA57, 2},
                                           SolverCase{LINSOLVER_MA27, 1},
                                           SolverCase{LINSOLVER_MA27, 2}));

// Two identical equalities c(x) = c(x): the KKT matrix is singular, the factorization regularises
// the rows with delta_c and the step still solves the consistent system: its primal part equals
// the step of the problem with a single copy of the equality.
TEST(KKTSolve, DuplicateEqualitiesAreRegularised) {
  factor_double::Installed dbl;
  for (int kind : {LINSOLVER_MA57, LINSOLVER_MA27, LINSOLVER_MKLPARDISO}) {
    Problem one;
    one.n = 3;
    one.hess = {{0, 0, 2.0}, {1, 1, 3.0}, {2, 2, 1.5}, {0, 1, 0.5}};
    one.numEq = 1;
    one.jac = {{0, 0, 1.0}, {0, 1, -2.0}, {0, 2, 0.5}};
    one.x = {0.1, 0.2, 0.3};
    one.kind = kind;
    Problem two = one;
    two.numEq = 2;
    two.jac.push_back({1, 0, 1.0});
    two.jac.push_back({1, 1, -2.0});
    two.jac.push_back({1, 2, 0.5});
    const Vec rx = {0.3, -1.0, 0.7};
    const double rc = 0.4;
    Context c1, c2;
    setUp(c1.get(), one);
    setUp(c2.get(), two);
    c2.get()->ps.absFeasError = 1.0;
    for (VPR_context *ctx : {c1.get(), c2.get()})
      ASSERT_EQ(guarded(ctx, [&] {
                  barrierKKTform(ctx, 1);
                  barrierKKTfactor(ctx, ctx->ps.bar.barNumRows);
                }),
                0);
    KKTRun r1 = solveKKT(c1.get(), {rx[0], rx[1], rx[2], rc});
    KKTRun r2 = solveKKT(c2.get(), {rx[0], rx[1], rx[2], rc, rc});
    const BarrierLinSys &L = c2.get()->ps.bar.lin;
    if (kind != LINSOLVER_MKLPARDISO) {
      // One regularised pass: delta_c = min(0.01 max(errors), 1e-8) on both equality rows.
      EXPECT_EQ(L.kktRegCount, 1) << kind;
      EXPECT_DOUBLE_EQ(L.kktReg, 1e-8);
      EXPECT_EQ(L.kktNegEig, 2);
    }
    for (int i = 0; i < 3; i++) EXPECT_NEAR(r2.dx[(size_t)i], r1.dx[(size_t)i], 1e-6) << kind;
    // The two copies share the single multiplier.
    EXPECT_NEAR(r2.dlambda[0] + r2.dlambda[1], r1.dlambda[0], 1e-6) << kind;
  }
}

// Two identical equalities whose elimination leaves the last pivot as a rounding residue rather
// than an exact zero (the Hessian and Jacobian values of a quasi-Newton solve of
// x0 + x1^2 = 1 written twice). MA27 must still see the matrix as singular and regularise:
// dividing by the residue would split the step of the two copies into +-1e15 halves.
TEST(KKTSolve, Ma27DuplicateEqualitiesWithRoundingResidueAreRegularised) {
  struct Case {
    double hess, a;
  };
  for (const Case &cs : {Case{1.9973470106878339, 1.0426229499328137},
                         Case{0.39393007495650012, 1.0457316805238321}, Case{2.0, 1.2}}) {
    Problem p;
    p.n = 2;
    p.hess = {{0, 0, cs.hess}, {1, 1, cs.hess}};
    p.numEq = 2;
    p.jac = {{0, 0, 1.0}, {0, 1, cs.a}, {1, 0, 1.0}, {1, 1, cs.a}};
    p.x = {0.7, 0.5};
    p.kind = LINSOLVER_MA27;
    Context c;
    setUp(c.get(), p);
    c.get()->ps.absFeasError = 1.0;
    ASSERT_EQ(guarded(c.get(), [&] {
                barrierKKTform(c.get(), 1);
                barrierKKTfactor(c.get(), c.get()->ps.bar.barNumRows);
              }),
              0);
    const BarrierLinSys &L = c.get()->ps.bar.lin;
    EXPECT_EQ(L.kktRegCount, 1) << cs.hess << " " << cs.a;
    EXPECT_DOUBLE_EQ(L.kktReg, 1e-8);
    EXPECT_EQ(L.kktNegEig, 2);
    // The consistent system has the step of a single copy of the row; with delta_c both copies
    // carry half of its multiplier. Reference: the 3x3 system [H J^T; J 0] of one copy.
    const Vec rx = {0.3, -1.0};
    const double rc = 0.4;
    KKTRun r = solveKKT(c.get(), {rx[0], rx[1], rc, rc});
    const double h = cs.hess, a = cs.a;
    // Eliminating dx = H^-1 (rx - J^T y): J H^-1 J^T y = J H^-1 rx - rc with y the multiplier
    // entry of the solve (the solve returns dlambda = -y).
    const double s = (1.0 + a * a) / h;
    const double y = ((rx[0] + a * rx[1]) / h - rc) / s;
    const double dx0 = (rx[0] - y) / h, dx1 = (rx[1] - a * y) / h;
    EXPECT_NEAR(r.dx[0], dx0, 1e-6 * std::max(1.0, std::fabs(dx0))) << cs.hess << " " << cs.a;
    EXPECT_NEAR(r.dx[1], dx1, 1e-6 * std::max(1.0, std::fabs(dx1))) << cs.hess << " " << cs.a;
    EXPECT_NEAR(r.dlambda[0] + r.dlambda[1], -y, 1e-6 * std::max(1.0, std::fabs(y)));
    EXPECT_NEAR(r.dlambda[0], r.dlambda[1], 1e-6 * std::max(1.0, std::fabs(y)))
        << "the copies' multipliers split apart: " << r.dlambda[0] << " " << r.dlambda[1];
  }
}

// Failures of the platform solver injected by phase: memory ends the solve with -503, other
// fatal codes with -522, -4 counts as a singular matrix; every handle is released with the
// barrier work.
TEST(KKTSolve, PardisoFailuresAndRelease) {
  struct Case {
    long long phase, error;
    int rc;
    const char *text;
  };
  const Case cases[] = {
      {22, -2, VPR_RC_MEMORY_EXHAUSTED, "ERROR: MKL PARDISO linear solver ran out of memory.\n"},
      {11, -3, VPR_RC_LINEAR_SOLVER_FAILURE, "ERROR: Fatal failure from MKL PARDISO routine. (-3)\n"},
      {33, -11, VPR_RC_LINEAR_SOLVER_FAILURE, "ERROR: Fatal failure from MKL PARDISO routine.\n"},
      {22, -4, 0, ""},
  };
  for (const Case &c : cases) {
    factor_double::Installed dbl;
    {
      Context cx;
      VPR_context *ctx = cx.get();
      Problem p = randomProblem(41u, 1);
      setUp(ctx, p);
      factor_double::state().pardisoScript[c.phase] = {c.error};
      test_support::CaptureStdout out;
      const BarrierData &b = ctx->ps.bar;
      const size_t np = (size_t)b.numPrimal, N = np + (size_t)b.barNumRows;
      Vec rhs = randomRhs(N, 1u), dx(np), dl(N), s(np), w1(N), w2(N), w3(N);
      const int rc = guarded(ctx, [&] {
        barrierKKTform(ctx, 1);
        barrierKKTfactor(ctx, expectedNeg(ctx));
        barrierKKTsolve(ctx, s.data(), dx.data(), dl.data(), rhs.data(), w1.data(), w2.data(),
                        w3.data(), 0, 0);
      });
      EXPECT_EQ(rc, c.rc) << c.phase << " " << c.error;
      EXPECT_EQ(out.take(), c.text);
      if (c.rc == 0) {
        EXPECT_EQ(ctx->ps.bar.lin.kktRegCount, 1);  // singular: one regularised pass
      }
      EXPECT_FALSE(factor_double::state().liveHandles.empty());
    }
    // The context's destruction released the barrier work: no handle is left.
    EXPECT_TRUE(factor_double::state().liveHandles.empty());
  }
}

}  // namespace

namespace {
// The limited-memory correction calls the solve without a scratch vector: the result is the same.
TEST(KKTSolve, SolveWithoutScratchVector) {
  factor_double::Installed dbl;
  Context cx;
  VPR_context *ctx = cx.get();
  Problem p = randomProblem(61u, 1);
  p.kind = LINSOLVER_MA57;
  setUp(ctx, p);
  ASSERT_EQ(guarded(ctx, [&] {
              barrierKKTform(ctx, 1);
              barrierKKTfactor(ctx, expectedNeg(ctx));
            }),
            0);
  const BarrierData &b = ctx->ps.bar;
  const size_t np = (size_t)b.numPrimal, N = np + (size_t)b.barNumRows;
  const Vec rhs = randomRhs(N, 5u);
  KKTRun ref = solveKKT(ctx, rhs);
  Vec work(rhs), dx(np), dl(N), w1(N), w2(N), w3(N);
  ASSERT_EQ(guarded(ctx, [&] {
              barrierKKTsolve(ctx, nullptr, dx.data(), dl.data(), work.data(), w1.data(),
                              w2.data(), w3.data(), 0, 1);
            }),
            0);
  EXPECT_EQ(work, ref.rhs);
}
}  // namespace
