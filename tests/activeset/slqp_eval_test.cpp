// Evaluations of the active-set method on a context prepared by a solve that stops at its first
// LP: Hessian products by finite differences against the exact Hessian of the row-form
// Lagrangian, the start multipliers forced by the first Hessian, products of a linear program,
// undefined derivatives, and the l1 and EQP gradients.
#include <cmath>
#include <string>
#include <vector>

#include "activeset/activeset.h"
#include "as_fixture.h"
#include "test_support/nlp_problems.h"

using namespace as_test;

namespace {

struct LoggedProblem : nlp::Problem {
  std::string log;
};
int appendToLog(const char *text, void *user) {
  static_cast<LoggedProblem *>(user)->log.append(text);
  return 0;
}

// A solve of p with the active-set algorithm stopped (-600) where its first EQP step would
// start (a linear program, which takes no EQP step: where its first radii are updated); the
// context then holds the internal problem, the row form, the start point and the first
// iteration's multipliers.
int stopAtFirstEqp(VPR_context *ctx, SlqpStep step) {
  if (step == STEP_EQPsolve || step == STEP_updatedelta) return failingStep(ctx);
  return slqpBuiltStep(ctx, step);
}
struct Prepared {
  LoggedProblem p;
  VPR_context *ctx;
  std::vector<double> x, lambda;
  explicit Prepared(nlp::Problem prob, int hessopt = 1) {
    static_cast<nlp::Problem &>(p) = std::move(prob);
    ctx = VPR_new_puts(appendToLog, &p);
    VPR_set_int_param_by_name(ctx, "hessopt", hessopt);  // fixed by the definition
    EXPECT_EQ(nlp::defineClassic(ctx, p), 0);
    VPR_set_int_param_by_name(ctx, "algorithm", 3);
    VPR_set_int_param_by_name(ctx, "scale", 0);
    VPR_set_int_param_by_name(ctx, "outlev", 1);
    x = p.x0;
    lambda.assign(p.n + p.m, 0.0);
    double obj = 0;
    slqpStandInHook = stopAtFirstEqp;
    EXPECT_EQ(VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                        nullptr, &p),
              VPR_RC_INTERNAL_FAILURE);
    slqpStandInHook = nullptr;
    p.log.clear();
  }
  ~Prepared() { VPR_free(&ctx); }
  ActiveSetData &as() { return ctx->ps.as; }
};

// Exact Hessian-vector product of L = f - lambda_0 r_0 - lambda_1 r_1 for HS071's rows
// r_0 = c_1 - 40, r_1 = c_0 - 25, at x, through the problem's own Hessian (f + l0 c0 + l1 c1).
std::vector<double> exactHv(nlp::Problem &p, const double *x, const double *rowLambda,
                            const std::vector<double> &v) {
  const double l[2] = {-rowLambda[1], -rowLambda[0]};
  std::vector<double> h(10), out(4, 0.0);
  p.h(x, 1.0, l, h.data());
  for (size_t k = 0; k < h.size(); k++) {
    const int i = p.hessRows[k], j = p.hessCols[k];
    out[i] += h[k] * v[j];
    if (i != j) out[j] += h[k] * v[i];
  }
  return out;
}

TEST(SlqpEval, FiniteDifferenceProductAgainstTheExactHessian) {
  Prepared s(nlp::hs071(), 4);  // products by finite differences of the gradients
  ActiveSetData &a = s.as();
  TransformData &t = s.ctx->tr;
  a.slqpLambda[0] = 0.5;
  a.slqpLambda[1] = -2.0;
  const std::vector<double> v = {0.3, -1.0, 0.25, 2.0};
  std::vector<double> Hv(4);
  const int ga0 = s.ctx->counters[SC_numGAevals];
  ASSERT_EQ(slqpComputeHv(s.ctx, EVALHV, 4, t.nnzHInternal, t.hessInternal,
                          t.hessIndexRowsInternal, t.hessRowPtrInternal, t.hessIndexColsInternal,
                          a.slqpX, a.slqpLambda, v.data(), Hv.data()),
            0);
  EXPECT_EQ(s.ctx->counters[SC_numGAevals], ga0 + 1);
  const std::vector<double> want = exactHv(s.p, a.slqpX, a.slqpLambda, v);
  for (int j = 0; j < 4; j++)
    EXPECT_NEAR(Hv[j], want[j], 1e-5 * (1 + std::fabs(want[j]))) << j;
  EXPECT_DOUBLE_EQ(a.hvFindiffStep, (std::sqrt(52.0) + 1) * 1e-7);
}

