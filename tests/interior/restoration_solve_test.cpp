// Solves through the classic interface that exercise the switches between main and restoration
// mode and the penalty-barrier constraints: an infeasible start that the main mode cannot repair
// by itself, an infeasible problem, and penalised rows under the options that shape them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "context/context.h"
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

// The two disjoint disks of the shared collection from another start: no common point; the
// least infeasible points lie on the segment between the disks.
Problem disjointDisks() {
  Problem p = nlp::disjointDisks();
  p.x0 = {1.2, 0.7};
  return p;
}

struct Outcome {
  int rc = 0;
  double obj = NAN;
  std::vector<double> x, lambda;
  std::string log;
  int restorations = 0, finalMode = 0;  // restoration phases entered, barrier mode at the end
  int barFeasible = -1, relaxcons = -1;  // the two options after the solve
  int elastic = -1;                      // elastic variables of the last run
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
  o.restorations = ctx->ps.bar.restorationCount;
  o.finalMode = ctx->ps.bar.barrierMode;
  o.elastic = ctx->ps.bar.numElastic;
  VPR_get_int_param(ctx, VPR_PARAM_BAR_FEASIBLE, &o.barFeasible);
  VPR_get_int_param(ctx, VPR_PARAM_BAR_RELAXCONS, &o.relaxcons);
  VPR_free(&ctx);
  o.log = gLog;
  return o;
}

// min x0 s.t. x0^2 - x1 = 0, x0 - x2 = 0.5, x1, x2 >= 0 from (-2, 1, 1): the blocked start
// above with other right-hand sides. Its optimum is x0 = 0.5 + x2 >= 0.5, so 0.5 at
// (0.5, 0.25, 0); from this start the main mode stalls and restoration takes over.
Problem blockedShifted() {
  Problem p = blockedStart();
  p.name = "blocked_shifted";
  p.cLo = {0, 0.5}, p.cUp = {0, 0.5};
  p.fOpt = 0.5;
  return p;
}

TEST(RestorationSolve, InfeasibleStartEntersRestorationAndResumes) {
  for (const char *prox : {"none", "scalarprox", "diagprox"}) {
    Outcome o = solve(blockedShifted(), {{"bar_switchrule", "aggressive"}, {"bar_switchobj", prox}});
    SCOPED_TRACE(prox);
    EXPECT_EQ(o.rc, 0);
    EXPECT_GE(o.restorations, 1);
    EXPECT_EQ(o.finalMode, 2);  // ended in main mode
    EXPECT_NEAR(o.obj, 0.5, 1e-6);
    EXPECT_NEAR(o.x[0], 0.5, 1e-5);
    EXPECT_NEAR(o.x[1], 0.25, 1e-5);
    EXPECT_NEAR(o.x[2], 0.0, 1e-5);
    nlp::Kkt k = nlp::kktResiduals(blockedShifted(), o.x.data(), o.lambda.data());
    EXPECT_LE(k.feas, 1e-6);
    EXPECT_LE(k.stat, 1e-5);
    // The options restoration changes for its run are the caller's again.
    EXPECT_EQ(o.barFeasible, 0);
    EXPECT_EQ(o.relaxcons, 2);
  }
}

// The default switching rule (moderate for this problem) judges only CG steps. With the cg
// algorithm every step is one: the same start enters restoration and resumes in main mode. The
// direct algorithm's steps repair the infeasibility by themselves and need no restoration.
TEST(RestorationSolve, DefaultRuleEntersRestorationWithCgSteps) {
  Outcome o = solve(blockedShifted(), {{"algorithm", "cg"}});
  EXPECT_EQ(o.rc, 0);
  EXPECT_GE(o.restorations, 1);
  EXPECT_EQ(o.finalMode, 2);
  EXPECT_NEAR(o.obj, 0.5, 1e-6);
  Outcome d = solve(blockedShifted(), {});
  EXPECT_EQ(d.rc, 0);
  EXPECT_EQ(d.finalMode, 2);
  EXPECT_NEAR(d.obj, 0.5, 1e-6);
}

// The runs of one solve share one log: the iteration-0 line and its header appear once, however
// many runs the mode switches take.
TEST(RestorationSolve, ReRunsPrintNoSecondHeader) {
  Outcome o = solve(blockedShifted(), {{"bar_switchrule", "aggressive"}, {"outlev", "3"}});
  ASSERT_EQ(o.rc, 0);
  ASSERT_GE(o.restorations, 1);
  size_t count = 0;
  for (size_t at = o.log.find("  Iter "); at != std::string::npos; at = o.log.find("  Iter ", at + 1))
    count++;
  EXPECT_EQ(count, 1u) << o.log;
}

