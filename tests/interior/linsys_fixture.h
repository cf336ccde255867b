// A small barrier problem laid out by hand in a context, as the barrier set-up lays it out:
// problem variables, equality rows, inequality rows (scaled slacks), fixed-variable rows and
// bound rows (scaled slacks), with the barrier Jacobian's x entries first and the slack entries
// after them. The tests build dense references of the KKT and augmented matrices and of the full
// primal-dual systems from the same description, independently of the library's layout code.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/linsys/kkt.h"

namespace linsys_test {

using Vec = std::vector<double>;
using Mat = std::vector<Vec>;  // dense, row-major

struct Entry {
  int row, col;
  double val;
};

struct BoundRow {
  int var;
  int lower;  // 1 lower side (x entry +1), 0 upper side (x entry -1)
};

// The problem description: everything a test chooses.
struct Problem {
  int n = 0;
  std::vector<Entry> hess;        // upper triangle, 0-based (row <= col)
  int numEq = 0, numIneq = 0;
  std::vector<Entry> jac;         // x entries of equality and inequality rows (row 0-based)
  std::vector<int> fixedVars;     // one fixed row each
  std::vector<BoundRow> bounds;   // bound rows in order
  Vec x;                          // n
  Vec slack;                      // numIneq + bounds.size(): slack values s
  Vec lambda;                     // same: multipliers of the slack rows (s lambda > 0)
  int form = 1;                   // 1, or 2 when there are bound rows only
  int kind = LINSOLVER_MKLPARDISO;
  int hessopt = 1;
};

class Context {
 public:
  Context() {
    int status = 0;
    ctx_ = vpr_new_basic(nullptr, nullptr, &status);
    ctx_->ps.hslGrowthDivisor = 4;
  }
  ~Context() {
    barrierFreeWork(ctx_);
    vpr_free_int(&ctx_->tr.hessIndexRowsInternal);
    vpr_free_int(&ctx_->tr.hessIndexColsInternal);
    vpr_free_double(&ctx_->tr.hessInternal);
    VPR_free(&ctx_);
  }
  VPR_context *get() const { return ctx_; }

