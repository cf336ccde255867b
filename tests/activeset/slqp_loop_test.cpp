// The active-set main loop driven through VPR_solve. Without the test seam the active-set
// algorithm solves; with the seam scripting the steps (a Newton oracle for the total step, a
// stop test on the gradient) the loop is entered and left through its exits: converged,
// evaluation limit, time limit, restarts, tiny reductions. After each exit the same context
// solves again, with its own steps and with the interior point.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "as_fixture.h"
#include "test_support/nlp_problems.h"

using namespace as_test;

namespace {

const char *kUnavailable = "ERROR: Algorithm not available in this build.\n";

// f = sum_j w_j (x_j - 1)^2 without constraints; optimum 0 at x = 1.
nlp::Problem weightedSquares() {
  nlp::Problem p;
  p.name = "weighted_squares";
  p.n = 3, p.m = 0;
  p.xLo.assign(3, -nlp::kInf), p.xUp.assign(3, nlp::kInf);
  p.x0 = {3, -2, 0.5};
  for (int j = 0; j < 3; j++) p.hessRows.push_back(j), p.hessCols.push_back(j);
  p.fc = [](const double *x, double *f, double *) {
    *f = 0;
    for (int j = 0; j < 3; j++) *f += (j + 1) * (x[j] - 1) * (x[j] - 1);
    return 0;
  };
  p.ga = [](const double *x, double *g, double *) {
    for (int j = 0; j < 3; j++) g[j] = 2 * (j + 1) * (x[j] - 1);
    return 0;
  };
  p.h = [](const double *, double s, const double *, double *H) {
    for (int j = 0; j < 3; j++) H[j] = s * 2 * (j + 1);
    return 0;
  };
  p.fOpt = 0;
  return p;
}

// The output routine receives the solve's user pointer: the problem with its log.
struct LoggedProblem : nlp::Problem {
  std::string log;
};
int appendToProblemLog(const char *text, void *user) {
  static_cast<LoggedProblem *>(user)->log.append(text);
  return 0;
}

struct SolveRun {
  LoggedProblem p;
  std::string &log = p.log;
  VPR_context *ctx;
  std::vector<double> x, lambda;
  double obj = 0;
  // hessopt is fixed by the problem definition: it is set before.
  SolveRun(nlp::Problem prob, int algorithm, int hessopt = 1) {
    static_cast<nlp::Problem &>(p) = std::move(prob);
    ctx = VPR_new_puts(appendToProblemLog, &p);
    VPR_set_int_param_by_name(ctx, "hessopt", hessopt);
    EXPECT_EQ(nlp::defineClassic(ctx, p), 0);
    VPR_set_int_param_by_name(ctx, "algorithm", algorithm);
    VPR_set_int_param_by_name(ctx, "scale", 0);
    VPR_set_int_param_by_name(ctx, "outlev", 2);
  }
  ~SolveRun() { VPR_free(&ctx); }
  int solve() {
    x = p.x0;
    lambda.assign(p.n + p.m, 0.0);
    log.clear();
    return VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                     nullptr, &p);
  }
  // The context serves another solve: once more after a restart with the algorithm's own steps
  // (the active-set algorithm solves a problem that can be solved; the SQP step is checked by
  // its own tests), then (for problems that can be solved) with the interior point.
  void expectUsable(bool solvable = true) {
    ASSERT_EQ(VPR_restart(ctx, p.x0.data(), nullptr), 0);
    slqpStandInHook = nullptr;
    const int algorithm = ctx->opt.algorithm;
    const int rc = solve();
    if (solvable && algorithm == 3) {
      EXPECT_EQ(rc, 0) << p.name;
      if (!std::isnan(p.fOpt)) {
        EXPECT_NEAR(obj, p.fOpt, 1e-6 * (1 + std::fabs(p.fOpt)));
      }
    }
    if (!solvable) return;
    ASSERT_EQ(VPR_restart(ctx, p.x0.data(), nullptr), 0);
    VPR_set_int_param_by_name(ctx, "algorithm", 1);
    EXPECT_EQ(solve(), 0);
    if (!std::isnan(p.fOpt)) {
      EXPECT_NEAR(obj, p.fOpt, 1e-6 * (1 + std::fabs(p.fOpt)));
    }
  }
};

