// The QP subproblem of the SQP method solved by a nested solve on a QP sub-context: solutions of
// small QPs with known optima, the Hessian layout handed to the inner solve, the evaluation
// routines and their shift rule, the sub-context's options, and the failures that must come
// back as codes (or, for an unusable hessopt, through the parent's own error exit).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "activeset/activeset.h"
#include "activeset/sqp_qp.h"
#include "context/runtime.h"
#include "parallel/parallel.h"
#include "vorpex.h"

namespace {

constexpr double kInf = 1e30;  // beyond the QP's infinity: must reach the inner solve as 1e20

int capture(const char *s, void *u) {
  static_cast<std::string *>(u)->append(s);
  return 0;
}

// A parent context as the active-set loop leaves it when it calls the QP: n problem variables,
// the QP algorithm and hessopt chosen, the solve's timers running.
struct Parent {
  std::string log;
  VPR_context *ctx;
  std::vector<double> kktVal;  // base Hessian values the shift rule starts from
  explicit Parent(int n, int hessopt = 1, int qpalg = 1) {
    ctx = VPR_new_puts(capture, &log);
    ctx->tr.nInternal = n;
    ctx->opt.hessopt = hessopt;
    ctx->actQpalgInUse = qpalg;
    ctx->ps.as.lpObjMode = 1;
    startTimer(ctx->timers, TIMER_SOLVE);
    startTimerCPU(ctx->timers, CPU_TIMER_SOLVE);
  }
  void setBase(const std::vector<double> &v) {
    kktVal = v;
    ctx->ps.as.kktValAS = kktVal.data();
    ctx->ps.as.kktNnzSaved = static_cast<long long>(v.size());
  }
  ~Parent() {
    ctx->ps.as.kktValAS = nullptr;  // borrowed
    VPR_free(&ctx);
  }
};

// A QP in the form QPsolve takes: coordinate matrix and one Hessian triangle, 0-based.
struct Qp {
  int nv = 0, mr = 0;
  std::vector<double> g, colLo, colUp, rowLo, rowUp, aVal, hVal;
  std::vector<int32_t> aCol, aRow, hRow, hCol;
  // Outputs.
  std::vector<double> d, rowMult, bndMult;
  std::vector<int32_t> basis;
  int solve(VPR_context *ctx, int choice = 1) {
    d.resize(nv, 0.0);
    rowMult.assign(mr, 0.0);
    bndMult.assign(nv, 0.0);
    basis.assign(nv + mr, -7);
    return QPsolve(ctx, choice, 3, nv, g.data(), colLo.data(), colUp.data(), mr, rowLo.data(),
                   rowUp.data(), static_cast<long long>(aVal.size()), aCol.data(), aRow.data(),
                   nullptr, aVal.data(), static_cast<long long>(hVal.size()), hRow.data(),
                   hCol.data(), nullptr, hVal.data(), basis.data(), d.data(), rowMult.data(),
                   bndMult.data());
  }
};

// min (x1-1)^2 + (x2-2.5)^2 = 0.5 x'(2I)x + (-2,-5)'x + 7.25 subject to
//   x1 - 2x2 >= -2,  -x1 - 2x2 >= -6,  -x1 + 2x2 >= -2,  x >= 0:  x* = (1.4, 1.7), f* = 0.8,
// the first row active with multiplier 0.8 (grad f = (0.8, -1.6) = 0.8 * (1, -2)).
Qp textbookQp() {
  Qp q;
  q.nv = 2, q.mr = 3;
  q.g = {-2, -5};
  q.colLo = {0, 0}, q.colUp = {kInf, kInf};
  q.rowLo = {-2, -6, -2}, q.rowUp = {kInf, kInf, kInf};
  q.aCol = {0, 1, 0, 1, 0, 1}, q.aRow = {0, 0, 1, 1, 2, 2};
  q.aVal = {1, -2, -1, -2, -1, 2};
  q.hRow = {0, 1}, q.hCol = {0, 1}, q.hVal = {2, 2};
  return q;
}

double modelValue(const Qp &q, const std::vector<double> &x, const std::vector<double> &H) {
  // H dense symmetric nv x nv.
  double f = 0.0;
  for (int i = 0; i < q.nv; i++) {
    f += q.g[i] * x[i];
    for (int j = 0; j < q.nv; j++) f += 0.5 * x[i] * H[i * q.nv + j] * x[j];
  }
  return f;
}

// ---- Solutions of small QPs.

class QpSolveByAlgorithm : public ::testing::TestWithParam<int> {};

TEST_P(QpSolveByAlgorithm, TextbookQpReachesItsOptimumWithTheLayersSigns) {
  Parent P(2, 1, GetParam());
  Qp q = textbookQp();
  const int rc = q.solve(P.ctx);
  ASSERT_EQ(rc, 0) << P.log;
  EXPECT_NEAR(q.d[0], 1.4, 1e-6);
  EXPECT_NEAR(q.d[1], 1.7, 1e-6);
  EXPECT_NEAR(modelValue(q, q.d, {2, 0, 0, 2}) + 7.25, 0.8, 1e-6);
  // Row multipliers in the LP layer's sign (a binding lower side costs objective): 0.8 on the
  // active row, 0 elsewhere; no bound is active.
  EXPECT_NEAR(q.rowMult[0], 0.8, 1e-5);
  EXPECT_NEAR(q.rowMult[1], 0.0, 1e-5);
  EXPECT_NEAR(q.rowMult[2], 0.0, 1e-5);
  EXPECT_NEAR(q.bndMult[0], 0.0, 1e-5);
  EXPECT_NEAR(q.bndMult[1], 0.0, 1e-5);
  for (int b : q.basis) EXPECT_EQ(b, 3);
  EXPECT_EQ(P.log, "");  // the inner solve's text is discarded
}

// Inner interior point (direct and cg) and inner active set.
INSTANTIATE_TEST_SUITE_P(Inner, QpSolveByAlgorithm, ::testing::Values(1, 2, 3));

TEST(QpSolve, ElasticColumnsGetTheirSmallCurvatureAndCarryTheViolation) {
  // min x^2 - 2x s.t. x >= 3 made elastic: x + t >= 3, t >= 0 with cost 10 on t.
  // The elastic column's 1e-8 curvature comes from QPformHess; x* = 3, t* = 0, multiplier 4.
  Parent P(1);
  Qp q;
  q.nv = 2, q.mr = 1;
  q.g = {-2, 10};
  q.colLo = {-kInf, 0}, q.colUp = {kInf, kInf};
  q.rowLo = {3}, q.rowUp = {kInf};
  q.aCol = {0, 1}, q.aRow = {0, 0}, q.aVal = {1, 1};
  q.hRow.assign(2, 0), q.hCol.assign(2, 0), q.hVal.assign(2, 0.0);
  const int32_t baseRow[] = {0}, baseCol[] = {0};
  const double baseVal[] = {2};
  ASSERT_EQ(QPformHess(P.ctx, 1, 1, 1, baseRow, baseCol, nullptr, baseVal, 2, 2, q.hRow.data(),
                       q.hCol.data(), nullptr, q.hVal.data()),
            0);
  EXPECT_EQ(q.hRow[1], 1);
  EXPECT_EQ(q.hCol[1], 1);
  EXPECT_EQ(q.hVal[1], 1e-8);
  ASSERT_EQ(q.solve(P.ctx), 0) << P.log;
  EXPECT_NEAR(q.d[0], 3.0, 1e-6);
  EXPECT_NEAR(q.d[1], 0.0, 1e-6);
  EXPECT_NEAR(q.rowMult[0], 4.0, 1e-5);
}

TEST(QpSolve, FeasibilityObjectiveDefinesALinearProgram) {
  // lpObjMode 2: no Hessian, all products 0. min -x1 - x2 s.t. x1 + 2x2 <= 4, 3x1 + x2 <= 6,
  // x >= 0 has its vertex at (1.6, 1.2) even though Hessian values are passed.
  Parent P(2);
  P.ctx->ps.as.lpObjMode = 2;
  Qp q;
  q.nv = 2, q.mr = 2;
  q.g = {-1, -1};
  q.colLo = {0, 0}, q.colUp = {kInf, kInf};
  q.rowLo = {-kInf, -kInf}, q.rowUp = {4, 6};
  q.aCol = {0, 1, 0, 1}, q.aRow = {0, 0, 1, 1}, q.aVal = {1, 2, 3, 1};
  q.hRow = {0, 1}, q.hCol = {0, 1}, q.hVal = {50, 50};
  ASSERT_EQ(q.solve(P.ctx), 0) << P.log;
  EXPECT_NEAR(q.d[0], 1.6, 1e-5);
  EXPECT_NEAR(q.d[1], 1.2, 1e-5);
  EXPECT_NEAR(q.rowMult[0], -0.4, 1e-5);  // binding upper sides
  EXPECT_NEAR(q.rowMult[1], -0.2, 1e-5);
}

TEST(QpSolve, LimitedMemoryParentUsesProductsWithZeroCurvatureOnExtraColumns) {
  // hessopt lbfgs without stored pairs: B = I on the problem variable, 0 on the elastic column.
  // min 0.5 x^2 - 2x + 2t s.t. x + t >= 3, t >= 0: x* = 3, t* = 0, multiplier 1 (x* - 2).
  Parent P(1, 6);
  P.ctx->opt.lmsize = 5;
  Qp q;
  q.nv = 2, q.mr = 1;
  q.g = {-2, 2};
  q.colLo = {-kInf, 0}, q.colUp = {kInf, kInf};
  q.rowLo = {3}, q.rowUp = {kInf};
  q.aCol = {0, 1}, q.aRow = {0, 0}, q.aVal = {1, 1};
  ASSERT_EQ(q.solve(P.ctx), 0) << P.log;
  EXPECT_NEAR(q.d[0], 3.0, 1e-6);
  EXPECT_NEAR(q.d[1], 0.0, 1e-6);
  EXPECT_NEAR(q.rowMult[0], 1.0, 1e-5);
}

// Mixed-integer SQP mode: the step's integer entries are rounded into the column bounds after
// the solve (ties to the floor; the other neighbour when the nearer one is out of bounds).
// With relax-and-round on, the QP is the continuous one.
TEST(QpSolve, MixedIntegerModeRepairsTheIntegerEntriesOfTheStep) {
  Parent P(2);
  std::vector<int32_t> types{1, 2};
  P.ctx->tr.xTypesInternal = types.data();
  P.ctx->ps.as.misqpMode = 1;
  P.ctx->ps.as.relaxRoundFlag = 1;
  // With x2 <= 1 the optimum (1, 1) is integral already: the repair keeps it exactly.
  Qp q = textbookQp();
  q.colUp = {kInf, 1.0};
  const int rc = q.solve(P.ctx);
  P.ctx->tr.xTypesInternal = nullptr;
  ASSERT_EQ(rc, 0) << P.log;
  EXPECT_EQ(q.d[0], 1.0);
  EXPECT_EQ(q.d[1], 1.0);
  // With x2 <= 1.7 the optimum stays (1.4, 1.7): both entries are fractional.
  Parent P2(2);
  P2.ctx->tr.xTypesInternal = types.data();
  P2.ctx->ps.as.misqpMode = 1;
  P2.ctx->ps.as.relaxRoundFlag = 1;
  Qp q2 = textbookQp();
  q2.colUp = {kInf, 1.7};
  const int rc2 = q2.solve(P2.ctx);
  P2.ctx->tr.xTypesInternal = nullptr;
  ASSERT_EQ(rc2, 0) << P2.log;
  EXPECT_EQ(q2.d[0], 1.0);  // 1.4 rounds down
  EXPECT_EQ(q2.d[1], 1.0);  // 1.7 rounds to 2, above its bound 1.7: the floor
}

// ---- The sub-context's options.

TEST(QpSubOptions, FollowTheParentAndTheQpSettings) {
  for (int hessopt : {1, 2, 3, 6, 7}) {
    Parent P(2, hessopt, 2);
    P.ctx->opt.linsolver = 6;
    P.ctx->opt.par_numthreads = 3;
    P.ctx->opt.maxtimecpu = 1e6;
    P.ctx->opt.maxtime_real = 50;
    P.ctx->opt.mip_maxtimereal = 20;
    P.ctx->opt.mip_maxnodes = 123456;
    VPR_context *sub = VPR_new_puts_subproblem(qpPuts, nullptr, SUBCTX_QP);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->isQpSub, 1);
    qpSubOptions(P.ctx, sub, 1);
    const OptionValues &o = sub->opt;
    EXPECT_EQ(o.hessopt, hessopt == 6 ? 5 : 1) << hessopt;
    EXPECT_EQ(o.algorithm, 2);
    EXPECT_EQ(o.linsolver, 6);
    EXPECT_EQ(o.par_numthreads, 3);
    EXPECT_LE(o.maxtimecpu, 1e6);
    EXPECT_GT(o.maxtimecpu, 1e6 - 60);
    EXPECT_LE(o.maxtime_real, 50);
    EXPECT_LE(o.mip_maxtimereal, 20);
    EXPECT_EQ(o.outlev, 4);
    EXPECT_EQ(o.datacheck + o.derivcheck + o.scale + o.bar_directinterval, 0);
    EXPECT_EQ(o.hessian_no_f + o.bar_refinement + o.bar_maxcrossit, 3);
    EXPECT_EQ(o.feastol, 1e-8);
    EXPECT_EQ(o.feastolabs, 1e-8);
    EXPECT_EQ(o.opttolabs, 1e-6);
    EXPECT_EQ(o.maxit, 100);
    EXPECT_EQ(o.newpoint, 3);
    EXPECT_EQ(o.mip_maxnodes, 10000);
    EXPECT_EQ(o.mip_method, 1);
    EXPECT_EQ(o.mip_relaxable, 1);
    EXPECT_EQ(o.mip_heuristic, 2);
    VPR_free(&sub);
  }
}

