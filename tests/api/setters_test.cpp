// Classic setters: callback registration, the per-item setters with their guard order and
// bodies, and the internal setters.
#include <cstring>
#include <functional>
#include <string>

#include "api/classic_api.h"
#include "api/classic_fixture.h"

namespace {

// Stands in for an evaluation routine. The tests register it and compare its address but do not
// run it, so the result is irrelevant.
int dummyEval(const int, const int, const int, const int, const int, const double *const,
              const double *const, double *const, double *const, double *const, double *const,
              double *const, double *const, void *) {
  return 0;
}
// A second routine of the same type, needed to show that a later registration replaces an earlier
// one.
int otherEval(const int, const int, const int, const int, const int, const double *const,
              const double *const, double *const, double *const, double *const, double *const,
              double *const, double *const, void *) {
  return 1;
}
int dummyNewpt(VPR_context_ptr, const int, const int, const int, const double *const,
               const double *const, const double, const double *const, const double *const,
               const double *const, void *) {
  return 0;
}
int dummyPuts(const char *, void *) { return 0; }

// Ties a setter to the name it prints, so one guard sequence can serve them all. The name must
// match the printed one exactly, because the expected messages are built from it.
struct PerItemSetter {
  const char *name;
  // Takes the context alone. The remaining arguments are fixed to acceptable values in the table,
  // so a refusal can come only from the state of the context.
  std::function<int(VPR_context *)> call;
};

const int kHonor[4] = {1, 1, 1, 1};
// Seven entries are enough for any list passed from here, whether it has 3 constraint values or 4
// variable values.
const double kOnes[7] = {1, 1, 1, 1, 1, 1, 1};
// Writable arrays are used because a string literal does not convert to the char * that
// VPR_set_names expects.
char kName0[] = "a", kName1[] = "b", kName2[] = "c", kName3[] = "d";
// Serves as both variable and constraint names. The 4 entries cover the 4 variables, and the 3
// constraints use the first three.
char *const kNames[4] = {kName0, kName1, kName2, kName3};

// A new per-item setter gets the full guard check by adding one row here, with arguments that are
// valid for the default problem of 4 variables and 3 constraints.
std::vector<PerItemSetter> perItemSetters() {
  return {
      {"VPR_set_honorbnds", [](VPR_context *c) { return VPR_set_honorbnds(c, kHonor); }},
      {"VPR_set_linearvars", [](VPR_context *c) { return VPR_set_linearvars(c, kHonor); }},
      {"VPR_set_obj_scaling", [](VPR_context *c) { return VPR_set_obj_scaling(c, 2.0); }},
      {"VPR_set_names", [](VPR_context *c) { return VPR_set_names(c, "f", kNames, kNames); }},
      {"VPR_set_con_scalings", [](VPR_context *c) { return VPR_set_con_scalings(c, kOnes, nullptr); }},
      {"VPR_set_var_scalings", [](VPR_context *c) { return VPR_set_var_scalings(c, kOnes, kOnes); }},
      {"VPR_set_feastols", [](VPR_context *c) { return VPR_set_feastols(c, kOnes, kOnes, nullptr); }},
  };
}

}  // namespace

// Drives every setter through the guards from the outermost inwards: context, unusable, undefined,
// solving, accepted. Each obstacle is removed before the next one is tried, so the sequence has to
// keep this order.
TEST(PerItemSetters, GuardsInOrder) {
  for (const PerItemSetter &s : perItemSetters()) {
    SCOPED_TRACE(s.name);
    // 1. Context test, on standard error.
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.call(nullptr), VPR_RC_CONTEXT_INVALID);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Fatal: ") + s.name + "() passed NULL for vorpex context pointer.\n");
    CapturedContext cc;
    // Spoils the tag of a live context to reach the second context message. The tag is put back
    // below, otherwise each later call on this context would stop at the same test.
    cc.ctx->magicTag = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.call(cc.ctx), VPR_RC_CONTEXT_INVALID);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Fatal: ") + s.name +
                  "() passed vorpex context pointer with bad magic number.\n");
    cc.ctx->magicTag = VPR_MAGIC_TAG;
    // 2. Unusable comes before the missing definition and is silent.
    cc.ctx->fatalError = 1;
    // Two obstacles hold at once here, the fatal flag and the missing definition, and both give
    // the same return code. The empty output is what shows that the flag was tested first.
    EXPECT_EQ(s.call(cc.ctx), VPR_RC_CALL_NOT_ALLOWED);
    EXPECT_EQ(cc.take(), "");
    cc.ctx->fatalError = 0;
    // 3. No problem defined.
    EXPECT_EQ(s.call(cc.ctx), VPR_RC_CALL_NOT_ALLOWED);
    EXPECT_EQ(cc.take(), std::string("ERROR: Cannot call ") + s.name +
                             " before VPR_init_problem/VPR_mip_init_problem.\n");
    ASSERT_EQ(ProblemArgs().define(cc.ctx), 0);
    // 4. Solving: called from a user routine while the solving thread holds the mutex. A
    //    setter that waited for the mutex would never return here.
    pthread_mutex_lock(&cc.ctx->mutex);
    // The flag is raised and lowered while the mutex is held, the state a user routine would find
    // during a solve.
    cc.ctx->isSolving = 1;
    EXPECT_EQ(s.call(cc.ctx), VPR_RC_CALL_NOT_ALLOWED);
    cc.ctx->isSolving = 0;
    pthread_mutex_unlock(&cc.ctx->mutex);
    EXPECT_EQ(cc.take(), std::string("ERROR: Cannot call ") + s.name + " while solving.\n");
    // 5. Accepted, and the mutex is free again afterwards.
    EXPECT_EQ(s.call(cc.ctx), 0);
    // A trylock reports a mutex that was left locked as a failed check, where a plain lock would
    // hang the test. When it succeeds it takes the mutex, hence the unlock that follows.
    EXPECT_EQ(pthread_mutex_trylock(&cc.ctx->mutex), 0);
    pthread_mutex_unlock(&cc.ctx->mutex);
  }
}

