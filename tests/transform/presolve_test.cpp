// Presolve analysis and reductions on small linear problems whose reductions are worked out by
// hand: results, messages, internal sizes and maps, range splits, bound kinds, Hessian patterns,
// class flags and the elimination line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "eval/findiff.h"
#include "transform/presolve.h"
#include "transform/presolve_internal.h"

namespace {

const double INF = VPR_INFBOUND;

// A problem with a linear objective g'x (or a quadratic one, sum of q_j x_j^2 added) and linear
// rows given as dense coefficient lists; the pattern keeps the order of the entries as given.
struct LinearProblem {
  int goal = VPR_OBJGOAL_MINIMIZE;
  std::vector<double> g, xLo, xUp, x0;
  std::vector<double> q;  // quadratic objective terms (objective type quadratic when given)
  struct Entry { int row, var; double a; };
  std::vector<Entry> entries;
  std::vector<double> cLo, cUp;
  std::vector<int> hessRows, hessCols;
  int n() const { return (int)g.size(); }
  int m() const { return (int)cLo.size(); }
};

struct RunLog {
  const LinearProblem *p;
  std::string log;
};

int appendLog(const char *text, void *user) {
  static_cast<RunLog *>(user)->log.append(text);
  return 0;
}

int linearFC(const int req, const int, const int, const int, const int, const double *const x,
             const double *const, double *const obj, double *const c, double *const g,
             double *const jac, double *const, double *const, void *user) {
  const LinearProblem &p = *static_cast<RunLog *>(user)->p;
  if (req == VPR_EVALFC) {
    *obj = 0;
    for (int j = 0; j < p.n(); j++) *obj += p.g[j] * x[j] + (p.q.empty() ? 0 : p.q[j] * x[j] * x[j]);
    for (int i = 0; i < p.m(); i++) c[i] = 0;
    for (const auto &e : p.entries) c[e.row] += e.a * x[e.var];
    return 0;
  }
  if (req == VPR_EVALGA) {
    for (int j = 0; j < p.n(); j++) g[j] = p.g[j] + (p.q.empty() ? 0 : 2 * p.q[j] * x[j]);
    for (size_t k = 0; k < p.entries.size(); k++) jac[k] = p.entries[k].a;
    return 0;
  }
  return -1;
}

// Defines the problem, evaluates the start point as the solve does, and runs the analysis.
class Presolve : public ::testing::Test {
 protected:
  void TearDown() override { VPR_free(&ctx); }
  void define(const LinearProblem &p, int hessopt = 0) {
    run.p = &p;
    ctx = VPR_new_puts(appendLog, &run);
    ASSERT_NE(ctx, nullptr);
    if (hessopt) VPR_set_int_param(ctx, VPR_PARAM_HESSOPT, hessopt);
    std::vector<int> types(p.m(), VPR_CONTYPE_LINEAR), vars, cons;
    for (const auto &e : p.entries) vars.push_back(e.var), cons.push_back(e.row);
    std::vector<double> x0 = p.x0.empty() ? std::vector<double>(p.n(), 0.0) : p.x0;
    ASSERT_EQ(VPR_init_problem(ctx, p.n(), p.goal, p.q.empty() ? VPR_OBJTYPE_LINEAR : VPR_OBJTYPE_QUADRATIC,
                               p.xLo.data(), p.xUp.data(), p.m(), types.data(), p.cLo.data(),
                               p.cUp.data(), (int)vars.size(), vars.data(), cons.data(),
                               (int)p.hessRows.size(), p.hessRows.data(), p.hessCols.data(),
                               x0.data(), nullptr),
              0);
    VPR_set_func_callback(ctx, linearFC);
    VPR_set_grad_callback(ctx, linearFC);
  }
  int analyze() {
    ctx->userParams = &run;
    EXPECT_EQ(callbackEvalFCGAatX0(ctx, &ctx->ps.solveState, 1), 0);
    run.log.clear();
    return presolveAnalyze(ctx);
  }
  const TransformData &t() const { return ctx->tr; }
  std::vector<int> removedVars() const { return {t().varRemoveReason, t().varRemoveReason + ctx->prob.n}; }
  std::vector<int> removedCons() const { return {t().conRemoveReason, t().conRemoveReason + ctx->prob.m}; }

