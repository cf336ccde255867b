// Numerical kernels I against the math kernel library and the standard library, single thread.
// Prints, for each case, our time, the reference time and their ratio (ours / reference; for
// the sparse products also the throughput share reference / ours).
//
//   bench_linalg_bench [quick]     "quick" runs the smaller sizes only
#include <mkl.h>

#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench_timer.h"
#include "context/runtime.h"
#include "linalg/blas.h"
#include "linalg/sorting.h"
#include "linalg/sparse.h"

namespace {

// The callback discards all output, so messages from the context can't mix with the result table.
// blasoption is set before initBlasLapack receives its address together with the table to set up.
// The caller owns the context and releases it with VPR_free.
VPR_context *newContext(int blasoption) {
  VPR_context *ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
  ctx->opt.blasoption = blasoption;
  ctx->blasInitialized = 0;
  initBlasLapack(ctx, &ctx->opt.blasoption, ctx->opt.blasoptionlib, &ctx->blasInitialized,
                 &ctx->blasTable);
  return ctx;
}

// The generator is taken by reference and advances with every draw, so two vectors of the same
// length differ. The data of a later group therefore depends on what ran before it: quick mode
// skips sizes and so gives later groups other numbers than a full run.
std::vector<double> randomVector(std::mt19937 &rng, size_t n) {
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> v(n);
  for (double &x : v) x = d(rng);
  return v;
}

// Times arrive in seconds and are printed in microseconds, hence the factor 1e6. The ratio needs
// no scaling.
void row(const std::string &name, const bench::Result &r) {
  std::printf("%-44s %12.3f us %12.3f us   ratio %6.3f\n", name.c_str(), r.ours * 1e6,
              r.reference * 1e6, r.ratio());
}

// One row: C = A B of order n through our dispatch against the platform routine.
void gemmRow(std::mt19937 &rng, VPR_context *ctx, int n, const std::string &name) {
  std::vector<double> A = randomVector(rng, (size_t)n * n), B = randomVector(rng, (size_t)n * n),
                      C = randomVector(rng, (size_t)n * n);
  // With a zero factor on C the product overwrites C instead of adding to it, so repeated calls
  // neither accumulate nor depend on the random start values.
  const double one = 1.0, zero = 0.0;
  row(name,
      bench::compare(
          [&] { cdgemm(ctx, 1, 1, &n, &n, &n, &one, A.data(), &n, B.data(), &n, &zero, C.data(), &n); },
          [&] {
            cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, one, A.data(), n,
                        B.data(), n, zero, C.data(), n);
          }));
}

// ---------------------------------------------------------------------------------------------
// Dispatch overhead: blasoption 1 against the platform routine called directly.
// ---------------------------------------------------------------------------------------------
void dispatchOverhead(std::mt19937 &rng, bool quick) {
  std::printf("\n== Dispatch overhead, blasoption 1 vs direct call (ours / direct) ==\n");
  VPR_context *ctx = newContext(1);
  for (int n : {64, 1000, 100000}) {
    if (quick && n > 1000) continue;
    std::vector<double> x = randomVector(rng, n), y = randomVector(rng, n);
    // Both sides make the identical call, so any distance of this ratio from 1 is measurement
    // noise. Read the rows below against it: a dispatch cost smaller than that distance can't be
    // told from noise.
    row("(noise floor: cblas_ddot vs itself) n=" + std::to_string(n),
        bench::compare([&] { bench::keep(cblas_ddot(n, x.data(), 1, y.data(), 1)); },
                       [&] { bench::keep(cblas_ddot(n, x.data(), 1, y.data(), 1)); }));
    row("cddot n=" + std::to_string(n),
        bench::compare([&] { bench::keep(cddot(ctx, n, x.data(), 1, y.data(), 1)); },
                       [&] { bench::keep(cblas_ddot(n, x.data(), 1, y.data(), 1)); }));
    // y is updated in place by every call on both sides. Entries of x are at most 1 in magnitude,
    // so even a million calls move an entry of y by no more than about 0.001, and the values stay
    // in an ordinary range.
    double alpha = 1e-9;
    // The argument orders differ: cdaxpy takes the factor last, cblas_daxpy takes it right after
    // the length.
    row("cdaxpy n=" + std::to_string(n),
        bench::compare([&] { cdaxpy(ctx, n, x.data(), 1, y.data(), 1, alpha); },
                       [&] { cblas_daxpy(n, alpha, x.data(), 1, y.data(), 1); }));
    row("cdcopy n=" + std::to_string(n),
        bench::compare([&] { cdcopy(ctx, n, x.data(), 1, y.data(), 1); },
                       [&] { cblas_dcopy(n, x.data(), 1, y.data(), 1); }));
  }
  // Both sizes run in quick mode too; the larger matrix has just 1000 x 1000 entries.
  for (int n : {64, 1000}) {
    std::vector<double> A = randomVector(rng, (size_t)n * n), x = randomVector(rng, n),
                        y = randomVector(rng, n);
    const double one = 1.0, zero = 0.0;
    const int inc = 1;
    // cdgemv takes sizes, factors and increments by address, so they need named variables that
    // outlive the lambda calls. Its code 1 is paired with CblasNoTrans on the reference side.
    row("cdgemv n=" + std::to_string(n),
        bench::compare(
            [&] { cdgemv(ctx, 1, &n, &n, &one, A.data(), &n, x.data(), &inc, &zero, y.data(), &inc); },
            [&] {
              cblas_dgemv(CblasColMajor, CblasNoTrans, n, n, one, A.data(), n, x.data(), 1, zero,
                          y.data(), 1);
            }));
  }
  gemmRow(rng, ctx, 64, "cdgemm n=64");
  VPR_free(&ctx);
}

