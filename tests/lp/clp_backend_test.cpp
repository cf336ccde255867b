// The Clp back end: solves of small LPs with known optima, the update modes against a full
// load of the changed LP, limits, status and basis translation, the unbounded retry, and the
// exception paths of the guarded entry points.
#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>

#include "lp_fixture.h"

using namespace lp_test;

TEST(ClpDriver, LoadsAndSolvesKnownOptimum) {
  ClpScene sc;
  Lp lp = twoByTwo();
  Result r;
  ASSERT_EQ(sc.solve(lp, 0, r), 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(close(r.objective, -2.8, 1e-12));
  EXPECT_TRUE(close(r.x[0], 1.6, 1e-12));
  EXPECT_TRUE(close(r.x[1], 1.2, 1e-12));
  EXPECT_TRUE(close(r.duals[0], 0.4, 1e-12));
  EXPECT_TRUE(close(r.duals[1], 0.2, 1e-12));
  EXPECT_NEAR(r.reduced[0], 0.0, 1e-12);
  // Both columns basic (3), both rows at their lower side (0).
  EXPECT_EQ(r.basis, (std::vector<int32_t>{3, 3, 0, 0}));
  EXPECT_EQ(sc.ctx->ps.as.lpReloadNeeded, 0);
  EXPECT_GT(r.iterations, 0);
}

// Each update mode changes the model in place; the result must equal a full load of the
// changed LP on a fresh model.
TEST(ClpDriver, UpdateModesMatchFullLoad) {
  struct Case {
    const char *what;
    int mode;
    void (*change)(Lp &);
  } cases[] = {
      {"objective only", 2, [](Lp &lp) { lp.obj = {-1, 0}; }},
      {"objective and column bounds", 1,
       [](Lp &lp) {
         lp.obj = {-1, -2};
         lp.colUp[0] = 1.0;
         lp.colLo[1] = 0.5;
       }},
      {"objective, sides, matrix, bounds", 3,
       [](Lp &lp) {
         lp.obj = {-2, -1};
         lp.rowLo = {-3, -5};
         lp.setMatrix({{-1, -1}, {-2, -1}});
         lp.colUp[1] = 2.0;
       }},
      {"matrix entry becomes zero", 3,
       [](Lp &lp) { lp.setMatrix({{-1, 0}, {-3, -1}}); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ClpScene warm, cold;
    Lp lp = twoByTwo();
    Result r0, rw, rc;
    ASSERT_EQ(warm.solve(lp, 0, r0), 0);
    c.change(lp);
    Lp copy = lp;
    ASSERT_EQ(warm.solve(lp, c.mode, rw), 0);
    ASSERT_EQ(cold.solve(copy, 0, rc), 0);
    ASSERT_EQ(rw.status, 0);
    ASSERT_EQ(rc.status, 0);
    EXPECT_TRUE(close(rw.objective, rc.objective, 1e-12));
    for (int j = 0; j < lp.cols; j++) EXPECT_TRUE(close(rw.x[j], rc.x[j], 1e-10));
    for (int i = 0; i < lp.rows; i++) EXPECT_TRUE(close(rw.duals[i], rc.duals[i], 1e-10));
    EXPECT_EQ(rw.basis, rc.basis);
  }
}

// Warm re-solves keep Clp's work areas and factorization and tell it what changed. A chain of
// re-solves on one model, in every update mode, with the matrix kept and replaced and a reload
// of an LP of another shape, must give at each step the optimum of a full load of that LP on a
// fresh model.
namespace {
// min c'x, A x >= A x0 - slack, 0 <= x <= 10, with random data: feasible (x0), bounded, and
// with a unique optimum and duals (almost surely).
Lp randomLp(std::mt19937 &gen, int rows, int cols) {
  std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.5, 3.0);
  std::vector<std::vector<double>> a(rows, std::vector<double>(cols));
  for (auto &row : a)
    for (double &v : row) v = u(gen);
  std::vector<double> c(cols), x0(cols), lo(cols, 0.0), up(cols, 10.0), rlo(rows);
  for (double &v : c) v = u(gen);
  for (double &v : x0) v = 5.0 + 4.0 * u(gen);
  for (int i = 0; i < rows; i++) {
    double ax = 0.0;
    for (int j = 0; j < cols; j++) ax += a[i][j] * x0[j];
    rlo[i] = ax - pos(gen);
  }
  return Lp(a, c, lo, up, rlo);
}
}  // namespace

TEST(ClpDriver, WarmResolveChainMatchesFullLoads) {
  std::mt19937 gen(20261218u);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  auto newObjective = [&](Lp &lp) {
    for (double &v : lp.obj) v = u(gen);
  };
  auto newBounds = [&](Lp &lp) {
    for (int j = 0; j < lp.cols; j += 3) lp.colUp[j] = 6.0 + 3.0 * u(gen);
    for (int j = 1; j < lp.cols; j += 4) lp.colLo[j] = 1.0 + u(gen);
  };
  auto newSides = [&](Lp &lp) {
    for (double &v : lp.rowLo) v += 0.5 * u(gen);
  };
  auto newMatrix = [&](Lp &lp) {
    for (double &v : lp.values) v *= 1.0 + 0.3 * u(gen);
  };
  struct Step {
    const char *what;
    int mode;
    int rows, cols;  // a new LP of this shape (mode 0), or 0: change the current one
    bool objective, bounds, sides, matrix;
  } steps[] = {
      {"load", 0, 30, 40, false, false, false, false},
      {"objective", 2, 0, 0, true, false, false, false},
      {"objective and bounds", 1, 0, 0, true, true, false, false},
      {"sides, bounds, objective; same matrix", 3, 0, 0, true, true, true, false},
      {"objective after the same-matrix update", 2, 0, 0, true, false, false, false},
      {"sides and new matrix", 3, 0, 0, true, true, true, true},
      {"objective after the new matrix", 2, 0, 0, true, false, false, false},
      {"bounds after the new matrix", 1, 0, 0, true, true, false, false},
      {"reload with fewer rows and columns", 0, 18, 25, false, false, false, false},
      {"objective on the reloaded LP", 2, 0, 0, true, false, false, false},
      {"sides on the reloaded LP", 3, 0, 0, true, false, true, false},
      {"reload with more rows", 0, 45, 50, false, false, false, false},
      {"bounds on the larger LP", 1, 0, 0, true, true, false, false},
  };
  ClpScene warm;
  Lp lp;
  for (const Step &st : steps) {
    SCOPED_TRACE(st.what);
    if (st.mode == 0) {
      lp = randomLp(gen, st.rows, st.cols);
      warm.ctx->ps.as.lpReloadNeeded = 1;
    }
    if (st.objective) newObjective(lp);
    if (st.bounds) newBounds(lp);
    if (st.sides) newSides(lp);
    if (st.matrix) newMatrix(lp);
    Lp copy = lp;
    ClpScene cold;
    Result rw, rc;
    ASSERT_EQ(warm.solve(lp, st.mode, rw), 0);
    ASSERT_EQ(cold.solve(copy, 0, rc), 0);
    ASSERT_EQ(rc.status, 0);
    ASSERT_EQ(rw.status, 0);
    EXPECT_TRUE(close(rw.objective, rc.objective, 1e-10)) << rw.objective << " " << rc.objective;
    for (int j = 0; j < lp.cols; j++) EXPECT_TRUE(close(rw.x[j], rc.x[j], 1e-8)) << j;
    for (int i = 0; i < lp.rows; i++) EXPECT_TRUE(close(rw.duals[i], rc.duals[i], 1e-8)) << i;
  }
}

TEST(ClpDriver, IterationAndTimeLimits) {
  struct Case {
    int maxit, cols, expected;
  } cases[] = {{0, 50, 1000}, {0, 400, 4000}, {0, 1, 1000}, {7, 400, 7}, {0, 100, 1000}};
  for (const Case &c : cases)
    EXPECT_EQ(lpSimplexIterationLimit(c.maxit, c.cols), c.expected) << c.maxit << " " << c.cols;

  // Limits as the model holds them when the simplex starts.
  static ClpScene *scene;
  static int maxIt;
  static double ptol;
  ClpScene sc;
  scene = &sc;
  Lp lp = twoByTwo();
  Result r;
  sc.ctx->opt.maxtimecpu = 1e-9;  // used up before the LP starts
  sc.ctx->opt.act_lpfeastol = 1e-7;
  sc.ctx->isMipNodeSub = 1;
  lpClpFaultHook = [](const char *entry) {
    if (std::string(entry) == "Clp_initialDualSolve")
      lpClpLimits(scene->ctx->ps.as.clpModel, &maxIt, &ptol);
  };
  ASSERT_EQ(sc.solve(lp, 0, r), 0);
  lpClpFaultHook = nullptr;
  // The LP gets the floor of 0.01 s: it solves, or, on a slow or loaded machine, stops on that
  // limit; it is never refused for want of time.
  EXPECT_TRUE(r.status == 0 || r.status == 2) << r.status;
  EXPECT_EQ(maxIt, 1000);
  EXPECT_EQ(lpClpTimeLimit(sc.ctx), 0.01);  // never 0 or negative
  sc.ctx->opt.maxtimecpu = 1e8;
  sc.ctx->opt.maxtime_real = 1e3;
  // What is left of the real-time limit: the limit less the time already spent (a loaded machine
  // may take seconds to get here).
  const double left = lpClpTimeLimit(sc.ctx);
  EXPECT_LE(left, 1e3);
  EXPECT_GT(left, 1e3 - 60);
  EXPECT_EQ(ptol, 1e-10);   // a mixed-integer node sub-context tightens the feasibility tolerance
}

TEST(ClpDriver, SmallElementsAreCleaned) {
  std::vector<double> obj = {4e-16, 5e-16, -4e-16, 1.0}, vals = {3e-16, -1.0};
  std::vector<double> lo = {1e-16, 0.0, 2.0, 0.0}, up = {2e-16, 1.0, 1.0, 5.0};
  std::vector<double> rlo = {-1e-17}, rup = {-1.0};
  setSmallElementsToZero(nullptr, 4, 1, 2, obj.data(), vals.data(), 5e-16, lo.data(), up.data(),
                         rlo.data(), rup.data());
  EXPECT_EQ(obj, (std::vector<double>{0.0, 5e-16, 0.0, 1.0}));
  EXPECT_EQ(vals, (std::vector<double>{0.0, -1.0}));
  EXPECT_EQ(lo, (std::vector<double>{0.0, 0.0, 2.0, 0.0}));
  EXPECT_EQ(up, (std::vector<double>{0.0, 1.0, 2.0, 5.0}));  // upper below lower raised to it
  EXPECT_EQ(rlo[0], 0.0);
  EXPECT_EQ(rup[0], 0.0);
}

TEST(ClpDriver, InfeasibleAndUnbounded) {
  {  // x in [0, 1], x >= 2
    ClpScene sc;
    Lp lp({{1}}, {1}, {0}, {1}, {2});
    Result r;
    ASSERT_EQ(sc.solve(lp, 0, r), 0);
    EXPECT_EQ(r.status, 4);
  }
  for (int isLP : {1, 0}) {  // min -x - y, x - y >= 0, x, y >= 0: unbounded
    SCOPED_TRACE(isLP);
    ClpScene sc;
    sc.ctx->tr.isLP = isLP;
    Lp lp({{1, -1}}, {-1, -1}, {0, 0}, {kInf, kInf}, {0});
    Result r;
    ASSERT_EQ(sc.solve(lp, 0, r), 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(sc.ctx->ps.as.lpUnboundedLP, isLP);  // the primal retry only for linear programs
  }
}

namespace {
std::vector<std::string> entriesSeen;
void recordEntry(const char *entry) { entriesSeen.push_back(entry); }
}  // namespace

// LPs with at least four columns per row skip Clp's presolve. Each case has one optimum with
// one set of multipliers (worked out by hand), so x, the row duals (the >= form's, negative
// for a side reached from below) and the reduced costs are fixed; the bound cases are those
// a simplex start without presolve meets: columns at an upper bound, free, fixed, with a
// negative lower bound, an equality row, a ranged row at its upper side, two rows.
TEST(ClpDriver, WideLpsWithoutPresolveReachTheKnownOptimum) {
  struct Case {
    const char *what;
    Lp lp;
    double objective;
    std::vector<double> x, duals, reduced;
  };
  Lp ranged({{1, 1, 1, 1}}, {-1, -2, -3, -4}, {0, 0, 0, 0}, {1.5, 1.5, 1.5, 1.5}, {1});
  ranged.rowUp = {2};
  const std::vector<Case> cases = {
      {"covering row, lower bounds",
       Lp({{1, 1, 1, 1}}, {3, 1, 2, 4}, {0, 0, 0, 0}, {kInf, kInf, kInf, kInf}, {2}),
       2, {0, 2, 0, 0}, {1}, {2, 0, 1, 3}},
      {"upper bounds bind",
       Lp({{-1, -1, -1, -1}}, {-1, -2, -3, -4}, {0, 0, 0, 0}, {1, 1, 1, 1}, {-2.5}),
       -8, {0, 0.5, 1, 1}, {2}, {1, 0, -1, -2}},
      {"equality row, free basic column",
       Lp({{1, 1, 1, 1, -1}}, {1, 2, 3, 4, 1}, {0, 0, 0, 0, -kInf},
          {kInf, kInf, kInf, kInf, kInf}, {1}, 1),
       -1, {0, 0, 0, 0, -1}, {-1}, {2, 3, 4, 5, 0}},
      {"fixed column, negative lower bound",
       Lp({{1, 1, 1, 1}}, {2, 1, 2, 3}, {1, -1, -1, 0}, {1, kInf, kInf, kInf}, {3}),
       3, {1, 3, -1, 0}, {1}, {1, 0, 1, 2}},
      {"ranged row at its upper side", ranged, -7.5, {0, 0, 0.5, 1.5}, {-3}, {2, 1, 0, -1}},
      {"two rows, eight columns",
       Lp({{1, 1, 1, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 1}}, {4, 1, 3, 2, 2, 5, 0.5, 3},
          std::vector<double>(8, 0.0), std::vector<double>(8, kInf), {1, 2}),
       2, {0, 1, 0, 0, 0, 0, 2, 0}, {1, 0.5}, {3, 0, 2, 1, 1.5, 4.5, 0, 2.5}},
  };
  for (const Case &c0 : cases) {
    SCOPED_TRACE(c0.what);
    Case c = c0;
    ASSERT_TRUE(lpClpSkipsPresolve(c.lp.cols, c.lp.rows));
    ClpScene sc;
    sc.ctx->tr.isLP = 1;
    Result r;
    entriesSeen.clear();
    lpClpFaultHook = recordEntry;
    const int rc = sc.solve(c.lp, 0, r);
    lpClpFaultHook = nullptr;
    ASSERT_EQ(rc, 0);
    EXPECT_NE(std::find(entriesSeen.begin(), entriesSeen.end(), "Clp_initialSolve"),
              entriesSeen.end());
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(close(r.objective, c.objective, 1e-12)) << r.objective;
    for (int j = 0; j < c.lp.cols; j++) {
      EXPECT_TRUE(close(r.x[j], c.x[j], 1e-12)) << "x " << j << " " << r.x[j];
      EXPECT_TRUE(close(r.reduced[j], c.reduced[j], 1e-12)) << "d " << j << " " << r.reduced[j];
    }
    for (int i = 0; i < c.lp.rows; i++)
      EXPECT_TRUE(close(r.duals[i], c.duals[i], 1e-12)) << "y " << i << " " << r.duals[i];
  }
  {  // infeasible: x in [0, 1]^4, sum >= 5
    ClpScene sc;
    Lp lp({{1, 1, 1, 1}}, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {5});
    Result r;
    ASSERT_EQ(sc.solve(lp, 0, r), 0);
    EXPECT_EQ(r.status, 4);
  }
  {  // unbounded: min -x1 - x2, x1 - x2 + x3 + x4 >= 0, x >= 0 (x1 = x2 = t)
    ClpScene sc;
    sc.ctx->tr.isLP = 1;
    Lp lp({{1, -1, 1, 1}}, {-1, -1, 0, 0}, {0, 0, 0, 0}, {kInf, kInf, kInf, kInf}, {0});
    Result r;
    ASSERT_EQ(sc.solve(lp, 0, r), 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(sc.ctx->ps.as.lpUnboundedLP, 1);
  }
}

TEST(ClpDriver, CrossoverLoadStartsFromGivenBasis) {
  ClpScene sc;
  sc.ctx->ps.crossoverMode = 1;
  Lp lp = twoByTwo();
  Result r;
  r.basis = {3, 3, 0, 0};
  sc.ctx->ps.as.slqpNumRows = lp.rows;
  // The solve helper resizes without clearing, so the codes above are the input basis.
  ASSERT_EQ(sc.solve(lp, 0, r), 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.iterations, 0);  // the optimal basis was handed over
  EXPECT_TRUE(close(r.objective, -2.8, 1e-12));

  // A column at its upper bound starts there; a superbasic code keeps Clp's own status.
  ClpScene sc2;
  sc2.ctx->ps.crossoverMode = 1;
  Lp lp2 = twoByTwo();
  Result r2;
  r2.basis = {1, 2, 3, 3};
  ASSERT_EQ(sc2.solve(lp2, 0, r2), 0);
  EXPECT_EQ(r2.status, 0);
  EXPECT_TRUE(close(r2.objective, -2.8, 1e-12));
}

namespace {
std::string faultAt;
bool faultAlloc = false;
void throwAt(const char *entry) {
  if (faultAt == entry || (faultAt == "*" && std::string(entry) != "Clp_newModel")) {
    if (faultAlloc) throw std::bad_alloc();
    throw std::runtime_error("injected");
  }
}
struct FaultGuard {
  FaultGuard(const char *at, bool alloc) {
    faultAt = at;
    faultAlloc = alloc;
    lpClpFaultHook = throwAt;
  }
  ~FaultGuard() { lpClpFaultHook = nullptr; }
};
}  // namespace

TEST(ClpDriver, ExceptionGivesFreshModelStatus3AndZeroStep) {
  struct Case {
    const char *entry;
    int mode;
  } cases[] = {{"Clp_dual", 2}, {"Clp_dual", 1}, {"Clp_chgMatrix", 3},
               {"Clp_initialDualSolve", 0}, {"Clp_loadProblem", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    ClpScene sc;
    VPR_context *ctx = sc.ctx;
    Lp lp = twoByTwo();
    Result r;
    if (c.mode != 0) {
      ASSERT_EQ(sc.solve(lp, 0, r), 0);
    }
    const long live = lpLiveModelCount();
    {
      // Mode 3 replaces the matrix only when it differs from the loaded one.
      Lp changed = lp;
      if (c.mode == 3) changed.setMatrix({{-1, -1}, {-2, -1}});
      FaultGuard g(c.entry, false);
      std::fill(r.x.begin(), r.x.end(), 7.0);
      ASSERT_EQ(sc.solve(changed, c.mode, r), 0);
    }
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.iterations, 0);
    EXPECT_EQ(r.objective, 0.0);
    for (int k = 0; k < lp.rows + 1 + lp.cols; k++) EXPECT_EQ(r.x[k], 0.0) << k;
    EXPECT_EQ(ctx->ps.as.lpReloadNeeded, 1);
    EXPECT_EQ(lpLiveModelCount(), live);  // the old model was deleted, a fresh one made
    ASSERT_NE(ctx->ps.as.clpModel, nullptr);
    // The next LP loads in full on the fresh model and solves.
    ASSERT_EQ(sc.solve(lp, 0, r), 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(close(r.objective, -2.8, 1e-12));
  }
}

TEST(ClpDriver, OutOfMemoryEndsTheSolveWith503) {
  struct Case {
    const char *entry;
    int mode;
  } cases[] = {{"Clp_dual", 2}, {"Clp_loadProblem", 0}, {"Clp_chgMatrix", 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    ClpScene sc;
    Lp lp = twoByTwo();
    Result r;
    if (c.mode != 0) {
      ASSERT_EQ(sc.solve(lp, 0, r), 0);
    }
    if (c.mode == 3) lp.setMatrix({{-1, -1}, {-2, -1}});  // replaced only when it differs
    FaultGuard g(c.entry, true);
    EXPECT_EQ(sc.solve(lp, c.mode, r), VPR_RC_MEMORY_EXHAUSTED);
    EXPECT_EQ(sc.ctx->ps.returnCode, VPR_RC_MEMORY_EXHAUSTED);
  }
  {  // an exception, then no fresh model can be made: the out-of-memory path
    ClpScene sc;
    Lp lp = twoByTwo();
    Result r;
    ASSERT_EQ(sc.solve(lp, 0, r), 0);
    FaultGuard g("*", false);
    lpClpFaultHook = [](const char *) { throw std::runtime_error("every entry"); };
    EXPECT_EQ(sc.solve(lp, 2, r), VPR_RC_MEMORY_EXHAUSTED);
  }
}

TEST(ClpEntryPoints, NeverLetExceptionsOut) {
  const char *entries[] = {"Clp_dual", "Clp_primal", "Clp_initialDualSolve",
                           "Clp_initialPrimalSolve", "Clp_initialSolve"};
  LpClpModel *m = vprClpNewModel();
  ASSERT_NE(m, nullptr);
  for (bool alloc : {false, true}) {
    for (const char *e : entries) {
      FaultGuard g(e, alloc);
      const int expect = alloc ? LP_CLP_OUT_OF_MEMORY : LP_CLP_EXCEPTION;
      int got = 0;
      const std::string name = e;
      if (name == "Clp_dual") got = vprClpDual(m, 0);
      if (name == "Clp_primal") got = vprClpPrimal(m, 0);
      if (name == "Clp_initialDualSolve") got = vprClpInitialDualSolve(m);
      if (name == "Clp_initialPrimalSolve") got = vprClpInitialPrimalSolve(m);
      if (name == "Clp_initialSolve") got = vprClpInitialDualSolveUnpresolved(m);
      EXPECT_EQ(got, expect) << e;
    }
  }
  {
    FaultGuard g("Clp_newModel", true);
    EXPECT_EQ(vprClpNewModel(), nullptr);
  }
  vprClpDeleteModel(m);
}

// Clp aborts the whole process on a cost of 1e25 or more: every LP value beyond the LP
// infinity (costs, the penalty parameter, matrix entries, sides on the wrong side) or NaN ends
// the solve with -501 before the LP reaches the library.
TEST(ClpDriver, DataBeyondTheLpInfinityEndsTheSolveWith501) {
  struct Case {
    const char *what;
    void (*change)(Lp &);
  } cases[] = {
      {"cost 1e26", [](Lp &lp) { lp.obj[0] = 1e26; }},
      {"cost -1e30", [](Lp &lp) { lp.obj[1] = -1e30; }},
      {"cost NaN", [](Lp &lp) { lp.obj[0] = NAN; }},
      {"matrix entry 1e26", [](Lp &lp) { lp.values[1] = 1e26; }},
      {"row lower side 1e26", [](Lp &lp) { lp.rowLo[0] = 1e26; }},
      {"column lower bound NaN", [](Lp &lp) { lp.colLo[1] = NAN; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (int mode : {0, 3}) {
      SCOPED_TRACE(mode);
      ClpScene sc;
      Lp lp = twoByTwo();
      Result r;
      if (mode != 0) {
        ASSERT_EQ(sc.solve(lp, 0, r), 0);
      }
      c.change(lp);
      EXPECT_EQ(sc.solve(lp, mode, r), VPR_RC_LP_SOLVER_FAILURE);
    }
  }
}

// Bounds and sides beyond the LP infinity mean none: the LP keeps its optimum.
TEST(ClpDriver, BoundsBeyondTheLpInfinityAreInfinite) {
  ClpScene sc;
  Lp lp = twoByTwo();
  lp.colUp = {1e26, 1e20};
  lp.colLo = {-1e300, 0};
  lp.colLo[0] = 0;
  lp.rowUp = {3e25, 1e21};
  Result r;
  ASSERT_EQ(sc.solve(lp, 0, r), 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(close(r.objective, -2.8, 1e-12));
  EXPECT_EQ(lp.colUp[0], kInf);
  EXPECT_EQ(lp.rowUp[0], kInf);
}
