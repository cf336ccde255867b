// The evaluation dispatch of a classic context: outcomes of the user routines, counting and the
// evaluation limit, least squares, Hessians and new-point notifications.
#include "eval_fixture.h"

namespace {

// Kept apart from the fixture so that the expected objective can be computed from the same point.
const double kX0[3] = {0.7, -1.3, 0.4};

// Registers one routine for values and gradients; what it returns or writes is steered by the
// RoutineState passed as the user pointer.
void defineA(EvalFixture &f) {
  f.define(3, 2, ProblemA::jacCons(), ProblemA::jacVars(), {kX0[0], kX0[1], kX0[2]});
  f.ctx->func_callback = problemAFunc;
  f.ctx->grad_callback = problemAFunc;
}

// One outcome of a function evaluation. The result goes to the caller, evalOk says whether the
// values are defined, and state and returnCode say whether the solve is over; the rows show that
// these vary independently.
struct FcCase {
  const char *name;
  int funcCode;
  // The table also uses 3 for a NaN objective and 4 for an infinite constraint.
  int nan;  // 1 NaN in c, 2 infinite objective
  int debug;
  int result, evalOk, state, returnCode;
  const char *message;  // expected log, byte for byte
};

}  // namespace

// The rows fall into groups. A code of zero or above is a success. A -502 or a non-finite value
// marks the point undefined but leaves the solve running, with return code 0. The stop and limit
// codes are stored as they are. Another negative code prints an error and stores -500, while the
// caller still receives the routine's own code.
TEST(EvalDispatch, FunctionOutcomesTable) {
  const FcCase cases[] = {
      {"success", 0, 0, 0, 0, 1, EVALFC, 0, ""},
      {"positive code", 3, 0, 0, 0, 1, EVALFC, 0, ""},
      {"evaluation error", -502, 0, 0, -502, 0, EVALFC, 0, ""},
      {"evaluation error, debug problem", -502, 0, 1, -502, 0, EVALFC, 0,
       "WARNING: Evaluation error occurred in user routine for func_callback.\n"},
      {"NaN constraint", 0, 1, 0, -502, 0, EVALFC, 0, ""},
      {"infinite objective", 0, 2, 1, -502, 0, EVALFC, 0,
       "WARNING: Evaluation error occurred in user routine for func_callback.\n"},
      {"NaN objective", 0, 3, 0, -502, 0, EVALFC, 0, ""},
      {"infinite constraint", 0, 4, 0, -502, 0, EVALFC, 0, ""},
      {"user stop", -504, 0, 0, -504, 1, 5, -504, ""},
      {"time-limit code", -411, 0, 0, -411, 1, EVALFC, -411, ""},
      {"evaluation-limit code", -402, 0, 0, -402, 1, EVALFC, -402, ""},
      {"other failure", -7, 0, 0, -7, 1, 5, -500,
       "ERROR: User routine for func_callback returned -7.\n"
       "       Could not evaluate objective or constraints at the current point.\n"},
      {"failure wins over NaN", -3, 1, 0, -3, 1, 5, -500,
       "ERROR: User routine for func_callback returned -3.\n"
       "       Could not evaluate objective or constraints at the current point.\n"},
  };
  // Each row gets a fresh context, so neither counters nor state carry over.
  for (const FcCase &tc : cases) {
    SCOPED_TRACE(tc.name);
    EvalFixture f;
    defineA(f);
    f.ctx->opt.debug = tc.debug;
    RoutineState st;
    st.funcCode = tc.funcCode;
    st.nanInC = tc.nan;
    // Starts from EVALFC so that a change to state 5 is visible, as is its absence.
    f.ctx->ps.solveState = EVALFC;
    double obj = 0;
    int r = callbackForFC(f.ctx, EVALFC, f.ctx->prob.x, nullptr, &obj, f.ctx->prob.c, f.ctx->prob.objGrad,
                          f.ctx->prob.jac, nullptr, nullptr, &st);
    EXPECT_EQ(r, tc.result);
    EXPECT_EQ(f.ctx->ps.evalOk, tc.evalOk);
    EXPECT_EQ(f.ctx->ps.solveState, tc.state);
    EXPECT_EQ(f.ctx->ps.returnCode, tc.returnCode);
    // Equality, not a search: a row with an empty message requires complete silence. An evaluation
    // error is mentioned just in the rows with debug set.
    EXPECT_EQ(f.out, tc.message);
    // A failed evaluation counts as well, since the user routine was called.
    EXPECT_EQ(f.ctx->counters[SC_numFCevals], 1);
    if (tc.result == 0) {
      EXPECT_TRUE(closeRel(obj, ProblemA::f(kX0), 1e-15));
    }
  }
}

