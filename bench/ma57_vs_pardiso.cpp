// MA57 (analysis, factorization, solve) against the math kernel library's sparse direct solver
// (symmetric indefinite, phases 11, 22, 33, with the controls the interior point gives it) on the
// same matrices, both at one thread, the side that runs first alternating: 2-D grid
// Laplacians (k = 64..1024), 3-D grid Laplacians (k = 10..50) and random sparse KKT matrices
// [H A^T; A 0] (H diagonally dominant, A of full row rank: inertia (nh, m, 0)).
//
// No time is printed unless both solutions have relative residuals <= 1e-8 and the two sides
// find the same (known) number of negative eigenvalues.
// For each matrix: median (min-max) of the three phase times of both sides over alternating
// repetitions, the ratios ours/reference, the entries of the factors of both, our delayed pivots
// and 2x2 pivots, the reference's perturbed pivots, the negative eigenvalues found by both
// (and the known count), and the relative residuals of both solutions. A second table gives
// our factorization time for the block sizes ICNTL(11) = 8, 16, 32, 64.
//
// Usage: bench_ma57_vs_pardiso [max_order [reps [family]]] (defaults 1.1e6, 5, every family;
// family one of 2d, 3d, kkt, block).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "factor/ma57.h"
#include "interior/linsys/linsys_common.h"
#include "linalg/blas.h"
#include "platform/mkl_loader.h"
#include "platform/mkl_pardiso.h"
#include "platform/platform.h"

namespace {

using Matrix = BenchSymMatrix;
using Stat = BenchTimes;

Matrix grid2d(int k) {
  Matrix m;
  m.name = "2d k=" + std::to_string(k);
  m.n = (hslint)k * k;
  m.knownNeg = 0;
  for (int y = 0; y < k; y++)
    for (int x = 0; x < k; x++) {
      int id = 1 + x + k * y;
      m.add(id, id, 4.5);
      if (x > 0) m.add(id, id - 1, -1.0);
      if (y > 0) m.add(id, id - k, -1.0);
    }
  return m;
}

// [H A^T; A 0]: H with 3 random couplings per row within +-60 and a dominant diagonal; A with
// 4 entries per row near its centre column, one of them a dominant entry on its own column so
// that A has full row rank. m = nh / 2.
Matrix kkt(int nh) {
  const int mrows = nh / 2, w = 60;
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> off(-w, w);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix m;
  m.name = "kkt nh=" + std::to_string(nh);
  m.n = nh + mrows;
  m.knownNeg = mrows;
  std::vector<std::vector<int>> seen(m.n + 1);
  auto addOnce = [&](int i, int j, double v) {
    int a = std::max(i, j), b = std::min(i, j);
    for (int q : seen[a])
      if (q == b) return;
    seen[a].push_back(b);
    m.add(a, b, v);
  };
  for (int i = 1; i <= nh; i++) {
    addOnce(i, i, 8.0 + u(rng));
    for (int t = 0; t < 3; t++) {
      int j = i + off(rng);
      if (j >= 1 && j <= nh && j != i) addOnce(i, j, u(rng));
    }
  }
  for (int r = 1; r <= mrows; r++) {
    const int centre = 2 * r - 1;  // distinct per row
    addOnce(nh + r, centre, 4.0 + u(rng));
    for (int t = 0; t < 3; t++) {
      int j = centre + off(rng);
      if (j >= 1 && j <= nh && j != centre) addOnce(nh + r, j, u(rng));
    }
  }
  return m;
}

// ---- our side ----------------------------------------------------------------------------

struct Ours {
  VPR_context *ctx;
  const Matrix &m;
  hslint n, ne, lkeep, lfact = 0, lifact = 0;
  hslint icntl[20], info[40];
  double cntl[5], rinfo[20];
  std::vector<hslint> keep, iwork, ifact;
  std::vector<double> fact, x, w;
  std::vector<hslint> iw;
  bool ok = true;

