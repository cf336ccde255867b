// The iteration table of a whole solve prints the objective in the caller's units: with the
// objective scaled inside (scale on, a large gradient, or the caller's own objective factor) and
// for both goals, the first line is f(x0) and the last line the returned objective.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

// The text sink receives the solve's userParams, which the evaluation routines read as the
// problem: one record serves both.
struct LoggedProblem : nlp::Problem {
  std::string log;
};

int collect(const char *text, void *up) {
  static_cast<LoggedProblem *>(up)->log += text;
  return 0;
}

// sgn * 1000 ((x0 - 1)^2 + (x1 - 2)^2 + x0 x1) with x0 + x1 >= 1: the start gradient is in the
// thousands, so scale 1 gives an objective factor near 100 / 4000.
nlp::Problem bigObjective(int goal) {
  nlp::Problem p;
  const double sgn = goal == VPR_OBJGOAL_MAXIMIZE ? -1.0 : 1.0;
  p.n = 2, p.m = 1, p.objGoal = goal;
  p.xLo = {-10, -10}, p.xUp = {10, 10}, p.x0 = {3, 3};
  p.cLo = {1}, p.cUp = {nlp::kInf}, p.cType = {VPR_CONTYPE_LINEAR};
  p.jacCons = {0, 0}, p.jacVars = {0, 1};
  p.hessRows = {0, 0, 1}, p.hessCols = {0, 1, 1};
  p.fc = [sgn](const double *x, double *f, double *c) {
    *f = sgn * 1000 * ((x[0] - 1) * (x[0] - 1) + (x[1] - 2) * (x[1] - 2) + x[0] * x[1]);
    c[0] = x[0] + x[1];
    return 0;
  };
  p.ga = [sgn](const double *x, double *g, double *J) {
    g[0] = sgn * 1000 * (2 * (x[0] - 1) + x[1]);
    g[1] = sgn * 1000 * (2 * (x[1] - 2) + x[0]);
    J[0] = J[1] = 1;
    return 0;
  };
  p.h = [sgn](const double *, double s, const double *, double *H) {
    H[0] = s * sgn * 2000, H[1] = s * sgn * 1000, H[2] = s * sgn * 2000;
    return 0;
  };
  return p;
}

// Objective column of every iteration line (the lines between the table header's rule and the
// next blank line).
std::vector<double> objectiveColumn(const std::string &log) {
  std::vector<double> v;
  std::istringstream in(log);
  bool inTable = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("--------  ----", 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    std::istringstream f(line);
    long iter;
    double obj;
    if (!(f >> iter >> obj)) {
      inTable = false;
      continue;
    }
    v.push_back(obj);
  }
  return v;
}

struct Case {
  int goal, scale;
  double callerObjFactor;  // 0: none
};

class IterationLines : public ::testing::TestWithParam<Case> {};

TEST_P(IterationLines, ObjectiveInTheCallersUnits) {
  const Case c = GetParam();
  LoggedProblem p;
  static_cast<nlp::Problem &>(p) = bigObjective(c.goal);
  std::string &log = p.log;
  VPR_context *ctx = VPR_new_puts(collect, &p);
  ASSERT_NE(ctx, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 3);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_int_param(ctx, VPR_PARAM_SCALE, c.scale);
  ASSERT_EQ(nlp::defineClassic(ctx, p), 0);
  if (c.callerObjFactor > 0) {
    ASSERT_EQ(VPR_set_obj_scaling(ctx, c.callerObjFactor), 0);
  }
  std::vector<double> x(2), lambda(3);
  double obj = NAN;
  const int rc = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr,
                           nullptr, nullptr, &p);
  VPR_free(&ctx);
  ASSERT_EQ(rc, 0) << log;
  const std::vector<double> col = objectiveColumn(log);
  ASSERT_GE(col.size(), 2u) << log;
  double f0;
  std::vector<double> c0(1);
  p.fc(p.x0.data(), &f0, c0.data());
  EXPECT_NEAR(col.front(), f0, 1e-6 * std::fabs(f0)) << log;
  EXPECT_NEAR(col.back(), obj, 1e-6 * std::max(1.0, std::fabs(obj))) << log;
}

INSTANTIATE_TEST_SUITE_P(Solves, IterationLines,
                         ::testing::Values(Case{VPR_OBJGOAL_MINIMIZE, 0, 0},
                                           Case{VPR_OBJGOAL_MINIMIZE, 1, 0},
                                           Case{VPR_OBJGOAL_MAXIMIZE, 1, 0},
                                           Case{VPR_OBJGOAL_MINIMIZE, 2, 0.001},
                                           Case{VPR_OBJGOAL_MAXIMIZE, 2, 0.001}));

}  // namespace
