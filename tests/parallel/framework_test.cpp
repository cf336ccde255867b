// The parallel framework as multistart uses it: the forwarding routines of a classic parent's
// sub-contexts, the least-squares sizes and copy-back, and the new-point routine's context.
#include <unistd.h>

#include "eval/evaluation.h"
#include "parallel/ms_fixture.h"

namespace {

using namespace mstest;

struct Forwarding {
  Classic p{2};
  SubsolveOutput so{};
  double x[2] = {0.1, 0.2}, obj = 0, g[2] = {0, 0};
  Forwarding() {
    so.parentCtx = p.ctx;
    p.ctx->userParams = &p.user;  // what VPR_solve stores before the dispatch
    startTimer(p.ctx->timers, TIMER_MULTISTART);
    startTimerCPU(p.ctx->timers, CPU_TIMER_MULTISTART);
  }
  int fc(bool crit) {
    return (crit ? msCallbackFCcrit : msCallbackFC)(1, 2, 0, 0, 2, x, nullptr, &obj, nullptr, g,
                                                   nullptr, nullptr, nullptr, &so);
  }
};

// -504 of the caller's function routine passes FC; -502 passes; any other failure becomes -500.
// The parent's solve state is left alone and the evaluation is counted in the parent.
TEST(Forwarders, FunctionForwarderMapsTheRoutinesCodes) {
  const struct {
    int routine, forwarded;
  } rows[] = {{0, 0}, {5, 5}, {-502, -502}, {-504, -504}, {-500, -500}, {-7, -500}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.routine);
    Forwarding f;
    f.p.user.fixedCode = row.routine;
    f.p.ctx->ps.returnCode = 17;
    f.p.ctx->ps.solveState = 3;
    EXPECT_EQ(f.fc(false), row.forwarded);
    // After a successful evaluation the serialising form returns its second time-limit test.
    EXPECT_EQ(f.fc(true), row.forwarded > 0 ? 0 : row.forwarded);
    EXPECT_EQ(f.p.ctx->ps.returnCode, 17);
    EXPECT_EQ(f.p.ctx->ps.solveState, 3);
    EXPECT_EQ(f.p.ctx->counters[SC_numFCevals], 2);
    EXPECT_NEAR(f.obj, f1(0.1) + f1(0.2), 1e-15);
  }
}

TEST(Forwarders, StopFlagAndMissingUserPointer) {
  Forwarding f;
  f.p.ctx->ps.stopSubsolves = 1;
  EXPECT_EQ(f.fc(false), VPR_RC_USER_STOP);
  EXPECT_EQ(f.fc(true), VPR_RC_USER_STOP);
  EXPECT_EQ(f.p.user.fc.load(), 0);
  // Gradients are not stopped by the flag.
  EXPECT_EQ(msCallbackGA(2, 2, 0, 0, 2, f.x, nullptr, &f.obj, nullptr, f.g, nullptr, nullptr,
                         nullptr, &f.so),
            0);
  EXPECT_NEAR(f.g[1], g1(0.2), 1e-15);
  EXPECT_EQ(msCallbackNP(f.p.ctx, 2, 0, 0, f.x, nullptr, 0.0, nullptr, nullptr, nullptr, &f.so),
            VPR_RC_USER_STOP);
  f.p.ctx->ps.stopSubsolves = 0;
  EXPECT_EQ(msCallbackFC(1, 2, 0, 0, 2, f.x, nullptr, &f.obj, nullptr, f.g, nullptr, nullptr,
                         nullptr, nullptr),
            VPR_RC_CALLBACK_FAILURE);
  EXPECT_EQ(msCallbackGA(2, 2, 0, 0, 2, f.x, nullptr, &f.obj, nullptr, f.g, nullptr, nullptr,
                         nullptr, nullptr),
            VPR_RC_CALLBACK_FAILURE);
  EXPECT_EQ(msCallbackNP(f.p.ctx, 2, 0, 0, f.x, nullptr, 0.0, nullptr, nullptr, nullptr, nullptr),
            VPR_RC_CALLBACK_FAILURE);
}

