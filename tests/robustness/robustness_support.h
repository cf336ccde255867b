// Shared pieces of the robustness tests: a run-with-deadline helper for calls that used to hang
// or deadlock, and the small problem every case uses:
//
//   minimize   (x0 - 1)^2 + (x1 - 2)^2
//   subject to 0 <= x0 + x1 <= 10,   -10 <= x0, x1 <= 10,   start (0.5, 0.5).
//
// Its optimum is (1, 2) with objective 0; at the start point f = 2.5, gradient (-1, -3) and the
// one Jacobian row (1, 1).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "vorpex.h"

namespace robustness {

// Runs call on a thread of its own and waits at most limit for it. A call that does not finish
// (a hang or a deadlock) ends this test process with a failure message: the thread cannot be
// stopped, and the test must fail rather than stall the suite.
inline void runWithDeadline(const std::function<void()> &call, const char *what,
                            std::chrono::seconds limit = std::chrono::seconds(20)) {
  auto task = std::make_shared<std::packaged_task<void()>>(call);
  std::future<void> done = task->get_future();
  std::thread worker([task] { (*task)(); });
  if (done.wait_for(limit) != std::future_status::ready) {
    fprintf(stderr, "FAILED: %s did not finish within %lld seconds (hang or deadlock).\n", what,
            (long long)limit.count());
    fflush(stderr);
    std::_Exit(3);
  }
  worker.join();
  done.get();
}

// What the evaluation and output routines of a context share with the test.
struct User {
  std::string log;
  VPR_context *ctx = nullptr;
  int fcCalls = 0;
  int gaCalls = 0;
  // Entries of the analytic derivatives the gradient routine replaces (index -1: none).
  int badGradIndex = -1;
  int badJacIndex = -1;
  double badValue = NAN;
  // Run once from inside the function routine, with its result kept.
  std::function<int(VPR_context *)> insideEval;
  int insideEvalResult = 1;
  // Run once from inside the output routine, with its result kept.
  std::function<int(VPR_context *)> insideOutput;
  int insideOutputResult = 1;
  bool outputBusy = false;
};

inline double objective(const double *x) {
  return (x[0] - 1) * (x[0] - 1) + (x[1] - 2) * (x[1] - 2);
}

inline int appendLog(const char *text, void *userParams) {
  auto *u = static_cast<User *>(userParams);
  u->log.append(text);
  if (u->insideOutput && !u->outputBusy) {
    u->outputBusy = true;
    auto action = std::move(u->insideOutput);
    u->insideOutput = nullptr;
    u->insideOutputResult = action(u->ctx);
    u->outputBusy = false;
  }
  return 0;
}

inline int evalFC(const int req, const int, const int, const int, const int, const double *x,
                  const double *, double *obj, double *c, double *, double *, double *, double *,
                  void *userParams) {
  auto *u = static_cast<User *>(userParams);
  if (req != VPR_EVALFC) return -1;
  u->fcCalls++;
  if (u->insideEval) {
    auto action = std::move(u->insideEval);
    u->insideEval = nullptr;
    u->insideEvalResult = action(u->ctx);
  }
  *obj = objective(x);
  c[0] = x[0] + x[1];
  return 0;
}

inline int evalGA(const int req, const int, const int, const int, const int, const double *x,
                  const double *, double *, double *, double *g, double *jac, double *, double *,
                  void *userParams) {
  auto *u = static_cast<User *>(userParams);
  if (req != VPR_EVALGA) return -1;
  u->gaCalls++;
  g[0] = 2 * (x[0] - 1);
  g[1] = 2 * (x[1] - 2);
  jac[0] = 1;
  jac[1] = 1;
  if (u->badGradIndex >= 0) g[u->badGradIndex] = u->badValue;
  if (u->badJacIndex >= 0) jac[u->badJacIndex] = u->badValue;
  return 0;
}

struct ProblemSpec {
  double x0[2] = {0.5, 0.5};
  double lambda0[3] = {0, 0, 0};
  bool giveStart = true;
  bool giveLambda = false;
  bool routines = true;
  int jacVars[2] = {0, 1};
  int jacCons[2] = {0, 0};
};

// A context on user's output routine with the problem defined (quasi-Newton Hessians, the
// function and gradient routines registered unless spec says otherwise); settings runs before the
// definition (for options such as gradopt or datacheck that must come first). nullptr when the
// definition failed (its code in *rc).
inline VPR_context *newProblem(User *user, const ProblemSpec &spec = ProblemSpec(),
                               const std::function<void(VPR_context *)> &settings = nullptr,
                               int kind = 0, int *rc = nullptr) {
  VPR_context *ctx = kind ? VPR_new_puts_subproblem(appendLog, user, kind)
                          : VPR_new_puts(appendLog, user);
  if (!ctx) return nullptr;
  user->ctx = ctx;
  // Quasi-Newton Hessians: the problem needs no Hessian routine.
  VPR_set_int_param(ctx, VPR_PARAM_HESSOPT, VPR_HESSOPT_BFGS);
  if (settings) settings(ctx);
  const double xLo[2] = {-10, -10}, xUp[2] = {10, 10};
  const int cType[1] = {VPR_CONTYPE_LINEAR};
  const double cLo[1] = {0}, cUp[1] = {10};
  int r = VPR_init_problem(ctx, 2, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_GENERAL, xLo, xUp, 1, cType,
                           cLo, cUp, 2, spec.jacVars, spec.jacCons, 0, nullptr, nullptr,
                           spec.giveStart ? spec.x0 : nullptr,
                           spec.giveLambda ? spec.lambda0 : nullptr);
  if (rc) *rc = r;
  if (r != 0) {
    VPR_free(&ctx);
    user->ctx = nullptr;
    return nullptr;
  }
  if (spec.routines) {
    VPR_set_func_callback(ctx, evalFC);
    VPR_set_grad_callback(ctx, evalGA);
  }
  return ctx;
}

// Answers one request rc (1: values, 2: derivatives) of a reverse-communication
// VPR_check_first_ders with the problem's values at x, the bad entries of bad replaced, and
// returns the next result.
inline int answerCheck(VPR_context *ctx, double *x, int method, int rc, const User &bad) {
  double obj = 0, c[1] = {0}, g[2] = {0, 0}, jac[2] = {0, 0};
  if (rc == 1) {
    obj = objective(x);
    c[0] = x[0] + x[1];
  } else {
    g[0] = 2 * (x[0] - 1);
    g[1] = 2 * (x[1] - 2);
    jac[0] = jac[1] = 1;
    if (bad.badGradIndex >= 0) g[bad.badGradIndex] = bad.badValue;
    if (bad.badJacIndex >= 0) jac[bad.badJacIndex] = bad.badValue;
  }
  return VPR_check_first_ders(ctx, x, method, 1e-6, 1e-6, 0, obj, c, g, jac, nullptr);
}

// Runs a whole reverse-communication check; its final result.
inline int reverseCheck(VPR_context *ctx, double *x, int method, const User &bad) {
  int rc = VPR_check_first_ders(ctx, x, method, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr);
  for (int guard = 0; rc > 0 && guard < 20; guard++) rc = answerCheck(ctx, x, method, rc, bad);
  return rc;
}

// A context freed at the end of the test.
struct Owned {
  VPR_context *ctx;
  explicit Owned(VPR_context *c) : ctx(c) {}
  ~Owned() {
    if (ctx) VPR_free(&ctx);
  }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
};

inline int solve(VPR_context *ctx, User *user, double *x, double *lambda, double *obj) {
  return VPR_solve(ctx, x, lambda, 0, obj, nullptr, nullptr, nullptr, nullptr, nullptr, user);
}

inline bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

}  // namespace robustness
