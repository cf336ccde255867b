// SQP solves of small nonconvex problems whose optimum is known: a code 0 must come with the
// optimal objective, never with a stationary point of the wrong kind (a maximum or a saddle),
// and an unbounded program must be reported unbounded.
#include <cmath>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

using nlp::kInf;
using nlp::Problem;

struct Result {
  int rc = 0;
  double obj = 0;
  std::vector<double> x;
};

int quiet(const char *, void *) { return 0; }

Result solve(Problem p, const std::vector<std::pair<std::string, std::string>> &opts) {
  Result r;
  VPR_context *ctx = VPR_new_puts(quiet, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  for (auto &o : opts)
    EXPECT_EQ(VPR_set_char_param_by_name(ctx, o.first.c_str(), o.second.c_str()), 0) << o.first;
  EXPECT_EQ(nlp::defineClassic(ctx, p), 0);
  r.x.assign(p.n, 0.0);
  std::vector<double> lambda(p.n + p.m, 0.0);
  r.rc = VPR_solve(ctx, r.x.data(), lambda.data(), 0, &r.obj, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &p);
  VPR_free(&ctx);
  return r;
}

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

// min (x0 - 1)(x0 - 2)(x0 - 3) + x2  s.t.  x2^2 - x0^2 - x1^2 >= 0,  x0^2 + x1^2 + x2^2 >= 4,
// x >= 0, x2 <= 5, from (0, 0, 3). Optimum (0, sqrt 2, sqrt 2), f = sqrt 2 - 6. The point
// (0, 0, 2) is a saddle with f = -4: the bound x1 >= 0 is active with a zero multiplier and
// the Lagrangian curves down along x1.
Problem hs33() {
  Problem p;
  p.name = "hs33";
  p.n = 3, p.m = 2;
  p.xLo = {0, 0, 0}, p.xUp = {kInf, kInf, 5};
  p.cLo = {0, 4}, p.cUp = {kInf, kInf}, p.cType = {VPR_CONTYPE_QUADRATIC, VPR_CONTYPE_QUADRATIC};
  p.x0 = {0, 0, 3};
  p.jacCons = {0, 0, 0, 1, 1, 1}, p.jacVars = {0, 1, 2, 0, 1, 2};
  p.hessRows = {0, 1, 2}, p.hessCols = {0, 1, 2};
  p.fc = [](const double *x, double *f, double *c) {
    *f = (x[0] - 1) * (x[0] - 2) * (x[0] - 3) + x[2];
    c[0] = x[2] * x[2] - x[0] * x[0] - x[1] * x[1];
    c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 3 * x[0] * x[0] - 12 * x[0] + 11, g[1] = 0, g[2] = 1;
    J[0] = -2 * x[0], J[1] = -2 * x[1], J[2] = 2 * x[2];
    J[3] = 2 * x[0], J[4] = 2 * x[1], J[5] = 2 * x[2];
    return 0;
  };
  p.h = [](const double *x, double s, const double *l, double *H) {
    H[0] = s * (6 * x[0] - 12) - 2 * l[0] + 2 * l[1];
    H[1] = -2 * l[0] + 2 * l[1];
    H[2] = 2 * l[0] + 2 * l[1];
    return 0;
  };
  p.fOpt = std::sqrt(2.0) - 6;
  return p;
}

// A code 0 is only given at the optimum: each of these problems has a first-order point of
// another kind (a maximum or a saddle) that the SQP steps must not stop at.
TEST(SqpNonconvex, CodeZeroOnlyAtTheOptimum) {
  struct Case {
    Problem (*make)();
    const char *hessopt;
  };
  const Case cases[] = {{hs36, "exact"}, {hs41, "exact"}, {hs33, "exact"},
                        {hs36, "bfgs"},  {hs41, "bfgs"}};
  for (const Case &c : cases) {
    Problem p = c.make();
    SCOPED_TRACE(p.name + " " + c.hessopt);
    Result r = solve(p, {{"algorithm", "sqp"}, {"hessopt", c.hessopt}});
    EXPECT_EQ(r.rc, 0);
    EXPECT_NEAR(r.obj, p.fOpt, 1e-6 * (1 + std::fabs(p.fOpt)));
  }
}

// min -x0 s.t. x0 x1 <= 1, 0 <= x1 <= 1, x0 free: unbounded along x1 = 0. The SQP method
// must end with the unbounded code once the objective passes -objrange.
TEST(SqpNonconvex, UnboundedNonlinearProgram) {
  Problem p;
  p.name = "unbounded_nlp";
  p.n = 2, p.m = 1;
  p.xLo = {-kInf, 0}, p.xUp = {kInf, 1};
  p.cLo = {-kInf}, p.cUp = {1}, p.cType = {VPR_CONTYPE_QUADRATIC};
  p.x0 = {0, 0.5};
  p.jacCons = {0, 0}, p.jacVars = {0, 1};
  p.hessRows = {0}, p.hessCols = {1};
  p.fc = [](const double *x, double *f, double *c) {
    *f = -x[0];
    c[0] = x[0] * x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = -1, g[1] = 0, J[0] = x[1], J[1] = x[0];
    return 0;
  };
  p.h = [](const double *, double, const double *l, double *H) {
    H[0] = l[0];
    return 0;
  };
  for (const char *h : {"exact", "bfgs"}) {
    SCOPED_TRACE(h);
    Result r = solve(p, {{"algorithm", "sqp"}, {"hessopt", h}});
    EXPECT_EQ(r.rc, VPR_RC_UNBOUNDED_OBJECTIVE);
    EXPECT_LE(r.obj, -1e20);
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
    Result r = solve(p, {{"algorithm", "sqp"}, {"hessopt", h}});
    EXPECT_EQ(r.rc, 0);
    EXPECT_NEAR(r.obj, -2.91970041, 1e-6);
  }
}

}  // namespace
