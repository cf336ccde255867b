// Solves through the classic interface that exercise the second-order correction (the Maratos
// example, whose full Newton step near the optimum raises the merit function) and the
// complementarity-bordered normal step (a problem with a complementarity pair whose infeasible
// start sends the main mode into restoration).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "context/context.h"
#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

using nlp::kInf;
using nlp::Problem;

struct Outcome {
  int rc = 0;
  double obj = NAN;
  std::vector<double> x, lambda;
  int iters = 0, socAccepted = 0, restorations = 0, finalMode = 0;
  double conNormMpec = 0;
};

Outcome solve(Problem p, const std::vector<std::pair<std::string, std::string>> &opts) {
  Outcome o;
  VPR_context *ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_LSNUMTHREADS, 1);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_BLASNUMTHREADS, 1);
  for (auto &kv : opts)
    EXPECT_EQ(VPR_set_char_param_by_name(ctx, kv.first.c_str(), kv.second.c_str()), 0) << kv.first;
  EXPECT_EQ(nlp::defineClassic(ctx, p), 0);
  o.x.assign(p.n, 0.0);
  o.lambda.assign(p.m + p.n, 0.0);
  o.rc = VPR_solve(ctx, o.x.data(), o.lambda.data(), 0, &o.obj, nullptr, nullptr, nullptr,
                   nullptr, nullptr, &p);
  o.iters = ctx->counters[SC_numMajorIters];
  o.socAccepted = ctx->ps.bar.ls.socAccepted;
  o.restorations = ctx->ps.bar.restorationCount;
  o.finalMode = ctx->ps.bar.barrierMode;
  o.conNormMpec = ctx->ps.bar.sw.conNormMpec;
  VPR_free(&ctx);
  return o;
}

// The returned point is the known optimum; its stationarity is checked without complementarity
// pairs only (the Lagrangian of the measure has no term for the pairs).
void expectOptimal(const Problem &p, const Outcome &o, const std::vector<double> &xOpt) {
  EXPECT_EQ(o.rc, 0);
  EXPECT_NEAR(o.obj, p.fOpt, 1e-6);
  for (size_t j = 0; j < xOpt.size(); j++) EXPECT_NEAR(o.x[j], xOpt[j], 1e-5) << j;
  nlp::Kkt k = nlp::kktResiduals(p, o.x.data(), o.lambda.data());
  EXPECT_LE(k.feas, 1e-6);
  if (p.cc1.empty()) {
    EXPECT_LE(k.stat, 1e-5 * k.gradScale);
  }
}

// From angles 0.3 and 0.5 on the circle: without the correction the first steps are cut back
// by the line search (direct) or the trust region (cg); with it the full step is taken after
// correction and the solve needs fewer iterations. soc maybe corrects CG steps whose normal part
// is small (here: zero on the circle) but a direct step only when the objective did not rise,
// which the Maratos step never satisfies, so the direct algorithm is shown with soc yes.
TEST(SocSolve, MaratosFullStepAcceptedAfterCorrection) {
  struct Case {
    const char *algorithm, *soc;
    double theta;
  } cases[] = {{"direct", "yes", 0.3}, {"direct", "yes", 0.5}, {"cg", "maybe", 0.3},
               {"cg", "yes", 0.3}, {"cg", "maybe", 0.5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.algorithm) + " soc " + c.soc + " theta " + std::to_string(c.theta));
    const Problem p = nlp::maratos(c.theta);
    Outcome off = solve(p, {{"algorithm", c.algorithm}, {"soc", "no"}});
    Outcome on = solve(p, {{"algorithm", c.algorithm}, {"soc", c.soc}});
    expectOptimal(p, off, {1, 0});
    expectOptimal(p, on, {1, 0});
    EXPECT_EQ(off.socAccepted, 0);
    EXPECT_GT(on.socAccepted, 0);
    EXPECT_LT(on.iters, off.iters);
  }
}