TEST(QpSubOptions, InnerTolerancesAreNeverLooserThanTheParentsOwn) {
  // parent feastol, feastolabs, opttol, opttolabs -> inner feastol (= feastolabs), opttolabs
  struct Case {
    double feastol, feastolabs, opttol, opttolabs, innerFeas, innerOptAbs;
  };
  const Case cases[] = {
      {1e-6, 1e-3, 1e-6, 1e-3, 1e-8, 1e-6},     // defaults: the fixed QP values
      {1e-8, 1e-3, 1e-8, 1e-3, 1e-8, 1e-8},     // a tight relative opttol
      {1e-6, 1e-3, 1e-6, 1e-9, 1e-8, 1e-9},     // a tight absolute opttol
      {1e-10, 1e-3, 1e-6, 1e-3, 1e-10, 1e-6},   // a tight relative feastol
      {1e-6, 1e-11, 1e-6, 1e-3, 1e-11, 1e-6},   // a tight absolute feastol
      {1e-2, 1e-1, 1e-2, 1e-1, 1e-8, 1e-6},     // loose parent: the fixed values again
  };
  for (const Case &c : cases) {
    Parent P(2);
    P.ctx->opt.feastol = c.feastol;
    P.ctx->opt.feastolabs = c.feastolabs;
    P.ctx->opt.opttol = c.opttol;
    P.ctx->opt.opttolabs = c.opttolabs;
    VPR_context *sub = VPR_new_puts_subproblem(qpPuts, nullptr, SUBCTX_QP);
    ASSERT_NE(sub, nullptr);
    qpSubOptions(P.ctx, sub, 0);
    EXPECT_EQ(sub->opt.feastol, c.innerFeas) << c.feastol << " " << c.feastolabs;
    EXPECT_EQ(sub->opt.feastolabs, c.innerFeas) << c.feastol << " " << c.feastolabs;
    EXPECT_EQ(sub->opt.opttolabs, c.innerOptAbs) << c.opttol << " " << c.opttolabs;
    VPR_free(&sub);
  }
}

