// Integer-variable model transformation: relaxation, complementarity reformulation of binaries,
// the model context's problem and options, the forwarding routines and the copy-back of results.
#include <cmath>
#include <cstring>

#include "mip/mip_fixture.h"
#include "mip/transform.h"

namespace {

// min sum_i (x_i - t_i)^2 subject to sum_i x_i <= cap, 0 <= x <= up, with the given types.
struct Separable {
  // One target per variable: define and solve take the problem's size n from t.size(), so a test
  // sets t first. If types, up or x0 is still empty then, define fills it with all binaries, upper
  // bounds of 1 and starts of 0.5.
  std::vector<double> t;
  double cap = 100.0;
  std::vector<int> types;
  std::vector<double> up;
  // With withGrad off, define selects forward differences and registers no gradient callback; with
  // withHess off, it selects BFGS and registers no Hessian callback. With giveX0 off, a null start
  // goes to the library even though x0 is filled.
  bool withGrad = true, withHess = true, giveX0 = true;
  std::vector<double> x0;

  // Serves as function, gradient and Hessian callback at once and picks the work by req. The user
  // pointer must be the Separable itself, as solve passes it. The loops run to the n of the call
  // and index t with it, so a transformed model has to call with the caller's n and not with its
  // own larger one.
  static int fc(const int req, const int n, const int, const int, const int, const double *x,
                const double *lambda, double *obj, double *c, double *grad, double *jac,
                double *hess, double *, void *user) {
    const auto *s = static_cast<const Separable *>(user);
    if (req == VPR_EVALFC) {
      *obj = 0;
      c[0] = 0;
      for (int i = 0; i < n; i++) {
        *obj += (x[i] - s->t[i]) * (x[i] - s->t[i]);
        c[0] += x[i];
      }
    } else if (req == VPR_EVALGA) {
      for (int i = 0; i < n; i++) {
        grad[i] = 2 * (x[i] - s->t[i]);
        // The Jacobian is the single dense row of ones, in the order of jv from define: entry i
        // belongs to variable i.
        jac[i] = 1.0;
      }
    } else if (req == VPR_EVALH || req == VPR_EVALH_NO_F) {
      (void)lambda;
      // Diagonal entries only, matching the pattern hr/hr of define. The row is linear and adds no
      // curvature, so the multipliers play no part: the objective gives 2 on each diagonal entry,
      // and a request without the objective leaves 0.
      for (int i = 0; i < n; i++) hess[i] = req == VPR_EVALH ? 2.0 : 0.0;
    }
    return 0;
  }

  // Loads the problem into ctx and returns the library's code, 0 on success. The callbacks are
  // registered only after the problem has been accepted, so after a failure ctx has none from
  // here. Defaults filled in stay in the members, so a second call with another t would meet the
  // old sizes.
  int define(VPR_context *ctx) {
    const int n = (int)t.size();
    if (types.empty()) types.assign(n, VPR_VARTYPE_BINARY);
    if (up.empty()) up.assign(n, 1.0);
    if (x0.empty()) x0.assign(n, 0.5);
    std::vector<double> lo(n, 0.0);
    std::vector<int> jv(n), jc(n, 0), hr(n);
    // One row holding each variable once and a diagonal Hessian: entry i of both patterns refers
    // to variable i, and jc stays 0 for the only row.
    for (int i = 0; i < n; i++) jv[i] = hr[i] = i;
    const int cType[1] = {VPR_CONTYPE_LINEAR}, cFn[1] = {1};
    const double cLo[1] = {-VPR_INFBOUND}, cUp[1] = {cap};
    if (!withGrad) VPR_set_int_param(ctx, VPR_PARAM_GRADOPT, VPR_GRADOPT_FORWARD);
    if (!withHess) VPR_set_int_param(ctx, VPR_PARAM_HESSOPT, VPR_HESSOPT_BFGS);
    int rc = VPR_mip_init_problem64(ctx, n, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_QUADRATIC, 1,
                                    types.data(), lo.data(), up.data(), 1, cType, cFn, cLo, cUp, n,
                                    jv.data(), jc.data(), n, hr.data(), hr.data(),
                                    giveX0 ? x0.data() : nullptr, nullptr);
    if (rc) return rc;
    VPR_set_func_callback(ctx, fc);
    if (withGrad) VPR_set_grad_callback(ctx, fc);
    if (withHess) VPR_set_hess_callback(ctx, fc);
    return 0;
  }
  // Returns the library's code and resizes x to the caller's n, whatever size the transformed
  // model has. The object passes itself as user pointer, which fc casts back, so it has to stay
  // alive and unmoved during the call.
  int solve(VPR_context *ctx, std::vector<double> &x, double &obj) {
    const int n = (int)t.size();
    x.assign(n, 0.0);
    // One multiplier for the row and one for each variable's bounds.
    std::vector<double> lambda(n + 1, 0.0);
    return VPR_mip_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr,
                         nullptr, nullptr, this);
  }
};

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// The record after MODELinit, freed with the fixture.
struct InitOnly {
  // Holds the built model without solving it, so that tests can read the model context's data
  // directly. Declare it after the MipContext: locals are destroyed in reverse order, and the
  // record was made from that context.
  MODELrecord *record = nullptr;
  int rc = 0;
  explicit InitOnly(VPR_context *ctx) {
    record = MODELconstruct(ctx);
    // The code is kept instead of checked, because a constructor cannot use ASSERT macros; each
    // test asserts rc before it reads the model.
    rc = MODELinit(ctx, record);
  }
  ~InitOnly() {
    // The contents go before the record that holds them, and this runs whatever code MODELinit
    // returned.
    MODELfree(record);
    MODELdestruct(record);
  }
  // Reads through the record, so it may be used only while this object lives.
  VPR_context *model() const { return record->modelCtx; }
};

