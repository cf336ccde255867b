// Active-set solves through VPR_solve: every return code of the stop test provoked by options
// on small problems, the multipliers of solves whose multipliers are known by hand or by a
// tight interior-point solve, crossover counters, and the EQP pieces (inertia shifts of the
// direct path, truncation, total step, second-order correction, merit line-search length) on a
// context stopped where the first EQP step starts.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "activeset/activeset.h"
#include "activeset/later_steps.h"
#include "activeset/slqp_eqp.h"
#include "activeset/slqp_stoptest.h"
#include "as_fixture.h"
#include "test_support/nlp_problems.h"

using namespace as_test;

namespace {

struct Outcome {
  int rc = 0;
  double obj = 0;
  std::vector<double> x, lambda;
  std::string log;
  long long majors = 0, minors = 0, crossMajors = 0, crossMinors = 0;
  int fstopReached = 0, crossoverFailed = 0;
};

// The output routine receives the solve's user pointer (the problem): the text goes to the sink
// set around each solve.
std::string *g_sink = nullptr;
int appendLog(const char *text, void *) {
  if (g_sink) g_sink->append(text);
  return 0;
}

// Solves the named problem with "name=value" options (outlev 2 unless given).
Outcome solve(const std::string &name, std::vector<std::string> options) {
  Outcome r;
  auto p = nlp::byName(name);
  EXPECT_TRUE(p) << name;
  if (!p) return r;
  VPR_context *ctx = VPR_new_puts(appendLog, nullptr);
  g_sink = &r.log;
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 2);
  for (const std::string &o : options) {
    const size_t eq = o.find('=');
    EXPECT_EQ(VPR_set_char_param_by_name(ctx, o.substr(0, eq).c_str(), o.substr(eq + 1).c_str()),
              0)
        << o;
  }
  EXPECT_EQ(nlp::defineClassic(ctx, *p), 0);
  r.x.assign(p->n, 0.0);
  r.lambda.assign(p->n + p->m, 0.0);
  r.rc = VPR_solve(ctx, r.x.data(), r.lambda.data(), 0, &r.obj, nullptr, nullptr, nullptr,
                   nullptr, nullptr, p.get());
  r.majors = ctx->counters[SC_numMajorIters];
  r.minors = ctx->counters[SC_numMinorIters];
  r.crossMajors = ctx->ps.as.crossoverMajorIters;
  r.crossMinors = ctx->ps.as.crossoverMinorIters;
  r.fstopReached = ctx->fstopReached;
  r.crossoverFailed = ctx->ps.as.crossoverFailed;
  VPR_free(&ctx);
  g_sink = nullptr;
  return r;
}