// ---- The Hessian layout.

TEST(QpFormHess, PardisoColumnsAreReadInTheBaseOfTheRows) {
  // H = [4 1 0; 1 5 2; 0 2 6] (upper triangle) as the working-set KKT form leaves it: with
  // MA27/MA57 rows and columns 0-based; with PARDISO rows 0-based and compressed-row columns
  // counted from 1. Both must give the same 0-based triplets (plus the elastic diagonal).
  Parent P(3);
  const int32_t row[] = {0, 0, 1, 1, 2};
  const int32_t col32[] = {0, 1, 1, 2, 2};
  const long long ja[] = {1, 2, 2, 3, 3};
  const double val[] = {4, 1, 5, 2, 6};
  std::vector<int32_t> r1(7), c1(7), r2(7), c2(7);
  std::vector<double> v1(7), v2(7);
  ASSERT_EQ(QPformHess(P.ctx, 1, 3, 5, row, col32, nullptr, val, 5, 7, r1.data(), c1.data(),
                       nullptr, v1.data()),
            0);
  ASSERT_EQ(QPformHess(P.ctx, 1, 3, 5, row, nullptr, ja, val, 5, 7, r2.data(), c2.data(),
                       nullptr, v2.data()),
            0);
  EXPECT_EQ(c2, c1);
  EXPECT_EQ(r2, r1);
  EXPECT_EQ(v2, v1);
  const std::vector<int32_t> wantCols{0, 1, 1, 2, 2, 3, 4};
  EXPECT_EQ(c1, wantCols);
  EXPECT_EQ(r1[5], 3);
  EXPECT_EQ(v1[6], 1e-8);
  // The product with these triplets is H x.
  std::vector<double> x{1, 1, 2, 0, 0}, y(5);
  for (int k = 0; k < 7; k++) {
    y[r2[k]] += v2[k] * x[c2[k]];
    if (r2[k] != c2[k]) y[c2[k]] += v2[k] * x[r2[k]];
  }
  EXPECT_EQ(y[0], 5);
  EXPECT_EQ(y[1], 10);
  EXPECT_EQ(y[2], 14);
}

