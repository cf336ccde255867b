// Least-squares definition: dense and sparse residual Jacobians, the data checks, refused counts.
#include "api/classic_fixture.h"
#include "api/definition.h"

namespace {

// Defines small least-squares problems and compares the stored residual Jacobian, or the refusal,
// with values worked out by hand. defineLsq passes null for the arguments that the tests do not
// vary, which leaves the sizes and the index pattern. One test calls the wide-index core directly
// and therefore takes the lock itself. The last test fails allocations one after another until a
// definition succeeds, so that the residual arrays are reached too.
int defineLsq(VPR_context *ctx, int n, int nR, int nnzJ, const int *vars, const int *rsds) {
  return VPR_lsq_init_problem(ctx, n, nullptr, nullptr, nR, nullptr, nnzJ, vars, rsds, nullptr,
                              nullptr);
}

}  // namespace

TEST(DefinitionLsq, DenseJacobianIsResidualMajorWithUnitValues) {
  CapturedContext cc;
  // A count of 0 without index arrays asks for the dense pattern, 3 variables times 2 residuals,
  // so 6 entries.
  ASSERT_EQ(defineLsq(cc.ctx, 3, 2, 0, nullptr, nullptr), 0);
  const ProblemData &p = cc.ctx->prob;
  EXPECT_EQ(cc.ctx->isLsq, 1);
  EXPECT_EQ(cc.ctx->opt.hessopt, VPR_HESSOPT_GAUSS_NEWTON);  // exact became Gauss-Newton
  EXPECT_EQ(p.lsqN, 3);
  EXPECT_EQ(p.lsqNumRes, 2);
  ASSERT_EQ(p.lsqNnzJ, 6);
  // The variable index runs fastest: k = 4 is variable 4 % 3 = 1 of residual 4 / 3 = 1.
  for (long long k = 0; k < 6; k++) {
    EXPECT_EQ(p.rsdJacIndexVars[k], k % 3);
    EXPECT_EQ(p.rsdJacIndexRsds[k], k / 3);
    EXPECT_EQ(p.rsdJac[k], 1.0);
  }
  // The underlying problem is unconstrained and minimizing, without Hessian arrays.
  EXPECT_EQ(p.m, 0);
  EXPECT_EQ(p.objGoal, VPR_OBJGOAL_MINIMIZE);
  EXPECT_EQ(p.nnzH, 0);
  EXPECT_EQ(p.hess, nullptr);
  EXPECT_NE(p.rsd, nullptr);
  // Difference work space exists only when gradients are approximated; the sparse test below
  // selects forward differences and expects it.
  EXPECT_EQ(p.fdWorkRsd, nullptr);
}

TEST(DefinitionLsq, SparseJacobianIsWidenedCopy) {
  CapturedContext cc;
  ASSERT_EQ(VPR_set_int_param(cc.ctx, VPR_PARAM_GRADOPT, VPR_GRADOPT_FORWARD), 0);
  const int vars[] = {0, 2, 1};
  // Residuals 1 and 2 have no entry, which is allowed; index 3 is the last valid one for 4
  // residuals.
  const int rsds[] = {0, 0, 3};
  ASSERT_EQ(defineLsq(cc.ctx, 3, 4, 3, vars, rsds), 0);
  const ProblemData &p = cc.ctx->prob;
  ASSERT_EQ(p.lsqNnzJ, 3);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(p.rsdJacIndexVars[k], vars[k]);
    EXPECT_EQ(p.rsdJacIndexRsds[k], rsds[k]);
  }
  EXPECT_NE(p.fdWorkRsd, nullptr);
  EXPECT_NE(p.fdWorkRsdInt, nullptr);
}

TEST(DefinitionLsq, MissingIndexArrayMeansDenseAndIsNeverRead) {
  CapturedContext cc;
  const int vars[] = {0, 1};
  // The count of 2 is dropped along with the pattern: the dense form has 2 * 3 = 6 entries, and
  // the last, k = 5, belongs to residual 5 / 2 = 2.
  ASSERT_EQ(defineLsq(cc.ctx, 2, 3, 2, vars, nullptr), 0);
  EXPECT_EQ(cc.take(), "");
  EXPECT_EQ(cc.ctx->prob.lsqNnzJ, 6);
  EXPECT_EQ(cc.ctx->prob.rsdJacIndexRsds[5], 2);
}