// Every code of the stop test, each provoked deterministically.
TEST(SlqpStopTest, EveryReturnCode) {
  struct Case {
    const char *problem;
    std::vector<std::string> options;
    int code;
    const char *why;
  } cases[] = {
      {"lp_two_rows", {}, 0, "optimal"},
      {"rosenbrock", {"fstopval=1"}, 0, "fstopval reached by a feasible iterate"},
      // The stall's optimality error is rounding noise (4e-16 to 9e-15, by the summation order
      // of the vector kernels): opttol 2e-16 puts all of it within 100 times the tolerance.
      {"hs035", {"opttol=2e-16", "opttolabs=2e-16", "xtol_iters=1"}, -100,
       "a stall within 100 times the optimality tolerance"},
      {"qp_three_rows", {"xtol=1", "xtol_iters=1"}, -101, "steps below xtol, feasible"},
      {"lp_two_rows", {"simplex_maxit=1"}, -102, "an LP stopped at its limit, feasible"},
      {"rosenbrock", {"ftol=1", "ftol_iters=1"}, -103, "objective changes below ftol"},
      {"disjoint_disks", {}, -200, "infeasible stationary point"},
      {"hs071", {"xtol=1", "xtol_iters=1"}, -201, "steps below xtol, infeasible"},
      {"transport_lp", {"simplex_maxit=1"}, -202, "an LP stopped at its limit, infeasible"},
      {"sqrt_region", {"objrange=0.5"}, -300, "objective beyond objrange at a feasible point"},
      {"unbounded_lp", {}, -300, "a linear program whose LP is unbounded"},
      {"hs035", {"maxit=1"}, -400, "iteration limit, feasible"},
      {"hs071", {"maxit=1"}, -410, "iteration limit, infeasible"},
      {"hs035", {"maxtime_real=1e-300"}, -401, "time limit, feasible"},
      {"hs071", {"maxtime_real=1e-300"}, -411, "time limit, infeasible"},
      {"hs035", {"maxfevals=1"}, -402, "evaluation limit, feasible"},
      {"hs071", {"maxfevals=1"}, -412, "evaluation limit, infeasible"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> o = c.options;
    o.push_back("algorithm=active");
    const Outcome r = solve(c.problem, o);
    EXPECT_EQ(r.rc, c.code) << c.problem << ": " << c.why << "\n" << r.log;
    if (c.code == 0 && !c.options.empty()) {
      EXPECT_EQ(r.fstopReached, 1) << c.problem;
    }
  }
}

// A stall at an infeasible point of a problem with nonlinear equalities is withdrawn for a
// restart while restarts remain; without restarts it stands.
TEST(SlqpStopTest, InfeasibleStallWithNonlinearEqualitiesRestarts) {
  const Outcome none = solve("circle_equality", {"algorithm=active", "xtol=1", "xtol_iters=1",
                                             "restarts=0"});
  EXPECT_EQ(none.rc, -201);
  EXPECT_EQ(none.log.find("Performing restart"), std::string::npos);
  const Outcome one = solve("circle_equality", {"algorithm=active", "xtol=1", "xtol_iters=1",
                                            "restarts=1"});
  EXPECT_NE(one.log.find("Performing restart 1 of 1...\n"), std::string::npos) << one.log;
  EXPECT_EQ(one.rc, -201);
  EXPECT_GT(one.majors, none.majors);
}

// A stall code on a constrained problem is accepted only after the multipliers were computed
// again, once from the current gradients and once by the multiplier LP; the summary debug file
// records both tries, in that order.
TEST(SlqpStopTest, StallRetriesTheMultipliersFirst) {
  char tmpl[] = "/tmp/vpr_as_retry_XXXXXX";
  const char *dir = mkdtemp(tmpl);
  ASSERT_NE(dir, nullptr);
  // opttol 2e-16: the stall's error (rounding noise) lies within 100 times the tolerance.
  const Outcome r = solve("hs035", {"algorithm=active", "opttol=2e-16", "opttolabs=2e-16",
                                    "xtol_iters=1", "debug=1", "outlev=1",
                                    std::string("outdir=") + dir});
  EXPECT_EQ(r.rc, -100);
  const std::string path = std::string(dir) + "/vdbg_summAS.log";
  std::string text;
  if (FILE *f = fopen(path.c_str(), "r")) {
    char buf[4096];
    for (size_t k; (k = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, k);
    fclose(f);
  }
  const size_t a = text.find("Trying updating gradients to get right multipliers...\n");
  const size_t b = text.find("Trying final LP solve to get right multipliers...\n");
  EXPECT_NE(a, std::string::npos) << text;
  EXPECT_NE(b, std::string::npos) << text;
  EXPECT_LT(a, b);
  EXPECT_EQ(text.find("Trying updating gradients", a + 1), std::string::npos);  // once
  std::string cmd = std::string("rm -rf ") + dir;
  EXPECT_EQ(system(cmd.c_str()), 0);
}

// Multipliers known by hand, in the classic convention grad f + J^T lambda_c + lambda_x = 0.
TEST(SlqpSolve, MultipliersOfKnownSolutions) {
  for (const char *ls : {"qr", "ma27", "ma57", "mklpardiso"}) {
    SCOPED_TRACE(ls);
    const std::string l = std::string("linsolver=") + ls;
    const Outcome lp = solve("lp_two_rows", {"algorithm=active", l});
    ASSERT_EQ(lp.rc, 0);
    EXPECT_NEAR(lp.x[0], 1.6, 1e-12);
    EXPECT_NEAR(lp.x[1], 1.2, 1e-12);
    EXPECT_NEAR(lp.obj, -2.8, 1e-12);
    EXPECT_NEAR(lp.lambda[0], 0.4, 1e-12);
    EXPECT_NEAR(lp.lambda[1], 0.2, 1e-12);
    EXPECT_NEAR(lp.lambda[2], 0.0, 1e-12);
    EXPECT_NEAR(lp.lambda[3], 0.0, 1e-12);
    const Outcome qp = solve("qp_three_rows", {"algorithm=active", l});
    ASSERT_EQ(qp.rc, 0);
    EXPECT_NEAR(qp.x[0], 1.4, 1e-9);
    EXPECT_NEAR(qp.x[1], 1.7, 1e-9);
    EXPECT_NEAR(qp.obj, 0.8, 1e-9);
    EXPECT_NEAR(qp.lambda[0], -0.8, 1e-9);
    EXPECT_NEAR(qp.lambda[1], 0.0, 1e-12);
    EXPECT_NEAR(qp.lambda[2], 0.0, 1e-12);
    const Outcome circle = solve("circle_equality", {"algorithm=active", l});
    ASSERT_EQ(circle.rc, 0);
    EXPECT_NEAR(circle.x[0], -1.0, 1e-6);
    EXPECT_NEAR(circle.x[1], -1.0, 1e-6);
    EXPECT_NEAR(circle.lambda[0], 0.5, 1e-6);
  }
}

// HS071: the active-set multipliers agree with those of a tight interior-point solve to 1e-7
// (the active-set solve at its default tolerances; they meet the optimum's multipliers far more
// closely than the interior point at the same tolerances, whose multipliers carry mu).
TEST(SlqpSolve, Hs071MultipliersAgreeWithTheInteriorPoint) {
  const Outcome ip = solve("hs071", {"algorithm=direct", "opttol=1e-12", "feastol=1e-12"});
  ASSERT_EQ(ip.rc, 0);
  for (const char *ls : {"qr", "ma27", "ma57", "mklpardiso", "hybrid"}) {
    const Outcome as = solve("hs071", {"algorithm=active", std::string("linsolver=") + ls});
    ASSERT_EQ(as.rc, 0) << ls;
    for (size_t i = 0; i < ip.lambda.size(); i++)
      EXPECT_NEAR(as.lambda[i], ip.lambda[i], 1e-7) << ls << " multiplier " << i;
    EXPECT_NEAR(as.obj, 17.014017140224, 1e-6) << ls;
  }
}

// A total step with a non-finite entry (as from a failed linear solve) is rejected without an
// evaluation at the trial point; the radius halves and the solve goes on to the optimum.
TEST(SlqpSolve, NonFiniteStepIsRejectedUnevaluated) {
  nlp::Problem p = nlp::hs035();
  int nonFinitePoints = 0, fcCalls = 0;
  auto fc = p.fc;
  p.fc = [&, fc](const double *x, double *f, double *c) {
    fcCalls++;
    for (int j = 0; j < 3; j++) nonFinitePoints += std::isfinite(x[j]) ? 0 : 1;
    return fc(x, f, c);
  };
  Seam seam;
  int totalSteps = 0;
  double radiusBefore = 0, radiusAfter = 0;
  seam.script = [&](VPR_context *ctx, SlqpStep st) {
    if (st == STEP_updatedelta && totalSteps == 1) radiusBefore = ctx->ps.as.slqpTrustRadius;
    const int rc = slqpBuiltStep(ctx, st);
    if (st == STEP_updatedelta && totalSteps == 1) radiusAfter = ctx->ps.as.slqpTrustRadius;
    if (st == STEP_slqpTotalStep && totalSteps++ == 0) ctx->ps.as.slqpStep[1] = std::nan("");
    return rc;
  };
  VPR_context *ctx = VPR_new_puts(appendLog, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, VPR_ALGORITHM_ACTIVE);
  ASSERT_EQ(nlp::defineClassic(ctx, p), 0);
  std::vector<double> x(3), lambda(4);
  double obj = 0;
  EXPECT_EQ(VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                      nullptr, &p),
            0);
  EXPECT_NEAR(obj, 1.0 / 9.0, 1e-9);
  EXPECT_EQ(nonFinitePoints, 0);
  EXPECT_GT(ctx->counters[SC_numMinorIters], ctx->counters[SC_numMajorIters]);
  EXPECT_EQ(radiusAfter, 0.5 * radiusBefore);
  EXPECT_EQ(fcCalls, ctx->counters[SC_numFCevals]);
  VPR_free(&ctx);
}

// Crossover: the active-set iterations after the interior point are counted apart; with
// bar_maxcrossit 1 one step ends at the active-set solution; a crossover that cannot improve
// the point returns the barrier point and code with its message.
TEST(SlqpSolve, CrossoverCountersAndFailure) {
  for (int maxc : {1, 5}) {
    const std::string opt = "bar_maxcrossit=" + std::to_string(maxc);
    const Outcome base = solve("lp_two_rows", {"algorithm=direct"});
    const Outcome r = solve("lp_two_rows", {"algorithm=direct", opt});
    ASSERT_EQ(r.rc, 0);
    EXPECT_NE(r.log.find("Starting crossover mode...\n"), std::string::npos);
    EXPECT_EQ(r.crossMajors, 1) << maxc;
    EXPECT_EQ(r.crossMinors, 1) << maxc;
    EXPECT_EQ(r.majors, base.majors + 1) << maxc;
    EXPECT_NEAR(r.x[0], 1.6, 1e-14);
    EXPECT_NEAR(r.x[1], 1.2, 1e-14);
    EXPECT_NEAR(r.lambda[0], 0.4, 1e-14);
    EXPECT_GT(std::fabs(base.x[0] - 1.6), 1e-12);  // the interior point alone stays inside
    EXPECT_EQ(r.crossoverFailed, 0);

    const Outcome f = solve("transport_lp", {"algorithm=direct", opt});
    const Outcome fb = solve("transport_lp", {"algorithm=direct"});
    EXPECT_EQ(f.rc, fb.rc);
    EXPECT_EQ(f.crossoverFailed, 1);
    EXPECT_EQ(f.obj, fb.obj);
    EXPECT_EQ(f.x, fb.x);
    const char *msg = maxc == 1 ? "Crossover mode unable to improve solution within 1 iteration.\n"
                                : "Crossover mode unable to improve solution.\n";
    EXPECT_NE(f.log.find(msg), std::string::npos) << f.log;
  }
}

// ---- EQP pieces on a context stopped where the first EQP step starts.

int stopAtFirstEqp(VPR_context *ctx, SlqpStep step) {
  if (step == STEP_EQPsolve) return failingStep(ctx);
  return slqpBuiltStep(ctx, step);
}
// The SQP algorithm (whose systems include K_H) stopped at its first LP or QP solve: the
// Hessian is evaluated at the start point and the working set is empty.
int stopAtFirstLp(VPR_context *ctx, SlqpStep step) {
  if (step == STEP_LPsolve) return failingStep(ctx);
  return slqpBuiltStep(ctx, step);
}

// min a x0^2 + x1^2 on the box [-1, 1]^2 from (0.1, 0.5): the Hessian diag(2a, 2) has one
// negative eigenvalue when a < 0, and the start is interior (empty working set).
nlp::Problem curvedBox(double a) {
  nlp::Problem p;
  p.name = "curved_box";
  p.n = 2;
  p.xLo = {-1, -1}, p.xUp = {1, 1};
  p.x0 = {0.1, 0.5};
  p.hessRows = {0, 1}, p.hessCols = {0, 1};
  p.fc = [a](const double *x, double *f, double *) {
    return *f = a * x[0] * x[0] + x[1] * x[1], 0;
  };
  p.ga = [a](const double *x, double *g, double *) {
    g[0] = 2 * a * x[0], g[1] = 2 * x[1];
    return 0;
  };
  p.h = [a](const double *, double s, const double *, double *H) {
    H[0] = 2 * a * s, H[1] = 2 * s;
    return 0;
  };
  return p;
}

struct Stopped {
  nlp::Problem p;
  VPR_context *ctx;
  std::vector<double> x, lambda;
  std::string log;
  explicit Stopped(nlp::Problem prob, const char *linsolver = "ma57", int algorithm = 3)
      : p(std::move(prob)) {
    ctx = VPR_new_puts(appendLog, nullptr);
    EXPECT_EQ(nlp::defineClassic(ctx, p), 0);
    VPR_set_int_param_by_name(ctx, "algorithm", algorithm);
    VPR_set_int_param_by_name(ctx, "scale", 0);
    VPR_set_int_param_by_name(ctx, "outlev", 0);
    VPR_set_char_param_by_name(ctx, "linsolver", linsolver);
    x = p.x0;
    lambda.assign(p.n + p.m, 0.0);
    double obj = 0;
    slqpStandInHook = algorithm == 3 ? stopAtFirstEqp : stopAtFirstLp;
    EXPECT_EQ(VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr,
                        nullptr, nullptr, &p),
              VPR_RC_INTERNAL_FAILURE);
    slqpStandInHook = nullptr;
  }
  ~Stopped() { VPR_free(&ctx); }
  ActiveSetData &as() { return ctx->ps.as; }
};

