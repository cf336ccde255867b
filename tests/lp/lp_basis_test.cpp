// The LP basis across the layer's boundaries: handed to and from the caller's status arrays for
// a plain linear program (through the presolve maps and the row order of the row form), and
// the crossover basis that the first LP of a crossover starts from.
#include <string>
#include <vector>

#include "activeset/later_steps.h"
#include "api/classic_api.h"
#include "activeset/slqp_steps.h"
#include "lp_fixture.h"
#include "test_support/nlp_problems.h"

namespace {

// min x0 + 2 x2 - x3  s.t.  c0: x0 + x2 >= 0.1,  c1: x3 <= 4,  c2: x0 + x1 - x2 + 0.5 x3 = 4.5,
// x0, x2, x3 in [0, 10], x1 fixed at 2. Optimum x = (0.5, 2, 0, 4), f = -3.5, unique and not
// degenerate: x0 and the row of c0 (slack 0.4) are basic, x2 sits at its lower bound (reduced
// cost 3), x3 at 4 (reduced cost -1.5), the equality c2 is nonbasic. Presolve removes x1 (fixed)
// and c1 (a singleton row, which becomes the upper bound 4 of x3); the row form puts c2 first.
nlp::Problem basisLp() {
  nlp::Problem p;
  p.name = "basis_lp";
  p.n = 4, p.m = 3, p.objType = VPR_OBJTYPE_LINEAR;
  p.xLo = {0, 2, 0, 0}, p.xUp = {10, 2, 10, 10};
  p.x0 = {1, 2, 1, 1};
  p.cLo = {0.1, -nlp::kInf, 4.5}, p.cUp = {nlp::kInf, 4, 4.5};
  p.cType.assign(3, VPR_CONTYPE_LINEAR);
  p.jacCons = {0, 0, 1, 2, 2, 2, 2};
  p.jacVars = {0, 2, 3, 0, 1, 2, 3};
  p.fc = [](const double *x, double *f, double *c) {
    *f = x[0] + 2 * x[2] - x[3];
    c[0] = x[0] + x[2];
    c[1] = x[3];
    c[2] = x[0] + x[1] - x[2] + 0.5 * x[3];
    return 0;
  };
  p.ga = [](const double *, double *g, double *J) {
    g[0] = 1, g[1] = 0, g[2] = 2, g[3] = -1;
    const double v[7] = {1, 1, 1, 1, 1, -1, 0.5};
    std::copy(v, v + 7, J);
    return 0;
  };
  p.h = [](const double *, double, const double *, double *) { return 0; };
  p.fOpt = -3.5;
  return p;
}

struct Solved {
  int rc = 0;
  double obj = 0;
  std::vector<double> x;
  std::vector<int> varStatus, conStatus;
  bool xRemoved = false, cRemoved = false;
};

constexpr int kUntouched = 7;  // no code of the layer: shows which entries the solve wrote

// The context being solved and the LP basis at the first load of the LP (read from inside the
// Clp entry point, after the caller's codes were handed in and before Clp answers).
VPR_context *g_solving = nullptr;
std::vector<int32_t> g_basisAtLoad;

Solved solveWithStatuses(nlp::Problem p, int presolve, std::vector<int> varIn = {},
                         std::vector<int> conIn = {}) {
  Solved r;
  if (varIn.empty()) varIn.assign(p.n, kUntouched);
  if (conIn.empty()) conIn.assign(p.m, kUntouched);
  VPR_context *ctx = VPR_new();
  g_solving = ctx;
  g_basisAtLoad.clear();
  lpClpFaultHook = [](const char *entry) {
    const ActiveSetData &as = g_solving->ps.as;
    if (std::string(entry) == "Clp_loadProblem" && g_basisAtLoad.empty())
      g_basisAtLoad.assign(as.lpBasisStatus, as.lpBasisStatus + as.lpNumCols + as.slqpNumRows);
  };
  VPR_set_int_param_by_name(ctx, "outlev", 0);
  VPR_set_int_param_by_name(ctx, "algorithm", 3);
  VPR_set_int_param_by_name(ctx, "presolve", presolve);
  VPR_set_int_param_by_name(ctx, "par_numthreads", 1);
  EXPECT_EQ(nlp::defineClassic(ctx, p), 0);
  for (int j = 0; j < p.n; j++) EXPECT_EQ(VPR_setVarStatus(ctx, j, varIn[j]), 0);
  for (int i = 0; i < p.m; i++) EXPECT_EQ(VPR_setConStatus(ctx, i, conIn[i]), 0);
  r.x = p.x0;
  std::vector<double> lambda(p.n + p.m, 0.0);
  r.rc = VPR_solve(ctx, r.x.data(), lambda.data(), 0, &r.obj, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &p);
  for (int j = 0; j < p.n; j++) r.varStatus.push_back(VPR_getVarStatus(ctx, j));
  for (int i = 0; i < p.m; i++) r.conStatus.push_back(VPR_getConStatus(ctx, i));
  r.xRemoved = ctx->tr.varRemoved && ctx->tr.varRemoved[1] != 0;
  r.cRemoved = ctx->tr.conRemoved && ctx->tr.conRemoved[1] != 0;
  lpClpFaultHook = nullptr;
  g_solving = nullptr;
  VPR_free(&ctx);
  return r;
}

}  // namespace

