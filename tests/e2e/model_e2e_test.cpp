// End-to-end solves through the model-building interface: each model is built with VX_ calls
// (callback, linear, quadratic and residual structure), solved by VX_solve with the direct
// interior-point algorithm, and compared with the known optimum, with the first-order conditions
// of the returned point, and with the same problem solved through the classic interface.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

int silent(const char *, void *) { return 0; }

void directOptions(VPR_context *ctx) {
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, VPR_ALGORITHM_DIRECT);
  VPR_set_char_param_by_name(ctx, "linsolver", "mklpardiso");
}

// ---- hs071 split into a callback (the product objective term and constraint 0), a linear
// objective term x2 and the quadratic constraint sum x^2 = 40. ----
int hs071Func(VPR_context_ptr, VXCB *, const evalRequest *req, evalResult *res, void *) {
  const double *x = req->x;
  *res->obj = x[0] * x[3] * (x[0] + x[1] + x[2]);
  res->c[0] = x[0] * x[1] * x[2] * x[3];
  return 0;
}
int hs071Grad(VPR_context_ptr, VXCB *, const evalRequest *req, evalResult *res, void *) {
  const double *x = req->x;
  res->objGrad[0] = x[3] * (2 * x[0] + x[1] + x[2]);
  res->objGrad[1] = x[0] * x[3];
  res->objGrad[2] = x[0] * x[3];
  res->objGrad[3] = x[0] * (x[0] + x[1] + x[2]);
  res->jac[0] = x[1] * x[2] * x[3];
  res->jac[1] = x[0] * x[2] * x[3];
  res->jac[2] = x[0] * x[1] * x[3];
  res->jac[3] = x[0] * x[1] * x[2];
  return 0;
}
// Dense upper triangle by rows: (0,0) (0,1) (0,2) (0,3) (1,1) (1,2) (1,3) (2,2) (2,3) (3,3).
int hs071Hess(VPR_context_ptr, VXCB *, const evalRequest *req, evalResult *res, void *) {
  const double *x = req->x, *l = req->lambda, s = *req->sigma;
  double *H = res->hess;
  H[0] = s * 2 * x[3];
  H[1] = s * x[3] + l[0] * x[2] * x[3];
  H[2] = s * x[3] + l[0] * x[1] * x[3];
  H[3] = s * (2 * x[0] + x[1] + x[2]) + l[0] * x[1] * x[2];
  H[4] = 0;
  H[5] = l[0] * x[0] * x[3];
  H[6] = s * x[0] + l[0] * x[0] * x[2];
  H[7] = 0;
  H[8] = s * x[0] + l[0] * x[0] * x[1];
  H[9] = 0;
  return 0;
}

void buildHs071(VPR_context *ctx) {
  ASSERT_EQ(VX_add_vars(ctx, 4, nullptr), 0);
  ASSERT_EQ(VX_add_cons(ctx, 2, nullptr), 0);
  const double one[4] = {1, 1, 1, 1}, five[4] = {5, 5, 5, 5}, x0[4] = {1, 5, 5, 1};
  ASSERT_EQ(VX_set_var_lobnds_all(ctx, one), 0);
  ASSERT_EQ(VX_set_var_upbnds_all(ctx, five), 0);
  ASSERT_EQ(VX_set_var_primal_init_values_all(ctx, x0), 0);
  ASSERT_EQ(VX_set_con_lobnd(ctx, 0, 25), 0);
  ASSERT_EQ(VX_set_con_eqbnd(ctx, 1, 40), 0);
  const int con0[1] = {0};
  VXCB *cb = nullptr;
  ASSERT_EQ(VX_add_eval_callback(ctx, 1, 1, con0, hs071Func, &cb), 0);
  const int jc[4] = {0, 0, 0, 0}, jv[4] = {0, 1, 2, 3};
  ASSERT_EQ(VX_set_cb_grad(ctx, cb, -1, nullptr, 4, jc, jv, hs071Grad), 0);
  ASSERT_EQ(VX_set_cb_hess(ctx, cb, -2, nullptr, nullptr, hs071Hess), 0);
  const int v2[1] = {2};
  const double c1[1] = {1};
  ASSERT_EQ(VX_add_obj_linear_struct(ctx, 1, v2, c1), 0);
  const int d[4] = {0, 1, 2, 3};
  ASSERT_EQ(VX_add_con_quadratic_struct_one(ctx, 4, 1, d, d, one), 0);
}