TEST(SlqpEval, ExactProductAndTheEqpGradient) {
  Prepared s(nlp::hs071(), 1);
  ActiveSetData &a = s.as();
  TransformData &t = s.ctx->tr;
  a.slqpLambda[0] = 0.5;
  a.slqpLambda[1] = -2.0;
  // The first Hessian at iteration 0 (flag 1) forces the start multiplier of the lower-only
  // constraint to at most -1; the equality keeps its value.
  t.lambdaInternal[0] = -0.5;
  t.lambdaInternal[1] = 3.0;
  const int h0 = s.ctx->counters[SC_numHevals];
  ASSERT_EQ(slqpComputeH(s.ctx, 1, EVALH, a.slqpX, a.slqpLambda, t.hessInternal), 0);
  EXPECT_EQ(t.lambdaInternal[0], -1.0);
  EXPECT_EQ(t.lambdaInternal[1], 3.0);
  t.lambdaInternal[0] = -3.0;
  ASSERT_EQ(slqpComputeH(s.ctx, 1, EVALH, a.slqpX, a.slqpLambda, t.hessInternal), 0);
  EXPECT_EQ(t.lambdaInternal[0], -3.0);
  EXPECT_EQ(s.ctx->counters[SC_numHevals], h0 + 2);
  // The stored Hessian is that of f + lambda c at the internal multipliers; products with it
  // and the EQP gradient g + H v.
  const std::vector<double> v = {1, 0, -1, 0.5};
  std::vector<double> Hv(4), geqp(4);
  ASSERT_EQ(slqpComputeHv(s.ctx, EVALHV, 4, t.nnzHInternal, t.hessInternal,
                          t.hessIndexRowsInternal, t.hessRowPtrInternal, t.hessIndexColsInternal,
                          a.slqpX, a.slqpLambda, v.data(), Hv.data()),
            0);
  const double lApp[2] = {-3.0, 3.0};  // the internal multipliers as they stand
  std::vector<double> h(10), want(4, 0.0);
  s.p.h(a.slqpX, 1.0, lApp, h.data());
  for (size_t k = 0; k < h.size(); k++) {
    const int i = s.p.hessRows[k], j = s.p.hessCols[k];
    want[i] += h[k] * v[j];
    if (i != j) want[j] += h[k] * v[i];
  }
  for (int j = 0; j < 4; j++) EXPECT_NEAR(Hv[j], want[j], 1e-12) << j;
  ASSERT_EQ(slqpFormGeqp(s.ctx, 4, t.nnzHInternal, t.hessInternal, t.hessIndexRowsInternal,
                         t.hessRowPtrInternal, t.hessIndexColsInternal, v.data(), a.slqpGrad,
                         geqp.data()),
            0);
  for (int j = 0; j < 4; j++) EXPECT_NEAR(geqp[j], want[j] + a.slqpGrad[j], 1e-12) << j;
}

// l1 gradient: g + nu * (s_eq * grad r_eq) - nu * (s_in * grad r_in).
TEST(SlqpEval, L1ModelGradient) {
  Prepared s(nlp::hs071(), 1);
  ActiveSetData &a = s.as();
  const double nu = 10;
  const int32_t signs[2] = {-1, 1};  // equality violated below, inequality violated
  std::vector<double> out(4), w(2);
  slqpForml1G(s.ctx, 4, 2, a.slqpNnzA, a.slqpJac, nu, a.slqpJacRow, a.slqpJacCol, a.slqpGrad,
              out.data(), signs, 1, 1, w.data());
  const double *x = a.slqpX;  // (1, 5, 5, 1)
  const double gradEq[4] = {2 * x[0], 2 * x[1], 2 * x[2], 2 * x[3]};
  const double gradIn[4] = {x[1] * x[2] * x[3], x[0] * x[2] * x[3], x[0] * x[1] * x[3],
                            x[0] * x[1] * x[2]};
  for (int j = 0; j < 4; j++)
    EXPECT_DOUBLE_EQ(out[j], a.slqpGrad[j] - nu * gradEq[j] - nu * gradIn[j]) << j;
}