// With presolve the LP has the columns x0, x2, x3 and the rows c2, c0: the codes reach the
// caller's entries of those items, and the removed x1 and c1 keep what the caller put there.
TEST(LpBasisHandOver, ThroughThePresolveMaps) {
  const Solved r = solveWithStatuses(basisLp(), 1);
  ASSERT_EQ(r.rc, 0);
  EXPECT_NEAR(r.obj, -3.5, 1e-9);
  ASSERT_TRUE(r.xRemoved && r.cRemoved) << "presolve no longer removes x1 and c1";
  EXPECT_EQ(r.varStatus, (std::vector<int>{3, kUntouched, 0, 1}));
  EXPECT_EQ(r.conStatus, (std::vector<int>{3, kUntouched, 0}));
}

// The caller's codes reach the LP through the same maps (columns x0, x2, x3; rows c2, c0);
// a value that is no basis code (9) leaves the LP's own code (0 after the LP's reset).
TEST(LpBasisHandOver, CallersCodesIntoTheLp) {
  const Solved r = solveWithStatuses(basisLp(), 1, {1, 3, 2, 0}, {9, 3, 1});
  ASSERT_EQ(r.rc, 0);
  ASSERT_TRUE(r.xRemoved && r.cRemoved);
  EXPECT_EQ(g_basisAtLoad, (std::vector<int32_t>{1, 2, 0, 1, 0}));
  // Removed items keep the caller's codes.
  EXPECT_EQ(r.varStatus[1], 3);
  EXPECT_EQ(r.conStatus[1], 3);
}

// Without presolve every item has its column or row, but the row form's order (equalities
// first) differs from the caller's: c2 is row 0, c0 row 1, c1 row 2.
TEST(LpBasisHandOver, RowsInTheCallersOrder) {
  const Solved r = solveWithStatuses(basisLp(), 0);
  ASSERT_EQ(r.rc, 0);
  EXPECT_NEAR(r.obj, -3.5, 1e-9);
  ASSERT_FALSE(r.xRemoved || r.cRemoved);
  // x3 = 4 is held by the active row c1 now (x3 basic); the fixed x1 is nonbasic at either bound.
  EXPECT_EQ(r.varStatus[0], 3);
  EXPECT_TRUE(r.varStatus[1] == 0 || r.varStatus[1] == 1) << r.varStatus[1];
  EXPECT_EQ(r.varStatus[2], 0);
  EXPECT_EQ(r.varStatus[3], 3);
  EXPECT_EQ(r.conStatus, (std::vector<int>{3, 0, 0}));
}

// A problem that is not a plain LP (elastic columns) leaves the caller's arrays alone.
TEST(LpBasisHandOver, NotAPlainLinearProgram) {
  nlp::Problem p = basisLp();
  p.objType = VPR_OBJTYPE_GENERAL;
  p.hessRows = {0}, p.hessCols = {0};
  p.fc = [](const double *x, double *f, double *c) {
    *f = x[0] * x[0] + 2 * x[2] - x[3];
    c[0] = x[0] + x[2];
    c[1] = x[3];
    c[2] = x[0] + x[1] - x[2] + 0.5 * x[3];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 2 * x[0], g[1] = 0, g[2] = 2, g[3] = -1;
    const double v[7] = {1, 1, 1, 1, 1, -1, 0.5};
    std::copy(v, v + 7, J);
    return 0;
  };
  p.h = [](const double *, double s, const double *, double *H) { return H[0] = 2 * s, 0; };
  const Solved r = solveWithStatuses(p, 1);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.varStatus, std::vector<int>(4, kUntouched));
  EXPECT_EQ(r.conStatus, std::vector<int>(3, kUntouched));
}

// ---- Crossover: the first LP starts from the basis of the crossover working set.

