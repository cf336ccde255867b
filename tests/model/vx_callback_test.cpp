// Evaluation-callback structures: creation with their lists, the pattern calls with their dense
// forms and the entries they append to the model's blocks, the settings, the getters and the
// refusals with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "model/model.h"
#include "model/vx_fixture.h"

namespace {


// Exercises the callback part of the model-building API on small contexts and, after a call,
// compares three things: the return code, the text captured by the fixture, and the fields of the
// context, its model record and the VXCB structure. No model is solved here, so this stub only has
// to return 0; the tests look for its address in the stored routine fields. Reading the text with
// take() also empties it, so an expected message covers just what was printed since the previous
// take(). A refused call leaves fatalError set on its context, which is why tables of refusals
// build a new context for each case.
int routine(VPR_context *, VXCB *, const evalRequest *, evalResult *, void *) { return 0; }

using Vx = VxContext;

// Index pairs in stored order: constraint, row or residual first, variable or column second.
// Comparing two lists therefore checks the order of the entries as well as their content.
typedef std::vector<std::pair<int, int>> PairList;

// Copies the model's Jacobian entries from position from up to cooJacCount; a start at or past the
// count gives an empty list.
PairList jacBlock(VXMOD *md, int64_t from) {
  PairList out;
  for (int64_t e = from; e < md->cooJacCount; e++) out.push_back({md->cooJacCons[e], md->cooJacVars[e]});
  return out;
}

// The same for the Hessian block, from its first entry.
PairList hessBlock(VXMOD *md) {
  PairList out;
  for (int64_t e = 0; e < md->cooHessCount; e++) out.push_back({md->cooHessRows[e], md->cooHessCols[e]});
  return out;
}

TEST(VxCallbacks, CreationListsTypesAndHandles) {
  Vx v(3, 4);
  VXCB *empty = nullptr, *one = nullptr, *all = nullptr;
  // An empty list with a NULL array is accepted and still makes a structure. As evalObj is 0 too,
  // it claims nothing, and objType stays at -1.
  ASSERT_EQ(VX_add_eval_callback(v.ctx, 0, 0, nullptr, routine, &empty), 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(v.p().objType, -1);
  // Index -1 selects the objective instead of a constraint: evalObj becomes 1, the constraint list
  // stays empty and objType goes from -1 to 0.
  ASSERT_EQ(VX_add_eval_callback_one(v.ctx, -1, routine, &one), 0);
  EXPECT_EQ(one->evalObj, 1);
  EXPECT_EQ(one->nC, 0);
  EXPECT_EQ(v.p().objType, 0);
  ASSERT_EQ(VX_add_eval_callback_all(v.ctx, routine, &all), 0);
  EXPECT_EQ(all->nC, 4);
  EXPECT_EQ(std::vector<int>(v.p().cTypes, v.p().cTypes + 4), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(v.md()->numCallbacks, 3);
  // The list keeps creation order, so the third structure made is at index 2.
  EXPECT_EQ(v.md()->cbList[2], all);
  int nC = -1;
  EXPECT_EQ(VX_get_cb_number_cons(v.ctx, all, &nC), 0);
  EXPECT_EQ(nC, 4);
  // With 4 constraints the accepted indices are -1 to 3, so 4 is the first one refused at the
  // upper end.
  EXPECT_EQ(VX_add_eval_callback_one(v.ctx, 4, routine, &one), VPR_RC_CONSTRAINT_INDEX_INVALID);
  EXPECT_EQ(v.take(),
            "ERROR: Index 4 passed to VX_add_eval_callback_one() outside of range.\n"
            "       The index should be less than 4 and greater than or equal to -1.\n");
}

TEST(VxCallbacks, CreationRefusals) {
  // Constraint 2 is at positions 0 and 2. With nC 3 the list has a repeat; with nC 2 it is just
  // {2, 0} and valid, so the same array also serves the case that must get past the list and fail
  // on the routine.
  const int dup[3] = {2, 0, 2};
  const struct {
    const char *what;
    std::function<int(VPR_context *, VXCB **)> call;
    int code;
    const char *text;
    int nCAfter;  // of the structure, -1 when none was made
  } cases[] = {
      {"repeated constraint", [&](VPR_context *c, VXCB **s) { return VX_add_eval_callback(c, 0, 3, dup, routine, s); },
       VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: Constraint index 2 is specified more than once\n"
       "       in the array indexCons passed to VX_add_eval_callback().\n",
       0},
      {"nC -1", [&](VPR_context *c, VXCB **s) { return VX_add_eval_callback(c, 0, -1, dup, routine, s); },
       VPR_RC_COUNT_INVALID, "ERROR: The number of elements nC passed to VX_add_eval_callback() must be non-negative.\n", 0},
      {"nC m+1", [&](VPR_context *c, VXCB **s) { return VX_add_eval_callback(c, 0, 4, dup, routine, s); },
       VPR_RC_COUNT_INVALID, "ERROR: The number of elements nC passed to VX_add_eval_callback() cannot be greater than 3.\n", 0},
      {"NULL routine after the list", [&](VPR_context *c, VXCB **s) { return VX_add_eval_callback(c, 0, 2, dup, nullptr, s); },
       VPR_RC_NULL_ARGUMENT, "ERROR: Function callback pointer funcCallback passed to VX_add_eval_callback() is NULL.\n", 2},
      {"residual list without residuals", [&](VPR_context *c, VXCB **s) { return VX_add_lsq_eval_callback(c, 1, dup, routine, s); },
       VPR_RC_CALL_NOT_ALLOWED, "ERROR: VX_add_rsd*() must be called before VX_add_lsq_eval_callback().\n", -1},
  };
  for (const auto &cs : cases) {
    SCOPED_TRACE(cs.what);
    // Three constraints make nC 4 the first count too large. The array holds only three elements,
    // so the count has to be refused before the list is read.
    Vx v(2, 3);
    VXCB *s = nullptr;
    EXPECT_EQ(cs.call(v.ctx, &s), cs.code);
    EXPECT_EQ(v.take(), cs.text);
    EXPECT_EQ(v.ctx->fatalError, 1);
    // The residual case fails before a structure is made, so the handle stays NULL and there is
    // nothing more to look at.
    if (cs.nCAfter < 0) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);  // the handle is returned and the structure stays in the list
    EXPECT_EQ(s->nC, cs.nCAfter);
    EXPECT_EQ(v.md()->numCallbacks, 1);
  }
  Vx v(2, 3);
  VXCB *s = nullptr;
  EXPECT_EQ(VX_add_eval_callback(v.ctx, 0, 3, dup, routine, &s), VPR_RC_CONSTRAINT_INDEX_INVALID);
  // The refusal does not undo the marks made on the way to the repeat: constraints 2 and 0 were
  // reached and keep type 0, while constraint 1 was never listed and stays at -1.
  EXPECT_EQ(v.p().cTypes[2], 0);
  EXPECT_EQ(v.p().cTypes[0], 0);
  EXPECT_EQ(v.p().cTypes[1], -1);
}

TEST(VxCallbacks, DenseJacobianPatternsInBothOrders) {
  // The codes -2 and -3 ask for a dense pattern without index arrays. -2 runs through the
  // variables for one constraint after another, -3 through the constraints for one variable after
  // another.
  const struct {
    long long nnzJ;
    PairList pairs;
  } cases[] = {{-2, {{4, 0}, {4, 1}, {4, 2}, {1, 0}, {1, 1}, {1, 2}}},
               {-3, {{4, 0}, {1, 0}, {4, 1}, {1, 1}, {4, 2}, {1, 2}}}};
  for (const auto &cs : cases) {
    Vx v(3, 5);
    // Listed in descending order on purpose: the expected pairs start with constraint 4, so the
    // pattern follows the callback's list and not the sorted indices.
    const int cons[2] = {4, 1};
    VXCB *s = nullptr;
    ASSERT_EQ(VX_add_eval_callback(v.ctx, 1, 2, cons, routine, &s), 0);
    // nV -1 asks for the dense objective gradient, which gives the three entries 0, 1, 2. The
    // Jacobian has 2 constraints times 3 variables, so 6 entries.
    ASSERT_EQ(VX_set_cb_grad(v.ctx, s, -1, nullptr, cs.nnzJ, nullptr, nullptr, routine), 0);
    EXPECT_EQ(jacBlock(v.md(), 0), cs.pairs);
    EXPECT_EQ(s->nnzJac, 6);
    EXPECT_EQ(s->nnzObjGrad, 3);
    EXPECT_EQ(std::vector<int>(s->objGradIndexVars, s->objGradIndexVars + 3), (std::vector<int>{0, 1, 2}));
    for (int k = 0; k < 6; k++) {
      // Maps the structure's entry k to its position in the model's block. This is the first
      // pattern added to the model, so the two numberings agree.
      EXPECT_EQ(s->jacModelIndex[k], k);
      EXPECT_EQ(v.md()->cooJacSource[k], 3);
    }
    EXPECT_EQ(s->gradCallback, routine);
    long long nnz = 0;
    EXPECT_EQ(VX_get_cb_jacobian_nnz(v.ctx, s, &nnz), 0);
    EXPECT_EQ(nnz, 6);
  }
}

TEST(VxCallbacks, GradientPatternRules) {
  Vx v(3, 3);
  const int cons[1] = {1};
  VXCB *s = nullptr;
  ASSERT_EQ(VX_add_eval_callback(v.ctx, 0, 1, cons, routine, &s), 0);
  // nV -1 on a structure without the objective: nothing, no warning; nV 5: the warning.
  const int jc[1] = {1}, jv[1] = {2};
  ASSERT_EQ(VX_set_cb_grad(v.ctx, s, -1, nullptr, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(v.take(), "");
  // A second call with empty patterns only replaces the routine.
  ASSERT_EQ(VX_set_cb_grad(v.ctx, s, 5, nullptr, 0, nullptr, nullptr, routine), 0);
  EXPECT_EQ(v.take(),
            "WARNING: The objective function is not part of the callback in VX_set_cb_grad() (evalObj is FALSE),\n"
            "         however nV is positive.  The objective gradient sparsity pattern will be ignored.\n");
  EXPECT_EQ(s->gradCallback, routine);
  // Neither earlier call brought any entries, and still a pattern is refused now: the first call
  // itself closes the structure to patterns, whatever it contained.
  EXPECT_EQ(VX_set_cb_grad(v.ctx, s, 0, nullptr, 1, jc, jv, routine), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(v.take(),
            "ERROR: VX_set_cb_grad() has already been called for this callback structure,\n"
            "       and should only be called once.\n");

  // The callback lists only constraint 1 of 3. Index 0 is thus in range but not listed, 3 is out
  // of range, and with 7 and 7 the message names the variable, so that index is checked before the
  // constraint.
  const struct {
    const char *what;
    int c, var;
    int code;
    const char *text;
  } bad[] = {
      {"constraint not listed", 0, 1, VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: Constraint index 0 for sparse Jacobian element 0 was not set\n"
       "       as part of the callback through parameter indexCons passed to VX_add_eval_callback().\n"},
      {"both bad reports the variable", 7, 7, VPR_RC_VARIABLE_INDEX_INVALID,
       "ERROR: Variable index 7 for sparse Jacobian element 0 outside of range.\n"
       "       The index should be less than 3 and non-negative.\n"},
      {"constraint out of range", 3, 0, VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: Constraint index 3 for sparse Jacobian element 0 outside of range.\n"
       "       The index should be less than 3 and non-negative.\n"},
  };
  for (const auto &b : bad) {
    SCOPED_TRACE(b.what);
    Vx w(3, 3);
    VXCB *t = nullptr;
    ASSERT_EQ(VX_add_eval_callback(w.ctx, 0, 1, cons, routine, &t), 0);
    // The addresses of the two fields serve as index arrays of length one.
    EXPECT_EQ(VX_set_cb_grad(w.ctx, t, 0, nullptr, 1, &b.c, &b.var, routine), b.code);
    EXPECT_EQ(w.take(), b.text);
    // The flag is set before the indices are checked, so a failed call counts as made; the routine
    // is not stored and no entry reaches the model.
    EXPECT_EQ(t->gradSet, 1);
    EXPECT_EQ(t->gradCallback, nullptr);
    EXPECT_EQ(w.md()->cooJacCount, 0);
  }
}

TEST(VxCallbacks, HessianPatterns) {
  // A dense Hessian is the upper triangle with the diagonal, 3 * 4 / 2 = 6 entries for 3
  // variables. -2 lists it row by row, -3 column by column.
  const struct {
    long long nnzH;
    PairList pairs;
  } cases[] = {{-2, {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}}},
               {-3, {{0, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}}}};
  for (const auto &cs : cases) {
    Vx v(3, 0);
    VXCB *s = nullptr;
    ASSERT_EQ(VX_add_eval_callback_one(v.ctx, -1, routine, &s), 0);
    ASSERT_EQ(VX_set_cb_hess(v.ctx, s, cs.nnzH, nullptr, nullptr, routine), 0);
    EXPECT_EQ(hessBlock(v.md()), cs.pairs);
    EXPECT_EQ(v.md()->cooHessSource[5], 3);
    long long nnz = 0;
    EXPECT_EQ(VX_get_cb_hessian_nnz(v.ctx, s, &nnz), 0);
    EXPECT_EQ(nnz, 6);
  }
  Vx v(3, 0);
  VXCB *s = nullptr;
  ASSERT_EQ(VX_add_eval_callback_one(v.ctx, -1, routine, &s), 0);
  // Given below the diagonal as (2, 0) and stored as (0, 2): the indices are swapped so that the
  // row is never greater than the column.
  const int a[1] = {2}, b[1] = {0};
  ASSERT_EQ(VX_set_cb_hess(v.ctx, s, 1, a, b, routine), 0);
  EXPECT_EQ(hessBlock(v.md()), (PairList{{0, 2}}));
  EXPECT_EQ(VX_set_cb_hess(v.ctx, s, 1, a, b, routine), VPR_RC_CALL_NOT_ALLOWED);
  // The refused second call made v unusable, so the next refusal needs another context; s now
  // points to a structure of w.
  Vx w(3, 0);
  ASSERT_EQ(VX_add_eval_callback_one(w.ctx, -1, routine, &s), 0);
  // -1 is no dense code here, unlike nV -1 in VX_set_cb_grad(), and is refused as a negative
  // count.
  EXPECT_EQ(VX_set_cb_hess(w.ctx, s, -1, nullptr, nullptr, routine), VPR_RC_COUNT_INVALID);
  EXPECT_EQ(w.take(), "ERROR: The number of nonzero elements nnzH passed to VX_set_cb_hess() must be non-negative.\n");
}

TEST(VxCallbacks, DensePatternOfAnUnallocatableSizeIsRefusedCleanly) {
  // n (n + 1) / 2 with n = 70000 exceeds the int range; the entries are counted in 64 bits and a
  // pattern that cannot be stored ends the call with -503, the model intact.
  Vx v(70000, 0);
  VXCB *s = nullptr;
  ASSERT_EQ(VX_add_eval_callback_one(v.ctx, -1, routine, &s), 0);
  // Armed only now, so that the set-up above allocates normally, and switched off again right
  // after the call under test.
  vpr_test_fail_allocation(v.ctx, 1);
  EXPECT_EQ(VX_set_cb_hess(v.ctx, s, -2, nullptr, nullptr, routine), VPR_RC_MEMORY_EXHAUSTED);
  vpr_test_fail_allocation(v.ctx, 0);
  // Both counts must still be 0: a count raised before the failed allocation would describe
  // entries that do not exist.
  EXPECT_EQ(v.md()->cooHessCount, 0);
  EXPECT_EQ(s->nnzHess, 0);
}

TEST(VxCallbacks, ResidualStructuresAndTheirJacobian) {
  // The -1 leaves out the constraints; the model has 2 variables and 3 residuals.
  Vx v(2, -1, 3);
  VXCB *s = nullptr, *none = nullptr;
  const int rs[2] = {2, 0};
  ASSERT_EQ(VX_add_lsq_eval_callback(v.ctx, 2, rs, routine, &s), 0);
  EXPECT_EQ(std::vector<int>(v.p().rsdTypes, v.p().rsdTypes + 3), (std::vector<int>{0, -1, 0}));
  // Column order again, with the residuals in listed order: residuals 2 and 0 for variable 0, then
  // the same two for variable 1.
  ASSERT_EQ(VX_set_cb_rsd_jac(v.ctx, s, -3, nullptr, nullptr, routine), 0);
  VXMOD *md = v.md();
  PairList got;
  for (int64_t e = 0; e < md->cooRsdJacCount; e++) got.push_back({md->cooRsdJacRsds[e], md->cooRsdJacVars[e]});
  EXPECT_EQ(got, (PairList{{2, 0}, {0, 0}, {2, 1}, {0, 1}}));
  ASSERT_EQ(VX_add_lsq_eval_callback(v.ctx, 0, nullptr, routine, &none), 0);
  const int q[1] = {0}, x[1] = {0};
  // The structure has no residuals, so the one entry is dropped with a warning, but the call
  // succeeds and the routine is stored.
  ASSERT_EQ(VX_set_cb_rsd_jac(v.ctx, none, 1, q, x, routine), 0);
  EXPECT_EQ(v.take(),
            "WARNING: The residuals are not part of the callback in VX_set_cb_rsd_jac() (nR <= 0),\n"
            "         however nnzJ is positive.  The Jacobian sparsity pattern will be ignored.\n");
  EXPECT_EQ(none->rsdJacCallback, routine);
  int nnzObj = -1;
  EXPECT_EQ(VX_get_cb_objgrad_nnz(v.ctx, s, &nnzObj), 0);
  EXPECT_EQ(nnzObj, 0);
  // Unlike the constraint form, this one has no -1 for the objective: the valid range is 0 to 2.
  EXPECT_EQ(VX_add_lsq_eval_callback_one(v.ctx, 3, routine, &none), VPR_RC_RESIDUAL_INDEX_INVALID);
  EXPECT_EQ(v.take(),
            "ERROR: Index 3 passed to VX_add_lsq_eval_callback_one() outside of range.\n"
            "       The index should be less than 3 and non-negative.\n");
}

TEST(VxCallbacks, SettingsAndGetters) {
  Vx v(3, 0);
  VXCB *s = nullptr;
  ASSERT_EQ(VX_add_eval_callback_one(v.ctx, -1, routine, &s), 0);
  // 0 to 5 is the whole accepted range; each call overwrites the last, so 5 remains.
  for (int g = 0; g <= 5; g++) EXPECT_EQ(VX_set_cb_gradopt(v.ctx, s, g), 0);
  EXPECT_EQ(s->gradopt, 5);
  int dummy = 0;
  ASSERT_EQ(VX_set_cb_user_params(v.ctx, s, &dummy), 0);
  EXPECT_EQ(s->userParams, &dummy);
  // NULL is a permitted value that only causes a warning, so the call still returns 0.
  ASSERT_EQ(VX_set_cb_user_params(v.ctx, s, nullptr), 0);
  EXPECT_EQ(v.take(), "WARNING: userParams structure passed to VX_set_cb_user_params() is NULL.\n");
  // After a solve the settings stay allowed, the patterns do not.
  v.ctx->modelLoaded = 1;
  EXPECT_EQ(VX_set_cb_relstepsize(v.ctx, s, 1, 1e-4), 0);
  EXPECT_EQ(std::vector<double>(s->relStepSizes, s->relStepSizes + 3), (std::vector<double>{0, 1e-4, 0}));
  const int idx[3] = {0, 1, 2};
  // A negative step is accepted, while the NaN in the last place is refused only when the loop
  // reaches it. The first two steps are already stored by then and replace the earlier 0 and 1e-4.
  const double steps[3] = {1e-5, -2e-5, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(VX_set_cb_relstepsizes(v.ctx, s, 3, idx, steps), VPR_RC_OPTION_INVALID);
  EXPECT_EQ(v.take(),
            "ERROR: Parameter xRelStepSizes[2] corresponding to variable 2.\n       is undefined.\n");
  EXPECT_EQ(std::vector<double>(s->relStepSizes, s->relStepSizes + 3), (std::vector<double>{1e-5, -2e-5, 0}));
  // Getters with a NULL structure: -517, the context's state untouched.
  Vx w(2, 0);
  long long nnz = 0;
  EXPECT_EQ(VX_get_cb_hessian_nnz(w.ctx, nullptr, &nnz), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(w.take(), "ERROR: Callback structure cb passed to VX_get_cb_hessian_nnz() is NULL.\n");
  EXPECT_EQ(w.ctx->fatalError, 0);
  // Without a context there is nowhere to print a message; the return code is all the caller gets.
  EXPECT_EQ(VX_get_cb_number_rsds(nullptr, nullptr, &dummy), VPR_RC_NULL_ARGUMENT);
}

TEST(VxCallbacks, SettingRefusals) {
  // Each case runs on 3 variables and one objective callback. The count case passes 4 with NULL
  // arrays and expects the count message, so the count is tested first.
  const struct {
    const char *what;
    std::function<int(VPR_context *, VXCB *)> call;
    int code;
    const char *text;
  } cases[] = {
      {"gradopt 6", [](VPR_context *c, VXCB *s) { return VX_set_cb_gradopt(c, s, 6); }, VPR_RC_OPTION_INVALID,
       "ERROR: Value gradopt=6 passed to VX_set_cb_gradopt() is invalid.\n"},
      {"gradopt -1", [](VPR_context *c, VXCB *s) { return VX_set_cb_gradopt(c, s, -1); }, VPR_RC_OPTION_INVALID,
       "ERROR: Value gradopt=-1 passed to VX_set_cb_gradopt() is invalid.\n"},
      {"steps nV n+1", [](VPR_context *c, VXCB *s) { return VX_set_cb_relstepsizes(c, s, 4, nullptr, nullptr); },
       VPR_RC_COUNT_INVALID, "ERROR: The number of elements nV passed to VX_set_cb_relstepsizes() cannot be greater than 3.\n"},
      {"steps repeated", [](VPR_context *c, VXCB *s) {
         const int i[2] = {1, 1};
         const double d[2] = {1, 1};
         return VX_set_cb_relstepsizes(c, s, 2, i, d);
       },
       VPR_RC_VARIABLE_INDEX_INVALID,
       "ERROR: Variable index 1 is specified more than once\n"
       "       in the array indexVars passed to VX_set_cb_relstepsizes().\n"},
      {"grad with NULL structure", [](VPR_context *c, VXCB *) { return VX_set_cb_grad(c, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr); },
       VPR_RC_NULL_ARGUMENT,
       "ERROR: Callback structure cb passed to VX_set_cb_grad() is NULL.\n"
       "       First call VX_add_eval_callback() to define a callback structure.\n"},
      {"grad after a solve", [](VPR_context *c, VXCB *s) { c->modelLoaded = 1; return VX_set_cb_grad(c, s, 0, nullptr, 0, nullptr, nullptr, nullptr); },
       VPR_RC_CALL_NOT_ALLOWED,
       "ERROR: VX_set_cb_grad() cannot be called to modify the existing problem\n       after a solve.\n"},
  };
  for (const auto &cs : cases) {
    SCOPED_TRACE(cs.what);
    Vx v(3, 0);
    VXCB *s = nullptr;
    ASSERT_EQ(VX_add_eval_callback_one(v.ctx, -1, routine, &s), 0);
    EXPECT_EQ(cs.call(v.ctx, s), cs.code);
    EXPECT_EQ(v.take(), cs.text);
    EXPECT_EQ(v.ctx->fatalError, 1);
  }
}

// The five context-level routine setters store a routine with its pointer; on a context that a
// refused call made unusable each answers -515 without a word and keeps what was stored.
int otherPuts(const char *, void *) { return 0; }
// Shared by three of the setters, whose routines take the same arguments; the starting-point
// routine below needs its own signature.
int userRoutine(VPR_context *, const double *, const double *, void *) { return 0; }
int initptRoutine(VPR_context *, const int, double *, double *, void *) { return 0; }

TEST(VxCallbacks, RoutineSettersRefuseAnUnusableContextSilently) {
  // Only the addresses matter: two distinct pointers show whether a refused setter has overwritten
  // the stored one.
  int tagA = 0, tagB = 0;
  // Brings the setters to one shape so that a single loop covers them. Routines are compared as
  // void pointers because the context keeps some as typed function pointers and others as void
  // pointers.
  struct Setter {
    const char *name;
    std::function<int(VPR_context *, void *)> set;      // installs a routine with the pointer
    std::function<void *(VPR_context *)> storedRoutine;  // what the context holds
    std::function<void *(VPR_context *)> storedPointer;
  };
  const Setter setters[] = {
      {"VX_set_puts_callback", [](VPR_context *c, void *u) { return VX_set_puts_callback(c, otherPuts, u); },
       [](VPR_context *c) { return reinterpret_cast<void *>(c->putsCallback); },
       [](VPR_context *c) { return c->putsUserParams; }},
      {"VX_set_newpt_callback", [](VPR_context *c, void *u) { return VX_set_newpt_callback(c, userRoutine, u); },
       [](VPR_context *c) { return reinterpret_cast<void *>(c->newptCallback); },
       [](VPR_context *c) { return c->newptUserParams; }},
      {"VX_set_mip_node_callback", [](VPR_context *c, void *u) { return VX_set_mip_node_callback(c, userRoutine, u); },
       [](VPR_context *c) { return c->vxMipNodeCallback; }, [](VPR_context *c) { return c->vxMipNodeUserParams; }},
      {"VX_set_ms_process_callback", [](VPR_context *c, void *u) { return VX_set_ms_process_callback(c, userRoutine, u); },
       [](VPR_context *c) { return c->vxMsProcessCallback; }, [](VPR_context *c) { return c->vxMsProcessUserParams; }},
      {"VX_set_ms_initpt_callback", [](VPR_context *c, void *u) { return VX_set_ms_initpt_callback(c, initptRoutine, u); },
       [](VPR_context *c) { return c->vxMsInitptCallback; }, [](VPR_context *c) { return c->vxMsInitptUserParams; }},
  };
  for (const Setter &s : setters) {
    SCOPED_TRACE(s.name);
    Vx v(2, 0);
    // The output setter goes first in the fixture; install the test's own routine for the others.
    if (std::string(s.name) != "VX_set_puts_callback") {
      ASSERT_EQ(s.set(v.ctx, &tagA), 0);
      EXPECT_NE(s.storedRoutine(v.ctx), nullptr);
      EXPECT_EQ(s.storedPointer(v.ctx), &tagA);
    }
    // For the output setter these are the fixture's own routine and string. Replacing them would
    // stop the capture, and the check for silence at the end would then prove nothing.
    void *routineBefore = s.storedRoutine(v.ctx), *pointerBefore = s.storedPointer(v.ctx);
    // A negative count is refused and sets fatalError, which is the unusable state this test
    // needs.
    EXPECT_EQ(VX_add_vars(v.ctx, -1, nullptr), VPR_RC_COUNT_INVALID);
    ASSERT_EQ(v.ctx->fatalError, 1);
    // Discards the message of the refused VX_add_vars(), so the final check sees only what the
    // setter prints.
    v.take();
    EXPECT_EQ(s.set(v.ctx, &tagB), VPR_RC_CALL_NOT_ALLOWED);
    EXPECT_EQ(s.storedRoutine(v.ctx), routineBefore);
    EXPECT_EQ(s.storedPointer(v.ctx), pointerBefore);
    EXPECT_EQ(v.take(), "");
  }
}

TEST(VxCallbacks, GrowingVariablesGrowsMasksAndSteps) {
  Vx v(2, 0);
  VXCB *s = nullptr;
  ASSERT_EQ(VX_add_eval_callback_one(v.ctx, -1, routine, &s), 0);
  ASSERT_EQ(VX_set_cb_relstepsize(v.ctx, s, 1, 0.5), 0);
  // The mask is filled by hand, inside vpr_guard as the allocation helper is called directly. The
  // 0 for variable 0 differs from the value given to new variables, so the test can tell a kept
  // entry from a reset one.
  ASSERT_EQ(vpr_guard(v.ctx, [&] {
              vpr_malloc_int(v.ctx, &s->varMask, 2);
              s->varMask[0] = 0;
              s->varMask[1] = 1;
              return 0;
            }),
            0);
  // Growing from 2 to 5 variables keeps the first two entries of both arrays; the three new ones
  // get mask 1 and step 0.
  ASSERT_EQ(VX_add_vars(v.ctx, 3, nullptr), 0);
  EXPECT_EQ(std::vector<int>(s->varMask, s->varMask + 5), (std::vector<int>{0, 1, 1, 1, 1}));
  EXPECT_EQ(std::vector<double>(s->relStepSizes, s->relStepSizes + 5), (std::vector<double>{0, 0.5, 0, 0, 0}));
}

}  // namespace
