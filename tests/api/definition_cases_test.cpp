// Problem definition: every refused definition with its exact code and text, and what a
// refused definition leaves behind.
#include <cmath>
#include <functional>
#include <limits>

#include "api/classic_fixture.h"

namespace {

// Checks VPR_init_problem64 at its edges: what it refuses and with which code and text, what it
// accepts at the limits, and what state the context is in afterwards. The refusal table pairs a
// change to the valid ProblemArgs with the expected result; one loop applies the change, calls
// define and inspects the context. A refused row leaves its context unusable, so each row builds
// its own CapturedContext. The remaining tests cover a second definition, a stale return code, the
// checks made before the mutex is taken, and failing allocations.
struct DefinitionCase {
  const char *name;
  std::function<void(ProblemArgs &, VPR_context *)> change;
  int code;
  const char *text;
};

// Ordered comparisons with NaN are false, so a NaN bound passes a crossing or magnitude test
// unnoticed; the table expects it to be reported as undefined instead.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The text is the same whichever count is bad, so only the code tells them apart: -506 for n, -507
// for m, -508 for nnzJ, -509 for nnzH.
const char *const kBadSize = "ERROR: VPR_init_problem given a bad problem size.\n";
const char *const kNullPtr = "ERROR: VPR_init_problem given a NULL pointer.\n";

// ASSERT_EQ can only be used in a function returning void, and on failure it leaves just setInt:
// the change that called it and the test around it carry on with the failure recorded.
void setInt(VPR_context *ctx, int id, int value) { ASSERT_EQ(VPR_set_int_param(ctx, id, value), 0); }

// A missing array is written as clear(), because ProblemArgs::ptr turns an empty vector into a
// null pointer. Some rows break two things on purpose to pin the order of the checks: n = 0
// together with m = -1 must give the code of m, and an entry with both indices out of range must
// name the variable. Keep such pairs together when editing a row.
std::vector<DefinitionCase> definitionCases() {
  return {
      // Sizes: every count is tested and the last failing one decides.
      {"n zero", [](ProblemArgs &a, VPR_context *) { a.n = 0; }, -506, kBadSize},
      {"n zero and m negative", [](ProblemArgs &a, VPR_context *) { a.n = 0; a.m = -1; }, -507,
       kBadSize},
      {"nnzJ negative with exact gradients", [](ProblemArgs &a, VPR_context *) { a.nnzJ = -1; },
       -508, kBadSize},
      {"nnzH negative", [](ProblemArgs &a, VPR_context *) { a.nnzH = -1; }, -509, kBadSize},
      {"m and nnzH negative", [](ProblemArgs &a, VPR_context *) { a.m = -2; a.nnzH = -1; }, -509,
       kBadSize},
      // Objective codes.
      {"objective goal 2", [](ProblemArgs &a, VPR_context *) { a.objGoal = 2; }, -506,
       "ERROR: Bad value for objective type or goal.\n"},
      {"objective type 3", [](ProblemArgs &a, VPR_context *) { a.objType = 3; }, -506,
       "ERROR: Bad value for objective type or goal.\n"},
      {"objective type -2", [](ProblemArgs &a, VPR_context *) { a.objType = -2; }, -506,
       "ERROR: Bad value for objective type or goal.\n"},
      // Missing arrays.
      {"missing cUpBnds", [](ProblemArgs &a, VPR_context *) { a.cUp.clear(); }, -507, kNullPtr},
      {"missing cType", [](ProblemArgs &a, VPR_context *) { a.cType.clear(); }, -507, kNullPtr},
      {"missing jacIndexVars", [](ProblemArgs &a, VPR_context *) { a.jacVars.clear(); }, -508,
       kNullPtr},
      {"missing hessIndexCols with exact Hessian",
       [](ProblemArgs &a, VPR_context *) { a.hessCols.clear(); }, -509, kNullPtr},
      // Type codes.
      {"constraint type 5", [](ProblemArgs &a, VPR_context *) { a.cType[1] = 5; }, -507,
       "ERROR: Bad value 5 for constraint type [1].\n"},
      {"constraint type -1", [](ProblemArgs &a, VPR_context *) { a.cType[2] = -1; }, -507,
       "ERROR: Bad value -1 for constraint type [2].\n"},
      // Jacobian indices: the variable index of an entry is tested before its constraint.
      {"Jacobian variable out of range",
       [](ProblemArgs &a, VPR_context *) { a.jacVars[2] = 4; a.jacCons[2] = 9; }, -511,
       "ERROR: Illegal value for Jacobian index.\n"
       "       jacIndexVars[2] = 4 is out of range.\n"},
      {"Jacobian constraint negative", [](ProblemArgs &a, VPR_context *) { a.jacCons[5] = -1; },
       -511,
       "ERROR: Illegal value for Jacobian index.\n"
       "       jacIndexCons[5] = -1 is out of range.\n"},
      // Duplicates: the lowest row that has one, then the column repeated first in input order.
      {"Jacobian duplicate",
       [](ProblemArgs &a, VPR_context *) {
         // With six variables the arrays sized by n must grow too, or the definition would read
         // past their ends. The constraint arrays keep their three elements and the Hessian
         // indices, at most 3, stay in range.
         a.n = 6;
         a.xLo = {0, 0, 0, 0, 0, 0};
         a.xUp = {1, 1, 1, 1, 1, 1};
         a.x0.assign(6, 0.5);
         // One multiplier for each constraint and variable: 3 + 6 = 9.
         a.lambda0.assign(9, 0.0);
         // As (constraint, variable) the entries are (2,5), (1,0), (2,5), (0,1). Rows 0 and 1 hold
         // one entry each, row 2 holds variable 5 twice, hence [2, 5] in the message.
         a.jacVars = {5, 0, 5, 1};
         a.jacCons = {2, 1, 2, 0};
         a.nnzJ = 4;
       },
       -508, "ERROR: Jacobian index [2, 5] defined multiple times.\n"},
      {"Jacobian duplicate reported in lowest row",
       [](ProblemArgs &a, VPR_context *) {
         // The entries are (1,1), (0,2), (0,2), (1,1). The pair in row 1 opens the list, yet the
         // one in row 0 must be reported, so the answer follows row order and not the position in
         // the input.
         a.jacVars = {1, 2, 2, 1};
         a.jacCons = {1, 0, 0, 1};
         a.nnzJ = 4;
       },
       -508, "ERROR: Jacobian index [0, 2] defined multiple times.\n"},
      // Hessian indices.
      {"Hessian row out of range", [](ProblemArgs &a, VPR_context *) { a.hessRows[1] = 4; }, -512,
       "ERROR: Illegal value for Hessian index.\n"
       "       hessIndexRows[1] = 4 is out of range.\n"},
      {"Hessian column negative", [](ProblemArgs &a, VPR_context *) { a.hessCols[0] = -3; }, -512,
       "ERROR: Illegal value for Hessian index.\n"
       "       hessIndexCols[0] = -3 is out of range.\n"},
      {"Hessian entry in the lower triangle",
       [](ProblemArgs &a, VPR_context *) { a.hessRows[4] = 3; a.hessCols[4] = 1; }, -512,
       "ERROR: Illegal value for Hessian index.\n"
       "       hessIndexCols,Rows[4] = (1,3) is in the lower triangle.\n"},
      {"Hessian duplicate",
       [](ProblemArgs &a, VPR_context *) { a.hessRows[4] = 0; a.hessCols[4] = 1; }, -509,
       "ERROR: Hessian index [0, 1] defined multiple times.\n"},
      // Variable bounds.
      {"variable bounds crossing",
       [](ProblemArgs &a, VPR_context *) { a.xLo[1] = 2.0; a.xUp[1] = 1.0; }, -205,
       "ERROR: Infeasible variable bound specified.\n"
       "       Variable: x[1]\n"
       "       upper bound =     1.00000000000000e+00 is less than\n"
       "       lower bound =     2.00000000000000e+00\n"},
      {"variable lower bound at +infinity", [](ProblemArgs &a, VPR_context *) { a.xLo[1] = 1e20; },
       -514,
       "ERROR: Variable bound magnitude too large.\n"
       "       Variable: x[1]\n"
       "       lower bound =     1.00000000000000e+20\n"
       "       must be strictly less than     1.00000000000000e+20 (VPR_INFBOUND)\n"},
      {"variable upper bound beyond infinity",
       [](ProblemArgs &a, VPR_context *) { a.xUp[1] = 2e20; }, -514,
       "ERROR: Variable bound magnitude too large.\n"
       "       Variable: x[1]\n"
       "       upper bound =     2.00000000000000e+20\n"},
      {"variable lower bound beyond -infinity",
       [](ProblemArgs &a, VPR_context *) { a.xLo[2] = -2e20; }, -514,
       "ERROR: Variable bound magnitude too large.\n"
       "       Variable: x[2]\n"
       "       lower bound =    -2.00000000000000e+20\n"},
      {"variable upper bound at -infinity",
       [](ProblemArgs &a, VPR_context *) { a.xUp[2] = -1e20; a.xLo[2] = -1e20; }, -514,
       "ERROR: Variable bound magnitude too large and negative.\n"
       "       Variable: x[2]\n"
       "       upper bound =    -1.00000000000000e+20\n"
       "       must be strictly greater than    -1.00000000000000e+20 (-VPR_INFBOUND)\n"},
      {"variable lower bound NaN", [](ProblemArgs &a, VPR_context *) { a.xLo[3] = kNaN; }, -514,
       "ERROR: Variable x[3] lower bound is undefined.\n"},
      {"variable upper bound NaN", [](ProblemArgs &a, VPR_context *) { a.xUp[0] = kNaN; }, -514,
       "ERROR: Variable x[0] upper bound is undefined.\n"},
      // Constraint bounds.
      {"constraint bounds crossing",
       [](ProblemArgs &a, VPR_context *) { a.cLo[1] = 2.0; a.cUp[1] = 1.0; }, -204,
       "ERROR: Infeasible constraint bound specified.\n"
       "       Constraint: c[1]\n"
       "       upper bound =     1.00000000000000e+00 is less than\n"
       "       lower bound =     2.00000000000000e+00\n"},
      {"constraint without finite bound",
       [](ProblemArgs &a, VPR_context *) { a.cLo[0] = -1e20; a.cUp[0] = 1e20; }, -513,
       "ERROR: Unbounded constraint specification.\n"
       "       Constraint c[0] has infinite upper and lower bounds.\n"
       "       At least one bound must be finite.\n"},
      {"constraint upper bound beyond infinity",
       [](ProblemArgs &a, VPR_context *) { a.cUp[1] = 2e20; }, -513,
       "ERROR: Constraint bound magnitude too large.\n"
       "       Constraint: c[1]\n"
       "       upper bound =     2.00000000000000e+20\n"},
      {"constraint lower bound at +infinity",
       [](ProblemArgs &a, VPR_context *) { a.cLo[2] = 1e20; a.cUp[2] = 1e20; }, -513,
       "ERROR: Constraint bound magnitude too large.\n"
       "       Constraint: c[2]\n"
       "       lower bound =     1.00000000000000e+20\n"
       "       must be strictly less than     1.00000000000000e+20 (VPR_INFBOUND)\n"},
      {"constraint upper bound at -infinity",
       [](ProblemArgs &a, VPR_context *) { a.cLo[0] = -1e20; a.cUp[0] = -1e20; }, -513,
       "ERROR: Constraint bound magnitude too large and negative.\n"
       "       Constraint: c[0]\n"
       "       upper bound =    -1.00000000000000e+20\n"
       "       must be strictly greater than    -1.00000000000000e+20 (-VPR_INFBOUND)\n"},
      {"constraint lower bound NaN", [](ProblemArgs &a, VPR_context *) { a.cLo[1] = kNaN; }, -513,
       "ERROR: Constraint c[1] lower bound is undefined.\n"},
  };
}

}  // namespace