  Ours(VPR_context *c, const Matrix &mat, hslint blockSize) : ctx(c), m(mat), n(mat.n), ne((hslint)mat.val.size()) {
    vpr_ma57id_(cntl, icntl);
    icntl[5] = 2;   // approximate minimum degree, as the interior-point systems
    icntl[7] = 1;   // resumable shortage of space
    icntl[10] = blockSize;
    icntl[14] = 0;  // no scaling, as every caller
    lkeep = ma57MinLkeep(n, ne);
    keep.assign(lkeep, 0);
    iwork.assign(5 * n, 0);
    w.assign(n, 0.0);
    iw.assign(n, 0);
  }
  void analyse() {
    std::vector<int> irn = m.irn, jcn = m.jcn;
    vpr_ma57ad_(&n, &ne, irn.data(), jcn.data(), &lkeep, keep.data(), iwork.data(), icntl, info, rinfo);
    if (lfact == 0) {
      lfact = info[8] + info[8] / 4;
      lifact = info[9] + info[9] / 4;
      fact.assign(lfact, 0.0);
      ifact.assign(lifact, 0);
    }
  }
  void factor() {
    ctx->ps.negPivotLimit = static_cast<int32_t>(n + 1);  // never stop on the count
    double *a = const_cast<double *>(m.val.data());  // read only
    for (;;) {
      vpr_ma57bd_(&n, &ne, a, fact.data(), &lfact, ifact.data(), &lifact, &lkeep, keep.data(), iwork.data(),
                  icntl, cntl, info, rinfo, ctx);
      if (info[0] == 10) {
        hslint nl = lfact + lfact / 4, ic = 0, old = lfact;
        fact.resize(nl);
        vpr_ma57ed_(&n, &ic, keep.data(), fact.data(), &old, fact.data(), &nl, ifact.data(), &lifact, ifact.data(),
                    &lifact, info);
        lfact = nl;
        continue;
      }
      if (info[0] == 11) {
        hslint nl = lifact + lifact / 4, ic = 1, old = lifact;
        ifact.resize(nl);
        vpr_ma57ed_(&n, &ic, keep.data(), fact.data(), &lfact, fact.data(), &lfact, ifact.data(), &old, ifact.data(),
                    &nl, info);
        lifact = nl;
        continue;
      }
      break;
    }
    if (info[0] < 0) ok = false;
  }
  void solve(const std::vector<double> &b) {
    x = b;
    hslint job = 1, nrhs = 1, lw = n;
    hslint sinfo[40];
    vpr_ma57cd_(&job, &n, fact.data(), &lfact, ifact.data(), &lifact, &nrhs, x.data(), &n, w.data(), &lw, iw.data(),
                icntl, sinfo, ctx);
    if (sinfo[0] < 0) ok = false;
  }
};

// ---- reference side -----------------------------------------------------------------------

struct Reference {
  const Matrix &m;
  long long n;
  std::vector<long long> ia, ja, perm;
  std::vector<double> a, x;
  void *pt[64] = {};
  long long iparm[64] = {};
  long long mtype = -2, maxfct = 1, mnum = 1, nrhs = 1, msglvl = 0, error = 0;
  bool ok = true;

