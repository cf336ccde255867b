// Solves that reach the evaluation limit (maxfevals) at an evaluation where the functions are
// undefined: the solve ends with the limit code and returns a point it had evaluated, with its
// finite objective, never the undefined trial point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

using nlp::Problem;

TEST(EvalLimitSolve, UndefinedLastEvaluationIsNotReturned) {
  for (const char *algorithm : {"direct", "cg"}) {
    int reached = 0;
    for (int limit = 3; limit <= 9; limit++) {
      SCOPED_TRACE(std::string(algorithm) + " maxfevals " + std::to_string(limit));
      Problem p = nlp::hs071();
      int calls = 0;
      auto values = p.fc;
      // The routine is undefined from the limit's evaluation on (a value is written all the
      // same, as a careless routine would leave it).
      p.fc = [&calls, values, limit](const double *x, double *obj, double *c) {
        const int r = values(x, obj, c);
        return ++calls >= limit ? nlp::kEvalError : r;
      };
      VPR_context *ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
      VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
      VPR_set_int_param(ctx, VPR_PARAM_PAR_LSNUMTHREADS, 1);
      VPR_set_int_param(ctx, VPR_PARAM_PAR_BLASNUMTHREADS, 1);
      ASSERT_EQ(VPR_set_char_param_by_name(ctx, "algorithm", algorithm), 0);
      ASSERT_EQ(VPR_set_int_param_by_name(ctx, "maxfevals", limit), 0);
      ASSERT_EQ(nlp::defineClassic(ctx, p), 0);
      std::vector<double> x(p.n), lambda(p.m + p.n);
      double obj = NAN;
      const int rc = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr,
                               nullptr, nullptr, &p);
      VPR_free(&ctx);
      if (calls < limit) continue;  // solved before the limit
      reached++;
      EXPECT_TRUE(rc == -402 || rc == -412) << rc;
      // The returned objective is the one of the returned point, evaluated afresh.
      Problem ref = nlp::hs071();
      double f = NAN;
      std::vector<double> c(p.m);
      ASSERT_EQ(ref.fc(x.data(), &f, c.data()), 0);
      EXPECT_NEAR(obj, f, 1e-12 * std::max(1.0, std::fabs(f)));
    }
    EXPECT_GE(reached, 5);
  }
}

}  // namespace