TEST(DefinitionCases, EachRefusalHasItsCodeAndTextAndLeavesTheContextUnusable) {
  for (const DefinitionCase &c : definitionCases()) {
    // Adds the row's name to a failure message; without it the shared assertions below would not
    // tell which row failed.
    SCOPED_TRACE(c.name);
    CapturedContext cc;
    ProblemArgs args;
    // The change runs before define and also receives the context, so that a row can set options
    // that the definition reads.
    c.change(args, cc.ctx);
    EXPECT_EQ(args.define(cc.ctx), c.code);
    // take() also empties the buffer, so the later take() sees only what the calls after the
    // refusal wrote.
    EXPECT_EQ(cc.take(), c.text);
    EXPECT_EQ(cc.ctx->fatalError, 1);
    EXPECT_EQ(cc.ctx->ps.returnCode, c.code);
    EXPECT_EQ(cc.ctx->ps.solveState, SOLVE_STATE_FINISHED);
    // Set even though the definition was refused: the flag alone does not mean that a usable
    // problem is stored.
    EXPECT_EQ(cc.ctx->problemDefined, 1);
    // Unusable: later calls are refused without a message.
    EXPECT_EQ(VPR_set_obj_scaling(cc.ctx, 2.0), VPR_RC_CALL_NOT_ALLOWED);
    // These arguments are valid, so the refusal can only come from the state of the context.
    EXPECT_EQ(ProblemArgs().define(cc.ctx), VPR_RC_CALL_NOT_ALLOWED);
    EXPECT_EQ(VPR_chgvarbnds(cc.ctx, nullptr, nullptr), VPR_RC_CALL_NOT_ALLOWED);
    EXPECT_EQ(cc.take(), "");
    // Getters still work.
    EXPECT_EQ(VPR_get_number_FC_evals(cc.ctx), 0);
  }
}

