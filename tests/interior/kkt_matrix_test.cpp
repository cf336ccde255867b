// The KKT and augmented matrices of random barrier states against dense references built here
// from the definitions (Hessian block with delta_w, Jacobian x entries, condensed slack rows
// with delta_c, eliminated bound rows), for both formulations and every storage kind.
#include <gtest/gtest.h>

#include "interior/barrier.h"
#include "interior/linsys_fixture.h"
#include "test_support/capture.h"
#include "test_support/factor_double.h"

using namespace linsys_test;

namespace {

struct Regs {
  double hessPert, conReg, kktReg;
  bool lbfgs;
  double sigma;
};

// Dense KKT reference of the description for the given regularisation values.
Mat kktReference(const Problem &p, const Regs &r, const std::vector<int> &exempt = {}) {
  const int n = p.n, nb = (int)p.bounds.size(), nf = (int)p.fixedVars.size();
  const int conRows = p.numEq + p.numIneq;
  const int rows = p.form == 2 ? conRows + nf : conRows + nf + nb;
  Mat K((size_t)(n + rows), Vec((size_t)(n + rows), 0.0));
  if (r.lbfgs) {
    for (int i = 0; i < n; i++) K[(size_t)i][(size_t)i] = r.sigma;
  } else {
    Mat H = denseHessian(p);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) K[(size_t)i][(size_t)j] = H[(size_t)i][(size_t)j];
    for (int i = 0; i < n; i++) K[(size_t)i][(size_t)i] += r.hessPert;
  }
  Mat J = fullJacobian(p);
  for (int row = 0; row < rows; row++)
    for (int j = 0; j < n; j++) {
      K[(size_t)(n + row)][(size_t)j] = J[(size_t)row][(size_t)j];
      K[(size_t)j][(size_t)(n + row)] = J[(size_t)row][(size_t)j];
    }
  for (int k = 0; k < p.numEq; k++) K[(size_t)(n + k)][(size_t)(n + k)] = -r.kktReg;
  for (int k = 0; k < p.numIneq; k++) {
    const double s = p.slack[(size_t)k], l = p.lambda[(size_t)k];
    K[(size_t)(n + p.numEq + k)][(size_t)(n + p.numEq + k)] = -(s * s / (s * l)) - r.conReg;
  }
  for (int k = 0; k < nf; k++) K[(size_t)(n + conRows + k)][(size_t)(n + conRows + k)] = -r.conReg;
  for (int k = 0; k < nb; k++) {
    const double s = p.slack[(size_t)(p.numIneq + k)], l = p.lambda[(size_t)(p.numIneq + k)];
    const int v = p.bounds[(size_t)k].var;
    if (p.form == 2) {
      K[(size_t)v][(size_t)v] += (s * l) / (s * s);
    } else {
      const bool ex = std::find(exempt.begin(), exempt.end(), v) != exempt.end();
      K[(size_t)(n + conRows + nf + k)][(size_t)(n + conRows + nf + k)] =
          -(s * s / (s * l)) - (ex ? 0.0 : r.conReg);
    }
  }
  return K;
}