  RunLog run;
  VPR_context *ctx = nullptr;
};

// ---- Singleton rows ----------------------------------------------------------------------

TEST_F(Presolve, SingletonRowsBecomeBoundsAndFixVariables) {
  struct Case {
    const char *what;
    double a, cLo, cUp;
    double lo, up;        // expected presolved bounds of x
    int varReason;        // expected reason of x
  } cases[] = {
      {"2x >= 4 gives x >= 2", 2, 4, INF, 2, 10, 0},
      {"-2x >= -4 gives x <= 2", -2, -4, INF, 0, 2, 0},
      {"x = 3 fixes x", 1, 3, 3, 3, 3, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LinearProblem p;
    p.g = {1, 1}, p.xLo = {0, 0}, p.xUp = {10, 10};
    p.entries = {{0, 0, c.a}, {1, 0, 1}, {1, 1, 1}};
    p.cLo = {c.cLo, 1}, p.cUp = {c.cUp, 12};  // row 1 keeps the problem constrained
    define(p);
    ASSERT_EQ(analyze(), 1);
    EXPECT_EQ(t().conRemoveReason[0], CON_SINGLETON_ROW);
    EXPECT_DOUBLE_EQ(t().xLoSaved[0], c.lo);
    EXPECT_DOUBLE_EQ(t().xUpSaved[0], c.up);
    EXPECT_EQ(t().varRemoveReason[0], c.varReason);
    EXPECT_EQ(t().numSingletonRows, 1);
    EXPECT_EQ(t().singletonRowList[0], 0);
    EXPECT_EQ(t().singletonRowVar[0], 0);
    EXPECT_EQ(t().lowerBndRow[0], c.lo > 0 ? 0 : -1);
    EXPECT_EQ(t().upperBndRow[0], c.up < 10 ? 0 : -1);
    VPR_free(&ctx);
  }
}

TEST_F(Presolve, CrossingSingletonRowsAreInfeasibleOrFixedWithinTolerance) {
  LinearProblem p;
  p.g = {1}, p.xLo = {0}, p.xUp = {10};
  p.entries = {{0, 0, 1}, {1, 0, 1}};
  p.cLo = {5, -INF}, p.cUp = {INF, 3};
  define(p);
  EXPECT_EQ(analyze(), VPR_RC_VARIABLE_BOUNDS_INFEASIBLE);
  EXPECT_EQ(run.log,
            "ERROR: Infeasible variable bound deduced from presolve.\n"
            "       Variable: x[0]\n"
            "       deduced upper bound =     3.00000000000000e+00 is less than\n"
            "       deduced lower bound =     5.00000000000000e+00\n");
  EXPECT_EQ(ctx->presolveDone, 0);
  VPR_free(&ctx);

  p.cLo = {3 + 1e-9, -INF};
  define(p);
  ASSERT_EQ(analyze(), 1);
  // x is fixed at 3; being the only variable it stays as a fixed internal variable.
  EXPECT_EQ(t().xLoSaved[0], 3.0);
  EXPECT_EQ(t().xUpSaved[0], 3.0);
  EXPECT_EQ(t().xLoInternal[0], 3.0);
  EXPECT_EQ(t().xUpInternal[0], 3.0);
  EXPECT_EQ(t().lowerBndRow[0], 0);
  EXPECT_EQ(t().upperBndRow[0], 1);
}

TEST_F(Presolve, SingletonRowOfAnAlreadyFixedVariableIsAConstant) {
  // x = 2 fixes x; the later row x >= 3 then has no live term: its value 2 misses 3.
  LinearProblem p;
  p.g = {1}, p.xLo = {0}, p.xUp = {10};
  p.entries = {{0, 0, 1}, {1, 0, 1}};
  p.cLo = {2, 3}, p.cUp = {2, INF};
  define(p);
  EXPECT_EQ(analyze(), VPR_RC_CONSTRAINT_BOUNDS_INFEASIBLE);
  EXPECT_EQ(run.log,
            "ERROR: Infeasible constraint deduced from presolve.\n"
            "       Deduced constraint value: c[1]=    2.00000000000000e+00\n"
            "       violates the constraint lower bound =     3.00000000000000e+00\n");
}

TEST_F(Presolve, RowWithoutEntriesIsAConstant) {
  // Row 1 has no Jacobian entries at all: its value is its constant, 0 here. Outside its bounds
  // it is infeasible like any other constant row; inside them it is dropped as a singleton row.
  struct Case {
    double lo, up;
    int rc;
  } cases[] = {{1, 2, VPR_RC_CONSTRAINT_BOUNDS_INFEASIBLE},
               {-INF, -0.5, VPR_RC_CONSTRAINT_BOUNDS_INFEASIBLE},
               {-1, 2, 1},
               {0, 0, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "bounds [" << c.lo << ", " << c.up << "]");
    LinearProblem p;
    p.g = {1, 1}, p.xLo = {0, 0}, p.xUp = {9, 9};
    p.entries = {{0, 0, 1}, {0, 1, 1}};
    p.cLo = {1, c.lo}, p.cUp = {INF, c.up};
    define(p);
    EXPECT_EQ(analyze(), c.rc);
    if (c.rc == 1) {
      EXPECT_EQ(removedCons(), (std::vector<int>{0, 1}));
      EXPECT_EQ(t().mInternal, 1);
    } else if (c.lo > -INF) {
      EXPECT_EQ(run.log,
                "ERROR: Infeasible constraint deduced from presolve.\n"
                "       Deduced constraint value: c[1]=    0.00000000000000e+00\n"
                "       violates the constraint lower bound =     1.00000000000000e+00\n");
    } else {
      EXPECT_EQ(run.log,
                "ERROR: Infeasible constraint deduced from presolve.\n"
                "       Deduced constraint value: c[1]=    0.00000000000000e+00\n"
                "       violates the constraint upper bound =    -5.00000000000000e-01\n");
    }
    VPR_free(&ctx);
  }
}

// ---- Forcing and redundant rows ----------------------------------------------------------

TEST_F(Presolve, ForcingRedundantAndOneSidedRows) {
  struct Case {
    const char *what;
    double lo, cLo, cUp;
    int conReason;
    int varReason;
    double cLoKept, cUpKept;  // internal bounds of the row when it stays
  } cases[] = {
      {"x + y <= 2, x, y in [1, 5]: forcing at its upper bound", 1, -INF, 2, CON_FORCING_AT_UPPER,
       VAR_FIXED_BY_FORCING_ROW, 0, 0},
      {"x + y in [-1, 20], x, y in [0, 5]: redundant", 0, -1, 20, CON_REDUNDANT, 0, 0, 0},
      {"x + y in [-1, 3], x, y in [0, 5]: only the upper side stays", 0, -1, 3, 0, 0, -INF, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LinearProblem p;
    p.g = {1, 1, 1}, p.xLo = {c.lo, c.lo, 0}, p.xUp = {5, 5, 1};
    p.entries = {{0, 0, 1}, {0, 1, 1}, {1, 2, 1}, {1, 0, 1}};
    p.cLo = {c.cLo, -INF}, p.cUp = {c.cUp, 100};  // row 1 is redundant too, or keeps x in play
    define(p);
    ASSERT_EQ(analyze(), 1);
    EXPECT_EQ(t().conRemoveReason[0], c.conReason);
    EXPECT_EQ(t().varRemoveReason[0], c.varReason);
    EXPECT_EQ(t().varRemoveReason[1], c.varReason);
    if (c.varReason) {
      EXPECT_EQ(t().xLoSaved[0], 1.0);
      EXPECT_EQ(t().xUpSaved[1], 1.0);
    }
    if (c.conReason == 0) {
      EXPECT_EQ(t().cLoInternal[0], c.cLoKept);
      EXPECT_EQ(t().cUpInternal[0], c.cUpKept);
      EXPECT_EQ(t().conSplit[0], 0);  // a range row with a dropped side is one row
    }
    VPR_free(&ctx);
  }
}

TEST_F(Presolve, ForcingTestIgnoresInfiniteRowBounds) {
  // 2x + y >= 0 with x in [6e19, 7e19], y in [0, 1]: the smallest activity 1.2e20 is above the
  // bound magnitude, but the row has no finite upper bound to violate; it is redundant.
  LinearProblem p;
  p.g = {1, 1}, p.xLo = {6e19, 0}, p.xUp = {7e19, 1};
  p.entries = {{0, 0, 2}, {0, 1, 1}};
  p.cLo = {0}, p.cUp = {INF};
  p.x0 = {6.5e19, 0.5};
  define(p);
  ASSERT_EQ(analyze(), 1);
  EXPECT_EQ(t().conRemoveReason[0], CON_REDUNDANT);
  EXPECT_EQ(run.log.find("cannot be satisfied"), std::string::npos);
}

TEST_F(Presolve, RowOutOfReachOfItsActivityIsInfeasible) {
  LinearProblem p;
  p.g = {1, 1}, p.xLo = {1, 1}, p.xUp = {5, 5};
  p.entries = {{0, 0, 1}, {0, 1, 1}};
  p.cLo = {-INF}, p.cUp = {1};
  define(p);
  char cap[] = "cap";
  char *names[] = {cap};
  ASSERT_EQ(VPR_set_names(ctx, nullptr, nullptr, names), 0);
  EXPECT_EQ(analyze(), VPR_RC_CONSTRAINT_BOUNDS_INFEASIBLE);
  EXPECT_EQ(run.log, "Vorpex presolver has deduced that constraint cap cannot be satisfied.\n");
}

// ---- Column singletons and doubletons ----------------------------------------------------

TEST_F(Presolve, FreeColumnSingletonsAndDoubletons) {
  // min 3z s.t. z + x = 4.
  struct Case {
    const char *what;
    bool zFirst;
    double zLo, zUp;
    int zReason, xReason, doubletons, flags;
    double xLo, xUp;  // presolved bounds of x
  } cases[] = {
      {"z free: substituted", true, -INF, INF, VAR_FREE_COLUMN_SINGLETON, 0, 0, 0, 0, 1},
      {"z in [0, 3.5]: x >= 0.5 first, then z substituted", true, 0, 3.5,
       VAR_FREE_COLUMN_SINGLETON, 0, 1, 1, 0.5, 1},
      {"x's entry first: x is substituted, z gets [3, 4]", false, -INF, INF, 0,
       VAR_FREE_COLUMN_SINGLETON, 1, 3, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LinearProblem p;  // variables: z = 0, x = 1
    p.g = {3, 0}, p.xLo = {c.zLo, 0}, p.xUp = {c.zUp, 1};
    p.entries = c.zFirst ? std::vector<LinearProblem::Entry>{{0, 0, 1}, {0, 1, 1}}
                         : std::vector<LinearProblem::Entry>{{0, 1, 1}, {0, 0, 1}};
    p.cLo = {4}, p.cUp = {4};
    define(p);
    ASSERT_EQ(analyze(), 1);
    EXPECT_EQ(t().varRemoveReason[0], c.zReason);
    EXPECT_EQ(t().varRemoveReason[1], c.xReason);
    EXPECT_EQ(t().conRemoveReason[0], CON_SUBSTITUTION_ROW);
    EXPECT_EQ(t().numPresolveSingletons, 1);
    EXPECT_EQ(t().numDoubletons, c.doubletons);
    if (c.doubletons) {
      EXPECT_EQ(t().doubletonBndFlags[0], c.flags);
      EXPECT_EQ(t().doubletonRow[0], 0);
    }
    const int kept = c.zReason ? 1 : 0;  // the variable that stays
    if (kept == 1) {
      EXPECT_DOUBLE_EQ(t().xLoSaved[1], c.xLo);
      EXPECT_DOUBLE_EQ(t().xUpSaved[1], c.xUp);
    } else {
      EXPECT_DOUBLE_EQ(t().xLoSaved[0], 3);
      EXPECT_DOUBLE_EQ(t().xUpSaved[0], 4);
    }
    EXPECT_EQ(t().nInternal, 1);
    EXPECT_EQ(t().mInternal, 0);
    EXPECT_EQ(t().isBoundConstrained, 1);
    VPR_free(&ctx);
  }
}

TEST_F(Presolve, SubstitutionOnlyWhereTheRowsBoundIsActive) {
  // maximize 2x, x free, with a x + y <= 5 (kind 2) or x + y >= 5 (kind 1), y in [0, 1].
  struct Case { double cLo, cUp; int xReason; } cases[] = {
      {-INF, 5, VAR_FREE_COLUMN_SINGLETON}, {5, INF, 0}};
  for (const Case &c : cases) {
    LinearProblem p;
    p.goal = VPR_OBJGOAL_MAXIMIZE;
    p.g = {2, 0}, p.xLo = {-INF, 0}, p.xUp = {INF, 1};
    p.entries = {{0, 0, 1}, {0, 1, 1}};
    p.cLo = {c.cLo}, p.cUp = {c.cUp};
    define(p);
    ASSERT_EQ(analyze(), 1);
    EXPECT_EQ(t().varRemoveReason[0], c.xReason) << c.cLo;
    VPR_free(&ctx);
  }
}

TEST_F(Presolve, ColumnRecordsCountOnlyEntriesInKeptRows) {
  // min x0 + 2 x1 + 3 x2 + 4 x3 + 5 x4, every variable in [0, 10] (none is substituted):
  //   r0: x0 >= 1 and r3: x2 <= 9 are singleton rows and go first; the column records then see
  //   r1: x0 + x1 + 3 x2 + 0 x3 <= 20 and r2: x1 + 2 x3 >= 2.
  // A column keeps its one entry in a kept row whether the removed row's entry comes before (x0)
  // or after it (x2); two entries in kept rows clear the record, an exact zero counting as an
  // entry (x1, x3); a column without entries has none (x4).
  LinearProblem p;
  p.g = {1, 2, 3, 4, 5}, p.xLo = {0, 0, 0, 0, 0}, p.xUp = {10, 10, 10, 10, 10};
  p.entries = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {1, 2, 3}, {3, 2, 1},
               {1, 3, 0}, {2, 1, 1}, {2, 3, 2}};
  p.cLo = {1, -INF, 2, -INF}, p.cUp = {INF, 20, INF, 9};
  define(p);
  ASSERT_EQ(analyze(), 1);
  EXPECT_EQ(removedCons(), (std::vector<int>{CON_SINGLETON_ROW, 0, 0, CON_SINGLETON_ROW}));
  EXPECT_EQ(removedVars(), (std::vector<int>{0, 0, 0, 0, 0}));
  struct Record { int row; double coef, objCoef; } expected[] = {
      {1, 1, 1}, {-1, 0, 0}, {1, 3, 3}, {-1, 0, 0}, {-1, 0, 0}};
  for (int j = 0; j < 5; j++) {
    SCOPED_TRACE(j);
    EXPECT_EQ(t().substRow[j], expected[j].row);
    EXPECT_EQ(t().substCoef[j], expected[j].coef);
    EXPECT_EQ(t().substObjCoef[j], expected[j].objCoef);
  }
  EXPECT_EQ(t().xLoSaved[0], 1);
  EXPECT_EQ(t().xUpSaved[2], 9);
  EXPECT_EQ(t().nInternal, 5);
  EXPECT_EQ(t().mInternal, 2);
}

TEST_F(Presolve, UnboundedLinearVariables) {
  // No constraint at all: minimize x with no lower bound.
  LinearProblem p;
  p.g = {1}, p.xLo = {-INF}, p.xUp = {4};
  define(p);
  EXPECT_EQ(analyze(), VPR_RC_UNBOUNDED_OBJECTIVE);
  EXPECT_EQ(run.log,
            "ERROR: Unbounded variable deduced from presolve.\n"
            "       Variable x[0] appearing linearly in the objective is unbounded.\n"
            "       Problem is unbounded if feasible.\n");
  EXPECT_EQ(t().hasSubstitutedVars, 0);
  VPR_free(&ctx);
  // With constraints: x1 sits in no row and its coefficient -1 drives it up without limit.
  LinearProblem q;
  q.g = {1, -1}, q.xLo = {0, 0}, q.xUp = {5, INF};
  q.entries = {{0, 0, 1}};
  q.cLo = {1}, q.cUp = {INF};
  q.entries.push_back({1, 0, 2});
  q.cLo.push_back(-INF), q.cUp.push_back(8);
  define(q);
  EXPECT_EQ(analyze(), VPR_RC_UNBOUNDED_OBJECTIVE);
  EXPECT_NE(run.log.find("Variable x[1] appearing linearly"), std::string::npos);
}

// ---- A chain, the mends, the elimination line --------------------------------------------

TEST_F(Presolve, ChainSingletonRowThenForcingRow) {
  // Row 0: x = 1 fixes x (singleton). Row 1: x + y <= 2 with y in [1, 5] then has smallest
  // activity 2 = its upper bound: forcing, y fixed at 1. Row 2: y + z >= 0 stays (z free).
  LinearProblem p;
  p.g = {0, 0, 1}, p.q = {1, 1, 1}, p.xLo = {0, 1, -INF}, p.xUp = {5, 5, INF};
  p.entries = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {2, 1, 1}, {2, 2, 1}};
  p.cLo = {1, -INF, 0}, p.cUp = {1, 2, INF};
  p.hessRows = {0, 1, 2}, p.hessCols = {0, 1, 2};
  define(p);
  ASSERT_EQ(analyze(), 1);
  EXPECT_EQ(removedVars(), (std::vector<int>{VAR_FIXED_BY_DEDUCTION, VAR_FIXED_BY_FORCING_ROW, 0}));
  EXPECT_EQ(removedCons(), (std::vector<int>{CON_SINGLETON_ROW, CON_FORCING_AT_UPPER, 0}));
  EXPECT_EQ(std::vector<int>(t().varShift, t().varShift + 3), (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(std::vector<int>(t().conShift, t().conShift + 3), (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(t().nInternal, 1);
  EXPECT_EQ(t().mInternal, 1);
  EXPECT_EQ(t().nnzJInternal, 1);
  EXPECT_EQ(t().jacIndexVarsInternal[0], 0);
  EXPECT_EQ(t().jacIndexConsInternal[0], 0);
  EXPECT_EQ(t().cLoInternal[0], 0.0);
  EXPECT_EQ(t().nnzHInternal, 1);  // only (z, z)
  EXPECT_EQ(t().isQP, 1);
  EXPECT_EQ(run.log, "Vorpex presolve eliminated 2 variables and 2 constraints.\n\n");
}

TEST_F(Presolve, EveryVariableRemovedKeepsOneSoundInternalVariable) {
  // min 3z s.t. z + y = 4, y + w <= 2, y, w in [1, 5], z free (variables z, y, w). The forcing
  // row fixes y = w = 1; z is then a free column singleton of z + y = 4, so every variable is
  // gone. z comes back with its row: the internal problem is min 3z s.t. z + 1 = 4, z = 3.
  LinearProblem p;
  p.g = {3, 0, 0}, p.xLo = {-INF, 1, 1}, p.xUp = {INF, 5, 5};
  p.entries = {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}};
  p.cLo = {4, -INF}, p.cUp = {4, 2};
  define(p);
  ASSERT_EQ(analyze(), 1);
  EXPECT_EQ(removedVars(), (std::vector<int>{0, VAR_FIXED_BY_FORCING_ROW, VAR_FIXED_BY_FORCING_ROW}));
  EXPECT_EQ(removedCons(), (std::vector<int>{0, CON_FORCING_AT_UPPER}));
  EXPECT_EQ(t().varRemoved[0], 0);
  EXPECT_EQ(t().numPresolveSingletons, 0);
  EXPECT_EQ(t().nInternal, 1);
  EXPECT_EQ(t().mInternal, 1);
  EXPECT_EQ(t().xLoInternal[0], -INF);  // z keeps its free bounds; the row determines it
  EXPECT_EQ(t().cLoInternal[0], 4.0);
  EXPECT_EQ(t().cUpInternal[0], 4.0);
  ASSERT_EQ(t().nnzJInternal, 1);
  // The row value at z: z + y with y = 1 from its saved value; 4 - 1 = 3.
  EXPECT_EQ(ctx->prob.cConstants[0] + t().xLoSaved[1], 1.0);
  EXPECT_EQ(run.log, "Vorpex presolve eliminated 2 variables and 1 constraint.\n\n");
}

TEST_F(Presolve, EveryVariableFixedKeepsVariableZeroFixedWithoutItsReason) {
  LinearProblem p;
  p.g = {1, 1}, p.xLo = {2, 3}, p.xUp = {2, 3};
  p.entries = {{0, 0, 1}, {0, 1, 1}};
  p.cLo = {0}, p.cUp = {10};
  define(p);
  ASSERT_EQ(analyze(), 1);
  EXPECT_EQ(t().nInternal, 1);
  EXPECT_EQ(t().varRemoved[0], 0);
  EXPECT_EQ(t().varRemoveReason[0], 0);
  EXPECT_EQ(t().varRemoveReason[1], VAR_FIXED_BY_BOUNDS);
  EXPECT_EQ(t().varRemoved[1], -1);
  EXPECT_EQ(t().xLoInternal[0], 2.0);
  EXPECT_EQ(t().xUpInternal[0], 2.0);
  EXPECT_EQ(t().numFixedVars, 1);
  EXPECT_EQ(t().moreEqThanVars, 0);
}

TEST_F(Presolve, SingularEliminationLine) {
  LinearProblem p;
  p.g = {1, 1}, p.xLo = {0, 0}, p.xUp = {5, 5};
  p.entries = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}};
  p.cLo = {2, 3}, p.cUp = {2, 6};  // row 1 stays: 2 + y in [3, 6] with y in [0, 5]
  define(p);
  ASSERT_EQ(analyze(), 1);
  EXPECT_EQ(run.log, "Vorpex presolve eliminated 1 variable and 1 constraint.\n\n");
  // A second analysis without a reset changes nothing and prints nothing.
  run.log.clear();
  EXPECT_EQ(presolveAnalyze(ctx), 1);
  EXPECT_EQ(run.log, "");
}

// ---- Range rows, presolve off, Hessian patterns, warm start -------------------------------

TEST_F(Presolve, RangeRowsSplitWithAndWithoutPresolve) {
  // Row 0: 1 <= x + y <= 3 (x, y in [0, 5]), row 1: x - y >= -4 (kept, one-sided).
  for (int presolve : {1, 0}) {
    SCOPED_TRACE(presolve);
    LinearProblem p;
    p.g = {1, 2}, p.xLo = {0, 0}, p.xUp = {5, 5};
    p.entries = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, -1}};
    p.cLo = {1, -4}, p.cUp = {3, INF};
    define(p);
    VPR_set_int_param(ctx, VPR_PARAM_PRESOLVE, presolve);
    ctx->prob.lambda[0] = 7, ctx->prob.lambda[1] = 8, ctx->prob.lambda[2] = 9, ctx->prob.lambda[3] = 10;
    ASSERT_EQ(analyze(), 1);
    EXPECT_EQ(t().nInternal, 2);
    EXPECT_EQ(t().splitRowStart, 2);
    ASSERT_EQ(t().mInternal, 3);
    EXPECT_EQ(t().conSplit[0], 1);
    EXPECT_EQ(t().splitPartner[0], 2);
    EXPECT_EQ(t().splitPartner[2], 0);
    EXPECT_EQ(t().splitPartner[1], -1);
    EXPECT_EQ(t().cLoInternal[0], 1.0);
    EXPECT_EQ(t().cUpInternal[0], INF);
    EXPECT_EQ(t().cLoInternal[2], -INF);
    EXPECT_EQ(t().cUpInternal[2], 3.0);
    ASSERT_EQ(t().nnzJInternal, 6);
    EXPECT_EQ(t().splitJacStart, 4);
    EXPECT_EQ(t().jacIndexConsInternal[4], 2);
    EXPECT_EQ(t().jacIndexVarsInternal[4], 0);
    EXPECT_EQ(t().jacIndexConsInternal[5], 2);
    EXPECT_EQ(t().jacIndexVarsInternal[5], 1);
    // Multipliers: rows 7, 8, duplicate 0, then the bound multipliers 9, 10.
    EXPECT_EQ(std::vector<double>(t().lambdaInternal, t().lambdaInternal + 5),
              (std::vector<double>{7, 8, 0, 9, 10}));
    EXPECT_EQ(t().numLinIneqCons, 3);
    EXPECT_EQ(t().numRangeCons, 0);
    EXPECT_EQ(t().isLP, 1);
    EXPECT_EQ(run.log.empty(), presolve == 0);
    VPR_free(&ctx);
  }
}

TEST_F(Presolve, PresolveOffIsTheIdentity) {
  LinearProblem p;  // x fixed by its bounds and a singleton row: both stay without presolve
  p.g = {1, 1}, p.xLo = {2, 0}, p.xUp = {2, 5};
  p.entries = {{0, 1, 2}, {1, 0, 1}, {1, 1, 1}};
  p.cLo = {4, 0}, p.cUp = {INF, INF};
  define(p);
  VPR_set_int_param(ctx, VPR_PARAM_PRESOLVE, 0);
  ASSERT_EQ(analyze(), 1);
  EXPECT_EQ(t().nInternal, 2);
  EXPECT_EQ(t().mInternal, 2);
  EXPECT_EQ(removedVars(), (std::vector<int>{0, 0}));
  EXPECT_EQ(removedCons(), (std::vector<int>{0, 0}));
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(t().jacIndexVarsInternal[k], ctx->prob.jacIndexVars[k]);
    EXPECT_EQ(t().jacIndexConsInternal[k], ctx->prob.jacIndexCons[k]);
  }
  EXPECT_EQ(t().numFixedVars, 1);
  EXPECT_EQ(run.log, "");
}