// Gradient and Hessian calls use the opposite convention to function evaluations: 1 is success and
// 0 is failure. They are also stricter. A -502 ends the solve here and is kept as the return code,
// whereas the user stop -504 is stored as -500.
TEST(EvalDispatch, DerivativeOutcomesTable) {
  struct Case {
    const char *name;
    int which;  // 0 gradient, 1 Hessian
    int code;
    int result, returnCode;
  } cases[] = {
      {"gradient success", 0, 0, 1, 0},   {"gradient -502", 0, -502, 0, -502},
      {"gradient -504", 0, -504, 0, -500}, {"gradient -9", 0, -9, 0, -500},
      {"Hessian success", 1, 0, 1, 0},    {"Hessian -502", 1, -502, 0, -502},
      {"Hessian -504", 1, -504, 0, -500},  {"Hessian -1", 1, -1, 0, -500},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    EvalFixture f;
    defineA(f);
    f.defineHessian(ProblemAHessian::rows(), ProblemAHessian::cols());
    f.ctx->hess_callback = problemAHess;
    RoutineState st;
    // Both codes are set, but a row calls just one of the two routines.
    st.gradCode = st.hessCode = tc.code;
    // The state the call starts from, which a success must leave as it is and a failure must turn
    // into 5.
    f.ctx->ps.solveState = tc.which ? EVALH : EVALGA;
    ProblemData &p = f.ctx->prob;
    double obj = 0;
    int r = tc.which ? callbackForH(f.ctx, EVALH, p.x, p.lambda, &obj, p.c, p.objGrad, p.jac, p.hess, nullptr, &st)
                     : callbackForGA(f.ctx, p.x, nullptr, &obj, p.c, p.objGrad, p.jac, nullptr, nullptr, &st);
    EXPECT_EQ(r, tc.result);
    EXPECT_EQ(f.ctx->ps.returnCode, tc.returnCode);
    if (tc.code < 0) {
      const char *routine = tc.which ? "hess_callback" : "grad_callback";
      const char *what = tc.which ? "second" : "first";
      // Both routines share one message, which differs in the routine's name, its code and the
      // order of the derivatives.
      std::string expected = std::string("ERROR: User routine for ") + routine + " returned " +
                             std::to_string(tc.code) + ".\n       Could not evaluate " + what +
                             " derivatives at the current point.\n       No further progress can be made.\n";
      EXPECT_EQ(f.out, expected);
      EXPECT_EQ(f.ctx->ps.solveState, 5);
    } else {
      EXPECT_EQ(f.out, "");
      EXPECT_EQ(f.ctx->ps.solveState, tc.which ? EVALH : EVALGA);
    }
  }
}

