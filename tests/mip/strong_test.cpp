// Strong branching with real trial solves on the node fixture's problem
//   min (x0 - 1.3)^2 + (x1 - 2.6)^2 + (x2 - 0.3)^2, x0 + x1 + x2 <= 3.5, x1^2 - x0 >= 1,
//   x0 integer in [0, 10], x1 in [0, 10], x2 binary:
// the trial limit, infeasible trials tightening the node, and trials that end at a limit.
#include <cfloat>
#include <cmath>
#include <vector>

#include "mip/branch.h"
#include "mip/minlp.h"
#include "mip/node_subproblem_fixture.h"
#include "mip/strong.h"

namespace {

using nodesub::Nodes;
using nodesub::Parent;

struct StrongRun {
  int trials = 0;  // SBnext calls that ended a trial (0, or the -1 that ends after a trial)
  int last = 0;
};

struct StrongFixture : ::testing::Test {
  Parent parent{false};
  VPR_context *ctx = parent.ctx;
  Nodes nodes{ctx};
  NODErecord *root = nullptr;
  MINLPrecord minlp{};
  std::vector<double> lo{0, 0, 0}, up{10, 10, 1};
  PseudoCostsRecord *pc = nullptr;
  SBrecord *sb = nullptr;

  void SetUp() override {
    ctx->opt.mip_branchrule = 3;
    ctx->opt.bar_maxcrossit = 0;
    ctx->opt.outlev = 0;
    minlp.ctx = ctx;
    minlp.workLoBnds = lo.data();
    minlp.workUpBnds = up.data();
    minlp.incumbentObj = DBL_MAX;
    root = nodes.make(nullptr);
    pc = PseudoCostsConstruct(ctx);
  }
  void TearDown() override {
    SBdestruct(sb);
    PseudoCostsDestruct(pc);
  }
  // Starts strong branching at the root with the relaxation point x and runs it to the end.
  StrongRun run(const std::vector<double> &x, double obj) {
    sb = sb ? sb : SBconstruct(ctx, 0, nullptr);
    NODEsetRelaxationSol(x.data(), root, obj);
    StrongRun r;
    EXPECT_EQ(SBstart(pc, root, sb), 1);
    double px[3], lambda[5], c[2], f = 0, e1, e2, e3, e4;
    for (int guard = 0; guard < 100; guard++) {
      const int before = sb->numTried;
      r.last = SBnext(sb, &minlp, pc, root, nullptr, px, lambda, 0, &f, c, nullptr, nullptr,
                      nullptr, nullptr, &parent.counters, &e1, &e2, &e3, &e4);
      if (sb->numTried > before || sb->nodeInfeasible) r.trials++;
      if (r.last < 0) break;
    }
    return r;
  }
};

// Trials solve the bound-tightened problems and record pseudo-costs; x0 >= 2 is infeasible
// (x1 <= 1.5 then, so x1^2 - x0 <= 0.25), which records nothing for that direction and lowers
// the node's upper bound of x0 to 1 instead. A candidate limit of 1 allows two trials.
TEST_F(StrongFixture, TrialsAndTheCandidateLimit) {
  ctx->opt.mip_strong_candlim = 10;
  StrongRun r = run({1.3, 1.9, 0.3}, 0.49);
  EXPECT_EQ(r.last, -1);
  EXPECT_EQ(r.trials, 4);
  EXPECT_EQ(minlp.numSubsolves, 4);
  EXPECT_EQ(PseudoCostsGetCount(pc, 0, 1), 1);
  EXPECT_EQ(PseudoCostsGetCount(pc, 0, 2), 0);
  EXPECT_EQ(PseudoCostsGetCount(pc, 2, 1), 1);
  EXPECT_EQ(PseudoCostsGetCount(pc, 2, 2), 1);
  EXPECT_EQ(SBbranchInfeasible(sb), 1);
  EXPECT_EQ(SBnodeInfeasible(sb), 0);
  EXPECT_EQ(NODEgetVarUpBnd(root, up.data(), 0), 1.0);
  EXPECT_EQ(NODEgetVarLoBnd(root, lo.data(), 0), 0.0);
  double x[3] = {0, 0, 0};
  SBrestorePoint(sb, x);
  EXPECT_EQ(x[0], 1.3);
  EXPECT_EQ(x[1], 1.9);
  SBdestruct(sb);
  sb = nullptr;
  ctx->opt.mip_strong_candlim = 1;
  r = run({1.3, 1.9, 0.3}, 0.49);
  EXPECT_EQ(r.trials, 2);
}

// With x0 in [1, 10] and x1 in [0, 1] no point satisfies x1^2 - x0 >= 1: the down trial of
// x0 = 2.5 raises the node's lower bound to 3, the up trial lowers its upper bound to 2, the
// bounds cross and the node is infeasible.
TEST_F(StrongFixture, BothDirectionsInfeasibleMakeTheNodeInfeasible) {
  lo[0] = 1.0;
  up[1] = 1.0;
  const StrongRun r = run({2.5, 1.0, 0.0}, 0.0);
  EXPECT_EQ(r.last, -1);
  EXPECT_EQ(SBbranchInfeasible(sb), 1);
  EXPECT_EQ(SBnodeInfeasible(sb), 1);
  EXPECT_GT(NODEgetVarLoBnd(root, lo.data(), 0), NODEgetVarUpBnd(root, up.data(), 0));
  EXPECT_EQ(PseudoCostsGetCount(pc, 0, 1), 0);
  EXPECT_EQ(PseudoCostsGetCount(pc, 0, 2), 0);
}

// With one iteration per trial the up trial of x0 stops at its iteration limit instead of
// proving infeasibility: no pseudo-cost for it, no bound change, and strong branching goes on
// with the next candidates.
TEST_F(StrongFixture, IterationLimitedTrialLeavesThePseudoCosts) {
  ctx->opt.mip_strong_maxit = 1;
  const StrongRun r = run({1.3, 1.9, 0.3}, 0.49);
  EXPECT_EQ(r.trials, 4);
  EXPECT_EQ(PseudoCostsGetCount(pc, 0, 2), 0);
  EXPECT_EQ(SBbranchInfeasible(sb), 0);
  EXPECT_EQ(NODEgetVarUpBnd(root, up.data(), 0), 10.0);
  EXPECT_EQ(PseudoCostsGetCount(pc, 2, 1) + PseudoCostsGetCount(pc, 2, 2), 2);
}

}  // namespace