// The targets add up to 3.7, which is 0.7 above the cap. An equal shift of 0.7 / 3 = 0.233 would
// push x0 from 0.2 below its bound 0, so x0 gives up just 0.2 and the other two share the
// remaining 0.5. That leaves 0.9 - 0.25 = 0.65 and 2.6 - 0.25 = 2.35.
TEST(ModelTransform, RelaxAllSolvesTheContinuousProblem) {
  MipContext mc;
  Separable s;
  s.t = {0.2, 0.9, 2.6};
  s.types = {VPR_VARTYPE_BINARY, VPR_VARTYPE_INTEGER, VPR_VARTYPE_INTEGER};
  s.up = {1, 5, 5};
  s.cap = 3.0;  // x0 stops at its bound 0; x1 and x2 move by 0.25 each to sum to 3
  ASSERT_EQ(s.define(mc.ctx), 0);
  VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_INTVAR_STRATEGY, 1);
  // Drops the text printed during setup, so that the next take holds the output of the solve
  // alone.
  mc.take();
  std::vector<double> x;
  double obj = -1;
  const int rc = s.solve(mc.ctx, x, obj);
  EXPECT_EQ(rc, 0);  // a continuous code, not a mixed-integer one
  EXPECT_NEAR(x[0], 0.0, 1e-5);
  EXPECT_NEAR(x[1], 0.65, 1e-5);
  EXPECT_NEAR(x[2], 2.35, 1e-5);
  EXPECT_NEAR(obj, 0.04 + 2 * 0.0625, 1e-5);
  const std::string out = mc.take();
  EXPECT_TRUE(has(out, "\nModel with integer variables has been modified.\n"
                       "Option 'mip_intvar_strategy' is set to 'relax'.\n"
                       "Relaxing 3 integer variables.\n"))
      << out;
  // With all three integer types relaxed nothing integer is left, which is why the mixed-integer
  // entry point hands over to the continuous solver and returns its code.
  EXPECT_TRUE(has(out, "WARNING: There are no integer variables.  Switching to continuous solver.\n"));
  // The caller's context reports the transformed solve.
  int status = 99;
  // The start values 99 and 0 differ from the expected results, so a call that writes nothing is
  // noticed. The objective and point are compared exactly because they should be the very numbers
  // that solve returned, not recomputed ones.
  double got = 0;
  std::vector<double> xs(3), cs(1);
  EXPECT_EQ(VPR_get_solution(mc.ctx, &status, &got, xs.data(), nullptr), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got, obj);
  EXPECT_EQ(xs, x);
  VPR_get_constraint_values(mc.ctx, cs.data());
  EXPECT_NEAR(cs[0], 3.0, 1e-6);
  EXPECT_GT(VPR_get_number_FC_evals(mc.ctx), 0);
  EXPECT_GT(VPR_get_number_iters(mc.ctx), 0);
  EXPECT_LT(VPR_get_abs_feas_error(mc.ctx), 1e-6);
  // The record exists only during the solve; a pointer left here would outlive what it points to.
  EXPECT_EQ(mc.ctx->mip.modelTransformRecord, nullptr);
}

// Each binary x_i gets a partner y_k, a row x_i + y_k = 1 and a complementarity pair of the two.
// One of the pair must be 0 and the sum makes the other 1, so x_i ends at 0 or 1 without an
// integer type. Four variables and one row thus grow to 4 + 3 = 7 variables and 1 + 3 = 4 rows.
TEST(ModelTransform, ThreeBinariesBecomePairs) {
  MipContext mc;
  Separable s;
  s.t = {0.2, 3.0, 0.9, 0.6};
  s.types = {VPR_VARTYPE_BINARY, VPR_VARTYPE_CONTINUOUS, VPR_VARTYPE_BINARY, VPR_VARTYPE_BINARY};
  s.up = {1, 5, 1, 1};
  s.x0 = {0.25, 1.0, 0.5, 1.0};
  ASSERT_EQ(s.define(mc.ctx), 0);
  VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_INTVAR_STRATEGY, 2);
  mc.take();
  InitOnly init(mc.ctx);
  ASSERT_EQ(init.rc, 0);
  EXPECT_EQ(mc.take(),
            "\nModel with integer variables has been modified.\n"
            "Option 'mip_intvar_strategy' is set to 'mpec'.\n"
            "Transforming 3 binary variables to complementarity constraints.\n"
            "WARNING: There are no integer variables.  Switching to continuous solver.\n");
  const ProblemData &p = init.model()->prob;
  EXPECT_TRUE(init.model()->isMinlpModelSub);
  ASSERT_EQ(p.n, 7);
  ASSERT_EQ(p.m, 4);
  // The caller's row has 4 entries and each of the 3 added rows has 2, one for x_i and one for
  // y_k.
  EXPECT_EQ(p.nnzJ, 4 + 6);
  for (int j = 0; j < 7; j++) EXPECT_EQ(p.xTypes[j], VPR_VARTYPE_CONTINUOUS) << j;
  // Positions of the binaries among the caller's variables. Variable 1 is continuous and gets no
  // partner, so k counts binaries and is not a variable index.
  const int xi[3] = {0, 2, 3};
  for (int k = 0; k < 3; k++) {
    // Added variables follow the caller's 4, added rows follow the caller's one. The starts 0.25,
    // 0.5 and 1.0 of the binaries give y starts of 0.75, 0.5 and 0, so every added row already
    // holds at the start.
    EXPECT_EQ(p.xLoBnds[4 + k], 0.0);
    EXPECT_EQ(p.xUpBnds[4 + k], 1.0);
    EXPECT_EQ(p.x[4 + k], 1.0 - s.x0[xi[k]]) << k;  // y_k starts at 1 - x_i
    EXPECT_EQ(p.cLoBnds[1 + k], 1.0);
    EXPECT_EQ(p.cUpBnds[1 + k], 1.0);
    EXPECT_EQ(p.cTypes[1 + k], VPR_CONTYPE_LINEAR);
    // Added Jacobian entries come in twos behind the caller's 4, x_i before y_k. For k = 1 these
    // are entry 6 at row 2, variable 2, and entry 7 at row 2, variable 5. The gradient forwarding
    // writes its values in the same order.
    EXPECT_EQ(p.jacIndexCons[4 + 2 * k], 1 + k);
    EXPECT_EQ(p.jacIndexVars[4 + 2 * k], xi[k]);
    EXPECT_EQ(p.jacIndexCons[5 + 2 * k], 1 + k);
    EXPECT_EQ(p.jacIndexVars[5 + 2 * k], 4 + k);
    EXPECT_EQ(p.mpecSlackVar[4 + k], 1);
  }
  ASSERT_EQ(p.numCompCons, 3);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(p.ccIndexList1[k], xi[k]);
    EXPECT_EQ(p.ccIndexList2[k], 4 + k);
  }
  // The added rows are linear, so the Hessian keeps just the caller's 4 diagonal entries.
  EXPECT_EQ(p.nnzH, 4);
  EXPECT_EQ(init.model()->noInitialLambda, 1);  // the caller gave none
  // The strategy is back to 0, so that solving the model context does not start another
  // transformation.
  EXPECT_EQ(init.model()->opt.mip_intvar_strategy, 0);
}