// A missing routine and two competing routines are both setup errors: state 5, return code -500
// and one message. The direct result still follows the convention of the operation, -500 for
// function values and 0 for the others.
TEST(EvalDispatch, MissingOrConflictingRoutines) {
  struct Case {
    const char *name;
    // 0 registers nothing, 1 a function and a vector residual routine, 2 a per-residual and a
    // vector residual routine, 3 a gradient and a residual Jacobian routine.
    int setup;  // what is registered
    int op;     // 0 function, 1 gradient, 2 Hessian, 3 new point
    const char *message;
  } cases[] = {
      {"no function routine", 0, 0, "ERROR: User routine for func_callback and nlsres_callback undefined.\n"},
      {"function and vector residual", 1, 0, "ERROR: User routine for func_callback and nlsres_callback both defined.\n"},
      {"per-residual and vector residual", 2, 0, "ERROR: User routine for nlsres_callback and vnlsres_callback both defined.\n"},
      {"no gradient routine", 0, 1, "ERROR: User routine for grad_callback undefined.\n"},
      {"gradient and residual Jacobian", 3, 1,
       "ERROR: User routine for grad_callback and nonlinear least-squares residuals jacobian both defined.\n"},
      {"no Hessian routine", 0, 2, "ERROR: User routine for hess_callback undefined.\n"},
      {"no new-point routine", 0, 3, "ERROR: User routine for newpt_callback undefined.\n"},
  };
  // These do no work: what matters is that they are registered, because the conflict must be found
  // before a routine is used.
  auto vres = [](const int, const int, const int, const double *const, double *const, double *const, void *) { return 0; };
  auto nres = [](const int, const int, const int, const int, const double *const, double *const, double *const,
                 const int, double *const, void *) { return 0; };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    EvalFixture f;
    f.define(3, 2, ProblemA::jacCons(), ProblemA::jacVars(), {0.1, 0.2, 0.3});
    if (tc.setup == 1) {
      f.ctx->func_callback = problemAFunc;
      f.ctx->vnlsres_callback = vres;
    } else if (tc.setup == 2) {
      f.ctx->nlsres_callback = nres;
      f.ctx->vnlsres_callback = vres;
    } else if (tc.setup == 3) {
      f.ctx->grad_callback = problemAFunc;
      f.ctx->vnlsjac_callback = vres;
    }
    ProblemData &p = f.ctx->prob;
    double obj = 0;
    int r;
    if (tc.op == 0) {
      r = callbackForFC(f.ctx, EVALFC, p.x, nullptr, &obj, p.c, p.objGrad, p.jac, nullptr, nullptr, nullptr);
      EXPECT_EQ(r, -500);
    } else if (tc.op == 1) {
      r = callbackForGA(f.ctx, p.x, nullptr, &obj, p.c, p.objGrad, p.jac, nullptr, nullptr, nullptr);
      EXPECT_EQ(r, 0);
    } else if (tc.op == 2) {
      r = callbackForH(f.ctx, EVALH, p.x, p.lambda, &obj, p.c, p.objGrad, p.jac, p.hess, nullptr, nullptr);
      EXPECT_EQ(r, 0);
    } else {
      r = callbackForNewPoint(f.ctx, f.ctx, p.x, p.lambda, p.c, p.objGrad, 0.0, p.jac, nullptr);
      EXPECT_EQ(r, 0);
    }
    EXPECT_EQ(f.out, tc.message);
    EXPECT_EQ(f.ctx->ps.solveState, 5);
    EXPECT_EQ(f.ctx->ps.returnCode, -500);
    // Nothing was evaluated, so nothing may be counted.
    EXPECT_EQ(f.ctx->counters[SC_numFCevals], 0);
  }
}

// With a limit of 3 the first two evaluations return 0 and the third returns the limit code, so
// the evaluation that reaches the limit is the one that reports it.
TEST(EvalDispatch, EvaluationLimitAtExactlyTheKthEvaluation) {
  EvalFixture f;
  defineA(f);
  f.ctx->opt.maxfevals = 3;
  RoutineState st;
  ProblemData &p = f.ctx->prob;
  double obj;
  for (int k = 1; k <= 2; k++)
    EXPECT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &obj, p.c, nullptr, nullptr, nullptr, nullptr, &st), 0);
  f.ctx->ps.solveState = EVALFC;
  EXPECT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &obj, p.c, nullptr, nullptr, nullptr, nullptr, &st), -412);
  EXPECT_EQ(f.ctx->ps.returnCode, -412);
  EXPECT_EQ(f.ctx->ps.solveState, EVALFC);  // the limit leaves the state to the algorithm
  // Feasibility of the current point picks the code: -412 without it, -402 with it.
  f.ctx->isFeasibleNow = 1;
  // A further evaluation beyond the limit reports a limit code again, and still prints nothing.
  EXPECT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &obj, p.c, nullptr, nullptr, nullptr, nullptr, &st), -402);
  EXPECT_EQ(f.out, "");
}