 private:
  VPR_context *ctx_;
};

inline int numSlackRows(const Problem &p) { return p.numIneq + (int)p.bounds.size(); }

// Lays the problem out in ctx (sizes, Jacobian, slacks, Hessian of the internal problem).
inline void layOut(VPR_context *ctx, const Problem &p) {
  BarrierData &b = ctx->ps.bar;
  ctx->opt.hessopt = p.hessopt;
  ctx->tr.nInternal = p.n;
  b.numX = p.n;
  b.numXElastic = p.n;
  b.numEqRows = p.numEq;
  b.numIneqRows = p.numIneq;
  b.coneDimTotal = 0;
  b.numConRows = p.numEq + p.numIneq;
  b.numFixedRows = (int)p.fixedVars.size();
  b.numBndRows = (int)p.bounds.size();
  b.numSlacks = b.numIneqRows + b.numBndRows;
  b.numPrimal = b.numX + b.numSlacks;
  b.barNumRows = b.numConRows + b.numFixedRows + b.numBndRows;
  b.kktForm = b.augForm = p.form;
  b.kktOrder = b.augOrder =
      p.form == 2 ? b.numX + b.numConRows + b.numFixedRows : b.numX + b.barNumRows;
  b.kktSolverKind = b.augSolverKind = p.kind;
  // Barrier Jacobian: x entries of equality/inequality rows, fixed rows, bound rows, then the
  // slack entries (-s) of the inequality and bound rows.
  std::vector<Entry> J = p.jac;
  for (size_t k = 0; k < p.fixedVars.size(); k++)
    J.push_back({b.numConRows + (int)k, p.fixedVars[k], 1.0});
  const int firstBnd = b.numConRows + b.numFixedRows;
  for (size_t k = 0; k < p.bounds.size(); k++)
    J.push_back({firstBnd + (int)k, p.bounds[k].var, p.bounds[k].lower ? 1.0 : -1.0});
  for (int k = 0; k < p.numIneq; k++) J.push_back({p.numEq + k, p.n + k, -p.slack[(size_t)k]});
  for (size_t k = 0; k < p.bounds.size(); k++)
    J.push_back({firstBnd + (int)k, p.n + p.numIneq + (int)k, -p.slack[(size_t)p.numIneq + k]});
  b.jacNnz = (long long)J.size();
  vpr_malloc_double(ctx, &b.jacBar, J.size() + 1);
  vpr_malloc_int(ctx, &b.jacRow, J.size() + 1);
  vpr_malloc_int(ctx, &b.jacCol, J.size() + 1);
  for (size_t k = 0; k < J.size(); k++) {
    b.jacBar[k] = J[k].val;
    b.jacRow[k] = J[k].row + 1;
    b.jacCol[k] = J[k].col + 1;
  }
  vpr_malloc_double(ctx, &b.xBar, (uint64_t)b.numPrimal + 1);
  for (int i = 0; i < p.n; i++) b.xBar[i] = p.x[(size_t)i];
  vpr_malloc_double(ctx, &b.slackDiag, (uint64_t)b.numSlacks + 1);
  for (int k = 0; k < b.numSlacks; k++) {
    b.xBar[p.n + k] = p.slack[(size_t)k];
    b.slackDiag[k] = p.slack[(size_t)k] * p.lambda[(size_t)k];
  }
  vpr_malloc_int(ctx, &b.bndRowVar, (uint64_t)b.numBndRows + 1);
  for (int k = 0; k < b.numBndRows; k++) b.bndRowVar[k] = p.bounds[(size_t)k].var + 1;
  ctx->tr.nnzHInternal = (long long)p.hess.size();
  vpr_malloc_int(ctx, &ctx->tr.hessIndexRowsInternal, p.hess.size() + 1);
  vpr_malloc_int(ctx, &ctx->tr.hessIndexColsInternal, p.hess.size() + 1);
  vpr_malloc_double(ctx, &ctx->tr.hessInternal, p.hess.size() + 1);
  for (size_t k = 0; k < p.hess.size(); k++) {
    ctx->tr.hessIndexRowsInternal[k] = p.hess[k].row;
    ctx->tr.hessIndexColsInternal[k] = p.hess[k].col;
    ctx->tr.hessInternal[k] = p.hess[k].val;
  }
  b.barMu = 0.1;
  b.kktNeedsAnalysis = 1;
  barrierLinSysAllocate(ctx, 1);
}

// Full barrier Jacobian (barNumRows x numPrimal) of the description.
inline Mat fullJacobian(const Problem &p) {
  const int nb = (int)p.bounds.size(), nf = (int)p.fixedVars.size();
  const int rows = p.numEq + p.numIneq + nf + nb, np = p.n + p.numIneq + nb;
  Mat J((size_t)rows, Vec((size_t)np, 0.0));
  for (const Entry &e : p.jac) J[(size_t)e.row][(size_t)e.col] += e.val;
  for (int k = 0; k < nf; k++) J[(size_t)(p.numEq + p.numIneq + k)][(size_t)p.fixedVars[(size_t)k]] = 1.0;
  const int fb = p.numEq + p.numIneq + nf;
  for (int k = 0; k < nb; k++)
    J[(size_t)(fb + k)][(size_t)p.bounds[(size_t)k].var] = p.bounds[(size_t)k].lower ? 1.0 : -1.0;
  for (int k = 0; k < p.numIneq; k++) J[(size_t)(p.numEq + k)][(size_t)(p.n + k)] = -p.slack[(size_t)k];
  for (int k = 0; k < nb; k++)
    J[(size_t)(fb + k)][(size_t)(p.n + p.numIneq + k)] = -p.slack[(size_t)(p.numIneq + k)];
  return J;
}

// Dense x-part Hessian (symmetric) of the description.
inline Mat denseHessian(const Problem &p) {
  Mat H((size_t)p.n, Vec((size_t)p.n, 0.0));
  for (const Entry &e : p.hess) {
    H[(size_t)e.row][(size_t)e.col] = e.val;
    H[(size_t)e.col][(size_t)e.row] = e.val;
  }
  return H;
}

// The stored upper triangle of the KKT or augmented matrix, expanded to a dense symmetric matrix.
inline Mat expandStored(VPR_context *ctx, bool kkt) {
  const BarrierData &b = ctx->ps.bar;
  const BarrierLinSys &L = b.lin;
  const long long order = kkt ? b.kktOrder : b.augOrder;
  const long long nnz = kkt ? b.kktNnz : b.augNnz;
  const double *val = kkt ? L.kktVal : L.augVal;
  Mat K((size_t)order, Vec((size_t)order, 0.0));
  auto add = [&](long long i, long long j, double v) {
    K[(size_t)i][(size_t)j] += v;
    if (i != j) K[(size_t)j][(size_t)i] += v;
  };
  if ((kkt ? b.kktSolverKind : b.augSolverKind) == LINSOLVER_MKLPARDISO) {
    const long long *rp = kkt ? L.kktRowPtr : L.augRowPtr;
    const long long *ci = kkt ? L.kktColIdx : L.augColIdx;
    EXPECT_EQ(rp[order], nnz + 1);
    for (long long i = 0; i < order; i++)
      for (long long q = rp[i] - 1; q < rp[i + 1] - 1; q++) {
        EXPECT_GE(ci[q] - 1, i) << "entry below the diagonal in segment " << i;
        if (q > rp[i] - 1) {
          EXPECT_LT(ci[q - 1], ci[q]) << "columns not ascending in " << i;
        }
        add(i, ci[q] - 1, val[q]);
      }
  } else {
    const int32_t *irn = kkt ? L.kktIrn : L.augIrn, *jcn = kkt ? L.kktJcn : L.augJcn;
    for (long long q = 0; q < nnz; q++) add(irn[q] - 1, jcn[q] - 1, val[q]);
  }
  return K;
}

inline double maxAbsDiff(const Mat &A, const Mat &B) {
  double d = 0.0;
  for (size_t i = 0; i < A.size(); i++)
    for (size_t j = 0; j < A[i].size(); j++) d = std::max(d, std::fabs(A[i][j] - B[i][j]));
  return d;
}

inline double norm2(const Vec &v) {
  double s = 0.0;
  for (double x : v) s += x * x;
  return std::sqrt(s);
}

// A random problem with every kind of row (formulation 1) or bound rows only (formulation 2).
// The Hessian is diagonally dominant (convex) unless nonconvex is set; diagonal entry 1 is left
// out of the pattern when dropDiag is set.
inline Problem randomProblem(unsigned seed, int form, bool nonconvex = false,
                             bool dropDiag = false) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.5, 2.0);
  Problem p;
  p.n = 6;
  p.form = form;
  for (int i = 0; i < p.n; i++) {
    if (!(dropDiag && i == 1)) p.hess.push_back({i, i, (nonconvex && i == 2) ? -4.0 : 4.0 + pos(gen)});
    if (i + 2 < p.n) p.hess.push_back({i, i + 2, 0.5 * u(gen)});
  }
  if (form == 1) {
    p.numEq = 2;
    p.numIneq = 2;
    for (int r = 0; r < p.numEq + p.numIneq; r++)
      for (int j = 0; j < p.n; j++)
        if ((r + j) % 3 != 2) p.jac.push_back({r, j, u(gen) + (j == r ? 2.0 : 0.0)});
    p.fixedVars = {5};
    p.bounds = {{0, 1}, {0, 0}, {3, 1}};
  } else {
    p.bounds = {{0, 1}, {0, 0}, {2, 0}, {4, 1}};
  }
  p.x.resize((size_t)p.n);
  for (double &v : p.x) v = u(gen);
  const int ns = numSlackRows(p);
  p.slack.resize((size_t)ns);
  p.lambda.resize((size_t)ns);
  for (int k = 0; k < ns; k++) {
    p.slack[(size_t)k] = pos(gen);
    p.lambda[(size_t)k] = pos(gen);
  }
  return p;
}