TEST(QpFormHess, BothTrianglesInCompressedColumns) {
  Parent P(2);
  const int32_t row[] = {0, 0, 1}, col[] = {0, 1, 1};
  const double val[] = {4, 1, 5};
  std::vector<long long> start(4);
  std::vector<int32_t> rows(5), cols(5);
  std::vector<double> vals(5);
  ASSERT_EQ(QPformHess(P.ctx, 2, 2, 3, row, col, nullptr, val, 3, 4, rows.data(), cols.data(),
                       start.data(), vals.data()),
            0);
  EXPECT_EQ(start, (std::vector<long long>{0, 2, 4, 5}));
  EXPECT_EQ(rows, (std::vector<int32_t>{0, 1, 0, 1, 2}));
  EXPECT_EQ(vals, (std::vector<double>{4, 1, 1, 5, 1e-8}));
  EXPECT_EQ(QPformHess(P.ctx, 3, 2, 3, row, col, nullptr, val, 3, 4, rows.data(), cols.data(),
                       start.data(), vals.data()),
            -1);
}

// ---- The evaluation routines.

struct Routines : ::testing::Test {
  Parent P{2};
  Qp q = textbookQp();
  std::vector<double> hx = std::vector<double>(2), work = std::vector<double>(20);
  QpSubproblemData rec{};
  VPR_context *sub = nullptr;
  std::vector<double> subGrad = std::vector<double>(2, 0.0);
  void SetUp() override {
    rec.parent = P.ctx;
    rec.nv = 2, rec.mr = 3;
    rec.g = q.g.data();
    rec.nnzA = 6, rec.aCol = q.aCol.data(), rec.aRow = q.aRow.data(), rec.aVal = q.aVal.data();
    rec.nnzH = 2, rec.hRow = q.hRow.data(), rec.hCol = q.hCol.data(), rec.hVal = q.hVal.data();
    rec.hx = hx.data(), rec.lbfgsWork = work.data();
    P.setBase({2, 2});
    sub = VPR_new_puts_subproblem(qpPuts, &rec, SUBCTX_QP);
    sub->prob.objGrad = subGrad.data();  // borrowed: the new-point routine writes it
  }
  void TearDown() override {
    sub->prob.objGrad = nullptr;
    VPR_free(&sub);
  }
  int newPoint(const double *x) {
    return qpCallbackNP(sub, 2, 3, 6, x, nullptr, 0.0, nullptr, nullptr, nullptr, &rec);
  }
};

TEST_F(Routines, FunctionGradientAndHessianOfTheModel) {
  const double x[] = {1, 2};
  double obj = 0, c[3], grad[2], jac[6], hess[2], hv[2] = {3, -1};
  P.ctx->ps.evalOk = 0;
  ASSERT_EQ(qpCallbackFC(1, 2, 3, 6, 2, x, nullptr, &obj, c, nullptr, nullptr, nullptr, nullptr,
                         &rec),
            0);
  EXPECT_EQ(obj, 0.5 * (2 * 1 + 2 * 4) - 2 - 10);  // 0.5 x'Hx + g'x
  EXPECT_EQ(c[0], -3);
  EXPECT_EQ(c[1], -5);
  EXPECT_EQ(c[2], 3);
  EXPECT_EQ(P.ctx->ps.evalOk, 1);
  ASSERT_EQ(qpCallbackGA(2, 2, 3, 6, 2, x, nullptr, nullptr, nullptr, grad, jac, nullptr, nullptr,
                         &rec),
            0);
  EXPECT_EQ(grad[0], 0);
  EXPECT_EQ(grad[1], -1);
  for (int k = 0; k < 6; k++) EXPECT_EQ(jac[k], q.aVal[k]);
  ASSERT_EQ(qpCallbackH(EVALH, 2, 3, 6, 2, x, nullptr, nullptr, nullptr, nullptr, nullptr, hess,
                        nullptr, &rec),
            0);
  EXPECT_EQ(hess[0], 2);
  ASSERT_EQ(qpCallbackH(EVALH_NO_F, 2, 3, 6, 2, x, nullptr, nullptr, nullptr, nullptr, nullptr,
                        hess, nullptr, &rec),
            0);
  EXPECT_EQ(hess[0], 0);
  EXPECT_EQ(hess[1], 0);
  ASSERT_EQ(qpCallbackH(EVALHV_NO_F, 2, 3, 6, 2, x, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, hv, &rec),
            0);
  EXPECT_EQ(hv[0], 0);
  EXPECT_EQ(hv[1], 0);
}