// ---------------------------------------------------------------------------------------------
// Own level-1 loops against the platform library.
// ---------------------------------------------------------------------------------------------
void ownLevel1(std::mt19937 &rng, bool quick) {
  std::printf("\n== Own level-1 loops vs platform library (ours / platform) ==\n");
  // Option 0 keeps the context on the own loops, so these rows compare two implementations rather
  // than the cost of a dispatch.
  VPR_context *ctx = newContext(0);
  for (int n : {1000, 10000, 100000, 1000000}) {
    if (quick && n > 10000) continue;
    std::vector<double> x = randomVector(rng, n), y = randomVector(rng, n);
    const std::string s = " n=" + std::to_string(n);
    // The rows share x and y, so each case starts from what the previous one left. After this one
    // y equals x.
    row("cdcopy" + s, bench::compare([&] { cdcopy(ctx, n, x.data(), 1, y.data(), 1); },
                                     [&] { cblas_dcopy(n, x.data(), 1, y.data(), 1); }));
    row("cdaxpy" + s, bench::compare([&] { cdaxpy(ctx, n, x.data(), 1, y.data(), 1, 1e-9); },
                                     [&] { cblas_daxpy(n, 1e-9, x.data(), 1, y.data(), 1); }));
    // The two sides scale the same y in place by factors that nearly cancel: 1.0000001 * 0.9999999
    // is about 1 - 1e-14. Using the same factor on both sides would make y grow or shrink steadily
    // over many calls.
    row("cdscal" + s, bench::compare([&] { cdscal(ctx, n, y.data(), 1, 1.0000001); },
                                     [&] { cblas_dscal(n, 0.9999999, y.data(), 1); }));
    // Every call exchanges the contents, so which data ends up in x depends on the number of
    // calls. The later rows tolerate this because both vectors have the same length and similar
    // magnitudes.
    row("cdswap" + s, bench::compare([&] { cdswap(ctx, n, x.data(), 1, y.data(), 1); },
                                     [&] { cblas_dswap(n, x.data(), 1, y.data(), 1); }));
    row("cddot" + s, bench::compare([&] { bench::keep(cddot(ctx, n, x.data(), 1, y.data(), 1)); },
                                    [&] { bench::keep(cblas_ddot(n, x.data(), 1, y.data(), 1)); }));
    row("cdasum" + s, bench::compare([&] { bench::keep(cdasum(ctx, n, x.data(), 1)); },
                                     [&] { bench::keep(cblas_dasum(n, x.data(), 1)); }));
    row("cdnrm2" + s, bench::compare([&] { bench::keep(cdnrm2(ctx, n, x.data(), 1)); },
                                     [&] { bench::keep(cblas_dnrm2(n, x.data(), 1)); }));
  }
  VPR_free(&ctx);
}