TEST_F(Presolve, HessianPatternPerHessianMode) {
  // Three variables plus a fixed one (index 1) that presolve removes.
  struct Case { int hessopt; std::vector<int> rows, cols; std::vector<long long> ptr; } cases[] = {
      {VPR_HESSOPT_EXACT, {0, 0, 1, 1, 2}, {0, 2, 1, 2, 2}, {0, 2, 4, 5}},
      {VPR_HESSOPT_BFGS, {0, 0, 0, 1, 1, 2}, {0, 1, 2, 1, 2, 2}, {0, 3, 5, 6}},
      {VPR_HESSOPT_LBFGS, {}, {}, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hessopt);
    LinearProblem p;
    p.g = {0, 0, 0, 0}, p.q = {1, 1, 1, 1};
    p.xLo = {0, 1, 0, 0}, p.xUp = {5, 1, 5, 5};
    p.entries = {{0, 0, 1}, {0, 2, 1}, {0, 3, 1}};
    p.cLo = {1}, p.cUp = {INF};
    // Application pattern: (0,0) (1,1) (0,3) (2,2) (3,3) (1,2) (2,3); x1 is removed, x2 and
    // x3 become internal 1 and 2: kept (0,0) (0,2) (1,1) (2,2) (1,2), grouped by row.
    p.hessRows = {0, 1, 0, 2, 3, 1, 2}, p.hessCols = {0, 1, 3, 2, 3, 2, 3};
    define(p, c.hessopt);
    ASSERT_EQ(analyze(), 1);
    ASSERT_EQ(t().nInternal, 3);
    ASSERT_EQ(t().nnzHInternal, (long long)c.rows.size());
    for (size_t k = 0; k < c.rows.size(); k++) {
      EXPECT_EQ(t().hessIndexRowsInternal[k], c.rows[k]) << k;
      EXPECT_EQ(t().hessIndexColsInternal[k], c.cols[k]) << k;
    }
    EXPECT_EQ(std::vector<long long>(t().hessRowPtrInternal, t().hessRowPtrInternal + 4), c.ptr);
    VPR_free(&ctx);
  }
}