// With par_concurrent_evals 0 the serialising form tests the time limit again after the
// evaluation: an evaluation that ends past the limit returns -411 (-401 once a feasible solve
// was recorded), while the plain form returns the evaluation's own result.
int slowFC(const int, const int n, const int, const int, const int, const double *const x,
           const double *const, double *const obj, double *const, double *const, double *const,
           double *const, double *const, void *) {
  usleep(60000);
  *obj = 0;
  for (int i = 0; i < n; i++) *obj += f1(x[i]);
  return 0;
}
TEST(Forwarders, SerialisingFunctionForwarderTestsTheLimitAfterTheEvaluation) {
  for (int feasible : {0, 1}) {
    SCOPED_TRACE(feasible);
    Forwarding f;
    VPR_set_func_callback(f.p.ctx, slowFC);
    f.p.ctx->par.msFeasibleFound = feasible;
    f.p.setDouble(VPR_PARAM_MS_MAXTIME_REAL, 0.05);
    EXPECT_EQ(f.fc(false), 0);  // the limit was not reached when the evaluation started
    EXPECT_EQ(f.p.ctx->ps.stopSubsolves, 0);
    startTimer(f.p.ctx->timers, TIMER_MULTISTART);
    EXPECT_EQ(f.fc(true), feasible ? VPR_RC_TIME_LIMIT_FEASIBLE : VPR_RC_TIME_LIMIT_INFEASIBLE);
    EXPECT_EQ(f.p.ctx->ps.stopSubsolves, 1);
  }
}

// Least squares: two residuals r0 = x0^2 - 1, r1 = x1 - 0.5 on [-2, 2]^2.
int lsqRes(const int, const int, const int, const double *const x, double *const r,
           double *const, void *user) {
  static_cast<User *>(user)->fc++;
  const int code = injected(static_cast<User *>(user), x, 2);
  r[0] = x[0] * x[0] - 1;
  r[1] = x[1] - 0.5;
  return code;
}
int lsqJac(const int, const int, const int, const double *const x, double *const,
           double *const j, void *user) {
  static_cast<User *>(user)->ga++;
  j[0] = 2 * x[0];
  j[1] = 1;
  return 0;
}

// The residual forwarder turns -504 of the caller's routine into -500 and passes -502.
TEST(Forwarders, ResidualForwarderTurnsStopIntoFailure) {
  User u;
  VPR_context *ctx = VPR_new_puts(logSink, &u);
  const double lo[2] = {-2, -2}, up[2] = {2, 2};
  const int jv[2] = {0, 1}, jr[2] = {0, 1};
  ASSERT_EQ(VPR_lsq_init_problem(ctx, 2, lo, up, 2, nullptr, 2, jv, jr, nullptr, nullptr), 0);
  VPR_lsq_set_res_callback(ctx, lsqRes);
  VPR_lsq_set_jac_callback(ctx, lsqJac);
  ctx->userParams = &u;
  SubsolveOutput so{};
  so.parentCtx = ctx;
  double x[2] = {0.5, 0.5}, r[2], j[2];
  for (int code : {0, -502, -504, -500, -9}) {
    u.fixedCode = code;
    const int expected = code == 0 || code == -502 ? code : VPR_RC_CALLBACK_FAILURE;
    EXPECT_EQ(msCallbackNLSR(2, 2, 2, x, r, nullptr, &so), expected) << code;
  }
  EXPECT_EQ(msCallbackNLSJ(2, 2, 2, x, r, j, &so), 0);
  EXPECT_EQ(j[0], 1.0);
  ctx->ps.stopSubsolves = 1;
  EXPECT_EQ(msCallbackNLSR(2, 2, 2, x, r, nullptr, &so), VPR_RC_USER_STOP);
  VPR_free(&ctx);
}