// ---------------------------------------------------------------------------------------------
// Around the sizes from which blasoption 1 hands a kernel to the platform library (below them
// it runs the own loops, so that a small solve never loads the library): the own loops against
// the library on one thread, just below and at each switch size.
// ---------------------------------------------------------------------------------------------
void switchSizes(std::mt19937 &rng) {
  std::printf("\n== Own loops vs platform library at the switch sizes (ours / platform) ==\n");
  // Option 0 is needed here: under option 1 the sizes at or above a switch would already go to the
  // library, and the row would compare the library with itself.
  VPR_context *ctx = newContext(0);
  for (int n : {512, 4096}) {
    std::vector<double> x = randomVector(rng, n), y = randomVector(rng, n);
    const std::string s = " n=" + std::to_string(n);
    row("cddot" + s, bench::compare([&] { bench::keep(cddot(ctx, n, x.data(), 1, y.data(), 1)); },
                                    [&] { bench::keep(cblas_ddot(n, x.data(), 1, y.data(), 1)); }));
    row("cdnrm2" + s, bench::compare([&] { bench::keep(cdnrm2(ctx, n, x.data(), 1)); },
                                     [&] { bench::keep(cblas_dnrm2(n, x.data(), 1)); }));
    row("cdaxpy" + s, bench::compare([&] { cdaxpy(ctx, n, x.data(), 1, y.data(), 1, 1e-9); },
                                     [&] { cblas_daxpy(n, 1e-9, x.data(), 1, y.data(), 1); }));
  }
  const double one = 1.0, zero = 0.0;
  const int inc = 1;
  for (int n : {16, 64}) {  // matrix entries 256 and 4096
    std::vector<double> A = randomVector(rng, (size_t)n * n), x = randomVector(rng, n),
                        y = randomVector(rng, n);
    row("cdgemv " + std::to_string(n) + "x" + std::to_string(n),
        bench::compare(
            [&] { cdgemv(ctx, 1, &n, &n, &one, A.data(), &n, x.data(), &inc, &zero, y.data(), &inc); },
            [&] {
              cblas_dgemv(CblasColMajor, CblasNoTrans, n, n, one, A.data(), n, x.data(), 1, zero,
                          y.data(), 1);
            }));
  }
  // Order 21 is the smallest beyond the switch, since 20 * 20 * 20 = 8000 is still below 8192.
  for (int n : {16, 21})  // multiply-adds 4096 and 9261 (the switch is at 8192)
    gemmRow(rng, ctx, n, "cdgemm order " + std::to_string(n));
  VPR_free(&ctx);
}