TEST(DefinitionLsq, RefusedPatternsAndCounts) {
  struct Case {
    const char *name;
    int n, nR, nnzJ;
    std::vector<int> vars, rsds;
    int code;
    const char *text;
  };
  // The row with n = 0 and a negative residual count shows that the common checks come first, as
  // their message names VPR_init_problem. In the duplicate row the entries (residual, variable)
  // are (1,2), (0,0), (1,2), hence [1, 2].
  const std::vector<Case> cases = {
      {"negative residual count", 2, -1, 0, {}, {}, VPR_RC_RESIDUAL_INVALID,
       "ERROR: VPR_lsq_init_problem given a bad problem size.\n"},
      {"negative entry count", 2, 3, -4, {}, {}, VPR_RC_JACOBIAN_INVALID,
       "ERROR: VPR_lsq_init_problem given a bad problem size.\n"},
      {"bad variable count first", 0, -1, 0, {}, {}, VPR_RC_VARIABLES_OR_OBJECTIVE_INVALID,
       "ERROR: VPR_init_problem given a bad problem size.\n"},
      {"residual index out of range", 2, 2, 2, {0, 1}, {0, 2}, VPR_RC_JACOBIAN_INDEX_INVALID,
       "ERROR: Illegal value for Jacobian index.\n"
       "       jacIndexCons[1] = 2 is out of range.\n"},
      {"duplicate residual entry", 3, 2, 3, {2, 0, 2}, {1, 0, 1}, VPR_RC_JACOBIAN_INVALID,
       "ERROR: Jacobian index [1, 2] defined multiple times.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CapturedContext cc;
    EXPECT_EQ(defineLsq(cc.ctx, c.n, c.nR, c.nnzJ, c.vars.empty() ? nullptr : c.vars.data(),
                        c.rsds.empty() ? nullptr : c.rsds.data()),
              c.code);
    EXPECT_EQ(cc.take(), c.text);
    EXPECT_EQ(cc.ctx->fatalError, 1);
    EXPECT_EQ(cc.ctx->ps.returnCode, c.code);
    EXPECT_EQ(cc.ctx->ps.solveState, SOLVE_STATE_FINISHED);
  }
}

TEST(DefinitionLsq, WideIndexCoreSkipsTheDataChecks) {
  CapturedContext cc;
  const long long vars[] = {1, 1};
  const long long rsds[] = {0, 0};  // a duplicate: the sub-context copy path does not check
  // Declared after the context, so the lock is released before the context is freed.
  VprLock lock(cc.ctx);
  ASSERT_EQ(vpr_lsq_init_problem64(cc.ctx, 2, nullptr, nullptr, 1, 2, vars, rsds, nullptr,
                                   nullptr),
            0);
  EXPECT_EQ(cc.ctx->prob.lsqNnzJ, 2);
  EXPECT_EQ(cc.ctx->prob.rsdJacIndexVars[1], 1);
}

TEST(DefinitionLsq, SecondDefinitionKeepsTheKindOfTheFirst) {
  CapturedContext cc;
  ASSERT_EQ(ProblemArgs().define(cc.ctx), 0);
  EXPECT_EQ(defineLsq(cc.ctx, 2, 2, 0, nullptr, nullptr), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(cc.take(), "ERROR: VPR_init_problem has already been called.\n");
  // An accepted least-squares definition would have set this flag and switched hessopt to
  // Gauss-Newton; the refusal must come before either change.
  EXPECT_EQ(cc.ctx->isLsq, 0);
  EXPECT_EQ(cc.ctx->opt.hessopt, VPR_HESSOPT_EXACT);
}

TEST(DefinitionLsq, OutOfMemoryInTheResidualArrays) {
  // The residual arrays and the duplicate test's work array are allocated after the common
  // core: fail each of them in turn.
  bool failedInResidualPart = false;
  for (int k = 1; k < 200; k++) {
    CapturedContext cc;
    // Three distinct entries, so once no allocation fails the definition succeeds and the loop
    // ends.
    const int vars[] = {0, 1, 1};
    const int rsds[] = {0, 0, 1};
    vpr_test_fail_allocation(cc.ctx, k);
    int rc = defineLsq(cc.ctx, 2, 2, 3, vars, rsds);
    if (rc == 0) break;
    ASSERT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED);
    EXPECT_EQ(cc.ctx->fatalError, 1);
    EXPECT_EQ(cc.ctx->errorExitDepth, 0);
    // The duplicate test runs after the residual index arrays exist.
    if (cc.ctx->prob.rsdJacIndexVars) failedInResidualPart = true;
  }
  // Without this the test could pass while only allocations of the common core had failed.
  EXPECT_TRUE(failedInResidualPart);
}