TEST(DefinitionCases, AcceptedLimitCases) {
  struct Accepted {
    const char *name;
    std::function<void(ProblemArgs &, VPR_context *)> change;
  };
  // Several rows are the counterpart of a refused one and differ only in an option set first or in
  // a value lying exactly on the limit, such as 1e20 as an upper bound where 2e20 is refused.
  const std::vector<Accepted> cases = {
      {"bounds exactly at infinity",
       [](ProblemArgs &a, VPR_context *) { a.xLo[0] = -1e20; a.xUp[0] = 1e20; }},
      {"no constraints and no constraint arrays",
       [](ProblemArgs &a, VPR_context *) {
         // The Jacobian entries have to go with the constraints, since each names a constraint
         // index that would now be out of range. The multipliers shrink to one per variable, 0 +
         // 4.
         a.m = 0;
         a.cType.clear();
         a.cLo.clear();
         a.cUp.clear();
         a.nnzJ = 0;
         a.jacVars.clear();
         a.jacCons.clear();
         a.lambda0.resize(4);
       }},
      {"lower-triangle Hessian entry with datacheck off",
       [](ProblemArgs &a, VPR_context *ctx) {
         // With the check on, this same entry, row 3 and column 1, is refused with -512 in the
         // table above.
         setInt(ctx, VPR_PARAM_DATACHECK, VPR_DATACHECK_NO);
         a.hessRows[4] = 3;
         a.hessCols[4] = 1;
       }},
      {"duplicate Jacobian entry with datacheck off",
       [](ProblemArgs &a, VPR_context *ctx) {
         setInt(ctx, VPR_PARAM_DATACHECK, VPR_DATACHECK_NO);
         // Entry 4 is already variable 3 in constraint 2, so entry 5 now repeats it.
         a.jacVars[5] = 3;
         a.jacCons[5] = 2;
       }},
      {"missing Hessian arrays with bfgs",
       [](ProblemArgs &a, VPR_context *ctx) {
         // nnzH stays at 5 while both index arrays are null, which the exact Hessian would refuse.
         // The option must be set before define, because the definition decides by it whether the
         // arrays are needed.
         setInt(ctx, VPR_PARAM_HESSOPT, VPR_HESSOPT_BFGS);
         a.hessRows.clear();
         a.hessCols.clear();
       }},
      {"negative nnzJ with forward differences",
       [](ProblemArgs &a, VPR_context *ctx) {
         setInt(ctx, VPR_PARAM_GRADOPT, VPR_GRADOPT_FORWARD);
         // With differences a negative count is a request for a dense pattern; with exact
         // gradients the same -1 is refused with -508.
         a.nnzJ = -1;
         a.jacVars.clear();
         a.jacCons.clear();
       }},
  };
  for (const Accepted &c : cases) {
    SCOPED_TRACE(c.name);
    CapturedContext cc;
    ProblemArgs args;
    c.change(args, cc.ctx);
    EXPECT_EQ(args.define(cc.ctx), 0);
    EXPECT_EQ(cc.take(), "");
    EXPECT_EQ(cc.ctx->fatalError, 0);
    EXPECT_EQ(cc.ctx->ps.solveState, 0);
  }
}

