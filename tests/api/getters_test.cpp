// Classic getters: before any solve, with NULL destinations, with a bad context, and what they
// report from the fields a solve writes.
#include <cmath>

#include "api/classic_fixture.h"

// One context goes through two states, empty and then defined, with no solve in between. The
// destinations are filled with marker values (99, 9, 7) first, so a getter that writes can be told
// from one that leaves the memory alone: status and obj must become 0, while x and out must keep
// their fill.
TEST(Getters, BeforeAnySolve) {
  CapturedContext cc;
  VPR_context *c = cc.ctx;
  // Nothing defined: counters and errors are 0 (relative errors too, never 0/0).
  EXPECT_EQ(VPR_get_number_FC_evals(c), 0);
  EXPECT_EQ(VPR_get_number_iters(c), 0);
  EXPECT_EQ(VPR_get_abs_feas_error(c), 0.0);
  EXPECT_EQ(VPR_get_rel_feas_error(c), 0.0);
  EXPECT_EQ(VPR_get_rel_opt_error(c), 0.0);
  int status = 99;
  double obj = 99;
  double x[4] = {9, 9, 9, 9};
  EXPECT_EQ(VPR_get_solution(c, &status, &obj, x, nullptr), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(obj, 0.0);
  EXPECT_EQ(x[0], 9.0);  // no x held: nothing copied
  double out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(VPR_get_constraint_values(c, out), 0);
  EXPECT_EQ(VPR_get_jacobian_values(c, out), 0);
  EXPECT_EQ(VPR_get_hessian_values(c, out), 0);
  EXPECT_EQ(out[0], 7.0);

  // Defined, not solved: the start point and multipliers are reported.
  ProblemArgs args;
  ASSERT_EQ(args.define(c), 0);
  // Seven multipliers, 3 for the constraints plus 4 for the variables.
  double lambda[7];
  EXPECT_EQ(VPR_get_solution(c, &status, &obj, x, lambda), 0);
  EXPECT_EQ(std::vector<double>(x, x + 4), args.x0);
  EXPECT_EQ(std::vector<double>(lambda, lambda + 7), args.lambda0);
  // Text accumulates until take() is called, so this one check covers the calls on the empty
  // context as well.
  EXPECT_EQ(cc.take(), "");
}

// The status and objective destinations of VPR_get_solution are required, while x and lambda may
// be left out. Each array getter has a single destination and refuses NULL.
TEST(Getters, NullDestinations) {
  CapturedContext cc;
  ASSERT_EQ(ProblemArgs().define(cc.ctx), 0);
  VPR_context *c = cc.ctx;
  int status;
  double obj;
  EXPECT_EQ(VPR_get_solution(c, nullptr, &obj, nullptr, nullptr), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(VPR_get_solution(c, &status, nullptr, nullptr, nullptr), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(VPR_get_solution(c, &status, &obj, nullptr, nullptr), 0);
  EXPECT_EQ(VPR_get_objgrad_values(c, nullptr), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(VPR_get_constraint_values(c, nullptr), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(VPR_get_jacobian_values(c, nullptr), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(VPR_lsq_get_jacobian_values(c, nullptr), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(VPR_get_hessian_values(c, nullptr), VPR_RC_NULL_ARGUMENT);
  // These refusals are silent, so the return code is the caller's sole sign of them.
  EXPECT_EQ(cc.take(), "");
}

// Getters that return a double have no separate channel for a code, so a bad context comes back as
// the value -516.0. The int getters return VPR_RC_CONTEXT_INVALID.
TEST(Getters, BadContext) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(VPR_get_number_HV_evals(nullptr), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(VPR_get_abs_opt_error(nullptr), -516.0);
  EXPECT_EQ(VPR_get_rel_feas_error(nullptr), -516.0);
  // Supplies a non-NULL destination, which leaves the context as the one thing wrong with the
  // call.
  double v;
  EXPECT_EQ(VPR_get_jacobian_values(nullptr, &v), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Fatal: VPR_get_number_HV_evals() passed NULL for vorpex context pointer.\n"
            "Fatal: VPR_get_abs_opt_error() passed NULL for vorpex context pointer.\n"
            "Fatal: VPR_get_rel_feas_error() passed NULL for vorpex context pointer.\n"
            "Fatal: VPR_get_jacobian_values() passed NULL for vorpex context pointer.\n");
}

// Each counter gets its own number, 11 to 17, so a getter that reads a neighbouring slot fails.
// The arrays follow formulas whose first or last entry can be checked by hand.
TEST(Getters, ReportTheFieldsASolveWrites) {
  CapturedContext cc;
  ASSERT_EQ(ProblemArgs().define(cc.ctx), 0);
  VPR_context *c = cc.ctx;
  // What a finished solve leaves (written here directly).
  c->counters[SC_numFCevals] = 11;
  c->counters[SC_numGAevals] = 12;
  c->counters[SC_numHevals] = 13;
  c->counters[SC_numHVevals] = 14;
  c->counters[SC_numMajorIters] = 15;
  c->counters[SC_numMinorIters] = 16;
  c->counters[SC_numCGiters] = 17;
  // The relative errors are quotients of the two fields: 3.0 / 4.0 gives 0.75 here, and 1e-3 /
  // 10.0 gives 1e-4 for optimality.
  c->ps.absFeasError = 3.0;
  c->ps.feasScale = 4.0;
  c->ps.absOptError = 1e-3;
  c->ps.optScale = 10.0;
  c->ps.returnCode = -400;
  c->prob.obj = 2.5;
  // The loop limits are the sizes of the defined problem: 6 Jacobian entries, 5 Hessian entries, 3
  // constraints and 4 variables. Writing further would overrun the context's arrays.
  for (int k = 0; k < 6; k++) c->prob.jac[k] = k + 0.5;
  for (int k = 0; k < 5; k++) c->prob.hess[k] = -k;
  for (int j = 0; j < 3; j++) c->prob.c[j] = 10.0 * j;
  for (int i = 0; i < 4; i++) c->prob.objGrad[i] = i - 1.0;

  EXPECT_EQ(VPR_get_number_FC_evals(c), 11);
  EXPECT_EQ(VPR_get_number_GA_evals(c), 12);
  EXPECT_EQ(VPR_get_number_H_evals(c), 13);
  EXPECT_EQ(VPR_get_number_HV_evals(c), 14);
  // The plain iteration count and the major iteration count are the same number, both read from
  // SC_numMajorIters.
  EXPECT_EQ(VPR_get_number_iters(c), 15);
  EXPECT_EQ(VPR_get_number_major_iters(c), 15);
  EXPECT_EQ(VPR_get_number_minor_iters(c), 16);
  EXPECT_EQ(VPR_get_number_cg_iters(c), 17);
  EXPECT_EQ(VPR_get_abs_feas_error(c), 3.0);
  EXPECT_EQ(VPR_get_rel_feas_error(c), 0.75);
  EXPECT_EQ(VPR_get_abs_opt_error(c), 1e-3);
  EXPECT_EQ(VPR_get_rel_opt_error(c), 1e-4);
  int status;
  double obj;
  EXPECT_EQ(VPR_get_solution(c, &status, &obj, nullptr, nullptr), 0);
  EXPECT_EQ(status, -400);
  EXPECT_EQ(obj, 2.5);
  double jac[6], hess[5], cv[3], g[4];
  EXPECT_EQ(VPR_get_jacobian_values(c, jac), 0);
  // The last entry is checked because it shows that the copy ran to the full length: 5 + 0.5 is
  // 5.5.
  EXPECT_EQ(jac[5], 5.5);
  EXPECT_EQ(VPR_get_hessian_values(c, hess), 0);
  EXPECT_EQ(hess[4], -4.0);
  EXPECT_EQ(VPR_get_constraint_values(c, cv), 0);
  EXPECT_EQ(cv[2], 20.0);
  EXPECT_EQ(VPR_get_objgrad_values(c, g), 0);
  EXPECT_EQ(g[0], -1.0);
  // Getters are callable while solving (from a user routine): no lock, no state test.
  pthread_mutex_lock(&c->mutex);
  // This thread already holds the mutex, as a solving thread would, so a getter that tried to lock
  // it would hang the test.
  c->isSolving = 1;
  EXPECT_EQ(VPR_get_number_FC_evals(c), 11);
  EXPECT_EQ(VPR_get_jacobian_values(c, jac), 0);
  // Cleared before the unlock, so the context is idle again when it is torn down.
  c->isSolving = 0;
  pthread_mutex_unlock(&c->mutex);
}

TEST(Getters, HessianValuesByHessopt) {
  // The application problem's values start with 4, the internal problem's with 5, so the
  // first value copied tells which of the two was reported (0: nothing copied).
  struct Case {
    int hessopt;
    int presolve;
    // A result of 1 means that no values are available for this combination, and the destination
    // stays untouched.
    int rc;
    double first;
  };
  const Case cases[] = {
      {VPR_HESSOPT_EXACT, VPR_PRESOLVE_BASIC, 0, 4.0},
      {VPR_HESSOPT_EXACT, VPR_PRESOLVE_NONE, 0, 4.0},
      {VPR_HESSOPT_BFGS, VPR_PRESOLVE_BASIC, 1, 0.0},
      {VPR_HESSOPT_BFGS, VPR_PRESOLVE_NONE, 0, 5.0},
      {VPR_HESSOPT_SR1, VPR_PRESOLVE_NONE, 0, 5.0},
      {VPR_HESSOPT_PRODUCT_FINDIFF, VPR_PRESOLVE_NONE, 1, 0.0},
      {VPR_HESSOPT_PRODUCT, VPR_PRESOLVE_NONE, 1, 0.0},
      {VPR_HESSOPT_LBFGS, VPR_PRESOLVE_NONE, 1, 0.0},
      {VPR_HESSOPT_GAUSS_NEWTON, VPR_PRESOLVE_NONE, 0, 0.0},  // no values held
  };
  // Every row gets a fresh context, because both options are set before the problem is defined.
  for (const Case &cs : cases) {
    SCOPED_TRACE(testing::Message() << "hessopt " << cs.hessopt << " presolve " << cs.presolve);
    CapturedContext cc;
    VPR_context *c = cc.ctx;
    ASSERT_EQ(VPR_set_int_param(c, VPR_PARAM_HESSOPT, cs.hessopt), 0);
    ASSERT_EQ(VPR_set_int_param(c, VPR_PARAM_PRESOLVE, cs.presolve), 0);
    ASSERT_EQ(ProblemArgs().define(c), 0);
    // The quasi-Newton values live with the internal problem.
    double internal[2] = {5.0, 6.0};
    // The context borrows a local array here. The array is declared after cc and so dies before
    // it, which is why the pointer and count are reset at the end of the body.
    c->tr.hessInternal = internal;
    c->tr.nnzHInternal = 2;
    // The application Hessian may be absent for some options, so the marker is written only where
    // storage exists.
    if (c->prob.hess) c->prob.hess[0] = 4.0;
    double out[10] = {0};
    EXPECT_EQ(VPR_get_hessian_values(c, out), cs.rc);
    // The Gauss-Newton row succeeds and still expects 0.0, so the borrowed 5.0 must not show up
    // there either.
    EXPECT_EQ(out[0], cs.first);
    c->tr.hessInternal = nullptr;
    c->tr.nnzHInternal = 0;
  }
}

// With 2 variables and 2 residuals the Jacobian has 2 * 2 = 4 values. Each reads 1.0, although no
// routine was registered and no solve has run.
TEST(Getters, LeastSquaresJacobianValues) {
  CapturedContext cc;
  ASSERT_EQ(VPR_lsq_init_problem(cc.ctx, 2, nullptr, nullptr, 2, nullptr, 0, nullptr, nullptr,
                                 nullptr, nullptr),
            0);
  double out[4];
  EXPECT_EQ(VPR_lsq_get_jacobian_values(cc.ctx, out), 0);
  EXPECT_EQ(std::vector<double>(out, out + 4), std::vector<double>(4, 1.0));
}