// The full primal-dual KKT matrix [W J^T; J -D] over the whole primal vector (W: Hessian plus
// delta_w on x, slackDiag on the slacks; D: delta_c by row kind) and its residual.
struct FullSystem {
  Mat K;
  explicit FullSystem(const Problem &p, double hessPert = 0.0) {
    Mat J = fullJacobian(p);
    const size_t rows = J.size(), np = J.empty() ? (size_t)p.n : J[0].size();
    K.assign(np + rows, Vec(np + rows, 0.0));
    Mat H = denseHessian(p);
    for (int i = 0; i < p.n; i++) {
      for (int j = 0; j < p.n; j++) K[(size_t)i][(size_t)j] = H[(size_t)i][(size_t)j];
      K[(size_t)i][(size_t)i] += hessPert;
    }
    for (int k = 0; k < numSlackRows(p); k++)
      K[(size_t)(p.n + k)][(size_t)(p.n + k)] = p.slack[(size_t)k] * p.lambda[(size_t)k];
    for (size_t r = 0; r < rows; r++)
      for (size_t j = 0; j < np; j++) {
        K[np + r][j] = J[r][j];
        K[j][np + r] = J[r][j];
      }
  }
  // ||K [dx; -dlambda] - rhs|| / ||rhs||.
  double relResidual(const Vec &dx, const Vec &dlambda, const Vec &rhs) const {
    Vec z(dx);
    for (double v : dlambda) z.push_back(-v);
    Vec r(rhs);
    for (size_t i = 0; i < K.size(); i++)
      for (size_t j = 0; j < K.size(); j++) r[i] -= K[i][j] * z[j];
    return norm2(r) / norm2(rhs);
  }
};

// Runs body with the error exit armed; returns the code (0 when body returned normally).
inline int guarded(VPR_context *ctx, const std::function<void()> &body) {
  return vpr_guard(ctx, [&]() {
    body();
    return 0;
  });
}

}  // namespace linsys_test
