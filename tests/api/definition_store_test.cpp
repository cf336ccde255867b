// Problem definition: what a successful definition stores, the Hessian and Jacobian forms by
// option, the bound kinds, the duplicate test, the mixed-integer core and VPR_chgvarbnds.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <set>
#include <utility>

#include "api/classic_api.h"
#include "api/classic_fixture.h"
#include "api/definition.h"

namespace {

// Defines small problems and compares what the context then holds with the arguments given,
// looking directly into ProblemData. The vec helper copies a stored array into a vector, with null
// giving an empty one, so that whole arrays can be compared at once. Further tests call the
// helpers for bound kinds, duplicates, ranges and counts on their own, and MipArgs drives the
// mixed-integer core under the lock. The last group changes the bounds of a defined problem and
// checks which state is reset and which is kept.
template <class T>
std::vector<T> vec(const T *p, long long n) {
  return p ? std::vector<T>(p, p + n) : std::vector<T>();
}

}  // namespace

TEST(DefinitionStore, CopiesEverythingAndDerivesCounts) {
  CapturedContext cc;
  ProblemArgs args;
  ASSERT_EQ(args.define(cc.ctx), 0);
  const ProblemData &p = cc.ctx->prob;
  // The caller's arrays may be released or changed right after the call.
  ProblemArgs original;
  // The comparisons below use original, an untouched set of the same defaults, so a definition
  // that kept the caller's pointers would show up as 99.0 or 0.
  args.xLo.assign(4, 99.0);
  args.jacVars.assign(6, 0);
  args.x0.assign(4, 99.0);

  EXPECT_EQ(p.n, 4);
  EXPECT_EQ(p.m, 3);
  EXPECT_EQ(vec(p.xLoBnds, 4), original.xLo);
  EXPECT_EQ(vec(p.xUpBnds, 4), original.xUp);
  EXPECT_EQ(vec(p.cLoBnds, 3), original.cLo);
  EXPECT_EQ(vec(p.cUpBnds, 3), original.cUp);
  EXPECT_EQ(vec(p.cTypes, 3), original.cType);
  // No variable types were passed; the continuous definition fills them in itself.
  EXPECT_EQ(vec(p.xTypes, 4), std::vector<int>(4, VPR_VARTYPE_CONTINUOUS));
  EXPECT_EQ(p.nnzJ, 6);
  EXPECT_EQ(vec(p.jacIndexVars, 6), original.jacVars);
  EXPECT_EQ(vec(p.jacIndexCons, 6), original.jacCons);
  // The caller gives only the pattern of the Jacobian, so its values start at zero.
  EXPECT_EQ(vec(p.jac, 6), std::vector<double>(6, 0.0));
  EXPECT_EQ(p.nnzH, 5);
  EXPECT_EQ(vec(p.hessIndexRows, 5), original.hessRows);
  EXPECT_EQ(vec(p.hessIndexCols, 5), original.hessCols);
  EXPECT_EQ(vec(p.x, 4), original.x0);
  EXPECT_EQ(vec(p.lambda, 7), original.lambda0);
  EXPECT_EQ(cc.ctx->noInitialX, 0);
  EXPECT_EQ(cc.ctx->noInitialLambda, 0);
  // Kinds: x0 range, x1 lower only, x2 upper only, x3 fixed; c0 upper only, c1 range, c2 equality.
  EXPECT_EQ(vec(p.xBndType, 4), (std::vector<int>{3, 1, 2, 4}));
  EXPECT_EQ(vec(p.cBndType, 3), (std::vector<int>{2, 3, 4}));
  // Only c0 has the linear type; the quadratic and the general constraint do not count.
  EXPECT_EQ(p.numLinearCons, 1);
  EXPECT_EQ(p.numAppRangeCons, 1);
  EXPECT_EQ(p.numAppRangeJacNnz, 2);  // the two entries of c1
  // A separate copy of the bounds, which VPR_chgvarbnds later leaves alone.
  EXPECT_EQ(vec(p.findiffLoBnds, 4), original.xLo);
  EXPECT_EQ(vec(p.findiffUpBnds, 4), original.xUp);
  EXPECT_EQ(p.fdWorkC, nullptr);  // exact gradients need no difference work
  EXPECT_NE(p.conStatus, nullptr);
  EXPECT_NE(p.varStatus, nullptr);
  EXPECT_NE(p.mpecSlackVar, nullptr);
  EXPECT_NE(p.hessVector, nullptr);
  EXPECT_EQ(cc.ctx->isMip, 0);
  EXPECT_EQ(cc.ctx->fatalError, 0);
  EXPECT_EQ(cc.ctx->ps.solveState, 0);
  EXPECT_EQ(cc.ctx->errorExitDepth, 0);
}