// The caller's pair (1, 2) keeps position 0 and the pair made for binary x0 is appended as (0, 3),
// where 3 is the first index after the caller's three variables. The strategy is set here for one
// variable instead of through the option.
TEST(ModelTransform, CallerPairsComeFirst) {
  MipContext mc;
  Separable s;
  s.t = {0.2, 3.0, 0.0};
  s.types = {VPR_VARTYPE_BINARY, VPR_VARTYPE_CONTINUOUS, VPR_VARTYPE_CONTINUOUS};
  s.up = {1, 5, 5};
  ASSERT_EQ(s.define(mc.ctx), 0);
  const int first[1] = {1}, second[1] = {2};
  ASSERT_EQ(VPR_addcompcons(mc.ctx, 1, first, second), 0);
  ASSERT_EQ(VPR_mip_set_intvar_strategy(mc.ctx, 0, 2), 0);
  InitOnly init(mc.ctx);
  ASSERT_EQ(init.rc, 0);
  const ProblemData &p = init.model()->prob;
  ASSERT_EQ(p.numCompCons, 2);
  EXPECT_EQ(p.ccIndexList1[0], 1);
  EXPECT_EQ(p.ccIndexList2[0], 2);
  EXPECT_EQ(p.ccIndexList1[1], 0);
  EXPECT_EQ(p.ccIndexList2[1], 3);
  // The per-variable choices have been used up by the transformation and are not passed on to the
  // model.
  EXPECT_EQ(init.model()->prob.numIntvarMpec, 0);
  EXPECT_EQ(init.model()->prob.xStrategies, nullptr);
}

// The binaries at 0 or 1 through complementarity: targets 0.2, 0.9, 0.6 give x = (0, 1, 1).
TEST(ModelTransform, MpecSolveEndsAtBinaryValues) {
  MipContext mc;
  Separable s;
  s.t = {0.2, 0.9, 0.6};
  // Each of the 8 combinations of 0 and 1 is an isolated feasible point of the complementarity
  // form, hence a local minimum where a continuous solver may stop. The starts therefore lie
  // nearer to the wanted values: 0.4 towards 0, 0.6 and 0.7 towards 1.
  s.x0 = {0.4, 0.6, 0.7};
  ASSERT_EQ(s.define(mc.ctx), 0);
  VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_INTVAR_STRATEGY, 2);
  std::vector<double> x;
  double obj = -1;
  const int rc = s.solve(mc.ctx, x, obj);
  EXPECT_EQ(rc, 0) << mc.out;
  EXPECT_NEAR(x[0], 0.0, 1e-5);
  EXPECT_NEAR(x[1], 1.0, 1e-5);
  EXPECT_NEAR(x[2], 1.0, 1e-5);
  // Squared distances from the targets: 0.2^2 + 0.1^2 + 0.4^2 = 0.21. The cap of 100 never binds.
  EXPECT_NEAR(obj, 0.04 + 0.01 + 0.16, 1e-5);
}

// A partner with x + y = 1 can express only the values 0 and 1, so strategy 2 leaves an integer
// with range [0, 10] as it is. The model is still built, as a plain copy in size and types.
TEST(ModelTransform, MpecOnGeneralIntegerChangesNothing) {
  MipContext mc;
  SmallMip sm;  // x0 integer in [0, 10], x1 continuous
  ASSERT_EQ(sm.define(mc.ctx), 0);
  SmallMip::callbacks(mc.ctx);
  ASSERT_EQ(VPR_mip_set_intvar_strategy(mc.ctx, 0, 2), 0);
  mc.take();
  InitOnly init(mc.ctx);
  ASSERT_EQ(init.rc, 0);
  // Not even the heading about a modified model appears, since no variable changed.
  EXPECT_EQ(mc.take(), "");
  const ProblemData &p = init.model()->prob;
  EXPECT_EQ(p.n, 2);
  EXPECT_EQ(p.m, 1);
  EXPECT_EQ(p.numCompCons, 0);
  EXPECT_EQ(p.xTypes[0], VPR_VARTYPE_INTEGER);
  EXPECT_EQ(init.model()->isMip, 1);
  EXPECT_EQ(init.record->varKind[0], MODEL_VAR_UNCHANGED);
}

// Only variable 1 has a strategy. The binary x0 keeps its type, so the model stays mixed-integer
// and the message about switching to the continuous solver must not appear. The count of 1 also
// checks the singular wording.
TEST(ModelTransform, RelaxOneVariableKeepsTheOthersInteger) {
  MipContext mc;
  Separable s;
  s.t = {0.2, 0.9, 2.6};
  s.types = {VPR_VARTYPE_BINARY, VPR_VARTYPE_INTEGER, VPR_VARTYPE_CONTINUOUS};
  s.up = {1, 5, 5};
  ASSERT_EQ(s.define(mc.ctx), 0);
  ASSERT_EQ(VPR_mip_set_intvar_strategy(mc.ctx, 1, 1), 0);
  mc.take();
  InitOnly init(mc.ctx);
  ASSERT_EQ(init.rc, 0);
  EXPECT_EQ(mc.take(), "\nModel with integer variables has been modified.\n"
                       "Relaxing 1 integer variable.\n");
  const ProblemData &p = init.model()->prob;
  EXPECT_EQ(p.xTypes[0], VPR_VARTYPE_BINARY);
  EXPECT_EQ(p.xTypes[1], VPR_VARTYPE_CONTINUOUS);
  EXPECT_EQ(init.model()->isMip, 1);
  EXPECT_EQ(init.model()->prob.numIntvarRelax, 0);  // the model context never transforms again
}

