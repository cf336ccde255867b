// Whole solves with the caller's scale factors and centres (VPR_set_var_scalings,
// VPR_set_con_scalings, VPR_set_obj_scaling) under every value of the option scale: the returned
// point and multipliers must satisfy the first-order conditions of the problem as the caller
// defined it, whatever units the solver worked in, and the objective must be f(x).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

int silent(const char *, void *) { return 0; }

enum Caller { kNone, kVars, kAll };

struct Case {
  const char *problem;
  const char *algorithm;
  int scale;
  Caller caller;
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.problem << " " << c.algorithm << " scale " << c.scale << " caller " << c.caller;
}

class CallerScaling : public ::testing::TestWithParam<Case> {};

TEST_P(CallerScaling, ReturnedPointIsStationaryForTheCaller) {
  const Case &tc = GetParam();
  std::unique_ptr<nlp::Problem> p = nlp::byName(tc.problem);
  ASSERT_TRUE(p);
  VPR_context *ctx = VPR_new_puts(silent, nullptr);
  ASSERT_NE(ctx, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  ASSERT_EQ(VPR_set_char_param_by_name(ctx, "algorithm", tc.algorithm), 0);
  VPR_set_int_param(ctx, VPR_PARAM_SCALE, tc.scale);
  ASSERT_EQ(nlp::defineClassic(ctx, *p), 0);
  if (tc.caller != kNone) {
    // Factor 0.5 and centre 3 on every variable, as a caller with x around 3 might give.
    std::vector<double> f(p->n, 0.5), centre(p->n, 3.0);
    ASSERT_EQ(VPR_set_var_scalings(ctx, f.data(), centre.data()), 0);
  }
  if (tc.caller == kAll) {
    std::vector<double> s(p->m);
    for (int i = 0; i < p->m; i++) s[i] = i % 2 ? 4.0 : 0.1;
    ASSERT_EQ(VPR_set_con_scalings(ctx, s.data(), nullptr), 0);
    ASSERT_EQ(VPR_set_obj_scaling(ctx, 7.0), 0);
  }
  std::vector<double> x(p->n), lambda(p->m + p->n);
  double obj = NAN;
  const int rc = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr,
                           nullptr, nullptr, p.get());
  VPR_free(&ctx);
  ASSERT_EQ(rc, 0);
  EXPECT_LE(std::fabs(obj - p->fOpt), 1e-5 * std::max(1.0, std::fabs(p->fOpt)));
  nlp::Kkt k = nlp::kktResiduals(*p, x.data(), lambda.data());
  ASSERT_EQ(k.evalRc, 0);
  EXPECT_NEAR(k.obj, obj, 1e-8 * std::max(1.0, std::fabs(obj))) << "reported objective";
  EXPECT_LE(k.feas, 1e-5) << "feasibility";
  EXPECT_LE(k.stat, 1e-5 * k.gradScale) << "stationarity of the Lagrangian";
  EXPECT_LE(k.compl_, 1e-5 * k.gradScale) << "complementarity";
  EXPECT_LE(k.sign, 1e-5 * k.gradScale) << "multiplier signs";
}

std::vector<Case> cases() {
  std::vector<Case> v;
  for (const char *prob : {"hs071", "hs035", "convex_qp"})
    for (const char *alg : {"direct", "cg"})
      for (int scale : {0, 1, 2, 3})
        for (Caller c : {kNone, kVars, kAll}) v.push_back({prob, alg, scale, c});
  return v;
}

std::string caseName(const ::testing::TestParamInfo<Case> &info) {
  const Case &c = info.param;
  static const char *callers[] = {"none", "vars", "all"};
  std::string s = std::string(c.problem) + "_" + c.algorithm + "_scale" +
                  std::to_string(c.scale) + "_" + callers[c.caller];
  for (char &ch : s)
    if (!isalnum((unsigned char)ch)) ch = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Solves, CallerScaling, ::testing::ValuesIn(cases()), caseName);

}  // namespace
