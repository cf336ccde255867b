// Building a model through the public model-building calls: life cycle, the order of the
// argument checks, variables, constraints, complementarity pairs, objective, residuals and
// integer settings, allocation failures at every allocation of a build, and the model copy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "model/model.h"
#include "model/vx_fixture.h"
#include "model/vx_api.h"
#include "test_support/capture.h"

namespace {

// The largest finite double stands for "no bound": a new variable or constraint gets the range
// -kBig to kBig, and the tests compare these defaults exactly, not with a tolerance.
constexpr double kBig = 1.7976931348623157e308;
// NaN and infinity are the "undefined" inputs of these tests. Setters of initial values skip such
// an entry with a warning, while scale factors and constants refuse the call, so the two groups
// are tested apart.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();


// Holds one model context per object; the tests reach ctx, p(), take(), out, addVars() and
// addCons() through the base. Many tests create several of them (v, w, x), because a refused
// argument often leaves a context that turns down the calls that follow, so the next case needs a
// fresh one.
struct Vx : VxContext {
  Vx() : VxContext(-1, -1) {}
  VXMOD *model() { return md(); }
};

// Copies the first n entries into a vector, so that one EXPECT_EQ compares a whole array and
// prints both sides on a mismatch. The pointer must lead to at least n entries; nothing here
// checks it.
std::vector<double> head(const double *a, int n) { return std::vector<double>(a, a + n); }
std::vector<int> headInt(const int32_t *a, int n) { return std::vector<int>(a, a + n); }

// ---------------------------------------------------------------------------------------------
// Life cycle.
// ---------------------------------------------------------------------------------------------
TEST(VxLifeCycle, NewThenFreeClearsHandleAndSecondFreeIsSilent) {
  VPR_context *ctx = nullptr;
  ASSERT_EQ(VX_new(&ctx), 0);
  ASSERT_NE(ctx, nullptr);
  // A new context is marked as a model-building one and as already having a problem, with no
  // initial point or multipliers yet. The flags noInitialX and noInitialLambda drop to 0 once a
  // setter stores a usable value.
  EXPECT_EQ(ctx->isModelApi, 1);
  EXPECT_EQ(ctx->problemDefined, 1);
  EXPECT_EQ(ctx->prob.objType, -1);
  EXPECT_EQ(ctx->prob.objScaleFactor, 1.0);
  EXPECT_EQ(ctx->noInitialX, 1);
  EXPECT_EQ(ctx->noInitialLambda, 1);
  ASSERT_NE(ctx->modelRecord, nullptr);
  // The objective constant sits behind a pointer with an allocation of its own, which is why it is
  // read through the model record and counted among the record allocations in the failure test.
  EXPECT_EQ(*ctx->modelRecord->objConstant, 0.0);
  EXPECT_EQ(VX_free(&ctx), 0);
  EXPECT_EQ(ctx, nullptr);
  test_support::CaptureStdout so;
  test_support::CaptureStderr se;
  // The two NULL cases differ. A handle that is already NULL is reported by the return code alone,
  // while a NULL pointer to the handle also prints the warning. Both calls share one capture, so
  // the single expected line proves that the first was silent.
  EXPECT_EQ(VX_free(&ctx), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(VX_free(nullptr), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(so.take(), "WARNING: VX_free() was passed a NULL handle (pointer to pointer).\n");
  EXPECT_EQ(se.take(), "");
}

TEST(VxLifeCycle, ClassicDefinitionRefusesAModelContext) {
  Vx v;
  const double lo[1] = {0}, up[1] = {1};
  // The arguments describe a small problem with one variable between 0 and 1, so the refusal comes
  // from the kind of context and not from the data.
  EXPECT_EQ(VPR_init_problem(v.ctx, 1, 0, 0, lo, up, 0, nullptr, nullptr, nullptr, 0, nullptr,
                             nullptr, 0, nullptr, nullptr, nullptr, nullptr),
            VPR_RC_CALL_NOT_ALLOWED);
}

// Every plain record of the model construction failed in turn: VX_new returns -503 with the
// model text, the handle is cleared and nothing leaks (checked under ASan).
TEST(VxLifeCycle, EveryRecordAllocationFailureOfVxNew) {
  int failures = 0;
  // Each round fails the k-th record allocation. Rounds 1 to 5 fail and round 6 finds nothing left
  // to fail, so VX_new succeeds and the loop ends with failures at 5. The limit of 10 only keeps
  // the loop finite if VX_new never succeeds.
  for (int k = 1; k <= 10; k++) {
    // The handle starts as a non-NULL junk value, so finding NULL afterwards proves that the
    // failing VX_new wrote it. It is never dereferenced.
    VPR_context *ctx = reinterpret_cast<VPR_context *>(0x1);
    test_support::CaptureStdout so;
    vx_test_fail_record_allocation(k);
    const int rc = VX_new(&ctx);
    // The countdown is switched off before anything else runs, so a value of k beyond the last
    // record cannot hit a later allocation.
    vx_test_fail_record_allocation(0);
    if (rc == 0) {
      EXPECT_EQ(so.take(), "");
      VX_free(&ctx);
      break;
    }
    failures++;
    EXPECT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED) << k;
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(so.take(), "ERROR: Out of memory -- cannot create Vorpex model instance.\n");
  }
  EXPECT_EQ(failures, 5);  // model, linear, quadratic and its start array, objective constant
  VPR_context *ctx = nullptr;
  test_support::CaptureStdout so;
  // The context itself is failed through a hook of its own. No model exists at that point, and the
  // text names the solver instance and lacks the "ERROR:" prefix of the record failures.
  vpr_test_fail_context_allocation(1);
  EXPECT_EQ(VX_new(&ctx), VPR_RC_MEMORY_EXHAUSTED);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(so.take(), "Out of memory -- cannot create Vorpex solver instance.\n");
}

TEST(VxLifeCycle, SubContextsCarryKindAndOutputRoutine) {
  // Pairs a kind number with the context flag it has to set. Pointers to members let one loop read
  // a different flag for each row as sub->*k.flag; a new kind needs a new row here.
  const struct {
    int kind;
    int32_t VPR_context::*flag;
  } kinds[] = {{1, &VPR_context::isMipNodeSub},
               {2, &VPR_context::isMultistartSub},
               {3, &VPR_context::isMultiAlgSub},
               {4, &VPR_context::isTunerSub},
               {6, &VPR_context::isMinlpModelSub}};
  for (const auto &k : kinds) {
    std::string out;
    VPR_context *sub = vx_new_puts_subproblem(captureText, &out, k.kind);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->*k.flag, 1) << k.kind;
    EXPECT_EQ(sub->isModelApi, 1);
    // The routine and its user pointer must both be stored, the pointer in putsUserParams as well
    // as in userParams. The text that arrives in out a few lines later shows that they are really
    // used.
    EXPECT_EQ(sub->putsCallback, captureText);
    EXPECT_EQ(sub->putsUserParams, &out);
    EXPECT_EQ(sub->userParams, &out);
    // Text of the sub-context reaches the routine.
    EXPECT_EQ(VX_set_var_lobnd(sub, 0, 1.0), VPR_RC_CALL_NOT_ALLOWED);
    // The sub-context has no variables yet, which makes a setter call the shortest way to produce
    // a message. The text names the plural VX_set_var_lobnds() although the single form was
    // called.
    EXPECT_EQ(out, "ERROR: VX_add_var*() must be called before VX_set_var_lobnds().\n");
    EXPECT_EQ(VX_free(&sub), 0);
  }
  // A failed model record: NULL, the text went to standard output (the routine is installed
  // only after the record exists).
  test_support::CaptureStdout so;
  std::string out;
  vx_test_fail_record_allocation(1);
  // Even though a routine is passed, out cannot receive this message, so standard output is
  // captured instead. The countdown is set to the first record, the model itself.
  EXPECT_EQ(vx_new_puts_subproblem(captureText, &out, 2), nullptr);
  vx_test_fail_record_allocation(0);
  EXPECT_EQ(so.take(), "ERROR: Out of memory -- cannot create Vorpex model instance.\n");
}

// ---------------------------------------------------------------------------------------------
// The order of the argument checks: one call per rung.
// ---------------------------------------------------------------------------------------------
struct Rung {
  // One case of the argument checks: setup prepares the context, its output is thrown away, then
  // call runs once and is compared with code, text and stderrText. The field usableAfter says
  // whether the context must still accept calls; what is only used as the trace label.
  const char *what;
  std::function<void(Vx &)> setup;
  std::function<int(Vx &)> call;
  int code;
  const char *text;    // through the output routine
  const char *stderrText;
  bool usableAfter;
};

TEST(VxChecks, OrderOfTheArgumentChecks) {
  // With five variables, entry 0 is valid, 7 is out of range and 1 is valid again, so a call over
  // all three meets the error in the middle. Calls with count 1 read only the valid first entry.
  // The arrays are static so that the lambdas can use them without a capture.
  static const int idxBad[3] = {0, 7, 1};
  static const double vals[3] = {10, 20, 30};
  const std::vector<Rung> rungs = {
      {"NULL context", [](Vx &) {}, [](Vx &) { return VX_set_var_lobnds(nullptr, 1, idxBad, vals); },
       VPR_RC_CONTEXT_INVALID, "", "Fatal: VX_set_var_lobnds() passed NULL for vorpex context pointer.\n",
       true},
      {"bad magic", [](Vx &) {},
       [](Vx &) {
         // A zero-filled block as large as a real context keeps the read of the magic number
         // within bounds and makes the comparison fail. Since the context cannot be trusted, the
         // message goes to standard error and not to an output routine.
         std::vector<char> junk(sizeof(VPR_context), 0);
         return VX_set_var_lobnds(reinterpret_cast<VPR_context *>(junk.data()), 1, idxBad, vals);
       },
       VPR_RC_CONTEXT_INVALID, "",
       "Fatal: VX_set_var_lobnds() passed vorpex context pointer with bad magic number.\n", true},
      {"after a fatal error",
       [](Vx &v) {
         // A negative count is one way to make a context unusable. Its message is drained by
         // take(), so the empty text expected from the next call shows that later refusals are
         // silent.
         v.addVars(5);
         EXPECT_EQ(VX_add_vars(v.ctx, -1, nullptr), VPR_RC_COUNT_INVALID);
         v.take();
       },
       [](Vx &v) { return VX_set_var_lobnds(v.ctx, 1, idxBad, vals); }, VPR_RC_CALL_NOT_ALLOWED, "", "",
       false},
      {"while solving (a call from a callback)",
       [](Vx &v) {
         v.addVars(5);
         // Setting the flag by hand imitates a call made from inside a callback without running a
         // solver.
         v.ctx->isSolving = 1;
       },
       [](Vx &v) {
         const int rc = VX_set_var_lobnds(v.ctx, 1, idxBad, vals);
         // The flag goes back to 0 before the result is returned, because the loop then checks
         // that a valid setter is accepted on the same context.
         v.ctx->isSolving = 0;
         return rc;
       },
       VPR_RC_CALL_NOT_ALLOWED, "", "", true},
      // A context that is not a model-building one (its text goes with the classic user pointer).
      {"classic context",
       [](Vx &v) {
         // Clearing the flag makes the context look like a classic one. The output then goes along
         // with userParams, so that pointer is aimed at v.out, where take() finds the text. The
         // flag is restored after the call.
         v.ctx->isModelApi = 0;
         v.ctx->userParams = &v.out;
       },
       [](Vx &v) {
         const int rc = VX_set_var_lobnds(v.ctx, 1, idxBad, vals);
         v.ctx->isModelApi = 1;
         return rc;
       },
       VPR_RC_CALL_NOT_ALLOWED, "ERROR: VX_new*() must be called before calling VX_set_var_lobnds().\n", "",
       false},
      {"wrong call order", [](Vx &) {}, [](Vx &v) { return VX_set_var_lobnds(v.ctx, 1, idxBad, vals); },
       VPR_RC_CALL_NOT_ALLOWED, "ERROR: VX_add_var*() must be called before VX_set_var_lobnds().\n", "",
       false},
      {"after a solve (structural call)",
       [](Vx &v) {
         v.addVars(5);
         // Marks the model as already solved without a solve. Structural calls look at this flag
         // and refuse, while bound setters still pass.
         v.ctx->modelLoaded = 1;
       },
       [](Vx &v) { return VX_add_cons(v.ctx, 1, nullptr); }, VPR_RC_CALL_NOT_ALLOWED,
       "ERROR: VX_add_cons() cannot be called to modify the existing problem\n       after a solve.\n", "",
       false},
      {"count 0", [](Vx &v) { v.addVars(5); },
       [](Vx &v) { return VX_set_var_lobnds(v.ctx, 0, nullptr, nullptr); }, 0, "", "", true},
      {"negative count", [](Vx &v) { v.addVars(5); },
       [](Vx &v) { return VX_set_var_lobnds(v.ctx, -2, idxBad, vals); }, VPR_RC_COUNT_INVALID,
       "ERROR: The number of variables passed to VX_set_var_lobnds() must be non-negative.\n", "", false},
      {"NULL index array before NULL values", [](Vx &v) { v.addVars(5); },
       [](Vx &v) { return VX_set_var_lobnds(v.ctx, 1, nullptr, nullptr); }, VPR_RC_NULL_ARGUMENT,
       "ERROR: Parameter indexVars passed to VX_set_var_lobnds() is NULL.\n", "", false},
      {"NULL value array", [](Vx &v) { v.addVars(5); },
       [](Vx &v) { return VX_set_var_lobnds(v.ctx, 1, idxBad, nullptr); }, VPR_RC_NULL_ARGUMENT,
       "ERROR: Parameter xLoBnds passed to VX_set_var_lobnds() is NULL.\n", "", false},
      {"bad entry in the middle", [](Vx &v) { v.addVars(5); },
       [](Vx &v) { return VX_set_var_lobnds(v.ctx, 3, idxBad, vals); }, VPR_RC_VARIABLE_INDEX_INVALID,
       "ERROR: Variable index 7 outside of range.\n       The index should be less than 5 and non-negative.\n",
       "", false},
  };
  for (const Rung &r : rungs) {
    SCOPED_TRACE(r.what);
    Vx v;
    r.setup(v);
    v.take();
    // Read after setup and before the call. When setup has already made the context unusable, the
    // stored return code belongs to that earlier error (a bad count) and not to this call, so the
    // check of ps at the end of the loop is skipped.
    const bool unusableBefore = v.ctx->fatalError != 0;
    test_support::CaptureStderr se;
    EXPECT_EQ(r.call(v), r.code);
    EXPECT_EQ(v.take(), r.text);
    EXPECT_EQ(se.take(), r.stderrText);
    // Usable: a later valid setter goes through (or is refused silently when unusable).
    if (v.ctx->modelRecord->varsAdded) {
      // The setter doubles as a probe: it returns 0 on a usable context and is refused without
      // text on an unusable one. It only works when variables were added.
      const int rc = VX_set_var_upbnd(v.ctx, 0, 4.0);
      EXPECT_EQ(rc, r.usableAfter ? 0 : VPR_RC_CALL_NOT_ALLOWED);
      EXPECT_EQ(v.take(), "");
    } else {
      // Without variables the probing setter would be refused for its call order in any case, so
      // the flag is read directly.
      EXPECT_EQ(v.ctx->fatalError, r.usableAfter ? 0 : 1);
    }
    if (!r.usableAfter && !unusableBefore) {
      // A refusal that makes the context unusable must also be visible to a caller who looks at
      // the problem status later, through the same code that the call returned.
      EXPECT_EQ(v.ctx->ps.returnCode, r.code);
      EXPECT_EQ(v.ctx->ps.solveState, 5);
    }
  }
}

TEST(VxChecks, BadEntryKeepsEarlierEntriesAndReleasesTheMutex) {
  Vx v;
  v.addVars(5);
  const int idx[3] = {0, 7, 1};
  const double lo[3] = {-3, -4, -5};
  EXPECT_EQ(VX_set_var_lobnds(v.ctx, 3, idx, lo), VPR_RC_VARIABLE_INDEX_INVALID);
  // Entries are checked and stored one by one: variable 0 gets -3, index 7 stops the call, and
  // variable 1 keeps its default -kBig although its index was valid. Nothing is rolled back.
  EXPECT_EQ(v.p().xLoBnds[0], -3);
  EXPECT_EQ(v.p().xLoBnds[1], -kBig);
  // The mutex is free again.
  EXPECT_EQ(pthread_mutex_trylock(&v.ctx->mutex), 0);
  pthread_mutex_unlock(&v.ctx->mutex);
}

TEST(VxChecks, AfterSolveStructuralCallsAreRefusedValueSettersAllowed) {
  // The name is the one the message must carry, and it is the plural even where the lambda calls
  // the single form: VX_add_var reports as VX_add_vars, VX_set_con_property as
  // VX_set_con_properties.
  const struct {
    const char *name;
    std::function<int(VPR_context *)> call;
  } structural[] = {
      {"VX_add_vars", [](VPR_context *c) { return VX_add_var(c, nullptr); }},
      {"VX_set_var_types_all", [](VPR_context *c) { const int t[2] = {0, 0}; return VX_set_var_types_all(c, t); }},
      {"VX_set_var_properties", [](VPR_context *c) { return VX_set_var_property(c, 0, 1); }},
      {"VX_set_con_properties", [](VPR_context *c) { return VX_set_con_property(c, 0, 1); }},
      {"VX_set_obj_goal", [](VPR_context *c) { return VX_set_obj_goal(c, 1); }},
      {"VX_set_obj_property", [](VPR_context *c) { return VX_set_obj_property(c, 1); }},
      {"VX_add_rsds", [](VPR_context *c) { return VX_add_rsd(c, nullptr); }},
      {"VX_set_compcons",
       [](VPR_context *c) { const int t = 0, a = 0, b = 1; return VX_set_compcons(c, 1, &t, &a, &b); }},
  };
  for (const auto &s : structural) {
    SCOPED_TRACE(s.name);
    Vx v;
    v.addVars(2);
    v.addCons(1);
    v.ctx->modelLoaded = 1;
    // The allowed value setters come first, since the refused structural call at the end makes the
    // context unusable and would turn them down too.
    EXPECT_EQ(VX_set_var_upbnd(v.ctx, 0, 3.0), 0);
    EXPECT_EQ(VX_set_con_lobnd(v.ctx, 0, 1.0), 0);
    EXPECT_EQ(VX_set_mip_branching_priority(v.ctx, 0, 2), 0);
    EXPECT_EQ(s.call(v.ctx), VPR_RC_CALL_NOT_ALLOWED);
    EXPECT_EQ(v.take(), std::string("ERROR: ") + s.name +
                            "() cannot be called to modify the existing problem\n       after a solve.\n");
  }
}

TEST(VxChecks, AllFormsCheckTheContextFirstAndNameThePluralInMessages) {
  {
    test_support::CaptureStderr se;
    EXPECT_EQ(VX_set_var_lobnds_all(nullptr, nullptr), VPR_RC_CONTEXT_INVALID);
    EXPECT_EQ(se.take(), "Fatal: VX_set_var_lobnds_all() passed NULL for vorpex context pointer.\n");
  }
  Vx v;
  // The _all form checks the context and the call order under its own name. The array check is
  // reported under the plural name, as the last message of this test shows.
  EXPECT_EQ(VX_set_var_lobnds_all(v.ctx, nullptr), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(v.take(), "ERROR: VX_add_var*() must be called before VX_set_var_lobnds_all().\n");
  Vx w;
  // Adding zero variables counts as having added variables, so the order check passes. With n = 0
  // the NULL array is not looked at; once two variables exist, the same call is refused.
  w.addVars(0);
  EXPECT_EQ(VX_set_var_lobnds_all(w.ctx, nullptr), 0);  // n = 0: nothing to do
  w.addVars(2);
  EXPECT_EQ(VX_set_var_lobnds_all(w.ctx, nullptr), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(w.take(), "ERROR: Parameter xLoBnds passed to VX_set_var_lobnds() is NULL.\n");
}

// ---------------------------------------------------------------------------------------------
// Variables.
// ---------------------------------------------------------------------------------------------
TEST(VxVariables, AddingReturnsContiguousIndicesWithDefaults) {
  Vx v;
  int a[2], b[3];
  ASSERT_EQ(VX_add_vars(v.ctx, 2, a), 0);
  // The second call continues where the first stopped: two variables take 0 and 1, the next three
  // take 2, 3 and 4, and the single one added later takes 5.
  ASSERT_EQ(VX_add_vars(v.ctx, 3, b), 0);
  EXPECT_EQ(std::vector<int>(a, a + 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(std::vector<int>(b, b + 3), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(v.p().n, 5);
  // The variable count is kept twice, in the problem data and in the model record, and both must
  // move together.
  EXPECT_EQ(v.model()->numVars, 5);
  for (int j = 0; j < 5; j++) {
    EXPECT_EQ(v.p().xTypes[j], 0);
    EXPECT_EQ(v.p().xLoBnds[j], -kBig);
    EXPECT_EQ(v.p().xUpBnds[j], kBig);
    EXPECT_EQ(v.p().x[j], 0.0);
    EXPECT_EQ(v.p().objGrad[j], 0.0);
    EXPECT_EQ(v.p().lambda[j], 0.0);
  }
  int c = -1;
  ASSERT_EQ(VX_add_var(v.ctx, &c), 0);
  EXPECT_EQ(c, 5);
}

TEST(VxVariables, CountZeroMarksVariablesAddedAndNegativeCountIsFatal) {
  Vx v;
  EXPECT_EQ(VX_add_vars(v.ctx, 0, nullptr), 0);
  EXPECT_EQ(v.p().n, 0);
  // Returns 0 instead of a call-order error, which proves that a count of 0 marked the variables
  // as added.
  EXPECT_EQ(VX_set_var_feastols_all(v.ctx, nullptr), 0);
  Vx w;
  EXPECT_EQ(VX_add_vars(w.ctx, -1, nullptr), VPR_RC_COUNT_INVALID);
  EXPECT_EQ(w.take(), "ERROR: VX_add_vars given a bad problem size.\n");
  // The count of 1 is valid, but the refused -1 has made the context unusable, so even a correct
  // call fails, and without a message.
  EXPECT_EQ(VX_add_vars(w.ctx, 1, nullptr), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(w.take(), "");
}

TEST(VxVariables, CountThatWouldOverflowTheIndexRangeIsRefused) {
  Vx v;
  v.addVars(3);
  // With three variables present the total would be INT32_MAX + 2, beyond a 32-bit index. The
  // check has to work without computing that sum in 32 bits; the stored count stays 3.
  EXPECT_EQ(VX_add_vars(v.ctx, INT32_MAX - 1, nullptr), VPR_RC_COUNT_INVALID);
  EXPECT_EQ(v.take(), "ERROR: VX_add_vars given a bad problem size.\n");
  EXPECT_EQ(v.p().n, 3);
}

TEST(VxVariables, LazyArraysFollowLaterAdditionsAbsentOnesStayAbsent) {
  Vx v;
  v.addVars(2);
  const int idx[2] = {0, 1};
  const double tol[2] = {1e-3, 2e-3};
  // These optional arrays come into being with their first setter, while n is 2. Each must then be
  // extended whenever variables are added, or a later index would read past its end.
  ASSERT_EQ(VX_set_var_feastols(v.ctx, 2, idx, tol), 0);
  ASSERT_EQ(VX_set_var_scaling(v.ctx, 1, 4.0, 0.5), 0);
  ASSERT_EQ(VX_set_var_honorbnd(v.ctx, 0, 1), 0);
  ASSERT_EQ(VX_set_var_name(v.ctx, 1, "y"), 0);
  v.addVars(1000);  // several growth steps
  // After the addition n is 1002, so index 1001 is the last variable. New entries hold each
  // array's own default: 0 for tolerances, centers and bound honouring, 1 for scale factors, NULL
  // for names. The values set earlier survive the moves.
  EXPECT_EQ(head(v.p().xFeasTols, 3), (std::vector<double>{1e-3, 2e-3, 0}));
  EXPECT_EQ(v.p().xFeasTols[1001], 0.0);
  EXPECT_EQ(v.p().xScaleFactors[1], 4.0);
  EXPECT_EQ(v.p().xScaleFactors[1001], 1.0);
  EXPECT_EQ(v.p().xScaleCenters[1001], 0.0);
  EXPECT_EQ(v.p().honorBnds[0], 1);
  EXPECT_EQ(v.p().honorBnds[1001], 0);
  EXPECT_STREQ(v.p().xNames[1], "y");
  EXPECT_EQ(v.p().xNames[1001], nullptr);
  // Arrays that no setter has touched must not be created by growth, since NULL means that the
  // setting was never given.
  EXPECT_EQ(v.p().linearVars, nullptr);
  EXPECT_EQ(v.p().xPriorities, nullptr);
  EXPECT_EQ(v.p().xStrategies, nullptr);
}

TEST(VxVariables, ArraysSizedExactlyElsewhereAreGrownSafely) {
  // The classic setter creates xFeasTols with exactly n entries; appending must still grow it.
  Vx v;
  v.addVars(3);
  const double tol[3] = {1, 2, 3};
  ASSERT_EQ(VPR_set_feastols(v.ctx, nullptr, tol, nullptr), 0);
  // Growth must start from the real size of three entries and not from a reserve that this array
  // never had. The old values stay and the two new variables get 0.
  v.addVars(2);
  EXPECT_EQ(head(v.p().xFeasTols, 5), (std::vector<double>{1, 2, 3, 0, 0}));
}

TEST(VxVariables, DualValueGoesBehindTheConstraintMultipliers) {
  Vx v;
  v.addVars(3);
  v.addCons(2);
  ASSERT_EQ(VX_set_var_dual_init_value(v.ctx, 1, 5.0), 0);
  // Multipliers share one array, constraints first and variable bounds after them. With two
  // constraints, variable 1 lies at 2 + 1 = 3.
  EXPECT_EQ(v.p().lambda[3], 5.0);
  EXPECT_EQ(v.ctx->noInitialLambda, 0);
}

TEST(VxVariables, TypesStopAtTheFirstBadValue) {
  Vx v;
  v.addVars(2);
  const int idx[2] = {0, 1}, types[2] = {1, 3};
  // The first type is accepted and stored, the value 3 for x[1] stops the call, and x[1] keeps
  // type 0.
  EXPECT_EQ(VX_set_var_types(v.ctx, 2, idx, types), VPR_RC_VARIABLE_TYPE_INVALID);
  EXPECT_EQ(v.take(), "ERROR: Bad value 3 for variable type (x[1]).\n");
  EXPECT_EQ(v.p().xTypes[0], 1);
  EXPECT_EQ(v.p().xTypes[1], 0);
  EXPECT_EQ(VX_free(&v.ctx), 0);  // the mutex was released
}

TEST(VxVariables, BadPropertyAndHonourBoundsValuesAreRepairedWithMessages) {
  // Each row gives the value passed, the value that ends up stored, and whether a message appears.
  // A bad value is replaced by 0 and the call still returns 0, so the message is the only sign of
  // the repair.
  const struct {
    int value;
    int stored;
    bool message;
  } honor[] = {{0, 0, false}, {1, 1, false}, {2, 2, false}, {5, 0, true}, {-1, 0, true}};
  for (const auto &h : honor) {
    Vx v;
    v.addVars(3);
    EXPECT_EQ(VX_set_var_honorbnd(v.ctx, 2, h.value), 0);
    EXPECT_EQ(v.p().honorBnds[2], h.stored);
    EXPECT_EQ(v.p().honorBndsSet, 1);
    // The two numbers in the message differ in meaning: 0 is the position in the arrays of the
    // call, 2 is the variable. A single-entry call has position 0 whichever variable it names.
    EXPECT_EQ(v.take(), h.message ? "ERROR: A bad honorbnds value was specified for honorBnds[0] "
                                    "corresponding to variable 2.\n       This variable will be "
                                    "marked as VX_HONORBNDS_NO.\n"
                                  : "");
  }
  const struct {
    int value;
    int stored;
    bool message;
  } props[] = {{0, 0, false}, {1, 1, false}, {2, 0, true}, {-1, 0, true}};
  for (const auto &pr : props) {
    Vx v;
    v.addVars(3);
    EXPECT_EQ(VX_set_var_property(v.ctx, 1, pr.value), 0);
    EXPECT_EQ(v.p().linearVars[1], pr.stored);
    // The flag is set even when the value was repaired to the default, since the array exists from
    // then on.
    EXPECT_EQ(v.p().linearVarsSet, 1);
    EXPECT_EQ(v.take(), pr.message ? "ERROR: A bad varProperties value was specified for variable 1.\n"
                                     "       This variable will use default properties.\n"
                                   : "");
  }
}

TEST(VxVariables, ScalingsRepairFactorsAndTakeEitherArray) {
  Vx v;
  v.addVars(3);
  // A factor of 0 is replaced by 1.0 with a warning, while the center 7.0 passed along with it is
  // stored unchanged. The repair concerns the factor only and does not fail the call.
  EXPECT_EQ(VX_set_var_scaling(v.ctx, 2, 0.0, 7.0), 0);
  EXPECT_EQ(v.take(),
            "WARNING: xScaleFactors[0] corresponding to variable 2\n"
            "         is non-positive.  The default scaling will be used.\n");
  EXPECT_EQ(v.p().xScaleFactors[2], 1.0);
  EXPECT_EQ(v.p().xScaleCenters[2], 7.0);
  EXPECT_EQ(v.p().varScalingsSet, 1);

  Vx w;
  w.addVars(3);
  const int idx[1] = {1};
  const double centers[1] = {-2.0};
  // Either array may be left out. A missing factor array is not created, and the centers of
  // variables that were not named stay 0. Only leaving out both is an error.
  EXPECT_EQ(VX_set_var_scalings(w.ctx, 1, idx, nullptr, centers), 0);
  EXPECT_EQ(w.p().xScaleFactors, nullptr);
  EXPECT_EQ(head(w.p().xScaleCenters, 3), (std::vector<double>{0, -2, 0}));
  EXPECT_EQ(VX_set_var_scalings(w.ctx, 1, idx, nullptr, nullptr), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(w.take(),
            "ERROR: Both parameters xScaleFactors and xScaleCenters passed to VX_set_var_scalings() "
            "are NULL.\n");

  // An index failure in the factor pass stores no center at all.
  Vx x;
  x.addVars(2);
  const int bad[2] = {0, 9};
  const double f[2] = {3, 3}, c[2] = {5, 5};
  // Factors and centers are stored in two passes. The factor pass stores 3 for variable 0 and
  // stops at index 9, so the second pass never runs. The center array exists by then, but holds
  // zeros only.
  EXPECT_EQ(VX_set_var_scalings(x.ctx, 2, bad, f, c), VPR_RC_VARIABLE_INDEX_INVALID);
  EXPECT_EQ(x.p().xScaleFactors[0], 3.0);
  EXPECT_EQ(head(x.p().xScaleCenters, 2), (std::vector<double>{0, 0}));
}

TEST(VxVariables, NamesShareTheLongestLengthOfTheCall) {
  Vx v;
  v.addVars(3);
  const int idx[2] = {0, 2};
  const char *names[2] = {"a", "long"};
  ASSERT_EQ(VX_set_var_names(v.ctx, 2, idx, names), 0);
  EXPECT_STREQ(v.p().xNames[0], "a");
  EXPECT_STREQ(v.p().xNames[2], "long");
  EXPECT_EQ(v.p().xNames[1], nullptr);
  // Every name of a call gets room for the longest one: "long" needs 4 characters and the
  // terminator, so even "a" has at least 5 bytes. The allocator may hand out more than requested,
  // hence the comparison with GE.
  EXPECT_GE(malloc_usable_size(v.p().xNames[0]), 5u);
  EXPECT_EQ(v.p().namesSet, 1);
  // A NULL entry is refused before anything of the call is stored.
  const char *withNull[2] = {"zz", nullptr};
  // The NULL sits at position 1, behind a valid name. Since the names are looked through before
  // the first one is stored, variable 0 keeps "a" and does not become "zz". Index errors, in
  // contrast, leave earlier entries stored.
  EXPECT_EQ(VX_set_var_names(v.ctx, 2, idx, withNull), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(v.take(), "ERROR: Parameter xNames passed to VX_set_var_names() holds NULL at position 1.\n");
  EXPECT_STREQ(v.p().xNames[0], "a");
}

TEST(VxVariables, UndefinedInitialValuesAreSkipped) {
  Vx v;
  v.addVars(2);
  const int idx[2] = {0, 1};
  const double onlyBad[2] = {kNaN, -kInf};
  // Both entries are skipped and the call still succeeds. As no value was stored, noInitialX stays
  // 1 and no initial point is taken to exist.
  EXPECT_EQ(VX_set_var_primal_init_values(v.ctx, 2, idx, onlyBad), 0);
  EXPECT_EQ(v.ctx->noInitialX, 1);
  EXPECT_EQ(v.take(),
            "WARNING: Initial primal value x[0] is undefined.\n         Skip initializing this variable.\n"
            "WARNING: Initial primal value x[1] is undefined.\n         Skip initializing this variable.\n");
  const double mixed[2] = {kNaN, 2.0};
  EXPECT_EQ(VX_set_var_primal_init_values(v.ctx, 2, idx, mixed), 0);
  EXPECT_EQ(v.p().x[0], 0.0);
  EXPECT_EQ(v.p().x[1], 2.0);
  // One usable value is enough to clear the flag. The skipped x[0] stays at its default 0.
  EXPECT_EQ(v.ctx->noInitialX, 0);
  v.take();
  const double duals[2] = {kInf, 3.0};
  EXPECT_EQ(VX_set_var_dual_init_values(v.ctx, 2, idx, duals), 0);
  EXPECT_EQ(v.take(),
            "WARNING: Initial dual value corresponding to variable x[0] is undefined.\n"
            "         Skip initializing this dual variable.\n");
  // There are no constraints here, so the bound multipliers begin at index 0 of lambda and can be
  // read without an offset.
  EXPECT_EQ(head(v.p().lambda, 2), (std::vector<double>{0, 3}));
}

TEST(VxVariables, BoundFamiliesAndAllForms) {
  Vx v;
  v.addVars(3);
  const double lo[3] = {-1, -2, -3}, up[3] = {1, 2, 3};
  ASSERT_EQ(VX_set_var_lobnds_all(v.ctx, lo), 0);
  ASSERT_EQ(VX_set_var_upbnds_all(v.ctx, up), 0);
  // Fixing a variable writes the same value to both bounds. It comes after the two _all calls so
  // that the result shows variable 1 replaced and its neighbours untouched.
  ASSERT_EQ(VX_set_var_fxbnd(v.ctx, 1, 0.5), 0);
  EXPECT_EQ(head(v.p().xLoBnds, 3), (std::vector<double>{-1, 0.5, -3}));
  EXPECT_EQ(head(v.p().xUpBnds, 3), (std::vector<double>{1, 0.5, 3}));
  const int types[3] = {2, 0, 1};
  ASSERT_EQ(VX_set_var_types_all(v.ctx, types), 0);
  EXPECT_EQ(headInt(v.p().xTypes, 3), (std::vector<int>{2, 0, 1}));
}

// ---------------------------------------------------------------------------------------------
// Constraints.
// ---------------------------------------------------------------------------------------------
TEST(VxConstraints, AddingMovesTheBoundMultipliersUp) {
  Vx v;
  v.addVars(3);
  const double duals[3] = {7, 8, 9};
  ASSERT_EQ(VX_set_var_dual_init_values_all(v.ctx, duals), 0);
  v.addCons(2);
  // New constraints are put in front of the bound part, so the multipliers 7, 8 and 9 move from
  // index 0 to index 2 and the new entries are 0. Without the move they would be read as
  // constraint multipliers.
  EXPECT_EQ(head(v.p().lambda, 5), (std::vector<double>{0, 0, 7, 8, 9}));
  int i = -1;
  ASSERT_EQ(VX_add_con(v.ctx, &i), 0);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(head(v.p().lambda, 6), (std::vector<double>{0, 0, 0, 7, 8, 9}));
  EXPECT_EQ(v.p().cTypes[2], -1);
  EXPECT_EQ(v.p().cFnTypes[2], 0);
  EXPECT_EQ(v.p().cLoBnds[2], -kBig);
  EXPECT_EQ(v.p().cUpBnds[2], kBig);
  EXPECT_EQ(v.p().cConstants[2], 0.0);
  // Constraint multipliers stay with their constraints as well.
  ASSERT_EQ(VX_set_con_dual_init_value(v.ctx, 1, -4.0), 0);
  v.addCons(1);
  // Only the bound part moves. The -4 of constraint 1 stays at index 1, constraint 3 gets a 0 at
  // index 3, and 7, 8 and 9 go on to indices 4 to 6.
  EXPECT_EQ(head(v.p().lambda, 7), (std::vector<double>{0, -4, 0, 0, 7, 8, 9}));
}

TEST(VxConstraints, ManySingleAdditionsKeepMultipliersOfVariablesAddedInBetween) {
  // Interleaved additions compared with the layout worked out independently.
  Vx v;
  std::vector<double> want;  // constraint part, then bound part
  int m = 0, n = 0;
  // Each round adds one variable and then 1, 2 or 3 constraints in turn. The last constraint of
  // every round gets a multiplier, so wrong moves of either part show up. After 50 rounds there
  // are 50 variables and 99 constraints.
  for (int round = 0; round < 50; round++) {
    v.addVars(1);
    n++;
    ASSERT_EQ(VX_set_var_dual_init_value(v.ctx, n - 1, 100.0 + n), 0);
    v.addCons(round % 3 + 1);
    m += round % 3 + 1;
    ASSERT_EQ(VX_set_con_dual_init_value(v.ctx, m - 1, -1.0 * m), 0);
  }
  std::vector<double> expect((size_t)(m + n), 0.0);
  int mm = 0;
  for (int round = 0; round < 50; round++) {
    mm += round % 3 + 1;
    // In the first rounds m ends at 1, 3, 6 and 7, so the values -1, -3, -6 and -7 stand at
    // indices 0, 2, 5 and 6. All other constraint entries stay 0.
    expect[(size_t)mm - 1] = -1.0 * mm;
  }
  for (int j = 0; j < n; j++) expect[(size_t)(m + j)] = 100.0 + j + 1;
  EXPECT_EQ(head(v.p().lambda, m + n), expect);
}

TEST(VxConstraints, BoundsPropertiesConstantsAndScalings) {
  Vx v;
  v.addVars(1);
  v.addCons(2);
  ASSERT_EQ(VX_set_con_eqbnd(v.ctx, 0, 2.5), 0);
  EXPECT_EQ(v.p().cLoBnds[0], 2.5);
  EXPECT_EQ(v.p().cUpBnds[0], 2.5);
  const struct {
    int value;
    int start;
    int stored;
  } props[] = {{1, 0, 1}, {2, 0, -1}, {3, 0, 1}, {4, -1, -1}, {4, 1, 1}, {127, 0, 1}, {126, 0, -1}};
  for (const auto &pr : props) {
    // The start value is written straight into the problem data, because the rows with 4 must show
    // that both an earlier 1 and an earlier -1 survive.
    v.p().cFnTypes[1] = pr.start;
    EXPECT_EQ(VX_set_con_property(v.ctx, 1, pr.value), 0) << pr.value;
    EXPECT_EQ(v.p().cFnTypes[1], pr.stored) << pr.value;
  }
  ASSERT_EQ(VX_add_con_constant(v.ctx, 1, 1.5), 0);
  ASSERT_EQ(VX_add_con_constant(v.ctx, 1, 1.5), 0);
  // Constants add up over calls, 1.5 + 1.5 = 3.0, unlike the bounds and scalings, where the last
  // call replaces the value.
  EXPECT_EQ(v.p().cConstants[1], 3.0);
  ASSERT_EQ(VX_set_con_scaling(v.ctx, 0, 2.0), 0);
  EXPECT_EQ(v.p().cScaleFactors[0], 2.0);
  ASSERT_EQ(VX_set_con_scaling(v.ctx, 0, -1.0), 0);
  // A non-positive factor does not leave the earlier 2.0 in place; it resets the constraint to the
  // default 1.0.
  EXPECT_EQ(v.p().cScaleFactors[0], 1.0);
  EXPECT_EQ(v.take(),
            "WARNING: cScaleFactors[0] corresponding to constraint 0\n"
            "         is non-positive.  The default scaling will be used.\n");
  EXPECT_EQ(v.p().conScalingsSet, 1);
}

TEST(VxConstraints, RefusedValuesAndIndicesMarkTheContextUnusable) {
  const struct {
    const char *what;
    std::function<int(VPR_context *)> call;
    int code;
    const char *text;
  } cases[] = {
      {"property 128", [](VPR_context *c) { return VX_set_con_property(c, 1, 128); }, VPR_RC_CONSTRAINTS_INVALID,
       "ERROR: Bad value for parameter cProperties passed to VX_set_con_properties().\n"
       "       The value of cProperties[0] should be less than 127 and non-negative.\n"},
      {"property -1", [](VPR_context *c) { return VX_set_con_property(c, 1, -1); }, VPR_RC_CONSTRAINTS_INVALID,
       "ERROR: Bad value for parameter cProperties passed to VX_set_con_properties().\n"
       "       The value of cProperties[0] should be less than 127 and non-negative.\n"},
      {"constant NaN", [](VPR_context *c) { return VX_add_con_constant(c, 1, kNaN); }, VPR_RC_CONSTRAINTS_INVALID,
       "ERROR: constants[0] corresponding to constraint 1 is undefined.\n"},
      {"constant inf", [](VPR_context *c) { return VX_add_con_constant(c, 0, -kInf); }, VPR_RC_CONSTRAINTS_INVALID,
       "ERROR: constants[0] corresponding to constraint 0 is undefined.\n"},
      {"index 5 of 2",
       [](VPR_context *c) {
         const int idx[2] = {0, 5};
         const double lo[2] = {1, 1};
         return VX_set_con_lobnds(c, 2, idx, lo);
       },
       VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: Constraint index 5 outside of range.\n       The index should be less than 2 and non-negative.\n"},
      {"negative count", [](VPR_context *c) { return VX_set_con_upbnds(c, -1, nullptr, nullptr); },
       VPR_RC_COUNT_INVALID, "ERROR: The number of constraints passed to VX_set_con_upbnds() must be non-negative.\n"},
      {"NULL names", [](VPR_context *c) { const int i = 0; return VX_set_con_names(c, 1, &i, nullptr); },
       VPR_RC_NULL_ARGUMENT, "ERROR: Parameter cNames passed to VX_set_con_names() is NULL.\n"},
      {"bad size", [](VPR_context *c) { return VX_add_cons(c, -3, nullptr); }, VPR_RC_COUNT_INVALID,
       "ERROR: VX_add_cons given a bad problem size.\n"},
  };
  for (const auto &cs : cases) {
    SCOPED_TRACE(cs.what);
    Vx v;
    v.addVars(1);
    v.addCons(2);
    EXPECT_EQ(cs.call(v.ctx), cs.code);
    EXPECT_EQ(v.take(), cs.text);
    // The probe is a valid call with a valid index. It must fail without new text, which shows
    // that each kind of refusal in the table has made the context unusable.
    EXPECT_EQ(VX_set_con_upbnd(v.ctx, 0, 1.0), VPR_RC_CALL_NOT_ALLOWED);
    EXPECT_EQ(v.take(), "");
  }
  Vx v;
  v.addVars(1);
  v.addCons(2);
  const int idx[2] = {0, 5};
  const double lo[2] = {1, 1};
  // Entry 0 was stored before index 5 stopped the call, the same rule as for the variable setters.
  EXPECT_EQ(VX_set_con_lobnds(v.ctx, 2, idx, lo), VPR_RC_CONSTRAINT_INDEX_INVALID);
  EXPECT_EQ(v.p().cLoBnds[0], 1.0);
}

TEST(VxConstraints, ConstraintsBeforeVariablesAndSettersNeedConstraints) {
  Vx v;
  EXPECT_EQ(VX_set_con_lobnd(v.ctx, 0, 1.0), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(v.take(), "ERROR: VX_add_con*() must be called before VX_set_con_lobnds().\n");
  Vx w;
  w.addCons(2);
  w.addVars(2);
  // The layout does not depend on the order of creation: with two constraints added first,
  // variable 1 still lies behind them at 2 + 1 = 3. The constraint added afterwards moves it to
  // index 4.
  ASSERT_EQ(VX_set_var_dual_init_value(w.ctx, 1, 6.0), 0);
  EXPECT_EQ(head(w.p().lambda, 4), (std::vector<double>{0, 0, 0, 6}));
  w.addCons(1);
  EXPECT_EQ(head(w.p().lambda, 5), (std::vector<double>{0, 0, 0, 0, 6}));
}

// ---------------------------------------------------------------------------------------------
// Complementarity pairs.
// ---------------------------------------------------------------------------------------------
TEST(VxCompcons, PairRefusalsLeaveTheContextUsable) {
  // Each refusal concerns the content of the pairs. Such errors must store nothing and leave the
  // context usable, unlike a NULL array or a bad index in the other setters. In "negative before
  // too large" both indices are wrong, and the negative one is reported although it comes second.
  const struct {
    const char *what;
    int count;
    std::vector<int> types, a, b;
    int code;
    const char *text;
  } cases[] = {
      {"repeated variable", 2, {0, 0}, {0, 1}, {1, 2}, VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: Vorpex only allows a variable to appear once in a complementarity constraint.\n"
       "Variable 1 appears more than once.  Please reformulate.\n"},
      {"paired with itself", 1, {0}, {2}, {2}, VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: Vorpex only allows a variable to appear once in a complementarity constraint.\n"
       "Variable 2 appears more than once.  Please reformulate.\n"},
      {"bad type", 2, {0, 1}, {0, 2}, {1, 3}, VPR_RC_CALL_NOT_ALLOWED,
       "ERROR: The current version of Vorpex only supports complementarity constraints\n"
       "       of type VX_CCTYPE_VAR (two non-negative variables). ccTypes[1] is\n"
       "       marked as an invalid type.\n"},
      {"negative second index", 1, {0}, {0}, {-4}, VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: A negative variable index was passed to VX_set_compcons().\n       indexComps2[0]=-4.\n"},
      {"negative before too large", 1, {0}, {9}, {-1}, VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: A negative variable index was passed to VX_set_compcons().\n       indexComps2[0]=-1.\n"},
      {"index too large", 2, {0, 0}, {0, 4}, {1, 2}, VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: Variable index passed to VX_set_compcons() is out of bounds.\n"
       "       indexComps1[1]=4 (must be less than 4).\n"},
  };
  for (const auto &cs : cases) {
    SCOPED_TRACE(cs.what);
    Vx v;
    v.addVars(4);
    EXPECT_EQ(VX_set_compcons(v.ctx, cs.count, cs.types.data(), cs.a.data(), cs.b.data()), cs.code);
    EXPECT_EQ(v.take(), cs.text);
    EXPECT_EQ(v.p().numCompCons, 0);
    EXPECT_EQ(v.ctx->fatalError, 0);
    // A corrected call follows.
    const int t[2] = {0, 0}, a[2] = {0, 2}, b[2] = {1, 3};
    // The pairs may be set only once per model, so success here also proves that the refused call
    // was not counted as that one time.
    ASSERT_EQ(VX_set_compcons(v.ctx, 2, t, a, b), 0);
    EXPECT_EQ(v.p().numCompCons, 2);
    // The partner list works in both directions: variable 0 names 1 and 1 names 0, and likewise
    // for 2 and 3.
    EXPECT_EQ(headInt(v.p().ccPartner, 4), (std::vector<int>{1, 0, 3, 2}));
  }
}

TEST(VxCompcons, MorePairsThanVariablesOnceOnlyAndNullArrays) {
  Vx v;
  v.addVars(3);
  const int t[4] = {0, 0, 0, 0}, a[4] = {0, 1, 2, 0}, b[4] = {0, 1, 2, 0};
  // Four pairs for three variables are refused on the count alone, without text. Each of these
  // pairs also joins a variable with itself, so the missing message shows that the count is
  // checked first.
  EXPECT_EQ(VX_set_compcons(v.ctx, 4, t, a, b), VPR_RC_CONSTRAINTS_INVALID);
  EXPECT_EQ(v.take(), "");
  EXPECT_EQ(v.ctx->fatalError, 0);
  const int a1[1] = {0}, b1[1] = {2};
  ASSERT_EQ(VX_set_compcons(v.ctx, 1, t, a1, b1), 0);
  // Even the very same pair is refused a second time. The context stays usable and the first
  // definition stays in force.
  EXPECT_EQ(VX_set_compcons(v.ctx, 1, t, a1, b1), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(v.take(), "ERROR: Can only call VX_set_compcons once to set all complementarities.\n");
  EXPECT_EQ(v.ctx->fatalError, 0);
  // Variables added later have no partner.
  v.addVars(2);
  // Variables 0 and 2 point to each other and the rest hold -1. The partner list must grow with
  // -1, since a 0 would read as a partnership with variable 0.
  EXPECT_EQ(headInt(v.p().ccPartner, 5), (std::vector<int>{2, -1, 0, -1, -1}));

  Vx w;
  w.addVars(3);
  EXPECT_EQ(VX_set_compcons(w.ctx, 1, t, nullptr, b1), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(w.take(), "ERROR: Parameter indexComps1 passed to VX_set_compcons() is NULL.\n");
  // A NULL array is caught by the general argument check, which does make the context unusable, in
  // contrast to a pair refused for its content.
  EXPECT_EQ(w.ctx->fatalError, 1);
  Vx x;
  EXPECT_EQ(VX_set_compcons(x.ctx, 1, t, a1, b1), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(x.take(), "ERROR: VX_add_var*() must be called before VX_set_compcons().\n");
}

TEST(VxCompcons, PairFamilies) {
  Vx v;
  v.addVars(4);
  // Before any pair: the plural form refuses, the _all form has nothing to do.
  EXPECT_EQ(VX_set_compcon_feastols_all(v.ctx, nullptr), 0);
  // The same model without pairs gives two answers: the _all form finds nothing to do and ignores
  // its NULL array, while naming pair 0 is an error.
  EXPECT_EQ(VX_set_compcon_feastol(v.ctx, 0, 1e-3), VPR_RC_COUNT_INVALID);
  EXPECT_EQ(v.take(),
            "ERROR: There are currently no complementarity constraints in the model.\n"
            "       First call VX_set_compcons() before calling VX_set_compcon_feastols().\n");
  Vx w;
  w.addVars(4);
  const int t[2] = {0, 0}, a[2] = {0, 2}, b[2] = {1, 3};
  ASSERT_EQ(VX_set_compcons(w.ctx, 2, t, a, b), 0);
  const int idx3[3] = {0, 1, 0};
  const char *names3[3] = {"p", "q", "r"};
  // All three indices are valid for two pairs, since 0 is merely repeated. The call is refused
  // because its count is larger than the number of pairs.
  EXPECT_EQ(VX_set_compcon_names(w.ctx, 3, idx3, names3), VPR_RC_COUNT_INVALID);
  EXPECT_EQ(w.take(),
            "ERROR: The number of complementarity constraints passed to VX_set_compcon_names()\n"
            "       exceeds the number of complementarity constraints in the model.\n");
  Vx x;
  x.addVars(4);
  ASSERT_EQ(VX_set_compcons(x.ctx, 2, t, a, b), 0);
  const char *names[2] = {"c0", "comp1"};
  ASSERT_EQ(VX_set_compcon_names_all(x.ctx, names), 0);
  EXPECT_STREQ(x.p().ccNames[1], "comp1");
  ASSERT_EQ(VX_set_compcon_scaling(x.ctx, 1, -2.0), 0);
  EXPECT_EQ(x.take(),
            "WARNING: ccScaleFactors[0] corresponding to complementarity constraint 1\n"
            "         is non-positive.  The default scaling will be used.\n");
  EXPECT_EQ(x.p().ccScaleFactors[1], 1.0);
  ASSERT_EQ(VX_set_compcon_feastol(x.ctx, 0, 1e-5), 0);
  // The tolerance array appears with the first setter, and pairs that were not named hold 0.
  EXPECT_EQ(head(x.p().ccFeasTols, 2), (std::vector<double>{1e-5, 0}));
  EXPECT_EQ(VX_set_compcon_feastol(x.ctx, 2, 1e-5), VPR_RC_CONSTRAINT_INDEX_INVALID);
  EXPECT_EQ(x.take(),
            "ERROR: Complementarity constraint index 2 outside of range.\n"
            "       The index should be less than 2 and non-negative.\n");
  // A bad pair index in these setters makes the context unusable, although a bad variable index
  // inside VX_set_compcons() does not.
  EXPECT_EQ(x.ctx->fatalError, 1);
}

// ---------------------------------------------------------------------------------------------
// Objective, residuals, integer settings.
// ---------------------------------------------------------------------------------------------
TEST(VxObjective, ScalingGoalPropertyConstantAndName) {
  Vx v;
  ASSERT_EQ(VX_set_obj_scaling(v.ctx, -2.0), 0);
  EXPECT_EQ(v.take(), "WARNING: objScaleFactor is non-positive.  The default scaling will be used.\n");
  EXPECT_EQ(v.p().objScaleFactor, 1.0);
  // A repaired factor leaves the objective marked as unscaled. This differs from variables, where
  // varScalingsSet becomes 1 even when the only factor given was repaired.
  EXPECT_EQ(v.p().objScaleSet, 0);
  ASSERT_EQ(VX_set_obj_scaling(v.ctx, 3.0), 0);
  EXPECT_EQ(v.p().objScaleSet, 1);
  EXPECT_EQ(v.p().objScaleFactor, 3.0);
  ASSERT_EQ(VX_set_obj_goal(v.ctx, 1), 0);
  EXPECT_EQ(v.p().objGoal, 1);
  const struct {
    int value;
    int start;
    int stored;
  } props[] = {{3, 0, 1}, {2, 0, -1}, {4, 1, 1}, {4, -1, -1}, {127, 0, 1}};
  for (const auto &pr : props) {
    v.p().objFnType = pr.start;
    EXPECT_EQ(VX_set_obj_property(v.ctx, pr.value), 0);
    EXPECT_EQ(v.p().objFnType, pr.stored);
  }
  ASSERT_EQ(VX_add_obj_constant(v.ctx, 1.0), 0);
  ASSERT_EQ(VX_add_obj_constant(v.ctx, 2.5), 0);
  EXPECT_EQ(*v.model()->objConstant, 3.5);
  // A NULL name is accepted and does nothing, so namesSet remains 0 until a real name arrives.
  ASSERT_EQ(VX_set_obj_name(v.ctx, nullptr), 0);
  EXPECT_EQ(v.p().namesSet, 0);
  ASSERT_EQ(VX_set_obj_name(v.ctx, "cost"), 0);
  EXPECT_STREQ(v.p().objName, "cost");
  EXPECT_EQ(v.p().namesSet, 1);
  EXPECT_EQ(v.take(), "");
}

TEST(VxObjective, RefusalsMarkTheContextUnusable) {
  const struct {
    const char *what;
    std::function<int(VPR_context *)> call;
    int code;
    const char *text;
  } cases[] = {
      {"scaling NaN", [](VPR_context *c) { return VX_set_obj_scaling(c, kNaN); }, VPR_RC_OBJECTIVE_INVALID,
       "ERROR: objScaleFactor is undefined.\n"},
      {"goal 2", [](VPR_context *c) { return VX_set_obj_goal(c, 2); }, VPR_RC_OBJECTIVE_INVALID,
       "ERROR: Bad value for objective goal.\n"},
      {"goal -1", [](VPR_context *c) { return VX_set_obj_goal(c, -1); }, VPR_RC_OBJECTIVE_INVALID,
       "ERROR: Bad value for objective goal.\n"},
      {"property 128", [](VPR_context *c) { return VX_set_obj_property(c, 128); }, VPR_RC_OBJECTIVE_INVALID,
       "ERROR: Bad value for parameter objProperty passed to VX_set_obj_property().\n"
       "       The value of objProperty should be less than 127 and non-negative.\n"},
      {"constant inf", [](VPR_context *c) { return VX_add_obj_constant(c, kInf); }, VPR_RC_OBJECTIVE_INVALID,
       "ERROR: Objective constant is undefined.\n"},
      {"residual count", [](VPR_context *c) { return VX_add_rsds(c, -1, nullptr); }, VPR_RC_COUNT_INVALID,
       "ERROR: VX_add_rsds given a bad problem size.\n"},
  };
  for (const auto &cs : cases) {
    SCOPED_TRACE(cs.what);
    Vx v;
    EXPECT_EQ(cs.call(v.ctx), cs.code);
    EXPECT_EQ(v.take(), cs.text);
    EXPECT_EQ(v.ctx->ps.returnCode, cs.code);
    // Scaling the objective needs no variables, so this refusal can only come from the earlier
    // error and not from the call order.
    EXPECT_EQ(VX_set_obj_scaling(v.ctx, 2.0), VPR_RC_CALL_NOT_ALLOWED);
    EXPECT_EQ(v.take(), "");
  }
}

TEST(VxResiduals, AddingAndConstants) {
  Vx v;
  EXPECT_EQ(VX_add_rsd_constant(v.ctx, 0, 1.0), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(v.take(), "ERROR: VX_add_rsd*() must be called before VX_add_rsd_constants().\n");
  Vx w;
  int idx[3], last = -1;
  ASSERT_EQ(VX_add_rsds(w.ctx, 3, idx), 0);
  ASSERT_EQ(VX_add_rsd(w.ctx, &last), 0);
  EXPECT_EQ(std::vector<int>(idx, idx + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(last, 3);
  EXPECT_EQ(w.p().lsqNumRes, 4);
  EXPECT_EQ(headInt(w.p().rsdTypes, 4), (std::vector<int>{-1, -1, -1, -1}));
  const int some[2] = {0, 9};
  const double k2[2] = {1.25, 2.0};
  EXPECT_EQ(VX_add_rsd_constants(w.ctx, 2, some, k2), VPR_RC_RESIDUAL_INDEX_INVALID);
  EXPECT_EQ(w.take(), "ERROR: Residual index 9 outside of range.\n       The index should be less than 4 and non-negative.\n");
  // Residual 0 got its 1.25 before index 9 stopped the call; residual 1 was not named and holds 0.
  EXPECT_EQ(head(w.p().rsdConstants, 2), (std::vector<double>{1.25, 0}));
  Vx x;
  ASSERT_EQ(VX_add_rsds(x.ctx, 2, nullptr), 0);
  const double all[2] = {1, kNaN};
  // The _all form also goes entry by entry: the 1 is stored, then NaN at position 1 stops the
  // call. Position and residual number agree in this form.
  EXPECT_EQ(VX_add_rsd_constants_all(x.ctx, all), VPR_RC_RESIDUAL_INVALID);
  EXPECT_EQ(x.take(), "ERROR: constants[1] corresponding to residual 1 is undefined.\n");
  EXPECT_EQ(head(x.p().rsdConstants, 2), (std::vector<double>{1, 0}));
}

TEST(VxIntegerSettings, StrategiesAndPriorities) {
  Vx v;
  v.addVars(5);
  // Variables 0, 2 and 3 have a non-zero type and count as integer; 1 and 4 are continuous. The
  // settings below depend on these types, so the types must be set first.
  const int types[5] = {1, 0, 2, 2, 0};
  ASSERT_EQ(VX_set_var_types_all(v.ctx, types), 0);
  ASSERT_EQ(VX_set_mip_intvar_strategy(v.ctx, 0, 2), 0);
  EXPECT_EQ(v.p().xStrategies[0], 2);
  EXPECT_EQ(v.p().numIntvarMpec, 1);
  ASSERT_EQ(VX_set_mip_intvar_strategy(v.ctx, 1, 1), 0);
  EXPECT_EQ(v.take(),
            "WARNING: Variable index 1 passed to VX_set_mip_intvar_strategies() does not\n"
            "         correspond to an integer variable, ignoring.\n");
  // A strategy for a continuous variable is dropped with a warning and the call returns 0. The
  // entry keeps its default -1 and the counter does not move.
  EXPECT_EQ(v.p().xStrategies[1], -1);
  EXPECT_EQ(v.p().numIntvarRelax, 0);
  ASSERT_EQ(VX_set_mip_intvar_strategy(v.ctx, 2, 7), 0);
  EXPECT_EQ(v.p().xStrategies[2], 7);
  ASSERT_EQ(VX_set_mip_intvar_strategy(v.ctx, 3, 1), 0);
  EXPECT_EQ(v.p().numIntvarRelax, 1);

  ASSERT_EQ(VX_set_mip_branching_priority(v.ctx, 3, 5), 0);
  EXPECT_EQ(v.p().xPriorities[3], 5);
  EXPECT_EQ(v.p().numBranchPriorities, 1);
  ASSERT_EQ(VX_set_mip_branching_priority(v.ctx, 3, -1), 0);
  EXPECT_EQ(v.p().xPriorities[3], 0);
  // A negative priority is stored as 0. The counter does not go down with it, and it is still 1
  // after all priorities are set to 0, so it does not tell how many non-zero entries exist now.
  EXPECT_EQ(v.p().numBranchPriorities, 1);
  ASSERT_EQ(VX_set_mip_branching_priority(v.ctx, 1, 9), 0);  // continuous
  EXPECT_EQ(v.p().xPriorities[1], 0);
  const int zeros[5] = {0, 0, 0, 0, 0};
  ASSERT_EQ(VX_set_mip_branching_priorities_all(v.ctx, zeros), 0);
  EXPECT_EQ(headInt(v.p().xPriorities, 5), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(v.p().numBranchPriorities, 1);
  v.addVars(2);
  // The model now has seven variables. New strategy entries begin at -1, as 0 is not the default
  // there, while new priorities begin at 0.
  EXPECT_EQ(v.p().xStrategies[6], -1);
  EXPECT_EQ(v.p().xPriorities[6], 0);
}

// ---------------------------------------------------------------------------------------------
// Allocation failures: every allocation of a model build failed in turn.
// ---------------------------------------------------------------------------------------------
typedef std::function<int(VPR_context *)> Step;

std::vector<Step> buildScript() {
  // The steps capture nothing and run after this function has returned, so the data they use must
  // be static.
  static const int idx2[2] = {0, 1}, idx3[3] = {0, 2, 4};
  // Lists of three match the variables 0, 2 and 4, and tol3 also serves the call for all
  // constraints while there are exactly three. Where lo3 + 1 is passed as constraint scalings the
  // values are negative, so that step prints warnings and still succeeds.
  static const double lo3[3] = {-1, -2, -3}, tol3[3] = {1e-4, 2e-4, 3e-4};
  static const char *names3[3] = {"a", "bb", "ccc"};
  static const int types3[3] = {1, 0, 2};
  static const int t2[2] = {0, 0}, ca[2] = {1, 3}, cb[2] = {5, 6};
  // The order matters. Optional arrays are set while the model is small and later additions make
  // them grow: variables go from 4 to 24 to 64, constraints from 3 to 33 to 34, residuals from 5
  // to 55. The types come before the integer settings, and the pairs before the pair setters. The
  // position of VX_set_compcons (17, counted from 0) is repeated in the failure test and has to be
  // kept in step.
  return {
      [](VPR_context *c) { return VX_add_vars(c, 4, nullptr); },
      [](VPR_context *c) { return VX_set_var_upbnds(c, 2, idx2, tol3); },
      [](VPR_context *c) { return VX_add_vars(c, 20, nullptr); },
      [](VPR_context *c) { return VX_set_var_lobnds(c, 3, idx3, lo3); },
      [](VPR_context *c) { return VX_set_var_feastols(c, 3, idx3, tol3); },
      [](VPR_context *c) { return VX_set_var_names(c, 3, idx3, names3); },
      [](VPR_context *c) { return VX_set_var_types(c, 3, idx3, types3); },
      [](VPR_context *c) { return VX_set_var_dual_init_values(c, 3, idx3, tol3); },
      [](VPR_context *c) { return VX_add_cons(c, 3, nullptr); },
      [](VPR_context *c) { return VX_set_con_names(c, 2, idx2, names3); },
      [](VPR_context *c) { return VX_set_con_scalings(c, 2, idx2, lo3 + 1); },
      [](VPR_context *c) { return VX_set_con_feastols_all(c, tol3); },
      [](VPR_context *c) { return VX_add_cons(c, 30, nullptr); },
      [](VPR_context *c) { return VX_set_var_scalings(c, 2, idx2, tol3, lo3); },
      [](VPR_context *c) { return VX_set_var_properties(c, 2, idx2, idx2); },
      [](VPR_context *c) { return VX_set_var_honorbnds(c, 2, idx2, idx2); },
      [](VPR_context *c) { return VX_add_vars(c, 40, nullptr); },
      [](VPR_context *c) { return VX_set_compcons(c, 2, t2, ca, cb); },
      [](VPR_context *c) { return VX_set_compcon_names(c, 2, idx2, names3); },
      [](VPR_context *c) { return VX_set_compcon_scalings_all(c, tol3); },
      [](VPR_context *c) { return VX_set_compcon_feastols(c, 1, idx2, tol3); },
      [](VPR_context *c) { return VX_set_mip_intvar_strategies(c, 1, idx2, types3); },
      [](VPR_context *c) { return VX_set_mip_branching_priorities(c, 1, idx2, types3); },
      [](VPR_context *c) { return VX_set_obj_name(c, "objective"); },
      [](VPR_context *c) { return VX_add_rsds(c, 5, nullptr); },
      [](VPR_context *c) { return VX_add_rsd_constants(c, 2, idx2, lo3); },
      [](VPR_context *c) { return VX_add_rsds(c, 50, nullptr); },
      [](VPR_context *c) { return VX_add_cons(c, 1, nullptr); },
  };
}

// A comparable picture of everything a build stores.
std::string snapshot(VPR_context *c) {
  // Each array is written as a tag, its values and a semicolon, so two pictures can be compared as
  // strings. An array added to the problem data takes part in the comparison only after a line for
  // it is added here.
  const ProblemData &p = c->prob;
  std::string s;
  char buf[128];
  auto num = [&](double v) {
    // Seventeen significant digits are enough to tell any two different finite doubles apart, so
    // equal text means equal values.
    snprintf(buf, sizeof buf, "%.17g,", v);
    s += buf;
  };
  auto dbl = [&](const char *tag, const double *a, int n) {
    s += tag;
    // With no entries the array may or may not be allocated, which makes no difference to the
    // model, so both cases give the same text.
    if (n == 0) {
      s += ";";
      return;
    }
    // A missing array reads as "-" and not as zeros. An optional array left behind by a failed
    // call would therefore change the picture.
    if (!a) {
      s += "-;";
      return;
    }
    for (int i = 0; i < n; i++) num(a[i]);
    s += ";";
  };
  auto in = [&](const char *tag, const int32_t *a, int n) {
    s += tag;
    if (n == 0) {
      s += ";";
      return;
    }
    if (!a) {
      s += "-;";
      return;
    }
    for (int i = 0; i < n; i++) s += std::to_string(a[i]) + ",";
    s += ";";
  };
  auto names = [&](const char *tag, char **a, int n) {
    s += tag;
    if (n == 0) {
      s += ";";
      return;
    }
    if (!a) {
      s += "-;";
      return;
    }
    for (int i = 0; i < n; i++) s += std::string(a[i] ? a[i] : "(null)") + ",";
    s += ";";
  };
  s += "n=" + std::to_string(p.n) + " m=" + std::to_string(p.m) + " p=" + std::to_string(p.numCompCons) +
       " r=" + std::to_string(p.lsqNumRes) + ";";
  dbl("x", p.x, p.n);
  in("types", p.xTypes, p.n);
  dbl("lo", p.xLoBnds, p.n);
  dbl("up", p.xUpBnds, p.n);
  // One multiplier per constraint and one per variable, hence the length m + n.
  dbl("lambda", p.lambda, p.m + p.n);
  dbl("xtol", p.xFeasTols, p.n);
  names("xn", p.xNames, p.n);
  dbl("xsf", p.xScaleFactors, p.n);
  dbl("xsc", p.xScaleCenters, p.n);
  in("lin", p.linearVars, p.n);
  in("hb", p.honorBnds, p.n);
  in("strat", p.xStrategies, p.n);
  in("prio", p.xPriorities, p.n);
  // A partner list without any partner reads as absent (no variable is paired either way).
  bool anyPartner = false;
  // The loop condition tests the pointer first, so a missing partner list is never read.
  for (int j = 0; p.ccPartner && j < p.n; j++) anyPartner = anyPartner || p.ccPartner[j] != -1;
  in("partner", anyPartner ? p.ccPartner : nullptr, p.n);
  in("ctypes", p.cTypes, p.m);
  dbl("clo", p.cLoBnds, p.m);
  dbl("cup", p.cUpBnds, p.m);
  dbl("cconst", p.cConstants, p.m);
  dbl("csf", p.cScaleFactors, p.m);
  dbl("ctol", p.cFeasTols, p.m);
  names("cn", p.cNames, p.m);
  in("l1", p.ccIndexList1, p.numCompCons);
  in("l2", p.ccIndexList2, p.numCompCons);
  names("ccn", p.ccNames, p.numCompCons);
  dbl("ccsf", p.ccScaleFactors, p.numCompCons);
  dbl("cctol", p.ccFeasTols, p.numCompCons);
  in("rtypes", p.rsdTypes, p.lsqNumRes);
  dbl("rconst", p.rsdConstants, p.lsqNumRes);
  s += p.objName ? p.objName : "-";
  return s;
}

TEST(VxAllocationFailures, EveryAllocationOfABuildFailedInTurn) {
  const std::vector<Step> script = buildScript();
  // Reference pictures after each step, without failures.
  std::vector<std::string> after;
  {
    Vx ref;
    // The empty model goes in first. That way after[i] is the state before step i, and
    // after.back() is the finished model.
    after.push_back(snapshot(ref.ctx));
    for (const Step &s : script) {
      ASSERT_EQ(s(ref.ctx), 0);
      after.push_back(snapshot(ref.ctx));
    }
  }
  int failures = 0;
  // There is no upper limit: k rises until a whole build runs through before the k-th allocation
  // is reached.
  for (int k = 1;; k++) {
    SCOPED_TRACE(k);
    Vx v;
    // Set once the context exists, so the counting starts with the allocations of the build and
    // not with those of the construction.
    vpr_test_fail_allocation(v.ctx, k);
    size_t step = 0;
    int rc = 0;
    for (; step < script.size(); step++) {
      rc = script[step](v.ctx);
      // Leaving the loop here keeps step at the failing call, which serves later as the index into
      // the pictures and as the place to resume.
      if (rc != 0) break;
      // Drops the warnings of successful steps, so that the text compared later is that of the
      // failing call alone.
      v.take();
    }
    // Failing is switched off before the retry, which has to allocate the same memory again.
    vpr_test_fail_allocation(v.ctx, 0);
    if (step == script.size()) break;  // the countdown outlived the build
    failures++;
    EXPECT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED) << "step " << step;
    // The pair call forwards to the classic pair definition, whose refusals leave the return
    // code of the last solve alone.
    const size_t compconsStep = 17;
    if (step != compconsStep) {
      EXPECT_EQ(v.ctx->ps.returnCode, VPR_RC_MEMORY_EXHAUSTED);
    }
    EXPECT_EQ(v.take(), "ERROR: Not enough memory.\n");
    // Everything stored before the failing call is intact...
    ASSERT_EQ(snapshot(v.ctx), after[step]) << "step " << step;
    EXPECT_EQ(pthread_mutex_trylock(&v.ctx->mutex), 0);
    pthread_mutex_unlock(&v.ctx->mutex);
    // ... and the build can go on from there to the same model.
    for (; step < script.size(); step++) ASSERT_EQ(script[step](v.ctx), 0) << "retry of step " << step;
    EXPECT_EQ(snapshot(v.ctx), after.back());
  }
  // Guards against an empty success: if the countdown never took effect, the first round would
  // finish the build and nothing would have been tested.
  EXPECT_GT(failures, 40);
}

// ---------------------------------------------------------------------------------------------
// Model copy.
// ---------------------------------------------------------------------------------------------
int dummyEval(VPR_context *, VXCB *, const evalRequest *, evalResult *, void *) { return 0; }

TEST(VxModelCopy, DeepCopyOwnsItsArraysAndSharesRoutines) {
  Vx v;
  v.addVars(3);
  v.addCons(2);
  VXMOD *src = v.model();
  ASSERT_EQ(VX_add_obj_constant(v.ctx, 4.5), 0);
  // Fills the source model by hand with a linear objective, 2 times variable 0 minus variable 2,
  // and one evaluation callback. The lambda returns 0 at its end, and the assertion on rc stops
  // the test before a half-filled model could be copied.
  int rc = vpr_guard(v.ctx, [&] {
    VXLIN *lin = src->lin;
    vpr_malloc_double(v.ctx, &lin->objLinCoefs, 2);
    vpr_malloc_int(v.ctx, &lin->objLinVars, 2);
    lin->objLinCoefs[0] = 2.0;
    lin->objLinCoefs[1] = -1.0;
    lin->objLinVars[0] = 0;
    lin->objLinVars[1] = 2;
    lin->nnzObjLin = 2;
    VXCB *cb = vx_add_eval_callback(v.ctx);
    cb->evalObj = 1;
    cb->nC = 1;
    vpr_malloc_int(v.ctx, &cb->indexCons, 1);
    cb->indexCons[0] = 1;
    vpr_malloc_int(v.ctx, &cb->varMask, 3);
    // One entry per variable. Entry 1 is not assigned and is later expected to be 0, so the code
    // relies on vpr_malloc_int() handing out zeroed memory.
    cb->varMask[0] = cb->varMask[2] = 1;
    cb->funcCallback = dummyEval;
    cb->userParams = &v;
    src->fdKinds = 1;
    return 0;
  });
  ASSERT_EQ(rc, 0);
  VPR_context *sub = vx_new_puts_subproblem(nullptr, nullptr, 3);
  ASSERT_NE(sub, nullptr);
  VXMOD *dst = sub->modelRecord;
  // The copy runs under the context of the source, while its target is the model record that the
  // sub-context already owns.
  rc = vpr_guard(v.ctx, [&] { return VXMODcopy(v.ctx, src, dst); });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(dst->numVars, 3);
  EXPECT_EQ(dst->numCons, 2);
  EXPECT_EQ(dst->fdKinds, 1);
  EXPECT_EQ(*dst->objConstant, 4.5);
  // The values must agree but the addresses must differ; with a shared address, freeing both
  // models would release the same block twice.
  EXPECT_NE(dst->objConstant, src->objConstant);
  ASSERT_EQ(dst->lin->nnzObjLin, 2);
  EXPECT_NE(dst->lin->objLinCoefs, src->lin->objLinCoefs);
  EXPECT_EQ(dst->lin->objLinCoefs[1], -1.0);
  EXPECT_EQ(dst->lin->objLinVars[1], 2);
  ASSERT_EQ(dst->numCallbacks, 1);
  VXCB *cb = dst->cbList[0];
  // The callback record is a new one with its own index list and mask. The routine and the user
  // pointer are taken over as they are, so what userParams points to must outlive the copy as
  // well.
  EXPECT_NE(cb, src->cbList[0]);
  EXPECT_EQ(cb->funcCallback, dummyEval);
  EXPECT_EQ(cb->userParams, &v);
  EXPECT_EQ(cb->indexCons[0], 1);
  EXPECT_EQ(headInt(cb->varMask, 3), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(headInt(dst->quad->conHasQuad, 2), (std::vector<int>{0, 0}));
  // Both models are released independently (ASan would report a double free or a leak).
  EXPECT_EQ(VX_free(&sub), 0);
}

}  // namespace