// One iteration from angle 0.3: the corrected full step lands within 0.015 of the optimum (the
// angle falls to about theta^3 / 2), the cut uncorrected step only to angle 0.22.
TEST(SocSolve, MaratosFirstIterationTakesTheCorrectedFullStep) {
  const Problem p = nlp::maratos(0.3);
  Outcome off = solve(p, {{"algorithm", "direct"}, {"soc", "no"}, {"maxit", "1"}});
  Outcome on = solve(p, {{"algorithm", "direct"}, {"soc", "yes"}, {"maxit", "1"}});
  ASSERT_EQ(on.iters, 1);
  ASSERT_EQ(off.iters, 1);
  EXPECT_EQ(on.socAccepted, 1);
  EXPECT_LT(std::hypot(on.x[0] - 1, on.x[1]), 0.015);
  EXPECT_GT(std::hypot(off.x[0] - 1, off.x[1]), 0.2);
}

// min x0 + (x3 - 1)^2  s.t.  x0^2 - x1 = 0,  x0 - x2 = 0.5,  x1, x2, x3 >= 0,  x2 x3 = 0 (a
// complementarity pair), from (-2, 1, 1, 0.5). Without the pair this is a start from which the
// main mode stalls at an infeasible point. Optimum 0.5 at (0.5, 0.25, 0, 1); the other branch
// (x3 = 0) costs at least 1.5.
Problem blockedPair() {
  Problem p;
  p.name = "blocked_pair";
  p.n = 4, p.m = 2;
  p.xLo = {-kInf, 0, 0, 0}, p.xUp = {kInf, kInf, kInf, kInf};
  p.cLo = {0, 0.5}, p.cUp = {0, 0.5};
  p.cType = {VPR_CONTYPE_QUADRATIC, VPR_CONTYPE_LINEAR};
  p.x0 = {-2, 1, 1, 0.5};
  p.jacCons = {0, 0, 1, 1}, p.jacVars = {0, 1, 0, 2};
  p.hessRows = {0, 3}, p.hessCols = {0, 3};
  p.cc1 = {2}, p.cc2 = {3};
  p.fc = [](const double *x, double *f, double *c) {
    *f = x[0] + (x[3] - 1) * (x[3] - 1);
    c[0] = x[0] * x[0] - x[1];
    c[1] = x[0] - x[2];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 1, g[1] = 0, g[2] = 0, g[3] = 2 * (x[3] - 1);
    J[0] = 2 * x[0], J[1] = -1, J[2] = 1, J[3] = -1;
    return 0;
  };
  p.h = [](const double *, double s, const double *l, double *H) {
    H[0] = 2 * l[0];
    H[1] = 2 * s;
    return 0;
  };
  p.fOpt = 0.5;
  return p;
}

// From the blocked start the main mode alone stalls. Under the moderate switching rule the CG
// steps' bordered normal step (the pair products as one more row) decides the switch into
// restoration; under the aggressive rule the direct steps' own norms with the pair products
// decide as well; the bordered step's projection comes from the augmented system, or from the
// dense QR with linsolver qr. Whether a given run needs restoration depends on the last bits of
// the factorizations (with qr some processors take 70 main-mode iterations instead), so the test
// asserts what every route must deliver: the optimum of the right branch, ended in main mode.
// The switch decisions themselves are checked on fixed data in restoration_switch_test.cpp.
TEST(SocSolve, MpecFromABlockedStartEndsAtTheOptimum) {
  const Problem p = blockedPair();
  struct Case {
    const char *rule, *linsolver;
  } cases[] = {{"moderate", "hybrid"}, {"aggressive", "hybrid"}, {"moderate", "qr"},
               {"moderate", "mklpardiso"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " " + c.linsolver);
    Outcome o = solve(p, {{"algorithm", "direct"}, {"bar_switchrule", c.rule},
                          {"linsolver", c.linsolver}});
    expectOptimal(p, o, {0.5, 0.25, 0, 1});
    EXPECT_EQ(o.finalMode, 2);  // ended in main mode
  }
}

}  // namespace