TEST(DefinitionCases, SecondDefinitionIsRefusedAndMakesTheContextUnusable) {
  CapturedContext cc;
  ASSERT_EQ(ProblemArgs().define(cc.ctx), 0);
  EXPECT_EQ(ProblemArgs().define(cc.ctx), VPR_RC_CALL_NOT_ALLOWED);
  // The message appears for the first repeat only. That repeat sets fatalError, and the third
  // attempt below is then turned away silently.
  EXPECT_EQ(cc.take(), "ERROR: VPR_init_problem has already been called.\n");
  EXPECT_EQ(cc.ctx->fatalError, 1);
  // The already-called refusal leaves the code and state of the first definition.
  EXPECT_EQ(cc.ctx->ps.returnCode, 0);
  EXPECT_EQ(cc.ctx->ps.solveState, 0);
  // From now on every setter and definition is refused without a message.
  const int ones[4] = {1, 1, 1, 1};
  EXPECT_EQ(VPR_set_honorbnds(cc.ctx, ones), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(ProblemArgs().define(cc.ctx), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(cc.take(), "");
}

// Guards against a definition that takes the code already in the context for its own result: it
// would return the Hessian code here instead of the one for n.
TEST(DefinitionCases, ACodeLeftByAnEarlierCallPlaysNoPart) {
  CapturedContext cc;
  cc.ctx->ps.returnCode = VPR_RC_HESSIAN_INVALID;  // as left by a refused call
  ProblemArgs args;
  args.n = 0;
  EXPECT_EQ(args.define(cc.ctx), VPR_RC_VARIABLES_OR_OBJECTIVE_INVALID);
}

TEST(DefinitionCases, PublicEntryChecksComeBeforeTheMutex) {
  CapturedContext cc;
  EXPECT_EQ(ProblemArgs().define(nullptr), VPR_RC_CONTEXT_INVALID);
  // A call from inside a user routine: the solving thread holds the mutex; the definition
  // must refuse at once instead of waiting for it.
  pthread_mutex_lock(&cc.ctx->mutex);
  // The flag must be seen before the lock is tried. Everything runs on one thread, so a definition
  // that waited for the mutex first could hang the test here rather than fail it.
  cc.ctx->isSolving = 1;
  EXPECT_EQ(ProblemArgs().define(cc.ctx), VPR_RC_CALL_NOT_ALLOWED);
  cc.ctx->isSolving = 0;
  pthread_mutex_unlock(&cc.ctx->mutex);
  EXPECT_EQ(cc.take(), "");
  // Unlike the other refusals, this one does not use up the context: nothing was marked as
  // defined, and the valid definition that follows succeeds.
  EXPECT_EQ(cc.ctx->problemDefined, 0);
  EXPECT_EQ(ProblemArgs().define(cc.ctx), 0);
}

TEST(DefinitionCases, OutOfMemoryAtEveryAllocationIsReportedAndReleased) {
  // Fails the k-th allocation of the definition for every k until one succeeds: each failure
  // returns -503 with the memory text, leaves the context unusable and leaks nothing.
  int k = 1;
  // The loop has no condition of its own; it ends at the first k larger than the number of
  // allocations made, when nothing fails and define returns 0.
  for (;; k++) {
    CapturedContext cc;
    // A value to compare with afterwards: the option must read the same after a failed and after a
    // successful definition.
    ASSERT_EQ(VPR_set_int_param(cc.ctx, VPR_PARAM_BLASOPTION, VPR_BLASOPTION_INTEL), 0);
    // Armed only now, so that creating the context and setting the option do not count towards k.
    vpr_test_fail_allocation(cc.ctx, k);
    int rc = ProblemArgs().define(cc.ctx);
    // Disarmed before the checks and before the context is released, so that later allocations
    // cannot fail.
    vpr_test_fail_allocation(cc.ctx, 0);
    EXPECT_EQ(cc.ctx->opt.blasoption, VPR_BLASOPTION_INTEL) << "k=" << k;
    EXPECT_EQ(cc.ctx->errorExitDepth, 0);
    // Placed after the checks of the option and the exit depth, so that these also cover the
    // successful run.
    if (rc == 0) break;
    ASSERT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED) << "k=" << k;
    EXPECT_EQ(cc.take(), "ERROR: Not enough memory.\n");
    EXPECT_EQ(cc.ctx->fatalError, 1);
    EXPECT_EQ(cc.ctx->ps.returnCode, VPR_RC_MEMORY_EXHAUSTED);
    // Stops the test if the definition never succeeds.
    ASSERT_LT(k, 200);
  }
  // The loop leaves with k one above the number of failures seen, so k = 21 means 20 failed
  // allocations. If the hook did nothing, the first round would succeed and k = 1 would be caught
  // here.
  EXPECT_GT(k, 20);  // every array of the definition was a failure point
}
