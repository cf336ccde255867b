// Set-up of a run: start point, first barrier values, the iteration-0 line and the messages for
// functions undefined at the start point.
#include <cmath>
#include <string>
#include <vector>

#include "barrier_fixture.h"
#include "interior/barrier.h"

using namespace barrier_test;

namespace {

// HS071 at x0 = (1, 5, 5, 1) with the application problem equal to the internal one.
struct SetupScene {
  // L must stay the first member: the constructor body evaluates the functions through it, and as
  // the first declared it is destroyed last, after the vectors its context points into.
  Loaded L{hs071()};
  std::vector<double> x = {1, 5, 5, 1}, c = std::vector<double>(2), g = std::vector<double>(4),
                      jac = std::vector<double>(8);
  // Evaluates f, c, gradient and Jacobian once at x and copies the values into the internal
  // arrays, then points the application problem at the scene's vectors and at the internal bounds.
  // No presolve or split mapping is set, so row and variable numbers agree on both sides unless a
  // test changes that.
  SetupScene() {
    TransformData &t = L.ctx->tr;
    ProblemData &p = L.ctx->prob;
    L.p.cons(x.data(), c.data());
    L.p.grad(x.data(), g.data());
    L.p.jac(x.data(), jac.data());
    for (int j = 0; j < 4; j++) {
      t.xInternal[j] = x[j];
      t.objGradInternal[j] = g[j];
    }
    for (int i = 0; i < 2; i++) t.cInternal[i] = c[i];
    for (int k = 0; k < 8; k++) t.jacInternal[k] = jac[k];
    t.objInternal = L.p.f(x.data());
    p.n = 4;
    p.m = 2;
    p.x = x.data();
    p.c = c.data();
    p.xLoBnds = t.xLoInternal;
    p.xUpBnds = t.xUpInternal;
    p.cLoBnds = t.cLoInternal;
    p.cUpBnds = t.cUpInternal;
    L.ctx->opt.outlev = 2;
    L.ctx->opt.hessopt = 2;  // no Hessian pattern needed
    L.ctx->maxitInUse = 100;
  }
  // The problem only borrows these pointers. Members are destroyed in reverse order, so x and c
  // are gone before L; clearing the fields here keeps the context from being torn down with
  // dangling pointers, or with bounds reachable through both prob and tr.
  ~SetupScene() {
    ProblemData &p = L.ctx->prob;
    p.x = p.c = p.xLoBnds = p.xUpBnds = p.cLoBnds = p.cUpBnds = nullptr;
    p.cNames = nullptr;
    p.n = p.m = 0;
  }
};

TEST(BarrierSetup, StartPointFirstValuesAndIterationZeroLine) {
  SetupScene sc;
  ASSERT_EQ(barrierInitialize(sc.L.ctx), 0);
  BarrierData &b = sc.L.bar();
  // f = 1 * 1 * (1 + 5 + 5) + 5 = 16; c1 = 52 exceeds 40 by 12.
  EXPECT_EQ(sc.L.log,
            "\n  Iter      Objective      FeasError   OptError    ||Step||    CGits \n"
            "--------  --------------  ----------  ----------  ----------  -------\n"
            "       0    1.600000e+01   1.200e+01\n");
  EXPECT_EQ(b.barrierMode, BAR_MODE_MAIN);
  EXPECT_EQ(b.barMu, 0.1);
  EXPECT_EQ(b.historyLen, 110);
  // Slacks: c0 = 25 at its bound gets the push 0.1; bound slacks max(0.1, distance).
  const std::vector<double> slacks = {0.1, 0.1, 4, 4, 0.1, 4, 0.1, 0.1, 4};
  // Nine slacks follow the four variables: one for the inequality, then lower and upper for each
  // variable. With bounds 1 and 5, x0 = 1 has distances 0 and 4, which give slacks 0.1 and 4.
  for (int k = 0; k < 9; k++) EXPECT_EQ(b.xBar[4 + k], slacks[k]) << k;
  for (int j = 0; j < 4; j++) EXPECT_EQ(b.xBar[j], sc.x[j]);
  // Rows: equality 52 - 40; inequality (25 - (25 - 1e-10)) - 0.1; bound rows distance - slack.
  EXPECT_EQ(b.cBar[0], 12.0);
  EXPECT_NEAR(b.cBar[1], 1e-10 - 0.1, 1e-13);  // 25 - (25 - 1e-10) rounds at 25
  const std::vector<double> bnd = {-0.1, 0, 0, -0.1, 0, -0.1, -0.1, 0};
  // Bound rows start after the two constraint rows. For x0 the lower one is 0 - 0.1 = -0.1 because
  // the slack was pushed off its bound, and the upper one is 4 - 4 = 0.
  for (int k = 0; k < 8; k++) EXPECT_NEAR(b.cBar[2 + k], bnd[k], 1e-15) << k;
  double logs = 0;
  for (double s : slacks) logs += std::log(s);
  // The barrier objective is f - mu * sum(log s). Five slacks are 0.1 and four are 4, so the sum
  // is about -5.968 and the value about 16.597.
  EXPECT_NEAR(b.barObjCurrent, 16.0 - 0.1 * logs, 1e-13);
  EXPECT_EQ(b.barObjNoBarrier, 16.0);
  EXPECT_EQ(b.violatedRowCount, 0 + 4);  // x at four of its bounds
  for (int j = 0; j < 4; j++) EXPECT_EQ(b.gradPhi[j], sc.g[j]);
  // Slack entries are -mu and not -mu / s, because slack steps are relative to the slack: for s =
  // 4, 4 * (-0.1 / 4) = -0.1.
  for (int k = 0; k < 9; k++) EXPECT_EQ(b.gradPhi[4 + k], -0.1);
  EXPECT_EQ(b.gradObjMax, 12.0);  // g0 = x3 (2 x0 + x1 + x2) = 12
}

// Each case spoils one internal value and checks that the message names the application's row, by
// name when names exist and by index otherwise, and that the run ends as an evaluation failure.
TEST(BarrierSetup, UndefinedObjectiveOrConstraintAtTheStart) {
  struct Case {
    const char *name;
    bool nanObjective;
    int nanRow;             // internal row made NaN, -1 for none
    bool names;
    bool presolved;         // application row 0 removed: internal row i is application row i + 1
    const char *expected;
  } cases[] = {
      {"objective", true, -1, false, false,
       "ERROR: Objective function undefined at the initial point.\n"
       "       Please choose an initial point where the objective is defined.\n"},
      {"constraint by index", false, 1, false, false,
       "\nERROR: Constraint c[1] is undefined at the initial point.\n"
       "       Please choose an initial point where all functions are defined.\n"},
      {"constraint by name", false, 0, true, false,
       "\nERROR: Constraint prod is undefined at the initial point.\n"
       "       Please choose an initial point where all functions are defined.\n"},
      {"application index after presolve", false, 0, false, true,
       "\nERROR: Constraint c[1] is undefined at the initial point.\n"
       "       Please choose an initial point where all functions are defined.\n"},
      {"application name after presolve", false, 1, true, true,
       "\nERROR: Constraint ring is undefined at the initial point.\n"
       "       Please choose an initial point where all functions are defined.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetupScene sc;
    // At level 2 the iteration header would be logged too; at level 1 the log can be compared with
    // the error text alone.
    sc.L.ctx->opt.outlev = 1;
    TransformData &t = sc.L.ctx->tr;
    ProblemData &p = sc.L.ctx->prob;
    char n0[] = "gone", n1[] = "prod", n2[] = "ring";
    char *names3[] = {n0, n1, n2};
    char *names2[] = {n1, n2};
    std::vector<double> c3 = {0.0, sc.c[0], sc.c[1]};
    // Application row 0 is removed and each remaining row is shifted by one, so internal row 1 is
    // application row 2. The name list still holds the removed row, so an unmapped index would
    // print "prod" where "ring" is expected.
    int32_t removed[] = {1, 0, 0}, shift[] = {1, 1, 1};
    if (c.presolved) {
      p.m = 3;
      p.c = c3.data();
      t.conRemoved = removed;
      t.conShift = shift;
    }
    if (c.names) p.cNames = c.presolved ? names3 : names2;
    if (c.nanObjective) t.objInternal = NAN;
    // Only the internal copy becomes NaN; the application's c stays finite, so the failure has to
    // be detected on the internal values.
    if (c.nanRow >= 0) t.cInternal[c.nanRow] = NAN;
    // EXPECT lets the loop body go on after a mismatch, so the pointers to local arrays are still
    // cleared below; ASSERT would return first.
    EXPECT_EQ(barrierInitialize(sc.L.ctx), -1);
    EXPECT_EQ(sc.L.log, c.expected);
    EXPECT_EQ(sc.L.ctx->ps.returnCode, VPR_RC_EVALUATION_FAILURE);
    EXPECT_EQ(sc.L.ctx->ps.solveState, SOLVE_STATE_FINISHED);
    EXPECT_EQ(sc.L.ctx->ps.evalOk, 0);
    // The scene's destructor resets only the problem fields, so these pointers to arrays local to
    // the loop body must be cleared here, before the context is destroyed.
    t.conRemoved = t.conShift = nullptr;
  }
}

TEST(BarrierSetup, SplitRowReportsItsApplicationRow) {
  // Internal row 2 is the duplicate of the split range row 0: its failure names row 0.
  SetupScene sc;
  TransformData &t = sc.L.ctx->tr;
  sc.L.ctx->opt.outlev = 1;
  // Rows 0 and 2 name each other as partners and row 1 has none; rows from splitRowStart on are
  // the duplicates.
  int32_t partner[] = {2, -1, 0};
  t.splitPartner = partner;
  t.splitRowStart = 2;
  // A third internal row: c0 duplicated.
  t.mInternal = 3;
  // The range 25 <= c0 <= 100 is split: row 0 keeps the lower side and row 2 the upper. Only row 2
  // is NaN while row 0 holds a valid 25, so a message naming c[0] can come only from the partner
  // mapping.
  double cLo[] = {25, 40, -INF}, cUp[] = {INF, 40, 100}, cv[] = {25, 52, NAN};
  int32_t kinds[] = {1, 4, 2};
  // One multiplier per internal row and variable: 3 + 4 = 7, one more than the two-row problem
  // needs.
  double lambda[7] = {0, 0, 0, 0, 0, 0, 0};
  double *saved[] = {t.cLoInternal, t.cUpInternal, t.cInternal, t.lambdaInternal};
  t.lambdaInternal = lambda;
  int32_t *savedKind = t.cBndTypeInternal;
  t.cLoInternal = cLo;
  t.cUpInternal = cUp;
  t.cInternal = cv;
  t.cBndTypeInternal = kinds;
  EXPECT_EQ(barrierInitialize(sc.L.ctx), -1);
  EXPECT_EQ(sc.L.log,
            "\nERROR: Constraint c[0] is undefined at the initial point.\n"
            "       Please choose an initial point where all functions are defined.\n");
  // The replacement arrays live on this stack frame and end before the scene does, so the context
  // must get its own arrays and row count back first.
  t.cLoInternal = saved[0];
  t.cUpInternal = saved[1];
  t.cInternal = saved[2];
  t.lambdaInternal = saved[3];
  t.cBndTypeInternal = savedKind;
  t.splitPartner = nullptr;
  t.mInternal = 2;
}

}  // namespace

namespace {

// Runs the set-up once per option combination and checks the scalars derived from it. The values
// are written to the InUse fields, which the set-up reads directly.
TEST(BarrierSetup, ScalarsChosenByTheOptions) {
  struct Case {
    const char *name;
    int maxit, murule, switchrule, convex, algorithm, initpt;
    int historyLen;
    double penaltyMax;
    int triggerLimit;
    int muPending;
    double trRadius;
  } cases[] = {
      {"defaults", 100, 2, 0, 0, 1, 0, 110, 1e6, 1000000, 0, 2.0},
      {"long run", 99990, 2, 0, 0, 1, 0, 100000, 1e6, 1000000, 0, 2.0},
      {"monotone mu", 100, 1, 0, 0, 1, 0, 1, 1e6, 1000000, 0, 2.0},
      {"aggressive switching", 100, 2, 3, 0, 1, 0, 110, 1, 1, 0, 2.0},
      {"moderate switching, convex, direct", 100, 2, 2, 1, 1, 0, 110, 1, 3, 0, 2.0},
      {"convex start, cg", 100, 2, 0, 0, 2, 1, 110, 1e6, 1000000, 1, 1e20},
      {"convex start, direct", 100, 2, 0, 0, 1, 1, 110, 1e6, 1000000, 1, 2.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetupScene sc;
    VPR_context *ctx = sc.L.ctx;
    ctx->maxitInUse = c.maxit;
    ctx->barMuruleInUse = c.murule;
    ctx->barSwitchruleInUse = c.switchrule;
    ctx->convexInUse = c.convex;
    ctx->algorithmInUse = c.algorithm;
    ctx->barInitptInUse = c.initpt;
    ASSERT_EQ(barrierInitialize(ctx), 0);
    BarrierData &b = sc.L.bar();
    // With mu rule 2 the history holds maxit + 10 entries, so 99990 gives 100000; the monotone
    // rule needs just one.
    EXPECT_EQ(b.historyLen, c.historyLen);
    // Switching rules 2 and 3 lower the penalty limit from 1e6 to 1 and the trigger limit from
    // 1000000 to 3 and 1.
    EXPECT_EQ(b.elasticPenaltyMax, c.penaltyMax);
    EXPECT_EQ(b.restoreTriggerLimit, c.triggerLimit);
    EXPECT_EQ(b.initialMuPending, c.muPending);
    EXPECT_EQ(b.trRadius, c.trRadius);
    EXPECT_EQ(b.stepKind, c.algorithm == 1 ? BAR_STEP_DIRECT : BAR_STEP_CG);
    // This is the same floor to which updateIterate lifts a slack that a step would make zero or
    // negative.
    EXPECT_EQ(b.slackFloor, 5e-16);
    EXPECT_EQ(b.tauBoundary, 0.995);
  }
}

// Calls barrierFormFC directly on a fresh layout, without the start-point set-up, since that
// pushes slacks to at least 0.1 and could not produce a zero one.
TEST(BarrierSetup, NonPositiveSlackIsReportedOnlyWithDebugProblem) {
  for (int debug : {0, 1, 2}) {
    Loaded L(hs071());
    L.ctx->opt.debug = debug;
    barrierBuildLayout(L.ctx);
    BarrierData &b = L.bar();
    std::vector<double> x(b.numPrimal, 2.0), rows(b.barNumRows);
    x[b.numX] = 0.0;  // the inequality slack
    const double c[] = {16.0, 16.0};
    double nb, phi;
    int32_t count;
    // Here 0.5 is the barrier parameter and 3.0 the objective, so phi is 3 - 4 log 2, about 0.227.
    // A log term for the zero slack would make it infinite.
    barrierFormFC(L.ctx, x.data(), c, &nb, &phi, rows.data(), 0.5, 3.0, b.rowBndDist, &count);
    EXPECT_EQ(L.log, debug == 1 ? "ERROR: non-positive slack: 4, 0 <formfc>\n" : "");
    // No log term for the zero slack: only the eight bound slacks (all 2) count.
    EXPECT_NEAR(phi, 3.0 - 0.5 * 8 * std::log(2.0), 1e-14);
  }
}

}  // namespace