  Reference(VPR_context *ctx, const Matrix &mat) : m(mat), n(mat.n) {
    // Upper triangle by rows (= lower by columns), sorted.
    std::vector<std::vector<std::pair<long long, double>>> rows(n + 1);
    for (size_t k = 0; k < m.val.size(); k++) rows[m.jcn[k]].push_back({m.irn[k], m.val[k]});
    ia.assign(n + 1, 1);
    for (long long i = 1; i <= n; i++) {
      auto &r = rows[i];
      std::sort(r.begin(), r.end());
      if (r.empty() || r[0].first != i) r.insert(r.begin(), {i, 0.0});  // the solver wants every diagonal
      for (auto &e : r) {
        ja.push_back(e.first);
        a.push_back(e.second);
      }
      ia[i] = (long long)ja.size() + 1;
    }
    ia[0] = 1;
    perm.assign(n, 0);
    platformPardisoInit(pt, &mtype, iparm);
    // The controls the interior point gives the solver on its KKT matrices: minimum-degree
    // ordering, scaling and weighted matching, pivot perturbation 1e-12, 1x1 and 2x2 pivots.
    // Its defaults perturb the pivots of the zero block and return residuals of 1e2-1e6 there.
    linSysPardisoControls(ctx, iparm);
    iparm[34] = 0;   // 1-based indices
    iparm[17] = -1;  // report the factor entries
  }
  ~Reference() {
    long long phase = -1;
    platformPardiso64(pt, &maxfct, &mnum, &mtype, &phase, &n, nullptr, ia.data(), ja.data(), perm.data(), &nrhs, iparm,
                      &msglvl, nullptr, nullptr, &error);
  }
  void run(long long phase, double *b = nullptr) {
    platformPardiso64(pt, &maxfct, &mnum, &mtype, &phase, &n, a.data(), ia.data(), ja.data(), perm.data(), &nrhs,
                      iparm, &msglvl, b, b ? x.data() : nullptr, &error);
    if (error != 0) ok = false;
  }
  std::vector<double> bb;
  void solve(const std::vector<double> &b) {
    bb = b;
    x.resize(n);
    run(33, bb.data());
  }
};

// Processor time of the process: both sides run in one thread, so that the figures do not
// depend on the load of this shared machine.
template <class F>
double timed(F &&f) {
  const double t0 = benchCpuNow();
  f();
  return benchCpuNow() - t0;
}

void row(const Matrix &m, int reps, VPR_context *ctx) {
  std::vector<double> b(m.n);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (double &v : b) v = u(rng);
  Ours ours(ctx, m, 16);
  Reference ref(ctx, m);
  Stat oa, of, os, ra, rf, rs;
  // One untimed round first: both sides allocate their storage and touch it once.
  ours.analyse();
  ours.factor();
  ref.run(11);
  ref.run(22);
  for (int r = 0; r < reps; r++) {  // the side that goes first alternates
    auto oursPhases = [&] {
      oa.t.push_back(timed([&] { ours.analyse(); }));
      of.t.push_back(timed([&] { ours.factor(); }));
      os.t.push_back(timed([&] { ours.solve(b); }));
    };
    auto refPhases = [&] {
      ra.t.push_back(timed([&] { ref.run(11); }));
      rf.t.push_back(timed([&] { ref.run(22); }));
      rs.t.push_back(timed([&] { ref.solve(b); }));
    };
    if (r % 2 == 0) oursPhases(), refPhases();
    else refPhases(), oursPhases();
  }
  const double resO = benchRelResidual(m, b, ours.x), resR = benchRelResidual(m, b, ref.x);
  const long long negO = ours.info[23], negR = ref.iparm[22];
  const bool agree = negO == negR && (m.knownNeg < 0 || negO == m.knownNeg);
  // Both answers must be solutions (and agree on the inertia) before a time means anything.
  if (!(ours.ok && ref.ok && resO <= 1e-8 && resR <= 1e-8 && agree)) {
    std::printf("%-14s %8lld | CHECK FAILED: ok %d/%d, residuals %.1e / %.1e, negative eigenvalues "
                "%lld / %lld (known %lld): no times\n",
                m.name.c_str(), (long long)m.n, (int)ours.ok, (int)ref.ok, resO, resR, negO, negR,
                m.knownNeg);
    std::fflush(stdout);
    return;
  }
  std::printf("%-14s %8lld | an %7.3f (%7.3f-%7.3f) / %7.3f = %5.2f | fa %8.3f (%8.3f-%8.3f) / %8.3f = %5.2f | "
              "so %7.4f / %7.4f = %5.2f\n",
              m.name.c_str(), (long long)m.n, oa.median(), oa.lo(), oa.hi(), ra.median(), oa.median() / ra.median(),
              of.median(), of.lo(), of.hi(), rf.median(), of.median() / rf.median(), os.median(), rs.median(),
              os.median() / rs.median());
  std::printf("%-14s          | reference fa (%8.3f-%8.3f) so (%7.4f-%7.4f) | factors %lld / %lld | delayed %lld "
              "2x2 %lld | perturbed %lld | neg %lld / %lld (known %lld) %s | resid %.1e / %.1e%s\n",
              "", rf.lo(), rf.hi(), rs.lo(), rs.hi(), (long long)ours.info[13], ref.iparm[17],
              (long long)ours.info[22], (long long)ours.info[21], ref.iparm[13], negO, negR, m.knownNeg,
              agree ? "agree" : "DIFFER", resO, resR, (ours.ok && ref.ok) ? "" : "  FAILED");
  std::fflush(stdout);
}

void blockSizes(const Matrix &m, int reps, VPR_context *ctx) {
  std::printf("%-14s %8lld | ICNTL(11):", m.name.c_str(), (long long)m.n);
  double base = 0.0;
  for (hslint bs : {8, 16, 32, 64}) {
    Ours ours(ctx, m, bs);
    ours.analyse();
    Stat f;
    for (int r = 0; r < reps; r++) f.t.push_back(timed([&] { ours.factor(); }));
    if (bs == 8) base = f.median();
    std::printf("  %lld: %.3f (%.3f-%.3f) x%.2f", (long long)bs, f.median(), f.lo(), f.hi(), f.median() / base);
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  const double maxOrder = argc > 1 ? std::atof(argv[1]) : 1.1e6;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string family = argc > 3 ? argv[3] : "";
  if (platformMklLoad() != 0) {
    std::printf("math kernel library not usable: %s\n", platformMklLoadMessage());
    return 0;
  }
  platformMklSetNumThreads(1);
  platformMklSetBlasThreads(1);
  platformMklSetPardisoThreads(1);
  VPR_context *ctx = VPR_new();
  ctx->opt.blasoption = BLASOPTION_PLATFORM;
  ctx->blasInitialized = 0;
  initBlasLapack(ctx, &ctx->opt.blasoption, ctx->opt.blasoptionlib, &ctx->blasInitialized, &ctx->blasTable);
  std::printf("MA57 vs reference, 1 thread, %d repetitions, median (min-max) processor seconds, ratio "
              "ours/reference; load %.2f\n",
              reps, benchLoadAverage());
  try {
    if (family.empty() || family == "2d")
      for (int k : {64, 128, 256, 512, 1024})
        if ((double)k * k <= maxOrder) row(grid2d(k), reps, ctx);
    if (family.empty() || family == "3d")
      for (int k : {10, 20, 30, 40, 50})
        if ((double)k * k * k <= maxOrder) row(benchGrid3d(k), reps, ctx);
    if (family.empty() || family == "kkt")
      for (int nh : {10000, 100000, 400000})
        if (1.5 * nh <= maxOrder) row(kkt(nh), reps, ctx);
    if (family.empty() || family == "block") {
      if (512.0 * 512 <= maxOrder) blockSizes(grid2d(512), reps, ctx);
      if (30.0 * 30 * 30 <= maxOrder) blockSizes(benchGrid3d(30), reps, ctx);
      if (1.5 * 100000 <= maxOrder) blockSizes(kkt(100000), reps, ctx);
    }
  } catch (...) {
    std::printf("the factorization is not available in this build\n");
  }
  VPR_free(&ctx);
  return 0;
}