TEST(ModelTransform, ModelContextOptions) {
  MipContext mc;
  Separable s;
  s.t = {0.2, 0.9};
  ASSERT_EQ(s.define(mc.ctx), 0);
  VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_INTVAR_STRATEGY, 1);
  // Each time limit of the model should come out as the smaller of its own value and the
  // mixed-integer limit of the same clock: CPU 10 and 5 give 5, real 3 and 7 give 3, multistart
  // CPU 4 and 5 give 4. The multistart real limit is not set here and comes out as the 7 of
  // mip_maxtimereal.
  mc.ctx->opt.maxtimecpu = 10;
  mc.ctx->opt.mip_maxtimecpu = 5;
  mc.ctx->opt.maxtime_real = 3;
  mc.ctx->opt.mip_maxtimereal = 7;
  mc.ctx->opt.ms_maxtime_cpu = 4;
  mc.ctx->opt.opttol = 1e-4;
  InitOnly init(mc.ctx);
  ASSERT_EQ(init.rc, 0);
  const OptionValues &o = init.model()->opt;
  EXPECT_EQ(o.maxtimecpu, 5);
  EXPECT_EQ(o.maxtime_real, 3);
  EXPECT_EQ(o.ms_maxtime_cpu, 4);
  EXPECT_EQ(o.ms_maxtime_real, 7);
  // Options outside the time limits, such as this tolerance, arrive with the caller's value.
  EXPECT_EQ(o.opttol, 1e-4);
  EXPECT_EQ(o.datacheck, 0);
  EXPECT_EQ(o.mip_intvar_strategy, 0);
}

// The forwarding routines on their own: the mapping of x and the multipliers, the added rows'
// values and Jacobian entries.
struct Recorder {
  std::vector<double> x, lambda;
  // A nonzero value makes fn return it at once, before anything is recorded, so x and lambda keep
  // the contents of the last successful call. The node routine ignores it.
  int failWith = 0;
  int nodeCalls = 0, nodeN = 0, nodeReq = 0;
  // Stores what the forwarding hands over. The point is copied because the pointer need not stay
  // valid after the call.
  static int node(const int req, const int n, const int, const int, const int, const double *x,
                  const double *, double *, double *, double *, double *, double *, double *,
                  void *user) {
    auto *r = static_cast<Recorder *>(user);
    r->nodeCalls++;
    r->nodeN = n;
    r->nodeReq = req;
    r->x.assign(x, x + n);
    return 0;
  }
  // Evaluates the objective x0 + 10 x1 and the constraint x0 * x1, whose derivatives are easy to
  // check by hand. Multipliers are read as m + n numbers, the constraints' first, and are stored
  // only if given, so a function call with none leaves the earlier ones in place.
  static int fn(const int req, const int n, const int m, const int, const int, const double *x,
                const double *lambda, double *obj, double *c, double *grad, double *jac,
                double *hess, double *hv, void *user) {
    auto *r = static_cast<Recorder *>(user);
    if (r->failWith) return r->failWith;
    r->x.assign(x, x + n);
    if (lambda) r->lambda.assign(lambda, lambda + m + n);
    if (req == VPR_EVALFC) {
      *obj = x[0] + 10 * x[1];
      c[0] = x[0] * x[1];
    } else if (req == VPR_EVALGA) {
      grad[0] = 1;
      grad[1] = 10;
      jac[0] = x[1];
      jac[1] = x[0];
    } else if (req == VPR_EVALH) {
      // The objective is linear, so the only second derivative is the mixed one of x0 * x1,
      // weighted with the constraint's multiplier.
      hess[0] = lambda[0];
    } else if (req == VPR_EVALHV) {
      hv[0] = lambda[0] * hv[1];
      hv[1] = lambda[0] * hv[0];
    }
    return 0;
  }
};

