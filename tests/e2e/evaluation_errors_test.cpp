// Whole solves whose routines fail or return non-finite values part-way: a NaN or infinite
// objective (routine result 0) counts as an evaluation error, so the trial point is rejected,
// and whatever the return code, the x, objective and constraint values returned together
// (by VPR_solve and by the getters) are those of one point: obj = f(x) and c = c(x).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

int silent(const char *, void *) { return 0; }

// min (x0 - 2)^2 + (x1 - 1)^2, unconstrained or s.t. x0 + x1 >= -10 (never active), from 0. The objective
// routine returns 0 but writes `wall` (NaN or infinity) for x0 > 1.5, and the gradient routine
// fails with `gradRc` for x0 > gradLimit: the iterates run into the wall on their way to x0 = 2.
nlp::Problem walled(double wall, bool withRow, int gradRc = 0, double gradLimit = 0) {
  nlp::Problem p;
  p.n = 2, p.m = withRow ? 1 : 0;
  p.xLo = {-nlp::kInf, -nlp::kInf}, p.xUp = {nlp::kInf, nlp::kInf}, p.x0 = {0, 0};
  if (withRow) {
    p.cLo = {-10}, p.cUp = {nlp::kInf}, p.cType = {VPR_CONTYPE_LINEAR};
    p.jacCons = {0, 0}, p.jacVars = {0, 1};
  }
  p.hessRows = {0, 1}, p.hessCols = {0, 1};
  p.fc = [wall, withRow](const double *x, double *f, double *c) {
    *f = (x[0] - 2) * (x[0] - 2) + (x[1] - 1) * (x[1] - 1);
    if (x[0] > 1.5) *f = wall;
    if (withRow) c[0] = x[0] + x[1];
    return 0;
  };
  p.ga = [gradRc, gradLimit, withRow](const double *x, double *g, double *J) {
    if (gradRc != 0 && x[0] > gradLimit) return gradRc;
    g[0] = 2 * (x[0] - 2), g[1] = 2 * (x[1] - 1);
    if (withRow) J[0] = J[1] = 1;
    return 0;
  };
  p.h = [](const double *, double s, const double *, double *H) {
    H[0] = H[1] = 2 * s;
    return 0;
  };
  return p;
}

struct Case {
  const char *what;
  double wall;
  bool withRow;
  const char *options;  // name=value pairs
  int gradRc;
  double gradLimit;
  int code;  // expected return code; kFeasibleStop: any of -100 .. -103
};

constexpr int kFeasibleStop = 1;

void PrintTo(const Case &c, std::ostream *os) { *os << c.what; }

class EvaluationErrors : public ::testing::TestWithParam<Case> {};

TEST_P(EvaluationErrors, ReturnedValuesBelongToTheReturnedPoint) {
  const Case &tc = GetParam();
  nlp::Problem p = walled(tc.wall, tc.withRow, tc.gradRc, tc.gradLimit);
  VPR_context *ctx = VPR_new_puts(silent, nullptr);
  ASSERT_NE(ctx, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  std::string opts = tc.options;
  for (size_t at = 0; at < opts.size();) {
    size_t comma = opts.find(',', at);
    if (comma == std::string::npos) comma = opts.size();
    const std::string kv = opts.substr(at, comma - at);
    const size_t eq = kv.find('=');
    ASSERT_EQ(VPR_set_char_param_by_name(ctx, kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str()), 0)
        << kv;
    at = comma + 1;
  }
  ASSERT_EQ(nlp::defineClassic(ctx, p), 0);
  const int m = p.m;
  std::vector<double> x(2, NAN), lambda(m + 2, NAN), c(1, 0.0), xGot(2, NAN);
  double obj = NAN, objGot = NAN;
  int status = 1;
  const int rc = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr,
                           nullptr, nullptr, &p);
  ASSERT_EQ(VPR_get_solution(ctx, &status, &objGot, xGot.data(), nullptr), 0);
  ASSERT_EQ(VPR_get_constraint_values(ctx, c.data()), 0);
  VPR_free(&ctx);

  if (tc.code == kFeasibleStop) {
    EXPECT_TRUE(rc <= -100 && rc >= -103) << "return code " << rc;
  } else {
    EXPECT_EQ(rc, tc.code);
  }
  EXPECT_EQ(status, rc);
  // The point is one where the functions are defined, and the values are its values.
  double f = NAN, cx = 0.0;
  ASSERT_EQ(p.fc(x.data(), &f, &cx), 0);
  ASSERT_TRUE(std::isfinite(f)) << "x = (" << x[0] << ", " << x[1] << ") lies beyond the wall";
  EXPECT_LE(x[0], 1.5);
  EXPECT_TRUE(std::isfinite(obj));
  EXPECT_NEAR(obj, f, 1e-12 * std::max(1.0, std::fabs(f))) << "objective of another point";
  EXPECT_NEAR(c[0], cx, 1e-12 * std::max(1.0, std::fabs(cx))) << "constraint of another point";
  EXPECT_EQ(objGot, obj);
  EXPECT_EQ(xGot, x);
  for (double l : lambda) EXPECT_TRUE(std::isfinite(l));
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The direct step jumps to x0 = 2 and backtracks to the wall at 1.5, where no step that goes
// further can be evaluated: the solve stops at a feasible point that cannot be improved. With
// maxfevals 2 the first trial, beyond the wall, is the last evaluation. With a gradient routine
// that fails at the first accepted point the solve ends -502 at the last point it measured.
INSTANTIATE_TEST_SUITE_P(
    Solves, EvaluationErrors,
    ::testing::Values(
        Case{"NaN objective, direct", kNaN, false, "algorithm=direct", 0, 0, kFeasibleStop},
        Case{"infinite objective, direct", kInfinity, false, "algorithm=direct", 0, 0, kFeasibleStop},
        Case{"NaN objective with a row, direct", kNaN, true, "algorithm=direct", 0, 0, kFeasibleStop},
        Case{"NaN objective, cg", kNaN, true, "algorithm=cg", 0, 0, kFeasibleStop},
        Case{"NaN objective, evaluation limit", kNaN, true, "algorithm=direct,maxfevals=2", 0, 0, -402},
        Case{"infinite objective, evaluation limit", kInfinity, false, "algorithm=direct,maxfevals=2", 0, 0, -402},
        Case{"gradient error after a step", 1.0, true, "algorithm=direct", VPR_RC_EVALUATION_FAILURE, 0.5, -502},
        Case{"gradient failure after a step", 1.0, true, "algorithm=direct", -7, 0.5, -500}),
    [](const ::testing::TestParamInfo<Case> &i) {
      std::string s = i.param.what;
      for (char &ch : s)
        if (!isalnum((unsigned char)ch)) ch = '_';
      return s;
    });

}  // namespace
