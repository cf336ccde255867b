// Branch and bound end to end: a hand-derived convex MINLP through both interfaces with its
// limits, a set of small convex MINLPs and MILPs whose optimum the test derives by enumerating
// the integer assignments and solving each continuous problem, under every selection and
// branching rule, stops from the node routine and from an evaluation inside a node solve, and
// the reset of a failed node's integer variables.
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mip/bb.h"
#include "mip/minlp.h"
#include "mip/mip_fixture.h"
#include "mip/node.h"
#include "mip/tree.h"

namespace {

// A convex problem: f = 0.5 x'Qx + c'x + sum e_i exp(x_i), minimized (or maximized when it is
// concave), linear rows lo <= a'x <= up and convex quadratic rows sum d_i x_i^2 + a'x <= up.
struct Case {
  std::string name;
  std::vector<int> types;
  std::vector<double> lo, up;
  std::vector<std::vector<double>> Q;  // dense symmetric, empty for none
  std::vector<double> c;
  std::vector<double> e;  // exp weights, empty for none
  struct Row {
    std::vector<double> a, d;  // d empty: linear row
    double lo, up;
  };
  std::vector<Row> rows;
  bool maximize = false;
  std::vector<int> priorities;  // empty for none
  bool expectInfeasible = false;
  std::vector<double> x0;  // empty: 0.5 clamped to the bounds

  int n() const { return (int)types.size(); }
  int m() const { return (int)rows.size(); }
  bool isLinear() const {
    if (!Q.empty() || !e.empty()) return false;
    for (const Row &r : rows)
      if (!r.d.empty()) return false;
    return true;
  }
  double objective(const double *x) const {
    double f = 0.0;
    for (int i = 0; i < n(); i++) {
      f += c[i] * x[i];
      if (!e.empty()) f += e[i] * std::exp(x[i]);
      if (!Q.empty())
        for (int j = 0; j < n(); j++) f += 0.5 * Q[i][j] * x[i] * x[j];
    }
    return f;
  }