// ---------------------------------------------------------------------------------------------
// Sparse products against the library's own product for the same storage format.
// ---------------------------------------------------------------------------------------------
void sparseProducts(std::mt19937 &rng, bool quick) {
  std::printf("\n== Sparse products vs library product of the same format (ours / library; "
              "throughput share = library / ours) ==\n");
  VPR_context *ctx = newContext(1);
  for (long long nnz : {1000000LL, 10000000LL}) {
    if (quick && nnz > 1000000) continue;
    // The matrix is square with a tenth as many rows as entries: 1000000 entries give order
    // 100000.
    const int m = static_cast<int>(nnz / 10), n = static_cast<int>(nnz / 10);
    // Entries in row order, ten per row on average, random columns.
    std::uniform_int_distribution<int> col(0, n - 1), row10(0, 19);
    std::vector<int> rows, cols;
    std::vector<double> vals;
    rows.reserve(nnz);
    cols.reserve(nnz);
    // A row gets 1 to 20 entries, 10.5 on average, so the entry limit is normally reached before
    // the last row. For 1000000 entries that is near row 95000, and the rows after it stay empty.
    // Both loops test the limit so that the last filled row is cut off exactly there.
    for (int i = 0; i < m && (long long)rows.size() < nnz; i++) {
      const int k = row10(rng) + 1;
      for (int e = 0; e < k && (long long)rows.size() < nnz; e++) {
        rows.push_back(i);
        // Columns are drawn independently, so within a row they are unsorted and may repeat. A
        // product has to add up repeated positions.
        cols.push_back(col(rng));
      }
    }
    // The number of entries really generated sizes everything below, so the arrays agree even if
    // the rows run out first.
    const long long count = rows.size();
    vals = randomVector(rng, count);
    // MKL's routines read MKL_INT indices while ours take int, so each side gets its own copy of
    // the same pattern, converted outside the timing.
    std::vector<MKL_INT> rows64(rows.begin(), rows.end()), cols64(cols.begin(), cols.end());
    // Builds the row starts from the row indices: count each row one slot further on, then sum up.
    // For rows 0, 0, 2 and m = 3 the counts 0, 2, 0, 1 become 0, 2, 2, 3. Row 1 is empty because
    // its start equals the next one, and the last element is the total.
    std::vector<nnzint> ptr(m + 1, 0);
    for (int r : rows) ptr[r + 1]++;
    for (int i = 0; i < m; i++) ptr[i + 1] += ptr[i];
    std::vector<MKL_INT> ptr64(ptr.begin(), ptr.end());
    // x and z have one element per column, w and y one per row: x goes into the plain product
    // giving y, w into the transposed product giving z.
    std::vector<double> x = randomVector(rng, n), w = randomVector(rng, m), y(m), z(n);
    const MKL_INT mm = m, nn = n, nz = count;
    // MKL's matrix descriptor: G means a general matrix and C in the fourth place means zero-based
    // indices. Without the C, MKL would take the indices as one-based and address the wrong
    // elements.
    const char gen[6] = {'G', 'L', 'N', 'C', 'x', 'x'};
    const double one = 1.0, zero = 0.0;
    const std::string s = " nnz=" + std::to_string(count);
    // The share is the inverse of the ratio in percent: a ratio of 2 prints 50%, a ratio of 0.5
    // prints 200%.
    auto show = [&](const std::string &name, const bench::Result &r) {
      std::printf("%-44s %12.3f us %12.3f us   ratio %6.3f  share %5.0f%%\n", name.c_str(),
                  r.ours * 1e6, r.reference * 1e6, r.ratio(), 100.0 / r.ratio());
    };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Our products take the column count before the row count, MKL's the row count first. As the
    // matrix is square, mixing them up would not show in this benchmark.
    show("multiplyAv (COO) vs mkl_dcoomv" + s,
         bench::compare(
             [&] { multiplyAv(ctx, 0, n, m, count, vals.data(), rows.data(), cols.data(), x.data(), y.data()); },
             [&] { mkl_dcoomv("N", &mm, &nn, &one, gen, vals.data(), rows64.data(), cols64.data(), &nz, x.data(), &zero, y.data()); },
             5, 0.05));
    show("multiplyATv (COO) vs mkl_dcoomv" + s,
         bench::compare(
             [&] { multiplyATv(ctx, 0, n, m, count, vals.data(), rows.data(), cols.data(), w.data(), z.data()); },
             [&] { mkl_dcoomv("T", &mm, &nn, &one, gen, vals.data(), rows64.data(), cols64.data(), &nz, w.data(), &zero, z.data()); },
             5, 0.05));
    // mkl_dcsrmv wants separate arrays of row starts and row ends. A row ends where the next
    // begins, so the same array shifted by one element serves as the ends.
    show("multiplyAv_csr vs mkl_dcsrmv" + s,
         bench::compare(
             [&] { multiplyAv_csr(ctx, 0, n, m, count, vals.data(), ptr.data(), cols.data(), x.data(), y.data()); },
             [&] { mkl_dcsrmv("N", &mm, &nn, &one, gen, vals.data(), cols64.data(), ptr64.data(), ptr64.data() + 1, x.data(), &zero, y.data()); },
             5, 0.05));
    // The transposed product runs on the same row-wise arrays; no transposed matrix is built on
    // either side.
    show("multiplyATv_csr vs mkl_dcsrmv" + s,
         bench::compare(
             [&] { multiplyATv_csr(ctx, 0, n, m, count, vals.data(), ptr.data(), cols.data(), w.data(), z.data()); },
             [&] { mkl_dcsrmv("T", &mm, &nn, &one, gen, vals.data(), cols64.data(), ptr64.data(), ptr64.data() + 1, w.data(), &zero, z.data()); },
             5, 0.05));
#pragma GCC diagnostic pop
  }
  VPR_free(&ctx);
}

