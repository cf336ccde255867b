// The SQP loop hands the memory of its working-set PARDISO factors back before each QP's inner
// solve. The factors are dead at that point (the loop factorizes again after the QP), so the
// answers must be the very bits a solve that keeps them gives: the same code, iterations, x and
// multipliers, on problems whose working set changes, that end in failure codes, that restart,
// and on the mixed-integer SQP path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "activeset/activeset.h"
#include "activeset/slqp_steps.h"
#include "activeset/sqp_qp.h"
#include "factor/factor_routines.h"
#include "mip/mip_fixture.h"
#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

int quiet(const char *, void *) { return 0; }

// Keeps the parent's factors through the QPs while alive (the comparison run).
struct KeepParentFactors {
  KeepParentFactors() { qpKeepParentFactorsForTest(1); }
  ~KeepParentFactors() { qpKeepParentFactorsForTest(0); }
};

struct Answer {
  int rc = -999, iters = -1;
  double obj = NAN;
  std::vector<double> x, lambda;
};

nlp::Problem *current = nullptr;
int fc(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
       double *, double *, double *, void *) {
  return current->fc(x, obj, c);
}
int ga(int, int, int, int, int, const double *x, const double *, double *, double *, double *g,
       double *jac, double *, double *, void *) {
  return current->ga(x, g, jac);
}
int hs(int req, int, int, int, int, const double *x, const double *lambda, double *, double *,
       double *, double *, double *hess, double *, void *) {
  return current->h(x, req == VPR_EVALH_NO_F ? 0.0 : 1.0, lambda, hess);
}