  double row(int r, const double *x) const {
    double v = 0.0;
    for (int i = 0; i < n(); i++) {
      v += rows[r].a[i] * x[i];
      if (!rows[r].d.empty()) v += rows[r].d[i] * x[i] * x[i];
    }
    return v;
  }
};

// Dense patterns: every variable in every row; the lower Hessian triangle in full.
struct Pattern {
  std::vector<int> jv, jc, hr, hc;
  explicit Pattern(const Case &k) {
    for (int r = 0; r < k.m(); r++)
      for (int i = 0; i < k.n(); i++) jv.push_back(i), jc.push_back(r);
    for (int i = 0; i < k.n(); i++)
      for (int j = i; j < k.n(); j++) hr.push_back(i), hc.push_back(j);
  }
};

// The user pointer of a classic solve reaches the evaluation routines and the output routine.
struct SolveUser {
  const Case *k;
  std::string log;
  VPR_context *ctx = nullptr;  // the solving context (for white-box routines)
};

int captureLog(const char *text, void *user) {
  static_cast<SolveUser *>(user)->log.append(text);
  return 0;
}

int caseCallback(const int req, const int n, const int m, const int, const int,
                 const double *const x, const double *const lambda, double *const obj,
                 double *const c, double *const grad, double *const jac, double *const hess,
                 double *const, void *user) {
  const Case &k = *static_cast<SolveUser *>(user)->k;
  if (req == VPR_EVALFC) {
    *obj = k.objective(x);
    for (int r = 0; r < m; r++) c[r] = k.row(r, x);
  } else if (req == VPR_EVALGA) {
    for (int i = 0; i < n; i++) {
      double g = k.c[i];
      if (!k.e.empty()) g += k.e[i] * std::exp(x[i]);
      if (!k.Q.empty())
        for (int j = 0; j < n; j++) g += k.Q[i][j] * x[j];
      grad[i] = g;
    }
    int q = 0;
    for (int r = 0; r < m; r++)
      for (int i = 0; i < n; i++)
        jac[q++] = k.rows[r].a[i] + (k.rows[r].d.empty() ? 0.0 : 2.0 * k.rows[r].d[i] * x[i]);
  } else if (req == VPR_EVALH || req == VPR_EVALH_NO_F) {
    const double sigma = req == VPR_EVALH ? 1.0 : 0.0;
    int q = 0;
    for (int i = 0; i < n; i++)
      for (int j = i; j < n; j++) {
        double h = k.Q.empty() ? 0.0 : sigma * k.Q[i][j];
        if (i == j) {
          if (!k.e.empty()) h += sigma * k.e[i] * std::exp(x[i]);
          for (int r = 0; r < m; r++)
            if (!k.rows[r].d.empty()) h += lambda[r] * 2.0 * k.rows[r].d[i];
        }
        hess[q++] = h;
      }
  }
  return 0;
}

void setOutput(VPR_context *ctx, int outlev) {
  VPR_set_int_param_by_name(ctx, "outlev", outlev);
}

// The optimum by enumeration: every integer assignment in the bounds, each continuous problem
// solved by the continuous solver with the integer variables fixed (or evaluated directly when
// no continuous variable is left). Returns false when no assignment is feasible.
bool enumerateOptimum(const Case &k, double *best, std::vector<double> *bestX) {
  double bestScore = DBL_MAX;
  std::vector<int> ints;
  for (int i = 0; i < k.n(); i++)
    if (k.types[i] != 0) ints.push_back(i);
  const bool anyContinuous = (int)ints.size() < k.n();
  std::vector<double> fix(k.n(), 0.0);
  bool found = false;
  *best = DBL_MAX;
  std::function<void(size_t)> walk = [&](size_t at) {
    if (at < ints.size()) {
      const int i = ints[at];
      for (double v = k.lo[i]; v <= k.up[i]; v += 1.0) {
        fix[i] = v;
        walk(at + 1);
      }
      return;
    }
    std::vector<double> x(k.n(), 0.0), lo = k.lo, up = k.up;
    for (int i : ints) lo[i] = up[i] = x[i] = fix[i];
    double f;
    if (!anyContinuous) {
      for (int r = 0; r < k.m(); r++) {
        const double v = k.row(r, x.data());
        if (v < k.rows[r].lo - 1e-9 || v > k.rows[r].up + 1e-9) return;
      }
      f = k.objective(x.data());
    } else {
      CapturedContext cc;
      Pattern pat(k);
      std::vector<int> cType(k.m());
      std::vector<double> cLo(k.m()), cUp(k.m());
      for (int r = 0; r < k.m(); r++) {
        cType[r] = k.rows[r].d.empty() ? VPR_CONTYPE_LINEAR : VPR_CONTYPE_QUADRATIC;
        cLo[r] = k.rows[r].lo;
        cUp[r] = k.rows[r].up;
      }
      for (int i = 0; i < k.n(); i++)
        if (k.types[i] == 0) x[i] = std::max(lo[i], std::min(up[i], 0.5 * (lo[i] + up[i])));
      ASSERT_EQ(VPR_init_problem64(cc.ctx, k.n(), k.maximize ? 1 : 0, VPR_OBJTYPE_GENERAL,
                                   lo.data(), up.data(), k.m(), cType.data(), cLo.data(),
                                   cUp.data(), (long long)pat.jv.size(), pat.jv.data(),
                                   pat.jc.data(), (long long)pat.hr.size(), pat.hr.data(),
                                   pat.hc.data(), x.data(), nullptr),
                0);
      VPR_set_func_callback(cc.ctx, caseCallback);
      VPR_set_grad_callback(cc.ctx, caseCallback);
      VPR_set_hess_callback(cc.ctx, caseCallback);
      setOutput(cc.ctx, 0);
      VPR_set_double_param_by_name(cc.ctx, "feastol", 1e-9);
      VPR_set_double_param_by_name(cc.ctx, "opttol", 1e-9);
      std::vector<double> lam(k.n() + k.m());
      SolveUser su{&k, {}, cc.ctx};
      VPR_set_puts_callback(cc.ctx, captureLog);
      const int rc = VPR_solve(cc.ctx, x.data(), lam.data(), 0, &f, nullptr, nullptr, nullptr,
                               nullptr, nullptr, &su);
      if (rc > 0 || rc < -199) return;
      f = k.objective(x.data());
    }
    if (k.maximize ? -f < bestScore : f < bestScore) {
      bestScore = k.maximize ? -f : f;
      *best = f;
      *bestX = x;
      found = true;
    }
  };
  walk(0);
  return found;
}

struct MipRun {
  int rc = 0;
  double obj = 0.0;
  std::vector<double> x;
  std::string log;
  int nodes = 0, solves = 0;
};

MipRun solveCase(const Case &k, const std::function<void(VPR_context *)> &options,
                 VPR_callback *nodeRoutine = nullptr) {
  MipContext mc;
  Pattern pat(k);
  std::vector<int> cType(k.m()), cFn(k.m(), 1);
  std::vector<double> cLo(k.m()), cUp(k.m()), x0(k.n(), 0.0);
  for (int r = 0; r < k.m(); r++) {
    cType[r] = k.rows[r].d.empty() ? VPR_CONTYPE_LINEAR : VPR_CONTYPE_QUADRATIC;
    cLo[r] = k.rows[r].lo;
    cUp[r] = k.rows[r].up;
  }
  for (int i = 0; i < k.n(); i++) x0[i] = std::max(k.lo[i], std::min(k.up[i], 0.5));
  if (!k.x0.empty()) x0 = k.x0;
  const bool lin = k.isLinear();
  const int objType = !k.e.empty() ? VPR_OBJTYPE_GENERAL
                      : k.Q.empty() ? VPR_OBJTYPE_LINEAR : VPR_OBJTYPE_QUADRATIC;
  // A linear problem passes an empty Hessian pattern.
  const long long nnzH = lin ? 0 : (long long)pat.hr.size();
  EXPECT_EQ(VPR_mip_init_problem64(mc.ctx, k.n(), k.maximize ? 1 : 0, objType, 1, k.types.data(),
                                   k.lo.data(), k.up.data(), k.m(), cType.data(), cFn.data(),
                                   cLo.data(), cUp.data(), (long long)pat.jv.size(),
                                   pat.jv.data(), pat.jc.data(), nnzH,
                                   lin ? nullptr : pat.hr.data(), lin ? nullptr : pat.hc.data(),
                                   x0.data(), nullptr),
            0);
  if (!k.priorities.empty()) VPR_mip_set_branching_priorities(mc.ctx, k.priorities.data());
  VPR_set_func_callback(mc.ctx, caseCallback);
  VPR_set_grad_callback(mc.ctx, caseCallback);
  VPR_set_hess_callback(mc.ctx, caseCallback);
  if (nodeRoutine) VPR_set_mip_node_callback(mc.ctx, nodeRoutine);
  options(mc.ctx);
  MipRun run;
  run.x.assign(k.n(), 0.0);
  std::vector<double> lam(k.n() + k.m());
  SolveUser su{&k, mc.take(), mc.ctx};
  VPR_set_puts_callback(mc.ctx, captureLog);
  run.rc = VPR_mip_solve(mc.ctx, run.x.data(), lam.data(), 0, &run.obj, nullptr, nullptr,
                         nullptr, nullptr, nullptr, &su);
  run.nodes = VPR_get_mip_num_nodes(mc.ctx);
  run.solves = VPR_get_mip_num_solves(mc.ctx);
  run.log = su.log;
  return run;
}

Case handDerived() {
  Case k;
  k.name = "hand-derived";
  k.types = {0, 1};
  k.lo = {0, 0};
  k.up = {4, 5};
  k.Q = {{2, 0}, {0, 2}};
  k.c = {-3.2, -4.6};
  k.rows = {{{1, 1}, {}, -VPR_INFBOUND, 3.5}};
  return k;
}

// The manifest: small convex MINLPs and MILPs (objective constants dropped: the test compares
// with its own enumeration of the same functions).
std::vector<Case> manifest() {
  const double inf = VPR_INFBOUND;
  std::vector<Case> v;
  v.push_back(handDerived());
  {
    Case k;  // pure-integer knapsack-style MILP, maximized
    k.name = "milp-3int";
    k.types = {1, 1, 1};
    k.lo = {0, 0, 0};
    k.up = {5, 5, 5};
    k.c = {5, 4, 3};
    k.maximize = true;
    k.rows = {{{2, 3, 1}, {}, -inf, 5.5}, {{4, 1, 2}, {}, -inf, 11}, {{3, 4, 2}, {}, -inf, 8.5}};
    v.push_back(k);
  }
  {
    Case k;  // mixed MILP
    k.name = "milp-mixed";
    k.types = {0, 1};
    k.lo = {0, 0};
    k.up = {10, 10};
    k.c = {-1, -2};
    k.rows = {{{2, 2}, {}, -inf, 9}, {{-2, 2}, {}, -inf, 4}};
    v.push_back(k);
  }
  {
    Case k;  // binary knapsack, maximized
    k.name = "binary-knapsack";
    k.types = {2, 2, 2, 2};
    k.lo = {0, 0, 0, 0};
    k.up = {1, 1, 1, 1};
    k.c = {10, 13, 7, 8};
    k.maximize = true;
    k.rows = {{{3, 4, 2, 3}, {}, -inf, 7}};
    v.push_back(k);
  }
  {
    Case k;  // choice of one level (an equality GUB over four binaries) with a quadratic cost
    k.name = "gub-levels";
    k.types = {0, 2, 2, 2, 2};
    k.lo = {0, 0, 0, 0, 0};
    k.up = {10, 1, 1, 1, 1};
    k.Q.assign(5, std::vector<double>(5, 0.0));
    k.Q[0][0] = 2;
    k.c = {-5.2, 0.1, 0.2, 0.3, 0.25};
    k.rows = {{{0, 1, 1, 1, 1}, {}, 1, 1}, {{1, -1, -2, -3, -4}, {}, 0, 0}};
    v.push_back(k);
  }
  {
    Case k;  // exponential objective term, general integer with negative values
    k.name = "exp-objective";
    k.types = {0, 1};
    k.lo = {-5, -3};
    k.up = {5, 4};
    k.Q = {{2, 0}, {0, 0}};
    k.c = {-2.6, -2.5};
    k.e = {0, 1};
    k.rows = {{{1, 1}, {}, 2.5, inf}};
    v.push_back(k);
  }
  {
    Case k;  // convex quadratic row, maximized linear objective
    k.name = "disc";
    k.types = {1, 0};
    k.lo = {0, 0};
    k.up = {3, 3};
    k.c = {1, 1};
    k.maximize = true;
    k.rows = {{{0, 0}, {1, 1}, -inf, 7.3}};
    v.push_back(k);
  }
  {
    Case k;  // concave objective maximized (a convex problem), two integers
    k.name = "max-quadratic";
    k.types = {0, 1, 1};
    k.lo = {0, 0, 0};
    k.up = {4, 4, 4};
    k.Q = {{-2, 0, 0}, {0, -2, 0}, {0, 0, -2}};
    k.c = {1.4, 3.2, 4.4};
    k.maximize = true;
    k.rows = {{{1, 1, 1}, {}, -inf, 4}};
    v.push_back(k);
  }
  {
    Case k;  // general integers with a coupling term
    k.name = "coupled-integers";
    k.types = {1, 1};
    k.lo = {-6, -6};
    k.up = {6, 6};
    k.Q = {{3, -1}, {-1, 3}};
    k.c = {-6.8 - 0.0, 1.3};
    v.push_back(k);
  }
  {
    Case k;  // facility opening: binaries switch continuous capacities
    k.name = "facility";
    k.types = {2, 2, 0, 0};
    k.lo = {0, 0, 0, 0};
    k.up = {1, 1, 10, 10};
    k.c = {3, 4, 1, 1.2};
    k.rows = {{{-6, 0, 1, 0}, {}, -inf, 0}, {{0, -5, 0, 1}, {}, -inf, 0}, {{0, 0, 1, 1}, {}, 7, inf}};
    v.push_back(k);
  }
  {
    Case k;  // integers near a sum constraint with a continuous average
    k.name = "miqp-average";
    k.types = {1, 1, 1, 0};
    k.lo = {0, 0, 0, 0};
    k.up = {4, 4, 4, 3};
    k.Q.assign(4, std::vector<double>(4, 0.0));
    // sum (x_i - a_i)^2 + (w - 0.5 sum x_i)^2, expanded (constant dropped).
    const double a[3] = {1.3, 2.6, 0.7};
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) k.Q[i][j] = 0.5;
      k.Q[i][i] += 2.0;
      k.Q[i][3] = k.Q[3][i] = -1.0;
    }
    k.Q[3][3] = 2.0;
    k.c = {-2 * a[0], -2 * a[1], -2 * a[2], 0.0};
    k.rows = {{{1, 1, 1, 0}, {}, -inf, 5}};
    v.push_back(k);
  }
  {
    Case k;  // priorities on a problem where they steer the first branchings
    k.name = "priorities";
    k.types = {1, 1, 0};
    k.lo = {0, 0, -2};
    k.up = {5, 5, 5};
    k.Q = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    k.c = {-5.4, -3.1, -1.0};
    k.rows = {{{1, 1, 1}, {}, -inf, 4.2}};
    k.priorities = {1, 5, 0};
    v.push_back(k);
  }
  {
    Case k;  // the relaxation is feasible, no integer point is
    k.name = "integer-infeasible";
    k.types = {1, 0};
    k.lo = {0, 0};
    k.up = {3, 1};
    k.c = {1, 1};
    k.rows = {{{2, 0}, {}, 3, 3}};
    k.expectInfeasible = true;
    v.push_back(k);
  }
  return v;
}