// ---------------------------------------------------------------------------------------------
// Sorting against the standard library at 10^6 elements.
// ---------------------------------------------------------------------------------------------
void sorting(std::mt19937 &rng) {
  std::printf("\n== Sorting, 10^6 elements (ours / standard library) ==\n");
  const size_t n = 1000000;
  const std::vector<double> keys = randomVector(rng, n);
  std::vector<double> work(n);
  std::vector<int> comp(n);
  row("quicksort (with companion) vs std::sort, random",
      bench::compare(
          [&] {
            // Sorting happens in place, so the random keys are restored before each run; otherwise
            // all runs after the first would get sorted input.
            work = keys;
            std::iota(comp.begin(), comp.end(), 0);
            // The upper bound is inclusive, hence n - 1.
            quicksort(work.data(), comp.data(), 0, (int)n - 1);
          },
          [&] {
            work = keys;
            // std::sort doesn't use the companion array. It is refilled here too so that both
            // sides carry the same preparation cost and differ in the sort alone.
            std::iota(comp.begin(), comp.end(), 0);
            std::sort(work.begin(), work.end());
          },
          5, 0.1));
  // Equal keys are a hard case for a quicksort, because a partition that puts them all on one side
  // degrades to quadratic time. The companion is not reset here: its values are just carried
  // along.
  const std::vector<double> equal(n, 1.0);
  row("quicksort vs std::sort, all equal",
      bench::compare(
          [&] {
            work = equal;
            quicksort(work.data(), comp.data(), 0, (int)n - 1);
          },
          [&] {
            work = equal;
            std::sort(work.begin(), work.end());
          },
          5, 0.1));
  // K is the number of distinct key values: at 1000 each key occurs about 1000 times, at 100000
  // about 10 times, with a much larger counter array.
  for (int K : {1000, 100000}) {
    std::uniform_int_distribution<int> d(0, K - 1);
    std::vector<int> key0(n), sorted(n);
    for (int &k : key0) k = d(rng);
    std::vector<nnzint> perm(n), cnt(K), idx(n);
    // A wider copy of the same keys shifted from 0..K-1 to 1..K, for the one-based variant.
    std::vector<nnzint> key1(key0.begin(), key0.end()), sorted1(n);
    for (nnzint &k : key1) k++;
    const std::string s = ", K=" + std::to_string(K);
    // The reference sorts positions by their key, which yields a permutation with equal keys in
    // input order: keys 2, 0, 2 give 1, 0, 2. idx must be refilled each time, as the previous run
    // leaves it sorted.
    auto stableRef = [&] {
      std::iota(idx.begin(), idx.end(), 0);
      std::stable_sort(idx.begin(), idx.end(), [&](nnzint a, nnzint b) { return key0[a] < key0[b]; });
    };
    row("icountingsort0_nnz vs std::stable_sort" + s,
        bench::compare([&] { icountingsort0_nnz(key0.data(), sorted.data(), perm.data(), cnt.data(), K, n); },
                       stableRef, 5, 0.1));
    // The reference still reads key0, which is valid because adding 1 to every key doesn't change
    // their order.
    row("icountingsort1_64 vs std::stable_sort" + s,
        bench::compare(
            [&] { icountingsort1_64(nullptr, key1.data(), sorted1.data(), perm.data(), cnt.data(), K, n); },
            stableRef, 5, 0.1));
  }
}

}  // namespace

int main(int argc, char **argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "quick") == 0;
  // Set before any kernel runs, so that MKL's side of every comparison stays on one thread.
  mkl_set_num_threads(1);
  std::mt19937 rng(2024);
  std::printf("%-44s %15s %15s\n", "case", "ours", "reference");
  dispatchOverhead(rng, quick);
  ownLevel1(rng, quick);
  // This group and the sorting take no quick flag and run at full size in both modes.
  switchSizes(rng);
  sparseProducts(rng, quick);
  sorting(rng);
  return 0;
}
