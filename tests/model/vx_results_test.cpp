// L2-norm constraints (records, refusals, the model checks of the solve), the problem copy into
// sub-contexts (model-building and classic sources; the copy solves to the source's answer),
// and the result queries with their refusals.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "model/model.h"
#include "model/vx_fixture.h"
#include "model/vx_api.h"
#include "parallel/parallel.h"

namespace {


// It writes no result and reports success, so it fits tests that need a callback registered on a
// constraint but compare no evaluated value.
int zeroRoutine(VPR_context *, VXCB *, const evalRequest *, evalResult *, void *) { return 0; }

// Constraints and residuals are added only when positive; messages from output level 1 on.
struct Vx : VxContext {
  // A count of zero reaches the base as -1: Vx(2, 0, 3) passes -1 for the constraints and 3 for
  // the residuals. Refusals depends on this for a context to which no constraints were added.
  Vx(int n, int m, int r = 0) : VxContext(n, m > 0 ? m : -1, r > 0 ? r : -1, 1) {}
};

// ---------------------------------------------------------------------------------------------
// L2-norm constraints
// ---------------------------------------------------------------------------------------------

TEST(VxL2norm, RecordHoldsTheTermAndTheConstraintBecomesType3) {
  Vx v(3, 2);
  // Together with b these triplets describe two coordinates: 1.5 x2 + 0.25 in row 0, and -2 x0 + 4
  // x1 - 1 in row 1. Their order and values all differ, so a swapped or shifted copy would show up
  // below.
  const int rows[3] = {0, 1, 1}, vars[3] = {2, 0, 1};
  const double a[3] = {1.5, -2.0, 4.0}, b[2] = {0.25, -1.0};
  ASSERT_EQ(VX_add_con_L2norm(v.ctx, 1, 2, 3, rows, vars, a, b), 0);
  ASSERT_EQ(v.md()->numConics, 1);
  // The record is read by position: the first accepted term is conicList[0], and the second one
  // added further down is conicList[1].
  const VXCONIC *rec = v.md()->conicList[0];
  EXPECT_EQ(rec->indexCon, 1);
  EXPECT_EQ(rec->nCoords, 2);
  EXPECT_EQ(rec->nnzL2, 3);
  EXPECT_EQ(std::vector<int>(rec->indexCoords, rec->indexCoords + 3), (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(std::vector<int>(rec->indexVars, rec->indexVars + 3), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(std::vector<double>(rec->coefs, rec->coefs + 3), (std::vector<double>{1.5, -2.0, 4.0}));
  EXPECT_EQ(std::vector<double>(rec->constants, rec->constants + 2), (std::vector<double>{0.25, -1.0}));
  EXPECT_EQ(v.p().cTypes[1], 3);
  // A constraint that has received no structure yet keeps type -1; only the constraint named in
  // the call changes.
  EXPECT_EQ(v.p().cTypes[0], -1);
  // Linear terms may follow and leave the type 3.
  const int c1[1] = {1}, x0[1] = {0};
  const double one[1] = {1.0};
  ASSERT_EQ(VX_add_con_linear_struct(v.ctx, 1, c1, x0, one), 0);
  EXPECT_EQ(v.p().cTypes[1], 3);
  // Without constants b = 0, on a constraint that already has linear terms.
  ASSERT_EQ(VX_add_con_linear_struct(v.ctx, 1, x0, x0, one), 0);
  // Three coordinates but a single nonzero: rows 1 and 2 of the matrix are empty, which is
  // accepted. The constants array is sized by nCoords and not by the nonzero count, and it exists
  // with zeros even though NULL was passed.
  ASSERT_EQ(VX_add_con_L2norm(v.ctx, 0, 3, 1, x0, x0, one, nullptr), 0);
  ASSERT_EQ(v.md()->numConics, 2);
  const VXCONIC *r2 = v.md()->conicList[1];
  EXPECT_EQ(std::vector<double>(r2->constants, r2->constants + 3), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(v.p().cTypes[0], 3);
  EXPECT_EQ(v.ctx->fatalError, 0);
}

TEST(VxL2norm, EmptyMatrixAddsTheNormOfTheConstantsToTheConstraintConstant) {
  Vx v(2, 1);
  // A constant is set beforehand so that the test can tell adding from overwriting.
  ASSERT_EQ(VX_add_con_constant(v.ctx, 0, 1.0), 0);
  // The norm of (3, 4) is sqrt(9 + 16) = 5, which on top of the constant 1 gives the 6 expected
  // below.
  const double b[2] = {3.0, 4.0};
  ASSERT_EQ(VX_add_con_L2norm(v.ctx, 0, 2, 0, nullptr, nullptr, nullptr, b), 0);
  EXPECT_EQ(v.take(),
            "WARNING: The matrix passed to VX_add_con_L2norm() is empty.  Adding constant structure.\n");
  EXPECT_EQ(v.p().cConstants[0], 6.0);
  // With no variable in the term the norm is just a number, so no record is made and the
  // constraint does not become type 3. It therefore stays open to the structure that a norm
  // constraint refuses.
  EXPECT_EQ(v.md()->numConics, 0);
  EXPECT_EQ(v.p().cTypes[0], -1);
  // Without constants nothing happens at all.
  ASSERT_EQ(VX_add_con_L2norm(v.ctx, 0, 2, 0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(v.take(), "");
  EXPECT_EQ(v.p().cConstants[0], 6.0);
  // An undefined constant is refused.
  const double bad[2] = {1.0, NAN};
  // The constants are checked even when the matrix is empty, since their norm would otherwise
  // spread NaN into the constraint constant.
  EXPECT_EQ(VX_add_con_L2norm(v.ctx, 0, 2, 0, nullptr, nullptr, nullptr, bad), -507);
  EXPECT_NE(v.take().find("ERROR: L2 norm value constants[1] is undefined.\n"), std::string::npos);
  EXPECT_EQ(v.ctx->fatalError, 1);
}

TEST(VxL2norm, Refusals) {
  const int r0[2] = {0, 1}, x01[2] = {0, 1}, rBad[2] = {0, 2}, xBad[2] = {0, -1};
  // Infinity counts as undefined just like NaN: bNan holds INFINITY in its first entry, and the
  // expected message names constants[0].
  const double a[2] = {1, 1}, aNan[2] = {1, NAN}, bNan[2] = {INFINITY, 0};
  struct Case {
    const char *name;
    int con, nCoords;
    long long nnz;
    const int *rows, *vars;
    const double *coefs, *consts;
    int prepare;  // 0 none, 1 callback on the constraint, 2 quadratic term, 3 a first L2 term
    int rc;
    const char *text;
    int records;  // records in the list afterwards
  } cases[] = {
      {"negative count", 0, 2, -1, r0, x01, a, nullptr, 0, -526,
       "ERROR: The number of nonzero elements passed to VX_add_con_L2norm() must be non-negative.\n", 0},
      {"no coordinates", 0, 0, 2, r0, x01, a, nullptr, 0, -526,
       "ERROR: The number of coordinates nCoords passed to VX_add_con_L2norm() must be positive.\n", 0},
      {"constraint out of range", 2, 2, 2, r0, x01, a, nullptr, 0, -510,
       "ERROR: Constraint index 2 passed to VX_add_con_L2norm() outside of range.\n"
       "       The index should be less than 2 and non-negative.\n", 0},
      {"NULL rows", 0, 2, 2, nullptr, x01, a, nullptr, 0, -517,
       "ERROR: Parameter indexCoords passed to VX_add_con_L2norm() is NULL.\n", 0},
      {"NULL coefs", 0, 2, 2, r0, x01, nullptr, nullptr, 0, -517,
       "ERROR: Parameter coefs passed to VX_add_con_L2norm() is NULL.\n", 0},
      {"callback constraint", 0, 2, 2, r0, x01, a, nullptr, 1, -507,
       "ERROR: Currently L2 norm structure may only be added to constraints\n"
       "       with linear or constant structure.\n", 0},
      {"quadratic constraint", 0, 2, 2, r0, x01, a, nullptr, 2, -507,
       "ERROR: Currently L2 norm structure may only be added to constraints\n", 0},
      {"second term", 0, 2, 2, r0, x01, a, nullptr, 3, -507,
       "ERROR: Currently L2 norm structure may only be added to constraints\n", 1},
      {"undefined constant", 0, 2, 2, r0, x01, a, bNan, 0, -507,
       "ERROR: L2 norm value constants[0] is undefined.\n", 1},
      {"coordinate equal to nCoords", 0, 2, 2, rBad, x01, a, nullptr, 0, -510,
       "ERROR: L2 norm matrix row/coordinate index 2 in indexCoords[1] outside of range.\n"
       "       The index should be less than 2 and non-negative.\n", 1},
      {"variable -1", 0, 2, 2, r0, xBad, a, nullptr, 0, -528,
       "ERROR: L2 norm matrix column/variable index -1 in indexVars[1] outside of range.\n"
       "       The index should be less than 3 and non-negative.\n", 1},
      {"undefined coefficient", 0, 2, 2, r0, x01, aNan, nullptr, 0, -507,
       "ERROR: L2 norm matrix coefficient 1 corresponding to\n"
       "       coordinate index=1, variable index=1, is undefined.\n", 1},
  };
  // Every case gets a fresh context, because a refusal sets fatalError and would influence the
  // calls that follow it.
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    Vx v(3, 2);
    VXCB *cb = nullptr;
    const int c0[1] = {0}, x0[1] = {0};
    const double one[1] = {1};
    if (tc.prepare == 1) {
      ASSERT_EQ(VX_add_eval_callback_one(v.ctx, 0, zeroRoutine, &cb), 0);
    }
    if (tc.prepare == 2) {
      ASSERT_EQ(VX_add_con_quadratic_struct(v.ctx, 1, c0, x0, x0, one), 0);
    }
    // A valid first term makes the constraint type 3, so a second term on it is refused by the
    // same rule as quadratic or callback structure.
    if (tc.prepare == 3) {
      ASSERT_EQ(VX_add_con_L2norm(v.ctx, 0, 1, 1, x0, x0, one, nullptr), 0);
    }
    // Messages from the preparation are dropped here, so the text compared below comes from the
    // refused call alone.
    v.take();
    EXPECT_EQ(VX_add_con_L2norm(v.ctx, tc.con, tc.nCoords, tc.nnz, tc.rows, tc.vars, tc.coefs,
                                tc.consts),
              tc.rc);
    // rfind with position 0 matches only at the start of the output, so tc.text is a prefix. This
    // lets some cases give just the first line of a longer message.
    EXPECT_EQ(v.take().rfind(tc.text, 0), 0u);
    EXPECT_EQ(v.ctx->fatalError, 1);
    EXPECT_EQ(v.ctx->ps.returnCode, tc.rc);
    // The count shows when a check runs. Counts, pointers and the constraint's existing structure
    // are checked before a record is appended and leave 0 records; values and indices inside the
    // arrays are checked while it is filled and leave 1.
    ASSERT_EQ(v.md()->numConics, tc.records);
    // A record that failed while being filled stays in the list, incomplete.
    if (tc.records == 1 && tc.prepare != 3) {
      // Such a record is counted in numConics, so code that walks the list after a failure can
      // meet it. It names no constraint (-1) and has zero sizes, which keeps loops over its
      // entries empty.
      EXPECT_EQ(v.md()->conicList[0]->indexCon, -1);
      EXPECT_EQ(v.md()->conicList[0]->nnzL2, 0);
      EXPECT_EQ(v.md()->conicList[0]->nCoords, 0);
    }
  }
  // Order checks: constraints must exist.
  Vx w(2, 0);
  // The answer is the code for a call that is not allowed, and not the -510 of an index out of
  // range, so the existence of constraints is tested before the index.
  EXPECT_EQ(VX_add_con_L2norm(w.ctx, 0, 1, 1, r0, x01, a, nullptr), VPR_RC_CALL_NOT_ALLOWED);
}

// VX_add_con_L2norm refuses a constraint that already has other structure, but in the reverse
// order both calls succeed. The conflict then comes out only in the checks of VX_solve, which this
// test covers first.
TEST(VxL2norm, SolveRefusesNormConstraintsWithOtherStructureAndEndsHonestlyOtherwise) {
  const char *lines =
      "ERROR: Constraint c[0] has L2 norm structure, but also has\n"
      "       quadratic structure or is involved in a callback. Only additional\n"
      "       linear structure is allowed in constraints with L2 norm structure.\n";
  const int x0[1] = {0}, c0[1] = {0};
  const double one[1] = {1};
  for (int variant = 0; variant < 2; variant++) {
    SCOPED_TRACE(variant == 0 ? "callback added afterwards" : "quadratic term added afterwards");
    Vx v(2, 1);
    ASSERT_EQ(VX_add_con_L2norm(v.ctx, 0, 1, 1, x0, x0, one, nullptr), 0);
    VXCB *cb = nullptr;
    if (variant == 0) {
      ASSERT_EQ(VX_add_eval_callback_one(v.ctx, 0, zeroRoutine, &cb), 0);
    } else {
      ASSERT_EQ(VX_add_con_quadratic_struct(v.ctx, 1, c0, x0, x0, one), 0);
      // The type stays 3 after the quadratic term is added, so cTypes alone does not reveal the
      // mixture; the solve has to look at the structure itself.
      EXPECT_EQ(v.p().cTypes[0], 3);
    }
    ASSERT_EQ(VX_set_con_upbnd(v.ctx, 0, 1.0), 0);
    v.take();
    EXPECT_EQ(VX_solve(v.ctx), -204);
    // The lines are searched for anywhere in the output, because the solve may print other text
    // before them.
    EXPECT_NE(v.take().find(lines), std::string::npos);
    EXPECT_EQ(v.ctx->fatalError, 1);
  }
  // A norm constraint without linear terms is no cone: the solve is refused with the reason,
  // never run with the norm term dropped.
  Vx v(2, 1);
  // The matrix is the identity, so the constraint reads norm(x0, x1) <= 1. Minimizing x0 + x1 over
  // that disc has the finite answer -sqrt(2) at x0 = x1 = -0.7071, so the refusal is not due to an
  // ill-posed problem.
  const int rows[2] = {0, 1}, vars[2] = {0, 1};
  const double a[2] = {1, 1};
  ASSERT_EQ(VX_add_con_L2norm(v.ctx, 0, 2, 2, rows, vars, a, nullptr), 0);
  ASSERT_EQ(VX_set_con_upbnd(v.ctx, 0, 1.0), 0);
  const int both[2] = {0, 1};
  ASSERT_EQ(VX_add_obj_linear_struct(v.ctx, 2, both, a), 0);
  v.direct();
  v.take();
  EXPECT_EQ(VX_solve(v.ctx), VPR_RC_INTERNAL_FAILURE);
  EXPECT_NE(v.take().find("ERROR: An L2-norm constraint is not a second-order cone"),
            std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Problem copy
// ---------------------------------------------------------------------------------------------

// f = (x0 - 1)^2 + x1^2 from a callback with exact derivatives, x0 + x1 = 1 linear, x0 x1 <= 0.1
// quadratic: optimum where x0 + x1 = 1 and x0 x1 = 0.1 ... solved numerically in both contexts.
int quadObj(VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
  *res->obj = (req->x[0] - 1) * (req->x[0] - 1) + req->x[1] * req->x[1];
  return 0;
}
// The two entries follow the variable list {0, 1} that buildCopyModel passes to VX_set_cb_grad.
// Changing that list means changing the order here.
int quadObjGrad(VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
  res->objGrad[0] = 2 * (req->x[0] - 1);
  res->objGrad[1] = 2 * req->x[1];
  return 0;
}
// Only the diagonal entries (0,0) and (1,1) are declared, since the mixed derivative is zero. Each
// is 2 times sigma, the factor on the objective; leaving it out would give a wrong Hessian
// whenever sigma is not 1.
int quadObjHess(VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
  res->hess[0] = 2 * *req->sigma;
  res->hess[1] = 2 * *req->sigma;
  return 0;
}

// min (x0-1)^2 + x1^2 + x2^2  s.t.  x0 + x1 + x2 = 2 (linear),  x2^2 <= 0.25 (quadratic).
// Minimizer: x = (4/3, 1/3, 1/3) has x2^2 = 1/9 <= 0.25, so the quadratic row is inactive and
// the answer is the projection of (1, 0, 0) onto the plane: (4/3, 1/3, 1/3), f = 1/3.
void buildCopyModel(Vx &v, bool names, bool integer) {
  VXCB *cb = nullptr;
  // Index -1 attaches the callback to the objective. The ASSERT macros return from this function
  // only, which is why it must be void, and a failure here does not by itself stop the calling
  // test.
  ASSERT_EQ(VX_add_eval_callback_one(v.ctx, -1, quadObj, &cb), 0);
  const int v01[2] = {0, 1};
  ASSERT_EQ(VX_set_cb_grad(v.ctx, cb, 2, v01, 0, nullptr, nullptr, quadObjGrad), 0);
  ASSERT_EQ(VX_set_cb_hess(v.ctx, cb, 2, v01, v01, quadObjHess), 0);
  // The x2^2 part of the objective goes in as quadratic structure and not through the callback, so
  // the model has an objective made of two sources that the conversion and the copy must both keep
  // together.
  const int x2[1] = {2}, c1[1] = {1};
  const double one[3] = {1, 1, 1};
  ASSERT_EQ(VX_add_obj_quadratic_struct(v.ctx, 1, x2, x2, one), 0);
  const int all[3] = {0, 1, 2};
  ASSERT_EQ(VX_add_con_linear_struct_one(v.ctx, 3, 0, all, one), 0);
  ASSERT_EQ(VX_set_con_eqbnd(v.ctx, 0, 2.0), 0);
  ASSERT_EQ(VX_add_con_quadratic_struct(v.ctx, 1, c1, x2, x2, one), 0);
  ASSERT_EQ(VX_set_con_upbnd(v.ctx, 1, 0.25), 0);
  // Names are set only for the test that checks that the copy leaves them behind.
  if (names) {
    const char *cn[2] = {"plane", "cap"};
    ASSERT_EQ(VX_set_con_names_all(v.ctx, cn), 0);
  }
  // The cap means |x2| <= 0.5, so an integer x2 must be 0. The answer then moves to (1.5, 0.5, 0)
  // with f = 0.25 + 0.25 = 0.5, which is clearly apart from the 1/3 of the continuous problem.
  if (integer) {
    ASSERT_EQ(VX_set_var_type(v.ctx, 2, VPR_VARTYPE_INTEGER), 0);
  }
}

// The source is solved first, because the copy takes the patterns which that solve converts. The
// copy is then compared array by array, solved by itself, and freed while the source is still in
// use.
TEST(VxCopyProblem, ContinuousCopySolvesToTheSourceAnswerWithoutNames) {
  Vx src(3, 2);
  buildCopyModel(src, true, false);
  src.direct();
  const int rc = VX_solve(src.ctx);
  if (rc == VPR_RC_INTERNAL_FAILURE) GTEST_SKIP() << "no interior-point algorithm";
  ASSERT_EQ(rc, 0);
  EXPECT_NEAR(src.p().obj, 1.0 / 3, 1e-6);

  VPR_context *sub = vx_new_puts_subproblem(captureText, &src.out, 3);
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(vpr_guard(src.ctx, [&] { return vx_copy_problem(src.ctx, sub, 0); }), 0);
  // Owned copies of the converted patterns, no names.
  ASSERT_EQ(sub->prob.nnzJ, src.p().nnzJ);
  // A different address with equal entries shows a deep copy. With a shared array, freeing the
  // sub-context would leave the source with a dangling pointer.
  EXPECT_NE(sub->prob.jacIndexCons, src.p().jacIndexCons);
  for (long long k = 0; k < src.p().nnzJ; k++) {
    EXPECT_EQ(sub->prob.jacIndexCons[k], src.p().jacIndexCons[k]);
    EXPECT_EQ(sub->prob.jacIndexVars[k], src.p().jacIndexVars[k]);
  }
  ASSERT_EQ(sub->prob.nnzH, src.p().nnzH);
  EXPECT_EQ(sub->opt.hessopt, src.ctx->opt.hessopt);
  EXPECT_EQ(sub->opt.algorithm, VPR_ALGORITHM_DIRECT);
  EXPECT_EQ(sub->prob.namesSet, 0);
  EXPECT_EQ(sub->prob.cNames, nullptr);
  // The copy does not inherit the loaded state of the solved source, yet it carries the callback
  // in its own model record and so can evaluate the objective.
  EXPECT_EQ(sub->modelLoaded, 0);
  EXPECT_EQ(sub->modelRecord->numCallbacks, 1);

  // The multi-algorithm sub-context solves without a conversion, to the same point.
  SubsolveOutput so{};
  // The parent is linked through userParams and its multi-algorithm timers are started before the
  // sub-context solves. The structure lives on this stack frame, so it has to outlast
  // VX_solve(sub).
  so.parentCtx = src.ctx;
  sub->userParams = &so;
  startTimer(src.ctx->timers, TIMER_MULTIALG);
  startTimerCPU(src.ctx->timers, CPU_TIMER_MULTIALG);
  VPR_set_int_param(sub, VPR_PARAM_OUTLEV, 0);
  ASSERT_EQ(VX_solve(sub), 0);
  EXPECT_NEAR(sub->prob.obj, 1.0 / 3, 1e-6);
  const double xs[3] = {4.0 / 3, 1.0 / 3, 1.0 / 3};
  for (int j = 0; j < 3; j++) EXPECT_NEAR(sub->prob.x[j], xs[j], 1e-5);
  EXPECT_EQ(VX_free(&sub), 0);
  // Neither the copy nor the sub-context's solve and release may mark the source as failed.
  EXPECT_EQ(src.ctx->fatalError, 0);
}

TEST(VxCopyProblem, MixedIntegerStateAndNodeSubcontextJacobianRebuild) {
  Vx src(3, 2);
  buildCopyModel(src, false, true);
  src.direct();
  // The model is converted and solved by branch and bound, which closes its gap.
  EXPECT_EQ(VX_solve(src.ctx), 0);
  ASSERT_EQ(src.ctx->isMip, 1);
  ASSERT_EQ(src.ctx->modelLoaded, 1);
  src.ctx->fatalError = 0;
  // These values replace whatever the solve left and differ from each other, so the checks below
  // prove a copy from the source and not a coincidence with defaults or recomputed results.
  src.p().mipHasIncumbent = 1;
  src.p().mipAbsGap = 0.5;
  src.p().mipRelGap = 0.25;
  for (int j = 0; j < 3; j++) src.p().mipIncumbentX[j] = j + 10.0;

  // Kept mixed-integer state (the transformed model).
  VPR_context *keep = vx_new_puts_subproblem(nullptr, nullptr, 6);
  ASSERT_NE(keep, nullptr);
  // The last argument decides what happens to the mixed-integer state: 1 keeps types, gaps and
  // incumbent, while the 0 used for the node below resets them.
  ASSERT_EQ(vpr_guard(src.ctx, [&] { return vx_copy_problem(src.ctx, keep, 1); }), 0);
  EXPECT_EQ(keep->isMip, 1);
  EXPECT_EQ(keep->prob.xTypes[2], VPR_VARTYPE_INTEGER);
  EXPECT_EQ(keep->prob.mipAbsGap, 0.5);
  EXPECT_EQ(keep->prob.mipRelGap, 0.25);
  EXPECT_EQ(keep->prob.mipHasIncumbent, 1);
  ASSERT_NE(keep->prob.mipIncumbentX, nullptr);
  // The incumbent was filled with j + 10, so entry 2 must be 12.
  EXPECT_EQ(keep->prob.mipIncumbentX[2], 12.0);
  EXPECT_EQ(VX_free(&keep), 0);

  // A node relaxation: continuous, and its first solve rebuilds the Jacobian from the copied
  // block to the source's merged pattern, then solves the relaxation.
  VPR_context *node = vx_new_puts_subproblem(nullptr, nullptr, 1);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(vpr_guard(src.ctx, [&] { return vx_copy_problem(src.ctx, node, 0); }), 0);
  EXPECT_EQ(node->isMip, 0);
  EXPECT_EQ(node->prob.xTypes[2], 0);
  // The gap is DBL_MAX and not the source's 0.5: without an incumbent of its own the node has no
  // finite gap, and an inherited one would describe a different problem.
  EXPECT_EQ(node->prob.mipAbsGap, DBL_MAX);
  EXPECT_EQ(node->prob.mipHasIncumbent, 0);
  EXPECT_EQ(node->prob.mipIncumbentX, nullptr);
  // The source's pattern is kept as the expected result, since the node's own copy is about to be
  // removed.
  std::vector<int> cons(src.p().jacIndexCons, src.p().jacIndexCons + src.p().nnzJ);
  std::vector<int> vars(src.p().jacIndexVars, src.p().jacIndexVars + src.p().nnzJ);
  // Both index arrays are released and the count is set to zero together. That puts the node in
  // the state of having no Jacobian pattern, which makes its solve rebuild one; a count left at
  // its old value would point past freed arrays.
  vpr_free_int(&node->prob.jacIndexCons);
  vpr_free_int(&node->prob.jacIndexVars);
  node->prob.nnzJ = 0;
  VPR_set_int_param(node, VPR_PARAM_OUTLEV, 0);
  const int rc = VX_solve(node);
  // The count is asserted before the vectors below are built, because they read cons.size()
  // entries from the rebuilt arrays.
  ASSERT_EQ(node->prob.nnzJ, (long long)cons.size());
  EXPECT_EQ(std::vector<int>(node->prob.jacIndexCons, node->prob.jacIndexCons + cons.size()), cons);
  EXPECT_EQ(std::vector<int>(node->prob.jacIndexVars, node->prob.jacIndexVars + vars.size()), vars);
  // The pattern is checked whatever the solve returned. Only the answer is skipped on an internal
  // failure, and 1/3 instead of 0.5 shows that x2 was no longer held to integers.
  if (rc != VPR_RC_INTERNAL_FAILURE) {
    EXPECT_EQ(rc, 0);
    EXPECT_NEAR(node->prob.obj, 1.0 / 3, 1e-6);
  }
  EXPECT_EQ(VX_free(&node), 0);
}

TEST(VxCopyProblem, LeastSquaresAndCombinedEvaluationArrays) {
  Vx src(2, 0, 3);
  // The three residuals are x0, x1 and 2 x1, one nonzero each, which gives the 3 Jacobian entries
  // expected in the copy.
  const int r[3] = {0, 1, 2}, x[3] = {0, 1, 1};
  const double a[3] = {1, 1, 2};
  ASSERT_EQ(VX_add_rsd_linear_struct(src.ctx, 3, r, x, a), 0);
  ASSERT_EQ(VX_solve(src.ctx), 0);
  src.ctx->fatalError = 0;
  ASSERT_EQ(src.ctx->isLsq, 1);
  VPR_context *sub = vx_new_puts_subproblem(nullptr, nullptr, 2);
  ASSERT_EQ(vpr_guard(src.ctx, [&] { return vx_copy_problem(src.ctx, sub, 0); }), 0);
  EXPECT_EQ(sub->isLsq, 1);
  EXPECT_EQ(sub->prob.lsqNumRes, 3);
  ASSERT_EQ(sub->prob.lsqNnzJ, 3);
  EXPECT_NE(sub->prob.rsdJac, nullptr);
  // The value array must be the copy's own, since an evaluation in the sub-context would otherwise
  // overwrite the source's residual derivatives.
  EXPECT_NE(sub->prob.rsdJac, src.p().rsdJac);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(sub->prob.rsdJacIndexRsds[k], src.p().rsdJacIndexRsds[k]);
    EXPECT_EQ(sub->prob.rsdJacIndexVars[k], src.p().rsdJacIndexVars[k]);
  }
  EXPECT_EQ(VX_free(&sub), 0);

  // eval_fcga 1 with a user gradient: the copy gets combined-evaluation arrays of n and nnzJ.
  Vx g(3, 2);
  buildCopyModel(g, false, false);
  VPR_set_int_param(g.ctx, VPR_PARAM_EVAL_FCGA, 1);
  // The model is converted and solved; how the solve ends does not matter here (no input or
  // call error, which are the codes from -500 down).
  ASSERT_GT(VX_solve(g.ctx), -500);
  // The source must have the combined arrays itself first; otherwise the checks on the copy would
  // say nothing.
  ASSERT_NE(g.ctx->ev.fcgaObjGrad, nullptr);
  sub = vx_new_puts_subproblem(nullptr, nullptr, 2);
  ASSERT_EQ(vpr_guard(g.ctx, [&] { return vx_copy_problem(g.ctx, sub, 0); }), 0);
  EXPECT_NE(sub->ev.fcgaObjGrad, nullptr);
  EXPECT_NE(sub->ev.fcgaJac, nullptr);
  // malloc_usable_size returns at least the requested size and often more because of rounding, so
  // this can only be a lower bound: the array holds nnzJ doubles or more.
  EXPECT_GE(malloc_usable_size(sub->ev.fcgaJac) / sizeof(double), (size_t)g.p().nnzJ);
  EXPECT_EQ(VX_free(&sub), 0);
}

TEST(VxCopyProblem, ClassicSourceIsDefinedAgainWithItsSetters) {
  for (int withExtras = 0; withExtras < 2; withExtras++) {
    SCOPED_TRACE(withExtras);
    // The source is defined through the classic interface and never solved, so the copy has to
    // work from the definition alone.
    VPR_context *src = VPR_new_puts(nullptr, nullptr);
    VPR_set_int_param(src, VPR_PARAM_OUTLEV, 0);
    ASSERT_EQ(VPR_set_int_param(src, VPR_PARAM_HESSOPT, 2), 0);
    const double lo[3] = {0, 0, 0}, up[3] = {VPR_INFBOUND, VPR_INFBOUND, VPR_INFBOUND};
    const double clo[1] = {1}, cup[1] = {1};
    const int ct[1] = {VPR_CONTYPE_LINEAR}, jv[3] = {0, 1, 2}, jc[3] = {0, 0, 0};
    ASSERT_EQ(VPR_init_problem(src, 3, 0, VPR_OBJTYPE_GENERAL, lo, up, 1, ct, clo, cup, 3, jv, jc,
                               0, nullptr, nullptr, nullptr, nullptr),
              0);

    // The second pass adds a complementarity pair of x0 and x1 and separate tolerances. The first
    // pass without them shows that the copy does not invent either one.
    if (withExtras) {
      const int l1[1] = {0}, l2[1] = {1};
      ASSERT_EQ(VPR_addcompcons(src, 1, l1, l2), 0);
      const double ctol[1] = {1e-3}, xtol[3] = {1e-4, 2e-4, 3e-4}, cctol[1] = {5e-5};
      ASSERT_EQ(VPR_set_feastols(src, ctol, xtol, cctol), 0);
    }
    VPR_context *dst = VPR_new_puts_subproblem(nullptr, nullptr, 3);
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(vx_copy_problem(src, dst, 0), 0);
    EXPECT_EQ(dst->problemDefined, 1);
    EXPECT_EQ(dst->prob.n, 3);
    EXPECT_EQ(dst->prob.nnzJ, 3);
    EXPECT_EQ(dst->opt.hessopt, 2);
    EXPECT_EQ(dst->threadingInitialized, 1);
    EXPECT_EQ(dst->prob.numCompCons, withExtras ? 1 : 0);
    EXPECT_EQ(dst->prob.feasTolsSet, withExtras);
    if (withExtras) {
      // The last of three different tolerances is checked, which a copy that stopped early or
      // repeated one value would fail.
      EXPECT_EQ(dst->prob.xFeasTols[2], 3e-4);
      EXPECT_EQ(dst->prob.ccIndexList2[0], 1);
    }
    VPR_free(&dst);
    VPR_free(&src);
  }
}

// ---------------------------------------------------------------------------------------------
// Result queries
// ---------------------------------------------------------------------------------------------

TEST(VxResults, IndexedGettersCheckCountsIndicesAndOrder) {
  Vx v(2, 3);
  const double cv[3] = {1.5, -2.5, 7.0};
  double out[4] = {-9, -9, -9, -9};
  const int idx[2] = {2, 0};
  // The constraint values are written straight into the problem's array, so the getters can be
  // checked with known numbers and without a solve.
  ASSERT_NE(v.p().c, nullptr);
  for (int i = 0; i < 3; i++) v.p().c[i] = cv[i];
  // Results follow the order of the index list and not of the constraints: {2, 0} gives 7.0 and
  // then 1.5.
  EXPECT_EQ(VX_get_con_values(v.ctx, 2, idx, out), 0);
  EXPECT_EQ(out[0], 7.0);
  EXPECT_EQ(out[1], 1.5);
  double one = 0;
  EXPECT_EQ(VX_get_con_value(v.ctx, 1, &one), 0);
  EXPECT_EQ(one, -2.5);
  double all[3];
  EXPECT_EQ(VX_get_con_values_all(v.ctx, all), 0);
  EXPECT_EQ(all[2], 7.0);

  struct Case {
    const char *name;
    int count;
    std::vector<int> idx;
    int rc;
    const char *text;
    int written;
  } cases[] = {
      {"count above m", 4, {0, 1, 2, 0}, -526,
       "ERROR: The number of constraints passed to VX_get_con_values() must not exceed 3.\n", 0},
      {"negative count", -1, {0}, -526,
       "ERROR: The number of constraints passed to VX_get_con_values() must be non-negative.\n", 0},
      {"index m after a good one", 2, {0, 3}, -510,
       "ERROR: Constraint index 3 outside of range.\n"
       "       The index should be less than 3 and non-negative.\n", 1},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    double o[4] = {-9, -9, -9, -9};
    v.take();
    EXPECT_EQ(VX_get_con_values(v.ctx, tc.count, tc.idx.data(), o), tc.rc);
    EXPECT_EQ(v.take(), tc.text);
    EXPECT_EQ(v.ctx->ps.returnCode, tc.rc);
    // These refusals set a return code but do not mark the context, so one context can serve all
    // cases, unlike those of VX_add_con_L2norm.
    EXPECT_EQ(v.ctx->fatalError, 0);
    // Indices are checked one at a time while values are written. For {0, 3} the 1.5 of constraint
    // 0 is already stored when index 3 fails, so after an error the caller's array may be partly
    // overwritten.
    EXPECT_EQ(o[0], tc.written ? 1.5 : -9);
    EXPECT_EQ(o[1], -9);
  }
  EXPECT_EQ(VX_get_con_values(v.ctx, 1, nullptr, out), -517);
  EXPECT_EQ(v.take(), "ERROR: Parameter indexCons passed to VX_get_con_values() is NULL.\n");
  // Asking for residuals in a model without any does mark the context, and the calls below depend
  // on that state.
  EXPECT_EQ(VX_get_rsd_values(v.ctx, 1, idx, out), VPR_RC_CALL_NOT_ALLOWED);  // no residuals
  EXPECT_EQ(v.ctx->fatalError, 1);
  // After a refusal that marks the context, the types still answer, the values do not.
  int types[3] = {9, 9, 9};
  EXPECT_EQ(VX_get_con_types_all(v.ctx, types), 0);
  EXPECT_EQ(types[0], -1);
  EXPECT_EQ(VX_get_con_values(v.ctx, 1, idx, out), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(VX_get_con_values(nullptr, 1, idx, out), VPR_RC_CONTEXT_INVALID);
}

TEST(VxResults, PatternGettersHessianModesReleaseAndIncumbent) {
  Vx v(2, 1);
  const int x01[2] = {0, 1};
  const double one[2] = {1, 1};
  ASSERT_EQ(VX_add_con_linear_struct_one(v.ctx, 2, 0, x01, one), 0);
  int ic[2] = {-1, -1}, iv[2] = {-1, -1};
  double jac[2] = {-1, -1};
  // Before any solve: nothing written.
  EXPECT_EQ(VX_get_jacobian_values(v.ctx, ic, iv, jac), 0);
  // The call returned 0 although it stored nothing, so the return code alone does not tell a
  // caller that values exist.
  EXPECT_EQ(ic[0], -1);
  // The pointers are checked even when there is nothing to write.
  EXPECT_EQ(VX_get_jacobian_values(v.ctx, ic, nullptr, jac), -517);
  EXPECT_EQ(v.take(), "ERROR: Parameter indexVars passed to VX_get_jacobian_values() is NULL.\n");
  // hessopt 2 with presolve on keeps no Hessian values.
  VPR_set_int_param(v.ctx, VPR_PARAM_HESSOPT, 2);
  VPR_set_int_param(v.ctx, VPR_PARAM_PRESOLVE, 1);
  long long nnzH = -1;
  EXPECT_EQ(VX_get_hessian_nnz(v.ctx, &nnzH), 0);
  EXPECT_EQ(nnzH, 0);
  int h1[1], h2[1];
  double hv[1];
  // The result here is 1 and not 0, which tells the caller that the arrays were left without
  // values, in line with the count of 0 above.
  EXPECT_EQ(VX_get_hessian_values(v.ctx, h1, h2, hv), 1);
  // No incumbent on a continuous model: the field is written, the result is 1.
  v.ctx->mip.incumbentObj = 42.0;
  double inc = 0;
  EXPECT_EQ(VX_get_mip_incumbent_obj(v.ctx, &inc), 1);
  EXPECT_EQ(inc, 42.0);
  double xi[2];
  EXPECT_EQ(VX_get_mip_incumbent_x(v.ctx, xi), 1);
  // A NULL pointer is reported as an error before the lack of an incumbent is considered.
  EXPECT_EQ(VX_get_mip_incumbent_x(v.ctx, nullptr), -517);
  // Release text.
  char rel[16];
  // The fill makes a missing terminator visible. Six characters are requested and "Vorpex" has
  // six, so the comparison passes only if a zero was also written to rel[6]: the buffer needs one
  // byte more than the length passed.
  memset(rel, 'z', sizeof rel);
  EXPECT_EQ(VX_get_release(6, rel), 0);
  EXPECT_STREQ(rel, "Vorpex");
  EXPECT_EQ(VX_get_release(0, rel), VPR_RC_OPTION_INVALID);
  // Getters of the model record refuse a classic context.
  VPR_context *cl = VPR_new_puts(nullptr, nullptr);
  int idx[1];
  double g[1];
  EXPECT_EQ(VX_get_objgrad_values(cl, idx, g), VPR_RC_CALL_NOT_ALLOWED);
  int nnz = 0;
  EXPECT_EQ(VX_get_objgrad_nnz(cl, &nnz), VPR_RC_CALL_NOT_ALLOWED);
  VPR_free(&cl);
}

TEST(VxResults, ValuesAfterASolveMatchTheOptimum) {
  Vx v(2, 1);
  const int x01[2] = {0, 1};
  const double one[2] = {1, 1};
  // The problem is to minimize x0^2 + x1^2 on x0 + x1 = 1. By symmetry both variables are 0.5, and
  // f = 0.25 + 0.25 = 0.5.
  ASSERT_EQ(VX_add_obj_quadratic_struct(v.ctx, 2, x01, x01, one), 0);
  ASSERT_EQ(VX_add_con_linear_struct_one(v.ctx, 2, 0, x01, one), 0);
  ASSERT_EQ(VX_set_con_eqbnd(v.ctx, 0, 1.0), 0);
  v.direct();
  const int rc = VX_solve(v.ctx);
  if (rc == VPR_RC_INTERNAL_FAILURE) GTEST_SKIP() << "no interior-point algorithm";
  ASSERT_EQ(rc, 0);
  int status = -1;
  double x[2];
  ASSERT_EQ(VX_get_solution(v.ctx, &status, nullptr, x, nullptr), 0);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(x[0], 0.5, 1e-6);
  EXPECT_NEAR(x[1], 0.5, 1e-6);
  double f = 0, c = 0;
  ASSERT_EQ(VX_get_obj_value(v.ctx, &f), 0);
  EXPECT_NEAR(f, 0.5, 1e-6);
  ASSERT_EQ(VX_get_con_value(v.ctx, 0, &c), 0);
  EXPECT_NEAR(c, 1.0, 1e-8);
  long long nnzJ = 0, nnzH = 0;
  ASSERT_EQ(VX_get_jacobian_nnz(v.ctx, &nnzJ), 0);
  ASSERT_EQ(VX_get_hessian_nnz(v.ctx, &nnzH), 0);
  // Both counts are asserted before the getters fill arrays of exactly two entries.
  ASSERT_EQ(nnzJ, 2);
  ASSERT_EQ(nnzH, 2);
  int jc[2], jv[2], hr[2], hc[2];
  double jac[2], hess[2];
  ASSERT_EQ(VX_get_jacobian_values(v.ctx, jc, jv, jac), 0);
  EXPECT_EQ(jc[0], 0);
  EXPECT_EQ(jv[1], 1);
  EXPECT_EQ(jac[0], 1.0);
  EXPECT_EQ(jac[1], 1.0);
  ASSERT_EQ(VX_get_hessian_values(v.ctx, hr, hc, hess), 0);
  EXPECT_EQ(hr[1], 1);
  EXPECT_EQ(hc[1], 1);
  EXPECT_EQ(hess[0], 2.0);  // objective factor 1, constraint linear
  int gnnz = 0, gi[2];
  double gv[2], gall[2];
  ASSERT_EQ(VX_get_objgrad_nnz(v.ctx, &gnnz), 0);
  EXPECT_EQ(gnnz, 2);
  ASSERT_EQ(VX_get_objgrad_values(v.ctx, gi, gv), 0);
  EXPECT_EQ(gi[1], 1);
  // The gradient is compared with the returned x and not with the ideal 1.0, so the check is about
  // both belonging to the same point and not about the accuracy of the solve.
  EXPECT_NEAR(gv[1], 2 * x[1], 1e-6);
  ASSERT_EQ(VX_get_objgrad_values_all(v.ctx, gall), 0);
  EXPECT_NEAR(gall[0], 2 * x[0], 1e-6);
  int iters = 0, fc = -1;
  EXPECT_EQ(VX_get_number_iters(v.ctx, &iters), 0);
  EXPECT_GT(iters, 0);
  EXPECT_EQ(VX_get_number_FC_evals(v.ctx, &fc), 0);
  // The model has no callbacks, so zero evaluations are acceptable; starting from -1 shows that
  // the getter wrote something.
  EXPECT_GE(fc, 0);
  double feas = -1;
  EXPECT_EQ(VX_get_abs_feas_error(v.ctx, &feas), 0);
  EXPECT_LE(feas, 1e-6);
  int nv = 0, nc = 0, ot = 9;
  EXPECT_EQ(VX_get_number_vars(v.ctx, &nv), 0);
  EXPECT_EQ(VX_get_number_cons(v.ctx, &nc), 0);
  EXPECT_EQ(VX_get_obj_type(v.ctx, &ot), 0);
  // Two variables and one constraint give 2 * 10 + 1 = 21, so one comparison covers both counts.
  EXPECT_EQ(nv * 10 + nc, 21);
  EXPECT_EQ(ot, 2);
}

TEST(VxResults, LeastSquaresResidualsAtTheReturnedPoint) {
  // r_i = x0 + i x1 - y_i, y = (1, 2, 2, 4): independent check of the residual values at the
  // returned point, and of the merged residual-Jacobian pattern.
  Vx v(2, 0, 4);
  // The last triplet gives residual 0 a coefficient of zero for x1. It stays in the pattern, which
  // is why 8 entries are expected below and not 7.
  const int r[8] = {0, 1, 1, 2, 2, 3, 3, 0}, x[8] = {0, 0, 1, 0, 1, 0, 1, 1};
  const double a[8] = {1, 1, 1, 1, 2, 1, 3, 0};
  ASSERT_EQ(VX_add_rsd_linear_struct(v.ctx, 8, r, x, a), 0);
  // The constants are added to the residuals, so the data y enters with its sign reversed.
  const double y[4] = {-1, -2, -2, -4};
  ASSERT_EQ(VX_add_rsd_constants_all(v.ctx, y), 0);
  v.direct();
  const int rc = VX_solve(v.ctx);
  if (rc == VPR_RC_INTERNAL_FAILURE) GTEST_SKIP() << "no interior-point algorithm";
  ASSERT_EQ(rc, 0);
  double xs[2], rs[4];
  ASSERT_EQ(VX_get_solution(v.ctx, nullptr, nullptr, xs, nullptr), 0);
  // Unconstrained least squares of a line through (0,1), (1,2), (2,2), (3,4): slope 0.9, 0.9.
  EXPECT_NEAR(xs[0], 0.9, 1e-5);
  // The normal equations are 4 a + 6 b = 9 and 6 a + 14 b = 18 with determinant 20, so a = (126 -
  // 108) / 20 = 0.9 and b = (72 - 54) / 20 = 0.9.
  EXPECT_NEAR(xs[1], 0.9, 1e-5);
  ASSERT_EQ(VX_get_rsd_values_all(v.ctx, rs), 0);
  const double yy[4] = {1, 2, 2, 4};
  for (int i = 0; i < 4; i++) EXPECT_NEAR(rs[i], xs[0] + i * xs[1] - yy[i], 1e-10);
  long long nnz = 0;
  ASSERT_EQ(VX_get_rsd_jacobian_nnz(v.ctx, &nnz), 0);
  ASSERT_EQ(nnz, 8);
  int ri[8], vi[8];
  double jv[8];
  ASSERT_EQ(VX_get_rsd_jacobian_values(v.ctx, ri, vi, jv), 0);
  // The last entry is now residual 3 with x1, although the call ended with residual 0: the merged
  // pattern is not in the order in which the terms were given.
  EXPECT_EQ(ri[7], 3);
  EXPECT_EQ(vi[7], 1);
  int nr = 0;
  EXPECT_EQ(VX_get_number_rsds(v.ctx, &nr), 0);
  EXPECT_EQ(nr, 4);
  double one = 0;
  // With 4 residuals the index 4 is the first one out of range. Residual indices have their own
  // code -532, next to -510 for constraints.
  const int bad = 4;
  v.take();
  EXPECT_EQ(VX_get_rsd_values(v.ctx, 1, &bad, &one), -532);
  EXPECT_EQ(v.take(), "ERROR: Residual index 4 outside of range.\n"
                      "       The index should be less than 4 and non-negative.\n");
}

TEST(VxResults, OptionFunctionsActOnTheModelContext) {
  Vx v(1, 0);
  // The default is remembered before any change, so the reset can be checked without writing its
  // value into the test.
  const int defaultHessopt = v.ctx->opt.hessopt;
  int id = -1, iv = -1;
  ASSERT_EQ(VX_get_param_id(v.ctx, "hessopt", &id), 0);
  EXPECT_EQ(id, VPR_PARAM_HESSOPT);
  ASSERT_EQ(VX_set_int_param_by_name(v.ctx, "hessopt", 3), 0);
  EXPECT_EQ(v.ctx->opt.hessopt, 3);
  ASSERT_EQ(VX_get_int_param(v.ctx, id, &iv), 0);
  EXPECT_EQ(iv, 3);
  ASSERT_EQ(VX_set_double_param_by_name(v.ctx, "opttol", 1e-9), 0);
  double dv = 0;
  ASSERT_EQ(VX_get_double_param_by_name(v.ctx, "opttol", &dv), 0);
  EXPECT_EQ(dv, 1e-9);
  ASSERT_EQ(VX_set_char_param_by_name(v.ctx, "algorithm", "direct"), 0);
  EXPECT_EQ(v.ctx->opt.algorithm, VPR_ALGORITHM_DIRECT);
  char name[32];
  ASSERT_EQ(VX_get_param_name(v.ctx, id, name, sizeof name), 0);
  EXPECT_STREQ(name, "hessopt");
  // Saved and loaded options files round-trip through the model context.
  char path[] = "/tmp/vx_optsXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp creates the file and fills in its name. Only the name is needed from here on, so the
  // descriptor is closed before the library writes to that path.
  close(fd);
  ASSERT_EQ(VX_save_param_file(v.ctx, path), 0);
  // Without the reset between saving and loading, the values checked at the end could simply be
  // the ones set earlier.
  ASSERT_EQ(VX_reset_params_to_defaults(v.ctx), 0);
  EXPECT_EQ(v.ctx->opt.hessopt, defaultHessopt);
  ASSERT_EQ(VX_load_param_file(v.ctx, path), 0);
  EXPECT_EQ(v.ctx->opt.hessopt, 3);
  // The comparison is exact, so the file has to hold enough digits for 1e-9 to read back as the
  // same double.
  EXPECT_EQ(v.ctx->opt.opttol, 1e-9);
  remove(path);
}

}  // namespace