TEST(SlqpEval, ProductsOfALinearProgramNeedNoEvaluation) {
  Prepared s(nlp::transportSmall(), 4);
  s.ctx->opt.hessopt = 4;  // the driver chose exact Hessians for the LP; the routine itself
                           // must still answer without evaluating
  ActiveSetData &a = s.as();
  TransformData &t = s.ctx->tr;
  ASSERT_EQ(t.isLP, 1);
  std::vector<double> v(6, 1.0), Hv(6, 7.0);
  const int ga0 = s.ctx->counters[SC_numGAevals];
  ASSERT_EQ(slqpComputeHv(s.ctx, EVALHV, 6, 0, nullptr, nullptr, nullptr, nullptr, a.slqpX,
                          a.slqpLambda, v.data(), Hv.data()),
            0);
  for (double h : Hv) EXPECT_EQ(h, 0.0);
  EXPECT_EQ(s.ctx->counters[SC_numGAevals], ga0);
  // Gradients of a linear program are evaluated once per solve.
  double normG = 0;
  s.ctx->ps.returnCode = 0;  // as the loop sets it before an accepted step's derivatives
  ASSERT_EQ(slqpComputeGA(s.ctx, a.slqpX, a.slqpGrad, &normG, a.slqpJac), 0);
  EXPECT_EQ(s.ctx->counters[SC_numGAevals], ga0);
  EXPECT_EQ(normG, 13.0);
}

// Undefined first derivatives end the solve with -502 and name the entry; the Jacobian is
// scanned after a bad gradient, so both messages appear.
TEST(SlqpEval, UndefinedDerivativesAtATrialPoint) {
  nlp::Problem prob = nlp::hs071();
  auto ga = prob.ga;
  prob.ga = [ga](const double *x, double *g, double *J) {
    ga(x, g, J);
    if (x[0] > 2) g[1] = NAN, J[6] = INFINITY;
    return 0;
  };
  Prepared s(prob, 1);
  ActiveSetData &a = s.as();
  std::vector<double> xt = {3, 3, 3, 3};
  double normG = 0;
  s.ctx->ps.returnCode = 0;
  EXPECT_EQ(slqpComputeGA(s.ctx, xt.data(), a.slqpGrad, &normG, a.slqpJac), 1);
  EXPECT_EQ(s.ctx->ps.returnCode, VPR_RC_EVALUATION_FAILURE);
  EXPECT_EQ(s.p.log,
            "\nERROR: Objective gradient element objGrad[1]\n"
            "       is undefined at the current point.\n"
            "       No further progress can be made.\n"
            "\nERROR: Jacobian element jac[6] corresponding to\n"
            "       Row Index           1, Column Index         2,\n"
            "       is undefined at the current point.\n"
            "       No further progress can be made.\n");
}

// Undefined Hessian entries are set to 0; with outlev above 3 each is announced.
TEST(SlqpEval, UndefinedHessianEntriesBecomeZero) {
  nlp::Problem prob = nlp::hs071();
  auto h = prob.h;
  prob.h = [h](const double *x, double sg, const double *l, double *H) {
    h(x, sg, l, H);
    H[3] = NAN;  // entry (0, 3)
    return 0;
  };
  Prepared s(prob, 1);
  Seam seam;  // the multiplier mapping of later work: nothing to do here
  s.ctx->opt.outlev = 4;
  ActiveSetData &a = s.as();
  TransformData &t = s.ctx->tr;
  ASSERT_EQ(slqpComputeH(s.ctx, 0, EVALH, a.slqpX, a.slqpLambda, t.hessInternal), 0);
  EXPECT_EQ(seam.calls[STEP_slqpLambdaTransformToPre], 1);
  EXPECT_EQ(s.ctx->prob.hess[3], 0.0);
  EXPECT_EQ(s.p.log,
            "\nWARNING: Hessian element hess[3] corresponding to\n"
            "       Row Index           0, Column Index         3,\n"
            "       is undefined at the current point.\n"
            "       Setting this Hessian component to 0.\n");
  // With flag 1 the entry is replaced silently.
  s.p.log.clear();
  ASSERT_EQ(slqpComputeH(s.ctx, 1, EVALH, a.slqpX, a.slqpLambda, t.hessInternal), 0);
  EXPECT_EQ(s.p.log, "");
  // Nothing is evaluated when the iteration takes a QP step.
  a.useQPStep = 1;
  const int h0 = s.ctx->counters[SC_numHevals];
  ASSERT_EQ(slqpComputeH(s.ctx, 0, EVALH, a.slqpX, a.slqpLambda, t.hessInternal), 0);
  EXPECT_EQ(s.ctx->counters[SC_numHevals], h0);
}