TEST_F(Presolve, WarmStartMapsBoundsThroughTheRemovalMap) {
  // x0 fixed and removed: internal variables are x1, x2. A warm start with new bounds for x1
  // and x2 must reach internal variables 0 and 1, not be copied by position.
  LinearProblem p;
  p.g = {1, 1, 1}, p.xLo = {2, 0, 0}, p.xUp = {2, 5, 5};
  p.entries = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}};
  p.cLo = {3}, p.cUp = {INF};
  define(p);
  ASSERT_EQ(analyze(), 1);
  ASSERT_EQ(t().nInternal, 2);
  ctx->prob.xLoBnds[1] = 1, ctx->prob.xUpBnds[1] = 4;
  ctx->prob.xLoBnds[2] = 2, ctx->prob.xUpBnds[2] = 3;
  ctx->warmStart = 2;
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  EXPECT_EQ(t().xLoInternal[0], 1.0);
  EXPECT_EQ(t().xUpInternal[0], 4.0);
  EXPECT_EQ(t().xLoInternal[1], 2.0);
  EXPECT_EQ(t().xUpInternal[1], 3.0);
  EXPECT_EQ(t().numFiniteVarBnds, 4);
}

TEST_F(Presolve, WarmStartScalesTheMappedBoundsWithTheCallersScalings) {
  // Scalings of x1: factor 2, centre 5; of x2: factor 4, centre 0. New bounds [1, 9] for x1
  // become [(1 - 5)/2, (9 - 5)/2] = [-2, 2]; [2, 3] for x2 become [0.5, 0.75].
  LinearProblem p;
  p.g = {1, 1, 1}, p.xLo = {2, 0, 0}, p.xUp = {2, 10, 5};
  p.entries = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}};
  p.cLo = {3}, p.cUp = {INF};
  define(p);
  const double factors[3] = {1, 2, 4}, centers[3] = {0, 5, 0};
  ASSERT_EQ(VPR_set_var_scalings(ctx, factors, centers), 0);
  ASSERT_EQ(analyze(), 1);
  ASSERT_NE(t().xScaleFactorsInternal, nullptr);
  EXPECT_EQ(t().xScaleFactorsInternal[0], 2.0);
  EXPECT_EQ(t().xScaleCentersInternal[1], 0.0);
  ctx->prob.xLoBnds[1] = 1, ctx->prob.xUpBnds[1] = 9;
  ctx->prob.xLoBnds[2] = 2, ctx->prob.xUpBnds[2] = 3;
  ctx->warmStart = 2;
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  EXPECT_EQ(t().xLoInternal[0], -2.0);
  EXPECT_EQ(t().xUpInternal[0], 2.0);
  EXPECT_EQ(t().xLoInternal[1], 0.5);
  EXPECT_EQ(t().xUpInternal[1], 0.75);
}

