// Evaluation faults: unusable finite-difference steps, non-finite derivatives in the derivative
// checker, thread counts beyond the machine.
#include <algorithm>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "context/runtime.h"
#include "robustness/robustness_support.h"

using namespace robustness;

namespace {

// The finite-difference gradient the solve reports belongs to its returned point: it equals
// the gradient (2(x0 - 1), 2(x1 - 2)) there, derived by hand.
void expectReturnedPointGradient(VPR_context *ctx) {
  // NaN start values make the comparisons below fail if a getter does not write its output.
  double g[2] = {NAN, NAN}, x[2] = {NAN, NAN}, obj = NAN;
  int status = 0;
  // A failed ASSERT leaves this helper only; the calling test carries on with its next statement.
  ASSERT_EQ(VPR_get_objgrad_values(ctx, g), 0);
  ASSERT_EQ(VPR_get_solution(ctx, &status, &obj, x, nullptr), 0);
  // The gradient is worked out at the point the solve returned and not at the known optimum, so
  // the check holds wherever the solve stopped.
  const double exact[2] = {2 * (x[0] - 1), 2 * (x[1] - 2)};
  // For this quadratic a forward difference is off by exactly the step h, apart from rounding. The
  // tolerance has room for a tiny standard step but not for a coarse one such as 0.25.
  for (int j = 0; j < 2; j++) EXPECT_NEAR(g[j], exact[j], 1e-5) << "component " << j;
}

// ---------------------------------------------------------------------------------------------
// Relative finite-difference steps that are not finite numbers
// ---------------------------------------------------------------------------------------------
struct StepCase {
  const char *name;
  // The relative step given to both variables.
  double step;
  int gradopt;
  int honorbnds;
};

// The code of the solve is not checked here. What counts is that the call returns before the
// deadline and that the reported gradient is accurate.
TEST(FiniteDifferenceSteps, UnusableStepsMeanTheStandardStepAndTheSolveReturns) {
  // An infinite step moves the evaluation point to infinity, a NaN step spoils it, and a zero step
  // turns the quotient into 0/0. The last row differs: -1e-9 is a finite step, and its backward
  // quotient (f(x + h) - f(x)) / h still approximates the gradient with an error of about 1e-9.
  const StepCase cases[] = {
      {"+Inf forward", INFINITY, VPR_GRADOPT_FORWARD, VPR_HONORBNDS_NO},
      {"+Inf forward, bounds honoured", INFINITY, VPR_GRADOPT_FORWARD, VPR_HONORBNDS_ALWAYS},
      {"+Inf central", INFINITY, VPR_GRADOPT_CENTRAL, VPR_HONORBNDS_NO},
      {"-Inf forward", -INFINITY, VPR_GRADOPT_FORWARD, VPR_HONORBNDS_ALWAYS},
      {"NaN forward", NAN, VPR_GRADOPT_FORWARD, VPR_HONORBNDS_NO},
      {"NaN central", NAN, VPR_GRADOPT_CENTRAL, VPR_HONORBNDS_NO},
      {"zero forward", 0.0, VPR_GRADOPT_FORWARD, VPR_HONORBNDS_NO},
      {"-Inf central, bounds honoured", -INFINITY, VPR_GRADOPT_CENTRAL, VPR_HONORBNDS_ALWAYS},
      {"negative (backward) forward", -1e-9, VPR_GRADOPT_FORWARD, VPR_HONORBNDS_ALWAYS},
  };
  for (const StepCase &k : cases) {
    SCOPED_TRACE(k.name);
    User user;
    Owned c(newProblem(&user, ProblemSpec(), [&](VPR_context *ctx) {
      VPR_set_int_param(ctx, VPR_PARAM_GRADOPT, k.gradopt);
      VPR_set_int_param(ctx, VPR_PARAM_HONORBNDS, k.honorbnds);
      // The solve's own time limit comes first; the deadline around the call remains for a solve
      // that gets stuck without ever looking at that limit.
      VPR_set_double_param(ctx, VPR_PARAM_MAXTIME_REAL, 5.0);
    }));
    ASSERT_NE(c.ctx, nullptr);
    const double steps[2] = {k.step, k.step};
    // The setter accepts NaN and infinite steps and returns 0, so the effect of an unusable step
    // can only be seen in the solve.
    ASSERT_EQ(VPR_set_findiff_relstepsizes(c.ctx, steps), 0);
    double x[2], lambda[3], obj;
    runWithDeadline([&] { solve(c.ctx, &user, x, lambda, &obj); }, "VPR_solve");
    expectReturnedPointGradient(c.ctx);
  }
}

// Guards against the opposite mistake, where every step of the caller is dropped in favour of the
// standard one.
TEST(FiniteDifferenceSteps, AUsableStepOfTheCallerIsStillTaken) {
  // A large step shows in the forward quotient: ((x0 + h - 1)^2 - (x0 - 1)^2) / h = 2(x0-1) + h.
  User user;
  Owned c(newProblem(&user, ProblemSpec(), [](VPR_context *ctx) {
    VPR_set_int_param(ctx, VPR_PARAM_GRADOPT, VPR_GRADOPT_FORWARD);
    VPR_set_int_param(ctx, VPR_PARAM_HONORBNDS, VPR_HONORBNDS_NO);
  }));
  ASSERT_NE(c.ctx, nullptr);
  // Only the second entry is unusable. The choice is made for each variable, so the NaN must not
  // cost the first variable its 0.25.
  const double steps[2] = {0.25, NAN};
  ASSERT_EQ(VPR_set_findiff_relstepsizes(c.ctx, steps), 0);
  double x[2], lambda[3], obj;
  runWithDeadline([&] { solve(c.ctx, &user, x, lambda, &obj); }, "VPR_solve");
  // The reported gradient belongs to the returned point; its first entry carries the step.
  double g[2], xr[2], objr;
  int status = 0;
  ASSERT_EQ(VPR_get_objgrad_values(c.ctx, g), 0);
  ASSERT_EQ(VPR_get_solution(c.ctx, &status, &objr, xr, nullptr), 0);
  // The relative step is scaled by max(1, |x0|): it gives h = 0.25 at x0 = 0.875 and h = 1 at x0 =
  // -4. The biased derivative 2(x0 - 1) + 0.25 is zero at x0 = 0.875 and not at 1, which is why
  // the test reads the returned point and does not assume (1, 2).
  const double h = 0.25 * std::max(1.0, std::fabs(xr[0]));
  // The forward quotient of a quadratic equals this expression up to rounding, so the tolerance
  // can be tight. The second entry uses the standard step, whose size is not assumed, and gets a
  // looser one.
  EXPECT_NEAR(g[0], 2 * (xr[0] - 1) + h, 1e-12);
  EXPECT_NEAR(g[1], 2 * (xr[1] - 2), 1e-5);
}

// ---------------------------------------------------------------------------------------------
// Non-finite derivative entries in the derivative checker
// ---------------------------------------------------------------------------------------------
struct BadEntry {
  const char *name;
  // The value -1 spoils no entry of that array. Each row sets just one of the two indices, so a
  // reported discrepancy can be traced to a single element.
  int gradIndex;
  int jacIndex;
  double value;
  const char *report;  // the element's discrepancy line
};

// NaN is the hard case for a checker: a comparison such as |difference| > tolerance is false for
// NaN, so a plain threshold test would let the entry pass.
const BadEntry kBadEntries[] = {
    {"NaN gradient entry", 0, -1, NAN, "WARNING: The discrepancy for objective gradient element objGrad[0]\n"},
    {"+Inf gradient entry", 1, -1, INFINITY, "WARNING: The discrepancy for objective gradient element objGrad[1]\n"},
    {"-Inf Jacobian entry", -1, 1, -INFINITY, "WARNING: The discrepancy for Jacobian element jac[1]\n"},
    {"NaN Jacobian entry", -1, 0, NAN, "WARNING: The discrepancy for Jacobian element jac[0]\n"},
};

TEST(DerivativeChecker, NonFiniteEntriesFailTheCheckAtTheSolveStart) {
  for (const BadEntry &b : kBadEntries) {
    SCOPED_TRACE(b.name);
    User user;
    user.badGradIndex = b.gradIndex;
    user.badJacIndex = b.jacIndex;
    user.badValue = b.value;
    Owned c(newProblem(&user, ProblemSpec(), [](VPR_context *ctx) {
      VPR_set_int_param(ctx, VPR_PARAM_DERIVCHECK, 1);
      // With this setting the solve ends after the check whatever its outcome: failure gives
      // VPR_RC_DERIVCHECK_FAILURE here, and success gives VPR_RC_DERIVCHECK_FINISHED in the test
      // of correct derivatives.
      VPR_set_int_param(ctx, VPR_PARAM_DERIVCHECK_TERMINATE, 2);
    }));
    ASSERT_NE(c.ctx, nullptr);
    double x[2], lambda[3], obj;
    EXPECT_EQ(solve(c.ctx, &user, x, lambda, &obj), VPR_RC_DERIVCHECK_FAILURE);
    // The expected line names the element, so blaming the wrong one fails the test even when the
    // code is right.
    EXPECT_TRUE(contains(user.log, b.report)) << user.log;
    EXPECT_TRUE(contains(user.log, "Derivative check failed.\n"));
    EXPECT_FALSE(contains(user.log, "Derivative check passed."));
    EXPECT_TRUE(contains(user.log, "EXIT: Derivative check failed.\n"));
  }
}

// The counterpart of the tests with bad entries: a checker that rejected everything would satisfy
// those but not this one.
TEST(DerivativeChecker, CorrectDerivativesStillPass) {
  User user;
  Owned c(newProblem(&user, ProblemSpec(), [](VPR_context *ctx) {
    VPR_set_int_param(ctx, VPR_PARAM_DERIVCHECK, 1);
    VPR_set_int_param(ctx, VPR_PARAM_DERIVCHECK_TERMINATE, 2);
  }));
  ASSERT_NE(c.ctx, nullptr);
  double x[2], lambda[3], obj;
  EXPECT_EQ(solve(c.ctx, &user, x, lambda, &obj), VPR_RC_DERIVCHECK_FINISHED);
  EXPECT_TRUE(contains(user.log, "Derivative check passed.\n"));
  double x0[2] = {0.5, 0.5};
  // Called directly, a passed check returns 0; the separate "finished" code belongs to a solve
  // that ends because of its check.
  EXPECT_EQ(VPR_check_first_ders(c.ctx, x0, 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, &user), 0);
}

TEST(DerivativeChecker, NonFiniteEntriesFailTheCheckByRoutines) {
  for (const BadEntry &b : kBadEntries) {
    // Forward and central differences are both run, so a bad entry has to be caught whichever
    // quotient it is compared with.
    for (int method : {1, 2}) {
      SCOPED_TRACE(std::string(b.name) + (method == 1 ? ", forward" : ", central"));
      User user;
      user.badGradIndex = b.gradIndex;
      user.badJacIndex = b.jacIndex;
      user.badValue = b.value;
      Owned c(newProblem(&user));
      ASSERT_NE(c.ctx, nullptr);
      double x[2] = {0.5, 0.5};
      EXPECT_EQ(VPR_check_first_ders(c.ctx, x, method, 1e-6, 1e-6, 0, 0, nullptr, nullptr,
                                     nullptr, &user),
                VPR_RC_DERIVCHECK_FAILURE);
      EXPECT_TRUE(contains(user.log, b.report)) << user.log;
      // Differences need points displaced from x, yet the caller's array must come back exactly as
      // it was.
      EXPECT_EQ(x[0], 0.5);
      EXPECT_EQ(x[1], 0.5);
    }
  }
}

TEST(DerivativeChecker, NonFiniteEntriesFailTheReverseCommunicationCheck) {
  for (const BadEntry &b : kBadEntries) {
    SCOPED_TRACE(b.name);
    User user;
    ProblemSpec spec;
    // No routines are registered, so the checker has to return to the caller for each evaluation.
    // The separate object below supplies the spoiled values, while the first one only collects the
    // log.
    spec.routines = false;
    Owned c(newProblem(&user, spec));
    ASSERT_NE(c.ctx, nullptr);
    User bad;
    bad.badGradIndex = b.gradIndex;
    bad.badJacIndex = b.jacIndex;
    bad.badValue = b.value;
    double x[2] = {0.5, 0.5};
    EXPECT_EQ(reverseCheck(c.ctx, x, 1, bad), VPR_RC_DERIVCHECK_FAILURE);
    EXPECT_TRUE(contains(user.log, b.report)) << user.log;
    // The next check starts afresh and passes with correct derivatives.
    user.log.clear();
    // The second check uses the other difference method on the same context, so anything left
    // behind by the failed check would disturb it. The log was cleared first because the earlier
    // warning would otherwise trip the next expectation.
    EXPECT_EQ(reverseCheck(c.ctx, x, 2, User()), 0);
    EXPECT_FALSE(contains(user.log, "WARNING: The discrepancy"));
  }
}

// ---------------------------------------------------------------------------------------------
// Thread counts beyond the machine
// ---------------------------------------------------------------------------------------------
TEST(ThreadCounts, HugeCountsAreCappedWithAWarningAndTheGradientIsRight) {
  for (int threads : {50000, 100000}) {
    SCOPED_TRACE(threads);
    User user;
    Owned c(newProblem(&user, ProblemSpec(), [&](VPR_context *ctx) {
      VPR_set_int_param(ctx, VPR_PARAM_GRADOPT, VPR_GRADOPT_FORWARD);
      // All three thread options get the same excessive count, because each has to be capped and
      // reported under its own name.
      VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, threads);
      VPR_set_int_param(ctx, VPR_PARAM_PAR_BLASNUMTHREADS, threads);
      VPR_set_int_param(ctx, VPR_PARAM_PAR_LSNUMTHREADS, threads);
    }));
    ASSERT_NE(c.ctx, nullptr);
    double x[2], lambda[3], obj;
    runWithDeadline([&] { solve(c.ctx, &user, x, lambda, &obj); }, "VPR_solve");
    // The cap depends on the machine, so the test asks for it; the line after it only requires
    // that it never drops below 64.
    const int most = maxUsableThreads();
    EXPECT_GE(most, 64);
    EXPECT_LE(omp_get_max_threads(), most);
    for (const char *name : {"par_numthreads", "par_blasnumthreads", "par_lsnumthreads"}) {
      // The warning must show both the count asked for and the one used instead, so the caller can
      // see what was changed.
      const std::string line = "WARNING: " + std::string(name) + "=" + std::to_string(threads) +
                               " is more threads than this machine can run; using " +
                               std::to_string(most) + ".\n";
      EXPECT_TRUE(contains(user.log, line)) << name << "\n" << user.log;
    }
    expectReturnedPointGradient(c.ctx);
  }
}

TEST(ThreadCounts, ACountTheMachineCanRunIsKept) {
  User user;
  Owned c(newProblem(&user, ProblemSpec(), [](VPR_context *ctx) {
    VPR_set_int_param(ctx, VPR_PARAM_GRADOPT, VPR_GRADOPT_FORWARD);
    VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 3);
  }));
  ASSERT_NE(c.ctx, nullptr);
  double x[2], lambda[3], obj;
  // The solve is called directly and not under a deadline, because omp_get_max_threads reports the
  // setting of the calling thread.
  solve(c.ctx, &user, x, lambda, &obj);
  EXPECT_EQ(omp_get_max_threads(), 3);
  EXPECT_FALSE(contains(user.log, "more threads than this machine can run"));
  expectReturnedPointGradient(c.ctx);
}

}  // namespace