TEST(SlqpLoop, WithoutTheSeamTheActiveSetAlgorithmSolves) {
  for (auto make : {nlp::hs071, weightedSquares, nlp::transportSmall}) {
    SolveRun r(make(), 3);
    EXPECT_EQ(r.solve(), 0) << r.p.name;
    EXPECT_NEAR(r.obj, r.p.fOpt, 1e-6 * (1 + std::fabs(r.p.fOpt))) << r.p.name;
    EXPECT_EQ(r.log.find(kUnavailable), std::string::npos) << r.p.name;
    EXPECT_EQ(r.ctx->ps.slqpDebugFiles, nullptr);
    r.expectUsable();
  }
}

// The Newton oracle: the total step is -H^-1 g of the weighted squares; the stop test ends the
// run once the gradient vanishes or after `maxIters` accepted steps.
struct Newton : Seam {
  int maxIters = 100;
  std::vector<int> acceptedAtTerminate;
  Newton() {
    script = [this](VPR_context *ctx, SlqpStep st) {
      ActiveSetData &a = ctx->ps.as;
      if (st == STEP_EQPtruncateStep) a.tauEQP = 1;
      if (st == STEP_EQPlineSearch) a.alphaEQP = 1;
      if (st == STEP_slqpTotalStep)
        for (int j = 0; j < 3; j++) a.slqpStep[j] = -a.slqpGrad[j] / (2.0 * (j + 1));
      if (st == STEP_slqpCheckTerminate &&
          (a.normGradInf < 1e-12 || ctx->counters[SC_numMajorIters] >= maxIters)) {
        ctx->ps.returnCode = 0;
        ctx->ps.solveState = SOLVE_STATE_FINISHED;
      }
      return 0;
    };
  }
};

TEST(SlqpLoop, ScriptedStepsConvergeAndPublishTheIterate) {
  SolveRun r(weightedSquares(), 3);
  Newton seam;
  EXPECT_EQ(r.solve(), 0);
  for (int j = 0; j < 3; j++) EXPECT_NEAR(r.x[j], 1.0, 1e-14);
  EXPECT_NEAR(r.obj, 0.0, 1e-28);
  EXPECT_EQ(r.ctx->counters[SC_numMajorIters], 1);
  EXPECT_EQ(r.ctx->counters[SC_numMinorIters], 1);
  EXPECT_EQ(seam.calls[STEP_slqpAUGform], 1);  // unconstrained: no LP, no working set
  EXPECT_EQ(seam.calls[STEP_LPsolve], 0);
  EXPECT_EQ(seam.calls[STEP_updatedelta], 1);
  EXPECT_EQ(r.ctx->ps.as.stepType, 1);
  // pred = ared = f(x0) = 4 + 18 + 0.75 for the Newton step.
  EXPECT_NEAR(r.ctx->ps.as.slqpPredRed, 22.75, 1e-12);
  EXPECT_NEAR(r.ctx->ps.as.aredRed, 22.75, 1e-12);
  EXPECT_NEAR(r.ctx->ps.as.ratioRed, 1.0, 1e-14);
  // The last line (iteration 1 with outlev iter_10) is printed at the finish.
  EXPECT_NE(r.log.find("       1    0.000000e+00"), std::string::npos) << r.log;
  r.expectUsable();
}

TEST(SlqpLoop, RejectedStepsEndAtTheEvaluationLimit) {
  SolveRun r(weightedSquares(), 3);
  VPR_set_int_param_by_name(r.ctx, "maxfevals", 2);
  Seam seam;
  seam.script = [](VPR_context *ctx, SlqpStep st) {
    ActiveSetData &a = ctx->ps.as;
    if (st == STEP_slqpTotalStep)  // uphill: every trial is rejected
      for (int j = 0; j < 3; j++) a.slqpStep[j] = a.slqpGrad[j];
    return 0;
  };
  EXPECT_EQ(r.solve(), VPR_RC_EVALUATION_LIMIT_FEASIBLE);
  // The start point stays the answer.
  for (int j = 0; j < 3; j++) EXPECT_EQ(r.x[j], r.p.x0[j]);
  // The limit is tested before the iteration is counted.
  EXPECT_EQ(r.ctx->counters[SC_numMajorIters], 0);
  EXPECT_EQ(r.ctx->counters[SC_numMinorIters], 0);
  EXPECT_EQ(seam.calls[STEP_updatedelta], 0);
  VPR_set_int_param_by_name(r.ctx, "maxfevals", -1);
  r.expectUsable();
}