// The evaluation that reaches the limit may itself fail (the routine reports -502, or writes a
// NaN or infinite value): the limit code ends the solve, but the values stay marked undefined, so
// that no algorithm accepts that point as its last one.
TEST(EvalDispatch, EvaluationLimitKeepsAnEvaluationErrorMarked) {
  // The last row is the counterpart of the others: with defined values the limit code is the same,
  // but evalOk stays 1.
  struct Case {
    const char *name;
    int funcCode;
    double nanInC;
    int evalOk;  // after the limited evaluation
  } cases[] = {
      {"routine reports -502", VPR_RC_EVALUATION_FAILURE, 0, 0},
      {"NaN constraint value", 0, 1, 0},
      {"infinite objective", 0, 2, 0},
      {"defined values", 0, 0, 1},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    EvalFixture f;
    defineA(f);
    // With a limit of 2 the first evaluation is an ordinary success, and the second both reaches
    // the limit and carries the fault of the row.
    f.ctx->opt.maxfevals = 2;
    f.ctx->isFeasibleNow = 1;
    RoutineState st;
    ProblemData &p = f.ctx->prob;
    double obj;
    EXPECT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &obj, p.c, nullptr, nullptr, nullptr, nullptr, &st), 0);
    // Confirms that the mark was 1 beforehand, so a 0 at the end must come from the second
    // evaluation.
    EXPECT_EQ(f.ctx->ps.evalOk, 1);
    // Changes the routine's behavior between the two calls, through the state object it gets as
    // user pointer.
    st.funcCode = tc.funcCode;
    st.nanInC = tc.nanInC;
    f.ctx->ps.solveState = EVALFC;
    EXPECT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &obj, p.c, nullptr, nullptr, nullptr, nullptr, &st), -402);
    // The limit code wins over the evaluation error as the reason for stopping; the error survives
    // in evalOk alone.
    EXPECT_EQ(f.ctx->ps.returnCode, -402);
    EXPECT_EQ(f.ctx->ps.solveState, EVALFC);
    EXPECT_EQ(f.ctx->ps.evalOk, tc.evalOk);
  }
}

// The limit belongs to single solves. A top-level context that runs other solves (multistart,
// multi-algorithm, tuner, branch and bound) does not apply it, while the sub-solves of multistart
// and tuner do. A limit of zero or below switches it off.
TEST(EvalDispatch, WhichContextsApplyTheLimit) {
  struct Case {
    const char *name;
    void (*setup)(VPR_context *);
    bool applies;
  } cases[] = {
      {"plain solve", [](VPR_context *) {}, true},
      {"limit 0 means none", [](VPR_context *c) { c->opt.maxfevals = 0; }, false},
      {"negative limit means none", [](VPR_context *c) { c->opt.maxfevals = -5; }, false},
      {"top-level multistart", [](VPR_context *c) { c->opt.ms_enable = 1; }, false},
      {"top-level multi-algorithm", [](VPR_context *c) { c->opt.algorithm = 5; }, false},
      {"top-level tuner", [](VPR_context *c) { c->opt.tuner = 1; }, false},
      {"mixed-integer branch and bound", [](VPR_context *c) { c->isMip = 1; c->opt.mip_method = 1; }, false},
      {"mixed-integer SQP", [](VPR_context *c) { c->isMip = 1; c->opt.mip_method = 3; }, true},
      {"multistart sub-solve", [](VPR_context *c) { c->opt.ms_enable = 1; c->isMultistartSub = 1; }, true},
      {"tuner sub-solve", [](VPR_context *c) { c->opt.tuner = 1; c->isTunerSub = 1; }, true},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    EvalFixture f;
    defineA(f);
    f.ctx->opt.maxfevals = 1;
    // Runs after the limit is set to 1, since some rows overwrite it.
    tc.setup(f.ctx);
    RoutineState st;
    double obj;
    ProblemData &p = f.ctx->prob;
    int r = callbackForFC(f.ctx, EVALFC, p.x, nullptr, &obj, p.c, nullptr, nullptr, nullptr, nullptr, &st);
    // The point is not marked feasible, so the limit shows as -412. With a limit of 1 the very
    // first evaluation decides.
    EXPECT_EQ(r, tc.applies ? -412 : 0);
  }
}

// The count depends on gradopt even though the same routine is called. With 10 variables, option 1
// counts one gradient evaluation, option 4 counts 10 function evaluations, one per variable, and
// option 5 counts 20, two per variable.
TEST(EvalDispatch, GradientCountsFollowGradopt) {
  struct Case {
    int gradopt, fc, ga;
  } cases[] = {{1, 0, 1}, {4, 10, 0}, {5, 20, 0}};
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.gradopt);
    EvalFixture f;
    f.define(10, 0, {}, {}, std::vector<double>(10, 0.5));
    f.ctx->grad_callback = [](const int, const int n, const int, const int, const int, const double *const x,
                              const double *const, double *const, double *const, double *const g, double *const,
                              double *const, double *const, void *) {
      for (int i = 0; i < n; i++) g[i] = 2 * x[i];
      return 0;
    };
    f.ctx->opt.gradopt = tc.gradopt;
    ProblemData &p = f.ctx->prob;
    double obj = 0;
    EXPECT_EQ(callbackForGA(f.ctx, p.x, nullptr, &obj, p.c, p.objGrad, p.jac, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(f.ctx->counters[SC_numFCevals], tc.fc);
    EXPECT_EQ(f.ctx->counters[SC_numGAevals], tc.ga);
    // The gradient entry is 2 * 0.5 = 1 for each option, so the options differ in the counting and
    // not in the values.
    EXPECT_EQ(p.objGrad[3], 1.0);
  }
}