struct Rules {
  int select, branch, dir, gub;
};

std::string describe(const Rules &r) {
  return "selectrule " + std::to_string(r.select) + " branchrule " + std::to_string(r.branch) +
         " selectdir " + std::to_string(r.dir) + " gub " + std::to_string(r.gub);
}

// Every selection rule and every branching rule of this build reaches the enumerated optimum.
TEST(BranchAndBound, ManifestUnderEveryRule) {
  std::vector<Rules> rules;
  for (int s : {1, 2, 3})
    for (int b : {1, 2})
      for (int d : {0, 1}) rules.push_back({s, b, d, 0});
  for (int s : {1, 2}) rules.push_back({s, 1, 0, 1});
  for (const Case &k : manifest()) {
    SCOPED_TRACE(k.name);
    double best = 0.0;
    std::vector<double> bestX;
    const bool feasible = enumerateOptimum(k, &best, &bestX);
    ASSERT_EQ(feasible, !k.expectInfeasible);
    const bool show = getenv("VPR_SHOW_LOG") != nullptr;
    if (show) printf("%-20s %12.6f  nodes:", k.name.c_str(), feasible ? best : 0.0);
    for (const Rules &r : rules) {
      SCOPED_TRACE(describe(r));
      const MipRun run = solveCase(k, [&](VPR_context *ctx) {
        setOutput(ctx, 0);
        VPR_set_int_param_by_name(ctx, "mip_selectrule", r.select);
        VPR_set_int_param_by_name(ctx, "mip_branchrule", r.branch);
        VPR_set_int_param_by_name(ctx, "mip_selectdir", r.dir);
        VPR_set_int_param_by_name(ctx, "mip_gub_branch", r.gub);
        VPR_set_double_param_by_name(ctx, "mip_integral_gap_abs", 1e-8);
        VPR_set_double_param_by_name(ctx, "mip_integral_gap_rel", 1e-8);
      });
      if (show) printf(" %d", run.nodes);
      if (k.expectInfeasible) {
        EXPECT_EQ(run.rc, VPR_RC_MIP_SEARCH_COMPLETE_INFEASIBLE);
        continue;
      }
      EXPECT_TRUE(run.rc == 0 || run.rc == VPR_RC_MIP_SEARCH_COMPLETE_FEASIBLE) << run.rc;
      EXPECT_NEAR(run.obj, best, 1e-5 * std::max(1.0, std::fabs(best)));
      EXPECT_NEAR(k.objective(run.x.data()), best, 1e-5 * std::max(1.0, std::fabs(best)));
      for (int i = 0; i < k.n(); i++) {
        if (k.types[i] != 0) {
          EXPECT_EQ(run.x[i], std::round(run.x[i])) << i;
        }
        EXPECT_GE(run.x[i], k.lo[i] - 1e-7);
        EXPECT_LE(run.x[i], k.up[i] + 1e-7);
      }
      for (int rr = 0; rr < k.m(); rr++) {
        const double v = k.row(rr, run.x.data());
        EXPECT_GE(v, k.rows[rr].lo - 1e-6);
        EXPECT_LE(v, k.rows[rr].up + 1e-6);
      }
    }
    if (show) printf("\n");
  }
}

// The points the node routine saw, in order (the routine gets the Case as user pointer, so it
// keeps its record in a file-level list).
std::vector<std::vector<double>> g_nodePoints;
int g_nodeStopAt = -1;  // the call that returns -504 (-1: never)