TEST_F(Routines, NullRecordAndStopRequests) {
  const double x[] = {0, 0};
  double obj, c[3];
  EXPECT_EQ(qpCallbackFC(1, 2, 3, 6, 2, x, nullptr, &obj, c, nullptr, nullptr, nullptr, nullptr,
                         nullptr),
            VPR_RC_CALLBACK_FAILURE);
  EXPECT_EQ(qpCallbackNP(sub, 2, 3, 6, x, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
            VPR_RC_CALLBACK_FAILURE);
  P.ctx->ps.stopSubsolves = 1;
  EXPECT_EQ(qpCallbackFC(1, 2, 3, 6, 2, x, nullptr, &obj, c, nullptr, nullptr, nullptr, nullptr,
                         &rec),
            VPR_RC_USER_STOP);
  EXPECT_EQ(qpCallbackGA(2, 2, 3, 6, 2, x, nullptr, nullptr, nullptr, c, c, nullptr, nullptr,
                         &rec),
            VPR_RC_USER_STOP);
  EXPECT_EQ(qpCallbackH(EVALH, 2, 3, 6, 2, x, nullptr, nullptr, nullptr, nullptr, nullptr, c,
                        nullptr, &rec),
            VPR_RC_USER_STOP);
  EXPECT_EQ(newPoint(x), VPR_RC_USER_STOP);
}

TEST_F(Routines, NegativeCurvatureOfAnInnerActiveSetSolveGrowsTheShiftSixfold) {
  const double x[] = {1, 1};
  sub->algorithmInUse = 3;
  sub->ps.as.eqpStatus = 3;
  double &s = P.ctx->ps.as.qpHessShift;
  s = 0.0;
  ASSERT_EQ(newPoint(x), 0);
  EXPECT_EQ(s, 1e-4);
  ASSERT_EQ(newPoint(x), 0);
  EXPECT_DOUBLE_EQ(s, 6e-4);
  ASSERT_EQ(newPoint(x), 0);
  EXPECT_DOUBLE_EQ(s, 36e-4);
  // The model follows: diagonal = base + s, objective and gradient of the inner solve refreshed.
  EXPECT_DOUBLE_EQ(q.hVal[0], 2 + 36e-4);
  EXPECT_DOUBLE_EQ(q.hVal[1], 2 + 36e-4);
  EXPECT_DOUBLE_EQ(sub->prob.obj, 0.5 * 2 * (2 + 36e-4) - 7);
  EXPECT_DOUBLE_EQ(subGrad[0], 2 + 36e-4 - 2);
  EXPECT_DOUBLE_EQ(subGrad[1], 2 + 36e-4 - 5);
}

TEST_F(Routines, ABarrierPerturbationLeavesTheModelAndGoodStepsDecreaseTheShift) {
  const double x[] = {1, 1};
  double &s = P.ctx->ps.as.qpHessShift;
  sub->algorithmInUse = 1;
  // The inner interior-point solve corrects its own inertia: its perturbation neither starts a
  // shift nor raises one, and the model stays as it is.
  sub->ps.bar.hessPert = 0.5;
  s = 0.0;
  ASSERT_EQ(newPoint(x), 0);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(q.hVal[0], 2);
  // A shift left from before only decreases, perturbed inner iterate or not.
  s = 0.25;
  ASSERT_EQ(newPoint(x), 0);
  EXPECT_DOUBLE_EQ(s, 0.1);
  sub->ps.bar.hessPert = 0.0;
  ASSERT_EQ(newPoint(x), 0);
  EXPECT_DOUBLE_EQ(s, 0.04);
  EXPECT_EQ(P.ctx->ps.lp.qpShiftDecreased, 1);
  EXPECT_DOUBLE_EQ(q.hVal[0], 2.04);
  // Zero shift: nothing to decrease, and the model is not refreshed.
  s = 0.0;
  q.hVal[0] = 99;
  ASSERT_EQ(newPoint(x), 0);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(q.hVal[0], 99);
}

TEST_F(Routines, AfterSixIncreasesThatFollowedDecreasesTheShiftStaysUp) {
  const double x[] = {1, 1};
  double &s = P.ctx->ps.as.qpHessShift;
  sub->algorithmInUse = 3;
  s = 1.0;
  for (int round = 0; round < 6; round++) {
    sub->ps.as.eqpStatus = 0;
    ASSERT_EQ(newPoint(x), 0);  // decrease
    sub->ps.as.eqpStatus = 3;
    ASSERT_EQ(newPoint(x), 0);  // increase after a decrease
  }
  EXPECT_EQ(P.ctx->ps.lp.qpShiftDecreases, 6);
  const double held = s;
  sub->ps.as.eqpStatus = 0;
  ASSERT_EQ(newPoint(x), 0);
  EXPECT_EQ(s, held);
}

TEST_F(Routines, QuasiNewtonParentsKeepTheirModel) {
  const double x[] = {1, 1};
  double &s = P.ctx->ps.as.qpHessShift;
  sub->algorithmInUse = 3;
  sub->ps.as.eqpStatus = 3;
  for (int hessopt : {2, 6}) {
    P.ctx->opt.hessopt = hessopt;
    s = 0.5;
    ASSERT_EQ(newPoint(x), 0);
    EXPECT_EQ(s, 0.5);
    EXPECT_EQ(q.hVal[0], 2);
  }
}

TEST_F(Routines, TheNewPointRoutineLeavesTheParentsStateAsItFoundIt) {
  const double x[] = {1, 1};
  sub->algorithmInUse = 3;
  sub->ps.as.eqpStatus = 3;  // a shift change, so that the model is refreshed
  P.ctx->ps.returnCode = 17;
  P.ctx->ps.solveState = SOLVE_STATE_RUNNING;
  EXPECT_EQ(newPoint(x), 0);
  EXPECT_EQ(P.ctx->ps.returnCode, 17);
  EXPECT_EQ(P.ctx->ps.solveState, SOLVE_STATE_RUNNING);
  P.ctx->ps.returnCode = VPR_RC_USER_STOP;  // a stop already recorded on the parent
  EXPECT_EQ(newPoint(x), VPR_RC_USER_STOP);
}

TEST(CheckGlobalTerminate, OwnFlagOrTheDriversFlagOfAParallelSubContext) {
  Parent driver(1);
  SubsolveOutput so{};
  so.parentCtx = driver.ctx;
  for (int kind : {SUBCTX_MULTISTART, SUBCTX_MULTIALG, SUBCTX_TUNER, SUBCTX_QP}) {
    VPR_context *sub = VPR_new_puts_subproblem(qpPuts, &so, kind);
    driver.ctx->ps.stopSubsolves = 0;
    EXPECT_EQ(checkGlobalTerminate(sub), 0) << kind;
    driver.ctx->ps.stopSubsolves = 1;
    EXPECT_EQ(checkGlobalTerminate(sub), kind == SUBCTX_QP ? 0 : 1) << kind;
    sub->ps.stopSubsolves = 1;
    EXPECT_EQ(checkGlobalTerminate(sub), 1) << kind;
    VPR_free(&sub);
  }
}

// ---- Failures.

TEST(QpSolveFailures, SolverChoicesOtherThanTheInnerSolve) {
  Parent P(2);
  Qp q = textbookQp();
  EXPECT_EQ(q.solve(P.ctx, 2), 0);
  EXPECT_EQ(P.log, "qpOASES SOLVER not enabled.\n");
  P.log.clear();
  EXPECT_EQ(q.solve(P.ctx, 7), -1);
  EXPECT_EQ(P.log, "BAD QP SOLVER!\n");
  EXPECT_EQ(QPinitialize(P.ctx), 0);
}

TEST(QpSolveFailures, ARefusedDefinitionReturnsItsCodeWithTheMessage) {
  Parent P(2);
  Qp q = textbookQp();
  q.hRow = {1, 1}, q.hCol = {0, 7};  // a Hessian column out of range
  const int rc = q.solve(P.ctx);
  EXPECT_LT(rc, 0);
  EXPECT_EQ(P.log, "QP ERROR in call to VPR_init_problem.  nRC=" + std::to_string(rc) + "\n");
}

TEST(QpSolveFailures, AnInnerStopComesBackAsACodeWithoutUnwindingTheParent) {
  Parent P(2);
  P.ctx->ps.stopSubsolves = 1;  // every routine of the inner solve answers -504
  P.ctx->ps.returnCode = 0;
  P.ctx->ps.solveState = SOLVE_STATE_RUNNING;
  Qp q = textbookQp();
  int rc = 0;
  EXPECT_NO_THROW(rc = q.solve(P.ctx));
  EXPECT_EQ(rc, VPR_RC_USER_STOP);
  EXPECT_EQ(P.ctx->ps.returnCode, 0);
  EXPECT_EQ(P.ctx->ps.solveState, SOLVE_STATE_RUNNING);
  for (int b : q.basis) EXPECT_EQ(b, 3);
}

TEST(QpSolveFailures, AnInnerMixedIntegerSolveComesBackAsItsCode) {
  // Mixed-integer SQP mode without relax-and-round defines a mixed-integer QP; whatever the
  // inner mixed-integer solve returns reaches the caller as a code, never as an exception.
  Parent P(2);
  std::vector<int32_t> types{1, 0};
  P.ctx->tr.xTypesInternal = types.data();
  P.ctx->ps.as.misqpMode = 1;
  P.ctx->ps.solveState = SOLVE_STATE_RUNNING;
  Qp q = textbookQp();
  int rc = 1;
  EXPECT_NO_THROW(rc = q.solve(P.ctx));
  P.ctx->tr.xTypesInternal = nullptr;
  EXPECT_LE(rc, 0);
  EXPECT_EQ(P.ctx->ps.solveState, SOLVE_STATE_RUNNING);
  for (int b : q.basis) EXPECT_EQ(b, 3);
  EXPECT_EQ(q.d[0], std::round(q.d[0]));  // repaired
}

TEST(QpSolveFailures, AProductHessoptEndsTheParentWithMinus600AfterFreeingTheSubContext) {
  for (int hessopt : {4, 5}) {
    Parent P(2, hessopt);
    P.ctx->ps.solveState = SOLVE_STATE_RUNNING;
    Qp q = textbookQp();
    // The parent's error exit, as an entry of the library arms it.
    const int rc = vpr_guard(P.ctx, [&]() { return q.solve(P.ctx); });
    EXPECT_EQ(rc, VPR_RC_INTERNAL_FAILURE) << hessopt;
    EXPECT_EQ(P.ctx->ps.returnCode, VPR_RC_INTERNAL_FAILURE);
    EXPECT_EQ(P.ctx->ps.solveState, SOLVE_STATE_FINISHED);
    // Every evaluation of the inner solve reports it on the parent's output; nothing else does.
    const std::string line = "ERROR: THIS SQP HESSOPT NOT YET IMPLEMENTED!!!\n";
    ASSERT_FALSE(P.log.empty());
    for (size_t at = 0; at < P.log.size(); at += line.size())
      EXPECT_EQ(P.log.compare(at, line.size(), line), 0) << P.log;
    // Nothing of the inner solve is left: the sanitizer build checks for leaks.
  }
}

// The whole sqp solve with Hessian-vector products: min (x1-1)^2 + (x2-2.5)^2 over the three
// rows. The QP cannot be formed from products, so the option check switches the solve to the
// active-set algorithm before any QP is attempted; it solves, and the -600 exit of QPsolve above
// stays the guard of a sub-problem reached otherwise.
namespace full {
int fc(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
       double *, double *, double *, void *) {
  *obj = (x[0] - 1) * (x[0] - 1) + (x[1] - 2.5) * (x[1] - 2.5);
  c[0] = x[0] - 2 * x[1], c[1] = -x[0] - 2 * x[1], c[2] = -x[0] + 2 * x[1];
  return 0;
}
int ga(int, int, int, int, int, const double *x, const double *, double *, double *, double *g,
       double *J, double *, double *, void *) {
  g[0] = 2 * (x[0] - 1), g[1] = 2 * (x[1] - 2.5);
  const double v[] = {1, -2, -1, -2, -1, 2};
  std::copy(v, v + 6, J);
  return 0;
}
int hv(int req, int, int, int, int, const double *, const double *, double *, double *, double *,
       double *, double *hess, double *hv, void *) {
  const double s = req == VPR_EVALHV_NO_F ? 0.0 : 2.0;
  if (req == VPR_EVALHV || req == VPR_EVALHV_NO_F) {
    hv[0] *= s, hv[1] *= s;
    return 0;
  }
  hess[0] = hess[1] = s;
  return 0;
}
}  // namespace full

TEST(SqpSolve, ProductHessoptSwitchesToTheActiveSetAlgorithm) {
  std::string log;
  VPR_context *ctx = VPR_new_puts(capture, &log);
  const double xl[] = {0, 0}, xu[] = {1e20, 1e20}, cl[] = {-2, -6, -2}, cu[] = {1e20, 1e20, 1e20};
  const int ct[] = {1, 1, 1}, jv[] = {0, 1, 0, 1, 0, 1}, jc[] = {0, 0, 1, 1, 2, 2};
  const int hr[] = {0, 1}, hc[] = {0, 1};
  const double x0[] = {2, 0};
  ASSERT_EQ(VPR_set_int_param_by_name(ctx, "hessopt", 5), 0);
  ASSERT_EQ(VPR_init_problem(ctx, 2, 0, VPR_OBJTYPE_QUADRATIC, xl, xu, 3, ct, cl, cu, 6, jv, jc, 2,
                             hr, hc, x0, nullptr),
            0);
  ASSERT_EQ(VPR_set_func_callback(ctx, full::fc), 0);
  ASSERT_EQ(VPR_set_grad_callback(ctx, full::ga), 0);
  ASSERT_EQ(VPR_set_hess_callback(ctx, full::hv), 0);
  VPR_set_int_param_by_name(ctx, "algorithm", 4);
  VPR_set_int_param_by_name(ctx, "outlev", 1);
  std::vector<double> x(2), lambda(5);
  double obj = 0;
  // The solve's user pointer also reaches the output routine.
  EXPECT_EQ(VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                      nullptr, &log),
            0);
  EXPECT_NE(log.find("Switching to Active-Set/CG algorithm."), std::string::npos) << log;
  EXPECT_EQ(log.find("SQP HESSOPT"), std::string::npos);
  EXPECT_NEAR(obj, 0.8, 1e-8);
  EXPECT_NEAR(x[0], 1.4, 1e-6);
  EXPECT_NEAR(x[1], 1.7, 1e-6);
  VPR_free(&ctx);
}