// One SQP solve through PARDISO on one thread; with restart, a second solve after VPR_restart
// from a moved start point, whose answer is returned.
Answer solveSqp(const std::string &name, bool restart) {
  auto p = nlp::byName(name);
  current = p.get();
  Answer a;
  a.x.assign(p->n, 0.0);
  a.lambda.assign(p->n + p->m, 0.0);
  VPR_context *ctx = VPR_new_puts(quiet, nullptr);
  VPR_set_int_param_by_name(ctx, "outlev", 0);
  VPR_set_int_param_by_name(ctx, "par_numthreads", 1);
  VPR_set_char_param_by_name(ctx, "algorithm", "sqp");
  VPR_set_char_param_by_name(ctx, "linsolver", "mklpardiso");
  VPR_set_double_param_by_name(ctx, "opttol", 1e-8);
  VPR_set_double_param_by_name(ctx, "feastol", 1e-8);
  EXPECT_EQ(VPR_init_problem64(ctx, p->n, p->objGoal, p->objType, p->xLo.data(), p->xUp.data(),
                               p->m, p->cType.data(), p->cLo.data(), p->cUp.data(), p->nnzJ(),
                               p->jacVars.data(), p->jacCons.data(), p->nnzH(),
                               p->hessRows.data(), p->hessCols.data(), p->x0.data(), nullptr),
            0);
  VPR_set_func_callback(ctx, fc);
  VPR_set_grad_callback(ctx, ga);
  VPR_set_hess_callback(ctx, hs);
  a.rc = VPR_solve(ctx, a.x.data(), a.lambda.data(), 0, &a.obj, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr);
  if (restart) {
    std::vector<double> x0 = p->x0;
    for (int j = 0; j < p->n; j++)
      x0[j] = std::fmin(std::fmax(0.5 * (x0[j] + a.x[j]) + 0.25, p->xLo[j]), p->xUp[j]);
    EXPECT_EQ(VPR_restart(ctx, x0.data(), nullptr), 0);
    a.rc = VPR_solve(ctx, a.x.data(), a.lambda.data(), 0, &a.obj, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
  }
  a.iters = VPR_get_number_iters(ctx);
  VPR_free(&ctx);
  current = nullptr;
  return a;
}

bool sameBits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void expectSameAnswer(const Answer &released, const Answer &kept, const std::string &what) {
  EXPECT_EQ(released.rc, kept.rc) << what;
  EXPECT_EQ(released.iters, kept.iters) << what;
  EXPECT_TRUE(sameBits(released.x, kept.x)) << what << ": x differs";
  EXPECT_TRUE(sameBits(released.lambda, kept.lambda)) << what << ": multipliers differ";
  EXPECT_TRUE(std::memcmp(&released.obj, &kept.obj, sizeof(double)) == 0) << what;
}

// Problems whose SQP solve takes QP steps: several iterations with a changing working set
// (hs071, sqrt_region, maratos), a saddle start, nearly dependent equalities, a fixed variable
// with a ranged row, two that end with the infeasibility code, and restarts from a moved start.
struct Case {
  const char *name;
  bool restart;
  int rc;  // the code the solve must end with
};
const Case kCases[] = {
    {"hs071", false, 0},           {"twin_equalities", false, 0},
    {"saddle", false, 0},          {"sqrt_region", false, 0},
    {"maratos", false, 0},         {"range_fixed", false, 0},
    {"disjoint_disks", false, VPR_RC_INFEASIBLE_STATIONARY},
    {"no_real_root", false, VPR_RC_INFEASIBLE_STATIONARY},
    {"hs071", true, 0},            {"twin_equalities", true, 0},
};

class ReleasedFactors : public ::testing::TestWithParam<Case> {};

TEST_P(ReleasedFactors, GiveTheAnswerOfASolveThatKeepsThem) {
  const Case &c = GetParam();
  const std::string what = std::string(c.name) + (c.restart ? " after a restart" : "");
  const Answer released = solveSqp(c.name, c.restart);
  Answer kept;
  {
    KeepParentFactors keep;
    kept = solveSqp(c.name, c.restart);
  }
  ASSERT_EQ(released.rc, c.rc) << what;
  expectSameAnswer(released, kept, what);
  const double fOpt = nlp::byName(c.name)->fOpt;
  if (c.rc == 0 && std::isfinite(fOpt)) {
    EXPECT_NEAR(released.obj, fOpt, 1e-6 * std::fmax(1.0, std::fabs(fOpt))) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Sqp, ReleasedFactors, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           return std::string(i.param.name) +
                                  (i.param.restart ? "_restarted" : "");
                         });

// The mixed-integer SQP method runs the same loop with mixed-integer QPs: its answer (the
// integer optimum x0 = 1, x1 = 2.5, objective 0.1 by enumeration of x0) does not depend on the
// release either.
Answer solveMisqp() {
  MipContext mc;
  SmallMip p;
  EXPECT_EQ(p.define(mc.ctx), 0);
  SmallMip::callbacks(mc.ctx);
  VPR_set_int_param_by_name(mc.ctx, "mip_method", VPR_MIP_METHOD_MISQP);
  VPR_set_char_param_by_name(mc.ctx, "linsolver", "mklpardiso");
  VPR_set_int_param_by_name(mc.ctx, "par_numthreads", 1);
  Answer a;
  a.x.assign(2, 0.0);
  a.lambda.assign(3, 0.0);
  a.rc = VPR_mip_solve(mc.ctx, a.x.data(), a.lambda.data(), 0, &a.obj, nullptr, nullptr, nullptr,
                       nullptr, nullptr, &mc.out);
  a.iters = VPR_get_number_iters(mc.ctx);
  mc.take();
  return a;
}

TEST(ReleasedFactorsMip, GiveTheAnswerOfASolveThatKeepsThem) {
  const Answer released = solveMisqp();
  Answer kept;
  {
    KeepParentFactors keep;
    kept = solveMisqp();
  }
  EXPECT_EQ(released.x[0], 1.0);
  EXPECT_NEAR(released.x[1], 2.5, 1e-6);
  EXPECT_NEAR(released.obj, 0.1, 1e-7);
  expectSameAnswer(released, kept, "mixed-integer SQP");
}

// QPsolve itself: a parent whose augmented-system handle holds a PARDISO factorization gets the
// handle back empty (no factor memory) and ready for its next analysis, which then solves
// correctly; with the switch on the factorization stays.
struct ParentWithFactor {
  VPR_context *ctx = VPR_new_puts(quiet, nullptr);
  // The 2 x 2 matrix [4 1; 1 3], upper triangle in 1-based compressed rows.
  long long ia[3] = {1, 3, 4}, ja[3] = {1, 2, 2};
  double a[3] = {4, 1, 3};
  ParentWithFactor() {
    ctx->tr.nInternal = 2;
    ctx->algorithmInUse = 4;
    ctx->opt.hessopt = 1;
    ctx->actQpalgInUse = 1;
    ctx->ps.as.lpObjMode = 1;
    ctx->ps.as.linsolverAS = LINSOLVER_MKLPARDISO;
    startTimer(ctx->timers, TIMER_SOLVE);
    startTimerCPU(ctx->timers, CPU_TIMER_SOLVE);
    slqpLinsolverControls(ctx);
  }
  ~ParentWithFactor() { VPR_free(&ctx); }
  long long phase(long long ph, double *b, double *x) {
    ActiveSetData &as = ctx->ps.as;
    long long n = 2, perm = 0, error = 0;
    factorRoutines().pardiso64(as.augPardisoPtAS, &as.pardisoMaxfctAS, &as.pardisoMnumAS,
                               &as.pardisoMtypeAS, &ph, &n, a, ia, ja, &perm, &as.pardisoNrhsAS,
                               as.augIparmAS, &as.pardisoMsglvlAS, b, x, &error);
    return error;
  }
  bool holdsFactor() const {
    for (void *p : ctx->ps.as.augPardisoPtAS)
      if (p) return true;
    return false;
  }
  // min 0.5 x'(2I)x + (-2,-5)'x  s.t.  x1 - 2x2 >= -2, x >= 0: optimum (1.4, 1.7).
  int solveQp(std::vector<double> &d) {
    std::vector<double> g{-2, -5}, lo{0, 0}, up{1e30, 1e30}, rlo{-2}, rup{1e30}, aVal{1, -2};
    std::vector<double> hVal{2, 2}, rowMult(1), bndMult(2);
    std::vector<int32_t> aCol{0, 1}, aRow{0, 0}, hRow{0, 1}, hCol{0, 1}, basis(3);
    d.assign(2, 0.0);
    return QPsolve(ctx, 1, 3, 2, g.data(), lo.data(), up.data(), 1, rlo.data(), rup.data(), 2,
                   aCol.data(), aRow.data(), nullptr, aVal.data(), 2, hRow.data(), hCol.data(),
                   nullptr, hVal.data(), basis.data(), d.data(), rowMult.data(), bndMult.data());
  }
};

TEST(QpSolveParentFactors, AreReleasedAndTheHandleWorksAgain) {
  ParentWithFactor P;
  double b[2] = {5, 4}, x[2] = {0, 0};
  ASSERT_EQ(P.phase(12, b, x), 0);
  ASSERT_TRUE(P.holdsFactor());
  std::vector<double> d;
  ASSERT_EQ(P.solveQp(d), 0);
  EXPECT_NEAR(d[0], 1.4, 1e-6);
  EXPECT_NEAR(d[1], 1.7, 1e-6);
  EXPECT_FALSE(P.holdsFactor());
  EXPECT_EQ(slqpLivePardisoHandles(P.ctx), 2);
  // The next analysis and factorization on the handle solve [4 1; 1 3] x = (5, 4): x = (1, 1).
  ASSERT_EQ(P.phase(13, b, x), 0);
  EXPECT_NEAR(x[0], 1.0, 1e-12);
  EXPECT_NEAR(x[1], 1.0, 1e-12);
}

TEST(QpSolveParentFactors, StayWithTheTestSwitchOn) {
  ParentWithFactor P;
  double b[2] = {5, 4}, x[2] = {0, 0};
  ASSERT_EQ(P.phase(12, b, x), 0);
  std::vector<double> d;
  {
    KeepParentFactors keep;
    ASSERT_EQ(P.solveQp(d), 0);
  }
  EXPECT_TRUE(P.holdsFactor());
  ASSERT_EQ(P.phase(33, b, x), 0);  // the kept factorization still solves
  EXPECT_NEAR(x[0], 1.0, 1e-12);
  EXPECT_NEAR(x[1], 1.0, 1e-12);
}

}  // namespace
