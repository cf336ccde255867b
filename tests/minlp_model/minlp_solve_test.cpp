// Mixed-integer solves of small instances of the MINLPLib set (bench/minlp_model.h), checked
// against their published optima: what a method reports as success must be the optimum (or, for
// the mixed-integer SQP method, a feasible point), and the returned point lies in the bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "minlp_model.h"
#include "vorpex.h"

namespace {

using minlp::Problem;

int fcCb(const int, const int, const int, const long long, const long long, const double *const x,
         const double *const, double *const obj, double *const c, double *const, double *const,
         double *const, double *const, void *up) {
  return static_cast<const Problem *>(up)->fc(x, obj, c) == 0 ? 0 : VPR_RC_EVALUATION_FAILURE;
}
int gaCb(const int, const int, const int, const long long, const long long, const double *const x,
         const double *const, double *const, double *const, double *const g, double *const jac,
         double *const, double *const, void *up) {
  const Problem *p = static_cast<const Problem *>(up);
  return p->grad(x, g) == 0 && p->jac(x, jac) == 0 ? 0 : VPR_RC_EVALUATION_FAILURE;
}
int hCb(const int req, const int, const int, const long long, const long long,
        const double *const x, const double *const lambda, double *const, double *const,
        double *const, double *const, double *const hess, double *const, void *up) {
  const Problem *p = static_cast<const Problem *>(up);
  return p->hess(x, req == VPR_EVALH_NO_F ? 0.0 : 1.0, lambda, hess) == 0
             ? 0
             : VPR_RC_EVALUATION_FAILURE;
}
int quiet(const char *, void *) { return 0; }

double finiteBound(double b) {
  return std::isfinite(b) ? b : (b > 0 ? VPR_INFBOUND : -VPR_INFBOUND);
}

struct Result {
  int rc = 0;
  double obj = NAN;
  std::vector<double> x;
};

// One solve of instance p by mip_method method with the benchmark's tolerances and the extra
// options (name, value) given.
Result solve(const Problem &p, int method,
             const std::vector<std::pair<std::string, std::string>> &opts) {
  VPR_context *ctx = VPR_new_puts(quiet, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_MIP_OUTLEVEL, VPR_MIP_OUTLEVEL_NONE);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_int_param(ctx, VPR_PARAM_MIP_METHOD, method);
  VPR_set_double_param(ctx, VPR_PARAM_MIP_INTEGRAL_GAP_REL, 1e-6);
  VPR_set_double_param(ctx, VPR_PARAM_MIP_INTEGRAL_GAP_ABS, 1e-6);
  VPR_set_double_param(ctx, VPR_PARAM_MIP_INTEGER_TOL, 1e-6);
  VPR_set_double_param(ctx, VPR_PARAM_MIP_MAXTIMEREAL, 20);
  VPR_set_double_param_by_name(ctx, "opttol", 1e-8);
  VPR_set_double_param_by_name(ctx, "feastol", 1e-8);
  for (const auto &kv : opts)
    EXPECT_EQ(VPR_set_char_param_by_name(ctx, kv.first.c_str(), kv.second.c_str()), 0)
        << kv.first;
  std::vector<double> xLo((size_t)p.n), xUp((size_t)p.n), cLo((size_t)p.m), cUp((size_t)p.m);
  std::vector<int> cType((size_t)p.m), cFn((size_t)p.m);
  for (int j = 0; j < p.n; j++) {
    xLo[(size_t)j] = finiteBound(p.xLo[(size_t)j]);
    xUp[(size_t)j] = finiteBound(p.xUp[(size_t)j]);
  }
  const int nlFn = p.convex ? VPR_FNTYPE_CONVEX : VPR_FNTYPE_UNCERTAIN;
  for (int i = 0; i < p.m; i++) {
    cLo[(size_t)i] = finiteBound(p.cLo[(size_t)i]);
    cUp[(size_t)i] = finiteBound(p.cUp[(size_t)i]);
    const bool lin = p.cons[(size_t)i].linear();
    cType[(size_t)i] = lin ? VPR_CONTYPE_LINEAR : VPR_CONTYPE_GENERAL;
    cFn[(size_t)i] = lin ? VPR_FNTYPE_CONVEX : nlFn;
  }
  const std::vector<double> x0 = p.start();
  Result r;
  const int init = VPR_mip_init_problem64(
      ctx, p.n, VPR_OBJGOAL_MINIMIZE, p.obj.linear() ? VPR_OBJTYPE_LINEAR : VPR_OBJTYPE_GENERAL,
      p.obj.linear() ? VPR_FNTYPE_CONVEX : nlFn, p.xType.data(), xLo.data(), xUp.data(), p.m,
      cType.data(), cFn.data(), cLo.data(), cUp.data(), p.nnzJ(), p.jacVars.data(),
      p.jacCons.data(), p.nnzH(), p.hessRows.data(), p.hessCols.data(), x0.data(), nullptr);
  EXPECT_EQ(init, 0);
  VPR_set_func_callback64(ctx, fcCb);
  VPR_set_grad_callback64(ctx, gaCb);
  VPR_set_hess_callback64(ctx, hCb);
  r.x.assign((size_t)p.n, NAN);
  std::vector<double> lambda((size_t)(p.m + p.n));
  r.rc = VPR_mip_solve(ctx, r.x.data(), lambda.data(), 0, &r.obj, nullptr, nullptr, nullptr,
                       nullptr, nullptr, const_cast<Problem *>(&p));
  VPR_free(&ctx);
  return r;
}

Problem load(const std::string &name) {
  return minlp::load(std::string(VPR_MINLP_DIR) + "/" + name + ".json");
}

bool closeTo(double a, double b) { return std::fabs(a - b) <= 1e-5 * std::max(1.0, std::fabs(b)); }

// The returned point lies in the bounds and the reported objective is f there.
void expectConsistentPoint(const Problem &p, const Result &r) {
  for (int j = 0; j < p.n; j++) {
    EXPECT_GE(r.x[(size_t)j], p.xLo[(size_t)j] - 1e-9) << "x" << j;
    EXPECT_LE(r.x[(size_t)j], p.xUp[(size_t)j] + 1e-9) << "x" << j;
  }
  std::vector<double> c((size_t)p.m);
  double f = NAN;
  if (p.fc(r.x.data(), &f, c.data()) == 0) {
    EXPECT_TRUE(closeTo(r.obj, f)) << "reported " << r.obj << ", f(x) = " << f;
  }
}

}  // namespace

