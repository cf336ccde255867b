// Test support of the MA57 numerical factorization: one analysis + factorization run with
// chosen controls, a reader of the factor format that rebuilds P^T L D L^T P densely, the inertia
// of D, and a solve written directly from the block records (independent of the library's).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "context/context.h"
#include "factor/factor_toolkit.h"
#include "factor/ma57.h"
#include "vorpex.h"

namespace ma57_test {

using factor_tk::Pattern;

// A context for the factorization (it reads negPivotLimit only).
struct Ctx {
  VPR_context *ctx;
  explicit Ctx(long long negLimit = -1) : ctx(VPR_new()) { setLimit(negLimit); }
  ~Ctx() { VPR_free(&ctx); }
  void setLimit(long long negLimit) { ctx->ps.negPivotLimit = negLimit < 0 ? 2147483647 : static_cast<int>(negLimit); }
  Ctx(const Ctx &) = delete;
  Ctx &operator=(const Ctx &) = delete;
};

struct FacRun {
  Pattern pat;
  std::vector<double> val;
  hslint n = 0, ne = 0, lkeep = 0, lfact = 0, lifact = 0;
  std::vector<hslint> keep, iwork, icntl, info, ifact;
  std::vector<double> cntl, rinfo, fact;
  hslint I(int k) const { return info[k - 1]; }
  hslint IF(hslint k) const { return ifact[k - 1]; }
};

// Controls of the callers (ordering 2, no scaling, no restart), then the overrides.
inline FacRun analyse(const Pattern &p, const std::vector<double> &v,
                   const std::vector<std::pair<int, hslint>> &icntlOverrides = {}) {
  FacRun r;
  r.pat = p;
  r.val = v;
  r.n = p.n;
  r.ne = p.ne();
  r.icntl.assign(20, 0);
  r.cntl.assign(5, 0.0);
  vpr_ma57id_(r.cntl.data(), r.icntl.data());
  r.icntl[5] = 2;
  r.icntl[14] = 0;
  r.icntl[15] = 0;
  for (auto &o : icntlOverrides) r.icntl[o.first - 1] = o.second;
  r.lkeep = ma57MinLkeep(r.n, r.ne);
  r.keep.assign(static_cast<size_t>(r.lkeep), 0);
  r.iwork.assign(static_cast<size_t>(5 * r.n), 0);
  r.info.assign(40, 0);
  r.rinfo.assign(20, 0.0);
  hslint n = r.n, ne = r.ne, lk = r.lkeep;
  vpr_ma57ad_(&n, &ne, r.pat.irn.data(), r.pat.jcn.data(), &lk, r.keep.data(), r.iwork.data(), r.icntl.data(),
              r.info.data(), r.rinfo.data());
  r.lfact = r.info[8];
  r.lifact = r.info[9];
  return r;
}

inline void factor(FacRun &r, VPR_context *ctx) {
  if (static_cast<hslint>(r.fact.size()) < r.lfact) r.fact.resize(static_cast<size_t>(r.lfact), 0.0);
  if (static_cast<hslint>(r.ifact.size()) < r.lifact) r.ifact.resize(static_cast<size_t>(r.lifact), 0);
  hslint n = r.n, ne = r.ne, lf = r.lfact, li = r.lifact, lk = r.lkeep;
  vpr_ma57bd_(&n, &ne, r.val.data(), r.fact.data(), &lf, r.ifact.data(), &li, &lk, r.keep.data(), r.iwork.data(),
              r.icntl.data(), r.cntl.data(), r.info.data(), r.rinfo.data(), ctx);
}

// Factorization with the analysis' forecasts, enlarging and resuming as the callers do.
inline void factorGrowing(FacRun &r, VPR_context *ctx, int *restarts = nullptr) {
  r.icntl[7] = 1;
  factor(r, ctx);
  for (int guard = 0; guard < 200 && (r.I(1) == 10 || r.I(1) == 11); guard++) {
    if (restarts) (*restarts)++;
    hslint n = r.n, ic = r.I(1) == 10 ? 0 : 1;
    if (ic == 0) {
      hslint old = r.lfact, len = old + old / 4 + 1;
      r.fact.resize(static_cast<size_t>(len), 0.0);
      vpr_ma57ed_(&n, &ic, r.keep.data(), r.fact.data(), &old, r.fact.data(), &len, r.ifact.data(), &r.lifact,
                  r.ifact.data(), &r.lifact, r.info.data());
      r.lfact = len;
    } else {
      hslint old = r.lifact, len = old + old / 4 + 1;
      r.ifact.resize(static_cast<size_t>(len), 0);
      vpr_ma57ed_(&n, &ic, r.keep.data(), r.fact.data(), &r.lfact, r.fact.data(), &r.lfact, r.ifact.data(), &old,
                  r.ifact.data(), &len, r.info.data());
      r.lifact = len;
    }
    factor(r, ctx);
  }
}

// The factors as dense pieces: per block the variables, L (nc x nr, unit diagonal) and D.
struct Block {
  std::vector<hslint> var;   // absolute variable indices, pivots first
  std::vector<bool> neg;     // index stored negated (2x2 member)
  hslint nr = 0;
  std::vector<double> L;     // column-major nc x nr
  std::vector<double> D;     // nr x nr, block diagonal
  std::vector<double> Dinv;  // nr x nr, as stored
};

inline std::vector<Block> readFactors(const FacRun &r) {
  std::vector<Block> out;
  const hslint nblk = r.IF(3);
  hslint pos = 4, data = 1, area = r.IF(1);
  auto F = [&](hslint i) { return r.fact[static_cast<size_t>(i - 1)]; };
  for (hslint b = 0; b < nblk; b++) {
    Block bl;
    const hslint nc = r.IF(pos), nr = r.IF(pos + 1);
    bl.nr = nr;
    for (hslint j = 0; j < nc; j++) {
      hslint v = r.IF(pos + 2 + j);
      bl.var.push_back(std::llabs(v));
      bl.neg.push_back(v < 0);
    }
    bl.L.assign(static_cast<size_t>(nc * nr), 0.0);
    bl.D.assign(static_cast<size_t>(nr * nr), 0.0);
    bl.Dinv.assign(static_cast<size_t>(nr * nr), 0.0);
    hslint col = data;
    for (hslint j = 0; j < nr; j++) {
      bl.L[j + j * nc] = 1.0;
      bl.Dinv[j + j * nr] = F(col);
      for (hslint i = j + 1; i < nr; i++) bl.L[i + j * nc] = F(col + i - j);
      col += nr - j;
    }
    for (hslint j = 0; j < nr; j++)
      for (hslint i = nr; i < nc; i++) bl.L[i + j * nc] = -F(col + (i - nr) + j * (nc - nr));
    for (hslint j = 0; j < nr;) {
      if (bl.neg[j]) {
        const double d11 = bl.Dinv[j + j * nr], d22 = bl.Dinv[(j + 1) + (j + 1) * nr], d21 = F(area++);
        bl.Dinv[(j + 1) + j * nr] = bl.Dinv[j + (j + 1) * nr] = d21;
        const double det = d11 * d22 - d21 * d21;
        bl.D[j + j * nr] = d22 / det;
        bl.D[(j + 1) + (j + 1) * nr] = d11 / det;
        bl.D[(j + 1) + j * nr] = bl.D[j + (j + 1) * nr] = -d21 / det;
        j += 2;
      } else {
        bl.D[j + j * nr] = 1.0 / bl.Dinv[j + j * nr];
        j += 1;
      }
    }
    data += nr * (nr + 1) / 2 + (nc - nr) * nr;
    pos += nc + 2;
    out.push_back(bl);
  }
  return out;
}

// Dense sum over the blocks of L_b D_b L_b^T, in the original numbering (n x n column-major).
inline std::vector<double> reconstruct(const FacRun &r) {
  const hslint n = r.n;
  std::vector<double> a(static_cast<size_t>(n * n), 0.0);
  for (const Block &b : readFactors(r)) {
    const hslint nc = static_cast<hslint>(b.var.size()), nr = b.nr;
    std::vector<double> LD(static_cast<size_t>(nc * nr), 0.0);  // L_b D_b
    for (hslint i = 0; i < nc; i++)
      for (hslint j = 0; j < nr; j++)
        for (hslint k = 0; k < nr; k++) LD[i + j * nc] += b.L[i + k * nc] * b.D[k + j * nr];
    for (hslint i = 0; i < nc; i++)
      for (hslint j = 0; j < nc; j++) {
        double s = 0.0;
        for (hslint k = 0; k < nr; k++) s += LD[i + k * nc] * b.L[j + k * nc];
        a[(b.var[i] - 1) + (b.var[j] - 1) * n] += s;
      }
  }
  return a;
}

inline factor_tk::Inertia inertiaOfD(const FacRun &r) {
  factor_tk::Inertia in;
  for (const Block &b : readFactors(r)) {
    for (hslint j = 0; j < b.nr;) {
      if (b.neg[j]) {
        const hslint nr = b.nr;
        const double d11 = b.D[j + j * nr], d22 = b.D[(j + 1) + (j + 1) * nr], d21 = b.D[(j + 1) + j * nr];
        const double det = d11 * d22 - d21 * d21;
        if (det < 0) { in.pos++; in.neg++; }
        else if (d11 > 0) in.pos += 2;
        else in.neg += 2;
        j += 2;
      } else {
        (b.D[j + j * b.nr] > 0 ? in.pos : in.neg)++;
        j += 1;
      }
    }
  }
  return in;
}

// x = A^-1 b through the block records: forward by columns, D^-1 as stored, backward.
inline std::vector<double> solveWithFactors(const FacRun &r, std::vector<double> y) {
  std::vector<Block> blocks = readFactors(r);
  for (const Block &b : blocks) {
    const hslint nc = static_cast<hslint>(b.var.size());
    for (hslint j = 0; j < b.nr; j++)
      for (hslint i = j + 1; i < nc; i++) y[b.var[i] - 1] -= b.L[i + j * nc] * y[b.var[j] - 1];
  }
  for (const Block &b : blocks) {
    std::vector<double> t(static_cast<size_t>(b.nr), 0.0);
    for (hslint i = 0; i < b.nr; i++)
      for (hslint j = 0; j < b.nr; j++) t[i] += b.Dinv[i + j * b.nr] * y[b.var[j] - 1];
    for (hslint i = 0; i < b.nr; i++) y[b.var[i] - 1] = t[i];
  }
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    const Block &b = *it;
    const hslint nc = static_cast<hslint>(b.var.size());
    for (hslint j = b.nr - 1; j >= 0; j--)
      for (hslint i = j + 1; i < nc; i++) y[b.var[j] - 1] -= b.L[i + j * nc] * y[b.var[i] - 1];
  }
  return y;
}

// Largest |A - P^T L D L^T P| relative to the largest |A|.
inline double reconstructionError(const FacRun &r) {
  std::vector<double> a = factor_tk::toDense(r.pat, r.val), b = reconstruct(r);
  double amax = 0.0, err = 0.0;
  for (size_t k = 0; k < a.size(); k++) {
    amax = std::max(amax, std::fabs(a[k]));
    err = std::max(err, std::fabs(a[k] - b[k]));
  }
  return err / std::max(amax, 1e-300);
}

}  // namespace ma57_test