// Direct path: the first factorization has no shift; the shifts that follow are 1e-4, 1e-2, 1,
// 100, 1e4 after a solve that needed none, and 0.4 of the last shift growing by 8 after one
// that needed a shift; six wrong inertias end without a step.
TEST(SlqpEqp, DirectPathInertiaShifts) {
  // The model gradient of the direct solve: that of the objective at the start point.
  auto direct = [](Stopped &s) {
    ActiveSetData &a = s.as();
    a.qpStepOn = 1;
    a.lpSkip = 0;
    for (int j = 0; j < 2; j++) a.gEQP[j] = a.slqpGrad[j];
    return EQPsolve(s.ctx);
  };
  for (const char *ls : {"ma27", "ma57", "mklpardiso"}) {
    SCOPED_TRACE(ls);
    Stopped s(curvedBox(-1.0), ls, 4);  // H = diag(-2, 2)
    ActiveSetData &a = s.as();
    ASSERT_EQ(a.wsSize, 0);
    ASSERT_EQ(a.eqpShift2, 0.0);
    ASSERT_EQ(direct(s), 0);
    EXPECT_EQ(a.eqpInertiaFail, 0);
    EXPECT_DOUBLE_EQ(a.eqpHessShift, 100.0);  // 1e-4, 1e-2, 1 leave -2 + sigma < 0
    EXPECT_DOUBLE_EQ(a.eqpShift2, 100.0);
    // (H + 100 I) d = -g with g = (-0.2, 1) at (0.1, 0.5).
    EXPECT_NEAR(a.dEQP[0], 0.2 / 98.0, 1e-14);
    EXPECT_NEAR(a.dEQP[1], -1.0 / 102.0, 1e-14);
    EXPECT_NEAR(a.normStepEQP, std::hypot(0.2 / 98.0, 1.0 / 102.0), 1e-14);
    EXPECT_EQ(a.numEqpStepsTotal, 1);
    // The next solve starts its shifts at 0.4 * 100 = 40, enough for -2.
    ASSERT_EQ(direct(s), 0);
    EXPECT_DOUBLE_EQ(a.eqpHessShift, 40.0);
    EXPECT_DOUBLE_EQ(a.eqpShift2, 40.0);
  }
  Stopped s(curvedBox(-1e5), "ma57", 4);  // H = diag(-2e5, 2): 1e4 is not enough
  ActiveSetData &a = s.as();
  for (int j = 0; j < 2; j++) a.dEQP[j] = 7.0;
  ASSERT_EQ(direct(s), 0);
  EXPECT_EQ(a.eqpInertiaFail, 1);
  EXPECT_DOUBLE_EQ(a.eqpShift2, 1e4);
  EXPECT_EQ(a.dEQP[0], 7.0);  // no step
  EXPECT_EQ(a.numEqpStepsTotal, 0);
  // A positive definite Hessian takes no shift.
  Stopped c(curvedBox(3.0), "ma57", 4);
  ASSERT_EQ(direct(c), 0);
  EXPECT_EQ(c.as().eqpHessShift, 0.0);
  EXPECT_EQ(c.as().eqpShift2, 0.0);
  EXPECT_NEAR(c.as().dEQP[0], -0.1, 1e-14);  // the Newton step to (0, 0)
  EXPECT_NEAR(c.as().dEQP[1], -0.5, 1e-14);
}

