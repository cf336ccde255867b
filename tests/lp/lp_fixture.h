// Small LPs in the layer's column-major form (0-based starts, 'G' rows after the equality rows)
// and a context holding a Clp model for them.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "activeset/activeset.h"
#include "context/context.h"
#include "context/runtime.h"
#include "lp/clp_backend.h"
#include "lp/lp_layer.h"
#include "vorpex.h"

namespace lp_test {

constexpr double kInf = DBL_MAX;  // Clp's infinity

inline bool close(double a, double b, double tol) {
  return std::fabs(a - b) <= tol * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// An LP: min obj'x, rowLo <= A x <= rowUp, colLo <= x <= colUp; A given densely by rows.
struct Lp {
  int cols = 0, rows = 0, numEq = 0;
  std::vector<double> obj, colLo, colUp, rowLo, rowUp, values;
  std::vector<long long> start;
  std::vector<int32_t> index;
  Lp() = default;
  Lp(std::vector<std::vector<double>> dense, std::vector<double> c, std::vector<double> lo,
     std::vector<double> up, std::vector<double> rlo, int eq = 0)
      : cols(static_cast<int>(c.size())), rows(static_cast<int>(dense.size())), numEq(eq),
        obj(c), colLo(lo), colUp(up), rowLo(rlo) {
    for (int i = 0; i < rows; i++) rowUp.push_back(i < eq ? rlo[i] : kInf);
    setMatrix(dense);
  }
  // Stores every entry of the dense matrix, zeros included, so the pattern stays fixed.
  void setMatrix(const std::vector<std::vector<double>> &dense) {
    start.assign(1, 0);
    index.clear();
    values.clear();
    for (int j = 0; j < cols; j++) {
      for (int i = 0; i < rows; i++) {
        index.push_back(i);
        values.push_back(dense[i][j]);
      }
      start.push_back(static_cast<long long>(values.size()));
    }
  }
};

struct Result {
  int32_t status = -1, iterations = -1;
  double objective = NAN;
  std::vector<double> x, duals, reduced;
  std::vector<int32_t> basis;
};

// A context with the active-set model slots of a solve that uses Clp.
struct ClpScene {
  VPR_context *ctx;
  ClpScene() : ctx(VPR_new()) {
    ctx->ps.as.clpModel = lpClpNewModel();
    ctx->ps.as.lpReloadNeeded = 1;
  }
  ~ClpScene() {
    lpReleaseModels(ctx);
    VPR_free(&ctx);
  }
  // One clpdriver call (returns the error-exit code, 0 when it returned normally).
  int solve(Lp &lp, int mode, Result &r) {
    ctx->ps.as.slqpNumRows = lp.rows;
    r.x.resize(lp.cols + lp.rows + 1);
    r.duals.assign(lp.rows + 1, 0.0);
    r.reduced.assign(lp.cols + lp.rows + 1, 0.0);
    r.basis.resize(lp.cols + lp.rows);
    return vpr_guard(ctx, [&] {
      clpdriver(ctx, lp.cols, lp.rows, &r.status, &r.objective, r.x.data(), r.duals.data(),
                r.reduced.data(), mode, lp.rowLo.data(), lp.obj.data(), lp.start.data(),
                lp.index.data(), lp.values.data(), lp.colLo.data(), lp.colUp.data(),
                lp.rowUp.data(), static_cast<long long>(lp.values.size()), r.basis.data(),
                &r.iterations);
      return 0;
    });
  }
};

// min -x - y  s.t.  x + 2y <= 4, 3x + y <= 6, 0 <= x, y <= 10: optimum (1.6, 1.2), -2.8, row
// duals (0.4, 0.2) in the >= form -x - 2y >= -4, -3x - y >= -6.
inline Lp twoByTwo() {
  return Lp({{-1, -2}, {-3, -1}}, {-1, -1}, {0, 0}, {10, 10}, {-4, -6});
}

}  // namespace lp_test
