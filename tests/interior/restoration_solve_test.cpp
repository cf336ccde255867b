// Solves through the classic interface that exercise the switches between main and restoration
// mode and the penalty-barrier constraints: an infeasible start that the main mode cannot repair
// by itself, an infeasible problem, and penalised rows under the options that shape them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

using nlp::kInf;
using nlp::Problem;

// min x0  s.t.  x0^2 - x1 - 1 = 0,  x0 - x2 - 0.5 = 0,  x1, x2 >= 0, from (-2, 1, 1). From this
// start the linearised equalities and the bounds are inconsistent along every Newton step, so a
// line-search method without a feasibility phase stalls at an infeasible point. Optimum 1 at
// (1, 0, 0.5).
Problem blockedStart() {
  Problem p;
  p.name = "blocked_start";
  p.n = 3, p.m = 2;
  p.xLo = {-kInf, 0, 0}, p.xUp = {kInf, kInf, kInf};
  p.cLo = {1, 0.5}, p.cUp = {1, 0.5};
  p.cType = {VPR_CONTYPE_QUADRATIC, VPR_CONTYPE_LINEAR};
  p.x0 = {-2, 1, 1};
  p.jacCons = {0, 0, 1, 1}, p.jacVars = {0, 1, 0, 2};
  p.hessRows = {0}, p.hessCols = {0};
  p.fc = [](const double *x, double *f, double *c) {
    *f = x[0];
    c[0] = x[0] * x[0] - x[1];
    c[1] = x[0] - x[2];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 1, g[1] = 0, g[2] = 0;
    J[0] = 2 * x[0], J[1] = -1, J[2] = 1, J[3] = -1;
    return 0;
  };
  p.h = [](const double *, double, const double *l, double *H) {
    H[0] = 2 * l[0];
    return 0;
  };
  p.fOpt = 1;
  return p;
}

// Two disjoint disks: x0^2 + x1^2 <= 1 and (x0 - 3)^2 + x1^2 <= 1 have no common point; the
// least infeasible points lie on the segment between the disks.
Problem disjointDisks() {
  Problem p;
  p.name = "disjoint_disks";
  p.n = 2, p.m = 2;
  p.xLo = {-kInf, -kInf}, p.xUp = {kInf, kInf};
  p.cLo = {-kInf, -kInf}, p.cUp = {1, 1};
  p.cType = {VPR_CONTYPE_QUADRATIC, VPR_CONTYPE_QUADRATIC};
  p.x0 = {1.2, 0.7};
  p.jacCons = {0, 0, 1, 1}, p.jacVars = {0, 1, 0, 1};
  p.hessRows = {0, 1}, p.hessCols = {0, 1};
  p.fc = [](const double *x, double *f, double *c) {
    *f = x[0] + x[1];
    c[0] = x[0] * x[0] + x[1] * x[1];
    c[1] = (x[0] - 3) * (x[0] - 3) + x[1] * x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 1, g[1] = 1;
    J[0] = 2 * x[0], J[1] = 2 * x[1], J[2] = 2 * (x[0] - 3), J[3] = 2 * x[1];
    return 0;
  };
  p.h = [](const double *, double, const double *l, double *H) {
    H[0] = 2 * (l[0] + l[1]), H[1] = 2 * (l[0] + l[1]);
    return 0;
  };
  return p;
}

struct Outcome {
  int rc = 0;
  double obj = NAN;
  std::vector<double> x, lambda;
  std::string log;
};

// The output callback gets the solve's user pointer (the problem), so the text goes to a
// buffer of the test itself.
std::string gLog;
int capture(const char *s, void *) {
  gLog.append(s);
  return (int)std::string(s).size();
}

