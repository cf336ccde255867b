// Calls back into a context from its own routines (output and evaluation routines) and a solve
// between the steps of a reverse-communication derivative check. Every case runs under a
// deadline: a regression to a deadlock ends the test with a failure instead of stalling.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "context/runtime.h"
#include "robustness/robustness_support.h"

using namespace robustness;

namespace {

// ---------------------------------------------------------------------------------------------
// A solve while a reverse-communication check is pending
// ---------------------------------------------------------------------------------------------
class PendingCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ProblemSpec spec;
    spec.routines = false;
    ctx = newProblem(&user, spec);
    ASSERT_NE(ctx, nullptr);
    // Forward differences: values at x requested, then derivatives requested.
    rc = VPR_check_first_ders(ctx, x, 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(rc, 1);
    rc = answerCheck(ctx, x, 1, rc, User());
    ASSERT_EQ(rc, 2);
    // The caller now registers routines and asks for a solve with the solve-start check, whose
    // work arrays are the pending check's.
    VPR_set_func_callback(ctx, evalFC);
    VPR_set_grad_callback(ctx, evalGA);
    VPR_set_int_param(ctx, VPR_PARAM_DERIVCHECK, 1);
    user.log.clear();
  }
  void TearDown() override {
    if (ctx) VPR_free(&ctx);
  }
  int solveNow() {
    int code = 0;
    runWithDeadline([&] { code = solve(ctx, &user, xs, lambda, &obj); }, "VPR_solve");
    return code;
  }

  User user;
  VPR_context *ctx = nullptr;
  double x[2] = {0.5, 0.5};
  double xs[2] = {-7, -7}, lambda[3] = {-7, -7, -7}, obj = -7;
  int rc = 0;
};