TEST(DefinitionStore, MissingArraysGiveInfiniteBoundsAndZeroStartValues) {
  CapturedContext cc;
  ProblemArgs args;
  // Empty vectors reach the definition as null pointers, which stand for no bounds and not for an
  // error.
  args.xLo.clear();
  args.xUp.clear();
  args.giveX0 = false;
  args.giveLambda0 = false;
  ASSERT_EQ(args.define(cc.ctx), 0);
  const ProblemData &p = cc.ctx->prob;
  EXPECT_EQ(vec(p.xLoBnds, 4), std::vector<double>(4, -1e20));
  EXPECT_EQ(vec(p.xUpBnds, 4), std::vector<double>(4, 1e20));
  // Kind 0 is a variable with neither bound finite.
  EXPECT_EQ(vec(p.xBndType, 4), std::vector<int>(4, 0));
  EXPECT_EQ(vec(p.x, 4), std::vector<double>(4, 0.0));
  EXPECT_EQ(vec(p.lambda, 7), std::vector<double>(7, 0.0));
  // The flag keeps apart a start point that was not given and one given as zeros, since the stored
  // values are the same.
  EXPECT_EQ(cc.ctx->noInitialX, 1);
  EXPECT_EQ(cc.ctx->noInitialLambda, 1);
}

TEST(DefinitionStore, SeedAndBlasOptionAroundTheDefinition) {
  CapturedContext cc;
  ASSERT_EQ(VPR_set_int_param(cc.ctx, VPR_PARAM_MS_SEED, 1234), 0);
  ASSERT_EQ(VPR_set_int_param(cc.ctx, VPR_PARAM_BLASOPTION, VPR_BLASOPTION_INTEL), 0);
  ASSERT_EQ(ProblemArgs().define(cc.ctx), 0);
  // The seed option becomes the random state only when the definition succeeds; the failed
  // definition below leaves the state at 0.
  EXPECT_EQ(cc.ctx->randomState, 1234);
  EXPECT_EQ(cc.ctx->opt.blasoption, VPR_BLASOPTION_INTEL);

  CapturedContext failed;
  ASSERT_EQ(VPR_set_int_param(failed.ctx, VPR_PARAM_MS_SEED, -5), 0);
  ASSERT_EQ(VPR_set_int_param(failed.ctx, VPR_PARAM_BLASOPTION, VPR_BLASOPTION_DYNAMIC), 0);
  ProblemArgs bad;
  // The lower bound of x0 is -1, so an upper bound of -3 crosses it.
  bad.xUp[0] = -3.0;  // fails after the copies began
  EXPECT_EQ(bad.define(failed.ctx), VPR_RC_VARIABLE_BOUNDS_INFEASIBLE);
  EXPECT_EQ(failed.ctx->randomState, 0);
  // The option has to survive the error exit as well as the normal return.
  EXPECT_EQ(failed.ctx->opt.blasoption, VPR_BLASOPTION_DYNAMIC);
}

