// Sizes, index maps and the Jacobian pattern of the barrier problem against hand derivations.
#include <vector>

#include "barrier_fixture.h"
#include "interior/barrier.h"

using namespace barrier_test;

namespace {

template <class T>
std::vector<T> vec(const T *p, int n) {
  return std::vector<T>(p, p + n);
}

TEST(BarrierLayout, Hs071SizesMapsAndPattern) {
  Loaded L(hs071());
  barrierBuildLayout(L.ctx);
  BarrierData &b = L.bar();
  // 4 variables with two finite bounds each: 8 bound rows; one inequality, one equality.
  EXPECT_EQ(b.numEqRows, 1);
  EXPECT_EQ(b.numIneqRows, 1);
  EXPECT_EQ(b.numConRows, 2);
  EXPECT_EQ(b.numFixedRows, 0);
  EXPECT_EQ(b.numBndRows, 8);
  EXPECT_EQ(b.numX, 4);
  EXPECT_EQ(b.numSlacks, 9);
  EXPECT_EQ(b.numOrigSlacks, 9);
  EXPECT_EQ(b.numPrimal, 13);
  EXPECT_EQ(b.barNumRows, 10);
  EXPECT_EQ(b.jacEqNnz, 4);
  EXPECT_EQ(b.jacIneqNnz, 4);
  EXPECT_EQ(b.jacNnz, 4 + 4 + 8 + 9);
  EXPECT_EQ(vec(b.conToRow, 2), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(vec(b.bndRowVar, 8), (std::vector<int32_t>{1, 1, 2, 2, 3, 3, 4, 4}));
  EXPECT_EQ(vec(b.bndRowSide, 8), (std::vector<int32_t>{1, 0, 1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(vec(b.bndRowVal, 8), (std::vector<double>{1, 5, 1, 5, 1, 5, 1, 5}));
  EXPECT_EQ(vec(b.rowSide, 10), (std::vector<int32_t>{0, 0, 0, 1, 0, 1, 0, 1, 0, 1}));
  // Default relaxation moves the finite inequality bound outward by 1e-10.
  EXPECT_DOUBLE_EQ(b.rowLo[1], 25.0 - 1e-10);
  EXPECT_EQ(b.rowUp[1], 1e20);
  EXPECT_EQ(b.rowLo[0], 40.0);
  EXPECT_EQ(b.rowUp[0], 40.0);
  // Pattern: equality entries, inequality entries, bound rows, inequality slack, bound slacks.
  std::vector<int32_t> rows = {1, 1, 1, 1, 2, 2, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                               2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::vector<int32_t> cols = {1, 2, 3, 4, 1, 2, 3, 4, 1, 1, 2, 2, 3, 3, 4, 4,
                               5, 6, 7, 8, 9, 10, 11, 12, 13};
  EXPECT_EQ(vec(b.jacRow, 25), rows);
  EXPECT_EQ(vec(b.jacCol, 25), cols);
  EXPECT_EQ(vec(b.jacColCount, 13),
            (std::vector<int32_t>{4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  // Formulation 1: order numX + barNumRows.
  EXPECT_EQ(b.augForm, MATFORM_SLACKS_ELIMINATED);
  EXPECT_EQ(b.augOrder, 14);
  EXPECT_EQ(b.augNnz, 0 + 1 + 25 + 4);
}

struct MixedCase {
  const char *name;
  int relaxcons;       // bar_relaxcons
  int numRelax, numX, numBndRows, numSlacks, numPrimal, barNumRows;
  long long jacNnz;
  double ineqShift;    // outward move of the finite inequality bounds
};

TEST(BarrierLayout, MixedProblemForEveryRelaxation) {
  const double tol = 1e-10;
  const MixedCase cases[] = {
      {"none", 0, 0, 5, 4, 7, 12, 9, 2 + 7 + 1 + 4 + 7, 0.0},
      {"ineqs", 2, 0, 5, 4, 7, 12, 9, 2 + 7 + 1 + 4 + 7, tol},
      {"eqs", 1, 1, 6, 6, 9, 15, 11, 2 + 7 + 1 + 1 + 6 + 9, 0.0},
      {"all", 3, 1, 6, 6, 9, 15, 11, 2 + 7 + 1 + 1 + 6 + 9, tol},
  };
  for (const MixedCase &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded L(mixed());
    L.ctx->opt.bar_relaxcons = c.relaxcons;
    barrierBuildLayout(L.ctx);
    BarrierData &b = L.bar();
    EXPECT_EQ(b.numEqRows, 1);
    EXPECT_EQ(b.numIneqRows, 3);  // the free constraint has no row
    EXPECT_EQ(b.numFreeCons, 1);
    EXPECT_EQ(b.numConRows, 4);
    EXPECT_EQ(b.numFixedRows, 1);
    EXPECT_EQ(b.numRelax, c.numRelax);
    EXPECT_EQ(b.numX, c.numX);
    EXPECT_EQ(b.numBndRows, c.numBndRows);
    EXPECT_EQ(b.numSlacks, c.numSlacks);
    EXPECT_EQ(b.numOrigSlacks, 7);
    EXPECT_EQ(b.numPrimal, c.numPrimal);
    EXPECT_EQ(b.barNumRows, c.barNumRows);
    EXPECT_EQ(b.jacEqNnz, 2);
    EXPECT_EQ(b.jacIneqNnz, 7);  // c1 and c2 two entries each, c3 three
    EXPECT_EQ(b.jacNnz, c.jacNnz);
    EXPECT_EQ(vec(b.conToRow, 5), (std::vector<int32_t>{1, 2, 3, 4, 0}));
    EXPECT_EQ(b.fixedVarIdx[0], 5);
    EXPECT_EQ(b.fixedVal[0], 2.0);
    // Bound rows: x1 lower, x2 upper, x3 lower then upper, then the relaxation rows.
    std::vector<int32_t> var = {2, 3, 4, 4}, side = {1, 0, 1, 0};
    std::vector<double> val = {0, 3, -1, 2};
    if (c.numRelax) {
      var.insert(var.end(), {6, 6});
      side.insert(side.end(), {1, 0});
      val.insert(val.end(), {-b.relaxEqTol, b.relaxEqTol});
      EXPECT_DOUBLE_EQ(b.relaxEqTol, 1e-10);
      EXPECT_EQ(b.xBarLo[5], -b.relaxEqTol);
      EXPECT_EQ(b.xBarUp[5], b.relaxEqTol);
    }
    EXPECT_EQ(vec(b.bndRowVar, b.numBndRows), var);
    EXPECT_EQ(vec(b.bndRowSide, b.numBndRows), side);
    EXPECT_EQ(vec(b.bndRowVal, b.numBndRows), val);
    // Row sides: equality 0; c1 lower 0; c2 upper 1; c3 range 0; fixed 0; bound rows by side.
    std::vector<int32_t> rs = {0, 0, 1, 0, 0, 0, 1, 0, 1};
    if (c.numRelax) rs.insert(rs.end(), {0, 1});
    EXPECT_EQ(vec(b.rowSide, b.barNumRows), rs);
    EXPECT_DOUBLE_EQ(b.rowLo[1], -1.0 - c.ineqShift);
    EXPECT_DOUBLE_EQ(b.rowUp[2], 4.0 + c.ineqShift);
    EXPECT_DOUBLE_EQ(b.rowLo[3], 0.0 - c.ineqShift);
    EXPECT_DOUBLE_EQ(b.rowUp[3], 10.0 + c.ineqShift);
    EXPECT_EQ(b.rowLo[0], 1.0);
    // No Jacobian entry of the free constraint, and one column entry per relaxation variable.
    for (long long k = 0; k < b.jacNnz; k++) EXPECT_LE(b.jacRow[k], b.barNumRows);
    if (c.numRelax) {
      EXPECT_EQ(b.jacColCount[5], 3);  // its equality row and two bound rows
    }
  }
}

TEST(BarrierLayout, PenalisedAndRelaxedTogether) {
  // Elastic variables follow the problem variables, relaxation variables follow them, and the
  // bound rows end with the elastic rows followed by two rows per relaxation variable.
  Loaded L(mixed());
  L.ctx->opt.bar_relaxcons = 3;
  BarrierData &b = L.bar();
  int32_t pen[] = {0, 2};  // the equality (two elastic variables) and the upper-only row
  b.penalizedCons = pen;
  b.numPenalized = 2;
  b.numElastic = 3;
  barrierBuildLayout(L.ctx);
  EXPECT_EQ(b.numXElastic, 8);
  EXPECT_EQ(b.numX, 9);
  EXPECT_EQ(b.numBndRows, 4 + 3 + 2);
  EXPECT_EQ(vec(b.bndRowVar, 9), (std::vector<int32_t>{2, 3, 4, 4, 6, 7, 8, 9, 9}));
  EXPECT_EQ(vec(b.bndRowSide, 9), (std::vector<int32_t>{1, 0, 1, 0, 1, 1, 1, 1, 0}));
  EXPECT_EQ(b.xBarLo[5], 0.0);
  EXPECT_EQ(b.xBarUp[5], 1e20);
  EXPECT_EQ(b.jacNnz, 2 + 7 + 3 + 1 + 1 + 9 + 12);
  b.penalizedCons = nullptr;  // not owned by the context
}

TEST(BarrierLayout, BoundsOnlyAndEmptyProblems) {
  TestProblem bounds;
  bounds.n = 3;
  bounds.xLo = {0.0, -INF, 1.0};
  bounds.xUp = {INF, INF, 1.0};
  bounds.xKind = {1, 0, 4};
  Loaded L(bounds);
  barrierBuildLayout(L.ctx);
  BarrierData &b = L.bar();
  EXPECT_EQ(b.barNumRows, 2);
  EXPECT_EQ(b.numPrimal, 4);
  EXPECT_EQ(b.augForm, MATFORM_BOUNDS_ELIMINATED);
  EXPECT_EQ(b.kktForm, MATFORM_BOUNDS_ELIMINATED);
  EXPECT_EQ(b.augOrder, 3 + 0 + 1);
  EXPECT_EQ(b.jacNnz, 1 + 1 + 1);
  EXPECT_EQ(b.augNnz, 1 + 0 + 3 + 3 - 2);

  TestProblem none;
  none.n = 2;
  none.xLo = {-INF, -INF};
  none.xUp = {INF, INF};
  none.xKind = {0, 0};
  Loaded E(none);
  barrierBuildLayout(E.ctx);
  EXPECT_EQ(E.bar().barNumRows, 0);
  EXPECT_EQ(E.bar().numSlacks, 0);
  EXPECT_EQ(E.bar().numPrimal, 2);
  EXPECT_EQ(E.bar().jacNnz, 0);
}

TEST(BarrierLayout, NearlyEqualBoundsFixAVariable) {
  TestProblem p;
  p.n = 2;
  p.xLo = {100.0, 100.0};
  p.xUp = {100.0 + 2e-14, 100.001};
  p.xKind = {4, 3};
  Loaded L(p);
  barrierBuildLayout(L.ctx);
  EXPECT_EQ(L.bar().numFixedRows, 1);
  EXPECT_EQ(L.bar().fixedVarIdx[0], 1);
  EXPECT_EQ(L.bar().numBndRows, 2);
  EXPECT_EQ(L.bar().bndRowVar[0], 2);
  EXPECT_EQ(L.bar().bndRowSide[0], 1);
}

TEST(BarrierLayout, SolverKindsAndHessianDiagonal) {
  struct Case {
    int linsolver, n;
    int aug, kkt;
  } cases[] = {{LINSOLVER_HYBRID, 9999, LINSOLVER_MA27, LINSOLVER_MA57},
               {LINSOLVER_HYBRID, 10000, LINSOLVER_MA57, LINSOLVER_MA57},
               {LINSOLVER_MKLPARDISO, 5, LINSOLVER_MKLPARDISO, LINSOLVER_MKLPARDISO}};
  for (const Case &c : cases) {
    TestProblem p;
    p.n = c.n;
    p.xLo.assign(c.n, -INF);
    p.xUp.assign(c.n, INF);
    p.xKind.assign(c.n, 0);
    Loaded L(p);
    L.ctx->linsolverInUse = c.linsolver;
    barrierBuildLayout(L.ctx);
    EXPECT_EQ(L.bar().augSolverKind, c.aug);
    EXPECT_EQ(L.bar().kktSolverKind, c.kkt);
  }
  // A Hessian pattern with the diagonal of x0 and x2 only: the other two diagonals are added.
  Loaded L(hs071());
  int32_t hr[] = {0, 0, 2}, hc[] = {0, 3, 2};
  L.ctx->tr.hessIndexRowsInternal = hr;
  L.ctx->tr.hessIndexColsInternal = hc;
  L.ctx->tr.nnzHInternal = 3;
  barrierBuildLayout(L.ctx);
  EXPECT_EQ(vec(L.bar().hessDiagMissing, 4), (std::vector<int32_t>{0, 1, 0, 1}));
  EXPECT_EQ(L.bar().hessDiagAdded, 2);
  EXPECT_EQ(L.bar().kktNnz, 3 + 25 + 2 + 0 + 1);
  L.ctx->tr.hessIndexRowsInternal = nullptr;
  L.ctx->tr.hessIndexColsInternal = nullptr;
}

TEST(BarrierLayout, InitialSlacks) {
  // c2 <= 4 with value 7 gets the push 0.1; c1 >= -1 with value 2 gets 3; bound slacks measure
  // the distance to the bound, at least the push.
  Loaded L(mixed());
  barrierBuildLayout(L.ctx);
  BarrierData &b = L.bar();
  std::vector<double> x(b.numPrimal, 0.0);
  x[1] = 0.05;  // 0.05 above its lower bound 0: slack 0.1
  x[2] = 1.0;   // 2 below its upper bound 3
  x[3] = 0.5;
  x[4] = 2.0;
  const double c[] = {1.0, 2.0, 7.0, 3.0, 123.0};
  initializeSlacks(L.ctx, c, L.ctx->tr.cLoInternal, L.ctx->tr.cUpInternal,
                   L.ctx->tr.cBndTypeInternal, b.bndRowVar, b.bndRowSide, b.bndRowVal, x.data());
  const double expect[] = {3.0, 0.1, 3.0, 0.1, 2.0, 1.5, 1.5};
  for (int k = 0; k < 7; k++) EXPECT_DOUBLE_EQ(x[b.numX + k], expect[k]) << k;
}

}  // namespace