TEST_F(Presolve, ModelBuildingContextUsesItsSortedJacobianAndTheLargestDouble) {
  // Row 0: 1 <= x + y <= 3 is split; its duplicate's missing bound is the largest double.
  for (bool sorted : {true, false}) {
    SCOPED_TRACE(sorted);
    LinearProblem p;
    p.g = {1, 2}, p.xLo = {0, 0}, p.xUp = {5, 5};
    p.entries = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, -1}};
    if (!sorted) std::swap(p.entries[1], p.entries[2]);
    p.cLo = {1, -4}, p.cUp = {3, INF};
    define(p);
    ctx->userParams = &run;
    ASSERT_EQ(callbackEvalFCGAatX0(ctx, &ctx->ps.solveState, 1), 0);
    VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
    ctx->isModelApi = 1;  // the model supplies cConstants (zero here) and the sorted Jacobian
    ASSERT_EQ(presolveAnalyze(ctx), 1);
    EXPECT_EQ(t().substJacVar == ctx->prob.jacIndexVars, sorted);
    EXPECT_EQ(t().substJacVal == ctx->prob.jac, sorted);
    EXPECT_EQ(std::vector<int>(t().substJacVar, t().substJacVar + 4), (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(std::vector<double>(t().substJacVal, t().substJacVal + 4), (std::vector<double>{1, 1, 1, -1}));
    ASSERT_EQ(t().mInternal, 3);
    EXPECT_EQ(t().cLoInternal[2], -1.7976931348623157e308);
    EXPECT_EQ(t().cUpInternal[0], 1.7976931348623157e308);
    EXPECT_EQ(t().xLoAfterSingletons[0], -1.7976931348623157e308);
    ctx->isModelApi = 0;
    VPR_free(&ctx);
  }
}