// Calls the routines directly with made-up points instead of solving, so every number passed on
// can be traced. Two binaries make the model 4 variables, 3 rows and 6 Jacobian entries, the sizes
// given in each call, while the recorder must see only the caller's 2 variables and 1 row.
TEST(ModelTransform, ForwardingRoutines) {
  MipContext mc;
  const int types[2] = {VPR_VARTYPE_BINARY, VPR_VARTYPE_BINARY};
  const double lo[2] = {0, 0}, up[2] = {1, 1};
  const int cType[1] = {VPR_CONTYPE_QUADRATIC}, cFn[1] = {0}, jv[2] = {0, 1}, jc[2] = {0, 0};
  const int hr[1] = {0}, hc[1] = {1};
  const double cLo[1] = {-VPR_INFBOUND}, cUp[1] = {1};
  ASSERT_EQ(VPR_mip_init_problem64(mc.ctx, 2, 0, VPR_OBJTYPE_LINEAR, 1, types, lo, up, 1, cType,
                                   cFn, cLo, cUp, 2, jv, jc, 1, hr, hc, nullptr, nullptr),
            0);
  VPR_set_func_callback(mc.ctx, Recorder::fn);
  VPR_set_grad_callback(mc.ctx, Recorder::fn);
  VPR_set_hess_callback(mc.ctx, Recorder::fn);
  VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_INTVAR_STRATEGY, 2);
  InitOnly init(mc.ctx);
  ASSERT_EQ(init.rc, 0);
  ModelEvalWrapper *w = init.record->wrapper;
  Recorder rec;
  // A solve would supply the user pointer; as none runs here, it is put into the wrapper by hand.
  w->userParams = &rec;
  // Transformed point (x0, x1, y0, y1); multipliers (c0, r0, r1, x0, x1, y0, y1).
  const double x[4] = {0.25, 0.5, 0.75, 0.125};
  // All values differ, so the recorded ones show where they came from. Entries 4 and 5 belong to
  // the added rows, 8 and 9 to the bounds of the added variables; none of these four may reach the
  // caller.
  double lambda[7] = {3, 4, 5, 6, 7, 8, 9};
  // The -1 entries of grad mark the places of y0 and y1, so that a write to them would show.
  double obj = 0, c[3] = {0, 0, 0}, grad[4] = {0, 0, -1, -1}, jac[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(modelCallbackFC(VPR_EVALFC, 4, 3, 6, 1, x, nullptr, &obj, c, grad, jac, nullptr,
                            nullptr, w),
            0);
  EXPECT_EQ(rec.x, (std::vector<double>{0.25, 0.5}));
  // 0.25 + 10 * 0.5, computed by the caller's routine from its own two variables.
  EXPECT_EQ(obj, 5.25);
  EXPECT_EQ(c[0], 0.125);
  EXPECT_EQ(c[1], 1.0);    // x0 + y0
  EXPECT_EQ(c[2], 0.625);  // x1 + y1
  EXPECT_EQ(modelCallbackGA(VPR_EVALGA, 4, 3, 6, 1, x, nullptr, &obj, c, grad, jac, nullptr,
                            nullptr, w),
            0);
  // The first two entries are the caller's, x1 and x0. The four ones are the constant coefficients
  // of x_i and y_k in the added rows.
  EXPECT_EQ(std::vector<double>(jac, jac + 6), (std::vector<double>{0.5, 0.25, 1, 1, 1, 1}));
  EXPECT_EQ(grad[2], -1.0);  // the added variables' gradient entries are not written
  double hess[1] = {0};
  EXPECT_EQ(modelCallbackH(VPR_EVALH, 4, 3, 6, 1, x, lambda, &obj, c, grad, jac, hess, nullptr, w),
            0);
  EXPECT_EQ(rec.lambda, (std::vector<double>{3, 6, 7}));  // constraint 0, bounds of x0 and x1
  EXPECT_EQ(hess[0], 3.0);
  double hv[4] = {1, 2, 5, 5};
  EXPECT_EQ(modelCallbackH(VPR_EVALHV, 4, 3, 6, 1, x, lambda, &obj, c, grad, jac, nullptr, hv, w),
            0);
  EXPECT_EQ(std::vector<double>(hv, hv + 4), (std::vector<double>{6, 18, 0, 0}));
  // No user pointer: -500 at once.
  EXPECT_EQ(modelCallbackFC(VPR_EVALFC, 4, 3, 6, 1, x, nullptr, &obj, c, grad, jac, nullptr,
                            nullptr, nullptr),
            VPR_RC_CALLBACK_FAILURE);
  EXPECT_EQ(modelCallbackGA(VPR_EVALGA, 4, 3, 6, 1, x, nullptr, &obj, c, grad, jac, nullptr,
                            nullptr, nullptr),
            VPR_RC_CALLBACK_FAILURE);
  // A failing caller routine: an evaluation error passes, any other failure becomes -500, on
  // the concurrent and on the serialized road alike.
  for (int concurrent : {1, 0}) {
    mc.ctx->opt.par_concurrent_evals = concurrent;
    rec.failWith = VPR_RC_EVALUATION_FAILURE;
    EXPECT_EQ(modelCallbackFC(VPR_EVALFC, 4, 3, 6, 1, x, nullptr, &obj, c, grad, jac, nullptr,
                              nullptr, w),
              VPR_RC_EVALUATION_FAILURE);
    // Neither 0 nor the evaluation error, so the solver must receive the general callback failure
    // in place of this number.
    rec.failWith = -7;
    EXPECT_EQ(modelCallbackFC(VPR_EVALFC, 4, 3, 6, 1, x, nullptr, &obj, c, grad, jac, nullptr,
                              nullptr, w),
              VPR_RC_CALLBACK_FAILURE);
    EXPECT_EQ(modelCallbackGA(VPR_EVALGA, 4, 3, 6, 1, x, nullptr, &obj, c, grad, jac, nullptr,
                              nullptr, w),
              VPR_RC_CALLBACK_FAILURE);
    // After the failures a normal call has to succeed again: a failed evaluation may leave nothing
    // behind that blocks the next one, which matters most where evaluations are serialized.
    rec.failWith = 0;
    EXPECT_EQ(modelCallbackFC(VPR_EVALFC, 4, 3, 6, 1, x, nullptr, &obj, c, grad, jac, nullptr,
                              nullptr, w),
              0);
    EXPECT_EQ(c[1], 1.0);
  }
  // The node routine sees the caller's problem with the model context's current point.
  VPR_set_mip_node_callback(mc.ctx, Recorder::node);
  VPR_context *model = init.model();
  // These values 0.1 to 0.4 differ from the x passed to the call below, so the recorded point
  // tells which of the two was forwarded.
  for (int j = 0; j < 4; j++) model->prob.x[j] = 0.1 * (j + 1);
  // The node routine was registered after MODELinit had run, so the forwarding cannot depend on a
  // copy made at that time. The request code passes through unchanged, while n is cut from 4 to
  // the caller's 2.
  EXPECT_EQ(modelCallbackMipNode(10, 4, 3, 6, 1, x, nullptr, &obj, c, grad, jac, nullptr, nullptr,
                                 w),
            0);
  EXPECT_EQ(rec.nodeCalls, 1);
  EXPECT_EQ(rec.nodeReq, 10);
  EXPECT_EQ(rec.nodeN, 2);
  EXPECT_EQ(rec.x, (std::vector<double>{0.1, 0.2}));
  // Text of the model context reaches the caller's log unchanged, percent signs included.
  mc.take();
  // If the text were used as a printf format, the %d would fetch an argument that does not exist.
  modelPuts("100% of %d done\n", w);
  EXPECT_EQ(mc.take(), "100% of %d done\n");
}

// Parallel finite differences in the model context evaluate the caller's routine from several
// threads at once; each evaluation must see its own point, so the result equals the one-thread
// result exactly.
struct ParallelRun {
  int rc = 0;
  std::vector<double> x;
  double obj = 0;
  // Compared as well, because two runs can reach the same point along different paths.
  int iters = 0;
  // Copied out of the MipContext, which ends with the function that made the run.
  std::string out;
};

