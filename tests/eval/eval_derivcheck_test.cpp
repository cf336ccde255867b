// The derivative checker: the solve-start check (first and second derivatives, random point and
// multipliers) and VPR_check_first_ders in callback and reverse-communication modes.
#include "eval_fixture.h"

namespace {

// Opens and closes the report of the solve-start check. The banner of VPR_check_first_ders uses a
// shorter rule, spelled out in the reverse-communication test.
const char *const kRule = "-------------------------------------------------------------------------\n";

// Three variables and two constraints, with one routine registered for both values and gradients.
// The start point matters to later expectations: x0 = 0.7 is compared after the check, and x0 x2 =
// 0.7 * 0.4 = 0.28 enters the expected second derivative. The pattern arguments let a test declare
// fewer Jacobian entries than the functions have.
void defineA(EvalFixture &f, std::vector<int> cons = ProblemA::jacCons(), std::vector<int> vars = ProblemA::jacVars()) {
  f.define(3, 2, cons, vars, {0.7, -1.3, 0.4});
  f.ctx->func_callback = problemAFunc;
  f.ctx->grad_callback = problemAFunc;
}

// A null x is how the check is asked for a random point; otherwise it works at prob.x. The type
// selects the difference formula, 1 for forward and 2 for central, while opt.derivcheck selects
// which derivative orders are checked. The tests expect 0 for a pass, 1 for a first-derivative
// failure, 2 for a second-derivative failure and a negative code when an evaluation fails.
int runCheck(EvalFixture &f, RoutineState &st, bool randomX = false, int type = 1) {
  return checkDerivsByCallback(f.ctx, randomX ? nullptr : f.ctx->prob.x, f.ctx->prob.lambda, type, &st, 1e-6,
                               f.ctx->opt.derivcheck_tol);
}

}  // namespace

// With no user derivatives there is nothing to compare, so the check must return 0 silently and
// without a single call of the user routine, even though derivcheck asks for both orders.
TEST(DerivCheck, NotAppliedWithoutUserDerivatives) {
  EvalFixture f;
  defineA(f);
  f.ctx->opt.gradopt = 2;
  f.ctx->opt.derivcheck = 3;
  RoutineState st;
  EXPECT_EQ(runCheck(f, st), 0);
  EXPECT_EQ(f.out, "");
  EXPECT_EQ(st.calls, 0);
}

// Both difference formulas must accept a correct routine. The fixed text at the start and end is
// compared byte for byte, while the lines with the maxima are matched by label alone, because
// their values depend on rounding.
TEST(DerivCheck, CorrectRoutinePasses) {
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    EvalFixture f;
    defineA(f);
    f.ctx->opt.derivcheck = 1;
    RoutineState st;
    EXPECT_EQ(runCheck(f, st, false, type), 0);
    const std::string kind = type == 1 ? "forward" : "central";
    // The sentence about the user-supplied point follows from the non-null x that runCheck passes
    // here.
    const std::string head = std::string(kRule) + "Vorpex Derivative Check Information\n\n" +
                             "Checking 1st derivatives with " + kind + " finite differences.\n" +
                             "Derivative check performed at user-supplied initial 'x' point.\n" +
                             "Printing relative differences >   1.0000e-06.\n";
    // Comparing from position 0 also proves that nothing is printed ahead of the rule.
    EXPECT_EQ(f.out.substr(0, head.size()), head);
    EXPECT_NE(f.out.find("\nMaximum relative difference in the objective gradient = "), std::string::npos);
    EXPECT_NE(f.out.find("Maximum relative difference in the Jacobian           = "), std::string::npos);
    const std::string tail = std::string("Derivative check passed.\n") + kRule + "\n";
    // The report has to end with the verdict, the closing rule and one blank line, with nothing
    // after them.
    EXPECT_EQ(f.out.substr(f.out.size() - tail.size()), tail);
    EXPECT_EQ(f.out.find("WARNING"), std::string::npos);
    // A passed check leaves the return code alone; the next test shows the code that a failed one
    // stores.
    EXPECT_EQ(f.ctx->ps.returnCode, 0);
    // The point is restored and the work arrays released.
    EXPECT_EQ(f.ctx->prob.x[0], 0.7);
    EXPECT_EQ(f.ctx->ev.dcRows, nullptr);
  }
}