// Dense augmented reference: I on x (plus 1/t^2 of eliminated bound rows), J, -(a^2 + delta).
Mat augReference(const Problem &p, double augReg, double conReg, const std::vector<int> &exempt = {}) {
  const int n = p.n, nb = (int)p.bounds.size(), nf = (int)p.fixedVars.size();
  const int conRows = p.numEq + p.numIneq;
  const int rows = p.form == 2 ? conRows + nf : conRows + nf + nb;
  Mat K((size_t)(n + rows), Vec((size_t)(n + rows), 0.0));
  for (int i = 0; i < n; i++) K[(size_t)i][(size_t)i] = 1.0;
  Mat J = fullJacobian(p);
  for (int row = 0; row < rows; row++)
    for (int j = 0; j < n; j++) {
      K[(size_t)(n + row)][(size_t)j] = J[(size_t)row][(size_t)j];
      K[(size_t)j][(size_t)(n + row)] = J[(size_t)row][(size_t)j];
    }
  for (int k = 0; k < p.numEq; k++) K[(size_t)(n + k)][(size_t)(n + k)] = -augReg;
  for (int k = 0; k < p.numIneq; k++) {
    const double s = p.slack[(size_t)k];
    K[(size_t)(n + p.numEq + k)][(size_t)(n + p.numEq + k)] = -(s * s + conReg);
  }
  for (int k = 0; k < nf; k++) K[(size_t)(n + conRows + k)][(size_t)(n + conRows + k)] = -conReg;
  for (int k = 0; k < nb; k++) {
    const double s = p.slack[(size_t)(p.numIneq + k)];
    const int v = p.bounds[(size_t)k].var;
    if (p.form == 2) {
      K[(size_t)v][(size_t)v] += 1.0 / (s * s);
    } else {
      const bool ex = std::find(exempt.begin(), exempt.end(), v) != exempt.end();
      K[(size_t)(n + conRows + nf + k)][(size_t)(n + conRows + nf + k)] = -(s * s + (ex ? 0.0 : conReg));
    }
  }
  return K;
}

struct MatrixCase {
  int form;
  int kind;
  int hessopt;
  bool dropDiag;
};

class KKTMatrixTest : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(KKTMatrixTest, EqualsDenseReferenceAfterRepeatedForms) {
  const MatrixCase c = GetParam();
  factor_double::Installed dbl;
  Context cx;
  VPR_context *ctx = cx.get();
  Problem p = randomProblem(11u + (unsigned)c.form * 7u + (unsigned)c.kind, c.form, false, c.dropDiag);
  p.kind = c.kind;
  p.hessopt = c.hessopt;
  layOut(ctx, p);
  ctx->qn.lbfgsSigma = 2.5;
  ctx->opt.linsolver_pivottol = 1e-8;
  ASSERT_EQ(guarded(ctx, [&] { barrierKKTinit(ctx); }), 0);
  BarrierData &b = ctx->ps.bar;
  // Regularisation switched on (three earlier attempts) with small errors: delta_c = 0.01 max(err).
  b.lin.kktRegCount = 3;
  ctx->ps.absFeasError = 1e-7;
  ctx->ps.absOptError = 3e-7;
  b.hessPert = 0.25;
  const bool lbfgs = c.hessopt == 6;
  for (int round = 0; round < 2; round++) {
    // A second form at new values must land every value in the same places.
    if (round == 1) {
      for (long long k = 0; k < ctx->tr.nnzHInternal; k++) ctx->tr.hessInternal[k] *= 1.5;
      for (Entry &e : p.hess) e.val *= 1.5;
      b.hessPert = 0.5;
    }
    ASSERT_EQ(guarded(ctx, [&] { barrierKKTform(ctx, 1); }), 0);
    EXPECT_DOUBLE_EQ(b.lin.conReg, 3e-9);
    EXPECT_DOUBLE_EQ(b.lin.kktReg, 3e-9);
    const Mat ref = kktReference(p, {b.hessPert, 3e-9, 3e-9, lbfgs, 2.5});
    const Mat got = expandStored(ctx, true);
    ASSERT_EQ(got.size(), ref.size());
    EXPECT_LE(maxAbsDiff(got, ref), 1e-14) << "round " << round;
  }
}