namespace {

// Residuals r_i = a_i x0 + x1^2 - b_i (3 residuals, 2 variables), dense residual Jacobian.
const double kA[3] = {1.0, 2.0, -1.0}, kB[3] = {0.5, -1.0, 2.0};

// Vector form: a single call fills all the residuals.
int vectorResiduals(const int, const int numRes, const int, const double *const x, double *const r, double *const,
                    void *) {
  for (int i = 0; i < numRes; i++) r[i] = kA[i] * x[0] + x[1] * x[1] - kB[i];
  return 0;
}

int vectorResidualJac(const int, const int numRes, const int, const double *const x, double *const,
                      double *const j, void *) {
  for (int i = 0; i < numRes; i++) {
    // Row by row, two entries per residual, in the order of the pattern that defineLsq declares.
    j[2 * i] = kA[i];
    j[2 * i + 1] = 2 * x[1];
  }
  return 0;
}

// Per-residual form, registered for both residuals and their Jacobian and told apart by the code.
// The residual is a single number written through r, but the Jacobian pointer covers the whole
// array, so the entries of residual i go to 2i and 2i + 1.
int perResidual(const int code, const int, const int, const int, const double *const x, double *const r,
                double *const j, const int i, double *const, void *) {
  if (code == EVALFC) {
    *r = kA[i] * x[0] + x[1] * x[1] - kB[i];
  } else {
    j[2 * i] = kA[i];
    j[2 * i + 1] = 2 * x[1];
  }
  return 0;
}

void defineLsq(EvalFixture &f) {
  // The pattern is dense and ordered by residual; the Jacobian routines above count on this order.
  f.defineLsq(2, 3, {0, 0, 1, 1, 2, 2}, {0, 1, 0, 1, 0, 1}, {0.3, -0.8});
}

}  // namespace

// The two ways to supply residuals must give the same objective and gradient. At (0.3, -0.8) the
// residuals are 0.44, 2.24 and -1.66, so the objective is 0.5 * 7.9668 = 3.9834 and the gradient
// is (6.58, -1.632).
TEST(EvalDispatch, LeastSquaresObjectiveAndGradient) {
  for (int perRes = 0; perRes < 2; perRes++) {
    SCOPED_TRACE(perRes ? "per-residual routines" : "vector routines");
    EvalFixture f;
    defineLsq(f);
    if (perRes) {
      f.ctx->nlsres_callback = perResidual;
      f.ctx->nlsjac_callback = perResidual;
    } else {
      f.ctx->vnlsres_callback = vectorResiduals;
      f.ctx->vnlsjac_callback = vectorResidualJac;
    }
    ProblemData &p = f.ctx->prob;
    // Starts at a value that a sum of squares cannot give, so a result that was not written would
    // show.
    double obj = -1;
    // Evaluates residuals and their Jacobian in one call and returns 1 on success, as the gradient
    // call does.
    ASSERT_EQ(callbackForFCGA(f.ctx, p.x, nullptr, &obj, p.rsd, p.objGrad, p.rsdJac, nullptr, nullptr, nullptr), 1);
    // Independent dense computation of 0.5 |r|^2 and J^T r.
    double want = 0, g0 = 0, g1 = 0;
    for (int i = 0; i < 3; i++) {
      double r = kA[i] * p.x[0] + p.x[1] * p.x[1] - kB[i];
      want += 0.5 * r * r;
      g0 += kA[i] * r;
      g1 += 2 * p.x[1] * r;
    }
    EXPECT_TRUE(closeRel(obj, want, 1e-14));
    EXPECT_TRUE(closeRel(p.objGrad[0], g0, 1e-14));
    EXPECT_TRUE(closeRel(p.objGrad[1], g1, 1e-14));
  }
}