// One wrong entry is enough to fail the check, and the warning must name both the position in the
// value array and the constraint and variable it belongs to. The failure shows twice: as result 1
// and as the return code kept in the context.
TEST(DerivCheck, WrongJacobianEntryIsReported) {
  EvalFixture f;
  defineA(f);
  f.ctx->opt.derivcheck = 1;
  RoutineState st;
  st.jacError = 2;  // d c0 / d x2 is off by 0.5
  EXPECT_EQ(runCheck(f, st), 1);
  EXPECT_EQ(f.ctx->ps.returnCode, VPR_RC_DERIVCHECK_FAILURE);
  EXPECT_NE(f.out.find("\nWARNING: The discrepancy for Jacobian element jac[2]\n"
                       "     corresponding to     Constraint c[0], Variable x[2],\n"
                       "     exceeds the derivative check relative tolerance of 1.000000e-06.\n"
                       "     analytic (user-supplied) value = "),
            std::string::npos);
  // The gradient and the remaining Jacobian entries are correct, so a second warning would mean
  // that the error was charged to the wrong element.
  EXPECT_EQ(countOf(f.out, "WARNING: The discrepancy"), 1);
  EXPECT_NE(f.out.find("Derivative check failed.\n"), std::string::npos);
  EXPECT_EQ(f.out.find("passed"), std::string::npos);
}

// The check must also compare the differences that have no declared entry. Here each of the four
// declared values is correct, and the failure comes solely from a nonzero difference of c1 with
// respect to x1 at a place the pattern leaves out.
TEST(DerivCheck, MissingPatternEntryFailsTheCheck) {
  EvalFixture f;
  // The pattern lacks (1, 1), although c1 depends on x1.
  defineA(f, {0, 0, 0, 1}, {0, 1, 2, 0});
  // Replaces the routine that defineA installed, because this one must deliver just the four
  // declared entries.
  f.ctx->grad_callback = [](const int, const int, const int, const int, const int, const double *const x,
                            const double *const, double *const, double *const, double *const g, double *const j,
                            double *const, double *const, void *) {
    ProblemA::grad(x, g);
    // The full Jacobian has five values, so it is computed into a local array and not into j,
    // which belongs to a pattern of four.
    double full[5];
    ProblemA::jac(x, full);
    // Copying the first four works because the omitted entry (1, 1) is the last of the five, so
    // the others keep their positions.
    for (int k = 0; k < 4; k++) j[k] = full[k];
    return 0;
  };
  f.ctx->opt.derivcheck = 1;
  RoutineState st;
  EXPECT_EQ(runCheck(f, st), 1);
  EXPECT_NE(f.out.find("WARNING: Nonzero constraint derivative found with no Jacobian element.\n"
                       "         Sparsity pattern of Jacobian may be wrong.\n"
                       "         @c[1]/@x[1] = "),
            std::string::npos);
  // c1 has no declared entry for x2 either, but that derivative is zero and must not be reported.
  EXPECT_EQ(countOf(f.out, "@c["), 1);
  EXPECT_NE(f.out.find("Derivative check failed.\n"), std::string::npos);
}

namespace {

// f = 1e8 x0 whose gradient routine returns 1e8 + 10: within the relative tolerance, not
// within an absolute one of 1e-6.
int bigGradient(const int code, const int, const int, const int, const int, const double *const x,
                const double *const, double *const obj, double *const, double *const g, double *const,
                double *const, double *const, void *) {
  // The code argument tells a values request from a gradient request, so the same function can be
  // registered for both callbacks.
  if (code == EVALFC) *obj = 1e8 * x[0];
  // The error of 10 is 10 / 1e8 = 1e-7 relative to the derivative, ten times below the relative
  // tolerance of 1e-6, but far above 1e-6 in absolute terms.
  if (code == EVALGA) g[0] = 1e8 + 10;
  return 0;
}

}  // namespace