int recordingNodeRoutine(const int req, const int n, const int, const int, const int,
                         const double *const x, const double *const, double *const,
                         double *const, double *const, double *const, double *const,
                         double *const, void *) {
  EXPECT_EQ(req, 10);
  g_nodePoints.emplace_back(x, x + n);
  return (int)g_nodePoints.size() == g_nodeStopAt ? VPR_RC_USER_STOP : 0;
}

// min (x - 1.6)^2 + (y - 2.3)^2, x in [0, 4], y in {0..5}, x + y <= 3.5: the root relaxation is
// the projection (1.4, 2.1) with bound 0.08; y <= 2 gives (1.5, 2) with 0.10, y >= 3 gives
// (0.5, 3) with 1.70. Once both children are done the root's bound rises to 0.10, the gap to
// the incumbent (1.5, 2), f = 0.10, is closed and the search ends with 0.
TEST(BranchAndBound, HandDerivedConvexMinlp) {
  Case k = handDerived();
  g_nodePoints.clear();
  g_nodeStopAt = -1;
  const MipRun run = solveCase(k, [](VPR_context *ctx) {
    if (getenv("VPR_SHOW_LOG")) VPR_set_int_param_by_name(ctx, "mip_outlevel", 3);
  }, recordingNodeRoutine);
  const double constant = 1.6 * 1.6 + 2.3 * 2.3;
  if (getenv("VPR_SHOW_LOG")) printf("%s", run.log.c_str());
  EXPECT_EQ(run.rc, 0);
  EXPECT_NEAR(run.obj + constant, 0.10, 1e-6);
  EXPECT_NEAR(run.x[0], 1.5, 1e-6);
  EXPECT_EQ(run.x[1], 2.0);
  ASSERT_FALSE(g_nodePoints.empty());
  EXPECT_NEAR(g_nodePoints[0][0], 1.4, 1e-6);  // the root relaxation
  EXPECT_NEAR(g_nodePoints[0][1], 2.1, 1e-6);
  EXPECT_EQ(run.nodes, 3);
  EXPECT_NE(run.log.find("Vorpex detected 0 GUB constraints\n"), std::string::npos);
  EXPECT_NE(run.log.find("Vorpex solving root node relaxation\n"), std::string::npos);
  EXPECT_NE(run.log.find("Vorpex MIP using Branch and Bound method\n"), std::string::npos);
}

// The root bound and the limits: mip_terminate 1 stops at the first integer-feasible solve;
// mip_maxnodes 1 stops at the first selection after the root, with or without an incumbent
// (an integral feasible start point gives one). The start heuristic is off, so that only the
// start point can give an incumbent before the limits.
TEST(BranchAndBound, HandDerivedLimits) {
  const Case k = handDerived();
  const double constant = 1.6 * 1.6 + 2.3 * 2.3;
  MipContext probe;
  MipRun run = solveCase(k, [](VPR_context *ctx) {
    VPR_set_int_param_by_name(ctx, "mip_terminate", 1);
  });
  EXPECT_EQ(run.rc, VPR_RC_MIP_FIRST_INTEGER_POINT);
  EXPECT_EQ(run.x[1], std::round(run.x[1]));
  run = solveCase(k, [](VPR_context *ctx) {
    VPR_set_int_param_by_name(ctx, "mip_maxnodes", 1);
    VPR_set_int_param_by_name(ctx, "mip_heuristic", 1);
  });
  EXPECT_EQ(run.rc, VPR_RC_MIP_NODE_LIMIT_INFEASIBLE);
  EXPECT_EQ(run.nodes, 1);
  Case start = k;
  start.x0 = {0.0, 0.0};
  run = solveCase(start, [](VPR_context *ctx) {
    VPR_set_int_param_by_name(ctx, "mip_maxnodes", 1);
  });
  EXPECT_EQ(run.rc, VPR_RC_MIP_NODE_LIMIT_FEASIBLE);
  // The incumbent is the start point's fixed-integer solve: y = 0, x = 1.6.
  EXPECT_NEAR(run.obj + constant, 2.3 * 2.3, 1e-6);
  EXPECT_EQ(run.x[1], 0.0);
  // One sub-problem solve (the root's): the first node's relaxation cannot start.
  run = solveCase(k, [](VPR_context *ctx) { VPR_set_int_param_by_name(ctx, "mip_maxsolves", 1); });
  EXPECT_EQ(run.rc, VPR_RC_MIP_SUBSOLVE_LIMIT_INFEASIBLE);
  EXPECT_EQ(run.solves, 1);
  run = solveCase(k, [](VPR_context *ctx) {
    EXPECT_EQ(VPR_set_double_param_by_name(ctx, "mip_maxtime_real", 1e-9), 0);
    VPR_set_int_param_by_name(ctx, "mip_heuristic", 1);
  });
  EXPECT_EQ(run.rc, VPR_RC_TIME_LIMIT_INFEASIBLE);
}

