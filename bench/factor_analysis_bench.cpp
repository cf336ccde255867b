// MA57 symbolic analysis (approximate minimum degree with dense rows, the ordering every caller
// uses) against the analysis phase of the math kernel library's sparse direct solver at one
// thread, on the same patterns: 2-D and 3-D grid Laplacians and KKT patterns with random local
// couplings, from 10^4 to 10^7 entries. Prints per size the medians (min-max) of both times,
// their ratio, the fill of both orderings (entries of L, diagonal included), and per family the
// exponent of the fitted law time ~ NE^k of our analysis. The arrow family (one full row) shows
// that the ordering stays linear in the entries when one row is joined to every other.
//
// Usage: bench_factor_analysis_bench [max_entries [family]] (default 1e7, every family).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_util.h"
#include "factor/ma57.h"
#include "platform/mkl_loader.h"
#include "platform/mkl_pardiso.h"
#include "platform/platform.h"

namespace {

struct Pattern {
  hslint n = 0;
  std::vector<int> irn, jcn;  // 1-based, irn >= jcn
  void add(int i, int j) {
    irn.push_back(std::max(i, j));
    jcn.push_back(std::min(i, j));
  }
};

Pattern grid2d(int k) {
  Pattern p;
  p.n = (hslint)k * k;
  for (int y = 0; y < k; y++)
    for (int x = 0; x < k; x++) {
      int id = 1 + x + k * y;
      p.add(id, id);
      if (x > 0) p.add(id, id - 1);
      if (y > 0) p.add(id, id - k);
    }
  return p;
}

Pattern grid3d(int k) {
  Pattern p;
  p.n = (hslint)k * k * k;
  for (int z = 0; z < k; z++)
    for (int y = 0; y < k; y++)
      for (int x = 0; x < k; x++) {
        int id = 1 + x + k * (y + k * z);
        p.add(id, id);
        if (x > 0) p.add(id, id - 1);
        if (y > 0) p.add(id, id - k);
        if (z > 0) p.add(id, id - k * k);
      }
  return p;
}

// [H A^T; A 0]: H diagonal plus 3 random couplings per row within +-60, A with 4 entries per row
// near its centre column; m = nh / 2. Repeats are dropped.
Pattern kkt(int nh) {
  const int m = nh / 2, w = 60;
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> off(-w, w);
  Pattern p;
  p.n = nh + m;
  std::vector<std::vector<int>> seen(p.n + 1);
  auto addOnce = [&](int i, int j) {
    int a = std::max(i, j), b = std::min(i, j);
    for (int q : seen[a])
      if (q == b) return;
    seen[a].push_back(b);
    p.add(a, b);
  };
  for (int i = 1; i <= nh; i++) {
    addOnce(i, i);
    for (int k = 0; k < 3; k++) {
      int j = std::min(nh, std::max(1, i + off(rng)));
      if (j != i) addOnce(i, j);
    }
  }
  for (int r = 1; r <= m; r++) {
    int c = (int)((long long)r * nh / m);
    for (int k = 0; k < 4; k++) addOnce(nh + r, std::min(nh, std::max(1, c + off(rng))));
  }
  return p;
}

// Arrow: variable 1 joined to every other variable (one full row), diagonal present.
Pattern arrow(int n) {
  Pattern p;
  p.n = n;
  for (int i = 1; i <= n; i++) p.add(i, i);
  for (int i = 2; i <= n; i++) p.add(i, 1);
  return p;
}

struct Ours {
  std::vector<hslint> keep, iwork, icntl, info;
  std::vector<double> cntl, rinfo;
  hslint lkeep = 0;
};

void setupOurs(Ours &o, const Pattern &p) {
  o.lkeep = ma57MinLkeep(p.n, (hslint)p.irn.size());
  o.keep.assign(o.lkeep, 0);
  o.iwork.assign(5 * p.n, 0);
  o.icntl.assign(20, 0);
  o.cntl.assign(5, 0.0);
  o.info.assign(40, 0);
  o.rinfo.assign(20, 0.0);
  vpr_ma57id_(o.cntl.data(), o.icntl.data());
  o.icntl[0] = o.icntl[1] = -1;
  o.icntl[5] = 2;
  o.icntl[7] = 1;
  o.icntl[14] = 0;
  o.icntl[15] = 0;
}

void runOurs(Ours &o, Pattern &p) {
  hslint n = p.n, ne = (hslint)p.irn.size();
  vpr_ma57ad_(&n, &ne, p.irn.data(), p.jcn.data(), &o.lkeep, o.keep.data(), o.iwork.data(), o.icntl.data(),
              o.info.data(), o.rinfo.data());
}

// Upper triangle by rows (1-based CSR) of the same pattern, with a dominant diagonal.
struct Csr {
  std::vector<long long> ia, ja;
  std::vector<double> a;
};

Csr toCsr(const Pattern &p) {
  Csr c;
  const hslint n = p.n;
  std::vector<long long> cnt(n + 2, 0);
  for (size_t k = 0; k < p.irn.size(); k++) cnt[p.jcn[k]]++;  // row = smaller index
  c.ia.assign(n + 1, 1);
  for (hslint i = 1; i <= n; i++) c.ia[i] = c.ia[i - 1] + cnt[i];
  std::vector<std::vector<long long>> rows(n + 1);
  for (size_t k = 0; k < p.irn.size(); k++) rows[p.jcn[k]].push_back(p.irn[k]);
  for (hslint i = 1; i <= n; i++) {
    std::sort(rows[i].begin(), rows[i].end());
    for (long long j : rows[i]) {
      c.ja.push_back(j);
      c.a.push_back(j == i ? 10.0 : -1.0);
    }
  }
  return c;
}

struct Pardiso {
  void *pt[64];
  long long iparm[64];
  long long fill = 0, error = 0;
};

void runPardisoAnalysis(Pardiso &s, const Csr &c, long long n) {
  const long long mtype = -2, maxfct = 1, mnum = 1, nrhs = 1, msglvl = 0, phase = 11;
  for (auto &q : s.pt) q = nullptr;
  platformPardisoInit(s.pt, &mtype, s.iparm);
  s.iparm[34] = 0;   // 1-based indices
  s.iparm[17] = -1;  // report the factor's entries
  long long perm = 0;
  platformPardiso64(s.pt, &maxfct, &mnum, &mtype, &phase, &n, c.a.data(), c.ia.data(), c.ja.data(), &perm, &nrhs,
                    s.iparm, &msglvl, nullptr, nullptr, &s.error);
  s.fill = s.iparm[17];
}

void releasePardiso(Pardiso &s, const Csr &c, long long n) {
  const long long mtype = -2, maxfct = 1, mnum = 1, nrhs = 1, msglvl = 0, phase = -1;
  long long perm = 0, err = 0;
  platformPardiso64(s.pt, &maxfct, &mnum, &mtype, &phase, &n, nullptr, c.ia.data(), c.ja.data(), &perm, &nrhs,
                    s.iparm, &msglvl, nullptr, nullptr, &err);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

struct Point {
  double ne, t;
};

double fitExponent(const std::vector<Point> &pts) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double m = (double)pts.size();
  for (auto &p : pts) {
    double x = std::log(p.ne), y = std::log(p.t);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  return (m * sxy - sx * sy) / (m * sxx - sx * sx);
}

}  // namespace

int main(int argc, char **argv) {
  const double maxNe = argc > 1 ? std::atof(argv[1]) : 1e7;
  const std::string only = argc > 2 ? argv[2] : "";
  if (platformMklLoad() != 0) {
    std::printf("math kernel library not available: %s\n", platformMklLoadMessage());
    return 1;
  }
  platformMklSetNumThreads(1);
  platformMklSetPardisoThreads(1);
  std::printf("MA57 analysis (ordering 2) vs sparse direct solver analysis phase (1 thread), load %.1f\n",
              benchLoadAverage());
  std::printf("%-8s %9s %10s | %-26s | %-26s | %6s | %12s %12s %6s\n", "family", "n", "NE", "ours s median (min-max)",
              "ref s median (min-max)", "ratio", "fill ours", "fill ref", "f.rat");
  struct Family {
    const char *name;
    std::vector<int> sizes;
    Pattern (*make)(int);
    int refMaxN;  // the reference runs up to this order (its own analysis is quadratic on the arrow)
  };
  std::vector<Family> families = {
      {"grid2d", {58, 183, 577, 1826}, grid2d, 1 << 30},
      {"grid3d", {14, 29, 63, 136}, grid3d, 1 << 30},
      {"kkt", {1600, 16000, 160000, 1600000}, kkt, 1 << 30},
      {"arrow", {10000, 100000, 1000000}, arrow, 100000},
  };
  for (auto &f : families) {
    if (!only.empty() && only != f.name) continue;
    std::vector<Point> pts;
    for (int size : f.sizes) {
      Pattern p = f.make(size);
      const double ne = (double)p.irn.size();
      if (ne > maxNe * 1.2) break;
      Csr c = toCsr(p);
      const int reps = ne < 2e5 ? 7 : (ne < 2e6 ? 5 : 3);
      std::vector<double> tOurs, tRef;
      Ours o;
      Pardiso s;
      s.error = 0;
      const bool withRef = p.n <= f.refMaxN;
      for (int r = 0; r < reps; r++) {
        setupOurs(o, p);
        double t0 = benchNow();
        runOurs(o, p);
        tOurs.push_back(benchNow() - t0);
        if (!withRef) continue;
        t0 = benchNow();
        runPardisoAnalysis(s, c, p.n);
        tRef.push_back(benchNow() - t0);
        releasePardiso(s, c, p.n);
      }
      if (!withRef) tRef.push_back(NAN);
      if (o.info[0] != 0 || s.error != 0) {
        std::printf("%-8s %9lld: failure, ours INFO(1) = %lld, reference error %lld\n", f.name, p.n, o.info[0],
                    s.error);
        continue;
      }
      // fill of our order: the forecast with exact amalgamation only equals the entries of L
      Ours exact;
      setupOurs(exact, p);
      exact.icntl[11] = 1;
      runOurs(exact, p);
      // an arrow ordered with its hub last has no fill: L holds exactly the pattern's entries
      if (std::string(f.name) == "arrow" && exact.info[4] != (hslint)ne) {
        std::printf("%-8s %9lld: wrong order, %lld entries of L for %.0f entries\n", f.name, p.n, exact.info[4], ne);
        continue;
      }
      const double mo = median(tOurs), mr = median(tRef);
      std::printf("%-8s %9lld %10.0f | %8.4f (%8.4f-%8.4f) | %8.4f (%8.4f-%8.4f) | %6.2f | %12lld %12lld %6.2f\n",
                  f.name, p.n, ne, mo, *std::min_element(tOurs.begin(), tOurs.end()),
                  *std::max_element(tOurs.begin(), tOurs.end()), mr, *std::min_element(tRef.begin(), tRef.end()),
                  *std::max_element(tRef.begin(), tRef.end()), mo / mr, exact.info[4], s.fill,
                  withRef ? (double)exact.info[4] / (double)s.fill : NAN);
      std::fflush(stdout);
      pts.push_back({ne, mo});
    }
    if (pts.size() >= 2) std::printf("%-8s fitted exponent of our time vs NE: %.3f\n", f.name, fitExponent(pts));
    for (auto &q : pts) std::printf("%-8s NE %10.0f: %.1f ns per entry\n", f.name, q.ne, 1e9 * q.t / q.ne);
  }
  return 0;
}