// The same routine goes through both checks. The solve-start check judges relative differences and
// accepts it; VPR_check_first_ders takes a relative and an absolute tolerance and reports an
// element that breaks just one of them.
TEST(DerivCheck, RelativeAndAbsoluteTolerances) {
  EvalFixture f;
  f.define(1, 0, {}, {}, {0.25});
  f.ctx->func_callback = bigGradient;
  f.ctx->grad_callback = bigGradient;
  f.ctx->opt.derivcheck = 1;
  RoutineState st;
  EXPECT_EQ(runCheck(f, st), 0);
  EXPECT_EQ(f.out.find("discrepancy"), std::string::npos);
  // Drops the first report so that the search below sees the text of the second check alone.
  f.out.clear();
  // The result is 0 although a discrepancy is printed: here 0 means that the check ran to its end,
  // not that the derivatives agree.
  EXPECT_EQ(VPR_check_first_ders(f.ctx, f.ctx->prob.x, 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_NE(f.out.find("\nWARNING: The discrepancy for objective gradient element objGrad[0]\n"
                       "     exceeds the derivative check absolute tolerance of 1.000000e-06.\n"
                       "     analytic (user-supplied) value =   1.000000100000e+08,\n"),
            std::string::npos);
}

// Checks second derivatives alone, as matrix entries and as Hessian-vector products, each with
// both difference formulas. A wrong value must give result 2, which separates it from the 1 of a
// first-derivative failure.
TEST(DerivCheck, SecondDerivatives) {
  struct Case {
    const char *name;
    // With hessopt 1 the user routine supplies the Hessian entries, with 5 its product with a
    // vector, and the report names the quantity accordingly. Type is the difference formula as in
    // runCheck.
    int hessopt, type;
    bool wrong;
    int result;
    // A line the report must contain. The product row stops before the index, which
    // ReportedBlocksOfEveryElementKind pins down.
    const char *line;
  } cases[] = {
      {"exact forward", 1, 1, false, 0, "Maximum relative difference in the Hessian            = "},
      {"exact central", 1, 2, false, 0, "Maximum relative difference in the Hessian            = "},
      {"product forward", 5, 1, false, 0, "Maximum relative difference in the Hessian product    = "},
      {"product central", 5, 2, false, 0, "Maximum relative difference in the Hessian product    = "},
      {"exact, wrong entry", 1, 2, true, 2, "WARNING: The discrepancy for Hessian element hess[4]\n"},
      {"product, wrong entry", 5, 2, true, 2, "WARNING: The discrepancy for Hessian-vector product element hessvec["},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    EvalFixture f;
    defineA(f);
    f.defineHessian(ProblemAHessian::rows(), ProblemAHessian::cols());
    // The lambda captures nothing, so it converts to a plain function pointer and both arms of the
    // conditional get the same type.
    f.ctx->hess_callback = tc.wrong ? [](const int code, const int n, const int m, const int nj, const int nh,
                                         const double *const x, const double *const l, double *const o, double *const c,
                                         double *const g, double *const j, double *const h, double *const hv, void *u) {
      problemAHess(code, n, m, nj, nh, x, l, o, c, g, j, h, hv, u);
      // The null tests let one wrapper serve both kinds of request, since the array that is not
      // asked for may be null. Entry 4 of the matrix is the diagonal element (2, 2).
      if (h) h[4] += 1.0;
      if (hv) hv[2] += 1.0;
      return 0;
    }
                                    : problemAHess;
    f.ctx->opt.hessopt = tc.hessopt;
    // The value 2 asks for second derivatives without the first, hence the expectation below that
    // no line on the objective gradient appears.
    f.ctx->opt.derivcheck = 2;
    // Marks the multipliers as given by the user, which is what makes the report speak of the
    // user-supplied 'lambda'.
    f.ctx->noInitialLambda = 0;
    // Nonzero multipliers bring the curvature of the constraints into the compared Hessian; with
    // zeros, just the objective would be tested.
    f.ctx->prob.lambda[0] = 0.5;
    f.ctx->prob.lambda[1] = -2.0;
    RoutineState st;
    EXPECT_EQ(runCheck(f, st, false, tc.type), tc.result);
    EXPECT_NE(f.out.find("Derivative check performed at user-supplied initial 'lambda'.\n"), std::string::npos);
    EXPECT_NE(f.out.find(tc.line), std::string::npos) << f.out;
    EXPECT_NE(f.out.find(tc.result ? "Derivative check failed.\n" : "Derivative check passed.\n"), std::string::npos);
    EXPECT_EQ(f.out.find("objective gradient ="), std::string::npos);
  }
}

// The reported blocks of the other element kinds, byte for byte up to the values: a Jacobian
// entry that fails both tolerances, a Hessian entry, a Hessian-vector element, and a second
// derivative that the Hessian pattern lacks.
TEST(DerivCheck, ReportedBlocksOfEveryElementKind) {
  // The tail shared by the two Hessian blocks, which come from the solve-start check and therefore
  // mention the relative tolerance alone.
  const std::string rel = "     exceeds the derivative check relative tolerance of 1.000000e-06.\n"
                          "     analytic (user-supplied) value = ";
  {
    SCOPED_TRACE("Jacobian, both tolerances");
    EvalFixture f;
    defineA(f);
    RoutineState st;
    st.jacError = 2;
    double x[3] = {0.7, -1.3, 0.4};
    // Called through the public function, which lays the block out differently from the
    // solve-start check: the constraint and variable stand on a line of their own, and both
    // tolerances are named. As before, a reported discrepancy leaves the result at 0.
    EXPECT_EQ(VPR_check_first_ders(f.ctx, x, 2, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, &st), 0);
    EXPECT_NE(f.out.find("\nWARNING: The discrepancy for Jacobian element jac[2]\n"
                         "     corresponding to:\n"
                         "     Constraint        0,  Variable          2,\n"
                         "     exceeds the derivative check relative and absolute tolerances of "
                         "1.000000e-06 / 1.000000e-06.\n"
                         "     analytic (user-supplied) value = "),
              std::string::npos)
        << f.out;
    EXPECT_EQ(countOf(f.out, "WARNING: The discrepancy"), 1);
  }
  // The wrapper damages one element of either form by 1.0, so the two options differ just in the
  // array the check asks for and in the block it prints.
  for (int hessopt : {1, 5}) {
    SCOPED_TRACE(hessopt == 1 ? "Hessian entry" : "Hessian-vector element");
    EvalFixture f;
    defineA(f);
    f.defineHessian(ProblemAHessian::rows(), ProblemAHessian::cols());
    f.ctx->hess_callback = [](const int code, const int n, const int m, const int nj, const int nh,
                              const double *const x, const double *const l, double *const o, double *const c,
                              double *const g, double *const j, double *const h, double *const hv, void *u) {
      problemAHess(code, n, m, nj, nh, x, l, o, c, g, j, h, hv, u);
      if (h) h[4] += 1.0;
      if (hv) hv[2] += 1.0;
      return 0;
    };
    f.ctx->opt.hessopt = hessopt;
    f.ctx->opt.derivcheck = 2;
    RoutineState st;
    EXPECT_EQ(runCheck(f, st, false, 2), 2);
    const std::string block = hessopt == 1
                                  ? "\nWARNING: The discrepancy for Hessian element hess[4]\n"
                                    "     corresponding to     Row Index           2, Column Index         2,\n"
                                  : "\nWARNING: The discrepancy for Hessian-vector product element hessvec[2]\n"
                                    "     corresponding to Variable Index         2,\n";
    // Searching for the joined text requires the tolerance line to follow the element line
    // directly, with nothing in between.
    EXPECT_NE(f.out.find(block + rel), std::string::npos) << f.out;
    EXPECT_EQ(countOf(f.out, "WARNING: The discrepancy"), 1);
  }
  {
    SCOPED_TRACE("missing Hessian entry");
    EvalFixture f;
    defineA(f);
    f.defineHessian({0, 0, 1, 2}, {0, 1, 1, 2});  // (0, 2) left out
    f.ctx->hess_callback = [](const int, const int, const int, const int, const int, const double *const x,
                              const double *const l, double *const, double *const, double *const, double *const,
                              double *const h, double *const, void *) {
      // Computes the five values and skips index 2, the one for (0, 2), so that the four declared
      // entries are correct and the missing one is the sole cause of failure.
      double full[5];
      ProblemAHessian::values(x, l, 1.0, full);
      h[0] = full[0];
      h[1] = full[1];
      h[2] = full[3];
      h[3] = full[4];
      return 0;
    };
    f.ctx->opt.hessopt = 1;
    f.ctx->opt.derivcheck = 2;
    RoutineState st;
    // A hole in the Hessian pattern counts as a second-derivative failure, so the result is the
    // same 2 as for a wrong value.
    EXPECT_EQ(runCheck(f, st, false, 2), 2);
    const std::string head = "WARNING: Nonzero second derivative found with no Hessian element.\n"
                             "         Sparsity pattern of Hessian may be wrong.\n"
                             "         Hess[0,2] = ";
    const size_t at = f.out.find(head);
    // Must stop the test here, because the position is used below to cut the number out of the
    // text.
    ASSERT_NE(at, std::string::npos) << f.out;
    // d2L / dx0 dx2 = cos(x0 x2) - x0 x2 sin(x0 x2); the multipliers do not enter it.
    const double want = std::cos(0.28) - 0.28 * std::sin(0.28);
    // Reads the number printed right after the label. With x0 x2 = 0.28 the expected value is
    // about 0.9611 - 0.0774 = 0.8837.
    EXPECT_TRUE(closeRel(std::stod(f.out.substr(at + head.size(), 15)), want, 1e-6));
    EXPECT_EQ(countOf(f.out, "Hess["), 1);  // (1, 2) is zero and not reported
    EXPECT_NE(f.out.find("Derivative check failed.\n"), std::string::npos);
  }
}

// Both orders are requested, but a quasi-Newton Hessian has no user values to compare. The
// second-order part must be skipped with a warning while the first-order part still runs and
// decides the result.
TEST(DerivCheck, HessianCheckSkippedForQuasiNewton) {
  EvalFixture f;
  defineA(f);
  f.ctx->opt.hessopt = 2;
  f.ctx->opt.derivcheck = 3;
  RoutineState st;
  // This is an entry index, so 0 does not mean "no error": it makes the first Jacobian entry
  // wrong, which shows that the first-order check still took place.
  st.jacError = 0;
  EXPECT_EQ(runCheck(f, st), 1);
  EXPECT_NE(f.out.find("\nWARNING: Hessian derivative check requires user-supplied Hessian option.\n"
                       "         Skipping the Hessian derivative check.\n"),
            std::string::npos);
  // The three blanks matter: they match the padded label of the Hessian maximum but not the
  // warning above, where a single blank follows the word.
  EXPECT_EQ(f.out.find("Hessian   "), std::string::npos);
  EXPECT_NE(f.out.find("Derivative check failed.\n"), std::string::npos);
}

// The five variables cover the bound kinds in turn: two-sided, lower bound only, fixed, upper
// bound only and free. The test records the point of the first evaluation and rebuilds it from the
// same random sequence.
TEST(DerivCheck, RandomPointFollowsTheBounds) {
  // Static because a lambda used as a function pointer cannot capture a local; cleared so that a
  // repeated run of the test does not see the old point.
  static std::vector<double> firstPoint;
  firstPoint.clear();
  EvalFixture f;
  f.define(5, 0, {}, {}, {0, 0, 0, 0, 0}, {5, 0.5, 2, -1e20, -1e20}, {10, 1e20, 2, 3, 1e20});
  f.ctx->func_callback = [](const int code, const int n, const int, const int, const int, const double *const x,
                            const double *const, double *const obj, double *const, double *const g, double *const,
                            double *const, double *const, void *) {
    // Keeps the first point alone, since later calls come at points the check has perturbed.
    if (firstPoint.empty()) firstPoint.assign(x, x + n);
    *obj = 0;
    // A zero gradient agrees with the constant objective, so the check passes wherever the random
    // point lies.
    if (code == EVALGA)
      for (int i = 0; i < n; i++) g[i] = 0;
    return 0;
  };
  f.ctx->grad_callback = f.ctx->func_callback;
  f.ctx->opt.derivcheck = 1;
  RoutineState st;
  EXPECT_EQ(runCheck(f, st, true), 0);
  EXPECT_NE(f.out.find("Derivative check performed at randomly generated 'x' point.\n"), std::string::npos);
  int32_t state = 0;
  // The draws are initialized from left to right, in the order of the variables that use them. The
  // fixed variable takes none, so e3 belongs to variable 3.
  const double e1 = genRanNum(&state), e2 = genRanNum(&state), e3 = genRanNum(&state), e4 = genRanNum(&state);
  ASSERT_EQ(firstPoint.size(), 5u);
  // Two finite bounds scale the draw to the interval: 5 + (10 - 5) e1.
  EXPECT_EQ(firstPoint[0], 5 + 5 * e1);
  // With a lower bound of 0.5 a draw above it is kept, and another is added to the bound: 0.7
  // stays 0.7, while 0.3 becomes 0.8.
  EXPECT_EQ(firstPoint[1], e2 > 0.5 ? e2 : 0.5 + e2);
  EXPECT_EQ(firstPoint[2], 2.0);  // fixed: no draw
  // The mirror case for an upper bound of 3: a draw below it is used as it is.
  EXPECT_EQ(firstPoint[3], e3 < 3 ? e3 : 3 - e3);
  EXPECT_EQ(firstPoint[4], e4);
  EXPECT_GE(firstPoint[0], 5.0);
  EXPECT_LT(firstPoint[0], 10.0);
}

// A failing routine ends the check without a verdict, neither passed nor failed. The evaluation
// error -502 is handed through, while another negative code such as -9 becomes -500 with a more
// general warning.
TEST(DerivCheck, EvaluationFailureTerminatesTheCheck) {
  struct Case {
    int code;
    int result;
    const char *warning;
  } cases[] = {{-502, -502, "WARNING: Evaluation error in derivative check.\n         Terminating derivative check.\n"},
               {-9, -500, "WARNING: Error in derivative check.\n         Terminating derivative check.\n"}};
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.code);
    EvalFixture f;
    defineA(f);
    f.ctx->opt.derivcheck = 1;
    RoutineState st;
    st.funcCode = tc.code;
    EXPECT_EQ(runCheck(f, st), tc.result);
    EXPECT_NE(f.out.find(tc.warning), std::string::npos);
    EXPECT_EQ(f.out.find("Derivative check passed"), std::string::npos);
    EXPECT_EQ(f.out.find("Derivative check failed"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------------------------
// VPR_check_first_ders.
// ---------------------------------------------------------------------------------------------

TEST(CheckFirstDers, ReverseCommunicationSequences) {
  // A positive result is a request to the caller: 1 for function values at the current x, 2 for
  // derivatives; 0 ends the check. Forward differences need the base values, the derivatives and
  // one point per variable. Central differences skip the base values and need two points per
  // variable, here four.
  struct Case {
    int method;
    std::vector<int> results;
  } cases[] = {{1, {1, 2, 1, 1, 0}}, {2, {2, 1, 1, 1, 1, 0}}};
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.method);
    EvalFixture f;
    // n = 2, m = 1: f = x0^2 + x0 x1, c0 = x0 - x1^2; the gradient entry for x1 is wrong.
    f.define(2, 1, {0, 0}, {0, 1}, {0.6, 0.9});
    double x[2] = {0.6, 0.9};
    std::vector<int> got;
    double obj = 0, c[1] = {0}, g[2] = {0}, jac[2] = {0};
    // The opening call carries no values; it starts the check and returns the first request.
    int r = VPR_check_first_ders(f.ctx, x, tc.method, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr);
    std::vector<double> seenX;
    // The cap of ten requests keeps a check that does not finish from hanging the test; the
    // comparison of the sequences then fails instead.
    while (r > 0 && got.size() < 10) {
      got.push_back(r);
      // The check changes x between calls, so the values have to be computed from x anew for each
      // request.
      if (r == 1) {
        obj = x[0] * x[0] + x[0] * x[1];
        c[0] = x[0] - x[1] * x[1];
        seenX.push_back(x[0]);
        seenX.push_back(x[1]);
      } else {
        g[0] = 2 * x[0] + x[1];
        // The true derivative for x1 is x0 = 0.6. The added 0.25 exceeds both tolerances, so this
        // one element must be reported.
        g[1] = x[0] + 0.25;
        jac[0] = 1;
        jac[1] = -2 * x[1];
      }
      // Hands back the answer to the last request and receives the next one.
      r = VPR_check_first_ders(f.ctx, x, tc.method, 1e-6, 1e-6, 0, obj, c, g, jac, nullptr);
    }
    got.push_back(r);
    EXPECT_EQ(got, tc.results);
    // Compared exactly: x must get its original bits back, not a value that went through adding
    // and subtracting the step.
    EXPECT_EQ(x[0], 0.6);
    EXPECT_EQ(x[1], 0.9);
    // State 0 means that no check is under way, so the next call starts a new one.
    EXPECT_EQ(f.ctx->ev.dcState, 0);
    EXPECT_EQ(countOf(f.out, "WARNING: The discrepancy for objective gradient element objGrad[1]\n"), 1);
    EXPECT_EQ(countOf(f.out, "WARNING: The discrepancy"), 1);
    const std::string head = std::string("\n-----------------------------------------------------\n") +
                             "                 Vorpex 11.0.1\n" + "Check 1st Derivatives with " +
                             (tc.method == 1 ? "Forward" : "Central") + " Finite Differences\n" +
                             "    Print absolute differences >   1.0000e-06\n" +
                             "      and relative differences >   1.0000e-06\n" +
                             "-----------------------------------------------------\n\n";
    // The banner comes ahead of any warning and, although the function was called several times,
    // the report starts with it.
    EXPECT_EQ(f.out.substr(0, head.size()), head);
    // The perturbed points: one coordinate at a time, by the check's step.
    const double h0 = tc.method == 1 ? 1.4901161193847656e-08 : std::pow(2.220446049250313e-16, 0.333333);
    // Forward: three points of two coordinates each. Positions 0 and 1 hold the base point, 2 and
    // 3 the step in x0, 4 and 5 the step in x1.
    if (tc.method == 1) {
      ASSERT_EQ(seenX.size(), 6u);
      EXPECT_EQ(seenX[2], 0.6 + h0);
      EXPECT_EQ(seenX[3], 0.9);
      EXPECT_EQ(seenX[5], 0.9 + h0);
    } else {
      // Central: four points, the plus step before the minus step, and no base point. The step is
      // about 6.06e-6; its exponent 0.333333 has to stay as written, since 1.0 / 3 would change
      // the step and break the exact comparisons.
      ASSERT_EQ(seenX.size(), 8u);
      EXPECT_EQ(seenX[0], 0.6 + h0);
      EXPECT_EQ(seenX[2], 0.6 - h0);
    }
  }
}

// Both cases stop a central check while x is perturbed, once by a nonzero evaluation status and
// once by a missing constraint array. Either way the caller's point must come back and the check
// must be closed.
TEST(CheckFirstDers, ReverseCommunicationErrorsRestoreThePoint) {
  struct Case {
    const char *name;
    int status;
    bool nullC;
    int result;
  } cases[] = {{"evaluation status", 1, false, -502}, {"missing values", 0, true, -517}};
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    EvalFixture f;
    f.define(2, 1, {0, 0}, {0, 1}, {0.6, 0.9});
    double x[2] = {0.6, 0.9}, c[1] = {0.1}, g[2] = {1, 1}, jac[2] = {1, 1};
    // Walks the check to its first perturbed point: the opening call asks for derivatives, and the
    // next call delivers them and receives a request for values.
    ASSERT_EQ(VPR_check_first_ders(f.ctx, x, 2, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), 2);
    ASSERT_EQ(VPR_check_first_ders(f.ctx, x, 2, 1e-6, 1e-6, 0, 0, c, g, jac, nullptr), 1);
    EXPECT_NE(x[0], 0.6);  // perturbed for the caller's evaluation
    EXPECT_EQ(VPR_check_first_ders(f.ctx, x, 2, 1e-6, 1e-6, tc.status, 1.0, tc.nullC ? nullptr : c, g, jac, nullptr),
              tc.result);
    EXPECT_EQ(x[0], 0.6);
    // If the state stayed set or the work arrays stayed allocated, the next call would be taken as
    // the continuation of the broken check.
    EXPECT_EQ(f.ctx->ev.dcState, 0);
    EXPECT_EQ(f.ctx->ev.dcRows, nullptr);
    // A new check starts from the beginning.
    EXPECT_EQ(VPR_check_first_ders(f.ctx, x, 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  }
}

// The checks share one context whose state builds up from step to step, so the order of the steps
// is part of the test.
TEST(CheckFirstDers, ArgumentErrors) {
  EvalFixture f;
  f.define(2, 1, {0, 0}, {0, 1}, {0.6, 0.9});
  double x[2] = {0.6, 0.9};
  EXPECT_EQ(VPR_check_first_ders(nullptr, x, 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), -516);
  EXPECT_EQ(VPR_check_first_ders(f.ctx, nullptr, 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), -515);
  EXPECT_EQ(f.out, "ERROR: VPR_check_first_ders given a NULL pointer for x.\n");
  f.out.clear();
  // Just 1 and 2 are accepted as the difference formula.
  EXPECT_EQ(VPR_check_first_ders(f.ctx, x, 3, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), -515);
  EXPECT_EQ(f.out, "ERROR: Bad value 3 for 'finiteDiffMethod' in VPR_check_first_ders.\n");
  f.out.clear();
  // Sets one routine of the pair. It stays registered for the remaining steps, whose result of
  // -515 instead of -500 shows that those conditions are tested before the one on partial
  // callbacks.
  f.ctx->func_callback = problemAFunc;
  EXPECT_EQ(VPR_check_first_ders(f.ctx, x, 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), -500);
  EXPECT_NE(f.out.find("ERROR: VPR_check_first_ders cannot run with partial callbacks.\n"
                       "       Must set both func_callback and grad_callback, or neither.\n"),
            std::string::npos);
  f.out.clear();
  f.ctx->isSolving = 1;
  EXPECT_EQ(VPR_check_first_ders(f.ctx, x, 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), -515);
  EXPECT_EQ(f.out, "WARNING: Cannot call VPR_check_first_ders while solving.\n");
  // Cleared so that the last step is refused for the undefined problem and not for a running
  // solve.
  f.ctx->isSolving = 0;
  f.ctx->problemDefined = 0;
  EXPECT_EQ(VPR_check_first_ders(f.ctx, x, 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr), -515);
}

// While the check runs, the user routine calls back into the library. Each such call must be
// refused with -515, and the outer check must still finish with the correct result.
TEST(CheckFirstDers, CallbackModeAndReentryFromTheRoutine) {
  struct Case {
    const char *name;
    int (*reentry)(VPR_context *);
  } cases[] = {
      {"setter", [](VPR_context *c) { return VPR_set_findiff_relstepsizes(c, nullptr); }},
      {"free", [](VPR_context *c) {
         // Passes a copy of the handle, so the fixture's own pointer stays untouched whatever is
         // done to the argument.
         VPR_context *h = c;
         return VPR_free(&h);
       }},
      {"nested check", [](VPR_context *c) {
         // A point of its own keeps the nested call away from the array the outer check is
         // perturbing.
         double x[3] = {0, 0, 0};
         return VPR_check_first_ders(c, x, 1, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, nullptr);
       }},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    EvalFixture f;
    defineA(f);
    RoutineState st;
    st.reentry = tc.reentry;
    st.ctx = f.ctx;
    double x[3] = {0.7, -1.3, 0.4};
    EXPECT_EQ(VPR_check_first_ders(f.ctx, x, 2, 1e-6, 1e-6, 0, 0, nullptr, nullptr, nullptr, &st), 0);
    EXPECT_EQ(st.reentryResult, -515);
    EXPECT_EQ(f.ctx->isSolving, 0);
    EXPECT_EQ(f.out.find("discrepancy"), std::string::npos);
    // Eight calls in all. In callback mode the base values are evaluated for central differences
    // too, which the reverse-communication sequence for the same method does not request.
    EXPECT_EQ(st.calls, 1 + 1 + 2 * 3);  // values and gradient, then two values per variable
    // The mutex is free again.
    EXPECT_EQ(VPR_set_findiff_relstepsizes(f.ctx, nullptr), 0);
  }
}
