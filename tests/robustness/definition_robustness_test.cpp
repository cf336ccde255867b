// Bad data given to the definition and the per-item setters, refused bound changes, and the
// points a solve reports when it ends during its set-up.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "context/runtime.h"
#include "robustness/robustness_support.h"

using namespace robustness;

namespace {

// These bounds serve the index tests below. They are finite and in order for both variables, so
// nothing about them can get a definition refused; a refusal has to come from the index pattern.
const double kXLo[2] = {-10, -10}, kXUp[2] = {10, 10};

// ---------------------------------------------------------------------------------------------
// Index ranges are checked whatever datacheck says
// ---------------------------------------------------------------------------------------------
struct IndexCase {
  const char *name;
  int expected;
  // Runs one definition call on the context it is given and returns that call's code. The closures
  // in the case table capture the constraint arrays of the test by reference, so they may only be
  // called while the test body is running.
  std::function<int(VPR_context *)> define;
};

// Each case defines a problem that is valid except in its index pattern, and the code must name
// the matrix at fault. Indices count from zero: with n = 2 the usable columns are 0 and 1, and
// with m = 1 the only usable row is 0.
TEST(DefinitionIndices, OutOfRangeIndicesAreRefusedWithDatacheckOff) {
  const int cType[1] = {VPR_CONTYPE_LINEAR};
  const double cLo[1] = {0}, cUp[1] = {10};
  const IndexCase cases[] = {
      {"classic jacIndexCons beyond m", VPR_RC_JACOBIAN_INDEX_INVALID,
       [&](VPR_context *c) {
         // The second entry sits in row 1000000 of a problem with one row. Used unchecked, such an
         // index would reach far outside any array sized by m.
         const int vars[2] = {0, 1}, cons[2] = {0, 1000000};
         return VPR_init_problem(c, 2, 0, 0, kXLo, kXUp, 1, cType, cLo, cUp, 2, vars, cons, 0,
                                 nullptr, nullptr, nullptr, nullptr);
       }},
      {"classic jacIndexVars beyond n", VPR_RC_JACOBIAN_INDEX_INVALID,
       [&](VPR_context *c) {
         // Index 2 equals n, the smallest column that is out of range. A test written as "greater
         // than n" would let it through.
         const int vars[2] = {0, 2}, cons[2] = {0, 0};
         return VPR_init_problem(c, 2, 0, 0, kXLo, kXUp, 1, cType, cLo, cUp, 2, vars, cons, 0,
                                 nullptr, nullptr, nullptr, nullptr);
       }},
      {"classic negative jacIndexVars", VPR_RC_JACOBIAN_INDEX_INVALID,
       [&](VPR_context *c) {
         // A negative index passes a test that looks at the upper limit alone, so the lower limit
         // needs its own case.
         const int vars[2] = {0, -1}, cons[2] = {0, 0};
         return VPR_init_problem(c, 2, 0, 0, kXLo, kXUp, 1, cType, cLo, cUp, 2, vars, cons, 0,
                                 nullptr, nullptr, nullptr, nullptr);
       }},
      {"Hessian row beyond n", VPR_RC_HESSIAN_INDEX_INVALID,
       [&](VPR_context *c) {
         // The Jacobian pattern is valid here (row 0, columns 0 and 1), so the only thing left to
         // refuse is the Hessian entry (5, 5), and the code must be the Hessian's.
         const int vars[2] = {0, 1}, cons[2] = {0, 0}, rows[1] = {5}, cols[1] = {5};
         return VPR_init_problem(c, 2, 0, 0, kXLo, kXUp, 1, cType, cLo, cUp, 2, vars, cons, 1,
                                 rows, cols, nullptr, nullptr);
       }},
      {"least squares jacIndexVars beyond n", VPR_RC_JACOBIAN_INDEX_INVALID,
       [&](VPR_context *c) {
         // Both residual indices are valid for two residuals; only the column 100000 is wrong.
         const int vars[2] = {0, 100000}, rsds[2] = {0, 1};
         return VPR_lsq_init_problem(c, 2, kXLo, kXUp, 2, nullptr, 2, vars, rsds, nullptr, nullptr);
       }},
      {"least squares (64-bit counts) jacIndexVars beyond n", VPR_RC_JACOBIAN_INDEX_INVALID,
       [&](VPR_context *c) {
         // The same pattern through the entry point with 64-bit counts, which must refuse it just
         // as the other one does.
         const int vars[2] = {0, 100000}, rsds[2] = {0, 1};
         return VPR_lsq_init_problem64(c, 2, kXLo, kXUp, 2, nullptr, 2, vars, rsds, nullptr, nullptr);
       }},
      {"least squares residual index beyond the residuals", VPR_RC_JACOBIAN_INDEX_INVALID,
       [&](VPR_context *c) {
         // Residual index 2 equals the number of residuals, again the first value out of range.
         // The expected code is the one used for a bad column, since both are indices of the
         // Jacobian pattern.
         const int vars[2] = {0, 1}, rsds[2] = {0, 2};
         return VPR_lsq_init_problem(c, 2, kXLo, kXUp, 2, nullptr, 2, vars, rsds, nullptr, nullptr);
       }},
  };
  for (const IndexCase &k : cases) {
    SCOPED_TRACE(k.name);
    User user;
    // The user object is declared before the context's holder and is therefore destroyed after it,
    // so the output routine's target outlives the holder. Keep this order in new tests.
    VPR_context *raw = VPR_new_puts(appendLog, &user);
    ASSERT_NE(raw, nullptr);
    Owned c(raw);
    // This has to come before the definition, because the definition is the call whose checks are
    // under test.
    ASSERT_EQ(VPR_set_int_param(c.ctx, VPR_PARAM_DATACHECK, 0), 0);
    EXPECT_EQ(k.define(c.ctx), k.expected);
    // The code alone is not enough: the caller must also find the reason in the log.
    EXPECT_TRUE(contains(user.log, "is out of range.\n")) << user.log;
  }
}

// Shows where the datacheck option does matter. The same pattern gives 0 with the option at 0 and
// VPR_RC_JACOBIAN_INVALID with it at 1, which is a different code from the one for an index out of
// range.
TEST(DefinitionIndices, DuplicatesFollowTheDatacheckOption) {
  // The costly duplicate test may be skipped; a pattern in range with a duplicate is accepted.
  const int cType[1] = {VPR_CONTYPE_LINEAR};
  const double cLo[1] = {0}, cUp[1] = {10};
  // Both entries name row 0, column 1. Each index is in range, so the range checks have nothing to
  // object to and only the duplicate test can refuse the pattern.
  const int vars[2] = {1, 1}, cons[2] = {0, 0};
  for (int datacheck : {0, 1}) {
    User user;
    Owned c(VPR_new_puts(appendLog, &user));
    ASSERT_EQ(VPR_set_int_param(c.ctx, VPR_PARAM_DATACHECK, datacheck), 0);
    EXPECT_EQ(VPR_init_problem(c.ctx, 2, 0, 0, kXLo, kXUp, 1, cType, cLo, cUp, 2, vars, cons, 0,
                               nullptr, nullptr, nullptr, nullptr),
              datacheck ? VPR_RC_JACOBIAN_INVALID : 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Refused bound changes leave everything as it was
// ---------------------------------------------------------------------------------------------
TEST(BoundChanges, ARefusedChangeKeepsTheBoundsInForce) {
  // Each row has a single defect. Several have it in the second variable, after a first one that
  // is fine by itself: a setter that stored variable by variable would already have changed
  // variable 0 when it met the bad entry. In the "lower above upper" row, that would leave a lower
  // bound of -1 where -2 was in force.
  struct {
    const char *name;
    double lo[2], up[2];
    int code;
  } const refused[] = {
      {"NaN lower bound", {NAN, -1}, {1, 1}, VPR_RC_VARIABLE_BOUND_INVALID},
      {"NaN upper bound", {-1, -1}, {1, NAN}, VPR_RC_VARIABLE_BOUND_INVALID},
      {"lower above upper", {-1, 3}, {1, 2}, VPR_RC_VARIABLE_BOUNDS_INFEASIBLE},
      {"lower bound beyond bndrange", {-1, -1e25}, {1, 1}, VPR_RC_VARIABLE_BOUND_INVALID},
      {"upper bound beyond bndrange", {-1, -1}, {1e25, 1}, VPR_RC_VARIABLE_BOUND_INVALID},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.name);
    User user;
    Owned c(newProblem(&user));
    ASSERT_NE(c.ctx, nullptr);
    // These bounds are accepted first and differ in every entry from those of the refused rows, so
    // even one value leaking in from a refused call shows up below.
    const double lo[2] = {-2, -3}, up[2] = {4, 5};
    ASSERT_EQ(VPR_chgvarbnds(c.ctx, lo, up), 0);
    // This is a reference, so the reads after the refused call see the live data. The bound kinds,
    // the solve state and the warm-start flag are copied by value beforehand, because they are the
    // "before" side of the comparison.
    const ProblemData &p = c.ctx->prob;
    const int kinds[2] = {p.xBndType[0], p.xBndType[1]};
    const int state = c.ctx->ps.solveState, warm = c.ctx->warmStart;
    EXPECT_EQ(VPR_chgvarbnds(c.ctx, r.lo, r.up), r.code);
    for (int j = 0; j < 2; j++) {
      // Exact equality also catches a stored NaN, since NaN compares unequal to everything.
      EXPECT_EQ(p.xLoBnds[j], lo[j]);
      EXPECT_EQ(p.xUpBnds[j], up[j]);
      EXPECT_EQ(p.xBndType[j], kinds[j]);
    }
    EXPECT_EQ(c.ctx->ps.solveState, state);
    EXPECT_EQ(c.ctx->warmStart, warm);
    // A refusal must not mark the context as failed; the solve below still has to run on it.
    EXPECT_EQ(c.ctx->fatalError, 0);
    // The next solve runs on the bounds in force: its start point lies within them.
    double x[2], lambda[3], obj;
    // A generous stopping value lets the solve end at its start point, so the result can be
    // compared exactly.
    VPR_set_double_param(c.ctx, VPR_PARAM_FSTOPVAL, 100.0);
    EXPECT_EQ(solve(c.ctx, &user, x, lambda, &obj), 0);
    // The optimum is at (1, 2), so coordinates that are still 0.5 show that the solve stopped
    // before taking a step.
    EXPECT_EQ(x[0], 0.5);
    EXPECT_EQ(x[1], 0.5);
  }
}

// ---------------------------------------------------------------------------------------------
// A solve that ends during its set-up reports its point
// ---------------------------------------------------------------------------------------------
TEST(SetUpExits, TheReportedPointReachesTheCaller) {
  // Each row leaves one stopping rule to act: a stopping value of -1e100 is out of the objective's
  // reach, and the first row sets no evaluation limit of 1. The problem's constraint is x0 + x1 >=
  // 0, so (0.5, 0.5) with sum 1 is feasible and (-4, -3) with sum -7 is not, which decides between
  // the two evaluation limit codes.
  struct {
    const char *name;
    double start[2];
    double fstopval;
    int maxfevals;
    int expected;
  } const cases[] = {
      {"fstopval met at the start", {0.5, 0.5}, 10.0, -1, 0},
      {"evaluation limit at a feasible start", {0.5, 0.5}, -1e100, 1, VPR_RC_EVALUATION_LIMIT_FEASIBLE},
      {"evaluation limit at an infeasible start", {-4, -3}, -1e100, 1, VPR_RC_EVALUATION_LIMIT_INFEASIBLE},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    User user;
    ProblemSpec spec;
    spec.x0[0] = k.start[0];
    spec.x0[1] = k.start[1];
    // No iteration updates the multipliers in these solves, so the given ones must come back
    // exactly. The three values differ from each other, which makes a swapped or zeroed entry
    // visible.
    spec.giveLambda = true;
    spec.lambda0[0] = 0.25;
    spec.lambda0[1] = -0.5;
    spec.lambda0[2] = 0.75;
    Owned c(newProblem(&user, spec));
    ASSERT_NE(c.ctx, nullptr);
    VPR_set_double_param(c.ctx, VPR_PARAM_FSTOPVAL, k.fstopval);
    VPR_set_int_param(c.ctx, VPR_PARAM_MAXFEVALS, k.maxfevals);
    // The value -7 is not expected in any of these outputs, so one that the solve never writes
    // fails its comparison.
    double x[2] = {-7, -7}, lambda[3] = {-7, -7, -7}, obj = -7;
    EXPECT_EQ(solve(c.ctx, &user, x, lambda, &obj), k.expected);
    EXPECT_EQ(x[0], k.start[0]);
    EXPECT_EQ(x[1], k.start[1]);
    EXPECT_EQ(lambda[0], 0.25);
    EXPECT_EQ(lambda[1], -0.5);
    EXPECT_EQ(lambda[2], 0.75);
    EXPECT_EQ(obj, objective(k.start));
    // The result is read a second time from the context, because the stored solution must agree
    // with what the solve handed out directly. The status returned here is the code of the solve,
    // while the return value of the getter only says whether the query itself worked.
    int status = 1;
    double got[2] = {-7, -7}, objGot = -7;
    ASSERT_EQ(VPR_get_solution(c.ctx, &status, &objGot, got, nullptr), 0);
    EXPECT_EQ(status, k.expected);
    EXPECT_EQ(got[0], k.start[0]);
  }
}

// ---------------------------------------------------------------------------------------------
// Start points with entries that are not numbers
// ---------------------------------------------------------------------------------------------
TEST(StartPoint, NonFiniteEntriesAreNeverReportedAsASolution) {
  // The bad entries come in by two routes, the problem definition and VPR_restart. The last row
  // leaves no usable entry at all, so both coordinates have to be computed.
  struct {
    const char *name;
    double start[2];
    bool byRestart;
    int replaced;  // entries replaced
  } const cases[] = {
      {"NaN first entry", {NAN, 0.5}, false, 1},
      {"NaN second entry through VPR_restart", {0.5, NAN}, true, 1},
      {"infinite entries", {INFINITY, -INFINITY}, false, 2},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    User user;
    ProblemSpec spec;
    // In the restart case the definition keeps its default start point, so the bad entry can only
    // have arrived through VPR_restart.
    if (!k.byRestart) {
      spec.x0[0] = k.start[0];
      spec.x0[1] = k.start[1];
    }
    Owned c(newProblem(&user, spec));
    ASSERT_NE(c.ctx, nullptr);
    if (k.byRestart) {
      ASSERT_EQ(VPR_restart(c.ctx, k.start, nullptr), 0);
    }
    // Without this early stop the solve would move on towards the optimum, and a kept entry of 0.5
    // could not be compared exactly.
    VPR_set_double_param(c.ctx, VPR_PARAM_FSTOPVAL, 1e6);  // any feasible point satisfies it
    double x[2] = {-7, -7}, lambda[3], obj = -7;
    const int rc = solve(c.ctx, &user, x, lambda, &obj);
    EXPECT_EQ(rc, 0);
    for (int j = 0; j < 2; j++) {
      ASSERT_TRUE(std::isfinite(x[j])) << j;
      // The computed replacement has to respect the variable bounds, just as a given entry does.
      EXPECT_GE(x[j], -10);
      EXPECT_LE(x[j], 10);
      // A given finite entry is kept.
      if (std::isfinite(k.start[j])) {
        EXPECT_EQ(x[j], k.start[j]);
      }
    }
    // The reported objective and feasibility belong to the returned point.
    EXPECT_DOUBLE_EQ(obj, objective(x));
    // This is the problem's constraint. With one entry kept at 0.5, the replacement for the other
    // must be at least -0.5.
    EXPECT_GE(x[0] + x[1], 0.0);
    // The text is compared whole in its singular and plural forms, so the count, the verb and the
    // second line all have to agree with the number of replaced entries.
    const std::string warning =
        k.replaced == 1
            ? "WARNING: 1 entry of the initial point is not a finite number (NaN or infinite).\n"
              "         Vorpex computed a value in place.\n"
            : "WARNING: 2 entries of the initial point are not a finite number (NaN or infinite).\n"
              "         Vorpex computed values in place.\n";
    EXPECT_TRUE(contains(user.log, warning)) << user.log;
  }
}

// ---------------------------------------------------------------------------------------------
// Variable scalings that are not usable numbers
// ---------------------------------------------------------------------------------------------
TEST(VariableScalings, UnusableFactorsAndCentersAreReplacedWithAWarning) {
  // Being positive and finite is not enough for a factor: the reciprocal of this one is about
  // 2e323, beyond the largest double (about 1.8e308), so dividing by it overflows to infinity.
  const double tiny = 4.9406564584124654e-324;  // the smallest subnormal
  // Each row spoils one of the four entries. Replacement goes entry by entry, so the usable
  // neighbour has to survive: factors {NaN, 2} become {1, 2}, and centers {NaN, 0.25} become {0,
  // 0.25}. The neutral values are 1 for a factor and 0 for a center.
  struct {
    const char *name;
    double factors[2];
    double centers[2];
    double expectFactors[2];
    double expectCenters[2];
    const char *warning;
  } const cases[] = {
      {"NaN factor", {NAN, 2}, {0, 0}, {1, 2}, {0, 0},
       "WARNING: Scaling factor of variable 0 is not a usable number; 1.0 is used.\n"},
      {"infinite factor", {3, INFINITY}, {0, 0}, {3, 1}, {0, 0},
       "WARNING: Scaling factor of variable 1 is not a usable number; 1.0 is used.\n"},
      {"subnormal factor", {tiny, 1}, {0, 0}, {1, 1}, {0, 0},
       "WARNING: Scaling factor of variable 0 is not a usable number; 1.0 is used.\n"},
      {"NaN center", {1, 1}, {NAN, 0.25}, {1, 1}, {0, 0.25},
       "WARNING: Scaling center of variable 0 is not a finite number; 0.0 is used.\n"},
      {"infinite center", {1, 1}, {0, -INFINITY}, {1, 1}, {0, 0},
       "WARNING: Scaling center of variable 1 is not a finite number; 0.0 is used.\n"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    User user;
    Owned c(newProblem(&user, ProblemSpec(), [](VPR_context *ctx) {
      VPR_set_int_param(ctx, VPR_PARAM_HONORBNDS, VPR_HONORBNDS_ALWAYS);
    }));
    ASSERT_NE(c.ctx, nullptr);
    // The setter returns 0 even though it replaces a value, so the warning is the caller's only
    // sign that a scaling was not taken as given.
    ASSERT_EQ(VPR_set_var_scalings(c.ctx, k.factors, k.centers), 0);
    EXPECT_TRUE(contains(user.log, k.warning)) << user.log;
    for (int j = 0; j < 2; j++) {
      EXPECT_EQ(c.ctx->prob.xScaleFactors[j], k.expectFactors[j]) << j;
      EXPECT_EQ(c.ctx->prob.xScaleCenters[j], k.expectCenters[j]) << j;
    }
    // The solve works with the replaced scalings and finds the optimum (1, 2).
    double x[2] = {-7, -7}, lambda[3], obj;
    EXPECT_EQ(solve(c.ctx, &user, x, lambda, &obj), 0) << user.log;
    int status = 0;
    // Starting from NaN makes the comparisons below fail if the getter leaves the array untouched,
    // since no tolerance test holds for NaN.
    double got[2] = {NAN, NAN}, objGot = NAN;
    ASSERT_EQ(VPR_get_solution(c.ctx, &status, &objGot, got, nullptr), 0);
    EXPECT_NEAR(got[0], 1.0, 1e-6);
    EXPECT_NEAR(got[1], 2.0, 1e-6);
  }
}

// Zero and negative factors also become 1.0, but without a message. This separates them from the
// unusable numbers above and has to stay that way for callers who pass them.
TEST(VariableScalings, NonPositiveFactorsAreStillReplacedSilently) {
  User user;
  Owned c(newProblem(&user));
  ASSERT_NE(c.ctx, nullptr);
  const double factors[2] = {0.0, -2.0};
  ASSERT_EQ(VPR_set_var_scalings(c.ctx, factors, nullptr), 0);
  EXPECT_EQ(c.ctx->prob.xScaleFactors[0], 1.0);
  EXPECT_EQ(c.ctx->prob.xScaleFactors[1], 1.0);
  // The log has been collecting since the context was created, so this also requires the problem's
  // set-up to print nothing.
  EXPECT_EQ(user.log, "");
}

}  // namespace