// Two disjoint disks: restoration finds the least infeasible point (1.5, 0), between the disks,
// and the solve ends as infeasible; the options it changed are given back although the solve
// ended inside restoration.
TEST(RestorationSolve, DisjointDisksEndInfeasible) {
  const std::vector<std::vector<double>> starts = {{1.2, 0.7}, {0, 0}, {5, 5}, {2.5, -0.3}};
  for (const auto &s : starts) {
    Problem p = disjointDisks();
    p.x0 = s;
    Outcome o = solve(p, {{"bar_switchrule", "aggressive"}, {"bar_murule", "monotone"}});
    SCOPED_TRACE(std::to_string(s[0]) + ", " + std::to_string(s[1]));
    EXPECT_EQ(o.rc, VPR_RC_INFEASIBLE_STATIONARY);
    EXPECT_GE(o.restorations, 1);
    EXPECT_EQ(o.finalMode, 3);  // the solve ended inside restoration
    EXPECT_NEAR(o.x[0], 1.5, 1e-4);
    EXPECT_NEAR(o.x[1], 0.0, 1e-4);
    EXPECT_EQ(o.barFeasible, 0);
    EXPECT_EQ(o.relaxcons, 2);
  }
}

// min x0^2 + x1^2 over the same two disjoint disks, from (1.2, 0.5) inside the first one's
// reach: no feasible point, and the squared violation (x0^2 + x1^2 - 1)^2 + ((x0 - 3)^2 + x1^2 -
// 1)^2 is stationary at (1.5, 0), midway between the disks. Every algorithm with its default
// switching and mu rules (the direct one with each linear solver, the dense null-space one
// included) must report the infeasible stationary point there rather than run to the iteration
// limit: the direct steps stall near x0 = 1.44 once the linearised rows have no solution, and
// their row multipliers grow without bound there; the solve must leave that path before they
// overflow, so the multipliers it returns are finite.
TEST(RestorationSolve, DisjointDisksLeastSquaresObjectiveEveryAlgorithm) {
  Problem p = nlp::disjointDisks();
  p.name = "disjoint_disks_sq";
  p.x0 = {1.2, 0.5};
  p.fc = [](const double *x, double *f, double *c) {
    *f = x[0] * x[0] + x[1] * x[1];
    c[0] = x[0] * x[0] + x[1] * x[1];
    c[1] = (x[0] - 3) * (x[0] - 3) + x[1] * x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 2 * x[0], g[1] = 2 * x[1];
    J[0] = 2 * x[0], J[1] = 2 * x[1], J[2] = 2 * (x[0] - 3), J[3] = 2 * x[1];
    return 0;
  };
  p.h = [](const double *, double s, const double *l, double *H) {
    H[0] = 2 * s + 2 * (l[0] + l[1]), H[1] = 2 * s + 2 * (l[0] + l[1]);
    return 0;
  };
  struct Case {
    const char *algorithm, *linsolver;
  } cases[] = {{"direct", "auto"},       {"direct", "ma27"}, {"direct", "ma57"},
               {"direct", "mklpardiso"}, {"direct", "qr"},   {"cg", "auto"},
               {"active", "auto"},       {"sqp", "auto"}};
  for (const Case &c : cases) {
    Outcome o = solve(p, {{"algorithm", c.algorithm}, {"linsolver", c.linsolver}});
    SCOPED_TRACE(std::string(c.algorithm) + " " + c.linsolver);
    EXPECT_EQ(o.rc, VPR_RC_INFEASIBLE_STATIONARY);
    EXPECT_NEAR(o.x[0], 1.5, 1e-3);
    EXPECT_NEAR(o.x[1], 0.0, 1e-3);
    EXPECT_TRUE(std::isfinite(o.obj));
    for (double l : o.lambda) EXPECT_TRUE(std::isfinite(l));
  }
}

// HS071 (one inequality, one equality) with its rows penalised: one elastic variable for the
// inequality and two for the equality, or two with the equality alone; the elastic variables
// end at zero and the solution is the problem's (known optimum 17.0140173).
TEST(PenaltySolve, ElasticVariablesVanishAtTheSolution) {
  struct Case {
    const char *mode;
    int elastic;
  } cases[] = {{"all", 3}, {"equalities", 2}};
  for (const Case &c : cases) {
    Outcome o = solve(nlp::hs071(), {{"bar_penaltycons", c.mode}});
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.elastic, c.elastic);
    EXPECT_NEAR(o.obj, 17.0140173, 1e-5 * 17.0140173);
    nlp::Kkt k = nlp::kktResiduals(nlp::hs071(), o.x.data(), o.lambda.data());
    EXPECT_LE(k.feas, 1e-6);
    EXPECT_LE(k.stat, 1e-5 * k.gradScale);
  }
}

}  // namespace