TEST_P(KKTMatrixTest, AugmentedEqualsDenseReference) {
  const MatrixCase c = GetParam();
  factor_double::Installed dbl;
  Context cx;
  VPR_context *ctx = cx.get();
  Problem p = randomProblem(5u + (unsigned)c.form * 3u + (unsigned)c.kind, c.form);
  p.kind = c.kind;
  layOut(ctx, p);
  ctx->opt.linsolver_pivottol = 1e-8;
  ASSERT_EQ(guarded(ctx, [&] { barrierAUGinit(ctx); }), 0);
  BarrierData &b = ctx->ps.bar;
  // Unregularised first formation, then a regularised one (three earlier retries).
  ASSERT_EQ(guarded(ctx, [&] { barrierAUGform(ctx, 1); }), 0);
  EXPECT_LE(maxAbsDiff(expandStored(ctx, false), augReference(p, 0.0, 0.0)), 1e-14);
  b.augRegCount = 3;
  b.barMu = 0.05;
  ctx->ps.absFeasError = 2.0;
  ctx->ps.absOptError = 1.0;
  ctx->counters[SC_numMinorIters] = 4;
  ASSERT_EQ(guarded(ctx, [&] { barrierAUGform(ctx, 1); }), 0);
  const double delta = 1e-8 * 0.05;
  EXPECT_DOUBLE_EQ(b.lin.augReg, delta);
  EXPECT_LE(maxAbsDiff(expandStored(ctx, false), augReference(p, delta, delta)), 1e-14);
}

INSTANTIATE_TEST_SUITE_P(
    FormsAndStorage, KKTMatrixTest,
    ::testing::Values(MatrixCase{1, LINSOLVER_MKLPARDISO, 1, false},
                      MatrixCase{1, LINSOLVER_MA57, 1, false},
                      MatrixCase{1, LINSOLVER_MA27, 1, true},
                      MatrixCase{1, LINSOLVER_MKLPARDISO, 1, true},
                      MatrixCase{1, LINSOLVER_MKLPARDISO, 6, false},
                      MatrixCase{2, LINSOLVER_MKLPARDISO, 1, false},
                      MatrixCase{2, LINSOLVER_MA57, 6, false},
                      MatrixCase{2, LINSOLVER_MA27, 1, true}));

// Stay-feasible mode keeps delta_c on the equality rows only; bound rows of variables that must
// honour their bounds carry none either.
TEST(KKTMatrix, StayFeasibleAndHonouredBoundsCarryNoDeltaC) {
  factor_double::Installed dbl;
  Context cx;
  VPR_context *ctx = cx.get();
  Problem p = randomProblem(3u, 1);
  p.kind = LINSOLVER_MA57;
  layOut(ctx, p);
  std::vector<int32_t> honor((size_t)p.n, 0);
  honor[3] = 1;
  ctx->tr.honorBndsInternal = honor.data();
  ctx->opt.linsolver_pivottol = 1e-8;
  BarrierData &b = ctx->ps.bar;
  ASSERT_EQ(guarded(ctx, [&] {
              barrierKKTinit(ctx);
              barrierAUGinit(ctx);
            }),
            0);
  b.lin.kktRegCount = 3;
  ctx->ps.absFeasError = 1e-7;
  ASSERT_EQ(guarded(ctx, [&] { barrierKKTform(ctx, 1); }), 0);
  // Bound row 2 belongs to variable 3, which honours its bounds.
  EXPECT_LE(maxAbsDiff(expandStored(ctx, true), kktReference(p, {0.0, 1e-9, 1e-9, false, 0}, {3})),
            1e-14);
  b.stayFeasRequested = 1;
  b.stayFeasOn = 1;
  ASSERT_EQ(guarded(ctx, [&] { barrierKKTform(ctx, 1); }), 0);
  EXPECT_DOUBLE_EQ(b.lin.kktReg, 1e-9);
  EXPECT_DOUBLE_EQ(b.lin.conReg, 0.0);
  EXPECT_LE(maxAbsDiff(expandStored(ctx, true), kktReference(p, {0.0, 0.0, 1e-9, false, 0})), 1e-14);
  // The augmented matrix follows the same rule.
  b.augRegCount = 3;
  b.barMu = 0.5;
  ctx->ps.absOptError = 0.0;
  ctx->counters[SC_numMinorIters] = 1;
  ASSERT_EQ(guarded(ctx, [&] { barrierAUGform(ctx, 1); }), 0);
  EXPECT_DOUBLE_EQ(b.lin.augReg, 1e-15);
  EXPECT_LE(maxAbsDiff(expandStored(ctx, false), augReference(p, 1e-15, 0.0)), 1e-14);
  ctx->tr.honorBndsInternal = nullptr;
  // A variable with a complementarity partner is exempt too (bound rows 0 and 1: variable 0).
  std::vector<int32_t> partner((size_t)p.n, -1);
  partner[0] = 4;
  ctx->tr.ccPartnerInternal = partner.data();
  b.stayFeasRequested = 0;
  ASSERT_EQ(guarded(ctx, [&] { barrierKKTform(ctx, 1); }), 0);
  EXPECT_LE(maxAbsDiff(expandStored(ctx, true), kktReference(p, {0.0, 1e-9, 1e-9, false, 0}, {0})),
            1e-14);
  ctx->tr.ccPartnerInternal = nullptr;
}