// ---- Bound kinds and class flags ---------------------------------------------------------

TEST_F(Presolve, BoundKindsAndCounts) {
  LinearProblem p;
  p.g = {1, 1, 1, 1, 1}, p.xLo = {1, 1, -INF, -INF, 0}, p.xUp = {1.0000000000000002, 1.000000000000001, 5, INF, INF};
  p.entries = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}};
  p.cLo = {-10}, p.cUp = {10};
  define(p);
  VPR_set_int_param(ctx, VPR_PARAM_PRESOLVE, 0);
  ASSERT_EQ(analyze(), 1);
  EXPECT_EQ(std::vector<int>(t().xBndTypeInternal, t().xBndTypeInternal + 5),
            (std::vector<int>{BND_FIXED, BND_BOTH, BND_UPPER, BND_FREE, BND_LOWER}));
  EXPECT_EQ(t().numFixedVars, 1);
  EXPECT_EQ(t().numFreeVars, 1);
  EXPECT_EQ(t().numFiniteVarBnds, 4);
  EXPECT_EQ(t().numRangeCons, 0);  // the range row is split into two one-sided rows
  EXPECT_EQ(t().mInternal, 2);
}

TEST_F(Presolve, ClassFlagsOfTheInternalProblem) {
  // Direct checks of the classification on a hand-set internal problem.
  LinearProblem p;
  p.g = {1, 1}, p.xLo = {0, 0}, p.xUp = {1, 1};
  define(p);
  TransformData &tr = ctx->tr;
  std::vector<double> lo = {0, 0}, up = {1, 1}, clo = {1, 1}, cup = {1, 1};
  std::vector<int> types = {1, 2};
  tr.nInternal = 2, tr.mInternal = 0, tr.numCompConsInternal = 0;
  tr.xLoInternal = lo.data(), tr.xUpInternal = up.data();
  tr.cLoInternal = clo.data(), tr.cUpInternal = cup.data(), tr.cTypeInternal = types.data();
  tr.objTypeInternal = 1;
  presolveSetProblemInfo(ctx);
  EXPECT_EQ(tr.isLP, 1);
  EXPECT_EQ(tr.isBoundConstrained, 1);
  lo = {-INF, -INF}, up = {INF, INF};
  presolveSetProblemInfo(ctx);
  EXPECT_EQ(tr.isLP, 0);
  EXPECT_EQ(tr.isUnconstrained, 1);
  tr.mInternal = 2;  // a linear and a quadratic equality
  presolveSetProblemInfo(ctx);
  EXPECT_EQ(tr.isQCQP, 1);
  EXPECT_EQ(tr.allConsLinear, 0);
  EXPECT_EQ(tr.numEqCons, 2);
  tr.numCompConsInternal = 1;
  presolveSetProblemInfo(ctx);
  EXPECT_EQ(tr.isMPEC, 1);
  EXPECT_EQ(tr.isQCQP + tr.isQP + tr.isLP, 0);
  // Two variables, one fixed, two equality rows: more equalities than variables.
  tr.numCompConsInternal = 0;
  lo = {1, 0}, up = {1, 5};
  presolveSetProblemInfo(ctx);
  EXPECT_EQ(tr.moreEqThanVars, 1);
  // Give the arrays back before the context frees its own.
  tr.xLoInternal = tr.xUpInternal = tr.cLoInternal = tr.cUpInternal = nullptr;
  tr.cTypeInternal = nullptr;
}

