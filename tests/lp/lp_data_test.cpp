// The elastic LP layout: sizes and slack columns by elastic mode (counted from the slack
// columns actually built), column bounds and row sides with the back ends' clamps, matrix
// pattern and values; and an elastic LP built here and solved by the Clp back end.
#include <initializer_list>

#include "layout_scene.h"

using namespace lp_test;


TEST(LpLayout, ElasticModesBuildTheirSlackColumns) {
  using S = std::vector<std::tuple<int, int, double>>;
  {
    LayoutScene sc;
    sc.build(1, 10.0);
    EXPECT_EQ(sc.as.lpNumElasticEq, 1);
    EXPECT_EQ(sc.as.lpNumElasticIneq, 4);
    EXPECT_EQ(sc.as.lpNumCols, 2 + 2 + 4);
    EXPECT_EQ(sc.as.lpNnz, 5 + 2 + 4);
    EXPECT_EQ(sc.slacks(), (S{{2, 0, -1.0}, {3, 0, 1.0}, {4, 1, 1.0}, {5, 2, 1.0}, {6, 3, 1.0},
                              {7, 4, 1.0}}));
  }
  {
    // Nonlinear rows only: the nonlinear inequality and the complementarity row. The linear
    // ranged constraint gets no slack columns, and none are counted for it.
    LayoutScene sc;
    sc.build(2, 10.0);
    EXPECT_EQ(sc.as.lpNumElasticEq, 0);
    EXPECT_EQ(sc.as.lpNumElasticIneq, 2);
    EXPECT_EQ(sc.as.lpNumCols, 4);
    EXPECT_EQ(sc.as.lpNnz, 7);
    EXPECT_EQ(sc.slacks(), (S{{2, 1, 1.0}, {3, 4, 1.0}}));
  }
  {
    LayoutScene sc;  // a linear program: no slack columns, lpNumCols = n
    sc.ctx->tr.isLP = 1;
    sc.build(0, 10.0);
    EXPECT_EQ(sc.as.lpNumCols, 2);
    EXPECT_EQ(sc.as.lpNnz, 5);
  }
  // Step columns: A entries in entry order, rows 0-based.
  LayoutScene sc;
  sc.build(1, 10.0);
  EXPECT_EQ(std::vector<long long>(sc.as.lpColStart, sc.as.lpColStart + 3),
            (std::vector<long long>{0, 2, 5}));
  EXPECT_EQ(std::vector<int>(sc.as.lpRowIndex, sc.as.lpRowIndex + 5),
            (std::vector<int>{0, 1, 0, 2, 3}));
  EXPECT_EQ(std::vector<double>(sc.as.lpValues, sc.as.lpValues + 5),
            (std::vector<double>{1, 1, 1, -1, 1}));
  EXPECT_EQ(std::vector<double>(sc.as.lpObj, sc.as.lpObj + 8),
            (std::vector<double>{1, 1, 100, 100, 100, 100, 100, 100}));
  sc.as.lpObjMode = 2;  // feasibility objective
  LPsetObjective(sc.ctx);
  EXPECT_EQ(std::vector<double>(sc.as.lpObj, sc.as.lpObj + 8),
            (std::vector<double>{0, 0, 1, 1, 1, 1, 1, 1}));
}

TEST(LpLayout, BoundsAndSidesWithTheBackEndsClamps) {
  {
    // A fixed variable 0.3 above x, radius 0.1: [0.3, 0.3].
    LayoutScene sc;
    sc.ctx->tr.xLoInternal[0] = sc.ctx->tr.xUpInternal[0] = 0.3;
    sc.build(1, 0.1);
    EXPECT_EQ(sc.as.lpColLower[0], 0.3);
    EXPECT_EQ(sc.as.lpColUpper[0], 0.3);
    EXPECT_EQ(sc.as.lpColLower[1], -0.1);
    EXPECT_EQ(sc.as.lpColUpper[1], 0.1);
    EXPECT_EQ(sc.as.lpColLower[2], 0.0);
    EXPECT_EQ(sc.as.lpColUpper[2], DBL_MAX);
    // Equality row with r = -1: both sides 1; inequality sides -r and the back end's infinity.
    EXPECT_EQ(sc.as.lpRhs[0], 1.0);
    EXPECT_EQ(sc.as.lpRowUpper[0], 1.0);
    EXPECT_EQ(sc.as.lpRhs[2], -2.0);
    EXPECT_EQ(sc.as.lpRowUpper[2], DBL_MAX);
  }
  struct Case {
    int solver;
    double c, side, big;
  } cases[] = {{1, 1e16, -9.99e14, DBL_MAX}, {3, 1e16, -1e16, 1e20}, {1, -0.5, 0.5, DBL_MAX}};
  for (const Case &c : cases) {
    LayoutScene sc(c.solver);
    sc.as.slqpC[0] = c.c;
    sc.as.slqpC[1] = c.c;
    sc.build(1, 10.0);
    EXPECT_EQ(sc.as.lpRhs[0], c.side);
    EXPECT_EQ(sc.as.lpRowUpper[0], c.side);  // equality row: both sides
    EXPECT_EQ(sc.as.lpRhs[1], c.side);
    EXPECT_EQ(sc.as.lpRowUpper[1], c.big);
  }
  {
    // Box with infinite variable bounds: Clp clamps to 9.99e14; a linear program has no box.
    LayoutScene sc;
    sc.ctx->tr.xLoInternal[0] = -DBL_MAX;
    sc.build(1, 1e300);
    EXPECT_EQ(sc.as.lpColLower[0], -9.99e14);
    EXPECT_EQ(sc.as.lpColUpper[0], 10.0);
    LayoutScene lp;
    lp.ctx->tr.isLP = 1;
    lp.ctx->tr.xBndTypeInternal[0] = 2;  // upper bound only
    lp.ctx->tr.xBndTypeInternal[1] = 0;  // free
    lp.as.slqpX[0] = 4.0;
    lp.build(0, 0.1);
    EXPECT_EQ(lp.as.lpColLower[0], -DBL_MAX);
    EXPECT_EQ(lp.as.lpColUpper[0], 6.0);
    EXPECT_EQ(lp.as.lpColLower[1], -DBL_MAX);
    EXPECT_EQ(lp.as.lpColUpper[1], DBL_MAX);
  }
}