TEST(DefinitionStore, HessianFormFollowsHessopt) {
  struct Case {
    int hessopt;
    long long nnzH;
    bool arrays;
  };
  // n = 4: the dense upper triangle of the quasi-Newton forms has 10 entries.
  const Case cases[] = {{VPR_HESSOPT_EXACT, 5, true},          {VPR_HESSOPT_BFGS, 10, true},
                        {VPR_HESSOPT_SR1, 10, true},           {VPR_HESSOPT_PRODUCT_FINDIFF, 0, false},
                        {VPR_HESSOPT_PRODUCT, 0, false},       {VPR_HESSOPT_LBFGS, 0, false},
                        {VPR_HESSOPT_GAUSS_NEWTON, 0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hessopt);
    CapturedContext cc;
    ASSERT_EQ(VPR_set_int_param(cc.ctx, VPR_PARAM_HESSOPT, c.hessopt), 0);
    ProblemArgs args;
    // The exact form is the only one here that reads the caller's pattern, so its arrays must
    // stay.
    if (c.hessopt != VPR_HESSOPT_EXACT) {
      args.hessRows.clear();  // not looked at
      args.hessCols.clear();
    }
    ASSERT_EQ(args.define(cc.ctx), 0);
    const ProblemData &p = cc.ctx->prob;
    // args.nnzH is 5 in each case; the other forms ignore it and store 10 or 0.
    EXPECT_EQ(p.nnzH, c.nnzH);
    EXPECT_EQ(p.hess != nullptr, c.arrays);
    EXPECT_EQ(p.hessIndexRows != nullptr, c.arrays);
    if (c.hessopt == VPR_HESSOPT_BFGS) {
      EXPECT_EQ(vec(p.hessIndexRows, 10), std::vector<int>(10, 0));  // left for the updates
    }
  }
}

TEST(DefinitionStore, NegativeNnzJWithDifferencesGivesDenseVariableMajorPattern) {
  CapturedContext cc;
  ASSERT_EQ(VPR_set_int_param(cc.ctx, VPR_PARAM_GRADOPT, VPR_GRADOPT_CENTRAL), 0);
  ProblemArgs args;
  // A negative count together with central differences requests the dense pattern; the option must
  // be set before the definition.
  args.nnzJ = -1;
  // 77 is out of range for four variables, so reading it would bring a refusal.
  args.jacVars = {77};  // never read
  args.jacCons.clear();
  ASSERT_EQ(args.define(cc.ctx), 0);
  const ProblemData &p = cc.ctx->prob;
  // Each of the 4 variables paired with each of the 3 constraints.
  ASSERT_EQ(p.nnzJ, 12);
  for (int k = 0; k < 12; k++) {
    // Here the constraint runs fastest: k = 7 is variable 7 / 3 = 2 and constraint 7 % 3 = 1. The
    // dense least-squares pattern is the other way round, with the variable fastest.
    EXPECT_EQ(p.jacIndexVars[k], k / 3);
    EXPECT_EQ(p.jacIndexCons[k], k % 3);
  }
  EXPECT_NE(p.fdWorkC, nullptr);
  EXPECT_NE(p.fdWorkCInt, nullptr);
  // Range rows: c1 has one entry per variable.
  EXPECT_EQ(p.numAppRangeJacNnz, 4);
}

TEST(DefinitionStore, BoundKinds) {
  struct Case {
    double lo, up;
    int kind;
  };
  // Bounds at or beyond the limit count as infinite, and 1e19 is still finite. Nearly equal bounds
  // count as fixed: 1.0000000000000002 is the next double after 1.0 and gives kind 4, while a gap
  // of about 1e-15 already gives a range, kind 3.
  const Case cases[] = {
      {-1e20, 1e20, 0},  {-3e20, 5e20, 0}, {0.0, 1e20, 1},   {-1e20, 5.0, 2},
      {1.0, 2.0, 3},     {1.0, 1.0, 4},    {1.0, 1.0000000000000002, 4},
      {1.0, 1.000000000000001, 3},         {0.0, 0.0, 4},    {-1e19, 1e19, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << " " << c.up);
    EXPECT_EQ(boundKind(c.lo, c.up, 1e20), c.kind);
  }
  // The definition classifies with bndrange as it stands at that moment.
  CapturedContext cc;
  ASSERT_EQ(VPR_set_double_param(cc.ctx, VPR_PARAM_BNDRANGE, 1e10), 0);
  ProblemArgs args;
  // 5e10 lies beyond the lowered limit of 1e10, so x1 has only its lower bound 0 left and gets
  // kind 1. With a limit of 1e20 the same bounds would be a range, kind 3.
  args.xUp[1] = 5e10;
  ASSERT_EQ(args.define(cc.ctx), 0);
  EXPECT_EQ(cc.ctx->prob.xBndType[1], 1);
}