// User Hessian-vector products (hessopt product) of f = sum (j + 1) (x_j - 1)^2: the routine
// multiplies the vector in place; a non-finite entry ends the solve with -502 and its text.
struct ProductUser {
  std::string log;
  bool nanEntry = false;
};
int productLog(const char *text, void *user) {
  static_cast<ProductUser *>(user)->log.append(text);
  return 0;
}
int productRoutine(const int req, const int n, const int, const int, const int,
                   const double *const x, const double *const, double *const obj, double *const,
                   double *const g, double *const, double *const, double *const hv, void *user) {
  if (req == VPR_EVALFC) {
    *obj = 0;
    for (int j = 0; j < n; j++) *obj += (j + 1) * (x[j] - 1) * (x[j] - 1);
  } else if (req == VPR_EVALGA) {
    for (int j = 0; j < n; j++) g[j] = 2 * (j + 1) * (x[j] - 1);
  } else if (req == VPR_EVALHV) {
    for (int j = 0; j < n; j++) hv[j] *= 2 * (j + 1);
    if (static_cast<ProductUser *>(user)->nanEntry) hv[1] = NAN;
  }
  return 0;
}

// An active-set solve of the product problem with the user's product routine (hessopt 5),
// stopped at its first EQP step so the state of a running solve can be driven directly.
VPR_context *productSolveAtFirstEqp(ProductUser &user) {
  VPR_context *ctx = VPR_new_puts(productLog, &user);
  VPR_set_int_param_by_name(ctx, "hessopt", 5);
  const double lo[3] = {-1e20, -1e20, -1e20}, up[3] = {1e20, 1e20, 1e20};
  double x[3] = {3, -2, 0.5}, lambda[3] = {0, 0, 0}, obj = 0;
  const int diag[3] = {0, 1, 2};
  EXPECT_EQ(VPR_init_problem(ctx, 3, 0, 0, lo, up, 0, nullptr, nullptr, nullptr, 0, nullptr,
                             nullptr, 3, diag, diag, x, nullptr),
            0);
  VPR_set_func_callback(ctx, productRoutine);
  VPR_set_grad_callback(ctx, productRoutine);
  VPR_set_hess_callback(ctx, productRoutine);
  VPR_set_int_param_by_name(ctx, "algorithm", 3);
  VPR_set_int_param_by_name(ctx, "outlev", 1);
  slqpStandInHook = stopAtFirstEqp;
  EXPECT_EQ(VPR_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &user),
            VPR_RC_INTERNAL_FAILURE);
  slqpStandInHook = nullptr;
  return ctx;
}

TEST(SlqpEval, UserHessianVectorProducts) {
  ProductUser user;
  VPR_context *ctx = productSolveAtFirstEqp(user);
  ASSERT_EQ(ctx->opt.hessopt, 5);
  ActiveSetData &a = ctx->ps.as;
  const double v[3] = {1, 2, 3};
  double Hv[3] = {0, 0, 0};
  ASSERT_EQ(slqpComputeHv(ctx, EVALHV, 3, 0, nullptr, nullptr, nullptr, nullptr, a.slqpX,
                          a.slqpLambda, v, Hv),
            0);
  EXPECT_EQ(Hv[0], 2.0);
  EXPECT_EQ(Hv[1], 8.0);
  EXPECT_EQ(Hv[2], 18.0);
  user.nanEntry = true;
  user.log.clear();
  EXPECT_EQ(slqpComputeHv(ctx, EVALHV, 3, 0, nullptr, nullptr, nullptr, nullptr, a.slqpX,
                          a.slqpLambda, v, Hv),
            1);
  EXPECT_EQ(ctx->ps.returnCode, VPR_RC_EVALUATION_FAILURE);
  EXPECT_EQ(ctx->ps.solveState, SOLVE_STATE_FINISHED);
  EXPECT_EQ(user.log,
            "ERROR: Hessian-vector element Hv[1] undefined at current point.\n"
            "       No further progress can be made.\n");
  VPR_free(&ctx);
}

}  // namespace

