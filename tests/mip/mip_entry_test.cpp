// Entry points of the mixed-integer solver: definition with variable types, routing of
// continuous problems to the continuous solver, refusals, per-variable settings and getters.
#include <cfloat>
#include <cmath>

#include "mip/mip_fixture.h"

namespace {

// One continuous model: its variable types, whether a null pointer replaces them, and the text the
// definition must print.
struct RoutingCase {
  const char *label;
  std::vector<int> types;
  bool nullTypes;
  const char *message;
};

// A problem without integer variables is continuous: the solve goes to VPR_solve, which finds
// the projection of (1.3, 2.6) onto x0 + x1 <= 3.5, i.e. (1.1, 2.4), objective 0.08.
TEST(MipEntry, ContinuousProblemsGoToTheContinuousSolver) {
  // Code 7 is not a known type, and the expected warning shows that it does not count as integer.
  const RoutingCase cases[] = {
      {"null types", {0, 0}, true, "xType is set to NULL.  Solving the relaxed continuous problem.\n"},
      {"all continuous", {0, 0}, false,
       "WARNING: There are no integer variables.  Switching to continuous solver.\n"},
      {"unknown codes only", {0, 7}, false,
       "WARNING: There are no integer variables.  Switching to continuous solver.\n"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.label);
    MipContext mc;
    SmallMip p;
    p.xType = k.types;
    p.nullTypes = k.nullTypes;
    ASSERT_EQ(p.define(mc.ctx), 0);
    // The message comes from the definition, before any solve, so it is taken here and compared as
    // the whole output.
    EXPECT_EQ(mc.take(), std::string(k.message));
    EXPECT_EQ(mc.ctx->hasIntegerVars, 0);
    SmallMip::callbacks(mc.ctx);
    VPR_set_int_param(mc.ctx, VPR_PARAM_OUTLEV, 0);
    double x[2] = {0, 0}, lambda[3] = {0, 0, 0}, obj = -1;
    ASSERT_EQ(VPR_mip_solve(mc.ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr),
              0);
    EXPECT_EQ(mc.ctx->isMip, 0);
    // The point (1.3, 2.6) exceeds the row by 3.9 - 3.5 = 0.4. The projection takes 0.2 off each
    // variable, giving (1.1, 2.4) and 0.2^2 + 0.2^2 = 0.08.
    EXPECT_NEAR(x[0], 1.1, 1e-6);
    EXPECT_NEAR(x[1], 2.4, 1e-6);
    EXPECT_NEAR(obj, 0.08, 1e-7);
  }
}

TEST(MipEntry, IntegerDefinitionMarksTheContextMixedInteger) {
  // Both forms of the fixture's definition call must leave the same state behind.
  for (bool narrow : {false, true}) {
    MipContext mc;
    SmallMip p;
    p.xType = {0, 1};
    ASSERT_EQ(p.define(mc.ctx, narrow), 0);
    EXPECT_EQ(mc.take(), "");
    EXPECT_EQ(mc.ctx->hasIntegerVars, 1);
    EXPECT_EQ(mc.ctx->isMip, 1);
    // Until a solve publishes results, both gaps read 1e20.
    EXPECT_EQ(VPR_get_mip_abs_gap(mc.ctx), 1e20);
    EXPECT_EQ(VPR_get_mip_rel_gap(mc.ctx), 1e20);
    double x[2] = {-7, -7};
    // Without an incumbent the getter returns 0 and leaves the caller's array alone, which the -7
    // shows. A null array is an error even then.
    EXPECT_EQ(VPR_get_mip_incumbent_x(mc.ctx, x), 0);
    EXPECT_EQ(x[0], -7);
    EXPECT_EQ(VPR_get_mip_incumbent_x(mc.ctx, nullptr), VPR_RC_NULL_ARGUMENT);
    // A second definition is refused like the continuous one.
    EXPECT_EQ(p.define(mc.ctx, narrow), VPR_RC_CALL_NOT_ALLOWED);
  }
}

TEST(MipEntry, EntriesCheckTheContext) {
  EXPECT_EQ(VPR_mip_init_problem64(nullptr, 1, 0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr,
                                   nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                   nullptr, nullptr, nullptr),
            VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(VPR_mip_solve(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr),
            VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(VPR_mip_set_branching_priorities(nullptr, nullptr), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(VPR_mip_set_intvar_strategy(nullptr, 0, 0), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(VPR_get_mip_num_nodes(nullptr), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(VPR_get_mip_num_solves(nullptr), VPR_RC_CONTEXT_INVALID);
  // Getters that return a double have no separate status, so the error code itself comes back as
  // the value.
  EXPECT_EQ(VPR_get_mip_abs_gap(nullptr), -516.0);
  EXPECT_EQ(VPR_get_mip_rel_gap(nullptr), -516.0);
  EXPECT_EQ(VPR_get_mip_incumbent_obj(nullptr), -516.0);
  EXPECT_EQ(VPR_get_mip_relaxation_bnd(nullptr), -516.0);
  EXPECT_EQ(VPR_get_mip_lastnode_obj(nullptr), -516.0);
  double x[1];
  EXPECT_EQ(VPR_get_mip_incumbent_x(nullptr, x), VPR_RC_CONTEXT_INVALID);

  // A valid context without a problem is refused with a different code than a null one, and the
  // refusal is not stored as the solve's return code.
  MipContext mc;  // defined nothing yet
  double y[2], lambda[3], obj;
  EXPECT_EQ(VPR_mip_solve(mc.ctx, y, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr),
            VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(mc.ctx->ps.returnCode, 0);
}

// A finished mixed-integer solve leaves the context usable. A second call on the finished solve
// is refused with a negative code (a positive 5 would read as success to callers testing rc < 0)
// and changes nothing.
TEST(MipEntry, FinishedSolveRefusesASecondCall) {
  MipContext mc;
  SmallMip p;
  ASSERT_EQ(p.define(mc.ctx), 0);
  SmallMip::callbacks(mc.ctx);
  double x[2] = {9, 9}, lambda[3] = {9, 9, 9}, obj = 9;
  // (The solve's user pointer is also the output routine's from now on.)
  EXPECT_EQ(VPR_mip_solve(mc.ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                          &mc.out),
            0);
  // Taking the report also empties the captured output, so the check after the second call sees
  // only what that call prints.
  EXPECT_NE(mc.take().find("\nFinal Statistics for MIP\n"), std::string::npos);
  EXPECT_EQ(mc.ctx->ps.solveState, SOLVE_STATE_FINISHED);
  EXPECT_EQ(mc.ctx->isSolving, 0);
  EXPECT_EQ(mc.ctx->fatalError, 0);

  // Fresh arrays filled with 5 show that the refused call writes no point, multiplier or
  // objective.
  double x2[2] = {5, 5}, lambda2[3] = {5, 5, 5}, obj2 = 5;
  EXPECT_EQ(VPR_mip_solve(mc.ctx, x2, lambda2, 0, &obj2, nullptr, nullptr, nullptr, nullptr,
                          nullptr, &mc.out),
            VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(mc.take(), "");
  EXPECT_EQ(x2[0], 5);
  EXPECT_EQ(x2[1], 5);
  EXPECT_EQ(lambda2[2], 5);
  EXPECT_EQ(obj2, 5);
  // Still the code of the finished solve; the refusal is reported only through the call's own
  // return value.
  EXPECT_EQ(mc.ctx->ps.returnCode, 0);

  // Re-armed, the context solves again (and ends the same way).
  ASSERT_EQ(VPR_restart(mc.ctx, nullptr, nullptr), 0);
  EXPECT_EQ(VPR_mip_solve(mc.ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                          &mc.out),
            0);
}

// Getters and a nested solve call made from inside a running solve never write that solve's
// return code.
struct InsideProbe {
  int calls = 0;
  int badResults = 0;
};

// Evaluates the small problem, but first calls getters and a nested solve on the context that is
// being solved. A wrong result becomes -1, which fails the outer solve, so the test needs to check
// only that solve's return code.
int probingCallback(const int req, const int n, const int m, const int nnzJ, const int nnzH,
                    const double *const x, const double *const lambda, double *const obj,
                    double *const c, double *const grad, double *const jac, double *const hess,
                    double *const hv, void *user) {
  // The user pointer is the address of the caller's context handle, not the context itself, hence
  // the second dereference.
  auto *ctxp = static_cast<VPR_context **>(user);
  VPR_context *ctx = *ctxp;
  const int saved = ctx->ps.returnCode;
  double buf[2];
  // The null array provokes an error code on purpose: it must reach only the caller and not
  // replace the running solve's code.
  VPR_get_mip_incumbent_x(ctx, nullptr);
  VPR_get_mip_incumbent_x(ctx, buf);
  VPR_get_mip_abs_gap(ctx);
  VPR_get_mip_num_nodes(ctx);
  // One two-entry buffer serves as point, multipliers and objective. That is enough only because
  // the call is refused before it writes results.
  const int nested = VPR_mip_solve(ctx, buf, buf, 0, buf, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
  if (nested != VPR_RC_CALL_NOT_ALLOWED || ctx->ps.returnCode != saved) return -1;
  // The shared routine gets no user pointer, since the handle was meant for the probe alone.
  return smallMipCallback(req, n, m, nnzJ, nnzH, x, lambda, obj, c, grad, jac, hess, hv, nullptr);
}

TEST(MipEntry, CallsFromInsideASolveLeaveItsCodeAlone) {
  MipContext mc;
  SmallMip p;
  // With no integer variables the solve is routed to the continuous solver, so the probe runs
  // inside that one.
  p.xType = {0, 0};
  ASSERT_EQ(p.define(mc.ctx), 0);
  VPR_set_func_callback(mc.ctx, probingCallback);
  VPR_set_grad_callback(mc.ctx, probingCallback);
  VPR_set_hess_callback(mc.ctx, probingCallback);
  // Output is off because the solve's user pointer also goes to the output routine, and here it is
  // the handle rather than the text buffer.
  VPR_set_int_param(mc.ctx, VPR_PARAM_OUTLEV, 0);
  double x[2], lambda[3], obj;
  VPR_context *handle = mc.ctx;
  EXPECT_EQ(VPR_mip_solve(mc.ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr,
                          nullptr, &handle),
            0);
  EXPECT_NEAR(obj, 0.08, 1e-7);
}

TEST(MipEntry, BranchingPriorities) {
  MipContext mc;
  const int prio[2] = {3, 4};
  // Priorities are stored per variable, so they are refused until a definition has fixed the
  // variables.
  EXPECT_EQ(VPR_mip_set_branching_priorities(mc.ctx, prio), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(mc.take(),
            "ERROR: Cannot call VPR_mip_set_branching_priorities before VPR_mip_init_problem.\n");
  SmallMip p;
  p.xType = {1, 0, 1, 1};
  p.x0 = {0, 0, 0, 0};
  // Four variables: the fixture's constraint only touches the first two.
  ASSERT_EQ(p.define(mc.ctx), 0);
  // Entry by entry: 3 on an integer variable stays, 5 sits on a continuous one, and 0 and -2 are
  // not positive. The stored array is {3, 0, 0, 0} with a count of 1.
  const int given[4] = {3, 5, 0, -2};  // continuous, zero and negative entries are dropped
  ASSERT_EQ(VPR_mip_set_branching_priorities(mc.ctx, given), 0);
  const std::vector<int> stored(mc.ctx->prob.xPriorities, mc.ctx->prob.xPriorities + 4);
  EXPECT_EQ(stored, (std::vector<int>{3, 0, 0, 0}));
  EXPECT_EQ(mc.ctx->prob.numBranchPriorities, 1);
  // A null array is a valid request that removes the priorities: the stored array goes and the
  // count returns to 0.
  ASSERT_EQ(VPR_mip_set_branching_priorities(mc.ctx, nullptr), 0);
  EXPECT_EQ(mc.ctx->prob.xPriorities, nullptr);
  EXPECT_EQ(mc.ctx->prob.numBranchPriorities, 0);
  // The flag is set by hand to reach the refusal without a running solve.
  mc.ctx->isSolving = 1;
  EXPECT_EQ(VPR_mip_set_branching_priorities(mc.ctx, given), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(mc.take(), "ERROR: Cannot call VPR_mip_set_branching_priorities while solving.\n");
  // Cleared first, so that the next refusal can come only from the fatal-error flag. That one
  // prints nothing.
  mc.ctx->isSolving = 0;
  mc.ctx->fatalError = 1;
  EXPECT_EQ(VPR_mip_set_branching_priorities(mc.ctx, given), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(mc.take(), "");
}

TEST(MipEntry, IntegerVariableStrategies) {
  MipContext mc;
  EXPECT_EQ(VPR_mip_set_intvar_strategy(mc.ctx, 0, 1), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(mc.take(),
            "ERROR: Cannot call VPR_mip_set_intvar_strategy before VPR_mip_init_problem.\n");
  SmallMip p;
  p.xType = {1, 0};
  ASSERT_EQ(p.define(mc.ctx), 0);
  // Each row breaks one rule: a negative index, an index equal to the variable count of 2, then a
  // strategy above and one below the accepted values.
  struct Case {
    int index, strategy, rc;
    const char *text;
  } cases[] = {
      {-1, 1, VPR_RC_CALL_NOT_ALLOWED,
       "ERROR: A negative variable index was passed to VPR_mip_set_intvar_strategy.\n"
       "       xIndex=-1.\n"},
      {2, 1, VPR_RC_CALL_NOT_ALLOWED,
       "ERROR: Variable index passed to VPR_mip_set_intvar_strategy is out of bounds\n"
       "       xIndex=2 (must be less than 2).\n"},
      {0, 3, VPR_RC_CALL_NOT_ALLOWED,
       "ERROR: Invalid strategy value passed to VPR_mip_set_intvar_strategy.\n"
       "       xStrategy=3.\n"},
      {0, -1, VPR_RC_CALL_NOT_ALLOWED,
       "ERROR: Invalid strategy value passed to VPR_mip_set_intvar_strategy.\n"
       "       xStrategy=-1.\n"},
  };
  for (const auto &k : cases) {
    EXPECT_EQ(VPR_mip_set_intvar_strategy(mc.ctx, k.index, k.strategy), k.rc);
    EXPECT_EQ(mc.take(), k.text);
  }
  EXPECT_EQ(mc.ctx->prob.xStrategies, nullptr);  // nothing accepted yet
  // A continuous variable is no error: the call returns 0 with a warning. It still creates the
  // strategy array, where -1 marks a variable without a strategy, and leaves the count alone.
  EXPECT_EQ(VPR_mip_set_intvar_strategy(mc.ctx, 1, 2), 0);
  EXPECT_EQ(mc.take(),
            "WARNING: Index 1 passed to VPR_mip_set_intvar_strategy does not\n"
            "         correspond to an integer variable, ignoring.\n");
  ASSERT_NE(mc.ctx->prob.xStrategies, nullptr);
  EXPECT_EQ(mc.ctx->prob.xStrategies[0], -1);
  EXPECT_EQ(mc.ctx->prob.xStrategies[1], -1);
  EXPECT_EQ(mc.ctx->prob.numIntvarMpec, 0);
  // The counts grow with every call and never decrease.
  EXPECT_EQ(VPR_mip_set_intvar_strategy(mc.ctx, 0, 2), 0);
  // The calls for x0 pass 2, 1 and 1. The last value wins in the array, while the counts add up
  // calls: one for strategy 2 and two for strategy 1.
  EXPECT_EQ(VPR_mip_set_intvar_strategy(mc.ctx, 0, 1), 0);
  EXPECT_EQ(VPR_mip_set_intvar_strategy(mc.ctx, 0, 1), 0);
  EXPECT_EQ(mc.ctx->prob.xStrategies[0], 1);
  EXPECT_EQ(mc.ctx->prob.numIntvarRelax, 2);
  EXPECT_EQ(mc.ctx->prob.numIntvarMpec, 1);

  // A strategy routes the solve to the model transformation: x0 relaxed, the continuous
  // problem's optimum (1.1, 2.4) on the row x0 + x1 <= 3.5, with a continuous code.
  SmallMip::callbacks(mc.ctx);
  double x[2], lambda[3], obj;
  EXPECT_EQ(VPR_mip_solve(mc.ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr),
            0);
  // x0 comes out fractional although it was defined as integer, which shows that the relaxation
  // took effect.
  EXPECT_NEAR(x[0], 1.1, 1e-6);
  EXPECT_NEAR(x[1], 2.4, 1e-6);
  EXPECT_NEAR(obj, 0.08, 1e-7);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // text names 1 variable although the relax count stands at 2, because both calls concerned x0.
  EXPECT_EQ(mc.take().rfind("\nModel with integer variables has been modified.\n"
                            "Relaxing 1 integer variable.\n", 0),
            0u);
  EXPECT_EQ(mc.ctx->fatalError, 0);
  EXPECT_EQ(mc.ctx->isSolving, 0);
}

TEST(MipEntry, IncumbentGetterCopiesOnlyAnIncumbent) {
  MipContext mc;
  SmallMip p;
  ASSERT_EQ(p.define(mc.ctx), 0);
  // The values are written straight into the context while the flag is still unset, to show that
  // the getter goes by the flag and not by the array's contents.
  mc.ctx->prob.mipIncumbentX[0] = 1.0;
  mc.ctx->prob.mipIncumbentX[1] = 2.0;
  double x[2] = {-3, -3};
  EXPECT_EQ(VPR_get_mip_incumbent_x(mc.ctx, x), 0);
  EXPECT_EQ(x[0], -3);
  // With the flag set, the same call returns 1 and copies both values.
  mc.ctx->prob.mipHasIncumbent = 1;
  EXPECT_EQ(VPR_get_mip_incumbent_x(mc.ctx, x), 1);
  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(x[1], 2.0);
}

}  // namespace
