// MA57 factorization time at 1, 2, 4 and 8 threads on the largest matrices: 3-D grid Laplacians
// (k = 30, 40, 50) and the KKT matrices [H + I, J^T; J, 0] of elliptic_control (n = 10^4,
// 3*10^4, 10^5) and sparse_qp (n = 10^4, 10^5) (tests/test_support/nlp_problems.h, Hessian and
// Jacobian at the start point; the input column counts their entries, which decide whether the
// factorization factors independent subtrees on several threads), with
// the platform BLAS and the ordering of the interior point. The reference is the same
// factorization at one thread, in the same run: thread counts take turns within each round (the
// one that goes first rotates), wall seconds, median (min-max) over the rounds.
//
// No time is printed unless, at every thread count, the factors are bitwise those of one thread,
// the solution has a relative residual <= 1e-6 (no refinement; the KKT matrices are poorly
// scaled) and the count of negative pivots is the known
// one (0 for the grids, the number of constraints for the KKT matrices).
//
// Usage: bench_factor_threads [reps [threads [grain [only]]]] (defaults 5, 1,2,4,8, the library's
// work per team member (0) and every matrix; only: the rows whose name contains that text). The machine's load average is printed with every matrix.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "factor/ma57.h"
#include "linalg/blas.h"
#include "platform/mkl_blas.h"
#include "platform/mkl_loader.h"
#include "platform/platform.h"
#include "test_support/nlp_problems.h"

namespace {

using Matrix = BenchSymMatrix;
using Stat = BenchTimes;

// [H + I, J^T; J, 0] of a problem of the collection at its start point (multipliers 0, so H is
// the objective's Hessian, positive semidefinite for these problems; J has full row rank): the
// inertia is (n, m, 0).
Matrix kktOf(const std::string &problem) {
  std::unique_ptr<nlp::Problem> p = nlp::byName(problem);
  Matrix m;
  m.name = problem;
  const int n = p->n, mc = p->m;
  m.n = n + mc;
  m.knownNeg = mc;
  std::vector<double> grad(n), jac(p->jacCons.size()), hess(p->hessRows.size()), lambda(mc, 0.0);
  if (p->ga(p->x0.data(), grad.data(), jac.data()) != 0 || p->h(p->x0.data(), 1.0, lambda.data(), hess.data()) != 0) {
    std::printf("%s: evaluation failed\n", problem.c_str());
    std::exit(1);
  }
  std::vector<double> diag(n, 1.0);
  for (size_t q = 0; q < hess.size(); q++) {
    if (p->hessRows[q] == p->hessCols[q]) diag[p->hessRows[q]] += hess[q];
    else m.add(p->hessRows[q] + 1, p->hessCols[q] + 1, hess[q]);
  }
  for (int v = 0; v < n; v++) m.add(v + 1, v + 1, diag[v]);
  for (size_t q = 0; q < jac.size(); q++) m.add(n + p->jacCons[q] + 1, p->jacVars[q] + 1, jac[q]);
  return m;
}

struct Factors {
  VPR_context *ctx;
  const Matrix &m;
  hslint n, ne, lkeep, lfact = 0, lifact = 0;
  hslint icntl[20], info[40];
  double cntl[5], rinfo[20];
  std::vector<hslint> keep, iwork, ifact, iw;
  std::vector<double> fact, x, w;
  bool ok = true;