Outcome solve(Problem p, const std::vector<std::pair<std::string, std::string>> &opts) {
  Outcome o;
  gLog.clear();
  VPR_context *ctx = VPR_new_puts(capture, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_char_param_by_name(ctx, "algorithm", "direct");
  VPR_set_char_param_by_name(ctx, "linsolver", "mklpardiso");
  for (auto &kv : opts) EXPECT_EQ(VPR_set_char_param_by_name(ctx, kv.first.c_str(), kv.second.c_str()), 0) << kv.first;
  EXPECT_EQ(nlp::defineClassic(ctx, p), 0);
  o.x.assign(p.n, 0.0);
  o.lambda.assign(p.m + p.n, 0.0);
  o.rc = VPR_solve(ctx, o.x.data(), o.lambda.data(), 0, &o.obj, nullptr, nullptr, nullptr,
                   nullptr, nullptr, &p);
  VPR_free(&ctx);
  o.log = gLog;
  return o;
}

TEST(RestorationSolve, Explore) {
  for (const char *rule : {"moderate", "aggressive"}) {
    Outcome o = solve(blockedStart(), {{"bar_switchrule", rule}, {"outlev", "3"}});
    std::printf("rule %s rc %d obj %g x %g %g %g\n%s\n", rule, o.rc, o.obj, o.x[0], o.x[1], o.x[2], std::getenv("SHOWLOG") ? o.log.c_str() : "");
    Outcome d = solve(disjointDisks(), {{"bar_switchrule", rule}, {"outlev", "3"}});
    std::printf("disks rule %s rc %d x %g %g\n%s\n", rule, d.rc, d.x[0], d.x[1], std::getenv("SHOWLOG") ? d.log.c_str() : "");
  }
}

}  // namespace
namespace {
Problem blockedAt(double a, double b, double x0) {
  Problem p = blockedStart();
  p.cLo = {-a, b}, p.cUp = {-a, b};
  p.x0 = {x0, 1, 1};
  return p;
}
TEST(RestorationSolve, Explore2) {
  for (double a : {-1.0, -0.5, 0.0}) for (double b : {0.5, 1.0}) for (double x0 : {-2.0, -3.0, -1.5})
  for (const char *obj : {"none", "scalarprox"}) {
    Outcome o = solve(blockedAt(a, b, x0), {{"bar_switchrule", "aggressive"}, {"outlev", "3"}, {"bar_switchobj", obj}});
    bool sw = o.log.find("Switching to") != std::string::npos, back = o.log.find("Switching back") != std::string::npos;
    std::printf("a %g b %g x0 %g %s rc %d obj %g x %g %g %g in %d back %d\n", a, b, x0, obj, o.rc, o.obj, o.x[0], o.x[1], o.x[2], sw, back);
  }
  for (const char *pc : {"all", "equalities"}) {
    Outcome d = solve(disjointDisks(), {{"bar_penaltycons", pc}, {"outlev", "3"}});
    std::printf("disks %s rc %d x %g %g\n", pc, d.rc, d.x[0], d.x[1]);
  }
}
}
namespace {
TEST(RestorationSolve, Explore3) {
  std::vector<std::vector<double>> starts = {{1.2, 0.7}, {0, 0}, {5, 5}, {1.5, 2}, {-1, 1}, {2.5, -0.3}};
  std::vector<std::vector<std::pair<std::string, std::string>>> optsets = {
    {{"bar_switchrule", "aggressive"}}, {{"bar_penaltycons", "all"}}, {{"bar_penaltycons", "all"}, {"bar_murule", "monotone"}},
    {{"bar_switchrule", "aggressive"}, {"bar_murule", "monotone"}}, {{"bar_switchrule", "aggressive"}, {"bar_murule", "adaptive"}},
    {{"bar_penaltycons", "all"}, {"bar_murule", "adaptive"}}, {{"bar_switchrule", "aggressive"}, {"bar_switchobj", "none"}}};
  for (auto &s : starts) for (size_t k = 0; k < optsets.size(); k++) {
    Problem p = disjointDisks(); p.x0 = s;
    Outcome d = solve(p, optsets[k]);
    std::printf("disks start %g %g opts %zu rc %d x %g %g\n", s[0], s[1], k, d.rc, d.x[0], d.x[1]);
  }
}
}
