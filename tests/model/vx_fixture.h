// A model-building context whose output is captured, shared by the model-building tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "context/context.h"
#include "model/model.h"
#include "vorpex.h"

inline int captureText(const char *text, void *user) {
  static_cast<std::string *>(user)->append(text);
  return 0;
}

// n variables, m constraints and r residuals are added when not negative; the output level is
// set when not negative.
struct VxContext {
  VPR_context *ctx = nullptr;
  std::string out;
  VxContext(int n, int m, int r = -1, int outlev = -1) {
    EXPECT_EQ(VX_new(&ctx), 0);
    VX_set_puts_callback(ctx, captureText, &out);
    if (outlev >= 0) VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, outlev);
    if (n >= 0) {
      EXPECT_EQ(VX_add_vars(ctx, n, nullptr), 0);
    }
    if (m >= 0) {
      EXPECT_EQ(VX_add_cons(ctx, m, nullptr), 0);
    }
    if (r >= 0) {
      EXPECT_EQ(VX_add_rsds(ctx, r, nullptr), 0);
    }
  }
  VxContext(const VxContext &) = delete;
  VxContext &operator=(const VxContext &) = delete;
  ~VxContext() {
    if (ctx) {
      EXPECT_EQ(VX_free(&ctx), 0);
    }
  }
  ProblemData &p() { return ctx->prob; }
  VXMOD *md() { return ctx->modelRecord; }
  std::string take() {
    std::string s;
    s.swap(out);
    return s;
  }
  // One thread, the direct algorithm and the platform's sparse solver.
  void direct() {
    VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
    VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, VPR_ALGORITHM_DIRECT);
    VPR_set_char_param_by_name(ctx, "linsolver", "mklpardiso");
  }
  void loud() { VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 2); }
  void addVars(int n) { ASSERT_EQ(VX_add_vars(ctx, n, nullptr), 0); }
  void addCons(int m) { ASSERT_EQ(VX_add_cons(ctx, m, nullptr), 0); }
};