// Independent check: the first duplicate by brute force over sorted rows.
static std::pair<int, int> bruteForceFirstDuplicate(const std::vector<int> &rows,
                                                    const std::vector<int> &cols, int nRows) {
  // Going through the rows in ascending order gives the lowest row with a duplicate. Within a row
  // the input order decides: columns 1, 2, 2, 1 give 2, because its repeat is met first.
  for (int r = 0; r < nRows; r++) {
    std::set<int> seen;
    for (size_t k = 0; k < rows.size(); k++) {
      if (rows[k] != r) continue;
      // insert reports false in second when the column was already in the set.
      if (!seen.insert(cols[k]).second) return {r, cols[k]};
    }
  }
  return {-1, -1};
}

TEST(DefinitionStore, DuplicateTestAgreesWithBruteForce) {
  CapturedContext cc;
  // A fixed seed makes the trials the same on each run, so a failure can be repeated.
  std::mt19937 gen(7);
  for (int trial = 0; trial < 200; trial++) {
    // The grid is small against up to 24 entries, so that repeated entries are likely while short
    // lists can still be free of them.
    const int nRows = 1 + (int)(gen() % 7), nCols = 1 + (int)(gen() % 9);
    const int nnz = (int)(gen() % 25);
    // The work array starts with -7 so that a test relying on zeroed memory would fail, and its
    // one extra element keeps it from being empty when nnz is 0.
    std::vector<int> rows(nnz), cols(nnz), work(nnz + 1, -7);
    for (int k = 0; k < nnz; k++) {
      rows[k] = (int)(gen() % nRows);
      cols[k] = (int)(gen() % nCols);
    }
    // Arbitrary start values: without a duplicate the function must write -1 to both, and leaving
    // them alone would show.
    int dr = 123, dc = 456;
    int rc = checkForDuplicateEntries(cc.ctx, nCols, nRows, nnz, rows.data(), cols.data(),
                                      work.data(), &dr, &dc);
    auto expected = bruteForceFirstDuplicate(rows, cols, nRows);
    EXPECT_EQ(rc, expected.first < 0 ? 0 : -1);
    EXPECT_EQ(std::make_pair(dr, dc), expected);
  }
  // Empty input and a single entry.
  int dr = 0, dc = 0;
  // With no entries the arrays may be null, but the two outputs must still be set.
  EXPECT_EQ(checkForDuplicateEntries(cc.ctx, 3, 3, 0, nullptr, nullptr, nullptr, &dr, &dc), 0);
  EXPECT_EQ(dr, -1);
  EXPECT_EQ(dc, -1);
}

TEST(DefinitionStore, JacobianRangeAndHelpers) {
  CapturedContext cc;
  const int cons[] = {0, 1, 2};
  const int vars[] = {0, 1, 1};
  EXPECT_EQ(checkSparseJacobianRange(cc.ctx, 2, 3, 3, cons, vars), 0);
  // With only 2 constraints the index 2 in the last entry is out of range. The constraint array is
  // passed before the variable array here.
  EXPECT_EQ(checkSparseJacobianRange(cc.ctx, 2, 2, 3, cons, vars), VPR_RC_JACOBIAN_INDEX_INVALID);
  EXPECT_EQ(cc.take(),
            "ERROR: Illegal value for Jacobian index.\n"
            "       jacIndexCons[2] = 2 is out of range.\n");
  EXPECT_EQ(checkSparseJacobianRange(cc.ctx, 2, 2, 0, nullptr, nullptr), 0);
  // Type 1 is the one counted, and it occurs twice.
  const int32_t types[] = {1, 0, 1, 2};
  EXPECT_EQ(getNumLinearCons(cc.ctx, 4, types), 2);
  EXPECT_EQ(getNumLinearCons(cc.ctx, 0, nullptr), 0);
  const int32_t kinds[] = {3, 0, 3};
  // Rows 0 and 2 are ranges. The entries lie in rows 0, 1, 2, 2 and 1, so three of them, the
  // first, third and fourth, belong to a range row.
  const int32_t jc[] = {0, 1, 2, 2, 1};
  int32_t numRange = -1;
  long long numRangeNnz = -1;
  getRangeConsInfo(cc.ctx, 3, kinds, 5, nullptr, jc, &numRange, &numRangeNnz);
  EXPECT_EQ(numRange, 2);
  EXPECT_EQ(numRangeNnz, 3);
  const int32_t noRange[] = {0, 1, 2};
  // The outputs still hold 2 and 3 from the call before, so the zeros expected below must really
  // be written.
  getRangeConsInfo(cc.ctx, 3, noRange, 5, nullptr, jc, &numRange, &numRangeNnz);
  EXPECT_EQ(numRange, 0);
  EXPECT_EQ(numRangeNnz, 0);
}

