// Memory exhaustion anywhere in an active-set solve: every allocation of the solve, in turn, is
// made to fail. Some arrays come only with the first factorization of a working-set system,
// inside the main loop, so the failure can strike after the initialisation as well; every such
// solve must end with -503 through the error exit and leave a context that refuses further
// solves and frees cleanly, and the first run without a failure must reach the known optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "context/runtime.h"
#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

int quiet(const char *, void *) { return 0; }

struct Case {
  const char *problem;
  const char *linsolver;
};

// Solves with the k-th allocation after the definition failing (k = 0: none fails).
int solveFailingAt(nlp::Problem &p, const char *linsolver, long long k, double *obj,
                   int *again) {
  VPR_context *ctx = VPR_new_puts(quiet, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, VPR_ALGORITHM_ACTIVE);
  VPR_set_char_param_by_name(ctx, "linsolver", linsolver);
  EXPECT_EQ(nlp::defineClassic(ctx, p), 0);
  std::vector<double> x(p.n), lambda(p.n + p.m);
  vpr_test_fail_allocation(ctx, k);
  const int rc = VPR_solve(ctx, x.data(), lambda.data(), 0, obj, nullptr, nullptr, nullptr,
                           nullptr, nullptr, &p);
  // A second solve is refused (after -503 the context is unusable; after an optimum it needs a
  // restart first).
  double unused = 0;
  *again = VPR_solve(ctx, x.data(), lambda.data(), 0, &unused, nullptr, nullptr, nullptr,
                     nullptr, nullptr, &p);
  EXPECT_EQ(VPR_free(&ctx), 0);
  return rc;
}

TEST(SlqpMemory, EveryAllocationOfASolveCanFail) {
  const Case cases[] = {
      {"hs071", "ma27"}, {"hs071", "ma57"}, {"hs071", "mklpardiso"}, {"transport_lp", "ma27"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.problem) + " " + c.linsolver);
    auto p = nlp::byName(c.problem);
    ASSERT_TRUE(p);
    ASSERT_FALSE(std::isnan(p->fOpt));
    long long k = 1, failures = 0;
    for (; k < 5000; k++) {
      double obj = 0;
      int again = 0;
      const int rc = solveFailingAt(*p, c.linsolver, k, &obj, &again);
      EXPECT_EQ(again, VPR_RC_CALL_NOT_ALLOWED) << "allocation " << k;
      if (rc == 0) {
        EXPECT_NEAR(obj, p->fOpt, 1e-6 * std::max(1.0, std::fabs(p->fOpt)));
        break;
      }
      EXPECT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED) << "allocation " << k;
      failures++;
    }
    EXPECT_LT(k, 5000);
    EXPECT_GT(failures, 10);  // the sweep went through the solve's allocations
  }
}

}  // namespace