// The forwarders go through the parent's evaluation dispatch: its failure messages and debug
// traces reach the parent's output through the driver's print routine, while the parent's solve
// state stays as it was.
int printCalls = 0;
void countingPrint(VPR_context *parent, const char *text) {
  printCalls++;
  vpr_printf(parent, "%s", text);
}
int failingGA(const int, const int, const int, const int, const int, const double *const,
              const double *const, double *const, double *const, double *const, double *const,
              double *const, double *const, void *) {
  return -8;
}
int failingH(const int, const int, const int, const int, const int, const double *const,
             const double *const, double *const, double *const, double *const, double *const,
             double *const, double *const, void *) {
  return -6;
}
int failingJac(const int, const int, const int, const double *const, double *const,
               double *const, void *) {
  return -5;
}
TEST(Forwarders, DispatchMessagesAndTracesReachTheParent) {
  Forwarding f;
  f.so.printOnParent = countingPrint;
  VPR_set_grad_callback(f.p.ctx, failingGA);
  VPR_set_hess_callback(f.p.ctx, failingH);
  f.p.setInt(VPR_PARAM_DEBUG, 2);
  f.p.setInt(VPR_PARAM_OUTLEV, 1);
  f.p.ctx->ps.returnCode = 17;
  f.p.ctx->ps.solveState = 3;
  f.p.user.fixedCode = -7;
  printCalls = 0;
  double h[2] = {0, 0}, lambda[2] = {0, 0};
  EXPECT_EQ(f.fc(false), VPR_RC_CALLBACK_FAILURE);
  EXPECT_EQ(msCallbackGA(2, 2, 0, 0, 2, f.x, nullptr, &f.obj, nullptr, f.g, nullptr, nullptr,
                         nullptr, &f.so),
            VPR_RC_CALLBACK_FAILURE);
  EXPECT_EQ(msCallbackH(VPR_EVALH, 2, 0, 0, 2, f.x, lambda, &f.obj, nullptr, f.g, nullptr, h,
                        nullptr, &f.so),
            VPR_RC_CALLBACK_FAILURE);
  const std::string &log = f.p.user.log;
  for (const char *text :
       {"--- Debug: calling back, requesting EVALFC\n",
        "ERROR: User routine for func_callback returned -7.\n"
        "       Could not evaluate objective or constraints at the current point.\n",
        "--- Debug: calling back, requesting EVALGA\n",
        "ERROR: User routine for grad_callback returned -8.\n",
        "--- Debug: calling back, requesting EVALH\n",
        "ERROR: User routine for hess_callback returned -6.\n"})
    EXPECT_NE(log.find(text), std::string::npos) << text << log;
  EXPECT_GE(printCalls, 6);
  EXPECT_EQ(f.p.ctx->ps.returnCode, 17);
  EXPECT_EQ(f.p.ctx->ps.solveState, 3);

  // Least squares: the residual and residual-Jacobian forwarders.
  User u;
  VPR_context *ctx = VPR_new_puts(logSink, &u);
  const double lo[2] = {-2, -2}, up[2] = {2, 2};
  const int jv[2] = {0, 1}, jr[2] = {0, 1};
  ASSERT_EQ(VPR_lsq_init_problem(ctx, 2, lo, up, 2, nullptr, 2, jv, jr, nullptr, nullptr), 0);
  VPR_lsq_set_res_callback(ctx, lsqRes);
  VPR_lsq_set_jac_callback(ctx, failingJac);
  EXPECT_EQ(VPR_set_int_param(ctx, VPR_PARAM_DEBUG, 2), 0);
  ctx->userParams = &u;
  ctx->ps.returnCode = 17;
  SubsolveOutput so{};
  so.parentCtx = ctx;
  so.printOnParent = countingPrint;
  double x[2] = {0.5, 0.5}, r[2], j[2];
  u.fixedCode = -9;
  EXPECT_EQ(msCallbackNLSR(2, 2, 2, x, r, nullptr, &so), VPR_RC_CALLBACK_FAILURE);
  EXPECT_EQ(msCallbackNLSJ(2, 2, 2, x, r, j, &so), VPR_RC_CALLBACK_FAILURE);
  for (const char *text : {"--- Debug: calling back, requesting callbackForNLSR\n",
                           "ERROR: User routine for func_callback returned -9.\n",
                           "ERROR: User routine for grad_callback returned -5.\n"})
    EXPECT_NE(u.log.find(text), std::string::npos) << text << u.log;
  EXPECT_EQ(ctx->ps.returnCode, 17);
  VPR_free(&ctx);
}

// A multistart run whose function routine fails at some points says so on the caller's output.
TEST(Forwarders, MultistartRunReportsFailingRoutine) {
  Classic p(2);
  p.user.failPercent = 10;
  p.user.failCodes = {-7};
  p.setInt(VPR_PARAM_MS_MAXSOLVES, 20);
  p.setInt(VPR_PARAM_PAR_MSNUMTHREADS, 2);
  p.setInt(VPR_PARAM_OUTLEV, 1);
  p.solve();
  EXPECT_NE(p.user.log.find("ERROR: User routine for func_callback returned -7.\n"),
            std::string::npos);
}