// Truncation: variables in the working set are never considered; a segment inside the bounds
// keeps tau 1; a bound reached at once is marked +1 (upper) or -1 (lower); a non-finite entry
// cuts the segment to nothing.
TEST(SlqpEqp, TruncationAtTheBounds) {
  Stopped s(curvedBox(1.0));
  const double x[3] = {0, 0, 0}, lo[3] = {-1, -1, -1}, up[3] = {1, 1, 1};
  const double dC[3] = {0.5, -1.0, 0.0};
  int32_t ws[3] = {0, 0, 0};
  ActiveSetData &a = s.as();
  // The context's n is 2: the third entries are never read.
  double tau = -1;
  {
    const double p[3] = {0.25, 0.5, 0};
    EQPtruncateStep(s.ctx, dC, p, x, lo, up, &tau, ws, 1);
    EXPECT_EQ(tau, 1.0);  // 0.75 <= 1 and -0.5 >= -1
  }
  {
    const double p[3] = {1.0, -0.5, 0};
    EQPtruncateStep(s.ctx, dC, p, x, lo, up, &tau, ws, 1);
    EXPECT_DOUBLE_EQ(tau, 0.0);  // x1 + dC1 sits on its lower bound: blocked at once
    EXPECT_EQ(a.eqpTruncWork[0], 0.0);
    EXPECT_EQ(a.eqpTruncWork[1], -1.0);
  }
  {
    const double p[3] = {1.0, 0.0, 0};
    EQPtruncateStep(s.ctx, dC, p, x, lo, up, &tau, ws, 1);
    EXPECT_DOUBLE_EQ(tau, 0.5);
    ws[0] = 1;  // a member: not considered
    EQPtruncateStep(s.ctx, dC, p, x, lo, up, &tau, ws, 1);
    EXPECT_EQ(tau, 1.0);
    ws[0] = 0;
    EQPtruncateStep(s.ctx, dC, p, x, lo, up, &tau, ws, 0);  // EQP step off
    EXPECT_EQ(tau, 1.0);
  }
  {
    const double p[3] = {std::nan(""), 0.0, 0};
    EQPtruncateStep(s.ctx, dC, p, x, lo, up, &tau, ws, 1);
    EXPECT_EQ(tau, 0.0);
  }
}

