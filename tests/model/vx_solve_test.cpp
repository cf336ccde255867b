// VX_solve: the conversion into merged patterns (checked against a brute-force merge of random
// structure mixes), the positions every structure scatters through, the model checks with their
// messages, the Hessian and gradient modes, and the hand-over to the classic solve.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "model/model.h"
#include "model/vx_fixture.h"

namespace {


int zeroRoutine(VPR_context *, VXCB *, const evalRequest *, evalResult *, void *) { return 0; }

// Output level 0 until loud().
struct Vx : VxContext {
  Vx(int n, int m) : VxContext(n, m, -1, 0) {}
};

typedef std::pair<int, int> Pair;

std::vector<Pair> pattern(const int32_t *a, const int32_t *b, long long count) {
  std::vector<Pair> v;
  for (long long k = 0; k < count; k++) v.push_back({a[k], b[k]});
  return v;
}

TEST(VxSolve, SharedHessianPositionOfQuadraticAndCallbackEntries) {
  Vx v(3, 1);
  const int a[1] = {0}, b[1] = {1}, c0[1] = {0};
  const double one[1] = {1.0};
  ASSERT_EQ(VX_add_obj_quadratic_struct(v.ctx, 1, a, b, one), 0);
  ASSERT_EQ(VX_add_con_quadratic_struct(v.ctx, 1, c0, a, b, one), 0);
  VXCB *cb = nullptr;
  ASSERT_EQ(VX_add_eval_callback_one(v.ctx, 0, zeroRoutine, &cb), 0);
  const int h1[1] = {1}, h2[1] = {0};
  ASSERT_EQ(VX_set_cb_grad(v.ctx, cb, 0, nullptr, -2, nullptr, nullptr, zeroRoutine), 0);
  ASSERT_EQ(VX_set_cb_hess(v.ctx, cb, 1, h1, h2, zeroRoutine), 0);
  ASSERT_EQ(VPR_set_int_param(v.ctx, VPR_PARAM_HESSOPT, 1), 0);
  // The objective x0 x1 is unbounded below (the constraint is free); the start point the solver
  // chooses (entries of size 1e-6) is not stationary, small as its gradient is.
  EXPECT_EQ(VX_solve(v.ctx), VPR_RC_UNBOUNDED_OBJECTIVE);
  EXPECT_EQ(v.ctx->modelLoaded, 1);
  EXPECT_EQ(v.ctx->opt.hessopt, 1);
  ASSERT_EQ(v.p().nnzH, 1);
  EXPECT_EQ(pattern(v.p().hessIndexRows, v.p().hessIndexCols, 1), (std::vector<Pair>{{0, 1}}));
  VXQUAD *q = v.md()->quad;
  ASSERT_EQ(q->nnzQuad, 2);
  EXPECT_EQ(q->quadPositions[0], 0);
  EXPECT_EQ(q->quadPositions[1], 0);
  EXPECT_EQ(cb->hessPositions[0], 0);
  EXPECT_EQ(q->nnzObjQuad, 1);
  EXPECT_EQ(q->conQuadStarts[0], 1);
  EXPECT_EQ(q->conQuadStarts[1], 2);
  // Jacobian: the callback's dense row (0,0), (0,1), (0,2) and the quadratic-implied (0,0), (0,1)
  // merge into three positions.
  ASSERT_EQ(v.p().nnzJ, 3);
  EXPECT_EQ(pattern(v.p().jacIndexCons, v.p().jacIndexVars, 3), (std::vector<Pair>{{0, 0}, {0, 1}, {0, 2}}));
  EXPECT_EQ(std::vector<int64_t>(cb->jacPositions, cb->jacPositions + 3), (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(q->nnzQuadJac, 2);
  EXPECT_EQ(q->quadJacPositions[0], 0);
  EXPECT_EQ(q->quadJacPositions[1], 1);
  // Structural calls are refused from now on; value setters work and a second solve keeps the
  // patterns.
  EXPECT_EQ(VX_add_con(v.ctx, nullptr), VPR_RC_CALL_NOT_ALLOWED);
  v.ctx->fatalError = 0;  // (the refusal above marked the context; clear it to go on)
  EXPECT_EQ(VX_set_var_upbnd(v.ctx, 2, 5.0), 0);
  EXPECT_EQ(VX_solve(v.ctx), VPR_RC_UNBOUNDED_OBJECTIVE);
  EXPECT_EQ(v.p().nnzJ, 3);
  EXPECT_EQ(v.p().nnzH, 1);
}

// Random mixes of linear, quadratic and callback entries: the merged patterns equal a brute-force
// merge, and every structure's positions name its own (row, column).
TEST(VxSolve, MergedPatternsEqualABruteForceMerge) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 25; trial++) {
    SCOPED_TRACE(trial);
    const int n = 2 + (int)(rng() % 6), m = 1 + (int)(rng() % 5);
    Vx v(n, m);
    std::set<Pair> jac, hess;
    std::vector<Pair> linTerms, quadTerms;
    auto var = [&] { return (int)(rng() % (unsigned)n); };
    auto con = [&] { return (int)(rng() % (unsigned)m); };
    const int nl = (int)(rng() % 8);
    for (int k = 0; k < nl; k++) {
      const int c = con(), x = var();
      const double coef = 1.0 + k;
      ASSERT_EQ(VX_add_con_linear_struct(v.ctx, 1, &c, &x, &coef), 0);
      jac.insert({c, x});
      linTerms.push_back({c, x});
    }
    const int nq = (int)(rng() % 6);
    for (int k = 0; k < nq; k++) {
      const int c = (int)(rng() % (unsigned)(m + 1)) - 1, i = var(), j = var();
      const double coef = 0.5;
      if (c < 0) {
        ASSERT_EQ(VX_add_obj_quadratic_struct(v.ctx, 1, &i, &j, &coef), 0);
      } else {
        ASSERT_EQ(VX_add_con_quadratic_struct(v.ctx, 1, &c, &i, &j, &coef), 0);
        jac.insert({c, i});
        jac.insert({c, j});
      }
      hess.insert({std::min(i, j), std::max(i, j)});
      quadTerms.push_back({std::min(i, j), std::max(i, j)});
    }
    std::vector<VXCB *> cbs;
    std::vector<std::vector<Pair>> cbJac, cbHess;
    const int ncb = (int)(rng() % 3);
    for (int s = 0; s < ncb; s++) {
      const int c = con();
      VXCB *cb = nullptr;
      ASSERT_EQ(VX_add_eval_callback(v.ctx, 1, 1, &c, zeroRoutine, &cb), 0);
      std::vector<int> jc, jv;
      std::vector<Pair> mine;
      for (int x = 0; x < n; x++) {
        if (rng() % 2) continue;
        jc.push_back(c);
        jv.push_back(x);
        mine.push_back({c, x});
        jac.insert({c, x});
      }
      ASSERT_EQ(VX_set_cb_grad(v.ctx, cb, -1, nullptr, (long long)jc.size(), jc.data(), jv.data(), zeroRoutine), 0);
      std::vector<int> h1, h2;
      std::vector<Pair> mh;
      for (int k = 0; k < 3; k++) {
        const int i = var(), j = var();
        h1.push_back(i);
        h2.push_back(j);
        mh.push_back({std::min(i, j), std::max(i, j)});
        hess.insert({std::min(i, j), std::max(i, j)});
      }
      ASSERT_EQ(VX_set_cb_hess(v.ctx, cb, 3, h1.data(), h2.data(), zeroRoutine), 0);
      cbs.push_back(cb);
      cbJac.push_back(mine);
      cbHess.push_back(mh);
    }
    ASSERT_EQ(VPR_set_int_param(v.ctx, VPR_PARAM_HESSOPT, 1), 0);
    const int rc = VX_solve(v.ctx);
    ASSERT_TRUE(rc == VPR_RC_INTERNAL_FAILURE || rc == 0 || rc < -100) << rc << v.take();
    ASSERT_EQ(v.ctx->modelLoaded, 1);
    const std::vector<Pair> wantJac(jac.begin(), jac.end()), wantHess(hess.begin(), hess.end());
    EXPECT_EQ(pattern(v.p().jacIndexCons, v.p().jacIndexVars, v.p().nnzJ), wantJac);
    EXPECT_EQ(pattern(v.p().hessIndexRows, v.p().hessIndexCols, v.p().nnzH), wantHess);
    // Positions name the right pairs.
    const VXLIN *lin = v.md()->lin;
    ASSERT_EQ(lin->nnzConLin, (int64_t)linTerms.size());
    for (int64_t k = 0; k < lin->nnzConLin; k++) {
      const int64_t pos = lin->conLinPositions[k];
      EXPECT_EQ(Pair(v.p().jacIndexCons[pos], v.p().jacIndexVars[pos]), Pair(lin->conLinCons[k], lin->conLinVars[k]));
    }
    const VXQUAD *q = v.md()->quad;
    for (int64_t e = 0; e < q->nnzQuad; e++) {
      const int64_t pos = q->quadPositions[e];
      EXPECT_EQ(Pair(v.p().hessIndexRows[pos], v.p().hessIndexCols[pos]), Pair(q->quadRows[e], q->quadCols[e]));
    }
    for (int64_t k = 0; k < q->nnzQuadJac; k++) {
      const int64_t pos = q->quadJacPositions[k];
      EXPECT_EQ(Pair(v.p().jacIndexCons[pos], v.p().jacIndexVars[pos]), Pair(q->quadJacCons[k], q->quadJacVars[k]));
    }
    for (size_t s = 0; s < cbs.size(); s++) {
      for (int64_t k = 0; k < cbs[s]->nnzJac; k++) {
        const int64_t pos = cbs[s]->jacPositions[k];
        EXPECT_EQ(Pair(v.p().jacIndexCons[pos], v.p().jacIndexVars[pos]), cbJac[s][(size_t)k]);
      }
      for (int64_t k = 0; k < cbs[s]->nnzHess; k++) {
        const int64_t pos = cbs[s]->hessPositions[k];
        EXPECT_EQ(Pair(v.p().hessIndexRows[pos], v.p().hessIndexCols[pos]), cbHess[s][(size_t)k]);
      }
    }
  }
}

TEST(VxSolve, ModelChecksAndRefusals) {
  {
    // A constraint with only bounds: constant, warned and counted as linear; with a constant 5
    // above its upper bound 3 the solve is refused.
    Vx v(1, 2);
    v.loud();
    ASSERT_EQ(VX_add_con_constant(v.ctx, 1, 5.0), 0);
    ASSERT_EQ(VX_set_con_upbnd(v.ctx, 1, 3.0), 0);
    ASSERT_EQ(VX_set_con_name(v.ctx, 1, "cap"), 0);
    EXPECT_EQ(VX_solve(v.ctx), VPR_RC_CONSTRAINT_BOUNDS_INFEASIBLE);
    EXPECT_EQ(v.take(),
              "WARNING: Constraint c[0] is constant or undefined and will be ignored.\n"
              "ERROR: Constraint cap is constant and\n"
              "       violates the constraint upper bound =     3.00000000000000e+00\n");
    EXPECT_EQ(v.p().cTypes[0], 1);
    EXPECT_EQ(v.ctx->fatalError, 1);
  }
  {
    Vx v(1, 0);
    v.loud();
    ASSERT_EQ(VX_add_rsds(v.ctx, 1, nullptr), 0);
    const int x0 = 0;
    const double c = 1.0;
    ASSERT_EQ(VX_add_obj_linear_struct(v.ctx, 1, &x0, &c), 0);
    EXPECT_EQ(VX_solve(v.ctx), VPR_RC_OBJECTIVE_INVALID);
    EXPECT_EQ(v.take(),
              "ERROR: Both residuals and an objective function have been added to the model.\n"
              "       The current version of Vorpex does not support this.\n");
  }
  {
    Vx v(2, 0);
    v.loud();
    VXCB *cb = nullptr;
    ASSERT_EQ(VX_add_eval_callback_one(v.ctx, -1, zeroRoutine, &cb), 0);
    ASSERT_EQ(VX_set_cb_gradopt(v.ctx, cb, 1), 0);
    EXPECT_EQ(VX_solve(v.ctx), VPR_RC_OPTION_INVALID);
    const std::string out = v.take();
    EXPECT_NE(out.find("ERROR: A callback was added with gradopt=1, but user routine gradCallback is undefined.\n"),
              std::string::npos)
        << out;
    // With first derivatives from the function routine (eval_fcga) the same model passes.
    Vx w(2, 0);
    VXCB *wcb = nullptr;
    ASSERT_EQ(VX_add_eval_callback_one(w.ctx, -1, zeroRoutine, &wcb), 0);
    ASSERT_EQ(VX_set_cb_gradopt(w.ctx, wcb, 1), 0);
    ASSERT_EQ(VPR_set_int_param_by_name(w.ctx, "eval_fcga", 1), 0);
    EXPECT_EQ(VX_solve(w.ctx), 0);
  }
  {
    Vx v(0, 0);
    v.loud();
    EXPECT_EQ(VX_solve(v.ctx), VPR_RC_CALL_NOT_ALLOWED);
    EXPECT_EQ(v.take(), "ERROR: Specify at least 1 variable before calling VX_solve.\n");
  }
  {
    // Bounds beyond bndrange are warned about and kept.
    Vx v(2, 0);
    v.loud();
    ASSERT_EQ(VX_set_var_lobnd(v.ctx, 0, -1e25), 0);
    EXPECT_EQ(VX_solve(v.ctx), 0);
    const std::string out = v.take();
    EXPECT_NE(out.find("WARNING: 1 finite variable bound is >= bndrange in magnitude.\n"
                       "         This bound will be treated as infinite in Vorpex.\n"
                       "         To impose as a finite bound, increase bndrange user option.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(v.p().xLoBnds[0], -1e25);
  }
}

TEST(VxSolve, HessianModeSwitchesAtTwoThousandVariables) {
  const struct {
    int n;
    int hessopt;
    const char *line2;
  } cases[] = {{2000, 2, "         callbacks have been set.  Switching to hessopt=VX_HESSOPT_BFGS.\n"},
               {2001, 6, "         callbacks have been set.  Switching to hessopt=VX_HESSOPT_LBFGS.\n"}};
  for (const auto &cs : cases) {
    Vx v(cs.n, 0);
    v.loud();
    VXCB *cb = nullptr;
    ASSERT_EQ(VX_add_eval_callback_one(v.ctx, -1, zeroRoutine, &cb), 0);
    ASSERT_EQ(VX_set_cb_grad(v.ctx, cb, -1, nullptr, 0, nullptr, nullptr, zeroRoutine), 0);
    ASSERT_EQ(VPR_set_int_param(v.ctx, VPR_PARAM_HESSOPT, 1), 0);
    EXPECT_EQ(VX_solve(v.ctx), 0);
    EXPECT_EQ(v.ctx->opt.hessopt, cs.hessopt);
    const std::string out = v.take();
    EXPECT_NE(out.find(std::string("WARNING: Hessian option is hessopt=VX_HESSOPT_EXACT, but not all Hessian\n") +
                       cs.line2),
              std::string::npos)
        << out;
  }
}

TEST(VxSolve, DefaultPatternsGradientModesAndIntegerHandOver) {
  Vx v(3, 2);
  VXCB *cb = nullptr;
  ASSERT_EQ(VX_add_eval_callback_all(v.ctx, zeroRoutine, &cb), 0);
  EXPECT_EQ(VX_solve(v.ctx), 0);
  // No pattern given: dense objective gradient and Jacobian, forward differences.
  EXPECT_EQ(cb->nnzObjGrad, 3);
  EXPECT_EQ(cb->nnzJac, 6);
  EXPECT_EQ(v.p().nnzJ, 6);
  EXPECT_EQ(cb->gradopt, 2);
  EXPECT_EQ(v.md()->fdKinds, 1);
  EXPECT_EQ(std::vector<int>(cb->varMask, cb->varMask + 3), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(v.md()->objGradNnz, 3);

  Vx w(2, 0);
  w.loud();
  ASSERT_EQ(VX_set_var_type(w.ctx, 1, 1), 0);
  const int x1 = 1;
  const double c = 1.0;
  ASSERT_EQ(VX_add_obj_linear_struct(w.ctx, 1, &x1, &c), 0);
  // Handed to the mixed-integer solve, which runs its search (its end depends on the build's
  // node solves; the search itself is tested with the mixed-integer solver).
  const int rc = VX_solve(w.ctx);
  EXPECT_EQ(w.ctx->isMip, 1);
  EXPECT_EQ(w.ctx->ps.returnCode, rc);
  EXPECT_NE(w.take().find("Vorpex solving root node relaxation\n"), std::string::npos);
}


// ---------------------------------------------------------------------------------------------
// Repeated solves of one model
// ---------------------------------------------------------------------------------------------

// Shifted Rosenbrock function f = 100 (x1 - x0^2)^2 + (1 - x0)^2 + 50: minimizer (1, 1), f = 50.
int rosenObj(VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
  const double *x = req->x;
  *res->obj = 100 * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]) + (1 - x[0]) * (1 - x[0]) + 50;
  return 0;
}
int rosenGrad(VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
  const double *x = req->x;
  res->objGrad[0] = -400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]);
  res->objGrad[1] = 200 * (x[1] - x[0] * x[0]);
  return 0;
}
int rosenHess(VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
  const double *x = req->x, s = *req->sigma;
  res->hess[0] = s * (1200 * x[0] * x[0] - 400 * x[1] + 2);
  res->hess[1] = s * (-400 * x[0]);
  res->hess[2] = s * 200;
  return 0;
}