// A discretised hanging chain (nh intervals on [0, 1]): the height u, the potential x1, the
// arc length x2 of the chain, with
//   min x1(1)  s.t.  u' = v, x1' = u sqrt(1 + v^2), x2' = sqrt(1 + v^2)  (trapezoidal rule),
//   u(0) = 1, u(1) = 3, x1(0) = 0, x2(0) = 0, x2(1) = 4.
// Its objective is linear, so every bit of curvature of the QPs comes from the multipliers of
// the nonlinear rows, and the Hessian block of the arc-length and potential variables is zero.
namespace chain {
constexpr int kNh = 20, kN = kNh + 1, kVars = 4 * kN, kRows = 3 * kNh;
constexpr double kH = 1.0 / kNh;
// Variables: v (slope) 0..nh, u nh+1.., x1, x2; rows: the u, x1 and x2 equations in blocks.
int V(int k) { return k; }
int U(int k) { return kN + k; }
int X1(int k) { return 2 * kN + k; }
int X2(int k) { return 3 * kN + k; }
double sq(double v) { return std::sqrt(1 + v * v); }
int fc(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
       double *, double *, double *, void *) {
  *obj = x[X1(kNh)];
  for (int j = 0; j < kNh; j++) {
    const double s0 = sq(x[V(j)]), s1 = sq(x[V(j + 1)]);
    c[j] = x[U(j + 1)] - x[U(j)] - 0.5 * kH * (x[V(j)] + x[V(j + 1)]);
    c[kNh + j] = x[X1(j + 1)] - x[X1(j)] - 0.5 * kH * (x[U(j)] * s0 + x[U(j + 1)] * s1);
    c[2 * kNh + j] = x[X2(j + 1)] - x[X2(j)] - 0.5 * kH * (s0 + s1);
  }
  return 0;
}
// Jacobian pattern, row by row in the order ga writes the values.
void pattern(std::vector<int> &rows, std::vector<int> &cols) {
  auto add = [&](int r, int v) { rows.push_back(r), cols.push_back(v); };
  for (int j = 0; j < kNh; j++) add(j, U(j + 1)), add(j, U(j)), add(j, V(j)), add(j, V(j + 1));
  for (int j = 0; j < kNh; j++) {
    const int r = kNh + j;
    add(r, X1(j + 1)), add(r, X1(j)), add(r, U(j)), add(r, U(j + 1)), add(r, V(j)),
        add(r, V(j + 1));
  }
  for (int j = 0; j < kNh; j++) {
    const int r = 2 * kNh + j;
    add(r, X2(j + 1)), add(r, X2(j)), add(r, V(j)), add(r, V(j + 1));
  }
}
int ga(int, int, int, int, int, const double *x, const double *, double *, double *, double *g,
       double *J, double *, double *, void *) {
  std::fill(g, g + kVars, 0.0);
  g[X1(kNh)] = 1;
  int e = 0;
  for (int j = 0; j < kNh; j++) J[e++] = 1, J[e++] = -1, J[e++] = -0.5 * kH, J[e++] = -0.5 * kH;
  for (int j = 0; j < kNh; j++) {
    const double v0 = x[V(j)], v1 = x[V(j + 1)];
    J[e++] = 1, J[e++] = -1, J[e++] = -0.5 * kH * sq(v0), J[e++] = -0.5 * kH * sq(v1);
    J[e++] = -0.5 * kH * x[U(j)] * v0 / sq(v0), J[e++] = -0.5 * kH * x[U(j + 1)] * v1 / sq(v1);
  }
  for (int j = 0; j < kNh; j++) {
    const double v0 = x[V(j)], v1 = x[V(j + 1)];
    J[e++] = 1, J[e++] = -1, J[e++] = -0.5 * kH * v0 / sq(v0), J[e++] = -0.5 * kH * v1 / sq(v1);
  }
  return 0;
}
// Hessian of the Lagrangian (objective linear): per node k the (v, v) and (v, u) entries.
int h(int, int, int, int, int, const double *x, const double *lambda, double *, double *, double *,
      double *, double *hess, double *, void *) {
  for (int k = 0; k < kN; k++) {
    double w1 = 0, w2 = 0;
    if (k > 0) w1 += lambda[kNh + k - 1], w2 += lambda[2 * kNh + k - 1];
    if (k < kNh) w1 += lambda[kNh + k], w2 += lambda[2 * kNh + k];
    const double v = x[V(k)], s = sq(v);
    hess[2 * k] = -0.5 * kH * (w1 * x[U(k)] + w2) / (s * s * s);
    hess[2 * k + 1] = -0.5 * kH * w1 * v / s;
  }
  return 0;
}
struct Result {
  int rc = -1, iters = 0;
  double obj = 0;
  std::vector<double> x = std::vector<double>(kVars), lambda = std::vector<double>(kVars + kRows);
};
Result solve(const char *algorithm, double tol, int maxit) {
  std::vector<double> xl(kVars, -1e20), xu(kVars, 1e20), x0(kVars);
  auto fix = [&](int v, double value) { xl[v] = xu[v] = value; };
  fix(U(0), 1), fix(U(kNh), 3), fix(X1(0), 0), fix(X2(0), 0), fix(X2(kNh), 4);
  for (int k = 0; k < kN; k++) {  // the usual start: a parabola through the end heights
    const double t = static_cast<double>(k) / kNh;
    x0[V(k)] = 8 * (t - 0.25);
    x0[U(k)] = 8 * t * (0.5 * t - 0.25) + 1;
    x0[X1(k)] = x0[U(k)] * x0[V(k)];
    x0[X2(k)] = 8 * (t - 0.25);
  }
  std::vector<int> ctype(kRows, VPR_CONTYPE_GENERAL), jr, jc, hr, hc;
  for (int j = 0; j < kNh; j++) ctype[j] = VPR_CONTYPE_LINEAR;
  std::vector<double> cl(kRows, 0.0), cu(kRows, 0.0);
  pattern(jr, jc);
  for (int k = 0; k < kN; k++) hr.push_back(V(k)), hc.push_back(V(k)), hr.push_back(V(k)),
                               hc.push_back(U(k));
  Result r;
  VPR_context *ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
  EXPECT_EQ(VPR_init_problem(ctx, kVars, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_LINEAR, xl.data(),
                             xu.data(), kRows, ctype.data(), cl.data(), cu.data(),
                             static_cast<int>(jr.size()), jc.data(), jr.data(),
                             static_cast<int>(hr.size()), hr.data(), hc.data(), x0.data(), nullptr),
            0);
  VPR_set_func_callback(ctx, fc);
  VPR_set_grad_callback(ctx, ga);
  VPR_set_hess_callback(ctx, h);
  VPR_set_char_param_by_name(ctx, "algorithm", algorithm);
  VPR_set_int_param_by_name(ctx, "outlev", 0);
  VPR_set_int_param_by_name(ctx, "par_numthreads", 1);
  VPR_set_int_param_by_name(ctx, "maxit", maxit);
  VPR_set_double_param_by_name(ctx, "opttol", tol);
  VPR_set_double_param_by_name(ctx, "feastol", tol);
  r.rc = VPR_solve(ctx, r.x.data(), r.lambda.data(), 0, &r.obj, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr);
  r.iters = VPR_get_number_iters(ctx);
  VPR_free(&ctx);
  return r;
}
}  // namespace chain

