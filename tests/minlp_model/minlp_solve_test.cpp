// Mixed-integer solves of small instances of the MINLPLib set (bench/minlp_model.h), checked
// against their published optima: what a method reports as success must be the optimum (or, for
// the mixed-integer SQP method, a feasible point), and the returned point lies in the bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "minlp_vorpex.h"

namespace {

using minlp::Problem;

int quiet(const char *, void *) { return 0; }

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
  Result r;
  EXPECT_EQ(minlp::defineInVorpex(ctx, p), 0);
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

namespace {

// The instance's routines with a function routine that asks to stop from its k-th call on.
struct StoppingRoutines {
  const Problem *p;
  int k;
  int calls = 0;
};

int stoppingFc(const int, const int, const int, const long long, const long long,
               const double *const x, const double *const, double *const obj, double *const c,
               double *const, double *const, double *const, double *const, void *up) {
  auto *s = static_cast<StoppingRoutines *>(up);
  if (++s->calls >= s->k) return VPR_RC_USER_STOP;
  return s->p->fc(x, obj, c) == 0 ? 0 : VPR_RC_EVALUATION_FAILURE;
}
int stoppingGa(const int req, const int n, const int m, const long long nnzJ, const long long nnzH,
               const double *const x, const double *const l, double *const obj, double *const c,
               double *const g, double *const jac, double *const h, double *const hv, void *up) {
  return minlp::vorpexGa(req, n, m, nnzJ, nnzH, x, l, obj, c, g, jac, h, hv,
                         const_cast<Problem *>(static_cast<StoppingRoutines *>(up)->p));
}
int stoppingH(const int req, const int n, const int m, const long long nnzJ, const long long nnzH,
              const double *const x, const double *const l, double *const obj, double *const c,
              double *const g, double *const jac, double *const h, double *const hv, void *up) {
  return minlp::vorpexH(req, n, m, nnzJ, nnzH, x, l, obj, c, g, jac, h, hv,
                        const_cast<Problem *>(static_cast<StoppingRoutines *>(up)->p));
}

// The output routine receives the solve's user pointer: the text goes to one string here.
std::string stopLog;
int appendText(const char *text, void *) {
  stopLog += text;
  return 0;
}

}  // namespace

// A stop asked for by the function routine at any call ends the search with -504 and its final
// report, whatever the solve was doing then (the start of a node's sub-solve included, where the
// stop was once taken for an infeasible node: the search went on and ended "optimal", or ended
// infeasible at the root); the incumbent, when there is one, is handed back.
TEST(MinlpSolve, UserStopAtALaterCallEndsTheSearch) {
  struct Case {
    const char *name;
    int method, kFrom, kTo;
  } cases[] = {
      {"batchdes", VPR_MIP_METHOD_BB, 1, 50},
      {"batchdes", VPR_MIP_METHOD_HQG, 1, 50},
      {"ex4", VPR_MIP_METHOD_BB, 40, 64},
  };
  for (const Case &c : cases) {
    const Problem p = load(c.name);
    int stopped = 0;
    for (int k = c.kFrom; k <= c.kTo; k++) {
      SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(c.method) + " k " +
                   std::to_string(k));
      stopLog.clear();
      VPR_context *ctx = VPR_new_puts(appendText, nullptr);
      VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
      VPR_set_int_param(ctx, VPR_PARAM_MIP_METHOD, c.method);
      ASSERT_EQ(minlp::defineInVorpex(ctx, p), 0);
      VPR_set_func_callback64(ctx, stoppingFc);
      VPR_set_grad_callback64(ctx, stoppingGa);
      VPR_set_hess_callback64(ctx, stoppingH);
      StoppingRoutines s{&p, k};
      std::vector<double> x((size_t)p.n, NAN), lambda((size_t)(p.n + p.m));
      double obj = NAN;
      const int rc = VPR_mip_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, &s);
      if (s.calls >= k) {  // the stop was asked for (else the search ended before the k-th call)
        stopped++;
        EXPECT_EQ(rc, VPR_RC_USER_STOP);
        EXPECT_NE(stopLog.find("EXIT: Termination by user.\n"), std::string::npos);
        EXPECT_EQ(stopLog.find("Cannot call"), std::string::npos);
        std::vector<double> inc((size_t)p.n);
        if (VPR_get_mip_incumbent_x(ctx, inc.data()) == 1) {
          EXPECT_EQ(x, inc);
          EXPECT_EQ(obj, VPR_get_mip_incumbent_obj(ctx));
        }
      }
      VPR_free(&ctx);
    }
    EXPECT_GT(stopped, (c.kTo - c.kFrom) / 2) << c.name;
  }
}
