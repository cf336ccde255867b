// Sorting the segments of a compressed-row pattern by column for PARDISO: every segment ends
// ascending, equal columns keep their laid-out order, perm gives each sorted entry's source
// position in its segment, and ascending or short segments get the identity.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "interior/linsys/linsys_common.h"

namespace {

TEST(LinSysSortSegments, MatchesAStableSortOfEachSegment) {
  std::mt19937 rng(29);
  for (int trial = 0; trial < 20; trial++) {
    const long long order = 1 + trial * 3;
    std::vector<long long> rowPtr{0}, cols;
    std::uniform_int_distribution<long long> col(1, order), len(0, 6);
    for (long long s = 0; s < order; s++) {
      const long long l = len(rng);
      for (long long k = 0; k < l; k++) cols.push_back(col(rng));
      if (s % 4 == 0) std::sort(cols.end() - l, cols.end());  // some already ascending
      rowPtr.push_back((long long)cols.size());
    }
    std::vector<long long> sorted = cols, perm(std::max<size_t>(cols.size(), 1), -1);
    linSysSortSegments(order, rowPtr.data(), sorted.data(), perm.data());
    for (long long s = 0; s < order; s++) {
      const long long a = rowPtr[s], l = rowPtr[s + 1] - a;
      std::vector<long long> want(l);
      std::iota(want.begin(), want.end(), 0LL);
      std::stable_sort(want.begin(), want.end(),
                       [&](long long x, long long y) { return cols[a + x] < cols[a + y]; });
      for (long long k = 0; k < l; k++) {
        EXPECT_EQ(perm[a + k], want[k]) << "trial " << trial << " segment " << s;
        EXPECT_EQ(sorted[a + k], cols[a + want[k]]);
      }
    }
  }
}

}  // namespace