// ---- Protected variables, mixed-integer problems, objective type after substitution --------

// Declares one complementarity pair (a, b) directly in the application problem.
void addPair(VPR_context *ctx, int a, int b) {
  ProblemData &p = ctx->prob;
  vpr_malloc_int(ctx, &p.ccIndexList1, 1);
  vpr_malloc_int(ctx, &p.ccIndexList2, 1);
  p.ccIndexList1[0] = a, p.ccIndexList2[0] = b;
  p.numCompCons = 1;
}

TEST_F(Presolve, ComplementarityDoubletonsAreMarkedEvenWithoutPresolve) {
  // Variables s, y, w with s comp w; row 0: -s + y = 0 defines s; row 1: y + w >= 1.
  for (int presolve : {0, 1}) {
    SCOPED_TRACE(presolve);
    LinearProblem p;
    p.g = {1, 1, 1}, p.xLo = {0, 0, 0}, p.xUp = {INF, 4, INF};
    p.entries = {{0, 0, -1}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}};
    p.cLo = {0, 1}, p.cUp = {0, INF};
    define(p);
    VPR_set_int_param(ctx, VPR_PARAM_PRESOLVE, presolve);
    addPair(ctx, 0, 2);
    ASSERT_EQ(analyze(), 1);
    EXPECT_EQ(removedVars(), (std::vector<int>{VAR_COMP_DOUBLETON, 0, 0}));
    EXPECT_EQ(removedCons(), (std::vector<int>{CON_COMP_DOUBLETON_ROW, 0}));
    EXPECT_EQ(t().substRow[0], 0);
    EXPECT_EQ(t().substCoef[0], -1.0);
    EXPECT_EQ(t().nInternal, 3);  // marked, not removed
    EXPECT_EQ(t().mInternal, 2);
    EXPECT_EQ(t().numCompConsInternal, 1);
    EXPECT_EQ(t().ccPartnerInternal[0], 2);
    EXPECT_EQ(t().isMPEC, 1);
    EXPECT_EQ(t().isLP, 0);
    VPR_free(&ctx);
  }
}

TEST_F(Presolve, RowsWithAComplementarityVariableAreNeitherSingletonNorForcing) {
  // Row 0: x0 + 0 w >= 2 (w paired, zero coefficient); row 1: x1 + w <= 0 with x1, w >= 0 would
  // be forcing. Both stay.
  LinearProblem p;
  p.g = {1, 1, 1, 1}, p.xLo = {0, 0, 0, 0}, p.xUp = {5, 5, INF, INF};
  p.entries = {{0, 0, 1}, {0, 2, 0}, {1, 1, 1}, {1, 2, 1}};
  p.cLo = {2, -INF}, p.cUp = {INF, 0};
  define(p);
  addPair(ctx, 2, 3);
  ASSERT_EQ(analyze(), 1);
  EXPECT_EQ(removedCons(), (std::vector<int>{0, 0}));
  EXPECT_EQ(removedVars(), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(Presolve, MixedIntegerProblemsOnlyReduceFixedVariablesAndSingletonRows) {
  LinearProblem p;  // the forcing row x1 + x2 <= 2 with x1, x2 in [1, 5] is left alone
  p.g = {1, 1, 1, 1}, p.xLo = {0, 1, 1, 3}, p.xUp = {9, 5, 5, 3};
  p.entries = {{0, 0, 1}, {1, 1, 1}, {1, 2, 1}};
  p.cLo = {-INF, -INF}, p.cUp = {4, 2};
  define(p);
  ctx->isMip = 1;
  ASSERT_EQ(analyze(), 1);
  EXPECT_EQ(removedVars(), (std::vector<int>{0, 0, 0, VAR_FIXED_BY_BOUNDS}));
  EXPECT_EQ(removedCons(), (std::vector<int>{CON_SINGLETON_ROW, 0}));
  EXPECT_EQ(t().xUpSaved[0], 4.0);
}

TEST_F(Presolve, SubstitutionThroughAQuadraticRowMakesTheObjectiveQuadratic) {
  // min z + x, z free and marked linear, row 0 (declared quadratic): z + x = 3, row 1: x <= 1
  // and row 2: 2x <= 8 are singleton rows (bounds of x). What remains is quadratic: a QP.
  LinearProblem p;
  p.g = {1, 1}, p.xLo = {-INF, 0}, p.xUp = {INF, 5};
  p.entries = {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {2, 1, 2}};
  p.cLo = {3, -INF, -INF}, p.cUp = {3, 4, 8};
  define(p);
  ctx->prob.cTypes[0] = VPR_CONTYPE_QUADRATIC;
  const int linear[2] = {1, 0};
  ASSERT_EQ(VPR_set_linearvars(ctx, linear), 0);
  ASSERT_EQ(analyze(), 1);
  EXPECT_EQ(t().varRemoveReason[0], VAR_FREE_COLUMN_SINGLETON);
  EXPECT_EQ(t().conRemoveReason[0], CON_SUBSTITUTION_ROW);
  EXPECT_EQ(t().objTypeInternal, 2);
  EXPECT_EQ(t().isQP, 1);
  EXPECT_EQ(t().isLP, 0);
}

TEST_F(Presolve, ListingOfTheApplicationProblem) {
  LinearProblem p;
  p.g = {1, 1}, p.xLo = {0, -INF}, p.xUp = {10, INF};
  p.entries = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, -1}};
  p.cLo = {-INF, 1}, p.cUp = {5, INF};
  define(p);
  VPR_set_int_param(ctx, VPR_PARAM_PRESOLVE_DBG, 2);
  ASSERT_EQ(analyze(), 1);
  EXPECT_EQ(run.log,
            "--- -- Application problem definition --\n"
            "--- ------------------------------------\n"
            "--- Minimize, objType=L\n"
            "--- 2 vars:  1 free, 0 lo bnd, 0 up bnd, 1 both bnds\n"
            "---     0.00000000000e+00 <= x[       0] <=   1.00000000000e+01\n"
            "---                          x[       1]\n"
            "--- 2 constraints\n"
            "---   (L)                        c[       0] <=   5.00000000000e+00\n"
            "---   (L)   1.00000000000e+00 <= c[       1]\n"
            "--- 4 Jacobian nonzeroes\n"
            "--- 0 Hessian nonzeroes (hessopt=1)\n"
            "--- 0 complementarity constraints\n"
            "--- \n"
            "Vorpex presolve eliminated 0 variables and 0 constraints.\n\n");
}