TEST(SlqpLoop, TimeLimitInsideTheLpStep) {
  SolveRun r(nlp::hs071(), 3);
  VPR_set_double_param_by_name(r.ctx, "maxtime_real", 1e-300);
  Seam seam;
  // The first LP solve is followed by the time test; HS071's start point is infeasible.
  EXPECT_EQ(r.solve(), VPR_RC_TIME_LIMIT_INFEASIBLE);
  EXPECT_EQ(seam.calls[STEP_LPsolve], 1);
  EXPECT_EQ(seam.calls[STEP_workingset], 0);
  VPR_set_double_param_by_name(r.ctx, "maxtime_real", 1e8);
  r.expectUsable();
}

TEST(SlqpLoop, RestartsByIterationCount) {
  SolveRun r(weightedSquares(), 3);
  VPR_set_int_param_by_name(r.ctx, "restarts", 1);
  VPR_set_int_param_by_name(r.ctx, "restarts_maxit", 1);
  Newton seam;
  seam.maxIters = 2;
  seam.script = [inner = seam.script, &seam](VPR_context *ctx, SlqpStep st) {
    // Keep going after the optimum so that a second accepted step (d = 0) follows.
    if (st == STEP_slqpCheckTerminate) {
      if (ctx->counters[SC_numMajorIters] >= seam.maxIters) {
        ctx->ps.returnCode = 0;
        ctx->ps.solveState = SOLVE_STATE_FINISHED;
      }
      return 0;
    }
    return inner(ctx, st);
  };
  EXPECT_EQ(r.solve(), 0);
  EXPECT_NE(r.log.find("Performing restart 1 of 1...\n"), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("Performing restart 2"), std::string::npos);
  EXPECT_EQ(r.ctx->ps.as.restartCount, 1);
  EXPECT_EQ(r.ctx->counters[SC_numMajorIters], 2);
  // The restart put the penalty and the radius back to their start values.
  EXPECT_EQ(r.ctx->penaltyParam, r.ctx->opt.initpenalty);
  r.expectUsable();
}

// A step of length below 2^-51 is accepted whatever its ratio; reductions below 10 * 2^-52 on
// both sides count as ratio 1 at most five times per solve.
TEST(SlqpLoop, TinyReductionsAndTinySteps) {
  nlp::Problem p = weightedSquares();
  p.x0 = {1 + 1e-9, 1, 1};
  SolveRun r(p, 3);
  Newton seam;
  seam.maxIters = 7;
  seam.script = [inner = seam.script](VPR_context *ctx, SlqpStep st) {
    if (st == STEP_slqpCheckTerminate) {
      if (ctx->counters[SC_numMinorIters] >= 7) {
        ctx->ps.returnCode = 0;
        ctx->ps.solveState = SOLVE_STATE_FINISHED;
      }
      return 0;
    }
    if (st == STEP_slqpTotalStep) {  // a tiny step that does not reduce anything
      ActiveSetData &a = ctx->ps.as;
      a.slqpStep[0] = 1e-9;
      a.slqpStep[1] = a.slqpStep[2] = 0;
      return 0;
    }
    return inner(ctx, st);
  };
  EXPECT_EQ(r.solve(), 0);
  // pred is 2^-52 (the model rises), ared about -4e-18: both tiny, ratio 1 five times; then the
  // ratio is -1 and the step (1e-9 >= 2^-51) is rejected.
  EXPECT_EQ(r.ctx->ps.tinyRatioCount, 5);
  EXPECT_EQ(r.ctx->counters[SC_numMajorIters], 5);
  EXPECT_EQ(r.ctx->counters[SC_numMinorIters], 7);
  r.expectUsable();
}

// Zero steps for every later step; the stop test ends the run after `iters` iterations and
// records the evaluation counters of the loop.
struct CountingRun : Seam {
  int iters;
  int gaAtEnd = -1, hAtEnd = -1, fcAtStart = -1, fcAtEnd = -1;
  explicit CountingRun(int n) : iters(n) {
    script = [this](VPR_context *ctx, SlqpStep st) {
      if (st == STEP_LPinitialize && fcAtStart < 0) fcAtStart = ctx->counters[SC_numFCevals];
      if (st == STEP_slqpCheckTerminate && ctx->counters[SC_numMinorIters] >= iters) {
        gaAtEnd = ctx->counters[SC_numGAevals];
        hAtEnd = ctx->counters[SC_numHevals];
        fcAtEnd = ctx->counters[SC_numFCevals];
        ctx->ps.returnCode = 0;
        ctx->ps.solveState = SOLVE_STATE_FINISHED;
      }
      return 0;
    };
  }
};