// Projected model search on f = x0^2 + x1^2 (no rows) at x = (0.1, 0.5) inside [-1, 1]^2, from
// the zero base: q(w) = g.w + w.w with g = (0.2, 1). A first trial that does not decrease q
// backtracks; one that does, on a truncated segment, doubles the length while q keeps falling.
TEST(SlqpEqp, ProjectedModelSearch) {
  Stopped s(curvedBox(1.0));
  ActiveSetData &a = s.as();
  ASSERT_EQ(a.slqpNumRows, 0);
  const double zero[2] = {0, 0};
  double alpha = -1, q = 1;
  {
    const double p[2] = {0, -2};  // leaves the box at length 0.75
    a.tauEQP = 0.75;
    ASSERT_EQ(slqpLSmodelProjected(s.ctx, 1.0, 0.0, 0.0, 0.75, p, zero, &alpha, &q), 0);
    EXPECT_EQ(alpha, 0.375);  // q(0, -1.5) = 0.75 > 0; q(0, -0.75) = -0.1875
    EXPECT_DOUBLE_EQ(q, -0.1875);
    EXPECT_EQ(a.lsProjCount, 2);
  }
  {
    const double p[2] = {0, -0.5};
    a.tauEQP = 0.5;  // as after a truncation: the search may expand
    ASSERT_EQ(slqpLSmodelProjected(s.ctx, 1.0, 0.0, 0.0, 0.5, p, zero, &alpha, &q), 0);
    EXPECT_EQ(alpha, 1.0);  // q(0, -0.25) = -0.1875, then q(0, -0.5) = -0.25 at the end
    EXPECT_DOUBLE_EQ(q, -0.25);
  }
  {
    const double p[2] = {0, -0.8};
    a.tauEQP = 0.5;
    ASSERT_EQ(slqpLSmodelProjected(s.ctx, 1.0, 0.0, 0.0, 0.5, p, zero, &alpha, &q), 0);
    EXPECT_EQ(alpha, 0.5);  // q(0, -0.4) = -0.24 beats q(0, -0.8) = -0.16: the saved trial
    EXPECT_DOUBLE_EQ(q, -0.24);
  }
  {
    const double p[2] = {0, 0.5};  // uphill: nothing acceptable
    a.tauEQP = 1.0;
    ASSERT_EQ(slqpLSmodelProjected(s.ctx, 1.0, 0.0, 0.0, 1.0, p, zero, &alpha, &q), 0);
    EXPECT_EQ(alpha, 0.0);
    EXPECT_EQ(q, 0.0);
  }
}