TEST_F(Presolve, OutOfMemoryAtEveryAllocationOfTheAnalysis) {
  // Every allocation of the analysis fails once in turn: -503 through the error exit, nothing
  // leaks (checked under the sanitizers) and a later analysis on the same context succeeds.
  LinearProblem p;  // the chain problem: singleton row, forcing row, a kept row, a range row
  p.g = {0, 0, 1, 1}, p.xLo = {0, 1, -INF, 0}, p.xUp = {5, 5, INF, 3};
  p.entries = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {2, 1, 1}, {2, 2, 1}, {3, 3, 1}, {3, 2, 1}};
  p.cLo = {1, -INF, 0, -1}, p.cUp = {1, 2, INF, 1};
  int k = 1;
  for (;; k++) {
    SCOPED_TRACE(k);
    define(p);
    ctx->userParams = &run;
    ASSERT_EQ(callbackEvalFCGAatX0(ctx, &ctx->ps.solveState, 1), 0);
    vpr_test_fail_allocation(ctx, k);
    const int rc = vpr_guard(ctx, [&] { return presolveAnalyze(ctx); });
    vpr_test_fail_allocation(ctx, 0);
    if (rc == 1) break;
    ASSERT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED);
    EXPECT_EQ(ctx->presolveDone, 0);
    EXPECT_EQ(vpr_guard(ctx, [&] { return presolveAnalyze(ctx); }), 1);
    EXPECT_EQ(t().nInternal, 2);
    VPR_free(&ctx);
    ASSERT_LT(k, 500);
  }
  EXPECT_GT(k, 20);
}

// ---- Through VPR_solve ---------------------------------------------------------------------

TEST_F(Presolve, ProvedInfeasibleOrUnboundedProblemsEndTheSolveBeforeAnyAlgorithm) {
  struct Case {
    const char *what;
    LinearProblem p;
    int rc;
    const char *text;
  } cases[] = {
      {"row out of reach", {}, VPR_RC_CONSTRAINT_BOUNDS_INFEASIBLE,
       "Vorpex presolver has deduced that constraint c[0] cannot be satisfied.\n"},
      {"crossing singleton rows", {}, VPR_RC_VARIABLE_BOUNDS_INFEASIBLE,
       "ERROR: Infeasible variable bound deduced from presolve.\n"},
      {"variable in no row", {}, VPR_RC_UNBOUNDED_OBJECTIVE,
       "       Variable x[1] appearing linearly in the objective is unbounded.\n"},
      {"row without entries", {}, VPR_RC_CONSTRAINT_BOUNDS_INFEASIBLE,
       "ERROR: Infeasible constraint deduced from presolve.\n"},
  };
  cases[0].p.g = {1, 1}, cases[0].p.xLo = {1, 1}, cases[0].p.xUp = {5, 5};
  cases[0].p.entries = {{0, 0, 1}, {0, 1, 1}}, cases[0].p.cLo = {-INF}, cases[0].p.cUp = {1};
  cases[1].p.g = {1, 1}, cases[1].p.xLo = {0, 0}, cases[1].p.xUp = {9, 9};
  cases[1].p.entries = {{0, 0, 1}, {1, 0, 1}, {2, 1, 1}, {2, 0, 1}};
  cases[1].p.cLo = {5, -INF, 0}, cases[1].p.cUp = {INF, 3, 4};
  cases[2].p.g = {1, -1}, cases[2].p.xLo = {0, 0}, cases[2].p.xUp = {9, INF};
  cases[2].p.entries = {{0, 0, 1}}, cases[2].p.cLo = {1}, cases[2].p.cUp = {INF};
  cases[3].p.g = {1, 1}, cases[3].p.xLo = {0, 0}, cases[3].p.xUp = {9, 9};
  cases[3].p.entries = {{0, 0, 1}, {0, 1, 1}}, cases[3].p.cLo = {1, 1}, cases[3].p.cUp = {INF, 2};
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.p.x0 = {1, 1};
    define(c.p, VPR_HESSOPT_BFGS);  // no Hessian routine needed
    double x[2], lambda[5], obj;
    const int rc = VPR_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &run);
    EXPECT_EQ(rc, c.rc) << run.log;
    EXPECT_NE(run.log.find(c.text), std::string::npos);
    EXPECT_EQ(run.log.find("Problem Characteristics"), std::string::npos);
    EXPECT_EQ(run.log.find("Algorithm not available"), std::string::npos);
    VPR_free(&ctx);
  }
}

TEST_F(Presolve, SummaryOfASolveShowsThePresolvedCounts) {
  // x0 fixed by its bounds, row 0 a singleton row (x1 <= 4), row 1 x1 + x2 >= 1 stays.
  LinearProblem p;
  p.g = {1, 1, 1}, p.xLo = {2, 0, 0}, p.xUp = {2, 9, 9}, p.x0 = {2, 1, 1};
  p.entries = {{0, 1, 1}, {1, 1, 1}, {1, 2, 1}};
  p.cLo = {-INF, 1}, p.cUp = {4, INF};
  define(p, VPR_HESSOPT_BFGS);
  double x[3], lambda[5], obj;
  VPR_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &run);
  EXPECT_NE(run.log.find("Vorpex presolve eliminated 1 variable and 1 constraint.\n"), std::string::npos);
  EXPECT_NE(run.log.find("Number of variables:                                  3 (           2)\n"
                         "    bounded below only:                               0 (           0)\n"
                         "    bounded above only:                               0 (           0)\n"
                         "    bounded below and above:                          2 (           2)\n"
                         "    fixed:                                            1 (           0)\n"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("Number of constraints:                                2 (           1)\n"),
            std::string::npos);
}

}  // namespace