// A linear program takes its LP step whole and is accepted whatever its ratio; its gradients
// are evaluated once per solve (at the start point) and its Hessian never.
TEST(SlqpLoop, EvaluationCountsOfAnLpAndAQp) {
  {
    SolveRun r(nlp::transportSmall(), 3);
    CountingRun seam(3);
    EXPECT_EQ(r.solve(), 0);
    ASSERT_EQ(r.ctx->tr.isLP, 1);
    EXPECT_EQ(seam.gaAtEnd, 1);
    EXPECT_EQ(seam.hAtEnd, 0);
    EXPECT_EQ(seam.fcAtEnd - seam.fcAtStart, 3);  // one trial point per iteration
    EXPECT_EQ(r.ctx->counters[SC_numMajorIters], 3);
    EXPECT_EQ(seam.calls[STEP_slqpAUGform], 0);  // the LP step needs no EQP machinery
    r.expectUsable();
  }
  {
    SolveRun r(nlp::convexQp(), 3);
    CountingRun seam(3);
    EXPECT_EQ(r.solve(), 0);
    ASSERT_EQ(r.ctx->tr.isQP, 1);
    EXPECT_EQ(seam.hAtEnd, 1);  // the constant Hessian is kept after its first evaluation
    EXPECT_EQ(seam.gaAtEnd, 1 + 3);  // start point, then one per accepted (zero) step
    EXPECT_EQ(r.ctx->counters[SC_numMajorIters], 3);
    r.expectUsable();
  }
}

// The sqp algorithm takes QP steps after accepted steps: the Hessian is evaluated at the
// internal multipliers (flag 1) before the QP, the QP solution is the normal step and the
// predicted reduction is measured along it.
TEST(SlqpLoop, SqpTakesTheQpStep) {
  SolveRun r(weightedSquares(), 4);
  Newton seam;
  seam.script = [inner = seam.script](VPR_context *ctx, SlqpStep st) {
    if (st == STEP_LPsolve) {
      ActiveSetData &a = ctx->ps.as;
      for (int j = 0; j < 3; j++) a.dLP[j] = -a.slqpGrad[j] / (2.0 * (j + 1));
    }
    return inner(ctx, st);
  };
  EXPECT_EQ(r.solve(), 0);
  for (int j = 0; j < 3; j++) EXPECT_NEAR(r.x[j], 1.0, 1e-14);
  const ActiveSetData &a = r.ctx->ps.as;
  EXPECT_EQ(a.sqpQPEnabled, 1);
  EXPECT_EQ(a.useQPStep, 1);
  EXPECT_EQ(seam.calls[STEP_slqpKKTform], 1);
  EXPECT_EQ(seam.calls[STEP_slqpNormalStep], 0);  // the QP step replaces it
  EXPECT_EQ(seam.calls[STEP_EQPsolve], 0);         // no EQP without a Hessian shift
  EXPECT_NEAR(a.slqpPredRed, 22.75, 1e-12);
  EXPECT_EQ(r.ctx->counters[SC_numHevals], 1);
  r.expectUsable();
}

// After an inner solve that shifted the QP Hessian the sqp loop solves the EQP directly with the
// KKT matrix; qr keeps none, so with qr the QP step is taken without an EQP part.
TEST(SlqpLoop, SqpWithQrTakesTheQpStepWithoutADirectEqp) {
  for (const char *solver : {"ma27", "qr"}) {
    SCOPED_TRACE(solver);
    const bool qr = std::string(solver) == "qr";
    SolveRun r(weightedSquares(), 4);
    ASSERT_EQ(VPR_set_char_param_by_name(r.ctx, "linsolver", solver), 0);
    Newton seam;
    int linsolverSeen = -1;
    seam.script = [inner = seam.script, &linsolverSeen](VPR_context *ctx, SlqpStep st) {
      ActiveSetData &a = ctx->ps.as;
      if (st == STEP_LPsolve) {
        for (int j = 0; j < 3; j++) a.dLP[j] = -a.slqpGrad[j] / (2.0 * (j + 1));
        a.qpHessShift = 1e-4;  // as the new-point routine leaves it after a perturbation
        linsolverSeen = a.linsolverAS;
      }
      if (st == STEP_EQPsolve) {  // a usable direct EQP step (zero: the QP step is exact)
        a.eqpInertiaFail = 0;
        a.normStepEQP = 0.0;
      }
      return inner(ctx, st);
    };
    EXPECT_EQ(r.solve(), 0);
    EXPECT_EQ(linsolverSeen, qr ? LINSOLVER_QR : LINSOLVER_MA27);
    for (int j = 0; j < 3; j++) EXPECT_NEAR(r.x[j], 1.0, 1e-14);
    EXPECT_EQ(seam.calls[STEP_EQPsolve], qr ? 0 : 1);
    const ActiveSetData &a = r.ctx->ps.as;
    EXPECT_EQ(a.eqpStepOn, 0);
    EXPECT_EQ(a.eqpInertiaFail, qr ? 1 : 0);
  }
}

