// Fill of the MA57 ordering against the fill the math kernel library's sparse direct solver
// reports for its own ordering on the same grid matrices: ours within 1.5x.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "factor/factor_toolkit.h"
#include "factor/ma57.h"
#include "platform/mkl_loader.h"
#include "platform/mkl_pardiso.h"
#include "platform/platform.h"

namespace {

// Entries of L (diagonal included) reported by the solver's analysis phase.
long long referenceFill(const factor_tk::Pattern &p) {
  const long long n = p.n;
  std::vector<std::vector<long long>> rows(n + 1);
  // Grouping row indices under their column number turns a lower triangle stored by columns into
  // the upper triangle by rows, which is the half the solver reads for a symmetric matrix.
  for (size_t k = 0; k < p.irn.size(); k++) rows[p.jcn[k]].push_back(p.irn[k]);
  std::vector<long long> ia(n + 1, 1), ja;
  std::vector<double> a;
  for (long long i = 1; i <= n; i++) {
    // The solver needs the column indices of a row in increasing order.
    std::sort(rows[i].begin(), rows[i].end());
    for (long long j : rows[i]) {
      ja.push_back(j);
      a.push_back(j == i ? 10.0 : -1.0);
    }
    // Row pointers are one-based: ia[0] stays 1, and a first row of 3 entries sets ia[1] to 4,
    // where the second row starts.
    ia[i] = static_cast<long long>(ja.size()) + 1;
  }
  void *pt[64] = {};
  long long iparm[64] = {};
  const long long mtype = -2, maxfct = 1, mnum = 1, nrhs = 1, msglvl = 0, analysis = 11, release = -1;
  platformPardisoInit(pt, &mtype, iparm);
  // Both overrides have to follow the init call, which fills iparm with defaults. Zero here
  // selects the one-based indexing used for ia and ja.
  iparm[34] = 0;
  iparm[17] = -1;
  long long perm = 0, error = 0;
  platformPardiso64(pt, &maxfct, &mnum, &mtype, &analysis, &n, a.data(), ia.data(), ja.data(), &perm, &nrhs, iparm,
                    &msglvl, nullptr, nullptr, &error);
  // Taken before the release call, which is handed the same iparm and error. A failed analysis
  // yields -1, which the caller's ASSERT_GT turns into a test failure.
  const long long fill = error == 0 ? iparm[17] : -1;
  // Frees the solver memory held through pt, so it needs the same handle as the analysis, and it
  // runs even when that failed.
  platformPardiso64(pt, &maxfct, &mnum, &mtype, &release, &n, nullptr, ia.data(), ja.data(), &perm, &nrhs, iparm,
                    &msglvl, nullptr, nullptr, &error);
  return fill;
}

}  // namespace

TEST(Ma57Fill, WithinHalfAgainOfTheReferenceOrderingOnGrids) {
  if (platformMklLoad() != 0) GTEST_SKIP() << platformMklLoadMessage();
  platformMklSetPardisoThreads(1);
  struct Case {
    const char *name;
    factor_tk::Pattern p;
  };
  std::vector<Case> cases = {{"grid2d 100x100", factor_tk::grid2d(100, 100)},
                             {"grid2d 300x200", factor_tk::grid2d(300, 200)},
                             {"grid3d 20^3", factor_tk::grid3d(20, 20, 20)},
                             {"grid3d 32x32x24", factor_tk::grid3d(32, 32, 24)}};
  for (auto &c : cases) {
    hslint n = c.p.n, ne = c.p.ne(), lk = ma57MinLkeep(n, ne);
    std::vector<hslint> keep(lk), iwork(5 * n), icntl(20), info(40);
    std::vector<double> cntl(5), rinfo(20);
    vpr_ma57id_(cntl.data(), icntl.data());
    icntl[5] = 2;
    icntl[14] = 0;
    vpr_ma57ad_(&n, &ne, c.p.irn.data(), c.p.jcn.data(), &lk, keep.data(), iwork.data(), icntl.data(), info.data(),
                rinfo.data());
    ASSERT_EQ(info[0], 0) << c.name;
    // The first n elements of keep hold the pivot order chosen by the analysis; the symbolic count
    // replays that order on the same pattern.
    std::vector<hslint> pos(keep.begin(), keep.begin() + n);
    const long long ours = factor_tk::symbolicFactorEntries(c.p, pos);
    const long long ref = referenceFill(c.p);
    ASSERT_GT(ref, 0) << c.name;
    std::printf("%-16s fill ours %10lld  reference %10lld  ratio %.3f\n", c.name, ours, ref,
                static_cast<double>(ours) / static_cast<double>(ref));
    EXPECT_LE(static_cast<double>(ours), 1.5 * static_cast<double>(ref)) << c.name;
  }
}