// A least-squares parent: the threads use n = lsqN, the residual count and nLambda = lsqN, and
// the copy-back writes the residuals of the best point, not constraint values.
TEST(Framework, LeastSquaresParentCopiesTheResiduals) {
  User u;
  VPR_context *ctx = VPR_new_puts(logSink, &u);
  const double lo[2] = {-2, -2}, up[2] = {2, 2}, x0[2] = {0.3, 0.0};
  const int jv[2] = {0, 1}, jr[2] = {0, 1};
  ASSERT_EQ(VPR_lsq_init_problem(ctx, 2, lo, up, 2, nullptr, 2, jv, jr, x0, nullptr), 0);
  VPR_lsq_set_res_callback(ctx, lsqRes);
  VPR_lsq_set_jac_callback(ctx, lsqJac);
  VPR_set_int_param(ctx, VPR_PARAM_MS_ENABLE, 1);
  VPR_set_int_param(ctx, VPR_PARAM_MS_MAXSOLVES, 6);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_MSNUMTHREADS, 2);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_MS_NUM_TO_SAVE, 3);
  double x[2] = {0, 0}, lambda[2] = {0, 0}, obj = -1;
  const int rc = VPR_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &u);
  EXPECT_EQ(rc, 0) << u.log;
  EXPECT_NEAR(std::fabs(x[0]), 1.0, 1e-6);
  EXPECT_NEAR(x[1], 0.5, 1e-6);
  EXPECT_NEAR(obj, 0.0, 1e-10);
  ASSERT_NE(ctx->prob.rsd, nullptr);
  EXPECT_NEAR(ctx->prob.rsd[0], x[0] * x[0] - 1, 1e-12);
  EXPECT_NEAR(ctx->prob.rsd[1], x[1] - 0.5, 1e-12);
  VPR_free(&ctx);
}

// The caller's new-point routine receives the sub-context in which the point arose.
int recordNewPoint(VPR_context_ptr ctx, const int, const int, const int, const double *const,
                   const double *const, const double, const double *const, const double *const,
                   const double *const, void *user) {
  User *u = static_cast<User *>(user);
  u->np++;
  if (ctx != u->npContext && ctx->isMultistartSub == 1) u->npFromSub++;
  return 0;
}
TEST(Framework, NewPointRoutineReceivesTheSubcontext) {
  Classic p(2);
  p.user.npContext = p.ctx;
  p.setInt(VPR_PARAM_MS_MAXSOLVES, 4);
  p.setInt(VPR_PARAM_PAR_MSNUMTHREADS, 2);
  p.setInt(VPR_PARAM_NEWPOINT, 3);
  VPR_set_newpt_callback(p.ctx, recordNewPoint);
  EXPECT_EQ(p.solve().rc, 0);
  EXPECT_GT(p.user.np.load(), 0);
  EXPECT_EQ(p.user.npFromSub.load(), p.user.np.load());
}

// An allocation of a worker that fails ends the thread's set-up (-600: nothing is copied back)
// or, for the scratch of a start point's evaluation, only that sub-solve (-503); it never takes
// the parent's error exit. With one thread a set-up makes seven worker allocations; the eighth and
// ninth are the scratch (gradient, Jacobian) of solve 2's start-point evaluation.
TEST(Framework, WorkerAllocationFailures) {
  for (int k = 1; k <= 10; k++) {
    SCOPED_TRACE(k);
    Classic p(2);
    p.setInt(VPR_PARAM_MS_MAXSOLVES, 4);
    p.setInt(VPR_PARAM_OUTLEV, 2);
    VPR_set_ms_process_callback(p.ctx, processRoutine);
    p.ctx->par.testWorkerAllocFailAt = k;
    const Classic::Result r = p.solve();
    if (k <= 7) {
      EXPECT_EQ(r.rc, VPR_RC_INTERNAL_FAILURE);
      EXPECT_EQ(p.user.process.load(), 0);
    } else {
      EXPECT_EQ(r.rc, 0);
      EXPECT_EQ(p.user.process.load(), 4);
      const bool lineOf503 = p.user.log.find("       2         0    -503") != std::string::npos;
      EXPECT_EQ(lineOf503, k <= 9) << p.user.log;
    }
    EXPECT_EQ(p.ctx->fatalError, 0);
    EXPECT_EQ(p.ctx->msRecord, nullptr);
  }
}

}  // namespace