// The active-set debug files (debug problem): opened at the start, one line per iteration,
// closed at the exit.
TEST(SlqpLoop, DebugFilesOpenAndClose) {
  SolveRun r(weightedSquares(), 3);
  VPR_set_int_param_by_name(r.ctx, "debug", 1);
  Newton seam;
  EXPECT_EQ(r.solve(), 0);
  EXPECT_EQ(r.ctx->ps.slqpDebugFiles, nullptr);
  for (const char *name : {"vdbg_summAS.log", "vdbg_stepAS.log", "vdbg_lpAS.log",
                           "vdbg_eqpAS.log", "vdbg_actsetAS.log", "vdbg_profileAS.log"}) {
    FILE *f = fopen(name, "r");
    EXPECT_NE(f, nullptr) << name;
    if (f) fclose(f);
    std::remove(name);
  }
  VPR_set_int_param_by_name(r.ctx, "debug", 0);
  r.expectUsable();
}

// The common exit in mixed-integer SQP mode restores a better incumbent and translates the
// code: limits and stalls to their feasible counterparts, a user stop stays, anything else
// becomes -403.
TEST(SlqpLoop, FinishedRestoresTheIncumbentAndTranslatesCodes) {
  SolveRun r(weightedSquares(), 3);
  {
    Newton seam;
    ASSERT_EQ(r.solve(), 0);  // stores the best point (x = 1, f = 0)
  }
  VPR_context *ctx = r.ctx;
  ActiveSetData &a = ctx->ps.as;
  const std::vector<std::pair<int, int>> codes = {{-410, -400}, {-412, -402}, {-411, -401},
                                                   {-201, -101}, {-202, -102}, {-300, -403},
                                                   {-200, -403}, {-502, -403}, {-504, -504}};
  a.misqpMode = 1;
  ctx->prob.mipHasIncumbent = 1;
  ctx->isFeasibleNow = 0;  // an infeasible point always gives way to the incumbent
  for (auto [from, to] : codes) {
    r.log.clear();
    ctx->ps.returnCode = from;
    a.objValue = 99;
    slqpFinished(ctx);
    EXPECT_EQ(ctx->ps.returnCode, to) << from;
    EXPECT_EQ(ctx->ps.solveState, SOLVE_STATE_FINISHED);
    EXPECT_EQ(r.log, "MISQP restoring best incumbent point.\n");
    EXPECT_NEAR(a.objValue, 0.0, 1e-20);  // the restored point's objective
    EXPECT_NEAR(a.slqpX[1], 1.0, 1e-14);
  }
  // A feasible point keeps its result unless the published incumbent is better by
  // (|a| + 1) 1e-4; the MISQP incumbent value of the relax-and-round test may be older (here
  // still the value of the start) and does not decide. A kept point that is more nearly
  // feasible than the incumbent becomes the published incumbent (the incumbent a caller reads
  // is then the point returned); a kept point no more feasible leaves the incumbent alone.
  struct Kept {
    double objective, feasError;
    bool restored, published;
  };
  for (const Kept &k : std::vector<Kept>{{2e-4, 1e-9, true, false},
                                         {5e-5, 2e-5, false, false},
                                         {5e-5, 1e-9, false, true}}) {
    SCOPED_TRACE(testing::Message() << k.objective << " " << k.feasError);
    ctx->isFeasibleNow = 1;
    ctx->mip.incumbentObj = 0.0;
    a.misqpBestObj = 0.0;
    a.misqpIncumbentObj = DBL_MAX;
    ctx->bestFeasError = 1e-5;  // the incumbent's violation
    ctx->ps.absFeasError = k.feasError;
    r.log.clear();
    ctx->ps.returnCode = -410;
    a.objValue = k.objective;
    slqpFinished(ctx);
    EXPECT_EQ(ctx->ps.returnCode, k.restored ? -400 : -410);
    EXPECT_EQ(r.log.empty(), !k.restored);
    EXPECT_EQ(ctx->mip.incumbentObj, k.published ? k.objective : 0.0);
    EXPECT_EQ(a.misqpBestObj, k.published ? k.objective : 0.0);
    EXPECT_EQ(ctx->prob.mipHasIncumbent, 1);
  }
  // Without an error code or termination flag nothing is restored.
  ctx->isFeasibleNow = 0;
  ctx->ps.returnCode = 0;
  ctx->ps.barrierTerminate = 0;
  r.log.clear();
  slqpFinished(ctx);
  EXPECT_EQ(ctx->ps.returnCode, 0);
  EXPECT_EQ(r.log, "");
  a.misqpMode = 0;
  ctx->prob.mipHasIncumbent = 0;
  r.expectUsable();
}