// With mip_debug the search writes its trace to the debug file: the GUB dump, the selections
// and the tree dump at the end (without the start heuristic, whose solves would come second).
TEST(BranchAndBound, DebugFile) {
  remove("vdbg_mip.log");
  const MipRun run = solveCase(handDerived(), [](VPR_context *ctx) {
    VPR_set_int_param_by_name(ctx, "mip_debug", 1);
    VPR_set_int_param_by_name(ctx, "mip_heuristic", 1);
  });
  EXPECT_EQ(run.rc, 0);
  FILE *f = fopen("vdbg_mip.log", "r");
  ASSERT_TRUE(f);
  std::string text;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  fclose(f);
  remove("vdbg_mip.log");
  for (const char *part : {"--- BEGIN DUMP of MINLP GUB -------------------------\n"
                           "GUBs in the application\n"
                           "  Number of GUB constraints = 0\n",
                           "[    1] Initializing new Vorpex to solve Root MINLP-R\n",
                           "[    2] Initializing new Vorpex to solve BB MINLP-R\n",
                           "Selected the next node for MINLP BB to be (",
                           "Making this integer feasible point the new incumbent.\n",
                           "Stopping because integrality gap is small enough.\n",
                           "--- BEGIN DUMP of MINLP tree -------------------------\n"
                           "Finished optimizing\n"
                           "  Select rule: BEST BOUND (2)\n"
                           "  Objective: MINIMIZE.\n"
                           "  Number of allocated nodes = 100 + root\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

// The same problem built through the model-building interface and solved with VX_solve.
TEST(BranchAndBound, HandDerivedThroughModelInterface) {
  for (int maxnodes : {0, 1}) {
    SCOPED_TRACE(maxnodes);
    VPR_context *ctx = nullptr;
    ASSERT_EQ(VX_new(&ctx), 0);
    std::string log;
    VX_set_puts_callback(ctx, [](const char *t, void *u) {
      static_cast<std::string *>(u)->append(t);
      return 0;
    }, &log);
    ASSERT_EQ(VX_add_vars(ctx, 2, nullptr), 0);
    const double lo[2] = {0, 0}, up[2] = {4, 5};
    const int types[2] = {0, 1};
    ASSERT_EQ(VX_set_var_lobnds_all(ctx, lo), 0);
    ASSERT_EQ(VX_set_var_upbnds_all(ctx, up), 0);
    ASSERT_EQ(VX_set_var_types_all(ctx, types), 0);
    ASSERT_EQ(VX_add_cons(ctx, 1, nullptr), 0);
    const int vars[2] = {0, 1}, cons[2] = {0, 0};
    const double ones[2] = {1, 1}, lin[2] = {-3.2, -4.6};
    ASSERT_EQ(VX_add_con_linear_struct(ctx, 2, cons, vars, ones), 0);
    ASSERT_EQ(VX_set_con_upbnd(ctx, 0, 3.5), 0);
    ASSERT_EQ(VX_add_obj_quadratic_struct(ctx, 2, vars, vars, ones), 0);
    ASSERT_EQ(VX_add_obj_linear_struct(ctx, 2, vars, lin), 0);
    ASSERT_EQ(VX_add_obj_constant(ctx, 1.6 * 1.6 + 2.3 * 2.3), 0);
    if (maxnodes) VX_set_int_param_by_name(ctx, "mip_maxnodes", 1);
    VX_set_int_param_by_name(ctx, "mip_heuristic", 1);  // no incumbent before the node limit
    const int rc = VX_solve(ctx);
    int status = 0;
    double obj = 0, x[2] = {0, 0}, lambda[3];
    VX_get_solution(ctx, &status, &obj, x, lambda);
    if (maxnodes) {
      EXPECT_EQ(rc, VPR_RC_MIP_NODE_LIMIT_INFEASIBLE);
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_NEAR(obj, 0.10, 1e-6);
      EXPECT_NEAR(x[0], 1.5, 1e-6);
      EXPECT_EQ(x[1], 2.0);
      double bound = 0;
      VX_get_mip_relaxation_bnd(ctx, &bound);
      EXPECT_NEAR(bound, 0.10, 1e-6);  // the root's bound after the children's propagation
    }
    VX_free(&ctx);
  }
}

// A binary knapsack built through the model-building interface: a MILP, so the nodes reuse the
// root's warm-started sub-context. max 10a + 13b + 7c + 8d, 3a + 4b + 2c + 3d <= 7: a and b, 23.
// Without knapsack covers, which would make the root integral.
TEST(BranchAndBound, WarmStartedMilpThroughModelInterface) {
  VPR_context *ctx = nullptr;
  ASSERT_EQ(VX_new(&ctx), 0);
  std::string log;
  VX_set_puts_callback(ctx, [](const char *t, void *u) {
    static_cast<std::string *>(u)->append(t);
    return 0;
  }, &log);
  ASSERT_EQ(VX_add_vars(ctx, 4, nullptr), 0);
  const int types[4] = {2, 2, 2, 2}, vars[4] = {0, 1, 2, 3};
  const double profit[4] = {10, 13, 7, 8}, weight[4] = {3, 4, 2, 3};
  const double zeros[4] = {0, 0, 0, 0}, ones[4] = {1, 1, 1, 1};
  ASSERT_EQ(VX_set_var_types_all(ctx, types), 0);
  ASSERT_EQ(VX_set_var_lobnds_all(ctx, zeros), 0);
  ASSERT_EQ(VX_set_var_upbnds_all(ctx, ones), 0);
  ASSERT_EQ(VX_add_cons(ctx, 1, nullptr), 0);
  ASSERT_EQ(VX_add_con_linear_struct_one(ctx, 4, 0, vars, weight), 0);
  ASSERT_EQ(VX_set_con_upbnd(ctx, 0, 7.0), 0);
  ASSERT_EQ(VX_add_obj_linear_struct(ctx, 4, vars, profit), 0);
  ASSERT_EQ(VX_set_obj_goal(ctx, VPR_OBJGOAL_MAXIMIZE), 0);
  ASSERT_EQ(VX_set_int_param_by_name(ctx, "mip_knapsack", 0), 0);
  const int rc = VX_solve(ctx);
  EXPECT_TRUE(rc == 0 || rc == VPR_RC_MIP_SEARCH_COMPLETE_FEASIBLE) << rc << log;
  int status = 0, nodes = 0;
  double obj = 0, x[4], lambda[5];
  VX_get_solution(ctx, &status, &obj, x, lambda);
  EXPECT_NEAR(obj, 23.0, 1e-6);
  EXPECT_EQ(std::vector<double>(x, x + 4), (std::vector<double>{1, 1, 0, 0}));
  VX_get_mip_number_nodes(ctx, &nodes);
  EXPECT_GT(nodes, 1);
  VX_free(&ctx);
}

// A node routine that returns -504 ends the search with -504 (a MILP with warm-started nodes;
// the sanitizer build shows the shared sub-context is released once).
TEST(BranchAndBound, NodeRoutineStopOnWarmStartedMilp) {
  Case k = manifest()[3];  // binary-knapsack: a fractional root
  for (int stopAt : {1, 2, 3}) {
    SCOPED_TRACE(stopAt);
    g_nodePoints.clear();
    g_nodeStopAt = stopAt;
    const MipRun run = solveCase(k, [](VPR_context *ctx) {
      VPR_set_int_param_by_name(ctx, "mip_lpalg", 3);
      VPR_set_int_param_by_name(ctx, "mip_knapsack", 0);  // covers would make the root integral
    }, recordingNodeRoutine);
    EXPECT_EQ(run.rc, VPR_RC_USER_STOP);
    EXPECT_EQ((int)g_nodePoints.size(), stopAt);
    EXPECT_NE(run.log.find("EXIT: User routine for node_callback returned -504.\n"),
              std::string::npos);
  }
  g_nodeStopAt = -1;
}

// Memory that runs out inside a node's solve ends that solve with -503, and the search with it.
// With warm starts every node borrows the root's sub-context: the search must not release it
// there (the root releases it once, with the tree; releasing it at the node as well frees it
// twice). The function routine arms the failure on the node's sub-context once the search has
// processed a few nodes.
int g_failAfterNodes = -1;
bool g_failArmed = false;
bool g_sharedSubContext = false;  // the failing node used the root's sub-context
int failingCallback(const int req, const int n, const int m, const int nnzJ, const int nnzH,
                    const double *const x, const double *const lambda, double *const obj,
                    double *const c, double *const grad, double *const jac, double *const hess,
                    double *const hv, void *user) {
  VPR_context *parent = static_cast<SolveUser *>(user)->ctx;
  const MINLPrecord *minlp = parent ? parent->mip.minlpRecord : nullptr;
  if (!g_failArmed && minlp && minlp->bb && minlp->bb->node &&
      MINLPgetNumberNodesProcessed(minlp) >= g_failAfterNodes &&
      minlp->bb->node->subContext && !NODEisRoot(minlp->bb->node)) {
    vpr_test_fail_allocation(minlp->bb->node->subContext, 1);
    g_failArmed = true;
    g_sharedSubContext = minlp->useWarmStarts == 1 && minlp->bb->node->warmStarted == 1 &&
                         minlp->bb->node->subContext == minlp->root->subContext;
  }
  return caseCallback(req, n, m, nnzJ, nnzH, x, lambda, obj, c, grad, jac, hess, hv, user);
}

TEST(BranchAndBound, OutOfMemoryInsideAWarmStartedNodeSolve) {
  const Case k = manifest()[3];  // binary-knapsack: a fractional root
  for (int after : {2, 3}) {
    SCOPED_TRACE(after);
    g_failAfterNodes = after;
    g_failArmed = false;
    const MipRun run = solveCase(k, [](VPR_context *ctx) {
      VPR_set_int_param_by_name(ctx, "mip_lpalg", 3);
      VPR_set_int_param_by_name(ctx, "mip_knapsack", 0);  // covers would make the root integral
      VPR_set_func_callback(ctx, failingCallback);
    });
    EXPECT_TRUE(g_failArmed);
    EXPECT_TRUE(g_sharedSubContext);
    EXPECT_EQ(run.rc, VPR_RC_MEMORY_EXHAUSTED);
    EXPECT_GE(run.nodes, after);
  }
  g_failAfterNodes = -1;
}

// A hand-built record for the node log and the reset.
struct BBFixture : ::testing::Test {
  MipContext mc;
  MINLPrecord minlp{};
  TREErecord *tree = nullptr;
  BBrecord *bb = nullptr;
  std::vector<double> lo{0, 0, -DBL_MAX, 2}, up{10, 1, DBL_MAX, 7};
  void SetUp() override {
    SmallMip p;
    p.xType = {1, 2, 1, 1};
    p.x0.assign(4, 0.0);
    p.up = {10, 1, 10, 7};
    ASSERT_EQ(p.define(mc.ctx), 0);
    mc.take();
    minlp.ctx = mc.ctx;
    minlp.workLoBnds = lo.data();
    minlp.workUpBnds = up.data();
    tree = TREEconstruct(mc.ctx, 1, 0, nullptr, VPR_OBJGOAL_MINIMIZE, 0, 0, 0);
    minlp.tree = tree;
    minlp.root = TREEgetRootNode(tree);
    bb = BBconstruct(mc.ctx, 0, nullptr, &minlp, tree, nullptr, nullptr, lo.data(), up.data());
  }
  void TearDown() override {
    BBdestruct(bb);
    TREEdestruct(tree);
  }
};

// Integer variables move to the middle of their bounds at the node, computed as halves so that
// no sum overflows; a variable with an infinite bound keeps its value, as do continuous ones.
TEST_F(BBFixture, ResetVarsAfterFailure) {
  mc.ctx->prob.xTypes[3] = 0;
  NODErecord *node = TREEgetNewNode(tree, TREEgetRootNode(tree));
  NODEsetBranchDec1V(node, mc.ctx, 0, 2, lo.data(), up.data(), 3.0, 10.0, nullptr);
  double x[4] = {9.9, 0.3, 1e300, 6.5};
  resetVarsAfterFailure(bb, node, x);
  EXPECT_EQ(x[0], 6.5);
  EXPECT_EQ(x[1], 0.5);
  EXPECT_EQ(x[2], 1e300);  // bounds -DBL_MAX and DBL_MAX: the plain midpoint formula gives inf
  EXPECT_TRUE(std::isfinite(x[2]));
  EXPECT_EQ(x[3], 6.5);
  lo[2] = -1e20;  // an infinite bound by the classic convention
  up[2] = 4.0;
  x[2] = -3.0;
  resetVarsAfterFailure(bb, node, x);
  EXPECT_EQ(x[2], -3.0);
}

// Node lines at levels 1 and 2: solved, integral, pruned, infeasible, unbounded and failed
// statuses, the interval rule and the final line.
TEST_F(BBFixture, NodeLines) {
  VPR_context *ctx = mc.ctx;
  ctx->opt.mip_outlevel = 1;
  ctx->opt.mip_outinterval = 1;
  NODEsetRelaxationBound(minlp.root, 0.08);
  minlp.numNodesProcessed = 3;
  TREEaddToActiveList(TREEgetNewNode(tree, minlp.root), tree);
  printNodeIter(bb, 2, 0, 0, 0.5);
  printNodeIter(bb, -1, -101, 1, 0.25);
  minlp.haveIncumbent = 1;
  minlp.incumbentObj = 0.1;
  printNodeIter(bb, 0, 0, 2, 0.1);
  printNodeIter(bb, -1, -205, 1, 0.0);
  printNodeIter(bb, -1, -300, 0, 0.0);
  printNodeIter(bb, -1, -402, 0, 0.0);
  EXPECT_EQ(mc.take(),
            "       3       1       2    5.000000e-01       8.000000e-02                \n"
            "       3       1            2.500000e-01 pr    8.000000e-02                \n"
            "*      3       1       0    1.000000e-01  f    8.000000e-02    1.000000e-01\n"
            "       3       1             INFEASIBLE  pr    8.000000e-02    1.000000e-01 \n"
            "       3       1              UNBOUNDED        8.000000e-02    1.000000e-01 \n"
            "       3       1             FAILED -402       8.000000e-02    1.000000e-01 \n");
  ctx->opt.mip_outinterval = 2;  // 3 is not a multiple: only integral points and final lines
  printNodeIter(bb, 2, 0, 0, 0.5);
  printNodeIter(bb, 0, 0, 2, 0.1);
  printNodeIter(bb, 1, 0, 3, 0.1);
  ctx->opt.mip_outinterval = 0;  // below 1: every line, no division
  printNodeIter(bb, 2, 0, 0, 0.5);
  EXPECT_EQ(mc.take(),
            "*      3       1       0    1.000000e-01  f    8.000000e-02    1.000000e-01\n"
            "       3       1       1    1.000000e-01       8.000000e-02    1.000000e-01\n"
            "       3       1       2    5.000000e-01       8.000000e-02    1.000000e-01\n");
  ctx->opt.mip_outlevel = 2;
  printNodeIter(bb, 2, 0, 0, 0.5);
  const std::string line = mc.take();
  // Then one blank and the real time ("%10.3f").
  EXPECT_EQ(line.substr(0, 65),
            "       3       1       2    5.00e-01       8.00e-02    1.00e-01  ");
  EXPECT_EQ(line.back(), '\n');
  ctx->opt.mip_outlevel = 0;
  printNodeIter(bb, 2, 0, 0, 0.5);
  EXPECT_EQ(mc.take(), "");
}

// Mixed-integer SQP on the same manifest: one SQP run with an integer trust region reaches the
// enumerated optimum of every case, the MILPs included (their QP step is a mixed-integer LP; a
// plain LP step ignores integrality and stalls at rounded points), at an integral point inside
// the bounds and the rows. No run may claim an integer point for the problem that has none.
bool misqpPointCode(int rc) { return (rc <= 0 && rc >= -199) || rc == -403; }

// The iteration lines of the MISQP log after the first: (||Step||_2, ||StepI||_inf) of each.
std::vector<std::pair<double, double>> misqpStepNorms(const std::string &log) {
  std::vector<std::pair<double, double>> v;
  size_t pos = 0;
  while (pos < log.size()) {
    size_t eol = log.find('\n', pos);
    if (eol == std::string::npos) eol = log.size();
    const std::string line = log.substr(pos, eol - pos);
    pos = eol + 1;
    unsigned it = 0, fc = 0;
    double f, fe, a, b, inc;
    // With an incumbent the line has seven numbers, without one six.
    if (sscanf(line.c_str(), "%8u  %8u  %lf  %lf  %lf %lf %lf", &it, &fc, &f, &fe, &inc, &a, &b) == 7 &&
        it > 0)
      v.push_back({a, b});
    else if (sscanf(line.c_str(), "%8u  %8u  %lf  %lf %lf %lf", &it, &fc, &f, &fe, &a, &b) == 6 &&
             it > 0 && line.size() > 60)
      v.push_back({a, b});
  }
  return v;
}

TEST(MixedIntegerSqp, Manifest) {
  for (const Case &k : manifest()) {
    SCOPED_TRACE(k.name);
    double best = 0.0;
    std::vector<double> bestX;
    const bool feasible = enumerateOptimum(k, &best, &bestX);
    const MipRun run = solveCase(k, [&](VPR_context *ctx) {
      setOutput(ctx, 1);  // the log is read below
      VPR_set_int_param_by_name(ctx, "mip_method", 3);
      VPR_set_int_param_by_name(ctx, "mip_outlevel", 1);
    });
    if (getenv("VPR_SHOW_LOG"))
      printf("%-20s rc %5d  obj %12.6f  best %12.6f\n%s\n", k.name.c_str(), run.rc, run.obj,
             feasible ? best : 0.0, run.log.c_str());
    if (k.expectInfeasible) {
      EXPECT_FALSE(misqpPointCode(run.rc)) << run.rc;
      continue;
    }
    ASSERT_TRUE(misqpPointCode(run.rc)) << run.rc;
    const double tol = 1e-5 * std::max(1.0, std::fabs(best));
    const double f = k.objective(run.x.data());
    EXPECT_NEAR(run.obj, f, tol);
    EXPECT_NEAR(f, best, tol);
    for (int i = 0; i < k.n(); i++) {
      if (k.types[i] != 0) {
        EXPECT_EQ(run.x[i], std::round(run.x[i])) << i;
      }
      EXPECT_GE(run.x[i], k.lo[i] - 1e-7);
      EXPECT_LE(run.x[i], k.up[i] + 1e-7);
    }
    for (int rr = 0; rr < k.m(); rr++) {
      const double v = k.row(rr, run.x.data());
      EXPECT_GE(v, k.rows[rr].lo - 1e-6) << rr;
      EXPECT_LE(v, k.rows[rr].up + 1e-6) << rr;
    }
    // Every variable integer: the integer step norm is the step's infinity norm, at least its
    // 2-norm over sqrt(n) (the MILPs take their step whole; it counts there as well).
    bool allInteger = true;
    for (int type : k.types) allInteger = allInteger && type != 0;
    if (!allInteger) continue;
    const auto norms = misqpStepNorms(run.log);
    EXPECT_FALSE(norms.empty()) << run.log;
    for (const auto &sn : norms)
      EXPECT_GE(sn.second * 1.05, sn.first / std::sqrt((double)k.n())) << run.log;
  }
}

// A MILP has no curvature whatever the Hessian option: with a quasi-Newton choice MISQP reaches
// the same enumerated optima at integral feasible points.
TEST(MixedIntegerSqp, LinearRowsUnderQuasiNewtonOptions) {
  for (const Case &k : manifest()) {
    if (!k.isLinear() || k.expectInfeasible) continue;
    SCOPED_TRACE(k.name);
    double best = 0.0;
    std::vector<double> bestX;
    ASSERT_TRUE(enumerateOptimum(k, &best, &bestX));
    for (int hessopt : {2, 3, 6}) {
      SCOPED_TRACE(hessopt);
      const MipRun run = solveCase(k, [&](VPR_context *ctx) {
        setOutput(ctx, 0);
        VPR_set_int_param_by_name(ctx, "mip_method", 3);
        VPR_set_int_param_by_name(ctx, "hessopt", hessopt);
      });
      ASSERT_TRUE(misqpPointCode(run.rc)) << run.rc;
      const double tol = 1e-5 * std::max(1.0, std::fabs(best));
      EXPECT_NEAR(k.objective(run.x.data()), best, tol);
      for (int i = 0; i < k.n(); i++) {
        if (k.types[i] != 0) {
          EXPECT_EQ(run.x[i], std::round(run.x[i])) << i;
        }
      }
      for (int rr = 0; rr < k.m(); rr++) {
        const double v = k.row(rr, run.x.data());
        EXPECT_GE(v, k.rows[rr].lo - 1e-6) << rr;
        EXPECT_LE(v, k.rows[rr].up + 1e-6) << rr;
      }
    }
  }
}

}  // namespace

namespace {

// The hybrid method reaches the enumerated optimum of every manifest case, with and without
// node rounding and with both LP algorithms for the master, and proves the integer-infeasible
// case infeasible.
TEST(HybridMethod, ManifestReachesTheEnumeratedOptimum) {
  for (const Case &k : manifest()) {
    SCOPED_TRACE(k.name);
    double best = 0.0;
    std::vector<double> bestX;
    const bool feasible = enumerateOptimum(k, &best, &bestX);
    ASSERT_EQ(feasible, !k.expectInfeasible);
    for (int lpalg : {1, 3}) {
      for (int rounding : {1, 3}) {
        SCOPED_TRACE("mip_lpalg " + std::to_string(lpalg) + " mip_rounding " +
                     std::to_string(rounding));
        const MipRun run = solveCase(k, [&](VPR_context *ctx) {
          setOutput(ctx, 0);
          VPR_set_int_param_by_name(ctx, "mip_method", 2);
          VPR_set_int_param_by_name(ctx, "mip_lpalg", lpalg);
          VPR_set_int_param_by_name(ctx, "mip_rounding", rounding);
          VPR_set_double_param_by_name(ctx, "mip_integral_gap_abs", 1e-8);
          VPR_set_double_param_by_name(ctx, "mip_integral_gap_rel", 1e-8);
        });
        if (getenv("VPR_SHOW_LOG"))
          printf("%-20s lpalg %d rounding %d  rc %5d  obj %14.8f  optimum %14.8f  nodes %4d\n",
                 k.name.c_str(), lpalg, rounding, run.rc, run.obj, feasible ? best : 0.0,
                 run.nodes);
        if (k.expectInfeasible) {
          EXPECT_EQ(run.rc, VPR_RC_MIP_SEARCH_COMPLETE_INFEASIBLE);
          continue;
        }
        EXPECT_TRUE(run.rc == 0 || run.rc == VPR_RC_MIP_SEARCH_COMPLETE_FEASIBLE) << run.rc;
        EXPECT_NEAR(run.obj, best, 1e-5 * std::max(1.0, std::fabs(best)));
        EXPECT_NEAR(k.objective(run.x.data()), best, 1e-5 * std::max(1.0, std::fabs(best)));
        for (int i = 0; i < k.n(); i++) {
          if (k.types[i] != 0) {
            EXPECT_NEAR(run.x[i], std::round(run.x[i]), 1e-6) << i;
          }
          EXPECT_GE(run.x[i], k.lo[i] - 1e-7);
          EXPECT_LE(run.x[i], k.up[i] + 1e-7);
        }
        for (int rr = 0; rr < k.m(); rr++) {
          const double v = k.row(rr, run.x.data());
          EXPECT_GE(v, k.rows[rr].lo - 1e-6);
          EXPECT_LE(v, k.rows[rr].up + 1e-6);
        }
      }
    }
  }
}

// Knapsack covers from the driver: max 10 x1 + 13 x2 + 7 x3 with 3 x1 + 5 x2 + 7 x3 <= 10 over
// binaries gives x1 + x2 + x3 <= 2 and x2 + x3 <= 1 from the one candidate row; the optimum is
// 23 at (1, 1, 0) with either method.
TEST(KnapsackInTheDriver, CoversAndOptimum) {
  Case k;
  k.name = "knapsack-3";
  k.types = {2, 2, 2};
  k.lo = {0, 0, 0};
  k.up = {1, 1, 1};
  k.c = {10, 13, 7};
  k.maximize = true;
  k.rows = {{{3, 5, 7}, {}, -VPR_INFBOUND, 10}};
  for (int method : {1, 2}) {
    SCOPED_TRACE("mip_method " + std::to_string(method));
    const MipRun run = solveCase(k, [&](VPR_context *ctx) {
      setOutput(ctx, 1);
      VPR_set_int_param_by_name(ctx, "mip_method", method);
    });
    EXPECT_TRUE(run.rc == 0 || run.rc == VPR_RC_MIP_SEARCH_COMPLETE_FEASIBLE) << run.rc;
    EXPECT_NEAR(run.obj, 23.0, 1e-6);
    EXPECT_NEAR(run.x[0], 1.0, 1e-7);
    EXPECT_NEAR(run.x[1], 1.0, 1e-7);
    EXPECT_NEAR(run.x[2], 0.0, 1e-7);
    EXPECT_NE(run.log.find("Vorpex derived 2 knapsack covers after examining 1 constraints\n"),
              std::string::npos);
  }
  // mip_knapsack none: the routine is not called and nothing is printed.
  const MipRun run = solveCase(k, [&](VPR_context *ctx) {
    setOutput(ctx, 1);
    VPR_set_int_param_by_name(ctx, "mip_knapsack", 0);
  });
  EXPECT_NEAR(run.obj, 23.0, 1e-6);
  EXPECT_EQ(run.log.find("knapsack covers"), std::string::npos);
}

// Branch and bound with strong branching (rule strong, and pseudo-costs initialised by strong
// branching) and with node rounding reaches the enumerated optimum of every manifest case.
TEST(BranchAndBound, ManifestWithStrongBranchingAndRounding) {
  struct Setting {
    int branch, pseudoinit, rounding;
  };
  const Setting settings[] = {{3, 1, 1}, {2, 2, 3}, {1, 1, 4}, {1, 1, 2}};
  for (const Case &k : manifest()) {
    SCOPED_TRACE(k.name);
    double best = 0.0;
    std::vector<double> bestX;
    const bool feasible = enumerateOptimum(k, &best, &bestX);
    for (const Setting &st : settings) {
      SCOPED_TRACE("branchrule " + std::to_string(st.branch) + " pseudoinit " +
                   std::to_string(st.pseudoinit) + " rounding " + std::to_string(st.rounding));
      const MipRun run = solveCase(k, [&](VPR_context *ctx) {
        setOutput(ctx, 0);
        VPR_set_int_param_by_name(ctx, "mip_branchrule", st.branch);
        VPR_set_int_param_by_name(ctx, "mip_pseudoinit", st.pseudoinit);
        VPR_set_int_param_by_name(ctx, "mip_rounding", st.rounding);
        VPR_set_double_param_by_name(ctx, "mip_integral_gap_abs", 1e-8);
        VPR_set_double_param_by_name(ctx, "mip_integral_gap_rel", 1e-8);
      });
      if (!feasible) {
        EXPECT_EQ(run.rc, VPR_RC_MIP_SEARCH_COMPLETE_INFEASIBLE);
        continue;
      }
      EXPECT_TRUE(run.rc == 0 || run.rc == VPR_RC_MIP_SEARCH_COMPLETE_FEASIBLE) << run.rc;
      EXPECT_NEAR(run.obj, best, 1e-5 * std::max(1.0, std::fabs(best)));
      EXPECT_NEAR(k.objective(run.x.data()), best, 1e-5 * std::max(1.0, std::fabs(best)));
    }
  }
}

}  // namespace

// min 0.005 (y - 2.45)^2 + (x - 1)^2 (constant dropped), x in [0, 4], y in {0..5}, started at
// the integral point (1, 3), whose fixed-integer solve is the first incumbent, f(3) = 0.0015125.
// The root relaxation (1, 2.45), f = 0, branches; y <= 2 gives the optimum (1, 2),
// f(2) = 0.0010125, only 5e-4 below the incumbent: less than the default opttol_abs (1e-3), far
// more than the integrality gap (1e-6). That child must count as an improvement, or the search
// ends with the tree exhausted, the gap open and y = 3. The same problem maximized (negated)
// must behave alike.
TEST(BranchAndBound, ImprovementBelowOpttolAbsIsNotPruned) {
  const double a = 0.005;
  for (const bool maximize : {false, true}) {
    SCOPED_TRACE(maximize ? "maximize" : "minimize");
    const double s = maximize ? -1.0 : 1.0;
    Case k;
    k.name = "small-improvement";
    k.types = {0, 1};
    k.lo = {0, 0};
    k.up = {4, 5};
    k.Q = {{s * 2.0, 0}, {0, s * 2.0 * a}};
    k.c = {s * -2.0, s * -2.0 * a * 2.45};
    k.maximize = maximize;
    k.x0 = {1.0, 3.0};
    const double constant = s * (1.0 + a * 2.45 * 2.45);
    for (const int select : {1, 2}) {
      SCOPED_TRACE("selectrule " + std::to_string(select));
      const MipRun run = solveCase(k, [&](VPR_context *ctx) {
        setOutput(ctx, 0);
        VPR_set_int_param_by_name(ctx, "mip_heuristic", 1);
        VPR_set_int_param_by_name(ctx, "mip_rounding", 1);
        VPR_set_int_param_by_name(ctx, "mip_selectrule", select);
      });
      EXPECT_EQ(run.rc, 0);
      EXPECT_EQ(run.x[1], 2.0);
      EXPECT_NEAR(run.x[0], 1.0, 1e-6);
      EXPECT_NEAR(s * (run.obj + constant), a * 0.45 * 0.45, 1e-8);
    }
  }
}