// The multiple-solve objective: g + H dC over the n step columns (the product at slqpX with
// slqpLambda and the Cauchy step), the counters of a new steering pass; a failed product
// returns nonzero and leaves the objective mode and counters as they were.
TEST(SlqpLpStep, MultipleSolveObjectiveIsGradientPlusHessianTimesCauchyStep) {
  const std::vector<double> dC = {0.5, -0.25, 1.0, 2.0};
  for (int hessopt : {1, 4}) {
    SCOPED_TRACE(hessopt);
    Prepared s(nlp::hs071(), hessopt);
    ActiveSetData &a = s.as();
    TransformData &t = s.ctx->tr;
    a.slqpLambda[0] = 0.5;
    a.slqpLambda[1] = -2.0;
    std::vector<double> want(4);
    if (hessopt == 1) {
      // The stored Hessian is that of f + lambda c at the internal multipliers it was
      // evaluated with.
      t.lambdaInternal[0] = -3.0;
      t.lambdaInternal[1] = 3.0;
      ASSERT_EQ(slqpComputeH(s.ctx, 1, EVALH, a.slqpX, a.slqpLambda, t.hessInternal), 0);
      const double lApp[2] = {-3.0, 3.0};
      std::vector<double> h(10);
      s.p.h(a.slqpX, 1.0, lApp, h.data());
      std::fill(want.begin(), want.end(), 0.0);
      for (size_t k = 0; k < h.size(); k++) {
        const int i = s.p.hessRows[k], j = s.p.hessCols[k];
        want[i] += h[k] * dC[j];
        if (i != j) want[j] += h[k] * dC[i];
      }
    } else {
      want = exactHv(s.p, a.slqpX, a.slqpLambda, dC);
    }
    // g is the objective gradient at slqpX (finite-difference products difference it).
    for (int j = 0; j < 4; j++) want[j] += a.slqpGrad[j];
    std::copy(dC.begin(), dC.end(), a.dC);
    const double slackCost = 77.0;
    if (a.lpNumCols > 4) a.lpObj[4] = slackCost;
    a.multiLPCount = 1;
    a.steerOutcome = 3;
    a.lpObjMode = 2;
    a.lpSteerSolves = 2;
    ASSERT_EQ(LPmultipleSolveInit(s.ctx), 0);
    const double tol = hessopt == 1 ? 1e-12 : 1e-5;
    for (int j = 0; j < 4; j++)
      EXPECT_NEAR(a.lpObj[j], want[j], tol * (1 + std::fabs(want[j]))) << j;
    if (a.lpNumCols > 4) {
      EXPECT_EQ(a.lpObj[4], slackCost);  // the slack costs stay
    }
    EXPECT_EQ(a.multiLPCount, 2);
    EXPECT_EQ(a.steerOutcome, 0);
    EXPECT_EQ(a.lpObjMode, 1);
    EXPECT_EQ(a.lpSteerSolves, 0);
    // A second multiple solve adds one more.
    ASSERT_EQ(LPmultipleSolveInit(s.ctx), 0);
    EXPECT_EQ(a.multiLPCount, 3);
  }
}

TEST(SlqpLpStep, MultipleSolveWithAFailedProductReturnsNonzero) {
  ProductUser user;
  VPR_context *ctx = productSolveAtFirstEqp(user);
  ActiveSetData &a = ctx->ps.as;
  // The user's product of f = sum (j + 1) (x_j - 1)^2 is diag(2, 4, 6) dC.
  const double dC[3] = {1, -2, 0.5}, g[3] = {0.25, 0.5, -1};
  std::copy(dC, dC + 3, a.dC);
  std::copy(g, g + 3, a.slqpGrad);
  a.multiLPCount = 1;
  ASSERT_EQ(LPmultipleSolveInit(ctx), 0);
  EXPECT_EQ(a.lpObj[0], 2.25);
  EXPECT_EQ(a.lpObj[1], -7.5);
  EXPECT_EQ(a.lpObj[2], 2.0);
  user.nanEntry = true;
  a.lpObjMode = 2;
  EXPECT_NE(LPmultipleSolveInit(ctx), 0);
  EXPECT_EQ(ctx->ps.returnCode, VPR_RC_EVALUATION_FAILURE);
  EXPECT_EQ(a.multiLPCount, 2);
  EXPECT_EQ(a.lpObjMode, 2);
  VPR_free(&ctx);
}