namespace {

struct FirstLp {
  bool seen = false;
  std::vector<int32_t> basisBefore, wsVarStatus, wsConStatus;
  int numEq = 0, cols = 0;
  int32_t iterations = -1, updateMode = -1, status = -1;
  static FirstLp *&current() {
    static FirstLp *f = nullptr;
    return f;
  }
  // The crossover of a converged interior point skips the LP of its first iteration and
  // usually ends there; the first iteration solves its LP when the crossover start leaves
  // lpSkip clear (a working set fuller than n, or a node's interior point that stopped short),
  // which the hook stands in for.
  static int hook(VPR_context *ctx, SlqpStep step) {
    FirstLp *f = current();
    ActiveSetData &as = ctx->ps.as;
    if (step == STEP_LPinitialize && ctx->ps.crossoverMode && ctx->ps.lp.numLPSolves == 0)
      as.lpSkip = 0;
    const bool first = step == STEP_LPsolve && !f->seen;
    if (first) {
      f->seen = true;
      f->basisBefore.assign(as.lpBasisStatus, as.lpBasisStatus + as.lpNumCols + as.slqpNumRows);
      f->wsVarStatus.assign(as.wsVarStatus, as.wsVarStatus + ctx->tr.nInternal);
      f->wsConStatus.assign(as.wsConStatus, as.wsConStatus + as.slqpNumRows);
      f->numEq = ctx->tr.numEqCons;
      f->cols = as.lpNumCols;
    }
    const int rc = slqpBuiltStep(ctx, step);
    if (first) {
      f->iterations = ctx->ps.lp.lpIters;
      f->updateMode = ctx->ps.lp.lpUpdateMode;
      f->status = as.lpStatusAS;
    }
    return rc;
  }
  FirstLp() {
    current() = this;
    slqpStandInHook = hook;
  }
  ~FirstLp() {
    slqpStandInHook = nullptr;
    current() = nullptr;
  }
};

}  // namespace

TEST(LpCrossoverBasis, FirstLpStartsFromTheCrossoverBasis) {
  struct Case {
    const char *problem;
    std::vector<double> xOpt;
  } cases[] = {
      {"lp_two_rows", {1.6, 1.2}},     // both rows active at the vertex
      {"qp_three_rows", {1.4, 1.7}},  // one row active, interior in x
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.problem);
    std::unique_ptr<nlp::Problem> p = nlp::byName(c.problem);
    ASSERT_TRUE(p);
    VPR_context *ctx = VPR_new();
    VPR_set_int_param_by_name(ctx, "outlev", 0);
    VPR_set_int_param_by_name(ctx, "algorithm", 1);
    VPR_set_int_param_by_name(ctx, "bar_maxcrossit", 5);
    VPR_set_int_param_by_name(ctx, "par_numthreads", 1);
    ASSERT_EQ(nlp::defineClassic(ctx, *p), 0);
    std::vector<double> x = p->x0, lambda(p->n + p->m, 0.0);
    double obj = 0;
    FirstLp first;
    EXPECT_EQ(VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                        nullptr, p.get()),
              0);
    ASSERT_TRUE(first.seen);
    // The codes follow the working set the crossover made: a bound in it is nonbasic at that
    // bound, a row in it nonbasic, a row outside it basic; a variable outside it is basic unless
    // made nonbasic to complete the basis (an all-zero basis before).
    for (size_t j = 0; j < first.wsVarStatus.size(); j++) {
      const int ws = first.wsVarStatus[j], code = first.basisBefore[j];
      if (ws != 0) {
        EXPECT_EQ(code, ws > 0 ? 1 : 0) << j;
      } else {
        EXPECT_TRUE(code == 3 || code == 0 || code == 1) << j << " " << code;
      }
    }
    for (size_t i = 0; i < first.wsConStatus.size(); i++) {
      const bool member = first.wsConStatus[i] != 0 || (int)i < first.numEq;
      EXPECT_EQ(first.basisBefore[first.cols + i], member ? 0 : 3) << "row " << i;
    }
    EXPECT_EQ(first.updateMode, 0);  // loaded with that basis
    EXPECT_EQ(first.status, 0);
    if (std::string(c.problem) == "lp_two_rows") {
      // At the interior point's vertex the crossover basis is optimal: no simplex iteration.
      EXPECT_EQ(first.iterations, 0);
    }
    for (size_t j = 0; j < c.xOpt.size(); j++) EXPECT_NEAR(x[j], c.xOpt[j], 1e-8) << j;
    EXPECT_NEAR(obj, p->fOpt, 1e-8);
    VPR_free(&ctx);
  }
}