struct RosenModel : VxContext {
  explicit RosenModel(const double *x0) : VxContext(2, 0, -1, 0) {
    VXCB *cb = nullptr;
    EXPECT_EQ(VX_add_eval_callback_one(ctx, -1, rosenObj, &cb), 0);
    const int v01[2] = {0, 1}, rows[3] = {0, 0, 1}, cols[3] = {0, 1, 1};
    EXPECT_EQ(VX_set_cb_grad(ctx, cb, 2, v01, 0, nullptr, nullptr, rosenGrad), 0);
    EXPECT_EQ(VX_set_cb_hess(ctx, cb, 3, rows, cols, rosenHess), 0);
    VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
    VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, VPR_ALGORITHM_DIRECT);
    start(x0);
  }
  void start(const double *x0) { EXPECT_EQ(VX_set_var_primal_init_values_all(ctx, x0), 0); }
  struct Result {
    int rc, iters;
    double f, x0, x1, relOpt;
  };
  Result solve() {
    Result r{};
    r.rc = VX_solve(ctx);
    EXPECT_EQ(VX_get_number_iters(ctx, &r.iters), 0);
    double x[2] = {0, 0}, lambda[2] = {0, 0};
    int status = 0;
    EXPECT_EQ(VX_get_solution(ctx, &status, &r.f, x, lambda), 0);
    r.x0 = x[0], r.x1 = x[1];
    EXPECT_EQ(VX_get_rel_opt_error(ctx, &r.relOpt), 0);
    return r;
  }
};

