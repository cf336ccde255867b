// The l1 projection LP against projections derived by hand on two-variable row forms: the step
// closest in the l1 norm to the target that keeps every linearised row from getting more
// violated and respects the (shifted) bounds, with working-set bounds held.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/debug_files.h"
#include "layout_scene.h"
#include "lp/lp_solve.h"

using namespace lp_test;

namespace {

// A row form over n = 2 variables held in a bare context: rows r + A d (A dense by rows), the
// first numEq of them equalities, bounds xLo <= x + d <= xUp.
struct ProjectionScene {
  VPR_context *ctx = VPR_new();
  ActiveSetData &as = ctx->ps.as;
  SlqpDebugFiles files{};
  std::vector<double> x, r;
  ProjectionScene(std::vector<std::vector<double>> A, int numEq, std::vector<double> x0,
                  std::vector<double> r0, std::vector<double> lo, std::vector<double> up,
                  std::vector<int32_t> ws)
      : x(std::move(x0)), r(std::move(r0)) {
    TransformData &t = ctx->tr;
    const int n = 2, rows = static_cast<int>(A.size());
    t.nInternal = n;
    t.numEqCons = numEq;
    vpr_malloc_typed(ctx, &t.xLoInternal, n);
    vpr_malloc_typed(ctx, &t.xUpInternal, n);
    vpr_malloc_typed(ctx, &as.wsVarStatus, n);
    for (int j = 0; j < n; j++) {
      t.xLoInternal[j] = lo[j];
      t.xUpInternal[j] = up[j];
      as.wsVarStatus[j] = ws[j];
    }
    as.slqpNumRows = rows;
    vpr_malloc_typed(ctx, &as.slqpJacRow, rows * n + 1);
    vpr_malloc_typed(ctx, &as.slqpJacCol, rows * n + 1);
    vpr_malloc_typed(ctx, &as.slqpJac, rows * n + 1);
    long long k = 0;
    // Triplets row by row (not column-sorted), zeros left out.
    for (int i = 0; i < rows; i++)
      for (int j = 0; j < n; j++)
        if (A[i][j] != 0) {
          as.slqpJacRow[k] = i + 1;
          as.slqpJacCol[k] = j + 1;
          as.slqpJac[k++] = A[i][j];
        }
    as.slqpNnzA = as.slqpNnzJ = k;
  }
  ~ProjectionScene() {
    ctx->ps.slqpDebugFiles = nullptr;
    if (files.lp) fclose(files.lp);
    VPR_free(&ctx);
  }
  // LP debug file (debug 1, outlev 1) in a temporary file.
  void debugFile() {
    files.lp = tmpfile();
    ctx->ps.slqpDebugFiles = &files;
    ctx->opt.debug = 1;
    ctx->opt.outlev = 1;
  }
  std::string debugText() {
    std::string s;
    if (!files.lp) return s;
    fflush(files.lp);
    rewind(files.lp);
    char buf[256];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, files.lp)) > 0) s.append(buf, got);
    return s;
  }
  int project(std::vector<double> target, std::vector<double> &out, int *rc) {
    out.assign(2, 99.0);
    return vpr_guard(ctx, [&] {
      *rc = LPsolveProjection(ctx, x.data(), r.data(), target.data(), out.data());
      return 0;
    });
  }
};

const double kFree = 1e30;  // beyond bndrange: no bound