// ---- min x0^2 + x1^2 s.t. x0 + x1 = 1 from linear and quadratic structure alone. ----
void buildSumOfSquares(VPR_context *ctx) {
  ASSERT_EQ(VX_add_vars(ctx, 2, nullptr), 0);
  ASSERT_EQ(VX_add_con(ctx, nullptr), 0);
  const int v[2] = {0, 1};
  const double one[2] = {1, 1};
  ASSERT_EQ(VX_add_obj_quadratic_struct(ctx, 2, v, v, one), 0);
  ASSERT_EQ(VX_add_con_linear_struct_one(ctx, 2, 0, v, one), 0);
  ASSERT_EQ(VX_set_con_eqbnd(ctx, 0, 1.0), 0);
}

nlp::Problem sumOfSquares() {
  nlp::Problem p;
  p.name = "sum_of_squares";
  p.n = 2, p.m = 1, p.objType = VPR_OBJTYPE_QUADRATIC;
  p.xLo = {-nlp::kInf, -nlp::kInf}, p.xUp = {nlp::kInf, nlp::kInf};
  p.cLo = {1}, p.cUp = {1}, p.cType = {VPR_CONTYPE_LINEAR};
  p.x0 = {0, 0};
  p.jacCons = {0, 0}, p.jacVars = {0, 1};
  p.hessRows = {0, 1}, p.hessCols = {0, 1};
  p.fc = [](const double *x, double *f, double *c) {
    *f = x[0] * x[0] + x[1] * x[1];
    c[0] = x[0] + x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 2 * x[0], g[1] = 2 * x[1], J[0] = 1, J[1] = 1;
    return 0;
  };
  p.h = [](const double *, double s, const double *, double *H) {
    H[0] = 2 * s, H[1] = 2 * s;
    return 0;
  };
  p.fOpt = 0.5;
  return p;
}

// ---- hs035: constant, linear and quadratic objective terms and a linear constraint. ----
void buildHs035(VPR_context *ctx) {
  ASSERT_EQ(VX_add_vars(ctx, 3, nullptr), 0);
  ASSERT_EQ(VX_add_con(ctx, nullptr), 0);
  const double zero[3] = {0, 0, 0}, half[3] = {0.5, 0.5, 0.5};
  ASSERT_EQ(VX_set_var_lobnds_all(ctx, zero), 0);
  ASSERT_EQ(VX_set_var_primal_init_values_all(ctx, half), 0);
  ASSERT_EQ(VX_add_obj_constant(ctx, 9.0), 0);
  // 2x0^2 + 2x1^2 + x2^2 + 2x0x1 + 2x0x2, and the linear terms as second index -1.
  const int i1[8] = {0, 1, 2, 0, 0, 0, 1, 2}, i2[8] = {0, 1, 2, 1, 2, -1, -1, -1};
  const double q[8] = {2, 2, 1, 2, 2, -8, -6, -4};
  ASSERT_EQ(VX_add_obj_quadratic_struct(ctx, 8, i1, i2, q), 0);
  const int v[3] = {0, 1, 2};
  const double a[3] = {1, 1, 2};
  ASSERT_EQ(VX_add_con_linear_struct_one(ctx, 3, 0, v, a), 0);
  ASSERT_EQ(VX_set_con_upbnd(ctx, 0, 3.0), 0);
}

// ---- lsq_line: r_i = x0 + i x1 - y_i; residuals 0 and 1 as linear terms with constants,
// residuals 2 and 3 from a callback with its Jacobian. x1 <= 0.5. ----
int lineRsd(VPR_context_ptr, VXCB *, const evalRequest *req, evalResult *res, void *) {
  const double *x = req->x;
  res->rsd[0] = x[0] + 2 * x[1] - 2;
  res->rsd[1] = x[0] + 3 * x[1] - 4;
  return 0;
}
int lineRsdJac(VPR_context_ptr, VXCB *, const evalRequest *, evalResult *res, void *) {
  res->rsdJac[0] = 1, res->rsdJac[1] = 2, res->rsdJac[2] = 1, res->rsdJac[3] = 3;
  return 0;
}

