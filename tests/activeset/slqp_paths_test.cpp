// Further paths of the active-set loop and its services: the dynamic elastic mode, the restart
// that withdraws an infeasibility verdict, the dense QR of the working set, undefined Hessian
// entries.
#include <cmath>
#include <string>
#include <vector>

#include "as_fixture.h"

using namespace as_test;
using barrier_test::hs071;

namespace {

// Dynamic elastic mode: when the linear rows are satisfied at the start of an iteration, only
// nonlinear rows keep elastic columns from then on.
TEST(SlqpPaths, DynamicElasticModeDropsLinearPenalties) {
  for (const auto &[x0, wanted] :
       std::vector<std::pair<std::vector<double>, int>>{{{0.5, 0.5}, 1}, {{0, 0}, 0}}) {
    Seam seam;
    seam.script = [](VPR_context *ctx, SlqpStep st) {
      return st == STEP_LPinitialize ? failingStep(ctx) : 0;
    };
    Scene s(smallLp(), x0, 3, {1, 1});  // both rows linear, treated as a nonlinear program
    s.ctx()->opt.act_lppenalty = 3;
    slqpRun(s.ctx());
    EXPECT_EQ(seam.calls[STEP_LPnoLinPenaltyInit], wanted) << x0[0];
    EXPECT_EQ(s.ctx()->ps.returnCode, VPR_RC_INTERNAL_FAILURE);
    EXPECT_EQ(s.ctx()->ps.solveState, SOLVE_STATE_FINISHED);
    EXPECT_EQ(s.ctx()->ps.slqpDebugFiles, nullptr);
  }
}

// Dense QR of A_W (linsolver qr): the rank counts the independent working rows.
TEST(SlqpPaths, WorkingSetQrRank) {
  Scene s(hs071(), {1, 5, 5, 1});
  s.ctx()->linsolverInUse = LINSOLVER_QR;
  ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
  ActiveSetData &a = s.as();
  auto load = [&](const std::vector<std::vector<double>> &rows) {
    a.wsSize = (int)rows.size();
    a.wsNnz = 0;
    for (size_t w = 0; w < rows.size(); w++)
      for (int j = 0; j < 4; j++) {
        a.wsJacRow[a.wsNnz] = (int)w + 1;
        a.wsJacCol[a.wsNnz] = j + 1;
        a.wsJac[a.wsNnz++] = rows[w][j];
      }
  };
  load({{2, 10, 10, 2}, {25, 5, 5, 25}});
  slqpFactorJac(s.ctx());
  EXPECT_EQ(a.slqpQrRank, 2);
  load({{2, 10, 10, 2}, {1, 5, 5, 1}, {0, 0, 0, 1}});
  slqpFactorJac(s.ctx());
  EXPECT_EQ(a.slqpQrRank, 2);
  EXPECT_LE(a.slqpQrTol, 1e-8);
  a.wsSize = 0;
  slqpFactorJac(s.ctx());
  EXPECT_EQ(a.slqpQrRank, 0);
}

// The stored-matrix product adds each complementarity pair's term mu (v_b e_a + v_a e_b).
TEST(SlqpPaths, StoredProductWithComplementarityPairs) {
  Scene s(barrier_test::mixed(), {0.5, 1, 2, 0.5, 2}, 3, {0, 0, 0, 0, 0}, {1}, {2});
  s.ctx()->opt.hessopt = 1;
  ASSERT_EQ(slqpInitialize(s.ctx(), 0), 1);
  ActiveSetData &a = s.as();
  std::vector<double> lambda(6 + 5, 0.0), v = {1, 2, 3, 4, 5}, Hv(5);
  lambda[5] = 0.5;  // the pair's row
  slqpGetHv(s.ctx(), 5, 0, nullptr, nullptr, nullptr, nullptr, lambda.data(), v.data(), Hv.data());
  EXPECT_EQ(Hv, (std::vector<double>{0, 0.5 * 3, 0.5 * 2, 0, 0}));
  (void)a;
}

}  // namespace