TEST(LpProjection, ClosestStepInL1) {
  struct Case {
    const char *what;
    std::vector<std::vector<double>> A;
    int numEq;
    std::vector<double> r, lo, up;
    std::vector<int32_t> ws;
    std::vector<double> target, want;
  } cases[] = {
      // r - d0 - 2 d1 >= min(r, 0) with r = 1: d0 + 2 d1 <= 1. Moving d1 buys 2 per unit of
      // cost, d0 only 1: the unique closest point to (0, 2) is (0, 0.5).
      {"inequality row", {{-1, -2}}, 0, {1}, {-kFree, -kFree}, {kFree, kFree}, {0, 0}, {0, 2},
       {0, 0.5}},
      // A target that keeps the row satisfied is its own projection.
      {"target feasible", {{-1, -2}}, 0, {1}, {-kFree, -kFree}, {kFree, kFree}, {0, 0},
       {-1, 0.75}, {-1, 0.75}},
      // A violated inequality (r = -1) may not get worse: -1 - d0 - 2 d1 >= -1.
      {"violated inequality", {{-1, -2}}, 0, {-1}, {-kFree, -kFree}, {kFree, kFree}, {0, 0},
       {0, 2}, {0, 0}},
      // Equality row r + d0 - 2 d1 with r = 0.5 stays within [-0.5, 0.5]: -1 <= d0 - 2 d1 <= 0.
      // From above: (1, 0) -> (1, 0.5); from below: (-3, 0) -> (-3, -1).
      {"equality row, upper side", {{1, -2}}, 1, {0.5}, {-kFree, -kFree}, {kFree, kFree},
       {0, 0}, {1, 0}, {1, 0.5}},
      {"equality row, lower side", {{1, -2}}, 1, {0.5}, {-kFree, -kFree}, {kFree, kFree},
       {0, 0}, {-3, 0}, {-3, -1}},
      // The bound x1 <= 0.3 (x = 0) caps d1; the row is then satisfied.
      {"variable bound", {{-1, -2}}, 0, {1}, {-kFree, -kFree}, {kFree, 0.3}, {0, 0}, {0, 2},
       {0, 0.3}},
      // Working-set lower bound of x0 at -0.5 holds d0 = -0.5 though the target says 0; then
      // d1 <= 0.75.
      {"working-set bound", {{-1, -2}}, 0, {1}, {-0.5, -kFree}, {kFree, kFree}, {-1, 0}, {0, 2},
       {-0.5, 0.75}},
      // No rows: the projection onto the box.
      {"box only", {}, 0, {}, {-1, -1}, {1, 1}, {0, 0}, {3, -0.25}, {1, -0.25}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProjectionScene s(c.A, c.numEq, {0, 0}, c.r, c.lo, c.up, c.ws);
    const long live = lpLiveModelCount();
    std::vector<double> out;
    int rc = 7;
    ASSERT_EQ(s.project(c.target, out, &rc), 0);
    EXPECT_EQ(rc, 0);
    EXPECT_NEAR(out[0], c.want[0], 1e-9);
    EXPECT_NEAR(out[1], c.want[1], 1e-9);
    EXPECT_EQ(lpLiveModelCount(), live);  // the model was deleted
    EXPECT_EQ(s.as.clpModel, nullptr);    // the layer's own model is not touched
  }
}

// Shifted bounds: at x = (2, -1) the bounds [0, 3] x [-3, 0] leave d in [-2, 1] x [-2, 1].
TEST(LpProjection, BoundsAreShiftedByThePoint) {
  ProjectionScene s({}, 0, {2, -1}, {}, {0, -3}, {3, 0}, {0, 0});
  std::vector<double> out;
  int rc = 7;
  ASSERT_EQ(s.project({-5, 5}, out, &rc), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_NEAR(out[0], -2.0, 1e-12);
  EXPECT_NEAR(out[1], 1.0, 1e-12);
  // Upper working-set bound: d1 held at 0 - (-1) = 1 whatever the target.
  s.as.wsVarStatus[1] = 1;
  ASSERT_EQ(s.project({0, -2}, out, &rc), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_NEAR(out[0], 0.0, 1e-12);
  EXPECT_NEAR(out[1], 1.0, 1e-12);
}

// Working-set bounds that hold d = (2, 2) make the row r - d0 - 2 d1 >= 0 (r = 1) impossible:
// out = 0, -1 and Clp's status in the LP debug file.
TEST(LpProjection, InfeasibleProjectionGivesZeroAndMinusOne) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    ProjectionScene s({{-1, -2}}, 0, {0, 0}, {1}, {2, 2}, {kFree, kFree}, {-1, -1});
    if (debug) s.debugFile();
    const long live = lpLiveModelCount();
    std::vector<double> out;
    int rc = 7;
    ASSERT_EQ(s.project({0, 0}, out, &rc), 0);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(lpLiveModelCount(), live);
    EXPECT_EQ(s.as.lpReloadNeeded, 0);
    if (debug) {
      EXPECT_EQ(s.debugText(), "Error in LP projection solve: status=1\n");
    }
  }
}

void throwIn(const char *entry) {
  if (std::string(entry) == "Clp_initialDualSolve") throw std::runtime_error("injected");
}
void exhaustIn(const char *entry) {
  if (std::string(entry) == "Clp_loadProblem") throw std::bad_alloc();
}

// Clp throws: the model is deleted, the layer's next LP is a full reload, out = 0 and -1.
TEST(LpProjection, ExceptionDeletesModelAndAsksForReload) {
  ProjectionScene s({{-1, -2}}, 0, {0, 0}, {1}, {-kFree, -kFree}, {kFree, kFree}, {0, 0});
  s.debugFile();
  const long live = lpLiveModelCount();
  std::vector<double> out;
  int rc = 7;
  lpClpFaultHook = throwIn;
  const int exitCode = s.project({0, 2}, out, &rc);
  lpClpFaultHook = nullptr;
  ASSERT_EQ(exitCode, 0);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(s.as.lpReloadNeeded, 1);
  EXPECT_EQ(lpLiveModelCount(), live);
  EXPECT_EQ(s.debugText(), "ERROR: Exception in LP projection solve.\n");
  // The next projection works again.
  ASSERT_EQ(s.project({0, 2}, out, &rc), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_NEAR(out[1], 0.5, 1e-9);
}

// Clp out of memory: the solve ends with -503 and the model is not leaked.
TEST(LpProjection, OutOfMemoryEndsTheSolve) {
  ProjectionScene s({{-1, -2}}, 0, {0, 0}, {1}, {-kFree, -kFree}, {kFree, kFree}, {0, 0});
  const long live = lpLiveModelCount();
  std::vector<double> out;
  int rc = 7;
  lpClpFaultHook = exhaustIn;
  const int exitCode = s.project({0, 2}, out, &rc);
  lpClpFaultHook = nullptr;
  EXPECT_EQ(exitCode, VPR_RC_MEMORY_EXHAUSTED);
  EXPECT_EQ(s.ctx->ps.returnCode, VPR_RC_MEMORY_EXHAUSTED);
  EXPECT_EQ(lpLiveModelCount(), live);
}

}  // namespace