// The 24 targets add up to 54.12 against a cap of 30, so the row binds and the solve has real work
// to do. All variables are relaxed, and without exact derivatives each gradient takes many calls
// of fc.
ParallelRun parallelFdSolve(int threads) {
  MipContext mc;
  Separable s;
  const int n = 24;
  for (int i = 0; i < n; i++) s.t.push_back(0.3 + 0.17 * i);
  s.types.assign(n, VPR_VARTYPE_INTEGER);
  s.up.assign(n, 10.0);
  s.cap = 30.0;
  s.withGrad = false;
  s.withHess = false;
  EXPECT_EQ(s.define(mc.ctx), 0);
  VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_INTVAR_STRATEGY, 1);
  VPR_set_int_param(mc.ctx, VPR_PARAM_PAR_NUMTHREADS, threads);
  VPR_set_int_param(mc.ctx, VPR_PARAM_PAR_CONCURRENT_EVALS, VPR_PAR_CONCURRENT_EVALS_YES);
  // These two counts stay at 1 in both runs, so the argument threads is the only setting that
  // differs and any deviation in the result comes from it.
  VPR_set_int_param(mc.ctx, VPR_PARAM_PAR_BLASNUMTHREADS, 1);
  VPR_set_int_param(mc.ctx, VPR_PARAM_PAR_LSNUMTHREADS, 1);
  ParallelRun r;
  r.rc = s.solve(mc.ctx, r.x, r.obj);
  r.iters = VPR_get_number_iters(mc.ctx);
  r.out = mc.out;
  return r;
}

// Mixed-integer SQP in the model context: the even variables are relaxed, the odd ones stay
// integer, so the model context runs a MISQP solve whose gradients come from parallel finite
// differences through the forwarding routines.
ParallelRun parallelFdMisqpSolve(int threads) {
  MipContext mc;
  Separable s;
  const int n = 8;
  for (int i = 0; i < n; i++) s.t.push_back(0.3 + 0.37 * i);
  s.types.assign(n, VPR_VARTYPE_INTEGER);
  s.up.assign(n, 10.0);
  s.cap = 12.0;
  s.withGrad = false;
  s.withHess = false;
  EXPECT_EQ(s.define(mc.ctx), 0);
  // Even indices get the relax strategy one by one; the odd ones keep their integer type, so the
  // model context still needs the mixed-integer method chosen below.
  for (int i = 0; i < n; i += 2) EXPECT_EQ(VPR_mip_set_intvar_strategy(mc.ctx, i, 1), 0);
  VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_METHOD, VPR_MIP_METHOD_MISQP);
  VPR_set_int_param(mc.ctx, VPR_PARAM_PAR_NUMTHREADS, threads);
  VPR_set_int_param(mc.ctx, VPR_PARAM_PAR_CONCURRENT_EVALS, VPR_PAR_CONCURRENT_EVALS_YES);
  VPR_set_int_param(mc.ctx, VPR_PARAM_PAR_BLASNUMTHREADS, 1);
  VPR_set_int_param(mc.ctx, VPR_PARAM_PAR_LSNUMTHREADS, 1);
  ParallelRun r;
  r.rc = s.solve(mc.ctx, r.x, r.obj);
  r.iters = VPR_get_number_iters(mc.ctx);
  r.out = mc.out;
  return r;
}

// Minimum of sum (x_i - t_i)^2 with sum x <= 12, t_i = 0.3 + 0.37 i: by enumeration of the odd
// (integer) x_i, each time with the relaxed even x_i sharing the row's excess equally, the
// optimum is 0.414 at odd x = (1, 1, 2, 3), even x_i = t_i - 0.16.
TEST(ModelTransformParallel, MisqpFiniteDifferencesMatchOneThread) {
  // Equality between the two runs is exact, without tolerance: a thread that saw another's point
  // would shift a difference quotient and with it the iterates. Only the comparison with the
  // enumerated optimum allows for the error of finite differences.
  const ParallelRun one = parallelFdMisqpSolve(1);
  const ParallelRun four = parallelFdMisqpSolve(4);
  EXPECT_TRUE(one.rc == 0 || (one.rc <= -100 && one.rc >= -103)) << one.rc << one.out;
  EXPECT_TRUE(has(one.out, "Vorpex MIP using mixed-integer SQP (MISQP) method\n")) << one.out;
  EXPECT_TRUE(has(four.out, "finite-difference gradient computation in parallel with 4 threads."))
      << four.out;
  EXPECT_EQ(four.rc, one.rc);
  EXPECT_EQ(four.iters, one.iters);
  EXPECT_EQ(four.x, one.x);
  EXPECT_EQ(four.obj, one.obj);
  EXPECT_NEAR(one.obj, 0.414, 1e-7);
  // These take 7 of the cap of 12 and leave 5 for the even variables, whose targets add up to
  // 5.64. The excess 0.64 split over four is the shift of 0.16 checked below.
  const double odd[4] = {1, 1, 2, 3};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(one.x[2 * i + 1], odd[i]) << i;
    // The relaxed x_i of a finite-difference solve stopped at the default tolerances: within a
    // few 1e-6 (the last bits of the vector kernels move them by about 2e-6).
    EXPECT_NEAR(one.x[2 * i], 0.3 + 0.74 * i - 0.16, 5e-6) << i;
  }
}

TEST(ModelTransformParallel, FiniteDifferencesMatchOneThread) {
  const ParallelRun one = parallelFdSolve(1);
  const ParallelRun four = parallelFdSolve(4);
  EXPECT_EQ(one.rc, 0);
  EXPECT_TRUE(has(one.out, "finite-difference gradient computation with 1 thread.")) << one.out;
  EXPECT_TRUE(has(four.out, "finite-difference gradient computation in parallel with 4 threads."))
      << four.out;
  EXPECT_EQ(four.rc, one.rc);
  EXPECT_EQ(four.iters, one.iters);
  EXPECT_EQ(four.x, one.x);
  EXPECT_EQ(four.obj, one.obj);
}

}  // namespace

