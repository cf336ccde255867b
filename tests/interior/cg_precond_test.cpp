// Incomplete-Cholesky preconditioner of the CG step on a barrier layout with every kind of row:
// equality, inequality and range rows, a fixed variable, elastic variables of penalised
// constraints and a relaxation variable. With enough memory the factor is complete, so L L^T is
// checked against M = H + J_I^T S^-1 Lambda J_I formed densely from the layout's documented
// slack and multiplier positions, and the preconditioned projection against a dense solve of its
// defining system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier_fixture.h"
#include "interior/barrier.h"
#include "interior/cg/cg_precond.h"
#include "interior/cg/pcg_services.h"
#include "linalg/pcg.h"
#include "linalg/sparse.h"

namespace {

using namespace barrier_test;

// Solves A x = b (dense, row-major, n x n) by Gaussian elimination with partial pivoting.
std::vector<double> denseSolve(std::vector<double> A, std::vector<double> b) {
  const int n = (int)b.size();
  for (int k = 0; k < n; k++) {
    int p = k;
    for (int i = k + 1; i < n; i++)
      if (std::fabs(A[i * n + k]) > std::fabs(A[p * n + k])) p = i;
    for (int j = 0; j < n; j++) std::swap(A[k * n + j], A[p * n + j]);
    std::swap(b[k], b[p]);
    for (int i = k + 1; i < n; i++) {
      const double f = A[i * n + k] / A[k * n + k];
      for (int j = k; j < n; j++) A[i * n + j] -= f * A[k * n + j];
      b[i] -= f * b[k];
    }
  }
  std::vector<double> x(n);
  for (int i = n - 1; i >= 0; i--) {
    double s = b[i];
    for (int j = i + 1; j < n; j++) s -= A[i * n + j] * x[j];
    x[i] = s / A[i * n + i];
  }
  return x;
}

// The mixed problem with penalised constraints (the equality and the upper-only row), relaxed
// equalities and a fixed variable, a Hessian on the problem variables, and values at a point.
struct Layout {
  Loaded L;
  std::vector<int32_t> pen = {0, 2};
  std::vector<int> hr = {0, 0, 1, 1, 2, 3, 4}, hc = {0, 3, 1, 2, 2, 3, 4};
  std::vector<double> hv = {4.0, 0.5, 3.0, 0.3, 2.0, 5.0, 1.0};
  explicit Layout(double negativeMultiplier) : L(mixed(), 2) {
    VPR_context *ctx = L.ctx;
    TransformData &t = ctx->tr;
    t.nnzHInternal = (long long)hv.size();
    vpr_malloc_int(ctx, &t.hessIndexRowsInternal, hv.size());
    vpr_malloc_int(ctx, &t.hessIndexColsInternal, hv.size());
    vpr_malloc_double(ctx, &t.hessInternal, hv.size());
    for (size_t k = 0; k < hv.size(); k++) {
      t.hessIndexRowsInternal[k] = hr[k];
      t.hessIndexColsInternal[k] = hc[k];
      t.hessInternal[k] = hv[k];
    }
    ctx->opt.bar_relaxcons = 3;
    BarrierData &b = L.bar();
    b.penalizedCons = pen.data();
    b.numPenalized = 2;
    b.numElastic = 3;
    barrierBuildLayout(ctx);
    for (int j = 0; j < b.numPrimal; j++) b.xBar[j] = j < b.numX ? 0.1 * j : 0.4 + 0.13 * j;
    // x-part entries of either sign; a scaled slack's entry is -s.
    for (long long k = 0; k < b.jacNnz; k++)
      b.jacBar[k] = b.jacCol[k] > b.numX
                        ? -b.xBar[b.jacCol[k] - 1]
                        : (k % 2 ? -1.0 : 1.0) * (0.5 + 0.37 * (double)((k * 7) % 11) / 11.0);
    for (int i = 0; i < b.barNumRows; i++) b.lambdaBar[i] = 0.2 + 0.05 * i;
    b.lambdaBar[b.numEqRows + 1] = negativeMultiplier;  // an inequality row
    ctx->opt.cg_precond = 1;
    ctx->opt.cg_pmem = 50;  // more than the order: the factor is complete
  }
  ~Layout() { L.bar().penalizedCons = nullptr; }
  BarrierData &b() { return L.bar(); }