// An infeasibility verdict at a point with nonlinear equalities is withdrawn once per allowed
// restart: the radii and the penalty start again and the iteration goes on.
TEST(SlqpLoop, InfeasibleVerdictWithdrawnForARestart) {
  SolveRun r(nlp::hs071(), 3);
  VPR_set_int_param_by_name(r.ctx, "restarts", 1);
  Seam seam;
  int verdicts = 0;
  seam.script = [&verdicts](VPR_context *ctx, SlqpStep st) {
    if (st == STEP_slqpCheckTerminate) {
      ctx->ps.returnCode = verdicts++ == 0 ? VPR_RC_INFEASIBLE_STATIONARY : 0;
      ctx->ps.solveState = SOLVE_STATE_FINISHED;
    }
    return 0;  // zero steps everywhere: each is accepted as a tiny step
  };
  r.solve();
  EXPECT_EQ(verdicts, 2);
  EXPECT_NE(r.log.find("Performing restart 1 of 1...\n"), std::string::npos) << r.log;
  EXPECT_EQ(r.ctx->ps.as.restartCount, 1);
  EXPECT_EQ(r.ctx->counters[SC_numMinorIters], 2);
  EXPECT_EQ(r.ctx->ps.returnCode, 0);
  // Without restarts the verdict stands.
  ASSERT_EQ(VPR_restart(r.ctx, r.p.x0.data(), nullptr), 0);
  VPR_set_int_param_by_name(r.ctx, "restarts", 0);
  verdicts = 0;
  EXPECT_EQ(r.solve(), VPR_RC_INFEASIBLE_STATIONARY);
  EXPECT_EQ(verdicts, 1);
  r.expectUsable();
}

// New points: an accepted step is announced to the user routine (newpoint user), whose stop
// request ends the solve at once.
int newpointCalls = 0;
int stopAtNewPoint(VPR_context *, const int, const int, const int, const double *const,
                   const double *const, const double, const double *const, const double *const,
                   const double *const, void *) {
  newpointCalls++;
  return VPR_RC_USER_STOP;
}

TEST(SlqpLoop, NewPointNotification) {
  {
    SolveRun r(weightedSquares(), 3);
    VPR_set_int_param_by_name(r.ctx, "newpoint", 3);
    ASSERT_EQ(VPR_set_newpt_callback(r.ctx, stopAtNewPoint), 0);
    Newton seam;
    newpointCalls = 0;
    EXPECT_EQ(r.solve(), VPR_RC_USER_STOP);
    EXPECT_EQ(newpointCalls, 1);
    EXPECT_EQ(seam.calls[STEP_slqpCheckTerminate], 1);  // the stop test ran before
    VPR_set_int_param_by_name(r.ctx, "newpoint", 0);
    r.expectUsable();
  }
}

