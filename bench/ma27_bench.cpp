// MA27 (analysis, factorization, one solve) against MA57 (the same three phases, ordering 2 as
// the interior-point callers use it, growing as they do) and the math kernel library's sparse
// direct solver (phases 11, 22, 33) at one thread, on the same matrices: 2-D and 3-D grid Laplacians
// (definite) and KKT matrices [H A^T; A 0] with random local couplings (indefinite). Prints per
// matrix the medians (min-max) of the total times, the median factorization times, the ratios
// of ours to the reference's, the entries of the factors, and the relative residual of each
// solution; a second line per matrix gives the analysis times alone. The reference gets the
// controls the interior point gives it on its KKT matrices (matching, scaling, pivoting).
//
// The family "twin" is the rank-deficient KKT matrix of equality rows in duplicate pairs (n =
// 1000, 2000, 5000 variables): its delayed zero pivots once made MA27 cubic in their number. For
// it the benchmark also prints the rank and negative pivots of MA27 and MA57 (which must agree),
// and then times whole interior-point solves of the same problem (tests/test_support's
// twin_rows) with linsolver ma27, hybrid and ma57, alternating, checking that each ends with
// code 0 at the same objective and a small KKT error.
//
// The right-hand side is A x for a known x, so that singular systems are consistent and every
// solution's residual is checked (relative residual below 1e-8) before a time is printed.
//
// Usage: bench_ma27_bench [max_entries [family]] (default 2e6, every family; "solve" runs only
// the whole solves).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "test_support/nlp_problems.h"
#include "vorpex.h"
#include "factor/ma27.h"
#include "factor/ma57.h"
#include "interior/linsys/linsys_common.h"
#include "platform/mkl_loader.h"
#include "platform/mkl_pardiso.h"
#include "platform/platform.h"