// The elastic LP built here and solved by the Clp back end against its optimum worked by hand:
// min d0 + d1 + 100 (slacks) s.t. d0 + d1 - p + q = 1, d0 + t >= 0.2, 2 - d1 + t' >= 0,
// d1 + 3 + t'' >= 0, t''' >= 0, |d| <= 10: d0 + d1 = 1 with d0 >= 0.2, objective 1, slacks 0.
// With radius 0.3 the equality cannot be met (d0 + d1 <= 0.6): p/q take 0.4 at cost 40.
TEST(LpLayout, ElasticLpSolvedByClp) {
  struct Case {
    double radius, objective, slackSum;
  } cases[] = {{10.0, 1.0, 0.0}, {0.3, 0.6 + 100 * 0.4, 0.4}};
  for (const Case &c : cases) {
    LayoutScene sc;
    sc.build(1, c.radius);
    sc.as.clpModel = lpClpNewModel();
    const int cols = sc.as.lpNumCols, rows = sc.as.lpNumRows;
    std::vector<double> x(cols + rows + 1), duals(rows + 1), reduced(cols + rows + 1);
    std::vector<int32_t> basis(cols + rows);
    int32_t status = -1, iters = -1;
    double objective = 0;
    ASSERT_EQ(vpr_guard(sc.ctx,
                        [&] {
                          clpdriver(sc.ctx, cols, rows, &status, &objective, x.data(),
                                    duals.data(), reduced.data(), 0, sc.as.lpRhs, sc.as.lpObj,
                                    sc.as.lpColStart, sc.as.lpRowIndex, sc.as.lpValues,
                                    sc.as.lpColLower, sc.as.lpColUpper, sc.as.lpRowUpper,
                                    sc.as.lpNnz, basis.data(), &iters);
                          return 0;
                        }),
              0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(close(objective, c.objective, 1e-12)) << objective;
    double slackSum = 0;
    for (int j = 2; j < cols; j++) slackSum += x[j];
    EXPECT_NEAR(slackSum, c.slackSum, 1e-12);
    lpReleaseModels(sc.ctx);
  }
}

// A linear program (no slacks, no box) keeps exact row sides: the -9.99e14 floor of the elastic
// LP would tighten a row that a far-out point satisfies by more. Only sides beyond the range
// the back ends take as finite (1e20 counts as infinite) are cut to +-1e19, and the cut is
// flagged for the stop test.
TEST(LpLayout, LinearProgramKeepsExactSides) {
  struct Case {
    int solver;
    double c, side;
    int cut;
  } cases[] = {{1, 1e16, -1e16, 0}, {1, -1e16, 1e16, 0}, {1, 1e20, -1e19, 1},
               {1, -1e20, 1e19, 1}, {3, 5e19, -1e19, 1}, {1, -0.5, 0.5, 0}};
  for (const Case &c : cases) {
    LayoutScene sc(c.solver);
    sc.ctx->tr.isLP = 1;
    sc.as.slqpC[0] = c.c;
    sc.as.slqpC[1] = c.c;
    sc.build(0, 10.0);
    EXPECT_EQ(sc.as.lpRhs[0], c.side) << c.c;
    EXPECT_EQ(sc.as.lpRowUpper[0], c.side) << c.c;  // equality row: both sides
    EXPECT_EQ(sc.as.lpRhs[1], c.side) << c.c;
    EXPECT_EQ(sc.as.lpSidesCut, c.cut) << c.c;
    sc.as.slqpC[0] = sc.as.slqpC[1] = 1.0;  // the flag describes the last build only
    LPsetRowBounds(sc.ctx);
    EXPECT_EQ(sc.as.lpSidesCut, 0);
  }
}