namespace {

// A model-building caller: min sum (x_i - t_i)^2 over three binaries with x0 + x1 + x2 <= 2.5
// (objective through the quadratic and linear structure and a constant).
struct VxBinaries {
  // Builds the problem through the VX calls instead of one init call. The output callback holds
  // the address of out, so the object must not be copied or moved while ctx is in use.
  VPR_context *ctx = nullptr;
  std::string out;
  static int capture(const char *text, void *user) {
    static_cast<std::string *>(user)->append(text);
    return 0;
  }
  explicit VxBinaries(int strategy) {
    // EXPECT is used throughout because the ASSERT macros return from the function and do not
    // compile in a constructor; a failed step is reported and building goes on.
    EXPECT_EQ(VX_new(&ctx), 0);
    VX_set_puts_callback(ctx, capture, &out);
    const double t[3] = {0.2, 0.9, 0.6};
    EXPECT_EQ(VX_add_vars(ctx, 3, nullptr), 0);
    const int types[3] = {VPR_VARTYPE_BINARY, VPR_VARTYPE_BINARY, VPR_VARTYPE_BINARY};
    EXPECT_EQ(VX_set_var_types_all(ctx, types), 0);
    const double zeros[3] = {0, 0, 0}, ones[3] = {1, 1, 1};
    EXPECT_EQ(VX_set_var_lobnds_all(ctx, zeros), 0);
    EXPECT_EQ(VX_set_var_upbnds_all(ctx, ones), 0);
    const int v[3] = {0, 1, 2};
    // (x_i - t_i)^2 is expanded to x_i^2 - 2 t_i x_i + t_i^2. The array two holds ones: the
    // coefficients of the squares here and of the row further down. At (0, 1, 1) the parts give 2
    // - 3 + 1.21 = 0.21.
    const double two[3] = {1, 1, 1}, lin[3] = {-2 * t[0], -2 * t[1], -2 * t[2]};
    EXPECT_EQ(VX_add_obj_quadratic_struct(ctx, 3, v, v, two), 0);
    EXPECT_EQ(VX_add_obj_linear_struct(ctx, 3, v, lin), 0);
    EXPECT_EQ(VX_add_obj_constant(ctx, 0.04 + 0.81 + 0.36), 0);
    EXPECT_EQ(VX_add_cons(ctx, 1, nullptr), 0);
    const int rows[3] = {0, 0, 0};
    EXPECT_EQ(VX_add_con_linear_struct(ctx, 3, rows, v, two), 0);
    EXPECT_EQ(VX_set_con_upbnd(ctx, 0, 2.5), 0);
    // Each start lies nearer to the binary value expected of the complementarity solve.
    const double x0[3] = {0.4, 0.6, 0.7};
    EXPECT_EQ(VX_set_var_primal_init_values_all(ctx, x0), 0);
    EXPECT_EQ(VX_set_int_param(ctx, VPR_PARAM_MIP_INTVAR_STRATEGY, strategy), 0);
  }
  ~VxBinaries() { VX_free(&ctx); }
};

TEST(ModelTransformVx, MpecSolveOfAModel) {
  VxBinaries b(2);
  EXPECT_EQ(VX_solve(b.ctx), 0) << b.out;
  int status = 99;
  // Four multipliers, one row and three variables, are the caller's sizes, although the model
  // solved has 3 + 3 variables and 1 + 3 rows. The results have to be cut back to fit these
  // arrays.
  double obj = -1, x[3] = {-1, -1, -1}, lambda[4];
  EXPECT_EQ(VX_get_solution(b.ctx, &status, &obj, x, lambda), 0);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(x[0], 0.0, 1e-5);
  EXPECT_NEAR(x[1], 1.0, 1e-5);
  EXPECT_NEAR(x[2], 1.0, 1e-5);
  EXPECT_NEAR(obj, 0.21, 1e-5);
  EXPECT_TRUE(has(b.out, "Transforming 3 binary variables to complementarity constraints.\n"));
  EXPECT_EQ(b.ctx->prob.n, 3);  // the caller's model is unchanged
  EXPECT_EQ(b.ctx->prob.m, 1);
}

TEST(ModelTransformVx, RelaxSolveOfAModel) {
  VxBinaries b(1);
  EXPECT_EQ(VX_solve(b.ctx), 0) << b.out;
  int status = 99;
  double obj = -1, x[3] = {-1, -1, -1};
  EXPECT_EQ(VX_get_solution(b.ctx, &status, &obj, x, nullptr), 0);
  // The targets lie within the bounds and add up to 1.7, below 2.5, so the relaxed optimum is the
  // targets themselves with objective 0.
  EXPECT_NEAR(x[0], 0.2, 1e-6);
  EXPECT_NEAR(x[1], 0.9, 1e-6);
  EXPECT_NEAR(x[2], 0.6, 1e-6);
  EXPECT_NEAR(obj, 0.0, 1e-7);
  EXPECT_TRUE(has(b.out, "Relaxing 3 integer variables.\n"));
}

}  // namespace