// Each VX_solve of a model is a solve of its own: the stop test starts afresh (its objective
// history, the gradient size at the start point that sets the optimality scale of a problem
// without constraints, its flags), so a second solve from a new start point runs exactly as a
// fresh model solved from that point. The first start has a large gradient (|g| = 215), the
// second a small one (|g| = 7.25): a scale kept from the first solve (50) loosens the second
// one's tolerance and shrinks its reported relative optimality error.
TEST(VxSolve, SecondSolveOfAModelStartsWithAFreshStopTest) {
  const double far[2] = {-1.2, 1.0}, nearby[2] = {1.05, 1.12};
  RosenModel fresh(nearby);
  const RosenModel::Result one = fresh.solve();
  if (one.rc == VPR_RC_INTERNAL_FAILURE) GTEST_SKIP() << "no interior-point algorithm";
  ASSERT_EQ(one.rc, 0);
  EXPECT_NEAR(one.f, 50.0, 1e-9);
  EXPECT_NEAR(one.x0, 1.0, 1e-5);

  RosenModel twice(far);
  const RosenModel::Result first = twice.solve();
  ASSERT_EQ(first.rc, 0);
  EXPECT_NEAR(first.f, 50.0, 1e-9);
  twice.start(nearby);
  const RosenModel::Result second = twice.solve();
  EXPECT_EQ(second.rc, one.rc);
  EXPECT_EQ(second.iters, one.iters);
  EXPECT_EQ(second.f, one.f);
  EXPECT_EQ(second.x0, one.x0);
  EXPECT_EQ(second.x1, one.x1);
  EXPECT_EQ(second.relOpt, one.relOpt);
}

}  // namespace