// SQP with its default inner QP solve (interior point) converges as Newton's method does on the
// chain: it reaches the optimum and multipliers of an independent interior-point solve to full
// accuracy within an iteration limit far below what a linearly converging iteration needs (it
// took thousands of iterations while the inner solve's Hessian perturbations were fed into the
// QP's Hessian shift).
TEST(SqpSolve, ConvergesOnAChainWithTheOptimumAndMultipliersOfAnIndependentSolve) {
  const chain::Result ref = chain::solve("direct", 1e-11, 1000);
  ASSERT_EQ(ref.rc, 0);
  const chain::Result sqp = chain::solve("sqp", 1e-8, 150);
  ASSERT_EQ(sqp.rc, 0) << "iterations " << sqp.iters;
  EXPECT_NEAR(sqp.obj, ref.obj, 1e-8 * std::fabs(ref.obj));
  for (int j = 0; j < chain::kVars; j++) EXPECT_NEAR(sqp.x[j], ref.x[j], 1e-6) << "x " << j;
  double lamMax = 0;
  for (int i = 0; i < chain::kRows; i++) lamMax = std::max(lamMax, std::fabs(ref.lambda[i]));
  for (int i = 0; i < chain::kRows; i++)
    EXPECT_NEAR(sqp.lambda[i], ref.lambda[i], 1e-5 * lamMax) << "row " << i;
}

TEST(QpDegSolve, OnlyReports) {
  Parent P(2);
  EXPECT_EQ(QPdegSolve(P.ctx, 2), 0);
  EXPECT_EQ(QPdegSolve(P.ctx, 3), -1);
  EXPECT_EQ(vpr_guard(P.ctx, [&]() { return QPdegSolve(P.ctx, 1); }), VPR_RC_INTERNAL_FAILURE);
  EXPECT_EQ(P.log,
            "qpOASES SOLVER not enabled.\nBAD QP SOLVER!\n"
            "ERROR: Vorpex not available to solve anti-degeneracy QP.\n");
}

}  // namespace
