// Sorting kernels against the documented examples, against std::sort / std::stable_sort on
// large inputs (random, sorted, reversed, all equal), and the bounded recursion of quicksort.
#include <pthread.h>

#include <numeric>

#include "linalg/sorting.h"
#include "linalg_test_util.h"

using namespace vt;

namespace {

// The plain form of the quicksort loop: recursion on the left part of every split. The kernel
// must give exactly its results, exchanges of the companion included.
void leftRecursiveQuicksort(double *keys, int *comp, int lo, int hi) {
  // The loop takes over the right part after each split, so only left parts add a call level.
  // Equal lo and hi, or lo > hi, means at most one key and ends at once.
  while (lo < hi) {
    const int j = partition(keys, comp, lo, hi);
    // j closes the left part and j + 1 opens the right one. The two ranges are disjoint, so
    // sorting them in either order gives the same keys and companion, provided both forms split
    // with the same partition.
    leftRecursiveQuicksort(keys, comp, lo, j);
    lo = j + 1;
  }
}

// Companion start values 0..n-1: after a sort that exchanges them along with the keys, comp[k] is
// the original position of keys[k].
std::vector<int> identity(size_t n) {
  std::vector<int> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

TEST(Quicksort, DocumentedExamples) {
  double k[] = {3, 1, 2};
  int c[] = {0, 1, 2};
  quicksort(k, c, 0, 2);
  EXPECT_EQ(std::vector<double>(k, k + 3), (std::vector<double>{1, 2, 3}));
  // Key 1 came from position 1, key 2 from position 2 and key 3 from position 0, hence {1, 2, 0}.
  EXPECT_EQ(std::vector<int>(c, c + 3), (std::vector<int>{1, 2, 0}));
  double k2[] = {5, 4};
  int c2[] = {0, 1};
  // Both bounds are inclusive, so a range with lo >= hi has nothing to exchange and the arrays
  // must stay as they are.
  quicksort(k2, c2, 1, 1);  // lo = hi
  quicksort(k2, c2, 1, 0);  // lo > hi
  EXPECT_EQ(k2[0], 5.0);
  EXPECT_EQ(c2[1], 1);
  // Sorting a sub-range leaves the rest alone.
  double k3[] = {9, 3, 2, 1, 0};
  int c3[] = {0, 1, 2, 3, 4};
  quicksort(k3, c3, 1, 3);
  // 9 and 0 lie outside positions 1..3 and keep their places although they are out of order with
  // the sorted part.
  EXPECT_EQ(std::vector<double>(k3, k3 + 5), (std::vector<double>{9, 1, 2, 3, 0}));
  EXPECT_EQ(std::vector<int>(c3, c3 + 5), (std::vector<int>{0, 3, 2, 1, 4}));
}

// Checks keys against std::sort and that the companion still pairs each key with its origin.
void checkQuicksort(const std::vector<double> &orig, const char *what) {
  SCOPED_TRACE(what);
  std::vector<double> keys = orig;
  std::vector<int> comp = identity(orig.size());
  // An empty vector gives hi = -1, which takes the lo > hi path.
  quicksort(keys.data(), comp.data(), 0, static_cast<int>(keys.size()) - 1);
  std::vector<double> want = orig;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(keys, want);
  // Quicksort is not stable, so equal keys may have their companions in any order. Instead of one
  // fixed permutation, the check is that each origin appears once and that the original key there
  // equals the sorted one.
  std::vector<bool> seen(orig.size(), false);
  for (size_t k = 0; k < keys.size(); k++) {
    ASSERT_FALSE(seen[comp[k]]);
    seen[comp[k]] = true;
    ASSERT_EQ(orig[comp[k]], keys[k]);
  }
}

TEST(Quicksort, AgainstStdSort) {
  std::mt19937 rng(51);
  const size_t big = 1000000;
  checkQuicksort(randomVector(rng, big, -1e6, 1e6), "random 1e6");
  std::vector<double> dup(big);
  std::uniform_int_distribution<int> few(0, 9);
  for (double &d : dup) d = few(rng);
  checkQuicksort(dup, "ten distinct values 1e6");
  // If equal keys all went to one side of a split, a million of them would need about n^2/2 = 5e11
  // comparisons, so this input also depends on balanced splits.
  checkQuicksort(std::vector<double>(big, 2.5), "all equal 1e6");
  // First-element pivots make ordered input quadratic: kept to a moderate size.
  std::vector<double> sorted(3000);
  std::iota(sorted.begin(), sorted.end(), 0.0);
  checkQuicksort(sorted, "sorted");
  checkQuicksort(std::vector<double>(sorted.rbegin(), sorted.rend()), "reversed");
  checkQuicksort({}, "empty");
  checkQuicksort({1.0}, "single");
}

TEST(Quicksort, SameResultsAsTheLeftRecursiveForm) {
  std::mt19937 rng(52);
  std::uniform_int_distribution<int> few(0, 50);
  for (size_t n : {2u, 3u, 10u, 1000u, 50000u}) {
    std::vector<double> a(n);
    for (double &d : a) d = few(rng);  // many equal keys: the companion order shows any change
    std::vector<double> b = a;
    std::vector<int> ca = identity(n), cb = identity(n);
    // The keys alone would agree for any two correct sorts. With only 51 possible values, about
    // 980 equal keys each at n = 50000, the companions agree only if both forms make the same
    // exchanges.
    quicksort(a.data(), ca.data(), 0, (int)n - 1);
    leftRecursiveQuicksort(b.data(), cb.data(), 0, (int)n - 1);
    EXPECT_EQ(a, b) << n;
    EXPECT_EQ(ca, cb) << n;
  }
}

// Reversed input splits off one element at a time at the right end; recursing on the left part
// would nest once for every second element. On a 64 KiB thread stack it must still finish.
void *sortReversedOnSmallStack(void *arg) {
  auto *keys = static_cast<std::vector<double> *>(arg);
  // The companion array lives on the heap, so the small stack holds little besides the call frames
  // of the sort.
  std::vector<int> comp = identity(keys->size());
  quicksort(keys->data(), comp.data(), 0, static_cast<int>(keys->size()) - 1);
  return nullptr;
}

TEST(Quicksort, RecursionDepthStaysLogarithmic) {
  const int n = 16000;
  std::vector<double> keys(n);
  // Strictly descending keys 16000, 15999, ..., 1, without duplicates.
  for (int i = 0; i < n; i++) keys[i] = n - i;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
#if defined(__SANITIZE_ADDRESS__)
  const size_t stack = 1024 * 1024;  // the address sanitizer refuses smaller thread stacks
#else
  // Small, yet room for the static thread-local storage of either OpenMP runtime. A recursion
  // on the larger part needs about n frames here, far more than this.
  const size_t stack = 256 * 1024;
#endif
  // This must succeed: on a default-sized stack a deep recursion could pass unnoticed. At 256 KiB,
  // a depth of n = 16000 would leave only about 16 bytes per frame. An overflow shows up as a
  // crash of the test process, not as a failed expectation.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
  pthread_t th;
  ASSERT_EQ(pthread_create(&th, &attr, sortReversedOnSmallStack, &keys), 0);
  // The thread writes into keys, which this function owns, so they may be read or destroyed only
  // after the join.
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

// ---------------------------------------------------------------------------------------------
// Counting sorts.
// ---------------------------------------------------------------------------------------------
TEST(CountingSort, DocumentedExamples) {
  const nnzint key[] = {2, 1, 2, 1};
  // work holds one counter per key value, here two, and is passed uninitialised: the sort has to
  // set its counters itself.
  nnzint sorted[4], perm[4], work[2];
  icountingsort1_64(nullptr, key, sorted, perm, work, 2, 4);
  EXPECT_EQ(std::vector<nnzint>(sorted, sorted + 4), (std::vector<nnzint>{1, 1, 2, 2}));
  // perm[k] is the 0-based source position of the k-th sorted key, even though the keys are
  // 1-based. The two keys 1 came from positions 1 and 3 and stay in that order, then the keys 2
  // from 0 and 2.
  EXPECT_EQ(std::vector<nnzint>(perm, perm + 4), (std::vector<nnzint>{1, 3, 0, 2}));
  const int k0[] = {1, 0, 1, 0};
  int s0[4];
  icountingsort0_nnz(k0, s0, nullptr, work, 2, 4);  // perm NULL: sorted keys only
  EXPECT_EQ(std::vector<int>(s0, s0 + 4), (std::vector<int>{0, 0, 1, 1}));
  icountingsort0_nnz(k0, s0, nullptr, work, 2, 0);  // nothing to sort
}

// Expected permutation: input positions ordered stably by key.
template <class K>
std::vector<nnzint> stableOrder(const std::vector<K> &key) {
  std::vector<nnzint> p(key.size());
  std::iota(p.begin(), p.end(), 0);
  // Comparing only the keys leaves ties in input order: {2, 1, 2, 1} gives {1, 3, 0, 2}.
  std::stable_sort(p.begin(), p.end(), [&](nnzint a, nnzint b) { return key[a] < key[b]; });
  return p;
}

TEST(CountingSort, AgainstStableSortOnLargeInputs) {
  std::mt19937 rng(53);
  const size_t n = 1000000;
  const int K = 1000;
  std::uniform_int_distribution<int> d(0, K - 1);
  std::vector<int> random(n), sorted(n), reversed(n), equal(n, 7);
  for (int &k : random) k = d(rng);
  // Multiplying before dividing spreads the keys evenly: positions 0..999 get key 0, the next
  // thousand key 1, up to K - 1.
  for (size_t i = 0; i < n; i++) sorted[i] = static_cast<int>(i * K / n);
  std::reverse_copy(sorted.begin(), sorted.end(), reversed.begin());
  // Shared by all calls below without clearing, so counts left by one sort must not leak into the
  // next.
  std::vector<nnzint> work(K);
  // The pairs hold pointers, which avoids copying the million-element inputs into the list.
  for (const auto &input : {std::make_pair("random", &random), std::make_pair("sorted", &sorted),
                            std::make_pair("reversed", &reversed), std::make_pair("equal", &equal)}) {
    SCOPED_TRACE(input.first);
    const std::vector<int> &key0 = *input.second;
    const std::vector<nnzint> want = stableOrder(key0);

    std::vector<int> s0(n);
    std::vector<nnzint> p0(n);
    icountingsort0_nnz(key0.data(), s0.data(), p0.data(), work.data(), K, n);
    EXPECT_EQ(p0, want);
    EXPECT_TRUE(std::is_sorted(s0.begin(), s0.end()));

    std::vector<nnzint> key1(key0.begin(), key0.end());
    // Adding the same amount to every key keeps their order, so the permutation in want holds for
    // the 1-based sort too.
    for (nnzint &k : key1) k += 1;  // 1-based keys 1..K
    std::vector<nnzint> s1(n), p1(n);
    icountingsort1_64(nullptr, key1.data(), s1.data(), p1.data(), work.data(), K, n);
    EXPECT_EQ(p1, want);
    for (size_t k = 0; k < n; k++) ASSERT_EQ(s1[k], key1[p1[k]]);
  }
}

TEST(OrderTest, Examples) {
  // The repeated 3 in a shows that equal neighbours count as ordered. In b only the last pair, 5
  // and 3, is out of order, so the test has to reach the end.
  const nnzint a[] = {1, 3, 3, 7}, b[] = {0, 5, 3};
  EXPECT_EQ(indicesAreOrdered64(4, a), 1);
  EXPECT_EQ(indicesAreOrdered64(1, b + 2), 1);
  EXPECT_EQ(indicesAreOrdered64(0, a), 1);
  EXPECT_EQ(indicesAreOrdered64(3, b), 0);
}

// ---------------------------------------------------------------------------------------------
// Coordinate sorts.
// ---------------------------------------------------------------------------------------------
struct Triplets {
  std::vector<int> rows, cols;
  std::vector<double> vals;
};

TEST(CooSort, DocumentedExamples) {
  Ctx ctx;
  for (int byRow : {1, 0}) {
    Triplets t{{1, 0, 0, 1}, {0, 2, 1, 0}, {10, 20, 30, 40}};
    nnzint nnz = 4;
    std::vector<nnzint> perm(4, -1);
    (byRow ? COOsortRowOrder : COOsortColOrder)(ctx, 0, 2, 3, &nnz, t.rows.data(), t.cols.data(),
                                                t.vals.data(), perm.data());
    if (byRow) {
      EXPECT_EQ(t.rows, (std::vector<int>{0, 0, 1, 1}));
      EXPECT_EQ(t.cols, (std::vector<int>{1, 2, 0, 0}));
      EXPECT_EQ(t.vals, (std::vector<double>{30, 20, 10, 40}));
      // Here perm[e] is the new position of input entry e: entry 0 moves to 2 and entry 2 to 0.
      // Both expected permutations are their own inverses, so this example does not fix the
      // direction; checkCooSort does.
      EXPECT_EQ(perm, (std::vector<nnzint>{2, 1, 0, 3}));
    } else {
      EXPECT_EQ(t.rows, (std::vector<int>{1, 1, 0, 0}));
      EXPECT_EQ(t.cols, (std::vector<int>{0, 0, 1, 2}));
      EXPECT_EQ(t.vals, (std::vector<double>{10, 40, 30, 20}));
      EXPECT_EQ(perm, (std::vector<nnzint>{0, 3, 2, 1}));
    }
    // With 0 as the second argument the two entries at (1, 0), values 10 and 40, stay separate and
    // the count is unchanged.
    EXPECT_EQ(nnz, 4);
  }
  // A single entry: nothing is written, its permutation entry included.
  int r = 5, c = 6;
  double v = 1.0;
  // 77 cannot be a valid position for one entry, so an untouched p is distinguishable from a
  // written 0.
  nnzint one = 1, p = 77;
  COOsortColOrder(ctx, 0, 10, 10, &one, &r, &c, &v, &p);
  EXPECT_EQ(p, 77);
}

void checkCooSort(VPR_context *ctx, const Triplets &in, int nRows, int nCols, bool byRow,
                  const char *what) {
  SCOPED_TRACE(std::string(what) + (byRow ? " by row" : " by column"));
  const size_t n = in.vals.size();
  // Stable order by (major, minor) key.
  const std::vector<int> &major = byRow ? in.rows : in.cols, &minor = byRow ? in.cols : in.rows;
  std::vector<nnzint> order(n);
  std::iota(order.begin(), order.end(), 0);
  // Entries with equal row and column keep their input order, so the kernel is held to a stable
  // sort.
  std::stable_sort(order.begin(), order.end(), [&](nnzint a, nnzint b) {
    return major[a] != major[b] ? major[a] < major[b] : minor[a] < minor[b];
  });
  Triplets t = in;
  nnzint nnz = static_cast<nnzint>(n);
  std::vector<nnzint> perm(n, -1);
  (byRow ? COOsortRowOrder : COOsortColOrder)(ctx, 0, nRows, nCols, &nnz, t.rows.data(),
                                              t.cols.data(), t.vals.data(), perm.data());
  for (size_t k = 0; k < n; k++) {
    ASSERT_EQ(t.rows[k], in.rows[order[k]]) << k;
    ASSERT_EQ(t.cols[k], in.cols[order[k]]) << k;
    ASSERT_EQ(t.vals[k], in.vals[order[k]]) << k;
    // This is the inverse of order: order[k] names the input entry at sorted position k, while
    // perm maps that entry back to k. The counting sorts return the other direction.
    ASSERT_EQ(perm[order[k]], static_cast<nnzint>(k)) << k;
  }
}

TEST(CooSort, AgainstStableSortOnLargeInputs) {
  Ctx ctx;
  std::mt19937 rng(54);
  const size_t n = 1000000;
  const int nRows = 2000, nCols = 1500;
  std::uniform_int_distribution<int> dr(0, nRows - 1), dc(0, nCols - 1);
  Triplets random, sorted, reversed, equal;
  for (size_t e = 0; e < n; e++) {
    random.rows.push_back(dr(rng));
    random.cols.push_back(dc(rng));
    // The value is the input position, which makes every entry unique and reveals any exchange
    // among duplicates of one cell.
    random.vals.push_back(static_cast<double>(e));
    sorted.rows.push_back(static_cast<int>(e * nRows / n));
    sorted.cols.push_back(static_cast<int>(e % nCols));
    sorted.vals.push_back(static_cast<double>(e));
    equal.rows.push_back(3);
    equal.cols.push_back(4);
    equal.vals.push_back(static_cast<double>(e));
  }
  // With rows and columns both nondecreasing, the list is already in order by column and by row
  // alike. Long runs share one cell, since a row lasts 500 entries and a column about 667.
  std::sort(sorted.cols.begin(), sorted.cols.end());  // column-major order already
  reversed = sorted;
  // Only the coordinates are reversed; the values still count up with the input position.
  std::reverse(reversed.rows.begin(), reversed.rows.end());
  std::reverse(reversed.cols.begin(), reversed.cols.end());
  for (bool byRow : {false, true}) {
    checkCooSort(ctx, random, nRows, nCols, byRow, "random");
    checkCooSort(ctx, sorted, nRows, nCols, byRow, "sorted");
    checkCooSort(ctx, reversed, nRows, nCols, byRow, "reversed");
    checkCooSort(ctx, equal, nRows, nCols, byRow, "all equal");
  }
}

TEST(CooSort, MergesNeighboursWithTheSameEntry) {
  Ctx ctx;
  Triplets t{{1, 0, 1, 0, 1}, {0, 1, 0, 1, 2}, {1, 2, 3, 4, 5}};
  nnzint nnz = 5;
  COOsortColOrder(ctx, 1, 2, 3, &nnz, t.rows.data(), t.cols.data(), t.vals.data(), nullptr);
  // Both duplicated cells collapse by adding their values: (1, 0) gives 1 + 3 = 4 and (0, 1) gives
  // 2 + 4 = 6, while (1, 2) keeps 5. Only the first nnz entries are compared afterwards.
  ASSERT_EQ(nnz, 3);
  EXPECT_EQ(std::vector<int>(t.rows.begin(), t.rows.begin() + 3), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(std::vector<int>(t.cols.begin(), t.cols.begin() + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(std::vector<double>(t.vals.begin(), t.vals.begin() + 3), (std::vector<double>{4, 6, 5}));
}

TEST(CooSort, AllocationFailureLeavesThroughTheErrorExitWithoutLeaks) {
  Ctx ctx;
  for (int k = 1; k <= 5; k++) {
    SCOPED_TRACE(k);
    Triplets t{{1, 0, 1}, {0, 1, 0}, {1, 2, 3}};
    nnzint nnz = 3;
    vpr_test_fail_allocation(ctx, k);
    // The lambda returns 0 when the sort completes, so the error code can only come from the sort
    // being left early.
    const int rc = vpr_guard(ctx.get(), [&] {
      COOsortRowOrder(ctx, 0, 2, 2, &nnz, t.rows.data(), t.cols.data(), t.vals.data(), nullptr);
      return 0;
    });
    EXPECT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED);
    // The input rows are out of order, so a reordering begun before the failure would show here.
    EXPECT_EQ(t.rows, (std::vector<int>{1, 0, 1}));  // nothing reordered
  }
  vpr_test_fail_allocation(ctx, 0);
}

}  // namespace