// ---------------------------------------------------------------------------------------------
// Mixed-integer core
// ---------------------------------------------------------------------------------------------

namespace {

// Arguments for the mixed-integer core with one linear constraint, no more than 10. The number of
// variables is the length of types, so lo and up must have the same length, and clearing types
// gives a problem of size 0.
struct MipArgs {
  std::vector<int> types;
  std::vector<double> lo, up;
  std::vector<int> cFnType;
  int objFnType = VPR_FNTYPE_CONVEX;

  int define(VPR_context *ctx) const {
    const int n = (int)types.size();
    const int cType[] = {VPR_CONTYPE_LINEAR};
    const double cLo[] = {-1e20}, cUp[] = {10.0};
    // vpr_init_problem is called directly and not through a public entry, so the lock is taken
    // here.
    VprLock lock(ctx);
    return vpr_init_problem(ctx, 1, n, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_LINEAR, objFnType,
                            types.data(), lo.data(), up.data(), 1, cType,
                            cFnType.empty() ? nullptr : cFnType.data(), cLo, cUp, 0, nullptr,
                            nullptr, 0, nullptr, nullptr, nullptr, nullptr);
  }
};

}  // namespace

TEST(DefinitionMip, IntegerBoundsAreRoundedInwardAndTypesRepaired) {
  CapturedContext cc;
  MipArgs a;
  a.types = {VPR_VARTYPE_INTEGER, VPR_VARTYPE_INTEGER, VPR_VARTYPE_INTEGER, VPR_VARTYPE_BINARY,
             VPR_VARTYPE_CONTINUOUS};
  // x0 has fractional bounds, x2 is an integer variable on 0 to 1, x3 is binary with an upper
  // bound of 2, and x4 has fractional bounds but is continuous. Each takes a different path.
  a.lo = {0.5, -2e9, 0.0, 0.0, 0.5};
  a.up = {3.7, 2e9, 1.0, 2.0, 3.7};
  ASSERT_EQ(a.define(cc.ctx), 0);
  EXPECT_EQ(cc.take(),
            "WARNING: Variable x[0] lower bound is not an integer.\n"
            "         Tightening from   5.0000000000000000e-01 to   1.0000000000000000e+00\n"
            "WARNING: Variable x[0] upper bound is not an integer.\n"
            "         Tightening from   3.7000000000000002e+00 to   3.0000000000000000e+00\n"
            "WARNING: Variable x[3] passed with the wrong type.\n"
            "         Changing from VPR_VARTYPE_BINARY to VPR_VARTYPE_INTEGER\n");
  const ProblemData &p = cc.ctx->prob;
  EXPECT_EQ(vec(p.xLoBnds, 5), (std::vector<double>{1.0, -2e9, 0.0, 0.0, 0.5}));
  // 3.7 goes down to 3 for the integer x0 and stays for the continuous x4.
  EXPECT_EQ(vec(p.xUpBnds, 5), (std::vector<double>{3.0, 2e9, 1.0, 2.0, 3.7}));
  // x2 becomes binary without a warning, since its bounds are 0 and 1, whereas turning the binary
  // x3 into an integer variable is announced.
  EXPECT_EQ(vec(p.xTypes, 5), (std::vector<int>{1, 1, 2, 1, 0}));
  EXPECT_EQ(cc.ctx->isMip, 1);
  EXPECT_EQ(p.objFnType, VPR_FNTYPE_CONVEX);
  // No gap is known before a solve, so both start at 1e20.
  EXPECT_EQ(p.mipAbsGap, 1e20);
  EXPECT_EQ(p.mipRelGap, 1e20);
  EXPECT_EQ(p.mipHasIncumbent, 0);
  EXPECT_NE(p.mipIncumbentX, nullptr);
  EXPECT_EQ(vec(p.cFnTypes, 1), std::vector<int>{0});  // none given: zeros
  // The finite-difference bounds follow the rounded bounds.
  EXPECT_EQ(p.findiffLoBnds[0], 1.0);
}