// Exits through failed evaluations at the Newton trial point x = 1: undefined derivatives end
// the solve with -502, a failing function routine with its own code, and an evaluation error
// (evalOk 0) rejects the step (here the stop test ends the run after two such iterations).
TEST(SlqpLoop, ExitsThroughEvaluationsAtTheTrialPoint) {
  struct Case {
    const char *name;
    int fcResult, gradNaN, rc;
  };
  const std::vector<Case> cases = {
      {"undefined gradient", 0, 1, VPR_RC_EVALUATION_FAILURE},
      {"function routine fails", -1, 0, VPR_RC_CALLBACK_FAILURE},
      {"evaluation error rejects", nlp::kEvalError, 0, VPR_RC_ITERATION_LIMIT_FEASIBLE},
  };
  for (const Case &k : cases) {
    nlp::Problem p = weightedSquares();
    auto fc = p.fc;
    auto ga = p.ga;
    p.fc = [fc, k](const double *x, double *f, double *c) {
      fc(x, f, c);
      return std::fabs(x[1] - 1) < 1e-12 ? k.fcResult : 0;
    };
    p.ga = [ga, k](const double *x, double *g, double *J) {
      ga(x, g, J);
      if (k.gradNaN && std::fabs(x[1] - 1) < 1e-12) g[2] = NAN;
      return 0;
    };
    SolveRun r(p, 3);
    Newton seam;
    seam.script = [inner = seam.script](VPR_context *ctx, SlqpStep st) {
      if (st == STEP_slqpCheckTerminate && ctx->counters[SC_numMinorIters] >= 2) {
        ctx->ps.returnCode = VPR_RC_ITERATION_LIMIT_FEASIBLE;
        ctx->ps.solveState = SOLVE_STATE_FINISHED;
        return 0;
      }
      return inner(ctx, st);
    };
    EXPECT_EQ(r.solve(), k.rc) << k.name;
    EXPECT_EQ(r.ctx->counters[SC_numMajorIters], 0) << k.name;
    EXPECT_EQ(r.ctx->ps.solveState, SOLVE_STATE_FINISHED) << k.name;
    if (k.fcResult != nlp::kEvalError) {
      // A failed evaluation ends the run with the last accepted iterate (the start point),
      // not with the point where the evaluation failed.
      for (int j = 0; j < 3; j++) EXPECT_EQ(r.x[j], r.p.x0[j]) << k.name;
      EXPECT_EQ(r.obj, 22.75) << k.name;
    }
    if (k.gradNaN) {
      EXPECT_NE(r.log.find("ERROR: Objective gradient element objGrad[2]"), std::string::npos);
    }
    if (k.fcResult == nlp::kEvalError) {
      EXPECT_EQ(r.ctx->counters[SC_numMinorIters], 2);
      EXPECT_EQ(r.ctx->ps.as.ratioRed, -1.0);
      EXPECT_EQ(r.ctx->ps.as.stepAccepted, 0);
    }
    r.expectUsable(false);
  }
}

// Iteration lines: with iter_10 every tenth accepted iteration and the last one, with iter
// every accepted iteration; zero steps are accepted (shorter than 2^-51).
TEST(SlqpLoop, IterationLines) {
  for (int outlev : {2, 3}) {
    SolveRun r(weightedSquares(), 3);
    VPR_set_int_param_by_name(r.ctx, "outlev", outlev);
    Seam seam;
    seam.script = [](VPR_context *ctx, SlqpStep st) {
      if (st == STEP_slqpCheckTerminate && ctx->counters[SC_numMajorIters] >= 12) {
        ctx->ps.returnCode = 0;
        ctx->ps.solveState = SOLVE_STATE_FINISHED;
      }
      return 0;
    };
    EXPECT_EQ(r.solve(), 0);
    int lines = 0;
    for (int k = 1; k <= 12; k++) {
      char head[64];
      snprintf(head, sizeof head, "\n%8d    2.275000e+01", k);
      const bool printed = r.log.find(head) != std::string::npos;
      const bool wanted = outlev == 3 || k == 10 || k == 12;
      EXPECT_EQ(printed, wanted) << outlev << " " << k;
      lines += printed;
    }
    EXPECT_EQ(lines, outlev == 3 ? 12 : 2);
  }
}