// An empty sum of squares is 0, and the vector routine is still called once although it has no
// residual to fill.
TEST(EvalDispatch, LeastSquaresWithoutResiduals) {
  // Static because the routine is a lambda without captures; reset so that a repeated run counts
  // from zero.
  static int vectorCalls;
  vectorCalls = 0;
  EvalFixture f;
  f.defineLsq(2, 0, {}, {}, {1.0, 2.0});
  f.ctx->vnlsres_callback = [](const int, const int, const int, const double *const, double *const, double *const,
                               void *) { return ++vectorCalls, 0; };
  // The objective starts at 5 so that the expected 0 must have been written by the call. The dummy
  // gives the residual argument a valid address although there are no residuals.
  double obj = 5, dummy = 0;
  EXPECT_EQ(callbackForFC(f.ctx, EVALFC, f.ctx->prob.x, nullptr, &obj, &dummy, nullptr, nullptr, nullptr, nullptr,
                          nullptr),
            0);
  EXPECT_EQ(obj, 0.0);
  EXPECT_EQ(vectorCalls, 1);
}

// The Gauss-Newton Hessian is the product of the residual Jacobian with its transpose, built
// without a Hessian routine. At (0.3, -0.8) the entries are 1 + 4 + 1 = 6, then 2 * (-1.6) = -3.2,
// and 3 * 2.56 = 7.68.
TEST(EvalDispatch, GaussNewtonHessianIsUpperTriangleOfJtJ) {
  EvalFixture f;
  defineLsq(f);
  f.ctx->opt.hessopt = 7;
  // Upper triangle of a 2 by 2 matrix in the order (0, 0), (0, 1), (1, 1).
  f.defineHessian({0, 0, 1}, {0, 1, 1});
  ProblemData &p = f.ctx->prob;
  // Has to come first: no residual routine is registered in this context, so the Hessian can be
  // built just from the Jacobian stored here.
  ASSERT_EQ(vectorResidualJac(2, 3, 6, p.x, nullptr, p.rsdJac, nullptr), 0);
  double obj = 0;
  EXPECT_EQ(callbackForH(f.ctx, EVALH, p.x, p.lambda, &obj, p.rsd, p.objGrad, p.rsdJac, p.hess, nullptr, nullptr), 1);
  double h00 = 0, h01 = 0, h11 = 0;
  for (int i = 0; i < 3; i++) {
    h00 += kA[i] * kA[i];
    h01 += kA[i] * 2 * p.x[1];
    h11 += 4 * p.x[1] * p.x[1];
  }
  EXPECT_TRUE(closeRel(p.hess[0], h00, 1e-14));
  EXPECT_TRUE(closeRel(p.hess[1], h01, 1e-14));
  EXPECT_TRUE(closeRel(p.hess[2], h11, 1e-14));
}

// Covers the Hessian without the objective, the Hessian-vector product, the counter each one
// raises, and the quasi-Newton case that calls no routine.
TEST(EvalDispatch, HessianRequestsAndCounts) {
  EvalFixture f;
  defineA(f);
  f.defineHessian(ProblemAHessian::rows(), ProblemAHessian::cols());
  f.ctx->hess_callback = problemAHess;
  ProblemData &p = f.ctx->prob;
  p.lambda[0] = 0.3;
  p.lambda[1] = -1.1;
  double obj = 0;
  ASSERT_EQ(callbackForH(f.ctx, EVALH_NO_F, p.x, p.lambda, &obj, p.c, p.objGrad, p.jac, p.hess, nullptr, nullptr), 1);
  double want[5];
  // The weight 0.0 drops the objective, which is what EVALH_NO_F stands for; just the constraint
  // terms with the two multipliers remain.
  ProblemAHessian::values(p.x, p.lambda, 0.0, want);
  for (int k = 0; k < 5; k++) EXPECT_EQ(p.hess[k], want[k]);
  // The vector is input and output in one: the call replaces it by the product, which is why the
  // reference below works on a second copy.
  double v[3] = {1.0, -2.0, 0.5};
  ASSERT_EQ(callbackForH(f.ctx, EVALHV, p.x, p.lambda, &obj, p.c, p.objGrad, p.jac, nullptr, v, nullptr), 1);
  double hv[3], in[3] = {1.0, -2.0, 0.5};
  ProblemAHessian::product(p.x, p.lambda, 1.0, in, hv);
  for (int k = 0; k < 3; k++) EXPECT_TRUE(closeRel(v[k], hv[k], 1e-14));
  // The request without the objective counts as a Hessian evaluation, while products have a
  // counter of their own.
  EXPECT_EQ(f.ctx->counters[SC_numHevals], 1);
  EXPECT_EQ(f.ctx->counters[SC_numHVevals], 1);
  // A quasi-Newton Hessian calls nothing.
  f.ctx->opt.hessopt = 2;
  // With the routine removed, an attempt to call it would print the error for an undefined
  // hess_callback, so the empty log below proves that none was made.
  f.ctx->hess_callback = nullptr;
  EXPECT_EQ(callbackForH(f.ctx, EVALH, p.x, p.lambda, &obj, p.c, p.objGrad, p.jac, p.hess, nullptr, nullptr), 1);
  EXPECT_EQ(f.out, "");
}

