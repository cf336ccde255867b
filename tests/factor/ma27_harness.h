// Runs of the MA27 analysis, factorization and solve on a test pattern, with the factor arrays
// either in plain vectors (no growth possible) or in the arrays of one barrier system of a
// context (selector 1 or 2), so that the factorization can grow them. Plain arrays carry a guard
// zone behind their nominal length that the routines must leave untouched.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "factor/factor_toolkit.h"
#include "factor/ma27.h"
#include "interior/linsys/kkt.h"

namespace ma27_test {

using factor_tk::Pattern;

const hslint kGuard = 64;
const double kGuardReal = 12345.678;
const hslint kGuardInt = -777777;

struct ContextHolder {
  VPR_context *ctx = nullptr;
  ContextHolder() {
    int status = 0;
    ctx = vpr_new_basic(nullptr, nullptr, &status);
    ctx->ps.hslGrowthDivisor = 4;
  }
  ~ContextHolder() {
    BarrierLinSys &L = ctx->ps.bar.lin;
    vpr_free_work_double(&L.augFact);
    vpr_free_work_double(&L.kktFact);
    vpr_free_work_hslint(&L.augIfact);
    vpr_free_work_hslint(&L.kktIfact);
    VPR_free(&ctx);
  }
};

struct Ma27 {
  Pattern p;
  hslint n = 0, nz = 0;
  std::vector<hslint> icntl = std::vector<hslint>(30), info = std::vector<hslint>(40);
  std::vector<double> cntl = std::vector<double>(5);
  std::vector<hslint> ikeep, iw1;
  hslint nsteps = 0, maxfrt = 0;
  double ops = 0.0;
  // plain factor arrays (selector 0)
  std::vector<double> aPlain;
  std::vector<hslint> iwPlain;
  hslint la = 0, liw = 0;
  // context arrays (selector 1 or 2)
  ContextHolder holder;
  int selector = 0;

  explicit Ma27(const Pattern &pattern) : p(pattern), n(pattern.n), nz(pattern.ne()) {
    vpr_ma27id_(icntl.data(), cntl.data());
    icntl[0] = 0;  // no printing in tests
    icntl[1] = 0;
    const hslint cols = n > 0 ? n : 1;
    ikeep.assign(3 * cols, 0);
    iw1.assign(2 * cols, 0);
  }

  hslint analysisBound(hslint iflag) const { return (iflag == 1 ? nz : 2 * nz) + 3 * n + 1; }

  // Analysis with IW of length liwA (default: the smallest accepted), guarded behind it.
  void analyse(hslint iflag = 0, hslint liwA = -1) {
    if (liwA < 0) liwA = analysisBound(iflag);
    std::vector<hslint> iw(static_cast<size_t>(liwA + kGuard), kGuardInt);
    vpr_ma27ad_(&n, &nz, p.irn.data(), p.jcn.data(), iw.data(), &liwA, ikeep.data(), iw1.data(), &nsteps, &iflag,
                icntl.data(), cntl.data(), info.data(), &ops);
    for (hslint k = liwA; k < liwA + kGuard; k++) ASSERT_EQ(iw[k], kGuardInt) << "analysis wrote beyond LIW";
  }

  double *a() { return selector == 0 ? aPlain.data() : sysFact(); }
  hslint *iw() { return selector == 0 ? iwPlain.data() : sysIfact(); }
  hslint *laField() { return selector == 0 ? &la : (selector == 1 ? &L().augLfact : &L().kktLfact); }
  hslint *liwField() { return selector == 0 ? &liw : (selector == 1 ? &L().augLifact : &L().kktLifact); }
  BarrierLinSys &L() { return holder.ctx->ps.bar.lin; }
  double *sysFact() { return selector == 1 ? L().augFact : L().kktFact; }
  hslint *sysIfact() { return selector == 1 ? L().augIfact : L().kktIfact; }

  // Factor arrays of the given lengths for the selector; values copied into A(1..NZ).
  void arrays(int sel, hslint laLen, hslint liwLen) {
    selector = sel;
    if (sel == 0) {
      la = laLen;
      liw = liwLen;
      aPlain.assign(static_cast<size_t>(laLen + kGuard), kGuardReal);
      iwPlain.assign(static_cast<size_t>(liwLen + kGuard), kGuardInt);
    } else {
      double **f = sel == 1 ? &L().augFact : &L().kktFact;
      hslint **i = sel == 1 ? &L().augIfact : &L().kktIfact;
      vpr_malloc_work_double(holder.ctx, f, static_cast<uint64_t>(laLen));
      vpr_malloc_work_hslint(holder.ctx, i, static_cast<uint64_t>(liwLen));
      *laField() = laLen;
      *liwField() = liwLen;
    }
  }

  void factor(const std::vector<double> &v) {
    std::copy(v.begin(), v.end(), a());
    int sel = selector;
    vpr_ma27bd_(&n, &nz, p.irn.data(), p.jcn.data(), a(), laField(), iw(), liwField(), ikeep.data(), &nsteps, &maxfrt,
                iw1.data(), icntl.data(), cntl.data(), info.data(), holder.ctx, &sel);
    if (selector == 0) checkGuards();
  }

  void checkGuards() {
    for (hslint k = la; k < la + kGuard; k++) ASSERT_EQ(aPlain[k], kGuardReal) << "factorization wrote beyond LA";
    for (hslint k = liw; k < liw + kGuard; k++) ASSERT_EQ(iwPlain[k], kGuardInt) << "factorization wrote beyond LIW";
  }

  // Analysis and factorization with arrays of the forecast lengths (INFO(5), INFO(6)).
  void analyseAndFactor(const std::vector<double> &v, int sel = 0) {
    analyse();
    ASSERT_GE(info[0], 0);
    arrays(sel, info[4], info[5]);
    factor(v);
  }

  std::vector<double> solve(std::vector<double> b) {
    std::vector<double> w(static_cast<size_t>(maxfrt > 0 ? maxfrt : 1));
    std::vector<hslint> work(static_cast<size_t>(nsteps > 0 ? nsteps : 1));
    std::vector<hslint> solveInfo(40);
    vpr_ma27cd_(&n, a(), laField(), iw(), liwField(), w.data(), &maxfrt, b.data(), work.data(), &nsteps, icntl.data(),
                solveInfo.data());
    return b;
  }

  std::vector<hslint> pivotOrder() const { return std::vector<hslint>(ikeep.begin(), ikeep.begin() + n); }
  hslint ikeepAt(hslint i, hslint col) const { return ikeep[static_cast<size_t>((i - 1) + (col - 1) * n)]; }
};

// Max-norm of A x - b relative to |A| |x| + |b|.
inline double relativeResidual(const Pattern &p, const std::vector<double> &v, const std::vector<double> &x,
                               const std::vector<double> &b) {
  const std::vector<double> ax = factor_tk::symMatVec(p, v, x);
  std::vector<double> absv(v.size()), absx(x.size());
  for (size_t k = 0; k < v.size(); k++) absv[k] = std::fabs(v[k]);
  for (size_t k = 0; k < x.size(); k++) absx[k] = std::fabs(x[k]);
  const std::vector<double> scale = factor_tk::symMatVec(p, absv, absx);
  double worst = 0.0;
  for (size_t i = 0; i < b.size(); i++)
    worst = std::max(worst, std::fabs(ax[i] - b[i]) / (scale[i] + std::fabs(b[i]) + 1e-300));
  return worst;
}

}  // namespace ma27_test