// Integer bounds 0.2 and 0.8 are in order but hold no integer: the definition rounds them inward
// to 1 and 0 with its warnings and keeps them (the solve reports the integer infeasibility).
TEST(DefinitionMip, BoundsThatCrossAfterRoundingAreKept) {
  CapturedContext cc;
  MipArgs a;
  a.types = {VPR_VARTYPE_CONTINUOUS, VPR_VARTYPE_INTEGER};
  a.lo = {0.0, 0.2};
  a.up = {1.0, 0.8};
  // The crossing test has to look at the bounds as given, 0.2 and 0.8. Run after the rounding it
  // would see 1 and 0 and refuse the problem.
  EXPECT_EQ(a.define(cc.ctx), 0);
  EXPECT_EQ(cc.take(),
            "WARNING: Variable x[1] lower bound is not an integer.\n"
            "         Tightening from   2.0000000000000001e-01 to   1.0000000000000000e+00\n"
            "WARNING: Variable x[1] upper bound is not an integer.\n"
            "         Tightening from   8.0000000000000004e-01 to   0.0000000000000000e+00\n");
  EXPECT_EQ(cc.ctx->fatalError, 0);
  EXPECT_EQ(cc.ctx->prob.xLoBnds[1], 1.0);
  EXPECT_EQ(cc.ctx->prob.xUpBnds[1], 0.0);
}