// Total step: x + dC + alpha p projected onto the bounds; with a skipped LP alpha (dEQP + dN)
// whatever the bounds.
TEST(SlqpEqp, TotalStep) {
  Stopped s(curvedBox(1.0));  // bounds [-1, 1], x = (0.1, 0.5)
  const double *x = s.as().slqpX;
  ASSERT_EQ(x[0], 0.1);
  const double dEQP[2] = {3, -1}, dN[2] = {0.5, 0.5}, dC[2] = {0.2, 0.1}, p[2] = {2, -3};
  double d[2];
  slqpTotalStep(0.5, s.ctx, 2, x, dEQP, d, dN, dC, p, 0);
  EXPECT_DOUBLE_EQ(x[0] + d[0], 1.0);  // 0.1 + 0.2 + 1 = 1.3 cut to the bound 1
  EXPECT_DOUBLE_EQ(d[1], 0.1 - 1.5);   // 0.5 + 0.1 - 1.5 = -0.9 inside
  slqpTotalStep(0.5, s.ctx, 2, x, dEQP, d, dN, dC, p, 1);
  EXPECT_DOUBLE_EQ(d[0], 1.75);
  EXPECT_DOUBLE_EQ(d[1], -0.25);
}

// Second-order correction at a rejected trial point of the circle: the minimum-norm step back
// to the linearised circle, cut to the bounds.
TEST(SlqpEqp, SecondOrderCorrection) {
  for (const char *ls : {"qr", "ma27", "ma57", "mklpardiso"}) {
    SCOPED_TRACE(ls);
    Stopped s(nlp::circleEquality(), ls);
    ActiveSetData &a = s.as();
    ASSERT_EQ(a.wsSize, 1);  // the equality row
    // A trial point with row value r = c - 2 = 0.25 and the current Jacobian row (2 x0, 2 x1).
    a.xTrial[0] = 1.0, a.xTrial[1] = 0.0;
    a.cTrial[0] = 0.25;
    ASSERT_EQ(slqpSOCstep(s.ctx), 0);
    const double g0 = 2 * a.slqpX[0], g1 = 2 * a.slqpX[1], nn = g0 * g0 + g1 * g1;
    EXPECT_NEAR(a.dSOC[0], -0.25 * g0 / nn, 1e-10);
    EXPECT_NEAR(a.dSOC[1], -0.25 * g1 / nn, 1e-10);
  }
}