// A run that reports a closed search (0) has found the published optimum. m3: masters that stop
// short of their optimum must not lift the tree's bound; ex1263a is not convex, so the hybrid
// method's bound proves nothing there.
TEST(MinlpSolve, ClosedSearchEndsAtThePublishedOptimum) {
  struct Case {
    const char *name;
    int method;
    std::vector<std::pair<std::string, std::string>> opts;
  } cases[] = {
      {"m3", VPR_MIP_METHOD_HQG, {{"mip_lpalg", "1"}}},
      {"nvs02", VPR_MIP_METHOD_HQG, {}},
      {"ex1263a", VPR_MIP_METHOD_HQG, {{"mip_heuristic", "3"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Problem p = load(c.name);
    const Result r = solve(p, c.method, c.opts);
    if (r.rc == 0) {
      EXPECT_TRUE(closeTo(r.obj, p.fOpt)) << r.obj << " vs " << p.fOpt;
    }
    expectConsistentPoint(p, r);
  }
}

// The multistart option of the caller does not reach the node solves: the convex, feasible
// portfol_card is solved to its optimum by the hybrid method with multistart enabled.
TEST(MinlpSolve, MultistartOptionStaysOutOfTheNodeSolves) {
  const Problem p = load("portfol_card");
  const Result r = solve(p, VPR_MIP_METHOD_HQG, {{"ms_enable", "1"}});
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(closeTo(r.obj, p.fOpt)) << r.obj << " vs " << p.fOpt;
  expectConsistentPoint(p, r);
}
