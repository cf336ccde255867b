// The optimality error a solve reports (getters, exit report) is the application problem's: with
// objective scaling on (a gradient above 100 scales the objective by sigma = 100 / max |g|) the
// algorithms measure sigma times the caller's error on the internal problem, and the report
// divides that factor out again.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

// The problem with its objective multiplied by w.
nlp::Problem weighted(nlp::Problem p, double w) {
  auto fc = p.fc;
  auto ga = p.ga;
  auto h = p.h;
  const int n = p.n;
  p.fc = [fc, w](const double *x, double *f, double *c) {
    const int r = fc(x, f, c);
    *f *= w;
    return r;
  };
  p.ga = [ga, w, n](const double *x, double *g, double *J) {
    const int r = ga(x, g, J);
    for (int j = 0; j < n; j++) g[j] *= w;
    return r;
  };
  p.h = [h, w](const double *x, double sigma, const double *l, double *H) {
    return h(x, sigma * w, l, H);
  };
  return p;
}

struct Reported {
  int rc = 0;
  double abs = 0, rel = 0;
  std::string log;
  nlp::Kkt kkt;
};

// The text of the solve (the text routine's pointer is the solve's user pointer, the problem).
std::string solveLog;

Reported solve(nlp::Problem &p, const char *algorithm) {
  Reported o;
  solveLog.clear();
  VPR_context *ctx = VPR_new_puts(
      [](const char *s, void *) {
        solveLog.append(s);
        return 0;
      },
      nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 1);
  EXPECT_EQ(VPR_set_char_param_by_name(ctx, "algorithm", algorithm), 0);
  EXPECT_EQ(VPR_set_int_param_by_name(ctx, "scale", 1), 0);
  EXPECT_EQ(nlp::defineClassic(ctx, p), 0);
  std::vector<double> x(p.n), lambda(p.m + p.n);
  double obj = 0;
  o.rc = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &p);
  o.abs = VPR_get_abs_opt_error(ctx);
  o.rel = VPR_get_rel_opt_error(ctx);
  VPR_free(&ctx);
  o.log = solveLog;
  o.kkt = nlp::kktResiduals(p, x.data(), lambda.data());
  return o;
}

// The line "Final optimality error  (abs / rel) =   %8.2e / %8.2e" with the getters' values.
std::string finalLine(double abs, double rel) {
  char buf[128];
  snprintf(buf, sizeof buf, "Final optimality error  (abs / rel) =   %8.2e / %8.2e\n", abs, rel);
  return buf;
}

// Unconstrained Rosenbrock from (-1.2, 1): the start gradient 215.6 scales the objective by
// 0.46. The optimality error is then the largest gradient entry at the returned point, exactly;
// the relative error divides by max(1, min(|f|, start gradient)) = 1 (f tends to 0).
TEST(ReportedErrors, UnconstrainedErrorIsTheApplicationGradient) {
  for (const char *algorithm : {"direct", "cg"}) {
    SCOPED_TRACE(algorithm);
    nlp::Problem p = nlp::rosenbrock();
    Reported r = solve(p, algorithm);
    ASSERT_EQ(r.rc, 0);
    ASSERT_GT(r.kkt.stat, 0.0);
    EXPECT_NEAR(r.abs, r.kkt.stat, 1e-6 * r.kkt.stat);
    EXPECT_NEAR(r.rel, r.kkt.stat, 1e-6 * r.kkt.stat);
    EXPECT_NE(r.log.find(finalLine(r.abs, r.rel)), std::string::npos) << r.log;
  }
}

// HS071 with its objective times 10^3 and 10^5 (sigma 4.2e-3 and 4.2e-5): the reported error is
// of the size of the returned point's own KKT residual on the application problem (computed
// here from its multipliers; the solver's bound multipliers are adjusted, so the two measures
// agree within a small factor, not exactly), not sigma times it; the relative error divides by
// the largest application gradient entry.
TEST(ReportedErrors, ScaledObjectiveErrorIsInApplicationUnits) {
  for (double w : {1e3, 1e5}) {
    for (const char *algorithm : {"direct", "cg"}) {
      SCOPED_TRACE(std::string(algorithm) + " weight " + std::to_string(w));
      nlp::Problem p = weighted(nlp::hs071(), w);
      Reported r = solve(p, algorithm);
      ASSERT_EQ(r.rc, 0);
      const double kkt = std::max(r.kkt.stat, r.kkt.compl_);
      ASSERT_GT(kkt, 0.0);
      EXPECT_GT(r.abs, 0.1 * kkt);
      EXPECT_LT(r.abs, 10.0 * kkt);
      EXPECT_NEAR(r.rel * r.kkt.gradScale, r.abs, 1e-3 * r.abs);
      EXPECT_NE(r.log.find(finalLine(r.abs, r.rel)), std::string::npos) << r.log;
    }
  }
}

}  // namespace
