// A fixed small constrained problem shared by the driver and report tests, with evaluation
// routines that count their calls and a log sink.
//
//   minimize   f(x) = x0^2 + x1^2 + x2^2 + x3^2 + x4^2
//   subject to c0 = x0 + x1               = 1        (linear equality)
//              c1 = x2^2 + x4^2          <= 4        (quadratic, one-sided)
//              c2 = sin(x0) + x1 x3     in [0, 10]   (general, two-sided)
//              x0 >= 0, x1 <= 5, -1 <= x2 <= 1, x3 = 2 (fixed), x4 free
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>

#include "vorpex.h"

namespace test_support {

struct SmallProblemUser {
  std::string log;   // everything the library printed for the context
  int fcCalls = 0;
  int gaCalls = 0;
  int hCalls = 0;
  int fcResult = 0;  // returned by the function routine
  bool nanObjective = false;
};

inline int appendLog(const char *text, void *user) {
  static_cast<SmallProblemUser *>(user)->log.append(text);
  return 0;
}

inline int smallProblemFC(const int req, const int, const int, const int, const int,
                          const double *const x, const double *const, double *const obj,
                          double *const c, double *const, double *const, double *const,
                          double *const, void *user) {
  auto *u = static_cast<SmallProblemUser *>(user);
  if (req != VPR_EVALFC) return -1;
  u->fcCalls++;
  *obj = u->nanObjective ? NAN : x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] + x[4] * x[4];
  c[0] = x[0] + x[1];
  c[1] = x[2] * x[2] + x[4] * x[4];
  c[2] = std::sin(x[0]) + x[1] * x[3];
  return u->fcResult;
}

inline int smallProblemGA(const int req, const int, const int, const int, const int,
                          const double *const x, const double *const, double *const,
                          double *const, double *const g, double *const jac, double *const,
                          double *const, void *user) {
  if (req != VPR_EVALGA) return -1;
  static_cast<SmallProblemUser *>(user)->gaCalls++;
  for (int i = 0; i < 5; i++) g[i] = 2 * x[i];
  // Pattern order: (c0,x0) (c0,x1) (c1,x2) (c1,x4) (c2,x0) (c2,x1) (c2,x3)
  jac[0] = 1;
  jac[1] = 1;
  jac[2] = 2 * x[2];
  jac[3] = 2 * x[4];
  jac[4] = std::cos(x[0]);
  jac[5] = x[3];
  jac[6] = x[1];
  return 0;
}

inline int smallProblemH(const int req, const int, const int, const int, const int,
                         const double *const x, const double *const lambda, double *const,
                         double *const, double *const, double *const, double *const h,
                         double *const, void *user) {
  if (req != VPR_EVALH && req != VPR_EVALH_NO_F) return -1;
  static_cast<SmallProblemUser *>(user)->hCalls++;
  const double sigma = req == VPR_EVALH ? 1.0 : 0.0;
  // Pattern order: (0,0) (1,1) (2,2) (3,3) (4,4) (1,3)
  h[0] = 2 * sigma - lambda[2] * std::sin(x[0]);
  h[1] = 2 * sigma;
  h[2] = 2 * sigma + 2 * lambda[1];
  h[3] = 2 * sigma;
  h[4] = 2 * sigma + 2 * lambda[1];
  h[5] = lambda[2];
  return 0;
}

struct SmallProblemData {
  double xLo[5] = {0, -VPR_INFBOUND, -1, 2, -VPR_INFBOUND};
  double xUp[5] = {VPR_INFBOUND, 5, 1, 2, VPR_INFBOUND};
  int cType[3] = {VPR_CONTYPE_LINEAR, VPR_CONTYPE_QUADRATIC, VPR_CONTYPE_GENERAL};
  double cLo[3] = {1, -VPR_INFBOUND, 0};
  double cUp[3] = {1, 4, 10};
  int jacVars[7] = {0, 1, 2, 4, 0, 1, 3};
  int jacCons[7] = {0, 0, 1, 1, 2, 2, 2};
  int hessRows[6] = {0, 1, 2, 3, 4, 1};
  int hessCols[6] = {0, 1, 2, 3, 4, 3};
  double x0[5] = {0.5, 0.5, 0.25, 2, 1};
};

// Defines the problem on a new context whose output goes to user->log; with routines unless
// withRoutines is false; x0 given unless withStart is false.
// hessopt, when not 0, is set before the definition (it cannot change afterwards).
inline VPR_context *newSmallProblem(SmallProblemUser *user, bool withStart = true,
                                    bool withRoutines = true, int hessopt = 0) {
  SmallProblemData d;
  VPR_context *ctx = VPR_new_puts(appendLog, user);
  if (!ctx) return nullptr;
  if (hessopt) VPR_set_int_param(ctx, VPR_PARAM_HESSOPT, hessopt);
  if (VPR_init_problem(ctx, 5, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_GENERAL, d.xLo, d.xUp, 3,
                       d.cType, d.cLo, d.cUp, 7, d.jacVars, d.jacCons, 6, d.hessRows, d.hessCols,
                       withStart ? d.x0 : nullptr, nullptr) != 0) {
    VPR_free(&ctx);
    return nullptr;
  }
  if (withRoutines) {
    VPR_set_func_callback(ctx, smallProblemFC);
    VPR_set_grad_callback(ctx, smallProblemGA);
    VPR_set_hess_callback(ctx, smallProblemH);
  }
  return ctx;
}

// Replaces the blank-padded numbers ("  12.34500") of the lines that start with one of the
// timing labels by "<t>", so that a report can be compared byte for byte.
inline std::string maskTimeLine(const std::string &line) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    size_t j = i;
    while (j < line.size() && line[j] == ' ') j++;
    size_t k = j;
    while (k < line.size() && ((line[k] >= '0' && line[k] <= '9') || line[k] == '.')) k++;
    if (k > j && line.find('.', j) < k) {
      out += "<t>";
      i = k;
    } else {
      out += line[i];
      i++;
    }
  }
  return out;
}

inline std::string maskTimes(const std::string &text) {
  static const char *const labels[] = {"Total program time", "Time spent in evaluations"};
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(pos, end - pos);
    for (const char *label : labels)
      if (line.rfind(label, 0) == 0) line = maskTimeLine(line);
    out += line;
    pos = end;
  }
  return out;
}

}  // namespace test_support