// A code of zero or above lets the solve go on. The user stop -504 is kept as the return code and
// is mentioned just with debug set; another negative code becomes -500 and is printed regardless.
TEST(EvalDispatch, NewPointOutcomes) {
  struct Case {
    int code, result, state, rc;
    int debug;
    const char *message;
  } cases[] = {
      {0, 1, 0, 0, 0, ""},
      {2, 1, 0, 0, 0, ""},
      {-504, 0, 5, -504, 0, ""},
      {-504, 0, 5, -504, 1, "\nEXIT: User routine for newptCallback returned -504.\n"},
      {-3, 0, 5, -500, 0,
       "ERROR: User routine for newptCallback returned -3.\n       User's newpoint operation failed.\n"},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.code);
    EvalFixture f;
    defineA(f);
    f.ctx->opt.debug = tc.debug;
    RoutineState st;
    st.newptCode = tc.code;
    // Returns whatever code the row stored in the state object, which arrives here as the user
    // pointer.
    f.ctx->newpt_callback = [](VPR_context_ptr, const int, const int, const int, const double *const,
                               const double *const, const double, const double *const, const double *const,
                               const double *const, void *user) { return static_cast<RoutineState *>(user)->newptCode; };
    ProblemData &p = f.ctx->prob;
    EXPECT_EQ(callbackForNewPoint(f.ctx, f.ctx, p.x, p.lambda, p.c, p.objGrad, 1.0, p.jac, &st), tc.result);
    EXPECT_EQ(f.ctx->ps.solveState, tc.state);
    EXPECT_EQ(f.ctx->ps.returnCode, tc.rc);
    EXPECT_EQ(f.out, tc.message);
  }
}

// The older routine type has writable arguments for the objective and the constraints. It must get
// copies, or a routine that writes to them would change the solver's current point data.
TEST(EvalDispatch, OldStyleNewPointRoutineGetsPrivateCopies) {
  EvalFixture f;
  defineA(f);
  f.ctx->newpoint_callback = [](const int code, const int, const int m, const int, const int, const double *const,
                                const double *const, double *const obj, double *const c, double *const objGrad,
                                double *const, double *const, double *const, void *) {
    EXPECT_EQ(code, NEWPOINT);
    // This routine type is given no gradient at a new point, so it must not rely on the pointer.
    EXPECT_EQ(objGrad, nullptr);
    *obj = 99;
    // Overwrites the values on purpose; the checks after the call expect the original 1.5 and 2.5.
    for (int i = 0; i < m; i++) c[i] = 99;
    return 0;
  };
  ProblemData &p = f.ctx->prob;
  p.c[0] = 1.5;
  p.c[1] = 2.5;
  EXPECT_EQ(callbackForNewPoint(f.ctx, f.ctx, p.x, p.lambda, p.c, p.objGrad, 4.0, p.jac, nullptr), 1);
  EXPECT_EQ(p.c[0], 1.5);
  EXPECT_EQ(p.c[1], 2.5);
}