// Mixed-integer SQP mode with both the QP and the EQP step on: the correction is the minimum-norm
// one over the continuous variables (the augmented system without the integer columns); the
// integer variable does not move. (Taking the KKT system over all n variables there would move
// it, and its solution would be read as if the integer columns were dropped.)
TEST(SlqpEqp, SecondOrderCorrectionLeavesIntegerVariables) {
  Stopped s(nlp::circleEquality(), "ma27");
  ActiveSetData &a = s.as();
  TransformData &t = s.ctx->tr;
  ASSERT_EQ(a.wsSize, 1);
  int32_t *types = nullptr;
  vpr_malloc_int(s.ctx, &types, 2);
  types[0] = 0, types[1] = 1;  // x1 integer
  int32_t *savedTypes = t.xTypesInternal;
  t.xTypesInternal = types;
  t.numIntVars = 1;
  t.numContVars = 1;
  a.misqpMode = 1;
  a.qpStepOn = a.eqpStepOn = 1;
  a.xTrial[0] = 1.0, a.xTrial[1] = 0.0;
  a.cTrial[0] = 0.25;
  ASSERT_EQ(slqpSOCstep(s.ctx), 0);
  const double g0 = 2 * a.slqpX[0];
  EXPECT_NEAR(a.dSOC[0], -0.25 / g0, 1e-12);
  EXPECT_EQ(a.dSOC[1], 0.0);
  EXPECT_EQ(a.augOrderAS, 2 + a.wsSize);  // the full augmented system is back
  // ... and usable: the minimum-norm correction over both variables.
  a.misqpMode = 0;
  a.qpStepOn = a.eqpStepOn = 0;
  ASSERT_EQ(slqpSOCstep(s.ctx), 0);
  const double g1 = 2 * a.slqpX[1], nn = g0 * g0 + g1 * g1;
  EXPECT_NEAR(a.dSOC[0], -0.25 * g0 / nn, 1e-10);
  EXPECT_NEAR(a.dSOC[1], -0.25 * g1 / nn, 1e-10);
  t.xTypesInternal = savedTypes;
  t.numIntVars = 0;
  vpr_free_int(&types);
}

