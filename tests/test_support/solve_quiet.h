// One quiet solve of an nlp::Problem through the classic interface with options set by name, on
// one thread, for the tests that check what a method returns on a small problem.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace nlp {

struct Solved {
  int rc = 0;
  double obj = 0;
  std::vector<double> x, lambda;
  double relOpt = 0, absOpt = 0;
  int iters = 0;
};

using OptionList = std::vector<std::pair<std::string, std::string>>;

inline Solved solveQuiet(Problem p, const OptionList &opts) {
  Solved r;
  VPR_context *ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  for (auto &o : opts)
    EXPECT_EQ(VPR_set_char_param_by_name(ctx, o.first.c_str(), o.second.c_str()), 0) << o.first;
  EXPECT_EQ(defineClassic(ctx, p), 0);
  r.x.assign(p.n, 0.0);
  r.lambda.assign(p.n + p.m, 0.0);
  r.rc = VPR_solve(ctx, r.x.data(), r.lambda.data(), 0, &r.obj, nullptr, nullptr, nullptr,
                   nullptr, nullptr, &p);
  r.relOpt = VPR_get_rel_opt_error(ctx);
  r.absOpt = VPR_get_abs_opt_error(ctx);
  r.iters = VPR_get_number_iters(ctx);
  VPR_free(&ctx);
  return r;
}

}  // namespace nlp
