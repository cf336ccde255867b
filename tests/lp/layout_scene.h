// A row form and LP arrays filled by hand for the elastic LP layout and dispatch tests.
#pragma once

#include <initializer_list>
#include <tuple>

#include "lp/lp_data.h"
#include "lp_fixture.h"

namespace lp_test {

template <class T>
T *fill(VPR_context *ctx, T **slot, std::initializer_list<T> v, size_t len = 0) {
  const size_t count = std::max(v.size(), len);
  vpr_malloc_typed(ctx, slot, count);
  std::copy(v.begin(), v.end(), *slot);
  return *slot;
}

// Row form over n = 2 variables at x = (0, 0):
//   row 0  equality,   constraint 0 (linear):    x0 + x1 - 1         (r = -1)
//   row 1  inequality, constraint 1 (nonlinear): x0 - 0.2 >= 0        (r = -0.2)
//   rows 2, 3 inequality, constraint 2 (linear, ranged): 2 - x1 >= 0 and x1 + 3 >= 0
//   row 4  inequality, no constraint (complementarity), value 0 and no Jacobian entries
struct LayoutScene {
  VPR_context *ctx = VPR_new();
  ActiveSetData &as = ctx->ps.as;
  explicit LayoutScene(int solver = 1) {
    TransformData &t = ctx->tr;
    ctx->opt.act_lpsolver = solver;
    t.nInternal = 2;
    t.numEqCons = 1;
    fill(ctx, &t.xLoInternal, {-10.0, -10.0});
    fill(ctx, &t.xUpInternal, {10.0, 10.0});
    fill(ctx, &t.xBndTypeInternal, {3, 3});
    fill(ctx, &t.cTypeInternal, {1, 0, 1});
    as.slqpNumRows = as.lpNumRows = 5;
    fill(ctx, &as.rowConMap, {0, 1, 2, 2, -1});
    fill(ctx, &as.slqpX, {0.0, 0.0});
    fill(ctx, &as.slqpC, {-1.0, -0.2, 2.0, 3.0, 0.0});
    fill(ctx, &as.slqpGrad, {1.0, 1.0});
    // Row Jacobian by columns, 1-based (column 1: rows 1, 2; column 2: rows 1, 3, 4).
    as.slqpNnzJ = 5;
    fill(ctx, &as.slqpJacRow, {1, 2, 1, 3, 4});
    fill(ctx, &as.slqpJacCol, {1, 1, 2, 2, 2});
    fill(ctx, &as.slqpJac, {1.0, 1.0, 1.0, -1.0, 1.0});
    fill(ctx, &as.jacColCount, {2, 3});
    const size_t maxCols = 5 + 3 * 2 + 1, maxNnz = 5 + 3 * 2;  // also the multiplier LP
    fill<double>(ctx, &as.lpObj, {}, maxCols);
    fill<double>(ctx, &as.lpColLower, {}, maxCols);
    fill<double>(ctx, &as.lpColUpper, {}, maxCols);
    fill<int32_t>(ctx, &as.lpIndexWork3, {}, maxCols);
    fill<long long>(ctx, &as.lpColStart, {}, maxCols + 1);
    fill<long long>(ctx, &as.lpColEnd, {}, maxCols);
    fill<int32_t>(ctx, &as.lpRowIndex, {}, maxNnz);
    fill<int32_t>(ctx, &as.lpIndexWork2, {}, maxNnz);
    fill<double>(ctx, &as.lpValues, {}, maxNnz);
    as.lpColCap = (long long)maxCols;
    as.lpNnzCap = (long long)maxNnz;
    fill<double>(ctx, &as.lpRhs, {}, 5);
    fill<double>(ctx, &as.lpRowUpper, {}, 5);
    fill<int32_t>(ctx, &as.lpBasisStatus, {}, maxCols + 5);
    fill<double>(ctx, &as.dLP, {}, maxCols + 6);
    fill<double>(ctx, &as.lpRowDuals, {}, 6);
    fill<double>(ctx, &as.lpReducedCosts, {}, maxCols + 6);
    fill<double>(ctx, &as.cLin, {}, 6);
    fill<int32_t>(ctx, &as.wsVarStatus, {}, 2);
    fill<double>(ctx, &as.slqpLambda, {}, 7);
    fill(ctx, &t.objGradInternal, {1.0, 1.0});
    ctx->penaltyParam = 100.0;
  }
  ~LayoutScene() { VPR_free(&ctx); }
  void build(int mode, double radius) {
    LPsetJacStructure(ctx, mode);
    LPsetJacVals(ctx);
    LPsetColBounds(ctx, radius, 0);
    LPsetRowBounds(ctx);
    as.lpObjMode = 1;
    as.multiLPCount = 1;
    LPsetObjective(ctx);
  }
  // The slack columns (column, row, value) of the layout.
  std::vector<std::tuple<int, int, double>> slacks() const {
    std::vector<std::tuple<int, int, double>> s;
    for (int j = 2; j < as.lpNumCols; j++) {
      EXPECT_EQ(as.lpColStart[j + 1] - as.lpColStart[j], 1) << j;
      s.emplace_back(j, as.lpRowIndex[as.lpColStart[j]], as.lpValues[as.lpColStart[j]]);
    }
    return s;
  }
};


}  // namespace lp_test