// Merit line search: half the length, or Delta / ||d|| on the first call of an iteration after
// an accepted LP or EQP step; interpolation from the second call with linesearch 2.
TEST(SlqpEqp, MeritLineSearchLength) {
  Stopped s(curvedBox(1.0));
  ActiveSetData &a = s.as();
  int count = 0;
  a.alphaLP = 1.0;
  EXPECT_DOUBLE_EQ(slqpLSalpha(s.ctx, 0.2, 1.0, -1.0, 0.0, 1.0, 1, 1, &count), 0.2);
  EXPECT_EQ(count, 1);
  EXPECT_DOUBLE_EQ(a.lsFirstFactor, 0.2);
  a.alphaLP = 0.2;
  EXPECT_DOUBLE_EQ(slqpLSalpha(s.ctx, 0.2, 1.0, -1.0, 0.0, 1.0, 1, 1, &count), 0.1);
  count = 0;
  a.alphaLP = 1.0;
  EXPECT_DOUBLE_EQ(slqpLSalpha(s.ctx, 0.2, 1.0, -1.0, 0.0, 1.0, 1, 2, &count), 0.5);
  a.alphaLP = 0.5;
  const double next = slqpLSalpha(s.ctx, 0.2, 1.0, -1.0, 0.0, 0.1, 2, 2, &count);
  EXPECT_DOUBLE_EQ(next, cubicInterpAlpha(-1.0, 0.0, 0.1, 0.5, 1.0, 1.0));
}

// Trust-region update: a rejected step halves at least; ratio below 0.3 keeps Delta; the LP
// radius never grows after a cut Cauchy step and never drops below a tenth.
TEST(SlqpEqp, TrustRegionUpdate) {
  Stopped s(curvedBox(1.0));
  double dLP = 1.0, D = 1.0, intR = 3.0;
  updatedelta(s.ctx, 2, 0, &dLP, &D, 0, -1.0, 4.0, 4.0, 0.5, 1.0, 0.0, &intR);
  EXPECT_EQ(D, 0.5);
  EXPECT_EQ(dLP, 1.0);  // max(0.1, min(1, 2))
  updatedelta(s.ctx, 2, 0, &dLP, &D, 0, -1.0, 0.1, 0.01, 0.5, 1.0, 0.0, &intR);
  EXPECT_EQ(D, 0.05);
  EXPECT_DOUBLE_EQ(dLP, 0.1);
  D = 1.0, dLP = 1.0;
  updatedelta(s.ctx, 2, 1, &dLP, &D, 0, 0.2, 0.5, 0.5, 0.5, 1.0, 0.0, &intR);
  EXPECT_EQ(D, 1.0);
  EXPECT_DOUBLE_EQ(dLP, 0.6);  // min(max(0.1, 1.2 * 0.5), 7)
  updatedelta(s.ctx, 2, 1, &dLP, &D, 0, 0.95, 0.5, 2.0, 0.5, 0.5, 0.0, &intR);
  EXPECT_EQ(D, 3.5);
  EXPECT_DOUBLE_EQ(dLP, 0.6);  // alphaLP < 1: never grows
  updatedelta(s.ctx, 2, 1, &dLP, &D, 0, 0.5, 3.0, 3.0, 0.5, 1.0, 0.0, &intR);
  EXPECT_EQ(D, 6.0);
  // A non-finite step (rejected unevaluated) shrinks both radii by half.
  D = 1.0, dLP = 0.8;
  updatedelta(s.ctx, 2, 0, &dLP, &D, 0, -1.0, std::nan(""), std::nan(""), 0.5, 1.0, 0.0, &intR);
  EXPECT_EQ(D, 0.5);
  EXPECT_DOUBLE_EQ(dLP, 0.4);
}

}  // namespace