// Crossover after the interior point (bar_maxcrossit): the active-set run starts from the
// barrier working set without an LP; when it cannot improve the point the barrier result stays
// and the message tells how many iterations were allowed.
TEST(SlqpLoop, CrossoverThatCannotImprove) {
  for (int maxCross : {1, 2}) {
    SolveRun r(nlp::hs071(), 1);
    VPR_set_int_param_by_name(r.ctx, "bar_maxcrossit", maxCross);
    Seam seam;
    seam.script = [](VPR_context *ctx, SlqpStep st) {
      if (st == STEP_slqpCheckTerminate) {
        ctx->ps.as.crossoverFailed = 1;
        ctx->ps.solveState = SOLVE_STATE_FINISHED;
      }
      return 0;
    };
    const int rc = r.solve();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seam.calls[STEP_crossoverActiveSet], 1);
    EXPECT_EQ(seam.calls[STEP_LPsolve], 0);  // the first iteration uses the barrier working set
    EXPECT_EQ(seam.calls[STEP_workingset], 1);
    const std::string msg = maxCross == 1
                                ? "Crossover mode unable to improve solution within 1 iteration.\n"
                                : "Crossover mode unable to improve solution.\n";
    EXPECT_NE(r.log.find(msg), std::string::npos) << r.log;
    EXPECT_NEAR(r.obj, r.p.fOpt, 1e-6 * r.p.fOpt);  // the barrier result
  }
}

// A linear program whose steps are LP steps never needs the arrays of the normal, Cauchy, EQP
// and second-order steps or the augmented system: it solves without allocating them. A run of
// the same LP that does take those steps (crossover after the interior point starts without
// an LP step) gets them with the first such step and reaches the optimum; so does the same
// context after a restart, with either algorithm, and after memory ran out at any allocation.
TEST(SlqpLoop, LpStepArraysComeWithTheFirstStepThatNeedsThem) {
  struct Watch : Seam {
    bool stepArrays = false;  // seen allocated during the solve
    Watch() {
      script = [this](VPR_context *ctx, SlqpStep st) {
        const ActiveSetData &a = ctx->ps.as;
        if (a.dEQP || a.dN || a.augValAS || a.slqpWork2nm || a.kktRhsAS) stepArrays = true;
        const int rc = slqpBuiltStep(ctx, st);
        if (a.dEQP || a.dN || a.augValAS || a.slqpWork2nm || a.kktRhsAS) stepArrays = true;
        return rc;
      };
    }
  };
  // Active set, SQP (an LP takes no QP step), interior point with crossover.
  for (int algorithm : {3, 4, 1}) {
    SCOPED_TRACE(algorithm);
    const bool crossover = algorithm == 1;
    SolveRun r(nlp::transportSmall(), algorithm);
    if (crossover) VPR_set_int_param_by_name(r.ctx, "bar_maxcrossit", 5);
    Watch seam;
    EXPECT_EQ(r.solve(), 0);
    ASSERT_EQ(r.ctx->tr.isLP, 1);
    EXPECT_NEAR(r.obj, r.p.fOpt, 1e-6 * r.p.fOpt);
    EXPECT_EQ(seam.calls[STEP_slqpAUGform] > 0, crossover);
    EXPECT_EQ(seam.stepArrays, crossover);
    r.expectUsable();
  }
  // Memory exhausted at any allocation of the crossover run, those of the step arrays
  // mid-solve included, ends the solve with -503; the context then solves again.
  int failures = 0;
  for (int k = 1; k < 5000; k++) {
    SCOPED_TRACE(k);
    SolveRun r(nlp::transportSmall(), 1);
    VPR_set_int_param_by_name(r.ctx, "bar_maxcrossit", 5);
    vpr_test_fail_allocation(r.ctx, k);
    const int rc = r.solve();
    vpr_test_fail_allocation(r.ctx, 0);
    if (rc == 0) break;  // the countdown outlived the solve
    failures++;
    ASSERT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED);
    ASSERT_EQ(VPR_restart(r.ctx, r.p.x0.data(), nullptr), 0);
    ASSERT_EQ(r.solve(), 0);
    EXPECT_NEAR(r.obj, r.p.fOpt, 1e-6 * r.p.fOpt);
  }
  EXPECT_GT(failures, 0);
}

// With a quasi-Newton Hessian the Hessian request updates the stored approximation instead of
// calling the user's Hessian routine.
TEST(SlqpLoop, QuasiNewtonHessiansNeedNoHessianRoutine) {
  for (int hessopt : {2, 3, 6}) {
    SolveRun r(weightedSquares(), 3, hessopt);
    Newton seam;
    seam.maxIters = 3;
    EXPECT_EQ(r.solve(), 0) << hessopt;
    EXPECT_EQ(r.ctx->counters[SC_numHevals], 0) << hessopt;
    EXPECT_EQ(r.ctx->ps.quasiNewtonInUse, 1) << hessopt;
    for (int j = 0; j < 3; j++) EXPECT_NEAR(r.x[j], 1.0, 1e-12) << hessopt;
  }
}

}  // namespace