TEST_F(PendingCheck, SolveIsRefusedAndTheResumedCheckFinishes) {
  EXPECT_EQ(solveNow(), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(user.log,
            "ERROR: Cannot call VPR_solve while VPR_check_first_ders is in progress.\n"
            "       Finish the check, or end it by calling VPR_check_first_ders with a\n"
            "       non-zero evaluation status.\n");
  EXPECT_EQ(user.fcCalls, 0);
  EXPECT_EQ(xs[0], -7);
  // The check resumes where it stood and finds nothing wrong.
  user.log.clear();
  for (int guard = 0; rc > 0 && guard < 20; guard++) rc = answerCheck(ctx, x, 1, rc, User());
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(contains(user.log, "WARNING: The discrepancy"));
  EXPECT_EQ(x[0], 0.5);
  EXPECT_EQ(x[1], 0.5);
  // Once it has finished, the solve runs (its start-point check passes).
  EXPECT_NE(solveNow(), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_GT(user.fcCalls, 0);
  EXPECT_TRUE(contains(user.log, "Derivative check passed.\n"));
}

TEST_F(PendingCheck, EndingTheCheckWithAnEvaluationErrorAllowsTheSolve) {
  EXPECT_EQ(VPR_check_first_ders(ctx, x, 1, 1e-6, 1e-6, 1, 0, nullptr, nullptr, nullptr, nullptr),
            VPR_RC_EVALUATION_FAILURE);
  EXPECT_NE(solveNow(), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_TRUE(contains(user.log, "Derivative check passed.\n"));
  // A later call starts a new check instead of resuming the ended one.
  EXPECT_EQ(VPR_check_first_ders(ctx, x, 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, &user), 0);
}

// ---------------------------------------------------------------------------------------------
// Setters called from routines the library runs while it holds the context's mutex
// ---------------------------------------------------------------------------------------------
struct SetterCall {
  const char *name;
  std::function<int(VPR_context *)> call;
};

std::string writeScratch(const std::string &text) {
  char path[] = "/tmp/vpr_robust_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  const bool written = write(fd, text.data(), text.size()) == (ssize_t)text.size();
  close(fd);
  return written ? path : "";
}

std::vector<SetterCall> setterCalls(const std::string &optionsFile) {
  return {
      {"VPR_set_int_param", [](VPR_context *c) { return VPR_set_int_param(c, VPR_PARAM_MAXIT, 5); }},
      {"VPR_set_double_param",
       [](VPR_context *c) { return VPR_set_double_param(c, VPR_PARAM_FEASTOL, 0.5); }},
      {"VPR_set_char_param",
       [](VPR_context *c) { return VPR_set_char_param(c, VPR_PARAM_OUTNAME, "other.log"); }},
      {"VPR_set_int_param_by_name",
       [](VPR_context *c) { return VPR_set_int_param_by_name(c, "maxit", 5); }},
      {"VPR_set_double_param_by_name",
       [](VPR_context *c) { return VPR_set_double_param_by_name(c, "feastol", 0.5); }},
      {"VPR_set_param_by_name", [](VPR_context *c) { return VPR_set_param_by_name(c, "maxit", 5); }},
      {"VPR_load_param_file",
       [optionsFile](VPR_context *c) { return VPR_load_param_file(c, optionsFile.c_str()); }},
      {"VPR_reset_params_to_defaults", [](VPR_context *c) { return VPR_reset_params_to_defaults(c); }},
      {"VPR_chgvarbnds",
       [](VPR_context *c) {
         const double lo[2] = {-1, -1}, up[2] = {1, 1};
         return VPR_chgvarbnds(c, lo, up);
       }},
      {"VPR_set_var_scalings",
       [](VPR_context *c) {
         const double f[2] = {2, 2};
         return VPR_set_var_scalings(c, f, nullptr);
       }},
      {"VPR_set_findiff_relstepsizes",
       [](VPR_context *c) {
         const double s[2] = {1e-3, 1e-3};
         return VPR_set_findiff_relstepsizes(c, s);
       }},
  };
}

// The options the setters above would change still hold their values.
void expectOptionsUnchanged(VPR_context *ctx, int maxit, double feastol) {
  int m = 0;
  double f = 0;
  VPR_get_int_param(ctx, VPR_PARAM_MAXIT, &m);
  VPR_get_double_param(ctx, VPR_PARAM_FEASTOL, &f);
  EXPECT_EQ(m, maxit);
  EXPECT_EQ(f, feastol);
  EXPECT_EQ(ctx->prob.xLoBnds[0], -10);
  EXPECT_EQ(ctx->prob.findiffRelStep, nullptr);
  EXPECT_EQ(ctx->prob.xScaleFactors, nullptr);
}

// The entries that print while holding the mutex, and what they return.
struct Trigger {
  const char *name;
  int expected;
  std::function<int(VPR_context *, const std::string &badFile)> call;
};

TEST(CallsFromTheOutputRoutine, SettersRefuseInsteadOfDeadlocking) {
  const std::string good = writeScratch("maxit 9\n");
  const std::string bad = writeScratch("nosuchoption 1\n");
  ASSERT_FALSE(good.empty());
  ASSERT_FALSE(bad.empty());
  const Trigger triggers[] = {
      {"outdir warning of VPR_set_char_param", 0,
       [](VPR_context *c, const std::string &) {
         return VPR_set_char_param(c, VPR_PARAM_OUTDIR, "/nonexistent/vpr/outdir");
       }},
      {"error line of VPR_load_param_file", VPR_RC_OPTION_INVALID,
       [](VPR_context *c, const std::string &file) { return VPR_load_param_file(c, file.c_str()); }},
  };
  for (const Trigger &t : triggers) {
    for (const SetterCall &s : setterCalls(good)) {
      SCOPED_TRACE(std::string(t.name) + " -> " + s.name);
      User user;
      Owned c(newProblem(&user));
      ASSERT_NE(c.ctx, nullptr);
      int maxit = 0;
      double feastol = 0;
      VPR_get_int_param(c.ctx, VPR_PARAM_MAXIT, &maxit);
      VPR_get_double_param(c.ctx, VPR_PARAM_FEASTOL, &feastol);
      user.insideOutput = s.call;
      int outer = 1;
      runWithDeadline([&] { outer = t.call(c.ctx, bad); }, t.name);
      EXPECT_EQ(outer, t.expected);
      EXPECT_EQ(user.insideOutputResult, VPR_RC_CALL_NOT_ALLOWED) << user.log;
      expectOptionsUnchanged(c.ctx, maxit, feastol);
      // The context stays usable: the same setter works once nothing holds the mutex.
      EXPECT_GE(s.call(c.ctx), 0);
    }
  }
  unlink(good.c_str());
  unlink(bad.c_str());
}

TEST(CallsFromTheEvaluationRoutine, DriverSubContextsRefuseOptionSetters) {
  const struct {
    const char *name;
    std::function<int(VPR_context *)> call;
  } setters[] = {
      {"VPR_set_int_param", [](VPR_context *c) { return VPR_set_int_param(c, VPR_PARAM_MAXIT, 5); }},
      {"VPR_set_double_param",
       [](VPR_context *c) { return VPR_set_double_param(c, VPR_PARAM_FEASTOL, 0.5); }},
      {"VPR_set_char_param",
       [](VPR_context *c) { return VPR_set_char_param(c, VPR_PARAM_OUTNAME, "other.log"); }},
      {"VPR_set_param_by_name", [](VPR_context *c) { return VPR_set_param_by_name(c, "maxit", 5); }},
  };
  for (int kind : {2, 3, 4}) {
    for (const auto &s : setters) {
      SCOPED_TRACE(std::string(s.name) + ", kind " + std::to_string(kind));
      User user;
      Owned c(newProblem(&user, ProblemSpec(), nullptr, kind));
      ASSERT_NE(c.ctx, nullptr);
      int maxit = 0;
      double feastol = 0;
      VPR_get_int_param(c.ctx, VPR_PARAM_MAXIT, &maxit);
      VPR_get_double_param(c.ctx, VPR_PARAM_FEASTOL, &feastol);
      user.insideEval = s.call;
      double x[2], lambda[3], obj;
      runWithDeadline([&] { solve(c.ctx, &user, x, lambda, &obj); }, "VPR_solve of a sub-context");
      EXPECT_GT(user.fcCalls, 0);
      EXPECT_EQ(user.insideEvalResult, VPR_RC_CALL_NOT_ALLOWED);
      int m = 0;
      double f = 0;
      VPR_get_int_param(c.ctx, VPR_PARAM_MAXIT, &m);
      VPR_get_double_param(c.ctx, VPR_PARAM_FEASTOL, &f);
      EXPECT_EQ(m, maxit);
      EXPECT_EQ(f, feastol);
    }
  }
}

TEST(CallsFromTheEvaluationRoutine, DriverSubContextTakesOptionsBetweenSolves) {
  // The refusal is only for calls from inside the sub-context's own solve.
  User user;
  Owned c(newProblem(&user, ProblemSpec(), nullptr, 2));
  ASSERT_NE(c.ctx, nullptr);
  EXPECT_EQ(VPR_set_int_param(c.ctx, VPR_PARAM_MAXIT, 5), 0);
  int m = 0;
  VPR_get_int_param(c.ctx, VPR_PARAM_MAXIT, &m);
  EXPECT_EQ(m, 5);
}

}  // namespace