  Factors(VPR_context *c, const Matrix &mat) : ctx(c), m(mat), n(mat.n), ne((hslint)mat.val.size()) {
    vpr_ma57id_(cntl, icntl);
    icntl[5] = 2;   // approximate minimum degree, as the interior-point systems
    icntl[14] = 0;  // no scaling, as every caller
    lkeep = ma57MinLkeep(n, ne);
    keep.assign(lkeep, 0);
    iwork.assign(5 * n, 0);
    w.assign(n, 0.0);
    iw.assign(n, 0);
    std::vector<int> irn = m.irn, jcn = m.jcn;
    vpr_ma57ad_(&n, &ne, irn.data(), jcn.data(), &lkeep, keep.data(), iwork.data(), icntl, info, rinfo);
    if (info[0] < 0) ok = false;
    // Room enough that no factorization needs to grow its arrays.
    lfact = 2 * info[8];
    lifact = 2 * info[9];
    fact.assign(lfact, 0.0);
    ifact.assign(lifact, 0);
  }
  // Enlarges the arrays until a factorization fits (delayed pivots need more than the forecast).
  void fit(const std::vector<hslint> &keep0) {
    for (int tries = 0; tries < 8; tries++) {
      keep = keep0;
      ctx->ps.negPivotLimit = static_cast<int32_t>(n + 1);
      double *a = const_cast<double *>(m.val.data());
      vpr_ma57bd_(&n, &ne, a, fact.data(), &lfact, ifact.data(), &lifact, &lkeep, keep.data(), iwork.data(), icntl,
                  cntl, info, rinfo, ctx);
      if (info[0] == -3) lfact = std::max(2 * lfact, info[16] + info[16] / 4);
      else if (info[0] == -4) lifact = std::max(2 * lifact, info[17] + info[17] / 4);
      else return;
      fact.assign(lfact, 0.0);
      ifact.assign(lifact, 0);
    }
  }
  // Factorization from the analysis (a copy of KEEP, so that every call starts alike).
  void factor(const std::vector<hslint> &keep0) {
    keep = keep0;
    ctx->ps.negPivotLimit = static_cast<int32_t>(n + 1);  // never stop on the count
    double *a = const_cast<double *>(m.val.data());        // read only
    vpr_ma57bd_(&n, &ne, a, fact.data(), &lfact, ifact.data(), &lifact, &lkeep, keep.data(), iwork.data(), icntl,
                cntl, info, rinfo, ctx);
    if (info[0] != 0) {
      ok = false;
      std::printf("%s: factorization returned INFO(1) = %lld (INFO(2) = %lld)\n", m.name.c_str(),
                  (long long)info[0], (long long)info[1]);
    }
  }
  void solve(const std::vector<double> &b) {
    x = b;
    hslint job = 1, nrhs = 1, lw = n, sinfo[40];
    vpr_ma57cd_(&job, &n, fact.data(), &lfact, ifact.data(), &lifact, &nrhs, x.data(), &n, w.data(), &lw, iw.data(),
                icntl, sinfo, ctx);
    if (sinfo[0] < 0) ok = false;
  }
};

// One column per thread count: median (min-max) and the speed-up over the first (one thread).
void printThreadColumns(const std::vector<int> &threads, const std::vector<Stat> &st) {
  for (size_t i = 0; i < threads.size(); i++)
    std::printf(" %2d: %7.3f (%7.3f-%7.3f) x%4.2f |", threads[i], st[i].median(), st[i].lo(), st[i].hi(),
                st[0].median() / st[i].median());
}

void setThreads(int t) {
  platformOmpSetNumThreads(t);
  platformMklSetNumThreads(t);
  platformMklSetBlasThreads(t);
}

void row(VPR_context *ctx, const Matrix &m, const std::vector<int> &threads, int reps) {
  Factors f(ctx, m);
  if (!f.ok) {
    std::printf("%-22s analysis failed (%lld)\n", m.name.c_str(), (long long)f.info[0]);
    return;
  }
  const std::vector<hslint> keep0 = f.keep;
  std::vector<double> b(m.n);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (double &v : b) v = u(rng);
  // One thread first: the factors every other count must reproduce.
  setThreads(1);
  f.fit(keep0);
  f.factor(keep0);
  const std::vector<double> fact1(f.fact.begin(), f.fact.begin() + f.info[13] + f.info[21]);
  const std::vector<hslint> ifact1(f.ifact.begin(), f.ifact.begin() + f.info[15] + 3);
  bool same = true, good = f.ok;
  double worstRes = 0.0;
  long long neg = f.info[23];
  const double entries = (double)f.info[13];
  const long long maxFront = f.info[20];
  std::vector<Stat> st(threads.size());
  for (int r = 0; r < reps; r++)
    for (size_t q = 0; q < threads.size(); q++) {
      const size_t i = (q + r) % threads.size();
      setThreads(threads[i]);
      const double t0 = benchNow();
      f.factor(keep0);
      st[i].t.push_back(benchNow() - t0);
      good = good && f.ok;
      same = same && f.info[23] == neg && std::equal(fact1.begin(), fact1.end(), f.fact.begin()) &&
             std::equal(ifact1.begin(), ifact1.end(), f.ifact.begin());
      if (r == 0) {
        f.solve(b);
        worstRes = std::max(worstRes, benchRelResidual(m, b, f.x));
        neg = std::max(neg, (long long)f.info[23]);
      }
    }
  setThreads(1);
  const double load = benchLoadAverage();
  if (!(good && same && worstRes <= 1e-6 && neg == m.knownNeg)) {
    std::printf("%-22s %8lld | CHECK FAILED: ok %d, factors equal %d, residual %.1e, negative pivots %lld "
                "(known %lld): no times\n",
                m.name.c_str(), (long long)m.n, (int)good, (int)same, worstRes, neg, m.knownNeg);
    std::fflush(stdout);
    return;
  }
  std::printf("%-23s %8lld %8.2e %6lld %8.2e |", m.name.c_str(), (long long)m.n, (double)m.val.size(), maxFront,
              entries);
  printThreadColumns(threads, st);
  // A digest of the factors, to compare the factors of two builds.
  unsigned long long digest = 1469598103934665603ull;
  auto mix = [&](const void *p, size_t bytes) {
    const unsigned char *c = static_cast<const unsigned char *>(p);
    for (size_t q = 0; q < bytes; q++) digest = (digest ^ c[q]) * 1099511628211ull;
  };
  mix(fact1.data(), fact1.size() * sizeof(double));
  mix(ifact1.data(), ifact1.size() * sizeof(hslint));
  std::printf(" resid %.1e neg %lld digest %016llx load %.1f\n", worstRes, neg, digest, load);
  std::fflush(stdout);
}

// What threads can give on this machine at the moment: the library's own threaded product of
// two dense matrices of order 2000 (about the work of the largest fronts), same rounds.
void machineRow(const std::vector<int> &threads, int reps) {
  const pint d = 2000;
  std::vector<double> a(d * d), b(d * d), c(d * d);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (double &v : a) v = u(rng);
  for (double &v : b) v = u(rng);
  std::vector<Stat> st(threads.size());
  for (int r = 0; r < reps; r++)
    for (size_t q = 0; q < threads.size(); q++) {
      const size_t i = (q + r) % threads.size();
      setThreads(threads[i]);
      const double t0 = benchNow();
      platformDgemm(PCBLAS_COL_MAJOR, PCBLAS_NO_TRANS, PCBLAS_NO_TRANS, d, d, d, 1.0, a.data(), d, b.data(), d, 0.0,
                    c.data(), d);
      st[i].t.push_back(benchNow() - t0);
    }
  setThreads(1);
  std::printf("%-23s %8lld %8s %6s %8s |", "dense dgemm (machine)", (long long)d, "", "", "");
  printThreadColumns(threads, st);
  std::printf(" load %.1f\n", benchLoadAverage());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<int> threads;
  {
    std::string list = argc > 2 ? argv[2] : "1,2,4,8";
    for (size_t a = 0; a < list.size();) {
      size_t b = list.find(',', a);
      if (b == std::string::npos) b = list.size();
      threads.push_back(std::max(1, std::atoi(list.substr(a, b - a).c_str())));
      a = b + 1;
    }
    if (threads.empty() || threads[0] != 1) threads.insert(threads.begin(), 1);
  }
  const double grain = argc > 3 ? std::atof(argv[3]) : 0.0;
  if (platformMklLoad() != 0) {
    std::printf("math kernel library not usable: %s\n", platformMklLoadMessage());
    return 0;
  }
  platformBlasSetTeamGrain(grain);
  platformOmpSetDynamic(0);
  platformMklSetDynamic(0);
  VPR_context *ctx = VPR_new();
  ctx->opt.blasoption = BLASOPTION_PLATFORM;
  ctx->blasInitialized = 0;
  initBlasLapack(ctx, &ctx->opt.blasoption, ctx->opt.blasoptionlib, &ctx->blasInitialized, &ctx->blasTable);
  std::printf("MA57 factorization against itself at one thread, %d rounds, wall seconds median (min-max), "
              "speed-up over one thread; team grain %s; load at start %.2f\n",
              reps, grain > 0 ? argv[3] : "default", benchLoadAverage());
  std::printf("%-23s %8s %8s %6s %8s |\n", "matrix", "order", "input", "front", "factor");
  const std::string only = argc > 4 ? argv[4] : "";
  auto wanted = [&](const std::string &name) { return name.find(only) != std::string::npos; };
  if (wanted("dense dgemm")) machineRow(threads, reps);
  try {
    for (int k : {30, 40, 50})
      if (wanted("3d k=" + std::to_string(k))) row(ctx, benchGrid3d(k), threads, reps);
    for (const char *p : {"elliptic_control_10000", "elliptic_control_30000", "elliptic_control_100000", "sparse_qp_10000", "sparse_qp_100000"})
      if (wanted(p)) row(ctx, kktOf(p), threads, reps);
  } catch (...) {
    std::printf("the factorization is not available in this build\n");
  }
  VPR_free(&ctx);
  return 0;
}