// MA57 without pivoting (a QP) or a pivot tolerance of 0: delta_c is at least 1e-15 at every form.
TEST(KKTMatrix, NoPivotingKeepsTinyDeltaC) {
  factor_double::Installed dbl;
  for (int variant = 0; variant < 2; variant++) {
    Context cx;
    VPR_context *ctx = cx.get();
    Problem p = randomProblem(9u, 1);
    p.kind = LINSOLVER_MA57;
    layOut(ctx, p);
    ctx->tr.isQP = variant == 0;
    ctx->opt.linsolver_pivottol = variant == 0 ? 1e-8 : 0.0;
    ASSERT_EQ(guarded(ctx, [&] { barrierKKTinit(ctx); }), 0);
    EXPECT_EQ(ctx->ps.bar.lin.kktIcntl[6], variant == 0 ? 3 : 1);
    ASSERT_EQ(guarded(ctx, [&] { barrierKKTform(ctx, 1); }), 0);
    EXPECT_DOUBLE_EQ(ctx->ps.bar.lin.conReg, 1e-15);
    EXPECT_LE(maxAbsDiff(expandStored(ctx, true), kktReference(p, {0.0, 1e-15, 1e-15, false, 0})),
              1e-14);
  }
}

// Without constraints and bounds the KKT matrix is the Hessian block alone.
TEST(KKTMatrix, UnconstrainedIsTheHessianBlock) {
  factor_double::Installed dbl;
  Context cx;
  VPR_context *ctx = cx.get();
  Problem p;
  p.n = 3;
  p.hess = {{0, 0, 2.0}, {0, 1, 0.5}, {2, 2, 3.0}};  // diagonal 1 missing from the pattern
  p.x = {0, 0, 0};
  layOut(ctx, p);
  ASSERT_EQ(guarded(ctx, [&] { barrierKKTinit(ctx); }), 0);
  EXPECT_EQ(ctx->ps.bar.kktNnz, 4);
  ctx->ps.bar.hessPert = 0.125;
  ASSERT_EQ(guarded(ctx, [&] { barrierKKTform(ctx, 1); }), 0);
  const Mat ref = {{2.125, 0.5, 0}, {0.5, 0.125, 0}, {0, 0, 3.125}};
  EXPECT_LE(maxAbsDiff(expandStored(ctx, true), ref), 1e-15);
}

}  // namespace

namespace {
// Formulation 2 folds each bound into its variable's diagonal. A Hessian pattern without that
// diagonal (a Hessian kind for which none is added) must not lose the term silently.
TEST(KKTMatrix, MissingDiagonalOfBoundedVariableEndsTheSolve) {
  factor_double::Installed dbl;
  Context cx;
  VPR_context *ctx = cx.get();
  Problem p = randomProblem(13u, 2, false, true);  // diagonal of variable 1 not in the pattern
  p.bounds = {{1, 1}};
  p.slack = {1.0};
  p.lambda = {1.0};
  p.hessopt = 2;  // no diagonal is added for this Hessian kind
  layOut(ctx, p);
  test_support::CaptureStdout out;
  EXPECT_EQ(guarded(ctx, [&] {
              barrierKKTinit(ctx);
              barrierKKTform(ctx, 1);
            }),
            VPR_RC_INTERNAL_FAILURE);
  EXPECT_EQ(out.take(), "ERROR: KKT matrix without a diagonal entry for bounded variable 2.\n");
}
}  // namespace