// Residuals and their Jacobian requested on their own, first without and then with the routines.
// The two calls keep their different conventions: residuals return 0 on success and a negative
// code on failure, the Jacobian 1 and 0.
TEST(EvalDispatch, ForwardedLeastSquaresEvaluations) {
  EvalFixture f;
  defineLsq(f);
  ProblemData &p = f.ctx->prob;
  EXPECT_EQ(callbackForNLSR(f.ctx, p.x, p.rsd, nullptr, nullptr), -500);
  EXPECT_EQ(f.out, "ERROR: User routine for vectorial nls residuals undefined.\n");
  f.out.clear();
  EXPECT_EQ(callbackForNLSJ(f.ctx, p.x, p.rsd, p.rsdJac, nullptr), 0);
  EXPECT_EQ(f.out, "ERROR: User routine for nonlinear least-squares jacobian not defined.\n");
  // The same context is used after two setup errors, so the calls below also show that the earlier
  // failures do not block a later evaluation.
  f.ctx->vnlsres_callback = vectorResiduals;
  f.ctx->vnlsjac_callback = vectorResidualJac;
  EXPECT_EQ(callbackForNLSR(f.ctx, p.x, p.rsd, nullptr, nullptr), 0);
  // At (0.3, -0.8) this is 0.6 + 0.64 + 1 = 2.24.
  EXPECT_TRUE(closeRel(p.rsd[1], kA[1] * p.x[0] + p.x[1] * p.x[1] - kB[1], 1e-15));
  EXPECT_EQ(callbackForNLSJ(f.ctx, p.x, p.rsd, p.rsdJac, nullptr), 1);
  // The last of the six entries: the derivative of residual 2 with respect to x1, which is -1.6.
  EXPECT_EQ(p.rsdJac[5], 2 * p.x[1]);
}

// The forwarded residual evaluation has no time-limit row: a -401 from the routine is a failure
// like any other code, unlike in a full function evaluation.
TEST(EvalDispatch, ForwardedResidualFailureCodes) {
  struct Case {
    int code, result, state, returnCode;
    const char *message;
  };
  // The user stop ends the solve under its own code and without a message. The evaluation error
  // keeps the state and a return code of 0, so the algorithm can go on from it.
  const Case cases[] = {
      {-401, -401, 5, -500,
       "ERROR: User routine for func_callback returned -401.\n"
       "       Could not evaluate objective or constraints at the current point.\n"},
      {-504, -504, 5, -504, ""},
      {-502, -502, EVALFC, 0, ""},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.code);
    EvalFixture f;
    defineLsq(f);
    ProblemData &p = f.ctx->prob;
    f.ctx->vnlsres_callback = [](const int, const int, const int, const double *const, double *const r,
                                 double *const, void *user) {
      // Writes finite residuals, so that the returned code alone decides the outcome.
      r[0] = r[1] = r[2] = 1.0;
      return *static_cast<int *>(user);
    };
    f.ctx->ps.solveState = EVALFC;
    // A local copy, because the user pointer is not const while the table is.
    int code = tc.code;
    EXPECT_EQ(callbackForNLSR(f.ctx, p.x, p.rsd, nullptr, &code), tc.result);
    EXPECT_EQ(f.ctx->ps.solveState, tc.state);
    EXPECT_EQ(f.ctx->ps.returnCode, tc.returnCode);
    EXPECT_EQ(f.out, tc.message);
  }
}

// Several evaluations of two kinds are timed, and the total must match the sum of the function,
// gradient and Hessian times.
TEST(EvalDispatch, EvaluationTimesAddUpInTheTotal) {
  EvalFixture f;
  defineA(f);
  RoutineState st;
  ProblemData &p = f.ctx->prob;
  double obj;
  for (int k = 0; k < 3; k++) {
    callbackForFC(f.ctx, EVALFC, p.x, nullptr, &obj, p.c, nullptr, nullptr, nullptr, nullptr, &st);
    callbackForGA(f.ctx, p.x, nullptr, &obj, p.c, p.objGrad, p.jac, nullptr, nullptr, &st);
  }
  TimerRecord *t = f.ctx->timers;
  // The comparison is exact although these are floats: a total accumulated on its own could drift
  // from the sum of its parts by rounding.
  EXPECT_EQ(t->wallTotal[TIMER_EVAL_ALL], t->wallTotal[TIMER_EVAL_FC] + t->wallTotal[TIMER_EVAL_GA] + t->wallTotal[TIMER_EVAL_H]);
  // Zero is allowed, since evaluations this short may not register on the clock.
  EXPECT_GE(t->wallTotal[TIMER_EVAL_FC], 0.0f);
}
