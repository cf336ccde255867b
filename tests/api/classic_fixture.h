// Test helpers for the classic interface: a context whose output is captured, and a small
// valid problem whose arguments a test can change one at a time.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/runtime.h"

// A context whose text output goes into a string.
class CapturedContext {
 public:
  CapturedContext() { ctx = VPR_new_puts(&CapturedContext::capture, &out); }
  ~CapturedContext() {
    if (ctx) VPR_free(&ctx);
  }
  CapturedContext(const CapturedContext &) = delete;
  CapturedContext &operator=(const CapturedContext &) = delete;

  // Returns the text written so far and forgets it.
  std::string take() {
    std::string s;
    s.swap(out);
    return s;
  }

  VPR_context *ctx = nullptr;
  std::string out;

 private:
  static int capture(const char *text, void *user) {
    static_cast<std::string *>(user)->append(text);
    return 0;
  }
};

// Arguments of VPR_init_problem64 for a small valid problem: 4 variables, 3 constraints
// (c0 linear, c1 quadratic range, c2 general equality), 6 Jacobian entries and 5 Hessian
// entries in the upper triangle.
struct ProblemArgs {
  int n = 4;
  int objGoal = VPR_OBJGOAL_MINIMIZE;
  int objType = VPR_OBJTYPE_GENERAL;
  std::vector<double> xLo{-1.0, 0.0, -VPR_INFBOUND, 2.0};
  std::vector<double> xUp{1.0, VPR_INFBOUND, 5.0, 2.0};
  int m = 3;
  std::vector<int> cType{VPR_CONTYPE_LINEAR, VPR_CONTYPE_QUADRATIC, VPR_CONTYPE_GENERAL};
  std::vector<double> cLo{-VPR_INFBOUND, -1.0, 3.0};
  std::vector<double> cUp{10.0, 4.0, 3.0};
  long long nnzJ = 6;
  std::vector<int> jacVars{0, 1, 1, 2, 3, 0};
  std::vector<int> jacCons{0, 0, 1, 1, 2, 2};
  long long nnzH = 5;
  std::vector<int> hessRows{0, 0, 1, 2, 3};
  std::vector<int> hessCols{0, 1, 1, 3, 3};
  std::vector<double> x0{0.5, 1.0, 2.0, 2.0};
  std::vector<double> lambda0{1, 2, 3, 4, 5, 6, 7};
  bool giveX0 = true, giveLambda0 = true;

  static const double *ptr(const std::vector<double> &v) { return v.empty() ? nullptr : v.data(); }
  static const int *ptr(const std::vector<int> &v) { return v.empty() ? nullptr : v.data(); }

  int define(VPR_context *ctx) const {
    return VPR_init_problem64(ctx, n, objGoal, objType, ptr(xLo), ptr(xUp), m, ptr(cType),
                              ptr(cLo), ptr(cUp), nnzJ, ptr(jacVars), ptr(jacCons), nnzH,
                              ptr(hessRows), ptr(hessCols), giveX0 ? ptr(x0) : nullptr,
                              giveLambda0 ? ptr(lambda0) : nullptr);
  }
};
