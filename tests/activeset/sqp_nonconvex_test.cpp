// SQP solves of small nonconvex problems whose optimum is known: a code 0 must come with the
// optimal objective, never with a stationary point of the wrong kind (a maximum or a saddle),
// and an unbounded program must be reported unbounded.
#include <cmath>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_support/nlp_problems.h"
#include "test_support/solve_quiet.h"
#include "vorpex.h"

namespace {

using nlp::kInf;
using nlp::Problem;

using nlp::Solved;
using nlp::solveQuiet;

// min -x0 x1 x2  s.t.  x0 + 2 x1 + 2 x2 <= 72,  0 <= x <= (20, 11, 42), from (10, 10, 10).
// Optimum (20, 11, 15), f = -3300. Every point with two zero coordinates is stationary with
// f = 0, the largest value on the feasible set.
Problem hs36() {
  Problem p;
  p.name = "hs36";
  p.n = 3, p.m = 1;
  p.xLo = {0, 0, 0}, p.xUp = {20, 11, 42};
  p.cLo = {-kInf}, p.cUp = {72}, p.cType = {VPR_CONTYPE_LINEAR};
  p.x0 = {10, 10, 10};
  p.jacCons = {0, 0, 0}, p.jacVars = {0, 1, 2};
  p.hessRows = {0, 0, 1}, p.hessCols = {1, 2, 2};
  p.fc = [](const double *x, double *f, double *c) {
    *f = -x[0] * x[1] * x[2];
    c[0] = x[0] + 2 * x[1] + 2 * x[2];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = -x[1] * x[2], g[1] = -x[0] * x[2], g[2] = -x[0] * x[1];
    J[0] = 1, J[1] = 2, J[2] = 2;
    return 0;
  };
  p.h = [](const double *x, double s, const double *, double *H) {
    H[0] = -s * x[2], H[1] = -s * x[1], H[2] = -s * x[0];
    return 0;
  };
  p.fOpt = -3300;
  return p;
}

// min 2 - x0 x1 x2  s.t.  x0 + 2 x1 + 2 x2 - x3 = 0,  0 <= x <= (1, 1, 1, 2), from (2, 2, 2, 2).
// Optimum (2/3, 1/3, 1/3, 2), f = 52/27. The origin is stationary with f = 2, the largest
// value on the feasible set.
Problem hs41() {
  Problem p;
  p.name = "hs41";
  p.n = 4, p.m = 1;
  p.xLo = {0, 0, 0, 0}, p.xUp = {1, 1, 1, 2};
  p.cLo = {0}, p.cUp = {0}, p.cType = {VPR_CONTYPE_LINEAR};
  p.x0 = {2, 2, 2, 2};
  p.jacCons = {0, 0, 0, 0}, p.jacVars = {0, 1, 2, 3};
  p.hessRows = {0, 0, 1}, p.hessCols = {1, 2, 2};
  p.fc = [](const double *x, double *f, double *c) {
    *f = 2 - x[0] * x[1] * x[2];
    c[0] = x[0] + 2 * x[1] + 2 * x[2] - x[3];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = -x[1] * x[2], g[1] = -x[0] * x[2], g[2] = -x[0] * x[1], g[3] = 0;
    J[0] = 1, J[1] = 2, J[2] = 2, J[3] = -1;
    return 0;
  };
  p.h = [](const double *x, double s, const double *, double *H) {
    H[0] = -s * x[2], H[1] = -s * x[1], H[2] = -s * x[0];
    return 0;
  };
  p.fOpt = 52.0 / 27;
  return p;
}

// A code 0 is only given at the optimum: each of these problems has a first-order point of
// another kind (a maximum or a saddle) that the SQP steps must not stop at.
TEST(SqpNonconvex, CodeZeroOnlyAtTheOptimum) {
  struct Case {
    Problem (*make)();
    const char *hessopt;
  };
  const Case cases[] = {{hs36, "exact"},      {hs41, "exact"}, {nlp::hs33, "exact"},
                        {hs36, "bfgs"},       {hs41, "bfgs"},  {nlp::hs33, "bfgs"},
                        {nlp::hs33, "lbfgs"}};
  for (const Case &c : cases) {
    Problem p = c.make();
    SCOPED_TRACE(p.name + " " + c.hessopt);
    Solved r = solveQuiet(p, {{"algorithm", "sqp"}, {"hessopt", c.hessopt}});
    EXPECT_EQ(r.rc, 0);
    EXPECT_NEAR(r.obj, p.fOpt, 1e-6 * (1 + std::fabs(p.fOpt)));
  }
}

// min x0 x1 x2 x3 x4  s.t.  sum x^2 = 10,  x1 x2 = 5 x3 x4,  x0^3 + x1^3 = -1, from
// (-2, 1.5, 2, -1, -1); optimum f = -2.91970041. The objective falls without bound off the
// feasible set: with quasi-Newton Hessians a long QP step that multiplied the violation by
// hundreds was accepted for its objective decrease, and the next one ran out to 1e5.
TEST(SqpNonconvex, QpStepDoesNotRunOffTheFeasibleSet) {
  Problem p;
  p.name = "hs78";
  p.n = 5, p.m = 3;
  p.xLo.assign(5, -kInf), p.xUp.assign(5, kInf);
  p.cLo = {10, 0, -1}, p.cUp = {10, 0, -1};
  p.cType = {VPR_CONTYPE_QUADRATIC, VPR_CONTYPE_QUADRATIC, VPR_CONTYPE_GENERAL};
  p.x0 = {-2, 1.5, 2, -1, -1};
  for (int i = 0; i < 5; i++) p.jacCons.push_back(0), p.jacVars.push_back(i);
  for (int i = 1; i < 5; i++) p.jacCons.push_back(1), p.jacVars.push_back(i);
  p.jacCons.push_back(2), p.jacVars.push_back(0);
  p.jacCons.push_back(2), p.jacVars.push_back(1);
  p.fc = [](const double *x, double *f, double *c) {
    *f = x[0] * x[1] * x[2] * x[3] * x[4];
    c[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] + x[4] * x[4];
    c[1] = x[1] * x[2] - 5 * x[3] * x[4];
    c[2] = x[0] * x[0] * x[0] + x[1] * x[1] * x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    for (int i = 0; i < 5; i++) {
      g[i] = 1;
      for (int k = 0; k < 5; k++)
        if (k != i) g[i] *= x[k];
      J[i] = 2 * x[i];
    }
    J[5] = x[2], J[6] = x[1], J[7] = -5 * x[4], J[8] = -5 * x[3];
    J[9] = 3 * x[0] * x[0], J[10] = 3 * x[1] * x[1];
    return 0;
  };
  p.h = [](const double *, double, const double *, double *) { return 0; };
  for (const char *h : {"bfgs", "lbfgs"}) {
    SCOPED_TRACE(h);
    Solved r = solveQuiet(p, {{"algorithm", "sqp"}, {"hessopt", h}});
    EXPECT_EQ(r.rc, 0);
    EXPECT_NEAR(r.obj, -2.91970041, 1e-6);
  }
}

}  // namespace

// Distributed control of a semilinear elliptic equation (Laplacian plus u^3 = control) on a 16 x
// 16 grid. The multipliers are about 1e-3 while the penalty starts at 10: the full QP steps
// (norm 50-150) raise the violation through the cubic term by more than their objective gain
// is worth at that penalty, and were cut back by the correction and the line search for about
// ten iterations; with the penalty lowered to the multipliers' size they are taken whole and the
// solve converges in a few. The optimum comes from an interior-point solve of the same problem;
// the iteration limit is twice what full steps need.
TEST(SqpNonconvex, EllipticControlTakesFullQpSteps) {
  const Problem p = nlp::ellipticControl(16);
  const Solved ref = solveQuiet(p, {{"algorithm", "direct"}, {"opttol", "1e-10"},
                                    {"feastol", "1e-10"}});
  ASSERT_EQ(ref.rc, 0);
  const Solved r = solveQuiet(p, {{"algorithm", "sqp"}, {"maxit", "6"}});
  EXPECT_EQ(r.rc, 0);
  EXPECT_NEAR(r.obj, ref.obj, 1e-7 * (1 + std::fabs(ref.obj)));
}
