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

// 25 integer variables in [0, 10], min sum (x_i - a_i)^2 with fractional a_i, one row
// sum x_i <= 1000: 50 eligible candidates.
constexpr int kWide = 25;

double wideTarget(int i) { return 0.3 + 0.37 * i; }

int wideRoutine(const int req, const int, const int, const int, const int, const double *const x,
                const double *const, double *const obj, double *const c, double *const grad,
                double *const jac, double *const hess, double *const, void *) {
  if (req == VPR_EVALFC) {
    *obj = 0.0;
    c[0] = 0.0;
    for (int i = 0; i < kWide; i++) {
      *obj += (x[i] - wideTarget(i)) * (x[i] - wideTarget(i));
      c[0] += x[i];
    }
  } else if (req == VPR_EVALGA) {
    for (int i = 0; i < kWide; i++) {
      grad[i] = 2.0 * (x[i] - wideTarget(i));
      jac[i] = 1.0;
    }
  } else if (req == VPR_EVALH || req == VPR_EVALH_NO_F) {
    for (int i = 0; i < kWide; i++) hess[i] = req == VPR_EVALH ? 2.0 : 0.0;
  }
  return 0;
}

// With mip_strong_candlim 10 and 50 candidates, 20 trials are made (the limit counts pairs of
// variable and direction); the call after the twentieth trial returns -1.
TEST(StrongBranching, CandidateLimitTenAllowsTwentyTrials) {
  std::string out;
  VPR_context *ctx = VPR_new_puts(nodesub::captureOut, &out);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  std::vector<int> types(kWide, 1), jv(kWide), jc(kWide, 0), hr(kWide);
  std::vector<double> lo(kWide, 0.0), up(kWide, 10.0), x0(kWide), relax(kWide);
  for (int i = 0; i < kWide; i++) {
    jv[i] = hr[i] = i;
    x0[i] = relax[i] = wideTarget(i);
  }
  const int cType[1] = {VPR_CONTYPE_LINEAR}, cFn[1] = {1};
  const double cLo[1] = {-VPR_INFBOUND}, cUp[1] = {1000.0};
  ASSERT_EQ(VPR_mip_init_problem64(ctx, kWide, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_QUADRATIC, 1,
                                   types.data(), lo.data(), up.data(), 1, cType, cFn, cLo, cUp,
                                   kWide, jv.data(), jc.data(), kWide, hr.data(), hr.data(),
                                   x0.data(), nullptr),
            0);
  VPR_set_func_callback(ctx, wideRoutine);
  VPR_set_grad_callback(ctx, wideRoutine);
  VPR_set_hess_callback(ctx, wideRoutine);
  startTimer(ctx->timers, TIMER_MIP);
  startTimerCPU(ctx->timers, CPU_TIMER_MIP);
  ctx->opt.mip_branchrule = 3;
  ctx->opt.mip_strong_candlim = 10;
  ctx->opt.outlev = 0;
  {
    nodesub::Nodes nodes(ctx);
    NODErecord *root = nodes.make(nullptr);
    NODEsetRelaxationSol(relax.data(), root, 0.0);
    MINLPrecord minlp{};
    minlp.ctx = ctx;
    minlp.workLoBnds = lo.data();
    minlp.workUpBnds = up.data();
    PseudoCostsRecord *pc = PseudoCostsConstruct(ctx);
    SBrecord *sb = SBconstruct(ctx, 0, nullptr);
    sb->noImproveLimit = 1000;  // only the candidate limit ends the trials here
    ASSERT_EQ(SBstart(pc, root, sb), 1);
    std::vector<double> x(kWide), lambda(kWide + 1);
    double c[1], f = 0, e1, e2, e3, e4;
    int zeros = 0, r = 0;
    for (int call = 0; call < 60; call++) {
      r = SBnext(sb, &minlp, pc, root, nullptr, x.data(), lambda.data(), 0, &f, c, nullptr,
                 nullptr, nullptr, nullptr, nullptr, &e1, &e2, &e3, &e4);
      if (r != 0) break;
      zeros++;
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(zeros, 20);
    EXPECT_EQ(sb->numTried, 20);
    EXPECT_EQ(minlp.numSubsolves, 20);
    SBdestruct(sb);
    PseudoCostsDestruct(pc);
  }
  VPR_free(&ctx);
}

}  // namespace