namespace {

struct Matrix {
  hslint n = 0;
  std::vector<int> irn, jcn;  // 1-based, irn >= jcn
  std::vector<double> val;
  void add(int i, int j, double v) {
    irn.push_back(std::max(i, j));
    jcn.push_back(std::min(i, j));
    val.push_back(v);
  }
};

Matrix grid2d(int k) {
  Matrix p;
  p.n = (hslint)k * k;
  for (int y = 0; y < k; y++)
    for (int x = 0; x < k; x++) {
      int id = 1 + x + k * y;
      p.add(id, id, 4.5);
      if (x > 0) p.add(id, id - 1, -1.0);
      if (y > 0) p.add(id, id - k, -1.0);
    }
  return p;
}

Matrix grid3d(int k) {
  Matrix p;
  p.n = (hslint)k * k * k;
  for (int z = 0; z < k; z++)
    for (int y = 0; y < k; y++)
      for (int x = 0; x < k; x++) {
        int id = 1 + x + k * (y + k * z);
        p.add(id, id, 6.5);
        if (x > 0) p.add(id, id - 1, -1.0);
        if (y > 0) p.add(id, id - k, -1.0);
        if (z > 0) p.add(id, id - k * k, -1.0);
      }
  return p;
}

// H: diagonal 4 plus 3 random couplings per row within +-60; A: 4 entries per row near its
// centre column, m = nh / 2; zero (2,2) block. Repeats are dropped.
Matrix kkt(int nh) {
  const int m = nh / 2, w = 60;
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> off(-w, w);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  Matrix p;
  p.n = nh + m;
  std::vector<std::vector<int>> seen(p.n + 1);
  auto addOnce = [&](int i, int j, double v) {
    int a = std::max(i, j), b = std::min(i, j);
    for (int q : seen[a])
      if (q == b) return;
    seen[a].push_back(b);
    p.add(a, b, v);
  };
  for (int i = 1; i <= nh; i++) {
    addOnce(i, i, 4.0);
    for (int k = 0; k < 3; k++) {
      int j = std::min(nh, std::max(1, i + off(rng)));
      if (j != i) addOnce(i, j, 0.3 * val(rng));
    }
  }
  for (int r = 1; r <= m; r++) {
    int c = (int)((long long)r * nh / m);
    for (int k = 0; k < 4; k++) addOnce(nh + r, std::min(nh, std::max(1, c + off(rng))), val(rng));
  }
  return p;
}

// Rank-deficient KKT matrix [H A^T; A 0] of an interior-point step on equality rows in duplicate
// pairs: H = diag(1 + (i mod 5) / 10) + 0.25 tridiagonal (n variables), and k = n / 3 groups of
// two identical rows, group r coupling variables 3r .. 3r + 3 (consecutive groups share one).
Matrix twinKkt(int n) {
  const int k = n / 3, m = 2 * k;
  Matrix p;
  p.n = n + m;
  for (int i = 1; i <= n; i++) {
    p.add(i, i, 1.0 + 0.1 * (i % 5));
    if (i < n) p.add(i, i + 1, 0.25);
  }
  for (int r = 0; r < m; r++)
    for (int d = 0; d < 4; d++) p.add(n + r + 1, (3 * (r / 2) + d) % n + 1, 1.0);
  return p;
}

// b = A x with x_i = 1 + (i mod 7) / 10: consistent also for singular matrices.
std::vector<double> rhsOf(const Matrix &p) {
  std::vector<double> b((size_t)p.n, 0.0);
  auto x = [](size_t i) { return 1.0 + 0.1 * (double)(i % 7); };
  for (size_t k = 0; k < p.irn.size(); k++) {
    const size_t i = (size_t)p.irn[k] - 1, j = (size_t)p.jcn[k] - 1;
    b[i] += p.val[k] * x(j);
    if (i != j) b[j] += p.val[k] * x(i);
  }
  return b;
}

double residual(const Matrix &p, const std::vector<double> &x, const std::vector<double> &b) {
  std::vector<double> r(b);
  double bn = 0, rn = 0;
  for (size_t k = 0; k < p.irn.size(); k++) {
    const size_t i = (size_t)p.irn[k] - 1, j = (size_t)p.jcn[k] - 1;
    r[i] -= p.val[k] * x[j];
    if (i != j) r[j] -= p.val[k] * x[i];
  }
  for (size_t i = 0; i < r.size(); i++) {
    rn = std::max(rn, std::fabs(r[i]));
    bn = std::max(bn, std::fabs(b[i]));
  }
  return rn / bn;
}

struct Run {
  double total = 0, analysis = 0, factor = 0, res = 0;
  long long entries = 0, rank = 0, neg = 0;
  bool ok = false;
};

Run runMa27(Matrix &p, VPR_context *ctx) {
  Run out;
  hslint n = p.n, nz = (hslint)p.irn.size(), iflag = 0, nsteps = 0, maxfrt = 0;
  std::vector<hslint> icntl(30), info(40), ikeep(3 * n), iw1(2 * n);
  std::vector<double> cntl(5);
  vpr_ma27id_(icntl.data(), cntl.data());
  icntl[0] = icntl[1] = 0;
  double ops = 0;
  const double t0 = benchNow();
  hslint liwA = 2 * nz + 3 * n + 1;
  std::vector<hslint> iwA(liwA);
  vpr_ma27ad_(&n, &nz, p.irn.data(), p.jcn.data(), iwA.data(), &liwA, ikeep.data(), iw1.data(), &nsteps, &iflag,
              icntl.data(), cntl.data(), info.data(), &ops);
  out.analysis = benchNow() - t0;
  if (info[0] < 0) return out;
  BarrierLinSys &L = ctx->ps.bar.lin;
  hslint la = info[4] + info[4] / 4, liw = info[5] + info[5] / 4;
  vpr_malloc_double(ctx, &L.kktFact, (uint64_t)la);
  vpr_malloc_hslint(ctx, &L.kktIfact, (uint64_t)liw);
  L.kktLfact = la;
  L.kktLifact = liw;
  std::copy(p.val.begin(), p.val.end(), L.kktFact);
  int sel = 2;
  const double t1 = benchNow();
  vpr_ma27bd_(&n, &nz, p.irn.data(), p.jcn.data(), L.kktFact, &L.kktLfact, L.kktIfact, &L.kktLifact, ikeep.data(),
              &nsteps, &maxfrt, iw1.data(), icntl.data(), cntl.data(), info.data(), ctx, &sel);
  out.factor = benchNow() - t1;
  if (info[0] < 0) return out;
  std::vector<double> x = rhsOf(p), w((size_t)maxfrt);
  std::vector<hslint> work((size_t)nsteps), sinfo(40);
  vpr_ma27cd_(&n, L.kktFact, &L.kktLfact, L.kktIfact, &L.kktLifact, w.data(), &maxfrt, x.data(), work.data(), &nsteps,
              icntl.data(), sinfo.data());
  out.total = benchNow() - t0;
  out.entries = info[8];
  out.rank = info[0] == 3 ? info[1] : n;
  out.neg = info[14];
  out.res = residual(p, x, rhsOf(p));
  out.ok = true;
  vpr_free_double(&L.kktFact);
  vpr_free_hslint(&L.kktIfact);
  return out;
}

Run runMa57(Matrix &p, VPR_context *ctx) {
  Run out;
  hslint n = p.n, ne = (hslint)p.irn.size(), lkeep = ma57MinLkeep(n, ne);
  std::vector<hslint> keep(lkeep), iwork(5 * n), icntl(20), info(40);
  std::vector<double> cntl(5), rinfo(20);
  vpr_ma57id_(cntl.data(), icntl.data());
  icntl[0] = icntl[1] = icntl[2] = -1;
  icntl[5] = 2;
  icntl[7] = 1;
  icntl[14] = 0;
  icntl[15] = 0;
  ctx->ps.negPivotLimit = 2147483647;
  const double t0 = benchNow();
  vpr_ma57ad_(&n, &ne, p.irn.data(), p.jcn.data(), &lkeep, keep.data(), iwork.data(), icntl.data(), info.data(),
              rinfo.data());
  out.analysis = benchNow() - t0;
  if (info[0] < 0) return out;
  hslint lfact = info[8] + info[8] / 4, lifact = info[9] + info[9] / 4;
  std::vector<double> fact((size_t)lfact);
  std::vector<hslint> ifact((size_t)lifact);
  const double t1 = benchNow();
  for (int guard = 0; guard < 50; guard++) {
    vpr_ma57bd_(&n, &ne, p.val.data(), fact.data(), &lfact, ifact.data(), &lifact, &lkeep, keep.data(), iwork.data(),
                icntl.data(), cntl.data(), info.data(), rinfo.data(), ctx);
    if (info[0] != 10 && info[0] != 11) break;
    hslint ic = info[0] == 10 ? 0 : 1;
    if (ic == 0) {
      hslint old = lfact, len = old + old / 4 + 1;
      fact.resize((size_t)len);
      vpr_ma57ed_(&n, &ic, keep.data(), fact.data(), &old, fact.data(), &len, ifact.data(), &lifact, ifact.data(),
                  &lifact, info.data());
      lfact = len;
    } else {
      hslint old = lifact, len = old + old / 4 + 1;
      ifact.resize((size_t)len);
      vpr_ma57ed_(&n, &ic, keep.data(), fact.data(), &lfact, fact.data(), &lfact, ifact.data(), &old, ifact.data(),
                  &len, info.data());
      lifact = len;
    }
  }
  out.factor = benchNow() - t1;
  if (info[0] < 0) return out;
  out.entries = info[13];
  out.rank = info[24];
  out.neg = info[23];
  std::vector<double> x = rhsOf(p), w((size_t)(4 * n));
  hslint job = 1, nrhs = 1, lw = 4 * n;
  vpr_ma57cd_(&job, &n, fact.data(), &lfact, ifact.data(), &lifact, &nrhs, x.data(), &n, w.data(), &lw, iwork.data(),
              icntl.data(), info.data(), ctx);
  out.total = benchNow() - t0;
  out.res = residual(p, x, rhsOf(p));
  out.ok = info[0] >= 0;
  return out;
}

// Upper triangle by rows (1-based), every diagonal present (zero where the matrix has none).
struct Csr {
  std::vector<long long> ia, ja;
  std::vector<double> a;
};

Csr toCsr(const Matrix &p) {
  const hslint n = p.n;
  std::vector<std::vector<std::pair<long long, double>>> rows((size_t)n + 1);
  std::vector<char> hasDiag((size_t)n + 1, 0);
  for (size_t k = 0; k < p.irn.size(); k++) {
    rows[(size_t)p.jcn[k]].push_back({p.irn[k], p.val[k]});
    if (p.irn[k] == p.jcn[k]) hasDiag[(size_t)p.irn[k]] = 1;
  }
  Csr c;
  c.ia.assign((size_t)n + 1, 1);
  for (hslint i = 1; i <= n; i++) {
    if (!hasDiag[(size_t)i]) rows[(size_t)i].push_back({i, 0.0});
    std::sort(rows[(size_t)i].begin(), rows[(size_t)i].end());
    for (auto &e : rows[(size_t)i]) {
      c.ja.push_back(e.first);
      c.a.push_back(e.second);
    }
    c.ia[(size_t)i] = (long long)c.ja.size() + 1;
  }
  return c;
}

Run runReference(const Matrix &p, Csr &c, VPR_context *ctx) {
  Run out;
  void *pt[64] = {};
  long long iparm[64] = {};
  const long long mtype = -2, maxfct = 1, mnum = 1, nrhs = 1, msglvl = 0;
  long long n = p.n, perm = 0, error = 0;
  platformPardisoInit(pt, &mtype, iparm);
  linSysPardisoControls(ctx, iparm);  // the interior point's settings (matching, scaling, ...)
  iparm[34] = 0;
  iparm[17] = -1;
  std::vector<double> b = rhsOf(p), x((size_t)n);
  const double t0 = benchNow();
  long long phase = 11;
  platformPardiso64(pt, &maxfct, &mnum, &mtype, &phase, &n, c.a.data(), c.ia.data(), c.ja.data(), &perm, &nrhs,
                    iparm, &msglvl, nullptr, nullptr, &error);
  const double t1 = benchNow();
  out.analysis = t1 - t0;
  if (error == 0) {
    phase = 22;
    platformPardiso64(pt, &maxfct, &mnum, &mtype, &phase, &n, c.a.data(), c.ia.data(), c.ja.data(), &perm, &nrhs,
                      iparm, &msglvl, nullptr, nullptr, &error);
  }
  out.factor = benchNow() - t1;
  if (error == 0) {
    phase = 33;
    platformPardiso64(pt, &maxfct, &mnum, &mtype, &phase, &n, c.a.data(), c.ia.data(), c.ja.data(), &perm, &nrhs,
                      iparm, &msglvl, b.data(), x.data(), &error);
  }
  out.total = benchNow() - t0;
  out.entries = iparm[17];
  out.ok = error == 0;
  if (out.ok) out.res = residual(p, x, rhsOf(p));
  phase = -1;
  long long err = 0;
  platformPardiso64(pt, &maxfct, &mnum, &mtype, &phase, &n, nullptr, c.ia.data(), c.ja.data(), &perm, &nrhs, iparm,
                    &msglvl, nullptr, nullptr, &err);
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// ---- whole solves of the problem behind the twin matrices ------------------------------------

int solveFc(const int, const int, const int, const int, const int, const double *const x, const double *const,
            double *const obj, double *const c, double *const, double *const, double *const, double *const,
            void *up) {
  return static_cast<nlp::Problem *>(up)->fc(x, obj, c);
}
int solveGa(const int, const int, const int, const int, const int, const double *const x, const double *const,
            double *const, double *const, double *const g, double *const jac, double *const, double *const,
            void *up) {
  return static_cast<nlp::Problem *>(up)->ga(x, g, jac);
}
int solveH(const int req, const int, const int, const int, const int, const double *const x,
           const double *const lambda, double *const, double *const, double *const, double *const,
           double *const hess, double *const, void *up) {
  return static_cast<nlp::Problem *>(up)->h(x, req == VPR_EVALH_NO_F ? 0.0 : 1.0, lambda, hess);
}
int solveQuiet(const char *, void *) { return 0; }

struct SolveRun {
  int status = -1, iters = 0;
  double seconds = 0, obj = NAN, kkt = NAN;
};

SolveRun solveOnce(nlp::Problem &p, const char *linsolver) {
  SolveRun out;
  VPR_context *ctx = VPR_new_puts(solveQuiet, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_char_param_by_name(ctx, "linsolver", linsolver);
  VPR_init_problem64(ctx, p.n, p.objGoal, p.objType, p.xLo.data(), p.xUp.data(), p.m, p.cType.data(), p.cLo.data(),
                     p.cUp.data(), p.nnzJ(), p.jacVars.data(), p.jacCons.data(), p.nnzH(), p.hessRows.data(),
                     p.hessCols.data(), p.x0.data(), nullptr);
  VPR_set_func_callback(ctx, solveFc);
  VPR_set_grad_callback(ctx, solveGa);
  VPR_set_hess_callback(ctx, solveH);
  std::vector<double> x((size_t)p.n), lambda((size_t)(p.m + p.n));
  double obj = NAN;
  const double t0 = benchNow();
  out.status = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &p);
  out.seconds = benchNow() - t0;
  out.iters = VPR_get_number_iters(ctx);
  out.obj = obj;
  nlp::Kkt k = nlp::kktResiduals(p, x.data(), lambda.data());
  out.kkt = std::max({k.feas, k.stat / k.gradScale, k.compl_ / k.gradScale, k.sign / k.gradScale});
  VPR_free(&ctx);
  return out;
}

// Whole solves with linsolver ma27, hybrid and ma57 in turn, three rounds (a side whose first
// solve takes more than 60 s runs once).
void solveTable() {
  const char *solvers[3] = {"ma27", "hybrid", "ma57"};
  std::printf("\nwhole interior-point solves of twin_rows (equality rows in duplicate pairs), 1 thread, load %.1f\n",
              benchLoadAverage());
  std::printf("%6s %6s | %-28s %-28s %-28s | %6s %6s | %5s %5s %5s | %8s\n", "n", "m", "ma27 s med (min-max)",
              "hybrid s", "ma57 s", "27/57", "hy/57", "it27", "ithy", "it57", "max KKT");
  for (int n : {1000, 2000, 5000}) {
    nlp::Problem p = nlp::twinRows(n);
    std::vector<double> t[3];
    SolveRun last[3];
    bool ok = true;
    for (int round = 0; round < 3 && ok; round++)
      for (int sdx = 0; sdx < 3; sdx++) {
        if (round > 0 && t[sdx].front() > 60.0) continue;
        last[sdx] = solveOnce(p, solvers[sdx]);
        t[sdx].push_back(last[sdx].seconds);
        if (last[sdx].status != 0 || !(last[sdx].kkt < 1e-6)) ok = false;
      }
    for (int sdx = 1; sdx < 3 && ok; sdx++)
      if (std::fabs(last[sdx].obj - last[0].obj) > 1e-6 * std::max(1.0, std::fabs(last[0].obj))) ok = false;
    if (!ok) {
      std::printf("%6d: answers differ or a solve failed: status %d %d %d, objective %.10g %.10g %.10g, KKT %.1e "
                  "%.1e %.1e\n",
                  n, last[0].status, last[1].status, last[2].status, last[0].obj, last[1].obj, last[2].obj,
                  last[0].kkt, last[1].kkt, last[2].kkt);
      continue;
    }
    auto spread = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.4f (%.4f-%.4f)", median(v), v.front(), v.back());
      return std::string(buf);
    };
    std::printf("%6d %6d | %-28s %-28s %-28s | %6.2f %6.2f | %5d %5d %5d | %8.1e\n", n, p.m, spread(t[0]).c_str(),
                spread(t[1]).c_str(), spread(t[2]).c_str(), median(t[0]) / median(t[2]), median(t[1]) / median(t[2]),
                last[0].iters, last[1].iters, last[2].iters, std::max({last[0].kkt, last[1].kkt, last[2].kkt}));
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const double maxNe = argc > 1 ? std::atof(argv[1]) : 2e6;
  const std::string only = argc > 2 ? argv[2] : "";
  if (platformMklLoad() != 0) {
    std::printf("math kernel library not available: %s\n", platformMklLoadMessage());
    return 1;
  }
  platformMklSetNumThreads(1);
  platformMklSetPardisoThreads(1);
  VPR_context *ctx = VPR_new();
  ctx->ps.hslGrowthDivisor = 4;
  std::printf("MA27 and MA57 vs sparse direct solver (analysis+factor+solve, 1 thread), load %.1f\n",
              benchLoadAverage());
  std::printf("%-7s %8s %8s | %-24s %-24s %-24s | %5s %5s | %7s %7s %7s %5s %5s | %10s %10s %10s | %7s %7s %7s\n",
              "family", "n", "NE", "MA27 total med (min-max)", "MA57 total", "ref total", "27/rf", "57/rf", "fac27",
              "fac57", "facref", "27/rf", "57/rf", "entr MA27", "entr MA57", "entr ref", "res27", "res57", "resref");
  struct Family {
    const char *name;
    std::vector<int> sizes;
    Matrix (*make)(int);
  };
  std::vector<Family> families = {
      {"grid2d", {100, 300, 600}, grid2d}, {"grid3d", {15, 25, 35}, grid3d}, {"kkt", {10000, 50000, 200000}, kkt},
      {"twin", {1000, 2000, 5000}, twinKkt}};
  for (auto &f : families) {
    if (!only.empty() && only != f.name) continue;
    for (int size : f.sizes) {
      Matrix p = f.make(size);
      const double ne = (double)p.irn.size();
      if (ne > maxNe * 1.2) break;
      Csr c = toCsr(p);
      const int reps = ne < 2e5 ? 5 : 3;
      std::vector<double> to, t7, tr, fo, f7, fr, ao, a7, ar;
      Run o, q, r;
      for (int k = 0; k < reps; k++) {
        o = runMa27(p, ctx);
        q = runMa57(p, ctx);
        r = runReference(p, c, ctx);
        if (!o.ok || !q.ok || !r.ok) break;
        to.push_back(o.total);
        t7.push_back(q.total);
        tr.push_back(r.total);
        fo.push_back(o.factor);
        f7.push_back(q.factor);
        fr.push_back(r.factor);
        ao.push_back(o.analysis);
        a7.push_back(q.analysis);
        ar.push_back(r.analysis);
      }
      if (!o.ok || !q.ok || !r.ok) {
        std::printf("%-7s %8lld: failure (MA27 %d, MA57 %d, reference %d)\n", f.name, p.n, (int)o.ok, (int)q.ok,
                    (int)r.ok);
        continue;
      }
      if (!(o.res < 1e-8 && q.res < 1e-8 && r.res < 1e-8)) {
        std::printf("%-7s %8lld: wrong solution, relative residuals MA27 %.1e, MA57 %.1e, reference %.1e\n", f.name,
                    p.n, o.res, q.res, r.res);
        continue;
      }
      auto spread = [](const std::vector<double> &v) {
        std::vector<double> w(v);
        std::sort(w.begin(), w.end());
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.4f (%.4f-%.4f)", median(w), w.front(), w.back());
        return std::string(buf);
      };
      std::printf("%-7s %8lld %8.0f | %-24s %-24s %-24s | %5.2f %5.2f | %7.4f %7.4f %7.4f %5.2f %5.2f | %10lld %10lld "
                  "%10lld | %7.1e %7.1e %7.1e\n",
                  f.name, p.n, ne, spread(to).c_str(), spread(t7).c_str(), spread(tr).c_str(), median(to) / median(tr),
                  median(t7) / median(tr), median(fo), median(f7), median(fr), median(fo) / median(fr),
                  median(f7) / median(fr), o.entries, q.entries, r.entries, o.res, q.res, r.res);
      if (std::string(f.name) == "twin") {
        // H positive definite and the k distinct rows independent: rank n + k, k negative pivots
        const long long k = size / 3;
        std::printf("%-7s %8lld   rank and negative pivots: expected %lld %lld, MA27 %lld %lld, MA57 %lld %lld\n",
                    f.name, p.n, size + k, k, o.rank, o.neg, q.rank, q.neg);
      }
      std::printf("%-7s %8s %8s | analysis alone: MA27 %.4f  MA57 %.4f  ref %.4f | 27/rf %5.2f  57/rf %5.2f\n",
                  "", "", "", median(ao), median(a7), median(ar), median(ao) / median(ar),
                  median(a7) / median(ar));
      std::fflush(stdout);
    }
  }
  if (only.empty() || only == "solve") solveTable();
  VPR_free(&ctx);
  return 0;
}