namespace {

// The caller's per-item settings reach the model context, extended to the added items.
TEST(ModelTransform, SettingsExtendToAddedItems) {
  MipContext mc;
  Separable s;
  s.t = {0.2, 3.0, 0.9};
  s.types = {VPR_VARTYPE_BINARY, VPR_VARTYPE_CONTINUOUS, VPR_VARTYPE_BINARY};
  s.up = {1, 5, 1};
  ASSERT_EQ(s.define(mc.ctx), 0);
  // Factors and centers all differ, so the check below shows that y0 follows x0 with 2 and y1
  // follows x2 with 4. A partner's center is 0, not a copy of the one of x_i.
  const double factors[3] = {2.0, 3.0, 4.0}, centers[3] = {0.5, 0.25, 0.125};
  ASSERT_EQ(VPR_set_var_scalings(mc.ctx, factors, centers), 0);
  const double xTol[3] = {1e-3, 2e-3, 3e-3}, cTol[1] = {4e-3};
  ASSERT_EQ(VPR_set_feastols(mc.ctx, cTol, xTol, nullptr), 0);
  const int linear[3] = {0, 1, 0};
  ASSERT_EQ(VPR_set_linearvars(mc.ctx, linear), 0);
  const double steps[3] = {1e-5, 2e-5, 3e-5};
  ASSERT_EQ(VPR_set_findiff_relstepsizes(mc.ctx, steps), 0);
  // Writable arrays, because the name lists are arrays of char * and a string literal does not
  // convert to that in C++.
  char a[] = "a", b[] = "b", cc[] = "c", row[] = "row";
  char *xNames[3] = {a, b, cc}, *cNames[1] = {row};
  ASSERT_EQ(VPR_set_names(mc.ctx, "cost", xNames, cNames), 0);
  VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_INTVAR_STRATEGY, 2);
  InitOnly init(mc.ctx);
  ASSERT_EQ(init.rc, 0);
  const ProblemData &p = init.model()->prob;
  ASSERT_EQ(p.n, 5);
  ASSERT_EQ(p.m, 3);
  EXPECT_EQ(std::vector<double>(p.xScaleFactors, p.xScaleFactors + 5),
            (std::vector<double>{2, 3, 4, 2, 4}));  // each y_k takes the factor of its x_i
  EXPECT_EQ(std::vector<double>(p.xScaleCenters, p.xScaleCenters + 5),
            (std::vector<double>{0.5, 0.25, 0.125, 0, 0}));
  // The caller set no constraint factors, yet the model needs the array for its added rows. The
  // factor of a row times that of its variables is 1, as in 0.5 * 2 for x0 and y0.
  ASSERT_NE(p.cScaleFactors, nullptr);
  EXPECT_EQ(p.cScaleFactors[1], 0.5);   // row x0 + y0: 1 / factor(x0)
  EXPECT_EQ(p.cScaleFactors[2], 0.25);  // row x2 + y1: 1 / factor(x2)
  EXPECT_EQ(std::vector<double>(p.xFeasTols, p.xFeasTols + 5),
            (std::vector<double>{1e-3, 2e-3, 3e-3, -1, -1}));
  EXPECT_EQ(std::vector<double>(p.cFeasTols, p.cFeasTols + 3), (std::vector<double>{4e-3, -1, -1}));
  // Added variables are flagged linear: y_k enters the functions only through its row x_i + y_k.
  EXPECT_EQ(std::vector<int>(p.linearVars, p.linearVars + 5), (std::vector<int>{0, 1, 0, 1, 1}));
  EXPECT_EQ(std::vector<double>(p.findiffRelStep, p.findiffRelStep + 5),
            (std::vector<double>{1e-5, 2e-5, 3e-5, 0, 0}));
  EXPECT_STREQ(p.objName, "cost");
  EXPECT_STREQ(p.xNames[1], "b");
  EXPECT_STREQ(p.xNames[3], "");
  EXPECT_STREQ(p.cNames[0], "row");
  EXPECT_STREQ(p.cNames[2], "");
}

// Memory running out while the model context is built ends the call with -503, whichever
// allocation of the caller's context fails.
TEST(ModelTransform, OutOfMemoryWhileBuilding) {
  // Each turn uses a fresh context and lets a different allocation fail, so the clean-up is tried
  // from several half-built states.
  for (int k = 1; k <= 5; k++) {
    MipContext mc;
    Separable s;
    s.t = {0.2, 0.9};
    ASSERT_EQ(s.define(mc.ctx), 0);
    VPR_set_int_param(mc.ctx, VPR_PARAM_MIP_INTVAR_STRATEGY, 2);
    // Armed only after define, so the failure falls into the solve and not into loading the
    // problem.
    vpr_test_fail_allocation(mc.ctx, k);
    std::vector<double> x;
    double obj = 0;
    EXPECT_EQ(s.solve(mc.ctx, x, obj), VPR_RC_MEMORY_EXHAUSTED) << k;
    // Switched off again before the context is used further and destroyed.
    vpr_test_fail_allocation(mc.ctx, 0);
    EXPECT_EQ(mc.ctx->mip.modelTransformRecord, nullptr);
  }
}

}  // namespace

namespace {

// Initial multipliers of the caller: constraint part, zeros for the added rows, bound part,
// zeros for the added variables.
TEST(ModelTransform, InitialMultipliersLeaveRoomForAddedItems) {
  // The caller gives 1 + 2 multipliers and the model needs 2 + 3. Appending zeros at the end would
  // move the 6 of x0's bound into the place of the added row, so the two parts are spread
  // separately: 5, 0 for the rows and 6, 7, 0 for the variables.
  MipContext mc;
  const int types[2] = {VPR_VARTYPE_BINARY, VPR_VARTYPE_CONTINUOUS};
  const double lo[2] = {0, 0}, up[2] = {1, 4}, x0[2] = {0.75, 2}, lambda0[3] = {5, 6, 7};
  const int cType[1] = {VPR_CONTYPE_LINEAR}, cFn[1] = {1}, jv[2] = {0, 1}, jc[2] = {0, 0};
  const double cLo[1] = {-VPR_INFBOUND}, cUp[1] = {3};
  ASSERT_EQ(VPR_mip_init_problem64(mc.ctx, 2, 0, VPR_OBJTYPE_LINEAR, 1, types, lo, up, 1, cType,
                                   cFn, cLo, cUp, 2, jv, jc, 0, nullptr, nullptr, x0, lambda0),
            0);
  VPR_set_func_callback(mc.ctx, Recorder::fn);
  ASSERT_EQ(VPR_mip_set_intvar_strategy(mc.ctx, 0, 2), 0);
  InitOnly init(mc.ctx);
  ASSERT_EQ(init.rc, 0);
  const ProblemData &p = init.model()->prob;
  ASSERT_EQ(init.model()->noInitialLambda, 0);
  EXPECT_EQ(std::vector<double>(p.lambda, p.lambda + 5), (std::vector<double>{5, 0, 6, 7, 0}));
  // The start of the added variable is 1 - 0.75 = 0.25.
  EXPECT_EQ(std::vector<double>(p.x, p.x + 3), (std::vector<double>{0.75, 2, 0.25}));
}

}  // namespace
