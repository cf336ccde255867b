// Automatic choices: the resolution of every automatic option for a table of problem classes,
// the problem-class lines and adjustments, the start-point generator and startInsideBounds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver/auto_choices.h"
#include "context/runtime.h"

namespace {

struct Log {
  std::string text;
};
// The output sink handed to the context. It casts u back to the Log passed at creation, so that
// Log must stay alive until the context is freed; the tests declare it before the context for this
// reason.
int appendText(const char *s, void *u) {
  static_cast<Log *>(u)->text.append(s);
  return 0;
}

// A context whose internal problem has the given facts (what the resolution reads).
struct Facts {
  // The size and class flags are independent inputs and nothing here derives one from another. A
  // default Facts has m = 0 but is not flagged unconstrained, so a test must set the flag itself.
  int n = 100, m = 0;
  int lp = 0, qp = 0, mpec = 0, unconstrained = 0, boundConstrained = 0;
  int eq = 0, ineq = 0, fixed = 0, finiteBnds = 0, eqExceed = 0;
};

// Writes the facts straight into ctx->tr, so the resolution can run with no problem defined and no
// solve. A nonzero kind creates a subproblem context instead of an ordinary one. The caller owns
// the result and must release it with VPR_free.
VPR_context *contextWith(Log *log, const Facts &f, int kind = 0) {
  VPR_context *ctx = kind ? VPR_new_puts_subproblem(appendText, log, kind)
                          : VPR_new_puts(appendText, log);
  TransformData &t = ctx->tr;
  t.nInternal = f.n;
  t.mInternal = f.m;
  t.isLP = f.lp, t.isQP = f.qp, t.isMPEC = f.mpec;
  t.isUnconstrained = f.unconstrained, t.isBoundConstrained = f.boundConstrained;
  t.numEqCons = f.eq, t.numIneqCons = f.ineq, t.numFixedVars = f.fixed;
  t.numFiniteVarBnds = f.finiteBnds, t.moreEqThanVars = f.eqExceed;
  // Starts from a nonzero value so that a later reset to 0 shows; AdjustmentsAfterTheMessages
  // depends on this.
  ctx->honorbndsInUse = 2;
  return ctx;
}

// The values in use, in a fixed order for comparison.
struct InUse {
  // The order matters: inUse() and the expected rows fill these fields by position, and as they
  // are all int, two swapped values would still compile.
  int algorithm, murule, initpt, penaltyrule, switchrule, penaltycons, linsolver, qpalg,
      linesearch, maxit;
  bool operator==(const InUse &o) const {
    return algorithm == o.algorithm && murule == o.murule && initpt == o.initpt &&
           penaltyrule == o.penaltyrule && switchrule == o.switchrule &&
           penaltycons == o.penaltycons && linsolver == o.linsolver && qpalg == o.qpalg &&
           linesearch == o.linesearch && maxit == o.maxit;
  }
};

// Lets EXPECT_EQ print both sides with labels when a row fails, rather than as raw bytes.
std::ostream &operator<<(std::ostream &os, const InUse &v) {
  return os << "alg " << v.algorithm << " mu " << v.murule << " init " << v.initpt << " prule "
            << v.penaltyrule << " switch " << v.switchrule << " pcons " << v.penaltycons
            << " lin " << v.linsolver << " qp " << v.qpalg << " ls " << v.linesearch
            << " maxit " << v.maxit;
}

// The initializers must follow the field order of InUse, not the order of the members in the
// context.
InUse inUse(const VPR_context *c) {
  return InUse{c->algorithmInUse,      c->barMuruleInUse,     c->barInitptInUse,
               c->barPenaltyruleInUse, c->barSwitchruleInUse, c->barPenaltyconsInUse,
               c->linsolverInUse,      c->actQpalgInUse,      c->linesearchInUse,
               c->maxitInUse};
}

// One row: the facts and options that go in, and the full set of values that must come out. An
// option value of 0 means automatic.
struct ResolutionCase {
  const char *name;
  Facts facts;
  int kind;       // sub-context kind (1: MINLP node)
  int hessopt;
  int algorithm;  // option
  int murule;     // option
  InUse expected;
};

TEST(AutomaticChoices, TableOfProblemClasses) {
  Facts unconstrained;
  unconstrained.unconstrained = 1;
  Facts nlp6000;
  // Size here is n + m = 4000 + 2000 = 6000, for which linsolver 5 is expected.
  nlp6000.n = 4000, nlp6000.m = 2000, nlp6000.ineq = 2000, nlp6000.finiteBnds = 10;
  // The copy keeps the inequality and bound counts, so only the size changes, from 6000 to 4000.
  // The expected rows then differ only in linsolver, 5 against 2.
  Facts nlp4000 = nlp6000;
  nlp4000.m = 0;
  Facts node1500;
  // Size 1000 + 500 = 1500. It is used both as a node (kind 1) and, in the L-BFGS row, as an
  // ordinary problem.
  node1500.n = 1000, node1500.m = 500, node1500.ineq = 500, node1500.finiteBnds = 4;
  Facts lpBounds;
  lpBounds.lp = 1, lpBounds.m = 3, lpBounds.ineq = 3, lpBounds.finiteBnds = 5;
  Facts qpEq;
  // There are neither inequalities nor finite bounds, so the expected murule is 1, as for the
  // unconstrained row; the LP above has both and expects 4.
  qpEq.qp = 1, qpEq.m = 2, qpEq.eq = 2;
  Facts mpec;
  mpec.mpec = 1, mpec.m = 4, mpec.ineq = 4, mpec.finiteBnds = 8;
  Facts eqHeavy;
  // With 4 equalities on 3 variables the flag is set by hand, since contextWith does not compare
  // the counts. This row alone expects penaltycons 2.
  eqHeavy.n = 3, eqHeavy.m = 4, eqHeavy.eq = 4, eqHeavy.eqExceed = 1;
  // After the facts come kind, hessopt, algorithm and murule, then the values in InUse order.
  // "hessopt product" thus reads kind 0, hessopt 5 and both options automatic, and expects
  // algorithm 2, murule 1 and linsolver 4. The active-set rows expect 0 for murule, initpt,
  // penaltyrule and penaltycons.
  const ResolutionCase cases[] = {
      // All auto on an unconstrained NLP: murule 4 is chosen, then monotone silently.
      {"unconstrained nlp", unconstrained, 0, 1, 0, 0, {1, 1, 3, 2, 1, 1, 2, 1, 1, 10000}},
      {"nlp size 6000", nlp6000, 0, 1, 0, 0, {1, 4, 3, 2, 2, 1, 5, 1, 1, 10000}},
      {"nlp size 4000", nlp4000, 0, 1, 0, 0, {1, 4, 3, 2, 2, 1, 2, 1, 1, 10000}},
      {"hessopt product", nlp4000, 0, 5, 0, 0, {2, 1, 3, 2, 2, 1, 4, 1, 1, 10000}},
      {"node size 1500", node1500, 1, 1, 1, 0, {1, 4, 3, 2, 3, 1, 4, 1, 1, 3000}},
      {"lp with bounds", lpBounds, 0, 1, 0, 0, {1, 4, 1, 2, 2, 1, 2, 1, 1, 10000}},
      {"qp with equalities only", qpEq, 0, 1, 0, 0, {1, 1, 3, 2, 1, 1, 2, 1, 1, 10000}},
      {"mpec", mpec, 0, 1, 0, 0, {1, 4, 3, 2, 2, 1, 2, 1, 1, 10000}},
      {"more equalities than variables", eqHeavy, 0, 1, 0, 0, {1, 1, 3, 2, 1, 2, 2, 1, 1, 10000}},
      {"active set, bfgs", nlp4000, 0, 2, 3, 0, {3, 0, 0, 0, 2, 0, 4, 1, 1, 10000}},
      {"active set, lbfgs small", node1500, 0, 6, 3, 0, {3, 0, 0, 0, 2, 0, 4, 3, 1, 10000}},
      {"cg with quality rule", nlp4000, 0, 1, 2, 6, {2, 1, 3, 2, 2, 1, 4, 1, 1, 10000}},
  };
  for (const ResolutionCase &c : cases) {
    Log log;
    // Each row gets its own context, because the resolution writes its results, and some options,
    // back into it.
    VPR_context *ctx = contextWith(&log, c.facts, c.kind);
    ctx->opt.hessopt = c.hessopt;
    ctx->opt.algorithm = c.algorithm;
    ctx->opt.bar_murule = c.murule;
    resolveAutomaticChoices(ctx);
    EXPECT_EQ(inUse(ctx), c.expected) << c.name << "\n" << log.text;
    // The resolution also fills in this option; for these continuous problems it must end at 3,
    // while MixedIntegerStepTolerance expects 1.
    EXPECT_EQ(ctx->opt.xtol_iters, 3) << c.name;
    VPR_free(&ctx);
  }
}

TEST(AutomaticChoices, NodeSwitchRuleAndTheInternalLinearSolver) {
  Facts node;
  node.n = 1000, node.m = 500, node.ineq = 500, node.finiteBnds = 4;
  Facts nodeFree;
  nodeFree.n = 1000, nodeFree.unconstrained = 1;
  Facts big;
  big.n = 4000, big.m = 2000, big.ineq = 2000;
  struct Case {
    const char *name;
    Facts facts;
    // Here linsolver is the option given: 0 is automatic and 1 is the setting the message calls
    // INTERNAL. The value in use is compared with expectedLinsolver.
    int kind, root, linsolver;
    int switchrule, expectedLinsolver, maxit;
    const char *line;
  } const cases[] = {
      {"root node", node, 1, 1, 0, 2, 4, 3000, "Vorpex changing linsolver from AUTO to 4.\n"},
      {"other node", node, 1, 0, 0, 3, 4, 3000, "Vorpex changing bar_switchrule from AUTO to 3.\n"},
      {"unconstrained node", nodeFree, 1, 0, 0, 1, 4, 3000, "Vorpex changing algorithm from AUTO to 1.\n"},
      {"internal solver", big, 0, 0, 1, 2, 5, 10000,
       "Vorpex changing linsolver from INTERNAL to 5.\n"},
  };
  for (const Case &c : cases) {
    Log log;
    VPR_context *ctx = contextWith(&log, c.facts, c.kind);
    // The first two rows differ only in this flag: the root node must get switch rule 2, any other
    // node 3.
    ctx->isRootNode = c.root;
    ctx->opt.linsolver = c.linsolver;
    resolveAutomaticChoices(ctx);
    EXPECT_EQ(ctx->algorithmInUse, 1) << c.name;
    EXPECT_EQ(ctx->barSwitchruleInUse, c.switchrule) << c.name;
    EXPECT_EQ(ctx->linsolverInUse, c.expectedLinsolver) << c.name;
    EXPECT_EQ(ctx->maxitInUse, c.maxit) << c.name;
    // Looks for one line only, as the log also holds lines for the other choices.
    EXPECT_NE(log.text.find(c.line), std::string::npos) << c.name << "\n" << log.text;
    VPR_free(&ctx);
  }
}

TEST(AutomaticChoices, MessagesOfTheUnconstrainedCase) {
  Log log;
  Facts f;
  f.unconstrained = 1;
  VPR_context *ctx = contextWith(&log, f);
  resolveAutomaticChoices(ctx);
  // Comparing the whole log fixes the order of the lines and rules out extra ones. It also shows
  // that murule is reported as 4, with no line about a later change to the monotone rule.
  EXPECT_EQ(log.text,
            "The problem is identified as unconstrained.\n"
            "Vorpex changing algorithm from AUTO to 1.\n"
            "Vorpex changing bar_initpt from AUTO to 3.\n"
            "Vorpex changing bar_murule from AUTO to 4.\n"
            "Vorpex changing bar_penaltycons from AUTO to 1.\n"
            "Vorpex changing bar_penaltyrule from AUTO to 2.\n"
            "Vorpex changing bar_switchrule from AUTO to 1.\n"
            "Vorpex changing linesearch from AUTO to 1.\n"
            "Vorpex changing linsolver from AUTO to 2.\n");
  VPR_free(&ctx);
}

TEST(AutomaticChoices, CgWithAnAdvancedMuRuleWarnsAndFallsBack) {
  Log log;
  Facts f;
  // An inequality and a finite bound keep this out of the classes that end at murule 1 by
  // themselves, so the fallback must come from pairing algorithm 2 with rule 6.
  f.m = 2, f.ineq = 2, f.finiteBnds = 1;
  VPR_context *ctx = contextWith(&log, f);
  ctx->opt.algorithm = 2;
  ctx->opt.bar_murule = 6;
  resolveAutomaticChoices(ctx);
  EXPECT_EQ(ctx->barMuruleInUse, 1);
  EXPECT_NE(log.text.find("WARNING: Option bar_murule=6 not valid for Interior/CG algorithm.\n"
                          "         Switching to bar_murule=1.\n"),
            std::string::npos);
  VPR_free(&ctx);
}

TEST(AutomaticChoices, LinearProgramGetsTheExactHessianAtEveryOutputLevel) {
  // The Hessian change must happen at both levels; only the message depends on outlev.
  for (int outlev : {0, 2}) {
    Log log;
    Facts f;
    f.lp = 1, f.m = 1, f.ineq = 1;
    VPR_context *ctx = contextWith(&log, f);
    ctx->opt.outlev = outlev;
    ctx->opt.hessopt = 2;
    // A nonzero count, so that the reset to 0 for an LP can be seen.
    ctx->tr.nnzHInternal = 10;
    resolveAutomaticChoices(ctx);
    EXPECT_EQ(ctx->opt.hessopt, 1) << outlev;
    EXPECT_EQ(ctx->tr.nnzHInternal, 0) << outlev;
    const bool printed =
        log.text.find("The problem is identified as an LP.\n"
                      "Vorpex changing hessopt to 1 (because the problem is an LP).\n") !=
        std::string::npos;
    EXPECT_EQ(printed, outlev > 0) << log.text;
    VPR_free(&ctx);
  }
}

TEST(AutomaticChoices, QuietSetUpPrintsNoChoiceLines) {
  Log log;
  Facts f;
  f.qp = 1, f.m = 1, f.ineq = 1;
  VPR_context *ctx = contextWith(&log, f);
  // Silences the messages only: the algorithm must still be resolved to 1.
  ctx->quietSetup = 1;
  resolveAutomaticChoices(ctx);
  EXPECT_EQ(log.text, "");
  EXPECT_EQ(ctx->algorithmInUse, 1);
  VPR_free(&ctx);
}

TEST(AutomaticChoices, ConvexDirectProblemsOverrideTheBarrierRules) {
  Log log;
  Facts f;
  f.m = 1, f.ineq = 1, f.finiteBnds = 2;
  VPR_context *ctx = contextWith(&log, f);
  ctx->opt.convex = 1;
  ctx->opt.algorithm = 1;
  // This rule and the initial-point rule below are set explicitly to values other than the
  // expected ones, which proves that user settings are replaced (1 becomes 3, and 3 becomes 1) and
  // not just automatic ones.
  ctx->opt.bar_switchrule = 1;
  ctx->opt.bar_initpt = 3;
  resolveAutomaticChoices(ctx);
  EXPECT_EQ(ctx->barSwitchruleInUse, 3);
  EXPECT_EQ(ctx->barInitptInUse, 1);
  EXPECT_EQ(ctx->barMuruleInUse, 4);
  VPR_free(&ctx);
}

TEST(AutomaticChoices, AdjustmentsAfterTheMessages) {
  Log log;
  Facts f;  // no bounds, no fixed variables, no constraints
  f.unconstrained = 1;
  VPR_context *ctx = contextWith(&log, f);
  ctx->prob.n = 3;
  vpr_guard(ctx, [&] {
    // The array comes from the library's own allocator and is left to the context; the test does
    // not free it.
    vpr_malloc_int(ctx, &ctx->prob.honorBnds, 3);
    return 0;
  });
  ctx->prob.honorBnds[0] = 1, ctx->prob.honorBnds[2] = 2;
  // Algorithm 3 is not an interior-point method, so the preconditioner requested next must be
  // turned off with a warning.
  ctx->opt.algorithm = 3;
  ctx->opt.cg_precond = 1;
  ctx->opt.bar_penaltycons = 1;
  resolveAutomaticChoices(ctx);
  // With no bounds to honor, both the overall setting (2 at the start) and the per-variable
  // entries must drop to 0.
  EXPECT_EQ(ctx->honorbndsInUse, 0);
  EXPECT_EQ(ctx->prob.honorBnds[0] + ctx->prob.honorBnds[1] + ctx->prob.honorBnds[2], 0);
  EXPECT_EQ(ctx->opt.cg_precond, 0);
  EXPECT_NE(log.text.find("WARNING: Preconditioner only available for Interior-Point algorithms.\n"
                          "         Turning off preconditioner (precond=0).\n"),
            std::string::npos);
  EXPECT_NE(log.text.find("Vorpex changing act_qpalg from AUTO to 1.\n"), std::string::npos);
  // The size was set by hand with no full problem behind it, so it is put back to 0 before the
  // context is freed.
  ctx->prob.n = 0;
  VPR_free(&ctx);
}

TEST(AutomaticChoices, MixedIntegerStepTolerance) {
  Log log;
  VPR_context *ctx = contextWith(&log, Facts{});
  ctx->isMip = 1;
  // Starts at 0, the automatic value, and must become 1 because isMip is set.
  ctx->opt.xtol_iters = 0;
  resolveAutomaticChoices(ctx);
  EXPECT_EQ(ctx->opt.xtol_iters, 1);
  VPR_free(&ctx);
}

// ---------------------------------------------------------------------------------------------
// Start point
// ---------------------------------------------------------------------------------------------
class StartPoint : public ::testing::Test {
 protected:
  void SetUp() override { ctx = VPR_new(); }
  // The tests lend stack arrays to the context through these pointers. They must be cleared before
  // VPR_free, which could otherwise try to release memory it does not own.
  void TearDown() override {
    ctx->prob.n = 0;
    ctx->prob.xScaleFactors = ctx->prob.xScaleCenters = nullptr;
    ctx->prob.honorBnds = nullptr;
    VPR_free(&ctx);
  }
  VPR_context *ctx = nullptr;
};

// The first draw from state 12345: (12345 * 31415821 + 1) mod 1e8 = 28310246.
constexpr double kR = 0.28310246;

TEST_F(StartPoint, ModeTwoOnAUnitInterval) {
  ctx->prob.n = 1;
  ctx->algorithmInUse = 1;
  const double lo = 0, up = 1;
  double x;
  int32_t state = 12345;
  // Bounds and result are passed as arrays of length one. The state is advanced in place, and the
  // new state divided by 1e8 is the draw, kR.
  chooseInitialX(ctx, &state, 2, &lo, &up, &x);
  EXPECT_EQ(state, 28310246);
  // The draw is centred and shrunk to three quarters of the interval: 0.5 + 0.75 * (0.28310246 -
  // 0.5) is about 0.3373.
  EXPECT_DOUBLE_EQ(x, 0.5 + 0.75 * (kR - 0.5));
}

TEST_F(StartPoint, TableOfBoundKinds) {
  // Stands for an absent bound, on either side.
  const double B = 1e20;
  struct Case {
    int algorithm, mode;
    // In the comments below, r is the draw and c the point that mode 1 would give near a bound.
    // For [0, 1e6], c is about 1.72 and the midpoint 500000 exceeds 10 |c|, so c is used. For
    // [1e5, 1e6], |c| is at least 1e5, so 550000 + r stays within the limit.
    double lo, up, expected;
  } const cases[] = {
      {1, 1, -B, B, kR},                                    // free: the draw itself
      {2, 2, -B, B, (kR - 0.5) * 2e-6},                     // free, mode 2: near 0
      {1, 1, -B, 0.1, 0.1 - 2 + kR},                        // upper only
      {1, 2, -B, 5, 3 + kR},                                // u >= 1: min(0.9 u, u - 2 + r)
      {1, 2, -B, -3, -5 + kR},                              // u <= -1: min(1.1 u, u - 2 + r)
      {1, 1, 2, B, 2 + 2 - kR},                             // lower only
      {1, 2, 3, B, 5 - kR},                                 // l >= 1: max(1.1 l, l + 2 - r)
      {3, 1, 2, B, 2},                                      // active set: max(x0, l)
      {3, 2, -B, 4, 4},                                     // active set, mode 2: u
      {1, 1, 5, 5, 5},                                      // both, l >= u: l
      {3, 3, -1, 0.1, 0.1},                                 // active set: x0 clipped into [l, u]
      {1, 1, 0, 100, 2 - kR},                               // wide, mode 1
      {1, 3, 0, 100, 50 + kR},                              // wide, mode 3: mid + r
      {1, 3, 1e5, 1e6, 550000 + kR},                        // mid + r is kept: |c| is large
      {1, 1, 0, 8, 4 + 2 * (kR - 0.5)},                     // narrow with w >= 2
      {1, 3, 0, 1e6, 2 - kR},                               // mid + r beyond 10 |c|: c
  };
  for (const Case &c : cases) {
    ctx->prob.n = 1;
    ctx->algorithmInUse = c.algorithm;
    double x;
    // Reset for each row, so the first draw is kR every time and the rows do not depend on their
    // order.
    int32_t state = 12345;
    chooseInitialX(ctx, &state, c.mode, &c.lo, &c.up, &x);
    // The tolerance is relative above 1 and absolute below: about 5.5e-7 for the 550000 row, 1e-12
    // for the small values.
    EXPECT_NEAR(x, c.expected, 1e-12 * std::fmax(1, std::fabs(c.expected)))
        << "alg " << c.algorithm << " mode " << c.mode << " [" << c.lo << ", " << c.up << "]";
  }
}

TEST_F(StartPoint, InsideBoundsMovesOnlyWhereTheRuleApplies) {
  const double B = 1e20;
  // Read the arrays by index. Entry 3, for example, has both bounds at 2 and x = 1, so it is fixed
  // and must move to 2 although its honor value is 0.
  const double lo[] = {0, 0, 0, 2, -B, 0};
  const double up[] = {B, B, 1, 2, 3, 1};
  int32_t honor[] = {1, 0, 2, 0, 1, 1};
  double x[] = {0, 0, 0, 1, 3, 1};
  ctx->prob.n = 6;
  const int count = startInsideBounds(ctx, 6, x, lo, up, honor);
  EXPECT_EQ(x[0], 0.99);   // lower only, honorbnds always
  EXPECT_EQ(x[1], 0.0);    // honorbnds no: stays
  EXPECT_DOUBLE_EQ(x[2], 0.45);  // narrow interval: mid - 0.1 (u - mid)
  EXPECT_EQ(x[3], 2.0);    // fixed: moved whatever honorbnds says
  // Mirrors the lower-bound case: 3 - 0.99 = 2.01.
  EXPECT_DOUBLE_EQ(x[4], 2.01);  // upper only
  // The point stays on the side it came from: 0.5 + 0.1 * 0.5 = 0.55, where entry 2, from the
  // lower end, lands on 0.45.
  EXPECT_DOUBLE_EQ(x[5], 0.55);  // at the upper end of a narrow interval
  // The return value counts the moved variables, here all but entry 1.
  EXPECT_EQ(count, 5);
}

TEST_F(StartPoint, ComplementarityPartnersAreMovedWithoutHonorbnds) {
  const double B = 1e20;
  const double lo[] = {0, 0, 0};
  const double up[] = {B, B, B};
  // With every entry at 0, only the complementarity pair (0, 2) can cause a move. Variable 1 has
  // the same bounds and start but no partner, so it must stay at 0.
  int32_t honor[] = {0, 0, 0};
  int32_t list1[] = {0}, list2[] = {2};
  double x[] = {0, 0, 0};
  ctx->prob.n = 3;
  ctx->prob.numCompCons = 1;
  ctx->prob.ccIndexList1 = list1;
  ctx->prob.ccIndexList2 = list2;
  EXPECT_EQ(startInsideBounds(ctx, 3, x, lo, up, honor), 2);
  EXPECT_EQ(x[0], 0.99);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_EQ(x[2], 0.99);
  // TearDown does not reset these fields, so the local index arrays are detached here before the
  // context is freed.
  ctx->prob.numCompCons = 0;
  ctx->prob.ccIndexList1 = ctx->prob.ccIndexList2 = nullptr;
}

TEST_F(StartPoint, InsideBoundsWorksInScaledVariables) {
  // Factor 2, centre 1: the bound 0 becomes -0.5; x = 0 becomes -0.5, moves to 0.49, and maps
  // back to 0.49 * 2 + 1 = 1.98.
  double factors[] = {2}, centers[] = {1};
  // The scale option and varScalingsSet are both set, together with the factors and centres, so
  // that the move is made in scaled variables; unscaled, the same start would end at 0.99.
  ctx->opt.scale = 1;
  ctx->prob.varScalingsSet = 1;
  ctx->prob.xScaleFactors = factors;
  ctx->prob.xScaleCenters = centers;
  const double lo = 0, up = 1e20;
  int32_t honor = 1;
  double x = 0;
  ctx->prob.n = 1;
  EXPECT_EQ(startInsideBounds(ctx, 1, &x, &lo, &up, &honor), 1);
  EXPECT_DOUBLE_EQ(x, 1.98);
}

}  // namespace