// Follows one list from the setter to the decision made by setHonorBnds. An invalid entry is
// turned into 0, and then the strongest entry decides: any 1 gives ALWAYS, otherwise any 2 gives
// INITPT.
TEST(PerItemSetters, HonorBndsRepairsBadValuesAndDecidesTheBoundHandling) {
  CapturedContext cc;
  ProblemArgs args;
  args.n = 3;
  args.xLo = {0, 0, 0};
  args.xUp = {1, 1, 1};
  args.x0 = {0, 0, 0};
  // With n reduced to 3, the variable indices in both sparsity patterns have to stay within 0 to
  // 2.
  args.jacVars = {0, 1, 1, 2, 2, 0};
  args.hessRows = {0, 0, 1, 2, 1};
  args.hessCols = {0, 1, 1, 2, 2};
  // One multiplier per constraint and per variable: 3 + 3 = 6, down from 7.
  args.lambda0.resize(6);
  ASSERT_EQ(args.define(cc.ctx), 0);
  const int values[] = {1, 5, 2};
  // A bad entry is reported but does not fail the call. The 5 at index 1 is stored as 0 and the
  // other entries are kept, giving 1, 0, 2.
  EXPECT_EQ(VPR_set_honorbnds(cc.ctx, values), 0);
  EXPECT_EQ(cc.take(),
            "ERROR: A bad honorbnds value was specified for variable 1.\n"
            "       This variable will be marked as VPR_HONORBNDS_NO.\n");
  const ProblemData &p = cc.ctx->prob;
  EXPECT_EQ(std::vector<int>(p.honorBnds, p.honorBnds + 3), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(p.honorBndsSet, 1);
  {
    // The inner scope releases the lock before the setter is called again below, since a setter
    // takes the mutex itself.
    VprLock lock(cc.ctx);
    setHonorBnds(cc.ctx);
  }
  EXPECT_EQ(cc.ctx->honorbndsInUse, VPR_HONORBNDS_ALWAYS);
  // 2 when some variable keeps its bounds at the start only; the option plays no part.
  const int initpt[] = {0, 2, 0};
  ASSERT_EQ(VPR_set_honorbnds(cc.ctx, initpt), 0);
  // The option asks for ALWAYS while the list holds no 1, so the INITPT result can only have come
  // from the list.
  cc.ctx->opt.honorbnds = VPR_HONORBNDS_ALWAYS;
  setHonorBnds(cc.ctx);
  EXPECT_EQ(cc.ctx->honorbndsInUse, VPR_HONORBNDS_INITPT);
  // A later 1 outranks an earlier 2.
  const int laterAlways[] = {2, 0, 1};
  // The 2 comes first and the 1 last, so a scan that stopped at the first nonzero entry would give
  // the wrong answer.
  ASSERT_EQ(VPR_set_honorbnds(cc.ctx, laterAlways), 0);
  setHonorBnds(cc.ctx);
  EXPECT_EQ(cc.ctx->honorbndsInUse, VPR_HONORBNDS_ALWAYS);
  // NULL removes the list.
  ASSERT_EQ(VPR_set_honorbnds(cc.ctx, nullptr), 0);
  EXPECT_EQ(p.honorBnds, nullptr);
}

// Without a user list, setHonorBnds writes the option's value into a new list with one entry per
// variable. From then on that list counts like one given by the user, and changing the option has
// no effect.
TEST(PerItemSetters, WithoutAListTheOptionFillsOneThatLaterSolvesKeep) {
  CapturedContext cc;
  ASSERT_EQ(ProblemArgs().define(cc.ctx), 0);
  ASSERT_EQ(VPR_set_int_param(cc.ctx, VPR_PARAM_HONORBNDS, VPR_HONORBNDS_ALWAYS), 0);
  setHonorBnds(cc.ctx);
  EXPECT_EQ(cc.ctx->honorbndsInUse, VPR_HONORBNDS_ALWAYS);
  EXPECT_EQ(std::vector<int>(cc.ctx->prob.honorBnds, cc.ctx->prob.honorBnds + 4),
            std::vector<int>(4, 1));
  // The option is now NO, yet the list of four 1s from the first call is still there and keeps the
  // result at ALWAYS.
  ASSERT_EQ(VPR_set_int_param(cc.ctx, VPR_PARAM_HONORBNDS, VPR_HONORBNDS_NO), 0);
  setHonorBnds(cc.ctx);
  EXPECT_EQ(cc.ctx->honorbndsInUse, VPR_HONORBNDS_ALWAYS);
  // An option value outside 0..2 counts as 0.
  CapturedContext other;
  // A second context is needed, because the first one already holds a list and would not look at
  // its option again.
  ASSERT_EQ(ProblemArgs().define(other.ctx), 0);
  // Written straight into the field, which bypasses the parameter setter.
  other.ctx->opt.honorbnds = 9;
  setHonorBnds(other.ctx);
  EXPECT_EQ(other.ctx->honorbndsInUse, 0);
}

// A mark other than 0 or 1 is reported and stored as 0, so 1, 0, 3, 1 becomes 1, 0, 0, 1. The call
// itself still succeeds.
TEST(PerItemSetters, LinearVars) {
  CapturedContext cc;
  ASSERT_EQ(ProblemArgs().define(cc.ctx), 0);
  const int marks[] = {1, 0, 3, 1};
  ASSERT_EQ(VPR_set_linearvars(cc.ctx, marks), 0);
  EXPECT_EQ(cc.take(),
            "ERROR: A bad variable type value was specified for variable 2.\n"
            "       This variable will be marked as VPR_LINEARVAR_NO.\n");
  EXPECT_EQ(std::vector<int>(cc.ctx->prob.linearVars, cc.ctx->prob.linearVars + 4),
            (std::vector<int>{1, 0, 0, 1}));

  CapturedContext lsq;
  ASSERT_EQ(VPR_lsq_init_problem(lsq.ctx, 4, nullptr, nullptr, 2, nullptr, 0, nullptr, nullptr,
                                 nullptr, nullptr),
            0);
  // On a least-squares problem the same marks are accepted but stored as zeros for all four
  // variables, and the set flag still goes to 1. The flag therefore says that the setter was
  // called, not that some variable is linear.
  ASSERT_EQ(VPR_set_linearvars(lsq.ctx, marks), 0);
  EXPECT_EQ(std::vector<int>(lsq.ctx->prob.linearVars, lsq.ctx->prob.linearVars + 4),
            std::vector<int>(4, 0));
  EXPECT_EQ(lsq.ctx->prob.linearVarsSet, 1);
}

// Factors have to be positive. The 0 and the -3 are each replaced by 1, which turns 2, 0, -3, 4
// into 2, 1, 1, 4, while the centers are taken as given.
TEST(PerItemSetters, VarScalings) {
  CapturedContext cc;
  ASSERT_EQ(ProblemArgs().define(cc.ctx), 0);
  const double factors[] = {2, 0, -3, 4};
  const double centers[] = {1, 2, 3, 4};
  ASSERT_EQ(VPR_set_var_scalings(cc.ctx, factors, centers), 0);
  const ProblemData &p = cc.ctx->prob;
  EXPECT_EQ(std::vector<double>(p.xScaleFactors, p.xScaleFactors + 4),
            (std::vector<double>{2, 1, 1, 4}));
  EXPECT_EQ(std::vector<double>(p.xScaleCenters, p.xScaleCenters + 4),
            (std::vector<double>{1, 2, 3, 4}));
  // Passing NULL for the factors drops the earlier list instead of leaving it in place.
  ASSERT_EQ(VPR_set_var_scalings(cc.ctx, nullptr, centers), 0);
  EXPECT_EQ(p.xScaleFactors, nullptr);

  // With user Hessian-vector products no factors are stored, the centers are.
  CapturedContext product;
  // The Hessian option has to be set before the definition and the setter call, since it decides
  // whether the factors are stored.
  ASSERT_EQ(VPR_set_int_param(product.ctx, VPR_PARAM_HESSOPT, VPR_HESSOPT_PRODUCT), 0);
  ProblemArgs args;
  // The problem for user Hessian-vector products is defined with an empty Hessian pattern.
  args.hessRows.clear();
  args.hessCols.clear();
  ASSERT_EQ(args.define(product.ctx), 0);
  ASSERT_EQ(VPR_set_var_scalings(product.ctx, factors, centers), 0);
  EXPECT_EQ(product.ctx->prob.xScaleFactors, nullptr);
  EXPECT_EQ(product.ctx->prob.xScaleCenters[3], 4.0);
  // The flag is set although the factor list is NULL, so code that reads the factors must test the
  // pointer as well.
  EXPECT_EQ(product.ctx->prob.varScalingsSet, 1);
}

// Unlike variable factors, the objective and constraint factors are not repaired: -7.5 and -1 are
// stored as passed. A NULL list leaves a NULL pointer, and the flag for the group is set all the
// same.
TEST(PerItemSetters, ScalingsAndTolerancesAreStoredUnchanged) {
  CapturedContext cc;
  ASSERT_EQ(ProblemArgs().define(cc.ctx), 0);
  const ProblemData &p = cc.ctx->prob;
  ASSERT_EQ(VPR_set_obj_scaling(cc.ctx, -7.5), 0);
  EXPECT_EQ(p.objScaleFactor, -7.5);
  EXPECT_EQ(p.objScaleSet, 1);
  const double cf[] = {0.5, -1, 3};
  ASSERT_EQ(VPR_set_con_scalings(cc.ctx, cf, nullptr), 0);
  EXPECT_EQ(std::vector<double>(p.cScaleFactors, p.cScaleFactors + 3),
            std::vector<double>(cf, cf + 3));
  EXPECT_EQ(p.ccScaleFactors, nullptr);
  EXPECT_EQ(p.conScalingsSet, 1);
  // All three lists missing still marks the tolerances as set (and clears earlier ones).
  const double xt[] = {1e-3, 0, 1e-4, 2};
  // Two of the three lists are NULL here. The next call passes NULL for the third as well, which
  // must remove the tolerances stored by this one.
  ASSERT_EQ(VPR_set_feastols(cc.ctx, nullptr, xt, nullptr), 0);
  EXPECT_EQ(p.xFeasTols[2], 1e-4);
  ASSERT_EQ(VPR_set_feastols(cc.ctx, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(p.feasTolsSet, 1);
  EXPECT_EQ(p.xFeasTols, nullptr);
}

// Covers who owns the names and what NULL means at each level. The strings are copied, a NULL list
// means no change, and a NULL entry inside a list is an error that leaves everything as it was.
TEST(PerItemSetters, NamesAreOwnedBuffersOfTheLongestLength) {
  CapturedContext cc;
  ProblemArgs args;
  args.n = 2;
  args.xLo = {0, 0};
  args.xUp = {1, 1};
  args.x0 = {0, 0};
  // A problem without constraints needs its constraint lists emptied and both nonzero counts set
  // to 0. The multipliers shrink to 0 + 2 = 2 entries.
  args.m = 0;
  args.cType.clear();
  args.cLo.clear();
  args.cUp.clear();
  args.nnzJ = 0;
  args.nnzH = 0;
  args.lambda0 = {0, 0};
  ASSERT_EQ(args.define(cc.ctx), 0);
  char a[] = "x", b[] = "abc";
  char *names[] = {a, b};
  ASSERT_EQ(VPR_set_names(cc.ctx, "cost", names, nullptr), 0);
  a[0] = 'Z';  // the caller's strings may change afterwards
  const ProblemData &p = cc.ctx->prob;
  EXPECT_STREQ(p.objName, "cost");
  EXPECT_STREQ(p.xNames[0], "x");
  EXPECT_STREQ(p.xNames[1], "abc");
  EXPECT_EQ(p.cNames, nullptr);
  EXPECT_EQ(p.namesSet, 1);
  // NULL arguments leave the stored names alone; a NULL entry is refused before any change.
  ASSERT_EQ(VPR_set_names(cc.ctx, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(p.objName, "cost");
  // The hole is at index 1, behind a valid name, so the setter has to look through the whole list
  // before it stores anything.
  char *withHole[] = {b, nullptr};
  // The objective name is valid and comes first among the arguments, but it must not be stored
  // either, as the unchanged "cost" below shows.
  EXPECT_EQ(VPR_set_names(cc.ctx, "other", withHole, nullptr), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(cc.take(), "ERROR: VPR_set_names given a NULL name for variable x[1].\n");
  EXPECT_STREQ(p.objName, "cost");
  EXPECT_STREQ(p.xNames[0], "x");
  // A refused argument is an ordinary error, so the context stays usable.
  EXPECT_EQ(cc.ctx->fatalError, 0);
}

TEST(PerItemSetters, NameBuffersAllHaveTheLongestLength) {
  // Writing the longest name into the shortest name's buffer stays inside it (ASan checks).
  CapturedContext cc;
  ASSERT_EQ(ProblemArgs().define(cc.ctx), 0);
  // The longest name, "abc", needs 4 bytes with its terminator. The empty name must therefore get
  // a 4-byte buffer as well.
  char n0[] = "x", n1[] = "abc", n2[] = "", n3[] = "de";
  char *names[] = {n0, n1, n2, n3};
  ASSERT_EQ(VPR_set_names(cc.ctx, nullptr, names, nullptr), 0);
  // Copies 4 bytes into each buffer, the three letters and the terminating zero. Buffers sized to
  // their own names would be overrun at indices 0, 2 and 3.
  for (int i = 0; i < 4; i++) memcpy(cc.ctx->prob.xNames[i], "abc", 4);
  EXPECT_STREQ(cc.ctx->prob.xNames[2], "abc");
}

// A setter must obtain all its new memory before it gives up any stored data. The test fails the
// k-th allocation in turn and then checks that names, tolerances, solve state and return code are
// those from before the call.
TEST(PerItemSetters, OutOfMemoryKeepsTheStoredDataAndTheSolveState) {
  CapturedContext cc;
  ASSERT_EQ(ProblemArgs().define(cc.ctx), 0);
  char *names[] = {kName0, kName1, kName2, kName3};
  ASSERT_EQ(VPR_set_names(cc.ctx, "first", names, names), 0);
  // The first three entries serve as constraint tolerances and all four as variable tolerances, so
  // index 2 reads 3.0 in both lists. A list replaced by the failed call would show 9.0.
  const double t[] = {1, 2, 3, 4};
  ASSERT_EQ(VPR_set_feastols(cc.ctx, t, t, nullptr), 0);
  // The finished state is written by hand, so a setter that reset it before its allocations had
  // succeeded would be noticed.
  cc.ctx->ps.solveState = SOLVE_STATE_FINISHED;
  cc.ctx->ps.returnCode = -100;
  // Longer than the stored one-letter names, so the new names cannot fit into the existing
  // buffers.
  char longer[] = "a-much-longer-name";
  char *names2[] = {longer, kName1, kName2, kName3};
  // VPR_set_names has to report the failure for each k from 1 to 6, which means it makes at least
  // six allocations with these arguments.
  for (int k = 1; k <= 6; k++) {
    SCOPED_TRACE(k);
    vpr_test_fail_allocation(cc.ctx, k);
    EXPECT_EQ(VPR_set_names(cc.ctx, "second", names2, names2), VPR_RC_MEMORY_EXHAUSTED);
    // The failure is armed again for the second setter, so that its own k-th allocation is the one
    // that fails.
    vpr_test_fail_allocation(cc.ctx, k);
    const double u[] = {9, 9, 9, 9};
    // Two lists are passed, and a failure is expected for k = 1 and k = 2. From k = 3 on the armed
    // failure would not be reached, and the call would replace the tolerances that are checked
    // below.
    if (k <= 2) {
      EXPECT_EQ(VPR_set_feastols(cc.ctx, u, u, nullptr), VPR_RC_MEMORY_EXHAUSTED);
    }
    // Disarms the failure. For k above 2 it is still pending at this point and would otherwise hit
    // some later allocation.
    vpr_test_fail_allocation(cc.ctx, 0);
    EXPECT_STREQ(cc.ctx->prob.objName, "first");
    EXPECT_STREQ(cc.ctx->prob.xNames[0], "a");
    EXPECT_STREQ(cc.ctx->prob.cNames[2], "c");
    EXPECT_EQ(cc.ctx->prob.cFeasTols[2], 3.0);
    EXPECT_EQ(cc.ctx->prob.xFeasTols[2], 3.0);
    EXPECT_EQ(cc.ctx->ps.solveState, SOLVE_STATE_FINISHED);
    EXPECT_EQ(cc.ctx->ps.returnCode, -100);
    EXPECT_EQ(cc.ctx->fatalError, 0);
    // Checks that the error exit was unwound completely, with no nesting level left behind.
    EXPECT_EQ(cc.ctx->errorExitDepth, 0);
  }
  // The same call succeeds once memory is available, so the six failures did not damage the
  // context.
  EXPECT_EQ(VPR_set_names(cc.ctx, "second", names2, names2), 0);
  EXPECT_STREQ(cc.ctx->prob.xNames[0], "a-much-longer-name");
}

// ---------------------------------------------------------------------------------------------
// Callback registration
// ---------------------------------------------------------------------------------------------

TEST(CallbackSetters, NullClearsOrIsIgnoredByKind) {
  // NULL has two meanings here. It clears the evaluation and puts callbacks, but for the newpt,
  // newpoint and mip_node callbacks it is ignored, still returns 0, and leaves the earlier routine
  // registered.
  CapturedContext cc;
  VPR_context *c = cc.ctx;
  // Registration needs no definition and works while solving.
  c->isSolving = 1;
  EXPECT_EQ(VPR_set_func_callback(c, dummyEval), 0);
  EXPECT_EQ(c->func_callback, dummyEval);
  EXPECT_EQ(VPR_set_func_callback(c, nullptr), 0);
  EXPECT_EQ(c->func_callback, nullptr);
  EXPECT_EQ(VPR_set_newpt_callback(c, dummyNewpt), 0);
  EXPECT_EQ(VPR_set_newpt_callback(c, nullptr), 0);
  EXPECT_EQ(c->newpt_callback, dummyNewpt);
  EXPECT_EQ(VPR_set_newpoint_callback(c, dummyEval), 0);
  // Registering again replaces the routine, so the slot must hold otherEval and not dummyEval
  // after the ignored NULL.
  EXPECT_EQ(VPR_set_newpoint_callback(c, otherEval), 0);
  EXPECT_EQ(VPR_set_newpoint_callback(c, nullptr), 0);
  EXPECT_EQ(c->newpoint_callback, otherEval);
  EXPECT_EQ(VPR_set_mip_node_callback(c, dummyEval), 0);
  EXPECT_EQ(VPR_set_mip_node_callback(c, nullptr), 0);
  // This slot is compared as a plain void pointer, so the expected routine needs a cast.
  EXPECT_EQ(c->mip_node_callback, reinterpret_cast<void *>(dummyEval));
  EXPECT_EQ(VPR_set_puts_callback(c, dummyPuts), 0);
  EXPECT_EQ(c->putsCallback, dummyPuts);
  EXPECT_EQ(VPR_set_puts_callback(c, nullptr), 0);
  EXPECT_EQ(c->putsCallback, nullptr);
  // The flag was raised by hand and has to be lowered before the context is torn down.
  c->isSolving = 0;
}

// Runs one sequence over every slot in the table: empty, set, set to NULL, then called without a
// context. Each row has its own field test, so a setter that writes into a neighbouring slot is
// caught.
TEST(CallbackSetters, EveryRoutineSlotAndTheContextTest) {
  struct Slot {
    const char *name;
    std::function<int(VPR_context *, bool)> set;  // bool: pass a routine (else NULL)
    // Reads the context field directly, so the check does not depend on the setter's return code.
    std::function<bool(VPR_context *)> isSet;
    // True where NULL empties the slot, false where NULL is ignored and the earlier routine stays.
    bool nullClears;
  };
  auto f = [](bool given) { return given ? dummyEval : nullptr; };
  auto f64 = [](bool given) {
    return given ? reinterpret_cast<VPR_callback64 *>(reinterpret_cast<void *>(dummyEval))
                 : nullptr;
  };
  auto lsq = [](bool given) {
    return given ? reinterpret_cast<VPR_lsq_res_callback *>(reinterpret_cast<void *>(dummyEval))
                 : nullptr;
  };
  auto lsq64 = [](bool given) {
    return given ? reinterpret_cast<VPR_lsq_res_callback64 *>(reinterpret_cast<void *>(dummyEval))
                 : nullptr;
  };
  auto nvec = [](bool given) {
    return given
               ? reinterpret_cast<VPR_lsq_res_callback_nvec *>(reinterpret_cast<void *>(dummyEval))
               : nullptr;
  };
  auto np64 = [](bool given) {
    return given ? reinterpret_cast<VPR_newpt_callback64 *>(reinterpret_cast<void *>(dummyNewpt))
                 : nullptr;
  };
  auto initpt = [](bool given) {
    return given
               ? reinterpret_cast<VPR_ms_initpt_callback *>(reinterpret_cast<void *>(dummyEval))
               : nullptr;
  };
  // The setter lambdas hold the helpers above by reference, so the table must not outlive this
  // function.
  const std::vector<Slot> slots = {
      {"VPR_set_func_callback", [&](VPR_context *c, bool g) { return VPR_set_func_callback(c, f(g)); },
       [](VPR_context *c) { return c->func_callback != nullptr; }, true},
      {"VPR_set_func_callback64", [&](VPR_context *c, bool g) { return VPR_set_func_callback64(c, f64(g)); },
       [](VPR_context *c) { return c->func_callback64 != nullptr; }, true},
      {"VPR_set_grad_callback", [&](VPR_context *c, bool g) { return VPR_set_grad_callback(c, f(g)); },
       [](VPR_context *c) { return c->grad_callback != nullptr; }, true},
      {"VPR_set_grad_callback64", [&](VPR_context *c, bool g) { return VPR_set_grad_callback64(c, f64(g)); },
       [](VPR_context *c) { return c->grad_callback64 != nullptr; }, true},
      {"VPR_set_hess_callback", [&](VPR_context *c, bool g) { return VPR_set_hess_callback(c, f(g)); },
       [](VPR_context *c) { return c->hess_callback != nullptr; }, true},
      {"VPR_set_hess_callback64", [&](VPR_context *c, bool g) { return VPR_set_hess_callback64(c, f64(g)); },
       [](VPR_context *c) { return c->hess_callback64 != nullptr; }, true},
      {"VPR_lsq_set_res_callback", [&](VPR_context *c, bool g) { return VPR_lsq_set_res_callback(c, lsq(g)); },
       [](VPR_context *c) { return c->vnlsres_callback != nullptr; }, true},
      {"VPR_lsq_set_res_callback64", [&](VPR_context *c, bool g) { return VPR_lsq_set_res_callback64(c, lsq64(g)); },
       [](VPR_context *c) { return c->vnlsres_callback64 != nullptr; }, true},
      {"VPR_lsq_set_jac_callback", [&](VPR_context *c, bool g) { return VPR_lsq_set_jac_callback(c, lsq(g)); },
       [](VPR_context *c) { return c->vnlsjac_callback != nullptr; }, true},
      {"VPR_lsq_set_jac_callback64", [&](VPR_context *c, bool g) { return VPR_lsq_set_jac_callback64(c, lsq64(g)); },
       [](VPR_context *c) { return c->vnlsjac_callback64 != nullptr; }, true},
      {"VPR_lsq_set_res_callback_nvec", [&](VPR_context *c, bool g) { return VPR_lsq_set_res_callback_nvec(c, nvec(g)); },
       [](VPR_context *c) { return c->nlsres_callback != nullptr; }, true},
      {"VPR_lsq_set_jac_callback_nvec", [&](VPR_context *c, bool g) { return VPR_lsq_set_jac_callback_nvec(c, nvec(g)); },
       [](VPR_context *c) { return c->nlsjac_callback != nullptr; }, true},
      {"VPR_set_newpoint_callback", [&](VPR_context *c, bool g) { return VPR_set_newpoint_callback(c, f(g)); },
       [](VPR_context *c) { return c->newpoint_callback != nullptr; }, false},
      {"VPR_set_newpt_callback", [&](VPR_context *c, bool g) { return VPR_set_newpt_callback(c, g ? dummyNewpt : nullptr); },
       [](VPR_context *c) { return c->newpt_callback != nullptr; }, false},
      {"VPR_set_newpt_callback64", [&](VPR_context *c, bool g) { return VPR_set_newpt_callback64(c, np64(g)); },
       [](VPR_context *c) { return c->newpt_callback64 != nullptr; }, false},
      {"VPR_set_mip_node_callback", [&](VPR_context *c, bool g) { return VPR_set_mip_node_callback(c, f(g)); },
       [](VPR_context *c) { return c->mip_node_callback != nullptr; }, false},
      {"VPR_set_mip_node_callback64", [&](VPR_context *c, bool g) { return VPR_set_mip_node_callback64(c, f64(g)); },
       [](VPR_context *c) { return c->mip_node_callback64 != nullptr; }, false},
      {"VPR_set_ms_process_callback", [&](VPR_context *c, bool g) { return VPR_set_ms_process_callback(c, f(g)); },
       [](VPR_context *c) { return c->ms_process_callback != nullptr; }, false},
      {"VPR_set_ms_process_callback64", [&](VPR_context *c, bool g) { return VPR_set_ms_process_callback64(c, f64(g)); },
       [](VPR_context *c) { return c->ms_process_callback64 != nullptr; }, false},
      {"VPR_set_ms_initpt_callback", [&](VPR_context *c, bool g) { return VPR_set_ms_initpt_callback(c, initpt(g)); },
       [](VPR_context *c) { return c->ms_initpt_callback != nullptr; }, false},
      {"VPR_set_puts_callback", [&](VPR_context *c, bool g) { return VPR_set_puts_callback(c, g ? dummyPuts : nullptr); },
       [](VPR_context *c) { return c->putsCallback != nullptr; }, true},
  };
  for (const Slot &s : slots) {
    SCOPED_TRACE(s.name);
    // A new context for each row ensures that the slot starts out empty.
    VPR_context *c = VPR_new();
    c->opt.outlev = 0;
    EXPECT_FALSE(s.isSet(c));
    EXPECT_EQ(s.set(c, true), 0);
    EXPECT_TRUE(s.isSet(c));
    EXPECT_EQ(s.set(c, false), 0);
    // After the NULL call the slot must be empty exactly when nullClears is true.
    EXPECT_EQ(s.isSet(c), !s.nullClears);
    VPR_free(&c);
    testing::internal::CaptureStderr();
    // A valid routine is passed, so the refusal is due to the context alone.
    EXPECT_EQ(s.set(nullptr, true), VPR_RC_CONTEXT_INVALID);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Fatal: ") + s.name + "() passed NULL for vorpex context pointer.\n");
  }
}

// ---------------------------------------------------------------------------------------------
// Internal setters
// ---------------------------------------------------------------------------------------------

TEST(InternalSetters, StatusArraysSlackMarksAndDifferenceBounds) {
  // The status accessors check their index against the defined sizes: 0 to 3 for variables and 0
  // to 2 for constraints. Before a definition both sizes are zero, so even index 0 is refused.
  CapturedContext cc;
  EXPECT_EQ(VPR_getVarStatus(cc.ctx, 0), VPR_RC_VARIABLE_INDEX_INVALID);  // nothing defined
  ASSERT_EQ(ProblemArgs().define(cc.ctx), 0);
  EXPECT_EQ(VPR_setVarStatus(cc.ctx, 3, 7), 0);
  EXPECT_EQ(VPR_getVarStatus(cc.ctx, 3), 7);
  // Index 4 is the first one past the end, next to the accepted 3 above.
  EXPECT_EQ(VPR_setVarStatus(cc.ctx, 4, 7), VPR_RC_VARIABLE_INDEX_INVALID);
  EXPECT_EQ(VPR_setConStatus(cc.ctx, 2, -2), 0);
  // The stored status is handed back as the return value, the same channel that carries the index
  // error, and a negative status such as -2 passes through unchanged.
  EXPECT_EQ(VPR_getConStatus(cc.ctx, 2), -2);
  EXPECT_EQ(VPR_setConStatus(cc.ctx, -1, 1), VPR_RC_CONSTRAINT_INDEX_INVALID);
  EXPECT_EQ(VPR_getConStatus(cc.ctx, 3), VPR_RC_CONSTRAINT_INDEX_INVALID);
  testing::internal::CaptureStderr();
  EXPECT_EQ(VPR_setVarStatus(nullptr, 0, 0), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(VPR_getConStatus(nullptr, 0), VPR_RC_CONTEXT_INVALID);
  // The text is thrown away. The capture just keeps the two messages out of the test output.
  testing::internal::GetCapturedStderr();

  // The 5 ends up as 1 in the list, so the mark is stored as a yes or no and not as the number
  // passed.
  VPR_set_mpecslackvar(cc.ctx, 1, 5);
  VPR_set_mpecslackvar(cc.ctx, 9, 1);  // ignored
  // The type is changed directly in the problem data, so that the next call meets a binary
  // variable.
  cc.ctx->prob.xTypes[2] = VPR_VARTYPE_BINARY;
  VPR_set_mpecslackvar(cc.ctx, 2, 1);  // never for an integer or binary variable
  EXPECT_EQ(std::vector<int>(cc.ctx->prob.mpecSlackVar, cc.ctx->prob.mpecSlackVar + 4),
            (std::vector<int>{0, 1, 0, 0}));

  const double lo[] = {-9, -9, -9, -9};
  // Each side is handled separately. The lower list is taken over, while NULL for the upper one
  // leaves that side in place, and variable 2 still reads 5.0.
  VPR_setFinDiffBnds(cc.ctx, lo, nullptr);
  EXPECT_EQ(cc.ctx->prob.findiffLoBnds[2], -9.0);
  EXPECT_EQ(cc.ctx->prob.findiffUpBnds[2], 5.0);

  VPR_setWarmStart(cc.ctx, 2);
  EXPECT_EQ(cc.ctx->warmStart, 2);
}