void buildLsqLine(VPR_context *ctx) {
  ASSERT_EQ(VX_add_vars(ctx, 2, nullptr), 0);
  ASSERT_EQ(VX_add_rsds(ctx, 4, nullptr), 0);
  ASSERT_EQ(VX_set_var_upbnd(ctx, 1, 0.5), 0);
  const int r[3] = {0, 1, 1}, v[3] = {0, 0, 1};
  const double a[3] = {1, 1, 1};
  ASSERT_EQ(VX_add_rsd_linear_struct(ctx, 3, r, v, a), 0);
  const int rc[2] = {0, 1};
  const double y[2] = {-1, -2};
  ASSERT_EQ(VX_add_rsd_constants(ctx, 2, rc, y), 0);
  const int mine[2] = {2, 3};
  VXCB *cb = nullptr;
  ASSERT_EQ(VX_add_lsq_eval_callback(ctx, 2, mine, lineRsd, &cb), 0);
  const int jr[4] = {2, 2, 3, 3}, jv[4] = {0, 1, 0, 1};
  ASSERT_EQ(VX_set_cb_rsd_jac(ctx, cb, 4, jr, jv, lineRsdJac), 0);
}

struct Row {
  const char *name;
  std::function<void(VPR_context *)> build;
  std::function<nlp::Problem()> classic;
  std::vector<double> xOpt;  // known minimizer (empty: not checked)
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

class ModelEndToEnd : public ::testing::TestWithParam<Row> {};

TEST_P(ModelEndToEnd, SolvesAsTheClassicInterfaceDoes) {
  const Row &r = GetParam();
  nlp::Problem p = r.classic();
  const int m = p.lsq ? 0 : p.m;

  // Classic solve of the same problem (the interior-point method must be part of the build).
  VPR_context *cl = VPR_new_puts(silent, nullptr);
  directOptions(cl);
  ASSERT_EQ(nlp::defineClassic(cl, p), 0);
  std::vector<double> xc(p.n), lc(m + p.n);
  double fc = NAN;
  const int rcClassic = VPR_solve(cl, xc.data(), lc.data(), 0, &fc, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, &p);
  VPR_free(&cl);
  if (rcClassic == VPR_RC_INTERNAL_FAILURE) GTEST_SKIP() << "no interior-point algorithm";
  ASSERT_EQ(rcClassic, 0);

  VPR_context *ctx = nullptr;
  ASSERT_EQ(VX_new(&ctx), 0);
  VX_set_puts_callback(ctx, silent, nullptr);
  directOptions(ctx);
  r.build(ctx);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const int rc = VX_solve(ctx);
  int status = 1;
  double f = NAN;
  std::vector<double> x(p.n), lambda(m + p.n);
  ASSERT_EQ(VX_get_solution(ctx, &status, &f, x.data(), lambda.data()), 0);
  double fGet = NAN;
  EXPECT_EQ(VX_get_obj_value(ctx, &fGet), 0);
  int iters = -1;
  EXPECT_EQ(VX_get_number_iters(ctx, &iters), 0);
  VX_free(&ctx);

  EXPECT_EQ(rc, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fGet, f);
  EXPECT_GT(iters, 0);
  EXPECT_NEAR(f, p.fOpt, 1e-5 * std::max(1.0, std::fabs(p.fOpt)));
  // Both stop at opttol 1e-6: with an active bound each objective lies within about mu of the
  // optimum, so the two agree to the same 1e-5 as the end-to-end manifest.
  EXPECT_NEAR(f, fc, 1e-5 * std::max(1.0, std::fabs(fc)));
  for (int j = 0; j < p.n; j++) {
    EXPECT_NEAR(x[j], xc[j], 1e-4) << "x[" << j << "] against the classic solve";
    if (!r.xOpt.empty()) {
      EXPECT_NEAR(x[j], r.xOpt[j], 1e-5) << "x[" << j << "]";
    }
  }
  // First-order conditions of the model's answer, measured on the classic problem.
  nlp::Kkt k = nlp::kktResiduals(p, x.data(), lambda.data());
  ASSERT_EQ(k.evalRc, 0);
  EXPECT_NEAR(k.obj, f, 1e-8 * std::max(1.0, std::fabs(f)));
  EXPECT_LE(k.feas, 1e-5);
  EXPECT_LE(k.stat, 1e-5 * k.gradScale);
  EXPECT_LE(k.compl_, 1e-5 * k.gradScale);
  EXPECT_LE(k.sign, 1e-5 * k.gradScale);
}

const Row kRows[] = {
    {"sum_of_squares", buildSumOfSquares, sumOfSquares, {0.5, 0.5}},
    {"hs071_mixed", buildHs071, nlp::hs071, {}},
    {"hs035_structure", buildHs035, nlp::hs035, {4.0 / 3, 7.0 / 9, 4.0 / 9}},
    {"lsq_line_mixed", buildLsqLine, nlp::lsqLine, {}},
};

INSTANTIATE_TEST_SUITE_P(Models, ModelEndToEnd, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