  // Slack position and multiplier of barrier row r (0-based), -1 for rows without a slack.
  int slackOf(int r) {
    BarrierData &bb = b();
    if (r >= bb.numEqRows && r < bb.numEqRows + bb.numIneqRows) return bb.numX + r - bb.numEqRows;
    const int firstBnd = bb.numConRows + bb.numFixedRows;
    if (r >= firstBnd) return bb.numX + bb.numIneqRows + bb.coneDimTotal + (r - firstBnd);
    return -1;
  }
  bool equalityRow(int r) {
    BarrierData &bb = b();
    return r < bb.numEqRows || (r >= bb.numConRows && r < bb.numConRows + bb.numFixedRows);
  }
  // Dense Jacobian (rows x numPrimal).
  std::vector<double> denseJ() {
    BarrierData &bb = b();
    std::vector<double> J((size_t)bb.barNumRows * bb.numPrimal, 0.0);
    for (long long k = 0; k < bb.jacNnz; k++)
      J[(size_t)(bb.jacRow[k] - 1) * bb.numPrimal + bb.jacCol[k] - 1] += bb.jacBar[k];
    return J;
  }
  // M over the x part.
  std::vector<double> denseM() {
    BarrierData &bb = b();
    const int nx = bb.numX, np = bb.numPrimal;
    std::vector<double> M((size_t)nx * nx, 0.0), J = denseJ();
    for (size_t k = 0; k < hv.size(); k++) {
      M[hr[k] * nx + hc[k]] += hv[k];
      if (hr[k] != hc[k]) M[hc[k] * nx + hr[k]] += hv[k];
    }
    for (int r = 0; r < bb.barNumRows; r++) {
      const int s = slackOf(r);
      if (s < 0) continue;
      const double w = std::max(bb.lambdaBar[r], 0.0) / bb.xBar[s];
      for (int a = 0; a < nx; a++)
        for (int c = 0; c < nx; c++) M[a * nx + c] += w * J[r * np + a] * J[r * np + c];
    }
    return M;
  }
};

TEST(CgPrecond, SegmentLayoutWithElasticRelaxationAndFixedRows) {
  Layout F(-0.3);
  BarrierData &b = F.b();
  ASSERT_GT(b.numElastic, 0);
  ASSERT_GT(b.numRelax, 0);
  ASSERT_GT(b.numFixedRows, 0);
  formAndFactorPrecond(F.L.ctx);
  const BarrierPrecond &pc = b.prec;
  ASSERT_EQ(b.precFormed, 1);
  // Every inequality entry lies in a slack row and an x column; every equality entry in an
  // equality or fixed-variable row.
  EXPECT_EQ(pc.numIneqRows, b.numSlacks);
  EXPECT_EQ(pc.precNumEq, b.numEqRows + b.numFixedRows);
  for (long long k = 0; k < pc.jiNnz; k++) {
    EXPECT_GE(pc.jiRow[k], 0);
    EXPECT_LT(pc.jiRow[k], b.numSlacks);
    EXPECT_GE(pc.jiCol[k], 0);
    EXPECT_LT(pc.jiCol[k], b.numX);
  }
  for (long long k = 0; k < pc.jeNnz; k++) {
    EXPECT_GE(pc.jeRow[k], 0);
    EXPECT_LT(pc.jeRow[k], pc.precNumEq);
    EXPECT_LT(pc.jeCol[k], b.numX);
  }
  // x-part entries of the inequality/bound rows and of the equality/fixed rows, counted densely.
  std::vector<double> J = F.denseJ();
  long long ni = 0, ne = 0;
  for (long long k = 0; k < b.jacNnz; k++) {
    if (b.jacCol[k] > b.numX) continue;
    (F.equalityRow(b.jacRow[k] - 1) ? ne : ni)++;
  }
  EXPECT_EQ(pc.jiNnz, ni);
  EXPECT_EQ(pc.jeNnz, ne);
  // L L^T = M (complete factor, no shift needed); the negative multiplier contributes nothing.
  ASSERT_EQ(b.precw.precShift, 0.0);
  const int nx = b.numX;
  std::vector<double> Ld((size_t)nx * nx, 0.0);
  for (int j = 0; j < nx; j++) {
    Ld[j * nx + j] = pc.icfDiag[j];
    for (long long q = pc.icfColPtr[j]; q < pc.icfColPtr[j + 1]; q++)
      Ld[(pc.icfRowInd[q - 1] - 1) * nx + j] = pc.icfL[q - 1];
  }
  std::vector<double> M = F.denseM();
  for (int a = 0; a < nx; a++)
    for (int c = 0; c < nx; c++) {
      double s = 0;
      for (int k = 0; k < nx; k++) s += Ld[a * nx + k] * Ld[c * nx + k];
      EXPECT_NEAR(s, M[a * nx + c], 1e-12 * std::max(1.0, std::fabs(M[a * nx + c])))
          << "M(" << a << "," << c << ")";
    }
}

TEST(CgPrecond, FormingAgainGivesTheSameFactorAndLeavesTheWorkColumnClear) {
  Layout F(0.7);
  BarrierData &b = F.b();
  formAndFactorPrecond(F.L.ctx);
  const int nx = b.numX;
  const long long nL = b.prec.icfColPtr[nx] - 1;
  std::vector<double> L1(b.prec.icfL, b.prec.icfL + nL), d1(b.prec.icfDiag, b.prec.icfDiag + nx);
  for (int j = 0; j < nx; j++) EXPECT_EQ(b.precw.dense[j], 0.0);
  b.precFormed = 0;
  formAndFactorPrecond(F.L.ctx);
  EXPECT_EQ(std::vector<double>(b.prec.icfL, b.prec.icfL + nL), L1);
  EXPECT_EQ(std::vector<double>(b.prec.icfDiag, b.prec.icfDiag + nx), d1);
  for (int j = 0; j < nx; j++) EXPECT_EQ(b.precw.dense[j], 0.0);
}

TEST(CgPrecond, ProjectionLiesInTheNullSpaceAndMatchesTheDenseSystem) {
  Layout F(0.7);
  VPR_context *ctx = F.L.ctx;
  BarrierData &b = F.b();
  formAndFactorPrecond(ctx);
  const int np = b.numPrimal, rows = b.barNumRows, nx = b.numX;
  computeMatrixRowNorms2(ctx, rows, b.jacNnz, b.jacBar, b.jacRow, b.jacCol, b.jacRowNorms);
  PcgProblem prob{};
  prob.n = np;
  prob.m = rows;
  prob.nnzA = b.jacNnz;
  prob.Aval = b.jacBar;
  prob.Arow = b.jacRow;
  prob.Acol = b.jacCol;
  prob.rowNorms = b.jacRowNorms;
  std::vector<std::vector<double>> nv(10, std::vector<double>(np + rows + 1, 0.0));
  PcgVectors vec{};
  vec.w = nv[0].data(), vec.w1 = nv[1].data(), vec.r = nv[2].data(), vec.gt = nv[3].data();
  vec.p = nv[4].data(), vec.y = nv[5].data(), vec.Hp = nv[6].data();
  vec.nWork[0] = nv[7].data(), vec.nWork[1] = nv[8].data(), vec.nWork[2] = nv[9].data();
  std::vector<std::vector<double>> mv(7, std::vector<double>(np + rows + 1, 0.0));
  for (int k = 0; k < 3; k++) vec.mWork[k] = mv[k].data();
  for (int k = 0; k < 4; k++) vec.augWork[k] = mv[3 + k].data();
  std::vector<double> r(np), gt(np, 0.0), y(rows + 1, 0.0);
  for (int j = 0; j < np; j++) r[j] = std::sin(1.0 + j);
  int reanalysis = 0;
  project_r(ctx, &prob, &vec, r.data(), gt.data(), y.data(), &reanalysis);
  // J gt = 0 on every row.
  std::vector<double> J = F.denseJ();
  for (int i = 0; i < rows; i++) {
    double s = 0, scale = 0;
    for (int j = 0; j < np; j++) s += J[i * np + j] * gt[j], scale += std::fabs(J[i * np + j] * gt[j]);
    EXPECT_NEAR(s, 0.0, 1e-12 * std::max(1.0, scale)) << "row " << i;
  }
  // gt_x solves [M J_E^T; J_E 0] [u; z] = [r_x + J_I^T S^-1 r_s; 0].
  std::vector<int> eqRows;
  for (int i = 0; i < rows; i++)
    if (F.equalityRow(i)) eqRows.push_back(i);
  const int p = (int)eqRows.size(), N = nx + p;
  std::vector<double> K((size_t)N * N, 0.0), rhs(N, 0.0), M = F.denseM();
  for (int a = 0; a < nx; a++)
    for (int c = 0; c < nx; c++) K[a * N + c] = M[a * nx + c];
  for (int e = 0; e < p; e++)
    for (int a = 0; a < nx; a++) K[(nx + e) * N + a] = K[a * N + nx + e] = J[eqRows[e] * np + a];
  for (int a = 0; a < nx; a++) rhs[a] = r[a];
  for (int i = 0; i < rows; i++) {
    const int s = F.slackOf(i);
    if (s < 0) continue;
    for (int a = 0; a < nx; a++) rhs[a] += J[i * np + a] * r[s] / b.xBar[s];
  }
  std::vector<double> u = denseSolve(K, rhs);
  for (int a = 0; a < nx; a++) EXPECT_NEAR(gt[a], u[a], 1e-10 * std::max(1.0, std::fabs(u[a])));
}

}  // namespace