TEST(DefinitionMip, MixedIntegerCodesAndTexts) {
  struct Case {
    const char *name;
    std::function<void(MipArgs &)> change;
    int code;
    const char *text;
  };
  const std::vector<Case> cases = {
      {"variable type 3", [](MipArgs &a) { a.types[1] = 3; }, -527,
       "ERROR: Bad value 3 for variable type [1].\n"},
      {"constraint function type 7", [](MipArgs &a) { a.cFnType = {7}; }, -507,
       "ERROR: Bad value 7 for constraint function type [0].\n"},
      {"objective function type -1", [](MipArgs &a) { a.objFnType = -1; }, -506,
       "ERROR: Bad value for objective function type.\n"},
      {"bad size names the mixed-integer call",
       [](MipArgs &a) {
         // No types means n = 0; lo and up are cleared to match.
         a.types.clear();
         a.lo.clear();
         a.up.clear();
       },
       -506, "ERROR: VPR_mip_init_problem given a bad problem size.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CapturedContext cc;
    MipArgs a;
    // A valid base of one continuous and one integer variable, to which each case makes a single
    // change.
    a.types = {0, 1};
    a.lo = {0, 0};
    a.up = {1, 5};
    c.change(a);
    EXPECT_EQ(a.define(cc.ctx), c.code);
    EXPECT_EQ(cc.take(), c.text);
  }
  // The repeated call has a message of its own here, naming the mixed-integer entry.
  CapturedContext twice;
  MipArgs a;
  a.types = {1};
  a.lo = {0};
  a.up = {4};
  ASSERT_EQ(a.define(twice.ctx), 0);
  EXPECT_EQ(a.define(twice.ctx), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(twice.take(), "ERROR: VPR_mip_init_problem has already been called.\n");
}

TEST(DefinitionContexts, NodeSubContextClampsAndModelContextAcceptsLargeBounds) {
  VPR_context *node = VPR_new_puts_subproblem(nullptr, nullptr, SUBCTX_MINLP_NODE);
  ProblemArgs args;
  // An ordinary context refuses 2e20 as an upper bound with -514. The node context cuts it back to
  // 1e20, and likewise -5e20 to -1e20.
  args.xUp[1] = 2e20;
  args.cLo[0] = -5e20;
  ASSERT_EQ(args.define(node), 0);
  EXPECT_EQ(node->prob.xUpBnds[1], 1e20);
  EXPECT_EQ(node->prob.cLoBnds[0], -1e20);
  VPR_free(&node);

  CapturedContext model;
  // With this flag the large bound is stored as given, without clamping.
  model.ctx->isModelApi = 1;
  ASSERT_EQ(args.define(model.ctx), 0);
  EXPECT_EQ(model.ctx->prob.xUpBnds[1], 2e20);
  // Crossing bounds are refused in every kind of context.
  VPR_context *node2 = VPR_new_puts_subproblem(nullptr, nullptr, SUBCTX_MINLP_NODE);
  node2->opt.outlev = 0;
  // The upper bound of x0 is 1, so the bounds cross. The oversized values are still in args, which
  // shows that accepting them does not switch off the crossing test.
  args.xLo[0] = 3.0;
  EXPECT_EQ(args.define(node2), VPR_RC_VARIABLE_BOUNDS_INFEASIBLE);
  VPR_free(&node2);
}

// ---------------------------------------------------------------------------------------------
// VPR_chgvarbnds
// ---------------------------------------------------------------------------------------------

TEST(ChangeBounds, NewBoundsAreStoredAndTheContextIsReadyAgain) {
  CapturedContext cc;
  const ProblemArgs args;
  ASSERT_EQ(args.define(cc.ctx), 0);
  const ProblemData &p = cc.ctx->prob;
  // p refers to the live data, so a copy is needed to tell later whether the refused change
  // altered the kinds.
  const std::vector<int> kinds = vec(p.xBndType, 4);
  cc.ctx->ps.solveState = SOLVE_STATE_FINISHED;  // as after a solve
  // Set by hand, together with scalingDone, so that it can be seen whether a call clears them.
  cc.ctx->presolveDone = 1;
  cc.ctx->scalingDone = 1;
  // A refused change leaves the bounds in force and the state of the last solve.
  const double bad[] = {0.0, 3.0, -1e20, 1.0};
  // x1 gets 3 above 2 and is refused. The bounds of x0 before it are valid and differ from the old
  // ones, so storing them while still checking would be noticed below.
  const double badUp[] = {1.0, 2.0, 1e20, 1.0};
  EXPECT_EQ(VPR_chgvarbnds(cc.ctx, bad, badUp), VPR_RC_VARIABLE_BOUNDS_INFEASIBLE);
  EXPECT_EQ(cc.take(),
            "ERROR: Infeasible variable bound specified.\n"
            "       Variable: x[1]\n"
            "       upper bound =     2.00000000000000e+00 is less than\n"
            "       lower bound =     3.00000000000000e+00\n");
  EXPECT_EQ(vec(p.xLoBnds, 4), args.xLo);
  EXPECT_EQ(vec(p.xUpBnds, 4), args.xUp);
  EXPECT_EQ(vec(p.xBndType, 4), kinds);
  EXPECT_EQ(cc.ctx->ps.solveState, SOLVE_STATE_FINISHED);
  EXPECT_EQ(cc.ctx->presolveDone, 1);
  EXPECT_EQ(cc.ctx->scalingDone, 1);

  const double lo[] = {0.0, 1.0, -1e20, 1.0};
  const double up[] = {1.0, 2.0, 1e20, 1.0};
  EXPECT_EQ(VPR_chgvarbnds(cc.ctx, lo, up), 0);
  EXPECT_EQ(cc.take(), "");
  EXPECT_EQ(vec(p.xLoBnds, 4), vec(lo, 4));
  EXPECT_EQ(vec(p.xUpBnds, 4), vec(up, 4));
  // In order: 0 to 1 and 1 to 2 are ranges, both infinite is free, and 1 to 1 is fixed.
  EXPECT_EQ(vec(p.xBndType, 4), (std::vector<int>{3, 3, 0, 4}));
  EXPECT_EQ(cc.ctx->ps.solveState, 0);
  EXPECT_EQ(cc.ctx->warmStart, 1);
  // Presolve and scaling results belong to the old bounds, so an accepted change must discard
  // both.
  EXPECT_EQ(cc.ctx->presolveDone, 0);
  EXPECT_EQ(cc.ctx->scalingDone, 0);
  EXPECT_EQ(cc.ctx->fatalError, 0);
  // The finite-difference bounds are not touched; multipliers stay for a continuous problem.
  EXPECT_EQ(p.findiffLoBnds[1], 0.0);
  // This is the first value of lambda0; the mixed-integer test below expects zeros instead.
  EXPECT_EQ(p.lambda[0], 1.0);

  // Null arrays do not mean unchanged: they remove the bounds on that side.
  EXPECT_EQ(VPR_chgvarbnds(cc.ctx, nullptr, nullptr), 0);
  EXPECT_EQ(vec(p.xBndType, 4), std::vector<int>(4, 0));
  EXPECT_EQ(vec(p.xLoBnds, 4), std::vector<double>(4, -1e20));
}

TEST(ChangeBounds, RefusalsAndMixedIntegerMultipliers) {
  CapturedContext cc;
  EXPECT_EQ(VPR_chgvarbnds(nullptr, nullptr, nullptr), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(VPR_chgvarbnds(cc.ctx, nullptr, nullptr), VPR_RC_CALL_NOT_ALLOWED);  // undefined
  EXPECT_EQ(cc.take(), "");

  MipArgs a;
  a.types = {1, 0};
  a.lo = {0, 0};
  a.up = {4, 1};
  ASSERT_EQ(a.define(cc.ctx), 0);
  // One constraint and two variables make three multipliers. They were not given in the
  // definition, so they are set to nonzero values here to make a reset visible.
  for (int k = 0; k < 3; k++) cc.ctx->prob.lambda[k] = 5.0 + k;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double lo[] = {nan, 0.0};
  // The null upper array is valid, so the NaN in x0 is the only reason for the refusal.
  EXPECT_EQ(VPR_chgvarbnds(cc.ctx, lo, nullptr), VPR_RC_VARIABLE_BOUND_INVALID);
  EXPECT_EQ(cc.take(), "ERROR: Variable x[0] lower bound is undefined.\n");
  // Refused: the multipliers stay as they were.
  EXPECT_EQ(vec(cc.ctx->prob.lambda, 3), (std::vector<double>{5.0, 6.0, 7.0}));
  // Accepted: a mixed-integer problem starts again from zero multipliers.
  const double good[] = {1.0, 0.0};
  // Passing the lower bounds alone is accepted; the missing upper bounds become infinite.
  EXPECT_EQ(VPR_chgvarbnds(cc.ctx, good, nullptr), 0);
  EXPECT_EQ(vec(cc.ctx->prob.lambda, 3), std::vector<double>(3, 0.0));

  // Set by hand to stand for a running solve, and cleared again before the context is freed.
  cc.ctx->isSolving = 1;
  EXPECT_EQ(VPR_chgvarbnds(cc.ctx, nullptr, nullptr), VPR_RC_CALL_NOT_ALLOWED);
  cc.ctx->isSolving = 0;
}

TEST(ChangeBounds, ExecutionTraceReachesTheLogFileOpenedByTheCall) {
  char tmpl[] = "/tmp/vpr_chgbnds_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // mkdtemp writes the final name into tmpl, so the paths can only be built after it.
  const std::string dir = tmpl, log = dir + "/vorpex.log";
  VPR_context *ctx = VPR_new();
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(VPR_set_char_param(ctx, VPR_PARAM_OUTDIR, dir.c_str()), 0);
  // Output is off during the definition and is raised only afterwards, so the text looked for does
  // not depend on what the definition prints.
  ASSERT_EQ(VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0), 0);
  ASSERT_EQ(ProblemArgs().define(ctx), 0);
  ASSERT_EQ(VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 2), 0);
  ASSERT_EQ(VPR_set_int_param(ctx, VPR_PARAM_OUTMODE, 1), 0);  // log file only
  ASSERT_EQ(VPR_set_int_param(ctx, VPR_PARAM_DEBUG, 2), 0);
  // As after a solve that closed its log: the call itself must open it before tracing.
  closePrintFile(ctx);
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  EXPECT_EQ(VPR_chgvarbnds(ctx, nullptr, nullptr), 0);
  // Freed before the file is read, because text still buffered for an open log might be missing
  // from it.
  VPR_free(&ctx);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("--- Debug: entered VPR_chgvarbnds, status=5\n"), std::string::npos)
      << text.str();
  // rmdir removes only an empty directory, so the log has to go first.
  std::remove(log.c_str());
  rmdir(dir.c_str());
}
