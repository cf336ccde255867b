// The objective target fstopval ends a solve only at a feasible point: HS071's start and first
// iterates lie below the target but violate the constraints, so the solve must go on until a
// feasible iterate reaches it, and return that point with code 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

int silent(const char *, void *) { return 0; }

struct Outcome {
  int rc = 0, iters = 0;
  double obj = 0;
  nlp::Kkt kkt;
};

Outcome solve(const char *linsolver, const char *fstopval) {
  auto p = nlp::byName("hs071");
  VPR_context *ctx = VPR_new_puts(silent, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, VPR_ALGORITHM_DIRECT);
  EXPECT_EQ(VPR_set_char_param_by_name(ctx, "linsolver", linsolver), 0);
  EXPECT_EQ(VPR_set_char_param_by_name(ctx, "fstopval", fstopval), 0);
  EXPECT_EQ(nlp::defineClassic(ctx, *p), 0);
  std::vector<double> x(p->n), lambda(p->n + p->m);
  Outcome o;
  o.rc = VPR_solve(ctx, x.data(), lambda.data(), 0, &o.obj, nullptr, nullptr, nullptr, nullptr,
                   nullptr, p.get());
  o.iters = VPR_get_number_iters(ctx);
  o.kkt = nlp::kktResiduals(*p, x.data(), lambda.data());
  VPR_free(&ctx);
  return o;
}

TEST(Fstopval, EndsOnlyAtAFeasiblePoint) {
  for (const char *ls : {"mklpardiso", "qr"}) {
    SCOPED_TRACE(ls);
    const Outcome full = solve(ls, "1e300");  // no target in reach: the ordinary solve
    ASSERT_EQ(full.rc, 0);
    // Every iterate of HS071 lies below 100; the first ones are infeasible (by more than
    // 1e-2 in the iteration lines), so the target may end the solve only later.
    const Outcome o = solve(ls, "100");
    EXPECT_EQ(o.rc, 0);
    EXPECT_LE(o.kkt.obj, 100.0);
    EXPECT_NEAR(o.kkt.obj, o.obj, 1e-9 * std::fabs(o.obj));
    EXPECT_LE(o.kkt.feas, 1e-6) << "the target ended the solve at an infeasible point";
    EXPECT_GE(o.iters, 3);
    EXPECT_LE(o.iters, full.iters);
  }
}

}  // namespace
